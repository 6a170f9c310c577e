// Process-wide pieces of velpoint shared by the frame and every computation.
#ifndef VELPOINT_FRAME_H
#define VELPOINT_FRAME_H

#include <atomic>
#include <cstdint>

// Set to 1 by the SIGINT handler; polled by the worker threads; cleared by the
// frame before and after each computation.
extern std::atomic<int> calc_aborted;

// Prints one line (printf format, a line end is added when missing), flushes
// standard output and ends the program with exit status 0. Safe to call from a
// worker thread. While a job is loading it also prints
// "Cannot read molecular data for <job>" so that a caller sees the failure.
[[noreturn]] void vp_fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Printf to standard output followed by a flush (protocol lines are read through a pipe).
void vp_print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Job name reported by vp_fatal while loading (none: nothing extra is printed).
void vp_set_loading_job(const char *job);

// The inode number (low 32 bits) of <job>.out, which callers use in grid file
// base names; 0 with a warning line when the file cannot be examined.
uint32_t get_inode(const char *job);

#endif
