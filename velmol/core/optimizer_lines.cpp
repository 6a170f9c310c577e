// Lines of the force-field optimizers and their coordinate blocks.
#include "velmol/core/optimizer_lines.h"

#include <cstdio>
#include <cstring>

#include "util/numbers.h"

namespace velmol {

namespace {

// Sorts single lines of optimizer output into kinds with their fields, and writes a block of
// coordinate rows into a model. The classifier keeps no state between lines, so grouping rows into
// a block is left to its caller. Row coordinates stay as read until apply_answer_block scales them
// by k_to_bohr.
const double k_to_bohr = 1.88972666351;

bool starts(const char *line, const char *prefix)
{
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

std::string trimmed(const char *p)
{
    while (*p == ' ' || *p == '\t') p++;
    std::string s = p;
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace

int classify_optimizer_line(const char *line, optimizer_line *out)
{
    optimizer_line r{};
    r.kind = OPT_LINE_OTHER;
    if (!line) line = "";
    // Must come before the "**" test, which this prefix would also pass.
    if (starts(line, "*** GEOMRELAX")) {
        int cycle = 0;
        if (std::sscanf(line, "*** GEOMRELAX Cycle Limit Reached in Cycle %d", &cycle) == 1) {
            r.kind = OPT_LINE_LIMIT;
            r.cycle = cycle;
        } else {
            r.kind = OPT_LINE_FAILURE;
        }
        r.text = trimmed(line);
    } else if (starts(line, "  ***ERROR***")) {
        r.kind = OPT_LINE_FAILURE;
        r.text = trimmed(line + std::strlen("  ***ERROR***"));
    } else if (starts(line, "**")) {
        // The builder's fields: "%d %s %lf %s %lf" from the third character.
        char w1[64], w2[64];
        // Scanning stops at the first field that does not fit, so the count tells which values are
        // real: "**12 E -3.5 G 0.2" gives 5, "**12 E -3.5" gives 3 and has_energy only.
        int got = std::sscanf(line + 2, "%d %63s %lf %63s %lf", &r.cycle, w1, &r.energy, w2, &r.rms);
        if (got >= 1) {
            r.kind = OPT_LINE_CYCLE;
            r.has_energy = got >= 3;
            r.has_rms = got >= 5;
        } else {
            r.cycle = 0;
            r.text = line;
        }
    } else if (line[0] == '@' || line[0] == '!') {
        r.kind = line[0] == '@' ? OPT_LINE_STEP : OPT_LINE_FINAL;
        // (a row whose position no molecule has moves no atom: its block is
        // never complete)
        r.has_coords = std::sscanf(line + 1, "%lf %lf %lf", &r.xyz[0], &r.xyz[1], &r.xyz[2]) == 3 &&
                       coordinates_in_range(r.xyz);
        // A failed scan may already have stored one or two numbers; the row keeps its kind but
        // carries no partial position.
        if (!r.has_coords) r.xyz[0] = r.xyz[1] = r.xyz[2] = 0.0;
    } else {
        r.text = line;
    }
    if (r.kind != OPT_LINE_CYCLE) r.energy = r.rms = 0.0;
    if (out) *out = r;
    return r.kind;
}

int apply_answer_block(model *m, const std::vector<int> &written, const std::vector<optimizer_line> &rows)
{
    if (!m) return 0;
    int moved = 0;
    for (size_t k = 0; k < rows.size() && k < written.size(); k++) {
        int i = written[k];
        // A skipped row still uses up its place, so later rows keep their atoms: with written {4,
        // 7, 9} and no coordinates in the middle row, atoms 4 and 9 move and 2 is returned.
        if (i < 0 || i >= m->nr_atoms || !rows[k].has_coords) continue;
        for (int c = 0; c < 3; c++) m->atom_coords[i][c] = rows[k].xyz[c] * k_to_bohr;
        moved++;
    }
    return moved;
}

}  // namespace velmol
