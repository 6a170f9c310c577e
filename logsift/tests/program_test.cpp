// The logsift program as the viewer and the user run it: its command line,
// the failure rows (message on standard error, the stream or the usage text
// on standard output, exit status 0) and its bounded run time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "logsift/tests/helpers.h"
#include "logsift/tests/stream_check.h"

using namespace logsift;

// Runs the built logsift binary as a child process and compares its exit status and both output
// streams with exact texts or with the stream parsed by check_stream. The tests all go through
// run_program, which returns only once the child has ended or been killed, and which captures
// output in files under the fixture's temporary directory. That directory is made afresh for each
// test and removed after it, so captured output and copied jobs never pass from one test to
// another.
extern char **environ;

namespace {

struct prog_result {
    std::string out, err;
    // Stays -1 when the spawn fails or the deadline passes; no exit code can be -1, so a check for
    // 0 then fails.
    int status = -1;
};

prog_result run_program(const std::vector<std::string> &args, const std::string &tmp)
{
    prog_result r;
    std::string bin = std::string(VEL_BINARY_DIR) + "/bin/logsift";
    // The pointers refer to the characters of bin and args, so both must stay unchanged until the
    // spawn; the closing null ends the list.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(bin.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::string of = tmp + "/stdout", ef = tmp + "/stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Files rather than pipes: the loop below only polls for exit, and a child filling an unread
    // pipe would block until the deadline. O_TRUNC matters because several runs in one test reuse
    // the same two names.
    posix_spawn_file_actions_addopen(&fa, 1, of.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, ef.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ) != 0) return r;
    posix_spawn_file_actions_destroy(&fa);
    int st = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG, 0 means still running; any other result ends the loop.
    while (waitpid(pid, &st, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Blocks until the killed child is reaped, so no zombie is left behind.
            waitpid(pid, &st, 0);
            return r;  // a hang: status stays -1
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Exit codes keep their value, 0 to 255, while death by a signal is moved above that range:
    // signal 9 gives 1009.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    r.out = read_file(of);
    r.err = read_file(ef);
    return r;
}

class LogsiftProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, since mkdtemp replaces the X characters in place.
        char t[] = "/tmp/logsift_prog_XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        tmp = t;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + tmp + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string tmp;
};

const char *const USAGE = "\nUsage: logsift <veloutput.out>\n\n";

}  // namespace

TEST_F(LogsiftProgram, BadArgumentsGetTheUsageText)
{
    // In "job.out.bak" the last extension is .bak, and in "runs.old/job" the only dot belongs to
    // the directory. The first case passes no argument at all, unlike {""}, which passes an empty
    // one.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"job"}, {"job.out.bak"}, {"job.outx"}, {"job.OUT"}, {"runs.old/job"}, {""}, {"."}};
    for (const auto &args : cases) {
        prog_result r = run_program(args, tmp);
        std::string what = args.empty() ? "(none)" : args[0];
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.out, USAGE) << what;
        EXPECT_EQ(r.err, "") << what;
    }
}

TEST_F(LogsiftProgram, FailureRowsGiveTheirMessageAndAFinishedStream)
{
    const std::string J = jobs_dir();
    struct row {
        std::string job;       // path of the .out
        std::string err;       // standard error, exactly
        std::string out_tail;  // what standard output ends with
        size_t nsections;      // sections of the stream
    };
    // This directory is never created, so opening the .out fails too; bad_empty's .out does open,
    // hence its message has no line for it.
    const std::string nosuch = tmp + "/nosuch/x";
    const row rows[] = {
        {nosuch + ".out",
         "Unable to open " + nosuch + ".control file.\nUnable to open " + nosuch +
             ".coord file.\nUnable to open " + nosuch + ".out file.\nUnable to find any coordinates\n",
         "$end\n", 1},
        {J + "/bad_empty/bad_empty.out",
         "Unable to open " + J + "/bad_empty/bad_empty.control file.\nUnable to open " + J +
             "/bad_empty/bad_empty.coord file.\nUnable to find any coordinates\n",
         "$end\n", 1},
        {J + "/bad_mismatch/bad_mismatch.out", "Geometry mismatch between .out and .coord files!\n",
         "  h\n$end\n", 2},
        {J + "/bad_nogeom/bad_nogeom.out", "Unable to find any coordinates in .out file\n", "  h\n$end\n", 2},
        // the closed-shell example has only .mos: the four other orbital
        // files are reported, in the order they are looked for
        {J + "/example/example.out",
         "Unable to open " + J + "/example/example.mob file.\nUnable to open " + J +
             "/example/example.los file.\nUnable to open " + J +
             "/example/example.lob file.\nUnable to open " + J + "/example/example.nos file.\n",
         "$nalpha 5\n$nbeta 0\n$end\n", 16},
    };
    for (const row &w : rows) {
        SCOPED_TRACE(w.job);
        // The extra argument must change nothing: the expected texts hold no usage text or
        // complaint about it.
        prog_result r = run_program({w.job, "-flag"}, tmp);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, w.err);
        // Must stop the test here: with output shorter than the tail, the unsigned subtraction
        // below would wrap and substr would throw.
        ASSERT_GE(r.out.size(), w.out_tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - w.out_tail.size()), w.out_tail);
        sc_stream s = check_stream(r.out);
        EXPECT_TRUE(s.errors.empty()) << join_errors(s);
        EXPECT_EQ(s.sections.size(), w.nsections);
    }
}

TEST_F(LogsiftProgram, OnlyTheLastDotOfThePathCounts)
{
    // a job in a directory whose name holds a dot
    std::string d = tmp + "/runs.old";
    // Cutting the path at its first dot would look for companions such as runs.control beside this
    // directory instead of job.control inside it.
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    const std::string src = jobs_dir() + "/opt/opt";
    for (const char *e : {"control", "coord", "basis", "mos", "out", "log"})
        write_file(d + "/job." + e, read_file(src + "." + e));
    prog_result r = run_program({d + "/job.out"}, tmp);
    EXPECT_EQ(r.status, 0);
    sc_stream s = check_stream(r.out);
    EXPECT_TRUE(s.errors.empty()) << join_errors(s);
    EXPECT_EQ(s.opt_steps, 5);
    EXPECT_EQ(s.orbitals.count("$scfmo"), 1u);
    // the same stream as the job under its own name
    EXPECT_EQ(r.out, run_logsift_inproc(src + ".out").out);
}
