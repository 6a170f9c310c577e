// The potential of real engine jobs (testdata/reference, converted from psi4
// calculations) against psi4's full-precision values at points off the grid.
// The grid files and CHELPG reports are checked end to end in pot_program_test.
#include "velpoint/chelpg.h"
#include "velpoint/grid.h"
#include "velpoint/moldata.h"
#include "velpoint/output.h"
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
    int ok = elepot_init(mol, g, numt, memmax, thresh);
    if (ok) fill_elepot(v.data(), mol);
    std::string text = testing::internal::GetCapturedStdout();
    elepot_reset();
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

} // namespace
