// Pieces of the Gaussian product theorem shared by the integral codes.
#ifndef VELPOINT_GTOPROD_H
#define VELPOINT_GTOPROD_H

namespace velpoint {

// The binomial coefficients are a table made at compile time, to this order.
constexpr int kBinomialMaxOrder = 32;
// C(n, k) for 0 <= n, k <= kBinomialMaxOrder (0 for k > n), else 0.
double gtoprod_binomial(int n, int k);
void fjlm(double *fj, int l, int m, const double *xa, const double *xb);
void powx(double *xpow, int nmax, double x);
void fjtab(double ***table, int lmax, int mmax, double PA, double PB);
double gauss_product_factor(const double A[3], const double B[3], double a, double b);

}  // namespace velpoint

#endif
