#include "velpoint/frame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

namespace {
std::atomic<int> pieces_bound{0};
}

void set_pieces_wanted(int n)
{
    pieces_bound.store(n < 1 ? 0 : n);
}

int pieces_wanted()
{
    unsigned hw = std::thread::hardware_concurrency();
    int n = hw < 1 ? 1 : hw > 8 ? 8 : (int)hw;
    const int bound = pieces_bound.load();
    return bound > 0 && bound < n ? bound : n;
}

void run_in_pieces(int n, const std::function<void(int)> &piece)
{
    if (n < 1) return;
    // Pieces are taken in turn by whichever thread is free, so that a thread
    // the machine holds back does not hold back the step.
    std::atomic<int> next{0};
    auto take = [&]() {
        for (int i; (i = next.fetch_add(1)) < n;) piece(i);
    };
    const int nthreads = std::min(n, pieces_wanted());
    std::vector<std::thread> threads;
    for (int i = 1; i < nthreads; ++i) {
        try {
            threads.emplace_back(take);
        } catch (const std::system_error &) {
            break;
        }
    }
    take();
    for (std::thread &t : threads) t.join();
}

}  // namespace velpoint
