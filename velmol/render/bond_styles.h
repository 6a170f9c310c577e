// How a bond is drawn: its strands by bond order, the style, segments and
// stipple of each strand, the colours of a segmented cylinder, and the
// direction on the screen that multiple strands are spread along.
#ifndef VELMOL_RENDER_BOND_STYLES_H
#define VELMOL_RENDER_BOND_STYLES_H

namespace velmol {

// Strands of a bond order with spacing L: their offsets along the shift
// vector, the count returned (1, 2 or 3).
int bond_strands(int order, double spacing, double offsets[3]);
// How strand k of a bond order is drawn.
enum { STRAND_SOLID = 0, STRAND_DASHED = 1, STRAND_SPARSE = 2 };
int bond_strand_style(int order, int strand);
// Cylinder segments of strand k in the cylinder modes (2 for a plain strand).
int bond_strand_segments(int order, int strand);
// GL line stipple pattern of strand k in the line modes (0: solid).
unsigned bond_strand_stipple(int order, int strand);

// Colour of segment i of n of a segmented cylinder from c1 (at p1) to c2;
// swapped when the cylinder is drawn from p2 (a bond parallel to z whose p2
// has the smaller z), so each half keeps its own atom's colour.
void ncylinder_segment_colour(int i, int n, const float c1[4], const float c2[4], int swapped, float out[4]);
// 1 when a cylinder from p1 to p2 counts as parallel to z and is drawn from
// p2 (the end with the smaller z).
int cylinder_starts_at_p2(const double p1[3], const double p2[3]);

// The in-screen direction perpendicular to the bond a -> b.
void find_bond_shift_vector(const double a[3], const double b[3], const double right[3], const double up[3],
                            double out[3]);

}  // namespace velmol

#endif
