/*
 * Combines the axis factors of one primitive pair at one grid point into integrals over cartesian
 * component pairs. Type codes map to classes, and two classes pick an entry of a function table; a
 * pair with a shell above f takes the general kernel. That kernel looks up each component's powers
 * in the constant tables, picks one factor array per axis, and sums their products against the
 * Boys value whose order is the sum of the three array indices. No state is kept between calls.
 */
#include "velpoint/pot_kernels.h"

#include "velpoint/basis.h"

namespace velpoint {

// Start of each type's components in the power tables. Codes that differ only in being cartesian
// or spherical, such as 4 and 5, share a start, because the kernels work on cartesian components.
const int shell_first_cart[14] = {0, 0, 1, 4, 8, 8, 14, 14, 24, 39, 60, 24, 39, 60};
const int pot_kernel_class[14] = {0, 0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 5, 6, 7};

// s; p x y z; l s x y z; d xx yy zz xy xz yz; then f, g, h, i with the x power
// descending and, for equal x power, the y power descending.
const int cart_power_x[88] = {0, 1, 0, 0, 0, 1, 0, 0, 2, 0, 0, 1, 1, 0, 3, 2, 2, 1, 1, 1, 0, 0,
                              0, 0, 4, 3, 3, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 5, 4, 4, 3, 3,
                              3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 6, 5, 5, 4, 4, 4,
                              3, 3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// The three power tables are read at one common index and must stay in step: index 12 gives 1, 0,
// 1, which is xz.
const int cart_power_y[88] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 2, 0, 1, 0, 1, 0, 1, 0, 2, 1, 0, 3, 2,
                              1, 0, 0, 1, 0, 2, 1, 0, 3, 2, 1, 0, 4, 3, 2, 1, 0, 0, 1, 0, 2, 1,
                              0, 3, 2, 1, 0, 4, 3, 2, 1, 0, 5, 4, 3, 2, 1, 0, 0, 1, 0, 2, 1, 0,
                              3, 2, 1, 0, 4, 3, 2, 1, 0, 5, 4, 3, 2, 1, 0, 6, 5, 4, 3, 2, 1, 0};
const int cart_power_z[88] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 2, 0, 1, 1, 0, 0, 1, 0, 1, 2, 0, 1,
                              2, 3, 0, 0, 1, 0, 1, 2, 0, 1, 2, 3, 0, 1, 2, 3, 4, 0, 0, 1, 0, 1,
                              2, 0, 1, 2, 3, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 0, 0, 1, 0, 1, 2,
                              0, 1, 2, 3, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6};

// Slot 0 is the general kernel; the order of the rest must match the index formula in
// select_pot_kernel, B's class running fastest.
const pot_kernel_fn pot_kernel_table[26] = {
    pot_kernel_general, pot_kernel_ss, pot_kernel_sp, pot_kernel_sl, pot_kernel_sd, pot_kernel_sf,
    pot_kernel_ps,      pot_kernel_pp, pot_kernel_pl, pot_kernel_pd, pot_kernel_pf, pot_kernel_ls,
    pot_kernel_lp,      pot_kernel_ll, pot_kernel_ld, pot_kernel_lf, pot_kernel_ds, pot_kernel_dp,
    pot_kernel_dl,      pot_kernel_dd, pot_kernel_df, pot_kernel_fs, pot_kernel_fp, pot_kernel_fl,
    pot_kernel_fd,      pot_kernel_ff};

pot_kernel_fn select_pot_kernel(int type_A, int type_B)
{
    int ca = pot_kernel_class[type_A];
    int cb = pot_kernel_class[type_B];
    // Classes above 4 have no slot of their own. Without this test s with g would give 1 + 5 * 0 +
    // 5 = 6, the p-s kernel.
    if (ca > 4 || cb > 4) return pot_kernel_table[0];
    // For d with p this is 1 + 5 * 3 + 1 = 17, pot_kernel_dp.
    return pot_kernel_table[1 + 5 * ca + cb];
}

// F must hold orders 0 to l_A + l_B, and out needs room for na * nb values, which are overwritten.
void pot_kernel_general(int type_A, int type_B, const double *const *X, const double *const *Y,
                        const double *const *Z, const double *F, double *out)
{
    const int lb1 = shell_l_table[type_B] + 1;
    const int na = shell_ncart_table[type_A];
    const int nb = shell_ncart_table[type_B];
    const int fa = shell_first_cart[type_A];
    const int fb = shell_first_cart[type_B];
    int o = 0;
    for (int a = 0; a < na; ++a) {
        const int xa = cart_power_x[fa + a], ya = cart_power_y[fa + a], za = cart_power_z[fa + a];
        for (int b = 0; b < nb; ++b) {
            const int xb = cart_power_x[fb + b], yb = cart_power_y[fb + b], zb = cart_power_z[fb + b];
            // For xx with x in a d-p pair, lb1 is 2, so this is X[5], with entries 0 to 3.
            const double *p1 = X[lb1 * xa + xb];
            int len1 = xa + xb;
            const double *p2 = Y[lb1 * ya + yb];
            int len2 = ya + yb;
            const double *p3 = Z[lb1 * za + zb];
            int len3 = za + zb;
            const double *tp;
            int tl;
            // Sort by length so that the longest array is summed innermost.
            if (len1 > len2) {
                tp = p1;
                p1 = p2;
                p2 = tp;
                tl = len1;
                len1 = len2;
                len2 = tl;
            }
            // Lengths 3, 1, 0 become 1, 3, 0 above, then 1, 0, 3 here; the inner test then gives
            // 0, 1, 3.
            if (len2 > len3) {
                tp = p2;
                p2 = p3;
                p3 = tp;
                tl = len2;
                len2 = len3;
                len3 = tl;
                if (len1 > len2) {
                    tp = p1;
                    p1 = p2;
                    p2 = tp;
                    tl = len1;
                    len1 = len2;
                    len2 = tl;
                }
            }
            double g = 0.0;
            // The branches rely on the sorted order. An array of length 0 stands for a factor of 1
            // and is not read, so each branch drops one more loop.
            if (len1 >= 1) {
                for (int i = 0; i <= len1; ++i) {
                    if (p1[i] == 0.0) continue;
                    for (int j = 0; j <= len2; ++j) {
                        double h = p1[i] * p2[j];
                        if (h == 0.0) continue;
                        for (int k = 0; k <= len3; ++k) g = g + (F[i + j + k] * h) * p3[k];
                    }
                }
            } else if (len2 >= 1) {
                for (int j = 0; j <= len2; ++j) {
                    if (p2[j] == 0.0) continue;
                    for (int k = 0; k <= len3; ++k) g = g + (F[j + k] * p2[j]) * p3[k];
                }
            } else if (len3 >= 1) {
                for (int k = 0; k <= len3; ++k) g = g + p3[k] * F[k];
            } else {
                g = g + F[0];
            }
            out[o++] = g;
        }
    }
}

}  // namespace velpoint
