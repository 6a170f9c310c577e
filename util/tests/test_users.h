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

// A sticky directory that every user may write, like /tmp, made afresh;
// removed by remove_shared_dir.
inline std::string make_shared_dir()
{
    char tmpl[] = "/tmp/vel_shared_XXXXXX";
    if (!mkdtemp(tmpl)) return "";
    chmod(tmpl, 01777);
    return tmpl;
}

inline void remove_shared_dir(const std::string &dir)
{
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace vel_test

#endif
