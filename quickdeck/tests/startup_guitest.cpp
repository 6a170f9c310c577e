// The quickdeck program started as the builder's Calculation menu starts it:
// one command line through /bin/sh -c with the build file's name
// single-quoted. A GTK module loaded into the program (probe/form_probe.cpp)
// reports what the window shows and acts on it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "velmol/core/launcher.h"
#include "quickdeck/tests/qd_test_util.h"
#include "velmol/core/traj_grid.h"

using namespace velmol;

namespace {

const std::string kQuickdeck = std::string(VEL_BINARY_DIR) + "/bin/quickdeck";

// Runs quickdeck with the words given (each quoted for the shell), its
// output into out; the exit status, or -1 when it did not exit normally. The
// timeout only turns a window that never closes into a failure.
int run_quickdeck(const std::string &dir, const std::vector<std::string> &words, const std::string &out)
{
    std::string cmd = "cd " + velmol::shell_quote(dir.c_str()) + " && timeout 120 " +
                      velmol::shell_quote(kQuickdeck.c_str());
    for (const std::string &w : words) cmd += " " + velmol::shell_quote(w.c_str());
    cmd += " >" + velmol::shell_quote(out.c_str()) + " 2>&1";
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct probe_env {
    qdtest::scratch s;
    probe_env(const char *action)
    {
        mkdir(s.path("basis").c_str(), 0700);
        qdtest::write_file(s.path("basis/sto-3g.bas"), "");
        mkdir(s.path("mol").c_str(), 0700);
        setenv("VEL_BASDIR", s.path("basis").c_str(), 1);
        setenv("GTK_MODULES", QD_PROBE_MODULE, 1);
        setenv("QD_PROBE_REPORT", s.path("report").c_str(), 1);
        setenv("QD_PROBE_ACTION", action, 1);
    }
    ~probe_env()
    {
        unsetenv("GTK_MODULES");
        unsetenv("QD_PROBE_REPORT");
        unsetenv("QD_PROBE_ACTION");
    }
};

}  // namespace

TEST(QuickdeckStartup, BuildFileWithBlanksAndQuotesIsOpenedAndReferenced)
{
    probe_env e("save");
    const std::string name = "it's my 'water' job";
    const std::string vlb = e.s.path("mol/" + name + ".vlb");
    qdtest::write_file(vlb, qdtest::read_file(qdtest::testdata("water.vlb")));
    ASSERT_EQ(run_quickdeck(e.s.dir, {vlb}, e.s.path("out")), 0) << qdtest::read_file(e.s.path("out"));
    const std::string report = qdtest::read_file(e.s.path("report"));
    const std::string ref = "GEOM=VLB FILE=\"" + name + ".vlb\"\n";
    const std::string step = "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!";
    // The window opened on that file: its deck name, and the preview names it.
    ASSERT_EQ(report, name + ".inp\n" + ref + step + "\n----\n" + ref + step + "\nBASIS=sto-3g\nSCF \n");
    // Saved beside it, entered in its job list, and the core's reader of decks
    // finds the build file again.
    const std::string deck = e.s.path("mol/" + name + ".inp");
    EXPECT_EQ(qdtest::read_file(deck), ref + step + "\nBASIS=sto-3g\nSCF \n");
    EXPECT_EQ(qdtest::read_file(e.s.path("mol/" + name + ".ils")), name + ".inp\n");
    char out[256];
    EXPECT_EQ(velmol::get_referenced_vlb_file(deck.c_str(), out), 1);
    EXPECT_EQ(std::string(out), vlb);
}

TEST(QuickdeckStartup, DoubleQuoteInTheNameOpensToo)
{
    probe_env e("cancel");
    const std::string vlb = e.s.path("mol/say \"hi\".vlb");
    qdtest::write_file(vlb, qdtest::read_file(qdtest::testdata("water.vlb")));
    ASSERT_EQ(run_quickdeck(e.s.dir, {vlb}, e.s.path("out")), 0) << qdtest::read_file(e.s.path("out"));
    const std::string report = qdtest::read_file(e.s.path("report"));
    EXPECT_EQ(report.substr(0, report.find('\n') + 1), "say \"hi\".inp\n") << report;
    EXPECT_FALSE(qdtest::exists(e.s.path("mol/say \"hi\".inp")));
}

TEST(QuickdeckStartup, NoWindowWithoutAFileToWorkOn)
{
    qdtest::scratch s;
    // None of these ends needs a display.
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", ":nowhere", 1);
    const std::string usage =
        "Usage: quickdeck <file_name.vlb> [<file_name.inp>]  or \n"
        "       quickdeck -none            <file_name.inp>\n\n";
    EXPECT_EQ(run_quickdeck(s.dir, {}, s.path("out")), 0);
    EXPECT_EQ(qdtest::read_file(s.path("out")), usage);
    EXPECT_EQ(run_quickdeck(s.dir, {"-none"}, s.path("out")), 0);
    EXPECT_EQ(qdtest::read_file(s.path("out")), usage);
    EXPECT_EQ(run_quickdeck(s.dir, {"no such.vlb"}, s.path("out")), 0);
    EXPECT_EQ(qdtest::read_file(s.path("out")),
              "Ubable to open no such.vlb file.\nCannot read the no such.vlb file!\n");
    EXPECT_EQ(run_quickdeck(s.dir, {"-none", "gone.inp"}, s.path("out")), 0);
    EXPECT_EQ(qdtest::read_file(s.path("out")),
              "Unable to open input file gone.inp\n\nNo geometry information found in gone.inp file!\n");
    // A file to work on but no display: said, and still status 0.
    qdtest::write_file(s.path("w.vlb"), qdtest::read_file(qdtest::testdata("water.vlb")));
    EXPECT_EQ(run_quickdeck(s.dir, {"w.vlb"}, s.path("out")), 0);
    const std::string out = qdtest::read_file(s.path("out"));
    EXPECT_NE(out.find("Cannot open the display for the Job Parameters window.\n"), std::string::npos) << out;
    EXPECT_FALSE(qdtest::exists(s.path("w.inp")));
    setenv("DISPLAY", display.c_str(), 1);
}
