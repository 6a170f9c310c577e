// Job files: the job list, the end test, names, the veljob clean-up and the
// follower of a running job's output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "velmol/core/tests/core_test_util.h"
#include <sys/wait.h>

#include "velmol/core/config.h"
#include "velmol/core/job_files.h"
#include "velmol/core/records.h"

using namespace velmol;

using namespace coretest;

TEST(CoreJobFiles, JobListRecordsEachDeckOnce)
{
    scratch tmp;
    std::string vlb = tmp.path("water.vlb");
    append_ils(vlb.c_str(), tmp.path("water.inp").c_str());
    append_ils(vlb.c_str(), tmp.path("water.inp").c_str());
    append_ils(vlb.c_str(), "other/dir/opt.inp");
    append_ils(vlb.c_str(), nullptr);
    EXPECT_EQ(read_file(tmp.path("water.ils")), "water.inp\nopt.inp\n");
    EXPECT_EQ(geom_referenced("/any/where/opt.inp", vlb.c_str()), 1);
    EXPECT_EQ(geom_referenced("freq.inp", vlb.c_str()), 0);
    EXPECT_EQ(geom_referenced("water.inp", tmp.path("none.vlb").c_str()), 0);
}

// A deck is listed by its whole line: water.inp.old is another deck, and a
// name without a file part (a directory) names none.
TEST(CoreJobFiles, JobListEntriesAreWholeLines)
{
    scratch tmp;
    std::string vlb = tmp.path("water.vlb");
    write_file(tmp.path("water.ils"), "water.inp.old\n/abs/water.inp2\nwater.in\n");
    EXPECT_EQ(geom_referenced("water.inp", vlb.c_str()), 0);
    EXPECT_EQ(geom_referenced("/abs/water.inp", vlb.c_str()), 0);
    EXPECT_EQ(geom_referenced("water.in", vlb.c_str()), 1);
    EXPECT_EQ(append_ils(vlb.c_str(), "water.inp"), 1);
    EXPECT_EQ(read_file(tmp.path("water.ils")), "water.inp.old\n/abs/water.inp2\nwater.in\nwater.inp\n");
    EXPECT_EQ(geom_referenced(tmp.path("water.inp").c_str(), vlb.c_str()), 1);
    EXPECT_EQ(append_ils(vlb.c_str(), "water.inp"), 1);
    EXPECT_EQ(append_ils(vlb.c_str(), "/some/dir/"), 0);
    EXPECT_EQ(read_file(tmp.path("water.ils")), "water.inp.old\n/abs/water.inp2\nwater.in\nwater.inp\n");
    EXPECT_EQ(geom_referenced("/some/dir/", vlb.c_str()), 0);
}

// A list edited elsewhere (a trailing blank, DOS line ends) still lists
// its decks: no second entry is appended.
TEST(CoreJobFiles, JobListLinesEndingInBlanksOrCRNameTheSameDeck)
{
    scratch tmp;
    std::string vlb = tmp.path("water.vlb");
    const std::string list = "water.inp \r\nopt.inp\t\r\n";
    write_file(tmp.path("water.ils"), list);
    EXPECT_EQ(append_ils(vlb.c_str(), "water.inp"), 1);
    EXPECT_EQ(append_ils(vlb.c_str(), "/any/where/opt.inp"), 1);
    EXPECT_EQ(read_file(tmp.path("water.ils")), list);
    EXPECT_EQ(geom_referenced("water.inp", vlb.c_str()), 1);
}

// A list that cannot take the whole entry (a full disk) reports it and
// keeps no cut name; a later entry still starts on its own line.
TEST(CoreJobFiles, JobListOnAFullDiskKeepsNoCutEntry)
{
    capture quiet;
    scratch tmp;
    std::string vlb = tmp.path("mol.vlb");
    write_file(tmp.path("mol.ils"), "first.inp\n");
    // room for three more bytes only
    int rc = with_file_size_limit(
        10 + 3, [&]() { return append_ils(vlb.c_str(), "a_long_deck_name.inp") == 0 ? 0 : 1; });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read_file(tmp.path("mol.ils")), "first.inp\n");
    EXPECT_EQ(append_ils(vlb.c_str(), "second.inp"), 1);
    EXPECT_EQ(append_ils(vlb.c_str(), "second.inp"), 1);  // already listed
    EXPECT_EQ(read_file(tmp.path("mol.ils")), "first.inp\nsecond.inp\n");
    // a list whose last entry lost its newline gets it back before the next
    write_file(tmp.path("mol.ils"), "first.inp");
    EXPECT_EQ(append_ils(vlb.c_str(), "third.inp"), 1);
    EXPECT_EQ(read_file(tmp.path("mol.ils")), "first.inp\nthird.inp\n");
    EXPECT_EQ(append_ils(tmp.path("no/such/dir/x.vlb").c_str(), "third.inp"), 0);
}

TEST(CoreJobFiles, EndOfJobOnlyAtTheStartOfALine)
{
    scratch tmp;
    struct c {
        const char *text;
        int done;
    } cases[] = {
        {"SCF\nTermination on Tue\n", 1},
        {"line with Termination on inside\n", 0},
        {"", 0},
        {"a very long line ............................................................................... "
         "Termination on\n",
         0},
    };
    for (const c &t : cases) {
        write_file(tmp.path("j.out"), t.text);
        EXPECT_EQ(isjobdone(tmp.path("j.out").c_str()), t.done) << t.text;
    }
    EXPECT_EQ(isjobdone(tmp.path("missing.out").c_str()), 0);
}

// The engine's error line, as the serial and parallel engines and GEOMRELAX
// write it, is found wherever it stands; the last one is the one told.
TEST(CoreJobFiles, ErrorLineOfAFailedJob)
{
    scratch tmp;
    const std::string long_line = "** Error no. 3: " + std::string(600, 'x');
    const struct c {
        std::string text, line;
    } cases[] = {
        {"VEL parallel run of h2o\n** Error no. 1: the deck has no GEOM line\n",
         "** Error no. 1: the deck has no GEOM line"},
        {"run\n ** Error no.  2 in File IO routine <rdcntrl> **\r\n",
         " ** Error no.  2 in File IO routine <rdcntrl> **"},
        {"** Error no. 1: first\nmore\n** Error no. 7: second", "** Error no. 7: second"},
        {long_line + "\n", long_line.substr(0, 500)},
        // no error line: a running job, or one that ended well
        {"SCF\n", ""},
        {"SCF\nTermination on Tue\n", ""},
        {"Error no. 1 without its mark\n** Error no.1\n", ""},
        {"", ""},
    };
    for (const c &t : cases) {
        write_file(tmp.path("j.out"), t.text);
        EXPECT_EQ(job_error_line(tmp.path("j.out").c_str()), t.line) << t.text;
    }
    EXPECT_EQ(job_error_line(tmp.path("missing.out").c_str()), "");
    EXPECT_EQ(job_error_line(nullptr), "");
    EXPECT_EQ(job_error_message("/d/h2o.inp", "** Error no. 1: why"),
              "Error during execution of VEL Job\n/d/h2o.inp\n** Error no. 1: why");
}

// The bundled example is a finished job: Visualize Output opens it.
TEST(CoreJobFiles, BundledExampleHasEnded)
{
    EXPECT_EQ(isjobdone(VEL_TESTDATA_DIR "/jobs/example/example.out"), 1);
}

TEST(CoreJobFiles, Names)
{
    char out[256], job[256], dir[256];
    get_job_full_pathname("/data/water.vlb", "x/y/job.inp", out, sizeof out);
    EXPECT_STREQ(out, "/data/job.inp");
    get_job_full_pathname("water.vlb", "x/y/job.inp", out, sizeof out);
    EXPECT_STREQ(out, "./job.inp");
    fname_vlb("/a.b/c.inp", out, sizeof out);
    EXPECT_STREQ(out, "/a.b/c.vlb");
    fname_vlb("/a.b/c", out, sizeof out);
    EXPECT_STREQ(out, "/a.b/c.vlb");
    get_job_file_names("/d/w.inp", "untitled", out, job, dir, sizeof out);
    EXPECT_STREQ(out, "/d/w.out");
    EXPECT_STREQ(job, "w");
    EXPECT_STREQ(dir, "/d");
    struct f {
        std::vector<int> e;
        const char *want;
    } formulas[] = {
        {{7, 0, 0}, "H2O"}, {{5, 7, 0, 0, 0, 0}, "CH4O"}, {{10, 16}, "ClNa"}, {{111, 5, 25, 0}, "CHOOFe"},
        {{}, ""},
    };
    for (const f &t : formulas) {
        auto_fname(t.e.data(), (int)t.e.size(), out, sizeof out);
        EXPECT_STREQ(out, t.want);
    }
}

TEST(CoreJobFiles, DefaultJobCleanUp)
{
    scratch tmp;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(tmp.dir.c_str()), 0);
    write_file("veljob.control", "x");
    write_file("veljob.mos", "x");
    write_file("veljob.inp", "keep");
    ASSERT_EQ(mkdir("veljob.log", 0700), 0);  // not a regular file: left alone
    EXPECT_EQ(clear_default_vel_job(), 0);
    EXPECT_FALSE(exists("veljob.control"));
    EXPECT_FALSE(exists("veljob.mos"));
    EXPECT_TRUE(exists("veljob.inp"));
    EXPECT_TRUE(exists("veljob.log"));
    ASSERT_EQ(chdir(cwd), 0);
}

namespace {

struct sink {
    std::vector<size_t> out_chunks, log_chunks;
    std::string out, log;
};

void on_out(void *d, const char *t, size_t n)
{
    sink *s = static_cast<sink *>(d);
    s->out_chunks.push_back(n);
    s->out.append(t, n);
}

void on_log(void *d, const char *t, size_t n)
{
    sink *s = static_cast<sink *>(d);
    s->log_chunks.push_back(n);
    s->log.append(t, n);
}

void append(const std::string &path, const std::string &text)
{
    FILE *fp = std::fopen(path.c_str(), "ab");
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fclose(fp);
}

}  // namespace

TEST(CoreJobFiles, OutputFollowerChunksBlanksAndMarkers)
{
    scratch tmp;
    std::string job = tmp.path("w.inp"), out = tmp.path("w.out"), log = tmp.path("w.log");
    output_follower f;
    follower_reset(&f);
    sink s;
    // nothing there yet: keep waiting
    EXPECT_EQ(follow_job_output(&f, job.c_str(), on_out, on_log, &s), 1);
    std::string big(25000, 'a');
    big[100] = '\0';
    append(out, big);
    append(log, "12345678");
    EXPECT_EQ(follow_job_output(&f, job.c_str(), on_out, on_log, &s), 1);
    EXPECT_EQ(s.out_chunks, (std::vector<size_t>{10000, 10000, 5000}));
    EXPECT_EQ(s.out[100], ' ');
    EXPECT_TRUE(s.log.empty());  // eight bytes wait for more
    append(log, " more log text\n");
    // the end marker split between two ticks is still found
    append(out, "\nTermination o");
    EXPECT_EQ(follow_job_output(&f, job.c_str(), on_out, on_log, &s), 1);
    EXPECT_EQ(s.log, "12345678 more log text\n");
    append(out, "n Tue Dec 15\n");
    EXPECT_EQ(follow_job_output(&f, job.c_str(), on_out, on_log, &s), 0);
    EXPECT_EQ(f.ended, 1);
    EXPECT_EQ(f.error, 0);
    EXPECT_EQ(s.out.size(), 25000u + 14 + 13);
    // an error marker without a log file ends the job too
    follower_reset(&f);
    unlink(log.c_str());
    write_file(out, "** Error no. 42\n");
    EXPECT_EQ(follow_job_output(&f, job.c_str(), on_out, on_log, &s), 0);
    EXPECT_EQ(f.error, 1);
}

TEST(CoreJobFiles, HelpViewerGetsTheHelpFileAsOneWord)
{
    scratch tmp;
    configuration conf;
    // a stand-in viewer that records its arguments one per line
    std::string viewer = tmp.path("viewer"), seen = tmp.path("seen");
    write_file(viewer, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + seen + "'\n");
    ASSERT_EQ(chmod(viewer.c_str(), 0700), 0);
    conf.help_viewer_path = viewer.c_str();
    const std::string mark = tmp.path("ran");
    const std::string names[] = {
        tmp.path("it's help.html"),
        tmp.path("$(touch " + mark + ").html"),
        tmp.path("`touch " + mark + "`; touch " + mark),
        tmp.path("'; touch " + mark + "; '"),
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        unlink(seen.c_str());
        conf.help_path = name.c_str();
        int pid = launch_help_window(conf);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(read_file(seen), name + "\n");
        EXPECT_FALSE(exists(mark));
    }
    // without a configured viewer nothing is started (the shell would run the file)
    conf.help_viewer_path.clear();
    conf.help_path = viewer.c_str();
    unlink(seen.c_str());
    EXPECT_EQ(launch_help_window(conf), -1);
    usleep(100000);
    EXPECT_FALSE(exists(seen));
}
