// Output buffer, number formatting, line reading and diagnostics.
#include "logsift/logsift.h"
#include "util/atomic_file.h"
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
// 1,048,576 + 65,536 = 1,114,112 bytes. The extra 64 KiB is the largest piece out_reserve
// promises, so such a piece fits once the buffer is drained.
const size_t BUF_CAP = (1 << 20) + (1 << 16);
// The program's one output: its streams and the buffer of what is not yet
// written (logsift filters one input to one output per process).
struct output {
    FILE *out = stdout;
    FILE *err = stderr;
    // Empty until first used; its size then stays BUF_CAP, and len alone says how much of it is
    // pending text.
    std::vector<char> buf;
    size_t len = 0;
} g_output;
}  // namespace

void out_init(FILE *out, FILE *err)
{
    g_output.out = out ? out : stdout;
    g_output.err = err ? err : stderr;
    if (g_output.buf.size() != BUF_CAP) g_output.buf.assign(BUF_CAP, '\0');
    // Text still pending from an earlier run is dropped here, not written, so a run has to end
    // with out_flush.
    g_output.len = 0;
}

static void out_drain()
{
    if (g_output.len) fwrite(g_output.buf.data(), 1, g_output.len, g_output.out);
    g_output.len = 0;
}

void out_flush()
{
    out_drain();
    fflush(g_output.out);
}

void out_write(const char *s, size_t n)
{
    if (g_output.buf.size() != BUF_CAP) g_output.buf.assign(BUF_CAP, '\0');
    // Draining first keeps the piece in one stretch: with 1,114,000 bytes pending, a piece of 200
    // would end at 1,114,200, past the capacity.
    if (g_output.len + n > BUF_CAP) out_drain();
    // A piece larger than the whole buffer goes straight to the stream. The test above has already
    // drained the earlier text, so the order of the output holds.
    if (n > BUF_CAP) {
        fwrite(s, 1, n, g_output.out);
        return;
    }
    memcpy(g_output.buf.data() + g_output.len, s, n);
    g_output.len += n;
}

char *out_reserve(size_t n)
{
    if (g_output.buf.size() != BUF_CAP) g_output.buf.assign(BUF_CAP, '\0');
    if (g_output.len + n > BUF_CAP) out_drain();
    // len is not moved yet: the characters count only once out_commit is given their end, and
    // another write before that would land on the same place.
    return g_output.buf.data() + g_output.len;
}

void out_commit(const char *end)
{
    // end must point into the buffer, at or after the pointer out_reserve returned.
    g_output.len = (size_t)(end - g_output.buf.data());
}

void out_puts(const char *s)
{
    out_write(s, strlen(s));
}

void out_printf(const char *fmt, ...)
{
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
    // n leaves out the terminating zero, hence the extra byte, which is not passed on. The first
    // vsnprintf used up ap, so it is started again.
    std::string big((size_t)n + 1, '\0');
    va_start(ap, fmt);
    vsnprintf(&big[0], big.size(), fmt, ap);
    va_end(ap);
    out_write(big.data(), (size_t)n);
}

void err_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(g_output.err, fmt, ap);
    va_end(ap);
    fflush(g_output.err);
}

int fmt_14_9(char *buf, double v)
{
    return format_fixed(buf, v, 9, 14);  // "%14.9f", the suite's exact writer
}

// ------------------------------------------------------------ lines

FILE *job_file_open(const std::string &path)
{
    // the only .out read is the one the user named
    const bool named = path.size() >= 4 && path.compare(path.size() - 4, 4, ".out") == 0;
    const char *why = nullptr;
    FILE *fp = named ? named_file_fopen(path.c_str(), &why) : read_file_fopen(path.c_str(), &why);
    // errno must still be the one the open left, so no call may come between. Other failures stay
    // silent here and are left to the caller.
    if (!fp && why && read_refused_by_rule(errno)) err_printf("%s is not read: %s.\n", path.c_str(), why);
    return fp;
}

bool lf_open(line_file &f, const std::string &path)
{
    f.path = path;
    f.lineno = 0;
    f.pushed.clear();
    f.fp = job_file_open(path);
    if (!f.fp) {
        read_error(path.c_str(), nullptr, 0);
        return false;
    }
    return true;
}

void lf_close(line_file &f)
{
    if (f.fp) fclose(f.fp);
    f.fp = nullptr;
    f.pushed.clear();
}

bool lf_read(line_file &f, std::string &line)
{
    if (!f.pushed.empty()) {
        // The line pushed last comes back first, and lineno returns to the value it had when that
        // line was first read.
        line.swap(f.pushed.back());
        f.pushed.pop_back();
        ++f.lineno;
        return true;
    }
    if (!f.fp) return false;
    char buf[500];
    // The newline stays in the line. Of an overlong line only the last piece has one, and each
    // piece adds one to lineno.
    if (!fgets(buf, sizeof buf, f.fp)) return false;
    line.assign(buf);
    ++f.lineno;
    return true;
}

void unget_line(line_file &f, const std::string &line)
{
    f.pushed.push_back(line);
    --f.lineno;
}

bool lf_find(line_file &f, const char *text, std::string &line)
{
    while (lf_read(f, line))
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void read_error(const char *path, const char *line, int lineno)
{
    if (line || lineno)
        err_printf("Input error in %s on line [%d]:\n %s\n", path, lineno, line ? line : "");
    else
        err_printf("Unable to open %s file.\n", path);
}

void split_words(const std::string &line, std::vector<std::string> &words)
{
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

bool parse_num(const std::string &w, double &v)
{
    const char *s = w.c_str();
    return read_number(s, &v, NUM_FORTRAN_D) != nullptr;
}

bool parse_int(const std::string &w, int &v)
{
    const char *s = w.c_str();
    char *end = nullptr;
    errno = 0;
    long d = strtol(s, &end, 10);
    // Only the start of the word has to be a number: "12)" gives 12, while "x12" fails. v is left
    // alone on failure.
    if (end == s || errno || d < -2147483647L || d > 2147483647L) return false;
    v = (int)d;
    return true;
}

bool blank_line(const std::string &line)
{
    // An empty string counts as blank too.
    for (char c : line)
        if (!isspace((unsigned char)c)) return false;
    return true;
}

}  // namespace logsift
