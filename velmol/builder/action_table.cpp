// The builder's action table: the dispatcher, the one table of the tool
// families' rows (each family's steps sit in its actions_<family>.cpp) and
// the helpers the families share.
#include "velmol/builder/action_table.h"

#include "velmol/builder/action_steps.h"
#include "velmol/builder/auto_torsion.h"
#include "velmol/builder/builder_edit.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/builder/selection.h"
#include "velmol/core/internal.h"
#include "velmol/core/topology.h"

#include <cstdio>
#include <cstring>

namespace velmol {

namespace action_steps {

void world(build_dispatch *d, const builder_event *ev, double *xyz)
{
    xyz[0] = xyz[1] = xyz[2] = 0.0;
    if (d->services.world_point) d->services.world_point(d->services.data, ev->x, ev->y, xyz);
}

void redraw(build_dispatch *d)
{
    BUILD_SERVICE(d, redraw);
}

int bond_of(const bmodel *m, int pick)
{
    int k = pick - m->nr_atoms;
    return (pick >= m->nr_atoms && k < m->nr_bonds) ? k : -1;
}

bool is_atom_pick(const bmodel *m, int pick)
{
    return pick >= 0 && pick < m->nr_atoms;
}

void check_overlap(bmodel *m)
{
    if (m->build->display) m->build->display->overlap = model_overlap(m);
}

void unset_selbox(build *b)
{
    for (int k = 0; k < 4; ++k) b->selbox[k] = -1.0;
}

void box_select(build_dispatch *d)
{
    if (d->services.box_select) d->services.box_select(d->services.data, d->m, d->m->build->selbox);
}

void clear_selection(bmodel *m)
{
    if (m->build->sel_full) memset(m->build->sel_full, 0, (size_t)m->nr_atoms);
}

bool auto_selection_on(const bmodel *m)
{
    return m->build->display && m->build->display->selection_mode;
}

void pick_torsion_measure(bmodel *m)
{
    bonds_sel_2_atom_sel(m, m->pick_bonds[0], m->pick_bonds[1], m->pick_bonds[2]);
    const int *p = m->pick_atoms;
    m->build->orig_angle = b_vel_style_torsion(m, p[0], p[1], p[2], p[3]);
}

void turn_about_bond(const step &s, bool info_bonds)
{
    rotate_about_bond(s.m, s.a);
    s.d->moved |= s.a != 0.0;
    if (info_bonds) select_info_bonds(s.m, s.b->preset_bond);
    BUILD_SERVICE(s.d, info_update);
    BUILD_SERVICE(s.d, angle_update);
}

edit_made press_box_corner(const step &s)
{
    s.b->selbox[0] = s.ev->x;
    s.b->selbox[1] = s.ev->y;
    return {};
}

void drag_box_corner(const step &s)
{
    s.b->selbox[2] = s.ev->x;
    s.b->selbox[3] = s.ev->y;
}

edit_made press_picked(const step &s)
{
    s.b->picked = s.p;
    return {};
}

// The one table: every tool family's rows. A code has one row at most
// (rows_with_code, and the table's test over every code).
const action_family *const action_table[] = {&view_actions,     &select_actions, &atom_actions,
                                             &geometry_actions, &ring_actions,   &orient_actions};

const action_row *row_of(int code)
{
    for (const action_family *f : action_table)
        for (size_t k = 0; k < f->count; ++k)
            if (f->rows[k].code == code) return &f->rows[k];
    return nullptr;
}

int rows_with_code(int code)
{
    int n = 0;
    for (const action_family *f : action_table)
        for (size_t k = 0; k < f->count; ++k) n += f->rows[k].code == code;
    return n;
}

}  // namespace action_steps

using namespace action_steps;

namespace {

int do_pick(build_dispatch *d, const builder_event *ev)
{
    if (!d->services.pick) return -1;
    return d->services.pick(d->services.data, ev->x, ev->y);
}

void table_redraw(bmodel *, void *data)
{
    redraw(static_cast<build_dispatch *>(data));
}

// The torsion scan and the connect animation draw their steps through the
// library's redraw routine: while a step of the table runs, that routine is
// the window's redraw service, as the chirality inversion's step callback is.
class step_redraw {
public:
    explicit step_redraw(build_dispatch *d) : old_(build_redraw_routine_of(&old_data_))
    {
        set_build_redraw(table_redraw, d);
    }
    ~step_redraw() { set_build_redraw(old_, old_data_); }
    step_redraw(const step_redraw &) = delete;
    step_redraw &operator=(const step_redraw &) = delete;

private:
    void *old_data_ = nullptr;
    build_redraw_routine old_;
};

// The codes whose motion shows no coordinates (the view and measure drags).
bool readout_code(int code, const build *b)
{
    static const int quiet[] = {ACT_ZOOM_BOX,     ACT_SELECT_BOX,       ACT_HIDE,       ACT_BOND_ANGLE,
                                ACT_BOND_TORSION, ACT_ROTATE_BOND,      ACT_REORIENT,   ACT_ZOOM,
                                ACT_ROTATE,       ACT_ROTATE_VIEW_AXIS, ACT_TURN_FUSED, ACT_CHANGE_CHIRALITY,
                                ACT_FREE_SPIN};
    for (int c : quiet)
        if (c == code) return false;
    return !(code == ACT_MOVE && b->moving >= 0);
}

void coordinate_readout(build_dispatch *d, int p, const builder_event *ev)
{
    if (!d->services.readout) return;
    double xyz[3];
    if (is_atom_pick(d->m, p))
        memcpy(xyz, d->m->atom_coords[p], sizeof xyz);
    else
        world(d, ev, xyz);
    char text[3][32];
    for (int k = 0; k < 3; ++k) snprintf(text[k], sizeof text[k], "%-6.3lf", xyz[k] * 0.52917706);
    d->services.readout(d->services.data, text[0], text[1], text[2]);
}

// After every release: the angle presets follow the rotation bond and the
// angle tool, the plane-shift window the drawing plane.
void release_tail(build_dispatch *d)
{
    const build *b = d->m->build;
    const tool_slots &t = b->tool_slots;
    int presets = -1;
    if (b->preset_bond != -1 || t.angle_bonds[1] != -1)
        presets = 1;
    else if (t.angle_bonds[0] == -1)
        presets = 0;
    if (b->preset_bond != -1 && b->tool == TOOL_ROTATE_BOND && t.rab_bonds[2] == -1) presets = 0;
    if (presets >= 0) BUILD_SERVICE(d, angle_presets_window, presets);
    BUILD_SERVICE(d, plane_shift_window, b->display && b->display->plane_on ? 1 : 0);
}

step make_step(build_dispatch *d, int p, const builder_event *ev)
{
    step s;
    s.d = d;
    s.m = d->m;
    s.b = d->m->build;
    s.p = p;
    s.bond = bond_of(d->m, p);
    s.ev = ev;
    s.shift = (ev->state & BEV_SHIFT) ? 1 : 0;
    s.click = build_is_click(d, ev) != 0;
    s.at_press = ev->x == d->press_x && ev->y == d->press_y;
    s.dy = ev->y - d->prev_y;
    s.a = drag_amount(ev->y, d->prev_y, d->height, s.shift);
    return s;
}

// Every edit of a step goes through the window's editing object, which
// takes the snapshot the step names and announces it with the event; a
// dispatcher without one (the display-free tests) only records it.
void run_edit(build_dispatch *d, edit_fn fn, const step &s)
{
    if (d->edit)
        d->edit->apply([&](bmodel *) { return fn(s); });
    else
        record_made(d->m, fn(s));
}

void press_step(build_dispatch *d, int code, int p, const builder_event *ev)
{
    const action_row *a = row_of(code);
    if (a && a->press) run_edit(d, a->press, make_step(d, p, ev));
}

// Gives false for a code without a drag step of its own.
bool drag_step(build_dispatch *d, int code, int p, const builder_event *ev)
{
    const action_row *a = row_of(code);
    if (!a || !a->drag) return false;
    a->drag(make_step(d, p, ev));
    return true;
}

// Gives false for a code without a release step of its own.
bool release_step(build_dispatch *d, int code, int p, const builder_event *ev)
{
    const action_row *a = row_of(code);
    if (!a || !a->release) return false;
    run_edit(d, a->release, make_step(d, p, ev));
    return true;
}

}  // namespace

void init_build_dispatch(build_dispatch *d, bmodel *m)
{
    memset(d, 0, sizeof *d);
    d->m = m;
    d->width = d->height = 500.0;
    d->distance = 25.0f;
    d->last_code = -1;
    d->flick.release_sec = -1;
}

int build_is_click(const build_dispatch *d, const builder_event *ev)
{
    int dx = (int)ev->x - (int)d->press_x, dy = (int)ev->y - (int)d->press_y;
    return dx >= -3 && dx <= 3 && dy >= -3 && dy <= 3;
}

int build_press(build_dispatch *d, const builder_event *ev)
{
    if (!d || !ev || !d->m || !d->m->build) return -1;
    d->press_x = ev->x;
    d->press_y = ev->y;
    d->prev_x = ev->x;
    d->prev_y = ev->y;
    d->moved = 0;
    if (ev->button == 1 && d->flick.free_spin) {
        d->flick.free_spin = 0;
        if (d->m->build->display) d->m->build->display->free_spin = 0;
    }
    int p = do_pick(d, ev);
    int code = current_action(ev, d->m, p, &d->flick);
    d->cursor = code < 0 ? 0 : code;
    {
        step_redraw during(d);
        press_step(d, code, p, ev);
    }
    d->last_code = code;
    redraw(d);
    return code;
}

int build_motion(build_dispatch *d, const builder_event *ev)
{
    if (!d || !ev || !d->m || !d->m->build) return -1;
    int p = do_pick(d, ev);
    int code = current_action(ev, d->m, p, &d->flick);
    d->cursor = code < 0 ? 0 : code;
    if (!drag_step(d, code, p, ev)) {
        d->m->build->insert_atom = -1;
        d->cursor = code < 0 ? d->m->build->tool : code;
        redraw(d);
    }
    if (readout_code(code, d->m->build)) coordinate_readout(d, p, ev);
    d->prev_x = ev->x;
    d->prev_y = ev->y;
    d->last_code = code;
    return code;
}

int build_release(build_dispatch *d, const builder_event *ev)
{
    if (!d || !ev || !d->m || !d->m->build) return -1;
    if (ev->button == 1) {
        d->flick.release_x = ev->x;
        d->flick.release_y = ev->y;
        d->flick.release_sec = ev->sec;
        d->flick.release_usec = ev->usec;
    }
    int p = do_pick(d, ev);
    d->cursor = d->m->build->tool;
    int code = current_action(ev, d->m, p, &d->flick);
    {
        step_redraw during(d);
        if (!release_step(d, code, p, ev)) d->cursor = d->m->build->tool;
    }
    d->m->build->picked = -1;
    d->moved = 0;
    d->last_code = code;
    release_tail(d);
    redraw(d);
    return code;
}

}  // namespace velmol
