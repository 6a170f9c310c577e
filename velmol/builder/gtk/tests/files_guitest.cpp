// The builder's File and Calculation menus driven as a user drives them:
// the file chooser answered with paths, the questions with their buttons.
// Saved files are read back by the core's reader or parsed here from their
// formats (coordinates, deck, Z-matrix against distances and angles
// computed here); files of other formats come in through Open Babel; the
// programs the Calculation menu starts are recording scripts of this test,
// so the words they receive are compared with the names exactly.
// The shared helpers are all defined in the header; this test uses only some.
#pragma GCC diagnostic ignored "-Wunused-function"
#include "velmol/builder/gtk/tests/builder_gui_util.h"

#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>

#include "velmol/core/build_files.h"
#include "velmol/builder/gtk/builder_files.h"
#include "velmol/builder/clipboard.h"
#include "velmol/core/gtk/file_chooser.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/message.h"

namespace {

// The recent-files and stand-alone lists of the tests stay the tests' own.
const bool home_is_scratch = setenv("HOME", scratch_dir().c_str(), 1) == 0;

// ------------------------------------------------------------ answering

std::vector<int> answers;                 // responses for the next questions, in order
// Holds the label texts of dialogs that are neither message dialogs nor file choosers. Message
// boxes go to boxes_seen instead, so a test can tell a question from a notice.
std::vector<std::string> questions_seen;  // texts of the questions asked

// Runs as a 50 ms timer set by the fixture, so it fires while a dialog waits for its answer in the
// main loop. It answers each visible dialog it finds and leaves file choosers to chooser_runner.
gboolean answer_dialogs(gpointer main_window)
{
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        // The main window is passed as the timer's data and skipped here. Hidden dialogs are
        // skipped too, so one that was closed but not destroyed is not answered again and takes no
        // further entry from answers.
        if (w == main_window || !GTK_IS_DIALOG(w) || !GTK_WIDGET_VISIBLE(w) || GTK_IS_FILE_CHOOSER_DIALOG(w))
            continue;
        std::string t;
        labels(w, &t);
        if (GTK_IS_MESSAGE_DIALOG(w)) {
            // A message box is recorded and closed with OK without taking an entry from answers.
            // With answers = {-8}, an error box that comes up before the question leaves the -8
            // for the question.
            boxes_seen.push_back(t);
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
            continue;
        }
        questions_seen.push_back(t);
        // -6 is GTK_RESPONSE_CANCEL. A question the test did not foresee is therefore cancelled
        // instead of blocking the run, and its text still lands in questions_seen.
        int r = -6;
        if (!answers.empty()) {
            r = answers.front();
            answers.erase(answers.begin());
        }
        gtk_dialog_response(GTK_DIALOG(w), r);
    }
    g_list_free(all);
    // TRUE keeps the timer installed; it goes when its source id is removed at tear-down.
    return TRUE;
}

// The file chooser: each call takes the next path (cancel when none is left).
struct chooser {
    std::vector<std::string> paths;
    // Counts the paths handed out, not the choosers opened. A chooser that was cancelled for lack
    // of a path adds to titles but not here, so one path and two choosers give calls 1 and titles
    // 2.
    size_t calls = 0;
    std::vector<std::string> titles;
};

// Installed through set_file_dialog_runner with the fixture's chooser as data. It plays the user
// on the dialog it is given and returns the dialog's outcome.
int chooser_runner(GtkWidget *dialog, void *data)
{
    chooser *c = static_cast<chooser *>(data);
    // The title is noted before the check for a remaining path, so that an empty titles list
    // proves no chooser was opened at all.
    c->titles.push_back(gtk_window_get_title(GTK_WINDOW(dialog)));
    if (c->calls >= c->paths.size()) return FILE_DIALOG_CANCEL;
    const std::string path = c->paths[c->calls++];
    gtk_widget_show(dialog);
    pump();
    // Paths are expected to be full ones: the folder is what precedes the last slash and the name
    // what follows it, as "/tmp/d" and "eth.coord" for "/tmp/d/eth.coord".
    size_t slash = path.rfind('/');
    // A file to be saved need not exist yet, so it is given as folder plus typed name. For
    // opening, the chooser selects the existing file by its full name.
    if (gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)) == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), path.substr(0, slash).c_str());
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), path.substr(slash + 1).c_str());
    } else {
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
    }
    // the chooser changes folder from the main loop: accept once it names the file
    bool named = loop_until(
        [&] {
            // GTK returns a newly allocated name, or null while nothing is selected, hence the
            // null test before the comparison and the g_free on each round.
            gchar *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            bool same = f && path == f;
            g_free(f);
            if (!same) pump();
            return same;
        },
        30);
    // An ASSERT cannot be used in a function that returns a value, so a chooser that never names
    // the file marks the test failed and is accepted all the same.
    EXPECT_TRUE(named) << path;
    return FILE_DIALOG_ACCEPT;
}

// ------------------------------------------------------------ files

std::string read_text(const std::string &path)
{
    // A file that is missing or cannot be opened gives an empty string, not an error. The polling
    // callers rely on this while a script has not yet written its file.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string &path, const std::string &text)
{
    // The temporary stream is flushed and closed at the end of this statement, so the text can be
    // read, or the script run, as soon as the function returns. An existing file is replaced.
    std::ofstream(path) << text;
}

bool exists(const std::string &path)
{
    // Tests presence only, not whether the file can be read. It holds for directories as well,
    // which the /proc check of finished programs uses.
    return access(path.c_str(), F_OK) == 0;
}

std::string fresh_dir(const std::string &name)
{
    std::string d = scratch_dir() + "/" + name;
    // The result is ignored, so a directory that is already there is kept together with its
    // contents. recorder depends on this, since each call asks for the same "bin". Only one level
    // is created, because the scratch directory exists.
    mkdir(d.c_str(), 0755);
    return d;
}

// A program of the Calculation menu: writes its arguments, one a line, to
// <script>.argv (complete when it appears), its standard input to
// <script>.stdin and its working directory to <script>.cwd.
std::string recorder(const std::string &name, const std::string &extra = "")
{
    std::string bin = fresh_dir("bin");
    std::string p = bin + "/" + name;
    // Standard input is read to its end first, then the directory and the arguments are written.
    // The rename to .argv comes last, after extra, so whoever sees .argv also finds the other
    // files finished. Without arguments the loop still creates an empty .tmp, and .argv is then
    // empty.
    write_text(p,
               "#!/bin/sh\ncat > \"$0.stdin\"\npwd > \"$0.cwd\"\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n" +
                   extra + "mv \"$0.tmp\" \"$0.argv\"\n");
    // write_text creates a plain file without execute permission, which the launch needs.
    chmod(p.c_str(), 0755);
    // Results of an earlier run are removed, so calling recorder again with the same name resets
    // it. The path stays the same, and the configuration set in SetUp remains valid. Without this,
    // argv_of would return at once with the old words.
    for (const char *s : {".argv", ".stdin", ".cwd", ".go"}) std::remove((p + s).c_str());
    return p;
}

// The words a recorder received, once it has run.
std::vector<std::string> argv_of(const std::string &script)
{
    // The main loop is pumped while waiting, so the builder can go on with its own work. If the
    // program never runs, the expectation fails here and the list comes back empty.
    EXPECT_TRUE(loop_until(
        [&] {
            pump();
            return exists(script + ".argv");
        },
        60))
        << script;
    std::vector<std::string> w;
    std::ifstream in(script + ".argv");
    // One argument is one line, so spaces and quotes inside a name stay within one word of the
    // result.
    for (std::string line; std::getline(in, line);) w.push_back(line);
    return w;
}

// Water as Open Babel reads it (Angstrom).
const double water_xyz[3][3] = {{0, 0, 0.1173}, {0, 0.7572, -0.4692}, {0, -0.7572, -0.4692}};

std::string write_water_xyz(const std::string &path)
{
    std::ostringstream s;
    s << "3\nwater\n";
    const char *el[3] = {"O", "H", "H"};
    for (int i = 0; i < 3; ++i)
        s << el[i] << " " << water_xyz[i][0] << " " << water_xyz[i][1] << " " << water_xyz[i][2] << "\n";
    write_text(path, s.str());
    return path;
}

// The result is in the unit of its arguments. For the model's coordinates the callers multiply it
// by BOHR to compare with Angstrom values.
double dist(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The angle at v between the directions to a and b, in degrees, from their scalar product. Neither
// a nor b may coincide with v, since the product is divided by both distances.
double angle_deg(const double *a, const double *v, const double *b)
{
    double u[3], w[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = a[k] - v[k];
        w[k] = b[k] - v[k];
    }
    double c = (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (dist(a, v) * dist(b, v));
    // Rounding can put the cosine of a straight or zero angle slightly outside -1 to 1, where acos
    // gives NaN, so it is clamped first.
    return std::acos(std::max(-1.0, std::min(1.0, c))) * 180.0 / M_PI;
}

// ------------------------------------------------------------ the fixture

struct files_fixture : window_fixture {
    // SetUp hands its address to the chooser runner. A test can therefore start a new script with
    // files = chooser(), and the runner sees the empty lists and the zero count.
    chooser files;
    std::string qd, vs, vserial, web, viewer;
    void SetUp() override
    {
        window_fixture::SetUp();
        // The base fixture's timer is replaced by answer_dialogs and its id goes into the same
        // member. With both running, a dialog could be closed by the other one before its text is
        // recorded and its scripted answer used.
        g_source_remove(closer);
        answers.clear();
        questions_seen.clear();
        closer = g_timeout_add(50, answer_dialogs, window);
        set_file_dialog_runner(chooser_runner, &files);
        // Writing the recorders here also deletes the results of the previous test, since all
        // tests share the scratch "bin" directory.
        qd = recorder("quickdeck");
        vs = recorder("velsubmit");
        web = recorder("remotejob");
        viewer = recorder("velmol");
        // the engine: its deck to <job>.out, then it waits for the test's go
        vserial = recorder("velserial",
                           "echo 'Termination on test'\n"
                           "while [ ! -e \"$0.go\" ]; do sleep 0.05; done\n");
        program_config().quickdeck_path = qd.c_str();
        program_config().velsubmit_path = vs.c_str();
        program_config().velserial_path = vserial.c_str();
        program_config().remotejob_path = web.c_str();
        program_config().remotejob_param = "-submit";
        program_config().viewer_path = viewer.c_str();
        program_config().viewer_param = "--view";
        // Without a help file the item Help/Contents is insensitive, which one of the tests
        // checks. Tests that need help set a path and clear it again.
        program_config().help_path.clear();
        // converters: Open Babel for .xyz, the deck reader for .inp
        program_config().converters = {{"xyz", VEL_SOURCE_DIR "/tools/standins/babel_converter", ""},
                                       {"inp", VEL_SOURCE_DIR "/tools/standins/deck_converter", ""}};
    }
    void TearDown() override
    {
        // The runner holds a pointer to the member files, so it is detached before the fixture
        // goes away.
        set_file_dialog_runner(nullptr, nullptr);
        answers.clear();
        // A test that closed its window sets window to nullptr. The base tear-down is then
        // skipped, and the answering timer, which carries the old window as its data, is removed
        // here.
        if (window && GTK_IS_WIDGET(window)) {
            window_fixture::TearDown();
        } else {
            g_source_remove(closer);
            window = nullptr;
            pump();
        }
        // The configuration is shared by the tests of the program, so the converters must not
        // carry over to the next one.
        program_config().converters.clear();
    }
    void open_menu(const char *branch)
    {
        // For a branch path get_item gives the menu item, while get_widget gives the submenu below
        // it. Activating the item stands for opening the menu, on which the recent files, the job
        // entries and their sensitivity are brought up to date.
        GtkWidget *item = gtk_item_factory_get_item(builder_item_factory, branch);
        ASSERT_NE(item, nullptr) << branch;
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
        pump();
    }
    // A carbon with its hydrogens: five atoms, modified.
    void methane()
    {
        element("C");
        tool("Add/Attach/Connect");
        click(area(), 150, 150);
        // One click sets the carbon and four open valences, 1 + 4 = 5 atoms. The fill turns the
        // valences into hydrogens, so the count stays 5 and no ELEM_OO is left. An ASSERT that
        // fails here leaves this helper only, not the calling test.
        ASSERT_EQ(m()->nr_atoms, 5);
        menu("/Build/Hydrogen Fill");
        ASSERT_EQ(count(m(), ELEM_OO), 0);
        ASSERT_EQ(m()->build->modified, 1);
    }
    void ethane()
    {
        element("C");
        tool("Add/Attach/Connect");
        click(area(), 150, 150);
        // The second carbon takes the place of an open valence and brings three of its own: 5 - 1
        // + 4 = 8 atoms. The fill keeps that number.
        ASSERT_EQ(click_valence(), 8);
        menu("/Build/Hydrogen Fill");
        ASSERT_EQ(m()->nr_atoms, 8);
    }
    const char *title() { return gtk_window_get_title(GTK_WINDOW(window)); }
    // Finds the text as part of a question asked since the list was last cleared. A test that
    // expects the same question twice must clear questions_seen in between, or the first one
    // satisfies the second check.
    bool asked(const std::string &text)
    {
        for (const std::string &q : questions_seen)
            if (q.find(text) != std::string::npos) return true;
        return false;
    }
    // The counterpart of asked for message boxes, with the same need to clear boxes_seen before
    // looking for a repeated text.
    bool boxed(const std::string &text)
    {
        for (const std::string &q : boxes_seen)
            if (q.find(text) != std::string::npos) return true;
        return false;
    }
};

std::vector<GtkWidget *> menu_children(GtkWidget *menu)
{
    std::vector<GtkWidget *> out;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = kids; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
    // The list belongs to the caller and is freed, while the widgets still belong to the menu. The
    // returned pointers hold only until the menu is rebuilt.
    g_list_free(kids);
    return out;
}

std::string item_label(GtkWidget *item)
{
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
    // Items without a label child, such as separators, give an empty text.
    return child && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
}

GtkWidget *child_item(GtkWidget *menu, const std::string &label)
{
    // The label must match exactly and the first match wins. Null means that the entry is not in
    // the menu.
    for (GtkWidget *w : menu_children(menu))
        if (item_label(w) == label) return w;
    return nullptr;
}

std::vector<std::string> recent_labels()
{
    GtkWidget *item = gtk_item_factory_get_item(builder_item_factory, "/File/Open Recent");
    std::vector<std::string> out;
    // An item without a submenu gives an empty list, the same as an empty submenu.
    if (GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
        for (GtkWidget *w : menu_children(sub)) out.push_back(item_label(w));
    return out;
}

// The job entries of the Calculation menu after its fixed items.
std::vector<std::string> job_labels()
{
    std::vector<std::string> out;
    // The fixed items are part of the result: an entry of the deck list comes after "New",
    // "Browse" and "---", so the first one has index 3.
    for (GtkWidget *w : menu_children(gtk_item_factory_get_widget(builder_item_factory, "/Calculation"))) {
        if (GTK_IS_SEPARATOR_MENU_ITEM(w) || !gtk_bin_get_child(GTK_BIN(w))) {
            out.push_back("---");
            continue;
        }
        out.push_back(item_label(w));
    }
    return out;
}

// Finds an action such as "Edit" in the submenu of one job entry. It is null when the entry is
// absent or has no submenu, and it reflects the menu as last opened, so open_menu("/Calculation")
// comes first.
GtkWidget *job_action(const std::string &entry, const std::string &action)
{
    GtkWidget *calc = gtk_item_factory_get_widget(builder_item_factory, "/Calculation");
    GtkWidget *e = child_item(calc, entry);
    if (!e || !gtk_menu_item_get_submenu(GTK_MENU_ITEM(e))) return nullptr;
    return child_item(gtk_menu_item_get_submenu(GTK_MENU_ITEM(e)), action);
}

// ------------------------------------------------------------ New, Quit

TEST_F(files_fixture, NewAsksOnlyAboutChangesAndItsCancelKeepsTheWork)
{
    menu("/File/New");
    // The empty molecule is unmodified, so New has nothing to ask about.
    EXPECT_TRUE(questions_seen.empty());
    methane();
    answers = {-6};
    menu("/File/New");
    EXPECT_TRUE(asked("Do you want to save changes to untitled?"));
    EXPECT_EQ(m()->nr_atoms, 5);
    EXPECT_EQ(m()->build->modified, 1);
    // -9 is GTK_RESPONSE_NO: the changes are dropped and the molecule, its constraints, its title
    // and its undo history start afresh.
    answers = {-9};
    menu("/File/New");
    EXPECT_EQ(m()->nr_atoms, 0);
    EXPECT_EQ(m()->build->modified, 0);
    EXPECT_EQ(m()->build->nr_constr, 0);
    EXPECT_STREQ(title(), "VELMol: untitled");
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(gtk_item_factory_get_widget(builder_item_factory, "/Edit/Undo")));
}

TEST_F(files_fixture, OpenAndOpenRecentAskFirstAndTheirCancelKeepsTheWork)
{
    const std::string dir = fresh_dir("ask open");
    methane();
    const std::string saved = dir + "/m.vlb";
    ASSERT_EQ(builder_save_file(window, saved.c_str()), 1);
    // An atom added after the save makes the molecule modified again. Without it Open would not
    // ask.
    element("O");
    click(area(), 40, 40);
    const int atoms = m()->nr_atoms;
    files.paths = {saved};
    answers = {-6};
    menu("/File/Open...");
    EXPECT_TRUE(asked("Do you want to save changes to " + saved + "?"));
    // A path was ready for the chooser, so the empty title list shows that the question comes
    // first and that its Cancel ends the action.
    EXPECT_TRUE(files.titles.empty());
    EXPECT_EQ(m()->nr_atoms, atoms);
    // Opening the File menu fills the recent submenu, which must be done before an entry can be
    // looked up in it.
    open_menu("/File");
    GtkWidget *sub = gtk_menu_item_get_submenu(
        GTK_MENU_ITEM(gtk_item_factory_get_item(builder_item_factory, "/File/Open Recent")));
    ASSERT_NE(child_item(sub, saved), nullptr);
    // The same question was recorded for File/Open above, so the list is emptied to make the next
    // check prove a new one.
    questions_seen.clear();
    answers = {-6};
    gtk_menu_item_activate(GTK_MENU_ITEM(child_item(sub, saved)));
    pump();
    EXPECT_TRUE(asked("Do you want to save changes to " + saved + "?"));
    EXPECT_EQ(m()->nr_atoms, atoms);
    EXPECT_EQ(m()->build->modified, 1);
    // No: the saved file comes back
    answers = {-9};
    gtk_menu_item_activate(GTK_MENU_ITEM(child_item(sub, saved)));
    pump();
    // Five atoms are the methane as saved; the oxygen added afterwards is gone.
    EXPECT_EQ(m()->nr_atoms, 5);
}

TEST_F(files_fixture, QuitAsksAndItsCancelAndSaveKeepTheBuilder)
{
    methane();
    std::string saved = fresh_dir("quit") + "/m.vlb";
    answers = {-6};
    menu("/File/Quit");
    // Stops the test if the window was destroyed, because the lines below use it.
    ASSERT_TRUE(GTK_IS_WIDGET(window));
    EXPECT_TRUE(asked("There are unsaved changes to untitled.\nDo you want to exit?"));
    EXPECT_EQ(m()->nr_atoms, 5);
    // Save: saved, and the builder stays
    files.paths = {saved};
    // -8 is GTK_RESPONSE_YES. The molecule is untitled, so the save goes through the chooser,
    // which takes the path set above.
    answers = {-8};
    menu("/File/Quit");
    ASSERT_TRUE(GTK_IS_WIDGET(window));
    EXPECT_TRUE(exists(saved));
    EXPECT_EQ(m()->build->modified, 0);
    // no changes: Quit asks nothing and ends the window
    questions_seen.clear();
    // GObject sets this pointer to null when the window goes away. The variable window itself
    // would keep its stale address and could not show it.
    gpointer alive = window;
    g_object_add_weak_pointer(G_OBJECT(window), &alive);
    menu("/File/Quit");
    EXPECT_TRUE(questions_seen.empty());
    EXPECT_EQ(alive, nullptr);
    // Tells TearDown that the window is already gone.
    window = nullptr;
}

// ------------------------------------------------------------ Save As

TEST_F(files_fixture, SaveAsEveryTypeIsReadBackAndOnlyABuildFileCountsAsSaved)
{
    ethane();
    const std::string dir = fresh_dir("saves");
    // The coordinates are noted before the first save and serve as the reference for every format
    // below. Times BOHR they are Angstrom.
    const std::vector<double> xyz = coords(m());
    const int n = m()->nr_atoms;

    // coordinates and deck: written, but the work still counts as unsaved
    files.paths = {dir + "/eth.coord", dir + "/eth.inp"};
    // The extension of the chosen path selects the format, so the two calls write the .coord and
    // the .inp file in turn.
    menu("/File/Save As...");
    menu("/File/Save As...");
    EXPECT_EQ(files.titles, (std::vector<std::string>{"Save As", "Save As"}));
    EXPECT_EQ(m()->build->modified, 1);
    EXPECT_STREQ(title(), "VELMol: untitled");
    {
        std::istringstream in(read_text(dir + "/eth.coord"));
        std::string head;
        // The number after $coord is the factor that turns the file's coordinates into Angstrom,
        // so the comparison holds for whichever unit the file uses.
        double factor = 0;
        in >> head >> factor;
        EXPECT_EQ(head, "$coord");
        for (int i = 0; i < n; ++i) {
            std::string sym;
            double x, y, z, charge, mass;
            ASSERT_TRUE(in >> sym >> x >> y >> z >> charge >> mass) << i;
            EXPECT_NEAR(x * factor, xyz[3 * i] * BOHR, 1e-6);
            EXPECT_NEAR(z * factor, xyz[3 * i + 2] * BOHR, 1e-6);
            // atom_type is the atomic number less one: carbon is 5, hydrogen 0 and oxygen 7. The
            // last two are used in the tests below.
            EXPECT_EQ(sym, m()->atom_type[i] == 5 ? "C" : "H") << i;
        }
    }
    {
        std::istringstream in(read_text(dir + "/eth.inp"));
        std::string line;
        std::getline(in, line);
        // After this line the deck holds one atom a line, already in Angstrom, so no factor is
        // applied.
        EXPECT_EQ(line, "GEOM=VEL");
        for (int i = 0; i < n; ++i) {
            std::string sym;
            double x, y, z;
            ASSERT_TRUE(in >> sym >> x >> y >> z) << i;
            EXPECT_NEAR(y, xyz[3 * i + 1] * BOHR, 2e-6);
        }
    }
    // the Z-matrix: each atom's distance and angle to its predecessors
    ASSERT_EQ(builder_save_file(window, (dir + "/eth.zmat").c_str()), 1);
    EXPECT_EQ(m()->build->modified, 1);
    EXPECT_STREQ(title(), "VELMol: untitled");
    {
        std::istringstream in(read_text(dir + "/eth.zmat"));
        std::string line;
        // The first atom has no predecessor and therefore neither distance nor angle; its row is
        // read and dropped, and the loop starts with atom 1.
        std::getline(in, line);
        for (int i = 1; i < n; ++i) {
            ASSERT_TRUE(std::getline(in, line)) << i;
            std::istringstream row(line);
            std::string sym;
            int a = 0, b = 0;
            double r = 0, ang = 0;
            row >> sym >> a >> r;
            // The rows count atoms from 1, so a reference of 1 means atom_coords[0]. The second
            // atom has a distance only; the angle follows from the third row on.
            EXPECT_NEAR(r, dist(m()->atom_coords[i], m()->atom_coords[a - 1]) * BOHR, 1e-4) << line;
            if (i >= 2) {
                row >> b >> ang;
                EXPECT_NEAR(ang,
                            angle_deg(m()->atom_coords[i], m()->atom_coords[a - 1], m()->atom_coords[b - 1]),
                            1e-4)
                    << line;
            }
        }
    }
    // the build file: named, saved, in the recent list, read back whole
    files = chooser();
    files.paths = {dir + "/eth.vlb"};
    menu("/File/Save As...");
    EXPECT_EQ(m()->build->modified, 0);
    EXPECT_EQ(std::string(title()), "VELMol: " + dir + "/eth.vlb");
    bmodel_read read = read_build_file((dir + "/eth.vlb").c_str());
    // release hands the molecule over to the test, which has to destroy it. The other results,
    // such as bonds_given, stay readable in read.
    bmodel *back = read.release();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(read.bonds_given, 1);
    EXPECT_EQ(back->nr_atoms, n);
    EXPECT_EQ(back->nr_bonds, m()->nr_bonds);
    EXPECT_LT(max_diff(coords(back), xyz), 1e-5);
    destroy_bmodel(back);
    std::string recent = read_text(std::string(getenv("HOME")) + "/.velmol/recent");
    // The newest file is the first line of the list. The coordinate file must not be in it,
    // because an export is not a file that can be opened as the current build.
    EXPECT_EQ(recent.substr(0, recent.find('\n')), dir + "/eth.vlb");
    EXPECT_EQ(recent.find("eth.coord"), std::string::npos);
}

TEST_F(files_fixture, AFailedSaveKeepsTheOldFileTheNameAndTheChanges)
{
    methane();
    const std::string dir = fresh_dir("failed");
    const std::string path = dir + "/m.vlb";
    ASSERT_EQ(builder_save_file(window, path.c_str()), 1);
    const std::string old = read_text(path);
    element("O");
    tool("Add/Attach/Connect");
    click(area(), 40, 40);
    ASSERT_EQ(m()->build->modified, 1);

    // the write itself fails (the file size limit, which root cannot pass either)
    signal(SIGXFSZ, SIG_IGN);
    // Past this limit a write raises SIGXFSZ, which would end the process by default. With the
    // signal ignored, the write fails with an error the builder can report.
    struct rlimit keep, small;
    getrlimit(RLIMIT_FSIZE, &keep);
    small = keep;
    // Only the soft limit is lowered, so the process can raise it again without privileges. 64
    // bytes are less than a build file of five atoms needs.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    menu("/File/Save");
    // The limit covers the whole process, its own test output included, so it is restored before
    // anything is checked.
    setrlimit(RLIMIT_FSIZE, &keep);
    EXPECT_TRUE(boxed("Error writing to file " + path)) << boxes_seen.size();
    // The old text is intact, so the failed write did not go into the file itself.
    EXPECT_EQ(read_text(path), old);
    EXPECT_EQ(m()->build->modified, 1);
    for (const std::string &f : {std::string("/m.vlb")}) EXPECT_TRUE(exists(dir + f));
    std::string listing = run("ls -A '" + dir + "'");
    EXPECT_EQ(listing, "m.vlb\n");  // no temporary file left behind

    // a place that cannot be written at all: name and title stay
    EXPECT_EQ(builder_save_file(window, "/proc/no such dir/m.vlb"), 0);
    EXPECT_EQ(m()->build->modified, 1);
    EXPECT_EQ(std::string(builder_view_of(window)->file_name), path);
    EXPECT_EQ(std::string(title()), "VELMol: " + path);
}

// ------------------------------------------------------------ Open, Open Recent

TEST_F(files_fixture, OpenRecentListsTheSavedBuildFilesAndOpensThem)
{
    const std::string dir = fresh_dir("recent dir");
    methane();
    // The space in the directory and the quotes in the second name show that the list keeps a path
    // as one line, whole.
    const std::string a = dir + "/a.vlb", b = dir + "/b 'two'.vlb";
    ASSERT_EQ(builder_save_file(window, a.c_str()), 1);
    element("O");
    click(area(), 40, 40);
    const int atoms_b = m()->nr_atoms;
    ASSERT_EQ(builder_save_file(window, b.c_str()), 1);
    open_menu("/File");
    std::vector<std::string> r = recent_labels();
    ASSERT_GE(r.size(), 2u);
    // The file saved last comes first.
    EXPECT_EQ(r[0], b);
    EXPECT_EQ(r[1], a);

    menu("/File/New");
    EXPECT_EQ(m()->nr_atoms, 0);
    GtkWidget *sub = gtk_menu_item_get_submenu(
        GTK_MENU_ITEM(gtk_item_factory_get_item(builder_item_factory, "/File/Open Recent")));
    gtk_menu_item_activate(GTK_MENU_ITEM(child_item(sub, a)));
    pump();
    EXPECT_EQ(m()->nr_atoms, 5);
    EXPECT_EQ(std::string(title()), "VELMol: " + a);
    EXPECT_EQ(m()->build->modified, 0);

    // six lines give five items; a file that has gone gives the message
    const std::string list = std::string(getenv("HOME")) + "/.velmol/recent";
    // The list is written by hand to reach its limit: of six lines the first five become items, so
    // index 4 is /x/5.vlb and the sixth is left out.
    write_text(list, dir + "/gone.vlb\n" + b + "\n" + a + "\n/x/4.vlb\n/x/5.vlb\n/x/6.vlb\n");
    open_menu("/File");
    r = recent_labels();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[4], "/x/5.vlb");
    // The menu was filled anew from the changed list, so the submenu is looked up again instead of
    // using the old pointer.
    sub = gtk_menu_item_get_submenu(
        GTK_MENU_ITEM(gtk_item_factory_get_item(builder_item_factory, "/File/Open Recent")));
    gtk_menu_item_activate(GTK_MENU_ITEM(child_item(sub, dir + "/gone.vlb")));
    pump();
    EXPECT_TRUE(boxed("Error reading input file\n" + dir + "/gone.vlb\nYou may try to import it."));
    // The failed open leaves the methane of the first file in place.
    EXPECT_EQ(m()->nr_atoms, 5);
    sub = gtk_menu_item_get_submenu(
        GTK_MENU_ITEM(gtk_item_factory_get_item(builder_item_factory, "/File/Open Recent")));
    gtk_menu_item_activate(GTK_MENU_ITEM(child_item(sub, b)));
    pump();
    EXPECT_EQ(m()->nr_atoms, atoms_b);
}

TEST_F(files_fixture, ABuildFileWithoutUffSymbolsWarnsOnceAndOpensWithALongTitleCut)
{
    const std::string dir = fresh_dir("a directory whose name makes the path long enough");
    const std::string path = dir + "/water.vlb";
    // The title cuts a long path to "..." and its last 50 characters, so the path has to be
    // clearly longer than that.
    ASSERT_GE(path.size(), 60u);
    // Each atom line carries the element and its Sybyl type but no UFF type, and the bonds are
    // given. Of the three possible notices only the UFF one may appear.
    write_text(path,
               "$ident: VLB (VELMol builder file)\n$coord 1.0\n"
               "  0.0 0.0 0.1173 O O.3\n  0.0 0.7572 -0.4692 H H\n  0.0 -0.7572 -0.4692 H H\n"
               "$connectivity\n1 2 1\n1 3 1\n$end\n");
    files.paths = {path};
    menu("/File/Open...");
    ASSERT_EQ(m()->nr_atoms, 3);
    EXPECT_EQ(m()->nr_bonds, 2);
    EXPECT_EQ(std::string(title()), "VELMol: ..." + path.substr(path.size() - 50));
    int warnings = 0;
    for (const std::string &t : boxes_seen)
        if (t.find("missing!") != std::string::npos) {
            // The texts are checked inside the loop and the number after it, so a second box with
            // the same notice fails the test as well.
            ++warnings;
            EXPECT_NE(t.find("Universal Force Field symbols missing!"), std::string::npos) << t;
            EXPECT_EQ(t.find("Connectivity"), std::string::npos) << t;
            EXPECT_EQ(t.find("Sybyl5.2"), std::string::npos) << t;
        }
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(m()->build->modified, 0);
}

TEST_F(files_fixture, OpenOfAnotherFormatOffersANewBuildFileOrTheClipboard)
{
    const std::string dir = fresh_dir("open other");
    const std::string water = write_water_xyz(dir + "/water.xyz");
    const std::string empty = dir + "/nothing.xyz";
    write_text(empty, "not a molecule\n");
    // a file without geometry: the message, and the chooser again
    files.paths = {empty, water};
    // One answer is enough for two files: the unreadable file brings a message box, which takes
    // none, and only the water leads to the question.
    answers = {-8};
    menu("/File/Open...");
    EXPECT_EQ(files.calls, 2u);
    EXPECT_TRUE(boxed("Unable to extract any geometry from file \n" + empty));
    EXPECT_TRUE(asked("is not a native VELMol build file."));
    ASSERT_EQ(m()->nr_atoms, 3);
    // The proposed name keeps the folder and the stem and changes the extension, water.xyz to
    // water.vlb, so a later save does not go over the imported file.
    EXPECT_EQ(std::string(builder_view_of(window)->file_name), dir + "/water.vlb");
    EXPECT_EQ(m()->build->modified, 0);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(m()->atom_coords[i][k] * BOHR, water_xyz[i][k], 1e-6);
    // An .xyz file holds no bonds, so the two O-H bonds were found while the file was read in.
    EXPECT_EQ(m()->nr_bonds, 2);
    EXPECT_EQ(m()->atom_type[0], 7);

    // Import into the clipboard: the molecule stays
    files = chooser();
    files.paths = {water};
    // For this question No means the import into the clipboard, so the current molecule is left
    // alone.
    answers = {-9};
    menu("/File/Open...");
    EXPECT_EQ(m()->nr_atoms, 3);
    ASSERT_NE(clipboard, nullptr);
    EXPECT_EQ(clipboard->nr_atoms, 3);
    // Cancel of the question and of the chooser change nothing
    files = chooser();
    files.paths = {water};
    answers = {-6};
    menu("/File/Open...");
    files = chooser();
    menu("/File/Open...");
    // No path is left, so the chooser is cancelled and hands out none.
    EXPECT_EQ(files.calls, 0u);
    EXPECT_EQ(m()->nr_atoms, 3);
}

TEST_F(files_fixture, OpenOfADeckThatNamesABuildFileTakesItsBondsAndTypes)
{
    const std::string dir = fresh_dir("deck vlb");
    ethane();
    ASSERT_EQ(builder_save_file(window, (dir + "/eth.vlb").c_str()), 1);
    const int bonds = m()->nr_bonds;
    menu("/File/New");
    // The deck has no coordinates of its own. It names the build file relative to the deck's
    // folder, and atoms, bonds and types come from there.
    write_text(dir + "/job.inp", "GEOM=VLB FILE=eth.vlb\nSCF\n");
    files.paths = {dir + "/job.inp"};
    answers = {-8};
    menu("/File/Open...");
    EXPECT_TRUE(asked("is not a native VELMol build file."));
    EXPECT_TRUE(boxed("Equivalent .vlb file found."));
    EXPECT_EQ(m()->nr_atoms, 8);
    EXPECT_EQ(m()->nr_bonds, bonds);
    // The new name comes from the deck, job.inp to job.vlb, so saving does not overwrite eth.vlb.
    EXPECT_EQ(std::string(builder_view_of(window)->file_name), dir + "/job.vlb");
}

// ------------------------------------------------------------ Import, Browse

TEST_F(files_fixture, ImportPutsAFileReadThroughItsConverterIntoTheClipboard)
{
    const std::string dir = fresh_dir("import");
    const std::string water = write_water_xyz(dir + "/water.xyz");
    methane();
    // a file the converter cannot read: the message, the chooser again, whose Cancel ends it
    write_text(dir + "/bad.xyz", "garbage\n");
    files.paths = {dir + "/bad.xyz"};
    menu("/File/Import...");
    // the import only fills the clipboard: the changes are not in danger
    EXPECT_FALSE(asked("Do you want to save changes to untitled?"));
    EXPECT_TRUE(questions_seen.empty());
    EXPECT_TRUE(boxed("Unable to extract geometry from\n" + dir + "/bad.xyz"));
    EXPECT_EQ(files.calls, 1u);
    // The second title is the chooser that came back after the failure. It found no path and was
    // cancelled, so calls stays at 1.
    EXPECT_EQ(files.titles.size(), 2u);
    EXPECT_STREQ(builder_import_entry(window), "");
    EXPECT_EQ(m()->nr_atoms, 5);

    // a name the shell would take apart or run comes through whole
    const std::string odd = dir + "/w $(touch PWNED) `touch PWNED2` 'q\".xyz";
    write_water_xyz(odd);
    files = chooser();
    files.paths = {odd};
    answers = {-9};
    menu("/File/Import...");
    ASSERT_NE(clipboard, nullptr);
    EXPECT_EQ(clipboard->nr_atoms, 3);
    EXPECT_FALSE(exists(dir + "/PWNED"));
    EXPECT_FALSE(exists(dir + "/PWNED2"));
    // Emptied by hand, so the three atoms found after the next import must come from that import.
    clipboard->nr_atoms = 0;

    files = chooser();
    files.paths = {water};
    answers = {-9};
    menu("/File/Import...");
    EXPECT_EQ(files.titles, (std::vector<std::string>{"Import"}));
    EXPECT_EQ(m()->nr_atoms, 5);
    ASSERT_NE(clipboard, nullptr);
    EXPECT_EQ(clipboard->nr_atoms, 3);
    EXPECT_STREQ(builder_import_entry(window), water.c_str());
    // Paste places what came in
    menu("/Edit/Paste");
    // 5 atoms of methane and 3 of water. The single type 7 is the water's oxygen.
    EXPECT_EQ(m()->nr_atoms, 8);
    EXPECT_EQ(count(m(), 7), 1);
}

// What a timeout sees while the builder reads through a converter that
// writes nothing and does not end: the window, its close asked for, and
// then the converter ended.
struct hanging_read {
    // Shared by the test and the timer watch_hanging_read. Both run in the same thread, the timer
    // from the main loop inside the open, so plain fields are enough.
    GtkWidget *window = nullptr;
    std::string pid_file;
    bool reading = false;  // the test is inside the open
    bool watching = true;  // the timeout is still there
    int ticks = 0, pid = 0;
    bool insensitive = false;
    int destroyed = 0;
    // Copied from destroyed right after the close event, which tells a window destroyed during the
    // read from one destroyed after it.
    bool destroyed_by_close = false;
};

// The converter below while it runs: its pid names a live "sleep".
bool converter_sleeps(int pid)
{
    if (pid <= 0) return false;
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The stat line reads like "123 (sleep) S 1 ...". The name in parentheses may itself contain
    // some, so the last ") " is taken and the state stands two characters on. Z is a process that
    // has ended but was not waited for. A missing process gives an empty text and false.
    const size_t paren = stat.rfind(") ");
    if (paren == std::string::npos || stat.compare(paren + 2, 1, "Z") == 0) return false;
    // The arguments in cmdline are separated by zero bytes, so the length 6 is given to keep the
    // zero in the compared string. Before the exec the first word is the shell, and the result is
    // false.
    return read_text("/proc/" + std::to_string(pid) + "/cmdline").compare(0, 6, std::string("sleep\0", 6)) ==
           0;
}

gboolean watch_hanging_read(gpointer data)
{
    hanging_read *h = static_cast<hanging_read *>(data);
    if (!h->reading) return TRUE;
    // Until the script has written its pid file this gives 0, which converter_sleeps rejects, and
    // the timer tries again.
    const int pid = std::atoi(read_text(h->pid_file).c_str());
    if (!converter_sleeps(pid)) return TRUE;  // not started yet, or over
    h->ticks++;
    h->pid = pid;
    h->insensitive = !GTK_WIDGET_IS_SENSITIVE(builder_glarea(h->window)) &&
                     !GTK_WIDGET_IS_SENSITIVE(gtk_item_factory_get_item(builder_item_factory, "/File"));
    // the window's close button
    GdkEvent *ev = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference to the event's window, so one is taken here for the event.
    ev->any.window = GDK_WINDOW(g_object_ref(h->window->window));
    ev->any.send_event = TRUE;
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    h->destroyed_by_close = h->destroyed != 0;
    // The script replaced itself with sleep, so this pid is the converter. Ending it closes its
    // output, which lets the blocked read return.
    kill(h->pid, SIGTERM);
    h->watching = false;
    // Returning FALSE removes the timer, and watching tells the test not to remove the same source
    // a second time. For that reason ticks ends at 1.
    return FALSE;
}

TEST_F(files_fixture, AConverterThatHangsLeavesTheWindowLiveAndItsCloseWaitsForTheRead)
{
    const std::string dir = fresh_dir("hanging");
    hanging_read h;
    h.window = window;
    h.pid_file = dir + "/pid";
    // it gives nothing, and ends by itself only long after the test would
    // have ended it
    const std::string conv = dir + "/hangconv";
    // The pid is written under another name and moved into place, so the watcher never reads half
    // a number. exec keeps the shell's pid for the sleep.
    write_text(conv, "#!/bin/sh\necho $$ > '" + h.pid_file + ".new'\nmv '" + h.pid_file + ".new' '" +
                         h.pid_file + "'\nexec sleep 240\n");
    ASSERT_EQ(chmod(conv.c_str(), 0700), 0);
    program_config().converters.push_back({"hang", conv, ""});
    const std::string file = dir + "/x.hang";
    write_text(file, "x\n");
    g_signal_connect(
        window, "destroy",
        G_CALLBACK(+[](GtkWidget *, gpointer p) { static_cast<hanging_read *>(p)->destroyed = 1; }), &h);
    const guint watch = g_timeout_add(50, watch_hanging_read, &h);
    h.reading = true;
    // The call returns only when the read is over, and the main loop runs meanwhile. It gives 0
    // because the ended converter delivered no molecule.
    EXPECT_EQ(builder_open_file(window, file.c_str()), 0);
    h.reading = false;
    if (h.watching) g_source_remove(watch);
    // the main loop ran while the converter did, and ending it ended the read
    ASSERT_GT(h.ticks, 0);
    EXPECT_TRUE(h.insensitive);
    EXPECT_FALSE(h.destroyed_by_close);
    EXPECT_EQ(h.destroyed, 0);
    EXPECT_TRUE(boxed("Error reading input file " + file));
    EXPECT_TRUE(GTK_WIDGET_IS_SENSITIVE(area()));
    // the close asked for during the read comes after it
    EXPECT_TRUE(loop_until([&] { return h.destroyed != 0; }, 120));
    // The window has closed itself, so TearDown must not use it.
    if (h.destroyed) window = nullptr;
}

TEST_F(files_fixture, ABuildFileWithCoordinatesOnlyWarnsAtEveryInstallAndTheRunAsksForTypes)
{
    const std::string dir = fresh_dir("coordinates only");
    const std::string path = dir + "/water.vlb";
    write_text(path,
               "$coord 1.0\n  0.0 0.0 0.1173 O\n  0.0 0.7572 -0.4692 H\n  0.0 -0.7572 -0.4692 H\n$end\n");
    // Compared with the box character by character, spelling included, so this text and the
    // program's message have to change together.
    const std::string all =
        "Connectivity inforamtion missing!\nSybyl5.2 Force Field symbols missing!\n"
        "Universal Force Field symbols missing!\n";
    // as velmol --build opens it
    ASSERT_EQ(builder_open_file(window, path.c_str()), 1);
    ASSERT_EQ(m()->nr_atoms, 3);
    EXPECT_TRUE(boxed(all)) << (boxes_seen.empty() ? "" : boxes_seen[0]);
    // Emptied so that the second open has to show its own box. Otherwise the box of the first one
    // would satisfy the check.
    boxes_seen.clear();
    files.paths = {path};
    menu("/File/Open...");
    EXPECT_TRUE(boxed(all));

    // the atoms carry their elements' defaults (a linear oxygen): the run
    // says so and offers the types window instead of a result
    const std::vector<double> before = coords(m());
    questions_seen.clear();
    answers = {1};  // Check Atom Types
    menu("/Optimize/Optimize/Quick");
    EXPECT_FALSE(builder_optimizer_running(window));
    EXPECT_TRUE(asked("Universal Force Field symbols missing!"))
        << (questions_seen.empty() ? "" : questions_seen[0]);
    // Compared for exact equality: the run must not have moved any atom before it asked.
    EXPECT_EQ(coords(m()), before);
    GtkWidget *check = gtk_item_factory_get_widget(builder_item_factory, "/Optimize/Check Atom Types");
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(check)));
    ASSERT_NE(visible_toplevel("Force Field Symbols"), nullptr);
    // Switching the check item off closes the window it opened, so the run below starts without
    // it.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(check), FALSE);
    pump();

    // a file that gives the types runs as before
    questions_seen.clear();
    write_text(path,
               "$coord 1.0\n  0.0 0.0 0.1173 O O.3 O_3\n  0.0 0.7572 -0.4692 H H H_\n"
               "  0.0 -0.7572 -0.4692 H H H_\n$connectivity\n1 2 1\n1 3 1\n$end\n");
    ASSERT_EQ(builder_open_file(window, path.c_str()), 1);
    // Now the types and bonds are complete, so the optimizer starts at once and no question is
    // recorded.
    ASSERT_EQ(call_optimizer_window(window), 1);
    EXPECT_TRUE(questions_seen.empty());
    ASSERT_TRUE(loop_until([&] { return !builder_optimizer_running(window); }));
}

TEST_F(files_fixture, AMoleculeFromStandardInputIsUntitledAndSaveAsksForAName)
{
    const std::string dir = fresh_dir("stdin");
    const std::string src = dir + "/water.vlb";
    write_text(src,
               "$coord 1.0\n  0.0 0.0 0.1173 O O.3 O_3\n  0.0 0.7572 -0.4692 H H H_\n"
               "  0.0 -0.7572 -0.4692 H H H_\n$connectivity\n1 2 1\n1 3 1\n$end\n");
    // Standard input is kept under a spare descriptor while the file takes its place as descriptor
    // 0.
    const int saved_in = dup(0);
    const int fd = open(src.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, 0);
    close(fd);
    const int opened = builder_open_file(window, "-");
    // Restored before the result is checked, since a failing ASSERT leaves the test and would
    // otherwise leave the file as standard input for the tests after it.
    dup2(saved_in, 0);
    close(saved_in);
    // Reading to the end of the file leaves the end mark on the C stream. It is cleared so that
    // later reads from stdin are not refused.
    clearerr(stdin);
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(m()->nr_atoms, 3);
    EXPECT_STREQ(title(), "VELMol: untitled");
    EXPECT_STREQ(builder_view_of(window)->file_name, "untitled");
    files.paths = {dir + "/named.vlb"};
    menu("/File/Save");
    EXPECT_EQ(files.titles, (std::vector<std::string>{"Save As"}));
    EXPECT_FALSE(boxed("No extension"));
    ASSERT_TRUE(exists(dir + "/named.vlb"));
    EXPECT_STREQ(title(), ("VELMol: " + dir + "/named.vlb").c_str());
}

TEST_F(files_fixture, OneBoxAtMostPerAction)
{
    const std::string dir = fresh_dir("one box");
    // a build file cut short: the reader's notes go to standard output,
    // the window says once that nothing came of it
    const std::string cut = dir + "/cut.vlb";
    // The second atom lacks a coordinate and its symbol, and the bond lines are incomplete, so the
    // reader has several things to complain about while the window may show one box only.
    write_text(cut,
               "$coord 1.0\n  0.0 0.0 0.1173 O O.3\n  0.0 0.7572\n  0.0 -0.7572 -0.4692 H H H_\n"
               "$connectivity\n1 2\n1 3 x\n");
    install_message_boxes();
    files.paths = {cut};
    menu("/File/Open...");
    // Takes the routine set by install_message_boxes out again, so messages do not become boxes in
    // later steps.
    set_message_routine(nullptr);
    EXPECT_EQ(boxes_seen.size(), 1u);
    EXPECT_TRUE(boxed("Unable to extract any geometry from file \n" + cut))
        << (boxes_seen.empty() ? "" : boxes_seen[0]);
    EXPECT_EQ(m()->nr_atoms, 0);

    // Hydrogen Fill asks for no OK
    element("C");
    tool("Add/Attach/Connect");
    click(area(), 150, 150);
    ASSERT_EQ(m()->nr_atoms, 5);
    boxes_seen.clear();
    menu("/Build/Hydrogen Fill");
    pump();
    EXPECT_EQ(count(m(), 0), 4);
    // The streamed text is evaluated only if the check fails, so boxes_seen[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(boxes_seen.empty()) << boxes_seen[0];
}

TEST_F(files_fixture, SaveAsOffersTheZMatrix)
{
    const std::string dir = fresh_dir("save zmat");
    ethane();
    files.paths = {dir + "/eth.zmat"};
    menu("/File/Save As...");
    ASSERT_TRUE(exists(dir + "/eth.zmat"));
    // The chosen extension is kept; a file eth.vlb would mean that the export was turned into an
    // ordinary save.
    EXPECT_FALSE(exists(dir + "/eth.vlb"));
    const std::string z = read_text(dir + "/eth.zmat");
    EXPECT_EQ(z.find("$coord"), std::string::npos) << z;
    // a Z-matrix keeps the unsaved-changes question, as every export does
    EXPECT_EQ(m()->build->modified, 1);
}

TEST_F(files_fixture, ImportOfADeckNamingABuildFileListsItAndTakesTheBuildFile)
{
    const std::string dir = fresh_dir("import deck");
    ethane();
    ASSERT_EQ(builder_save_file(window, (dir + "/eth.vlb").c_str()), 1);
    const int bonds = m()->nr_bonds;
    menu("/File/New");
    methane();
    write_text(dir + "/sp.inp", "GEOM=VLB FILE=eth.vlb\n");
    files.paths = {dir + "/sp.inp"};
    answers = {-9};
    menu("/File/Import...");
    // The list belongs to the build file and shares its stem, eth.vlb and eth.ils. It holds the
    // deck's name without the folder, one deck a line.
    EXPECT_EQ(read_text(dir + "/eth.ils"), "sp.inp\n");
    EXPECT_TRUE(boxed("Equivalent .vlb file found."));
    ASSERT_NE(clipboard, nullptr);
    EXPECT_EQ(clipboard->nr_atoms, 8);
    EXPECT_EQ(clipboard->nr_bonds, bonds);
    EXPECT_EQ(m()->nr_atoms, 5);
    EXPECT_STREQ(title(), "VELMol: untitled");
}

TEST_F(files_fixture, BrowseAsksFirstThenMakesTheDecksGeometryANewMolecule)
{
    const std::string dir = fresh_dir("browse");
    const std::string deck = dir + "/water.inp";
    // The symbols are in lower case and there are no bonds, so both the element lookup and the
    // bond search are exercised.
    write_text(deck, "GEOM=VEL\no   0.0 0.0 0.1173\nh   0.0 0.7572 -0.4692\nh   0.0 -0.7572 -0.4692\nSCF\n");
    methane();
    files.paths = {deck};
    answers = {-6};
    menu("/Calculation/Browse");
    EXPECT_TRUE(asked("Do you want to save changes to untitled?"));
    EXPECT_EQ(files.calls, 0u);  // Cancel: no chooser, the work kept
    EXPECT_EQ(m()->nr_atoms, 5);

    answers = {-9};
    menu("/Calculation/Browse");
    EXPECT_EQ(files.titles, (std::vector<std::string>{"Select Input File"}));
    ASSERT_EQ(m()->nr_atoms, 3);
    EXPECT_STREQ(title(), "VELMol: untitled");
    // The two atoms differ by 0.7572 in y and 0.1173 + 0.4692 = 0.5865 in z, which gives a
    // distance of about 0.958 Angstrom.
    EXPECT_NEAR(dist(m()->atom_coords[0], m()->atom_coords[1]) * BOHR, std::hypot(0.7572, 0.1173 + 0.4692),
                1e-5);
    EXPECT_STREQ(builder_import_entry(window), deck.c_str());
    // Undo of the paste leaves the empty molecule
    menu("/Edit/Undo");
    EXPECT_EQ(m()->nr_atoms, 0);
    menu("/Edit/Redo");
    // the untitled model offers the deck of the import entry
    open_menu("/Calculation");
    std::vector<std::string> jobs = job_labels();
    // "New", "Browse", a separator and the deck make four. This deck shows its full path, unlike
    // the decks of a build file's list, which show their names.
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[3], deck);
}

TEST_F(files_fixture, BrowseOfADeckNamingABuildFileOpensItAndListsTheDeck)
{
    const std::string dir = fresh_dir("browse vlb");
    ethane();
    const std::string vlb = dir + "/eth.vlb";
    ASSERT_EQ(builder_save_file(window, vlb.c_str()), 1);
    menu("/File/New");
    const std::string deck = dir + "/opt.inp";
    write_text(deck, "GEOM=VLB FILE=eth.vlb\n");
    files.paths = {deck};
    menu("/Calculation/Browse");
    EXPECT_EQ(m()->nr_atoms, 8);
    // The title names the build file that the deck refers to, not the deck, so a later save goes
    // to eth.vlb.
    EXPECT_EQ(std::string(title()), "VELMol: " + vlb);
    EXPECT_EQ(read_text(dir + "/eth.ils"), "opt.inp\n");
    open_menu("/Calculation");
    EXPECT_EQ(job_labels().back(), "opt.inp");
}

// ------------------------------------------------------------ Calculation menu

// A program the menus start and nobody waits for leaves the process table
// as soon as it ends: the next program need not start first.
TEST_F(files_fixture, EveryProgramTheMenusStartIsReapedWhenItEnds)
{
    const std::string dir = fresh_dir("reaped");
    methane();
    const std::string build = dir + "/mol.vlb";
    ASSERT_EQ(builder_save_file(window, build.c_str()), 1);
    write_text(dir + "/job.inp", "GEOM=VEL\nc 0 0 0\n");
    // Visualize Output needs the output file beside the deck, so it is written in advance.
    write_text(dir + "/job.out", "...\nTermination on test\n");
    write_text(dir + "/mol.ils", "job.inp\n");
    write_text(dir + "/help.html", "<html></html>\n");
    program_config().help_path = (dir + "/help.html").c_str();
    // each recorder says its process id, which "exec" keeps the launcher's
    const std::string says_pid = "echo $$ > \"$0.pid\"\n";
    // act looks its menu item up when it is called, not when the table is built, because each
    // round opens the menu anew and may replace the items.
    struct started {
        const char *what;
        std::function<void()> act;
        std::string script;
    } cases[] = {
        {"Edit", [&] { gtk_menu_item_activate(GTK_MENU_ITEM(job_action("job.inp", "Edit"))); },
         recorder("quickdeck", says_pid)},
        {"Submit Parallel Job",
         [&] { gtk_menu_item_activate(GTK_MENU_ITEM(job_action("job.inp", "Submit Parallel Job"))); },
         recorder("velsubmit", says_pid)},
        {"Submit Web Job",
         [&] { gtk_menu_item_activate(GTK_MENU_ITEM(job_action("job.inp", "Submit Web Job"))); },
         recorder("remotejob", says_pid)},
        {"Visualize Output",
         [&] { gtk_menu_item_activate(GTK_MENU_ITEM(job_action("job.inp", "Visualize Output"))); },
         recorder("velmol", says_pid)},
        {"Help/Contents", [&] { menu("/Help/Contents"); }, recorder("helpviewer", says_pid)},
    };
    program_config().quickdeck_path = cases[0].script.c_str();
    program_config().velsubmit_path = cases[1].script.c_str();
    program_config().remotejob_path = cases[2].script.c_str();
    program_config().viewer_path = cases[3].script.c_str();
    program_config().help_viewer_path = cases[4].script.c_str();
    for (started &c : cases) {
        open_menu("/Calculation");
        c.act();
        EXPECT_FALSE(argv_of(c.script).empty()) << c.what;
        const int pid = std::atoi(read_text(c.script + ".pid").c_str());
        ASSERT_GT(pid, 0) << c.what;
        // gone, not a zombie left for a later launch to reap
        const std::string proc = "/proc/" + std::to_string(pid);
        // The empty timer wakes the main loop every 5 ms, so the wait does not hang on other
        // activity. A process that ended but was not reaped keeps its /proc entry, so the entry
        // has to vanish.
        guint tick = g_timeout_add(
            5, [](gpointer) -> gboolean { return TRUE; }, nullptr);
        EXPECT_TRUE(loop_until([&] { return !exists(proc); })) << c.what;
        g_source_remove(tick);
    }
    program_config().help_path.clear();
    program_config().help_viewer_path.clear();
}

TEST_F(files_fixture, CalculationItemsStartTheirProgramsWithEveryNameOneWordAndNothingRuns)
{
    const std::string dir = fresh_dir("we ird $(touch PWNED) `touch PWNED2` 'q\"");
    // fresh_dir does not report a failed mkdir, and with a name like this the later checks would
    // be pointless if the directory were missing.
    ASSERT_TRUE(exists(dir));
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(gtk_item_factory_get_widget(builder_item_factory, "/Calculation/New")));
    open_menu("/Calculation");
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(gtk_item_factory_get_widget(builder_item_factory, "/Calculation/New")));
    methane();
    const std::string build = dir + "/mol $(touch PWNED3).vlb";
    ASSERT_EQ(builder_save_file(window, build.c_str()), 1);
    // The three names cover command substitution, a double quote, and a space with a single quote
    // and backticks. Each must arrive in its program as one word.
    const std::vector<std::string> decks = {"x$(touch PWNED)y.inp", "q\"uote.inp",
                                            "b l'ank`touch PWNED4`.inp"};
    std::string list;
    for (const std::string &d : decks) {
        list += d + "\n";
        write_text(dir + "/" + d, "GEOM=VEL\nc 0 0 0\n");
    }
    write_text(dir + "/mol $(touch PWNED3).ils", list);
    write_text(dir + "/q\"uote.out", "...\nTermination on test\n");
    open_menu("/Calculation");
    open_menu("/Calculation");  // reopening never duplicates
    EXPECT_EQ(job_labels(), (std::vector<std::string>{"New", "Browse", "---", decks[0], decks[1], decks[2]}));
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(gtk_item_factory_get_widget(builder_item_factory, "/Calculation/New")));

    // Calculation/New: quickdeck for the build file
    menu("/Calculation/New");
    EXPECT_EQ(argv_of(qd), (std::vector<std::string>{build}));
    // Edit, Submit Parallel Job, Submit Web Job of a listed deck
    GtkWidget *edit = job_action(decks[0], "Edit");
    ASSERT_NE(edit, nullptr);
    // Deletes the .argv left by Calculation/New, so the next argv_of waits for the words of this
    // launch.
    recorder("quickdeck");
    gtk_menu_item_activate(GTK_MENU_ITEM(edit));
    EXPECT_EQ(argv_of(qd), (std::vector<std::string>{build, dir + "/" + decks[0]}));
    gtk_menu_item_activate(GTK_MENU_ITEM(job_action(decks[2], "Submit Parallel Job")));
    EXPECT_EQ(argv_of(vs), (std::vector<std::string>{dir + "/" + decks[2]}));
    gtk_menu_item_activate(GTK_MENU_ITEM(job_action(decks[1], "Submit Web Job")));
    EXPECT_EQ(argv_of(web), (std::vector<std::string>{"-submit", dir + "/" + decks[1]}));
    // Job Output and Visualize Output need the output: only q"uote has one
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(job_action(decks[0], "Job Output")));
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(job_action(decks[0], "Visualize Output")));
    ASSERT_TRUE(GTK_WIDGET_SENSITIVE(job_action(decks[1], "Visualize Output")));
    gtk_menu_item_activate(GTK_MENU_ITEM(job_action(decks[1], "Visualize Output")));
    EXPECT_EQ(argv_of(viewer), (std::vector<std::string>{"--view", dir + "/q\"uote.out"}));

    // Submit Serial Job: the deck on the engine's input in its directory,
    // Kill Job sensitive while it runs
    gtk_menu_item_activate(GTK_MENU_ITEM(job_action(decks[0], "Submit Serial Job")));
    // The .cwd file shows that the engine has started. Its .argv cannot be used yet, because the
    // script holds it back until the .go file appears.
    ASSERT_TRUE(loop_until(
        [&] {
            pump();
            return exists(vserial + ".cwd");
        },
        60));
    ASSERT_TRUE(loop_until(
        [&] {
            pump();
            return exists(dir + "/x$(touch PWNED)y.out");
        },
        60));
    EXPECT_GT(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), velmol::object_key::pid)), 0);
    // the status bar says the job has started, and which
    EXPECT_EQ(std::string(builder_status_text(window))
                  .rfind("Serial job x$(touch PWNED)y.inp started (process ", 0),
              0u)
        << builder_status_text(window);
    // The output file appeared after the menu was last opened, so it is opened again to make Job
    // Output sensitive.
    open_menu("/Calculation");
    GtkWidget *output = job_action(decks[0], "Job Output");
    ASSERT_TRUE(GTK_WIDGET_SENSITIVE(output));
    gtk_menu_item_activate(GTK_MENU_ITEM(output));
    pump();
    GtkWidget *kill =
        static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window), velmol::object_key::button_kill));
    ASSERT_NE(kill, nullptr);
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(kill));
    write_text(vserial + ".go", "");
    // An empty list means that the engine gets no arguments; the deck reaches it on standard
    // input. If the engine never finished, argv_of itself would fail the test.
    EXPECT_EQ(argv_of(vserial), std::vector<std::string>{});
    EXPECT_EQ(read_text(vserial + ".stdin"), "GEOM=VEL\nc 0 0 0\n");
    EXPECT_EQ(read_text(vserial + ".cwd"), dir + "\n");
    EXPECT_EQ(read_text(dir + "/x$(touch PWNED)y.out"), "Termination on test\n");
    const int pid = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), velmol::object_key::pid));
    ASSERT_TRUE(loop_until(
        [&] {
            pump();
            return !process_alive(pid);
        },
        60));
    // and then that it has ended, as its output says
    EXPECT_TRUE(loop_until(
        [&] {
            pump();
            return std::string(builder_status_text(window)) == "Serial job x$(touch PWNED)y.inp has ended.";
        },
        60))
        << builder_status_text(window);
    gtk_menu_item_activate(GTK_MENU_ITEM(job_action(decks[0], "Job Output")));
    pump();
    // Fetched again, because Job Output was activated once more and the window's data may name
    // another button.
    kill = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window), velmol::object_key::button_kill));
    ASSERT_NE(kill, nullptr);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(kill));

    // a second run asks before it replaces the output; Cancel starts nothing
    recorder("velserial");
    answers = {-6};
    gtk_menu_item_activate(GTK_MENU_ITEM(job_action(decks[0], "Submit Serial Job")));
    pump();
    EXPECT_TRUE(asked("Replace it with the output of a new run?"));
    EXPECT_EQ(read_text(dir + "/x$(touch PWNED)y.out"), "Termination on test\n");
    EXPECT_FALSE(exists(vserial + ".cwd"));

    // nothing in any name ran
    for (const char *f : {"PWNED", "PWNED2", "PWNED3", "PWNED4"}) {
        // A shell that had run one of the names would leave its file in its own working directory,
        // so the deck's folder, the scratch folder and the current one are all checked.
        EXPECT_FALSE(exists(dir + "/" + f)) << f;
        EXPECT_FALSE(exists(scratch_dir() + "/" + f)) << f;
        EXPECT_FALSE(exists(f)) << f;
    }
    // a listed deck that has gone is not run
    std::remove((dir + "/" + decks[2]).c_str());
    recorder("velsubmit");
    gtk_menu_item_activate(GTK_MENU_ITEM(job_action(decks[2], "Submit Parallel Job")));
    pump();
    EXPECT_TRUE(boxed("Cannot read the input file\n" + dir + "/" + decks[2]));
    EXPECT_FALSE(exists(vs + ".argv"));

    // a program that is not there leaves its item insensitive
    program_config().velsubmit_path = "/nonexistent/velsubmit";
    open_menu("/Calculation");
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(job_action(decks[0], "Submit Parallel Job")));
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(job_action(decks[0], "Edit")));
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(gtk_item_factory_get_widget(builder_item_factory, "/Help/Contents")));

    // the output window outlives a new molecule and goes with the builder
    menu("/File/New");
    // The output window is found by its title among the toplevels. A window may have no title, so
    // a null is replaced by an empty string before the comparison.
    GtkWidget *job_window = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next)
        if (GTK_IS_WINDOW(l->data) &&
            std::string(gtk_window_get_title(GTK_WINDOW(l->data)) ?: "") == "VEL Output")
            job_window = GTK_WIDGET(l->data);
    g_list_free(all);
    ASSERT_NE(job_window, nullptr);
    gtk_widget_destroy(job_window);
    pump();
}

TEST_F(files_fixture, TheStandAloneDeckFollowsTheListAndEditsWithoutBuildFile)
{
    const std::string dir = fresh_dir("alone");
    const std::string deck = dir + "/solo $(touch PWNED).inp";
    write_text(deck, "GEOM=VEL\nc 0 0 0\n");
    const std::string home = getenv("HOME");
    mkdir((home + "/.velmol").c_str(), 0700);
    // The home directory is the scratch one, so this sets the stand-alone deck for the builder
    // under test without touching a user's list.
    write_text(home + "/.velmol/standalone", deck + "\n");
    methane();
    ASSERT_EQ(builder_save_file(window, (dir + "/m.vlb").c_str()), 1);
    write_text(dir + "/m.ils", "a.inp\n");
    open_menu("/Calculation");
    EXPECT_EQ(job_labels(),
              (std::vector<std::string>{"New", "Browse", "---", "a.inp", "---", "solo $(touch PWNED).inp"}));
    gtk_menu_item_activate(GTK_MENU_ITEM(job_action("solo $(touch PWNED).inp", "Edit")));
    // The word -none stands where Edit of a listed deck passes the build file; the deck follows
    // with its full path.
    EXPECT_EQ(argv_of(qd), (std::vector<std::string>{"-none", deck}));
    EXPECT_FALSE(exists(dir + "/PWNED"));
    // The tests share the home directory, and a file left here would add an entry to the job lists
    // the other tests compare.
    std::remove((home + "/.velmol/standalone").c_str());
}

TEST_F(files_fixture, CalculationNewOfAnUntitledModelSavesItFirst)
{
    methane();
    const std::string path = fresh_dir("qdeck new") + "/fresh.vlb";
    files.paths = {path};
    menu("/Calculation/New");
    EXPECT_TRUE(exists(path));
    // The launch needs a file name, so the chooser's path is saved first and then handed to
    // quickdeck.
    EXPECT_EQ(argv_of(qd), (std::vector<std::string>{path}));
    // changes of the build file: asked; Cancel starts nothing, No starts
    // quickdeck on the file as saved
    element("O");
    click(area(), 40, 40);
    recorder("quickdeck");
    answers = {-6};
    menu("/Calculation/New");
    EXPECT_TRUE(asked("Do you want to save changes to " + path + "?"));
    EXPECT_FALSE(exists(qd + ".argv"));
    answers = {-9};
    menu("/Calculation/New");
    EXPECT_EQ(argv_of(qd), (std::vector<std::string>{path}));
    // No starts the program on the file as it was saved, and the added oxygen stays an unsaved
    // change.
    EXPECT_EQ(m()->build->modified, 1);
    // a cancelled save of an untitled molecule starts nothing
    recorder("quickdeck");
    files = chooser();
    builder_view_of(window)->file_name[0] = 0;
    // Makes the molecule untitled again without emptying it, so New has to ask for a name, and the
    // chooser, having no path, cancels.
    g_strlcpy(builder_view_of(window)->file_name, "untitled", 256);
    menu("/Calculation/New");
    pump();
    EXPECT_FALSE(exists(qd + ".argv"));
}

}  // namespace

namespace {

// Help/Contents is there only while the help file can be read; it starts
// the configured help viewer on that file.
TEST(FilesHelp, ContentsStartsTheHelpViewerOnTheHelpFile)
{
    // This test does not use the fixture, so no timer answers dialogs and no runner drives the
    // chooser; it sets what it needs itself.
    const std::string dir = fresh_dir("help $(touch PWNED)");
    const std::string help = dir + "/index 'a'.html";
    write_text(help, "<html></html>\n");
    const std::string viewer = recorder("helpviewer");
    // Set before the window is created, because the item's sensitivity is checked without opening
    // the Help menu first.
    program_config().help_path = help.c_str();
    program_config().help_viewer_path = viewer.c_str();
    GtkWidget *window = create_builder_window(program_config(), nullptr, GDK_GL_MODE_RGBA);
    ASSERT_NE(window, nullptr);
    GtkWidget *contents = gtk_item_factory_get_widget(builder_item_factory, "/Help/Contents");
    ASSERT_NE(contents, nullptr);
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(contents));
    gtk_menu_item_activate(GTK_MENU_ITEM(contents));
    EXPECT_EQ(argv_of(viewer), (std::vector<std::string>{help}));
    EXPECT_FALSE(exists(dir + "/PWNED"));
    gtk_widget_destroy(window);
    pump();
    // The configuration outlives this test, so the help paths are emptied for the tests that
    // expect none.
    program_config().help_path.clear();
    program_config().help_viewer_path.clear();
}

}  // namespace
