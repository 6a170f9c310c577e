// Tables of the orbital builder that the grid workers read (internal to velpoint).
#ifndef VELPOINT_GTO_TABLES_H
#define VELPOINT_GTO_TABLES_H

namespace velpoint {

struct moldata;

// exp(-alpha d^2) for every plane of each axis and every primitive of the
// molecule (primitives numbered shell by shell in shell order); entries of
// planes out of an atom's range are 0.
struct gto_exp_tables {
    const moldata *mol;
    int n[3];          // planes per axis
    double *e[3];      // n[axis] rows of nprim_total values
    int *prim_offset;  // per shell index: its first primitive; [nshell] = total
    int nprim_total;
};

// Fills the angular row of a type from the power tables; gives its length, -1
// for a type without one.
int gto_fill_row(double *row, int type, const double *X, const double *Y, const double *Z);

}  // namespace velpoint

#endif
