// The coarse occlusion grid: balls in as occluders, capsules tested
// against it.
#include "velmol/render/occlusion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmol {

namespace {

const double INFINITE_DEPTH = std::numeric_limits<double>::infinity();
// The GL's depth buffer is at least 24 bits; a shape counts as hidden only
// this many of its steps behind the occluders, so that depths the GL
// rounds alike (and the order of drawing would decide) never count.
const double DEPTH_STEPS = 64.0 / 16777216.0;
// Rounding of the vertices (single precision) and of the cells.
const double RELATIVE_SLACK = 1e-5;

double dot3(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

bool occlusion_grid::reset(const occlusion_view &v)
{
    view_ = v;
    active_ = false;
    covered_ = 0;
    columns_ = rows_ = 0;
    cells_.clear();
    double *p = view_.projection;
    const double *m = view_.modelview;
    if (!(v.viewport[2] > 0.0 && v.viewport[3] > 0.0)) return false;
    // x from x alone, y from y alone, depth and w from z alone
    if (p[1] != 0.0 || p[4] != 0.0 || p[2] != 0.0 || p[6] != 0.0 || p[3] != 0.0 || p[7] != 0.0) return false;
    if (p[0] == 0.0 || p[5] == 0.0) return false;
    if (p[11] < 0.0 && p[15] == 0.0 && p[12] == 0.0 && p[13] == 0.0) {
        perspective_ = true;
        const double s = -p[11];  // clip coordinates scaled alike give the same picture
        for (int i = 0; i < 16; i++) p[i] /= s;
        if (!(p[14] < 0.0) || p[10] == 1.0 || p[10] == -1.0) return false;
        near_ = p[14] / (p[10] - 1.0);
        far_ = p[14] / (p[10] + 1.0);
    } else if (p[11] == 0.0 && p[15] > 0.0 && p[8] == 0.0 && p[9] == 0.0) {
        perspective_ = false;
        const double s = p[15];
        for (int i = 0; i < 16; i++) p[i] /= s;
        if (!(p[10] < 0.0)) return false;  // depth grows away from the eye
        near_ = (p[14] + 1.0) / p[10];
        far_ = (p[14] - 1.0) / p[10];
    } else {
        return false;
    }
    if (!(far_ > near_) || (perspective_ && !(near_ > 0.0))) return false;
    // lengths in the eye's frame: the modelview must keep shapes round
    const double c0 = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    const double c1 = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
    const double c2 = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
    if (!(c0 > 0.0) || std::fabs(c1 - c0) > 1e-6 * c0 || std::fabs(c2 - c0) > 1e-6 * c0) return false;
    scale_ = c0;
    pixels_ = std::min(0.5 * v.viewport[2] * std::fabs(p[0]), 0.5 * v.viewport[3] * std::fabs(p[5]));
    least_cos_ = 1.0;
    if (perspective_)
        for (double x : {v.viewport[0], v.viewport[0] + v.viewport[2]})
            for (double y : {v.viewport[1], v.viewport[1] + v.viewport[3]}) {
                double o[3], d[3];
                ray_of(x, y, o, d);
                least_cos_ = std::min(least_cos_, -d[2]);
            }
    columns_ = (int)std::ceil(v.viewport[2] / OCCLUSION_CELL_PIXELS);
    rows_ = (int)std::ceil(v.viewport[3] / OCCLUSION_CELL_PIXELS);
    cells_.assign((size_t)columns_ * rows_, std::numeric_limits<float>::infinity());
    active_ = true;
    return true;
}

bool occlusion_grid::same_view(const occlusion_view &v) const
{
    return std::equal(v.modelview, v.modelview + 16, view_.modelview) &&
           std::equal(v.viewport, v.viewport + 4, view_.viewport) && [&] {
               // the grid holds its projection scaled: compare the ratios
               const double s = perspective_ ? -v.projection[11] : v.projection[15];
               if (!(s > 0.0)) return false;
               for (int i = 0; i < 16; i++)
                   if (v.projection[i] / s != view_.projection[i]) return false;
               return true;
           }();
}

double occlusion_grid::cell_depth(int column, int row) const
{
    if (!active_ || column < 0 || row < 0 || column >= columns_ || row >= rows_) return INFINITE_DEPTH;
    return cells_[(size_t)row * columns_ + column];
}

void occlusion_grid::eye_of(const double p[3], double e[3]) const
{
    const double *m = view_.modelview;
    for (int i = 0; i < 3; i++) e[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
}

double occlusion_grid::measure(const double e[3]) const
{
    return perspective_ ? std::sqrt(dot3(e, e)) : -e[2];
}

// Window point of eye point e; false at or behind the eye.
bool occlusion_grid::window_of(const double e[3], double out[2]) const
{
    const double *p = view_.projection;
    const double w = perspective_ ? -e[2] : 1.0;
    if (!(w > 1e-12)) return false;
    const double nx = (p[0] * e[0] + p[8] * e[2] + p[12]) / w;
    const double ny = (p[5] * e[1] + p[9] * e[2] + p[13]) / w;
    out[0] = view_.viewport[0] + 0.5 * (nx + 1.0) * view_.viewport[2];
    out[1] = view_.viewport[1] + 0.5 * (ny + 1.0) * view_.viewport[3];
    return true;
}

// The ray of window point (x, y): from the eye (perspective) or from the
// eye's plane (parallel), a unit direction; its parameter is the depth.
void occlusion_grid::ray_of(double x, double y, double origin[3], double dir[3]) const
{
    const double *p = view_.projection;
    const double nx = 2.0 * (x - view_.viewport[0]) / view_.viewport[2] - 1.0;
    const double ny = 2.0 * (y - view_.viewport[1]) / view_.viewport[3] - 1.0;
    if (perspective_) {
        // at eye z = -1 the clip w is 1
        const double ex = (nx + p[8]) / p[0], ey = (ny + p[9]) / p[5];
        const double n = std::sqrt(ex * ex + ey * ey + 1.0);
        origin[0] = origin[1] = origin[2] = 0.0;
        dir[0] = ex / n, dir[1] = ey / n, dir[2] = -1.0 / n;
    } else {
        origin[0] = (nx - p[12]) / p[0];
        origin[1] = (ny - p[13]) / p[5];
        origin[2] = 0.0;
        dir[0] = dir[1] = 0.0, dir[2] = -1.0;
    }
}

// How far behind an occluder's depth a shape must lie to be hidden for sure.
double occlusion_grid::margin(double depth) const
{
    const double steps =
        perspective_ ? DEPTH_STEPS * depth * depth / (near_ * least_cos_) : DEPTH_STEPS * (far_ - near_);
    return RELATIVE_SLACK * std::fabs(depth) + steps;
}

bool occlusion_grid::add_ball(const double centre[3], double r)
{
    if (!active_ || !(r > 0.0)) return false;
    double e[3];
    eye_of(centre, e);
    const double R = r * scale_;
    const double *p = view_.projection;
    for (double z : {e[2] - R, e[2] + R}) {
        const double w = perspective_ ? -z : 1.0;
        if (!(w > 1e-12)) return false;
        const double nz = (p[10] * z + p[14]) / w;
        if (!(std::fabs(nz) < 1.0)) return false;
    }
    double c[2];
    if (!window_of(e, c)) return false;
    const double k = OCCLUSION_INNER_FRACTION;
    const double inner = k * R;
    const double depth = measure(e) - R * std::sqrt(1.0 - k * k);
    const double w = perspective_ ? -e[2] : 1.0;
    // the square within the inner radius of the centre's projection, made
    // smaller until every corner's ray passes within the inner radius (the
    // rays within it are a convex set: so then every ray of the square)
    double h = 0.999 * inner * pixels_ / w / std::sqrt(2.0);
    bool fits = false;
    for (int tries = 0; tries < 12 && !fits && h >= 0.5 * OCCLUSION_CELL_PIXELS; tries++, h *= 0.9) {
        fits = true;
        for (int corner = 0; corner < 4 && fits; corner++) {
            const double x = c[0] + (corner & 1 ? h : -h), y = c[1] + (corner & 2 ? h : -h);
            double o[3], d[3];
            ray_of(x, y, o, d);
            const double v[3] = {e[0] - o[0], e[1] - o[1], e[2] - o[2]};
            const double along = dot3(v, d);
            fits = along > 0.0 && dot3(v, v) - along * along <= inner * inner;
        }
        if (fits) break;
    }
    if (!fits) return false;
    // cells whose pixel centres all lie in the square
    const double *vp = view_.viewport;
    const int C = OCCLUSION_CELL_PIXELS;
    const int i0 = std::max(0, (int)std::ceil((c[0] - h - 0.5 - vp[0]) / C));
    const int i1 = std::min(columns_ - 1, (int)std::floor((c[0] + h + 0.5 - vp[0]) / C) - 1);
    const int j0 = std::max(0, (int)std::ceil((c[1] - h - 0.5 - vp[1]) / C));
    const int j1 = std::min(rows_ - 1, (int)std::floor((c[1] + h + 0.5 - vp[1]) / C) - 1);
    // a cell cut by the viewport's edge has fewer pixels: all in the square still
    bool any = false;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            float &cell = cells_[(size_t)j * columns_ + i];
            if (std::isinf(cell)) covered_++;
            cell = std::min(cell, (float)depth);
            any = true;
        }
    return any;
}

bool occlusion_grid::capsule_hidden(const double a[3], const double b[3], double r) const
{
    if (!active_ || !(r >= 0.0)) return false;
    double ea[3], eb[3];
    eye_of(a, ea);
    eye_of(b, eb);
    const double R = r * scale_;
    const double *p = view_.projection;
    double x0 = INFINITE_DEPTH, x1 = -INFINITE_DEPTH, y0 = INFINITE_DEPTH, y1 = -INFINITE_DEPTH;
    // the bounds of each end's ball: the box about it, whose corners bound
    // its projection (the window position is monotonic in each of x, y, z)
    for (const double *e : {ea, eb})
        for (double z : {e[2] - R, e[2] + R}) {
            const double w = perspective_ ? -z : 1.0;
            if (!(w > 1e-12)) return false;
            for (double s : {-R, R}) {
                const double nx = (p[0] * (e[0] + s) + p[8] * z + p[12]) / w;
                const double ny = (p[5] * (e[1] + s) + p[9] * z + p[13]) / w;
                const double x = view_.viewport[0] + 0.5 * (nx + 1.0) * view_.viewport[2];
                const double y = view_.viewport[1] + 0.5 * (ny + 1.0) * view_.viewport[3];
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    // the nearest point of the capsule
    double nearest;
    if (perspective_) {
        const double d[3] = {eb[0] - ea[0], eb[1] - ea[1], eb[2] - ea[2]};
        const double dd = dot3(d, d);
        double t = dd > 0.0 ? -dot3(ea, d) / dd : 0.0;
        t = std::min(1.0, std::max(0.0, t));
        const double q[3] = {ea[0] + t * d[0], ea[1] + t * d[1], ea[2] + t * d[2]};
        nearest = std::sqrt(dot3(q, q)) - R;
    } else {
        nearest = std::min(-ea[2], -eb[2]) - R;
    }
    // a pixel to spare about the bounds
    const double *vp = view_.viewport;
    const int C = OCCLUSION_CELL_PIXELS;
    const int i0 = (int)std::floor((x0 - 1.0 - vp[0]) / C), i1 = (int)std::floor((x1 + 1.0 - vp[0]) / C);
    const int j0 = (int)std::floor((y0 - 1.0 - vp[1]) / C), j1 = (int)std::floor((y1 + 1.0 - vp[1]) / C);
    if (i1 < 0 || j1 < 0 || i0 >= columns_ || j0 >= rows_) return true;  // off the viewport
    if (covered_ == 0 || !(nearest > 0.0)) return false;
    for (int j = std::max(0, j0); j <= std::min(rows_ - 1, j1); j++) {
        const float *row = &cells_[(size_t)j * columns_];
        for (int i = std::max(0, i0); i <= std::min(columns_ - 1, i1); i++) {
            const double cell = row[i];
            if (!(cell + margin(cell) < nearest)) return false;
        }
    }
    return true;
}

double sphere_mesh_inner_radius(const std::vector<float> &v, const std::vector<unsigned> &idx)
{
    double least = INFINITE_DEPTH;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const float *A = &v[3 * idx[t]], *B = &v[3 * idx[t + 1]], *Cv = &v[3 * idx[t + 2]];
        const double u[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
        const double w[3] = {Cv[0] - A[0], Cv[1] - A[1], Cv[2] - A[2]};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const double len = std::sqrt(dot3(n, n));
        if (!(len > 1e-12)) continue;  // no area: no face
        const double a[3] = {A[0], A[1], A[2]};
        least = std::min(least, std::fabs(dot3(n, a)) / len);
    }
    // the vertices are rounded to single precision
    return std::isinf(least) ? 0.0 : least * (1.0 - 1e-6);
}

}  // namespace velmol
