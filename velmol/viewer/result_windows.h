// The viewer's result windows: orbitals with the potential and its legend,
// vibrational frequencies, NMR, and the four playback windows, with the GL
// replay of the plots they record. Thin shells: every rule, range and text
// comes from velmol_results; these files only wire widgets to it.
#ifndef VELMOL_VIEWER_RESULT_WINDOWS_H
#define VELMOL_VIEWER_RESULT_WINDOWS_H

#include <gtk/gtk.h>

#include "velmol/viewer/results/graph_sink.h"
#include "velmol/viewer/results/playback.h"
#include "velmol/core/config.h"
#include "velmol/core/records.h"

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
// are destroyed with their runs.
void result_windows_close(GtkWidget *main_window, velmol::model *old);

// The shared show/hide of a result window from its menu item (action 0) or
// its toolbar button (action 1): the toolbar only ticks the menu item,
// whose callback does the rest. Returns the menu item's state for action
// 0, -1 when the caller must do nothing more.
int result_toggle_state(GtkWidget *widget, guint action, const char *menu_path, const char *tool_key);

// A result window: titled, with the window icon, the viewer's popup
// capture menu on its plot, and a close that only unticks its menu item.
GtkWidget *result_window_new(const char *title, int width, const char *menu_path, velmol::model_data *md,
                             GtkWidget *main_window);

// The viewer window of a result window's widget.
GtkWidget *result_main_window(GtkWidget *widget);

// ---- the windows' toggles (menu and toolbar)

void orb_win_toggle(gpointer data, guint action, GtkWidget *widget);
void freq_win_toggle(gpointer data, guint action, GtkWidget *widget);
void nmr_win_toggle(gpointer data, guint action, GtkWidget *widget);
void traj_win_toggle(gpointer data, guint action, GtkWidget *widget);
void geom_opt_toggle(gpointer data, guint action, GtkWidget *widget);
void scan_toggle(gpointer data, guint action, GtkWidget *widget);
void path_toggle(gpointer data, guint action, GtkWidget *widget);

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

// Destroys the window's potential run and the orbital window's own state.
void orb_window_destroy_all(velmol::model *m);

}  // namespace velmol

#endif
