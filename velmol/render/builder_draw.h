// Drawing of the builder's molecule into the current GL context: atoms and
// bonds in the view mode with level of detail, the marks of selection,
// hiding, overlap, fusion and the editing tools, the measurement overlays of
// the bond tools and the picked bonds, constraint marks, the coordinate
// axes, the drawing plane and the rubber band. In GL_SELECT mode atom i is
// named i and bond j (atoms + j); every mark drawn around an atom or a bond
// after its body is named BUILD_PICK_DECORATION, which no pick accepts.
//
// The rules (names, alphas, styles, radii, texts) are plain functions that
// need no context; the drawing functions call them. Bohr throughout; texts
// show Angstrom and degrees.
#ifndef VELMOL_RENDER_BUILDER_DRAW_H
#define VELMOL_RENDER_BUILDER_DRAW_H

#include <cstddef>

#include "velmol/core/records.h"

namespace velmol {

// ---- pick names
enum : unsigned { BUILD_PICK_DECORATION = 0xFFFFFFFFu };  // the name -1
unsigned build_pick_name_atom(const velmol::bmodel *m, int atom);
unsigned build_pick_name_bond(const velmol::bmodel *m, int bond);
// The builder pick of a name: atom i, atoms + j for bond j, -1 for a
// decoration or a name past the last bond.
int build_pick_of_name(const velmol::bmodel *m, unsigned name);

// ---- atoms
// Alphas of open valences and hydrogens and of the bonds touching them:
// 0.06 each with Hydrogen Hide on, else 0.5, 1 and 1.
void build_alphas(const velmol::bmodel *m, float *valence, float *hydrogen, float *bond);
// Subdivisions of a sphere or cylinder of quality q at distance d from the
// eye: q up to 25 bohr, the integer part of q - (q - 3) d / 100 up to 100,
// 3 beyond.
int build_subdivisions(int quality, double d);
// The atom's radius in the view mode, and the radii of its marks.
double build_atom_radius(const velmol::bmodel *m, int atom);
double build_selected_shell_radius(int mode, double r);  // white shell
double build_overlap_mark_radius(int mode, double r);    // yellow-green wire
double build_plane_atom_radius(int mode, double r);      // drawing-plane atoms
double build_insert_ring_radius(double r);               // ring of the attach target
double build_coord_shell_radius(double r);               // coordinates-dialog atom
// "%s %d" (symbol, first letter upper case, then the 1-based number) for the
// label of an atom; 0 and an empty text for an open valence.
int build_atom_label_text(const velmol::bmodel *m, int atom, char *buf, size_t n);

// ---- bonds
// How a bond is drawn: not at all (drawn 0), its style (the view mode, or
// for a bond to a hidden atom lines with "Skeleton", thin cylinders with
// "Tube"), and the alphas of its two ends.
struct build_bond_look {
    int drawn;
    int style;
    float alpha_a, alpha_b;
};
void build_bond_appearance(const velmol::bmodel *m, int bond, build_bond_look *out);
// Spacing of parallel lines in a style (2: 0.4, 1: 0.2, 5: 0.3, 8: 0.14,
// others 0).
double build_bond_spacing(int style);
// The lines of a bond order in a style: offsets along the bond-shift vector
// and whether each is dashed; returns their number (1 to 3).
int build_bond_lines(int order, int style, double offsets[3], int dashed[3]);
// Cylinder radius of a style for the order (0 for styles without bond
// bodies and for the line styles 1 and 6).
double build_bond_radius(int style, int order);
// Cylinder segments of line k (2 plain, 5 a dashed amide, 10 other dashed
// lines, 20 undetermined) and the GL stipple of line k in the line styles.
int build_bond_segments(int order, int line, int dashed);
unsigned build_bond_stipple(int order, int dashed);
// Radius of the selection and mark sleeves around a bond in a style.
double build_sleeve_radius(int style);
// The part of a sleeve of radius s about a bond of length len that can
// show, from `from` to `to` along the bond from its first atom, where each
// end's shell hides all within hold_a and hold_b of its atom (0: nothing):
// the sleeve (a prism inside its radius) lies within hold_a of the first
// atom up to sqrt(hold_a^2 - s^2) along the bond. False where nothing shows.
bool build_sleeve_span(double len, double s, double hold_a, double hold_b, double *from, double *to);
// The fusion mark of a bond: 1 and its colour, the first of the slots 0, 1
// and 2 that holds the bond (its fusion bond or a branch or terminal bond).
int build_fusion_colour(const velmol::bmodel *m, int bond, float rgba[4]);

// ---- measurement overlays
enum {
    BUILD_OVERLAY_NONE = 0,
    BUILD_OVERLAY_LENGTH,
    BUILD_OVERLAY_ANGLE,
    BUILD_OVERLAY_TORSION,
    BUILD_OVERLAY_ROTATE,
    BUILD_OVERLAY_INFO
};
// Which overlay the current tool draws at the bond.
int build_bond_overlay(const velmol::bmodel *m, int bond);
// Its text (empty when this bond shows none); may rewrite pick_atoms from
// the tool's or the picked bonds as the drawing does.
void build_overlay_text(velmol::bmodel *m, int overlay, int bond, char *buf, size_t n);
// The text of constraint index (nr_constr is the one being entered): for one
// atom "%s%d (%.3lf, %.3lf, %.3lf)", else the length, angle or torsion and
// out-of-plane bend. Empty for an index outside 0..nr_constr or no atoms.
void build_constraint_text(const velmol::bmodel *m, int index, char *buf, size_t n);

// ---- axes
// The integer tick range of an axis (0 x, 1 y, 2 z): from the integer part
// of bbox_min (or -5 when that is above -5) to that of bbox_max (or 5 when
// that is below 5); ticks lie one Angstrom apart.
void build_axis_range(const velmol::bmodel *m, int axis, int *lo, int *hi);

// ---- drawing (GL context current, camera set). background is the
// window's clear colour: lines and texts are drawn in its complement.
void draw_build_molecule(velmol::bmodel *m, int mode, float distance, const float background[3]);
void draw_build_atoms(velmol::bmodel *m, int mode, const double up[3], const double right[3],
                      const double eye[3], float valence_alpha, float hydrogen_alpha);
void draw_build_bonds(velmol::bmodel *m, int mode, const double up[3], const double right[3],
                      const double eye[3], float alpha, const float background[3]);
void draw_builder_axes(velmol::bmodel *m);
void draw_user_plane(velmol::bmodel *m);
void draw_constraints_info(velmol::bmodel *m, const double up[3], const double right[3], int index);
void draw_labels(velmol::bmodel *m, int atom, const double up[3], double radius);
// The rubber band, with the area's height (window y counted from the top).
void show_selection_box(velmol::bmodel *m, int height);

}  // namespace velmol

#endif
