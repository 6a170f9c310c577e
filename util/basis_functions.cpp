// Gaussian basis functions of the suite (see the header).
#include "util/basis_functions.h"

#include <cmath>
#include <cstring>
#include <vector>

// Describes Gaussian shells by an integer type code and expands the spherical ones over Cartesian
// monomials. Small tables indexed by that code answer the questions about size, momentum and norm,
// and an out-of-range code gets 0. The spherical coefficients are built once, on the first lookup,
// and then served both as a sparse term list and as dense rows. Both forms rest on the component
// order defined by cart_index, which cart_powers inverts, so the two must change together. The
// last functions work on primitives: powers of a point, the self-overlap of a contraction and a
// normalising prefactor.
const int shell_size_table[SHELL_MAX_TYPE + 1] = {0, 1, 3, 4, 5, 6, 7, 10, 15, 21, 28, 9, 11, 13};
const int shell_l_table[SHELL_MAX_TYPE + 1] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 4, 5, 6};
// Components before any spherical combination: type 4 has 5 functions over 6 monomials, type 5 has
// 6 over the same 6. Type 3 is an s and a p shell together, hence 4 here and in the size table,
// though its l is 1.
const int shell_ncart_table[SHELL_MAX_TYPE + 1] = {0, 1, 3, 4, 6, 6, 10, 10, 15, 21, 28, 15, 21, 28};

namespace {

// Types 11, 12 and 13 have 1 because their term lists already carry the scaling. The d list does
// not: its xy row has coefficient 1, and the factor 4 gives 4^2 / 4^2 = 1, a unit norm.
const double norm_table[SHELL_MAX_TYPE + 1] = {0,
                                               1,
                                               2,
                                               1,
                                               4,
                                               4,
                                               1.2649110640673518,
                                               1.632993161855452,
                                               4.131182235954578,
                                               3.1228802334353065,
                                               2.0819201556235374,
                                               1,
                                               1,
                                               1};

// 2^(l + 3/2) by angular momentum.
const double overlap_K[SHELL_MAX_L + 1] = {2.8284271247461903, 5.656854249492381,  11.313708498984761,
                                           22.627416997969522, 45.254833995939045, 90.50966799187809,
                                           181.01933598375618};

// Results-stream type code -> type code.
const int from_stream[STREAM_SHELL_MAX_TYPE + 1] = {0, 1, 2, 4, 5, 6, 7, 11, 8};

bool valid_type(int t)
{
    return t >= 1 && t <= SHELL_MAX_TYPE;
}

// One spherical type: its sparse terms and the same as dense rows.
struct sph_table {
    // Parallel arrays: entry n says that function fn[n] contains component cart[n] with weight
    // coef[n].
    std::vector<int> fn, cart;
    std::vector<double> coef;
    // Holds raw pointers into the three vectors above. An add after finish may reallocate them,
    // and a copied sph_table would still point into the original, so the tables are filled in
    // place and not moved.
    spherical_terms terms{};
    int ncart = 0;
    double rows[13][SHELL_MAX_CART] = {};

    // Adds c times x^i y^j z^k to function f. A repeated pair is summed into its existing term, so
    // the sparse list and the dense rows stay equal.
    void add(int f, double c, int i, int j, int k)
    {
        int idx = cart_index(i, j, k);
        for (size_t n = 0; n < fn.size(); ++n)
            if (fn[n] == f && cart[n] == idx) {
                coef[n] += c;
                rows[f][idx] += c;
                return;
            }
        fn.push_back(f);
        cart.push_back(idx);
        coef.push_back(c);
        rows[f][idx] += c;
    }
    // Call once, after the last add: only then are the vectors' addresses and length final.
    void finish(int nfunc, int nc)
    {
        ncart = nc;
        terms = {nfunc, (int)fn.size(), fn.data(), cart.data(), coef.data()};
    }
};

double fact(int n)
{
    double f = 1;
    for (int i = 2; i <= n; ++i) f *= i;
    return f;
}

// Gives 1 for n = -1, which the norm sum below relies on when a power is absent from both
// monomials; 5 gives 5 * 3 = 15.
double dfact(int n)
{
    double f = 1;
    for (int i = n; i > 1; i -= 2) f *= i;
    return f;
}

// The spherical i functions: real solid harmonics of degree 6, m = 0, 1, -1,
// ..., 6, -6, each scaled to unit norm over normalised primitives (the
// combinations of the other spherical types are given as decimal constants;
// for i none are, so these follow the same rule of unit norm).
void build_i_table(sph_table &t)
{
    const int l = 6;
    // Row 0 is m = 0; a later m takes row 2m - 1 for the real part and row 2m for the imaginary
    // part, 13 rows in all.
    int row = 0;
    for (int m = 0; m <= l; ++m) {
        for (int part = 0; part < (m == 0 ? 1 : 2); ++part) {
            double poly[7][7][7] = {};
            // Re/Im of (x + i y)^m by [x power][y power].
            double re[7][7] = {}, im[7][7] = {};
            re[0][0] = 1;
            // Each pass multiplies by (x + iy): the new real part is re*x - im*y, the new
            // imaginary part im*x + re*y. After two passes re is x^2 - y^2 and im is 2xy.
            for (int s = 0; s < m; ++s) {
                double nr[7][7] = {}, ni[7][7] = {};
                for (int a = 0; a <= s; ++a)
                    for (int b = 0; a + b <= s; ++b) {
                        nr[a + 1][b] += re[a][b];
                        nr[a][b + 1] -= im[a][b];
                        ni[a + 1][b] += im[a][b];
                        ni[a][b + 1] += re[a][b];
                    }
                std::memcpy(re, nr, sizeof re);
                std::memcpy(im, ni, sizeof im);
            }
            for (int k = 0; 2 * k <= l - m; ++k) {
                // Legendre coefficients without their common factor, which the normalisation below
                // absorbs. For m = 0 they are 924, -1260, 420, -20, that is 4 times 231, -315,
                // 105, -5.
                double ck = ((k % 2) ? -1.0 : 1.0) * fact(2 * l - 2 * k) /
                            (fact(k) * fact(l - k) * fact(l - m - 2 * k));
                // z^(l-m-2k) r^(2k), r^2 = x^2 + y^2 + z^2 expanded multinomially.
                for (int a = 0; a <= k; ++a)
                    for (int b = 0; a + b <= k; ++b) {
                        int c = k - a - b;
                        double mult = fact(k) / (fact(a) * fact(b) * fact(c));
                        for (int p = 0; p <= m; ++p)
                            for (int q = 0; p + q <= m; ++q) {
                                double v = part == 0 ? re[p][q] : im[p][q];
                                // Non-zero entries have p + q = m, so the powers below total m +
                                // (l - m - 2k) + 2k = 6. This keeps the indices of poly within 0
                                // to 6.
                                if (v == 0) continue;
                                poly[p + 2 * a][q + 2 * b][l - m - 2 * k + 2 * c] += ck * mult * v;
                            }
                    }
            }
            // <x^a y^b z^c, x^d y^e z^f> over normalised primitives is
            // prod (a+d-1)!! / 4^l when every sum is even.
            double norm2 = 0;
            for (int a = 0; a <= l; ++a)
                for (int b = 0; a + b <= l; ++b)
                    for (int d = 0; d <= l; ++d)
                        for (int e = 0; d + e <= l; ++e) {
                            int c = l - a - b, f = l - d - e;
                            // An odd total power of x, y or z integrates to zero by symmetry.
                            if ((a + d) % 2 || (b + e) % 2 || (c + f) % 2) continue;
                            double v1 = poly[a][b][c], v2 = poly[d][e][f];
                            if (v1 == 0 || v2 == 0) continue;
                            norm2 += v1 * v2 * dfact(a + d - 1) * dfact(b + e - 1) * dfact(c + f - 1) /
                                     std::pow(4.0, l);
                        }
            double s = 1 / std::sqrt(norm2);
            // The unscaled coefficients are whole numbers, so cancelled terms are exactly 0 and
            // stay out of the list, such as x^2 y^2 z^2 for m = 2, real part.
            for (int a = 0; a <= l; ++a)
                for (int b = 0; a + b <= l; ++b)
                    if (poly[a][b][l - a - b] != 0) t.add(row, poly[a][b][l - a - b] * s, a, b, l - a - b);
            ++row;
        }
    }
    t.finish(13, 28);
}

// Rows have unit norm once the shell constant is applied, but they are not all orthogonal: f rows
// 0 and 5 overlap by -10/40 = -0.25. Code that uses them must not assume an identity overlap
// matrix. The row order fixes the function numbering seen by callers.
struct sph_tables {
    sph_table d, f, g, h, i;
    sph_tables()
    {
        // d, over xx, yy, zz, xy, xz, yz
        const double kd = 0.2886751345948129;  // 1/(2 sqrt 3)
        d.add(0, 2 * kd, 0, 0, 2), d.add(0, -kd, 2, 0, 0), d.add(0, -kd, 0, 2, 0);
        d.add(1, 0.5, 2, 0, 0), d.add(1, -0.5, 0, 2, 0);
        d.add(2, 1, 1, 1, 0);
        d.add(3, 1, 1, 0, 1);
        d.add(4, 1, 0, 1, 1);
        d.finish(5, 6);
        // f
        f.add(0, 4, 2, 1, 0), f.add(0, -1, 0, 3, 0), f.add(0, -1, 0, 1, 2);
        f.add(1, 4, 2, 0, 1), f.add(1, -1, 0, 2, 1), f.add(1, -1, 0, 0, 3);
        f.add(2, 4, 1, 2, 0), f.add(2, -1, 3, 0, 0), f.add(2, -1, 1, 0, 2);
        f.add(3, 4, 0, 2, 1), f.add(3, -1, 2, 0, 1), f.add(3, -1, 0, 0, 3);
        f.add(4, 4, 1, 0, 2), f.add(4, -1, 3, 0, 0), f.add(4, -1, 1, 2, 0);
        f.add(5, 4, 0, 1, 2), f.add(5, -1, 2, 1, 0), f.add(5, -1, 0, 3, 0);
        // The other six f rows have a squared length of 40 before the common 1/4^3 and the shell
        // constant; sqrt 40 gives the single term xyz the same, so one constant serves the whole
        // shell.
        f.add(6, 6.324555320336759, 1, 1, 1);  // sqrt 40
        f.finish(7, 10);
        // g
        const double k1 = 1.15470053837925, k2 = 3.2659863237109;
        g.add(0, k1, 4, 0, 0), g.add(0, k1, 0, 4, 0), g.add(0, -6 * k1, 2, 2, 0);
        g.add(1, k1, 4, 0, 0), g.add(1, k1, 0, 0, 4), g.add(1, -6 * k1, 2, 0, 2);
        g.add(2, k1, 0, 4, 0), g.add(2, k1, 0, 0, 4), g.add(2, -6 * k1, 0, 2, 2);
        g.add(3, k2, 3, 1, 0), g.add(3, -3 * k2, 1, 1, 2);
        g.add(4, k2, 1, 3, 0), g.add(4, -3 * k2, 1, 1, 2);
        g.add(5, k2, 3, 0, 1), g.add(5, -3 * k2, 1, 2, 1);
        g.add(6, k2, 1, 0, 3), g.add(6, -3 * k2, 1, 2, 1);
        g.add(7, k2, 0, 3, 1), g.add(7, -3 * k2, 2, 1, 1);
        g.add(8, k2, 0, 1, 3), g.add(8, -3 * k2, 2, 1, 1);
        g.finish(9, 15);
        // h
        const double k3 = 0.730296743340221, k4 = 2.3094010767585, k5 = 9.23760430703401,
                     k6 = 5.333333333333333;
        h.add(0, k3, 5, 0, 0), h.add(0, -10 * k3, 3, 2, 0), h.add(0, 5 * k3, 1, 4, 0);
        h.add(1, k3, 5, 0, 0), h.add(1, -10 * k3, 3, 0, 2), h.add(1, 5 * k3, 1, 0, 4);
        h.add(2, k3, 0, 5, 0), h.add(2, -10 * k3, 2, 3, 0), h.add(2, 5 * k3, 4, 1, 0);
        h.add(3, k3, 0, 5, 0), h.add(3, -10 * k3, 0, 3, 2), h.add(3, 5 * k3, 0, 1, 4);
        h.add(4, k3, 0, 0, 5), h.add(4, -10 * k3, 2, 0, 3), h.add(4, 5 * k3, 4, 0, 1);
        h.add(5, k3, 0, 0, 5), h.add(5, -10 * k3, 0, 2, 3), h.add(5, 5 * k3, 0, 4, 1);
        h.add(6, k4, 4, 0, 1), h.add(6, k4, 0, 4, 1), h.add(6, -6 * k4, 2, 2, 1);
        h.add(7, k4, 4, 1, 0), h.add(7, k4, 0, 1, 4), h.add(7, -6 * k4, 2, 1, 2);
        h.add(8, k4, 1, 4, 0), h.add(8, k4, 1, 0, 4), h.add(8, -6 * k4, 1, 2, 2);
        h.add(9, k5, 3, 1, 1), h.add(9, -k5, 1, 3, 1);
        h.add(10, k6, 3, 1, 1), h.add(10, k6, 1, 3, 1), h.add(10, -2 * k6, 1, 1, 3);
        h.finish(11, 21);
        build_i_table(i);
    }
};

// The function-local static is built on the first call, thread-safely, and its address stays valid
// until program exit, so callers may keep the pointers. The cases must match shell_is_spherical;
// Cartesian types get nullptr.
const sph_table *sph_for_type(int type)
{
    static const sph_tables tables;
    switch (type) {
        case 4:
            return &tables.d;
        case 6:
            return &tables.f;
        case 11:
            return &tables.g;
        case 12:
            return &tables.h;
        case 13:
            return &tables.i;
        default:
            return nullptr;
    }
}

}  // namespace

// Exact, case-sensitive match. The search starts at 1, so the empty word, like null, gives 0. A
// bare "g" is the spherical type 11, "g15" the Cartesian type 8.
int shell_type_code(const char *w)
{
    static const char *const words[SHELL_MAX_TYPE + 1] = {"",    "s",   "p",   "l",   "d", "d6", "f",
                                                          "f10", "g15", "h21", "i28", "g", "h",  "i"};
    if (!w) return 0;
    for (int t = 1; t <= SHELL_MAX_TYPE; ++t)
        if (!std::strcmp(w, words[t])) return t;
    return 0;
}

int shell_size(int type)
{
    return valid_type(type) ? shell_size_table[type] : 0;
}
// An invalid type gives 0, the same as an s shell; shell_size tells them apart.
int shell_l(int type)
{
    return valid_type(type) ? shell_l_table[type] : 0;
}
int shell_ncart(int type)
{
    return valid_type(type) ? shell_ncart_table[type] : 0;
}
int shell_is_spherical(int type)
{
    return type == 4 || type == 6 || type == 11 || type == 12 || type == 13;
}
double shell_norm_constant(int type)
{
    return valid_type(type) ? norm_table[type] : 0;
}

int shell_type_of_stream(int st)
{
    return st >= 1 && st <= STREAM_SHELL_MAX_TYPE ? from_stream[st] : 0;
}

// Inverts from_stream by search. Types 3, 9, 10, 12 and 13 have no stream code and give 0; type 11
// gives 7.
int stream_type_of_shell(int type)
{
    if (!valid_type(type)) return 0;
    for (int st = 1; st <= STREAM_SHELL_MAX_TYPE; ++st)
        if (from_stream[st] == type) return st;
    return 0;
}

// Returns 1 when component c exists, else 0 with the powers set to 0. The output pointers must not
// be null.
int cart_powers(int l, int c, int *px, int *py, int *pz)
{
    *px = *py = *pz = 0;
    if (l < 0 || c < 0) return 0;
    // Degree 2 puts the squares first; the general rule below would give xx, xy, xz, yy, yz, zz.
    if (l == 2) {
        static const int d[6][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
        if (c > 5) return 0;
        *px = d[c][0], *py = d[c][1], *pz = d[c][2];
        return 1;
    }
    int n = 0;
    // x power falling, then y power falling. For l = 3, c = 4 the walk passes xxx, xxy, xxz, xyy
    // and stops at xyz.
    for (int i = l; i >= 0; --i)
        for (int j = l - i; j >= 0; --j, ++n)
            if (n == c) {
                *px = i, *py = j, *pz = l - i - j;
                return 1;
            }
    return 0;
}

// Powers must not be negative. For xyz, x powers 3 and 2 contribute 1 + 2 = 3 components, and l -
// i - j = 1 gives index 4, as in cart_powers.
int cart_index(int i, int j, int k)
{
    int l = i + j + k;
    if (l == 2) {
        if (i == 2) return 0;
        if (j == 2) return 1;
        if (k == 2) return 2;
        if (i == 1 && j == 1) return 3;
        if (i == 1) return 4;
        return 5;
    }
    // Components before those with x power i: one per y power of each higher x power.
    int n = 0;
    for (int a = l; a > i; --a) n += l - a + 1;
    return n + (l - i - j);
}

const spherical_terms *spherical_term_list(int type)
{
    const sph_table *t = sph_for_type(type);
    return t ? &t->terms : nullptr;
}

// Dense coefficients of function s by Cartesian component, without the shell constant; nullptr for
// a Cartesian type or an s out of range.
const double *spherical_row(int type, int s)
{
    const sph_table *t = sph_for_type(type);
    return t && s >= 0 && s < t->terms.nfunc ? t->rows[s] : nullptr;
}

int shell_angular_at(double *row, int type, double x, double y, double z)
{
    double X[SHELL_MAX_L + 1], Y[SHELL_MAX_L + 1], Z[SHELL_MAX_L + 1];
    X[0] = Y[0] = Z[0] = 1;
    // Filled up to the highest l whatever the type, so the row function can index any power it
    // needs.
    for (int k = 1; k <= SHELL_MAX_L; ++k) X[k] = X[k - 1] * x, Y[k] = Y[k - 1] * y, Z[k] = Z[k - 1] * z;
    return shell_angular_row(row, type, X, Y, Z);
}

// Sums ci cj (2 sqrt(ai aj) / (ai + aj))^(l + 3/2) over ordered pairs, so cross terms count twice.
// Exponents must be positive; strides count doubles. A lone primitive gives its coefficient
// squared; for l = 0, exponents 1 and 4 have the pair factor 0.8^1.5, about 0.716.
double contraction_self_overlap(int l, int nprim, const double *alpha, int astride, const double *coef,
                                int cstride)
{
    if (l < 0 || l > SHELL_MAX_L) return 0;
    const double A = 2 * l + 3, K = overlap_K[l];
    double S = 0;
    for (int i = 0; i < nprim; ++i)
        for (int j = 0; j < nprim; ++j) {
            double ai = alpha[i * astride], aj = alpha[j * astride];
            S += coef[i * cstride] * coef[j * cstride] * K * std::pow(ai * aj, A / 4) *
                 std::pow(ai + aj, -A / 2);
        }
    return S;
}

// Equals (2 alpha / pi)^(3/4), which gives exp(-alpha r^2) unit norm. The extra power of alpha
// that a higher l needs is not included.
double primitive_prefactor(double alpha)
{
    return std::pow(alpha, 0.75) * 0.7127054703549901;
}
