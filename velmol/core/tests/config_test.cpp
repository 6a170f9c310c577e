// Configuration: where the file is found, the shipped default file, the
// expansion of environment references, rewriting the settings through a
// temporary file, and the recent-files list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "velmol/core/tests/core_test_util.h"
#include "velmol/core/config.h"
#include "velmol/core/launcher.h"
#include "velmol/core/records.h"

using namespace velmol;

using namespace coretest;

namespace {

// The path climbs out of the test data directory, so the two directories have to keep their
// relative position for the shipped file to be found.
const std::string shipped = std::string(VEL_TESTDATA_DIR) + "/../velmol/data/velmol.conf";

// Every change to the environment in these tests goes through set or unset, which first record the
// variable's state, and the destructor plays the records back. A test declares the guard before
// its scratch directories, so those are destroyed first and HOME is put back after them.
struct env_guard {
    std::vector<std::pair<std::string, std::string>> saved;
    // Names that had no value are listed apart because an absent variable and an empty one are
    // different states, and setenv with "" could not bring absence back.
    std::vector<std::string> unset_names;
    void set(const char *n, const std::string &v)
    {
        keep(n);
        setenv(n, v.c_str(), 1);
    }
    void unset(const char *n)
    {
        keep(n);
        unsetenv(n);
    }
    // Has to run before the variable is changed. The value is copied into a string because the
    // pointer from getenv may not outlive a later setenv or unsetenv of the same name.
    void keep(const char *n)
    {
        const char *v = getenv(n);
        if (v)
            saved.push_back({n, v});
        else
            unset_names.push_back(n);
    }
    ~env_guard()
    {
        for (auto &p : saved) setenv(p.first.c_str(), p.second.c_str(), 1);
        // Runs after the values are written back, so absence wins. A VELMOL_CONF that was absent,
        // then set, then unset by a test is in both lists: the first loop sets it and this one
        // removes it again.
        for (auto &n : unset_names) unsetenv(n.c_str());
        // The element radii and colours sit in the global config_elements, outside any
        // configuration object, so a reset on a throwaway object is enough to keep one test's
        // $atoms lines from reaching the next.
        configuration none;
        reset_config(none);
    }
};

}  // namespace

// Three places are probed by adding and removing candidates: the per-user file under HOME comes
// first, then the file named by VELMOL_CONF, then default_conf_path. With none of them present the
// result is -1.
TEST(CoreConfig, FileIsFoundInTheDocumentedOrder)
{
    capture quiet;
    env_guard env;
    scratch home, other;
    // HOME is redirected before the first call because get_conf_name creates a directory below it,
    // which would otherwise appear in the real home of whoever runs the tests.
    env.set("HOME", home.dir);
    std::string conf = other.path("mine.conf");
    write_file(conf, "$paths\n");
    env.set("VELMOL_CONF", conf);
    std::string out;
    ASSERT_EQ(get_conf_name(&out), 0);
    EXPECT_EQ(out, conf);
    EXPECT_TRUE(exists(home.path(".velmol")));  // the per-user directory is made
    // VELMOL_CONF still names an existing file here, so the changed answer shows that the per-user
    // file takes precedence over it.
    write_file(home.path(".velmol/velmol.conf"), "$paths\n");
    ASSERT_EQ(get_conf_name(&out), 0);
    EXPECT_EQ(out, home.path(".velmol/velmol.conf"));
    unlink(home.path(".velmol/velmol.conf").c_str());
    env.unset("VELMOL_CONF");
    int r = get_conf_name(&out);
    // Whether the default file exists depends on the machine running the test, so both outcomes
    // are accepted, each with its own result.
    if (exists(default_conf_path)) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(out, default_conf_path);
    } else {
        EXPECT_EQ(r, -1);
    }
}

TEST(CoreConfig, ShippedDefaultFileIsReadWhole)
{
    capture cap;
    env_guard env;
    // The expected strings below spell out these two values, which makes them independent of the
    // environment the test is started in.
    env.set("VEL_ROOT", "/opt/vel");
    env.set("HOME", "/home/u");
    configuration c;
    reset_config(c);
    ASSERT_EQ(read_conf_file(shipped.c_str(), c), 0);
    EXPECT_EQ(said(), "") << "the shipped file has no line the reader rejects";
    // In $paths a reference is replaced by the bare value, giving /opt/vel/VELMOL. In $converters
    // the same value arrives in shell quotes, as '/opt/vel'/VELMOL, because that text is a command
    // line.
    EXPECT_EQ(c.optimizer_uff_path, "/opt/vel/VELMOL/bin/GEOMRELAX");
    EXPECT_EQ(c.remotejob_path, "/opt/vel/VELMOL/bin/remotejob");
    EXPECT_EQ(c.remotejob_param, "-submit");
    EXPECT_EQ(c.viewer_param, "--view");
    EXPECT_EQ(c.builder_param, "--build");
    EXPECT_EQ(c.help_path, "/opt/vel/VELMOL/doc/index.html");
    EXPECT_EQ(c.help_viewer_path, "/usr/bin/dillo");
    EXPECT_EQ(c.grid_file_path, "/home/u/.velmol/grids");
    EXPECT_EQ(c.encode_str, "ffmpeg -loglevel error -y -framerate 10 -i velmol%05d.jpg");
    // engine output, compressed streams, what Open Babel reads, decks
    const char *table[][2] = {
        {"out", "'/opt/vel'/VELMOL/bin/logsift"},          {"vlgz", "gzip -dc"},
        {"xyz", "'/opt/vel'/VELMOL/bin/babel_converter"},  {"pdb", "'/opt/vel'/VELMOL/bin/babel_converter"},
        {"mol2", "'/opt/vel'/VELMOL/bin/babel_converter"}, {"mol", "'/opt/vel'/VELMOL/bin/babel_converter"},
        {"sdf", "'/opt/vel'/VELMOL/bin/babel_converter"},  {"cml", "'/opt/vel'/VELMOL/bin/babel_converter"},
        {"inp", "'/opt/vel'/VELMOL/bin/deck_converter"}};
    // Has to stop the test on a mismatch: the loop runs to cc() and indexes a table of nine rows,
    // so a tenth converter would read past its end.
    ASSERT_EQ(c.cc(), 9);
    for (int i = 0; i < c.cc(); ++i) {
        SCOPED_TRACE(table[i][0]);
        EXPECT_EQ(c.converters[i].ext, table[i][0]);
        // the expanded value is one shell word
        EXPECT_EQ(c.converters[i].converter, table[i][1]);
        EXPECT_EQ(c.converters[i].flag, "");
    }
    EXPECT_EQ(c.switches.mol_mode, 5);
    EXPECT_EQ(c.switches.auto_selection, 1);
    EXPECT_EQ(c.switches.labels, 0);
    EXPECT_EQ(c.info_font, "Monospace 9");
    EXPECT_FLOAT_EQ(c.plotc_RGB[1], 0.9f);
    // drawn sizes stay the built-in ones; colours come from the file
    EXPECT_NEAR(config_elements.config_radius[5], 1.7, 1e-4);
    EXPECT_NEAR(config_elements.config_RGB[7][0], 1.0, 1e-6);
    // Element colours are given in the file as 0 to 255 and stored as 0 to 1, so a component of 13
    // becomes 13/255, about 0.051.
    EXPECT_NEAR(config_elements.config_RGB[7][1], 13 / 255.0, 1e-6);
}

TEST(CoreConfig, LinesOfEverySection)
{
    env_guard env;
    scratch tmp;
    std::string p = tmp.path("c.conf");
    write_file(p,
               "$paths\nsymmetrizer \"/opt/my tools/sym\"\nviewer \"/a b/velmol\" --view\nviewer /x\n"
               "$converters\n# comment\nxyz \"obabel -ixyz\" -ov\nmol2 obabel\nlonely\n"
               "$options\nmol_mode 3\nlabels 7\nhydro_hide\ninfo_font Sans  Bold 10\n"
               "$atoms\n6 1.7 255 0 0\n1 -1 0 0 255\n0 1.0 1 1 1\n114 1.0 1 1 1\nbg_viewer 0.5 0.25 0.125\n"
               "bg_builder 0.25 1e308 0\n");
    capture cap;
    configuration c;
    reset_config(c);
    // Rejected lines do not make the read fail: the result is 0 although several lines are
    // reported, and the good lines around them still take effect.
    ASSERT_EQ(read_conf_file(p.c_str(), c), 0);
    // Double quotes keep a value with a blank together, and the quotes themselves are not stored.
    EXPECT_EQ(c.symmetrizer_path, "/opt/my tools/sym");
    EXPECT_EQ(c.viewer_path, "/x");
    EXPECT_EQ(c.viewer_param, "--view");  // a line without a second value keeps it
    // Four lines follow $converters but only two entries result: the comment is skipped, and
    // "lonely" has no command to go with its extension.
    ASSERT_EQ(c.cc(), 2);
    EXPECT_EQ(c.converters[0].converter, "obabel -ixyz");
    EXPECT_EQ(c.converters[0].flag, "-ov");
    EXPECT_EQ(c.converters[1].flag, "");
    EXPECT_EQ(c.switches.mol_mode, 3);
    // An on/off switch is reduced to 0 or 1, so 7 is stored as 1, while mol_mode is a number and
    // keeps its 3.
    EXPECT_EQ(c.switches.labels, 1);
    // The file has two blanks after "Sans"; the font name comes back with single blanks between
    // its words.
    EXPECT_EQ(c.info_font, "Sans Bold 10");
    EXPECT_NEAR(config_elements.config_radius[5], 1.7 * 1.88972666351, 1e-5);
    // The line for element 1 gives a radius of -1. It is not rejected but replaced by 0.1, which
    // is then scaled like any other radius to about 0.189.
    EXPECT_NEAR(config_elements.config_radius[0], 0.1 * 1.88972666351, 1e-5);
    EXPECT_FLOAT_EQ(config_elements.config_radius[7], 1.52f);  // untouched
    EXPECT_FLOAT_EQ(c.viewer_RGB[2], 0.125f);
    // a colour single precision cannot hold is no colour (a save would write inf)
    EXPECT_TRUE(cap.has("Error reading config file on line:\n bg_builder 0.25 1e308 0"));
    EXPECT_TRUE(std::isfinite(c.builder_RGB[1]));
    // the one-word converter line, the option line without value and the
    // two element lines out of range are each reported
    EXPECT_TRUE(cap.has("Error reading config file on line:\n lonely"));
    // The message for an option line has no blank before the quoted line, while those for
    // converters, elements and background colours have one. The comparison is on the exact text,
    // so the difference matters here.
    EXPECT_TRUE(cap.has("Error reading config file on line:\nhydro_hide"));
    EXPECT_TRUE(cap.has("Error reading config file on line:\n 0 1.0 1 1 1"));
    EXPECT_TRUE(cap.has("Error reading config file on line:\n 114 1.0 1 1 1"));
}

TEST(CoreConfig, EveryPathKeyFillsItsMember)
{
    env_guard env;
    scratch tmp;
    // One row ties a line of the file to the member it must fill. The second pair is null for keys
    // checked with a single value. The values differ from row to row, so a key that filled the
    // wrong member would show up.
    struct row {
        const char *line;
        std::string configuration::*first;
        const char *value;
        std::string configuration::*second;
        const char *second_value;
    } rows[] = {
        {"symmetrizer /p/sym", &configuration::symmetrizer_path, "/p/sym", nullptr, nullptr},
        {"superimposer /p/sup", &configuration::superimposer_path, "/p/sup", nullptr, nullptr},
        {"optimizer_sybyl /p/syb", &configuration::optimizer_sybyl_path, "/p/syb", nullptr, nullptr},
        {"optimizer_uff /p/uff", &configuration::optimizer_uff_path, "/p/uff", nullptr, nullptr},
        {"velpoint /p/vp", &configuration::velpoint_path, "/p/vp", nullptr, nullptr},
        {"quickdeck /p/qd", &configuration::quickdeck_path, "/p/qd", nullptr, nullptr},
        {"velsubmit /p/vs", &configuration::velsubmit_path, "/p/vs", nullptr, nullptr},
        {"remotejob /p/rj -q", &configuration::remotejob_path, "/p/rj", &configuration::remotejob_param,
         "-q"},
        {"velserial /p/ser", &configuration::velserial_path, "/p/ser", nullptr, nullptr},
        {"tidy /p/tidy", &configuration::tidy_path, "/p/tidy", nullptr, nullptr},
        {"backup /p/bak", &configuration::backup_path, "/p/bak", nullptr, nullptr},
        {"viewer /p/v --view", &configuration::viewer_path, "/p/v", &configuration::viewer_param, "--view"},
        {"builder /p/b --build", &configuration::builder_path, "/p/b", &configuration::builder_param,
         "--build"},
        {"help /p/h.html /p/dillo", &configuration::help_path, "/p/h.html", &configuration::help_viewer_path,
         "/p/dillo"},
        {"icon /p/vel.ico", &configuration::icon_path, "/p/vel.ico", nullptr, nullptr},
        {"gridfiles /p/grids", &configuration::grid_file_path, "/p/grids", nullptr, nullptr},
        {"fragment_lib /p/frag", &configuration::fragmentlib_path, "/p/frag", nullptr, nullptr},
        {"user_fragments /p/mine", &configuration::user_fragmentlib_path, "/p/mine", nullptr, nullptr},
        {"basic_blocks /p/basic", &configuration::basic_blocks_path, "/p/basic", nullptr, nullptr},
        {"custom_blocks /p/custom", &configuration::custom_blocks_path, "/p/custom", nullptr, nullptr},
        {"record_dir /p/frames", &configuration::record_dir_path, "/p/frames", nullptr, nullptr},
        {"movie_encode \"enc -i %05d.jpg\"", &configuration::encode_str, "enc -i %05d.jpg", nullptr, nullptr},
    };
    // All keys go into one file and are read in a single pass, so keys with a common beginning,
    // such as optimizer_sybyl and optimizer_uff, are also checked against each other.
    std::string text = "$paths\n";
    for (const row &r : rows) text += std::string(r.line) + "\n";
    // lines no key starts are passed over, in every section
    text += "no_such_key /p/x\n$converters\n$options\nno_such_option 1\n$atoms\n";
    std::string p = tmp.path("keys.conf");
    write_file(p, text);
    capture cap;
    configuration c;
    reset_config(c);
    ASSERT_EQ(read_conf_file(p.c_str(), c), 0);
    std::string all_values;
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(c.*r.first, r.value);
        all_values += c.*r.first;
        if (r.second) { EXPECT_EQ(c.*r.second, r.second_value); }
    }
    // No row uses /p/x itself, so finding it in the joined values would mean that the line with
    // the unknown key had been stored somewhere.
    EXPECT_EQ(all_values.find("/p/x"), std::string::npos);
    EXPECT_EQ(c.cc(), 0);
    EXPECT_EQ(c.switches.mol_mode, 5);  // an unknown option touches no switch
    EXPECT_EQ(c.switches.auto_selection, 1);
    // An unknown key is passed over in silence, unlike a known key without its value, which is
    // reported.
    EXPECT_EQ(said(), "");
}

TEST(CoreConfig, MissingFileIsReportedAndChangesNothing)
{
    env_guard env;
    scratch tmp;
    capture cap;
    configuration c;
    reset_config(c);
    // A value that reset_config would not leave there, so a read that cleared the configuration
    // before noticing the missing file would be caught.
    c.velpoint_path = "/kept/velpoint";
    const std::string missing = tmp.path("none.conf");
    EXPECT_EQ(read_conf_file(missing.c_str(), c), -1);
    EXPECT_TRUE(cap.has("Cannot open " + missing + ", configuration file.")) << said();
    EXPECT_EQ(c.velpoint_path, "/kept/velpoint");
    EXPECT_EQ(c.cc(), 0);
}

// Values longer than the 255 characters of a path are kept whole, and a
// long font survives a save and a new start.
TEST(CoreConfig, LongValuesAreKeptWhole)
{
    env_guard env;
    scratch home;
    env.set("HOME", home.dir);
    // The line in the file is short and only becomes long through expansion:
    // $LONGROOT/bin/velpoint grows to 314 characters. This checks the room for the expanded text,
    // while the grid path of 407 characters checks the raw line.
    env.set("LONGROOT", "/" + std::string(300, 'r'));
    const std::string dir = "/" + std::string(400, 'd') + "/grids";
    const std::string font = "Sans " + std::string(300, 'f') + " 10";
    std::string p = home.path("long.conf");
    write_file(p, "$paths\ngridfiles " + dir +
                      "\nvelpoint $LONGROOT/bin/velpoint\n"
                      "help \"/with blank/" +
                      std::string(280, 'h') +
                      "\" /usr/bin/dillo\n"
                      "$options\ninfo_font " +
                      font + "\n");
    capture cap;
    configuration c;
    reset_config(c);
    ASSERT_EQ(read_conf_file(p.c_str(), c), 0);
    EXPECT_EQ(c.grid_file_path, dir);
    EXPECT_EQ(c.velpoint_path, "/" + std::string(300, 'r') + "/bin/velpoint");
    // The quoted value is both long and contains a blank; the word after the closing quote still
    // has to reach help_viewer_path.
    EXPECT_EQ(c.help_path, "/with blank/" + std::string(280, 'h'));
    EXPECT_EQ(c.help_viewer_path, "/usr/bin/dillo");
    EXPECT_EQ(c.info_font, font);
    std::string out;
    ASSERT_EQ(write_conf_file(c, p.c_str(), &out), 0);
    configuration again;
    // The saved file is read into a fresh object, so the long values can only have come from the
    // file and not from memory.
    reset_config(again);
    ASSERT_EQ(read_conf_file(out.c_str(), again), 0);
    EXPECT_EQ(again.info_font, font);
    EXPECT_EQ(again.grid_file_path, dir);
    EXPECT_EQ(said(), "");
}

TEST(CoreConfig, EnvironmentReferences)
{
    env_guard env;
    env.set("VEL_ROOT", "/opt/vel");
    env.set("BIN", "/usr/bin");
    env.unset("NOT_SET_ANYWHERE");
    // Only the first reference in a line is expanded, an unset variable becomes nothing, and a
    // lone "$" stays. A reference that is the last thing on its line takes the line feed with it:
    // "p $BIN\n" becomes "p /usr/bin", while "run $BIN -x\n" keeps its ending.
    struct c {
        const char *in, *out;
    } cases[] = {
        {"optimizer_uff $VEL_ROOT/VELMOL/bin/GEOMRELAX\n", "optimizer_uff /opt/vel/VELMOL/bin/GEOMRELAX\n"},
        {"x $NOT_SET_ANYWHERE/y\n", "x /y\n"},
        {"run $BIN -x\n", "run /usr/bin -x\n"},
        {"p $BIN\n", "p /usr/bin"},
        {"only first $BIN/a $BIN/b\n", "only first /usr/bin/a $BIN/b\n"},
        {"no reference\n", "no reference\n"},
        {"dollar at end $", "dollar at end $"},
    };
    for (const c &t : cases) {
        // The text is expanded in place, so each literal is first copied into a writable buffer
        // whose size is handed over as the limit for growth.
        char buf[180];
        std::snprintf(buf, sizeof buf, "%s", t.in);
        replace_envars(buf, sizeof buf);
        EXPECT_STREQ(buf, t.out) << t.in;
    }
}

// A value expanded into a converter command stays one shell word: blanks do
// not split the entry, quotes do not end it and "$(...)" runs nothing.
TEST(CoreConfig, EnvironmentValuesInConverterCommandsAreOneShellWord)
{
    env_guard env;
    scratch tmp;
    // Besides the blanks, double quotes and command substitution, the value holds an apostrophe,
    // which would end a single-quoted shell word if it were not escaped.
    const std::string root = tmp.dir + "/my \"vel\" $(touch INJECTED) it's";
    env.set("VEL_ROOT", root.c_str());
    env.set("FLAGVAR", "-q");
    std::string p = tmp.path("c.conf");
    write_file(p,
               "$paths\n$converters\nout $VEL_ROOT/bin/logsift -x\n"
               "log \"$VEL_ROOT/bin/logsift -y\" -z\nsdf obabel $FLAGVAR\n$options\n");
    capture cap;
    configuration c;
    reset_config(c);
    ASSERT_EQ(read_conf_file(p.c_str(), c), 0);
    EXPECT_EQ(said(), "");
    ASSERT_EQ(c.cc(), 3);
    const std::string word = shell_quote(root.c_str());
    EXPECT_EQ(c.converters[0].converter, word + "/bin/logsift");
    EXPECT_EQ(c.converters[0].flag, "-x");
    // The double quotes of the file group the path and -y into the command and are then dropped,
    // so only -z is left as the flag. Just the expanded value is quoted for the shell, not the
    // text after it.
    EXPECT_EQ(c.converters[1].converter, word + "/bin/logsift -y");
    EXPECT_EQ(c.converters[1].flag, "-z");
    EXPECT_EQ(c.converters[2].converter, "obabel");
    // A reference in the flag position is replaced by the plain value, without the shell quotes a
    // converter command gets.
    EXPECT_EQ(c.converters[2].flag, "-q");
    // what the shell makes of the command: the path as it stands, nothing run
    std::string cmd =
        std::string("cd ") + shell_quote(tmp.dir.c_str()) + " && printf '%s\\n' " + c.converters[1].converter;
    int rfd, wfd;
    int pid = launch_ext_app(cmd.c_str(), &rfd, &wfd);
    ASSERT_GT(pid, 0);
    close(wfd);
    char buf[512];
    // printf repeats its format for each argument, so the path fills the first line and -y would
    // come on the second. If the shell had split the path, this line would end at its first blank.
    int n = get_line(rfd, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), root + "/bin/logsift");
    close(rfd);
    wait_ext_app(pid);
    // The command changed into the scratch directory first, so this is where touch would have left
    // its file. The check comes after the wait because the child could still be running before it.
    EXPECT_FALSE(exists(tmp.dir + "/INJECTED"));
}

TEST(CoreConfig, SettingsAreRewrittenThroughATemporaryFile)
{
    capture quiet;
    env_guard env;
    scratch home;
    env.set("HOME", home.dir);
    std::string src = home.path("start.conf");
    // mol_mode and bg_builder are missing, a malformed line stays as it was
    write_file(src,
               "$paths\nvelpoint /x/velpoint\n$options\nlabels 0\nthis line is odd\ncoordinates 0\n"
               "$atoms\nbg_viewer 0 0 0\n6 1.7 255 0 0\n");
    configuration c;
    reset_config(c);
    ASSERT_EQ(read_conf_file(src.c_str(), c), 0);
    // The three changes cover both ways of saving: labels has a line in the source that must be
    // replaced, while mol_mode and bg_builder have none and must be added.
    c.switches.labels = 1;
    c.switches.mol_mode = 2;
    c.builder_RGB[0] = 0.5f;
    std::string out;
    ASSERT_EQ(write_conf_file(c, src.c_str(), &out), 0);
    // The source is only read. The result goes to the per-user file below HOME, and its name is
    // handed back through the last argument.
    EXPECT_EQ(out, home.path(".velmol/velmol.conf"));
    EXPECT_FALSE(exists(home.path(".velmol/velmol.conf-tmp")));
    std::string first = read_file(out);
    EXPECT_NE(first.find("labels\t\t1\n"), std::string::npos);
    EXPECT_NE(first.find("mol_mode\t2\n"), std::string::npos);
    EXPECT_NE(first.find("this line is odd\n"), std::string::npos);
    EXPECT_NE(first.find("velpoint /x/velpoint\n"), std::string::npos);
    EXPECT_NE(first.find("bg_builder 0.500000 0.000000 0.000000\n"), std::string::npos);
    // The element line is carried over as text. Writing it from memory would have to undo the
    // scaling of the radius and the colour.
    EXPECT_NE(first.find("6 1.7 255 0 0\n"), std::string::npos);
    // every option once; read back, the values are those saved
    EXPECT_EQ(first.find("labels"), first.rfind("labels"));
    // Clears the changed values, so that the checks after the read cannot pass on what was still
    // in memory.
    reset_config(c);
    ASSERT_EQ(read_conf_file(out.c_str(), c), 0);
    EXPECT_EQ(c.switches.labels, 1);
    EXPECT_EQ(c.switches.mol_mode, 2);
    EXPECT_FLOAT_EQ(c.builder_RGB[0], 0.5f);
    // saving again changes nothing
    std::string out2;
    // Source and target are the same file this time, which works because the new text is built in
    // a temporary file and the old one stays readable until then.
    ASSERT_EQ(write_conf_file(c, out.c_str(), &out2), 0);
    EXPECT_EQ(read_file(out2), first);
    // an unreadable source fails and leaves the file in place
    EXPECT_EQ(write_conf_file(c, home.path("missing.conf").c_str(), &out2), -1);
    EXPECT_EQ(read_file(out), first);
}

// The switches belong to the configuration they are read into: a second
// file read into another configuration leaves the first one's as they were,
// and a save writes the switches of the configuration it is handed.
TEST(CoreConfig, EachConfigurationKeepsItsOwnSwitches)
{
    capture quiet;
    env_guard env;
    scratch home;
    env.set("HOME", home.dir);
    // In each row the value in the file differs from the default, so switches shared between two
    // configurations could not go unnoticed.
    struct row {
        const char *key;
        int option_switches::*member;
        int in_file;       // what the first file says
        int file_default;  // what a file without the line gives
    } rows[] = {{"mol_mode", &option_switches::mol_mode, 2, 5},
                {"labels", &option_switches::labels, 1, 0},
                {"coordinates", &option_switches::coordinates, 1, 0},
                {"hydro_hide", &option_switches::hydro_hide, 1, 0},
                {"auto_selection", &option_switches::auto_selection, 0, 1},
                {"auto_torsion", &option_switches::auto_torsion, 0, 1},
                {"chiral_anim", &option_switches::chiral_anim, 0, 1},
                {"connect_anim", &option_switches::connect_anim, 0, 1},
                {"zoom_anim", &option_switches::zoom_anim, 0, 1},
                {"angle_presets", &option_switches::angle_presets, 0, 1},
                {"plane_shift", &option_switches::plane_shift, 0, 1}};
    std::string text = "$options\n";
    for (const row &r : rows) text += std::string(r.key) + " " + std::to_string(r.in_file) + "\n";
    std::string first_path = home.path("first.conf"), second_path = home.path("second.conf");
    write_file(first_path, text);
    write_file(second_path, "$options\ninfo_font Sans 9\n");
    configuration first, second;
    reset_config(first);
    reset_config(second);
    ASSERT_EQ(read_conf_file(first_path.c_str(), first), 0);
    // Read after the first file on purpose: if the switches were shared, this read would put the
    // defaults over the values just stored in first.
    ASSERT_EQ(read_conf_file(second_path.c_str(), second), 0);
    for (const row &r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(first.switches.*r.member, r.in_file);
        EXPECT_EQ(second.switches.*r.member, r.file_default);
    }
    // the second configuration saved over the first file's lines
    std::string out;
    // The source holds a line for each switch with the first configuration's value, so every one
    // of them has to be replaced by the value in second.
    ASSERT_EQ(write_conf_file(second, first_path.c_str(), &out), 0);
    configuration saved;
    reset_config(saved);
    ASSERT_EQ(read_conf_file(out.c_str(), saved), 0);
    for (const row &r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(saved.switches.*r.member, r.file_default);
        EXPECT_EQ(first.switches.*r.member, r.in_file);
    }
}

TEST(CoreConfig, RecentFilesList)
{
    capture quiet;
    env_guard env;
    scratch home;
    env.set("HOME", home.dir);
    auto list = [&]() { return read_file(home.path(".velmol/recent")); };
    // A name ending in .inp is refused; the names accepted below end in .vlb.
    EXPECT_EQ(update_recent_files("/d/a.inp"), -1);
    for (const char *n : {"/d/1.vlb", "/d/2.vlb", "/d/3.vlb", "/d/4.vlb", "/d/5.vlb"})
        ASSERT_EQ(update_recent_files(n), 0);
    EXPECT_EQ(list(), "/d/5.vlb\n/d/4.vlb\n/d/3.vlb\n/d/2.vlb\n/d/1.vlb\n");
    // A name already in the list is not moved to the top; the call succeeds and the order stays.
    ASSERT_EQ(update_recent_files("/d/3.vlb"), 0);  // listed: unchanged
    EXPECT_EQ(list(), "/d/5.vlb\n/d/4.vlb\n/d/3.vlb\n/d/2.vlb\n/d/1.vlb\n");
    ASSERT_EQ(update_recent_files("/d/6.vlb"), 0);
    EXPECT_EQ(list(), "/d/6.vlb\n/d/5.vlb\n/d/4.vlb\n/d/3.vlb\n/d/2.vlb\n/d/1.vlb\n");
    // The list holds six names. The seventh goes in at the top and pushes out the oldest,
    // /d/1.vlb.
    ASSERT_EQ(update_recent_files("/d/7.vlb"), 0);
    EXPECT_EQ(list(), "/d/7.vlb\n/d/6.vlb\n/d/5.vlb\n/d/4.vlb\n/d/3.vlb\n/d/2.vlb\n");
    // names with blanks are kept whole and found again; a line feed cannot be listed
    write_file(home.path(".velmol/recent"), "/d/my mol.vlb\n\n/d/b.vlb\n");
    // Finding the name leaves the file alone, so even its empty line is still there afterwards.
    ASSERT_EQ(update_recent_files("/d/my mol.vlb"), 0);
    EXPECT_EQ(list(), "/d/my mol.vlb\n\n/d/b.vlb\n");
    // Adding a name rewrites the list, and the empty line is dropped in the process.
    ASSERT_EQ(update_recent_files("/d/x y.vlb"), 0);
    EXPECT_EQ(list(), "/d/x y.vlb\n/d/my mol.vlb\n/d/b.vlb\n");
    // The list has one name per line, so this name would come back as two entries. It is refused
    // and the list stays as it was.
    EXPECT_EQ(update_recent_files("/d/a\nb.vlb"), -1);
    EXPECT_EQ(list(), "/d/x y.vlb\n/d/my mol.vlb\n/d/b.vlb\n");
}
