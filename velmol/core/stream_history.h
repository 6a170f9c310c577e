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

// $optimization steps N: the tables of N cycles (N below 1 fails the read).
void read_opt_steps(reader &r, const std::string &key);
// $reaction path N: N steps with their geometries (N below 1 fails the read).
void read_path(reader &r, const std::string &key);
// $potential scan N: N steps with their geometries (N below 1 fails the read).
void read_scan(reader &r, const std::string &key);
// $scanned atoms: two to four atoms of the scanned coordinate (fewer, or an
// atom that is none, is reported).
void read_scanned_atoms(reader &r, const std::string &key);
// $geometry optimization, $geometries, $geomoptrmsg: the energies, the
// geometries and the gradient and displacement of each cycle; passed over
// without the step count.
void read_opt_lines(reader &r, const std::string &key);
void read_opt_geoms(reader &r, const std::string &key);
// $scan geometries: more geometries of the scan; passed over without it.
void read_scan_geoms(reader &r, const std::string &key);
void read_rmsg(reader &r, const std::string &key);

}  // namespace results_stream
}  // namespace velmol

#endif
