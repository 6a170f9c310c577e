// Writing a file completely or not at all.
//
// The data go to a temporary file made beside the target (same directory,
// so the final rename cannot cross file systems) and the temporary is
// renamed over the target when everything was written, flushed and synced.
// A reader never sees a half-written file; a failed or abandoned write
// leaves what was there and nothing beside it.
//
// The writer holds its temporary locked (flock) until the rename. A
// temporary whose writer was killed outright cannot be removed by it; the
// next atomic_file_open of the same target removes every such leftover of
// this user that no live process holds.
#ifndef VEL_UTIL_ATOMIC_FILE_H
#define VEL_UTIL_ATOMIC_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>

// One rule for every file written where other users may add names (a
// sticky /tmp, a shared grid or job directory): a symbolic link there is
// followed only when it is this user's own, and a new file is made with
// O_CREAT|O_EXCL|O_NOFOLLOW, so that nobody else's planted link leads a
// write to a file it was not meant for. Elsewhere links are followed.

// 1 when someone other than this user may add or replace names in dir:
// it is another user's, or group or world may write it (or it cannot be
// examined). "" is the current directory.
int dir_writable_by_others(const char *dir);

// Why the file at path cannot be taken for one this user's own program
// wrote (a result kept for reuse): nullptr when it can. It is another
// user's, or it lies in a directory others can write, where anyone may have
// put it or may swap it; or it cannot be examined.
const char *distrust_file(const char *path);

// The same rule for reading a file where other users may add names (a
// build file's companions, a job list, a kept grid, a deck): a link there
// is followed only when it is this user's own, the file is opened with
// O_NONBLOCK|O_NOFOLLOW, so that a FIFO planted at the name cannot hold
// the reader for ever, and it is read only when fstat calls it a regular
// file of this user's own or root's. Elsewhere links are followed, and
// only what is not a regular file is refused. For reading, a directory is
// shared when it is sticky or group or world may write it (or it cannot be
// examined): a colleague's own directory that only they write is not, and
// their files there are read.
//
// Opens path for reading (blocking, close-on-exec) under that rule: the
// descriptor, or -1 with errno set (ELOOP for a link refused, EISDIR for a
// directory, EINVAL for anything else that is not a regular file, EPERM
// for another user's file)
// and *why, when why is given, saying in words why, for a message.
int read_file_open(const char *path, const char **why = nullptr);

// The same as a stream for reading ("r"), or nullptr as read_file_open.
FILE *read_file_fopen(const char *path, const char **why = nullptr);

// The whole file opened by read_file_open into text (replaced). 0 when it
// was read; else -1, text untouched, errno and *why as read_file_open
// leaves them (or those of the failed read).
int read_file_text(const char *path, std::string &text, const char **why = nullptr);

// 1 when errno (of read_file_open) is a refusal of the rule above (ELOOP,
// EPERM, EINVAL, EISDIR) rather than a failure of the open itself.
int read_refused_by_rule(int err);

// read_file_open and read_file_fopen for a file a program finds or makes a
// name for by itself (a job's companion files, a trajectory, a kept grid):
// when the rule refuses what is at path, a line "<path> is not read:
// <reason>." goes to standard error. A missing file stays silent.
int read_file_open_noted(const char *path);
FILE *read_file_fopen_noted(const char *path);

// A file the user named (on the command line, in a file chooser): opened
// for reading where it is, links followed, whoever's it is, when it is a
// regular file; a FIFO, device, socket or directory is refused without a
// wait. The descriptor, or -1 with errno (EISDIR, EINVAL) and *why as
// read_file_open leaves them.
int named_file_open(const char *path, const char **why = nullptr);
FILE *named_file_fopen(const char *path, const char **why = nullptr);

// Opens a temporary file for path and returns a stream writing to it, or
// nullptr (errno set) when path is missing or empty, names something other
// than a regular file, its directory cannot take a new file, or too many
// atomic files are open at once. A symbolic link is followed under the
// rule above (ELOOP when it is refused): its target is the file replaced
// and the link stays. The file gets the mode of the file
// it replaces, else 0666 less the umask. The stream must be ended by exactly
// one of atomic_file_commit or atomic_file_abort (never by fclose).
FILE *atomic_file_open(const char *path);

// Ends the stream of atomic_file_open: checks that every write succeeded,
// flushes, syncs and closes it and renames the temporary over the target.
// Result 1 when the target now holds what was written; 0 when anything
// failed, in which case the temporary is removed and the target is as it
// was. The stream is closed either way.
int atomic_file_commit(FILE *f);

// Ends two streams of atomic_file_open as one save: both are checked,
// flushed and synced before anything is renamed, then first is renamed
// over its target and then second. 1 when both targets now hold what was
// written; 0 when a write failed (both temporaries are removed and both
// targets are as they were) or a rename failed (a first already renamed
// stays). Both streams are closed either way.
int atomic_file_commit_pair(FILE *first, FILE *second);

// Ends the stream of atomic_file_open without replacing anything: closes
// it and removes the temporary.
void atomic_file_abort(FILE *f);

// Opens path for appending (read and write, O_APPEND, close-on-exec),
// making it when it is missing, under the rule above. The descriptor, or
// -1 with errno set (ELOOP for a link refused, EINVAL for something that is
// not a regular file).
int append_file_open(const char *path);

// A fresh empty file at path for output a child writes (a log, an
// engine's output): what was there is removed and the new file opened as
// append_file_open opens it. The descriptor, or -1 with errno set (EPERM
// when another user's file is there and could not be removed).
int fresh_file_open(const char *path);

// Writes len bytes of data to path the way atomic_file_commit does.
// Result 1 on success, else 0.
int atomic_file_write(const char *path, const char *data, size_t len);

// Removes the temporaries of every atomic file still open. Safe to call
// from a signal handler (only unlink(2) is used), and meant for programs
// whose own SIGINT/SIGTERM handler ends the program.
void atomic_file_remove_temporaries();

// For programs without handlers of their own: SIGINT and SIGTERM, where
// their action is still the default, first remove the temporaries of open
// atomic files and then end the program with the default action.
void atomic_file_install_signal_cleanup();

#endif
