// Camera of every molecule view: the virtual trackball and its quaternions,
// the rotation matrix, the projection the expose handlers set, zoom to fit
// and zoom to a box (with their animated forms), and the mappings from a
// window point to a world point. World coordinates are bohr.
//
// Quaternions are four floats x, y, z, w (vector part first); the identity
// is (0, 0, 0, 1). Window points are in the GL convention (origin at the
// lower left): callers pass (x, height - y).
#ifndef VELMOL_RENDER_TRACKBALL_H
#define VELMOL_RENDER_TRACKBALL_H

#include "velmol/core/records.h"

namespace velmol {

// ---- float 3-vectors of the trackball (in place or into out)
void vzero(float *v);
void vset(float *v, float x, float y, float z);
void vsub(const float *a, const float *b, float *out);
void vcopy(const float *src, float *dst);
void vcross(const float *a, const float *b, float *out);
void vscale(float *v, float s);
float vdot(const float *a, const float *b);
void vadd(const float *a, const float *b, float *out);
float vlength(const float *v);
void vnormal(float *v);

// ---- quaternions and matrices
// Height of the trackball surface (sphere of radius 0.6 inside 0.6/sqrt 2,
// the hyperbolic sheet 0.18/d outside) over a normalised window point.
float tb_project_to_sphere(float x, float y);
// Rotation carrying the trackball point under p1 to the one under p2
// (normalised window coordinates -1..1, y up). p1 = p2 gives the identity.
void trackball(float q[4], float p1x, float p1y, float p2x, float p2y);
// dest = q2 * q1 (q1 then q2); dest may be q2. Every 98th call divides the
// result by its sum of squares (process-wide counter).
void add_quats(const float q1[4], const float q2[4], float dest[4]);
// Calls of add_quats since the last renormalisation (0..97).
int add_quats_counter(void);
// m as handed to glMultMatrixf, from a unit quaternion.
void build_rotmatrix(float m[4][4], const float q[4]);
void reset_rotmatrix(float m[4][4]);
// Normalises axis in place; q = rotation by phi radians about it.
void axis_to_quat(float axis[3], float phi, float q[4]);

// ---- camera
// Near and far planes of every molecule view. Drawing and picking use the
// same far plane; it grows with the camera so a fitted view is never cut.
enum { CAMERA_NEAR = 1, CAMERA_FAR = 500 };
double camera_far_plane(const velmol::model_data *view);
// Half field of view in radians (fovy / 2 in integer division, 0.5 degree
// for a fovy of 1) and its cotangent; a fovy outside 1..179 is taken as 45.
double camera_half_angle(int fovy);
double camera_cot(int fovy);
// Camera distance that fits the model's bounding box (cot x extent + 5, at
// least 25) for a field of view.
double zoom_out_distance(const velmol::model *m, int fovy);
// Largest camera distance a zoom gesture may reach: 120, or the fitted
// distance when that is farther.
float zoom_distance_limit(const velmol::model_data *view);
// Field of view of a view record: its model's persp_angle, 45 without one.
int view_persp_angle(const velmol::model_data *view);

// Fit the whole molecule (look-at point to the origin).
void zoom_out(velmol::model_data *view);
// Fit the box spanned by two world points (the x span decides).
void zoom_in(velmol::model_data *view, const float p1[3], const float p2[3]);

// The animated zooms redraw synchronously through the redraw hook (the
// windows set it to their redraw of a GL area; unset, nothing is redrawn).
typedef void (*render_redraw_fn)(void *area);
void set_render_redraw(render_redraw_fn fn);
void zoom_out_animate(velmol::model_data *view, void *area);
void zoom_in_animate(velmol::model_data *view, const float p1[3], const float p2[3], void *area);
// Step counts of the animations' two phases (distance steps, look-at steps)
// for a change of distance delta and a look-at travel L.
int zoom_out_distance_steps(double delta);
int zoom_in_distance_steps(double delta);
int zoom_look_at_steps(double travel);

// Projection of a molecule view as the expose handlers set it:
// gluPerspective(fovy, aspect, near, far) on the projection matrix, then the
// modelview: identity, translate (0, 0, -distance), the trackball rotation,
// and for the builder (with_look_at) minus the look-at point.
void set_view_projection(const velmol::model_data *view, int fovy, float aspect);
void set_view_modelview(const velmol::model_data *view, int with_look_at);

// ---- window to world
// gluUnProject with the matrices passed in (column-major, as GL keeps them).
// Result 1 on success, 0 for a singular matrix.
int unproject_point(double wx, double wy, double wz, const double modelview[16], const double projection[16],
                    const int viewport[4], double out[3]);
// The point where the ray p0 -> p1 meets the plane through x with normal n:
// t = (n.x - n.p0) / (n.d) along the unit direction d; t above 80 or below 0
// (or a ray parallel to the plane) gives 80.
void ray_plane_point(const double p0[3], const double p1[3], const double x[3], const double n[3],
                     double out[3]);
// Unit world vectors of the screen's x and y directions for given matrices.
void screen_vectors(const double modelview[16], const double projection[16], const int viewport[4],
                    double right[3], double up[3]);

// The builder's world point under the pointer at column x, row counted from
// the top of an area height pixels high, for the given matrices: on the
// drawing plane while it is on, on the plane through the moving atom normal
// to the view axis while an atom moves, else at the depth of the world
// origin. out is left as it is when the drawing plane has no corners.
void mouse_world_point(velmol::bmodel *m, double x, double row, double height, const double modelview[16],
                       const double projection[16], const int viewport[4], double out[3]);

// The same on the current GL matrices (call with the view's context current).
void get_world_coords_auto(double *x, double *y, double *z, double wx, double wy);
void get_world_coords_moving(velmol::bmodel *m, double *x, double *y, double *z, double wx, double wy);
void get_world_coords_user_plane_auto(velmol::bmodel *m, double *x, double *y, double *z, double wx,
                                      double wy);
void get_mouse_world_coords(velmol::bmodel *m, double *x, double *y, double *z, double wx, double wy);
void get_right_vector(double out[3]);
void get_up_vector(double out[3]);
// Recomputes the four corners of the builder's drawing plane.
void set_user_plane_points(velmol::bmodel *m);

}  // namespace velmol

#endif
