// Shell-pair potential kernels: the closed forms against the general kernel,
// and both, with the THO factors and the Boys function, against an independent
// quadrature of the potential integral (Gaussian transform of 1/r, the
// t-integral done numerically, the 1-D Gaussian moments in closed form).
#include "velpoint/basis.h"
#include "velpoint/boys.h"
#include "velpoint/frame.h"
#include "velpoint/kernel_select.h"
#include "velpoint/pot_internal.h"
#include "velpoint/pot_kernels.h"
#include "velpoint/tests/pot_reference.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <random>
#include <vector>

using namespace velpoint;

namespace {

// `rows` owns the coefficients and `ptr` holds raw pointers into them. Resizing a row after `ptr`
// is set would leave its pointer dangling, and a copied Factors would still point into the
// source's buffers.
struct Factors {
    // [axis][entry] -> coefficients; entry 0 holds NaN to prove it is never read.
    std::vector<std::vector<double>> rows[3];
    std::vector<const double *> ptr[3];
};

// Entry (p, q) sits at (lb + 1) * p + q and gets p + q + 1 coefficients, as many as a polynomial
// of degree p + q has. With la = 2 and lb = 1 there are 6 entries per axis, and (1, 1) is entry 3
// with 3 coefficients. The values belong to no real geometry, which suffices for comparing two
// kernels on the same input.
void make_random_factors(Factors &f, int la, int lb, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int ax = 0; ax < 3; ++ax) {
        f.rows[ax].assign((la + 1) * (lb + 1), {});
        f.ptr[ax].assign((la + 1) * (lb + 1), nullptr);
        for (int p = 0; p <= la; ++p)
            for (int q = 0; q <= lb; ++q) {
                int e = (lb + 1) * p + q;
                std::vector<double> &r = f.rows[ax][e];
                r.resize(p + q + 1);
                // A kernel that used entry 0 would carry the NaN into its output, and the
                // ASSERT_NEAR checks fail on NaN.
                for (double &v : r) v = (e == 0) ? std::nan("") : u(rng);
                f.ptr[ax][e] = r.data();
            }
    }
}

// Codes per kernel class s, p, l, d, f: a cartesian and (where one exists) a spherical code.
const int kClassCodes[5][2] = {{1, 1}, {2, 2}, {3, 3}, {5, 4}, {7, 6}};

// Both kernels get the same random factors and F values, so this checks their algebra alone. It
// cannot show an error common to both; the quadrature test further down covers that.
TEST(PotKernels, ClosedFormsEqualGeneralKernel)
{
    // A fixed seed makes a failing element reproducible from run to run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.1, 1.0);
    for (int ca = 0; ca < 5; ++ca)
        for (int cb = 0; cb < 5; ++cb)
            for (int va = 0; va < 2; ++va)
                for (int vb = 0; vb < 2; ++vb) {
                    int ta = kClassCodes[ca][va], tb = kClassCodes[cb][vb];
                    int la = shell_l_table[ta], lb = shell_l_table[tb];
                    pot_kernel_fn k = select_pot_kernel(ta, tb);
                    // Slot 0 of the table stands apart from the 25 class pairs, hence the 1. For
                    // sp with d, ca = 2 and cb = 3 give slot 14.
                    ASSERT_EQ(k, pot_kernel_table[1 + 5 * ca + cb]);
                    // If the selector returned the general kernel, the comparison below would set
                    // it against itself and pass without testing anything.
                    ASSERT_NE(k, pot_kernel_general);
                    for (int trial = 0; trial < 3; ++trial) {
                        Factors f;
                        make_random_factors(f, la, lb, rng);
                        // The highest order needed is la + lb = 6, for f with f, so 8 values are
                        // enough.
                        double F[8];
                        for (double &v : F) v = u(rng);
                        int n = shell_ncart_table[ta] * shell_ncart_table[tb];
                        // One element beyond the block keeps the marker -7.0, which shows an
                        // overrun of either kernel.
                        std::vector<double> g(n + 1, -7.0), c(n + 1, -7.0);
                        pot_kernel_general(ta, tb, f.ptr[0].data(), f.ptr[1].data(), f.ptr[2].data(), F,
                                           g.data());
                        k(ta, tb, f.ptr[0].data(), f.ptr[1].data(), f.ptr[2].data(), F, c.data());
                        // The tolerance is relative for large elements and absolute near zero,
                        // because the two kernels may sum their terms in different orders and
                        // round differently.
                        for (int i = 0; i < n; ++i)
                            ASSERT_NEAR(c[i], g[i], 1e-13 * (1.0 + std::fabs(g[i])))
                                << "types " << ta << "," << tb << " element " << i;
                        EXPECT_EQ(c[n], -7.0);  // nothing written past the block
                        EXPECT_EQ(g[n], -7.0);
                    }
                }
}

TEST(PotKernels, SelectionAndExactCopies)
{
    // g, h and i shells take the general kernel whatever the partner.
    for (int ta = 1; ta <= 13; ++ta)
        for (int tb = 1; tb <= 13; ++tb) {
            bool big = pot_kernel_class[ta] > 4 || pot_kernel_class[tb] > 4;
            EXPECT_EQ(select_pot_kernel(ta, tb) == pot_kernel_general, big) << ta << "," << tb;
        }
    // s with s, and the s component of an sp shell, copy F[0]; X, Y, Z unread.
    double F[3] = {0.123456789, 0.5, 0.25};
    double out[16];
    // Null factor arrays make a read of them fail outright.
    pot_kernel_ss(1, 1, nullptr, nullptr, nullptr, F, out);
    EXPECT_EQ(out[0], F[0]);
    std::mt19937 rng(3);
    Factors f;
    make_random_factors(f, 1, 1, rng);
    // The block is 4 by 4, which fills `out` exactly, and F needs orders 0 to 2. Entry 0 is NaN
    // here, so an exact F[0] also shows that the s-s element leaves the factors alone.
    pot_kernel_ll(3, 3, f.ptr[0].data(), f.ptr[1].data(), f.ptr[2].data(), F, out);
    EXPECT_EQ(out[0], F[0]);
    pot_kernel_general(3, 3, f.ptr[0].data(), f.ptr[1].data(), f.ptr[2].data(), F, out);
    EXPECT_EQ(out[0], F[0]);
    // xx of a d shell with s: the x array alone.
    Factors d;
    make_random_factors(d, 2, 0, rng);
    pot_kernel_ds(5, 1, d.ptr[0].data(), d.ptr[1].data(), d.ptr[2].data(), F, out);
    // With lb = 0 the entry index is just p, so entry 2 is the x factor of power 2, with three
    // coefficients.
    const double *x2 = d.ptr[0][2];
    EXPECT_NEAR(out[0], x2[0] * F[0] + x2[1] * F[1] + x2[2] * F[2], 1e-15);
}

// (x+PA)^h (x+PB)^t coefficients, a plain polynomial product.
void local_ftab(std::vector<std::vector<std::vector<double>>> &ft, int la, int lb, double PA, double PB)
{
    ft.assign(la + 1, std::vector<std::vector<double>>(lb + 1));
    for (int h = 0; h <= la; ++h)
        for (int t = 0; t <= lb; ++t) {
            std::vector<double> c(1, 1.0);
            // Multiplies c by (x + s) in place. k runs downwards so that c[k - 1] still holds its
            // old value when it is read. Starting from {1}, mul(2) gives {2, 1}, and mul(3) then
            // gives {6, 5, 1}, that is 6 + 5x + x^2.
            auto mul = [&](double s) {
                c.push_back(0.0);
                for (size_t k = c.size() - 1; k >= 1; --k) c[k] = c[k - 1] + c[k] * s;
                c[0] *= s;
            };
            for (int i = 0; i < h; ++i) mul(PA);
            for (int i = 0; i < t; ++i) mul(PB);
            // Rows are padded with zeros to 13 coefficients, enough for degree 12, the product of
            // two i shells.
            c.resize(2 * 6 + 1, 0.0);
            ft[h][t] = c;
        }
}

// Shell type codes ta and tb, exponents al and be, shell centres A and B, and the point C where
// the potential is taken.
struct PairCase {
    int ta, tb;
    double al, be;
    double A[3], B[3], C[3];
};

// Each case builds the kernel input from actual geometry: the polynomial products go through
// tho_factors and the Boys values come from fmch_vector. An error in any of these stages therefore
// shows up against the reference, not only one in the kernels.
TEST(PotKernels, KernelsMatchQuadratureOfThePotentialIntegral)
{
    const int L = 6;
    tho_tables tho;
    ASSERT_EQ(make_tho_tables(tho, L), 1);
    // Two i shells need Boys orders up to 12, hence 2 * L.
    const boys_table *boys = fmch_table_of(2 * L);
    ASSERT_NE(boys, nullptr);
    const PairCase cases[] = {
        {1, 1, 0.8, 1.3, {0.1, -0.2, 0.3}, {1.0, 0.4, -0.5}, {0.7, 0.9, 1.1}},
        {2, 1, 1.7, 0.4, {0.0, 0.0, 0.0}, {0.9, -0.3, 0.2}, {-0.6, 0.5, 0.8}},
        {1, 2, 0.5, 2.2, {0.3, 0.3, -0.3}, {-0.2, 1.1, 0.0}, {1.2, -0.4, 0.6}},
        {3, 3, 0.9, 0.6, {0.0, 0.2, 0.0}, {0.0, -0.9, 0.4}, {0.5, 0.5, 0.5}},
        {3, 5, 1.1, 0.7, {0.4, -0.1, 0.0}, {-0.5, 0.3, 0.6}, {0.0, 1.3, -0.2}},
        {5, 2, 0.6, 1.4, {-0.3, 0.2, 0.9}, {0.4, 0.0, -0.2}, {1.0, -1.0, 0.3}},
        {5, 5, 0.75, 0.9, {0.2, 0.1, -0.4}, {-0.6, 0.5, 0.3}, {0.3, -0.7, 1.4}},
        {7, 3, 0.8, 1.2, {0.0, 0.0, 0.5}, {0.7, -0.4, 0.0}, {-0.9, 0.6, 0.2}},
        {7, 5, 0.5, 0.65, {0.3, -0.3, 0.1}, {-0.2, 0.4, -0.6}, {1.1, 0.8, -0.5}},
        {7, 7, 0.9, 0.55, {-0.4, 0.2, 0.3}, {0.5, -0.1, -0.3}, {0.2, 1.2, 0.9}},
        {8, 1, 0.7, 1.5, {0.1, 0.4, -0.2}, {0.6, -0.5, 0.3}, {-0.8, 0.2, 1.0}},
        {8, 7, 0.6, 0.8, {0.2, -0.2, 0.2}, {-0.3, 0.5, 0.1}, {0.9, -0.6, -0.7}},
        {9, 5, 0.65, 0.7, {0.0, 0.3, -0.1}, {0.4, -0.2, 0.5}, {-0.5, 1.0, 0.4}},
        {10, 3, 0.8, 1.0, {0.1, 0.0, 0.2}, {-0.4, 0.3, -0.3}, {0.6, -0.8, 1.2}},
        {9, 10, 0.9, 0.85, {0.2, 0.1, 0.0}, {-0.1, -0.3, 0.4}, {0.8, 0.7, -0.9}},
        {10, 10, 1.0, 0.9, {0.0, 0.2, -0.2}, {0.3, -0.2, 0.1}, {-0.7, 0.6, 0.9}},
    };
    std::vector<std::vector<std::vector<double>>> ftv[3];
    for (const PairCase &pc : cases) {
        const int ta = pc.ta, tb = pc.tb;
        const int la = shell_l_table[ta], lb = shell_l_table[tb];
        const double g = pc.al + pc.be;
        double P[3], PC[3];
        for (int ax = 0; ax < 3; ++ax) {
            // P is the exponent-weighted centre of the pair. In the second case, al = 1.7, be =
            // 0.4 and B at x = 0.9 give P at 0.36 / 2.1 = 0.171, and with C at -0.6 PC is 0.771.
            P[ax] = (pc.al * pc.A[ax] + pc.be * pc.B[ax]) / g;
            PC[ax] = P[ax] - pc.C[ax];
        }
        double ab2 = 0.0, r2 = 0.0;
        for (int ax = 0; ax < 3; ++ax) {
            ab2 += (pc.A[ax] - pc.B[ax]) * (pc.A[ax] - pc.B[ax]);
            r2 += PC[ax] * PC[ax];
        }
        // The kernels leave out this Gaussian product prefactor, so it is applied to their results
        // before the comparison.
        const double pre = 2.0 * M_PI / g * std::exp(-pc.al * pc.be / g * ab2);
        double powe[13];
        powe[0] = 1.0;
        for (int k = 1; k <= 12; ++k) powe[k] = powe[k - 1] / (4.0 * g);
        // THO factors along each axis, one plane.
        std::vector<double> data[3];
        std::vector<double *> rows[3];
        std::vector<const double *> crow[3];
        for (int ax = 0; ax < 3; ++ax) {
            local_ftab(ftv[ax], la, lb, P[ax] - pc.A[ax], P[ax] - pc.B[ax]);
            // tho_factors takes the polynomials through nested pointers: ftp2[h][t] leads to the
            // coefficients in `ftv`. The inner arrays are filled completely before their data() is
            // taken, since a push_back could move them.
            std::vector<double **> ftp2;
            std::vector<std::vector<double *>> ftp1(la + 1);
            for (int h = 0; h <= la; ++h) {
                for (int t = 0; t <= lb; ++t) ftp1[h].push_back(ftv[ax][h][t].data());
            }
            for (int h = 0; h <= la; ++h) ftp2.push_back(ftp1[h].data());
            int ne = (la + 1) * (lb + 1);
            data[ax].assign(ne * 13, 0.0);
            rows[ax].resize(ne);
            crow[ax].resize(ne);
            for (int e = 0; e < ne; ++e) {
                // Each entry gets a fixed stretch of 13 doubles. `rows` lets tho_factors write
                // there, and `crow` gives the kernels the same addresses read-only.
                rows[ax][e] = data[ax].data() + 13 * e;
                crow[ax][e] = rows[ax][e];
            }
            double pcpow[13];
            pcpow[0] = 1.0;
            for (int k = 1; k <= 12; ++k) pcpow[k] = pcpow[k - 1] * PC[ax];
            double *pcr = pcpow;
            double **plane = rows[ax].data();
            // With a single plane, the address of one pointer serves as the array of planes and of
            // power rows.
            tho_factors(tho, &plane, 1, &pcr, ftp2.data(), powe, la, lb);
        }
        double F[13];
        fmch_vector(*boys, F, la + lb, g * r2);
        const int na = shell_ncart_table[ta], nb = shell_ncart_table[tb];
        std::vector<double> gen(na * nb), sel(na * nb), ref(na * nb);
        pot_kernel_general(ta, tb, crow[0].data(), crow[1].data(), crow[2].data(), F, gen.data());
        select_pot_kernel(ta, tb)(ta, tb, crow[0].data(), crow[1].data(), crow[2].data(), F, sel.data());
        // The largest reference element sets the tolerance for the whole block, as single elements
        // can be close to zero and a relative check on them would be too strict.
        double big = 0.0;
        for (int a = 0; a < na; ++a)
            for (int b = 0; b < nb; ++b) {
                int ca = shell_first_cart[ta] + a, cb = shell_first_cart[tb] + b;
                int pa[3] = {cart_power_x[ca], cart_power_y[ca], cart_power_z[ca]};
                int pb[3] = {cart_power_x[cb], cart_power_y[cb], cart_power_z[cb]};
                ref[a * nb + b] = potref::reference_integral(pa, pb, pc.A, pc.B, pc.C, pc.al, pc.be);
                big = std::fmax(big, std::fabs(ref[a * nb + b]));
            }
        for (int i = 0; i < na * nb; ++i) {
            ASSERT_NEAR(pre * gen[i], ref[i], 1e-10 * big) << "types " << ta << "," << tb << " element " << i;
            ASSERT_NEAR(pre * sel[i], ref[i], 1e-10 * big) << "types " << ta << "," << tb << " element " << i;
        }
    }
}

// The selectors depend only on the product of the cartesian counts, so swapping the shells must
// give the same kernel.
TEST(BlockKernelSelectors, SizeByCartesianCountsInEitherOrder)
{
    for (int a = 1; a <= 13; ++a)
        for (int b = 1; b <= 13; ++b) {
            int n = shell_ncart_table[a] * shell_ncart_table[b];
            EXPECT_EQ(which_intc_zero(a, b), intc_zero_for_size(n)) << a << "," << b;
            EXPECT_EQ(which_intc_init(a, b), intc_init_for_size(n)) << a << "," << b;
            EXPECT_EQ(which_intc_accum(a, b), intc_accum_for_size(n)) << a << "," << b;
            EXPECT_EQ(which_intc_accum(a, b), which_intc_accum(b, a));
            // 588 is 21 * 28 (h with i) and 784 is 28 * 28 (i with i). The check shows that no
            // other pair of types reaches these sizes.
            bool hi = (n == 588) || (n == 784);
            bool h_i_pair = (shell_l_table[a] >= 5 && shell_l_table[b] == 6) ||
                            (shell_l_table[a] == 6 && shell_l_table[b] >= 5);
            EXPECT_EQ(hi, h_i_pair) << a << "," << b;
        }
    // sp with g and d with f share the size-60 kernels; p with i and sp with h share 84.
    EXPECT_EQ(which_intc_accum(3, 8), which_intc_accum(5, 7));
    EXPECT_EQ(which_intc_accum(2, 10), which_intc_accum(3, 9));
    // Type 4 is the spherical d shell, yet it is sized by its 6 cartesians, so both pairs have 24
    // elements.
    EXPECT_EQ(which_intc_init(4, 3), which_intc_init(3, 5));
    // The accumulating kernel adds to dst, the initialising one ignores it.
    double a[784], b[784], d[785];
    for (int i = 0; i < 784; ++i) {
        a[i] = 0.5 + i;
        b[i] = 1.0 / (1 + i);
        d[i] = 3.0;
    }
    // The guard behind the largest block must outlast all three kernels.
    d[784] = -1.0;
    which_intc_accum(10, 10)(a, b, d);
    // Equality is exact, so a kernel that rounded differently from this expression would fail.
    for (int i = 0; i < 784; ++i) ASSERT_EQ(d[i], b[i] * a[i] + 3.0);
    // `d` still holds the accumulated results, so an initialising kernel that added to it would be
    // caught. The zeroing kernel likewise starts from nonzero values.
    which_intc_init(13, 10)(a, b, d);
    for (int i = 0; i < 784; ++i) ASSERT_EQ(d[i], b[i] * a[i]);
    which_intc_zero(10, 13)(d);
    for (int i = 0; i < 784; ++i) ASSERT_EQ(d[i], 0.0);
    EXPECT_EQ(d[784], -1.0);
}

TEST(BlockKernelSelectorsDeathTest, TypeCodeZeroFailsWithALine)
{
    // No kernel comes back and the failure is recorded for the program's
    // frame, which ends the program; the selector itself does not. The
    // message goes to standard output; the child sends it to stderr to be
    // matched.
    EXPECT_EXIT((dup2(2, 1), _exit(which_intc_zero(0, 1) == nullptr && vp_failed() ? 3 : 4)),
                testing::ExitedWithCode(3), "^Accum which_intc_zero: cannot select function\n$");
    // The zero code moves to the second place here and fills both places below, so each argument's
    // check is exercised.
    EXPECT_EXIT((dup2(2, 1), _exit(which_intc_init(2, 0) == nullptr && vp_failed() ? 3 : 4)),
                testing::ExitedWithCode(3), "^Accum which_intc_init: cannot select function\n$");
    EXPECT_EXIT((dup2(2, 1), _exit(which_intc_accum(0, 0) == nullptr && vp_failed() ? 3 : 4)),
                testing::ExitedWithCode(3), "^Accum which_intc_accum: cannot select function\n$");
}

}  // namespace
