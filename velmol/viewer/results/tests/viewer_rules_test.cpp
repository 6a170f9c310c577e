// Rules of the viewer window checked without a display: pick slots, drag and
// flick tests, zoom bounds, timer periods, greying, names.
#include "velmol/viewer/results/viewer_rules.h"

#include "velmol/core/records.h"
#include "velmol/render/draw_molecule.h"
#include "util/alloc.h"

#include <gtest/gtest.h>

#include <array>

using namespace velmol;

namespace {

// A chain of n carbons along x with bonds i-(i+1), plus optional extra bonds.
model *chain(int n)
{
    // Bond i joins atoms i and i + 1, so in a chain of n atoms its pick name is n + i.
    model *m = create_model();
    for (int i = 0; i < n; i++) model_add_atom(m, 5, 2.9 * i, 0, 0);
    for (int i = 0; i + 1 < n; i++) model_add_bond(m, i, i + 1, 0);
    return m;
}

// The slots are copied into an array so that one comparison checks them all, the empty ones (-1)
// included.
std::array<int, 4> atoms(const model *m)
{
    return {m->pick_atoms[0], m->pick_atoms[1], m->pick_atoms[2], m->pick_atoms[3]};
}

std::array<int, 3> bonds(const model *m)
{
    return {m->pick_bonds[0], m->pick_bonds[1], m->pick_bonds[2]};
}

TEST(Picking, AtomSlotsPushAndToggle)
{
    model *m = chain(6);
    // The newest pick goes into slot 0 and pushes the rest along; the fifth pick drops atom 1 off
    // the end.
    for (int a : {1, 2, 3, 4, 5}) apply_pick(m, a);
    EXPECT_EQ(atoms(m), (std::array<int, 4>{5, 4, 3, 2}));
    // Picking an atom that is already held removes it and closes the gap, so the empty slot ends
    // up last.
    apply_pick(m, 3);
    EXPECT_EQ(atoms(m), (std::array<int, 4>{5, 4, 2, -1}));
    apply_pick(m, -1);
    EXPECT_EQ(atoms(m), (std::array<int, 4>{-1, -1, -1, -1}));
    EXPECT_EQ(bonds(m), (std::array<int, 3>{-1, -1, -1}));
    destroy_model(m);
}

TEST(Picking, BondsEmptyAtomsAndKeepAChain)
{
    model *m = chain(5);  // bonds 0:0-1 1:1-2 2:2-3 3:3-4
    // Pick names number the atoms first and the bonds after them, so bond b is na + b.
    int na = m->nr_atoms;
    apply_pick(m, 0);
    apply_pick(m, na + 0);
    EXPECT_EQ(atoms(m), (std::array<int, 4>{-1, -1, -1, -1}));
    EXPECT_EQ(bonds(m), (std::array<int, 3>{0, -1, -1}));
    // Bond 1 shares an atom with bond 0 and bond 2 with bond 1, so all three are kept.
    apply_pick(m, na + 1);
    apply_pick(m, na + 2);
    EXPECT_EQ(bonds(m), (std::array<int, 3>{2, 1, 0}));
    // a bond not touching the newest one drops the older two
    apply_pick(m, na + 0);  // toggles 0 off: (2, 1, -1)
    EXPECT_EQ(bonds(m), (std::array<int, 3>{2, 1, -1}));
    destroy_model(m);

    // three bonds around one atom are no torsion chain
    model *s = create_model();
    for (int i = 0; i < 4; i++) model_add_atom(s, 5, i, i * i, 0);
    model_add_bond(s, 0, 1, 0);
    model_add_bond(s, 0, 2, 0);
    model_add_bond(s, 0, 3, 0);
    int sa = s->nr_atoms;
    apply_pick(s, sa + 0);
    apply_pick(s, sa + 1);
    // Each pair touches at atom 0, so touching the newest bond is not enough: the three must also
    // run in a row. The oldest is dropped and two stay.
    apply_pick(s, sa + 2);
    EXPECT_EQ(bonds(s), (std::array<int, 3>{2, 1, -1}));
    destroy_model(s);

    // unconnected bonds: only the newest stays
    model *u = chain(5);
    int ua = u->nr_atoms;
    apply_pick(u, ua + 0);
    apply_pick(u, ua + 3);
    EXPECT_EQ(bonds(u), (std::array<int, 3>{3, -1, -1}));
    destroy_model(u);
}

TEST(Picking, NicsAndSurfaceNames)
{
    model *m = chain(3);
    m->calc_data->nics = alloc_2d_double_block(2, 4);
    m->calc_data->nr_nics = 2;
    // names laid out as the drawing gives them: atoms, bonds, NICS, surface
    int base = m->nr_atoms + m->nr_bonds;
    // With 3 atoms and 2 bonds the NICS names start at 5, so the second point is 6. pick_nics
    // keeps this full name, not the index 1.
    ASSERT_EQ((int)pick_name_nics(m, 1), base + 1);
    apply_pick(m, 1);
    apply_pick(m, base + 1);
    EXPECT_EQ(m->pick_nics, base + 1);
    EXPECT_EQ(m->pick_atoms[0], 1);             // slots stay
    apply_pick(m, (long)pick_name_surface(m));  // the surface: nothing changes here
    EXPECT_EQ(m->pick_atoms[0], 1);
    EXPECT_EQ(m->pick_nics, base + 1);
    apply_pick(m, -1);
    EXPECT_EQ(m->pick_nics, -1);
    EXPECT_EQ(m->pick_atoms[0], -1);
    destroy_model(m);
}

TEST(Pointer, DragAndFlick)
{
    // A drag needs more than 3 whole pixels on either axis, in either direction.
    EXPECT_FALSE(is_drag(100.0f, 100.0f, 103, 97));
    EXPECT_TRUE(is_drag(100.0f, 100.0f, 104, 100));
    EXPECT_TRUE(is_drag(100.0f, 100.0f, 100, 96));
    EXPECT_FALSE(is_drag(100.9f, 100.0f, 97, 100));  // -3.9 truncates to -3

    // The release time as seconds and microseconds. A flick must come less than 100000
    // microseconds after it: 599999 is 99999 later and passes, 600000 does not.
    long rel[2] = {1000, 500000};
    EXPECT_TRUE(flick_test(1000, 599999, rel, 400, 100, 150, 100, 0));
    EXPECT_FALSE(flick_test(1000, 600000, rel, 400, 100, 150, 100, 0));  // too late
    EXPECT_FALSE(flick_test(1000, 599999, rel, 350, 100, 150, 100, 0));  // exactly 200 px
    EXPECT_FALSE(flick_test(1000, 599999, rel, 400, 100, 150, 100, 1));  // spinning
    long late[2] = {1000, 950000};
    // Only 60000 microseconds have passed, but the seconds differ, and that alone rules out a
    // flick.
    EXPECT_FALSE(flick_test(1001, 10000, late, 400, 100, 150, 100, 0));  // across the second
    // 142 pixels on both axes is about 200.8 in a straight line, so the limit of 200 applies to
    // the distance and not to each axis.
    EXPECT_TRUE(flick_test(1000, 500000, rel, 150 + 142, 100 + 142, 150, 100, 0));
}

TEST(Pointer, ZoomBoundsAndRotation)
{
    EXPECT_FLOAT_EQ(zoom_drag(30.0f, 100, 400, 120.0f), 40.0f);
    // The lower bound is fixed at 5, while the upper bound is the last argument, 120 here and 150
    // below.
    EXPECT_FLOAT_EQ(zoom_drag(30.0f, -10000, 400, 120.0f), 5.0f);
    EXPECT_FLOAT_EQ(zoom_drag(30.0f, 10000, 400, 120.0f), 120.0f);
    EXPECT_FLOAT_EQ(zoom_drag(150.0f, 10000, 400, 150.0f), 150.0f);
    EXPECT_FLOAT_EQ(z_rotation_angle(100, 400), 100.0f * 0.017453292f);
    float p[4];
    // One corner maps to (-1, 1) and the opposite one to (1, -1): pointer rows grow downwards, so
    // y changes sign.
    trackball_points(0, 0, 400, 500, 400, 500, p);
    EXPECT_FLOAT_EQ(p[0], -1.0f);
    EXPECT_FLOAT_EQ(p[1], 1.0f);
    EXPECT_FLOAT_EQ(p[2], 1.0f);
    EXPECT_FLOAT_EQ(p[3], -1.0f);
}

TEST(Timers, Periods)
{
    // Even the highest speed tested leaves a period of 1, not 0. The vibration, path, scan and
    // optimisation values below are also expected of player_period_ms in the playback tests, so
    // both have to change together.
    EXPECT_EQ(free_spin_period(100), 1);
    EXPECT_EQ(free_spin_period(1), 26);
    EXPECT_EQ(free_spin_period(10), 5);
    EXPECT_EQ(freq_anim_period(10), 11);
    EXPECT_EQ(freq_anim_period(100), 2);
    EXPECT_EQ(path_play_period(10), 46);
    EXPECT_EQ(scan_play_period(1), 251);
    EXPECT_EQ(geom_opt_play_period(10), 29);
    EXPECT_EQ(geom_opt_play_period(100), 4);
}

TEST(ViewModes, NamesAndPaths)
{
    // The position in this table is the view mode's number, so the order matters.
    const char *names[9] = {"CPK",          "Stick",   "Ball&Stick", "Tube",         "Ball",
                            "Ball&StickII", "Carcass", "TubeII",     "Ball&StickIII"};
    for (int i = 0; i < 9; i++) EXPECT_STREQ(view_mode_name(i), names[i]);
    EXPECT_EQ(view_mode_name(9), nullptr);
    // An unknown mode falls back to 5, Ball&StickII, whereas the name lookup returns null for it.
    EXPECT_EQ(checked_view_mode(9), 5);
    EXPECT_EQ(checked_view_mode(-1), 5);
    EXPECT_EQ(checked_view_mode(6), 6);
    // Toolbar ids do not follow the mode numbers: 150 is Ball, mode 4, and 158 is Carcass, mode 6.
    EXPECT_STREQ(toolbar_view_mode_path(150), "/Display/View Mode/Ball");
    EXPECT_STREQ(toolbar_view_mode_path(158), "/Display/View Mode/Carcass");
    EXPECT_EQ(toolbar_view_mode_path(159), nullptr);
}

TEST(Menus, GreyingFollowsTheModel)
{
    model *m = chain(2);
    for (const menu_sensitivity &s : viewer_sensitivities(m)) {
        SCOPED_TRACE(s.path);
        EXPECT_EQ(s.sensitive, 0);
    }
    // Three fields switch on four entries, as nr_mos alone governs both orbital entries. Every
    // other entry is checked to stay grey, so a new menu entry that depends on one of these fields
    // must be added to the condition below.
    m->calc_data->nr_mos = 3;
    m->calc_data->dipole[3] = 1.5;
    m->calc_data->opt_steps = 4;
    for (const menu_sensitivity &s : viewer_sensitivities(m)) {
        SCOPED_TRACE(s.path);
        bool on = s.path == "/Window/Orbitals" || s.path == "/Display/Orbital" ||
                  s.path == "/Display/Dipole Moment" || s.path == "/Window/Optimization Hist.";
        EXPECT_EQ(s.sensitive, on ? 1 : 0);
    }
    destroy_model(m);
}

TEST(Names, JobOutputAndCaptures)
{
    EXPECT_EQ(job_output_name("dir/job.vlm"), "dir/job.out");
    EXPECT_EQ(job_output_name("job"), "job.out");
    // Only a dot after the last slash begins an extension; the one in the directory name is left
    // alone.
    EXPECT_EQ(job_output_name("my.dir/job"), "my.dir/job.out");
    EXPECT_EQ(job_output_name("a.b.c"), "a.b.out");
    EXPECT_EQ(capture_file_name("mol_capture", 0), "mol_capture.jpg");
    EXPECT_EQ(capture_file_name("mol_capture", 1), "mol_capture1.jpg");
    EXPECT_EQ(capture_file_name("build_capture", 3), "build_capture3.jpg");
    EXPECT_EQ(viewer_title(nullptr, "a.vlm"), "VELMol: a.vlm");
    EXPECT_EQ(viewer_title("T", "a.vlm"), "VELMol: T");
}

TEST(Center, MiddleOfTheBox)
{
    model *m = chain(3);
    // Moving one atom makes the box 5.8 by 4, with its middle at (2.9, 2.0). The mean of the atoms
    // would give y 1.33, so the two cannot be confused.
    m->atom_coords[1][1] = 4.0;
    float c[3];
    viewer_center_point(m, c);
    EXPECT_FLOAT_EQ(c[0], 2.9f);
    EXPECT_FLOAT_EQ(c[1], 2.0f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    destroy_model(m);
}

}  // namespace

TEST(ViewerRules, ReadSummaryCountsAndShowsTheFirstTenLines)
{
    EXPECT_EQ(read_summary_text("a.vlm", 0, ""), "");
    EXPECT_EQ(read_summary_text("a.vlm", 1, "velmol: Input error.\n"),
              "Reading a.vlm gave 1 problem (all of them on standard error):\n\nvelmol: Input error.\n");
    std::string many;
    for (int i = 1; i <= 12; i++) many += "line " + std::to_string(i) + "\n";
    // The problem count and the text are independent: 6 is reported as given although the text has
    // 12 lines.
    std::string t = read_summary_text("b.vlm", 6, many);
    EXPECT_EQ(t.find("Reading b.vlm gave 6 problems"), 0u);
    EXPECT_NE(t.find("line 10\n...\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("line 11"), std::string::npos);
    // exactly ten lines: nothing left out
    std::string ten = many.substr(0, many.find("line 11"));
    EXPECT_EQ(read_summary_text("c", 10, ten).find("..."), std::string::npos);
}
