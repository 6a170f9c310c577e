// Grid properties, grid files and their cache keys.
#ifndef VELPOINT_OUTPUT_H
#define VELPOINT_OUTPUT_H

#include <cstdint>

namespace velpoint {

struct grid;

struct grid_property {
    struct grid *grid;  // not owned
    double *values;     // one per point, last axis fastest
    char kind[257];
    char path[263];
};

grid_property *new_grid_property(grid *g);
void free_grid_property(grid_property *p);
void zero_grid_property(grid_property *p);
void print_grid_property(grid_property *p);

uint32_t cache_key_sum(const void *bytes, int length, uint32_t seed);
void cache_key_text(uint32_t value, char out[17]);
uint32_t grid_key(const grid *g, uint32_t seed);

// Builds <dir>/<base>-<kind>[-<n>].grid into path (at most 262 characters and the
// terminator); gives 0 (path empty) when the name would not fit.
int make_grid_filename(char *path, const char *base, const char *dir, const char *kind, const char *number);
// 1 when the file holds a complete grid file with this key and, when g is given,
// the header of g and its value count.
int grid_file_matches(const char *path, uint32_t key, const grid *g);
// Writes the property's grid file through a temporary name and a rename; prints
// "Property file: %s" on success and gives 1, else prints a failure line and gives 0.
int fout_double_scalar_property(grid_property *p, uint32_t key, int order);

}  // namespace velpoint

#endif
