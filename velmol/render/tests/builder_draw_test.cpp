// The rules of the builder drawing that need no GL context: pick names,
// alphas, subdivisions, bond styles and lines, radii, marks and the texts of
// the overlays and constraints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "velmol/render/builder_draw.h"
#include "velmol/core/records.h"

using namespace velmol;

namespace {

// Checks the builder's drawing rules as plain functions. Tests that need a molecule build a fresh
// small one, set display options, tool slots, picks or constraints on it by hand, and compare the
// returned numbers and texts with literals or with values worked out here. Within a test the order
// matters: later checks start from the state earlier ones left, so a tool's slots go back to -1
// before the next tool is tried. Coordinates are stored in bohr while the texts print Angstrom,
// hence the factor 0.52917706 in the expected lengths.
const double A = 1.88972666351;  // Angstrom in bohr

// A(0,0,0), B(1,0,0), C(1,1,0), D(1,1,1) Angstrom as a chain of bonds, a
// hydrogen on A and an open valence on D.
struct Chain {
    // Owned by the struct and released in the destructor, so a Chain must not be copied: both
    // copies would destroy the same model.
    bmodel *m = create_empty_bmodel();
    Chain()
    {
        const double x[6][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {-1, 0, 0}, {1, 1, 2}};
        // Element numbers start at 0 for hydrogen, one below the atomic number: 5 is carbon, 16
        // chlorine, 7 oxygen. The tests rely on this order, with heavy atoms at 0 to 3, the
        // hydrogen at 4 and the open valence at 5.
        const int elem[6] = {5, 5, 16, 7, 0, ELEM_OO};
        for (int i = 0; i < 6; ++i) model_add_atom(m, elem[i], x[i][0] * A, x[i][1] * A, x[i][2] * A);
        // Bond indices follow the order of these calls, and the tests use them as bare numbers:
        // bond 3 ends at the hydrogen, bond 4 at the open valence.
        model_add_bond(m, 0, 1, BOND_SINGLE);
        model_add_bond(m, 1, 2, BOND_DOUBLE);
        model_add_bond(m, 2, 3, BOND_SINGLE);
        model_add_bond(m, 0, 4, BOND_SINGLE);
        model_add_bond(m, 3, 5, BOND_SINGLE);
        // The starting state the tests change one item at a time: draw mode 2, nothing faded, and
        // the hide choice that leaves out bonds to hidden atoms.
        m->build->display->draw_mode = 2;
        m->build->display->h_hide = 0;
        m->build->hide_choice = 2;
    }
    ~Chain() { destroy_bmodel(m); }
};

// Signed torsion in degrees, worked out apart from the tested code so that a flipped sign shows
// up. For the chain, b1, b2 and b3 point along x, y and z, so n1 is along z, n2 along x, and the
// result is +90.
double iupac_torsion(const double *a, const double *b, const double *c, const double *d)
{
    double b1[3], b2[3], b3[3], n1[3], n2[3];
    for (int k = 0; k < 3; ++k) {
        b1[k] = b[k] - a[k];
        b2[k] = c[k] - b[k];
        b3[k] = d[k] - c[k];
    }
    auto cross = [](const double *u, const double *v, double *o) {
        o[0] = u[1] * v[2] - u[2] * v[1];
        o[1] = u[2] * v[0] - u[0] * v[2];
        o[2] = u[0] * v[1] - u[1] * v[0];
    };
    cross(b1, b2, n1);
    cross(b2, b3, n2);
    double lb2 = std::sqrt(b2[0] * b2[0] + b2[1] * b2[1] + b2[2] * b2[2]);
    // Scaling by the length of b2 gives y the same factor |n1||n2| that x has, so atan2 sees a
    // true sine and cosine pair and no division is needed.
    double y = lb2 * (b1[0] * n2[0] + b1[1] * n2[1] + b1[2] * n2[2]);
    double x = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
    return std::atan2(y, x) * 180 / M_PI;
}

// The format must take exactly one double, and the result is cut to 63 characters. Expected texts
// made here round just as printf does.
std::string fmt(const char *f, double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, f, v);
    return buf;
}

}  // namespace

TEST(BuilderDraw, PickNames)
{
    Chain c;
    EXPECT_EQ(build_pick_name_atom(c.m, 3), 3u);
    EXPECT_EQ(build_pick_name_bond(c.m, 2), 6u + 2u);
    EXPECT_EQ(build_pick_of_name(c.m, 3), 3);
    // Names run through the 6 atoms and then the 5 bonds, so the last bond has name 10 and 11 is
    // the first that belongs to nothing. The result for a bond is still the combined number 10,
    // not bond index 4.
    EXPECT_EQ(build_pick_of_name(c.m, 6 + 4), 10);
    EXPECT_EQ(build_pick_of_name(c.m, 6 + 5), -1);
    EXPECT_EQ(BUILD_PICK_DECORATION, (unsigned)-1);
    EXPECT_EQ(build_pick_of_name(c.m, BUILD_PICK_DECORATION), -1);
}

TEST(BuilderDraw, AlphasAndSubdivisions)
{
    Chain c;
    float v, h, b;
    build_alphas(c.m, &v, &h, &b);
    // The outputs are floats, so exact comparison needs literals with the f suffix; the double
    // 0.06 would not equal the float.
    EXPECT_EQ(v, 0.5f);
    EXPECT_EQ(h, 1.0f);
    EXPECT_EQ(b, 1.0f);
    c.m->build->display->h_hide = 1;
    build_alphas(c.m, &v, &h, &b);
    EXPECT_EQ(v, 0.06f);
    EXPECT_EQ(h, 0.06f);
    EXPECT_EQ(b, 0.06f);
    // Up to 25 the full count is kept, then it falls along a line: 50 gives 26 - 11.5 = 14.5, cut
    // to 14. Just past 25 it drops at once from 26 to 20, and from 100 on it stays at 3.
    struct {
        double d;
        int q;
    } cases[] = {{0, 26}, {25, 26}, {25.01, 20}, {50, 14}, {99, 3}, {100, 3}, {100.5, 3}, {1e6, 3}};
    for (const auto &k : cases) {
        int want = k.d <= 25 ? 26 : k.d > 100 ? 3 : (int)(26 - 23 * k.d / 100);
        // Checks the table against the formula first, so a mistyped row is not blamed on
        // build_subdivisions.
        EXPECT_EQ(want, k.q) << k.d;
        EXPECT_EQ(build_subdivisions(26, k.d), k.q) << k.d;
    }
}

TEST(BuilderDraw, BondsToHiddenAtomsByHideChoice)
{
    Chain c;
    c.m->build->hidden[1] = 1;
    build_bond_look look;
    // Each hide choice gives its own look to a bond with a hidden end: left out, style 1, style 2
    // at alpha 0.3, or style 5. The zeros after drawn = 0 are fillers.
    struct {
        int choice;
        int drawn, style;
        float alpha;
    } cases[] = {{2, 0, 0, 0}, {0, 1, 1, 1.0f}, {1, 1, 2, 0.3f}, {3, 1, 5, 1.0f}};
    for (const auto &k : cases) {
        c.m->build->hide_choice = k.choice;
        build_bond_appearance(c.m, 0, &look);  // carbon 0 - hidden carbon 1
        EXPECT_EQ(look.drawn, k.drawn) << k.choice;
        if (!k.drawn) continue;
        EXPECT_EQ(look.style, k.style) << k.choice;
        EXPECT_EQ(look.alpha_a, k.alpha);
        EXPECT_EQ(look.alpha_b, k.alpha);
    }
    // A hidden end at a hydrogen or open valence is skipped with every choice.
    c.m->build->hidden[1] = 0;
    // Bond 3 joins carbon 0 to this hydrogen; the carbon itself stays visible.
    c.m->build->hidden[4] = 1;
    for (int choice = 0; choice < 4; ++choice) {
        c.m->build->hide_choice = choice;
        build_bond_appearance(c.m, 3, &look);
        EXPECT_EQ(look.drawn, 0) << choice;
    }
    // Hydrogen Hide fades the bonds of hydrogens and valences, keeps others.
    c.m->build->hidden[4] = 0;
    c.m->build->display->h_hide = 1;
    // Bond 4 runs from the oxygen to the open valence, so it fades to 0.06, while the carbon to
    // carbon bond 0 below keeps alpha 1.
    build_bond_appearance(c.m, 4, &look);
    EXPECT_EQ(look.drawn, 1);
    EXPECT_EQ(look.alpha_a, 0.06f);
    build_bond_appearance(c.m, 0, &look);
    EXPECT_EQ(look.alpha_a, 1.0f);
    // Two atoms on one spot have no direction to draw.
    memcpy(c.m->atom_coords[1], c.m->atom_coords[0], 3 * sizeof(double));
    build_bond_appearance(c.m, 0, &look);
    EXPECT_EQ(look.drawn, 0);
}

TEST(BuilderDraw, BondLinesByOrder)
{
    // Each row gives the sideways offset of each parallel line and whether it is dashed; entries
    // past count are padding. Spacing depends on the style: a double bond sits at -0.2 and 0.2 in
    // style 2 but at -0.1 and 0.1 in style 1. In style 3 both lines fall on the axis, yet two are
    // still reported. BOND_25 is not centred: it starts at 0 and steps outward.
    struct {
        int order, style, count;
        double o[3];
        int dashed[3];
    } cases[] = {
        {BOND_SINGLE, 2, 1, {0, 0, 0}, {0, 0, 0}},        {BOND_DOUBLE, 2, 2, {-0.2, 0.2, 0}, {0, 0, 0}},
        {BOND_TRIPLE, 2, 3, {-0.4, 0, 0.4}, {0, 0, 0}},   {BOND_AMIDE, 2, 1, {0, 0, 0}, {1, 0, 0}},
        {BOND_AROMATIC, 2, 2, {-0.2, 0.2, 0}, {0, 1, 0}}, {BOND_25, 2, 3, {0, 0.4, 0.8}, {0, 0, 1}},
        {BOND_UNDETERMINED, 2, 1, {0, 0, 0}, {0, 0, 0}},  {BOND_DOUBLE, 1, 2, {-0.1, 0.1, 0}, {0, 0, 0}},
        {BOND_DOUBLE, 5, 2, {-0.15, 0.15, 0}, {0, 0, 0}}, {BOND_TRIPLE, 8, 3, {-0.14, 0, 0.14}, {0, 0, 0}},
        {BOND_DOUBLE, 3, 2, {0, 0, 0}, {0, 0, 0}},        {BOND_HYDROGEN, 2, 1, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto &k : cases) {
        double o[3];
        int d[3];
        // ASSERT ends the test on a wrong count, since o and d are uninitialised and entries
        // beyond the returned count may hold anything.
        ASSERT_EQ(build_bond_lines(k.order, k.style, o, d), k.count) << k.order << " " << k.style;
        for (int i = 0; i < k.count; ++i) {
            EXPECT_NEAR(o[i], k.o[i], 1e-12) << k.order << " " << k.style << " line " << i;
            EXPECT_EQ(d[i], k.dashed[i]) << k.order << " line " << i;
        }
    }
    EXPECT_EQ(build_bond_segments(BOND_SINGLE, 0, 0), 2);
    EXPECT_EQ(build_bond_segments(BOND_AMIDE, 0, 1), 5);
    EXPECT_EQ(build_bond_segments(BOND_AROMATIC, 1, 1), 10);
    EXPECT_EQ(build_bond_segments(BOND_25, 2, 1), 10);
    // An undetermined bond is reported as not dashed in the table above, yet it gets 20 segments
    // and its own stipple: its pattern comes from the order, not from the flag.
    EXPECT_EQ(build_bond_segments(BOND_UNDETERMINED, 0, 0), 20);
    // 0x0101 lights 2 of 16 pattern bits, 0x1000 only one, so an undetermined bond is drawn half
    // as dense as a dashed aromatic line.
    EXPECT_EQ(build_bond_stipple(BOND_AROMATIC, 1), 0x0101u);
    EXPECT_EQ(build_bond_stipple(BOND_AROMATIC, 0), 0u);
    EXPECT_EQ(build_bond_stipple(BOND_UNDETERMINED, 0), 0x1000u);
}

TEST(BuilderDraw, Radii)
{
    // Order 2 thins the cylinder by a factor that depends on the style: 0.55 in style 2, 0.65 in
    // style 8. Styles 0, 1, 4 and 6 have radius 0.
    struct {
        int style, order;
        double r;
    } cases[] = {{2, 0, 0.3},
                 {2, 2, 0.3 * 0.55},
                 {3, 0, 0.566918},
                 {5, 0, 0.09448633},
                 {7, 0, 0.15117814},
                 {8, 0, 0.07558907},
                 {8, 2, 0.07558907 * 0.65},
                 {0, 0, 0},
                 {4, 0, 0},
                 {1, 0, 0},
                 {6, 0, 0}};
    for (const auto &k : cases) EXPECT_DOUBLE_EQ(build_bond_radius(k.style, k.order), k.r) << k.style;
    EXPECT_DOUBLE_EQ(build_sleeve_radius(5), 0.283459);
    EXPECT_DOUBLE_EQ(build_sleeve_radius(8), 0.283459);
    EXPECT_DOUBLE_EQ(build_sleeve_radius(6), 0.2267672);
    EXPECT_DOUBLE_EQ(build_sleeve_radius(2), 2 * 0.15 * 1.8897266);
    EXPECT_DOUBLE_EQ(build_sleeve_radius(0), 0.0);
    // The size passed in is 1.0 from here on, so the digits after the point show how far each
    // shell, mark or ring reaches beyond it.
    EXPECT_DOUBLE_EQ(build_selected_shell_radius(2, 1.0), 1.3);
    EXPECT_DOUBLE_EQ(build_selected_shell_radius(7, 1.0), 1.1511781330808);
    EXPECT_DOUBLE_EQ(build_overlap_mark_radius(5, 1.0), 1.4);
    EXPECT_DOUBLE_EQ(build_overlap_mark_radius(8, 1.0), 1.1700753997159);
    EXPECT_DOUBLE_EQ(build_plane_atom_radius(2, 1.0), 1.31);
    EXPECT_DOUBLE_EQ(build_plane_atom_radius(8, 1.0), 1.15306785974431);
    EXPECT_DOUBLE_EQ(build_insert_ring_radius(1.0), 1.15);
    EXPECT_DOUBLE_EQ(build_coord_shell_radius(1.0), 1.4);
    // Ball & stick draws every atom alike, hydrogens and valences at 0.6.
    Chain c;
    // Ratios are compared so that the check does not depend on the base radius. Index 99 is past
    // the last atom and gives exactly 0.
    EXPECT_NEAR(build_atom_radius(c.m, 4) / build_atom_radius(c.m, 0), 0.6, 1e-12);
    EXPECT_NEAR(build_atom_radius(c.m, 5) / build_atom_radius(c.m, 2), 0.6, 1e-12);
    EXPECT_EQ(build_atom_radius(c.m, 99), 0.0);
}

TEST(BuilderDraw, LabelTexts)
{
    Chain c;
    char buf[32];
    EXPECT_EQ(build_atom_label_text(c.m, 0, buf, sizeof buf), 1);
    // The symbol fills two columns and the number is the index plus one, so "C  1" and "Cl 3" line
    // up.
    EXPECT_STREQ(buf, "C  1");
    EXPECT_EQ(build_atom_label_text(c.m, 2, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "Cl 3");
    // An open valence has no label. The buffer is emptied as well, so the previous "Cl 3" does not
    // linger.
    EXPECT_EQ(build_atom_label_text(c.m, 5, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(build_atom_label_text(c.m, 6, buf, sizeof buf), 0);
}

TEST(BuilderDraw, ToolOverlaysAndTheirTexts)
{
    Chain c;
    bmodel *m = c.m;
    build *b = m->build;
    char buf[128];
    double **x = m->atom_coords;
    // Bond Length tool on bond 0 (1 Angstrom).
    b->tool = 7;
    b->tool_slots.len_bond = 0;
    EXPECT_EQ(build_bond_overlay(m, 0), BUILD_OVERLAY_LENGTH);
    EXPECT_EQ(build_bond_overlay(m, 1), BUILD_OVERLAY_NONE);
    build_overlay_text(m, BUILD_OVERLAY_LENGTH, 0, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), fmt("  Length=%.3lf", 1.0 * A * 0.52917706));
    // Bond Angle tool on bonds 0 and 1: 90 degrees, shown at the second.
    b->tool_slots.len_bond = -1;
    b->tool = 8;
    b->tool_slots.angle_bonds[0] = 0;
    b->tool_slots.angle_bonds[1] = 1;
    // A bond in either slot reports the overlay, but the text comes only with the last one, so the
    // value is not drawn twice.
    EXPECT_EQ(build_bond_overlay(m, 0), BUILD_OVERLAY_ANGLE);
    build_overlay_text(m, BUILD_OVERLAY_ANGLE, 0, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    build_overlay_text(m, BUILD_OVERLAY_ANGLE, 1, buf, sizeof buf);
    EXPECT_STREQ(buf, "  Angle=90.000");
    // Bond Torsion tool on bonds 0, 1, 2: shown at the third.
    b->tool_slots.angle_bonds[0] = b->tool_slots.angle_bonds[1] = -1;
    b->tool = 9;
    for (int k = 0; k < 3; ++k) b->tool_slots.torsion_bonds[k] = k;
    double t = iupac_torsion(x[0], x[1], x[2], x[3]);
    // Only the size is fixed here; the sign is checked by the text comparison below.
    EXPECT_NEAR(std::fabs(t), 90.0, 1e-9);
    build_overlay_text(m, BUILD_OVERLAY_TORSION, 1, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    build_overlay_text(m, BUILD_OVERLAY_TORSION, 2, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), fmt("  Torsion=%.3lf", t));
    // Rotate About a Bond: torsion and the out-of-plane bend, the angle of
    // A -> D against the normal of the plane (B, C, D): acos(1 / sqrt 3).
    for (int k = 0; k < 3; ++k) b->tool_slots.torsion_bonds[k] = -1;
    b->tool = 10;
    for (int k = 0; k < 3; ++k) b->tool_slots.rab_bonds[k] = k;
    build_overlay_text(m, BUILD_OVERLAY_ROTATE, 2, buf, sizeof buf);
    // A to D is (1, 1, 1) and the normal lies along x, so the cosine is 1 / sqrt 3 and the angle
    // about 54.736 degrees.
    double outp = std::acos(1 / std::sqrt(3.0)) * 180 / M_PI;
    EXPECT_EQ(std::string(buf), fmt("  Torsion=%.3lf", t) + fmt("   OUTP-Bend=%.3lf", outp));
    // Picked bonds without a tool bond: the info overlay.
    for (int k = 0; k < 3; ++k) b->tool_slots.rab_bonds[k] = -1;
    b->tool = 0;
    m->pick_bonds[0] = 0;
    EXPECT_EQ(build_bond_overlay(m, 0), BUILD_OVERLAY_INFO);
    EXPECT_EQ(build_bond_overlay(m, 2), BUILD_OVERLAY_NONE);
    build_overlay_text(m, BUILD_OVERLAY_INFO, 0, buf, sizeof buf);
    // The info overlay writes "Len=" where the length tool writes "Length=".
    EXPECT_EQ(std::string(buf), fmt("  Len=%.3lf", 1.0 * A * 0.52917706));
    m->pick_bonds[1] = 1;
    build_overlay_text(m, BUILD_OVERLAY_INFO, 1, buf, sizeof buf);
    EXPECT_STREQ(buf, "  Angle=90.000");
    m->pick_bonds[2] = 2;
    // With three bonds picked, the second already yields the torsion text, unlike the torsion
    // tool, which leaves it blank there.
    build_overlay_text(m, BUILD_OVERLAY_INFO, 1, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), fmt("  Torsion=%.3lf", t) + fmt("   OUTP-Bend=%.3lf", outp));
    // A tool bond set elsewhere hides the info overlay.
    b->tool_slots.len_bond = 3;
    // The tool number is still 0, so a filled slot alone is enough to suppress the overlay.
    EXPECT_EQ(build_bond_overlay(m, 0), BUILD_OVERLAY_NONE);
}

TEST(BuilderDraw, ConstraintTexts)
{
    Chain c;
    build *b = c.m->build;
    char buf[128];
    b->nr_constr = 1;
    constraint &k = b->constraints[0];
    // -1 marks an unused place. The number of atoms filled in decides the text: one gives a
    // position, two a length, three an angle, four a torsion with its bend.
    for (int i = 0; i < 4; ++i) k.atoms[i] = -1;
    k.atoms[0] = 1;
    build_constraint_text(c.m, 0, buf, sizeof buf);
    // Here the symbol is not padded, unlike in atom labels, and the position is in Angstrom.
    EXPECT_STREQ(buf, "C 2 (1.000, 0.000, 0.000)");
    k.atoms[1] = 2;
    build_constraint_text(c.m, 0, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), fmt("  Len=%.3lf", 1.0 * A * 0.52917706));
    // Puts atom 1 in the middle, where the right angle lies.
    k.atoms[0] = 0;
    k.atoms[1] = 1;
    k.atoms[2] = 2;
    build_constraint_text(c.m, 0, buf, sizeof buf);
    EXPECT_STREQ(buf, "  Angle=90.000");
    k.atoms[3] = 3;
    build_constraint_text(c.m, 0, buf, sizeof buf);
    double t =
        iupac_torsion(c.m->atom_coords[0], c.m->atom_coords[1], c.m->atom_coords[2], c.m->atom_coords[3]);
    double outp = std::acos(1 / std::sqrt(3.0)) * 180 / M_PI;
    EXPECT_EQ(std::string(buf), fmt("  Torsion=%.3lf", t) + fmt("   OUTP-Bend=%.3lf", outp));
    // The pending constraint (index nr_constr) is shown; beyond it nothing.
    for (int i = 0; i < 4; ++i) b->constraints[1].atoms[i] = -1;
    b->constraints[1].atoms[0] = 3;
    build_constraint_text(c.m, 1, buf, sizeof buf);
    EXPECT_STREQ(buf, "O 4 (1.000, 1.000, 1.000)");
    // The buffer still holds the oxygen text, so this also shows that an index out of range clears
    // it.
    build_constraint_text(c.m, 2, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    build_constraint_text(c.m, -1, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
}

TEST(BuilderDraw, FusionMarksAndAxisRanges)
{
    Chain c;
    build *b = c.m->build;
    // Empties the fusion slots first, so that the 0 below means no slot claims the bond.
    clear_fuse_bonds(b);
    float rgba[4];
    EXPECT_EQ(build_fusion_colour(c.m, 1, rgba), 0);
    // Slot 2 marks bond 1 as its fuse bond and bond 0 as a branch; the two roles get different
    // colours.
    b->fusion[2].fuse_bond = 1;
    b->fusion[2].branch_a = 0;
    ASSERT_EQ(build_fusion_colour(c.m, 1, rgba), 1);
    EXPECT_EQ(rgba[0], 1.0f);
    EXPECT_EQ(rgba[2], 0.2f);
    ASSERT_EQ(build_fusion_colour(c.m, 0, rgba), 1);
    EXPECT_EQ(rgba[0], 0.8f);
    EXPECT_EQ(rgba[2], 0.8f);
    // Slot 0 wins over slot 2.
    b->fusion[0].fuse_bond = 1;
    // Red tells the slots apart: 0.8 from slot 0, where slot 2 gave 1.0 for the same bond.
    ASSERT_EQ(build_fusion_colour(c.m, 1, rgba), 1);
    EXPECT_EQ(rgba[0], 0.8f);
    EXPECT_EQ(rgba[2], 0.2f);
    c.m->bbox_min[0] = -7.5;
    c.m->bbox_max[0] = 3.2;
    c.m->bbox_min[1] = -2;
    c.m->bbox_max[1] = 12.9;
    int lo, hi;
    // The bounds are cut toward zero but reach at least 5 each way: -7.5 gives -7 and 3.2 is
    // raised to 5; on the next axis -2 becomes -5 and 12.9 becomes 12.
    build_axis_range(c.m, 0, &lo, &hi);
    EXPECT_EQ(lo, -7);
    EXPECT_EQ(hi, 5);
    build_axis_range(c.m, 1, &lo, &hi);
    EXPECT_EQ(lo, -5);
    EXPECT_EQ(hi, 12);
}
