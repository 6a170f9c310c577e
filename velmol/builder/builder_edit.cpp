#include "velmol/builder/builder_edit.h"

#include "velmol/core/internal.h"

namespace velmol {

undo_node *record_made(bmodel *m, edit_made made)
{
    return made.changed && m ? save_to_undo(m, made.kind) : nullptr;
}

builder_edit::builder_edit(document *doc) : doc_(doc)
{
    undo_.notify_fn = heard;
    undo_.notify_data = this;
}

builder_edit::~builder_edit()
{
    close();
}

void builder_edit::close()
{
    bmodel *m = doc_ ? doc_->molecule() : nullptr;
    if (undo_list_of(m) == &undo_) attach_undo_list(m, nullptr);
    // the window frees its molecule next: this object reads it no more
    doc_ = nullptr;
    undo_.notify_fn = nullptr;
    undo_.notify_data = nullptr;
    undo_.clear();
}

void builder_edit::heard(const undo_state *, void *data)
{
    builder_edit *e = static_cast<builder_edit *>(data);
    e->pending_ |= DOC_UNDO_LIST | e->undo_.last_change;
    if (e->holds_ == 0) e->changed(0);
}

void builder_edit::changed(unsigned changes)
{
    changes |= pending_;
    pending_ = 0;
    if (changes) announce(doc_, changes);
}

undo_node *builder_edit::record(unsigned kind)
{
    held during(*this);
    return save_to_undo(molecule(), kind);
}

int builder_edit::undo()
{
    held during(*this);
    return restore_from_undo(molecule());
}

int builder_edit::redo()
{
    held during(*this);
    return velmol::redo(molecule());
}

void builder_edit::restart()
{
    held during(*this);
    bmodel *m = molecule();
    if (m) {
        restart_undo(m);
    } else {
        undo_.clear();
        undo_.last_change = DOC_MODEL;
        heard(nullptr, this);
    }
    // The close pairs of the new molecule are found now, beside its reading,
    // so that its first edit only brings them up to date (at 50,000 atoms
    // finding them all takes tens of milliseconds, an update a tenth of
    // one). The overlap flag stays the edits' own.
    model_overlap(m);
}

}  // namespace velmol
