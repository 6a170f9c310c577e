// The numbering after a removal: atoms and bonds stay dense (the last one
// moves into the freed slot), and every bond end and stored number names the
// same atom or bond as before, or none when that one went. Random molecules
// with random stored numbers, random removals, each checked against the
// test's own account of who is where.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "velmol/builder/edit_atoms.h"
#include "velmol/core/records.h"
#include "velmol/core/topology.h"

using namespace velmol;

TEST(Removal, MapsTheLastIntoTheFreedSlot)
{
    struct {
        removal r;
        int number, expected;
    } cases[] = {
        // entry 2 of 0..5 removed
        {{2, 5}, 2, -1},
        {{2, 5}, 5, 2},
        {{2, 5}, 0, 0},
        {{2, 5}, 4, 4},
        {{2, 5}, -1, -1},
        {{2, 5}, -2, -2},  // a mark below -1 stays
        // the last one removed: nothing moves
        {{5, 5}, 5, -1},
        {{5, 5}, 4, 4},
        {{0, 0}, 0, -1},
        // nothing removed
        {{}, 3, 3},
        {{}, -1, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.r(c.number), c.expected) << c.r.gone << " " << c.r.last << " " << c.number;
}

namespace {

// Who is where: an atom is known by the x coordinate it was made with (its
// number at the start), a bond by the identities of its two atoms.
typedef std::pair<int, int> bond_id;

int atom_id(const bmodel *m, int slot)
{
    return slot < 0 ? -1 : (int)m->atom_coords[slot][0];
}

bond_id bond_identity(const bmodel *m, int bond)
{
    if (bond < 0) return {-1, -1};
    int a = atom_id(m, m->bonds[bond][0]), b = atom_id(m, m->bonds[bond][1]);
    return {std::min(a, b), std::max(a, b)};
}

// Every stored atom and bond number of a builder molecule, by identity.
struct stored_numbers {
    std::vector<int> atoms;                     // picks, the tools' atoms, the plane atoms
    std::vector<bond_id> bonds;                 // picked bonds, tool bonds, chirality bonds
    std::vector<std::vector<bond_id>> fusions;  // per slot: fuse, branches, terms
    std::vector<int> fuse_marks;                // per slot: fuse_bond when not a bond (-1, -2), the counts
    std::vector<std::vector<int>> constraints;  // stored then the pending one
    int constr_sel;
};

std::vector<int *> atom_fields(bmodel *m)
{
    build *b = m->build;
    std::vector<int *> f{&b->picked, &b->insert_atom, &b->orient_atom, &b->coord_atom, &b->moving};
    for (int &p : m->pick_atoms) f.push_back(&p);
    for (int &p : b->display->plane_atoms) f.push_back(&p);
    return f;
}

std::vector<int *> bond_fields(bmodel *m)
{
    build *b = m->build;
    tool_slots &t = b->tool_slots;
    std::vector<int *> f{&b->preset_bond, &t.len_bond};
    for (int &p : m->pick_bonds) f.push_back(&p);
    for (int &p : b->chiral_bonds) f.push_back(&p);
    for (int &p : t.angle_bonds) f.push_back(&p);
    for (int &p : t.torsion_bonds) f.push_back(&p);
    for (int &p : t.rab_bonds) f.push_back(&p);
    return f;
}

std::vector<int *> fusion_fields(fusion_slot &s)
{
    std::vector<int *> f{&s.branch_a, &s.branch_b};
    for (int &p : s.term_a) f.push_back(&p);
    for (int &p : s.term_b) f.push_back(&p);
    return f;
}

stored_numbers numbers_of(bmodel *m)
{
    stored_numbers n;
    for (int *p : atom_fields(m)) n.atoms.push_back(atom_id(m, *p));
    for (int *p : bond_fields(m)) n.bonds.push_back(bond_identity(m, *p));
    for (fusion_slot &s : m->build->fusion) {
        std::vector<bond_id> ids{bond_identity(m, s.fuse_bond < 0 ? -1 : s.fuse_bond)};
        for (int *p : fusion_fields(s)) ids.push_back(bond_identity(m, *p));
        n.fusions.push_back(ids);
        n.fuse_marks.insert(n.fuse_marks.end(), {s.fuse_bond < 0 ? s.fuse_bond : 0, s.count_a, s.count_b});
    }
    for (int j = 0; j <= m->build->nr_constr; ++j) {
        std::vector<int> c;
        for (int a : m->build->constraints[j].atoms) c.push_back(atom_id(m, a));
        c.push_back(m->build->constraints[j].kind);
        n.constraints.push_back(c);
    }
    n.constr_sel = m->build->constr_sel;
    return n;
}

struct generator {
    std::mt19937 rng;
    explicit generator(unsigned seed) : rng(seed) {}
    int below(int n) { return n <= 0 ? 0 : (int)(rng() % (unsigned)n); }
    // -1 or one of n numbers, -1 about a quarter of the time
    int maybe(int n) { return n == 0 || below(4) == 0 ? -1 : below(n); }
};

// A molecule of random atoms and bonds (no bond twice, none of an atom to
// itself), random flags and random stored numbers.
bmodel *random_molecule(generator &g)
{
    bmodel *m = create_empty_bmodel();
    const int atoms = 1 + g.below(24);
    for (int i = 0; i < atoms; ++i) {
        int a = model_add_atom(m, g.below(10), i, 0.5 * g.below(9), 0.25 * g.below(9));
        m->sybyl_type[a] = 100 + i;
        m->uff_type[a] = 200 + i;
    }
    std::set<bond_id> made;
    for (int k = g.below(2 * atoms + 1); k > 0; --k) {
        int a = g.below(atoms), b = g.below(atoms);
        if (a == b || !made.insert({std::min(a, b), std::max(a, b)}).second) continue;
        model_add_bond(m, a, b, g.below(5));
    }
    build *b = m->build;
    for (int i = 0; i < m->nr_atoms; ++i) {
        b->sel_full[i] = (unsigned char)g.below(2);
        b->hidden[i] = (unsigned char)g.below(2);
    }
    for (int j = 0; j < m->nr_bonds; ++j) b->bond_sel_full[j] = (unsigned char)g.below(2);
    for (int *p : atom_fields(m)) *p = g.maybe(m->nr_atoms);
    for (int *p : bond_fields(m)) *p = g.maybe(m->nr_bonds);
    for (fusion_slot &s : b->fusion) {
        s.fuse_bond = g.below(5) == 0 ? -2 : g.maybe(m->nr_bonds);
        for (int *p : fusion_fields(s)) *p = g.maybe(m->nr_bonds);
        s.count_a = g.below(6);
        s.count_b = g.below(6);
    }
    b->nr_constr = g.below(6);
    for (int j = 0; j <= b->nr_constr; ++j) {
        constraint &c = b->constraints[j];
        c.kind = 1 + j;
        for (int &a : c.atoms) a = g.maybe(m->nr_atoms);
    }
    b->constr_sel = g.below(b->nr_constr + 1) - 1;
    return m;
}

// What a removal must leave, worked out from the identities alone.
struct expectation {
    std::vector<int> slots;                   // atom identity per slot
    std::set<std::pair<bond_id, int>> bonds;  // with their orders
    stored_numbers numbers;
};

expectation expect_removal(bmodel *m, int atom, int bond)
{
    expectation e;
    for (int i = 0; i < m->nr_atoms; ++i) e.slots.push_back(atom_id(m, i));
    const int gone_atom = atom < 0 ? -1 : e.slots[atom];
    std::set<bond_id> gone_bonds;
    for (int j = 0; j < m->nr_bonds; ++j) {
        bond_id id = bond_identity(m, j);
        if (j == bond || id.first == gone_atom || id.second == gone_atom)
            gone_bonds.insert(id);
        else
            e.bonds.insert({id, m->bonds[j][2]});
    }
    if (atom >= 0) {
        e.slots[atom] = e.slots.back();
        e.slots.pop_back();
    }
    if (!m->build) return e;
    const bond_id none{-1, -1};
    e.numbers = numbers_of(m);
    stored_numbers &n = e.numbers;
    for (int &a : n.atoms)
        if (a == gone_atom) a = -1;
    for (bond_id &id : n.bonds)
        if (gone_bonds.count(id)) id = none;
    for (size_t s = 0; s < n.fusions.size(); ++s) {
        bool lost = false;
        for (const bond_id &id : n.fusions[s]) lost |= gone_bonds.count(id) > 0;
        if (lost) {
            std::fill(n.fusions[s].begin(), n.fusions[s].end(), none);
            n.fuse_marks[3 * s] = -1;
            n.fuse_marks[3 * s + 1] = n.fuse_marks[3 * s + 2] = 0;
        }
    }
    // a stored constraint on the removed atom goes, the later ones and the
    // pending one moving down; the pending one only loses the atom
    std::vector<std::vector<int>> kept;
    int sel = -1;
    for (size_t j = 0; j < n.constraints.size(); ++j) {
        std::vector<int> c = n.constraints[j];
        const bool pending = j + 1 == n.constraints.size();
        const bool names = gone_atom >= 0 && std::count(c.begin(), c.begin() + 4, gone_atom) > 0;
        if (names && !pending) continue;
        for (int k = 0; k < 4; ++k)
            if (c[k] == gone_atom) c[k] = -1;
        if ((int)j == n.constr_sel) sel = (int)kept.size();
        kept.push_back(c);
    }
    n.constraints = kept;
    n.constr_sel = sel;
    return e;
}

void check(bmodel *m, const expectation &e, const std::vector<int> &sel, const std::vector<int> &hidden,
           const std::set<bond_id> &bond_sel, const std::string &where)
{
    SCOPED_TRACE(where);
    ASSERT_EQ(m->nr_atoms, (int)e.slots.size());
    for (int i = 0; i < m->nr_atoms; ++i) {
        const int id = e.slots[i];
        ASSERT_EQ(atom_id(m, i), id) << "slot " << i;
        EXPECT_EQ(m->sybyl_type[i], 100 + id);
        EXPECT_EQ(m->uff_type[i], 200 + id);
        EXPECT_EQ(m->build->sel_full[i], sel[id]) << "the selection flag follows atom " << id;
        EXPECT_EQ(m->build->hidden[i], hidden[id]) << "the hidden flag follows atom " << id;
    }
    std::set<std::pair<bond_id, int>> bonds;
    for (int j = 0; j < m->nr_bonds; ++j) {
        ASSERT_TRUE(m->bonds[j][0] >= 0 && m->bonds[j][0] < m->nr_atoms);
        ASSERT_TRUE(m->bonds[j][1] >= 0 && m->bonds[j][1] < m->nr_atoms);
        bonds.insert({bond_identity(m, j), m->bonds[j][2]});
        EXPECT_EQ(m->build->bond_sel_full[j] != 0, bond_sel.count(bond_identity(m, j)) > 0);
    }
    EXPECT_EQ(bonds, e.bonds);
    const stored_numbers now = numbers_of(m);
    EXPECT_EQ(now.atoms, e.numbers.atoms);
    EXPECT_EQ(now.bonds, e.numbers.bonds);
    EXPECT_EQ(now.fusions, e.numbers.fusions);
    EXPECT_EQ(now.fuse_marks, e.numbers.fuse_marks);
    EXPECT_EQ(now.constraints, e.numbers.constraints);
    EXPECT_EQ(now.constr_sel, e.numbers.constr_sel);
}

}  // namespace

// Random removals of atoms (remove_atom_force) and bonds (drop_bond), some
// outside the molecule, until it is empty or the removals run out.
TEST(Removal, EveryNumberNamesTheSameAtomAndBondAfterRandomRemovals)
{
    generator g(20261216);
    int atoms_removed = 0, bonds_removed = 0, moved = 0;
    for (int trial = 0; trial < 300; ++trial) {
        bmodel *m = random_molecule(g);
        // the flags by identity, as made
        std::vector<int> sel, hidden;
        for (int i = 0; i < m->nr_atoms; ++i) {
            sel.push_back(m->build->sel_full[i]);
            hidden.push_back(m->build->hidden[i]);
        }
        std::set<bond_id> bond_sel;
        for (int j = 0; j < m->nr_bonds; ++j)
            if (m->build->bond_sel_full[j]) bond_sel.insert(bond_identity(m, j));
        for (int step = 0; step < 12 && m->nr_atoms > 0; ++step) {
            const bool atom = g.below(3) != 0 || m->nr_bonds == 0;
            const int count = atom ? m->nr_atoms : m->nr_bonds;
            // now and then a number outside the list: nothing changes
            const int k = g.below(10) == 0 ? (g.below(2) ? -1 : count) : g.below(count);
            const bool inside = k >= 0 && k < count;
            expectation e = expect_removal(m, atom && inside ? k : -1, !atom && inside ? k : -1);
            const removal r = atom ? remove_atom_force(m, k) : drop_bond(m, k);
            if (inside) {
                EXPECT_EQ(r.gone, k);
                EXPECT_EQ(r.last, count - 1);
                (atom ? atoms_removed : bonds_removed)++;
                moved += k != count - 1;
            } else {
                EXPECT_EQ(r.gone, -1);
            }
            check(m, e, sel, hidden, bond_sel,
                  "trial " + std::to_string(trial) + " step " + std::to_string(step) +
                      (atom ? " atom " : " bond ") + std::to_string(k));
            if (HasFatalFailure()) break;
        }
        destroy_bmodel(m);
        if (HasFatalFailure()) return;
    }
    // the runs reached the cases that matter
    EXPECT_GT(atoms_removed, 500);
    EXPECT_GT(bonds_removed, 200);
    EXPECT_GT(moved, 500);
}

// The fragment's removal (no build record) keeps its bonds the same way.
TEST(Removal, AFragmentsBondsNameTheSameAtomsAfterRandomRemovals)
{
    generator g(7);
    for (int trial = 0; trial < 200; ++trial) {
        bmodel *b = random_molecule(g);
        model *m = create_model();
        for (int i = 0; i < b->nr_atoms; ++i)
            model_add_atom(m, b->atom_type[i], b->atom_coords[i][0], b->atom_coords[i][1],
                           b->atom_coords[i][2]);
        for (int j = 0; j < b->nr_bonds; ++j)
            model_add_bond(m, b->bonds[j][0], b->bonds[j][1], b->bonds[j][2]);
        destroy_bmodel(b);
        while (m->nr_atoms > 0) {
            const int k = g.below(m->nr_atoms);
            expectation e = expect_removal(m, k, -1);
            const removal r = remove_atom_in_fragment(m, k);
            EXPECT_EQ(r.gone, k);
            ASSERT_EQ(m->nr_atoms, (int)e.slots.size());
            for (int i = 0; i < m->nr_atoms; ++i) ASSERT_EQ(atom_id(m, i), e.slots[i]) << "trial " << trial;
            std::set<std::pair<bond_id, int>> bonds;
            for (int j = 0; j < m->nr_bonds; ++j) bonds.insert({bond_identity(m, j), m->bonds[j][2]});
            ASSERT_EQ(bonds, e.bonds) << "trial " << trial;
        }
        destroy_model(m);
    }
}
