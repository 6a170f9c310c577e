// The basis and the orbitals of a results stream: the atoms' basis groups
// ($atoms), the groups' shells ($basis), the five orbital sets ($scfmo,
// $betamo, $scflo, $betalo, $betano: set 0 to 4), and the occupied orbitals
// ($closed or $alpha shells and $beta shells, $nalpha and $nbeta).
#ifndef VELMOL_CORE_STREAM_ORBITALS_H
#define VELMOL_CORE_STREAM_ORBITALS_H

#include <string>

#include "velmol/core/results_stream.h"

namespace velmol {
namespace results_stream {

// The basis group of each atom; a member line without its blank fails the
// read.
void read_atoms(reader &r, const std::string &key);
// The shells of each group; a group number beyond the atoms is reported and
// its shells dropped.
void read_basis(reader &r, const std::string &key);
// Orbital set `set`: as many orbitals of as many coefficients as its first
// header says; a bad header ends the section with a message.
void read_mos(reader &r, int set);
// The highest occupied orbital, from 0, into *homo.
void read_shells(reader &r, int *homo);
// The electron counts: the highest occupied orbital is one below (-1 for
// a count of none); a line without a number is reported.
void read_nalpha(reader &r, const std::string &line);
void read_nbeta(reader &r, const std::string &line);

}  // namespace results_stream
}  // namespace velmol

#endif
