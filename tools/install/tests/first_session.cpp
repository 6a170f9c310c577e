// The README's "A first session" on the installed suite, driven through the
// windows as a user drives them. first_session.py runs it as a user in a
// login shell of the installed tree; its steps are the test's cases, in
// order, and a later step that needs an earlier one's result says which.
// The viewer and the builder run in this process; the programs they start
// (logsift, velpoint, GEOMRELAX, quickdeck, the serial engine, velsubmit and
// the viewer of Visualize Output) are the installed ones, and the windows of
// quickdeck and velsubmit are driven by the GTK modules that the environment
// names (GTK_MODULES, QD_PROBE_*, VS_PROBE_*), as a user would press their
// buttons. Each step checks its result on its own: the files read back, the
// job's output read through logsift, the atoms' positions, the job's state
// in qstat, the viewer's capture.
//
// Environment: FS_WORK (a directory of the user's), FS_EXAMPLE (the example
// job's .out, a copy of the user's), FS_MODULES (the GTK modules).

// The window helpers of the builder's tests; not all of them are used here.
#pragma GCC diagnostic ignored "-Wunused-function"
#include "velmol/builder/gtk/tests/builder_gui_util.h"

#include <fstream>
#include <sstream>

#include "velmol/builder/gtk/builder_palettes.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/core/job_files.h"
#include "velmol/viewer/cmdline.h"
#include "velmol/viewer/result_windows.h"
#include "velmol/viewer/viewer_window.h"

namespace {

std::string env_or_empty(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

std::string file_text(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool has_line_beginning(const std::string &text, const std::string &start)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

struct atom {
    std::string symbol;  // lower case
    double x, y, z;      // Angstrom
};

std::string lower(std::string s)
{
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The atoms of a build file or of a results stream: the rows of its $coord
// sections (x y z symbol), times the section's factor.
std::vector<atom> coord_sections(const std::string &text)
{
    std::vector<atom> atoms;
    std::istringstream in(text);
    bool inside = false;
    double factor = 1.0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("$coord", 0) == 0) {
            inside = true;
            factor = line.size() > 7 ? std::atof(line.c_str() + 7) : 1.0;
            continue;
        }
        if (line.rfind("$", 0) == 0) {
            inside = false;
            continue;
        }
        if (!inside) continue;
        std::istringstream f(line);
        atom a;
        if (f >> a.x >> a.y >> a.z >> a.symbol) {
            a.x *= factor;
            a.y *= factor;
            a.z *= factor;
            a.symbol = lower(a.symbol);
            atoms.push_back(a);
        }
    }
    return atoms;
}

// Largest difference of two atom lists (elements in order must agree; a
// mismatch gives 1e9).
double atoms_apart(const std::vector<atom> &a, const std::vector<atom> &b)
{
    if (a.size() != b.size() || a.empty()) return 1e9;
    double worst = 0;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].symbol != b[i].symbol) return 1e9;
        worst = std::max(
            {worst, std::fabs(a[i].x - b[i].x), std::fabs(a[i].y - b[i].y), std::fabs(a[i].z - b[i].z)});
    }
    return worst;
}

std::string atoms_text(const std::vector<atom> &a)
{
    std::string s;
    char row[128];
    for (const atom &x : a) {
        std::snprintf(row, sizeof row, "%s %.5f %.5f %.5f\n", x.symbol.c_str(), x.x, x.y, x.z);
        s += row;
    }
    return s;
}

// A job's output as Visualize Output reads it: through the installed logsift.
std::vector<atom> through_logsift(const std::string &out)
{
    return coord_sections(run("logsift " + shell_quote(out.c_str()) + " 2>/dev/null"));
}

std::string item_label(GtkWidget *item)
{
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
    return child && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
}

GtkWidget *child_item(GtkWidget *menu, const std::string &label)
{
    GtkWidget *found = nullptr;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = kids; l && !found; l = l->next)
        if (item_label(GTK_WIDGET(l->data)) == label) found = GTK_WIDGET(l->data);
    g_list_free(kids);
    return found;
}

// The first-session state that one step hands to the next.
struct session {
    std::string work, jobs, example, build, deck, out;
    GtkWidget *builder = nullptr;
    bool built = false, deck_written = false, serial_done = false, queue_done = false;
    configuration conf;
};
session S;

int pixels_like(const std::string &jpg, bool (*like)(int r, int g, int b))
{
    GdkPixbuf *pb = gdk_pixbuf_new_from_file(jpg.c_str(), nullptr);
    if (!pb) return -1;
    int n = 0;
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb), nc = gdk_pixbuf_get_n_channels(pb);
    const guchar *p = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const guchar *q = p + y * stride + x * nc;
            n += like(q[0], q[1], q[2]);
        }
    g_object_unref(pb);
    return n;
}

// Pixels in which two captures of one size differ clearly (-1 when they
// cannot be read or differ in size).
int differing_pixels(const std::string &a, const std::string &b)
{
    GdkPixbuf *pa = gdk_pixbuf_new_from_file(a.c_str(), nullptr),
              *pb = gdk_pixbuf_new_from_file(b.c_str(), nullptr);
    int n = -1;
    if (pa && pb && gdk_pixbuf_get_width(pa) == gdk_pixbuf_get_width(pb) &&
        gdk_pixbuf_get_height(pa) == gdk_pixbuf_get_height(pb)) {
        n = 0;
        const int w = gdk_pixbuf_get_width(pa), h = gdk_pixbuf_get_height(pa);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const guchar *p = gdk_pixbuf_get_pixels(pa) + y * gdk_pixbuf_get_rowstride(pa) +
                                  x * gdk_pixbuf_get_n_channels(pa);
                const guchar *q = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) +
                                  x * gdk_pixbuf_get_n_channels(pb);
                n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 90;
            }
    }
    if (pa) g_object_unref(pa);
    if (pb) g_object_unref(pb);
    return n;
}

bool reddish(int r, int g, int b)
{
    return r > 150 && g < 90 && b < 90;
}

// The low end of the potential's colours; water's atoms have none of it.
bool green_or_blue(int r, int g, int b)
{
    return r < 100 && ((g > 150 && b < 100) || (b > 150 && g < 100));
}

// The Calculation menu as the user opens it, and an action of a job entry.
GtkWidget *job_action(const std::string &entry, const std::string &action)
{
    GtkWidget *branch = gtk_item_factory_get_item(builder_item_factory, "/Calculation");
    if (!branch) return nullptr;
    gtk_menu_item_activate(GTK_MENU_ITEM(branch));
    pump();
    GtkWidget *calc = gtk_item_factory_get_widget(builder_item_factory, "/Calculation");
    GtkWidget *e = calc ? child_item(calc, entry) : nullptr;
    if (!e || !gtk_menu_item_get_submenu(GTK_MENU_ITEM(e))) return nullptr;
    return child_item(gtk_menu_item_get_submenu(GTK_MENU_ITEM(e)), action);
}

bool wait_file(const std::string &path, int seconds = 600)
{
    return loop_until([&] { return access(path.c_str(), F_OK) == 0; }, seconds);
}

// The job's lines in the user's queue listing ("" when it is not listed);
// listed is false when qstat itself failed (its listing says nothing then).
std::string queue_lines(const std::string &job, bool *listed = nullptr)
{
    std::string lines, all = run("qstat 2>&1; echo \"qstat status $?\"");
    if (listed) *listed = all.find("qstat status 0\n") != std::string::npos;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);)
        if (line.find(" " + job.substr(0, 10)) != std::string::npos) lines += line + "\n";
    return lines;
}

// The state column of a job line of qstat: the fifth word.
std::string queue_state(const std::string &line)
{
    std::istringstream f(line);
    std::string w[5];
    for (auto &x : w) f >> x;
    return w[4];
}

// Visualize Output of the job entry: the installed viewer starts on the
// job's output and (VELMOL_CAPTURE) captures its first view into jpg.
void visualize(const std::string &jpg)
{
    unlink(jpg.c_str());
    boxes_seen.clear();
    setenv("VELMOL_CAPTURE", jpg.c_str(), 1);
    GtkWidget *item = job_action(S.deck.substr(S.deck.rfind('/') + 1), "Visualize Output");
    ASSERT_NE(item, nullptr) << "no Visualize Output in the Calculation menu";
    ASSERT_TRUE(GTK_WIDGET_SENSITIVE(item)) << "Visualize Output is not sensitive";
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    pump();
    // the capture is written through a temporary and a rename
    bool captured = wait_file(jpg);
    unsetenv("VELMOL_CAPTURE");
    for (const std::string &b : boxes_seen) {
        EXPECT_EQ(b.find("Job not finished"), std::string::npos) << b;
        // the output's geometry is the built one: no question to update it
        EXPECT_EQ(b.find("update the built model geometry"), std::string::npos) << b;
    }
    ASSERT_TRUE(captured) << "the viewer wrote no capture of the job's output " << S.out;
    // the viewer drew the molecule: its oxygen shows red
    EXPECT_GT(pixels_like(jpg, reddish), 100) << jpg;
}

struct first_session : ::testing::Test {
    guint closer = 0;
    void SetUp() override { closer = g_timeout_add(200, close_boxes, S.builder); }
    void TearDown() override
    {
        g_source_remove(closer);
        pump();
    }
    bmodel *m() { return builder_view_of(S.builder)->model; }
};

GtkWidget *viewer_window;

}  // namespace

// 1-3: the example in the viewer, its HOMO, and the potential on the
// density surface computed by the installed velpoint.
TEST_F(first_session, ViewerShowsTheExampleWithAnOrbitalAndThePotential)
{
    ASSERT_FALSE(S.example.empty());
    // the programs started from here on load the modules that drive quickdeck
    // and velsubmit; this process started GTK without them
    setenv("GTK_MODULES", env_or_empty("FS_MODULES").c_str(), 1);
    // what velmol --view does after starting the toolkits (the test's
    // environment started them, GLUT included): the installed configuration,
    // the message boxes, the window on the file
    std::string conf_name;
    ASSERT_EQ(get_conf_name(&conf_name), 0) << "no configuration";
    reset_config(S.conf);
    ASSERT_EQ(read_conf_file(conf_name.c_str(), S.conf), 0) << conf_name;
    install_program_config(&S.conf);
    install_message_boxes();
    ASSERT_EQ(show_molecule(S.conf, S.example.c_str(), nullptr, velmol_gl_mode(0, 0)), 1)
        << "the viewer did not open " << S.example;
    viewer_window = gtk_widget_get_toplevel(gtk_item_factory_get_widget(item_factory, "<main>"));
    GtkWidget *area = GTK_WIDGET(g_object_get_data(G_OBJECT(viewer_window), velmol::object_key::glarea));
    ASSERT_TRUE(loop_until([&] { return GTK_WIDGET_MAPPED(area); }));
    model *mol = static_cast<model *>(g_object_get_data(G_OBJECT(viewer_window), velmol::object_key::model));
    ASSERT_NE(mol, nullptr);
    // the example's water, read through the installed logsift
    EXPECT_EQ(mol->nr_atoms, 3);
    ASSERT_NE(mol->calc_data, nullptr) << "no orbitals: the job was not read through logsift";
    disp_opt *d = mol->calc_data->disp_opt;

    gtk_check_menu_item_set_active(
        GTK_CHECK_MENU_ITEM(gtk_item_factory_get_widget(item_factory, "/Window/Orbitals")), TRUE);
    pump();
    GtkWidget *list =
        d->orb_window ? GTK_WIDGET(g_object_get_data(G_OBJECT(d->orb_window), velmol::object_key::orb_list))
                      : nullptr;
    ASSERT_NE(list, nullptr) << "no orbital list";
    const int homo = mol->calc_data->homo_alpha;
    auto row_of = [&](const std::string &text) {
        for (int r = 0; r < GTK_CLIST(list)->rows; r++) {
            gchar *t = nullptr;
            gtk_clist_get_text(GTK_CLIST(list), r, 0, &t);
            if (t && text == t) return r;
        }
        return -1;
    };
    const int row = row_of(" " + std::to_string(homo + 1) + " H");
    ASSERT_GE(row, 0) << "the HOMO is not marked H";
    const std::string plain = S.work + "/example.jpg", orbital = S.work + "/homo.jpg";
    ASSERT_TRUE(viewer_capture_now(area, plain.c_str(), 0));
    gtk_clist_select_row(GTK_CLIST(list), row, 0);
    ASSERT_TRUE(loop_until([&] { return d->orb_on_grid == homo; })) << "the HOMO's surface was not drawn";
    pump();
    ASSERT_TRUE(viewer_capture_now(area, orbital.c_str(), 0));
    // the lobes cover much of the molecule's neighbourhood
    EXPECT_GT(differing_pixels(plain, orbital), 2000) << plain << " " << orbital;

    const int density = row_of("Elect. D.");
    ASSERT_GE(density, 0);
    gtk_clist_select_row(GTK_CLIST(list), density, 0);
    pump();
    GtkWidget *elepot =
        GTK_WIDGET(g_object_get_data(G_OBJECT(d->orb_window), velmol::object_key::elepot_but));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(elepot), TRUE);
    ASSERT_TRUE(loop_until([&] { return !orb_elepot_running(viewer_window); }));
    EXPECT_EQ(d->elepot_on, 1) << "the potential is not shown";
    // velpoint's potential grid, where the configuration keeps grids
    std::string grids = run("ls \"$HOME\"/.velmol/grids");
    EXPECT_NE(grids.find("-ep"), std::string::npos) << grids;
    std::string shot = S.work + "/potential.jpg";
    ASSERT_TRUE(viewer_capture_now(area, shot.c_str(), 0));
    // the surface coloured by the potential, green and blue where it is low
    EXPECT_GT(pixels_like(shot, green_or_blue), pixels_like(plain, green_or_blue) + 500) << shot;
}

// 4: methanol from the palette, cleaned by the installed GEOMRELAX, saved
// and read back.
TEST_F(first_session, BuilderBuildsCleansAndSaves)
{
    if (viewer_window) gtk_widget_destroy(viewer_window);
    viewer_window = nullptr;
    pump();
    // the installed configuration, as velmol --build reads it
    std::string conf_name;
    ASSERT_EQ(get_conf_name(&conf_name), 0);
    reset_config(S.conf);
    ASSERT_EQ(read_conf_file(conf_name.c_str(), S.conf), 0) << conf_name;
    install_program_config(&S.conf);
    setenv("GTK_MODULES", env_or_empty("FS_MODULES").c_str(), 1);
    S.builder =
        create_builder_window(S.conf, nullptr, GDK_GL_MODE_RGBA | GDK_GL_MODE_DEPTH | GDK_GL_MODE_DOUBLE);
    ASSERT_NE(S.builder, nullptr);
    g_source_remove(closer);
    closer = g_timeout_add(200, close_boxes, S.builder);
    GtkWidget *area = builder_glarea(S.builder);
    ASSERT_TRUE(loop_until([&] { return GTK_WIDGET_MAPPED(area) && area->allocation.width > 100; }));
    pump();
    auto press = [&](const char *label) {
        GtkWidget *b = button(S.builder, label);
        ASSERT_NE(b, nullptr) << label;
        gtk_button_pressed(GTK_BUTTON(b));
        gtk_button_released(GTK_BUTTON(b));
        gtk_button_clicked(GTK_BUTTON(b));
        pump();
    };
    press("C");
    press("Add/Attach/Connect");
    click(area, 200, 200);
    press("O");
    // the hydroxyl's oxygen: the Bent hybrid (its first block is the carbonyl's)
    ASSERT_EQ(builder_hybrid_pressed(S.builder, 13), 1) << "no Bent oxygen";
    double x = 0, y = 0;
    ASSERT_GE(clear_valence(S.builder, &x, &y), 0) << "the carbon has no open valence";
    click(area, x, y);
    menu("/Build/Hydrogen Fill");
    ASSERT_EQ(m()->nr_atoms, 6) << "methanol was not built";
    ASSERT_EQ(count(m(), 5), 1);
    ASSERT_EQ(count(m(), 7), 1);

    menu("/Optimize/Optimize/Quick");
    ASSERT_TRUE(loop_until([&] { return !builder_optimizer_running(S.builder); }));
    EXPECT_NE(std::strstr(builder_status_text(S.builder), "Done in "), nullptr)
        << builder_status_text(S.builder);
    // UFF's methanol: C-O near 1.42 A, C-H and O-H near 1.1 and 1.0 A
    const int c = [&] {
        for (int i = 0; i < m()->nr_atoms; i++)
            if (m()->atom_type[i] == 5) return i;
        return -1;
    }();
    for (int i = 0; i < m()->nr_atoms; i++) {
        if (i == c) continue;
        double s = 0;
        for (int k = 0; k < 3; k++) s += std::pow(m()->atom_coords[i][k] - m()->atom_coords[c][k], 2);
        const double r = std::sqrt(s) * BOHR;
        if (m()->atom_type[i] == 7) {
            EXPECT_NEAR(r, 1.42, 0.06) << "C-O";
        } else if (r < 1.5) {
            EXPECT_NEAR(r, 1.10, 0.06) << "C-H";
        }
    }

    S.build = S.jobs + "/methanol.vlb";
    ASSERT_EQ(builder_save_file(S.builder, S.build.c_str()), 1);
    EXPECT_EQ(m()->build->modified, 0);
    // the file read back: the molecule as it is in the window
    std::vector<atom> saved = coord_sections(file_text(S.build)), shown;
    static const char *const sym[] = {"h", "", "", "", "", "c", "", "o"};
    for (int i = 0; i < m()->nr_atoms; i++)
        shown.push_back({sym[m()->atom_type[i]], m()->atom_coords[i][0] * BOHR, m()->atom_coords[i][1] * BOHR,
                         m()->atom_coords[i][2] * BOHR});
    EXPECT_LT(atoms_apart(saved, shown), 1e-5) << atoms_text(saved) << "--\n" << atoms_text(shown);
    S.built = HasFailure() ? false : true;
}

// 5: Calculation/New opens the installed quickdeck on the build file; its
// form (Hartree-Fock, sto-3g) saves the deck and lists it for the build.
TEST_F(first_session, CalculationNewWritesADeckWithQuickdeck)
{
    ASSERT_TRUE(S.built) << "needs the saved build file of BuilderBuildsCleansAndSaves";
    S.deck = S.jobs + "/methanol.inp";
    const std::string report = S.work + "/quickdeck.report";
    setenv("QD_PROBE_REPORT", report.c_str(), 1);
    setenv("QD_PROBE_ACTION", "save", 1);
    menu("/Calculation/New");
    ASSERT_TRUE(loop_until([&] {
        return access(S.deck.c_str(), F_OK) == 0 && file_text(S.jobs + "/methanol.ils") == "methanol.inp\n";
    })) << "quickdeck wrote no deck: "
        << file_text(report);
    unsetenv("QD_PROBE_REPORT");
    const std::string deck = file_text(S.deck);
    EXPECT_EQ(deck.rfind("GEOM=VLB FILE=methanol.vlb", 0), 0u) << deck;
    EXPECT_NE(deck.find("\nBASIS=sto-3g\nSCF"), std::string::npos) << deck;
    // the Calculation menu offers the deck's job
    EXPECT_NE(job_action("methanol.inp", "Submit Serial Job"), nullptr);
    S.deck_written = !HasFailure();
}

// 6a: Submit Serial Job runs the deck on the installed serial engine; its
// output ends the job and holds the built molecule.
TEST_F(first_session, SubmitSerialJobRunsTheDeck)
{
    ASSERT_TRUE(S.deck_written) << "needs the deck of CalculationNewWritesADeckWithQuickdeck";
    S.out = S.jobs + "/methanol.out";
    GtkWidget *item = job_action("methanol.inp", "Submit Serial Job");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(GTK_WIDGET_SENSITIVE(item));
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    ASSERT_TRUE(loop_until([&] { return has_line_beginning(file_text(S.out), "Termination on "); }))
        << file_text(S.out);
    EXPECT_EQ(isjobdone(S.out.c_str()), 1);
    EXPECT_LT(atoms_apart(through_logsift(S.out), coord_sections(file_text(S.build))), 1e-4)
        << atoms_text(through_logsift(S.out)) << "--\n"
        << file_text(S.out);
    S.serial_done = !HasFailure();
}

// 6b: Visualize Output after the serial job.
TEST_F(first_session, VisualizeOutputAfterTheSerialJob)
{
    ASSERT_TRUE(S.serial_done) << "needs the output of SubmitSerialJobRunsTheDeck";
    visualize(S.work + "/serial_view.jpg");
}

// 6c: Submit Parallel Job through velsubmit's SGE tab on the real Grid
// Engine: queued, running under the queue, ended; the shipped SGE.job runs
// the parallel engine, whose output holds the built molecule.
TEST_F(first_session, SubmitParallelJobThroughTheSgeTab)
{
    ASSERT_TRUE(S.deck_written) << "needs the deck of CalculationNewWritesADeckWithQuickdeck";
    // held running until the queue has been seen running it
    const std::string hold = S.jobs + "/methanol.hold";
    std::ofstream(hold).close();
    // a step that stops early lets the job go on to its end
    struct unhold {
        std::string path;
        ~unhold() { unlink(path.c_str()); }
    } release{hold};
    const std::string report = S.work + "/velsubmit.report";
    unlink(report.c_str());
    setenv("VS_PROBE_REPORT", report.c_str(), 1);
    GtkWidget *item = job_action("methanol.inp", "Submit Parallel Job");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(GTK_WIDGET_SENSITIVE(item));
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    ASSERT_TRUE(loop_until([&] { return file_text(report).find("----") != std::string::npos; }))
        << "velsubmit did not answer Submit Job";
    unsetenv("VS_PROBE_REPORT");
    const std::string said = file_text(report);
    EXPECT_NE(said.find("tabs: Background Job SGE"), std::string::npos) << said;
    ASSERT_NE(said.find("message: VEL job methanol queued for execution on "), std::string::npos) << said;
    // the slots the script asks of the queue
    const std::string script = run("ls " + shell_quote(S.jobs.c_str()) + "/SGE.methanol.*.job");
    const std::string text = file_text(script.substr(0, script.find('\n')));
    const size_t pe = text.find("\n#$ -pe vel ");
    ASSERT_NE(pe, std::string::npos) << script << text;
    const int processes = std::atoi(text.c_str() + pe + 12);
    ASSERT_GT(processes, 0) << text;

    // the queue's own listing: the job runs
    std::string lines;
    EXPECT_TRUE(loop_until([&] {
        lines = queue_lines("methanol");
        return !lines.empty() && queue_state(lines) == "r";
    })) << "qstat never showed the job running: "
        << lines << run("qstat 2>&1");
    unlink(hold.c_str());
    EXPECT_TRUE(loop_until([&] {
        bool listed = false;
        return queue_lines("methanol", &listed).empty() && listed;
    })) << "the job stayed in the queue: "
        << queue_lines("methanol");
    ASSERT_TRUE(loop_until([&] {
        const std::string t = file_text(S.out);
        return t.rfind("VEL parallel run of methanol on ", 0) == 0 &&
               has_line_beginning(t, "Termination on ");
    })) << file_text(S.out)
        << run("cat " + shell_quote(S.jobs.c_str()) + "/methanol.messages.*/console-messages 2>&1");
    // a process on every slot the queue gave the job, under the job's PVM
    EXPECT_EQ(file_text(S.out).rfind(
                  "VEL parallel run of methanol on " + std::to_string(processes) + " processes\n", 0),
              0u)
        << file_text(S.out);
    EXPECT_LT(atoms_apart(through_logsift(S.out), coord_sections(file_text(S.build))), 1e-4)
        << file_text(S.out);
    S.queue_done = !HasFailure();
}

// 6d: Visualize Output after the queue job.
TEST_F(first_session, VisualizeOutputAfterTheQueueJob)
{
    ASSERT_TRUE(S.queue_done) << "needs the output of SubmitParallelJobThroughTheSgeTab";
    visualize(S.work + "/queue_view.jpg");
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    S.work = env_or_empty("FS_WORK");
    S.example = env_or_empty("FS_EXAMPLE");
    S.jobs = S.work + "/jobs";
    mkdir(S.jobs.c_str(), 0755);
    int rc = RUN_ALL_TESTS();
    if (S.builder) {
        builder_view_of(S.builder)->model->build->modified = 0;
        gtk_widget_destroy(S.builder);
    }
    return rc;
}
