/*
 * Arbitrates the worker through three plain flags without a lock, so calls must not overlap across
 * threads.
 */
#include "velsubmit/worker_gate.h"

namespace velsubmit {

action_start worker_gate::ask_action()
{
    if (action_) return action_start::refused;
    action_ = true;
    if (refresh_) {
        waiting_ = true;
        return action_start::after_refresh;
    }
    return action_start::now;
}

void worker_gate::action_ended()
{
    action_ = false;
    waiting_ = false;
}

bool worker_gate::ask_refresh()
{
    if (action_ || refresh_) return false;
    refresh_ = true;
    return true;
}

bool worker_gate::refresh_ended()
{
    refresh_ = false;
    // Read before the reset, so a waiting action is started once; action_ stays set until
    // action_ended().
    bool start = waiting_;
    waiting_ = false;
    return start;
}

}  // namespace velsubmit
