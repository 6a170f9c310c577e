// Streams, stopping, keyword input readers and small numeric routines.
#include "geomrelax/geomrelax.h"
#include "util/numbers.h"

#include "util/atomic_file.h"
#include "util/geometry.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace geomrelax {

namespace {
// write(2) may take fewer bytes than offered, so pointer and length advance by what was taken: if
// 60 of 100 bytes go out, the next call offers the last 40.
void write_all(int fd, const char *p, size_t len)
{
    while (len > 0) {
        ssize_t w = ::write(fd, p, len);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;  // the reader has gone; nothing to tell it
        p += w;
        len -= (size_t)w;
    }
}

// Standard output is read by the builder while the program runs, from a
// pipe with non-blocking reads: every write(2) holds whole lines and at
// most PIPE_BUF bytes, which a pipe delivers in one piece.
void write_out(ff_streams &io, const char *p, size_t len)
{
    // An output function set in io takes the place of descriptor 1. It gets pointer and length,
    // since the line buffer holds no terminating zero.
    if (io.output)
        io.output(p, len);
    else
        write_all(1, p, len);
}

// The path of a file of unit 8.
std::string unit8_path(const ff_streams &io, const char *name)
{
    return io.dir.empty() ? std::string(name) : io.dir + "/" + name;
}

// A file of an earlier run under the name of one that could not be written
// would look like this run's: it goes.
void remove_stale(const ff_streams &io, const char *name)
{
    struct stat st;
    std::string path = unit8_path(io, name);
    // lstat does not follow a symbolic link, so only a regular file of that name is removed; a
    // link, directory or device stays.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

// Tells the builder (standard output) and the user (standard error) that a
// file of unit 8 could not be written.
void report_file_failure(ff_streams &io, const char *name, int err)
{
    std::string msg = std::string("  Unable to write the file ") + name +
                      " in the working directory: " + std::strerror(err);
    // Flushed at once, so that the builder has the message before the same text goes to standard
    // error without its two leading blanks.
    ff_out(io, msg.c_str());
    ff_out_flush(io);
    std::fprintf(stderr, "%s\n", msg.c_str() + 2);
    remove_stale(io, name);
}

// Commits a file of unit 8; false (reported) when it could not be written.
bool close_unit8(ff_streams &io, FILE *&f, const char *name)
{
    // A file that was never opened counts as success, so a run without unit 8 output ends well.
    if (!f) return true;
    int ok = atomic_file_commit(f);
    // errno is saved straight after the commit, before later library calls can change it; EIO
    // stands in when it is 0.
    int err = errno;
    // f refers to the member of io: once it is null, the destructor does not abort a file that was
    // already committed.
    f = nullptr;
    if (!ok) report_file_failure(io, name, err ? err : EIO);
    return ok != 0;
}

// One record of 80 characters: longer lines are cut, shorter ones padded.
// Returns false at the end of the input.
bool read_record(ff_streams &io, int unit, char rec[81])
{
    (void)unit;
    FILE *in = io.input ? io.input : stdin;
    int len = 0;
    int c;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        // Characters past the 80th are read and dropped, so the next call starts at the next line
        // and not in the tail of this one.
        if (len < 80) rec[len++] = (char)c;
    }
    // An empty line gives a record of 80 blanks and a last line without a newline still counts;
    // only a call that reads no character at all reports the end.
    if (!any) return false;
    if (len > 0 && rec[len - 1] == '\r') --len;
    while (len < 80) rec[len++] = ' ';
    rec[80] = '\0';
    return true;
}

// First free-format item of text: leading blanks skipped, ends at a blank,
// a comma or a slash.
std::string first_item(const char *text)
{
    while (*text == ' ' || *text == '\t') ++text;
    // "  12,5" gives "12"; text that starts with a comma or a slash gives an empty item, which
    // both parse_long and parse_real refuse.
    std::string s;
    while (*text && *text != ' ' && *text != '\t' && *text != ',' && *text != '/') s += *text++;
    return s;
}

// The whole string must be a decimal number: "12" is taken, "12x" and the empty string are
// refused.
bool parse_long(const std::string &s, long &v)
{
    if (s.empty()) return false;
    char *end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    return *end == '\0';
}

bool parse_real(std::string s, double &v)
{
    if (s.empty()) return false;
    return parse_number(s.c_str(), &v, NUM_FORTRAN_D);
}

// An F16.10 field: blanks ignored, empty is 0, no decimal point means ten
// implied decimals.
// The characters of a fixed field without its blanks.
std::string unblanked(const char *field, int w)
{
    // Blanks inside a number vanish too, so "1 2 3" reads as 123.
    std::string s;
    for (int i = 0; i < w; ++i)
        if (field[i] != ' ') s += field[i];
    return s;
}

// With a decimal point the text is read as it stands. Without one, the mantissa is a whole number
// times 1e-10, then scaled by the exponent: "15000000000" gives 1.5 and "15000000000E2" gives 150.
bool parse_fixed(const char *field, int w, double &v)
{
    std::string s = unblanked(field, w);
    if (s.empty()) {
        v = 0.0;
        return true;
    }
    if (s.find('.') != std::string::npos) return parse_real(s, v);
    std::string mant = s, expo;
    size_t e = s.find_first_of("eEdD");
    if (e != std::string::npos) {
        mant = s.substr(0, e);
        expo = s.substr(e + 1);
    }
    long m = 0, x = 0;
    if (!parse_long(mant, m)) return false;
    // An exponent letter with nothing after it counts as exponent 0, while a letter with no digits
    // before it has already failed on the empty mantissa.
    if (!expo.empty() && !parse_long(expo, x)) return false;
    v = (double)m * 1e-10 * std::pow(10.0, (double)x);
    return true;
}

// An I3 field: blanks ignored, empty is 0.
bool parse_int_field(const char *field, int w, int &v)
{
    std::string s = unblanked(field, w);
    if (s.empty()) {
        v = 0;
        return true;
    }
    long l = 0;
    if (!parse_long(s, l)) return false;
    v = (int)l;
    return true;
}
}  // namespace

// ff_close_streams sets both pointers to null, so a file still open here belongs to a run that did
// not close its streams; it is aborted, not committed.
ff_streams::~ff_streams()
{
    if (detail) atomic_file_abort(detail);
    if (fort8) atomic_file_abort(fort8);
}

int ff_open_detail(ff_streams &io)
{
    if (io.detail) return 0;
    io.detail = atomic_file_open(unit8_path(io, "debug").c_str());
    if (io.detail) return 0;
    std::string msg = std::string("Unable to write the Detail File debug: ") + std::strerror(errno);
    // The error text is already in msg, so the calls made here may change errno.
    remove_stale(io, "debug");
    // io.detail is null at this point, so the unit 8 copy of this error goes to fort.8.
    return nerror(io, 9, "File IO routine <ff_open_detail>", msg.c_str(), 0, 0);
}

bool ff_detail_is_open(const ff_streams &io)
{
    return io.detail != nullptr;
}

// Lines go to the debug file while it is open, otherwise to fort.8, which is created only when the
// first such line arrives.
void ff_unit8(ff_streams &io, const char *line)
{
    FILE *f = io.detail;
    if (!f) {
        if (!io.fort8 && !io.fort8_failed) {
            io.fort8 = atomic_file_open(unit8_path(io, "fort.8").c_str());
            if (!io.fort8) {
                // Remembers the failure, so that it is reported once; later lines are dropped
                // without another attempt to open the file.
                io.fort8_failed = true;
                report_file_failure(io, "fort.8", errno);
            }
        }
        f = io.fort8;
    }
    if (!f) return;
    std::fputs(line, f);
    std::fputc('\n', f);
}

void ff_record(ff_streams &io, const char *text)
{
    std::string r = " ";
    r += text;
    ff_unit8(io, r.c_str());
}

int ff_check_detail(ff_streams &io)
{
    if (!io.detail) return 0;
    // The flush brings out a write error, such as a full disk, that buffering would hide; ferror
    // catches one from an earlier write.
    if (std::fflush(io.detail) == 0 && !std::ferror(io.detail)) return 0;
    int err = errno ? errno : EIO;
    atomic_file_abort(io.detail);
    // With the pointer null, later lines go to fort.8 and ff_close_streams no longer sees this
    // failure, so the caller must act on the code returned here.
    io.detail = nullptr;
    report_file_failure(io, "debug", err);
    return FF_STOP_ERROR;
}

void ff_out(ff_streams &io, const char *line)
{
    size_t len = std::strlen(line);
    // The extra byte is for the newline. Flushing before the copy keeps a line from being split
    // between two writes.
    if (io.out_len + len + 1 > sizeof io.out) ff_out_flush(io);
    // A line longer than the whole buffer is written directly; the flush above has emptied the
    // buffer, so the order of lines holds.
    if (len + 1 > sizeof io.out) {
        write_out(io, line, len);
        write_out(io, "\n", 1);
        return;
    }
    std::memcpy(io.out + io.out_len, line, len);
    io.out_len += len;
    io.out[io.out_len++] = '\n';
}

void ff_out_flush(ff_streams &io)
{
    // Taken before the write: an output that writes again meets an empty buffer.
    size_t len = io.out_len;
    io.out_len = 0;
    if (len > 0) write_out(io, io.out, len);
}

int ff_close_streams(ff_streams &io)
{
    ff_out_flush(io);
    bool ok = close_unit8(io, io.detail, "debug");
    // The call stands to the left of &&, so fort.8 is committed even when the debug file failed.
    ok = close_unit8(io, io.fort8, "fort.8") && ok;
    return ok ? 0 : FF_STOP_ERROR;
}

int ff_finish(ff_streams &io, int stop)
{
    int closed = ff_close_streams(io);
    // A failure to close counts only when the run had no stop code yet, so the first cause of the
    // stop is kept.
    if (stop == 0) stop = closed;
    const char *text = nullptr;
    if (stop == FF_STOP_MEMORY)
        text = "9";
    else if (stop == FF_STOP_CYCLES)
        text = "666";
    else if (stop == FF_STOP_TERM)
        text = "666";
    else if (stop != 0)
        text = "*** GEOMRELAX Error Termination ***";
    // Every end without a result says so on standard output: the cycle
    // limit in its own line (written by the optimizer), the capacity test in
    // its message, everything else in the termination line.
    if (stop == FF_STOP_ERROR || stop == FF_STOP_TERM) {
        // The buffer was flushed when the streams were closed, so this line needs a flush of its
        // own.
        ff_out(io, "*** GEOMRELAX Error Termination ***");
        ff_out_flush(io);
    }
    if (!text) return 0;
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    return 1;
}

// out must have room for w + 1 characters. With w = 6 and d = 2, 3.14159 gives "  3.14", while
// -1234.5 needs eight characters and gives six asterisks.
void ff_fmt_f(char *out, int w, int d, double v)
{
    char buf[128];
    int len = std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
    // Infinity and NaN could fit the width as words, so they are tested apart and become asterisks
    // as well.
    if (len > w || len < 0 || !std::isfinite(v)) {
        std::memset(out, '*', (size_t)w);
        out[w] = '\0';
        return;
    }
    std::memcpy(out, buf, (size_t)len + 1);
}

// Follows the overflow rule of ff_fmt_f: 1234 in a field of 3 gives "***". out must hold w + 1
// characters.
void ff_fmt_i(char *out, int w, long v)
{
    char buf[64];
    int len = std::snprintf(buf, sizeof buf, "%*ld", w, v);
    if (len > w) {
        std::memset(out, '*', (size_t)w);
        out[w] = '\0';
        return;
    }
    std::memcpy(out, buf, (size_t)len + 1);
}

// Returns FF_STOP_ERROR, so that a reader can report and give up in one return statement.
int nerror(ff_streams &io, int num, const char *routine, const char *message, long v1, long v2)
{
    std::string r1 = " ** Error no. ";
    r1 += " " + std::to_string(num);
    r1 += " in ";
    r1 += routine;
    r1 += " **";
    std::string r2 = "  ";
    r2 += message;
    // Two zeros mean no parameters; if either is nonzero both are printed, so 3 and 0 give
    // "parameters: 3 0".
    if (v1 != 0 || v2 != 0) {
        r2 += " parameters:";
        r2 += " " + std::to_string(v1);
        r2 += " " + std::to_string(v2);
    }
    // The block goes to standard output as well, where the builder reads
    // it before the termination line.
    ff_out(io, r1.c_str());
    ff_out(io, r2.c_str());
    ff_unit8(io, r1.c_str());
    ff_unit8(io, r2.c_str());
    return FF_STOP_ERROR;
}

// A request equal to what is available passes. The code returned otherwise makes ff_finish leave
// out the termination line on standard output, as this message already tells the reason.
int memchk(ff_streams &io, long available, long requested, int namelen, const char *name)
{
    if (requested <= available) return 0;
    std::string nm(name, (size_t)std::min<long>(namelen, (long)std::strlen(name)));
    char line[160];
    ff_out(io, "");
    std::snprintf(line, sizeof line, "  ***ERROR*** Insufficient Scratch Memory in Subroutine %12s",
                  nm.c_str());
    ff_out(io, line);
    std::snprintf(line, sizeof line, "     Available: %12ld   Requested: %12ld", available, requested);
    ff_out(io, line);
    return FF_STOP_MEMORY;
}

// Searches forward from the current position and never rewinds, so keywords must be asked for in
// the order of the input; records passed over are lost to later calls. The keyword must start in
// the first column. Kind 0 only finds it, 1 reads an integer, 2 a real, and any other kind 20
// characters of text.
int rdcntrl(ff_streams &io, int unit, int keylen, const char *keyword, int kind, int &ival, double &rval,
            char *text)
{
    char rec[81];
    for (;;) {
        if (!read_record(io, unit, rec)) {
            std::string msg = "Unable to find Keyword ";
            msg += keyword;
            msg += " in <ffdata> file ";
            return nerror(io, 2, "File IO routine <rdcntrl>", msg.c_str(), 0, 0);
        }
        if (std::strncmp(rec, keyword, (size_t)keylen) == 0) break;
    }
    const char *rest = rec + keylen;
    if (kind == 0) return 0;
    std::string item = first_item(rest);
    std::string bad = std::string("Unable to read the value of Keyword ") + keyword;
    if (kind == 1) {
        long v = 0;
        // Keeps the value within int before the cast; a refused value leaves ival untouched.
        if (!parse_long(item, v) || v < -2147483647L || v > 2147483647L)
            return nerror(io, 7, "File IO routine <rdcntrl>", bad.c_str(), 0, 0);
        ival = (int)v;
    } else if (kind == 2) {
        double v = 0;
        if (!parse_real(item, v)) return nerror(io, 7, "File IO routine <rdcntrl>", bad.c_str(), 0, 0);
        rval = v;
    } else {
        // text needs 21 characters, and keylen may be at most 60 for the 20 characters to lie
        // within the record.
        std::memcpy(text, rest, 20);
        text[20] = '\0';
        int count = 0;
        // Blanks are squeezed out and counted off: "A B" becomes "AB" followed by blanks, and ival
        // becomes 2.
        rmblank(20, text, count);
        ival = count;
    }
    return 0;
}

int getcoord(ff_streams &io, int unit, int n, double *coords, int *types)
{
    char rec[81];
    for (;;) {
        if (!read_record(io, unit, rec))
            return nerror(io, 5, "File IO routine <getcoord>",
                          "Unable to find Section $coordinates in <ffdata> file", 0, 0);
        if (std::strncmp(rec, "$coordinates", 12) == 0) break;
    }
    for (int i = 0; i < n; ++i) {
        if (!read_record(io, unit, rec))
            return nerror(io, 5, "File IO routine <getcoord>", "Coordinate Section ends before the last Atom",
                          i + 1, n);
        double v[3];
        int t = 0;
        // Three fields of 16 characters, then the type at offsets 55 to 57; the characters between
        // are not read. A blank field gives 0, not an error.
        bool ok = parse_fixed(rec, 16, v[0]) && parse_fixed(rec + 16, 16, v[1]) &&
                  parse_fixed(rec + 32, 16, v[2]) && parse_int_field(rec + 55, 3, t);
        if (!ok)
            return nerror(io, 5, "File IO routine <getcoord>", "Unreadable Coordinate Line of Atom", i + 1,
                          0);
        // NaN compares false with any limit, so it needs the isfinite test.
        for (double c : v)
            if (!std::isfinite(c) || std::fabs(c) > FF_MAX_COORDINATE)
                return nerror(io, 5, "File IO routine <getcoord>",
                              "Coordinate of Atom beyond 1.0E+05 Angstrom", i + 1, 0);
        // Stored only once the whole line has passed; after an error, the atoms before the bad
        // line are already in the arrays.
        coords[3 * i] = v[0];
        coords[3 * i + 1] = v[1];
        coords[3 * i + 2] = v[2];
        types[i] = t;
    }
    return 0;
}

// conn must hold n * n entries, where 0 means no bond. It is cleared before the search, so a
// failed read leaves no entries from earlier use.
int getcnnct(ff_streams &io, int unit, int n, int *conn)
{
    izero(n * n, conn);
    char rec[81];
    for (;;) {
        if (!read_record(io, unit, rec))
            return nerror(io, 6, "File IO routine <getcnnct>",
                          "Unable to find Section $connectivity in <ffdata> file", 0, 0);
        if (std::strncmp(rec, "$connectivity", 13) == 0) break;
    }
    int line = 0;
    for (;;) {
        if (!read_record(io, unit, rec))
            return nerror(io, 6, "File IO routine <getcnnct>", "Connectivity Section not closed by $end", 0,
                          0);
        if (std::strncmp(rec, "$end", 4) == 0) break;
        // Blank lines count too, so the number in the error message is the position after the
        // $connectivity line.
        ++line;
        // read_record pads to 80 characters, so a span of 80 means the whole record is blank.
        if (std::strspn(rec, " \t") == 80) continue;  // blank line
        // Three integers in free format.
        long v[3];
        int got = 0;
        const char *p = rec;
        while (got < 3) {
            while (*p == ' ' || *p == '\t' || *p == ',') ++p;
            if (!*p) break;
            std::string tok;
            while (*p && *p != ' ' && *p != '\t' && *p != ',' && *p != '/') tok += *p++;
            // A slash ends the token but is not skipped: before the third number it leaves an
            // empty token, and the line is refused.
            if (!parse_long(tok, v[got])) break;
            ++got;
        }
        if (got < 3)
            return nerror(io, 6, "File IO routine <getcnnct>", "Unreadable Connectivity Line", line, 0);
        if (v[0] < 1 || v[0] > n || v[1] < 1 || v[1] > n)
            return nerror(io, 6, "File IO routine <getcnnct>", "Atom out of Range in Connectivity Line", v[0],
                          v[1]);
        if (v[0] == v[1]) continue;  // an atom is not bonded to itself
        // Hydrogen-bond rows are contacts, not covalent bonds.
        int code = (v[2] == 7) ? 0 : (int)v[2];
        int a = (int)v[0] - 1, b = (int)v[1] - 1;
        // Both halves are set to keep the matrix symmetric: with n = 4, the row "1 3 2" puts 2 at
        // indices 8 and 2. A later row for the same pair replaces the earlier code.
        conn[b * n + a] = code;
        conn[a * n + b] = code;
    }
    return 0;
}

// ------------------------------------------------------------ numerics
void dzero(int n, double *a)
{
    for (int i = 0; i < n; ++i) a[i] = 0.0;
}
void izero(int n, int *a)
{
    for (int i = 0; i < n; ++i) a[i] = 0;
}
void vec_scale(int n, double f, double *v)
{
    for (int i = 0; i < n; ++i) v[i] *= f;
}
void vec_copy(int n, const double *src, double *dst)
{
    for (int i = 0; i < n; ++i) dst[i] = src[i];
}
double vec_dot(int n, const double *a, const double *b)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}
// A is stored by columns: {1, 2, 3, 4} times {1, 1} gives {4, 6}. y is cleared first and then
// summed into, so it must not overlap x or A.
void matvec(int n, const double *A, const double *x, double *y)
{
    for (int r = 0; r < n; ++r) y[r] = 0.0;
    for (int i = 0; i < n; ++i) {
        const double *col = A + (size_t)i * n;
        double xi = x[i];
        for (int r = 0; r < n; ++r) y[r] += col[r] * xi;
    }
}
void set_identity(int n, double value, double *A)
{
    // The count is formed in long, and the diagonal index below in size_t, so that n * n is not
    // computed in int.
    for (long i = 0; i < (long)n * n; ++i) A[i] = 0.0;
    for (int i = 0; i < n; ++i) A[(size_t)i * n + i] = value;
}
void cross_product(const double *u, const double *v, double *w)
{
    cross(u, v, w);
}
// Works in place, since k never passes i. The freed tail is filled with blanks and no terminating
// zero is written, so the caller sets its own.
void rmblank(int len, char *text, int &count)
{
    int k = 0;
    for (int i = 0; i < len; ++i)
        if (text[i] != ' ') text[k++] = text[i];
    count = k;
    for (int i = k; i < len; ++i) text[i] = ' ';
}

}  // namespace geomrelax
