// How a record's arrays grow: the steps the molecule records and the
// clipboard share (records.cpp, clipboard_records.cpp).
#ifndef VELMOL_CORE_RECORD_GROWTH_H
#define VELMOL_CORE_RECORD_GROWTH_H

#include <cstdio>

#include "util/alloc.h"

namespace velmol {

// Grows one int array by 100 entries.
inline bool grow_ints(int *&a, int oldn, int newn)
{
    int *n = static_cast<int *>(grow_1d_block(a, oldn, newn, sizeof(int)));
    if (!n) return false;
    a = n;
    return true;
}

inline bool grow_flags(unsigned char *&a, int oldn, int newn)
{
    unsigned char *n = static_cast<unsigned char *>(grow_1d_block(a, oldn, newn, sizeof(unsigned char)));
    if (!n) return false;
    a = n;
    return true;
}

// Grows the arrays a molecule and the clipboard have alike: coordinates,
// bonds and the three type arrays. False when one of them could not grow.
template <typename R>
inline bool grow_shared_arrays(R *r, int na, int ma, int nb, int mb)
{
    bool ok = true;
    if (double **n = grow_2d_double_block(r->atom_coords, na, ma, 3))
        r->atom_coords = n;
    else {
        std::fprintf(stderr, "Memory reallocation error: atom_coords\n");
        ok = false;
    }
    if (int **n = grow_2d_int_block(r->bonds, nb, mb, 3))
        r->bonds = n;
    else {
        std::fprintf(stderr, "Memory reallocation error: stick model\n");
        ok = false;
    }
    if (!grow_ints(r->atom_type, na, ma)) {
        std::fprintf(stderr, "Memory reallocation error: atom types\n");
        ok = false;
    }
    if (!grow_ints(r->sybyl_type, na, ma)) {
        std::fprintf(stderr, "Memory reallocation error: sybyl types\n");
        ok = false;
    }
    if (!grow_ints(r->uff_type, na, ma)) {
        std::fprintf(stderr, "Memory reallocation error: uff types\n");
        ok = false;
    }
    return ok;
}

}  // namespace velmol

#endif
