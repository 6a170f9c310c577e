/*
 * Chooses the routines that run for a pair of shell types and for the processor. A type pair is
 * turned into a block size, which looks up the zero, init or accum kernel; a size without a kernel
 * fails the program and gives null. The processor's choices rest on its feature flags, and
 * make_kernel_select gathers a further set of them into the record that kernels() keeps.
 */
#include "velpoint/kernel_select.h"

#include "velpoint/frame.h"

#include <cstdio>
#include <cstdlib>

namespace velpoint {

const int intc_ncart_table[14] = {0, 1, 3, 4, 6, 6, 10, 10, 15, 21, 28, 15, 21, 28};

namespace {

// Types outside 0..13 give size 0 and never reach the table; types 3 and 4 give 4 x 6 = 24.
int block_size(int a, int b)
{
    if (a < 0 || a > 13 || b < 0 || b > 13) return 0;
    return intc_ncart_table[a] * intc_ncart_table[b];
}

// No kernel for the block: the program fails (vp_fail) and the caller gets none.
void cannot_select(const char *which)
{
    vp_fail("Accum %s: cannot select function\n", which);
}

}  // namespace

intc_zero_fn which_intc_zero(int type_a, int type_b)
{
    intc_zero_fn f = intc_zero_for_size(block_size(type_a, type_b));
    if (!f) cannot_select("which_intc_zero");
    return f;
}

intc_prod_fn which_intc_init(int type_a, int type_b)
{
    intc_prod_fn f = intc_init_for_size(block_size(type_a, type_b));
    if (!f) cannot_select("which_intc_init");
    return f;
}

intc_prod_fn which_intc_accum(int type_a, int type_b)
{
    intc_prod_fn f = intc_accum_for_size(block_size(type_a, type_b));
    if (!f) cannot_select("which_intc_accum");
    return f;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
potw::far_field_fn pick_far_field()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return potw::far_field_f0_avx2;
    return potw::far_field_f0;
}

const potw::hrun_fn *pick_hermite_runs()
{
    // Going by pick_far_field keeps the two choices in step: AVX-512 is asked about only once AVX2
    // and FMA are both known to be there.
    if (pick_far_field() == potw::far_field_f0) return potw::hermite_runs_plain;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") ? potw::hermite_runs_avx512 : potw::hermite_runs_avx2;
}

const potw::hrun_fn *pick_hermite_remainders()
{
    return pick_far_field() == potw::far_field_f0 ? potw::hermite_remainders_plain
                                                  : potw::hermite_remainders_avx2;
}
#else
potw::far_field_fn pick_far_field()
{
    return potw::far_field_f0;
}

const potw::hrun_fn *pick_hermite_runs()
{
    return potw::hermite_runs_plain;
}

const potw::hrun_fn *pick_hermite_remainders()
{
    return potw::hermite_remainders_plain;
}
#endif

kernel_select make_kernel_select()
{
    kernel_select k;
    // The level comes first because three of the picks below take it as their argument.
    k.vector_level = pick_vector_level();
    k.eval_tile = pick_eval_tile(k.vector_level);
    k.tile_density = pick_tile_density(k.vector_level);
    k.far_eval_points = pick_far_eval_points();
    k.boys_rows = pick_boys_rows();
    k.occupied_products = pick_occupied_products(k.vector_level);
    return k;
}

}  // namespace velpoint
