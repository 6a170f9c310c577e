// The atoms and bonds of a results stream: $coord and $connectivity.
#ifndef VELMOL_CORE_STREAM_ATOMS_H
#define VELMOL_CORE_STREAM_ATOMS_H

#include <string>

#include "velmol/core/results_stream.h"

namespace velmol {
namespace results_stream {

void read_coord(reader &r, const std::string &key);
void read_connectivity(reader &r, const std::string &key);

}  // namespace results_stream
}  // namespace velmol

#endif
