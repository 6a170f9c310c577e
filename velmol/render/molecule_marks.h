// What is drawn with a molecule beside its atoms and bonds: the NICS
// points, the vibration's arrows, the dipole, the long axis, and the axes
// with their letters and the floor under the molecule.
#ifndef VELMOL_RENDER_MOLECULE_MARKS_H
#define VELMOL_RENDER_MOLECULE_MARKS_H

#include "velmol/core/records.h"

namespace velmol {

// mode GL_SELECT names each NICS point (pick_names.h).
void draw_NICS(velmol::model *m, int mode);
void show_vfreq_arrows(velmol::model *m, const float background[3]);
void draw_dipolem(velmol::model *m);
void draw_long_axis(velmol::model *m);
void draw_axes(velmol::model *m);
// Dotted lines from p to the y axis, and from its foot on the plane y = 0
// to the x and the z axis: where the first picked atom stands on the axes.
void draw_drop_lines(const double p[3]);
// Centre of nuclear charge over the stored positions.
void centre_of_nuclear_charge(const velmol::model *m, double out[3]);

}  // namespace velmol

#endif
