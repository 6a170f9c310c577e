// Placeholder bodies; replaced as the drawing lands.
#include "isosurface.h"

using namespace velmol;

#pragma GCC diagnostic ignored "-Wunused-parameter"
int interpolation_of_label(const char *label) { return 0; }

const mc_calls *mc_gl_calls(void) { return 0; }

int marchingCube(mo_grid *grid, unsigned primitive, const mc_calls *calls, double level, float alpha, int interpolation, int map) { return 0; }

int marchingCube_plane(mo_grid *grid, unsigned primitive, const mc_calls *calls, double u, double v, double w, double d, float alpha, int interpolation, int map) { return 0; }

void set_vertex(double out[3], int a, int b, const mo_grid *grid, int cx, int cy, const double base[3], int cz, unsigned primitive, const mc_calls *calls) {}

void colour_ramp_at(double value, double range, double minimum, double out[3]) {}

void set_color(const mo_grid *grid, double out[3], double value, double range, double minimum) {}

void get_elepot_range(double *range, double *minimum, double *maximum, const mo_grid *grid, double level) {}

double plane_dist(const mo_grid *grid, int i, int j, int k, double u, double v, double w, double d) { return 0; }

void get_electdens_range(double *range, double *minimum, double *maximum, const mo_grid *grid) {}
double my_point[3];
double ray[3];
static const int stub_start[257] = {0};
const int *cube_case_start = stub_start;
const int *cube_edge_pairs = stub_start;
const double edge_fraction[8][8][3] = {};
const int cube_mask_corner[8] = {0, 1, 3, 2, 4, 5, 7, 6};
