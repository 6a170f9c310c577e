// Job files of the builder: the default job's clean-up, job path names, a
// formula-like default file name, the job list <build>.ils, the end test of
// a job, and the follower that reads what a running job has added to its
// <job>.out and <job>.log (the output window shows what it reads).
#ifndef VELMOL_CORE_JOB_FILES_H
#define VELMOL_CORE_JOB_FILES_H

#include <cstddef>
#include <string>

#include "velmol/core/launcher.h"

namespace velmol {

struct configuration;

// Deletes the veljob files of the working directory. 0 when every existing
// one was deleted, minus the number of failures otherwise.
int clear_default_vel_job(void);

// Starts the help viewer of c on its help file, reaped by reaper (a
// launch_reaper). Process id or < 0.
int launch_help_window(const configuration &c, int reaper = LAUNCHER_REAPS);

// out: the reference file's directory, "/", the job file's name without its
// directory ("./" when the reference has no "/"). size: bytes of out.
void get_job_full_pathname(const char *reference, const char *job, char *out, size_t size);

// out_name: file with its last "." part replaced by ".out"; job_name: file
// without directory and extension; dir: directory of second (of file when
// second is "untitled"; "." without "/").
void get_job_file_names(const char *file, const char *second, char *out_name, char *job_name, char *dir,
                        size_t size);

// file name with its last "." part replaced by ".vlb" (appended when none).
void fname_vlb(const char *file, char *out, size_t size);

// Same with any extension (e.g. ".out", ".log", ".ils").
void replace_extension(const char *file, const char *ext, char *out, size_t size);

// The formula of the elements: C, H, N, O, F, He, Li, Be, B, Ne first, then
// the other element indices from 112 down to 10; a count only above 1.
void auto_fname(const int *elements, int count, char *out, size_t size);

// 1 when the build file's job list holds the deck.
int geom_referenced(const char *deck, const char *build_file);

// Appends the deck's name (without directory) to <build>.ils unless listed.
// 1 when the list holds the name afterwards; 0 when it could not be
// written (reported on standard error; the list keeps no cut entry).
int append_ils(const char *build_file, const char *deck);

// 1 when a line of the output begins with "Termination on".
int isjobdone(const char *output_file);

// The last line of the output that holds the engine's error mark
// "** Error no. " (without its line end, at most 500 characters), or the
// empty text when there is none or the file cannot be read: a job that
// ended on it failed, it is not still running.
std::string job_error_line(const char *output_file);

// What the user is told of a job that ended on an engine error line.
std::string job_error_message(const char *job_file, const std::string &error_line);

// Follower of a running job's text output.
struct output_follower {
    long output_offset;  // bytes of <job>.out already passed on
    long log_offset;     // bytes of <job>.log already passed on
    char tail[32];       // last bytes of .out seen, so a marker split across reads is found
    int ended;           // "Termination on " seen
    int error;           // "** Error no. " seen
};

// Receives one chunk (NUL bytes already made blanks).
typedef void (*chunk_routine)(void *data, const char *text, size_t len);

void follower_reset(output_follower *f);

// One refresh tick for the job file (normally <job>.inp): passes what was
// added to <job>.out (chunks of at most 10000 bytes) to out_chunk and to
// <job>.log to log_chunk (a last piece of 10 bytes or fewer waits for the
// next tick). Returns 1 to be called again, 0 when the job has ended (the
// follower is then reset for a next job, with ended/error kept).
int follow_job_output(output_follower *f, const char *job_file, chunk_routine out_chunk,
                      chunk_routine log_chunk, void *data);

}  // namespace velmol

#endif
