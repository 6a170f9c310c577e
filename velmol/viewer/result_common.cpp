// What the result windows share: the viewer window's player with its GLib
// timers, the show/hide of a window from menu and toolbar, the frame of a
// result window, and the end of them all with their molecule.
#include "velmol/viewer/result_windows.h"

#include "velmol/viewer/viewer_window.h"

#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/viewer/info_window.h"
#include "velmol/viewer/results/results_common.h"

#include <cstdio>

namespace velmol {

using namespace velmol;

namespace {

// The player's timer bookkeeping: how many GLib sources it holds, so that
// a window never has more than its player believes.
struct timer_ctx {
    GtkWidget *window;
    int live;
};

struct timer_call {
    timer_ctx *ctx;
    player_tick_fn tick;
    void *data;
};

gboolean timer_trampoline(gpointer p)
{
    timer_call *c = static_cast<timer_call *>(p);
    return c->tick(c->data) ? TRUE : FALSE;
}

void timer_gone(gpointer p)
{
    timer_call *c = static_cast<timer_call *>(p);
    c->ctx->live--;
    delete c;
}

unsigned timer_add(void *ctx, int period_ms, player_tick_fn tick, void *data)
{
    timer_ctx *t = static_cast<timer_ctx *>(ctx);
    timer_call *c = new timer_call{t, tick, data};
    t->live++;
    if (period_ms <= 0) return g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, timer_trampoline, c, timer_gone);
    // below the redraws: a frame slower than the period starves no window
    return g_timeout_add_full(RESULTS_TICK_PRIORITY, (guint)period_ms, timer_trampoline, c, timer_gone);
}

void timer_remove(void *, unsigned id)
{
    if (id) g_source_remove(id);
}

struct window_player {
    result_player player;
    timer_ctx timers;
};

GtkWidget *window_area(GtkWidget *window, const char *key)
{
    return window ? GTK_WIDGET(g_object_get_data(G_OBJECT(window), key)) : nullptr;
}

// A frame of the player shows another step or phase: the main view and the
// info text follow it (the player's info hook is left empty for that).
void hook_redraw_main(void *ctx)
{
    announce_from(static_cast<GtkWidget *>(ctx), DOC_RESULTS);
}

GtkWidget *history_window(GtkWidget *main_window, int kind)
{
    const result_window *row = result_window_playing(kind);
    return row ? result_window_of(*row, main_window) : nullptr;
}

// Only the path, scan and optimisation windows have a plot that follows
// the step.
void hook_redraw_graph(void *ctx, int kind)
{
    if (kind == PLAY_PATH || kind == PLAY_SCAN || kind == PLAY_OPT)
        announce_from(static_cast<GtkWidget *>(ctx), DOC_HISTORY_PLOT);
}

void hook_play_released(void *ctx, int kind)
{
    GtkWidget *w = history_window(static_cast<GtkWidget *>(ctx), kind);
    GtkWidget *play = window_area(w, kind == PLAY_VIB ? "anim_button" : "play_but");
    if (play) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(play), FALSE);
}

void hook_slider(void *ctx, int value)
{
    GtkWidget *w = history_window(static_cast<GtkWidget *>(ctx), PLAY_TRAJ);
    GtkAdjustment *adj =
        w ? GTK_ADJUSTMENT(g_object_get_data(G_OBJECT(w), velmol::object_key::step_adj)) : nullptr;
    if (adj) gtk_adjustment_set_value(adj, value);
}

void free_player(gpointer p)
{
    window_player *wp = static_cast<window_player *>(p);
    player_remove_all(&wp->player);
    delete wp;
}

}  // namespace

result_player *viewer_player(GtkWidget *main_window)
{
    if (!main_window) return nullptr;
    window_player *wp = static_cast<window_player *>(
        g_object_get_data(G_OBJECT(main_window), velmol::object_key::result_player));
    if (wp) return &wp->player;
    model *m = static_cast<model *>(g_object_get_data(G_OBJECT(main_window), velmol::object_key::model));
    model_data *md = view_record_on(main_window);
    if (!m || !m->calc_data) return nullptr;
    wp = new window_player;
    wp->timers.window = main_window;
    wp->timers.live = 0;
    player_timer_ops ops = {timer_add, timer_remove, &wp->timers};
    player_hooks hooks = {hook_redraw_main,   hook_redraw_graph, nullptr,
                          hook_play_released, hook_slider,       main_window};
    player_init(&wp->player, m, ops, hooks, md ? md->file_name : nullptr);
    g_object_set_data_full(G_OBJECT(main_window), velmol::object_key::result_player, wp, free_player);
    return &wp->player;
}

int viewer_player_sources(GtkWidget *main_window)
{
    window_player *wp = main_window ? static_cast<window_player *>(g_object_get_data(
                                          G_OBJECT(main_window), velmol::object_key::result_player))
                                    : nullptr;
    return wp ? wp->timers.live : 0;
}

GtkWidget *result_main_window(GtkWidget *widget)
{
    GtkWidget *top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
    GtkWidget *main =
        top ? GTK_WIDGET(g_object_get_data(G_OBJECT(top), velmol::object_key::main_window)) : nullptr;
    return main ? main : viewer_window_of(widget);
}

int result_toggle_state(GtkWidget *widget, guint action, const char *menu_path, const char *tool_key)
{
    GtkWidget *window = viewer_window_of(widget);
    if (!window) return -1;
    model_data *md = view_record_on(window);
    if (!md || !md->model || !md->model->calc_data) {
        std::fprintf(stderr, "Unable to find model object.\n");
        return -1;
    }
    GtkItemFactory *factory =
        static_cast<GtkItemFactory *>(g_object_get_data(G_OBJECT(window), velmol::object_key::item_factory));
    if (!factory) factory = item_factory;
    GtkWidget *item = factory ? gtk_item_factory_get_widget(factory, menu_path) : nullptr;
    GtkWidget *tool = GTK_WIDGET(g_object_get_data(G_OBJECT(window), tool_key));
    if (action == 1) {
        // The toolbar ticks the menu item; its callback does the rest.
        int on = tool && gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(tool));
        if (item && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != on)
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), on);
        return -1;
    }
    int on = item ? gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) : 0;
    if (tool && gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(tool)) != on)
        gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(tool), on);
    return on;
}

GtkWidget *result_window_new(const char *title, int width, model_data *md, GtkWidget *main_window)
{
    GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), title);
    gtk_widget_set_size_request(w, width, -1);
    set_window_icon(w);
    attach_view_record(w, md);
    g_object_set_data(G_OBJECT(w), velmol::object_key::model, md ? md->model : nullptr);
    g_object_set_data(G_OBJECT(w), velmol::object_key::main_window, main_window);
    g_object_set_data(G_OBJECT(w), velmol::object_key::glarea,
                      g_object_get_data(G_OBJECT(main_window), velmol::object_key::glarea));
    g_object_set_data(G_OBJECT(w), velmol::object_key::info_text,
                      g_object_get_data(G_OBJECT(main_window), velmol::object_key::info_text));
    return w;
}

bool spectrum_window_frame(spectrum_window &rec, void *record, const char *record_key,
                           GDestroyNotify free_record, const char *title, model_data *md,
                           GtkWidget *main_window, unsigned stale, const char *glarea_key,
                           const spectrum_handlers &on)
{
    GtkWidget *plot = graph_gl_area(-1, 150);
    if (!plot) {
        free_record(record);
        return false;
    }
    GtkWidget *w = result_window_new(title, 700, md, main_window);
    rec.window = w;
    rec.main_window = main_window;
    rec.plot = plot;
    rec.m = md ? md->model : nullptr;
    g_object_set_data_full(G_OBJECT(w), record_key, record, free_record);
    GtkWidget *outer = gtk_frame_new(nullptr);
    gtk_container_set_border_width(GTK_CONTAINER(outer), 7);
    gtk_container_add(GTK_CONTAINER(w), outer);
    rec.hbox = gtk_hbox_new(FALSE, 5);
    gtk_container_add(GTK_CONTAINER(outer), rec.hbox);
    rec.left = gtk_vbox_new(FALSE, 3);
    gtk_box_pack_start(GTK_BOX(rec.hbox), rec.left, TRUE, TRUE, 0);
    subscribe_while(document_of(main_window), w, stale, [plot](unsigned) { graph_area_redraw(plot); });
    g_object_set_data(G_OBJECT(plot), velmol::object_key::model, rec.m);
    g_object_set_data(G_OBJECT(w), glarea_key, plot);
    g_signal_connect(plot, "expose_event", on.expose, nullptr);
    g_signal_connect(plot, "button_press_event", on.button, record);
    g_signal_connect(plot, "button_release_event", on.button, record);
    g_signal_connect(plot, "motion_notify_event", on.motion, record);
    gtk_box_pack_start(GTK_BOX(rec.left), plot, TRUE, TRUE, 0);
    return true;
}

void result_windows_close(GtkWidget *main_window, model *old)
{
    disp_opt *d = old && old->calc_data ? old->calc_data->disp_opt : nullptr;
    // A window that is going has let go of its view already: its items are
    // not ticked off one by one then.
    if (main_window && d && view_record_on(main_window)) {
        // Unticking the items hides each window as its own toggle does
        // (playbacks switched off, shown steps back to none).
        GtkItemFactory *factory = static_cast<GtkItemFactory *>(
            g_object_get_data(G_OBJECT(main_window), velmol::object_key::item_factory));
        for (const result_window &row : result_window_table()) {
            GtkWidget *item = factory ? gtk_item_factory_get_widget(factory, row.menu_path) : nullptr;
            if (item) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), FALSE);
        }
        GtkWidget *legend =
            GTK_WIDGET(g_object_get_data(G_OBJECT(main_window), velmol::object_key::legend_glarea));
        if (legend) gtk_widget_hide(legend);
    }
    // Every timer of the window goes with its player.
    if (main_window) g_object_set_data(G_OBJECT(main_window), velmol::object_key::result_player, nullptr);
    // runs first: their reports must not reach a window that is gone
    if (d)
        for (const result_window &row : result_window_table())
            if (row.closing) row.closing(old);
    for (void *w : result_windows_take(d)) gtk_widget_destroy(static_cast<GtkWidget *>(w));
    for (GtkWidget *w : result_windows_take_slots(main_window)) gtk_widget_destroy(w);
}

}  // namespace velmol
