// The overlap matrix of the basis ("Overlap" module).
#include "velpoint/overlap.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "util/alloc.h"
#include "velpoint/basis.h"
#include "velpoint/frame.h"
#include "velpoint/gtoprod.h"
#include "velpoint/moldata.h"

namespace velpoint {

namespace {

// The tables and blocks of one building of an overlap matrix, sized for its
// basis.
struct overlap_tables {
    std::vector<double> dfact;  // k!!
    // Also the extents the tables were allocated with; -1 means there are none, so even a request
    // for order 0 allocates.
    int fj_order = -1;          // order of the three f_j tables
    // One table per axis: fjt[c][i][j] points to the coefficients for powers i and j on axis c, up
    // to index 2 * fj_order.
    double ***fjt[3] = {nullptr, nullptr, nullptr};
    std::vector<double> intp;  // primitive block
    std::vector<double> intc;  // contracted block
    // Coefficients of the current primitive pair, one per contraction and component; coef_b also
    // carries the pair's prefactor.
    std::vector<double> coef_a, coef_b;
    std::vector<double> powt;  // (2t - 1)!! / (2 gamma)^t

    overlap_tables() = default;
    // Copying is barred because the destructor frees the raw tables, and two owners would free
    // them twice.
    overlap_tables(const overlap_tables &) = delete;
    overlap_tables &operator=(const overlap_tables &) = delete;
    ~overlap_tables() { free_fjtabs(); }
    void free_fjtabs();
    int ov_fjtab(int L);
};

void overlap_tables::free_fjtabs()
{
    for (int a = 0; a < 3; ++a) {
        if (!fjt[a]) continue;
        dealloc_3d_double_array(fjt[a], fj_order + 1, fj_order + 1, 2 * fj_order + 1);
        fjt[a] = nullptr;
    }
    fj_order = -1;
}

// Tables of a higher order also serve a lower one, so they are rebuilt only to grow. Gives the
// order held, or -1 when allocation fails.
int overlap_tables::ov_fjtab(int L)
{
    if (L <= fj_order) return fj_order;
    free_fjtabs();
    for (int a = 0; a < 3; ++a) {
        fjt[a] = alloc_3d_double_array(L + 1, L + 1, 2 * L + 1);
        if (!fjt[a]) {
            vp_fail("Overlap ov_fjtab: partial sum array allocation failed.");
            free_fjtabs();
            return -1;
        }
    }
    fj_order = L;
    return L;
}

// Cartesian powers of component c of a shell type (the l shell: s, x, y, z).
void comp_powers(int type, int c, int p[3])
{
    // Component 0 is the s function; 1 to 3 are the p functions, so c - 1 picks the l = 1
    // component.
    if (type == 3) {
        if (c == 0) {
            p[0] = p[1] = p[2] = 0;
            return;
        }
        cart_powers(1, c - 1, &p[0], &p[1], &p[2]);
        return;
    }
    cart_powers(shell_l(type), c, &p[0], &p[1], &p[2]);
}

// One axis of the overlap, as a sum of Gaussian moments about the product centre. Odd powers
// integrate to zero, so only even coefficients enter: i = 2, j = 1 gives f[0] + powt[1] * f[2].
double overlap_1d(const std::vector<double> &powt, const double *f, int i, int j)
{
    double v = f[0];
    for (int t = 1; t <= (i + j) / 2; ++t) v += powt[t] * f[2 * t];
    return v;
}

int overlap_dfact_table(std::vector<double> &dfact, int n)
{
    int cur = (int)dfact.size() - 1;
    if (n <= cur) return cur;
    dfact.resize((size_t)n + 1);
    // Entries already there are kept, and each new one builds on the one two below: dfact[5] = 5 *
    // 3 * 1 = 15.
    for (int k = cur + 1; k <= n; ++k) dfact[k] = k < 2 ? 1.0 : k * dfact[k - 2];
    return n;
}

// Sets up the tables for the molecule's basis; 0 (the reason printed) when
// they cannot be had.
int overlap_init(overlap_tables &ot, const moldata *mol)
{
    int L = max_shell_l(mol), M = max_shell_ncart(mol), K = max_shell_block(mol);
    std::vector<double> &intp = ot.intp, &intc = ot.intc, &coef_a = ot.coef_a, &coef_b = ot.coef_b,
                        &powt = ot.powt;
    overlap_dfact_table(ot.dfact, 2 * L);
    if (ot.ov_fjtab(L) < 0) return 0;
    if ((int)intp.size() < M * M) intp.resize((size_t)M * M);
    if ((int)intc.size() < K * K) intc.resize((size_t)K * K);
    if ((int)coef_a.size() < K) coef_a.resize(K), coef_b.resize(K);
    int pw = 2 * L < 2 ? 2 : 2 * L;
    if ((int)powt.size() < pw + 1) powt.resize((size_t)pw + 1);
    return vp_failed() ? 0 : 1;
}

// Sums over all primitive pairs in Cartesian components, then converts the block in place if
// either shell is spherical. out needs room for the full Cartesian block, na * nb values, even
// when the result is smaller.
void shell_overlap(overlap_tables &ot, double *out, const shell *shells, int ia, const atomdata *A, int ib,
                   const atomdata *B)
{
    const std::vector<double> &dfact = ot.dfact;
    std::vector<double> &intp = ot.intp, &coef_a = ot.coef_a, &coef_b = ot.coef_b, &powt = ot.powt;
    double ***const *fjt = ot.fjt;
    const shell &a = shells[ia], &b = shells[ib];
    int la = shell_l(a.type), lb = shell_l(b.type);
    int nca = shell_ncart(a.type), ncb = shell_ncart(b.type);
    int ga = a.type == 3 ? 1 : a.ngc, gb = b.type == 3 ? 1 : b.ngc;
    // Doubles per primitive in basdat: the exponent, then one coefficient per contraction. Type 3
    // instead has one s and one p coefficient and counts as a single contraction.
    int wa = a.type == 3 ? 3 : a.ngc + 1, wb = b.type == 3 ? 3 : b.ngc + 1;
    int na = ga * nca, nb = gb * ncb;
    std::memset(out, 0, sizeof(double) * (size_t)na * nb);
    double Ac[3] = {A->x, A->y, A->z}, Bc[3] = {B->x, B->y, B->z};
    // Neither shell may have more than 28 components, the Cartesian count at l = 6 (7 * 8 / 2).
    int pa[28][3], pb[28][3];
    for (int k = 0; k < nca; ++k) comp_powers(a.type, k, pa[k]);
    for (int k = 0; k < ncb; ++k) comp_powers(b.type, k, pb[k]);
    for (int i = 0; i < a.nprim; ++i) {
        const double *ra = a.basdat + (size_t)i * wa;
        double al = ra[0];
        for (int g = 0; g < ga; ++g)
            for (int k = 0; k < nca; ++k)
                coef_a[g * nca + k] = a.type == 3 ? (k == 0 ? ra[1] : ra[2]) : ra[1 + g];
        for (int j = 0; j < b.nprim; ++j) {
            const double *rb = b.basdat + (size_t)j * wb;
            double be = rb[0], gam = al + be;
            double P[3];
            // The exponent-weighted centre: al = 1 at 0 and be = 3 at 4 give 12 / 4 = 3.
            for (int c = 0; c < 3; ++c) P[c] = (al * Ac[c] + be * Bc[c]) / gam;
            // The s normalisations times the Gaussian integral; the powers of pi cancel and
            // 2^(3/2) remains. With al = be = 1 the powers and the constant multiply to 1.
            double pre = std::pow(al, 0.75) * std::pow(be, 0.75) * 2.8284271247461903 * std::pow(gam, -1.5) *
                         gauss_product_factor(Ac, Bc, al, be);
            int tmax = (la + lb) / 2;
            powx(powt.data(), tmax, 1 / (2 * gam));
            // Starts at 2 because 1!! is 1; t = 2 gives 3 / (2 gam)^2.
            for (int t = 2; t <= tmax; ++t) powt[t] *= dfact[2 * t - 1];
            for (int c = 0; c < 3; ++c) fjtab(fjt[c], la, lb, P[c] - Ac[c], P[c] - Bc[c]);
            for (int k = 0; k < nca; ++k)
                for (int n = 0; n < ncb; ++n) {
                    // The integral separates into x, y and z factors.
                    double v = 1;
                    for (int c = 0; c < 3; ++c)
                        v *= overlap_1d(powt, fjt[c][pa[k][c]][pb[n][c]], pa[k][c], pb[n][c]);
                    intp[k * ncb + n] = v;
                }
            for (int g = 0; g < gb; ++g)
                for (int n = 0; n < ncb; ++n)
                    coef_b[g * ncb + n] = (b.type == 3 ? (n == 0 ? rb[1] : rb[2]) : rb[1 + g]) * pre;
            // Contraction pairs run outermost and components innermost; fill_overlap_matrix reads
            // the block back in this order.
            int idx = 0;
            for (int g1 = 0; g1 < ga; ++g1)
                for (int g2 = 0; g2 < gb; ++g2)
                    for (int k = 0; k < nca; ++k)
                        for (int n = 0; n < ncb; ++n)
                            out[idx++] += coef_b[g2 * ncb + n] * coef_a[g1 * nca + k] * intp[k * ncb + n];
        }
    }
    // Done after the primitive sum, so the conversion runs once per shell pair.
    if (shell_is_spherical(a.type) || shell_is_spherical(b.type)) {
        double *row = out;
        std::vector<double> scratch((size_t)nca * ncb > intp.size() ? (size_t)nca * ncb : intp.size());
        cart_to_spherical(&row, scratch.data(), a.type, a.ngc, b.type, b.ngc, 1);
    }
}

// Needs overlap_init first, which sizes the block shell_overlap writes to.
void fill_overlap_matrix(overlap_tables &ot, double **S, const moldata *mol)
{
    if (!S || !mol || !mol->shells) return;
    std::vector<double> &intc = ot.intc;
    for (int i = 0; i < mol->nshell; ++i)
        for (int j = 0; j <= i; ++j) {
            const shell &a = mol->shells[i], &b = mol->shells[j];
            shell_overlap(ot, intc.data(), mol->shells, i, a.center, j, b.center);
            int ga = a.type == 3 ? 1 : a.ngc, gb = b.type == 3 ? 1 : b.ngc;
            int idx = 0;
            for (int g1 = 0; g1 < ga; ++g1)
                for (int g2 = 0; g2 < gb; ++g2)
                    for (int t = 0; t < a.size; ++t)
                        for (int u = 0; u < b.size; ++u) {
                            // nfirst counts from 1: nfirst = 5, g1 = 1, size = 3 and t = 2 give
                            // row 4 + 3 + 2 = 9.
                            int r = a.nfirst - 1 + g1 * a.size + t, s = b.nfirst - 1 + g2 * b.size + u;
                            double v = intc[idx++];
                            // S has only the lower triangle, so the upper half of a diagonal shell
                            // block is dropped.
                            if (r >= s && r < mol->nbasis) S[r][s] = v;
                        }
        }
}

}  // namespace

// Built on the first call and kept in m; later calls give the same pointer, so a caller must not
// free it.
double **moldata_overlap(moldata *m)
{
    if (!m || m->nbasis <= 0) return nullptr;
    if (m->overlap) return m->overlap;
    double **s = alloc_tri_double_array(m->nbasis);
    if (!s) {
        vp_print("Moldata add_overlap: cannot allocate s matrix\n");
        return nullptr;
    }
    if (m->shells) {
        overlap_tables ot;
        int ok = overlap_init(ot, m);
        if (ok) fill_overlap_matrix(ot, s, m);
        if (!ok) {
            // m->overlap is still null here, so no freed matrix is left behind in m.
            dealloc_tri_double_array(s, m->nbasis);
            return nullptr;
        }
    }
    m->overlap = s;
    return s;
}

}  // namespace velpoint
