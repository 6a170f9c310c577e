/*
 * Paces the status calls and steps a queue_watch, armed by queue_watch_submitted, through its
 * phases, one status text per tick; what carries over between ticks lives in that struct.
 */
#include "velsubmit/queue_watch.h"

#include <sstream>

#include "velsubmit/submit_commands.h"

namespace velsubmit {

int queue_status_delay_ms(int period_ms, int took_ms)
{
    if (took_ms < 0) took_ms = 0;
    int rest = period_ms - took_ms;
    // With a period of 2000, a call of 500 ms gives 1500, and one of 1500 gives 1500, not 500.
    return rest > took_ms ? rest : took_ms;
}

bool job_listed_in(const std::string &status, const std::string &job)
{
    std::istringstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        status_line st;
        if (parse_status_line(line, st) && status_names_job(st.name, job)) return true;
    }
    return false;
}

void queue_watch_submitted(queue_watch &w)
{
    w.phase = WATCH_START;
    w.listed = false;
}

bool queue_watch_tick(queue_watch &w, const std::string &status, const std::string &job)
{
    if (w.phase == WATCH_START) {
        if (job_running_in(status, job)) {
            w.phase = WATCH_STOP;
            w.stop_ticks = 0;
            return false;
        }
        bool listed = job_listed_in(status, job);
        // Absence counts only after an earlier tick saw the job, as a new submission may not be
        // listed yet.
        if (w.listed && !listed) {
            w.phase = WATCH_NONE;
            return true;
        }
        if (listed) w.listed = true;
        return false;
    }
    if (w.phase == WATCH_STOP) {
        // Tested before the increment, so the first stop tick refreshes, then the fifth.
        bool refresh = w.stop_ticks % 4 == 0;
        w.stop_ticks++;
        if (!job_running_in(status, job)) {
            w.phase = WATCH_NONE;
            return true;
        }
        return refresh;
    }
    return false;
}

}  // namespace velsubmit
