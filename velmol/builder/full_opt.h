// The full force-field optimisation: the serial engine runs a constrained
// force-field optimisation deck and prints each geometry of its cycles; the
// reader here is fed one whole line of the engine's text output at a time.
//
// The engine's lines, each recognised by its first characters:
//   "   Optimization Cycle:" and the cycle number,
//   "   Energy is" and the energy,
//   "     ATOM              X           Y           Z" and then one row per
//   atom written, its x, y, z (Angstrom) from the eleventh character; the
//   block ends at a line holding "Point Group:", an empty line, or when every
//   atom has its row,
//   "  ***ERROR***", "** Error", " **  MAXIMUM OPTIMIZATION CYCLES REACHED  **"
//   (failures), and "Termination on" (the run ended well).
// A run that comes to cycle 50 has failed. A block's rows are put on the
// molecule when the block ends, rows that do not hold three numbers are
// skipped.
#ifndef VELMOL_BUILDER_FULL_OPT_H
#define VELMOL_BUILDER_FULL_OPT_H

#include <string>
#include <vector>

#include "velmol/core/optimizer_lines.h"
#include "velmol/core/records.h"

namespace velmol {

// Cycles the engine may use; the bar's maximum.
const int FULL_RUN_CYCLES = 50;
// Atoms either optimisation takes at most.
const int OPTIMIZER_ATOM_LIMIT = 500;

enum { FULL_GO_ON = 0, FULL_CYCLE, FULL_SHOWN, FULL_DONE, FULL_FAILED };

struct full_run {
    std::vector<int> written;                  // atoms written into the deck, in order
    std::vector<velmol::optimizer_line> rows;  // the block being read
    int in_block;
    int cycle;
    double energy;
    int blocks;           // coordinate blocks put on the molecule
    std::string failure;  // FULL_FAILED: what failed (the error's own text)
};

// What a full run keeps while it runs.
struct full_opt_run {
    full_run reader;
    std::vector<double> start;  // the coordinates the run started from (bohr)
    int start_atoms = 0;
    std::string dir;  // the engine's working directory, made for the run
};

void init_full_run(full_run *f, const std::vector<int> &written);
// One whole line of output; returns what it did: FULL_CYCLE a cycle or
// energy line, FULL_SHOWN a block was put on the molecule, FULL_DONE the
// termination line came, FULL_FAILED an error, the engine's cycle limit or
// cycle 50 (failure set).
int full_run_line(full_run *f, velmol::bmodel *m, const char *line);
// The failure box: "Optimization failed with this error:\n\n" and the text.
std::string full_run_failure_text(const full_run *f);
// The failure text for output that ended without the termination line.
std::string full_run_no_end_text(const full_run *f);
// The bar's texts: "Cycle %d [%d%%] E=%-12lf" (of 50 cycles) and
// "Done in %d Cycles E=%-12lf".
std::string full_run_cycle_text(const full_run *f);
std::string full_run_done_text(const full_run *f);

// The engine command for the serial engine program run in dir, both passed
// as single shell words.
std::string full_run_command(const char *engine, const char *dir);

}  // namespace velmol

#endif
