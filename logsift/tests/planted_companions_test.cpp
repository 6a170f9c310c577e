// A job in a shared sticky directory, with what another user planted at the
// name of each companion file logsift reads beside <job>.out: the file is
// not read, its reason is on the error stream, and the stream is the one
// the job gives without that file; nothing waits. The <job>.out the user
// names is read where it is when it is a regular file, and refused with a
// reason when it is not. The user's own files are read as before.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "logsift/tests/helpers.h"
#include "util/tests/test_users.h"

namespace {

// Each companion with a job that reads it (the log only an optimisation's).
const struct {
    const char *job, *ext;
} kCompanions[] = {{"open", ".control"}, {"open", ".coord"}, {"open", ".basis"},
                   {"opt", ".log"},      {"open", ".mos"},   {"open", ".mob"},
                   {"open", ".los"},     {"open", ".lob"},   {"open", ".nos"}};
const char *const kJobFiles[] = {".control", ".coord", ".basis", ".log", ".mos",
                                 ".mob",     ".los",   ".lob",   ".nos", ".out"};

class PlantedCompanions : public ::testing::Test {
protected:
    std::string shared, home;
    void SetUp() override
    {
        if (!vel_test::can_switch_users()) GTEST_SKIP() << "switching users needs root";
        shared = vel_test::make_shared_dir();
        home = vel_test::make_user_home(shared);
        ASSERT_FALSE(home.empty());
        // the user's jobs in the shared directory, and a copy in the user's own
        for (const char *job : {"open", "opt"})
            for (const char *ext : kJobFiles) {
                const std::string from = jobs_dir() + "/" + job + "/" + job + ext;
                if (access(from.c_str(), F_OK) != 0) continue;
                for (const std::string &to : {shared, home}) {
                    const std::string at = to + "/" + job + ext;
                    write_file(at, read_file(from));
                    ASSERT_EQ(chown(at.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
                }
            }
    }
    void TearDown() override { vel_test::remove_shared_dir(shared); }

    // logsift run as the user on the job's output in the shared directory.
    run_result run(const std::string &job = "open")
    {
        const std::string out = shared + "/" + job + ".out";
        const std::string o = home + "/stream", e = home + "/said";
        int st = vel_test::as_user(vel_test::kTestUser, [&] {
            alarm(vel_test::kHangSeconds);
            run_result r = run_logsift_inproc(out);
            write_file(o, r.out);
            write_file(e, r.err);
            return 0;
        });
        EXPECT_EQ(st, 0);
        return {read_file(o), read_file(e)};
    }
    void restore(const std::string &name)
    {
        const std::string at = shared + "/" + name, own = home + "/" + name;
        if (unlink(at.c_str()) != 0) rmdir(at.c_str());
        if (access(own.c_str(), F_OK) != 0) return;
        write_file(at, read_file(own));
        ASSERT_EQ(chown(at.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
    }
};

TEST_F(PlantedCompanions, AreRefusedWithAReasonAndCountAsMissing)
{
    const run_result own = run(), own_opt = run("opt");
    ASSERT_NE(own.out.find("$scflo"), std::string::npos) << own.out;
    ASSERT_NE(own_opt.out.find("optgeom"), std::string::npos) << own_opt.out;
    EXPECT_EQ(own.err.find("is not read"), std::string::npos) << own.err;
    for (const auto &n : kCompanions) {
        const std::string name = std::string(n.job) + n.ext;
        SCOPED_TRACE(name);
        const std::string at = shared + "/" + name, mine = home + "/" + name;
        unlink(at.c_str());
        const run_result missing = run(n.job);
        for (const auto &c : vel_test::kPlantedCases) {
            SCOPED_TRACE(vel_test::plant_name(c.kind));
            ASSERT_TRUE(vel_test::plant(c.kind, at, read_file(mine), mine));
            const run_result got = run(n.job);
            EXPECT_EQ(got.out, missing.out);
            EXPECT_NE(got.err.find(at + " is not read: " + c.why + ".\n"), std::string::npos) << got.err;
        }
        restore(name);
    }
    const run_result again = run(), again_opt = run("opt");
    EXPECT_EQ(again.out, own.out);
    EXPECT_EQ(again.err, own.err);
    EXPECT_EQ(again_opt.out, own_opt.out);
    EXPECT_EQ(again_opt.err, own_opt.err);
}

TEST_F(PlantedCompanions, TheNamedOutputIsReadWhereItIsWhenItIsARegularFile)
{
    const std::string out = shared + "/open.out";
    const run_result own = run();
    // another user's copy of the output, named by the user: read as it is
    ASSERT_TRUE(vel_test::plant(vel_test::PLANT_FILE, out, read_file(home + "/open.out"), ""));
    const run_result theirs = run();
    EXPECT_EQ(theirs.out, own.out);
    for (vel_test::plant_kind k : {vel_test::PLANT_FIFO, vel_test::PLANT_DEVZERO, vel_test::PLANT_DIR}) {
        SCOPED_TRACE(vel_test::plant_name(k));
        ASSERT_TRUE(vel_test::plant(k, out, "", ""));
        const run_result got = run();
        EXPECT_NE(got.err.find(out + " is not read: "), std::string::npos) << got.err;
        EXPECT_EQ(got.out.find("$scflo"), std::string::npos) << got.out;
    }
}

}  // namespace
