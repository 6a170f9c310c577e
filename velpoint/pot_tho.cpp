// THO expansion tables (factorials, coefficients, index triples) and the
// one-dimensional THO factors of a primitive pair, plus the shared module state
// of the potential set-up.
#include "velpoint/pot_internal.h"

#include "util/alloc.h"

#include <cmath>
#include <cstdlib>

namespace velpoint {

int elepot_num_threads = 1;
double elepot_threshold = 1e-14;
grid *elepot_grid = nullptr;
int *elepot_chunk_sizes = nullptr;
int elepot_num_chunks = 0;
int elepot_chunk_max = 0;
int elepot_max_block = 0;
int elepot_max_ngc = 0;
int elepot_max_nprim = 0;
int elepot_max_nprim2 = 0;
int elepot_max_ncart = 0;
int elepot_nx = 0, elepot_ny = 0, elepot_nz = 0;
int elepot_boys_order = -1;
double *elepot_fact = nullptr;
double *elepot_inv_fact = nullptr;
int elepot_fact_top = -1;
int tho_lmax = -1;
double ***tho_coef = nullptr;
int **tho_triples = nullptr;
int *tho_triple_counts = nullptr;

namespace {

int tho_lists(int L) { return (2 * L + 1) * (2 * L + 2) / 2; }

} // namespace

void free_tho_tables()
{
    if (elepot_fact_top >= 0) {
        std::free(elepot_fact);
        std::free(elepot_inv_fact);
        elepot_fact = elepot_inv_fact = nullptr;
        elepot_fact_top = -1;
    }
    if (tho_lmax >= 0) {
        int n = tho_lists(tho_lmax);
        if (tho_triples)
            for (int i = 0; i < n; ++i) std::free(tho_triples[i]);
        std::free(tho_triples);
        std::free(tho_triple_counts);
        tho_triples = nullptr;
        tho_triple_counts = nullptr;
        if (tho_coef) dealloc_3d_double_array(tho_coef, 2 * tho_lmax + 1, tho_lmax + 1, tho_lmax + 1);
        tho_coef = nullptr;
        elepot_boys_order = -1;
        elepot_nx = elepot_ny = elepot_nz = 0;
        tho_lmax = -1;
    }
}

int make_index_triples(int L)
{
    int a = 2 * L;
    int nl = tho_lists(L);
    tho_triples = static_cast<int **>(std::calloc(nl, sizeof(int *)));
    tho_triple_counts = static_cast<int *>(std::calloc(nl, sizeof(int)));
    if (!tho_triples || !tho_triple_counts) goto fail;
    for (int u = 0; u <= a; ++u)
        for (int j = 0; j <= u; ++j)
            for (int l = 0; l <= j / 2; ++l)
                for (int m = 0; m <= (j - 2 * l) / 2; ++m) {
                    int idx = u * (u + 1) / 2 + (j - 2 * l - m);
                    int c = tho_triple_counts[idx];
                    int *t = static_cast<int *>(std::realloc(tho_triples[idx], sizeof(int) * 3 * (c + 1)));
                    if (!t) goto fail;
                    tho_triples[idx] = t;
                    t[3 * c] = j;
                    t[3 * c + 1] = l;
                    t[3 * c + 2] = m;
                    tho_triple_counts[idx] = c + 1;
                }
    return 1;
fail:
    if (tho_triples)
        for (int i = 0; i < nl; ++i) std::free(tho_triples[i]);
    std::free(tho_triples);
    std::free(tho_triple_counts);
    tho_triples = nullptr;
    tho_triple_counts = nullptr;
    return 0;
}

int elepot_tho_tables(int L)
{
    free_tho_tables();
    int top = 2 * L;
    elepot_fact = static_cast<double *>(std::malloc(sizeof(double) * (top + 1)));
    elepot_inv_fact = static_cast<double *>(std::malloc(sizeof(double) * (top + 1)));
    if (!elepot_fact || !elepot_inv_fact) {
        std::free(elepot_fact);
        std::free(elepot_inv_fact);
        elepot_fact = elepot_inv_fact = nullptr;
        return 0;
    }
    elepot_fact[0] = 1.0;
    for (int n = 1; n <= top; ++n) elepot_fact[n] = elepot_fact[n - 1] * n;
    for (int n = 0; n <= top; ++n) elepot_inv_fact[n] = 1.0 / elepot_fact[n];
    elepot_fact_top = top;
    tho_lmax = L;  // lets free_tho_tables release a partial build
    if (!make_index_triples(L)) {
        free_tho_tables();
        return 0;
    }
    tho_coef = alloc_3d_double_array(top + 1, L + 1, L + 1);
    if (!tho_coef) {
        free_tho_tables();
        return 0;
    }
    for (int j = 0; j <= top; ++j)
        for (int l = 0; l <= j / 2; ++l)
            for (int m = 0; m <= (j - 2 * l) / 2; ++m) {
                double s = ((j + m) % 2) ? -1.0 : 1.0;
                tho_coef[j][l][m] = s * elepot_fact[j] * elepot_inv_fact[l] * elepot_inv_fact[m] *
                                    elepot_inv_fact[j - 2 * l - 2 * m];
            }
    elepot_boys_order = (top > 1) ? top : 2;
    return 1;
}

void tho_factors(double *const *const *out, int nplanes, double *const *pc, double ***ftab,
                 const double *powe, int la, int lb)
{
    const int lb1 = lb + 1;
    for (int h = 0; h <= la; ++h)
        for (int t = 0; t <= lb; ++t) {
            int e = h * lb1 + t, u = h + t;
            for (int ip = 0; ip < nplanes; ++ip)
                for (int n = 0; n <= u; ++n) out[ip][e][n] = 0.0;
            for (int n = 0; n <= u; ++n) {
                const int *tr = tho_triples[u * (u + 1) / 2 + n];
                int cnt = tho_triple_counts[u * (u + 1) / 2 + n];
                for (int c = 0; c < cnt; ++c) {
                    int jt = tr[3 * c], lt = tr[3 * c + 1], mt = tr[3 * c + 2];
                    double coef = tho_coef[jt][lt][mt] * ftab[h][t][jt] * powe[lt + mt];
                    if (std::abs(coef) > 1e-16) {
                        int k = jt - 2 * lt - 2 * mt;
                        for (int ip = 0; ip < nplanes; ++ip) out[ip][e][n] += coef * pc[ip][k];
                    }
                }
            }
        }
}

} // namespace velpoint
