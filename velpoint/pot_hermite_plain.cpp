// The Hermite runs and the far-field F_0 in portable code (SSE2 where the
// compiler has it).
#include "velpoint/pot_hermite.h"

#include "velpoint/pot_hermite_tile.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velpoint {
namespace potw {

// The first steps of fmch_vector_far for a run of arguments: bv[p] = 0.5/x
// and fv[p] = F_0(x) by the asymptotic form, x = xv[p], for every x above lim
// (the other entries are finite and unused: the caller takes the table there).
void far_field_f0(const double *xv, double *fv, double *bv, int n, double lim)
{
    int p = 0;
#if defined(__SSE2__)
    const __m128d half = _mm_set1_pd(0.5), c = _mm_set1_pd(1.2533141373155), l = _mm_set1_pd(lim);
    for (; p + 2 <= n; p += 2) {
        __m128d b = _mm_div_pd(half, _mm_max_pd(_mm_loadu_pd(xv + p), l));
        _mm_storeu_pd(bv + p, b);
        _mm_storeu_pd(fv + p, _mm_mul_pd(c, _mm_sqrt_pd(b)));
    }
#endif
    for (; p < n; ++p) {
        const double b = 0.5 / (xv[p] > lim ? xv[p] : lim);
        bv[p] = b;
        fv[p] = 1.2533141373155 * std::sqrt(b);
    }
}

namespace {

template <int LS>
void run_hermite(const hrun &r)
{
    hermite_tile<LS>(r);
}
template <int LS>
void run_remainder(const hrun &r)
{
    remainder_tile<LS>(r);
}
static_assert(kHermiteMax == 6, "one run per angular momentum sum");
}  // namespace

const hrun_fn hermite_runs_plain[kHermiteMax + 1] = {run_hermite<0>, run_hermite<1>, run_hermite<2>,
                                                     run_hermite<3>, run_hermite<4>, run_hermite<5>,
                                                     run_hermite<6>};
const hrun_fn hermite_remainders_plain[kHermiteMax + 1] = {
    run_remainder<0>, run_remainder<1>, run_remainder<2>, run_remainder<3>,
    run_remainder<4>, run_remainder<5>, run_remainder<6>};

}  // namespace potw
}  // namespace velpoint
