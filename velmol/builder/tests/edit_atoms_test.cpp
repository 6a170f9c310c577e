// Atom and bond edits: open valences and caps, order raising with the side
// that moves, removals that keep every stored atom and bond number right,
// hydrogen fill.
#include "velmol/builder/tests/builder_test_util.h"

#include "velmol/builder/edit_atoms.h"
#include "velmol/builder/ffsymbols.h"
#include "velmol/builder/joining.h"
#include "velmol/core/autodetect.h"
#include "velmol/core/typing.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/core/internal.h"
#include "velmol/builder/selection.h"
#include "velmol/builder/undo.h"

using namespace velmol;

using namespace buildertest;

namespace {

// C1-C2-C3 chain with one open valence on C1 and on C3 (indices 3, 4), and
// a methyl-like H on C2 (index 5).
bmodel *propane_like()
{
    return make_bmodel({{5, 0, 0, 0},
                        {5, 2.9, 0, 0},
                        {5, 4.4, 2.5, 0},
                        {ELEM_OO, -1, 0, 0},
                        {ELEM_OO, 5.4, 3.2, 0},
                        {0, 3.3, -1.9, 0.4}},
                       {{0, 1, 0}, {1, 2, 0}, {0, 3, 0}, {2, 4, 0}, {1, 5, 0}});
}

double dist(const bmodel *m, int a, int b)
{
    return bdistance(m, a, b);
}

int bond_of(const bmodel *m, int a, int b)
{
    return get_bond_number(a, b, m->bonds, m->nr_bonds);
}

struct recorded {
    std::string text, title;
    int type = -1;
};

recorded &last_message()
{
    static recorded r;
    return r;
}

void record(const char *text, const char *title, int type, void *)
{
    last_message() = recorded{text, title, type};
}

class EditAtoms : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_element_tables();
        set_builder_message_handler(record, nullptr);
        last_message() = recorded();
    }
    void TearDown() override
    {
        set_builder_message_handler(nullptr, nullptr);
        buildertest::test_undo().clear();
    }
};

TEST_F(EditAtoms, OpenValenceWithoutSegmentChangesNothingElse)
{
    bmodel *m = propane_like();
    m->build->modified = 0;
    m->build->sel_full[6] = 1;  // a stale flag of the next slot
    m->build->hidden[6] = 1;
    double p[3] = {1, 2, 3};
    EXPECT_EQ(add_atom(m, nullptr, p), 6);
    EXPECT_EQ(m->atom_type[6], ELEM_OO);
    EXPECT_EQ(m->sybyl_type[6], 32);
    EXPECT_EQ(m->uff_type[6], 0);
    EXPECT_EQ(m->atom_coords[6][2], 3.0);
    EXPECT_EQ(m->build->sel_full[6], 0);
    EXPECT_EQ(m->build->hidden[6], 0);
    EXPECT_EQ(m->build->modified, 0);
    destroy_bmodel(m);
}

TEST_F(EditAtoms, OpenValenceGrowsAFullMolecule)
{
    bmodel *m = create_empty_bmodel();
    double p[3] = {0, 0, 0};
    for (int i = 0; i < 250; i++) ASSERT_EQ(add_atom(m, nullptr, p), i);
    EXPECT_GE(m->max_atoms, 250);
    destroy_bmodel(m);
}

TEST_F(EditAtoms, InsertShiftsAndSelectsTheSegment)
{
    bmodel *m = propane_like();
    bmodel *s = make_bmodel({{7, 0, 0, 0}, {0, 1.8, 0, 0}}, {{0, 1, 0}});
    m->build->sel_full[0] = 1;
    double p[3] = {10, 0, 0};
    ASSERT_EQ(insert_model(m, s, p), 1);
    EXPECT_EQ(m->nr_atoms, 8);
    EXPECT_EQ(m->atom_coords[6][0], 10.0);
    EXPECT_EQ(m->atom_coords[7][0], 11.8);
    EXPECT_EQ(bond_of(m, 6, 7), 5);
    for (int i = 0; i < 8; i++) EXPECT_EQ(m->build->sel_full[i], i >= 6 ? 1 : 0) << i;
    destroy_bmodel(m);
    destroy_bmodel(s);
}

TEST_F(EditAtoms, InsertBeyondTheAtomLimitIsRefused)
{
    bmodel *m = create_empty_bmodel();
    for (int i = 0; i < BUILDER_MAX_ATOMS - 1; i++) model_add_atom(m, 5, i, 0, 0);
    bmodel *s = make_bmodel({{7, 0, 0, 0}, {0, 1.8, 0, 0}}, {{0, 1, 0}});
    double p[3] = {0, 0, 0};
    EXPECT_EQ(insert_model(m, s, p), 0);
    EXPECT_EQ(m->nr_atoms, BUILDER_MAX_ATOMS - 1);
    EXPECT_EQ(last_message().title, "Too many atoms");
    EXPECT_EQ(last_message().text, "Exceeded the maximum number of atoms!\n");
    EXPECT_EQ(last_message().type, 3);
    destroy_bmodel(m);
    destroy_bmodel(s);
}

TEST_F(EditAtoms, OneAtomSegmentOnTheHoverAtomReplacesIt)
{
    bmodel *m = propane_like();
    bmodel *s = make_bmodel({{16, 0, 0, 0}}, {});
    m->build->insert_atom = 3;
    double p[3] = {0, 0, 0};
    EXPECT_EQ(add_atom(m, s, p), 0);
    EXPECT_EQ(m->nr_atoms, 6);
    EXPECT_EQ(m->atom_type[3], 16);
    EXPECT_EQ(m->build->sel_full[3], 1);
    // its one bond has the standard C-Cl length sqrt(2.93 x 3.78)
    EXPECT_NEAR(dist(m, 0, 3), std::sqrt((double)(2.93f * 3.78f)), 1e-12);
    destroy_bmodel(m);
    destroy_bmodel(s);
}

TEST_F(EditAtoms, ReplaceTakesThePaletteElement)
{
    bmodel *m = propane_like();
    m->build->display->cur_element = 6;
    m->build->display->cur_sybyl = 8;
    m->build->display->cur_uff = 12;
    m->build->sel_full[1] = 1;
    replace_atom(m, 4);
    EXPECT_EQ(m->atom_type[4], 6);
    // the palette's types (O.3 here) give way to the ones the nitrogen's
    // single bond calls for: N.3, N_3
    EXPECT_EQ(m->sybyl_type[4], 5);
    EXPECT_EQ(m->uff_type[4], 12);
    EXPECT_EQ(m->build->sel_full[1], 0);
    EXPECT_EQ(m->build->sel_full[4], 1);
    EXPECT_NEAR(dist(m, 2, 4), std::sqrt((double)(2.93f * 2.74f)), 1e-12);
    m->build->modified = 0;
    replace_atom(m, 99);  // reported, molecule unchanged
    EXPECT_EQ(m->build->modified, 1);
    destroy_bmodel(m);
}

TEST_F(EditAtoms, ABondOrderSetByHandRetypesItsTwoAtoms)
{
    // C-N with open valences and an N-H whose hydrogen carries a type the
    // user gave (C.2): each order gives both atoms the types of the rules
    // (the amide nitrogen N.am by the hand fix; the Sybyl rules type no
    // carbon whose highest bond is amide, so it becomes unknown rather than
    // keep the C.3 of the single bond); nothing else changes.
    struct row {
        int order;
        int c_sybyl, c_uff, n_sybyl, n_uff;
    } rows[] = {
        {BOND_SINGLE, 1, 8, 5, 12},  {BOND_DOUBLE, 2, 10, 6, 14},   {BOND_TRIPLE, 4, 11, 7, 15},
        {BOND_AMIDE, 32, 9, 28, 13}, {BOND_AROMATIC, 3, 9, 11, 13},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.order);
        bmodel *m = make_bmodel({{5, 0, 0, 0},
                                 {6, 2.6, 0, 0},
                                 {ELEM_OO, -1.5, 0, 0},
                                 {ELEM_OO, 0.5, 1.5, 0},
                                 {ELEM_OO, 0.5, -1.5, 0},
                                 {ELEM_OO, 3.1, 1.5, 0},
                                 {0, 3.1, -1.9, 0}},
                                {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}, {1, 5, 0}, {1, 6, 0}});
        m->sybyl_type[0] = 1;
        m->sybyl_type[6] = 2;
        m->build->modified = 0;
        set_bond_order(m, 0, r.order);
        EXPECT_EQ(m->bonds[0][2], r.order);
        EXPECT_EQ(m->sybyl_type[0], r.c_sybyl);
        EXPECT_EQ(m->uff_type[0], r.c_uff);
        EXPECT_EQ(m->sybyl_type[1], r.n_sybyl);
        EXPECT_EQ(m->uff_type[1], r.n_uff);
        for (int v = 2; v <= 5; ++v) {
            EXPECT_EQ(m->sybyl_type[v], 32) << v;
            EXPECT_EQ(m->uff_type[v], 0) << v;
        }
        EXPECT_EQ(m->sybyl_type[6], 2);
        EXPECT_EQ(m->build->modified, 1);
        destroy_bmodel(m);
    }
}

TEST_F(EditAtoms, ReplaceKeepsThePaletteTypeWhereTheRulesDecideNothing)
{
    // A lone atom has no highest bond: the Sybyl rules leave carbon as the
    // palette gives it (C.2), UFF types it C_R; one on a double bond is C.2 /
    // C_2 whatever the palette says.
    bmodel *m = make_bmodel({{0, 0, 0, 0}, {5, 5, 0, 0}, {ELEM_OO, 7.5, 0, 0}}, {{1, 2, BOND_DOUBLE}});
    m->build->display->cur_element = 5;
    m->build->display->cur_sybyl = 2;
    m->build->display->cur_uff = 8;
    replace_atom(m, 0);
    EXPECT_EQ(m->atom_type[0], 5);
    EXPECT_EQ(m->sybyl_type[0], 2);
    EXPECT_EQ(m->uff_type[0], 9);
    m->build->display->cur_sybyl = 1;
    replace_atom(m, 1);
    EXPECT_EQ(m->sybyl_type[1], 2);
    EXPECT_EQ(m->uff_type[1], 10);
    // an open valence put in by Replace stays an open valence
    m->build->display->cur_element = ELEM_OO;
    m->build->display->cur_sybyl = 32;
    m->build->display->cur_uff = 0;
    replace_atom(m, 0);
    EXPECT_EQ(m->sybyl_type[0], 32);
    EXPECT_EQ(m->uff_type[0], 0);
    destroy_bmodel(m);
}

TEST_F(EditAtoms, RaisingASingleBondTwiceGivesATripleBond)
{
    const double single = 2.93;
    struct row {
        int rot_side;
        int fixed, moving;  // the C2 side (2 atoms + H) is the smaller one
    } rows[] = {{0, 1, 2}, {1, 2, 1}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.rot_side);
        // C0-C1 with H on C0 and two H on C1: C0's branch is smaller
        bmodel *m =
            make_bmodel({{5, 0, 0, 0}, {5, single, 0, 0}, {0, -1.9, 0.5, 0}, {0, 4, 1.7, 0}, {0, 4, -1.7, 0}},
                        {{0, 1, 0}, {0, 2, 0}, {1, 3, 0}, {1, 4, 0}});
        m->build->rot_side = r.rot_side;
        double h_before[3], far_before[3];
        int small_h = 2, large_h = 3;
        for (int k = 0; k < 3; k++) {
            h_before[k] = m->atom_coords[small_h][k];
            far_before[k] = m->atom_coords[large_h][k];
        }
        EXPECT_EQ(add_bond(m, 0, 1, 0), 0);
        EXPECT_EQ(m->bonds[0][2], BOND_DOUBLE);
        EXPECT_NEAR(dist(m, 0, 1), 2.93 * 0.8365517, 1e-6);
        EXPECT_EQ(add_bond(m, 1, 0, 0), 0);
        EXPECT_EQ(m->bonds[0][2], BOND_TRIPLE);
        EXPECT_NEAR(dist(m, 0, 1), 2.93 * 0.7765176, 1e-6);
        // with "Smaller Sec." the one-hydrogen end moves, with "Larger Sec." the other
        bool small_moved = h_before[0] != m->atom_coords[small_h][0];
        bool large_moved = far_before[0] != m->atom_coords[large_h][0];
        EXPECT_EQ(small_moved, r.rot_side == 0);
        EXPECT_EQ(large_moved, r.rot_side == 1);
        EXPECT_EQ(add_bond(m, 1, 0, 0), 0);
        EXPECT_EQ(m->bonds[0][2], BOND_TRIPLE) << "a triple bond stays triple";
        for (int i = 0; i < m->nr_atoms; i++) EXPECT_EQ(m->build->sel_full[i], 0);
        destroy_bmodel(m);
    }
}

TEST_F(EditAtoms, RaisingAnOrderOutsideSingleToAromaticGivesSingle)
{
    struct row {
        int code, raised;
    } rows[] = {{BOND_UNDETERMINED, BOND_SINGLE}, {BOND_25, BOND_SINGLE}, {BOND_HYDROGEN, BOND_SINGLE},
                {BOND_UNKNOWN, BOND_SINGLE},      {-1, BOND_SINGLE},      {BOND_AMIDE, BOND_AMIDE},
                {BOND_AROMATIC, BOND_AROMATIC}};
    for (const row &r : rows) {
        bmodel *m = make_bmodel({{5, 0, 0, 0}, {5, 2.0, 0, 0}}, {{0, 1, r.code}});
        add_bond(m, 0, 1, 0);
        EXPECT_EQ(m->bonds[0][2], r.raised) << r.code;
        if (r.raised == BOND_SINGLE) { EXPECT_NEAR(dist(m, 0, 1), 2.93, 1e-6); }
        destroy_bmodel(m);
    }
}

TEST_F(EditAtoms, ProgressiveOrderCyclesThroughTheFiveCodes)
{
    int expected[][2] = {{0, 1}, {1, 2}, {2, 3},  {3, 4},  {4, 0}, {5, 0},
                         {6, 0}, {7, 0}, {-2, 0}, {-1, 0}, {99, 0}};
    for (auto &e : expected) EXPECT_EQ(progressive_bond_order(e[0]), e[1]) << e[0];
}

TEST_F(EditAtoms, NewBondsBetweenInvalidAtomsAreNotMade)
{
    bmodel *m = propane_like();
    EXPECT_EQ(add_bond(m, 0, 0, 0), -1);
    EXPECT_EQ(add_bond(m, 0, 17, 0), -1);
    EXPECT_EQ(add_bond(m, -1, 2, 0), -1);
    EXPECT_EQ(m->nr_bonds, 5);
    EXPECT_EQ(add_bond(m, 0, 2, 0), 5);
    EXPECT_EQ(dist(m, 0, 2), std::hypot(4.4, 2.5)) << "a new bond moves nothing";
    destroy_bmodel(m);
}

TEST_F(EditAtoms, BondsGrowPastTheirFirstCapacity)
{
    bmodel *m = make_alkane(150);
    EXPECT_GT(m->nr_bonds, 400);
    EXPECT_EQ(m->nr_bonds, 150 * 3 + 1);
    destroy_bmodel(m);
}

TEST_F(EditAtoms, BreakingADoubleBondCapsBothAtoms)
{
    bmodel *m = make_bmodel({{5, 0, 0, 0}, {5, 2.45, 0, 0}}, {{0, 1, BOND_DOUBLE}});
    m->build->tool_slots.len_bond = 0;
    break_bond(m, 0);
    ASSERT_EQ(m->nr_atoms, 4);
    ASSERT_EQ(m->nr_bonds, 2);
    EXPECT_EQ(bond_of(m, 0, 1), -1);
    for (int cap = 2; cap < 4; cap++) {
        EXPECT_EQ(m->atom_type[cap], ELEM_OO);
        int bond = bond_of(m, cap == 2 ? 0 : 1, cap);
        ASSERT_GE(bond, 0);
        EXPECT_EQ(m->bonds[bond][2], BOND_DOUBLE);
        EXPECT_NEAR(dist(m, cap == 2 ? 0 : 1, cap), 0.525f * ANG_TO_BOHR, 1e-12);
        EXPECT_EQ(m->build->sel_full[cap], 0);
    }
    // the cap of C0 points where C1 was
    EXPECT_GT(m->atom_coords[2][0], 0);
    EXPECT_EQ(m->build->tool_slots.len_bond, -1);
    destroy_bmodel(m);
}

TEST_F(EditAtoms, RemovingAnAtomCapsItsUnselectedNeighbours)
{
    bmodel *m = propane_like();
    m->build->sel_full[2] = 1;  // C3 is selected: no cap on it
    double c2[3] = {m->atom_coords[1][0], m->atom_coords[1][1], m->atom_coords[1][2]};
    double old_valences[2] = {m->atom_coords[3][0], m->atom_coords[4][0]};
    remove_atom(m, 1);
    // C2 had C1, C3 and H5: caps on C1 and H5, not on the selected C3
    int caps = 0;
    for (int i = 0; i < m->nr_atoms; i++) {
        if (m->atom_type[i] != ELEM_OO) continue;
        std::vector<int> nb;
        for (int j = 0; j < m->nr_bonds; j++)
            if (m->bonds[j][0] == i || m->bonds[j][1] == i)
                nb.push_back(m->bonds[j][0] == i ? m->bonds[j][1] : m->bonds[j][0]);
        ASSERT_EQ(nb.size(), 1u);
        int o = nb[0];
        if (m->atom_coords[i][0] == old_valences[0] || m->atom_coords[i][0] == old_valences[1]) continue;
        ++caps;
        EXPECT_NEAR(dist(m, i, o), open_valence_cap_length(), 1e-12);
        EXPECT_NEAR(open_valence_cap_length(), 1.59211, 1e-5);
        double u[3], w[3];
        for (int k = 0; k < 3; k++) {
            u[k] = m->atom_coords[i][k] - m->atom_coords[o][k];
            w[k] = c2[k] - m->atom_coords[o][k];
        }
        double cosine =
            (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) *
                                                         std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]));
        EXPECT_NEAR(cosine, 1.0, 1e-12) << "the cap points where the atom was";
    }
    EXPECT_EQ(caps, 2);
    destroy_bmodel(m);
}

TEST_F(EditAtoms, RemovingAnOpenValenceInUnrestrictedModeLeavesNoCap)
{
    bmodel *m = propane_like();
    m->build->display->build_mode = 1;
    remove_atom(m, 3);
    EXPECT_EQ(m->nr_atoms, 5);
    EXPECT_EQ(m->nr_bonds, 4);
    destroy_bmodel(m);
}

TEST_F(EditAtoms, TheLastAtomTakesTheFreedSlotWithItsBondsAndFlags)
{
    bmodel *m = propane_like();
    m->build->sel_full[5] = 1;
    m->build->hidden[5] = 1;
    double h[3] = {m->atom_coords[5][0], m->atom_coords[5][1], m->atom_coords[5][2]};
    remove_atom_force(m, 4);
    ASSERT_EQ(m->nr_atoms, 5);
    EXPECT_EQ(m->atom_type[4], 0);
    EXPECT_EQ(m->atom_coords[4][0], h[0]);
    EXPECT_GE(bond_of(m, 1, 4), 0) << "the moved hydrogen keeps its bond";
    EXPECT_EQ(bond_of(m, 2, 4), -1);
    EXPECT_EQ(m->build->sel_full[4], 1);
    EXPECT_EQ(m->build->hidden[4], 1);
    EXPECT_EQ(m->build->sel_full[5], 0);
    EXPECT_EQ(m->build->hidden[5], 0);
    for (int j = 0; j < m->nr_bonds; j++)
        for (int k = 0; k < 2; k++) EXPECT_LT(m->bonds[j][k], m->nr_atoms);
    destroy_bmodel(m);
}

TEST_F(EditAtoms, StoredAtomNumbersFollowTheMovedAtom)
{
    struct row {
        int removed;
        int press_before, press_after;
    } rows[] = {{2, 2, -1}, {2, 5, 2}, {2, 0, 0}, {5, 5, -1}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.removed);
        bmodel *m = propane_like();
        build *b = m->build;
        b->picked = r.press_before;
        b->insert_atom = 5;
        b->orient_atom = r.removed;
        m->pick_atoms[0] = 5;
        m->pick_atoms[1] = r.removed;
        b->display->plane_atoms[0] = 5;
        // constraints: stretch 0-5, bend on the removed atom, fix 1
        b->nr_constr = 3;
        b->constraints[0] = constraint{CONSTR_STRE, {0, 5, -1, -1}, 1.5, 1.0, 0};
        b->constraints[1] = constraint{CONSTR_BEND, {0, 1, r.removed, -1}, 109.0, 1.0, 0};
        b->constraints[2] = constraint{CONSTR_FIX, {1, -1, -1, -1}, 0, 1.0, 0};
        b->constraints[3] = constraint{CONSTR_TORS, {5, 1, -1, -1}, 0, 1.0, 0};  // pending
        b->constr_sel = 2;
        remove_atom_force(m, r.removed);
        int moved_to = r.removed == 5 ? -1 : r.removed;  // atom 5 was the last
        EXPECT_EQ(b->picked, r.press_after);
        EXPECT_EQ(b->insert_atom, moved_to);
        EXPECT_EQ(b->orient_atom, -1);
        EXPECT_EQ(m->pick_atoms[0], moved_to);
        EXPECT_EQ(m->pick_atoms[1], -1);
        EXPECT_EQ(b->display->plane_atoms[0], moved_to);
        ASSERT_EQ(b->nr_constr, r.removed == 5 ? 1 : 2);
        if (r.removed == 5) {
            // the stretch 0-5 and the bend on atom 5 went with it
            EXPECT_EQ(b->constraints[0].kind, CONSTR_FIX);
            EXPECT_EQ(b->constr_sel, 0);
            EXPECT_EQ(b->constraints[1].kind, CONSTR_TORS);
            EXPECT_EQ(b->constraints[1].atoms[0], -1);
        } else {
            EXPECT_EQ(b->constraints[0].atoms[1], moved_to);
            EXPECT_EQ(b->constraints[1].kind, CONSTR_FIX);
            EXPECT_EQ(b->constr_sel, 1);
            EXPECT_EQ(b->constraints[2].kind, CONSTR_TORS) << "the pending constraint moves down";
            EXPECT_EQ(b->constraints[2].atoms[0], moved_to);
        }
        destroy_bmodel(m);
    }
}

TEST_F(EditAtoms, StoredBondNumbersFollowTheMovedBond)
{
    bmodel *m = propane_like();
    build *b = m->build;
    int last = m->nr_bonds - 1;  // bond 1-5
    b->tool_slots.len_bond = last;
    b->tool_slots.torsion_bonds[0] = 2;  // bond 0-3, removed with atom 3
    b->preset_bond = last;
    b->fusion[0].fuse_bond = 2;
    b->fusion[1].fuse_bond = last;
    m->pick_bonds[0] = last;
    remove_atom_force(m, 3);
    EXPECT_EQ(m->nr_bonds, 4);
    EXPECT_EQ(b->tool_slots.len_bond, 2);
    EXPECT_EQ(m->bonds[2][0] == 1 || m->bonds[2][1] == 1, true);
    EXPECT_EQ(b->tool_slots.torsion_bonds[0], -1);
    EXPECT_EQ(b->preset_bond, 2);
    EXPECT_EQ(b->fusion[0].fuse_bond, -1);
    EXPECT_EQ(b->fusion[1].fuse_bond, 2);
    EXPECT_EQ(m->pick_bonds[0], 2);
    destroy_bmodel(m);
}

TEST_F(EditAtoms, OutOfRangeRemovalsOnlyMarkModified)
{
    bmodel *m = propane_like();
    state before = state_of(m);
    for (int k : {-1, 6, 100}) {
        m->build->modified = 0;
        remove_atom(m, k);
        EXPECT_EQ(m->build->modified, 1);
        m->build->modified = 0;
        remove_atom_force(m, k);
        EXPECT_EQ(m->build->modified, 1);
    }
    EXPECT_TRUE(state_of(m) == before);
    break_bond(m, 7);
    EXPECT_TRUE(state_of(m) == before);
    destroy_bmodel(m);
}

TEST_F(EditAtoms, DeletingTheSelectionLeavesNoCapsOnSelectedAtoms)
{
    bmodel *m = propane_like();
    // C3 and its open valence
    m->build->sel_full[2] = 1;
    m->build->sel_full[4] = 1;
    EXPECT_EQ(delete_selected_atoms(m), 2);
    // C2 got one cap for C3; no other atom got one
    EXPECT_EQ(m->nr_atoms, 5);
    int oo = 0;
    for (int i = 0; i < m->nr_atoms; i++) oo += m->atom_type[i] == ELEM_OO;
    EXPECT_EQ(oo, 2);
    destroy_bmodel(m);
}

TEST_F(EditAtoms, HydrogenFillTurnsSingleValencesIntoHydrogens)
{
    bmodel *m = propane_like();
    // a valence on a double bond stays
    int v = add_atom(m, nullptr, m->atom_coords[1]);
    add_bond(m, 1, v, BOND_DOUBLE);
    m->build->display->cur_element = 7;
    restart_undo(m);
    EXPECT_EQ(hydro_fill(m, 1), 2);
    EXPECT_EQ(last_message().text, "2 dummy atoms converted to Hydrogen\n");
    EXPECT_EQ(last_message().title, "Hydrogen Fill");
    EXPECT_EQ(last_message().type, 0);
    for (int h : {3, 4}) {
        EXPECT_EQ(m->atom_type[h], 0);
        EXPECT_EQ(m->sybyl_type[h], 13);
        EXPECT_EQ(m->uff_type[h], 1);
    }
    EXPECT_NEAR(dist(m, 0, 3), std::sqrt((double)(2.93f * 1.42f)), 1e-12);
    EXPECT_NEAR(dist(m, 0, 3), 2.0398, 1e-4);
    EXPECT_EQ(m->atom_type[v], ELEM_OO);
    EXPECT_EQ(m->build->display->cur_element, 7);
    EXPECT_EQ(get_undo_state(buildertest::test_undo()).undo_kind, 100u);
    EXPECT_EQ(get_undo_state(buildertest::test_undo()).can_undo, 1);
    // nothing left to fill: no snapshot
    undo_node *cur = buildertest::test_undo().cur;
    last_message() = recorded();
    EXPECT_EQ(hydro_fill(m, 1), 0);
    EXPECT_EQ(buildertest::test_undo().cur, cur);
    EXPECT_EQ(last_message().type, -1);
    destroy_bmodel(m);
}

TEST_F(EditAtoms, SybylTypesFromHybridCodes)
{
    bmodel *m = make_bmodel({{5, 0, 0, 0}, {6, 1, 0, 0}, {7, 2, 0, 0}}, {});
    int expected[3][4] = {{4, 2, 1, 32}, {7, 6, 5, 32}, {32, 32, 32, 32}};
    for (int a = 0; a < 3; a++)
        for (int c = 0; c < 4; c++) {
            set_sybyl_type(m, a, c + 3);
            EXPECT_EQ(m->sybyl_type[a], expected[a][c]) << a << " " << c + 3;
        }
    destroy_bmodel(m);
}

TEST_F(EditAtoms, UndeterminedBondsBecomeSingle)
{
    bmodel *m = make_bmodel({{5, 0, 0, 0}, {5, 1, 0, 0}, {5, 2, 0, 0}}, {{0, 1, -2}, {1, 2, 1}});
    convert_undefined_bonds(m);
    EXPECT_EQ(m->bonds[0][2], 0);
    EXPECT_EQ(m->bonds[1][2], 1);
    destroy_bmodel(m);
}

}  // namespace
namespace {

// The types "Auto Detect All" gives atom k (rows showing the molecule's own
// types), Sybyl then UFF.
std::pair<int, int> auto_detect_all(const bmodel *m, int k)
{
    int got[2] = {-1, -1};
    for (int ff = 0; ff < 2; ++ff) {
        std::vector<int> shown(m->nr_atoms);
        for (int i = 0; i < m->nr_atoms; ++i) shown[i] = ff ? m->uff_type[i] : m->sybyl_type[i];
        ffld_detection f;
        EXPECT_EQ(ffld_autodetect(m, ff, 1, shown, &f), 1);
        got[ff] = f.types[k];
    }
    return {got[0], got[1]};
}

TEST_F(EditAtoms, RaisingABondRetypesItsAtomsAsAutoDetectAllDoes)
{
    // Ethane (staggered, bohr): the Bond tool raises C-C to double, then to
    // triple; both carbons follow (C.2 / C_2, then C.1 / C_1), the
    // hydrogens keep theirs.
    bmodel *m = make_bmodel({{5, 0, 0, 0},
                             {5, 2.9, 0, 0},
                             {0, -0.7, 1.9, 0},
                             {0, -0.7, -1.0, 1.7},
                             {0, -0.7, -1.0, -1.7},
                             {0, 3.6, -1.9, 0},
                             {0, 3.6, 1.0, 1.7},
                             {0, 3.6, 1.0, -1.7}},
                            {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}, {1, 5, 0}, {1, 6, 0}, {1, 7, 0}});
    for (int i = 0; i < 8; ++i) {
        m->sybyl_type[i] = i < 2 ? 1 : 13;  // C.3, H
        m->uff_type[i] = i < 2 ? 8 : 1;     // C_3, H_
    }
    const struct {
        int order, sybyl, uff;
    } steps[] = {{BOND_DOUBLE, 2, 10}, {BOND_TRIPLE, 4, 11}};
    for (const auto &st : steps) {
        SCOPED_TRACE(st.order);
        EXPECT_EQ(add_bond(m, 1, 0, 0), 0);
        ASSERT_EQ(m->bonds[0][2], st.order);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(m->sybyl_type[c], st.sybyl) << c;
            EXPECT_EQ(m->uff_type[c], st.uff) << c;
            EXPECT_EQ(auto_detect_all(m, c), std::make_pair(st.sybyl, st.uff)) << c;
        }
        for (int h = 2; h < 8; ++h) {
            EXPECT_EQ(m->sybyl_type[h], 13) << h;
            EXPECT_EQ(m->uff_type[h], 1) << h;
        }
    }
    destroy_bmodel(m);
}

TEST_F(EditAtoms, ConnectingTwoValencesOfBondedAtomsRetypesThem)
{
    // Each carbon of a C-C bond carries two open valences and a hydrogen;
    // the Bond tool joins one valence of each (double), then the other two
    // (triple): after each join both carbons have the types Auto Detect All
    // gives them.
    bmodel *m = make_bmodel({{5, 0, 0, 0},
                             {5, 2.9, 0, 0},
                             {0, -0.7, 1.9, 0},
                             {ELEM_OO, -0.7, -1.0, 1.7},
                             {ELEM_OO, -0.7, -1.0, -1.7},
                             {0, 3.6, -1.9, 0},
                             {ELEM_OO, 3.6, 1.0, 1.7},
                             {ELEM_OO, 3.6, 1.0, -1.7}},
                            {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}, {1, 5, 0}, {1, 6, 0}, {1, 7, 0}});
    for (int c = 0; c < 2; ++c) {
        m->sybyl_type[c] = 1;  // C.3, C_3
        m->uff_type[c] = 8;
    }
    const struct {
        int order, sybyl, uff;
    } steps[] = {{BOND_DOUBLE, 2, 10}, {BOND_TRIPLE, 4, 11}};
    for (const auto &st : steps) {
        SCOPED_TRACE(st.order);
        int va = -1, vb = -1;
        for (int i = 0; i < m->nr_atoms; ++i) {
            if (m->atom_type[i] != ELEM_OO) continue;
            int on = get_bond_pair(i, m->bonds, m->nr_bonds);
            if (on == 0 && va < 0) va = i;
            if (on == 1 && vb < 0) vb = i;
        }
        ASSERT_GE(va, 0);
        ASSERT_GE(vb, 0);
        ASSERT_EQ(create_bond_between(m, va, vb), 1);
        int cc = -1;
        for (int c = 0; c < m->nr_atoms; ++c)
            if (m->atom_type[c] == 5) {
                for (int d = c + 1; d < m->nr_atoms; ++d)
                    if (m->atom_type[d] == 5) cc = get_bond_number(c, d, m->bonds, m->nr_bonds);
                break;
            }
        ASSERT_GE(cc, 0);
        EXPECT_EQ(m->bonds[cc][2], st.order);
        for (int e = 0; e < 2; ++e) {
            const int c = m->bonds[cc][e];
            EXPECT_EQ(std::make_pair(m->sybyl_type[c], m->uff_type[c]), std::make_pair(st.sybyl, st.uff))
                << c;
            EXPECT_EQ(auto_detect_all(m, c), std::make_pair(st.sybyl, st.uff)) << c;
        }
    }
    destroy_bmodel(m);
}

TEST_F(EditAtoms, ReplaceAfterAnAmideFixGivesWhatAutoDetectAllGives)
{
    // Pyrrole with its detected bonds (Angstrom); one ring N-C bond made
    // amide by hand gives the N N.am. Replacing that N by a nitrogen, with
    // the palette at N.3 / N_3 or at the fix's own N.am, gives it what
    // Auto Detect All gives (N.ar / N_R: its other ring bond is aromatic).
    const double A = 1.88972666351;
    const double xyz[10][3] = {{0.316714, 1.131444, -0.348066},  {1.147929, -0.008581, -0.461902},
                               {0.389226, -1.105521, -0.119203}, {-0.870182, -0.667121, 0.197260},
                               {-0.923976, 0.695557, 0.060640},  {0.593536, 2.159386, -0.543227},
                               {2.187758, -0.027119, -0.761558}, {0.636727, -2.157512, -0.073496},
                               {-1.639761, -1.257115, 0.486478}, {-1.837972, 1.236582, 0.265415}};
    const int elem[10] = {5, 5, 5, 6, 5, 0, 0, 0, 0, 0};
    const struct {
        int sybyl, uff;
    } palettes[] = {{5, 12}, {28, 13}};
    for (const auto &pal : palettes) {
        SCOPED_TRACE(pal.sybyl);
        std::vector<atom_row> atoms;
        for (int i = 0; i < 10; ++i) atoms.push_back({elem[i], xyz[i][0] * A, xyz[i][1] * A, xyz[i][2] * A});
        bmodel *m = make_bmodel(atoms, {});
        ASSERT_EQ(autodetect_bonds(m, 0), 10);
        autodetect_ff_symbols(m, 0);
        autodetect_ff_symbols(m, 1);
        const int k = get_bond_number(2, 3, m->bonds, m->nr_bonds);
        ASSERT_GE(k, 0);
        ASSERT_EQ(m->bonds[k][2], BOND_AROMATIC);
        set_bond_order(m, k, BOND_AMIDE);
        EXPECT_EQ(m->sybyl_type[3], 28);
        m->build->display->cur_element = 6;
        m->build->display->cur_sybyl = pal.sybyl;
        m->build->display->cur_uff = pal.uff;
        replace_atom(m, 3);
        EXPECT_EQ(std::make_pair(m->sybyl_type[3], m->uff_type[3]), std::make_pair(11, 13));
        EXPECT_EQ(auto_detect_all(m, 3), std::make_pair(11, 13));
        destroy_bmodel(m);
    }
}

// The types a molecule read from a file gets for these bonds (every atom
// untyped, then the rules), with the hand fixes of the bond set by hand.
std::pair<int, int> typed_as_read(const bmodel *m, int bond, int atom)
{
    bmodel *c = make_bmodel({}, {});
    for (int i = 0; i < m->nr_atoms; ++i)
        model_add_atom(c, m->atom_type[i], m->atom_coords[i][0], m->atom_coords[i][1], m->atom_coords[i][2]);
    for (int b = 0; b < m->nr_bonds; ++b) model_add_bond(c, m->bonds[b][0], m->bonds[b][1], m->bonds[b][2]);
    for (int i = 0; i < c->nr_atoms; ++i) {
        c->sybyl_type[i] = SYBYL_UNKNOWN;
        c->uff_type[i] = UFF_UNKNOWN;
    }
    autodetect_ff_symbols(c, 0);
    autodetect_ff_symbols(c, 1);
    uff_check_aromatic_or_amide(c, bond);
    sybyl_check_aromatic_or_amide(c, bond);
    std::pair<int, int> t{c->sybyl_type[atom], c->uff_type[atom]};
    destroy_bmodel(c);
    return t;
}

TEST_F(EditAtoms, ProgressiveOrdersRetypeBothEndsFromTheirBondsAlone)
{
    // Formaldehyde, methylamine-like C-N and an ethane C-C (bohr, with
    // hydrogens): every bond is clicked round the Progressive cycle twice.
    // After each click both ends have the types a molecule read with these
    // bonds gets, whatever order came before (at the amide step of C=O the
    // carbon was left with the C.1 of the triple step).
    const struct {
        const char *name;
        std::vector<atom_row> atoms;
        std::vector<bond_row> bonds;
    } molecules[] = {
        {"formaldehyde",
         {{5, 0, 0, 0}, {7, 2.28, 0, 0}, {0, -1.1, 1.8, 0}, {0, -1.1, -1.8, 0}},
         {{0, 1, BOND_DOUBLE}, {0, 2, 0}, {0, 3, 0}}},
        {"methylamine",
         {{5, 0, 0, 0},
          {6, 2.78, 0, 0},
          {0, -0.7, 1.9, 0},
          {0, -0.7, -1.0, 1.7},
          {0, -0.7, -1.0, -1.7},
          {0, 3.4, 1.8, 0.3},
          {0, 3.4, -1.1, -1.5}},
         {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}, {1, 5, 0}, {1, 6, 0}}},
        {"ethane",
         {{5, 0, 0, 0},
          {5, 2.9, 0, 0},
          {0, -0.7, 1.9, 0},
          {0, -0.7, -1.0, 1.7},
          {0, -0.7, -1.0, -1.7},
          {0, 3.6, 1.9, 0},
          {0, 3.6, -1.0, 1.7},
          {0, 3.6, -1.0, -1.7}},
         {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}, {1, 5, 0}, {1, 6, 0}, {1, 7, 0}}},
    };
    int clicks = 0;
    for (const auto &mol : molecules) {
        SCOPED_TRACE(mol.name);
        bmodel *m = make_bmodel(mol.atoms, mol.bonds);
        autodetect_ff_symbols(m, 0);
        autodetect_ff_symbols(m, 1);
        for (int b = 0; b < m->nr_bonds; ++b) {
            for (int k = 0; k < 10; ++k, ++clicks) {
                set_bond_order(m, b, progressive_bond_order(m->bonds[b][2]));
                SCOPED_TRACE("bond " + std::to_string(b) + " order " + std::to_string(m->bonds[b][2]));
                for (int end = 0; end < 2; ++end) {
                    int a = m->bonds[b][end];
                    EXPECT_EQ(std::make_pair(m->sybyl_type[a], m->uff_type[a]), typed_as_read(m, b, a))
                        << "atom " << a;
                }
            }
        }
        destroy_bmodel(m);
    }
    EXPECT_EQ(clicks, 10 * (3 + 6 + 7));
}

}  // namespace
