// Basis shells: type codes, creation, normalisation, order, ranges, the
// cartesian-to-spherical transformation and density blocks.
#ifndef VELPOINT_BASIS_H
#define VELPOINT_BASIS_H

// Type codes and everything that follows from a type (angular momentum,
// cartesian components, functions, normalisation constants, spherical
// combinations) are the suite's basis functions.
#include "util/basis_functions.h"
#include "velpoint/atom.h"

namespace velpoint {

struct shell {
    int type;
    int size;  // functions per contraction column
    int ngc;   // contraction columns (1 for l)
    int nprim;
    int nfirst;        // number, from 1, of the first basis function
    double *basdat;    // per primitive: exponent, then one coefficient per column (l: s, p)
    double *prefact;   // per primitive: exponent^(3/4) (2/pi)^(3/4)
    atomdata *center;  // the atom the shell sits on
};

// Creates the shells of one basis entry; gives the new index of the last shell,
// or -2 when the entry is refused (the reason printed; no shell is created).
// On return *numbers is owned by the shells created (set to nullptr when it was
// taken, left when no shell used it).
int make_shell(shell *shells, int nshell_max, int type, int nprim, atomdata *atoms, char **symbols,
               const char *label, int natoms, int last, int *first_function, double **numbers, int count);
void normalize_shell(double *numbers, int type, int nprim, int ngc);
void order_shells(shell *shells, int n);

// Per atom, its shells by decreasing range: the distance beyond which a
// shell's functions stay below the accuracy.
struct shell_ranges {
    int natoms;
    int nshell;
    double moacc;
    int *nshat;       // shells per atom
    shell ***atshpt;  // per atom: its shells by decreasing range
    double **ranges;  // per atom: the ranges in the order of atshpt
};

// The ranges of the shells (which sit on atoms[0..natoms-1]); none (after
// vp_fail) when memory runs out.
shell_ranges *init_ranges(shell *shells, int nshell, const atomdata *atoms, int natoms, double moacc);
void free_ranges(shell_ranges *r);
double shell_range(int type, double alpha, double coef, double acc);

// Transforms blocks of cartesian integrals in place (types 4, 6, 11, 12, 13).
void cart_to_spherical(double **rows, double *scratch, int type_a, int ngc_a, int type_b, int ngc_b,
                       int nrows);
double density_block(double *const *D, double *out, int nfirst_a, int ngc_a, int size_a, int nfirst_b,
                     int ngc_b, int size_b);

}  // namespace velpoint

#endif
