#include "velmol/builder/undo.h"

#include <cstdio>

#include "velmol/builder/selection.h"
#include "velmol/core/document.h"

namespace velmol {

using namespace velmol;

void undo_list::clear()
{
    destroy_undo_list(first);
    first = cur = last = nullptr;
}

void attach_undo_list(bmodel *m, undo_list *list)
{
    if (m && m->build) m->build->undo = list;
}

undo_list *undo_list_of(const bmodel *m)
{
    return m && m->build ? m->build->undo : nullptr;
}

undo_state get_undo_state(const undo_list &list)
{
    undo_state s = {0, 0, 0, 0};
    if (const undo_node *cur = list.cur) {
        s.undo_kind = cur->action;
        s.can_undo = cur->prev != nullptr;
        if (cur->next) {
            s.can_redo = 1;
            s.redo_kind = cur->next->action;
        }
    }
    return s;
}

undo_state get_undo_state(const bmodel *m)
{
    const undo_list *list = undo_list_of(m);
    return list ? get_undo_state(*list) : undo_state{0, 0, 0, 0};
}

// A snapshot and the molecule keep their atoms and bonds under the same
// names.
template <class From, class To>
static unsigned difference(const From *from, const To *to)
{
    unsigned c = 0;
    if (to->nr_atoms > from->nr_atoms) c |= DOC_ATOMS_ADDED;
    if (to->nr_atoms < from->nr_atoms) c |= DOC_ATOMS_REMOVED;
    const int atoms = to->nr_atoms < from->nr_atoms ? to->nr_atoms : from->nr_atoms;
    for (int i = 0; i < atoms; i++) {
        for (int k = 0; k < 3; k++)
            if (from->atom_coords[i][k] != to->atom_coords[i][k]) c |= DOC_ATOMS_MOVED;
        if (from->atom_type[i] != to->atom_type[i] || from->sybyl_type[i] != to->sybyl_type[i] ||
            from->uff_type[i] != to->uff_type[i])
            c |= DOC_TYPES;
    }
    if (to->nr_bonds > from->nr_bonds) c |= DOC_BONDS_ADDED;
    if (to->nr_bonds < from->nr_bonds) c |= DOC_BONDS_REMOVED;
    const int bonds = to->nr_bonds < from->nr_bonds ? to->nr_bonds : from->nr_bonds;
    for (int i = 0; i < bonds; i++) {
        // a bond between other atoms in the same place of the list
        if (from->bonds[i][0] != to->bonds[i][0] || from->bonds[i][1] != to->bonds[i][1])
            c |= DOC_BONDS_ADDED | DOC_BONDS_REMOVED;
        else if (from->bonds[i][2] != to->bonds[i][2])
            c |= DOC_BOND_ORDERS;
    }
    return c;
}

unsigned snapshot_change(const undo_node *from, const undo_node *to)
{
    return from && to ? difference(from, to) : (unsigned)DOC_MODEL;
}

static void notify(undo_list *list, unsigned changes)
{
    if (!list) return;
    list->last_change = changes;
    if (!list->notify_fn) return;
    undo_state s = get_undo_state(*list);
    list->notify_fn(&s, list->notify_data);
}

undo_node *save_to_undo(bmodel *m, unsigned kind)
{
    undo_list *list = undo_list_of(m);
    undo_node *n = list ? create_undo_node(m, kind) : nullptr;
    if (!n) {
        notify(list, 0);
        return nullptr;
    }
    n->prev = list->cur;
    if (list->cur) {
        destroy_undo_list(list->cur->next);
        list->cur->next = n;
    } else {
        // a list whose current pointer was lost is freed, not leaked
        destroy_undo_list(list->first);
        list->first = n;
    }
    const unsigned changes = snapshot_change(n->prev, n);
    list->cur = list->last = n;
    if (m->build) m->build->modified = 1;
    notify(list, changes);
    return n;
}

// Copies the snapshot into the molecule. The molecule is grown first when
// the snapshot does not fit (its capacities may have been set by another
// molecule's installation); nothing changes when it cannot grow.
static int copy_snapshot(bmodel *m, const undo_node *n)
{
    if ((n->nr_atoms > m->max_atoms || n->nr_bonds > m->max_bonds) &&
        !reserve_model(m, n->nr_atoms - 1, n->nr_bonds - 1))
        return 0;
    int counts_changed = m->nr_atoms != n->nr_atoms || m->nr_bonds != n->nr_bonds;
    m->nr_atoms = n->nr_atoms;
    for (int i = 0; i < n->nr_atoms; i++) {
        m->atom_type[i] = n->atom_type[i];
        m->sybyl_type[i] = n->sybyl_type[i];
        m->uff_type[i] = n->uff_type[i];
        for (int k = 0; k < 3; k++) m->atom_coords[i][k] = n->atom_coords[i][k];
    }
    m->nr_bonds = n->nr_bonds;
    for (int i = 0; i < n->nr_bonds; i++)
        for (int k = 0; k < 3; k++) m->bonds[i][k] = n->bonds[i][k];
    // stored atom and bond numbers of another atom count would name other
    // atoms (or none): the edit state starts afresh
    if (counts_changed) clear_edit_state(m);
    if (m->build) m->build->modified = 1;
    return 1;
}

// Makes the neighbour snapshot current by copying it into the molecule.
static int step_to(bmodel *m, undo_list *list, undo_node *target)
{
    // Against the molecule, not the current snapshot: an optimizer run moves
    // the atoms between snapshots. Another count clears the picks with the
    // edit state.
    unsigned changes = 0;
    if (m && target) {
        changes = difference(m, target);
        if (m->nr_atoms != target->nr_atoms || m->nr_bonds != target->nr_bonds) changes |= DOC_SELECTION;
    }
    if (!m || !target || !copy_snapshot(m, target)) {
        notify(list, 0);
        return 0;
    }
    list->cur = target;
    notify(list, changes);
    return 1;
}

int restore_from_undo(bmodel *m)
{
    undo_list *list = undo_list_of(m);
    return step_to(m, list, list && list->cur ? list->cur->prev : nullptr);
}

int redo(bmodel *m)
{
    undo_list *list = undo_list_of(m);
    return step_to(m, list, list && list->cur ? list->cur->next : nullptr);
}

void restart_undo(bmodel *m)
{
    undo_list *list = undo_list_of(m);
    if (list) list->clear();
    if (m) {
        clear_edit_state(m);
        save_to_undo(m, UNDO_OPENING);
        if (m->build) m->build->modified = 0;
    }
    notify(list, DOC_MODEL);
}

void action_name(int kind, char *buf)
{
    static const struct {
        int kind;
        const char *name;
    } names[] = {{UNDO_HYDROGEN_FILL, "Hydrogen Fill"},
                 {UNDO_OPTIMIZE, "Optimize"},
                 {UNDO_CENTER_ALL, "Center All"},
                 {UNDO_CUT, "Cut"},
                 {UNDO_PASTE, "Paste"},
                 {UNDO_SUPERIMPOSE, "Superimose"},
                 {UNDO_SYMMETRY, "Symmetry"},
                 {UNDO_CONSTRAINED_OPT, "Constrained Optimization"}};
    // the mouse edits' names stand beside their actions' rules
    const char *name = mouse_edit_name(kind);
    for (const auto &n : names)
        if (!name && n.kind == kind) name = n.name;
    snprintf(buf, 25, "%s", name ? name : "Undefined");
}

}  // namespace velmol
