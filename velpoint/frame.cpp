#include "velpoint/frame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

std::atomic<int> calc_aborted{0};

static char loading_job[512];

void vp_set_loading_job(const char *job) {
  if (!job) {
    loading_job[0] = 0;
    return;
  }
  std::snprintf(loading_job, sizeof loading_job, "%s", job);
}

void vp_fatal(const char *fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  size_t n = std::strlen(line);
  std::fputs(line, stdout);
  if (n == 0 || line[n - 1] != '\n') std::fputc('\n', stdout);
  if (loading_job[0]) std::printf("Cannot read molecular data for %s\n", loading_job);
  std::fflush(stdout);
  _exit(0);
}

void vp_print(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

uint32_t get_inode(const char *job) {
  char path[1100];
  std::snprintf(path, sizeof path, "%s.out", job ? job : "");
  struct stat st;
  if (stat(path, &st) != 0) {
    vp_print("Output get_inode: Warning, cannot get inode for %s\n", path);
    return 0;
  }
  return (uint32_t)(st.st_ino & 0xffffffffu);
}
