// The parallel engine's stand-in on decks it must not run: the engine's
// error line in the job's output and status 1, before it needs PVM, never
// the line of a finished job. (Its runs on a virtual machine are the
// real-PVM and first-session tests'.)
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include "util/tests/test_files.h"

namespace {

std::string scratch()
{
    char tmpl[] = "/tmp/vel_pvm_standin_XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

}  // namespace

TEST(ParallelEngineStandIn, RefusesDecksWithoutAtomsOrWithMovingCalculations)
{
    const struct {
        const char *deck, *reason;
    } cases[] = {
        {"deck\n", "the deck has no GEOM line"},
        {"GEOM=VLB FILE=\"no such.vlb\"\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCF \n",
         "cannot read the build file no such.vlb"},
        {"GEOM=VEL \n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCF \n", "the deck has no atoms"},
        {"GEOM=VEL \no 0.0 0.0 0.0\nh 0.96 0.0 0.0\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCF "
         "\nOPTImize\nJUMP\n",
         "computes no optimisation"},
        {"GEOM=VEL \no 0.0 0.0 0.0\nh 0.96 0.0 0.0\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCF \nSCAN\nJUMP\n",
         "computes no potential scan"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.deck);
        std::string dir = scratch();
        ASSERT_FALSE(dir.empty());
        vel_test::write_file(dir + "/job.inp", c.deck);
        std::string cmd = "cd '" + dir + "' && '" VEL_BINARY_DIR "/bin/vel_pvm.x' -np 2 job > console 2>&1";
        int st = system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
        std::string out = vel_test::read_file(dir + "/job.out");
        EXPECT_NE(out.find("\n** Error no. 1: "), std::string::npos) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        EXPECT_EQ(out.find("Termination"), std::string::npos) << out;
        system(("rm -rf '" + dir + "'").c_str());
    }
}
