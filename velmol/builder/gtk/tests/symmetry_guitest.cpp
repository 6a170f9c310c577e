// The builder window's Symmetry menu with the stand-in symmetrizer and
// superimposer: slightly distorted water, methane and benzene come out with
// psi4's point groups (stored by tools/fixtures/symmetry_psi4.py); a failed or
// cut reply leaves every coordinate; Cancel ends a silent child; the RMS
// deviation shown is that of a quaternion fit computed here; the Symmetry
// Options threshold reaches the next run.
// The shared helpers are static: those this program does not use would warn.
#pragma GCC diagnostic ignored "-Wunused-function"
#include "velmol/builder/gtk/tests/builder_gui_util.h"
#include "velmol/builder/tests/rmsd_quaternion.h"

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include "velmol/builder/gtk/builder_symmetry.h"
#include "velmol/builder/gtk/builder_win.h"
#include "velmol/core/gtk/tests/typed_keys.h"
#include "velmol/core/results_reader.h"

namespace {

const std::string standins = VEL_SOURCE_DIR "/tools/standins/";
const std::string fixtures = VEL_SOURCE_DIR "/testdata/builder/symmetry/";

struct symmetry_env : ::testing::Environment {
    void SetUp() override
    {
        program_config().symmetrizer_path = (standins + "symmetrizer").c_str();
        program_config().superimposer_path = (standins + "superimposer").c_str();
    }
};
::testing::Environment *const the_symmetry_env = ::testing::AddGlobalTestEnvironment(new symmetry_env);

struct Symmetry : window_fixture {
    void TearDown() override
    {
        unsetenv("VEL_STANDIN_MODE");
        program_config().symmetrizer_path = (standins + "symmetrizer").c_str();
        window_fixture::TearDown();
    }
    void open(const std::string &path) { ASSERT_EQ(builder_open_file(window, path.c_str()), 1) << path; }
    // Runs Check Symmetry from the menu to its end; the box it shows.
    std::string check_symmetry(const char *how = "menu")
    {
        const size_t seen = boxes_seen.size();
        if (std::string(how) == "menu") {
            menu("/Symmetry/Check Symmetry");
        } else {
            GtkWidget *b = button(window, "Check Symmetry");
            EXPECT_NE(b, nullptr);
            if (b) gtk_button_clicked(GTK_BUTTON(b));
        }
        EXPECT_TRUE(loop_until([&] { return !builder_symmetry_running(window); }));
        EXPECT_TRUE(loop_until([&] { return boxes_seen.size() > seen; }));
        return boxes_seen.size() > seen ? boxes_seen.back() : "";
    }
};

// The shown Symmetry Options window, or null.
GtkWidget *options_window()
{
    GtkWidget *opt = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t && std::string(t) == "Symmetry Options" && GTK_WIDGET_VISIBLE(l->data))
            opt = GTK_WIDGET(l->data);
    }
    g_list_free(all);
    return opt;
}

// A box's message: its first label.
std::string first_label(const std::string &box)
{
    return box.substr(0, box.find('|'));
}

std::map<std::string, std::string> psi4_full_groups()
{
    std::map<std::string, std::string> g;
    std::ifstream in(fixtures + "psi4_point_groups.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string name, ideal;
        w >> name >> ideal;
        g[name] = ideal;
    }
    return g;
}

double dist(const bmodel *m, int a, int b)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) s += std::pow(m->atom_coords[a][k] - m->atom_coords[b][k], 2);
    return std::sqrt(s);
}

TEST_F(Symmetry, DistortedMoleculesGetPsi4sPointGroups)
{
    auto groups = psi4_full_groups();
    ASSERT_EQ(groups.size(), 3u);
    const std::map<std::string, std::pair<int, int>> bond = {
        {"water", {0, 1}}, {"methane", {0, 1}}, {"benzene", {0, 1}}};
    const std::map<std::string, std::vector<std::pair<int, int>>> same = {
        {"water", {{0, 2}}},
        {"methane", {{0, 2}, {0, 3}, {0, 4}}},
        {"benzene", {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}}}};
    const std::map<std::string, int> freedoms = {{"water", 2}, {"methane", 1}, {"benzene", 2}};
    for (const char *name : {"water", "methane", "benzene"}) {
        const std::pair<const std::string, std::string> g(name, groups[name]);
        SCOPED_TRACE(g.first);
        open(fixtures + g.first + ".vlf");
        const int n = m()->nr_atoms;
        std::string box = check_symmetry(g.first == "water" ? "toolbar" : "menu");
        EXPECT_EQ(first_label(box), "Point Group: " + g.second +
                                        "\nDegrees of Freedom: " + std::to_string(freedoms.at(g.first)));
        EXPECT_EQ(m()->nr_atoms, n);
        EXPECT_EQ(get_undo_state(m()).undo_kind, 202u);
        const double d0 = dist(m(), bond.at(g.first).first, bond.at(g.first).second);
        for (const auto &p : same.at(g.first)) EXPECT_NEAR(dist(m(), p.first, p.second), d0, 1e-9);
        // centred on the atoms' geometric centre
        double c[3] = {0, 0, 0};
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) c[k] += m()->atom_coords[i][k] / n;
        EXPECT_LT(std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]), 1e-8);
    }
    // The last one as the window shows it: benzene's atoms on their pixels.
    std::string jpg = scratch_dir() + "/benzene_symmetrized.jpg";
    ASSERT_TRUE(builder_capture_now(window, jpg.c_str()));
    const rgb bg = pixel_of(jpg, 2, 2);
    int lit = 0;
    for (int i = 0; i < m()->nr_atoms; ++i) {
        double x, y;
        project(builder_view_of(window), area(), m()->atom_coords[i], &x, &y);
        rgb p = pixel_of(jpg, (int)x, (int)y);
        lit += std::abs(p.r - bg.r) + std::abs(p.g - bg.g) + std::abs(p.b - bg.b) > 60;
    }
    EXPECT_EQ(lit, m()->nr_atoms);
}

TEST_F(Symmetry, FailedOrCutRepliesLeaveEveryCoordinate)
{
    for (const char *mode : {"short", "cut", "error"}) {
        SCOPED_TRACE(mode);
        setenv("VEL_STANDIN_MODE", mode, 1);
        open(fixtures + "benzene.vlf");
        const std::vector<double> before = coords(m());
        std::string box = check_symmetry();
        EXPECT_EQ(box.substr(0, 27), "Symmetry operation failed.\n");
        EXPECT_EQ(coords(m()), before);
        EXPECT_EQ(get_undo_state(m()).can_undo, 0);
    }
    unsetenv("VEL_STANDIN_MODE");
    program_config().symmetrizer_path = "/nonexistent/symmetrizer";
    const std::vector<double> before = coords(m());
    EXPECT_EQ(first_label(check_symmetry()), "Unable to launch symmetrizer:\n/nonexistent/symmetrizer\n");
    EXPECT_EQ(coords(m()), before);
}

// The process ids below pid (pid included), from /proc.
std::vector<int> family(int pid)
{
    std::vector<int> all{pid};
    for (size_t k = 0; k < all.size(); ++k) {
        std::ifstream in("/proc/" + std::to_string(all[k]) + "/task/" + std::to_string(all[k]) + "/children");
        int c;
        while (in >> c) all.push_back(c);
    }
    return all;
}

TEST_F(Symmetry, CancelEndsASilentSymmetrizer)
{
    setenv("VEL_STANDIN_MODE", "silent", 1);
    open(fixtures + "methane.vlf");
    const std::vector<double> before = coords(m());
    const size_t seen = boxes_seen.size();
    menu("/Symmetry/Check Symmetry");
    ASSERT_TRUE(builder_symmetry_running(window));
    builder_gtk::builder_win *b = builder_gtk::win_of(window);
    const int shell = b->sym_run->child;
    ASSERT_GT(shell, 0);
    // the stand-in itself has started and read its input
    std::vector<int> pids;
    ASSERT_TRUE(loop_until([&] {
        pump();
        pids = family(shell);
        for (int p : pids) {
            std::ifstream in("/proc/" + std::to_string(p) + "/cmdline");
            std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (cmd.find("symmetrizer") != std::string::npos && cmd.find("/bin/sh") == std::string::npos)
                return true;
        }
        return false;
    }));
    gtk_button_clicked(GTK_BUTTON(b->sym_run->cancel_button));
    pump();
    EXPECT_FALSE(builder_symmetry_running(window));
    for (int p : pids)
        EXPECT_TRUE(loop_until([&] {
            pump();
            return !process_alive(p);
        })) << p;
    EXPECT_EQ(coords(m()), before);
    EXPECT_STREQ(builder_status_text(window), "Symmetry run cancelled.");
    pump();
    EXPECT_EQ(boxes_seen.size(), seen);
}

TEST_F(Symmetry, OptionsThresholdReachesTheNextRun)
{
    menu("/Symmetry/Options");
    GtkWidget *opt = options_window();
    ASSERT_NE(opt, nullptr);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(opt)));
    std::string text;
    labels(opt, &text);
    EXPECT_NE(text.find("Symmetry Options|"), std::string::npos) << text;
    EXPECT_NE(text.find("Threshold:|"), std::string::npos) << text;
    GtkWidget *entry = guitest::entry_inside(opt);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "0.05000");  // "%lf" cut to 7 characters
    // a text that is no threshold keeps the one there was
    for (const char *refused : {"abc", "1e308", "nan"}) {
        gtk_entry_set_text(GTK_ENTRY(entry), refused);
        EXPECT_EQ(m()->build->display->sym_threshold, 0.05f) << refused;
    }
    gtk_entry_set_text(GTK_ENTRY(entry), "0.0001");
    EXPECT_EQ(m()->build->display->sym_threshold, 0.0001f);
    GtkWidget *close = button(opt, "  Close  ");
    ASSERT_NE(close, nullptr);
    gtk_button_clicked(GTK_BUTTON(close));
    pump();
    // water's hydrogens differ by more than that: only its plane is left
    open(fixtures + "water.vlf");
    EXPECT_EQ(first_label(check_symmetry()), "Point Group: Cs\nDegrees of Freedom: 3");
}

// The threshold typed key by key after 0.0001 was typed and the field left:
// a refused text (red) leaves 0.0001 in force, never the 1000 of "1e3" on
// the way to "1e308", so the next Check Symmetry finds distorted water's
// Cs (psi4's group of the distorted geometry); an accepted 0.05 gives
// psi4's C2v of the ideal one.
TEST_F(Symmetry, ThresholdTypedKeyByKeyIsTheOneTheRunUses)
{
    auto groups = psi4_full_groups();
    std::vector<std::string> texts(std::begin(guitest::typed_texts), std::end(guitest::typed_texts));
    texts.push_back("0.05");
    for (const std::string &typed : texts) {
        SCOPED_TRACE(typed);
        menu("/Symmetry/Options");
        GtkWidget *opt = options_window();
        ASSERT_NE(opt, nullptr);
        GtkWidget *entry = guitest::entry_inside(opt);
        ASSERT_NE(entry, nullptr);
        guitest::type_keys(entry, "0.0001");
        guitest::leave_field(entry);
        guitest::type_keys(entry, typed);
        const bool taken = typed == "0.05";
        EXPECT_EQ(guitest::tooltip_text(entry).empty(), taken) << gtk_entry_get_text(GTK_ENTRY(entry));
        gtk_button_clicked(GTK_BUTTON(button(opt, "  Close  ")));
        pump();
        open(fixtures + "water.vlf");
        const std::string group =
            taken ? groups["water"] + "\nDegrees of Freedom: 2" : "Cs\nDegrees of Freedom: 3";
        EXPECT_EQ(first_label(check_symmetry()), "Point Group: " + group);
    }
}

TEST_F(Symmetry, SuperimposeTheSegmentOntoTheMolecule)
{
    open(VEL_SOURCE_DIR "/testdata/builder/methane.vlf");
    element("C");  // the segment: the carbon block, C and four open valences
    // Turn, move and bend the molecule so the fit has work to do.
    for (int i = 0; i < m()->nr_atoms; ++i) {
        double *c = m()->atom_coords[i];
        double x = c[0], z = c[2];
        c[0] = 0.8 * x + 0.6 * z + 1.5;
        c[2] = -0.6 * x + 0.8 * z - 0.7;
        c[1] += 0.02 * i * i;
    }
    const std::vector<double> model_bohr = coords(m());
    const int n = m()->nr_atoms;
    ASSERT_EQ(n, 5);
    const size_t seen = boxes_seen.size();
    menu("/Symmetry/Superimpose");
    ASSERT_TRUE(loop_until([&] { return !builder_symmetry_running(window); }));
    ASSERT_TRUE(loop_until([&] { return boxes_seen.size() > seen; }));
    const std::string box = boxes_seen.back();
    ASSERT_EQ(box.substr(0, 15), "RMS deviation: ") << box;
    const double shown = std::atof(box.c_str() + 15);

    model *block = get_input(VEL_SOURCE_DIR "/testdata/builder/blocks/Universal/C_-17.vlm", {}).release();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->nr_atoms, n);
    std::vector<double> a, f;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            a.push_back(model_bohr[3 * i + k] * BOHR);
            f.push_back(block->atom_coords[i][k] * BOHR);
        }
    const double rms = buildertest::quaternion_rmsd(a, f);
    EXPECT_GT(rms, 0.01);
    EXPECT_NEAR(shown, rms, 1e-6);

    // The moved copy: the block's elements and types, its bonds, no overlap
    // flag unless two atoms came within 0.3 bohr.
    ASSERT_EQ(m()->nr_atoms, 2 * n);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(m()->atom_type[n + i], block->atom_type[i]);
        EXPECT_EQ(m()->sybyl_type[n + i], block->sybyl_type[i]);
        EXPECT_EQ(m()->uff_type[n + i], block->uff_type[i]);
    }
    ASSERT_EQ(m()->nr_bonds, 8);
    for (int b = 0; b < block->nr_bonds; ++b) {
        EXPECT_EQ(m()->bonds[4 + b][0], block->bonds[b][0] + n);
        EXPECT_EQ(m()->bonds[4 + b][1], block->bonds[b][1] + n);
    }
    bool close_pair = false;
    for (int i = 0; i < 2 * n; ++i)
        for (int j = i + 1; j < 2 * n; ++j) close_pair |= dist(m(), i, j) < 0.3;
    EXPECT_EQ(m()->build->display->overlap, close_pair ? 1 : 0);
    EXPECT_EQ(get_undo_state(m()).undo_kind, 127u);
    // The moved copy is drawn where its atoms are.
    std::string jpg = scratch_dir() + "/superimposed.jpg";
    ASSERT_TRUE(builder_capture_now(window, jpg.c_str()));
    const rgb bg = pixel_of(jpg, 2, 2);
    for (int i = n; i < 2 * n; ++i) {
        double x, y;
        project(builder_view_of(window), area(), m()->atom_coords[i], &x, &y);
        rgb p = pixel_of(jpg, (int)x, (int)y);
        EXPECT_GT(std::abs(p.r - bg.r) + std::abs(p.g - bg.g) + std::abs(p.b - bg.b), 60) << i;
    }
    destroy_model(block);
    menu("/Edit/Undo");
    EXPECT_EQ(m()->nr_atoms, n);
}

TEST_F(Symmetry, SuperimposeRefusesAnotherAtomCount)
{
    open(fixtures + "water.vlf");
    element("C");
    const std::vector<double> before = coords(m());
    const size_t seen = boxes_seen.size();
    menu("/Symmetry/Superimpose");
    EXPECT_FALSE(builder_symmetry_running(window));
    ASSERT_TRUE(loop_until([&] { return boxes_seen.size() > seen; }));
    EXPECT_EQ(first_label(boxes_seen.back()),
              "Mismatch in number of atoms between the\nbuild model and the fragment. ");
    EXPECT_EQ(coords(m()), before);
}

TEST_F(Symmetry, SuperimposeNeedsAReadableSuperimposer)
{
    GtkWidget *item = gtk_item_factory_get_widget(builder_item_factory, "/Symmetry/Superimpose");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(item));
    std::string keep;
    keep = program_config().superimposer_path;
    program_config().superimposer_path = "/nonexistent/superimposer";
    builder_gtk::symmetry_menu_sensitivity(builder_gtk::win_of(window));
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(item));
    program_config().superimposer_path = keep;
}

}  // namespace
