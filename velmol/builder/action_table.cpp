// The builder's action table.
#include "action_table.h"

#include "auto_torsion.h"
#include "drawing_plane.h"
#include "edit_atoms.h"
#include "geom_edits.h"
#include "internal.h"
#include "joining.h"
#include "selection.h"
#include "topology.h"
#include "undo.h"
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

#define CALL(d, fn, ...) \
    do { if ((d)->services.fn) (d)->services.fn((d)->services.data, ##__VA_ARGS__); } while (0)

void redraw(build_dispatch *d) { CALL(d, redraw); }

int bond_of(const bmodel *m, int pick)
{
    int k = pick - m->nr_atoms;
    return (pick >= m->nr_atoms && k < m->nr_bonds) ? k : -1;
}

bool is_atom_pick(const bmodel *m, int pick) { return pick >= 0 && pick < m->nr_atoms; }

void check_overlap(bmodel *m)
{
    if (m->build->display)
        m->build->display->overlap = coord_overlap(m->atom_coords, m->nr_atoms, 0.3);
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
    static const int quiet[] = {1, 5, 6, 8, 9, 10, 15, 22, 30, 33, 42, 53, 54};
    for (int c : quiet)
        if (c == code) return false;
    return !(code == 4 && b->moving >= 0);
}

void coordinate_readout(build_dispatch *d, int p, const builder_event *ev)
{
    if (!d->services.readout) return;
    double xyz[3];
    if (is_atom_pick(d->m, p)) memcpy(xyz, d->m->atom_coords[p], sizeof xyz);
    else world(d, ev, xyz);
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
    if (b->preset_bond != -1 || t.angle_bonds[1] != -1) presets = 1;
    else if (t.angle_bonds[0] == -1) presets = 0;
    if (b->preset_bond != -1 && b->tool == TOOL_ROTATE_BOND && t.rab_bonds[2] == -1) presets = 0;
    if (presets >= 0) CALL(d, angle_presets_window, presets);
    CALL(d, plane_shift_window, b->display && b->display->plane_on ? 1 : 0);
}

// ------------------------------------------------------------ press steps

void press_step(build_dispatch *d, int code, int p, const builder_event *ev)
{
    bmodel *m = d->m;
    build *b = m->build;
    switch (code) {
    case 1: case 5: case 6: case 17: case 42:
        b->selbox[0] = ev->x;
        b->selbox[1] = ev->y;
        break;
    case 3: b->picked = -1; break;
    case 32: case 18: b->picked = p; break;
    case 4:
        if (is_atom_pick(m, p)) {
            b->moving = p;
            if (auto_selection_on(m)) auto_select(m, p);
            d->cursor = 4;
        } else {
            d->cursor = 37;
        }
        break;
    case 26:
        if (b->hidden) memset(b->hidden, 0, (size_t)m->nr_atoms);
        break;
    case 30: b->selbox[0] = -1.0; break;
    case 22: b->preset_bond = -1; break;
    case 23: CALL(d, zoom_out); break;
    case 10: CALL(d, angle_update); break;
    case 44: {
        int bond = b->tool_slots.len_bond;
        b->preset_bond = bond;
        if (bond >= 0 && bond < m->nr_bonds) {
            optimize_bond(m, bond);
            deselect_all(m);
            save_to_undo(m, 7);
        } else {
            deselect_all(m);
        }
        break;
    }
    case 50: {
        b->preset_bond = b->tool_slots.rab_bonds[1];
        if (b->preset_bond >= 0 && b->preset_bond < m->nr_bonds) {
            auto_torsion_adjust(m);
            deselect_all(m);
            save_to_undo(m, 10);
        } else {
            deselect_all(m);
        }
        break;
    }
    default: break;
    }
}

// ------------------------------------------------------------ drag steps

// Gives false for a code without a drag step of its own.
bool drag_step(build_dispatch *d, int code, int p, const builder_event *ev, int shift)
{
    bmodel *m = d->m;
    build *b = m->build;
    const double dy = ev->y - d->prev_y;
    const double a = drag_amount(ev->y, d->prev_y, d->height, shift);
    switch (code) {
    case 1: case 5: case 6:
        b->selbox[2] = ev->x;
        b->selbox[3] = ev->y;
        return true;
    case 31:
        if (connectable(m, p)) {
            d->cursor = 31;
            b->insert_atom = p;
        } else {
            d->cursor = 29;
        }
        return true;
    case 32: {
        int old = b->insert_atom;
        if (attachable(m, p, d->fragment)) {
            d->cursor = 32;
            b->insert_atom = p;
        } else {
            d->cursor = 29;
        }
        if (b->insert_atom != old) redraw(d);
        return true;
    }
    case 4:
        if (is_atom_pick(m, b->moving)) {
            double xyz[3], delta[3];
            world(d, ev, xyz);
            for (int k = 0; k < 3; ++k) delta[k] = m->atom_coords[b->moving][k] - xyz[k];
            move_selection(m, delta);
            CALL(d, info_update);
        }
        return true;
    case 30:
        CALL(d, trackball_drag, (2 * d->prev_x - d->width) / d->width,
             (d->height - 2 * d->prev_y) / d->height, (2 * ev->x - d->width) / d->width,
             (d->height - 2 * ev->y) / d->height);
        return true;
    case 33:
        b->selbox[2] = b->selbox[3] = -1.0;
        if (d->height > 0) CALL(d, view_axis_turn, 400.0 * dy / d->height);
        return true;
    case 22:
        if (d->height > 0) {
            d->distance += (float)(40.0 * dy / d->height);
            if (d->distance < 5.0f) d->distance = 5.0f;
            if (d->distance > 400.0f) d->distance = 400.0f;
        }
        return true;
    case 54:
        if (m->build->display) m->build->display->free_spin = 1;
        d->flick.free_spin = 1;
        CALL(d, start_free_spin, (2 * d->flick.release_x - d->width) / d->width,
             (d->height - 2 * d->flick.release_y) / d->height, (2 * ev->x - d->width) / d->width,
             (d->height - 2 * ev->y) / d->height);
        return true;
    case 7:
        change_bond_length(m, a);
        d->moved |= a != 0.0;
        CALL(d, info_update);
        return true;
    case 8:
        change_bond_angle(m, a);
        d->moved |= a != 0.0;
        CALL(d, angle_update);
        CALL(d, info_update);
        return true;
    case 9:
        change_bond_torsion(m, a);
        d->moved |= a != 0.0;
        CALL(d, angle_update);
        CALL(d, info_update);
        return true;
    case 10: case 42:
        rotate_about_bond(m, a);
        d->moved |= a != 0.0;
        if (code == 10) select_info_bonds(m, b->preset_bond);
        CALL(d, info_update);
        CALL(d, angle_update);
        return true;
    case 51: d->cursor = 51; return true;
    case 53: {
        int bond = bond_of(m, p);
        b->chiral_bonds[2] = chiral_candidate(m, bond) ? bond : -1;
        return true;
    }
    case 40: {
        int bond = bond_of(m, p);
        if (bond < 0 || !fusable(m, bond, 2)) b->fusion[2].fuse_bond = -1;
        redraw(d);
        return true;
    }
    case 13: {
        int bond = bond_of(m, p);
        if (bond < 0 || !fusable_match(m, bond, 2)) b->fusion[2].fuse_bond = -1;
        redraw(d);
        return true;
    }
    case 15: {
        double up[3] = {0, 1, 0}, right[3] = {1, 0, 0}, u, v;
        if (d->services.view_vectors) d->services.view_vectors(d->services.data, up, right);
        reorient_amounts(ev->x, d->prev_x, ev->y, d->prev_y, d->width, d->height, &u, &v);
        d->cursor = 15;
        reorient(m, shift, v, u, up, right);
        d->moved |= (u != 0.0 || v != 0.0);
        CALL(d, info_update);
        return true;
    }
    case 18: {
        int old = b->insert_atom;
        b->insert_atom = p;
        d->cursor = 18;
        if (old != p) redraw(d);
        return true;
    }
    default: return false;
    }
}

// ------------------------------------------------------------ release steps

// Gives false for a code without a release step of its own.
bool release_step(build_dispatch *d, int code, int p, const builder_event *ev)
{
    bmodel *m = d->m;
    build *b = m->build;
    const bool click = build_is_click(d, ev) != 0;
    const bool at_press = ev->x == d->press_x && ev->y == d->press_y;
    const int bond = bond_of(m, p);
    switch (code) {
    case 1: {
        if (valid_selbox(m)) {
            clear_selection(m);
            box_select(d);
            b->preset_bond = -1;
            float lo[3], hi[3];
            get_sel_bounding_box(m, lo, hi);
            clear_selection(m);
            if (lo[0] != 10000.0f && hi[0] != -10000.0f) {
                unset_selbox(b);
                CALL(d, zoom_in, lo, hi);
            }
        }
        unset_selbox(b);
        return true;
    }
    case 2: case 27:
        info_pick(m, p);
        if (code == 27) {
            for (int k = 0; k < 3; ++k) m->pick_bonds[k] = -1;
            CALL(d, constraint_pick);
        }
        CALL(d, info_update);
        return true;
    case 3:
        if (click) {
            double xyz[3];
            world(d, ev, xyz);
            add_atom(m, d->fragment, xyz);
            deselect_all(m);
            save_to_undo(m, 3);
            check_overlap(m);
        }
        return true;
    case 29: d->cursor = 29; return true;
    case 31:
        if (selection_is(m, p) >= 3) {
            if (connectable(m, p)) {
                if (create_bond_between(m, b->picked, p)) save_to_undo(m, 31);
            } else if (!(b->display && b->display->build_mode == 1)) {
                CALL(d, message,
                     "Cannot connect.  Switch to Unrestricted mode\nin Build/Mode to make these "
                     "connections.",
                     "Connect", 1);
            }
        }
        return true;
    case 32:
        if (p >= 0 && p == b->insert_atom && d->fragment) {
            double xyz[3];
            world(d, ev, xyz);
            add_atom(m, d->fragment, xyz);
            deselect_all(m);
            save_to_undo(m, 32);
        }
        b->insert_atom = -1;
        return true;
    case 4:
        if (b->moving >= 0) {
            b->moving = -1;
            if (auto_selection_on(m)) auto_deselect(m);
            save_to_undo(m, 4);
            check_overlap(m);
        }
        return true;
    case 25:
        if (click && is_atom_pick(m, p)) {
            b->orient_atom = p;
            if (auto_selection_on(m)) auto_select(m, p);
            double xyz[3];
            if (d->services.coordinates_dialog &&
                d->services.coordinates_dialog(d->services.data, xyz) == 1) {
                move_selection_to(m, b->orient_atom, xyz);
                save_to_undo(m, 25);
            }
            b->orient_atom = -1;
            deselect_all(m);
            get_bounding_box(m);
        }
        if (click) redraw(d);
        return true;
    case 5:
        if (valid_selbox(m)) {
            box_select(d);
            b->preset_bond = -1;
        } else if (is_atom_pick(m, p)) {
            b->sel_full[p] = !b->sel_full[p];
        } else if (bond >= 0 && b->bond_sel_full) {
            b->bond_sel_full[bond] = !b->bond_sel_full[bond];
        }
        unset_selbox(b);
        return true;
    case 24:
        if (is_atom_pick(m, p)) t_select(m, p);
        else if (at_press) clear_selection(m);
        return true;
    case 6:
        if (valid_selbox(m)) {
            clear_selection(m);
            int inside = 0;
            if (d->services.box_select) inside = d->services.box_select(d->services.data, m, b->selbox);
            b->preset_bond = -1;
            for (int i = 0; i < m->nr_atoms; ++i) b->hidden[i] = inside > 0 && !b->sel_full[i];
            clear_selection(m);
        }
        unset_selbox(b);
        return true;
    case 7: save_to_undo(m, 7); return true;
    case 8: CALL(d, angle_update); CALL(d, info_update); save_to_undo(m, 8); return true;
    case 9: CALL(d, angle_update); CALL(d, info_update); save_to_undo(m, 9); return true;
    case 10: save_to_undo(m, 10); return true;
    case 43:
        if (click && bond >= 0) {
            b->tool_slots.len_bond = bond;
            select_bond_length_selection(m, bond);
            b->tool_slots.len_bond = bond;
            normalize_2p(m->atom_coords[m->bonds[bond][0]], m->atom_coords[m->bonds[bond][1]],
                         b->tool_slots.len_dir);
        }
        return true;
    case 45:
        if (click && bond >= 0) b->tool_slots.angle_bonds[0] = bond;
        return true;
    case 46: {
        int first = b->tool_slots.angle_bonds[0];
        if (click && bond >= 0 && bond != first && bonds_connected(m, bond, first)) {
            b->tool_slots.angle_bonds[1] = bond;
            select_bond_angle_selection(m, first, bond);
            b->tool_slots.angle_bonds[0] = first;
            b->tool_slots.angle_bonds[1] = bond;
            int *pa = m->pick_atoms;
            bonds_2_unique_atoms(m, first, bond, &pa[0], &pa[1], &pa[3]);
            get_normal_to_plane_3p(m->atom_coords[pa[1]], m->atom_coords[pa[0]],
                                   m->atom_coords[pa[3]], b->tool_slots.angle_axis);
            b->orig_angle = b_vel_style_bend(m, pa[0], pa[1], pa[3]);
        }
        return true;
    }
    case 47:
        if (click && bond >= 0) b->tool_slots.torsion_bonds[0] = bond;
        return true;
    case 48: {
        int *t = b->tool_slots.torsion_bonds;
        if (click && bond >= 0 && bond != t[0] && bonds_connected(m, bond, t[0])) t[1] = bond;
        return true;
    }
    case 49: {
        int *t = b->tool_slots.torsion_bonds;
        if (click && bond >= 0 && bond != t[0] && bond != t[1] && bonds_connected(m, bond, t[1])) {
            int t0 = t[0], t1 = t[1];
            select_bond_torsion_selection(m, t0, t1, bond);
            t[0] = t0;
            t[1] = t1;
            t[2] = bond;
            b->preset_bond = t1;
            select_info_bonds(m, t1);
            pick_torsion_measure(m);
        }
        return true;
    }
    case 51:
        CALL(d, angle_update);
        CALL(d, info_update);
        if (click && bond >= 0) {
            select_rotation_bond(m, bond, 1);
            select_rotate_about_bond_info_bonds(m, b->preset_bond);
            select_info_bonds(m, b->preset_bond);
            pick_torsion_measure(m);
        }
        return true;
    case 11:
        if (click) {
            if (bond >= 0) {
                break_bond(m, bond);
                save_to_undo(m, 11);
            }
            d->cursor = 34;
        }
        return true;
    case 52:
        b->chiral_bonds[0] = (bond >= 0 && chiral_bond(m, bond)) ? bond : -1;
        return true;
    case 53:
        if (chiral_candidate(m, bond)) {
            b->chiral_bonds[1] = bond;
            change_chirality(m, b->chiral_bonds[0], bond, chirality_step, d);
            save_to_undo(m, 53);
            deselect_all(m);
        } else {
            b->chiral_bonds[1] = -1;
        }
        return true;
    case 40:
        if (bond >= 0) {
            fusable(m, bond, 0);
        } else {
            b->fusion[0].fuse_bond = -1;
            b->fusion[1].fuse_bond = -1;
        }
        b->fusion[2].fuse_bond = -1;
        return true;
    case 13:
        if (bond >= 0) {
            if (!fusable_match(m, bond, 1)) b->fusion[1].fuse_bond = -1;
            // A bond that does not match changes nothing, so it records no
            // snapshot either.
            if (fuse_selected_bonds(m)) {
                int rot = b->preset_bond;
                select_info_bonds(m, rot);
                b->preset_bond = rot;
                pick_torsion_measure(m);
                save_to_undo(m, 13);
            }
        } else {
            if (b->fusion[0].fuse_bond != -2) b->fusion[0].fuse_bond = -1;
            if (b->fusion[1].fuse_bond != -2) b->fusion[1].fuse_bond = -1;
        }
        b->fusion[2].fuse_bond = -1;
        return true;
    case 42:
        // Turning the fused part is an edit of its own, wherever the drag
        // ends.
        if (d->moved) save_to_undo(m, 13);
        if (at_press) {
            b->fusion[0].fuse_bond = b->fusion[1].fuse_bond = -1;
            clear_fuse_bonds(b);
            deselect_all(m);
            if (bond >= 0) fusable(m, bond, 0);
            b->fusion[2].fuse_bond = -1;
        }
        return true;
    case 14:
        if (click) {
            if (is_atom_pick(m, p)) {
                m->pick_atoms[0] = p;
                center_edit(m, 2);
                save_to_undo(m, 14);
            } else {
                m->pick_atoms[0] = -1;
            }
        }
        return true;
    case 38:
        if (click && is_atom_pick(m, p)) {
            b->orient_atom = p;
            if (auto_selection_on(m)) auto_select(m, p);
        }
        return true;
    case 15:
        if (d->moved) save_to_undo(m, 15);
        return true;
    case 39:
        if (click && is_atom_pick(m, p)) {
            double xyz[3];
            new_valence_position(m, p, xyz, 0.0);
            b->orient_atom = p;
            int v = add_atom(m, nullptr, xyz);
            if (v >= 0) {
                int nb = add_bond(m, p, v, 0);
                deselect_all(m);
                b->sel_full[v] = 1;
                if (nb >= 0) optimize_bond(m, nb);
                save_to_undo(m, 19);
            }
            b->picked = -1;
        }
        return true;
    case 16:
        if (click && b->display) {
            build_disp_opt *o = b->display;
            o->plane_shown = 1;
            clear_selection(m);
            if (is_atom_pick(m, p) && o->plane_points) {
                for (int k = 2; k > 0; --k) memcpy(o->plane_points[k], o->plane_points[k - 1], sizeof(o->plane_points[0]));
                memcpy(o->plane_points[0], m->atom_coords[p], sizeof(o->plane_points[0]));
                double n[3];
                if (drawing_plane_normal(m, n)) {
                    o->plane_on = 1;
                    update_plane_corners(m);
                }
            }
        }
        return true;
    case 17:
        if (click && b->display) {
            build_disp_opt *o = b->display;
            if (o->plane_atoms[0] == -1 && o->plane_atoms[1] == -1 && o->plane_atoms[2] == -1)
                clear_selection(m);
            double n[3];
            if (is_atom_pick(m, p) && drawing_plane_normal(m, n)) {
                push_snap_atom(m, p);
                t_select(m, p);
                snap_to_plane(m);
            } else if (at_press) {
                reset_plane_snap_atoms(m);
            }
        }
        return true;
    case 18:
        if (click && is_atom_pick(m, p)) {
            replace_atom(m, p);
            b->picked = -1;
            save_to_undo(m, 18);
        }
        return true;
    case 20:
        if (click && is_valence_atom(m, p)) {
            remove_atom_force(m, p);
            b->picked = -1;
            save_to_undo(m, 20);
        }
        return true;
    case 21:
        if (click) {
            int k = bond;
            if (k < 0 && is_atom_pick(m, p) && is_dummy(m, p) &&
                get_bond_count(p, m->bonds, m->nr_bonds) == 1)
                k = get_bond_number(p, get_bond_pair(p, m->bonds, m->nr_bonds), m->bonds, m->nr_bonds);
            if (k >= 0) {
                int choice = b->bond_order_choice;
                int code = choice == -1 ? progressive_bond_order(m->bonds[k][2]) : choice;
                if (code > 4 || code < 0) code = 0;
                m->bonds[k][2] = code;
                select_rotation_bond(m, k, 1);
                optimize_bond(m, b->preset_bond);
                deselect_all(m);
                save_to_undo(m, 21);
            }
            d->cursor = 34;
        }
        return true;
    default: return false;
    }
    return true;
}

} // namespace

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
    press_step(d, code, p, ev);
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
    int shift = (ev->state & BEV_SHIFT) ? 1 : 0;
    if (!drag_step(d, code, p, ev, shift)) {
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
    if (!release_step(d, code, p, ev)) d->cursor = d->m->build->tool;
    d->m->build->picked = -1;
    d->moved = 0;
    d->last_code = code;
    release_tail(d);
    redraw(d);
    return code;
}

} // namespace velmol
