// The builder's one way to change its molecule: an edit runs through the
// window's builder_edit, which takes the undo snapshot and announces what
// changed to the window's document. The mouse tools' steps (action_table.h)
// say what they made (edit_made) and the dispatcher runs them through
// apply. It is also the undo list's only
// notifier, so a snapshot taken deep in a tool, an Undo and a Redo reach the
// Undo and Redo controls, the GL view and the info text by the same route
// (DOC_UNDO_LIST with what the step changed, see snapshot_change). It holds
// the window's undo list.
#ifndef VELMOL_BUILDER_BUILDER_EDIT_H
#define VELMOL_BUILDER_BUILDER_EDIT_H

#include "velmol/builder/undo.h"
#include "velmol/core/document.h"
#include "velmol/core/records.h"

namespace velmol {

// What an edit step made: whether it changed the molecule, so that Undo has
// a step to take back, and the undo kind that step is named by. A step that
// changed nothing Undo restores (a pick, the view) or whose change a later
// step records (a drag, recorded on its release) made nothing.
struct edit_made {
    bool changed = false;
    unsigned kind = 0;
};
inline edit_made edit_of(unsigned kind)
{
    return {true, kind};
}

// The snapshot of what an edit step made; null when it made nothing or no
// snapshot could be made. Only builder_edit::apply, and a dispatcher without
// one (display-free tests), call it.
undo_node *record_made(bmodel *m, edit_made made);

class builder_edit {
public:
    // Edits the molecule of doc's view record (doc may be null: nothing is
    // announced) with an undo list of its own, whose notifier it is: two
    // windows never step back each other's edits.
    explicit builder_edit(document *doc);
    ~builder_edit();
    builder_edit(const builder_edit &) = delete;
    builder_edit &operator=(const builder_edit &) = delete;

    // The molecule, its edits going to this object's undo list.
    bmodel *molecule()
    {
        bmodel *m = doc_ ? doc_->molecule() : nullptr;
        attach_undo_list(m, &undo_);
        return m;
    }
    // This window's snapshots.
    const undo_list &undo_history() const { return undo_; }

    // Runs step (callable with the molecule, giving the edit_made of what it
    // did) and then takes the snapshot it names. Everything the step
    // announces and the snapshot's own change reach the subscribers in one
    // delivery. False when there is no molecule (the step does not run),
    // the step made nothing or no snapshot could be made.
    template <class Step>
    bool apply(Step &&step)
    {
        bmodel *m = molecule();
        if (!m) return false;
        held during(*this);
        return record_made(m, step(m)) != nullptr;
    }
    // The same for an edit of one kind (callable with the molecule, giving
    // true when it changed it).
    template <class Edit>
    bool apply(unsigned kind, Edit &&edit)
    {
        return apply([&](bmodel *m) { return edit(m) ? edit_of(kind) : edit_made{}; });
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
    // The window goes (before its molecule): the snapshots are freed, the
    // molecule no longer refers to them and nothing more is heard or edited.
    void close();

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
    undo_list undo_;
    int holds_ = 0;
    unsigned pending_ = 0;
};

}  // namespace velmol

#endif
