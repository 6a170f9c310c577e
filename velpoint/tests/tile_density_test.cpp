// The tile density kernel against the plain double sum in long double, for
// shapes that leave every remainder of its orbital blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "velpoint/tile_density.h"
#include "velpoint/tests/tile_density_reference.h"

using namespace velpoint;

TEST(VelpointTileDensity, AgreesWithTheDirectSum)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int T = kDensityTile;
    // With na 0 both pc and cc are empty, so the sum has no terms to add.
    for (int na : {0, 1, 7, 230})
        for (int nuse : {1, 2, 3, 4, 5, 6, 7, 13, 51}) {
            SCOPED_TRACE(testing::Message() << "na " << na << " nuse " << nuse);
            // A point the kernel leaves unwritten would keep the -1 set here and show up in the
            // comparison.
            std::vector<double> pc((size_t)T * na), cc((size_t)na * nuse), w(nuse), out(T, -1.0);
            for (double &x : pc) x = u(rng);
            for (double &x : cc) x = u(rng);
            // Weights fall in [0, 2).
            for (double &x : w) x = 1 + u(rng);
            tile_density(pc.data(), cc.data(), na, nuse, w.data(), out.data());
            for (int t = 0; t < T; ++t) {
                long double scale = 0;
                const long double want =
                    tile_density_plain_sum(pc.data(), cc.data(), na, nuse, w.data(), t, &scale);
                // The allowed error follows the scale the reference hands back, not the sum
                // itself; 1e-300 keeps the bound above zero when that scale is 0.
                EXPECT_NEAR(out[t], (double)want, 1e-14 * (double)scale + 1e-300) << "point " << t;
            }
        }
}
