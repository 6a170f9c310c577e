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

}  // namespace velpoint

#endif
