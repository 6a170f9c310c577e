#include "velpoint/frame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace velpoint {

std::atomic<int> calc_aborted{0};

namespace {
std::atomic<int> failed{0};
}

void vp_fail(const char *fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    size_t n = std::strlen(line);
    // One write per line, so that lines of workers failing together do not mix.
    if (n == 0 || line[n - 1] != '\n') {
        if (n + 1 < sizeof line) {
            line[n++] = '\n';
            line[n] = 0;
        } else {
            line[n - 1] = '\n';
        }
    }
    std::fputs(line, stdout);
    std::fflush(stdout);
    failed.store(1);
    calc_aborted.store(1);
}

int vp_failed()
{
    return failed.load();
}

void vp_clear_failure()
{
    failed.store(0);
    calc_aborted.store(0);
}

void vp_print(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

uint32_t get_inode(const char *job)
{
    char path[1100];
    std::snprintf(path, sizeof path, "%s.out", job ? job : "");
    struct stat st;
    if (stat(path, &st) != 0) {
        vp_print("Output get_inode: Warning, cannot get inode for %s\n", path);
        return 0;
    }
    return (uint32_t)(st.st_ino & 0xffffffffu);
}

int pieces_wanted()
{
    unsigned hw = std::thread::hardware_concurrency();
    return hw < 1 ? 1 : hw > 8 ? 8 : (int)hw;
}

void run_in_pieces(int n, const std::function<void(int)> &piece)
{
    std::vector<std::thread> threads;
    for (int i = 1; i < n; ++i) {
        try {
            threads.emplace_back(piece, i);
        } catch (const std::system_error &) {
            piece(i);
        }
    }
    if (n > 0) piece(0);
    for (std::thread &t : threads) t.join();
}

}  // namespace velpoint
