// The viewer driven in-process on a display: the bundled example opened
// through the logsift converter of the shipped configuration, captures
// checked against projections computed here (plain perspective arithmetic,
// not the project's camera), the mouse (trackball, zoom, picking, double
// click, flick), the display menus, colours, bonding, File/Open, stereo and
// antialiasing visuals, the command line, and a movie made from the window.
#include "velmol/viewer/viewer_window.h"
#include "velmol/viewer/result_windows.h"

#include "velmol/viewer/cmdline.h"
#include "velmol/viewer/results/viewer_rules.h"

#include "velmol/core/config.h"
#include "velmol/core/records.h"

#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/render/draw_molecule.h"
#include "velmol/core/gtk/file_chooser.h"
#include "velmol/viewer/info_window.h"
#include "velmol/core/gtk/movie.h"
#include "velmol/render/trackball.h"
#include "util/tests/test_files.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkgl.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace velmol;

namespace {

const std::string src_dir = VEL_SOURCE_DIR;
const std::string bin_dir = std::string(VEL_BINARY_DIR) + "/bin";
const std::string example_out = src_dir + "/testdata/jobs/example/example.out";
const std::string example_vlm = src_dir + "/testdata/jobs/example/example.vlm";
std::string scratch;

// ------------------------------------------------------------ main loop

void pump(int rounds = 20)
{
    for (int r = 0; r < rounds; r++) {
        int n = 0;
        while (gtk_events_pending() && n++ < 10000) gtk_main_iteration_do(FALSE);
        g_usleep(1000);
    }
}

// Keeps the main loop going until done() holds. The limit only turns a hang
// into a failure; it is far above what a machine with every core busy needs,
// and no result depends on it (a count of turns of the loop would).
template <class F>
bool pump_until(F done, int seconds = 600)
{
    gint64 end = g_get_monotonic_time() + (gint64)seconds * 1000000;
    while (!done() && g_get_monotonic_time() < end) pump(1);
    return done();
}

// Message boxes are answered as they appear, and what they said is kept.
std::vector<std::string> &box_texts()
{
    static std::vector<std::string> t;
    return t;
}
std::vector<std::string> &box_titles()
{
    static std::vector<std::string> t;
    return t;
}
std::vector<int> &box_types()
{
    static std::vector<int> t;
    return t;
}
int question_answer = GTK_RESPONSE_YES;

gboolean answer_boxes(gpointer)
{
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (!GTK_IS_DIALOG(w) || !gtk_widget_get_visible(w) || GTK_IS_COLOR_SELECTION_DIALOG(w)) continue;
        if (g_object_get_data(G_OBJECT(w), velmol::object_key::answered)) continue;
        g_object_set_data(G_OBJECT(w), velmol::object_key::answered, GINT_TO_POINTER(1));
        const char *title = gtk_window_get_title(GTK_WINDOW(w));
        box_titles().push_back(title ? title : "");
        if (GTK_IS_MESSAGE_DIALOG(w)) {
            gchar *text = nullptr;
            g_object_get(w, "text", &text, nullptr);
            box_texts().push_back(text ? text : "");
            g_free(text);
            GtkMessageType type = GTK_MESSAGE_OTHER;
            g_object_get(w, "message-type", &type, nullptr);
            box_types().push_back(type);
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        } else if (!g_object_get_data(G_OBJECT(w), velmol::object_key::model_data)) {
            gtk_dialog_response(GTK_DIALOG(w), question_answer);
        }
    }
    g_list_free(tops);
    return TRUE;
}

bool said(const std::string &part)
{
    for (const std::string &t : box_texts())
        if (t.find(part) != std::string::npos) return true;
    return false;
}

// The file chooser answers with the path set here (empty: Cancel).
std::string chooser_answer;

int run_chooser(GtkWidget *dialog, void *)
{
    if (chooser_answer.empty()) return GTK_RESPONSE_CANCEL;
    GtkFileChooser *fc = GTK_FILE_CHOOSER(dialog);
    std::string dir = chooser_answer.substr(0, chooser_answer.rfind('/'));
    std::string name = chooser_answer.substr(chooser_answer.rfind('/') + 1);
    if (gtk_file_chooser_get_action(fc) == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_current_folder(fc, dir.c_str());
        gtk_file_chooser_set_current_name(fc, name.c_str());
    } else {
        gtk_file_chooser_set_filename(fc, chooser_answer.c_str());
    }
    // the chooser takes a folder in from the main loop (20 s at most: a
    // loaded machine takes longer than a fixed few turns)
    for (int i = 0; i < 20000; i++) {
        gchar *f = gtk_file_chooser_get_filename(fc);
        bool there = f && chooser_answer == f;
        g_free(f);
        if (there) break;
        pump(1);
    }
    return GTK_RESPONSE_ACCEPT;
}

// ------------------------------------------------------------ the window

GtkWidget *main_window = nullptr;

GtkWidget *window_of_factory(void)
{
    GtkWidget *bar = gtk_item_factory_get_widget(item_factory, "<main>");
    return bar ? gtk_widget_get_toplevel(bar) : nullptr;
}

int start(std::vector<std::string> words, int *status);
gboolean answer_boxes(gpointer);

// The example's window, opened as the main road opens it when this process
// has none yet: each case also runs on its own (a process of its own), not
// only after the main road's case.
GtkWidget *the_main_window()
{
    if (!main_window) {
        int status = -5;
        if (start({"--view", example_out}, &status) == 1) main_window = window_of_factory();
        pump(30);
    }
    return main_window;
}

model_data *view(GtkWidget *win = nullptr)
{
    return static_cast<model_data *>(
        g_object_get_data(G_OBJECT(win ? win : the_main_window()), velmol::object_key::model_data));
}

GtkWidget *area(GtkWidget *win = nullptr)
{
    return GTK_WIDGET(g_object_get_data(G_OBJECT(win ? win : the_main_window()), velmol::object_key::glarea));
}

GtkWidget *item(const char *path)
{
    the_main_window();
    return gtk_item_factory_get_widget(item_factory, path);
}

bool active(GtkWidget *w)
{
    if (GTK_IS_CHECK_MENU_ITEM(w)) return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w));
    return gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(w));
}

void set_item(const char *path, bool on)
{
    GtkWidget *w = item(path);
    ASSERT_NE(w, nullptr) << path;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), on);
    pump(3);
}

// A capture through the window's popup Capture item; the JPEG's pixels.
struct image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const { return &rgb[3 * (size_t)(y * w + x)]; }
};

int capture_no = 0;

// The pixels of a JPEG file, decoded by GdkPixbuf (not the project's code).
image read_jpeg(const std::string &path)
{
    image img;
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

image popup_capture(GtkWidget *win = nullptr)
{
    if (!win) win = the_main_window();
    image img;  // empty unless the capture happened
    std::string path = scratch + "/capture" + std::to_string(capture_no++) + ".jpg";
    chooser_answer = path;
    GtkWidget *menu = GTK_WIDGET(g_object_get_data(G_OBJECT(win), velmol::object_key::popup_menu));
    EXPECT_NE(menu, nullptr);
    if (!menu) return img;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkWidget *capture = GTK_WIDGET(kids->data);
    g_list_free(kids);
    box_texts().clear();
    gtk_menu_item_activate(GTK_MENU_ITEM(capture));
    pump(3);
    EXPECT_TRUE(said("Image captured to file " + path)) << path;
    return read_jpeg(path);
}

// A capture of the area through the same back-buffer read the Capture
// command uses, without its dialogs.
image direct_capture(GtkWidget *win = nullptr)
{
    if (!win) win = the_main_window();
    std::string path = scratch + "/direct" + std::to_string(capture_no++) + ".jpg";
    GtkWidget *a = GTK_WIDGET(g_object_get_data(G_OBJECT(win), velmol::object_key::glarea));
    EXPECT_TRUE(viewer_capture_now(a, path.c_str(), 0));
    return read_jpeg(path);
}

// ------------------------------------------------------------ test-side camera

// Rotation matrix of a unit quaternion (x, y, z, w), as rows acting on
// column vectors.
void quat_matrix(const double q[4], double r[3][3])
{
    double x = q[0], y = q[1], z = q[2], w = q[3];
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y + z * w);
    r[0][2] = 2 * (z * x - y * w);
    r[1][0] = 2 * (x * y - z * w);
    r[1][1] = 1 - 2 * (z * z + x * x);
    r[1][2] = 2 * (y * z + x * w);
    r[2][0] = 2 * (z * x + y * w);
    r[2][1] = 2 * (y * z - x * w);
    r[2][2] = 1 - 2 * (y * y + x * x);
}

struct projected {
    double x, y;   // pixels from the left and from the top
    double r;      // radius of a sphere there, pixels
    double depth;  // distance in front of the eye
};

// gluPerspective(45, w/h, near, far) of the eye point (v rotated, minus the
// look-at point, pushed back by the distance).
projected project(const double v[3], double radius, const double q[4], double distance, const float look[3],
                  int w, int h)
{
    double r[3][3];
    quat_matrix(q, r);
    double p[3] = {v[0] - look[0], v[1] - look[1], v[2] - look[2]};
    double e[3];
    for (int i = 0; i < 3; i++) e[i] = r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2];
    e[2] -= distance;
    double f = 1.0 / std::tan(45.0 / 2.0 * M_PI / 180.0);
    double aspect = (double)w / h;
    double xn = f / aspect * e[0] / -e[2], yn = f * e[1] / -e[2];
    projected out;
    out.x = (xn + 1) * w / 2.0;
    out.y = h - (yn + 1) * h / 2.0;
    out.depth = -e[2];
    out.r = radius / std::sqrt(out.depth * out.depth - radius * radius) * f * h / 2.0;
    return out;
}

// The trackball of a drag, computed here from the normalised points.
double tb_z(double x, double y)
{
    double d = std::sqrt(x * x + y * y);
    return d < 0.6 / std::sqrt(2.0) ? std::sqrt(0.36 - d * d) : 0.18 / d;
}

void test_trackball(double p1x, double p1y, double p2x, double p2y, double q[4])
{
    double a[3] = {p1x, p1y, tb_z(p1x, p1y)}, b[3] = {p2x, p2y, tb_z(p2x, p2y)};
    double axis[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
    double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    double t = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / 0.6;
    if (t > 1) t = 1;
    double phi = 2 * std::asin(t);
    double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (int k = 0; k < 3; k++) q[k] = axis[k] / n * std::sin(phi / 2);
    q[3] = std::cos(phi / 2);
}

double cosine(const unsigned char *px, const float c[3])
{
    double dot = 0, a = 0, b = 0;
    for (int k = 0; k < 3; k++) {
        dot += px[k] * c[k];
        a += px[k] * (double)px[k];
        b += c[k] * (double)c[k];
    }
    return a > 0 && b > 0 ? dot / std::sqrt(a * b) : 0;
}

bool is_background(const unsigned char *px, const float bg[3])
{
    for (int k = 0; k < 3; k++)
        if (std::fabs(px[k] - bg[k] * 255.0) > 12) return false;
    return true;
}

// Each atom's centre pixel has its element's colour (closer in hue to it
// than to any other element's), corners are background, and the drawn
// radius agrees with the projected one within 2 pixels.
void check_picture(const image &img, const double q[4], bool check_radius)
{
    model_data *md = view();
    model *m = md->model;
    ASSERT_GT(img.w, 0);
    const float *bg = program_config().viewer_RGB;
    EXPECT_TRUE(is_background(img.at(0, 0), bg));
    EXPECT_TRUE(is_background(img.at(img.w - 1, 0), bg));
    EXPECT_TRUE(is_background(img.at(0, img.h - 1), bg));
    EXPECT_TRUE(is_background(img.at(img.w - 1, img.h - 1), bg));
    int mode = m->calc_data->disp_opt->draw_mode;
    for (int i = 0; i < m->nr_atoms; i++) {
        SCOPED_TRACE("atom " + std::to_string(i + 1));
        double radius = get_atom_radius(mode, m->atom_type, i, m->nr_atoms);
        projected p = project(m->atom_coords[i], radius, q, md->distance, md->look_at, img.w, img.h);
        int x = (int)std::lround(p.x), y = (int)std::lround(p.y);
        ASSERT_TRUE(x >= 0 && x < img.w && y >= 0 && y < img.h);
        const unsigned char *px = img.at(x, y);
        double own = cosine(px, config_elements.config_RGB[m->atom_type[i]]);
        EXPECT_GT(own, 0.95) << (int)px[0] << "," << (int)px[1] << "," << (int)px[2];
        for (int j = 0; j < m->nr_atoms; j++) {
            if (m->atom_type[j] == m->atom_type[i]) continue;
            EXPECT_GT(own, cosine(px, config_elements.config_RGB[m->atom_type[j]]));
        }
        if (!check_radius) continue;
        // The sphere's edge along the directions no bond leaves by: the
        // smallest distance to background.
        double edge = 1e9;
        for (int a = 0; a < 16; a++) {
            double ang = a * M_PI / 8;
            double dx = std::cos(ang), dy = std::sin(ang);
            double s = 0;
            while (s < 400) {
                int xx = (int)std::lround(p.x + dx * s), yy = (int)std::lround(p.y + dy * s);
                if (xx < 0 || yy < 0 || xx >= img.w || yy >= img.h) break;
                const unsigned char *c = img.at(xx, yy);
                if (c[0] + c[1] + c[2] < 40) break;
                s += 0.25;
            }
            if (s < edge) edge = s;
        }
        EXPECT_NEAR(edge, p.r, 2.0);
    }
}

const double identity_q[4] = {0, 0, 0, 1};

int m_type(int atom)
{
    return view()->model->atom_type[atom];
}

void reset_view()
{
    model_data *md = view();
    for (int k = 0; k < 3; k++) md->quat[k] = 0;
    md->quat[3] = 1;
    zoom_out(md);
    model *m = md->model;
    for (int i = 0; i < 4; i++) m->pick_atoms[i] = -1;
    for (int i = 0; i < 3; i++) m->pick_bonds[i] = -1;
    viewer_redraw(the_main_window());
    pump(3);
}

// ------------------------------------------------------------ synthetic events

// Delivers an event made here to the main GL area, as if the pointer did it.
void deliver(GdkEvent *ev)
{
    ev->any.window = GDK_WINDOW(g_object_ref(area()->window));
    ev->any.send_event = TRUE;
    gtk_main_do_event(ev);
    gdk_event_free(ev);
}

void send_button(GdkEventType type, int button, double x, double y, guint state = 0)
{
    GdkEvent *ev = gdk_event_new(type);
    ev->button.time = GDK_CURRENT_TIME;
    ev->button.x = x;
    ev->button.y = y;
    ev->button.button = button;
    ev->button.state = state;
    ev->button.device = gdk_device_get_core_pointer();
    deliver(ev);
}

void send_motion(double x, double y, guint state)
{
    GdkEvent *ev = gdk_event_new(GDK_MOTION_NOTIFY);
    ev->motion.time = GDK_CURRENT_TIME;
    ev->motion.x = x;
    ev->motion.y = y;
    ev->motion.state = state;
    ev->motion.is_hint = FALSE;
    ev->motion.device = gdk_device_get_core_pointer();
    deliver(ev);
}

void click(double x, double y)
{
    send_button(GDK_BUTTON_PRESS, 1, x, y);
    send_button(GDK_BUTTON_RELEASE, 1, x, y, GDK_BUTTON1_MASK);
    pump(2);
}

projected atom_pixel(int i, const double q[4] = identity_q)
{
    model_data *md = view();
    GtkWidget *a = area();
    model *m = md->model;
    return project(m->atom_coords[i], 0, q, md->distance, md->look_at, a->allocation.width,
                   a->allocation.height);
}

std::string info_view_text()
{
    GtkWidget *info =
        GTK_WIDGET(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::info_text));
    GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(info));
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(b, &s, &e);
    gchar *t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
    std::string out = t;
    g_free(t);
    return out;
}

// The number after the "=" of the info text's line holding key (NaN when
// there is none).
double info_value(const std::string &key)
{
    std::string t = info_view_text();
    size_t k = t.find(key);
    if (k == std::string::npos) return NAN;
    size_t eq = t.find('=', k);
    if (eq == std::string::npos) return NAN;
    return std::strtod(t.c_str() + eq + 1, nullptr);
}

double dist(const double *a, const double *b)
{
    double s = 0;
    for (int k = 0; k < 3; k++) s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

// Angle at b in degrees.
double angle_at(const double *a, const double *b, const double *c)
{
    double u[3], v[3], uv = 0, uu = 0, vv = 0;
    for (int k = 0; k < 3; k++) {
        u[k] = a[k] - b[k];
        v[k] = c[k] - b[k];
        uv += u[k] * v[k];
        uu += u[k] * u[k];
        vv += v[k] * v[k];
    }
    return std::acos(uv / std::sqrt(uu * vv)) * 180.0 / M_PI;
}

// Dihedral a-b-c-d in degrees (IUPAC sign).
double dihedral(const double *a, const double *b, const double *c, const double *d)
{
    double b1[3], b2[3], b3[3];
    for (int k = 0; k < 3; k++) {
        b1[k] = b[k] - a[k];
        b2[k] = c[k] - b[k];
        b3[k] = d[k] - c[k];
    }
    auto cross = [](const double *x, const double *y, double *o) {
        o[0] = x[1] * y[2] - x[2] * y[1];
        o[1] = x[2] * y[0] - x[0] * y[2];
        o[2] = x[0] * y[1] - x[1] * y[0];
    };
    double n1[3], n2[3], m1[3];
    cross(b1, b2, n1);
    cross(b2, b3, n2);
    double l2 = std::sqrt(b2[0] * b2[0] + b2[1] * b2[1] + b2[2] * b2[2]);
    double u[3] = {b2[0] / l2, b2[1] / l2, b2[2] / l2};
    cross(n1, u, m1);
    double x = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
    double y = m1[0] * n2[0] + m1[1] * n2[1] + m1[2] * n2[2];
    return std::atan2(y, x) * 180.0 / M_PI;
}

// ------------------------------------------------------------ set-up

// The shipped configuration, its converter found under VEL_ROOT, in a home
// of the test's own.
class viewer_env : public ::testing::Environment {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/velmol_viewer_XXXXXX";
        scratch = mkdtemp(tmpl);
        std::string home = scratch + "/home", root = scratch + "/vel";
        mkdir(home.c_str(), 0700);
        mkdir(root.c_str(), 0700);
        mkdir((root + "/VELMOL").c_str(), 0700);
        mkdir((root + "/VELMOL/bin").c_str(), 0700);
        EXPECT_EQ(symlink((bin_dir + "/logsift").c_str(), (root + "/VELMOL/bin/logsift").c_str()), 0);
        setenv("HOME", home.c_str(), 1);
        setenv("VEL_ROOT", root.c_str(), 1);
        setenv("VELMOL_CONF", (src_dir + "/velmol/data/velmol.conf").c_str(), 1);
        set_file_dialog_runner(run_chooser, nullptr);
        // Message boxes are answered in every case, also in a case run on
        // its own.
        g_timeout_add(20, answer_boxes, nullptr);
    }
    void TearDown() override
    {
        // VIEWER_GUITEST_KEEP=1 leaves the captures to look at.
        if (std::getenv("VIEWER_GUITEST_KEEP")) {
            std::fprintf(stderr, "captures kept in %s\n", scratch.c_str());
            return;
        }
        std::string cmd = "rm -rf '" + scratch + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", scratch.c_str());
    }
};

int start(std::vector<std::string> words, int *status)
{
    std::vector<char *> argv;
    static char prog[] = "velmol";
    argv.push_back(prog);
    for (auto &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    return velmol_start((int)argv.size() - 1, argv.data(), program_config(), status);
}

// ------------------------------------------------------------ tests

TEST(Viewer, MainRoadOpensTheExampleThroughLogsift)
{
    g_timeout_add(20, answer_boxes, nullptr);
    int status = -5;
    ASSERT_EQ(start({"--view", example_out}, &status), 1);
    EXPECT_EQ(status, 0);
    main_window = window_of_factory();
    ASSERT_NE(main_window, nullptr);
    pump(30);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(the_main_window())), ("VELMol: " + example_out).c_str());
    model *m = view()->model;
    ASSERT_EQ(m->nr_atoms, 3);
    EXPECT_EQ(m->atom_type[0], 7);                    // O
    EXPECT_EQ(m->calc_data->disp_opt->draw_mode, 5);  // the configuration's mol_mode
    // the example has an optimisation history, frequencies and NMR
    EXPECT_TRUE(gtk_widget_is_sensitive(item("/Window/Optimization Hist.")));
    EXPECT_TRUE(gtk_widget_is_sensitive(item("/Window/Vib. Frequencies")));
    EXPECT_TRUE(gtk_widget_is_sensitive(item("/Window/Job Output")));
    EXPECT_FALSE(gtk_widget_is_sensitive(item("/Window/Dynamics Trajectory")));
    reset_view();
    image img = popup_capture();
    GtkWidget *a = area();
    EXPECT_EQ(img.w, a->allocation.width);
    EXPECT_EQ(img.h, a->allocation.height);
    check_picture(img, identity_q, true);
}

TEST(Viewer, DragTurnsByTheTrackball)
{
    reset_view();
    GtkWidget *a = area();
    int w = a->allocation.width, h = a->allocation.height;
    int x0 = w / 2 - 40, y0 = h / 2 - 20, x1 = w / 2 + 30, y1 = h / 2 + 10;
    send_motion(x0, y0, 0);
    send_button(GDK_BUTTON_PRESS, 1, x0, y0);
    send_motion(x1, y1, GDK_BUTTON1_MASK);
    send_button(GDK_BUTTON_RELEASE, 1, x1, y1, GDK_BUTTON1_MASK);
    pump(3);
    double q[4];
    test_trackball((2.0 * x0 - w) / w, (h - 2.0 * y0) / h, (2.0 * x1 - w) / w, (h - 2.0 * y1) / h, q);
    model_data *md = view();
    for (int k = 0; k < 4; k++) EXPECT_NEAR(md->quat[k], q[k], 1e-5) << k;
    image img = direct_capture();
    check_picture(img, q, false);
    // Shift turns about the viewing axis by dy/h * 400 degrees.
    reset_view();
    send_motion(x0, y0, 0);
    send_button(GDK_BUTTON_PRESS, 1, x0, y0, GDK_SHIFT_MASK);
    send_motion(x0, y0 + 10, GDK_BUTTON1_MASK | GDK_SHIFT_MASK);
    send_button(GDK_BUTTON_RELEASE, 1, x0, y0 + 10, GDK_BUTTON1_MASK | GDK_SHIFT_MASK);
    double ang = 10.0 / h * 400.0 * M_PI / 180.0;
    EXPECT_NEAR(md->quat[2], std::sin(ang / 2), 1e-5);
    EXPECT_NEAR(md->quat[3], std::cos(ang / 2), 1e-5);
    reset_view();
}

TEST(Viewer, MiddleButtonZoomStaysInItsBounds)
{
    reset_view();
    model_data *md = view();
    GtkWidget *a = area();
    int h = a->allocation.height, x = a->allocation.width / 2;
    float start_d = md->distance;
    send_motion(x, h / 2, 0);
    send_button(GDK_BUTTON_PRESS, 2, x, h / 2);
    send_motion(x, h / 2 + h / 4, GDK_BUTTON2_MASK);
    EXPECT_NEAR(md->distance, start_d + 10.0f, 1e-3);
    // Far upwards, again and again (the pointer taken back without a button).
    for (int i = 0; i < 5; i++) {
        send_motion(x, 2 * h, 0);
        send_motion(x, 0, GDK_BUTTON2_MASK);
    }
    EXPECT_FLOAT_EQ(md->distance, 5.0f);
    for (int i = 0; i < 5; i++) {
        send_motion(x, 0, 0);
        send_motion(x, 2 * h, GDK_BUTTON2_MASK);
    }
    EXPECT_FLOAT_EQ(md->distance, 120.0f);
    send_button(GDK_BUTTON_RELEASE, 2, x, 0, GDK_BUTTON2_MASK);
    reset_view();
}

TEST(Viewer, ClicksPickAtomsBondsAndNothing)
{
    // The info text shown first: it takes its height from the GL area.
    set_item("/Window/Info", true);
    pump(10);
    reset_view();
    model *m = view()->model;
    projected o = atom_pixel(0), h1 = atom_pixel(1), h2 = atom_pixel(2);
    click(h1.x, h1.y);
    EXPECT_EQ(m->pick_atoms[0], 1);
    click(o.x, o.y);
    click(h2.x, h2.y);
    EXPECT_EQ(m->pick_atoms[0], 2);
    EXPECT_EQ(m->pick_atoms[1], 0);
    EXPECT_EQ(m->pick_atoms[2], 1);
    // The info text measures what is picked: the H-O-H angle here, at the
    // second slot's atom.
    double **c = m->atom_coords;
    EXPECT_NEAR(info_value("Distance"), dist(c[2], c[0]) * BOHR_TO_ANG, 1e-3) << info_view_text();
    EXPECT_NEAR(info_value("Angle"), angle_at(c[2], c[0], c[1]), 1e-3) << info_view_text();
    click(h2.x, h2.y);  // deselect H3: O and H2 are left
    EXPECT_EQ(m->pick_atoms[0], 0);
    EXPECT_EQ(m->pick_atoms[1], 1);
    EXPECT_EQ(m->pick_atoms[2], -1);
    EXPECT_NEAR(info_value("Distance"), dist(c[0], c[1]) * BOHR_TO_ANG, 1e-3) << info_view_text();
    EXPECT_TRUE(std::isnan(info_value("Angle")));

    // A bond: the middle of O-H2 picks its row and empties the atom slots.
    int bond = -1;
    for (int j = 0; j < m->nr_bonds; j++)
        if ((m->bonds[j][0] == 0 && m->bonds[j][1] == 1) || (m->bonds[j][0] == 1 && m->bonds[j][1] == 0))
            bond = j;
    ASSERT_GE(bond, 0);
    // the middle of the bond's part that no sphere covers
    int mode = m->calc_data->disp_opt->draw_mode;
    double ro = get_atom_radius(mode, m->atom_type, 0, m->nr_atoms),
           rh = get_atom_radius(mode, m->atom_type, 1, m->nr_atoms);
    double len = 0, gap[3];
    for (int k = 0; k < 3; k++) len += std::pow(m->atom_coords[1][k] - m->atom_coords[0][k], 2);
    len = std::sqrt(len);
    double t = (ro + (len - ro - rh) / 2) / len;
    for (int k = 0; k < 3; k++)
        gap[k] = m->atom_coords[0][k] + t * (m->atom_coords[1][k] - m->atom_coords[0][k]);
    projected g = project(gap, 0, identity_q, view()->distance, view()->look_at, area()->allocation.width,
                          area()->allocation.height);
    click(g.x, g.y);
    EXPECT_EQ(m->pick_bonds[0], bond);
    // the click emptied the atom slots; the measurement overlay of the
    // redraw fills them with the bond's atoms
    EXPECT_EQ(std::min(m->pick_atoms[0], m->pick_atoms[1]), 0);
    EXPECT_EQ(std::max(m->pick_atoms[0], m->pick_atoms[1]), 1);
    EXPECT_EQ(m->pick_atoms[2], -1);
    // Empty space empties everything.
    click(5, 5);
    EXPECT_EQ(m->pick_bonds[0], -1);
    EXPECT_EQ(m->pick_atoms[0], -1);
    set_item("/Window/Info", false);
    pump(10);
}

TEST(Viewer, InfoTextOfFourPickedAtoms)
{
    // hydrogen peroxide, skewed so that the torsion is neither 0 nor 180
    std::string h2o2 = scratch + "/h2o2.vlm";
    vel_test::write_file(h2o2,
                         "$coord 1.0\n"
                         "  0.000  0.700  0.000 o\n"
                         "  0.000 -0.700  0.000 o\n"
                         "  0.900  0.950  0.150 h\n"
                         " -0.300 -0.950  0.880 h\n"
                         "$end\n");
    ASSERT_EQ(open_into_viewer(program_config(), the_main_window(), h2o2.c_str()), 1);
    reset_view();
    model *m = view()->model;
    ASSERT_EQ(m->nr_atoms, 4);
    set_item("/Window/Info", true);
    pump(10);
    for (int a : {2, 0, 1, 3}) {
        projected p = atom_pixel(a);
        click(p.x, p.y);
    }
    ASSERT_EQ(m->pick_atoms[0], 3);
    ASSERT_EQ(m->pick_atoms[3], 2);
    double **c = m->atom_coords;
    EXPECT_NEAR(info_value("Distance"), dist(c[3], c[1]) * BOHR_TO_ANG, 1e-3) << info_view_text();
    EXPECT_NEAR(info_value("Angle"), angle_at(c[3], c[1], c[0]), 1e-3) << info_view_text();
    // the sign follows the system's convention; the size is the dihedral's
    double t = dihedral(c[3], c[1], c[0], c[2]);
    EXPECT_GT(std::fabs(t), 10.0);
    EXPECT_LT(std::fabs(t), 170.0);
    EXPECT_NEAR(std::fabs(info_value("Torsion")), std::fabs(t), 1e-3) << info_view_text();
    set_item("/Window/Info", false);
    pump(10);
    ASSERT_EQ(open_into_viewer(program_config(), the_main_window(), example_out.c_str()), 1);
    reset_view();
}

TEST(Viewer, DoubleClickDeselectsAndFlickSpins)
{
    reset_view();
    model_data *md = view();
    model *m = md->model;
    projected o = atom_pixel(0);
    click(o.x, o.y);
    ASSERT_EQ(m->pick_atoms[0], 0);
    send_button(GDK_BUTTON_PRESS, 1, o.x, o.y);
    send_button(GDK_2BUTTON_PRESS, 1, o.x, o.y);
    send_button(GDK_BUTTON_RELEASE, 1, o.x, o.y, GDK_BUTTON1_MASK);
    pump(2);
    EXPECT_EQ(m->pick_atoms[0], -1);

    // A release, then a move of more than 200 pixels in the same tenth of a
    // second (the clock stands still here): free spin.
    struct fixed {
        static void now(long *s, long *us)
        {
            *s = 1000;
            *us = 500000;
        }
    };
    set_viewer_clock(fixed::now);
    disp_opt *d = m->calc_data->disp_opt;
    GtkWidget *a = area();
    int w = a->allocation.width, h = a->allocation.height;
    send_motion(w / 2 - 150, h / 2, 0);
    send_button(GDK_BUTTON_PRESS, 1, w / 2 - 150, h / 2);
    send_motion(w / 2 - 140, h / 2, GDK_BUTTON1_MASK);
    send_button(GDK_BUTTON_RELEASE, 1, w / 2 - 140, h / 2, GDK_BUTTON1_MASK);
    send_motion(w / 2 + 50, h / 2, 0);  // 190 pixels: no flick
    EXPECT_EQ(d->free_spin, 0);
    send_motion(w / 2 + 150, h / 2, 0);
    set_viewer_clock(nullptr);
    ASSERT_EQ(d->free_spin, 1);
    EXPECT_NE(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::tag_spin_free), nullptr);
    // the axis: the trackball of the drag from the release to here
    double q[4];
    test_trackball((2.0 * (w / 2 - 140) - w) / w, 0.0 + (h - 2.0 * (h / 2)) / h,
                   (2.0 * (w / 2 + 150) - w) / w, (h - 2.0 * (h / 2)) / h, q);
    for (int k = 0; k < 4; k++) EXPECT_NEAR(d->spin_quat[k], q[k], 1e-5) << k;
    float q0[4];
    std::memcpy(q0, md->quat, sizeof q0);
    pump_until([&] { return !(std::memcmp(q0, md->quat, sizeof q0) == 0); });
    EXPECT_NE(std::memcmp(q0, md->quat, sizeof q0), 0);  // it turns
    send_button(GDK_BUTTON_PRESS, 1, 5, 5);              // a press stops it
    send_button(GDK_BUTTON_RELEASE, 1, 5, 5, GDK_BUTTON1_MASK);
    EXPECT_EQ(d->free_spin, 0);
    EXPECT_EQ(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::tag_spin_free), nullptr);
    reset_view();
}

TEST(Viewer, AxisSpinFromThePopup)
{
    reset_view();
    model_data *md = view();
    GtkWidget *x = GTK_WIDGET(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::xspin_menu));
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(x), TRUE);
    EXPECT_EQ(md->model->calc_data->disp_opt->spin_x, 1);
    EXPECT_NE(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::tag_spin), nullptr);
    pump_until([&] { return !(md->quat[0] == 0.0f); });
    EXPECT_GT(md->quat[0], 0.0f);  // about x by the x step
    EXPECT_FLOAT_EQ(md->quat[1], 0.0f);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(x), FALSE);
    pump_until(
        [&] { return !(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::tag_spin)); });
    EXPECT_EQ(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::tag_spin), nullptr);
    reset_view();
}

TEST(Viewer, EveryViewModeFromMenuAndToolbar)
{
    reset_view();
    disp_opt *d = view()->model->calc_data->disp_opt;
    for (int mode = 0; mode < 9; mode++) {
        SCOPED_TRACE(view_mode_name(mode));
        std::string path = std::string("/Display/View Mode/") + view_mode_name(mode);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item(path.c_str())), TRUE);
        pump(2);
        EXPECT_EQ(d->draw_mode, mode);
        EXPECT_EQ(view()->switches.mol_mode, mode);
        GtkWidget *button = GTK_WIDGET(g_object_get_data(G_OBJECT(the_main_window()), view_mode_name(mode)));
        EXPECT_TRUE(active(button));
        image img = direct_capture();
        // Spheres in every mode but the line modes, whose atoms are ends of lines.
        if (!mode_draws_lines(mode)) {
            check_picture(img, identity_q, false);
        } else {
            projected o = atom_pixel(0);
            EXPECT_FALSE(is_background(img.at((int)o.x, (int)o.y), program_config().viewer_RGB));
        }
    }
    // From the toolbar: the button ticks the menu item, whose callback acts.
    GtkWidget *cpk = GTK_WIDGET(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::key_CPK));
    gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(cpk), TRUE);
    pump(2);
    EXPECT_EQ(d->draw_mode, 0);
    EXPECT_TRUE(active(item("/Display/View Mode/CPK")));
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item("/Display/View Mode/Ball&StickII")), TRUE);
    pump(2);
}

TEST(Viewer, LabelsAxesAndHydrogenHide)
{
    reset_view();
    disp_opt *d = view()->model->calc_data->disp_opt;
    struct {
        const char *path, *key;
        int *flag, *option;
    } rows[3] = {{"/Display/Labels", "Labels", &d->labels_shown, &view()->switches.labels},
                 {"/Display/Coordinates", "Coordinates", &d->coords_shown, &view()->switches.coordinates},
                 {"/Display/Hydrogen Hide", "Hydrogen Hide", &d->h_hide, &view()->switches.hydro_hide}};
    for (auto &r : rows) {
        SCOPED_TRACE(r.path);
        GtkWidget *button = GTK_WIDGET(g_object_get_data(G_OBJECT(the_main_window()), r.key));
        set_item(r.path, true);
        EXPECT_EQ(*r.flag, 1);
        EXPECT_EQ(*r.option, 1);
        EXPECT_TRUE(active(button));
        gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(button), FALSE);
        pump(2);
        EXPECT_EQ(*r.flag, 0);
        EXPECT_EQ(*r.option, 0);
        EXPECT_FALSE(active(item(r.path)));
    }
    // What the picture shows: hidden hydrogens leave background at their centres.
    image before = direct_capture();
    set_item("/Display/Hydrogen Hide", true);
    image hidden = direct_capture();
    projected h1 = atom_pixel(1);
    const unsigned char *b = before.at((int)h1.x, (int)h1.y), *f = hidden.at((int)h1.x, (int)h1.y);
    EXPECT_FALSE(is_background(b, program_config().viewer_RGB));
    // hidden hydrogens are drawn nearly transparent
    EXPECT_LT(f[0] + f[1] + f[2], (b[0] + b[1] + b[2]) / 4);
    set_item("/Display/Hydrogen Hide", false);
    // Labels and axes draw something where the plain picture has background.
    set_item("/Display/Labels", true);
    image labelled = direct_capture();
    set_item("/Display/Labels", false);
    set_item("/Display/Coordinates", true);
    image axes = direct_capture();
    set_item("/Display/Coordinates", false);
    auto differs = [&](const image &a) {
        size_t n = 0;
        for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < before.rgb.size(); i += 3)
            if (std::abs((int)a.rgb[i] - before.rgb[i]) + std::abs((int)a.rgb[i + 1] - before.rgb[i + 1]) >
                60)
                n++;
        return n;
    };
    EXPECT_GT(differs(labelled), 10u);
    EXPECT_GT(differs(axes), 10u);
}

TEST(Viewer, GraphicsOptionsWindow)
{
    reset_view();
    model_data *md = view();
    disp_opt *d = md->model->calc_data->disp_opt;
    set_item("/Options/Graphics", true);
    GtkWidget *g = static_cast<GtkWidget *>(d->graphics_window);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(g));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(g)), "Graphics Options");
    auto adj = [&](const char *label) { return GTK_ADJUSTMENT(g_object_get_data(G_OBJECT(g), label)); };
    ASSERT_NE(adj("Sphere Quality"), nullptr);
    gtk_adjustment_set_value(adj("Sphere Quality"), 12);
    EXPECT_EQ(d->sphere_quality, 12);
    gtk_adjustment_set_value(adj("Perspective Angle"), 30);
    EXPECT_EQ(md->model->anim_opt->persp_angle, 30);
    gtk_adjustment_set_value(adj("Fog Density"), 0.0);
    EXPECT_FLOAT_EQ(d->fog_density, 0.0f);
    gtk_adjustment_set_value(adj("Spin Speed Y-axis:"), -0.05);
    EXPECT_FLOAT_EQ(d->spin_speed[1], -0.05f);
    // the speed sliders reach 100 and no further
    gtk_adjustment_set_value(adj("Free Spin Speed:"), 150);
    EXPECT_EQ(md->model->anim_opt->spin_speed_free, 100);
    gtk_adjustment_set_value(adj("Free Spin Speed:"), 10);
    gtk_adjustment_set_value(adj("Animation Speed:"), 20);
    EXPECT_EQ(md->model->anim_opt->anim_speed, 20);
    // no stereo: the eye separation is greyed
    GtkWidget *eye = GTK_WIDGET(g_object_get_data(G_OBJECT(g), velmol::object_key::eye_scale));
    EXPECT_FALSE(gtk_widget_is_sensitive(eye));
    // a narrower view angle draws the molecule larger: the picture changes
    // as the test-side projection says
    image img = direct_capture();
    GtkWidget *a = area();
    double f = 1.0 / std::tan(15.0 * M_PI / 180.0), f45 = 1.0 / std::tan(22.5 * M_PI / 180.0);
    projected o45 = atom_pixel(1);
    double cx = a->allocation.width / 2.0, cy = a->allocation.height / 2.0;
    double ox = cx + (o45.x - cx) * f / f45, oy = cy + (o45.y - cy) * f / f45;
    const unsigned char *px = img.at((int)std::lround(ox), (int)std::lround(oy));
    EXPECT_GT(cosine(px, config_elements.config_RGB[m_type(1)]), 0.95);
    // closing by the window manager unticks the item and keeps the window
    GdkEvent *ev = gdk_event_new(GDK_DELETE);
    ev->any.window = GDK_WINDOW(g_object_ref(g->window));
    ev->any.send_event = TRUE;
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    pump(3);
    EXPECT_FALSE(active(item("/Options/Graphics")));
    EXPECT_FALSE(gtk_widget_get_visible(g));
    set_item("/Options/Graphics", true);
    EXPECT_EQ(d->graphics_window, (void *)g);
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adj("Sphere Quality")), 12);
    gtk_adjustment_set_value(adj("Sphere Quality"), 26);
    gtk_adjustment_set_value(adj("Perspective Angle"), 45);
    gtk_adjustment_set_value(adj("Fog Density"), 0.01);
    gtk_adjustment_set_value(adj("Animation Speed:"), 10);
    set_item("/Options/Graphics", false);
    reset_view();
}

TEST(Viewer, FreeSpinSpeedChangeStartsItsTimerAgain)
{
    reset_view();
    disp_opt *d = view()->model->calc_data->disp_opt;
    struct fixed {
        static void now(long *s, long *us)
        {
            *s = 2000;
            *us = 100;
        }
    };
    set_viewer_clock(fixed::now);
    GtkWidget *a = area();
    int w = a->allocation.width, h = a->allocation.height;
    send_motion(w / 2 - 150, h / 2, 0);
    send_button(GDK_BUTTON_PRESS, 1, w / 2 - 150, h / 2);
    send_button(GDK_BUTTON_RELEASE, 1, w / 2 - 150, h / 2, GDK_BUTTON1_MASK);
    send_motion(w / 2 + 150, h / 2 + 10, 0);
    set_viewer_clock(nullptr);
    ASSERT_EQ(d->free_spin, 1);
    gpointer before = g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::tag_spin_free);
    set_item("/Options/Graphics", true);
    GtkWidget *g = static_cast<GtkWidget *>(d->graphics_window);
    GtkAdjustment *speed =
        GTK_ADJUSTMENT(g_object_get_data(G_OBJECT(g), velmol::object_key::Free_Spin_Speed));
    gtk_adjustment_set_value(speed, 100);
    gpointer after = g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::tag_spin_free);
    EXPECT_EQ(d->free_spin, 1);
    EXPECT_NE(after, nullptr);
    EXPECT_NE(after, before);
    gtk_adjustment_set_value(speed, 10);
    set_item("/Options/Graphics", false);
    send_button(GDK_BUTTON_PRESS, 3, 5, 5);  // the right button stops it too
    gtk_menu_popdown(
        GTK_MENU(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::popup_menu)));
    send_button(GDK_BUTTON_RELEASE, 3, 5, 5, GDK_BUTTON3_MASK);
    EXPECT_EQ(d->free_spin, 0);
    EXPECT_EQ(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::tag_spin_free), nullptr);
    pump(3);
    reset_view();
}

TEST(Viewer, FaceFrontTurnsToTheChosenAxis)
{
    reset_view();
    model_data *md = view();
    GtkWidget *button =
        GTK_WIDGET(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::Face_Front));
    ASSERT_NE(button, nullptr);
    GList *menus = gtk_menu_get_for_attach_widget(gtk_bin_get_child(GTK_BIN(button)));
    ASSERT_NE(menus, nullptr);
    GList *items = gtk_container_get_children(GTK_CONTAINER(menus->data));
    ASSERT_EQ(g_list_length(items), 3u);
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(g_list_nth_data(items, 0))));
    struct row {
        int choice;
        double q[4];
    } rows[] = {{1, {std::sin(M_PI / 4), 0, 0, std::cos(M_PI / 4)}},
                {2, {0, std::sin(3 * M_PI / 4), 0, std::cos(3 * M_PI / 4)}},
                {0, {0, 0, 0, 1}}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.choice);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(g_list_nth_data(items, r.choice)), TRUE);
        EXPECT_EQ(md->model->anim_opt->face_front, r.choice);
        md->quat[0] = 0.3f;  // some other view
        g_signal_emit_by_name(button, "clicked");
        pump(2);
        for (int k = 0; k < 4; k++) EXPECT_NEAR(md->quat[k], r.q[k], 1e-6) << k;
    }
    g_list_free(items);
    reset_view();
}

GtkWidget *find_toolbar(GtkWidget *w)
{
    if (GTK_IS_TOOLBAR(w)) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GtkWidget *found = nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = children; l && !found; l = l->next) found = find_toolbar(GTK_WIDGET(l->data));
    g_list_free(children);
    return found;
}

// The window's real toolbar holds the tables' slots in their order, each of
// its kind under its tooltip; every row's menu item is in the real menu, the
// Window menu in the table's order; a toolbar command's button ticks its
// menu item and the item its button.
TEST(Viewer, ToolbarAndMenuHoldTheTablesRowsInOrder)
{
    GtkWidget *win = the_main_window();
    ASSERT_NE(win, nullptr);
    GtkWidget *bar = find_toolbar(win);
    ASSERT_NE(bar, nullptr);
    std::vector<viewer_tool_slot> slots = viewer_toolbar_model();
    ASSERT_EQ(gtk_toolbar_get_n_items(GTK_TOOLBAR(bar)), (int)slots.size());
    for (size_t i = 0; i < slots.size(); i++) {
        SCOPED_TRACE(i);
        GtkToolItem *t = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), (int)i);
        if (slots[i].id == 0) {
            EXPECT_TRUE(GTK_IS_SEPARATOR_TOOL_ITEM(t));
            continue;
        }
        const char *kinds[] = {"GtkToolButton", "GtkToggleToolButton", "GtkRadioToolButton"};
        EXPECT_STREQ(G_OBJECT_TYPE_NAME(t), kinds[slots[i].kind]);
        // a tool item gives its tooltip to its inner button
        GtkWidget *inner = gtk_bin_get_child(GTK_BIN(t));
        gchar *tip = gtk_widget_get_tooltip_text(inner ? inner : GTK_WIDGET(t));
        EXPECT_STREQ(tip, slots[i].tip);
        g_free(tip);
        EXPECT_EQ(g_object_get_data(G_OBJECT(win), slots[i].tip), (gpointer)t);
    }

    std::vector<std::string> window_menu, expected = {"/Window/Info"};
    for (const result_window &row : result_window_table()) expected.push_back(row.menu_path);
    expected.push_back("/Window/sep2");
    expected.push_back("/Window/Job Output");
    GtkWidget *menu = gtk_item_factory_get_widget(item_factory, "/Window");
    ASSERT_NE(menu, nullptr);
    GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = children; l; l = l->next) {
        const gchar *path = gtk_item_factory_path_from_widget(GTK_WIDGET(l->data));
        if (path) window_menu.push_back(std::string(path).substr(std::strlen("<main>")));
    }
    g_list_free(children);
    EXPECT_EQ(window_menu, expected);
    for (const result_window &row : result_window_table()) {
        GtkWidget *w = item(row.menu_path);
        ASSERT_NE(w, nullptr) << row.menu_path;
        EXPECT_TRUE(GTK_IS_CHECK_MENU_ITEM(w)) << row.menu_path;
    }

    for (const char *path : {"/Display/Labels", "/Display/Coordinates", "/Display/Hydrogen Hide"}) {
        const viewer_toggle *t = viewer_toggle_on_menu(path);
        ASSERT_NE(t, nullptr) << path;
        GtkWidget *w = item(path);
        ASSERT_NE(w, nullptr) << path;
        EXPECT_TRUE(GTK_IS_CHECK_MENU_ITEM(w)) << path;
        GtkWidget *button = GTK_WIDGET(g_object_get_data(G_OBJECT(win), t->tool.tip));
        ASSERT_NE(button, nullptr) << path;
        EXPECT_FALSE(active(w)) << path;
        gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(button), TRUE);
        pump(2);
        EXPECT_TRUE(active(w)) << path;
        set_item(path, false);
        EXPECT_FALSE(active(button)) << path;
    }
    for (const viewer_toggle &t : viewer_toggles()) {
        if (!t.menu_path) continue;
        GtkWidget *w = item(t.menu_path);
        ASSERT_NE(w, nullptr) << t.menu_path;
        EXPECT_EQ(GTK_IS_CHECK_MENU_ITEM(w) ? 1 : 0, t.tool.kind) << t.menu_path;
    }
}

TEST(Viewer, SaveSettingsWritesTheDisplayToggles)
{
    std::string conf = std::string(std::getenv("HOME")) + "/.velmol/velmol.conf";
    for (int on : {1, 0}) {
        SCOPED_TRACE(on);
        set_item("/Display/Hydrogen Hide", on);
        EXPECT_EQ(view()->switches.hydro_hide, on);
        box_texts().clear();
        gtk_menu_item_activate(GTK_MENU_ITEM(item("/Display/Save Settings")));
        pump(3);
        EXPECT_TRUE(said("Custom configuration written to file:\n\n" + conf));
        std::string text = vel_test::read_file(conf);
        size_t k = text.find("hydro_hide");
        ASSERT_NE(k, std::string::npos);
        EXPECT_EQ(std::atoi(text.c_str() + k + 10), on);
    }
    // the written file is the one read first from now on: take it away
    unlink(conf.c_str());
}

// Each window keeps its own display switches: a second window starts from
// the configuration's, whatever the first one's menus chose; its menus
// leave the first one's alone, and its Save Settings writes its own.
TEST(Viewer, EachWindowKeepsItsOwnSwitches)
{
    GtkWidget *first = the_main_window();
    reset_view();
    const option_switches defaults = program_config().switches;
    ASSERT_NE(defaults.mol_mode, 0);
    set_item("/Display/View Mode/CPK", true);
    set_item("/Display/Labels", !defaults.labels);
    ASSERT_EQ(view(first)->switches.mol_mode, 0);
    int status = 0;
    ASSERT_EQ(start({"--view", example_vlm}, &status), 1);
    GtkWidget *second = window_of_factory();
    ASSERT_NE(second, first);
    pump(10);
    disp_opt *d2 = view(second)->model->calc_data->disp_opt;
    EXPECT_EQ(view(second)->switches.mol_mode, defaults.mol_mode);
    EXPECT_EQ(d2->draw_mode, defaults.mol_mode);
    EXPECT_EQ(view(second)->switches.labels, defaults.labels);
    EXPECT_EQ(d2->labels_shown, defaults.labels);
    // the menu bar the items are found in is the second window's now
    set_item("/Display/Hydrogen Hide", !defaults.hydro_hide);
    set_item("/Display/View Mode/Tube", true);
    EXPECT_EQ(view(second)->switches.hydro_hide, !defaults.hydro_hide);
    EXPECT_EQ(view(second)->switches.mol_mode, 3);
    EXPECT_EQ(view(first)->switches.hydro_hide, defaults.hydro_hide);
    EXPECT_EQ(view(first)->switches.mol_mode, 0);
    EXPECT_EQ(view(first)->model->calc_data->disp_opt->draw_mode, 0);
    EXPECT_EQ(view(first)->switches.labels, !defaults.labels);
    std::string conf = std::string(std::getenv("HOME")) + "/.velmol/velmol.conf";
    box_texts().clear();
    gtk_menu_item_activate(GTK_MENU_ITEM(item("/Display/Save Settings")));
    pump(3);
    EXPECT_TRUE(said("Custom configuration written to file:\n\n" + conf));
    // (read as text: reading a configuration would reset the element tables
    // the other cases draw with)
    std::string text = vel_test::read_file(conf);
    auto saved = [&text](const char *key) {
        size_t k = text.find(std::string("\n") + key);
        return k == std::string::npos ? -1 : std::atoi(text.c_str() + k + 1 + std::strlen(key));
    };
    EXPECT_EQ(saved("mol_mode"), 3);
    EXPECT_EQ(saved("hydro_hide"), !defaults.hydro_hide);
    EXPECT_EQ(saved("labels"), defaults.labels);
    unlink(conf.c_str());
    gtk_widget_destroy(second);
    pump(3);
    ASSERT_EQ(window_of_factory(), first);
    main_window = first;
    // the first window's choices back as they were
    set_item("/Display/Labels", defaults.labels);
    set_item((std::string("/Display/View Mode/") + view_mode_name(defaults.mol_mode)).c_str(), true);
    EXPECT_EQ(view(first)->switches.mol_mode, defaults.mol_mode);
}

int count_of(const std::string &text, const std::string &part);

// A home that cannot hold .velmol (here a file): what the configuration
// code says on the way goes to standard error, and the save's one error
// box names the file it could not write.
TEST(Viewer, SaveSettingsThatCannotWriteShowsOneBox)
{
    ASSERT_NE(the_main_window(), nullptr);  // started with a home that holds it
    std::string keep = std::getenv("HOME");
    std::string home = scratch + "/home_is_a_file";
    vel_test::write_file(home, "");
    setenv("HOME", home.c_str(), 1);
    box_texts().clear();
    box_types().clear();
    testing::internal::CaptureStderr();
    gtk_menu_item_activate(GTK_MENU_ITEM(item("/Display/Save Settings")));
    pump(3);
    std::string err = testing::internal::GetCapturedStderr();
    setenv("HOME", keep.c_str(), 1);
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "Cannot write custom configuration file:\n\n" + home + "/velmol.conf\n");
    EXPECT_EQ(box_types()[0], GTK_MESSAGE_ERROR);
    EXPECT_EQ(count_of(err, "Cannot create local configuration directory:\n" + home + "\n"), 2) << err;
    EXPECT_EQ(count_of(err, "Cannot write " + home + "/velmol.conf, configuration file.\n"), 1) << err;
}

TEST(Viewer, BackgroundColourAndCancel)
{
    reset_view();
    float old[3] = {program_config().viewer_RGB[0], program_config().viewer_RGB[1],
                    program_config().viewer_RGB[2]};
    gtk_menu_item_activate(GTK_MENU_ITEM(item("/Options/Background")));
    pump(3);
    GtkWidget *dialog =
        GTK_WIDGET(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::color_dialog));
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Display Backgound Color");
    GtkWidget *sel = GTK_COLOR_SELECTION_DIALOG(dialog)->colorsel;
    GdkColor blue = {0, 0, 0, 65535};
    gtk_color_selection_set_current_color(GTK_COLOR_SELECTION(sel), &blue);
    pump(3);
    EXPECT_FLOAT_EQ(program_config().viewer_RGB[2], 1.0f);
    image img = direct_capture();
    EXPECT_GT(img.at(0, 0)[2], 240);
    EXPECT_LT(img.at(0, 0)[0], 15);
    gtk_button_clicked(GTK_BUTTON(GTK_COLOR_SELECTION_DIALOG(dialog)->cancel_button));
    pump(3);
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(program_config().viewer_RGB[k], old[k]);
    image back = direct_capture();
    EXPECT_TRUE(is_background(back.at(0, 0), old));
}

// Two colour dialogs open at once: Cancel in each restores the colour that
// dialog opened with, not the one the other dialog opened with.
TEST(Viewer, TwoColourDialogsCancelTheirOwn)
{
    reset_view();
    float *bg = program_config().viewer_RGB, *graph = program_config().menug_RGB;
    // the configuration's colours back afterwards: the later cases' picture
    // checks take its dark background
    struct colours_kept {
        float *bg, *graph;
        float kept_bg[3], kept_graph[3];
        colours_kept(float *b, float *g) : bg(b), graph(g)
        {
            std::copy(b, b + 3, kept_bg);
            std::copy(g, g + 3, kept_graph);
        }
        ~colours_kept()
        {
            std::copy(kept_bg, kept_bg + 3, bg);
            std::copy(kept_graph, kept_graph + 3, graph);
        }
    } keep(bg, graph);
    const float bg_old[3] = {0.1f, 0.2f, 0.3f}, graph_old[3] = {0.7f, 0.6f, 0.5f};
    for (int k = 0; k < 3; k++) {
        bg[k] = bg_old[k];
        graph[k] = graph_old[k];
    }
    gtk_menu_item_activate(GTK_MENU_ITEM(item("/Options/Background")));
    pump(3);
    GtkWidget *first =
        GTK_WIDGET(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::color_dialog));
    ASSERT_NE(first, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(item("/Options/Graph Background")));
    pump(3);
    GtkWidget *second =
        GTK_WIDGET(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::color_dialog));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    GdkColor blue = {0, 0, 0, 65535};
    gtk_color_selection_set_current_color(GTK_COLOR_SELECTION(GTK_COLOR_SELECTION_DIALOG(first)->colorsel),
                                          &blue);
    gtk_color_selection_set_current_color(GTK_COLOR_SELECTION(GTK_COLOR_SELECTION_DIALOG(second)->colorsel),
                                          &blue);
    pump(3);
    EXPECT_FLOAT_EQ(bg[2], 1.0f);
    EXPECT_FLOAT_EQ(graph[2], 1.0f);
    gtk_button_clicked(GTK_BUTTON(GTK_COLOR_SELECTION_DIALOG(first)->cancel_button));
    pump(3);
    gtk_button_clicked(GTK_BUTTON(GTK_COLOR_SELECTION_DIALOG(second)->cancel_button));
    pump(3);
    for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(bg[k], bg_old[k]);
        EXPECT_FLOAT_EQ(graph[k], graph_old[k]);
    }
}

TEST(Viewer, BondingMethods)
{
    reset_view();
    model *m = view()->model;
    int file_bonds = m->nr_bonds;
    EXPECT_EQ(file_bonds, 2);
    set_item("/Display/Bonding/Distance based II", true);
    EXPECT_EQ(m->calc_data->bond_mode, 4);
    EXPECT_EQ(m->nr_bonds, 2);  // water by the distance test
    m->nr_bonds = 0;            // as if nothing were bonded
    set_item("/Display/Bonding/Distance based", true);
    EXPECT_EQ(m->nr_bonds, 2);
    set_item("/Display/Bonding/UFF based", true);
    EXPECT_EQ(m->ffld, 1);
    {
        // the rule's bonds come with the symbols accepted in their window
        GtkWidget *symbols = nullptr;
        GList *tops = gtk_window_list_toplevels();
        for (GList *l = tops; l; l = l->next) {
            const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
            if (t && std::strcmp(t, "Force Field Symbols") == 0 &&
                gtk_widget_get_visible(GTK_WIDGET(l->data)))
                symbols = GTK_WIDGET(l->data);
        }
        g_list_free(tops);
        ASSERT_NE(symbols, nullptr);
        struct find {
            static void accept(GtkWidget *w, gpointer out)
            {
                if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
                    std::strcmp(gtk_button_get_label(GTK_BUTTON(w)), "  Accept  ") == 0)
                    *static_cast<GtkWidget **>(out) = w;
                else if (GTK_IS_CONTAINER(w))
                    gtk_container_foreach(GTK_CONTAINER(w), accept, out);
            }
        };
        GtkWidget *accept = nullptr;
        find::accept(symbols, &accept);
        ASSERT_NE(accept, nullptr);
        m->nr_bonds = 0;
        gtk_button_clicked(GTK_BUTTON(accept));
        pump(3);
    }
    EXPECT_EQ(m->nr_bonds, 2);

    // A build file gives its bonds (here one more than any rule would):
    // "File data" is ticked and sensitive, a rule replaces them and "File
    // data" brings them back.
    std::string vlb = scratch + "/water3.vlb";
    vel_test::write_file(vlb,
                         "$ident: VLB (VELMol builder file)\n$coord 0.529177\n"
                         "   0.0000000000    0.0000000000   -0.2446800000      O  O.3    O_3   \n"
                         "   0.0000000000   -1.4941867700    0.9716900000      H  H      H_    \n"
                         "   0.0000000000    1.4941867700    0.9716900000      H  H      H_    \n"
                         "$connectivity\n1 2 1\n1 3 1\n2 3 7\n$end\n");
    ASSERT_EQ(open_into_viewer(program_config(), the_main_window(), vlb.c_str()), 1);
    m = view()->model;
    EXPECT_EQ(m->nr_bonds, 3);
    EXPECT_TRUE(gtk_widget_is_sensitive(item("/Display/Bonding/File data")));
    EXPECT_TRUE(active(item("/Display/Bonding/File data")));
    set_item("/Display/Bonding/Distance based II", true);
    EXPECT_EQ(m->nr_bonds, 2);
    set_item("/Display/Bonding/File data", true);
    EXPECT_EQ(m->nr_bonds, 3);
    EXPECT_EQ(m->bonds[2][2], 6);  // the hydrogen bond as the file has it
    // the file changed to another molecule: its rows are not taken
    vel_test::write_file(vlb,
                         "$coord 1.0\n 0 0 0 C\n 2.9 0 0 C\n 5.8 0 0 C\n 8.7 0 0 C\n"
                         "$connectivity\n1 4 1\n$end\n");
    set_item("/Display/Bonding/Distance based", true);
    set_item("/Display/Bonding/File data", true);
    EXPECT_EQ(m->nr_bonds, 2);
    ASSERT_EQ(open_into_viewer(program_config(), the_main_window(), example_out.c_str()), 1);
    EXPECT_FALSE(gtk_widget_is_sensitive(item("/Display/Bonding/File data")));
    EXPECT_TRUE(active(item("/Display/Bonding/Distance based")));
}

TEST(Viewer, FileOpenReplacesTheMoleculeAndKeepsTheWindowsFlags)
{
    reset_view();
    disp_opt *d = view()->model->calc_data->disp_opt;
    GtkWidget *y = GTK_WIDGET(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::yspin_menu));
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(y), TRUE);
    pump(2);
    (void)d;
    // a file without atoms keeps everything
    std::string empty = scratch + "/empty.vlm";
    vel_test::write_file(empty, "$coord 1.0\n$end\n");
    box_texts().clear();
    model *before = view()->model;
    EXPECT_EQ(open_into_viewer(program_config(), the_main_window(), empty.c_str()), 0);
    EXPECT_TRUE(said("Unable to read geometry from file\n" + empty));
    EXPECT_EQ(view()->model, before);
    // nor does a file with a position no molecule has (1e308 bohr, or a
    // factor beyond any): the reader refuses it (its message is read in
    // Program.HeadlessCapturesEndAndSayHowTheyWent) instead of an empty view
    std::string far = scratch + "/far.vlm";
    for (const char *text :
         {"$coord 0.52917706\n 0 0 0 c\n 1e308 0 0 o\n$end\n", "$coord 1e300\n 0 0 1 c\n$end\n"}) {
        vel_test::write_file(far, text);
        EXPECT_EQ(open_into_viewer(program_config(), the_main_window(), far.c_str()), -1) << text;
        EXPECT_EQ(view()->model, before) << text;
    }
    // a molecule without orbitals data greys the orbital items; one with
    // them gives them back
    std::string bare = scratch + "/bare.vlm";
    vel_test::write_file(bare, "$coord 1.0\n 0.0 0.0 0.0 c\n 1.5 0.0 0.0 o\n$end\n");
    chooser_answer = bare;
    gtk_menu_item_activate(GTK_MENU_ITEM(item("/File/Open...")));
    pump(3);
    model *m = view()->model;
    ASSERT_EQ(m->nr_atoms, 2);
    EXPECT_FALSE(active(y));
    EXPECT_EQ(g_object_get_data(G_OBJECT(the_main_window()), velmol::object_key::tag_spin), nullptr);
    EXPECT_FLOAT_EQ(view()->quat[3], 1.0f);
    EXPECT_FALSE(gtk_widget_is_sensitive(item("/Window/Vib. Frequencies")));
    EXPECT_FALSE(gtk_widget_is_sensitive(item("/Display/Bonding/File data")));
    EXPECT_TRUE(active(item("/Display/Bonding/Distance based")));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(the_main_window())), ("VELMol: " + bare).c_str());
    chooser_answer = example_out;
    gtk_menu_item_activate(GTK_MENU_ITEM(item("/File/Open...")));
    pump(3);
    m = view()->model;
    ASSERT_EQ(m->nr_atoms, 3);
    EXPECT_TRUE(gtk_widget_is_sensitive(item("/Window/Vib. Frequencies")));
    EXPECT_TRUE(gtk_widget_is_sensitive(item("/Window/Optimization Hist.")));
    EXPECT_EQ(m->calc_data->disp_opt->main_window, (void *)main_window);
    // a new grid: nothing remembered from the old molecule's surface
    if (m->calc_data->disp_opt->mo_grid) { EXPECT_EQ(m->calc_data->disp_opt->mo_grid->last_request, -1); }
    reset_view();
    check_picture(direct_capture(), identity_q, true);
}

// A FIFO or a directory named on the command line is refused at once, its
// reason on standard error, and the window shown stays as it was.
TEST(Viewer, AFifoOrADirectoryNamedToViewSaysWhyAndOpensNothing)
{
    GtkWidget *shown = the_main_window();
    model *before = view()->model;
    // a chooser the refusal may offer is cancelled, whatever a case before left
    chooser_answer.clear();
    const std::string fifo = scratch + "/pipe.vlm", folder = scratch + "/folder.vlm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const struct {
        std::string path;
        const char *why;
    } cases[] = {{fifo, "it is not a regular file"}, {folder, "it is a directory"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        alarm(120);  // a wait on the FIFO ends the case here
        int status = -5;
        start({"--view", c.path}, &status);
        pump(3);
        alarm(0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.path + " is not read: " + c.why + "."), std::string::npos) << err;
        EXPECT_EQ(window_of_factory(), shown);
        EXPECT_EQ(view()->model, before);
    }
    unlink(fifo.c_str());
    rmdir(folder.c_str());
}

TEST(Viewer, CenterMovesTheViewNotTheAtoms)
{
    reset_view();
    model *m = view()->model;
    double x0 = m->atom_coords[0][0], z0 = m->atom_coords[0][2];
    set_item("/Display/Center", true);
    float c[3];
    viewer_center_point(m, c);
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(view()->look_at[k], c[k]);
    EXPECT_EQ(m->atom_coords[0][0], x0);
    EXPECT_EQ(m->atom_coords[0][2], z0);
    check_picture(direct_capture(), identity_q, false);
    set_item("/Display/Center", false);
    EXPECT_FLOAT_EQ(view()->look_at[2], 0.0f);
}

// A chooser that gives the answers in turn, then Cancel.
std::vector<std::string> answers;
int chooser_calls = 0;

int run_answers(GtkWidget *dialog, void *)
{
    chooser_calls++;
    if (answers.empty()) return GTK_RESPONSE_CANCEL;
    std::string a = answers.front();
    answers.erase(answers.begin());
    if (a == "*cancel*") return GTK_RESPONSE_CANCEL;
    if (a == "*") {
        // the proposed name, in the folder the chooser starts in
        for (int i = 0; i < 20000; i++) {
            gchar *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            bool there = f != nullptr;
            g_free(f);
            if (there) break;
            pump(1);
        }
        return GTK_RESPONSE_ACCEPT;
    }
    chooser_answer = a;
    return run_chooser(dialog, nullptr);
}

TEST(Viewer, MenuScreenShotNames)
{
    reset_view();
    set_file_dialog_runner(run_answers, nullptr);
    std::string path = scratch + "/shot.jpg";
    answers = {path};
    chooser_calls = 0;
    box_texts().clear();
    gtk_menu_item_activate(GTK_MENU_ITEM(item("/Display/Capture/Screen Shot")));
    pump(3);
    EXPECT_EQ(chooser_calls, 1);
    EXPECT_TRUE(said("Image captured to file " + path));
    struct stat st1;
    ASSERT_EQ(stat(path.c_str(), &st1), 0);
    // The same name again: the overwrite question; Cancel returns to the
    // chooser (cancelled here), and the file stays as it was.
    unlink(path.c_str());
    vel_test::write_file(path, "keep");
    question_answer = GTK_RESPONSE_CANCEL;
    answers = {path};
    chooser_calls = 0;
    box_titles().clear();
    gtk_menu_item_activate(GTK_MENU_ITEM(item("/Display/Capture/Screen Shot")));
    pump(3);
    question_answer = GTK_RESPONSE_YES;
    EXPECT_EQ(chooser_calls, 2);
    EXPECT_EQ(vel_test::read_file(path), "keep");
    // Overwrite replaces it.
    answers = {path};
    gtk_menu_item_activate(GTK_MENU_ITEM(item("/Display/Capture/Screen Shot")));
    pump(3);
    EXPECT_NE(vel_test::read_file(path), "keep");
    // A place that cannot be written (a folder of that name) reports the
    // error and offers the chooser again.
    std::string bad = scratch + "/taken.jpg";
    mkdir(bad.c_str(), 0700);
    answers = {bad};
    chooser_calls = 0;
    box_texts().clear();
    gtk_menu_item_activate(GTK_MENU_ITEM(item("/Display/Capture/Screen Shot")));
    pump(3);
    EXPECT_EQ(chooser_calls, 2);
    EXPECT_TRUE(said("Error writing to file " + bad));
    // Two shots written from the menu so far: the proposed names go on
    // from mol_capture2.jpg (the folder is the last one accepted).
    for (const char *name : {"mol_capture2.jpg", "mol_capture3.jpg"}) {
        answers = {"*"};
        box_texts().clear();
        gtk_menu_item_activate(GTK_MENU_ITEM(item("/Display/Capture/Screen Shot")));
        pump(3);
        EXPECT_TRUE(said("Image captured to file " + scratch + "/" + name))
            << name << ": " << (box_texts().empty() ? "" : box_texts().back());
    }
    set_file_dialog_runner(run_chooser, nullptr);
}

TEST(Viewer, MovieRecordedFromTheWindow)
{
    reset_view();
    model *m = view()->model;
    GtkWidget *movie_item = item("/Display/Capture/Movie");
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(movie_item), TRUE);
    pump(3);
    GtkWidget *mw = static_cast<GtkWidget *>(m->anim_opt->movie_window);
    ASSERT_NE(mw, nullptr);
    const int frames = 7;
    m->anim_opt->max_frames = 1000;
    capture_record_action(program_config(), mw, MOVIE_CLEAR);
    pump_until([&] { return !(movie_window_busy(mw)); });
    capture_record_action(program_config(), mw, MOVIE_RECORD);
    if (!m->anim_opt->recording) {
        GtkWidget *rec = GTK_WIDGET(g_object_get_data(G_OBJECT(mw), velmol::object_key::record_button));
        if (rec) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(rec), TRUE);
    }
    ASSERT_TRUE(m->anim_opt->recording);
    for (int i = 0; i < frames; i++) viewer_redraw(the_main_window());
    capture_record_action(program_config(), mw, MOVIE_STOP);
    EXPECT_FALSE(m->anim_opt->recording);
    std::string movie = scratch + "/movie.mp4";
    volatile int done = -100;
    struct cb {
        static void end(int status, void *data) { *static_cast<volatile int *>(data) = status; }
    };
    ASSERT_EQ(encode_record_buffer(program_config(), program_config().record_dir_path.c_str(), movie.c_str(),
                                   cb::end, (void *)&done),
              1);
    pump_until([&] { return !(done == -100); });
    EXPECT_EQ(done, 0);
    std::string cmd =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
        "-of default=nokey=1:noprint_wrappers=1 '" +
        movie + "'";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[64] = "";
    if (!std::fgets(line, sizeof line, p)) line[0] = 0;
    pclose(p);
    EXPECT_EQ(std::atoi(line), frames);
    // frames are the view cut to multiples of 16
    GtkWidget *a = area();
    image f0 = read_jpeg(std::string(program_config().record_dir_path) + "/velmol00000.jpg");
    EXPECT_EQ(f0.w, a->allocation.width / 16 * 16);
    EXPECT_EQ(f0.h, a->allocation.height / 16 * 16);

    // At the maximum the recording stops by itself.
    capture_record_action(program_config(), mw, MOVIE_CLEAR);
    pump_until([&] { return !(movie_window_busy(mw)); });
    m->anim_opt->max_frames = 3;
    GtkWidget *rec = GTK_WIDGET(g_object_get_data(G_OBJECT(mw), velmol::object_key::record_button));
    capture_record_action(program_config(), mw, MOVIE_RECORD);
    if (!m->anim_opt->recording && rec) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(rec), TRUE);
    ASSERT_TRUE(m->anim_opt->recording);
    for (int i = 0; i < 5; i++) viewer_redraw(the_main_window());
    EXPECT_FALSE(m->anim_opt->recording);
    if (rec) { EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(rec))); }
    struct stat st;
    for (int i = 0; i < 3; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "/velmol%05d.jpg", i);
        EXPECT_EQ(stat((std::string(program_config().record_dir_path) + name).c_str(), &st), 0) << name;
    }
    EXPECT_NE(stat((std::string(program_config().record_dir_path) + "/velmol00003.jpg").c_str(), &st), 0);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(movie_item), FALSE);
    pump(2);
}

TEST(Viewer, JobOutputWindow)
{
    GtkWidget *job = item("/Window/Job Output");
    ASSERT_TRUE(gtk_widget_is_sensitive(job));
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(job), TRUE);
    pump(3);
    GtkWidget *found = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t && std::strcmp(t, "VELMol: Job Output") == 0) found = GTK_WIDGET(l->data);
    }
    g_list_free(tops);
    ASSERT_NE(found, nullptr);
    // its text is the job's .out file
    struct find {
        static void view(GtkWidget *w, gpointer out)
        {
            if (GTK_IS_TEXT_VIEW(w))
                *static_cast<GtkWidget **>(out) = w;
            else if (GTK_IS_CONTAINER(w))
                gtk_container_foreach(GTK_CONTAINER(w), view, out);
        }
    };
    GtkWidget *text = nullptr;
    find::view(found, &text);
    ASSERT_NE(text, nullptr);
    GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    GtkTextIter s0, e0;
    gtk_text_buffer_get_bounds(b, &s0, &e0);
    gchar *t = gtk_text_buffer_get_text(b, &s0, &e0, FALSE);
    EXPECT_EQ(std::string(t), vel_test::read_file(example_out));
    g_free(t);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(job), FALSE);
    pump(2);
}

// A converter that answers only once the main loop has run during the
// read: the read cannot end unless the window stays live. The file name
// carries shell characters that must arrive as they stand.
std::string go_file;
int loop_ran = 0;
GtkWidget *closing = nullptr;

gboolean release_converter(gpointer)
{
    loop_ran++;
    if (closing) {
        // a close while the converter runs: the window must wait for it
        GdkEvent *ev = gdk_event_new(GDK_DELETE);
        ev->any.window = GDK_WINDOW(g_object_ref(closing->window));
        ev->any.send_event = TRUE;
        gtk_main_do_event(ev);
        gdk_event_free(ev);
        EXPECT_NE(g_object_get_data(G_OBJECT(closing), velmol::object_key::model_data), nullptr);
    }
    vel_test::write_file(go_file, "go");
    return FALSE;
}

TEST(Viewer, ConvertersAreReadFromTheMainLoop)
{
    // The second window of the test, made first: a start reads the
    // configuration afresh.
    GtkWidget *first = the_main_window();
    int status = 0;
    ASSERT_EQ(start({"--view", example_vlm}, &status), 1);
    GtkWidget *second = window_of_factory();
    ASSERT_NE(second, first);
    pump(10);

    std::string script = scratch + "/slowconv";
    vel_test::write_file(script,
                         "#!/bin/sh\n"
                         "i=0\n"
                         "while [ ! -e \"$1.go\" ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n"
                         "[ -e \"$1.go\" ] && cat \"$1\"\n");
    chmod(script.c_str(), 0755);
    program_config().converters.push_back({"slow", script, ""});
    std::string name = scratch + "/we'ird $(touch pwned) `touch pwned2`.slow";
    vel_test::write_file(name, "$coord 1.0\n 0 0 0 c\n 1.2 0 0 o\n$end\n");
    go_file = name + ".go";

    loop_ran = 0;
    g_timeout_add(50, release_converter, nullptr);
    model *m = viewer_read_model(program_config().converters, name.c_str()).release();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nr_atoms, 2);
    EXPECT_EQ(loop_ran, 1);
    destroy_model(m);
    struct stat st;
    EXPECT_NE(stat((scratch + "/pwned").c_str(), &st), 0);
    EXPECT_NE(stat("pwned", &st), 0);
    EXPECT_NE(stat("pwned2", &st), 0);

    // A second window asked to close during File/Open's read goes only
    // after the read.
    unlink(go_file.c_str());
    closing = second;
    g_timeout_add(50, release_converter, nullptr);
    EXPECT_EQ(open_into_viewer(program_config(), second, name.c_str()), 1);
    closing = nullptr;
    EXPECT_EQ(view(second)->model->nr_atoms, 2);
    gulong handler = g_signal_connect(
        second, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer p) { *static_cast<int *>(p) = 1; }), &status);
    status = 0;
    viewer_finish_pending_quit(second);
    pump(3);
    EXPECT_EQ(status, 1);  // destroyed now
    (void)handler;
    EXPECT_EQ(window_of_factory(), first);
    main_window = first;
    program_config().converters.pop_back();
}

TEST(Viewer, ADecksBuildFileGivesItsBondsOnlyWhenTheyFit)
{
    // decks are read through a converter; this one gives water's stream
    std::string stream = scratch + "/deckwater.vlm";
    vel_test::write_file(stream,
                         "$coord 1.0\n 0.0 0.0 -0.1295 o\n 0.0 -0.7907 0.5437 h\n"
                         " 0.0 0.7907 0.5437 h\n$end\n");
    std::string script = scratch + "/deckconv";
    vel_test::write_file(script, "#!/bin/sh\ncat '" + stream + "'\n");
    chmod(script.c_str(), 0755);
    // the shipped table names a deck converter of its own, which would come
    // first: this test's is the only one while it runs
    struct table_guard {
        std::vector<converter_entry> kept = program_config().converters;
        ~table_guard() { program_config().converters = kept; }
    } keep;
    program_config().converters = {{"inp", script, ""}};
    std::string dir = scratch + "/deck";
    mkdir(dir.c_str(), 0700);
    vel_test::write_file(dir + "/job.inp", "$title\nwater\nGEOM=VLB FILE=water.vlb\n");
    std::string vlb = dir + "/water.vlb";
    vel_test::write_file(vlb,
                         "$coord 1.0\n 0.0 0.0 -0.1295 O\n 0.0 -0.7907 0.5437 H\n 0.0 0.7907 0.5437 H\n"
                         "$connectivity\n1 2 1\n1 3 1\n2 3 7\n$end\n");
    model_read read = viewer_read_model(program_config().converters, (dir + "/job.inp").c_str());
    model *m = read.release();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(read.bonds_given, 1);
    EXPECT_EQ(m->nr_bonds, 3);
    destroy_model(m);
    // edited into another molecule since: its rows are not used
    vel_test::write_file(vlb,
                         "$coord 1.0\n 0 0 0 C\n 1.5 0 0 C\n 3.0 0 0 C\n"
                         "$connectivity\n1 3 1\n$end\n");
    testing::internal::CaptureStderr();
    read = viewer_read_model(program_config().converters, (dir + "/job.inp").c_str());
    m = read.release();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(read.bonds_given, 0);
    EXPECT_EQ(m->nr_bonds, 2);  // the distance rule's
    EXPECT_NE(err.find("do not fit"), std::string::npos) << err;
    destroy_model(m);
}

TEST(Viewer, StereoHasNoVisualUnderXvfb)
{
    box_texts().clear();
    box_titles().clear();
    int status = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(start({"--view", "--stereo", example_vlm}, &status), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("No appropriate OpenGL-capable visual found.\n"), std::string::npos);
    EXPECT_TRUE(said("No appropriate OpenGL-capable visual found."));
    bool titled = false;
    for (auto &t : box_titles()) titled |= t == "VELMol: OpenGL error";
    EXPECT_TRUE(titled);
    main_window = window_of_factory();  // still the first window
}

// The builder asks for stereo as the viewer does: no window, status 1.
TEST(Viewer, BuilderStereoHasNoVisualUnderXvfb)
{
    GList *before = gtk_window_list_toplevels();
    const guint windows = g_list_length(before);
    g_list_free(before);
    int status = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(start({"--build", "--stereo"}, &status), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "No appropriate OpenGL-capable visual found.\n");
    GList *after = gtk_window_list_toplevels();
    EXPECT_EQ(g_list_length(after), windows);
    for (GList *l = after; l; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        EXPECT_STRNE(t ? t : "", "VELMol: untitled");
    }
    g_list_free(after);
}

TEST(Viewer, AntialiasingWhereTheVisualAllowsIt)
{
    GtkWidget *first = the_main_window();
    int status = 0;
    ASSERT_EQ(start({"--antialias", "--view", example_vlm}, &status), 1);
    GtkWidget *second = window_of_factory();
    ASSERT_NE(second, first);
    pump(30);
    main_window = second;
    model_data *md = view();
    EXPECT_EQ(md->model->calc_data->disp_opt->antialias, 1);
    EXPECT_EQ(md->model->calc_data->disp_opt->stereo, 0);
    reset_view();
    image img = direct_capture(second);
    check_picture(img, identity_q, true);
    // File/Open keeps the window's antialiasing
    EXPECT_EQ(open_into_viewer(program_config(), second, example_vlm.c_str()), 1);
    EXPECT_EQ(view()->model->calc_data->disp_opt->antialias, 1);
    // the graphics options: Antialiasing ticked and sensitive
    set_item("/Options/Graphics", true);
    GtkWidget *g = static_cast<GtkWidget *>(view()->model->calc_data->disp_opt->graphics_window);
    ASSERT_NE(g, nullptr);
    GtkWidget *aa = GTK_WIDGET(g_object_get_data(G_OBJECT(g), velmol::object_key::antialias_button));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(aa)));
    EXPECT_TRUE(gtk_widget_is_sensitive(aa));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(aa), FALSE);
    EXPECT_EQ(view()->model->calc_data->disp_opt->antialias, 0);
    EXPECT_TRUE(gtk_widget_is_sensitive(aa));                 // it can be ticked again
    check_picture(direct_capture(second), identity_q, true);  // the plain path
    set_item("/Options/Graphics", false);
    EXPECT_FALSE(gtk_widget_get_visible(g));
    gtk_widget_destroy(second);
    pump(3);
    main_window = first;
}

TEST(Viewer, UnreadableAndWrongFilesGiveTheMessageAndTheDialog)
{
    struct row {
        std::string file, text;
    } rows[] = {{scratch + "/missing.vlm", "Cannot read molecule file " + scratch + "/missing.vlm"},
                {scratch + "/molecule.xyz", "Cannot read molecule file " + scratch + "/molecule.xyz"}};
    vel_test::write_file(scratch + "/molecule.xyz", "1\n\nC 0 0 0\n");
    for (auto &r : rows) {
        SCOPED_TRACE(r.file);
        box_texts().clear();
        chooser_answer.clear();  // the dialog that follows is cancelled
        int status = -5;
        testing::internal::CaptureStderr();
        EXPECT_EQ(start({"--view", r.file}, &status), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(said(r.text));
        EXPECT_NE(err.find(r.text), std::string::npos);
    }
    // --view alone offers the dialog; Cancel ends with status 0
    int status = -5;
    chooser_answer.clear();
    EXPECT_EQ(start({"--view"}, &status), 0);
    EXPECT_EQ(status, 0);
    // the dialog opens again after a file that gives no molecule
    set_file_dialog_runner(run_answers, nullptr);
    answers = {scratch + "/molecule.xyz", "*cancel*"};
    chooser_calls = 0;
    box_texts().clear();
    EXPECT_EQ(start({"--view"}, &status), 0);
    EXPECT_EQ(chooser_calls, 2);
    EXPECT_TRUE(said("Unable to read geometry from file\n" + scratch + "/molecule.xyz"));
    set_file_dialog_runner(run_chooser, nullptr);
}

// The example's stream with its normal-mode lines spoiled (9 bad lines),
// and the same stream without its "$end".
std::string spoiled_stream()
{
    std::string t = vel_test::read_file(example_vlm), out;
    size_t at = 0;
    bool modes = false;
    while (at < t.size()) {
        size_t end = t.find('\n', at);
        std::string line = t.substr(at, end - at);
        at = end == std::string::npos ? t.size() : end + 1;
        if (line[0] == '$')
            modes = line == "$vibrational normal modes";
        else if (modes)
            line = " bad mode line x y";
        out += line + "\n";
    }
    return out;
}

std::string stream_without_end()
{
    std::string t = vel_test::read_file(example_vlm);
    size_t e = t.rfind("$end");
    return t.substr(0, e);
}

int count_of(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// A stream with bad lines: the reader's lines on standard error, and one
// box that sums them up on the window once it is up (at start and at
// File/Open alike).
TEST(Viewer, ReadDiagnosticsGoToStandardErrorAndOneBoxSumsThemUp)
{
    std::string bad = scratch + "/bad_modes.vlm";
    vel_test::write_file(bad, spoiled_stream());
    box_texts().clear();
    box_titles().clear();
    int status = -5;
    testing::internal::CaptureStderr();
    ASSERT_EQ(start({"--view", bad}, &status), 1);
    std::string err = testing::internal::GetCapturedStderr();
    GtkWidget *second = window_of_factory();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, main_window);
    EXPECT_EQ(count_of(err, "Input error on line:\n  bad mode line x y"), 9) << err;
    // nothing was asked before the window was up
    EXPECT_TRUE(box_texts().empty());
    pump(30);
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_titles()[0], "VELMol: Read");
    EXPECT_NE(box_texts()[0].find("Reading " + bad + " gave 9 problems"), std::string::npos)
        << box_texts()[0];
    EXPECT_NE(box_texts()[0].find("bad mode line x y"), std::string::npos);

    // File/Open of a stream without "$end" in the same window
    std::string noend = scratch + "/no_end.vlm";
    vel_test::write_file(noend, stream_without_end());
    box_texts().clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_into_viewer(program_config(), second, noend.c_str()), 1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("velmol: Input error.\n"), std::string::npos) << err;
    pump(30);
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_NE(box_texts()[0].find("Reading " + noend + " gave 1 problem "), std::string::npos)
        << box_texts()[0];
    // a clean file gives no box
    box_texts().clear();
    EXPECT_EQ(open_into_viewer(program_config(), second, example_vlm.c_str()), 1);
    pump(30);
    EXPECT_TRUE(box_texts().empty());
    gtk_widget_destroy(second);
    pump(5);
    EXPECT_EQ(window_of_factory(), main_window);
}

// ------------------------------------------------------------ the program

struct run_result {
    int status;
    std::string out;
};

run_result run_velmol(const std::string &args, const std::string &env = "")
{
    std::string cmd = env + "'" + bin_dir + "/velmol' " + args + " </dev/null 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    run_result r{-1, ""};
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(Program, HelpNoModeAndUnknownOptionsPrintTheUsage)
{
    std::string usage = velmol_usage_text();
    for (const char *args :
         {"--help", "", "f.vlm", "--stereo", "--view f.vlm --nonsense", "--nonsense --view"}) {
        SCOPED_TRACE(args);
        run_result r = run_velmol(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, usage);
    }
}

TEST(Program, TheExampleAsTheSetUpScriptShowsIt)
{
    std::string jpg = scratch + "/example.jpg";
    run_result r = run_velmol("--view '" + example_out + "'", "VELMOL_CAPTURE='" + jpg + "' ");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Image captured to file " + jpg + "\n"), std::string::npos) << r.out;
    image img = read_jpeg(jpg);
    ASSERT_GT(img.w, 0);
    EXPECT_TRUE(is_background(img.at(0, 0), program_config().viewer_RGB));
    EXPECT_TRUE(is_background(img.at(img.w - 1, img.h - 1), program_config().viewer_RGB));
    // oxygen red and hydrogen white are drawn
    int red = 0, white = 0;
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) {
            const unsigned char *p = img.at(x, y);
            if (p[0] > 150 && p[1] < 60 && p[2] < 60) red++;
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) white++;
        }
    EXPECT_GT(red, 100);
    EXPECT_GT(white, 20);
}

// A headless capture never waits for an answer: malformed streams are
// drawn and captured with their diagnostics on standard error, a file that
// gives no molecule and a capture that cannot be written end with status 1.
// (timeout only turns a hang into a failure.)
TEST(Program, HeadlessCapturesEndAndSayHowTheyWent)
{
    std::string bad = scratch + "/headless_bad.vlm", noend = scratch + "/headless_noend.vlm",
                far = scratch + "/headless_far.vlm", factor = scratch + "/headless_factor.vlm";
    vel_test::write_file(bad, spoiled_stream());
    vel_test::write_file(noend, stream_without_end());
    // an empty view is no capture of the molecule
    vel_test::write_file(far, "$coord 0.52917706\n 0 0 0 c\n 1e308 0 0 o\n$end\n");
    vel_test::write_file(factor, "$coord 1e300\n 0 0 1 c\n$end\n");
    struct row {
        std::string file, jpg, said;
        int status;
        std::string printed;
    } rows[] = {
        {bad, scratch + "/bad.jpg", "Input error on line:\n  bad mode line x y", 0,
         "Image captured to file "},
        {noend, scratch + "/noend.jpg", "velmol: Input error.\n", 0, "Image captured to file "},
        {scratch + "/missing.vlm", scratch + "/missing.jpg", "Cannot read molecule file", 1, ""},
        {far, scratch + "/far.jpg", "A coordinate beyond 1000000 Angstrom on line:\n  1e308 0 0 o", 1, ""},
        {factor, scratch + "/factor.jpg", "The $coord factor is beyond 1000000", 1, ""},
        {example_vlm, scratch + "/no/such/dir/x.jpg", "", 1, "Error writing to file "},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.file + " -> " + r.jpg);
        run_result out = run_velmol("--view '" + r.file + "'", "VELMOL_CAPTURE='" + r.jpg + "' timeout 600 ");
        EXPECT_EQ(out.status, r.status) << out.out;
        EXPECT_NE(out.out.find(r.said), std::string::npos) << out.out;
        if (!r.printed.empty()) {
            EXPECT_NE(out.out.find(r.printed + r.jpg + "\n"), std::string::npos) << out.out;
        }
        if (r.status == 0) {
            image img = read_jpeg(r.jpg);
            EXPECT_GT(img.w, 0);
        }
    }
}

TEST(Program, BuilderWithAWrongFileTypeSaysSo)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::string prog = bin_dir + "/velmol";
        execl(prog.c_str(), "velmol", "--build", "x.VLB", (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    FILE *out = fdopen(fds[0], "r");
    char line[256] = "";
    EXPECT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_STREQ(line, "Invalid file type x.VLB. Ignoring argument!\n");
    // the builder window stays until closed: end the program we started
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    std::fclose(out);
}

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new viewer_env);

}  // namespace
