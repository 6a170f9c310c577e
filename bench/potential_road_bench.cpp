// The potential road of the viewer, timed: a job opened through logsift,
// the orbital window, the density surface, "Display Potential" with the
// real velpoint at grid resolutions 30, 50 and 100, until the coloured
// surface and its legend are drawn; and the longest stall of the GTK main
// loop while velpoint computes (a 5 ms timeout notes the gaps between its
// ticks; the goal is no gap over 100 ms), and apart from it the longest
// stall after velpoint's grid file has appeared (reading it and drawing the
// coloured surface); last, switching the potential on again with the grid
// file there: the time to the coloured surface and the longest stall.
//
// Needs a display and the programs of the same build directory:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/potential_road_bench [job.out]
// (default testdata/jobs/example/example.out; any engine job whose output
// logsift reads, with orbitals and its job files beside it).
#include "velmol/viewer/viewer_window.h"

#include "velmol/viewer/result_windows.h"

#include "velmol/core/config.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/records.h"

#include <gtk/gtk.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace velmol;

namespace {

gint64 last_tick = 0, longest_gap = 0, final_gap = 0, cached_gap = 0;
int watching = 0;
std::string grid_file;  // velpoint's result of the current run

gboolean tick(gpointer)
{
    gint64 now = g_get_monotonic_time();
    if (watching && last_tick) {
        // the file is renamed into place complete: a gap that ends with it
        // there holds its read
        if (watching == 1 && access(grid_file.c_str(), F_OK) == 0) watching = 2;
        gint64 &gap = watching == 1 ? longest_gap : watching == 2 ? final_gap : cached_gap;
        if (now - last_tick > gap) gap = now - last_tick;
    }
    last_tick = now;
    return TRUE;
}

void pump_until(GtkWidget *window, gint64 limit_us)
{
    gint64 end = g_get_monotonic_time() + limit_us;
    while (orb_elepot_running(window) && g_get_monotonic_time() < end) gtk_main_iteration_do(TRUE);
}

void pump()
{
    for (int i = 0; i < 100000 && gtk_events_pending(); i++) gtk_main_iteration_do(FALSE);
}

std::string dir_of(const std::string &p)
{
    return p.substr(0, p.rfind('/'));
}

gboolean answer_boxes(gpointer)
{
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (GTK_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(w)) {
            gchar *text = nullptr;
            g_object_get(w, "text", &text, nullptr);
            std::fprintf(stderr, "message: %s\n", text ? text : "");
            g_free(text);
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        }
    }
    g_list_free(tops);
    return TRUE;
}

}  // namespace

int main(int argc, char **argv)
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 1;
    exe[n] = 0;
    std::string bin = dir_of(exe), src = VEL_SOURCE_DIR;
    std::string job = argc > 1 ? argv[1] : src + "/testdata/jobs/example/example.out";

    char tmpl[] = "/tmp/velmol_road_XXXXXX";
    std::string scratch = mkdtemp(tmpl);
    std::string home = scratch + "/home", root = scratch + "/vel";
    for (const std::string &d : {home, root, root + "/VELMOL", root + "/VELMOL/bin"}) mkdir(d.c_str(), 0700);
    for (const char *prog : {"logsift", "velpoint"})
        if (symlink((bin + "/" + prog).c_str(), (root + "/VELMOL/bin/" + prog).c_str()) != 0) return 1;
    setenv("HOME", home.c_str(), 1);
    setenv("VEL_ROOT", root.c_str(), 1);
    setenv("VELMOL_CONF", (src + "/velmol/data/velmol.conf").c_str(), 1);

    std::string prog = "velmol", view = "--view";
    char *args[4] = {&prog[0], &view[0], &job[0], nullptr};
    int status = 0;
    configuration conf;
    if (velmol_start(3, args, conf, &status) != 1) {
        std::fprintf(stderr, "the viewer did not open %s\n", job.c_str());
        return 1;
    }
    g_timeout_add(50, answer_boxes, nullptr);
    GtkWidget *window = gtk_widget_get_toplevel(gtk_item_factory_get_widget(item_factory, "<main>"));
    model *m = static_cast<model *>(g_object_get_data(G_OBJECT(window), velmol::object_key::model));
    pump();
    std::printf("job %s: %d atoms, %d basis functions\n", job.c_str(), m->nr_atoms, m->calc_data->nr_basis);
    if (m->calc_data->homo_alpha < 0 || !m->calc_data->disp_opt->mo_grid) {
        std::fprintf(stderr, "the job has no orbitals: nothing to time\n");
        return 1;
    }
    gtk_check_menu_item_set_active(
        GTK_CHECK_MENU_ITEM(gtk_item_factory_get_widget(item_factory, "/Window/Orbitals")), TRUE);
    pump();
    disp_opt *d = m->calc_data->disp_opt;
    GtkWidget *orb = static_cast<GtkWidget *>(d->orb_window);
    GtkWidget *clist = GTK_WIDGET(g_object_get_data(G_OBJECT(orb), velmol::object_key::orb_list));
    GtkWidget *elepot = GTK_WIDGET(g_object_get_data(G_OBJECT(orb), velmol::object_key::elepot_but));
    g_timeout_add(5, tick, nullptr);

    struct stat shown;
    if (stat(job.c_str(), &shown) != 0) return 1;
    std::printf("%5s %11s %12s %14s %18s %17s %13s %13s\n", "res", "density s", "velpoint s", "to surface s",
                "stall computing ms", "stall reading ms", "kept file s", "stall kept ms");
    for (int res : {30, 50, 100}) {
        std::string item = "/Display/Orbital/Grid Resolution/" + std::to_string(res);
        gint64 t0 = g_get_monotonic_time();
        gtk_check_menu_item_set_active(
            GTK_CHECK_MENU_ITEM(gtk_item_factory_get_widget(item_factory, item.c_str())), TRUE);
        gtk_clist_select_row(GTK_CLIST(clist), 1, 0);  // the density, computed at this resolution
        pump();
        gint64 t1 = g_get_monotonic_time();
        grid_file = home + "/.velmol/grids/" + std::to_string((int)shown.st_ino) + "-" + std::to_string(res) +
                    "-ep.grid";
        unlink(grid_file.c_str());
        last_tick = 0;
        longest_gap = final_gap = 0;
        watching = 1;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(elepot), TRUE);
        pump_until(window, 3600LL * 1000000);
        watching = 0;
        gint64 t2 = g_get_monotonic_time();
        pump();
        viewer_redraw(window);
        gint64 t3 = g_get_monotonic_time();
        bool shown_now = d->elepot_on;
        // Switched off and on again: the grid file now exists and is read
        // from the toggle's handler, up to the coloured surface.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(elepot), FALSE);
        pump();
        cached_gap = 0;
        watching = 3;
        gint64 c0 = g_get_monotonic_time();
        last_tick = c0;  // the toggle's own handler counts as a stall
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(elepot), TRUE);
        pump_until(window, 3600LL * 1000000);
        pump();
        viewer_redraw(window);
        gint64 c1 = g_get_monotonic_time();
        watching = 0;
        std::printf("%5d %11.3f %12.3f %14.3f %18.1f %17.1f %13.3f %13.1f%s\n", res, (t1 - t0) / 1e6,
                    (t2 - t1) / 1e6, (t3 - t0) / 1e6, longest_gap / 1e3, final_gap / 1e3, (c1 - c0) / 1e6,
                    cached_gap / 1e3, shown_now && d->elepot_on ? "" : "  (no potential shown)");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(elepot), FALSE);
        pump();
    }
    std::string cmd = "rm -rf '" + scratch + "'";
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
