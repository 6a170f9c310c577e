// A child process followed from the GLib main loop.
//
// child_run_start starts a command line through the launcher and watches the
// read end of its output: whole lines go to the line routine as they arrive
// (a line cut by the pipe is kept until its end comes), and end of output
// goes once to the end routine. The main loop never blocks on the child: its
// input is written from a watch too. child_run_cancel ends the child and
// what its shell started (SIGTERM to its process group, SIGKILL after
// kill_grace_ms from a timeout). The run waits for the child with a GLib
// child watch, so the launcher is told not to.
//
// A caller ends its exchange at its protocol's final line, or at end of
// output: end of output without that line is a failure, and the caller says
// so. It never decides on process_alive alone.
#ifndef VELMOL_GLIB_CHILD_RUN_H
#define VELMOL_GLIB_CHILD_RUN_H

#include <cstddef>
#include <string>

namespace velmol {

struct child_run;

// One line of the child's output, without its ending. last is 1 for the
// final piece of the output when it had no line ending (a cut line the
// caller may refuse), else 0.
typedef void (*child_run_line_fn)(child_run *run, const std::string &line, int last, void *data);

// The child's output has ended (every holder of the pipe has closed it), or
// Cancel has taken effect: cancelled tells which. Called once per run; no
// line follows it.
typedef void (*child_run_end_fn)(child_run *run, int cancelled, void *data);

// Starts command (/bin/sh -c). input, when given, is written into the
// child's standard input without blocking and the input is closed after it;
// with no input the child's input is left open for child_run_input_fd. Null
// when the child cannot be started (the launcher has said why).
child_run *child_run_start(const char *command, const char *input, size_t input_len,
                           child_run_line_fn on_line, child_run_end_fn on_end, void *data);

// The write end of the child's input when child_run_start had no input
// (blocking; for writers that write into a descriptor), else -1.
int child_run_input_fd(child_run *run);

// Closes the child's input (the child sees its end).
void child_run_close_input(child_run *run);

// Ends the child and its process group. No line is delivered after it; the
// end routine is called with cancelled 1 when the output has ended (at once
// for a child that dies of SIGTERM; else after the SIGKILL). Nothing when
// the output has already ended.
void child_run_cancel(child_run *run);

// Process id of the shell (leader of the child's process group).
int child_run_pid(const child_run *run);

// 1 once the child has been waited for; its wait status in *status.
int child_run_exited(const child_run *run, int *status);

// 1 once end of output was delivered.
int child_run_ended(const child_run *run);

// Releases the run: no routine is called after it. A child still running is
// cancelled; the record itself goes when the child has been waited for.
// May be called from inside the line and end routines.
void child_run_free(child_run *run);

// Starts a program nobody waits for (a viewer, an editor, the help
// viewer) as launch_ext_app does, with the same descriptors handed back;
// a GLib child watch reaps it as soon as it ends, so that no ended program
// stays in the process table. The launcher's table does not hold it:
// kill_ext_app and process_alive leave it to the watch. -1 when it cannot
// be started (the launcher has said why).
int launch_ext_app_reaped(const char *command, int *read_fd, int *write_fd);

// The child watch of launch_ext_app_reaped for a child started with
// CALLER_REAPS by other means.
void reap_when_ended(int pid);

}  // namespace velmol

#endif
