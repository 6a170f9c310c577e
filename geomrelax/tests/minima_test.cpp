// Minima of small and symmetric molecules against the force field's rest
// values (closed forms of the rest lengths and angles; RDKit gives the same
// rest lengths: C_3-H 1.109400794877744, O_3-H 0.9902542040013615).
#include "geomrelax/tests/gr_helpers.h"

#include <gtest/gtest.h>

using namespace geomrelax;

using gr::atom;
using gr::bond;

namespace {
constexpr int H = 1, C3 = 8, CR = 9, O3 = 16;

std::vector<double> relax(const gr::mol &m)
{
    gr::options o;
    o.gtol = 0.000001;
    o.etol = 0.000001;
    o.cycles = 2000;
    gr::run_result r = gr::run_geomrelax(gr::velmol_input(m, o));
    EXPECT_EQ(r.status, 0) << r.err;
    return gr::last_coords(r.out, '!', m.n);
}
}  // namespace

TEST(GeomrelaxMinima, DiatomicsAtRestLength)
{
    struct row {
        int ta, tb;
        double start, r0;
    };
    const row rows[] = {
        {C3, C3, 1.80, 1.514}, {C3, H, 0.90, 1.1094008258047285}, {O3, H, 1.30, 0.9902541956201012}};
    for (const row &r : rows) {
        gr::mol m = gr::make_mol({{"X", r.ta, 0, 0, 0}, {"Y", r.tb, r.start, 0.1, -0.2}}, {{1, 2, 1}});
        std::vector<double> x = relax(m);
        ASSERT_EQ(x.size(), 6u);
        EXPECT_NEAR(gr::dist(x, 0, 1), r.r0, 2e-5) << r.ta << "-" << r.tb;
    }
}

TEST(GeomrelaxMinima, WaterMethaneBenzene)
{
    // water: rest length and the rest angle 104.51 of O_3
    gr::mol w = gr::make_mol({{"O", O3, 0, 0, 0}, {"H", H, 1.1, 0.1, 0}, {"H", H, -0.2, 0.9, 0.1}},
                             {{1, 2, 1}, {1, 3, 1}});
    std::vector<double> x = relax(w);
    ASSERT_EQ(x.size(), 9u);
    EXPECT_NEAR(gr::dist(x, 0, 1), 0.9902541956201012, 2e-5);
    EXPECT_NEAR(gr::dist(x, 0, 2), 0.9902541956201012, 2e-5);
    EXPECT_NEAR(gr::angle_deg(x, 1, 0, 2), (double)104.51f, 0.01);

    // methane: the tetrahedron, arccos(-1/3), and the C_3-H rest length
    gr::mol m = gr::make_mol({{"C", C3, 0, 0, 0},
                              {"H", H, 0.7, 0.6, 0.65},
                              {"H", H, -0.6, -0.7, 0.6},
                              {"H", H, -0.65, 0.6, -0.6},
                              {"H", H, 0.6, -0.65, -0.7}},
                             {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}});
    x = relax(m);
    ASSERT_EQ(x.size(), 15u);
    const double tet = std::acos(-1.0 / 3.0) * 180.0 / M_PI;
    for (int i = 1; i < 5; ++i) {
        EXPECT_NEAR(gr::dist(x, 0, i), 1.1094008258047285, 2e-5);
        for (int j = 1; j < i; ++j) EXPECT_NEAR(gr::angle_deg(x, i, 0, j), tet, 0.01);
    }

    // benzene: D6h, 120 degrees, equal bonds.  The 1-4 van der Waals pairs
    // stretch the ring beyond the aromatic rest length 1.3792564; RDKit's
    // minimum of the same force field has C-C 1.399043 and C-H 1.082339.
    std::vector<atom> atoms;
    for (int k = 0; k < 6; ++k) {
        double a = k * M_PI / 3.0;
        atoms.push_back({"C", CR, 1.45 * std::cos(a) + 0.03 * (k % 2), 1.45 * std::sin(a), 0.04 * (k % 3)});
    }
    for (int k = 0; k < 6; ++k) {
        double a = k * M_PI / 3.0 + 0.05;
        atoms.push_back({"H", H, 2.4 * std::cos(a), 2.4 * std::sin(a), -0.05 * (k % 2)});
    }
    std::vector<bond> bonds;
    for (int k = 0; k < 6; ++k) bonds.push_back({k + 1, (k + 1) % 6 + 1, 5});
    for (int k = 0; k < 6; ++k) bonds.push_back({k + 1, k + 7, 1});
    gr::mol b = gr::make_mol(atoms, bonds);
    x = relax(b);
    ASSERT_EQ(x.size(), 36u);
    double cc0 = gr::dist(x, 0, 1);
    EXPECT_NEAR(cc0, 1.399043, 2e-5);
    EXPECT_NEAR(gr::dist(x, 0, 6), 1.082339, 2e-5);
    for (int k = 0; k < 6; ++k) {
        int a = k, c = (k + 1) % 6, prev = (k + 5) % 6;
        EXPECT_NEAR(gr::dist(x, a, c), cc0, 1e-4);
        EXPECT_NEAR(gr::angle_deg(x, prev, a, c), 120.0, 0.01);
        EXPECT_NEAR(gr::angle_deg(x, prev, a, k + 6), 120.0, 0.01);
    }
}

TEST(GeomrelaxMinima, CoincidentAtomsComeApart)
{
    // A hydrogen placed on its carbon: no NaN, and the run still ends at methane.
    gr::mol m = gr::make_mol({{"C", C3, 0, 0, 0},
                              {"H", H, 0, 0, 0},
                              {"H", H, -0.6, -0.7, 0.6},
                              {"H", H, -0.65, 0.6, -0.6},
                              {"H", H, 0.6, -0.65, -0.7}},
                             {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}});
    std::vector<double> x = relax(m);
    ASSERT_EQ(x.size(), 15u);
    for (int i = 1; i < 5; ++i) EXPECT_NEAR(gr::dist(x, 0, i), 1.1094008258047285, 1e-4);
}
