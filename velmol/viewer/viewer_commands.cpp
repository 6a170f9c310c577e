// The viewer's commands that change what is shown: File/Open into the same
// window, view mode, labels, axes, hydrogen hiding, centring, bonding, the
// colour dialogs and screen shots.
#include "velmol/viewer/viewer_window.h"
#include "velmol/builder/gtk/builder_ffsymbols.h"

#include "velmol/viewer/result_windows.h"
#include "velmol/viewer/results/viewer_rules.h"

#include "velmol/core/config.h"
#include "velmol/core/deck_bonds.h"
#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"
#include "velmol/core/typing.h"

#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/file_chooser.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/viewer/info_window.h"
#include "velmol/core/gtk/movie.h"
#include "velmol/viewer/results/orbitals.h"
#include "velmol/render/trackball.h"

#include <gtk/gtkgl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace velmol {

using namespace velmol;

namespace {

// File/Open's path buffer; the window's "filename" is its view record's
// file name.
char open_path[CONF_PATH] = "";

// Counters of the screen shots: the menu's (viewer and builder together) and
// the popup's per file name base.
struct capture_counters {
    int menu = 0;
    std::map<std::string, int> popup;
} captures;

GtkWidget *menu_item(const char *path)
{
    return item_factory ? gtk_item_factory_get_widget(item_factory, path) : nullptr;
}

int item_active(GtkWidget *w)
{
    if (!w) return 0;
    if (GTK_IS_CHECK_MENU_ITEM(w)) return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w));
    if (GTK_IS_TOGGLE_TOOL_BUTTON(w)) return gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(w));
    return 0;
}

disp_opt *viewer_display(model_data *md)
{
    return md && md->model && md->model->calc_data ? md->model->calc_data->disp_opt : nullptr;
}

// A menu check item or toolbar toggle shared by one callback: from the
// toolbar (action 1) the menu item takes the button's state and its own
// callback does the rest; from the menu the flag follows the item, so does
// the window's switch of that name, and the button is set to match.
int *toggle_flag(GtkWidget *widget, guint action, const char *path, const char *key,
                 int option_switches::*option, int *(*field)(model *))
{
    model_data *md = viewer_view_of(widget);
    if (!md || !md->model) {
        std::fprintf(stderr, "Unable to find model nor build object.\n");
        return nullptr;
    }
    if (action == 1) {
        GtkWidget *item = menu_item(path);
        if (item) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), item_active(widget));
        return nullptr;
    }
    int on = item_active(widget);
    int *flag = field(md->model);
    if (flag) *flag = on;
    if (md->model->calc_data && option) md->switches.*option = on;
    // labels, coordinates and hidden hydrogens are drawn: from the menu too
    announce_from(widget, DOC_VIEW);
    GtkWidget *window = viewer_window_of(widget);
    if (!window && md->model->calc_data) window = static_cast<GtkWidget *>(viewer_display(md)->main_window);
    GtkWidget *button = window ? GTK_WIDGET(g_object_get_data(G_OBJECT(window), key)) : nullptr;
    if (button && GTK_IS_TOGGLE_TOOL_BUTTON(button) && item_active(button) != on)
        gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(button), on);
    return flag;
}

int *labels_field(model *m)
{
    if (m->calc_data) return &m->calc_data->disp_opt->labels_shown;
    return m->build && m->build->display ? &m->build->display->labels_shown : nullptr;
}

int *coords_field(model *m)
{
    if (m->calc_data) return &m->calc_data->disp_opt->coords_shown;
    return m->build && m->build->display ? &m->build->display->coords_shown : nullptr;
}

int *h_hide_field(model *m)
{
    if (m->calc_data) return &m->calc_data->disp_opt->h_hide;
    return m->build && m->build->display ? &m->build->display->h_hide : nullptr;
}

void redraw_graphs(GtkWidget *)
{
    // The orbital, NMR and frequency windows come later; their graph areas
    // are redrawn by them.
}

}  // namespace

// ------------------------------------------------------------ toggles

void label_mode(gpointer, guint action, GtkWidget *widget)
{
    model_data *md = viewer_view_of(widget);
    toggle_flag(widget, action, "/Display/Labels", "Labels", &option_switches::labels, labels_field);
    // The builder keeps the switch too.
    if (action != 1 && md && md->model && md->model->build) md->switches.labels = item_active(widget);
}

void coord_mode(gpointer, guint action, GtkWidget *widget)
{
    toggle_flag(widget, action, "/Display/Coordinates", "Coordinates", &option_switches::coordinates,
                coords_field);
}

void h_hide_mode(gpointer, guint action, GtkWidget *widget)
{
    toggle_flag(widget, action, "/Display/Hydrogen Hide", "Hydrogen Hide", &option_switches::hydro_hide,
                h_hide_field);
}

void view_mode(gpointer path, guint mode, GtkWidget *widget)
{
    model_data *md = viewer_view_of(widget);
    if (!md || !md->model) {
        std::fprintf(stderr, "Unable to find model nor build object.\n");
        return;
    }
    if ((int)mode == -1) {
        if (!item_active(widget) || !path) return;
        GtkWidget *item = menu_item(static_cast<const char *>(path));
        if (item) gtk_menu_item_activate(GTK_MENU_ITEM(item));
        return;
    }
    if (!item_active(widget)) return;
    if (md->model->calc_data)
        md->model->calc_data->disp_opt->draw_mode = (int)mode;
    else if (md->model->build && md->model->build->display)
        md->model->build->display->draw_mode = (int)mode;
    md->switches.mol_mode = (int)mode;
    GtkWidget *window = viewer_window_of(widget);
    const char *name = view_mode_name((int)mode);
    GtkWidget *button = window && name ? GTK_WIDGET(g_object_get_data(G_OBJECT(window), name)) : nullptr;
    if (button && GTK_IS_TOGGLE_TOOL_BUTTON(button) && !item_active(button))
        gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(button), TRUE);
    announce_from(widget, DOC_VIEW);
}

// /Display/Center moves the point the camera looks at, never the atoms:
// files written later keep the molecule's own coordinates, and unticking
// brings the view back.
void center_mode(gpointer, guint, GtkWidget *item)
{
    model_data *md = viewer_view_of(item);
    if (!md || !md->model) {
        std::fprintf(stderr, "Niether view nor build object is available.\n");
        return;
    }
    if (item_active(item))
        viewer_center_point(md->model, md->look_at);
    else
        md->look_at[0] = md->look_at[1] = md->look_at[2] = 0.0f;
    announce_from(item, DOC_VIEW);
}

void orb_surface_mode(gpointer, guint mode, GtkWidget *item)
{
    disp_opt *d = viewer_display(viewer_view_of(item));
    if (d && item_active(item)) d->surface_mode = (int)mode;
}

// Each item selects the placement its label names (the menu's numbers
// would give Log linear and Linear logarithmic placement).
void orb_interpolation_mode(gpointer, guint mode, GtkWidget *item)
{
    disp_opt *d = viewer_display(viewer_view_of(item));
    if (!d || !item_active(item)) return;
    GtkWidget *label = gtk_bin_get_child(GTK_BIN(item));
    int chosen =
        label && GTK_IS_LABEL(label) ? orb_interpolation_of_item(gtk_label_get_text(GTK_LABEL(label))) : 0;
    d->interpolation = chosen ? chosen : (int)mode;
}

void orb_grid_resolution(gpointer, guint res, GtkWidget *item)
{
    disp_opt *d = viewer_display(viewer_view_of(item));
    if (!d || !item_active(item)) return;
    if (viewer_setting_defaults)
        d->grid_res = (int)res;
    else
        orb_resolution_chosen(viewer_window_of(item), (int)res);
}

// ------------------------------------------------------------ bonding

void bonding(gpointer, guint method, GtkWidget *item)
{
    if (!item_active(item) || viewer_setting_defaults) return;
    model_data *md = viewer_view_of(item);
    if (!md || !md->model || !md->model->calc_data) return;
    model *m = md->model;
    m->calc_data->bond_mode = (int)method;
    for (int i = 0; i < 3; i++) m->pick_bonds[i] = -1;
    switch (method) {
        case 0: {
            model_read read = viewer_read_model(program_config().converters, md->file_name);
            const model *again = read.get();
            if (!again) return;
            // The file may have changed since it was shown: its rows are used
            // only for the same molecule.
            if (!bonds_fit_model(m, again)) {
                std::fprintf(stderr, "The bonds of %s no longer fit the molecule shown: not used.\n",
                             md->file_name);
            } else if (!replace_model_bonds(m, again)) {
                std::fprintf(stderr, "Cannot allocate memory for bonds!\n");
            }
            break;
        }
        case 1:
        case 2: {
            // The bonds follow the force field's rules once its symbols are
            // accepted in the window.
            m->ffld = (int)method - 1;
            GtkWidget *w = create_ffldsym_window(md, viewer_window_of(item));
            if (w) gtk_widget_show(w);
            break;
        }
        case 3:
            autodetect_bonds(m, -1);
            break;
        case 4:
            autodetect_bonds(m, 2);
            break;
        default:
            break;
    }
    // the bond picks were cleared: the info text's bond form goes too
    announce_from(item, DOC_BONDS | DOC_SELECTION);
}

// ------------------------------------------------------------ colours

namespace {

// The colour a dialog opened with, for its Cancel; each dialog keeps its own,
// so two dialogs open at once restore their own colours.
struct saved_colour {
    double rgb[3];
};

void free_saved_colour(gpointer p)
{
    delete static_cast<saved_colour *>(p);
}

saved_colour &saved_colour_of(gpointer dialog)
{
    return *static_cast<saved_colour *>(g_object_get_data(G_OBJECT(dialog), velmol::object_key::saved_RGB));
}

void colour_areas_redraw(GtkWidget *selection)
{
    GtkWidget *area = GTK_WIDGET(g_object_get_data(G_OBJECT(selection), velmol::object_key::glarea));
    if (area) announce_from(area, DOC_VIEW);
    GtkWidget *seg = GTK_WIDGET(g_object_get_data(G_OBJECT(selection), velmol::object_key::seg_glarea));
    if (seg && seg->window) gdk_window_invalidate_rect(seg->window, nullptr, FALSE);
    redraw_graphs(selection);
}

}  // namespace

void color_changed_cb(GtkWidget *selection, gpointer)
{
    float *rgb = static_cast<float *>(g_object_get_data(G_OBJECT(selection), velmol::object_key::key_RGB));
    GdkColor c;
    gtk_color_selection_get_current_color(GTK_COLOR_SELECTION(selection), &c);
    rgb[0] = c.red / 65535.0f;
    rgb[1] = c.green / 65535.0f;
    rgb[2] = c.blue / 65535.0f;
    colour_areas_redraw(selection);
}

void color_set_cb(GtkWidget *, gpointer dialog)
{
    GtkWidget *sel = GTK_COLOR_SELECTION_DIALOG(dialog)->colorsel;
    GdkColor c;
    gtk_color_selection_get_current_color(GTK_COLOR_SELECTION(sel), &c);
    saved_colour &saved = saved_colour_of(dialog);
    saved.rgb[0] = c.red / 65535.0;
    saved.rgb[1] = c.green / 65535.0;
    saved.rgb[2] = c.blue / 65535.0;
    float *rgb = static_cast<float *>(g_object_get_data(G_OBJECT(sel), velmol::object_key::key_RGB));
    for (int k = 0; k < 3; k++) rgb[k] = (float)saved.rgb[k];
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void color_restore_cb(GtkWidget *, gpointer dialog)
{
    GtkWidget *sel = GTK_COLOR_SELECTION_DIALOG(dialog)->colorsel;
    float *rgb = static_cast<float *>(g_object_get_data(G_OBJECT(sel), velmol::object_key::key_RGB));
    const saved_colour &saved = saved_colour_of(dialog);
    for (int k = 0; k < 3; k++) rgb[k] = (float)saved.rgb[k];
    // Unhook first: destroying the dialog must not write the selection back.
    g_signal_handlers_disconnect_by_func(sel, (gpointer)color_changed_cb, nullptr);
    colour_areas_redraw(sel);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void sel_color(gpointer, guint which, GtkWidget *item)
{
    static const char *const titles[4] = {"Display Backgound Color", "Graph Background Color",
                                          "Graph Plot Color", "Background Color"};
    float *colours[4] = {program_config().viewer_RGB, program_config().menug_RGB, program_config().plotc_RGB,
                         program_config().builder_RGB};
    if (which > 3) return;
    GtkWidget *window = viewer_window_of(item);
    if (!window && item_factory)
        window = viewer_window_of(gtk_item_factory_get_widget(item_factory, "<main>"));
    GtkWidget *dialog = gtk_color_selection_dialog_new(titles[which]);
    set_window_icon(dialog);
    GtkColorSelectionDialog *csd = GTK_COLOR_SELECTION_DIALOG(dialog);
    gtk_widget_hide(csd->help_button);
    GtkWidget *sel = csd->colorsel;
    float *rgb = colours[which];
    attach_view_record(sel, view_record_on(window));
    g_object_set_data(G_OBJECT(sel), velmol::object_key::key_RGB, rgb);
    GtkWidget *area =
        window ? GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::glarea)) : nullptr;
    g_object_set_data(G_OBJECT(sel), velmol::object_key::glarea, which == 0 || which == 3 ? area : nullptr);
    if (which == 3 && window)
        g_object_set_data(G_OBJECT(sel), velmol::object_key::seg_glarea,
                          g_object_get_data(G_OBJECT(window), velmol::object_key::seg_glarea));
    g_object_set_data(G_OBJECT(csd->cancel_button), velmol::object_key::glarea, area);
    auto *saved = new saved_colour;
    for (int k = 0; k < 3; k++) saved->rgb[k] = rgb[k];
    g_object_set_data_full(G_OBJECT(dialog), velmol::object_key::saved_RGB, saved, free_saved_colour);
    GdkColor c;
    c.pixel = 0;
    c.red = (guint16)(rgb[0] * 65535.0f + 0.5f);
    c.green = (guint16)(rgb[1] * 65535.0f + 0.5f);
    c.blue = (guint16)(rgb[2] * 65535.0f + 0.5f);
    gtk_color_selection_set_current_color(GTK_COLOR_SELECTION(sel), &c);
    g_signal_connect(sel, "color_changed", G_CALLBACK(color_changed_cb), nullptr);
    g_signal_connect(csd->ok_button, "clicked", G_CALLBACK(color_set_cb), dialog);
    g_signal_connect(csd->cancel_button, "clicked", G_CALLBACK(color_restore_cb), dialog);
    if (window) g_object_set_data(G_OBJECT(window), velmol::object_key::color_dialog, dialog);
    gtk_widget_show(dialog);
}

// ------------------------------------------------------------ captures

int save_image_dialog(GtkWidget *area, const char *default_name)
{
    GtkWidget *top = gtk_widget_get_toplevel(area);
    char path[CONF_PATH];
    for (;;) {
        char name[CONF_PATH];
        g_strlcpy(name, default_name, sizeof name);
        path[0] = 0;
        if (call_file_dialog(7, path, sizeof path, top, name) != FILE_DIALOG_ACCEPT) return 0;
        if (access(path, R_OK) == 0) {
            char q[CONF_PATH + 64];
            std::snprintf(q, sizeof q, "%s\n\nalready exists.  Qverwrite?", path);
            if (question_dialog_2b(top, q, "gtk-cancel", GTK_RESPONSE_CANCEL, "Overwrite",
                                   GTK_RESPONSE_YES) != GTK_RESPONSE_YES)
                continue;
        }
        char text[CONF_PATH + 64];
        if (viewer_capture_now(area, path, 0)) {
            std::snprintf(text, sizeof text, "Image captured to file %s\n", path);
            quick_message(text, "Capture", QM_INFO, top);
            return 1;
        }
        std::snprintf(text, sizeof text, "Error writing to file %s\n", path);
        quick_message(text, "Capture", QM_ERROR, top);
    }
}

void capture_image(gpointer, guint action, GtkWidget *item)
{
    GtkWidget *window = viewer_window_of(item);
    if (!window && item_factory)
        window = viewer_window_of(gtk_item_factory_get_widget(item_factory, "<main>"));
    GtkWidget *area =
        window ? GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::glarea)) : nullptr;
    if (!area) return;
    std::string name = capture_file_name(action == 1 ? "build_capture" : "mol_capture", captures.menu);
    if (save_image_dialog(area, name.c_str())) captures.menu++;
}

void idle_capture(GtkWidget *item)
{
    GtkWidget *window = viewer_window_of(item);
    if (!window) return;
    capture_target target = popup_capture_target(result_window_row_of(window));
    GtkWidget *area = GTK_WIDGET(g_object_get_data(G_OBJECT(window), target.area));
    if (!area) return;
    int &counter = captures.popup[target.base];
    std::string name = capture_file_name(target.base, counter);
    if (save_image_dialog(area, name.c_str())) counter++;
}

// ------------------------------------------------------------ File/Open

int open_into_viewer(const configuration &conf, GtkWidget *window, const char *path)
{
    model_data *md = view_record_on(window);
    if (!md || !md->model) return 0;
    // The window is not closed while the converter runs (a close waits for
    // the read), so md stays valid.
    model_read read = viewer_read_model(conf.converters, path);
    if (!read) return -1;
    if (read->nr_atoms == 0) {
        char text[CONF_PATH + 64];
        std::snprintf(text, sizeof text, "Unable to read geometry from file\n%s\n", path);
        quick_message(text, "Read", QM_ERROR, window);
        return 0;
    }
    // the view record keeps the molecule from here on
    model *m = read.release();
    model *old = md->model;
    disp_opt *od = old->calc_data->disp_opt;
    g_strlcpy(md->file_name, path, sizeof md->file_name);

    // Spins end with the old molecule.
    const char *spin_keys[3] = {"xspin_menu", "yspin_menu", "zspin_menu"};
    for (const char *k : spin_keys) {
        GtkWidget *it = GTK_WIDGET(g_object_get_data(G_OBJECT(window), k));
        if (it) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it), FALSE);
    }
    const char *tags[2] = {"tag_spin", "tag_spin_free"};
    for (const char *t : tags) {
        guint id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), t));
        if (id) g_source_remove(id);
        g_object_set_data(G_OBJECT(window), t, nullptr);
    }
    od->spin_x = od->spin_y = od->spin_z = od->free_spin = 0;

    // The graphics options window belongs to the old display options.
    if (od->graphics_window) {
        GtkWidget *g = static_cast<GtkWidget *>(od->graphics_window);
        od->graphics_window = nullptr;
        g_signal_handlers_disconnect_by_func(g, (gpointer)graphics_opt_destroy, nullptr);
        gtk_widget_destroy(g);
        GtkWidget *item = menu_item("/Options/Graphics");
        if (item) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), FALSE);
    }

    disp_opt *nd = m->calc_data->disp_opt;
    nd->eye_separation = od->eye_separation;
    nd->aspect = od->aspect;
    // The window's visual does not change: keep what it was made for.
    nd->stereo = od->stereo;
    nd->antialias = od->antialias;
    nd->main_window = window;
    // The Frame Capture window follows the shown molecule.
    GtkWidget *movie = static_cast<GtkWidget *>(old->anim_opt->movie_window);
    old->anim_opt->movie_window = nullptr;
    // The result windows and every timer of the window go with the old model.
    result_windows_close(window, old);
    destroy_model(old);
    md->model = m;
    g_object_set_data(G_OBJECT(window), velmol::object_key::model, m);
    if (movie) gtk_widget_destroy(movie);
    GtkWidget *area = GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::glarea));
    m->anim_opt->movie_window = create_movie_window(conf, md, area);
    GtkWidget *movie_item = menu_item("/Display/Capture/Movie");
    if (movie_item) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(movie_item), FALSE);

    gtk_window_set_title(GTK_WINDOW(window), viewer_title(nullptr, path).c_str());
    g_object_set_data(G_OBJECT(window), velmol::object_key::filename, md->file_name);
    attach_view_record(window, md);
    attach_view_record(area, md);

    float axis[3] = {1, 0, 0};
    axis_to_quat(axis, 0.0f, md->quat);
    zoom_out(md);
    viewer_keep_center(md);
    {
        // the defaults tick menu items that each announce: one redraw for all
        change_batch once(document_of(window));
        set_viewer_defaults_and_cap(conf, m, window, read.bonds_given);
        announce_from(window, DOC_MODEL);
    }
    viewer_read_summary(window, path, read.message_count, read.messages);
    return 1;
}

void change_current_view_model(gpointer, guint, GtkWidget *item)
{
    GtkWidget *window = viewer_window_of(item);
    if (!window && item_factory)
        window = viewer_window_of(gtk_item_factory_get_widget(item_factory, "<main>"));
    if (!window || viewer_reads_running()) return;
    for (;;) {
        if (call_file_dialog(1, open_path, sizeof open_path, window, nullptr) != FILE_DIALOG_ACCEPT) return;
        // A file that gives no model opens the chooser again.
        int r = open_into_viewer(program_config(), window, open_path);
        viewer_finish_pending_quit(window);
        if (r >= 0) return;
    }
}

}  // namespace velmol
