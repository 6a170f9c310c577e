// Undo and redo of the builder molecule: one process-wide list of full
// snapshots of atoms and bonds (undo_first, undo_cur, undo_last of the core).
// undo_cur is always the snapshot equal to the molecule's present state, so
// every edit that changes atoms or bonds must end with save_to_undo; then k
// Undos give back the state before the last k edits exactly.
//
// Every change of the list is reported through one notifier, the window's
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

// Installs the notifier (null removes it); it is called after every
// snapshot, Undo, Redo and restart, also when nothing could be changed.
void set_undo_notifier(undo_notify_fn fn, void *data);
undo_state get_undo_state(void);
// What the last snapshot, Undo, Redo or restart changed in the molecule, as
// doc_change flags (DOC_MODEL for a restart, 0 when it changed nothing).
unsigned last_undo_change();

// What differs between two snapshots, as doc_change flags: atoms or bonds
// added or removed by their counts, atoms moved, types changed and bonds
// rebound or reordered within the common part. A missing snapshot stands
// for another molecule (DOC_MODEL).
unsigned snapshot_change(const velmol::undo_node *from, const velmol::undo_node *to);

// Records the molecule as the snapshot after undo_cur, dropping every redo
// step, and sets modified. Gives the new snapshot, or null when it cannot be
// made (then the list and modified stay as they were).
velmol::undo_node *save_to_undo(velmol::bmodel *m, unsigned kind);

// Undo: steps back one snapshot and copies it into the molecule. 1 when it
// stepped, 0 at the base snapshot, an empty list or when the molecule could
// not be grown to hold the snapshot (nothing changes then).
int restore_from_undo(velmol::bmodel *m);
// Redo: the mirror image of restore_from_undo.
int redo(velmol::bmodel *m);

// New and Open: frees the list, records the kind-0 snapshot of the molecule
// and clears modified.
void restart_undo(velmol::bmodel *m);
// Teardown: frees the list and sets the three pointers to null.
void free_undo_list(void);

}  // namespace velmol

#endif
