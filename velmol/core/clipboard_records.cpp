// The clipboard's record: the atoms, bonds, types and selection flags of
// what was cut or copied, and its growth.
#include "velmol/core/records.h"

#include <cstdio>
#include <cstdlib>

#include "util/alloc.h"
#include "velmol/core/record_growth.h"

namespace velmol {

// Also clears up after create_clipboard fails halfway, when the arrays not reached yet are still
// null.
void destroy_clipb(clipb *c)
{
    if (!c) return;
    std::free(c->atom_type);
    std::free(c->sybyl_type);
    std::free(c->uff_type);
    dealloc_2d_double_block(c->atom_coords);
    dealloc_2d_int_block(c->bonds);
    std::free(c->sel_full);
    std::free(c->bond_sel_full);
    std::free(c);
}

clipb *create_clipboard()
{
    // Zeroed memory matters here: destroy_clipb looks at every array pointer, also those that were
    // never allocated.
    clipb *c = static_cast<clipb *>(std::calloc(1, sizeof(clipb)));
    if (!c) {
        std::fprintf(stderr, "Memory allocation error: clipboard\n");
        return nullptr;
    }
    c->max_atoms = MODEL_ATOM_STEP;
    c->max_bonds = MODEL_BOND_STEP;
    const char *fail = nullptr;
    // The chain stops at the first allocation that fails and leaves its message in fail. bonds and
    // bond_sel_full are sized by max_bonds, the other arrays by max_atoms, and resize_clipb has to
    // keep that split.
    if (!(c->atom_coords = alloc_2d_double_block(c->max_atoms, 3)))
        fail = "Memory allocation error: clipb-atom_coords.\n";
    else if (!(c->bonds = alloc_2d_int_block(c->max_bonds, 3)))
        fail = "Memory allocation error: clipb-stick model.\n";
    else if (!(c->atom_type = static_cast<int *>(std::calloc(c->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: clipb-atom types. \n";
    else if (!(c->sybyl_type = static_cast<int *>(std::calloc(c->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: clipb-sybyl types.\n";
    else if (!(c->uff_type = static_cast<int *>(std::calloc(c->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: clipb-uff types.\n";
    else if (!(c->sel_full = static_cast<unsigned char *>(std::calloc(c->max_atoms, 1))))
        fail = "Memory allocation error: clipb-sel_full\n";
    else if (!(c->bond_sel_full = static_cast<unsigned char *>(std::calloc(c->max_bonds, 1))))
        fail = "Memory allocation error: clipb-bond_sel_full\n";
    if (fail) {
        std::fputs(fail, stderr);
        destroy_clipb(c);
        return nullptr;
    }
    return c;
}

// Grows the atom and bond arrays together by one step each, whichever of them ran out. Returns 1
// when all of them grew, else 0.
int resize_clipb(clipb *c)
{
    if (!c) {
        std::fprintf(stderr, "resize_clipb: NULL argument\n");
        return 0;
    }
    int na = c->max_atoms, nb = c->max_bonds;
    int ma = na + MODEL_ATOM_STEP, mb = nb + MODEL_BOND_STEP;
    // A failure here does not stop the flag arrays from being tried, so one call reports each
    // array that failed.
    bool ok = grow_shared_arrays(c, na, ma, nb, mb);
    if (!grow_flags(c->sel_full, na, ma)) {
        std::fprintf(stderr, "Memory reallocation error: sel_full\n");
        ok = false;
    }
    if (!grow_flags(c->bond_sel_full, nb, mb)) {
        std::fprintf(stderr, "Memory reallocation error: bond_sel_full\n");
        ok = false;
    }
    // The limits move only after every array has grown. After a partial failure they keep the old
    // sizes, so nobody is told of room that one of the arrays lacks.
    if (!ok) return 0;
    c->max_atoms = ma;
    c->max_bonds = mb;
    std::printf("...to %d - done.\n", ma);
    return 1;
}

}  // namespace velmol
