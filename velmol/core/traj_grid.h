// Trajectory file, grid file and deck-reference readers of the viewer.
#ifndef VELMOL_CORE_TRAJ_GRID_H
#define VELMOL_CORE_TRAJ_GRID_H

#include "velmol/core/records.h"

namespace velmol {

// With step -1: the number of the last "Dynamics step" header of the file
// named like path with the extension ".trajec" (0 when it has none, -1 when
// it cannot be opened); the file is kept open for later steps. With step
// k >= 0: reads step k into the model's traj_geom (allocated as needed)
// and returns k, or -1. A null path uses the file of the last counting call.
int read_traj_file(const char *path, model *m, int step);

// Closes the trajectory file kept open by read_traj_file.
void close_traj_file(void);

// Reads a grid file into grid->mapped. Returns the number of values read,
// or -1 when the file cannot be opened or its header does not fit the grid.
int read_grid_file(const char *path, mo_grid *grid);

// 1 and the build file's path in out (at least 256 bytes) when the deck's
// geometry line names a readable build file beside the deck; else 0 and
// out empty.
int get_referenced_vlb_file(const char *deck, char *out);

} // namespace velmol

#endif
