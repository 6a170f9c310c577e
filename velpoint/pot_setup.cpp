// Potential set-up and tables: worker count, memory rule and chunks,
// factorials, THO coefficients and index triples, Boys and binomial tables.
#include "velpoint/pot_internal.h"

#include "util/alloc.h"
#include "velpoint/basis.h"
#include "velpoint/boys.h"
#include "velpoint/grid.h"
#include "velpoint/gtoprod.h"
#include "velpoint/moldata.h"
#include "velpoint/potential.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" void openblas_set_num_threads(int);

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

} // namespace

int elepot_thread_count(int numt)
{
    if (numt > 0) return numt;
    if (numt == 0) return 1;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online < 1) online = 1;  // unknown: one worker
    return (-numt < online) ? -numt : static_cast<int>(online);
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

void elepot_reset()
{
    free_tho_tables();
    if (elepot_max_block > 0) {
        std::free(elepot_chunk_sizes);
        elepot_chunk_sizes = nullptr;
        elepot_max_block = 0;
        elepot_grid = nullptr;
        elepot_num_chunks = 0;
    }
    elepot_chunk_max = 0;
    elepot_num_threads = 1;
    elepot_threshold = 1e-14;
    elepot_max_ncart = 0;
    elepot_max_ngc = 0;
    elepot_max_nprim = 0;
    elepot_max_nprim2 = 0;
    gtoprod_free();
    fmch_free();
}

int elepot_init(moldata *mol, grid *g, int numt, double memmax, double thresh)
{
    elepot_reset();
    if (!mol || !g) return 0;
    for (int s = 0; s < mol->nshell; ++s)
        if (mol->shells[s].type == 13) {
            // The engine's 13 spherical i functions are not defined anywhere,
            // so such a job is refused rather than computed wrongly.
            std::printf("Electrostatic potential not available for spherical i shells\n");
            std::fflush(stdout);
            return 0;
        }
    int L = max_shell_l(mol);
    int ngc = max_shell_ngc(mol);
    int ncart = max_shell_ncart(mol);
    int t = max_shell_block(mol);
    int nprim = max_shell_nprim(mol);
    elepot_num_threads = elepot_thread_count(numt);
    double budget = memmax * 131072.0 / elepot_num_threads;
    int need = 8 * t * t;
    if (need > budget || need <= 0) {
        std::printf("Electrostatic potential not available: -memmax %g MB is too small for %d threads\n",
                    memmax, elepot_num_threads);
        std::fflush(stdout);
        return 0;
    }
    if (!elepot_tho_tables(L)) {
        elepot_reset();
        std::printf("Electrostatic potential not available: cannot allocate its tables\n");
        std::fflush(stdout);
        return 0;
    }
    int npts = g->total;
    double fd = budget / need;
    int F = (fd > 2147483647.0) ? 2147483647 : static_cast<int>(fd);
    int G = npts / F + ((npts % F) ? 1 : 0);
    if (G < 1) G = 1;
    elepot_chunk_sizes = static_cast<int *>(std::malloc(sizeof(int) * G));
    if (!elepot_chunk_sizes) {
        elepot_reset();
        std::printf("Electrostatic potential not available: cannot allocate its tables\n");
        std::fflush(stdout);
        return 0;
    }
    for (int k = 0; k < G; ++k) elepot_chunk_sizes[k] = npts / G + ((k < npts % G) ? 1 : 0);
    elepot_num_chunks = G;
    elepot_chunk_max = npts / G + ((npts % G) ? 1 : 0);
    elepot_max_block = t;
    elepot_max_ngc = ngc;
    elepot_max_nprim = nprim;
    elepot_max_nprim2 = nprim * nprim;
    elepot_max_ncart = ncart;
    elepot_nx = g->counts[0];
    elepot_ny = g->dimension > 1 ? g->counts[1] : 1;
    elepot_nz = g->dimension > 2 ? g->counts[2] : 1;
    elepot_grid = g;
    fmch_init(2 * L);
    // Grown to 2L here, on the main thread, so that no worker ever grows the
    // shared binomial table.
    gtoprod_init(2 * L);
    set_active_grid(g);
    elepot_threshold = thresh;
    // One BLAS thread per call: the workers themselves are the parallelism.
    openblas_set_num_threads(1);
    return 1;
}
