// The orbital builder ("Gto" module).
#ifndef VELPOINT_GTO_H
#define VELPOINT_GTO_H

#include "velpoint/gto_tables.h"

namespace velpoint {

struct moldata;
struct grid;
struct shell;
struct shell_ranges;

struct gtobuilder {
    struct grid *grid;
    struct shell_ranges *shell_ranges;
    double ***pdx, ***pdy, ***pdz;  // [plane][atom] -> powers d^0..d^m, or none
    double *powers;                 // the block every plane's powers lie in
};

// Rows of the angular table, by type code (-1 for s and unsupported types).
int gto_cterm_row(int type);

// The orbital builder's set-up for one molecule and grid: the builder, its
// worker count and radial block size and the exponential tables. The run
// that made it owns it (freed by reset_gto_builder or at its end).
struct gto_setup {
    gtobuilder *builder = nullptr;
    int num_threads = 1;
    int radial_size = 0;  // contraction columns of the radial block (at least 2)
    gto_exp_tables exps{};
    moldata *mol = nullptr;  // the molecule it was set up for

    gto_setup() = default;
    gto_setup(const gto_setup &) = delete;
    gto_setup &operator=(const gto_setup &) = delete;
    ~gto_setup();
};

// Sets s up for the molecule on the grid (what s held before is freed); 1
// when orbitals can be computed there, else 0 (the reason printed).
int prepare_gto_builder(gto_setup &s, moldata *mol, grid *g, int numt, double moacc);
void reset_gto_builder(gto_setup &s);
gtobuilder *make_gtobuilder(moldata *mol, shell_ranges *r, grid *g);
void free_gtobuilder(gtobuilder *b);
double comp_radial(double *work, const shell *s, double r2);
double comp_cterm(double table[11][28], double maxima[11], const double *X, const double *Y, const double *Z,
                  int type);
double sum_gto(double table[11][28], const double *work, const double *coef, int type, int ngc, int nfirst);

// Worker count from the thread option: n > 0 n, 0 one, n < 0 min(-n, processors online).
int threads_from_option(int numt);

}  // namespace velpoint

#endif
