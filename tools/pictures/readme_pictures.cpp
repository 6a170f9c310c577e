// The README's pictures, made by the suite's own capture on the bundled
// example, as a user gets them: the viewer on the example job (read through
// logsift), its HOMO, the density surface coloured by the electrostatic
// potential from velpoint, and the builder with an amino acid cleaned by
// the quick UFF run (GEOMRELAX). Run by tools/pictures/make_pictures.sh on
// a display (Xvfb); writes <dir>/viewer.jpg, homo.jpg, potential.jpg and
// builder.jpg and prints one line per picture. Status 1 when any fails.
#include <gtk/gtk.h>
#include <gtk/gtkgl.h>

#include <cstdio>
#include <string>

#include "velmol/builder/gtk/builder_window.h"
#include "velmol/core/config.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/core/records.h"
#include "velmol/viewer/result_windows.h"
#include "velmol/viewer/viewer_window.h"

using namespace velmol;

namespace {

// Runs the main loop until done() holds or limit_s seconds have passed
// (a safety limit far above what a loaded machine needs).
template <class F>
bool loop_until(F done, int limit_s = 600)
{
    gint64 end = g_get_monotonic_time() + (gint64)limit_s * 1000000;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        g_usleep(2000);
    }
    return true;
}

void settle()
{
    for (int i = 0; i < 20; i++) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        g_usleep(5000);
    }
}

// Message boxes have nobody to answer them here: each is answered OK, and
// its text goes to standard error.
gboolean answer_boxes(gpointer)
{
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (!GTK_IS_MESSAGE_DIALOG(w) || !gtk_widget_get_visible(w)) continue;
        gchar *text = nullptr;
        g_object_get(w, "text", &text, nullptr);
        std::fprintf(stderr, "message: %s\n", text ? text : "");
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
    }
    g_list_free(tops);
    return TRUE;
}

int failures = 0;

// Turns a view to show the molecule at an angle rather than along its
// plane: the view's rotation becomes the quaternion q (x, y, z, w).
void turn_view(model_data *md, const float q[4])
{
    if (!md) return;
    for (int k = 0; k < 4; k++) md->quat[k] = q[k];
}

void report(bool ok, const std::string &path)
{
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
    std::fflush(stdout);
    if (!ok) failures++;
}

GtkWidget *data_widget(gpointer owner, const char *key)
{
    return GTK_WIDGET(g_object_get_data(G_OBJECT(owner), key));
}

int row_with_text(GtkWidget *clist, const std::string &text)
{
    for (int r = 0; r < GTK_CLIST(clist)->rows; r++) {
        gchar *t = nullptr;
        gtk_clist_get_text(GTK_CLIST(clist), r, 0, &t);
        if (t && text == t) return r;
    }
    return -1;
}

void viewer_pictures(const std::string &example, const std::string &dir)
{
    std::string prog = "velmol", view = "--view", file = example;
    char *argv[4] = {&prog[0], &view[0], &file[0], nullptr};
    int status = 0;
    static configuration conf;  // the program's, for as long as its windows live
    if (velmol_start(3, argv, conf, &status) != 1) {
        report(false, dir + "/viewer.jpg");
        return;
    }
    GtkWidget *window = gtk_widget_get_toplevel(gtk_item_factory_get_widget(item_factory, "<main>"));
    GtkWidget *area = data_widget(window, "glarea");
    loop_until([&] { return gtk_widget_get_mapped(area); });
    // the example's water lies in the plane of the screen's y axis and the
    // line of sight: turned 70 degrees about y, its bend shows
    const float about_y[4] = {0.0f, 0.5736f, 0.0f, 0.8192f};
    turn_view(view_record_on(area), about_y);
    viewer_redraw(area);
    settle();
    report(viewer_capture_now(area, (dir + "/viewer.jpg").c_str(), 0), dir + "/viewer.jpg");

    model *m = static_cast<model *>(g_object_get_data(G_OBJECT(window), velmol::object_key::model));
    disp_opt *d = m->calc_data->disp_opt;
    gtk_check_menu_item_set_active(
        GTK_CHECK_MENU_ITEM(gtk_item_factory_get_widget(item_factory, "/Window/Orbitals")), TRUE);
    settle();
    GtkWidget *list = d->orb_window ? data_widget(d->orb_window, "orb_list") : nullptr;
    int homo = m->calc_data->homo_alpha;
    int row = list ? row_with_text(list, " " + std::to_string(homo + 1) + " H") : -1;
    if (row < 0) {
        report(false, dir + "/homo.jpg");
        report(false, dir + "/potential.jpg");
        return;
    }
    gtk_clist_select_row(GTK_CLIST(list), row, 0);
    loop_until([&] { return d->orb_on_grid == homo; });
    settle();
    report(viewer_capture_now(area, (dir + "/homo.jpg").c_str(), 0), dir + "/homo.jpg");

    gtk_clist_select_row(GTK_CLIST(list), row_with_text(list, "Elect. D."), 0);
    settle();
    GtkWidget *elepot = data_widget(d->orb_window, "elepot_but");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(elepot), TRUE);
    bool done = loop_until([&] { return !orb_elepot_running(window); }) && d->elepot_on == 1;
    settle();
    report(done && viewer_capture_now(area, (dir + "/potential.jpg").c_str(), 0), dir + "/potential.jpg");
}

void builder_picture(const std::string &fragment, const std::string &dir)
{
    GtkWidget *window = create_builder_window(program_config(), nullptr,
                                              GDK_GL_MODE_RGBA | GDK_GL_MODE_DEPTH | GDK_GL_MODE_DOUBLE);
    GtkWidget *area = window ? builder_glarea(window) : nullptr;
    if (!area || !loop_until([&] { return gtk_widget_get_mapped(area) && area->allocation.width > 100; }) ||
        builder_open_file(window, fragment.c_str()) != 1 || call_optimizer_window(window) != 1 ||
        !loop_until([&] { return !builder_optimizer_running(window); })) {
        report(false, dir + "/builder.jpg");
        return;
    }
    // the indole ring is seen edge-on at first
    const float about_x[4] = {0.5f, 0.0f, 0.0f, 0.8660f};
    turn_view(builder_view_of(window), about_x);
    builder_redraw(window);
    settle();
    std::fprintf(stderr, "builder: %s\n", builder_status_text(window));
    report(builder_capture_now(window, (dir + "/builder.jpg").c_str()) == 1, dir + "/builder.jpg");
    builder_view_of(window)->model->build->modified = 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: readme_pictures <example.out> <fragment> <output dir>\n");
        return 2;
    }
    g_timeout_add(50, answer_boxes, nullptr);
    viewer_pictures(argv[1], argv[3]);
    builder_picture(argv[2], argv[3]);
    return failures ? 1 : 0;
}
