// The table of result windows and what reads it besides the menu and the
// toolbar: the one toggle, the lookups of the player and Capture, the end
// of the windows with their molecule, the menu sensitivity.
#include "velmol/viewer/result_windows.h"

#include "velmol/viewer/viewer_window.h"

#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"

namespace velmol {

using namespace velmol;

const std::vector<result_window> &result_window_table()
{
    // clang-format off
    static const std::vector<result_window> rows = {
        // menu path, {toolbar id, key, icon}, offered when,
        // record fields, {capture area, base}, player kind,
        // build, shown, ready, closing
        {"/Window/Orbitals", {117, "Orbitals", GTK_STOCK_SELECT_COLOR},
         [](const calc_data &c) { return c.nr_mos >= 1 ? 1 : 0; },
         &disp_opt::orb_win_on, &disp_opt::orb_window, {object_key::orb_glarea, "orb_capture"}, -1,
         create_orbital_window, orb_window_shown,
         [](const model &m) { return m.calc_data->homo_alpha >= 0 ? 1 : 0; }, orb_window_destroy_all},
        {"/Window/Vib. Frequencies", {118, "Vibrational Frequencies", GTK_STOCK_REFRESH},
         [](const calc_data &c) { return c.nr_vib != 0 ? 1 : 0; },
         &disp_opt::freq_win_on, &disp_opt::freq_window, {object_key::freq_glarea, "freq_capture"}, PLAY_VIB,
         create_freq_window, freq_window_shown, nullptr, nullptr},
        {"/Window/NMR", {119, "NMR", GTK_STOCK_INDEX},
         [](const calc_data &c) { return c.nr_nmr != 0 ? 1 : 0; },
         &disp_opt::nmr_win_on, &disp_opt::nmr_window, {object_key::nmr_glarea, "nmr_capture"}, -1,
         create_nmr_window, nmr_window_shown, nullptr, nullptr},
        {"/Window/Dynamics Trajectory", {120, "Dynamics Trajectory", GTK_STOCK_MEDIA_PLAY},
         [](const calc_data &c) { return c.traj_steps >= 1 ? 1 : 0; },
         &disp_opt::traj_win_on, &disp_opt::traj_window, {nullptr, nullptr}, PLAY_TRAJ,
         create_traj_window, playback_window_shown, nullptr, nullptr},
        {"/Window/Optimization Hist.", {121, "Optimization History", GTK_STOCK_GOTO_BOTTOM},
         [](const calc_data &c) { return c.opt_steps != 0 ? 1 : 0; },
         &disp_opt::gopt_win_on, &disp_opt::gopt_window, {nullptr, nullptr}, PLAY_OPT,
         create_geom_opt_window, playback_window_shown, nullptr, nullptr},
        {"/Window/Potential Scan", {122, "Potential Scan", GTK_STOCK_ZOOM_FIT},
         [](const calc_data &c) { return c.scan_steps != 0 ? 1 : 0; },
         &disp_opt::scan_win_on, &disp_opt::scan_window, {nullptr, nullptr}, PLAY_SCAN,
         create_scan_window, playback_window_shown, nullptr, nullptr},
        {"/Window/Reaction Path", {123, "Reaction Path", GTK_STOCK_REDO},
         [](const calc_data &c) { return c.path_steps != 0 ? 1 : 0; },
         &disp_opt::path_win_on, &disp_opt::path_window, {nullptr, nullptr}, PLAY_PATH,
         create_path_window, playback_window_shown, nullptr, nullptr},
    };
    // clang-format on
    return rows;
}

namespace {

// A close of a result window only unticks its menu item (which hides it).
gboolean close_box(GtkWidget *window, GdkEvent *, gpointer row)
{
    GtkWidget *main = GTK_WIDGET(g_object_get_data(G_OBJECT(window), object_key::main_window));
    GtkItemFactory *factory =
        main ? static_cast<GtkItemFactory *>(g_object_get_data(G_OBJECT(main), object_key::item_factory))
             : nullptr;
    if (!factory) factory = item_factory;
    const char *path = static_cast<const result_window *>(row)->menu_path;
    GtkWidget *item = factory ? gtk_item_factory_get_widget(factory, path) : nullptr;
    if (item)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), FALSE);
    else
        gtk_widget_hide(window);
    return TRUE;
}

}  // namespace

void result_window_toggle(gpointer data, guint action, GtkWidget *widget)
{
    const result_window &row = *static_cast<const result_window *>(data);
    int on = result_toggle_state(widget, action, row.menu_path, row.tool.key);
    if (on < 0) return;
    GtkWidget *main_window = viewer_window_of(widget);
    model_data *md = view_record_on(main_window);
    if (row.ready && !row.ready(*md->model)) return;
    if (row.shown) md->model->calc_data->disp_opt->*row.shown = on;
    GtkWidget *w = result_window_of(row, main_window);
    if (on && !w) {
        w = row.build(md, main_window);
        if (w) {
            g_object_set_data(G_OBJECT(w), object_key::result_window_row, data);
            g_signal_connect(w, "delete_event", G_CALLBACK(close_box), data);
        }
        result_window_keep(row, main_window, w);
    }
    if (w) {
        if (on)
            gtk_widget_show(w);
        else
            gtk_widget_hide(w);
    }
    row.on_shown(row, main_window, md, w, on);
}

const result_window *result_window_with_tool(int id)
{
    for (const result_window &row : result_window_table())
        if (row.tool.id == id) return &row;
    return nullptr;
}

const result_window *result_window_playing(int kind)
{
    for (const result_window &row : result_window_table())
        if (row.play >= 0 && row.play == kind) return &row;
    return nullptr;
}

namespace {

disp_opt *options_of(GtkWidget *main_window)
{
    model *m = main_window ? static_cast<model *>(g_object_get_data(G_OBJECT(main_window), object_key::model))
                           : nullptr;
    return m && m->calc_data ? m->calc_data->disp_opt : nullptr;
}

}  // namespace

GtkWidget *result_window_of(const result_window &row, GtkWidget *main_window)
{
    if (!row.window)
        return main_window ? GTK_WIDGET(g_object_get_data(G_OBJECT(main_window), row.menu_path)) : nullptr;
    disp_opt *d = options_of(main_window);
    return d ? static_cast<GtkWidget *>(d->*row.window) : nullptr;
}

void result_window_keep(const result_window &row, GtkWidget *main_window, GtkWidget *window)
{
    if (!row.window) {
        if (main_window) g_object_set_data(G_OBJECT(main_window), row.menu_path, window);
        return;
    }
    disp_opt *d = options_of(main_window);
    if (d) d->*row.window = window;
}

const result_window *result_window_row_of(GtkWidget *window)
{
    return window ? static_cast<const result_window *>(
                        g_object_get_data(G_OBJECT(window), object_key::result_window_row))
                  : nullptr;
}

capture_target popup_capture_target(const result_window *row)
{
    if (row && row->capture.area) return {row->capture.area, row->capture.base};
    return {object_key::glarea, "mol_capture"};
}

std::vector<void *> result_windows_take(disp_opt *d)
{
    std::vector<void *> taken;
    if (!d) return taken;
    for (const result_window &row : result_window_table()) {
        if (!row.window) continue;
        void *&slot = d->*row.window;
        if (slot) taken.push_back(slot);
        slot = nullptr;
    }
    return taken;
}

std::vector<menu_sensitivity> viewer_menu_sensitivities(const model *m)
{
    const calc_data *c = m ? m->calc_data : nullptr;
    std::vector<menu_sensitivity> all;
    for (const result_window &row : result_window_table())
        all.push_back({row.menu_path, row.tool.key, c && row.offered(*c) ? 1 : 0});
    for (menu_sensitivity &s : viewer_sensitivities(m)) all.push_back(std::move(s));
    return all;
}

}  // namespace velmol
