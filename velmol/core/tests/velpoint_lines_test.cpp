// velpoint's output lines as its callers classify them, and velpoint itself
// run the way the viewer runs it: every failure ends with a failure line,
// every success with its success line.
#include "velmol/core/velpoint_lines.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "velmol/core/launcher.h"
#include "velmol/core/tests/core_test_util.h"

using namespace velmol;

namespace {

using coretest::exists;
using coretest::read_file;
using coretest::scratch;
using coretest::write_file;

// Checks the classifier on single lines, which the second test then relies on for whole runs. The
// wording alone does not decide the kind: "not available" is a failure for the total density and
// the natural orbitals but progress for the beta orbitals, and the two lines that contain
// "warning" are progress. A process ID line without a number also counts as progress.
TEST(VelpointLines, Kinds)
{
    struct c {
        const char *line;
        int kind;
    } tab[] = {
        {"Process ID is 4242\n", VELPOINT_LINE_PID},
        {"Process ID is x", VELPOINT_LINE_PROGRESS},
        {"Computing Electrostatic Potential:", VELPOINT_LINE_PROGRESS},
        {" 40%", VELPOINT_LINE_PROGRESS},
        {" DONE", VELPOINT_LINE_PROGRESS},
        {"File exists, skipping calculation", VELPOINT_LINE_PROGRESS},
        {"Read_atomdata warning: expected 4 atom(s), got 3", VELPOINT_LINE_PROGRESS},
        {"Output get_inode: Warning, cannot get inode for j.out", VELPOINT_LINE_PROGRESS},
        {"Velpoint select_mos; mo no. 11 cannot be included in the list", VELPOINT_LINE_PROGRESS},
        {"Beta Orbitals not available for current molecule", VELPOINT_LINE_PROGRESS},
        {"Property file: /g/1-30-ep.grid\n", VELPOINT_LINE_SUCCESS},
        {"CHELPG report: job.chelp", VELPOINT_LINE_SUCCESS},
        {"Cannot read molecular data for job", VELPOINT_LINE_FAILURE},
        {"Cannot compute -ep: the options describe no grid", VELPOINT_LINE_FAILURE},
        {"Electrostatic potential not available for current molecule", VELPOINT_LINE_FAILURE},
        {"Electrostatic potential not available: -memmax 1e-05 MB is too small for 4 threads",
         VELPOINT_LINE_FAILURE},
        {"Total density not available for current molecule", VELPOINT_LINE_FAILURE},
        {"Natural Orbitals not available for current molecule", VELPOINT_LINE_FAILURE},
        {"Output fout_double_scalar_property: cannot open grid file /x-ep.grid", VELPOINT_LINE_FAILURE},
        {"Output fout_double_scalar_property: cannot write grid file /x-ep.grid", VELPOINT_LINE_FAILURE},
        {"Elepot pot_ints: thread 2 cannot allocate cfl", VELPOINT_LINE_FAILURE},
        {" ABORTED\n", VELPOINT_LINE_FAILURE},
        {"Partial density: cannot understand motype 3", VELPOINT_LINE_FAILURE},
        {"Density fill_mo: Molecular Orbital moa No. 99 cannot be computed", VELPOINT_LINE_FAILURE},
        {"Chelp chelpg: no points inside chelp range", VELPOINT_LINE_FAILURE},
        {"CHELP has not been properly initialized", VELPOINT_LINE_FAILURE},
        {"Usage: velpoint jobname", VELPOINT_LINE_FAILURE},
    };
    // Both output pointers are null here, so the classifier has to serve callers that want only
    // the kind. The line is printed on a mismatch to show which row failed.
    for (const c &t : tab) EXPECT_EQ(velpoint_line_kind(t.line, nullptr, nullptr), t.kind) << t.line;
    int pid = 0;
    std::string path;
    EXPECT_EQ(velpoint_line_kind("Process ID is 4242\n", &pid, &path), VELPOINT_LINE_PID);
    EXPECT_EQ(pid, 4242);
    // The blank inside the path must be kept and the newline after it dropped, so the path comes
    // out as "/g/a b-ep.grid".
    EXPECT_EQ(velpoint_line_kind("Property file: /g/a b-ep.grid\n", &pid, &path), VELPOINT_LINE_SUCCESS);
    EXPECT_EQ(path, "/g/a b-ep.grid");
}

// What one run showed: line is the line that settled kind, out is the text read, and pid tells
// whether a positive process ID came before that line. An empty line means that nothing settled
// the run, which sets the default kind apart from a failure that velpoint reported.
struct outcome {
    int kind = VELPOINT_LINE_FAILURE;  // the end of the output counts as failure
    std::string path, line, out;
    bool pid = false;
};

// Runs velpoint through the launcher as the viewer does (a shell command of
// quoted words, standard input closed at once) and acts on the first line
// that is not progress.
outcome run(const std::string &dir, const std::vector<std::string> &words)
{
    std::string cmd = shell_quote((std::string(VEL_BINARY_DIR) + "/bin/velpoint").c_str());
    // Each word is quoted on its own, so that the shell hands it over as one argument even with
    // blanks in it.
    for (const std::string &w : words) cmd += " " + shell_quote(w.c_str());
    // The cd lets bare job names such as w resolve in dir. exec puts velpoint in the shell's
    // place, so no shell stays behind waiting for it.
    cmd = "cd " + shell_quote(dir.c_str()) + " && exec " + cmd;
    int rfd = -1, wfd = -1;
    outcome o;
    int child = launch_ext_app(cmd.c_str(), &rfd, &wfd);
    // A failed launch returns the defaults, failure with an empty line, so it cannot pass for an
    // expected failure in the test below.
    if (child <= 0) return o;
    close(wfd);
    FILE *f = fdopen(rfd, "r");
    char *line = nullptr;
    size_t cap = 0;
    // getline grows one buffer that both loops share, hence the single free after the second loop.
    while (getline(&line, &cap, f) > 0) {
        o.out += line;
        int pid = 0;
        int k = velpoint_line_kind(line, &pid, &o.path);
        if (k == VELPOINT_LINE_PID) o.pid = pid > 0;
        if (k == VELPOINT_LINE_SUCCESS || k == VELPOINT_LINE_FAILURE) {
            o.kind = k;
            o.line = line;
            break;
        }
    }
    // The rest of the output is read so that the child ends.
    while (getline(&line, &cap, f) > 0) o.out += line;
    std::free(line);
    std::fclose(f);
    reap_ext_apps();
    return o;
}

// Copies the four input files of a job under a new name; both names are path stems to which the
// extensions are added. The source is relative to the reference directory, so a job elsewhere is
// reached with a leading "../".
void copy_job(const std::string &to, const char *from = "water/water")
{
    for (const char *ext : {".control", ".coord", ".basis", ".mos"})
        write_file(to + ext, read_file(std::string(VEL_TESTDATA_DIR) + "/reference/" + from + ext));
}

// Runs good and damaged jobs in one scratch directory and compares the settled kind with the
// expected one. The rows run in order and share their files: "potential again" repeats the first
// row while its grid file is already there, and must still end with a success line.
TEST(VelpointLines, EveryRunEndsWithItsLine)
{
    scratch s;
    copy_job(s.path("w"));
    copy_job(s.path("nomos"));
    unlink(s.path("nomos.mos").c_str());
    copy_job(s.path("badbasis"));
    std::string b = read_file(s.path("badbasis.basis"));
    // Turns one shell line of the basis into an unknown type. If the basis had no such line, find
    // would return npos and replace would throw, so the case cannot silently run with an intact
    // basis.
    b.replace(b.find("\nd "), 3, "\nq ");
    write_file(s.path("badbasis.basis"), b);
    copy_job(s.path("q"), "../potential/pointq/pointq");
    mkdir(s.path("grids").c_str(), 0755);
    const std::vector<std::string> grid = {"-xs", "-3",  "-ys", "-3",  "-zs", "-3",  "-xl", "6",   "-yl",
                                           "6",   "-zl", "6",   "-xp", "8",   "-yp", "8",   "-zp", "8"};
    // The first list is taken by value, so grid is never changed and calls can be nested: the job
    // name, then the grid options, then the words of the case.
    auto with = [&](std::vector<std::string> a, const std::vector<std::string> &more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const std::string grids = s.path("grids");
    struct c {
        const char *name;
        std::vector<std::string> words;
        int kind;
        std::string file;  // the success line's file
    } tab[] = {
        {"potential", with(with({"w"}, grid), {"-path", grids, "-base", "7-8", "-ep", "-end"}),
         VELPOINT_LINE_SUCCESS, grids + "/7-8-ep.grid"},
        {"potential again", with(with({"w"}, grid), {"-path", grids, "-base", "7-8", "-ep", "-end"}),
         VELPOINT_LINE_SUCCESS, grids + "/7-8-ep.grid"},
        {"density", with(with({"w"}, grid), {"-path", grids, "-base", "7-8", "-den", "-end"}),
         VELPOINT_LINE_SUCCESS, grids + "/7-8-den.grid"},
        {"charges", with({"q"}, {"-chelp", "-end"}), VELPOINT_LINE_SUCCESS, "q.chelp"},
        {"no job name", {}, VELPOINT_LINE_FAILURE, ""},
        {"no job", with({"none"}, {"-ep", "-end"}), VELPOINT_LINE_FAILURE, ""},
        {"unreadable basis", with({"badbasis"}, {"-ep", "-end"}), VELPOINT_LINE_FAILURE, ""},
        {"no orbitals", with({"nomos"}, {"-ep", "-end"}), VELPOINT_LINE_FAILURE, ""},
        {"memory budget", with({"w"}, {"-memmax", "0.000001", "-ep", "-end"}), VELPOINT_LINE_FAILURE, ""},
        {"no grid directory", with({"w"}, {"-path", s.path("none"), "-ep", "-end"}), VELPOINT_LINE_FAILURE,
         ""},
        {"no grid", with({"w"}, {"-xl", "-2", "-ep", "-end"}), VELPOINT_LINE_FAILURE, ""},
        {"directory name too long",
         with({"w"}, {"-path", grids + "/" + std::string(300, 'd'), "-ep", "-end"}), VELPOINT_LINE_FAILURE,
         ""},
        {"failed fit", with({"q"}, {"-xs", "40", "-ys", "40", "-zs", "40", "-chelp", "-end"}),
         VELPOINT_LINE_FAILURE, ""},
        {"no such orbital", with(with({"w"}, grid), {"-path", grids, "-moa", "99", "-end"}),
         VELPOINT_LINE_FAILURE, ""},
        {"orbital kind", with(with({"w"}, grid), {"-path", grids, "-partd", "3", "1", "1", "-end"}),
         VELPOINT_LINE_FAILURE, ""},
    };
    for (const c &t : tab) {
        SCOPED_TRACE(t.name);
        outcome o = run(s.dir, t.words);
        EXPECT_EQ(o.kind, t.kind) << o.out;
        if (t.kind == VELPOINT_LINE_SUCCESS) {
            EXPECT_EQ(o.path, t.file);
            // The charges row reports the relative name q.chelp, which is relative to the
            // directory velpoint ran in and not to that of the test process.
            EXPECT_TRUE(exists(o.path[0] == '/' ? o.path : s.path(o.path))) << o.path;
            EXPECT_TRUE(o.pid);
        } else {
            // The kind alone proves little here, since output that merely stops also counts as
            // failure. A non-empty line shows that a failure line was really printed.
            EXPECT_FALSE(o.line.empty()) << "no failure line:\n" << o.out;
        }
    }
}

}  // namespace
