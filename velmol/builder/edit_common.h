// Small checks shared by the builder's edit modules (not a public header).
#ifndef VELMOL_BUILDER_EDIT_COMMON_H
#define VELMOL_BUILDER_EDIT_COMMON_H

#include "velmol/core/records.h"

namespace velmol {

// The molecule has a build record with selection flags.
inline bool has_selection_flags(const velmol::bmodel *m)
{
    return m && m->build && m->build->sel_full;
}

inline bool valid_bond_index(const velmol::bmodel *m, int bond)
{
    return m && bond >= 0 && bond < m->nr_bonds;
}

inline void set_modified(velmol::bmodel *m)
{
    if (m && m->build) m->build->modified = 1;
}

// Orders the two angle_bonds into pick_atoms 0 (end 1), 1 (vertex) and 3
// (end 2); false when they are not two bonds sharing an atom.
bool order_angle_picks(velmol::bmodel *m);

}  // namespace velmol

#endif
