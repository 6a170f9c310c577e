// The pure rules of the molecule drawing and the label texts: level of
// detail, radii, strands, dashes, segment colours, the shift vector, pick
// names, label strings and colours, and the measurement overlay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "velmol/render/draw_molecule.h"
#include "velmol/render/labels.h"
#include "velmol/core/records.h"

using namespace velmol;

namespace {

// Checks the rules behind the molecule view without drawing anything: how finely and how thick
// shapes are drawn, how bonds split into strands and coloured segments, and which names, labels
// and measurements belong to a selection. Tests either call a rule with plain numbers or fill a
// small model through this holder, set picks and display options on it, and compare the results
// with literals. The holder owns its model and also resets the element tables, which are shared by
// all tests and read by the colour and label checks. Measuring is not read-only: it can rewrite
// the atom picks, so the order of steps in those tests matters.
struct mol {
    model *m = create_model();
    mol() { reset_element_tables(); }
    ~mol() { destroy_model(m); }
    // Takes element numbers from 0 (0 hydrogen, 5 carbon, 7 oxygen) and passes coordinates on
    // unscaled, so they are in bohr.
    int atom(int e, double x, double y, double z) { return model_add_atom(m, e, x, y, z); }
    int bond(int a, int b, int o) { return model_add_bond(m, a, b, o); }
};

}  // namespace

TEST(LevelOfDetail, SlicesFallWithDistance)
{
    // Between 25 and 100 the count falls in a line from q toward 3: for q = 13 at 50 it is 13 - 10
    // * 0.5 = 8, and for q = 26 at 30 it is 19.1, cut to 19. At 25 or nearer q is kept; beyond 100
    // it is 3.
    struct row {
        int q;
        double d;
        int slices;
    } rows[] = {{26, 10, 26}, {26, 25, 26}, {26, 30, 19}, {26, 60, 12},
                {26, 100, 3}, {26, 150, 3}, {13, 50, 8},  {5, 99, 3}};
    for (auto &t : rows) EXPECT_EQ(lod_slices(t.q, t.d), t.slices) << t.q << " at " << t.d;
}

// A circle of radius R drawn as an n-gon misses its outline by R (1 - cos(pi / n)) at the
// middle of each side: the fewest slices that keep this within half a pixel.
TEST(LevelOfDetail, SlicesFollowTheSizeOnTheScreen)
{
    // For radius 2 a square misses by 0.59 pixels and a pentagon by 0.38, so 5 is the answer. The
    // row with pi / 12 lies exactly on the limit and must not be rounded up to 13. The last row
    // shows the cap of 200, where the rule alone would ask for over 3000.
    struct row {
        double radius_px;
        int slices;
    } rows[] = {{0.0, 3},
                {0.3, 3},
                {1.0, 3},
                {2.0, 5},
                {6.4, 8},
                {50.0, 23},
                {0.5 / (1.0 - std::cos(M_PI / 12.0)), 12},
                {1e6, 200}};
    for (auto &t : rows) EXPECT_EQ(slices_for_pixels(t.radius_px), t.slices) << t.radius_px << " px";
    // Stops at 400 pixels, where about 63 slices are enough, so the cap never interferes with the
    // check.
    for (double r = 1.2; r < 400.0; r *= 1.37) {
        const int n = slices_for_pixels(r);
        EXPECT_LE(r * (1.0 - std::cos(M_PI / n)), 0.5 + 1e-12) << r;
        // One slice fewer must break the limit, which proves the count is the smallest. At 3 there
        // is nothing below to test, since a polygon needs three sides.
        if (n > 3) { EXPECT_GT(r * (1.0 - std::cos(M_PI / (n - 1))), 0.5) << r; }
    }
}

TEST(ViewModes, AtomAndBondRadii)
{
    int types[3] = {5, 0, ELEM_OO};
    // Read from the table rather than written out, so the check follows the configured radius.
    const double cr = config_elements.config_radius[5];
    EXPECT_DOUBLE_EQ(get_atom_radius(MODE_CPK, types, 0, 3), cr);
    EXPECT_NEAR(get_atom_radius(MODE_BALL, types, 0, 3), cr * 0.52917706, 1e-7);
    EXPECT_DOUBLE_EQ(get_atom_radius(MODE_BALL_STICK, types, 0, 3), 0.566917999053);
    // Hydrogens and open valences shrink to 0.6 in the ball and stick modes but not in the tube
    // mode, where every atom keeps the full radius.
    EXPECT_DOUBLE_EQ(get_atom_radius(MODE_BALL_STICK, types, 1, 3), 0.566917999053 * 0.6);   // hydrogen
    EXPECT_DOUBLE_EQ(get_atom_radius(MODE_BALL_STICK3, types, 2, 3), 0.188972666351 * 0.6);  // open valence
    EXPECT_DOUBLE_EQ(get_atom_radius(MODE_TUBE, types, 1, 3), 0.566917999053);               // no shrink
    EXPECT_DOUBLE_EQ(get_atom_radius(MODE_STICK, types, 0, 3), 0.2834589995265);
    // Three atoms are passed, so index 3 is the first one outside; it and -1 give 0 instead of
    // reading the array.
    EXPECT_EQ(get_atom_radius(MODE_STICK, types, 3, 3), 0.0);
    EXPECT_EQ(get_atom_radius(MODE_STICK, types, -1, 3), 0.0);
    // Bare mode numbers: 9 still has a radius of its own, while 10 gives plain 1.0.
    EXPECT_EQ(get_atom_radius(9, types, 0, 3), 0.1511781330808);
    EXPECT_EQ(get_atom_radius(10, types, 0, 3), 1.0);
    // A double bond keeps the full cylinder; only the triple bonds below are thinned, by 0.55 or
    // 0.65 depending on the mode.
    EXPECT_DOUBLE_EQ(bond_radius(MODE_BALL_STICK2, BOND_DOUBLE), 0.09448633);
    EXPECT_DOUBLE_EQ(bond_radius(MODE_BALL_STICK, BOND_TRIPLE), 0.3 * 0.55);
    EXPECT_DOUBLE_EQ(bond_radius(MODE_BALL_STICK3, BOND_TRIPLE), 0.07558907 * 0.65);
    // A radius of 0 means no cylinder. Stick mode draws its bonds as lines instead, as
    // mode_draws_lines confirms.
    EXPECT_EQ(bond_radius(MODE_CPK, BOND_SINGLE), 0.0);
    EXPECT_EQ(bond_radius(MODE_STICK, BOND_SINGLE), 0.0);
    EXPECT_TRUE(mode_draws_lines(MODE_STICK));
    EXPECT_TRUE(mode_draws_lines(MODE_CARCASS));
    EXPECT_FALSE(mode_draws_lines(MODE_TUBE));
}

TEST(Strands, OffsetsStylesSegmentsAndStipples)
{
    double o[3];
    ASSERT_EQ(bond_strands(BOND_DOUBLE, bond_spacing(MODE_BALL_STICK2), o), 2);
    EXPECT_DOUBLE_EQ(o[0], -0.14);
    EXPECT_DOUBLE_EQ(o[1], 0.14);
    // Both strands lie on the axis, but the count stays 2, so callers cannot infer the offsets
    // from it.
    ASSERT_EQ(bond_strands(BOND_DOUBLE, bond_spacing(MODE_TUBE), o), 2);  // Tube: they coincide
    EXPECT_EQ(o[0], 0.0);
    EXPECT_EQ(o[1], 0.0);
    ASSERT_EQ(bond_strands(BOND_TRIPLE, 0.4, o), 3);
    EXPECT_DOUBLE_EQ(o[0], -0.4);
    EXPECT_DOUBLE_EQ(o[1], 0.0);
    EXPECT_DOUBLE_EQ(o[2], 0.4);
    EXPECT_EQ(bond_strands(BOND_25, 0.2, o), 3);
    EXPECT_EQ(bond_strands(BOND_AROMATIC, 0.2, o), 2);
    // The orders drawn as one strand must sit exactly on the bond axis, whatever spacing is
    // passed.
    for (int order : {BOND_SINGLE, BOND_AMIDE, BOND_HYDROGEN, BOND_UNKNOWN, BOND_UNDETERMINED}) {
        EXPECT_EQ(bond_strands(order, 0.2, o), 1) << order;
        EXPECT_EQ(o[0], 0.0);
    }
    // The dashed strand is the last one: strand 1 of an aromatic bond, strand 2 of BOND_25. Solid
    // strands have two segments, one half per atom, and stipple 0. The undetermined pattern here
    // is 0x0001, not the builder's 0x1000, so the two sets of rules are not interchangeable.
    struct row {
        int order, strand, style, segments;
        unsigned stipple;
    } rows[] = {
        {BOND_SINGLE, 0, STRAND_SOLID, 2, 0},
        {BOND_AMIDE, 0, STRAND_DASHED, 5, 0x0101},
        {BOND_AROMATIC, 0, STRAND_SOLID, 2, 0},
        {BOND_AROMATIC, 1, STRAND_DASHED, 10, 0x0101},
        {BOND_25, 1, STRAND_SOLID, 2, 0},
        {BOND_25, 2, STRAND_DASHED, 10, 0x0101},
        {BOND_HYDROGEN, 0, STRAND_DASHED, 30, 0x0100},
        {BOND_UNDETERMINED, 0, STRAND_SPARSE, 20, 0x0001},
        {BOND_TRIPLE, 2, STRAND_SOLID, 2, 0},
    };
    for (auto &t : rows) {
        EXPECT_EQ(bond_strand_style(t.order, t.strand), t.style) << t.order << "/" << t.strand;
        EXPECT_EQ(bond_strand_segments(t.order, t.strand), t.segments) << t.order << "/" << t.strand;
        EXPECT_EQ(bond_strand_stipple(t.order, t.strand), t.stipple) << t.order << "/" << t.strand;
    }
}

TEST(Segments, HalvesInTheirAtomsColoursAndDashedAlpha)
{
    // The low alpha of c2 marks the bond as dashed, and it applies along the whole length: segment
    // 2 is red at alpha 0.1 although c1 is opaque, and segment 7 is blue at alpha 1.
    const float c1[4] = {1, 0, 0, 1}, c2[4] = {0, 0, 1, 0.1f};  // c2 dashed
    float c[4];
    for (int i = 0; i < 10; i++) {
        ncylinder_segment_colour(i, 10, c1, c2, 0, c);
        EXPECT_EQ(c[0], i < 5 ? 1.0f : 0.0f) << i;
        EXPECT_EQ(c[2], i < 5 ? 0.0f : 1.0f) << i;
        EXPECT_EQ(c[3], i % 2 ? 1.0f : 0.1f) << i;  // even segments nearly transparent
    }
    // Parallel to z with p1 above p2: drawn from p2, so the first half is
    // p2's colour and each half keeps its own atom's colour.
    const double p1[3] = {0, 0, 3}, p2[3] = {0, 0, 1};
    ASSERT_TRUE(cylinder_starts_at_p2(p1, p2));
    EXPECT_FALSE(cylinder_starts_at_p2(p2, p1));
    // Moved sideways by 0.5, the bond is no longer parallel to z, so the reversed start does not
    // apply even though p1 is still higher.
    const double q2[3] = {0.5, 0, 1};
    EXPECT_FALSE(cylinder_starts_at_p2(p1, q2));
    const float a[4] = {1, 0, 0, 1}, b[4] = {0, 0, 1, 1};
    // The flag 1 says the cylinder was started at p2. Without it, segment 0 would take the colour
    // of the first atom and the halves would be swapped.
    ncylinder_segment_colour(0, 2, a, b, 1, c);
    EXPECT_EQ(c[2], 1.0f);  // the half at p2 is b's
    ncylinder_segment_colour(1, 2, a, b, 1, c);
    EXPECT_EQ(c[0], 1.0f);
}

TEST(ShiftVector, PerpendicularToTheBondInTheScreenPlane)
{
    const double right[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    const double a[3] = {0, 0, 0};
    // The first atom is at the origin, so each entry is the bond vector itself. For (1, 1, 0.5)
    // the shift must be along (1, -1, 0) or its opposite, with length 1.
    const double bs[][3] = {{1, 0, 0}, {0, 2, 0}, {1, 1, 0.5}, {3, -1, -2}};
    for (auto &b : bs) {
        double s[3];
        find_bond_shift_vector(a, b, right, up, s);
        double d = s[0] * b[0] + s[1] * b[1];  // on-screen bond direction . shift
        EXPECT_NEAR(d, 0.0, 1e-12);
        EXPECT_NEAR(s[2], 0.0, 1e-12);
        EXPECT_NEAR(std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]), 1.0, 1e-12);
    }
    // Seen end on, the bond has no direction on the screen. Any unit vector will do, but dividing
    // by the zero length would give NaN and fail the check.
    const double along_view[3] = {0, 0, 4};
    double s[3];
    find_bond_shift_vector(a, along_view, right, up, s);
    EXPECT_NEAR(std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]), 1.0, 1e-12);
}

TEST(PickNames, AtomsBondsNicsAndSurfaceNeverCollide)
{
    mol t;
    for (int i = 0; i < 3; i++) t.atom(5, i, 0, 0);
    t.bond(0, 1, 0);
    t.bond(1, 2, 0);
    calc_data *cd = t.m->calc_data;
    // The rows belong to this test, and the model only borrows them through cd->nics.
    static double pts[2][4] = {{0, 0, 0, 1}, {1, 1, 1, 2}};
    double *rows[2] = {pts[0], pts[1]};
    cd->nics = rows;
    cd->nr_nics = 2;
    EXPECT_EQ(pick_name_atom(t.m, 2), 2u);
    // Each kind starts where the previous one ends: 3 atoms take 0 to 2, 2 bonds 3 and 4, 2 NICS
    // points 5 and 6, the surface 7. Adding an atom therefore shifts every later name.
    EXPECT_EQ(pick_name_bond(t.m, 0), 3u);
    EXPECT_EQ(pick_name_nics(t.m, 0), 5u);
    EXPECT_EQ(pick_name_surface(t.m), 7u);
    std::set<unsigned> names;
    for (int i = 0; i < 3; i++) names.insert(pick_name_atom(t.m, i));
    for (int j = 0; j < 2; j++) names.insert(pick_name_bond(t.m, j));
    for (int k = 0; k < 2; k++) names.insert(pick_name_nics(t.m, k));
    names.insert(pick_name_surface(t.m));
    // Eight names were inserted and a set drops duplicates, so a size of 8 proves that no two are
    // equal.
    EXPECT_EQ(names.size(), 8u);
    struct row {
        unsigned name;
        int kind, index;
    } rows2[] = {{0, PICK_ATOM, 0}, {2, PICK_ATOM, 2}, {3, PICK_BOND, 0},    {4, PICK_BOND, 1},
                 {5, PICK_NICS, 0}, {6, PICK_NICS, 1}, {7, PICK_SURFACE, 0}, {8, PICK_NOTHING, -1}};
    for (auto &r : rows2) {
        // Left uninitialised on purpose of the last row: the decoder has to write -1 even when the
        // name belongs to nothing.
        int idx;
        EXPECT_EQ(pick_name_decode(t.m, r.name, &idx), r.kind) << r.name;
        EXPECT_EQ(idx, r.index) << r.name;
    }
    // Detaches the borrowed rows before t goes out of scope and its destructor hands the model to
    // destroy_model.
    cd->nics = nullptr;
    cd->nr_nics = 0;
}

TEST(Labels, TextsOfAtomsNicsAndDipole)
{
    mol t;
    t.atom(7, 0, 0, 0);        // O
    t.atom(0, 1, 0, 0);        // H
    t.atom(0, 2, 0, 0);        // H
    t.atom(ELEM_BD, 3, 0, 0);  // bd
    char buf[64];
    atom_label_text(t.m, 0, buf, sizeof buf);
    EXPECT_STREQ(buf, "O  1");
    atom_label_text(t.m, 2, buf, sizeof buf);
    EXPECT_STREQ(buf, "H  3");
    atom_label_text(t.m, 3, buf, sizeof buf);
    EXPECT_STREQ(buf, "Bd 4");
    // The model has 4 atoms, so index 9 is out of range and must empty the buffer that still holds
    // "Bd 4".
    atom_label_text(t.m, 9, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    nics_label_text(0, -9.87654, buf, sizeof buf);
    // The printed number is the index plus one, and the value is rounded to three decimals.
    EXPECT_STREQ(buf, "#1  -9.877");
    dipole_label_text(1.8546, buf, sizeof buf);
    EXPECT_STREQ(buf, "Dip. Mom. 1.855 Debeyes");
}

TEST(Labels, PickedAtomsAreScaledOpenValenceColour)
{
    mol t;
    for (int i = 0; i < 5; i++) t.atom(5, i, 0, 0);
    // Puts atom j in pick slot j, so the slot picks the dimming factor; atom 4 stays unpicked as
    // the control.
    for (int j = 0; j < 4; j++) t.m->pick_atoms[j] = j;
    const float bg[3] = {0, 0, 0};
    const float *oo = config_elements.config_RGB[config_num - 2];
    const float factor[4] = {1.0f, 0.7f, 0.4f, 0.1f};
    float c[4];
    for (int j = 0; j < 4; j++) {
        atom_label_colour(t.m, j, bg, c);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(c[k], oo[k] * factor[j], 1e-6) << j;
        EXPECT_EQ(c[3], 1.0f);
    }
    atom_label_colour(t.m, 4, bg, c);  // not picked: its element's colour
    for (int k = 0; k < 3; k++) EXPECT_EQ(c[k], config_elements.config_RGB[5][k]);
    // With adaptive labels an unpicked atom gets the inverse of the background instead of its
    // element's colour: 1 - 0.25 = 0.75 for red and 1 - 1 = 0 for blue.
    t.m->calc_data->disp_opt->adaptive_labels = 1;
    const float grey[3] = {0.25f, 0.5f, 1.0f};
    atom_label_colour(t.m, 4, grey, c);
    EXPECT_FLOAT_EQ(c[0], 0.75f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
}

TEST(Labels, HydrogensFadeWhenHidden)
{
    mol t;
    t.atom(0, 0, 0, 0);
    t.atom(ELEM_OO, 1, 0, 0);
    t.atom(5, 2, 0, 0);
    // Clears all four slots so that no pick colour takes part in what follows.
    for (int j = 0; j < 4; j++) t.m->pick_atoms[j] = -1;
    const float bg[3] = {0, 0, 0};
    float c[4];
    atom_label_colour(t.m, 0, bg, c);
    EXPECT_EQ(c[3], 1.0f);
    atom_label_colour(t.m, 1, bg, c);
    // An open valence is already drawn at 0.6 before anything is hidden; h_hide then lowers it and
    // the hydrogen alike to 0.06 and leaves the carbon opaque.
    EXPECT_EQ(c[3], 0.6f);
    t.m->calc_data->disp_opt->h_hide = 1;
    atom_label_colour(t.m, 0, bg, c);
    EXPECT_EQ(c[3], 0.06f);
    atom_label_colour(t.m, 1, bg, c);
    EXPECT_EQ(c[3], 0.06f);
    atom_label_colour(t.m, 2, bg, c);
    EXPECT_EQ(c[3], 1.0f);
}

TEST(Measurement, PickedAtomsAndBondsGiveLengthAngleTorsion)
{
    // H-O-O-H with known geometry (bohr): O-O along x, the hydrogens bent
    // by 90 degrees and turned 90 degrees against each other.
    mol t;
    t.atom(0, 0, 1.8, 0);    // H 0
    t.atom(7, 0, 0, 0);      // O 1
    t.atom(7, 2.8, 0, 0);    // O 2
    t.atom(0, 2.8, 0, 1.8);  // H 3
    t.bond(0, 1, 0);
    t.bond(1, 2, 0);
    t.bond(2, 3, 0);
    for (int j = 0; j < 4; j++) t.m->pick_atoms[j] = -1;
    for (int j = 0; j < 3; j++) t.m->pick_bonds[j] = -1;
    int a[4];
    char buf[128];
    EXPECT_EQ(selection_measure_atoms(t.m, a), MEASURE_NOTHING);

    t.m->pick_bonds[0] = 1;  // one bond: its length, and its atoms become the picks
    ASSERT_EQ(selection_measure_atoms(t.m, a), MEASURE_DISTANCE);
    EXPECT_EQ(t.m->pick_atoms[0], 1);
    EXPECT_EQ(t.m->pick_atoms[1], 2);
    measurement_text(t.m, MEASURE_DISTANCE, a, buf, sizeof buf);
    // The model holds bohr and the text shows Angstrom: 2.8 * 0.52917706 prints as 1.482.
    char expect[64];
    snprintf(expect, sizeof expect, "  Length=%.3lf", 2.8 * 0.52917706);
    EXPECT_STREQ(buf, expect);

    // The slots now hold bonds 1 and 0, out of chain order, so the shared atom has to be found by
    // comparing ends; it belongs in the middle of a.
    t.m->pick_bonds[1] = 0;  // two bonds sharing O 1: the angle there
    ASSERT_EQ(selection_measure_atoms(t.m, a), MEASURE_ANGLE);
    EXPECT_EQ(a[1], 1);
    measurement_text(t.m, MEASURE_ANGLE, a, buf, sizeof buf);
    EXPECT_STREQ(buf, "  Angle=90.000");

    t.m->pick_bonds[0] = 0, t.m->pick_bonds[1] = 1, t.m->pick_bonds[2] = 2;
    ASSERT_EQ(selection_measure_atoms(t.m, a), MEASURE_TORSION);
    measurement_text(t.m, MEASURE_TORSION, a, buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("  Torsion="), std::string::npos) << buf;
    // Looks only for the digits, so either sign of the right-angled torsion passes.
    EXPECT_NE(std::string(buf).find("90.000"), std::string::npos) << buf;
    EXPECT_NE(std::string(buf).find("   OUTP-Bend="), std::string::npos) << buf;

    // Valid bond picks take precedence, so they are cleared before the atom picks are tested. The
    // atom slots are then set afresh, because the earlier calls wrote to them.
    for (int j = 0; j < 3; j++) t.m->pick_bonds[j] = -1;
    t.m->pick_atoms[0] = 0, t.m->pick_atoms[1] = 1, t.m->pick_atoms[2] = -1, t.m->pick_atoms[3] = -1;
    EXPECT_EQ(selection_measure_atoms(t.m, a), MEASURE_DISTANCE);
    t.m->pick_bonds[0] = 77;  // not a bond: the atoms decide
    EXPECT_EQ(selection_measure_atoms(t.m, a), MEASURE_DISTANCE);
}

TEST(Measurement, SurfaceReadoutReplacesTheMeasurement)
{
    mol t;
    t.atom(5, 0, 0, 0);
    t.atom(5, 1, 0, 0);
    mo_grid *g = create_mo_grid();
    disp_opt *o = t.m->calc_data->disp_opt;
    o->mo_grid = g;
    o->elepot_on = 1;
    g->hit = 1;
    g->hit_value = -0.01234;
    // One Angstrom in bohr, so the readout shows 1.000; the other two coordinates keep the values
    // from create_mo_grid.
    g->hit_point[0] = 1.88972666351;
    t.m->pick_atoms[0] = 0, t.m->pick_atoms[1] = 1;
    for (int j = 0; j < 3; j++) t.m->pick_bonds[j] = -1;
    int a[4];
    // Two atoms are picked, which would otherwise be a distance, but a hit on the shown potential
    // comes first.
    EXPECT_EQ(selection_measure_atoms(t.m, a), MEASURE_SURFACE);
    char buf[128];
    surface_readout_text(g, buf, sizeof buf);
    EXPECT_STREQ(buf, "-0.0123 Eh/e\n(1.000,0.000,0.000)\n");
    o->elepot_on = 0;  // a hit without the potential shown measures nothing
    EXPECT_EQ(selection_measure_atoms(t.m, a), MEASURE_NOTHING);
    // Takes the grid off the display options before it is destroyed; otherwise the model would
    // still point to freed memory when t is torn down.
    o->mo_grid = nullptr;
    destroy_mo_grid(g);
}
