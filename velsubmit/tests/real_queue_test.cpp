// A batch job on the real Grid Engine (started for this test by
// tools/services/gridengine.sh): the script filled from a template that uses
// every placeholder, accepted by qsub, followed through qstat -f from queued
// to running to gone, with its output files beside the deck.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "util/tests/test_files.h"
#include "velsubmit/node_control.h"

using namespace velsubmit;

namespace {

TEST(RealQueue, SubmitAndFollowAJob)
{
    char tmpl[] = "/tmp/vsqueue XXXXXX";
    std::string root = mkdtemp(tmpl);
    std::string dir = root + "/jobs dir";
    mkdir(dir.c_str(), 0755);
    std::string deck = dir + "/h2o.inp";
    vel_test::write_file(deck, "deck\n");

    submit_state s;
    s.local_host = local_host_name();
    s.deck = deck;
    s.cfg.queue_sub_cmd = "/usr/bin/qsub";
    s.cfg.queue_stat_cmd = "/usr/bin/qstat -f";
    s.timeout_ms = 30000;

    std::string script, err;
    ASSERT_TRUE(fill_template(VEL_TESTDATA_DIR "/velsubmit/sge_every_placeholder.job", "h2o_queued_job", 2,
                              deck, script, err));
    EXPECT_EQ(script,
              "#!/bin/sh\n"
              "#$ -N h2o_queued_job\n"
              "#$ -cwd\n"
              "#$ -S /bin/sh\n"
              "# slaves 2 total 3\n"
              "cd '" +
                  dir +
                  "' || exit 1\n"
                  "sleep 3\n"
                  "echo \"h2o_queued_job 2 3\" > 'h2o'.ran\n");

    // The job is held running until the test has seen it so (a file it waits
    // for, at most 600 s): on a loaded machine it could otherwise pass through
    // its states between two looks.
    std::string held = script;
    size_t at = held.find("sleep 3\n");
    ASSERT_NE(at, std::string::npos);
    held.replace(at, 8, "for i in $(seq 6000); do [ -e release ] && break; sleep 0.1; done\n");

    // velsubmit runs where the deck is, so the queue's output lands there
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    act_result r = submit_job(s, "SGE", held, "h2o_queued_job", 2, 4711, true);
    ASSERT_EQ(r.status, ACT_DONE) << r.text;
    // the script's name begins <dir>/SGE.h2o.4711. (it may carry a part of its own)
    const std::string head = "VEL job h2o queued for execution on 2 processors.\n(script: ";
    ASSERT_EQ(r.text.compare(0, head.size(), head), 0) << r.text;
    std::string written = r.text.substr(head.size(), r.text.size() - head.size() - 1);
    const std::string begins = dir + "/SGE.h2o.4711.";
    EXPECT_EQ(written.compare(0, begins.size(), begins), 0) << written;
    EXPECT_EQ(vel_test::read_file(written), held);

    // the watch: listed (qw, t or already r), running, then, released, gone;
    // every state is waited for with a generous limit only
    bool running = false, queued_seen = false, gone = false;
    for (int i = 0; i < 3000 && !running; i++) {
        running = job_running_in(check_queue(s), "h2o_queued_job");
        if (!running) usleep(100000);
    }
    EXPECT_TRUE(running);
    // the queue holds a job while it runs
    queued_seen = queued_jobs(s) == 1;
    EXPECT_TRUE(queued_seen);
    vel_test::write_file(dir + "/release", "");
    for (int i = 0; i < 3000 && !gone; i++) {
        gone = check_queue(s).find("h2o_queue") == std::string::npos;
        if (!gone) usleep(100000);
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(queued_jobs(s), 0);
    EXPECT_EQ(vel_test::read_file(dir + "/h2o.ran"), "h2o_queued_job 2 3\n");
    bool out_file = false;
    for (int id = 1; id < 10000 && !out_file; id++)
        out_file = access((dir + "/h2o_queued_job.o" + std::to_string(id)).c_str(), F_OK) == 0;
    EXPECT_TRUE(out_file);
    ASSERT_EQ(chdir(old_cwd), 0);
}

// A submit command that fails is reported, and no watch would start.
TEST(RealQueue, RefusedSubmissionIsReported)
{
    char tmpl[] = "/tmp/vsqueueXXXXXX";
    std::string dir = mkdtemp(tmpl);
    submit_state s;
    s.deck = dir + "/h2o.inp";
    vel_test::write_file(s.deck, "deck\n");
    s.cfg.queue_sub_cmd = "/usr/bin/qsub";
    s.cfg.queue_stat_cmd = "/usr/bin/qstat -f";
    // a queue that does not exist
    act_result r = submit_job(s, "SGE", "#!/bin/sh\n#$ -q no_such_queue\ntrue\n", "h2o", 2, 1, true);
    EXPECT_EQ(r.status, ACT_FAILED);
    EXPECT_NE(r.text.find("did not accept"), std::string::npos) << r.text;
    EXPECT_EQ(submit_job(s, "SGE", "x", "bad name", 2, 1, true).status, ACT_REFUSED);
}

}  // namespace
