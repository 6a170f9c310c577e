// The document of one velmol window: its view record (and through it the
// molecule with everything the molecule owns) and the one place where what
// changed is announced. The info text, the GL views and the result windows'
// plots subscribe; edits, undo, file loads and child results announce.
//
// Plain C++ without GTK, so that who is told what is tested without a
// display.
#ifndef VELMOL_CORE_DOCUMENT_H
#define VELMOL_CORE_DOCUMENT_H

#include <functional>
#include <memory>
#include <vector>

#include "velmol/core/records.h"

namespace velmol {

// What changed, as flags an announcement combines: the operation together
// with the object where the code can tell them apart. DOC_ATOMS and
// DOC_BONDS stand for every operation on their object, for announcers that
// only know that something of it changed.
enum doc_change : unsigned {
    DOC_ATOMS_ADDED = 1u << 0,
    DOC_ATOMS_REMOVED = 1u << 1,
    DOC_ATOMS_MOVED = 1u << 2,  // the coordinates shown
    DOC_BONDS_ADDED = 1u << 3,
    DOC_BONDS_REMOVED = 1u << 4,
    DOC_BOND_ORDERS = 1u << 5,  // the same bonds with other orders
    DOC_TYPES = 1u << 6,        // elements or force-field types
    DOC_SELECTION = 1u << 7,    // picked atoms, bonds or NICS point
    DOC_VIEW = 1u << 8,         // camera, display modes, colours, drawing quality
    DOC_SURFACES = 1u << 9,     // orbital, density or potential surface, its legend
    DOC_RESULTS = 1u << 10,     // the result shown: step, vibration, orbital, heading data
    DOC_MODEL = 1u << 11,       // another molecule in the window
    // The result windows' own plots (ranges, zoom, spectrum kind).
    DOC_ORB_DIAGRAM = 1u << 12,
    DOC_FREQ_PLOT = 1u << 13,
    DOC_NMR_PLOT = 1u << 14,
    DOC_HISTORY_PLOT = 1u << 15,
    DOC_UNDO_LIST = 1u << 16,  // a snapshot taken, undone or redone, or the list begun afresh
    DOC_ATOMS = DOC_ATOMS_ADDED | DOC_ATOMS_REMOVED | DOC_ATOMS_MOVED,
    DOC_BONDS = DOC_BONDS_ADDED | DOC_BONDS_REMOVED | DOC_BOND_ORDERS,
};

// What a window shows or keeps that a change can leave out of date.
enum doc_stale : unsigned {
    STALE_PICTURE = 1u << 0,        // the GL view's drawing
    STALE_INFO = 1u << 1,           // the info text
    STALE_UNDO_CONTROLS = 1u << 2,  // Undo and Redo: sensitivity and the names of their steps
    STALE_ORB_DIAGRAM = 1u << 3,    // the result windows' plots
    STALE_FREQ_PLOT = 1u << 4,
    STALE_NMR_PLOT = 1u << 5,
    STALE_HISTORY_PLOT = 1u << 6,
};

// The one rule for what the changes make stale: a change in a row's
// changes makes the row's kinds stale. Announcers say what they changed and
// subscribers what they show; only this table joins the two.
struct stale_rule {
    unsigned changes;
    unsigned stale;
};
inline constexpr stale_rule stale_rules[] = {
    // the molecule and everything read from it: drawn and described
    {DOC_ATOMS | DOC_BONDS | DOC_TYPES | DOC_SELECTION | DOC_RESULTS | DOC_MODEL, STALE_PICTURE | STALE_INFO},
    // how it is looked at, and the surfaces over it: drawn only
    {DOC_VIEW | DOC_SURFACES, STALE_PICTURE},
    {DOC_ORB_DIAGRAM, STALE_ORB_DIAGRAM},
    {DOC_FREQ_PLOT, STALE_FREQ_PLOT},
    {DOC_NMR_PLOT, STALE_NMR_PLOT},
    {DOC_HISTORY_PLOT, STALE_HISTORY_PLOT},
    {DOC_UNDO_LIST, STALE_UNDO_CONTROLS},
};

// What the changes make stale (doc_stale kinds), by stale_rules.
constexpr unsigned stale_after(unsigned changes)
{
    unsigned stale = 0;
    for (const stale_rule &r : stale_rules)
        if (changes & r.changes) stale |= r.stale;
    return stale;
}

// Every change that makes any of the stale kinds stale: the mask a view
// showing them subscribes with.
constexpr unsigned changes_staling(unsigned stale)
{
    unsigned changes = 0;
    for (unsigned bit = 1; bit != 0; bit <<= 1)
        if (stale_after(bit) & stale) changes |= bit;
    return changes;
}

// What the main view of a window draws from.
constexpr unsigned DOC_MAIN_VIEW = changes_staling(STALE_PICTURE);
// What the info text is made of (atoms and their picks, types, the heading).
constexpr unsigned DOC_INFO = changes_staling(STALE_INFO);

class document {
public:
    // Called with the announced flags that are in its mask.
    using listener = std::function<void(unsigned changes)>;

    explicit document(model_data *view = nullptr) : view_(view) {}
    document(const document &) = delete;
    document &operator=(const document &) = delete;

    model_data *view() const { return view_; }
    model *molecule() const { return view_ ? view_->model : nullptr; }
    void set_view(model_data *view) { view_ = view; }

    // Subscribes fn to the changes in mask; the id for unsubscribe (> 0).
    // A listener subscribed while an announcement is delivered hears only
    // later ones.
    int subscribe(unsigned mask, listener fn);
    // Subscribes a view by what it shows (doc_stale kinds): fn is called
    // with those of them that stale_after finds in an announcement.
    int watch(unsigned stale, listener fn);
    // Ends a subscription (also from inside a listener; unknown ids are
    // ignored). The listener is not called again.
    void unsubscribe(int id);
    int subscribers() const;
    // Expires with the document: a subscriber that may outlive it (a
    // widget destroyed later) checks it before unsubscribing.
    std::weak_ptr<const char> lifetime() const { return alive_; }

    // Tells every subscriber whose mask meets changes. An announcement made
    // by a listener, or inside a batch, is merged into one more delivery
    // after the current one, so each listener runs once per round.
    void changed(unsigned changes);

    // Between hold and release announcements are collected; the last
    // release delivers their union once. change_batch does both.
    void hold() { held_++; }
    void release();

private:
    struct subscription {
        int id;
        unsigned mask;
        listener fn;
    };
    void deliver();

    model_data *view_;
    std::vector<subscription> subs_;
    unsigned pending_ = 0;
    int held_ = 0;
    bool delivering_ = false;
    int next_id_ = 1;
    std::shared_ptr<const char> alive_ = std::make_shared<const char>('d');
};

// Collects the announcements of one edit into one delivery (a null
// document is allowed: nothing happens).
class change_batch {
public:
    explicit change_batch(document *doc) : doc_(doc)
    {
        if (doc_) doc_->hold();
    }
    ~change_batch()
    {
        if (doc_) doc_->release();
    }
    change_batch(const change_batch &) = delete;
    change_batch &operator=(const change_batch &) = delete;

private:
    document *doc_;
};

// Announces changes on doc when there is one (windows made by tests carry
// no document).
inline void announce(document *doc, unsigned changes)
{
    if (doc) doc->changed(changes);
}

}  // namespace velmol

#endif
