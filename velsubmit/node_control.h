// velsubmit's actions on the nodes, the job and the queue, apart from the
// window: node checks and refreshes, PVM toggle, repair and reset, the tidy
// of a job's files, the background launch and the queue submission.
//
// The window supplies a node display (show) and asks the user where an
// action needs confirmation: an action that would need it returns
// ACT_CONFIRM with the question in text, and is called again with
// confirmed set once the user said Yes. Every command is bounded by
// timeout_ms, so a node or console that does not answer is reported, never
// waited for without end; the window runs these calls off its own thread.
#ifndef VELSUBMIT_NODE_CONTROL_H
#define VELSUBMIT_NODE_CONTROL_H

#include <functional>
#include <string>
#include <vector>

#include "velsubmit/submit_commands.h"
#include "velsubmit/submit_config.h"

namespace velsubmit {

struct submit_state {
    submit_config cfg;
    std::string local_host;        // as the system reports it
    std::string deck;              // the deck name as given on the command line
    std::vector<int> valid_nodes;  // checked nodes, in the order checked
    int timeout_ms = 20000;
    // Nodes already reported unreachable by a refresh: told once, until
    // they answer again.
    std::vector<int> told_gone;
    // The node display: PVM state, job state and the job icon's tooltip.
    std::function<void(int node, int pvm, int job, const std::string &tooltip)> show;
    // The last launch: when it was made (seconds since the epoch), and
    // whether what it came to has been told.
    long launched_at = 0;
    bool outcome_told = false;
};

// What an action came to.
enum { ACT_DONE = 0, ACT_CONFIRM = 1, ACT_REFUSED = 2, ACT_FAILED = 3 };

struct act_result {
    int status = ACT_DONE;
    std::string text;  // the question (ACT_CONFIRM) or the message to show
};

// ---- states ----
int is_node_connected(submit_state &s, int node);
int ispvmup(submit_state &s, int node);
int isdirty(submit_state &s, int node, std::string &tooltip);
std::vector<int> get_pvm_order(submit_state &s);
// 1 when the configured status command lists any job (status_lists_jobs),
// or did not answer in time; 0 without a configured status command.
int queued_jobs(submit_state &s);
std::string check_queue(submit_state &s);
// Lines holding "Termination" among the file's last ten, or -1.
int isjobdone(submit_state &s, const std::string &file);

// A refresh of another node whose remote shell gives no answer (the host
// has gone) shows it unreachable without asking more of it, and says so in
// the text returned, once until it answers again; else the text is empty.
std::string refresh_node(submit_state &s, int node);
std::string refresh_checked(submit_state &s);

// The " Check " button: a node that answers is displayed and enters the
// checked list; when its PVM runs, every host of the virtual machine that
// is in the table joins in PVM order. Result false for a node that does not
// answer (displayed as unknown, not listed; complaint, when given, says it
// does not answer). A node that answers ping but not the remote shell
// shows an unknown PVM state, and complaint says so; else it is emptied.
bool check_node(submit_state &s, int node, std::string *complaint = nullptr);

// ---- actions ----
// Toggle and Repair of a node other than this host first ask whether it is
// still there (ping and the remote shell): a node that has gone is shown
// unreachable and the action is ACT_FAILED with a message, nothing done.
act_result toggle_pvm(submit_state &s, int node, bool confirmed);
act_result kill_pvm(submit_state &s, int node, bool confirmed);
act_result reset_pvm(submit_state &s, bool confirmed);
act_result tidy_job(submit_state &s, bool confirmed);
// Launch with n processes shown (n + 1 started). Unconfirmed, the checked
// nodes other than this host are asked first: those that have gone are
// shown unreachable and named in a question.
act_result launch_job(submit_state &s, int n, bool confirmed);
// What to tell after a launch once the engine had time to start: "" when an
// engine process runs or the job has ended normally, else a message: the
// engine's error line that the job's output (written since the launch)
// ends on, or that the job is not running, with the console messages'
// complaint.
std::string launch_outcome(submit_state &s);
// One tick of the finish watch of a background job (every 4000 ms): true
// to keep watching while an engine runs on the local host; else the checked
// nodes are refreshed and the watch ends (false); what that refresh says
// of nodes that have gone is added to *complaint when given, and so is the
// engine's error line of a job that failed after launch_outcome looked.
bool finish_watch_tick(submit_state &s, std::string *complaint = nullptr);
// Submit the script text of a queue tab (queue name SGE, PBS or DQS) for the
// typed job name with n processes: the script is written under a name of
// its own (create_queue_script, pid in its name) and handed to the submit
// command. PVM is not touched (the job script runs a virtual machine of its
// own); a refusal is ACT_FAILED with the queue's first lines of standard
// error. Nothing asks, so confirmed is not used.
act_result submit_job(submit_state &s, const std::string &queue, const std::string &script_text,
                      const std::string &job_name, int n, long pid, bool confirmed);

}  // namespace velsubmit

#endif
