// Geometric edits of the builder molecule in bohr and radians: they move
// exactly the selected atoms and set modified; the caller records the undo
// snapshot (center_edit records its own).
#ifndef VELMOL_BUILDER_GEOM_EDITS_H
#define VELMOL_BUILDER_GEOM_EDITS_H

#include "velmol/core/records.h"

namespace velmol {

// Rotates every selected atom about the line through point along axis
// (normalised in place) by angle; counter-clockwise seen from the axis tip.
void rotate_selection(velmol::bmodel *m, double *axis, const double *point, double angle);
// Subtracts d from every selected atom.
void move_selection(velmol::bmodel *m, const double *d);
// Subtracts (atom - p) from every selected atom: 1. 0 and nothing moved
// when a selected atom would land beyond VEL_MAX_COORDINATE Angstrom.
int move_selection_to(velmol::bmodel *m, int atom, const double *p);
// Subtracts d x len_dir from every selected atom.
void change_bond_length(velmol::bmodel *m, double d);
void change_bond_angle(velmol::bmodel *m, double angle);
void change_bond_torsion(velmol::bmodel *m, double angle);
void rotate_about_bond(velmol::bmodel *m, double angle);
// Screen-axis rotation through orient_atom; up and right are the screen's
// directions in world coordinates (from the camera).
void reorient(velmol::bmodel *m, int mode, double angle1, double angle2, const double *up,
              const double *right);

// Called between the animated steps of the chirality inversion.
typedef void (*edit_step_fn)(void *data);
// Swaps the two branches at the atom the bonds share (a turn of pi about
// their bisector); with step set, in 12 steps of pi/12 calling step after
// each but the last.
void change_chirality(velmol::bmodel *m, int bond1, int bond2, edit_step_fn step, void *data);

// Turn the selection until the torsion of the four pick_atoms about
// rot_bond (or the angle of pick_atoms 0, 1, 3 about angle_axis) is 0, using
// the signed value and at most one correction. 1 when done, 0 when the
// picks or bonds are unset ("error in reset_torsion\n" for the torsion).
int reset_torsion(velmol::bmodel *m);
int reset_angle(velmol::bmodel *m);

// Signed torsion a-b-c-d in radians, (-pi, pi], with the sign of the info
// window's torsion; from atan2, so it keeps full precision near 0 and pi
// where an arc cosine loses half the digits.
double signed_torsion(const velmol::bmodel *m, int a, int b, int c, int d);

// The standard length of a bond in bohr from the configured config_elements.bond_len table.
double standard_bond_length(const velmol::bmodel *m, int bond);
// Moves the selection along the bond to its standard length.
void optimize_bond(velmol::bmodel *m, int bond);
// Moves the open-valence end of the bond to the cap length.
void optimize_bond_with_dummy(velmol::bmodel *m, int bond);

// Kind 0 centres all atoms, 1 the selected, 2 puts pick_atoms[0] at the
// origin, by center_mode (0 geometry, 1 mass, 2 atomic number); the drawing
// plane's points and corners move with the atoms.
void center_model(velmol::bmodel *m, int kind);
// Center All, Center Selection, Center on Atom: center_model and the undo
// snapshot of kind 103.
void center_edit(velmol::bmodel *m, int kind);

// The view quaternion (x, y, z, w) of Face Front for face axis 0 Z, 1 Y, 2 X.
void face_front_quat(int face_axis, float *quat);
// (sin(t/2) axis, cos(t/2)) with t the degrees times 0.017453292.
void rotate_to_quat(const double *axis, double degrees, float *quat);

}  // namespace velmol

#endif
