// Real jobs converted from psi4 calculations: grids against psi4's own cube
// files, the electron count, spin identities, orthonormal orbitals in our
// overlap metric, and thread counts that change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "velpoint/density.h"
#include "velpoint/grid.h"
#include "velpoint/gto.h"
#include "velpoint/input.h"
#include "velpoint/moldata.h"
#include "velpoint/overlap.h"
#include "velpoint/output.h"
#include "velpoint/tests/vp_testutil.h"

using namespace velpoint;

namespace {

struct cube_case {
    const char *kind;  // grid file suffix and cube name
    bool orbital;
};

struct job_case {
    const char *job;
    const char *box;  // the grid of the cubes (from ref/refs.json)
    std::vector<cube_case> cubes;
};

std::vector<std::string> split(const std::string &s)
{
    std::vector<std::string> v;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) v.push_back(s.substr(i, j - i));
        i = j;
    }
    return v;
}

const std::vector<job_case> &jobs()
{
    static const std::vector<job_case> j = {
        {"water/water",
         "-xs -4.8750000000 -ys -5.8500000000 -zs -4.4260152000 -xl 9.7500000000 -yl 11.7000000000 "
         "-zl 9.7500000000 -xp 40 -yp 40 -zp 40",
         {{"den", false}, {"moa-5", true}, {"moa-6", true}}},
        {"ch2_triplet/ch2_triplet",
         "-xs -4.7255424206 -ys -6.0585095555 -zs -5.1291618813 -xl 9.7500000000 -yl 11.7000000000 "
         "-zl 11.7000000000 -xp 40 -yp 40 -zp 40",
         {{"den", false},
          {"dena", false},
          {"denb", false},
          {"spin", false},
          {"moa-5", true},
          {"moa-6", true},
          {"mob-3", true},
          {"mob-4", true}}},
        // 6-31G written with l shells (three primitives and one): the sums of an
        // l shell's primitives (tools/velpoint/make_lshell_job.py).
        {"../velpoint/h2co_631g/h2co_631g",
         "-xs -3.0000000000 -ys -5.0000000000 -zs -5.1729500000 -xl 6.0000000000 -yl 10.0000000000 "
         "-zl 9.5000000000 -xp 13 -yp 21 -zp 20",
         {{"den", false}, {"moa-8", true}}},
    };
    return j;
}

std::vector<std::string> commands_for(const job_case &jc)
{
    std::vector<std::string> c;
    for (const cube_case &cc : jc.cubes) {
        std::string k = cc.kind;
        size_t dash = k.find('-');
        if (dash == std::string::npos) {
            c.push_back("-" + k);
        } else {
            c.push_back("-" + k.substr(0, dash));
            c.push_back(k.substr(dash + 1));
        }
    }
    return c;
}

TEST(VelpointReference, GridsAgreeWithPsi4Cubes)
{
    for (const job_case &jc : jobs()) {
        SCOPED_TRACE(jc.job);
        std::string dir = vpt::scratch_dir("ref");
        std::vector<std::string> args = {jc.job};
        for (auto &w : split(jc.box)) args.push_back(w);
        for (auto &w : split("-fgrid 0 -moacc 1e-10 -base j -path " + dir)) args.push_back(w);
        for (auto &w : commands_for(jc)) args.push_back(w);
        args.push_back("-end");
        vpt::run_result r = vpt::run_velpoint(args, "", vpt::ref_dir());
        ASSERT_EQ(r.status, 0) << r.out;
        for (const cube_case &cc : jc.cubes) {
            SCOPED_TRACE(cc.kind);
            vpt::grid_file g = vpt::read_grid(dir + "/j-" + cc.kind + ".grid");
            ASSERT_TRUE(g.ok) << r.out;
            int n[3];
            std::string jobdir = std::string(jc.job).substr(0, std::string(jc.job).rfind('/'));
            std::vector<double> ref =
                vpt::read_cube(vpt::ref_dir() + "/" + jobdir + "/ref/" + cc.kind + ".cube", n);
            ASSERT_EQ(ref.size(), g.v.size());
            double dot = 0;
            for (size_t i = 0; i < ref.size(); ++i) dot += ref[i] * g.v[i];
            double sign = cc.orbital && dot < 0 ? -1 : 1;
            int bad = 0;
            double worst = 0;
            for (size_t i = 0; i < ref.size(); ++i) {
                double d = std::fabs(sign * g.v[i] - ref[i]);
                double tol = 1e-6 + 6e-6 * std::fabs(ref[i]);
                if (d > tol) ++bad;
                worst = std::max(worst, d / tol);
            }
            EXPECT_EQ(bad, 0) << "worst |diff| / tolerance " << worst;
        }
        if (std::string(jc.job).find("ch2") != std::string::npos) {
            // Point by point: den = dena + denb and spin = dena - denb (three rounded
            // six-decimal values each).
            auto den = vpt::read_grid(dir + "/j-den.grid"), a = vpt::read_grid(dir + "/j-dena.grid"),
                 b = vpt::read_grid(dir + "/j-denb.grid"), s = vpt::read_grid(dir + "/j-spin.grid");
            ASSERT_TRUE(den.ok && a.ok && b.ok && s.ok);
            for (size_t i = 0; i < den.v.size(); ++i) {
                ASSERT_NEAR(den.v[i], a.v[i] + b.v[i], 1.6e-6) << i;
                ASSERT_NEAR(s.v[i], a.v[i] - b.v[i], 1.6e-6) << i;
            }
        }
    }
}

TEST(VelpointReference, OrbitalsAreOrthonormalInTheOverlapMetric)
{
    // psi4's orbitals are orthonormal; converted to our basis functions they stay
    // so only when our overlap matrix (normalisation, order, spherical
    // combinations) is right.
    for (const char *job : {"water/water", "ch2_triplet/ch2_triplet", "../velpoint/h2co_631g/h2co_631g"}) {
        SCOPED_TRACE(job);
        moldata *m = load_moldata((vpt::ref_dir() + "/" + job).c_str());
        ASSERT_NE(m, nullptr);
        int nb = m->nbasis;
        double **ov = moldata_overlap(m);
        ASSERT_NE(ov, nullptr);
        auto S = [&](int i, int j) { return i >= j ? ov[i][j] : ov[j][i]; };
        for (const moset *set : {m->mos, m->mob}) {
            if (!set) continue;
            for (int k = 0; k < set->nmo; ++k)
                for (int l = 0; l <= k; ++l) {
                    double v = 0;
                    for (int i = 0; i < nb; ++i)
                        for (int j = 0; j < nb; ++j) v += set->coef[k][i] * S(i, j) * set->coef[l][j];
                    ASSERT_NEAR(v, k == l ? 1.0 : 0.0, 1e-10) << k << " " << l;
                }
        }
        free_moldata(m);
    }
}

// Sum of a density over a fine grid times the volume element.
double integrate(moldata *m, const double lo[3], const double hi[3], double h, const moset *a,
                 const double *aw, const moset *b, const double *bw)
{
    double centre[3], half[3], sp[3] = {h, h, h};
    int n[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        centre[k] = (lo[k] + hi[k]) / 2;
        half[k] = (hi[k] - lo[k]) / 2;
    }
    grid *g = make_box_grid(3, centre, half, sp, n);
    grid_property *p = new_grid_property(g);
    gto_setup su;
    EXPECT_EQ(prepare_gto_builder(su, m, g, 8, 1e-12), 1);
    fill_density(su, p, a, aw, b, bw, "den");
    double s = 0;
    for (int i = 0; i < g->total; ++i) s += p->values[i];
    s *= h * h * h;
    reset_gto_builder(su);
    free_grid_property(p);
    free_grid(g);
    return s;
}

TEST(VelpointReference, DensityIntegratesToTheElectronCount)
{
    // Hydrogen jobs (psi4 RHF and UHF, 6-31G; see tools/velpoint/make_hydrogen_jobs.py):
    // no tight functions, so a 0.15 bohr grid integrates them to many digits.
    struct c {
        const char *job;
        double electrons, spin;
    } tab[] = {{"h2/h2", 2, 0}, {"h3/h3", 3, 1}};
    for (const c &t : tab) {
        SCOPED_TRACE(t.job);
        moldata *m = load_moldata((std::string(VEL_TESTDATA_DIR) + "/velpoint/" + t.job).c_str());
        ASSERT_NE(m, nullptr);
        double lo[3], hi[3];
        for (int k = 0; k < 3; ++k) lo[k] = 1e9, hi[k] = -1e9;
        for (int i = 0; i < m->natoms; ++i) {
            double c3[3] = {m->atoms[i].x, m->atoms[i].y, m->atoms[i].z};
            for (int k = 0; k < 3; ++k)
                lo[k] = std::min(lo[k], c3[k] - 8), hi[k] = std::max(hi[k], c3[k] + 8);
        }
        double *aw = select_mos(m, nullptr, 1, 0);
        double *bw = m->closed ? nullptr : select_mos(m, nullptr, -1, 0);
        EXPECT_NEAR(integrate(m, lo, hi, 0.15, m->mos, aw, m->mob, bw), t.electrons, 1e-6);
        if (!m->closed) {
            for (int i = 0; i < m->mob->nmo; ++i) bw[i] = -bw[i];
            EXPECT_NEAR(integrate(m, lo, hi, 0.15, m->mos, aw, m->mob, bw), t.spin, 1e-6);
        }
        std::free(aw);
        std::free(bw);
        free_moldata(m);
    }
}

// Under the sanitizers each count runs once: what they look for (a bad
// access, a leak) shows on any run of a schedule, and the plain build's
// repeats are what look for a schedule that changes a value.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char *kThreadCounts[] = {"1", "32", "3", "8"};
#else
constexpr const char *kThreadCounts[] = {"1", "32", "3", "8", "32", "3", "8", "32"};
#endif

// Every kind of grid and the CHELPG report at far more threads than a machine
// has cores, several times, byte for byte against one thread. Workers that
// share anything unsafely (a library that is not safe for callers on several
// threads, a scratch buffer, a cache) give a point that depends on the schedule.
TEST(VelpointReference, ThreadCountsGiveByteIdenticalFiles)
{
    struct thread_case {
        const char *dir, *name, *box, *commands;
        std::vector<std::string> files;
    };
    const std::string water_box = jobs()[0].box, ch2_box = jobs()[1].box;
    const thread_case tab[] = {
        {"water",
         "water",
         water_box.c_str(),
         "-den -dena -denb -moa 5 -partd 1 1-4 2-5 -ep -chelp",
         {"t-den.grid", "t-dena.grid", "t-denb.grid", "t-moa-5.grid", "t-partd.grid", "t-ep.grid",
          "water.chelp"}},
        {"ch2_triplet",
         "ch2_triplet",
         ch2_box.c_str(),
         "-den -dena -denb -spin -moa 5 -mob 3 -partd 1 1-3 2 -parts 1 2-4 1-2 -ep -chelp",
         {"t-den.grid", "t-dena.grid", "t-denb.grid", "t-spin.grid", "t-moa-5.grid", "t-mob-3.grid",
          "t-partd.grid", "t-parts.grid", "t-ep.grid", "ch2_triplet.chelp"}},
        // g shells: the shell pairs beyond f-f (THO kernels) in the potential.
        {"../velpoint/water_qz",
         "water_qz",
         water_box.c_str(),
         "-den -moa 5 -ep -chelp",
         {"t-den.grid", "t-moa-5.grid", "t-ep.grid", "water_qz.chelp"}},
    };
    for (const thread_case &tc : tab) {
        SCOPED_TRACE(tc.name);
        std::vector<std::string> first;
        for (const char *numt : kThreadCounts) {
            SCOPED_TRACE(std::string("-numt ") + numt);
            // The report goes beside the job: each run has its own copy.
            std::string dir = vpt::scratch_dir("numt");
            for (const char *ext : {".control", ".coord", ".basis", ".mos", ".mob", ".out"}) {
                std::string from = vpt::ref_dir() + "/" + tc.dir + "/" + tc.name + ext;
                if (vpt::exists(from)) vpt::copy_file(from, dir + "/" + tc.name + ext);
            }
            std::vector<std::string> args = {tc.name};
            for (auto &w : split(tc.box)) args.push_back(w);
            for (auto &w :
                 split(std::string("-base t -numt ") + numt + " -path " + dir + " " + tc.commands + " -end"))
                args.push_back(w);
            vpt::run_result r = vpt::run_velpoint(args, "", dir);
            ASSERT_EQ(r.status, 0) << r.out;
            std::vector<std::string> got;
            for (const std::string &f : tc.files) {
                got.push_back(vpt::read_file(dir + "/" + f));
                ASSERT_GT(got.back().size(), 200u) << f << "\n" << r.out;
            }
            if (first.empty()) {
                first = got;
                continue;
            }
            for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == first[i]) << tc.files[i];
        }
    }
}

}  // namespace
