/*
 * Reads the step histories of a results stream (optimisation, reaction path and scan) into tables
 * of calc_data, with coordinates converted from Angstrom to Bohr. The count on a keyword line
 * sizes the tables, so it has to be read before the values. The optimisation tables are filled by
 * later sections, the path blocks follow their keyword line directly, and scan blocks may do
 * either. A history's step count stays 0 until all its tables are allocated, and the readers of
 * later sections test it and pass over their section when it is 0.
 */
#include "velmol/core/stream_history.h"

#include <cstdlib>

#include "util/alloc.h"

namespace velmol {
namespace results_stream {

namespace {

// The step count on a history's keyword line of `chars` characters; below
// 1 the read fails with `refusal` and 0 is returned.
int step_count(reader &r, const std::string &key, size_t chars, const char *refusal)
{
    // key must hold at least `chars` characters, since the offset is not checked here. A line
    // without a number counts as 0 and is refused like a negative count, and count_of holds a huge
    // one at the int limit for the size checks of the callers.
    double v[1];
    int n = numbers(key.c_str() + chars, v, 1) == 1 ? count_of(v[0]) : 0;
    if (n < 1) {
        fail(r, refusal);
        return 0;
    }
    return n;
}

}  // namespace

// Sets up empty tables only; read_opt_lines, read_rmsg and read_opt_geoms fill them. A repeated
// keyword line discards the earlier history. The pointers are cleared straight after the frees
// because a refused count returns before new tables are assigned.
void read_opt_steps(reader &r, const std::string &key)
{
    calc_data *c = r.m->calc_data;
    int n = step_count(r, key, 19, "Error - negative number of geometry optimization function\n");
    if (n < 1) return;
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
    // One step takes 24 bytes per atom, three doubles. With 1000 atoms the 1.5e9 byte limit allows
    // 62500 steps, and with 400 bytes of stream left steps_fit allows at most 101.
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

namespace {

// Reads geometry blocks opened by `tag` into geom[N][geom_atoms][3]; lines
// beginning with `value_tag` (when given) call on_value for the current
// block. Returns with *nread the number of blocks begun.
template <class F>
void read_geom_blocks(reader &r, const char *tag, size_t taglen, const char *value_tag, size_t value_len,
                      double ***geom, int nsteps, int natoms, double &nread, const char *overflow, F on_value)
{
    std::string line;
    // Continues after the blocks of an earlier section. With nread 0, cur starts at -1 and rows
    // before the first tag are dropped; with nread 3 it starts at 2 and the next tag opens block
    // 3.
    int cur = (int)nread - 1;
    int row = 0;
    bool skipping_block = false;
    while (data_line(r.s, line, 179)) {
        if (blank_line(line)) continue;
        if (starts(line, tag, taglen)) {
            cur++;
            row = 0;
            // Blocks beyond the announced count are still read through, so that the section is
            // consumed up to its end, but they store nothing and do not raise nread.
            skipping_block = cur >= nsteps;
            if (!skipping_block) nread = cur + 1;
            continue;
        }
        // This test has to come before the number test, which would report a value line as an
        // input error.
        if (value_tag && starts(line, value_tag, value_len)) {
            if (cur >= 0 && cur < nsteps) on_value(cur, line);
            continue;
        }
        if (cur < 0 || skipping_block) continue;
        double v[3];
        // A bad line does not advance row, so the next good line takes its place in the block.
        if (numbers(line.c_str(), v, 3) < 3) {
            input_error(line);
            continue;
        }
        // One row too many gives up the rest of the section, later blocks included. nread keeps
        // counting the block that was begun.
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

}  // namespace

// Allocates the tables and reads the blocks in one go, as they belong to the same section. An
// earlier path is discarded, and path_geom_read goes back to 0 so that the blocks fill from the
// first step.
void read_path(reader &r, const std::string &key)
{
    calc_data *c = r.m->calc_data;
    int n = step_count(r, key, 14, "Error - negative number of reaction path steps\n");
    if (n < 1) return;
    std::free(c->path_energy);
    std::free(c->path_dos);
    dealloc_3d_double_block(c->path_geom);
    c->path_geom = nullptr;
    int na = history_atoms(r.m);
    c->path_steps = 0;
    c->path_geom_read = 0;
    if (!table_fits(n, na, 24) || !steps_fit(r.s, n)) {
        // The two value tables were freed above without being cleared, so this early return has to
        // clear them; otherwise the calloc results replace the old pointers.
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
                         // The words after the tag are the energy, one word that is not examined,
                         // and the dos value: "-1.5 x 0.2" stores -1.5 and 0.2. Both are parsed
                         // before either is stored.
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

namespace {

// Reads a section of one line per optimisation cycle into cycles 0 to
// opt_steps - 1: take(i, line) stores the line's values for cycle i, false
// when it has not got them (the line is reported and the cycle waits for
// the next). Without the step count the section is passed over.
template <class F>
void read_cycle_lines(reader &r, int limit, F take)
{
    calc_data *c = r.m->calc_data;
    if (c->opt_steps <= 0) {
        skip_section(r.s);
        return;
    }
    std::string line;
    int i = 0;
    while (data_line(r.s, line, limit)) {
        if (blank_line(line)) continue;
        // Lines past the last cycle are read and dropped without a message, which brings the
        // stream to the next "$" line.
        if (i >= c->opt_steps) continue;
        if (!take(i, line)) {
            input_error(line);
            continue;
        }
        i++;
    }
}

// Replaces the scan tables by empty ones for n steps; false means the read has failed. All three
// pointers are cleared first, so the one null test below catches both a count refused by the size
// checks and a failed allocation.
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

// Shared by read_scan and read_scan_geoms; alloc_scan must have succeeded before. It passes
// scan_geom_read by reference, so a later section goes on with the block after the last one begun.
void read_scan_blocks(reader &r)
{
    calc_data *c = r.m->calc_data;
    read_geom_blocks(r, "scangeom", 8, "scanned value", 13, c->scan_geom, c->scan_steps, c->geom_atoms,
                     c->scan_geom_read, "Too many atom coordinates in potential scan! - Ignoring extras.\n",
                     [&](int cur, const std::string &line) {
                         // Here the first word is the scanned value and the third the energy, the
                         // energy standing last, unlike in a path line.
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

}  // namespace

void read_scan(reader &r, const std::string &key)
{
    int n = step_count(r, key, 15, "Error - negative number of potential scan steps\n");
    if (n < 1) return;
    if (!alloc_scan(r, n)) return;
    read_scan_blocks(r);
}

// Takes two to four atom numbers and stores them as indices, so $coord must already have been
// read. The list ends at the first word that is not an integer, and places not given stay -1: "3
// 7" gives 2, 6, -1, -1 when no $coord line was skipped. One number without an atom rejects the
// whole line and leaves scan_atoms as it was.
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

void read_opt_lines(reader &r, const std::string &)
{
    calc_data *c = r.m->calc_data;
    read_cycle_lines(r, 999, [c](int i, const std::string &line) {
        std::vector<std::string> w = words(line.c_str());
        double e, g, d;
        // The values are the third, fifth and seventh words; the words between are not checked.
        // Nothing is stored unless all three parse, so a refused line leaves its cycle untouched.
        if (w.size() < 7 || !to_double(w[2], e) || !to_double(w[4], g) || !to_double(w[6], d)) return false;
        c->opt_energy[i] = e;
        c->opt_rmsg[i] = (float)g;
        c->opt_rmsd[i] = (float)d;
        return true;
    });
}

void read_opt_geoms(reader &r, const std::string &)
{
    calc_data *c = r.m->calc_data;
    if (c->opt_steps <= 0 || !c->opt_geom) {
        skip_section(r.s);
        return;
    }
    // read_geom_blocks updates its count through a reference to double, so this one goes through a
    // local and is written back afterwards, also when the blocks end early.
    double nread = c->opt_geom_read;
    read_geom_blocks(r, "optgeom", 7, nullptr, 0, c->opt_geom, c->opt_steps, c->geom_atoms, nread,
                     "Too many atom coordinates in optimization history! - Ignoring extras.\n",
                     [](int, const std::string &) {});
    c->opt_geom_read = (int)nread;
}

void read_scan_geoms(reader &r, const std::string &)
{
    calc_data *c = r.m->calc_data;
    if (c->scan_steps <= 0 || !c->scan_geom) {
        skip_section(r.s);
        return;
    }
    read_scan_blocks(r);
}

// Fills the same opt_rmsg and opt_rmsd tables as read_opt_lines and leaves the energies alone.
// Cycles are counted from 0 again in each section, so whichever section comes later overwrites the
// values of the earlier one.
void read_rmsg(reader &r, const std::string &)
{
    calc_data *c = r.m->calc_data;
    read_cycle_lines(r, 179, [c](int i, const std::string &line) {
        double v[2];
        if (numbers(line.c_str(), v, 2) < 2) return false;
        c->opt_rmsg[i] = (float)v[0];
        c->opt_rmsd[i] = (float)v[1];
        return true;
    });
}

}  // namespace results_stream
}  // namespace velmol
