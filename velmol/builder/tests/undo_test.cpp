// Undo and redo: the list's states and the notifier, and random sequences
// over every kind of edit, after which k Undos give back the molecule
// before the last k edits bit for bit and Redo brings the later ones back.
#include "velmol/builder/tests/builder_test_util.h"

#include <random>

#include "velmol/builder/drawing_plane.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/builder/selection.h"
#include "velmol/builder/undo.h"

using namespace velmol;

using namespace buildertest;

namespace {

// Exercises the undo list that the tests share through test_undo(). The first tests walk it by
// hand and read what the notifier last reported; the later ones let random_edits change a molecule
// and compare whole states after stepping back and forth. The usual order is restart_undo to
// record the base state, then an edit followed by save_to_undo, then restore_from_undo and redo.
// Some edits save their own snapshot, and a second save after them would add a step that changes
// nothing.
struct notified {
    int calls = 0;
    undo_state last = {0, 0, 0, 0};
};

// Copies the state by value, so a test can read it after the call without relying on the list's
// own storage.
void on_change(const undo_state *s, void *data)
{
    notified *n = static_cast<notified *>(data);
    n->calls++;
    n->last = *s;
}

// Who hears of the changes of the tests' list (null: nobody).
void hear(undo_notify_fn fn, void *data)
{
    test_undo().notify_fn = fn;
    test_undo().notify_data = data;
}

// The undo list and the message handler outlive a single test, so the fixture puts both back.
// Messages are swallowed during a test because random edits are often refused.
class Undo : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_element_tables();
        set_builder_message_handler([](const char *, const char *, int, void *) {}, nullptr);
    }
    void TearDown() override
    {
        // The notifier goes first: it points at a notified on the stack of a test body that has
        // already returned, and nothing done by the later steps may reach it.
        hear(nullptr, nullptr);
        set_builder_message_handler(nullptr, nullptr);
        buildertest::test_undo().clear();
    }
};

// Five atoms and four bonds, so the next atom added gets index 5, which the tests below count on.
// Bond 0 joins atoms 0 and 1, and the other bonds hang off its two ends.
bmodel *ethane()
{
    return make_bmodel(
        {{5, 0, 0, 0}, {5, 2.9, 0, 0}, {ELEM_OO, -1, 0, 0}, {ELEM_OO, 3.9, 0.3, 0}, {0, 3.4, 1.8, 0.2}},
        {{0, 1, 0}, {0, 2, 0}, {1, 3, 0}, {1, 4, 0}});
}

TEST_F(Undo, AFreshListHasNothingToUndoOrRedo)
{
    bmodel *m = ethane();
    notified n;
    hear(on_change, &n);
    restart_undo(m);
    EXPECT_EQ(m->build->modified, 0);
    EXPECT_EQ(n.last.can_undo, 0);
    EXPECT_EQ(n.last.can_redo, 0);
    EXPECT_EQ(n.last.undo_kind, 0u);
    state s = state_of(m);
    // At either end of the list the call returns 0 and must touch neither the molecule nor the
    // modified flag.
    EXPECT_EQ(restore_from_undo(m), 0);
    EXPECT_EQ(redo(m), 0);
    EXPECT_TRUE(state_of(m) == s);
    EXPECT_EQ(m->build->modified, 0);
    destroy_bmodel(m);
}

TEST_F(Undo, ControlsNameTheStepsTheyWouldTake)
{
    bmodel *m = ethane();
    notified n;
    hear(on_change, &n);
    restart_undo(m);
    double p[3] = {5, 5, 5};
    add_atom(m, nullptr, p);
    save_to_undo(m, 3);  // "Insert"
    EXPECT_EQ(n.last.can_undo, 1);
    EXPECT_EQ(n.last.undo_kind, 3u);
    // move_selection works on the selected atoms, so one must be marked for the move to have an
    // effect.
    m->build->sel_full[0] = 1;
    double d[3] = {1, 0, 0};
    move_selection(m, d);
    save_to_undo(m, 4);  // "Move"
    EXPECT_EQ(restore_from_undo(m), 1);
    // undo_kind belongs to the state now current and redo_kind to the one ahead. After stepping
    // back from base, 3, 4 the list stands on 3, with 4 to redo.
    EXPECT_EQ(n.last.undo_kind, 3u);
    EXPECT_EQ(n.last.can_redo, 1);
    EXPECT_EQ(n.last.redo_kind, 4u);
    // a new edit drops the move
    move_selection(m, d);
    // Saving while a state lies ahead cuts it off: the list becomes base, 3, 7, and so two undos
    // reach the base.
    save_to_undo(m, 7);
    EXPECT_EQ(n.last.can_redo, 0);
    EXPECT_EQ(redo(m), 0);
    EXPECT_EQ(restore_from_undo(m), 1);
    EXPECT_EQ(restore_from_undo(m), 1);
    EXPECT_EQ(n.last.can_undo, 0);
    EXPECT_EQ(n.last.undo_kind, 0u) << "the base state's kind names the Undo tooltip";
    EXPECT_EQ(m->build->modified, 1) << "stepping back to the saved state still counts as a change";
    destroy_bmodel(m);
}

TEST_F(Undo, ChangedAtomCountsClearTheEditState)
{
    bmodel *m = ethane();
    restart_undo(m);
    double p[3] = {5, 5, 5};
    add_atom(m, nullptr, p);
    save_to_undo(m, 3);
    build *b = m->build;
    // The marks mix atom 5, which the undo removes, with atom 0 and bond 3, which survive it. A
    // changed atom count must reset them all, not just the ones that lost their atom.
    b->sel_full[5] = 1;
    b->hidden[5] = 1;
    b->sel_full[0] = 1;
    m->pick_atoms[0] = 5;
    b->picked = 5;
    b->tool_slots.len_bond = 3;
    b->display->plane_atoms[0] = 5;
    ASSERT_EQ(restore_from_undo(m), 1);
    EXPECT_EQ(m->nr_atoms, 5);
    // Runs to index 5, one past the remaining atoms, so that an atom added later does not inherit
    // an old flag.
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(b->sel_full[i], 0);
        EXPECT_EQ(b->hidden[i], 0);
    }
    EXPECT_EQ(m->pick_atoms[0], -1);
    EXPECT_EQ(b->picked, -1);
    EXPECT_EQ(b->tool_slots.len_bond, -1);
    EXPECT_EQ(b->display->plane_atoms[0], -1);
    // Redo back to the same count as now keeps the selection
    ASSERT_EQ(redo(m), 1);
    // Marked after the redo, which itself changes the count from five to six. The move keeps six
    // atoms, so undoing it must leave the selection alone.
    b->sel_full[2] = 1;
    m->build->sel_full[0] = 1;
    double d[3] = {0, 1, 0};
    move_selection(m, d);
    save_to_undo(m, 4);
    ASSERT_EQ(restore_from_undo(m), 1);
    EXPECT_EQ(b->sel_full[2], 1);
    destroy_bmodel(m);
}

TEST_F(Undo, SnapshotsFitAMoleculeThatWasReplacedBySmallerOne)
{
    bmodel *big = make_alkane(60);
    restart_undo(big);
    // Nothing was edited in between, so both snapshots hold the same molecule; the second is there
    // to give one step back and one step forward.
    save_to_undo(big, 4);
    state s = state_of(big);
    // the list belongs to another molecule with small capacities
    bmodel *small = ethane();
    // Without this gap in size the test would pass even if restoring never enlarged the arrays.
    ASSERT_LT(small->max_atoms, big->nr_atoms);
    ASSERT_EQ(restore_from_undo(small), 1);
    ASSERT_EQ(redo(small), 1);
    EXPECT_TRUE(state_of(small) == s);
    destroy_bmodel(big);
    destroy_bmodel(small);
}

// ------------------------------------------------------------ random edits

struct random_edits {
    // A failing seed can be replayed with the same build. The distributions are left to the
    // standard library, though, so the same seed may give other edits elsewhere.
    std::mt19937 rng;
    // Borrowed: the test that made the molecule also destroys it.
    bmodel *m;
    explicit random_edits(unsigned seed, bmodel *mol) : rng(seed), m(mol) {}

    // Gives 0 to n - 1, or -1 when there is nothing to choose from. Several edits pass that -1
    // straight on, so they are also tried with an invalid atom or bond.
    int pick(int n) { return n > 0 ? std::uniform_int_distribution<int>(0, n - 1)(rng) : -1; }
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
    int atom() { return pick(m->nr_atoms); }
    int bond() { return pick(m->nr_bonds); }

    // Two bonds sharing an atom, or false.
    bool bond_pair(int *b1, int *b2)
    {
        // Drawing at random can miss, so false means no pair was found in 20 tries, not that none
        // exists. Callers then skip the change.
        for (int tries = 0; tries < 20; tries++) {
            int x = bond(), y = bond();
            if (x >= 0 && y >= 0 && x != y && bonds_connection(m, x, y) >= 0) {
                *b1 = x;
                *b2 = y;
                return true;
            }
        }
        return false;
    }
    // A chain of three bonds (first, middle, last) or false.
    bool bond_chain(int *b1, int *b2, int *b3)
    {
        for (int tries = 0; tries < 40; tries++) {
            int x, y;
            // bond_pair has already tried 20 times by itself, so its failure ends the search at
            // once.
            if (!bond_pair(&x, &y)) return false;
            int shared = bonds_connection(m, x, y);
            for (int z = 0; z < m->nr_bonds; z++) {
                if (z == x || z == y || bonds_connection(m, y, z) < 0) continue;
                // The third bond must leave the middle one at its far end. In ethane(), x = 1 and
                // y = 0 share atom 0; bond 2 meets y at atom 1 and completes the chain 1, 0, 2. A
                // bond meeting y at atom 0 would form a fork instead.
                if (bonds_connection(m, y, z) == shared) continue;
                *b1 = x;
                *b2 = y;
                *b3 = z;
                return true;
            }
        }
        return false;
    }
    void select_some()
    {
        // Each atom is chosen with a chance of one in three, so an empty selection also occurs.
        for (int i = 0; i < m->nr_atoms; i++) m->build->sel_full[i] = pick(3) == 0;
    }

    // One edit; the kind of its snapshot, or -1 when the edit records its own.
    int step(int kind)
    {
        // Drawn for every kind, used or not.
        double p[3] = {uniform(-6, 6), uniform(-6, 6), uniform(-6, 6)};
        int b1, b2, b3;
        switch (kind) {
            case 0:
                add_atom(m, nullptr, p);
                return 3;
            case 1: {
                bmodel *s = make_bmodel({{7, 0, 0, 0}, {ELEM_OO, 1.8, 0, 0}}, {{0, 1, 0}});
                insert_model(m, s, p);
                // insert_model leaves s with the caller, so it is destroyed here.
                destroy_bmodel(s);
                return 3;
            }
            case 2:
                m->build->display->cur_element = pick(20);
                replace_atom(m, atom());
                return 18;
            case 3:
                // The two atoms may be the same or already bonded, so refused bonds are part of
                // the test.
                add_bond(m, atom(), atom(), 0);
                return 31;
            case 4:
                // If the drawn bond is the last one, both atoms belong to it and the call meets an
                // existing bond. The guard keeps nr_bonds - 1 from indexing before the array.
                if (m->nr_bonds) add_bond(m, m->bonds[bond()][0], m->bonds[m->nr_bonds - 1][1], 0);
                return 21;
            case 5:
                break_bond(m, bond());
                return 11;
            case 6:
                select_some();
                remove_atom(m, atom());
                return 20;
            case 7:
                remove_atom_force(m, atom());
                return 20;
            case 8:
                select_some();
                delete_selected_atoms(m);
                return 109;
            case 9:
                hydro_fill(m, 0);
                return -1;
            case 10:
                select_some();
                move_selection(m, p);
                return 4;
            case 11:
                select_some();
                rotate_selection(m, p, m->atom_coords[0], uniform(-3, 3));
                return 30;
            case 12:
                // The length changes only if the selection could be made. The kind is returned
                // either way, so an unchanged molecule is then saved as a step of its own, which
                // undo must handle too.
                if (m->nr_bonds && select_bond_length_selection(m, bond()))
                    change_bond_length(m, uniform(-1, 1));
                return 7;
            case 13:
                if (bond_pair(&b1, &b2) && select_bond_angle_selection(m, b1, b2))
                    change_bond_angle(m, uniform(-1, 1));
                return 8;
            case 14:
                if (bond_chain(&b1, &b2, &b3) && select_bond_torsion_selection(m, b1, b2, b3))
                    change_bond_torsion(m, uniform(-3, 3));
                return 9;
            case 15:
                if (m->nr_bonds) select_rotation_bond(m, bond(), 1);
                rotate_about_bond(m, uniform(-3, 3));
                return 10;
            case 16: {
                double up[3] = {0, 1, 0}, right[3] = {1, 0, 0};
                select_some();
                m->build->orient_atom = atom();
                reorient(m, pick(2), uniform(-1, 1), uniform(-1, 1), up, right);
                return 15;
            }
            case 17:
                deselect_all(m);
                if (bond_pair(&b1, &b2)) change_chirality(m, b1, b2, nullptr, nullptr);
                return 12;
            case 18:
                select_some();
                optimize_bond(m, bond());
                return 44;
            case 19:
                m->build->display->center_mode = pick(3);
                select_some();
                center_edit(m, pick(3));
                return -1;
            case 20:
                // Two endings: a preset that was applied records its own snapshot, hence -1, while
                // a failed search returns 9 and lets the caller save the unchanged molecule.
                if (bond_chain(&b1, &b2, &b3) && select_bond_torsion_selection(m, b1, b2, b3)) {
                    m->build->preset_bond = b2;
                    apply_angle_preset(m, uniform(-180, 180));
                    return -1;
                }
                return 9;
            case 21:
                if (bond_pair(&b1, &b2) && select_bond_angle_selection(m, b1, b2)) {
                    apply_angle_preset(m, uniform(0, 180));
                    return -1;
                }
                return 8;
            case 22: {
                build_disp_opt *d = m->build->display;
                for (int i = 0; i < 3; i++)
                    for (int k = 0; k < 3; k++) d->plane_points[i][k] = uniform(-3, 3);
                // The points were written directly, so the corners are brought up to date before
                // the plane is used.
                update_plane_corners(m);
                push_snap_atom(m, atom());
                select_some();
                if (pick(2)) {
                    snap_to_plane(m);
                } else {
                    float q[4];
                    m->pick_atoms[0] = atom();
                    face_drawing_plane(m, q);
                }
                return -1;
            }
            case 23: {
                bmodel *s = make_bmodel({{8, 0, 0, 0}}, {});
                replace_atom_with(m, atom(), s);
                destroy_bmodel(s);
                return 18;
            }
        }
        return 0;
    }
};

// Must equal the number of cases in step(), numbered from 0. A new case beyond it would never be
// drawn or checked by either test below.
const int EDIT_KINDS = 24;

TEST_F(Undo, RandomEditSequencesUndoAndRedoExactly)
{
    for (unsigned seed = 1; seed <= 40; seed++) {
        SCOPED_TRACE(seed);
        bmodel *m = ethane();
        restart_undo(m);
        random_edits r(seed, m);
        // Mirrors the undo list: states[0] is the base and the last entry is the current molecule.
        std::vector<state> states{state_of(m)};
        for (int e = 0; e < 30; e++) {
            int kind = r.pick(EDIT_KINDS);
            // The current node is compared before and after the edit, which shows whether a
            // snapshot was taken, no matter if step() or save_to_undo made it.
            undo_node *before = buildertest::test_undo().cur;
            int snapshot = r.step(kind);
            if (snapshot >= 0) save_to_undo(m, (unsigned)snapshot);
            if (buildertest::test_undo().cur == before) {
                // an edit that records its own snapshot changed nothing
                ASSERT_TRUE(state_of(m) == states.back()) << "kind " << kind;
                continue;
            }
            states.push_back(state_of(m));
            // now and then step back a little and go on from there
            if (r.pick(6) == 0 && e < 29) {
                // A state was just pushed, so there is at least one step to take. With four states
                // k is 1 to 3, and 3 returns to the base.
                int k = 1 + r.pick((int)states.size() - 1);
                for (int i = 0; i < k; i++) ASSERT_EQ(restore_from_undo(m), 1);
                // The states undone here are forgotten because the next snapshot cuts them off in
                // the list as well.
                states.resize(states.size() - k);
                ASSERT_TRUE(state_of(m) == states.back());
            }
        }
        int n = (int)states.size() - 1;
        for (int k = 1; k <= n; k++) {
            ASSERT_EQ(restore_from_undo(m), 1);
            // With n = 3 the first undo must give states[2] and the third states[0], the base.
            ASSERT_TRUE(state_of(m) == states[n - k]) << "after " << k << " undos";
        }
        EXPECT_EQ(restore_from_undo(m), 0);
        for (int k = 1; k <= n; k++) {
            ASSERT_EQ(redo(m), 1);
            ASSERT_TRUE(state_of(m) == states[k]) << "after " << k << " redos";
        }
        EXPECT_EQ(redo(m), 0);
        destroy_bmodel(m);
    }
}

TEST_F(Undo, EveryEditKindChangesTheMoleculeSomewhere)
{
    // guards the sequence test against kinds that never do anything
    for (int kind = 0; kind < EDIT_KINDS; kind++) {
        bool changed = false;
        for (unsigned seed = 1; seed <= 30 && !changed; seed++) {
            // Each seed gets a fresh molecule, so a change can come only from the one edit under
            // test.
            bmodel *m = make_alkane(4);
            for (int i = 0; i < 3; i++) {
                // Three extra atoms at y = -4, -5 and -6 are bonded to atoms 0, 1 and 2, giving
                // the edits more bonds and branches to work on.
                double p[3] = {0, -4.0 - i, 0};
                int v = add_atom(m, nullptr, p);
                add_bond(m, i, v, 0);
            }
            restart_undo(m);
            random_edits r(seed, m);
            state s = state_of(m);
            // The returned kind is ignored, since only the molecule is compared. The list was
            // still restarted above because some kinds save to it themselves.
            r.step(kind);
            changed = !(state_of(m) == s);
            destroy_bmodel(m);
        }
        EXPECT_TRUE(changed) << "kind " << kind;
    }
}

}  // namespace
