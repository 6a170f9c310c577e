// Far field of the potential: where a primitive pair's Boys arguments are all
// past the table (the asymptotic form, exact to the table accuracy), its
// share is the potential of a point multipole at its centre P,
// sqrt(pi/(4 gamma)) sum_tuv H_tuv d^t/dPx^t d^u/dPy^u d^v/dPz^v 1/|P - C|.
// Such multipoles near one centre O add into one Taylor expansion about O of
// degree far_degree, evaluated per point as (1/r) Q(u) with u = (O - C)/r^2,
// r = |O - C| (Hobson's formula turns p(grad) 1/r into a polynomial of u).
// far_radius bounds the error of cutting the expansion at that degree.
#ifndef VELPOINT_POT_FAR_H
#define VELPOINT_POT_FAR_H

#include <cstddef>
#include <vector>

namespace velpoint {

// Highest degree of the expansions.
const int far_degree = 24;
// Highest Hermite degree of a pair the expansions take (f-f).
const int far_pair_degree = 6;

// The multipoles of one centre while they are added.
struct far_expansion {
    double o[3] = {0.0, 0.0, 0.0};
    int degree = far_degree;  // where the expansion is cut (at most far_degree)
    double shift = 0.0;       // largest |P - O| of the pairs added
    // Cartesian Taylor moments M[a][b][c], a + b + c <= far_degree.
    std::vector<double> moments;
    // Per Hermite degree j, the sum over the pairs of the bound of their
    // degree-j part: |part at C| <= bound_j / |P - C|^(j+1).
    double bound[far_pair_degree + 1] = {0, 0, 0, 0, 0, 0, 0};
    int pairs = 0;
    far_expansion();
};

// Scratch rows of far_add_bound and far_polynomial, kept by their caller (a
// worker adds thousands of pairs) so that they are not allocated each time.
struct far_scratch {
    struct rows {
        std::vector<double> p, hp, lap, term, next;
    };
    rows bound, poly;  // far_add_bound's, far_polynomial's
};

// Adds the point multipole scale * sum_tuv H_tuv d^tuv (1/|P - C|) (H in the
// order t, u, v with t + u + v <= ls, v fastest; ls <= far_pair_degree):
// far_add_bound to the offset and bounds, far_add_moments to the moments up to
// the expansion's degree, far_add both.
void far_add_bound(far_expansion &e, const double P[3], double scale, const double *H, int ls,
                   far_scratch &s);
void far_add_moments(far_expansion &e, const double P[3], double scale, const double *H, int ls);
void far_add(far_expansion &e, const double P[3], double scale, const double *H, int ls, far_scratch &s);

// Sets the lowest degree (from the highest degree of the pairs' parts up to
// far_degree) whose radius for eps is at most reach, far_degree when none
// is; gives it. Needs the bounds of all pairs and no moments yet.
int far_choose_degree(far_expansion &e, double eps, double reach);

// Coefficients of an expansion of degree n.
inline int far_coefficient_count(int n)
{
    return (n + 1) * (n + 2) * (n + 3) / 6;
}

// The coefficients of Q (far_coefficient_count(e.degree)) in the order far_eval reads them.
void far_polynomial(const far_expansion &e, double *q, far_scratch &s);

// The bound of the error of the expansion at every point C with |C - O| >= R
// (the least of its Poisson bounds, each from a sphere about O; HUGE_VAL
// where none holds).
double far_error(const far_expansion &e, double R);

// The smallest distance |C - O| from which the error of the expansion is at
// most eps at every point (HUGE_VAL when no distance up to 1e6 bohr is).
double far_radius(const far_expansion &e, double eps);

// Q(u) for one point (the same sums as the vector form, for tests and tails).
double far_eval(const double *q, int degree, double ux, double uy, double uz);

// At n points C (cx, cy, cz): where use[p], v[p] -= (1/r) Q(u), r = |O - C|.
void far_eval_points(const double *q, int degree, const double o[3], const double *cx, const double *cy,
                     const double *cz, const unsigned char *use, double *v, int n);
// The same with q of degree D cut at N <= D: (1/r) times the terms of Q of
// degree up to N, the very sums far_eval_points gives for those terms alone.
void far_eval_points_cut(const double *q, int D, int N, const double o[3], const double *cx, const double *cy,
                         const double *cz, const unsigned char *use, double *v, int n);

}  // namespace velpoint

#endif
