// Boys function F_m(x) = integral_0^1 t^(2m) exp(-x t^2) dt for m = 0..n,
// from a lookup table with a Taylor expansion, the asymptotic form beyond
// the table and downward recursion.  The table of each order is built once,
// on first use, and only read after: any thread may evaluate with it.
#ifndef VELPOINT_BOYS_H
#define VELPOINT_BOYS_H

namespace velpoint {

// The lookup table of orders 0..n (its rows, their ends and the double
// factorials), read-only once built.
struct boys_table;

// The largest order a table is built for (the vector forms hold 64 orders).
constexpr int kFmchMaxOrder = 63;

// The table of orders 0..n (n <= kFmchMaxOrder) at relative accuracy 1e-15,
// built by the first call for n and kept for the process; null when it
// cannot be built (the reason given to vp_fail). Thread safe.
const boys_table *fmch_table_of(int n);
// values[0..n] = F_0(x)..F_n(x) from table t; n must not exceed t's order,
// x >= 0.  Reads t only (thread safe).
void fmch_vector(const boys_table &t, double *values, int n, double x);
// The same for count arguments at once, each at most fmch_xfl(t, n), n < 64:
// values[m * stride + k] = F_m(x[k]).  Thread safe as fmch_vector.
void fmch_vector_rows(const boys_table &t, double *values, int stride, int n, const double *x, int count);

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

// The table's order, the last abscissa of its row m (-1 past the order), the
// last index of its double-factorial table and entry k of it.
int fmch_order(const boys_table &t);
double fmch_xfl(const boys_table &t, int m);
int fmch_dfact_top(const boys_table &t);
double fmch_dfact(const boys_table &t, int k);

}  // namespace velpoint

#endif
