// The picking and selecting steps: the info and constraint picks, the
// selection box and the segment.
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

// The info pick of code 2: an atom goes first in pick_atoms, a bond first in
// pick_bonds (a bond that shares no atom with the first restarts the chain).
void info_pick(bmodel *m, int p)
{
    // Class 2 and above is handled as an atom and 1 as a bond; anything else empties both lists.
    int cls = selection_is(m, p);
    if (cls >= 2) {
        // Newest first, with the oldest dropping off: 7, 3, -1, -1 becomes 9, 7, 3, -1 when atom 9
        // is picked.
        for (int k = 3; k > 0; --k) m->pick_atoms[k] = m->pick_atoms[k - 1];
        m->pick_atoms[0] = p;
        // Atom and bond picks exclude each other, so each kind clears the other list.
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
            // Three bonds meeting at one atom form no chain. After 1-2 and 2-3, picking 2-4 makes
            // both connections atom 2, so the oldest bond is dropped.
            if (pb[2] != -1 && bonds_connection(m, pb[0], pb[1]) == bonds_connection(m, pb[1], pb[2]))
                pb[2] = -1;
        }
        for (int k = 0; k < 4; ++k) m->pick_atoms[k] = -1;
    } else {
        for (int k = 0; k < 4; ++k) m->pick_atoms[k] = -1;
        for (int k = 0; k < 3; ++k) m->pick_bonds[k] = -1;
    }
}

edit_made release_info_pick(const step &s)
{
    info_pick(s.m, s.p);
    BUILD_SERVICE(s.d, info_update);
    return {};
}

edit_made release_constraint_pick(const step &s)
{
    info_pick(s.m, s.p);
    // Constraints use atoms only. info_pick has already emptied the atoms when a bond is hit, so
    // such a pick ends with both lists empty.
    for (int k = 0; k < 3; ++k) s.m->pick_bonds[k] = -1;
    BUILD_SERVICE(s.d, constraint_pick);
    BUILD_SERVICE(s.d, info_update);
    return {};
}

edit_made release_select_box(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    // A valid box takes precedence; without one the release toggles the single atom or, failing
    // that, the bond under the pointer.
    if (valid_selbox(m)) {
        box_select(s.d);
        b->preset_bond = -1;
    } else if (is_atom_pick(m, s.p)) {
        b->sel_full[s.p] = !b->sel_full[s.p];
    } else if (s.bond >= 0 && b->bond_sel_full) {
        b->bond_sel_full[s.bond] = !b->bond_sel_full[s.bond];
    }
    // Dropped on every path, so that the next release does not find the old box.
    unset_selbox(b);
    return {};
}

edit_made release_select_segment(const step &s)
{
    // An atom is passed to t_select; a miss clears the selection only when at_press is set.
    if (is_atom_pick(s.m, s.p))
        t_select(s.m, s.p);
    else if (s.at_press)
        clear_selection(s.m);
    return {};
}

const action_row rows[] = {
    {ACT_INFO_PICK, nullptr, nullptr, release_info_pick},
    {ACT_CONSTRAINT_PICK, nullptr, nullptr, release_constraint_pick},
    {ACT_SELECT_BOX, press_box_corner, drag_box_corner, release_select_box},
    {ACT_SELECT_SEGMENT, nullptr, nullptr, release_select_segment},
};

}  // namespace

const action_family select_actions = {rows, sizeof rows / sizeof rows[0]};

}  // namespace action_steps
}  // namespace velmol
