// CHELPG charge fit: point selection, constrained least-squares fit, symmetry
// averaging and the report <job>.chelp.  The entry points the command loop uses
// are declared in velpoint/potential.h.
#ifndef VELPOINT_CHELPG_H
#define VELPOINT_CHELPG_H

#include "velpoint/potential.h"

namespace velpoint {

struct symdata;

// 1 while fit is not prepared; else 1 when the point lies outside 1.0 R of
// every fitted atom and within 1.8 R of at least one (and is not closer than
// a small distance to any nucleus).
int chelp_point_ok(const chelp_fit &fit, const double point[3]);
// 1 while fit is prepared.
int chelp_prepared(const chelp_fit &fit);
// Radius in Angstrom by atomic number, 0 outside 1..110.
double chelp_radius(int atomic_number);
// Averages charges over symmetry-equivalent atoms (n fitted atoms).
void chelp_symmetrize(double *charges, const symdata *sym, int n);

}  // namespace velpoint

#endif
