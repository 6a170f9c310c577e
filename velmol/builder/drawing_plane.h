// The drawing plane's maths: its normal and corners, snapping picked atoms
// onto it, facing it, the plane shift, and the angle presets of the
// measuring tools. The windows and buttons are the builder window's.
#ifndef VELMOL_BUILDER_DRAWING_PLANE_H
#define VELMOL_BUILDER_DRAWING_PLANE_H

#include "velmol/core/records.h"

namespace velmol {

// A plane point whose x is this is undefined.
static const double PLANE_POINT_UNSET = -999999.9;

// 1 and the unit normal when all three plane points are defined.
int drawing_plane_normal(const velmol::bmodel *m, double *n);
// Recomputes plane_corners from plane_points moved by plane_offset along
// the normal; nothing while a point is undefined.
void update_plane_corners(velmol::bmodel *m);
// Forgets the plane (points undefined, snap atoms unset, plane off).
void reset_drawing_plane_points(velmol::bmodel *m);
void reset_plane_snap_atoms(velmol::bmodel *m);
// Pushes a newly picked atom into snap slot 0 (the others move down).
void push_snap_atom(velmol::bmodel *m, int atom);

void snap_to_plane_first_point(velmol::bmodel *m, const double *n);
void snap_to_plane_second_point(velmol::bmodel *m, const double *n);
void snap_to_plane_third_point(velmol::bmodel *m, const double *n);
// The snap that the number of snap atoms calls for, then the undo snapshot
// of kind 17. 0 when the plane is undefined.
int snap_to_plane(velmol::bmodel *m);

// Centres on pick_atoms[0], records the undo snapshot (kind 103) and gives
// the view quaternion that makes the plane face the viewer. 0 when the
// plane is undefined (nothing moves).
int face_drawing_plane(velmol::bmodel *m, float *quat);

// Plane shift from the slider, in Angstrom.
void set_plane_shift(velmol::bmodel *m, double angstrom);

// The measure the presets act on, in degrees: the torsion about rot_bond
// (the picks are set from the info bonds) or the angle of angle_bonds. 0
// when neither tool is set up.
int preset_measure(velmol::bmodel *m, double *degrees);
// Sets the torsion (rot_bond set) or the bond angle to the target in
// degrees, as the info window measures it, and records the undo snapshot
// (kind 9 with the torsion tool's bonds, else 10; 8 for an angle). 0 when no tool is
// set up (nothing moves).
int apply_angle_preset(velmol::bmodel *m, double degrees);

}  // namespace velmol

#endif
