#include "velmol/viewer/viewer_window.h"

#include "velmol/viewer/cmdline.h"
#include "velmol/viewer/result_windows.h"
#include "velmol/viewer/results/viewer_rules.h"

#include "util/atomic_file.h"
#include "velmol/core/config.h"
#include "velmol/core/deck_bonds.h"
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

GtkItemFactory *item_factory = nullptr;

namespace {

// Windows do not go away while a converter they wait for still runs: the
// close is remembered and done once the read is over.
struct pending_reads {
    int running = 0;          // converter reads under way
    bool quit_asked = false;  // a close asked for during one, done after
} reads;

}  // namespace

model_read viewer_read_model(const std::vector<converter_entry> &converters, const char *path)
{
    message_collection diagnostics;
    reads.running++;
    model_read read = read_input(path, converters);
    reads.running--;
    model *m = read.get();
    if (m && m->nr_atoms > 0 && take_deck_build_file_bonds(m, path, converters) == DECK_BONDS_TAKEN)
        read.bonds_given = 1;
    // the whole read's messages: the converter's start and the build file's too
    read.message_count = diagnostics.count();
    read.messages = diagnostics.text();
    return read;
}

void viewer_read_summary(GtkWidget *window, const char *path, int problems, const std::string &problem_text)
{
    // unattended, the lines on standard error are all there is to say
    if (problems <= 0 || messages_unattended()) return;
    std::string text = read_summary_text(path, problems, problem_text);
    quick_message_with_handle(text.c_str(), "Read", QM_WARNING, window);
}

// ------------------------------------------------------------ small helpers

// One step towards the window: a menu goes to the widget it belongs to.
static GtkWidget *outer_widget(GtkWidget *w)
{
    return GTK_IS_MENU(w) ? gtk_menu_get_attach_widget(GTK_MENU(w)) : gtk_widget_get_parent(w);
}

GtkWidget *viewer_window_of(GtkWidget *widget)
{
    for (GtkWidget *w = widget; w; w = outer_widget(w))
        if (!GTK_IS_MENU(w) && !gtk_widget_get_parent(w)) return GTK_IS_WINDOW(w) ? w : nullptr;
    return nullptr;
}

model_data *viewer_view_of(GtkWidget *widget)
{
    return view_record_of(widget);
}

void viewer_subscribe_views(document *doc, GtkWidget *window)
{
    // the text first, as a reader looks at it before the picture settles
    doc->watch(STALE_INFO, [window](unsigned) { info_win_update(nullptr, 0, window); });
    doc->watch(STALE_PICTURE, [window](unsigned) { viewer_redraw(window); });
}

void viewer_redraw(GtkWidget *widget)
{
    GtkWidget *win = viewer_window_of(widget);
    GtkWidget *area =
        win ? GTK_WIDGET(g_object_get_data(G_OBJECT(win), velmol::object_key::glarea)) : nullptr;
    if (!area && widget && gtk_widget_is_gl_capable(widget)) area = widget;
    if (!area || !area->window) return;
    // the whole of the area's own window, wherever it lies in its parent
    gdk_window_invalidate_rect(area->window, nullptr, FALSE);
    gdk_window_process_updates(area->window, FALSE);
}

static GtkWidget *menu_widget(const char *path)
{
    return item_factory ? gtk_item_factory_get_widget(item_factory, path) : nullptr;
}

void viewer_keep_center(model_data *md)
{
    GtkWidget *center = menu_widget("/Display/Center");
    if (center && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(center)))
        viewer_center_point(md->model, md->look_at);
}

static void set_check(const char *path, int state)
{
    GtkWidget *w = menu_widget(path);
    if (w && GTK_IS_CHECK_MENU_ITEM(w)) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), state);
}

// ------------------------------------------------------------ menu

#define CB(f) ((GtkItemFactoryCallback)(f))
// The item of a toolbar command: its callback and kind come from the
// command's row (viewer_toggles).
#define COMMAND(path)                                          \
    {                                                          \
        (gchar *)(path), nullptr, nullptr, 0, nullptr, nullptr \
    }

static const GtkItemFactoryEntry viewer_menu_head[] = {
    {(gchar *)"/_File", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/File/_Open...", (gchar *)"<control>O", CB(change_current_view_model), 0, nullptr, nullptr},
    {(gchar *)"/File/sep1", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/File/Quit", (gchar *)"<control>Q", CB(window_destroy), 0, nullptr, nullptr},
    {(gchar *)"/_Options", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Options/Background", nullptr, CB(sel_color), 0, nullptr, nullptr},
    {(gchar *)"/Options/Graph Background", nullptr, CB(sel_color), 1, nullptr, nullptr},
    {(gchar *)"/Options/Graph Plot", nullptr, CB(sel_color), 2, nullptr, nullptr},
    {(gchar *)"/Options/Graphics", nullptr, CB(graphics_opt_toggle), 0, (gchar *)"<CheckItem>", nullptr},
    {(gchar *)"/_Display", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Display/View Mode", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Display/View Mode/Ball", nullptr, CB(view_mode), 4, (gchar *)"<RadioItem>", nullptr},
    {(gchar *)"/Display/View Mode/CPK", nullptr, CB(view_mode), 0, (gchar *)"/Display/View Mode/Ball",
     nullptr},
    {(gchar *)"/Display/View Mode/Ball&Stick", nullptr, CB(view_mode), 2, (gchar *)"/Display/View Mode/Ball",
     nullptr},
    {(gchar *)"/Display/View Mode/Ball&StickII", nullptr, CB(view_mode), 5,
     (gchar *)"/Display/View Mode/Ball", nullptr},
    {(gchar *)"/Display/View Mode/Ball&StickIII", nullptr, CB(view_mode), 8,
     (gchar *)"/Display/View Mode/Ball", nullptr},
    {(gchar *)"/Display/View Mode/Tube", nullptr, CB(view_mode), 3, (gchar *)"/Display/View Mode/Ball",
     nullptr},
    {(gchar *)"/Display/View Mode/TubeII", nullptr, CB(view_mode), 7, (gchar *)"/Display/View Mode/Ball",
     nullptr},
    {(gchar *)"/Display/View Mode/Stick", nullptr, CB(view_mode), 1, (gchar *)"/Display/View Mode/Ball",
     nullptr},
    {(gchar *)"/Display/View Mode/Carcass", nullptr, CB(view_mode), 6, (gchar *)"/Display/View Mode/Ball",
     nullptr},
    {(gchar *)"/Display/Orbital", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Display/Orbital/Mode", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Display/Orbital/Mode/Wire", nullptr, CB(orb_surface_mode), 0, (gchar *)"<RadioItem>",
     nullptr},
    {(gchar *)"/Display/Orbital/Mode/Points", nullptr, CB(orb_surface_mode), 1,
     (gchar *)"/Display/Orbital/Mode/Wire", nullptr},
    {(gchar *)"/Display/Orbital/Mode/Transparent", nullptr, CB(orb_surface_mode), 2,
     (gchar *)"/Display/Orbital/Mode/Wire", nullptr},
    {(gchar *)"/Display/Orbital/Mode/Solid", nullptr, CB(orb_surface_mode), 3,
     (gchar *)"/Display/Orbital/Mode/Wire", nullptr},
    {(gchar *)"/Display/Orbital/Interpolation", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Display/Orbital/Interpolation/None", nullptr, CB(orb_interpolation_mode), 1,
     (gchar *)"<RadioItem>", nullptr},
    {(gchar *)"/Display/Orbital/Interpolation/Log", nullptr, CB(orb_interpolation_mode), 2,
     (gchar *)"/Display/Orbital/Interpolation/None", nullptr},
    {(gchar *)"/Display/Orbital/Interpolation/Linear ", nullptr, CB(orb_interpolation_mode), 3,
     (gchar *)"/Display/Orbital/Interpolation/None", nullptr},
    {(gchar *)"/Display/Orbital/Grid Resolution", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Display/Orbital/Grid Resolution/10", nullptr, CB(orb_grid_resolution), 10,
     (gchar *)"<RadioItem>", nullptr},
    {(gchar *)"/Display/Orbital/Grid Resolution/20", nullptr, CB(orb_grid_resolution), 20,
     (gchar *)"/Display/Orbital/Grid Resolution/10", nullptr},
    {(gchar *)"/Display/Orbital/Grid Resolution/30", nullptr, CB(orb_grid_resolution), 30,
     (gchar *)"/Display/Orbital/Grid Resolution/10", nullptr},
    {(gchar *)"/Display/Orbital/Grid Resolution/40", nullptr, CB(orb_grid_resolution), 40,
     (gchar *)"/Display/Orbital/Grid Resolution/10", nullptr},
    {(gchar *)"/Display/Orbital/Grid Resolution/50", nullptr, CB(orb_grid_resolution), 50,
     (gchar *)"/Display/Orbital/Grid Resolution/10", nullptr},
    {(gchar *)"/Display/Orbital/Grid Resolution/100", nullptr, CB(orb_grid_resolution), 100,
     (gchar *)"/Display/Orbital/Grid Resolution/10", nullptr},
    {(gchar *)"/Display/Bonding", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Display/Bonding/File data", nullptr, CB(bonding), 0, (gchar *)"<RadioItem>", nullptr},
    {(gchar *)"/Display/Bonding/Sybyl based", nullptr, CB(bonding), 1, (gchar *)"/Display/Bonding/File data",
     nullptr},
    {(gchar *)"/Display/Bonding/UFF based", nullptr, CB(bonding), 2, (gchar *)"/Display/Bonding/File data",
     nullptr},
    {(gchar *)"/Display/Bonding/Distance based", nullptr, CB(bonding), 3,
     (gchar *)"/Display/Bonding/File data", nullptr},
    {(gchar *)"/Display/Bonding/Distance based II", nullptr, CB(bonding), 4,
     (gchar *)"/Display/Bonding/File data", nullptr},
    COMMAND("/Display/Labels"),
    COMMAND("/Display/Coordinates"),
    COMMAND("/Display/NICS"),
    COMMAND("/Display/Dipole Moment"),
    COMMAND("/Display/Molecular Long Axis"),
    {(gchar *)"/Display/sep2", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    COMMAND("/Display/Symmetry"),
    {(gchar *)"/Display/sep2", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    COMMAND("/Display/Hydrogen Hide"),
    {(gchar *)"/Display/Center", nullptr, CB(center_mode), 0, (gchar *)"<CheckItem>", nullptr},
    {(gchar *)"/Display/sep", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Display/Capture", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Display/Capture/Screen Shot", nullptr, CB(capture_image), 0, nullptr, nullptr},
    {(gchar *)"/Display/Capture/Movie", nullptr, CB(movie_toggle), 0, (gchar *)"<CheckItem>", nullptr},
    {(gchar *)"/Display/sep", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Display/Save Settings", nullptr, CB(save_settings), 1, nullptr, nullptr},
    {(gchar *)"/_Window", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    COMMAND("/Window/Info"),
};

// the result windows' rows come between these two
static const GtkItemFactoryEntry viewer_menu_tail[] = {
    {(gchar *)"/Window/sep2", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Window/Job Output", nullptr, CB(show_output), 0, (gchar *)"<CheckItem>", nullptr},
    {(gchar *)"/_Help", nullptr, nullptr, 0, (gchar *)"<LastBranch>", nullptr},
    {(gchar *)"/_Help/About", nullptr, CB(about), 0, nullptr, nullptr},
    {(gchar *)"/_Help/Contents", nullptr, CB(help), 0, nullptr, nullptr},
};

std::vector<viewer_menu_item> viewer_menu_model()
{
    std::vector<viewer_menu_item> items;
    auto add = [&items](const GtkItemFactoryEntry &e) {
        viewer_menu_item item{e, nullptr, viewer_toggle_on_menu(e.path)};
        if (item.toggle) {
            item.entry.callback = CB(item.toggle->command);
            item.entry.callback_action = 0;
            item.entry.item_type = item.toggle->tool.kind == 1 ? (gchar *)"<CheckItem>" : nullptr;
        }
        items.push_back(item);
    };
    for (const GtkItemFactoryEntry &e : viewer_menu_head) add(e);
    for (const result_window &row : result_window_table())
        items.push_back(
            {{(gchar *)row.menu_path, nullptr, CB(result_window_toggle), 0, (gchar *)"<CheckItem>", nullptr},
             &row,
             nullptr});
    for (const GtkItemFactoryEntry &e : viewer_menu_tail) add(e);
    return items;
}

#undef COMMAND
#undef CB

void get_main_menu(GtkWidget *window, GtkWidget **menubar, GtkItemFactory **factory)
{
    GtkAccelGroup *accel = gtk_accel_group_new();
    GtkItemFactory *f = gtk_item_factory_new(GTK_TYPE_MENU_BAR, "<main>", accel);
    // a row's callback is given its row
    for (viewer_menu_item &item : viewer_menu_model())
        gtk_item_factory_create_item(f, &item.entry, (gpointer)item.window, 1);
    gtk_window_add_accel_group(GTK_WINDOW(window), accel);
    // The window owns its menu: the factory goes with it.
    g_object_set_data_full(G_OBJECT(window), velmol::object_key::item_factory, f, g_object_unref);
    item_factory = f;
    if (factory) *factory = f;
    if (menubar) *menubar = gtk_item_factory_get_widget(f, "<main>");
}

// ------------------------------------------------------------ popups

void popup_menu_detacher(GtkWidget *, GtkMenu *) {}

gboolean popup_menu_handler(GtkWidget *menu, GdkEvent *event)
{
    if (event->type == GDK_BUTTON_PRESS && event->button.button == 3) {
        gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, event->button.button,
                       event->button.time);
        return TRUE;
    }
    return FALSE;
}

static void detach_popup(GtkWidget *, gpointer menu)
{
    if (gtk_menu_get_attach_widget(GTK_MENU(menu))) gtk_menu_detach(GTK_MENU(menu));
}

void attach_popup(GtkWidget *widget, GtkWidget *menu)
{
    gtk_menu_attach_to_widget(GTK_MENU(menu), widget, popup_menu_detacher);
    g_signal_connect(widget, "destroy", G_CALLBACK(detach_popup), menu);
    g_signal_connect_swapped(widget, "button_press_event", G_CALLBACK(popup_menu_handler), menu);
}

static GtkWidget *capture_item(void)
{
    GtkWidget *item = gtk_menu_item_new_with_label("Capture");
    g_signal_connect(item, "activate", G_CALLBACK(idle_capture), nullptr);
    return item;
}

void create_popup_menu(GtkWidget *window)
{
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), capture_item());
    GtkWidget *spin = gtk_menu_item_new_with_label("Spin");
    GtkWidget *sub = gtk_menu_new();
    const char *names[3] = {"X-axis", "Y-axis", "Z-axis"};
    const char *keys[3] = {"xspin_menu", "yspin_menu", "zspin_menu"};
    for (int i = 0; i < 3; i++) {
        GtkWidget *item = gtk_check_menu_item_new_with_label(names[i]);
        g_signal_connect(item, "activate", G_CALLBACK(spin_mode), GINT_TO_POINTER(i + 1));
        gtk_menu_shell_append(GTK_MENU_SHELL(sub), item);
        g_object_set_data(G_OBJECT(window), keys[i], item);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(spin), sub);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), spin);
    gtk_widget_show_all(menu);
    attach_popup(window, menu);
    g_object_set_data(G_OBJECT(window), velmol::object_key::popup_menu, menu);
}

void create_popup_capture_menu(GtkWidget *area)
{
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), capture_item());
    gtk_widget_show_all(menu);
    attach_popup(area, menu);
}

gboolean resize_window(GtkWidget *, GdkEventConfigure *)
{
    return FALSE;
}

// ------------------------------------------------------------ window

// Viewer windows open in this process, newest last: when the newest closes,
// item_factory names the menu of the one before instead of a freed one.
static GList *viewer_windows = nullptr;

static void forget_viewer_window(GtkWidget *window)
{
    viewer_windows = g_list_remove(viewer_windows, window);
    GtkItemFactory *own =
        static_cast<GtkItemFactory *>(g_object_get_data(G_OBJECT(window), velmol::object_key::item_factory));
    if (own && item_factory == own) {
        GList *last = g_list_last(viewer_windows);
        item_factory = last ? static_cast<GtkItemFactory *>(
                                  g_object_get_data(G_OBJECT(last->data), velmol::object_key::item_factory))
                            : nullptr;
    }
}

gboolean viewer_quit(GtkWidget *widget)
{
    forget_viewer_window(widget);
    model_data *md = view_record_on(widget);
    // Nothing is announced to a window on its way out.
    std::unique_ptr<document> doc(document_of(widget));
    attach_document(widget, nullptr);
    if (md) {
        attach_view_record(widget, nullptr);
        GtkWidget *area = GTK_WIDGET(g_object_get_data(G_OBJECT(widget), velmol::object_key::glarea));
        attach_view_record(area, nullptr);
        attach_document(area, nullptr);
        const char *tags[2] = {"tag_spin", "tag_spin_free"};
        for (const char *t : tags) {
            guint id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), t));
            if (id) g_source_remove(id);
            g_object_set_data(G_OBJECT(widget), t, nullptr);
        }
        if (md->model) {
            disp_opt *d = md->model->calc_data ? md->model->calc_data->disp_opt : nullptr;
            // Tool windows that point at this view go with it.
            if (d && d->graphics_window) {
                GtkWidget *g = static_cast<GtkWidget *>(d->graphics_window);
                d->graphics_window = nullptr;
                g_signal_handlers_disconnect_by_func(g, (gpointer)graphics_opt_destroy, nullptr);
                gtk_widget_destroy(g);
            }
            GtkWidget *movie = static_cast<GtkWidget *>(md->model->anim_opt->movie_window);
            md->model->anim_opt->movie_window = nullptr;
            if (movie) gtk_widget_destroy(movie);
            result_windows_close(widget, md->model);
            destroy_model(md->model);
        }
        g_free(md);
    }
    if (gtk_main_level() > 0) gtk_main_quit();
    return TRUE;
}

// A close while a read runs waits for the read (the window and its model
// are what the read fills).
// 1 while the window's movie is being encoded or its frames removed.
static int movie_busy(GtkWidget *window)
{
    model_data *md = view_record_on(window);
    GtkWidget *movie = md && md->model && md->model->anim_opt
                           ? static_cast<GtkWidget *>(md->model->anim_opt->movie_window)
                           : nullptr;
    return movie && movie_window_busy(movie);
}

// Closes the window once its movie run has ended.
static gboolean close_when_idle(gpointer window)
{
    if (movie_busy(GTK_WIDGET(window))) return TRUE;
    gtk_widget_destroy(GTK_WIDGET(window));
    return FALSE;
}

static gboolean viewer_delete(GtkWidget *window, GdkEvent *, gpointer)
{
    if (reads.running > 0) {
        reads.quit_asked = true;
        return TRUE;
    }
    if (movie_busy(window) && !g_object_get_data(G_OBJECT(window), velmol::object_key::closing)) {
        g_object_set_data(G_OBJECT(window), velmol::object_key::closing, GINT_TO_POINTER(1));
        g_timeout_add(100, close_when_idle, window);
        return TRUE;
    }
    return movie_busy(window) ? TRUE : FALSE;
}

void window_destroy(gpointer, guint, GtkWidget *)
{
    if (reads.running > 0) {
        reads.quit_asked = true;
        return;
    }
    if (gtk_main_level() > 0) gtk_main_quit();
}

// Closes what was asked to close while a read ran.
static void finish_pending_quit(GtkWidget *window)
{
    if (!reads.quit_asked || reads.running > 0) return;
    reads.quit_asked = false;
    if (window)
        gtk_widget_destroy(window);
    else if (gtk_main_level() > 0)
        gtk_main_quit();
}

void save_settings(gpointer, guint, GtkWidget *widget)
{
    std::string read_path, written;
    GtkWidget *parent = viewer_window_of(widget);
    // What the configuration code says on the way goes to standard error:
    // the one box below tells how the save went.
    message_collection diagnostics;
    // the switches saved are the window's, as its menus left them
    configuration settings = program_config();
    if (model_data *md = viewer_view_of(widget)) settings.switches = md->switches;
    if (get_conf_name(&read_path) != 0 || write_conf_file(settings, read_path.c_str(), &written) != 0) {
        std::string text = "Cannot write custom configuration file:\n\n" + written + "\n";
        quick_message(text.c_str(), "Configuration Settings", QM_ERROR, parent);
        return;
    }
    std::string text = "Custom configuration written to file:\n\n" + written + "\n";
    quick_message(text.c_str(), "Configuration Settings", QM_INFO, parent);
}

void about(gpointer, guint, GtkWidget *)
{
    show_about_window();
}

// The help viewer, with a message when it cannot be started.
void help(gpointer, guint, GtkWidget *)
{
    launch_help_viewer(program_config());
}

// ------------------------------------------------------------ defaults

// Set while the defaults tick menu items, so that ticking "File data" does
// not read the file again.
int viewer_setting_defaults = 0;

void set_viewer_defaults_and_cap(const configuration &conf, model *m, GtkWidget *window, int bonds_given)
{
    viewer_setting_defaults++;
    // the window's switches: a file opened into it keeps what its menus chose
    model_data *md = view_record_on(window);
    option_switches unattached = conf.switches;
    option_switches &sw = md ? md->switches : unattached;
    sw.mol_mode = checked_view_mode(sw.mol_mode);
    std::string path = std::string("/Display/View Mode/") + view_mode_name(sw.mol_mode);
    // Ticking an active radio item does nothing: activate it so that its
    // callback sets the model's mode in any case.
    GtkWidget *w = menu_widget(path.c_str());
    if (w) {
        if (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w)))
            gtk_menu_item_activate(GTK_MENU_ITEM(w));
        else
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), TRUE);
    }
    // The surfaces start with linear placement between grid points. Each
    // interpolation item gives the placement its label names, so the item
    // ticked is "Linear " (the menu's numbers would give "Log" linear).
    const char *radios[3] = {"/Display/Orbital/Grid Resolution/30", "/Display/Orbital/Interpolation/Linear ",
                             "/Display/Orbital/Mode/Solid"};
    for (const char *r : radios) {
        GtkWidget *item = menu_widget(r);
        if (!item) continue;
        if (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)))
            gtk_menu_item_activate(GTK_MENU_ITEM(item));
        else
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
    }
    disp_opt *d = m->calc_data->disp_opt;
    int switched[3] = {sw.labels, sw.coordinates, sw.hydro_hide};
    const char *checks[3] = {"/Display/Labels", "/Display/Coordinates", "/Display/Hydrogen Hide"};
    for (int i = 0; i < 3; i++) {
        set_check(checks[i], switched[i]);
        // the item may already hold the state: the model takes it anyway
        GtkWidget *item = menu_widget(checks[i]);
        if (item) {
            int on = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
            if (i == 0) d->labels_shown = on;
            if (i == 1) d->coords_shown = on;
            if (i == 2) d->h_hide = on;
        }
    }
    set_check("/Display/NICS", d->nics_on);
    set_check("/Display/Dipole Moment", d->dipole_on);
    set_check("/Display/Molecular Long Axis", d->long_axis_on);

    // Sensitivity both ways: a molecule opened after one without data gets
    // its items back.
    for (const menu_sensitivity &s : viewer_menu_sensitivities(m)) {
        GtkWidget *item = menu_widget(s.path.c_str());
        if (item) gtk_widget_set_sensitive(item, s.sensitive);
        if (!s.key.empty()) {
            GtkWidget *button = GTK_WIDGET(g_object_get_data(G_OBJECT(window), s.key.c_str()));
            if (button) gtk_widget_set_sensitive(button, s.sensitive);
        }
    }
    GtkWidget *file_data = menu_widget("/Display/Bonding/File data");
    if (file_data) gtk_widget_set_sensitive(file_data, bonds_given ? TRUE : FALSE);
    set_check(bonds_given ? "/Display/Bonding/File data" : "/Display/Bonding/Distance based", 1);
    m->calc_data->bond_mode = bonds_given ? 0 : 3;

    GtkWidget *help_item = menu_widget("/Help/Contents");
    if (help_item) gtk_widget_set_sensitive(help_item, access(conf.help_path.c_str(), R_OK) == 0);
    GtkWidget *job = menu_widget("/Window/Job Output");
    if (job && md) {
        std::string out = job_output_name(md->file_name);
        gtk_widget_set_sensitive(job, access(out.c_str(), R_OK) == 0);
    }
    viewer_setting_defaults--;
}

// ------------------------------------------------------------ show_molecule

static model_data *new_view_record(const configuration &conf, model *m, const char *file_name)
{
    model_data *md = static_cast<model_data *>(g_malloc0(sizeof(model_data)));
    md->model = m;
    // a new window starts from the configuration's switches
    md->switches = conf.switches;
    float axis[3] = {1, 0, 0};
    axis_to_quat(axis, 0.0f, md->quat);
    float q[4];
    trackball(q, 0, 0, 0, 0);
    add_quats(q, md->quat, md->quat);
    g_strlcpy(md->file_name, file_name, sizeof md->file_name);
    zoom_out(md);
    return md;
}

static GtkWidget *new_gl_area(GdkGLConfig *config, int events, int width, int height)
{
    GtkWidget *area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, width, height);
    gtk_widget_set_gl_capability(area, config, nullptr, TRUE, GDK_GL_RGBA_TYPE);
    gtk_widget_set_events(area, events);
    return area;
}

int show_molecule(configuration &conf, const char *file_name, const char *title, int gl_mode)
{
    if (conf.info_font.empty()) conf.info_font = "monospace 9";
    PangoFontDescription *font = pango_font_description_from_string(conf.info_font.c_str());

    model_read read = viewer_read_model(conf.converters, file_name);
    // the window's records keep the molecule from here on
    model *m = read.release();
    if (!m || m->nr_atoms == 0) {
        if (m) destroy_model(m);
        pango_font_description_free(font);
        std::fprintf(stderr, "Cannot read molecule file %s\n", file_name);
        char text[CONF_PATH * 2];
        std::snprintf(text, sizeof text, "Cannot read molecule file %s\n", file_name);
        if (!messages_unattended()) quick_message(text, "VELMol input error", QM_ERROR, nullptr);
        return 0;
    }
    disp_opt *d = m->calc_data->disp_opt;
    d->stereo = (gl_mode & GDK_GL_MODE_STEREO) ? 1 : 0;
    d->antialias = (gl_mode & GDK_GL_MODE_ACCUM) ? 1 : 0;
    GdkGLConfig *config =
        gdk_gl_config_new_by_mode((GdkGLConfigMode)(gl_mode | GDK_GL_MODE_DOUBLE | GDK_GL_MODE_DEPTH));
    if (!config) {
        std::fprintf(stderr, "No appropriate OpenGL-capable visual found.\n");
        quick_message("No appropriate OpenGL-capable visual found.\n", "OpenGL error", QM_ERROR, nullptr);
        destroy_model(m);
        pango_font_description_free(font);
        return -1;
    }
    GtkWidget *area =
        new_gl_area(config,
                    GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK | GDK_POINTER_MOTION_HINT_MASK |
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_VISIBILITY_NOTIFY_MASK,
                    400, 500);
    g_signal_connect(area, "expose_event", G_CALLBACK(glarea_expose), nullptr);
    g_signal_connect(area, "motion_notify_event", G_CALLBACK(glarea_motion_notify), nullptr);
    g_signal_connect(area, "button_press_event", G_CALLBACK(glarea_button_press), nullptr);
    g_signal_connect(area, "button_release_event", G_CALLBACK(glarea_button_release), nullptr);
    g_signal_connect(area, "configure_event", G_CALLBACK(glarea_configure_viewer_main), nullptr);
    g_signal_connect(area, "visibility_notify_event", G_CALLBACK(glarea_any), nullptr);
    g_object_unref(config);

    GdkGLConfig *legend_config = gdk_gl_config_new_by_mode(
        (GdkGLConfigMode)(GDK_GL_MODE_RGBA | GDK_GL_MODE_DOUBLE | GDK_GL_MODE_DEPTH));
    if (!legend_config) {
        std::printf("No appropriate OpenGL-capable visual found.\n");
        gtk_widget_destroy(area);
        destroy_model(m);
        pango_font_description_free(font);
        return -1;
    }
    GtkWidget *legend =
        new_gl_area(legend_config,
                    GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK | GDK_POINTER_MOTION_HINT_MASK |
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK,
                    400, 30);
    g_object_unref(legend_config);

    model_data *md = new_view_record(conf, m, file_name);
    attach_view_record(area, md);

    GtkWidget *info = gtk_text_view_new();
    gtk_widget_modify_font(info, font);
    pango_font_description_free(font);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(info), FALSE);
    gtk_widget_set_size_request(info, -1, 80);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    set_window_icon(window);
    d->main_window = window;
    attach_view_record(window, md);
    // The window's document lives until viewer_quit.
    document *doc = new document(md);
    attach_document(window, doc);
    attach_document(area, doc);
    viewer_subscribe_views(doc, window);
    g_object_set_data(G_OBJECT(window), velmol::object_key::model, m);
    g_object_set_data(G_OBJECT(window), velmol::object_key::info_text, info);
    g_object_set_data(G_OBJECT(window), velmol::object_key::filename, md->file_name);
    g_object_set_data(G_OBJECT(window), velmol::object_key::glarea, area);
    g_object_set_data(G_OBJECT(window), velmol::object_key::legend_glarea, legend);
    gtk_window_set_title(GTK_WINDOW(window), viewer_title(title, file_name).c_str());
    gtk_widget_set_size_request(window, 878, 750);
    create_popup_menu(window);
    g_signal_connect(window, "delete_event", G_CALLBACK(viewer_delete), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(viewer_quit), nullptr);
    g_signal_connect(window, "configure_event", G_CALLBACK(resize_window), nullptr);
    gtk_quit_add_destroy(1, GTK_OBJECT(window));

    m->anim_opt->movie_window = create_movie_window(conf, md, area);

    GtkWidget *menubar = nullptr;
    get_main_menu(window, &menubar, nullptr);
    viewer_windows = g_list_append(viewer_windows, window);
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_box_pack_start(GTK_BOX(box), menubar, FALSE, FALSE, 0);
    GtkWidget *frame = gtk_frame_new(nullptr);
    gtk_container_add(GTK_CONTAINER(frame), area);
    gtk_box_pack_start(GTK_BOX(box), frame, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), legend, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), info, FALSE, FALSE, 0);
    GtkWidget *toolbar = create_toolbar_viewer(md, window);
    gtk_box_pack_start(GTK_BOX(box), toolbar, FALSE, FALSE, 0);
    GtkWidget *status = gtk_statusbar_new();
    g_object_set_data(G_OBJECT(window), velmol::object_key::vstatus_bar, status);
    gtk_box_pack_start(GTK_BOX(box), status, FALSE, FALSE, 0);
    guint ctx = gtk_statusbar_get_context_id(GTK_STATUSBAR(status), "glarea");
    gtk_statusbar_push(
        GTK_STATUSBAR(status), ctx,
        "   [LMB]-Rotate   [CMB]-Zoom   [LMB]+[SHIFT]-Z Rotate   [LMB]-Select (double click-deselect) ");

    gtk_widget_show(menubar);
    gtk_widget_show(area);
    gtk_widget_show(frame);
    gtk_widget_show(box);
    gtk_widget_show(toolbar);
    gtk_widget_show(status);
    gtk_widget_show(window);
    set_viewer_defaults_and_cap(conf, m, window, read.bonds_given);
    viewer_read_summary(window, file_name, read.message_count, read.messages);
    return 1;
}

int select_molecule_and_show(configuration &conf, int gl_mode)
{
    // The chooser's path, kept from one try to the next (the program opens
    // its first molecule once).
    char select_path[CONF_PATH] = "";
    for (;;) {
        int r = call_file_dialog(1, select_path, sizeof select_path, nullptr, nullptr);
        if (r != FILE_DIALOG_ACCEPT) return 0;
        int shown = show_molecule(conf, select_path, nullptr, gl_mode);
        if (shown != 0) return shown;
        char text[CONF_PATH + 64];
        std::snprintf(text, sizeof text, "Unable to read geometry from file\n%s\n", select_path);
        quick_message(text, "Read", QM_ERROR, nullptr);
    }
}

// ------------------------------------------------------------ job output

static GtkWidget *output_window = nullptr;

void v_output_destroy(GtkWidget *, GtkWidget *item)
{
    output_window = nullptr;
    if (item && GTK_IS_CHECK_MENU_ITEM(item))
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), FALSE);
}

static void output_ok(GtkWidget *, gpointer dialog)
{
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_output(gpointer, guint, GtkWidget *item)
{
    int on =
        item && GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    if (!on) {
        if (output_window) gtk_widget_destroy(output_window);
        return;
    }
    if (output_window) return;
    GtkWidget *win = viewer_window_of(item);
    if (!win && item_factory) win = viewer_window_of(gtk_item_factory_get_widget(item_factory, "<main>"));
    const char *name =
        win ? static_cast<const char *>(g_object_get_data(G_OBJECT(win), velmol::object_key::filename))
            : nullptr;
    std::string out = job_output_name(name ? name : "");
    FILE *fp = read_file_fopen_noted(out.c_str());
    if (!fp) {
        gtk_widget_set_sensitive(item, FALSE);
        char text[CONF_PATH * 2];
        std::snprintf(text, sizeof text, "Unable to open file\n\n%s", name ? name : "");
        quick_message(text, "VELMol Job Output error", QM_ERROR, win);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), FALSE);
        return;
    }
    GtkWidget *dialog = gtk_dialog_new();
    set_window_icon(dialog);
    gtk_window_set_title(GTK_WINDOW(dialog), "VELMol: Job Output");
    gtk_widget_set_size_request(dialog, -1, 750);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_size_request(scroll, 640, -1);
    GtkWidget *view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    PangoFontDescription *font = pango_font_description_from_string("monospace");
    gtk_widget_modify_font(view, font);
    pango_font_description_free(font);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    char piece[500];
    GtkTextIter end;
    while (std::fgets(piece, sizeof piece, fp)) {
        gtk_text_buffer_get_end_iter(buffer, &end);
        // A file that is not UTF-8 still shows: its other bytes become '?'.
        if (!g_utf8_validate(piece, -1, nullptr))
            for (char *p = piece; *p; p++)
                if ((unsigned char)*p >= 0x80) *p = '?';
        gtk_text_buffer_insert(buffer, &end, piece, -1);
    }
    std::fclose(fp);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), scroll, TRUE, TRUE, 0);
    gtk_container_set_border_width(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area), 10);
    GtkWidget *ok = gtk_button_new_with_label("          OK          ");
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->action_area), ok, TRUE, TRUE, 0);
    g_signal_connect(ok, "clicked", G_CALLBACK(output_ok), dialog);
    g_signal_connect(dialog, "destroy", G_CALLBACK(v_output_destroy), item);
    output_window = dialog;
    gtk_widget_show_all(dialog);
}

// ------------------------------------------------------------ start-up

// VELMOL_CAPTURE=<file.jpg>: once the first window is drawn, capture its
// view into the file as the Capture command does, say where, and end. This
// lets the set-up script show the example on a machine without a screen.
static int capture_failed = 0;

static gboolean capture_and_quit(gpointer)
{
    const char *path = std::getenv("VELMOL_CAPTURE");
    GtkWidget *window =
        item_factory ? viewer_window_of(gtk_item_factory_get_widget(item_factory, "<main>")) : nullptr;
    GtkWidget *area =
        window ? GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::glarea)) : nullptr;
    if (!area || !path) return FALSE;
    if (!gtk_widget_get_mapped(area)) return TRUE;  // not on the screen yet: try again
    if (viewer_capture_now(area, path, 0)) {
        std::printf("Image captured to file %s\n", path);
    } else {
        std::printf("Error writing to file %s\n", path);
        capture_failed = 1;  // the program's status says so
    }
    std::fflush(stdout);
    gtk_widget_destroy(window);
    return FALSE;
}

int velmol_start(int argc, char **argv, configuration &conf, int *status)
{
    static int toolkits_up = 0;
    *status = 0;
    if (!toolkits_up) {
        gtk_init(&argc, &argv);
        gtk_gl_init(&argc, &argv);
        glutInit(&argc, argv);
        toolkits_up = 1;
    }
    if (!std::setlocale(LC_ALL, "C")) std::fprintf(stderr, "Error setting locale.\n");
    std::string conf_name;
    if (get_conf_name(&conf_name) != 0) {
        *status = -1;
        return 0;
    }
    // Each start reads the configuration afresh (a second start in one
    // process must not add its converters twice).
    reset_config(conf);
    read_conf_file(conf_name.c_str(), conf);
    install_program_config(&conf);
    install_message_boxes();
    set_about_version(velmol_version());
    int major = 0, minor = 0;
    gdk_gl_query_version(&major, &minor);

    velmol_args a = parse_velmol_args(argc, argv);
    if (a.unknown || a.mode == VELMOL_MODE_NONE || a.mode == VELMOL_MODE_USAGE) {
        std::fputs(velmol_usage_text().c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    int mode = velmol_gl_mode(a.stereo, a.antialias);
    if (a.mode == VELMOL_MODE_VIEW) {
        // A headless capture has nobody to answer a box or a file dialog:
        // what they would say goes to standard error, and a file that gives
        // no molecule ends the program with a failure.
        const int capture = std::getenv("VELMOL_CAPTURE") != nullptr;
        set_messages_unattended(capture);
        capture_failed = 0;
        int shown = 0;
        if (a.has_file) shown = show_molecule(conf, a.file.c_str(), nullptr, mode);
        if (shown == 0 && !capture) shown = select_molecule_and_show(conf, mode);
        if (shown <= 0 && (shown < 0 || capture)) {
            *status = 1;
            return 0;
        }
        if (shown > 0 && capture) g_timeout_add(100, capture_and_quit, nullptr);
        return shown > 0;
    }
    // The builder takes a build file (or "-"); another argument is named
    // and the builder starts empty.
    const char *build_file = nullptr;
    if (a.has_file && !builder_file_accepted(a.file.c_str())) {
        std::fputs(builder_invalid_file_text(a.file.c_str()).c_str(), stdout);
        std::fflush(stdout);
    } else if (a.has_file) {
        build_file = a.file.c_str();
    }
    GtkWidget *window = create_builder_window(conf, build_file, mode);
    if (!window) {
        *status = 1;
        return 0;
    }
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    return 1;
}

int velmol_main(int argc, char **argv)
{
    int status = 0;
    configuration conf;
    if (velmol_start(argc, argv, conf, &status)) gtk_main();
    install_program_config(nullptr);
    if (capture_failed) status = 1;
    return status;
}

void viewer_finish_pending_quit(GtkWidget *window)
{
    finish_pending_quit(window);
}

int viewer_reads_running(void)
{
    return reads.running;
}

}  // namespace velmol
