// The properties of a results stream: the shieldings ($nmr spectrum), the
// NICS points ($nics), and the values on a keyword line ($initial energy=,
// $final energy=, $dipole moment, $molecular long axis).
#ifndef VELMOL_CORE_STREAM_PROPERTIES_H
#define VELMOL_CORE_STREAM_PROPERTIES_H

#include <string>

#include "velmol/core/results_stream.h"

namespace velmol {
namespace results_stream {

// $nmr spectrum: the shielding of each atom named; a line without its four
// fields or an atom that is none is reported and skipped.
void read_nmr(reader &r, const std::string &key);
// $nics N: N points in Angstrom with their values; fewer or more lines
// drop them all with a message.
void read_nics(reader &r, const std::string &key);
// The values on the keyword line itself; a line without them leaves the
// value as it was.
void read_initial_energy(reader &r, const std::string &key);
void read_final_energy(reader &r, const std::string &key);
void read_dipole(reader &r, const std::string &key);
void read_long_axis(reader &r, const std::string &key);

}  // namespace results_stream
}  // namespace velmol

#endif
