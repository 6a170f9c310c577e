// What the reader of the progress protocol gets when things go wrong: lines
// that arrive whole, a line for every end without a result, the detail and
// error files that cannot be written, input the force field cannot move,
// and an interrupted run.
#include "geomrelax/tests/gr_helpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>

using namespace geomrelax;

namespace {
constexpr int H = 1, C3 = 8;

std::string replace_line(std::string in, const std::string &from, const std::string &to)
{
    size_t p = in.find(from);
    if (p != std::string::npos) in.replace(p, from.size(), to);
    return in;
}

gr::mol methane(double shake)
{
    return gr::make_mol({{"C", C3, 0, 0, 0},
                         {"H", H, 0.63 + shake, 0.63, 0.63},
                         {"H", H, -0.63, -0.63 - shake, 0.63},
                         {"H", H, -0.63, 0.63, -0.63},
                         {"H", H, 0.63, -0.63, -0.63 + shake}},
                        {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}});
}

struct piped_run {
    std::vector<std::string> writes;  // one entry per write(2) on standard output
    std::string out, err;
    int status = -1;
};

// Runs the program in dir.  Standard output is a sequenced-packet socket,
// which keeps the bounds of every write(2); a file size limit (bytes, 0
// none) stands in for a full disk.
piped_run run_in(const std::string &dir, const std::string &input, long fsize_limit = 0)
{
    piped_run r;
    int in[2], err[2], out[2];
    if (::pipe(in) != 0 || ::pipe(err) != 0 || ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, out) != 0) return r;
    std::string prog = std::string(VEL_BINARY_DIR) + "/bin/GEOMRELAX";
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) _exit(127);
        if (fsize_limit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {(rlim_t)fsize_limit, (rlim_t)fsize_limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
        }
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        ::execl(prog.c_str(), "GEOMRELAX", (char *)nullptr);
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    size_t off = 0;
    while (off < input.size()) {
        ssize_t w = ::write(in[1], input.data() + off, input.size() - off);
        if (w <= 0) break;
        off += (size_t)w;
    }
    ::close(in[1]);
    std::vector<char> buf(1 << 17);
    ssize_t got;
    while ((got = ::recv(out[0], buf.data(), buf.size(), 0)) > 0) {
        r.writes.emplace_back(buf.data(), (size_t)got);
        r.out.append(buf.data(), (size_t)got);
    }
    ::close(out[0]);
    while ((got = ::read(err[0], buf.data(), buf.size())) > 0) r.err.append(buf.data(), (size_t)got);
    ::close(err[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

struct temp_dir {
    std::string path;
    temp_dir()
    {
        char tmpl[] = "/tmp/geomrelax_fail_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~temp_dir()
    {
        ::rmdir((path + "/debug").c_str());
        ::rmdir((path + "/fort.8").c_str());
        gr::remove_tree(path);
    }
};

const char *const k_termination = "*** GEOMRELAX Error Termination ***";

}  // namespace

TEST(GeomrelaxFailures, EveryWriteCarriesWholeLines)
{
    // 200 atoms: a coordinate block of about 10 kB.  Ten cycles, then the
    // cycle limit.
    std::string in = replace_line(gr::slurp(std::string(VEL_TESTDATA_DIR) + "/geomrelax/bench_200.in"),
                                  "$nsteps 5001", "$nsteps 10");
    temp_dir d;
    piped_run r = run_in(d.path, in);
    ASSERT_GT(r.out.size(), 20000u);
    for (const std::string &w : r.writes) {
        EXPECT_LE(w.size(), 4096u);  // what a pipe delivers in one piece
        EXPECT_EQ(w.back(), '\n') << w.substr(w.size() > 60 ? w.size() - 60 : 0);
    }
    EXPECT_EQ(gr::lines(r.out).back(), "*** GEOMRELAX Cycle Limit Reached in Cycle 10 ***");
}

TEST(GeomrelaxFailures, DetailFileInTheWay)
{
    // "debug" is a directory: the run is refused with an error block (which
    // goes to "fort.8", as unit 8 is not open), and the builder sees it.
    gr::options o;
    o.print = 1;
    temp_dir d;
    ASSERT_EQ(::mkdir((d.path + "/debug").c_str(), 0755), 0);
    piped_run r = run_in(d.path, gr::velmol_input(methane(0.1), o));
    const std::string block =
        " ** Error no.  9 in File IO routine <ff_open_detail> **\n"
        "  Unable to write the Detail File debug: Is a directory\n";
    EXPECT_EQ(r.out, block + k_termination + "\n");
    EXPECT_EQ(r.err, std::string(k_termination) + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(gr::slurp(d.path + "/fort.8"), block);
    EXPECT_EQ(gr::listing(d.path), (std::vector<std::string>{"debug", "fort.8"}));
}

TEST(GeomrelaxFailures, ReplacedDetailFileKeepsItsMode)
{
    gr::options o;
    o.print = 1;
    temp_dir d;
    std::string path = d.path + "/debug";
    std::ofstream(path) << "an older run\n";
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    piped_run r = run_in(d.path, gr::velmol_input(methane(0.1), o));
    EXPECT_EQ(r.status, 0) << r.out;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(gr::slurp(path).find("an older run"), std::string::npos);
    EXPECT_EQ(gr::listing(d.path), (std::vector<std::string>{"debug"}));
}

TEST(GeomrelaxFailures, ErrorFileInTheWay)
{
    // "fort.8" is a directory: the error block still reaches the builder,
    // with a line that says where it could not go.
    temp_dir d;
    ASSERT_EQ(::mkdir((d.path + "/fort.8").c_str(), 0755), 0);
    piped_run r = run_in(d.path, replace_line(gr::velmol_input(methane(0.1)), "$gtol", "$Gtol"));
    std::vector<std::string> ls = gr::lines(r.out);
    ASSERT_EQ(ls.size(), 4u) << r.out;
    EXPECT_EQ(ls[0], " ** Error no.  2 in File IO routine <rdcntrl> **");
    EXPECT_EQ(ls[1], "  Unable to find Keyword $gtol in <ffdata> file ");
    EXPECT_EQ(ls[2], "  Unable to write the file fort.8 in the working directory: Is a directory");
    EXPECT_EQ(ls[3], k_termination);
    EXPECT_NE(r.err.find("Unable to write the file fort.8 in the working directory: Is a directory\n"),
              std::string::npos);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(gr::listing(d.path), (std::vector<std::string>{"fort.8"}));
}

TEST(GeomrelaxFailures, FullDiskLosesNoErrorAndLeavesNoStaleDetailFile)
{
    // The detail file of $print 4 outgrows what the disk takes: no result
    // is reported, and the file of an earlier run does not stay to look
    // like this run's.
    gr::options o;
    o.print = 4;
    temp_dir d;
    std::ofstream(d.path + "/debug") << "an older run\n";
    piped_run r = run_in(d.path, gr::velmol_input(methane(0.15), o), 2000);
    std::vector<std::string> ls = gr::lines(r.out);
    ASSERT_GE(ls.size(), 2u);
    EXPECT_EQ(ls[ls.size() - 2], "  Unable to write the file debug in the working directory: File too large");
    EXPECT_EQ(ls.back(), k_termination);
    EXPECT_EQ(r.out.find('!'), std::string::npos);  // no final geometry
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(gr::listing(d.path).empty()) << gr::listing(d.path)[0];
}

TEST(GeomrelaxFailures, AtomsOnOnePointAreRefused)
{
    // Two atoms on one point have no direction between them: the run would
    // end "converged" in its first cycle.  The input is refused.
    const std::string block = std::string(
                                  " ** Error no.  10 in Force Field module **\n"
                                  "  Two Atoms on one Point parameters: 1 2\n") +
                              k_termination + "\n";
    {
        gr::mol m = gr::make_mol({{"C", C3, 0.5, 0.5, 0.5}, {"C", C3, 0.5, 0.5, 0.5}}, {{1, 2, 1}});
        temp_dir d;
        piped_run r = run_in(d.path, gr::velmol_input(m));
        EXPECT_EQ(r.out, block);
        EXPECT_EQ(r.status, 1);
    }
    // Bonded or not, a pair that the other terms move together stays on
    // its point: no final geometry either.
    for (int code : {1, 0}) {
        SCOPED_TRACE(code);
        std::vector<gr::bond> bonds = {{3, 1, 1}, {3, 2, 1}};
        if (code) bonds.push_back({1, 2, code});
        gr::mol m = gr::make_mol({{"C", C3, 1.5, 0.1, 0}, {"C", C3, 1.5, 0.1, 0}, {"C", C3, 0, 0, 0}}, bonds);
        temp_dir d;
        piped_run r = run_in(d.path, gr::velmol_input(m));
        ASSERT_GE(r.out.size(), block.size());
        EXPECT_EQ(r.out.substr(r.out.size() - block.size()), block);
        EXPECT_EQ(r.out.find('!'), std::string::npos);
        EXPECT_EQ(r.status, 1);
    }
}

TEST(GeomrelaxFailures, InterruptedRunLeavesNoTemporary)
{
    // The 200-atom run writes far more than a pipe holds: it cannot end
    // while its output is not read, so the signal finds it running, with
    // its detail file open under a temporary name.
    std::string in = replace_line(gr::slurp(std::string(VEL_TESTDATA_DIR) + "/geomrelax/bench_200.in"),
                                  "$print 0", "$print 1");
    // SIGPIPE: the reader goes away.
    for (int sig : {SIGTERM, SIGINT, SIGPIPE}) {
        SCOPED_TRACE(sig);
        temp_dir d;
        int fds[2], out[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::pipe(out), 0);
        std::string prog = std::string(VEL_BINARY_DIR) + "/bin/GEOMRELAX";
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(d.path.c_str()) != 0) _exit(127);
            ::signal(SIGPIPE, SIG_DFL);
            ::dup2(fds[0], 0);
            ::dup2(out[1], 1);
            for (int fd : {fds[0], fds[1], out[0], out[1]}) ::close(fd);
            ::execl(prog.c_str(), "GEOMRELAX", (char *)nullptr);
            _exit(127);
        }
        ::close(fds[0]);
        ::close(out[1]);
        ASSERT_EQ(::write(fds[1], in.data(), in.size()), (ssize_t)in.size());
        ::close(fds[1]);
        char c;
        ASSERT_EQ(::read(out[0], &c, 1), 1);  // the first cycle line: the file is open
        std::vector<std::string> names = gr::listing(d.path);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind("debug.", 0), 0u) << names[0];
        if (sig == SIGPIPE)
            ::close(out[0]);
        else
            ::kill(pid, sig);
        int st = 0;
        ::waitpid(pid, &st, 0);
        if (sig != SIGPIPE) ::close(out[0]);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig);
        EXPECT_TRUE(gr::listing(d.path).empty());
    }
}

TEST(GeomrelaxFailures, ReadersReturnTheirErrors)
{
    // In the program's own process: each reader hands its error up (only
    // main ends the program), and the block is in "fort.8" once the streams
    // are closed.
    temp_dir d;
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(d.path.c_str()), 0);
    std::string in = "$natoms 2\n$coordinates\n    0.0000000000    0.0000000000    0.0000000000    C  8\n";
    FILE *f = ::fmemopen((void *)in.data(), in.size(), "r");
    ff_streams io;
    io.input = f;
    int iv = 0;
    double rv = 0;
    char text[21];
    EXPECT_EQ(rdcntrl(io, 5, 7, "$natoms", 1, iv, rv, text), 0);
    EXPECT_EQ(iv, 2);
    EXPECT_EQ(rdcntrl(io, 5, 7, "$fftype", 3, iv, rv, text), FF_STOP_ERROR);
    ::rewind(f);
    double x[6];
    int types[2];
    EXPECT_EQ(getcoord(io, 5, 2, x, types), FF_STOP_ERROR);
    int conn[4];
    EXPECT_EQ(getcnnct(io, 5, 2, conn), FF_STOP_ERROR);
    EXPECT_EQ(memchk(io, 10, 11, 3, "abc"), FF_STOP_MEMORY);
    EXPECT_EQ(memchk(io, 10, 10, 3, "abc"), 0);
    std::fclose(f);
    EXPECT_EQ(ff_close_streams(io), 0);
    EXPECT_EQ(gr::slurp("fort.8"),
              " ** Error no.  2 in File IO routine <rdcntrl> **\n"
              "  Unable to find Keyword $fftype in <ffdata> file \n"
              " ** Error no.  5 in File IO routine <getcoord> **\n"
              "  Coordinate Section ends before the last Atom parameters: 2 2\n"
              " ** Error no.  6 in File IO routine <getcnnct> **\n"
              "  Unable to find Section $connectivity in <ffdata> file\n");
    ASSERT_EQ(::chdir(here), 0);
}

namespace {

// The coordinate block of methane with the first hydrogen's x field as
// given (16 columns, or wider as the builder's %16.10f writes a far atom).
std::string methane_with_x(const std::string &x_field)
{
    std::string in = gr::velmol_input(methane(0.0));
    const std::string from = "    0.6300000000    0.6300000000    0.6300000000";
    size_t p = in.find(from);
    if (p != std::string::npos) in.replace(p, 16, x_field);
    return in;
}

// Energy evaluations of a run, from its detail file ($print 1): one cycle
// line for each evaluation of energy and force, one line per walk trial.
long evaluations(const std::string &detail)
{
    long k = 0;
    for (const std::string &l : gr::lines(detail))
        k += l.rfind(" ** Cycle:", 0) == 0 || l.rfind("   line search step:", 0) == 0;
    return k;
}

}  // namespace

TEST(GeomrelaxFailures, CoordinatesBeyondTheBoundAreRefusedAtOnce)
{
    // An atom 5.9e6 Angstrom out (a corrupt geometry) kept the first walk
    // going for hours. Such a coordinate, in the builder's own layout or
    // in an exponent form, is refused before anything is computed; 1e5
    // Angstrom itself is taken.
    const std::string block = std::string(
                                  " ** Error no.  5 in File IO routine <getcoord> **\n"
                                  "  Coordinate of Atom beyond 1.0E+05 Angstrom parameters: 2 0\n") +
                              k_termination + "\n";
    char wide[64];
    std::snprintf(wide, sizeof wide, "%16.10f", 5.9e6);
    const struct {
        std::string field;
        bool refused;
    } cases[] = {
        {wide, true},
        {"   5.9000000E+06", true},
        {"  -1.0000001E+05", true},
        {"   1.0000001E+05", true},
        {"   1.0000000E+05", false},
        {"     -99999.0000", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        temp_dir d;
        std::string in = methane_with_x(c.field);
        if (!c.refused) in = replace_line(in, "$nsteps 501", "$nsteps 3");
        piped_run r = run_in(d.path, in);
        if (c.refused) {
            EXPECT_EQ(r.out, block);
            EXPECT_EQ(r.status, 1);
        } else {
            // far out but taken: the walks pull the atom in and the short
            // cycle limit ends the run with its own line
            EXPECT_NE(r.out.find("*** GEOMRELAX Cycle Limit Reached in Cycle "), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "666\n");
        }
    }
}

TEST(GeomrelaxFailures, EveryRunEndsWithinItsEvaluationBound)
{
    // Random small molecules, clustered (atoms 0.001 to 0.1 Angstrom apart)
    // or spread out to 1e5 Angstrom, bonded in a chain: each run ends with a
    // final geometry, the cycle-limit line or an error block, and makes at
    // most nsteps x (walk trials + 1) evaluations (a walk also counts toward
    // the limit, and stops after its trials).
    std::srand(20261217);
    auto uniform = [](double lo, double hi) { return lo + (hi - lo) * (std::rand() / (double)RAND_MAX); };
    const int nsteps = 12;
    long most = 0;
    for (int run = 0; run < 40; ++run) {
        int n = 2 + run % 4;
        double scale = run % 2 ? std::pow(10.0, uniform(-3.0, -1.0)) : std::pow(10.0, uniform(2.0, 5.0));
        std::vector<gr::atom> atoms;
        std::vector<gr::bond> bonds;
        for (int i = 0; i < n; ++i) {
            double lim = i == 0 || run % 2 ? scale : 1.5;
            atoms.push_back({i % 2 ? "H" : "C", i % 2 ? H : C3, uniform(-lim, lim) / 1.8,
                             uniform(-lim, lim) / 1.8, uniform(-lim, lim) / 1.8});
            if (i > 0 && !(i % 2 && i + 1 < n)) bonds.push_back({i, i + 1, 1});
        }
        gr::options o;
        o.print = 1;
        o.cycles = nsteps - 1;
        gr::mol m = gr::make_mol(atoms, bonds);
        std::string in = gr::velmol_input(m, o);
        // the far atom in an exponent form that holds any size in 16 columns
        char field[3][32];
        const double first[3] = {atoms[0].x, atoms[0].y, atoms[0].z};
        for (int k = 0; k < 3; ++k) std::snprintf(field[k], sizeof field[k], "%16.8E", first[k]);
        size_t p = in.find("$coordinates\n") + 13;
        in.replace(p, in.find('\n', p) - p, std::string(field[0]) + field[1] + field[2] + "       " + "  8");
        gr::run_result r = gr::run_geomrelax(in);
        SCOPED_TRACE("run " + std::to_string(run) + ": " + in);
        bool final_set = r.out.find("\n!") != std::string::npos || r.out.rfind("!", 0) == 0;
        bool limit = r.out.find("*** GEOMRELAX Cycle Limit Reached in Cycle ") != std::string::npos;
        bool error = r.out.find(k_termination) != std::string::npos;
        EXPECT_EQ((int)final_set + (int)limit + (int)error, 1) << r.out;
        EXPECT_EQ(r.status, final_set ? 0 : 1);
        long evals = evaluations(gr::slurp(r.dir + "/debug"));
        EXPECT_LE(evals, (long)nsteps * (FF_WALK_TRIALS + 1));
        most = std::max(most, evals);
    }
    EXPECT_GT(most, 3L * FF_WALK_TRIALS);  // some runs walked far
}
