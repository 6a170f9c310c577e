// Basis shells: type codes, creation, normalisation, order, maxima, the
// cartesian-to-spherical transformation and density blocks.
#ifndef VELPOINT_BASIS_H
#define VELPOINT_BASIS_H

struct atomdata;
struct moldata;

// Type codes: 1 s, 2 p, 3 l (sp), 4 d (5), 5 d6, 6 f (7), 7 f10, 8 g15, 9 h21,
// 10 i28, 11 g (9), 12 h (11), 13 i (13).
enum { SHELL_MAX_TYPE = 13 };

struct shell {
  int type;
  int size;          // functions per contraction column
  int ngc;           // contraction columns (1 for l)
  int nprim;
  int nfirst;        // number, from 1, of the first basis function
  double *basdat;    // per primitive: exponent, then one coefficient per column (l: s, p)
  double *prefact;   // per primitive: exponent^(3/4) (2/pi)^(3/4)
  atomdata *center;  // the atom the shell sits on
};

extern const int shell_size_table[14];   // functions per column by type code
extern const int shell_l_table[14];      // angular momentum by type code
extern const int shell_ncart_table[14];  // cartesian components by type code

int shell_type_code(const char *word);
int shell_size(int type);
int shell_l(int type);
int shell_ncart(int type);
int shell_is_spherical(int type);  // 1 for the types 4, 6, 11, 12, 13

// Creates the shells of one basis entry; gives the new index of the last shell,
// or -2 when the entry is refused (the reason printed; no shell is created).
// On return *numbers is owned by the shells created (set to nullptr when it was
// taken, left when no shell used it).
int make_shell(shell *shells, int nshell_max, int type, int nprim, atomdata *atoms,
               char **symbols, const char *label, int natoms, int last, int *first_function,
               double **numbers, int count);
void normalize_shell(double *numbers, int type, int nprim, int ngc);
void order_shells(shell *shells, int n);
void print_shells(const moldata *mol);

int max_shell_l(const moldata *mol);
int max_shell_ngc(const moldata *mol);
int max_shell_nprim(const moldata *mol);
int max_shell_ncart(const moldata *mol);
int max_shell_block(const moldata *mol);

// Cartesian components (x, y, z powers) of component c of a shell of angular
// momentum l, in the order of the grid calculator.
void cart_powers(int l, int c, int *px, int *py, int *pz);

// Transforms blocks of cartesian integrals in place (types 4, 6, 11, 12, 13).
// Coefficients of spherical function s of a spherical type over its cartesian
// components (nullptr for other types).
const double *spherical_row(int type, int s);

void cart_to_spherical(double **rows, double *scratch, int type_a, int ngc_a, int type_b,
                       int ngc_b, int nrows);
double density_block(double *const *D, double *out, int nfirst_a, int ngc_a, int size_a,
                     int nfirst_b, int ngc_b, int size_b);

#endif
