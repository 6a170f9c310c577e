// Labels and the measurement overlay of the viewer.
#include "velmol/render/labels.h"

#include <GL/gl.h>
#include <GL/glut.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "velmol/render/bitmap_text.h"
#include "velmol/render/draw_molecule.h"
#include "velmol/core/internal.h"
#include "velmol/render/render_colours.h"
#include "velmol/core/topology.h"
#include "velmol/render/trackball.h"
#include "util/geometry.h"

namespace velmol {

using namespace velmol;

// Builds the viewer's text overlay in two independent passes. draw_viewer_labels gathers one label
// per atom, plus NICS values and the dipole moment where switched on, and hands them to the GL in
// one batch; draw_selection_info turns the current picks into a measurement and draws its lines
// and readout. Both take the screen's axes from the trackball, so text is offset along the
// screen's up however the molecule is turned. The passes share the model's pick_atoms: resolving
// picked bonds rewrites it, and the atom label colours are read from it. The text builders leave
// an empty string, or do nothing, when given no usable buffer or model.
static const disp_opt *options(const model *m)
{
    return m && m->calc_data ? m->calc_data->disp_opt : nullptr;
}

// Atom indices count from 0 but labels count from 1. An atom of an element number outside the
// table keeps the placeholder symbol "? ", so index 4 then reads "?  5", with two spaces.
void atom_label_text(const model *m, int atom, char *buf, size_t n)
{
    if (!buf || n == 0) return;
    buf[0] = '\0';
    if (!m || !is_atom(m, atom)) return;
    int e = m->atom_type[atom];
    char sym[3] = {'?', ' ', '\0'};
    if (e >= 0 && e < config_num) {
        sym[0] = config_elements.config_name[e][0];
        sym[1] = config_elements.config_name[e][1];
    }
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    sym[0] = (char)std::toupper((unsigned char)sym[0]);
    snprintf(buf, n, "%s %d", sym, atom + 1);
}

void nics_label_text(int point, double value, char *buf, size_t n)
{
    if (buf && n) snprintf(buf, n, "#%d  %5.3lf", point + 1, value);
}

void dipole_label_text(double length, char *buf, size_t n)
{
    if (buf && n) snprintf(buf, n, "Dip. Mom. %5.3lf Debeyes", length);
}

// RGB comes from the element table, is replaced by a dimmed highlight for a picked atom, and is
// replaced again by the inverted background under adaptive labels; alpha is worked out apart and
// survives all three. An index that is no atom gives opaque white.
void atom_label_colour(const model *m, int atom, const float bg[3], float out[4])
{
    out[0] = out[1] = out[2] = out[3] = 1.0f;
    if (!m || !is_atom(m, atom)) return;
    const disp_opt *o = options(m);
    int e = m->atom_type[atom];
    bool hide = o && o->h_hide;
    float a = 1.0f;
    if (e == 0) a = hide ? 0.06f : 1.0f;
    // An alpha below 1 here also decides how the batch is drawn: print_bitmap_labels_3d composes a
    // single layer only where every label is opaque.
    if (e == ELEM_OO) a = hide ? 0.06f : 0.6f;
    // 1.0 means not picked, which works because no entry of strengths equals it. An atom held in
    // several pick slots takes the strength of the last one.
    float mark = 1.0f;
    const float strengths[4] = {0.0f, 0.3f, 0.6f, 0.9f};
    for (int j = 0; j < 4; j++)
        if (m->pick_atoms[j] == atom) mark = strengths[j];
    if (mark == 1.0f) {
        int k = e >= 0 && e < config_num ? e : ELEM_XX;
        for (int c = 0; c < 3; c++) out[c] = config_elements.config_RGB[k][c];
    } else {
        // Earlier picks are brighter: slot 0 keeps the full highlight colour, slot 1 has 0.7 of
        // it, slot 3 only 0.1.
        for (int c = 0; c < 3; c++) out[c] = config_elements.config_RGB[config_num - 2][c] * (1.0f - mark);
    }
    // Runs last so that it overrides the pick highlight too; a background component of 0.2 gives
    // 0.8.
    if (o && o->adaptive_labels)
        for (int c = 0; c < 3; c++) out[c] = 1.0f - bg[c];
    out[3] = a;
}

static void adaptive_or(const disp_opt *o, const float fixed[4], const float bg[3], float out[4])
{
    for (int c = 0; c < 4; c++) out[c] = fixed[c];
    if (o && o->adaptive_labels)
        for (int c = 0; c < 3; c++) out[c] = 1.0f - bg[c];
}

// One label of the frame: at the world point anchor + offset along the
// screen's up, where the single-label drawing put its raster position.
static void add_label(std::vector<bitmap_label> &out, const double anchor[3], const double up[3],
                      double offset, const float colour[4], const char *text)
{
    // The text is cut to 31 characters and a terminator. The position is summed in double and
    // narrowed to float only at the end.
    bitmap_label l{};
    for (int k = 0; k < 3; k++) l.at[k] = (float)(anchor[k] + offset * up[k]);
    for (int k = 0; k < 4; k++) l.colour[k] = colour[k];
    std::snprintf(l.text, sizeof l.text, "%s", text);
    out.push_back(l);
}

// Refills out from scratch, atoms first, then NICS points, then the dipole, so a caller may reuse
// the vector between frames. Atom labels need only a model; the others also need its display
// options.
void gather_viewer_labels(const model *m, const float bg[3], const double up[3],
                          std::vector<bitmap_label> &out)
{
    out.clear();
    if (!m) return;
    const disp_opt *o = options(m);
    // without options of its own the molecule is drawn in the default mode
    // (view_options_of), and so are its labels
    int mode = o ? o->draw_mode : option_switches().mol_mode;
    char text[64];
    out.reserve((size_t)m->nr_atoms);
    for (int i = 0; i < m->nr_atoms; i++) {
        double p[3];
        displayed_coord(m, i, p);
        float c[4];
        atom_label_colour(m, i, bg, c);
        atom_label_text(m, i, text, sizeof text);
        // The lift scales with the drawn radius, so it follows the draw mode: a radius of 0.5
        // raises the label by 0.6.
        add_label(out, p, up, 1.2 * get_atom_radius(mode, m->atom_type, i, m->nr_atoms), c, text);
    }
    if (!o || !m->calc_data) return;
    const calc_data *cd = m->calc_data;
    if (o->nics_on && cd->nics) {
        const float white[4] = {1, 1, 1, 1};
        float c[4];
        adaptive_or(o, white, bg, c);
        for (int k = 0; k < cd->nr_nics; k++) {
            // A NICS entry holds its position in elements 0 to 2, used as the anchor below, and
            // its value in element 3.
            nics_label_text(k, cd->nics[k][3], text, sizeof text);
            add_label(out, cd->nics[k], up, 0.18, c, text);
        }
    }
    if (o->dipole_on) {
        const float green[4] = {0, 1, 0, 1};
        float c[4];
        adaptive_or(o, green, bg, c);
        double centre[3];
        centre_of_nuclear_charge(m, centre);
        dipole_label_text(cd->dipole[3], text, sizeof text);
        add_label(out, centre, up, 0.2, c, text);
    }
}

void draw_viewer_labels(model *m, const float bg[3])
{
    if (!m) return;
    double up[3];
    get_up_vector(up);
    std::vector<bitmap_label> labels;
    gather_viewer_labels(m, bg, up, labels);
    // the frame's labels go to the GL together (label_layer.h); lit after
    // them, as each label left it
    if (labels.empty()) return;
    print_bitmap_labels_3d(labels.data(), labels.size());
    glEnable(GL_LIGHTING);
}

static bool valid_bond(const model *m, int b)
{
    return b >= 0 && b < m->nr_bonds;
}

// Returns the kind of measurement and fills atoms, with -1 in unused places. Picked bonds take
// precedence over a surface hit, and a hit over picked atoms. The model is not const because the
// bond cases store their atoms in pick_atoms.
int selection_measure_atoms(model *m, int atoms[4])
{
    for (int k = 0; k < 4; k++) atoms[k] = -1;
    if (!m) return MEASURE_NOTHING;
    const disp_opt *o = options(m);
    const mo_grid *g = o ? o->mo_grid : nullptr;
    int b0 = m->pick_bonds[0], b1 = m->pick_bonds[1], b2 = m->pick_bonds[2];
    if (!valid_bond(m, b0)) {
        // A surface hit ends the search even with elepot_on unset, so picked atoms are not
        // measured while there is one.
        if (g && g->hit) return o->elepot_on ? MEASURE_SURFACE : MEASURE_NOTHING;
        if (!is_atom(m, m->pick_atoms[0])) return MEASURE_NOTHING;
        for (int k = 0; k < 4; k++) atoms[k] = is_atom(m, m->pick_atoms[k]) ? m->pick_atoms[k] : -1;
    } else if (valid_bond(m, b1) && valid_bond(m, b2)) {
        // The three bonds are resolved into pick_atoms, which is why the result is read back from
        // there.
        model_bonds_sel_2_atom_sel(m, b0, b1, b2);
        for (int k = 0; k < 4; k++) atoms[k] = m->pick_atoms[k];
    } else if (valid_bond(m, b1)) {
        int first, centre, last;
        model_bonds_2_unique_atoms(m, b0, b1, &first, &centre, &last);
        m->pick_atoms[0] = first;
        m->pick_atoms[1] = centre;
        m->pick_atoms[2] = last;
        atoms[0] = first;
        atoms[1] = centre;
        atoms[2] = last;
    } else {
        // Slots 2 and 3 of pick_atoms are not touched, but atoms keeps its -1 there, so a single
        // bond is always measured as a distance.
        m->pick_atoms[0] = m->bonds[b0][0];
        m->pick_atoms[1] = m->bonds[b0][1];
        atoms[0] = m->pick_atoms[0];
        atoms[1] = m->pick_atoms[1];
    }
    for (int k = 0; k < 4; k++)
        if (!is_atom(m, atoms[k])) atoms[k] = -1;
    // The first gap decides the kind: atoms {3, 7, -1, 9} is a distance, and {3, -1, 7, 9} is
    // nothing.
    if (atoms[0] < 0 || atoms[1] < 0) return MEASURE_NOTHING;
    if (atoms[2] < 0) return MEASURE_DISTANCE;
    if (atoms[3] < 0) return MEASURE_ANGLE;
    return MEASURE_TORSION;
}

// The first two, three or four entries of a must be valid atoms for a distance, angle or torsion,
// as selection_measure_atoms ensures; they are not checked here. Other kinds leave the text empty.
void measurement_text(const model *m, int kind, const int a[4], char *buf, size_t n)
{
    if (!buf || n == 0) return;
    buf[0] = '\0';
    if (!m) return;
    switch (kind) {
        case MEASURE_DISTANCE:
            snprintf(buf, n, "  Length=%.3lf", distance(m, a[0], a[1]) * BOHR_TO_ANG);
            break;
        case MEASURE_ANGLE:
            snprintf(buf, n, "  Angle=%.3lf", vel_style_bend(m, a[0], a[1], a[2]));
            break;
        case MEASURE_TORSION:
            snprintf(buf, n, "  Torsion=%.3lf   OUTP-Bend=%.3lf",
                     vel_style_torsion(m, a[0], a[1], a[2], a[3]), outp(m, a[0], a[1], a[2], a[3]));
            break;
        default:
            break;
    }
}

void surface_readout_text(const mo_grid *g, char *buf, size_t n)
{
    if (!buf || n == 0) return;
    buf[0] = '\0';
    if (!g) return;
    snprintf(buf, n, "%.4lf Eh/e\n(%.3lf,%.3lf,%.3lf)\n", g->hit_value, g->hit_point[0] * BOHR_TO_ANG,
             g->hit_point[1] * BOHR_TO_ANG, g->hit_point[2] * BOHR_TO_ANG);
}

void draw_selection_info(model *m)
{
    if (!m) return;
    int a[4];
    int kind = selection_measure_atoms(m, a);
    if (kind == MEASURE_NOTHING) return;
    double up[3], right[3], w[3];
    get_up_vector(up);
    get_right_vector(right);
    cross(right, up, w);
    char text[160];
    if (kind == MEASURE_SURFACE) {
        // Neither pointer can be null here, since MEASURE_SURFACE is returned only after both were
        // found.
        const mo_grid *g = options(m)->mo_grid;
        glColor4f(1, 1, 1, 1);
        glPushMatrix();
        glTranslated(g->hit_point[0], g->hit_point[1], g->hit_point[2]);
        const double zero[3] = {0, 0, 0};
        draw_torus_around(zero, 50, 50, g->hit_edge1, g->hit_edge2, 0.05, 0.26);
        draw_solid_sphere(0.05, 12);
        surface_readout_text(g, text, sizeof text);
        glColor4f(0, 1, 0, 1);
        // Colour and lighting must be settled before glRasterPos3dv, which fixes the colour the
        // bitmaps are drawn in; later changes would not reach the text.
        glDisable(GL_LIGHTING);
        double off[3];
        for (int k = 0; k < 3; k++) off[k] = 0.3 * (w[k] + up[k]);
        glRasterPos3dv(off);
        for (const char *c = text; *c; c++) glutBitmapCharacter(GLUT_BITMAP_HELVETICA_10, *c);
        glEnable(GL_LIGHTING);
        glPopMatrix();
        return;
    }
    // Entries without an atom stay uninitialised, so the code below may read p[2] only for angles
    // and torsions, and p[3] only for torsions.
    double p[4][3];
    for (int k = 0; k < 4; k++)
        if (a[k] >= 0) displayed_coord(m, a[k], p[k]);
    glDisable(GL_LIGHTING);
    glColor4f(0, 1, 0, 1);
    glPushMatrix();
    // Shifts the lines and the text together along the screen's axes, away from the atoms they
    // measure.
    glTranslated(0.5 * (up[0] + right[0] + w[0]), 0.5 * (up[1] + right[1] + w[1]),
                 0.5 * (up[2] + right[2] + w[2]));
    glBegin(GL_LINES);
    glVertex3dv(p[0]);
    glVertex3dv(p[1]);
    // GL_LINES takes vertices in pairs, so an inner atom is given twice: a torsion sends six
    // vertices for three segments.
    if (kind != MEASURE_DISTANCE) {
        glVertex3dv(p[1]);
        glVertex3dv(p[2]);
    }
    if (kind == MEASURE_TORSION) {
        glVertex3dv(p[2]);
        glVertex3dv(p[3]);
    }
    glEnd();
    measurement_text(m, kind, a, text, sizeof text);
    // A distance is written at its first atom, an angle or torsion at its second, which for an
    // angle is the vertex.
    const double *at = kind == MEASURE_DISTANCE ? p[0] : p[1];
    print_bitmap_string_3d(text, (float)at[0], (float)at[1], (float)at[2]);
    glPopMatrix();
    glEnable(GL_LIGHTING);
}

}  // namespace velmol
