// The density of a tile of grid points from the basis values at those points:
// the product of the tile's basis values with the orbital coefficients, each
// orbital squared and weighted, in one pass that keeps the orbital values in
// registers. Our own kernel, not a BLAS call: the density workers call it side
// by side, and every point's sum runs in a fixed order, so a point's value
// does not depend on which worker computes it or how many there are.
#ifndef VELPOINT_TILE_DENSITY_H
#define VELPOINT_TILE_DENSITY_H

namespace velpoint {

// Points of a tile.
const int kDensityTile = 32;

// out[t] = sum over m < nuse of w[m] * (sum over c < na of pc[c*32 + t] * cc[c*nuse + m])^2
// for the 32 points t of the tile. pc holds na columns of 32 basis values,
// cc na rows of nuse coefficients. Safe to call from any number of threads.
void tile_density(const double *pc, const double *cc, int na, int nuse, const double *w, double *out);

}  // namespace velpoint

#endif
