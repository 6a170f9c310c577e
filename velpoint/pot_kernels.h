// Shell-pair potential kernels: for one primitive pair and one grid point they
// combine the one-dimensional THO factors X, Y, Z (one array per power pair
// along an axis, entry e = (l_B+1)*p + q) with the Boys values F into the block
// of all cartesian component pairs of the two shells (B's component fastest).
#ifndef VELPOINT_POT_KERNELS_H
#define VELPOINT_POT_KERNELS_H

namespace velpoint {

typedef void (*pot_kernel_fn)(int type_A, int type_B, const double *const *X, const double *const *Y,
                              const double *const *Z, const double *F, double *out);

// Constant tables indexed by shell type code 0..13 (angular momenta and
// cartesian counts are the shell tables of velpoint/basis.h).
extern const int shell_first_cart[14];
extern const int pot_kernel_class[14];
// Powers of the 88 cartesian components (s, p, l, d, f, g, h, i in order).
extern const int cart_power_x[88];
extern const int cart_power_y[88];
extern const int cart_power_z[88];

extern const pot_kernel_fn pot_kernel_table[26];

pot_kernel_fn select_pot_kernel(int type_A, int type_B);

void pot_kernel_general(int, int, const double *const *, const double *const *, const double *const *,
                        const double *, double *);

#define VEL_POT_KERNEL_DECL(name)                                                                            \
    void name(int, int, const double *const *, const double *const *, const double *const *, const double *, \
              double *)
VEL_POT_KERNEL_DECL(pot_kernel_ss);
VEL_POT_KERNEL_DECL(pot_kernel_sp);
VEL_POT_KERNEL_DECL(pot_kernel_sl);
VEL_POT_KERNEL_DECL(pot_kernel_sd);
VEL_POT_KERNEL_DECL(pot_kernel_sf);
VEL_POT_KERNEL_DECL(pot_kernel_ps);
VEL_POT_KERNEL_DECL(pot_kernel_pp);
VEL_POT_KERNEL_DECL(pot_kernel_pl);
VEL_POT_KERNEL_DECL(pot_kernel_pd);
VEL_POT_KERNEL_DECL(pot_kernel_pf);
VEL_POT_KERNEL_DECL(pot_kernel_ls);
VEL_POT_KERNEL_DECL(pot_kernel_lp);
VEL_POT_KERNEL_DECL(pot_kernel_ll);
VEL_POT_KERNEL_DECL(pot_kernel_ld);
VEL_POT_KERNEL_DECL(pot_kernel_lf);
VEL_POT_KERNEL_DECL(pot_kernel_ds);
VEL_POT_KERNEL_DECL(pot_kernel_dp);
VEL_POT_KERNEL_DECL(pot_kernel_dl);
VEL_POT_KERNEL_DECL(pot_kernel_dd);
VEL_POT_KERNEL_DECL(pot_kernel_df);
VEL_POT_KERNEL_DECL(pot_kernel_fs);
VEL_POT_KERNEL_DECL(pot_kernel_fp);
VEL_POT_KERNEL_DECL(pot_kernel_fl);
VEL_POT_KERNEL_DECL(pot_kernel_fd);
VEL_POT_KERNEL_DECL(pot_kernel_ff);
#undef VEL_POT_KERNEL_DECL

}  // namespace velpoint

#endif
