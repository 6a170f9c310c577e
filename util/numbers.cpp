// The one reader of real numbers (see the header).
#include "util/numbers.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>
#include <string>

const char *read_number(const char *text, double *out, int flags) {
  if (!text) return nullptr;
  const char *p = text;
  while (std::isspace((unsigned char)*p)) ++p;
  const char *start = p;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  while (std::isdigit((unsigned char)*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (std::isdigit((unsigned char)*p)) ++p, ++digits;
  }
  if (!digits) return nullptr;
  // Only a complete exponent belongs to the number ("2e" is 2 followed by e).
  const char *mant_end = p;
  char e = *p;
  if (e == 'e' || e == 'E' || ((flags & NUM_FORTRAN_D) && (e == 'd' || e == 'D'))) {
    const char *q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (std::isdigit((unsigned char)*q)) {
      while (std::isdigit((unsigned char)*q)) ++q;
      p = q;
    }
  }
  std::string t(start, p);
  if (p != mant_end) t[mant_end - start] = 'e';
  errno = 0;
  // The text's decimal point is a point whatever locale the program runs in
  // (velsubmit keeps the user's).
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  double v = c_locale ? strtod_l(t.c_str(), nullptr, c_locale) : std::strtod(t.c_str(), nullptr);
  if (!std::isfinite(v) || (errno == ERANGE && std::fabs(v) == HUGE_VAL)) return nullptr;
  *out = v;
  return p;
}

int read_numbers(const char *text, double *out, int n, int flags) {
  int k = 0;
  const char *p = text;
  while (k < n && p) {
    const char *q = read_number(p, &out[k], flags);
    // numbers end at a blank (or the end of the text), as with scanf
    if (!q) break;
    ++k;
    p = q;
  }
  return k;
}

bool parse_number(const char *word, double *out, int flags) {
  double v;
  const char *end = read_number(word, &v, flags);
  if (!end || *end) return false;
  *out = v;
  return true;
}
