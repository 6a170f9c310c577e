// Two ordinary users for tests of files in shared directories: the user a
// program runs as, and another user who plants links and files beside it.
// Switching users needs root (CI runs tests as root); a test that needs
// them skips elsewhere.
#ifndef UTIL_TESTS_TEST_USERS_H
#define UTIL_TESTS_TEST_USERS_H

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vel_test {

constexpr uid_t kTestUser = 4242;    // the program's user
constexpr uid_t kOtherUser = 65534;  // nobody: the one who plants

inline bool can_switch_users()
{
    return geteuid() == 0;
}

// Runs body in a child process as uid (group the same number); the child's
// exit status: body's result, or 100 + the step that failed to switch.
template <class F>
int as_user(uid_t uid, F body)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0) _exit(101);
        if (setresgid(uid, uid, uid) != 0) _exit(102);
        if (setresuid(uid, uid, uid) != 0) _exit(103);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// What another user may plant at a name a program reads in a shared
// directory: a FIFO (an open for reading waits for a writer that never
// comes), a link to /dev/zero (a read that never ends), a sparse file of
// 64 GiB (almost no disk, but a read of it takes for ever), a directory, a
// file of the planter's own and a link to a file of the program user's own.
enum plant_kind { PLANT_FIFO, PLANT_DEVZERO, PLANT_SPARSE, PLANT_DIR, PLANT_FILE, PLANT_LINK };
constexpr plant_kind kPlantKinds[] = {PLANT_FIFO, PLANT_DEVZERO, PLANT_SPARSE,
                                      PLANT_DIR,  PLANT_FILE,    PLANT_LINK};

// Each, with what the reading rule of util/atomic_file.h says of it and the
// errno of its refusal.
struct planted_case {
    plant_kind kind;
    const char *why;
    int err;
};
constexpr planted_case kPlantedCases[] = {
    {PLANT_FIFO, "it is not a regular file", EINVAL},
    {PLANT_DEVZERO, "it is a link other users may have put there", ELOOP},
    {PLANT_SPARSE, "it is another user's file", EPERM},
    {PLANT_DIR, "it is a directory", EISDIR},
    {PLANT_FILE, "it is another user's file", EPERM},
    {PLANT_LINK, "it is a link other users may have put there", ELOOP}};

inline const char *plant_name(plant_kind k)
{
    switch (k) {
        case PLANT_FIFO:
            return "FIFO";
        case PLANT_DEVZERO:
            return "link to /dev/zero";
        case PLANT_SPARSE:
            return "sparse file";
        case PLANT_DIR:
            return "directory";
        case PLANT_FILE:
            return "file";
        case PLANT_LINK:
            return "link";
    }
    return "?";
}

// Plants k at path as the other user, in place of what is there: the
// planted file holds text (the sparse one text and then 64 GiB of holes),
// the link leads to linked. True when it was made.
inline bool plant(plant_kind k, const std::string &path, const std::string &text, const std::string &linked)
{
    if (unlink(path.c_str()) != 0) rmdir(path.c_str());
    return as_user(kOtherUser, [&] {
               if (k == PLANT_FIFO) return mkfifo(path.c_str(), 0666) == 0 ? 0 : 1;
               if (k == PLANT_DEVZERO) return symlink("/dev/zero", path.c_str()) == 0 ? 0 : 1;
               if (k == PLANT_LINK) return symlink(linked.c_str(), path.c_str()) == 0 ? 0 : 1;
               if (k == PLANT_DIR) return mkdir(path.c_str(), 0777) == 0 ? 0 : 1;
               FILE *f = std::fopen(path.c_str(), "w");
               if (!f) return 1;
               bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
               if (k == PLANT_SPARSE)
                   ok = ok && std::fflush(f) == 0 && ftruncate(fileno(f), off_t(64) << 30) == 0;
               return std::fclose(f) == 0 && ok ? 0 : 1;
           }) == 0;
}

// The time a reader may take before a test counts it as hanging: far more
// than any read needs on a loaded machine.
constexpr unsigned kHangSeconds = 120;

// A sticky directory that every user may write, like /tmp, made afresh;
// removed by remove_shared_dir.
inline std::string make_shared_dir()
{
    char tmpl[] = "/tmp/vel_shared_XXXXXX";
    if (!mkdtemp(tmpl)) return "";
    chmod(tmpl, 01777);
    return tmpl;
}

// The program user's own directory home inside dir (mode 0755), made
// afresh: its path, or "" when it could not be made.
inline std::string make_user_home(const std::string &dir)
{
    const std::string home = dir + "/home";
    if (mkdir(home.c_str(), 0755) != 0 || chown(home.c_str(), kTestUser, kTestUser) != 0) return "";
    return home;
}

inline void remove_shared_dir(const std::string &dir)
{
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace vel_test

#endif
