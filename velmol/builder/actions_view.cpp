// The view tools' steps: Zoom Box and zooming, the trackball and the
// view-axis turn, the free spin, Hide and Show All.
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

// Changes what is shown without recording an edit: every press and release here returns an empty
// edit_made. Presses reset state or call a service once, drags turn pointer motion into camera
// turns or a new distance, and releases act on the selection box. Zoom Box and Hide borrow the
// atom selection to learn which atoms lie in the box and clear it afterwards, so a selection made
// earlier does not outlive them.
edit_made press_show_all(const step &s)
{
    // Clears one byte for each atom present, which relies on hidden holding byte flags.
    if (s.b->hidden) memset(s.b->hidden, 0, (size_t)s.m->nr_atoms);
    return {};
}

edit_made press_rotate(const step &s)
{
    s.b->selbox[0] = -1.0;
    return {};
}

edit_made press_zoom(const step &s)
{
    s.b->preset_bond = -1;
    return {};
}

edit_made press_zoom_out(const step &s)
{
    BUILD_SERVICE(s.d, zoom_out);
    return {};
}

void drag_rotate(const step &s)
{
    build_dispatch *d = s.d;
    // Maps both points to the range -1 to 1 with y flipped: in a window of 800 by 600, the point
    // (600, 150) becomes (0.5, 0.5).
    BUILD_SERVICE(d, trackball_drag, (2 * d->prev_x - d->width) / d->width,
                  (d->height - 2 * d->prev_y) / d->height, (2 * s.ev->x - d->width) / d->width,
                  (d->height - 2 * s.ev->y) / d->height);
}

void drag_view_axis(const step &s)
{
    s.b->selbox[2] = s.b->selbox[3] = -1.0;
    // The height test prevents a division by zero. A drag of 60 in a height of 600 gives 40.
    if (s.d->height > 0) BUILD_SERVICE(s.d, view_axis_turn, 400.0 * s.dy / s.d->height);
}

void drag_zoom(const step &s)
{
    build_dispatch *d = s.d;
    if (d->height > 0) {
        // A drag over the full height changes the distance by 40. From 395, a quarter of the
        // height adds 10 and the result is held at 400.
        d->distance += (float)(40.0 * s.dy / d->height);
        if (d->distance < 5.0f) d->distance = 5.0f;
        if (d->distance > 400.0f) d->distance = 400.0f;
    }
}

void drag_free_spin(const step &s)
{
    build_dispatch *d = s.d;
    if (s.m->build->display) s.m->build->display->free_spin = 1;
    d->flick.free_spin = 1;
    BUILD_SERVICE(d, start_free_spin, (2 * d->flick.release_x - d->width) / d->width,
                  (d->height - 2 * d->flick.release_y) / d->height, (2 * s.ev->x - d->width) / d->width,
                  (d->height - 2 * s.ev->y) / d->height);
}

edit_made release_zoom_box(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    if (valid_selbox(m)) {
        // Emptied first, so that the bounding box covers only atoms the box selects.
        clear_selection(m);
        box_select(s.d);
        b->preset_bond = -1;
        float lo[3], hi[3];
        get_sel_bounding_box(m, lo, hi);
        clear_selection(m);
        // Limits still at 10000 and -10000 mean that no atom was selected, and then the view stays
        // as it is.
        if (lo[0] != 10000.0f && hi[0] != -10000.0f) {
            // Removed before the service runs; the call below covers the paths that do not zoom.
            unset_selbox(b);
            BUILD_SERVICE(s.d, zoom_in, lo, hi);
        }
    }
    unset_selbox(b);
    return {};
}

edit_made release_hide(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    build_dispatch *d = s.d;
    if (valid_selbox(m)) {
        clear_selection(m);
        int inside = 0;
        if (d->services.box_select) inside = d->services.box_select(d->services.data, m, b->selbox);
        b->preset_bond = -1;
        // Hides what lies outside the box: of atoms 0 to 4 with 1 and 3 inside, 0, 2 and 4 are
        // hidden. When nothing is inside, or no service answers, every flag becomes 0 and all
        // atoms show.
        for (int i = 0; i < m->nr_atoms; ++i) b->hidden[i] = inside > 0 && !b->sel_full[i];
        clear_selection(m);
    }
    unset_selbox(b);
    return {};
}

const action_row rows[] = {
    {ACT_ZOOM_BOX, press_box_corner, drag_box_corner, release_zoom_box},
    {ACT_HIDE, press_box_corner, drag_box_corner, release_hide},
    {ACT_SHOW_ALL, press_show_all, nullptr, nullptr},
    {ACT_ROTATE, press_rotate, drag_rotate, nullptr},
    {ACT_ROTATE_VIEW_AXIS, nullptr, drag_view_axis, nullptr},
    {ACT_ZOOM, press_zoom, drag_zoom, nullptr},
    {ACT_ZOOM_OUT, press_zoom_out, nullptr, nullptr},
    {ACT_FREE_SPIN, nullptr, drag_free_spin, nullptr},
};

}  // namespace

const action_family view_actions = {rows, sizeof rows / sizeof rows[0]};

}  // namespace action_steps
}  // namespace velmol
