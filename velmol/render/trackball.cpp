// Placeholder bodies; replaced as the drawing lands.
#include "trackball.h"

using namespace velmol;

#pragma GCC diagnostic ignored "-Wunused-parameter"
void vzero(float *v) {}

void vset(float *v, float x, float y, float z) {}

void vsub(const float *a, const float *b, float *out) {}

void vcopy(const float *src, float *dst) {}

void vcross(const float *a, const float *b, float *out) {}

void vscale(float *v, float s) {}

float vdot(const float *a, const float *b) { return 0; }

void vadd(const float *a, const float *b, float *out) {}

float vlength(const float *v) { return 0; }

void vnormal(float *v) {}

float tb_project_to_sphere(float x, float y) { return 0; }

void trackball(float q[4], float p1x, float p1y, float p2x, float p2y) {}

void add_quats(const float q1[4], const float q2[4], float dest[4]) {}

int add_quats_counter(void) { return 0; }

void build_rotmatrix(float m[4][4], const float q[4]) {}

void reset_rotmatrix(float m[4][4]) {}

void axis_to_quat(float axis[3], float phi, float q[4]) {}

double camera_far_plane(const model_data *view) { return 0; }

double camera_half_angle(int fovy) { return 0; }

double camera_cot(int fovy) { return 0; }

double zoom_out_distance(const model *m, int fovy) { return 0; }

float zoom_distance_limit(const model_data *view) { return 0; }

int view_persp_angle(const model_data *view) { return 0; }

void zoom_out(model_data *view) {}

void zoom_in(model_data *view, const float p1[3], const float p2[3]) {}

void set_render_redraw(render_redraw_fn fn) {}

void zoom_out_animate(model_data *view, void *area) {}

void zoom_in_animate(model_data *view, const float p1[3], const float p2[3], void *area) {}

int zoom_out_distance_steps(double delta) { return 0; }

int zoom_in_distance_steps(double delta) { return 0; }

int zoom_look_at_steps(double travel) { return 0; }

void set_view_projection(const model_data *view, int fovy, float aspect) {}

void set_view_modelview(const model_data *view, int with_look_at) {}

int unproject_point(double wx, double wy, double wz, const double modelview[16], const double projection[16], const int viewport[4], double out[3]) { return 0; }

void ray_plane_point(const double p0[3], const double p1[3], const double x[3], const double n[3], double out[3]) {}

void screen_vectors(const double modelview[16], const double projection[16], const int viewport[4], double right[3], double up[3]) {}

void get_world_coords_auto(double *x, double *y, double *z, double wx, double wy) {}

void get_world_coords_moving(bmodel *m, double *x, double *y, double *z, double wx, double wy) {}

void get_world_coords_user_plane_auto(bmodel *m, double *x, double *y, double *z, double wx, double wy) {}

void get_mouse_world_coords(bmodel *m, double *x, double *y, double *z, double wx, double wy) {}

void get_right_vector(double out[3]) {}

void get_up_vector(double out[3]) {}

void set_user_plane_points(bmodel *m) {}
