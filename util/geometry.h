// Geometry on points and vectors of three doubles (x, y, z). Plain functions
// on caller-owned triples; nothing allocates. Angles are in radians unless a
// routine says degrees. unit(u) is u divided by its length; a vector of
// length exactly 0 is left unchanged by it.
#ifndef VEL_UTIL_GEOMETRY_H
#define VEL_UTIL_GEOMETRY_H

extern const double VEL_TWO_PI;       // 6.283185307178
extern const double VEL_PI;           // 3.141592653589
extern const double VEL_DEG_PER_RAD;  // 57.29577951308232

double dot(const double *u, const double *v);
void cross(const double *u, const double *v, double *out);
// Sum of the three components of u x v: the orientation test of the signed
// angles below.
double determinant(const double *u, const double *v);
int are_perpendicular(const double *u, const double *v);
void get_vector(const double *a, const double *b, double *out);  // out = b - a
double magnitude(const double *u);
double get_distance(const double *a, const double *b);
void normalize_v(double *u);
// out = unit(b - a); the result is the length of b - a.
double normalize_2p(const double *a, const double *b, double *out);
// out = (u.y, -u.x, 0), or (u.z, 0, -u.x) when that has length 0; not made
// unit. Result: the length of the first candidate.
double get_perpendicular(const double *u, double *out);
// out = u * (u.v) / (|u| |v|); result |u| |v|.
double projection(const double *u, const double *v, double *out);
// (p - q).n: signed distance of p from the plane through q with unit normal n.
double plane_point_distance(const double *n, const double *p, const double *q);
// 1 when two of the count points (rows x, y, z) are strictly closer than tol.
int coord_overlap(const double *const *points, int count, double tol);

// out = unit((p2 - p1) x (p3 - p1)).
void get_normal_to_plane_3p(const double *p1, const double *p2, const double *p3, double *out);
// out = unit(unit(a - vertex) x unit(b - vertex)).
void get_plane_normal(const double *a, const double *vertex, const double *b, double *out);
// out = unit((p2 - p1) x (p4 - p3)); when that is zero, the unit
// perpendicular of p2 - p1 (get_perpendicular).
void get_normal_to_plane_4p(const double *p1, const double *p2, const double *p3, const double *p4,
                            double *out);
// Corners of a square of diagonal 16 around centre in the plane through
// vertex, centre and b: out1/out4 = centre +/- 8w, out2/out3 = centre +/- 8s.
void get_plane_rect_corners(const double *centre, const double *vertex, const double *b, double *out1,
                            double *out2, double *out3, double *out4);

// Angle between u and v in [-pi, pi], negative when determinant(u, v) < 0.
double vect_ang(const double *u, const double *v);
// Angle in [0, pi] between the directions p1->p2 and p3->p4; 0 when p1 equals
// p2 or p3 equals p4.
double get_angle_4p(const double *p1, const double *p2, const double *p3, const double *p4);
// Oriented angle at vertex from a to b in [0, 2 pi).
double get_angle_3p(const double *vertex, const double *a, const double *b);
double get_angle_3p_and_normal(const double *vertex, const double *a, const double *b, double *normal);
// Bond angle p1-p2-p3 in degrees, 0 to 180.
double vel_bend(const double *p1, const double *p2, const double *p3);
// Oriented angle between the plane normals of (p1, p2, p3) and (p2, p3, p4),
// in [0, 2 pi).
double get_torsion(const double *p1, const double *p2, const double *p3, const double *p4);
// Torsion p1-p2-p3-p4 in degrees, -180 to 180 (positive clockwise seen along
// p2 -> p3).
double vel_torsion(const double *p1, const double *p2, const double *p3, const double *p4);
// Angle between the unit normal of the plane (p2, p3, p4) and the unit vector
// from p1 to p4, negated when their dot product is negative.
double get_outp(const double *p1, const double *p2, const double *p3, const double *p4);
// Moeller-Trumbore ray/triangle test without back-face culling: 1 on a hit
// (t may be negative: behind the origin), else 0. u and v are stored as
// soon as they are computed, t only on a hit.
int intersect_triangle(const double *orig, const double *dir, const double *v0, const double *v1,
                       const double *v2, double *t, double *u, double *v);

#endif
