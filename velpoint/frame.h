// Process-wide pieces of velpoint shared by the frame and every computation.
#ifndef VELPOINT_FRAME_H
#define VELPOINT_FRAME_H

#include <atomic>
#include <cstdint>
#include <functional>

namespace velpoint {

// Set to 1 by the SIGINT handler; polled by the worker threads; cleared by the
// frame before and after each computation.
extern std::atomic<int> calc_aborted;

// Prints one line (printf format, a line end is added when missing), flushes
// standard output and records that velpoint has failed: the caller returns its
// own failure, and the frame ends the program (exit status 0) once the running
// step has returned. Also asks running workers to stop. Safe to call from a
// worker thread.
void vp_fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// 1 once vp_fail has been called.
int vp_failed();

// Forgets an earlier vp_fail (and a stop asked of the workers), for a driver
// that runs independent loads or command streams in one process.
void vp_clear_failure();

// Printf to standard output followed by a flush (protocol lines are read through a pipe).
void vp_print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The inode number (low 32 bits) of <job>.out, which callers use in grid file
// base names; 0 with a warning line when the file cannot be examined.
uint32_t get_inode(const char *job);

// Runs piece(0) .. piece(n - 1) on at most pieces_wanted() threads, the
// calling thread one of them, then waits for all; a thread that cannot be
// started leaves its pieces to the others. For independent steps outside the
// workers (reading, formatting) that must not share state. The steps of the
// first thread that runs pieces go to threads kept for them from then on
// (parked between steps); other threads', and steps run inside a piece,
// start threads of their own.
void run_in_pieces(int n, const std::function<void(int)> &piece);
// The same on at most nthreads threads, whatever pieces_wanted() allows.
void run_in_pieces_on(int nthreads, int n, const std::function<void(int)> &piece);
// How many threads such steps may use at once: the processors, at most 8,
// and no more than set_pieces_wanted allows.
int pieces_wanted();
// Bounds pieces_wanted() (n < 1: no bound beyond the processors): a run
// asked for n workers uses no more than n processors in any phase.
void set_pieces_wanted(int n);

}  // namespace velpoint

#endif
