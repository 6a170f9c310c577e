// The properties of a results stream: the shieldings ($nmr spectrum), the
// NICS points ($nics), and the values on a keyword line ($initial energy=,
// $final energy=, $dipole moment, $molecular long axis).
#ifndef VELMOL_CORE_STREAM_PROPERTIES_H
#define VELMOL_CORE_STREAM_PROPERTIES_H

#include <string>

#include "velmol/core/results_stream.h"

namespace velmol {
namespace results_stream {

void read_nmr(reader &r, const std::string &key);
void read_nics(reader &r, const std::string &key);
void read_initial_energy(reader &r, const std::string &key);
void read_final_energy(reader &r, const std::string &key);
void read_dipole(reader &r, const std::string &key);
void read_long_axis(reader &r, const std::string &key);

}  // namespace results_stream
}  // namespace velmol

#endif
