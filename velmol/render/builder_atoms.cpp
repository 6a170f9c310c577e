// The builder's atoms: their rules, bodies, selection shells and labels.
#include "velmol/render/builder_draw.h"
#include "velmol/render/builder_draw_parts.h"

#include "velmol/render/bitmap_text.h"
#include "velmol/render/context_objects.h"
#include "velmol/render/draw_molecule.h"
#include "velmol/render/label_layer.h"
#include "velmol/core/overlap_grid.h"
#include "velmol/render/labels.h"
#include "velmol/render/trackball.h"

#include <GL/glu.h>
#include <GL/glut.h>

#include <vector>

namespace velmol {

using namespace build_draw;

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
    // on for what follows. The two arrays are the GL context's
    // (context_objects.h), kept between frames to spare their allocations.
    context_objects *here = render ? context_objects_here() : nullptr;
    build_draw_arrays frame_only;
    build_draw_arrays &kept = here ? here->builder : frame_only;
    std::vector<bitmap_label> &gathered = kept.labels;
    std::vector<later_mark> &shells = kept.shells;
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
                shells.push_back(later_mark{x,
                                            nullptr,
                                            build_selected_shell_radius(view, r),
                                            {1, 1, 1, 0.4f},
                                            slices,
                                            m->atom_type[i] == ELEM_LP ? 0.0 : r,
                                            i});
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
    // what each shell hides of the sleeves drawn after it (draw_build_bonds,
    // which asks whether the depth test lets it hide anything)
    std::vector<double> &holds = kept.shell_holds;
    holds.assign((size_t)m->nr_atoms, 0.0);
    for (const later_mark &shell : shells)
        holds[(size_t)shell.atom_a] =
            batch_shell(shell.a, shell.radius, shell.body, shell.slices, shell.colour);
    batch_flush();
}

}  // namespace velmol
