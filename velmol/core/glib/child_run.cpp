// Child processes followed from the GLib main loop.
#include "velmol/core/glib/child_run.h"

#include "velmol/core/child_lines.h"
#include "velmol/core/launcher.h"

#include <glib.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmol {

struct child_run {
    int pid = -1;
    int rfd = -1, wfd = -1;
    std::string input;
    size_t input_done = 0;
    guint out_watch = 0, in_watch = 0, child_watch = 0, kill_timer = 0;
    child_lines lines;
    child_run_line_fn on_line = nullptr;
    child_run_end_fn on_end = nullptr;
    void *data = nullptr;
    bool ended = false;  // end of output delivered
    bool cancelled = false;
    bool freed = false;   // the caller has let go
    bool exited = false;  // waited for
    int status = 0;
    int busy = 0;        // inside a routine of the caller
    int kill_stage = 0;  // 0 none, 1 SIGTERM sent, 2 SIGKILL sent
};

namespace {

void set_nonblocking(int fd)
{
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

void remove_source(guint *id)
{
    if (*id) g_source_remove(*id);
    *id = 0;
}

// The record goes once the caller has let go, no routine of the caller is
// running and nothing of GLib's still points at it.
void maybe_delete(child_run *run)
{
    if (run->freed && run->busy == 0 && run->exited && !run->out_watch && !run->in_watch &&
        !run->kill_timer && !run->child_watch)
        delete run;
}

void close_input(child_run *run)
{
    remove_source(&run->in_watch);
    if (run->wfd >= 0) close(run->wfd);
    run->wfd = -1;
}

// End of output, once: the pipe is closed and the caller told.
void finish_output(child_run *run)
{
    if (run->ended) return;
    run->ended = true;
    remove_source(&run->out_watch);
    if (run->rfd >= 0) close(run->rfd);
    run->rfd = -1;
    close_input(run);
    if (run->on_end && !run->freed) {
        run->busy++;
        run->on_end(run, run->cancelled ? 1 : 0, run->data);
        run->busy--;
    }
}

gboolean output_ready(GIOChannel *, GIOCondition, gpointer p)
{
    child_run *run = static_cast<child_run *>(p);
    int more = child_lines_read(&run->lines, run->rfd);
    std::string line;
    int r;
    run->busy++;
    while ((r = child_lines_next(&run->lines, &line)) > 0) {
        // after Cancel the output is only drained, to see its end
        if (run->cancelled || run->freed || !run->on_line) continue;
        run->on_line(run, line, r == CHILD_LINE_LAST ? 1 : 0, run->data);
    }
    run->busy--;
    if (!more) {
        run->out_watch = 0;  // GLib removes it when this returns FALSE
        finish_output(run);
        maybe_delete(run);
        return FALSE;
    }
    maybe_delete(run);
    return TRUE;
}

gboolean input_ready(GIOChannel *, GIOCondition, gpointer p)
{
    child_run *run = static_cast<child_run *>(p);
    while (run->input_done < run->input.size()) {
        ssize_t w = write(run->wfd, run->input.data() + run->input_done, run->input.size() - run->input_done);
        if (w > 0) {
            run->input_done += (size_t)w;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TRUE;
        break;  // the child closed its input: what it did not read is not needed
    }
    run->in_watch = 0;
    close_input(run);
    run->input.clear();
    maybe_delete(run);
    return FALSE;
}

void child_ended(GPid, gint status, gpointer p)
{
    child_run *run = static_cast<child_run *>(p);
    run->child_watch = 0;  // a child watch goes after it has fired
    run->exited = true;
    run->status = status;
    maybe_delete(run);
}

gboolean kill_timeout(gpointer p)
{
    child_run *run = static_cast<child_run *>(p);
    if (run->kill_stage == 1) {
        if (ext_app_group_alive(run->pid)) signal_ext_app(run->pid, SIGKILL);
        run->kill_stage = 2;
        if (!run->ended) return TRUE;  // one more grace for the pipe to close
    } else if (!run->ended) {
        // something outside the child's processes holds the pipe: stop
        // waiting for it
        finish_output(run);
    }
    run->kill_timer = 0;
    maybe_delete(run);
    return FALSE;
}

guint watch_fd(int fd, GIOCondition cond, GIOFunc fn, child_run *run)
{
    GIOChannel *ch = g_io_channel_unix_new(fd);
    guint id = g_io_add_watch(ch, cond, fn, run);
    g_io_channel_unref(ch);  // the watch holds its own reference
    return id;
}

}  // namespace

child_run *child_run_start(const char *command, const char *input, size_t input_len,
                           child_run_line_fn on_line, child_run_end_fn on_end, void *data)
{
    if (!command) return nullptr;
    int rfd = -1, wfd = -1;
    int pid = launch_ext_app_reaped_by(command, &rfd, &wfd, CALLER_REAPS);
    if (pid <= 0) return nullptr;
    child_run *run = new child_run;
    run->pid = pid;
    run->rfd = rfd;
    run->wfd = wfd;
    run->on_line = on_line;
    run->on_end = on_end;
    run->data = data;
    set_nonblocking(rfd);
    run->child_watch = g_child_watch_add((GPid)pid, child_ended, run);
    run->out_watch = watch_fd(rfd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), output_ready, run);
    if (input) {
        run->input.assign(input, input_len);
        if (run->input.empty()) {
            close_input(run);
        } else {
            set_nonblocking(wfd);
            run->in_watch = watch_fd(wfd, GIOCondition(G_IO_OUT | G_IO_HUP | G_IO_ERR), input_ready, run);
        }
    }
    return run;
}

int child_run_input_fd(child_run *run)
{
    return run && !run->in_watch ? run->wfd : -1;
}

void child_run_close_input(child_run *run)
{
    if (run) close_input(run);
}

void child_run_cancel(child_run *run)
{
    if (!run || run->cancelled) return;
    if (run->ended) {
        run->cancelled = true;
        return;
    }
    run->cancelled = true;
    close_input(run);
    // Also once the child itself has gone: what its shell started may still
    // hold the pipe, and it is reached through the group.
    signal_ext_app(run->pid, SIGTERM);
    run->kill_stage = 1;
    run->kill_timer = g_timeout_add(kill_grace_ms, kill_timeout, run);
}

int child_run_pid(const child_run *run)
{
    return run ? run->pid : -1;
}

int child_run_exited(const child_run *run, int *status)
{
    if (!run || !run->exited) return 0;
    if (status) *status = run->status;
    return 1;
}

int child_run_ended(const child_run *run)
{
    return run && run->ended ? 1 : 0;
}

void child_run_free(child_run *run)
{
    if (!run || run->freed) return;
    run->freed = true;
    run->on_line = nullptr;
    run->on_end = nullptr;
    if (!run->ended || !run->exited) child_run_cancel(run);
    maybe_delete(run);
}

namespace {

void detached_ended(GPid pid, gint, gpointer)
{
    g_spawn_close_pid(pid);
}

}  // namespace

void reap_when_ended(int pid)
{
    if (pid > 0) g_child_watch_add((GPid)pid, detached_ended, nullptr);
}

int launch_ext_app_reaped(const char *command, int *read_fd, int *write_fd)
{
    int pid = launch_ext_app_reaped_by(command, read_fd, write_fd, CALLER_REAPS);
    reap_when_ended(pid);
    return pid;
}

}  // namespace velmol
