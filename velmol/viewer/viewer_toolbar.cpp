// The viewer window's toolbar: its slots (the result windows' from their
// table), the buttons made from them and what a button does.
#include "velmol/viewer/viewer_window.h"

#include "velmol/viewer/cmdline.h"
#include "velmol/viewer/result_windows.h"
#include "velmol/viewer/results/viewer_rules.h"

#include "util/atomic_file.h"
#include "velmol/core/config.h"
#include "velmol/core/message.h"
#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"
#include "velmol/core/traj_grid.h"

#include "velmol/core/glib/converter_run.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/file_chooser.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/builder/gtk/builder_window.h"
#include "velmol/viewer/info_window.h"
#include "velmol/core/gtk/job_output.h"
#include "velmol/core/gtk/movie.h"
#include "velmol/render/trackball.h"

#include <GL/glut.h>
#include <gtk/gtkgl.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace velmol {

using namespace velmol;

// ------------------------------------------------------------ toolbar

// The toolbar's head: each command with its menu item (the same callback,
// action 0 from the menu, 1 from the button).
static const viewer_toggle viewer_tools_head[] = {
    {{202, 0, "Check Symmetry", GTK_STOCK_FIND}, "/Display/Symmetry", call_symm},
    {{106, 0, "Face Front", GTK_STOCK_HOME}, nullptr, face_front},
    {{0, 0, nullptr, nullptr}, nullptr, nullptr},
    {{113, 1, "Labels", GTK_STOCK_BOLD}, "/Display/Labels", label_mode},
    {{114, 1, "Coordinates", GTK_STOCK_ADD}, "/Display/Coordinates", coord_mode},
    {{115, 1, "Hydrogen Hide", GTK_STOCK_REMOVE}, "/Display/Hydrogen Hide", h_hide_mode},
    {{124, 1, "Nuclear Independent Chemical Shift", GTK_STOCK_DIALOG_INFO}, "/Display/NICS", NICS_toggle},
    {{125, 1, "Dipole Moment", GTK_STOCK_GO_UP}, "/Display/Dipole Moment", dipolem_toggle},
    {{126, 1, "Molecular Long Axis", GTK_STOCK_GO_FORWARD}, "/Display/Molecular Long Axis", long_axis_toggle},
    {{116, 1, "Info Window", GTK_STOCK_INFO}, "/Window/Info", info_win_toggle},
    {{0, 0, nullptr, nullptr}, nullptr, nullptr},
};

viewer_toggle_rows viewer_toggles()
{
    return {std::begin(viewer_tools_head), std::end(viewer_tools_head)};
}

const viewer_toggle *viewer_toggle_with_tool(int id)
{
    if (id == 0) return nullptr;
    for (const viewer_toggle &t : viewer_toggles())
        if (t.tool.id == id) return &t;
    return nullptr;
}

const viewer_toggle *viewer_toggle_on_menu(const char *path)
{
    if (!path) return nullptr;
    for (const viewer_toggle &t : viewer_toggles())
        if (t.menu_path && std::strcmp(t.menu_path, path) == 0) return &t;
    return nullptr;
}

static const viewer_tool_slot viewer_tools_tail[] = {
    {0, 0, nullptr, nullptr},        {150, 2, "Ball", nullptr},         {151, 2, "CPK", nullptr},
    {152, 2, "Ball&Stick", nullptr}, {153, 2, "Ball&StickII", nullptr}, {154, 2, "Ball&StickIII", nullptr},
    {155, 2, "Tube", nullptr},       {156, 2, "TubeII", nullptr},       {157, 2, "Stick", nullptr},
    {158, 2, "Carcass", nullptr},
};

std::vector<viewer_tool_slot> viewer_toolbar_model()
{
    std::vector<viewer_tool_slot> slots;
    for (const viewer_toggle &t : viewer_toggles()) slots.push_back(t.tool);
    for (const result_window &row : result_window_table())
        slots.push_back({row.tool.id, 1, row.tool.key, row.tool.stock});
    slots.insert(slots.end(), std::begin(viewer_tools_tail), std::end(viewer_tools_tail));
    return slots;
}

GtkWidget *create_toolbar_viewer(model_data *view, GtkWidget *window)
{
    GtkWidget *handle = gtk_handle_box_new();
    gtk_container_set_border_width(GTK_CONTAINER(handle), 0);
    GtkWidget *bar = gtk_toolbar_new();
    gtk_toolbar_set_show_arrow(GTK_TOOLBAR(bar), TRUE);
    gtk_toolbar_set_style(GTK_TOOLBAR(bar), GTK_TOOLBAR_ICONS);
    gtk_toolbar_set_icon_size(GTK_TOOLBAR(bar), GTK_ICON_SIZE_SMALL_TOOLBAR);
    GSList *group = nullptr;
    for (const viewer_tool_slot &t : viewer_toolbar_model()) {
        GtkToolItem *item;
        if (t.id == 0) {
            item = gtk_separator_tool_item_new();
            gtk_toolbar_insert(GTK_TOOLBAR(bar), item, -1);
            continue;
        }
        const char *signal = "toggled";
        if (t.kind == 0) {
            item = gtk_tool_button_new_from_stock(t.stock);
            signal = "clicked";
        } else if (t.kind == 1) {
            item = gtk_toggle_tool_button_new_from_stock(t.stock);
        } else {
            item = gtk_radio_tool_button_new(group);
            group = gtk_radio_tool_button_get_group(GTK_RADIO_TOOL_BUTTON(item));
            // The nine view modes: a short text in place of an icon (the
            // tooltip keeps the mode's name).
            static const char *const faces[9] = {"Ball", "CPK",   "B&amp;S", "B&amp;S2", "B&amp;S3",
                                                 "Tube", "Tube2", "Stick",   "Carc."};
            GtkWidget *label = gtk_label_new(nullptr);
            char *markup = g_strdup_printf("<span size=\"x-small\">%s</span>", faces[t.id - 150]);
            gtk_label_set_markup(GTK_LABEL(label), markup);
            g_free(markup);
            gtk_tool_button_set_label_widget(GTK_TOOL_BUTTON(item), label);
        }
        gtk_tool_item_set_tooltip_text(item, t.tip);
        // Each button as wide as its own face, so that all of them fit.
        gtk_tool_item_set_homogeneous(item, FALSE);
        attach_view_record(item, view);
        g_object_set_data(G_OBJECT(window), t.tip, item);
        gtk_toolbar_insert(GTK_TOOLBAR(bar), item, -1);
        g_signal_connect(item, signal, G_CALLBACK(tlb_button_viewer), GINT_TO_POINTER(t.id));
        if (t.id == 106) create_popup_facefront_menu(GTK_WIDGET(item));
    }
    gtk_container_add(GTK_CONTAINER(handle), bar);
    gtk_widget_show_all(handle);
    return handle;
}

static int tool_active(GtkWidget *button)
{
    return GTK_IS_TOGGLE_TOOL_BUTTON(button) &&
           gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(button));
}

gboolean tlb_button_viewer(GtkWidget *button, gpointer idp)
{
    int id = GPOINTER_TO_INT(idp);
    if (const viewer_toggle *t = viewer_toggle_with_tool(id))
        t->command(nullptr, 1, button);
    else if (const result_window *row = result_window_with_tool(id))
        result_window_toggle((gpointer)row, 1, button);
    else if (toolbar_view_mode_path(id) && tool_active(button))
        view_mode((gpointer)toolbar_view_mode_path(id), (guint)-1, button);
    announce_from(button, DOC_VIEW);
    return TRUE;
}

static void face_front_choice(GtkWidget *item, gpointer choice)
{
    if (!gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) return;
    model_data *md = viewer_view_of(item);
    if (md && md->model && md->model->anim_opt) md->model->anim_opt->face_front = GPOINTER_TO_INT(choice);
}

void create_popup_facefront_menu(GtkWidget *button)
{
    GtkWidget *menu = gtk_menu_new();
    GSList *group = nullptr;
    const char *names[3] = {"Z-Axis", "Y-Axis", "X-Axis"};
    model_data *md = view_record_on(button);
    int current = md && md->model && md->model->anim_opt ? md->model->anim_opt->face_front : 0;
    for (int i = 0; i < 3; i++) {
        GtkWidget *item = gtk_radio_menu_item_new_with_label(group, names[i]);
        group = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(item));
        if (i == current) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
        g_signal_connect(item, "toggled", G_CALLBACK(face_front_choice), GINT_TO_POINTER(i));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    // A tool button passes its presses to its inner button.
    GtkWidget *inner = gtk_bin_get_child(GTK_BIN(button));
    attach_popup(inner ? inner : button, menu);
}

void face_front(gpointer, guint, GtkWidget *widget)
{
    model_data *md = viewer_view_of(widget);
    if (!md || !md->model) return;
    int choice = md->model->anim_opt ? md->model->anim_opt->face_front : 0;
    float axis[3] = {1, 0, 0};
    float angle = 0;
    if (choice == 1) {
        angle = (float)(G_PI / 2);
    } else if (choice == 2) {
        axis[0] = 0;
        axis[1] = 1;
        angle = (float)(3 * G_PI / 2);
    }
    axis_to_quat(axis, angle, md->quat);
    zoom_out(md);
    viewer_keep_center(md);
    announce_from(widget, DOC_VIEW);
}

}  // namespace velmol
