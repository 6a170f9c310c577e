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

namespace velpoint {

void normalize_shell(double *num, int type, int nprim, int ngc) {
  if (!num || nprim < 1) return;
  if (type == 3) {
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
  double B = l / 2.0, D = shell_norm_constant(type);
  int w = ngc + 1;
  for (int g = 0; g < ngc; ++g) {
    double S = contraction_self_overlap(l, nprim, num, w, num + 1 + g, w);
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
  for (int i = 0; i < nprim; ++i) pref[i] = primitive_prefactor(num[i * stride]);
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

void cart_to_spherical(double **rows, double *scratch, int ta, int ngca, int tb, int ngcb,
                       int nrows) {
  const bool A = spherical_term_list(ta) != nullptr, B = spherical_term_list(tb) != nullptr;
  const double *Ar[13], *Br[13];
  int nca = shell_ncart(ta), ncb = shell_ncart(tb);
  int sa = A ? shell_size(ta) : nca;
  for (int s = 0; A && s < sa; ++s) Ar[s] = spherical_row(ta, s);
  for (int s = 0; B && s < shell_size(tb); ++s) Br[s] = spherical_row(tb, s);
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
              if (Ar[s][c] != 0) v += Ar[s][c] * src[c * ncb + u];
            scratch[s * ncb + u] = v;
          }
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

} // namespace velpoint
