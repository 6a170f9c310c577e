// The queue tabs' status pacing and watches, on listings as Grid Engine's
// "qstat -f" prints them (the layout copied from a real one-host queue).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velsubmit/queue_watch.h"

using namespace velsubmit;

namespace {

const std::string kHead =
    "queuename                      qtype resv/used/tot. load_avg arch          states\n"
    "---------------------------------------------------------------------------------\n"
    "all.q@vm                       BIP   0/3/8          15.84    lx-amd64      \n";
const std::string kPendingHead =
    "\n############################################################################\n"
    " - PENDING JOBS - PENDING JOBS - PENDING JOBS - PENDING JOBS - PENDING JOBS\n"
    "############################################################################\n";
const std::string kOther =
    "      4 0.50000 bigjob     root         r     12/15/2026 21:02:52     8        \n";

std::string queued()
{
    return kHead + kOther + kPendingHead +
           "      5 0.25000 h2o_window root         qw    12/15/2026 21:02:31     3        \n";
}
std::string transferring()
{
    return kHead + kOther +
           "      5 0.25000 h2o_window root         t     12/15/2026 21:02:31     3        \n";
}
std::string running()
{
    return kHead + kOther +
           "      5 0.25000 h2o_window root         r     12/15/2026 21:02:31     3        \n";
}
std::string gone()
{
    return kHead + kOther;
}

TEST(QueueWatch, StatusPauseStretchesWithASlowCommand)
{
    struct {
        int took, pause;
    } cases[] = {{0, 2000}, {100, 1900}, {1000, 1000}, {1500, 1500}, {3300, 3300}, {5000, 5000}, {-7, 2000}};
    for (auto c : cases) EXPECT_EQ(queue_status_delay_ms(kQueuePeriodMs, c.took), c.pause) << c.took;
}

TEST(QueueWatch, ListedInAnyStateButOnlyAsItsOwnName)
{
    EXPECT_TRUE(job_listed_in(queued(), "h2o_window_job"));
    EXPECT_TRUE(job_listed_in(running(), "h2o_window"));
    EXPECT_FALSE(job_listed_in(gone(), "h2o_window_job"));
    EXPECT_FALSE(job_listed_in(queued(), "h2o_wind"));  // a shorter name is another job
    EXPECT_FALSE(job_listed_in("", "h2o"));
}

// Each run: the statuses the watch is given in turn, the phase after each
// and whether it asked for the nodes' refresh. Every order Grid Engine can
// show between two calls is a legal one.
TEST(QueueWatch, EveryLegalOrderOfStatesEndsTheWatch)
{
    struct step {
        std::string status;
        int phase;
        bool refresh;
    };
    const std::string job = "h2o_window_job";
    std::vector<std::vector<step>> runs = {
        // queued, transferred, running, ended
        {{queued(), WATCH_START, false},
         {transferring(), WATCH_START, false},
         {running(), WATCH_STOP, false},
         {running(), WATCH_STOP, true},
         {running(), WATCH_STOP, false},
         {gone(), WATCH_NONE, true}},
        // running at the first call: the queued state passed before it
        {{running(), WATCH_STOP, false}, {gone(), WATCH_NONE, true}},
        // queued, then already gone: it ran between two calls
        {{queued(), WATCH_START, false}, {gone(), WATCH_NONE, true}},
        // not listed yet (the queue is slow to show it), then queued and run
        {{gone(), WATCH_START, false},
         {queued(), WATCH_START, false},
         {running(), WATCH_STOP, false},
         {gone(), WATCH_NONE, true}},
        // the stop watch refreshes every fourth tick, and once more at the end
        {{running(), WATCH_STOP, false},
         {running(), WATCH_STOP, true},
         {running(), WATCH_STOP, false},
         {running(), WATCH_STOP, false},
         {running(), WATCH_STOP, false},
         {running(), WATCH_STOP, true},
         {queued(), WATCH_NONE, true}},
    };
    for (size_t r = 0; r < runs.size(); r++) {
        queue_watch w;
        queue_watch_submitted(w);
        for (size_t i = 0; i < runs[r].size(); i++) {
            bool refresh = queue_watch_tick(w, runs[r][i].status, job);
            EXPECT_EQ(w.phase, runs[r][i].phase) << "run " << r << " step " << i;
            EXPECT_EQ(refresh, runs[r][i].refresh) << "run " << r << " step " << i;
        }
    }
}

// A job never seen in the queue keeps its start watch (the status command
// may not show it under that name), and a watch not started does nothing.
TEST(QueueWatch, NeverListedKeepsWaitingAndIdleDoesNothing)
{
    queue_watch w;
    queue_watch_submitted(w);
    for (int i = 0; i < 5; i++) EXPECT_FALSE(queue_watch_tick(w, gone(), "h2o_window_job"));
    EXPECT_EQ(w.phase, WATCH_START);
    queue_watch idle;
    EXPECT_FALSE(queue_watch_tick(idle, running(), "h2o_window_job"));
    EXPECT_EQ(idle.phase, WATCH_NONE);
}

}  // namespace
