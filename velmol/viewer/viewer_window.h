// The viewer window of velmol: start-up of the program, the window around
// one molecule (GL area, legend strip, info text, menu bar, toolbar, status
// bar), its menus and popups, mouse handling and spin, the expose handler
// and graphics options, File/Open, display modes, colours and captures.
//
// Callbacks only wire events to the rules of viewer_rules.h and to the core,
// render and window-service libraries.
#ifndef VELMOL_VIEWER_VIEWER_WINDOW_H
#define VELMOL_VIEWER_VIEWER_WINDOW_H

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "velmol/core/config.h"
#include "velmol/core/document.h"
#include "velmol/core/molecule_read.h"
#include "velmol/core/records.h"

namespace velmol {

// ---- program

// Everything main does before the GTK main loop: toolkits, locale,
// configuration, the command line, and the first window. Returns 1 when the
// main loop is to run; the exit status otherwise in *status (0 usage or no
// molecule, 1 no OpenGL visual, -1 no configuration). The configuration is
// read into conf, which the caller keeps for as long as the windows live; it
// becomes the program's configuration (program_config).
int velmol_start(int argc, char **argv, configuration &conf, int *status);

// velmol_start, then the main loop; the program's exit status.
int velmol_main(int argc, char **argv);

// ---- reading

// Reads a molecule file for the viewer. Converters are read from the main
// loop (the windows stay live); a deck's referenced build file gives its
// bond rows only when they fit the molecule. No molecule when nothing was
// read. The readers' diagnostics go to standard error, never into boxes;
// their number and texts come back in the result, all of them (the build
// file's too), for one summary once the window shows the molecule.
// Files no reader of its own takes go through the converters given.
velmol::model_read viewer_read_model(const std::vector<velmol::converter_entry> &converters,
                                     const char *path);

// The one box summing up a read's problems, on the viewer window (none
// without problems or when unattended).
void viewer_read_summary(GtkWidget *window, const char *path, int problems, const std::string &problem_text);

// 1 while a converter read runs (a window is not closed under it).
int viewer_reads_running(void);
// Does a close or quit asked for while a read ran, once no read runs.
void viewer_finish_pending_quit(GtkWidget *window);
// Set while set_viewer_defaults_and_cap ticks items.
extern int viewer_setting_defaults;

// ---- window (5.102)

// Menu of the window built last (callbacks find items through it).
extern GtkItemFactory *item_factory;

// 1 window built; 0 the file gave no molecule; -1 no OpenGL visual for the
// mode (the caller ends the program with status 1). An info font conf
// leaves empty is set to the default.
int show_molecule(velmol::configuration &conf, const char *file_name, const char *title, int gl_mode);
// 1 when a molecule was opened; 0 when the dialog was closed first; -1 no
// OpenGL visual.
int select_molecule_and_show(velmol::configuration &conf, int gl_mode);
void set_viewer_defaults_and_cap(const velmol::configuration &conf, velmol::model *m, GtkWidget *window,
                                 int bonds_given);
struct result_window;  // result_windows.h
struct viewer_toggle;  // below

// One item of the menu bar: its factory entry and, for a result window's
// item, the row its callback is given (null for the others); for the item
// of a toolbar command, that command's row (null for the others).
struct viewer_menu_item {
    GtkItemFactoryEntry entry;
    const result_window *window;
    const viewer_toggle *toggle;
};

// The menu bar's items in order: the rows of the result windows' table
// follow "/Window/Info"; the items of the toolbar's commands take their
// callback and kind from their rows (viewer_toggles).
std::vector<viewer_menu_item> viewer_menu_model();

// Builds the menu bar of viewer_menu_model on the window, which owns it.
void get_main_menu(GtkWidget *window, GtkWidget **menubar, GtkItemFactory **factory);

// One slot of the toolbar: id 0 a space; kind 0 button, 1 toggle, 2 radio.
struct viewer_tool_slot {
    int id;
    int kind;
    const char *tip;
    const char *stock;
};

// A command of the toolbar's head: its slot (id 0: a space), the menu item
// of the same command (null: none; a check item for a toggle, a plain item
// for a button) and the command, which the menu item calls with action 0
// and the button with action 1.
struct viewer_toggle {
    viewer_tool_slot tool;
    const char *menu_path;
    void (*command)(gpointer data, guint action, GtkWidget *widget);
};

// The toolbar's head in order, before the result windows' toggles
// (viewer_toolbar.cpp).
struct viewer_toggle_rows {
    const viewer_toggle *first, *last;
    const viewer_toggle *begin() const { return first; }
    const viewer_toggle *end() const { return last; }
};
viewer_toggle_rows viewer_toggles();

// The row of a toolbar id, of a menu path; null when none.
const viewer_toggle *viewer_toggle_with_tool(int id);
const viewer_toggle *viewer_toggle_on_menu(const char *path);

// The toolbar's slots in order: the head's commands, the result windows'
// toggles, the view modes (viewer_toolbar.cpp, with the buttons made from
// them and what they do).
std::vector<viewer_tool_slot> viewer_toolbar_model();
// The popup menu shown by a button-3 press on the widget, detached when the
// widget goes.
void attach_popup(GtkWidget *widget, GtkWidget *menu);
void create_popup_menu(GtkWidget *window);
void create_popup_capture_menu(GtkWidget *area);
gboolean popup_menu_handler(GtkWidget *menu, GdkEvent *event);
void popup_menu_detacher(GtkWidget *widget, GtkMenu *menu);
gboolean resize_window(GtkWidget *window, GdkEventConfigure *event);
void show_output(gpointer data, guint action, GtkWidget *item);
void v_output_destroy(GtkWidget *window, GtkWidget *item);
GtkWidget *create_toolbar_viewer(velmol::model_data *view, GtkWidget *window);
gboolean tlb_button_viewer(GtkWidget *button, gpointer id);
void face_front(gpointer data, guint action, GtkWidget *widget);
void create_popup_facefront_menu(GtkWidget *button);
gboolean viewer_quit(GtkWidget *widget);
void window_destroy(gpointer data, guint action, GtkWidget *widget);
void save_settings(gpointer data, guint action, GtkWidget *widget);
void about(gpointer data, guint action, GtkWidget *widget);
void help(gpointer data, guint action, GtkWidget *widget);

// The viewer window of any widget in it (menus: the widget they belong to).
GtkWidget *viewer_window_of(GtkWidget *widget);
// The view record of the window of a widget, and its model.
velmol::model_data *viewer_view_of(GtkWidget *widget);
// zoom_out puts the look-at point back at the origin: a ticked
// /Display/Center puts it back at the molecule's centre.
void viewer_keep_center(velmol::model_data *md);
// Redraws the window's main GL area at once (what the main view does when
// its document announces a change).
void viewer_redraw(GtkWidget *widget);
// Subscribes the window's info text and main view to its document.
void viewer_subscribe_views(document *doc, GtkWidget *window);

// ---- mouse and spin (5.103)

// The time of day the pointer handlers read (seconds, microseconds). Tests
// set their own clock, so that the flick's tenth of a second does not depend
// on the machine's speed; null restores gettimeofday.
typedef void (*viewer_clock_fn)(long *seconds, long *microseconds);
void set_viewer_clock(viewer_clock_fn fn);

gboolean glarea_button_press(GtkWidget *area, GdkEventButton *event);
gboolean glarea_motion_notify(GtkWidget *area, GdkEventMotion *event);
gboolean glarea_button_release(GtkWidget *area, GdkEventButton *event);
void spin_mode(GtkWidget *item, gpointer axis);
gboolean idle_spin(gpointer widget);
void spin_speed_changed(GtkAdjustment *adjustment, gpointer axis);
void anim_speed_changed(GtkAdjustment *adjustment, gpointer which);

// ---- expose and graphics options (5.104)

gboolean glarea_expose(GtkWidget *area, GdkEventExpose *event);
gboolean glarea_configure_viewer_main(GtkWidget *area, GdkEventConfigure *event);
gboolean glarea_any(GtkWidget *area, GdkEvent *event);
void glinit_changed(GtkAdjustment *adjustment, float *option);
void quality_changed(GtkAdjustment *adjustment, int *option);
void antialias_toggled(GtkWidget *button);
void adaptive_labels_toggled(GtkWidget *button);
GtkWidget *create_graphics_opt_window(velmol::model_data *view, GtkWidget *area);
void graphics_opt_toggle(gpointer data, guint action, GtkWidget *item);
gboolean graphics_opt_destroy(GtkWidget *widget);

// ---- commands (5.105)

void change_current_view_model(gpointer data, guint action, GtkWidget *item);
// Opens path into the window (what File/Open does once a file is chosen).
// 1 replaced; 0 the file had no atoms (after the "Read" message); -1 it gave
// no molecule (the reader has said why). The old molecule stays unless 1.
int open_into_viewer(const velmol::configuration &conf, GtkWidget *window, const char *path);
void view_mode(gpointer path, guint mode, GtkWidget *widget);
void label_mode(gpointer data, guint action, GtkWidget *widget);
void coord_mode(gpointer data, guint action, GtkWidget *widget);
void h_hide_mode(gpointer data, guint action, GtkWidget *widget);
void center_mode(gpointer data, guint action, GtkWidget *item);
void bonding(gpointer data, guint method, GtkWidget *item);
void sel_color(gpointer data, guint which, GtkWidget *item);
void color_changed_cb(GtkWidget *selection, gpointer data);
void color_set_cb(GtkWidget *button, gpointer dialog);
void color_restore_cb(GtkWidget *button, gpointer dialog);
void capture_image(gpointer data, guint action, GtkWidget *item);
void idle_capture(GtkWidget *item);
int save_image_dialog(GtkWidget *area, const char *default_name);

// Orbital display settings of the menu (the orbital window uses them).
void orb_surface_mode(gpointer data, guint mode, GtkWidget *item);
void orb_interpolation_mode(gpointer data, guint mode, GtkWidget *item);
void orb_grid_resolution(gpointer data, guint res, GtkWidget *item);

// Writes the back buffer of the area's current context into path (what a
// capture and a movie frame do inside the expose, before the swap). Sizes
// are the area's, cut to multiples of 16 when round16.
int viewer_capture_now(GtkWidget *area, const char *path, int round16);

}  // namespace velmol

#endif
