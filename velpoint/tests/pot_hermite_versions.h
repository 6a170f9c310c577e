// The versions of the Hermite runs this processor can take, for the tests
// that check one version against another, the work rows of a tile, and a
// comparison of doubles bit for bit.
#ifndef VELPOINT_TESTS_POT_HERMITE_VERSIONS_H
#define VELPOINT_TESTS_POT_HERMITE_VERSIONS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "velpoint/boys.h"
#include "velpoint/pot_hermite.h"

namespace velpoint {
namespace potw {
namespace test_versions {

struct version {
    std::string name;
    const hrun_fn *runs;
    far_field_fn far;
};

// The portable runs first, then those of AVX2 and FMA and of AVX-512 where
// the processor has them: the Hermite runs, and the far groups' remainder
// runs (which have no AVX-512 version).
inline std::vector<version> hermite_run_versions()
{
    std::vector<version> v = {{"plain", hermite_runs_plain, far_field_f0}};
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        v.push_back({"avx2", hermite_runs_avx2, far_field_f0_avx2});
    if (__builtin_cpu_supports("avx512f")) v.push_back({"avx512", hermite_runs_avx512, far_field_f0_avx2});
#endif
    return v;
}

inline std::vector<version> remainder_run_versions()
{
    std::vector<version> v = {{"plain", hermite_remainders_plain, far_field_f0}};
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        v.push_back({"avx2", hermite_remainders_avx2, far_field_f0_avx2});
#endif
    return v;
}

// The work rows of one tile for a run.
struct tile_rows_of_test {
    std::vector<double> xv, fv, bv, X, Y, Z, G, xn, F;
    std::vector<int> near;
    tile_rows_of_test()
        : xv(kTile),
          fv(kTile),
          bv(kTile),
          X(kTile),
          Y(kTile),
          Z(kTile),
          G(static_cast<size_t>(kHermiteMax + 1) * kTile),
          xn(kTile + 1),
          F(static_cast<size_t>(kHermiteMax + 1) * kTile),
          near(kTile + 1)
    {
    }
    // r's work rows pointed at these, and the Boys table the runs read.
    void point(hrun &r)
    {
        r.xv = xv.data();
        r.fv = fv.data();
        r.bv = bv.data();
        r.X = X.data();
        r.Y = Y.data();
        r.Z = Z.data();
        r.G = G.data();
        r.near = near.data();
        r.xn = xn.data();
        r.F = F.data();
        r.boys = fmch_table_of(kHermiteMax);
    }
};

inline bool same_bits(double a, double b)
{
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

}  // namespace test_versions
}  // namespace potw
}  // namespace velpoint

#endif
