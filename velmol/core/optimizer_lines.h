// The lines a force-field optimizer (GEOMRELAX, or the Sybyl 5.2 optimizer
// that answers alike) writes on its standard output, as the builder reads
// them, and putting a coordinate block of the answer back on the model.
//
// A run ends well with a cycle line and one "!" line per atom written; every
// other end prints a line of its own (OPT_LINE_LIMIT or OPT_LINE_FAILURE),
// except a program that dies or cannot be started: the end of its output
// without a final block is a failure too. GEOMRELAX writes the records of its
// error block (OPT_LINE_OTHER) before the failure line; a reader keeps the
// last of them to show with the failure.
#ifndef VELMOL_CORE_OPTIMIZER_LINES_H
#define VELMOL_CORE_OPTIMIZER_LINES_H

#include "velmol/core/records.h"

#include <string>
#include <vector>

namespace velmol {

enum optimizer_line_kind {
    OPT_LINE_OTHER = 0,  // anything else, the records of an error block among them
    OPT_LINE_CYCLE,      // "**" and a cycle number: cycle, energy, RMS gradient
    OPT_LINE_STEP,       // "@": a row of an intermediate coordinate block
    OPT_LINE_FINAL,      // "!": a row of the final coordinate block
    OPT_LINE_LIMIT,      // the cycle limit was reached: cycle
    OPT_LINE_FAILURE     // the run failed: text
};

struct optimizer_line {
    int kind;
    int cycle;         // OPT_LINE_CYCLE, OPT_LINE_LIMIT; else 0
    int has_energy;    // OPT_LINE_CYCLE: energy read
    int has_rms;       // OPT_LINE_CYCLE: RMS gradient read
    double energy;     // hartree
    double rms;        // hartree/bohr
    int has_coords;    // OPT_LINE_STEP, OPT_LINE_FINAL: three numbers read
    double xyz[3];     // Angstrom
    std::string text;  // OPT_LINE_FAILURE: what failed; OPT_LINE_OTHER: the line
};

// Classifies one line (without its line end) and reads its values.
// Failure lines: "*** GEOMRELAX Cycle Limit Reached in Cycle %d ***" is
// OPT_LINE_LIMIT; any other line beginning "*** GEOMRELAX" (the termination
// line "*** GEOMRELAX Error Termination ***") and a line beginning
// "  ***ERROR***" (the capacity message; text: the rest of the line) are
// OPT_LINE_FAILURE. A "**" line without a cycle number is no cycle line.
// Returns the kind.
int classify_optimizer_line(const char *line, optimizer_line *out);

// Puts one coordinate block of an answer (its rows in order, Angstrom) back
// on the model through the map that the writer of the input filled
// (ext_inputs.h): row k moves model atom written[k], converted to bohr. A row
// without three numbers leaves its atom where it is, and so do the atoms not
// written. Rows beyond the map are not used. Returns the number of atoms
// moved.
int apply_answer_block(model *m, const std::vector<int> &written, const std::vector<optimizer_line> &rows);

// The number of rows of one coordinate block of the answer.
inline int answer_block_rows(const std::vector<int> &written)
{
    return (int)written.size();
}

}  // namespace velmol

#endif
