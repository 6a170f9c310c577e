// The orbital builder ("Gto" module).
#ifndef VELPOINT_GTO_H
#define VELPOINT_GTO_H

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

int prepare_gto_builder(moldata *mol, grid *g, int numt, double moacc);
void reset_gto_builder(void);
gtobuilder *make_gtobuilder(shell_ranges *r, grid *g);
void free_gtobuilder(gtobuilder *b);
double comp_radial(double *work, const shell *s, double r2);
double comp_cterm(double table[11][28], double maxima[11], const double *X, const double *Y, const double *Z,
                  int type);
double sum_gto(double table[11][28], const double *work, const double *coef, int type, int ngc, int nfirst);

gtobuilder *current_gto_builder(void);
int gto_num_threads(void);
int gto_radial_work_size(void);
// Worker count from the thread option: n > 0 n, 0 one, n < 0 min(-n, processors online).
int threads_from_option(int numt);

}  // namespace velpoint

#endif
