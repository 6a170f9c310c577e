// The table of result windows and what reads it besides the menu and the
// toolbar: the one toggle, the lookups of the player and Capture, the end
// of the windows with their molecule, the menu sensitivity.
#include "velmol/viewer/result_windows.h"

#include "velmol/viewer/viewer_window.h"

#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"

namespace velmol {

using namespace velmol;

// Runs the result windows from one list of rows. A toggle from the menu or toolbar finds the row's
// window or builds it, stores it, shows or hides it, and then lets the row's on_shown hook finish.
// The built window's pointer lives in a disp_opt field if the row names one, otherwise in a slot
// vector attached to the viewer window; lookup and storing both branch on that. The take functions
// empty these two stores and leave destroying the windows to their caller. Row addresses serve as
// callback data, so the table must not change once made.
const std::vector<result_window> &result_window_table()
{
    static const std::vector<result_window> rows = [] {
        std::vector<result_window> made;
        for (result_window (*row)() : result_window_rows) made.push_back(row());
        return made;
    }();
    return rows;
}

namespace {

// A close of a result window only unticks its menu item (which hides it).
gboolean close_box(GtkWidget *window, GdkEvent *, gpointer row)
{
    // Unticking an active item fires its menu callback, which comes back through
    // result_window_toggle with on = 0, so on_shown runs for a close as well. The plain hide below
    // is for when no item can be found.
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
    // TRUE stops GTK's default handling of delete_event, which would destroy the window while its
    // stored pointer still refers to it.
    return TRUE;
}

}  // namespace

void result_window_toggle(gpointer data, guint action, GtkWidget *widget)
{
    const result_window &row = *static_cast<const result_window *>(data);
    int on = result_toggle_state(widget, action, row.menu_path, row.tool.key);
    // A toolbar click (action 1) ends here with -1: result_toggle_state has only synced the menu
    // item, and the item's own callback enters again with action 0. Past this line md, its model
    // and calc_data are known to be non-null.
    if (on < 0) return;
    GtkWidget *main_window = viewer_window_of(widget);
    model_data *md = view_record_on(main_window);
    // Must come before the shown field is written, so a refused toggle leaves the record
    // untouched.
    if (row.ready && !row.ready(*md->model)) return;
    if (row.shown) md->model->calc_data->disp_opt->*row.shown = on;
    GtkWidget *w = result_window_of(row, main_window);
    if (on && !w) {
        w = row.build(md, main_window);
        if (w) {
            g_object_set_data(G_OBJECT(w), object_key::result_window_row, data);
            g_signal_connect(w, "delete_event", G_CALLBACK(close_box), data);
        }
        // A failed build stores null, so the next show tries to build again.
        result_window_keep(row, main_window, w);
    }
    if (w) {
        if (on)
            gtk_widget_show(w);
        else
            gtk_widget_hide(w);
    }
    // Runs even when w is null, as on a hide before any build, so each hook must cope with that.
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
    // The play >= 0 test keeps a kind of -1 from matching rows that drive no player, since they
    // hold -1 too.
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

void free_slots(gpointer p)
{
    // Frees just the vector of pointers; the windows are destroyed separately.
    delete static_cast<result_window_slots *>(p);
}

// The slot of a row without record fields on a viewer window: the place of
// the table's row with its toolbar id (made when first asked for with
// make); null when there is none.
GtkWidget **slot_of(const result_window &row, GtkWidget *main_window, bool make)
{
    if (!main_window) return nullptr;
    const std::vector<result_window> &rows = result_window_table();
    // Matching by id rather than address lets a copy of a row work. With distinct ids, the
    // trajectory row, fourth in result_window_rows, gives at = 3 and so window[3].
    size_t at = 0;
    while (at < rows.size() && rows[at].tool.id != row.tool.id) at++;
    if (at == rows.size()) return nullptr;
    auto *slots = static_cast<result_window_slots *>(
        g_object_get_data(G_OBJECT(main_window), object_key::result_window_slots));
    if (!slots) {
        if (!make) return nullptr;
        slots = new result_window_slots;
        // Sized to the whole table at once and not resized here, so the index stays in range and
        // the returned slot address stays valid until the slots are freed.
        slots->window.assign(rows.size(), nullptr);
        g_object_set_data_full(G_OBJECT(main_window), object_key::result_window_slots, slots, free_slots);
    }
    return &slots->window[at];
}

}  // namespace

GtkWidget *result_window_of(const result_window &row, GtkWidget *main_window)
{
    if (!row.window) {
        GtkWidget **slot = slot_of(row, main_window, false);
        return slot ? *slot : nullptr;
    }
    disp_opt *d = options_of(main_window);
    return d ? static_cast<GtkWidget *>(d->*row.window) : nullptr;
}

void result_window_keep(const result_window &row, GtkWidget *main_window, GtkWidget *window)
{
    if (!row.window) {
        // Slots are created only for a real window; storing null clears an existing slot but
        // allocates nothing.
        if (GtkWidget **slot = slot_of(row, main_window, window != nullptr)) *slot = window;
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

std::vector<GtkWidget *> result_windows_take_slots(GtkWidget *main_window)
{
    std::vector<GtkWidget *> taken;
    auto *slots = main_window ? static_cast<result_window_slots *>(
                                    g_object_get_data(G_OBJECT(main_window), object_key::result_window_slots))
                              : nullptr;
    if (!slots) return taken;
    // The reference to the pointer lets the null reach the vector itself, so a second call returns
    // nothing and no window is handed out twice.
    for (GtkWidget *&w : slots->window) {
        if (w) taken.push_back(w);
        w = nullptr;
    }
    return taken;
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
        // Applying a null member pointer to the record would be undefined, so rows without a field
        // are skipped first.
        if (!row.window) continue;
        void *&slot = d->*row.window;
        if (slot) taken.push_back(slot);
        slot = nullptr;
    }
    return taken;
}

std::vector<menu_sensitivity> viewer_menu_sensitivities(const model *m)
{
    // With no model or no calc_data, c is null and the && below skips offered, giving each row 0.
    const calc_data *c = m ? m->calc_data : nullptr;
    std::vector<menu_sensitivity> all;
    for (const result_window &row : result_window_table())
        all.push_back({row.menu_path, row.tool.key, c && row.offered(*m, *c) ? 1 : 0});
    for (menu_sensitivity &s : viewer_sensitivities(m)) all.push_back(std::move(s));
    return all;
}

}  // namespace velmol
