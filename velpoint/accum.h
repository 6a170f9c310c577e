// Contraction kernels: zero, element-wise product and product-accumulate of
// blocks of fixed size, one loop-free function per operation and size.
#ifndef VELPOINT_ACCUM_H
#define VELPOINT_ACCUM_H

namespace velpoint {

typedef void (*intc_zero_fn)(double *dst);
typedef void (*intc_prod_fn)(const double *a, const double *b, double *dst);

// Every block size that two shell types can give (products of 1, 3, 4, 6, 10,
// 15, 21 and 28).
// clang-format off
#define VEL_INTC_SIZES(X)                                                              \
    X(1) X(3) X(4) X(6) X(9) X(10) X(12) X(15) X(16) X(18) X(21) X(24) X(28) X(30)      \
    X(36) X(40) X(45) X(60) X(63) X(84) X(90) X(100) X(112) X(126) X(150) X(168)       \
    X(210) X(225) X(280) X(315) X(420) X(441) X(588) X(784)
// clang-format on

#define VEL_INTC_DECLARE(N)                                            \
    void intc_zero_##N(double *dst);                                   \
    void intc_init_##N(const double *a, const double *b, double *dst); \
    void intc_accum_##N(const double *a, const double *b, double *dst);
VEL_INTC_SIZES(VEL_INTC_DECLARE)
#undef VEL_INTC_DECLARE

// Lookup by block size (nullptr for a size outside the family).
intc_zero_fn intc_zero_for_size(int n);
intc_prod_fn intc_init_for_size(int n);
intc_prod_fn intc_accum_for_size(int n);

}  // namespace velpoint

#endif
