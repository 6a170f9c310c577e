// Bond detection and force-field atom typing of a molecule record.
//
// Bonds come from the Sybyl 5.2 rules, the UFF rules, bond orders from
// distances (all three in the connectivity routines of connect.h) or a plain
// pairwise distance test. Atom types are Sybyl 5.2 numbers (indexes of
// sybyl_config_name, 32 unknown) and UFF numbers (indexes of uff_config_name,
// 0 unknown). Bond order codes are those of records.h.
#ifndef VELMOL_CORE_TYPING_H
#define VELMOL_CORE_TYPING_H

#include "velmol/core/records.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace velmol {

// "C.3   carbon sp3" ...; entry 0 is six blanks and "undefined atom type".
extern const char *const sybyl_config_name[33];
// "H_  hydrogen (linear)" ...; entry 0 is "unknown ".
extern const char *const uff_config_name[128];

enum { SYBYL_UNKNOWN = 32, UFF_UNKNOWN = 0 };

// 1 when atoms i and j count as bonded by the distance test (displayed
// positions; a model without calc_data uses atom_coords), else 0.
int make_connection(const model *m, int i, int j);

// Every pair (i < j) that make_connection bonds, in the order (i ascending,
// j ascending), found with a cell grid in time linear in the atom count.
std::vector<std::pair<int, int>> distance_bond_pairs(const model *m);

// Recomputes the bonds: mode 0 Sybyl 5.2 rules, 1 UFF rules, -1 bond orders
// from distances, above 1 the pairwise distance test. Returns the number of
// bonds (nr_bonds then holds it), or 0 or less on failure (nr_bonds kept).
int autodetect_bonds(model *m, int mode);

// Runs the connectivity routines on the given atoms and stores the bonds in
// the model's bond rows (growing them). mode as autodetect_bonds (0, 1, -1).
// Returns the number of rows stored, -1 when the Sybyl rules reject the
// molecule or memory is short, 0 when the rows cannot grow.
int tamo_connectivity(model *m, double **coords, int nr_atoms, const int *atom_type, const int *types,
                      int mode);

// Assigns force-field types: ff 0 Sybyl 5.2 (sybyl_type), 1 UFF (uff_type).
// 1 success, -2 some atoms untyped, -1 failure (the old types are kept).
int autodetect_ff_symbols(model *m, int ff);

// Types atoms from elements and bonds. given: the current types (0, and for
// Sybyl 32, count as untyped); retype_all 0 types only the untyped ones.
// types_out receives nr_atoms types. 1, -2 (some untyped) or -1 (no memory).
int tamo_ffld_atom_type(double **coords, int nr_atoms, const int *atom_type, const int *given, int **bonds,
                        int nr_bonds, int ff, int retype_all, int *types_out);

// Type lookups by name prefix, ignoring case.
int get_uff_type_num(const char *name);    // 0 when none
int get_sybyl_type_num(const char *name);  // 32 when none (or entry 0)

// After a bond's order was set by hand: aromatic (and for Sybyl amide) types
// of its two atoms.
void uff_check_aromatic_or_amide(model *m, int bond);
void sybyl_check_aromatic_or_amide(model *m, int bond);

// Grows the bond rows (and the builder's bond flags) to hold at least need
// rows. 1 on success, 0 when memory is short (the model is unchanged).
int reserve_bond_rows(model *m, int need);

}  // namespace velmol

#endif
