// Internal coordinates against closed forms, the shown geometry's rules, and
// the conformational energy against the 12-6 formula.
#include "util/alloc.h"
#include "velmol/core/conf_energy.h"
#include "velmol/core/internal.h"
#include "velmol/core/records.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace velmol;

namespace {

// Multiplies degrees into radians for cos and sin; the functions under test give their angles in
// degrees.
const double DEG = M_PI / 180.0;

// Atom i is the i-th point, so the tests can use list positions as atom indices. The caller owns
// the model and must pass it to destroy_model.
model *points(const std::vector<std::array<double, 3>> &p)
{
    model *m = create_model();
    for (auto &q : p) model_add_atom(m, 5, q[0], q[1], q[2]);
    return m;
}

TEST(Internal, BendsAgainstClosedForm)
{
    // The straight angle is the hard case for a 1e-9 degree tolerance: near 180 an error of 1e-16
    // in a cosine shifts its arccosine by about 1e-8 radians.
    for (double theta : {10.0, 30.0, 90.0, 109.47, 120.0, 179.9, 180.0}) {
        // The middle atom is the vertex, at the origin, with arms of 2 and 1.5 so that a result
        // depending on arm length would show.
        model *m = points({{2, 0, 0}, {0, 0, 0}, {1.5 * cos(theta * DEG), 1.5 * sin(theta * DEG), 0}});
        EXPECT_NEAR(vel_style_bend(m, 0, 1, 2), theta, 1e-9) << theta;
        EXPECT_NEAR(b_vel_style_bend(m, 0, 1, 2), theta, 1e-9) << theta;
        // Swapping the end atoms must not change the angle.
        EXPECT_NEAR(b_vel_style_bend(m, 2, 1, 0), theta, 1e-9) << theta;
        // The unfolded angle is the oriented one: theta or 360 - theta.
        double b = bend(m, 0, 1, 2);
        EXPECT_TRUE(std::fabs(b - theta) < 1e-9 || std::fabs(b - (360 - theta)) < 1e-9) << b;
        // Law of cosines with arms 2 and 1.5: 2 * 2 * 1.5 gives the factor 6, so theta = 90 yields
        // sqrt(6.25) = 2.5.
        EXPECT_NEAR(distance(m, 0, 2), sqrt(4 + 2.25 - 6 * cos(theta * DEG)), 1e-12);
        EXPECT_NEAR(bdistance(m, 0, 1), 2.0, 1e-15);
        destroy_model(m);
    }
}

TEST(Internal, TorsionsAgainstClosedForm)
{
    // p1 on +x, p2 at the origin, p3 on +z, p4 at angle phi around z: the
    // torsion is phi (positive clockwise seen from p2 to p3).
    for (double phi : {0.0, 35.0, 60.0, 90.0, 120.0, 179.0, -30.0, -90.0, -150.0}) {
        model *m = points(
            {{1.3, 0, 0}, {0, 0, 0}, {0, 0, 1.5}, {0.9 * cos(phi * DEG), 0.9 * sin(phi * DEG), 1.5 + 0.4}});
        EXPECT_NEAR(vel_style_torsion(m, 0, 1, 2, 3), phi, 1e-9) << phi;
        // Reading the chain from its other end keeps both the size and the sign of a torsion.
        EXPECT_NEAR(b_vel_style_torsion(m, 3, 2, 1, 0), phi, 1e-9) << phi;
        // Mirror image (z -> -z keeps the chain, flips the sense).
        for (int i = 0; i < 4; ++i) m->atom_coords[i][1] = -m->atom_coords[i][1];
        // With y negated the last atom stands at -phi, while the other three have y = 0 and stay
        // put.
        EXPECT_NEAR(vel_style_torsion(m, 0, 1, 2, 3), -phi, 1e-9) << phi;
        destroy_model(m);
    }
    model *trans = points({{1, 0, 0}, {0, 0, 0}, {0, 0, 1.5}, {-1, 0, 1.5}});
    // 180 and -180 are the same torsion, so only the size is checked.
    EXPECT_NEAR(std::fabs(vel_style_torsion(trans, 0, 1, 2, 3)), 180.0, 1e-9);
    // Indices 9, -1 and 7 lie outside the four atoms; each function must answer exactly 0.
    EXPECT_EQ(vel_style_torsion(trans, 0, 1, 2, 9), 0.0);
    EXPECT_EQ(torsion(trans, -1, 1, 2, 3), 0.0);
    EXPECT_EQ(outp(trans, 0, 1, 2, 7), 0.0);
    destroy_model(trans);
}

TEST(Internal, OutOfPlaneAgainstClosedForm)
{
    // Plane of atoms 2, 3, 4 is z = 0 with normal +z; atom 1 sits below atom 4
    // so that the vector 1 -> 4 makes the angle 90 - beta with the normal.
    for (double beta : {0.0, 15.0, 30.0, 60.0}) {
        // The vector from the first atom to the last is (cos beta, 0, sin beta). For beta = 30 its
        // normal component is 0.5, which is 60 degrees from the normal.
        model *m = points({{-cos(beta * DEG), 0, -sin(beta * DEG)}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}});
        EXPECT_NEAR(outp(m, 0, 1, 2, 3), 90.0 - beta, 1e-9) << beta;
        EXPECT_NEAR(boutp(m, 0, 1, 2, 3), 90.0 - beta, 1e-9) << beta;
        destroy_model(m);
    }
}

TEST(Internal, ShownGeometryRules)
{
    model *m = points({{1, 2, 3}, {4, 5, 6}});
    calc_data *c = m->calc_data;
    disp_opt *d = c->disp_opt;
    ASSERT_NE(d, nullptr);
    // Indexed by step, atom and axis. Only atom 0 of step 1 gets known values, and with two steps
    // read the valid steps are 0 and 1.
    c->opt_geom = alloc_3d_double_block(2, 2, 3);
    c->geom_atoms = 2;
    c->opt_geom[1][0][0] = 10;
    c->opt_geom[1][0][1] = 11;
    c->opt_geom[1][0][2] = 12;
    c->opt_geom_read = 2;
    // Holds a single frame, indexed by atom and axis, with values that can't be confused with the
    // stored or history ones.
    c->traj_geom = alloc_2d_double_block(2, 3);
    c->traj_atoms = 2;
    c->traj_geom[0][0] = 20;
    c->traj_geom[0][1] = 21;
    c->traj_geom[0][2] = 22;
    c->nr_vib = 1;
    // the sets are made when a molecule has vibrations, as the reader does
    ASSERT_EQ(ensure_normal_modes(m, 0), 1);
    ASSERT_EQ(ensure_normal_modes(m, 1), 1);
    c->normal_modes[0][0][0] = 0.5f;
    c->normal_modes[0][0][1] = 0.0f;
    c->normal_modes[0][0][2] = -1.0f;
    c->nr_sqm_vib = 1;
    // Only x is set; the sqm case expects y and z unchanged, so the rest of this mode must already
    // be zero.
    c->sqm_normal_modes[0][0][0] = 2.0f;

    struct Case {
        const char *name;
        // For vib, opt_cur and traj_cur, -1 means that nothing is selected.
        int anim, vib, hist, opt_cur, traj_cur, traj_steps, reverse, sqm;
        float distortion, phase;
        // Expected position of atom 0, stored at (1, 2, 3). Distortion 2 adds twice the mode (0.5,
        // 0, -1), giving (2, 2, 1), and reversing subtracts it, giving (0, 2, 5). Animation adds
        // phase times the mode instead: phase 0.5 gives (1.25, 2, 2.5) even with reverse set.
        double want[3];
    } cases[] = {
        {"stored", 0, -1, 0, -1, -1, 0, 0, 0, 0, 0, {1, 2, 3}},
        {"history step", 0, -1, 0, 1, -1, 0, 0, 0, 0, 0, {10, 11, 12}},
        {"step == steps read falls through", 0, -1, 0, 2, -1, 0, 0, 0, 0, 0, {1, 2, 3}},
        {"history over trajectory", 0, -1, 0, 1, 0, 1, 0, 0, 0, 0, {10, 11, 12}},
        {"path shown: trajectory", 0, -1, 1, 1, 0, 1, 0, 0, 0, 0, {20, 21, 22}},
        {"distortion", 0, 0, 0, -1, -1, 0, 0, 0, 2.0f, 0, {2, 2, 1}},
        {"distortion reversed", 0, 0, 0, -1, -1, 0, 1, 0, 2.0f, 0, {0, 2, 5}},
        {"distortion ignores sqm", 0, 0, 0, -1, -1, 0, 0, 1, 2.0f, 0, {2, 2, 1}},
        {"animation phase 0 wins", 1, 0, 0, 1, 0, 1, 0, 0, 2.0f, 0, {1, 2, 3}},
        {"animation phase", 1, 0, 0, -1, -1, 0, 1, 0, 0, 0.5f, {1.25, 2, 2.5}},
        {"animation sqm modes", 1, 0, 0, -1, -1, 0, 0, 1, 0, 0.5f, {2, 2, 3}},
    };
    // Each pass sets every switch, so no case depends on the one before it.
    for (auto &k : cases) {
        d->vib_anim = k.anim;
        d->vib_sel = k.vib;
        d->history_kind = k.hist;
        c->opt_cur = k.opt_cur;
        c->traj_cur = k.traj_cur;
        c->traj_steps = k.traj_steps;
        d->vib_reverse = k.reverse;
        d->sqm_modes = k.sqm;
        d->distortion = k.distortion;
        d->vib_phase = k.phase;
        double x[3];
        displayed_coord(m, 0, x);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(x[i], k.want[i]) << k.name << " " << i;
    }
    // Filled with nines so that the zero for a nonexistent atom has to be written by the call.
    double x[3] = {9, 9, 9};
    displayed_coord(m, 5, x);
    EXPECT_EQ(x[0], 0.0);
    d->vib_sel = 0;
    d->distortion = 2.0f;
    distort_coord(m, 7, x);
    EXPECT_EQ(x[2], 0.0);
    destroy_model(m);
}

// ---- conformational energy

const double A = 1.0 / 0.52917706;

// Plain pointers without a destructor: copies share the same blocks, and free_mol must run once
// per molecule, before the variable is reused.
struct Mol {
    bmodel *m;
    int **conn;
    double **pair;
};

// Rows hold type, x, y, z in Angstrom, and A converts the positions to bohr. All atoms are added
// with the same element argument, so only sybyl_type tells them apart.
Mol mol(const std::vector<std::array<double, 4>> &atoms, const std::vector<std::array<int, 2>> &bonds)
{
    Mol r;
    r.m = create_empty_bmodel();
    for (auto &a : atoms) {
        int i = model_add_atom(r.m, 5, a[1] * A, a[2] * A, a[3] * A);
        r.m->sybyl_type[i] = (int)a[0];
    }
    int n = (int)atoms.size();
    r.conn = alloc_2d_int_block(n, n);
    r.pair = alloc_2d_double_block(n, n);
    // Bonds are entered both ways to keep the matrix symmetric; the other entries must be zero.
    for (auto &b : bonds) r.conn[b[0]][b[1]] = r.conn[b[1]][b[0]] = 1;
    return r;
}

void free_mol(Mol &r)
{
    dealloc_2d_int_block(r.conn);
    dealloc_2d_double_block(r.pair);
    destroy_bmodel(r.m);
}

// Form with the minimum at d = r0, where the energy is -eps. At d = 2 * r0 it is eps * (1/4096 -
// 1/32), about -0.0033 for eps = 0.107.
double lj(double eps, double r0, double d)
{
    double x = r0 / d;
    return eps * (pow(x, 12) - 2 * pow(x, 6));
}

TEST(ConfEnergy, AgainstTheTwelveSixFormula)
{
    struct Case {
        const char *name;
        std::vector<std::array<double, 4>> atoms;  // type, x, y, z (Angstrom)
        std::vector<std::array<int, 2>> bonds;
        // The cutoff is in Angstrom like the positions, and a pair exactly at it is left out.
        // Expected energies use the sum of the radii for r0 and the geometric mean of the two well
        // depths.
        double cutoff, want;
    } cases[] = {
        {"C.3 pair at R_i + R_j", {{1, 0, 0, 0}, {1, 3.4, 0, 0}}, {}, 10, -0.107},
        {"C.3 pair at twice", {{1, 0, 0, 0}, {1, 6.8, 0, 0}}, {}, 10, lj(0.107, 3.4, 6.8)},
        {"C.3 - Cl",
         {{1, 0, 0, 0}, {15, 0, 2.9, 1.0}},
         {},
         10,
         lj(sqrt(0.107 * 0.314), 3.45, sqrt(2.9 * 2.9 + 1.0))},
        {"bonded pair", {{1, 0, 0, 0}, {1, 1.5, 0, 0}}, {{0, 1}}, 10, 0},
        {"1-3 pair", {{1, 0, 0, 0}, {1, 1.5, 0, 0}, {1, 2.0, 1.4, 0}}, {{0, 1}, {1, 2}}, 10, 0},
        {"O-H ... N hydrogen bond",
         {{8, 0, 0, 0}, {13, 0.96, 0, 0}, {5, 2.9, 0, 0}},
         {{0, 1}},
         10,
         lj(sqrt(0.116 * 0.095), 3.07, 2.9)},  // only O...N counts
        {"beyond the cutoff", {{1, 0, 0, 0}, {1, 5, 0, 0}}, {}, 4.0, 0},
        {"at the cutoff", {{1, 0, 0, 0}, {1, 4, 0, 0}}, {}, 4.0, 0},
        {"untyped becomes OO", {{-1, 0, 0, 0}, {1, 3.0, 0, 0}}, {}, 10, lj(sqrt(1.0 * 0.107), 1.7, 3.0)},
        {"one atom", {{1, 0, 0, 0}}, {}, 10, 0},
    };
    for (auto &c : cases) {
        Mol r = mol(c.atoms, c.bonds);
        EXPECT_NEAR(econform(r.m, 0, r.conn, r.pair, c.cutoff), c.want, 1e-12) << c.name;
        free_mol(r);
    }
}

TEST(ConfEnergy, ReusedParametersFollowTheScan)
{
    // Butane-like: 0-1-2-3 chain, the 0...3 pair moves as the torsion turns.
    Mol r =
        mol({{1, 1.0, 1.4, 0}, {1, 0, 0, 0}, {1, 0, 0, 1.5}, {1, 1.0, 1.4, 1.5}}, {{0, 1}, {1, 2}, {2, 3}});
    // Passing 0 fills r.pair with the parameters. Bonded and 1-3 pairs drop out, which leaves
    // 0...3 at distance 1.5.
    double e0 = econform(r.m, 0, r.conn, r.pair, 10);
    // So far inside r0 the energy is near 1900, hence a looser tolerance than elsewhere.
    EXPECT_NEAR(e0, lj(0.107, 3.4, 1.5), 1e-9);
    EXPECT_EQ(r.pair[3][0], 0.107);
    EXPECT_EQ(r.pair[2][0], 0.0);  // 1-3
    // Move atom 3 to the trans side, reuse the parameters.
    r.m->atom_coords[3][0] = -1.0 * A;
    r.m->atom_coords[3][1] = -1.4 * A;
    // Differences of 2, 2.8 and 1.5 along the axes give a distance of about 3.75.
    double d = sqrt(4 + 4 * 1.96 + 2.25);
    // Passing 1 reuses r.pair, which stays valid because only positions changed, not types or
    // bonds.
    EXPECT_NEAR(econform(r.m, 1, r.conn, r.pair, 10), lj(0.107, 3.4, d), 1e-12);
    free_mol(r);

    // A pair that starts beyond the cutoff and is brought inside counts.
    r = mol({{1, 0, 0, 0}, {1, 12.0, 0, 0}}, {});
    // The cutoff may zero the energy here but must not zero the stored parameters, or the reuse
    // below would miss the pair once it is at 3.4.
    EXPECT_EQ(econform(r.m, 0, r.conn, r.pair, 10), 0.0);
    r.m->atom_coords[1][0] = 3.4 * A;
    EXPECT_NEAR(econform(r.m, 1, r.conn, r.pair, 10), -0.107, 1e-12);
    free_mol(r);
}

}  // namespace
