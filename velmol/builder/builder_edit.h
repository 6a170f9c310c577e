// The builder's one way to change its molecule: an edit runs through the
// window's builder_edit, which takes the undo snapshot and announces what
// changed to the window's document. It is also the undo list's only
// notifier, so a snapshot taken deep in a tool, an Undo and a Redo reach the
// Undo and Redo controls, the GL view and the info text by the same route
// (DOC_UNDO_LIST with what the step changed, see snapshot_change).
#ifndef VELMOL_BUILDER_BUILDER_EDIT_H
#define VELMOL_BUILDER_BUILDER_EDIT_H

#include "velmol/builder/undo.h"
#include "velmol/core/document.h"
#include "velmol/core/records.h"

namespace velmol {

class builder_edit {
public:
    // Edits the molecule of doc's view record (doc may be null: nothing is
    // announced). Becomes the undo list's notifier; there is one builder
    // window, and so one of these, at a time.
    explicit builder_edit(document *doc);
    ~builder_edit();
    builder_edit(const builder_edit &) = delete;
    builder_edit &operator=(const builder_edit &) = delete;

    bmodel *molecule() const { return doc_ ? doc_->molecule() : nullptr; }

    // Runs edit (callable with the molecule, giving true when it changed
    // it) and then takes the snapshot of kind. Everything the edit announces
    // and the snapshot's own change reach the subscribers in one delivery.
    // False when there is no molecule, nothing changed or no snapshot could
    // be made.
    template <class Edit>
    bool apply(unsigned kind, Edit &&edit)
    {
        bmodel *m = molecule();
        if (!m) return false;
        held during(*this);
        if (!edit(m)) return false;
        return save_to_undo(m, kind) != nullptr;
    }
    // Records an edit already made (an optimizer's geometry, put on the
    // molecule step by step): the snapshot of kind, or null.
    undo_node *record(unsigned kind);
    // Runs a command that takes its own snapshots (the tools and commands of
    // the editing library); what it changed beyond them (selection, the
    // view) is announced as also, in the same delivery.
    template <class Command>
    void run(unsigned also, Command &&command)
    {
        held during(*this);
        command();
        changed(also);
    }
    // Undo and Redo: 1 when the molecule stepped; announces the step's
    // reverse change (or only the undo list when nothing could change).
    int undo();
    int redo();
    // A new or newly read molecule: the undo list begins afresh, and the
    // close pairs of the overlap check are made (internal.h).
    void restart();

    // Announces changes together with the snapshots held so far.
    void changed(unsigned changes);

    // While one lives, snapshot announcements wait for the next changed()
    // or for its end, so that an edit with its redraw is one delivery.
    class held {
    public:
        explicit held(builder_edit &e) : e_(e) { e_.holds_++; }
        ~held()
        {
            if (--e_.holds_ == 0) e_.changed(0);
        }
        held(const held &) = delete;
        held &operator=(const held &) = delete;

    private:
        builder_edit &e_;
    };

private:
    static void heard(const undo_state *state, void *data);
    document *doc_;
    int holds_ = 0;
    unsigned pending_ = 0;
};

}  // namespace velmol

#endif
