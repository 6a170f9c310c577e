// Isosurfaces and cutting planes of the view grid by marching cubes, with
// the seven-stop colour ramp for mapped values (the electrostatic potential
// on the density surface) and the pick of the surface point under the
// mouse. A walk returns a mesh and keeps nothing once it is done, so two
// grids (or two levels of one) are walked in any order; the mesh reaches GL
// through a table of callbacks, so the walk runs and is tested without a
// context.
#ifndef VELMOL_RENDER_ISOSURFACE_H
#define VELMOL_RENDER_ISOSURFACE_H

#include <array>
#include <cstddef>
#include <vector>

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

// Case table: the run of mask k is cube_edge_pairs[cube_case_start[k] ..
// cube_case_start[k + 1]), corner pairs (a, b) with -1 between polygons;
// a is the corner below the level. cube_case_start has 257 entries.
extern const int *const cube_case_start;
extern const int *const cube_edge_pairs;
// edge_fraction[a][b]: per axis the coordinate of a where a and b agree,
// +0.5 / -0.5 along the edge from a to b; 0 for pairs that are not edges.
extern const double edge_fraction[8][8][3];
// Mask bit k stands for corner number cube_mask_corner[k].
extern const int cube_mask_corner[8];

// One walk's output, in the order the calls receive it: polygon k is the
// vertices polygon_start[k] up to the next polygon's start (or the end), a
// triangle strip's or a line loop's vertices as the primitive says.
struct iso_mesh {
    unsigned primitive = 0;
    std::vector<size_t> polygon_start;
    std::vector<std::array<double, 3>> vertices;
    // One per vertex for a triangle strip (lighting needs them), else none.
    std::vector<std::array<double, 3>> normals;
    // One per vertex when the mesh is coloured: the value its colour stands
    // for (the mapped value; a plane without mapped values, the grid's).
    std::vector<double> values;
    // The range of values met (10000 and -10000 when none was).
    double value_min = 10000.0, value_max = -10000.0;
    // What the colour ramp spans, which the legend shows: a surface's own
    // range of values, a plane's the grid's whole mapped range.
    double ramp_min = 0.0, ramp_max = 0.0;
    bool coloured() const { return !values.empty(); }
};

// One walk of one grid, made for the call: the level, the mode and the cube
// in hand are the walker's, so nothing outlives the walk. An unusable grid
// (no values, no cells, more points than the value arrays hold) or a plane
// without a normal gives an empty mesh.
class iso_walker {
public:
    iso_walker(const velmol::mo_grid *grid, int interpolation);
    // The surface at level over the cells; map: coloured by the grid's
    // mapped values (when it has them) over the range the surface meets.
    iso_mesh surface(double level, unsigned primitive, bool map);
    // The cutting plane u x + v y + w z + d = 0, its vertices on the plane,
    // coloured by the mapped values (map on and the grid has them) or by the
    // grid values, over the grid's mapped range.
    iso_mesh plane(double u, double v, double w, double d, unsigned primitive, bool map);

private:
    struct plane_eq {
        double u, v, w, d, norm;
    };
    void walk(iso_mesh *mesh, const plane_eq *plane, bool map);
    void put_vertex(iso_mesh *mesh, int a, int b, int cx, int cy, int cz, const double base[3]) const;
    double edge_offset(int a, int b) const;
    const velmol::mo_grid *grid_;
    int interp_;
    double level_ = 0.0;
    // A surface below zero (an orbital's negative lobe) has its normals
    // turned, so that they point out of the lobe as the positive one's do.
    bool turn_normals_ = false;
    bool on_plane_ = false;
    // The cube in hand: its corners' values and, on a plane, their signed
    // distances (which place a plane's vertices whatever the mode).
    double corner_[8] = {};
    double dist_[8] = {};
};

// Sends the mesh to calls: begin and end around each polygon, before each
// vertex its colour (a coloured mesh, alpha as given, the ramp over the
// mesh's ramp range) and then its normal (when it has them).
void draw_iso_mesh(const iso_mesh &mesh, const mc_calls *calls, float alpha);

// Surface of the grid's values at level over the cells, drawn through
// calls; with the map flag on (and mapped values on the grid) the range it
// was coloured over becomes the grid's shown range, and the result is 1
// when the pick ray met the surface in front of its origin (the hit record
// of the grid is filled, and cleared on a miss), else 0. The pick ray is
// the view's (disp_opt::pick); without one nothing is met.
int marchingCube(velmol::mo_grid *grid, unsigned primitive, const mc_calls *calls, double level, float alpha,
                 int interpolation, int map, const velmol::pick_ray *pick = nullptr);
// Cutting plane u x + v y + w z + d = 0 through the grid, coloured by the
// mapped values (map on) or by the grid values (map off); the grid's mapped
// range becomes its shown range. Its vertices lie on the plane.
int marchingCube_plane(velmol::mo_grid *grid, unsigned primitive, const mc_calls *calls, double u, double v,
                       double w, double d, float alpha, int interpolation, int map,
                       const velmol::pick_ray *pick = nullptr);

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
