// A job in a shared sticky directory, with what another user planted at the
// name of each file velpoint reads for it: the file is not read, velpoint
// says why on standard error and goes on as if the file were missing, and
// nothing waits. The user's own files at those names are read as before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "util/tests/test_users.h"
#include "velpoint/tests/vp_testutil.h"

namespace {

const char *const kJobFiles[] = {".control", ".coord", ".basis", ".sym", ".mos",
                                 ".mob",     ".los",   ".lob",   ".nos"};

struct said {
    std::string out, err;
};

// The lines of text but those starting with one of the prefixes and the
// progress lines (what differs from run to run: the process id, how far
// each thread had come, the grid files not reused in the shared directory).
std::string without(const std::string &text, std::initializer_list<const char *> prefixes)
{
    std::string kept;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        bool drop = line.size() >= 3 && line[0] == ' ' && line.compare(line.size() - 2, 2, "%\n") == 0;
        for (const char *p : prefixes) drop = drop || line.rfind(p, 0) == 0;
        if (!drop) kept += line;
        at = end;
    }
    return kept;
}

class PlantedJobFiles : public ::testing::Test {
protected:
    std::string shared, home;
    void SetUp() override
    {
        if (!vel_test::can_switch_users()) GTEST_SKIP() << "switching users needs root";
        shared = vel_test::make_shared_dir();
        home = vel_test::make_user_home(shared);
        ASSERT_FALSE(home.empty());
        // the build tree may lie where the user cannot reach: the program is
        // copied into the user's directory, the job into the shared one
        const std::string job = std::string(VEL_TESTDATA_DIR) + "/jobs/open/open";
        std::string cp = "cp '" + vpt::velpoint_path() + "' '" + home + "/velpoint'";
        for (const char *ext :
             {".control", ".coord", ".basis", ".mos", ".mob", ".los", ".lob", ".nos", ".out"})
            cp += " && cp '" + job + ext + "' '" + shared + "/open" + ext + "' && cp '" + job + ext + "' '" +
                  home + "/open" + ext + "'";
        ASSERT_EQ(std::system(cp.c_str()), 0);
        ASSERT_EQ(std::system(("chown -R 4242:4242 '" + home + "' '" + shared + "'/open.* && chmod 01777 '" +
                               shared + "'")
                                  .c_str()),
                  0);
    }
    void TearDown() override { vel_test::remove_shared_dir(shared); }

    // velpoint run as the user on the job in the shared directory.
    said run()
    {
        const std::string out = home + "/stdout", err = home + "/stderr";
        int st = vel_test::as_user(vel_test::kTestUser, [&] {
            int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 2) < 0) return 90;
            close(fd);
            vpt::run_result r = vpt::run_velpoint(
                {"open", "-xs",  "-2",   "-ys", "-2",   "-zs", "-2",   "-xl", "4",     "-yl",  "4",
                 "-zl",  "4",    "-xp",  "4",   "-yp",  "4",   "-zp",  "4",   "-path", shared, "-base",
                 "b",    "-den", "-moa", "1",   "-mob", "1",   "-loa", "1",   "-lob",  "1",    "-end"},
                "", shared, nullptr, int(vel_test::kHangSeconds), home + "/velpoint");
            vel_test::write_file(out, r.out);
            return r.status;
        });
        EXPECT_EQ(st, 0);
        return {without(vel_test::read_file(out), {"Process ID is "}),
                without(vel_test::read_file(err), {"Grid file "})};
    }
    void restore(const std::string &ext)
    {
        const std::string at = shared + "/open" + ext, own = home + "/open" + ext;
        if (unlink(at.c_str()) != 0) rmdir(at.c_str());
        if (access(own.c_str(), F_OK) != 0) return;
        ASSERT_EQ(std::system(("cp -p '" + own + "' '" + at + "'").c_str()), 0);
    }
};

TEST_F(PlantedJobFiles, AreRefusedWithAReasonAndCountAsMissing)
{
    const said own = run();
    ASSERT_NE(own.out.find("Computing Molecular Orbital loa No. 1:"), std::string::npos) << own.out;
    ASSERT_NE(own.out.find("Computing Molecular Orbital mob No. 1:"), std::string::npos) << own.out;
    EXPECT_EQ(own.err.find("is not read"), std::string::npos) << own.err;
    for (const char *ext : kJobFiles) {
        SCOPED_TRACE(ext);
        const std::string at = shared + "/open" + ext;
        unlink(at.c_str());
        const said missing = run();
        for (const auto &c : vel_test::kPlantedCases) {
            SCOPED_TRACE(vel_test::plant_name(c.kind));
            // the link leads to the user's own copy: right text, wrong route
            const std::string mine = home + "/open" + ext;
            ASSERT_TRUE(vel_test::plant(c.kind, at, vel_test::read_file(mine), mine));
            const said got = run();
            EXPECT_EQ(got.out, missing.out);
            EXPECT_NE(got.err.find(std::string("open") + ext + " is not read: " + c.why + ".\n"),
                      std::string::npos)
                << got.err;
        }
        restore(ext);
    }
    const said again = run();
    EXPECT_EQ(again.out, own.out);
    EXPECT_EQ(again.err, own.err);
}

}  // namespace
