// Orbital and density values of the viewer: against psi4's values at the
// reference points, against velpoint's grid files for the same jobs and
// grids (spherical and cartesian d, f, g, sp and generally contracted
// shells), unit norms by quadrature, and the request rules of calcmos.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "velmol/core/tests/core_test_util.h"
#include "velmol/core/grid_values.h"
#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"

using namespace velmol;

using namespace coretest;

namespace {

const std::string jobs_dir = std::string(VEL_TESTDATA_DIR) + "/jobs";
const std::string ref_dir = std::string(VEL_TESTDATA_DIR) + "/reference";
const std::string bin_dir = std::string(VEL_BINARY_DIR) + "/bin";

model *read_job(const std::string &job)
{
    std::string vlm = jobs_dir + "/" + job + "/" + job + ".vlm";
    if (exists(vlm)) return get_input(vlm.c_str(), {}).release();
    std::string out = jobs_dir + "/" + job + "/" + job + ".out";
    std::string cmd = "'" + bin_dir + "/logsift' '" + out + "' 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return nullptr;
    model *m = read_input_file(p, out.c_str()).release();
    pclose(p);
    return m;
}

// Numbers of the array that follows "key": in a JSON text.
std::vector<double> json_numbers(const std::string &text, const std::string &key)
{
    std::vector<double> v;
    size_t p = text.find("\"" + key + "\"");
    if (p == std::string::npos) return v;
    p = text.find('[', p);
    int depth = 0;
    for (size_t i = p; i < text.size(); i++) {
        char c = text[i];
        if (c == '[')
            depth++;
        else if (c == ']') {
            if (--depth == 0) break;
        } else if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
            char *end = nullptr;
            v.push_back(std::strtod(text.c_str() + i, &end));
            i = end - text.c_str() - 1;
        }
    }
    return v;
}

// Engine coordinates (bohr) of a reference job, to put the atoms exactly
// where the engine had them.
std::vector<std::array<double, 3>> engine_coords(const std::string &file)
{
    std::vector<std::array<double, 3>> c;
    std::istringstream in(read_file(file));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '$') continue;
        std::istringstream l(line);
        std::string name;
        std::array<double, 3> x;
        if (l >> name >> x[0] >> x[1] >> x[2]) c.push_back(x);
    }
    return c;
}

}  // namespace

// psi4's own density and orbital values at 100 points off any grid.
TEST(CoreGridValues, EqualPsi4AtTheReferencePoints)
{
    capture quiet;
    struct surf {
        const char *key;
        int request, spin;
    } water_s[] = {{"den", -2, 0}, {"moa-5", 4, 0}, {"moa-6", 5, 0}},
      triplet_s[] = {{"den", -2, 0}, {"moa-5", 4, 0}, {"moa-6", 5, 0}, {"mob-3", 2, 1}, {"mob-4", 3, 1}};
    struct job {
        const char *name;
        surf *s;
        int ns;
    } jobs[] = {{"water", water_s, 3}, {"ch2_triplet", triplet_s, 5}};
    for (const job &j : jobs) {
        SCOPED_TRACE(j.name);
        model *m = read_job(j.name);
        ASSERT_NE(m, nullptr);
        ASSERT_GT(m->calc_data->nr_mos, 0);
        // the stream rounds its unit factor; put the atoms back exactly
        std::vector<std::array<double, 3>> xyz =
            engine_coords(ref_dir + "/" + j.name + "/" + j.name + ".coord");
        ASSERT_EQ((int)xyz.size(), m->nr_atoms);
        for (int a = 0; a < m->nr_atoms; a++)
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(m->atom_coords[a][k], xyz[a][k], 2e-6);
                m->atom_coords[a][k] = xyz[a][k];
            }
        std::string pj = read_file(ref_dir + "/" + j.name + "/ref/points.json");
        std::vector<double> pts = json_numbers(pj, "points");
        ASSERT_EQ(pts.size(), 300u);
        for (int s = 0; s < j.ns; s++) {
            std::vector<double> ref = json_numbers(pj, j.s[s].key);
            ASSERT_EQ(ref.size(), 100u) << j.s[s].key;
            double worst = 0;
            for (int p = 0; p < 100; p++) {
                int ok = 0;
                double v = surface_value_at(m, &pts[3 * p], j.s[s].request, 0, j.s[s].spin, &ok);
                ASSERT_TRUE(ok);
                // the stream keeps coefficients and exponents in single precision
                double err = std::fabs(v - ref[p]) - 1e-6 * std::fabs(ref[p]);
                if (err > worst) worst = err;
            }
            // within 1e-6 relative, and 1e-7 absolute where the value is small
            EXPECT_LT(worst, 1e-7) << j.s[s].key;
        }
        destroy_model(m);
    }
}

// The view grid through calcmos equals velpoint's grid file for the same
// job and grid: water (spherical d), ch2_triplet (cartesian d, beta set)
// and the tagged job with f, f10, g, g15, sp and generally contracted shells.
TEST(CoreGridValues, CalcmosEqualsVelpointOnTheSameGrid)
{
    capture quiet;
    scratch tmp;
    struct req {
        const char *cmd;
        const char *file;
        int orb_sel, spin;
    } water_r[] = {{"-moa 5", "moa-5", 4, 0}, {"-den", "den", -2, 0}},
      triplet_r[] = {{"-mob 3", "mob-3", 2, 1}, {"-den", "den", -2, 0}, {"-spin", "spin", -3, 0}},
      open_r[] = {{"-moa 2", "moa-2", 1, 0}, {"-mob 7", "mob-7", 6, 1}, {"-moa 60", "moa-60", 59, 0}};
    struct job {
        const char *name;
        req *r;
        int nr;
    } jobs[] = {{"water", water_r, 2}, {"ch2_triplet", triplet_r, 3}, {"open", open_r, 3}};
    const int b = 10;
    for (const job &j : jobs) {
        SCOPED_TRACE(j.name);
        model *m = read_job(j.name);
        ASSERT_NE(m, nullptr);
        calc_data *c = m->calc_data;
        ASSERT_GT(c->nr_mos, 0);
        disp_opt *d = c->disp_opt;
        mo_grid *g = d->mo_grid;
        d->grid_res = b;
        for (int k = 0; k < 3; k++) {
            g->points[k] = b;
            g->step[k] = (m->bbox_max[k] - m->bbox_min[k]) / (b - 1);
        }
        char cmd[2048];
        std::string job = jobs_dir + "/" + j.name + "/" + j.name;
        std::string reqs;
        for (int r = 0; r < j.nr; r++) reqs += std::string(" ") + j.r[r].cmd;
        std::snprintf(cmd, sizeof cmd,
                      "'%s/velpoint' '%s' -xs %.10f -ys %.10f -zs %.10f -xl %.10f -yl %.10f -zl %.10f "
                      "-xp %d -yp %d -zp %d -moacc 1e-12 -path '%s' -base g%s -end > /dev/null 2>&1",
                      bin_dir.c_str(), job.c_str(), g->origin[0], g->origin[1], g->origin[2],
                      g->step[0] * (b - 1), g->step[1] * (b - 1), g->step[2] * (b - 1), b, b, b,
                      tmp.dir.c_str(), reqs.c_str());
        ASSERT_EQ(std::system(cmd), 0);
        for (int r = 0; r < j.nr; r++) {
            SCOPED_TRACE(j.r[r].file);
            std::istringstream in(read_file(tmp.path(std::string("g-") + j.r[r].file + ".grid")));
            std::string key;
            double ox, oy, oz, sx, sy, sz;
            int nx, ny, nz;
            ASSERT_TRUE(bool(in >> key >> ox >> oy >> oz >> sx >> sy >> sz >> nx >> ny >> nz));
            ASSERT_EQ(nx * ny * nz, b * b * b);
            d->orb_sel = j.r[r].orb_sel;
            d->orb_spin = j.r[r].spin;
            d->orb_kind = 0;
            ASSERT_EQ(calcmos(m, nullptr), b * b * b);
            double scale = 0;
            std::vector<double> ref(b * b * b);
            for (int i = 0; i < b * b * b; i++) {
                ASSERT_TRUE(bool(in >> ref[i]));
                scale = std::max(scale, std::fabs(ref[i]));
            }
            // the file holds six decimals; the grid is single precision
            int bad = 0;
            for (int i = 0; i < b * b * b; i++)
                if (std::fabs(g->values[i] - ref[i]) > 1e-6 * std::fabs(ref[i]) + 6e-7 + 2e-7 * scale) bad++;
            EXPECT_EQ(bad, 0) << "largest value " << scale;
        }
        destroy_model(m);
    }
}

// The view grid through calcmos on psi4's own box grid equals psi4's cubes
// (testdata/reference/<job>/ref, made by psi4 from the same SCF): the total
// density of the closed and the open shell, the triplet's spin density and
// an orbital of each spin. A value independent of velpoint, so that a fault
// the two programs would share is seen.
TEST(CoreGridValues, CalcmosEqualsPsi4CubesOnTheirGrid)
{
    capture quiet;
    struct req {
        const char *cube;
        int orb_sel, spin;
    } water_r[] = {{"den", -2, 0}, {"moa-5", 4, 0}},
      triplet_r[] = {{"den", -2, 0}, {"spin", -3, 0}, {"mob-4", 3, 1}};
    struct job {
        const char *name;
        req *r;
        int nr;
    } jobs[] = {{"water", water_r, 2}, {"ch2_triplet", triplet_r, 3}};
    for (const job &j : jobs) {
        SCOPED_TRACE(j.name);
        const std::string ref = ref_dir + "/" + j.name + "/ref/";
        model *m = read_job(j.name);
        ASSERT_NE(m, nullptr);
        std::vector<std::array<double, 3>> xyz =
            engine_coords(ref_dir + "/" + j.name + "/" + j.name + ".coord");
        ASSERT_EQ((int)xyz.size(), m->nr_atoms);
        for (int a = 0; a < m->nr_atoms; a++)
            for (int k = 0; k < 3; k++) m->atom_coords[a][k] = xyz[a][k];
        // grid.txt: "origin x y z", "step x y z", "points n n n"
        std::istringstream grid(read_file(ref + "grid.txt"));
        std::string line, word;
        double origin[3] = {0, 0, 0}, step[3] = {0, 0, 0};
        int points[3] = {0, 0, 0};
        while (std::getline(grid, line)) {
            std::istringstream l(line);
            if (!(l >> word)) continue;
            if (word == "origin") l >> origin[0] >> origin[1] >> origin[2];
            if (word == "step") l >> step[0] >> step[1] >> step[2];
            if (word == "points") l >> points[0] >> points[1] >> points[2];
        }
        const int b = points[0];
        ASSERT_TRUE(b >= 2 && b <= MAX_GRID_POINTS && points[1] == b && points[2] == b);
        disp_opt *d = m->calc_data->disp_opt;
        mo_grid *g = d->mo_grid;
        d->grid_res = b;
        for (int k = 0; k < 3; k++) {
            g->origin[k] = origin[k];
            g->step[k] = step[k];
            g->points[k] = b;
        }
        std::vector<double> density;  // the first request's: a spin density's errors are the density's
        for (int r = 0; r < j.nr; r++) {
            SCOPED_TRACE(j.r[r].cube);
            // the cube: two comment lines, atom count and origin, three axes,
            // the atoms, then the values with z fastest
            std::istringstream in(read_file(ref + j.r[r].cube + ".cube"));
            std::getline(in, line);
            std::getline(in, line);
            int natoms = 0;
            ASSERT_TRUE(bool(in >> natoms));
            std::getline(in, line);
            for (int i = 0; i < 3 + natoms; i++) std::getline(in, line);
            std::vector<double> cube((size_t)b * b * b);
            double scale = 0;
            for (double &v : cube) {
                ASSERT_TRUE(bool(in >> v));
                scale = std::max(scale, std::fabs(v));
            }
            d->orb_sel = j.r[r].orb_sel;
            d->orb_spin = j.r[r].spin;
            d->orb_kind = 0;
            ASSERT_EQ(calcmos(m, nullptr), b * b * b);
            // the cube holds six significant digits, the stream's coefficients
            // single precision and the basis values on the grid are floats
            int bad = 0;
            double worst = 0;
            for (int ix = 0; ix < b; ix++)
                for (int iy = 0; iy < b; iy++)
                    for (int iz = 0; iz < b; iz++) {
                        size_t at = (size_t)iz + b * (iy + (size_t)b * ix);
                        double want = cube[at];
                        double got = g->values[ix + b * (iy + b * iz)];
                        double size = j.r[r].orb_sel == -3 ? std::fabs(density.at(at)) : std::fabs(want);
                        double err = std::fabs(got - want) - 1e-5 * size - 1e-7 * scale;
                        if (err > 0) bad++;
                        worst = std::max(worst, err);
                    }
            EXPECT_EQ(bad, 0) << "largest value " << scale << ", worst excess " << worst;
            if (r == 0) density = cube;
        }
        destroy_model(m);
    }
}

// Spherical functions are normalised; the cartesian ones have the norms
// D^2 (2i-1)!!(2j-1)!!(2k-1)!! / 4^l of their monomials.
TEST(CoreGridValues, NormsByQuadrature)
{
    struct t {
        int type, l;
        double D;
    } types[] = {{2, 1, 2},
                 {3, 2, 4},
                 {4, 2, 4},
                 {5, 3, std::sqrt(1.6)},
                 {6, 3, std::sqrt(8.0 / 3)},
                 {7, 4, 1},
                 {8, 4, 16 / std::sqrt(15.0)}};
    const double a = 1.3;
    for (const t &s : types) {
        SCOPED_TRACE(s.type);
        double cin = 1, cout;
        cnorm_shell(s.type, 1, &a, &cin, &cout);
        int n = shell_nfunc(s.type);
        std::vector<double> sum(n, 0), v(15);
        // product Gauss-Hermite-free quadrature on a fine cube
        const double h = 0.1, L = 4.5;
        for (double x = -L + h / 2; x < L; x += h)
            for (double y = -L + h / 2; y < L; y += h)
                for (double z = -L + h / 2; z < L; z += h) {
                    double R = cout * shell_radial_scale(s.type) * std::exp(-a * (x * x + y * y + z * z));
                    shell_angular(s.type, x, y, z, v.data());
                    for (int f = 0; f < n; f++) sum[f] += v[f] * v[f] * R * R * h * h * h;
                }
        for (int f = 0; f < n; f++) {
            double want = 1.0;
            if (s.type == 4 || s.type == 6 || s.type == 8) {
                // monomial powers from the order of the functions
                double p[3] = {0.3, 0.5, 0.7};
                shell_angular(s.type, p[0], p[1], p[2], v.data());
                int i = 0, j = 0, k = 0;
                for (int ii = 0; ii <= s.l; ii++)
                    for (int jj = 0; jj + ii <= s.l; jj++) {
                        int kk = s.l - ii - jj;
                        if (std::fabs(v[f] - std::pow(p[0], ii) * std::pow(p[1], jj) * std::pow(p[2], kk)) <
                            1e-12) {
                            i = ii;
                            j = jj;
                            k = kk;
                        }
                    }
                auto dfact = [](int m) {
                    double r = 1;
                    for (int q = 2 * m - 1; q > 1; q -= 2) r *= q;
                    return r;
                };
                want = s.D * s.D * dfact(i) * dfact(j) * dfact(k) / std::pow(4.0, s.l);
            }
            EXPECT_NEAR(sum[f], want, 2e-4 * want) << "function " << f;
        }
    }
}

// Request rules: a repeated request computes nothing, the spin density of
// a closed shell and beta orbitals without a beta set are refused, a
// cancel stops the computation.
TEST(CoreGridValues, RequestRules)
{
    capture quiet;
    model *m = read_job("water");
    ASSERT_NE(m, nullptr);
    disp_opt *d = m->calc_data->disp_opt;
    mo_grid *g = d->mo_grid;
    d->grid_res = 10;
    for (int k = 0; k < 3; k++) g->points[k] = 10;
    d->orb_sel = 0;
    EXPECT_EQ(calcmos(m, nullptr), 1000);
    EXPECT_EQ(d->orb_on_grid, 0);
    EXPECT_EQ(calcmos(m, nullptr), 0);  // already on the grid
    d->orb_sel = -3;
    EXPECT_EQ(calcmos(m, nullptr), 0);  // closed shell: no spin density
    d->orb_sel = 0;
    d->orb_spin = 1;
    EXPECT_EQ(calcmos(m, nullptr), 0);  // no beta set
    d->orb_spin = 0;
    d->orb_sel = 999;
    EXPECT_EQ(calcmos(m, nullptr), 0);
    // a cancel while the values are formed
    struct counter {
        static int cancel_at_third(grid_progress *p, const char *) { return p->value >= 3 ? -1 : 0; }
    };
    grid_progress pr = {0, 20, counter::cancel_at_third, nullptr};
    d->orb_sel = 1;
    EXPECT_EQ(calcmos(m, &pr), -1);
    EXPECT_EQ(d->orb_on_grid, 0);
    // a new resolution evaluates the basis again
    d->grid_res = 12;
    for (int k = 0; k < 3; k++) g->points[k] = 12;
    EXPECT_EQ(calcmos(m, nullptr), 1728);
    EXPECT_EQ(g->basis_points, 1728);
    reset_calcmos_memory(g);
    EXPECT_EQ(calcmos(m, nullptr), 1728);  // forgotten: computed again
    destroy_model(m);
}

// Each molecule's grid remembers its own request: a computation for another
// window's molecule does not make this one compute again, and a new grid
// never answers from an old one.
TEST(CoreGridValues, EachGridRemembersItsOwnRequest)
{
    capture quiet;
    model *a = read_job("water");
    model *b = read_job("water");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (model *m : {a, b}) {
        disp_opt *d = m->calc_data->disp_opt;
        d->grid_res = 10;
        for (int k = 0; k < 3; k++) d->mo_grid->points[k] = 10;
        d->orb_sel = 2;
    }
    EXPECT_EQ(calcmos(a, nullptr), 1000);
    EXPECT_EQ(calcmos(b, nullptr), 1000);
    EXPECT_EQ(calcmos(a, nullptr), 0);  // a's grid still holds orbital 3
    EXPECT_EQ(calcmos(b, nullptr), 0);
    disp_opt *d = a->calc_data->disp_opt;
    double kept = d->mo_grid->values[123];
    d->orb_sel = 3;
    EXPECT_EQ(calcmos(b, nullptr), 0);  // b's request is unchanged
    EXPECT_EQ(calcmos(a, nullptr), 1000);
    EXPECT_NE(d->mo_grid->values[123], kept);
    // a fresh grid for the same molecule computes its values
    mo_grid *fresh = create_mo_grid();
    ASSERT_NE(fresh, nullptr);
    for (int k = 0; k < 3; k++) {
        fresh->points[k] = 10;
        fresh->origin[k] = d->mo_grid->origin[k];
        fresh->step[k] = d->mo_grid->step[k];
    }
    destroy_mo_grid(d->mo_grid);
    d->mo_grid = fresh;
    EXPECT_EQ(calcmos(a, nullptr), 1000);
    destroy_model(a);
    destroy_model(b);
}
