// Child processes of velmol.
//
// Every program velmol runs (engine, optimizers, symmetrizer, superimposer,
// converters, velpoint, the help viewer, further velmol processes) goes
// through launch_ext_app: /bin/sh -c <command line>, with the child's
// standard input and standard output on two pipes. The caller writes the
// child's input, closes the write end, reads the child's lines with get_line
// (blocking descriptor) or child_lines (non-blocking descriptor, see
// child_lines.h) and closes the read end.
//
// Each child is its own process group, so the programs its shell starts are
// signalled together with it. An exchange ends at the child's final protocol
// line or at end of its output (which, without that line, is a failure);
// never on process_alive alone, which cannot tell a child that is about to
// write from one that has ended.
//
// Any file name or user-given word that is put into a command line must be
// quoted with shell_quote first, so that the shell sees it as one word and
// never expands anything inside it.
#ifndef VELMOL_CORE_LAUNCHER_H
#define VELMOL_CORE_LAUNCHER_H

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace velmol {

// Starts "/bin/sh -c command". On success returns the child's process id
// (> 0) and sets *read_fd to the read end of the child's standard output and
// *write_fd to the write end of its standard input. On failure prints the
// reason on standard error, returns -1 and leaves both out arguments alone.
// The descriptors are close-on-exec, so later children do not inherit them.
// SIGPIPE is ignored from the first launch on, so a write into the pipe of a
// child that has gone returns an error instead of ending velmol.
// The child is reaped by the launcher (launch_ext_app, and process_alive,
// kill_ext_app and reap_ext_apps later).
int launch_ext_app(const char *command, int *read_fd, int *write_fd);

// Who waits for a child: exactly one party may, or the other's wait fails
// or takes the exit status away.
enum launch_reaper {
    LAUNCHER_REAPS = 0,  // the launcher's table (launch_ext_app)
    CALLER_REAPS = 1,    // the caller (a GLib child watch, waitpid): the
                         // launcher never waits for this child
};

// launch_ext_app with the reaper chosen.
int launch_ext_app_reaped_by(const char *command, int *read_fd, int *write_fd, int reaper);

// launch_ext_app for a child whose standard output and standard error go
// to files the caller opened (fresh_file_open: a shell redirection would
// follow a link planted in a directory others write): out_fd and err_fd
// become its descriptors 1 and 2, and the caller closes its own copies.
// Only *write_fd (the child's standard input) is handed back.
int launch_ext_app_to(const char *command, int out_fd, int err_fd, int *write_fd);

// 1 while the process exists and has not ended: every state in
// /proc/<pid>/status except zombie (Z) and dead (X) counts, so a child in
// disk sleep (D), stopped or traced is alive. 0 for a missing process. A
// child the launcher reaps is reaped here once it has ended.
int process_alive(int pid);

// process_alive's reading of one /proc/<pid>/status text: 1 when its
// "State:" line names a state other than Z or X, 0 otherwise (also when
// there is no such line).
int status_text_alive(const char *status_text);

// Ends a child: SIGTERM to it, to its process group and to every process
// below it, so programs get the chance to remove their temporary files;
// SIGKILL to all of them when they have not gone after a short grace
// (kill_grace_ms). 1 when the first signal reached the process, 0 when the
// system refused it (gone, or pid not positive). A child the launcher reaps
// is reaped; one its caller reaps is left to the caller. Blocks for at most
// the grace and a short wait for the kill: the windows use
// signal_ext_app from a main-loop timeout instead.
int kill_ext_app(int pid);

// Grace between SIGTERM and SIGKILL, in milliseconds.
enum { kill_grace_ms = 150 };

// Sends sig to pid, to the process group pid leads (when it leads one) and
// to every process below pid. Never blocks. 1 when pid itself or its group
// received the signal, else 0.
int signal_ext_app(int pid, int sig);

// 1 while pid or any member of the process group it leads has not ended
// (zombies do not count), else 0.
int ext_app_group_alive(int pid);

// Waits until a child the launcher reaps has ended and reaps it. Returns its
// wait status, or -1 when pid is not such a child.
int wait_ext_app(int pid);

// Reads one line from a blocking fd, one byte at a time, and stores at most
// size - 1 bytes of it in buf followed by a NUL. The line ends at line feed,
// carriage return or NUL (consumed, not stored), at end of file or on an
// error. Bytes of a line beyond the buffer are read and dropped. Returns the
// number of bytes stored. On a non-blocking descriptor it would return half
// a line as a line and could not tell end of output from "nothing yet":
// readers of non-blocking descriptors use child_lines instead.
int get_line(int fd, char *buf, int size);

// Writes all len bytes into fd (retrying short writes and interrupts).
// Returns len, or -1 when the pipe is closed or another error occurs.
long write_child(int fd, const void *data, size_t len);

// Same for a NUL-terminated text.
long write_child_text(int fd, const char *text);

// Quotes one word for /bin/sh: the word inside single quotes, every ' inside
// written as '\''. "a b" -> 'a b', "it's" -> 'it'\''s', "" -> ''.
std::string shell_quote(const char *word);

// The same into a caller's buffer. Returns the length written (without the
// NUL), or -1 when the buffer is too small (out is then an empty string).
int shell_quote_buf(const char *word, char *out, size_t size);

// Reaps every launched child that has ended (never blocks). Called by the
// routines above; callers may call it after reading a child's end of file.
void reap_ext_apps(void);

// Forgets the table of launched children (for tests).
void launcher_reset(void);

}  // namespace velmol

#endif
