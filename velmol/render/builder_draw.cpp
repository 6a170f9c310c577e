// Drawing of the builder's molecule.
#include "velmol/render/builder_draw.h"

#include "velmol/render/bitmap_text.h"
#include "velmol/render/draw_molecule.h"
#include "velmol/render/label_layer.h"
#include "velmol/core/internal.h"
#include "velmol/core/overlap_grid.h"
#include "velmol/render/labels.h"
#include "velmol/render/render_colours.h"
#include "velmol/core/topology.h"
#include "velmol/render/trackball.h"
#include "util/geometry.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glut.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velmol {

using namespace velmol;

namespace {

bool valid_atom(const bmodel *m, int a)
{
    return m && a >= 0 && a < m->nr_atoms;
}
bool valid_bond(const bmodel *m, int b)
{
    return m && b >= 0 && b < m->nr_bonds;
}
bool is_valence_or_h(const bmodel *m, int a)
{
    return valid_atom(m, a) && (m->atom_type[a] == ELEM_OO || m->atom_type[a] == 0);
}
int view_mode(const bmodel *m)
{
    return m && m->build && m->build->display ? m->build->display->draw_mode : 5;
}
// Modes 7 and 8 draw small atoms, whose marks sit closer.
bool thin_mode(int mode)
{
    return mode == 7 || mode == 8;
}
bool hidden(const bmodel *m, int a)
{
    return m->build && m->build->hidden && m->build->hidden[a];
}

void symbol_of(int elem, char out[3])
{
    out[0] = out[1] = ' ';
    out[2] = 0;
    if (elem >= 0 && elem < config_num) {
        out[0] = config_name[elem][0];
        out[1] = config_name[elem][1] ? config_name[elem][1] : ' ';
    }
    out[0] = (char)toupper((unsigned char)out[0]);
}

bool contains(const int *list, int n, int v)
{
    if (v < 0) return false;
    for (int k = 0; k < n; ++k)
        if (list[k] == v) return true;
    return false;
}

double angstrom(const bmodel *m, int a, int b)
{
    return bdistance(m, a, b) * 0.52917706;
}

void torsion_text(const bmodel *m, const int *p, char *buf, size_t n)
{
    snprintf(buf, n, "  Torsion=%.3lf   OUTP-Bend=%.3lf", b_vel_style_torsion(m, p[0], p[1], p[2], p[3]),
             boutp(m, p[0], p[1], p[2], p[3]));
}

}  // namespace

// ------------------------------------------------------------ pick names

unsigned build_pick_name_atom(const bmodel *, int atom)
{
    return (unsigned)atom;
}
unsigned build_pick_name_bond(const bmodel *m, int bond)
{
    return (unsigned)(m->nr_atoms + bond);
}

int build_pick_of_name(const bmodel *m, unsigned name)
{
    if (!m || name == BUILD_PICK_DECORATION) return -1;
    if (name >= (unsigned)(m->nr_atoms + m->nr_bonds)) return -1;
    return (int)name;
}

// ------------------------------------------------------------ atoms

void build_alphas(const bmodel *m, float *valence, float *hydrogen, float *bond)
{
    bool hide = m && m->build && m->build->display && m->build->display->h_hide;
    *valence = hide ? 0.06f : 0.5f;
    *hydrogen = hide ? 0.06f : 1.0f;
    *bond = hide ? 0.06f : 1.0f;
}

int build_subdivisions(int quality, double d)
{
    if (d <= 25.0) return quality;
    if (d > 100.0) return 3;
    return (int)(quality - (quality - 3) * d / 100.0);
}

double build_atom_radius(const bmodel *m, int atom)
{
    if (!valid_atom(m, atom)) return 0.0;
    return get_atom_radius(view_mode(m), m->atom_type, atom, m->nr_atoms);
}

double build_selected_shell_radius(int mode, double r)
{
    return r + (thin_mode(mode) ? 0.1511781330808 : 0.3);
}
double build_overlap_mark_radius(int mode, double r)
{
    return r + (thin_mode(mode) ? 0.1700753997159 : 0.4);
}
double build_plane_atom_radius(int mode, double r)
{
    return r + (thin_mode(mode) ? 0.15306785974431 : 0.31);
}
double build_insert_ring_radius(double r)
{
    return r + 0.15;
}
double build_coord_shell_radius(double r)
{
    return r + 0.4;
}

int build_atom_label_text(const bmodel *m, int atom, char *buf, size_t n)
{
    if (n) buf[0] = 0;
    if (!valid_atom(m, atom) || m->atom_type[atom] == ELEM_OO) return 0;
    char sym[3];
    symbol_of(m->atom_type[atom], sym);
    snprintf(buf, n, "%s %d", sym, atom + 1);
    return 1;
}

// ------------------------------------------------------------ bonds

void build_bond_appearance(const bmodel *m, int bond, build_bond_look *out)
{
    out->drawn = 0;
    out->style = view_mode(m);
    out->alpha_a = out->alpha_b = 1.0f;
    if (!valid_bond(m, bond)) return;
    const int a = m->bonds[bond][0], b = m->bonds[bond][1];
    if (!valid_atom(m, a) || !valid_atom(m, b)) return;
    const int choice = m->build ? m->build->hide_choice : 0;
    const bool end_hidden = hidden(m, a) || hidden(m, b);
    if (end_hidden && !(choice != 2 && !is_valence_or_h(m, a) && !is_valence_or_h(m, b))) return;
    const double *pa = m->atom_coords[a], *pb = m->atom_coords[b];
    if (pa[0] == pb[0] && pa[1] == pb[1] && pa[2] == pb[2]) return;
    out->drawn = 1;
    float v, h, alpha;
    build_alphas(m, &v, &h, &alpha);
    if (m->build && m->build->display && m->build->display->h_hide &&
        (is_valence_or_h(m, a) || is_valence_or_h(m, b)))
        out->alpha_a = out->alpha_b = alpha;
    if (end_hidden) {
        if (choice == 0)
            out->style = 1;
        else if (choice == 1)
            out->alpha_a = out->alpha_b = 0.3f;
        else if (choice == 3)
            out->style = 5;
    }
}

double build_bond_spacing(int style)
{
    switch (style) {
        case 2:
            return 0.4;
        case 1:
            return 0.2;
        case 5:
            return 0.3;
        case 8:
            return 0.14;
        default:
            return 0.0;
    }
}

int build_bond_lines(int order, int style, double offsets[3], int dashed[3])
{
    const double s = build_bond_spacing(style);
    int count = 1;
    double first = 0.0;
    for (int k = 0; k < 3; ++k) dashed[k] = 0;
    switch (order) {
        case BOND_DOUBLE:
            count = 2;
            first = -s / 2;
            break;
        case BOND_TRIPLE:
            count = 3;
            first = -s;
            break;
        case BOND_AMIDE:
            count = 1;
            dashed[0] = 1;
            break;
        case BOND_AROMATIC:
            count = 2;
            first = -s / 2;
            dashed[1] = 1;
            break;
        case BOND_25:
            count = 3;
            dashed[2] = 1;
            break;
        // Single, undetermined, and the hydrogen-bond and unknown codes: one
        // line (order + 1 parallel lines would draw seven or eight for the last
        // two).
        default:
            count = 1;
            break;
    }
    for (int k = 0; k < count; ++k) offsets[k] = first + k * s;
    return count;
}

double build_bond_radius(int style, int order)
{
    double r;
    switch (style) {
        case 2:
            r = 0.3;
            break;
        case 3:
            r = 0.566918;
            break;
        case 5:
            r = 0.09448633;
            break;
        case 7:
            r = 0.15117814;
            break;
        case 8:
            r = 0.07558907;
            break;
        default:
            return 0.0;
    }
    if (order == BOND_TRIPLE) {
        if (style == 2) r *= 0.55;
        if (style == 8) r *= 0.65;
    }
    return r;
}

int build_bond_segments(int order, int, int dashed)
{
    if (order == BOND_UNDETERMINED) return 20;
    if (!dashed) return 2;
    return order == BOND_AMIDE ? 5 : 10;
}

unsigned build_bond_stipple(int order, int dashed)
{
    if (order == BOND_UNDETERMINED) return 0x1000;
    return dashed ? 0x0101 : 0;
}

double build_sleeve_radius(int style)
{
    if (style == 5 || style == 7 || style == 8) return 0.283459;
    if (style == 6) return 0.2267672;
    return style * 0.15 * 1.8897266;
}

int build_fusion_colour(const bmodel *m, int bond, float rgba[4])
{
    static const float colours[3][2][4] = {{{0.8f, 1, 0.2f, 0.4f}, {0.2f, 1, 0.2f, 0.4f}},
                                           {{0.8f, 1, 0.2f, 0.4f}, {0.2f, 1, 0.2f, 0.4f}},
                                           {{1, 1, 0.2f, 0.4f}, {0.8f, 1, 0.8f, 0.4f}}};
    for (int slot = 0; slot < 3; ++slot) {
        int kind = fusion_selected(m, bond, slot);
        if (!kind) continue;
        const float *c = colours[slot][kind == 2 ? 0 : 1];
        for (int k = 0; k < 4; ++k) rgba[k] = c[k];
        return 1;
    }
    return 0;
}

// ------------------------------------------------------------ overlays

int build_bond_overlay(const bmodel *m, int bond)
{
    if (!m || !m->build || !valid_bond(m, bond)) return BUILD_OVERLAY_NONE;
    const tool_slots &t = m->build->tool_slots;
    switch (m->build->tool) {
        case 7:
            if (bond == t.len_bond) return BUILD_OVERLAY_LENGTH;
            break;
        case 8:
            if (contains(t.angle_bonds, 2, bond)) return BUILD_OVERLAY_ANGLE;
            break;
        case 9:
            if (contains(t.torsion_bonds, 3, bond)) return BUILD_OVERLAY_TORSION;
            break;
        case 10:
            if (contains(t.rab_bonds, 3, bond)) return BUILD_OVERLAY_ROTATE;
            break;
        default:
            break;
    }
    bool tool_set = t.len_bond != -1 || t.angle_bonds[0] != -1 || t.angle_bonds[1] != -1;
    for (int k = 0; k < 3; ++k) tool_set = tool_set || t.torsion_bonds[k] != -1 || t.rab_bonds[k] != -1;
    if (!tool_set && m->pick_bonds[0] != -1 && contains(m->pick_bonds, 3, bond)) return BUILD_OVERLAY_INFO;
    return BUILD_OVERLAY_NONE;
}

void build_overlay_text(bmodel *m, int overlay, int bond, char *buf, size_t n)
{
    if (n) buf[0] = 0;
    if (!m || !m->build) return;
    const tool_slots &t = m->build->tool_slots;
    int *p = m->pick_atoms;
    switch (overlay) {
        case BUILD_OVERLAY_LENGTH:
            if (valid_bond(m, t.len_bond)) {
                bonds_sel_2_atom_sel(m, t.len_bond, -1, -1);
                snprintf(buf, n, "  Length=%.3lf",
                         angstrom(m, m->bonds[t.len_bond][0], m->bonds[t.len_bond][1]));
            }
            break;
        case BUILD_OVERLAY_ANGLE:
            if (bond == t.angle_bonds[1] && valid_bond(m, t.angle_bonds[0]) &&
                bonds_connected(m, t.angle_bonds[0], t.angle_bonds[1])) {
                int f = -1, c = -1, l = -1;
                bonds_2_unique_atoms(m, t.angle_bonds[0], t.angle_bonds[1], &f, &c, &l);
                p[0] = f;
                p[1] = c;
                p[3] = l;
                snprintf(buf, n, "  Angle=%.3lf", b_vel_style_bend(m, f, c, l));
            }
            break;
        case BUILD_OVERLAY_TORSION:
            if (bond == t.torsion_bonds[2] &&
                bonds_sel_2_atom_sel(m, t.torsion_bonds[0], t.torsion_bonds[1], t.torsion_bonds[2]) == 2)
                snprintf(buf, n, "  Torsion=%.3lf", b_vel_style_torsion(m, p[0], p[1], p[2], p[3]));
            break;
        case BUILD_OVERLAY_ROTATE:
            if (bond == t.rab_bonds[2] &&
                bonds_sel_2_atom_sel(m, t.rab_bonds[0], t.rab_bonds[1], t.rab_bonds[2]) == 2)
                torsion_text(m, p, buf, n);
            break;
        case BUILD_OVERLAY_INFO: {
            const int *pb = m->pick_bonds;
            int count = 0;
            while (count < 3 && pb[count] != -1) ++count;
            if (count == 1 && bond == pb[0]) {
                bonds_sel_2_atom_sel(m, pb[0], -1, -1);
                snprintf(buf, n, "  Len=%.3lf", angstrom(m, m->bonds[pb[0]][0], m->bonds[pb[0]][1]));
            } else if (count == 2 && bond == pb[1]) {
                if (bonds_sel_2_atom_sel(m, pb[0], pb[1], -1) == 1)
                    snprintf(buf, n, "  Angle=%.3lf", b_vel_style_bend(m, p[0], p[1], p[3]));
            } else if (count == 3 && bond == pb[1]) {
                if (bonds_sel_2_atom_sel(m, pb[0], pb[1], pb[2]) == 2) torsion_text(m, p, buf, n);
            }
            break;
        }
        default:
            break;
    }
}

void build_constraint_text(const bmodel *m, int index, char *buf, size_t n)
{
    if (n) buf[0] = 0;
    if (!m || !m->build || index < 0 || index > m->build->nr_constr || index >= MAX_CONSTR) return;
    const constraint &c = m->build->constraints[index];
    int a[4], count = 0;
    for (int k = 0; k < 4; ++k)
        if (valid_atom(m, c.atoms[k])) a[count++] = c.atoms[k];
    if (count == 1) {
        char sym[3];
        symbol_of(m->atom_type[a[0]], sym);
        const double *x = m->atom_coords[a[0]];
        snprintf(buf, n, "%s%d (%.3lf, %.3lf, %.3lf)", sym, a[0] + 1, x[0] * 0.52917706, x[1] * 0.52917706,
                 x[2] * 0.52917706);
    } else if (count == 2) {
        snprintf(buf, n, "  Len=%.3lf", angstrom(m, a[0], a[1]));
    } else if (count == 3) {
        snprintf(buf, n, "  Angle=%.3lf", b_vel_style_bend(m, a[0], a[1], a[2]));
    } else if (count == 4) {
        torsion_text(m, a, buf, n);
    }
}

void build_axis_range(const bmodel *m, int axis, int *lo, int *hi)
{
    int l = (int)m->bbox_min[axis], h = (int)m->bbox_max[axis];
    *lo = l > -5 ? -5 : l;
    *hi = h < 5 ? 5 : h;
}

// ------------------------------------------------------------ drawing

namespace {

void set_colour(const float c[4])
{
    glColor4fv(c);
}

// the colour that stands out from the background
void foreground(const float background[3], float alpha)
{
    glColor4f(1 - background[0], 1 - background[1], 1 - background[2], alpha);
}

void element_colour(const bmodel *m, int atom, float alpha, float out[4])
{
    int e = m->atom_type[atom];
    for (int k = 0; k < 3; ++k) out[k] = (e >= 0 && e < config_num) ? config_RGB[e][k] : 0.5f;
    out[3] = alpha;
}

double eye_distance(const double *p, const double *eye)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (p[k] - eye[k]) * (p[k] - eye[k]);
    return std::sqrt(s);
}

void sleeve(const double *a, const double *b, double radius, const float *colour)
{
    set_colour(colour);
    draw_cylinder(a, b, colour, 7, (float)radius);
}

// One line between two atoms, moved off the bonds towards the viewer.
void draw_info_line(const double *a, const double *b, const double up[3], const double right[3],
                    const double toward[3], double shift, const float *colour)
{
    double off[3];
    for (int k = 0; k < 3; ++k) off[k] = shift * (up[k] + right[k] + toward[k]);
    set_colour(colour);
    glBegin(GL_LINES);
    glVertex3d(a[0] + off[0], a[1] + off[1], a[2] + off[2]);
    glVertex3d(b[0] + off[0], b[1] + off[1], b[2] + off[2]);
    glEnd();
}

void draw_overlay(bmodel *m, int overlay, int bond, const double up[3], const double right[3],
                  const float background[3])
{
    char text[128];
    build_overlay_text(m, overlay, bond, text, sizeof text);
    static const float green[4] = {0, 1, 0, 1};
    double toward[3];
    toward[0] = right[1] * up[2] - right[2] * up[1];
    toward[1] = right[2] * up[0] - right[0] * up[2];
    toward[2] = right[0] * up[1] - right[1] * up[0];
    glDisable(GL_LIGHTING);
    draw_info_line(m->atom_coords[m->bonds[bond][0]], m->atom_coords[m->bonds[bond][1]], up, right, toward,
                   0.5, green);
    int at = m->pick_atoms[1];
    if (text[0] && valid_atom(m, at)) {
        const double *x = m->atom_coords[at];
        print_bitmap_string_3d(text, (float)x[0], (float)x[1], (float)x[2]);
    }
    foreground(background, 1.0f);
    glEnable(GL_LIGHTING);
}

}  // namespace

namespace {

// An atom's label in the current colour, lighting left as it is.
void draw_label_text(bmodel *m, int atom, const double up[3], double radius)
{
    char text[32];
    if (!build_atom_label_text(m, atom, text, sizeof text)) return;
    const double *x = m->atom_coords[atom];
    print_bitmap_string_3d(text, (float)(x[0] + up[0] * radius * 1.2), (float)(x[1] + up[1] * radius * 1.2),
                           (float)(x[2] + up[2] * radius * 1.2));
}

// An atom's label as the frame's labels gather it: 0 for an atom without one.
int gather_label(bmodel *m, int atom, const double up[3], double radius, const float colour[4],
                 bitmap_label *out)
{
    if (!build_atom_label_text(m, atom, out->text, sizeof out->text)) return 0;
    const double *x = m->atom_coords[atom];
    for (int k = 0; k < 3; ++k) out->at[k] = (float)(x[k] + up[k] * radius * 1.2);
    for (int k = 0; k < 4; ++k) out->colour[k] = colour[k];
    return 1;
}

// A selection shell or a bond's sleeve, drawn after the shapes of its pass.
struct later_mark {
    const double *a, *b;  // b null for a shell
    double radius;
    float colour[4];
    int slices;
};

// Slices of a selection shell (at most 13) or a sleeve (at most 7) about a
// body or bond drawn with `body` slices: no finer than the level of detail
// of what it wraps (a shell keeps 4 at least, so that it stays round about
// a far body drawn as a per-pixel sphere). A mark of 13 slices about a far
// body was most of a selected frame's vertices, and its count, following its
// size on the screen, changed as the view turned and rebuilt its runs every frame.
int mark_slices(int most, int body)
{
    return std::min(most, body);
}

}  // namespace

void draw_labels(bmodel *m, int atom, const double up[3], double radius)
{
    char text[32];
    if (!build_atom_label_text(m, atom, text, sizeof text)) return;
    glDisable(GL_LIGHTING);
    draw_label_text(m, atom, up, radius);
    glEnable(GL_LIGHTING);
}

// In GL_RENDER the atom bodies, selection shells, bond strands and sleeves
// go through the shape batch of the molecule drawing, in the order given,
// and its kept vertex arrays are reused while nothing in a run of shapes
// changes; whatever else is drawn (rings, wire spheres, text, lines) flushes
// the batch first and sets its own colour, the batch leaving none current.
void draw_build_atoms(bmodel *m, int mode, const double up[3], const double *, const double eye[3],
                      float valence_alpha, float hydrogen_alpha)
{
    build *b = m->build;
    build_disp_opt *d = b->display;
    const int view = d->draw_mode;
    if (view == 6)
        glDisable(GL_LIGHTING);
    else
        glEnable(GL_LIGHTING);
    const bool render = mode != GL_SELECT;
    // The marks show the atoms as they lie now (an atom dragged since the
    // last edit moves its marks); the kept pairs are brought up to date
    // from the atoms that moved, not by comparing all pairs every frame.
    // The flag stays the edits' own.
    const overlap_grid *close = nullptr;
    if (d->overlap) {
        model_overlap(m);
        close = b->overlaps;
    }
    // A pick draws only the atoms near the pointer (each name still given).
    select_volume volume;
    if (!render) read_select_volume(&volume);
    // The opaque bodies of one colour are one run of the shape batch only
    // where nothing translucent and nothing else drawn lies between them.
    // So the labels of opaque atoms are gathered and written after all the
    // bodies, in one draw; under the depth test an opaque label pixel comes
    // out the same drawn before or after the opaque shapes around it. The
    // translucent selection shells come after the labels, in their order:
    // a body or label behind another atom's shell shows through it, as it
    // does through its own. A translucent label keeps its place, and so
    // does every label in the unlit view mode, where a label turns lighting
    // on for what follows.
    static std::vector<bitmap_label> gathered;
    static std::vector<later_mark> shells;
    gathered.clear();
    shells.clear();
    const bool labels_gathered = render && d->labels_shown && view != 6;
    auto flush = [] { batch_flush(); };
    for (int i = 0; i < m->nr_atoms; ++i) {
        if (hidden(m, i) || m->atom_type[i] < 0) continue;
        const double *x = m->atom_coords[i];
        const int q = build_subdivisions(d->sphere_quality, eye_distance(x, eye));
        const double r = build_atom_radius(m, i);
        float colour[4];
        float alpha = m->atom_type[i] == ELEM_OO ? valence_alpha
                      : m->atom_type[i] == 0     ? hydrogen_alpha
                                                 : 1.0f;
        element_colour(m, i, alpha, colour);
        if (render) {
            batch_atom_body(x, r, m->atom_type[i] == ELEM_LP, up, q, colour);
            // the colour the marks leave current, as drawing shape by shape would
            float now[4] = {colour[0], colour[1], colour[2], colour[3]};
            if (i == b->insert_atom || i == b->coord_atom) {
                flush();
                glPushMatrix();
                glTranslated(x[0], x[1], x[2]);
                set_colour(colour);
                if (i == b->insert_atom) {
                    double centre[3] = {0, 0, 0};
                    draw_torus_horizontal(centre, q, q, d->view_axis, 0.1, build_insert_ring_radius(r));
                }
                if (i == b->coord_atom) {
                    now[0] = 0, now[1] = 1, now[2] = 0, now[3] = 0.2f;
                    set_colour(now);
                    glutWireSphere(build_coord_shell_radius(r), 13, 13);
                }
                glPopMatrix();
            }
            if (b->sel_full[i]) {
                const int slices = mark_slices(13, std::max(q, 4));
                shells.push_back(
                    later_mark{x, nullptr, build_selected_shell_radius(view, r), {1, 1, 1, 0.4f}, slices});
                colour[3] = 1.0f;
                for (int k = 0; k < 4; ++k) now[k] = colour[k];
            }
            bitmap_label label;
            if (labels_gathered && now[3] >= 1.0f) {
                if (gather_label(m, i, up, r, now, &label)) gathered.push_back(label);
            } else if (d->labels_shown) {
                flush();
                set_colour(now);
                draw_labels(m, i, up, r);
            }
        } else {
            glPushMatrix();
            glTranslated(x[0], x[1], x[2]);
            set_colour(colour);
            glPushName(build_pick_name_atom(m, i));
            // the body, its ring and shells all lie within r + 0.6 (a lone
            // pair's spheres within 0.43)
            const bool near = select_volume_may_hit(&volume, x, std::max(r, 0.43) + 0.6) != 0;
            if (near) draw_atom_body(r, m->atom_type[i] == ELEM_LP, up, q);
            glLoadName(BUILD_PICK_DECORATION);
            if (near && i == b->insert_atom) {
                double centre[3] = {0, 0, 0};
                draw_torus_horizontal(centre, q, q, d->view_axis, 0.1, build_insert_ring_radius(r));
            }
            if (near && i == b->coord_atom) {
                glColor4f(0, 1, 0, 0.2f);
                glutWireSphere(build_coord_shell_radius(r), 13, 13);
            }
            if (near && b->sel_full[i]) {
                glColor4f(1, 1, 1, 0.4f);
                draw_solid_sphere(build_selected_shell_radius(view, r), 13);
                colour[3] = 1.0f;
                set_colour(colour);
            }
            glPopMatrix();
            if (d->labels_shown) draw_labels(m, i, up, r);
            glPopName();
        }
        auto mark = [&] {
            if (render) flush();
            glPushMatrix();
            glTranslated(x[0], x[1], x[2]);
            glColor4f(0.6f, 0.7f, 0, 1);
            glutWireSphere(build_overlap_mark_radius(view, r), 2, 5);
            glPopMatrix();
            set_colour(colour);
        };
        if (close) {
            for (int j : close->partners(i))
                if (j > i) mark();
        } else if (d->overlap) {
            // no room for the kept pairs: compare with every later atom
            for (int j = i + 1; j < m->nr_atoms; ++j)
                if (bdistance(m, i, j) < 0.3) mark();
        }
    }
    if (!render) return;
    batch_flush();
    if (!gathered.empty()) print_bitmap_labels_3d(gathered.data(), gathered.size());
    for (const later_mark &shell : shells) batch_sphere(shell.a, shell.radius, shell.slices, shell.colour);
    batch_flush();
}

void draw_build_bonds(bmodel *m, int mode, const double up[3], const double right[3], const double eye[3],
                      float, const float background[3])
{
    build *b = m->build;
    build_disp_opt *d = b->display;
    if (d->draw_mode == 6)
        glDisable(GL_LIGHTING);
    else
        glEnable(GL_LIGHTING);
    const bool render = mode != GL_SELECT;
    // A sleeve is one cylinder in one colour; in GL_RENDER the translucent
    // sleeves come after the bonds, in their order, so that the bonds of
    // one colour stay one run (a bond behind a sleeve shows through it).
    static std::vector<later_mark> sleeves;
    sleeves.clear();
    int q = 0;  // the slices of the bond now drawn
    auto sleeve_of = [render, &q](const double *a, const double *c, double radius, const float *colour) {
        if (render)
            sleeves.push_back(
                later_mark{a, c, radius, {colour[0], colour[1], colour[2], colour[3]}, mark_slices(7, q)});
        else
            sleeve(a, c, radius, colour);
    };
    // A pick draws only the bonds near the pointer (each name still given).
    select_volume volume;
    if (!render) read_select_volume(&volume);
    for (int j = 0; j < m->nr_bonds; ++j) {
        build_bond_look look;
        build_bond_appearance(m, j, &look);
        if (!look.drawn) continue;
        const int a = m->bonds[j][0], c = m->bonds[j][1], order = m->bonds[j][2];
        const double *pa = m->atom_coords[a], *pc = m->atom_coords[c];
        float ca[4], cb_end[4];
        element_colour(m, a, look.alpha_a, ca);
        element_colour(m, c, look.alpha_b, cb_end);
        if (!render) foreground(background, look.alpha_a);
        q = build_subdivisions(d->cylinder_quality, eye_distance(pa, eye));
        if (mode == GL_SELECT) glPushName(build_pick_name_bond(m, j));
        double offsets[3], shift[3] = {0.0, 0.0, 0.0};
        int dashed[3];
        const int lines = build_bond_lines(order, look.style, offsets, dashed);
        // a single line on the axis needs no direction on the screen
        if (offsets[0] != 0.0 || lines > 1) find_bond_shift_vector(pa, pc, right, up, shift);
        const bool lone = m->atom_type[a] == ELEM_LP || m->atom_type[c] == ELEM_LP;
        if (!render) {
            // strands within 0.4 of the axis, of radius 0.57 at most; sleeves
            // of 1.2 and the preset ring of 0.97 about it
            const double mid[3] = {0.5 * (pa[0] + pc[0]), 0.5 * (pa[1] + pc[1]), 0.5 * (pa[2] + pc[2])};
            if (!select_volume_may_hit(&volume, mid, 0.5 * get_distance(pa, pc) + 2.0)) {
                glLoadName(BUILD_PICK_DECORATION);
                glPopName();
                continue;
            }
        }
        for (int k = 0; k < lines && !lone; ++k) {
            double p1[3], p2[3];
            for (int e = 0; e < 3; ++e) {
                p1[e] = pa[e] + offsets[k] * shift[e];
                p2[e] = pc[e] + offsets[k] * shift[e];
            }
            float cb[4] = {cb_end[0], cb_end[1], cb_end[2], dashed[k] ? 0.1f : cb_end[3]};
            if (look.style == 1 || look.style == 6) {
                if (render) {
                    batch_flush();
                    foreground(background, look.alpha_a);
                }
                glDisable(GL_LIGHTING);
                unsigned stipple = build_bond_stipple(order, dashed[k]);
                if (stipple) {
                    glEnable(GL_LINE_STIPPLE);
                    glLineStipple(1, (GLushort)stipple);
                }
                glBegin(GL_LINES);
                glVertex3dv(p1);
                glVertex3dv(p2);
                glEnd();
                if (stipple) glDisable(GL_LINE_STIPPLE);
                glEnable(GL_LIGHTING);
            } else {
                double radius = build_bond_radius(look.style, order);
                if (radius <= 0) continue;
                int segments = build_bond_segments(order, k, dashed[k]);
                if (render)
                    batch_ncylinders(p1, p2, segments, ca, cb, q, (float)radius,
                                     order == BOND_UNDETERMINED ? 4 : 1);
                else if (order == BOND_UNDETERMINED)
                    draw_sparse_ncylinders(p1, p2, segments, ca, cb, q, (float)radius);
                else
                    draw_ncylinders(p1, p2, segments, ca, cb, q, (float)radius);
            }
        }
        if (mode == GL_SELECT) glLoadName(BUILD_PICK_DECORATION);
        const double sr = build_sleeve_radius(look.style);
        static const float white[4] = {1, 1, 1, 0.4f};
        if (sr > 0 && ((b->sel_full[a] && b->sel_full[c]) || (b->bond_sel_full && b->bond_sel_full[j])))
            sleeve_of(pa, pc, sr, white);
        if (j == b->preset_bond) {
            if (render) batch_flush();
            glColor4f(1, 1, 1, 1);
            draw_torus_between(pa, pc, d->sphere_quality, d->sphere_quality, 0.15, 0.816917999053);
        }
        float fusion[4];
        if (sr > 0 && build_fusion_colour(m, j, fusion)) sleeve_of(pa, pc, sr, fusion);
        int overlay = build_bond_overlay(m, j);
        if (overlay != BUILD_OVERLAY_NONE && mode != GL_SELECT) {
            batch_flush();
            draw_overlay(m, overlay, j, up, right, background);
        }
        static const float red[4] = {0.8f, 0.2f, 0.2f, 0.4f};
        if (sr > 0 && contains(b->chiral_bonds, 3, j)) sleeve_of(pa, pc, sr, red);
        if (mode == GL_SELECT) glPopName();
    }
    if (render) {
        for (const later_mark &v : sleeves)
            batch_ncylinders(v.a, v.b, 1, v.colour, v.colour, v.slices, (float)v.radius, 1);
        batch_flush();
        foreground(background, 1.0f);
    }
}

void draw_builder_axes(bmodel *m)
{
    glDisable(GL_LIGHTING);
    glLineWidth(1);
    static const float colours[3][4] = {{0, 0, 1, 0.2f}, {0, 1, 0, 0.2f}, {1, 0, 0, 0.2f}};
    int lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        build_axis_range(m, axis, &lo[axis], &hi[axis]);
        double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
        a[axis] = lo[axis] * ANG_TO_BOHR;
        b[axis] = hi[axis] * ANG_TO_BOHR;
        glColor4fv(colours[axis]);
        glBegin(GL_LINES);
        glVertex3dv(a);
        glVertex3dv(b);
        glEnd();
        glEnable(GL_POINT_SMOOTH);
        glPointSize(3);
        glColor4f(1, 1, 1, 0.4f);
        glBegin(GL_POINTS);
        for (int k = lo[axis]; k <= hi[axis]; ++k) {
            double p[3] = {0, 0, 0};
            p[axis] = k * ANG_TO_BOHR;
            glVertex3dv(p);
        }
        glEnd();
    }
    if (valid_atom(m, m->pick_atoms[0])) {
        glColor4f(1, 1, 1, 1);
        draw_drop_lines(m->atom_coords[m->pick_atoms[0]]);
    }
    glColor4f(1, 1, 1, 1);
    print_bitmap_string_3d("X", (float)(hi[0] * ANG_TO_BOHR), 0, 0);
    print_bitmap_string_3d("Y", 0, (float)(hi[1] * ANG_TO_BOHR), 0);
    print_bitmap_string_3d("Z", 0, 0, (float)(lo[2] * ANG_TO_BOHR));
    glLineWidth(1);
    glPointSize(1);
    glEnable(GL_LIGHTING);
}

void draw_user_plane(bmodel *m)
{
    build_disp_opt *d = m->build->display;
    if (!d->plane_points || !d->plane_corners) return;
    for (int k = 0; k < 3; ++k)
        if (d->plane_points[k][0] == -999999.9) return;
    glDisable(GL_LIGHTING);
    glColor4f(0, 0.2f, 0, 0.3f);
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; ++k) glVertex3dv(d->plane_corners[k]);
    glEnd();
    glEnable(GL_LINE_SMOOTH);
    glColor4f(0, 0.7f, 0, 0.5f);
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < 4; ++k) glVertex3dv(d->plane_corners[k]);
    glEnd();
    glDisable(GL_LINE_SMOOTH);
    glEnable(GL_LIGHTING);
    for (int k = 0; k < 3; ++k) {
        int a = d->plane_atoms[k];
        if (!valid_atom(m, a)) continue;
        glPushMatrix();
        glTranslated(m->atom_coords[a][0], m->atom_coords[a][1], m->atom_coords[a][2]);
        glColor4f(0, 0.8f, 0.3f, 0.7f);
        draw_solid_sphere(build_plane_atom_radius(d->draw_mode, build_atom_radius(m, a)), 13);
        glPopMatrix();
    }
}

void draw_constraints_info(bmodel *m, const double up[3], const double right[3], int index)
{
    build *b = m->build;
    if (index < 0 || index > b->nr_constr || index >= MAX_CONSTR) return;
    const constraint &c = b->constraints[index];
    int a[4], count = 0;
    for (int k = 0; k < 4; ++k)
        if (valid_atom(m, c.atoms[k])) a[count++] = c.atoms[k];
    if (!count) return;
    static const float red[4] = {1, 0, 0, 1};
    glColor4fv(red);
    for (int k = 0; k < count; ++k) {
        const double *x = m->atom_coords[a[k]];
        glPushMatrix();
        glTranslated(x[0], x[1], x[2]);
        glutWireSphere(build_atom_radius(m, a[k]) + 0.05, 13, 13);
        glPopMatrix();
    }
    char text[128];
    build_constraint_text(m, index, text, sizeof text);
    double toward[3];
    toward[0] = right[1] * up[2] - right[2] * up[1];
    toward[1] = right[2] * up[0] - right[0] * up[2];
    toward[2] = right[0] * up[1] - right[1] * up[0];
    glDisable(GL_LIGHTING);
    double at[3];
    if (count == 1) {
        double r = build_atom_radius(m, a[0]) * 1.2;
        for (int k = 0; k < 3; ++k) at[k] = m->atom_coords[a[0]][k] + up[k] * r;
    } else {
        for (int k = 0; k + 1 < count; ++k)
            draw_info_line(m->atom_coords[a[k]], m->atom_coords[a[k + 1]], up, right, toward, 0.35, red);
        double r = build_atom_radius(m, a[1]) * 1.2;
        for (int k = 0; k < 3; ++k) at[k] = m->atom_coords[a[1]][k] + (up[k] + right[k] + toward[k]) * r;
    }
    print_bitmap_string_3d(text, (float)at[0], (float)at[1], (float)at[2]);
    glEnable(GL_LIGHTING);
}

void show_selection_box(bmodel *m, int height)
{
    if (!m || !m->build) return;
    const double *s = m->build->selbox;
    GLdouble model[16], proj[16];
    GLint view[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, view);
    double p[2][3];
    for (int c = 0; c < 2; ++c)
        if (!unproject_point(s[2 * c], height - s[2 * c + 1], 1.0, model, proj, view, p[c])) return;
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glLineWidth(0.5f);
    glEnable(GL_LINE_STIPPLE);
    // Eye-space corners: the unprojected points scaled onto z = -498.
    double q[2][2];
    for (int c = 0; c < 2; ++c) {
        double f = p[c][2] != 0 ? -498.0 / p[c][2] : 1.0;
        q[c][0] = p[c][0] * f;
        q[c][1] = p[c][1] * f;
    }
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0)
            glColor4f(1, 1, 1, 1);
        else
            glColor4f(0, 0, 0, 1);
        glLineStipple(1, pass == 0 ? 0xF0F0 : 0x0F0F);
        glBegin(GL_LINE_LOOP);
        glVertex3d(q[0][0], q[0][1], -498);
        glVertex3d(q[1][0], q[0][1], -498);
        glVertex3d(q[1][0], q[1][1], -498);
        glVertex3d(q[0][0], q[1][1], -498);
        glEnd();
    }
    glDisable(GL_LINE_STIPPLE);
    glLineWidth(1);
    glEnable(GL_LIGHTING);
    glPopMatrix();
}

void draw_build_molecule(bmodel *m, int mode, float distance, const float background[3])
{
    if (!m || !m->build || !m->build->display) return;
    build_disp_opt *d = m->build->display;
    double up[3], right[3], eye[3];
    get_up_vector(up);
    get_right_vector(right);
    d->view_axis[0] = up[1] * right[2] - up[2] * right[1];
    d->view_axis[1] = up[2] * right[0] - up[0] * right[2];
    d->view_axis[2] = up[0] * right[1] - up[1] * right[0];
    for (int k = 0; k < 3; ++k) eye[k] = -d->view_axis[k] * distance;
    if (mode == GL_SELECT) glInitNames();
    float valence, hydrogen, bond;
    build_alphas(m, &valence, &hydrogen, &bond);
    if (mode != GL_SELECT) retained_frame_begin(m);
    draw_build_atoms(m, mode, up, right, eye, valence, hydrogen);
    draw_build_bonds(m, mode, up, right, eye, bond, background);
    if (mode != GL_SELECT) retained_frame_end();
    glEnable(GL_LIGHTING);
    if (mode == GL_SELECT) return;
    if (d->coords_shown) draw_builder_axes(m);
    if (d->plane_shown && d->plane_points) {
        double r = get_atom_radius(d->draw_mode, m->atom_type, 0, m->nr_atoms > 0 ? m->nr_atoms : 1) + 0.31;
        for (int k = 0; k < 3; ++k) {
            if (d->plane_points[k][0] == -999999.9) continue;
            glPushMatrix();
            glTranslated(d->plane_points[k][0], d->plane_points[k][1], d->plane_points[k][2]);
            glColor4f(1, 0, 0, 0.7f);
            draw_solid_sphere(r, 13);
            glPopMatrix();
        }
    }
    if (d->plane_on) draw_user_plane(m);
    if (d->constr_win_on) {
        draw_constraints_info(m, up, right, m->build->constr_sel);
        if (d->constr_all)
            for (int k = 0; k < m->build->nr_constr; ++k) draw_constraints_info(m, up, right, k);
    }
}

}  // namespace velmol
