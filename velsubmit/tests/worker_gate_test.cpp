// The worker's rules: one action at a time, a refresh only on a free worker,
// an action asked for during a refresh waits for it and is then started.
#include <gtest/gtest.h>

#include <string>

#include "velsubmit/worker_gate.h"

using namespace velsubmit;

namespace {

// Plays the events of steps on a fresh gate and writes one letter per
// answer. Events: A ask an action, a the action ended, R ask a refresh,
// r the refresh ended. Answers: n start now, w wait for the refresh,
// x refused; y refresh starts, - it does not; s the waiting action starts,
// . nothing waits; _ for an ended action.
std::string play(const std::string &steps)
{
    worker_gate g;
    std::string out;
    for (char c : steps) {
        switch (c) {
            case 'A': {
                action_start s = g.ask_action();
                out += s == action_start::now ? 'n' : s == action_start::after_refresh ? 'w' : 'x';
                break;
            }
            case 'a':
                g.action_ended();
                out += '_';
                break;
            case 'R':
                out += g.ask_refresh() ? 'y' : '-';
                break;
            case 'r':
                out += g.refresh_ended() ? 's' : '.';
                break;
        }
    }
    return out;
}

TEST(WorkerGate, OneActionAtATimeAndARefreshOnlyOnAFreeWorker)
{
    const struct {
        const char *steps, *answers, *why;
    } cases[] = {
        {"AAaA", "nx_n", "a second action while one runs is refused; after its end one starts"},
        {"AAAa", "nxx_", "every further action is refused"},
        {"ARaR", "n-_y", "no refresh while an action runs"},
        {"RRrR", "y-.y", "one refresh at a time"},
        {"RAArR", "ywxs-", "an action during a refresh waits, a second is refused, the first starts"},
        {"RArAa", "ywsx_", "the waiting action, once started, still refuses others"},
        {"RrA", "y.n", "a refresh that ended leaves the worker free"},
        {"RAraRr", "yws_y.", "after the waiting action ended the worker is free for a refresh"},
    };
    for (const auto &c : cases) EXPECT_EQ(play(c.steps), c.answers) << c.steps << ": " << c.why;
}

TEST(WorkerGate, TellsWhatHoldsTheWorker)
{
    worker_gate g;
    EXPECT_FALSE(g.action_taken());
    EXPECT_FALSE(g.refreshing());
    ASSERT_TRUE(g.ask_refresh());
    ASSERT_EQ(g.ask_action(), action_start::after_refresh);
    EXPECT_TRUE(g.action_taken());
    EXPECT_TRUE(g.refreshing());
    EXPECT_TRUE(g.refresh_ended());
    EXPECT_TRUE(g.action_taken());
    EXPECT_FALSE(g.refreshing());
    g.action_ended();
    EXPECT_FALSE(g.action_taken());
}

}  // namespace
