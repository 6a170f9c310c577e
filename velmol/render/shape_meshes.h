// Unit shapes as vertex arrays, one per tessellation, and the spheres,
// cylinders, cones and tori drawn from them at the current GL origin.
#ifndef VELMOL_RENDER_SHAPE_MESHES_H
#define VELMOL_RENDER_SHAPE_MESHES_H

#include <vector>

namespace velmol {

// A unit shape: vertices, normals and triangle indices; for a sphere, the
// radius of the ball about its centre that the closed mesh holds (the
// nearest of its faces' planes).
struct shape_mesh {
    std::vector<float> v, n;
    std::vector<unsigned> idx;
    double inner = 0.0;
};
// Tessellations are held between 3 and 200.
int clamp_tess(int t);
// Sphere of radius 1 (shared by every GL context, built on first use).
const shape_mesh &sphere_mesh(int slices);

// ---- cylinders (colours r, g, b, a; slices around the axis)
void draw_ncylinders(const double p1[3], const double p2[3], int n, const float c1[4], const float c2[4],
                     int slices, float radius);
void draw_sparse_ncylinders(const double p1[3], const double p2[3], int n, const float c1[4],
                            const float c2[4], int slices, float radius);
void draw_2cylinders(const double p1[3], const double p2[3], const float c1[4], const float c2[4], int slices,
                     float radius);
void draw_cylinder(const double p1[3], const double p2[3], const float *colour, int slices, float radius);
void draw_wire_cylinder(const double p1[3], const double p2[3], const float *colour, int slices,
                        float radius);
// A solid sphere of radius r at the current origin with the given slices.
void draw_solid_sphere(double r, int slices);
// An atom's body at the current origin: the sphere of radius r, or for a
// lone pair two spheres of radius 0.18 a quarter bohr above and below it
// along the screen's up.
void draw_atom_body(double r, int lone_pair, const double up[3], int slices);
// n segments of a cylinder (draw_ncylinders), every `every`-th one drawn.
void draw_segmented_cylinders(const double p1[3], const double p2[3], int n, const float c1[4],
                              const float c2[4], int slices, float radius, int every);
// A closed cone of the given base radius and height, its base at `base` and
// its apex along dir.
void draw_cone_along(const double base[3], const double dir[3], double radius, double height, int slices);

// ---- tori
void draw_torus_between(const double p1[3], const double p2[3], int sides, int rings, double tube,
                        double ring);
void draw_torus_horizontal(const double centre[3], int sides, int rings, const double v[3], double tube,
                           double ring);
void draw_torus_around(const double centre[3], int sides, int rings, const double u[3], const double v[3],
                       double tube, double ring);

}  // namespace velmol

#endif
