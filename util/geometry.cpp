// Vector geometry on triples of doubles.
#include "util/geometry.h"

#include <cmath>

// Builds lengths, plane normals and angles from coordinate triples by chaining a few small
// routines. Points first become difference vectors through get_vector, which most angle and normal
// routines scale to length 1; dot then gives a cosine, or cross a normal. Since a cosine cannot
// tell the two turning directions apart, vect_ang and get_angle_3p take the direction from
// determinant, while vel_torsion takes it from the central bond. No state is kept between calls,
// and results go into the caller's arrays.
const double VEL_TWO_PI = 6.283185307178;
const double VEL_PI = 3.141592653589;
const double VEL_DEG_PER_RAD = 57.29577951308232;

namespace {

double clamp1(double x)
{
    // Rounding can put the cosine of two unit vectors just beyond 1, where acos would give NaN.
    return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x);
}

bool same_point(const double *a, const double *b)
{
    // Exact comparison without a tolerance: it catches only points whose difference vector would
    // be zero.
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace

double dot(const double *u, const double *v)
{
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

void cross(const double *u, const double *v, double *out)
{
    // All three components are computed before out is written, so out may be the same array as u
    // or v.
    double x = u[1] * v[2] - u[2] * v[1];
    double y = u[2] * v[0] - u[0] * v[2];
    double z = u[0] * v[1] - u[1] * v[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

double determinant(const double *u, const double *v)
{
    double c[3];
    cross(u, v, c);
    // For u = (1,0,0) and v = (0,1,0) the product is (0,0,1) and the sum 1; swapping u and v gives
    // -1.
    return c[0] + c[1] + c[2];
}

int are_perpendicular(const double *u, const double *v)
{
    // The test is exact, and a zero vector counts as perpendicular to everything.
    return dot(u, v) == 0.0 ? 1 : 0;
}

void get_vector(const double *a, const double *b, double *out)
{
    out[0] = b[0] - a[0];
    out[1] = b[1] - a[1];
    out[2] = b[2] - a[2];
}

double magnitude(const double *u)
{
    return std::sqrt(dot(u, u));
}

double get_distance(const double *a, const double *b)
{
    double d[3];
    get_vector(a, b, d);
    return magnitude(d);
}

void normalize_v(double *u)
{
    double m = magnitude(u);
    if (m == 0.0) return;
    u[0] /= m;
    u[1] /= m;
    u[2] /= m;
}

double normalize_2p(const double *a, const double *b, double *out)
{
    get_vector(a, b, out);
    // Taken before the scaling, so coincident points give 0 and leave out all zero.
    double m = magnitude(out);
    normalize_v(out);
    return m;
}

double get_perpendicular(const double *u, double *out)
{
    double first[3] = {u[1], -u[0], 0.0};
    double m = magnitude(first);
    // True when u lies along z: (0,0,2) gives out = (2,0,0) while the result is 0, so a result of
    // 0 does not mean that out is zero.
    if (m == 0.0) {
        out[0] = u[2];
        out[1] = 0.0;
        out[2] = -u[0];
    } else {
        out[0] = first[0];
        out[1] = first[1];
        out[2] = first[2];
    }
    return m;
}

double projection(const double *u, const double *v, double *out)
{
    double m = magnitude(u) * magnitude(v);
    // f is the cosine between u and v; a zero vector on either side gives out = 0 instead of a
    // division by zero.
    double f = m == 0.0 ? 0.0 : dot(u, v) / m;
    out[0] = u[0] * f;
    out[1] = u[1] * f;
    out[2] = u[2] * f;
    return m;
}

double plane_point_distance(const double *n, const double *p, const double *q)
{
    double d[3];
    // The arguments run from q to p, so the result is positive on the side n points to: p at z = 5
    // and q at z = 2 with n = (0,0,1) give 3.
    get_vector(q, p, d);
    return dot(d, n);
}

int coord_overlap(const double *const *points, int count, double tol)
{
    if (!points) return 0;
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            if (get_distance(points[i], points[j]) < tol) return 1;
    return 0;
}

void get_normal_to_plane_3p(const double *p1, const double *p2, const double *p3, double *out)
{
    double a[3], b[3];
    get_vector(p1, p2, a);
    get_vector(p1, p3, b);
    cross(a, b, out);
    // For collinear points whose cross product is exactly zero, out stays the zero vector; callers
    // get no other sign of it.
    normalize_v(out);
}

void get_plane_normal(const double *a, const double *vertex, const double *b, double *out)
{
    double u[3], w[3];
    get_vector(vertex, a, u);
    get_vector(vertex, b, w);
    normalize_v(u);
    normalize_v(w);
    cross(u, w, out);
    normalize_v(out);
}

void get_normal_to_plane_4p(const double *p1, const double *p2, const double *p3, const double *p4,
                            double *out)
{
    double a[3], b[3];
    get_vector(p1, p2, a);
    get_vector(p3, p4, b);
    cross(a, b, out);
    // Parallel directions have no common normal, so any perpendicular of the first one serves: a =
    // (1,0,0) gives (0,-1,0).
    if (out[0] == 0.0 && out[1] == 0.0 && out[2] == 0.0) get_perpendicular(a, out);
    normalize_v(out);
}

void get_plane_rect_corners(const double *centre, const double *vertex, const double *b, double *out1,
                            double *out2, double *out3, double *out4)
{
    double u[3], w[3], n[3], s[3];
    get_vector(vertex, centre, u);
    get_vector(vertex, b, w);
    normalize_v(u);
    normalize_v(w);
    cross(u, w, n);
    normalize_v(n);
    // w lies in the plane and n stands on it, so s lies in the plane at right angles to w; the two
    // are the half diagonals.
    cross(w, n, s);
    normalize_v(s);
    for (int k = 0; k < 3; k++) {
        // centre is read again after out1 is written, so the outputs must not share storage with
        // it.
        out1[k] = centre[k] + 8.0 * w[k];
        out4[k] = centre[k] - 8.0 * w[k];
        out2[k] = centre[k] + 8.0 * s[k];
        out3[k] = centre[k] - 8.0 * s[k];
    }
}

double vect_ang(const double *u, const double *v)
{
    double m = magnitude(u) * magnitude(v);
    if (m == 0.0) return 0.0;
    double th = std::acos(clamp1(dot(u, v) / m));
    return determinant(u, v) < 0.0 ? -th : th;
}

double get_angle_4p(const double *p1, const double *p2, const double *p3, const double *p4)
{
    // Without this a zero direction would give a dot product of 0 and so an angle of pi/2.
    if (same_point(p1, p2) || same_point(p3, p4)) return 0.0;
    double a[3], b[3];
    normalize_2p(p1, p2, a);
    normalize_2p(p3, p4, b);
    return std::acos(clamp1(dot(a, b)));
}

double get_angle_3p(const double *vertex, const double *a, const double *b)
{
    if (same_point(vertex, a) || same_point(vertex, b) || same_point(a, b)) return 0.0;
    double u[3], w[3];
    normalize_2p(vertex, a, u);
    normalize_2p(vertex, b, w);
    double x = clamp1(dot(u, w));
    // Equal directions have determinant 0 and would otherwise come out as a full turn, outside the
    // half-open range.
    if (x == 1.0) return 0.0;
    double th = std::acos(x);
    // With u = (1,0,0) and w = (0,1,0) determinant is 1 and the result 3 pi/2; with the arms
    // swapped it is pi/2.
    return determinant(u, w) < 0.0 ? th : VEL_TWO_PI - th;
}

double get_angle_3p_and_normal(const double *vertex, const double *a, const double *b, double *normal)
{
    get_plane_normal(a, vertex, b, normal);
    return get_angle_3p(vertex, a, b);
}

double vel_bend(const double *p1, const double *p2, const double *p3)
{
    double th = get_angle_3p(p2, p1, p3);
    // Folds the oriented angle into the plain one: 270 degrees becomes 90.
    if (th > VEL_PI) th = VEL_TWO_PI - th;
    return th * VEL_DEG_PER_RAD;
}

namespace {

void torsion_normals(const double *p1, const double *p2, const double *p3, const double *p4, double *n1,
                     double *n2)
{
    get_normal_to_plane_3p(p1, p2, p3, n1);
    get_normal_to_plane_3p(p2, p3, p4, n2);
}

}  // namespace

double get_torsion(const double *p1, const double *p2, const double *p3, const double *p4)
{
    double n1[3], n2[3];
    const double origin[3] = {0.0, 0.0, 0.0};
    torsion_normals(p1, p2, p3, p4, n1, n2);
    // The normals are treated as points seen from the origin; a zero normal equals the origin and
    // gives 0.
    return get_angle_3p(origin, n2, n1);
}

double vel_torsion(const double *p1, const double *p2, const double *p3, const double *p4)
{
    double n1[3], n2[3], c[3], b[3];
    const double origin[3] = {0.0, 0.0, 0.0};
    torsion_normals(p1, p2, p3, p4, n1, n2);
    double th = get_angle_3p(origin, n2, n1);
    if (th > VEL_PI) th = VEL_TWO_PI - th;
    cross(n1, n2, c);
    get_vector(p2, p3, b);
    // The normals' cross product runs along the central bond or against it, which settles the
    // sign: (1,0,0), (0,0,0), (0,0,1), (0,1,1) gives +90.
    if (dot(c, b) < 0.0) th = -th;
    return th * VEL_DEG_PER_RAD;
}

double get_outp(const double *p1, const double *p2, const double *p3, const double *p4)
{
    double n[3], d[3];
    get_normal_to_plane_3p(p2, p3, p4, n);  // unit((p3 - p2) x (p4 - p2))
    normalize_2p(p1, p4, d);
    double x = clamp1(dot(n, d));
    double th = std::acos(x);
    // acos already exceeds pi/2 for a negative x, so x = -0.5 gives -120 degrees in radians, not
    // -30.
    return x < 0.0 ? -th : th;
}

int intersect_triangle(const double *orig, const double *dir, const double *v0, const double *v1,
                       const double *v2, double *t, double *u, double *v)
{
    double e1[3], e2[3], p[3], s[3], q[3];
    get_vector(v0, v1, e1);
    get_vector(v0, v2, e2);
    cross(dir, e2, p);
    double det = dot(e1, p);
    // The ray runs almost parallel to the triangle, or the triangle is degenerate. The bound is
    // absolute, so the lengths of dir and the edges count too.
    if (det > -1e-7 && det < 1e-7) return 0;
    get_vector(v0, orig, s);
    *u = dot(s, p) / det;
    if (*u < 0.0 || *u > 1.0) return 0;
    cross(s, e1, q);
    *v = dot(dir, q) / det;
    if (*v < 0.0 || *u + *v > 1.0) return 0;
    *t = dot(e2, q) / det;
    // The hit lies at orig + t * dir, so t is a distance only when dir has length 1.
    return 1;
}
