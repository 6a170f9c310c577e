// Basis shells.
#include "velpoint/basis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "velpoint/frame.h"
#include "velpoint/moldata.h"

const int shell_size_table[14] = {0, 1, 3, 4, 5, 6, 7, 10, 15, 21, 28, 9, 11, 13};
const int shell_l_table[14] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 4, 5, 6};
const int shell_ncart_table[14] = {0, 1, 3, 4, 6, 6, 10, 10, 15, 21, 28, 15, 21, 28};
static const double shell_D_table[14] = {0,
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
static const double shell_K_table[7] = {2.8284271247461903, 5.656854249492381,
                                        11.313708498984761, 22.627416997969522,
                                        45.254833995939045, 90.50966799187809,
                                        181.01933598375618};

static bool valid_type(int t) { return t >= 1 && t <= SHELL_MAX_TYPE; }
int shell_size(int type) { return valid_type(type) ? shell_size_table[type] : 0; }
int shell_l(int type) { return valid_type(type) ? shell_l_table[type] : 0; }
int shell_ncart(int type) { return valid_type(type) ? shell_ncart_table[type] : 0; }
int shell_is_spherical(int type) {
  return type == 4 || type == 6 || type == 11 || type == 12 || type == 13;
}

int shell_type_code(const char *w) {
  static const char *words[14] = {"",    "s",   "p",   "l",   "d", "d6", "f",
                                  "f10", "g15", "h21", "i28", "g", "h",  "i"};
  if (!w) return 0;
  for (int t = 1; t <= 13; ++t)
    if (!std::strcmp(w, words[t])) return t;
  return 0;
}

void normalize_shell(double *num, int type, int nprim, int ngc) {
  if (!num || nprim < 1) return;
  if (type == 3) {
    double Ss = 0, Sp = 0;
    for (int i = 0; i < nprim; ++i)
      for (int j = 0; j < nprim; ++j) {
        double ai = num[3 * i], aj = num[3 * j];
        Ss += num[3 * i + 1] * num[3 * j + 1] * shell_K_table[0] * std::pow(ai * aj, 0.75) *
              std::pow(ai + aj, -1.5);
        Sp += num[3 * i + 2] * num[3 * j + 2] * shell_K_table[1] * std::pow(ai * aj, 1.25) *
              std::pow(ai + aj, -2.5);
      }
    for (int i = 0; i < nprim; ++i) {
      num[3 * i + 1] /= std::sqrt(Ss);
      num[3 * i + 2] = std::sqrt(num[3 * i]) * 2 / std::sqrt(Sp) * num[3 * i + 2];
    }
    return;
  }
  if (!valid_type(type)) return;
  int l = shell_l_table[type];
  double A = 2 * l + 3, B = l / 2.0, K = shell_K_table[l], D = shell_D_table[type];
  int w = ngc + 1;
  for (int g = 0; g < ngc; ++g) {
    double S = 0;
    for (int i = 0; i < nprim; ++i)
      for (int j = 0; j < nprim; ++j) {
        double ai = num[w * i], aj = num[w * j];
        S += num[w * i + 1 + g] * num[w * j + 1 + g] * K * std::pow(ai * aj, A / 4) *
             std::pow(ai + aj, -A / 2);
      }
    for (int i = 0; i < nprim; ++i)
      num[w * i + 1 + g] = std::pow(num[w * i], B) * D / std::sqrt(S) * num[w * i + 1 + g];
  }
}

int make_shell(shell *shells, int nshell_max, int type, int nprim, atomdata *atoms,
               char **symbols, const char *label, int natoms, int last, int *first_function,
               double **numbers, int count) {
  if (!numbers || !*numbers) return last;
  double *num = *numbers;
  int size = shell_size(type);
  int ngc;
  if (type == 3) {
    ngc = 1;
    if (nprim < 1 || count != 3 * nprim) {
      vp_fail("Moldata make_shell: shell of type l for %s needs an exponent and two coefficients "
              "on each primitive line", label);
      return -2;
    }
  } else {
    if (nprim < 1 || count % nprim != 0 || (count - nprim) / nprim < 1) {
      vp_fail("Moldata make_shell: shell of type %d for %s has %d numbers on %d primitive lines",
              type, label, count, nprim);
      return -2;
    }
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
  for (int i = 0; i < nprim; ++i) pref[i] = std::pow(num[i * stride], 0.75) * 0.7127054703549901;
  bool used = false;
  for (int j = 0; j < natoms; ++j) {
    if (std::strcmp(symbols[j], label)) continue;
    if (last + 1 >= nshell_max) {
      vp_fail("Moldata read_basis: the basis section holds more shells than $nshell (%d)",
              nshell_max);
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
  if (used) {
    *numbers = nullptr;
  } else {
    std::free(pref);
  }
  return last;
}

void order_shells(shell *shells, int n) {
  if (!shells || n <= 0) return;
  std::stable_sort(shells, shells + n, [](const shell &a, const shell &b) {
    if (a.type != b.type) return a.type < b.type;
    if (a.nprim != b.nprim) return a.nprim > b.nprim;
    return a.center->atomic_number > b.center->atomic_number;
  });
  int first = 1;
  for (int i = 0; i < n; ++i) {
    shells[i].nfirst = first;
    first += shells[i].ngc * shells[i].size;
  }
}

void print_shells(const moldata *mol) {
  if (!mol || !mol->shells) return;
  for (int k = 0; k < mol->nshell; ++k) {
    const shell &s = mol->shells[k];
    std::printf("Shell: %d\ntype: %d\nsize: %d\nngc: %d\nnprim: %d\nnfirst: %d\ncenter: %s\n",
                k + 1, s.type, s.size, s.ngc, s.nprim, s.nfirst, s.center->name);
    std::printf("basdat: %p\n", (void *)s.basdat);
    int nc = s.type == 3 ? 2 : s.ngc;
    for (int i = 0; i < s.nprim; ++i) {
      for (int c = 0; c <= nc; ++c) {
        int pos = i * (nc + 1) + c;
        std::printf(" %d %g", pos, s.basdat[pos]);
      }
      std::printf("\n");
    }
    std::printf("\n");
  }
}

#define SHELL_MAX(fn, expr)                                   \
  int fn(const moldata *mol) {                                \
    int m = 0;                                                \
    if (!mol || !mol->shells) return 0;                       \
    for (int k = 0; k < mol->nshell; ++k) {                   \
      const shell &s = mol->shells[k];                        \
      int v = (expr);                                         \
      if (v > m) m = v;                                       \
    }                                                         \
    return m;                                                 \
  }
SHELL_MAX(max_shell_l, shell_l(s.type))
SHELL_MAX(max_shell_ngc, s.type == 3 ? 2 : s.ngc)
SHELL_MAX(max_shell_nprim, s.nprim)
SHELL_MAX(max_shell_ncart, shell_ncart(s.type))
SHELL_MAX(max_shell_block, s.type == 3 ? 4 : s.ngc * shell_ncart(s.type))
#undef SHELL_MAX

void cart_powers(int l, int c, int *px, int *py, int *pz) {
  if (l == 2) {  // d: xx, yy, zz, xy, xz, yz
    static const int d[6][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    if (c < 0 || c > 5) c = 0;
    *px = d[c][0];
    *py = d[c][1];
    *pz = d[c][2];
    return;
  }
  int n = 0;
  for (int i = l; i >= 0; --i)
    for (int j = l - i; j >= 0; --j) {
      if (n == c) {
        *px = i;
        *py = j;
        *pz = l - i - j;
        return;
      }
      ++n;
    }
  *px = *py = *pz = 0;
}

namespace {

// Index of the cartesian component x^i y^j z^k in the shell order.
int cart_index(int i, int j, int k) {
  int l = i + j + k;
  if (l == 2) {
    if (i == 2) return 0;
    if (j == 2) return 1;
    if (k == 2) return 2;
    if (i == 1 && j == 1) return 3;
    if (i == 1) return 4;
    return 5;
  }
  // Components before those with x power i: sum over x powers above i.
  int n = 0;
  for (int a = l; a > i; --a) n += l - a + 1;
  return n + (l - i - j);
}

// Spherical combinations: rows of coefficients over the cartesian components.
struct sph_table {
  int nsph = 0, ncart = 0;
  double c[13][28] = {};
};

void term(sph_table &t, int row, double coef, int i, int j, int k) {
  t.c[row][cart_index(i, j, k)] += coef;
}

// Real solid harmonics of degree 6, m = 0, 1, -1, ..., 6, -6, each scaled to unit
// norm over normalised primitives.
void build_i_table(sph_table &t) {
  const int l = 6;
  t.nsph = 13;
  t.ncart = 28;
  auto fact = [](int n) {
    double f = 1;
    for (int i = 2; i <= n; ++i) f *= i;
    return f;
  };
  int row = 0;
  for (int m = 0; m <= l; ++m) {
    for (int part = 0; part < (m == 0 ? 1 : 2); ++part) {
      double poly[7][7][7] = {};
      // Re/Im of (x + i y)^m.
      double re[7][7] = {}, im[7][7] = {};  // [x power][y power]
      re[0][0] = 1;
      for (int s = 0; s < m; ++s) {
        double nr[7][7] = {}, ni[7][7] = {};
        for (int a = 0; a <= s; ++a)
          for (int b = 0; a + b <= s; ++b) {
            // (re + i im)(x + i y)
            nr[a + 1][b] += re[a][b];
            nr[a][b + 1] -= im[a][b];
            ni[a + 1][b] += im[a][b];
            ni[a][b + 1] += re[a][b];
          }
        std::memcpy(re, nr, sizeof re);
        std::memcpy(im, ni, sizeof im);
      }
      for (int k = 0; 2 * k <= l - m; ++k) {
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
                if (v == 0) continue;
                poly[p + 2 * a][q + 2 * b][l - m - 2 * k + 2 * c] += ck * mult * v;
              }
          }
      }
      // Norm over normalised primitives: <x^a y^b z^c, x^d y^e z^f> =
      // prod (a+d-1)!! / 4^l when every sum is even.
      auto dfact = [](int n) {
        double f = 1;
        for (int i = n; i > 1; i -= 2) f *= i;
        return f;
      };
      double norm2 = 0;
      for (int a = 0; a <= l; ++a)
        for (int b = 0; a + b <= l; ++b)
          for (int d = 0; d <= l; ++d)
            for (int e = 0; d + e <= l; ++e) {
              int c = l - a - b, f = l - d - e;
              if ((a + d) % 2 || (b + e) % 2 || (c + f) % 2) continue;
              double v1 = poly[a][b][c], v2 = poly[d][e][f];
              if (v1 == 0 || v2 == 0) continue;
              norm2 += v1 * v2 * dfact(a + d - 1) * dfact(b + e - 1) * dfact(c + f - 1) /
                       std::pow(4.0, l);
            }
      double s = 1 / std::sqrt(norm2);
      for (int a = 0; a <= l; ++a)
        for (int b = 0; a + b <= l; ++b)
          if (poly[a][b][l - a - b] != 0) term(t, row, poly[a][b][l - a - b] * s, a, b, l - a - b);
      ++row;
    }
  }
}

struct sph_tables {
  sph_table d, f, g, h, i;
  sph_tables() {
    // d: xx, yy, zz, xy, xz, yz
    d.nsph = 5;
    d.ncart = 6;
    const double kd = 0.2886751345948129;
    term(d, 0, 2 * kd, 0, 0, 2);
    term(d, 0, -kd, 2, 0, 0);
    term(d, 0, -kd, 0, 2, 0);
    term(d, 1, 0.5, 2, 0, 0);
    term(d, 1, -0.5, 0, 2, 0);
    term(d, 2, 1, 1, 1, 0);
    term(d, 3, 1, 1, 0, 1);
    term(d, 4, 1, 0, 1, 1);
    // f
    f.nsph = 7;
    f.ncart = 10;
    term(f, 0, 4, 2, 1, 0), term(f, 0, -1, 0, 3, 0), term(f, 0, -1, 0, 1, 2);
    term(f, 1, 4, 2, 0, 1), term(f, 1, -1, 0, 2, 1), term(f, 1, -1, 0, 0, 3);
    term(f, 2, 4, 1, 2, 0), term(f, 2, -1, 3, 0, 0), term(f, 2, -1, 1, 0, 2);
    term(f, 3, 4, 0, 2, 1), term(f, 3, -1, 2, 0, 1), term(f, 3, -1, 0, 0, 3);
    term(f, 4, 4, 1, 0, 2), term(f, 4, -1, 3, 0, 0), term(f, 4, -1, 1, 2, 0);
    term(f, 5, 4, 0, 1, 2), term(f, 5, -1, 2, 1, 0), term(f, 5, -1, 0, 3, 0);
    term(f, 6, 6.324555320336759, 1, 1, 1);
    // g
    g.nsph = 9;
    g.ncart = 15;
    const double k1 = 1.15470053837925, k2 = 3.2659863237109;
    term(g, 0, k1, 4, 0, 0), term(g, 0, k1, 0, 4, 0), term(g, 0, -6 * k1, 2, 2, 0);
    term(g, 1, k1, 4, 0, 0), term(g, 1, k1, 0, 0, 4), term(g, 1, -6 * k1, 2, 0, 2);
    term(g, 2, k1, 0, 4, 0), term(g, 2, k1, 0, 0, 4), term(g, 2, -6 * k1, 0, 2, 2);
    term(g, 3, k2, 3, 1, 0), term(g, 3, -3 * k2, 1, 1, 2);
    term(g, 4, k2, 1, 3, 0), term(g, 4, -3 * k2, 1, 1, 2);
    term(g, 5, k2, 3, 0, 1), term(g, 5, -3 * k2, 1, 2, 1);
    term(g, 6, k2, 1, 0, 3), term(g, 6, -3 * k2, 1, 2, 1);
    term(g, 7, k2, 0, 3, 1), term(g, 7, -3 * k2, 2, 1, 1);
    term(g, 8, k2, 0, 1, 3), term(g, 8, -3 * k2, 2, 1, 1);
    // h
    h.nsph = 11;
    h.ncart = 21;
    const double k3 = 0.730296743340221, k4 = 2.3094010767585, k5 = 9.23760430703401,
                 k6 = 5.333333333333333;
    term(h, 0, k3, 5, 0, 0), term(h, 0, -10 * k3, 3, 2, 0), term(h, 0, 5 * k3, 1, 4, 0);
    term(h, 1, k3, 5, 0, 0), term(h, 1, -10 * k3, 3, 0, 2), term(h, 1, 5 * k3, 1, 0, 4);
    term(h, 2, k3, 0, 5, 0), term(h, 2, -10 * k3, 2, 3, 0), term(h, 2, 5 * k3, 4, 1, 0);
    term(h, 3, k3, 0, 5, 0), term(h, 3, -10 * k3, 0, 3, 2), term(h, 3, 5 * k3, 0, 1, 4);
    term(h, 4, k3, 0, 0, 5), term(h, 4, -10 * k3, 2, 0, 3), term(h, 4, 5 * k3, 4, 0, 1);
    term(h, 5, k3, 0, 0, 5), term(h, 5, -10 * k3, 0, 2, 3), term(h, 5, 5 * k3, 0, 4, 1);
    term(h, 6, k4, 4, 0, 1), term(h, 6, k4, 0, 4, 1), term(h, 6, -6 * k4, 2, 2, 1);
    term(h, 7, k4, 4, 1, 0), term(h, 7, k4, 0, 1, 4), term(h, 7, -6 * k4, 2, 1, 2);
    term(h, 8, k4, 1, 4, 0), term(h, 8, k4, 1, 0, 4), term(h, 8, -6 * k4, 1, 2, 2);
    term(h, 9, k5, 3, 1, 1), term(h, 9, -k5, 1, 3, 1);
    term(h, 10, k6, 3, 1, 1), term(h, 10, k6, 1, 3, 1), term(h, 10, -2 * k6, 1, 1, 3);
    build_i_table(i);
  }
};

const sph_table *sph_for_type(int type) {
  static const sph_tables tables;
  switch (type) {
    case 4: return &tables.d;
    case 6: return &tables.f;
    case 11: return &tables.g;
    case 12: return &tables.h;
    case 13: return &tables.i;
    default: return nullptr;
  }
}

}  // namespace

// Coefficients of spherical function s over the cartesian components (for
// callers that evaluate spherical functions directly).
const double *spherical_row(int type, int s) {
  const sph_table *t = sph_for_type(type);
  return t && s < t->nsph ? t->c[s] : nullptr;
}

void cart_to_spherical(double **rows, double *scratch, int ta, int ngca, int tb, int ngcb,
                       int nrows) {
  const sph_table *A = sph_for_type(ta), *B = sph_for_type(tb);
  int nca = shell_ncart(ta), ncb = shell_ncart(tb);
  int sa = A ? A->nsph : nca;
  int nblocks = (ta == 3 ? 1 : ngca) * (tb == 3 ? 1 : ngcb);
  if (A) {
    for (int r = 0; r < nrows; ++r) {
      double *row = rows[r];
      for (int blk = 0; blk < nblocks; ++blk) {
        const double *src = row + (size_t)blk * nca * ncb;
        for (int s = 0; s < sa; ++s)
          for (int u = 0; u < ncb; ++u) {
            double v = 0;
            for (int c = 0; c < nca; ++c)
              if (A->c[s][c] != 0) v += A->c[s][c] * src[c * ncb + u];
            scratch[s * ncb + u] = v;
          }
        std::memcpy(row + (size_t)blk * sa * ncb, scratch, sizeof(double) * sa * ncb);
      }
    }
  }
  if (B) {
    int sb = B->nsph;
    for (int r = 0; r < nrows; ++r) {
      double *row = rows[r];
      for (int blk = 0; blk < nblocks; ++blk) {
        const double *src = row + (size_t)blk * sa * ncb;
        for (int t = 0; t < sa; ++t)
          for (int s = 0; s < sb; ++s) {
            double v = 0;
            for (int c = 0; c < ncb; ++c)
              if (B->c[s][c] != 0) v += B->c[s][c] * src[t * ncb + c];
            scratch[t * sb + s] = v;
          }
        std::memcpy(row + (size_t)blk * sa * sb, scratch, sizeof(double) * sa * sb);
      }
    }
  }
}

double density_block(double *const *D, double *out, int nfa, int ngca, int sza, int nfb,
                     int ngcb, int szb) {
  double mx = 0;
  int n = 0;
  for (int ga = 0; ga < ngca; ++ga)
    for (int gb = 0; gb < ngcb; ++gb)
      for (int t = 0; t < sza; ++t)
        for (int u = 0; u < szb; ++u) {
          int r = nfa - 1 + ga * sza + t, s = nfb - 1 + gb * szb + u;
          double v = r > s ? 2 * D[r][s] : (r == s ? D[r][r] : 0.0);
          out[n++] = v;
          if (std::fabs(v) > mx) mx = std::fabs(v);
        }
  return mx;
}
