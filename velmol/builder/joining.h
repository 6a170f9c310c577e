// Joining two pieces of molecule into one: attaching the current segment at
// an open valence, connecting two terminal atoms, fusing two bonds. Each ends
// with the new bond at its standard length, the automatic torsion when it is
// on, and the molecule centred; the caller takes the undo snapshot.
#ifndef VELMOL_BUILDER_JOINING_H
#define VELMOL_BUILDER_JOINING_H

#include "velmol/builder/edit_atoms.h"
#include "velmol/core/records.h"

namespace velmol {

// Appends the atoms (element, Sybyl and UFF types, coordinates minus shift)
// and bonds of a piece of molecule (a model or the clipboard) to m, which
// must have room for them. Gives the index of the first new atom; -1 when an
// atom could not be added (the atoms added so far stay).
template <typename Piece>
int append_piece(velmol::bmodel *m, const Piece *piece, const double shift[3])
{
    const int n = m->nr_atoms;
    for (int i = 0; i < piece->nr_atoms; ++i) {
        const double *c = piece->atom_coords[i];
        int k =
            velmol::model_add_atom(m, piece->atom_type[i], c[0] - shift[0], c[1] - shift[1], c[2] - shift[2]);
        if (k < 0) return -1;
        m->sybyl_type[k] = piece->sybyl_type[i];
        m->uff_type[k] = piece->uff_type[i];
    }
    for (int j = 0; j < piece->nr_bonds; ++j)
        add_bond(m, n + piece->bonds[j][0], n + piece->bonds[j][1], piece->bonds[j][2]);
    return n;
}

// Copies the segment into m so that its attach atom lies on build.insert_atom
// (an open valence of m), turned onto that valence's direction; bonds the two
// carrier atoms with the order of m's valence bond and removes both open
// valences. The new bond becomes the rotation bond. Nothing is done without
// a segment, its attach atom or a target, for too many atoms ("Too many
// atoms") or when the molecule cannot grow. (Declared also in edit_atoms.h,
// whose add_atom calls it.)
void attach_models(velmol::bmodel *m, velmol::model *segment);

// Joins two terminal atoms a (the atom pressed on) and b. Restricted mode
// needs two open valences (or terminal atoms) whose bonds have the same order
// and bonds their carriers; Unrestricted mode bonds the atoms themselves, an
// open valence or a hydrogen giving way to its neighbour. Separate fragments
// are brought together (a's fragment moves); within one fragment a ring is
// closed and nothing moves. 1 joined, 0 nothing done.
int create_bond_between(velmol::bmodel *m, int a, int b);

// Moves the fragment of the second fusion bond onto the first fusion bond:
// the first bond's atoms and their terminal atoms are replaced by the second
// bond's atoms, bonded to the first bond's non-terminal neighbours. The side
// of the second bond's first atom is left selected and the bond is the
// rotation bond. 1 fused, 0 nothing done.
int fuse_selected_bonds(velmol::bmodel *m);

}  // namespace velmol

#endif
