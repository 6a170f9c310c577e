// Gaussian basis functions of the suite: shell type codes and what follows
// from a type (angular momentum, cartesian components and their order,
// number of functions, normalisation constants), the angular factors of the
// functions, the spherical combinations, and the self-overlap of a contracted
// radial part. The grid calculator and the viewer both evaluate their
// functions through this one definition, so they give the same values for the
// same job.
//
// Type codes are those of the engine's basis file:
//   1 s, 2 p, 3 l (s and p sharing exponents), 4 d (5), 5 d6, 6 f (7),
//   7 f10, 8 g15, 9 h21, 10 i28, 11 g (9), 12 h (11), 13 i (13); 0 none.
// The results stream numbers its types differently (1 s, 2 p, 3 d, 4 d6,
// 5 f, 6 f10, 7 g, 8 g15); shell_type_of_stream converts.
#ifndef UTIL_BASIS_FUNCTIONS_H
#define UTIL_BASIS_FUNCTIONS_H

enum {
    SHELL_MAX_TYPE = 13,       // highest type code
    SHELL_MAX_L = 6,           // highest angular momentum
    SHELL_MAX_CART = 28,       // most cartesian components of one shell
    STREAM_SHELL_MAX_TYPE = 8  // highest type code of the results stream
};

extern const int shell_size_table[SHELL_MAX_TYPE + 1];   // functions by type code
extern const int shell_l_table[SHELL_MAX_TYPE + 1];      // angular momentum by type code
extern const int shell_ncart_table[SHELL_MAX_TYPE + 1];  // cartesian components by type code

// Type code of a basis-file word (exact, lower case), 0 for any other word.
int shell_type_code(const char *word);
// Functions, angular momentum, cartesian components; 0 outside 1 to 13.
int shell_size(int type);
int shell_l(int type);
int shell_ncart(int type);
// 1 for the spherical types 4, 6, 11, 12 and 13.
int shell_is_spherical(int type);
// Normalisation constant D of a type (0 outside 1 to 13; the s part of l).
double shell_norm_constant(int type);

// Type code of a results-stream shell type, 0 for an unknown one; and back
// (0 for a type the stream has no code for).
int shell_type_of_stream(int stream_type);
int stream_type_of_shell(int type);

// Powers of cartesian component c of angular momentum l, in the suite's
// order (d: xx, yy, zz, xy, xz, yz; otherwise x power descending, then y
// power descending). Gives 0 for a component outside the shell.
int cart_powers(int l, int c, int *px, int *py, int *pz);
// Index of the component x^px y^py z^pz in that order.
int cart_index(int px, int py, int pz);

// Spherical functions of the types 4, 6, 11, 12 and 13 as sparse
// combinations of their cartesian components: term k adds coef[k] times
// component cart[k] to function fn[k].
struct spherical_terms {
    int nfunc;
    int nterm;
    const int *fn;
    const int *cart;
    const double *coef;
};
// The terms of a spherical type, nullptr for a cartesian one.
const spherical_terms *spherical_term_list(int type);
// Coefficients of spherical function s over all cartesian components of its
// type (ncart entries), nullptr for a cartesian type or s out of range.
const double *spherical_row(int type, int s);

// Angular factors of the functions of one shell in basis-function order,
// from power tables X[k] = x^k, Y[k] = y^k, Z[k] = z^k (k = 0 .. l, and at
// least 0 .. 2): s 1; p x, y, z; l 1, x, y, z; the cartesian types their
// monomials; the spherical types their combinations. Gives the number of
// factors written, 0 for an unknown type. The factors carry no
// normalisation: a function is D times its factor times the radial part.
// T is double, or a vector of doubles (the grid calculator's lanes of
// points), which takes the same products in the same order lane by lane.
template <class T>
__attribute__((always_inline)) inline int cart_monomials(T *out, int l, const T *X, const T *Y, const T *Z)
{
    if (l == 2) {
        out[0] = X[2], out[1] = Y[2], out[2] = Z[2];
        out[3] = X[1] * Y[1], out[4] = X[1] * Z[1], out[5] = Y[1] * Z[1];
        return 6;
    }
    int n = 0;
    for (int i = l; i >= 0; --i)
        for (int j = l - i; j >= 0; --j) out[n++] = X[i] * Y[j] * Z[l - i - j];
    return n;
}

template <class T>
__attribute__((always_inline)) inline int shell_angular_row(T *row, int type, const T *X, const T *Y,
                                                            const T *Z)
{
    switch (type) {
        case 1:
            row[0] = T{} + 1;
            return 1;
        case 2:
            row[0] = X[1], row[1] = Y[1], row[2] = Z[1];
            return 3;
        case 3:
            row[0] = T{} + 1, row[1] = X[1], row[2] = Y[1], row[3] = Z[1];
            return 4;
        case 5:
            return cart_monomials(row, 2, X, Y, Z);
        case 7:
            return cart_monomials(row, 3, X, Y, Z);
        case 8:
            return cart_monomials(row, 4, X, Y, Z);
        case 9:
            return cart_monomials(row, 5, X, Y, Z);
        case 10:
            return cart_monomials(row, 6, X, Y, Z);
        case 4:
        case 6:
        case 11:
        case 12:
        case 13: {
            static const int l_of[14] = {0, 0, 0, 0, 2, 0, 3, 0, 0, 0, 0, 4, 5, 6};
            T cart[SHELL_MAX_CART];
            cart_monomials(cart, l_of[type], X, Y, Z);
            const spherical_terms *t = spherical_term_list(type);
            for (int f = 0; f < t->nfunc; ++f) row[f] = T{};
            for (int k = 0; k < t->nterm; ++k) row[t->fn[k]] += t->coef[k] * cart[t->cart[k]];
            return t->nfunc;
        }
        default:
            return 0;
    }
}

// The same at a point (x, y, z) relative to the shell's atom.
int shell_angular_at(double *row, int type, double x, double y, double z);

// Self-overlap of a contracted radial part of angular momentum l over
// normalised primitives: sum over i, j of c_i c_j (4 a_i a_j / (a_i + a_j)^2)
// ^ ((2l + 3) / 4), written as 2^(l + 3/2) (a_i a_j)^((2l+3)/4)
// (a_i + a_j)^(-(2l+3)/2). Exponent i at alpha[i * astride], coefficient at
// coef[i * cstride].
double contraction_self_overlap(int l, int nprim, const double *alpha, int astride, const double *coef,
                                int cstride);

// (2 alpha / pi)^(3/4): the s normalisation of a primitive.
double primitive_prefactor(double alpha);

#endif
