// What the builder window's parts share (builder_ui.cpp and
// builder_side_windows.cpp): the widgets each window keeps and the small
// steps both use.
#ifndef VELMOL_BUILDER_GTK_BUILDER_UI_PARTS_H
#define VELMOL_BUILDER_GTK_BUILDER_UI_PARTS_H

#include <gtk/gtk.h>

#include "velmol/builder/builder_views.h"
#include "velmol/builder/gtk/builder_win.h"

namespace velmol {
namespace builder_gtk {

// What this part keeps per window (object data "ui_parts" of the window,
// freed with it).
struct ui_parts {
    GtkWidget *info_view = nullptr, *info_box = nullptr;
    GtkWidget *entries[3] = {};
    GtkWidget *plane_toggle = nullptr, *display_toggles[3] = {}, *info_toggle = nullptr;
    GtkWidget *presets = nullptr, *preset_buttons[17] = {};
    GtkWidget *shift = nullptr;
    GtkAdjustment *shift_adj = nullptr;
    GtkWidget *graphics = nullptr;
    GtkWidget *popups[POPUP_KINDS] = {};
    int captures = 0;
    int presets_setting = 0;
    int popups_setting = 0;
    guint spin_timer = 0;
};

// The window's parts; null for a window without them.
ui_parts *parts_of(builder_win *b);
// The check item at a menu path on or off (none: nothing).
void set_check(const char *path, int on);
// A toggle button on or off, without a signal when it already is.
void set_toggle(GtkWidget *t, int on);
// The service that shows the measure on the presets' first button.
void svc_angle_update(void *data);

// The side windows (builder_side_windows.cpp): the angle presets and the
// plane shift shown or hidden, the graphics options built.
void show_angle_preset_window(builder_win *b, int show);
void show_plane_shift_window(builder_win *b, int show);
GtkWidget *make_graphics_window(builder_win *b);

}  // namespace builder_gtk
}  // namespace velmol

#endif
