// The geometry of a job deck as the parallel engine's stand-in reads it: a
// deck in either style quickdeck writes (the engine's own, with its atoms
// after the GEOM= line or a GEOM=VLB FILE= naming the build file, and the
// Pople style, route, title, charge and multiplicity and a Z-matrix), as the
// serial stand-in reads them too. The stand-in has no quantum chemistry: a
// deck whose calculation moves the atoms is refused, since the deck's
// geometry would not be its result.
#ifndef VEL_PVM_JOB_DECK_H
#define VEL_PVM_JOB_DECK_H

#include <string>
#include <vector>

namespace vel_pvm {

struct deck_atom {
    std::string symbol;
    double x, y, z;  // Angstrom
};

// The atoms of the deck text (deck names it in messages; a build file is
// read from the working directory). False with the reason in why: no
// geometry, no atoms, a line that cannot be read, or a calculation that
// moves the atoms.
bool read_deck_atoms(const std::string &deck, const std::string &text, std::vector<deck_atom> &atoms,
                     std::string &why);

// Cartesian atoms (Angstrom) of Z-matrix rows: each row the symbol and up
// to three (reference atom counted from 1, value) pairs, the distance, the
// bond angle and the torsion in degrees to earlier atoms. False with the
// reason in why when a row refers to an atom not yet placed or places an
// atom on its reference.
struct zmat_row {
    std::string symbol;
    std::vector<std::pair<int, double>> refs;
};
bool zmatrix_atoms(const std::vector<zmat_row> &rows, std::vector<deck_atom> &atoms, std::string &why);

}  // namespace vel_pvm

#endif
