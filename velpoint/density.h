// Orbitals and densities on grids with worker threads ("Density" module).
#ifndef VELPOINT_DENSITY_H
#define VELPOINT_DENSITY_H

namespace velpoint {

struct grid_property;
struct moset;
struct moldata;

// Gives 1 when the orbital was computed (also when aborted), 0 when refused.
int fill_mo(grid_property *p, const moset *set, const char *number, const char *kind);
void fill_density(grid_property *p, const moset *alpha, const double *alpha_weights, const moset *beta,
                  const double *beta_weights, const char *name);

// What the density passes since the last reset gave the tile kernel, summed
// over their tiles: the functions a tile's screen kept (na), na^2, na times
// the orbitals of the pass, and the orbitals; each tile holds `points` points.
struct density_kernel_work {
    long long tiles, functions, functions_sq, function_orbitals, orbitals;
    int points;
};
density_kernel_work density_kernel_work_done();
void reset_density_kernel_work();

}  // namespace velpoint

#endif
