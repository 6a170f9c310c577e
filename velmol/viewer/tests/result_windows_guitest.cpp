// The viewer's result windows driven in-process on a display: the bundled
// example job opened through logsift as a new user would, its HOMO and its
// density surface with the potential from the real velpoint (legend values
// against the grid file interpolated here at the surface's edge crossings),
// stand-ins of velpoint for Cancel, a window-manager close and failures,
// the IR envelope against Lorentzian sums computed here, Zoom Out and
// Standardize, the NMR window, and the playback timers of the window.
#include "velmol/viewer/viewer_window.h"

#include "velmol/viewer/result_windows.h"
#include "velmol/viewer/info_window.h"

#include "velmol/core/config.h"
#include "velmol/core/records.h"

#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/file_chooser.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/tests/gui_test_util.h"
#include "velmol/core/gtk/tests/typed_keys.h"
#include "util/tests/test_files.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkgl.h>
#include <GL/glut.h>

#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace velmol;

namespace {

const std::string src_dir = VEL_SOURCE_DIR;
const std::string bin_dir = std::string(VEL_BINARY_DIR) + "/bin";
const std::string example_out = src_dir + "/testdata/jobs/example/example.out";
std::string scratch, grid_dir;

void pump(int rounds = 20)
{
    // bounded in time too: a running animation keeps events pending
    for (int r = 0; r < rounds; r++) {
        gint64 end = g_get_monotonic_time() + 50000;
        while (gtk_events_pending() && g_get_monotonic_time() < end) gtk_main_iteration_do(FALSE);
        g_usleep(1000);
    }
}

// Keeps the main loop going until done() holds; a generous bound only turns
// a hang into a failure.
template <class F>
bool pump_until(F done, int seconds = 120)
{
    gint64 end = g_get_monotonic_time() + (gint64)seconds * 1000000;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        int n = 0;
        while (gtk_events_pending() && n++ < 10000) gtk_main_iteration_do(FALSE);
        g_usleep(2000);
    }
    return true;
}

std::vector<std::string> box_texts;

gboolean answer_boxes(gpointer)
{
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (!GTK_IS_MESSAGE_DIALOG(w) || !gtk_widget_get_visible(w)) continue;
        if (g_object_get_data(G_OBJECT(w), velmol::object_key::answered)) continue;
        g_object_set_data(G_OBJECT(w), velmol::object_key::answered, GINT_TO_POINTER(1));
        gchar *text = nullptr;
        g_object_get(w, "text", &text, nullptr);
        box_texts.push_back(text ? text : "");
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
    }
    g_list_free(tops);
    return TRUE;
}

bool said(const std::string &part)
{
    for (const std::string &t : box_texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

GtkWidget *main_window = nullptr;

model *the_model()
{
    return static_cast<model *>(g_object_get_data(G_OBJECT(main_window), velmol::object_key::model));
}
disp_opt *opts()
{
    return the_model()->calc_data->disp_opt;
}
GtkWidget *item(const char *path)
{
    return gtk_item_factory_get_widget(item_factory, path);
}
GtkWidget *key(void *window, const char *k)
{
    return GTK_WIDGET(g_object_get_data(G_OBJECT(static_cast<GtkWidget *>(window)), k));
}

void set_item(const char *path, bool on)
{
    GtkWidget *w = item(path);
    ASSERT_NE(w, nullptr) << path;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), on);
    pump(3);
}

struct image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const { return &rgb[3 * (size_t)(y * w + x)]; }
};

int capture_no = 0;

// A capture of a GL area through the viewer's back-buffer read, decoded by
// GdkPixbuf.
image capture(GtkWidget *area, std::string *path_out = nullptr)
{
    image img;
    std::string path = scratch + "/capture" + std::to_string(capture_no++) + ".jpg";
    EXPECT_TRUE(viewer_capture_now(area, path.c_str(), 0));
    if (path_out) *path_out = path;
    GError *err = nullptr;
    GdkPixbuf *pb = gdk_pixbuf_new_from_file(path.c_str(), &err);
    EXPECT_NE(pb, nullptr) << (err ? err->message : "");
    if (err) g_error_free(err);
    if (!pb) return img;
    img.w = gdk_pixbuf_get_width(pb);
    img.h = gdk_pixbuf_get_height(pb);
    int stride = gdk_pixbuf_get_rowstride(pb), nc = gdk_pixbuf_get_n_channels(pb);
    const guchar *px = gdk_pixbuf_get_pixels(pb);
    img.rgb.resize((size_t)img.w * img.h * 3);
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++)
            for (int k = 0; k < 3; k++)
                img.rgb[3 * ((size_t)y * img.w + x) + k] = px[y * stride + x * nc + k];
    g_object_unref(pb);
    return img;
}

// Pixels clearly of one hue (0 blue, 1 red, 2 green): that channel 60
// above the other two.
int count_pixels(const image &img, int hue)
{
    int n = 0;
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) {
            const unsigned char *p = img.at(x, y);
            int r = p[0], g = p[1], b = p[2];
            bool hit = hue == 0 ? (b > r + 60 && b > g + 60)
                                : (hue == 1 ? (r > b + 60 && r > g + 60) : (g > r + 60 && g > b + 60));
            if (hit) n++;
        }
    return n;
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

std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
    return out;
}

// ------------------------------------------------------------ the grid file

struct ep_grid {
    double origin[3], step[3];
    int n[3];
    std::vector<double> v;
};

bool read_ep_grid(const std::string &path, ep_grid *g)
{
    std::ifstream in(path);
    unsigned long key;
    if (!(in >> key)) return false;
    for (double &o : g->origin) in >> o;
    for (double &s : g->step) in >> s;
    for (int &c : g->n) in >> c;
    double x;
    while (in >> x) g->v.push_back(x);
    return in.eof() && (long)g->v.size() == (long)g->n[0] * g->n[1] * g->n[2];
}

// Trilinear interpolation of the potential at p (bohr).
double trilinear(const ep_grid &g, const double p[3])
{
    int i0[3];
    double t[3];
    for (int k = 0; k < 3; k++) {
        double u = (p[k] - g.origin[k]) / g.step[k];
        int i = (int)std::floor(u);
        i = std::max(0, std::min(g.n[k] - 2, i));
        i0[k] = i;
        t[k] = u - i;
    }
    auto at = [&](int i, int j, int k) { return g.v[(size_t)i + g.n[0] * ((size_t)j + (size_t)g.n[1] * k)]; };
    double s = 0;
    for (int c = 0; c < 8; c++) {
        int dx = c & 1, dy = (c >> 1) & 1, dz = (c >> 2) & 1;
        double w = (dx ? t[0] : 1 - t[0]) * (dy ? t[1] : 1 - t[1]) * (dz ? t[2] : 1 - t[2]);
        s += w * at(i0[0] + dx, i0[1] + dy, i0[2] + dz);
    }
    return s;
}

// Smallest and largest potential over the density surface: every grid edge
// of the drawn cells whose ends lie on both sides of the isovalue carries a
// vertex at the linear crossing.
void surface_potential_range(const mo_grid *g, double level, const ep_grid &ep, double *lo, double *hi)
{
    *lo = 1e300;
    *hi = -1e300;
    int nx = g->points[0], ny = g->points[1];
    auto val = [&](int i, int j, int k) { return g->values[(size_t)i + nx * ((size_t)j + (size_t)ny * k)]; };
    for (int k = 0; k <= g->cells[2]; k++)
        for (int j = 0; j <= g->cells[1]; j++)
            for (int i = 0; i <= g->cells[0]; i++)
                for (int axis = 0; axis < 3; axis++) {
                    int di = axis == 0, dj = axis == 1, dk = axis == 2;
                    if (i + di > g->cells[0] || j + dj > g->cells[1] || k + dk > g->cells[2]) continue;
                    double a = val(i, j, k), b = val(i + di, j + dj, k + dk);
                    if ((a < level) == (b < level)) continue;
                    double f = (level - a) / (b - a);
                    double p[3] = {g->origin[0] + (i + f * di) * g->step[0],
                                   g->origin[1] + (j + f * dj) * g->step[1],
                                   g->origin[2] + (k + f * dk) * g->step[2]};
                    double v = trilinear(ep, p);
                    *lo = std::min(*lo, v);
                    *hi = std::max(*hi, v);
                }
}

// The legend's "%7.4lf Eh/e" numbers at its left and right end.
bool legend_values(GtkWidget *legend, double *lo, double *hi)
{
    const graph_sink *s = graph_area_last_sink(legend);
    if (!s) return false;
    int W = legend->allocation.width, found = 0;
    for (const graph_item &it : s->items) {
        if (it.kind != GRAPH_TEXT || it.text.find("Eh/e") == std::string::npos) continue;
        if (it.xy[0] == 5) found |= 1, *lo = std::atof(it.text.c_str());
        if (it.xy[0] == W - 65) found |= 2, *hi = std::atof(it.text.c_str());
    }
    return found == 3;
}

// ------------------------------------------------------------ set-up

class result_env : public ::testing::Environment {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/velmol_results_XXXXXX";
        scratch = mkdtemp(tmpl);
        std::string home = scratch + "/home", root = scratch + "/vel";
        for (const std::string &d : {home, root, root + "/VELMOL", root + "/VELMOL/bin"})
            mkdir(d.c_str(), 0700);
        for (const char *prog : {"logsift", "velpoint"})
            EXPECT_EQ(symlink((bin_dir + "/" + prog).c_str(), (root + "/VELMOL/bin/" + prog).c_str()), 0);
        setenv("HOME", home.c_str(), 1);
        setenv("VEL_ROOT", root.c_str(), 1);
        setenv("VELMOL_CONF", (src_dir + "/velmol/data/velmol.conf").c_str(), 1);
        grid_dir = home + "/.velmol/grids";
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + scratch + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", scratch.c_str());
    }
};

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new result_env);

// One viewer window on the example for all tests, opened once.
void open_example()
{
    if (main_window) return;
    g_timeout_add(20, answer_boxes, nullptr);
    std::string prog = "velmol", view = "--view", file = example_out;
    char *argv[4] = {&prog[0], &view[0], &file[0], nullptr};
    int status = -5;
    ASSERT_EQ(velmol_start(3, argv, program_config(), &status), 1);
    GtkWidget *bar = gtk_item_factory_get_widget(item_factory, "<main>");
    main_window = gtk_widget_get_toplevel(bar);
    pump(30);
    ASSERT_NE(the_model(), nullptr);
    ASSERT_GE(the_model()->calc_data->homo_alpha, 0);
}

// A velpoint stand-in: a shell script of the given body.
std::string stand_in(const std::string &name, const std::string &body)
{
    std::string path = scratch + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
}

// ------------------------------------------------------------ orbitals and potential

TEST(OrbitalWindow, HomoThenDensityWithThePotentialOfTheRealVelpoint)
{
    open_example();
    model *m = the_model();
    disp_opt *d = opts();
    GtkWidget *area = GTK_WIDGET(g_object_get_data(G_OBJECT(main_window), velmol::object_key::glarea));
    image before = capture(area);

    set_item("/Window/Orbitals", true);
    ASSERT_NE(d->orb_window, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(static_cast<GtkWidget *>(d->orb_window)));
    GtkWidget *tool = key(main_window, "Orbitals");
    EXPECT_TRUE(gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(tool)));
    GtkWidget *clist = key(d->orb_window, "orb_list");
    GtkWidget *elepot = key(d->orb_window, "elepot_but");

    // the HOMO from its marked row
    int homo = m->calc_data->homo_alpha;
    int row = row_with_text(clist, " " + std::to_string(homo + 1) + " H");
    ASSERT_GE(row, 0);
    gtk_clist_select_row(GTK_CLIST(clist), row, 0);
    pump(10);
    EXPECT_EQ(d->orb_on_grid, homo);
    EXPECT_EQ(d->mo_grid->points[0], 30);
    EXPECT_FALSE(gtk_widget_is_sensitive(elepot));
    image homo_img = capture(area);
    // the orbital's two lobes: red and blue surfaces where there were none
    EXPECT_GT(count_pixels(homo_img, 0), count_pixels(before, 0) + 500);
    // by default the vertices lie at the linear crossing of the isovalue,
    // and the item ticked says so: the picture is the one of "Linear ",
    // not the one of "Log"
    EXPECT_EQ(d->interpolation, 2);
    EXPECT_TRUE(
        gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item("/Display/Orbital/Interpolation/Linear "))));
    set_item("/Display/Orbital/Interpolation/Log", true);
    EXPECT_EQ(d->interpolation, 3);
    image log_img = capture(area);
    EXPECT_NE(log_img.rgb, homo_img.rgb);
    set_item("/Display/Orbital/Interpolation/Linear ", true);
    EXPECT_EQ(capture(area).rgb, homo_img.rgb);

    // the density surface, surface vertices at the linear crossing
    set_item("/Display/Orbital/Interpolation/Linear ", true);
    EXPECT_EQ(d->interpolation, 2);
    row = row_with_text(clist, "Elect. D.");
    ASSERT_EQ(row, 1);
    gtk_clist_select_row(GTK_CLIST(clist), row, 0);
    pump(10);
    EXPECT_EQ(d->orb_on_grid, -2);
    ASSERT_TRUE(gtk_widget_is_sensitive(elepot));

    box_texts.clear();
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(elepot), TRUE);
    EXPECT_NE(orb_elepot_dialog(main_window), nullptr);
    ASSERT_TRUE(pump_until([] { return !orb_elepot_running(main_window); }));
    pump(10);
    EXPECT_EQ(orb_elepot_dialog(main_window), nullptr);
    EXPECT_TRUE(box_texts.empty()) << box_texts[0];
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(elepot)));
    EXPECT_EQ(d->elepot_on, 1);

    // the grid file velpoint wrote, named for the shown file and resolution
    struct stat st;
    ASSERT_EQ(stat(example_out.c_str(), &st), 0);
    std::string grid = grid_dir + "/" + std::to_string((int)st.st_ino) + "-30-ep.grid";
    ep_grid ep;
    ASSERT_TRUE(read_ep_grid(grid, &ep)) << grid;
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(ep.origin[k], m->bbox_min[k], 1e-5);
        EXPECT_EQ(ep.n[k], 30);
    }

    GtkWidget *legend = key(main_window, "legend_glarea");
    EXPECT_TRUE(gtk_widget_get_visible(legend));
    graph_area_redraw(legend);
    double shown_lo = 0, shown_hi = 0;
    ASSERT_TRUE(legend_values(legend, &shown_lo, &shown_hi));
    double lo, hi;
    surface_potential_range(d->mo_grid, d->iso_level, ep, &lo, &hi);
    ASSERT_LT(lo, hi);
    EXPECT_NEAR(shown_lo, lo, 1.1e-4);
    EXPECT_NEAR(shown_hi, hi, 1.1e-4);

    std::string path;
    image coloured = capture(area, &path);
    // VELMOL_KEEP_CAPTURE=<file> keeps the picture for a look
    if (const char *keep = std::getenv("VELMOL_KEEP_CAPTURE")) {
        EXPECT_EQ(std::system(("cp '" + path + "' '" + keep + "'").c_str()), 0);
    }
    // the ramp's red (high potential at the hydrogens) and green (lower) on
    // the surface, where the plain density surface is one grey-blue
    EXPECT_GT(count_pixels(coloured, 1), 200);
    EXPECT_GT(count_pixels(coloured, 2), 200);

    // a second switch-on reads the file and starts nothing
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(elepot), FALSE);
    pump(5);
    EXPECT_EQ(d->elepot_on, 0);
    EXPECT_FALSE(gtk_widget_get_visible(legend));
    std::string old = program_config().velpoint_path;
    program_config().velpoint_path = "/nonexistent/velpoint";
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(elepot), TRUE);
    pump(5);
    EXPECT_FALSE(orb_elepot_running(main_window));
    EXPECT_EQ(d->elepot_on, 1);
    program_config().velpoint_path = old.c_str();

    // another resolution switches the potential off
    set_item("/Display/Orbital/Grid Resolution/20", true);
    pump(10);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(elepot)));
    EXPECT_EQ(d->elepot_on, 0);
    EXPECT_EQ(d->mo_grid->points[0], 20);
    EXPECT_FALSE(gtk_widget_get_visible(legend));
    set_item("/Display/Orbital/Grid Resolution/30", true);
    pump(10);
}

// Cancel, a window-manager close of the progress dialog and failures of a
// velpoint stand-in: the button goes off, the stand-in and its child end.
// The density's cutting plane as a user first asks for it, before any
// control has set its normal: Plane draws a plane (the picture with it in
// the grid differs widely from the one with it moved out of the grid), and
// its level moves it.
TEST(OrbitalWindow, PlaneModeDrawsAPlaneWithoutSettingItsNormal)
{
    open_example();
    disp_opt *d = opts();
    GtkWidget *area = GTK_WIDGET(g_object_get_data(G_OBJECT(main_window), velmol::object_key::glarea));
    set_item("/Window/Orbitals", true);
    ASSERT_NE(d->orb_window, nullptr);
    GtkWidget *win = static_cast<GtkWidget *>(d->orb_window);
    GtkWidget *clist = key(win, "orb_list");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(key(win, "elepot_but")), FALSE);
    gtk_clist_select_row(GTK_CLIST(clist), row_with_text(clist, "Elect. D."), 0);
    pump(10);
    ASSERT_EQ(d->orb_on_grid, -2);
    GtkWidget *plane = guitest::find_button(win, "Plane");
    ASSERT_NE(plane, nullptr);
    gtk_button_clicked(GTK_BUTTON(plane));
    pump(10);
    ASSERT_EQ(d->surface_or_plane, 1);
    GtkWidget *level = nullptr;
    for (GtkWidget *f : guitest::widgets_of(win, GTK_TYPE_FRAME))
        if (std::string(gtk_frame_get_label(GTK_FRAME(f)) ? gtk_frame_get_label(GTK_FRAME(f)) : "") ==
            "Plane level:")
            level = gtk_bin_get_child(GTK_BIN(f));
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(level));
    // the scale as it starts: the middle of the grid
    EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(level)), 0.5);
    image middle = capture(area);
    gtk_range_set_value(GTK_RANGE(level), 0.4);
    pump(10);
    image lower = capture(area);
    // level 1 puts the plane beyond the grid: nothing of it is drawn
    gtk_range_set_value(GTK_RANGE(level), 1.0);
    pump(10);
    image none = capture(area);
    auto differing = [](const image &a, const image &b) {
        int n = 0;
        for (int y = 0; y < a.h && a.w == b.w && a.h == b.h; y++)
            for (int x = 0; x < a.w; x++) {
                const unsigned char *p = a.at(x, y), *q = b.at(x, y);
                if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60) n++;
            }
        return n;
    };
    ASSERT_EQ(middle.w, none.w);
    EXPECT_GT(differing(middle, none), middle.w * middle.h / 10);
    EXPECT_GT(differing(middle, lower), 100);

    gtk_range_set_value(GTK_RANGE(level), 0.5);
    gtk_button_clicked(GTK_BUTTON(guitest::find_button(win, "Isosurface")));
    pump(10);
    EXPECT_EQ(d->surface_or_plane, 0);
    set_item("/Window/Orbitals", false);
}

TEST(OrbitalWindow, CancelCloseAndFailuresSwitchThePotentialOff)
{
    open_example();
    disp_opt *d = opts();
    if (!d->orb_win_on) set_item("/Window/Orbitals", true);
    GtkWidget *clist = key(d->orb_window, "orb_list");
    GtkWidget *elepot = key(d->orb_window, "elepot_but");
    gtk_clist_select_row(GTK_CLIST(clist), 1, 0);
    pump(5);
    ASSERT_TRUE(gtk_widget_is_sensitive(elepot));
    std::string old = program_config().velpoint_path;
    std::string pidfile = scratch + "/sleeper.pid";
    std::string hang =
        stand_in("hang.sh", "echo \"Process ID is $$\"\nsleep 300 &\necho $! > '" + pidfile + "'\nwait\n");
    for (int way = 0; way < 2; way++) {
        SCOPED_TRACE(way == 0 ? "Cancel" : "window-manager close");
        for (const std::string &f : files_in(grid_dir)) unlink((grid_dir + "/" + f).c_str());
        unlink(pidfile.c_str());
        program_config().velpoint_path = hang.c_str();
        box_texts.clear();
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(elepot), TRUE);
        GtkWidget *dialog = orb_elepot_dialog(main_window);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(pump_until([&] { return access(pidfile.c_str(), R_OK) == 0; }));
        int sleeper = 0;
        std::ifstream(pidfile) >> sleeper;
        ASSERT_GT(sleeper, 0);
        if (way == 0) {
            // the dialog of the orbital grid's progress: modal, 350 wide, the
            // percentage on the bar and Cancel beside it
            EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)),
                         "Electrostatic Potential Calculation Progress");
            int w = 0;
            gtk_widget_get_size_request(dialog, &w, nullptr);
            EXPECT_EQ(w, 350);
            GtkWidget *cancel = key(dialog, "cancel_button");
            GtkWidget *bar = nullptr;
            GList *kids = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(cancel)));
            for (GList *l = kids; l; l = l->next)
                if (GTK_IS_PROGRESS_BAR(l->data)) bar = GTK_WIDGET(l->data);
            g_list_free(kids);
            ASSERT_NE(bar, nullptr);
            ASSERT_TRUE(pump_until([&] { return GTK_WIDGET_MAPPED(bar) && GTK_WIDGET_MAPPED(cancel); }));
            EXPECT_GE(cancel->allocation.x, bar->allocation.x + bar->allocation.width);
            EXPECT_LT(cancel->allocation.y, bar->allocation.y + bar->allocation.height);
            EXPECT_LT(bar->allocation.y, cancel->allocation.y + cancel->allocation.height);
            EXPECT_TRUE(GTK_WIDGET_HAS_DEFAULT(cancel));
            gchar *text = gtk_progress_get_current_text(GTK_PROGRESS(bar));
            EXPECT_STREQ(text, "0%");
            g_free(text);

            gtk_button_clicked(GTK_BUTTON(key(dialog, "cancel_button")));
        } else {
            GdkEvent *ev = gdk_event_new(GDK_DELETE);
            ev->any.window = GDK_WINDOW(g_object_ref(dialog->window));
            gtk_main_do_event(ev);
            gdk_event_free(ev);
        }
        EXPECT_TRUE(pump_until([] { return !orb_elepot_running(main_window); }, 30));
        EXPECT_TRUE(pump_until([&] { return kill(sleeper, 0) != 0; }, 30));
        EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(elepot)));
        EXPECT_EQ(orb_elepot_dialog(main_window), nullptr);
        EXPECT_EQ(d->elepot_on, 0);
        EXPECT_TRUE(box_texts.empty());
    }
    struct {
        const char *body, *said;
    } failures[] = {
        {"echo \"Process ID is $$\"\necho 'Electrostatic potential not available for current molecule'\n",
         "Electrostatic potential not available"},
        {"echo \"Process ID is $$\"\n", "ended without writing the grid file"},
        {"echo 'Cannot read molecular data for x'\n", "Cannot read molecular data"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.said);
        program_config().velpoint_path = stand_in("fail.sh", f.body).c_str();
        box_texts.clear();
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(elepot), TRUE);
        EXPECT_TRUE(pump_until([] { return !orb_elepot_running(main_window) && !box_texts.empty(); }, 30));
        pump(5);
        EXPECT_TRUE(said("Electrostatic Potential calculation failed."));
        EXPECT_TRUE(said(f.said));
        EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(elepot)));
        EXPECT_EQ(d->elepot_on, 0);
    }
    program_config().velpoint_path = old.c_str();
}

void controls_of(GtkWidget *w, std::vector<GtkWidget *> *out)
{
    if (!gtk_widget_get_visible(w)) return;
    if (GTK_IS_BUTTON(w) || GTK_IS_RANGE(w) || GTK_IS_CLIST(w)) out->push_back(w);
    if (GTK_IS_CONTAINER(w)) {
        GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *l = kids; l; l = l->next) controls_of(GTK_WIDGET(l->data), out);
        g_list_free(kids);
    }
}

// The window opens 600 high, its own rows and the diagram's smallest height
// fit in that, and every control (the last is "Display Potential") lies
// inside it, so a 1024x768 screen shows them all; a taller window gives the
// diagram the difference.
TEST(OrbitalWindow, OpensAtItsHeightWithEveryControlInside)
{
    open_example();
    disp_opt *d = opts();
    if (!d->orb_win_on) set_item("/Window/Orbitals", true);
    GtkWidget *w = static_cast<GtkWidget *>(d->orb_window);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(w) && w->allocation.height > 1; }));
    pump(5);
    GtkRequisition req;
    gtk_widget_size_request(w, &req);
    ASSERT_LE(req.height, kOrbWindowHeight);
    EXPECT_EQ(w->allocation.height, kOrbWindowHeight);
    // a title bar of 30 and a panel of 30 still leave it on the screen
    EXPECT_LE(w->allocation.height + 60, 768);
    EXPECT_LE(w->allocation.width, 1024);
    std::vector<GtkWidget *> controls;
    controls_of(w, &controls);
    GtkWidget *elepot = key(w, "elepot_but");
    ASSERT_NE(std::find(controls.begin(), controls.end(), elepot), controls.end());
    EXPECT_GE(controls.size(), 14u);  // 5 sets, 2 views, 2 kinds, list, scale, 3 sections, potential
    for (GtkWidget *c : controls) {
        int x = 0, y = 0;
        ASSERT_TRUE(gtk_widget_translate_coordinates(c, w, 0, 0, &x, &y));
        EXPECT_GE(y, 0) << G_OBJECT_TYPE_NAME(c);
        EXPECT_LE(y + c->allocation.height, w->allocation.height) << G_OBJECT_TYPE_NAME(c) << " at " << y;
        EXPECT_LE(x + c->allocation.width, w->allocation.width) << G_OBJECT_TYPE_NAME(c);
        EXPECT_GT(c->allocation.height, 1) << G_OBJECT_TYPE_NAME(c);
    }
    GtkWidget *diagram = key(w, "orb_glarea");
    int h = diagram->allocation.height;
    EXPECT_GE(h, kOrbDiagramMinHeight);
    gtk_window_resize(GTK_WINDOW(w), w->allocation.width, kOrbWindowHeight + 100);
    EXPECT_TRUE(pump_until([&] { return w->allocation.height == kOrbWindowHeight + 100; }));
    pump(5);
    EXPECT_EQ(diagram->allocation.height, h + 100);
    gtk_window_resize(GTK_WINDOW(w), w->allocation.width, kOrbWindowHeight);
    EXPECT_TRUE(pump_until([&] { return w->allocation.height == kOrbWindowHeight; }));
}

// A click on a level of the diagram chooses that orbital: its row is
// computed here from the energies (default view: -2.5 Eh at 35 pixels
// above the bottom, the top listed orbital 45 pixels below the top).
TEST(OrbitalWindow, DiagramClickChoosesTheLevelUnderThePointer)
{
    open_example();
    model *m = the_model();
    disp_opt *d = opts();
    if (!d->orb_win_on) set_item("/Window/Orbitals", true);
    GtkWidget *diagram = key(d->orb_window, "orb_glarea");
    GtkWidget *clist = key(d->orb_window, "orb_list");
    pump(5);
    int W = diagram->allocation.width, H = diagram->allocation.height;
    int homo = m->calc_data->homo_alpha, top = std::min(m->calc_data->nr_mos - 1, homo + 10);
    const float *e = m->calc_data->mo_energy[0];
    for (int orbital : {homo, homo + 1}) {
        SCOPED_TRACE(orbital);
        double from_bottom = 35 + (e[orbital] + 2.5) / (e[top] + 2.5) * (H - 80);
        GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
        ev->button.window = GDK_WINDOW(g_object_ref(diagram->window));
        ev->button.button = 1;
        ev->button.x = W / 2;
        ev->button.y = H - from_bottom;
        gtk_main_do_event(ev);
        gdk_event_free(ev);
        pump(5);
        EXPECT_EQ(d->orb_sel, orbital);
        EXPECT_EQ(d->orb_on_grid, orbital);
        GList *sel = GTK_CLIST(clist)->selection;
        ASSERT_NE(sel, nullptr);
        gchar *t = nullptr;
        gtk_clist_get_text(GTK_CLIST(clist), GPOINTER_TO_INT(sel->data), 0, &t);
        EXPECT_STREQ(t, (" " + std::to_string(orbital + 1) + (orbital == homo ? " H" : " L")).c_str());
    }
}

// The chosen orbital's text under the diagram is shown whole: the diagram
// is as wide as the text (measured here in the diagram's font) needs, and
// the text's last letter is drawn inside it.
TEST(OrbitalWindow, TheChosenOrbitalsTextIsShownWhole)
{
    open_example();
    model *m = the_model();
    disp_opt *d = opts();
    if (!d->orb_win_on) set_item("/Window/Orbitals", true);
    GtkWidget *diagram = key(d->orb_window, "orb_glarea");
    pump(5);
    const int homo = m->calc_data->homo_alpha, top = std::min(m->calc_data->nr_mos - 1, homo + 10);
    const float *e = m->calc_data->mo_energy[0];
    int W = diagram->allocation.width, H = diagram->allocation.height;
    GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
    ev->button.window = GDK_WINDOW(g_object_ref(diagram->window));
    ev->button.button = 1;
    ev->button.x = W / 2.0;
    ev->button.y = H - (35 + (e[homo] + 2.5) / (e[top] + 2.5) * (H - 80));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    pump(5);
    ASSERT_EQ(d->orb_on_grid, homo);
    char text[128];
    std::snprintf(text, sizeof text, "Orbital#%d  E=%7.3f Eh (%7.3f eV) HOMO", homo + 1, e[homo],
                  e[homo] * 27.211383);
    const int end = 7 + glutBitmapLength(GLUT_BITMAP_HELVETICA_10, reinterpret_cast<unsigned char *>(text));
    EXPECT_GT(end, 150);  // the text that was cut at 150
    EXPECT_LE(end, W) << text;
    // ink of the last letter ("O", 7 pixels wide) between its left and
    // right edge, in the text's rows (10 pixels above the bottom)
    image img = capture(diagram);
    ASSERT_EQ(img.w, W);
    const unsigned char *ground = img.at(W - 3, H - 3);
    int ink = 0;
    for (int y = H - 22; y < H - 8; y++)
        for (int x = end - 7; x < std::min(end, W); x++) {
            const unsigned char *p = img.at(x, y);
            ink += std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) > 150;
        }
    EXPECT_GT(ink, 4) << text;
}

// ------------------------------------------------------------ spectra

// Lorentzians of half width G and peak height I, cut at cutoff x G.
double envelope(const model *m, double f, double G, double cutoff = 20)
{
    double s = 0;
    for (int j = 0; j < m->calc_data->nr_vib; j++) {
        double fj = m->calc_data->vib[j].freq, I = m->calc_data->vib[j].ir;
        if (std::fabs(f - fj) <= cutoff * G) s += I * G * G / ((f - fj) * (f - fj) + G * G);
    }
    return s;
}

std::string last_plot_capture;

struct xy_range {
    double xmin, xmax, ymin, ymax;
};

// Every envelope point of the plot against the sums computed here, over
// ranges r, in an area W x H; with pixels, also on a capture of the area:
// the plot colour at each point (image rows count from the top).
void check_envelope(GtkWidget *plot, const model *m, const xy_range &r, bool pixels = false)
{
    image img;
    if (pixels) img = capture(plot, &last_plot_capture);
    auto plot_coloured = [&](int x, int row) {
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++) {
                int X = x + dx, Y = row + dy;
                if (X < 0 || Y < 0 || X >= img.w || Y >= img.h) continue;
                const unsigned char *p = img.at(X, Y);
                double to_plot = 0, to_bg = 0;
                for (int k = 0; k < 3; k++) {
                    to_plot += std::fabs(p[k] - program_config().plotc_RGB[k] * 255.0);
                    to_bg += std::fabs(p[k] - program_config().menug_RGB[k] * 255.0);
                }
                if (to_plot < to_bg) return true;
            }
        return false;
    };
    const graph_sink *s = graph_area_last_sink(plot);
    ASSERT_NE(s, nullptr);
    int W = plot->allocation.width, H = plot->allocation.height, top = H - 35;
    double G = m->calc_data->disp_opt->freq_half_width;
    std::vector<std::pair<int, int>> drawn;
    for (const graph_item &it : s->items)
        if (it.kind == GRAPH_STRIP)
            for (size_t i = 0; i + 1 < it.xy.size(); i += 2)
                drawn.push_back({(int)it.xy[i], (int)it.xy[i + 1]});
    ASSERT_GT(drawn.size(), 100u);
    double step = std::max((r.xmax - r.xmin) / (W - 100), 0.01);
    double y0 = 22 + (H - 57) * (-r.ymin / (r.ymax - r.ymin));
    int checked = 0, peaks = 0;
    for (int i = 0;; i++) {
        double f = r.xmin + i * step;
        if (f > r.xmax) break;
        // sample i lies on column 65 + i exactly, so truncation may land
        // on either side of it
        int X = (int)((f - r.xmin) / (r.xmax - r.xmin) * (W - 100) + 65);
        double y = y0 + envelope(m, f, G) / (r.ymax - r.ymin) * (H - 57);
        if (y < 23 || y > top - 1) continue;
        int Y = (int)y;
        bool found = false;
        for (auto &p : drawn)
            if (std::abs(p.first - X) <= 1 && std::abs(p.second - Y) <= 1) found = true;
        std::string near;
        for (auto &p : drawn)
            if (std::abs(p.first - X) <= 1)
                near += " (" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
        EXPECT_TRUE(found) << "f " << f << " X " << X << " Y " << Y << " drawn" << near << " W " << W << " H "
                           << H;
        if (pixels) {
            EXPECT_TRUE(plot_coloured(X, H - 1 - Y)) << "pixel column " << X << " row " << H - 1 - Y;
        }
        checked++;
        if (y > y0 + 0.5 * (top - y0)) peaks++;
    }
    EXPECT_GT(checked, 20);
    EXPECT_GT(peaks, 0);
}

TEST(FrequencyWindow, EnvelopeZoomOutStandardizeAndHiding)
{
    open_example();
    model *m = the_model();
    disp_opt *d = opts();
    ASSERT_GE(m->calc_data->nr_vib, 2);
    set_item("/Window/Vib. Frequencies", true);
    ASSERT_NE(d->freq_window, nullptr);
    GtkWidget *plot = key(d->freq_window, "freq_glarea");
    pump(10);
    graph_area_redraw(plot);

    // automatic ranges, computed here: x 7 half widths beyond the lines, y
    // from 0 to the largest envelope at a line centre (10 half widths cut)
    double fmin = 1e30, fmax = -1e30;
    for (int j = 0; j < m->calc_data->nr_vib; j++) {
        fmin = std::min(fmin, (double)m->calc_data->vib[j].freq);
        fmax = std::max(fmax, (double)m->calc_data->vib[j].freq);
    }
    EXPECT_NEAR(d->freq_half_width, 0.0025 * (fmax - fmin), 1e-4);
    auto automatic_for = [&](double G) {
        double imax = -10000;
        for (int j = 0; j < m->calc_data->nr_vib; j++)
            imax = std::max(imax, envelope(m, m->calc_data->vib[j].freq, G, 10));
        return xy_range{fmin - 7 * G, fmax + 7 * G, 0, imax};
    };
    check_envelope(plot, m, automatic_for(d->freq_half_width));
    // a broader half width from the slider: the lines' tails overlap
    GtkAdjustment *half =
        GTK_ADJUSTMENT(g_object_get_data(G_OBJECT(d->freq_window), velmol::object_key::freq_adj));
    gtk_adjustment_set_value(half, 0.004 * (fmax - fmin));
    pump(3);
    EXPECT_NEAR(d->freq_half_width, 0.004 * (fmax - fmin), 1e-4);
    xy_range automatic = automatic_for(d->freq_half_width);
    check_envelope(plot, m, automatic);

    // a middle-button band zooms; Zoom Out goes back
    int W = plot->allocation.width, H = plot->allocation.height;
    auto button = [&](GdkEventType type, int b, int x, int y) {
        GdkEvent *ev = gdk_event_new(type);
        ev->button.window = GDK_WINDOW(g_object_ref(plot->window));
        ev->button.button = b;
        ev->button.x = x;
        ev->button.y = y;
        gtk_main_do_event(ev);
        gdk_event_free(ev);
    };
    button(GDK_BUTTON_PRESS, 2, 100, 40);
    button(GDK_BUTTON_RELEASE, 2, W / 2, H - 40);
    pump(3);
    EXPECT_NE(d->freq_range[0], 0.0f);
    EXPECT_NEAR(d->freq_range[0],
                automatic.xmin + (100 - 65.0) / (W - 100) * (automatic.xmax - automatic.xmin), 1e-2);
    gtk_button_clicked(GTK_BUTTON(key(d->freq_window, "zoom_out_button")));
    pump(3);
    EXPECT_EQ(d->freq_range[0], 0.0f);
    EXPECT_EQ(d->freq_range[1], 0.0f);
    check_envelope(plot, m, automatic, true);
    if (const char *keep = std::getenv("VELMOL_KEEP_PLOT")) {
        EXPECT_EQ(std::system(("cp '" + last_plot_capture + "' '" + keep + "'").c_str()), 0);
    }

    // Standardize: the plot over the typed limits
    GtkWidget *standard = key(d->freq_window, "standardize_button");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(standard), TRUE);
    EXPECT_TRUE(gtk_widget_is_sensitive(key(d->freq_window, "freq_start")));
    gtk_entry_set_text(GTK_ENTRY(key(d->freq_window, "freq_start")), "300");
    gtk_entry_set_text(GTK_ENTRY(key(d->freq_window, "freq_end")), "1200");
    gtk_entry_set_text(GTK_ENTRY(key(d->freq_window, "intens_start")), "0");
    gtk_entry_set_text(GTK_ENTRY(key(d->freq_window, "intens_end")), "40");
    pump(3);
    graph_area_redraw(plot);
    check_envelope(plot, m, xy_range{300, 1200, 0, 40});
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(standard), FALSE);
    EXPECT_FALSE(gtk_widget_is_sensitive(key(d->freq_window, "freq_start")));

    // a selected mode, then hiding: the distortion controls go insensitive
    GtkWidget *list = key(d->freq_window, "freq_list");
    gtk_clist_select_row(GTK_CLIST(list), 2, 0);
    pump(3);
    EXPECT_EQ(d->vib_sel, 1);
    EXPECT_TRUE(gtk_widget_is_sensitive(key(d->freq_window, "distort_b")));
    set_item("/Window/Vib. Frequencies", false);
    EXPECT_EQ(d->vib_sel, -1);
    EXPECT_FALSE(gtk_widget_get_visible(static_cast<GtkWidget *>(d->freq_window)));
    EXPECT_FALSE(gtk_widget_is_sensitive(key(d->freq_window, "distort_b")));
    set_item("/Window/Vib. Frequencies", true);
    EXPECT_FALSE(gtk_widget_is_sensitive(key(d->freq_window, "distort_b")));
    set_item("/Window/Vib. Frequencies", false);
}

TEST(NmrWindow, OpensOnTheShieldingsWithTheFirstAtomSelected)
{
    open_example();
    model *m = the_model();
    disp_opt *d = opts();
    ASSERT_GT(m->calc_data->nr_nmr, 0);
    set_item("/Window/NMR", true);
    ASSERT_NE(d->nmr_window, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(static_cast<GtkWidget *>(d->nmr_window)));
    GtkWidget *list = key(d->nmr_window, "nmr_list");
    EXPECT_EQ(GTK_CLIST(list)->rows, m->nr_atoms + 1);
    gchar *t = nullptr;
    gtk_clist_get_text(GTK_CLIST(list), 2, 0, &t);
    EXPECT_STREQ(t, "H 2");
    EXPECT_EQ(m->pick_atoms[0], 0);
    // a single oxygen: half width a hundredth of 100 (its extremes 50 outward)
    EXPECT_NEAR(d->nmr_half_width, 1.0, 1e-6);
    GtkWidget *plot = key(d->nmr_window, "nmr_glarea");
    pump(5);
    graph_area_redraw(plot);
    const graph_sink *s = graph_area_last_sink(plot);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->items.empty());
    // the shown range was stored: the oxygen's shielding 1 outward each way
    double so = m->calc_data->nmr_shielding[0];
    EXPECT_NEAR(d->nmr_range[0], so - 1, 1e-3);
    EXPECT_NEAR(d->nmr_range[1], so + 1, 1e-3);
    // a hydrogen of the list: its element's range
    gtk_clist_select_row(GTK_CLIST(list), 2, 0);
    pump(3);
    EXPECT_EQ(m->pick_atoms[0], 1);
    set_item("/Window/NMR", false);
}

// The plot entries' rule as this test reads it: the number the text starts
// with (0 when none); nan, inf, a number beyond a double or beyond 1e9 is
// refused and the value from before the edit stays.
bool leading_number_taken(const std::string &text, double *v)
{
    const char *s = text.c_str();
    char *end = nullptr;
    errno = 0;
    const double x = std::strtod(s, &end);
    if (end == s) {
        *v = 0;
        return true;
    }
    if (!std::isfinite(x) || errno == ERANGE || std::fabs(x) > 1e9) return false;
    *v = x;
    return true;
}

// The NMR window's reference and range end and the frequency window's axis
// ends, each text typed key by key after a value was typed and the field
// left: the model the plots are drawn from holds the value of the text shown
// as accepted (the leading number: "2^63" is 2), a refused text (red) the
// one from before the edit, never the 1000 of "1e3" on the way to "1e308"
// nor the first digits of 2^63; the range entries show the range in force.
TEST(TypedFields, PlotEntriesHoldTheValueShownAsAccepted)
{
    open_example();
    disp_opt *d = opts();
    set_item("/Window/NMR", true);
    ASSERT_NE(d->nmr_window, nullptr);
    GtkWidget *ref = key(d->nmr_window, "nmr_ref_shift");
    GtkWidget *ends[2] = {key(d->nmr_window, "nmr_range_start"), key(d->nmr_window, "nmr_range_end")};
    std::vector<std::string> texts(std::begin(guitest::typed_texts), std::end(guitest::typed_texts));
    for (const char *more : {"1e3", "1,5", "abc", "-12.5"}) texts.push_back(more);
    auto ranges_shown = [&] {
        for (int k = 0; k < 2; k++) {
            char t[32];
            std::snprintf(t, sizeof t, "%9.4f", (double)d->nmr_range[k] - d->nmr_ref);
            EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(ends[k])), t) << k;
        }
    };
    for (const std::string &typed : texts) {
        SCOPED_TRACE("reference " + typed);
        guitest::type_keys(ref, "5");
        guitest::leave_field(ref);
        guitest::type_keys(ref, typed);
        double v = 5;
        const bool taken = leading_number_taken(gtk_entry_get_text(GTK_ENTRY(ref)), &v);
        EXPECT_EQ(guitest::tooltip_text(ref).empty(), taken) << guitest::tooltip_text(ref);
        EXPECT_EQ(d->nmr_ref, (float)v);
        ranges_shown();
    }
    for (const std::string &typed : texts) {
        SCOPED_TRACE("range end " + typed);
        guitest::type_keys(ends[1], "3");
        guitest::leave_field(ends[1]);
        const float at_three = d->nmr_range[1];
        EXPECT_EQ(at_three, (float)(d->nmr_ref + 3.0));
        guitest::type_keys(ends[1], typed);
        double v = 3;
        const bool taken = leading_number_taken(gtk_entry_get_text(GTK_ENTRY(ends[1])), &v);
        EXPECT_EQ(guitest::tooltip_text(ends[1]).empty(), taken) << guitest::tooltip_text(ends[1]);
        EXPECT_EQ(d->nmr_range[1], taken ? (float)(d->nmr_ref + v) : at_three);
    }
    set_item("/Window/NMR", false);

    set_item("/Window/Vib. Frequencies", true);
    ASSERT_NE(d->freq_window, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(key(d->freq_window, "standardize_button")), TRUE);
    const char *const axis[4] = {"freq_start", "freq_end", "intens_start", "intens_end"};
    for (int i = 0; i < 4; i++) {
        GtkWidget *e = key(d->freq_window, axis[i]);
        for (const std::string &typed : texts) {
            SCOPED_TRACE(std::string(axis[i]) + " " + typed);
            guitest::type_keys(e, "700");
            guitest::leave_field(e);
            guitest::type_keys(e, typed);
            double v = 700;
            const bool taken = leading_number_taken(gtk_entry_get_text(GTK_ENTRY(e)), &v);
            EXPECT_EQ(guitest::tooltip_text(e).empty(), taken) << guitest::tooltip_text(e);
            EXPECT_EQ(d->freq_axis[i], (float)v);
        }
    }
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(key(d->freq_window, "standardize_button")), FALSE);
    set_item("/Window/Vib. Frequencies", false);
}

// ------------------------------------------------------------ playback

TEST(Playback, MenuAndToolbarAgreeAndEachWindowHoldsOneTimerPerKind)
{
    open_example();
    disp_opt *d = opts();
    // no surface to redraw at every frame
    if (d->orb_win_on) set_item("/Window/Orbitals", false);
    EXPECT_EQ(d->orb_on_grid, -1);
    GtkWidget *tool = key(main_window, "Optimization History");
    GtkWidget *menu = item("/Window/Optimization Hist.");
    ASSERT_NE(tool, nullptr);
    // the toolbar shows the window and ticks the menu item
    gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(tool), TRUE);
    pump(3);
    ASSERT_NE(d->gopt_window, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(static_cast<GtkWidget *>(d->gopt_window)));
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(menu)));
    EXPECT_EQ(d->gopt_win_on, 1);
    // the menu hides it and pops the toolbar button out
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(menu), FALSE);
    pump(3);
    EXPECT_FALSE(gtk_widget_get_visible(static_cast<GtkWidget *>(d->gopt_window)));
    EXPECT_FALSE(gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(tool)));
    EXPECT_EQ(d->gopt_win_on, 0);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(menu), TRUE);
    pump(3);
    EXPECT_TRUE(gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(tool)));

    // Play toggled off and on again and again: one timer
    GtkWidget *play = key(d->gopt_window, "play_but");
    GtkWidget *loop = key(d->gopt_window, "loop_checkbox");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(loop), TRUE);
    for (int i = 0; i < 5; i++) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(play), TRUE);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(play), FALSE);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(play), TRUE);
        EXPECT_EQ(viewer_player_sources(main_window), 1);
    }
    pump(20);
    EXPECT_EQ(viewer_player_sources(main_window), 1);
    EXPECT_EQ(player_live_timers(viewer_player(main_window)), 1);
    EXPECT_EQ(d->history_kind, 0);

    // the vibration animation beside it, toggled the same way
    set_item("/Window/Vib. Frequencies", true);
    GtkWidget *anim = key(d->freq_window, "anim_button");
    for (int i = 0; i < 5; i++) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(anim), TRUE);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(anim), FALSE);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(anim), TRUE);
    }
    EXPECT_EQ(viewer_player_sources(main_window), 2);
    // a new speed re-arms the running timers, no more
    GtkObject *speed = gtk_adjustment_new(10, 0, 100, 1, 10, 0);
    g_object_set_data(G_OBJECT(speed), velmol::object_key::model_data,
                      g_object_get_data(G_OBJECT(main_window), velmol::object_key::model_data));
    gtk_adjustment_set_value(GTK_ADJUSTMENT(speed), 40);
    anim_speed_changed(GTK_ADJUSTMENT(speed), GINT_TO_POINTER(1));
    g_object_ref_sink(speed);
    g_object_unref(speed);
    EXPECT_EQ(viewer_player_sources(main_window), 2);
    pump(20);
    EXPECT_EQ(viewer_player_sources(main_window), 2);

    // hiding the history stops its playback
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(menu), FALSE);
    pump(3);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(play)));
    EXPECT_EQ(viewer_player_sources(main_window), 1);
    EXPECT_EQ(the_model()->calc_data->opt_cur, -1);

    // File/Open removes every timer of the window and its result windows
    ASSERT_EQ(open_into_viewer(program_config(), main_window, example_out.c_str()), 1);
    pump(5);
    EXPECT_EQ(viewer_player_sources(main_window), 0);
    EXPECT_EQ(opts()->freq_window, nullptr);
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item("/Window/Vib. Frequencies"))));
}

// A frame that takes longer than the animation's period keeps its timer
// always due: the timers run below GDK's redraws, so that the other
// windows (info text, plots, buttons) still repaint between two frames.
TEST(Playback, TimersRunBelowTheRedrawsOfTheWindows)
{
    open_example();
    disp_opt *d = opts();
    if (d->orb_win_on) set_item("/Window/Orbitals", false);
    set_item("/Window/Vib. Frequencies", true);
    set_item("/Window/Optimization Hist.", true);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(key(d->freq_window, "anim_button")), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(key(d->gopt_window, "play_but")), TRUE);
    result_player *p = viewer_player(main_window);
    for (int kind : {PLAY_VIB, PLAY_OPT}) {
        SCOPED_TRACE(kind);
        ASSERT_NE(p->tag[kind], 0u);
        GSource *src = g_main_context_find_source_by_id(nullptr, p->tag[kind]);
        ASSERT_NE(src, nullptr);
        EXPECT_GT(g_source_get_priority(src), GDK_PRIORITY_REDRAW);
        EXPECT_LT(g_source_get_priority(src), G_PRIORITY_DEFAULT_IDLE);
    }
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(key(d->freq_window, "anim_button")), FALSE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(key(d->gopt_window, "play_but")), FALSE);
    pump(3);
}

int exposes = 0;
GtkWidget *counted = nullptr;

gboolean count_expose(GSignalInvocationHint *, guint, const GValue *values, gpointer)
{
    if (g_value_get_object(&values[0]) == counted) exposes++;
    return TRUE;
}

// A redraw reaches an area that lies below another in its window (as the
// potential's legend lies below the main view): the area's whole window is
// invalidated, not a rectangle in its parent's coordinates.
TEST(Playback, RedrawReachesAnAreaBelowAnother)
{
    open_example();
    GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    GtkWidget *top = gtk_drawing_area_new(), *below = gtk_drawing_area_new();
    gtk_widget_set_size_request(top, 200, 200);
    gtk_widget_set_size_request(below, 200, 30);
    gtk_box_pack_start(GTK_BOX(box), top, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), below, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(w), box);
    gtk_widget_show_all(w);
    pump(5);
    ASSERT_GE(below->allocation.y, below->allocation.height);
    guint signal = g_signal_lookup("expose-event", GTK_TYPE_WIDGET);
    gulong hook = g_signal_add_emission_hook(signal, 0, count_expose, nullptr, nullptr);
    counted = below;
    exposes = 0;
    graph_area_redraw(below);
    EXPECT_GE(exposes, 1);
    g_signal_remove_emission_hook(signal, hook);
    counted = nullptr;
    gtk_widget_destroy(w);
    pump(3);
}

std::string info_now()
{
    return guitest::text_view_text(key(main_window, "info_text"));
}

// Showing or hiding a step window rewrites the info text: the scan's atoms
// and its step while the window is up, the final energy without picks when
// it is gone (menu and toolbar alike).
TEST(Playback, StepWindowsRewriteTheInfoText)
{
    open_example();
    std::string scan = scratch + "/scan.vlm";
    std::ofstream(scan) << "$coord 1.0\n 0.0 0.0 0.0 o\n 0.0 0.757 0.587 h\n 0.0 -0.757 0.587 h\n"
                           "$scanned atoms: 1 2\n$potential scan 2\n"
                           "scangeom 0\nscanned value 0.95 E -76.40\n"
                           " 0.0 0.0 0.0\n 0.0 0.757 0.587\n 0.0 -0.757 0.587\n"
                           "scangeom 1\nscanned value 1.05 E -76.38\n"
                           " 0.0 0.0 0.0\n 0.0 0.820 0.640\n 0.0 -0.757 0.587\n"
                           "$final energy=-76.41\n$end\n";
    ASSERT_EQ(open_into_viewer(program_config(), main_window, scan.c_str()), 1);
    pump(5);
    disp_opt *d = opts();
    ASSERT_EQ(the_model()->calc_data->scan_steps, 2);
    set_item("/Window/Info", true);
    EXPECT_EQ(info_now().find("Distance"), std::string::npos);

    set_item("/Window/Potential Scan", true);
    ASSERT_NE(d->scan_window, nullptr);
    std::string shown = info_now();
    EXPECT_NE(shown.find("Distance    [  1,  2]"), std::string::npos) << shown;
    gtk_button_clicked(GTK_BUTTON(key(d->scan_window, "next_but")));
    pump(3);
    shown = info_now();
    EXPECT_NE(shown.find("(Potential Scan step # "), std::string::npos) << shown;

    // unticked from the toolbar: the scan's step and picks leave the text
    GtkWidget *tool = key(main_window, "Potential Scan");
    gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(tool), FALSE);
    pump(3);
    EXPECT_FALSE(gtk_widget_get_visible(static_cast<GtkWidget *>(d->scan_window)));
    shown = info_now();
    EXPECT_EQ(shown.find("Potential Scan"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Distance"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Final Energy="), std::string::npos) << shown;

    // the optimisation history of the example names its step as well
    ASSERT_EQ(open_into_viewer(program_config(), main_window, example_out.c_str()), 1);
    pump(5);
    set_item("/Window/Info", true);
    set_item("/Window/Optimization Hist.", true);
    gtk_button_clicked(GTK_BUTTON(key(opts()->gopt_window, "next_but")));
    pump(3);
    EXPECT_NE(info_now().find("(Geometry Optimziation step # "), std::string::npos) << info_now();
    set_item("/Window/Optimization Hist.", false);
    EXPECT_EQ(info_now().find("Geometry Optimziation"), std::string::npos) << info_now();
    set_item("/Window/Info", false);
}

// After every kind of change the info text is the text of the model as it
// now is: picks, bonds made again, orbitals shown and hidden, a vibration
// chosen and its window closed, a step, File/Open.
TEST(InfoText, IsCurrentAfterEachKindOfChange)
{
    open_example();
    ASSERT_EQ(open_into_viewer(program_config(), main_window, example_out.c_str()), 1);
    pump(5);
    set_item("/Window/Info", true);
    model *m = the_model();
    ASSERT_GE(m->nr_bonds, 2);
    auto current = [&](const char *after) {
        EXPECT_EQ(info_now(), info_text(the_model())) << "after " << after;
    };
    current("File/Open");

    // a bond pick shows the bond form; bonds made again clear the picks
    m->pick_bonds[0] = 0;
    info_win_update(nullptr, 0, main_window);
    ASSERT_NE(info_now().find("BOND#"), std::string::npos) << info_now();
    set_item("/Display/Bonding/Distance based II", true);
    EXPECT_EQ(info_now().find("BOND#"), std::string::npos) << info_now();
    current("Bonding");
    set_item("/Display/Bonding/Distance based", true);
    current("Bonding again");

    // the density shown names itself in the heading, until its window is
    // hidden
    disp_opt *d = opts();
    set_item("/Window/Orbitals", true);
    GtkWidget *clist = key(d->orb_window, "orb_list");
    gtk_clist_select_row(GTK_CLIST(clist), 1, 0);
    pump(5);
    ASSERT_NE(info_now().find("Electron Density"), std::string::npos) << info_now();
    current("the density chosen");
    set_item("/Window/Orbitals", false);
    EXPECT_NE(info_now().find("Final Energy="), std::string::npos) << info_now();
    current("the orbital window hidden");

    // a vibration, distorted and then gone with its window
    m->pick_atoms[0] = 0;
    m->pick_atoms[1] = 1;
    info_win_update(nullptr, 0, main_window);
    set_item("/Window/Vib. Frequencies", true);
    GtkWidget *modes = key(d->freq_window, "freq_list");
    if (modes) {
        gtk_clist_select_row(GTK_CLIST(modes), 1, 0);
        pump(3);
        current("a vibration chosen");
    }
    set_item("/Window/Vib. Frequencies", false);
    current("the frequency window hidden");

    // a step of the optimisation history and its window hidden
    set_item("/Window/Optimization Hist.", true);
    gtk_button_clicked(GTK_BUTTON(key(opts()->gopt_window, "next_but")));
    pump(3);
    current("a step");
    set_item("/Window/Optimization Hist.", false);
    current("the history hidden");
    for (int i = 0; i < 4; i++) m->pick_atoms[i] = -1;
    set_item("/Window/Info", false);
}

// ------------------------------------------------------------ the table

void note_destroyed(GtkWidget *w, gpointer gone)
{
    static_cast<std::vector<GtkWidget *> *>(gone)->push_back(w);
}

// Every window of the table goes with the molecule it shows: each row's
// window shown through its item where the example has its data, else a
// window planted in its record field; then File/Open replaces the
// molecule, and next the viewer window is closed.
TEST(ResultTable, EveryRowsWindowGoesWithItsMolecule)
{
    open_example();
    for (const char *end : {"File/Open", "the viewer window closed"}) {
        SCOPED_TRACE(end);
        model *m = the_model();
        disp_opt *d = opts();
        std::vector<GtkWidget *> shown, gone;
        int built = 0;
        for (const result_window &row : result_window_table()) {
            SCOPED_TRACE(row.menu_path);
            if (row.offered(*m, *m->calc_data) && (!row.ready || row.ready(*m))) {
                set_item(row.menu_path, true);
                ASSERT_NE(result_window_of(row, main_window), nullptr);
                EXPECT_TRUE(gtk_widget_get_visible(result_window_of(row, main_window)));
                if (row.shown) { EXPECT_EQ(d->*row.shown, 1); }
                EXPECT_EQ(result_window_row_of(result_window_of(row, main_window)), &row);
                built++;
            } else {
                result_window_keep(row, main_window, gtk_window_new(GTK_WINDOW_TOPLEVEL));
            }
            GtkWidget *w = result_window_of(row, main_window);
            g_signal_connect(w, "destroy", G_CALLBACK(note_destroyed), &gone);
            shown.push_back(w);
        }
        // the example shows its orbitals, modes, shifts and history
        EXPECT_GE(built, 4);
        if (std::string(end) == "File/Open") {
            ASSERT_EQ(open_into_viewer(program_config(), main_window, example_out.c_str()), 1);
        } else {
            gtk_widget_destroy(main_window);
            main_window = nullptr;
        }
        pump(5);
        std::sort(shown.begin(), shown.end());
        std::sort(gone.begin(), gone.end());
        EXPECT_EQ(gone, shown);
        if (!main_window) break;
        for (const result_window &row : result_window_table()) {
            EXPECT_EQ(result_window_of(row, main_window), nullptr) << row.menu_path;
            EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item(row.menu_path))))
                << row.menu_path;
        }
    }
}

// A row without record fields keeps its window in the viewer window's
// slots, typed and under one key, never in the record; the slot of a row is
// found by its toolbar id, and the window goes with the molecule.
TEST(ResultTable, ARowWithoutFieldsKeepsItsWindowInTheViewersSlots)
{
    open_example();
    ASSERT_GE(result_window_table().size(), 2u);
    disp_opt *d = opts();
    for (size_t at : {size_t(0), result_window_table().size() - 1}) {
        result_window row = result_window_table()[at];
        SCOPED_TRACE(row.menu_path);
        void *in_record = d->*result_window_table()[at].window;
        row.shown = nullptr;
        row.window = nullptr;
        EXPECT_EQ(result_window_of(row, main_window), nullptr);
        GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        std::vector<GtkWidget *> gone;
        g_signal_connect(w, "destroy", G_CALLBACK(note_destroyed), &gone);
        result_window_keep(row, main_window, w);
        EXPECT_EQ(result_window_of(row, main_window), w);
        EXPECT_EQ(d->*result_window_table()[at].window, in_record);
        auto *slots = static_cast<result_window_slots *>(
            g_object_get_data(G_OBJECT(main_window), velmol::object_key::result_window_slots));
        ASSERT_NE(slots, nullptr);
        ASSERT_EQ(slots->window.size(), result_window_table().size());
        EXPECT_EQ(slots->window[at], w);
        for (size_t other = 0; other < slots->window.size(); other++)
            if (other != at) { EXPECT_EQ(slots->window[other], nullptr) << other; }
        // a row of no table's toolbar id has no slot
        result_window stray = row;
        stray.tool.id = -7;
        result_window_keep(stray, main_window, w);
        EXPECT_EQ(result_window_of(stray, main_window), nullptr);
        ASSERT_EQ(open_into_viewer(program_config(), main_window, example_out.c_str()), 1);
        pump(5);
        EXPECT_EQ(gone, std::vector<GtkWidget *>{w});
        EXPECT_EQ(result_window_of(row, main_window), nullptr);
        d = opts();
    }
}

}  // namespace
