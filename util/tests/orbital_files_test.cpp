// Which orbital sets a job has: one rule for every reader of orbital files.
#include "util/orbital_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

TEST(OrbitalFiles, ClosedShellNeedsNoBetaAndMultiplicityOne)
{
    struct c {
        int nbeta, mult, closed;
    } tab[] = {{0, 1, 1}, {-1, -1, 1}, {0, -1, 1}, {-1, 1, 1}, {0, 3, 0}, {2, 1, 0}, {7, 2, 0}};
    for (const c &t : tab)
        EXPECT_EQ(job_is_closed_shell(t.nbeta, t.mult), t.closed) << t.nbeta << " " << t.mult;
}

TEST(OrbitalFiles, SetsAndTheirFiles)
{
    char tmpl[] = "/tmp/vel_orbsets_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, job = dir + "/j";
    auto touch = [&](const char *ext) { std::ofstream(job + "." + ext) << "x"; };
    char path[512];
    // Nothing there: the sets a job can have name the file they would come from.
    EXPECT_EQ(orbital_set_file(job.c_str(), ORBSET_MOS, 1, path, sizeof path), 0);
    EXPECT_EQ(std::string(path), job + ".mos");
    EXPECT_EQ(orbital_set_file(job.c_str(), ORBSET_LOS, 1, path, sizeof path), 0);
    EXPECT_EQ(std::string(path), job + ".los");
    EXPECT_EQ(orbital_set_file(job.c_str(), ORBSET_NOS, 1, path, sizeof path), 0);
    EXPECT_EQ(std::string(path), "");
    touch("mos");
    touch("loc");
    touch("mob");
    touch("lob");
    touch("nos");
    struct c {
        int set, closed, exists;
        const char *ext;  // nullptr: no file
    } tab[] = {
        {ORBSET_MOS, 1, 1, "mos"},   {ORBSET_LOS, 1, 1, "loc"},     {ORBSET_MOB, 1, 0, nullptr},
        {ORBSET_LOB, 1, 0, nullptr}, {ORBSET_NOS, 1, 0, nullptr},   {ORBSET_MOB, 0, 1, "mob"},
        {ORBSET_LOB, 0, 1, "lob"},   {ORBSET_NOS, 0, 1, "nos"},     {ORBSET_LOS, 0, 1, "loc"},
        {-1, 0, 0, nullptr},         {ORBSET_COUNT, 0, 0, nullptr},
    };
    for (const c &t : tab) {
        SCOPED_TRACE(std::to_string(t.set) + " " + std::to_string(t.closed));
        EXPECT_EQ(orbital_set_file(job.c_str(), t.set, t.closed, path, sizeof path), t.exists);
        EXPECT_EQ(std::string(path), t.ext ? job + "." + t.ext : std::string());
    }
    // .los comes before .loc; a directory is no orbital file.
    touch("los");
    EXPECT_EQ(orbital_set_file(job.c_str(), ORBSET_LOS, 0, path, sizeof path), 1);
    EXPECT_EQ(std::string(path), job + ".los");
    unlink((job + ".nos").c_str());
    ASSERT_EQ(mkdir((job + ".nos").c_str(), 0755), 0);
    EXPECT_EQ(orbital_set_file(job.c_str(), ORBSET_NOS, 0, path, sizeof path), 0);
    // A path that does not fit gives no set.
    char small[8];
    EXPECT_EQ(orbital_set_file(job.c_str(), ORBSET_MOS, 0, small, sizeof small), 0);
    EXPECT_EQ(small[0], 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
