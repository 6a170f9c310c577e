// The queue tabs' reading of the batch queue's status, apart from the
// window: when the next status call starts, and what a start or stop watch
// does with one status text.
//
// One status call runs at a time for the whole window; its text serves
// every queue view and every watch. A slow status command stretches the
// pause after it, so the command never runs more than about half the time.
#ifndef VELSUBMIT_QUEUE_WATCH_H
#define VELSUBMIT_QUEUE_WATCH_H

#include <string>

namespace velsubmit {

// The status period when the command is quick.
constexpr int kQueuePeriodMs = 2000;

// The pause after a status call that took took_ms: what is left of the
// period, but never less than the call itself took.
int queue_status_delay_ms(int period_ms, int took_ms);

// True when status holds a counting line of job (any state).
bool job_listed_in(const std::string &status, const std::string &job);

// A queue tab's watch of its submitted job.
enum { WATCH_NONE = 0, WATCH_START = 1, WATCH_STOP = 2 };

struct queue_watch {
    int phase = WATCH_NONE;
    bool listed = false;  // the job's line was seen since the submission
    int stop_ticks = 0;   // ticks of the stop watch
};

// Starts the start watch for a job just submitted.
void queue_watch_submitted(queue_watch &w);

// One status text for the watch looking for job. The start watch hands over
// to the stop watch once the job runs; a job seen listed that has left the
// queue without being seen running (it started and ended between two
// status calls) ends the watch as the stop watch would. The stop watch
// ends once the job no longer runs. Result true when the checked nodes are
// to be refreshed (every fourth stop-watch tick and at the end of a watch).
bool queue_watch_tick(queue_watch &w, const std::string &status, const std::string &job);

}  // namespace velsubmit

#endif
