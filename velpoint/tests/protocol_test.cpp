// The program as a caller sees it: command line and standard input, the
// protocol lines and their order, grid-file reuse, interruption, and every
// load failure ending with its line and exit status 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "util/tests/test_users.h"
#include "velpoint/tests/vp_testutil.h"

namespace {

// Runs the program as a separate process with chosen words and standard input, then checks the
// lines it prints, its exit status and the grid files it leaves. A typical test asks for a scratch
// directory, builds the words with small_grid and with, starts the program through run and reads
// the grid file back. Tests that damage a job copy its files into the scratch directory first and
// run the program there. Runs that share a directory also share its grid files, so in the reuse
// tests the order of the runs is part of the test.
const char *kJob = "water/water";

// The box starts at -3 and is 6 long on each axis with 8 points, which makes the step 6/7. The
// position of the words matters: ScratchDirectoryIsTheDefaultPath removes -path and its value by
// index.
std::vector<std::string> small_grid(const std::string &dir)
{
    return {kJob, "-xs", "-3", "-ys", "-3", "-zs", "-3", "-xl",   "6", "-yl",   "6", "-zl",
            "6",  "-xp", "8",  "-yp", "8",  "-zp", "8",  "-path", dir, "-base", "b"};
}

// Starts in the reference directory, which is what lets the relative job name in kJob be found.
// Output goes elsewhere because small_grid passes -path.
vpt::run_result run(const std::vector<std::string> &args, const std::string &in = "")
{
    return vpt::run_velpoint(args, in, vpt::ref_dir());
}

// Works on its own copy of the first list, so one base list can serve several runs. The added
// words come last, so an option repeated there is read after the one in the base list and replaces
// its value.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &more)
{
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// Exit status 0 is expected for the refused starts too, so a caller has to tell success from
// failure by the lines. A missing job name gives the usage line, an unreadable job names itself,
// and a good job reports its process number.
TEST(VelpointProtocol, StartUpLines)
{
    vpt::run_result r = run({});
    EXPECT_EQ(r.out, "Usage: velpoint jobname\n");
    EXPECT_EQ(r.status, 0);
    r = run({"no/such/job", "-den"});
    EXPECT_EQ(r.out, "Cannot read molecular data for no/such/job\n");
    EXPECT_EQ(r.status, 0);
    r = run({kJob});
    ASSERT_EQ(r.lines().size(), 1u) << r.out;
    EXPECT_EQ(r.lines()[0].rfind("Process ID is ", 0), 0u);
    // The prefix "Process ID is " is 14 characters long, so the number starts at offset 14.
    EXPECT_GT(std::atoi(r.lines()[0].c_str() + 14), 0);
    EXPECT_EQ(r.status, 0);
    r = run({kJob, "-banner", "1", "-end"});
    auto l = r.lines();
    // The banner is checked from both ends: a rule first, the title on the third line, and the
    // closing rule just before the process line. How many lines stand in between is left open,
    // apart from the minimum of six.
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[0], std::string(80, '='));
    EXPECT_EQ(l[2], std::string(36, ' ') + "Velpoint ");
    EXPECT_EQ(l[l.size() - 2], std::string(80, '='));
    EXPECT_EQ(l.back().rfind("Process ID is ", 0), 0u);
}

TEST(VelpointProtocol, ScratchDirectoryIsTheDefaultPath)
{
    std::string dir = vpt::scratch_dir("scr") + "/sub";  // so that dir/.. is ours too
    mkdir(dir.c_str(), 0777);
    std::vector<std::string> a = small_grid(dir);
    // Words 19 and 20 of small_grid are -path and its directory. With them gone, only the
    // environment variable can name the place for the file.
    a.erase(a.begin() + 19, a.begin() + 21);  // no -path
    setenv("VEL_SCRDIR", dir.c_str(), 1);
    vpt::run_result r = run(with(a, {"-den", "-end"}));
    // Here both are given, and the -path value must win over VEL_SCRDIR. The property line is
    // expected to repeat the path as written, with the /.. left in.
    vpt::run_result r2 = run(with(small_grid(dir + "/.."), {"-dena", "-end"}));
    // The child inherits this process's environment, so the variable must be gone before later
    // tests run the program without -path.
    unsetenv("VEL_SCRDIR");
    EXPECT_TRUE(r.has_line("Property file: " + dir + "/b-den.grid")) << r.out;
    EXPECT_TRUE(r2.has_line("Property file: " + dir + "/../b-dena.grid")) << r2.out;
}

TEST(VelpointProtocol, LineOrderOfOneComputation)
{
    std::string dir = vpt::scratch_dir("order");
    vpt::run_result r = run(with(small_grid(dir), {"-den", "-end"}));
    auto l = r.lines();
    ASSERT_GE(l.size(), 4u) << r.out;
    EXPECT_EQ(l[0].rfind("Process ID is ", 0), 0u);
    EXPECT_EQ(l[1], "Computing Electronic Density den:");
    double last = 0;
    size_t i = 2;
    // The number of progress lines is not fixed, so the loop takes lines as long as they end in a
    // percent sign. i then stands at the first line after them.
    for (; i < l.size() && l[i].back() == '%'; ++i) {
        double pc = std::atof(l[i].c_str() + 1);
        // Progress comes in steps of about 10 points, with half a point of slack for the printed
        // value: after 10.0 the next line may be 19.5 but not 19.0. Because last starts at 0, the
        // first line must already show 9.5 or more.
        EXPECT_GE(pc, last + 9.5);
        EXPECT_EQ(l[i][0], ' ');
        last = pc;
    }
    EXPECT_GE(last, 89.0);
    // Exactly two lines may follow the progress, DONE and the property line. Asserting the size
    // first also keeps the two index accesses below within the list.
    ASSERT_EQ(i + 2, l.size()) << r.out;
    EXPECT_EQ(l[i], " DONE");
    EXPECT_EQ(l[i + 1], "Property file: " + dir + "/b-den.grid");
    vpt::grid_file g = vpt::read_grid(dir + "/b-den.grid");
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.n[0], 8);
    EXPECT_NEAR(g.origin[0], -3, 1e-6);
    // 8 points over a length of 6 have 7 intervals between them, hence 6/7 and not 6/8.
    EXPECT_NEAR(g.step[2], 6.0 / 7, 1e-6);
}

// One row is one run in a directory of its own. An empty list checks nothing, so a row states only
// what matters to it; exit status 0 is required of every row.
struct line_case {
    const char *name;
    std::vector<std::string> args;  // after the small grid
    std::string input;
    std::vector<std::string> files;   // expected grid files (suffix after "b-")
    std::vector<std::string> absent;  // grid files that must not exist
    std::vector<std::string> lines;   // lines that must appear
};

TEST(VelpointProtocol, CommandsFromTheCommandLineAndStandardInput)
{
    // Some rows depend on exact sizes. The long line has 252 blanks, so -den fills characters 253
    // to 256 and a reader with a 256-byte buffer would cut the word. In the list 23-26 the job's
    // 24 orbitals cover 23 and 24, so 25 and 26 each get a line while the file is still written.
    // The number 3000000000 does not fit a 32-bit int and must come back in the message with its
    // digits unchanged.
    const line_case tab[] = {
        {"stdin command", {}, "-den\n", {"den"}, {}, {}},
        {"last line without newline or -end", {}, "-xp 9\n-moa 5", {"moa-5"}, {"den"}, {}},
        {"two orbitals, one line", {}, "-moa 5 -moa 7\n", {"moa-5", "moa-7"}, {}, {}},
        {"blank line passed over", {}, "   \n-dena\n", {"dena"}, {}, {}},
        {"words after -end", {"-end", "-den"}, "", {}, {"den"}, {}},
        {"stdin after -end not read", {"-den", "-end"}, "-dena\n", {"den"}, {"dena"}, {}},
        {"long line read whole", {}, std::string(252, ' ') + "-den\n-spin\n", {"den", "spin"}, {}, {}},
        {"orbital numbers",
         {"-moa", "0", "-moa", "-3", "-moa", "x", "-moa", "99", "-moa"},
         "",
         {},
         {"moa-0", "moa-99"},
         {"Density fill_mo: Molecular Orbital moa No. 0 cannot be computed",
          "Density fill_mo: Molecular Orbital moa No. -3 cannot be computed",
          "Density fill_mo: Molecular Orbital moa No. 99 cannot be computed"}},
        {"closed shell has no beta orbitals",
         {"-mob", "1", "-lob", "1", "-nos", "1"},
         "",
         {},
         {"mob-1"},
         {"Beta MOs not available for current molecule",
          "Localized Beta MOs not available for current molecule",
          "Natural Orbitals not available for current molecule"}},
        {"orbital kinds not understood",
         {"-partd", "3", "1-5", "1-5", "-parts", "0", "1", "1"},
         "",
         {},
         {"partd", "parts"},
         {"Partial density: cannot understand motype 3", "Partial spin density: cannot understand motype 0"}},
        {"partial density of orbitals the job does not have",
         {"-partd", "2", "1", "1", "-partd", "0", "1", "1"},
         "",
         {},
         {"partd"},
         {"Partial density not available for current molecule"}},
        {"orbital numbers beyond the range of an int",
         {"-moa", "3000000000", "-partd", "1", "3000000000"},
         "",
         {"partd"},
         {"moa-3000000000"},
         {"Density fill_mo: Molecular Orbital moa No. 3000000000 cannot be computed",
          "Velpoint select_mos; mo no. 3000000000 cannot be included in the list"}},
        {"orbital list beyond the set",
         {"-partd", "1", "23-26"},
         "",
         {"partd"},
         {},
         {"Velpoint select_mos; mo no. 25 cannot be included in the list",
          "Velpoint select_mos; mo no. 26 cannot be included in the list"}},
    };
    for (const line_case &t : tab) {
        SCOPED_TRACE(t.name);
        // The absent check has a meaning only if no earlier row's file is lying there, so each row
        // asks for a directory of its own.
        std::string dir = vpt::scratch_dir("cmd");
        vpt::run_result r = run(with(small_grid(dir), t.args), t.input);
        EXPECT_EQ(r.status, 0);
        for (auto &f : t.files)
            EXPECT_TRUE(vpt::read_grid(dir + "/b-" + f + ".grid").ok) << f << "\n" << r.out;
        for (auto &f : t.absent) EXPECT_FALSE(vpt::exists(dir + "/b-" + f + ".grid")) << f;
        for (auto &l : t.lines) EXPECT_TRUE(r.has_line(l)) << l << "\n" << r.out;
    }
    // An option line rebuilds the grid for the next command.
    std::string dir = vpt::scratch_dir("rebuild");
    // small_grid asks for 8 points, and the first input line changes that to 5 before -den runs on
    // the second. The option is written in upper case here and must still be understood.
    run(small_grid(dir), "-XP 5\n-den\n");
    EXPECT_EQ(vpt::read_grid(dir + "/b-den.grid").n[0], 5);
}

// The three command lists share their checks: after the process line comes the density heading,
// and the density's property line is the last one. In the third list -moa comes after -den, so
// anything it printed would show up as a wrong last line.
TEST(VelpointProtocol, AnEmptyOrbitalNumberReturnsWithoutOutput)
{
    // An empty word after -moa, and -moa as the last word of a line: no line
    // of their own, no file; the next command runs as usual.
    for (const std::vector<std::string> &cmd : std::vector<std::vector<std::string>>{
             {"-moa", "", "-den", "-end"}, {"-mob", "", "-den", "-end"}, {"-den", "-moa"}}) {
        SCOPED_TRACE(cmd[0] + " " + cmd[1]);
        std::string dir = vpt::scratch_dir("empty");
        vpt::run_result r = run(with(small_grid(dir), cmd));
        EXPECT_EQ(r.status, 0);
        auto l = r.lines();
        ASSERT_GE(l.size(), 4u) << r.out;
        EXPECT_EQ(l[0].rfind("Process ID is ", 0), 0u);
        if (cmd[0] == "-mob") {
            // a closed shell has no beta orbitals, empty number or not
            EXPECT_EQ(l[1], "Beta MOs not available for current molecule");
            // Taking the beta line out puts the density heading at index 1, as in the other two
            // lists, so that one set of checks fits them all.
            l.erase(l.begin() + 1);
        }
        EXPECT_EQ(l[1], "Computing Electronic Density den:") << r.out;
        EXPECT_EQ(l.back(), "Property file: " + dir + "/b-den.grid") << r.out;
        // fill_mo is the word in the refusal of an orbital number that cannot be computed. An
        // empty number must not reach that message, unlike the 0 and -3 of the table test above.
        EXPECT_EQ(r.out.find("fill_mo"), std::string::npos) << r.out;
        // Both names a file could get from an empty number are looked for, with and without the
        // trailing dash.
        EXPECT_FALSE(vpt::exists(dir + "/b-moa-.grid"));
        EXPECT_FALSE(vpt::exists(dir + "/b-moa.grid"));
    }
}

TEST(VelpointProtocol, PartialDensitiesAddUp)
{
    // Orbitals 1-3 and 4-5 together are the total density; orbital list 0 is
    // nothing; a closed shell's alpha density is half the total, its spin density 0.
    auto grid_of = [&](const std::vector<std::string> &cmd, const std::string &kind) {
        // The -partd commands all write b-partd.grid whatever their orbital list is, so each call
        // needs its own directory.
        std::string dir = vpt::scratch_dir("part");
        run(with(small_grid(dir), cmd));
        return vpt::read_grid(dir + "/b-" + kind + ".grid");
    };
    auto den = grid_of({"-den"}, "den");
    // A range without a first number starts at orbital 1, so -3 stands for orbitals 1 to 3. The
    // word begins with a dash and must still be taken as the list, not as an option.
    auto p13 = grid_of({"-partd", "1", "-3"}, "partd");
    auto p45 = grid_of({"-partd", "1", "4-5"}, "partd");
    auto p0 = grid_of({"-partd", "1", "0"}, "partd");
    auto list = grid_of({"-partd", "1", "1,2,3-5"}, "partd");
    auto dena = grid_of({"-dena"}, "dena");
    auto spin = grid_of({"-spin"}, "spin");
    // The loop below indexes all the grids with the size of den, so it must not start unless every
    // file was read.
    ASSERT_TRUE(den.ok && p13.ok && p45.ok && p0.ok && list.ok && dena.ok && spin.ok);
    double mx = 0;
    for (size_t i = 0; i < den.v.size(); ++i) {
        // Three numbers that were each rounded when written to text meet in this comparison, so it
        // needs a wider tolerance than the next one. There the list 1,2,3-5 names the same five
        // orbitals as the total density, and the two files must agree to 1e-12.
        EXPECT_NEAR(p13.v[i] + p45.v[i], den.v[i], 1.6e-6);
        EXPECT_NEAR(list.v[i], den.v[i], 1e-12);
        EXPECT_EQ(p0.v[i], 0);
        EXPECT_NEAR(dena.v[i], den.v[i] / 2, 1.1e-6);
        EXPECT_EQ(spin.v[i], 0);
        mx = std::max(mx, den.v[i]);
    }
    // A grid of zeros would pass all the comparisons in the loop. The largest density shows that
    // there was something to compare.
    EXPECT_GT(mx, 0.1);
}

// The rows of the table build on each other: each run finds the file the run before it left in the
// shared directory. Reordering or inserting rows changes what the later ones should expect.
TEST(VelpointProtocol, ExistingFilesAreReusedOnlyWhenTheyMatch)
{
    std::string dir = vpt::scratch_dir("skip");
    auto base = small_grid(dir);
    const std::string pf = "Property file: " + dir + "/b-den.grid";
    // The heading is printed when the density is really calculated, so its presence tells a new
    // computation from a reused file.
    auto computed = [](const vpt::run_result &r) {
        return r.out.find("Computing Electronic Density den:") != std::string::npos;
    };
    vpt::run_result r = run(with(base, {"-den", "-end"}));
    ASSERT_TRUE(computed(r));
    // These bytes are the yardstick for the rest of the test: a recomputation with the default
    // options must reproduce them exactly.
    std::string first = vpt::read_file(dir + "/b-den.grid");
    struct c {
        const char *name;
        std::vector<std::string> args;
        bool recompute;
    } tab[] = {
        {"same job and grid", {}, false},
        {"-force", {"-force", "1"}, true},
        {"-force without a number", {"-force"}, true},
        {"other accuracy", {"-moacc", "1e-7"}, true},
        {"other value order", {"-fgrid", "0"}, true},
        {"back to the default order", {}, true},
        {"and again", {}, false},
    };
    // "Back to the default order" has to recompute because the row before it left a file in the
    // other order. "And again" then finds a file that matches. The accuracy row works the same
    // way: a file made with another setting is stale even though job and grid are unchanged.
    for (const c &t : tab) {
        SCOPED_TRACE(t.name);
        // The row's words go in front of -den because an option works on the commands after it. It
        // also puts -den right behind a -force without a number, where it must still be run as a
        // command and not be swallowed as the value.
        r = run(with(with(base, t.args), {"-den", "-end"}));
        EXPECT_EQ(computed(r), t.recompute) << r.out;
        EXPECT_TRUE(r.has_line(pf));
        // The skip line and the computation exclude each other: each run shows one of the two, and
        // the property line is expected in both cases.
        EXPECT_EQ(r.has_line("File exists, skipping calculation"), !t.recompute);
    }
    EXPECT_EQ(vpt::read_file(dir + "/b-den.grid"), first);
    // A file cut short is computed again.
    vpt::write_file(dir + "/b-den.grid", first.substr(0, first.size() / 2));
    // Half the file still begins with the right key, so the key alone must not be enough for
    // reuse.
    EXPECT_TRUE(computed(run(with(base, {"-den", "-end"}))));
    EXPECT_EQ(vpt::read_file(dir + "/b-den.grid"), first);
    // So is a file with a value that is no number.
    {
        std::string spoilt = first;
        // The search starts one character before the final newline and so finds the newline that
        // ends the last line but one. For "1\n2\n" it returns 1, and the last line begins at 2.
        size_t last = spoilt.rfind('\n', spoilt.size() - 2);
        // Only the last value changes. Key, header and number of lines stay as they were, so the
        // file can be recognised as unusable only by reading the values.
        spoilt.replace(last + 1, spoilt.size() - last - 1, "nan\n");
        vpt::write_file(dir + "/b-den.grid", spoilt);
        EXPECT_TRUE(computed(run(with(base, {"-den", "-end"}))));
        EXPECT_EQ(vpt::read_file(dir + "/b-den.grid"), first);
    }
    // A grid directory that does not exist: the writer's line, no property line.
    r = run(with(base, {"-path", dir + "/none", "-den", "-end"}));
    EXPECT_TRUE(
        r.has_line("Output fout_double_scalar_property: cannot open grid file " + dir + "/none/b-den.grid"));
    // A property line tells the caller that a file is there to be read, so it must not appear
    // after a failed write.
    EXPECT_EQ(r.out.find("Property file"), std::string::npos);
}

// The word list has no -end, so after the interrupted density the program goes on to standard
// input. The orbital asked for there shows that it survived the signal and can still compute. The
// grid of 120 x 120 x 120 points, 1,728,000 in all, makes the density last long enough for the
// signal to arrive during the work.
TEST(VelpointProtocol, InterruptAbortsTheComputationOnly)
{
    std::string dir = vpt::scratch_dir("sigint");
    std::vector<std::string> args = {"caffeine/caffeine",
                                     "-xp",
                                     "120",
                                     "-yp",
                                     "120",
                                     "-zp",
                                     "120",
                                     "-numt",
                                     "1",
                                     "-path",
                                     dir,
                                     "-base",
                                     "c",
                                     "-den"};
    bool sent = false;
    vpt::run_result r = vpt::run_velpoint(args, "-xp 4 -yp 4 -zp 4 -moa 1 -end\n", vpt::ref_dir(),
                                          [&](const std::string &line, pid_t pid) {
                                              // The signal waits for the heading, because it must
                                              // hit a running computation and not the start-up.
                                              // The flag keeps it to one signal.
                                              if (!sent && line == "Computing Electronic Density den:") {
                                                  kill(pid, SIGINT);
                                                  sent = true;
                                              }
                                          });
    // Without a signal sent, the checks below would say nothing about interruption, so the test
    // stops here if the heading was never seen.
    ASSERT_TRUE(sent) << r.out;
    EXPECT_TRUE(r.has_line(" ABORTED")) << r.out;
    // An aborted density leaves no file behind, not even a partial one.
    EXPECT_FALSE(vpt::exists(dir + "/c-den.grid"));
    EXPECT_TRUE(vpt::read_grid(dir + "/c-moa-1.grid").ok) << r.out;
    EXPECT_EQ(r.status, 0);
}

TEST(VelpointProtocol, ProgressOfOneAndTwoPassDensities)
{
    // An open-shell total density runs an alpha and a beta pass: progress below
    // 50, the 50 line between the passes, then 60 and on. A beta density alone
    // is one pass over the whole range.
    struct c {
        const char *cmd;
        bool two_passes;
    } tab[] = {{"-den", true}, {"-denb", false}};
    for (const c &t : tab) {
        SCOPED_TRACE(t.cmd);
        std::string dir = vpt::scratch_dir("pass");
        vpt::run_result r = run({"ch2_triplet/ch2_triplet", "-xp", "8", "-yp", "8", "-zp", "8", "-path", dir,
                                 "-base", "b", t.cmd, "-end"});
        std::vector<double> pc;
        for (const std::string &l : r.lines())
            if (!l.empty() && l.back() == '%') pc.push_back(std::atof(l.c_str() + 1));
        // Asserted before the loop and the back() call, which need a list that is not empty. Steps
        // of about 10 points up to 90 give nine lines, so eight leaves room for one to be missing.
        ASSERT_GE(pc.size(), 8u) << r.out;
        // The line for 50 marks the change of pass and may follow closely on the last alpha line:
        // 49.4 and then 50 is accepted, as the gap of 0.6 exceeds 0.5. The other pairs must lie
        // 9.5 apart, and so must all pairs of a one-pass run.
        for (size_t i = 1; i < pc.size(); ++i)  // the 50 line follows no 10-point rule
            EXPECT_GE(pc[i], pc[i - 1] + (t.two_passes && pc[i] == 50.0 ? 0.5 : 9.5)) << r.out;
        EXPECT_GE(pc.back(), 89.0);
        // If no line says exactly 50, find returns the end and fifty equals pc.size(). The
        // assertion below stops the test in that case, before the neighbours of the entry are
        // looked at.
        size_t fifty = std::find(pc.begin(), pc.end(), 50.0) - pc.begin();
        if (t.two_passes) {
            ASSERT_LT(fifty, pc.size()) << r.out;
            EXPECT_LT(pc[fifty - 1], 50.0);
            EXPECT_GE(pc[fifty + 1], 60.0);
        }
        EXPECT_TRUE(r.has_line(" DONE"));
    }
}

// A grid file is taken for the run's own result only when it is the user's
// own file in a directory nobody else writes: another user's file with the
// right key, or any file in a sticky /tmp, is computed again.
TEST(VelpointProtocol, GridFilesOthersCouldHavePutThereAreNotReused)
{
    // Giving files to other users and running the program as one of them needs root, so elsewhere
    // the test is skipped and does not count as failed.
    if (!vel_test::can_switch_users()) GTEST_SKIP() << "switching users needs root";
    const std::string shared = vel_test::make_shared_dir(), home = shared + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    // With mode 0755 and the test user as owner, only that user (and root) can write in home. That
    // makes it the directory where reuse is allowed, against the shared one where it is not.
    ASSERT_EQ(chown(home.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
    // The build tree may lie where the user cannot reach: the program and
    // the job are copied into the user's directory.
    ASSERT_EQ(std::system(("cp '" + vpt::velpoint_path() + "' '" + home + "/velpoint' && cp -r '" +
                           vpt::ref_dir() + "/water' '" + home + "/' && chmod -R a+rX '" + home + "'")
                              .c_str()),
              0);
    auto computed = [](const vpt::run_result &r) {
        return r.out.find("Computing Electronic Density den:") != std::string::npos;
    };
    // as the user, in the given directory
    auto run_in = [&](const std::string &dir, vpt::run_result &r) {
        // as_user hands back just a status, so the text the program printed travels through a file
        // in the user's home and is read again by the caller. The two directories use different
        // file names, out and out.shared.
        int st = vel_test::as_user(vel_test::kTestUser, [&] {
            vpt::run_result got = vpt::run_velpoint(with(small_grid(dir), {"-den", "-end"}), "", home,
                                                    nullptr, 120, home + "/velpoint");
            vel_test::write_file(dir == home ? home + "/out" : home + "/out.shared", got.out);
            return got.status;
        });
        r.out = vel_test::read_file(dir == home ? home + "/out" : home + "/out.shared");
        return st;
    };
    vpt::run_result r;
    ASSERT_EQ(run_in(home, r), 0);
    ASSERT_TRUE(computed(r)) << r.out;
    // This second run is the control for all that follows: program, job and options do allow reuse
    // here, so a recomputation in the shared directory must come from the place or the owner of
    // the file.
    ASSERT_EQ(run_in(home, r), 0);
    EXPECT_TRUE(r.has_line("File exists, skipping calculation")) << r.out;  // the user's own: reused

    // the same file, with the right key and header but constant values, put
    // into the shared directory by another user
    std::string real = vpt::read_file(home + "/b-den.grid"), fake;
    {
        std::stringstream in(real);
        std::string line;
        for (int i = 0; std::getline(in, line); i++) fake += (i < 4 ? line : std::string("0.500000")) + "\n";
    }
    const std::string planted = shared + "/b-den.grid";
    ASSERT_EQ(vel_test::as_user(vel_test::kOtherUser,
                                [&] {
                                    vel_test::write_file(planted, fake);
                                    return 0;
                                }),
              0);
    ASSERT_EQ(run_in(shared, r), 0);
    EXPECT_TRUE(computed(r)) << r.out;
    EXPECT_FALSE(r.has_line("File exists, skipping calculation")) << r.out;
    // nobody's file stays as it was: the sticky directory keeps the user from replacing it
    EXPECT_FALSE(r.has_line("Property file: " + planted)) << r.out;
    // The file must survive byte for byte: the run may neither use it nor write through it.
    EXPECT_EQ(vpt::read_file(planted), fake);

    // the user's own file in the shared directory is not reused either
    ASSERT_EQ(unlink(planted.c_str()), 0);
    ASSERT_EQ(run_in(shared, r), 0);
    ASSERT_TRUE(r.has_line("Property file: " + planted)) << r.out;
    // The run before this one wrote the file itself, with the right key and under the user's own
    // name. It must be computed again all the same, because here the directory decides and not the
    // owner.
    ASSERT_EQ(run_in(shared, r), 0);
    EXPECT_TRUE(computed(r)) << r.out;
    EXPECT_FALSE(r.has_line("File exists, skipping calculation")) << r.out;

    // a link another user planted at the grid file's name leads nowhere
    const std::string victim = home + "/notes";
    vel_test::write_file(victim, "the user's own\n");
    // The notes belong to the user the program runs as, so file permissions would not stop a write
    // through the link. Only the program's refusal to follow it keeps the text intact.
    ASSERT_EQ(chown(victim.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
    ASSERT_EQ(unlink(planted.c_str()), 0);
    ASSERT_EQ(
        vel_test::as_user(vel_test::kOtherUser, [&] { return symlink(victim.c_str(), planted.c_str()); }), 0);
    ASSERT_EQ(run_in(shared, r), 0);
    EXPECT_TRUE(r.has_line("Output fout_double_scalar_property: cannot open grid file " + planted)) << r.out;
    EXPECT_FALSE(r.has_line("Property file: " + planted)) << r.out;
    EXPECT_EQ(vpt::read_file(victim), "the user's own\n");

    // a FIFO another user made at the name holds nothing up: whose it is is
    // asked before it is opened
    ASSERT_TRUE(vel_test::plant(vel_test::PLANT_FIFO, planted, "", ""));
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does so here. A run that opened it before looking at it would not return.
    ASSERT_EQ(run_in(shared, r), 0);
    EXPECT_TRUE(computed(r)) << r.out;
    EXPECT_FALSE(r.has_line("File exists, skipping calculation")) << r.out;
    vel_test::remove_shared_dir(shared);
}

TEST(VelpointProtocol, AChangedOrbitalSetIsNotReused)
{
    // A virtual beta orbital does not enter the density, so only the key's
    // checksum of the orbital set tells that -mob 4 is stale; -moa 5 stays current.
    std::string dir = vpt::scratch_dir("set");
    std::string job = dir + "/T";
    for (const char *ext : {".control", ".coord", ".basis", ".mos", ".mob"})
        vpt::copy_file(vpt::ref_dir() + "/ch2_triplet/ch2_triplet" + ext, job + ext);
    // No -path is given, so the grid files land beside the copied job and the second run finds
    // those of the first.
    const std::vector<std::string> args = {"T",     "-xp", "6",    "-yp", "6",    "-zp", "6",
                                           "-base", "b",   "-mob", "4",   "-moa", "5",   "-end"};
    vpt::run_result r = vpt::run_velpoint(args, "", dir);
    ASSERT_TRUE(r.has_line("Computing Molecular Orbital mob No. 4:")) << r.out;
    std::string mob = vpt::read_file(job + ".mob");
    // The file starts with a 16-byte header record and a 4-byte record length. Three orbitals of
    // 19 coefficients at 8 bytes take 456 bytes more, so orbital 4 begins at byte 476. In a
    // little-endian double the sign is the top bit of the last byte, here byte 483, and flipping
    // it leaves the file's size and structure as they were.
    mob[16 + 4 + 3 * 19 * 8 + 7] ^= (char)0x80;  // sign of orbital 4's first coefficient
    vpt::write_file(job + ".mob", mob);
    r = vpt::run_velpoint(args, "", dir);
    EXPECT_TRUE(r.has_line("Computing Molecular Orbital mob No. 4:")) << r.out;
    // The skip line below can come only from -moa 5, since the line above shows that -mob 4 was
    // computed. One stale orbital set must not make the files of the other set stale.
    EXPECT_FALSE(r.has_line("Computing Molecular Orbital moa No. 5:")) << r.out;
    EXPECT_TRUE(r.has_line("File exists, skipping calculation")) << r.out;
}

TEST(VelpointProtocol, EveryRefusedPotentialSaysSo)
{
    // A potential set-up that cannot run (a memory budget below one block) is
    // tried again by each command, so every -ep and -chelp gets its line.
    std::string dir = vpt::scratch_dir("memmax");
    vpt::run_result r = run(with(small_grid(dir), {"-memmax", "0.000001", "-ep", "-ep", "-chelp", "-end"}));
    int refused = 0;
    for (const std::string &l : r.lines())
        refused += l.rfind("Electrostatic potential not available", 0) == 0;
    // Two -ep and one -chelp make three lines. Fewer would mean that a refused set-up was
    // remembered and a later command passed over without a word.
    EXPECT_EQ(refused, 3) << r.out;
    EXPECT_FALSE(vpt::exists(dir + "/b-ep.grid"));
    EXPECT_EQ(r.status, 0);
}

// spoil gets the path of a private copy of the job, without extension, and damages it before the
// program runs. The two flags separate three outcomes: the job is refused, it loads but lacks the
// orbitals for a density, or the damage is tolerated and the density is written.
struct load_case {
    const char *name;
    std::function<void(const std::string &job)> spoil;
    std::vector<std::string> lines;  // expected lines
    bool loads;                      // the job loads (Process ID printed)
    bool density;                    // -den writes its file
};

TEST(VelpointProtocol, LoadFailuresEndWithTheirLine)
{
    // Changes only the first place where the text occurs. If the text is not there the file is
    // written back unchanged, and a row that expects an error line then fails on that line.
    auto edit = [](const std::string &path, const std::string &from, const std::string &to) {
        std::string s = vpt::read_file(path);
        size_t p = s.find(from);
        if (p != std::string::npos) s.replace(p, from.size(), to);
        vpt::write_file(path, s);
    };
    auto mos = [](const std::string &job) { return vpt::read_file(job + ".mos"); };
    const int nb = 24;
    // The sizes follow from 24 functions. The truncated orbital file keeps 20 bytes of header and
    // record length, 3 x 24 x 8 = 576 bytes for three whole orbitals, and 50 bytes of the fourth,
    // so 3 of 24 are reported. The first row changes nothing and must stay first, because its
    // density becomes the reference for the others.
    const load_case tab[] = {
        {"unchanged", [](const std::string &) {}, {}, true, true},
        {"no $natoms",
         [&](const std::string &j) { edit(j + ".control", "$natoms", "$nat"); },
         {"Cannot read molecular data for J"},
         false,
         false},
        {"more atoms than $natoms",
         [&](const std::string &j) { edit(j + ".coord", "$end", "h 0 0 3 1 1\n$end"); },
         {"Read_atomdata: number of atoms exceeded", "Cannot read molecular data for J"},
         false,
         false},
        {"fewer atoms than $natoms",
         [&](const std::string &j) { edit(j + ".control", "$natoms 3", "$natoms 4"); },
         {"Read_atomdata warning: expected 4 atom(s), got 3"},
         true,
         true},
        {"a coordinate written nan",
         [&](const std::string &j) {
             // The announced number of atoms goes up together with the added line. Otherwise the
             // job would be refused for having too many atoms, and the coordinate would not be
             // what is tested. The next two rows do the same.
             edit(j + ".control", "$natoms 3", "$natoms 4");
             edit(j + ".coord", "$end", "x 0 nan 3 0 0\n$end");
         },
         {"Cannot read molecular data for J"},
         false,
         false},
        {"a coordinate beyond any molecule",
         [&](const std::string &j) {
             edit(j + ".control", "$natoms 3", "$natoms 4");
             edit(j + ".coord", "$end", "x 0 1e308 3 0 0\n$end");
         },
         {"Read_atomdata: atom 4 of J.coord lies beyond 1000000 Angstrom",
          "Cannot read molecular data for J"},
         false,
         false},
        {"a coordinate with the engine's D exponent",
         [&](const std::string &j) {
             // The exponent is written with D, as Fortran programs do, and the atom must be
             // accepted without any complaint. The values are also compared with the reference at
             // the end of the loop, so the extra atom may not change the density.
             edit(j + ".control", "$natoms 3", "$natoms 4");
             edit(j + ".coord", "$end", "x 0 0 1.0D-1 0 0\n$end");
         },
         {},
         true,
         true},
        {"coordinates without $end",
         [&](const std::string &j) { edit(j + ".coord", "$end", ""); },
         {"Cannot read molecular data for J"},
         false,
         false},
        {"basis without $end",
         [&](const std::string &j) { edit(j + ".basis", "$end", ""); },
         {"1 End of file reached in Basis file", "Cannot read molecular data for J"},
         false,
         false},
        {"basis ends without a newline",
         [&](const std::string &j) { edit(j + ".basis", "$end\n", "$end"); },
         {},
         true,
         true},
        {"unknown shell type",
         [&](const std::string &j) { edit(j + ".basis", "\nd ", "\nq "); },
         {"Moldata read_basis: unknown shell type q", "Cannot read molecular data for J"},
         false,
         false},
        {"upper-case shell type",
         [&](const std::string &j) { edit(j + ".basis", "\ns ", "\nS "); },
         {"Moldata read_basis: unknown shell type S", "Cannot read molecular data for J"},
         false,
         false},
        {"exponent not positive",
         [&](const std::string &j) { edit(j + ".basis", "\nd 1.185e+00", "\nd -1.185e+00"); },
         {"Moldata make_shell: shell of type 4 for o has the exponent -1.185",
          "Cannot read molecular data for J"},
         false,
         false},
        {"$nbasis too small",
         [&](const std::string &j) { edit(j + ".basis", "$nbasis 24", "$nbasis 23"); },
         {"Moldata read_basis: the basis section gives 24 functions, $nbasis is 23",
          "Cannot read molecular data for J"},
         false,
         false},
        {"truncated orbital file",
         [&](const std::string &j) { vpt::write_file(j + ".mos", mos(j).substr(0, 20 + 3 * nb * 8 + 50)); },
         {"Moldata read_orbital_file: J.mos holds 3 of 24 orbitals",
          "Total density not available for current molecule",
          "Electrostatic potential not available for current molecule"},
         true,
         false},
        {"wrong record length",
         [&](const std::string &j) {
             std::string s = mos(j);
             uint32_t m = 8 * 24 * 23;
             // Byte 16 holds the length that opens the coefficient record. 24 orbitals of 24
             // doubles need 4608 bytes, and the value written here is 4416, one orbital less. The
             // data themselves are untouched.
             s.replace(16, 4, std::string((const char *)&m, 4));
             vpt::write_file(j + ".mos", s);
         },
         {"Moldata read_orbital_file: J.mos: coefficient record length does not match the basis, "
          "orbitals not used",
          "Total density not available for current molecule"},
         true,
         false},
        {"status word not 1",
         [&](const std::string &j) {
             std::string s = mos(j);
             // The status is a four-byte integer at offset 8, after the record length and the
             // number of orbitals. Changing its lowest byte is enough to turn 1 into 2 on a
             // little-endian machine.
             s[8] = 2;
             vpt::write_file(j + ".mos", s);
         },
         {"Moldata read_orbital_file: J.mos has status 2, orbitals not used",
          "Total density not available for current molecule",
          "Electrostatic potential not available for current molecule",
          "Alpha MOs not available for current molecule"},
         true,
         false},
        {"eight-byte header integers",
         [&](const std::string &j) {
             std::string s = mos(j);
             int64_t nmo = 24, st = 1;
             uint32_t sixteen = 16;
             std::string h((const char *)&sixteen, 4);
             // The right side is evaluated before anything is appended, so the h at its end is
             // still the bare four-byte length and closes the record. The new header is 4 + 8 + 8
             // + 4 = 24 bytes long and replaces the first 16 of the file.
             h += std::string((const char *)&nmo, 8) + std::string((const char *)&st, 8) + h;
             vpt::write_file(j + ".mos", h + s.substr(16));
             // The control file has to announce the wider integers; the expected result is then a
             // normal load with the reference density.
             edit(j + ".control", "$intsize 2", "$intsize 1");
         },
         {},
         true,
         true},
        {"coefficient not a number",
         [&](const std::string &j) {
             std::string s = mos(j);
             double bad = std::nan("");
             // Coefficient 30, counted from 0, is the seventh of the second orbital. A check that
             // looked only at the start of the record would miss it.
             s.replace(20 + 8 * 30, 8, std::string((const char *)&bad, 8));
             vpt::write_file(j + ".mos", s);
         },
         {"Moldata read_orbital_file: J.mos holds coefficients that are not numbers",
          "Cannot read molecular data for J"},
         false,
         false},
        {"coefficient infinite",
         [&](const std::string &j) {
             std::string s = mos(j);
             double bad = HUGE_VAL;
             // An infinite value is not a NaN, so a test for NaN alone would let it through. It
             // must give the same lines as the row above.
             s.replace(20, 8, std::string((const char *)&bad, 8));
             vpt::write_file(j + ".mos", s);
         },
         {"Moldata read_orbital_file: J.mos holds coefficients that are not numbers",
          "Cannot read molecular data for J"},
         false,
         false},
        {"counts without shells",
         [&](const std::string &j) {
             vpt::write_file(j + ".basis", "$nbasis 200000\n$nshell 0\n$nprim 0\n");
         },
         {"Moldata read_basis: the basis section gives 0 functions, $nbasis is 200000",
          "Cannot read molecular data for J"},
         false,
         false},
        {"more shells promised than held",
         [&](const std::string &j) { edit(j + ".basis", "$nshell 12", "$nshell 200000"); },
         {"Moldata read_basis: the basis section gives 12 shells, $nshell is 200000",
          "Cannot read molecular data for J"},
         false,
         false},
        {"more atoms promised than the file holds",
         [&](const std::string &j) { edit(j + ".control", "$natoms 3", "$natoms 1000000"); },
         {"Read_atomdata: J.coord cannot hold 1000000 atoms", "Cannot read molecular data for J"},
         false,
         false},
        {"more orbitals promised than the file holds",
         [&](const std::string &j) {
             std::string s = mos(j);
             uint32_t n = 100, len = 8 * 24 * 100;
             // The count at byte 4 and the record length at byte 16 are raised together, to 100
             // orbitals and 8 x 24 x 100 = 19200 bytes. The header thus agrees with itself, and
             // only the real size of the file contradicts it.
             s.replace(4, 4, std::string((const char *)&n, 4));
             s.replace(16, 4, std::string((const char *)&len, 4));
             vpt::write_file(j + ".mos", s);
         },
         {"Moldata read_orbital_file: J.mos holds 25 of 100 orbitals"},
         true,
         true},  // the values record reads as one more vector
        {"more symmetry operations than the file holds",
         [&](const std::string &j) { vpt::write_file(j + ".sym", "$ntrans 1000\n$group c2v\n"); },
         {"Moldata read_symmetry: J.sym cannot hold 1000 operations of 3 atoms, symmetry not used"},
         true,
         true},
        {"no $nalpha",
         [&](const std::string &j) { edit(j + ".control", "$nalpha 5", ""); },
         {"Moldata read_control: J.control gives no $nalpha, no occupied orbitals",
          "Cannot read molecular data for J"},
         false,
         false},
        {"$intsize neither 1 nor 2",
         [&](const std::string &j) { edit(j + ".control", "$intsize 2", "$intsize 4"); },
         {"Moldata read_control: $intsize 4 in J.control is neither 1 nor 2",
          "Cannot read molecular data for J"},
         false,
         false},
        {"no orbital file",
         [&](const std::string &j) { unlink((j + ".mos").c_str()); },
         {"Total density not available for current molecule",
          "Electrostatic potential not available for current molecule",
          "Alpha MOs not available for current molecule"},
         true,
         false},
    };
    std::string reference;
    for (const load_case &t : tab) {
        SCOPED_TRACE(t.name);
        std::string dir = vpt::scratch_dir("load");
        std::string job = dir + "/J";
        // Each row starts from an undamaged copy in its own directory, so the damage does not add
        // up from row to row and the reference job is left alone.
        for (const char *ext : {".control", ".coord", ".basis", ".mos"})
            vpt::copy_file(vpt::ref_dir() + "/water/water" + ext, job + ext);
        t.spoil(job);
        // -den, -ep and -moa 1 are all asked for, because a job that loads without orbitals must
        // answer each with its own "not available" line. The job is named J without a directory,
        // as the expected lines spell it.
        vpt::run_result r = vpt::run_velpoint(
            {"J", "-xp", "6", "-yp", "6", "-zp", "6", "-base", "b", "-den", "-ep", "-moa", "1", "-end"}, "",
            dir);
        EXPECT_EQ(r.status, 0) << r.out;
        for (auto &l : t.lines) EXPECT_TRUE(r.has_line(l)) << l << "\n" << r.out;
        EXPECT_EQ(r.out.find("Process ID is") != std::string::npos, t.loads) << r.out;
        // For a refused job this must be the very last line: none of the commands that follow the
        // job name may run.
        if (!t.loads) { EXPECT_EQ(r.lines().back(), "Cannot read molecular data for J") << r.out; }
        vpt::grid_file g = vpt::read_grid(dir + "/b-den.grid");
        EXPECT_EQ(g.ok, t.density) << r.out;
        if (g.ok) {
            std::string text = vpt::read_file(dir + "/b-den.grid");
            std::string values = text.substr(text.find('\n'));  // the key may follow the job's files
            // The unchanged job comes first and fills this. Any later row whose density is written
            // is compared with it, so damage that is tolerated must not shift the values either.
            if (reference.empty()) reference = values;
            if (std::string(t.name) != "fewer atoms than $natoms") { EXPECT_EQ(values, reference); }
        }
    }
}

}  // namespace

namespace {

TEST(VelpointProtocol, ASetCutShortGivesNoDensityOfItsSpin)
{
    // ch2_triplet has 3 occupied beta orbitals; its .mob cut after 2 still
    // serves those two orbitals, but no density that needs all three.
    std::string dir = vpt::scratch_dir("cut");
    std::string job = dir + "/T";
    for (const char *ext : {".control", ".coord", ".basis", ".mos", ".mob"})
        vpt::copy_file(vpt::ref_dir() + "/ch2_triplet/ch2_triplet" + ext, job + ext);
    std::string mob = vpt::read_file(job + ".mob");
    // Two orbitals of 19 coefficients take 304 bytes after the first 20. The 10 bytes beyond them
    // belong to the third orbital, which is incomplete and must not be counted.
    vpt::write_file(job + ".mob", mob.substr(0, 16 + 4 + 2 * 19 * 8 + 10));
    // One run asks for everything: -dena needs the alpha set alone, -mob 2 an orbital that is
    // still whole, and -denb, -spin and -den need all the occupied beta orbitals.
    vpt::run_result r = vpt::run_velpoint({"T", "-xp", "6", "-yp", "6", "-zp", "6", "-base", "b", "-dena",
                                           "-denb", "-spin", "-den", "-mob", "2", "-end"},
                                          "", dir);
    EXPECT_EQ(r.status, 0);
    for (const char *l : {"Moldata read_orbital_file: T.mob holds 2 of 19 orbitals",
                          "Beta density not available for current molecule",
                          "Spin density not available for current molecule",
                          "Total density not available for current molecule"})
        EXPECT_TRUE(r.has_line(l)) << l << "\n" << r.out;
    EXPECT_TRUE(vpt::read_grid(dir + "/b-dena.grid").ok) << r.out;
    EXPECT_TRUE(vpt::read_grid(dir + "/b-mob-2.grid").ok) << r.out;
    for (const char *f : {"denb", "spin", "den"}) EXPECT_FALSE(vpt::exists(dir + "/b-" + f + ".grid")) << f;
}

}  // namespace

namespace {

TEST(VelpointProtocol, OrbitalFilesReportInTheirOrder)
{
    // The files of a job are read side by side; what they report comes in the
    // order of the files, and a damaged file ends the reading there.
    const int nb = 19;
    double bad = std::nan("");
    // Overwrites the sixth coefficient of the first orbital, at byte 60, in a copy of the file's
    // contents. The orbital lies inside the part that cut keeps, but here the file stays at its
    // full length.
    auto spoil = [&](std::string s) { return s.replace(20 + 8 * 5, 8, std::string((const char *)&bad, 8)); };
    auto cut = [&](const std::string &s) { return s.substr(0, 16 + 4 + 2 * nb * 8 + 10); };
    struct c {
        const char *name;
        bool spoil_mos, spoil_mob;
        std::vector<std::string> lines;  // in this order, and no other line of the files
    } tab[] = {
        {"both cut",
         false,
         false,
         {"Moldata read_orbital_file: T.mos holds 2 of 19 orbitals",
          "Moldata read_orbital_file: T.mob holds 2 of 19 orbitals"}},
        {"beta damaged",
         false,
         true,
         {"Moldata read_orbital_file: T.mos holds 2 of 19 orbitals",
          "Moldata read_orbital_file: T.mob holds coefficients that are not numbers",
          "Moldata read_orbital_file: T.mob: coefficients that are not numbers, orbitals not used",
          "Cannot read molecular data for T"}},
        {"alpha damaged",
         true,
         false,
         {"Moldata read_orbital_file: T.mos holds coefficients that are not numbers",
          "Moldata read_orbital_file: T.mos: coefficients that are not numbers, orbitals not used",
          "Cannot read molecular data for T"}},
    };
    for (const c &t : tab) {
        SCOPED_TRACE(t.name);
        std::string dir = vpt::scratch_dir("order");
        std::string job = dir + "/T";
        for (const char *ext : {".control", ".coord", ".basis", ".mos", ".mob"})
            vpt::copy_file(vpt::ref_dir() + "/ch2_triplet/ch2_triplet" + ext, job + ext);
        std::string mos = vpt::read_file(job + ".mos"), mob = vpt::read_file(job + ".mob");
        // Both files are damaged in every row, one way or the other, so each has something to
        // report. In the row with the spoilt alpha file the cut beta file must stay silent,
        // because the reading ends at the first file.
        vpt::write_file(job + ".mos", t.spoil_mos ? spoil(mos) : cut(mos));
        vpt::write_file(job + ".mob", t.spoil_mob ? spoil(mob) : cut(mob));
        // There is no command to run, so the lines collected below can come only from loading the
        // job.
        vpt::run_result r = vpt::run_velpoint({"T", "-end"}, "", dir);
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> got;
        for (const std::string &l : r.lines())
            if (l.rfind("Moldata read_orbital_file", 0) == 0 || l.rfind("Cannot read", 0) == 0)
                got.push_back(l);
        // The lists are compared as wholes, which checks order, number and text at once; a line
        // too many fails as surely as a missing one.
        EXPECT_EQ(got, t.lines) << r.out;
    }
}

TEST(VelpointProtocol, WordsAreTakenAsTheyStand)
{
    // A job named like a command is a job: it is read, and the command it is
    // named after does not run for it.
    for (const char *name : {"-end", "-den", "-xp"}) {
        SCOPED_TRACE(name);
        std::string dir = vpt::scratch_dir("jobname");
        for (const char *ext : {".control", ".coord", ".basis", ".mos"})
            vpt::copy_file(vpt::ref_dir() + "/water/water" + ext, dir + "/" + name + ext);
        // The name stands in the first place, where a job is expected. For the job called -xp the
        // option of the same name follows directly, so a program that read the name as an option
        // would take the next word as its value and not get 6 points.
        vpt::run_result r =
            vpt::run_velpoint({name, "-xp", "6", "-yp", "6", "-zp", "6", "-base", "b", "-dena"}, "", dir);
        int files = 0;
        for (const std::string &l : r.lines()) files += l.rfind("Property file: ", 0) == 0;
        // One property line means that -dena ran and nothing else did. For the job called -den, a
        // second line would show that its name had been run as a command.
        EXPECT_EQ(files, 1) << r.out;
        EXPECT_TRUE(r.has_line("Property file: ./b-dena.grid")) << r.out;
        EXPECT_EQ(vpt::read_grid(dir + "/b-dena.grid").n[0], 6);
    }
    // A directory name longer than its field is not cut to another directory:
    // here the cut name exists, and nothing may be written into it.
    std::string top = vpt::scratch_dir("longpath");
    // The slash and the run of letters fill the name up to exactly 263 characters, whatever the
    // length of top. full is then 263 + 1 + 40 = 304 characters, and cutting it after 263 gives
    // just this existing directory.
    std::string cut = top + "/" + std::string(263 - top.size() - 1, 'a');
    std::string full = cut + "/" + std::string(40, 'b');
    ASSERT_EQ(mkdir(cut.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(full.c_str(), 0777), 0);
    ASSERT_EQ(cut.size(), 263u);
    // The same option is given once as words of the command line and once as a line of standard
    // input; both ways must apply the same limit.
    for (bool on_stdin : {false, true}) {
        SCOPED_TRACE(on_stdin ? "standard input" : "command line");
        std::vector<std::string> args = {kJob, "-xp", "6", "-yp", "6", "-zp", "6", "-base", "b"};
        std::string in = "-path " + full + " -den\n";
        if (!on_stdin) {
            args.insert(args.end(), {"-path", full, "-den", "-end"});
            in.clear();
        }
        vpt::run_result r = run(args, in);
        EXPECT_TRUE(r.has_line("Input set_option_value: the value of -path is longer than 263 characters"))
            << r.out;
        // The command after the refused option must not fall back to another directory. It gets
        // its own line, and neither the cut directory nor the full one receives a file.
        EXPECT_TRUE(r.has_line("Cannot compute -den: grid file name for den is too long")) << r.out;
        EXPECT_FALSE(vpt::exists(cut + "/b-den.grid"));
        EXPECT_FALSE(vpt::exists(full + "/b-den.grid"));
    }
}

}  // namespace
