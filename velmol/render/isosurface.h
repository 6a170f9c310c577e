// Isosurfaces and cutting planes of the view grid by marching cubes, with
// the seven-stop colour ramp for mapped values (the electrostatic potential
// on the density surface) and the pick of the surface point under the
// mouse on the way. Every GL call goes through a table of callbacks, so the
// walk runs and is tested without a context.
#ifndef VELMOL_RENDER_ISOSURFACE_H
#define VELMOL_RENDER_ISOSURFACE_H

#include "velmol/core/records.h"

namespace velmol {

// Interpolation modes of the vertex placement on a cube edge.
enum { INTERP_MIDPOINT = 1, INTERP_LINEAR = 2, INTERP_LOG = 3 };
// Mode of an Interpolation menu label: "None" midpoint, "Log" logarithmic,
// "Linear " (and "Linear") linear; anything else linear, the default.
int interpolation_of_label(const char *label);

// Where the walk sends its output. begin/end bracket one polygon (vertices
// in triangle-strip order), normal comes before its vertex, colour before
// the vertex of a mapped surface or a plane. Any member may be null.
struct mc_calls {
    void (*begin)(unsigned primitive, void *data);
    void (*end)(void *data);
    void (*vertex)(double x, double y, double z, void *data);
    void (*normal)(double x, double y, double z, void *data);
    void (*colour)(float r, float g, float b, float a, void *data);
    void *data;
};
// The immediate-mode GL calls (glBegin, glEnd, glVertex3d, glNormal3d,
// glColor4f).
const mc_calls *mc_gl_calls(void);

// Pick ray of the mapped-surface pick (origin and direction, bohr), set by
// the viewer's mouse handling.
extern double my_point[3];
extern double ray[3];

// Case table: the run of mask k is cube_edge_pairs[cube_case_start[k] ..
// cube_case_start[k + 1]), corner pairs (a, b) with -1 between polygons;
// a is the corner below the level. cube_case_start has 257 entries.
extern const int *cube_case_start;
extern const int *cube_edge_pairs;
// edge_fraction[a][b]: per axis the coordinate of a where a and b agree,
// +0.5 / -0.5 along the edge from a to b; 0 for pairs that are not edges.
extern const double edge_fraction[8][8][3];
// Mask bit k stands for corner number cube_mask_corner[k].
extern const int cube_mask_corner[8];

// Surface of the grid's values at level over the cells; 1 when the map flag
// is on and the pick ray met the surface in front of its origin (the hit
// record of the grid is filled, and cleared on a miss), else 0.
int marchingCube(velmol::mo_grid *grid, unsigned primitive, const mc_calls *calls, double level, float alpha,
                 int interpolation, int map);
// Cutting plane u x + v y + w z + d = 0 through the grid, coloured by the
// mapped values (map on) or by the grid values (map off). Its vertices lie
// on the plane.
int marchingCube_plane(velmol::mo_grid *grid, unsigned primitive, const mc_calls *calls, double u, double v,
                       double w, double d, float alpha, int interpolation, int map);

// Emits one vertex (and, for a triangle strip, its normal first) on the edge
// (a, b) of the cube at (cx, cy, cz) with base point base, placed by the
// grid values and the current level; stores it in out.
void set_vertex(double out[3], int a, int b, const velmol::mo_grid *grid, int cx, int cy,
                const double base[3], int cz, unsigned primitive, const mc_calls *calls);
// Colour ramp: seven stops from blue to dark red; t = (value - min) / range
// x 6 clamped to 0..6; a zero or NaN range gives the first stop.
void colour_ramp_at(double value, double range, double minimum, double out[3]);
void set_color(const velmol::mo_grid *grid, double out[3], double value, double range, double minimum);
// Range, minimum and maximum of the mapped values over the surface at level
// (minimum 10000 and maximum -10000 when the surface is empty).
void get_elepot_range(double *range, double *minimum, double *maximum, const velmol::mo_grid *grid,
                      double level);
// Signed distance of grid point (i, j, k) to the plane.
double plane_dist(const velmol::mo_grid *grid, int i, int j, int k, double u, double v, double w, double d);
void get_electdens_range(double *range, double *minimum, double *maximum, const velmol::mo_grid *grid);

}  // namespace velmol

#endif
