// Attaching, connecting and fusing, checked by RDKit's canonical SMILES of
// the saved molecule and by the geometry of the new bond.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "velmol/builder/auto_torsion.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/builder/tests/join_test_util.h"
#include "velmol/builder/joining.h"
#include "velmol/core/records.h"
#include "velmol/core/topology.h"

using namespace velmol;

namespace {

using jt::Builder;

// Entry 5 is carbon, because element codes here are the atomic number minus one. Reading the
// core's table keeps the expected C-C length in step with the value the joining code is meant to
// use, so no literal has to follow a change of that table.
double standard_cc()
{
    return config_elements.bond_len[5];
}

// Shared by the whole file and filled only while record is installed as the message handler. A
// test must clear it before installing the handler, or lines from an earlier test would be counted
// too.
std::vector<std::string> said;
// A null title becomes an empty string, but text is appended as it comes and must not be null.
// Title "Too many atoms" and its text are stored as one string, with ": " between them and the
// text's own newline kept.
void record(const char *text, const char *title, int, void *)
{
    said.push_back(std::string(title ? title : "") + ": " + text);
}

// Pairwise distances among the listed atoms.
std::vector<double> distances(const bmodel *m, const std::vector<int> &atoms)
{
    // Taking only j below i counts each pair once, so n atoms give n(n-1)/2 values, six for four
    // atoms. The values do not change when the atoms are shifted or turned together, which lets a
    // test compare shapes without caring about position.
    std::vector<double> out;
    for (size_t i = 0; i < atoms.size(); ++i)
        for (size_t j = 0; j < i; ++j) out.push_back(jt::dist(m, atoms[i], atoms[j]));
    return out;
}

}  // namespace

TEST(Attach, MethylBlockOnAValenceOfMethyl)
{
    Builder b;
    b.insert("methyl.vlf", 0.0);
    int oo = jt::open_valences(b.m)[0];
    int c = b.carrier(oo);
    double c_pos[3], dir[3];
    // The carbon's position and the valence direction are copied before the attach, since the
    // valence atom is removed by it and the remaining atoms may get other indices and a shifted
    // origin.
    for (int k = 0; k < 3; ++k) {
        c_pos[k] = b.m->atom_coords[c][k];
        dir[k] = b.m->atom_coords[oo][k] - c_pos[k];
    }
    double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    model *block = b.piece("carbon_block.vlf");
    ASSERT_EQ(block->calc_data->attach_atom, 1);
    b.m->build->insert_atom = oo;
    attach_models(b.m, block);

    // Both fragments have five atoms and each gives up one open valence, the place where the new
    // bond goes, so eight remain.
    EXPECT_EQ(b.m->nr_atoms, 5 + 5 - 2);
    EXPECT_EQ(jt::rdkit_smiles(b.m), jt::expected_smiles("attach_methyl_block"));
    // The attach leaves the index of the new bond in preset_bond. Its two ends may come in either
    // order, which is why the old carbon is searched for below and the other end is taken as the
    // new one.
    int rot = b.m->build->preset_bond;
    ASSERT_GE(rot, 0);
    int a1 = b.m->bonds[rot][0], a2 = b.m->bonds[rot][1];
    EXPECT_EQ(b.m->atom_type[a1], 5);
    EXPECT_EQ(b.m->atom_type[a2], 5);
    EXPECT_EQ(b.m->bonds[rot][2], 0);
    EXPECT_NEAR(jt::dist(b.m, a1, a2), standard_cc(), 1e-6);
    // The new carbon lies where the valence pointed, and the old methyl is
    // unchanged apart from the centring shift.
    int old_c = -1;
    // The index c from before the attach cannot be relied on any more, so the methyl carbon is
    // found again by its surroundings: four bonds, three of them to hydrogens.
    for (int i = 0; i < b.m->nr_atoms; ++i)
        if (b.m->atom_type[i] == 5 && get_bond_count(i, b.m->bonds, b.m->nr_bonds) == 4) {
            int h = 0;
            for (int j = 0; j < b.m->nr_atoms; ++j)
                h += b.m->atom_type[j] == 0 && get_bond_number(i, j, b.m->bonds, b.m->nr_bonds) >= 0;
            if (h == 3) old_c = i;
        }
    ASSERT_GE(old_c, 0);
    int new_c = a1 == old_c ? a2 : a1;
    for (int k = 0; k < 3; ++k) {
        // Subtracting two atoms of the same molecule cancels the centring shift. Dividing by the
        // bond length, checked above, gives a unit vector that can be compared with the old
        // valence direction divided by its own length.
        double along = (b.m->atom_coords[new_c][k] - b.m->atom_coords[old_c][k]) / standard_cc();
        EXPECT_NEAR(along, dir[k] / len, 1e-6);
    }
    // No atom of the block lands on an atom of the methyl.
    for (int i = 0; i < b.m->nr_atoms; ++i)
        for (int j = 0; j < i; ++j) EXPECT_GT(jt::dist(b.m, i, j), 1.5) << i << " " << j;
}

TEST(Attach, NothingWithoutATarget)
{
    Builder b;
    b.insert("methyl.vlf", 0.0);
    b.m->build->insert_atom = -1;
    attach_models(b.m, b.piece("carbon_block.vlf"));
    EXPECT_EQ(b.m->nr_atoms, 5);
    // The target is still -1 here, so this call covers a null block and a missing target together.
    attach_models(b.m, nullptr);
    EXPECT_EQ(b.m->nr_atoms, 5);
}

TEST(Attach, TooManyAtomsChangesNothing)
{
    Builder b;
    b.insert("methyl.vlf", 0.0);
    model *block = b.piece("carbon_block.vlf");
    const int n = b.m->nr_atoms;
    // Pretend the molecule is already at the atom limit.
    ASSERT_EQ(reserve_model(b.m, BUILDER_MAX_ATOMS, 10), 1);
    // The filler stops two atoms short of the limit. The five-atom block would add three net of
    // the two removed valences and end one above it. The fillers are carbons, so they add no open
    // valences.
    for (int i = n; i < BUILDER_MAX_ATOMS - 2; ++i) model_add_atom(b.m, 5, 100.0 + i, 0, 0);
    const int before = b.m->nr_atoms;
    // This is still the methyl's valence, the only one in the molecule. With a valid target set, a
    // refusal can only be put down to the atom count.
    b.m->build->insert_atom = jt::open_valences(b.m)[0];
    said.clear();
    set_builder_message_handler(record, nullptr);
    attach_models(b.m, block);
    // The handler is global to the builder, so it is taken out again before the checks; otherwise
    // later tests would go on writing into said.
    set_builder_message_handler(nullptr, nullptr);
    EXPECT_EQ(b.m->nr_atoms, before);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "Too many atoms: Exceeded the maximum number of atoms!\n");
}

// build_mode is left as the new molecule has it, while the unrestricted tests below set it to 1.
// Each methyl has one open valence, and both valences disappear in the join: 5 + 5 - 2 = 8 atoms.
TEST(Connect, RestrictedJoinsTwoFragmentsAtTheirValences)
{
    Builder b;
    b.insert("methyl.vlf", 0.0);
    b.insert("methyl.vlf", 12.0);
    std::vector<int> v = jt::open_valences(b.m);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(create_bond_between(b.m, v[0], v[1]), 1);
    EXPECT_EQ(b.m->nr_atoms, 8);
    EXPECT_EQ(jt::rdkit_smiles(b.m), jt::expected_smiles("connect_restricted"));
    int cc = -1;
    // Before the join neither methyl holds a C-C bond, having one carbon each, so the bond found
    // here can only be the new one.
    for (int j = 0; j < b.m->nr_bonds; ++j)
        if (b.m->atom_type[b.m->bonds[j][0]] == 5 && b.m->atom_type[b.m->bonds[j][1]] == 5) cc = j;
    ASSERT_GE(cc, 0);
    EXPECT_NEAR(jt::dist(b.m, b.m->bonds[cc][0], b.m->bonds[cc][1]), standard_cc(), 1e-6);
    // Nothing overlaps after the first piece was turned onto the second.
    for (int i = 0; i < b.m->nr_atoms; ++i)
        for (int j = 0; j < i; ++j) EXPECT_GT(jt::dist(b.m, i, j), 1.5);
}

// Both valences belong to one fragment, so there is no separate piece that could be turned or
// shifted to reach the standard length. The bond is made with the carbons where they are, and no
// bond is left preset for turning.
TEST(Connect, RestrictedRingClosureMovesNothing)
{
    Builder b;
    b.insert("butane_ends.vlf", 0.0);
    std::vector<int> v = jt::open_valences(b.m);
    ASSERT_EQ(v.size(), 2u);
    std::vector<int> carbons;
    for (int i = 0; i < b.m->nr_atoms; ++i)
        if (b.m->atom_type[i] == 5) carbons.push_back(i);
    std::vector<double> before = distances(b.m, carbons);
    EXPECT_EQ(create_bond_between(b.m, v[0], v[1]), 1);
    EXPECT_EQ(jt::rdkit_smiles(b.m), jt::expected_smiles("connect_ring"));
    EXPECT_EQ(b.m->build->preset_bond, -1);
    // The carbons keep their slots (the valences were the last atoms but
    // hydrogens) or moved together; compare by the pairwise distances.
    std::vector<int> after_c;
    for (int i = 0; i < b.m->nr_atoms; ++i)
        if (b.m->atom_type[i] == 5) after_c.push_back(i);
    std::vector<double> after = distances(b.m, after_c);
    // Removing the valences can renumber the carbons and so change the order of the pairs. Sorting
    // both lists makes the comparison independent of that order.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    ASSERT_EQ(before.size(), after.size());
    for (size_t k = 0; k < before.size(); ++k) EXPECT_NEAR(before[k], after[k], 1e-9);
}

TEST(Connect, RestrictedRefusesDifferentOrders)
{
    Builder b;
    b.insert("methyl.vlf", 0.0);
    b.insert("oxo_block.vlf", 12.0);
    std::vector<int> v = jt::open_valences(b.m);
    ASSERT_EQ(v.size(), 2u);
    const int atoms = b.m->nr_atoms, bonds = b.m->nr_bonds;
    // The coordinate is compared exactly below, without a tolerance, so a refusal has to come
    // before anything is moved; moving the piece and moving it back could already leave a rounding
    // difference.
    double x = b.m->atom_coords[0][0];
    EXPECT_EQ(create_bond_between(b.m, v[0], v[1]), 0);
    EXPECT_EQ(b.m->nr_atoms, atoms);
    EXPECT_EQ(b.m->nr_bonds, bonds);
    EXPECT_EQ(b.m->atom_coords[0][0], x);
}

TEST(Connect, UnrestrictedValenceToHydrogen)
{
    Builder b;
    b.m->build->display->build_mode = 1;
    b.insert("methyl.vlf", 0.0);
    int h0 = b.insert("methane.vlf", 12.0);
    int h = -1;
    // The loop runs on without a break, so h ends as the last hydrogen of the methane. Starting at
    // h0 keeps it off the hydrogens of the methyl.
    for (int i = h0; i < b.m->nr_atoms; ++i)
        if (b.m->atom_type[i] == 0) h = i;
    int oo = jt::open_valences(b.m)[0];
    EXPECT_EQ(create_bond_between(b.m, oo, h), 1);
    EXPECT_EQ(b.m->nr_atoms, 8);
    EXPECT_EQ(jt::count_element(b.m, ELEM_OO), 0);
    EXPECT_EQ(jt::rdkit_smiles(b.m), jt::expected_smiles("connect_unrestricted_h"));
}

TEST(Connect, UnrestrictedRingThroughHydrogens)
{
    Builder b;
    b.m->build->display->build_mode = 1;
    b.insert("butane_ends.vlf", 0.0);
    std::vector<int> v = jt::open_valences(b.m);
    int c1 = b.carrier(v[0]), c2 = b.carrier(v[1]);
    // Gives the first hydrogen bonded to the carbon, or -1 if there is none. The two carbons are
    // the ones carrying the open valences, yet the bond is asked for between their hydrogens, so
    // the ring closes through atoms that are not valences.
    auto hydrogen_on = [&](int c) {
        for (int i = 0; i < b.m->nr_atoms; ++i)
            if (b.m->atom_type[i] == 0 && get_bond_number(i, c, b.m->bonds, b.m->nr_bonds) >= 0) return i;
        return -1;
    };
    EXPECT_EQ(create_bond_between(b.m, hydrogen_on(c1), hydrogen_on(c2)), 1);
    EXPECT_EQ(jt::rdkit_smiles(b.m), jt::expected_smiles("connect_unrestricted_ring"));
}

TEST(Connect, UnrestrictedCarbonsBondDirectly)
{
    Builder b;
    b.m->build->display->build_mode = 1;
    int c1 = b.insert("methyl.vlf", 0.0);
    int c2 = b.insert("methane.vlf", 12.0);
    ASSERT_EQ(b.m->atom_type[c1], 5);
    ASSERT_EQ(b.m->atom_type[c2], 5);
    const int atoms = b.m->nr_atoms, bonds = b.m->nr_bonds;
    // Two carbons chosen directly give up nothing: the atom count stays, one bond is added, and
    // the methyl keeps its open valence. Since no atom is removed, c1 and c2 can still be used as
    // indices afterwards.
    EXPECT_EQ(create_bond_between(b.m, c1, c2), 1);
    EXPECT_EQ(b.m->nr_atoms, atoms);
    ASSERT_EQ(b.m->nr_bonds, bonds + 1);
    int k = get_bond_number(c1, c2, b.m->bonds, b.m->nr_bonds);
    ASSERT_GE(k, 0);
    EXPECT_EQ(b.m->bonds[k][2], 0);
}

TEST(Connect, UnrestrictedCarbonToHydrogenBondsTheHydrogensNeighbour)
{
    Builder b;
    b.m->build->display->build_mode = 1;
    int c1 = b.insert("methyl.vlf", 0.0);
    int c2 = b.insert("methane.vlf", 12.0);
    int h = -1;
    for (int i = c2; i < b.m->nr_atoms; ++i)
        if (b.m->atom_type[i] == 0) h = i;
    ASSERT_GE(h, 0);
    const int atoms = b.m->nr_atoms;
    EXPECT_EQ(create_bond_between(b.m, c1, h), 1);
    EXPECT_EQ(b.m->nr_atoms, atoms - 1);
    // The methane carbon kept its slot (the removed hydrogen came after it).
    int k = get_bond_number(c1, c2, b.m->bonds, b.m->nr_bonds);
    ASSERT_GE(k, 0);
    EXPECT_EQ(b.m->bonds[k][2], 0);
    // The methyl keeps its three hydrogens and the methane has three of its four left. With one
    // atom fewer in total, the only atom lost is the chosen hydrogen.
    EXPECT_EQ(jt::count_element(b.m, 0), 3 + 3);
}

// With five atoms the valid indices are 0 to 4. The three refused calls use one atom twice, index
// 6 beyond the end, and -1.
TEST(Connect, SameAtomOrNonAtomDoesNothing)
{
    Builder b;
    b.insert("methyl.vlf", 0.0);
    int oo = jt::open_valences(b.m)[0];
    EXPECT_EQ(create_bond_between(b.m, oo, oo), 0);
    EXPECT_EQ(create_bond_between(b.m, oo, b.m->nr_atoms + 1), 0);
    EXPECT_EQ(create_bond_between(b.m, -1, oo), 0);
    EXPECT_EQ(b.m->nr_atoms, 5);
}

TEST(Fuse, TwoBenzenesMakeNaphthalene)
{
    Builder b;
    b.insert("benzene.vlf", 0.0);
    int second = b.insert("benzene.vlf", 15.0);
    // Finds the first C-C bond with both ends in one piece. The pieces are told apart by index
    // alone: atoms below second are the first benzene, the others the second, so this holds only
    // until the fusion renumbers them.
    auto cc_bond = [&](int from) {
        for (int j = 0; j < b.m->nr_bonds; ++j) {
            int u = b.m->bonds[j][0], v = b.m->bonds[j][1];
            bool in_piece = from == 0 ? (u < second && v < second) : (u >= from && v >= from);
            if (in_piece && b.m->atom_type[u] == 5 && b.m->atom_type[v] == 5) return j;
        }
        return -1;
    };
    int f = cc_bond(0), g = cc_bond(second);
    ASSERT_GE(f, 0);
    ASSERT_GE(g, 0);
    // The order matters: fusable stores the first bond in fusion[0], fusable_match then tests the
    // second bond against it, and fuse_selected_bonds works on the two stored bonds.
    ASSERT_TRUE(fusable(b.m, f, 0));
    ASSERT_EQ(b.m->build->fusion[0].fuse_bond, f);
    ASSERT_NE(fusable_match(b.m, g, 1), 0);
    EXPECT_EQ(fuse_selected_bonds(b.m), 1);
    // Two benzenes have 12 carbons and 12 hydrogens. Sharing one bond merges two pairs of carbons,
    // leaving 10, and the four hydrogens on those carbons go, leaving 8.
    EXPECT_EQ(jt::count_element(b.m, 5), 10);
    EXPECT_EQ(jt::count_element(b.m, 0), 8);
    EXPECT_EQ(jt::rdkit_smiles(b.m), jt::expected_smiles("fuse_benzenes"));
    EXPECT_EQ(b.m->build->fusion[0].fuse_bond, -1);
    // The second ring lies on the fused bond, folded onto the first ring's
    // side; its side is selected for the Fuse tool's turn, and half a turn
    // unfolds the skeleton.
    int rot = b.m->build->preset_bond;
    ASSERT_GE(rot, 0);
    int selected = 0;
    for (int i = 0; i < b.m->nr_atoms; ++i) selected += b.m->build->sel_full[i];
    // The selection is one whole ring of the product: six carbons, the two shared ones included,
    // and four hydrogens.
    EXPECT_EQ(selected, 6 + 4);
    rotate_about_bond(b.m, M_PI);
    for (int j = 0; j < b.m->nr_bonds; ++j)
        if (b.m->atom_type[b.m->bonds[j][0]] == 5 && b.m->atom_type[b.m->bonds[j][1]] == 5) {
            // Coordinates are in bohr, so 2.63 is about 1.39 Angstrom, the aromatic C-C length.
            // This and the overlap check come after the half turn, because the ring is still
            // folded over the first one before it.
            EXPECT_NEAR(jt::dist(b.m, b.m->bonds[j][0], b.m->bonds[j][1]), 2.63, 0.1);
        }
    for (int i = 0; i < b.m->nr_atoms; ++i)
        for (int j = 0; j < i; ++j) EXPECT_GT(jt::dist(b.m, i, j), 1.5) << i << " " << j;
}

TEST(Fuse, NothingWithoutBothBonds)
{
    Builder b;
    b.insert("benzene.vlf", 0.0);
    clear_fuse_bonds(b.m->build);
    EXPECT_EQ(fuse_selected_bonds(b.m), 0);
    EXPECT_EQ(b.m->nr_atoms, 12);
}

TEST(Connect, FragmentsOfMoreThanAHundredBondsMoveWhole)
{
    Builder b;
    // Builder switches automatic torsion off in its constructor; it is turned on again here so
    // that the join of the long chains also runs through that step.
    b.m->build->display->torsion_mode = 1;
    b.m->build->display->tor_option = 0;
    b.insert("chain40.vlf", 0.0);
    b.insert("chain40.vlf", 90.0);
    // Both pieces come from the same file, so more than 200 bonds together means more than 100 in
    // each.
    ASSERT_GT(b.m->nr_bonds, 2 * 100);
    std::vector<double> lengths;
    for (int j = 0; j < b.m->nr_bonds; ++j)
        lengths.push_back(jt::dist(b.m, b.m->bonds[j][0], b.m->bonds[j][1]));
    std::vector<int> v = jt::open_valences(b.m);
    ASSERT_EQ(v.size(), 2u);
    ASSERT_EQ(create_bond_between(b.m, v[0], v[1]), 1);
    EXPECT_EQ(jt::rdkit_smiles(b.m), jt::expected_smiles("connect_chains"));
    // Every bond keeps its length (a fragment moved in part would stretch
    // one), and the new C-C bond has the standard length.
    int new_cc = 0;
    for (int j = 0; j < b.m->nr_bonds; ++j) {
        double d = jt::dist(b.m, b.m->bonds[j][0], b.m->bonds[j][1]);
        bool cc = b.m->atom_type[b.m->bonds[j][0]] == 5 && b.m->atom_type[b.m->bonds[j][1]] == 5;
        // The new bond is recognised only by its length. An old C-C bond that happens to have the
        // standard length is counted as well, which is why the final check asks for at least one
        // and not exactly one.
        if (cc && std::fabs(d - standard_cc()) < 1e-6) {
            ++new_cc;
            continue;
        }
        bool found = false;
        // Bonds may be renumbered by the join, so a length is looked up among all the old ones
        // instead of at the same index.
        for (double l : lengths) found = found || std::fabs(l - d) < 1e-6;
        EXPECT_TRUE(found) << "bond " << j << " of length " << d;
    }
    EXPECT_GE(new_cc, 1);
}

namespace {
int redraws = 0;
void count_redraw(bmodel *, void *)
{
    ++redraws;
}
}  // namespace

TEST(Connect, AnimationRedrawsTheTurnAndTheShift)
{
    Builder b;
    b.m->build->display->connect_anim_on = 1;
    b.insert("methyl.vlf", 0.0);
    b.insert("methyl.vlf", 40.0);
    std::vector<int> v = jt::open_valences(b.m);
    ASSERT_EQ(v.size(), 2u);
    // The turn brings the direction carrier -> valence of the first piece
    // opposite to that of the second: pi minus the angle between them.
    double u[3], w[3], lu = 0, lw = 0, dot = 0;
    int ca = b.carrier(v[0]), cb = b.carrier(v[1]);
    for (int k = 0; k < 3; ++k) {
        u[k] = b.m->atom_coords[v[0]][k] - b.m->atom_coords[ca][k];
        w[k] = b.m->atom_coords[v[1]][k] - b.m->atom_coords[cb][k];
        lu += u[k] * u[k];
        lw += w[k] * w[k];
        dot += u[k] * w[k];
    }
    // lu and lw are squared lengths, so the root of their product normalises the dot product.
    // Equal directions give acos(1) = 0 and a turn of pi, hence 50 steps; opposite directions give
    // a turn of 0, hence 20.
    double turn = M_PI - std::acos(dot / std::sqrt(lu * lw));
    int turn_steps = turn < M_PI / 4 ? 20 : 50;
    redraws = 0;
    set_build_redraw(count_redraw, nullptr);
    EXPECT_EQ(create_bond_between(b.m, v[0], v[1]), 1);
    // The callback is removed before the count is checked, so that later work on this or another
    // molecule does not add to it.
    set_build_redraw(nullptr, nullptr);
    // The valences are 40 bohr apart or so: 50 shift steps.
    EXPECT_EQ(redraws, turn_steps + 50);
    // The expected entry is the one of the join without animation: drawing the steps must not
    // change the resulting molecule.
    EXPECT_EQ(jt::rdkit_smiles(b.m), jt::expected_smiles("connect_restricted"));
}
