#include "velmol/core/results_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/basis_functions.h"
#include "util/numbers.h"
#include "util/alloc.h"
#include "velmol/core/build_files.h"
#include "velmol/core/config.h"
#include "velmol/core/launcher.h"
#include "velmol/core/message.h"
#include "velmol/core/molecule_read.h"
#include "velmol/core/text_words.h"
#include "velmol/core/traj_grid.h"
#include "velmol/core/autodetect.h"
#include "velmol/core/typing.h"

namespace velmol {

namespace {

const int MAX_STREAM_ATOMS = 32766;
const int MAX_STREAM_BONDS = 32766;
// Largest history or table the reader allocates (bytes); larger announced
// counts are treated as an allocation failure instead of being attempted.
const double MAX_TABLE_BYTES = 1.5e9;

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

// The stream of the reader running on this thread, whose line errors are
// counted.
thread_local stream *t_current = nullptr;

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

using coretext::words;

bool to_double(const std::string &w, double &v)
{
    if (w.empty()) return false;
    return parse_number(w.c_str(), &v, NUM_PLAIN);
}

using coretext::to_int;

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

// Whether an error about one line is shown: the first few of a read are,
// the rest only counted (a line of megabytes is read in thousands of
// pieces, each of them an error), and the count is told at the end.
const int SHOWN_LINE_ERRORS = 10;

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

void read_coord(reader &r, const std::string &key)
{
    model *m = r.m;
    double factor = 1.0;
    {
        double v[1];
        if (key.size() > 6 && numbers(key.c_str() + 6, v, 1) == 1) factor = v[0];
    }
    if (!(std::fabs(factor) <= VEL_MAX_COORDINATE)) {
        rmsg("The $coord factor is beyond %.0f:\n %s", VEL_MAX_COORDINATE, key.c_str());
        r.failed = true;
        return;
    }
    // The section is taken whole first, so the record grows once.
    std::vector<std::string> lines;
    {
        std::string line;
        while (data_line(r.s, line, 179))
            if (!blank_line(line)) lines.push_back(line);
    }
    int want = m->nr_atoms + (int)lines.size();
    if (want > MAX_STREAM_ATOMS + 1) want = MAX_STREAM_ATOMS + 1;
    if (!reserve_model(m, want, m->nr_bonds)) {
        fail(r, "Cannot allocate memory!\n");
        return;
    }
    for (const std::string &line : lines) {
        std::vector<std::string> w = words(line.c_str());
        double x, y, z;
        if (w.size() < 4 || !to_double(w[0], x) || !to_double(w[1], y) || !to_double(w[2], z)) {
            input_error(line);
            r.atom_map.push_back(-1);
            continue;
        }
        if (m->nr_atoms >= MAX_STREAM_ATOMS) {
            rmsg("Exceeded the limit on # of atoms. %d \n", m->nr_atoms + 1);
            r.failed = true;
            return;
        }
        const double v[3] = {x, y, z};
        if (!usable_angstrom(r, v, factor, line)) return;
        char sym[8] = {0};
        std::strncpy(sym, w[3].c_str(), 7);
        int elem = get_atom_type_num(sym);
        double f = factor * ANG_TO_BOHR;
        int i = model_add_atom(m, elem, x * f, y * f, z * f);
        if (i < 0) {
            fail(r, "Cannot allocate memory!\n");
            return;
        }
        int syb = 32, uff = 0;
        if (w.size() >= 5) {
            syb = get_sybyl_type_num(w[4].c_str());
            if (syb < 0 || syb > 32) syb = 32;
        }
        if (w.size() >= 6) {
            uff = get_uff_type_num(w[5].c_str());
            if (uff < 0 || uff > 127) uff = 0;
        }
        m->sybyl_type[i] = syb;
        m->uff_type[i] = uff;
        *r.sybyl_given = w.size() >= 5;
        *r.uff_given = w.size() >= 6;
        r.atom_map.push_back(i);
    }
}

// Maps an atom number of the file (from 1) to the stored index, -1 if none.
int map_atom(const reader &r, int n)
{
    if (n < 1) return -1;
    if (r.atom_map.empty()) return -1;
    if ((size_t)n > r.atom_map.size()) return -1;
    return r.atom_map[n - 1];
}

void read_connectivity(reader &r)
{
    model *m = r.m;
    r.have_connectivity = true;
    std::vector<std::string> lines;
    {
        std::string line;
        while (data_line(r.s, line, 179))
            if (!blank_line(line)) lines.push_back(line);
    }
    int want = m->nr_bonds + (int)lines.size();
    if (want > MAX_STREAM_BONDS + 1) want = MAX_STREAM_BONDS + 1;
    if (!reserve_model(m, m->nr_atoms, want)) {
        fail(r, "Cannot allocate memory!\n");
        return;
    }
    for (const std::string &line : lines) {
        std::vector<std::string> w = words(line.c_str());
        int a, b, o;
        if (w.size() < 3 || !to_int(w[0], a) || !to_int(w[1], b) || !to_int(w[2], o)) {
            input_error(line);
            continue;
        }
        if (a < 1 || b < 1 || o < 1) {
            if (line_error_shown())
                rmsg("Input error on line:\n %s\nIgnoring connectivity information\n", line.c_str());
            m->nr_bonds = 0;
            return;
        }
        int ia = map_atom(r, a), ib = map_atom(r, b);
        if (ia < 0 || ib < 0 || ia == ib || o - 1 > BOND_UNKNOWN) {
            input_error(line);
            continue;
        }
        if (m->nr_bonds >= MAX_STREAM_BONDS) {
            rmsg("Exceeded the limit on # of bonds. %d \n", m->nr_bonds + 1);
            r.failed = true;
            return;
        }
        if (model_add_bond(m, ia, ib, o - 1) < 0) {
            fail(r, "Cannot allocate memory!\n");
            return;
        }
    }
}

bool table_fits(double n1, double n2, double elem)
{
    return n1 * n2 * elem <= MAX_TABLE_BYTES;
}

int history_atoms(const model *m)
{
    return m->nr_atoms > 0 ? m->nr_atoms : 1;
}

void read_opt_steps(reader &r, const std::string &key)
{
    calc_data *c = r.m->calc_data;
    double v[1];
    int n = numbers(key.c_str() + 19, v, 1) == 1 ? count_of(v[0]) : 0;
    if (n < 1) {
        fail(r, "Error - negative number of geometry optimization function\n");
        return;
    }
    std::free(c->opt_energy);
    std::free(c->opt_rmsg);
    std::free(c->opt_rmsd);
    dealloc_3d_double_block(c->opt_geom);
    c->opt_energy = nullptr;
    c->opt_rmsg = c->opt_rmsd = nullptr;
    c->opt_geom = nullptr;
    c->opt_steps = 0;
    c->opt_geom_read = 0;
    int na = history_atoms(r.m);
    if (!table_fits(n, na, 24) || !steps_fit(r.s, n)) {
        fail(r, "Error allocating memory for geometry optimization coordinates\n");
        return;
    }
    c->opt_energy = static_cast<double *>(std::calloc(n, sizeof(double)));
    c->opt_rmsg = static_cast<float *>(std::calloc(n, sizeof(float)));
    c->opt_rmsd = static_cast<float *>(std::calloc(n, sizeof(float)));
    c->opt_geom = alloc_3d_double_block(n, na, 3);
    if (!c->opt_energy || !c->opt_rmsg || !c->opt_rmsd || !c->opt_geom) {
        fail(r, "Error allocating memory for geometry optimization coordinates\n");
        return;
    }
    c->opt_steps = n;
    c->geom_atoms = na;
}

// Reads geometry blocks opened by `tag` into geom[N][geom_atoms][3]; lines
// beginning with `value_tag` (when given) call on_value for the current
// block. Returns with *nread the number of blocks begun.
template <class F>
void read_geom_blocks(reader &r, const char *tag, size_t taglen, const char *value_tag, size_t value_len,
                      double ***geom, int nsteps, int natoms, double &nread, const char *overflow, F on_value)
{
    std::string line;
    int cur = (int)nread - 1;
    int row = 0;
    bool skipping_block = false;
    while (data_line(r.s, line, 179)) {
        if (blank_line(line)) continue;
        if (starts(line, tag, taglen)) {
            cur++;
            row = 0;
            skipping_block = cur >= nsteps;
            if (!skipping_block) nread = cur + 1;
            continue;
        }
        if (value_tag && starts(line, value_tag, value_len)) {
            if (cur >= 0 && cur < nsteps) on_value(cur, line);
            continue;
        }
        if (cur < 0 || skipping_block) continue;
        double v[3];
        if (numbers(line.c_str(), v, 3) < 3) {
            input_error(line);
            continue;
        }
        if (row >= natoms || row >= r.m->nr_atoms) {
            rmsg("%s", overflow);
            skip_section(r.s);
            return;
        }
        if (!usable_angstrom(r, v, 1.0, line)) return;
        for (int k = 0; k < 3; k++) geom[cur][row][k] = v[k] * ANG_TO_BOHR;
        row++;
    }
}

void read_path(reader &r, const std::string &key)
{
    calc_data *c = r.m->calc_data;
    double v[1];
    int n = numbers(key.c_str() + 14, v, 1) == 1 ? count_of(v[0]) : 0;
    if (n < 1) {
        fail(r, "Error - negative number of reaction path steps\n");
        return;
    }
    std::free(c->path_energy);
    std::free(c->path_dos);
    dealloc_3d_double_block(c->path_geom);
    c->path_geom = nullptr;
    int na = history_atoms(r.m);
    c->path_steps = 0;
    c->path_geom_read = 0;
    if (!table_fits(n, na, 24) || !steps_fit(r.s, n)) {
        c->path_energy = c->path_dos = nullptr;
        fail(r, "Error - allocating memory for reaction path coordinates\n");
        return;
    }
    c->path_energy = static_cast<double *>(std::calloc(n, sizeof(double)));
    c->path_dos = static_cast<double *>(std::calloc(n, sizeof(double)));
    c->path_geom = alloc_3d_double_block(n, na, 3);
    if (!c->path_energy || !c->path_dos || !c->path_geom) {
        fail(r, "Error - allocating memory for reaction path coordinates\n");
        return;
    }
    c->path_steps = n;
    c->geom_atoms = na;
    read_geom_blocks(r, "pathgeom", 8, "path energy", 11, c->path_geom, n, na, c->path_geom_read,
                     "Too many atom coordinates in reaction path! - Ignoring extras.\n",
                     [&](int cur, const std::string &line) {
                         std::vector<std::string> w = words(line.c_str() + 11);
                         double e, d;
                         if (w.size() < 3 || !to_double(w[0], e) || !to_double(w[2], d)) {
                             input_error(line);
                             return;
                         }
                         c->path_energy[cur] = e;
                         c->path_dos[cur] = d;
                     });
}

bool alloc_scan(reader &r, int n)
{
    calc_data *c = r.m->calc_data;
    std::free(c->scan_energy);
    std::free(c->scan_value);
    dealloc_3d_double_block(c->scan_geom);
    c->scan_geom = nullptr;
    c->scan_energy = c->scan_value = nullptr;
    c->scan_steps = 0;
    c->scan_geom_read = 0;
    int na = history_atoms(r.m);
    if (table_fits(n, na, 24) && steps_fit(r.s, n)) {
        c->scan_energy = static_cast<double *>(std::calloc(n, sizeof(double)));
        c->scan_value = static_cast<double *>(std::calloc(n, sizeof(double)));
        c->scan_geom = alloc_3d_double_block(n, na, 3);
    }
    if (!c->scan_energy || !c->scan_value || !c->scan_geom) {
        fail(r, "Error - allocating memory for potential scan coordinates\n");
        return false;
    }
    c->scan_steps = n;
    c->geom_atoms = na;
    return true;
}

void read_scan_blocks(reader &r)
{
    calc_data *c = r.m->calc_data;
    read_geom_blocks(r, "scangeom", 8, "scanned value", 13, c->scan_geom, c->scan_steps, c->geom_atoms,
                     c->scan_geom_read, "Too many atom coordinates in potential scan! - Ignoring extras.\n",
                     [&](int cur, const std::string &line) {
                         std::vector<std::string> w = words(line.c_str() + 13);
                         double val, e;
                         if (w.size() < 3 || !to_double(w[0], val) || !to_double(w[2], e)) {
                             input_error(line);
                             return;
                         }
                         c->scan_value[cur] = val;
                         c->scan_energy[cur] = e;
                     });
}

void read_scan(reader &r, const std::string &key)
{
    double v[1];
    int n = numbers(key.c_str() + 15, v, 1) == 1 ? count_of(v[0]) : 0;
    if (n < 1) {
        fail(r, "Error - negative number of potential scan steps\n");
        return;
    }
    if (!alloc_scan(r, n)) return;
    read_scan_blocks(r);
}

void read_scanned_atoms(reader &r, const std::string &key)
{
    calc_data *c = r.m->calc_data;
    std::vector<std::string> w = words(key.c_str() + 15);
    int got = 0, at[4] = {-1, -1, -1, -1};
    for (size_t i = 0; i < w.size() && got < 4; i++) {
        int n;
        if (!to_int(w[i], n)) break;
        at[got++] = map_atom(r, n);
    }
    bool ok = got >= 2;
    for (int i = 0; i < got; i++)
        if (at[i] < 0) ok = false;
    if (!ok) {
        input_error(key);
        return;
    }
    for (int i = 0; i < 4; i++) c->scan_atoms[i] = at[i];
}

void read_opt_lines(reader &r)
{
    calc_data *c = r.m->calc_data;
    if (c->opt_steps <= 0) {
        skip_section(r.s);
        return;
    }
    std::string line;
    int i = 0;
    while (data_line(r.s, line, 999)) {
        if (blank_line(line)) continue;
        if (i >= c->opt_steps) continue;
        std::vector<std::string> w = words(line.c_str());
        double e, g, d;
        if (w.size() < 7 || !to_double(w[2], e) || !to_double(w[4], g) || !to_double(w[6], d)) {
            input_error(line);
            continue;
        }
        c->opt_energy[i] = e;
        c->opt_rmsg[i] = (float)g;
        c->opt_rmsd[i] = (float)d;
        i++;
    }
}

void read_opt_geoms(reader &r)
{
    calc_data *c = r.m->calc_data;
    if (c->opt_steps <= 0 || !c->opt_geom) {
        skip_section(r.s);
        return;
    }
    double nread = c->opt_geom_read;
    read_geom_blocks(r, "optgeom", 7, nullptr, 0, c->opt_geom, c->opt_steps, c->geom_atoms, nread,
                     "Too many atom coordinates in optimization history! - Ignoring extras.\n",
                     [](int, const std::string &) {});
    c->opt_geom_read = (int)nread;
}

void read_scan_geoms(reader &r)
{
    calc_data *c = r.m->calc_data;
    if (c->scan_steps <= 0 || !c->scan_geom) {
        skip_section(r.s);
        return;
    }
    read_scan_blocks(r);
}

void read_rmsg(reader &r)
{
    calc_data *c = r.m->calc_data;
    if (c->opt_steps <= 0) {
        skip_section(r.s);
        return;
    }
    std::string line;
    int i = 0;
    while (data_line(r.s, line, 179)) {
        if (blank_line(line)) continue;
        if (i >= c->opt_steps) continue;
        double v[2];
        if (numbers(line.c_str(), v, 2) < 2) {
            input_error(line);
            continue;
        }
        c->opt_rmsg[i] = (float)v[0];
        c->opt_rmsd[i] = (float)v[1];
        i++;
    }
}

void read_vib_spectrum(reader &r, bool sqm)
{
    calc_data *c = r.m->calc_data;
    int &n = sqm ? c->nr_sqm_vib : c->nr_vib;
    n = 0;
    bool warned = false;
    std::string line;
    while (data_line(r.s, line, 999)) {
        if (blank_line(line)) continue;
        std::vector<std::string> w = words(line.c_str());
        double f, ir, ra, vcd = 0;
        if (w.size() < 4 || !to_double(w[1], f) || !to_double(w[2], ir) || !to_double(w[3], ra)) {
            input_error(line);
            continue;
        }
        bool has5 = w.size() >= 5 && to_double(w[4], vcd);
        if (n >= MAX_VIB) {
            if (!warned) rmsg("More than %d vibrations: the rest is ignored.\n", MAX_VIB);
            warned = true;
            continue;
        }
        vib_record &v = c->vib[n];
        if (sqm) {
            v.sqm_freq = (float)f;
            v.sqm_ir = (float)ir;
            v.sqm_raman = (float)ra;
            v.sqm_vcd = (float)vcd;
        } else {
            std::memset(v.label, 0, sizeof v.label);
            std::strncpy(v.label, w[0].c_str(), 7);
            v.freq = (float)f;
            v.ir = (float)ir;
            v.raman = (float)ra;
            v.vcd = (float)vcd;
            if (ra > 0) c->has_raman = 1;
            if (has5) c->has_vcd = 1;
        }
        n++;
    }
}

void read_normal_modes(reader &r, bool sqm)
{
    calc_data *c = r.m->calc_data;
    int nm = sqm ? c->nr_sqm_vib : c->nr_vib;
    if (nm <= 0 || !ensure_normal_modes(r.m, sqm)) {
        skip_section(r.s);
        return;
    }
    float ***modes = sqm ? c->sqm_normal_modes : c->normal_modes;
    int atom = 0, comp = 0, got = 0;
    std::string line;
    while (data_line(r.s, line, 999)) {
        if (blank_line(line)) continue;
        std::vector<std::string> w = words(line.c_str());
        if (atom >= r.m->nr_atoms) continue;  // more runs than atoms
        for (size_t i = 2; i < w.size() && i < 7 && got < nm; i++) {
            double v;
            if (!to_double(w[i], v)) {
                input_error(line);
                break;
            }
            modes[got][atom][comp] = (float)v;
            got++;
        }
        if (got >= nm) {
            got = 0;
            if (++comp == 3) {
                comp = 0;
                atom++;
            }
        }
    }
}

void read_atoms(reader &r)
{
    model *m = r.m;
    r.group_of.assign(m->nr_atoms, 0);
    int closed = 0;
    std::string line;
    while (data_line(r.s, line, 999)) {
        if (line.find("basis=basis") != std::string::npos) {
            closed++;
            continue;
        }
        if (blank_line(line)) continue;
        size_t b = line.find(' ', 1);
        if (b == std::string::npos) {
            if (line_error_shown()) rmsg("Error reading input on line: %s\n", line.c_str());
            r.failed = true;
            return;
        }
        std::string t = chomp(line.substr(b + 1));
        size_t last = t.rfind(' ');
        if (last != std::string::npos) t = t.substr(0, last);
        size_t p = 0;
        while (p <= t.size()) {
            size_t q = t.find(',', p);
            if (q == std::string::npos) q = t.size();
            std::string piece = t.substr(p, q - p);
            size_t k = 0;
            if (k < piece.size() && piece[k] == ' ') k++;
            if (k < piece.size() && std::isdigit((unsigned char)piece[k])) {
                int n = std::atoi(piece.c_str() + k);
                int ia = map_atom(r, n);
                if (ia < 0 || ia >= m->nr_atoms)
                    rmsg("Atom number %d of the basis groups is out of range.\n", n);
                else
                    r.group_of[ia] = closed + 1;
            }
            p = q + 1;
        }
    }
}

void read_basis(reader &r)
{
    std::string line;
    int group = -1;
    while (data_line(r.s, line, 279)) {
        if (!starts(line, "basis", 5)) continue;
        int g = std::atoi(line.c_str() + 5);
        std::string skip;
        if (!get_piece(r.s, skip, 279)) {
            if (line_error_shown()) rmsg("Input error on line: %s\n", line.c_str());
            r.failed = true;
            return;
        }
        if (!skip.empty() && skip[0] == '$') {
            push_back(r.s, skip);
            return;
        }
        group = g;
        if (group < 0 || group > r.m->nr_atoms) {
            rmsg("Basis group %d is out of range.\n", group);
            group = -1;
        } else {
            if ((int)r.groups.size() <= group) r.groups.resize(group + 1);
            r.groups[group].present = true;
            r.groups[group].shells.clear();
        }
        // shells up to a line beginning "*"
        std::string sl;
        while (data_line(r.s, sl, 279)) {
            if (sl[0] == '*') break;
            if (blank_line(sl)) continue;
            std::vector<std::string> w = words(sl.c_str());
            int np;
            if (w.size() < 2 || !to_int(w[0], np) || np < 0) {
                input_error(sl);
                continue;
            }
            // the stream's words are the basis file's, its codes its own
            int type = stream_type_of_shell(shell_type_code(w[1].c_str()));
            basis_shell sh;
            std::memset(&sh, 0, sizeof sh);
            sh.type = type;
            int stored = 0;
            bool ok = true;
            for (int j = 0; j < np; j++) {
                std::string pl;
                if (!data_line(r.s, pl, 279)) {
                    ok = false;
                    break;
                }
                double v[2];
                if (numbers(pl.c_str(), v, 2) < 2) {
                    input_error(pl);
                    ok = false;
                    continue;
                }
                if (stored < MAX_PRIM) {
                    sh.prim[stored].exponent = (float)v[0];
                    sh.prim[stored].coef = (float)v[1];
                }
                stored++;
            }
            if (stored > MAX_PRIM) {
                rmsg("A basis shell has %d primitives, more than %d.\n", stored, MAX_PRIM);
                r.basis_bad = true;
            }
            if (!ok) r.basis_bad = true;
            if (type == 0) r.basis_bad = r.basis_bad;  // counts no functions: caught by the check
            sh.nprim = stored > MAX_PRIM ? MAX_PRIM : stored;
            if (group >= 0) r.groups[group].shells.push_back(sh);
        }
    }
}

void read_mos(reader &r, int set)
{
    calc_data *c = r.m->calc_data;
    free_mo_set(c, set);
    int n = -1, orb = -1, fill = 0, count = 0;
    std::string line;
    while (data_line(r.s, line, 999)) {
        if (line.find("eigenvalue=") != std::string::npos) {
            std::vector<std::string> w = words(line.c_str());
            double e;
            int nc;
            if (w.size() < 5 || !to_double(w[2], e) || !to_int(w[4], nc)) {
                if (line_error_shown()) rmsg("error reading mo coefficients on line %s\n", line.c_str());
                skip_section(r.s);
                break;
            }
            r.last_ncoef = nc;
            if (n < 0) {
                // the coefficients of one orbital must fit in the rest of the stream
                if (nc < 1 || !table_fits(nc, nc, 4) || (long long)nc * 2 > bytes_left(r.s)) {
                    if (line_error_shown()) rmsg("error reading mo coefficients on line %s\n", line.c_str());
                    skip_section(r.s);
                    break;
                }
                c->mo_coef[set] = alloc_2d_float_block(nc, nc);
                c->mo_energy[set] = static_cast<float *>(std::calloc(nc, sizeof(float)));
                if (!c->mo_coef[set] || !c->mo_energy[set]) {
                    free_mo_set(c, set);
                    rmsg("Cannot allocate memory for molecular orbitals.\n");
                    skip_section(r.s);
                    break;
                }
                n = nc;
                c->mo_rows[set] = n;
                c->nr_basis = n;
            }
            orb++;
            fill = 0;
            if (orb < n) {
                c->mo_energy[set][orb] = (float)e;
                count = orb + 1;
            }
            continue;
        }
        if (orb < 0 || orb >= n) continue;
        std::vector<std::string> w = words(line.c_str());
        for (size_t i = 0; i < w.size() && i < 4; i++) {
            double v;
            if (!to_double(w[i], v)) {
                input_error(line);
                break;
            }
            if (fill < n) c->mo_coef[set][orb][fill] = (float)v;
            fill++;
        }
    }
    c->nr_mos = count;
}

int last_number(const std::string &line)
{
    std::string t = chomp(line);
    while (!t.empty() && std::isspace((unsigned char)t.back())) t.pop_back();
    size_t p = t.rfind(',');
    if (p == std::string::npos) p = t.rfind(' ');
    const char *s = p == std::string::npos ? t.c_str() : t.c_str() + p + 1;
    char *end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (end == s) return -1;
    if (v > 2147483647L || v < -2147483647L) return -1;
    return (int)v;
}

void read_shells(reader &r, int *homo)
{
    *homo = -1;
    std::string line;
    while (data_line(r.s, line, 999)) {
        if (blank_line(line)) continue;
        int n = last_number(line);
        if (n - 1 > *homo) *homo = n - 1;
    }
}

void read_nmr(reader &r)
{
    calc_data *c = r.m->calc_data;
    std::string line;
    while (data_line(r.s, line, 999)) {
        if (blank_line(line)) continue;
        std::vector<std::string> w = words(line.c_str());
        int at;
        double iso, an;
        if (w.size() < 4 || !to_int(w[1], at) || !to_double(w[2], iso) || !to_double(w[3], an) || at < 1) {
            input_error(line);
            continue;
        }
        int ia = map_atom(r, at);
        if (ia < 0 || ia >= r.m->nr_atoms) {
            input_error(line);
            continue;
        }
        c->nmr_shielding[ia] = (float)iso;
        c->nr_nmr++;
    }
}

void read_nics(reader &r, const std::string &key)
{
    calc_data *c = r.m->calc_data;
    double v[1];
    int n = numbers(key.c_str() + 5, v, 1) == 1 ? count_of(v[0]) : 0;
    dealloc_2d_double_block(c->nics);
    c->nics = nullptr;
    c->nr_nics = 0;
    if (n < 1 || !table_fits(n, 4, 8)) {
        input_error(key);
        skip_section(r.s);
        return;
    }
    // fewer lines than announced are an error anyway: no table is made for
    // points the stream cannot hold ("1 2 3 4" and a newline at least)
    if ((long long)n * 8 > bytes_left(r.s)) {
        skip_section(r.s);
        rmsg("Error reading NICS data.\n");
        return;
    }
    c->nics = alloc_2d_double_block(n, 4);
    if (!c->nics) {
        rmsg("Cannot allocate memory for NICS data.\n");
        skip_section(r.s);
        return;
    }
    int good = 0;
    bool extra = false;
    std::string line;
    while (data_line(r.s, line, 999)) {
        if (blank_line(line)) continue;
        double p[4];
        if (numbers(line.c_str(), p, 4) < 4) continue;
        if (good >= n) {
            extra = true;
            continue;
        }
        // positions are Angstrom on file; the molecule frame is bohr
        for (int k = 0; k < 3; k++) c->nics[good][k] = p[k] * ANG_TO_BOHR;
        c->nics[good][3] = p[3];
        good++;
    }
    if (good != n || extra) {
        rmsg("Error reading NICS data.\n");
        c->nr_nics = 0;
    } else {
        c->nr_nics = n;
    }
}

// ---------------------------------------------------------------- completion

void complete(reader &r, const char *path)
{
    model *m = r.m;
    calc_data *c = m->calc_data;

    // 1. bounding box, padded
    model_view_box(m);

    // 2. trajectory
    c->traj_steps = -1;
    if (path && std::strcmp(path, "-") != 0 && m->nr_atoms > 0) {
        c->traj_steps = read_traj_file(path, m, -1);
        if (c->traj_steps > 0) {
            if (read_traj_file(nullptr, m, 0) != 0) {
                rmsg("Cannot read trajectory geometry.\n");
                c->traj_steps = 0;
            }
        }
    }

    // 3. bonds and force-field types
    bool found = false;
    if (!r.have_connectivity && m->nr_bonds == 0 && path && std::strcmp(path, "-") != 0 && m->nr_atoms > 0) {
        char name[512] = {0};
        if (vlb_detect(path, name, m)) {
            // the normal case of a job run from a build file: information,
            // not a problem of the read
            core_messagef("Read", MSG_INFO,
                          "\nUsing the equivalent %s file for connectivity and Force Field symbols.\n", name);
            *r.bonds_given = *r.sybyl_given = *r.uff_given = 1;
            found = true;
        }
    }
    if (!found && m->nr_atoms > 0) {
        if (m->nr_bonds == 0) {
            *r.bonds_given = 0;
            if (!r.have_connectivity) {
                std::fprintf(stdout, "Autodetecting connectivity.\n");
                if (autodetect_bonds(m, 0) <= 0 && autodetect_bonds(m, 1) <= 0) autodetect_bonds(m, -1);
            }
        } else {
            *r.bonds_given = 1;
        }
        // Types the stream gave are kept; only atoms without one are typed.
        for (int ff = 0; ff < 2; ff++) {
            int given = ff == 0 ? *r.sybyl_given : *r.uff_given;
            if (!given) {
                autodetect_ff_symbols(m, ff);
                continue;
            }
            int *types = ff == 0 ? m->sybyl_type : m->uff_type;
            std::vector<int> out(m->nr_atoms);
            if (tamo_ffld_atom_type(m->atom_coords, m->nr_atoms, m->atom_type, types, m->bonds, m->nr_bonds,
                                    ff, 0, out.data()) != -1)
                for (int i = 0; i < m->nr_atoms; i++) types[i] = out[i];
        }
    }

    // 4. basis: copies of the group shells atom by atom
    c->nr_shells = 0;
    int nbf = 0;
    bool basis_read = false;
    for (size_t g = 0; g < r.groups.size(); g++)
        if (r.groups[g].present) basis_read = true;
    if (basis_read && !r.group_of.empty()) {
        for (int a = 0; a < m->nr_atoms && a < (int)r.group_of.size(); a++) {
            int g = r.group_of[a];
            if (g <= 0 || g >= (int)r.groups.size()) continue;
            for (const basis_shell &sh : r.groups[g].shells) {
                if (!reserve_shells(c, c->nr_shells + 1)) {
                    rmsg("Cannot allocate memory for the basis shells.\n");
                    r.basis_bad = true;
                    break;
                }
                c->shells[c->nr_shells] = sh;
                c->shells[c->nr_shells].atom = a;
                c->nr_shells++;
                nbf += shell_nfunc(sh.type);
            }
        }
    }
    bool have_mos = false;
    for (int k = 0; k < MO_SETS; k++)
        if (c->mo_coef[k]) have_mos = true;
    if (have_mos) {
        bool bad = r.basis_bad || c->nr_shells == 0;
        for (int k = 0; k < MO_SETS; k++)
            if (c->mo_coef[k] && c->mo_rows[k] != nbf) bad = true;
        for (int s = 0; s < c->nr_shells; s++)
            if (shell_nfunc(c->shells[s].type) == 0) bad = true;
        if (bad) {
            rmsg("Error - molecular orbital input problem.  Orbital display disabled.\n");
            c->nr_shells = 0;
            c->nr_mos = 0;
        }
    } else {
        c->nr_mos = 0;
    }

    // 5. normalisation
    if (c->nr_shells > 0) cnorm(m);

    // 6. view grid
    if (c->nr_mos > 0) {
        mo_grid *g = create_mo_grid();
        if (!g) {
            fail(r, "Unable to allocate space MO's grid!\n");
            return;
        }
        disp_opt *d = c->disp_opt;
        destroy_mo_grid(d->mo_grid);
        d->mo_grid = g;
        d->elepot_on = 0;
        d->legend_adjusted = 0;
        for (int k = 0; k < 3; k++) {
            g->origin[k] = m->bbox_min[k];
            g->step[k] = (m->bbox_max[k] - m->bbox_min[k]) / 29.0;
        }
    }
}

}  // namespace

namespace {

// Copies a stream up to and including its end marker line (the reader
// stops there; a writer may keep its end open) through put. False when put
// fails.
template <class F>
bool copy_to_end_marker(FILE *in, F put)
{
    char buf[4096];
    bool at_start = true;
    while (std::fgets(buf, sizeof buf, in)) {
        size_t n = std::strlen(buf);
        if (!put(buf, n)) return false;
        bool marker = at_start && (std::strncmp(buf, "$end", 4) == 0 || std::strncmp(buf, "$read=", 6) == 0);
        at_start = n > 0 && buf[n - 1] == '\n';
        if (marker && at_start) break;
    }
    return true;
}

// A stream whose length is unknown (a pipe, standard input) is copied to
// an unnamed temporary file, or into memory (mem) when no temporary file
// can be had, so that its size is known before anything is sized from it.
FILE *spool_stream(FILE *in, std::string &mem)
{
    if (FILE *out = std::tmpfile()) {
        bool ok =
            copy_to_end_marker(in, [&](const char *b, size_t n) { return std::fwrite(b, 1, n, out) == n; });
        if (ok && std::fflush(out) == 0 && std::fseek(out, 0, SEEK_SET) == 0) return out;
        std::fclose(out);
        return nullptr;
    }
    copy_to_end_marker(in, [&](const char *b, size_t n) {
        mem.append(b, n);
        return true;
    });
    if (mem.empty()) mem = "\n";  // an empty stream reads as one blank line
    return fmemopen(&mem[0], mem.size(), "r");
}

model *read_stream(reader &r, const char *path);

}  // namespace

// ---------------------------------------------------------------- public

void cnorm_shell(int type, int nprim, const double *a, const double *cin, double *cout)
{
    int l = shell_l(shell_type_of_stream(type));
    double p = (l + 1) / 2.0 + 0.25;
    double s = contraction_self_overlap(l, nprim, a, 1, cin, 1);
    double pi3 = M_PI * M_PI * M_PI;
    double pre = std::pow(2.0, l + 1) * std::pow(2.0 * pi3, -0.25);
    double rs = s > 0 ? 1.0 / std::sqrt(s) : 0.0;
    for (int j = 0; j < nprim; j++) cout[j] = cin[j] * pre * std::pow(a[j], p) * rs;
}

void cnorm(model *m)
{
    if (!m || !m->calc_data) return;
    calc_data *c = m->calc_data;
    for (int i = 0; i < c->nr_shells; i++) {
        basis_shell &sh = c->shells[i];
        double a[MAX_PRIM], ci[MAX_PRIM], co[MAX_PRIM];
        int n = sh.nprim > MAX_PRIM ? MAX_PRIM : sh.nprim;
        for (int j = 0; j < n; j++) {
            a[j] = sh.prim[j].exponent;
            ci[j] = sh.prim[j].coef;
        }
        cnorm_shell(sh.type, n, a, ci, co);
        for (int j = 0; j < n; j++) sh.prim[j].coef = (float)co[j];
    }
}

namespace {

// The molecule (or none) of a read, with the messages said since tap opened.
void finish_read(model_read &out, model *m, const message_tap &tap)
{
    out.value.reset(m);
    out.message_count = tap.count();
    out.messages = tap.text();
}

model *read_open_stream(FILE *fp, const char *path, file_gave *given)
{
    reader r;
    r.s.fp = fp;
    r.bonds_given = &given->bonds_given;
    r.sybyl_given = &given->sybyl_given;
    r.uff_given = &given->uff_given;
    if (!fp) return nullptr;
    FILE *spool = nullptr;
    std::string mem;
    struct stat st;
    if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode)) {
        r.s.size = st.st_size;
    } else {
        spool = spool_stream(fp, mem);
        if (!spool) {
            rmsg("Unable to keep a copy of the stream to read it.\n");
            return nullptr;
        }
        r.s.fp = spool;
        r.s.size =
            mem.empty() && fstat(fileno(spool), &st) == 0 ? (long long)st.st_size : (long long)mem.size();
    }
    model *m = read_stream(r, path);
    if (spool) std::fclose(spool);
    return m;
}

}  // namespace

model_read read_input_file(FILE *fp, const char *path)
{
    message_tap tap;
    model_read out;
    finish_read(out, read_open_stream(fp, path, &out), tap);
    return out;
}

namespace {

model *read_stream(reader &r, const char *path)
{
    struct current {
        stream *saved = t_current;
        explicit current(stream *s) { t_current = s; }
        ~current()
        {
            int more = t_current->line_errors - SHOWN_LINE_ERRORS;
            if (more > 0) rmsg("%d more input errors were not shown.\n", more);
            t_current = saved;
        }
    } hold(&r.s);
    r.m = create_model();
    if (!r.m) {
        rmsg("Unable to allocate space for the molecule\n");
        return nullptr;
    }
    calc_data *c = r.m->calc_data;
    bool ended = false;
    std::string line;
    while (!r.failed && get_piece(r.s, line, 179)) {
        if (line.empty() || line[0] != '$') continue;
        if (starts(line, "$coord", 6))
            read_coord(r, line);
        else if (starts(line, "$connectivity", 13))
            read_connectivity(r);
        else if (starts(line, "$initial energy=", 16)) {
            double v[1];
            if (numbers(line.c_str() + 16, v, 1) == 1) c->initial_energy = v[0];
        } else if (starts(line, "$final energy=", 14)) {
            double v[1];
            if (numbers(line.c_str() + 14, v, 1) == 1) c->final_energy = v[0], c->has_final_energy = 1;
        } else if (starts(line, "$optimization steps", 19))
            read_opt_steps(r, line);
        else if (starts(line, "$reaction path", 14))
            read_path(r, line);
        else if (starts(line, "$scanned atoms:", 15))
            read_scanned_atoms(r, line);
        else if (starts(line, "$potential scan", 15))
            read_scan(r, line);
        else if (starts(line, "$geometry optimization", 22))
            read_opt_lines(r);
        else if (starts(line, "$geometries", 11))
            read_opt_geoms(r);
        else if (starts(line, "$scan geometries", 16))
            read_scan_geoms(r);
        else if (starts(line, "$geomoptrms", 11))
            read_rmsg(r);
        else if (starts(line, "$vibrational spectrum", 21))
            read_vib_spectrum(r, false);
        else if (starts(line, "$vibrational normal modes", 25))
            read_normal_modes(r, false);
        else if (starts(line, "$sqmvibrational spectrum", 24))
            read_vib_spectrum(r, true);
        else if (starts(line, "$sqmvibrational normal modes", 28))
            read_normal_modes(r, true);
        else if (starts(line, "$atoms", 6))
            read_atoms(r);
        else if (starts(line, "$basis", 6))
            read_basis(r);
        else if (starts(line, "$scfmo", 6))
            read_mos(r, 0);
        else if (starts(line, "$betamo", 7))
            read_mos(r, 1);
        else if (starts(line, "$scflo", 6))
            read_mos(r, 2);
        else if (starts(line, "$betalo", 7))
            read_mos(r, 3);
        else if (starts(line, "$betano", 7))
            read_mos(r, 4);
        else if (starts(line, "$close", 6) || starts(line, "$alpha shells", 13))
            read_shells(r, &c->homo_alpha);
        else if (starts(line, "$beta shells", 12))
            read_shells(r, &c->homo_beta);
        else if (starts(line, "$nmr spectrum", 13))
            read_nmr(r);
        else if (starts(line, "$nics", 5))
            read_nics(r, line);
        else if (starts(line, "$dipole moment", 14)) {
            double v[4];
            if (numbers(line.c_str() + 14, v, 4) == 4)
                for (int k = 0; k < 4; k++) c->dipole[k] = v[k];
        } else if (starts(line, "$molecular long axis", 20)) {
            double v[3];
            if (numbers(line.c_str() + 20, v, 3) == 3)
                for (int k = 0; k < 3; k++) c->long_axis[k] = v[k];
        } else if (starts(line, "$nalpha", 7)) {
            double v[1];
            // a count of -1 (not given) must not become -2, the density code
            if (numbers(line.c_str() + 7, v, 1) == 1)
                c->homo_alpha = v[0] >= 1 ? count_of(v[0]) - 1 : -1;
            else
                input_error(line);
        } else if (starts(line, "$nbeta", 6)) {
            double v[1];
            if (numbers(line.c_str() + 6, v, 1) == 1)
                c->homo_beta = v[0] >= 1 ? count_of(v[0]) - 1 : -1;
            else
                input_error(line);
        } else if (starts(line, "$read=", 6) || starts(line, "$end", 4)) {
            ended = true;
            break;
        }
    }
    if (r.failed) {
        destroy_model(r.m);
        return nullptr;
    }
    if (!ended) rmsg("velmol: Input error.\n");
    complete(r, path);
    if (r.failed) {
        destroy_model(r.m);
        return nullptr;
    }
    return r.m;
}

}  // namespace

static const char *extension_of(const char *path)
{
    const char *dot = std::strrchr(path, '.');
    return dot ? dot + 1 : nullptr;
}

static bool ends_with(const char *s, const char *tail)
{
    size_t a = std::strlen(s), b = std::strlen(tail);
    return b > 0 && a >= b && std::strcmp(s + a - b, tail) == 0;
}

int choose_input_reader(const char *path, const std::vector<converter_entry> &converters,
                        std::string *command)
{
    if (!path) return INPUT_NONE;
    if (std::strcmp(path, "-") == 0) return INPUT_STREAM;
    FILE *fp = std::fopen(path, "r");
    if (!fp) {
        rmsg("Unable to open %s file.\n", path);
        return INPUT_NONE;
    }
    std::fclose(fp);
    const char *extn = extension_of(path);
    if (!extn) {
        rmsg("Invalid input file name: %s\n", path);
        return INPUT_NONE;
    }
    if (std::strcmp(extn, "vlm") == 0) return INPUT_STREAM;
    if (std::strcmp(extn, "vlf") == 0) return INPUT_FRAGMENT;
    if (std::strcmp(extn, "vlb") == 0) return INPUT_BUILD;
    const converter_entry *entry = nullptr;
    for (const converter_entry &e : converters)
        if (ends_with(path, e.ext.c_str())) {
            entry = &e;
            break;
        }
    // an entry without a command would have the shell run the file itself
    if (!entry || entry->converter.empty()) return INPUT_NONE;
    // "exec": the process started is the converter itself, not a shell
    // that waits for it, so a kill reaches a converter that lingers
    // a name that begins with "-" would reach the converter (and the
    // programs it runs) as an option: "./-d.xyz" is the same file
    const std::string word = path[0] == '-' ? std::string("./") + path : std::string(path);
    if (command)
        *command = "exec " + entry->converter + " " + shell_quote(word.c_str()) + " " + entry->flag + "\n";
    return INPUT_CONVERTER;
}

// A converter that read something it does not understand writes its usage
// or a stream without atoms: that is a failure to open the file, not an
// empty molecule.
static model *converter_molecule(model *m, const char *path)
{
    if (m && m->nr_atoms == 0) {
        rmsg("The converter found no molecule in %s.\n", path ? path : "");
        destroy_model(m);
        return nullptr;
    }
    return m;
}

model_read read_converter_output(const std::string &text, const char *path)
{
    message_tap tap;
    model_read out;
    model *m = nullptr;
    if (text.empty()) {
        rmsg("The converter gave no output for %s: it could not be run or failed.\n", path ? path : "");
    } else if (FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "r")) {
        m = converter_molecule(read_open_stream(in, path, &out), path);
        std::fclose(in);
    } else {
        rmsg("Unable to open %s file.", path ? path : "");
    }
    finish_read(out, m, tap);
    return out;
}

namespace {

// One path through the reader its extension picks; none when no reader
// fits or the file cannot be read (said through the message routine).
model *read_by_extension(const char *path, const std::vector<converter_entry> &converters, file_gave *given)
{
    int kind = choose_input_reader(path, converters, nullptr);
    if (kind == INPUT_STREAM && std::strcmp(path, "-") == 0) return read_open_stream(stdin, "-", given);
    if (kind == INPUT_STREAM) {
        FILE *fp = std::fopen(path, "r");
        if (!fp) {
            rmsg("Unable to open %s file.\n", path);
            return nullptr;
        }
        model *m = read_open_stream(fp, path, given);
        std::fclose(fp);
        return m;
    }
    // A fragment file's reader says nothing of what the file gave.
    if (kind == INPUT_FRAGMENT) return read_vlf_input_file(path);
    if (kind == INPUT_BUILD) {
        bmodel_read b = read_build_file(path);
        *given = b;
        return bmodel_to_model(b.release());
    }
    if (kind == INPUT_CONVERTER) rmsg("%s is read through its converter (read_input), not here.\n", path);
    return nullptr;
}

}  // namespace

model_read get_input(const char *path, const std::vector<converter_entry> &converters)
{
    message_tap tap;
    model_read out;
    finish_read(out, read_by_extension(path, converters, &out), tap);
    return out;
}

}  // namespace velmol
