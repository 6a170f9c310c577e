// The orienting steps: Center on Atom, the anchor and Reorient, the
// drawing plane and the snap to it.
#include "velmol/builder/action_steps.h"

#include "velmol/builder/action_table.h"
#include "velmol/builder/auto_torsion.h"
#include "velmol/builder/drawing_plane.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/builder/joining.h"
#include "velmol/builder/selection.h"
#include "velmol/builder/undo.h"
#include "velmol/core/internal.h"
#include "velmol/core/topology.h"
#include "util/geometry.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velmol {
namespace action_steps {

namespace {

// Turns pointer input into changes of orientation and of the drawing plane. A reorient drag scales
// the motion by the window size and applies it at once, while the other tools act on release with
// the atom under the pointer. The plane steps share the display options: drawing collects points
// there until they give a normal, and snapping does its work only once that normal exists.
// Centring, and a reorient drag that moved something, return an edit for Undo.
void drag_reorient(const step &s)
{
    build_dispatch *d = s.d;
    // These defaults, the y and x axes, stand when no view_vectors service is installed.
    double up[3] = {0, 1, 0}, right[3] = {1, 0, 0}, u, v;
    if (d->services.view_vectors) d->services.view_vectors(d->services.data, up, right);
    reorient_amounts(s.ev->x, d->prev_x, s.ev->y, d->prev_y, d->width, d->height, &u, &v);
    d->cursor = ACT_REORIENT;
    // The amounts go in as v, then u, the reverse of the order in which reorient_amounts fills
    // them.
    reorient(s.m, s.shift, v, u, up, right);
    d->moved |= (u != 0.0 || v != 0.0);
    BUILD_SERVICE(d, info_update);
}

edit_made release_center_atom(const step &s)
{
    if (!s.click) return {};
    if (!is_atom_pick(s.m, s.p)) {
        // A click off the atoms clears the first pick and records no edit.
        s.m->pick_atoms[0] = -1;
        return {};
    }
    s.m->pick_atoms[0] = s.p;
    // centring records its own snapshot first, so that one Undo gives the
    // centred molecule back and a second the one before
    center_edit(s.m, 2);
    return edit_of(UNDO_CENTER_ATOM);
}

edit_made release_pick_anchor(const step &s)
{
    if (s.click && is_atom_pick(s.m, s.p)) {
        // A miss keeps the earlier anchor.
        s.b->orient_atom = s.p;
        if (auto_selection_on(s.m)) auto_select(s.m, s.p);
    }
    return {};
}

edit_made release_reorient(const step &s)
{
    return s.d->moved ? edit_of(UNDO_REORIENT) : edit_made{};
}

edit_made release_draw_plane(const step &s)
{
    bmodel *m = s.m;
    const int p = s.p;
    if (!s.click || !s.b->display) return {};
    build_disp_opt *o = s.b->display;
    o->plane_shown = 1;
    clear_selection(m);
    if (is_atom_pick(m, p) && o->plane_points) {
        // Shifts from the far end so that no point is overwritten before it is copied: points A,
        // B, C and a new D become D, A, B.
        for (int k = 2; k > 0; --k)
            memcpy(o->plane_points[k], o->plane_points[k - 1], sizeof(o->plane_points[0]));
        memcpy(o->plane_points[0], m->atom_coords[p], sizeof(o->plane_points[0]));
        double n[3];
        // plane_shown is already set, but plane_on waits until the points yield a normal.
        if (drawing_plane_normal(m, n)) {
            o->plane_on = 1;
            update_plane_corners(m);
        }
    }
    return {};
}

edit_made release_snap_plane(const step &s)
{
    bmodel *m = s.m;
    const int p = s.p;
    if (!s.click || !s.b->display) return {};
    build_disp_opt *o = s.b->display;
    // Three empty slots mean a new set of snap atoms begins, so the old selection goes. Once one
    // is filled, the selection is left to grow.
    if (o->plane_atoms[0] == -1 && o->plane_atoms[1] == -1 && o->plane_atoms[2] == -1) clear_selection(m);
    double n[3];
    // The normal itself is not used here; the call only tests that there is a plane to snap to.
    if (is_atom_pick(m, p) && drawing_plane_normal(m, n)) {
        push_snap_atom(m, p);
        t_select(m, p);
        snap_to_plane(m);
    } else if (s.at_press) {
        reset_plane_snap_atoms(m);
    }
    return {};
}

const action_row rows[] = {
    {ACT_CENTER_ATOM, nullptr, nullptr, release_center_atom},
    {ACT_PICK_ANCHOR, nullptr, nullptr, release_pick_anchor},
    {ACT_REORIENT, nullptr, drag_reorient, release_reorient},
    {ACT_DRAW_PLANE, nullptr, nullptr, release_draw_plane},
    {ACT_SNAP_PLANE, press_box_corner, nullptr, release_snap_plane},
};

}  // namespace

const action_family orient_actions = {rows, sizeof rows / sizeof rows[0]};

}  // namespace action_steps
}  // namespace velmol
