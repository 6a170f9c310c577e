// State shared by the potential set-up, its workers and the driver: built by
// elepot_init on the main thread, only read while the workers run, released
// by elepot_reset.
#ifndef VELPOINT_POT_INTERNAL_H
#define VELPOINT_POT_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <vector>

namespace velpoint {

struct boys_table;
struct grid;
struct moldata;
struct shell;

// Tables of the THO expansion up to angular momentum lmax: factorials and
// their inverses to 2 lmax, the coefficients coef(j, l, m), and per list
// index u(u+1)/2 + n the triples (j, l, m) that add to it.
struct tho_tables {
    int lmax = -1;
    int boys_order = -1;  // highest Boys order the pairs need (at least 2)
    std::vector<double> fact, inv_fact, coef;
    std::vector<std::vector<int>> triples;
    double coefficient(int j, int l, int m) const
    {
        return coef[(static_cast<std::size_t>(j) * (lmax + 1) + l) * (lmax + 1) + m];
    }
};

// Builds the tables for L (no molecule needed); gives 0 on an allocation
// failure with t left empty.
int make_tho_tables(tho_tables &t, int L);

// What elepot_init sets up for one grid: each run keeps its own
// (run_context::potential).
struct pot_setup {
    int num_threads = 1;
    double threshold = 1e-14;
    grid *g = nullptr;
    // Points per chunk under the -memmax budget, and the largest chunk.
    std::vector<int> chunk_sizes;
    int chunk_max = 0;
    // The largest contracted shell block, contraction column count, primitive
    // count (and its square) and cartesian count of the molecule.
    int max_block = 0, max_ngc = 0, max_nprim = 0, max_nprim2 = 0, max_ncart = 0;
    int nx = 0, ny = 0, nz = 0;  // planes per axis
    tho_tables tho;
    // Far pairs summed into expansions about the atoms (pot_far.h), and each
    // Hermite pair's asymptotic form from where its bound allows; off, every
    // pair is integrated at every point it reaches, with the whole Boys table.
    bool far_field = true;
    // The Boys table of order 2L the workers read (the process's, built once).
    const boys_table *boys = nullptr;
};

// Turns the far-field expansions and the early asymptotic form of a set-up
// on or off (on after elepot_init); the exact integrals are their check.
void elepot_use_far_field(pot_setup &su, bool on);

// Worker count for a -numt value.
int elepot_thread_count(int numt);

// One-dimensional THO factors of one primitive pair along one axis for a set of
// planes: out[plane][e][n] (+)= sum over triples of coef * pc[plane][j-2l-2m],
// with coef = t.coefficient(j, l, m) * ftab[h][t][j] * powe[l+m], e = h*(lb+1)+t.
// out entries (lb+1)*(la+1) of 2*t.lmax+1 doubles each, cleared first.
// pc[plane] holds the powers (P-C)^k for k = 0..2*t.lmax at least.
void tho_factors(const tho_tables &t, double *const *const *out, int nplanes, double *const *pc,
                 double ***ftab, const double *powe, int la, int lb);

// What the workers of one fill_elepot build together and share (pot_worker.cpp).
struct pot_team;
pot_team *pot_team_new();
void pot_team_delete(pot_team *t);
// Lets the workers go on past their first meeting, once the driver knows how
// many it started (all wait for that many).
void pot_team_start(pot_team *t, int workers);
// Whether the workers have added their arrays into the first worker's (each
// point's values in worker order) after their last point block: they do
// where the run went on to its end.
bool pot_team_summed(const pot_team *t);

struct pot_ints_arg {
    const pot_setup *setup;
    double *values;
    double *const *density;
    shell *shells;
    int nshell;
    int nbasis;
    int thread_id;
    // Points the CHELPG fit uses (1) or skips (0); none when every point counts.
    const unsigned char *mask;
    // Point blocks shared by the workers: the next one to take, and how many
    // are done (the progress lines follow it).
    std::atomic<int> *next_block, *done_blocks;
    // Where the worker adds its count of points the expansions took.
    std::atomic<long> *far_points;
    pot_team *team;
    // Every worker's array (the first is the first worker's values), for the
    // sum of them all at the end.
    double *const *parts;
};

void *pot_ints(void *arg);

}  // namespace velpoint

#endif
