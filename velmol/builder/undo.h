// Undo and redo of the builder molecule: each builder window keeps its own
// list of full snapshots of atoms and bonds (undo_list, held by the window's
// builder_edit and reached from the molecule it edits through its build
// record). The list's current snapshot is always the one equal to the
// molecule's present state, so every edit that changes atoms or bonds must
// end with save_to_undo; then k Undos give back the state before the last k
// edits exactly.
//
// Every change of a list is reported through its one notifier, the window's
// editing object (builder_edit.h), which announces it to the window's
// document with what the step changed in the molecule; the Undo and Redo
// controls follow from there ("Undo %s" / "Redo %s" with the names of the
// kinds).
#ifndef VELMOL_BUILDER_UNDO_H
#define VELMOL_BUILDER_UNDO_H

#include "velmol/core/records.h"
#include "velmol/builder/tool_actions.h"

namespace velmol {

// Kinds of snapshots (undo_node.action), the numbers action_name names. A
// mouse edit's kind is its action code, named by mouse_edit_name
// (tool_actions.h), so a new one needs no constant here; menu and toolbar
// commands take 100 and above; 0 is the snapshot of a new or newly read
// molecule.
enum undo_kind {
    UNDO_OPENING = 0,
    UNDO_INSERT = ACT_INSERT,
    UNDO_MOVE = ACT_MOVE,
    UNDO_BOND_LENGTH = ACT_BOND_LENGTH,
    UNDO_BOND_ANGLE = ACT_BOND_ANGLE,
    UNDO_BOND_TORSION = ACT_BOND_TORSION,
    UNDO_BOND_ROTATE = ACT_ROTATE_BOND,
    UNDO_BOND_BREAK = ACT_BREAK_BOND,
    UNDO_FUSE = ACT_FUSE,
    UNDO_CENTER_ATOM = ACT_CENTER_ATOM,
    UNDO_REORIENT = ACT_REORIENT,
    UNDO_SNAP_PLANE = ACT_SNAP_PLANE,
    UNDO_REPLACE = ACT_REPLACE,
    // the Add Valence tool's edit (action ACT_ADD_VALENCE) under its name
    UNDO_ADD_VALENCE = 19,
    UNDO_DELETE_VALENCE = ACT_DELETE_VALENCE,
    UNDO_BOND_ORDER = ACT_BOND_ORDER,
    UNDO_MOVE_TO = ACT_MOVE_TO,
    UNDO_CONNECT = ACT_CONNECT,
    UNDO_ATTACH = ACT_ATTACH,
    UNDO_CHIRALITY = ACT_CHANGE_CHIRALITY,
    UNDO_HYDROGEN_FILL = 100,
    UNDO_OPTIMIZE = 101,
    UNDO_CENTER_ALL = 103,
    UNDO_CUT = 109,
    UNDO_PASTE = 110,
    UNDO_SUPERIMPOSE = 127,
    UNDO_SYMMETRY = 202,
    UNDO_CONSTRAINED_OPT = 203
};

// The undo name of a snapshot kind ("Undefined" for kinds without one),
// at most 24 characters; buf must hold 25.
void action_name(int kind, char *buf);

// What the Undo and Redo controls show.
struct undo_state {
    int can_undo;        // undo_cur has an earlier snapshot
    int can_redo;        // undo_cur has a later snapshot
    unsigned undo_kind;  // kind of undo_cur: the step the next Undo reverses
    unsigned redo_kind;  // kind of the snapshot after undo_cur (0 when none)
};

typedef void (*undo_notify_fn)(const undo_state *state, void *data);

// One window's snapshots: first the oldest, cur the one equal to the
// molecule's present state, last the newest recorded (all null before the
// first snapshot). The list owns its snapshots and frees them when it goes.
struct undo_list {
    undo_node *first = nullptr, *cur = nullptr, *last = nullptr;
    // Called after every snapshot, Undo, Redo and restart of this list, also
    // when nothing could be changed (null: nobody hears).
    undo_notify_fn notify_fn = nullptr;
    void *notify_data = nullptr;
    // What the last snapshot, Undo, Redo or restart changed in the
    // molecule, as doc_change flags (DOC_MODEL for a restart, 0 when it
    // changed nothing).
    unsigned last_change = 0;

    undo_list() = default;
    ~undo_list() { clear(); }
    undo_list(const undo_list &) = delete;
    undo_list &operator=(const undo_list &) = delete;
    // Frees the snapshots and sets the three pointers to null.
    void clear();
};

// Makes list the undo list of m's edits (null: m has none; every snapshot,
// Undo and Redo of m then fails). The list outlives the attachment.
void attach_undo_list(velmol::bmodel *m, undo_list *list);
// The undo list m's edits go to, or null.
undo_list *undo_list_of(const velmol::bmodel *m);

undo_state get_undo_state(const undo_list &list);
// The state of m's list (all 0 when it has none).
undo_state get_undo_state(const velmol::bmodel *m);

// What differs between two snapshots, as doc_change flags: atoms or bonds
// added or removed by their counts, atoms moved, types changed and bonds
// rebound or reordered within the common part. A missing snapshot stands
// for another molecule (DOC_MODEL).
unsigned snapshot_change(const velmol::undo_node *from, const velmol::undo_node *to);

// Records the molecule as the snapshot after its list's current one,
// dropping every redo step, and sets modified. Gives the new snapshot, or
// null when it cannot be made or m has no list (then the list and modified
// stay as they were).
velmol::undo_node *save_to_undo(velmol::bmodel *m, unsigned kind);

// Undo: steps back one snapshot and copies it into the molecule. 1 when it
// stepped, 0 at the base snapshot, an empty list or when the molecule could
// not be grown to hold the snapshot (nothing changes then).
int restore_from_undo(velmol::bmodel *m);
// Redo: the mirror image of restore_from_undo.
int redo(velmol::bmodel *m);

// New and Open: frees m's list, records the kind-0 snapshot of the molecule
// and clears modified.
void restart_undo(velmol::bmodel *m);

}  // namespace velmol

#endif
