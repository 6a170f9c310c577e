// The potential on grids for molecules built in memory, against closed forms
// and an independent quadrature; set-up rules, progress protocol, invariance
// under thread count and chunking.
#include "velpoint/chelpg.h"
#include "velpoint/frame.h"
#include "velpoint/boys.h"
#include "velpoint/pot_internal.h"
#include "velpoint/pot_kernels.h"
#include "velpoint/potential.h"
#include "velpoint/tests/pot_reference.h"
#include "velpoint/tests/pot_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace velpoint;

using namespace pottest;

namespace {

std::vector<double> run(Mol &mol, grid *g, int numt, double memmax, double thresh, std::string *out = nullptr)
{
    std::vector<double> v(g->total, 0.0);
    testing::internal::CaptureStdout();
    pot_setup su;
    int ok = elepot_init(su, &mol.m, g, numt, memmax, thresh);
    if (ok) fill_elepot(su, v.data(), &mol.m, chelp_fit{});
    std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    elepot_reset(su);
    EXPECT_EQ(ok, 1) << text;
    return v;
}

TEST(PotClosed, PointChargesGiveCoulombSum)
{
    Mol mol;
    add_atom(mol, "x1", 0, 0.0, 0.0, 0.0, 1.5);
    add_atom(mol, "x2", 0, 1.2, -0.7, 0.4, -0.8);
    add_atom(mol, "x3", 0, -0.9, 0.3, -1.1, 2.0);
    finish(mol, {});
    grid *g = box(0, 0, 0, 2.0, 1.5, 1.8, 9, 7, 5);  // its middle point is atom x1
    for (int nt : {1, 3}) {
        std::string text;
        std::vector<double> v = run(mol, g, nt, 400, 1e-6, &text);
        EXPECT_EQ(text, "Computing Electrostatic Potential:\n DONE\n");
        for (int i = 0; i < g->total; ++i) {
            double c[3], ref = 0.0;
            point_of(g, i, c);
            for (const atomdata &a : mol.atoms) {
                double r = std::sqrt((c[0] - a.x) * (c[0] - a.x) + (c[1] - a.y) * (c[1] - a.y) +
                                     (c[2] - a.z) * (c[2] - a.z));
                if (r >= 1e-17) ref += a.charge / r;
            }
            ASSERT_NEAR(v[i], ref, 1e-13 * (1 + std::fabs(ref))) << i;
        }
    }
    free_grid(g);
}

// One s primitive on one atom: V = Z/r - n erf(sqrt(2 alpha) r)/r.
TEST(PotClosed, SinglePrimitiveGivesErfPotential)
{
    struct Case {
        int type;
        double alpha, Z, occ;
    } cases[] = {{1, 0.8, 2.0, 2.0}, {1, 5.3, 1.0, 1.0}, {3, 0.35, 3.0, 1.5}};
    for (const Case &cs : cases) {
        Mol mol;
        add_atom(mol, "he", 2, 0.1, -0.2, 0.3, cs.Z);
        std::vector<double> coef = cs.type == 3 ? std::vector<double>{1.0, 0.7} : std::vector<double>{1.0};
        finish(mol, {{cs.type, 0, {cs.alpha}, coef}});
        mol.density[0][0] = cs.occ;  // the s function only
        grid *g = box(0, 0, 0, 3.0, 2.5, 2.0, 11, 9, 8);
        for (int nt : {1, 2}) {
            std::vector<double> v = run(mol, g, nt, 400, 1e-12);
            for (int i = 0; i < g->total; ++i) {
                double c[3];
                point_of(g, i, c);
                double r = std::sqrt((c[0] - 0.1) * (c[0] - 0.1) + (c[1] + 0.2) * (c[1] + 0.2) +
                                     (c[2] - 0.3) * (c[2] - 0.3));
                double ref = cs.Z / r - cs.occ * std::erf(std::sqrt(2 * cs.alpha) * r) / r;
                ASSERT_NEAR(v[i], ref, 1e-11 * (1 + std::fabs(ref))) << "type " << cs.type << " point " << i;
            }
        }
        free_grid(g);
    }
}

// A diffuse s primitive at the default threshold, where the pair takes the
// asymptotic form well inside the Boys table: within the 1e-9 Eh/e promised of
// the closed form at every point, near the atom and far out.
TEST(PotClosed, DiffusePrimitiveAtTheDefaultThresholdStaysWithinItsBound)
{
    for (double alpha : {0.06, 0.3}) {
        Mol mol;
        add_atom(mol, "he", 2, 0.1, -0.2, 0.3, 2.0);
        finish(mol, {{1, 0, {alpha}, {1.0}}});
        mol.density[0][0] = 2.0;
        grid *g = box(0, 0, 0, 9.0, 8.0, 7.0, 13, 11, 9);
        std::vector<double> v = run(mol, g, 1, 400, 1e-6);
        for (int i = 0; i < g->total; ++i) {
            double c[3];
            point_of(g, i, c);
            const double r = std::sqrt((c[0] - 0.1) * (c[0] - 0.1) + (c[1] + 0.2) * (c[1] + 0.2) +
                                       (c[2] - 0.3) * (c[2] - 0.3));
            const double ref = 2.0 / r - 2.0 * std::erf(std::sqrt(2 * alpha) * r) / r;
            ASSERT_NEAR(v[i], ref, 1e-9) << "alpha " << alpha << " point " << i;
        }
        free_grid(g);
    }
}

// Several cartesian shells up to g on two centres with a random density:
// the worker's contraction against the quadrature of every function pair.
void build_mixed(Mol &mol, bool many_prims, int only = -1)
{
    add_atom(mol, "c1", 6, 0.0, 0.0, 0.0, 6.0);
    add_atom(mol, "o1", 8, 1.1, 0.4, -0.6, 8.0);
    std::vector<ShellDef> sh;
    if (many_prims) {
        sh = {{1, 0, {12.0, 2.1, 0.4}, {0.3, 0.5, 0.4}},
              {3, 1, {3.0, 0.6}, {0.4, 0.7, 0.6, 0.5}},
              {2, 0, {1.4, 0.3}, {0.6, 0.5}},
              {5, 1, {0.9, 0.35}, {0.8, 0.3}},
              {7, 0, {0.7}, {1.0}},
              {8, 1, {0.6}, {1.0}}};
    } else {
        sh = {{2, 0, {1.4}, {1.0}},
              {3, 1, {0.6}, {0.8, 1.1}},
              {5, 1, {0.9}, {1.0}},
              {7, 0, {0.7}, {1.0}},
              {8, 1, {0.6}, {1.0}}};
    }
    if (only >= 0) sh = {sh[only]};
    finish(mol, sh);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    for (int r = 0; r < mol.nbasis; ++r)
        for (int c = 0; c <= r; ++c) mol.density[r][c] = u(rng) + (r == c ? 1.0 : 0.0);
}

// The worker's result at a few grid points against the quadrature of every
// basis-function pair, weighted with the density (cartesian shells, one
// primitive per shell, any contraction-column count).
void expect_quadrature(Mol &mol, grid *g, const std::vector<int> &points, const char *what)
{
    std::vector<double> v = run(mol, g, 2, 400, 1e-14);
    struct Fn {
        int shell, comp[3];
        double coef;
    };
    std::vector<Fn> fns;
    for (size_t s = 0; s < mol.shells.size(); ++s) {
        const shell &sh = mol.shells[s];
        if (sh.type == 3) {
            fns.push_back({static_cast<int>(s), {0, 0, 0}, sh.basdat[1]});
            fns.push_back({static_cast<int>(s), {1, 0, 0}, sh.basdat[2]});
            fns.push_back({static_cast<int>(s), {0, 1, 0}, sh.basdat[2]});
            fns.push_back({static_cast<int>(s), {0, 0, 1}, sh.basdat[2]});
            continue;
        }
        for (int gc = 0; gc < sh.ngc; ++gc)
            for (int c = 0; c < shell_ncart_table[sh.type]; ++c) {
                int e = shell_first_cart[sh.type] + c;  // d: xx, yy, zz, xy, xz, yz
                fns.push_back({static_cast<int>(s),
                               {cart_power_x[e], cart_power_y[e], cart_power_z[e]},
                               sh.basdat[1 + gc]});
            }
    }
    ASSERT_EQ(static_cast<int>(fns.size()), mol.nbasis);
    for (int idx : points) {
        double C[3];
        point_of(g, idx, C);
        double ve = 0.0;
        for (int r = 0; r < mol.nbasis; ++r)
            for (int c = 0; c <= r; ++c) {
                const Fn &a = fns[r], &b = fns[c];
                const shell &sa = mol.shells[a.shell], &sb = mol.shells[b.shell];
                double A[3] = {sa.center->x, sa.center->y, sa.center->z};
                double B[3] = {sb.center->x, sb.center->y, sb.center->z};
                double I = potref::reference_integral(a.comp, b.comp, A, B, C, sa.basdat[0], sb.basdat[0]);
                double w = (r == c) ? 1.0 : 2.0;
                ve += w * mol.density[r][c] * sa.prefact[0] * a.coef * sb.prefact[0] * b.coef * I;
            }
        double vn = 0.0;
        for (const atomdata &at : mol.atoms)
            vn += at.charge / std::sqrt((C[0] - at.x) * (C[0] - at.x) + (C[1] - at.y) * (C[1] - at.y) +
                                        (C[2] - at.z) * (C[2] - at.z));
        EXPECT_NEAR(v[idx], vn - ve, 1e-9 * (std::fabs(vn) + std::fabs(ve))) << what << " point " << idx;
    }
}

void random_density(Mol &mol, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    for (int r = 0; r < mol.nbasis; ++r)
        for (int c = 0; c <= r; ++c) mol.density[r][c] = u(rng) + (r == c ? 1.0 : 0.0);
}

TEST(PotClosed, WorkerMatchesQuadratureForCartesianShells)
{
    {
        Mol mol;
        build_mixed(mol, false);  // p, sp, d6, f10, g15
        grid *g = box(0.5, 0.2, -0.3, 1.6, 1.4, 1.2, 3, 3, 3);
        expect_quadrature(mol, g, {0, 13, 26}, "p..g");
        free_grid(g);
    }
    {
        // h and i shells (the general kernel, Boys order 12) and general
        // contraction (two columns on a p and a d6 shell).
        Mol mol;
        add_atom(mol, "c1", 6, 0.0, 0.0, 0.0, 6.0);
        add_atom(mol, "o1", 8, 0.9, -0.5, 0.4, 8.0);
        finish(mol, {{1, 0, {0.9}, {1.0}},
                     {2, 1, {1.1}, {0.7, 0.4}, 2},
                     {5, 0, {0.8}, {0.6, 0.9}, 2},
                     {9, 1, {0.7}, {1.0}},
                     {10, 0, {0.75}, {1.0}}});
        random_density(mol, 5);
        grid *g = box(0.4, -0.2, 0.1, 1.5, 1.3, 1.1, 3, 3, 3);
        expect_quadrature(mol, g, {4, 22}, "h, i, two columns");
        free_grid(g);
    }
}

// Shells that share an exponent on one atom (s and p of a Pople set, an l
// shell beside them, d and f with them) give primitive pairs of one exponent
// sum and centre and of every order from s-s to f-f: the sums of such pairs
// against the quadrature of every function pair.
TEST(PotClosed, ShellsSharingExponentsMatchQuadrature)
{
    Mol mol;
    add_atom(mol, "c1", 6, 0.0, 0.0, 0.0, 6.0);
    add_atom(mol, "o1", 8, 1.2, -0.5, 0.7, 8.0);
    finish(mol, {{1, 0, {0.9}, {0.8}},
                 {2, 0, {0.9}, {0.6}},
                 {5, 0, {0.9}, {0.7}},
                 {1, 0, {0.35}, {1.0}},
                 {3, 0, {0.35}, {0.5, 0.9}},
                 {2, 0, {0.35}, {0.4}},
                 {1, 1, {0.6}, {0.9}},
                 {2, 1, {0.6}, {1.1}},
                 {7, 1, {0.6}, {0.5}},
                 {1, 1, {0.9}, {0.7}}});
    random_density(mol, 23);
    grid *g = box(0.6, -0.25, 0.35, 2.2, 1.8, 1.6, 5, 4, 4);
    expect_quadrature(mol, g, {0, 9, 27, 41, 58, 79}, "shared exponents");
    free_grid(g);
}

// An s and a p shell of one exponent where the s-s pair's density is so small
// that its own range ends about 3 bohr out and the p-p pair's goes on: their
// joined pair must still reach as far as the p-p pair, and the points 5 to 8
// bohr out keep the p-p share.
TEST(PotClosed, JoinedPairsReachAsFarAsTheFarthestOfThem)
{
    Mol mol;
    add_atom(mol, "c1", 6, 0.0, 0.0, 0.0, 6.0);
    finish(mol, {{1, 0, {0.5}, {1.0}}, {2, 0, {0.5}, {1.0}}});
    for (int r = 0; r < mol.nbasis; ++r)
        for (int c = 0; c <= r; ++c) mol.density[r][c] = 0.0;
    mol.density[0][0] = 3.5e-15;
    for (int r = 1; r < mol.nbasis; ++r) mol.density[r][r] = 1.0;
    grid *g = box(6.5, 0.3, -0.2, 1.5, 1.2, 1.0, 3, 3, 3);
    expect_quadrature(mol, g, {0, 4, 13, 22, 26}, "small s-s beside p-p");
    free_grid(g);
}

TEST(PotClosed, SameResultsForThreadCountsAndChunkSizes)
{
    Mol mol;
    build_mixed(mol, true);
    grid *g = box(0.4, 0.1, -0.2, 3.0, 2.6, 2.4, 13, 11, 9);
    std::vector<double> ref = run(mol, g, 1, 400, 1e-6);
    double big = 0.0;
    for (double x : ref) big = std::fmax(big, std::fabs(x));
    struct Case {
        int numt;
        double memmax;
    } cases[] = {{3, 400}, {8, 400}, {1, 0.02}, {3, 0.05}};
    for (const Case &c : cases) {
        std::vector<double> v = run(mol, g, c.numt, c.memmax, 1e-6);
        for (int i = 0; i < g->total; ++i)
            ASSERT_NEAR(v[i], ref[i], 1e-13 * big)
                << "numt " << c.numt << " memmax " << c.memmax << " point " << i;
    }
    // The small budgets really cut the grid into several chunks.
    testing::internal::CaptureStdout();
    pot_setup su;
    ASSERT_EQ(elepot_init(su, &mol.m, g, 1, 0.02, 1e-6), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(su.chunk_sizes.size(), 2u);
    elepot_reset(su);
    free_grid(g);
}

// Two set-ups held at once, as two runs of one process hold theirs: one of
// s shells only (Boys order 0), one of the mixed shells up to i (order 12).
// Each computes what it computes alone, whichever was made or reset last.
TEST(PotSetup, TwoSetUpsHeldAtOnceComputeWhatEachComputesAlone)
{
    Mol small;
    add_atom(small, "h", 1, 0.2, -0.1, 0.3, 1.0);
    finish(small, {{1, 0, {0.9}, {1.0}}});
    Mol mixed;
    build_mixed(mixed, false);
    grid *ga = box(0.1, 0.0, 0.2, 2.0, 1.6, 1.4, 5, 4, 3);
    grid *gb = box(0.4, 0.1, -0.2, 3.0, 2.6, 2.4, 6, 5, 4);
    const std::vector<double> alone_a = run(small, ga, 2, 400, 1e-6);
    const std::vector<double> alone_b = run(mixed, gb, 3, 400, 1e-6);
    testing::internal::CaptureStdout();
    pot_setup a, b;
    ASSERT_EQ(elepot_init(a, &small.m, ga, 2, 400, 1e-6), 1);
    ASSERT_EQ(elepot_init(b, &mixed.m, gb, 3, 400, 1e-6), 1);
    EXPECT_EQ(a.g, ga);
    EXPECT_EQ(b.g, gb);
    std::vector<double> va(ga->total), vb(gb->total), va2(ga->total);
    fill_elepot(a, va.data(), &small.m, chelp_fit{});
    fill_elepot(b, vb.data(), &mixed.m, chelp_fit{});
    elepot_reset(b);
    fill_elepot(a, va2.data(), &small.m, chelp_fit{});
    elepot_reset(a);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(va, alone_a);
    EXPECT_EQ(va2, alone_a);
    EXPECT_EQ(vb, alone_b);
    free_grid(ga);
    free_grid(gb);
}

TEST(PotSetup, WorkerCountsChunksAndMemoryRule)
{
    EXPECT_EQ(elepot_thread_count(3), 3);
    EXPECT_EQ(elepot_thread_count(0), 1);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_EQ(elepot_thread_count(-4), online < 4 ? online : 4);

    // One i shell with one column: t = 28; 400 MB over 4 workers gives chunks
    // of at most 2089 points: 27,000 points make 12 chunks of 2077 and one of 2076.
    Mol mol;
    add_atom(mol, "c", 6, 0, 0, 0, 6.0);
    finish(mol, {{10, 0, {0.5}, {1.0}}});
    grid *g = box(0, 0, 0, 2, 2, 2, 30, 30, 30);
    testing::internal::CaptureStdout();
    pot_setup su;
    ASSERT_EQ(elepot_init(su, &mol.m, g, 4, 400, 1e-6), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(su.chunk_sizes.size(), 13u);
    EXPECT_EQ(su.chunk_max, 2077);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(su.chunk_sizes[k], 2077);
    EXPECT_EQ(su.chunk_sizes[12], 2076);
    EXPECT_EQ(su.tho.boys_order, 12);
    // The set-up reads the process's Boys table of order 2L.
    ASSERT_NE(su.boys, nullptr);
    EXPECT_EQ(su.boys, fmch_table_of(12));
    EXPECT_EQ(fmch_order(*su.boys), 12);
    elepot_reset(su);
    elepot_reset(su);  // twice is harmless
    EXPECT_EQ(su.num_threads, 1);
    EXPECT_EQ(su.threshold, 1e-14);
    EXPECT_EQ(su.boys, nullptr);
    free_grid(g);

    // memmax 0.001 with one worker: 131.072 doubles; sp (t = 4) passes, d6 (t = 6) fails with a line.
    struct Case {
        int type;
        int ok;
    } cases[] = {{3, 1}, {5, 0}};
    for (const Case &c : cases) {
        Mol m2;
        add_atom(m2, "c", 6, 0, 0, 0, 6.0);
        finish(m2, {{c.type, 0, {0.5}, {1.0, 1.0}}});
        grid *g2 = box(0, 0, 0, 1, 1, 1, 3, 3, 3);
        testing::internal::CaptureStdout();
        pot_setup s2;
        EXPECT_EQ(elepot_init(s2, &m2.m, g2, 1, 0.001, 1e-6), c.ok);
        std::string text = testing::internal::GetCapturedStdout();
        EXPECT_EQ(text.empty(), c.ok == 1) << text;
        elepot_reset(s2);
        free_grid(g2);
    }
}

TEST(PotSetup, SphericalIShellsAreRefusedWithALine)
{
    Mol mol;
    add_atom(mol, "c", 6, 0, 0, 0, 6.0);
    finish(mol, {{1, 0, {1.0}, {1.0}}, {13, 0, {0.5}, {1.0}}});
    grid *g = box(0, 0, 0, 1, 1, 1, 3, 3, 3);
    testing::internal::CaptureStdout();
    pot_setup su;
    EXPECT_EQ(elepot_init(su, &mol.m, g, 1, 400, 1e-6), 0);
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("not available"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    elepot_reset(su);
    free_grid(g);
}

TEST(PotDriver, ProgressLinesAndAbort)
{
    struct Case {
        int nshell, numt;
        const char *lines;
    } cases[] = {
        {4, 1, " 10%\n 20%\n 30%\n 40%\n 50%\n 60%\n 70%\n 80%\n 90%\n 100%\n"},
        {3, 1, " 17%\n 33%\n 50%\n 67%\n 83%\n 100%\n"},
        // Every worker has every pair: the lines do not depend on the worker count.
        {4, 2, " 10%\n 20%\n 30%\n 40%\n 50%\n 60%\n 70%\n 80%\n 90%\n 100%\n"},
        {4, 5, " 10%\n 20%\n 30%\n 40%\n 50%\n 60%\n 70%\n 80%\n 90%\n 100%\n"},
        {10, 1, " 11%\n 22%\n 33%\n 44%\n 55%\n 65%\n 76%\n 87%\n 98%\n"},
    };
    for (const Case &c : cases) {
        Mol mol;
        add_atom(mol, "h", 1, 0, 0, 0, 1.0);
        std::vector<ShellDef> sh;
        for (int s = 0; s < c.nshell; ++s) sh.push_back({1, 0, {1.0 + s}, {1.0}});
        finish(mol, sh);
        grid *g = box(0, 0, 0, 1, 1, 1, 3, 3, 3);
        std::string text;
        run(mol, g, c.numt, 400, 1e-6, &text);
        EXPECT_EQ(text, std::string("Computing Electrostatic Potential:\n") + c.lines + " DONE\n");
        // An interrupt: every worker stops after its pair and the closing line says so.
        calc_aborted = 1;
        run(mol, g, c.numt, 400, 1e-6, &text);
        calc_aborted = 0;
        EXPECT_EQ(text.substr(text.size() - 9), " ABORTED\n") << text;
        free_grid(g);
    }
}

// The workers build the pair lists and far groups together, meeting between
// the steps: a stop at any moment (before, during or after those steps) must
// end every worker, with the closing line saying how the run ended. A worker
// leaving while another waits at a meeting would hang the run (and the test).
TEST(PotDriver, StopAtAnyMomentEndsEveryWorker)
{
    Mol mol;
    add_atom(mol, "o", 8, 0.0, 0.0, 0.0, 8.0);
    add_atom(mol, "h1", 1, 1.4, 1.1, 0.0, 1.0);
    add_atom(mol, "h2", 1, -1.4, 1.1, 0.3, 1.0);
    std::vector<ShellDef> sh;
    for (int a = 0; a < 3; ++a)
        for (int s = 0; s < 6; ++s)
            sh.push_back({s % 3 == 0 ? 1 : (s % 3 == 1 ? 2 : 5), a, {0.3 + 2.1 * s}, {1.0}});
    finish(mol, sh);
    grid *g = box(-3, -3, -3, 3, 3, 3, 12, 12, 12);
    // The whole run takes about a millisecond here: stops every few
    // microseconds over it, and past it.
    for (int numt : {2, 3, 8})
        for (int delay_us = 0; delay_us <= 1500; delay_us += delay_us < 400 ? 5 : 50) {
            std::string text;
            std::thread stopper([delay_us] {
                std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
                calc_aborted = 1;
            });
            std::vector<double> v(g->total, 0.0);
            testing::internal::CaptureStdout();
            pot_setup su;
            const int ok = elepot_init(su, &mol.m, g, numt, 400, 1e-6);
            if (ok) fill_elepot(su, v.data(), &mol.m, chelp_fit{});
            text = testing::internal::GetCapturedStdout();
            stopper.join();
            elepot_reset(su);
            calc_aborted = 0;
            ASSERT_EQ(ok, 1) << text;
            const bool ended = text.size() >= 9 && (text.substr(text.size() - 9) == " ABORTED\n" ||
                                                    text.substr(text.size() - 6) == " DONE\n");
            EXPECT_TRUE(ended) << numt << " workers, stop after " << delay_us << " us: " << text;
        }
    free_grid(g);
}

}  // namespace
