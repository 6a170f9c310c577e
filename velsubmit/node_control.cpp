#include "velsubmit/node_control.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "velmol/core/job_files.h"

namespace velsubmit {

namespace {

std::string node_at(const submit_state &s, int node)
{
    if (node < 0 || node >= static_cast<int>(s.cfg.nodes.size())) return "";
    return node_name(s.cfg.nodes[node]);
}

bool is_local(const submit_state &s, int node)
{
    return node_at(s, node) == s.local_host;
}

std::string read_cmd(submit_state &s, const std::string &cmd, bool *late = nullptr)
{
    return shell_cmd(cmd, s.timeout_ms, late);
}

// Runs a command that is only run, not read; a command that did not end in
// time is named in *report.
void run(submit_state &s, const std::string &cmd, std::string *report, const char *what)
{
    bool late = false;
    run_cmd(cmd, s.timeout_ms, &late);
    if (late && report)
        *report += std::string(what) + " did not answer within " + std::to_string(s.timeout_ms / 1000) +
                   " s and was stopped.\n";
}

act_result confirm(const char *question)
{
    return act_result{ACT_CONFIRM, question};
}
act_result refused(const std::string &why)
{
    return act_result{ACT_REFUSED, why};
}
act_result done(const std::string &report)
{
    return act_result{report.empty() ? ACT_DONE : ACT_FAILED, report};
}

bool any_checked_running(submit_state &s)
{
    bool running = false;
    std::string tip;
    for (int n : s.valid_nodes)
        if (isdirty(s, n, tip) == JOB_RUNNING) running = true;
    return running;
}

// An engine of the user runs the deck's job here or on a checked node: a
// background run, or a queue job's, which the node displays leave out as
// another virtual machine's but whose files a launch would overwrite.
bool deck_job_running(submit_state &s)
{
    char *real = realpath(job_dir_or_dot(s.deck).c_str(), nullptr);
    if (!real) return false;
    const std::string inner = cmd_deck_engines(real, s.deck);
    free(real);
    if (inner.empty()) return false;
    if (!read_cmd(s, inner).empty()) return true;
    for (int n : s.valid_nodes)
        if (!is_local(s, n) && !read_cmd(s, cmd_remote(s.cfg, node_at(s, n), inner)).empty()) return true;
    return false;
}

// A halted daemon takes a few seconds to go: wait (bounded) until the node
// counts none, so the refresh after the action shows the state it led to.
void wait_daemons_gone(submit_state &s, const std::string &name)
{
    for (int i = 0; i < 50; i++) {
        if (parse_leading_int(read_cmd(s, cmd_daemon_count(s.cfg, name))) == 0) return;
        usleep(100000);
    }
}

void remote_kill(submit_state &s, int node, std::string *report)
{
    run(s, cmd_kill_daemons_remote(s.cfg, node_at(s, node)), report, "The remote shell");
}

}  // namespace

// ---- states ----

int is_node_connected(submit_state &s, int node)
{
    std::string name = node_at(s, node);
    if (name.empty()) return 0;
    return parse_ping_received(read_cmd(s, cmd_ping(name)));
}

namespace {

// The daemon count prints a number whatever it finds: no output at all
// means the remote shell itself did not run (no server, refused login), and
// the node's PVM state is unknown rather than off.
int pvm_state_read(submit_state &s, int node, bool *no_answer)
{
    if (no_answer) *no_answer = false;
    if (s.cfg.pvm_path.empty()) return PVM_UNKNOWN;
    std::string name = node_at(s, node);
    std::string count = read_cmd(s, cmd_daemon_count(s.cfg, name));
    if (count.find_first_of("0123456789") == std::string::npos) {
        if (no_answer) *no_answer = true;
        return PVM_UNKNOWN;
    }
    int b = parse_leading_int(count);
    if (b > 1) return PVM_TROUBLE;
    int c = parse_leading_int(read_cmd(s, cmd_daemon_files(s.cfg, name)));
    return pvm_state_of(b, c);
}

}  // namespace

int ispvmup(submit_state &s, int node)
{
    return pvm_state_read(s, node, nullptr);
}

namespace {

std::string gone_text(const std::string &name)
{
    return "The node " + name + " does not answer: it is shown unreachable.\n";
}

bool told(const submit_state &s, int node)
{
    for (int n : s.told_gone)
        if (n == node) return true;
    return false;
}

void forget_told(submit_state &s, int node)
{
    for (size_t i = 0; i < s.told_gone.size(); i++)
        if (s.told_gone[i] == node) s.told_gone.erase(s.told_gone.begin() + static_cast<long>(i--));
}

// Another node that is no longer there: no reply to ping, or a remote shell
// that does not run. It is shown unreachable and named in *why.
bool node_gone(submit_state &s, int node, std::string *why)
{
    if (is_local(s, node)) return false;
    bool no_answer = is_node_connected(s, node) == 0;
    if (!no_answer && !s.cfg.pvm_path.empty()) pvm_state_read(s, node, &no_answer);
    if (!no_answer) return false;
    if (s.show) s.show(node, PVM_UNKNOWN, JOB_NOTHING, "");
    if (why) *why += gone_text(node_at(s, node));
    return true;
}

}  // namespace

int isdirty(submit_state &s, int node, std::string &tooltip)
{
    tooltip.clear();
    if (s.cfg.pvm_path.empty()) return JOB_UNKNOWN;
    bool local = node == 0;
    std::string name = node_at(s, node);
    std::string procs = read_cmd(s, cmd_engine_procs(s.cfg, name, local));
    if (!procs.empty()) return job_state_of(local, procs, "", false, "", tooltip);
    // A deck that names no job file has no files to find.
    if (!refuse_deck(s.deck).empty()) return job_state_of(local, procs, "", false, "", tooltip);
    std::string scratch;
    if (!s.cfg.vel_scr.empty()) scratch = read_cmd(s, cmd_scratch_listing(s.cfg, name, local, s.deck));
    bool out_exists = false;
    std::string files;
    if (local) {
        out_exists = !read_cmd(s, cmd_output_exists(s.deck)).empty();
        if (out_exists) files = read_cmd(s, cmd_job_files(s.deck));
    }
    return job_state_of(local, procs, scratch, out_exists, files, tooltip);
}

std::vector<int> get_pvm_order(submit_state &s)
{
    return parse_pvm_order(read_cmd(s, cmd_pvm_conf_order()), s.cfg.nodes);
}

int queued_jobs(submit_state &s)
{
    if (s.cfg.queue_stat_cmd.size() <= 1) return 0;
    // The configured command, read for job lines: "qstat -f" lists the queues
    // also when no job is queued. A status that did not come in time may hide
    // jobs: counted as some, so that the caller asks rather than halts PVM.
    bool late = false;
    std::string status = read_cmd(s, cmd_queue_status(s.cfg), &late);
    return late || status_lists_jobs(status) ? 1 : 0;
}

std::string check_queue(submit_state &s)
{
    return read_cmd(s, cmd_queue_status(s.cfg));
}

int isjobdone(submit_state &s, const std::string &file)
{
    if (s.cfg.pvm_path.empty()) return -1;
    return parse_leading_int(read_cmd(s, cmd_termination_count(file)));
}

std::string refresh_node(submit_state &s, int node)
{
    std::string tip;
    // Another node's daemons first: when its remote shell does not run, the
    // job listings would only wait for it again.
    if (!is_local(s, node)) {
        bool no_answer = false;
        int p = pvm_state_read(s, node, &no_answer);
        if (no_answer) {
            if (s.show) s.show(node, PVM_UNKNOWN, JOB_NOTHING, "");
            if (told(s, node)) return "";
            s.told_gone.push_back(node);
            return gone_text(node_at(s, node));
        }
        forget_told(s, node);
        int j = isdirty(s, node, tip);
        if (s.show) s.show(node, p, j, tip);
        return "";
    }
    int j = isdirty(s, node, tip);
    int p = ispvmup(s, node);
    if (s.show) s.show(node, p, j, tip);
    return "";
}

std::string refresh_checked(submit_state &s)
{
    std::string said;
    for (int n : std::vector<int>(s.valid_nodes)) said += refresh_node(s, n);
    return said;
}

bool check_node(submit_state &s, int node, std::string *complaint)
{
    if (complaint) complaint->clear();
    if (is_node_connected(s, node) == 0) {
        if (s.show) s.show(node, PVM_UNKNOWN, JOB_NOTHING, "");
        if (complaint) *complaint = gone_text(node_at(s, node));
        return false;
    }
    std::string tip;
    int j = isdirty(s, node, tip);
    bool no_answer = false;
    int p = pvm_state_read(s, node, &no_answer);
    if (no_answer && complaint)
        *complaint = "The remote shell " + s.cfg.rsh + " gave no answer from " + node_at(s, node) +
                     ".\nIts PVM state is unknown: check RSH: in velsubmit.conf.\n";
    if (s.show) s.show(node, p, j, tip);
    auto listed = [&](int n) {
        for (int v : s.valid_nodes)
            if (v == n) return true;
        return false;
    };
    if (!listed(node)) s.valid_nodes.push_back(node);
    if (p == PVM_ON) {
        for (int n : get_pvm_order(s)) {
            if (listed(n)) continue;
            s.valid_nodes.push_back(n);
            refresh_node(s, n);
        }
    }
    return true;
}

// ---- actions ----

act_result toggle_pvm(submit_state &s, int node, bool confirmed)
{
    if (s.cfg.pvm_path.empty()) return done("");
    // A console adding or deleting a host that has gone waits for it.
    std::string gone;
    if (node_gone(s, node, &gone)) return act_result{ACT_FAILED, gone};
    if (!confirmed) {
        std::string tip;
        if (isdirty(s, node, tip) == JOB_RUNNING)
            return confirm(
                "A PVM VEL job is currently executing.\nStopping PVM will kill the job.\n  Are you sure?\n");
        if (queued_jobs(s))
            return confirm(
                "There are jobs in the SGE queue.\nStopping PVM will interfere with any \n"
                "queued jobs which use PVM.\n  Are you sure?\n");
    }
    std::string why = refuse_directory("PVM_TMP", s.cfg.pvm_tmp);
    int p = ispvmup(s, node);
    std::string report;
    if (is_local(s, node)) {
        if (p == PVM_ON) {
            if (!why.empty()) return refused(why);
            run(s, cmd_console(s.cfg, "halt"), &report, "The PVM console");
            run(s, cmd_remove_daemon_files_local(s.cfg), &report, "Removing the daemon files");
            wait_daemons_gone(s, node_at(s, node));
        } else {
            run(s, cmd_console(s.cfg, "conf"), &report, "The PVM console");
        }
    } else {
        std::string name = node_at(s, node);
        if (p == PVM_ON) {
            if (!why.empty()) return refused(why);
            run(s, cmd_console(s.cfg, "delete " + name), &report, "The PVM console");
            run(s, cmd_remove_daemon_files_remote(s.cfg, name), &report, "The remote shell");
            wait_daemons_gone(s, name);
        } else {
            run(s, cmd_console(s.cfg, "add " + name), &report, "The PVM console");
            refresh_node(s, 0);
        }
    }
    refresh_node(s, node);
    return done(report);
}

act_result kill_pvm(submit_state &s, int node, bool confirmed)
{
    if (s.cfg.pvm_path.empty()) return done("");
    std::string gone;
    if (node_gone(s, node, &gone)) return act_result{ACT_FAILED, gone};
    if (!confirmed)
        return confirm("This will attempt to kill all\npvm daemons executing on this node.\nAre you sure?\n");
    std::string why = refuse_directory("PVM_TMP", s.cfg.pvm_tmp);
    if (!why.empty()) return refused(why);
    std::string report;
    if (!is_local(s, node)) {
        remote_kill(s, node, &report);
    } else {
        run(s, cmd_console(s.cfg, "halt"), &report, "The PVM console");
        run(s, cmd_kill_daemons_local(s.cfg), &report, "Ending the daemons");
    }
    wait_daemons_gone(s, node_at(s, node));
    refresh_checked(s);
    return done(report);
}

act_result reset_pvm(submit_state &s, bool confirmed)
{
    if (s.cfg.pvm_path.empty()) return done("");
    if (!confirmed) {
        bool running = any_checked_running(s);
        if (queued_jobs(s))
            return confirm(
                "There are jobs in the SGE queue.\nResetting PVM will interfere with any \n"
                "queued jobs which use PVM.  Are you sure?\n");
        if (running)
            return confirm(
                "There are VEL jobs which use PVM currently\nexecuting.  Resetting PVM kill these jobs.\n"
                "Are you sure?\n");
    }
    std::string why = refuse_directory("PVM_TMP", s.cfg.pvm_tmp);
    if (!why.empty()) return refused(why);
    std::string report;
    run(s, cmd_console(s.cfg, "halt"), &report, "The PVM console");
    run(s, cmd_remove_daemon_files_local(s.cfg), &report, "Removing the daemon files");
    wait_daemons_gone(s, s.local_host);
    for (int n : s.valid_nodes)
        if (!is_local(s, n)) remote_kill(s, n, &report);
    refresh_checked(s);
    return done(report);
}

act_result tidy_job(submit_state &s, bool confirmed)
{
    if (!confirmed) {
        bool running = any_checked_running(s);
        if (queued_jobs(s))
            return confirm(
                "There are jobs in the SGE queue.  Tidying\nthe job may interfere with queued VEL jobs\n"
                "Are you sure?\n");
        if (running)
            return confirm(
                "There are executing VEL jobs.  Tidying\nthe job may interfere with these jobs.\n"
                "Are you sure?\n");
    }
    // The scratch patterns are <VEL_SCR>/<job>.*: without an absolute
    // directory, or without a job name, they would reach other files.
    std::string why = refuse_deck(s.deck);
    if (why.empty()) why = refuse_directory("VEL_SCR", s.cfg.vel_scr);
    if (!why.empty()) return refused(why);
    std::string report;
    run(s, cmd_tidy_local(s.cfg, s.deck), &report, "Removing the job files");
    for (int n : std::vector<int>(s.valid_nodes)) {
        run(s, cmd_tidy_remote(s.cfg, node_at(s, n), s.deck), &report, "The remote shell");
        refresh_node(s, n);
    }
    return done(report);
}

act_result launch_job(submit_state &s, int n, bool confirmed)
{
    std::string bad = refuse_deck(s.deck);
    if (!bad.empty()) return refused(bad);
    if (!file_exists(s.deck.c_str())) return refused("Unable to open input file:\n" + s.deck + "\n");
    if (n == 0) return refused("Select at least one processor to execute the job!\n");
    std::string why = refuse_engine(s.cfg);
    if (!why.empty()) return refused(why);
    if (!confirmed) {
        // The engine would send tasks to a host that has gone.
        std::string gone;
        for (int node : std::vector<int>(s.valid_nodes)) node_gone(s, node, &gone);
        if (!gone.empty())
            return act_result{ACT_CONFIRM,
                              gone + "Tasks the engine sends there cannot run.\n  Launch anyway?\n"};
    }
    if (!confirmed && (any_checked_running(s) || deck_job_running(s)))
        return confirm(
            "A VEL job is already executing.\nA second job of the same name would overwrite\n"
            "its files.  Are you sure?\n");
    s.launched_at = static_cast<long>(time(nullptr));
    s.outcome_told = false;
    int rc = run_launch(s.cfg, s.deck, n, s.timeout_ms, &why);
    if (rc != 0)
        return act_result{ACT_FAILED, "Unable to launch the VEL job " + job_name_of(s.deck) + ".\n" + why};
    return act_result{
        ACT_DONE, "VEL job " + job_name_of(s.deck) + " launched on " + std::to_string(n) + " processors."};
}

namespace {

std::string job_output(const submit_state &s)
{
    return job_dir_or_dot(s.deck) + "/" + job_name_of(s.deck) + ".out";
}

// The engine's error line the job's output ends on, when the engine wrote
// that output since the launch (an older one is an earlier run's).
std::string launch_error(const submit_state &s)
{
    std::string out = job_output(s);
    struct stat st;
    if (stat(out.c_str(), &st) != 0 || static_cast<long>(st.st_mtime) < s.launched_at) return "";
    return velmol::job_error_line(out.c_str());
}

std::string failed_text(const submit_state &s, const std::string &error)
{
    std::string msg = "The VEL job " + job_name_of(s.deck) + " failed:\n" + error + "\n";
    std::string console = console_messages(s.deck);
    if (!console.empty()) msg += "console-messages:\n" + console;
    return msg;
}

}  // namespace

std::string launch_outcome(submit_state &s)
{
    if (read_cmd(s, cmd_engine_procs(s.cfg, s.local_host, true)).size()) return "";
    std::string error = launch_error(s);
    if (!error.empty()) {
        s.outcome_told = true;
        return failed_text(s, error);
    }
    if (isjobdone(s, job_output(s)) > 0) return "";
    std::string console = console_messages(s.deck);
    std::string msg = "The VEL job " + job_name_of(s.deck) + " is not running.\n";
    if (!console.empty()) msg += "console-messages:\n" + console;
    s.outcome_told = true;
    return msg;
}

bool finish_watch_tick(submit_state &s, std::string *complaint)
{
    for (size_t i = 0; i < s.cfg.nodes.size(); i++) {
        if (node_name(s.cfg.nodes[i]) != s.local_host) continue;
        std::string tip;
        if (isdirty(s, static_cast<int>(i), tip) == JOB_RUNNING) return true;
        break;
    }
    std::string said = refresh_checked(s);
    if (s.launched_at > 0 && !s.outcome_told) {
        std::string error = launch_error(s);
        if (!error.empty()) said += failed_text(s, error);
        s.outcome_told = true;
    }
    if (complaint) *complaint += said;
    return false;
}

act_result submit_job(submit_state &s, const std::string &queue, const std::string &script_text,
                      const std::string &job_name, int n, long pid, bool)
{
    std::string bad = refuse_deck(s.deck);
    if (!bad.empty()) return refused(bad);
    if (!file_exists(s.deck.c_str())) return refused("Unable to open input file:\n" + s.deck + "\n");
    if (!valid_job_name(job_name))
        return refused(
            "The job name may hold only letters, digits, \".\", \"_\" and \"-\",\nand may not begin with "
            "\"-\" or be \".\" or \"..\".\n");
    std::string script, err;
    if (!create_queue_script(s.deck, queue, pid, script_text, script, err))
        return act_result{ACT_FAILED, err};
    if (n < 1) return done("");
    // PVM is left as it is: the job script starts and halts a virtual machine
    // of its own inside the job, so a submission the queue refuses has
    // stopped nothing.
    std::string why;
    bool late = false;
    int rc = run_cmd_reading_errors(cmd_submit(s.cfg, script), s.timeout_ms, why, &late);
    if (rc != 0) {
        // A submit cut off at its limit may have handed the job over before
        // it was stopped: a second submission would run it twice.
        const std::string look = s.cfg.queue_stat_cmd.empty() ? "qstat" : s.cfg.queue_stat_cmd;
        std::string msg = late ? "The queue did not answer within " + std::to_string(s.timeout_ms / 1000) +
                                     " s.\nThe job may have been queued all the same: look for it with\n" +
                                     look + " before submitting it again.\n"
                               : "The queue did not accept the job (status " + std::to_string(rc) + ").\n";
        return act_result{ACT_FAILED, msg + message_lines(why, 5) + "(script: " + script + ")"};
    }
    refresh_checked(s);
    return act_result{ACT_DONE, "VEL job " + job_name_of(s.deck) + " queued for execution on " +
                                    std::to_string(n) + " processors.\n(script: " + script + ")"};
}

}  // namespace velsubmit
