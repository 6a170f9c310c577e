// Trajectory file, grid file and deck-reference readers of the viewer.
#ifndef VELMOL_CORE_TRAJ_GRID_H
#define VELMOL_CORE_TRAJ_GRID_H

#include <cstdio>
#include <string>
#include <vector>

#include "velmol/core/records.h"

namespace velmol {

struct grid_file_reader;
void grid_reader_close(grid_file_reader *r);

// With step -1: the number of the last "Dynamics step" header of the file
// named like path with the extension ".trajec" (0 when it has none, -1 when
// it cannot be opened); the file is kept open for later steps. With step
// k >= 0: reads step k into the model's traj_geom (allocated as needed)
// and returns k, or -1. A null path uses the file of the last counting call,
// and only for the model that call counted it for (-1 for another).
int read_traj_file(const char *path, model *m, int step);

// Closes the trajectory file kept open by read_traj_file.
void close_traj_file(void);

// Reads a grid file into grid->mapped. Returns the number of values read,
// or -1 when the file cannot be opened or its header does not fit the grid.
int read_grid_file(const char *path, mo_grid *grid);

// A grid file read in pieces, for a caller that keeps answering between
// them: open takes the key line and checks the header against the grid,
// each step reads a number of lines, and the values reach the grid only
// when the file held exactly its nx ny nz values.
struct grid_file_reader {
    FILE *fp = nullptr;
    long total = 0;
    std::string key;  // the first line as read
    std::vector<double> values;
    bool complete = false;  // the file ended after exactly the grid's values
    grid_file_reader() = default;
    grid_file_reader(const grid_file_reader &) = delete;
    grid_file_reader &operator=(const grid_file_reader &) = delete;
    ~grid_file_reader() { grid_reader_close(this); }
};
// 1 when the file opens and its header fits the grid, else 0 (closed).
int grid_reader_open(grid_file_reader *r, const char *path, const mo_grid *grid);
// Reads at most `lines` lines: 1 while more are to come, 0 when the file
// ended after exactly the grid's values, -1 when it holds a bad line, too
// few or too many values. At 0 and -1 the file is closed.
int grid_reader_step(grid_file_reader *r, long lines);
void grid_reader_close(grid_file_reader *r);
// The values of a complete read into grid->mapped with their range and
// histogram; 0 (the grid untouched) when the read is not complete.
int grid_reader_store(const grid_file_reader *r, mo_grid *grid);

// 1 and the build file's path in out (at least 256 bytes) when the deck's
// geometry line names a readable build file beside the deck; else 0 and
// out empty.
int get_referenced_vlb_file(const char *deck, char *out);

}  // namespace velmol

#endif
