// Selectors of the block kernels for a pair of shell types: the block of a
// pair has ncart(first) x ncart(second) elements.
#ifndef VELPOINT_KERNEL_SELECT_H
#define VELPOINT_KERNEL_SELECT_H

#include "velpoint/accum.h"
#include "velpoint/pot_hermite.h"

namespace velpoint {

extern const int intc_ncart_table[14];

intc_zero_fn which_intc_zero(int type_a, int type_b);
intc_prod_fn which_intc_init(int type_a, int type_b);
intc_prod_fn which_intc_accum(int type_a, int type_b);

// The far-field F_0 and the Hermite runs (one per angular momentum sum) in
// the widest instruction set the processor has: AVX-512, AVX2 with FMA, or
// the portable ones.
potw::far_field_fn pick_far_field();
const potw::hrun_fn *pick_hermite_runs();

}  // namespace velpoint

#endif
