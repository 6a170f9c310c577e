// Basis shells.
#include "velpoint/basis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "velpoint/frame.h"

namespace velpoint {

// Scales the contraction coefficients in place so that each column has unit self-overlap, and
// folds exponent^(l/2) into them. The factor exponent^(3/4) is left out here because make_shell
// keeps it apart in prefact. A second call on the same numbers would, for l > 0, apply the
// exponent power again, so it must run once per entry.
void normalize_shell(double *num, int type, int nprim, int ngc)
{
    if (!num || nprim < 1) return;
    if (type == 3) {
        // Both overlaps are taken from the raw coefficients before the loop below overwrites them.
        // The s and p columns share the exponents but are normalised separately, and only p gains
        // sqrt(exponent).
        double Ss = contraction_self_overlap(0, nprim, num, 3, num + 1, 3);
        double Sp = contraction_self_overlap(1, nprim, num, 3, num + 2, 3);
        for (int i = 0; i < nprim; ++i) {
            num[3 * i + 1] /= std::sqrt(Ss);
            num[3 * i + 2] = std::sqrt(num[3 * i]) * 2 / std::sqrt(Sp) * num[3 * i + 2];
        }
        return;
    }
    if (type < 1 || type > SHELL_MAX_TYPE) return;
    int l = shell_l(type);
    // Dividing by 2.0 keeps half powers: l = 1 gives 0.5, where integer division would give 0.
    double B = l / 2.0, D = shell_norm_constant(type);
    int w = ngc + 1;
    for (int g = 0; g < ngc; ++g) {
        // S needs the whole unscaled column, so it is computed before any row of column g changes.
        // The exponents in column 0 stay untouched, which keeps the columns independent of each
        // other.
        double S = contraction_self_overlap(l, nprim, num, w, num + 1 + g, w);
        for (int i = 0; i < nprim; ++i)
            num[w * i + 1 + g] = std::pow(num[w * i], B) * D / std::sqrt(S) * num[w * i + 1 + g];
    }
}

// Checks the numbers of one basis entry, normalises them once, then adds a shell for each atom
// whose symbol equals label. All these shells point to the same basdat and prefact arrays, so
// neither may be freed or rescaled per shell. With no numbers, last comes back unchanged.
int make_shell(shell *shells, int nshell_max, int type, int nprim, atomdata *atoms, char **symbols,
               const char *label, int natoms, int last, int *first_function, double **numbers, int count)
{
    if (!numbers || !*numbers) return last;
    double *num = *numbers;
    int size = shell_size(type);
    int ngc;
    if (type == 3) {
        ngc = 1;
        if (nprim < 1 || count != 3 * nprim) {
            vp_fail(
                "Moldata make_shell: shell of type l for %s needs an exponent and two coefficients "
                "on each primitive line",
                label);
            return -2;
        }
    } else {
        if (nprim < 1 || count % nprim != 0 || (count - nprim) / nprim < 1) {
            vp_fail("Moldata make_shell: shell of type %d for %s has %d numbers on %d primitive lines", type,
                    label, count, nprim);
            return -2;
        }
        // Each primitive line holds one exponent and ngc coefficients: 9 numbers on 3 lines give
        // (9 - 3) / 3 = 2 columns.
        ngc = (count - nprim) / nprim;
    }
    int stride = type == 3 ? 3 : ngc + 1;
    // An exponent that is not positive gives no function (and no finite norm).
    for (int i = 0; i < nprim; ++i)
        if (!(num[i * stride] > 0)) {
            vp_fail("Moldata make_shell: shell of type %d for %s has the exponent %g", type, label,
                    num[i * stride]);
            return -2;
        }
    normalize_shell(num, type, nprim, ngc);
    double *pref = (double *)std::malloc(sizeof(double) * nprim);
    if (!pref) {
        vp_fail("Moldata make_shell cannot allocate prefact");
        return -2;
    }
    for (int i = 0; i < nprim; ++i) pref[i] = primitive_prefactor(num[i * stride]);
    bool used = false;
    for (int j = 0; j < natoms; ++j) {
        if (std::strcmp(symbols[j], label)) continue;
        // last is an index from 0, so the next shell goes to last + 1, which must stay below
        // nshell_max. On this failure *numbers still belongs to the caller, though already
        // normalised, and *first_function keeps the advances made for the earlier atoms.
        if (last + 1 >= nshell_max) {
            vp_fail("Moldata read_basis: the basis section holds more shells than $nshell (%d)", nshell_max);
            std::free(pref);  // the shells made so far are dropped by the caller
            return -2;
        }
        ++last;
        shell &s = shells[last];
        s.type = type;
        s.size = size;
        s.ngc = ngc;
        s.nprim = nprim;
        s.nfirst = *first_function;
        s.basdat = num;
        s.prefact = pref;
        s.center = &atoms[j];
        *first_function += ngc * size;
        used = true;
    }
    // Ownership passes only if some atom matched. Otherwise the caller keeps the numbers and the
    // unused prefactors are freed here.
    if (used) {
        *numbers = nullptr;
    } else {
        std::free(pref);
    }
    return last;
}

// Sorts by rising type, then falling primitive count, then falling atomic number; full ties keep
// their input order. The sort moves the shell structs themselves, so it has to come before
// init_ranges, which stores pointers to them.
void order_shells(shell *shells, int n)
{
    if (!shells || n <= 0) return;
    std::stable_sort(shells, shells + n, [](const shell &a, const shell &b) {
        if (a.type != b.type) return a.type < b.type;
        if (a.nprim != b.nprim) return a.nprim > b.nprim;
        return a.center->atomic_number > b.center->atomic_number;
    });
    // The numbers given by make_shell no longer fit the new order and are replaced. A shell with 2
    // columns of size 1 followed by one with 1 column of size 3 gets nfirst 1 and 3, and the next
    // shell gets 6.
    int first = 1;
    for (int i = 0; i < n; ++i) {
        shells[i].nfirst = first;
        first += shells[i].ngc * shells[i].size;
    }
}

// Works in two passes, first over the components of a, then over those of b, and skips a pass when
// that type has no spherical term list. Each row holds its blocks end to end and is packed tighter
// by each pass, leaving old values past the new end. scratch must hold the larger of the two block
// results.
void cart_to_spherical(double **rows, double *scratch, int ta, int ngca, int tb, int ngcb, int nrows)
{
    const bool A = spherical_term_list(ta) != nullptr, B = spherical_term_list(tb) != nullptr;
    const double *Ar[13], *Br[13];
    int nca = shell_ncart(ta), ncb = shell_ncart(tb);
    // Without a transformation of a, sa equals nca, so the second pass finds the right block
    // stride whether or not the first one ran.
    int sa = A ? shell_size(ta) : nca;
    for (int s = 0; A && s < sa; ++s) Ar[s] = spherical_row(ta, s);
    for (int s = 0; B && s < shell_size(tb); ++s) Br[s] = spherical_row(tb, s);
    int nblocks = (ta == 3 ? 1 : ngca) * (tb == 3 ? 1 : ngcb);
    if (A) {
        for (int r = 0; r < nrows; ++r) {
            double *row = rows[r];
            for (int blk = 0; blk < nblocks; ++blk) {
                // Blocks must go in rising order: the packed target never starts after its source,
                // so it cannot overwrite a block still to be read. With 6 components becoming 5
                // and ncb = 1, block 1 is read from 6..11 and written to 5..9.
                const double *src = row + (size_t)blk * nca * ncb;
                for (int s = 0; s < sa; ++s)
                    for (int u = 0; u < ncb; ++u) {
                        double v = 0;
                        for (int c = 0; c < nca; ++c)
                            if (Ar[s][c] != 0) v += Ar[s][c] * src[c * ncb + u];
                        scratch[s * ncb + u] = v;
                    }
                // The copy waits until the block is complete, because every output component sums
                // over all the inputs of that block.
                std::memcpy(row + (size_t)blk * sa * ncb, scratch, sizeof(double) * sa * ncb);
            }
        }
    }
    if (B) {
        int sb = shell_size(tb);
        for (int r = 0; r < nrows; ++r) {
            double *row = rows[r];
            for (int blk = 0; blk < nblocks; ++blk) {
                const double *src = row + (size_t)blk * sa * ncb;
                for (int t = 0; t < sa; ++t)
                    for (int s = 0; s < sb; ++s) {
                        double v = 0;
                        for (int c = 0; c < ncb; ++c)
                            if (Br[s][c] != 0) v += Br[s][c] * src[t * ncb + c];
                        scratch[t * sb + s] = v;
                    }
                std::memcpy(row + (size_t)blk * sa * sb, scratch, sizeof(double) * sa * sb);
            }
        }
    }
}

// Copies the density elements of a shell pair into out, ordered by column of a, column of b, then
// their components, and returns the largest magnitude. Only the lower triangle of D is read.
double density_block(double *const *D, double *out, int nfa, int ngca, int sza, int nfb, int ngcb, int szb)
{
    double mx = 0;
    int n = 0;
    for (int ga = 0; ga < ngca; ++ga)
        for (int gb = 0; gb < ngcb; ++gb)
            for (int t = 0; t < sza; ++t)
                for (int u = 0; u < szb; ++u) {
                    int r = nfa - 1 + ga * sza + t, s = nfb - 1 + gb * szb + u;
                    // An element below the diagonal counts twice, standing for its mirror image
                    // too, and positions above the diagonal give 0. The block of a shell with
                    // itself thus counts each pair once, while a block with a wholly before b is
                    // all zeros.
                    double v = r > s ? 2 * D[r][s] : (r == s ? D[r][r] : 0.0);
                    out[n++] = v;
                    if (std::fabs(v) > mx) mx = std::fabs(v);
                }
    return mx;
}

// Finds the outer radius where |coef| N r^l e^(-alpha r^2) falls to acc, by solving for the
// threshold t = acc / |coef|. An invalid type or exponent, or a zero coefficient, gives 0; an
// accuracy that is not positive gives 1e30, in effect no cutoff.
double shell_range(int type, double alpha, double coef, double acc)
{
    if (type <= 0 || type > SHELL_MAX_TYPE || !(alpha > 0)) return 0;
    double c = std::fabs(coef);
    if (c == 0 || !(acc > 0)) return c == 0 ? 0 : 1e30;
    double t = acc / c;
    double N = std::pow(2 * alpha / M_PI, 0.75);
    // For l = 0 the equation solves directly: arg is 4 r^2 = 4 ln(N / t) / alpha. With alpha = 1
    // and t = 1e-6, arg is about 53.91 and the range about 3.67. For higher l it only supplies a
    // starting point.
    double arg = (-4 * std::log(t) + 3 * std::log(alpha) - 1.354748115868365) / alpha;
    int l = shell_l(type);
    if (type == 1) return arg > 0 ? 0.5 * std::sqrt(arg) : 0;
    // N r^l e^(-alpha r^2) has its peak at sqrt(l / (2 alpha)); below t everywhere: no range.
    double rpk = std::sqrt(l / (2 * alpha));
    auto f = [&](double r) { return N * std::pow(r, l) * std::exp(-alpha * r * r) - t; };
    if (f(rpk) <= 0) return 0;
    double r = arg > 0 ? 0.5 * std::sqrt(arg) : rpk;
    if (r < rpk) r = rpk * 1.5;
    // Keep a bracket [lo, hi] around the outer root so that Newton cannot run off.
    double lo = rpk, hi = r;
    // Doubling ends because the exponential outruns any power of r. Afterwards the function is
    // above t at lo and not above it at hi.
    while (f(hi) > 0) {
        lo = hi;
        hi *= 2;
    }
    r = hi;
    for (int it = 0; it < 200; ++it) {
        double e = std::exp(-alpha * r * r);
        double fr = N * std::pow(r, l) * e - t;
        double dfr = N * e * (l * std::pow(r, l - 1) - 2 * alpha * std::pow(r, l + 1));
        if (fr > 0)
            lo = r;
        else
            hi = r;
        double nr = dfr != 0 ? r - fr / dfr : 0.5 * (lo + hi);
        // A Newton step that leaves the bracket, or is NaN, is replaced by bisection.
        if (!(nr > lo && nr < hi)) nr = 0.5 * (lo + hi);
        double step = nr - r;
        r = nr;
        if (std::fabs(step) < t || hi - lo < 1e-12 * hi) break;
    }
    // The outer side of the bracket never cuts off a contribution above the accuracy.
    return hi;
}

// Groups the shells by atom and gives each the largest range found among its primitives. Each
// center must point into atoms, since the atom index comes from pointer subtraction. The result
// borrows the shells, so that array must outlive it and keep its order.
shell_ranges *init_ranges(shell *shells, int nshell, const atomdata *atoms, int natoms, double moacc)
{
    if (!shells && nshell > 0) return nullptr;
    shell_ranges *r = (shell_ranges *)std::calloc(1, sizeof(shell_ranges));
    if (!r) return nullptr;
    int na = natoms;
    // Set before the other allocations so that free_ranges can walk a half-built structure; calloc
    // leaves the unfilled pointers null.
    r->natoms = na;
    auto fail = [&](const char *what, int a) -> shell_ranges * {
        if (a < 0)
            vp_fail("Gto init_ranges: cannot allocate %s", what);
        else
            vp_fail("Gto init_ranges: cannot allocate %s[%d]\n", what, a);
        free_ranges(r);
        return nullptr;
    };
    // At least one element is requested, as calloc of zero bytes may return null and would look
    // like a failure.
    r->nshat = (int *)std::calloc((size_t)(na > 0 ? na : 1), sizeof(int));
    if (!r->nshat) return fail("nshat", -1);
    for (int s = 0; s < nshell; ++s) r->nshat[shells[s].center - atoms]++;
    r->atshpt = (shell ***)std::calloc((size_t)(na > 0 ? na : 1), sizeof(shell **));
    if (!r->atshpt) return fail("atshpt", -1);
    for (int a = 0; a < na; ++a) {
        r->atshpt[a] = (shell **)std::calloc((size_t)(r->nshat[a] ? r->nshat[a] : 1), sizeof(shell *));
        if (!r->atshpt[a]) return fail("atshpt", a);
    }
    r->ranges = (double **)std::calloc((size_t)(na > 0 ? na : 1), sizeof(double *));
    if (!r->ranges) return fail("ranges", -1);
    for (int a = 0; a < na; ++a) {
        r->ranges[a] = (double *)std::calloc((size_t)(r->nshat[a] ? r->nshat[a] : 1), sizeof(double));
        if (!r->ranges[a]) return fail("ranges", a);
    }
    int *fill = (int *)std::calloc((size_t)(na > 0 ? na : 1), sizeof(int));
    if (!fill) return fail("nshat", -1);
    for (int s = 0; s < nshell; ++s) {
        shell *sh = &shells[s];
        int a = (int)(sh->center - atoms);
        double range = 0;
        int w = sh->type == 3 ? 3 : sh->ngc + 1;
        for (int p = 0; p < sh->nprim; ++p) {
            const double *row = sh->basdat + (size_t)p * w;
            double c;
            if (sh->type == 3) {
                c = std::fabs(row[2]) > std::fabs(row[1]) ? row[2] : row[1];
            } else {
                // The coefficient largest in magnitude over all columns gives the widest range for
                // this primitive, so one range covers every column of the shell.
                c = row[1];
                for (int g = 1; g < sh->ngc; ++g)
                    if (std::fabs(row[1 + g]) > std::fabs(c)) c = row[1 + g];
            }
            double pr = shell_range(sh->type, row[0], c, moacc);
            if (pr > range) range = pr;
        }
        r->atshpt[a][fill[a]] = sh;
        r->ranges[a][fill[a]] = range;
        fill[a]++;
    }
    std::free(fill);
    // Exchange sort into falling range. The two arrays are parallel, so each swap must move both
    // the range and its shell pointer.
    for (int a = 0; a < na; ++a)
        for (int i = 0; i < r->nshat[a]; ++i)
            for (int j = i + 1; j < r->nshat[a]; ++j)
                if (r->ranges[a][j] > r->ranges[a][i]) {
                    double t = r->ranges[a][i];
                    r->ranges[a][i] = r->ranges[a][j];
                    r->ranges[a][j] = t;
                    shell *s = r->atshpt[a][i];
                    r->atshpt[a][i] = r->atshpt[a][j];
                    r->atshpt[a][j] = s;
                }
    r->natoms = na;
    r->nshell = nshell;
    r->moacc = moacc;
    return r;
}

// Also accepts a structure left incomplete by init_ranges, hence the tests on the outer arrays
// before indexing them. The shells themselves are not freed.
void free_ranges(shell_ranges *r)
{
    if (!r) return;
    for (int a = 0; a < r->natoms; ++a) {
        if (r->atshpt) std::free(r->atshpt[a]);
        if (r->ranges) std::free(r->ranges[a]);
    }
    std::free(r->atshpt);
    std::free(r->ranges);
    std::free(r->nshat);
    std::free(r);
}

}  // namespace velpoint
