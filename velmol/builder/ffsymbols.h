// The force-field symbols of a molecule (viewer or builder) as the Force
// Field Symbols window lists and changes them: the row labels, the type
// names each atom's combo offers, the automatic detection on the types the
// rows show, and Accept. No GTK.
//
// Force field 0 is Sybyl 5.2 (sybyl_type, 33 names, 32 unknown), 1 the
// Universal force field (uff_type, 128 names, 0 unknown). Detection works on
// a copy: the molecule's types change only on Accept, so Cancel keeps them.
#ifndef VELMOL_BUILDER_FFSYMBOLS_H
#define VELMOL_BUILDER_FFSYMBOLS_H

#include <string>
#include <vector>

#include "velmol/core/records.h"

namespace velmol {

// "Atom Type: Sybyl5.2" or "Atom Type: Universal".
std::string ffld_heading(int ff);
// The row label "%s%d " (symbol with its first letter in upper case, the
// number from 1); an open valence shows "Du".
std::string ffld_atom_label(const model *m, int atom);
// 1 for an open valence (element "OO").
int ffld_is_open_valence(const model *m, int atom);

// The type names offered for an atom: the unknown entry first, then every
// name of the table that suits the element (two-letter symbols by their two
// letters without regard to case, one-letter symbols by the letter followed
// by "_" or the end for UFF, a blank or "." for Sybyl 5.2).
std::vector<const char *> get_uff_type_listing(const model *m, int atom);
std::vector<const char *> get_sybyl_type_listing(const model *m, int atom);
std::vector<const char *> ffld_type_listing(const model *m, int atom, int ff);

// The name of a type number (the unknown name for a number outside the
// table) and the number of a name (the unknown number when none).
const char *ffld_type_name(int ff, int type);
int ffld_type_of_name(int ff, const char *name);
// The molecule's type of an atom for the force field.
int ffld_atom_type(const model *m, int atom, int ff);

// What a detection gives: the types for the rows (open valences keep
// theirs), the report and the list of changed rows.
struct ffld_detection {
    std::vector<int> types;
    std::string report;
    std::string changes;
    int changed = 0;
    int status = 0;  // of the typing: 1, -2 some atoms unknown
};

// Auto Detect on the types the rows show (shown: one type per atom): all 0
// types only the untyped atoms, 1 every atom. 1 done, 0 when the typing
// cannot get its memory (nothing is given then).
int ffld_autodetect(const model *m, int ff, int all, const std::vector<int> &shown, ffld_detection *out);

// Accept: the rows' types become the molecule's, which then count as given
// for that force field; a viewer molecule (one with calculation data) has
// its bonds detected again with the force field.
void ffld_accept(model *m, int ff, const std::vector<int> &types);

}  // namespace velmol

#endif
