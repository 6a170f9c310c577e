#include "velpoint/boys.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "velpoint/frame.h"
#include "velpoint/kernel_select.h"

namespace velpoint {

namespace {

const double kStep = 0.05;
const int kTaylor = 6;  // K
const double kSeriesLimit = 500.0;
const double kSqrtHalfPi = 1.2533141373155;

}  // namespace

// The tables of one order: built by build_table, then only read.
struct boys_table {
    double acc = 1e-15;
    double *dfact = nullptr;  // n!!, index 0..dfact_top
    int dfact_top = -1;
    double *den = nullptr;  // FMCH_DEN[i] = 1/(2i-1)
    int den_len = 0;
    double **rows = nullptr;  // rows 0..N+K
    int *row_len = nullptr;   // points per row
    double *xfl = nullptr;    // last abscissa of row m, 0..N
    int order = -1;           // built order N
    // Evaluation copies: for order m, point j: F_m..F_(m+K) at x_j side by
    // side, and exp(-x_j); built from the rows after every table build.
    double **inter = nullptr;  // orders 0..inter_order
    int inter_order = -1;
    double *exp = nullptr;
    // The same values with exp(-x_j) as the eighth, one 64-byte line a point,
    // for the vector forms (eight lines loaded and transposed in registers).
    double **lines = nullptr;    // orders 0..inter_order
    bool series_failed = false;  // set by top_series, read by the table build

    boys_table() = default;
    boys_table(const boys_table &) = delete;
    boys_table &operator=(const boys_table &) = delete;
    ~boys_table();
};

namespace {

const char *const kNoTable = "Fmch: memory allocation for lookup table failed.";

void fatal(const char *msg)
{
    vp_fail("%s", msg);
}

void free_inter(boys_table &fm)
{
    if (fm.inter) {
        for (int m = 0; m <= fm.inter_order; ++m) std::free(fm.inter[m]);
        std::free(fm.inter);
    }
    if (fm.lines) {
        for (int m = 0; m <= fm.inter_order; ++m) std::free(fm.lines[m]);
        std::free(fm.lines);
    }
    std::free(fm.exp);
    fm.inter = nullptr;
    fm.lines = nullptr;
    fm.exp = nullptr;
    fm.inter_order = -1;
}

bool build_inter(boys_table &fm)
{
    free_inter(fm);
    const int K = kTaylor;
    fm.inter = static_cast<double **>(std::calloc(fm.order + 1, sizeof(double *)));
    fm.lines = static_cast<double **>(std::calloc(fm.order + 1, sizeof(double *)));
    if (!fm.inter || !fm.lines) return fatal(kNoTable), false;
    fm.inter_order = fm.order;
    static_assert(kTaylor + 2 == 8, "a line holds the seven Taylor values and exp(-x_j)");
    for (int m = 0; m <= fm.order; ++m) {
        int len = fm.row_len[m];
        double *t = static_cast<double *>(std::malloc(sizeof(double) * len * (K + 1)));
        double *l = static_cast<double *>(std::aligned_alloc(64, sizeof(double) * 8 * len));
        fm.inter[m] = t;
        fm.lines[m] = l;
        if (!t || !l) return fatal(kNoTable), false;
        for (int j = 0; j < len; ++j) {
            double *line = l + static_cast<size_t>(8) * j;
            for (int k = 0; k <= K; ++k) t[j * (K + 1) + k] = line[k] = fm.rows[m + k][j];
            line[7] = std::exp(-(j * kStep));
        }
    }
    int top = fm.row_len[fm.order];
    fm.exp = static_cast<double *>(std::malloc(sizeof(double) * top));
    if (!fm.exp) return fatal(kNoTable), false;
    for (int j = 0; j < top; ++j) fm.exp[j] = std::exp(-(j * kStep));
    return true;
}

void discard_table(boys_table &fm)
{
    free_inter(fm);
    if (fm.order >= 0 || fm.rows) {
        if (fm.rows) {
            for (int m = 0; m <= fm.order + kTaylor; ++m) std::free(fm.rows[m]);
            std::free(fm.rows);
        }
        std::free(fm.row_len);
        std::free(fm.xfl);
        fm.rows = nullptr;
        fm.row_len = nullptr;
        fm.xfl = nullptr;
        fm.order = -1;
    }
}

// Asymptotic form sqrt(pi/2) (1/(2x))^(m+1/2) (2m-1)!! for x > 0.
double asymptotic(const boys_table &fm, int m, double x)
{
    double b = 0.5 / x;
    double a = kSqrtHalfPi * std::sqrt(b);
    if (m == 1) {
        a *= b;
    } else if (m > 1) {
        double bm = 1.0;
        for (int k = 0; k < m; ++k) bm *= b;
        a *= bm * fm.dfact[2 * m - 1];
    }
    return a;
}

// Series for the top order v at x: F_v(x) = exp(-x)/2 * sum_k t_k.
double top_series(boys_table &fm, int v, double x)
{
    double vh = v + 0.5;
    double t = 1.0 / vh;
    double s = t;
    for (int k = 1;; ++k) {
        double den = vh + k;
        if (den > v + kSeriesLimit) {
            vp_fail("Fmch: summation failed for v=%d x=%g ACC=%g\n", v, x, fm.acc);
            fm.series_failed = true;
            return 0.0;
        }
        t = t * x / den;
        s += t;
        if (std::fabs(t / s) <= fm.acc) break;
    }
    return 0.5 * std::exp(-x) * s;
}

bool row_done(const boys_table &fm, int m, double f, double x)
{
    double a = (x == 0.0) ? 2.0 * f : asymptotic(fm, m, x);
    return std::fabs((f - a) / f) <= fm.acc;
}

int fmch_dfact_table(boys_table &fm, int n)
{
    if (n <= fm.dfact_top) return fm.dfact_top;
    double *t = static_cast<double *>(std::realloc(fm.dfact, sizeof(double) * (n + 1)));
    if (!t) return fatal("Fmch: memory allocation for double factorial table failed."), fm.dfact_top;
    fm.dfact = t;
    int old = fm.dfact_top;
    for (int k = 0; k <= n; k += 2)
        if (k > old) fm.dfact[k] = (k == 0) ? 1.0 : k * fm.dfact[k - 2];
    for (int k = 1; k <= n; k += 2)
        if (k > old) fm.dfact[k] = (k == 1) ? 1.0 : k * fm.dfact[k - 2];
    fm.dfact_top = n;
    return n;
}

int fmch_table(boys_table &fm, int n)
{
    if (n <= fm.order) return fm.order;
    const int K = kTaylor;
    int old = fm.order;
    // The old top rows served as Taylor derivatives only; they are rebuilt.
    if (fm.rows) {
        for (int m = old + 1; m <= old + K; ++m) {
            std::free(fm.rows[m]);
            fm.rows[m] = nullptr;
        }
    }
    // A failure anywhere below leaves no table at all (the next build starts afresh).
    auto fail = [&](const char *msg) {
        fatal(msg);
        discard_table(fm);
        return -1;
    };
    double **rows = static_cast<double **>(std::realloc(fm.rows, sizeof(double *) * (n + K + 1)));
    if (!rows) return fail(kNoTable);
    fm.rows = rows;
    for (int m = old + 1; m <= n + K; ++m) fm.rows[m] = nullptr;
    int *lens = static_cast<int *>(std::realloc(fm.row_len, sizeof(int) * (n + K + 1)));
    if (!lens) return fail(kNoTable);
    fm.row_len = lens;
    for (int m = old + 1; m <= n + K; ++m) {
        fm.rows[m] = nullptr;
        fm.row_len[m] = 0;
    }
    double *xfl = static_cast<double *>(std::realloc(fm.xfl, sizeof(double) * (n + 1)));
    if (!xfl) return fail("Fmch: memory allocation for xfl array failed.");
    fm.xfl = xfl;
    // Mark the table as covering the new rows so that a fatal path frees them.
    fm.order = n;

    // Top rows n..n+K: series for n+K, recursion down to n.
    int room = 0, count = 0;
    double f[K + 1];
    for (int j = 0;; ++j) {
        double x = j * kStep;
        if (count + 1 > room) {
            room += 500;
            for (int m = n; m <= n + K; ++m) {
                double *r = static_cast<double *>(std::realloc(fm.rows[m], sizeof(double) * room));
                if (!r) return fail(kNoTable);
                fm.rows[m] = r;
            }
        }
        double ex = std::exp(-x);
        fm.series_failed = false;
        f[K] = top_series(fm, n + K, x);
        if (fm.series_failed) {
            discard_table(fm);
            return -1;
        }
        for (int k = K - 1; k >= 0; --k) f[k] = (2.0 * x * f[k + 1] + ex) / (2 * (n + k) + 1);
        for (int k = 0; k <= K; ++k) fm.rows[n + k][count] = f[k];
        ++count;
        if (row_done(fm, n, f[0], x)) {
            fm.xfl[n] = x;
            break;
        }
    }
    for (int m = n; m <= n + K; ++m) {
        double *r = static_cast<double *>(std::realloc(fm.rows[m], sizeof(double) * count));
        if (r) fm.rows[m] = r;
        fm.row_len[m] = count;
    }

    // Lower rows from the row above.
    for (int m = n - 1; m > old; --m) {
        int above = fm.row_len[m + 1];
        double *r = static_cast<double *>(std::malloc(sizeof(double) * above));
        if (!r) return fail(kNoTable);
        fm.rows[m] = r;
        int cnt = 0;
        for (int j = 0;; ++j) {
            if (j >= above) return fail("Fmch: mismatch in number of terms. Cannot continue.");
            double x = j * kStep;
            double v = (2.0 * x * fm.rows[m + 1][j] + std::exp(-x)) / (2 * m + 1);
            r[cnt++] = v;
            if (row_done(fm, m, v, x)) {
                fm.xfl[m] = x;
                break;
            }
        }
        double *s = static_cast<double *>(std::realloc(r, sizeof(double) * cnt));
        if (s) fm.rows[m] = s;
        fm.row_len[m] = cnt;
    }
    return n;
}

// The table of orders 0..n at accuracy acc; null when it cannot be built
// (the reason given to vp_fail).
boys_table *build_table(int n, double acc)
{
    boys_table *t = new (std::nothrow) boys_table;
    if (!t) return fatal(kNoTable), nullptr;
    boys_table &fm = *t;
    fm.acc = acc;
    fm.den_len = n + kTaylor + 2;
    fm.den = static_cast<double *>(std::calloc(fm.den_len, sizeof(double)));
    bool ok = fm.den != nullptr;
    if (!ok) fatal("Fmch fmch_init: cannot allocate FMCH_DEN");
    if (ok) {
        for (int i = 0; i < fm.den_len; ++i) fm.den[i] = 1.0 / (2 * i - 1);
        ok = fmch_dfact_table(fm, 2 * (n + kTaylor) - 1) >= 2 * (n + kTaylor) - 1 && fmch_table(fm, n) >= n &&
             build_inter(fm);
    }
    if (!ok) {
        delete t;
        return nullptr;
    }
    return t;
}

// One slot per order: its table is built by the first caller that needs it
// (std::call_once) and only read after, by any thread, until the process ends.
struct table_slot {
    std::once_flag once;
    const boys_table *table = nullptr;
};

}  // namespace

boys_table::~boys_table()
{
    discard_table(*this);
    std::free(den);
    std::free(dfact);
}

const boys_table *fmch_table_of(int n)
{
    if (n < 0) n = 0;
    if (n > kFmchMaxOrder) {
        vp_fail("Fmch: order %d is beyond the largest table order, %d\n", n, kFmchMaxOrder);
        return nullptr;
    }
    static table_slot slots[kFmchMaxOrder + 1];
    table_slot &s = slots[n];
    std::call_once(s.once, [&s, n] { s.table = build_table(n, 1e-15); });
    return s.table;
}

// t_0 = sqrt(pi/(4x)) erfc(sqrt(x)) <= exp(-x)/(2x), as erfc(z) <= exp(-z^2)/(z sqrt(pi));
// by parts t_m = (exp(-x) + (2m-1) t_(m-1))/(2x), which grows with t_(m-1), so
// the same recursion from the bound of t_0 bounds every order.
void fmch_asymptotic_excess(double *t, int n, double x)
{
    const double e = std::exp(-x), h = 0.5 / x;
    t[0] = e * h;
    for (int m = 1; m <= n; ++m) t[m] = (e + (2 * m - 1) * t[m - 1]) * h;
}

void fmch_vector(const boys_table &fm, double *values, int n, double x)
{
    double fn, ex;
    if (x <= fm.xfl[n]) {
        // Nearest table point (the lower one when both are equally near),
        // Taylor series in d = x_j - x with the higher orders as derivatives.
        int i = static_cast<int>(x * (1.0 / kStep));
        double dlo = i * kStep - x;
        double dhi = (i + 1) * kStep - x;
        int j = (std::fabs(dhi) < std::fabs(dlo)) ? i + 1 : i;
        if (j >= fm.row_len[n]) j = fm.row_len[n] - 1;
        const double d = j * kStep - x;
        const double *t = fm.inter[n] + j * (kTaylor + 1);
        static_assert(kTaylor == 6, "the Taylor sums below have six terms");
        fn =
            t[0] +
            d * (t[1] + d * (1.0 / 2) *
                            (t[2] + d * (1.0 / 3) *
                                        (t[3] + d * (1.0 / 4) *
                                                    (t[4] + d * (1.0 / 5) * (t[5] + d * (1.0 / 6) * t[6])))));
        values[n] = fn;
        if (n == 0) return;
        // exp(-x) = exp(-x_j) exp(d), the second factor by its series.
        ex = fm.exp[j] *
             (1.0 + d * (1.0 + d * (1.0 / 2) *
                                   (1.0 + d * (1.0 / 3) *
                                              (1.0 + d * (1.0 / 4) *
                                                         (1.0 + d * (1.0 / 5) * (1.0 + d * (1.0 / 6)))))));
    } else {
        fmch_vector_far(values, n, x);
        return;
    }
    // Downward recursion with the exp(-x) term also past x = 40: dropping it
    // there costs accuracy in the low orders for no measurable gain.
    const double x2 = 2.0 * x;
    for (int m = n - 1; m >= 0; --m) values[m] = (x2 * values[m + 1] + ex) * fm.den[m + 1];
}

namespace {

void rows_scalar(const boys_table &fm, double *values, int stride, int n, const double *x, int count)
{
    double F[64];
    for (int k = 0; k < count; ++k) {
        fmch_vector(fm, F, n, x[k]);
        for (int m = 0; m <= n; ++m) values[m * stride + k] = F[m];
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Four points' lines of table points j (fm.lines), transposed: t[c] holds
// value c of the four points (t[7] exp(-x_j)). Eight 32-byte loads and
// sixteen shuffles in place of eight gathers: the same numbers.
__attribute__((target("avx2,fma"), always_inline)) inline void load_lines_avx2(const double *tab, __m128i j,
                                                                               __m256d t[8])
{
    alignas(16) int idx[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(idx), j);
    for (size_t h = 0; h < 8; h += 4) {
        __m256d r[4];
        for (int i = 0; i < 4; ++i) r[i] = _mm256_load_pd(tab + 8 * static_cast<size_t>(idx[i]) + h);
        const __m256d a0 = _mm256_unpacklo_pd(r[0], r[1]), a1 = _mm256_unpackhi_pd(r[0], r[1]);
        const __m256d a2 = _mm256_unpacklo_pd(r[2], r[3]), a3 = _mm256_unpackhi_pd(r[2], r[3]);
        t[h] = _mm256_permute2f128_pd(a0, a2, 0x20);
        t[h + 1] = _mm256_permute2f128_pd(a1, a3, 0x20);
        t[h + 2] = _mm256_permute2f128_pd(a0, a2, 0x31);
        t[h + 3] = _mm256_permute2f128_pd(a1, a3, 0x31);
    }
}

// fmch_vector's steps for four arguments at once (the table lines by load_lines_avx2).
__attribute__((target("avx2,fma"))) void rows_avx2(const boys_table &fm, double *values, int stride, int n,
                                                   const double *x, int count)
{
    const double *tab = fm.lines[n];
    const __m256d step = _mm256_set1_pd(kStep), inv = _mm256_set1_pd(1.0 / kStep);
    const __m256d sign = _mm256_set1_pd(-0.0), one = _mm256_set1_pd(1.0);
    const __m128i last = _mm_set1_epi32(fm.row_len[n] - 1);
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d xv = _mm256_loadu_pd(x + k);
        const __m128i i = _mm256_cvttpd_epi32(_mm256_mul_pd(xv, inv));
        const __m256d di = _mm256_cvtepi32_pd(i);
        const __m256d dlo = _mm256_sub_pd(_mm256_mul_pd(di, step), xv);
        const __m256d dhi = _mm256_sub_pd(_mm256_mul_pd(_mm256_add_pd(di, one), step), xv);
        // j = i + 1 where |dhi| < |dlo|
        const __m256d up =
            _mm256_cmp_pd(_mm256_andnot_pd(sign, dhi), _mm256_andnot_pd(sign, dlo), _CMP_LT_OQ);
        const __m128i upi = _mm256_cvtpd_epi32(_mm256_and_pd(up, one));
        __m128i j = _mm_min_epi32(_mm_add_epi32(i, upi), last);
        const __m256d d = _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(j), step), xv);
        __m256d t[8];
        load_lines_avx2(tab, j, t);
        static_assert(kTaylor == 6, "the Taylor sums below have six terms");
        __m256d fn = _mm256_mul_pd(_mm256_mul_pd(d, _mm256_set1_pd(1.0 / 6)), t[6]);
        fn = _mm256_mul_pd(_mm256_mul_pd(d, _mm256_set1_pd(1.0 / 5)), _mm256_add_pd(t[5], fn));
        fn = _mm256_mul_pd(_mm256_mul_pd(d, _mm256_set1_pd(1.0 / 4)), _mm256_add_pd(t[4], fn));
        fn = _mm256_mul_pd(_mm256_mul_pd(d, _mm256_set1_pd(1.0 / 3)), _mm256_add_pd(t[3], fn));
        fn = _mm256_mul_pd(_mm256_mul_pd(d, _mm256_set1_pd(1.0 / 2)), _mm256_add_pd(t[2], fn));
        fn = _mm256_mul_pd(d, _mm256_add_pd(t[1], fn));
        fn = _mm256_add_pd(t[0], fn);
        _mm256_storeu_pd(values + n * stride + k, fn);
        if (n == 0) continue;
        __m256d e = _mm256_add_pd(one, _mm256_mul_pd(d, _mm256_set1_pd(1.0 / 6)));
        e = _mm256_add_pd(one, _mm256_mul_pd(_mm256_mul_pd(d, _mm256_set1_pd(1.0 / 5)), e));
        e = _mm256_add_pd(one, _mm256_mul_pd(_mm256_mul_pd(d, _mm256_set1_pd(1.0 / 4)), e));
        e = _mm256_add_pd(one, _mm256_mul_pd(_mm256_mul_pd(d, _mm256_set1_pd(1.0 / 3)), e));
        e = _mm256_add_pd(one, _mm256_mul_pd(_mm256_mul_pd(d, _mm256_set1_pd(1.0 / 2)), e));
        e = _mm256_add_pd(one, _mm256_mul_pd(d, e));
        const __m256d ex = _mm256_mul_pd(t[7], e);
        const __m256d x2 = _mm256_add_pd(xv, xv);
        __m256d f = fn;
        for (int m = n - 1; m >= 0; --m) {
            f = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(x2, f), ex), _mm256_set1_pd(fm.den[m + 1]));
            _mm256_storeu_pd(values + m * stride + k, f);
        }
    }
    if (k < count) rows_scalar(fm, values + k, stride, n, x + k, count - k);
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The lines of table points j[0..7] (fm.lines), transposed: t[c] holds
// value c of the eight points. Eight 64-byte loads and 24 shuffles in place of
// eight gathers (the table values and exp(-x_j)): the same numbers.
__attribute__((target("avx512f"), always_inline)) inline void load_lines(const double *tab, __m256i j,
                                                                         __m512d t[8])
{
    alignas(32) int idx[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(idx), j);
    __m512d r[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm512_load_pd(tab + 8 * static_cast<size_t>(idx[i]));
    // Pairs of points, then fours, then eights (the zero-masked unpacks: GCC 12
    // warns of the unset source the plain ones pass).
    const __m512d s[8] = {
        _mm512_maskz_unpacklo_pd(0xFF, r[0], r[1]), _mm512_maskz_unpackhi_pd(0xFF, r[0], r[1]),
        _mm512_maskz_unpacklo_pd(0xFF, r[2], r[3]), _mm512_maskz_unpackhi_pd(0xFF, r[2], r[3]),
        _mm512_maskz_unpacklo_pd(0xFF, r[4], r[5]), _mm512_maskz_unpackhi_pd(0xFF, r[4], r[5]),
        _mm512_maskz_unpacklo_pd(0xFF, r[6], r[7]), _mm512_maskz_unpackhi_pd(0xFF, r[6], r[7])};
    const __m512i lo4 = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
    const __m512i hi4 = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
    // u[0]: values 0 and 4 of points 0-3, u[1]: 1 and 5, u[2]: 2 and 6, u[3]: 3 and 7; u[4..7] of points 4-7.
    const __m512d u[8] = {_mm512_permutex2var_pd(s[0], lo4, s[2]), _mm512_permutex2var_pd(s[1], lo4, s[3]),
                          _mm512_permutex2var_pd(s[0], hi4, s[2]), _mm512_permutex2var_pd(s[1], hi4, s[3]),
                          _mm512_permutex2var_pd(s[4], lo4, s[6]), _mm512_permutex2var_pd(s[5], lo4, s[7]),
                          _mm512_permutex2var_pd(s[4], hi4, s[6]), _mm512_permutex2var_pd(s[5], hi4, s[7])};
    const __m512i lo8 = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0);
    const __m512i hi8 = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
    for (int c = 0; c < 4; ++c) {
        t[c] = _mm512_permutex2var_pd(u[c], lo8, u[4 + c]);
        t[c + 4] = _mm512_permutex2var_pd(u[c], hi8, u[4 + c]);
    }
}

// fmch_vector's steps for eight arguments at once (the table lines by
// load_lines); the last ones as rows_avx2 does them. The masked forms
// throughout: GCC 12 warns of the unset source the plain ones pass.
__attribute__((target("avx512f"))) void rows_avx512(const boys_table &fm, double *values, int stride, int n,
                                                    const double *x, int count)
{
    const double *tab = fm.lines[n];
    const __m512d step = _mm512_set1_pd(kStep), inv = _mm512_set1_pd(1.0 / kStep);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m256i last = _mm256_set1_epi32(fm.row_len[n] - 1);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m512d xv = _mm512_loadu_pd(x + k);
        const __m256i i = _mm512_maskz_cvttpd_epi32(0xFF, _mm512_mul_pd(xv, inv));
        const __m512d di = _mm512_maskz_cvtepi32_pd(0xFF, i);
        const __m512d dlo = _mm512_sub_pd(_mm512_mul_pd(di, step), xv);
        const __m512d dhi = _mm512_sub_pd(_mm512_mul_pd(_mm512_add_pd(di, one), step), xv);
        // j = i + 1 where |dhi| < |dlo|
        const __mmask8 up = _mm512_cmp_pd_mask(_mm512_abs_pd(dhi), _mm512_abs_pd(dlo), _CMP_LT_OQ);
        const __m256i upi = _mm512_maskz_cvtpd_epi32(0xFF, _mm512_maskz_mov_pd(up, one));
        const __m256i j = _mm256_min_epi32(_mm256_add_epi32(i, upi), last);
        const __m512d d = _mm512_sub_pd(_mm512_mul_pd(_mm512_maskz_cvtepi32_pd(0xFF, j), step), xv);
        __m512d t[8];
        load_lines(tab, j, t);
        static_assert(kTaylor == 6, "the Taylor sums below have six terms");
        __m512d fn = _mm512_mul_pd(_mm512_mul_pd(d, _mm512_set1_pd(1.0 / 6)), t[6]);
        fn = _mm512_mul_pd(_mm512_mul_pd(d, _mm512_set1_pd(1.0 / 5)), _mm512_add_pd(t[5], fn));
        fn = _mm512_mul_pd(_mm512_mul_pd(d, _mm512_set1_pd(1.0 / 4)), _mm512_add_pd(t[4], fn));
        fn = _mm512_mul_pd(_mm512_mul_pd(d, _mm512_set1_pd(1.0 / 3)), _mm512_add_pd(t[3], fn));
        fn = _mm512_mul_pd(_mm512_mul_pd(d, _mm512_set1_pd(1.0 / 2)), _mm512_add_pd(t[2], fn));
        fn = _mm512_mul_pd(d, _mm512_add_pd(t[1], fn));
        fn = _mm512_add_pd(t[0], fn);
        _mm512_storeu_pd(values + static_cast<size_t>(n) * stride + k, fn);
        if (n == 0) continue;
        __m512d e = _mm512_add_pd(one, _mm512_mul_pd(d, _mm512_set1_pd(1.0 / 6)));
        e = _mm512_add_pd(one, _mm512_mul_pd(_mm512_mul_pd(d, _mm512_set1_pd(1.0 / 5)), e));
        e = _mm512_add_pd(one, _mm512_mul_pd(_mm512_mul_pd(d, _mm512_set1_pd(1.0 / 4)), e));
        e = _mm512_add_pd(one, _mm512_mul_pd(_mm512_mul_pd(d, _mm512_set1_pd(1.0 / 3)), e));
        e = _mm512_add_pd(one, _mm512_mul_pd(_mm512_mul_pd(d, _mm512_set1_pd(1.0 / 2)), e));
        e = _mm512_add_pd(one, _mm512_mul_pd(d, e));
        const __m512d ex = _mm512_mul_pd(t[7], e);
        const __m512d x2 = _mm512_add_pd(xv, xv);
        __m512d f = fn;
        for (int m = n - 1; m >= 0; --m) {
            f = _mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(x2, f), ex), _mm512_set1_pd(fm.den[m + 1]));
            _mm512_storeu_pd(values + static_cast<size_t>(m) * stride + k, f);
        }
    }
    if (k < count) rows_avx2(fm, values + k, stride, n, x + k, count - k);
}
#endif

}  // namespace

decltype(kernel_select::boys_rows) pick_boys_rows()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return rows_avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return rows_avx2;
#endif
    return rows_scalar;
}

void fmch_vector_rows(const boys_table &t, double *values, int stride, int n, const double *x, int count)
{
    kernels().boys_rows(t, values, stride, n, x, count);
}

int fmch_order(const boys_table &t)
{
    return t.order;
}
double fmch_xfl(const boys_table &t, int m)
{
    return (m >= 0 && m <= t.order) ? t.xfl[m] : -1.0;
}
int fmch_dfact_top(const boys_table &t)
{
    return t.dfact_top;
}
double fmch_dfact(const boys_table &t, int k)
{
    return (k >= 0 && k <= t.dfact_top) ? t.dfact[k] : 0.0;
}

}  // namespace velpoint
