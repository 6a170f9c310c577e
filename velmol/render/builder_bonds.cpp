// The builder's bonds: their rules, strands, sleeves and the preset ring.
#include "velmol/render/builder_draw.h"
#include "velmol/render/builder_draw_parts.h"

#include "velmol/render/context_objects.h"
#include "velmol/render/draw_molecule.h"
#include "velmol/render/trackball.h"
#include "util/geometry.h"

#include <GL/glu.h>

#include <vector>

namespace velmol {
namespace {

// Works out how each bond looks and draws the strands, sleeves, preset ring and overlays.
// draw_build_bonds asks build_bond_appearance for style and alphas, then the line, radius, segment
// and stipple rules for each strand. When rendering, cylinders go through the shape batch and
// sleeves are gathered until the bonds are done; in a pick everything is drawn at once under the
// bond's name. The sleeves are trimmed with the shell_holds that draw_build_atoms fills, so the
// atoms must be drawn first.
void sleeve(const double *a, const double *b, double radius, const float *colour)
{
    build_draw::set_colour(colour);
    draw_cylinder(a, b, colour, 7, (float)radius);
}

}  // namespace
}  // namespace velmol

namespace velmol {

using namespace build_draw;

// ------------------------------------------------------------ bonds

void build_bond_appearance(const bmodel *m, int bond, build_bond_look *out)
{
    // All fields are set before the first return, so a bond that is not drawn still leaves a
    // defined style and alphas.
    out->drawn = 0;
    out->style = view_mode(m);
    out->alpha_a = out->alpha_b = 1.0f;
    if (!valid_bond(m, bond)) return;
    const int a = m->bonds[bond][0], b = m->bonds[bond][1];
    if (!valid_atom(m, a) || !valid_atom(m, b)) return;
    const int choice = m->build ? m->build->hide_choice : 0;
    const bool end_hidden = hidden(m, a) || hidden(m, b);
    // A bond with a hidden end survives only when hide_choice is not 2 and neither end is an open
    // valence or a hydrogen.
    if (end_hidden && !(choice != 2 && !is_valence_or_h(m, a) && !is_valence_or_h(m, b))) return;
    const double *pa = m->atom_coords[a], *pb = m->atom_coords[b];
    // Ends at exactly the same point give the bond no direction, so it is left out.
    if (pa[0] == pb[0] && pa[1] == pb[1] && pa[2] == pb[2]) return;
    out->drawn = 1;
    float v, h, alpha;
    build_alphas(m, &v, &h, &alpha);
    if (m->build && m->build->display && m->build->display->h_hide &&
        (is_valence_or_h(m, a) || is_valence_or_h(m, b)))
        out->alpha_a = out->alpha_b = alpha;
    // Cannot clash with the alpha set above: a bond that gets here with a hidden end has no
    // valence or hydrogen end. Choice 0 turns it into lines, 1 keeps the style but fades it to
    // 0.3, and 3 makes thin cylinders.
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

// Offsets are multiples of the style's spacing: in style 2 a double bond lies at -0.2 and 0.2, a
// triple at -0.4, 0 and 0.4. Where the spacing is 0 the lines coincide. All three dashed flags are
// cleared, but only the first count offsets are written, so callers must not read beyond the
// returned count.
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
    // Thins the strands so that three fit side by side: in style 2 the radius 0.3 becomes 0.165, a
    // width of 0.33 within the spacing of 0.4, where the full width of 0.6 would overlap. In style
    // 8 the width falls from about 0.151 to 0.098, against a spacing of 0.14.
    if (order == BOND_TRIPLE) {
        if (style == 2) r *= 0.55;
        if (style == 8) r *= 0.65;
    }
    return r;
}

int build_bond_segments(int order, int, int dashed)
{
    // Tested before dashed, because build_bond_lines returns an undetermined bond as one undashed
    // line.
    if (order == BOND_UNDETERMINED) return 20;
    if (!dashed) return 2;
    return order == BOND_AMIDE ? 5 : 10;
}

unsigned build_bond_stipple(int order, int dashed)
{
    // This pattern lights one pixel in sixteen, the dashed one below one in eight. A result of 0
    // means a solid line, for which the caller leaves stippling off.
    if (order == BOND_UNDETERMINED) return 0x1000;
    return dashed ? 0x0101 : 0;
}

double build_sleeve_radius(int style)
{
    if (style == 5 || style == 7 || style == 8) return 0.283459;
    if (style == 6) return 0.2267672;
    // Grows with the style number: style 1 gives 0.283459 and style 2 about 0.567. Style 0 gives
    // 0, which the caller takes as no sleeve at all.
    return style * 0.15 * 1.8897266;
}

// For example, with len 2.9, s 0.3 and both holds 0.5, each end loses sqrt(0.25 - 0.09) = 0.4,
// leaving 0.4 to 2.5. A hold no larger than s trims nothing, which also keeps the square root's
// argument positive.
bool build_sleeve_span(double len, double s, double hold_a, double hold_b, double *from, double *to)
{
    *from = hold_a > s ? std::sqrt(hold_a * hold_a - s * s) : 0.0;
    *to = len - (hold_b > s ? std::sqrt(hold_b * hold_b - s * s) : 0.0);
    // On a short bond the two hidden ends meet or cross, and nothing is left to draw.
    return *to > *from;
}

int build_fusion_colour(const bmodel *m, int bond, float rgba[4])
{
    static const float colours[3][2][4] = {{{0.8f, 1, 0.2f, 0.4f}, {0.2f, 1, 0.2f, 0.4f}},
                                           {{0.8f, 1, 0.2f, 0.4f}, {0.2f, 1, 0.2f, 0.4f}},
                                           {{1, 1, 0.2f, 0.4f}, {0.8f, 1, 0.8f, 0.4f}}};
    for (int slot = 0; slot < 3; ++slot) {
        // The slot order settles a bond held by several slots. Kind 2 takes the first colour of
        // the pair and any other nonzero kind the second; rgba stays untouched when no slot holds
        // the bond.
        int kind = fusion_selected(m, bond, slot);
        if (!kind) continue;
        const float *c = colours[slot][kind == 2 ? 0 : 1];
        for (int k = 0; k < 4; ++k) rgba[k] = c[k];
        return 1;
    }
    return 0;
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
    // Their array is the GL context's (context_objects.h), kept between
    // frames to spare its allocations.
    context_objects *here = render ? context_objects_here() : nullptr;
    // Stands in for the kept arrays in a pick or when there are no context objects. It has to live
    // as long as the sleeves reference bound to it.
    build_draw_arrays frame_only;
    std::vector<later_mark> &sleeves = (here ? here->builder : frame_only).sleeves;
    // The kept array still holds the last frame's sleeves, whose end pointers refer to the
    // coordinates of that time.
    sleeves.clear();
    int q = 0;               // the slices of the bond now drawn
    int ends[2] = {-1, -1};  // the atoms of the bond now drawn
    // Captures q and ends by reference, so both must be set for the current bond before a call.
    // The gathered mark keeps pointers to the end points, which must stay put until the final
    // loop; the colour is copied, as the fusion colour is a local of the bond loop.
    auto sleeve_of = [render, &q, &ends, &sleeves](const double *a, const double *c, double radius,
                                                   const float *colour) {
        if (render)
            sleeves.push_back(later_mark{a,
                                         c,
                                         radius,
                                         {colour[0], colour[1], colour[2], colour[3]},
                                         mark_slices(7, q),
                                         0.0,
                                         ends[0],
                                         ends[1]});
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
        ends[0] = a, ends[1] = c;
        float ca[4], cb_end[4];
        element_colour(m, a, look.alpha_a, ca);
        element_colour(m, c, look.alpha_b, cb_end);
        if (!render) foreground(background, look.alpha_a);
        q = build_subdivisions(d->cylinder_quality, eye_distance(pa, eye));
        // Every way out of the loop body after this push must pop the name again, including the
        // early continue below.
        if (mode == GL_SELECT) glPushName(build_pick_name_bond(m, j));
        double offsets[3], shift[3] = {0.0, 0.0, 0.0};
        int dashed[3];
        const int lines = build_bond_lines(order, look.style, offsets, dashed);
        // a single line on the axis needs no direction on the screen
        if (offsets[0] != 0.0 || lines > 1) find_bond_shift_vector(pa, pc, right, up, shift);
        // A bond to a lone pair gets no strands, but keeps its pick name and can still have
        // sleeves, the preset ring and an overlay.
        const bool lone = m->atom_type[a] == ELEM_LP || m->atom_type[c] == ELEM_LP;
        if (!render) {
            // strands within 0.4 of the axis, of radius 0.57 at most; sleeves
            // of 1.2 and the preset ring of 0.97 about it
            const double mid[3] = {0.5 * (pa[0] + pc[0]), 0.5 * (pa[1] + pc[1]), 0.5 * (pa[2] + pc[2])};
            // The sphere about the midpoint reaches 2.0 past either end, enough for anything drawn
            // around the bond outside its axis.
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
            // Only the second end's alpha drops to 0.1. By the parity rule of
            // ncylinder_segment_colour that alpha falls on every other segment, which makes the
            // dashes.
            float cb[4] = {cb_end[0], cb_end[1], cb_end[2], dashed[k] ? 0.1f : cb_end[3]};
            // Tests the bond's own style, not the view mode: a bond to a hidden atom may be lines
            // among cylinders, so lighting is switched for each line.
            if (look.style == 1 || look.style == 6) {
                if (render) {
                    // The pending shapes must go out before the line, and the colour is set only
                    // afterwards because the batch leaves none current.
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
                // Skips only the strand; a style without bond bodies still gets its sleeves and
                // marks.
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
        // Replaces the bond's name on the stack instead of pushing another, so the single pop at
        // the end of the loop suffices. Only the strands above answer to a pick as the bond.
        if (mode == GL_SELECT) glLoadName(BUILD_PICK_DECORATION);
        const double sr = build_sleeve_radius(look.style);
        static const float white[4] = {1, 1, 1, 0.4f};
        // Either both end atoms or the bond itself must be selected. A bond that is also fused or
        // chiral gets further sleeves of the same radius, gathered in the order white, fusion,
        // red, which is the order they blend in.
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
        // The sleeves' ends lie within the selected atoms' shells, drawn
        // before them with the depth test, which hide them there: only the
        // part that can show goes to the GL.
        const std::vector<double> *holds = here && here->builder.trim_sleeves &&
                                                   here->builder.shell_holds.size() == (size_t)m->nr_atoms &&
                                                   depth_hides_behind()
                                               ? &here->builder.shell_holds
                                               : nullptr;
        // A hold of 0 means untrimmed. The size test above keeps the index in range, since
        // shell_holds has one entry per atom of the model it was filled for.
        auto hold = [holds](int atom) { return holds && atom >= 0 ? (*holds)[(size_t)atom] : 0.0; };
        for (const later_mark &v : sleeves) {
            double from = 0.0, to = 0.0;
            if (!build_sleeve_span(get_distance(v.a, v.b), v.radius, hold(v.atom_a), hold(v.atom_b), &from,
                                   &to))
                continue;
            batch_cylinder_part(v.a, v.b, from, to, v.colour, v.slices, (float)v.radius);
        }
        batch_flush();
        // Leaves an opaque drawing colour current for whatever follows, after the last batch has
        // gone out.
        foreground(background, 1.0f);
    }
}

}  // namespace velmol
