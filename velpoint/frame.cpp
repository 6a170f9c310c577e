#include "velpoint/frame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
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

struct piece_pool;

// The process's worker pool: the bound on pieces set from -numt, and the
// threads kept for the steps of the thread that first runs pieces.
struct process_pool {
    std::atomic<int> bound{0};
    std::once_flag made;
    piece_pool *helpers = nullptr;  // made once, kept to the end of the program
    std::thread::id owner;          // the thread whose steps the helpers take
};
process_pool g_pool;

}  // namespace

void set_pieces_wanted(int n)
{
    g_pool.bound.store(n < 1 ? 0 : n);
}

int pieces_wanted()
{
    unsigned hw = std::thread::hardware_concurrency();
    int n = hw < 1 ? 1 : hw > 8 ? 8 : (int)hw;
    const int bound = g_pool.bound.load();
    return bound > 0 && bound < n ? bound : n;
}

namespace {

// Pieces are taken in turn by whichever thread is free, so that a thread the
// machine holds back does not hold back the step.
void take_pieces(std::atomic<int> &next, int n, const std::function<void(int)> &piece)
{
    for (int i; (i = next.fetch_add(1)) < n;) piece(i);
}

// The steps of the thread that first runs pieces (the program's main thread)
// go to threads kept for them, parked between steps: on this virtual machine
// starting and joining a thread costs a few hundred microseconds, and a large
// job's set-up runs a dozen steps on every processor. Pieces run from other
// threads (the sets' checksums at their own priority) or from inside a piece
// start threads of their own, as before.
struct piece_pool {
    std::mutex lock;
    std::condition_variable wake, idle;
    int threads = 0;                                  // started, under lock
    unsigned long step = 0;                           // the current step's number, under lock
    int wanted = 0, joined = 0, running = 0;          // the step's helpers, under lock
    const std::function<void(int)> *piece = nullptr;  // under lock
    int n = 0;                                        // under lock
    std::atomic<int> next{0};
};

thread_local bool t_in_piece = false;

void pool_helper(piece_pool *p)
{
    unsigned long seen = 0;
    std::unique_lock<std::mutex> hold(p->lock);
    for (;;) {
        p->wake.wait(hold, [&] { return p->step != seen && p->joined < p->wanted; });
        seen = p->step;
        ++p->joined;
        ++p->running;
        const std::function<void(int)> &piece = *p->piece;
        const int n = p->n;
        hold.unlock();
        t_in_piece = true;
        take_pieces(p->next, n, piece);
        t_in_piece = false;
        hold.lock();
        if (--p->running == 0) p->idle.notify_all();
    }
}

// A child of fork has none of the pool's threads: it starts its own.
void forget_pool_in_child()
{
    g_pool.helpers = nullptr;
    g_pool.owner = std::thread::id();
    t_in_piece = false;
}

void spawn_pieces(int n, int nthreads, const std::function<void(int)> &piece)
{
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int i = 1; i < nthreads; ++i) {
        try {
            threads.emplace_back([&]() { take_pieces(next, n, piece); });
        } catch (const std::system_error &) {
            break;
        }
    }
    take_pieces(next, n, piece);
    for (std::thread &t : threads) t.join();
}

}  // namespace

void run_in_pieces(int n, const std::function<void(int)> &piece)
{
    run_in_pieces_on(pieces_wanted(), n, piece);
}

void run_in_pieces_on(int most, int n, const std::function<void(int)> &piece)
{
    if (n < 1) return;
    const int nthreads = std::min(n, most);
    if (nthreads < 2) {
        for (int i = 0; i < n; ++i) piece(i);
        return;
    }
    std::call_once(g_pool.made, [] {
        g_pool.helpers = new piece_pool;
        g_pool.owner = std::this_thread::get_id();
        pthread_atfork(nullptr, nullptr, forget_pool_in_child);
    });
    piece_pool *p = g_pool.helpers;
    if (!p || t_in_piece || std::this_thread::get_id() != g_pool.owner) {
        spawn_pieces(n, nthreads, piece);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(p->lock);
        for (; p->threads < nthreads - 1; ++p->threads) {
            try {
                std::thread(pool_helper, p).detach();
            } catch (const std::system_error &) {
                break;
            }
        }
        ++p->step;
        p->wanted = std::min(nthreads - 1, p->threads);
        p->joined = 0;
        p->piece = &piece;
        p->n = n;
        p->next.store(0);
    }
    p->wake.notify_all();
    t_in_piece = true;
    take_pieces(p->next, n, piece);
    t_in_piece = false;
    // No helper joins the step once its pieces are all taken; those that did
    // are waited for.
    std::unique_lock<std::mutex> hold(p->lock);
    p->wanted = p->joined;
    p->idle.wait(hold, [&] { return p->running == 0; });
}

}  // namespace velpoint
