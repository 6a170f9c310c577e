// Writing a file completely or not at all.
#include "util/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr int kSlots = 64;

struct open_file {
    FILE *f;
    std::string tmp, target;
    int slot;
};

// The temporary files of the process: the writers' open ones and the signal
// handler's view of them. Made by constant initialisation and never
// destroyed (every member is trivially destructible), so it is whole before
// any code runs and until the last: a signal or a writer at exit finds it.
struct temporaries {
    // Read by the signal handler (lock-free atomics only). Names of the
    // temporaries that exist now: each slot holds a malloc'ed name or
    // nullptr. A name is published only after mkstemp has made the file and
    // withdrawn once it is renamed or gone.
    std::atomic<char *> slots[kSlots] = {};
    // Set (and never cleared) once a removal has started: from then on a
    // withdrawn name is not freed, since the handler may still be reading it.
    std::atomic<int> removing{0};
    // Threads between making a temporary and publishing its name. They block
    // the signals, but a signal to the process may be taken by another thread
    // (a worker, a BLAS pool thread): the removal waits for them first.
    std::atomic<int> publishing{0};

    // The writers' side, never touched by the handler. The open files, under
    // lock (threads write grids at once); the list is made by the first
    // open and kept to the end of the program.
    std::mutex lock;
    std::vector<open_file> *open = nullptr;
};
static_assert(std::atomic<char *>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler reads the slots and the removal's flags");
static_assert(std::is_trivially_destructible<temporaries>::value, "the record outlives every writer");
// A literal type with a constant default initialiser: the record below is
// constant-initialised, never made by a constructor that could run late.
static_assert((void(temporaries{}), true), "the record of temporaries needs no constructor at run time");

temporaries g_temporaries;

void withdraw(int slot)
{
    char *name = g_temporaries.slots[slot].exchange(nullptr);
    // Both sides use sequentially consistent order: either the handler found
    // the slot empty, or it had started before the exchange and is seen here.
    if (!g_temporaries.removing.load()) std::free(name);
}

std::string dir_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// 1 when a reader must take care in dir: names there may be added or
// replaced by more than one user (sticky, group or world may write it), or
// it cannot be examined. A directory only its owner writes is not shared,
// whoever that owner is: a colleague's own files there are theirs.
int dir_shared_for_reading(const std::string &dir)
{
    struct stat st;
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return 1;
    return (st.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0 ? 1 : 0;
}

// The file a write to path replaces: a symbolic link's target, link after
// link. A link that someone else may have planted (not this user's, in a
// directory others can write) is not followed: 0 and the target, else the
// errno of the refusal. rename(2) and readlink(2) are not guarded by the
// kernel's protected_symlinks, so this is the only guard there is. For a
// read (reading true) only shared directories count as others'.
int resolve_target(const char *path, std::string &target, bool reading = false)
{
    std::string p(path);
    for (int hops = 0; hops < 40; hops++) {
        struct stat lst;
        if (lstat(p.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) {
            target = p;
            return 0;
        }
        const std::string dir = dir_of(p);
        const int others = reading ? dir_shared_for_reading(dir) : dir_writable_by_others(dir.c_str());
        if (lst.st_uid != geteuid() && others) return ELOOP;
        char to[4096];
        ssize_t n = readlink(p.c_str(), to, sizeof to);
        if (n <= 0 || n == ssize_t(sizeof to)) return n < 0 ? errno : ENAMETOOLONG;
        p = to[0] == '/' ? std::string(to, size_t(n)) : dir + "/" + std::string(to, size_t(n));
    }
    return ELOOP;
}

// A temporary is locked (flock) by its writer from the moment it exists
// until it has been renamed, so one that can be locked by someone else was
// left by a writer that died (SIGKILL, a crash, a power cut).
constexpr size_t kTmpSuffix = 10;  // ".tmp" and mkstemp's six characters

bool is_temporary_of(const char *entry, const std::string &base)
{
    size_t n = std::strlen(entry);
    if (n != base.size() + kTmpSuffix || base.compare(0, base.size(), entry, base.size()) != 0) return false;
    const char *s = entry + base.size();
    if (std::strncmp(s, ".tmp", 4) != 0) return false;
    for (int i = 4; i < int(kTmpSuffix); i++) {
        unsigned char c = (unsigned char)s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

// Removes the temporaries of target left by writers that no longer live:
// regular files of this user, named as atomic_file_open names them, that
// nobody holds locked.
void remove_stale_temporaries(const std::string &target)
{
    size_t slash = target.rfind('/');
    const std::string dir = dir_of(target);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) return;
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    const uid_t me = geteuid();
    while (struct dirent *e = readdir(d)) {
        if (!is_temporary_of(e->d_name, base)) continue;
        const std::string name = dir + "/" + e->d_name;
        int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, now;
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == me &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(name.c_str(), &now) == 0 &&
            now.st_dev == held.st_dev && now.st_ino == held.st_ino)
            unlink(name.c_str());
        close(fd);
    }
    closedir(d);
}

// Makes and locks the temporary. A cleaner of another process may have
// taken the new file for a stale one in the instant before the lock: then
// the name no longer leads to it, and another name is made.
int make_locked_temporary(char *name, const std::string &tmpl)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        std::memcpy(name, tmpl.c_str(), tmpl.size() + 1);
        int fd = mkostemp(name, O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat mine, named;
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &mine) == 0 && lstat(name, &named) == 0 &&
            mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
            return fd;
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

void on_signal(int sig)
{
    int saved = errno;
    atomic_file_remove_temporaries();
    // The handler was installed with SA_RESETHAND: the action is the default
    // again, and the signal raised here is delivered when the handler returns.
    raise(sig);
    errno = saved;
}

}  // namespace

int dir_writable_by_others(const char *dir)
{
    struct stat st;
    if (!dir || stat(*dir ? dir : ".", &st) != 0) return 1;
    return st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? 1 : 0;
}

const char *distrust_file(const char *path)
{
    struct stat st;
    // the file a link leads to must be the user's own too
    if (!path || !*path || stat(path, &st) != 0) return "it cannot be examined";
    if (st.st_uid != geteuid()) return "it is another user's file";
    if (dir_writable_by_others(dir_of(path).c_str())) return "other users can write its directory";
    return nullptr;
}

namespace {

// Why the file open on fd is not to be read, with its errno in err: it is no
// regular file, or (shared) it is another user's in a directory others
// write. nullptr when it may be read.
const char *unreadable(int fd, bool shared, int &err)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        err = errno;
        return "it cannot be examined";
    }
    if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
        return "it is a directory";
    }
    if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
        return "it is not a regular file";
    }
    if (shared && st.st_uid != geteuid() && st.st_uid != 0) {
        err = EPERM;
        return "it is another user's file";
    }
    return nullptr;
}

// The descriptor of a reading open as a stream ("r"); nullptr for -1 or
// when no stream can be made (the descriptor closed, errno and *why said).
FILE *stream_of(int fd, const char **why)
{
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "r");
    if (!f) {
        int err = errno;
        close(fd);
        errno = err;
        if (why) *why = std::strerror(err);
    }
    return f;
}

}  // namespace

int read_file_open(const char *path, const char **why)
{
    const char *unused = nullptr;
    if (!why) why = &unused;
    *why = nullptr;
    auto refuse = [why](int err, const char *text) {
        *why = text ? text : std::strerror(err);
        errno = err;
        return -1;
    };
    if (!path || !*path) return refuse(ENOENT, nullptr);
    // The name may become a link between the look and the open: O_NOFOLLOW
    // notices, and the name is looked at again.
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string target;
        if (int refused = resolve_target(path, target, true))
            return refuse(refused,
                          refused == ELOOP ? "it is a link other users may have put there" : nullptr);
        const bool shared = dir_shared_for_reading(dir_of(target)) != 0;
        int fd =
            open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (shared ? O_NOFOLLOW : 0));
        if (fd < 0 && errno == ELOOP && shared) continue;
        if (fd < 0) return refuse(errno, nullptr);
        int err = 0;
        if (const char *bad = unreadable(fd, shared, err)) {
            close(fd);
            return refuse(err, bad);
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    return refuse(ELOOP, "it is a link other users may have put there");
}

FILE *read_file_fopen(const char *path, const char **why)
{
    return stream_of(read_file_open(path, why), why);
}

int read_file_text(const char *path, std::string &text, const char **why)
{
    int fd = read_file_open(path, why);
    if (fd < 0) return -1;
    std::string t;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            if (why) *why = std::strerror(err);
            errno = err;
            return -1;
        }
        t.append(buf, size_t(n));
    }
    close(fd);
    text.swap(t);
    return 0;
}

int read_refused_by_rule(int err)
{
    return err == ELOOP || err == EPERM || err == EINVAL || err == EISDIR ? 1 : 0;
}

namespace {
// Says on standard error why the rule refused path; a missing file and a
// failed open stay silent, as they were before the rule.
void note_refusal(const char *path, const char *why)
{
    if (why && read_refused_by_rule(errno)) {
        int err = errno;
        std::fprintf(stderr, "%s is not read: %s.\n", path, why);
        errno = err;
    }
}
}  // namespace

int read_file_open_noted(const char *path)
{
    const char *why = nullptr;
    int fd = read_file_open(path, &why);
    if (fd < 0) note_refusal(path, why);
    return fd;
}

FILE *read_file_fopen_noted(const char *path)
{
    const char *why = nullptr;
    FILE *f = read_file_fopen(path, &why);
    if (!f) note_refusal(path, why);
    return f;
}

int named_file_open(const char *path, const char **why)
{
    const char *unused = nullptr;
    if (!why) why = &unused;
    *why = nullptr;
    if (!path || !*path) {
        errno = ENOENT;
        *why = std::strerror(ENOENT);
        return -1;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    int err = 0;
    if (const char *bad = unreadable(fd, false, err)) {
        close(fd);
        *why = bad;
        errno = err;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FILE *named_file_fopen(const char *path, const char **why)
{
    return stream_of(named_file_open(path, why), why);
}

FILE *atomic_file_open(const char *path)
{
    if (!path || !*path) {
        errno = EINVAL;
        return nullptr;
    }
    std::string target;
    if (int refused = resolve_target(path, target)) {
        errno = refused;
        return nullptr;
    }
    mode_t mode;
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return nullptr;
        }
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    remove_stale_temporaries(target);
    const std::string tmpl = target + ".tmpXXXXXX";
    char *name = static_cast<char *>(std::malloc(tmpl.size() + 1));
    if (!name) {
        errno = ENOMEM;
        return nullptr;
    }
    // Between making the file and publishing its name a signal to this
    // thread would leave the temporary behind.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    temporaries &r = g_temporaries;
    r.publishing.fetch_add(1);
    int fd = make_locked_temporary(name, tmpl);
    int slot = -1;
    int err = errno;
    if (fd >= 0) {
        for (int i = 0; i < kSlots && slot < 0; i++) {
            char *expected = nullptr;
            if (r.slots[i].compare_exchange_strong(expected, name)) slot = i;
        }
        if (slot < 0) {
            close(fd);
            unlink(name);
            fd = -1;
            err = EMFILE;
        }
    }
    r.publishing.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) {
        std::free(name);
        errno = err;
        return nullptr;
    }
    const std::string tmp(name);
    FILE *f = nullptr;
    if (fchmod(fd, mode) == 0) f = fdopen(fd, "w");
    if (!f) {
        err = errno;
        close(fd);
        unlink(tmp.c_str());
        withdraw(slot);
        errno = err;
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(r.lock);
    if (!r.open) r.open = new std::vector<open_file>;
    r.open->push_back(open_file{f, tmp, target, slot});
    return f;
}

namespace {
bool take(FILE *f, open_file &out)
{
    temporaries &r = g_temporaries;
    std::lock_guard<std::mutex> hold(r.lock);
    if (!r.open) return false;
    std::vector<open_file> &open = *r.open;
    for (size_t i = 0; i < open.size(); i++)
        if (open[i].f == f) {
            out = open[i];
            open.erase(open.begin() + long(i));
            return true;
        }
    return false;
}
}  // namespace

namespace {
// Everything but the rename: the data are in the temporary and on disk.
bool finish_writing(FILE *f)
{
    bool ok = !std::ferror(f);
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    return ok;
}

// Renamed while still open: the temporary's lock tells every other
// process that it is alive until it has its final name.
bool rename_and_close(const open_file &of, bool ok)
{
    if (ok) ok = std::rename(of.tmp.c_str(), of.target.c_str()) == 0;
    if (!ok) unlink(of.tmp.c_str());
    std::fclose(of.f);
    withdraw(of.slot);
    return ok;
}
}  // namespace

int atomic_file_commit(FILE *f)
{
    open_file of;
    if (!f || !take(f, of)) return 0;
    return rename_and_close(of, finish_writing(f)) ? 1 : 0;
}

int atomic_file_commit_pair(FILE *first, FILE *second)
{
    open_file a, b;
    bool have_a = first && take(first, a);
    bool have_b = second && second != first && take(second, b);
    bool ok = have_a && have_b;
    if (have_a) ok = finish_writing(first) && ok;
    if (have_b) ok = finish_writing(second) && ok;
    bool renamed = have_a && rename_and_close(a, ok);
    if (have_b) renamed = rename_and_close(b, renamed) && renamed;
    return renamed && ok ? 1 : 0;
}

void atomic_file_abort(FILE *f)
{
    open_file of;
    if (!f || !take(f, of)) return;
    std::fclose(f);
    unlink(of.tmp.c_str());
    withdraw(of.slot);
}

int append_file_open(const char *path)
{
    if (!path || !*path) {
        errno = EINVAL;
        return -1;
    }
    // The name may change between the look and the open (a link planted, a
    // file made): O_NOFOLLOW and O_EXCL notice, and the name is looked at again.
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string target;
        if (int refused = resolve_target(path, target)) {
            errno = refused;
            return -1;
        }
        int fd = open(target.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ELOOP) continue;
        if (fd < 0 && errno == ENOENT) {
            fd = open(target.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST) continue;
        }
        if (fd < 0) return -1;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            errno = EINVAL;
            return -1;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    errno = ELOOP;
    return -1;
}

int fresh_file_open(const char *path)
{
    if (path && *path) unlink(path);
    int fd = append_file_open(path);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || ftruncate(fd, 0) != 0) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

int atomic_file_write(const char *path, const char *data, size_t len)
{
    if (len > 0 && !data) return 0;
    FILE *f = atomic_file_open(path);
    if (!f) return 0;
    if (len > 0 && std::fwrite(data, 1, len, f) != len) {
        atomic_file_abort(f);
        return 0;
    }
    return atomic_file_commit(f);
}

void atomic_file_remove_temporaries()
{
    temporaries &r = g_temporaries;
    r.removing.store(1);
    // A temporary being made on another thread is published within a system
    // call's time; wait for it (bounded, in case that thread is stopped).
    for (int i = 0; i < 2000 && r.publishing.load() > 0; i++) {
        struct timespec pause = {0, 500000};
        nanosleep(&pause, nullptr);
    }
    for (int i = 0; i < kSlots; i++) {
        char *name = r.slots[i].load();
        if (name) unlink(name);
    }
}

void atomic_file_install_signal_cleanup()
{
    const int sigs[2] = {SIGINT, SIGTERM};
    for (int sig : sigs) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
}
