// The geometry constraints of the builder molecule for the engine's
// constrained optimisation, as the constraints window makes, shows and
// changes them: the pending constraint filled from the constraint picks,
// Add, Remove, Clear All, the row edits and the texts and choices of the
// window's table. No GTK: the window turns its widgets' texts into these
// calls.
//
// The constraints live in the build record: slots 0 .. nr_constr - 1 are
// stored, slot nr_constr is the pending one (the atoms picked so far), so at
// most MAX_CONSTR - 1 = 49 are stored. Values are Angstrom for a stretch,
// degrees for the angles and the axis code 0..6 for a frozen atom;
// comp_value is the composite factor, group 0 none or 1..9 (C1..C9).
#ifndef VELMOL_BUILDER_CONSTRAINTS_H
#define VELMOL_BUILDER_CONSTRAINTS_H

#include <string>
#include <vector>

#include "velmol/core/records.h"

namespace velmol {

// The seven type names by kind ("Freeze Atom", "Strech", "Bend", "Torsion",
// "Out-p-bend", "Linc", "Linp"), the seven axis names by code ("X" ..
// "XYZ") and the group names by group ("" and "C1" .. "C9").
extern const char *const constraint_type_names[7];
extern const char *const constraint_axis_names[7];
extern const char *const constraint_group_names[10];

// The window's texts: nothing stored or picked; nothing pending; the hint
// after one, two or three pending atoms (picked 1..3; empty otherwise).
extern const char *const constraints_intro_text;
extern const char *const constraints_more_text;
std::string constraint_next_atom_text(int picked);

// Number of atoms of a kind (1 freeze, 2 stretch, 3 bend, 4 the others;
// 0 for a kind outside 0..6).
int constraint_atom_count(int kind);
// Kind of a type name (-1 when it is none of the seven), axis code of an
// axis name (6 when it is none), group of a group name (0 when none).
int constraint_kind_of_name(const char *name);
int constraint_axis_of_name(const char *name);
int constraint_group_of_name(const char *name);
// A number typed into a value or factor entry: one whole number within
// +-VEL_MAX_COORDINATE (Angstrom for a stretch, degrees for the angles),
// else 0, *value left alone and the entry's message in *message (when
// given; what names the entry, kind the unit).
int constraint_number(const char *text, double *value, int kind = -1, const char *what = "The value",
                      std::string *message = nullptr);
// A value typed for a kind, held to what the engine can take: a stretch is
// not negative, a bend lies in 0..180 degrees, the other angles in
// -180..180; a frozen atom's axis code in 0..6 (else 6).
double constraint_clamped(int kind, double value);
// "%.4lf" of a value, as the value and factor entries show it.
std::string constraint_value_text(double value);

// The leading picked atoms of the pending slot (0..4).
int pending_constraint_atoms(const bmodel *m);
// The label of an atom in the table ("C12", "Cl3"; "ERR" for an index at or
// beyond the atom count) and the labels of a slot's atoms joined by ", ".
std::string constraint_atom_label(const bmodel *m, int atom);
std::string constraint_atoms_text(const bmodel *m, int slot);

// The type names a stored row's combo offers: kinds 0..2 their own name,
// kinds 3..6 the four four-atom names, only "Torsion" and "Out-p-bend" for a
// grouped constraint while composites are on. The pending row offers the
// names for its atom count.
std::vector<const char *> constraint_type_choices(int kind, int composites, int group);
std::vector<const char *> pending_type_choices(int atoms);
// 1 when a stored constraint is in a group (the "Factor" header is shown).
int constraints_grouped(const bmodel *m);
// With composites on, a grouped "Linc" or "Linp" becomes a torsion (the
// table cannot show it otherwise). Gives the number of rows changed.
int group_linear_bends_to_torsions(bmodel *m, int composites);

// The pending constraint from the pick queue (newest first): a new one
// starts from the newest pick alone; the value is measured from the atoms
// (6 "XYZ" for one atom, the distance in Angstrom, the bend, the torsion in
// degrees). The pending slot becomes the marked one. 0 when nothing is
// picked.
int set_constraint_data(bmodel *m);

// Add of the pending row with its type name and value text. 1 stored (the
// model is modified, the pick queue emptied and a fresh pending slot made),
// 0 an unknown type name ("Unknown constraint type!" on standard error),
// -1 no atoms pending or not enough of them for the type, -2 the table is
// full (49 stored; nothing is written beyond the 50 slots), -3 the value
// text is refused (constraint_number; its message in *message when given).
int constraint_add(bmodel *m, const char *type_name, const char *value_text, std::string *message = nullptr);
// Removes stored constraint index (the later ones and the pending one move
// down; removing the last stored one drops an unfinished pick). 1 removed,
// 0 an index outside the stored constraints.
int constraint_remove(bmodel *m, int index);
// Empties every stored slot and the pending one. The model counts as
// modified: a save afterwards must not keep the old constraints file.
void constraints_clear(bmodel *m);

// Row edits of stored constraint index (nothing happens for an index
// outside the stored ones). Type: a known name sets the kind and marks the
// row (1), else 0. Value: the axis code of a freeze, the number otherwise.
// Factor: the number. A refused number changes nothing: 0 and the entry's
// message in *message (cleared when the text is taken, 1). Group: the
// group of the name; for a four-atom row a "Linc" or "Linp" joining a
// group becomes a torsion (1 when the kind changed).
int constraint_type_changed(bmodel *m, int index, const char *name);
int constraint_value_changed(bmodel *m, int index, const char *text, std::string *message = nullptr);
int constraint_factor_changed(bmodel *m, int index, const char *text, std::string *message = nullptr);
int constraint_group_changed(bmodel *m, int index, const char *name, int composites);
// The pending row's type: "Torsion" or "Out-p-bend" measure the four
// pending atoms into the pending value and mark the pending slot (1);
// other names change nothing (0).
int pending_type_changed(bmodel *m, const char *name);

}  // namespace velmol

#endif
