#include "velmol/builder/builder_edit.h"

#include "velmol/core/internal.h"

namespace velmol {

namespace {
// the notifier's owner, so that an older object going leaves a newer one's
builder_edit *installed = nullptr;
}  // namespace

undo_node *record_made(bmodel *m, edit_made made)
{
    return made.changed && m ? save_to_undo(m, made.kind) : nullptr;
}

builder_edit::builder_edit(document *doc) : doc_(doc)
{
    installed = this;
    set_undo_notifier(heard, this);
}

builder_edit::~builder_edit()
{
    if (installed != this) return;
    installed = nullptr;
    set_undo_notifier(nullptr, nullptr);
}

void builder_edit::heard(const undo_state *, void *data)
{
    builder_edit *e = static_cast<builder_edit *>(data);
    e->pending_ |= DOC_UNDO_LIST | last_undo_change();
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
    restart_undo(molecule());
    // The close pairs of the new molecule are found now, beside its reading,
    // so that its first edit only brings them up to date (at 50,000 atoms
    // finding them all takes tens of milliseconds, an update a tenth of
    // one). The overlap flag stays the edits' own.
    model_overlap(molecule());
}

}  // namespace velmol
