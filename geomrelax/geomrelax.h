// GEOMRELAX: Universal Force Field geometry optimizer.
//
// The program reads its keyword input on standard input (unit 5), writes the
// progress protocol on standard output (unit 6) and details into the file
// "debug" (unit 8; "fort.8" while "debug" is not open).  Lengths inside the
// force field are Angstrom and energies kcal/mol; the optimizer works in
// bohr and hartree.  Atom numbers in term lists are counted from 1 and held
// as doubles, because the lists live in the one work array of doubles.
#ifndef GEOMRELAX_GEOMRELAX_H
#define GEOMRELAX_GEOMRELAX_H

#include <cstdio>

namespace geomrelax {

// ---------------------------------------------------------------- limits
constexpr int FF_MAX_ATOMS = 500;
constexpr long FF_WORK_WORDS = 5000000;
constexpr int FF_NTYPES = 127;

// ---------------------------------------------------------------- streams
// Unit 5 is standard input unless a test sets another stream.
void ff_set_input(FILE *in);
FILE *ff_input();
// Opens the detail file "debug" as unit 8 (written under a temporary name
// and put in place when the program ends, keeping the old file's mode).
// 0, or FF_STOP_ERROR after the error block when it cannot be created.
int ff_open_detail();
bool ff_detail_is_open();
// Writes one line (a newline is added) on unit 8.
void ff_unit8(const char *line);
// Writes a free-format record of one text item on unit 8: the record's
// leading blank, then the text unchanged.
void ff_record(const char *text);
// 0 while the detail file takes what is written on it; otherwise reports
// the failure (standard output and error), drops the file and returns
// FF_STOP_ERROR.  Asked before a result is written.
int ff_check_detail();
// One line on standard output (unit 6; a newline is added).  Lines are
// written whole: each write(2) carries complete lines of at most 4096 bytes.
void ff_out(const char *line);
// Writes the lines kept by ff_out.
void ff_out_flush();
// Flushes standard output and puts the files of unit 8 in place; 0, or
// FF_STOP_ERROR (reported) when one of them could not be written.
int ff_close_streams();

// Ends of a run without a result.  Every routine that meets one returns it
// (after its own lines) and its callers hand it up to main.
constexpr int FF_STOP_ERROR = 1;     // an error block (nerror)
constexpr int FF_STOP_MEMORY = 9;    // the work array is too small (memchk)
constexpr int FF_STOP_CYCLES = 666;  // the cycle limit
constexpr int FF_STOP_TERM = 667;    // a term the force evaluation does not know
// The end of the program, for main: closes the files, writes the
// termination line "*** GEOMRELAX Error Termination ***" on standard output
// after an error block or an unknown term, and the stop text ("666", "9" or
// the termination line) on a line of standard error.  Returns the exit
// status: 0 after a result, 1 otherwise.
int ff_finish(int stop);

// Fortran-style fields: Fw.d (w asterisks when too wide) and Iw.
void ff_fmt_f(char *out, int w, int d, double v);
void ff_fmt_i(char *out, int w, long v);

// ---------------------------------------------------------------- input
// The readers return 0, or the stop code of the error block they wrote.
// kind 0 nothing, 1 integer, 2 real, other: text (20 characters, blanks
// removed, count in ival).  A missing keyword is error 2.
int rdcntrl(int unit, int keylen, const char *keyword, int kind, int &ival, double &rval, char *text);
// Coordinates (3n, Angstrom) and type indices (n) of the "$coordinates" block.
int getcoord(int unit, int n, double *coords, int *types);
// n x n connectivity, column after column; hydrogen-bond rows (code 7) are
// not bonds and leave the entry 0.
int getcnnct(int unit, int n, int *conn);
// 0, or FF_STOP_MEMORY after the capacity message on standard output.
int memchk(long available, long requested, int namelen, const char *name);
// Writes the error block on unit 8 and standard output; returns
// FF_STOP_ERROR for the caller to hand up.
int nerror(int num, const char *routine, const char *message, long v1, long v2);

// ---------------------------------------------------------------- numerics
void dzero(int n, double *a);
void izero(int n, int *a);
void vec_scale(int n, double f, double *v);
void vec_copy(int n, const double *src, double *dst);
double vec_dot(int n, const double *a, const double *b);
void matvec(int n, const double *A, const double *x, double *y);
void set_identity(int n, double value, double *A);
void cross_product(const double *u, const double *v, double *w);
void rmblank(int len, char *text, int &count);

// ---------------------------------------------------------------- parameters
struct uff_type_row {
    const char *label;
    double r, theta0, x, D, zstar, chi, bo_class;
    int code;
    double torsion;
};
// Row of a type index 1..127 (values rounded to single precision); any other
// index gives a row of zeros with an empty label.
const uff_type_row &uff_row(int type);
// Bond order of a connectivity code: 1 single, 2 double, 3 triple,
// 4 amide 1.41, 5 aromatic 1.5, 6 "2.5"; any other bond code counts as single.
double uff_bond_order(int code);

// Term lists: parallel columns in the work array.
struct uff_bend_list {
    double *i, *j, *k, *c0, *c1, *c2, *b3, *nb;
};
struct uff_torsion_list {
    double *i, *j, *k, *l, *cosd, *b4, *nt;
};
struct uff_inversion_list {
    double *i, *j, *k, *l, *s0, *s1, *s2, *b5;
};

// Filled counts of the three lists (process-wide, set by the finders).
extern int uff_nbend, uff_ntors, uff_ninv;

void count_ff_terms(int n, const int *conn, int &nb, int &nt, int &ni);
// The same counts without a limit (a dense connectivity of 500 atoms makes
// more terms than an integer holds); the main routine sizes the work array
// from these.
void count_ff_terms_long(int n, const int *conn, long &nb, long &nt, long &ni);
// The set-up and the term finders return 0, or the stop code of the error
// block written when a list is full.
int uff_setup(int n, int nb, int nt, int ni, int print, const double *coords, const int *types,
              const int *conn, double *rpar, double *kpar, const uff_bend_list &bl,
              const uff_torsion_list &tl, const uff_inversion_list &il);
void uff_pair_params(int n, const int *types, const int *conn, double *rpar, double *kpar);
int uff_find_bends(int n, int nb, const int *types, const int *conn, const double *rpar,
                   const uff_bend_list &bl);
void uff_bend_params(int n, int I, int J, int K, int tI, int tJ, int tK, const double *rpar,
                     const uff_bend_list &bl);
int uff_find_torsions(int n, int nt, const int *types, const int *conn, const uff_torsion_list &tl);
void uff_torsion_params(int n, int I, int J, int K, int L, int tI, int tJ, int tK, int tL, const int *conn,
                        const uff_torsion_list &tl);
int uff_find_inversions(int n, int ni, const int *types, const int *conn, const uff_inversion_list &il);

// ---------------------------------------------------------------- energy
// Per-kind sums of one evaluation (stretch halved), for the breakdown.
struct uff_energy_parts {
    double total, stretch, bend, inversion, torsion, vdw;
};
// Energy (kcal/mol) and gradient (kcal/mol/Angstrom, 3n) at coords (Angstrom).
// Both return 0, or FF_STOP_TERM when the gradient meets a term of a kind it
// does not know (that term then adds no force). When parts is given it
// receives the per-kind sums of this evaluation.
int uff_energy_gradient(int n, double vdwc, int print, const double *coords, const int *types,
                        const int *conn, double *dist, const double *rpar, const double *kpar,
                        const uff_bend_list &bl, const uff_torsion_list &tl, const uff_inversion_list &il,
                        double &energy, double *grad, uff_energy_parts *parts = nullptr);
int uff_energy(int n, double vdwc, int print, const double *coords, const int *types, const int *conn,
               double *dist, const double *rpar, const double *kpar, const uff_bend_list &bl,
               const uff_torsion_list &tl, const uff_inversion_list &il, double &energy,
               uff_energy_parts *parts = nullptr);

constexpr double UFF_FORCE_FACTOR = -0.0008432964671999999;
constexpr double UFF_HESS_FACTOR = 0.0004462530946234944;
void uff_eval(int n, int &jobtype, int nb, int nt, int ni, double vdwc, int print, double *coords,
              const int *conn, const int *types, double *dist, double *rpar, double *kpar,
              const uff_bend_list &bl, const uff_torsion_list &tl, const uff_inversion_list &il,
              double *scratch, double &energy, double *force, double *hess, int &cycle, int &status);
// status: 0, or the stop code of the set-up or of an unknown term.

// ---------------------------------------------------------------- optimizer
struct ff_work_areas {
    double *force;          // 1
    double *dist;           // 2
    double *rpar;           // 3
    double *kpar;           // 4
    uff_bend_list bl;       // 5-12
    uff_torsion_list tl;    // 13-19
    uff_inversion_list il;  // 20-27
    double *prev_force;     // 28
    double *step;           // 29
    double *hinv;           // 30
    double *hcopy;          // 31
};
// Lays out the areas from the start of `work`; returns the words needed.
long ff_layout(double *work, int n, int nb, int nt, int ni, int jobtype, ff_work_areas &a);

// Returns 0 after the final geometry, or the stop code of the end without a
// result (the cycle limit, an error of the set-up or of the detail file).
int relax_geometry(int n, int &jobtype, int nb, int nt, int ni, double vdwc, double gtol, double etol,
                   int nsteps, int print, double *coords, const int *conn, const int *types, ff_work_areas &a,
                   int &cycle);
void bfgs_step(int m, int print, const double *F, const double *prev_force, double *H, double *s);
void invert_matrix(double *A, int m, double *scale, int *pivots, double *inverse, int &failure);
void lu_decompose(double *A, int m, double *scale, int *pivots, int &parity, int &failure);
void lu_solve(const double *A, int m, const int *pivots, double *b);
void print_matrix6(int cols1, int rows, int cols2, const double *A);

// ---------------------------------------------------------------- main
// Reads standard input, optimises, writes the protocol; returns 0 after the
// final geometry or the stop code of the end without one (for ff_finish).
int geomrelax_main();

}  // namespace geomrelax

#endif
