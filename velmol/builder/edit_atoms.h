// The builder's editing primitives on its molecule: open valences and
// segments, element replacement, bonds and their orders, removal of atoms
// with or without capping, hydrogen fill. None of them records an undo
// snapshot except hydro_fill; the caller records one after its edit.
//
// Atoms and bonds stay dense: removing one moves the last into its slot, and
// every stored atom number (picks, constraints, drawing-plane and snap atoms,
// press, hover and orient atoms, tool bonds, fusion slots) follows the move;
// a constraint that names a removed atom is removed.
#ifndef VELMOL_BUILDER_EDIT_ATOMS_H
#define VELMOL_BUILDER_EDIT_ATOMS_H

#include "velmol/core/records.h"
#include "velmol/core/topology.h"

#include <vector>

namespace velmol {

enum { BUILDER_MAX_ATOMS = 32766 };

// Messages of the editing operations ("Too many atoms" ...); type 0
// information, 1 warning, 3 error. The window shows them in a message box;
// without a handler they go to standard error.
typedef void (*builder_message_fn)(const char *text, const char *title, int type, void *data);
void set_builder_message_handler(builder_message_fn fn, void *data);
void builder_message(const char *text, const char *title, int type);

// Open-valence length of a new cap: config_elements.bond_len[111] x 1.88972666351 + 0.6 bohr.
double open_valence_cap_length(void);

// Without a segment: appends an open valence at the point and gives its
// index. With one: inserts it at the point (no hover atom), puts a one-atom
// segment in the hover atom's place, or attaches it at the hover atom
// (attach_models of the joining operations). Gives the new atom's index for
// an open valence, else 0 when the molecule changed, -1 when nothing changed.
int add_atom(velmol::bmodel *m, velmol::model *segment, const double *point);
// The joining operations define it (attaching a segment at hover atom).
void attach_models(velmol::bmodel *m, velmol::model *segment);

// Copies the segment's atoms shifted by the point and its bonds and selects
// the new atoms. 1 when inserted; 0 for too many atoms (message "Too many
// atoms") or when the molecule cannot grow.
int insert_model(velmol::bmodel *m, const velmol::model *segment, const double *point);

// Gives the atom the current element and types of the palette (Replace),
// then the types its element and bonds call for (retype_atoms).
void replace_atom(velmol::bmodel *m, int atom);
// Gives the atom the element and types of the segment's first atom, then
// the types its element and bonds call for.
void replace_atom_with(velmol::bmodel *m, int atom, const velmol::model *segment);

// Gives the listed atoms the Sybyl 5.2 and UFF types the typing rules find
// for their elements and bonds (as Auto Detect All of the force-field
// symbols window does for every atom); where the rules decide nothing an
// atom keeps its type. Open valences and numbers outside the molecule are
// passed over. For the atoms an edit of elements, bond orders or valences
// touched, whose old types would otherwise be optimised as if right.
void retype_atoms(velmol::bmodel *m, const std::vector<int> &atoms);
// Sets the order code of a bond by hand and types its two atoms afresh from
// their bonds, as a molecule read from a file is typed (where the rules
// decide nothing, unknown: no type of the old order survives); an aromatic
// or amide order also gives them the
// aromatic and amide types of the hand fixes (uff_check_aromatic_or_amide,
// sybyl_check_aromatic_or_amide).
void set_bond_order(velmol::bmodel *m, int bond, int order);

// Adds the bond a-b with the order code, or raises the order of an existing
// bond and gives it its standard length by moving the smaller side (the
// larger with rot_side 1). A raised code outside 0-4 becomes single; amide
// and aromatic stay; a triple bond stays triple. Gives the bond's index, or
// -1 when no bond was made (invalid atoms, the molecule cannot grow).
int add_bond(velmol::bmodel *m, int a, int b, int order);

// The Progressive choice of the Bond Order tool: the next order code, a
// code above 4 or below 0 becoming single.
int progressive_bond_order(int code);

// Removes the bond and caps each of its atoms with an open valence of the
// bond's order at the open-valence length.
void break_bond(velmol::bmodel *m, int bond);

// Removes the atom, capping each unselected neighbour with an open valence
// pointing where the atom was (an open valence in Unrestricted mode is
// removed without capping).
void remove_atom(velmol::bmodel *m, int atom);
// Removes the atom and its bonds without capping; the last atom takes its
// slot and every stored atom and bond number follows (renumber_stored_atoms).
// Gives the renumbering, for numbers the caller holds itself (none for an
// atom outside the molecule).
removal remove_atom_force(velmol::bmodel *m, int atom);
// Removes the bond: the last bond takes its slot with its selection flag and
// every stored bond number follows (a fusion slot that held it is emptied).
// Gives the renumbering (none for a bond outside the molecule).
removal drop_bond(velmol::bmodel *m, int bond);
// Removes every selected atom with remove_atom; gives the number removed.
int delete_selected_atoms(velmol::bmodel *m);

// Turns every open valence on a single bond into a hydrogen at the standard
// length; when any changed records the undo snapshot of kind 100. With the
// report flag the count is told through builder_message. Gives the count.
int hydro_fill(velmol::bmodel *m, int report);

// Makes every bond of order -2 single.
void convert_undefined_bonds(velmol::model *m);
// Sybyl type of a carbon or nitrogen from a hybrid code (3, 4, 5).
void set_sybyl_type(velmol::bmodel *m, int atom, int code);

// Atom number bookkeeping of a removal: every stored atom number (picks,
// the tools' atoms, the drawing-plane atoms, constraints) follows r; one
// that named the removed atom is unset, and a constraint naming it is
// removed. Used by the removals.
void renumber_stored_atoms(velmol::bmodel *m, const removal &r);

}  // namespace velmol

#endif
