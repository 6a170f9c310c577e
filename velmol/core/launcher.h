// Child processes of velmol.
//
// Every program velmol runs (engine, optimizers, symmetrizer, superimposer,
// converters, velpoint, the help viewer, further velmol processes) goes
// through launch_ext_app: /bin/sh -c <command line>, with the child's
// standard input and standard output on two pipes. The caller writes the
// child's input, closes the write end, reads the child's lines with get_line
// and closes the read end.
//
// Any file name or user-given word that is put into a command line must be
// quoted with shell_quote first, so that the shell sees it as one word and
// never expands anything inside it.
#ifndef VELMOL_CORE_LAUNCHER_H
#define VELMOL_CORE_LAUNCHER_H

#include <cstddef>
#include <string>
#include <sys/types.h>

// Starts "/bin/sh -c command". On success returns the child's process id
// (> 0) and sets *read_fd to the read end of the child's standard output and
// *write_fd to the write end of its standard input. On failure prints the
// reason on standard error, returns -1 and leaves both out arguments alone.
// The descriptors are close-on-exec, so later children do not inherit them.
// SIGPIPE is ignored from the first launch on, so a write into the pipe of a
// child that has gone returns an error instead of ending velmol.
int launch_ext_app(const char *command, int *read_fd, int *write_fd);

// 1 while the process is running or sleeping (state R or S in
// /proc/<pid>/status), else 0. A launched child that has ended is reaped
// here, so it does not stay behind as a zombie.
int process_alive(int pid);

// Sends SIGKILL. 1 when the signal was sent, 0 when the system refused it
// (or pid is not positive). For a launched child the programs its shell
// started are killed too (the shell does not exec them), so nothing is left
// running on its own or holding the child's pipes; the child is reaped.
int kill_ext_app(int pid);

// Reads one line from fd, one byte at a time, and stores at most size - 1
// bytes of it in buf followed by a NUL. The line ends at line feed, carriage
// return or NUL (consumed, not stored), at end of file, on an error, or when
// a non-blocking descriptor has no more data. Bytes of a line beyond the
// buffer are read and dropped. Returns the number of bytes stored.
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

#endif
