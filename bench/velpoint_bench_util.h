// Helpers of the velpoint benchmarks: a wall clock, and the library's progress
// lines kept off the table.
#ifndef BENCH_VELPOINT_BENCH_UTIL_H
#define BENCH_VELPOINT_BENCH_UTIL_H

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace vpbench {

inline int &saved_stdout() {
  static int fd = -1;
  return fd;
}

// Standard output to /dev/null until loud().
inline void quiet() {
  std::fflush(stdout);
  saved_stdout() = dup(1);
  int fd = open("/dev/null", O_WRONLY);
  dup2(fd, 1);
  close(fd);
}

inline void loud() {
  std::fflush(stdout);
  dup2(saved_stdout(), 1);
  close(saved_stdout());
}

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace vpbench

#endif
