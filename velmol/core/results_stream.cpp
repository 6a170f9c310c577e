#include "velmol/core/results_stream.h"

#include <cctype>
#include <cstring>

#include "util/numbers.h"

namespace velmol {
namespace results_stream {

namespace {

// The stream of the reader running on this thread, whose line errors are
// counted.
thread_local stream *t_current = nullptr;

}  // namespace

// Bytes of the stream not yet read. Counts read from the stream size
// memory only as far as these bytes could fill it.
long long bytes_left(const stream &s)
{
    long pos = std::ftell(s.fp);
    long long left = s.size >= 0 && pos >= 0 ? s.size - pos : 0;
    if (s.has_back) left += (long long)s.back.size();
    return left > 0 ? left : 0;
}

// The shortest line that can hold one history step (a block tag or a pair
// of numbers with its newline).
const int MIN_STEP_BYTES = 4;

// True when the rest of the stream can hold n history steps. A count it
// cannot hold is treated like one whose tables cannot be allocated.
bool steps_fit(const stream &s, int n)
{
    return n <= bytes_left(s) / MIN_STEP_BYTES + 1;
}

// Reads one line piece of at most limit characters (newline included) into
// line. A longer line is returned in pieces. False at end of input.
bool get_piece(stream &s, std::string &line, int limit)
{
    if (s.has_back) {
        s.has_back = false;
        line = s.back;
        return true;
    }
    char buf[1024];
    int cap = limit + 1;
    if (cap > (int)sizeof buf) cap = sizeof buf;
    if (!std::fgets(buf, cap, s.fp)) return false;
    line = buf;
    return true;
}

void push_back(stream &s, const std::string &line)
{
    s.back = line;
    s.has_back = true;
}

// Next data line of a section: false at end of input or at a "$" line,
// which is pushed back.
bool data_line(stream &s, std::string &line, int limit)
{
    if (!get_piece(s, line, limit)) return false;
    if (!line.empty() && line[0] == '$') {
        push_back(s, line);
        return false;
    }
    return true;
}

std::vector<std::string> section_lines(stream &s, int limit)
{
    std::vector<std::string> lines;
    std::string line;
    while (data_line(s, line, limit))
        if (!blank_line(line)) lines.push_back(line);
    return lines;
}

// Skips the rest of a section.
void skip_section(stream &s)
{
    std::string line;
    while (data_line(s, line, 999)) {}
}

bool blank_line(const std::string &line)
{
    for (char c : line)
        if (!std::isspace((unsigned char)c)) return false;
    return true;
}

bool starts(const std::string &line, const char *key, size_t n)
{
    return line.compare(0, n, key, n) == 0;
}

bool to_double(const std::string &w, double &v)
{
    if (w.empty()) return false;
    return parse_number(w.c_str(), &v, NUM_PLAIN);
}

// Leading numbers of a text (stops at the first word that is not one).
int numbers(const char *text, double *out, int max)
{
    std::vector<std::string> w = words(text);
    int n = 0;
    for (size_t i = 0; i < w.size() && n < max; i++) {
        double v;
        if (!to_double(w[i], v)) break;
        out[n++] = v;
    }
    return n;
}

std::string chomp(const std::string &s)
{
    std::string t = s;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
}

// A count or number read as a double, as an int: NaN counts as 0 and values
// beyond the int range are held at its ends (a cast would be undefined).
int count_of(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483647.0) return -2147483647;
    return (int)v;
}

bool line_error_shown()
{
    if (!t_current) return true;
    if (++t_current->line_errors <= SHOWN_LINE_ERRORS) return true;
    return false;
}

void input_error(const std::string &line)
{
    if (line_error_shown()) rmsg("Input error on line:\n %s", line.c_str());
}

counted_stream::counted_stream(stream *s) : saved_(t_current)
{
    t_current = s;
}

counted_stream::~counted_stream()
{
    int more = t_current->line_errors - SHOWN_LINE_ERRORS;
    if (more > 0) rmsg("%d more input errors were not shown.\n", more);
    t_current = saved_;
}

void fail(reader &r, const char *msg)
{
    rmsg("%s", msg);
    r.failed = true;
}

// ---------------------------------------------------------------- sections

// Whether a position on file (Angstrom, a factor applied) is one a
// molecule can have: finite and within VEL_MAX_COORDINATE. Anything beyond
// is no molecule's, and would leave the view nothing to fit; the read
// fails with the line.
bool usable_angstrom(reader &r, const double *v, double factor, const std::string &line)
{
    if (coordinates_in_range(v, factor)) return true;
    rmsg("A coordinate beyond %.0f Angstrom on line:\n %s", VEL_MAX_COORDINATE, line.c_str());
    r.failed = true;
    return false;
}

// Maps an atom number of the file (from 1) to the stored index, -1 if none.
int map_atom(const reader &r, int n)
{
    if (n < 1) return -1;
    if (r.atom_map.empty()) return -1;
    if ((size_t)n > r.atom_map.size()) return -1;
    return r.atom_map[n - 1];
}

bool table_fits(double n1, double n2, double elem)
{
    return n1 * n2 * elem <= MAX_TABLE_BYTES;
}

int history_atoms(const model *m)
{
    return m->nr_atoms > 0 ? m->nr_atoms : 1;
}

}  // namespace results_stream
}  // namespace velmol
