// The builder window's tool popups, the toggles of the upper toolbar, the
// info text, the coordinate entries, the View Mode, capture and option
// items of the Display menu, Force Field Options, Save Settings and the
// angle-presets and plane-shift windows. The rules are in builder_views.h.
#ifndef VELMOL_BUILDER_GTK_BUILDER_UI_H
#define VELMOL_BUILDER_GTK_BUILDER_UI_H

#include <gtk/gtk.h>

#include "velmol/builder/gtk/builder_win.h"

namespace velmol {
namespace builder_gtk {

// Adds this part's widgets to a new window: popups on the tool buttons and
// on Optimize, Center All and Face Front, the toggles of the upper toolbar,
// the info text under the GL area (hidden until Window/Info) and the
// coordinate entries. Every toolbar widget becomes object data of the
// window under its tooltip text. vbox: the window's box of rows; row: the
// row that holds the GL area.
void install_ui(builder_win *b, GtkWidget *vbox, GtkWidget *row);
// The dispatcher's services of this part (info text, presets and
// plane-shift windows, coordinate read-out), set again for each molecule.
void install_ui_services(builder_win *b);

// The info text of the window from its molecule.
void binfo_win_update(builder_win *b);
// The same while the info text is shown (showing it again brings it up to
// date), as the window's document and each drawing of the GL area ask.
void binfo_win_follow(builder_win *b);
// A display toggle of the menu (0 Labels, 1 Coordinates, 2 Hydrogen Hide)
// is now on or off: the toolbar toggle follows.
void display_toggle_synced(builder_win *b, int which, int on);
// The upper toolbar's Optimize button: the quick run, or the full one
// after "Full" was chosen in its popup.
void optimize_button_clicked(builder_win *b);
// The face axis chosen in Face Front's popup (0 Z, 1 Y, 2 X).
int face_axis_of(builder_win *b);

// Menu callbacks (callback data, action, menu item).
void view_mode(gpointer, guint mode, GtkWidget *item);
void info_win_toggle(gpointer, guint action, GtkWidget *w);
void capture_image(gpointer, guint action, GtkWidget *item);
void graphics_opt_toggle(gpointer, guint, GtkWidget *item);
void force_field_options(gpointer, guint, GtkWidget *item);
void save_settings(gpointer, guint, GtkWidget *item);
void rotation_toggle(gpointer, guint, GtkWidget *item);
void plane_shift_toggle(gpointer, guint, GtkWidget *item);
void sel_color(gpointer, guint, GtkWidget *item);

}  // namespace builder_gtk

// For tests and callers outside the window: the popup item of a toolbar
// button (by the button's tooltip and the item's label), or null.
GtkWidget *builder_popup_item(GtkWidget *window, const char *button_tip, const char *label);
// The toolbar widget stored under its tooltip text, or null.
GtkWidget *builder_toolbar_widget(GtkWidget *window, const char *tip);
// The info text as shown (empty while there is none).
std::string builder_info_text(GtkWidget *window);
// The angle-presets, plane-shift and graphics options windows once made.
GtkWidget *builder_presets_window(GtkWidget *window);
GtkWidget *builder_plane_shift_window(GtkWidget *window);
GtkWidget *builder_graphics_window(GtkWidget *window);

}  // namespace velmol

#endif
