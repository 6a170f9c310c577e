// The chirality and ring-fusion steps.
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

// The chirality test of codes 53: a bond that chiral_bond accepts, sharing
// with the first bond an atom of at least four bonds.
bool chiral_candidate(bmodel *m, int bond)
{
    // The first bond comes from release_chiral_first. While it is -1 no bond can be a candidate.
    const int first = m->build->chiral_bonds[0];
    if (bond < 0 || first < 0 || bond == first) return false;
    if (!chiral_bond(m, bond)) return false;
    // The result is used as an atom index, negative when the bonds share none. A shared atom with
    // three bonds fails, one with four passes.
    int shared = bonds_connection(m, first, bond);
    return shared >= 0 && get_bond_count(shared, m->bonds, m->nr_bonds) >= 4;
}

void chirality_step(void *data)
{
    // change_chirality hands back the pointer it was given, so its data argument must be a
    // build_dispatch.
    build_dispatch *d = (build_dispatch *)data;
    redraw(d);
}

void drag_turn_fused(const step &s)
{
    turn_about_bond(s, false);
}

void drag_chirality_candidate(const step &s)
{
    // Slot 2 follows the pointer and is recomputed on each drag, so leaving a candidate bond
    // clears it. Slots 0 and 1 hold the picked bonds.
    s.b->chiral_bonds[2] = chiral_candidate(s.m, s.bond) ? s.bond : -1;
}

void drag_fuse_first(const step &s)
{
    // A missing or refused bond clears the hover slot; an accepted one leaves the slot as fusable
    // left it.
    if (s.bond < 0 || !fusable(s.m, s.bond, 2)) s.b->fusion[2].fuse_bond = -1;
    redraw(s.d);
}

void drag_fuse(const step &s)
{
    if (s.bond < 0 || !fusable_match(s.m, s.bond, 2)) s.b->fusion[2].fuse_bond = -1;
    redraw(s.d);
}

edit_made release_chiral_first(const step &s)
{
    // A release on anything but a chiral bond drops the first pick, which also disables the change
    // step.
    s.b->chiral_bonds[0] = (s.bond >= 0 && chiral_bond(s.m, s.bond)) ? s.bond : -1;
    return {};
}

edit_made release_change_chirality(const step &s)
{
    bmodel *m = s.m;
    build *b = s.b;
    // Tested again at release, without relying on the candidate that the drag stored.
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
        // The result is ignored, as the call is made for what it records in slot 0.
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
    // Stays empty unless the fusion succeeds, so a failed one leaves nothing to undo.
    edit_made made;
    if (s.bond >= 0) {
        if (!fusable_match(m, s.bond, 1)) b->fusion[1].fuse_bond = -1;
        // A bond that does not match changes nothing, so it records no
        // snapshot either.
        if (fuse_selected_bonds(m)) {
            // preset_bond is kept across select_info_bonds and put back, so that the bond the
            // fusion left there is still current when the torsion is measured.
            int rot = b->preset_bond;
            select_info_bonds(m, rot);
            b->preset_bond = rot;
            pick_torsion_measure(m);
            made = edit_of(UNDO_FUSE);
        }
    } else {
        // A slot holding -2 is kept as it is; other values are reset to -1 when the release hits
        // no bond.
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
        // Everything old is cleared before fusable runs, since clearing afterwards could wipe the
        // newly picked bond.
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

const action_row rows[] = {
    {ACT_CHIRAL_FIRST, nullptr, nullptr, release_chiral_first},
    {ACT_CHANGE_CHIRALITY, nullptr, drag_chirality_candidate, release_change_chirality},
    {ACT_FUSE_FIRST, nullptr, drag_fuse_first, release_fuse_first},
    {ACT_FUSE, nullptr, drag_fuse, release_fuse},
    {ACT_TURN_FUSED, press_box_corner, drag_turn_fused, release_turn_fused},
};

}  // namespace

// The row count comes from the array, so a row added above is included without a second change.
const action_family ring_actions = {rows, sizeof rows / sizeof rows[0]};

}  // namespace action_steps
}  // namespace velmol
