// Drawing and picking of a viewer molecule: its atoms and bonds, then what
// the display options show with them.
#include "velmol/render/draw_molecule.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <vector>

#include "util/geometry.h"
#include "velmol/core/internal.h"
#include "velmol/core/topology.h"
#include "velmol/render/trackball.h"

namespace velmol {

static void element_colour(int e, float alpha, float out[4])
{
    // An element outside the table takes the colour of ELEM_XX, which keeps the lookups below in
    // range.
    if (e < 0 || e >= config_num) e = ELEM_XX;
    out[0] = config_elements.config_RGB[e][0];
    out[1] = config_elements.config_RGB[e][1];
    out[2] = config_elements.config_RGB[e][2];
    out[3] = alpha;
}

static double dist3(const double a[3], const double b[3])
{
    return get_distance(a, b);
}

// The attach mark (facing the viewer, in the atom's colour) and the pick
// ring (about the screen's up, green by its strength) of an atom at the
// current origin.
static void atom_rings(bool attach, float ring, const float colour[4], double r, const double up[3],
                       const double right[3])
{
    const double zero[3] = {0.0, 0.0, 0.0};
    const int sides = 8, rings = 30;
    if (attach) {
        glColor4fv(colour);
        draw_torus_around(zero, sides, rings, right, up, 0.05, r + 0.06);
    }
    // A strength of exactly 1 means the atom is not picked; draw_atoms starts from that value and
    // the picks give lower ones.
    if (ring != 1.0f) {
        glColor4f(0.0f, 1.2f * ring, 0.0f, ring);
        draw_torus_horizontal(zero, sides, rings, up, 0.08, r + 0.06);
    }
}

// Atoms are drawn in one of two ways: gathered into a batch for display, or one by one for
// selection, where each needs its own name. The pass matters only while hydrogens are hidden;
// otherwise every atom is drawn whatever the pass, so a second call would draw them twice.
void draw_atoms(model *m, int mode, const double up[3], const double right[3], const double eye[3], int pass)
{
    if (!m) return;
    disp_opt *o = view_options_of(m);
    int vmode = o->draw_mode;
    set_lighting(vmode != MODE_CARCASS);
    const bool hide = o->h_hide != 0;
    const calc_data *cd = m->calc_data;
    for (int i = 0; i < m->nr_atoms; i++) {
        bool dh = is_dummy_or_h(m, i) != 0;
        // Pass 0 skips dummies and hydrogens, and pass 1 skips everything else.
        if (hide && (pass == 0) == dh) continue;
        int e = m->atom_type[i];
        double p[3];
        displayed_coord(m, i, p);
        double r = get_atom_radius(vmode, m->atom_type, i, m->nr_atoms);
        float ring = 1.0f;
        // The pick slots give strengths of 0.9, 0.7, 0.5 and 0.3 in order, so the ring shows the
        // order of picking. An atom in two slots takes the later, weaker value.
        for (int j = 0; j < 4; j++)
            if (m->pick_atoms[j] == i) ring = 0.9f - 0.2f * j;
        float alpha;
        if (!hide)
            alpha = e == ELEM_OO ? 0.6f : 1.0f;
        else
            alpha = pass == 0 ? 1.0f : 0.05f;
        float c[4];
        element_colour(e, alpha, c);
        glColor4fv(c);
        // Detail follows the distance from the eye to the atom's displayed position.
        int q = lod_slices(o->sphere_quality, dist3(p, eye));
        const bool attach = o->mark_attach && cd && i == cd->attach_atom;
        if (mode != GL_SELECT) {
            batch_atom_body(p, r, e == ELEM_LP && vmode != MODE_CARCASS, up, q, c);
            if (attach || ring != 1.0f) {
                // Rings are few: drawn on their own, over the batch so far.
                batch_flush();
                glPushMatrix();
                glTranslated(p[0], p[1], p[2]);
                atom_rings(attach, ring, c, r, up, right);
                glPopMatrix();
            }
            continue;
        }
        // Only selection gets this far, as the display path has moved on to the next atom. The
        // name is pushed before the body and rings and popped after them, so a hit on either
        // reports this atom.
        glPushMatrix();
        glTranslated(p[0], p[1], p[2]);
        if (mode == GL_SELECT) glPushName(pick_name_atom(m, i));
        draw_atom_body(r, e == ELEM_LP && vmode != MODE_CARCASS, up, q);
        atom_rings(attach, ring, c, r, up, right);
        if (mode == GL_SELECT) glPopName();
        glPopMatrix();
    }
    // Bodies still waiting in the batch must be drawn before the function returns.
    batch_flush();
}

void draw_bonds(model *m, int mode, const double up[3], const double right[3], const double eye[3], int pass,
                const float background[3])
{
    if (!m) return;
    disp_opt *o = view_options_of(m);
    int vmode = o->draw_mode;
    const bool lit = vmode != MODE_CARCASS;
    set_lighting(lit);
    const bool hide = o->h_hide != 0;
    const bool lines = mode_draws_lines(vmode) != 0;
    const double L = bond_spacing(vmode);
    float last_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int j = 0; j < m->nr_bonds; j++) {
        int a = m->bonds[j][0], b = m->bonds[j][1], order = m->bonds[j][2];
        if (!is_atom(m, a) || !is_atom(m, b)) continue;
        // One hydrogen or dummy end is enough to put the whole bond in the second pass.
        bool dh = is_dummy_or_h(m, a) || is_dummy_or_h(m, b);
        if (hide && (pass == 0) == dh) continue;
        int ea = m->atom_type[a], eb = m->atom_type[b];
        float alpha = hide && (ea == 0 || eb == 0) ? 0.05f : 1.0f;
        float c1[4], c2[4];
        element_colour(ea, alpha, c1);
        element_colour(eb, alpha, c2);
        // Lines take the inverse of the background, so black gives white, with the first atom's
        // alpha.
        const float line_colour[4] = {1.0f - background[0], 1.0f - background[1], 1.0f - background[2],
                                      c1[3]};
        glColor4fv(line_colour);
        double pa[3], pb[3];
        displayed_coord(m, a, pa);
        displayed_coord(m, b, pb);
        // Ends at the same place give a bond no direction, so it is dropped before any name is
        // pushed.
        if (pa[0] == pb[0] && pa[1] == pb[1] && pa[2] == pb[2]) continue;
        int q = lod_slices(o->cylinder_quality, dist3(pa, eye));
        if (mode == GL_SELECT) glPushName(pick_name_bond(m, j));
        // A bond with an ELEM_LP end draws no strands, but it still balances its name and sets
        // last_colour.
        if (ea != ELEM_LP && eb != ELEM_LP) {
            double offs[3], shift[3] = {0.0, 0.0, 0.0};
            int n = bond_strands(order, L, offs);
            // a single strand on the axis needs no direction on the screen
            if (offs[0] != 0.0 || n > 1) find_bond_shift_vector(pa, pb, right, up, shift);
            for (int k = 0; k < n; k++) {
                double s1[3], s2[3];
                for (int t = 0; t < 3; t++) {
                    // Both ends move by the same amount along the shift vector, so the strands of
                    // a multiple bond stay parallel.
                    s1[t] = pa[t] + offs[k] * shift[t];
                    s2[t] = pb[t] + offs[k] * shift[t];
                }
                int style = bond_strand_style(order, k);
                if (lines) {
                    glDisable(GL_LIGHTING);
                    unsigned pat = bond_strand_stipple(order, k);
                    if (pat) {
                        glEnable(GL_LINE_STIPPLE);
                        glLineStipple(1, (GLushort)pat);
                    }
                    glColor4fv(line_colour);
                    glBegin(GL_LINES);
                    glVertex3dv(s1);
                    glVertex3dv(s2);
                    glEnd();
                    if (pat) glDisable(GL_LINE_STIPPLE);
                    // Lighting returns to what the mode wants, so in MODE_CARCASS it stays off
                    // instead of being switched on after each line.
                    set_lighting(lit);
                } else {
                    float r = (float)bond_radius(vmode, order);
                    // A dashed strand keeps the first atom's colour and makes the second nearly
                    // transparent, with alpha 0.1, so the gaps come from the second colour.
                    float d2[4] = {c2[0], c2[1], c2[2], style == STRAND_DASHED ? 0.1f : c2[3]};
                    int segs = bond_strand_segments(order, k);
                    int every = style == STRAND_SPARSE ? 4 : 1;
                    // Selection draws at once because the bond's name is popped straight after;
                    // batched cylinders would be drawn only at the flush, when that name is gone.
                    if (mode != GL_SELECT)
                        batch_ncylinders(s1, s2, segs, c1, d2, q, r, every);
                    else
                        draw_segmented_cylinders(s1, s2, segs, c1, d2, q, r, every);
                }
            }
        }
        if (mode == GL_SELECT) glPopName();
        last_colour[0] = c2[0], last_colour[1] = c2[1], last_colour[2] = c2[2], last_colour[3] = c2[3];
    }
    batch_flush();
    // The colour the last bond leaves current, as drawing it shape by shape
    // would (the NICS spheres take it).
    if (m->nr_bonds > 0) glColor4fv(last_colour);
}

void draw_molecule(model *m, int mode, float distance, const float background[3])
{
    if (!m) return;
    disp_opt *o = view_options_of(m);
    double up[3], right[3], w[3], eye[3];
    get_up_vector(up);
    get_right_vector(right);
    // Right crossed with up points at the viewer, so the eye lies at that distance from the
    // origin, in the same frame as the atoms.
    cross(right, up, w);
    for (int k = 0; k < 3; k++) eye[k] = w[k] * distance;
    glEnable(GL_NORMALIZE);
    // The name stack must be set up before draw_atoms and draw_bonds push onto it.
    if (mode == GL_SELECT) glInitNames();
    if (mode != GL_SELECT) retained_frame_begin(m);
    draw_atoms(m, mode, up, right, eye, 0);
    draw_bonds(m, mode, up, right, eye, 0, background);
    // The faint hydrogens and their bonds come after the opaque shapes, so that they blend over
    // what is already there.
    if (o->h_hide) {
        draw_atoms(m, mode, up, right, eye, 1);
        draw_bonds(m, mode, up, right, eye, 1, background);
    }
    if (mode != GL_SELECT) retained_frame_end();
    if (o->nics_on && nics_count(m) > 0) draw_NICS(m, mode);
    // The atoms, bonds and NICS spheres above can be picked. The surface below is drawn for
    // selection only when elepot_on is set; everything after it is for display alone.
    if (mode == GL_SELECT && !o->elepot_on) return;
    if (o->orb_on_grid != -1)
        draw_surface(m, o->orb_on_grid, o->surface_mode, m->calc_data ? m->calc_data->nr_mos : 0, o->mo_grid,
                     o->interpolation, o->iso_level, o->elepot_on);
    if (mode == GL_SELECT) return;
    if (o->arrows_on) show_vfreq_arrows(m, background);
    if (o->dipole_on) draw_dipolem(m);
    if (o->long_axis_on) draw_long_axis(m);
    if (o->coords_shown) draw_axes(m);
}

// The molecule is drawn again in selection mode through a small window about (wx, wy), and the
// hits are returned nearest first. The result is the number written, at most max, 0 without a
// model, or -1 when the selection buffer overflowed.
int pick_molecule(model_data *view, int fovy, float aspect, double wx, double wy, double w, double h,
                  pick_record *hits, int max)
{
    if (!view || !view->model) return 0;
    model *m = view->model;
    static const GLsizei kBuffer = 1 << 20;
    std::vector<GLuint> buf((size_t)kBuffer);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    // GL requires the buffer to be given before selection mode is entered.
    glSelectBuffer(kBuffer, buf.data());
    glRenderMode(GL_SELECT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The pick matrix must be multiplied in before the perspective, so that it enlarges the small
    // window out of the finished projection.
    gluPickMatrix(wx, wy, w, h, vp);
    gluPerspective(fovy, aspect, CAMERA_NEAR, camera_far_plane(view));
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    set_view_modelview(view, 0);
    // a pick draws no colour
    static const float unseen[3] = {0, 0, 0};
    draw_molecule(m, GL_SELECT, view->distance, unseen);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Leaving selection mode returns the number of hit records, or a negative number if they did
    // not fit in the buffer.
    GLint n = glRenderMode(GL_RENDER);
    if (n < 0) return -1;
    std::vector<pick_record> all;
    size_t at = 0;
    for (GLint i = 0; i < n && at + 3 <= buf.size(); i++) {
        // A record holds its name count, the nearest and farthest depth, and then the names. With
        // one name it takes 4 values, and the name is at offset 3. The last name is the innermost
        // one pushed. A record without names is skipped, but its 3 values are still stepped over.
        GLuint count = buf[at];
        if (at + 3 + count > buf.size()) break;
        if (count > 0) all.push_back(pick_record{buf[at + 2 + count], buf[at + 1], buf[at + 2]});
        at += 3 + count;
    }
    // The stable sort leaves hits of equal depth in the order they were drawn.
    std::stable_sort(all.begin(), all.end(),
                     [](const pick_record &a, const pick_record &b) { return a.zmin < b.zmin; });
    int out = 0;
    for (auto &r : all) {
        if (out >= max) break;
        hits[out++] = r;
    }
    return out;
}

}  // namespace velmol
