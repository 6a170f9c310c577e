// Boys function F_m(x) = integral_0^1 t^(2m) exp(-x t^2) dt for m = 0..n,
// from a lookup table with a Taylor expansion, the asymptotic form beyond
// the table and downward recursion.  Module state is static; the tables are
// built on the main thread and only read by the potential workers.
#ifndef VELPOINT_BOYS_H
#define VELPOINT_BOYS_H

namespace velpoint {

// Prepares orders 0..n (builds or extends the table).
int fmch_init(int n);  // 1, or 0 when the tables cannot be built (the reason printed)
// values[0..n] = F_0(x)..F_n(x); n must not exceed the order given to the
// last fmch_init, x >= 0.  Reads the module state only (thread safe).
void fmch_vector(double *values, int n, double x);
// The same for count arguments at once, each at most fmch_xfl(n), n < 64:
// values[m * stride + k] = F_m(x[k]).  Thread safe as fmch_vector.
void fmch_vector_rows(double *values, int stride, int n, const double *x, int count);
// Frees the lookup table and the reciprocal table; the double factorials stay.
void fmch_free();
// Changes the relative accuracy; an existing table is discarded.
void fmch_set_accuracy(double acc);

// Beyond the table end of order n (x > fmch_xfl(n)) every order m <= n is
// past its own table end as well, where the asymptotic form is exact to the
// table accuracy: A_0 = sqrt(pi/2) sqrt(1/(2x)), A_(m+1) = A_m (2m+1)/(2x).
// fmch_vector uses this form there; the potential worker calls it inline.
inline void fmch_vector_far(double *values, int n, double x)
{
    const double b = 0.5 / x;
    double a = 1.2533141373155 * __builtin_sqrt(b);
    values[0] = a;
    for (int m = 0; m < n; ++m) {
        a *= (2 * m + 1) * b;
        values[m + 1] = a;
    }
}

// Upper bounds of how far the asymptotic form lies above F_m at x > 0, for
// m = 0..n: t[m] >= A_m(x) - F_m(x) = integral_1^inf s^(2m) exp(-x s^2) ds >= 0
// (no table needed). Each is exp(-x) times a sum of negative powers of x with
// positive coefficients, so it decreases with x.
void fmch_asymptotic_excess(double *t, int n, double x);

// Internal steps, exposed for tests.
int fmch_dfact_table(int n);
int fmch_table(int n);
// Built order (-1 without a table) and last abscissa of row m.
int fmch_built_order();
double fmch_xfl(int m);
// Last index of the double-factorial table (-1 when empty) and entry k.
int fmch_dfact_top();
double fmch_dfact(int k);

}  // namespace velpoint

#endif
