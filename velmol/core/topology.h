// Bond and selection topology: lookups over the bond rows of a model or
// bmodel, picked bonds to measured atoms, branch walks, selection tests,
// bounding boxes, bond re-detection and bond removal; the builder's topology
// routines (valence positions, segments, ring-free chains, connection and
// attachment rules, fusion slots, removing a fragment atom).
//
// Every routine scans the bond rows; all rows are looked at. Lists of the
// bonds of one atom hold at most BOND_LIST_MAX entries.
#ifndef VELMOL_CORE_TOPOLOGY_H
#define VELMOL_CORE_TOPOLOGY_H

#include "velmol/core/records.h"

namespace velmol {

enum { BOND_LIST_MAX = 100, SEGMENT_MAX = 100 };

// ---- bond lookups
int get_bond_pair(int atom, int **bonds, int count);
int get_bond_count(int atom, int **bonds, int count);
// Rows holding the atom, ascending, at most BOND_LIST_MAX written; returns
// the number written.
int get_bond_list(int atom, int **bonds, int count, int *list);
int get_bond_number(int a, int b, int **bonds, int count);
void copy_coords(double *dst, const double *src);
int list_contains(int value, const int *list, int count);
int is_atom(const model *m, int index);

// ---- bond pairs (builder and viewer twins behave alike)
int bonds_connection(const bmodel *m, int b1, int b2);
int model_bonds_connection(const model *m, int b1, int b2);
int bonds_connected(const bmodel *m, int b1, int b2);
int model_bonds_connected(const model *m, int b1, int b2);
void bonds_2_unique_atoms(const bmodel *m, int b1, int b2, int *first, int *centre, int *last);
void model_bonds_2_unique_atoms(const model *m, int b1, int b2, int *first, int *centre, int *last);
// Writes pick_atoms; 0 bonds' own atoms, 1 angle, 2 torsion.
int bonds_sel_2_atom_sel(bmodel *m, int b1, int b2, int b3);
int model_bonds_sel_2_atom_sel(model *m, int b1, int b2, int b3);
int neighbour_bonds_high_order(const bmodel *m, int bond);

// ---- branch walks (no recursion: long chains are fine)
int r_branch_size(const model *m, int atom, int excluded_bond, unsigned char *visited);
int t_branch_size(bmodel *m, int atom, int excluded_bond);
void t_branch_select(bmodel *m, int atom, int excluded_bond);
void t_select(model *m, int atom);
int chiral_bond(bmodel *m, int bond);

// ---- selection tests and boxes
int selection_is(const bmodel *m, int item);
int is_valence_atom(const model *m, int atom);
void get_bounding_box(model *m);
void get_sel_bounding_box(const bmodel *m, float *min, float *max);
int valid_selbox(const bmodel *m);

// ---- removals from the dense atom and bond lists
// What the numbers of a list mean after its entry `gone` was removed: the
// last entry moved into the freed slot. Every removal of an atom or a bond
// renumbers what it keeps through this, so a number names the same entry
// before and after.
struct removal {
    int gone = -1;  // the entry removed; -1: nothing was removed
    int last = -1;  // the list's last entry before the removal
    // The entry's number now: -1 for the removed one, the freed slot for the
    // last one, the same for every other; an unset (negative) number stays.
    int operator()(int number) const
    {
        if (number < 0 || gone < 0) return number;
        if (number == gone) return -1;
        return number == last ? gone : number;
    }
};

// ---- bond maintenance
int redetect_bonding(model *m);
// Removes bond row index, the last row moving into it with its flag (flags
// may be null); the renumbering, or none for an index outside the rows.
removal remove_bond(int *count, int **bonds, int index, unsigned char *flags);
void deselect_all(bmodel *m);

// ---- builder topology
int is_h(const model *m, int atom);
int is_lp(const model *m, int atom);
int is_dummy(const model *m, int atom);
int is_dummy_or_h(const model *m, int atom);
void new_valence_position(const bmodel *m, int atom, double *xyz, double length);
// Atoms connected to atom, depth first, the atom first, at most SEGMENT_MAX.
// A null list is allocated (SEGMENT_MAX entries, malloc; the caller frees).
int *segment_list(const model *m, int atom, int *list, int *count);
int make_nonlooping_selection(bmodel *m, int bond, int atom, int *list, int *count);
int branch_size(const bmodel *m, int atom, int excluded_bond);
int t_contains(bmodel *m, int a1, int a2);
int connectable(const bmodel *m, int atom);
int find_attach_atom(const model *m);
int attachable(const bmodel *m, int atom, const model *fragment);
int fusable(bmodel *m, int bond, int slot);
int fusable_match(bmodel *m, int bond, int slot);
int fusion_selected(const bmodel *m, int bond, int slot);
// Removes the atom and its bonds, the last atom moving into its slot; the
// renumbering, or none for an atom outside the model.
removal remove_atom_in_fragment(model *m, int atom);

}  // namespace velmol

#endif
