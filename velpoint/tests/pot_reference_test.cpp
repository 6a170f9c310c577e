// The potential and CHELPG charges of real engine jobs (testdata/reference,
// converted from psi4 calculations) against psi4's own potential cube and
// charges fitted independently to psi4's potential.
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

struct Cube {
    double origin[3], step[3];
    int n[3];
    std::vector<double> v;  // z fastest
};

bool read_cube(const std::string &path, Cube &c)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    int natoms;
    in >> natoms >> c.origin[0] >> c.origin[1] >> c.origin[2];
    for (int k = 0; k < 3; ++k) {
        double a[3];
        in >> c.n[k] >> a[0] >> a[1] >> a[2];
        c.step[k] = a[k];
    }
    for (int a = 0; a < natoms; ++a) {
        double x;
        for (int k = 0; k < 5; ++k) in >> x;
    }
    double x;
    while (in >> x) c.v.push_back(x);
    return static_cast<int>(c.v.size()) == c.n[0] * c.n[1] * c.n[2];
}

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

grid *grid_from(const double origin[3], const double step[3], const int n[3])
{
    double c[3], h[3], sp[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        h[k] = (n[k] - 1) * step[k] / 2.0;
        c[k] = origin[k] + h[k];
    }
    return make_box_grid(3, c, h, sp, n);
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

TEST(PotReference, PotentialMatchesPsi4Cube)
{
    for (const char *job : kJobs) {
        std::string dir = std::string(job).substr(0, std::string(job).find('/'));
        Cube cube;
        ASSERT_TRUE(read_cube(kRef + dir + "/ref/ep.cube", cube)) << job;
        moldata *mol = load(job);
        ASSERT_NE(mol, nullptr) << job;
        // The cube header rounds the origin to 6 decimals; near a nucleus that
        // shift alone shows, so the grid comes from refs.json.
        std::string rj = slurp(kRef + dir + "/ref/refs.json");
        size_t gp = rj.find("\"grid\"");
        std::vector<double> origin = json_array(rj, "origin", gp), step = json_array(rj, "step", gp);
        ASSERT_EQ(origin.size(), 3u);
        grid *g = grid_from(origin.data(), step.data(), cube.n);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->total, static_cast<int>(cube.v.size()));
        // Tight screening: the cube's own precision (7 digits) is the limit.
        std::vector<double> v = potential(mol, g, 4, 400, 1e-10);
        for (size_t i = 0; i < v.size(); ++i) {
            double ref = cube.v[i];
            double tol = 1e-6 + 1e-6 * std::fabs(ref);
            ASSERT_NEAR(v[i], ref, tol) << job << " point " << i;
        }
        // Default screening stays within the documented 1e-5.
        std::vector<double> d = potential(mol, g, 3, 400, 1e-6);
        for (size_t i = 0; i < v.size(); ++i)
            ASSERT_NEAR(d[i], cube.v[i], 1e-5 + 1e-6 * std::fabs(cube.v[i])) << job << " point " << i;
        free_grid(g);
        free_moldata(mol);
    }
}

// Lines of a report with the unstable figures blanked: the used-point count
// and the maximum relative error; "-0.000000" is read as "0.000000".
std::vector<std::string> stable_lines(const std::string &text, int *used, std::vector<double> *charges)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string line;
    bool in_atoms = false;
    while (std::getline(ss, line)) {
        if (line.rfind("Used ", 0) == 0) {
            *used = std::atoi(line.c_str() + 5);
            line = line.substr(line.find(" out of"));
        }
        size_t m = line.find("Max. relative error");
        if (m != std::string::npos) line = line.substr(0, m);
        if (line.rfind(" Atom", 0) == 0) in_atoms = true;
        else if (line.rfind(" Total", 0) == 0) in_atoms = false;
        else if (in_atoms && line.size() > 12) charges->push_back(std::atof(line.c_str() + 12));
        size_t z;
        while ((z = line.find("-0.000000")) != std::string::npos) line.replace(z, 9, " 0.000000");
        out.push_back(line);
    }
    return out;
}

TEST(PotReference, ChelpgMatchesIndependentFit)
{
    char tmpl[] = "/tmp/vel_chelpg_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string tmp = tmpl;
    for (const char *job : kJobs) {
        std::string dir = std::string(job).substr(0, std::string(job).find('/'));
        std::string js = slurp(kRef + dir + "/ref/chelpg.json");
        size_t def = js.find("\"default\"");
        std::vector<double> origin = json_array(js, "origin", def), step = json_array(js, "step", def),
                            pts = json_array(js, "points", def);
        ASSERT_EQ(origin.size(), 3u);
        int n[3] = {static_cast<int>(pts[0]), static_cast<int>(pts[1]), static_cast<int>(pts[2])};
        moldata *mol = load(job);
        ASSERT_NE(mol, nullptr);
        grid *g = grid_from(origin.data(), step.data(), n);
        ASSERT_NE(g, nullptr);
        std::string report[2];
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(chelp_init(mol, 1e-6), 1);
            std::vector<double> v = potential(mol, g, run == 0 ? 1 : 8, run == 0 ? 400 : 1, 1e-6);
            grid_property prop{};
            prop.grid = g;
            prop.values = v.data();
            std::string base = tmp + "/" + dir;
            chelpg(&prop, base.c_str());
            chelp_reset();
            report[run] = slurp(base + ".chelp");
            std::remove((base + ".chelp").c_str());
        }
        // 1 and 8 threads, default and small memory budget: the same report
        // (a total of -0.000000 against 0.000000 is rounding of a sum).
        {
            int u0, u1;
            std::vector<double> q0, q1;
            EXPECT_EQ(stable_lines(report[0], &u0, &q0), stable_lines(report[1], &u1, &q1)) << job;
            EXPECT_EQ(u0, u1);
        }
        std::string expected = slurp(kRef + dir + "/ref/chelpg-default.chelp.expected");
        int used = 0, used_ref = 0;
        std::vector<double> q, q_ref;
        std::vector<std::string> got = stable_lines(report[0], &used, &q);
        std::vector<std::string> want = stable_lines(expected, &used_ref, &q_ref);
        EXPECT_LE(std::abs(used - used_ref), 5) << job;
        ASSERT_EQ(got.size(), want.size()) << report[0];
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i].rfind(" CHELP dipole", 0) == 0 || got[i].rfind("RMS", 0) == 0) continue;  // figures below
            if (!q.empty() && got[i].size() > 12 && got[i][0] == ' ' && got[i].rfind(" Total", 0) != 0 &&
                got[i].rfind(" Atom", 0) != 0) {
                EXPECT_EQ(got[i].substr(0, 12), want[i].substr(0, 12)) << job;  // atom names and layout
                continue;
            }
            EXPECT_EQ(got[i], want[i]) << job << " line " << i;
        }
        std::vector<double> ref_q;
        size_t pos = js.find("\"charges\"", def);
        for (int k = 0; k < mol->natoms; ++k) {
            pos = js.find("\"charge\":", pos);
            ASSERT_NE(pos, std::string::npos);
            pos += 9;
            ref_q.push_back(std::atof(js.c_str() + pos));
        }
        ASSERT_EQ(q.size(), ref_q.size()) << report[0];
        for (size_t k = 0; k < q.size(); ++k) EXPECT_NEAR(q[k], ref_q[k], 1e-4) << job << " atom " << k;
        // RMS error and dipole within the precision of the printed figures.
        std::vector<double> dip = json_array(js, "dipole_debye", def);
        double rms_ref = std::atof(js.c_str() + js.find("\"rms_error\":", def) + 12);
        double rms = std::atof(report[0].c_str() + report[0].find("RMS error (a.u.)") + 16);
        EXPECT_NEAR(rms, rms_ref, 2e-6) << job;
        double dx, dy, dz, dt;
        ASSERT_EQ(std::sscanf(report[0].c_str() + report[0].find("CHELP dipole/D  =") + 17, "%lf %lf %lf total= %lf",
                              &dx, &dy, &dz, &dt),
                  4);
        EXPECT_NEAR(dx, dip[0], 1e-3);
        EXPECT_NEAR(dy, dip[1], 1e-3);
        EXPECT_NEAR(dz, dip[2], 1e-3);
        free_grid(g);
        free_moldata(mol);
    }
    rmdir(tmp.c_str());
}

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
