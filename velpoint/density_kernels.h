// The density workers' kernels, one per step of a shell's values over a tile
// of grid points (internal to velpoint): the angular rows of a shell type,
// the contracted radial values, the screen, and the functions of each shell
// kind (s, l, and the types with angular rows) handed to a sink (an orbital's
// sum or a density's columns). The tile's lines go side by side, a vector of
// lanes each (one lane a point), with the same operations in every lane.
// The kernels take the lane type as a template argument: the eight-lane
// vector `lanes`, or `paired_lanes` (the AVX2 workers'), with the same
// numbers in every lane.
//
// Every kernel is inlined into the workers of each vector width
// (density.cpp), so no vector of this width crosses a call (the warning of
// its calling convention is for calls). The tests call them as they stand
// with values made on the test side.
#ifndef VELPOINT_DENSITY_KERNELS_H
#define VELPOINT_DENSITY_KERNELS_H

#include <cstddef>
#include <cstring>

#include "util/basis_functions.h"
#include "velpoint/basis.h"
#include "velpoint/tile_density.h"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace velpoint {
namespace density_kernels {

// Points of one line of a tile, along the grid's fastest axis.
const int kLane = 8;
// Lines of a tile: the density kernel's tile holds kLines x kLane points.
const int kLines = kDensityTile / kLane;

// Eight doubles: the points of one line of a tile, one lane a point.
typedef double lanes __attribute__((vector_size(64)));
typedef long long lane_mask __attribute__((vector_size(64)));

// Powers of a coordinate difference that no range reaches: a lane past the
// end of a line, or a point out of the atom's range on the fastest axis, is
// out of range of every shell and so never counts.
const double kFar[8] = {1, 1e30, 1e60, 1e90, 1e120, 1e150, 1e180, 1e210};

// x in every lane, as lane 0 copied into all: the compiler makes that one
// broadcast, where the list of eight copies became eight masked broadcasts
// (one a lane) in the AVX-512 version wherever the powers go into arrays.
template <class V = lanes>
__attribute__((always_inline)) inline V splat(double x);

template <>
__attribute__((always_inline)) inline lanes splat<lanes>(double x)
{
#if defined(__clang__)
    const lanes v = {x};
    return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0);
#else
    return __builtin_shuffle(lanes{x}, lane_mask{});
#endif
}

template <class V = lanes>
__attribute__((always_inline)) inline V load_lanes(const double *p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

__attribute__((always_inline)) inline void store_lanes(double *p, lanes v)
{
    std::memcpy(p, &v, sizeof v);
}

__attribute__((always_inline)) inline bool any_lane(lane_mask m)
{
    long long a = 0;
    for (int t = 0; t < kLane; ++t) a |= m[t];
    return a != 0;
}

// The lanes of x where m is set, 0 elsewhere (selected by bits: the
// compiler's vector selects of this width fail where it has narrower ones).
__attribute__((always_inline)) inline lanes lane_select(lane_mask m, lanes x)
{
    return (lanes)((lane_mask)x & m);
}

__attribute__((always_inline)) inline lanes lane_abs(lanes x)
{
    return (lanes)((lane_mask)x & (lane_mask{} + 0x7fffffffffffffffLL));
}

__attribute__((always_inline)) inline lanes lane_min(lanes a, lanes b)
{
    const lane_mask m = b < a;
    return (lanes)(((lane_mask)b & m) | ((lane_mask)a & ~m));
}

__attribute__((always_inline)) inline lanes lane_max(lanes a, lanes b)
{
    const lane_mask m = a < b;
    return (lanes)(((lane_mask)b & m) | ((lane_mask)a & ~m));
}

// The same eight lanes as two vectors of four, for the AVX2 workers: GCC
// keeps a vector of eight doubles where the processor has only four-double
// registers in memory, splits every operation through the stack and makes
// each compare eight scalar ones, where a pair of halves stays in two
// registers and compares with one instruction a half. Each operation is the
// eight-lane one half by half, so every lane takes the same steps in the same
// order and gets the same number (a product added becomes the same fused
// multiply-add in both).
typedef double half_lanes __attribute__((vector_size(32)));
typedef long long half_mask __attribute__((vector_size(32)));

struct paired_mask {
    half_mask lo, hi;
};

struct paired_lanes {
    half_lanes lo, hi;
    double operator[](const int i) const { return i < 4 ? lo[i] : hi[i - 4]; }
};

static_assert(sizeof(paired_lanes) == sizeof(lanes) && sizeof(paired_mask) == sizeof(lane_mask),
              "a pair of halves is the eight lanes' block");

__attribute__((always_inline)) inline paired_lanes operator+(const paired_lanes a, const paired_lanes b)
{
    return paired_lanes{a.lo + b.lo, a.hi + b.hi};
}

__attribute__((always_inline)) inline paired_lanes operator-(const paired_lanes a, const paired_lanes b)
{
    return paired_lanes{a.lo - b.lo, a.hi - b.hi};
}

__attribute__((always_inline)) inline paired_lanes operator*(const paired_lanes a, const paired_lanes b)
{
    return paired_lanes{a.lo * b.lo, a.hi * b.hi};
}

__attribute__((always_inline)) inline paired_lanes operator+(const paired_lanes a, const double b)
{
    return paired_lanes{a.lo + b, a.hi + b};
}

__attribute__((always_inline)) inline paired_lanes operator*(const paired_lanes a, const double b)
{
    return paired_lanes{a.lo * b, a.hi * b};
}

__attribute__((always_inline)) inline paired_lanes operator*(const double a, const paired_lanes b)
{
    return paired_lanes{a * b.lo, a * b.hi};
}

__attribute__((always_inline)) inline paired_mask operator<(const paired_lanes a, const paired_lanes b)
{
    return paired_mask{a.lo < b.lo, a.hi < b.hi};
}

__attribute__((always_inline)) inline paired_mask operator>(const paired_lanes a, const paired_lanes b)
{
    return paired_mask{a.lo > b.lo, a.hi > b.hi};
}

__attribute__((always_inline)) inline paired_mask operator&(const paired_mask a, const paired_mask b)
{
    return paired_mask{a.lo & b.lo, a.hi & b.hi};
}

__attribute__((always_inline)) inline paired_mask operator|(const paired_mask a, const paired_mask b)
{
    return paired_mask{a.lo | b.lo, a.hi | b.hi};
}

__attribute__((always_inline)) inline paired_mask operator~(const paired_mask m)
{
    return paired_mask{~m.lo, ~m.hi};
}

__attribute__((always_inline)) inline paired_lanes &operator+=(paired_lanes &a, const paired_lanes b)
{
    a.lo += b.lo;
    a.hi += b.hi;
    return a;
}

__attribute__((always_inline)) inline paired_mask &operator|=(paired_mask &a, const paired_mask b)
{
    a.lo |= b.lo;
    a.hi |= b.hi;
    return a;
}

template <>
__attribute__((always_inline)) inline paired_lanes splat<paired_lanes>(double x)
{
    const half_lanes h = {x, x, x, x};
    return paired_lanes{h, h};
}

__attribute__((always_inline)) inline void store_lanes(double *p, const paired_lanes v)
{
    std::memcpy(p, &v.lo, sizeof v.lo);
    std::memcpy(p + 4, &v.hi, sizeof v.hi);
}

__attribute__((always_inline)) inline bool any_lane(const paired_mask m)
{
    const half_mask h = m.lo | m.hi;
    return (h[0] | h[1] | h[2] | h[3]) != 0;
}

__attribute__((always_inline)) inline paired_lanes lane_select(const paired_mask m, const paired_lanes x)
{
    return paired_lanes{(half_lanes)((half_mask)x.lo & m.lo), (half_lanes)((half_mask)x.hi & m.hi)};
}

__attribute__((always_inline)) inline paired_lanes lane_abs(const paired_lanes x)
{
    const half_mask bits = half_mask{} + 0x7fffffffffffffffLL;
    return paired_lanes{(half_lanes)((half_mask)x.lo & bits), (half_lanes)((half_mask)x.hi & bits)};
}

// b where m is set, a elsewhere, half by half (by bits, as the eight-lane version).
__attribute__((always_inline)) inline paired_lanes lane_blend(const paired_mask m, const paired_lanes a,
                                                              const paired_lanes b)
{
    return paired_lanes{(half_lanes)(((half_mask)b.lo & m.lo) | ((half_mask)a.lo & ~m.lo)),
                        (half_lanes)(((half_mask)b.hi & m.hi) | ((half_mask)a.hi & ~m.hi))};
}

__attribute__((always_inline)) inline paired_lanes lane_min(const paired_lanes a, const paired_lanes b)
{
    return lane_blend(b < a, a, b);
}

__attribute__((always_inline)) inline paired_lanes lane_max(const paired_lanes a, const paired_lanes b)
{
    return lane_blend(a < b, a, b);
}

// One atom's view of a tile's lines: the powers of the coordinate
// differences, r^2 and the exponential rows of the two axes across the lines.
template <class V>
struct tile_lines_of {
    int nlines = 0;
    // Along the lines' axis one vector of lanes per power for all lines.
    const V *Pq = nullptr;
    // Per line its powers on each axis: the line's own across it, none
    // (nullptr, the vector Pq) along it.
    const double *Pl[kLines][3] = {};
    V r2[kLines] = {};
    // Per line, exp(-alpha d^2) of its plane on each axis across the lines, by primitive.
    const double *e1[kLines] = {}, *e2[kLines] = {};
};
typedef tile_lines_of<lanes> tile_lines;

// Power k of the coordinate difference on an axis at line l's points.
// Lines3: the lines run along the third axis (that of every 3D grid), so
// which axis has the vector of powers is known to the compiler.
template <bool Lines3, class V>
__attribute__((always_inline)) inline V axis_powers(const tile_lines_of<V> &t, const int l, const int axis,
                                                    const int k)
{
    if (Lines3) return axis == 2 ? t.Pq[k] : splat<V>(t.Pl[l][axis][k]);
    return t.Pl[l][axis] ? splat<V>(t.Pl[l][axis][k]) : t.Pq[k];
}

// The angular row of shell type rt (RT where known to the compiler, 0 where
// not) at every line from the powers up to npw, into table[function][line],
// and each lane's largest |factor| into maxima[line]. The powers past npw
// are never read (a type's row reads powers up to its angular momentum, and
// npw is at least that), which the compiler cannot see through the type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <bool Lines3, int RT, class V>
__attribute__((always_inline)) inline void angular_rows(const tile_lines_of<V> &t, const int rt,
                                                        const int npw, V (*table)[kLines], V *maxima)
{
    for (int l = 0; l < t.nlines; ++l) {
        V X[8], Y[8], Z[8], row[SHELL_MAX_CART];
        for (int e = 0; e < npw; ++e)
            X[e] = axis_powers<Lines3>(t, l, 0, e), Y[e] = axis_powers<Lines3>(t, l, 1, e),
            Z[e] = axis_powers<Lines3>(t, l, 2, e);
        const int n = shell_angular_row(row, RT ? RT : rt, X, Y, Z);
        // The largest in two chains side by side (the same maximum).
        V m0 = V{}, m1 = V{};
        int f = 0;
        for (; f + 1 < n; f += 2) {
            table[f][l] = row[f];
            table[f + 1][l] = row[f + 1];
            m0 = lane_max(m0, lane_abs(row[f]));
            m1 = lane_max(m1, lane_abs(row[f + 1]));
        }
        if (f < n) {
            table[f][l] = row[f];
            m0 = lane_max(m0, lane_abs(row[f]));
        }
        maxima[l] = lane_max(m0, m1);
    }
}
#pragma GCC diagnostic pop

// Contracted radial values of a shell with NP primitives and K columns known
// to the compiler, into work[column * kLines + line]: a line's sums stay in
// registers over the primitives (each lane's terms added in the same order).
// eq: exp(-alpha d^2) along the lines, row (first primitive + i) of qstride
// values from the tile's first point; first: the shell's first primitive.
template <int NP, int K, class V>
__attribute__((always_inline)) inline void contracted_radial(const tile_lines_of<V> &t, const shell &sh,
                                                             const double *eq, const int qstride,
                                                             const int first, V *work)
{
    V ez[NP];
    for (int i = 0; i < NP; ++i) ez[i] = load_lanes<V>(eq + (size_t)(first + i) * qstride);
    for (int l = 0; l < t.nlines; ++l) {
        V w[K];
        for (int i = 0; i < NP; ++i) {
            const int pi = first + i;
            const double fixed = t.e1[l][pi] * t.e2[l][pi];
            const V g = sh.prefact[i] * (fixed * ez[i]);
            const double *row = sh.basdat + (size_t)i * (K + 1);
            for (int j = 0; j < K; ++j) {
                if (i == 0)
                    w[j] = V{} + row[1 + j] * g;
                else
                    w[j] += row[1 + j] * g;
            }
        }
        for (int j = 0; j < K; ++j) work[j * kLines + l] = w[j];
    }
}

// The same for any primitive count and k columns: the first primitive's
// terms set the sums (the same numbers as added to zeros), the others add.
template <class V>
__attribute__((always_inline)) inline void contracted_radial_any(const tile_lines_of<V> &t, const shell &sh,
                                                                 const int k, const double *eq,
                                                                 const int qstride, const int first, V *work)
{
    const int wdt = k + 1;
    for (int i = 0; i < sh.nprim; ++i) {
        const int pi = first + i;
        const double pre = sh.prefact[i];
        const V ez = load_lanes<V>(eq + (size_t)pi * qstride);
        const double *row = sh.basdat + (size_t)i * wdt;
        for (int l = 0; l < t.nlines; ++l) {
            const double fixed = t.e1[l][pi] * t.e2[l][pi];
            const V g = pre * (fixed * ez);
            for (int j = 0; j < k; ++j) {
                if (i == 0)
                    work[j * kLines + l] = V{} + row[1 + j] * g;
                else
                    work[j * kLines + l] += row[1 + j] * g;
            }
        }
    }
}

// The contracted radial values of a shell of k columns (at least one primitive).
template <class V>
__attribute__((always_inline)) inline void shell_radial(const tile_lines_of<V> &t, const shell &sh,
                                                        const int k, const double *eq, const int qstride,
                                                        const int first, V *work)
{
    if (k == 1 && sh.nprim == 1)
        contracted_radial<1, 1>(t, sh, eq, qstride, first, work);
    else if (k == 1 && sh.nprim == 3)
        contracted_radial<3, 1>(t, sh, eq, qstride, first, work);
    else if (k == 1 && sh.nprim == 6)
        contracted_radial<6, 1>(t, sh, eq, qstride, first, work);
    else if (k == 2 && sh.nprim == 1)
        contracted_radial<1, 2>(t, sh, eq, qstride, first, work);
    else if (k == 2 && sh.nprim == 3)
        contracted_radial<3, 2>(t, sh, eq, qstride, first, work);
    else
        contracted_radial_any(t, sh, k, eq, qstride, first, work);
}

// The points a shell counts at: those in its range (r^2 <= range2) whose
// largest radial value over its k columns, times the largest angular factor
// (maxima, none for an s shell; at least 1 for an l shell, whose s part is
// 1) and the largest coefficient maxc, reaches the accuracy acc. Gives
// whether any point counts.
template <class V, class M>
__attribute__((always_inline)) inline bool screen_shell(const tile_lines_of<V> &t, const V *work, const int k,
                                                        const V *maxima, const bool l_shell,
                                                        const double range2, const double maxc,
                                                        const double acc, M *counted)
{
    const V lim = splat<V>(range2);
    M live[kLines];
    for (int l = 0; l < t.nlines; ++l) live[l] = ~(t.r2[l] > lim);
    V R[kLines];
    for (int l = 0; l < t.nlines; ++l) {
        R[l] = lane_abs(work[l]);
        for (int j = 1; j < k; ++j) R[l] = lane_max(R[l], lane_abs(work[j * kLines + l]));
    }
    const V mc = splat<V>(maxc);
    const V acc_limit = splat<V>(acc);
    M anyc = M{};
    for (int l = 0; l < t.nlines; ++l) {
        V A = maxima ? maxima[l] : splat<V>(1.0);
        if (l_shell) A = lane_max(A, splat<V>(1.0));
        counted[l] = live[l] & ~(R[l] * A * mc < acc_limit);
        anyc |= counted[l];
    }
    return any_lane(anyc);
}

// The functions of each shell kind in basis order, handed to a sink as
// put(fn, value) with value(l) the function's lanes at line l.

// s: a function per column, its radial values.
template <class Sink, class V>
__attribute__((always_inline)) inline void s_shell_functions(const int k, const V *work, Sink &put)
{
    for (int fn = 0; fn < k; ++fn)
        put(
            fn, [&](const int l) __attribute__((always_inline)) { return work[fn * kLines + l]; });
}

// l: the s function (column 0's radial values), then x, y, z of the p row
// (prow) times column 1's.
template <class Sink, class V>
__attribute__((always_inline)) inline void l_shell_functions(const V (*prow)[kLines], const V *work,
                                                             Sink &put)
{
    put(
        0, [&](const int l) __attribute__((always_inline)) { return work[l]; });
    for (int fn = 1; fn < 4; ++fn)
        put(
            fn, [&](const int l)
                    __attribute__((always_inline)) { return prow[fn - 1][l] * work[kLines + l]; });
}

// A type with an angular row of F factors: column by column, each over the
// row's factors times the column's radial values.
template <class Sink, class V>
__attribute__((always_inline)) inline void angular_shell_functions(const int k, const int F,
                                                                   const V (*row)[kLines], const V *work,
                                                                   Sink &put)
{
    for (int gcol = 0, fn = 0; gcol < k; ++gcol)
        for (int f = 0; f < F; ++f, ++fn)
            put(
                fn, [&](const int l)
                        __attribute__((always_inline)) { return row[f][l] * work[gcol * kLines + l]; });
}

// An orbital's sink: acc[line] adds each function's counted lanes times its
// coefficient (coef[fn]).
template <class V, class M>
struct orbital_sum_of {
    const double *coef;
    const M *counted;
    int nlines;
    V *acc;
    template <class Value>
    __attribute__((always_inline)) void operator()(const int fn, Value value)
    {
        const V c = splat<V>(coef[fn]);
        for (int l = 0; l < nlines; ++l) acc[l] += lane_select(counted[l], value(l)) * c;
    }
};
typedef orbital_sum_of<lanes, lane_mask> orbital_sum;

// A density's sink: each function a new column of kDensityTile values in
// cols (its counted lanes, 0 elsewhere and in the lines the tile lacks),
// and where its coefficients lie (coef + fn * stride) in rows.
template <class Rows, class V = lanes, class M = lane_mask>
struct density_columns {
    const double *coef;
    size_t stride;
    const M *counted;
    int nlines;
    double *cols;
    Rows *rows;
    template <class Value>
    __attribute__((always_inline)) void operator()(const int fn, Value value)
    {
        const size_t c = rows->size();
        rows->push_back(coef + (size_t)fn * stride);
        double *const col = cols + c * kDensityTile;
        for (int l = 0; l < nlines; ++l) {
            const V v = lane_select(counted[l], value(l));
            store_lanes(col + (size_t)l * kLane, v);
        }
        for (int l = nlines; l < kLines; ++l) store_lanes(col + (size_t)l * kLane, V{});
    }
};

}  // namespace density_kernels
}  // namespace velpoint

#endif
