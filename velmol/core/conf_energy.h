// Conformational energy of the builder's torsion scan: Lennard-Jones 12-6
// terms between atoms that are not bonded, with parameters by Sybyl 5.2 type.
#ifndef VELMOL_CORE_CONF_ENERGY_H
#define VELMOL_CORE_CONF_ENERGY_H

#include "velmol/core/records.h"

namespace velmol {

// conn: n x n, entry (i, j) 1 when atoms i and j are bonded. pair: rows of
// doubles, entry (i, j) for j < i. With reuse 0 the pair well depths are
// computed first (negative Sybyl types become 32); 1-2 pairs, 1-3 pairs and
// hydrogen-bonding pairs get 0. Every other pair keeps its well depth, so a
// pair that the scan brings within the cutoff counts even when it started
// beyond it. Energy (kcal/mol) over pairs closer than cutoff (Angstrom).
double econform(bmodel *m, int reuse, int **conn, double **pair, double cutoff);

// Well depth (kcal/mol) and radius (Angstrom) of a Sybyl type (0 for a type
// outside 0..32).
double sybyl_vdw_epsilon(int type);
double sybyl_vdw_radius(int type);

}  // namespace velmol

#endif
