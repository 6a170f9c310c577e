// Selectors of the block kernels for a pair of shell types: the block of a
// pair has ncart(first) x ncart(second) elements; and the kernels chosen once
// for the processor.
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
// the portable ones; the remainder runs of the far groups' pairs (AVX2 with
// FMA, or portable).
potw::far_field_fn pick_far_field();
const potw::hrun_fn *pick_hermite_runs();
const potw::hrun_fn *pick_hermite_remainders();

struct boys_table;
namespace density_eval {
struct pass_data;
struct worker_state;
}  // namespace density_eval

// The kernels this processor runs, each of them one unit's choice among its
// versions (AVX-512, AVX2 with FMA, the portable one). The record is built
// once, by the first caller of kernels() (under the language's own lock),
// and only read after that, by every thread.
struct kernel_select {
    // The widest vectors the processor runs: 0 SSE2, 1 AVX2 with FMA, 2 AVX-512.
    int vector_level;
    // A tile of a density pass (density.cpp).
    void (*eval_tile)(const density_eval::pass_data &, density_eval::worker_state &, const int *,
                      const int *);
    // The weighted squares of a tile's orbital values (tile_density.cpp).
    void (*tile_density)(const double *, const double *const *, int, int, const double *, double *);
    // The far-field sums at points (pot_far.cpp, far_eval_points_cut).
    void (*far_eval_points)(const double *, int, int, const double *, const double *, const double *,
                            const double *, const unsigned char *, double *, int);
    // The Boys rows of many arguments (boys.cpp, fmch_vector_rows).
    void (*boys_rows)(const boys_table &, double *, int, int, const double *, int);
    // The occupied orbitals' products of the density matrix (density_matrix.cpp).
    void (*occupied_products)(const double *, int, int, int, int, double *const *);
};

// Each unit's rule, which kernels() asks once: the vector level from the
// processor's features, the kernels chosen by that level or by the features.
int pick_vector_level();
decltype(kernel_select::eval_tile) pick_eval_tile(int level);
decltype(kernel_select::tile_density) pick_tile_density(int level);
decltype(kernel_select::far_eval_points) pick_far_eval_points();
decltype(kernel_select::boys_rows) pick_boys_rows();
decltype(kernel_select::occupied_products) pick_occupied_products(int level);

kernel_select make_kernel_select();

inline const kernel_select &kernels()
{
    static const kernel_select chosen = make_kernel_select();
    return chosen;
}

}  // namespace velpoint

#endif
