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

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace geomrelax {

// ---------------------------------------------------------------- limits
// The capacity of one run's work array, in doubles.  The arrays are sized to
// the molecule; this bounds what one run may ask for.
constexpr long FF_WORK_WORDS = 5000000;
constexpr int FF_NTYPES = 127;
// The largest coordinate size (Angstrom) a run takes. A walk crosses a
// distortion in trials of 0.3 bohr, so an atom millions of Angstrom out (a
// corrupt geometry) would keep it walking for hours; the protocol's F16.10
// fields hold nothing wider either.
constexpr double FF_MAX_COORDINATE = 1.0e5;
// The most trials of one steepest-descent walk (300 bohr of travel): a walk
// still going down after them ends there, and the next cycle goes on.
constexpr int FF_WALK_TRIALS = 1000;

// ---------------------------------------------------------------- streams
// The units of one run.  Each run has its own: its input, the lines it has
// not yet handed to standard output and its detail files, so that two runs
// in one process do not see each other's.
struct ff_streams {
    // Unit 5; standard input when null.
    FILE *input = nullptr;
    // Unit 6: receives whole lines, at most 4096 bytes at a time; standard
    // output (file descriptor 1) when empty.
    std::function<void(const char *data, size_t len)> output;
    // The directory of unit 8's files "debug" and "fort.8"; the working
    // directory when empty.
    std::string dir;

    ff_streams() = default;
    ff_streams(const ff_streams &) = delete;
    ff_streams &operator=(const ff_streams &) = delete;
    // A run dropped before its streams were closed leaves no temporary.
    ~ff_streams();

    // The state of the units, kept by the routines below.
    FILE *detail = nullptr;  // "debug"
    FILE *fort8 = nullptr;   // unit 8 while "debug" is not open
    bool fort8_failed = false;
    char out[4096] = {};
    size_t out_len = 0;
};

// Opens the detail file "debug" as unit 8 (written under a temporary name
// and put in place when the streams are closed, keeping the old file's mode).
// 0, or FF_STOP_ERROR after the error block when it cannot be created.
int ff_open_detail(ff_streams &io);
bool ff_detail_is_open(const ff_streams &io);
// Writes one line (a newline is added) on unit 8.
void ff_unit8(ff_streams &io, const char *line);
// Writes a free-format record of one text item on unit 8: the record's
// leading blank, then the text unchanged.
void ff_record(ff_streams &io, const char *text);
// 0 while the detail file takes what is written on it; otherwise reports
// the failure (standard output and error), drops the file and returns
// FF_STOP_ERROR.  Asked before a result is written.
int ff_check_detail(ff_streams &io);
// One line on unit 6 (a newline is added).  Lines are written whole: each
// write carries complete lines of at most 4096 bytes.
void ff_out(ff_streams &io, const char *line);
// Writes the lines kept by ff_out.
void ff_out_flush(ff_streams &io);
// Flushes unit 6 and puts the files of unit 8 in place; 0, or
// FF_STOP_ERROR (reported) when one of them could not be written.
int ff_close_streams(ff_streams &io);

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
int ff_finish(ff_streams &io, int stop);

// Fortran-style fields: Fw.d (w asterisks when too wide) and Iw.
void ff_fmt_f(char *out, int w, int d, double v);
void ff_fmt_i(char *out, int w, long v);

// ---------------------------------------------------------------- input
// The readers return 0, or the stop code of the error block they wrote.
// kind 0 nothing, 1 integer, 2 real, other: text (20 characters, blanks
// removed, count in ival).  A missing keyword is error 2.
int rdcntrl(ff_streams &io, int unit, int keylen, const char *keyword, int kind, int &ival, double &rval,
            char *text);
// Coordinates (3n, Angstrom) and type indices (n) of the "$coordinates" block.
// A coordinate that is not finite or beyond FF_MAX_COORDINATE in size is
// refused (error 5) before anything is computed.
int getcoord(ff_streams &io, int unit, int n, double *coords, int *types);
// n x n connectivity, column after column; hydrogen-bond rows (code 7) are
// not bonds and leave the entry 0.
int getcnnct(ff_streams &io, int unit, int n, int *conn);
// 0, or FF_STOP_MEMORY after the capacity message on standard output.
int memchk(ff_streams &io, long available, long requested, int namelen, const char *name);
// Writes the error block on unit 8 and standard output; returns
// FF_STOP_ERROR for the caller to hand up.
int nerror(ff_streams &io, int num, const char *routine, const char *message, long v1, long v2);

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

// Term lists: parallel columns in the work array, and how many rows the
// finders have filled.
struct uff_bend_list {
    double *i, *j, *k, *c0, *c1, *c2, *b3, *nb;
    int count = 0;
};
struct uff_torsion_list {
    double *i, *j, *k, *l, *cosd, *b4, *nt;
    int count = 0;
};
struct uff_inversion_list {
    double *i, *j, *k, *l, *s0, *s1, *s2, *b5;
    int count = 0;
};

void count_ff_terms(int n, const int *conn, int &nb, int &nt, int &ni);
// The same counts without a limit (a dense connectivity of a few hundred
// atoms makes more terms than an integer holds); the main routine sizes the
// work array from these.
void count_ff_terms_long(int n, const int *conn, long &nb, long &nt, long &ni);
// The set-up and the term finders fill the lists from row 0 (setting their
// counts) and return 0, or the stop code of the error block written when a
// list is full.
int uff_setup(ff_streams &io, int n, int nb, int nt, int ni, int print, const double *coords,
              const int *types, const int *conn, double *rpar, double *kpar, uff_bend_list &bl,
              uff_torsion_list &tl, uff_inversion_list &il);
void uff_pair_params(int n, const int *types, const int *conn, double *rpar, double *kpar);
int uff_find_bends(ff_streams &io, int n, int nb, const int *types, const int *conn, const double *rpar,
                   uff_bend_list &bl);
// Adds one row to the list.
void uff_bend_params(int n, int I, int J, int K, int tI, int tJ, int tK, const double *rpar,
                     uff_bend_list &bl);
int uff_find_torsions(ff_streams &io, int n, int nt, const int *types, const int *conn, uff_torsion_list &tl);
// Adds one row to the list when both centres have a barrier.
void uff_torsion_params(int n, int I, int J, int K, int L, int tI, int tJ, int tK, int tL, const int *conn,
                        uff_torsion_list &tl);
int uff_find_inversions(ff_streams &io, int n, int ni, const int *types, const int *conn,
                        uff_inversion_list &il);

// ---------------------------------------------------------------- energy
// Per-kind sums of one evaluation (stretch halved), for the breakdown.
struct uff_energy_parts {
    double total, stretch, bend, inversion, torsion, vdw;
};
// Energy (kcal/mol) and gradient (kcal/mol/Angstrom, 3n) at coords (Angstrom).
// Both return 0, or FF_STOP_TERM when the gradient meets a term of a kind it
// does not know (that term then adds no force). When parts is given it
// receives the per-kind sums of this evaluation.
int uff_energy_gradient(ff_streams &io, int n, double vdwc, int print, const double *coords, const int *types,
                        const int *conn, double *dist, const double *rpar, const double *kpar,
                        const uff_bend_list &bl, const uff_torsion_list &tl, const uff_inversion_list &il,
                        double &energy, double *grad, uff_energy_parts *parts = nullptr);
int uff_energy(ff_streams &io, int n, double vdwc, int print, const double *coords, const int *types,
               const int *conn, double *dist, const double *rpar, const double *kpar, const uff_bend_list &bl,
               const uff_torsion_list &tl, const uff_inversion_list &il, double &energy,
               uff_energy_parts *parts = nullptr);

constexpr double UFF_FORCE_FACTOR = -0.0008432964671999999;
constexpr double UFF_HESS_FACTOR = 0.0004462530946234944;
void uff_eval(ff_streams &io, int n, int &jobtype, int nb, int nt, int ni, double vdwc, int print,
              double *coords, const int *conn, const int *types, double *dist, double *rpar, double *kpar,
              uff_bend_list &bl, uff_torsion_list &tl, uff_inversion_list &il, double *scratch,
              double &energy, double *force, double *hess, int &cycle, int &status);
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
// Every cycle, a walk's as well, counts toward the cycle limit, and a walk
// takes at most FF_WALK_TRIALS trials, so a run makes at most
// nsteps x (FF_WALK_TRIALS + 1) energy evaluations whatever its input.
int relax_geometry(ff_streams &io, int n, int &jobtype, int nb, int nt, int ni, double vdwc, double gtol,
                   double etol, int nsteps, int print, double *coords, const int *conn, const int *types,
                   ff_work_areas &a, int &cycle);
void bfgs_step(ff_streams &io, int m, int print, const double *F, const double *prev_force, double *H,
               double *s);
void invert_matrix(double *A, int m, double *scale, int *pivots, double *inverse, int &failure);
void lu_decompose(double *A, int m, double *scale, int *pivots, int &parity, int &failure);
void lu_solve(const double *A, int m, const int *pivots, double *b);
void print_matrix6(ff_streams &io, int cols1, int rows, int cols2, const double *A);

// ---------------------------------------------------------------- main
// One run of the optimizer: its streams, the keyword values, the atom data
// and the work array, each sized to the molecule when the input is read.
// Runs made one after another or inside one another in one process are
// independent.
struct ff_run {
    ff_streams io;
    int n = 0, jobtype = 0, print = 0, nsteps = 0;
    double vdwc = 0.0, gtol = 0.0, etol = 0.0;
    std::vector<double> coords;  // 3n, Angstrom; the optimizer moves them
    std::vector<int> types;      // n
    std::vector<int> conn;       // n x n
    std::vector<double> work;    // the need, cleared
    int nb = 0, nt = 0, ni = 0;
    ff_work_areas areas{};
    int cycle = 0;
};

// Reads the keywords, the coordinates and the connectivity from unit 5
// into the run; 0, or the stop code of the error block (or of the capacity
// message, when the atom count alone asks for more than the capacity).
int ff_read_input(ff_run &run);
// Reads the input, opens the detail file, sizes the work array and
// optimises, writing the protocol; returns 0 after the final geometry or the
// stop code of the end without one (for ff_finish).
int geomrelax_main(ff_run &run);

}  // namespace geomrelax

#endif
