// Steps 4 to 6 of the README's "A first session" on the installed suite.
// first_session.py runs it as a new account in a login shell of the
// installed tree, after it has driven steps 1 to 3 through the installed
// viewer itself; the steps are the test's cases, in order, and a later step
// that needs an earlier one's result says which. The builder runs in this
// process; the programs it starts (GEOMRELAX, quickdeck, the serial engine,
// velsubmit, the parallel engine under the queue and the viewer of
// Visualize Output) are the installed ones, and the windows of quickdeck
// and velsubmit are driven by the GTK modules that the environment names
// (GTK_MODULES, QD_PROBE_*, VS_PROBE_*), as a user would press their
// buttons. Each step checks its result on its own, not through the suite's
// code: the files read back, the job's output read here, the engine's
// processes counted in the process table, the job's state in qstat, the
// atoms' colours in the viewer's capture at the pixels its camera puts them.
//
// Environment: FS_WORK (a directory of the user's), FS_MODULES (the GTK
// modules).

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
    std::string work, jobs, build, deck, out;
    GtkWidget *builder = nullptr;
    bool built = false, deck_written = false, serial_done = false, queue_done = false;
    configuration conf;
};
session S;

const double kBohrPerAngstrom = 1.88972666351;

// A capture's pixels: at (x, y) (column, row) -1 in each channel outside it
// or when the file cannot be read.
struct capture {
    GdkPixbuf *pb = nullptr;
    explicit capture(const std::string &jpg) : pb(gdk_pixbuf_new_from_file(jpg.c_str(), nullptr)) {}
    ~capture()
    {
        if (pb) g_object_unref(pb);
    }
    capture(const capture &) = delete;
    capture &operator=(const capture &) = delete;
    int width() const { return pb ? gdk_pixbuf_get_width(pb) : 0; }
    int height() const { return pb ? gdk_pixbuf_get_height(pb) : 0; }
    rgb at(double x, double y) const
    {
        rgb c{-1, -1, -1};
        const int ix = static_cast<int>(std::lround(x)), iy = static_cast<int>(std::lround(y));
        if (!pb || ix < 0 || iy < 0 || ix >= width() || iy >= height()) return c;
        const guchar *q = gdk_pixbuf_get_pixels(pb) +
                          static_cast<std::ptrdiff_t>(iy) * gdk_pixbuf_get_rowstride(pb) +
                          static_cast<std::ptrdiff_t>(ix) * gdk_pixbuf_get_n_channels(pb);
        c.r = q[0];
        c.g = q[1];
        c.b = q[2];
        return c;
    }
    // whether most pixels within 2 of (x, y) are like
    bool around(double x, double y, bool (*like)(rgb)) const
    {
        int n = 0, yes = 0;
        for (int dx = -2; dx <= 2; dx++)
            for (int dy = -2; dy <= 2; dy++, n++) yes += like(at(x + dx, y + dy));
        return 2 * yes > n;
    }
};

std::string text_of(rgb c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

bool red(rgb c)
{
    return c.r > 90 && c.r > 2 * c.g && c.r > 2 * c.b;
}

// carbon's grey, lit: neither dark nor of one hue
bool grey(rgb c)
{
    return std::min({c.r, c.g, c.b}) > 50 && std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) < 45;
}

bool dark(rgb c)
{
    return c.r >= 0 && std::max({c.r, c.g, c.b}) < 40;
}

// The viewer's first view of a world point (bohr) in a capture of w by h:
// the camera at the distance zoom-out gives (the larger half extent of the
// molecule in x and y from the origin over tan 22 degrees, plus 5, at least
// 25) on the z axis, no rotation, a 45 degree field of view.
void project_first_view(const std::vector<atom> &atoms, const atom &p, int w, int h, double *px, double *py)
{
    double e = 0;
    for (const atom &a : atoms) e = std::max({e, std::fabs(a.x), std::fabs(a.y)});
    const double d = std::max(25.0, e * kBohrPerAngstrom / std::tan(22.0 * M_PI / 180.0) + 5),
                 f = 1 / std::tan(M_PI / 8);
    const double ez = p.z * kBohrPerAngstrom - d;
    *px = w / 2.0 * (1 + f / (double(w) / h) * p.x * kBohrPerAngstrom / -ez);
    *py = h / 2.0 * (1 - f * p.y * kBohrPerAngstrom / -ez);
}

// The atoms of an engine output's last geometry block (Angstrom), read here.
std::vector<atom> output_atoms(const std::string &text)
{
    std::vector<atom> atoms, block;
    bool inside = false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" ATOM ") != std::string::npos && line.find(" X ") != std::string::npos) {
            inside = true;
            block.clear();
            continue;
        }
        if (!inside) continue;
        std::istringstream f(line);
        int n = 0;
        atom a;
        if (f >> n >> a.symbol >> a.x >> a.y >> a.z) {
            a.symbol = lower(a.symbol);
            block.push_back(a);
        } else {
            inside = false;
            if (!block.empty()) atoms = block;
        }
    }
    return atoms;
}

// The processes of this user whose name is name, from the process table.
int processes_named(const std::string &name)
{
    return std::atoi(run("ps -u \"$(id -u)\" -o comm= | grep -cx " + shell_quote(name.c_str())).c_str());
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
    // the job's molecule where the viewer's camera puts it: the oxygen red,
    // the carbon grey, the background in the corners
    const std::vector<atom> atoms = output_atoms(file_text(S.out));
    ASSERT_FALSE(atoms.empty()) << file_text(S.out);
    const capture shot(jpg);
    ASSERT_GT(shot.width(), 0) << jpg;
    EXPECT_TRUE(shot.around(3, 3, dark) && shot.around(shot.width() - 4, shot.height() - 4, dark));
    for (const atom &a : atoms) {
        if (a.symbol != "o" && a.symbol != "c") continue;
        double x = 0, y = 0;
        project_first_view(atoms, a, shot.width(), shot.height(), &x, &y);
        EXPECT_TRUE(shot.around(x, y, a.symbol == "o" ? red : grey))
            << a.symbol << " at " << x << "," << y << ": " << text_of(shot.at(x, y)) << " " << jpg;
    }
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

}  // namespace

// 4: methanol from the palette, cleaned by the installed GEOMRELAX, saved
// and read back.
TEST_F(first_session, BuilderBuildsCleansAndSaves)
{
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
// form (Hartree-Fock, the installed 6-31gd: QD_PROBE_BASIS) saves the deck and lists it for the build.
TEST_F(first_session, CalculationNewWritesADeckWithQuickdeck)
{
    ASSERT_TRUE(S.built) << "needs the saved build file of BuilderBuildsCleansAndSaves";
    S.deck = S.jobs + "/methanol.inp";
    const std::string report = S.work + "/quickdeck.report";
    setenv("QD_PROBE_REPORT", report.c_str(), 1);
    setenv("QD_PROBE_ACTION", "save", 1);
    unlink(report.c_str());
    menu("/Calculation/New");
    // the form's preview once the basis is chosen: a basis set that is not
    // installed leaves the combo empty, and the save stops at a message box
    ASSERT_TRUE(loop_until([&] {
        const std::string r = file_text(report);
        return r.find("----\n") != std::string::npos && r.find("----\n") + 5 < r.size();
    })) << "quickdeck's form did not come up";
    const std::string chosen = file_text(report).substr(file_text(report).find("----\n") + 5);
    ASSERT_NE(chosen.find("\nBASIS=6-31gd\n"), std::string::npos) << "6-31gd is not installed: " << chosen;
    ASSERT_TRUE(loop_until([&] {
        return access(S.deck.c_str(), F_OK) == 0 && file_text(S.jobs + "/methanol.ils") == "methanol.inp\n";
    })) << "quickdeck wrote no deck: "
        << file_text(report);
    unsetenv("QD_PROBE_REPORT");
    const std::string deck = file_text(S.deck);
    EXPECT_EQ(deck.rfind("GEOM=VLB FILE=methanol.vlb", 0), 0u) << deck;
    EXPECT_NE(deck.find("\nBASIS=6-31gd\nSCF"), std::string::npos) << deck;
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
    EXPECT_LT(atoms_apart(output_atoms(file_text(S.out)), coord_sections(file_text(S.build))), 1e-4)
        << atoms_text(output_atoms(file_text(S.out))) << "--\n"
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

    // the queue's own listing: the job runs, with an engine process on every
    // slot the queue gave it
    std::string lines;
    EXPECT_TRUE(loop_until([&] {
        lines = queue_lines("methanol");
        return !lines.empty() && queue_state(lines) == "r";
    })) << "qstat never showed the job running: "
        << lines << run("qstat 2>&1");
    EXPECT_TRUE(loop_until([&] { return processes_named("vel_pvm.x") == processes; }))
        << processes_named("vel_pvm.x") << " engine processes for " << processes
        << " slots: " << run("ps -u \"$(id -u)\" -o pid,comm,args");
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
    EXPECT_LT(atoms_apart(output_atoms(file_text(S.out)), coord_sections(file_text(S.build))), 1e-4)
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
    S.jobs = S.work + "/jobs";
    mkdir(S.jobs.c_str(), 0755);
    int rc = RUN_ALL_TESTS();
    if (S.builder) {
        builder_view_of(S.builder)->model->build->modified = 0;
        gtk_widget_destroy(S.builder);
    }
    return rc;
}
