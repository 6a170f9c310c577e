// The action table driven as a user's clicks would drive it: molecules built
// from element blocks and fragments and saved, checked by RDKit's canonical
// SMILES, and the steps of single tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "velmol/builder/action_steps.h"
#include "velmol/builder/action_table.h"
#include "velmol/builder/builder_edit.h"
#include "velmol/builder/clipboard.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/builder/tests/builder_test_util.h"
#include "velmol/builder/tests/join_test_util.h"
#include "velmol/core/document.h"
#include "velmol/core/records.h"
#include "velmol/core/topology.h"
#include "velmol/builder/tool_actions.h"
#include "velmol/builder/undo.h"

using namespace velmol;

namespace {

// The window of the tests: an item at pixel column 1000 + its pick number,
// empty space elsewhere, whose world point is the pixel position / 10.
struct Window {
    // Owned by the window. The destructor's body destroys the molecule while the undo list, a
    // member, still exists.
    bmodel *m = create_empty_bmodel();
    undo_list undo;
    build_dispatch d;
    std::vector<model *> fragments;
    std::vector<std::string> messages;
    int redraws = 0;
    long usec = 0;

    // Pick numbers run through the atoms first and then the bonds. With 5 atoms and 4 bonds,
    // columns 1000 to 1004 are atoms, 1005 to 1008 bonds, and 1009 is empty again. The row does
    // not matter.
    static int pick(void *data, double x, double)
    {
        Window *w = (Window *)data;
        int p = x >= 1000 ? (int)(x - 1000) : -1;
        return p < w->m->nr_atoms + w->m->nr_bonds ? p : -1;
    }
    static void world(void *, double x, double y, double *xyz)
    {
        xyz[0] = x / 10;
        xyz[1] = y / 10;
        xyz[2] = 0;
    }
    // Stored as "title: text", the form the tests compare with.
    static void message(void *data, const char *text, const char *title, int)
    {
        ((Window *)data)->messages.push_back(std::string(title) + ": " + text);
    }
    static void redraw(void *data) { ((Window *)data)->redraws++; }
    // The box pick: the atoms listed in box_atoms lie inside any rectangle.
    std::vector<int> box_atoms;
    // Ignores the rectangle; like a real box pick it marks the atoms in the selection flags and
    // gives their number.
    static int box(void *data, bmodel *m, const double *)
    {
        Window *w = (Window *)data;
        for (int a : w->box_atoms) m->build->sel_full[a] = 1;
        return (int)w->box_atoms.size();
    }

    Window()
    {
        init_build_dispatch(&d, m);
        d.services.pick = pick;
        d.services.world_point = world;
        d.services.message = message;
        d.services.redraw = redraw;
        d.services.box_select = box;
        d.services.data = this;
        m->build->display->torsion_mode = 0;
        // The list has to be attached before it is restarted, so that the tests' steps are
        // recorded in this window's own list.
        attach_undo_list(m, &undo);
        restart_undo(m);
    }
    ~Window()
    {
        for (model *f : fragments) destroy_model(f);
        destroy_bmodel(m);
    }
    // The dispatcher merely points at the fragment. The window keeps each one chosen until its
    // end, so switching fragments in the middle of a test leaves no dangling pointer.
    void choose(const char *fragment)
    {
        model *f = jt::fragment(fragment);
        fragments.push_back(f);
        d.fragment = f;
    }
    builder_event at(int kind, int button, double x, double y, int state = 0)
    {
        builder_event e;
        e.kind = kind;
        e.button = button;
        e.state = state;
        e.x = x;
        e.y = y;
        e.sec = 100;
        // Event times step by 0.3 s but the second stays at 100, so the microseconds wrap: 300000,
        // 600000, 900000, then 200000.
        e.usec = (usec += 300000) % 1000000;
        return e;
    }
    // The pointer comes over the item, then a click there.
    void click_item(int item, int button = 1, int state = 0)
    {
        // The motion without a button comes first because the attach action works on the hovered
        // atom; a bare press and release would not attach.
        double x = 1000 + item;
        builder_event e = at(BEV_MOTION, 0, x, 50, state);
        build_motion(&d, &e);
        e = at(BEV_PRESS, button, x, 50, state);
        build_press(&d, &e);
        e = at(BEV_RELEASE, button, x, 50, state);
        build_release(&d, &e);
    }
    void click_space(double x, double y, int button = 1)
    {
        // No motion is sent, and press and release share one pixel, so this counts as a click and
        // not as a drag.
        builder_event e = at(BEV_PRESS, button, x, y);
        build_press(&d, &e);
        e = at(BEV_RELEASE, button, x, y);
        build_release(&d, &e);
    }
    // A button-1 drag from one item (or space) to another.
    void drag(double x0, double y0, double x1, double y1, int button = 1, int state = 0)
    {
        builder_event e = at(BEV_PRESS, button, x0, y0, state);
        build_press(&d, &e);
        // Motions report the held button in their state, while the press and the release name it
        // in their button field. Two motions are sent, one halfway and one at the end, so a drag
        // action sees more than a single jump.
        int held = button == 1 ? BEV_BUTTON1 : button == 2 ? BEV_BUTTON2 : BEV_BUTTON3;
        e = at(BEV_MOTION, 0, (x0 + x1) / 2, (y0 + y1) / 2, state | held);
        build_motion(&d, &e);
        e = at(BEV_MOTION, 0, x1, y1, state | held);
        build_motion(&d, &e);
        e = at(BEV_RELEASE, button, x1, y1, state);
        build_release(&d, &e);
    }
    // Depends on the current atom count, so the item has to be worked out again after an edit that
    // adds or removes atoms.
    int bond_item(int bond) const { return m->nr_atoms + bond; }
    unsigned last_kind() const { return get_undo_state(m).undo_kind; }
    // the snapshot equal to the molecule, in whichever list edits it
    undo_node *current() const { return undo_list_of(m)->cur; }
};

// An open valence whose bond has the order code, preferring one on atom.
int valence_with_order(const bmodel *m, int order)
{
    for (int i = 0; i < m->nr_atoms; ++i) {
        if (m->atom_type[i] != ELEM_OO) continue;
        // The order is read from the bond to the valence's neighbour; a valence without a bond
        // gives no bond number and is passed over.
        int o = get_bond_pair(i, m->bonds, m->nr_bonds);
        int k = get_bond_number(i, o, m->bonds, m->nr_bonds);
        if (k >= 0 && m->bonds[k][2] == order) return i;
    }
    return -1;
}

// Every open valence clicked with the Replace tool, hydrogen being the
// current element: the molecule filled by clicks alone.
void replace_valences_by_hydrogens(Window &w)
{
    build_disp_opt *d = w.m->build->display;
    // Element codes start at 0 for hydrogen, so carbon is 5, oxygen 7 and phosphorus 14 throughout
    // these tests. The two force-field types have to be set along with the element, as the
    // replaced atom takes them over.
    d->cur_element = 0;
    d->cur_sybyl = 13;
    d->cur_uff = 1;
    w.m->build->tool = TOOL_REPLACE;
    // The valences are collected anew after each click, since an edit may renumber atoms. The
    // assertion that one valence has gone also ends the loop when a click has no effect; without
    // it the loop could run forever.
    for (std::vector<int> v = jt::open_valences(w.m); !v.empty(); v = jt::open_valences(w.m)) {
        const int before = (int)v.size();
        w.click_item(v[0]);
        ASSERT_EQ((int)jt::open_valences(w.m).size(), before - 1);
        EXPECT_EQ(w.last_kind(), 18u);
    }
}

int first_of(const bmodel *m, int elem)
{
    for (int i = 0; i < m->nr_atoms; ++i)
        if (m->atom_type[i] == elem) return i;
    return -1;
}

}  // namespace

// Joining two pieces uses up one open valence on either side. The carbon block has 5 atoms, so two
// of them make 5 + 5 - 2 = 8, and the oxygen block's 3 atoms bring 8 + 3 - 2 = 9: three heavy
// atoms and six valences, hence six hydrogens at the end.
TEST(BuildByClicks, Ethanol)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("carbon_block.vlf");
    w.click_space(100, 100);
    ASSERT_EQ(w.m->nr_atoms, 5);
    EXPECT_EQ(w.last_kind(), 3u);
    w.click_item(jt::open_valences(w.m)[0]);
    ASSERT_EQ(w.m->nr_atoms, 8);
    EXPECT_EQ(w.last_kind(), 32u);
    w.choose("oxygen_block.vlf");
    // Both carbons are alike here, so whichever valence is taken the product is ethanol.
    w.click_item(jt::open_valences(w.m)[2]);
    ASSERT_EQ(w.m->nr_atoms, 9);
    EXPECT_EQ(w.last_kind(), 32u);
    replace_valences_by_hydrogens(w);
    EXPECT_EQ(jt::count_element(w.m, 0), 6);
    EXPECT_EQ(jt::rdkit_smiles(w.m), jt::expected_smiles("build_ethanol"));
}

TEST(BuildByClicks, BenzeneAndToluene)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("benzene.vlf");
    w.click_space(50, 80);
    ASSERT_EQ(w.m->nr_atoms, 12);
    EXPECT_EQ(jt::rdkit_smiles(w.m), jt::expected_smiles("build_benzene"));
    // A methyl on one of the hydrogens, through the Default tool's right
    // button as the Add tool's twin.
    w.m->build->tool = TOOL_DEFAULT;
    w.choose("carbon_block.vlf");
    w.click_item(first_of(w.m, 0), 3);
    // The clicked hydrogen gives way and the block loses one valence: 12 - 1 + 5 - 1 = 15.
    ASSERT_EQ(w.m->nr_atoms, 12 - 1 + 5 - 1);
    EXPECT_EQ(w.last_kind(), 32u);
    replace_valences_by_hydrogens(w);
    EXPECT_EQ(jt::rdkit_smiles(w.m), jt::expected_smiles("build_toluene"));
}

// Checks that the attach action respects bond orders. The sp2 block brings two single valences and
// a double one, and the oxo block fits the double one alone.
TEST(BuildByClicks, Acetamide)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("carbon_block.vlf");
    w.click_space(100, 100);
    w.choose("carbon_sp2_block.vlf");
    w.click_item(jt::open_valences(w.m)[0]);
    ASSERT_EQ(w.m->nr_atoms, 4 + 4 - 1);
    // The carbonyl oxygen goes on the double valence only.
    w.choose("oxo_block.vlf");
    int single = valence_with_order(w.m, 0);
    // Attaching the oxo block to a single valence is refused, so the count stays at 7.
    w.click_item(single);
    EXPECT_EQ(w.m->nr_atoms, 7);
    int dbl = valence_with_order(w.m, 1);
    ASSERT_GE(dbl, 0);
    w.click_item(dbl);
    // The oxo block has 2 atoms and the join removes two valences, 7 + 2 - 2 = 7; the count cannot
    // show success, so the vanished double valence is checked next.
    ASSERT_EQ(w.m->nr_atoms, 7);
    EXPECT_EQ(valence_with_order(w.m, 1), -1);
    // The nitrogen on the carbonyl carbon's single valence.
    int carbonyl = -1;
    // After the join there is one double bond left to find, C=O; its end of element code 5 is the
    // carbonyl carbon.
    for (int j = 0; j < w.m->nr_bonds; ++j)
        if (w.m->bonds[j][2] == 1)
            carbonyl = w.m->atom_type[w.m->bonds[j][0]] == 5 ? w.m->bonds[j][0] : w.m->bonds[j][1];
    ASSERT_GE(carbonyl, 0);
    std::vector<int> on_carbonyl = jt::open_valences(w.m, carbonyl);
    // Of the sp2 carbon's three valences one went to the methyl carbon and one to the oxygen.
    ASSERT_EQ(on_carbonyl.size(), 1u);
    w.choose("nitrogen_block.vlf");
    w.click_item(on_carbonyl[0]);
    replace_valences_by_hydrogens(w);
    EXPECT_EQ(jt::rdkit_smiles(w.m), jt::expected_smiles("build_acetamide"));
}

TEST(BuildByClicks, PropanalTypesFollowReplaceBondOrderAndDeleteValence)
{
    // C-C-C from carbon blocks; an open valence of the last carbon replaced
    // by an oxygen, its bond made double, one of the carbon's two open
    // valences left deleted: the carbonyl carbon and oxygen carry the types
    // of their bonds after every step (sp2 once the bond is double).
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("carbon_block.vlf");
    w.click_space(100, 100);
    const int c1 = first_of(w.m, 5);
    w.click_item(jt::open_valences(w.m, c1)[0]);
    // The new carbon is found by element and by not being a carbon already known, since joining
    // does not promise where its number will be.
    int c2 = -1;
    for (int i = 0; i < w.m->nr_atoms; ++i)
        if (w.m->atom_type[i] == 5 && i != c1) c2 = i;
    ASSERT_GE(c2, 0);
    w.click_item(jt::open_valences(w.m, c2)[0]);
    int c3 = -1;
    for (int i = 0; i < w.m->nr_atoms; ++i)
        if (w.m->atom_type[i] == 5 && i != c1 && i != c2) c3 = i;
    ASSERT_GE(c3, 0);
    // One of the block's four valences was used by the join.
    ASSERT_EQ(jt::open_valences(w.m, c3).size(), 3u);

    build_disp_opt *d = w.m->build->display;
    d->cur_element = 7;
    d->cur_sybyl = 8;
    d->cur_uff = 16;
    w.m->build->tool = TOOL_REPLACE;
    const int o = jt::open_valences(w.m, c3)[0];
    w.click_item(o);
    ASSERT_EQ(w.m->atom_type[o], 7);
    EXPECT_EQ(w.m->sybyl_type[o], 8);  // O.3, O_3 on a single bond
    EXPECT_EQ(w.m->uff_type[o], 16);
    EXPECT_EQ(w.m->sybyl_type[c3], 1);

    w.m->build->tool = TOOL_BOND_ORDER;
    // A choice of -1 steps the order on from the present one: single becomes double here, aromatic
    // becomes single in the benzene test below.
    w.m->build->bond_order_choice = -1;
    const int co = get_bond_number(c3, o, w.m->bonds, w.m->nr_bonds);
    ASSERT_GE(co, 0);
    w.click_item(w.bond_item(co));
    ASSERT_EQ(w.m->bonds[co][2], BOND_DOUBLE);
    EXPECT_EQ(w.last_kind(), 21u);
    // Both ends must be retyped, not just the bond changed, or the next optimisation would treat
    // the pair as sp3.
    EXPECT_EQ(w.m->sybyl_type[c3], 2);  // C.2, C_2
    EXPECT_EQ(w.m->uff_type[c3], 10);
    EXPECT_EQ(w.m->sybyl_type[o], 9);  // O.2, O_2
    EXPECT_EQ(w.m->uff_type[o], 19);

    w.m->build->tool = TOOL_DELETE_VALENCE;
    std::vector<int> left = jt::open_valences(w.m, c3);
    ASSERT_EQ(left.size(), 2u);
    // the one before the last atom, so that the last atom takes its number
    const int gone = std::min(left[0], left[1]);
    const int atoms = w.m->nr_atoms;
    // Deleting an atom moves the last atom into the freed number. If c3 is the last atom it is
    // found at gone afterwards; otherwise its number stands, because gone is a different atom.
    const int c3_after = c3 == atoms - 1 ? gone : c3;
    w.click_item(gone);
    ASSERT_EQ(w.m->nr_atoms, atoms - 1);
    EXPECT_EQ(w.last_kind(), 20u);
    EXPECT_EQ(w.m->sybyl_type[c3_after], 2);
    EXPECT_EQ(w.m->uff_type[c3_after], 10);
    EXPECT_EQ(jt::open_valences(w.m, c3_after).size(), 1u);
    // The open valences left are 3 on the first carbon, 2 on the second and 1 on the carbonyl
    // carbon. Filling them must not turn the carbonyl carbon back to sp3.
    EXPECT_EQ(hydro_fill(w.m, 0), 6);
    EXPECT_EQ(w.m->sybyl_type[c3_after], 2);
    EXPECT_EQ(w.m->uff_type[c3_after], 10);
}

TEST(Actions, DeleteValenceRetypesTheAtomThatTookTheLastNumber)
{
    // A phosphorus stored last with four neighbours (P_3+q), an open
    // valence stored first among them: the valence deleted, the phosphorus
    // moves into its number and, with three neighbours left, types P_3+3
    // there; its hydrogens keep their types.
    Window w;
    bmodel *m = w.m;
    const double xyz[5][3] = {{-2.6, 0, 0}, {0.9, 2.5, 0}, {0.9, -1.2, 2.2}, {0.9, -1.2, -2.2}, {0, 0, 0}};
    // The order matters: the valence at 0 is the one to delete and the phosphorus at 4 is the last
    // atom, so the deletion moves exactly the atom that has to be retyped.
    const int elem[5] = {ELEM_OO, 0, 0, 0, 14};  // valence, H, H, H, P
    for (int i = 0; i < 5; ++i) {
        model_add_atom(m, elem[i], xyz[i][0], xyz[i][1], xyz[i][2]);
        m->sybyl_type[i] = i == 0 ? 32 : i < 4 ? 13 : 12;  // P.3
        m->uff_type[i] = i == 0 ? 0 : i < 4 ? 1 : 29;      // P_3+q
    }
    for (int i = 0; i < 4; ++i) model_add_bond(m, 4, i, BOND_SINGLE);
    // The atoms were added directly, without snapshots, so the list is restarted to begin from
    // this molecule.
    restart_undo(m);
    m->build->tool = TOOL_DELETE_VALENCE;
    w.click_item(0);
    ASSERT_EQ(m->nr_atoms, 4);
    ASSERT_EQ(m->atom_type[0], 14);  // the phosphorus took number 0
    EXPECT_EQ(w.last_kind(), 20u);
    // Shows that the bonds followed the phosphorus from number 4 to 0.
    EXPECT_EQ(get_bond_count(0, m->bonds, m->nr_bonds), 3);
    EXPECT_EQ(m->uff_type[0], 27);
    EXPECT_EQ(m->sybyl_type[0], 12);
    for (int h = 1; h < 4; ++h) {
        EXPECT_EQ(m->sybyl_type[h], 13) << h;
        EXPECT_EQ(m->uff_type[h], 1) << h;
    }
}

TEST(Actions, InsertNeedsAClick)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("carbon_block.vlf");
    // Ten pixels of travel make this a drag, which inserts nothing.
    w.drag(100, 100, 110, 100);
    EXPECT_EQ(w.m->nr_atoms, 0);
    // 3 pixels in both directions still count as a click.
    builder_event e = w.at(BEV_PRESS, 1, 100, 100);
    build_press(&w.d, &e);
    e = w.at(BEV_RELEASE, 1, 103, 97);
    build_release(&w.d, &e);
    EXPECT_EQ(w.m->nr_atoms, 5);
    // Without a fragment: one open valence at the world point.
    w.d.fragment = nullptr;
    w.click_space(300, 200);
    ASSERT_EQ(w.m->nr_atoms, 6);
    EXPECT_EQ(w.m->atom_type[5], ELEM_OO);
    // Pixel (300, 200) is world point (30, 20, 0) in this window; the new valence is the sixth
    // atom, number 5.
    EXPECT_EQ(w.m->atom_coords[5][0], 30.0);
    EXPECT_EQ(w.m->atom_coords[5][1], 20.0);
}

TEST(Actions, AttachOnlyOnTheHoveredAtom)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("methyl.vlf");
    w.click_space(100, 100);
    w.choose("carbon_block.vlf");
    int oo = jt::open_valences(w.m)[0];
    // A press and release without the pointer having hovered first.
    builder_event e = w.at(BEV_PRESS, 1, 1000 + oo, 50);
    build_press(&w.d, &e);
    e = w.at(BEV_RELEASE, 1, 1000 + oo, 50);
    build_release(&w.d, &e);
    // The methyl piece alone: a carbon, three hydrogens and one open valence.
    EXPECT_EQ(w.m->nr_atoms, 5);
    EXPECT_EQ(w.m->build->insert_atom, -1);
    w.click_item(oo);
    // Five atoms plus five, less the two joined valences.
    EXPECT_EQ(w.m->nr_atoms, 8);
}

TEST(Actions, ConnectAndItsRefusal)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("methyl.vlf");
    w.click_space(100, 100);
    w.click_space(200, 100);
    w.choose("oxo_block.vlf");
    w.click_space(300, 100);
    std::vector<int> v = jt::open_valences(w.m);
    ASSERT_EQ(v.size(), 3u);
    // Valences of different orders: refused with the message.
    int oxo = valence_with_order(w.m, 1);
    // A valence of order 0 is dragged onto one of order 1; the restricted mode refuses the pair
    // and explains itself once.
    w.drag(1000 + v[0], 50, 1000 + oxo, 50);
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0],
              "Connect: Cannot connect.  Switch to Unrestricted mode\nin Build/Mode to make these "
              "connections.");
    // The refusal must leave the three valences open.
    EXPECT_EQ(jt::count_element(w.m, ELEM_OO), 3);
    // The two methyl valences connect: ethane and the oxo block.
    v = jt::open_valences(w.m);
    std::vector<int> singles;
    for (int i : v)
        if (i != valence_with_order(w.m, 1)) singles.push_back(i);
    ASSERT_EQ(singles.size(), 2u);
    // With the Default tool's right button, as the Add tool's twin.
    w.m->build->tool = TOOL_DEFAULT;
    w.drag(1000 + singles[0], 50, 1000 + singles[1], 50, 3);
    EXPECT_EQ(w.last_kind(), 31u);
    // Connecting consumes both methyl valences, which leaves the oxo block's.
    EXPECT_EQ(jt::count_element(w.m, ELEM_OO), 1);
    EXPECT_EQ(w.m->build->picked, -1);
}

// Button 2 dragged upwards brings the view nearer and downwards takes it away. The second drag
// covers 6000 pixels, far more than needed, to show that the distance stops at 400 and does not
// run on.
TEST(Actions, ZoomDragStaysWithinItsLimits)
{
    Window w;
    w.d.distance = 10;
    w.drag(100, 100, 100, 0, 2);
    EXPECT_EQ(w.d.distance, 5.0f);
    w.drag(100, 0, 100, 6000, 2);
    EXPECT_EQ(w.d.distance, 400.0f);
}

TEST(Actions, BreakBondOrderAndDeleteValence)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("benzene.vlf");
    w.click_space(100, 100);
    int ring = -1;
    for (int j = 0; j < w.m->nr_bonds; ++j)
        if (w.m->bonds[j][2] == BOND_AROMATIC) ring = j;
    ASSERT_GE(ring, 0);
    // The atoms of the bond are remembered instead of its number, and the bond is looked up again
    // after the edit, because an edit may renumber bonds.
    int a = w.m->bonds[ring][0], b = w.m->bonds[ring][1];
    // Progressive order: aromatic becomes single.
    w.m->build->tool = TOOL_BOND_ORDER;
    w.m->build->bond_order_choice = -1;
    w.click_item(w.bond_item(ring));
    int k = get_bond_number(a, b, w.m->bonds, w.m->nr_bonds);
    ASSERT_GE(k, 0);
    EXPECT_EQ(w.m->bonds[k][2], BOND_SINGLE);
    EXPECT_EQ(w.last_kind(), 21u);
    EXPECT_EQ(w.d.cursor, 34);
    w.m->build->tool = TOOL_BREAK_BOND;
    w.click_item(w.bond_item(k));
    EXPECT_EQ(w.last_kind(), 11u);
    EXPECT_LT(get_bond_number(a, b, w.m->bonds, w.m->nr_bonds), 0);
    std::vector<int> v = jt::open_valences(w.m);
    // A broken bond leaves one open valence on either former partner.
    ASSERT_EQ(v.size(), 2u);
    w.m->build->tool = TOOL_DELETE_VALENCE;
    w.click_item(v[1]);
    EXPECT_EQ(w.last_kind(), 20u);
    EXPECT_EQ(jt::open_valences(w.m).size(), 1u);
    // A carbon is no valence atom: nothing happens.
    const int atoms = w.m->nr_atoms;
    w.click_item(first_of(w.m, 5));
    EXPECT_EQ(w.m->nr_atoms, atoms);
}

// A click on empty space means different things to the two tools: Select keeps the selection,
// Select Segment drops it. Methane is a single segment, so picking one of its atoms selects the
// whole molecule.
TEST(Actions, SelectClicksOnEmptySpace)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("methane.vlf");
    w.click_space(100, 100);
    w.m->build->sel_full[0] = 1;
    w.m->build->tool = TOOL_SELECT;
    w.click_space(10, 10);
    EXPECT_EQ(w.m->build->sel_full[0], 1);
    w.click_item(2);
    EXPECT_EQ(w.m->build->sel_full[2], 1);
    w.m->build->tool = TOOL_SELECT_SEGMENT;
    w.click_space(10, 10);
    for (int i = 0; i < w.m->nr_atoms; ++i) EXPECT_EQ(w.m->build->sel_full[i], 0);
    w.click_item(3);
    for (int i = 0; i < w.m->nr_atoms; ++i) EXPECT_EQ(w.m->build->sel_full[i], 1);
}

TEST(Actions, BondLengthClickWithoutDragStillRecords)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("ethane.vlf");
    w.click_space(100, 100);
    int cc = -1;
    for (int j = 0; j < w.m->nr_bonds; ++j)
        if (w.m->atom_type[w.m->bonds[j][0]] == 5 && w.m->atom_type[w.m->bonds[j][1]] == 5) cc = j;
    w.m->build->tool = TOOL_BOND_LENGTH;
    w.click_item(w.bond_item(cc));
    EXPECT_EQ(w.m->build->tool_slots.len_bond, cc);
    // The first click merely picks the bond, so the newest step is still the insertion. The second
    // click, on the bond already picked, records a length step although nothing moved.
    EXPECT_EQ(w.last_kind(), 3u);
    w.click_item(w.bond_item(cc));
    EXPECT_EQ(w.last_kind(), 7u);
    // A drag changes the length, Shift 400 times more finely.
    double before = jt::dist(w.m, w.m->bonds[cc][0], w.m->bonds[cc][1]);
    w.drag(1000 + w.bond_item(cc), 100, 1000 + w.bond_item(cc), 110);
    double coarse = jt::dist(w.m, w.m->bonds[cc][0], w.m->bonds[cc][1]) - before;
    // The baseline moves to the length after the coarse drag, so that fine measures the second
    // drag alone. Both drags cover 10 pixels, which makes their ratio the Shift factor.
    before += coarse;
    w.drag(1000 + w.bond_item(cc), 100, 1000 + w.bond_item(cc), 110, 1, BEV_SHIFT);
    double fine = jt::dist(w.m, w.m->bonds[cc][0], w.m->bonds[cc][1]) - before;
    EXPECT_NE(coarse, 0.0);
    EXPECT_NEAR(coarse / fine, 400.0, 1e-6);
}

TEST(Actions, AddValenceRecordsItsSnapshot)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("methyl.vlf");
    w.click_space(100, 100);
    int oo = jt::open_valences(w.m)[0];
    w.m->build->tool = TOOL_DELETE_VALENCE;
    // Deleting the methyl's valence first makes room for the one to be added, 5 atoms to 4 and
    // back to 5.
    w.click_item(oo);
    ASSERT_EQ(w.m->nr_atoms, 4);
    w.m->build->tool = TOOL_ADD_VALENCE;
    int c = first_of(w.m, 5);
    w.click_item(c);
    ASSERT_EQ(w.m->nr_atoms, 5);
    EXPECT_EQ(w.last_kind(), 19u);
    std::vector<int> v = jt::open_valences(w.m, c);
    ASSERT_EQ(v.size(), 1u);
    // The table holds the valence length in Angstrom, the coordinates are in bohr.
    EXPECT_NEAR(jt::dist(w.m, v[0], c), config_elements.bond_len[ELEM_OO] * ANG_TO_BOHR, 1e-6);
    ASSERT_EQ(restore_from_undo(w.m), 1);
    EXPECT_EQ(w.m->nr_atoms, 4);
}

TEST(Actions, FuseToolFusesAndTheTurnIsAnEdit)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("benzene.vlf");
    w.click_space(0, 0);
    w.click_space(150, 0);
    // Each benzene has 12 atoms, so a bond whose first atom is below 12 belongs to the ring placed
    // first.
    auto cc_in = [&](bool first) {
        for (int j = 0; j < w.m->nr_bonds; ++j) {
            int u = w.m->bonds[j][0], v = w.m->bonds[j][1];
            if (w.m->atom_type[u] == 5 && w.m->atom_type[v] == 5 && ((u < 12) == first)) return j;
        }
        return -1;
    };
    w.m->build->tool = TOOL_FUSE;
    w.click_item(w.bond_item(cc_in(true)));
    // The first pick only fills a fusion slot; fusing waits for a bond of the other ring.
    EXPECT_GE(w.m->build->fusion[0].fuse_bond, 0);
    w.click_item(w.bond_item(cc_in(false)));
    EXPECT_EQ(w.last_kind(), 13u);
    EXPECT_EQ(jt::rdkit_smiles(w.m), jt::expected_smiles("fuse_benzenes"));
    int rot = w.m->build->preset_bond;
    ASSERT_GE(rot, 0);
    undo_node *fused = w.current();
    // A drag over empty space turns the fused part about the preset bond and must be recorded as a
    // step of its own, with the same kind as the fusion.
    w.drag(10, 0, 10, 125);
    EXPECT_NE(w.current(), fused);
    EXPECT_EQ(w.last_kind(), 13u);
    // No two atoms may come to lie on each other after the turn; the distance is in bohr.
    for (int i = 0; i < w.m->nr_atoms; ++i)
        for (int j = 0; j < i; ++j) EXPECT_GT(jt::dist(w.m, i, j), 1.0) << i << " " << j;
}

namespace {
// What the read-out and the release tail told the window.
struct Readouts {
    std::vector<std::string> lines;
    std::vector<int> presets, plane;
};
// The callbacks are handed the window as their data, not the record, so they reach it through this
// pointer. The test has to set it before it sends events.
Readouts *told;
void readout(void *, const char *x, const char *y, const char *z)
{
    told->lines.push_back(std::string(x) + "|" + y + "|" + z);
}
void presets_window(void *, int show)
{
    told->presets.push_back(show);
}
void plane_window(void *, int show)
{
    told->plane.push_back(show);
}
}  // namespace

TEST(Actions, CoordinateReadoutAndReleaseTail)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("ethane.vlf");
    w.click_space(100, 100);
    Readouts r;
    told = &r;
    w.d.services.readout = readout;
    w.d.services.angle_presets_window = presets_window;
    w.d.services.plane_shift_window = plane_window;
    // Over an atom: its coordinates; over space: the world point.
    builder_event e = w.at(BEV_MOTION, 0, 1000 + 0, 50);
    build_motion(&w.d, &e);
    char want[3][32];
    // The read-out is in Angstrom while the model is in bohr, so the expected text uses the same
    // factor and the same left-aligned format of three decimals.
    for (int k = 0; k < 3; ++k) snprintf(want[k], 32, "%-6.3lf", w.m->atom_coords[0][k] * 0.52917706);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0], std::string(want[0]) + "|" + want[1] + "|" + want[2]);
    e = w.at(BEV_MOTION, 0, 250, 40);
    build_motion(&w.d, &e);
    for (int k = 0; k < 3; ++k) {
        // Pixel (250, 40) lies left of column 1000, hence over empty space, at world point (25, 4,
        // 0).
        double world[3] = {25.0, 4.0, 0.0};
        snprintf(want[k], 32, "%-6.3lf", world[k] * 0.52917706);
    }
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[1], std::string(want[0]) + "|" + want[1] + "|" + want[2]);
    // A view rotation drag shows none.
    w.m->build->tool = TOOL_DEFAULT;
    w.drag(10, 10, 60, 40);
    EXPECT_EQ(r.lines.size(), 2u);
    // No tool bond: the presets window hides; with a rotation bond it shows.
    ASSERT_FALSE(r.presets.empty());
    EXPECT_EQ(r.presets.back(), 0);
    EXPECT_EQ(r.plane.back(), 0);
    int cc = -1;
    for (int j = 0; j < w.m->nr_bonds; ++j)
        if (w.m->atom_type[w.m->bonds[j][0]] == 5 && w.m->atom_type[w.m->bonds[j][1]] == 5) cc = j;
    w.m->build->tool = TOOL_ROTATE_BOND;
    w.click_item(w.bond_item(cc));
    EXPECT_EQ(w.m->build->preset_bond, cc);
    // The release tail shows the presets window because the click has just set a preset bond.
    EXPECT_EQ(r.presets.back(), 1);
}

// The newest bond is put first and the older one moves back. Methane has 4 bonds, so bonds 0 to 3
// belong to the first molecule and 4 to 7 to the second; bond 5 shares no atom with the chain and
// starts it afresh.
TEST(Actions, InfoPickChainsBonds)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("methane.vlf");
    w.click_space(0, 0);
    w.click_space(200, 0);
    w.m->build->tool = TOOL_INFO;
    int *pb = w.m->pick_bonds;
    w.click_item(w.bond_item(0));
    w.click_item(w.bond_item(1));
    EXPECT_EQ(pb[0], 1);
    EXPECT_EQ(pb[1], 0);
    // A third bond at the same carbon: only two are kept.
    w.click_item(w.bond_item(2));
    EXPECT_EQ(pb[0], 2);
    EXPECT_EQ(pb[1], 1);
    EXPECT_EQ(pb[2], -1);
    // A bond of the other methane restarts the chain.
    w.click_item(w.bond_item(5));
    EXPECT_EQ(pb[0], 5);
    EXPECT_EQ(pb[1], -1);
    // An atom: first in pick_atoms, the bonds unset; nothing unsets all.
    w.click_item(3);
    w.click_item(1);
    EXPECT_EQ(w.m->pick_atoms[0], 1);
    EXPECT_EQ(w.m->pick_atoms[1], 3);
    EXPECT_EQ(pb[0], -1);
    w.click_space(10, 10);
    EXPECT_EQ(w.m->pick_atoms[0], -1);
}

TEST(Actions, HideNonessentialAndShowAll)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("ethane.vlf");
    w.click_space(0, 0);
    w.m->build->tool = TOOL_HIDE;
    w.box_atoms = {0, 1};
    w.drag(10, 10, 80, 90);
    // What the box holds stays visible and the rest is hidden. The box marked its atoms as
    // selected, so the tool also has to clear that selection and the box itself.
    for (int i = 0; i < w.m->nr_atoms; ++i) EXPECT_EQ(w.m->build->hidden[i], i > 1) << i;
    for (int i = 0; i < w.m->nr_atoms; ++i) EXPECT_EQ(w.m->build->sel_full[i], 0);
    EXPECT_FALSE(valid_selbox(w.m));
    // A rectangle over empty space shows everything again.
    w.box_atoms.clear();
    w.drag(10, 10, 80, 90);
    for (int i = 0; i < w.m->nr_atoms; ++i) EXPECT_EQ(w.m->build->hidden[i], 0);
    // So does a double press.
    w.box_atoms = {2};
    w.drag(10, 10, 80, 90);
    EXPECT_EQ(w.m->build->hidden[0], 1);
    builder_event e = w.at(BEV_DOUBLE_PRESS, 1, 50, 50);
    build_press(&w.d, &e);
    for (int i = 0; i < w.m->nr_atoms; ++i) EXPECT_EQ(w.m->build->hidden[i], 0);
}

TEST(Actions, MeasuringToolClicksStillRecord)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("butane_ends.vlf");
    w.click_space(0, 0);
    // The carbon chain's three bonds, in order along the chain.
    std::vector<int> chain;
    // Starts at a carbon that bears an open valence, which is an end of the chain, and then steps
    // three times to the next carbon. Keeping prev stops the walk from turning back over the bond
    // it came by.
    int start = -1;
    for (int i = 0; i < w.m->nr_atoms && start < 0; ++i)
        if (w.m->atom_type[i] == 5 && !jt::open_valences(w.m, i).empty()) start = i;
    int prev = -1, at = start;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < w.m->nr_bonds; ++j) {
            int u = w.m->bonds[j][0], v = w.m->bonds[j][1], o = u == at ? v : v == at ? u : -1;
            if (o >= 0 && o != prev && w.m->atom_type[o] == 5) {
                chain.push_back(j);
                prev = at;
                at = o;
                break;
            }
        }
    ASSERT_EQ(chain.size(), 3u);
    w.m->build->tool = TOOL_BOND_ANGLE;
    w.click_item(w.bond_item(chain[0]));
    w.click_item(w.bond_item(chain[1]));
    EXPECT_EQ(w.m->build->tool_slots.angle_bonds[1], chain[1]);
    // With both bonds set, a click on the last one without a drag still records the angle step;
    // the torsion and rotation tools behave alike below.
    w.click_item(w.bond_item(chain[1]));
    EXPECT_EQ(w.last_kind(), 8u);
    // The angle tool left its moving side selected; it is cleared so that the torsion tool starts
    // from an empty selection.
    deselect_all(w.m);
    w.m->build->tool = TOOL_BOND_TORSION;
    for (int k = 0; k < 3; ++k) w.click_item(w.bond_item(chain[k]));
    EXPECT_EQ(w.m->build->tool_slots.torsion_bonds[2], chain[2]);
    // The middle of the three picked bonds is the one the torsion turns about.
    EXPECT_EQ(w.m->build->preset_bond, chain[1]);
    w.click_item(w.bond_item(chain[1]));
    EXPECT_EQ(w.last_kind(), 9u);
    deselect_all(w.m);
    w.m->build->tool = TOOL_ROTATE_BOND;
    w.click_item(w.bond_item(chain[1]));
    w.click_item(w.bond_item(chain[1]));
    EXPECT_EQ(w.last_kind(), 10u);
    // A double press with Shift: the automatic torsion, then its snapshot.
    undo_node *before = w.current();
    builder_event e = w.at(BEV_DOUBLE_PRESS, 1, 1000 + w.bond_item(chain[1]), 50, BEV_SHIFT);
    build_press(&w.d, &e);
    EXPECT_NE(w.current(), before);
    EXPECT_EQ(w.last_kind(), 10u);
}

TEST(Actions, ChiralityUndoAndRedo)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("methane.vlf");
    w.click_space(0, 0);
    // The coordinates lie in one block, three numbers an atom, so a pair of pointers copies the
    // lot.
    std::vector<double> before(&w.m->atom_coords[0][0], &w.m->atom_coords[0][0] + 3 * w.m->nr_atoms);
    w.m->build->tool = TOOL_CHIRALITY;
    w.click_item(w.bond_item(0));
    EXPECT_EQ(w.m->build->chiral_bonds[0], 0);
    w.click_item(w.bond_item(1));
    EXPECT_EQ(w.last_kind(), 53u);
    // The pair is used up by the change, so the next click starts a new pair.
    EXPECT_EQ(w.m->build->chiral_bonds[0], -1);
    std::vector<double> after(&w.m->atom_coords[0][0], &w.m->atom_coords[0][0] + 3 * w.m->nr_atoms);
    EXPECT_NE(after, before);
    ASSERT_EQ(restore_from_undo(w.m), 1);
    // Compared exactly and not within a tolerance: Undo has to bring back the stored coordinates,
    // not undo the change by calculation.
    for (int i = 0; i < w.m->nr_atoms; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(w.m->atom_coords[i][k], before[3 * i + k]);
    ASSERT_EQ(redo(w.m), 1);
    for (int i = 0; i < w.m->nr_atoms; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(w.m->atom_coords[i][k], after[3 * i + k]);
}

TEST(Actions, CenterOnAtomTakesTwoSnapshots)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("ethane.vlf");
    w.click_space(300, 100);
    std::vector<double> before(&w.m->atom_coords[0][0], &w.m->atom_coords[0][0] + 3 * w.m->nr_atoms);
    w.m->build->tool = TOOL_CENTER_ATOM;
    w.click_item(2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(w.m->atom_coords[2][k], 0.0, 1e-12);
    EXPECT_EQ(w.last_kind(), 14u);
    // One Undo takes back just the tool's own step. The centring step below it already holds the
    // moved molecule, so atom 2 is still at the origin; a second Undo is needed for the old
    // position.
    ASSERT_EQ(restore_from_undo(w.m), 1);
    char name[25];
    action_name((int)w.last_kind(), name);
    EXPECT_STREQ(name, "Center All");
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(w.m->atom_coords[2][k], 0.0, 1e-12);
    ASSERT_EQ(restore_from_undo(w.m), 1);
    for (int i = 0; i < w.m->nr_atoms; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(w.m->atom_coords[i][k], before[3 * i + k]);
}

TEST(Actions, ZoomBoxZoomsToTheBoxAtoms)
{
    Window w;
    w.m->build->tool = TOOL_ADD;
    w.choose("ethane.vlf");
    w.click_space(0, 0);
    // The service is a plain function pointer, so the lambda can capture nothing and has to write
    // to statics.
    static float lo[3], hi[3];
    static int zooms;
    // Statics outlive a run of the test, so the count is set back for a repeated run.
    zooms = 0;
    w.d.services.zoom_in = [](void *, const float *a, const float *b) {
        memcpy(lo, a, sizeof lo);
        memcpy(hi, b, sizeof hi);
        ++zooms;
    };
    w.m->build->tool = TOOL_ZOOM_BOX;
    w.box_atoms = {0, 1};
    w.drag(10, 10, 80, 90);
    ASSERT_EQ(zooms, 1);
    for (int k = 0; k < 3; ++k) {
        // The box spans the two atoms' coordinates, smallest and largest on each axis, narrowed to
        // float as the service takes them.
        EXPECT_EQ(lo[k], (float)std::min(w.m->atom_coords[0][k], w.m->atom_coords[1][k]));
        EXPECT_EQ(hi[k], (float)std::max(w.m->atom_coords[0][k], w.m->atom_coords[1][k]));
    }
    for (int i = 0; i < w.m->nr_atoms; ++i) EXPECT_EQ(w.m->build->sel_full[i], 0);
    w.box_atoms.clear();
    w.drag(10, 10, 80, 90);
    // An empty box must not zoom, yet it must still be cleared away.
    EXPECT_EQ(zooms, 1);
    EXPECT_FALSE(valid_selbox(w.m));
}

// Random events of every kind over every tool: the molecule stays
// consistent (bonds name existing, distinct atoms; coordinates finite) and
// nothing crashes. Seeded, so a failure repeats.
TEST(Actions, RandomEventsKeepTheMoleculeConsistent)
{
    Window w;
    // The null entry stands for having no fragment chosen, in which case the Add tool inserts a
    // bare valence.
    model *pieces[4] = {jt::fragment("carbon_block.vlf"), jt::fragment("benzene.vlf"),
                        jt::fragment("oxo_block.vlf"), nullptr};
    // Handing the fragments to the window lets its destructor free them, even if an assertion
    // leaves the test early.
    for (model *p : pieces)
        if (p) w.fragments.push_back(p);
    w.m->build->display->torsion_mode = 1;
    w.m->build->display->tor_option = 0;
    w.m->build->tool = TOOL_ADD;
    w.d.fragment = pieces[1];
    w.click_space(100, 100);
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        // A linear congruential generator in unsigned arithmetic, so overflow simply wraps. The
        // result uses the upper 16 bits, as the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const int tools[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                         12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 25};
    std::vector<int> edits(256, 0);
    for (int step = 0; step < 20000; ++step) {
        // Taken before the random Undo and Redo as well, so a snapshot reached through them is
        // counted too.
        undo_node *last = w.current();
        if (next(40) == 0) w.m->build->tool = tools[next(sizeof tools / sizeof tools[0])];
        if (next(30) == 0) w.d.fragment = pieces[next(4)];
        if (next(50) == 0) w.m->build->display->build_mode = (int)next(2);
        // Gives -1 to 4, so the progressive setting is among the choices.
        if (next(60) == 0) w.m->build->bond_order_choice = (int)next(6) - 1;
        if (next(80) == 0) restore_from_undo(w.m);
        if (next(120) == 0) redo(w.m);
        int items = w.m->nr_atoms + w.m->nr_bonds;
        // Three spots in four aim at an item column, the rest at empty space. The range goes two
        // beyond the last item, which also covers misses and keeps the divisor above zero for an
        // empty molecule.
        auto spot = [&]() { return next(4) ? 1000 + (double)next((unsigned)items + 2) : (double)next(500); };
        int button = 1 + (int)next(3);
        int state = (int)next(4) == 0 ? (int)next(4) : 0;
        switch (next(5)) {
            case 0:
                w.click_item((int)next((unsigned)items + 1), button, state);
                break;
            case 1:
                w.click_space((double)next(500), (double)next(400), button);
                break;
            case 2:
                w.drag(spot(), (double)next(400), spot(), (double)next(400), button, state);
                break;
            case 3: {
                builder_event e = w.at(BEV_DOUBLE_PRESS, button, spot(), 50, state);
                build_press(&w.d, &e);
                break;
            }
            default: {
                // Single events with no partner: a release without a press, a motion with a button
                // that was not pressed, a second press. The dispatcher has to cope with them in
                // any state.
                int kind = (int)next(4);
                if (kind == BEV_MOTION) state |= (int)next(2) ? BEV_BUTTON1 << next(3) : 0;
                builder_event e =
                    w.at(kind, kind == BEV_MOTION ? 0 : button, spot(), (double)next(400), state);
                if (kind == BEV_PRESS || kind == BEV_DOUBLE_PRESS)
                    build_press(&w.d, &e);
                else if (kind == BEV_MOTION)
                    build_motion(&w.d, &e);
                else
                    build_release(&w.d, &e);
            }
        }
        if (w.current() != last && w.current()) edits[w.current()->action % 256]++;
        bmodel *m = w.m;
        ASSERT_GE(m->nr_atoms, 0);
        ASSERT_LE(m->nr_atoms, m->max_atoms);
        ASSERT_LE(m->nr_bonds, m->max_bonds);
        // A bond left pointing at a removed atom, or at the same atom twice, is the usual damage
        // of faulty renumbering, so this is checked after every step.
        for (int j = 0; j < m->nr_bonds; ++j) {
            ASSERT_TRUE(m->bonds[j][0] >= 0 && m->bonds[j][0] < m->nr_atoms) << "step " << step;
            ASSERT_TRUE(m->bonds[j][1] >= 0 && m->bonds[j][1] < m->nr_atoms) << "step " << step;
            ASSERT_NE(m->bonds[j][0], m->bonds[j][1]) << "step " << step;
        }
        for (int i = 0; i < m->nr_atoms; ++i)
            for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(m->atom_coords[i][k])) << "step " << step;
        // Attaching and inserting outgrow deleting over 20000 steps. The molecule is emptied from
        // its last atom, and the Add tool is set so that it grows again.
        if (m->nr_atoms > 400) {
            // Keep the molecule small enough for the scans.
            deselect_all(m);
            restart_undo(m);
            while (m->nr_atoms > 0) remove_atom_force(m, m->nr_atoms - 1);
            w.m->build->tool = TOOL_ADD;
        }
    }
    // The run reached the edits of many tools.
    int kinds = 0;
    // Starts at 1, so steps of kind 0 are not counted as edits. The limits below guard against a
    // run that passes because hardly an event did anything.
    for (int k = 1; k < 256; ++k) kinds += edits[k] > 0;
    EXPECT_GE(kinds, 12);
    EXPECT_GT(edits[31], 0);
    EXPECT_GT(edits[32], 0);
}

namespace {

// A window whose dispatcher edits through a builder_edit on a document, as
// the builder window's does, with what the document announced.
struct EditingWindow : Window {
    // Declaration order matters: the document needs the model data and the editing object needs
    // the document. They are also gone before the base class destroys the molecule they share with
    // it.
    model_data md{};
    document doc{&md};
    builder_edit edit{&doc};
    std::vector<unsigned> heard;
    EditingWindow()
    {
        md.model = m;
        d.edit = &edit;
        // the molecule's edits go to the editing object's own list
        (void)edit.molecule();
        // Comes after the molecule has moved to the editing object's list, so the restart applies
        // to that list, the one undo and redo will use.
        restart_undo(m);
        doc.subscribe(~0u, [this](unsigned c) { heard.push_back(c); });
    }
};

// The molecules the edits start from, built by clicks.
void place(Window &w, const char *fragment, double x = 100, double y = 100)
{
    // Leaves the Add tool set, so a caller has to choose its own tool afterwards.
    w.m->build->tool = TOOL_ADD;
    w.choose(fragment);
    w.click_space(x, y);
}

// An order of -100 accepts a bond of any order; the two elements may stand in either order.
int bond_between_elements(const bmodel *m, int e1, int e2, int order = -100)
{
    for (int j = 0; j < m->nr_bonds; ++j) {
        int u = m->atom_type[m->bonds[j][0]], v = m->atom_type[m->bonds[j][1]];
        if (((u == e1 && v == e2) || (u == e2 && v == e1)) && (order == -100 || m->bonds[j][2] == order))
            return j;
    }
    return -1;
}

// The three carbon-carbon bonds of butane_ends.vlf, in order along the chain.
std::vector<int> carbon_chain(const bmodel *m)
{
    std::vector<int> chain;
    int start = -1;
    for (int i = 0; i < m->nr_atoms && start < 0; ++i)
        if (m->atom_type[i] == 5 && !jt::open_valences(m, i).empty()) start = i;
    int prev = -1, at = start;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < m->nr_bonds; ++j) {
            int u = m->bonds[j][0], v = m->bonds[j][1], o = u == at ? v : v == at ? u : -1;
            if (o >= 0 && o != prev && m->atom_type[o] == 5) {
                chain.push_back(j);
                prev = at;
                at = o;
                break;
            }
        }
    return chain;
}

void click_bond(Window &w, int bond)
{
    w.click_item(w.bond_item(bond));
}

void drag_bond(Window &w, int bond, int state = 0)
{
    // The column stays on the bond while the row moves by 17 pixels, so the drag begins and ends
    // over the same item.
    double x = 1000 + w.bond_item(bond);
    w.drag(x, 100, x, 117, 1, state);
}

void double_press(Window &w, int item, int state)
{
    builder_event e = w.at(BEV_DOUBLE_PRESS, 1, 1000 + item, 50, state);
    build_press(&w.d, &e);
}

// Stands in for the coordinates dialog: 1 means the user accepted the point, 0 in the function
// below means cancelled.
int answer_move(void *, double *point)
{
    point[0] = 3.5;
    point[1] = -2.25;
    point[2] = 1.0;
    return 1;
}

int answer_cancel(void *, double *)
{
    return 0;
}

void two_benzenes_first_bond_picked(EditingWindow &w)
{
    place(w, "benzene.vlf", 0, 0);
    place(w, "benzene.vlf", 150, 0);
    w.m->build->tool = TOOL_FUSE;
    // The first ring's atoms come first, so the first C-C bond found is taken from it.
    click_bond(w, bond_between_elements(w.m, 5, 5));
}

int cc_of_second_benzene(const bmodel *m)
{
    for (int j = 0; j < m->nr_bonds; ++j) {
        int u = m->bonds[j][0], v = m->bonds[j][1];
        if (m->atom_type[u] == 5 && m->atom_type[v] == 5 && u >= 12 && v >= 12) return j;
    }
    return -1;
}

// One row is one user edit. The test places the fragment, sets the tool, runs prepare, notes the
// state and only then runs act, so the steps of the preparation do not count among kinds.
struct edit_row {
    const char *name;
    const char *fragment;               // placed by a click of the Add tool first (null: none)
    int tool;                           // the tool of the edit
    void (*prepare)(EditingWindow &w);  // more of the start with that tool (null: none)
    void (*act)(EditingWindow &w);      // the user's events of the edit
    std::vector<unsigned> kinds;        // the undo steps it records, oldest first; none: it changes nothing
    const char *undo_name = nullptr;    // the name Undo shows for the last of them (null: not checked here)
};

void click_nothing(EditingWindow &w)
{
    w.click_space(20, 20);
}

void click_first_valence(EditingWindow &w)
{
    w.click_item(jt::open_valences(w.m)[0]);
}

void click_cc(EditingWindow &w)
{
    click_bond(w, bond_between_elements(w.m, 5, 5));
}

void drag_cc(EditingWindow &w)
{
    drag_bond(w, bond_between_elements(w.m, 5, 5));
}

void drag_middle_of_chain(EditingWindow &w)
{
    drag_bond(w, carbon_chain(w.m)[1]);
}

void pick_middle_of_chain(EditingWindow &w)
{
    click_bond(w, carbon_chain(w.m)[1]);
}

void choose_carbon_block(EditingWindow &w)
{
    w.choose("carbon_block.vlf");
}

void reorient_anchor_and_the_rest_selected(EditingWindow &w)
{
    // The click makes atom 0 the anchor; the others are marked directly, which adds no click the
    // tool would react to.
    w.click_item(0);
    for (int i = 1; i < w.m->nr_atoms; ++i) w.m->build->sel_full[i] = 1;
}

void two_benzenes_fused(EditingWindow &w)
{
    two_benzenes_first_bond_picked(w);
    click_bond(w, cc_of_second_benzene(w.m));
}

const edit_row edit_rows[] = {
    {"Insert",
     nullptr,
     TOOL_ADD,
     choose_carbon_block,
     [](EditingWindow &w) { w.click_space(100, 100); },
     {UNDO_INSERT},
     "Insert"},
    {"Attach", "methyl.vlf", TOOL_ADD, choose_carbon_block, click_first_valence, {UNDO_ATTACH}},
    {"Connect",
     "methyl.vlf",
     TOOL_ADD,
     [](EditingWindow &w) { place(w, "methyl.vlf", 200, 100); },
     [](EditingWindow &w) {
         // The two methyls hold one open valence each, so these are the ends to join.
         std::vector<int> v = jt::open_valences(w.m);
         w.drag(1000 + v[0], 50, 1000 + v[1], 50);
     },
     {UNDO_CONNECT},
     "Connect"},
    {"Move",
     "ethane.vlf",
     TOOL_MOVE,
     [](EditingWindow &w) { w.m->build->sel_full[0] = w.m->build->sel_full[2] = 1; },
     [](EditingWindow &w) { w.drag(1000, 100, 1000, 160); },
     {UNDO_MOVE}},
    {"Move To",
     "ethane.vlf",
     TOOL_MOVE_TO,
     [](EditingWindow &w) { w.d.services.coordinates_dialog = answer_move; },
     [](EditingWindow &w) { w.click_item(1); },
     {UNDO_MOVE_TO}},
    {"Bond Length", "ethane.vlf", TOOL_BOND_LENGTH, click_cc, drag_cc, {UNDO_BOND_LENGTH}},
    {"Standard Length",
     "ethane.vlf",
     TOOL_BOND_LENGTH,
     [](EditingWindow &w) {
         // The bond is stretched first; on a bond already at its standard length the double press
         // would change nothing and the row would fail.
         click_cc(w);
         drag_cc(w);
     },
     [](EditingWindow &w) { double_press(w, w.bond_item(bond_between_elements(w.m, 5, 5)), BEV_SHIFT); },
     {UNDO_BOND_LENGTH}},
    {"Bond Angle",
     "butane_ends.vlf",
     TOOL_BOND_ANGLE,
     [](EditingWindow &w) {
         // The angle needs two neighbouring bonds; the last one clicked is the one then dragged.
         std::vector<int> c = carbon_chain(w.m);
         click_bond(w, c[0]);
         click_bond(w, c[1]);
     },
     drag_middle_of_chain,
     {UNDO_BOND_ANGLE}},
    {"Bond Torsion",
     "butane_ends.vlf",
     TOOL_BOND_TORSION,
     [](EditingWindow &w) {
         for (int b : carbon_chain(w.m)) click_bond(w, b);
     },
     drag_middle_of_chain,
     {UNDO_BOND_TORSION}},
    {"Rotate About a Bond",
     "butane_ends.vlf",
     TOOL_ROTATE_BOND,
     pick_middle_of_chain,
     drag_middle_of_chain,
     {UNDO_BOND_ROTATE}},
    {"Automatic Torsion",
     "butane_ends.vlf",
     TOOL_ROTATE_BOND,
     pick_middle_of_chain,
     [](EditingWindow &w) { double_press(w, w.bond_item(carbon_chain(w.m)[1]), BEV_SHIFT); },
     {UNDO_BOND_ROTATE}},
    {"Break Bond", "ethane.vlf", TOOL_BREAK_BOND, nullptr, click_cc, {UNDO_BOND_BREAK}},
    {"Change Chirality",
     "methane.vlf",
     TOOL_CHIRALITY,
     [](EditingWindow &w) { click_bond(w, 0); },
     [](EditingWindow &w) { click_bond(w, 1); },
     {UNDO_CHIRALITY}},
    {"Fuse Bonds",
     nullptr,
     TOOL_FUSE,
     two_benzenes_first_bond_picked,
     [](EditingWindow &w) { click_bond(w, cc_of_second_benzene(w.m)); },
     {UNDO_FUSE}},
    {"Turn the Fused Part",
     nullptr,
     TOOL_FUSE,
     two_benzenes_fused,
     [](EditingWindow &w) { w.drag(10, 0, 10, 125); },
     {UNDO_FUSE}},
    // centring records its own snapshot before the tool's
    {"Center on Atom",
     "ethane.vlf",
     TOOL_CENTER_ATOM,
     nullptr,
     [](EditingWindow &w) { w.click_item(2); },
     {UNDO_CENTER_ALL, UNDO_CENTER_ATOM}},
    {"Reorient",
     "ethane.vlf",
     TOOL_REORIENT,
     reorient_anchor_and_the_rest_selected,
     [](EditingWindow &w) { w.drag(50, 50, 90, 120); },
     {UNDO_REORIENT}},
    // the plane snap records its own snapshot
    {"Snap To Plane",
     "ethane.vlf",
     TOOL_DRAW_PLANE,
     [](EditingWindow &w) {
         // Three atoms define the plane. The assertion makes sure it exists before the tool is
         // switched, since snapping needs a plane to snap to.
         for (int a = 0; a < 3; ++a) w.click_item(a);
         ASSERT_EQ(w.m->build->display->plane_on, 1);
         w.m->build->tool = TOOL_SNAP_PLANE;
     },
     [](EditingWindow &w) { w.click_item(5); },
     {UNDO_SNAP_PLANE}},
    {"Add Valence",
     "methyl.vlf",
     TOOL_DELETE_VALENCE,
     [](EditingWindow &w) {
         click_first_valence(w);
         w.m->build->tool = TOOL_ADD_VALENCE;
     },
     [](EditingWindow &w) { w.click_item(first_of(w.m, 5)); },
     {UNDO_ADD_VALENCE}},
    {"Replace",
     "methyl.vlf",
     TOOL_REPLACE,
     [](EditingWindow &w) {
         // Sets oxygen with its single-bond types, so the replacement differs from the valence it
         // replaces.
         build_disp_opt *o = w.m->build->display;
         o->cur_element = 7;
         o->cur_sybyl = 8;
         o->cur_uff = 16;
     },
     click_first_valence,
     {UNDO_REPLACE}},
    // the valence stored first, so that the last atom takes its number
    {"Delete Valence", "ethyl.vlf", TOOL_DELETE_VALENCE, nullptr, click_first_valence, {UNDO_DELETE_VALENCE}},
    {"Bond Order",
     "benzene.vlf",
     TOOL_BOND_ORDER,
     [](EditingWindow &w) { w.m->build->bond_order_choice = -1; },
     [](EditingWindow &w) { click_bond(w, bond_between_elements(w.m, 5, 5, BOND_AROMATIC)); },
     {UNDO_BOND_ORDER}},

    // What a tool refuses changes nothing and records no step.
    {"Insert by a drag",
     nullptr,
     TOOL_ADD,
     choose_carbon_block,
     [](EditingWindow &w) { w.drag(100, 100, 110, 100); },
     {}},
    {"Attach without hovering",
     "methyl.vlf",
     TOOL_ADD,
     choose_carbon_block,
     [](EditingWindow &w) {
         int oo = jt::open_valences(w.m)[0];
         builder_event e = w.at(BEV_PRESS, 1, 1000 + oo, 50);
         build_press(&w.d, &e);
         e = w.at(BEV_RELEASE, 1, 1000 + oo, 50);
         build_release(&w.d, &e);
     },
     {}},
    {"Connect valences of two orders",
     "methyl.vlf",
     TOOL_ADD,
     [](EditingWindow &w) { place(w, "oxo_block.vlf", 300, 100); },
     [](EditingWindow &w) {
         w.drag(1000 + valence_with_order(w.m, 0), 50, 1000 + valence_with_order(w.m, 1), 50);
     },
     {}},
    {"Move To cancelled",
     "ethane.vlf",
     TOOL_MOVE_TO,
     [](EditingWindow &w) { w.d.services.coordinates_dialog = answer_cancel; },
     [](EditingWindow &w) { w.click_item(1); },
     {}},
    {"Break Bond off every bond", "ethane.vlf", TOOL_BREAK_BOND, nullptr, click_nothing, {}},
    {"Change Chirality of two bonds without a common atom",
     "ethane.vlf",
     TOOL_CHIRALITY,
     [](EditingWindow &w) { click_bond(w, bond_between_elements(w.m, 5, 0)); },
     [](EditingWindow &w) {
         // The first pick is read back from its slot, and then a bond is sought that shares no
         // atom with it.
         const int first = w.m->build->chiral_bonds[0];
         ASSERT_GE(first, 0);
         for (int j = 0; j < w.m->nr_bonds; ++j)
             if (bonds_connection(w.m, first, j) < 0) {
                 click_bond(w, j);
                 return;
             }
     },
     {}},
    {"Center on Atom off every atom", "ethane.vlf", TOOL_CENTER_ATOM, nullptr, click_nothing, {}},
    {"Reorient without a motion",
     "ethane.vlf",
     TOOL_REORIENT,
     reorient_anchor_and_the_rest_selected,
     click_nothing,
     {}},
    {"Turn the Fused Part without a motion",
     nullptr,
     TOOL_FUSE,
     two_benzenes_fused,
     [](EditingWindow &w) { w.click_space(10, 0); },
     {}},
    {"Add Valence off every atom", "methyl.vlf", TOOL_ADD_VALENCE, nullptr, click_nothing, {}},
    {"Replace off every atom", "methyl.vlf", TOOL_REPLACE, nullptr, click_nothing, {}},
    {"Delete Valence on a carbon",
     "methyl.vlf",
     TOOL_DELETE_VALENCE,
     nullptr,
     [](EditingWindow &w) { w.click_item(first_of(w.m, 5)); },
     {}},
    {"Bond Order off every bond", "benzene.vlf", TOOL_BOND_ORDER, nullptr, click_nothing, {}},
};

// The kinds of the snapshots after base up to the current one, oldest first.
std::vector<unsigned> kinds_since(const Window &w, const undo_node *base)
{
    std::vector<unsigned> kinds;
    // Walks back from the newest step and inserts at the front, which turns the order into oldest
    // first. The walk stops at the list's start if base is not met.
    for (const undo_node *n = w.current(); n && n != base; n = n->prev)
        kinds.insert(kinds.begin(), n->action);
    return kinds;
}

}  // namespace

// Every mouse edit through the window's editing object: the undo steps it
// records, one announcement that carries them with what they changed, and
// as many Undos give the molecule back exactly (a Redo the edited one).
TEST(Actions, EachMouseEditIsOneAnnouncedStepThatUndoRestoresExactly)
{
    for (const edit_row &r : edit_rows) {
        SCOPED_TRACE(r.name);
        EditingWindow w;
        if (r.fragment) place(w, r.fragment);
        // Has to follow place, which sets the Add tool.
        w.m->build->tool = r.tool;
        if (r.prepare) r.prepare(w);
        // A failed assertion inside prepare only leaves that function, so the test has to ask for
        // it here before it goes on with a wrong start.
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const buildertest::state before = buildertest::state_of(w.m);
        undo_node *base = w.current();
        // Drops what the preparation announced, so that only the edit's own announcements are
        // counted.
        w.heard.clear();
        r.act(w);
        ASSERT_EQ(kinds_since(w, base), r.kinds);
        if (r.undo_name && !r.kinds.empty()) {
            char name[25];
            action_name(r.kinds.back(), name);
            EXPECT_STREQ(name, r.undo_name);
        }
        const buildertest::state after = buildertest::state_of(w.m);
        if (r.kinds.empty()) {
            EXPECT_TRUE(after == before) << "a refused edit changed the molecule";
            // A refused edit may still announce something else, such as a selection, but no change
            // of the undo list.
            for (unsigned c : w.heard) EXPECT_EQ(c & DOC_UNDO_LIST, 0u);
            continue;
        }
        EXPECT_FALSE(after == before) << "the edit changed nothing";
        unsigned changes = 0;
        // Joins the changes of all steps since base: for Center on Atom these are two steps, and
        // their single announcement has to cover both.
        for (const undo_node *n = w.current(); n != base; n = n->prev) changes |= snapshot_change(n->prev, n);
        std::vector<unsigned> steps;
        for (unsigned c : w.heard)
            if (c & DOC_UNDO_LIST) steps.push_back(c);
        ASSERT_EQ(steps.size(), 1u) << "the edit reaches the views once";
        // The selection bit is left out of the comparison, as some edits change the selection and
        // others do not.
        EXPECT_EQ(steps[0] & ~(unsigned)DOC_SELECTION, DOC_UNDO_LIST | changes);
        EXPECT_EQ(w.m->build->modified, 1);

        // One Undo for each recorded step has to end exactly at base, and as many Redos at the
        // edited state; more or fewer steps than the row names would miss it.
        for (size_t k = 0; k < r.kinds.size(); ++k) ASSERT_EQ(w.edit.undo(), 1);
        EXPECT_EQ(w.current(), base);
        EXPECT_TRUE(buildertest::state_of(w.m) == before) << "Undo gave back another molecule";
        for (size_t k = 0; k < r.kinds.size(); ++k) ASSERT_EQ(w.edit.redo(), 1);
        EXPECT_TRUE(buildertest::state_of(w.m) == after) << "Redo gave back another molecule";
    }
}

// The tool families keep their rows beside their steps; the table that joins
// them has one row at most for a code, or a family's row would hide
// another's.
TEST(Actions, TheTableHasOneRowAtMostForEachCode)
{
    EXPECT_EQ(action_steps::row_of(ACT_NONE), nullptr);
    // Runs from below the first code to well past ACT_FREE_SPIN, so that a row with a stray code
    // is noticed too.
    for (int code = -1; code <= 2 * ACT_FREE_SPIN; ++code) {
        EXPECT_LE(action_steps::rows_with_code(code), 1) << code;
        const action_steps::action_row *r = action_steps::row_of(code);
        if (!r) continue;
        EXPECT_EQ(r->code, code);
        // A row without a handler would claim its code and do nothing.
        EXPECT_TRUE(r->press || r->drag || r->release) << code;
    }
    for (int code : {ACT_ZOOM_BOX, ACT_INFO_PICK, ACT_INSERT, ACT_BOND_LENGTH, ACT_FUSE, ACT_SNAP_PLANE})
        EXPECT_NE(action_steps::row_of(code), nullptr) << "every family's rows are in the table: " << code;
}
