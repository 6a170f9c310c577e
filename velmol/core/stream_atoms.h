// The atoms and bonds of a results stream: $coord and $connectivity.
#ifndef VELMOL_CORE_STREAM_ATOMS_H
#define VELMOL_CORE_STREAM_ATOMS_H

#include <string>

#include "velmol/core/results_stream.h"

namespace velmol {
namespace results_stream {

// $coord [factor]: the atoms, in Angstrom times the factor; a line that is
// no atom is reported and skipped, a position beyond any molecule fails the
// read.
void read_coord(reader &r, const std::string &key);
// $connectivity: the bonds by atom numbers of $coord; an atom 0 drops them
// all, a bond to no atom is reported and skipped.
void read_connectivity(reader &r, const std::string &key);

}  // namespace results_stream
}  // namespace velmol

#endif
