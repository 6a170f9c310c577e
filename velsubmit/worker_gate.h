// Who may use velsubmit's one worker thread, apart from the window.
//
// A user action (Check, Toggle, Repair, Tidy, Reset, Launch, Submit) takes
// the worker for itself: the window is insensitive until it has ended, and
// a second action asked for meanwhile (a click that reached a button anyway,
// a timer) is refused, so two actions never run at once on one node table.
// The watches' refresh of the node display runs on the same worker but
// leaves the window sensitive: an action asked for while it runs is taken
// and waits for its end, so the click is not lost; a second one is refused
// as while an action runs. A refresh asked for while the worker is in use
// does not start (the caller asks again later).
#ifndef VELSUBMIT_WORKER_GATE_H
#define VELSUBMIT_WORKER_GATE_H

namespace velsubmit {

enum class action_start {
    refused,        // an action is already taken: this one does not run
    now,            // start it on the worker now
    after_refresh,  // a refresh runs: start it when refresh_ended() says so
};

class worker_gate {
public:
    action_start ask_action();
    // The action taken (started or waiting) has ended.
    void action_ended();
    // True when the refresh may start now.
    bool ask_refresh();
    // The refresh has ended: true when an action was waiting for it and
    // starts now (what the refresh would do next is left to that action).
    bool refresh_ended();

    // An action is taken: started, or waiting for the refresh.
    bool action_taken() const { return action_; }
    bool refreshing() const { return refresh_; }

private:
    bool action_ = false, refresh_ = false, waiting_ = false;
};

}  // namespace velsubmit

#endif
