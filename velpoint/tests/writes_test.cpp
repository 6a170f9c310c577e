// Files velpoint writes: whole or not at all, never through a name another
// run or a planted link could share, with the mode of the file replaced, and
// no temporary left when the program is ended by a signal.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "velpoint/tests/vp_testutil.h"

namespace {

std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> v;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") v.push_back(e->d_name);
    if (d) closedir(d);
    return v;
}

// A job of three point charges (no electrons) in dir/q.
std::string point_charges(const std::string &dir)
{
    const std::string from = std::string(VEL_TESTDATA_DIR) + "/potential/pointq/pointq";
    for (const char *ext : {".control", ".coord", ".basis", ".mos"})
        vpt::copy_file(from + ext, dir + "/q" + ext);
    return "q";
}

TEST(VelpointWrites, ChelpgReportIgnoresAPlantedTemporaryName)
{
    std::string dir = vpt::scratch_dir("chelplink");
    std::string job = point_charges(dir);
    // A link where a fixed temporary name would be: following it would
    // overwrite the file it points to.
    vpt::write_file(dir + "/victim", "keep\n");
    ASSERT_EQ(symlink((dir + "/victim").c_str(), (dir + "/q.chelp.tmp").c_str()), 0);
    vpt::run_result r = vpt::run_velpoint({job, "-chelp", "-end"}, "", dir);
    EXPECT_TRUE(r.has_line("CHELPG report: q.chelp")) << r.out;
    EXPECT_EQ(vpt::read_file(dir + "/victim"), "keep\n");
    EXPECT_NE(vpt::read_file(dir + "/q.chelp").find("CHELPG results: "), std::string::npos);
    // Two runs at once on one job each replace the report whole.
    pid_t other = fork();
    if (other == 0) {
        vpt::run_result o = vpt::run_velpoint({job, "-chelp", "-end"}, "", dir);
        _exit(o.has_line("CHELPG report: q.chelp") ? 0 : 1);
    }
    r = vpt::run_velpoint({job, "-chelp", "-end"}, "", dir);
    int st = 0;
    waitpid(other, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_TRUE(r.has_line("CHELPG report: q.chelp")) << r.out;
    std::string rep = vpt::read_file(dir + "/q.chelp");
    EXPECT_EQ(rep.find("CHELPG results: "), rep.rfind("CHELPG results: ")) << rep;
    std::vector<std::string> names = entries(dir);
    EXPECT_EQ(names.size(), 7u);  // the job's four files, the report, the victim and the link
}

TEST(VelpointWrites, AFailedFitSaysSoOnStandardOutput)
{
    std::string dir = vpt::scratch_dir("chelpfail");
    std::string job = point_charges(dir);
    // A box far from the molecule holds no point of the fit.
    vpt::run_result r = vpt::run_velpoint(
        {job, "-xs", "40", "-ys", "40", "-zs", "40", "-xl", "2", "-yl", "2", "-zl", "2", "-chelp", "-end"},
        "", dir);
    EXPECT_TRUE(r.has_line("Chelp chelpg: no points inside chelp range")) << r.out;
    EXPECT_FALSE(r.out.find("CHELPG report") != std::string::npos) << r.out;
    EXPECT_EQ(vpt::read_file(dir + "/q.chelp"), "Chelp chelpg: no points inside chelp range\n");
}

TEST(VelpointWrites, ARewrittenGridFileKeepsItsMode)
{
    std::string dir = vpt::scratch_dir("mode");
    const std::vector<std::string> args = {"water/water", "-xp",   "6", "-yp",    "6", "-zp",  "6",   "-path",
                                           dir,           "-base", "b", "-force", "1", "-den", "-end"};
    mode_t old = umask(022);
    vpt::run_result r = vpt::run_velpoint(args, "", vpt::ref_dir());
    ASSERT_TRUE(r.has_line("Property file: " + dir + "/b-den.grid")) << r.out;
    struct stat st;
    ASSERT_EQ(stat((dir + "/b-den.grid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    chmod((dir + "/b-den.grid").c_str(), 0600);
    r = vpt::run_velpoint(args, "", vpt::ref_dir());
    umask(old);
    ASSERT_TRUE(r.has_line("Property file: " + dir + "/b-den.grid")) << r.out;
    ASSERT_EQ(stat((dir + "/b-den.grid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(entries(dir).size(), 1u);
}

TEST(VelpointWrites, TerminationLeavesNoTemporary)
{
    // SIGTERM once the values are being written (after " DONE"), and once while
    // computing: either the file was complete and reported, or the run says it
    // did not end; never a temporary beside the grid file.
    for (const char *when : {" DONE", "Computing"}) {
        SCOPED_TRACE(when);
        std::string dir = vpt::scratch_dir("sigterm");
        vpt::run_result r = vpt::run_velpoint({"caffeine/caffeine", "-xp", "90", "-yp", "90", "-zp", "90",
                                               "-path", dir, "-base", "c", "-den", "-end"},
                                              "", vpt::ref_dir(), [&](const std::string &line, pid_t pid) {
                                                  if (line.rfind(when, 0) == 0) kill(pid, SIGTERM);
                                              });
        std::vector<std::string> names = entries(dir);
        if (r.out.find("Property file") != std::string::npos) {
            EXPECT_EQ(names, std::vector<std::string>{"c-den.grid"});
            EXPECT_TRUE(vpt::read_grid(dir + "/c-den.grid").ok);
        } else {
            EXPECT_TRUE(names.empty()) << names.size() << " " << (names.empty() ? "" : names[0]);
            EXPECT_TRUE(r.has_line(" ABORTED")) << r.out;
            EXPECT_EQ(r.status, 128 + SIGTERM);
        }
    }
}

}  // namespace
