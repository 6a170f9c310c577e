// Bond strands and their styles.
#include "velmol/render/bond_styles.h"

#include "util/geometry.h"
#include "velmol/core/records.h"

namespace velmol {

// Maps a bond order to strand offsets and looks, and gives the colour and direction helpers for
// drawing them. Segments and stipple both take their style from bond_strand_style, so cylinders
// and lines dash the same strand. The strand index follows the offsets, evenly spaced and centred
// on the axis: with L = 0.4 a double bond gives -0.2 and 0.2, a triple -0.4, 0 and 0.4.
int bond_strands(int order, double L, double offsets[3])
{
    int n = 1;
    double start = 0.0;
    if (order == BOND_DOUBLE || order == BOND_AROMATIC) {
        n = 2;
        start = -L / 2.0;
    } else if (order == BOND_TRIPLE || order == BOND_25) {
        n = 3;
        start = -L;
    }
    for (int k = 0; k < n; k++) offsets[k] = start + k * L;
    return n;
}

int bond_strand_style(int order, int strand)
{
    if (order == BOND_UNDETERMINED) return STRAND_SPARSE;
    if (order == BOND_AMIDE && strand == 0) return STRAND_DASHED;
    if (order == BOND_AROMATIC && strand == 1) return STRAND_DASHED;
    if (order == BOND_25 && strand == 2) return STRAND_DASHED;
    if (order == BOND_HYDROGEN) return STRAND_DASHED;
    return STRAND_SOLID;
}

int bond_strand_segments(int order, int strand)
{
    int style = bond_strand_style(order, strand);
    if (style == STRAND_SPARSE) return 20;
    if (order == BOND_HYDROGEN) return 30;
    if (order == BOND_AMIDE && style == STRAND_DASHED) return 5;
    if (style == STRAND_DASHED) return 10;
    return 2;
}

unsigned bond_strand_stipple(int order, int strand)
{
    int style = bond_strand_style(order, strand);
    if (style == STRAND_SPARSE) return 0x0001;
    if (style == STRAND_DASHED) return order == BOND_HYDROGEN ? 0x0100 : 0x0101;
    return 0;
}

// Colour goes by half, alpha by parity: with n = 10, segments 0 to 4 take a's colour and 5 to 9
// b's, while even segments take b's alpha and odd ones a's. A faint b therefore gives dashes.
void ncylinder_segment_colour(int i, int n, const float c1[4], const float c2[4], int swapped, float out[4])
{
    const float *a = swapped ? c2 : c1, *b = swapped ? c1 : c2;
    const float *rgb = i < n / 2 ? a : b;
    out[0] = rgb[0];
    out[1] = rgb[1];
    out[2] = rgb[2];
    out[3] = (i % 2) ? a[3] : b[3];
}

int cylinder_starts_at_p2(const double p1[3], const double p2[3])
{
    double dx = p2[0] - p1[0], dy = p2[1] - p1[1];
    return dx * dx < 1e-6 && dy * dy < 1e-6 && p2[2] < p1[2];
}

void find_bond_shift_vector(const double a[3], const double b[3], const double right[3], const double up[3],
                            double out[3])
{
    double d[3], r[3], u[3], s[3], axis[3];
    get_vector(a, b, d);
    normalize_v(d);
    for (int k = 0; k < 3; k++) {
        r[k] = right[k];
        u[k] = up[k];
    }
    // Projects the bond onto the screen plane; crossing that with the view axis turns it a quarter
    // turn within the screen. This needs right and up to be perpendicular unit vectors.
    double cr = dot(r, d), cu = dot(u, d);
    for (int k = 0; k < 3; k++) s[k] = r[k] * cr + u[k] * cu;
    normalize_v(s);
    cross(r, u, axis);
    normalize_v(axis);
    cross(s, axis, out);
    normalize_v(out);
    // A bond along the line of sight has no direction on the screen.
    if (magnitude(out) == 0.0)
        for (int k = 0; k < 3; k++) out[k] = right[k];
}

}  // namespace velmol
