// String, path and file routines shared by every program of the suite.
#ifndef VEL_UTIL_INDEXES_H
#define VEL_UTIL_INDEXES_H

#include <cstddef>

// Comparisons that tolerate missing strings: 0 when either is missing,
// otherwise the byte-wise comparison (of at most n bytes for my_strncmp).
int my_strcmp(const char *a, const char *b);
int my_strncmp(const char *a, const char *b, int n);

// First / last occurrence of c in s, or nullptr (also for a missing s).
// The terminating null byte is never found.
char *my_index(char *s, int c);
const char *my_index(const char *s, int c);
char *rmy_index(char *s, int c);
const char *rmy_index(const char *s, int c);

// Splits path at its last '/': the slash in the caller's path is replaced
// by a terminator, dir gets the part before it and fname the part after it.
// Without a slash dir is "." and fname the whole path; a missing path gives
// "." and "unnamed". Both buffers must hold strlen(path) + 1 bytes (at
// least 8).
void get_dir_and_fname(char *path, char *dir, char *fname);

// 1 when path names an existing regular file / directory (links followed).
int isafile(const char *path);
int isadirectory(const char *path);

// 1 when path is longer than one character and can be opened for reading
// (a one-character name such as "-" never is). Opening does not block on
// a named pipe.
int readable(const char *path);

// 1 when path can be written the way the suite saves files (a temporary
// name in the target's directory, renamed over the target): the path is
// writable or does not exist yet, and its directory is writable.
int writable(const char *path);

// Sorts names ascending by byte-wise comparison; equal names keep their
// order.
void sort_string_array(char **names, int count);

// Lists dir: the entries whose names end with suffix, or its
// subdirectories when suffix is "DIRECTORY" ("." and ".." never). One
// double quote at the start and one at the end of dir are dropped. The
// names are sorted ascending, copied into malloc'ed strings (the caller
// frees them with free()) and stored in names[0 .. *count - 1]; at most
// capacity names are stored (the first ones in sorted order).
// Result: 0 when the directory cannot be opened (or dir or suffix is
// missing), 1 when every match was stored, 2 when more matched than
// capacity allows.
int get_dir_listing(const char *dir, char **names, int *count, const char *suffix, int capacity);

// 1 when one line of a job list (text: one deck name a line, each ended by
// a line feed, the last one possibly not) is exactly name; a longer name
// that merely begins with it ("water.inp.old" for "water.inp") is another
// deck. Blanks, tabs and a CR at the end of a line are not part of its
// name. An empty name is never listed.
int job_list_has(const char *text, size_t len, const char *name);

// Writes len bytes of data to path through a temporary file in the same
// directory that is renamed over path when complete, so a reader never sees
// a half-written file and a failed write leaves what was there. A new file
// gets mode 0666 less the umask, a replaced file keeps its mode; a symbolic
// link is followed (its target is replaced). Result 1 on success, else 0.
int write_file_atomic(const char *path, const char *data, size_t len);

#endif
