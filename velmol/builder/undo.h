// Undo and redo of the builder molecule: one process-wide list of full
// snapshots of atoms and bonds (undo_first, undo_cur, undo_last of the core).
// undo_cur is always the snapshot equal to the molecule's present state, so
// every edit that changes atoms or bonds must end with save_to_undo; then k
// Undos give back the state before the last k edits exactly.
//
// The window learns of every change of the list through one notifier and
// sets the sensitivity and tooltips of its Undo and Redo controls from the
// state it is given ("Undo %s" / "Redo %s" with the names of the kinds).
#ifndef VELMOL_BUILDER_UNDO_H
#define VELMOL_BUILDER_UNDO_H

#include "records.h"

namespace velmol {

// What the Undo and Redo controls show.
struct undo_state {
    int can_undo;         // undo_cur has an earlier snapshot
    int can_redo;         // undo_cur has a later snapshot
    unsigned undo_kind;   // kind of undo_cur: the step the next Undo reverses
    unsigned redo_kind;   // kind of the snapshot after undo_cur (0 when none)
};

typedef void (*undo_notify_fn)(const undo_state *state, void *data);

// Installs the notifier (null removes it); it is called after every
// snapshot, Undo, Redo and restart, also when nothing could be changed.
void set_undo_notifier(undo_notify_fn fn, void *data);
undo_state get_undo_state(void);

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

} // namespace velmol

#endif
