// What the builder window keeps, for the files of the window's parts
// (palettes, option windows, child runs, the Calculation menu). Only the
// builder window's own sources include this.
#ifndef VELMOL_BUILDER_GTK_BUILDER_WIN_H
#define VELMOL_BUILDER_GTK_BUILDER_WIN_H

#include <gtk/gtk.h>
#include <gtk/gtkgl.h>

#include <string>
#include <vector>

#include "velmol/builder/action_table.h"
#include "velmol/builder/builder_edit.h"
#include "velmol/builder/builder_rules.h"
#include "velmol/builder/full_opt.h"
#include "velmol/core/config.h"
#include "velmol/core/document.h"
#include "velmol/core/gtk/progress.h"
#include "velmol/core/molecule_read.h"
#include "velmol/core/records.h"

namespace velmol {
namespace builder_gtk {

// Everything one builder window keeps.
struct builder_win {
    // the program's configuration, which outlives the window
    const configuration *conf = nullptr;
    GtkWidget *window = nullptr;
    GtkWidget *area = nullptr;
    GtkWidget *status = nullptr;    // the hint bar
    GtkWidget *bars[5] = {};        // tool name, build mode, torsion, selection, force field
    GtkWidget *mode_box = nullptr;  // event box of the build mode bar
    GtkWidget *element_buttons[103] = {};
    GtkWidget *palette_frame = nullptr;
    GtkWidget *elem_label = nullptr;
    GtkWidget *undo_button = nullptr, *redo_button = nullptr;
    GtkWidget *tool_buttons[22] = {};
    GtkTooltips *tips = nullptr;
    model_data md{};
    // the window's document: the view commands it shares with the viewer
    // (view modes, centre, labels, spin) announce through it
    document doc{&md};
    // every edit, snapshot, Undo and Redo announces through it
    builder_edit edit{&doc};
    build_dispatch disp{};
    model *segment = nullptr;      // the palette's current block
    progress_info *opt = nullptr;  // the quick run while it runs
    quick_run run;
    std::string status_text;
    int setting_tool = 0;
    // side-frame palettes: the preview and the pages (owned by the window)
    struct palette_state *pal = nullptr;
    // full optimizer runs (b->opt is their progress while they run)
    full_opt_run full;
    // symmetrizer and superimposer runs
    progress_info *sym_run = nullptr;  // the run while it runs
    // Opens and imports under way (file_open_guard) and a close asked for
    // meanwhile: a converter's read lets the main loop run, and what it
    // reads goes into this record.
    int opens = 0;
    bool close_asked = false;
    guint close_source = 0;  // the close once the last open has ended
    // Pointer motion draws once a frame: while a motion is handled its
    // redraws only mark the area for GDK's next update, and a motion that
    // comes before that update has drawn, or with more events behind it,
    // waits (the newest one kept) until the update has drawn.
    int motion_depth = 0;
    bool draw_queued = false;
    bool motion_waiting = false;
    builder_event waiting_motion{};
    guint motion_idle = 0;
    // the pick's selection buffer, kept between picks: every motion picks,
    // and a fresh buffer for a large molecule is megabytes to clear
    std::vector<unsigned> pick_buffer;
};

// Held for the whole of an open or import that reads a molecule file: a
// close of the window asked for meanwhile is done after the last one ends.
struct file_open_guard {
    explicit file_open_guard(builder_win *b);
    ~file_open_guard();
    file_open_guard(const file_open_guard &) = delete;
    file_open_guard &operator=(const file_open_guard &) = delete;
    builder_win *b;
};
// Reads any molecule file for the window (read_input), under a
// file_open_guard: while a converter runs the window takes no input but
// keeps drawing.
model_read read_molecule_file(builder_win *b, const char *path);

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
// Redraws the GL area at once (what the window's document does for a
// change of what the view shows); while a pointer motion is handled, at
// GDK's next update instead.
void redraw(builder_win *b);
// The side frame as high as the screen leaves it beside what the window
// shows now (the info text included while it is shown), never lower than
// its palettes need: the window opens, and stays, no taller than the
// screen.
void fit_side_frame(builder_win *b);
// Redraws the GL area at once, within a pointer motion too (the frames of
// an animation).
void redraw_now(builder_win *b);
// Announces what an edit, undo, file load or optimizer step changed to the
// window's document through its editing object, together with the
// snapshots it holds (b may be null).
void changed(builder_win *b, unsigned changes);
// The text a writer of the core's inputs (ext_inputs.h) writes for the
// molecule, for the child runner to hand over. 1 written.
int writer_text(int (*writer)(const bmodel *, int, std::vector<int> *), bmodel *m, std::string *text,
                std::vector<int> *written);

// Between the window's own files (builder_window, builder_glarea,
// builder_menus, builder_quickopt).
// The delete event and File/Quit's question: TRUE keeps the window (a run
// was cancelled, or the answer was Cancel).
gboolean window_delete(GtkWidget *w, GdkEvent *, gpointer);
// The GL area with its event mask and its handlers, kept in b->area.
GtkWidget *make_gl_area(builder_win *b, GdkGLConfig *config);
// The GL area's width over its height.
float area_aspect(builder_win *b);
// Draws the molecule into the GL area (its expose handler; event may be null).
gboolean area_expose(GtkWidget *, GdkEventExpose *event, gpointer data);
// The action table's dispatcher for the window's molecule, with the window's
// services.
void install_services(builder_win *b);
// The menu bar (the window's item factory), the lower toolbar of the tools
// and the upper toolbar.
GtkWidget *make_menu(builder_win *b);
GtkWidget *make_tool_bar(builder_win *b);
GtkWidget *make_top_bar(builder_win *b);
// Sets a check or radio item of the menu bar, which runs its callback.
void set_item(const char *path, int on);
// A press on a mode box (which: 0 build mode, 1 torsion, 2 selection, 3
// force field) turns its mode over through the menu items.
gboolean mode_box_pressed(GtkWidget *box, GdkEventButton *, gpointer which);
// File/Save (action 0) and File/Save As... (1).
void save_entry(gpointer, guint action, GtkWidget *w);
// The elements the palette offers and its frame's label, after the build
// mode and the force field.
void element_sensitivity(builder_win *b);

}  // namespace builder_gtk
}  // namespace velmol

#endif
