// The tile density of one point as a plain sum in long double, with the sum
// of its terms' sizes (the scale its rounding is judged by): the reference
// every version of the tile kernel is checked against.
#ifndef VELPOINT_TESTS_TILE_DENSITY_REFERENCE_H
#define VELPOINT_TESTS_TILE_DENSITY_REFERENCE_H

#include <cmath>
#include <cstddef>

#include "velpoint/tile_density.h"

namespace velpoint {

// pc holds na rows of kDensityTile basis values, cc na rows of nuse
// coefficients, w the nuse weights; t is the point within the tile.
inline long double tile_density_plain_sum(const double *pc, const double *cc, int na, int nuse,
                                          const double *w, int t, long double *scale)
{
    const int T = kDensityTile;
    long double want = 0;
    *scale = 0;
    for (int m = 0; m < nuse; ++m) {
        long double o = 0, a = 0;
        for (int c = 0; c < na; ++c) {
            o += (long double)pc[(size_t)c * T + t] * cc[(size_t)c * nuse + m];
            a += std::fabs(pc[(size_t)c * T + t] * cc[(size_t)c * nuse + m]);
        }
        want += w[m] * o * o;
        *scale += w[m] * a * a;
    }
    return want;
}

}  // namespace velpoint

#endif
