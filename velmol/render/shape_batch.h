// The shape batch of GL_RENDER drawing: spheres and segmented cylinders
// drawn from vertex arrays kept between frames.
#ifndef VELMOL_RENDER_SHAPE_BATCH_H
#define VELMOL_RENDER_SHAPE_BATCH_H

#include <cstddef>

namespace velmol {

// Spheres and segmented cylinders wait in the batch and are drawn, in the
// order given, at the next batch_flush; whatever is drawn otherwise (lines,
// text, tori, a state change) must flush first. Between
// retained_frame_begin and retained_frame_end the vertex arrays are kept
// and reused in the next frame for every run of shapes that is unchanged;
// outside, every flush builds afresh. The key names the view (its molecule):
// a few views drawn in turn each keep their own arrays.
void retained_frame_begin(const void *key);
void retained_frame_end();
void batch_flush();
// A sphere of radius r about centre in the given colour.
void batch_sphere(const double centre[3], double r, int slices, const float colour[4]);
// A translucent shell of radius r about a body of radius `body` (the
// selection's mark): drawn as an impostor where it is small on the screen,
// else as batch_sphere draws it. Returns the radius about its centre within
// which whatever is drawn after it, under the depth test (GL_LESS or
// GL_LEQUAL, depth written), is hidden by the shell as drawn (its mesh, or
// its impostor's disc and depth), with a margin for rounding; 0 where
// nothing is (an opaque colour).
double batch_shell(const double centre[3], double r, double body, int slices, const float colour[4]);
// An atom's body: the sphere of radius r, or for a lone pair two spheres of
// radius 0.18 a quarter bohr above and below it along the screen's up.
void batch_atom_body(const double centre[3], double r, int lone_pair, const double up[3], int slices,
                     const float colour[4]);
// The segments of draw_ncylinders, every `every`-th one (1 all, 4 sparse).
void batch_ncylinders(const double p1[3], const double p2[3], int n, const float c1[4], const float c2[4],
                      int slices, float radius, int every);
// The part from `from` to `to` (lengths along it from p1) of the one
// cylinder batch_ncylinders(p1, p2, 1, colour, colour, ...) draws: the same
// slices, and the same surface where they share it.
void batch_cylinder_part(const double p1[3], const double p2[3], double from, double to,
                         const float colour[4], int slices, float radius);
// Runs built for keeping since the program started (rebuilds show here).
size_t retained_runs_built();

}  // namespace velmol

#endif
