// Output buffer, number formatting, line reading and diagnostics.
#include "logsift/logsift.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
FILE *g_out = stdout;
FILE *g_err = stderr;
std::string g_buf;
const size_t FLUSH_AT = 1 << 20;
}  // namespace

void out_init(FILE *out, FILE *err) {
  g_out = out ? out : stdout;
  g_err = err ? err : stderr;
  g_buf.clear();
  g_buf.reserve(FLUSH_AT + 4096);
}

void out_flush() {
  if (!g_buf.empty()) {
    fwrite(g_buf.data(), 1, g_buf.size(), g_out);
    g_buf.clear();
  }
  fflush(g_out);
}

void out_write(const char *s, size_t n) {
  g_buf.append(s, n);
  if (g_buf.size() >= FLUSH_AT) {
    fwrite(g_buf.data(), 1, g_buf.size(), g_out);
    g_buf.clear();
  }
}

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

int fmt_14_9(char *buf, double v) {
  double a = std::fabs(v);
  if (!(a < 4.0e6)) {  // large values, infinities and NaN: the C library
    return snprintf(buf, 340, "%14.9f", v);
  }
  // a * 1e9 = p + e exactly; p rounds to the same integer as the exact
  // product except when p is a half-integer, where e decides.
  double p = a * 1e9;
  double e = std::fma(a, 1e9, -p);
  double fl = std::floor(p);
  double r;
  if (p - fl == 0.5) {
    r = e > 0 ? fl + 1 : e < 0 ? fl : std::nearbyint(p);
  } else {
    r = std::nearbyint(p);
  }
  uint64_t q = (uint64_t)r;
  uint64_t ip = q / 1000000000u;
  uint32_t fp = (uint32_t)(q % 1000000000u);
  char tmp[32];
  int n = 0;
  // fraction, last digit first
  for (int i = 0; i < 9; ++i) {
    tmp[n++] = (char)('0' + fp % 10);
    fp /= 10;
  }
  tmp[n++] = '.';
  do {
    tmp[n++] = (char)('0' + ip % 10);
    ip /= 10;
  } while (ip);
  if (std::signbit(v)) tmp[n++] = '-';
  int len = n < 14 ? 14 : n;
  int pad = len - n;
  for (int i = 0; i < pad; ++i) buf[i] = ' ';
  for (int i = 0; i < n; ++i) buf[pad + i] = tmp[n - 1 - i];
  buf[len] = '\0';
  return len;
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
  char *end = nullptr;
  errno = 0;
  double d = strtod(s, &end);
  if (end == s) return false;
  v = d;
  return true;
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
