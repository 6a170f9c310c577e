// The four playback windows: reaction path, potential scan and
// optimisation history (energy graph, Prev, Play, Next, Loop) and the
// dynamics trajectory (Prev, Play, Next, Loop and the step slider). Their
// timers belong to the viewer window's player.
#include "velmol/viewer/result_windows.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"

#include "velmol/viewer/info_window.h"
#include "velmol/viewer/viewer_window.h"

#include "velmol/core/config.h"

#include "velmol/viewer/results/graphs.h"

namespace velmol {

using namespace velmol;

namespace {

// Builds the playback windows and turns their button, graph and slider signals into calls on the
// main window's result_player. Each window carries its play kind as object data, and the shared
// callbacks climb from the signalling widget to its toplevel to read it, so one set of handlers
// serves every kind. The three windows with a graph are built from the forms table; the trajectory
// window is built separately because it has a slider instead. The row functions at the end package
// the creators, availability tests and the common show/hide routine for the result window code.
struct history_form {
    int kind;  // PLAY_PATH, PLAY_SCAN, PLAY_OPT
    const char *title;
    int width;
    const char *frame;
    const char *buttons[3];  // Prev, Play, Next
    const char *area_key;
};

// Looked up by kind through form_of, so the order of the rows is free. PLAY_TRAJ has no row.
const history_form forms[3] = {
    {PLAY_PATH, "Reaction Path", 390, "Reaction Path", {" Prev ", "   Play   ", " Next "}, "path_glarea"},
    {PLAY_SCAN,
     "Potential Scan",
     350,
     "Potential Scan",
     {"  Prev  ", "     Play     ", "  Next  "},
     "scan_glarea"},
    {PLAY_OPT,
     "Geometry Optimization",
     350,
     "Geometry Optimization History",
     {"  Prev  ", "     Play     ", "  Next  "},
     "gopt_glarea"},
};

// Returns a pointer into the static table, or nullptr for a kind without a row, such as PLAY_TRAJ.
// The three creators below dereference the result directly, so their kinds must keep their rows.
const history_form *form_of(int kind)
{
    for (const history_form &f : forms)
        if (f.kind == kind) return &f;
    return nullptr;
}

// Anything other than path or scan falls through to HISTORY_OPT, so a new play kind with a graph
// needs its own case here.
int history_kind_of_play(int kind)
{
    return kind == PLAY_PATH ? HISTORY_PATH : (kind == PLAY_SCAN ? HISTORY_SCAN : HISTORY_OPT);
}

// Works only once the widget is packed into its window, because the tag sits on the toplevel.
// Without a tag the lookup gives a null pointer, which reads as kind 0.
int kind_of(GtkWidget *w)
{
    GtkWidget *top = gtk_widget_get_toplevel(w);
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(top), velmol::object_key::play_kind));
}

// Looked up afresh on each signal instead of being stored; the callers test the result for null.
result_player *player_of(GtkWidget *w)
{
    return viewer_player(result_main_window(w));
}

// Passed to graph_area_draw as the drawing callback. The model comes from the area's own data, the
// kind from the window around it.
void fill_graph(graph_sink *s, GtkWidget *area, int W, int H)
{
    model *m = static_cast<model *>(g_object_get_data(G_OBJECT(area), velmol::object_key::model));
    const float colour[4] = {s->colours.plot[0], s->colours.plot[1], s->colours.plot[2], 1};
    draw_history_graph(s, m, history_kind_of_play(kind_of(area)), colour, W, H);
}

gboolean graph_expose(GtkWidget *area, GdkEventExpose *event, gpointer)
{
    return graph_area_draw(program_config(), area, event, fill_graph);
}

gboolean graph_press(GtkWidget *area, GdkEventButton *event, gpointer)
{
    // A double click makes GDK send an extra GDK_2BUTTON_PRESS after the two plain presses; the
    // type test drops it. FALSE lets other handlers see the event.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    result_player *p = player_of(area);
    // the step was drawn as animation frames are; now at full quality
    if (p && player_graph_click(p, kind_of(area), area->allocation.width, (int)event->x))
        announce_from(result_main_window(area), DOC_VIEW | DOC_HISTORY_PLOT);
    return TRUE;
}

// dir is the number bound in button_row: 0 for Prev, 2 for Next.
void step_pressed(GtkWidget *button, gpointer dir)
{
    result_player *p = player_of(button);
    if (!p) return;
    int kind = kind_of(button);
    player_step(p, kind, GPOINTER_TO_INT(dir));
    if (kind == PLAY_TRAJ) return;  // the slider loaded the step
    announce_from(result_main_window(button), DOC_VIEW | DOC_HISTORY_PLOT);
}

// Runs on a change made from code as well as on a click, which playback_window_shown uses to stop
// playing.
void play_toggled(GtkWidget *button, gpointer)
{
    result_player *p = player_of(button);
    if (p)
        player_set_play(p, kind_of(button), gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) ? 1 : 0);
}

void loop_toggled(GtkWidget *button, gpointer)
{
    result_player *p = player_of(button);
    if (p)
        player_set_loop(p, kind_of(button), gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) ? 1 : 0);
}

// The window is passed as user data because an adjustment is not a widget and has no toplevel to
// climb to.
void slider_changed(GtkAdjustment *adj, gpointer window)
{
    result_player *p = player_of(GTK_WIDGET(window));
    // Adding 0.5 before the cast rounds to the nearest step: 3.4 gives 3 and 3.6 gives 4. This
    // holds because the range starts at 1, so the value is not negative.
    if (p) player_traj_slider(p, (int)(gtk_adjustment_get_value(adj) + 0.5));
}

// Prev, Play, Next and Loop of a window of kind.
void button_row(GtkWidget *w, GtkWidget *row, const char *const labels[3])
{
    GtkWidget *prev = gtk_button_new_with_label(labels[0]);
    GtkWidget *play = gtk_toggle_button_new_with_label(labels[1]);
    GtkWidget *next = gtk_button_new_with_label(labels[2]);
    GtkWidget *loop = gtk_check_button_new_with_label("Loop");
    g_signal_connect(prev, "clicked", G_CALLBACK(step_pressed), GINT_TO_POINTER(0));
    g_signal_connect(next, "clicked", G_CALLBACK(step_pressed), GINT_TO_POINTER(2));
    g_signal_connect(play, "toggled", G_CALLBACK(play_toggled), nullptr);
    g_signal_connect(loop, "toggled", G_CALLBACK(loop_toggled), nullptr);
    for (GtkWidget *b : {prev, play, next, loop}) gtk_box_pack_start(GTK_BOX(row), b, FALSE, FALSE, 0);
    // Plain pointers with no reference taken; the window keeps the buttons alive as their
    // container.
    g_object_set_data(G_OBJECT(w), velmol::object_key::play_but, play);
    g_object_set_data(G_OBJECT(w), velmol::object_key::loop_checkbox, loop);
    g_object_set_data(G_OBJECT(w), velmol::object_key::prev_but, prev);
    g_object_set_data(G_OBJECT(w), velmol::object_key::next_but, next);
}

GtkWidget *create_history_window(const history_form &f, model_data *md, GtkWidget *main_window)
{
    // Made before the window, so that a failure returns with no half-built window left behind.
    GtkWidget *area = graph_gl_area(-1, 150);
    if (!area) return nullptr;
    GtkWidget *w = result_window_new(f.title, f.width, md, main_window);
    g_object_set_data(G_OBJECT(w), velmol::object_key::play_kind, GINT_TO_POINTER(f.kind));
    GtkWidget *frame = gtk_frame_new(f.frame);
    gtk_container_set_border_width(GTK_CONTAINER(frame), 10);
    gtk_container_add(GTK_CONTAINER(w), frame);
    GtkWidget *box = gtk_vbox_new(FALSE, 4);
    gtk_container_add(GTK_CONTAINER(frame), box);
    g_object_set_data(G_OBJECT(area), velmol::object_key::model, md->model);
    g_signal_connect(area, "expose_event", G_CALLBACK(graph_expose), nullptr);
    g_signal_connect(area, "button_press_event", G_CALLBACK(graph_press), nullptr);
    gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
    g_object_set_data(G_OBJECT(w), velmol::object_key::graph_glarea, area);
    // The lambda holds area as a raw pointer, so the subscription must not outlast w, which
    // contains it.
    subscribe_while(document_of(main_window), w, STALE_HISTORY_PLOT,
                    [area](unsigned) { graph_area_redraw(area); });
    g_object_set_data(G_OBJECT(w), f.area_key, area);
    GtkWidget *row = gtk_hbox_new(FALSE, 4);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    button_row(w, row, f.buttons);
    // Shows the contents only; w itself is not shown here.
    gtk_widget_show_all(frame);
    return w;
}

GtkWidget *create_traj_window(model_data *md, GtkWidget *main_window)
{
    GtkWidget *w = result_window_new("Dynamics Trajectory", 700, md, main_window);
    g_object_set_data(G_OBJECT(w), velmol::object_key::play_kind, GINT_TO_POINTER(PLAY_TRAJ));
    GtkWidget *frame = gtk_frame_new(nullptr);
    gtk_container_set_border_width(GTK_CONTAINER(frame), 7);
    gtk_container_add(GTK_CONTAINER(w), frame);
    GtkWidget *row = gtk_hbox_new(FALSE, 4);
    gtk_container_add(GTK_CONTAINER(frame), row);
    static const char *const step_labels[3] = {"  Prev  ", "     Play     ", "  Next  "};
    button_row(w, row, step_labels);
    // The same Play button under a second key, so button_row has to run first.
    g_object_set_data(G_OBJECT(w), velmol::object_key::traj_play_b,
                      g_object_get_data(G_OBJECT(w), velmol::object_key::play_but));
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Dynamics Step:"), FALSE, FALSE, 0);
    int steps = md->model->calc_data->traj_steps;
    // The page size of 0 matters: GTK stops a slider at upper minus page size, so only then is the
    // last step reachable. With 250 steps the range is 1 to 250; with 0 or 1 it collapses to 1 to
    // 1.
    GtkObject *adj = gtk_adjustment_new(1, 1, steps > 1 ? steps : 1, 1, 0, 0);
    GtkWidget *s = gtk_hscale_new(GTK_ADJUSTMENT(adj));
    gtk_scale_set_digits(GTK_SCALE(s), 0);
    gtk_scale_set_value_pos(GTK_SCALE(s), GTK_POS_LEFT);
    gtk_box_pack_start(GTK_BOX(row), s, TRUE, TRUE, 0);
    // Connected after the starting value is set, so building the window does not call
    // slider_changed.
    g_signal_connect(adj, "value_changed", G_CALLBACK(slider_changed), w);
    g_object_set_data(G_OBJECT(w), velmol::object_key::step_adj, adj);
    gtk_widget_show_all(frame);
    return w;
}

GtkWidget *create_geom_opt_window(model_data *md, GtkWidget *main_window)
{
    return create_history_window(*form_of(PLAY_OPT), md, main_window);
}

GtkWidget *create_scan_window(model_data *md, GtkWidget *main_window)
{
    return create_history_window(*form_of(PLAY_SCAN), md, main_window);
}

GtkWidget *create_path_window(model_data *md, GtkWidget *main_window)
{
    return create_history_window(*form_of(PLAY_PATH), md, main_window);
}

// One show/hide for the four windows from menu and toolbar alike.
void playback_window_shown(const result_window &row, GtkWidget *main_window, model_data *, GtkWidget *w,
                           int on)
{
    // Switching on without a window does nothing. Switching off goes on even then, so the player
    // still hears of it.
    if (!w && on) return;
    const int kind = row.play;
    result_player *p = viewer_player(main_window);
    int untick_traj = 0;
    if (kind == PLAY_TRAJ) {
        if (p) player_traj_shown(p, on);
    } else if (p) {
        // A nonzero result asks for the trajectory window's menu item to be unticked further down.
        untick_traj = player_history_shown(p, kind, on);
    }
    // a stopped Play pops out with the window
    GtkWidget *play = w ? GTK_WIDGET(g_object_get_data(G_OBJECT(w), velmol::object_key::play_but)) : nullptr;
    // Emits "toggled" only if Play was down, and play_toggled then passes 0 to the player.
    if (!on && play) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(play), FALSE);
    const result_window *traj = result_window_playing(PLAY_TRAJ);
    if (untick_traj && traj) {
        GtkItemFactory *factory = static_cast<GtkItemFactory *>(
            g_object_get_data(G_OBJECT(main_window), velmol::object_key::item_factory));
        GtkWidget *item = factory ? gtk_item_factory_get_widget(factory, traj->menu_path) : nullptr;
        // Changing the item from code emits its signals as a user's click would, so its handlers
        // run. The test leaves an item that is already off alone.
        if (item && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)))
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), FALSE);
    }
    // the heading names the shown step and the picks follow the window
    announce_from(main_window, DOC_RESULTS | DOC_SELECTION);
}

}  // namespace

// The play kind in the row must match the tag its creator puts on the window, since
// playback_window_shown reads the row while the button callbacks read the tag.
result_window traj_window_row()
{
    return {"/Window/Dynamics Trajectory",
            {120, "Dynamics Trajectory", GTK_STOCK_MEDIA_PLAY},
            [](const model &, const calc_data &c) { return c.traj_steps >= 1 ? 1 : 0; },
            &disp_opt::traj_win_on,
            &disp_opt::traj_window,
            {nullptr, nullptr},
            PLAY_TRAJ,
            create_traj_window,
            playback_window_shown,
            nullptr,
            nullptr};
}

// Offered for any nonzero step count, so a negative count passes here, while the trajectory row
// requires at least 1.
result_window geom_opt_window_row()
{
    return {"/Window/Optimization Hist.",
            {121, "Optimization History", GTK_STOCK_GOTO_BOTTOM},
            [](const model &, const calc_data &c) { return c.opt_steps != 0 ? 1 : 0; },
            &disp_opt::gopt_win_on,
            &disp_opt::gopt_window,
            {nullptr, nullptr},
            PLAY_OPT,
            create_geom_opt_window,
            playback_window_shown,
            nullptr,
            nullptr};
}

// The flag and the window are given as pointers to members, so the row holds no state and applies
// to whichever disp_opt it is used with.
result_window scan_window_row()
{
    return {"/Window/Potential Scan",
            {122, "Potential Scan", GTK_STOCK_ZOOM_FIT},
            [](const model &, const calc_data &c) { return c.scan_steps != 0 ? 1 : 0; },
            &disp_opt::scan_win_on,
            &disp_opt::scan_window,
            {nullptr, nullptr},
            PLAY_SCAN,
            create_scan_window,
            playback_window_shown,
            nullptr,
            nullptr};
}

// Another history window would need a row like this, a creator, an entry in forms and a case in
// history_kind_of_play.
result_window path_window_row()
{
    return {"/Window/Reaction Path",
            {123, "Reaction Path", GTK_STOCK_REDO},
            [](const model &, const calc_data &c) { return c.path_steps != 0 ? 1 : 0; },
            &disp_opt::path_win_on,
            &disp_opt::path_window,
            {nullptr, nullptr},
            PLAY_PATH,
            create_path_window,
            playback_window_shown,
            nullptr,
            nullptr};
}

}  // namespace velmol
