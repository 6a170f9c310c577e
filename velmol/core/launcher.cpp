// Child processes: launcher, liveness test, kill, line reader, quoting.
#include "velmol/core/launcher.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "util/atomic_file.h"

namespace velmol {

namespace {

// Children started here and not yet reaped.
std::vector<int> g_children;
bool g_sigpipe_ignored = false;

void forget_child(int pid)
{
    for (size_t i = 0; i < g_children.size(); ++i) {
        if (g_children[i] == pid) {
            g_children[i] = g_children.back();
            g_children.pop_back();
            return;
        }
    }
}

bool is_our_child(int pid)
{
    for (int c : g_children)
        if (c == pid) return true;
    return false;
}

// Reaps one child if it has ended; true when it is gone.
bool try_reap(int pid)
{
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) {
        forget_child(pid);
        return true;
    }
    return false;
}

// In the child: make fd the descriptor target, without close-on-exec.
void move_fd(int fd, int target)
{
    if (fd == target) {
        int fl = fcntl(fd, F_GETFD);
        if (fl >= 0) fcntl(fd, F_SETFD, fl & ~FD_CLOEXEC);
    } else {
        dup2(fd, target);  // dup2 clears close-on-exec on the copy
        close(fd);
    }
}

}  // namespace

void reap_ext_apps(void)
{
    for (size_t i = g_children.size(); i-- > 0;)
        if (i < g_children.size()) try_reap(g_children[i]);
}

void launcher_reset(void)
{
    reap_ext_apps();
    g_children.clear();
}

namespace {

void ignore_sigpipe()
{
    if (!g_sigpipe_ignored) {
        signal(SIGPIPE, SIG_IGN);
        g_sigpipe_ignored = true;
    }
}

}  // namespace

int launch_ext_app(const char *command, int *read_fd, int *write_fd)
{
    return launch_ext_app_reaped_by(command, read_fd, write_fd, LAUNCHER_REAPS);
}

namespace {
int spawn(const char *command, int *read_fd, int *write_fd, int reaper, int out_fd, int err_fd);
}  // namespace

int launch_ext_app_reaped_by(const char *command, int *read_fd, int *write_fd, int reaper)
{
    if (!command || !read_fd || !write_fd) return -1;
    return spawn(command, read_fd, write_fd, reaper, -1, -1);
}

int launch_ext_app_to(const char *command, int out_fd, int err_fd, int *write_fd)
{
    if (!command || !write_fd || out_fd < 0 || err_fd < 0) return -1;
    int unused = -1;
    int pid = spawn(command, &unused, write_fd, LAUNCHER_REAPS, out_fd, err_fd);
    if (unused >= 0) close(unused);
    return pid;
}

namespace {
int spawn(const char *command, int *read_fd, int *write_fd, int reaper, int out_fd, int err_fd)
{
    ignore_sigpipe();
    reap_ext_apps();

    int out_pipe[2], in_pipe[2];  // out: child writes; in: child reads
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        fprintf(stderr, "Unable to create pipes for child process.\nOperation failed.\n");
        return -1;
    }
    if (pipe2(in_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        fprintf(stderr, "Unable to create pipes for child process.\nOperation failed.\n");
        return -1;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(in_pipe[0]);
        close(in_pipe[1]);
        fprintf(stderr, "Unable to create child process.\nOperation failed.\n");
        return -1;
    }
    if (pid == 0) {
        // The child gets the default SIGPIPE back: programs such as head
        // rely on it.
        signal(SIGPIPE, SIG_DFL);
        // A group of its own: Cancel signals the shell and whatever it
        // started in one call, and nothing else of velmol's.
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        close(out_pipe[0]);
        close(in_pipe[1]);
        // Keep the ends out of the way of 0, 1 and 2 before moving them.
        int rd = in_pipe[0], wr = out_fd >= 0 ? out_fd : out_pipe[1];
        const bool err_is_out = err_fd >= 0 && err_fd == out_fd;
        if (wr <= 2) { wr = fcntl(wr, F_DUPFD_CLOEXEC, 3); }
        if (!err_is_out && err_fd >= 0 && err_fd <= 2) { err_fd = fcntl(err_fd, F_DUPFD_CLOEXEC, 3); }
        if (rd != 0 && rd <= 2) { rd = fcntl(rd, F_DUPFD_CLOEXEC, 3); }
        move_fd(rd, 0);
        move_fd(wr, 1);
        if (err_is_out)
            dup2(1, 2);
        else if (err_fd >= 0)
            move_fd(err_fd, 2);
        execl("/bin/sh", "/bin/sh", "-c", command, (char *)nullptr);
        _exit(127);
    }
    // Also here, so the group exists before the caller can signal it (the
    // child may not have run yet); fails harmlessly once the child has
    // called exec.
    setpgid(pid, pid);
    close(out_pipe[1]);
    close(in_pipe[0]);
    *read_fd = out_pipe[0];
    *write_fd = in_pipe[1];
    if (reaper != CALLER_REAPS) g_children.push_back((int)pid);
    return (int)pid;
}
}  // namespace

int status_text_alive(const char *status_text)
{
    if (!status_text) return 0;
    for (const char *p = status_text; p && *p;) {
        if (strncmp(p, "State:", 6) == 0) {
            p += 6;
            while (*p == ' ' || *p == '\t') ++p;
            return (*p && *p != '\n' && *p != 'Z' && *p != 'X') ? 1 : 0;
        }
        p = strchr(p, '\n');
        if (p) ++p;
    }
    return 0;
}

int process_alive(int pid)
{
    if (pid <= 0) return 0;
    if (is_our_child(pid) && try_reap(pid)) return 0;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    FILE *f = read_file_fopen(path);
    if (!f) return 0;
    char buf[4096];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    const int alive = status_text_alive(buf);
    // A child of ours that ended between the two looks is a zombie now:
    // reaped here, so that "not alive" leaves nothing in the process table.
    if (!alive && is_our_child(pid)) try_reap(pid);
    return alive;
}

namespace {

struct proc_entry {
    int pid, ppid, pgrp;
    char state;
};

// State, parent and process group from /proc/<pid>/stat; false when the
// process is gone.
bool read_proc_stat(int pid, proc_entry *e)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE *f = read_file_fopen(path);
    if (!f) return false;
    char buf[512];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    const char *close = strrchr(buf, ')');  // the command name may hold blanks
    if (!close || sscanf(close + 1, " %c %d %d", &e->state, &e->ppid, &e->pgrp) != 3) return false;
    e->pid = pid;
    return true;
}

std::vector<proc_entry> all_processes()
{
    std::vector<proc_entry> procs;
    if (DIR *d = opendir("/proc")) {
        while (struct dirent *e = readdir(d)) {
            char *end = nullptr;
            long p = strtol(e->d_name, &end, 10);
            if (!end || *end || p <= 0) continue;
            proc_entry pe;
            if (read_proc_stat((int)p, &pe)) procs.push_back(pe);
        }
        closedir(d);
    }
    return procs;
}

bool ended_state(char state)
{
    return state == 'Z' || state == 'X';
}

// Every process below root (children, their children, ...).
std::vector<int> descendants_of(int root)
{
    std::vector<proc_entry> procs = all_processes();
    std::vector<int> found;
    std::vector<int> todo{root};
    while (!todo.empty()) {
        int parent = todo.back();
        todo.pop_back();
        for (const proc_entry &pr : procs)
            if (pr.ppid == parent) {
                found.push_back(pr.pid);
                todo.push_back(pr.pid);
            }
        if (found.size() > 100000) break;  // a cycle cannot happen; stay bounded all the same
    }
    return found;
}

}  // namespace

int ext_app_group_alive(int pid)
{
    if (pid <= 0) return 0;
    if (process_alive(pid)) return 1;
    if (kill(-(pid_t)pid, 0) != 0) return 0;  // no group of that id
    for (const proc_entry &e : all_processes())
        if (e.pgrp == pid && !ended_state(e.state)) return 1;
    return 0;
}

int signal_ext_app(int pid, int sig)
{
    if (pid <= 0) return 0;
    // The programs below the child are found first: once the shell has gone
    // they belong to init and cannot be told apart from anyone else's.
    std::vector<int> below = descendants_of(pid);
    int sent = 0;
    if (kill(-(pid_t)pid, sig) == 0) sent = 1;
    if (kill((pid_t)pid, sig) == 0) sent = 1;
    // those that left the group (setsid, their own job control)
    for (int d : below) kill((pid_t)d, sig);
    if (sent && sig == SIGTERM) {
        // a stopped program acts on SIGTERM only when it runs again
        kill(-(pid_t)pid, SIGCONT);
        kill((pid_t)pid, SIGCONT);
        for (int d : below) kill((pid_t)d, SIGCONT);
    }
    return sent;
}

int kill_ext_app(int pid)
{
    if (pid <= 0) return 0;
    bool ours = is_our_child(pid);
    if (!signal_ext_app(pid, SIGTERM)) {
        if (ours) try_reap(pid);
        return 0;
    }
    for (int waited = 0; waited < kill_grace_ms; waited += 2) {
        if (ours) try_reap(pid);
        if (!ext_app_group_alive(pid)) break;
        usleep(2000);
    }
    if (ext_app_group_alive(pid)) signal_ext_app(pid, SIGKILL);
    if (ours) {
        // SIGKILL takes effect at once unless the process is in disk sleep;
        // wait a little for it, never for ever.
        for (int i = 0; i < 1000; ++i) {
            if (try_reap(pid)) break;
            usleep(2000);
        }
    }
    return 1;
}

int wait_ext_app(int pid)
{
    if (pid <= 0 || !is_our_child(pid)) return -1;
    int status = 0;
    pid_t r;
    do {
        r = waitpid((pid_t)pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    forget_child(pid);
    return r == pid ? status : -1;
}

int get_line(int fd, char *buf, int size)
{
    int n = 0;
    for (;;) {
        char c;
        ssize_t r = read(fd, &c, 1);
        if (r != 1) {
            if (r < 0 && errno == EINTR) continue;
            break;
        }
        if (c == '\0' || c == '\n' || c == '\r') break;
        if (buf && n < size - 1) buf[n++] = c;
    }
    if (buf && size > 0) buf[n] = '\0';
    return n;
}

long write_child(int fd, const void *data, size_t len)
{
    ignore_sigpipe();
    const char *p = static_cast<const char *>(data);
    size_t done = 0;
    while (done < len) {
        ssize_t w = write(fd, p + done, len - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += (size_t)w;
    }
    return (long)len;
}

long write_child_text(int fd, const char *text)
{
    return text ? write_child(fd, text, strlen(text)) : -1;
}

std::string shell_quote(const char *word)
{
    std::string s = "'";
    for (const char *p = word ? word : ""; *p; ++p) {
        if (*p == '\'')
            s += "'\\''";
        else
            s += *p;
    }
    s += "'";
    return s;
}

int shell_quote_buf(const char *word, char *out, size_t size)
{
    if (!out || size == 0) return -1;
    std::string s = shell_quote(word);
    if (s.size() + 1 > size) {
        out[0] = '\0';
        return -1;
    }
    memcpy(out, s.c_str(), s.size() + 1);
    return (int)s.size();
}

}  // namespace velmol
