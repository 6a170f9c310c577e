// The steps that add, join, move and change atoms and bonds: Insert,
// Connect, Attach, Move, Move To, the valences, Replace, Bond Order and Break
// Bond.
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

// Insert keeps no atom from its press; the empty edit_made leaves the recording to release_insert.
edit_made press_unset_picked(const step &s)
{
    s.b->picked = -1;
    return {};
}

// The atom under the press is kept in moving, which drag_move and release_move read instead of
// their own pick. A press that misses leaves moving as it was.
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

// The target is marked only while connectable accepts the pick. build_motion has already set the
// cursor from the action code, and this step overrides it.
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
    // Redraws only when the marked atom changed, so motion within the same atom costs no redraw.
    if (s.b->insert_atom != old) redraw(s.d);
}

// The pick under the pointer is ignored here, because it can change during the drag.
void drag_move(const step &s)
{
    bmodel *m = s.m;
    if (is_atom_pick(m, s.b->moving)) {
        double xyz[3], delta[3];
        world(s.d, s.ev, xyz);
        // Old position minus new: an atom at x = 1.0 with the pointer at 3.0 gives -2.0. It is
        // measured from the atom's current coordinates, not from the previous pointer position.
        for (int k = 0; k < 3; ++k) delta[k] = m->atom_coords[s.b->moving][k] - xyz[k];
        move_selection(m, delta);
        BUILD_SERVICE(s.d, info_update);
    }
}

void drag_replace(const step &s)
{
    int old = s.b->insert_atom;
    // Stores the pick as it is, so -1 (nothing hit) also replaces the earlier mark.
    s.b->insert_atom = s.p;
    s.d->cursor = ACT_REPLACE;
    if (old != s.p) redraw(s.d);
}

// A release more than 3 pixels from the press inserts nothing: from a press at 100,100 a release
// at 103,97 still counts, one at 104,100 does not.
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

// build_release sets the cursor to the tool before the step runs, so the refusal must be set here
// to show.
edit_made release_refused(const step &s)
{
    s.d->cursor = ACT_REFUSED;
    return {};
}

// Joins the atom held in picked to the one under the release; build_release clears picked only
// after this step. The message appears only when connectable refuses and build_mode is not 1, and
// a missing display counts as not 1.
edit_made release_connect(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    if (selection_is(m, s.p) < 3) return {};
    if (connectable(m, s.p)) {
        if (create_bond_between(m, b->picked, s.p)) return edit_of(UNDO_CONNECT);
    } else if (!(b->display && b->display->build_mode == 1)) {
        BUILD_SERVICE(s.d, message,
                      "Cannot connect.  Switch to Unrestricted mode\nin Build/Mode to make these "
                      "connections.",
                      "Connect", 1);
    }
    return {};
}

edit_made release_attach(const step &s)
{
    edit_made made;
    // The release must hit the atom drag_attach last accepted. The test for p >= 0 keeps -1 from
    // matching an unset insert_atom.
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
    // The press missed every atom, so there is nothing to record.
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
        // Without a dialog service this counts as Cancel. xyz has no value until the dialog
        // answers 1.
        if (d->services.coordinates_dialog && d->services.coordinates_dialog(d->services.data, xyz) == 1) {
            if (move_selection_to(m, b->orient_atom, xyz))
                made = edit_of(UNDO_MOVE_TO);
            else
                BUILD_SERVICE(
                    d, message,
                    "The atoms moved with it would lie beyond 1000000 Angstrom.\nNothing was moved.",
                    "Move To", 3);
        }
        // Runs after a move, a refusal and a Cancel alike, so the temporary orient_atom and
        // selection do not outlive the click.
        b->orient_atom = -1;
        deselect_all(m);
        get_bounding_box(m);
    }
    if (s.click) redraw(d);
    return made;
}

edit_made release_break_bond(const step &s)
{
    if (!s.click) return {};
    s.d->cursor = CURSOR_AFTER_CLICK;
    // bond is -1 for an atom pick too: with 10 atoms and 9 bonds, pick 12 is bond 2, while pick 7
    // gives -1.
    if (s.bond < 0) return {};
    break_bond(s.m, s.bond);
    return edit_of(UNDO_BOND_BREAK);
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
        // Must come before the next line, so that the new atom's mark is set after the old
        // selection is dropped.
        deselect_all(m);
        b->sel_full[v] = 1;
        if (nb >= 0) optimize_bond(m, nb);
        made = edit_of(UNDO_ADD_VALENCE);
    }
    b->picked = -1;
    return made;
}

// Although drag_replace marks atoms along the way, only a click replaces one.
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
    // Gathered before the removal, while the bonds still name the atom: deleting atom 3 with a
    // bond 5-3 gives touched = {5}.
    for (int j = 0; j < s.m->nr_bonds; ++j)
        if (s.m->bonds[j][0] == s.p || s.m->bonds[j][1] == s.p)
            touched.push_back(s.m->bonds[j][0] == s.p ? s.m->bonds[j][1] : s.m->bonds[j][0]);
    const removal moved = remove_atom_force(s.m, s.p);
    // moved turns an index from before the removal into the one after it, which retype_atoms
    // needs.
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
    // A click on a dummy atom with exactly one bond counts as a click on that bond.
    if (k < 0 && is_atom_pick(m, p) && is_dummy(m, p) && get_bond_count(p, m->bonds, m->nr_bonds) == 1)
        k = get_bond_number(p, get_bond_pair(p, m->bonds, m->nr_bonds), m->bonds, m->nr_bonds);
    if (k < 0) return {};
    int choice = b->bond_order_choice;
    // A choice of -1 steps on from the bond's present order; another choice is taken directly.
    // Results outside 0 to 4 become 0, so 5 gives 0.
    int order = choice == -1 ? progressive_bond_order(m->bonds[k][2]) : choice;
    if (order > 4 || order < 0) order = 0;
    set_bond_order(m, k, order);
    select_rotation_bond(m, k, 1);
    // Uses preset_bond as it stands after select_rotation_bond, not k, so keep the two calls in
    // this order.
    optimize_bond(m, b->preset_bond);
    deselect_all(m);
    return edit_of(UNDO_BOND_ORDER);
}

// Columns are code, press, drag, release. Where drag is null, build_motion clears insert_atom and
// redraws instead.
const action_row rows[] = {
    {ACT_INSERT, press_unset_picked, nullptr, release_insert},
    {ACT_REFUSED, nullptr, nullptr, release_refused},
    {ACT_CONNECT, nullptr, drag_connect, release_connect},
    {ACT_ATTACH, press_picked, drag_attach, release_attach},
    {ACT_MOVE, press_move, drag_move, release_move},
    {ACT_MOVE_TO, nullptr, nullptr, release_move_to},
    {ACT_ADD_VALENCE, nullptr, nullptr, release_add_valence},
    {ACT_REPLACE, press_picked, drag_replace, release_replace},
    {ACT_DELETE_VALENCE, nullptr, nullptr, release_delete_valence},
    {ACT_BOND_ORDER, nullptr, nullptr, release_bond_order},
    {ACT_BREAK_BOND, nullptr, nullptr, release_break_bond},
};

}  // namespace

// The count follows the array, so a new row needs no other change here.
const action_family atom_actions = {rows, sizeof rows / sizeof rows[0]};

}  // namespace action_steps
}  // namespace velmol
