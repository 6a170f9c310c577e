// The measuring tools' steps: bond length, angle and torsion drags, the
// rotation bond and the automatic torsion, with the picks that start them.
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

// Carries out the bond length, angle, torsion and rotation tools as press, drag and release steps,
// which the table at the end binds to action codes. Picks store bonds in tool_slots and prepare
// the selection; drags then pass the amount s.a to the geometry edits and mark the dispatch as
// moved, and the drag tools' releases name the kind of Undo. The picks themselves return an empty
// edit_made. Angle and torsion picks have to come in order, because each later bond is tested
// against the slot filled before it.
edit_made press_rotate_bond(const step &s)
{
    BUILD_SERVICE(s.d, angle_update);
    return {};
}

edit_made press_standard_length(const step &s)
{
    bmodel *m = s.m;
    int bond = s.b->tool_slots.len_bond;
    s.b->preset_bond = bond;
    // Guards against an unset slot and an index past the bond table: with 12 bonds, 0 to 11 pass,
    // while -1 or 12 gives an empty edit. The selection is dropped in both cases.
    const bool made = bond >= 0 && bond < m->nr_bonds;
    if (made) optimize_bond(m, bond);
    deselect_all(m);
    return made ? edit_of(UNDO_BOND_LENGTH) : edit_made{};
}

edit_made press_auto_torsion(const step &s)
{
    bmodel *m = s.m;
    // auto_torsion_adjust takes no bond argument and reads preset_bond, so the slot has to be
    // copied there before the call.
    s.b->preset_bond = s.b->tool_slots.rab_bonds[1];
    const bool made = s.b->preset_bond >= 0 && s.b->preset_bond < m->nr_bonds;
    if (made) auto_torsion_adjust(m);
    deselect_all(m);
    return made ? edit_of(UNDO_BOND_ROTATE) : edit_made{};
}

void drag_bond_length(const step &s)
{
    change_bond_length(s.m, s.a);
    // Accumulates over the drag: amounts of 0.0, 0.3 and 0.0 leave moved true, so a last event
    // without motion cannot hide an earlier change.
    s.d->moved |= s.a != 0.0;
    BUILD_SERVICE(s.d, info_update);
}

void drag_bond_angle(const step &s)
{
    change_bond_angle(s.m, s.a);
    s.d->moved |= s.a != 0.0;
    BUILD_SERVICE(s.d, angle_update);
    BUILD_SERVICE(s.d, info_update);
}

void drag_bond_torsion(const step &s)
{
    change_bond_torsion(s.m, s.a);
    s.d->moved |= s.a != 0.0;
    BUILD_SERVICE(s.d, angle_update);
    BUILD_SERVICE(s.d, info_update);
}

void drag_rotate_bond(const step &s)
{
    turn_about_bond(s, true);
}

void drag_pick_rotation_bond(const step &s)
{
    // Dragging only shows the pick cursor; the bond is chosen on release.
    s.d->cursor = ACT_PICK_ROTATION_BOND;
}

edit_made release_bond_length(const step &)
{
    return edit_of(UNDO_BOND_LENGTH);
}

edit_made release_bond_angle(const step &s)
{
    BUILD_SERVICE(s.d, angle_update);
    BUILD_SERVICE(s.d, info_update);
    return edit_of(UNDO_BOND_ANGLE);
}

edit_made release_bond_torsion(const step &s)
{
    BUILD_SERVICE(s.d, angle_update);
    BUILD_SERVICE(s.d, info_update);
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
    // A release that is no click, or that hits no bond, keeps the length bond picked earlier.
    if (!s.click || bond < 0) return {};
    b->tool_slots.len_bond = bond;
    select_bond_length_selection(m, bond);
    // Written again so that the slot holds the picked bond whatever the selection call did to it.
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
    // Copied out before the selection call, since both slots are written back from locals after
    // it.
    int first = b->tool_slots.angle_bonds[0];
    // The second bond must differ from the first and touch it. A click that fails leaves both
    // slots as they were, so the user can simply click another bond.
    if (s.click && bond >= 0 && bond != first && bonds_connected(m, bond, first)) {
        b->tool_slots.angle_bonds[1] = bond;
        select_bond_angle_selection(m, first, bond);
        b->tool_slots.angle_bonds[0] = first;
        b->tool_slots.angle_bonds[1] = bond;
        int *pa = m->pick_atoms;
        // The three atoms go to slots 0, 1 and 3, and slot 2 is not written here. The plane normal
        // and the bend below index by them, so this has to come first.
        bonds_2_unique_atoms(m, first, bond, &pa[0], &pa[1], &pa[3]);
        get_normal_to_plane_3p(m->atom_coords[pa[1]], m->atom_coords[pa[0]], m->atom_coords[pa[3]],
                               b->tool_slots.angle_axis);
        // The starting bend is measured at pick time, before a drag changes it.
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
    // Only a bond touching the first is accepted, which keeps the torsion picks a connected chain.
    if (s.click && bond >= 0 && bond != t[0] && bonds_connected(s.m, bond, t[0])) t[1] = bond;
    return {};
}

edit_made release_pick_torsion_third(const step &s)
{
    bmodel *m = s.m;
    int *t = s.b->tool_slots.torsion_bonds;
    const int bond = s.bond;
    // The third bond is tested against the middle one, t[1], and may repeat neither earlier pick.
    if (s.click && bond >= 0 && bond != t[0] && bond != t[1] && bonds_connected(m, bond, t[1])) {
        int t0 = t[0], t1 = t[1];
        select_bond_torsion_selection(m, t0, t1, bond);
        t[0] = t0;
        t[1] = t1;
        t[2] = bond;
        // The middle bond is the one a torsion turns about, so it becomes preset_bond and the
        // centre of the info bonds that are measured next.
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
    BUILD_SERVICE(s.d, angle_update);
    BUILD_SERVICE(s.d, info_update);
    if (s.click && s.bond >= 0) {
        // The calls below take the bond from preset_bond and not from s.bond, so they depend on
        // what it holds after this call.
        select_rotation_bond(m, s.bond, 1);
        select_rotate_about_bond_info_bonds(m, b->preset_bond);
        select_info_bonds(m, b->preset_bond);
        pick_torsion_measure(m);
    }
    return {};
}

// Columns are the action code, then the press, drag and release steps; nullptr means that phase
// has no step here.
const action_row rows[] = {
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
};

}  // namespace

const action_family geometry_actions = {rows, sizeof rows / sizeof rows[0]};

}  // namespace action_steps
}  // namespace velmol
