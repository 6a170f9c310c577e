// The far-field expansions of the potential: one expansion against the closed
// forms of the point multipoles it sums, and the whole potential with the
// expansions against the exact integrals at every point of grids around
// molecules with s, p, d and f shells.
#include "velpoint/moldata.h"
#include "velpoint/pot_far.h"
#include "velpoint/pot_far_groups.h"
#include "velpoint/pot_internal.h"
#include "velpoint/potential.h"
#include "velpoint/tests/pot_far_series.h"
#include "velpoint/tests/pot_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace velpoint;
using namespace velpoint::potw;
using namespace pottest;

namespace {

// d^tau 1/|y| at y = P - C for |tau| <= 2, in closed form.
double derivative(const int tau[3], const double y[3])
{
    const double r2 = y[0] * y[0] + y[1] * y[1] + y[2] * y[2], r = std::sqrt(r2);
    const int n = tau[0] + tau[1] + tau[2];
    if (n == 0) return 1.0 / r;
    if (n == 1) {
        const int i = tau[0] ? 0 : tau[1] ? 1 : 2;
        return -y[i] / (r2 * r);
    }
    int ij[2], k = 0;
    for (int d = 0; d < 3; ++d)
        for (int m = 0; m < tau[d]; ++m) ij[k++] = d;
    return (3.0 * y[ij[0]] * y[ij[1]] - (ij[0] == ij[1] ? r2 : 0.0)) / (r2 * r2 * r);
}

// Charges, dipoles and quadrupoles at random places within `spread` of O:
// the expansion against their sum at points from its radius on, and at a
// point just inside no claim.
TEST(PotFar, ExpansionMatchesItsPointMultipolesBeyondItsRadius)
{
    far_scratch scratch;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    struct Case {
        double spread, eps;
        int ls, degree;
    } cases[] = {{0.0, 1e-12, 2, 2},  {0.3, 1e-12, 0, far_degree}, {0.6, 1e-11, 1, far_degree},
                 {1.2, 1e-12, 2, 16}, {2.0, 1e-9, 2, far_degree},  {0.5, 1e-10, 1, 7}};
    for (const Case &cs : cases) {
        far_expansion e;
        e.degree = cs.degree;
        e.o[0] = 0.4;
        e.o[1] = -0.3;
        e.o[2] = 0.2;
        struct Src {
            double P[3], scale;
            std::vector<double> H;
        };
        std::vector<Src> src;
        for (int s = 0; s < 25; ++s) {
            Src a;
            for (int k = 0; k < 3; ++k) a.P[k] = e.o[k] + u(rng) * cs.spread / std::sqrt(3.0);
            a.scale = 0.5 + 0.5 * u(rng);
            const int n = (cs.ls + 1) * (cs.ls + 2) * (cs.ls + 3) / 6;
            for (int k = 0; k < n; ++k) a.H.push_back(u(rng));
            far_add(e, a.P, a.scale, a.H.data(), cs.ls, scratch);
            src.push_back(a);
        }
        std::vector<double> q(far_coefficient_count(e.degree));
        far_polynomial(e, q.data(), scratch);
        const double R = far_radius(e, cs.eps);
        ASSERT_TRUE(std::isfinite(R)) << cs.spread;
        if (cs.spread > 0) { EXPECT_GT(R, e.shift) << cs.spread; }
        for (int t = 0; t < 200; ++t) {
            double dir[3] = {u(rng), u(rng), u(rng)};
            const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            const double dist = R * (1.0 + (t % 10) * 0.3);
            double C[3];
            for (int k = 0; k < 3; ++k) C[k] = e.o[k] + dir[k] / len * dist;
            double ref = 0.0;
            for (const Src &a : src) {
                const double y[3] = {a.P[0] - C[0], a.P[1] - C[1], a.P[2] - C[2]};
                int k = 0;
                for (int tt = 0; tt <= cs.ls; ++tt)
                    for (int uu = 0; uu + tt <= cs.ls; ++uu)
                        for (int vv = 0; vv + uu + tt <= cs.ls; ++vv, ++k) {
                            const int tau[3] = {tt, uu, vv};
                            ref += a.scale * a.H[k] * derivative(tau, y);
                        }
            }
            const double Y[3] = {e.o[0] - C[0], e.o[1] - C[1], e.o[2] - C[2]};
            const double r2 = Y[0] * Y[0] + Y[1] * Y[1] + Y[2] * Y[2];
            const double got = far_eval(q.data(), e.degree, Y[0] / r2, Y[1] / r2, Y[2] / r2) / std::sqrt(r2);
            ASSERT_NEAR(got, ref, cs.eps + 1e-14 * std::fabs(ref))
                << "spread " << cs.spread << " at " << dist;
            // The vector form gives the same sum.
            double v = 1.0;
            const unsigned char use = 1;
            far_eval_points(q.data(), e.degree, e.o, &C[0], &C[1], &C[2], &use, &v, 1);
            EXPECT_NEAR(1.0 - v, got, 1e-13 * (1.0 + std::fabs(got)));
        }
    }
}

// The bound each degree's part claims: |part at C| <= bound_j / |P - C|^(j+1),
// against the parts' values in every direction. A zonal part (d^j/dz^j)
// reaches its largest size on its axis; random ones anywhere.
TEST(PotFar, EachDegreeStaysWithinItsBound)
{
    far_scratch scratch;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::array<double, 3>> dirs = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    for (int i = 0; i < 300; ++i) dirs.push_back({u(rng), u(rng), u(rng)});
    const double r = 1.7;
    std::vector<taylor> series;
    for (const std::array<double, 3> &d : dirs) {
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const double y[3] = {d[0] / len * r, d[1] / len * r, d[2] / len * r};
        series.push_back(inverse_distance_series(y));
    }
    for (int ls = 0; ls <= far_pair_degree; ++ls) {
        const int n = hermite_count(ls);
        std::vector<std::vector<double>> cases;
        for (int j = 0; j <= ls; ++j) {  // zonal: the (0, 0, j) term alone
            std::vector<double> H(n, 0.0);
            H[j] = 1.0;
            cases.push_back(H);
        }
        for (int c = 0; c < 3; ++c) {
            std::vector<double> H(n);
            for (double &h : H) h = u(rng);
            cases.push_back(H);
        }
        for (const std::vector<double> &H : cases) {
            far_expansion e;
            const double P[3] = {0.0, 0.0, 0.0};
            far_add_bound(e, P, 0.7, H.data(), ls, scratch);
            for (int j = 0; j <= ls; ++j) {
                double worst = 0.0;
                for (const taylor &T : series)
                    worst =
                        std::fmax(worst, std::fabs(multipole(H.data(), ls, 0.7, T, j)) * std::pow(r, j + 1));
                EXPECT_LE(worst, e.bound[j] * (1.0 + 1e-12) + 1e-300) << "ls " << ls << " degree " << j;
            }
        }
    }
}

// The radius is the least distance at which the bound is within eps, to the
// search's step (a ratio of 1 + 1e-9): within eps there, and not a little
// inside it, for expansions of one to six random pairs of every order about O
// at every degree and several budgets. A search that leaves out the best of
// the bound's spheres gives a radius well past the least.
TEST(PotFar, RadiusIsTheLeastDistanceWithinTheBound)
{
    far_scratch scratch;
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int found = 0;
    for (int c = 0; c < 60; ++c) {
        far_expansion e;
        const int npairs = 1 + c % 6;
        const double spread = 0.05 + 1.5 * (u(rng) + 1.0);
        for (int k = 0; k < npairs; ++k) {
            const int ls =
                static_cast<int>((u(rng) + 1.0) * 0.5 * (far_pair_degree + 1)) % (far_pair_degree + 1);
            std::vector<double> H(hermite_count(ls));
            for (double &h : H) h = u(rng);
            const double P[3] = {spread * u(rng), spread * u(rng), spread * u(rng)};
            far_add_bound(e, P, std::exp(3.0 * u(rng)), H.data(), ls, scratch);
        }
        for (int n = 0; n <= far_degree; ++n)
            for (double eps : {1e-6, 1e-10, 2e-13}) {
                e.degree = n;
                const double R = far_radius(e, eps);
                if (!std::isfinite(R)) continue;
                ++found;
                EXPECT_LE(far_error(e, R), eps) << c << " degree " << n << " eps " << eps;
                EXPECT_GT(far_error(e, R * (1.0 - 3e-9)), eps) << c << " degree " << n << " eps " << eps;
            }
    }
    EXPECT_GT(found, 2000);
}

// The cut at its largest: one zonal multipole of degree j at s along z from O,
// the expansion of degree n, at points of the axis from its radius for eps on
// (beyond the source every term left out has the same sign). The error there,
// from the closed form d^j/dPz^j 1/|P - C| = (+-1)^j j! / |Pz - Cz|^(j+1), is
// within what far_error claims, and that within eps at the radius. The cases
// with the source near O and a small eps put the radius far out, where the
// first term left out is all of the error: a bound that leaves it out or
// undercounts it fails there.
TEST(PotFar, CutAtItsLargestStaysWithinTheClaimedBound)
{
    far_scratch scratch;
    struct Case {
        int j, n;
        double s, eps;
    } cases[] = {{0, 0, 0.01, 1e-9},  {0, 0, 0.5, 1e-6},   {0, 3, 0.02, 1e-12}, {0, 16, 1.0, 1e-10},
                 {1, 1, 0.01, 1e-9},  {1, 4, 0.3, 1e-10},  {2, 2, 0.02, 1e-10}, {2, 8, 0.8, 1e-10},
                 {3, 3, 0.01, 1e-11}, {4, 6, 0.05, 1e-10}, {5, 5, 0.02, 1e-10}, {6, 6, 0.01, 1e-10},
                 {6, 16, 1.5, 1e-10}};
    for (const Case &cs : cases) {
        far_expansion e;
        e.degree = cs.n;
        double P[3];
        const std::vector<double> q = zonal_expansion(e, cs.j, cs.s, P, scratch);
        const double R = far_radius(e, cs.eps);
        ASSERT_TRUE(std::isfinite(R)) << cs.j << " " << cs.n;
        EXPECT_LE(far_error(e, R), cs.eps) << cs.j << " " << cs.n;
        for (double f : {1.0, 1.3, 2.0, 5.0})
            for (double side : {1.0, -1.0}) {
                const double rho = R * f, Cz = e.o[2] + side * rho;
                const double exact = zonal_exact(cs.j, P[2] - Cz);
                const double got = axis_value(q, e.degree, e.o, Cz, rho);
                EXPECT_LE(std::fabs(got - exact), far_error(e, rho) + 4e-16 * std::fabs(exact))
                    << "j " << cs.j << " degree " << cs.n << " s " << cs.s << " at " << f << " R, side "
                    << side;
            }
    }
}

// The far groups of many pairs about five centres: the bounds their cuts
// claim add up to no more than the total a point may take from all of them,
// and each holds against its pairs' point multipoles at points from its
// radius on, and at each lower degree from the radius given for it.
TEST(PotFar, GroupsShareTheBudgetAndKeepTheirBounds)
{
    far_scratch scratch;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::vector<double> centres = {0.0, 0.0, 0.0,  2.6, 0.4, -0.3, -1.9, 1.7,
                                         0.6, 0.7, -2.2, 1.1, 4.4, 2.0,  0.8};
    const double lo[3] = {-9.0, -10.0, -8.0}, hi[3] = {12.0, 9.0, 9.0};
    hermite_list herm = random_pairs(600, centres, 0.4, 1.0, rng, u);
    std::vector<far_group> groups;
    build_far_groups(groups, herm, lo, hi, centres);
    ASSERT_GE(groups.size(), 6u);
    // Each group's share is at most the total over the groups (at least these).
    double total = 0.0;
    for (const far_group &g : groups) {
        ASSERT_TRUE(g.bound >= 0.0 && std::isfinite(g.bound));
        EXPECT_LE(g.bound, far_error_total / static_cast<double>(groups.size()));
        total += g.bound;
    }
    EXPECT_LE(total, far_error_total);
    // Each group at every degree it may be cut to (the full one from its
    // radius on, the lower ones from theirs), against its pairs.
    for (const far_group &g : groups)
        check_cuts_against_pairs(
            g, 40, 6, rng, u, [&g](int n, const std::vector<double> &cut, const double *C) {
                // The vector form steps over the terms above n: the same bits
                // as the cut polynomial on its own.
                double whole = 0.0, own = 0.0;
                const unsigned char use = 1;
                far_eval_points_cut(g.q.data(), g.degree, n, g.o, &C[0], &C[1], &C[2], &use, &whole, 1);
                far_eval_points(cut.data(), n, g.o, &C[0], &C[1], &C[2], &use, &own, 1);
                EXPECT_EQ(whole, own) << "cut at " << n << " of " << g.degree;
            });

    // The sums of each centre's groups, cut at each rung of the ladder of
    // all of them, from the rung's radius on: every group's cut there within
    // the bound it claims (far_error of its pairs' bounds), and the sum within
    // the groups' bounds together of all their pairs.
    std::vector<far_centre> sums;
    build_far_centres(sums, groups);
    for (const far_centre &c : sums) {
        for (size_t k = 0; k < c.ladders.size(); ++k)
            for (const far_rung &fr : c.ladders[k])
                for (size_t i = 0; i <= k; ++i) {
                    const far_group &g = groups[c.members[i]];
                    far_expansion e;
                    std::memcpy(e.o, g.o, sizeof e.o);
                    for (const qentry &p : g.pairs.pairs)
                        far_add_bound(e, p.p, std::sqrt(M_PI / (4.0 * p.g)),
                                      g.pairs.coefficients.data() + p.h, p.ls, scratch);
                    e.degree = std::min(fr.degree, g.degree);
                    EXPECT_LE(far_error(e, std::sqrt(fr.r2)), g.bound * (1.0 + 1e-9))
                        << "group " << i << " of " << c.members.size() << " cut at " << fr.degree;
                }
        const std::vector<far_rung> &ladder = c.ladders.back();
        for (const far_rung &fr : ladder) {
            double allowed = 0.0;
            for (int m : c.members) allowed += groups[m].bound;
            for (int t = 0; t < 2; ++t) {
                double C[3];
                point_at(c.o, std::sqrt(fr.r2) * (1.0 + 0.02 * t), rng, u, C);
                double ref = 0.0;
                for (int m : c.members) ref += pairs_at(groups[m].pairs, C);
                EXPECT_LE(std::fabs(centre_sum_at(c, fr.degree, C) - ref),
                          allowed + 1e-15 * std::fabs(ref) + 1e-16)
                    << "sum of " << c.members.size() << " cut at " << fr.degree << " from "
                    << std::sqrt(fr.r2);
            }
        }
    }
}

std::vector<double> potential(moldata *mol, grid *g, int numt, bool far, long *far_points = nullptr)
{
    std::vector<double> v(g->total, 0.0);
    testing::internal::CaptureStdout();
    pot_setup su;
    const int ok = elepot_init(su, mol, g, numt, 400, 1e-6);
    elepot_use_far_field(su, far);
    const long fp = ok ? fill_elepot(su, v.data(), mol, chelp_fit{}) : 0;
    const std::string text = testing::internal::GetCapturedStdout();
    if (far_points) *far_points = fp;
    elepot_reset(su);
    EXPECT_EQ(ok, 1) << text;
    return v;
}

grid *grid_around(const moldata *mol, double over, int n)
{
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int a = 0; a < mol->natoms; ++a) {
        const double p[3] = {mol->atoms[a].x, mol->atoms[a].y, mol->atoms[a].z};
        for (int k = 0; k < 3; ++k) lo[k] = std::fmin(lo[k], p[k]), hi[k] = std::fmax(hi[k], p[k]);
    }
    return box(0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1]), 0.5 * (lo[2] + hi[2]),
               0.5 * (hi[0] - lo[0]) + over, 0.5 * (hi[1] - lo[1]) + over, 0.5 * (hi[2] - lo[2]) + over, n,
               n + 1, n - 1);
}

// The far path (the expansions and the early asymptotic form) within 1e-9
// Eh/e of the exact integrals at every point, the expansions standing for
// their pairs at a good share of the points, and the same bits at 1 and at
// every count from 2 to 9 workers (the set-up's steps, its far groups and
// their centres' sums among them, shared out differently at each).
void expect_far_matches_exact(moldata *mol, double over, int n, const char *what)
{
    grid *g = grid_around(mol, over, n);
    long taken = 0;
    const std::vector<double> exact = potential(mol, g, 1, false);
    const std::vector<double> far = potential(mol, g, 1, true, &taken);
    double worst = 0.0;
    for (int i = 0; i < g->total; ++i) worst = std::fmax(worst, std::fabs(far[i] - exact[i]));
    EXPECT_LE(worst, 1e-9) << what;
    EXPECT_GT(taken, g->total) << what << ": the expansions took too few points to be tried";
    for (int workers = 2; workers <= 9; ++workers) {
        const std::vector<double> farw = potential(mol, g, workers, true);
        EXPECT_EQ(std::memcmp(far.data(), farw.data(), sizeof(double) * far.size()), 0)
            << what << " at " << workers << " workers";
    }
    free_grid(g);
}

// One atom of a random molecule: its place and its shells (atom fields
// unused), in the order they are given to finish.
struct random_atom {
    const char *name;
    int z;
    double p[3];
    std::vector<ShellDef> shells;
};

// Five atoms of s, sp, cartesian d and f shells in a random conformer: each
// atom 1.9 to 2.9 bohr from one placed before it and no nearer than 1.8 to
// any, the whole turned at random and moved.
std::vector<random_atom> random_conformer(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0), w(0.0, 1.0);
    const ShellDef heavy_s{1, 0, {140.0, 21.0, 4.5}, {0.06, 0.35, 0.7}};
    const ShellDef heavy_sp{3, 0, {3.0, 0.6, 0.18}, {-0.1, 0.15, 0.4, 0.5, 0.7, 0.4}};
    const ShellDef heavy_d{5, 0, {0.8}, {1.0}};
    const ShellDef heavy_f{7, 0, {0.6}, {1.0}};
    const ShellDef h_s{1, 0, {5.4, 0.8, 0.17}, {0.15, 0.5, 0.5}};
    const ShellDef h_p{2, 0, {1.1}, {1.0}};
    std::vector<random_atom> atoms = {{"c1", 6, {0, 0, 0}, {heavy_s, heavy_sp, heavy_d, heavy_f}},
                                      {"n1", 7, {0, 0, 0}, {heavy_s, heavy_sp, heavy_d}},
                                      {"o1", 8, {0, 0, 0}, {heavy_s, heavy_sp, heavy_d}},
                                      {"h1", 1, {0, 0, 0}, {h_s, h_p}},
                                      {"h2", 1, {0, 0, 0}, {h_s}}};
    for (size_t a = 1; a < atoms.size(); ++a) {
        for (;;) {
            const random_atom &from = atoms[std::uniform_int_distribution<size_t>(0, a - 1)(rng)];
            double d[3] = {u(rng), u(rng), u(rng)};
            const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (n < 0.1) continue;
            const double r = 1.9 + w(rng);
            for (int k = 0; k < 3; ++k) atoms[a].p[k] = from.p[k] + r * d[k] / n;
            bool apart = true;
            for (size_t b = 0; b < a; ++b) {
                double r2 = 0.0;
                for (int k = 0; k < 3; ++k)
                    r2 += (atoms[a].p[k] - atoms[b].p[k]) * (atoms[a].p[k] - atoms[b].p[k]);
                apart = apart && r2 >= 1.8 * 1.8;
            }
            if (apart) break;
        }
    }
    // A random turn (a unit quaternion) and a shift.
    double q[4] = {u(rng), u(rng), u(rng), u(rng)};
    const double qn = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double &x : q) x /= qn;
    const double a = q[0], b = q[1], c = q[2], d = q[3];
    const double R[3][3] = {{a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
                            {2 * (b * c + a * d), a * a - b * b + c * c - d * d, 2 * (c * d - a * b)},
                            {2 * (b * d - a * c), 2 * (c * d + a * b), a * a - b * b - c * c + d * d}};
    const double shift[3] = {3.0 * u(rng), 3.0 * u(rng), 3.0 * u(rng)};
    for (random_atom &at : atoms) {
        double t[3];
        for (int i = 0; i < 3; ++i)
            t[i] = R[i][0] * at.p[0] + R[i][1] * at.p[1] + R[i][2] * at.p[2] + shift[i];
        for (int i = 0; i < 3; ++i) at.p[i] = t[i];
    }
    return atoms;
}

// The molecule of the atoms in the given order, its density the same
// function of each pair of basis functions whatever the order: entry
// (r, c) of the first order's matrix dens, taken through each function's
// place in the first order.
void build_in_order(Mol &mol, const std::vector<random_atom> &atoms, const std::vector<int> &order,
                    const std::vector<std::vector<double>> &dens)
{
    // Each atom's first function in the first order.
    std::vector<int> first(atoms.size() + 1, 0);
    for (size_t a = 0; a < atoms.size(); ++a) {
        int n = 0;
        for (const ShellDef &sd : atoms[a].shells) n += shell_size_table[sd.type];
        first[a + 1] = first[a] + n;
    }
    std::vector<ShellDef> defs;
    std::vector<int> canonical;  // per function of this order, its place in the first
    for (size_t k = 0; k < order.size(); ++k) {
        const random_atom &at = atoms[order[k]];
        add_atom(mol, at.name, at.z, at.p[0], at.p[1], at.p[2], at.z);
        for (ShellDef sd : at.shells) {
            sd.atom = static_cast<int>(k);
            defs.push_back(sd);
        }
        for (int f = first[order[k]]; f < first[order[k] + 1]; ++f) canonical.push_back(f);
    }
    finish(mol, defs);
    ASSERT_EQ(mol.nbasis, static_cast<int>(canonical.size()));
    for (int r = 0; r < mol.nbasis; ++r)
        for (int c = 0; c <= r; ++c) mol.density[r][c] = dens[canonical[r]][canonical[c]];
}

// The far path over many inputs: random conformers of a molecule of s, sp,
// d and f shells, its atoms in two orders, on grids of several margins and
// point densities (which move the groups' tiers, degrees and radii). Each
// grid within 1e-9 Eh/e of the exact integrals at every point in both orders,
// and the exact integrals the same in both to rounding.
TEST(PotFar, FarPathWithinItsBoundOverConformersAtomOrdersAndGrids)
{
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    long taken = 0, points = 0;
    for (int c = 0; c < 18; ++c) {
        const std::vector<random_atom> atoms = random_conformer(rng);
        int nb = 0;
        for (const random_atom &at : atoms)
            for (const ShellDef &sd : at.shells) nb += shell_size_table[sd.type];
        std::vector<std::vector<double>> dens(nb, std::vector<double>(nb));
        for (int r = 0; r < nb; ++r)
            for (int k = 0; k <= r; ++k) dens[r][k] = dens[k][r] = u(rng) + (r == k ? 0.8 : 0.0);
        std::vector<int> order(atoms.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
        std::vector<int> shuffled = order;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        const double over = 4.0 + 0.5 * (c % 9);
        const int n = 9 + c % 6;
        const std::string what = "conformer " + std::to_string(c) + ", margin " + std::to_string(over) +
                                 ", " + std::to_string(n) + " points a side";
        Mol first, second;
        build_in_order(first, atoms, order, dens);
        build_in_order(second, atoms, shuffled, dens);
        grid *g = grid_around(&first.m, over, n);
        long got = 0;
        const std::vector<double> exact = potential(&first.m, g, 1, false);
        const std::vector<double> far = potential(&first.m, g, 1, true, &got);
        const std::vector<double> exact2 = potential(&second.m, g, 1, false);
        const std::vector<double> far2 = potential(&second.m, g, 2, true);
        double worst = 0.0, worst2 = 0.0, orders = 0.0;
        for (int i = 0; i < g->total; ++i) {
            worst = std::fmax(worst, std::fabs(far[i] - exact[i]));
            worst2 = std::fmax(worst2, std::fabs(far2[i] - exact[i]));
            orders = std::fmax(orders, std::fabs(exact2[i] - exact[i]) / (1.0 + std::fabs(exact[i])));
        }
        EXPECT_LE(worst, 1e-9) << what;
        EXPECT_LE(worst2, 1e-9) << what << ", atoms reordered";
        EXPECT_LE(orders, 1e-12) << what << ": the exact integrals in two atom orders";
        taken += got;
        points += g->total;
        free_grid(g);
    }
    EXPECT_GT(taken, points) << "the expansions took too few points to be tried";
}

TEST(PotFar, FarPathMatchesExactIntegralsAroundThreeMolecules)
{
    // Caffeine, 6-31G* (s, sp and d shells), from its job.
    moldata *caffeine =
        load_moldata((std::string(VEL_TESTDATA_DIR) + "/reference/caffeine/caffeine").c_str());
    ASSERT_NE(caffeine, nullptr);
    expect_far_matches_exact(caffeine, 5.0, 13, "caffeine");
    free_moldata(caffeine);

    // Water with its reference job's basis.
    moldata *water = load_moldata((std::string(VEL_TESTDATA_DIR) + "/reference/water/water").c_str());
    ASSERT_NE(water, nullptr);
    expect_far_matches_exact(water, 7.0, 13, "water");
    free_moldata(water);

    // Three atoms with contracted s, sp, cartesian d and f shells and a
    // random density.
    Mol mol;
    add_atom(mol, "c1", 6, 0.0, 0.0, 0.0, 6.0);
    add_atom(mol, "o1", 8, 2.2, 0.5, -0.4, 8.0);
    add_atom(mol, "h1", 1, -1.1, 1.6, 0.7, 1.0);
    finish(mol, {{1, 0, {140.0, 21.0, 4.5}, {0.06, 0.35, 0.7}},
                 {3, 0, {3.0, 0.6, 0.18}, {-0.1, 0.15, 0.4, 0.5, 0.7, 0.4}},
                 {5, 0, {0.8}, {1.0}},
                 {7, 0, {0.6}, {1.0}},
                 {1, 1, {190.0, 28.0, 6.0}, {0.06, 0.35, 0.7}},
                 {3, 1, {4.0, 0.9, 0.25}, {-0.1, 0.15, 0.4, 0.5, 0.7, 0.4}},
                 {7, 1, {1.1}, {1.0}},
                 {1, 2, {5.4, 0.8, 0.17}, {0.15, 0.5, 0.5}}});
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    for (int r = 0; r < mol.nbasis; ++r)
        for (int c = 0; c <= r; ++c) mol.density[r][c] = u(rng) + (r == c ? 0.8 : 0.0);
    expect_far_matches_exact(&mol.m, 6.0, 15, "f shells");
}

}  // namespace
