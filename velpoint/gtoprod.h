// Pieces of the Gaussian product theorem shared by the integral codes.
#ifndef VELPOINT_GTOPROD_H
#define VELPOINT_GTOPROD_H

namespace velpoint {

int gtoprod_binomials(int n);
void gtoprod_init(int n);
// Binomial table of the current order (rows 0..order, row n holds C(n, k) for k = 0..order).
double *const *gtoprod_binomial_table(void);
int gtoprod_order(void);
void fjlm(double *fj, int l, int m, const double *xa, const double *xb);
void powx(double *xpow, int nmax, double x);
void fjtab(double ***table, int lmax, int mmax, double PA, double PB);
void gtoprod_free(void);
double gauss_product_factor(const double A[3], const double B[3], double a, double b);

}  // namespace velpoint

#endif
