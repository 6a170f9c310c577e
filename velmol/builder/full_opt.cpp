// The serial engine's output as the full force-field optimisation reads it.
#include "velmol/builder/full_opt.h"

#include <cstdio>
#include <cstring>

#include "util/numbers.h"
#include "velmol/builder/builder_rules.h"
#include "velmol/core/launcher.h"

namespace velmol {

namespace {

// The leading spaces belong to the markers, because a line is compared from its first character;
// one indented differently is not recognised.
const char k_cycle[] = "   Optimization Cycle:";
const char k_energy[] = "   Energy is";
const char k_header[] = "     ATOM              X           Y           Z";
const char k_error[] = "  ***ERROR***";
const char k_error2[] = "** Error";
const char k_limit[] = " **  MAXIMUM OPTIMIZATION CYCLES REACHED  **";
const char k_done[] = "Termination on";

// Compares over the mark's length only, so text may follow it; a line shorter than the mark fails
// at its terminator.
bool starts(const char *line, const char *mark)
{
    return std::strncmp(line, mark, std::strlen(mark)) == 0;
}

// The block's rows go onto the molecule.
void end_block(full_run *f, bmodel *m)
{
    f->in_block = 0;
    apply_answer_block(m, f->written, f->rows);
    f->rows.clear();
    f->blocks++;
}

// The markers that end a run; FULL_GO_ON when the line is none of them.
int end_marker(full_run *f, const char *line)
{
    // This marker is cut off and up to 200 characters after it are kept, while "** Error" keeps
    // its whole line up to 80.
    if (starts(line, k_error)) {
        f->failure = std::string(line + std::strlen(k_error)).substr(0, 200);
        return FULL_FAILED;
    }
    if (starts(line, k_error2)) {
        f->failure = std::string(line).substr(0, 80);
        return FULL_FAILED;
    }
    if (starts(line, k_limit)) {
        f->failure = k_limit;
        return FULL_FAILED;
    }
    if (starts(line, k_done)) return FULL_DONE;
    return FULL_GO_ON;
}

// A failure or a termination stands, and anything else becomes a failure once cycle is 50 or more.
// The line that brings cycle 49 returns FULL_CYCLE, the one that brings cycle 50 returns
// FULL_FAILED at once.
int limit_check(full_run *f, int what)
{
    if (what == FULL_FAILED || what == FULL_DONE || f->cycle < FULL_RUN_CYCLES) return what;
    char buf[96];
    std::snprintf(buf, sizeof buf, "Maximum number of cycles (%d) reached.", FULL_RUN_CYCLES);
    f->failure = buf;
    return FULL_FAILED;
}

}  // namespace

// Needed before the first line is read: full_run gives its counters no initial values, and
// full_run_line tests in_block first.
void init_full_run(full_run *f, const std::vector<int> &written)
{
    f->written = written;
    f->rows.clear();
    f->in_block = 0;
    f->cycle = 0;
    f->energy = 0;
    f->blocks = 0;
    f->failure.clear();
}

int full_run_line(full_run *f, bmodel *m, const char *line)
{
    // A null line counts as an empty one, and so ends an open block.
    if (!line) line = "";
    if (f->in_block) {
        if (!*line || std::strstr(line, "Point Group:")) {
            end_block(f, m);
            int what = end_marker(f, line);
            return limit_check(f, what == FULL_GO_ON ? FULL_SHOWN : what);
        }
        optimizer_line row{};
        row.kind = OPT_LINE_STEP;
        // The length test keeps line + 10 inside the string, and the skipped characters cannot be
        // read as x. A row that does not parse or is out of range is not stored, so the count
        // below stays short and the block ends at an empty or "Point Group:" line instead.
        if (std::strlen(line) > 10 &&
            std::sscanf(line + 10, "%lf %lf %lf", &row.xyz[0], &row.xyz[1], &row.xyz[2]) == 3 &&
            coordinates_in_range(row.xyz)) {
            row.has_coords = 1;
            f->rows.push_back(row);
            if ((int)f->rows.size() >= answer_block_rows(f->written)) {
                end_block(f, m);
                return limit_check(f, FULL_SHOWN);
            }
        }
        return limit_check(f, FULL_GO_ON);
    }
    int what = FULL_GO_ON;
    if (starts(line, k_cycle)) {
        int c;
        // A number that does not parse leaves the last cycle in place; the line still counts as a
        // cycle line.
        if (std::sscanf(line + std::strlen(k_cycle), "%d", &c) == 1) f->cycle = c;
        what = FULL_CYCLE;
    } else if (starts(line, k_energy)) {
        double e;
        if (std::sscanf(line + std::strlen(k_energy), "%lf", &e) == 1) f->energy = e;
        what = FULL_CYCLE;
    } else if (starts(line, k_header)) {
        f->in_block = 1;
        f->rows.clear();
        // a molecule of no atoms written has its block at once
        if (answer_block_rows(f->written) == 0) {
            end_block(f, m);
            what = FULL_SHOWN;
        }
    } else {
        what = end_marker(f, line);
    }
    return limit_check(f, what);
}

std::string full_run_failure_text(const full_run *f)
{
    return "Optimization failed with this error:\n\n" + f->failure;
}

std::string full_run_no_end_text(const full_run *f)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "The engine's output ended without its termination line (last cycle %d).",
                  f->cycle);
    return buf;
}

namespace {

// The bar reads as the quick run's, over the engine's cycles.
quick_run bar_run(const full_run *f)
{
    quick_run q;
    q.nsteps = FULL_RUN_CYCLES;
    q.every = 1;
    q.cycle = f->cycle;
    q.energy = f->energy;
    q.block_final = 0;
    return q;
}

}  // namespace

std::string full_run_cycle_text(const full_run *f)
{
    quick_run q = bar_run(f);
    return quick_run_cycle_text(&q);
}

std::string full_run_done_text(const full_run *f)
{
    quick_run q = bar_run(f);
    return quick_run_done_text(&q);
}

std::string full_run_command(const char *engine, const char *dir)
{
    // The && keeps the engine from starting in the wrong directory when cd fails, and exec gives
    // it the shell's own process, so a signal sent to that process reaches the engine.
    return "cd " + shell_quote(dir ? dir : ".") + " && exec " + shell_quote(engine ? engine : "");
}

}  // namespace velmol
