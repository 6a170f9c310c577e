// Gaussian products: binomial table, f_j expansion coefficients, powers
// ("Gtoprod" module).
#include "velpoint/gtoprod.h"

#include <cmath>
#include <cstdlib>

#include "velpoint/frame.h"

namespace velpoint {

namespace {

// Pascal's triangle to kBinomialMaxOrder, made by the compiler: row n holds
// C(n, k) for k = 0..n and zeros after (all exact in doubles).
struct binomial_table {
    double c[kBinomialMaxOrder + 1][kBinomialMaxOrder + 1];
    constexpr binomial_table() : c{}
    {
        for (int r = 0; r <= kBinomialMaxOrder; ++r) {
            c[r][0] = 1;
            // At k = r the entry above is still 0, so every row ends in 1, as row 4 does: 1 4 6 4
            // 1.
            if (r > 0)
                for (int k = 1; k <= kBinomialMaxOrder; ++k) c[r][k] = c[r - 1][k] + c[r - 1][k - 1];
        }
    }
};
constexpr binomial_table binomials{};

}  // namespace

double gtoprod_binomial(int n, int k)
{
    return (n >= 0 && n <= kBinomialMaxOrder && k >= 0 && k <= kBinomialMaxOrder) ? binomials.c[n][k] : 0.0;
}

// Gives fj[j], the coefficient of x^j in (x + a)^l (x + b)^m, with xa[p] = a^p and xb[p] = b^p; fj
// needs l + m + 1 entries. For l = m = 1 they are ab, a + b and 1.
void fjlm(double *fj, int l, int m, const double *xa, const double *xb)
{
    if (l < 0 || m < 0) return vp_fail("Gtoprod fjlm: l or m < 0");
    if (!fj) return vp_fail("Gtoprod fjlm: wrong call, fj pointer is null");
    if (l + m > kBinomialMaxOrder) {
        for (int j = 0; j <= l + m; ++j) fj[j] = 0;
        return vp_fail("Gtoprod fjlm: l + m = %d is beyond the binomial table's order, %d", l + m,
                       kBinomialMaxOrder);
    }
    const auto &rows = binomials.c;
    // With a = 0 just the term that holds xa[0], k = j - l, can add to the sum, and with b = 0
    // just k = m. The first power is read only where l or m is above 0, so a table of one entry
    // will do for order 0.
    bool za = xa[l > 0 ? 1 : 0] == 0 && l > 0, zb = xb[m > 0 ? 1 : 0] == 0 && m > 0;
    for (int j = 0; j <= l + m; ++j) {
        int k0 = j - l > 0 ? j - l : 0, k1 = j < m ? j : m;
        double s = 0;
        for (int k = k0; k <= k1; ++k) {
            if (zb && k != m) continue;
            if (za && k != j - l) continue;
            s += rows[m][k] * rows[l][j - k] * xa[l - j + k] * xb[m - k];
        }
        fj[j] = s;
    }
}

void powx(double *xpow, int nmax, double x)
{
    if (nmax < 0) return vp_fail("Gtoprod powx: nmax < 0");
    if (!xpow) return vp_fail("Gtoprod powx: pointer xpow is null");
    // The exact tests for 0 in fjlm rely on this: a distance of rounding size becomes a true 0.
    if (std::fabs(x) < 1e-15) x = 0;
    xpow[0] = 1;
    for (int k = 1; k <= nmax; ++k) xpow[k] = xpow[k - 1] * x;
}

// The two power tables are made once and serve all pairs (l, m); table[l][m] must already have
// room for l + m + 1 numbers.
void fjtab(double ***table, int lmax, int mmax, double PA, double PB)
{
    if (!table) return vp_fail("Gtoprod fjtab: wrong call, pointer array is null ");
    if (lmax < 0 || mmax < 0) return vp_fail("Gtoprod powx: nmax < 0");
    double *pa = (double *)std::malloc(sizeof(double) * (size_t)(lmax + 1));
    double *pb = (double *)std::malloc(sizeof(double) * (size_t)(mmax + 1));
    if (!pa || !pb) {
        std::free(pa);
        std::free(pb);
        return vp_fail("Gtoprod fjtab: cannot allocate memory");
    }
    powx(pa, lmax, PA);
    powx(pb, mmax, PB);
    for (int l = 0; l <= lmax; ++l)
        for (int m = 0; m <= mmax; ++m) fjlm(table[l][m], l, m, pa, pb);
    std::free(pa);
    std::free(pb);
}

// The sum a + b must not be 0; a = b = 1 at distance 1 gives exp(-0.5).
double gauss_product_factor(const double A[3], const double B[3], double a, double b)
{
    double dx = A[0] - B[0], dy = A[1] - B[1], dz = A[2] - B[2];
    return std::exp(-a * b * (dx * dx + dy * dy + dz * dz) / (a + b));
}

}  // namespace velpoint
