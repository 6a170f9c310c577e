// What the builder window tests share: GTK set-up with a small block tree
// and this build's optimizer, a bounded main-loop pump, widgets found by
// label, menu activation by path, mouse events at pixels projected here
// (not by the project's camera code), captures' pixels, message boxes
// answered and recorded, and a fixture with a fresh builder window.
#ifndef VELMOL_BUILDER_GTK_TESTS_BUILDER_GUI_UTIL_H
#define VELMOL_BUILDER_GTK_TESTS_BUILDER_GUI_UTIL_H

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkgl.h>
#include <GL/glut.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "velmol/builder/gtk/builder_window.h"
#include "velmol/core/config.h"
#include "velmol/core/ext_inputs.h"
#include "velmol/core/launcher.h"
#include "velmol/core/records.h"
#include "velmol/builder/undo.h"

using namespace velmol;

namespace {

const double BOHR = 0.52917706;  // Angstrom per bohr, as the writers use it

struct env : ::testing::Environment {
    void SetUp() override
    {
        gtk_init(nullptr, nullptr);
        gtk_gl_init(nullptr, nullptr);
        // Labels, measures and marks are GLUT bitmap text and spheres, and
        // any redraw may show them: GLUT is set up as velmol's start does.
        int argc = 1;
        static char name[] = "builder_guitest";
        char *argv[] = {name, nullptr};
        glutInit(&argc, argv);
        // A small block tree (one block per element) and the optimizer of this build.
        program_config().basic_blocks_path = VEL_SOURCE_DIR "/testdata/builder/blocks";
        program_config().optimizer_uff_path = VEL_BINARY_DIR "/bin/GEOMRELAX";
    }
};
::testing::Environment *const the_env = ::testing::AddGlobalTestEnvironment(new env);

gboolean set_flag(gpointer p)
{
    *static_cast<bool *>(p) = true;
    return FALSE;
}

// Runs the main loop until done() holds; the safety timeout only turns a
// hang into a failure, far above what a loaded machine needs.
template <class F>
bool loop_until(F done, int safety_s = 600)
{
    bool timed_out = false;
    guint t = g_timeout_add_seconds(safety_s, set_flag, &timed_out);
    while (!done() && !timed_out) gtk_main_iteration_do(TRUE);
    if (!timed_out) g_source_remove(t);
    return !timed_out;
}

void pump()
{
    for (int i = 0; i < 10000 && gtk_events_pending(); i++) gtk_main_iteration_do(FALSE);
}

std::string scratch_dir()
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/builder_window_XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    return dir;
}

void collect(GtkWidget *w, std::vector<GtkWidget *> *out)
{
    if (GTK_IS_BUTTON(w)) out->push_back(w);
    if (GTK_IS_CONTAINER(w)) {
        GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *l = kids; l; l = l->next) collect(GTK_WIDGET(l->data), out);
        g_list_free(kids);
    }
}

GtkWidget *button(GtkWidget *window, const char *label)
{
    std::vector<GtkWidget *> all;
    collect(window, &all);
    for (GtkWidget *b : all) {
        const char *l = gtk_button_get_label(GTK_BUTTON(b));
        if (l && std::strcmp(l, label) == 0) return b;
    }
    return nullptr;
}

void menu(const char *path)
{
    GtkWidget *item = gtk_item_factory_get_widget(builder_item_factory, path);
    ASSERT_NE(item, nullptr) << path;
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    pump();
}

// ------------------------------------------------------------ test-side camera

// The pixel (column from the left, row from the top) of a world point: the
// camera at distance d on the view's z axis looking at look_at, the view's
// quaternion turning the molecule, a 45 degree field of view.
void project(const model_data *md, GtkWidget *area, const double *p, double *px, double *py)
{
    const float *q = md->quat;  // x, y, z, w
    double x = q[0], y = q[1], z = q[2], w = q[3];
    // rows of the rotation acting on column vectors
    double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                      {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                      {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    double v[3] = {p[0] - md->look_at[0], p[1] - md->look_at[1], p[2] - md->look_at[2]};
    double e[3];
    for (int i = 0; i < 3; ++i) e[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
    e[2] -= md->distance;
    const double W = area->allocation.width, H = area->allocation.height;
    const double f = 1.0 / std::tan(45.0 * M_PI / 360.0);
    double nx = f / (W / H) * e[0] / -e[2], ny = f * e[1] / -e[2];
    *px = (nx + 1) * W / 2;
    *py = H - (ny + 1) * H / 2;
}

void mouse(GtkWidget *area, GdkEventType type, double x, double y, guint state)
{
    GdkEvent *ev = gdk_event_new(type);
    ev->button.window = GDK_WINDOW(g_object_ref(area->window));
    ev->button.send_event = TRUE;
    ev->button.time = GDK_CURRENT_TIME;
    ev->button.x = x;
    ev->button.y = y;
    ev->button.button = 1;
    ev->button.state = state;
    gtk_main_do_event(ev);
    gdk_event_free(ev);
}

// A click of button 1 at a pixel of the area: the pointer comes over it,
// presses and lets go.
void hover(GtkWidget *area, double x, double y)
{
    GdkEvent *ev = gdk_event_new(GDK_MOTION_NOTIFY);
    ev->motion.window = GDK_WINDOW(g_object_ref(area->window));
    ev->motion.send_event = TRUE;
    ev->motion.x = x;
    ev->motion.y = y;
    gtk_main_do_event(ev);
    gdk_event_free(ev);
}

void click(GtkWidget *area, double x, double y)
{
    hover(area, x, y);
    mouse(area, GDK_BUTTON_PRESS, x, y, 0);
    mouse(area, GDK_BUTTON_RELEASE, x, y, GDK_BUTTON1_MASK);
    pump();
}

// The open valence whose pixel lies farthest from every other atom's pixel
// (so the click meets it and nothing in front of it), with its pixel.
int clear_valence(GtkWidget *window, double *px, double *py)
{
    model_data *md = builder_view_of(window);
    GtkWidget *area = builder_glarea(window);
    bmodel *m = md->model;
    int best = -1;
    double best_gap = -1;
    for (int i = 0; i < m->nr_atoms; ++i) {
        if (m->atom_type[i] != ELEM_OO) continue;
        double x, y;
        project(md, area, m->atom_coords[i], &x, &y);
        double gap = 1e9;
        for (int j = 0; j < m->nr_atoms; ++j) {
            if (j == i) continue;
            double u, v;
            project(md, area, m->atom_coords[j], &u, &v);
            gap = std::min(gap, std::hypot(u - x, v - y));
        }
        if (gap > best_gap) {
            best_gap = gap;
            best = i;
            *px = x;
            *py = y;
        }
    }
    return best;
}

int count(const bmodel *m, int element)
{
    int n = 0;
    for (int i = 0; i < m->nr_atoms; ++i) n += m->atom_type[i] == element;
    return n;
}

std::vector<double> coords(const bmodel *m)
{
    std::vector<double> c;
    for (int i = 0; i < m->nr_atoms; ++i)
        for (int k = 0; k < 3; ++k) c.push_back(m->atom_coords[i][k]);
    return c;
}

std::vector<double> centred(std::vector<double> c)
{
    double s[3] = {0, 0, 0};
    const size_t n = c.size() / 3;
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) s[k] += c[3 * i + k] / n;
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) c[3 * i + k] -= s[k];
    return c;
}

double max_diff(const std::vector<double> &a, const std::vector<double> &b)
{
    if (a.size() != b.size()) return 1e9;
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

std::string run(const std::string &cmd)
{
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// GEOMRELAX run alone on an input file: the final block's coordinates
// (Angstrom), in the order written.
inline std::vector<double> geomrelax_alone(const std::string &input)
{
    std::string out =
        run(shell_quote(program_config().optimizer_uff_path.c_str()) + " < " + shell_quote(input.c_str()));
    std::vector<double> c;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        double x, y, z;
        if (!line.empty() && line[0] == '!' &&
            std::sscanf(line.c_str() + 1, "%lf %lf %lf", &x, &y, &z) == 3) {
            c.push_back(x);
            c.push_back(y);
            c.push_back(z);
        }
        pos = end + 1;
    }
    return c;
}

struct rgb {
    int r, g, b;
};

// The pixel of a JPEG capture, decoded by GdkPixbuf.
rgb pixel_of(const std::string &path, int x, int y)
{
    GdkPixbuf *pb = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!pb) return {-1, -1, -1};
    int stride = gdk_pixbuf_get_rowstride(pb), nc = gdk_pixbuf_get_n_channels(pb);
    const guchar *p = gdk_pixbuf_get_pixels(pb) + y * stride + x * nc;
    rgb c{p[0], p[1], p[2]};
    g_object_unref(pb);
    return c;
}

void labels(GtkWidget *w, std::string *out)
{
    if (GTK_IS_LABEL(w)) *out += std::string(gtk_label_get_text(GTK_LABEL(w))) + "|";
    if (GTK_IS_CONTAINER(w)) {
        GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *l = kids; l; l = l->next) labels(GTK_WIDGET(l->data), out);
        g_list_free(kids);
    }
}

// Every visible dialog but the main window, with the texts of its labels
// (an answerer's loop; the answer may destroy the dialog).
template <class F>
void each_open_dialog(gpointer main_window, F answer)
{
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (w == main_window || !GTK_IS_DIALOG(w) || !GTK_WIDGET_VISIBLE(w)) continue;
        std::string t;
        labels(w, &t);
        answer(w, t);
    }
    g_list_free(all);
}

// A visible top-level window by its title, or null.
inline GtkWidget *visible_toplevel(const char *title)
{
    GtkWidget *found = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t && std::strcmp(t, title) == 0 && GTK_WIDGET_VISIBLE(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    }
    g_list_free(all);
    return found;
}

// Message boxes the window opened (their texts), closed.
std::vector<std::string> boxes_seen;
gboolean close_boxes(gpointer main_window)
{
    each_open_dialog(main_window, [](GtkWidget *w, const std::string &t) {
        boxes_seen.push_back(t);
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
    });
    return TRUE;
}

struct window_fixture : ::testing::Test {
    GtkWidget *window = nullptr;
    guint closer = 0;
    void SetUp() override
    {
        boxes_seen.clear();
        window = create_builder_window(program_config(), nullptr, GDK_GL_MODE_RGBA);
        ASSERT_NE(window, nullptr);
        GtkWidget *area = builder_glarea(window);
        ASSERT_TRUE(loop_until([&] { return GTK_WIDGET_MAPPED(area) && area->allocation.width > 100; }));
        pump();
        closer = g_timeout_add(200, close_boxes, window);
    }
    void TearDown() override
    {
        g_source_remove(closer);
        if (window) {
            // no unsaved-changes question at the end of a test
            builder_view_of(window)->model->build->modified = 0;
            gtk_widget_destroy(window);
        }
        pump();
    }
    bmodel *m() { return builder_view_of(window)->model; }
    GtkWidget *area() { return builder_glarea(window); }
    void element(const char *symbol)
    {
        GtkWidget *b = button(window, symbol);
        ASSERT_NE(b, nullptr) << symbol;
        gtk_button_pressed(GTK_BUTTON(b));
        gtk_button_released(GTK_BUTTON(b));
        pump();
    }
    void tool(const char *name)
    {
        GtkWidget *b = button(window, name);
        ASSERT_NE(b, nullptr) << name;
        gtk_button_clicked(GTK_BUTTON(b));
        pump();
    }
    // A click on the clearest open valence; gives the atom count after it.
    int click_valence()
    {
        double x, y;
        if (clear_valence(window, &x, &y) < 0) return -1;
        click(area(), x, y);
        return m()->nr_atoms;
    }
};

}  // namespace

#endif
