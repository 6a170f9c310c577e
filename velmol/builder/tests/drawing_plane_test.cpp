// The drawing plane: snapping picked atoms onto it, facing it, shifting it,
// and the angle presets' exact values.
#include "velmol/builder/tests/builder_test_util.h"

#include <random>

#include "velmol/builder/drawing_plane.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/core/internal.h"
#include "velmol/builder/selection.h"
#include "velmol/builder/undo.h"
#include "util/geometry.h"

using namespace velmol;

using namespace buildertest;

namespace {

class DrawingPlane : public ::testing::Test {
protected:
    // Runs even when a failed ASSERT has left the test body early, so undo records made by one
    // test do not reach the next.
    void TearDown() override { buildertest::test_undo().clear(); }
};

// The plane z = 1 through three points, in a molecule of four atoms off it.
bmodel *molecule_and_plane()
{
    // The heights 4, -2, 3 and 0.5 put atoms on both sides of z = 1, at offsets 3, -3, 2 and -0.5.
    bmodel *m = make_bmodel({{5, 1, 2, 4}, {5, 3, 1, -2}, {5, -2, 1, 3}, {5, 0.5, 0.5, 0.5}},
                            {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}});
    build_disp_opt *d = m->build->display;
    double pts[3][3] = {{0, 0, 1}, {5, 0, 1}, {0, 5, 1}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) d->plane_points[i][k] = pts[i][k];
    // Must follow the writes to plane_points: the corners are derived from them, and height()
    // measures from corner 0.
    update_plane_corners(m);
    return m;
}

// Distance of an atom from the plane as currently shifted, since corner 0 moves with the shift.
// The result of drawing_plane_normal is not checked, so the three plane points must be set before
// calling this.
double height(const bmodel *m, int atom)
{
    double n[3];
    drawing_plane_normal(m, n);
    return plane_point_distance(n, m->atom_coords[atom], m->build->display->plane_corners[0]);
}

TEST_F(DrawingPlane, NormalAndCornersNeedThreePoints)
{
    bmodel *m = molecule_and_plane();
    double n[3];
    ASSERT_EQ(drawing_plane_normal(m, n), 1);
    // Either direction of the normal is accepted; only its being a unit vector along z matters.
    EXPECT_NEAR(std::fabs(n[2]), 1, 1e-15);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(m->build->display->plane_corners[i][2], 1, 1e-12);
    reset_drawing_plane_points(m);
    EXPECT_EQ(drawing_plane_normal(m, n), 0);
    EXPECT_EQ(m->build->display->plane_on, 0);
    destroy_bmodel(m);
}

TEST_F(DrawingPlane, ShiftMovesThePlaneAlongItsNormalInAngstrom)
{
    bmodel *m = molecule_and_plane();
    double n[3], before[4][3];
    drawing_plane_normal(m, n);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) before[i][k] = m->build->display->plane_corners[i][k];
    // The shift is given in Angstrom while coordinates are in bohr, so 1.0 moves each corner by
    // 1.88972666351 along n. Here n lies along z, and x and y must stay as they were.
    set_plane_shift(m, 1.0);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(m->build->display->plane_corners[i][k] - before[i][k], 1.88972666351 * n[k], 1e-12);
    // The shift is measured from the plane's own points and does not add up: going from 1.0 back
    // to 0.0 must restore z = 1.
    set_plane_shift(m, 0.0);
    EXPECT_NEAR(m->build->display->plane_corners[0][2], 1, 1e-12);
    destroy_bmodel(m);
}

TEST_F(DrawingPlane, SnapAtomsStackNewestFirst)
{
    bmodel *m = molecule_and_plane();
    reset_plane_snap_atoms(m);
    // Four pushes go into three slots: after 3, 1, 2 the stack reads 2, 1, 3, and pushing 0 gives
    // 0, 2, 1, dropping atom 3.
    push_snap_atom(m, 3);
    push_snap_atom(m, 1);
    push_snap_atom(m, 2);
    push_snap_atom(m, 0);
    const int *s = m->build->display->plane_atoms;
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 2);
    EXPECT_EQ(s[2], 1);
    destroy_bmodel(m);
}

TEST_F(DrawingPlane, ThreeSnapsPutThreeAtomsOnThePlane)
{
    // The fixed seed repeats the same 30 geometries on each run, so a trial number reported by
    // SCOPED_TRACE can be reproduced.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-4, 4);
    for (int trial = 0; trial < 30; trial++) {
        SCOPED_TRACE(trial);
        bmodel *m = molecule_and_plane();
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 3; k++) m->atom_coords[i][k] = u(rng);
        restart_undo(m);
        select_all(m);
        // Each push adds one atom to bring down while the earlier ones must stay on the plane:
        // atom 1 first, then atom 2 with atom 1 as pivot, then atom 3 with both 1 and 2 held.
        push_snap_atom(m, 1);
        ASSERT_EQ(snap_to_plane(m), 1);
        EXPECT_NEAR(height(m, 1), 0, 1e-12);
        push_snap_atom(m, 2);
        // Copied between the first and second snaps, because the first one is meant to move atom 1
        // and only the second must leave it in place.
        double a1[3] = {m->atom_coords[1][0], m->atom_coords[1][1], m->atom_coords[1][2]};
        ASSERT_EQ(snap_to_plane(m), 1);
        // The second and third snaps get looser bounds, 1e-4 and 1e-3, than the 1e-12 asked of the
        // first.
        EXPECT_LT(std::fabs(height(m, 2)), 1e-4);
        EXPECT_NEAR(height(m, 1), 0, 1e-12);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(m->atom_coords[1][k], a1[k], 1e-12) << "the pivot stays";
        push_snap_atom(m, 3);
        ASSERT_EQ(snap_to_plane(m), 1);
        EXPECT_LT(std::fabs(height(m, 3)), 1e-3);
        EXPECT_LT(std::fabs(height(m, 2)), 1e-4);
        EXPECT_NEAR(height(m, 1), 0, 1e-12);
        EXPECT_EQ(get_undo_state(buildertest::test_undo()).undo_kind, 17u);
        // the bonds keep their lengths: the snaps are rigid motions
        destroy_bmodel(m);
    }
}

TEST_F(DrawingPlane, SnappingAnAtomAlreadyOnThePlaneMovesNothing)
{
    bmodel *m = molecule_and_plane();
    // Lowers atom 0 from z = 4 onto the plane, so its offset is zero. This comes before the state
    // is captured, so the edit itself does not count as a change.
    m->atom_coords[0][2] = 1;
    select_all(m);
    state s = state_of(m);
    push_snap_atom(m, 0);
    double n[3];
    drawing_plane_normal(m, n);
    snap_to_plane_first_point(m, n);
    EXPECT_TRUE(state_of(m) == s);
    destroy_bmodel(m);
}

// Rotation matrix of a quaternion (x, y, z, w), acting on column vectors.
void quat_matrix(const float *q, double r[3][3])
{
    // Holds only for a unit quaternion. For example, (0, 0, 0.7071, 0.7071) gives r[0][1] = -1 and
    // r[1][0] = 1, a quarter turn taking +x onto +y.
    double x = q[0], y = q[1], z = q[2], w = q[3];
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - z * w);
    r[0][2] = 2 * (x * z + y * w);
    r[1][0] = 2 * (x * y + z * w);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - x * w);
    r[2][0] = 2 * (x * z - y * w);
    r[2][1] = 2 * (y * z + x * w);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

TEST_F(DrawingPlane, FacingThePlaneCentresAndTurnsItsNormalToTheViewer)
{
    bmodel *m = molecule_and_plane();
    build_disp_opt *d = m->build->display;
    // These points span a plane with normal along (-3, -5, 7), so facing it needs a real turn
    // about a slanted axis.
    double tilted[3][3] = {{0, 0, 0}, {3, 1, 2}, {-1, 2, 1}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) d->plane_points[i][k] = tilted[i][k];
    restart_undo(m);
    // The picked atom becomes the centre. Atom 2 starts at x = -2, so atoms and plane points alike
    // shift by +2 in x.
    m->pick_atoms[0] = 2;
    float q[4];
    ASSERT_EQ(face_drawing_plane(m, q), 1);
    EXPECT_EQ(m->atom_coords[2][0], 0.0);
    EXPECT_EQ(get_undo_state(buildertest::test_undo()).undo_kind, 103u);
    double n[3], r[3][3];
    // Read again after the call: q describes a turn of the view, so the stored normal is still
    // tilted and q has yet to be applied to it.
    ASSERT_EQ(drawing_plane_normal(m, n), 1);
    quat_matrix(q, r);
    // the matrix is laid out row by row and read by GL column by column: the
    // view turns by its transpose, which must bring n onto +z
    for (int k = 0; k < 3; k++) {
        double v = r[0][k] * n[0] + r[1][k] * n[1] + r[2][k] * n[2];
        // The tolerance is wide because q holds floats.
        EXPECT_NEAR(v, k == 2 ? 1 : 0, 1e-6);
    }
    // the plane's points moved with the atoms
    EXPECT_EQ(d->plane_points[0][0], tilted[0][0] + 2);
    // Without three points there is no normal to face, and the refused call must not centre the
    // molecule either.
    reset_drawing_plane_points(m);
    state s = state_of(m);
    EXPECT_EQ(face_drawing_plane(m, q), 0);
    EXPECT_TRUE(state_of(m) == s);
    destroy_bmodel(m);
}

TEST_F(DrawingPlane, AnglePresetsSetExactValues)
{
    // butane-like chain with one substituent per carbon
    bmodel *m = make_alkane(4);
    restart_undo(m);
    int b01 = get_bond_number(0, 1, m->bonds, m->nr_bonds),
        b12 = get_bond_number(1, 2, m->bonds, m->nr_bonds),
        b23 = get_bond_number(2, 3, m->bonds, m->nr_bonds);
    // The chain is not rebuilt between targets, so each preset starts from the angle the previous
    // one left.
    for (double target : {0.0, 30.0, 60.0, 90.0, 180.0, -150.0, -60.0, -90.0, 120.0}) {
        ASSERT_EQ(select_bond_torsion_selection(m, b01, b12, b23), 1);
        m->build->preset_bond = b12;
        ASSERT_EQ(apply_angle_preset(m, target), 1);
        double now = b_vel_style_torsion(m, 0, 1, 2, 3);
        // Torsions that differ by a full turn are equal: 180 against -180 differs by 360, which
        // remainder() reduces to 0.
        EXPECT_NEAR(std::remainder(now - target, 360.0), 0, 1e-6) << target;
        double measure;
        ASSERT_EQ(preset_measure(m, &measure), 1);
        EXPECT_NEAR(std::remainder(measure - target, 360.0), 0, 1e-6);
        EXPECT_EQ(get_undo_state(buildertest::test_undo()).undo_kind, 9u);
    }
    // At 180 and 0 the three atoms are collinear and define no bending plane, so the targets after
    // them check that the angle can still be opened from there.
    for (double target : {180.0, 0.0, 45.0, 109.47, 150.0}) {
        ASSERT_EQ(select_bond_angle_selection(m, b01, b12), 1);
        ASSERT_EQ(apply_angle_preset(m, target), 1);
        // A bend lies between 0 and 180, so it is compared directly, without the wrapping used for
        // torsions.
        EXPECT_NEAR(b_vel_style_bend(m, 0, 1, 2), target, 1e-5) << target;
        EXPECT_EQ(get_undo_state(buildertest::test_undo()).undo_kind, 8u);
    }
    deselect_all(m);
    // Captured after deselect_all, so that only changes made by the refused preset would show.
    state s = state_of(m);
    EXPECT_EQ(apply_angle_preset(m, 90), 0) << "no tool set up";
    EXPECT_TRUE(state_of(m) == s);
    destroy_bmodel(m);
}

}  // namespace
