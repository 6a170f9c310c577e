// Grids and the active grid.
#include "velpoint/grid.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"

namespace velpoint {

namespace {

double norm3(const double v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

// Works in three stages: check the half-axis vectors, settle the count and step of each axis, then
// allocate and fill. Everything that can be refused is refused before the first allocation, so
// those early returns have nothing to free. A count of 3 or more wins over the spacing; a smaller
// count, including 0 or a negative one, means the count is derived from the spacing.
grid *make_grid(int dimension, const double centre[3], double *const *h, const double *spacing,
                const int *count)
{
    if (dimension < 1 || dimension > 3 || !centre || !h || !spacing || !count) return nullptr;
    double hv[3][3] = {};
    double len[3] = {};
    for (int k = 0; k < dimension; ++k) {
        // h stores one vector per column; hv turns that round, so that hv[k] is the whole
        // half-axis vector of axis k.
        for (int c = 0; c < 3; ++c) hv[k][c] = h[c][k];
        len[k] = norm3(hv[k]);
        // Written as a negated comparison so that a NaN length is refused too. The length is a
        // divisor further down, so it must not be zero.
        if (!(len[k] > 1e-15) || !std::isfinite(len[k])) return nullptr;
        if (spacing[k] == 0 && count[k] < 3) return nullptr;
        // A negative or non-finite spacing would give no sensible count.
        if (count[k] < 3 && !(spacing[k] > 0 && std::isfinite(spacing[k]))) return nullptr;
    }
    // Two axes must span a plane: the test compares the absolute cosine of their angle with 1, so
    // parallel and opposite vectors are both refused. grid_frames divides by the sine of this
    // angle.
    if (dimension == 2) {
        double dot = hv[0][0] * hv[1][0] + hv[0][1] * hv[1][1] + hv[0][2] * hv[1][2];
        if (std::fabs(std::fabs(dot) / (len[0] * len[1]) - 1) <= 1e-15) return nullptr;
    }
    if (dimension == 3) {
        // The triple product of the half axes, which is zero when they lie in one plane. It is not
        // divided by the lengths, so the limit applies to the volume itself and not to an angle.
        double det = hv[0][0] * (hv[1][1] * hv[2][2] - hv[1][2] * hv[2][1]) -
                     hv[0][1] * (hv[1][0] * hv[2][2] - hv[1][2] * hv[2][0]) +
                     hv[0][2] * (hv[1][0] * hv[2][1] - hv[1][1] * hv[2][0]);
        if (std::fabs(det) <= 1e-15) return nullptr;
    }
    int n[3] = {1, 1, 1};
    double step[3] = {0, 0, 0};
    long long total = 1;
    for (int k = 0; k < dimension; ++k) {
        if (count[k] >= 3) {
            n[k] = count[k];
            // The axis runs the full 2 x len from end to end, with one step fewer than points: a
            // half axis of 5 with 11 points gives steps of 10 / 10 = 1.
            step[k] = 2 * len[k] / (n[k] - 1);
        } else {
            step[k] = spacing[k];
            // Rounding up keeps the step as asked and lets the axis grow past its ends when the
            // spacing does not divide it: a half axis of 5 with spacing 3 gives ceil(3.33) + 1 = 5
            // points spanning 12, not 10.
            double m = std::ceil(2 * len[k] / step[k]) + 1;
            // Must come before the cast, since converting a double that int cannot hold is
            // undefined.
            if (!(m < (double)INT_MAX)) return nullptr;
            n[k] = (int)m;
        }
        total *= n[k];
        // Checked after each axis: a product within int times another int still fits long long, so
        // the running total cannot overflow before it is tested. Linear indices of points are
        // plain int.
        if (total > INT_MAX) return nullptr;
    }
    // Zeroed memory lets free_grid take the grid at any stage of the allocations below. The
    // dimension is set first because free_grid passes it on when it releases the axes.
    grid *g = (grid *)std::calloc(1, sizeof(grid));
    if (!g) return nullptr;
    g->dimension = dimension;
    g->axes = alloc_2d_double_array(3, dimension);
    g->lengths = (double *)std::malloc(sizeof(double) * dimension);
    g->steps = (double *)std::malloc(sizeof(double) * dimension);
    g->counts = (int *)std::malloc(sizeof(int) * dimension);
    if (!g->axes || !g->lengths || !g->steps || !g->counts) {
        free_grid(g);
        return nullptr;
    }
    for (int c = 0; c < 3; ++c) {
        g->centre[c] = centre[c];
        // The origin starts at the centre and is moved back by half the extent of each axis below,
        // so the grid stays centred even when its span was rounded up. Five points of step 1 move
        // it back by 2.
        g->origin[c] = centre[c];
    }
    for (int k = 0; k < dimension; ++k) {
        g->counts[k] = n[k];
        g->steps[k] = step[k];
        g->lengths[k] = (n[k] - 1) * step[k];
        for (int c = 0; c < 3; ++c) {
            // Scales the half-axis vector to the length of one step, keeping its direction.
            g->axes[c][k] = hv[k][c] * step[k] / len[k];
            g->origin[c] -= (n[k] - 1) / 2.0 * g->axes[c][k];
        }
    }
    g->total = (int)total;
    return g;
}

// Puts the half widths on the diagonal, so each axis lies along its own coordinate and grid_points
// takes its cartesian branch. A zero width is refused by the length check of make_grid.
grid *make_box_grid(int dimension, const double centre[3], const double *half_widths, const double *spacing,
                    const int *count)
{
    if (dimension < 1 || dimension > 3 || !half_widths) return nullptr;
    double rows[3][3] = {};
    double *h[3] = {rows[0], rows[1], rows[2]};
    for (int k = 0; k < dimension; ++k) rows[k][k] = half_widths[k];
    return make_grid(dimension, centre, h, spacing, count);
}

void free_grid(grid *g)
{
    if (!g) return;
    if (g->axes) dealloc_2d_double_array(g->axes, 3, g->dimension);
    std::free(g->lengths);
    std::free(g->steps);
    std::free(g->counts);
    std::free(g);
}

// Row 0 points along s0, row 1 lies in the plane of s0 and s1 on the side of s1, and row 2 is
// perpendicular to both. The first two angles turn x onto s0; psi then turns the other two
// directions about s0. With s0 = (1,0,0) and s1 = (0,0,2), psi is 90 degrees and row 1 becomes
// (0,0,1). Without s1, psi stays 0.
void rotation_frame(const double s0[3], const double s1[3], double out[3][3])
{
    double phi = std::atan2(s0[1], s0[0]);
    double theta = std::atan2(s0[2], std::sqrt(s0[0] * s0[0] + s0[1] * s0[1]));
    double u[3] = {std::cos(phi) * std::cos(theta), std::sin(phi) * std::cos(theta), std::sin(theta)};
    double ey[3] = {-std::sin(phi), std::cos(phi), 0};
    double ez[3] = {-std::cos(phi) * std::sin(theta), -std::sin(phi) * std::sin(theta), std::cos(theta)};
    double psi = 0;
    if (s1) {
        double a = s1[0] * ez[0] + s1[1] * ez[1] + s1[2] * ez[2];
        double b = s1[0] * ey[0] + s1[1] * ey[1] + s1[2] * ey[2];
        psi = std::atan2(a, b);
    }
    double c = std::cos(psi), s = std::sin(psi);
    for (int i = 0; i < 3; ++i) {
        out[0][i] = u[i];
        out[1][i] = c * ey[i] + s * ez[i];
        out[2][i] = -s * ey[i] + c * ez[i];
    }
}

// Writes the step vectors in a local frame as the upper triangular M, inverts that as N, and turns
// both with the rotation from rotation_frame. The axes must be non-zero and independent, as
// make_grid ensures, because lengths and the sine of their angle are divisors. Entries of missing
// axes stay zero.
void grid_frames(double *const *axes, int dimension, double F[3][3], double G[3][3])
{
    double s[3][3] = {};
    double a[3] = {};
    for (int k = 0; k < dimension; ++k) {
        for (int c = 0; c < 3; ++c) s[k][c] = axes[c][k];
        a[k] = norm3(s[k]);
    }
    double M[3][3] = {}, N[3][3] = {};
    M[0][0] = a[0];
    if (dimension >= 2) {
        double cg = (s[0][0] * s[1][0] + s[0][1] * s[1][1] + s[0][2] * s[1][2]) / (a[0] * a[1]);
        // Rounding can push the cosine slightly past 1 in size, where acos would return NaN.
        double gamma = std::acos(std::fmax(-1.0, std::fmin(1.0, cg)));
        double sg = std::sin(gamma);
        M[0][1] = a[1] * cg;
        M[1][1] = a[1] * sg;
        if (dimension == 3) {
            double ca = (s[1][0] * s[2][0] + s[1][1] * s[2][1] + s[1][2] * s[2][2]) / (a[1] * a[2]);
            double cb = (s[0][0] * s[2][0] + s[0][1] * s[2][1] + s[0][2] * s[2][2]) / (a[0] * a[2]);
            M[0][2] = a[2] * cb;
            M[1][2] = a[2] * (ca - cb * cg) / sg;
            // The squared volume of the cell spanned by the three unit vectors: 1 for
            // perpendicular axes, 0 for flat ones. The clamp below keeps rounding from handing
            // sqrt a negative value.
            double q = 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg;
            M[2][2] = a[2] * std::sqrt(std::fmax(0.0, q)) / sg;
        }
    }
    // Inverse of an upper triangular matrix written out term by term, so each diagonal entry of M
    // must be non-zero.
    N[0][0] = 1 / a[0];
    if (dimension >= 2) {
        N[1][1] = 1 / M[1][1];
        N[0][1] = -M[0][1] / (M[0][0] * M[1][1]);
    }
    if (dimension == 3) {
        N[2][2] = 1 / M[2][2];
        N[1][2] = -M[1][2] / (M[1][1] * M[2][2]);
        N[0][2] = M[0][1] * M[1][2] / (M[0][0] * M[1][1] * M[2][2]) - M[0][2] / (M[0][0] * M[2][2]);
    }
    double R[3][3];
    rotation_frame(s[0], dimension >= 2 ? s[1] : nullptr, R);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double f = 0, g = 0;
            for (int k = 0; k < 3; ++k) {
                f += R[k][i] * M[k][j];  // F = R^T M
                g += N[i][k] * R[k][j];  // G = N R
            }
            F[i][j] = f;
            G[i][j] = g;
        }
}

// Copies the numbers out of the grid but also keeps the pointer without owning it. The grid must
// not be null.
grid_points::grid_points(const grid *gr) : g(gr)
{
    dimension = g->dimension;
    total = g->total;
    for (int c = 0; c < 3; ++c) origin[c] = g->origin[c];
    for (int k = 0; k < g->dimension; ++k) {
        counts[k] = g->counts[k];
        for (int c = 0; c < 3; ++c) step[k][c] = g->axes[c][k];
    }
    strides[g->dimension - 1] = 1;
    // Filled from the last axis backwards, as each stride needs the one after it: counts 4, 5, 6
    // give strides 30, 6, 1.
    for (int k = g->dimension - 2; k >= 0; --k) strides[k] = strides[k + 1] * counts[k + 1];
    int cart = 1;
    // An exact test: the smallest component off its own axis selects the general branch.
    for (int k = 0; k < g->dimension; ++k)
        for (int c = 0; c < 3; ++c)
            if (c != k && step[k][c] != 0) cart = 0;
    cartesian = cart;
    grid_frames(g->axes, g->dimension, F, G);
    if (cart) {
        // The cartesian routines use the diagonal only: exact steps and their inverses.
        for (int k = 0; k < g->dimension; ++k) {
            F[k][k] = step[k][k];
            G[k][k] = 1 / step[k][k];
        }
    }
}

// Reads only the first dimension entries of ijk and does not check their range. On a cartesian
// grid, coordinates beyond the dimension stay at the origin.
void grid_points::point(double out[3], const int *ijk) const
{
    if (cartesian) {
        out[0] = origin[0];
        out[1] = origin[1];
        out[2] = origin[2];
        for (int k = 0; k < dimension; ++k) out[k] = origin[k] + ijk[k] * F[k][k];
        return;
    }
    for (int c = 0; c < 3; ++c) {
        double v = origin[c];
        for (int k = 0; k < dimension; ++k) v += ijk[k] * F[c][k];
        out[c] = v;
    }
}

void grid_points::ijk_of(const double in[3], int *out) const
{
    if (cartesian) {
        for (int k = 0; k < dimension; ++k) out[k] = (int)((in[k] - origin[k]) * G[k][k]);
        return;
    }
    double d[3] = {in[0] - origin[0], in[1] - origin[1], in[2] - origin[2]};
    for (int k = 0; k < dimension; ++k) out[k] = (int)(G[k][0] * d[0] + G[k][1] * d[1] + G[k][2] * d[2]);
}

void grid_points::step_add(double *p, int axis) const
{
    if (cartesian)
        p[axis] += step[axis][axis];
    else
        for (int c = 0; c < 3; ++c) p[c] += step[axis][c];
}

void grid_points::step_sub(double *p, int axis) const
{
    if (cartesian)
        p[axis] -= step[axis][axis];
    else
        for (int c = 0; c < 3; ++c) p[c] -= step[axis][c];
}

// Peels off one axis at a time with the strides. For counts 4, 5, 6, index 47 gives 47 / 30 = 1,
// the rest 17 gives 17 / 6 = 2, and 5 remains: (1, 2, 5).
void grid_points::index_to_ijk(int *ijk, int index) const
{
    switch (dimension) {
        case 1:
            ijk[0] = index;
            break;
        case 2:
            ijk[0] = index / strides[0];
            ijk[1] = index % strides[0];
            break;
        default: {
            ijk[0] = index / strides[0];
            int r = index % strides[0];
            ijk[1] = r / strides[1];
            ijk[2] = r % strides[1];
        }
    }
}

int grid_points::ijk_to_index(const int *ijk) const
{
    int idx = 0;
    for (int k = 0; k < dimension - 1; ++k) idx += ijk[k] * strides[k];
    return idx + ijk[dimension - 1];
}

void grid_points::index_to_point(double out[3], int index) const
{
    int ijk[3] = {0, 0, 0};
    index_to_ijk(ijk, index);
    point(out, ijk);
}

// The point must lie within the grid: an index past the end of one axis runs into the next row.
// With counts 4, 5, 6, (0, 0, 6) gives 6, which is also the index of (0, 1, 0).
int grid_points::point_to_index(const double in[3]) const
{
    int ijk[3] = {0, 0, 0};
    ijk_of(in, ijk);
    return ijk_to_index(ijk);
}

}  // namespace velpoint
