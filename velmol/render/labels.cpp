// Placeholder bodies; replaced as the drawing lands.
#include "labels.h"

using namespace velmol;

#pragma GCC diagnostic ignored "-Wunused-parameter"
void print_bitmap_string_3d(const char *text, float x, float y, float z) {}

void print_bitmap_string(const char *text, float x, float y) {}

void draw_viewer_labels(model *m) {}

void draw_selection_info(model *m) {}

void atom_label_text(const model *m, int atom, char *buf, size_t n) {}

void nics_label_text(int point, double value, char *buf, size_t n) {}

void dipole_label_text(double length, char *buf, size_t n) {}

void atom_label_colour(const model *m, int atom, const float bg[3], float out[4]) {}

int selection_measure_atoms(model *m, int atoms[4]) { return 0; }

void measurement_text(const model *m, int kind, const int atoms[4], char *buf, size_t n) {}

void surface_readout_text(const mo_grid *grid, char *buf, size_t n) {}
