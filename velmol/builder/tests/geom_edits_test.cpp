// Geometric edits against closed forms: rotations by Rodrigues' formula
// written out here, standard lengths from the configured table, centres of
// mass, quaternions of the view presets, and resets that end.
#include "velmol/builder/tests/builder_test_util.h"

#include <random>

#include "velmol/core/config.h"
#include "velmol/builder/drawing_plane.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/core/internal.h"
#include "velmol/builder/selection.h"
#include "velmol/builder/undo.h"
#include "util/geometry.h"

using namespace velmol;

using namespace buildertest;

namespace {

// Several tests change process-wide state: the element tables (a configuration file is read, a
// bond length is overwritten) and the undo list behind test_undo(). Tables are reset on both sides
// of each test, so neither the order of the tests nor a failed one can leak values into the next.
class GeomEdits : public ::testing::Test {
protected:
    void SetUp() override { reset_element_tables(); }
    void TearDown() override
    {
        reset_element_tables();
        // The undo list outlives the molecules, which each test destroys itself. Clearing it keeps
        // a later check of the newest entry from seeing one left by an earlier test.
        buildertest::test_undo().clear();
    }
};

// v rotated by angle about unit axis k: v cos + (k x v) sin + k (k.v)(1 - cos).
void rodrigues(const double *k, const double *v, double angle, double *out)
{
    // kv is the cross product k x v and d the projection k.v. The formula holds only for a k of
    // length 1, so callers normalise first.
    double kv[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    double d = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    for (int i = 0; i < 3; i++)
        out[i] = v[i] * std::cos(angle) + kv[i] * std::sin(angle) + k[i] * d * (1 - std::cos(angle));
}

TEST_F(GeomEdits, RotationMatchesRodriguesAndMovesOnlySelectedAtoms)
{
    // The fixed seed makes every run use the same 50 molecules, axes and angles, so a failure can
    // be repeated.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-5, 5);
    for (int trial = 0; trial < 50; trial++) {
        std::vector<atom_row> atoms;
        for (int i = 0; i < 6; i++) atoms.push_back({5, u(rng), u(rng), u(rng)});
        bmodel *m = make_bmodel(atoms, {});
        // Atoms 1, 3 and 5 get flag 1. Atom 4 then gets 2 and is expected to stay, which catches
        // code that tests the flag for non-zero.
        for (int i = 0; i < 6; i++) m->build->sel_full[i] = i % 2;
        m->build->sel_full[4] = 2;  // only a flag of exactly 1 moves
        double axis[3] = {u(rng), u(rng), u(rng)}, point[3] = {u(rng), u(rng), u(rng)}, angle = u(rng);
        // k is normalised here from a copy, because rotate_selection overwrites axis and the
        // expected value must not depend on its result.
        double k[3] = {axis[0], axis[1], axis[2]};
        double len = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
        for (double &c : k) c /= len;
        rotate_selection(m, axis, point, angle);
        for (int c = 0; c < 3; c++) EXPECT_NEAR(axis[c], k[c], 1e-15) << "the axis is normalised in place";
        for (int i = 0; i < 6; i++) {
            // The axis passes through point, not the origin, so the formula is applied to the
            // offset from point and point is added back in the comparison.
            double v[3] = {atoms[i].x - point[0], atoms[i].y - point[1], atoms[i].z - point[2]}, r[3];
            rodrigues(k, v, angle, r);
            for (int c = 0; c < 3; c++) {
                double start = c == 0 ? atoms[i].x : c == 1 ? atoms[i].y : atoms[i].z;
                // Moved atoms are compared within rounding. The others must keep their exact bits,
                // as even adding and subtracting point again would show.
                if (i % 2 == 1)
                    EXPECT_NEAR(m->atom_coords[i][c], point[c] + r[c], 1e-12);
                else
                    EXPECT_EQ(m->atom_coords[i][c], start);
            }
        }
        EXPECT_EQ(m->build->modified, 1);
        destroy_bmodel(m);
    }
}

TEST_F(GeomEdits, PositiveAngleTurnsCounterClockwiseSeenFromTheAxisTip)
{
    bmodel *m = make_bmodel({{5, 1, 0, 0}, {5, 0, 0, 2}}, {});
    select_all(m);
    double axis[3] = {0, 0, 1}, origin[3] = {0, 0, 0};
    // A quarter turn about +z takes (1, 0, 0) to (0, 1, 0). A wrong sign of the angle would give
    // (0, -1, 0).
    rotate_selection(m, axis, origin, M_PI / 2);
    EXPECT_NEAR(m->atom_coords[0][0], 0, 1e-15);
    EXPECT_NEAR(m->atom_coords[0][1], 1, 1e-15);
    // an atom on the axis stays
    EXPECT_EQ(m->atom_coords[1][2], 2.0);
    EXPECT_NEAR(m->atom_coords[1][0], 0, 1e-15);
    // The remaining three quarters complete a full turn, so the atom comes back to (1, 0, 0). The
    // tolerance is wider because two rotations add up their rounding.
    rotate_selection(m, axis, origin, 2 * M_PI - M_PI / 2);
    EXPECT_NEAR(m->atom_coords[0][0], 1, 1e-12);
    EXPECT_NEAR(m->atom_coords[0][1], 0, 1e-12);
    destroy_bmodel(m);
}

TEST_F(GeomEdits, TranslationsSubtractTheVector)
{
    bmodel *m = make_bmodel({{5, 1, 2, 3}, {5, 4, 5, 6}}, {});
    m->build->sel_full[1] = 1;
    double d[3] = {1, 1, 1};
    // The vector is subtracted: atom 1 goes from (4, 5, 6) to (3, 4, 5), and the unselected atom 0
    // stays.
    move_selection(m, d);
    EXPECT_EQ(m->atom_coords[1][0], 3.0);
    EXPECT_EQ(m->atom_coords[0][0], 1.0);
    double p[3] = {10, 10, 10};
    EXPECT_EQ(move_selection_to(m, 1, p), 1);
    EXPECT_EQ(m->atom_coords[1][2], 10.0);
    // the moved atom and the atoms it takes along stay within 1e6 Angstrom
    const double edge = 1e6 * 1.88972666351;
    m->build->sel_full[0] = 1;  // atom 1 lies (9, 8, 7) bohr from atom 0
    double near_edge[3] = {edge - 0.5, 0, 0};
    // Atom 1 lands at edge - 0.5 and atom 0, 9 bohr behind it, at edge - 9.5, so both are within
    // the limit and the move is accepted.
    EXPECT_EQ(move_selection_to(m, 1, near_edge), 1);
    EXPECT_EQ(m->atom_coords[1][0], edge - 0.5);
    EXPECT_EQ(move_selection_to(m, 1, p), 1);
    // Read after the return trip, since going out to the edge and back may leave rounding in atom
    // 0. The refused moves below are compared exactly with these values.
    const double x0 = m->atom_coords[0][0], x1 = m->atom_coords[1][0];
    // The first target is itself too far. With edge - 1 atom 0 would fit, but atom 1, 9 bohr
    // further on, would land at edge + 8. Infinity and NaN must be refused as well, and a refusal
    // moves neither atom.
    for (const double far : {edge * 1.0000001, edge - 1.0, (double)HUGE_VAL, (double)NAN}) {
        double q[3] = {far, 2, 3};
        EXPECT_EQ(move_selection_to(m, 0, q), 0) << far;
        EXPECT_EQ(m->atom_coords[0][0], x0) << far;
        EXPECT_EQ(m->atom_coords[1][0], x1) << far;
    }
    m->build->sel_full[0] = 0;
    deselect_all(m);
    // The earlier moves have already set the flag, so it is cleared to show that the next call
    // sets it.
    m->build->modified = 0;
    move_selection(m, d);
    EXPECT_EQ(m->build->modified, 1) << "an empty selection still marks the molecule";
    destroy_bmodel(m);
}

TEST_F(GeomEdits, StandardLengthsFromTheConfiguredTable)
{
    ASSERT_EQ(read_conf_file(default_conf_path, program_config()), 0);
    // Lengths are in bohr. Two different elements give the geometric mean of their own lengths:
    // sqrt(1.42 * 2.93) = 2.0398 for 5 with 0. An amide bond counts as single, and an ELEM_OO end
    // gives 0.525 Angstrom = 0.9921 bohr whatever the order and whichever end it is.
    struct row {
        int e1, e2, order;
        double length;
    } rows[] = {{5, 5, BOND_SINGLE, 2.93},          {5, 5, BOND_DOUBLE, 2.4511},
                {5, 5, BOND_TRIPLE, 2.2752},        {5, 5, BOND_AROMATIC, 2.6899},
                {5, 0, BOND_SINGLE, 2.0398},        {5, 5, BOND_AMIDE, 2.93},
                {5, ELEM_OO, BOND_SINGLE, 0.99211}, {ELEM_OO, 7, BOND_DOUBLE, 0.99211}};
    for (const row &r : rows) {
        // The second atom starts on the diagonal, so equal x and y afterwards show that only the
        // distance was changed.
        bmodel *m = make_bmodel({{r.e1, 0, 0, 0}, {r.e2, 0.5, 0.5, 0.5}}, {{0, 1, r.order}});
        m->build->sel_full[1] = 1;
        optimize_bond(m, 0);
        EXPECT_NEAR(bdistance(m, 0, 1), r.length, 1e-4) << r.e1 << " " << r.e2 << " " << r.order;
        // the fixed end stays, the moving end keeps its direction
        EXPECT_EQ(m->atom_coords[0][0], 0.0);
        EXPECT_NEAR(m->atom_coords[1][0], m->atom_coords[1][1], 1e-15);
        destroy_bmodel(m);
    }
    // an element without a length of its own is sized as hydrogen
    bmodel *m = make_bmodel({{100, 0, 0, 0}, {5, 1, 0, 0}}, {{0, 1, 0}});
    m->build->sel_full[0] = 1;
    optimize_bond(m, 0);
    // The product is formed in float, as the table holds floats. A double product would differ by
    // more than the 1e-12 allowed.
    EXPECT_NEAR(bdistance(m, 0, 1), std::sqrt((double)(1.42f * 2.93f)), 1e-12);
    destroy_bmodel(m);
    // the table is the one in force, not a copy made earlier
    config_elements.bond_len[5] = 3.1f;
    m = make_bmodel({{5, 0, 0, 0}, {5, 1, 0, 0}}, {{0, 1, 0}});
    m->build->sel_full[1] = 1;
    optimize_bond(m, 0);
    EXPECT_NEAR(bdistance(m, 0, 1), 3.1, 1e-6);
    destroy_bmodel(m);
}

TEST_F(GeomEdits, TheOpenValenceEndAloneTakesTheCapLength)
{
    bmodel *m = make_bmodel({{ELEM_OO, 3, 0, 0}, {5, 0, 0, 0}}, {{0, 1, 0}});
    // No atom is selected here: the ELEM_OO end is the one that moves, and the other atom stays at
    // the origin.
    optimize_bond_with_dummy(m, 0);
    EXPECT_NEAR(m->atom_coords[0][0], 0.525f * ANG_TO_BOHR + 0.6, 1e-12);
    EXPECT_EQ(m->atom_coords[1][0], 0.0);
    destroy_bmodel(m);
}

TEST_F(GeomEdits, CentringPutsTheWeightedCentreAtTheOriginAndMovesThePlane)
{
    // Kind 0 centres on all atoms and kind 1 on the selected ones. Mode 0 weighs atoms equally,
    // mode 1 by the table's weight and mode 2 by element index plus one, so index 7 weighs 8.
    struct row {
        int kind, mode;
    } rows[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.kind) + " " + std::to_string(r.mode));
        std::vector<atom_row> atoms = {{7, 1, 2, 3}, {0, -1, 0.5, 2}, {16, 4, -2, 1}, {5, 0, 0, -3}};
        bmodel *m = make_bmodel(atoms, {});
        build_disp_opt *d = m->build->display;
        d->center_mode = r.mode;
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++) d->plane_points[i][k] = i + k + 0.5;
        // The corners are derived from the plane points, so they must be brought up to date before
        // their starting values are saved.
        update_plane_corners(m);
        double point0[3] = {d->plane_points[0][0], d->plane_points[0][1], d->plane_points[0][2]};
        double corner0[3] = {d->plane_corners[0][0], d->plane_corners[0][1], d->plane_corners[0][2]};
        // The flags are set for kind 0 too, where they must have no influence.
        m->build->sel_full[0] = m->build->sel_full[2] = 1;
        center_model(m, r.kind);
        // the centre computed here from the masses of the element table
        double sum = 0, c[3] = {0, 0, 0};
        // The sum runs over the coordinates after the move, so the centre must now be zero. With
        // kind 1 and equal weights the old x centre was (1 + 4) / 2 = 2.5, and the selected atoms
        // shift by -2.5.
        for (int i = 0; i < 4; i++) {
            if (r.kind == 1 && !m->build->sel_full[i]) continue;
            double w = r.mode == 0   ? 1
                       : r.mode == 1 ? config_elements.config_weight[atoms[i].elem]
                                     : atoms[i].elem + 1;
            sum += w;
            for (int k = 0; k < 3; k++) c[k] += w * m->atom_coords[i][k];
        }
        for (int k = 0; k < 3; k++) EXPECT_NEAR(c[k] / sum, 0, 1e-9);
        if (r.kind == 1) {
            EXPECT_EQ(m->atom_coords[1][0], -1.0);
            EXPECT_EQ(m->atom_coords[3][2], -3.0);
        }
        // Atom 0 is moved by both kinds and started at x = 1, so its displacement is the shift.
        // The plane must follow by the same amount even when only the selection moved.
        double shift = m->atom_coords[0][0] - 1;
        EXPECT_NEAR(d->plane_points[0][0] - point0[0], shift, 1e-12);
        EXPECT_NEAR(d->plane_corners[0][0] - corner0[0], shift, 1e-12);
        // recomputing the corners from the moved points puts them where they are
        double moved_corner[3] = {d->plane_corners[0][0], d->plane_corners[0][1], d->plane_corners[0][2]};
        update_plane_corners(m);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(d->plane_corners[0][k], moved_corner[k], 1e-12);
        destroy_bmodel(m);
    }
}

TEST_F(GeomEdits, CentringOnAnAtomAndEmptyCases)
{
    bmodel *m = make_bmodel({{5, 1, 2, 3}, {5, 4, 5, 6}}, {});
    m->pick_atoms[0] = 1;
    // Kind 2 centres on the first picked atom. Atom 1 goes to the origin and atom 0 follows by the
    // same shift, 1 - 4 = -3, although nothing is selected.
    center_edit(m, 2);
    EXPECT_EQ(m->atom_coords[1][0], 0.0);
    EXPECT_EQ(m->atom_coords[0][0], -3.0);
    EXPECT_EQ(get_undo_state(buildertest::test_undo()).undo_kind, 103u);
    state s = state_of(m);
    center_model(m, 1);  // nothing selected
    // A kind outside the known ones leaves the molecule as it was.
    center_model(m, 7);
    EXPECT_TRUE(state_of(m) == s);
    destroy_bmodel(m);
}

// A torsion reset from every quadrant, near 0 and near 180 degrees,
// whichever way the rotation bond points.
TEST_F(GeomEdits, TorsionResetEndsAtZero)
{
    double starts[] = {179.9982, -179.9982, 180.0, 90, -90, 0.05, -0.05, 0.0, 1e-8, 135, -45};
    for (double start : starts)
        for (int reversed = 0; reversed < 2; reversed++) {
            SCOPED_TRACE(std::to_string(start) + (reversed ? " reversed" : ""));
            double t = start / VEL_DEG_PER_RAD;
            // Atoms 1 and 2 form the z axis. Atom 0 stands at 45 degrees around it and atom 3 at
            // start, so the torsion to be removed is the difference: a start of 135 gives 90
            // degrees.
            bmodel *m =
                make_bmodel({{5, 1, 1, 0}, {5, 0, 0, 0}, {5, 0, 0, 3}, {5, std::cos(t), std::sin(t), 4}},
                            {{0, 1, 0}, reversed ? bond_row{2, 1, 0} : bond_row{1, 2, 0}, {2, 3, 0}});
            m->build->sel_full[3] = 1;
            // Bond 1 is the rotation bond. Listing it as 2-1 instead of 1-2 turns its direction
            // round, and the reset must still reach zero rather than double the torsion.
            m->build->preset_bond = 1;
            m->pick_atoms[0] = 0;
            m->pick_atoms[1] = 1;
            m->pick_atoms[2] = 2;
            m->pick_atoms[3] = 3;
            double before = b_vel_style_torsion(m, 0, 1, 2, 3);
            EXPECT_EQ(reset_torsion(m), 1);
            EXPECT_NEAR(signed_torsion(m, 0, 1, 2, 3), 0, 1e-7);
            EXPECT_NEAR(b_vel_style_torsion(m, 0, 1, 2, 3), 0, 1e-5) << "from " << before;
            // Turning about the z axis cannot change z, so a different height would mean a wrong
            // axis.
            EXPECT_NEAR(m->atom_coords[3][2], 4, 1e-12);
            destroy_bmodel(m);
        }
}

TEST_F(GeomEdits, ResetsEndWhenTheSelectionCannotMoveTheMeasure)
{
    bmodel *m = make_bmodel({{5, 1, 1, 0}, {5, 0, 0, 0}, {5, 0, 0, 3}, {5, 0, 1, 4}},
                            {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}});
    m->build->preset_bond = 1;
    for (int k = 0; k < 4; k++) m->pick_atoms[k] = k;
    state s = state_of(m);
    // The torsion is 45 degrees here and no atom can move, so a reset that repeated until it
    // reached zero would never return. The result is still 1.
    EXPECT_EQ(reset_torsion(m), 1);  // nothing selected: returns, nothing moved
    EXPECT_TRUE(state_of(m) == s);
    // With a pick missing there is no torsion to measure. That is reported on stderr and by a
    // result of 0, unlike the empty selection above.
    m->pick_atoms[3] = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(reset_torsion(m), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error in reset_torsion\n");
    destroy_bmodel(m);
}

TEST_F(GeomEdits, AngleResetFoldsTheAngleToZero)
{
    // Near 0 and 180 degrees the two legs are almost parallel, so their cross product, which gives
    // the turning axis, is close to zero.
    for (double start : {30.0, 90.0, 179.99, 1e-6, 120.0}) {
        double t = start / VEL_DEG_PER_RAD;
        bmodel *m = make_bmodel({{5, 2, 0, 0}, {5, 0, 0, 0}, {5, 2 * std::cos(t), 2 * std::sin(t), 0}},
                                {{0, 1, 0}, {1, 2, 0}});
        // Selects the atoms on one side of the angle. The reset moves only these, so it has to
        // come first.
        ASSERT_EQ(select_bond_angle_selection(m, 0, 1), 1);
        EXPECT_EQ(reset_angle(m), 1);
        EXPECT_NEAR(b_vel_style_bend(m, 0, 1, 2), 0, 1e-5) << start;
        destroy_bmodel(m);
    }
}

TEST_F(GeomEdits, ViewPresetQuaternions)
{
    // The scalar part is last: preset 0 is (0, 0, 0, 1), no rotation. A quarter turn has sin 45
    // and cos 45, both sqrt(0.5), in its two non-zero parts.
    float q[4];
    face_front_quat(0, q);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[3], 1.0f);
    face_front_quat(1, q);
    EXPECT_NEAR(q[0], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(q[3], std::sqrt(0.5), 1e-6);
    face_front_quat(2, q);
    EXPECT_NEAR(q[1], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(q[3], -std::sqrt(0.5), 1e-6);
    // An unknown preset number also gives a scalar part of 1.
    face_front_quat(9, q);
    EXPECT_EQ(q[3], 1.0f);
}

TEST_F(GeomEdits, ReorientTurnsAboutTheScreenAxesThroughTheAnchor)
{
    bmodel *m = make_bmodel({{5, 1, 0, 0}, {5, 1, 1, 0}}, {});
    m->build->sel_full[1] = 1;
    m->build->orient_atom = 0;
    double up[3] = {0, 1, 0}, right[3] = {1, 0, 0};
    // mode 1: about up x right = -z through atom 0
    reorient(m, 1, M_PI / 2, 0, up, right);
    // Atom 1 starts one bohr above the anchor at (1, 0, 0). A quarter turn about -z takes the
    // offset (0, 1, 0) to (1, 0, 0), hence (2, 0, 0).
    EXPECT_NEAR(m->atom_coords[1][0], 2, 1e-12);
    EXPECT_NEAR(m->atom_coords[1][1], 0, 1e-12);
    // mode 0: about right by pi, then about up by 0
    reorient(m, 0, M_PI, 0, up, right);
    // The offset now points along right, so the half turn about right leaves the atom in place.
    EXPECT_NEAR(m->atom_coords[1][0], 2, 1e-12);
    // Without an anchor atom there is no centre to turn about, and the call must change nothing.
    m->build->orient_atom = -1;
    state s = state_of(m);
    reorient(m, 1, 1.0, 0, up, right);
    EXPECT_TRUE(state_of(m) == s);
    destroy_bmodel(m);
}

}  // namespace
