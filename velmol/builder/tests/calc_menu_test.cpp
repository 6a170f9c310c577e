// The Calculation menu's entries from job lists, the stand-alone file and
// the import entry; the recent-files items; the starters' command lines run
// through /bin/sh with names that hold blanks, quotes, $(...) and backquotes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "util/tests/test_users.h"
#include "velmol/builder/calc_menu.h"
#include "velmol/core/config.h"
#include "velmol/core/job_files.h"
#include "velmol/core/launcher.h"

using namespace velmol;

namespace {

struct scratch {
    std::string dir;
    scratch()
    {
        char tmpl[] = "/tmp/calc_menu_XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string write(const std::string &name, const std::string &text) const
    {
        std::string p = dir + "/" + name;
        std::ofstream(p) << text;
        return p;
    }
};

std::string lines_of(int n, const char *fmt)
{
    std::string t;
    char buf[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, fmt, i);
        t += std::string(buf) + "\n";
    }
    return t;
}

TEST(CalcMenu, JobListAndChosenDeckNames)
{
    EXPECT_EQ(job_list_path("untitled"), "");
    EXPECT_EQ(job_list_path(""), "");
    EXPECT_EQ(job_list_path(nullptr), "");
    EXPECT_EQ(job_list_path("/data/mol.vlb"), "/data/mol.ils");
    EXPECT_EQ(job_list_path("mol"), "mol.ils");
    struct {
        const char *text, *deck;
    } cases[] = {
        {"water.inp", "water.inp"},
        {"/a b/w.inp", "/a b/w.inp"},
        {"water.inpx", ""},
        {"a.inp.bak", ""},
        {"x.INP", ""},
        {"", ""},
        {"inp", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(chosen_deck(c.text), c.deck) << c.text;
}

TEST(CalcMenu, UntitledModelOffersTheImportEntrysDeck)
{
    scratch s;
    std::string alone = s.write("standalone", "/tmp/c.inp\n");
    std::vector<job_entry> e = calculation_entries("untitled", "water.inp", alone.c_str());
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].label, "water.inp");
    EXPECT_EQ(e[0].deck, "water.inp");
    EXPECT_EQ(e[0].output, "water.out");
    EXPECT_EQ(e[0].standalone, 1);
    EXPECT_EQ(e[0].separator, 0);
}

TEST(CalcMenu, ListedDecksThenTheStandAloneDeck)
{
    scratch s;
    s.write("mol.ils", "a.inp\nb.inp\n");
    std::string vlb = s.dir + "/mol.vlb";
    std::string alone = s.write("standalone", "/tmp/c.inp\nsecond line ignored\n");
    // the import entry's deck is ignored when the model has a list
    std::vector<job_entry> e = calculation_entries(vlb.c_str(), "other.inp", alone.c_str());
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].label, "a.inp");
    EXPECT_EQ(e[0].deck, s.dir + "/a.inp");
    EXPECT_EQ(e[0].output, s.dir + "/a.out");
    EXPECT_EQ(e[1].output, s.dir + "/b.out");
    EXPECT_EQ(e[0].standalone + e[1].standalone, 0);
    EXPECT_EQ(e[2].label, "c.inp");
    EXPECT_EQ(e[2].deck, "/tmp/c.inp");
    EXPECT_EQ(e[2].output, "/tmp/c.out");
    EXPECT_EQ(e[2].standalone, 1);
    EXPECT_EQ(e[2].separator, 1);
    // without the stand-alone file only the list
    EXPECT_EQ(calculation_entries(vlb.c_str(), nullptr, (s.dir + "/none").c_str()).size(), 2u);
    // a saved model without a list and no deck: the stand-alone deck alone, no separator
    std::vector<job_entry> only = calculation_entries((s.dir + "/x.vlb").c_str(), "", alone.c_str());
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].separator, 0);
}

// A job list another user planted beside the user's build file in a
// shared directory (or a FIFO, or a link of theirs to the user's own list)
// gives the Calculation menu no entries and is not added to; the refusal
// is said on standard error, and nothing waits on the FIFO.
TEST(CalcMenu, JobListsOthersPlantedAreNeitherShownNorAddedTo)
{
    if (!vel_test::can_switch_users()) GTEST_SKIP() << "switching users needs root";
    const std::string shared = vel_test::make_shared_dir(), home = vel_test::make_user_home(shared);
    ASSERT_FALSE(home.empty());
    const std::string mine = home + "/mol.ils", list = shared + "/mol.ils", vlb = shared + "/mol.vlb";
    std::ofstream(mine) << "theirs.inp\n";
    ASSERT_EQ(chown(mine.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
    for (vel_test::plant_kind k : vel_test::kPlantKinds) {
        SCOPED_TRACE(vel_test::plant_name(k));
        ASSERT_TRUE(vel_test::plant(k, list, "theirs.inp\n", mine));
        const std::string err = home + "/stderr";
        int got = vel_test::as_user(vel_test::kTestUser, [&] {
            alarm(vel_test::kHangSeconds);
            if (!std::freopen(err.c_str(), "w", stderr)) return 90;
            int r = 0;
            if (!calculation_entries(vlb.c_str(), nullptr, "").empty()) r = 1;
            if (geom_referenced("theirs.inp", vlb.c_str()) != 0) r = 2;
            if (append_ils(vlb.c_str(), "water.inp") != 0) r = 3;
            std::fflush(stderr);
            return r;
        });
        EXPECT_EQ(got, 0);
        std::ifstream in(err);
        std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(said.find(list + " is not read: "), std::string::npos) << said;
        EXPECT_NE(said.find("Unable to write to " + list + "."), std::string::npos) << said;
        std::ifstream kept(mine);
        std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "theirs.inp\n");
    }
    std::ifstream planted(list);
    std::string text((std::istreambuf_iterator<char>(planted)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "theirs.inp\n");
    vel_test::remove_shared_dir(shared);
}

// A list line that names a directory, not a deck, would hand velsubmit a
// deck without a job name (its Tidy then matches every dotfile): no entry.
TEST(CalcMenu, ListLinesThatNameNoDeckGiveNoEntry)
{
    scratch s;
    s.write("mol.ils", "a.inp\njobs/\n/\n.\nsub/..\nb.inp\n");
    std::string vlb = s.dir + "/mol.vlb";
    std::vector<job_entry> e = calculation_entries(vlb.c_str(), nullptr, (s.dir + "/none").c_str());
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].deck, s.dir + "/a.inp");
    EXPECT_EQ(e[1].deck, s.dir + "/b.inp");
    // the same for the stand-alone deck
    std::string alone = s.write("standalone", "/tmp/jobs/\n");
    EXPECT_EQ(calculation_entries(vlb.c_str(), nullptr, alone.c_str()).size(), 2u);
}

TEST(CalcMenu, SixtyDecksShowTheFirstFiftyAndTheStandAloneDeckStays)
{
    scratch s;
    s.write("big.ils", lines_of(60, "job%02d.inp"));
    std::string alone = s.write("standalone", "/w/alone.inp\n");
    std::vector<job_entry> e = calculation_entries((s.dir + "/big.vlb").c_str(), nullptr, alone.c_str());
    ASSERT_EQ(e.size(), 51u);
    EXPECT_EQ(e[49].label, "job49.inp");
    EXPECT_EQ(e[50].label, "alone.inp");
    EXPECT_EQ(e[50].separator, 1);
}

TEST(CalcMenu, ReadingTheSameFilesTwiceGivesTheSameEntries)
{
    scratch s;
    s.write("m.ils", "a.inp\n");
    std::string vlb = s.dir + "/m.vlb";
    EXPECT_EQ(calculation_entries(vlb.c_str(), nullptr, "").size(),
              calculation_entries(vlb.c_str(), nullptr, "").size());
}

TEST(CalcMenu, RecentFilesGiveFiveItemsOfWholeLines)
{
    scratch s;
    std::string recent = s.write("recent", "/a b/one.vlb\n/two.vlb\n/3.vlb\n/4.vlb\n/5.vlb\n/6.vlb\n");
    std::vector<std::string> r = first_lines(recent.c_str(), MAX_RECENT_ITEMS);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], "/a b/one.vlb");
    EXPECT_EQ(r[4], "/5.vlb");
    EXPECT_TRUE(first_lines((s.dir + "/missing").c_str(), 5).empty());
    // a last line without its line end counts; a long line is cut at 255
    std::string tail = s.write("tail", "x.vlb\n" + std::string(300, 'a'));
    r = first_lines(tail.c_str(), 5);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].size(), 255u);
}

void set_path(std::string &path, const std::string &value)
{
    path = value;
}

// Runs a command line through the shell with the configured program a
// script that writes its arguments one a line into <dir>/argv.
std::vector<std::string> argv_of(const scratch &s, const std::string &command)
{
    std::string out = s.dir + "/argv";
    std::remove(out.c_str());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> words;
    std::ifstream in(out);
    for (std::string w; std::getline(in, w);) words.push_back(w);
    return words;
}

TEST(CalcMenu, StartersPassEveryNameAsOneWordAndRunNothingInIt)
{
    configuration conf;
    scratch s;
    std::string prog =
        s.write("rec prog",
                "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/argv\"\n");
    chmod(prog.c_str(), 0755);
    const std::string nasty = s.dir + "/a b'q\"$(touch PWNED)`touch PWNED2`.inp";
    const std::string build = s.dir + "/m $(touch PWNED3).vlb";
    set_path(conf.quickdeck_path, prog);
    set_path(conf.velsubmit_path, prog);
    set_path(conf.remotejob_path, prog);
    set_path(conf.remotejob_param, "-submit -q");

    std::vector<std::string> w = argv_of(s, quickdeck_command(conf, build.c_str(), nasty.c_str(), 0));
    EXPECT_EQ(w, (std::vector<std::string>{build, nasty}));
    w = argv_of(s, quickdeck_command(conf, build.c_str(), nullptr, 0));
    EXPECT_EQ(w, (std::vector<std::string>{build}));
    w = argv_of(s, quickdeck_command(conf, build.c_str(), nasty.c_str(), 1));
    EXPECT_EQ(w, (std::vector<std::string>{"-none", nasty}));
    w = argv_of(s, velsubmit_command(conf, nasty.c_str()));
    EXPECT_EQ(w, (std::vector<std::string>{nasty}));
    w = argv_of(s, web_job_command(conf, nasty.c_str()));
    EXPECT_EQ(w, (std::vector<std::string>{"-submit", "-q", nasty}));
    // a file name the program could read as an option is written from "./"
    w = argv_of(s, velsubmit_command(conf, "--help.inp"));
    EXPECT_EQ(w, (std::vector<std::string>{"./--help.inp"}));
    w = argv_of(s, quickdeck_command(conf, "-m.vlb", "-none", 0));
    EXPECT_EQ(w, (std::vector<std::string>{"./-m.vlb", "./-none"}));
    w = argv_of(s, quickdeck_command(conf, nullptr, "--x.inp", 1));
    EXPECT_EQ(w, (std::vector<std::string>{"-none", "./--x.inp"}));
    w = argv_of(s, web_job_command(conf, "-d.inp"));
    EXPECT_EQ(w, (std::vector<std::string>{"-submit", "-q", "./-d.inp"}));
    for (const char *f : {"PWNED", "PWNED2", "PWNED3"}) {
        EXPECT_NE(access((s.dir + "/" + f).c_str(), F_OK), 0) << f;
        EXPECT_NE(access(f, F_OK), 0) << f;
    }
}

TEST(CalcMenu, SerialJobReadsTheDeckAndLeavesOutputAndLogBesideIt)
{
    configuration conf;
    scratch s;
    // the engine stand-in: its input to the output, a line to the log
    std::string engine =
        s.write("engine", "#!/bin/sh\ncat\necho 'Termination on test' \necho log line >&2\n");
    chmod(engine.c_str(), 0755);
    set_path(conf.velserial_path, engine);
    std::string sub = s.dir + "/job dir $(touch PWNED)";
    mkdir(sub.c_str(), 0755);
    std::string deck = sub + "/w'a`touch PWNED`ter.inp";
    std::ofstream(deck) << "GEOM=VEL\n";
    std::string why;
    int pid = start_serial_job(conf, deck.c_str(), &why);
    ASSERT_GT(pid, 0) << why;
    // the limit is only a safety net
    for (int i = 0; i < 60000 && process_alive(pid); i++) usleep(10000);
    std::ifstream out(sub + "/w'a`touch PWNED`ter.out"), log(sub + "/w'a`touch PWNED`ter.log");
    std::string o((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    std::string l((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(o, "GEOM=VEL\nTermination on test\n");
    EXPECT_EQ(l, "log line\n");
    EXPECT_NE(access((sub + "/PWNED").c_str(), F_OK), 0);
    EXPECT_NE(access((s.dir + "/PWNED").c_str(), F_OK), 0);
}

// What the status bar says of a serial job: its start, and its end as the
// output beside the deck ends.
TEST(CalcMenu, SerialJobStatusTexts)
{
    scratch s;
    const std::string deck = s.dir + "/h2o.inp";
    EXPECT_EQ(serial_job_started_text(deck.c_str(), 4711), "Serial job h2o.inp started (process 4711).");
    const struct {
        const char *out, *said;
    } rows[] = {
        {"geometry\nTermination on Tue\n", "Serial job h2o.inp has ended."},
        {"geometry\n** Error no. 1: the deck has no atoms\n",
         "Serial job h2o.inp failed: ** Error no. 1: the deck has no atoms"},
        {"geometry\n", "Serial job h2o.inp ended before its output was complete."},
        {nullptr, "Serial job h2o.inp ended before its output was complete."},
    };
    for (const auto &r : rows) {
        std::remove((s.dir + "/h2o.out").c_str());
        if (r.out) s.write("h2o.out", r.out);
        EXPECT_EQ(serial_job_ended_text(deck.c_str()), r.said) << (r.out ? r.out : "(no output)");
    }
}

// A deck in a directory every user writes: a link another user planted at
// the name of its output or log leads the engine's output nowhere.
TEST(CalcMenu, SerialJobFollowsNoPlantedLink)
{
    configuration conf;
    if (!vel_test::can_switch_users()) GTEST_SKIP() << "switching users needs root";
    const std::string shared = vel_test::make_shared_dir(), home = shared + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(chown(home.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
    const std::string victim = home + "/notes";
    std::ofstream(victim) << "the user's own\n";
    ASSERT_EQ(chown(victim.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
    std::ofstream(shared + "/h2o.inp") << "GEOM=VEL\n";
    conf.velserial_path = "/bin/cat";
    for (const char *planted : {"h2o.out", "h2o.log"}) {
        SCOPED_TRACE(planted);
        const std::string at = shared + "/" + planted;
        ASSERT_EQ(
            vel_test::as_user(vel_test::kOtherUser, [&] { return symlink(victim.c_str(), at.c_str()); }), 0);
        EXPECT_EQ(vel_test::as_user(vel_test::kTestUser,
                                    [&] {
                                        std::string why;
                                        int pid = start_serial_job(conf, (shared + "/h2o.inp").c_str(), &why);
                                        return pid < 0 && why.find("Unable to write " + at) == 0 ? 0 : 1;
                                    }),
                  0);
        std::ifstream in(victim);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "the user's own\n");
        ASSERT_EQ(unlink(at.c_str()), 0);
    }
    vel_test::remove_shared_dir(shared);
}

TEST(CalcMenu, PerUserFilesAreInTheHomesVelmolDirectory)
{
    const char *home = std::getenv("HOME");
    std::string keep = home ? home : "";
    setenv("HOME", "/h/user", 1);
    EXPECT_EQ(per_user_file("recent"), "/h/user/.velmol/recent");
    unsetenv("HOME");
    EXPECT_EQ(per_user_file("recent"), "");
    if (home) setenv("HOME", keep.c_str(), 1);
}

}  // namespace
