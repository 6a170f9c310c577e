// The builder's undo snapshots: a copy of the molecule's atoms, bonds and
// types, and the list of them.
#include "velmol/core/records.h"

#include <cstdio>
#include <cstdlib>

#include "util/alloc.h"

namespace velmol {

// Frees one node and ignores its next link. create_undo_node also calls this on a half-built node,
// whose unfilled pointers are null from calloc.
void destroy_undo_node(undo_node *n)
{
    if (!n) return;
    dealloc_2d_double_block(n->atom_coords);
    dealloc_2d_int_block(n->bonds);
    std::free(n->atom_type);
    std::free(n->sybyl_type);
    std::free(n->uff_type);
    std::free(n);
}

// The node is a deep copy, so later edits of the model don't reach it. The caller owns it and must
// link it, as next is left null.
undo_node *create_undo_node(bmodel *b, unsigned action)
{
    if (!b) return nullptr;
    undo_node *n = static_cast<undo_node *>(std::calloc(1, sizeof(undo_node)));
    if (!n) {
        std::fprintf(stderr, "Memory allocation error: undo\n");
        return nullptr;
    }
    n->action = action;
    n->nr_atoms = b->nr_atoms;
    n->nr_bonds = b->nr_bonds;
    // At least one row is requested, because an empty molecule must still yield non-null blocks:
    // null is read as failure below.
    int na = b->nr_atoms > 0 ? b->nr_atoms : 1, nb = b->nr_bonds > 0 ? b->nr_bonds : 1;
    const char *fail = nullptr;
    // The chain stops at the first failed allocation, so one cleanup path serves all five.
    if (!(n->atom_coords = alloc_2d_double_block(na, 3)))
        fail = "Memory alloc error: node-atom_coords.\n";
    else if (!(n->bonds = alloc_2d_int_block(nb, 3)))
        fail = "Memory alloc error: node-stick model.\n";
    else if (!(n->atom_type = static_cast<int *>(std::calloc(na, sizeof(int)))))
        fail = "Memory alloc error: node-atom types. \n";
    else if (!(n->sybyl_type = static_cast<int *>(std::calloc(na, sizeof(int)))))
        fail = "Memory alloc error: node-sybyl types.\n";
    else if (!(n->uff_type = static_cast<int *>(std::calloc(na, sizeof(int)))))
        fail = "Memory alloc error: node-uff types.\n";
    if (fail) {
        std::fputs(fail, stderr);
        destroy_undo_node(n);
        return nullptr;
    }
    for (int i = 0; i < b->nr_atoms; i++) {
        n->atom_type[i] = b->atom_type[i];
        n->sybyl_type[i] = b->sybyl_type[i];
        n->uff_type[i] = b->uff_type[i];
        for (int k = 0; k < 3; k++) n->atom_coords[i][k] = b->atom_coords[i][k];
    }
    for (int i = 0; i < b->nr_bonds; i++)
        for (int k = 0; k < 3; k++) n->bonds[i][k] = b->bonds[i][k];
    return n;
}

void destroy_undo_list(undo_node *n)
{
    while (n) {
        // The link must be read before the node is freed.
        undo_node *next = n->next;
        destroy_undo_node(n);
        n = next;
    }
}

}  // namespace velmol
