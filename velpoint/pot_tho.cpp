// THO expansion tables (factorials, coefficients, index triples) and the
// one-dimensional THO factors of a primitive pair.
#include "velpoint/pot_internal.h"

#include <cmath>
#include <new>

namespace velpoint {

// Fills t for angular momenta up to L per shell. It returns 0 with t left empty when memory runs
// out, because the tables are built in a local object and moved over only when complete.
int make_tho_tables(tho_tables &t, int L)
{
    t = tho_tables();
    const int top = 2 * L;
    try {
        tho_tables n;
        n.lmax = L;
        n.fact.resize(top + 1);
        n.inv_fact.resize(top + 1);
        n.fact[0] = 1.0;
        for (int k = 1; k <= top; ++k) n.fact[k] = n.fact[k - 1] * k;
        for (int k = 0; k <= top; ++k) n.inv_fact[k] = 1.0 / n.fact[k];
        n.triples.resize(static_cast<size_t>(top + 1) * (top + 2) / 2);
        for (int u = 0; u <= top; ++u)
            for (int j = 0; j <= u; ++j)
                for (int l = 0; l <= j / 2; ++l)
                    for (int m = 0; m <= (j - 2 * l) / 2; ++m) {
                        // Groups the triples by power sum u and Boys order j - 2l - m, so that
                        // tho_factors visits just those that feed one entry. For u = 2, the triple
                        // (2, 0, 1) goes to list 3 + 1 = 4.
                        std::vector<int> &list = n.triples[u * (u + 1) / 2 + (j - 2 * l - m)];
                        list.push_back(j);
                        list.push_back(l);
                        list.push_back(m);
                    }
        n.coef.assign(static_cast<size_t>(top + 1) * (L + 1) * (L + 1), 0.0);
        for (int j = 0; j <= top; ++j)
            for (int l = 0; l <= j / 2; ++l)
                for (int m = 0; m <= (j - 2 * l) / 2; ++m) {
                    // For (2, 0, 1) the sign is negative and the coefficient is -2! / (0! 1! 0!) =
                    // -2.
                    double s = ((j + m) % 2) ? -1.0 : 1.0;
                    n.coef[(static_cast<size_t>(j) * (L + 1) + l) * (L + 1) + m] =
                        s * n.fact[j] * n.inv_fact[l] * n.inv_fact[m] * n.inv_fact[j - 2 * l - 2 * m];
                }
        n.boys_order = (top > 1) ? top : 2;
        t = std::move(n);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return 1;
}

// Both la and lb must not exceed the L of the tables. Entry n of a row later multiplies the Boys
// value of order n plus the other axes' indices.
void tho_factors(const tho_tables &tt, double *const *const *out, int nplanes, double *const *pc,
                 double ***ftab, const double *powe, int la, int lb)
{
    const int lb1 = lb + 1;
    for (int h = 0; h <= la; ++h)
        for (int t = 0; t <= lb; ++t) {
            int e = h * lb1 + t, u = h + t;
            // Cleared first because the terms below are added up and the rows may hold an earlier
            // pair's values.
            for (int ip = 0; ip < nplanes; ++ip)
                for (int n = 0; n <= u; ++n) out[ip][e][n] = 0.0;
            for (int n = 0; n <= u; ++n) {
                const std::vector<int> &tr = tt.triples[u * (u + 1) / 2 + n];
                const int cnt = static_cast<int>(tr.size() / 3);
                for (int c = 0; c < cnt; ++c) {
                    int jt = tr[3 * c], lt = tr[3 * c + 1], mt = tr[3 * c + 2];
                    double coef = tt.coefficient(jt, lt, mt) * ftab[h][t][jt] * powe[lt + mt];
                    // The coefficient does not depend on the plane, so one test drops a negligible
                    // term for all planes at once.
                    if (std::abs(coef) > 1e-16) {
                        int k = jt - 2 * lt - 2 * mt;
                        for (int ip = 0; ip < nplanes; ++ip) out[ip][e][n] += coef * pc[ip][k];
                    }
                }
            }
        }
}

}  // namespace velpoint
