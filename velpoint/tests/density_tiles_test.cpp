// Orbitals and densities computed in tiles of points: every point against a
// direct sum over all shells at that point (exponentials computed there, the
// angular factors from the point's own coordinates, no screening), on grids of
// one, two and three axes whose sizes leave partial tiles at every edge; and
// the values at full precision, bit for bit, at several worker counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/basis_functions.h"
#include "velpoint/basis.h"
#include "velpoint/density.h"
#include "velpoint/grid.h"
#include "velpoint/gto.h"
#include "velpoint/input.h"
#include "velpoint/moldata.h"
#include "velpoint/output.h"
#include "velpoint/tests/vp_testutil.h"

using namespace velpoint;

namespace {

// The values of orbitals at a point relative to the molecule: out[m] for the
// coefficient rows m of the set.
void orbitals_at(const moldata *m, const moset *set, const std::vector<int> &use, const double p[3],
                 std::vector<double> &out)
{
    out.assign(use.size(), 0.0);
    std::vector<double> work(64);
    double row[SHELL_MAX_CART];
    for (int s = 0; s < m->nshell; ++s) {
        const shell &sh = m->shells[s];
        double x = p[0] - sh.center->x, y = p[1] - sh.center->y, z = p[2] - sh.center->z;
        comp_radial(work.data(), &sh, x * x + y * y + z * z);
        std::vector<double> phi;
        if (sh.type == 1) {
            for (int g = 0; g < sh.ngc; ++g) phi.push_back(work[g]);
        } else if (sh.type == 3) {
            shell_angular_at(row, 2, x, y, z);
            phi = {work[0], row[0] * work[1], row[1] * work[1], row[2] * work[1]};
        } else {
            int F = shell_angular_at(row, sh.type, x, y, z);
            for (int g = 0; g < sh.ngc; ++g)
                for (int f = 0; f < F; ++f) phi.push_back(row[f] * work[g]);
        }
        for (size_t k = 0; k < use.size(); ++k)
            for (size_t f = 0; f < phi.size(); ++f)
                out[k] += set->coef[use[k]][sh.nfirst - 1 + (int)f] * phi[f];
    }
}

struct grid_case {
    int dimension;
    int counts[3];
};

TEST(VelpointDensityTiles, EveryPointAgainstADirectSum)
{
    moldata *m = load_moldata((vpt::ref_dir() + "/ch2_triplet/ch2_triplet").c_str());
    ASSERT_NE(m, nullptr);
    // Axes of 1 to 3 dimensions; the large grid is cut into boxes of several
    // lines, the small ones into short runs, each with a partial tile at the end.
    const grid_case tab[] = {{1, {37, 0, 0}}, {2, {13, 29, 0}}, {3, {7, 9, 11}}, {3, {33, 35, 37}}};
    double *aw = select_mos(m, nullptr, 1, 0);
    double *bw = select_mos(m, nullptr, -1, 0);
    ASSERT_TRUE(aw && bw);
    std::vector<int> ua, ub;
    for (int i = 0; i < m->mos->nmo; ++i)
        if (aw[i] != 0) ua.push_back(i);
    for (int i = 0; i < m->mob->nmo; ++i)
        if (bw[i] != 0) ub.push_back(i);
    for (const grid_case &gc : tab) {
        SCOPED_TRACE(testing::Message()
                     << gc.dimension << "-D " << gc.counts[0] << " " << gc.counts[1] << " " << gc.counts[2]);
        const double centre[3] = {0.3, -0.2, 0.1}, half[3] = {4.1, 3.7, 4.4}, sp[3] = {0, 0, 0};
        grid *g = make_box_grid(gc.dimension, centre, half, sp, gc.counts);
        ASSERT_NE(g, nullptr);
        grid_property *p = new_grid_property(g);
        gto_setup su;
        ASSERT_EQ(prepare_gto_builder(su, m, g, 3, 1e-15), 1);
        ASSERT_EQ(fill_mo(su, p, m->mos, "4", "moa"), 1);
        std::vector<double> mo(p->values, p->values + g->total);
        fill_density(su, p, m->mos, aw, m->mob, bw, "den");
        std::vector<double> den(p->values, p->values + g->total);
        const grid_points pts(g);
        int bad = 0;
        for (int i = 0; i < g->total && bad < 5; ++i) {
            double pt[3];
            pts.index_to_point(pt, i);
            std::vector<double> va, vb;
            orbitals_at(m, m->mos, ua, pt, va);
            orbitals_at(m, m->mob, ub, pt, vb);
            std::vector<double> v4;
            orbitals_at(m, m->mos, {3}, pt, v4);
            double want = 0, scale = 0;
            for (size_t k = 0; k < ua.size(); ++k) want += aw[ua[k]] * va[k] * va[k], scale += va[k] * va[k];
            for (size_t k = 0; k < ub.size(); ++k) want += bw[ub[k]] * vb[k] * vb[k], scale += vb[k] * vb[k];
            if (std::fabs(mo[i] - v4[0]) > 1e-11 + 1e-10 * std::fabs(v4[0])) {
                ++bad;
                ADD_FAILURE() << "orbital at point " << i << ": " << mo[i] << " against " << v4[0];
            }
            if (std::fabs(den[i] - want) > 1e-11 + 1e-10 * scale) {
                ++bad;
                ADD_FAILURE() << "density at point " << i << ": " << den[i] << " against " << want;
            }
        }
        reset_gto_builder(su);
        free_grid_property(p);
        free_grid(g);
    }
    std::free(aw);
    std::free(bw);
    free_moldata(m);
}

TEST(VelpointDensityTiles, WorkerCountsGiveTheSameBits)
{
    // The values themselves, not their six printed decimals: a point summed in
    // another order at another worker count differs in its last bits only.
    moldata *m = load_moldata((vpt::ref_dir() + "/caffeine/caffeine").c_str());
    ASSERT_NE(m, nullptr);
    double *w = select_mos(m, nullptr, 1, 0);
    ASSERT_NE(w, nullptr);
    const double centre[3] = {0.9, -0.1, -0.1}, half[3] = {9.5, 9.0, 6.0}, sp[3] = {0, 0, 0};
    const int counts[3] = {40, 40, 40};
    grid *g = make_box_grid(3, centre, half, sp, counts);
    grid_property *p = new_grid_property(g);
    std::vector<double> den1, mo1;
    for (int numt : {1, 3, 7, 32}) {
        SCOPED_TRACE(testing::Message() << numt << " workers");
        gto_setup su;
        ASSERT_EQ(prepare_gto_builder(su, m, g, numt, 1e-6), 1);
        fill_density(su, p, m->mos, w, nullptr, nullptr, "den");
        std::vector<double> den(p->values, p->values + g->total);
        ASSERT_EQ(fill_mo(su, p, m->mos, "40", "moa"), 1);
        std::vector<double> mo(p->values, p->values + g->total);
        reset_gto_builder(su);
        if (den1.empty()) {
            den1 = den, mo1 = mo;
            continue;
        }
        int dd = 0, dm = 0;
        for (int i = 0; i < g->total; ++i) {
            dd += std::memcmp(&den[i], &den1[i], sizeof(double)) != 0;
            dm += std::memcmp(&mo[i], &mo1[i], sizeof(double)) != 0;
        }
        EXPECT_EQ(dd, 0) << "density points that differ from one worker's";
        EXPECT_EQ(dm, 0) << "orbital points that differ from one worker's";
    }
    std::free(w);
    free_grid_property(p);
    free_grid(g);
    free_moldata(m);
}

TEST(VelpointDensityTiles, TwoSetUpsOnTwoGridsComputeInTurnWhatEachComputesAlone)
{
    // Each set-up holds its own grid's tables: computing on the two in turn
    // gives each grid the bits it gets with its set-up alone, and the values
    // of the direct sum.
    moldata *m = load_moldata((vpt::ref_dir() + "/water/water").c_str());
    ASSERT_NE(m, nullptr);
    const double c1[3] = {0.2, -0.3, 0.1}, h1[3] = {3.5, 4.0, 3.0}, c2[3] = {-0.4, 0.5, 0.0},
                 h2[3] = {5.0, 2.5, 4.5};
    const double sp[3] = {0, 0, 0};
    const int n1[3] = {11, 13, 9}, n2[3] = {9, 7, 15};
    grid *g[2] = {make_box_grid(3, c1, h1, sp, n1), make_box_grid(3, c2, h2, sp, n2)};
    grid_property *p[2] = {new_grid_property(g[0]), new_grid_property(g[1])};
    ASSERT_TRUE(p[0] && p[1]);
    std::vector<double> alone[2];
    for (int k = 0; k < 2; ++k) {
        gto_setup su;
        ASSERT_EQ(prepare_gto_builder(su, m, g[k], 2, 1e-12), 1);
        ASSERT_EQ(fill_mo(su, p[k], m->mos, "5", "moa"), 1);
        alone[k].assign(p[k]->values, p[k]->values + g[k]->total);
    }
    gto_setup su[2];
    for (int k = 0; k < 2; ++k) ASSERT_EQ(prepare_gto_builder(su[k], m, g[k], 2, 1e-12), 1);
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(testing::Message() << "round " << round << " grid " << k);
            ASSERT_EQ(fill_mo(su[k], p[k], m->mos, "5", "moa"), 1);
            const grid_points pts(g[k]);
            int differ = 0, off = 0;
            for (int i = 0; i < g[k]->total; ++i) {
                uint64_t a, b;  // bit for bit
                std::memcpy(&a, &p[k]->values[i], sizeof a);
                std::memcpy(&b, &alone[k][(size_t)i], sizeof b);
                differ += a != b;
                double pt[3];
                pts.index_to_point(pt, i);
                std::vector<double> v;
                orbitals_at(m, m->mos, {4}, pt, v);
                off += std::fabs(p[k]->values[i] - v[0]) > 1e-10 + 1e-9 * std::fabs(v[0]);
            }
            EXPECT_EQ(differ, 0) << "points that differ from the set-up alone";
            EXPECT_EQ(off, 0) << "points off the direct sum";
        }
    // A set-up made for one grid computes nothing on another.
    EXPECT_EQ(fill_mo(su[0], p[1], m->mos, "5", "moa"), 0);
    for (int k = 0; k < 2; ++k) {
        reset_gto_builder(su[k]);
        free_grid_property(p[k]);
        free_grid(g[k]);
    }
    free_moldata(m);
}

}  // namespace
