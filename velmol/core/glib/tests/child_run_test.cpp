// The child runner on a real GLib main loop (no display needed): lines of
// children that write in pieces, end of output, Cancel of silent children
// and of what their shell started, one reaper per child, GEOMRELAX's
// coordinate blocks read while its writes are slowed, and the failures of
// velpoint and GEOMRELAX ending their exchange.
#include "velmol/core/glib/child_run.h"

#include "velmol/core/config.h"
#include "velmol/core/launcher.h"
#include "velmol/core/message.h"
#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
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

const std::string bin_dir = std::string(VEL_BINARY_DIR) + "/bin";
const std::string data_dir = VEL_TESTDATA_DIR;

// What one run delivered.
struct record {
    std::vector<std::string> lines;
    std::vector<int> last;  // the flag of each line
    int ends = 0;
    int cancelled = -1;
    std::function<void(child_run *, const std::string &)> hook;  // per line
    std::chrono::steady_clock::time_point end_time;
};

void on_line(child_run *run, const std::string &line, int last, void *data)
{
    record *r = static_cast<record *>(data);
    r->lines.push_back(line);
    r->last.push_back(last);
    if (r->hook) r->hook(run, line);
}

void on_end(child_run *, int cancelled, void *data)
{
    record *r = static_cast<record *>(data);
    r->ends++;
    r->cancelled = cancelled;
    r->end_time = std::chrono::steady_clock::now();
}

gboolean set_flag(gpointer p)
{
    *static_cast<bool *>(p) = true;
    return FALSE;
}

// Runs the main loop until done() holds. The safety timeout only turns a
// hang into a failure; the result never depends on it.
bool loop_until(const std::function<bool()> &done, int safety_s = 120)
{
    bool timed_out = false;
    guint t = g_timeout_add_seconds(safety_s, set_flag, &timed_out);
    while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
    if (!timed_out) g_source_remove(t);
    return !timed_out;
}

// A process that has ended can take a moment to leave the process table
// (it closes its files first): polled from the main loop, bounded.
bool eventually(const std::function<bool()> &done)
{
    return loop_until(
        [&] {
            if (done()) return true;
            bool tick = false;
            g_timeout_add(5, set_flag, &tick);
            while (!tick) g_main_context_iteration(nullptr, TRUE);
            return false;
        },
        20);
}

bool gone_eventually(int pid)
{
    return eventually([pid] { return !process_alive(pid); });
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(ChildRun, WholeLinesFromPiecesAndEndOfOutputOnce)
{
    // The pieces end inside lines and inside a CR LF pair; whatever the
    // pipe hands over at a time, the lines are the same.
    const char *cmd =
        "printf 'fi'; sleep 0.02; printf 'rst\\r'; sleep 0.02; printf '\\nsec'; sleep 0.02; "
        "printf 'ond\\n\\nthi'; sleep 0.02; printf 'rd\\0tail'";
    for (bool final_newline : {false, true}) {
        record r;
        std::string c = std::string(cmd) + (final_newline ? "; printf '\\n'" : "");
        child_run *run = child_run_start(c.c_str(), "", 0, on_line, on_end, &r);
        ASSERT_NE(run, nullptr);
        ASSERT_TRUE(loop_until([&] { return r.ends > 0; }));
        std::vector<std::string> want = {"first", "second", "", "third", "tail"};
        EXPECT_EQ(r.lines, want);
        ASSERT_EQ(r.last.size(), 5u);
        EXPECT_EQ(r.last[4], final_newline ? 0 : 1);
        EXPECT_EQ(r.last[0] + r.last[1] + r.last[2] + r.last[3], 0);
        EXPECT_EQ(r.cancelled, 0);
        ASSERT_TRUE(loop_until([&] { return child_run_exited(run, nullptr) == 1; }));
        EXPECT_EQ(r.ends, 1);
        child_run_free(run);
    }
}

TEST(ChildRun, InputLargerThanThePipeIsWrittenWithoutBlocking)
{
    // cat answers while it reads: a runner that wrote its input in one
    // blocking call would wait for ever with both pipes full.
    std::string input;
    for (int i = 0; i < 40000; ++i) input += "line " + std::to_string(i) + "\n";
    record r;
    child_run *run = child_run_start("cat", input.data(), input.size(), on_line, on_end, &r);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(loop_until([&] { return r.ends > 0; }));
    ASSERT_EQ(r.lines.size(), 40000u);
    EXPECT_EQ(r.lines[39999], "line 39999");
    child_run_free(run);
}

TEST(ChildRun, ExactlyOneReaper)
{
    // The launcher's own reaping must leave the runner's child alone, so
    // the child watch gets the real exit status.
    record r;
    child_run *run = child_run_start("read x; exit 7", nullptr, 0, on_line, on_end, &r);
    ASSERT_NE(run, nullptr);
    int pid = child_run_pid(run);
    child_run_close_input(run);
    ASSERT_TRUE(loop_until([&] { return r.ends > 0; }));
    for (int i = 0; i < 3; ++i) {
        reap_ext_apps();
        process_alive(pid);
    }
    EXPECT_EQ(wait_ext_app(pid), -1);  // not the launcher's to wait for
    int status = 0;
    ASSERT_TRUE(loop_until([&] { return child_run_exited(run, &status) == 1; }));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    child_run_free(run);
}

struct cancel_case {
    const char *name;
    const char *command;  // prints the pid of its background program first when it has one
    bool grandchild;
};

TEST(ChildRun, CancelEndsSilentChildrenAndWhatTheirShellStarted)
{
    const cancel_case cases[] = {
        {"plain sleep", "sleep 1000", false},
        {"shell with a background program", "sleep 1000 & echo $!; sleep 1001; echo never", true},
        {"program deaf to SIGTERM", "trap '' TERM; sleep 1000 & echo $!; sleep 1001", true},
    };
    for (const cancel_case &c : cases) {
        SCOPED_TRACE(c.name);
        record r;
        int grandchild = 0;
        r.hook = [&](child_run *, const std::string &line) {
            if (!grandchild) grandchild = std::atoi(line.c_str());
        };
        child_run *run = child_run_start(c.command, "", 0, on_line, on_end, &r);
        ASSERT_NE(run, nullptr);
        int pid = child_run_pid(run);
        if (c.grandchild) {
            ASSERT_TRUE(loop_until([&] { return grandchild > 0; }));
        }
        EXPECT_EQ(process_alive(pid), 1);
        auto t0 = std::chrono::steady_clock::now();
        child_run_cancel(run);
        ASSERT_TRUE(loop_until([&] { return r.ends > 0; }));
        EXPECT_EQ(r.cancelled, 1);
        double ms = std::chrono::duration<double, std::milli>(r.end_time - t0).count();
        std::printf("[ measured ] %s: Cancel to end of output %.1f ms\n", c.name, ms);
        ASSERT_TRUE(loop_until([&] { return child_run_exited(run, nullptr) == 1; }));
        EXPECT_TRUE(gone_eventually(pid));
        if (c.grandchild) { EXPECT_TRUE(gone_eventually(grandchild)) << grandchild; }
        EXPECT_TRUE(eventually([pid] { return !ext_app_group_alive(pid); }));
        EXPECT_EQ(r.ends, 1);
        EXPECT_EQ(r.lines.size(), c.grandchild ? 1u : 0u);  // "never" was not delivered
        child_run_free(run);
    }
}

TEST(ChildRun, FreeingFromInsideALineEndsTheRun)
{
    // A window that closes on a line lets go of the run there; the child is
    // ended and no routine is called afterwards.
    record r;
    child_run *run = nullptr;
    r.hook = [&](child_run *self, const std::string &) { child_run_free(self); };
    run = child_run_start("echo one; echo two; exec sleep 1000", "", 0, on_line, on_end, &r);
    ASSERT_NE(run, nullptr);
    int pid = child_run_pid(run);
    ASSERT_TRUE(loop_until([&] { return !r.lines.empty(); }));
    EXPECT_TRUE(gone_eventually(pid));
    EXPECT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.ends, 0);
}

// ---------------------------------------------------------------- GEOMRELAX

// The builder's reading of the optimizer protocol: "**" cycle lines, "@"
// intermediate and "!" final coordinate lines (three numbers from the second
// character); the exchange ends at the last "!" line of the final block, or
// at end of output, which without that block is a failure.
struct relax_reader {
    int atoms = 0;
    int rows = 0;  // "!" lines of the final block read
    bool done = false;
    int cycles = 0;
    std::vector<std::string> coords;  // every "@" and "!" line, parsed back to text
    std::string failure;
    std::string last_line;
};

void relax_line(relax_reader &rr, const std::string &line)
{
    rr.last_line = line;
    if (line.compare(0, 2, "**") == 0) {
        rr.cycles++;
        rr.rows = 0;
        return;
    }
    if (line.empty() || (line[0] != '@' && line[0] != '!')) return;
    double x, y, z;
    char text[128];
    if (std::sscanf(line.c_str() + 1, "%lf %lf %lf", &x, &y, &z) == 3) {
        std::snprintf(text, sizeof text, "%c %.10f %.10f %.10f", line[0], x, y, z);
        rr.coords.push_back(text);
    } else {
        rr.coords.push_back(line[0] + std::string(" unreadable"));
    }
    if (line[0] == '!' && ++rr.rows == rr.atoms) rr.done = true;
}

struct relax_run {
    relax_reader rr;
    record r;
    bool ok() const { return rr.done; }
};

void relax_on_line(child_run *, const std::string &line, int last, void *data)
{
    relax_run *x = static_cast<relax_run *>(data);
    // a cut last line is not a coordinate line
    if (!last) relax_line(x->rr, line);
}

void relax_on_end(child_run *run, int cancelled, void *data)
{
    relax_run *x = static_cast<relax_run *>(data);
    on_end(run, cancelled, &x->r);
    if (!x->rr.done)
        x->rr.failure = "The optimizer ended without its final geometry" +
                        (x->rr.last_line.empty() ? std::string(".") : ": " + x->rr.last_line);
}

std::string relax_input(int nsteps, const char *gtol, const char *etol)
{
    std::string in = slurp(data_dir + "/geomrelax/bench_200.in");
    auto set = [&](const std::string &key, const std::string &value) {
        size_t p = in.find(key);
        if (p == std::string::npos) return;
        size_t e = in.find('\n', p);
        in.replace(p, e - p, key + " " + value);
    };
    set("$nsteps", std::to_string(nsteps));
    if (gtol) set("$gtol", gtol);
    if (etol) set("$etol", etol);
    return in;
}

void run_relax(const std::string &command, const std::string &input, relax_run *x)
{
    x->rr.atoms = 200;
    child_run *run =
        child_run_start(command.c_str(), input.data(), input.size(), relax_on_line, relax_on_end, x);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(loop_until([&] { return x->r.ends > 0; }));
    ASSERT_TRUE(loop_until([&] { return child_run_exited(run, nullptr) == 1; }));
    child_run_free(run);
}

// A fresh directory for the optimizer's files, removed afterwards.
struct scratch_dir {
    std::string dir;
    scratch_dir()
    {
        char tmpl[] = "/tmp/vel-run-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~scratch_dir()
    {
        std::string rm = "rm -rf " + shell_quote(dir.c_str());
        if (std::system(rm.c_str()) != 0) std::printf("could not remove %s\n", dir.c_str());
    }
    std::string run(const std::string &program) const
    {
        return "cd " + shell_quote(dir.c_str()) + " && " + program;
    }
};

TEST(ChildRun, OptimizerBlocksReadWhileItsWritesAreSlowed)
{
    // Written through a pipe, the optimizer's blocks come in pieces that end
    // in the middle of a line. Slowing every write lets the reader catch up
    // with each piece, so every piece boundary is seen as such.
    std::string input = relax_input(50, "0.007", "1.0");
    std::string gr = shell_quote((bin_dir + "/GEOMRELAX").c_str());
    relax_run plain, slowed;
    scratch_dir tmp;
    run_relax(tmp.run("exec " + gr), input, &plain);
    ASSERT_TRUE(plain.ok()) << plain.rr.failure;
    ASSERT_GT(plain.rr.cycles, 1);
    ASSERT_EQ(plain.rr.coords.size(), (size_t)plain.rr.cycles * 200);
    run_relax(tmp.run("exec strace -f -e inject=write:delay_exit=10000 -o /dev/null " + gr), input, &slowed);
    ASSERT_TRUE(slowed.ok()) << slowed.rr.failure << "\n(strace could not trace the program?)";
    EXPECT_EQ(slowed.rr.cycles, plain.rr.cycles);
    ASSERT_EQ(slowed.rr.coords.size(), plain.rr.coords.size());
    for (size_t i = 0; i < plain.rr.coords.size(); ++i)
        ASSERT_EQ(slowed.rr.coords[i], plain.rr.coords[i]) << "coordinate line " << i;
}

TEST(ChildRun, OptimizerFailuresEndTheExchangeWithAMessage)
{
    std::string gr = shell_quote((bin_dir + "/GEOMRELAX").c_str());
    struct fcase {
        const char *name;
        std::string input;
    } cases[] = {
        {"input error", "$natoms 2\n$fftype UFF\n$jobtype x\n$coordinates\nnot a number\n$end\n"},
        {"cycle limit before the first line", relax_input(1, nullptr, nullptr)},
    };
    for (const fcase &c : cases) {
        SCOPED_TRACE(c.name);
        relax_run x;
        scratch_dir tmp;
        run_relax(tmp.run("exec " + gr), c.input, &x);
        EXPECT_FALSE(x.ok());
        EXPECT_EQ(x.r.ends, 1);
        EXPECT_FALSE(x.rr.failure.empty());
        std::printf("[ failure  ] %s: %s\n", c.name, x.rr.failure.c_str());
    }
}

// ---------------------------------------------------------------- velpoint

// The viewer's reading of the potential run: "Property file" is success;
// "Cannot read" or any other end of output is a failure, whose text is the
// last line that is not progress.
struct ep_run {
    record r;
    bool success = false;
    std::string failure;
    std::string last_message;
};

bool progress_line(const std::string &l)
{
    return l.rfind("Process ID is ", 0) == 0 || l.rfind("Computing ", 0) == 0 || l == " DONE" ||
           (!l.empty() && l.back() == '%');
}

void ep_on_line(child_run *, const std::string &line, int last, void *data)
{
    ep_run *x = static_cast<ep_run *>(data);
    if (last) return;
    if (line.find("Property file") != std::string::npos) {
        x->success = true;
        return;
    }
    if (line.rfind("Cannot read", 0) == 0) {
        x->failure = line;
        return;
    }
    if (!progress_line(line)) x->last_message = line;
}

void ep_on_end(child_run *run, int cancelled, void *data)
{
    ep_run *x = static_cast<ep_run *>(data);
    on_end(run, cancelled, &x->r);
    if (!x->success && x->failure.empty())
        x->failure = x->last_message.empty() ? "velpoint ended without a result" : x->last_message;
}

std::string copy_water(const std::string &dir, bool with_orbitals)
{
    for (const char *e : {".control", ".coord", ".basis", ".mos"}) {
        if (!with_orbitals && std::strcmp(e, ".mos") == 0) continue;
        std::ofstream(dir + "/water" + e, std::ios::binary) << slurp(data_dir + "/reference/water/water" + e);
    }
    return dir + "/water";
}

TEST(ChildRun, VelpointFailuresEndTheExchangeWithAMessage)
{
    char tmpl[] = "/tmp/vel-vp-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string full = dir + "/full", bare = dir + "/bare";
    mkdir(full.c_str(), 0755);
    mkdir(bare.c_str(), 0755);
    std::string job = copy_water(full, true), nodens = copy_water(bare, false);
    std::string vp = shell_quote((bin_dir + "/velpoint").c_str());
    auto grid = [&](const std::string &path) {
        return " -path " + shell_quote(path.c_str()) +
               " -xs -3 -ys -3 -zs -3 -xl 6 -yl 6 -zl 6 -xp 6 -yp 6 -zp 6 -base b ";
    };
    struct vcase {
        const char *name;
        std::string command;
        bool success;
    } cases[] = {
        {"success", vp + " " + shell_quote(job.c_str()) + grid(dir) + "-ep -end", true},
        {"no total density", vp + " " + shell_quote(nodens.c_str()) + grid(dir) + "-ep -end", false},
        {"unreadable job", vp + " " + shell_quote((dir + "/none").c_str()) + grid(dir) + "-ep -end", false},
        {"grid file cannot be written",
         vp + " " + shell_quote(job.c_str()) + grid(dir + "/no/such/dir") + "-ep -end", false},
        {"charge fit fails",
         vp + " " + shell_quote(job.c_str()) +
             " -xs 100 -ys 100 -zs 100 -xl 1 -yl 1 -zl 1 -xp 3 -yp 3 -zp 3 -chelp -end",
         false},
    };
    for (const vcase &c : cases) {
        SCOPED_TRACE(c.name);
        ep_run x;
        child_run *run = child_run_start(c.command.c_str(), "", 0, ep_on_line, ep_on_end, &x);
        ASSERT_NE(run, nullptr);
        ASSERT_TRUE(loop_until([&] { return x.r.ends > 0; }));
        EXPECT_EQ(x.success, c.success);
        if (!c.success) {
            EXPECT_FALSE(x.failure.empty());
            std::printf("[ failure  ] %s: %s\n", c.name, x.failure.c_str());
        }
        ASSERT_TRUE(loop_until([&] { return child_run_exited(run, nullptr) == 1; }));
        child_run_free(run);
    }
    std::string rm = "rm -rf " + shell_quote(dir.c_str());
    EXPECT_EQ(std::system(rm.c_str()), 0);
}

// ---------------------------------------------------------------- converters

// A window opens an engine output without blocking: the converter chosen
// for the file runs through the runner, its output is collected and handed
// to the stream reader; the molecule is the one get_input reads.
struct collect {
    record r;
    std::string text;
};

void collect_line(child_run *, const std::string &line, int, void *data)
{
    static_cast<collect *>(data)->text += line + "\n";
}

void collect_end(child_run *run, int cancelled, void *data)
{
    on_end(run, cancelled, &static_cast<collect *>(data)->r);
}

void quiet_messages(const char *, const char *, int) {}

TEST(ChildRun, ConverterOutputCollectedWithoutBlocking)
{
    configuration conf;
    set_message_routine(quiet_messages);
    reset_config(conf);
    conf.converters = {{"out", bin_dir + "/logsift", ""}, {"zzz", "/nonexistent/converter", ""}};
    const std::string path = data_dir + "/jobs/example/example.out";
    std::string command;
    ASSERT_EQ(choose_input_reader(path.c_str(), conf.converters, &command), INPUT_CONVERTER);
    collect c;
    child_run *run = child_run_start(command.c_str(), "", 0, collect_line, collect_end, &c);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(loop_until([&] { return c.r.ends > 0; }));
    model_read read = read_converter_output(c.text, path.c_str());
    model *m = read.release();
    ASSERT_NE(m, nullptr);
    model_read ref_read = get_input(path.c_str(), conf.converters);
    model *ref = ref_read.release();
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(m->nr_atoms, 3);
    EXPECT_EQ(m->nr_atoms, ref->nr_atoms);
    EXPECT_EQ(m->nr_bonds, ref->nr_bonds);
    EXPECT_EQ(m->calc_data->nr_basis, ref->calc_data->nr_basis);
    for (int i = 0; i < m->nr_atoms; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m->atom_coords[i][k], ref->atom_coords[i][k]);
    EXPECT_EQ(read.bonds_given, ref_read.bonds_given);
    destroy_model(m);
    destroy_model(ref);
    ASSERT_TRUE(loop_until([&] { return child_run_exited(run, nullptr) == 1; }));
    child_run_free(run);

    // a converter that cannot be run: no output, a failure rather than a
    // molecule without atoms
    char tmpl[] = "/tmp/vel-conv-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string bad = dir + "/x.zzz";
    std::ofstream(bad) << "x";
    ASSERT_EQ(choose_input_reader(bad.c_str(), conf.converters, &command), INPUT_CONVERTER);
    collect none;
    run = child_run_start(command.c_str(), "", 0, collect_line, collect_end, &none);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(loop_until([&] { return none.r.ends > 0; }));
    EXPECT_EQ(read_converter_output(none.text, bad.c_str()).get(), nullptr);
    ASSERT_TRUE(loop_until([&] { return child_run_exited(run, nullptr) == 1; }));
    child_run_free(run);
    unlink(bad.c_str());
    rmdir(dir.c_str());
    reset_config(conf);
    set_message_routine(nullptr);
}

}  // namespace
