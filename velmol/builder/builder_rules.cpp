// Rules of the builder window that need no display.
#include "velmol/builder/builder_rules.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "util/numbers.h"

namespace velmol {

using namespace velmol;

// A null file_name gives the title "VELMol: untitled".
std::string builder_title(const char *file_name)
{
    std::string name = file_name ? file_name : "untitled";
    // Cutting from the front keeps the end of a path, where the file's own name stands. A name of
    // 50 characters is shown whole; one of 51 loses just its first character.
    if (name.size() >= 51) return "VELMol: ..." + name.substr(name.size() - 50);
    return "VELMol: " + name;
}

// The file name is built from a two-character symbol and a two-digit hybrid number, so its length
// is fixed and the small buffers below suffice.
std::string element_block_name(int element, int hybrid)
{
    if (element < 0 || element >= 103) return "";
    // The hybrid is clamped, not refused: -1 gives block 00 and 30 gives block 21. Only a bad
    // element index yields an empty name.
    if (hybrid < 0) hybrid = 0;
    if (hybrid > 21) hybrid = 21;
    char sy[3];
    // The casts to unsigned char matter: toupper and tolower are undefined for a negative plain
    // char.
    sy[0] = (char)std::toupper((unsigned char)config_elements.config_name[element][0]);
    char second = config_elements.config_name[element][1];
    // A one-letter symbol is padded with an underscore, which keeps the dash and the number in the
    // same columns for every element.
    sy[1] = second == ' ' || second == '\0' ? '_' : (char)std::tolower((unsigned char)second);
    sy[2] = '\0';
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s-%02d.vlm", sy, hybrid);
    return buf;
}

std::string element_block_path(const char *basic_blocks, int ff_type, int element, int hybrid)
{
    std::string name = element_block_name(element, hybrid);
    // The empty name is passed on as an empty path, not as a bare folder, so that palette_hybrid
    // can tell that there is no file to look for.
    if (name.empty()) return "";
    return std::string(basic_blocks ? basic_blocks : "") + "/" + (ff_type == 0 ? "Sybyl5.2" : "Universal") +
           "/" + name;
}

int palette_hybrid(const char *basic_blocks, int ff_type, int element, int current)
{
    // Element indexes count from 0, so 5 is carbon and 6 is nitrogen. Both return before the disk
    // is looked at, whether or not the block file exists.
    if (element == 5) return 17;
    if (element == 6) return 15;
    // The lowest readable number wins. The disk is probed up to 22 times per call, so this belongs
    // to a choice in the palette, not to a drawing loop.
    for (int i = 0; i <= 21; ++i) {
        std::string p = element_block_path(basic_blocks, ff_type, element, i);
        if (!p.empty() && access(p.c_str(), R_OK) == 0) return i;
    }
    // Reached when no block is readable, also for an element outside the table, whose paths are
    // empty. The current hybrid is held to 0..21, the range element_block_name uses.
    if (current < 0) return 0;
    return current > 21 ? 21 : current;
}

namespace {

// The index is the tool number, so entries must keep their places: the empty strings at 22 and 23
// hold 24 and 25 where popup_tool and toolbar_tool expect them. The tab in a text is the mark at
// which builder_tool_name and builder_tool_hint split it.
const char *const messages[26] = {
    " DEFAULT \t [LMB]-Rotate   [LMB]+[SHIFT]-Z Rotate   [RMB]-Insert/Attach   [CMB]-Zoom   "
    "[CMB]+[SHIFT]-Select   [CMB]+[CNTRL]-Move   [LMB]+[CNTRL]-Constrain   "
    "[LMB]+[SHIFT]+[CNTRL]-Info",
    " ZOOM \t [LMB] drag over area - Zoom Selection   [CMB] drag vertically - Zoom   [DBLCLK] - "
    "Zoom Out",
    " INFO \t [LMB] over a bond or atom",
    " INSERT \t [LMB] over empty space - Insert   [LMB] over attachable atom - Attach",
    " MOVE \t [LMB] over selection or atom + [DRAG]",
    " SELECT \t [LMB] drag over empty space + [DRAG] + release - Box Selection  [LMB] presss+release "
    "over empty space - Deselect All",
    " HIDE NONESSENTIAL \t [LMB] drag over area to select essential atoms and hide the rest   "
    "[DBLCLK] - Show all",
    " BOND LENGTH \t [LMB] over a bond + [DRAG], double click to set,  [SHIFT] + double click for "
    "default",
    " BOND ANGLE \t [LMB] over two bonds + [DRAG], double click to set",
    " BOND TORSION \t [LMB] over three bonds + [DRAG], double click to set",
    " ROTATE ABOUT A BOND \t [LMB] to select a rotation bond + [DRAG], double click to set, [SHIFT] "
    "+ double click for default",
    " BOND BREAK \t [LMB] over a bond to break",
    " CHANGE CHIRALITY \t [LMB] over first bond + [LMB] over second bond to swap",
    " FUSE BONDS \t [LMB] over first bond + [LMB] over matching bond",
    " CENTER ON ATOM \t [LMB] over the new center atom",
    " REORIENT SELECTION \t [LMB] to select the rotation origin   [LMB]-XY Rotate   "
    "[LMB]+[SHIFT]-Z Rotate ",
    " DEFINE DRAWING PLANE \t [LMB] click over 3 atoms to define a drawing plane",
    " SNAP TO PLANE \t [LMB] click over 3 atoms to move to the drawing plane",
    " REPLACE \t [LMB] over an atom to replace it with the current element",
    " ADD VALENCE \t [LMB] over an atom to modify + drag to position the dummy atom",
    " DELETE VALENCE \t [LMB] over an atom with a single bond",
    " BOND ORDER \t [LMB] over a bond to cycle through possible bond orders",
    "",
    "",
    "SELECT SEGMENT \t [LMB] over any atom in a sgment  [LMB] presss+release over empty space - "
    "Deselect All",
    " MOVE TO \t [LMB] over an atom, then enter coordinates"};

// The row is the mode box and the column the field's value, 0 or 1.
const char *const mode_texts[4][2] = {{" RESTRICTED ", " UNRESTRICTED "},
                                      {" Torsion: Manual ", " Torsion: Auto "},
                                      {" Selection: Manual ", " Selection: Auto "},
                                      {" FF: Sybyl5.2 ", " FF: Universal "}};

}  // namespace

const char *builder_tool_message(int tool)
{
    return tool >= 0 && tool < 26 ? messages[tool] : "";
}

// The blanks around the name stay: tool 1 gives " ZOOM ". An empty message has no tab, and find's
// npos then makes substr return the whole, still empty, string.
std::string builder_tool_name(int tool)
{
    std::string m = builder_tool_message(tool);
    return m.substr(0, m.find('\t'));
}

std::string builder_tool_hint(int tool)
{
    std::string m = builder_tool_message(tool);
    size_t tab = m.find('\t');
    // The missing tab must be tested first: npos + 1 wraps to 0, and the name would come back as
    // the hint.
    return tab == std::string::npos ? "" : m.substr(tab + 1);
}

const char *builder_mode_text(int box, int value)
{
    if (box < 0 || box > 3) return "";
    // Any nonzero value selects the second text.
    return mode_texts[box][value ? 1 : 0];
}

int builder_cursor_kind(int entry)
{
    // The element type is signed char because CURSOR_NONE is -1, which a plain char cannot hold on
    // platforms where it is unsigned.
    static const signed char table[55] = {
        CURSOR_LEFT_PTR,  CURSOR_MAGNIFIER, CURSOR_QUESTION_ARROW, CURSOR_LETTER_I,  CURSOR_FLEUR,
        CURSOR_CROSSHAIR, CURSOR_CROSSHAIR, CURSOR_CROSSHAIR,      CURSOR_CROSSHAIR, CURSOR_CROSSHAIR,
        CURSOR_EXCHANGE,  CURSOR_SCISSORS,  CURSOR_NONE,           CURSOR_CROSSHAIR, CURSOR_CROSSHAIR,
        CURSOR_EXCHANGE,  CURSOR_CROSSHAIR, CURSOR_CROSSHAIR,      CURSOR_LETTER_R,  CURSOR_NONE,
        CURSOR_CROSSHAIR, CURSOR_CROSSHAIR, CURSOR_MAGNIFIER,      CURSOR_NONE,      CURSOR_CROSSHAIR,
        CURSOR_NONE,      CURSOR_NONE,      CURSOR_NONE,           CURSOR_NONE,      CURSOR_LETTER_X,
        CURSOR_EXCHANGE,  CURSOR_C_MARK,    CURSOR_LETTER_A,       CURSOR_EXCHANGE,  CURSOR_CROSSHAIR,
        CURSOR_CIRCLE,    CURSOR_NONE,      CURSOR_CROSSHAIR,      CURSOR_CROSSHAIR, CURSOR_CROSSHAIR,
        CURSOR_CROSSHAIR, CURSOR_NONE,      CURSOR_EXCHANGE,       CURSOR_CROSSHAIR, CURSOR_NONE,
        CURSOR_CROSSHAIR, CURSOR_CROSSHAIR, CURSOR_CROSSHAIR,      CURSOR_CROSSHAIR, CURSOR_CROSSHAIR,
        CURSOR_NONE,      CURSOR_CROSSHAIR, CURSOR_CROSSHAIR,      CURSOR_CROSSHAIR, CURSOR_NONE};
    return entry >= 0 && entry < 55 ? (int)table[entry] : (int)CURSOR_NONE;
}

namespace {

// A field's checked number into *v (single precision), else its message.
int typed_real(const char *text, const char *what, double lo, double hi, float *v, std::string *message)
{
    double x;
    // The range is checked in double precision before the number is narrowed. On failure *v keeps
    // its old value, which lets callers pass an option field directly.
    if (read_typed_number(text, lo, hi, &x) != TYPED_OK) {
        if (message) *message = typed_number_message(what, lo, hi);
        return 0;
    }
    *v = (float)x;
    return 1;
}

// The same for whole numbers. The bounds passed must lie within int, since x is narrowed
// afterwards; the callers here stay within 1000000 either way.
int typed_int(const char *text, const char *what, long lo, long hi, int *v, std::string *message)
{
    long x;
    if (read_typed_count(text, lo, hi, &x) != TYPED_OK) {
        if (message) *message = typed_number_message(what, (double)lo, (double)hi);
        return 0;
    }
    *v = (int)x;
    return 1;
}

}  // namespace

int builder_window_width(int request, int toolbar, int screen)
{
    // A screen width of 0 or less sets no limit. With request 900, toolbar 1500 and screen 1280
    // the result is 1280; with request 1400 it is 1400, since the request wins even over the
    // screen.
    const int wide = screen > 0 && toolbar > screen ? screen : toolbar;
    return wide > request ? wide : request;
}

int builder_side_frame_height(int rest, int content, int screen)
{
    int h = 750;
    // With rest 300 and screen 900 the height falls from 750 to 600. The content is compared last,
    // so palettes that need 650 still get 650.
    if (screen > 0 && screen - rest < h) h = screen - rest;
    return h > content ? h : content;
}

int store_optimize_option(build_disp_opt *d, int key, const char *text, std::string *message)
{
    // Cleared first, so that after a success no message of an earlier entry is left. An unknown
    // key also leaves it empty while returning 0.
    if (message) message->clear();
    const long most = 1000000;
    switch (key) {
        case 0:
            return typed_int(text, "Steps", 1, most, &d->opt_cycles, message);
        case 1:
            return typed_int(text, "The print flag", -most, most, &d->opt_print, message);
        case 2:
            return typed_real(text, "ETOL", 0, VEL_MAX_COORDINATE, &d->opt_etol, message);
        case 3:
            return typed_real(text, "GTOL", 0, VEL_MAX_COORDINATE, &d->opt_gtol, message);
        case 4:
            return typed_real(text, "The van der Waals cutoff", 0, VEL_MAX_COORDINATE, &d->opt_vdwc, message);
        case 5:
            return typed_int(text, "The animation update", 1, most, &d->opt_display, message);
        default:
            return 0;
    }
}

int store_torsion_options(build_disp_opt *d, const char *step, const char *cutoff, int animate,
                          std::string *message)
{
    if (message) message->clear();
    // Numbers beyond the limits are held to them, as ever; what is no
    // number, or none a field could mean, stores nothing.
    float s, c;
    // Both texts are read into locals before anything is stored, so a good step beside a bad
    // cutoff changes nothing. Evaluation stops at the first bad field, and the message is that
    // field's.
    if (!typed_real(step, "The degree step", -VEL_MAX_COORDINATE, VEL_MAX_COORDINATE, &s, message) ||
        !typed_real(cutoff, "The van der Waals cutoff", -VEL_MAX_COORDINATE, VEL_MAX_COORDINATE, &c, message))
        return 0;
    // A step typed as 0 or -5 becomes 0.5, so the stored step is positive and a scan advancing by
    // it moves on.
    if (s < 0.5f) s = 0.5f;
    if (s > 180.0f) s = 180.0f;
    if (c < 0.0f) c = 0.0f;
    if (c > 100.0f) c = 100.0f;
    d->tor_step = s;
    d->tor_cutoff = c;
    d->tor_option = animate ? 1 : 0;
    return 1;
}

// Called before the first quick_run_line of a run: it resets what that function carries from one
// line to the next.
void init_quick_run(quick_run *q, const bmodel *m, const std::vector<int> &written)
{
    q->written = written;
    q->rows.clear();
    const build_disp_opt *d = m && m->build ? m->build->display : nullptr;
    // Missing options or values below 1 become 1. quick_run_line takes a remainder by every, so it
    // must not be 0.
    q->nsteps = d && d->opt_cycles > 0 ? d->opt_cycles : 1;
    q->every = d && d->opt_display > 0 ? d->opt_display : 1;
    // Until a cycle line arrives the cycle is 0, a multiple of any interval, so intermediate rows
    // read before it are collected.
    q->cycle = 0;
    q->energy = 0;
    q->block_final = 0;
    q->failure.clear();
    q->last_other.clear();
}

// The lines drive a small state machine: a cycle line opens a cycle, coordinate rows gather in
// q->rows, and the row that completes a block moves the atoms. The return value tells the caller
// what to refresh or whether to stop.
int quick_run_line(quick_run *q, bmodel *m, const char *line)
{
    optimizer_line l;
    switch (classify_optimizer_line(line, &l)) {
        case OPT_LINE_CYCLE:
            q->cycle = l.cycle;
            // A cycle line without an energy leaves the previous cycle's value on display.
            if (l.has_energy) q->energy = l.energy;
            // Rows of a block left unfinished by the previous cycle are dropped, so that two
            // geometries are never mixed.
            q->rows.clear();
            q->block_final = 0;
            // The optimizer is asked for nsteps + 1 cycles and numbers them from
            // the start geometry's: its own last cycle, nsteps + 1, comes after
            // nsteps steps, and a final block there is a converged run.
            if (q->cycle > q->nsteps + 1) {
                // With nsteps 100, cycle 101 is still read on and cycle 102 ends here.
                char buf[96];
                std::snprintf(buf, sizeof buf, "Optimization failed to converge in %d steps.", q->nsteps);
                q->failure = buf;
                return QUICK_FAILED;
            }
            return QUICK_CYCLE;
        case OPT_LINE_STEP:
        case OPT_LINE_FINAL: {
            const int final_row = l.kind == OPT_LINE_FINAL;
            // With every 5, the rows of cycle 7 are skipped and those of cycle 10 collected. Final
            // rows pass at any cycle.
            if (!final_row && q->cycle % q->every != 0) return QUICK_GO_ON;
            if (final_row != q->block_final) {
                // a block of the other kind begins
                q->rows.clear();
                q->block_final = final_row;
            }
            q->rows.push_back(l);
            // The block is complete by its row count, which depends on the atoms in written; that
            // list must therefore match what the optimizer was given.
            if ((int)q->rows.size() < answer_block_rows(q->written)) return QUICK_GO_ON;
            apply_answer_block(m, q->written, q->rows);
            q->rows.clear();
            return final_row ? QUICK_DONE : QUICK_SHOWN;
        }
        case OPT_LINE_LIMIT: {
            char buf[96];
            // The optimizer counts the start geometry's cycle too (it is asked
            // for nsteps + 1): the user's limit is the number of steps.
            std::snprintf(buf, sizeof buf, "Optimization failed to converge in %d steps.", q->nsteps);
            q->failure = buf;
            return QUICK_FAILED;
        }
        case OPT_LINE_FAILURE:
            // The last unrecognized line before the failure is preferred as the explanation; the
            // failure line's own text serves when there was none.
            q->failure = "The optimization failed.\n" + (q->last_other.empty() ? l.text : q->last_other);
            return QUICK_FAILED;
        default:
            // Empty lines are passed over, so they do not wipe out a text kept for the failure
            // message.
            if (line && *line) q->last_other = line;
            return QUICK_GO_ON;
    }
}

std::string missing_types_text(const bmodel *m, int ff)
{
    if (!m || !m->build || m->nr_atoms == 0) return "";
    // Each force field has its own bit, 1 for Sybyl and 2 for Universal: with types_unknown 2 a
    // Sybyl run gets no warning.
    if (!(m->build->types_unknown & (ff != 0 ? 2 : 1))) return "";
    return std::string(ff != 0 ? "Universal" : "Sybyl5.2") +
           " Force Field symbols missing!\nThe atoms have their elements' default types.\n"
           "Optimize -> Check Atom Types before proceeding.";
}

std::string quick_run_no_end_text(const quick_run *q)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "The optimizer ended without a final geometry (last cycle %d).", q->cycle);
    return buf;
}

std::string quick_run_cycle_text(const quick_run *q)
{
    // limited as a double: a hostile cycle number has no int percentage
    double share = q->nsteps > 0 ? 100.0 * q->cycle / q->nsteps : 0.0;
    // Cycle 50 of 200 shows 25%. Cycle nsteps + 1, which is allowed, would pass 100% and is held
    // there; a negative share shows 0.
    int pct = share >= 100.0 ? 100 : share > 0.0 ? (int)share : 0;
    char buf[96];
    std::snprintf(buf, sizeof buf, "Cycle %d [%d%%] E=%-12lf", q->cycle, pct, q->energy);
    return buf;
}

// The number shown is that of the last cycle line, so it can be nsteps + 1.
std::string quick_run_done_text(const quick_run *q)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "Done in %d Cycles E=%-12lf", q->cycle, q->energy);
    return buf;
}

}  // namespace velmol
