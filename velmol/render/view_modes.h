// The view modes of a viewer molecule: each mode's atom and bond sizes, the
// level of detail of its shapes, and the display options a drawing reads.
#ifndef VELMOL_RENDER_VIEW_MODES_H
#define VELMOL_RENDER_VIEW_MODES_H

#include "velmol/core/records.h"

namespace velmol {

// ---- view modes
enum {
    MODE_CPK = 0,
    MODE_STICK = 1,
    MODE_BALL_STICK = 2,
    MODE_TUBE = 3,
    MODE_BALL = 4,
    MODE_BALL_STICK2 = 5,
    MODE_CARCASS = 6,
    MODE_TUBE2 = 7,
    MODE_BALL_STICK3 = 8
};
// 1 for the modes whose bonds are GL lines (Stick, Carcass).
int mode_draws_lines(int mode);
// Radius of an atom in a view mode (0 for an index outside the count, 1 for
// a mode above 9, 0.1511781330808 for mode 9).
double get_atom_radius(int mode, const int *types, int atom, int count);
// Bond cylinder radius of a mode for a bond order (0 where bonds are not
// drawn as cylinders), and the spacing of multiple-bond strands.
double bond_radius(int mode, int order);
double bond_spacing(int mode);

// Slices (= stacks) for a sphere or cylinder of the given quality at a
// distance from the eye: q up to 25 bohr, falling to 3 at 100, 3 beyond.
int lod_slices(int quality, double distance);

// Slices that draw a circle of the given radius in pixels within half a
// pixel of its outline (the fewest, at least 3, at most 200): the fewest
// n with radius (1 - cos(pi / n)) <= 0.5. Batched spheres and cylinders
// take no more than this for their size on the screen, and no more than
// lod_slices gives.
int slices_for_pixels(double radius_px);

// The display options of a molecule: its own, or the defaults where it has
// none (a model without calculation data).
disp_opt *view_options_of(const model *m);
// Switches the GL's lighting on or off.
void set_lighting(bool on);

}  // namespace velmol

#endif
