// Rules of the builder window that need no display: the window title, the
// element block file of the palette, and the reader of the quick force-field
// run, fed one line of the optimizer's output at a time.
#ifndef VELMOL_BUILDER_BUILDER_RULES_H
#define VELMOL_BUILDER_BUILDER_RULES_H

#include <string>
#include <vector>

#include "velmol/core/optimizer_lines.h"
#include "velmol/core/records.h"

namespace velmol {

// "VELMol: %s" with the file name, or "VELMol: ...%s" with its last 50
// characters when the name is 51 characters or longer.
std::string builder_title(const char *file_name);

// The builder window's opening width: what its parts need (request, the
// upper toolbar scrolling), widened to show the whole toolbar (toolbar) as
// far as the screen's width allows.
int builder_window_width(int request, int toolbar, int screen);
// The height of the palettes' side frame: 750, lowered so that the window
// (rest: its height without the row of the view and the frame) fits the
// screen's height, but never below what the palettes need (content).
int builder_side_frame_height(int rest, int content, int screen);

// The element block name of an element index and hybrid number (at most
// 21): "C_-17.vlm", "Cl-12.vlm"; empty for an index outside the table.
std::string element_block_name(int element, int hybrid);
// <basic_blocks>/<"Sybyl5.2" for ff_type 0, else "Universal">/<name>.
std::string element_block_path(const char *basic_blocks, int ff_type, int element, int hybrid);
// The hybrid the palette selects for an element: 17 for carbon, 15 for
// nitrogen, else the first number 0..21 whose block is readable, else the
// current hybrid (at most 21).
int palette_hybrid(const char *basic_blocks, int ff_type, int element, int current);

// The status line: the tool table's text of a tool number (name, a tab, the
// hint; empty for 22, 23 and numbers outside 0..25), and the texts of the
// four mode boxes (0 build mode, 1 torsion, 2 selection, 3 force field) for
// a field value 0 or 1.
const char *builder_tool_message(int tool);
std::string builder_tool_name(int tool);
std::string builder_tool_hint(int tool);
const char *builder_mode_text(int box, int value);

// The cursor table of the GL area: what entry 0..54 shows (CURSOR_NONE for an
// empty entry and for numbers outside the table: the window's own cursor).
enum {
    CURSOR_NONE = -1,
    CURSOR_LEFT_PTR,
    CURSOR_QUESTION_ARROW,
    CURSOR_FLEUR,
    CURSOR_CROSSHAIR,
    CURSOR_EXCHANGE,
    CURSOR_CIRCLE,
    CURSOR_MAGNIFIER,
    CURSOR_LETTER_I,
    CURSOR_SCISSORS,
    CURSOR_LETTER_R,
    CURSOR_LETTER_X,
    CURSOR_C_MARK,
    CURSOR_LETTER_A
};
int builder_cursor_kind(int entry);

// The option windows. An Optimization Options entry's text by its key ("0"
// steps, "1" print flag, "2" ETOL, "3" GTOL, "4" van der Waals cutoff, "5"
// animation update), stored at once when it is one number the field can
// mean: the step count and the animation update whole numbers from 1 (a run
// divides by the one and is bounded by the other) to 1000000, the print flag
// a whole number within +-1000000, the tolerances and the cutoff from 0 to
// VEL_MAX_COORDINATE. Else 0, nothing stored and the field's message in
// *message. The torsion window's Close: the step clamped to 0.5..180 and
// the cutoff to 0..100 (single precision), and the animation flag; a text
// that is no number within +-VEL_MAX_COORDINATE stores none of the three
// (0 and its message).
int store_optimize_option(velmol::build_disp_opt *d, int key, const char *text,
                          std::string *message = nullptr);
int store_torsion_options(velmol::build_disp_opt *d, const char *step, const char *cutoff, int animate,
                          std::string *message = nullptr);

// The quick run's reader. The run asks the optimizer for opt_cycles + 1
// cycles; a final block that comes after a cycle line numbered up to
// opt_cycles + 1 is a converged run, so one that converges on its last
// allowed cycle counts. Intermediate blocks are put on the molecule only for cycles
// that are multiples of the display interval (both limits at least 1).
// Coordinates are put on the molecule only when a block is complete, so a
// line cut short never moves an atom.
enum { QUICK_GO_ON = 0, QUICK_SHOWN, QUICK_CYCLE, QUICK_DONE, QUICK_FAILED };

struct quick_run {
    std::vector<int> written;                  // atoms written, in order
    std::vector<velmol::optimizer_line> rows;  // the block being read
    int nsteps;
    int every;
    int cycle;
    double energy;
    int block_final;      // the rows are of the final block
    std::string failure;  // QUICK_FAILED: the message to show
    std::string last_other;
};

// Sets the run up for the molecule: limits from its display options.
void init_quick_run(quick_run *q, const velmol::bmodel *m, const std::vector<int> &written);
// One whole line of output; returns what it did: QUICK_CYCLE a cycle line
// (cycle and energy set), QUICK_SHOWN an intermediate block was put on the
// molecule, QUICK_DONE the final block was, QUICK_FAILED the run failed
// (failure set), QUICK_GO_ON anything else.
int quick_run_line(quick_run *q, velmol::bmodel *m, const char *line);
// What an optimisation with force field ff (0 Sybyl 5.2, otherwise UFF)
// has to say before it runs on types the read file did not give: the text,
// or empty when the molecule's types of that field are its own.
std::string missing_types_text(const velmol::bmodel *m, int ff);
// The failure text for output that ended without the final block.
std::string quick_run_no_end_text(const quick_run *q);
// The bar's texts: "Cycle %d [%d%%] E=%-12lf" and "Done in %d Cycles E=%-12lf".
std::string quick_run_cycle_text(const quick_run *q);
std::string quick_run_done_text(const quick_run *q);

}  // namespace velmol

#endif
