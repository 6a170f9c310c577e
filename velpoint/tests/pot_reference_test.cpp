// The potential of real engine jobs (testdata/reference, converted from psi4
// calculations) against psi4's full-precision values at points off the grid.
// The grid files and CHELPG reports are checked end to end in pot_program_test.
#include "velpoint/chelpg.h"
#include "velpoint/grid.h"
#include "velpoint/moldata.h"
#include "velpoint/output.h"
#include "velpoint/pot_internal.h"
#include "velpoint/potential.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velpoint;

namespace {

const std::string kRef = std::string(VEL_TESTDATA_DIR) + "/reference/";

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Numbers of the JSON array that follows key, searched from pos.
std::vector<double> json_array(const std::string &s, const std::string &key, size_t pos = 0)
{
    std::vector<double> out;
    size_t k = s.find("\"" + key + "\"", pos);
    if (k == std::string::npos) return out;
    size_t a = s.find('[', k), b = s.find(']', a);
    std::stringstream ss(s.substr(a + 1, b - a - 1));
    std::string item;
    while (std::getline(ss, item, ',')) out.push_back(std::atof(item.c_str()));
    return out;
}

std::vector<double> potential(moldata *mol, grid *g, int numt, double memmax, double thresh)
{
    std::vector<double> v(g->total, 0.0);
    testing::internal::CaptureStdout();
    pot_setup su;
    int ok = elepot_init(su, mol, g, numt, memmax, thresh);
    if (ok) fill_elepot(su, v.data(), mol, chelp_fit{});
    std::string text = testing::internal::GetCapturedStdout();
    elepot_reset(su);
    EXPECT_EQ(ok, 1) << text;
    EXPECT_NE(text.find(" DONE\n"), std::string::npos) << text;
    return v;
}

moldata *load(const std::string &job)
{
    testing::internal::CaptureStdout();
    moldata *m = load_moldata((kRef + job).c_str());
    testing::internal::GetCapturedStdout();
    return m;
}

const char *const kJobs[] = {"ch2_triplet/ch2_triplet", "water/water"};

// Full-precision values at points off the grid (points.json): each point is
// the middle of a tiny 3 x 3 x 3 box.
TEST(PotReference, PotentialMatchesPsi4AtPointsOffTheGrid)
{
    for (const char *job : kJobs) {
        std::string dir = std::string(job).substr(0, std::string(job).find('/'));
        std::string js = slurp(kRef + dir + "/ref/points.json");
        std::vector<double> esp = json_array(js, "esp");
        size_t p = js.find("\"points\"");
        ASSERT_NE(p, std::string::npos);
        moldata *mol = load(job);
        ASSERT_NE(mol, nullptr);
        size_t pos = js.find('[', p) + 1;
        for (size_t k = 0; k < esp.size(); ++k) {
            pos = js.find('[', pos);
            double c[3];
            ASSERT_EQ(std::sscanf(js.c_str() + pos, "[%lf, %lf, %lf]", &c[0], &c[1], &c[2]), 3);
            ++pos;
            double h[3] = {1e-3, 1e-3, 1e-3}, sp[3] = {0, 0, 0};
            int n[3] = {3, 3, 3};
            grid *g = make_box_grid(3, c, h, sp, n);
            std::vector<double> v = potential(mol, g, 1, 400, 1e-12);
            double rel = std::fabs(v[13] - esp[k]) / (1e-8 + std::fabs(esp[k]));
            EXPECT_LT(rel, 1e-9) << job << " point " << k;
            free_grid(g);
        }
        free_moldata(mol);
    }
}

// The fit on its own: psi4's potential at the points the independent fit kept
// (chelpg-default-points.txt) and a large value at every other point of the
// same grid. The point rules must keep exactly those points, and the report
// must be the expected one (whose figures were computed from the same values).
TEST(PotReference, ChelpgFitOfPsi4PotentialGivesTheExpectedReport)
{
    for (const char *job : kJobs) {
        std::string dir = std::string(job).substr(0, std::string(job).find('/'));
        std::string js = slurp(kRef + dir + "/ref/chelpg.json");
        size_t g0 = js.find("\"grid\"", js.find("\"default\""));
        std::vector<double> origin = json_array(js, "origin", g0), step = json_array(js, "step", g0),
                            counts = json_array(js, "points", g0);
        ASSERT_EQ(origin.size(), 3u);
        ASSERT_EQ(step.size(), 3u);
        ASSERT_EQ(counts.size(), 3u);
        double c[3], h[3], sp[3] = {0, 0, 0};
        int n[3];
        for (int k = 0; k < 3; ++k) {
            n[k] = static_cast<int>(counts[k]);
            h[k] = 0.5 * (n[k] - 1) * step[k];
            c[k] = origin[k] + h[k];
        }
        grid *g = make_box_grid(3, c, h, sp, n);
        ASSERT_NE(g, nullptr);
        std::vector<double> v(g->total, 1.0);
        std::ifstream in(kRef + dir + "/ref/chelpg-default-points.txt");
        std::string line;
        int kept = 0;
        const grid_points pts(g);
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            int idx;
            double x[3], val;
            ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %lf %lf %lf", &idx, &x[0], &x[1], &x[2], &val), 5)
                << line;
            ASSERT_GE(idx, 0);
            ASSERT_LT(idx, g->total);
            int ijk[3];
            double at[3];
            pts.index_to_ijk(ijk, idx);
            pts.point(at, ijk);
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(at[k], x[k], 1e-9) << job << " point " << idx;
            v[idx] = val;
            ++kept;
        }
        ASSERT_GT(kept, 1000);
        moldata *mol = load(job);
        ASSERT_NE(mol, nullptr);
        chelp_fit prepared;
        ASSERT_EQ(chelp_init(prepared, mol, 1e-6), 1);
        grid_property prop{};
        prop.grid = g;
        prop.values = v.data();
        char tmpl[] = "/tmp/vel_potref_XXXXXX";
        std::string base = std::string(mkdtemp(tmpl)) + "/fit";
        chelpg(prepared, &prop, base.c_str());
        chelp_reset(prepared);
        std::string got = slurp(base + ".chelp"),
                    want = slurp(kRef + dir + "/ref/chelpg-default.chelp.expected");
        std::remove((base + ".chelp").c_str());
        rmdir(base.substr(0, base.size() - 4).c_str());
        // A zero may print with either sign: the sums that make it differ in order.
        for (std::string *t : {&got, &want}) {
            size_t z;
            while ((z = t->find("-0.000000")) != std::string::npos) t->replace(z, 9, " 0.000000");
        }
        EXPECT_EQ(got, want) << job;
        free_moldata(mol);
        free_grid(g);
    }
}

}  // namespace
