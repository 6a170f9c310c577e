// The builder's editing object: what a snapshot, Undo and Redo tell the
// document, once per edit, and the difference between two snapshots named
// by operation and object.
#include "velmol/builder/tests/builder_test_util.h"

#include <memory>

#include "velmol/builder/builder_edit.h"
#include "velmol/builder/clipboard.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/builder/selection.h"
#include "velmol/core/internal.h"
#include "velmol/core/overlap_grid.h"

using namespace buildertest;

namespace {

bmodel *ethane()
{
    return make_bmodel(
        {{5, 0, 0, 0}, {5, 2.9, 0, 0}, {ELEM_OO, -1, 0, 0}, {ELEM_OO, 3.9, 0.3, 0}, {0, 3.4, 1.8, 0.2}},
        {{0, 1, 0}, {0, 2, 0}, {1, 3, 0}, {1, 4, 0}});
}

class BuilderEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_element_tables();
        set_builder_message_handler([](const char *, const char *, int, void *) {}, nullptr);
        m = ethane();
        md.model = m;
        doc.subscribe(~0u, [this](unsigned c) { heard.push_back(c); });
    }
    void TearDown() override
    {
        set_builder_message_handler(nullptr, nullptr);
        destroy_bmodel(m);
    }
    bmodel *m = nullptr;
    model_data md{};
    document doc{&md};
    std::vector<unsigned> heard;
};

TEST(SnapshotChange, NamesTheOperationAndTheObject)
{
    struct {
        const char *what;
        void (*edit)(bmodel *);
        unsigned change;
    } cases[] = {
        {"nothing", [](bmodel *) {}, 0},
        {"an atom added", [](bmodel *m) { model_add_atom(m, 7, 9, 9, 9); }, DOC_ATOMS_ADDED},
        {"the last atom dropped", [](bmodel *m) { m->nr_atoms--; }, DOC_ATOMS_REMOVED},
        {"an atom moved", [](bmodel *m) { m->atom_coords[4][2] += 0.5; }, DOC_ATOMS_MOVED},
        {"an element changed", [](bmodel *m) { m->atom_type[4] = 8; }, DOC_TYPES},
        {"a UFF type changed", [](bmodel *m) { m->uff_type[0]++; }, DOC_TYPES},
        {"a bond order changed", [](bmodel *m) { m->bonds[0][2] = 2; }, DOC_BOND_ORDERS},
        {"a bond added", [](bmodel *m) { model_add_bond(m, 2, 3, 0); }, DOC_BONDS_ADDED},
        {"the last bond dropped", [](bmodel *m) { m->nr_bonds--; }, DOC_BONDS_REMOVED},
        {"a bond between other atoms", [](bmodel *m) { m->bonds[3][1] = 2; },
         DOC_BONDS_ADDED | DOC_BONDS_REMOVED},
        {"moved and retyped", [](bmodel *m) { m->atom_coords[0][0] = -1, m->sybyl_type[1]++; },
         DOC_ATOMS_MOVED | DOC_TYPES},
    };
    for (const auto &c : cases) {
        bmodel *m = ethane();
        undo_node *before = create_undo_node(m, 0);
        c.edit(m);
        undo_node *after = create_undo_node(m, 0);
        EXPECT_EQ(snapshot_change(before, after), c.change) << c.what;
        // and read backwards, the reverse operation
        unsigned reverse = c.change;
        if (c.change & (DOC_ATOMS_ADDED | DOC_ATOMS_REMOVED)) reverse ^= DOC_ATOMS_ADDED | DOC_ATOMS_REMOVED;
        if (c.change == DOC_BONDS_ADDED || c.change == DOC_BONDS_REMOVED)
            reverse ^= DOC_BONDS_ADDED | DOC_BONDS_REMOVED;
        EXPECT_EQ(snapshot_change(after, before), reverse) << c.what;
        destroy_undo_list(before);
        destroy_undo_list(after);
        destroy_bmodel(m);
    }
    EXPECT_EQ(snapshot_change(nullptr, nullptr), (unsigned)DOC_MODEL);
}

TEST_F(BuilderEdit, AnEditIsAnnouncedOnceAndItsUndoInReverse)
{
    builder_edit edit(&doc);
    edit.restart();
    ASSERT_FALSE(heard.empty());
    EXPECT_TRUE(heard.back() & DOC_MODEL);
    EXPECT_TRUE(heard.back() & DOC_UNDO_LIST);
    heard.clear();

    ASSERT_TRUE(edit.apply(UNDO_INSERT, [](bmodel *mol) {
        model_add_atom(mol, 7, 5, 5, 5);
        return true;
    }));
    ASSERT_EQ(m->nr_atoms, 6);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (unsigned)(DOC_ATOMS_ADDED | DOC_UNDO_LIST));
    EXPECT_EQ(get_undo_state(m).undo_kind, (unsigned)UNDO_INSERT);
    EXPECT_EQ(m->build->modified, 1);

    // Undo takes the atom away and says so; the picks went with the count
    heard.clear();
    ASSERT_EQ(edit.undo(), 1);
    ASSERT_EQ(m->nr_atoms, 5);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (unsigned)(DOC_ATOMS_REMOVED | DOC_SELECTION | DOC_UNDO_LIST));

    heard.clear();
    ASSERT_EQ(edit.redo(), 1);
    ASSERT_EQ(m->nr_atoms, 6);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (unsigned)(DOC_ATOMS_ADDED | DOC_SELECTION | DOC_UNDO_LIST));

    // at the base nothing changes: only the controls are stale, not the picture
    ASSERT_EQ(edit.undo(), 1);
    heard.clear();
    EXPECT_EQ(edit.undo(), 0);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (unsigned)DOC_UNDO_LIST);
    EXPECT_EQ(stale_after(heard[0]), (unsigned)STALE_UNDO_CONTROLS);

    // an edit that changed nothing takes no snapshot and tells nobody
    heard.clear();
    EXPECT_FALSE(edit.apply(UNDO_MOVE, [](bmodel *) { return false; }));
    EXPECT_TRUE(heard.empty());
}

TEST_F(BuilderEdit, AnUndoAfterUnrecordedMovesSaysTheAtomsMoved)
{
    // an optimizer run moves the atoms between snapshots; a failed run
    // steps back, and the picture must follow although the two snapshots
    // hold the same atoms
    builder_edit edit(&doc);
    edit.restart();
    heard.clear();
    // the run's start, the same atoms as the snapshot before it
    ASSERT_NE(edit.record(UNDO_OPTIMIZE), nullptr);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (unsigned)DOC_UNDO_LIST);
    EXPECT_EQ(get_undo_state(m).undo_kind, (unsigned)UNDO_OPTIMIZE);
    m->atom_coords[0][1] += 0.25;
    heard.clear();
    ASSERT_EQ(edit.undo(), 1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (unsigned)(DOC_ATOMS_MOVED | DOC_UNDO_LIST));
    EXPECT_EQ(m->atom_coords[0][1], 0.0);
}

TEST_F(BuilderEdit, SnapshotsOfTheLibraryTravelTheSameRouteInOneDelivery)
{
    builder_edit edit(&doc);
    edit.restart();
    heard.clear();
    // Hydrogen Fill takes its own snapshot: with the deselection it also
    // makes, one delivery
    m->build->sel_full[0] = 1;
    edit.run(DOC_SELECTION, [this] { ASSERT_EQ(hydro_fill(m, 0), 2); });
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0] & (DOC_TYPES | DOC_SELECTION | DOC_UNDO_LIST),
              (unsigned)(DOC_TYPES | DOC_SELECTION | DOC_UNDO_LIST));
    EXPECT_EQ(heard[0] & (DOC_ATOMS_ADDED | DOC_ATOMS_REMOVED | DOC_MODEL), 0u);
    EXPECT_EQ(get_undo_state(m).undo_kind, (unsigned)UNDO_HYDROGEN_FILL);

    // a tool's snapshot inside a mouse event waits for the event's redraw
    heard.clear();
    {
        builder_edit::held event(edit);
        m->atom_coords[1][0] += 1;
        save_to_undo(m, UNDO_MOVE);
        EXPECT_TRUE(heard.empty());
        edit.changed(DOC_VIEW);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0], (unsigned)(DOC_ATOMS_MOVED | DOC_UNDO_LIST | DOC_VIEW));
    }
    EXPECT_EQ(heard.size(), 1u);
    // and one held to its end is delivered there
    heard.clear();
    {
        builder_edit::held event(edit);
        m->atom_coords[1][0] += 1;
        save_to_undo(m, UNDO_MOVE);
        EXPECT_TRUE(heard.empty());
    }
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (unsigned)(DOC_ATOMS_MOVED | DOC_UNDO_LIST));
}

TEST_F(BuilderEdit, TheNewestObjectKeepsTheNotifier)
{
    auto older = std::make_unique<builder_edit>(nullptr);
    builder_edit edit(&doc);
    older.reset();  // going, it leaves the newer one's notifier in place
    heard.clear();
    edit.restart();
    EXPECT_FALSE(heard.empty());
}

}  // namespace

// A newly read molecule has its close pairs made when it is installed, so
// that its first edit brings them up to date instead of finding them all;
// the overlap flag is left to the edits.
TEST_F(BuilderEdit, ANewMoleculeHasItsPairsBeforeTheFirstEdit)
{
    builder_edit edit(&doc);
    // an atom already on another, as a file can give it
    model_add_atom(m, 8, 0.1, 0, 0);
    m->build->display->overlap = 0;
    edit.restart();
    ASSERT_NE(m->build->overlaps, nullptr);
    EXPECT_EQ(m->build->overlaps->rebuilds(), 1);
    EXPECT_EQ(m->build->overlaps->pairs(), 1);
    EXPECT_EQ(m->build->display->overlap, 0);
    const double far[3] = {20, 0, 0}, onto[3] = {20.1, 0, 0};
    ASSERT_GE(add_atom(m, nullptr, far), 0);
    EXPECT_EQ(model_overlap(m), 1);
    ASSERT_GE(add_atom(m, nullptr, onto), 0);
    EXPECT_EQ(model_overlap(m), 1);
    EXPECT_EQ(m->build->overlaps->pairs(), 2);
    EXPECT_EQ(m->build->overlaps->rebuilds(), 1);
}

// Two builder windows, each with its molecule and editing object: an Undo
// in one steps back only its own edits, while the clipboard is the
// process's, so what one copies the other pastes.
TEST_F(BuilderEdit, TwoWindowsUndoTheirOwnEditsAndShareTheClipboard)
{
    builder_edit first(&doc);
    first.restart();
    model_data other_md{};
    other_md.model = ethane();
    document other_doc{&other_md};
    builder_edit second(&other_doc);
    second.restart();
    bmodel *o = other_md.model;

    ASSERT_TRUE(first.apply(UNDO_INSERT, [](bmodel *mol) { return model_add_atom(mol, 7, 5, 5, 5) >= 0; }));
    const state edited = state_of(m);
    // the second window has nothing to undo, and its Undo leaves the first
    // window's molecule and list as they were
    EXPECT_EQ(get_undo_state(o).can_undo, 0);
    EXPECT_EQ(second.undo(), 0);
    EXPECT_TRUE(state_of(m) == edited);
    EXPECT_EQ(get_undo_state(m).can_undo, 1);
    EXPECT_EQ(get_undo_state(m).undo_kind, (unsigned)UNDO_INSERT);
    EXPECT_EQ(o->nr_atoms, 5);

    // an edit in the second, undone there, leaves the first's edit standing
    ASSERT_TRUE(second.apply(UNDO_MOVE, [](bmodel *mol) {
        mol->atom_coords[0][0] += 1;
        return true;
    }));
    ASSERT_EQ(second.undo(), 1);
    EXPECT_EQ(o->atom_coords[0][0], 0.0);
    EXPECT_TRUE(state_of(m) == edited);
    EXPECT_EQ(get_undo_state(m).undo_kind, (unsigned)UNDO_INSERT);
    ASSERT_EQ(first.undo(), 1);
    EXPECT_EQ(m->nr_atoms, 5);

    // Copy in the first window, Paste in the second
    destroy_clipb(clipboard);
    clipboard = nullptr;
    deselect_all(m);
    m->build->sel_full[0] = m->build->sel_full[1] = 1;
    ASSERT_EQ(copy_selection(m, nullptr), 1);
    second.run(DOC_SELECTION, [o] { ASSERT_EQ(paste_clipboard(o), 1); });
    EXPECT_EQ(o->nr_atoms, 5 + clipboard->nr_atoms);
    EXPECT_EQ(get_undo_state(o).undo_kind, (unsigned)UNDO_PASTE);
    EXPECT_EQ(get_undo_state(m).can_undo, 0);
    destroy_clipb(clipboard);
    clipboard = nullptr;
    second.close();
    destroy_bmodel(o);
}
