// The potential run of the orbital window on a real GLib main loop (no
// display): a stand-in velpoint (testdata/results/stub_velpoint.sh) answers
// each case of the viewer/velpoint exchange, and one run of the real
// velpoint on a closed-form job shows the grid file appear and be accepted.
#include "velmol/viewer/results/elepot_run.h"

#include "velmol/core/config.h"
#include "velmol/core/glib/child_run.h"
#include "velmol/core/launcher.h"
#include "velmol/core/records.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <cmath>
#include <fcntl.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace velmol;

namespace {

const std::string data_dir = VEL_TESTDATA_DIR;
const std::string stub = data_dir + "/results/stub_velpoint.sh";

gboolean set_flag(gpointer p)
{
    *static_cast<bool *>(p) = true;
    return FALSE;
}

// Runs the main loop until done() holds. The safety timeout only turns a
// hang into a failure; no result depends on it, and it is far above what a
// loaded machine needs.
bool loop_until(const std::function<bool()> &done, int safety_s = 600)
{
    bool timed_out = false;
    guint t = g_timeout_add_seconds(safety_s, set_flag, &timed_out);
    // a heartbeat, so that conditions outside the loop's sources are seen
    guint beat = g_timeout_add(
        20, [](gpointer) -> gboolean { return TRUE; }, nullptr);
    while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(beat);
    if (!timed_out) g_source_remove(t);
    return !timed_out;
}

struct outcome {
    int calls = 0;
    int ok = -1;
    int cancelled = -1;
    std::string message;
    int progress = 0;
};

void on_progress(void *ctx, double)
{
    static_cast<outcome *>(ctx)->progress++;
}

void on_finished(void *ctx, int ok, int cancelled, const std::string &message)
{
    outcome *o = static_cast<outcome *>(ctx);
    o->calls++;
    o->ok = ok;
    o->cancelled = cancelled;
    o->message = message;
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> nul_words(const std::string &text)
{
    std::vector<std::string> w;
    size_t p = 0;
    while (p < text.size()) {
        size_t q = text.find('\0', p);
        if (q == std::string::npos) q = text.size();
        w.push_back(text.substr(p, q - p));
        p = q + 1;
    }
    return w;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// One test's scratch directory, shown file, model with a view grid, and the
// configured velpoint and grid directory.
struct fixture {
    std::string dir;
    std::string shown;
    std::string grids;
    std::string args_log;
    model *m = nullptr;
    configuration conf;
    elepot_run run;
    outcome out;

    explicit fixture(const std::string &name = "job", const std::string &grid_name = "grids", int n = 4)
    {
        char tmpl[] = "/tmp/velmol_elepot_XXXXXX";
        dir = mkdtemp(tmpl);
        shown = dir + "/" + name + ".out";
        std::ofstream(shown) << "engine output\n";
        grids = dir + "/" + grid_name;
        args_log = dir + "/args";
        conf.velpoint_path = stub.c_str();
        conf.grid_file_path = grids.c_str();
        setenv("STUB_VELPOINT_ARGS", args_log.c_str(), 1);
        setenv("STUB_VELPOINT_MODE", "success", 1);
        m = create_model();
        disp_opt *d = m->calc_data->disp_opt;
        d->mo_grid = create_mo_grid();
        const double lo[3] = {-4.25, -3.5, -2.125}, hi[3] = {4.75, 3.5, 3.875};
        for (int k = 0; k < 3; k++) {
            m->bbox_min[k] = lo[k];
            m->bbox_max[k] = hi[k];
            d->mo_grid->origin[k] = lo[k];
            d->mo_grid->points[k] = n;
            d->mo_grid->step[k] = (hi[k] - lo[k]) / (n - 1);
        }
        elepot_run_init(&run);
    }

    ~fixture()
    {
        elepot_release(&run);
        // let the runner wait for the children it still has
        loop_until([] { return !g_main_context_pending(nullptr); }, 5);
        destroy_mo_grid(m->calc_data->disp_opt->mo_grid);
        m->calc_data->disp_opt->mo_grid = nullptr;
        destroy_model(m);
        std::string cmd = "rm -rf " + shell_quote(dir.c_str());
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }

    int start()
    {
        std::string message;
        elepot_callbacks cb = {on_progress, on_finished, &out};
        int r = elepot_start(&run, conf, m, shown.c_str(), cb, &message);
        if (r == ELEPOT_REFUSED) out.message = message;
        return r;
    }

    // Starts and runs until the outcome is reported.
    int run_to_end()
    {
        int r = start();
        if (r == ELEPOT_RUNNING) {
            EXPECT_TRUE(loop_until([&] { return out.calls > 0; }));
        }
        return r;
    }

    std::string grid_file() const
    {
        struct stat st;
        stat(shown.c_str(), &st);
        char base[64];
        std::snprintf(base, sizeof base, "%d-%d", (int)st.st_ino, m->calc_data->disp_opt->mo_grid->points[0]);
        return grids + "/" + base + "-ep.grid";
    }
};

TEST(ElepotRun, SuccessReadsTheGridAndNamesTheWordsOfTheView)
{
    fixture f;
    ASSERT_EQ(f.run_to_end(), ELEPOT_RUNNING);
    EXPECT_EQ(f.out.ok, 1) << f.out.message;
    EXPECT_EQ(f.out.message, "Done.");
    EXPECT_EQ(f.m->calc_data->disp_opt->elepot_on, 1);
    EXPECT_GE(f.out.progress, 2);  // "Computing ..." and " 50%"
    // the stub writes each point's x index
    mo_grid *g = f.m->calc_data->disp_opt->mo_grid;
    for (int i = 0; i < 4 * 4 * 4; i++) EXPECT_DOUBLE_EQ(g->mapped[i], i % 4);
    // The words velpoint received, against values computed here: the job is
    // the shown file less ".out", the box corner and extents are the view
    // box's, the base the inode as an int and the points.
    std::vector<std::string> w = nul_words(slurp(f.args_log));
    struct stat st;
    ASSERT_EQ(stat(f.shown.c_str(), &st), 0);
    char base[64];
    std::snprintf(base, sizeof base, "%d-4", (int)st.st_ino);
    std::vector<std::string> expect = {
        f.dir + "/job", "-path",     f.grids, "-xs",      "-4.250000", "-ys",      "-3.500000",
        "-zs",          "-2.125000", "-xl",   "9.000000", "-yl",       "7.000000", "-zl",
        "6.000000",     "-xp",       "4",     "-yp",      "4",         "-zp",      "4",
        "-base",        base,        "-ep",   "-end"};
    EXPECT_EQ(w, expect);
    EXPECT_TRUE(exists(f.grid_file()));
}

TEST(ElepotRun, ValidCachedFileStartsNothing)
{
    fixture f;
    ASSERT_EQ(f.run_to_end(), ELEPOT_RUNNING);
    ASSERT_EQ(f.out.ok, 1);
    unlink(f.args_log.c_str());
    f.m->calc_data->disp_opt->elepot_on = 0;
    std::memset(f.m->calc_data->disp_opt->mo_grid->mapped, 0, sizeof(double) * 64);
    EXPECT_EQ(f.start(), ELEPOT_CACHED);
    EXPECT_FALSE(exists(f.args_log));  // velpoint was not started
    EXPECT_EQ(f.m->calc_data->disp_opt->elepot_on, 1);
    EXPECT_DOUBLE_EQ(f.m->calc_data->disp_opt->mo_grid->mapped[3], 3.0);
}

// A kept grid file that another user could have put there (theirs, or in
// a directory others write) is computed again, small grids and large.
TEST(ElepotRun, CachedFileNotTheUsersOwnIsComputedAgain)
{
    for (int n : {4, 80}) {
        for (int theirs = 0; theirs < 2; theirs++) {
            SCOPED_TRACE(std::to_string(n) + (theirs ? " another user's file" : " a shared directory"));
            fixture f("job", "grids", n);
            ASSERT_EQ(f.run_to_end(), ELEPOT_RUNNING);
            ASSERT_EQ(f.out.ok, 1) << f.out.message;
            if (theirs) {
                if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
                ASSERT_EQ(chown(f.grid_file().c_str(), 65534, 65534), 0);
            } else {
                ASSERT_EQ(chmod(f.grids.c_str(), 01777), 0);
            }
            unlink(f.args_log.c_str());
            f.out = outcome();
            testing::internal::CaptureStderr();
            int r = f.start();
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(r, ELEPOT_RUNNING);
            EXPECT_NE(err.find("Grid file " + f.grid_file() + " not reused"), std::string::npos) << err;
            ASSERT_TRUE(loop_until([&] { return f.out.calls > 0; }));
            EXPECT_TRUE(exists(f.args_log));  // velpoint was started
            EXPECT_EQ(f.out.ok, 1) << f.out.message;
        }
    }
    // A file velpoint announces but that is someone else's (swapped in
    // after velpoint looked) is not read.
    if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    fixture f;
    ASSERT_EQ(f.run_to_end(), ELEPOT_RUNNING);
    ASSERT_EQ(chown(f.grid_file().c_str(), 65534, 65534), 0);
    setenv("STUB_VELPOINT_MODE", "exists", 1);
    f.out = outcome();
    testing::internal::CaptureStderr();
    EXPECT_EQ(f.run_to_end(), ELEPOT_RUNNING);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.out.ok, 0);
    EXPECT_NE(f.out.message.find("is another user's"), std::string::npos) << f.out.message;
}

TEST(ElepotRun, CachedFileOlderThanTheShownFileIsComputedAgain)
{
    fixture f;
    ASSERT_EQ(f.run_to_end(), ELEPOT_RUNNING);
    // the job is re-run into the same file: a later modification time
    struct timespec t[2];
    clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec += 100;
    t[1] = t[0];
    ASSERT_EQ(utimensat(AT_FDCWD, f.shown.c_str(), t, 0), 0);
    unlink(f.args_log.c_str());
    f.out = outcome();
    EXPECT_EQ(f.run_to_end(), ELEPOT_RUNNING);
    EXPECT_TRUE(exists(f.args_log));
    // velpoint's key finds the old file still valid and keeps it: accepted
    setenv("STUB_VELPOINT_MODE", "exists", 1);
    f.out = outcome();
    EXPECT_EQ(f.run_to_end(), ELEPOT_RUNNING);
    EXPECT_EQ(f.out.ok, 1) << f.out.message;
}

TEST(ElepotRun, TruncatedGridFileIsComputedAgain)
{
    fixture f;
    ASSERT_EQ(mkdir(f.grids.c_str(), 0755), 0);
    // a file cut off by a kill or a full disk: right key and header, values missing
    std::ofstream(f.grid_file()) << "305419896\n-4.250000 -3.500000 -2.125000\n3.000000 2.333333 2.000000\n"
                                    "4 4 4\n0.0\n1.0\n";
    EXPECT_EQ(f.run_to_end(), ELEPOT_RUNNING);
    EXPECT_EQ(f.out.ok, 1) << f.out.message;
    EXPECT_TRUE(exists(f.args_log));
}

// The failures: each ends in one failure report with its message, never in a
// wait for a line that will not come.
TEST(ElepotRun, FailuresEndWithAMessage)
{
    struct {
        const char *mode;
        const char *detail;
    } cases[] = {
        {"cannot_read", "Cannot read molecular data for "},
        {"not_available", "Electrostatic potential not available for current molecule"},
        {"cannot_open", "Output fout_double_scalar_property: cannot open grid file"},
        {"silent_end", "velpoint ended without writing the grid file."},
        {"short_file", "The grid file does not fit the view grid."},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.mode);
        fixture f;
        setenv("STUB_VELPOINT_MODE", c.mode, 1);
        EXPECT_EQ(f.run_to_end(), ELEPOT_RUNNING);
        EXPECT_EQ(f.out.calls, 1);
        EXPECT_EQ(f.out.ok, 0);
        EXPECT_EQ(f.out.cancelled, 0);
        EXPECT_EQ(f.out.message.rfind("Electrostatic Potential calculation failed.", 0), 0u) << f.out.message;
        EXPECT_NE(f.out.message.find(c.detail), std::string::npos) << f.out.message;
        EXPECT_EQ(f.m->calc_data->disp_opt->elepot_on, 0);
    }
}

// Output that stops inside its last line did not come from a velpoint that
// finished: even with a whole grid file beside it, "Property file" without
// its line ending is a failure, not the potential.
TEST(ElepotRun, CutOffLastLineIsNoSuccess)
{
    fixture f;
    setenv("STUB_VELPOINT_MODE", "cut_last", 1);
    EXPECT_EQ(f.run_to_end(), ELEPOT_RUNNING);
    EXPECT_TRUE(exists(f.grid_file()));
    EXPECT_EQ(f.out.calls, 1);
    EXPECT_EQ(f.out.ok, 0);
    EXPECT_EQ(f.out.cancelled, 0);
    EXPECT_EQ(f.out.message, "Electrostatic Potential calculation failed.\nProperty file: " + f.grid_file())
        << f.out.message;
    EXPECT_EQ(f.m->calc_data->disp_opt->elepot_on, 0);
}

TEST(ElepotRun, OriginMustMatchWithin1e4)
{
    for (auto c : {std::make_pair("0.0002", 0), std::make_pair("0.00005", 1)}) {
        SCOPED_TRACE(c.first);
        fixture f;
        setenv("STUB_VELPOINT_MODE", "offset", 1);
        setenv("STUB_VELPOINT_OFFSET", c.first, 1);
        EXPECT_EQ(f.run_to_end(), ELEPOT_RUNNING);
        EXPECT_EQ(f.out.ok, c.second) << f.out.message;
    }
}

// 30 s of silence: Cancel reports at once and ends velpoint and the sleep
// its shell started; the loop below only waits for that end.
TEST(ElepotRun, CancelEndsASilentVelpoint)
{
    fixture f;
    setenv("STUB_VELPOINT_MODE", "hang", 1);
    ASSERT_EQ(f.start(), ELEPOT_RUNNING);
    ASSERT_TRUE(loop_until([&] { return f.run.velpoint_pid != 0; }));
    int shell = child_run_pid(f.run.run);
    elepot_cancel(&f.run);
    EXPECT_EQ(f.out.calls, 1);
    EXPECT_EQ(f.out.cancelled, 1);
    EXPECT_EQ(f.out.ok, 0);
    // ended well before the stub's 30 s (the safety limit turns a miss into a failure)
    EXPECT_TRUE(loop_until([&] { return child_run_exited(f.run.run, nullptr) != 0; }, 20));
    EXPECT_TRUE(loop_until([&] { return ext_app_group_alive(shell) == 0; }, 20));
    EXPECT_EQ(f.out.calls, 1);  // the end of output reports nothing more
}

// velpoint's grid file is read on the main loop in slices after
// "Property file": nothing is reported and nothing reaches the grid until
// the read is complete, and Cancel in between ends the read with the run.
TEST(ElepotRun, GridFileIsReadAfterTheLineAndCancelStopsTheRead)
{
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled while reading" : "read to the end");
        fixture f("job", "grids", 30);
        mo_grid *g = f.m->calc_data->disp_opt->mo_grid;
        for (int i = 0; i < 30 * 30 * 30; i++) g->mapped[i] = -1.0;
        ASSERT_EQ(f.start(), ELEPOT_RUNNING);
        // the line is handled in one dispatch and the read waits for the
        // idle source behind it, so the run is seen here mid-read
        ASSERT_TRUE(loop_until([&] { return f.run.reader != nullptr || f.out.calls > 0; }));
        ASSERT_NE(f.run.reader, nullptr);
        EXPECT_EQ(f.out.calls, 0);
        EXPECT_DOUBLE_EQ(g->mapped[1], -1.0);
        EXPECT_EQ(f.m->calc_data->disp_opt->elepot_on, 0);
        if (cancel) {
            elepot_cancel(&f.run);
            EXPECT_EQ(f.run.reader, nullptr);
            EXPECT_EQ(f.out.calls, 1);
            EXPECT_EQ(f.out.cancelled, 1);
            // nothing of the read follows
            loop_until([] { return !g_main_context_pending(nullptr); }, 5);
            EXPECT_EQ(f.out.calls, 1);
            EXPECT_DOUBLE_EQ(g->mapped[1], -1.0);
            EXPECT_EQ(f.m->calc_data->disp_opt->elepot_on, 0);
        } else {
            ASSERT_TRUE(loop_until([&] { return f.out.calls > 0; }));
            EXPECT_EQ(f.out.ok, 1) << f.out.message;
            EXPECT_EQ(f.out.calls, 1);
            EXPECT_EQ(f.run.reader, nullptr);
            for (int i : {1, 29, 30 * 30 * 30 - 1}) EXPECT_DOUBLE_EQ(g->mapped[i], i % 30);
            EXPECT_EQ(f.m->calc_data->disp_opt->elepot_on, 1);
        }
    }
}

// A kept grid file of a large grid is read in slices too: the start starts
// nothing and reports through the callbacks; a kept file that turns out cut
// short has velpoint make it anew; Cancel ends the read.
TEST(ElepotRun, LargeKeptFileIsReadInSlicesAndASpoiltOneComputedAgain)
{
    const int n = 60;
    ASSERT_GT(n * n * n, (int)ELEPOT_READ_AT_ONCE);
    fixture f("job", "grids", n);
    mo_grid *g = f.m->calc_data->disp_opt->mo_grid;
    ASSERT_EQ(f.run_to_end(), ELEPOT_RUNNING);
    ASSERT_EQ(f.out.ok, 1) << f.out.message;
    const std::string kept = slurp(f.grid_file());

    // kept and whole: read, velpoint not started
    unlink(f.args_log.c_str());
    f.m->calc_data->disp_opt->elepot_on = 0;
    for (int i = 0; i < n * n * n; i++) g->mapped[i] = -1.0;
    f.out = outcome();
    ASSERT_EQ(f.start(), ELEPOT_RUNNING);
    EXPECT_TRUE(elepot_busy(&f.run));
    EXPECT_EQ(f.out.calls, 0);
    EXPECT_DOUBLE_EQ(g->mapped[7], -1.0);
    ASSERT_TRUE(loop_until([&] { return f.out.calls > 0; }));
    EXPECT_EQ(f.out.ok, 1) << f.out.message;
    EXPECT_FALSE(elepot_busy(&f.run));
    EXPECT_FALSE(exists(f.args_log));
    for (int i : {7, n - 1, n * n * n - 1}) EXPECT_DOUBLE_EQ(g->mapped[i], i % n);
    EXPECT_EQ(f.m->calc_data->disp_opt->elepot_on, 1);

    // cancelled while reading: nothing reaches the grid
    f.m->calc_data->disp_opt->elepot_on = 0;
    for (int i = 0; i < n * n * n; i++) g->mapped[i] = -1.0;
    f.out = outcome();
    ASSERT_EQ(f.start(), ELEPOT_RUNNING);
    elepot_cancel(&f.run);
    EXPECT_EQ(f.out.calls, 1);
    EXPECT_EQ(f.out.cancelled, 1);
    EXPECT_FALSE(elepot_busy(&f.run));
    loop_until([] { return !g_main_context_pending(nullptr); }, 5);
    EXPECT_EQ(f.out.calls, 1);
    EXPECT_DOUBLE_EQ(g->mapped[7], -1.0);
    EXPECT_EQ(f.m->calc_data->disp_opt->elepot_on, 0);

    // kept but cut short (right key and header): velpoint computes it again
    std::ofstream(f.grid_file(), std::ios::trunc) << kept.substr(0, kept.size() / 2);
    f.out = outcome();
    ASSERT_EQ(f.start(), ELEPOT_RUNNING);
    ASSERT_TRUE(loop_until([&] { return f.out.calls > 0; }));
    EXPECT_EQ(f.out.ok, 1) << f.out.message;
    EXPECT_TRUE(exists(f.args_log));
    EXPECT_DOUBLE_EQ(g->mapped[7], 7.0);
}

// A "Process ID is" line naming a process the run did not start: Cancel ends
// the run's own processes and leaves that one alone.
TEST(ElepotRun, ForeignProcessIdIsIgnored)
{
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        execl("/bin/sleep", "sleep", "60", (char *)nullptr);
        _exit(127);
    }
    {
        fixture f;
        setenv("STUB_VELPOINT_MODE", "foreign_pid", 1);
        setenv("STUB_VELPOINT_OTHER", std::to_string(other).c_str(), 1);
        ASSERT_EQ(f.start(), ELEPOT_RUNNING);
        // the progress line behind it shows that the pid line was read
        ASSERT_TRUE(loop_until([&] { return f.out.progress >= 1; }));
        elepot_cancel(&f.run);
        EXPECT_TRUE(loop_until([&] { return child_run_exited(f.run.run, nullptr) != 0; }, 20));
        EXPECT_EQ(f.run.velpoint_pid, 0);
    }
    int st;
    EXPECT_EQ(waitpid(other, &st, WNOHANG), 0);  // still running
    kill(other, SIGKILL);
    waitpid(other, &st, 0);
}

// Job and grid paths with a blank, quotes, $(...) and a backquote reach
// velpoint unchanged and nothing inside them runs.
TEST(ElepotRun, OddPathsArriveAsTheyAre)
{
    const std::string odd = "a b\"c'd$(touch PWNED_1)e`touch PWNED_2`f";
    fixture f(odd, "grid " + odd);
    ASSERT_EQ(f.run_to_end(), ELEPOT_RUNNING);
    EXPECT_EQ(f.out.ok, 1) << f.out.message;
    std::vector<std::string> w = nul_words(slurp(f.args_log));
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(w[0], f.dir + "/" + odd);
    EXPECT_EQ(w[1], "-path");
    EXPECT_EQ(w[2], f.grids);
    EXPECT_FALSE(exists("PWNED_1"));
    EXPECT_FALSE(exists("PWNED_2"));
    EXPECT_FALSE(exists(f.dir + "/PWNED_1"));
    EXPECT_FALSE(exists(f.dir + "/PWNED_2"));
}

TEST(ElepotRun, GridDirectoryThatCannotBeMadeIsRefused)
{
    fixture f;
    std::string blocked = f.dir + "/file";
    std::ofstream(blocked) << "x";
    f.conf.grid_file_path = (blocked + "/grids").c_str();
    EXPECT_EQ(f.start(), ELEPOT_REFUSED);
    EXPECT_EQ(f.out.message, "Unable to create directory:\n" + blocked +
                                 "/grids\nfor grid files.  Please update the velmol.conf file.");
    EXPECT_FALSE(exists(f.args_log));
}

TEST(ElepotRun, NamesOfJobAndGridFile)
{
    EXPECT_EQ(elepot_job_name("/data/run.d/water"), "/data/run.d/water");
    EXPECT_EQ(elepot_job_name("/data/run.d/water.out"), "/data/run.d/water");
    EXPECT_EQ(elepot_job_name("water.x.out"), "water.x");
    EXPECT_EQ(elepot_base_name(4294967295ull, 30), "-1-30");
    EXPECT_EQ(elepot_base_name(12345, 50), "12345-50");
    EXPECT_EQ(elepot_grid_path("/g/", "1-30"), "/g/1-30-ep.grid");
    EXPECT_EQ(elepot_grid_path("/g", "1-30"), "/g/1-30-ep.grid");
    int pid = 0;
    EXPECT_EQ(elepot_line_action("Process ID is 42", &pid), ELEPOT_PID);
    EXPECT_EQ(pid, 42);
    EXPECT_EQ(elepot_line_action("Property file: /g/x-ep.grid", nullptr), ELEPOT_DONE);
    EXPECT_EQ(elepot_line_action("Cannot read molecular data for x", nullptr), ELEPOT_FAILED);
    EXPECT_EQ(elepot_line_action("File exists, skipping calculation", nullptr), ELEPOT_PROGRESS);
    EXPECT_EQ(elepot_line_action(" 40%", nullptr), ELEPOT_PROGRESS);
}

// The real velpoint on one helium-like atom with a single s primitive
// (Z = 2, exponent 0.8, doubly occupied): V(r) = 2/r - 2 erf(sqrt(1.6) r)/r.
TEST(ElepotRun, RealVelpointGridIsAcceptedAndMatchesTheClosedForm)
{
    fixture f("unused", "grids", 5);
    f.conf.velpoint_path = (std::string(VEL_BINARY_DIR) + "/bin/velpoint").c_str();
    f.shown = data_dir + "/potential/sprim/sprim.out";
    ASSERT_EQ(f.run_to_end(), ELEPOT_RUNNING);
    ASSERT_EQ(f.out.ok, 1) << f.out.message;
    EXPECT_TRUE(exists(f.grid_file()));
    const double nucleus[3] = {0.1, -0.2, 0.3};
    mo_grid *g = f.m->calc_data->disp_opt->mo_grid;
    int checked = 0;
    for (int k = 0; k < 5; k++)
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 5; i++) {
                double p[3] = {-4.25 + i * g->step[0], -3.5 + j * g->step[1], -2.125 + k * g->step[2]};
                double r = std::sqrt(std::pow(p[0] - nucleus[0], 2) + std::pow(p[1] - nucleus[1], 2) +
                                     std::pow(p[2] - nucleus[2], 2));
                if (r < 1e-3) continue;
                double v = 2 / r - 2 * std::erf(std::sqrt(1.6) * r) / r;
                EXPECT_NEAR(g->mapped[i + 5 * (j + 5 * k)], v, 3e-6) << i << " " << j << " " << k;
                checked++;
            }
    EXPECT_EQ(checked, 125);
}

}  // namespace
