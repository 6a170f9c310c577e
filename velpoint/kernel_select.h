// Selectors of the block kernels for a pair of shell types: the block of a
// pair has ncart(first) x ncart(second) elements.
#ifndef VELPOINT_KERNEL_SELECT_H
#define VELPOINT_KERNEL_SELECT_H

#include "velpoint/accum.h"

namespace velpoint {

extern const int intc_ncart_table[14];

intc_zero_fn which_intc_zero(int type_a, int type_b);
intc_prod_fn which_intc_init(int type_a, int type_b);
intc_prod_fn which_intc_accum(int type_a, int type_b);

}  // namespace velpoint

#endif
