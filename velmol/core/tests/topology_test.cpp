// Bond and selection topology and the builder's topology routines.
#include "velmol/core/records.h"
#include "velmol/core/topology.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace velmol;

namespace {

enum { H = 0, C = 5, O = 7 };

bmodel *mol(const std::vector<int> &elem, const std::vector<std::array<int, 3>> &bonds)
{
    bmodel *m = create_empty_bmodel();
    for (size_t i = 0; i < elem.size(); ++i) model_add_atom(m, elem[i], (double)i, 0.0, 0.0);
    for (auto &b : bonds) model_add_bond(m, b[0], b[1], b[2]);
    return m;
}

// Propane: C0-C1-C2, hydrogens 3-5 on C0, 6-7 on C1, 8-10 on C2.
bmodel *propane()
{
    return mol({C, C, C, H, H, H, H, H, H, H, H}, {{0, 1, 0},
                                                   {1, 2, 0},
                                                   {0, 3, 0},
                                                   {0, 4, 0},
                                                   {0, 5, 0},
                                                   {1, 6, 0},
                                                   {1, 7, 0},
                                                   {2, 8, 0},
                                                   {2, 9, 0},
                                                   {2, 10, 0}});
}

// Cyclohexane ring 0..5 with one methyl carbon 6 on atom 0 and a quaternary
// centre: atom 6 carries 7, 8, 9 (carbons) -> tert-butyl on the ring.
bmodel *tbutyl_cyclohexane()
{
    return mol({C, C, C, C, C, C, C, C, C, C}, {{0, 1, 0},
                                                {1, 2, 0},
                                                {2, 3, 0},
                                                {3, 4, 0},
                                                {4, 5, 0},
                                                {5, 0, 0},
                                                {0, 6, 0},
                                                {6, 7, 0},
                                                {6, 8, 0},
                                                {6, 9, 0}});
}

TEST(Topology, LookupsAndBranchSizes)
{
    bmodel *m = propane();
    EXPECT_EQ(get_bond_number(2, 1, m->bonds, m->nr_bonds), 1);
    EXPECT_EQ(get_bond_number(1, 2, m->bonds, m->nr_bonds), 1);
    EXPECT_EQ(get_bond_number(3, 4, m->bonds, m->nr_bonds), -1);
    EXPECT_EQ(get_bond_count(1, m->bonds, m->nr_bonds), 4);
    EXPECT_EQ(get_bond_pair(3, m->bonds, m->nr_bonds), 0);
    int list[BOND_LIST_MAX];
    EXPECT_EQ(get_bond_list(1, m->bonds, m->nr_bonds, list), 4);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[3], 6);
    EXPECT_EQ(branch_size(m, 1, 0), 7);  // central C across C0-C1: itself, 2 H, C2 and 3 H
    EXPECT_EQ(branch_size(m, 0, 0), 4);
    EXPECT_EQ(branch_size(m, 3, 2), 0);  // terminal atom across its only bond
    EXPECT_EQ(branch_size(m, 2, 0), 0);  // not an atom of the bond
    memset(m->build->sel_full, 0, m->nr_atoms);
    EXPECT_EQ(t_branch_size(m, 2, 1), 4);
    EXPECT_EQ(m->build->sel_full[9], 1);
    EXPECT_EQ(m->build->sel_full[1], 0);
    destroy_bmodel(m);

    // A ring: the branch across a ring bond reaches the whole ring system.
    m = tbutyl_cyclohexane();
    EXPECT_EQ(branch_size(m, 0, 0), 10);
    EXPECT_EQ(branch_size(m, 6, 6), 4);
    destroy_bmodel(m);
}

TEST(Topology, PickedBondsToMeasures)
{
    bmodel *m = propane();
    for (int k = 0; k < 4; ++k) m->pick_atoms[k] = 99;
    // Two bonds sharing C1: an angle in entries 0, 1, 3.
    EXPECT_EQ(bonds_sel_2_atom_sel(m, 0, 1, -1), 1);
    EXPECT_EQ(m->pick_atoms[0], 0);
    EXPECT_EQ(m->pick_atoms[1], 1);
    EXPECT_EQ(m->pick_atoms[2], 99);
    EXPECT_EQ(m->pick_atoms[3], 2);
    // H3-C0, C0-C1, C1-C2: a torsion.
    EXPECT_EQ(model_bonds_sel_2_atom_sel(m, 2, 0, 1), 2);
    EXPECT_EQ(m->pick_atoms[0], 3);
    EXPECT_EQ(m->pick_atoms[1], 0);
    EXPECT_EQ(m->pick_atoms[2], 1);
    EXPECT_EQ(m->pick_atoms[3], 2);
    // Bonds sharing no atom: their four atoms.
    EXPECT_EQ(bonds_sel_2_atom_sel(m, 2, 7, -1), 0);
    EXPECT_EQ(m->pick_atoms[0], 0);
    EXPECT_EQ(m->pick_atoms[1], 3);
    EXPECT_EQ(m->pick_atoms[2], 2);
    EXPECT_EQ(m->pick_atoms[3], 8);
    EXPECT_EQ(bonds_connection(m, 0, 1), 1);
    EXPECT_EQ(bonds_connection(m, 0, 99), -1);
    EXPECT_EQ(model_bonds_connected(m, 2, 7), 0);
    int f = -1, c = -1, l = -1;
    bonds_2_unique_atoms(m, 0, 1, &f, &c, &l);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(l, 2);
    destroy_bmodel(m);
}

TEST(Topology, ChiralityAndSelectionTests)
{
    bmodel *m = tbutyl_cyclohexane();
    EXPECT_EQ(chiral_bond(m, 0), 0);  // ring bond, even next to the four-bond ring atom? (3 bonds)
    EXPECT_EQ(chiral_bond(m, 6), 1);  // C0-C6: chain bond, C6 has four bonds
    EXPECT_EQ(chiral_bond(m, 7), 1);  // C6-C7
    for (int i = 0; i < m->nr_atoms; ++i) EXPECT_EQ(m->build->sel_full[i], 0);
    destroy_bmodel(m);
    // Spiro-like ring atom with four ring bonds: a ring bond is never chiral.
    m = mol({C, C, C, C, C}, {{0, 1, 0}, {1, 2, 0}, {2, 0, 0}, {0, 3, 0}, {3, 4, 0}, {4, 0, 0}});
    EXPECT_EQ(chiral_bond(m, 0), 0);
    destroy_bmodel(m);
    m = propane();
    EXPECT_EQ(chiral_bond(m, 0), 1);  // C1 has four bonds
    destroy_bmodel(m);
    m = mol({C, C, H}, {{0, 1, 0}, {1, 2, 0}});
    EXPECT_EQ(chiral_bond(m, 0), 0);  // ends with at most three bonds

    model_add_atom(m, C, 5, 5, 5);  // isolated atom 3
    EXPECT_EQ(selection_is(m, 3), 2);
    EXPECT_EQ(selection_is(m, 1), 2);
    EXPECT_EQ(selection_is(m, 0), 3);
    m->build->picked = 2;
    EXPECT_EQ(selection_is(m, 0), 4);
    EXPECT_EQ(selection_is(m, 2), 3);
    EXPECT_EQ(selection_is(m, 4), 1);
    EXPECT_EQ(selection_is(m, 4 + 2), 0);
    EXPECT_EQ(selection_is(m, -3), 0);
    EXPECT_EQ(valid_selbox(m), 0);
    double box[4] = {1, 2, 5, 9};
    memcpy(m->build->selbox, box, sizeof box);
    EXPECT_EQ(valid_selbox(m), 1);
    m->build->selbox[2] = 1;
    EXPECT_EQ(valid_selbox(m), 0);
    destroy_bmodel(m);
}

TEST(Topology, RemoveBondAndDeselect)
{
    bmodel *m = propane();
    unsigned char *flags = m->build->bond_sel_full;
    flags[9] = 1;
    remove_bond(&m->nr_bonds, m->bonds, 2, flags);  // row 9 moves into row 2
    EXPECT_EQ(m->nr_bonds, 9);
    EXPECT_EQ(m->bonds[2][0], 2);
    EXPECT_EQ(m->bonds[2][1], 10);
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(flags[9], 0);
    EXPECT_EQ(m->bonds[9][0], -1);
    remove_bond(&m->nr_bonds, m->bonds, 8, flags);  // the last row only shortens
    EXPECT_EQ(m->nr_bonds, 8);
    EXPECT_EQ(m->bonds[8][2], -1);
    remove_bond(&m->nr_bonds, m->bonds, 8, flags);  // out of range: nothing
    EXPECT_EQ(m->nr_bonds, 8);

    m->build->sel_full[1] = 1;
    flags[0] = 1;
    m->pick_bonds[1] = 4;
    m->build->preset_bond = 3;
    m->build->tool_slots.torsion_bonds[2] = 5;
    m->pick_atoms[0] = 7;
    m->build->picked = 2;
    m->build->nr_constr = 1;
    m->build->constraints[1].atoms[0] = 4;
    m->build->constraints[1].group = 3;
    m->build->constraints[1].comp_value = 9;
    deselect_all(m);
    EXPECT_EQ(m->build->sel_full[1], 0);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(m->pick_bonds[1], -1);
    EXPECT_EQ(m->build->preset_bond, -1);
    EXPECT_EQ(m->build->tool_slots.torsion_bonds[2], -1);
    EXPECT_EQ(m->build->constraints[1].atoms[0], -1);
    EXPECT_EQ(m->build->constraints[1].group, 0);
    EXPECT_EQ(m->build->constraints[1].comp_value, 1.0);
    EXPECT_EQ(m->pick_atoms[0], 7);  // kept
    EXPECT_EQ(m->build->picked, 2);
    destroy_bmodel(m);
}

TEST(Topology, AllBondRowsAreSeen)
{
    // 150 separate H2 molecules and one open valence whose bond is row 150.
    bmodel *m = create_empty_bmodel();
    for (int k = 0; k < 150; ++k) {
        int a = model_add_atom(m, H, k, 0, 0), b = model_add_atom(m, H, k, 0.7, 0);
        model_add_bond(m, a, b, 0);
    }
    int c = model_add_atom(m, C, 0, 5, 0), oo = model_add_atom(m, ELEM_OO, 0, 6, 0);
    model_add_bond(m, c, oo, 0);
    EXPECT_EQ(is_valence_atom(m, oo), 1);
    int list[BOND_LIST_MAX];
    EXPECT_EQ(get_bond_list(oo, m->bonds, m->nr_bonds, list), 1);
    EXPECT_EQ(list[0], 150);
    EXPECT_EQ(find_attach_atom(m), oo);
    destroy_bmodel(m);
}

TEST(Topology, LongChainsNeedNoDeepRecursion)
{
    bmodel *m = create_empty_bmodel();
    const int n = 20000;
    for (int k = 0; k < n; ++k) model_add_atom(m, C, k, 0, 0);
    for (int k = 0; k + 1 < n; ++k) model_add_bond(m, k, k + 1, 0);
    t_select(m, n / 2);
    EXPECT_EQ(m->build->sel_full[0], 1);
    EXPECT_EQ(m->build->sel_full[n - 1], 1);
    EXPECT_EQ(branch_size(m, 1, 0), n - 1);
    destroy_bmodel(m);
}

TEST(Topology, AttachAtomsAndConnections)
{
    // Methanol C0 O1, H2-H4 on C, H5 on O: the attach atom is a methyl H.
    bmodel *m = mol({C, O, H, H, H, H}, {{0, 1, 0}, {1, 5, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}});
    EXPECT_EQ(find_attach_atom(m), 2);
    destroy_bmodel(m);
    m = mol({O, H, H}, {{0, 1, 0}, {0, 2, 0}});
    EXPECT_EQ(find_attach_atom(m), 1);  // only O-H hydrogens: taken in the second pass
    destroy_bmodel(m);
    m = mol({C}, {});
    EXPECT_EQ(find_attach_atom(m), 0);
    destroy_bmodel(m);
    m = mol({}, {});
    EXPECT_EQ(find_attach_atom(m), -1);
    destroy_bmodel(m);

    // Two fragments: CH2 (0; 1, 2) with an open valence 3, and O (4) with an
    // open valence 5 (single) and one 6 (double).
    m = mol({C, H, H, ELEM_OO, O, ELEM_OO, ELEM_OO}, {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {4, 5, 0}, {4, 6, 1}});
    m->build->picked = 1;
    EXPECT_EQ(connectable(m, 2), 0);  // two H on the same carbon
    m->build->display->build_mode = 1;
    EXPECT_EQ(connectable(m, 2), 0);
    EXPECT_EQ(connectable(m, 4), 1);  // unrestricted
    m->build->display->build_mode = 0;
    m->build->picked = 3;
    EXPECT_EQ(connectable(m, 5), 1);  // single against single
    EXPECT_EQ(connectable(m, 6), 0);  // single against double
    EXPECT_EQ(connectable(m, 4), 0);  // O has two bonds
    destroy_bmodel(m);
}

TEST(Topology, ValencePositions)
{
    bmodel *m = create_empty_bmodel();
    model_add_atom(m, C, 0, 0, 0);
    double x[3];
    new_valence_position(m, 0, x, 1.0);
    EXPECT_DOUBLE_EQ(x[1], 1.0);
    model_add_atom(m, H, 1, 0, 0);
    model_add_bond(m, 0, 1, 0);
    new_valence_position(m, 0, x, 1.0);
    EXPECT_DOUBLE_EQ(x[0], -1.0);
    model_add_atom(m, H, 0, 1, 0);
    model_add_bond(m, 0, 2, 0);
    new_valence_position(m, 0, x, 1.0);
    EXPECT_DOUBLE_EQ(x[0], -0.5);
    EXPECT_DOUBLE_EQ(x[1], -0.5);
    // Three neighbours below the plane z = 0... the new position goes up,
    // away from the first neighbour.
    m->atom_coords[1][2] = -0.4;
    m->atom_coords[2][2] = -0.4;
    model_add_atom(m, H, -1, -1, -0.4);
    model_add_bond(m, 0, 3, 0);
    new_valence_position(m, 0, x, 1.0);
    EXPECT_NEAR(x[0], 0, 1e-12);
    EXPECT_NEAR(x[1], 0, 1e-12);
    EXPECT_NEAR(x[2], 1.0, 1e-12);
    destroy_bmodel(m);
}

TEST(Topology, SegmentsChainsAndFragmentAtoms)
{
    bmodel *m = tbutyl_cyclohexane();
    int count = 0;
    int *list = segment_list(m, 6, nullptr, &count);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(list[0], 6);
    free(list);

    // Ring-free chains from the ring atom 0 across the bond to C6: the three
    // methyl ends, then C6.
    std::vector<int> chain(20);
    count = 0;
    memset(m->build->sel_full, 0, m->nr_atoms);
    m->build->sel_full[0] = 1;
    EXPECT_EQ(make_nonlooping_selection(m, 6, 6, chain.data(), &count), 1);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(chain[0], 7);
    EXPECT_EQ(chain[3], 6);
    // Into the ring: every path closes the ring, nothing is collected.
    count = 0;
    memset(m->build->sel_full, 0, m->nr_atoms);
    m->build->sel_full[0] = 1;
    EXPECT_EQ(make_nonlooping_selection(m, 0, 1, chain.data(), &count), 0);
    EXPECT_EQ(count, 0);
    destroy_bmodel(m);

    // Removing atoms of a fragment: the last atom moves into the hole.
    model *f = create_model();
    for (int e : {C, O, H, H}) model_add_atom(f, e, e, 0, 0);
    model_add_bond(f, 0, 1, 1);
    model_add_bond(f, 0, 2, 0);
    model_add_bond(f, 0, 3, 0);
    remove_atom_in_fragment(f, 1);
    EXPECT_EQ(f->nr_atoms, 3);
    EXPECT_EQ(f->atom_type[1], H);
    EXPECT_EQ(f->nr_bonds, 2);
    for (int b = 0; b < f->nr_bonds; ++b) {
        EXPECT_LT(f->bonds[b][1], 3);
        EXPECT_EQ(f->bonds[b][2], 0);
    }
    remove_atom_in_fragment(f, 2);  // the last atom: only shortens
    EXPECT_EQ(f->nr_atoms, 2);
    EXPECT_EQ(f->nr_bonds, 1);
    testing::internal::CaptureStderr();
    remove_atom_in_fragment(f, 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Removing out of range atom#5 NR_ATOMS=2\n");
    destroy_model(f);
}

TEST(Topology, FusionSlots)
{
    // Two ethene-like fragments A: 0=1 with H 2,3 on 0 and chain C 4 on 1 plus
    // H 5; B: 6=7 the same with 8, 9, 10, 11; each fusion bond is the C=C.
    bmodel *m = mol({C, C, H, H, C, H, C, C, H, H, C, H}, {{0, 1, 1},
                                                           {0, 2, 0},
                                                           {0, 3, 0},
                                                           {1, 4, 0},
                                                           {1, 5, 0},
                                                           {6, 7, 1},
                                                           {6, 8, 0},
                                                           {6, 9, 0},
                                                           {7, 10, 0},
                                                           {7, 11, 0}});
    // Add hydrogens on 4 and 10 so they are chain atoms (more than one bond).
    int h1 = model_add_atom(m, H, 0, 0, 0), h2 = model_add_atom(m, H, 0, 0, 0);
    model_add_bond(m, 4, h1, 0);
    model_add_bond(m, 10, h2, 0);
    EXPECT_EQ(fusable(m, 0, 0), 1);
    EXPECT_EQ(m->build->fusion[0].fuse_bond, 0);
    EXPECT_EQ(m->build->fusion[0].branch_b, 3);
    EXPECT_EQ(fusion_selected(m, 0, 0), 2);
    EXPECT_EQ(fusion_selected(m, 3, 0), 1);
    EXPECT_EQ(fusion_selected(m, 9, 0), 0);
    EXPECT_EQ(fusable_match(m, 5, 1), 1);
    EXPECT_EQ(fusable_match(m, 4, 1), 0);  // a C-H bond: not fusable
    // The same fragment: no match, the slot's bond is cleared.
    EXPECT_EQ(fusable_match(m, 0, 1), 0);
    EXPECT_EQ(m->build->fusion[1].fuse_bond, -1);
    destroy_bmodel(m);
}

}  // namespace
