// Molecule records: creation defaults, the switches display records start
// from, growth, conversion between the two
// roles, undo snapshots, the clipboard and the element tables.
#include <gtest/gtest.h>

#include <cstring>

#include "velmol/core/records.h"

using namespace velmol;

// Exercises the molecule records through their create, resize, convert, copy and destroy calls and
// compares fields with literal numbers. Viewer records carry calc_data and a null build, builder
// records a build and a null calc_data, and the conversion test crosses between the two. The
// growth tests write at the last index of an array after a resize, because an array that did not
// follow the capacity would be overrun there. Snapshots and the clipboard are checked as copies
// with arrays of their own, and the tables by index and by name.
TEST(CoreRecords, FreshRecordsHaveTheirDefaults)
{
    model *m = create_model();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->max_atoms, 100);
    EXPECT_EQ(m->max_bonds, 200);
    // An empty box is inside out, minimum above maximum, so a scan that takes the smaller and
    // larger of each coordinate replaces both ends at its first atom.
    EXPECT_EQ(m->bbox_min[0], 10000);
    EXPECT_EQ(m->bbox_max[2], -10000);
    EXPECT_EQ(m->pick_atoms[3], -1);
    EXPECT_EQ(m->build, nullptr);
    calc_data *c = m->calc_data;
    // With no dipole read the fourth component holds 10000 rather than 0, since a dipole of zero
    // is a real result.
    EXPECT_EQ(c->dipole[3], 10000);
    EXPECT_EQ(c->long_axis[0], 10000);
    EXPECT_EQ(c->traj_steps, -1);
    // Orbitals count from 0, so "none occupied" has to be -1; a 0 would name the first orbital.
    EXPECT_EQ(c->homo_alpha, -1);
    EXPECT_EQ(c->homo_beta, -1);
    for (int k = 0; k < MO_SETS; k++) { EXPECT_EQ(c->mo_coef[k], nullptr); }
    EXPECT_EQ(c->disp_opt->grid_res, 30);
    EXPECT_EQ(c->disp_opt->freq_axis[1], 3500);
    EXPECT_EQ(m->anim_opt->persp_angle, 45);
    destroy_model(m);

    bmodel *b = create_empty_bmodel();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->calc_data, nullptr);
    // The builder's empty box is inside out too, but with ends 9 and -9, so a test for 10000 does
    // not recognise it.
    EXPECT_EQ(b->bbox_min[1], 9);
    EXPECT_EQ(b->bbox_max[1], -9);
    build *bd = b->build;
    EXPECT_EQ(bd->nr_constr, 0);
    EXPECT_EQ(bd->constraints[0].atoms[0], -1);
    EXPECT_EQ(bd->constraints[0].comp_value, 1.0);
    for (int s = 0; s < 3; s++) { EXPECT_EQ(bd->fusion[s].fuse_bond, -1); }
    EXPECT_EQ(bd->display->opt_cycles, 500);
    EXPECT_EQ(bd->display->plane_points[2][0], -999999.9);
    EXPECT_FLOAT_EQ(bd->display->opt_gtol, 3e-4f);
    destroy_bmodel(b);
}

// Each display record takes the switches it is given and no others: two
// windows' switches give two records of their own, and a record made
// without a window's starts where a file without $options does.
TEST(CoreRecords, DisplayOptionsTakeTheSwitchesTheyAreGiven)
{
    option_switches file_default;
    option_switches flipped;
    // Every switch gets the opposite of its default and the mode goes from 5 to 2, so a field that
    // ignores its switch fails in the second case.
    flipped.mol_mode = 2;
    flipped.labels = flipped.coordinates = flipped.hydro_hide = 1;
    flipped.auto_selection = flipped.auto_torsion = 0;
    flipped.chiral_anim = flipped.connect_anim = flipped.zoom_anim = 0;
    flipped.angle_presets = flipped.plane_shift = 0;
    struct expected {
        const option_switches *given;
        int draw_mode, labels, coords, h_hide, selection, torsion;
        int chiral, connect, zoom, presets, shift;
    } cases[] = {{&file_default, 5, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1},
                 {&flipped, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}};
    build_disp_opt shown[2] = {};  // no drawing-plane arrays
    disp_opt viewed[2];
    // Both windows' records are filled before either is checked: if they shared state, the first
    // would show the second's switches.
    for (int i = 0; i < 2; i++) {
        init_build_disp_opt(&shown[i], *cases[i].given);
        init_disp_opt(&viewed[i], *cases[i].given);
    }
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const expected &e = cases[i];
        const build_disp_opt &d = shown[i];
        EXPECT_EQ(d.draw_mode, e.draw_mode);
        EXPECT_EQ(d.labels_shown, e.labels);
        EXPECT_EQ(d.coords_shown, e.coords);
        EXPECT_EQ(d.h_hide, e.h_hide);
        EXPECT_EQ(d.selection_mode, e.selection);
        EXPECT_EQ(d.torsion_mode, e.torsion);
        EXPECT_EQ(d.chiral_anim_on, e.chiral);
        EXPECT_EQ(d.connect_anim_on, e.connect);
        EXPECT_EQ(d.zoom_anim_on, e.zoom);
        EXPECT_EQ(d.angle_presets_on, e.presets);
        EXPECT_EQ(d.plane_shift_on, e.shift);
        // the viewer's record takes the drawing mode; its labels,
        // coordinates and hydrogens the window's menu ticks
        EXPECT_EQ(viewed[i].draw_mode, e.draw_mode);
        EXPECT_EQ(viewed[i].labels_shown, 0);
        EXPECT_EQ(viewed[i].h_hide, 0);
    }
    model *m = create_model();
    bmodel *b = create_empty_bmodel();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(m->calc_data->disp_opt->draw_mode, 5);
    EXPECT_EQ(b->build->display->draw_mode, 5);
    EXPECT_EQ(b->build->display->selection_mode, 1);
    EXPECT_EQ(b->build->display->labels_shown, 0);
    destroy_model(m);
    destroy_bmodel(b);
}

// Each add leaves at least one unused slot, so the arrays grow when the count reaches the capacity
// and not at the next add: the 100th atom takes 100 atom slots to 200 and 200 bond slots to 400.
TEST(CoreRecords, GrowthKeepsContentsAndOneFreeSlot)
{
    model *m = create_model();
    EXPECT_EQ(m->calc_data->normal_modes, nullptr);  // made when a molecule has vibrations
    // Made before the atoms are added, so that the growth at the 100th atom has vibration arrays
    // to carry along.
    ASSERT_EQ(ensure_normal_modes(m, 0), 1);
    for (int i = 0; i < 100; i++) { ASSERT_EQ(model_add_atom(m, i % 100, i, 2.0 * i, 0), i); }
    EXPECT_EQ(m->max_atoms, 200);  // grown when the 100th atom arrived
    // Written after the first growth, at the last mode, the last atom in use and the last axis;
    // the reservation below has to bring it over.
    m->calc_data->normal_modes[499][99][2] = 7.5f;
    m->calc_data->nmr_shielding[99] = 3.0f;
    // The second hundred bonds repeat the atom pairs of the first, and each still gets a new
    // index: adding does not look for duplicates. Bond 199 has order 199 % 8 = 7.
    for (int j = 0; j < 200; j++) { ASSERT_EQ(model_add_bond(m, j % 100, (j + 1) % 100, j % 8), j); }
    EXPECT_EQ(m->max_bonds, 400);  // grown together with the atoms
    EXPECT_EQ(m->atom_coords[99][1], 198.0);
    EXPECT_EQ(m->calc_data->normal_modes[499][99][2], 7.5f);
    EXPECT_EQ(m->calc_data->nmr_shielding[99], 3.0f);
    EXPECT_EQ(m->bonds[199][2], 7);
    // one reservation gives the capacity of repeated growth
    ASSERT_EQ(reserve_model(m, 1234, 0), 1);
    // Room is rounded up to whole hundreds, 1234 to 1300, and the bonds get twice that although 0
    // were asked for.
    EXPECT_EQ(m->max_atoms, 1300);
    EXPECT_EQ(m->max_bonds, 2600);
    EXPECT_EQ(m->calc_data->normal_modes[499][99][2], 7.5f);
    m->calc_data->normal_modes[3][1299][0] = 1.0f;
    EXPECT_EQ(m->atom_coords[99][1], 198.0);
    destroy_model(m);
    bmodel *b = create_empty_bmodel();
    // The model has no atoms here: adding a bond does not compare its ends with the atom count.
    for (int j = 0; j < 200; j++) { ASSERT_EQ(model_add_bond(b, 0, 1, 0), j); }
    EXPECT_EQ(b->max_bonds, 400);  // grown when the 200th bond arrived
    // The last slot of the grown flags: they follow the bond capacity, and new slots start at 0.
    EXPECT_EQ(b->build->bond_sel_full[399], 0);
    destroy_bmodel(b);
}

// Atoms and bonds added one by one: the capacity doubles, so a large
// molecule is copied a few times, not once per hundred atoms; every array
// follows the capacity.
TEST(CoreRecords, GrowthOneByOneDoubles)
{
    bmodel *b = create_empty_bmodel();
    int growths = 0, last = b->max_atoms;
    for (int i = 0; i < 20000; i++) {
        ASSERT_EQ(model_add_atom(b, 5, i, 0, 0), i);
        if (b->max_atoms != last) growths++;
        last = b->max_atoms;
        ASSERT_GT(b->max_atoms, b->nr_atoms);
    }
    // From 100 slots, doubling passes 20000 at 25600, after eight growths; steps of a hundred
    // would take about 200.
    EXPECT_LE(growths, 10);
    EXPECT_EQ(b->max_bonds, 2 * b->max_atoms);
    // Bond j joins atoms j and j + 1, so 19999 bonds make one chain and the last, index 19998,
    // ends at atom 19999.
    for (int j = 0; j + 1 < 20000; j++) ASSERT_EQ(model_add_bond(b, j, j + 1, 0), j);
    EXPECT_EQ(b->atom_coords[19999][0], 19999.0);
    EXPECT_EQ(b->bonds[19998][1], 19999);
    // the builder's flags and the type arrays reach the capacity
    b->build->sel_full[b->max_atoms - 1] = 1;
    b->build->hidden[b->max_atoms - 1] = 1;
    b->build->bond_sel_full[b->max_bonds - 1] = 1;
    b->uff_type[b->max_atoms - 1] = 1;
    b->atom_coords[b->max_atoms - 1][2] = 1;
    b->bonds[b->max_bonds - 1][2] = 1;
    destroy_bmodel(b);

    model *m = create_model();
    ASSERT_EQ(ensure_normal_modes(m, 0), 1);
    growths = 0;
    last = m->max_atoms;
    for (int i = 0; i < 3000; i++) {
        ASSERT_EQ(model_add_atom(m, 0, i, 0, 0), i);
        if (m->max_atoms != last) growths++;
        last = m->max_atoms;
    }
    // From 100 to 3200 slots is five doublings.
    EXPECT_LE(growths, 6);
    m->calc_data->normal_modes[MAX_VIB - 1][m->max_atoms - 1][2] = 1.0f;
    m->calc_data->nmr_shielding[m->max_atoms - 1] = 1.0f;
    destroy_model(m);
}

TEST(CoreRecords, ConversionCopiesSharedDataOnly)
{
    model *m = create_model();
    while (m->max_atoms < 300) ASSERT_EQ(resize_model(m), 1);
    // resize_model adds a hundred atom slots a call, where adding atoms doubles them: two calls
    // give 300 atoms and 600 bonds.
    EXPECT_EQ(m->max_bonds, 600);
    for (int i = 0; i < 250; i++) model_add_atom(m, 5, i, 0, 0);
    for (int j = 0; j < 10; j++) model_add_bond(m, j, j + 1, 0);
    // One field of each kind: the pick must come back as -1 in the builder record, the type must
    // be copied.
    m->pick_atoms[0] = 3;
    m->sybyl_type[7] = 3;
    // Null on entry, so the call makes the record and stores it through the pointer.
    bmodel *b = nullptr;
    model_to_bmodel(&b, m);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->max_atoms, 300);
    EXPECT_EQ(b->max_bonds, 600);
    EXPECT_EQ(b->nr_atoms, 250);
    EXPECT_EQ(b->nr_bonds, 10);
    EXPECT_EQ(b->pick_atoms[0], -1);
    EXPECT_EQ(b->sybyl_type[7], 3);
    EXPECT_EQ(b->atom_coords[249][0], 249.0);
    model *back = bmodel_to_model(b);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->nr_atoms, 250);
    EXPECT_NE(back->calc_data, nullptr);
    EXPECT_EQ(back->build, nullptr);
    destroy_model(back);
    model_to_bmodel(&b, nullptr);  // nothing happens
    EXPECT_EQ(bmodel_to_model(nullptr), nullptr);
}

TEST(CoreRecords, UndoSnapshotsAndTheList)
{
    bmodel *b = create_empty_bmodel();
    for (int i = 0; i < 3; i++) model_add_atom(b, i, i, 0, 0);
    model_add_bond(b, 0, 1, 1);
    model_add_bond(b, 1, 2, 0);
    undo_node *n1 = create_undo_node(b, 5);
    ASSERT_NE(n1, nullptr);
    // The model is changed after the snapshot; arrays shared with the node would show 42 and order
    // 2 below.
    b->atom_coords[0][0] = 42;
    b->bonds[0][2] = 2;
    EXPECT_EQ(n1->nr_atoms, 3);
    EXPECT_EQ(n1->nr_bonds, 2);
    EXPECT_EQ(n1->atom_coords[0][0], 0.0);
    EXPECT_EQ(n1->bonds[0][2], 1);
    EXPECT_EQ(n1->action, 5u);
    undo_node *n2 = create_undo_node(b, 6), *n3 = create_undo_node(b, 7);
    n1->next = n2;
    n2->prev = n1;
    n2->next = n3;
    n3->prev = n2;
    n1->next = n2;
    destroy_undo_list(n2);  // n1 and its link stay
    EXPECT_EQ(n1->nr_atoms, 3);
    // The single-node call is needed here: the link of n1 still names the freed n2, and the list
    // call would follow it.
    destroy_undo_node(n1);
    destroy_bmodel(b);
}

TEST(CoreRecords, ClipboardGrows)
{
    clipb *c = create_clipboard();
    ASSERT_NE(c, nullptr);
    // The last row of each starting array is filled, so a resize that copies one row too few loses
    // it.
    c->atom_coords[99][2] = 1.5;
    c->bonds[199][1] = 4;
    ASSERT_EQ(resize_clipb(c), 1);
    EXPECT_EQ(c->max_atoms, 200);
    EXPECT_EQ(c->max_bonds, 400);
    EXPECT_EQ(c->atom_coords[99][2], 1.5);
    EXPECT_EQ(c->bonds[199][1], 4);
    EXPECT_EQ(resize_clipb(nullptr), 0);
    destroy_clipb(c);
}

TEST(CoreRecords, ElementTablesAndSymbols)
{
    // The index is the atomic number less one: H is 0, C is 5 and Mt, 109, is 108. Symbols of one
    // letter are padded with a blank.
    EXPECT_STREQ(config_elements.config_name[0], "H ");
    EXPECT_STREQ(config_elements.config_name[108], "Mt");
    EXPECT_STREQ(config_elements.config_name[111], "OO");
    EXPECT_FLOAT_EQ(config_elements.config_weight[5], 12.011f);
    EXPECT_FLOAT_EQ(config_elements.bond_len[5], 2.93f);
    EXPECT_FLOAT_EQ(config_elements.bond_len[111], 0.525f);
    EXPECT_FLOAT_EQ(config_elements.bond_len[92], 0.0f);  // Np on
    EXPECT_FLOAT_EQ(config_elements.config_radius[112], -1.0f);
    struct c {
        const char *s;
        int e;
    } cases[] = {{"C", 5},    {"c", 5},    {"CL", 16},  {"Cl1", 16}, {"h2", 0}, {"OO", 111},
                 {"oo", 111}, {"Du", 111}, {"Xx", 112}, {"lp", 110}, {"", 111}, {"Fe.oh", 25}};
    // Case does not matter, and digits or a dot after the symbol are dropped: "Cl1" gives 16 and
    // "Fe.oh" 25. An empty name is taken as the dummy, 111, an unknown one as 112.
    for (const c &t : cases) {
        char buf[16];
        // The name is copied into a buffer, so the call never works on a string literal.
        std::snprintf(buf, sizeof buf, "%s", t.s);
        EXPECT_EQ(get_atom_type_num(buf), t.e) << t.s;
    }
    EXPECT_STREQ(bond_order_name(4), "aromatic");
    EXPECT_STREQ(bond_order_name(-2), "undetermined");
    // An order without a name gets a fixed text, while -2 is negative and still has a name of its
    // own.
    EXPECT_STREQ(bond_order_name(99), "unknown");
}
