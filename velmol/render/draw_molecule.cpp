// Placeholder bodies; replaced as the drawing lands.
#include "draw_molecule.h"

using namespace velmol;

#pragma GCC diagnostic ignored "-Wunused-parameter"
int mode_draws_lines(int mode) { return 0; }

double get_atom_radius(int mode, const int *types, int atom, int count) { return 0; }

double bond_radius(int mode, int order) { return 0; }

double bond_spacing(int mode) { return 0; }

int lod_slices(int quality, double distance) { return 0; }

int bond_strands(int order, double spacing, double offsets[3]) { return 0; }

int bond_strand_style(int order, int strand) { return 0; }

int bond_strand_segments(int order, int strand) { return 0; }

unsigned bond_strand_stipple(int order, int strand) { return 0; }

void ncylinder_segment_colour(int i, int n, const float c1[4], const float c2[4], int swapped, float out[4]) {}

int cylinder_starts_at_p2(const double p1[3], const double p2[3]) { return 0; }

void find_bond_shift_vector(const double a[3], const double b[3], const double right[3], const double up[3], double out[3]) {}

unsigned pick_name_atom(const model *m, int atom) { return 0; }

unsigned pick_name_bond(const model *m, int bond) { return 0; }

unsigned pick_name_nics(const model *m, int point) { return 0; }

unsigned pick_name_surface(const model *m) { return 0; }

int pick_name_decode(const model *m, unsigned name, int *index) { return 0; }

int pick_molecule(model_data *view, int fovy, float aspect, double wx, double wy, double w, double h, pick_record *hits, int max) { return 0; }

void draw_molecule(model *m, int mode, float distance) {}

void draw_atoms(model *m, int mode, const double up[3], const double right[3], const double eye[3], int pass) {}

void draw_bonds(model *m, int mode, const double up[3], const double right[3], const double eye[3], int pass) {}

void draw_surface(model *m, int shown, int draw_mode, int orbitals, mo_grid *grid, int interpolation, double level, int mapped) {}

void show_vfreq_arrows(model *m) {}

void draw_dipolem(model *m) {}

void draw_long_axis(model *m) {}

void draw_axes(model *m) {}

void draw_NICS(model *m, int mode) {}

void centre_of_nuclear_charge(const model *m, double out[3]) {}

void draw_ncylinders(const double p1[3], const double p2[3], int n, const float c1[4], const float c2[4], int slices, float radius) {}

void draw_sparse_ncylinders(const double p1[3], const double p2[3], int n, const float c1[4], const float c2[4], int slices, float radius) {}

void draw_2cylinders(const double p1[3], const double p2[3], const float c1[4], const float c2[4], int slices, float radius) {}

void draw_cylinder(const double p1[3], const double p2[3], const float *colour, int slices, float radius) {}

void draw_wire_cylinder(const double p1[3], const double p2[3], const float *colour, int slices, float radius) {}

void draw_solid_sphere(double r, int slices) {}

void draw_torus_between(const double p1[3], const double p2[3], int sides, int rings, double tube, double ring) {}

void draw_torus_horizontal(const double centre[3], int sides, int rings, const double v[3], double tube, double ring) {}

void draw_torus_around(const double centre[3], int sides, int rings, const double u[3], const double v[3], double tube, double ring) {}
