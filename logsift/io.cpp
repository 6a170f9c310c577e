// Output buffer, number formatting, line reading and diagnostics.
#include "logsift/logsift.h"
#include "util/numbers.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace logsift {

namespace {
FILE *g_out = stdout;
FILE *g_err = stderr;
const size_t BUF_CAP = (1 << 20) + (1 << 16);
std::vector<char> g_buf;
size_t g_len = 0;
}  // namespace

void out_init(FILE *out, FILE *err) {
  g_out = out ? out : stdout;
  g_err = err ? err : stderr;
  if (g_buf.size() != BUF_CAP) g_buf.assign(BUF_CAP, '\0');
  g_len = 0;
}

static void out_drain() {
  if (g_len) fwrite(g_buf.data(), 1, g_len, g_out);
  g_len = 0;
}

void out_flush() {
  out_drain();
  fflush(g_out);
}

void out_write(const char *s, size_t n) {
  if (g_buf.size() != BUF_CAP) g_buf.assign(BUF_CAP, '\0');
  if (g_len + n > BUF_CAP) out_drain();
  if (n > BUF_CAP) {
    fwrite(s, 1, n, g_out);
    return;
  }
  memcpy(g_buf.data() + g_len, s, n);
  g_len += n;
}

char *out_reserve(size_t n) {
  if (g_buf.size() != BUF_CAP) g_buf.assign(BUF_CAP, '\0');
  if (g_len + n > BUF_CAP) out_drain();
  return g_buf.data() + g_len;
}

void out_commit(const char *end) { g_len = (size_t)(end - g_buf.data()); }

void out_puts(const char *s) { out_write(s, strlen(s)); }

void out_printf(const char *fmt, ...) {
  char tmp[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(tmp, sizeof tmp, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if ((size_t)n < sizeof tmp) {
    out_write(tmp, (size_t)n);
    return;
  }
  std::string big((size_t)n + 1, '\0');
  va_start(ap, fmt);
  vsnprintf(&big[0], big.size(), fmt, ap);
  va_end(ap);
  out_write(big.data(), (size_t)n);
}

void err_printf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(g_err, fmt, ap);
  va_end(ap);
  fflush(g_err);
}

static const char DIGITS2[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int fmt_14_9(char *buf, double v) {
  double a = std::fabs(v);
  if (!(a < 4.0e6)) {  // large values, infinities and NaN: the C library
    return snprintf(buf, 340, "%14.9f", v);
  }
  // a * 1e9 = p + e exactly, and p < 2^52. Adding and taking away 2^52
  // rounds p to the nearest integer (ties to even). That is the rounding of
  // the exact product, except when p is a half-integer: then e decides, and
  // an exact tie stays with the even neighbour, as printf does.
  double p = a * 1e9;
#ifdef __FMA__
  double e = std::fma(a, 1e9, -p);
#else
  // Dekker's exact product: 1e9 has 21 significant bits, so the halves of a
  // times 1e9 are exact and so is their error sum.
  double c = 134217729.0 * a;
  double ah = c - (c - a), al = a - ah;
  double e = (ah * 1e9 - p) + al * 1e9;
#endif
  const double big = 4503599627370496.0;
  double r = (p + big) - big;
  double half = p - r;
  if (half == 0.5 && e > 0) r += 1;
  if (half == -0.5 && e < 0) r -= 1;
  uint64_t q = (uint64_t)r;
  uint32_t ip = (uint32_t)(q / 1000000000u);
  uint32_t fp = (uint32_t)(q % 1000000000u);
  char tmp[24];
  memset(tmp, ' ', sizeof tmp);
  char *end = tmp + sizeof tmp, *d = end;
  *--d = (char)('0' + fp % 10);
  fp /= 10;
  for (int i = 0; i < 4; ++i) {
    d -= 2;
    memcpy(d, DIGITS2 + 2 * (fp % 100), 2);
    fp /= 100;
  }
  *--d = '.';
  do {
    *--d = (char)('0' + ip % 10);
    ip /= 10;
  } while (ip);
  if (std::signbit(v)) *--d = '-';
  int n = (int)(end - d);
  if (n <= 14) {  // right-aligned in 14 columns: the blanks are already there
    memcpy(buf, end - 14, 14);
    buf[14] = '\0';
    return 14;
  }
  memcpy(buf, d, (size_t)n);
  buf[n] = '\0';
  return n;
}

// ------------------------------------------------------------ lines

bool lf_open(line_file &f, const std::string &path) {
  f.path = path;
  f.lineno = 0;
  f.pushed.clear();
  f.fp = fopen(path.c_str(), "r");
  if (!f.fp) {
    read_error(path.c_str(), nullptr, 0);
    return false;
  }
  return true;
}

void lf_close(line_file &f) {
  if (f.fp) fclose(f.fp);
  f.fp = nullptr;
  f.pushed.clear();
}

bool lf_read(line_file &f, std::string &line) {
  if (!f.pushed.empty()) {
    line.swap(f.pushed.back());
    f.pushed.pop_back();
    ++f.lineno;
    return true;
  }
  if (!f.fp) return false;
  char buf[500];
  if (!fgets(buf, sizeof buf, f.fp)) return false;
  line.assign(buf);
  ++f.lineno;
  return true;
}

void unget_line(line_file &f, const std::string &line) {
  f.pushed.push_back(line);
  --f.lineno;
}

bool lf_find(line_file &f, const char *text, std::string &line) {
  while (lf_read(f, line))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void read_error(const char *path, const char *line, int lineno) {
  if (line || lineno)
    err_printf("Input error in %s on line [%d]:\n %s\n", path, lineno, line ? line : "");
  else
    err_printf("Unable to open %s file.\n", path);
}

void split_words(const std::string &line, std::vector<std::string> &words) {
  words.clear();
  // a line cut short by the end of the file gives no fields
  if (line.empty() || line.back() != '\n') return;
  size_t i = 0, n = line.size();
  while (i < n) {
    while (i < n && isspace((unsigned char)line[i])) ++i;
    size_t j = i;
    while (j < n && !isspace((unsigned char)line[j])) ++j;
    if (j > i) words.emplace_back(line, i, j - i);
    i = j;
  }
}

bool parse_num(const std::string &w, double &v) {
  const char *s = w.c_str();
  return read_number(s, &v, NUM_FORTRAN_D) != nullptr;
}

bool parse_int(const std::string &w, int &v) {
  const char *s = w.c_str();
  char *end = nullptr;
  errno = 0;
  long d = strtol(s, &end, 10);
  if (end == s || errno || d < -2147483647L || d > 2147483647L) return false;
  v = (int)d;
  return true;
}

bool blank_line(const std::string &line) {
  for (char c : line)
    if (!isspace((unsigned char)c)) return false;
  return true;
}

} // namespace logsift
