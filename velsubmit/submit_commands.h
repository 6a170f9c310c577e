// Everything velsubmit does outside its window, as shell command texts and
// readers of what those commands print: reachability, PVM and job state of
// a node, PVM control, the tidy of a job's files, the launch of the parallel
// engine, the batch queue's submit and status, and the filling of queue
// script templates.
//
// Every name that comes from the deck, the user or the configuration enters
// a command as one single-quoted word; a command run on another node through
// the remote shell is quoted once for the node's shell and, whole, once more
// for the local one. Patterns are built from the bare job name (the deck's
// file name less a final ".inp") so that a directory never widens them, and
// no program is given a path or job name that begins with "-" (relative
// paths, and such names, are written from "./").
#ifndef VELSUBMIT_SUBMIT_COMMANDS_H
#define VELSUBMIT_SUBMIT_COMMANDS_H

#include "util/shown_bytes.h"

#include <string>
#include <vector>

#include "velsubmit/submit_config.h"

namespace velsubmit {

// PVM state of a node.
enum { PVM_UNKNOWN = -1, PVM_OFF = 0, PVM_ON = 1, PVM_TROUBLE = 2 };
// Job state of a node.
enum {
    JOB_UNKNOWN = -1,
    JOB_NOTHING = 0,
    JOB_SCRATCH = 1,
    JOB_RUNNING = 2,
    JOB_OUTPUT = 3,
    JOB_OUTPUT_SCRATCH = 4
};

// ---- names derived from the deck ----

// The deck's directory ("" when it is named without one) and its file part.
std::string deck_dir(const std::string &deck);
std::string deck_file(const std::string &deck);
// The bare job name: the file part less a final ".inp" (only that: the
// engine reads <job>.inp, so h2o.input.inp is job h2o.input).
std::string job_name_of(const std::string &deck);
// The deck's directory, or "." for a deck named without one.
std::string job_dir_or_dot(const std::string &deck);
// Why the deck name cannot be used ("" when it can): a name whose job name
// comes out empty, "." or ".." (a directory, such as "jobs/") would make
// every pattern <dir>/<job>.* match the directory's dotfiles, and a line
// end in the name would put lines of its own into a queue script. Every
// command below that is built from the deck is the empty text for such a
// name, and the runners run no empty command.
std::string refuse_deck(const std::string &deck);

// ---- reading command output ----

// Replies received, from the output of "ping -c 1 <node> | grep -i received":
// the number after the first ",", 0 without one.
int parse_ping_received(const std::string &out);
// The decimal integer at the start of out (after blanks), 0 when there is none.
int parse_leading_int(const std::string &out);
// PVM state from the daemon count b and the daemon-file count c.
int pvm_state_of(int b, int c);
// Node indices in the order of the PVM console's host list: the first word
// of each line, matched exactly against the node names (lowest index wins);
// hosts not in the table are skipped.
std::vector<int> parse_pvm_order(const std::string &out, const std::vector<std::string> &nodes);
// Processes shown per node when n + 1 processes are dealt one at a time over
// the nodes of order (n_nodes entries, all 0 for an empty order).
std::vector<int> spread_processes(int n, const std::vector<int> &order, int n_nodes);

// The job state of a node from what its tests printed: the engine process
// lines, the scratch listing and (local node only) whether <job>.out exists
// with the listing of the job's files. tooltip receives the text of the job
// icon that state shows.
int job_state_of(bool local, const std::string &procs, const std::string &scratch, bool out_exists,
                 const std::string &job_files, std::string &tooltip);

// ---- command texts ----

// The engine's job argument: the job name, "./"-prefixed when it begins
// with "-" so that the engine cannot read it as an option.
std::string engine_job_word(const std::string &job);
// The queue status command: the words of QUEUE_STAT_CMD: (command_words),
// each one quoted word; "" when none is configured.
std::string cmd_queue_status(const submit_config &cfg);

std::string cmd_ping(const std::string &node);
// The remote shell running inner on node: rsh 'node' 'inner'.
std::string cmd_remote(const submit_config &cfg, const std::string &node, const std::string &inner);
std::string cmd_daemon_count(const submit_config &cfg, const std::string &node);
std::string cmd_daemon_files(const submit_config &cfg, const std::string &node);
// Engine processes of the user: on the local node run directly, else remote.
std::string cmd_engine_procs(const submit_config &cfg, const std::string &node, bool local);
// The process ids of the user's engines, of any virtual machine (a queue
// job's too), that run the deck's job: working directory dir (absolute, as
// the kernel gives it) and the job as their last word. "" for a deck that
// names no job.
std::string cmd_deck_engines(const std::string &dir, const std::string &deck);
// The job's scratch files (through the remote shell unless local).
std::string cmd_scratch_listing(const submit_config &cfg, const std::string &node, bool local,
                                const std::string &deck);
std::string cmd_output_exists(const std::string &deck);
std::string cmd_job_files(const std::string &deck);
std::string cmd_pvm_conf_order();
// The console fed one line: "halt", "conf", "add <node>", "delete <node>".
std::string cmd_console(const submit_config &cfg, const std::string &line);
// Ends the user's own PVM daemons on a node and removes their files.
// Only daemons of the calling user are signalled (pkill -u), never every
// user's; the files are named with `id -u`, which every shell knows.
std::string cmd_kill_daemons_local(const submit_config &cfg);
std::string cmd_kill_daemons_remote(const submit_config &cfg, const std::string &node);
std::string cmd_remove_daemon_files_local(const submit_config &cfg);
std::string cmd_remove_daemon_files_remote(const submit_config &cfg, const std::string &node);
// The local tidy: the job files of the listed extensions, the queue's output
// and error files, the local scratch files and the SGE scripts; never the
// deck, .out or .log.
std::string cmd_tidy_local(const submit_config &cfg, const std::string &deck);
std::string cmd_tidy_remote(const submit_config &cfg, const std::string &node, const std::string &deck);
// Count of lines holding "Termination" in the file's last ten lines.
std::string cmd_termination_count(const std::string &file);
// The output filter piped through the compressor into <job>.vlgz.
std::string cmd_compress_output(const submit_config &cfg, const std::string &deck);
// The background launch of the engine in the deck's directory:
// cd 'dir' && engine -np n+1 'job' 2>&1 &
// (its standard output is console-messages: see run_launch)
std::string cmd_launch(const submit_config &cfg, const std::string &deck, int n);
// The queue submit command for a written script.
std::string cmd_submit(const submit_config &cfg, const std::string &script);

// Why a directory value cannot be used for removing files ("" when it can):
// tidy, kill and reset refuse an empty or relative scratch or PVM directory.
std::string refuse_directory(const char *key, const std::string &dir);
// Why the engine cannot be launched ("" when it can): VEL: must name an
// executable program (looked up along PATH when it has no "/").
std::string refuse_engine(const submit_config &cfg);

// ---- batch queue ----

struct status_line {
    long job_id = 0;
    double priority = 0;
    std::string name, owner, state, date, time;
    long slots = 0;
};

// One line of the queue status, "%d %f %s %s %s %s %s %d" as fields
// separated by white space: false when any of the eight is missing or not of
// its kind. Bounded (words over 300 characters refuse the line) and read
// with a decimal point whatever the locale.
bool parse_status_line(const std::string &line, status_line &st);
// True when the queue status lists any job: a line that begins, as the job
// lines of every status format do, with a job number and a priority (Grid
// Engine's qstat and qstat -f alike; their header, queue and separator lines
// do not).
bool status_lists_jobs(const std::string &status);
// True when name (from the status) is job's: equal, or equal to the first
// ten characters of a longer job name, as Grid Engine's qstat cuts them.
bool status_names_job(const std::string &name, const std::string &job);
// 1 when the status lists job in a running state (an "r" in its state).
bool job_running_in(const std::string &status, const std::string &job);

// A text of any bytes is shown as util/shown_bytes.h has it (shown_bytes),
// and read back with bytes_from_shown.

// True for a job name the queue scripts accept: [A-Za-z0-9._-], 1 to 49,
// not beginning with "-" (the queue would read an option) and not "." or "..".
bool valid_job_name(const std::string &name);

// One template line filled: the first "%JOB_NAME", "%PROC_NUM_PVM",
// "%PROC_NUM", "%INPUT_DIR" and "%INPUT_FNAME" replaced, in that order,
// each search over the template's own text (never inside an earlier
// replacement). The directory and file values are single-quoted words, so
// templates use the placeholders bare ("cd %INPUT_DIR"); a value that
// begins with "-" is written from "./" so that no command reads it as an
// option. The deck must be one refuse_deck accepts.
std::string fill_template_line(const std::string &line, const std::string &job, int n,
                               const std::string &deck);
// The whole template file filled; false with a message when it cannot be
// read or the deck is refused (refuse_deck).
bool fill_template(const std::string &template_path, const std::string &job, int n, const std::string &deck,
                   std::string &script, std::string &err);
// The queue job script's name as the pattern of names: <dir>/<queue>.<job>.<pid>.job.
std::string queue_script_name(const std::string &deck, const std::string &queue, long pid);
// Writes the queue job script text under a name of its own that nobody
// can have planted: <dir>/<queue>.<job>.<pid>.XXXXXX.job with six random
// characters, made with O_CREAT|O_EXCL|O_NOFOLLOW (never through a link,
// never over a file that exists), mode 0666 less the umask, written whole
// and synced before its name is handed on. True with the name in path;
// false with a message in err (the file then removed).
bool create_queue_script(const std::string &deck, const std::string &queue, long pid, const std::string &text,
                         std::string &path, std::string &err);

// Names of the queues of the comma-separated list that "qstat -f" shows in
// error (an "e" after the architecture word), run together.
std::string queue_errors(const std::string &qstat_f, const std::string &names);

// ---- running commands ----

// Runs cmd with /bin/sh -c, its standard output read to the end (at most
// 10000 bytes kept) within timeout_ms. On timeout the command's process group
// is ended and *timed_out set. Result the output ("" when nothing could run).
std::string shell_cmd(const std::string &cmd, int timeout_ms, bool *timed_out = nullptr);
// Runs cmd with /bin/sh -c, output to velsubmit's own (or out_fd), and waits at most
// timeout_ms. Result the exit status, 128+signal, or -1 (could not start or
// timed out; *timed_out tells which).
int run_cmd(const std::string &cmd, int timeout_ms, bool *timed_out = nullptr, int out_fd = -1);
// Runs the launch command of cmd_launch with a fresh console-messages in
// the deck's directory as its standard output (fresh_file_open: no link of
// another user is followed).
// Result as run_cmd; -1 with *why set when console-messages cannot be made.
int run_launch(const submit_config &cfg, const std::string &deck, int n, int timeout_ms,
               std::string *why = nullptr);
// run_cmd with the command's standard error read (at most 10000 bytes) into
// err_text instead of velsubmit's own.
int run_cmd_reading_errors(const std::string &cmd, int timeout_ms, std::string &err_text,
                           bool *timed_out = nullptr);

// The first max_lines lines of a program's text (its error output, the
// console messages) fit for a message box: at most 300 bytes a line, bytes
// that are not UTF-8 and control characters other than tabs shown as "?",
// each line ended by a newline.
std::string message_lines(const std::string &text, int max_lines);
// What the engine wrote into console-messages in the deck's directory, its
// first 20 lines as message_lines gives them ("" when there is nothing).
std::string console_messages(const std::string &deck);

}  // namespace velsubmit

#endif
