// Orbital, electron-density and spin-density values on the view grid.
//
// The basis functions are those of the grid calculator: every contracted
// function is its angular factor times sum_j d_j e^(-a_j r^2), with the
// angular factors, their order within a shell and the normalisation of the
// grid calculator (so that the viewer and velpoint give the same values for
// the same job). The results reader has already normalised the stored
// coefficients (cnorm); shell_radial_scale converts them to that
// normalisation.
#ifndef VELMOL_CORE_GRID_VALUES_H
#define VELMOL_CORE_GRID_VALUES_H

#include "velmol/core/records.h"

namespace velmol {

// Progress of a long grid computation. The caller's update routine is called
// after each grid plane with the value advanced; it returns a negative
// number to cancel. A maximum of 0 or less also means cancelled.
struct grid_progress {
    int value;
    int maximum;
    int (*update)(grid_progress *p, const char *text);
    void *data;
};

// Factor between the stored (cnorm) coefficients of a shell type and the
// grid calculator's normalisation.
double shell_radial_scale(int type);

// Angular factors of a shell type at (x, y, z) relative to its atom, in the
// grid calculator's order. Returns the number of functions (0 for an
// unknown type).
int shell_angular(int type, double x, double y, double z, double *out);

// All basis functions of the model at point p (bohr) into out (nr_basis
// entries). Returns the number of functions written.
int basis_values_at(const model *m, const double p[3], double *out);

// Value of orbital / density at point p in double precision (request as
// orb_sel: n >= 0 orbital, -2 density, -3 spin density; kind and spin as
// in disp_opt). Returns 0 with *ok = 0 when the request cannot be served.
double surface_value_at(const model *m, const double p[3], int request, int kind, int spin, int *ok);

// Evaluates every basis function at every grid point into bv ([points][nbf]).
// Returns the number of functions per point, or -1 when cancelled.
int calc_fnval(model *m, float **bv, grid_progress *progress);

// The value of the requested surface at grid point (ix, iy, iz).
double moval(const model *m, float **bv, int nbf, int ix, int iy, int iz, int request, float **alpha,
             float **beta, int spin);

// Fills the grid's value block with the surface requested in disp_opt.
// Returns the number of values computed; 0 when nothing was computed
// (refused, already there, no memory, cancelled while the basis functions
// were evaluated); -1 when cancelled while the values were formed.
int calcmos(model *m, grid_progress *progress);

// Forgets the request the grid remembers (the next calcmos on it computes
// again).
void reset_calcmos_memory(mo_grid *grid);

}  // namespace velmol

#endif
