// What the builder window keeps, for the files of the window's parts
// (palettes, option windows, child runs, the Calculation menu). Only the
// builder window's own sources include this.
#ifndef VELMOL_BUILDER_GTK_BUILDER_WIN_H
#define VELMOL_BUILDER_GTK_BUILDER_WIN_H

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "action_table.h"
#include "builder_fullopt.h"
#include "builder_rules.h"
#include "progress.h"
#include "records.h"

namespace velmol {
namespace builder_gtk {

// Everything one builder window keeps.
struct builder_win {
    GtkWidget *window = nullptr;
    GtkWidget *area = nullptr;
    GtkWidget *status = nullptr;       // the hint bar
    GtkWidget *bars[5] = {};           // tool name, build mode, torsion, selection, force field
    GtkWidget *mode_box = nullptr;     // event box of the build mode bar
    GtkWidget *element_buttons[103] = {};
    GtkWidget *palette_frame = nullptr;
    GtkWidget *elem_label = nullptr;
    GtkWidget *undo_button = nullptr, *redo_button = nullptr;
    GtkWidget *tool_buttons[22] = {};
    GtkTooltips *tips = nullptr;
    model_data md{};
    build_dispatch disp{};
    model *segment = nullptr;       // the palette's current block
    progress_info *opt = nullptr;   // the quick run while it runs
    quick_run run;
    std::string status_text;
    int setting_tool = 0;
    // side-frame palettes: the preview and the pages (owned by the window)
    struct palette_state *pal = nullptr;
    // full optimizer runs (b->opt is their progress while they run)
    full_opt_run full;
    // symmetrizer and superimposer runs
    progress_info *sym_run = nullptr;  // the run while it runs
};

// The window record of any widget of a builder window (menu items included).
builder_win *win_of(GtkWidget *w);
// The molecule being built, or null.
bmodel *mol(builder_win *b);
// The hint bar's text.
void set_status(builder_win *b, const std::string &text);
// The bars of the status line from the molecule's state.
void set_status_message(builder_win *b);
// Before an optimisation with the molecule's force field: when the read
// file did not give that field's types, says so and offers Check Atom Types
// (which it opens on that answer). 1 when the run must not start.
int optimizer_types_refused(builder_win *b);
// Redraws the GL area at once.
void redraw(builder_win *b);
// The text a writer of the core's inputs (ext_inputs.h) writes for the
// molecule, for the child runner to hand over. 1 written.
int writer_text(int (*writer)(const bmodel *, int, std::vector<int> *), bmodel *m, std::string *text,
                std::vector<int> *written);

} // namespace builder_gtk
} // namespace velmol

#endif
