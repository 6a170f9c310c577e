// The viewer's result windows: orbitals with the potential and its legend,
// vibrational frequencies, NMR, and the four playback windows, with the GL
// replay of the plots they record. Thin shells: every rule, range and text
// comes from velmol_results; these files only wire widgets to it.
#ifndef VELMOL_VIEWER_RESULT_WINDOWS_H
#define VELMOL_VIEWER_RESULT_WINDOWS_H

#include <gtk/gtk.h>

#include "velmol/viewer/results/graph_sink.h"
#include "velmol/viewer/results/playback.h"
#include "velmol/viewer/results/viewer_rules.h"
#include "velmol/core/config.h"
#include "velmol/core/records.h"

#include <vector>

namespace velmol {

// ---- plots (graph_gl.cpp)

// Replays a recorded plot in the current context's pixel projection:
// closed loops, dotted stipple (factor 3, 0xAAAA), smoothed points, texts
// in GLUT's Helvetica 10.
void graph_gl_replay(const graph_sink *s);

// A plot area: a double-buffered RGBA GL area with depth of the requested
// size, taking exposure, motion (with hints), press and release. Null
// (with the message on standard output) when the display has no such
// visual.
GtkWidget *graph_gl_area(int width, int height);

// What an expose of a plot area records, for its width and height.
typedef void (*graph_fill_fn)(graph_sink *s, GtkWidget *area, int W, int H);

// The whole expose of a plot area: graph GL state on the first draw, the
// viewport and pixel projection, the graph background, the recorded plot
// replayed, a pending capture read from the back buffer, the swap; the
// background and the plot's colours are those of conf. The recorded plot
// stays on the area until the next expose.
gboolean graph_area_draw(const configuration &conf, GtkWidget *area, GdkEventExpose *event,
                         graph_fill_fn fill);

// The plot an area showed last (null before its first expose).
const graph_sink *graph_area_last_sink(GtkWidget *area);

// Redraws a plot area at once (nothing for a null or unrealized area).
void graph_area_redraw(GtkWidget *area);

// ---- the window's player and tool windows (result_common.cpp)

// The viewer window's player of animations and playbacks, made on first
// use for the window's model; its timers are GLib sources of the main loop.
result_player *viewer_player(GtkWidget *main_window);

// GLib sources the viewer window's player holds now.
int viewer_player_sources(GtkWidget *main_window);

// The viewer window's molecule goes (File/Open or the window's end): every
// timer of the window is removed and the result windows of the old model
// (every row of the table) are destroyed with their runs.
void result_windows_close(GtkWidget *main_window, velmol::model *old);

// The shared show/hide of a result window from its menu item (action 0) or
// its toolbar button (action 1): the toolbar only ticks the menu item,
// whose callback does the rest. Returns the menu item's state for action
// 0, -1 when the caller must do nothing more.
int result_toggle_state(GtkWidget *widget, guint action, const char *menu_path, const char *tool_key);

// A result window: titled, with the window icon, the records of the viewer
// window. Its close box is wired by the table's toggle (it only unticks the
// window's menu item).
GtkWidget *result_window_new(const char *title, int width, velmol::model_data *md, GtkWidget *main_window);

// The frame both spectrum windows (frequencies, NMR) are built on: a result
// window 700 wide whose left column starts with the plot, 150 high, its
// expose, press, release and motion handlers connected (data: the window's
// record), kept under glarea_key on the window, and redrawn on every change
// the document announces as stale. The record (rec is its spectrum_window
// part) is kept on the window under record_key and freed with it by
// free_record; when the display cannot give the plot nothing is made, the
// record is freed and the result is false.
struct spectrum_window {
    GtkWidget *window = nullptr, *main_window = nullptr, *plot = nullptr;
    velmol::model *m = nullptr;
    GtkWidget *hbox = nullptr;  // the window's row: the left column, then what the window adds
    GtkWidget *left = nullptr;  // the plot, then the window's rows
};
struct spectrum_handlers {
    GCallback expose, button, motion;
};
bool spectrum_window_frame(spectrum_window &rec, void *record, const char *record_key,
                           GDestroyNotify free_record, const char *title, velmol::model_data *md,
                           GtkWidget *main_window, unsigned stale, const char *glarea_key,
                           const spectrum_handlers &on);

// The viewer window of a result window's widget.
GtkWidget *result_main_window(GtkWidget *widget);

// ---- the table of result windows (result_table.cpp)
//
// Every result window is one row: the menu builder, the toolbar, the menu
// sensitivity, the close path and Capture read the rows, and one toggle
// shows and hides every window. Each window's own file gives its row (a
// function returning it, listed in result_window_rows below).

struct result_window;

// Builds the window, hidden (null when the display cannot give its plot).
typedef GtkWidget *(*result_window_build_fn)(velmol::model_data *md, GtkWidget *main_window);

// What a show or hide does after the window was shown or hidden: resets,
// the player, the announcement. window is null when none could be built.
typedef void (*result_window_shown_fn)(const result_window &row, GtkWidget *main_window,
                                       velmol::model_data *md, GtkWidget *window, int on);

struct result_window {
    const char *menu_path;  // its check item in the Window menu
    struct {
        int id;             // the toolbar id tlb_button_viewer dispatches
        const char *key;    // tooltip, and the button's key on the viewer window
        const char *stock;  // icon
    } tool;
    // The menu item and the button are sensitive when this says so: it sees
    // the molecule and its calculation data (it is asked only for a model
    // that has them; without, the item is greyed).
    int (*offered)(const velmol::model &m, const velmol::calc_data &c);
    // The record's fields, where it has them: the window shown, the window
    // once built. A window without them is held in the viewer window's
    // result_window_slots and its item alone says it is shown.
    int velmol::disp_opt::*shown;
    void *velmol::disp_opt::*window;
    struct {
        const char *area;  // the plot a popup Capture writes, null: the main view
        const char *base;  // its file name without counter and ".jpg"
    } capture;
    int play;  // the player's kind (PLAY_*) the window drives, -1 none
    result_window_build_fn build;
    result_window_shown_fn on_shown;
    // Null, or whether the model's data lets the window show at all (when
    // not, the item's state changes nothing).
    int (*ready)(const velmol::model &m);
    // Null, or what the window's end must stop first (a run it started).
    void (*closing)(velmol::model *m);
};

// The rows' own functions, each in its window's file.
result_window orbital_window_row();   // orb_window.cpp
result_window freq_window_row();      // freq_window.cpp
result_window nmr_window_row();       // nmr_window.cpp
result_window traj_window_row();      // playback_window.cpp
result_window geom_opt_window_row();  // playback_window.cpp
result_window scan_window_row();      // playback_window.cpp
result_window path_window_row();      // playback_window.cpp

// The rows in the order of the menu and the toolbar.
inline constexpr result_window (*const result_window_rows[])() = {
    orbital_window_row,  freq_window_row, nmr_window_row,  traj_window_row,
    geom_opt_window_row, scan_window_row, path_window_row,
};

// The rows, made once from result_window_rows, in their order.
const std::vector<result_window> &result_window_table();

// The windows of the rows without record fields, one slot per row of the
// table (by its place; a row is found by its toolbar id), kept on the
// viewer window under object_key::result_window_slots.
struct result_window_slots {
    std::vector<GtkWidget *> window;
};

// The rows' menu callback (data: the row) and their toolbar action (1).
void result_window_toggle(gpointer row, guint action, GtkWidget *widget);

// The row of a toolbar id, of a player kind; null when none.
const result_window *result_window_with_tool(int id);
const result_window *result_window_playing(int kind);

// A row's window of a viewer window, null before it is built; and the
// window kept as the row's (in the record's field or in the viewer
// window's slots).
GtkWidget *result_window_of(const result_window &row, GtkWidget *main_window);
void result_window_keep(const result_window &row, GtkWidget *main_window, GtkWidget *window);

// The row a result window was built for (null for any other widget).
const result_window *result_window_row_of(GtkWidget *window);

// What a popup Capture writes: the plot and file name base of a row's
// window, else (row null, or a window without a plot of its own) the
// window's view ("glarea") as "mol_capture".
struct capture_target {
    const char *area;
    const char *base;
};
capture_target popup_capture_target(const result_window *row);

// Takes every row's window out of the record (the fields become null) and
// returns the windows that were there (rows without a field are the viewer
// window's to give up: result_windows_take_slots).
std::vector<void *> result_windows_take(velmol::disp_opt *d);

// Takes every window out of the viewer window's slots (they become null)
// and returns those that were there.
std::vector<GtkWidget *> result_windows_take_slots(GtkWidget *main_window);

// The sensitivity of every menu item a model governs: the rows', then the
// viewer's own (viewer_sensitivities).
std::vector<menu_sensitivity> viewer_menu_sensitivities(const velmol::model *m);

// ---- orbital window (orb_window.cpp)

// The window opens this high; the level diagram asks for no more than its
// minimum height and takes the rest.
constexpr int kOrbWindowHeight = 600;
constexpr int kOrbDiagramMinHeight = 200;

// Display/Orbital/Grid Resolution chosen: the potential goes off with its
// legend, and the chosen surface is computed again at the new resolution.
void orb_resolution_chosen(GtkWidget *main_window, int res);

// The potential run of a viewer window's orbital window: 1 while velpoint
// runs under its progress dialog.
int orb_elepot_running(GtkWidget *main_window);

// The progress dialog of a running potential run, or null.
GtkWidget *orb_elepot_dialog(GtkWidget *main_window);

}  // namespace velmol

#endif
