// The lines of a results stream and the reading state its sections share:
// a stream with a one-line push-back, the data lines of a section, the
// words and numbers of a line, the input errors (a few shown, the rest
// counted) and the limits a stream's counts are held to.
#ifndef VELMOL_CORE_RESULTS_STREAM_H
#define VELMOL_CORE_RESULTS_STREAM_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "velmol/core/message.h"
#include "velmol/core/records.h"
#include "velmol/core/text_words.h"

namespace velmol {
namespace results_stream {

const int MAX_STREAM_ATOMS = 32766;
const int MAX_STREAM_BONDS = 32766;
// Largest history or table the reader allocates (bytes); larger announced
// counts are treated as an allocation failure instead of being attempted.
const double MAX_TABLE_BYTES = 1.5e9;
// Line errors of a read that are shown (see line_error_shown).
const int SHOWN_LINE_ERRORS = 10;

// A diagnostic through the message routine (never cut short).
#define rmsg(...) core_messagef("Read", MSG_WARNING, __VA_ARGS__)

// One stream with a one-line push-back. size is the byte count of the
// whole stream (a regular file, or the spooled copy of a pipe).
struct stream {
    FILE *fp;
    std::string back;
    bool has_back = false;
    long long size = -1;
    int line_errors = 0;  // errors about its lines, shown or not
};

// Makes a stream the one whose line errors are counted on this thread, and
// at its end tells how many of them were not shown.
class counted_stream {
public:
    explicit counted_stream(stream *s);
    ~counted_stream();
    counted_stream(const counted_stream &) = delete;
    counted_stream &operator=(const counted_stream &) = delete;

private:
    stream *saved_;
};

// Bytes of the stream not yet read. Counts read from the stream size
// memory only as far as these bytes could fill it.
long long bytes_left(const stream &s);
// True when the rest of the stream can hold n history steps. A count it
// cannot hold is treated like one whose tables cannot be allocated.
bool steps_fit(const stream &s, int n);
// Reads one line piece of at most limit characters (newline included) into
// line. A longer line is returned in pieces. False at end of input.
bool get_piece(stream &s, std::string &line, int limit);
void push_back(stream &s, const std::string &line);
// Next data line of a section: false at end of input or at a "$" line,
// which is pushed back.
bool data_line(stream &s, std::string &line, int limit);
// The rest of a section, its blank lines left out.
std::vector<std::string> section_lines(stream &s, int limit);
// Skips the rest of a section.
void skip_section(stream &s);
bool blank_line(const std::string &line);
// True where line begins with the first n characters of key.
bool starts(const std::string &line, const char *key, size_t n);

using coretext::to_int;
using coretext::words;

// A whole word that is a plain number.
bool to_double(const std::string &w, double &v);
// Leading numbers of a text (stops at the first word that is not one).
int numbers(const char *text, double *out, int max);
// The line without its line end.
std::string chomp(const std::string &s);
// A count or number read as a double, as an int: NaN counts as 0 and values
// beyond the int range are held at its ends (a cast would be undefined).
int count_of(double v);
// Whether an error about one line is shown: the first few of a read are,
// the rest only counted (a line of megabytes is read in thousands of
// pieces, each of them an error), and the count is told at the end.
bool line_error_shown();
// "Input error on line:", when line errors are still shown.
void input_error(const std::string &line);

// Work tables of the basis sections.
struct basis_group {
    std::vector<basis_shell> shells;
    bool present = false;
};

struct reader {
    stream s;
    model *m = nullptr;
    bool failed = false;
    bool have_connectivity = false;
    int *bonds_given, *sybyl_given, *uff_given;
    // $coord line number (from 1) -> stored atom index, -1 for skipped lines.
    std::vector<int> atom_map;
    std::vector<int> group_of;        // basis group of every atom (0 none)
    std::vector<basis_group> groups;  // by group number
    bool basis_bad = false;
    int last_ncoef = -1;  // coefficient count of the last orbital header
};

// Says msg and fails the read.
void fail(reader &r, const char *msg);
// Whether a position on file (Angstrom, a factor applied) is one a
// molecule can have: finite and within VEL_MAX_COORDINATE. Anything beyond
// is no molecule's, and would leave the view nothing to fit; the read
// fails with the line.
bool usable_angstrom(reader &r, const double *v, double factor, const std::string &line);
// Maps an atom number of the file (from 1) to the stored index, -1 if none.
int map_atom(const reader &r, int n);
// True when a table of n1 x n2 elements of elem bytes may be allocated.
bool table_fits(double n1, double n2, double elem);
// Atoms a history step holds (at least one).
int history_atoms(const model *m);

}  // namespace results_stream
}  // namespace velmol

#endif
