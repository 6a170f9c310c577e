// Selection of the builder molecule: the Edit menu's selection commands, the
// automatic selection of a picked atom's segment, the pick decisions of the
// click and box picks (the GL selection pass itself is the window's), the
// info bonds and the moving sides of the measuring tools. None of them
// records an undo snapshot.
//
// Branch walks and ring-free branches keep their lists on the heap and walk
// without recursion, so molecules of any size and chains of any length are
// handled.
#ifndef VELMOL_BUILDER_SELECTION_H
#define VELMOL_BUILDER_SELECTION_H

#include <vector>

#include "velmol/core/records.h"

namespace velmol {

// Edit-menu kinds of select_atoms: 0 Select All, 1 Select None, 2 Inverse
// Selection, 3 Inverse Seg. Selection; other kinds change nothing.
void select_atoms_kind(velmol::bmodel *m, int kind);
void deselect_info(velmol::bmodel *m);
void select_all(velmol::bmodel *m);

// Saves the selection and selects the atom's whole segment in addition.
void auto_select(velmol::bmodel *m, int atom);
// Brings back the selection auto_select saved; nothing when none is saved.
void auto_deselect(velmol::bmodel *m);

// The nearest pick of a GL selection buffer (hits records of count, min
// depth, max depth, names): -1 for nothing or a malformed record.
int pick_from_hits(const unsigned *buffer, int hits);
// Box pick: selects the atom named last in each hit record. Gives the
// number of atoms selected.
int select_from_box_hits(velmol::bmodel *m, const unsigned *buffer, int hits);

// Atoms of the segment of atom (every atom connected to it), atom first.
std::vector<int> segment_atoms(const velmol::model *m, int atom);
// The ring-free branch from atom away from bond: the atom and every part of
// the molecule reached through its other bonds (not through the atom again)
// that holds no marked atom (atoms already selected count as marked). Appends to list; 0 (nothing
// added) when the atom itself is marked or invalid.
int ring_free_branch(velmol::bmodel *m, int bond, int atom, std::vector<int> *list);

void select_info_bonds(velmol::bmodel *m, int bond);
void select_rotate_about_bond_info_bonds(velmol::bmodel *m, int bond);
void select_rotation_bond(velmol::bmodel *m, int bond, int select);
// The measuring tools: select the moving side and set the tool bonds. 1 on
// success, 0 for invalid bonds (the tool bonds stay unset).
int select_bond_length_selection(velmol::bmodel *m, int bond);
int select_bond_angle_selection(velmol::bmodel *m, int first, int second);
int select_bond_torsion_selection(velmol::bmodel *m, int first, int middle, int last);

// After New, Open, or an Undo or Redo that changed the atom or bond count:
// clears the selection, hidden flags, picks, press/hover/orient atoms, tool
// bonds, fusion slots, snap atoms and the marked constraint.
void clear_edit_state(velmol::bmodel *m);
}  // namespace velmol

#endif
