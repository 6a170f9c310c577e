// Selection: the Edit menu kinds, automatic selection, the pick decisions
// over GL hit records, the info bonds, and the moving sides of the measuring
// tools, on rings and on molecules far larger than a hundred bonds.
#include "velmol/builder/tests/builder_test_util.h"

#include <set>

#include "velmol/builder/selection.h"

using namespace velmol;

using namespace buildertest;

namespace {

std::set<int> selected(const bmodel *m)
{
    std::set<int> s;
    for (int i = 0; i < m->nr_atoms; i++)
        if (m->build->sel_full[i]) s.insert(i);
    return s;
}

int bond_of(const bmodel *m, int a, int b)
{
    return get_bond_number(a, b, m->bonds, m->nr_bonds);
}

// Two fragments: a 2-atom and a 5-atom chain joined by bond 0 (atoms 1-2),
// and a separate atom 7.
bmodel *two_plus_five()
{
    std::vector<atom_row> atoms;
    for (int i = 0; i < 8; i++) atoms.push_back({5, 1.5 * i, 0, 0});
    return make_bmodel(atoms, {{1, 2, 0}, {0, 1, 0}, {2, 3, 0}, {3, 4, 0}, {4, 5, 0}, {5, 6, 0}});
}

TEST(Selection, EditMenuKinds)
{
    bmodel *m = two_plus_five();
    select_atoms_kind(m, 0);
    EXPECT_EQ(selected(m).size(), 8u);
    select_atoms_kind(m, 2);
    EXPECT_TRUE(selected(m).empty());
    m->build->sel_full[3] = 1;
    select_atoms_kind(m, 2);
    EXPECT_EQ(selected(m).size(), 7u);
    select_atoms_kind(m, 1);
    EXPECT_TRUE(selected(m).empty());
    // inverse segment with nothing selected flips atom 0's segment
    select_atoms_kind(m, 3);
    EXPECT_EQ(selected(m), (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
    // with atom 7 selected it flips 7's (one-atom) segment
    m->build->sel_full[7] = 1;
    select_atoms_kind(m, 3);
    EXPECT_EQ(selected(m), (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
    select_atoms_kind(m, 9);
    EXPECT_EQ(selected(m).size(), 7u);
    destroy_bmodel(m);
}

TEST(Selection, SelectNoneOnAnEmptyModelStillClearsTheToolBonds)
{
    bmodel *m = create_empty_bmodel();
    m->build->tool_slots.len_bond = 3;
    m->build->preset_bond = 2;
    m->pick_bonds[0] = 1;
    m->pick_atoms[0] = 4;
    select_atoms_kind(m, 0);
    select_atoms_kind(m, 1);
    EXPECT_EQ(m->build->tool_slots.len_bond, -1);
    EXPECT_EQ(m->build->preset_bond, -1);
    EXPECT_EQ(m->pick_bonds[0], -1);
    EXPECT_EQ(m->pick_atoms[0], 4);
    destroy_bmodel(m);
}

TEST(Selection, AutomaticSelectionAddsTheSegmentAndGivesItBack)
{
    bmodel *m = two_plus_five();
    m->build->sel_full[7] = 1;
    auto_select(m, 4);
    EXPECT_EQ(selected(m), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    auto_select(m, 7);  // replaces the saved copy
    auto_deselect(m);
    EXPECT_EQ(selected(m), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    auto_deselect(m);
    EXPECT_EQ(selected(m), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7})) << "a second call does nothing";
    destroy_bmodel(m);
}

TEST(Selection, SavedSelectionSurvivesTheMoleculeGrowing)
{
    bmodel *m = two_plus_five();
    m->build->sel_full[7] = 1;
    auto_select(m, 0);
    for (int i = 0; i < 300; i++) model_add_atom(m, 0, 0, 0, 0);
    auto_deselect(m);
    EXPECT_EQ(m->build->sel_full[7], 1);
    EXPECT_EQ(m->build->sel_full[0], 0);
    destroy_bmodel(m);
}

TEST(Selection, PickTakesTheNearestRecordAndTheLaterOnATie)
{
    // records: count, min depth, max depth, names
    std::vector<unsigned> hits = {1, 500, 600, 3, 2, 300, 400, 5, 6, 1, 300, 900, 9};
    EXPECT_EQ(pick_from_hits(hits.data(), 3), 9);
    EXPECT_EQ(pick_from_hits(hits.data(), 2), 6) << "within a record the last valid name";
    std::vector<unsigned> unnamed = {1, 100, 100, 0xffffffffu, 1, 200, 200, 4};
    EXPECT_EQ(pick_from_hits(unnamed.data(), 2), 4);
    std::vector<unsigned> bad = {1, 100, 100, 4, 0, 1, 1};
    EXPECT_EQ(pick_from_hits(bad.data(), 2), -1);
    EXPECT_EQ(pick_from_hits(hits.data(), 0), -1);
    // only the first ten names of a record count
    std::vector<unsigned> many = {12, 10, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(pick_from_hits(many.data(), 1), 9);
}

TEST(Selection, BoxPickAddsTheLastNamedAtomOfEachRecord)
{
    bmodel *m = two_plus_five();
    m->build->sel_full[0] = 1;
    // atom 3; bond 9 (8 + 1) is not an atom; atom 5 after a bond name
    std::vector<unsigned> hits = {1, 1, 1, 3, 1, 1, 1, 9, 2, 1, 1, 9, 5};
    EXPECT_EQ(select_from_box_hits(m, hits.data(), 3), 2);
    EXPECT_EQ(selected(m), (std::set<int>{0, 3, 5}));
    EXPECT_EQ(select_from_box_hits(m, hits.data(), 0), 0);
    destroy_bmodel(m);
}

TEST(Selection, RotationBondSelectsTheChosenSection)
{
    struct row {
        int rot_side;
        std::set<int> moving;
    } rows[] = {{0, {0, 1}}, {1, {2, 3, 4, 5, 6}}};
    for (const row &r : rows) {
        bmodel *m = two_plus_five();
        m->build->rot_side = r.rot_side;
        select_rotation_bond(m, 0, 1);
        EXPECT_EQ(selected(m), r.moving);
        EXPECT_EQ(m->build->preset_bond, 0);
        destroy_bmodel(m);
    }
    // equal sides: the first atom's side in both modes
    for (int side = 0; side < 2; side++) {
        bmodel *m = make_bmodel({{5, 0, 0, 0}, {5, 1, 0, 0}, {5, 2, 0, 0}, {5, 3, 0, 0}},
                                {{1, 2, 0}, {0, 1, 0}, {2, 3, 0}});
        m->build->rot_side = side;
        select_rotation_bond(m, 0, 1);
        EXPECT_EQ(selected(m), (std::set<int>{0, 1}));
        destroy_bmodel(m);
    }
}

// Cyclohexane ring (0-5) with a methyl carbon 6 on atom 0 and an ethyl
// (7, 8) on atom 3.
bmodel *substituted_ring()
{
    std::vector<atom_row> atoms;
    for (int i = 0; i < 6; i++)
        atoms.push_back({5, 2.9 * std::cos(i * M_PI / 3), 2.9 * std::sin(i * M_PI / 3), 0});
    atoms.push_back({5, 5.8, 0, 0});
    atoms.push_back({5, -5.8, 0, 0});
    atoms.push_back({5, -8.7, 0, 0});
    return make_bmodel(
        atoms,
        {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 0}, {4, 5, 0}, {5, 0, 0}, {0, 6, 0}, {3, 7, 0}, {7, 8, 0}});
}

TEST(Selection, BondLengthInsideARingMovesOnlyTheRingFreeBranch)
{
    bmodel *m = substituted_ring();
    ASSERT_EQ(select_bond_length_selection(m, bond_of(m, 0, 1)), 1);
    // both sides are the whole ring system: atom 0 moves with its methyl
    EXPECT_EQ(selected(m), (std::set<int>{0, 6}));
    EXPECT_EQ(m->build->tool_slots.len_bond, bond_of(m, 0, 1));
    const double *dir = m->build->tool_slots.len_dir;
    EXPECT_NEAR(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2], 1, 1e-15);
    // the ethyl bond: the smaller side is the ethyl end
    ASSERT_EQ(select_bond_length_selection(m, bond_of(m, 7, 8)), 1);
    EXPECT_EQ(selected(m), (std::set<int>{8}));
    ASSERT_EQ(select_bond_length_selection(m, bond_of(m, 3, 7)), 1);
    EXPECT_EQ(selected(m), (std::set<int>{7, 8}));
    EXPECT_EQ(select_bond_length_selection(m, 99), 0);
    destroy_bmodel(m);
}

TEST(Selection, AngleAndTorsionSidesLeaveRingsBehind)
{
    bmodel *m = substituted_ring();
    // angle 6-0-1: the second bond's far atom 1 is in the ring: only it moves
    ASSERT_EQ(select_bond_angle_selection(m, bond_of(m, 0, 6), bond_of(m, 0, 1)), 1);
    EXPECT_EQ(selected(m), (std::set<int>{1}));
    EXPECT_EQ(m->build->tool_slots.angle_bonds[1], bond_of(m, 0, 1));
    const double *ax = m->build->tool_slots.angle_axis;
    EXPECT_NEAR(std::fabs(ax[2]), 1, 1e-12);
    // angle 4-3-7 moves the ethyl
    ASSERT_EQ(select_bond_angle_selection(m, bond_of(m, 3, 4), bond_of(m, 3, 7)), 1);
    EXPECT_EQ(selected(m), (std::set<int>{7, 8}));
    // torsion 2-3-7-8 moves the terminal carbon 8
    ASSERT_EQ(select_bond_torsion_selection(m, bond_of(m, 2, 3), bond_of(m, 3, 7), bond_of(m, 7, 8)), 1);
    EXPECT_EQ(selected(m), (std::set<int>{8}));
    // torsion 7-3-4-5 inside the ring: the ring atom 5 moves alone
    ASSERT_EQ(select_bond_torsion_selection(m, bond_of(m, 7, 3), bond_of(m, 3, 4), bond_of(m, 4, 5)), 1);
    EXPECT_EQ(selected(m), (std::set<int>{5}));
    destroy_bmodel(m);
}

TEST(Selection, ARingHangingFromTheMovingEndMovesWhole)
{
    // ethyl (6, 7) on ring atom 0 of a six-ring with a hydrogen on each of the
    // other ring atoms (8-12): the angle 7-6-0 moves the whole ring
    std::vector<atom_row> atoms;
    for (int i = 0; i < 6; i++)
        atoms.push_back({5, 2.6 * std::cos(i * M_PI / 3), 2.6 * std::sin(i * M_PI / 3), 0});
    atoms.push_back({5, 5.5, 0, 0});
    atoms.push_back({5, 7.0, 2.5, 0});
    std::vector<bond_row> bonds = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 4, 4},
                                   {4, 5, 4}, {5, 0, 4}, {0, 6, 0}, {6, 7, 0}};
    for (int i = 1; i < 6; i++) {
        atoms.push_back({0, 4.6 * std::cos(i * M_PI / 3), 4.6 * std::sin(i * M_PI / 3), 0});
        bonds.push_back({i, (int)atoms.size() - 1, 0});
    }
    bmodel *m = make_bmodel(atoms, bonds);
    ASSERT_EQ(select_bond_angle_selection(m, bond_of(m, 7, 6), bond_of(m, 6, 0)), 1);
    EXPECT_EQ(selected(m), (std::set<int>{0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12}));
    // a length inside the ring moves its atom and that atom's hydrogen only
    ASSERT_EQ(select_bond_length_selection(m, bond_of(m, 2, 3)), 1);
    EXPECT_EQ(selected(m), (std::set<int>{2, 9}));
    destroy_bmodel(m);
}

TEST(Selection, LongChainsAndManyBondsAreWalkedWhole)
{
    // 10 000 carbons with hydrogens: 40 002 bonds, a chain far deeper than a
    // recursive walk could follow
    bmodel *m = make_alkane(10000);
    int middle = bond_of(m, 4000, 4001);
    ASSERT_EQ(select_bond_length_selection(m, middle), 1);
    std::set<int> s = selected(m);
    // the smaller side: carbons 0-4000 with their hydrogens
    EXPECT_EQ((int)s.size(), 4001 * 3 + 1);
    EXPECT_TRUE(s.count(0));
    EXPECT_FALSE(s.count(4001));
    ASSERT_EQ(select_bond_torsion_selection(m, bond_of(m, 5000, 5001), bond_of(m, 5001, 5002),
                                            bond_of(m, 5002, 5003)),
              1);
    s = selected(m);
    EXPECT_EQ((int)s.size(), (10000 - 5003) * 3 + 1);
    std::vector<int> seg = segment_atoms(m, 9999);
    EXPECT_EQ((int)seg.size(), m->nr_atoms);
    EXPECT_EQ(seg[0], 9999);
    select_atoms_kind(m, 1);
    m->build->sel_full[m->nr_atoms - 1] = 1;
    select_atoms_kind(m, 3);
    EXPECT_EQ((int)selected(m).size(), m->nr_atoms - 1) << "inverse segment flips the whole segment";
    destroy_bmodel(m);
}

TEST(Selection, InfoBondsBuildATorsionAroundTheBond)
{
    bmodel *m = two_plus_five();
    select_info_bonds(m, 3);  // bond 3-4
    EXPECT_EQ(m->pick_bonds[1], 3);
    EXPECT_EQ(m->pick_bonds[0], 4);  // the highest-numbered bond sharing an atom
    EXPECT_EQ(m->pick_bonds[2], 2);
    // a selected neighbour bond takes the first slot
    m->build->sel_full[2] = m->build->sel_full[3] = 1;
    select_info_bonds(m, 3);
    EXPECT_EQ(m->pick_bonds[0], 2);
    EXPECT_EQ(m->pick_bonds[2], 4);
    // an end bond has no torsion
    deselect_all(m);
    select_info_bonds(m, 1);
    EXPECT_EQ(m->pick_bonds[0], -1);
    EXPECT_EQ(m->pick_bonds[1], 1);
    // a set tool takes precedence
    m->build->tool_slots.len_bond = 5;
    select_info_bonds(m, 1);
    EXPECT_EQ(m->pick_bonds[0], 5);
    EXPECT_EQ(m->pick_bonds[1], -1);
    destroy_bmodel(m);
}

TEST(Selection, RotationInfoBondsLeadToTheLargestBranches)
{
    bmodel *m = two_plus_five();
    select_rotate_about_bond_info_bonds(m, 3);  // bond 3-4
    const int *rab = m->build->tool_slots.rab_bonds;
    EXPECT_EQ(rab[1], 3);
    EXPECT_EQ(rab[0], 2);  // 2-3 leads to atoms 2, 1, 0
    EXPECT_EQ(rab[2], 4);
    destroy_bmodel(m);
}

}  // namespace
