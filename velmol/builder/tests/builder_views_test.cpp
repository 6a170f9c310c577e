// The info text of picked atoms and bonds against measures computed here
// from the coordinates, the box pick by projected centres against pixels
// computed here from a perspective written out by hand, and the popup,
// View Mode, capture-name and graphics-option rules.
#include "velmol/builder/builder_views.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "velmol/builder/tests/builder_test_util.h"
#include "velmol/core/typing.h"

using namespace buildertest;

namespace {

const double A = 0.52917706;  // Angstrom per bohr

double dist(const double *p, const double *q)
{
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                     (p[2] - q[2]) * (p[2] - q[2]));
}

void sub(const double *p, const double *q, double *r)
{
    for (int k = 0; k < 3; ++k) r[k] = p[k] - q[k];
}

void crossp(const double *u, const double *v, double *w)
{
    w[0] = u[1] * v[2] - u[2] * v[1];
    w[1] = u[2] * v[0] - u[0] * v[2];
    w[2] = u[0] * v[1] - u[1] * v[0];
}

double dotp(const double *u, const double *v)
{
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

double angle_deg(const double *a, const double *b, const double *c)
{
    double u[3], v[3];
    sub(a, b, u);
    sub(c, b, v);
    return std::acos(dotp(u, v) / std::sqrt(dotp(u, u) * dotp(v, v))) * 180 / M_PI;
}

// Praxeolitic torsion: atan2 of the projections on the middle bond's normal plane.
double torsion_deg(const double *p0, const double *p1, const double *p2, const double *p3)
{
    double b0[3], b1[3], b2[3], m1[3];
    sub(p0, p1, b0);
    sub(p2, p1, b1);
    sub(p3, p2, b2);
    double l = std::sqrt(dotp(b1, b1));
    for (double &x : b1) x /= l;
    double v[3], w[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = b0[k] - dotp(b0, b1) * b1[k];
        w[k] = b2[k] - dotp(b2, b1) * b1[k];
    }
    crossp(b1, v, m1);
    return std::atan2(dotp(m1, w), dotp(v, w)) * 180 / M_PI;
}

// The out-of-plane measure of the info text: the angle between the normal
// of the plane (b, c, d), unit((c - b) x (d - b)), and the direction a -> d,
// negative when the cosine is.
double outp_deg(const double *a, const double *b, const double *c, const double *d)
{
    double u[3], v[3], n[3], e[3];
    sub(c, b, u);
    sub(d, b, v);
    crossp(u, v, n);
    sub(d, a, e);
    double x = dotp(n, e) / std::sqrt(dotp(n, n) * dotp(e, e));
    double th = std::acos(x) * 180 / M_PI;
    return x < 0 ? -th : th;
}

// The number after the last "=" of a line.
double measure_of(const std::string &line)
{
    size_t eq = line.rfind('=');
    return eq == std::string::npos ? NAN : std::atof(line.c_str() + eq + 1);
}

std::vector<std::string> lines_of(const std::string &t)
{
    std::vector<std::string> out;
    std::istringstream in(t);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

// n-butane's carbons in a gauche-like skew with one hydrogen on C1.
int uff_index(const char *code)
{
    for (int t = 0; t < 128; ++t)
        if (std::strncmp(uff_config_name[t], code, std::strlen(code)) == 0 &&
            uff_config_name[t][std::strlen(code)] == ' ')
            return t;
    return 0;
}

bmodel *skew_butane()
{
    bmodel *m = make_bmodel({{5, 0.0, 0.0, 0.0},
                             {5, 2.9, 0.0, 0.0},
                             {5, 3.9, 2.7, 0.3},
                             {5, 6.6, 3.1, 1.9},
                             {0, -0.7, -1.8, 0.6}},
                            {{0, 1, 0}, {1, 2, 0}, {2, 3, 1}, {0, 4, 0}});
    for (int i = 0; i < 4; ++i) m->uff_type[i] = uff_index("C_3");
    return m;
}

TEST(BinfoText, NoPicksIsTheHeaderWithFormulaAndCount)
{
    bmodel *m = skew_butane();
    m->ffld = 1;
    EXPECT_EQ(binfo_text(m), "ATOM#  TYPE   UFF         X       Y       Z      [C4H]  5 atoms\n");
    m->ffld = 0;
    EXPECT_EQ(binfo_text(m), "ATOM#  TYPE  SYBYL        X       Y       Z      [C4H]  5 atoms\n");
    destroy_bmodel(m);
}

TEST(BinfoText, PickedAtomsCarryDistanceAngleTorsion)
{
    bmodel *m = skew_butane();
    m->ffld = 1;
    const int picks[4] = {0, 1, 2, 3};
    double *c[4];
    for (int i = 0; i < 4; ++i) c[i] = m->atom_coords[i];
    // one atom: one row that ends at once
    m->pick_atoms[0] = 0;
    std::vector<std::string> l = lines_of(binfo_text(m));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1], "  1     C     C_3      0.000   0.000   0.000    ");
    for (int i = 0; i < 4; ++i) m->pick_atoms[i] = picks[i];
    l = lines_of(binfo_text(m));
    ASSERT_EQ(l.size(), 5u);
    EXPECT_NE(l[1].find("Distance [  1,  2]        ="), std::string::npos) << l[1];
    EXPECT_NEAR(measure_of(l[1]), dist(c[0], c[1]) * A, 1e-4);
    EXPECT_NE(l[2].find("Angle    [  1,  2,  3]    ="), std::string::npos) << l[2];
    EXPECT_NEAR(measure_of(l[2]), angle_deg(c[0], c[1], c[2]), 1e-4);
    EXPECT_NE(l[3].find("Torsion  [  1,  2,  3,  4]="), std::string::npos) << l[3];
    EXPECT_NEAR(std::fabs(measure_of(l[3])), std::fabs(torsion_deg(c[0], c[1], c[2], c[3])), 1e-4);
    EXPECT_NE(l[4].find("OP-Bend  [  1,  2,  3,  4]="), std::string::npos) << l[4];
    EXPECT_NEAR(measure_of(l[4]), outp_deg(c[0], c[1], c[2], c[3]), 1e-4);
    // the third row shows the third atom in Angstrom
    char row[128];
    std::snprintf(row, sizeof row, "  3     C     C_3     %6.3lf  %6.3lf  %6.3lf    ", c[2][0] * A,
                  c[2][1] * A, c[2][2] * A);
    EXPECT_EQ(l[3].substr(0, std::strlen(row)), row);
    destroy_bmodel(m);
}

TEST(BinfoText, PlanarFourAtomsTorsionAndBend)
{
    bmodel *m = make_bmodel({{5, 0, 0, 0}, {5, 2.5, 0, 0}, {5, 3.5, 2.2, 0}, {5, 6, 2.5, 0}}, {});
    for (int i = 0; i < 4; ++i) m->pick_atoms[i] = i;
    std::vector<std::string> l = lines_of(binfo_text(m));
    ASSERT_EQ(l.size(), 5u);
    // the normal of a plane that holds the fourth atom's direction
    EXPECT_NEAR(std::fabs(measure_of(l[4])), 90.0, 1e-4);
    EXPECT_NEAR(std::fabs(measure_of(l[3])), 180.0, 1e-4);
    destroy_bmodel(m);
}

TEST(BinfoText, BondViewRowsAndMeasures)
{
    bmodel *m = skew_butane();
    double *c[4];
    for (int i = 0; i < 4; ++i) c[i] = m->atom_coords[i];
    m->pick_bonds[0] = 0;
    m->pick_bonds[1] = 1;
    m->pick_bonds[2] = 2;
    std::vector<std::string> l = lines_of(binfo_text(m));
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], "BOND#      ATOMS      TYPE      LENGTH     [C4H]  5 atoms");
    char row[128];
    std::snprintf(row, sizeof row, "%4d    [%4s,%4s]  %-8s  %f    ", 0, "C1", "C2", "single",
                  dist(c[0], c[1]) * A);
    EXPECT_EQ(l[1].substr(0, std::strlen(row)), row);
    EXPECT_NE(l[1].find("Angle   [  0,  1]     ="), std::string::npos) << l[1];
    EXPECT_NEAR(measure_of(l[1]), angle_deg(c[0], c[1], c[2]), 1e-4);
    EXPECT_NE(l[2].find("Torsion [  0,  1,  2] ="), std::string::npos) << l[2];
    EXPECT_NEAR(std::fabs(measure_of(l[2])), std::fabs(torsion_deg(c[0], c[1], c[2], c[3])), 1e-4);
    EXPECT_NE(l[3].find("double"), std::string::npos) << l[3];
    EXPECT_NE(l[3].find("OP-Bend [  0,  1,  2] ="), std::string::npos) << l[3];
    destroy_bmodel(m);
}

TEST(BinfoText, BondsThatShareNoAtomHaveNoMeasure)
{
    bmodel *m = skew_butane();
    m->pick_bonds[0] = 3;  // C1-H
    m->pick_bonds[1] = 2;  // C3=C4
    std::vector<std::string> l = lines_of(binfo_text(m));
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1].find('='), std::string::npos) << l[1];
    EXPECT_EQ(l[2].find('='), std::string::npos) << l[2];
    EXPECT_NE(l[1].find("[  C1,  H5]"), std::string::npos) << l[1];
    // a bond number past the last bond ends the rows
    m->pick_bonds[1] = 99;
    EXPECT_EQ(lines_of(binfo_text(m)).size(), 2u);
    destroy_bmodel(m);
}

TEST(BinfoText, OrderNames)
{
    const char *names[] = {"single", "double", "triple", "amide", "aromatic", "2.5", "hydrogen", "unknown"};
    for (int k = 0; k < 8; ++k) EXPECT_STREQ(bond_order_name(k), names[k]);
    EXPECT_STREQ(bond_order_name(-2), "undetermined");
}

// ------------------------------------------------------------ box pick

// gluPerspective(90, 1, 1, 100) and a camera 10 bohr up the z axis, written
// out here: a point (x, y, 0) lands at ndc (x / 10, y / 10).
void camera(double *mv, double *pr)
{
    for (int i = 0; i < 16; ++i) mv[i] = pr[i] = 0;
    mv[0] = mv[5] = mv[10] = mv[15] = 1;
    mv[14] = -10;
    const double n = 1, f = 100;
    pr[0] = pr[5] = 1;  // cot(45 degrees)
    pr[10] = (f + n) / (n - f);
    pr[11] = -1;
    pr[14] = 2 * f * n / (n - f);
}

TEST(BoxPick, SelectsExactlyTheCentresInsideTheBox)
{
    // a 200 x 200 area: pixel column (x/10 + 1) * 100, row 200 - (y/10 + 1) * 100
    bmodel *m = make_bmodel({{5, 0, 0, 0}, {5, 5, 0, 0}, {5, -5, 5, 0}, {5, 2, -2, 0}, {5, 0, 0, 20}}, {});
    double mv[16], pr[16];
    camera(mv, pr);
    const int vp[4] = {0, 0, 200, 200};
    // atoms at pixels (100,100), (150,100), (50,50), (120,120); the last is behind the eye
    double rect[4] = {90, 90, 155, 125};
    EXPECT_EQ(select_atoms_in_box(m, rect, mv, pr, vp, 200), 3);
    EXPECT_EQ(m->build->sel_full[0], 1);
    EXPECT_EQ(m->build->sel_full[1], 1);
    EXPECT_EQ(m->build->sel_full[2], 0);
    EXPECT_EQ(m->build->sel_full[3], 1);
    EXPECT_EQ(m->build->sel_full[4], 0);
    // a box drawn the other way round, over the third atom only, adds it
    double rect2[4] = {60, 60, 40, 40};
    EXPECT_EQ(select_atoms_in_box(m, rect2, mv, pr, vp, 200), 1);
    EXPECT_EQ(m->build->sel_full[2], 1);
    EXPECT_EQ(m->build->sel_full[0], 1);
    // a hidden atom is not drawn and not picked
    m->build->sel_full[1] = 0;
    m->build->hidden[1] = 1;
    EXPECT_EQ(select_atoms_in_box(m, rect, mv, pr, vp, 200), 2);
    EXPECT_EQ(m->build->sel_full[1], 0);
    m->build->hidden[1] = 0;
    m->build->sel_full[1] = 1;
    // a box over nothing leaves the selection as it was
    double empty[4] = {180, 180, 190, 190};
    EXPECT_EQ(select_atoms_in_box(m, empty, mv, pr, vp, 200), 0);
    EXPECT_EQ(m->build->sel_full[1], 1);
    destroy_bmodel(m);
}

TEST(BoxPick, ManyAtomsHaveNoCapacityLimit)
{
    // 3000 atoms on a grid in the view plane, all inside a box over the whole area
    std::vector<atom_row> atoms;
    for (int i = 0; i < 3000; ++i)
        atoms.push_back({5, -8 + 16.0 * (i % 60) / 60, -8 + 16.0 * (i / 60) / 50, 0});
    bmodel *m = make_bmodel(atoms, {});
    double mv[16], pr[16];
    camera(mv, pr);
    const int vp[4] = {0, 0, 200, 200};
    double rect[4] = {0, 0, 200, 200};
    EXPECT_EQ(select_atoms_in_box(m, rect, mv, pr, vp, 200), 3000);
    // the left half: centres with x < 0 (columns below 100)
    for (int i = 0; i < m->nr_atoms; ++i) m->build->sel_full[i] = 0;
    double left[4] = {0, 0, 99.999, 200};
    int expected = 0;
    for (int i = 0; i < m->nr_atoms; ++i) expected += m->atom_coords[i][0] < 0;
    EXPECT_EQ(select_atoms_in_box(m, left, mv, pr, vp, 200), expected);
    for (int i = 0; i < m->nr_atoms; ++i)
        EXPECT_EQ(m->build->sel_full[i], m->atom_coords[i][0] < 0 ? 1 : 0) << i;
    destroy_bmodel(m);
}

// ------------------------------------------------------------ controls

TEST(Popups, ItemsValuesAndTools)
{
    struct row {
        int kind;
        std::vector<std::string> labels;
        std::vector<int> values;
    } rows[] = {
        {POPUP_HIDE, {"Skeleton", "Transparent", "Invisible", "Tube"}, {0, 1, 2, 3}},
        {POPUP_MOVE, {"Freehand", "To coordinates"}, {0, 1}},
        {POPUP_SELECT, {"Box", "Segment"}, {0, 1}},
        {POPUP_BOND_ROTATION, {"Smaller Sec.", "Larger Sec."}, {0, 1}},
        {POPUP_BOND_ORDER,
         {"Progressive", "Single", "Double", "Triple", "Amide", "Aromatic"},
         {-1, 0, 1, 2, 3, 4}},
        {POPUP_OPTIMIZE, {"Quick", "Full"}, {0, 1}},
        {POPUP_CENTER, {"Geometry", "Mass", "Charge"}, {0, 1, 2}},
        {POPUP_FACEFRONT, {"Z-Axis", "Y-Axis", "X-Axis"}, {0, 1, 2}},
    };
    bmodel *m = create_empty_bmodel();
    for (const row &r : rows) {
        int n = 0;
        const popup_item *items = popup_items(r.kind, &n);
        ASSERT_EQ(n, (int)r.labels.size()) << r.kind;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(items[i].label, r.labels[i]);
            EXPECT_EQ(items[i].value, r.values[i]);
            store_popup_choice(m, r.kind, items[i].value);
            EXPECT_EQ(popup_choice(m, r.kind), items[i].value) << r.kind;
        }
    }
    int n = 0;
    EXPECT_EQ(popup_items(POPUP_KINDS, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(popup_tool(POPUP_MOVE, 1), 25);
    EXPECT_EQ(popup_tool(POPUP_MOVE, 0), 4);
    EXPECT_EQ(popup_tool(POPUP_SELECT, 1), 24);
    EXPECT_EQ(popup_tool(POPUP_SELECT, 0), 5);
    EXPECT_EQ(popup_tool(POPUP_HIDE, 1), -1);
    EXPECT_EQ(toolbar_tool(5, 1, 0), 24);
    EXPECT_EQ(toolbar_tool(4, 0, 1), 25);
    EXPECT_EQ(toolbar_tool(4, 1, 0), 4);
    EXPECT_EQ(toolbar_tool(13, 1, 1), 13);
    destroy_bmodel(m);
}

TEST(Controls, ViewModesCaptureNamesGraphicsOptions)
{
    for (int i = 0; i < 9; ++i) EXPECT_EQ(view_mode_index(view_mode_values[i]), i);
    EXPECT_EQ(view_mode_index(4), 0);
    EXPECT_EQ(view_mode_index(6), 8);
    EXPECT_EQ(view_mode_index(9), -1);
    EXPECT_STREQ(view_mode_names[8], "Skeleton");
    EXPECT_EQ(builder_capture_name(0), "build_capture.jpg");
    EXPECT_EQ(builder_capture_name(3), "build_capture3.jpg");

    bmodel *m = create_empty_bmodel();
    struct {
        int which, value, stored;
    } cases[] = {{0, 0, 1},   {0, 150, 99}, {0, 40, 40},  {1, 2, 5},  {1, 60, 50},
                 {2, 17, 17}, {3, 4, 5},    {4, 120, 99}, {4, 30, 30}};
    for (const auto &c : cases) {
        store_graphics_option(m, c.which, c.value);
        int got = c.which == 0   ? m->anim_opt->spin_speed_free
                  : c.which == 1 ? m->build->display->sphere_quality
                  : c.which == 2 ? m->build->display->cylinder_quality
                  : c.which == 3 ? m->build->display->rotation_quality
                                 : m->anim_opt->persp_angle;
        EXPECT_EQ(got, c.stored) << c.which << " " << c.value;
    }
    destroy_bmodel(m);
}

}  // namespace
