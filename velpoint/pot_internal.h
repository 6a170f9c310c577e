// State shared by the potential set-up, its workers and the driver.  Written
// only by elepot_init/elepot_reset on the main thread; read by all workers.
#ifndef VELPOINT_POT_INTERNAL_H
#define VELPOINT_POT_INTERNAL_H

#include <atomic>

namespace velpoint {

struct grid;
struct moldata;
struct shell;

extern int elepot_num_threads;
extern double elepot_threshold;
extern grid *elepot_grid;
extern int *elepot_chunk_sizes;
extern int elepot_num_chunks;
extern int elepot_chunk_max;
extern int elepot_max_block;
extern int elepot_max_ngc;
extern int elepot_max_nprim;
extern int elepot_max_nprim2;
extern int elepot_max_ncart;
extern int elepot_nx, elepot_ny, elepot_nz;
extern int elepot_boys_order;
extern double *elepot_fact;
extern double *elepot_inv_fact;
extern int elepot_fact_top;
extern int tho_lmax;
extern double ***tho_coef;
extern int **tho_triples;
extern int *tho_triple_counts;

// Builds the index-triple lists for 2L; on failure leaves both empty and gives 0.
int make_index_triples(int L);
// Builds factorials, triple lists and THO coefficients for L (no molecule
// needed); gives 0 on an allocation failure with nothing left built.
int elepot_tho_tables(int L);
// Releases what elepot_tho_tables built.
void free_tho_tables();

// Worker count for a -numt value.
int elepot_thread_count(int numt);

// One-dimensional THO factors of one primitive pair along one axis for a set of
// planes: out[plane][e][n] (+)= sum over triples of coef * pc[plane][j-2l-2m],
// with coef = tho_coef[j][l][m] * ftab[h][t][j] * powe[l+m], e = h*(lb+1)+t.
// out entries (lb+1)*(la+1) of 2*tho_lmax+1 doubles each, cleared first.
// pc[plane] holds the powers (P-C)^k for k = 0..2*tho_lmax at least.
void tho_factors(double *const *const *out, int nplanes, double *const *pc, double ***ftab,
                 const double *powe, int la, int lb);

struct pot_ints_arg {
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
};

void *pot_ints(void *arg);

} // namespace velpoint

#endif
