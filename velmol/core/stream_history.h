// The histories of a results stream: the optimisation ($optimization steps,
// $geometry optimization, $geometries, $geomoptrmsg), the reaction path and
// the potential scan ($scanned atoms:, $potential scan, $scan geometries).
// A count line sizes its tables; the sections that fill them are read only
// after it.
#ifndef VELMOL_CORE_STREAM_HISTORY_H
#define VELMOL_CORE_STREAM_HISTORY_H

#include <string>

#include "velmol/core/results_stream.h"

namespace velmol {
namespace results_stream {

void read_opt_steps(reader &r, const std::string &key);
void read_path(reader &r, const std::string &key);
void read_scan(reader &r, const std::string &key);
void read_scanned_atoms(reader &r, const std::string &key);
void read_opt_lines(reader &r, const std::string &key);
void read_opt_geoms(reader &r, const std::string &key);
void read_scan_geoms(reader &r, const std::string &key);
void read_rmsg(reader &r, const std::string &key);

}  // namespace results_stream
}  // namespace velmol

#endif
