// Text in the 3-D scene: atom labels, NICS values, the dipole moment, the
// measurement of the picked atoms or bonds and the potential at a picked
// surface point; GLUT's 10-point Helvetica bitmap font at world raster
// positions (glutInit must have run). The strings are built by plain
// functions that need no context.
#ifndef VELMOL_RENDER_LABELS_H
#define VELMOL_RENDER_LABELS_H

#include <cstddef>
#include <vector>

#include "velmol/core/records.h"
#include "velmol/render/label_layer.h"

namespace velmol {

// Atom labels, then NICS labels (nics_on), then the dipole label (dipole_on),
// against the background bg, all in one print_bitmap_labels_3d.
void draw_viewer_labels(velmol::model *m, const float bg[3]);
// The labels draw_viewer_labels writes, in its order, with the screen's up
// vector up: each at its anchor (atom, NICS point, centre of nuclear
// charge) moved along up by its offset (1.2 atom radii, 0.18 or 0.2 bohr);
// texts cut to what a bitmap_label holds. Needs no GL context.
void gather_viewer_labels(const velmol::model *m, const float bg[3], const double up[3],
                          std::vector<velmol::bitmap_label> &out);
// The measurement of the picks or the surface-point readout; may rewrite
// pick_atoms from pick_bonds.
void draw_selection_info(velmol::model *m);

// ---- texts and colours
// "%s %d": element symbol (first letter upper case, a one-letter symbol
// keeps its blank) and the atom number from 1.
void atom_label_text(const velmol::model *m, int atom, char *buf, size_t n);
void nics_label_text(int point, double value, char *buf, size_t n);
void dipole_label_text(double length, char *buf, size_t n);
// Colour and alpha of atom i's label (picks, adaptive colour, hydrogen fade)
// against the background bg.
void atom_label_colour(const velmol::model *m, int atom, const float bg[3], float out[4]);

// What the picks measure. Chooses the atoms (rewriting pick_atoms from
// valid pick_bonds as the overlay does) and returns the kind.
enum { MEASURE_NOTHING = 0, MEASURE_SURFACE, MEASURE_DISTANCE, MEASURE_ANGLE, MEASURE_TORSION };
int selection_measure_atoms(velmol::model *m, int atoms[4]);
// "  Length=%.3lf" (Angstrom), "  Angle=%.3lf" or "  Torsion=%.3lf
// OUTP-Bend=%.3lf" (degrees) for the kind and atoms; empty for others.
void measurement_text(const velmol::model *m, int kind, const int atoms[4], char *buf, size_t n);
// "%.4lf Eh/e\n(%.3lf,%.3lf,%.3lf)\n" of the grid's hit (Angstrom).
void surface_readout_text(const velmol::mo_grid *grid, char *buf, size_t n);

}  // namespace velmol

#endif
