// Orbitals and densities on grids with worker threads ("Density" module).
#ifndef VELPOINT_DENSITY_H
#define VELPOINT_DENSITY_H

namespace velpoint {

struct grid_property;
struct gto_setup;
struct moset;
struct moldata;

// What density passes gave the tile kernel, summed over their tiles: the
// functions a tile's screen kept (na), na^2, na times the orbitals of the
// pass, and the orbitals; each tile holds `points` points.
struct density_kernel_work {
    long long tiles = 0, functions = 0, functions_sq = 0, function_orbitals = 0, orbitals = 0;
    int points = 0;
};

// The orbital or density on p's grid with the builder's set-up su (made for
// that grid). fill_mo gives 1 when the orbital was computed (also when
// aborted), 0 when refused. With work, fill_density adds its passes' tile
// work there.
int fill_mo(const gto_setup &su, grid_property *p, const moset *set, const char *number, const char *kind);
void fill_density(const gto_setup &su, grid_property *p, const moset *alpha, const double *alpha_weights,
                  const moset *beta, const double *beta_weights, const char *name,
                  density_kernel_work *work = nullptr);

}  // namespace velpoint

#endif
