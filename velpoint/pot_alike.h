// The alike pairs of the potential's Hermite lists (one exponent sum, one
// centre) joined into one pair each.
#ifndef VELPOINT_POT_ALIKE_H
#define VELPOINT_POT_ALIKE_H

#include "velpoint/pot_hermite.h"

#include <vector>

namespace velpoint {

struct boys_table;

namespace potw {

// Pairs of one exponent sum and one centre (an s and a p shell of one
// exponent set, or a shell's primitive pairs taken both ways) have the same
// Boys rows at every point and differ only in their Hermite coefficients,
// which add: each such set becomes one pair, at the place of its first, of
// the highest order among them, reaching as far as the farthest of them (so
// it is left out only where each of them was). The set is found by the exact
// bits of the exponent sum and the centre, which the same exponents and
// centres give whatever the shells. The lists are taken one after another as
// one (each pair's offset into its own list's coefficients); the joined list
// goes to out. False, with out untouched, where no two pairs are alike.
bool join_alike_lists(const std::vector<const hermite_list *> &lists, hermite_list &out,
                      const boys_table &boys);

}  // namespace potw
}  // namespace velpoint

#endif
