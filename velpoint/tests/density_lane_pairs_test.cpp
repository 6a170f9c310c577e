// The AVX2 workers' lanes, a pair of four-double halves, against plain
// scalar code lane by lane (compares, selects, the smallest and largest,
// |x|, sums and products, masks) over values that tell the rules apart (±0,
// equal values, denormals, huge values, infinities, NaN); and the density
// kernels on pairs against the same kernels on the eight-lane vector, bit for
// bit, built for the processor's AVX2 and FMA as the workers are (where it
// has them) and for the baseline. This unit is built at the library's
// optimisation level, so its compiler fuses the same products and sums as
// the workers' unit: a kernel on pairs that fused one product more or less
// than the eight-lane one would differ in the last bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "velpoint/density_kernels.h"

using namespace velpoint;
using namespace velpoint::density_kernels;

namespace {

uint64_t bits(double x)
{
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// What the pair's operations give for lanes a, b and a scalar s, lane by
// lane: [operation][lane], masks as all-ones or zero bits.
enum {
    kLt,
    kGt,
    kMin,
    kMax,
    kAbs,
    kSelect,
    kAnd,
    kOr,
    kNot,
    kAdd,
    kSub,
    kMul,
    kAddS,
    kMulS,
    kSMul,
    kInc,
    kOps
};

template <class V>
__attribute__((always_inline)) inline void pair_ops(const double *a, const double *b, double s,
                                                    double (*out)[kLane], bool *any)
{
    const V x = load_lanes<V>(a), y = load_lanes<V>(b);
    const auto lt = x<y, gt = x> y;
    const auto as_lanes = [](const paired_mask m) {
        return paired_lanes{(half_lanes)m.lo, (half_lanes)m.hi};
    };
    store_lanes(out[kLt], as_lanes(lt));
    store_lanes(out[kGt], as_lanes(gt));
    store_lanes(out[kMin], lane_min(x, y));
    store_lanes(out[kMax], lane_max(x, y));
    store_lanes(out[kAbs], lane_abs(x));
    store_lanes(out[kSelect], lane_select(lt, x));
    store_lanes(out[kAnd], as_lanes(lt & gt));
    paired_mask either = lt;
    either |= gt;
    store_lanes(out[kOr], as_lanes(either));
    store_lanes(out[kNot], as_lanes(~lt));
    store_lanes(out[kAdd], x + y);
    store_lanes(out[kSub], x - y);
    store_lanes(out[kMul], x * y);
    store_lanes(out[kAddS], x + s);
    store_lanes(out[kMulS], x * s);
    store_lanes(out[kSMul], s * x);
    V z = splat<V>(s);
    z += y;
    store_lanes(out[kInc], z);
    *any = any_lane(lt);
}

void pair_ops_plain(const double *a, const double *b, double s, double (*out)[kLane], bool *any)
{
    pair_ops<paired_lanes>(a, b, s, out, any);
}

bool have_avx2_fma()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2,fma"))) void pair_ops_avx2(const double *a, const double *b, double s,
                                                       double (*out)[kLane], bool *any)
{
    pair_ops<paired_lanes>(a, b, s, out, any);
}
#else
void pair_ops_avx2(const double *a, const double *b, double s, double (*out)[kLane], bool *any)
{
    pair_ops_plain(a, b, s, out, any);
}
#endif

// Equal as numbers go through the processor: the same bits, or both NaN.
bool same(double got, double want)
{
    return bits(got) == bits(want) || (std::isnan(got) && std::isnan(want));
}

TEST(VelpointDensityLanePairs, EveryOperationIsThePlainOneLaneByLane)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double vals[] = {0.0,
                           -0.0,
                           1.0,
                           1.0,
                           -1.0,
                           5e-324,
                           -5e-324,
                           2.2250738585072014e-308,
                           1e308,
                           -1e308,
                           1.7976931348623157e308,
                           inf,
                           -inf,
                           std::nan(""),
                           0.3,
                           -2.5e-7};
    const int n = (int)(sizeof vals / sizeof vals[0]);
    const uint64_t ones = ~0ULL;
    for (int use_avx2 = 0; use_avx2 < (have_avx2_fma() ? 2 : 1); ++use_avx2)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // Each lane its own pair of the table's values, so that over the
                // rounds every pair meets every lane of both halves.
                double a[kLane], b[kLane], out[kOps][kLane];
                for (int t = 0; t < kLane; ++t) a[t] = vals[(i + t) % n], b[t] = vals[(j + 3 * t) % n];
                const double s = vals[(i + j) % n];
                bool any = false;
                (use_avx2 ? pair_ops_avx2 : pair_ops_plain)(a, b, s, out, &any);
                bool want_any = false;
                for (int t = 0; t < kLane; ++t) {
                    SCOPED_TRACE(testing::Message() << (use_avx2 ? "AVX2" : "baseline") << " lane " << t
                                                    << " a " << a[t] << " b " << b[t] << " s " << s);
                    const bool lt = a[t]<b[t], gt = a[t]> b[t];
                    want_any |= lt;
                    EXPECT_EQ(bits(out[kLt][t]), lt ? ones : 0);
                    EXPECT_EQ(bits(out[kGt][t]), gt ? ones : 0);
                    EXPECT_EQ(bits(out[kMin][t]), bits(b[t] < a[t] ? b[t] : a[t]));
                    EXPECT_EQ(bits(out[kMax][t]), bits(a[t] < b[t] ? b[t] : a[t]));
                    EXPECT_EQ(bits(out[kAbs][t]), bits(a[t]) & 0x7fffffffffffffffULL);
                    EXPECT_EQ(bits(out[kSelect][t]), lt ? bits(a[t]) : 0);
                    EXPECT_EQ(bits(out[kAnd][t]), lt && gt ? ones : 0);
                    EXPECT_EQ(bits(out[kOr][t]), lt || gt ? ones : 0);
                    EXPECT_EQ(bits(out[kNot][t]), lt ? 0 : ones);
                    EXPECT_TRUE(same(out[kAdd][t], a[t] + b[t])) << out[kAdd][t];
                    EXPECT_TRUE(same(out[kSub][t], a[t] - b[t])) << out[kSub][t];
                    EXPECT_TRUE(same(out[kMul][t], a[t] * b[t])) << out[kMul][t];
                    EXPECT_TRUE(same(out[kAddS][t], a[t] + s)) << out[kAddS][t];
                    EXPECT_TRUE(same(out[kMulS][t], a[t] * s)) << out[kMulS][t];
                    EXPECT_TRUE(same(out[kSMul][t], s * a[t])) << out[kSMul][t];
                    EXPECT_TRUE(same(out[kInc][t], s + b[t])) << out[kInc][t];
                }
                EXPECT_EQ(any, want_any);
            }
    // A single lane set, in either half, is seen; none set is not.
    for (int t = -1; t < kLane; ++t) {
        paired_mask m{};
        if (t >= 0 && t < 4) m.lo[t] = 1;
        if (t >= 4) m.hi[t - 4] = 1;
        EXPECT_EQ(any_lane(m), t >= 0) << "lane " << t;
    }
}

// The kernels' inputs: a tile of lines along the third axis (or the first),
// their powers, exponentials and a few shells, all as doubles both lane
// types read.
struct kernel_inputs {
    int q = 2, nlines = 3;
    alignas(64) double along[8][kLane];
    double across[kLines][3][8];
    double e1[kLines][16], e2[kLines][16];
    std::vector<double> eq;
    static const int kStride = kLane + 3;
    std::vector<double> basdat, prefact, coef;
    kernel_inputs(int axis, int lines)
    {
        q = axis, nlines = lines;
        for (int k = 0; k < 8; ++k)
            for (int t = 0; t < kLane; ++t) along[k][t] = std::pow(-0.93 + 0.271 * t, k);
        for (int l = 0; l < kLines; ++l)
            for (int ax = 0; ax < 3; ++ax)
                for (int k = 0; k < 8; ++k) across[l][ax][k] = std::pow(0.37 * (ax + 1) - 0.29 * l, k);
        for (int l = 0; l < kLines; ++l)
            for (int i = 0; i < 16; ++i)
                e1[l][i] = std::exp(-0.11 * (i + 1) * (l + 1)), e2[l][i] = std::exp(-0.07 * i - 0.3 * l);
        eq.resize((size_t)16 * kStride);
        for (size_t i = 0; i < eq.size(); ++i) eq[i] = std::exp(-0.013 * (double)i * (double)(i % 7 + 1));
        for (int i = 0; i < 16 * 4; ++i) basdat.push_back(0.4 + 1.37 * std::sin(0.7 * i) * std::sin(0.7 * i));
        for (int i = 0; i < 16; ++i) prefact.push_back(0.9 + 0.2531 * i);
        for (int i = 0; i < 128; ++i) coef.push_back(0.61 * std::cos(1.3 * i));
    }
};

template <bool Lines3, class V>
__attribute__((always_inline)) inline void lines_of(const kernel_inputs &in, tile_lines_of<V> &t)
{
    t.nlines = in.nlines;
    t.Pq = reinterpret_cast<const V *>(in.along);
    for (int l = 0; l < in.nlines; ++l) {
        for (int ax = 0; ax < 3; ++ax) t.Pl[l][ax] = ax == in.q ? nullptr : in.across[l][ax];
        t.r2[l] = axis_powers<Lines3>(t, l, 0, 2) + axis_powers<Lines3>(t, l, 1, 2) +
                  axis_powers<Lines3>(t, l, 2, 2);
        t.e1[l] = in.e1[l];
        t.e2[l] = in.e2[l];
    }
}

// Records a kind's functions as its sink sees them.
template <class V>
struct recorder {
    int nlines;
    std::vector<double> *out;
    template <class Value>
    __attribute__((always_inline)) void operator()(const int, Value value)
    {
        for (int l = 0; l < nlines; ++l) {
            double v[kLane];
            store_lanes(v, value(l));
            out->insert(out->end(), v, v + kLane);
        }
    }
};

// Every kernel on lanes of type V, their results appended to out as doubles.
template <bool Lines3, class V, class M>
__attribute__((always_inline)) inline void run_kernels(kernel_inputs &in, std::vector<double> &out)
{
    tile_lines_of<V> t;
    lines_of<Lines3>(in, t);
    auto put = [&](const V &v) {
        double d[kLane];
        store_lanes(d, v);
        out.insert(out.end(), d, d + kLane);
    };
    for (int l = 0; l < t.nlines; ++l) put(t.r2[l]);
    static V table[SHELL_MAX_CART][kLines], maxima[kLines], work[4 * kLines];
    // Every type's angular row, the p and d6 ones also as the compiler knows them.
    for (int type = 1; type <= SHELL_MAX_TYPE; ++type) {
        const int npw = std::max(3, shell_l(type) + 1);
        if (type == 2)
            angular_rows<Lines3, 2>(t, 2, npw, table, maxima);
        else if (type == 5)
            angular_rows<Lines3, 5>(t, 5, npw, table, maxima);
        else
            angular_rows<Lines3, 0>(t, type, npw, table, maxima);
        for (int f = 0; f < shell_size(type); ++f)
            for (int l = 0; l < t.nlines; ++l) put(table[f][l]);
        for (int l = 0; l < t.nlines; ++l) put(maxima[l]);
    }
    // Radial values of the counts the workers know and of others, the
    // screen of each, and each kind's functions through both sinks.
    const int radial[][3] = {{1, 1, 1}, {3, 1, 5}, {6, 1, 7}, {1, 2, 1}, {3, 2, 3}, {2, 3, 8}, {4, 2, 2}};
    for (const auto &c : radial) {
        shell sh{};
        sh.type = c[2], sh.size = shell_size(c[2]), sh.ngc = c[1], sh.nprim = c[0], sh.nfirst = 1;
        sh.basdat = in.basdat.data();
        sh.prefact = in.prefact.data();
        const int k = c[2] == 3 ? 2 : c[1];
        shell_radial(t, sh, k, in.eq.data(), kernel_inputs::kStride, 2, work);
        for (int j = 0; j < k; ++j)
            for (int l = 0; l < t.nlines; ++l) put(work[j * kLines + l]);
        for (const double acc : {1e-30, 0.2, 0.45}) {
            M counted[kLines];
            const bool any = screen_shell(t, work, k, sh.type == 1 ? nullptr : maxima, sh.type == 3, 1.2, 0.8,
                                          acc, counted);
            out.push_back(any);
            for (int l = 0; l < t.nlines; ++l) put(lane_select(counted[l], splat<V>(1.0)));
        }
        M counted[kLines];
        for (int l = 0; l < kLines; ++l) counted[l] = t.r2[0] < splat<V>(0.5 + 0.2 * l);
        // The angular row of the shell's type: table holds type 13's, which
        // has the most factors, so each kind reads real values.
        V acc[kLines] = {};
        orbital_sum_of<V, M> orb{in.coef.data(), counted, t.nlines, acc};
        std::vector<double> cols(((size_t)k * sh.size + 4) * kDensityTile);
        std::vector<const double *> rows;
        density_columns<std::vector<const double *>, V, M> den{in.coef.data(), 2,           counted,
                                                               t.nlines,       cols.data(), &rows};
        recorder<V> rec{t.nlines, &out};
        if (sh.type == 1) {
            s_shell_functions(k, work, orb), s_shell_functions(k, work, den), s_shell_functions(k, work, rec);
        } else if (sh.type == 3) {
            l_shell_functions(table, work, orb), l_shell_functions(table, work, den),
                l_shell_functions(table, work, rec);
        } else {
            angular_shell_functions(k, sh.size, table, work, orb);
            angular_shell_functions(k, sh.size, table, work, den);
            angular_shell_functions(k, sh.size, table, work, rec);
        }
        for (int l = 0; l < t.nlines; ++l) put(acc[l]);
        out.insert(out.end(), cols.begin(), cols.begin() + (long)(rows.size() * kDensityTile));
    }
}

// Each lane type and orientation a function of its own, for the baseline
// and for AVX2 with FMA (small functions keep this unit's build short).
template <bool Lines3, class V, class M>
__attribute__((noinline)) void kernels_plain(kernel_inputs &in, std::vector<double> &out)
{
    run_kernels<Lines3, V, M>(in, out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
template <bool Lines3, class V, class M>
__attribute__((noinline, target("avx2,fma"))) void kernels_avx2(kernel_inputs &in, std::vector<double> &out)
{
    run_kernels<Lines3, V, M>(in, out);
}
#else
template <bool Lines3, class V, class M>
void kernels_avx2(kernel_inputs &in, std::vector<double> &out)
{
    kernels_plain<Lines3, V, M>(in, out);
}
#endif

// The kernels at tiles of 1, 3 and all lines along each axis, on lanes of type V.
template <class V, class M>
void kernels_on(const bool avx2, std::vector<double> &out)
{
    for (int lines : {1, 3, kLines}) {
        kernel_inputs along2(2, lines), along0(0, lines), along1(1, lines);
        (avx2 ? kernels_avx2<true, V, M> : kernels_plain<true, V, M>)(along2, out);
        (avx2 ? kernels_avx2<false, V, M> : kernels_plain<false, V, M>)(along0, out);
        (avx2 ? kernels_avx2<false, V, M> : kernels_plain<false, V, M>)(along1, out);
    }
}

TEST(VelpointDensityLanePairs, TheKernelsOnPairsGiveTheEightLaneKernelsBits)
{
    for (int use_avx2 = 0; use_avx2 < (have_avx2_fma() ? 2 : 1); ++use_avx2) {
        SCOPED_TRACE(use_avx2 ? "AVX2 and FMA" : "baseline");
        std::vector<double> eight, pairs;
        kernels_on<lanes, lane_mask>(use_avx2 != 0, eight);
        kernels_on<paired_lanes, paired_mask>(use_avx2 != 0, pairs);
        ASSERT_EQ(eight.size(), pairs.size());
        ASSERT_GT(eight.size(), 10000u);
        size_t differ = 0, first = eight.size();
        for (size_t i = 0; i < eight.size(); ++i)
            if (bits(eight[i]) != bits(pairs[i])) {
                ++differ;
                if (first == eight.size()) first = i;
            }
        EXPECT_EQ(differ, 0u) << "first at " << first << ": " << eight[first] << " against " << pairs[first];
    }
}

}  // namespace
