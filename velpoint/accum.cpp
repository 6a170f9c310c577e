// Contraction kernels, one straight-line function per operation and block
// size, made by expanding the element operations over an index pack.
#include "velpoint/accum.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace velpoint {

namespace {

#ifdef VEL_LOOP_KERNELS
// The sanitizer trees build these as loops: each element is still one
// product and one sum of its own, so the values are the same, but the
// straight-line bodies of the larger sizes, every access checked, took the
// compiler longer than the rest of the library.
template <std::size_t N>
inline void zero_n(double *dst, std::integral_constant<std::size_t, N>)
{
    for (std::size_t i = 0; i < N; ++i) dst[i] = 0.0;
}
template <std::size_t N>
inline void init_n(const double *a, const double *b, double *dst, std::integral_constant<std::size_t, N>)
{
    for (std::size_t i = 0; i < N; ++i) dst[i] = b[i] * a[i];
}
template <std::size_t N>
inline void accum_n(const double *a, const double *b, double *dst, std::integral_constant<std::size_t, N>)
{
    for (std::size_t i = 0; i < N; ++i) dst[i] = b[i] * a[i] + dst[i];
}
template <std::size_t N>
using elements = std::integral_constant<std::size_t, N>;
#else
template <std::size_t... I>
inline void zero_n(double *dst, std::index_sequence<I...>)
{
    ((dst[I] = 0.0), ...);
}
template <std::size_t... I>
inline void init_n(const double *a, const double *b, double *dst, std::index_sequence<I...>)
{
    ((dst[I] = b[I] * a[I]), ...);
}
template <std::size_t... I>
inline void accum_n(const double *a, const double *b, double *dst, std::index_sequence<I...>)
{
    ((dst[I] = b[I] * a[I] + dst[I]), ...);
}
template <std::size_t N>
using elements = std::make_index_sequence<N>;
#endif

}  // namespace

// Products and sums are written as separate operations so that the compiler
// keeps one multiplication and one addition per element.
#pragma GCC optimize("fp-contract=off")

#define VEL_INTC_DEFINE(N)                                             \
    void intc_zero_##N(double *dst)                                    \
    {                                                                  \
        zero_n(dst, elements<N>{});                                    \
    }                                                                  \
    void intc_init_##N(const double *a, const double *b, double *dst)  \
    {                                                                  \
        init_n(a, b, dst, elements<N>{});                              \
    }                                                                  \
    void intc_accum_##N(const double *a, const double *b, double *dst) \
    {                                                                  \
        accum_n(a, b, dst, elements<N>{});                             \
    }
VEL_INTC_SIZES(VEL_INTC_DEFINE)
#undef VEL_INTC_DEFINE

intc_zero_fn intc_zero_for_size(int n)
{
    switch (n) {
#define VEL_CASE(N) \
    case N:         \
        return intc_zero_##N;
        VEL_INTC_SIZES(VEL_CASE)
#undef VEL_CASE
        default:
            return nullptr;
    }
}

intc_prod_fn intc_init_for_size(int n)
{
    switch (n) {
#define VEL_CASE(N) \
    case N:         \
        return intc_init_##N;
        VEL_INTC_SIZES(VEL_CASE)
#undef VEL_CASE
        default:
            return nullptr;
    }
}

intc_prod_fn intc_accum_for_size(int n)
{
    switch (n) {
#define VEL_CASE(N) \
    case N:         \
        return intc_accum_##N;
        VEL_INTC_SIZES(VEL_CASE)
#undef VEL_CASE
        default:
            return nullptr;
    }
}

}  // namespace velpoint
