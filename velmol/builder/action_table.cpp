// The builder's action table.
#include "velmol/builder/action_table.h"

#include "velmol/builder/auto_torsion.h"
#include "velmol/builder/builder_edit.h"
#include "velmol/builder/drawing_plane.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/core/internal.h"
#include "velmol/builder/joining.h"
#include "velmol/builder/selection.h"
#include "velmol/core/topology.h"
#include "velmol/builder/undo.h"
#include "util/geometry.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace velmol {

using namespace velmol;

namespace {

int do_pick(build_dispatch *d, const builder_event *ev)
{
    if (!d->services.pick) return -1;
    return d->services.pick(d->services.data, ev->x, ev->y);
}

void world(build_dispatch *d, const builder_event *ev, double *xyz)
{
    xyz[0] = xyz[1] = xyz[2] = 0.0;
    if (d->services.world_point) d->services.world_point(d->services.data, ev->x, ev->y, xyz);
}

#define CALL(d, fn, ...)                                                           \
    do {                                                                           \
        if ((d)->services.fn) (d)->services.fn((d)->services.data, ##__VA_ARGS__); \
    } while (0)

void redraw(build_dispatch *d)
{
    CALL(d, redraw);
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

// The picked bonds made into the four picked atoms, and the torsion they
// form as the measure the presets start from.
void pick_torsion_measure(bmodel *m)
{
    bonds_sel_2_atom_sel(m, m->pick_bonds[0], m->pick_bonds[1], m->pick_bonds[2]);
    const int *p = m->pick_atoms;
    m->build->orig_angle = b_vel_style_torsion(m, p[0], p[1], p[2], p[3]);
}

// The info pick of code 2: an atom goes first in pick_atoms, a bond first in
// pick_bonds (a bond that shares no atom with the first restarts the chain).
void info_pick(bmodel *m, int p)
{
    int cls = selection_is(m, p);
    if (cls >= 2) {
        for (int k = 3; k > 0; --k) m->pick_atoms[k] = m->pick_atoms[k - 1];
        m->pick_atoms[0] = p;
        for (int k = 0; k < 3; ++k) m->pick_bonds[k] = -1;
    } else if (cls == 1) {
        int bond = bond_of(m, p);
        int *pb = m->pick_bonds;
        if (pb[0] != -1 && !bonds_connected(m, bond, pb[0])) {
            pb[0] = bond;
            pb[1] = pb[2] = -1;
        } else {
            pb[2] = pb[1];
            pb[1] = pb[0];
            pb[0] = bond;
            if (pb[2] != -1 && bonds_connection(m, pb[0], pb[1]) == bonds_connection(m, pb[1], pb[2]))
                pb[2] = -1;
        }
        for (int k = 0; k < 4; ++k) m->pick_atoms[k] = -1;
    } else {
        for (int k = 0; k < 4; ++k) m->pick_atoms[k] = -1;
        for (int k = 0; k < 3; ++k) m->pick_bonds[k] = -1;
    }
}

// The chirality test of codes 53: a bond that chiral_bond accepts, sharing
// with the first bond an atom of at least four bonds.
bool chiral_candidate(bmodel *m, int bond)
{
    const int first = m->build->chiral_bonds[0];
    if (bond < 0 || first < 0 || bond == first) return false;
    if (!chiral_bond(m, bond)) return false;
    int shared = bonds_connection(m, first, bond);
    return shared >= 0 && get_bond_count(shared, m->bonds, m->nr_bonds) >= 4;
}

void chirality_step(void *data)
{
    build_dispatch *d = (build_dispatch *)data;
    redraw(d);
}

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
    if (presets >= 0) CALL(d, angle_presets_window, presets);
    CALL(d, plane_shift_window, b->display && b->display->plane_on ? 1 : 0);
}

// Cursor entries no action owns (crosshairs): after a Break Bond or Bond
// Order click, and a Move press that missed every atom.
const int CURSOR_AFTER_CLICK = 34;
const int CURSOR_MOVE_MISSED = 37;

// What one step sees: the dispatcher, the pick, the event and what the
// steps derive from them.
struct step {
    build_dispatch *d;
    bmodel *m;
    build *b;
    int p;     // the pick
    int bond;  // the picked bond, -1 for none
    const builder_event *ev;
    int shift;
    bool click;     // a release within 3 pixels of the press
    bool at_press;  // a release exactly at the press
    double dy;      // rows since the previous motion
    double a;       // the drag amount of the measure drags
};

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

// ------------------------------------------------------------ press steps

edit_made press_box_corner(const step &s)
{
    s.b->selbox[0] = s.ev->x;
    s.b->selbox[1] = s.ev->y;
    return {};
}

edit_made press_unset_picked(const step &s)
{
    s.b->picked = -1;
    return {};
}

edit_made press_picked(const step &s)
{
    s.b->picked = s.p;
    return {};
}

edit_made press_move(const step &s)
{
    if (is_atom_pick(s.m, s.p)) {
        s.b->moving = s.p;
        if (auto_selection_on(s.m)) auto_select(s.m, s.p);
        s.d->cursor = ACT_MOVE;
    } else {
        s.d->cursor = CURSOR_MOVE_MISSED;
    }
    return {};
}

edit_made press_show_all(const step &s)
{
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
    CALL(s.d, zoom_out);
    return {};
}

edit_made press_rotate_bond(const step &s)
{
    CALL(s.d, angle_update);
    return {};
}

edit_made press_standard_length(const step &s)
{
    bmodel *m = s.m;
    int bond = s.b->tool_slots.len_bond;
    s.b->preset_bond = bond;
    const bool made = bond >= 0 && bond < m->nr_bonds;
    if (made) optimize_bond(m, bond);
    deselect_all(m);
    return made ? edit_of(UNDO_BOND_LENGTH) : edit_made{};
}

edit_made press_auto_torsion(const step &s)
{
    bmodel *m = s.m;
    s.b->preset_bond = s.b->tool_slots.rab_bonds[1];
    const bool made = s.b->preset_bond >= 0 && s.b->preset_bond < m->nr_bonds;
    if (made) auto_torsion_adjust(m);
    deselect_all(m);
    return made ? edit_of(UNDO_BOND_ROTATE) : edit_made{};
}

// ------------------------------------------------------------ drag steps

void drag_box_corner(const step &s)
{
    s.b->selbox[2] = s.ev->x;
    s.b->selbox[3] = s.ev->y;
}

void drag_connect(const step &s)
{
    if (connectable(s.m, s.p)) {
        s.d->cursor = ACT_CONNECT;
        s.b->insert_atom = s.p;
    } else {
        s.d->cursor = ACT_REFUSED;
    }
}

void drag_attach(const step &s)
{
    int old = s.b->insert_atom;
    if (attachable(s.m, s.p, s.d->fragment)) {
        s.d->cursor = ACT_ATTACH;
        s.b->insert_atom = s.p;
    } else {
        s.d->cursor = ACT_REFUSED;
    }
    if (s.b->insert_atom != old) redraw(s.d);
}

void drag_move(const step &s)
{
    bmodel *m = s.m;
    if (is_atom_pick(m, s.b->moving)) {
        double xyz[3], delta[3];
        world(s.d, s.ev, xyz);
        for (int k = 0; k < 3; ++k) delta[k] = m->atom_coords[s.b->moving][k] - xyz[k];
        move_selection(m, delta);
        CALL(s.d, info_update);
    }
}

void drag_rotate(const step &s)
{
    build_dispatch *d = s.d;
    CALL(d, trackball_drag, (2 * d->prev_x - d->width) / d->width, (d->height - 2 * d->prev_y) / d->height,
         (2 * s.ev->x - d->width) / d->width, (d->height - 2 * s.ev->y) / d->height);
}

void drag_view_axis(const step &s)
{
    s.b->selbox[2] = s.b->selbox[3] = -1.0;
    if (s.d->height > 0) CALL(s.d, view_axis_turn, 400.0 * s.dy / s.d->height);
}

void drag_zoom(const step &s)
{
    build_dispatch *d = s.d;
    if (d->height > 0) {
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
    CALL(d, start_free_spin, (2 * d->flick.release_x - d->width) / d->width,
         (d->height - 2 * d->flick.release_y) / d->height, (2 * s.ev->x - d->width) / d->width,
         (d->height - 2 * s.ev->y) / d->height);
}

void drag_bond_length(const step &s)
{
    change_bond_length(s.m, s.a);
    s.d->moved |= s.a != 0.0;
    CALL(s.d, info_update);
}

void drag_bond_angle(const step &s)
{
    change_bond_angle(s.m, s.a);
    s.d->moved |= s.a != 0.0;
    CALL(s.d, angle_update);
    CALL(s.d, info_update);
}

void drag_bond_torsion(const step &s)
{
    change_bond_torsion(s.m, s.a);
    s.d->moved |= s.a != 0.0;
    CALL(s.d, angle_update);
    CALL(s.d, info_update);
}

// The rotation-bond drags: the turn, and for the Rotate tool the info bonds
// of its bond.
void turn_about_bond(const step &s, bool info_bonds)
{
    rotate_about_bond(s.m, s.a);
    s.d->moved |= s.a != 0.0;
    if (info_bonds) select_info_bonds(s.m, s.b->preset_bond);
    CALL(s.d, info_update);
    CALL(s.d, angle_update);
}

void drag_rotate_bond(const step &s)
{
    turn_about_bond(s, true);
}

void drag_turn_fused(const step &s)
{
    turn_about_bond(s, false);
}

void drag_pick_rotation_bond(const step &s)
{
    s.d->cursor = ACT_PICK_ROTATION_BOND;
}

void drag_chirality_candidate(const step &s)
{
    s.b->chiral_bonds[2] = chiral_candidate(s.m, s.bond) ? s.bond : -1;
}

void drag_fuse_first(const step &s)
{
    if (s.bond < 0 || !fusable(s.m, s.bond, 2)) s.b->fusion[2].fuse_bond = -1;
    redraw(s.d);
}

void drag_fuse(const step &s)
{
    if (s.bond < 0 || !fusable_match(s.m, s.bond, 2)) s.b->fusion[2].fuse_bond = -1;
    redraw(s.d);
}

void drag_reorient(const step &s)
{
    build_dispatch *d = s.d;
    double up[3] = {0, 1, 0}, right[3] = {1, 0, 0}, u, v;
    if (d->services.view_vectors) d->services.view_vectors(d->services.data, up, right);
    reorient_amounts(s.ev->x, d->prev_x, s.ev->y, d->prev_y, d->width, d->height, &u, &v);
    d->cursor = ACT_REORIENT;
    reorient(s.m, s.shift, v, u, up, right);
    d->moved |= (u != 0.0 || v != 0.0);
    CALL(d, info_update);
}

void drag_replace(const step &s)
{
    int old = s.b->insert_atom;
    s.b->insert_atom = s.p;
    s.d->cursor = ACT_REPLACE;
    if (old != s.p) redraw(s.d);
}

// ------------------------------------------------------------ release steps

edit_made release_zoom_box(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    if (valid_selbox(m)) {
        clear_selection(m);
        box_select(s.d);
        b->preset_bond = -1;
        float lo[3], hi[3];
        get_sel_bounding_box(m, lo, hi);
        clear_selection(m);
        if (lo[0] != 10000.0f && hi[0] != -10000.0f) {
            unset_selbox(b);
            CALL(s.d, zoom_in, lo, hi);
        }
    }
    unset_selbox(b);
    return {};
}

edit_made release_info_pick(const step &s)
{
    info_pick(s.m, s.p);
    CALL(s.d, info_update);
    return {};
}

edit_made release_constraint_pick(const step &s)
{
    info_pick(s.m, s.p);
    for (int k = 0; k < 3; ++k) s.m->pick_bonds[k] = -1;
    CALL(s.d, constraint_pick);
    CALL(s.d, info_update);
    return {};
}

edit_made release_insert(const step &s)
{
    if (!s.click) return {};
    double xyz[3];
    world(s.d, s.ev, xyz);
    add_atom(s.m, s.d->fragment, xyz);
    deselect_all(s.m);
    check_overlap(s.m);
    return edit_of(UNDO_INSERT);
}

edit_made release_refused(const step &s)
{
    s.d->cursor = ACT_REFUSED;
    return {};
}

edit_made release_connect(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    if (selection_is(m, s.p) < 3) return {};
    if (connectable(m, s.p)) {
        if (create_bond_between(m, b->picked, s.p)) return edit_of(UNDO_CONNECT);
    } else if (!(b->display && b->display->build_mode == 1)) {
        CALL(s.d, message,
             "Cannot connect.  Switch to Unrestricted mode\nin Build/Mode to make these "
             "connections.",
             "Connect", 1);
    }
    return {};
}

edit_made release_attach(const step &s)
{
    edit_made made;
    if (s.p >= 0 && s.p == s.b->insert_atom && s.d->fragment) {
        double xyz[3];
        world(s.d, s.ev, xyz);
        add_atom(s.m, s.d->fragment, xyz);
        deselect_all(s.m);
        made = edit_of(UNDO_ATTACH);
    }
    s.b->insert_atom = -1;
    return made;
}

edit_made release_move(const step &s)
{
    if (s.b->moving < 0) return {};
    s.b->moving = -1;
    if (auto_selection_on(s.m)) auto_deselect(s.m);
    check_overlap(s.m);
    return edit_of(UNDO_MOVE);
}

edit_made release_move_to(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    build_dispatch *d = s.d;
    edit_made made;
    if (s.click && is_atom_pick(m, s.p)) {
        b->orient_atom = s.p;
        if (auto_selection_on(m)) auto_select(m, s.p);
        double xyz[3];
        if (d->services.coordinates_dialog && d->services.coordinates_dialog(d->services.data, xyz) == 1) {
            if (move_selection_to(m, b->orient_atom, xyz))
                made = edit_of(UNDO_MOVE_TO);
            else
                CALL(d, message,
                     "The atoms moved with it would lie beyond 1000000 Angstrom.\nNothing was moved.",
                     "Move To", 3);
        }
        b->orient_atom = -1;
        deselect_all(m);
        get_bounding_box(m);
    }
    if (s.click) redraw(d);
    return made;
}

edit_made release_select_box(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    if (valid_selbox(m)) {
        box_select(s.d);
        b->preset_bond = -1;
    } else if (is_atom_pick(m, s.p)) {
        b->sel_full[s.p] = !b->sel_full[s.p];
    } else if (s.bond >= 0 && b->bond_sel_full) {
        b->bond_sel_full[s.bond] = !b->bond_sel_full[s.bond];
    }
    unset_selbox(b);
    return {};
}

edit_made release_select_segment(const step &s)
{
    if (is_atom_pick(s.m, s.p))
        t_select(s.m, s.p);
    else if (s.at_press)
        clear_selection(s.m);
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
        for (int i = 0; i < m->nr_atoms; ++i) b->hidden[i] = inside > 0 && !b->sel_full[i];
        clear_selection(m);
    }
    unset_selbox(b);
    return {};
}

edit_made release_bond_length(const step &)
{
    return edit_of(UNDO_BOND_LENGTH);
}

edit_made release_bond_angle(const step &s)
{
    CALL(s.d, angle_update);
    CALL(s.d, info_update);
    return edit_of(UNDO_BOND_ANGLE);
}

edit_made release_bond_torsion(const step &s)
{
    CALL(s.d, angle_update);
    CALL(s.d, info_update);
    return edit_of(UNDO_BOND_TORSION);
}

edit_made release_rotate_bond(const step &)
{
    return edit_of(UNDO_BOND_ROTATE);
}

edit_made release_pick_length_bond(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    const int bond = s.bond;
    if (!s.click || bond < 0) return {};
    b->tool_slots.len_bond = bond;
    select_bond_length_selection(m, bond);
    b->tool_slots.len_bond = bond;
    normalize_2p(m->atom_coords[m->bonds[bond][0]], m->atom_coords[m->bonds[bond][1]], b->tool_slots.len_dir);
    return {};
}

edit_made release_pick_angle_first(const step &s)
{
    if (s.click && s.bond >= 0) s.b->tool_slots.angle_bonds[0] = s.bond;
    return {};
}

edit_made release_pick_angle_second(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    const int bond = s.bond;
    int first = b->tool_slots.angle_bonds[0];
    if (s.click && bond >= 0 && bond != first && bonds_connected(m, bond, first)) {
        b->tool_slots.angle_bonds[1] = bond;
        select_bond_angle_selection(m, first, bond);
        b->tool_slots.angle_bonds[0] = first;
        b->tool_slots.angle_bonds[1] = bond;
        int *pa = m->pick_atoms;
        bonds_2_unique_atoms(m, first, bond, &pa[0], &pa[1], &pa[3]);
        get_normal_to_plane_3p(m->atom_coords[pa[1]], m->atom_coords[pa[0]], m->atom_coords[pa[3]],
                               b->tool_slots.angle_axis);
        b->orig_angle = b_vel_style_bend(m, pa[0], pa[1], pa[3]);
    }
    return {};
}

edit_made release_pick_torsion_first(const step &s)
{
    if (s.click && s.bond >= 0) s.b->tool_slots.torsion_bonds[0] = s.bond;
    return {};
}

edit_made release_pick_torsion_second(const step &s)
{
    int *t = s.b->tool_slots.torsion_bonds;
    const int bond = s.bond;
    if (s.click && bond >= 0 && bond != t[0] && bonds_connected(s.m, bond, t[0])) t[1] = bond;
    return {};
}

edit_made release_pick_torsion_third(const step &s)
{
    bmodel *m = s.m;
    int *t = s.b->tool_slots.torsion_bonds;
    const int bond = s.bond;
    if (s.click && bond >= 0 && bond != t[0] && bond != t[1] && bonds_connected(m, bond, t[1])) {
        int t0 = t[0], t1 = t[1];
        select_bond_torsion_selection(m, t0, t1, bond);
        t[0] = t0;
        t[1] = t1;
        t[2] = bond;
        s.b->preset_bond = t1;
        select_info_bonds(m, t1);
        pick_torsion_measure(m);
    }
    return {};
}

edit_made release_pick_rotation_bond(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    CALL(s.d, angle_update);
    CALL(s.d, info_update);
    if (s.click && s.bond >= 0) {
        select_rotation_bond(m, s.bond, 1);
        select_rotate_about_bond_info_bonds(m, b->preset_bond);
        select_info_bonds(m, b->preset_bond);
        pick_torsion_measure(m);
    }
    return {};
}

edit_made release_break_bond(const step &s)
{
    if (!s.click) return {};
    s.d->cursor = CURSOR_AFTER_CLICK;
    if (s.bond < 0) return {};
    break_bond(s.m, s.bond);
    return edit_of(UNDO_BOND_BREAK);
}

edit_made release_chiral_first(const step &s)
{
    s.b->chiral_bonds[0] = (s.bond >= 0 && chiral_bond(s.m, s.bond)) ? s.bond : -1;
    return {};
}

edit_made release_change_chirality(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    if (!chiral_candidate(m, s.bond)) {
        b->chiral_bonds[1] = -1;
        return {};
    }
    b->chiral_bonds[1] = s.bond;
    change_chirality(m, b->chiral_bonds[0], s.bond, chirality_step, s.d);
    deselect_all(m);
    return edit_of(UNDO_CHIRALITY);
}

edit_made release_fuse_first(const step &s)
{
    build *b = s.b;
    if (s.bond >= 0) {
        fusable(s.m, s.bond, 0);
    } else {
        b->fusion[0].fuse_bond = -1;
        b->fusion[1].fuse_bond = -1;
    }
    b->fusion[2].fuse_bond = -1;
    return {};
}

edit_made release_fuse(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    edit_made made;
    if (s.bond >= 0) {
        if (!fusable_match(m, s.bond, 1)) b->fusion[1].fuse_bond = -1;
        // A bond that does not match changes nothing, so it records no
        // snapshot either.
        if (fuse_selected_bonds(m)) {
            int rot = b->preset_bond;
            select_info_bonds(m, rot);
            b->preset_bond = rot;
            pick_torsion_measure(m);
            made = edit_of(UNDO_FUSE);
        }
    } else {
        if (b->fusion[0].fuse_bond != -2) b->fusion[0].fuse_bond = -1;
        if (b->fusion[1].fuse_bond != -2) b->fusion[1].fuse_bond = -1;
    }
    b->fusion[2].fuse_bond = -1;
    return made;
}

edit_made release_turn_fused(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    if (s.at_press) {
        b->fusion[0].fuse_bond = b->fusion[1].fuse_bond = -1;
        clear_fuse_bonds(b);
        deselect_all(m);
        if (s.bond >= 0) fusable(m, s.bond, 0);
        b->fusion[2].fuse_bond = -1;
    }
    // Turning the fused part is an edit of its own, wherever the drag
    // ends.
    return s.d->moved ? edit_of(UNDO_FUSE) : edit_made{};
}

edit_made release_center_atom(const step &s)
{
    if (!s.click) return {};
    if (!is_atom_pick(s.m, s.p)) {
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
        s.b->orient_atom = s.p;
        if (auto_selection_on(s.m)) auto_select(s.m, s.p);
    }
    return {};
}

edit_made release_reorient(const step &s)
{
    return s.d->moved ? edit_of(UNDO_REORIENT) : edit_made{};
}

edit_made release_add_valence(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    const int p = s.p;
    if (!s.click || !is_atom_pick(m, p)) return {};
    double xyz[3];
    new_valence_position(m, p, xyz, 0.0);
    b->orient_atom = p;
    int v = add_atom(m, nullptr, xyz);
    edit_made made;
    if (v >= 0) {
        int nb = add_bond(m, p, v, 0);
        deselect_all(m);
        b->sel_full[v] = 1;
        if (nb >= 0) optimize_bond(m, nb);
        made = edit_of(UNDO_ADD_VALENCE);
    }
    b->picked = -1;
    return made;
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
        for (int k = 2; k > 0; --k)
            memcpy(o->plane_points[k], o->plane_points[k - 1], sizeof(o->plane_points[0]));
        memcpy(o->plane_points[0], m->atom_coords[p], sizeof(o->plane_points[0]));
        double n[3];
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
    if (o->plane_atoms[0] == -1 && o->plane_atoms[1] == -1 && o->plane_atoms[2] == -1) clear_selection(m);
    double n[3];
    if (is_atom_pick(m, p) && drawing_plane_normal(m, n)) {
        push_snap_atom(m, p);
        t_select(m, p);
        snap_to_plane(m);
    } else if (s.at_press) {
        reset_plane_snap_atoms(m);
    }
    return {};
}

edit_made release_replace(const step &s)
{
    if (!s.click || !is_atom_pick(s.m, s.p)) return {};
    replace_atom(s.m, s.p);
    s.b->picked = -1;
    return edit_of(UNDO_REPLACE);
}

edit_made release_delete_valence(const step &s)
{
    if (!s.click || !is_valence_atom(s.m, s.p)) return {};
    // The atom the valence sat on has one neighbour less, wherever the
    // removal renumbers it.
    std::vector<int> touched;
    for (int j = 0; j < s.m->nr_bonds; ++j)
        if (s.m->bonds[j][0] == s.p || s.m->bonds[j][1] == s.p)
            touched.push_back(s.m->bonds[j][0] == s.p ? s.m->bonds[j][1] : s.m->bonds[j][0]);
    const removal moved = remove_atom_force(s.m, s.p);
    for (int &a : touched) a = moved(a);
    retype_atoms(s.m, touched);
    s.b->picked = -1;
    return edit_of(UNDO_DELETE_VALENCE);
}

edit_made release_bond_order(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    const int p = s.p;
    if (!s.click) return {};
    s.d->cursor = CURSOR_AFTER_CLICK;
    int k = s.bond;
    if (k < 0 && is_atom_pick(m, p) && is_dummy(m, p) && get_bond_count(p, m->bonds, m->nr_bonds) == 1)
        k = get_bond_number(p, get_bond_pair(p, m->bonds, m->nr_bonds), m->bonds, m->nr_bonds);
    if (k < 0) return {};
    int choice = b->bond_order_choice;
    int order = choice == -1 ? progressive_bond_order(m->bonds[k][2]) : choice;
    if (order > 4 || order < 0) order = 0;
    set_bond_order(m, k, order);
    select_rotation_bond(m, k, 1);
    optimize_bond(m, b->preset_bond);
    deselect_all(m);
    return edit_of(UNDO_BOND_ORDER);
}

// ------------------------------------------------------------ the table

// A press or a release step gives what it made; the dispatcher runs it as
// one edit (run_edit). A drag step makes no edit of its own: what it moves
// is recorded by its release.
typedef edit_made (*edit_fn)(const step &s);
typedef void (*drag_fn)(const step &s);

// An action's three steps; a null step is one the action does not have
// (the handlers' common steps still run).
struct action_steps {
    int code;
    edit_fn press;
    drag_fn drag;
    edit_fn release;
};

const action_steps action_table[] = {
    {ACT_ZOOM_BOX, press_box_corner, drag_box_corner, release_zoom_box},
    {ACT_INFO_PICK, nullptr, nullptr, release_info_pick},
    {ACT_CONSTRAINT_PICK, nullptr, nullptr, release_constraint_pick},
    {ACT_INSERT, press_unset_picked, nullptr, release_insert},
    {ACT_REFUSED, nullptr, nullptr, release_refused},
    {ACT_CONNECT, nullptr, drag_connect, release_connect},
    {ACT_ATTACH, press_picked, drag_attach, release_attach},
    {ACT_MOVE, press_move, drag_move, release_move},
    {ACT_MOVE_TO, nullptr, nullptr, release_move_to},
    {ACT_SELECT_BOX, press_box_corner, drag_box_corner, release_select_box},
    {ACT_SELECT_SEGMENT, nullptr, nullptr, release_select_segment},
    {ACT_HIDE, press_box_corner, drag_box_corner, release_hide},
    {ACT_SHOW_ALL, press_show_all, nullptr, nullptr},
    {ACT_ROTATE, press_rotate, drag_rotate, nullptr},
    {ACT_ROTATE_VIEW_AXIS, nullptr, drag_view_axis, nullptr},
    {ACT_ZOOM, press_zoom, drag_zoom, nullptr},
    {ACT_ZOOM_OUT, press_zoom_out, nullptr, nullptr},
    {ACT_FREE_SPIN, nullptr, drag_free_spin, nullptr},
    {ACT_BOND_LENGTH, nullptr, drag_bond_length, release_bond_length},
    {ACT_PICK_LENGTH_BOND, nullptr, nullptr, release_pick_length_bond},
    {ACT_STANDARD_LENGTH, press_standard_length, nullptr, nullptr},
    {ACT_BOND_ANGLE, nullptr, drag_bond_angle, release_bond_angle},
    {ACT_PICK_ANGLE_FIRST, nullptr, nullptr, release_pick_angle_first},
    {ACT_PICK_ANGLE_SECOND, nullptr, nullptr, release_pick_angle_second},
    {ACT_BOND_TORSION, nullptr, drag_bond_torsion, release_bond_torsion},
    {ACT_PICK_TORSION_FIRST, nullptr, nullptr, release_pick_torsion_first},
    {ACT_PICK_TORSION_SECOND, nullptr, nullptr, release_pick_torsion_second},
    {ACT_PICK_TORSION_THIRD, nullptr, nullptr, release_pick_torsion_third},
    {ACT_ROTATE_BOND, press_rotate_bond, drag_rotate_bond, release_rotate_bond},
    {ACT_PICK_ROTATION_BOND, nullptr, drag_pick_rotation_bond, release_pick_rotation_bond},
    {ACT_AUTO_TORSION, press_auto_torsion, nullptr, nullptr},
    {ACT_BREAK_BOND, nullptr, nullptr, release_break_bond},
    {ACT_CHIRAL_FIRST, nullptr, nullptr, release_chiral_first},
    {ACT_CHANGE_CHIRALITY, nullptr, drag_chirality_candidate, release_change_chirality},
    {ACT_FUSE_FIRST, nullptr, drag_fuse_first, release_fuse_first},
    {ACT_FUSE, nullptr, drag_fuse, release_fuse},
    {ACT_TURN_FUSED, press_box_corner, drag_turn_fused, release_turn_fused},
    {ACT_CENTER_ATOM, nullptr, nullptr, release_center_atom},
    {ACT_PICK_ANCHOR, nullptr, nullptr, release_pick_anchor},
    {ACT_REORIENT, nullptr, drag_reorient, release_reorient},
    {ACT_ADD_VALENCE, nullptr, nullptr, release_add_valence},
    {ACT_DRAW_PLANE, nullptr, nullptr, release_draw_plane},
    {ACT_SNAP_PLANE, press_box_corner, nullptr, release_snap_plane},
    {ACT_REPLACE, press_picked, drag_replace, release_replace},
    {ACT_DELETE_VALENCE, nullptr, nullptr, release_delete_valence},
    {ACT_BOND_ORDER, nullptr, nullptr, release_bond_order},
};

// The steps of a code; null for -1 and codes without an entry.
const action_steps *steps_of(int code)
{
    for (const action_steps &a : action_table)
        if (a.code == code) return &a;
    return nullptr;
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
    const action_steps *a = steps_of(code);
    if (a && a->press) run_edit(d, a->press, make_step(d, p, ev));
}

// Gives false for a code without a drag step of its own.
bool drag_step(build_dispatch *d, int code, int p, const builder_event *ev)
{
    const action_steps *a = steps_of(code);
    if (!a || !a->drag) return false;
    a->drag(make_step(d, p, ev));
    return true;
}

// Gives false for a code without a release step of its own.
bool release_step(build_dispatch *d, int code, int p, const builder_event *ev)
{
    const action_steps *a = steps_of(code);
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
