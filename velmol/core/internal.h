// Internal coordinates for display: the position of an atom as the viewer
// shows it now (history step, trajectory step, normal-mode animation or
// distortion), and distances, bends, torsions and out-of-plane angles.
// Viewer forms take a model and use the displayed positions where stated;
// the b... forms take a bmodel and use atom_coords. Bohr and degrees.
#ifndef VELMOL_CORE_INTERNAL_H
#define VELMOL_CORE_INTERNAL_H

#include "velmol/core/records.h"

namespace velmol {

// Position of the atom as shown. A model without calc_data (a builder model)
// shows atom_coords.
void displayed_coord(const model *m, int atom, double *xyz);
// atom_coords + distortion x the selected vibration; zero vector when the
// atom is outside the model or no vibration is selected.
void distort_coord(const model *m, int atom, double *xyz);

double distance(const model *m, int a1, int a2);
double bdistance(const bmodel *m, int a1, int a2);

// Angle at a2, folded into 0..180 (displayed positions / atom_coords).
double vel_style_bend(const model *m, int a1, int a2, int a3);
double b_vel_style_bend(const bmodel *m, int a1, int a2, int a3);
// Angle at a2 from the oriented angle routine, not folded (atom_coords).
double bend(const model *m, int a1, int a2, int a3);
double bbend(const bmodel *m, int a1, int a2, int a3);

// Signed torsion -180..180 (displayed positions / atom_coords); 0 for an
// index outside the model.
double vel_style_torsion(const model *m, int a1, int a2, int a3, int a4);
double b_vel_style_torsion(const bmodel *m, int a1, int a2, int a3, int a4);
// Torsion of the oriented routine in degrees (atom_coords); 0 when invalid.
double torsion(const model *m, int a1, int a2, int a3, int a4);
double btorsion(const bmodel *m, int a1, int a2, int a3, int a4);

// Out-of-plane angle (normal of the plane a2, a3, a4 against a1 -> a4).
double outp(const model *m, int a1, int a2, int a3, int a4);
double boutp(const bmodel *m, int a1, int a2, int a3, int a4);

// The overlap flag of a builder model (two atoms closer than 0.3 bohr),
// from the model's own overlap_grid (made on first use; short of memory for
// it, the scan of all pairs). 0 for a model without a build record.
int model_overlap(bmodel *m);

}  // namespace velmol

#endif
