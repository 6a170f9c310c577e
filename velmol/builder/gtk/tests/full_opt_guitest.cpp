// The builder's force-field optimisations through the project's stand-ins
// of the outside programs (tools/standins): the full run through the serial
// engine's stand-in, the quick run through the Sybyl 5.2 optimizer's, both
// under their progress dialogs. The geometries are checked against the
// stand-ins run alone on the same input; the stand-ins are made to fail,
// crash and hang on request; the programs and the engine's directory have
// names that the shell would take apart unless quoted.
#include "velmol/builder/gtk/tests/builder_gui_util.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

#include "velmol/builder/gtk/builder_fullopt.h"
#include "velmol/builder/full_opt.h"

namespace {

// A name the shell would split, expand or run parts of.
const char nasty[] = "odd dir 'q' \"dq\" $(touch made1) `touch made2`";

std::string file_text(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The value of the stand-in's log line "<key> <value>" (the last one).
std::string log_value(const std::string &log, const std::string &key)
{
    std::string value;
    std::istringstream in(file_text(log));
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size() + 1, key + " ") == 0) value = line.substr(key.size() + 1);
    return value;
}

// A process that has ended: gone, or a zombie nobody has waited for yet.
bool ended(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    if (!f) return true;
    for (std::string line; std::getline(f, line);)
        if (line.compare(0, 6, "State:") == 0) return line.find('Z') != std::string::npos;
    return true;
}

GtkWidget *shown_window(const char *title)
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

// The coordinate blocks (Angstrom) of a text output: rows after each block
// header, x y z from the eleventh character, or after the mark character.
std::vector<std::vector<double>> engine_blocks(const std::string &out)
{
    std::vector<std::vector<double>> blocks;
    std::istringstream in(out);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("     ATOM", 0) == 0) {
            blocks.emplace_back();
            inside = true;
            continue;
        }
        double x, y, z;
        if (inside && line.size() > 10 && std::sscanf(line.c_str() + 10, "%lf %lf %lf", &x, &y, &z) == 3) {
            blocks.back().insert(blocks.back().end(), {x, y, z});
        } else {
            inside = false;
        }
    }
    return blocks;
}

std::vector<double> final_rows(const std::string &out, char mark)
{
    std::vector<double> c;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        double x, y, z;
        if (!line.empty() && line[0] == mark && std::sscanf(line.c_str() + 1, "%lf %lf %lf", &x, &y, &z) == 3)
            c.insert(c.end(), {x, y, z});
    }
    return c;
}

std::vector<double> in_angstrom(std::vector<double> c)
{
    for (double &v : c) v *= BOHR;
    return c;
}

double distance(const bmodel *m, int a, int b)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) s += std::pow(m->atom_coords[a][k] - m->atom_coords[b][k], 2);
    return std::sqrt(s) * BOHR;
}

int first_of(const bmodel *m, int element)
{
    for (int i = 0; i < m->nr_atoms; ++i)
        if (m->atom_type[i] == element) return i;
    return -1;
}

// The stand-ins reached through links in a directory of an awkward name, a
// scratch working directory with a job file of the user's, and the
// engine's directories made under another awkward name.
struct full_opt_fixture : window_fixture {
    std::string base, odd, work, tmp, log, engine, sybyl;
    char cwd[4096] = "";
    std::string saved_velserial, saved_sybyl;
    void SetUp() override
    {
        window_fixture::SetUp();
        base = scratch_dir() + "/full_opt";
        mkdir(base.c_str(), 0755);
        odd = base + "/" + nasty;
        mkdir(odd.c_str(), 0755);
        work = base + "/work";
        mkdir(work.c_str(), 0755);
        tmp = base + "/tmp " + nasty;
        mkdir(tmp.c_str(), 0755);
        engine = odd + "/velserial 'x'";
        sybyl = odd + "/sybyl52opt $(x)";
        unlink(engine.c_str());
        unlink(sybyl.c_str());
        ASSERT_EQ(symlink(VEL_SOURCE_DIR "/tools/standins/velserial", engine.c_str()), 0);
        ASSERT_EQ(symlink(VEL_SOURCE_DIR "/tools/standins/sybyl52opt", sybyl.c_str()), 0);
        log = base + "/standin.log";
        unlink(log.c_str());
        saved_velserial = program_config().velserial_path;
        saved_sybyl = program_config().optimizer_sybyl_path;
        program_config().velserial_path = engine.c_str();
        program_config().optimizer_sybyl_path = sybyl.c_str();
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(work.c_str()), 0);
        setenv("TMPDIR", tmp.c_str(), 1);
        setenv("VEL_STANDIN_LOG", log.c_str(), 1);
        unsetenv("VEL_STANDIN_MODE");
    }
    void TearDown() override
    {
        unsetenv("VEL_STANDIN_MODE");
        unsetenv("VEL_STANDIN_LOG");
        unsetenv("TMPDIR");
        program_config().velserial_path = saved_velserial;
        program_config().optimizer_sybyl_path = saved_sybyl;
        window_fixture::TearDown();
        EXPECT_EQ(chdir(cwd), 0);
        // nothing the shell could have run from the names
        for (const std::string &d : {base, odd, work, tmp})
            for (const char *made : {"made1", "made2"})
                EXPECT_NE(access((d + "/" + made).c_str(), F_OK), 0) << d << "/" << made;
    }
    // Methanol with its hydrogens, from the palette and the Add tool.
    void methanol()
    {
        element("C");
        tool("Add/Attach/Connect");
        click(area(), 200, 200);
        element("O");
        ASSERT_EQ(click_valence(), 6);
        menu("/Build/Hydrogen Fill");
        ASSERT_EQ(m()->nr_atoms, 6);
        ASSERT_EQ(count(m(), ELEM_OO), 0);
        // the hydrogen fill's report
        loop_until(
            [&] {
                close_boxes(window);
                return !boxes_seen.empty();
            },
            10);
        boxes_seen.clear();
    }
    // The program run alone from the shell on the input its writer writes.
    std::string alone(const std::string &program, int (*writer)(const bmodel *, int, std::vector<int> *))
    {
        std::string input = base + "/alone.in";
        int fd = open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(writer(m(), fd, nullptr), 1);
        close(fd);
        std::string out =
            run("cd " + shell_quote(base.c_str()) + " && VEL_STANDIN_LOG= " + shell_quote(program.c_str()) +
                " < " + shell_quote(input.c_str()));
        unlink(input.c_str());
        return out;
    }
    bool wait_run()
    {
        return loop_until([&] { return !builder_optimizer_running(window); });
    }
    bool wait_box(const std::string &text)
    {
        return loop_until(
            [&] {
                close_boxes(window);
                for (const std::string &b : boxes_seen)
                    if (b.find(text) != std::string::npos) return true;
                return false;
            },
            60);
    }
};

}  // namespace

// The full run puts the engine's last geometry on the molecule, under its
// progress dialog, with the deck's constraint held; Undo gives back the
// start. The engine ran in a directory of the run's own, which is gone
// afterwards; the user's job file beside the builder stays.
TEST_F(full_opt_fixture, FullRunTakesTheEnginesGeometry)
{
    methanol();
    const int c = first_of(m(), 5), o = first_of(m(), 7);
    ASSERT_GE(c, 0);
    ASSERT_GE(o, 0);
    // constraints for the deck: C-O held at 1.60 Angstrom, the carbon frozen
    build *bd = m()->build;
    bd->constraints[0] = constraint{CONSTR_STRE, {c, o, -1, -1}, 1.60, 1.0, 0};
    bd->constraints[1] = constraint{CONSTR_FIX, {c, -1, -1, -1}, 6, 1.0, 0};
    bd->nr_constr = 2;
    reset_pending_constraint(bd);
    {
        std::ofstream f(work + "/veljob.control");
        f << "the user's own job\n";
    }
    const std::vector<double> start = coords(m());
    const std::string out = alone(engine, constrained_output);
    std::vector<std::vector<double>> blocks = engine_blocks(out);
    ASSERT_GE(blocks.size(), 1u) << out;
    ASSERT_NE(out.find("Termination on"), std::string::npos) << out;

    menu("/Optimize/Optimize/Full");
    ASSERT_TRUE(builder_optimizer_running(window));
    EXPECT_NE(shown_window("Constrained Optimzation Progress"), nullptr);
    ASSERT_TRUE(wait_run());
    EXPECT_NE(std::strstr(builder_status_text(window), "Done in "), nullptr) << builder_status_text(window);
    EXPECT_EQ(shown_window("Constrained Optimzation Progress"), nullptr);
    EXPECT_LT(max_diff(in_angstrom(coords(m())), blocks.back()), 2e-6);
    EXPECT_GT(max_diff(coords(m()), start), 0.01);
    EXPECT_NEAR(distance(m(), c, o), 1.60, 0.01);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m()->atom_coords[c][k], start[3 * c + k], 1e-5);
    {
        // the view shows the oxygen where it is now
        double x, y;
        project(builder_view_of(window), area(), m()->atom_coords[o], &x, &y);
        std::string shot = base + "/after_full.jpg";
        ASSERT_TRUE(builder_capture_now(window, shot.c_str()));
        rgb px = pixel_of(shot, (int)x, (int)y);
        EXPECT_GT(px.r, 120) << x << "," << y;
        EXPECT_LT(px.g, px.r / 2 + 20);
    }
    // the deck came unchanged, the engine ran elsewhere and its directory went
    const std::string deck = file_text(log);
    char constr[160];
    std::snprintf(
        constr, sizeof constr,
        "$fix\n%4d  XYZ\n$endfix\n$constraint\nstre %-4d %-4d %10.6lf\n$endconstraint\nFFLD=UFF\nJUMP\n",
        c + 1, c + 1, o + 1, 1.6);
    EXPECT_NE(deck.find(constr), std::string::npos) << deck;
    const std::string ran_in = log_value(log, "cwd");
    EXPECT_EQ(ran_in.compare(0, tmp.size() + 1, tmp + "/"), 0) << ran_in;
    EXPECT_NE(access(ran_in.c_str(), F_OK), 0) << ran_in;
    EXPECT_EQ(file_text(work + "/veljob.control"), "the user's own job\n");
    EXPECT_NE(access((work + "/veljob.coord").c_str(), F_OK), 0);
    EXPECT_TRUE(boxes_seen.empty()) << boxes_seen[0];

    menu("/Edit/Undo");
    EXPECT_EQ(coords(m()), start);
    menu("/Edit/Redo");
    EXPECT_LT(max_diff(in_angstrom(coords(m())), blocks.back()), 2e-6);
    unlink((work + "/veljob.control").c_str());
}

namespace {

// A fragment file (its atom rows carry their bonds: "B" and pairs of atom
// number and order) as a build file, with its bonds as the $connectivity
// section.
std::string build_file_of_fragment(const std::string &fragment, const std::string &dir)
{
    std::istringstream in(file_text(fragment));
    std::string coord, bonds, line;
    int atom = 0;
    while (std::getline(in, line)) {
        if (line[0] == '$') continue;
        ++atom;
        size_t b = line.find(" B ");
        coord += line.substr(0, b) + "\n";
        std::istringstream pairs(b == std::string::npos ? "" : line.substr(b + 3));
        for (int other, order; pairs >> other >> order;)
            if (other > atom)
                bonds +=
                    std::to_string(atom) + " " + std::to_string(other) + " " + std::to_string(order) + "\n";
    }
    std::string name = fragment.substr(fragment.rfind('/') + 1);
    std::string path = dir + "/" + name.substr(0, name.rfind('.')) + ".vlb";
    std::ofstream(path) << "$ident: VLB (VELMol builder file)\n$coord 1\n"
                        << coord << "$end\n$connectivity\n"
                        << bonds << "$end\n";
    return path;
}

// The normal of a ring (Newell's sum over its edges; bohr) and the ring's
// largest distance from the plane through its centre, in Angstrom.
double ring_out_of_plane(const bmodel *m, const std::vector<int> &ring, double normal[3])
{
    double c[3] = {0, 0, 0};
    for (int a : ring)
        for (int k = 0; k < 3; ++k) c[k] += m->atom_coords[a][k] / ring.size();
    double n[3] = {0, 0, 0};
    for (size_t i = 0; i < ring.size(); ++i) {
        const double *p = m->atom_coords[ring[i]], *q = m->atom_coords[ring[(i + 1) % ring.size()]];
        n[0] += (p[1] - q[1]) * (p[2] + q[2]);
        n[1] += (p[2] - q[2]) * (p[0] + q[0]);
        n[2] += (p[0] - q[0]) * (p[1] + q[1]);
    }
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    double worst = 0;
    for (int k = 0; k < 3; ++k) normal[k] = n[k] / len;
    for (int a : ring) {
        double d = 0;
        for (int k = 0; k < 3; ++k) d += (m->atom_coords[a][k] - c[k]) * normal[k];
        worst = std::max(worst, std::fabs(d) * BOHR);
    }
    return worst;
}

}  // namespace

// A full run gets coordinates only, yet keeps the molecule's chemistry:
// toluene (the fragment library's, its ring puckered first) comes back with
// a flat ring of aromatic bonds, propanal (testdata/builder/propanal.vlf,
// RDKit's ETKDG and UFF geometry of CCC=O) with its carbonyl. Taken as
// single bonds the ring came back puckered at 1.53 A and C=O at 1.40 A,
// reported done.
TEST_F(full_opt_fixture, FullRunKeepsAromaticRingsAndDoubleBonds)
{
    const struct {
        const char *fragment;
        int atoms;
        std::vector<int> ring;
        double shortest, longest;  // the ring's bonds, Angstrom
    } rings[] = {
        {"SMALL MOLECULES/toluene.vlf", 15, {1, 2, 3, 4, 5, 6}, 1.36, 1.44},
        // one whose orders Open Babel leaves unsatisfied
        {"RINGS/1,3,5-triazine.vlf", 9, {0, 1, 2, 3, 4, 5}, 1.30, 1.40},
    };
    for (const auto &c : rings) {
        SCOPED_TRACE(c.fragment);
        ASSERT_EQ(builder_open_file(
                      window, build_file_of_fragment(
                                  std::string(VEL_SOURCE_DIR "/velmol/data/fragments/") + c.fragment, base)
                                  .c_str()),
                  1);
        ASSERT_EQ(m()->nr_atoms, c.atoms);
        const std::vector<int> &ring = c.ring;
        double n[3];
        ring_out_of_plane(m(), ring, n);
        for (size_t i = 0; i < ring.size(); ++i)
            for (int k = 0; k < 3; ++k) m()->atom_coords[ring[i]][k] += (i % 2 ? 0.15 : -0.15) / BOHR * n[k];
        ASSERT_GT(ring_out_of_plane(m(), ring, n), 0.1);
        menu("/Optimize/Optimize/Full");
        ASSERT_TRUE(builder_optimizer_running(window));
        ASSERT_TRUE(wait_run());
        EXPECT_NE(std::strstr(builder_status_text(window), "Done in "), nullptr)
            << builder_status_text(window);
        EXPECT_LE(ring_out_of_plane(m(), ring, n), 0.05);
        for (size_t i = 0; i < ring.size(); ++i) {
            const double r = distance(m(), ring[i], ring[(i + 1) % ring.size()]);
            EXPECT_GE(r, c.shortest) << "ring bond " << i;
            EXPECT_LE(r, c.longest) << "ring bond " << i;
        }
        EXPECT_TRUE(boxes_seen.empty()) << boxes_seen[0];
        boxes_seen.clear();
    }

    ASSERT_EQ(
        builder_open_file(
            window, build_file_of_fragment(VEL_SOURCE_DIR "/testdata/builder/propanal.vlf", base).c_str()),
        1);
    const int o = first_of(m(), 7);
    ASSERT_EQ(o, 3);
    menu("/Optimize/Optimize/Full");
    ASSERT_TRUE(wait_run());
    EXPECT_NE(std::strstr(builder_status_text(window), "Done in "), nullptr) << builder_status_text(window);
    EXPECT_LE(distance(m(), 2, o), 1.26);
    EXPECT_GE(distance(m(), 2, o), 1.15);
    EXPECT_TRUE(boxes_seen.empty()) << boxes_seen[0];
}

// A molecule whose bonds cannot all get orders of a neutral closed-shell
// molecule (the methyl radical) is refused with the engine's error line,
// never optimised on guessed bonds; the geometry stays.
TEST_F(full_opt_fixture, FullRunRefusesAMoleculeWithoutBondOrders)
{
    const std::string methyl = base + "/methyl_radical.vlf";
    {
        std::ofstream f(methyl);
        f << "$coord 1\n"
             "   0.0000000000    0.0000000000    0.0000000000     C  C.2 C_2 B 2 1 3 1 4 1\n"
             "   1.0800000000    0.0000000000    0.0000000000     H  H H_ B 1 1\n"
             "  -0.5400000000    0.9353074360    0.0000000000     H  H H_ B 1 1\n"
             "  -0.5400000000   -0.9353074360    0.0000000000     H  H H_ B 1 1\n$end\n";
    }
    ASSERT_EQ(builder_open_file(window, build_file_of_fragment(methyl, base).c_str()), 1);
    const std::vector<double> start = coords(m());
    menu("/Optimize/Optimize/Full");
    ASSERT_TRUE(wait_box("cannot perceive the bonds of the molecule"));
    ASSERT_TRUE(wait_run());
    EXPECT_EQ(std::strstr(builder_status_text(window), "Done in "), nullptr) << builder_status_text(window);
    EXPECT_LT(max_diff(coords(m()), start), 1e-9);
}

// The quick run with the Sybyl 5.2 force field goes through the configured
// Sybyl optimizer: its final block lands on the molecule.
TEST_F(full_opt_fixture, QuickSybylRunTakesTheOptimizersGeometry)
{
    methanol();
    menu("/Optimize/Force Field/Sybyl5.2");
    ASSERT_EQ(m()->ffld, 0);
    m()->build->display->opt_display = 1;
    const std::string out = alone(sybyl, sybyl_output);
    const std::vector<double> final_block = final_rows(out, '!');
    ASSERT_EQ(final_block.size(), 18u) << out;
    const std::vector<double> start = coords(m());
    menu("/Optimize/Optimize/Quick");
    ASSERT_TRUE(wait_run());
    EXPECT_NE(std::strstr(builder_status_text(window), "Done in "), nullptr) << builder_status_text(window);
    EXPECT_LT(max_diff(in_angstrom(coords(m())), final_block), 2e-6);
    EXPECT_NE(file_text(log).find("$fftype SYBYL5.2\n"), std::string::npos);
    menu("/Edit/Undo");
    EXPECT_LT(max_diff(centred(coords(m())), centred(start)), 1e-9);
}

// A stand-in that ends without its final line, crashes halfway through a
// geometry or reports an error: the molecule is back at its start and the
// failure is shown, in either run.
TEST_F(full_opt_fixture, FailingRunsRestoreTheStart)
{
    methanol();
    struct {
        const char *mode;
        int full;
        const char *box;
    } cases[] = {
        {"noend", 1, "ended without its termination line"},
        {"crash", 1, "ended without its termination line"},
        {"error", 1, "Optimization failed with this error:\n\n stand-in asked to fail"},
        {"noend", 0, "ended without a final geometry"},
        {"crash", 0, "ended without a final geometry"},
    };
    m()->build->display->opt_display = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.full ? " full" : " quick"));
        menu(c.full ? "/Optimize/Force Field/Universal" : "/Optimize/Force Field/Sybyl5.2");
        setenv("VEL_STANDIN_MODE", c.mode, 1);
        boxes_seen.clear();
        const std::vector<double> start = coords(m());
        menu(c.full ? "/Optimize/Optimize/Full" : "/Optimize/Optimize/Quick");
        ASSERT_TRUE(builder_optimizer_running(window));
        ASSERT_TRUE(wait_run());
        EXPECT_LT(max_diff(coords(m()), start), 1e-9);
        EXPECT_NE(std::strstr(builder_status_text(window), "failed"), nullptr) << builder_status_text(window);
        EXPECT_TRUE(wait_box(c.box)) << (boxes_seen.empty() ? "no box" : boxes_seen.back());
        if (c.full) { EXPECT_NE(access(log_value(log, "cwd").c_str(), F_OK), 0); }
    }
}

// The Optimize button runs the full run when that is the chosen kind;
// Cancel of an engine that prints nothing ends it and what it started, and
// the molecule stays as it was.
TEST_F(full_opt_fixture, CancelEndsASilentEngine)
{
    methanol();
    m()->build->display->opt_type = 1;
    setenv("VEL_STANDIN_MODE", "silent", 1);
    const std::vector<double> start = coords(m());
    GtkWidget *optimize = button(window, "Optimize");
    ASSERT_NE(optimize, nullptr);
    gtk_button_clicked(GTK_BUTTON(optimize));
    ASSERT_TRUE(builder_optimizer_running(window));
    GtkWidget *dialog = shown_window("Constrained Optimzation Progress");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(loop_until([&] { return !log_value(log, "child").empty(); }));
    const int pid = std::atoi(log_value(log, "pid").c_str());
    const int child = std::atoi(log_value(log, "child").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_GT(child, 0);
    EXPECT_FALSE(ended(pid));
    GtkWidget *cancel = button(dialog, " Cancel ");
    ASSERT_NE(cancel, nullptr);
    gtk_button_clicked(GTK_BUTTON(cancel));
    ASSERT_TRUE(wait_run());
    EXPECT_STREQ(builder_status_text(window), "Optimization cancelled.");
    EXPECT_EQ(coords(m()), start);
    ASSERT_TRUE(loop_until([&] { return ended(pid) && ended(child); }, 60));
    EXPECT_NE(access(log_value(log, "cwd").c_str(), F_OK), 0);
    pump();
    EXPECT_TRUE(boxes_seen.empty()) << boxes_seen[0];
}

// Without an engine program: the Part's message and nothing started.
TEST_F(full_opt_fixture, MissingEngine)
{
    methanol();
    program_config().velserial_path = (base + "/no such engine").c_str();
    const std::vector<double> start = coords(m());
    EXPECT_EQ(call_full_optimizer_window(window), 0);
    EXPECT_FALSE(builder_optimizer_running(window));
    EXPECT_EQ(coords(m()), start);
}

// Neither run starts on an empty molecule, and neither takes more than 500
// atoms: the limit is told once the hydrogens are filled, and they stay.
TEST_F(full_opt_fixture, EmptyAndTooLargeMolecules)
{
    EXPECT_EQ(call_full_optimizer_window(window), 0);
    EXPECT_EQ(call_optimizer_window(window), 0);
    pump();
    EXPECT_TRUE(boxes_seen.empty());
    // 500 carbons far apart, one of them with an open valence
    for (int i = 0; i < 500; ++i) model_add_atom(m(), 5, 8.0 * (i % 20), 8.0 * (i / 20), 0.0);
    const int oo = model_add_atom(m(), ELEM_OO, 2.0, 0.0, 0.0);
    model_add_bond(m(), 0, oo, 0);
    for (int full = 0; full < 2; ++full) {
        SCOPED_TRACE(full);
        boxes_seen.clear();
        EXPECT_EQ(full ? call_full_optimizer_window(window) : call_optimizer_window(window), 0);
        EXPECT_FALSE(builder_optimizer_running(window));
        ASSERT_EQ(boxes_seen.size(), 1u);
        EXPECT_NE(boxes_seen[0].find("Too many atoms (501)!\nThe optimizer is limited to 500 atoms."),
                  std::string::npos)
            << boxes_seen[0];
        EXPECT_EQ(m()->nr_atoms, 501);
        EXPECT_EQ(count(m(), ELEM_OO), 0);
        EXPECT_EQ(count(m(), 0), 1);
    }
}

// GEOMRELAX asked for the step count plus one cycle: a run that converges
// on that last cycle is converged, one that needs a cycle more fails and
// leaves the molecule as it was.
TEST_F(full_opt_fixture, QuickRunConvergedOnItsLastCycle)
{
    methanol();
    m()->build->display->opt_cycles = 500;
    const std::string out = alone(program_config().optimizer_uff_path, uff_output);
    int last = 0;
    {
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            int c;
            if (line.rfind("**", 0) == 0 && std::sscanf(line.c_str() + 2, "%d", &c) == 1) last = c;
        }
    }
    const std::vector<double> final_block = final_rows(out, '!');
    ASSERT_EQ(final_block.size(), 18u) << out;
    ASSERT_GT(last, 3) << out;
    const std::vector<double> start = coords(m());

    m()->build->display->opt_cycles = last - 1;
    ASSERT_EQ(call_optimizer_window(window), 1);
    ASSERT_TRUE(wait_run());
    EXPECT_NE(std::strstr(builder_status_text(window), "Done in "), nullptr) << builder_status_text(window);
    EXPECT_LT(max_diff(in_angstrom(coords(m())), final_block), 2e-6);
    menu("/Edit/Undo");  // the optimised geometry
    menu("/Edit/Undo");  // the centring before the run
    ASSERT_EQ(coords(m()), start);

    m()->build->display->opt_cycles = last - 2;
    ASSERT_EQ(call_optimizer_window(window), 1);
    ASSERT_TRUE(wait_run());
    EXPECT_NE(std::strstr(builder_status_text(window), "failed"), nullptr) << builder_status_text(window);
    EXPECT_LT(max_diff(coords(m()), start), 1e-9);
    EXPECT_TRUE(wait_box("Optimization failed to converge"));
}
