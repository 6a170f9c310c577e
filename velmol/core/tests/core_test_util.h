// Helpers shared by the molecule-core tests: a recording message routine,
// scratch directories and small file utilities.
#ifndef VELMOL_CORE_TESTS_CORE_TEST_UTIL_H
#define VELMOL_CORE_TESTS_CORE_TEST_UTIL_H

#include "util/tests/test_files.h"
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "velmol/core/message.h"

using namespace velmol;

namespace coretest {

// Everything said through the message routine since the last clear().
inline std::string &said()
{
    static std::string s;
    return s;
}

inline void record_message(const char *text, const char *, int)
{
    said() += text;
}

struct capture {
    capture()
    {
        said().clear();
        set_message_routine(record_message);
    }
    ~capture() { set_message_routine(nullptr); }
    bool has(const std::string &what) const { return said().find(what) != std::string::npos; }
};

// A fresh scratch directory, removed with its files at the end.
struct scratch {
    std::string dir;
    scratch()
    {
        char tmpl[] = "/tmp/vel-core-XXXXXX";
        char *d = mkdtemp(tmpl);
        dir = d ? d : "/tmp";
    }
    ~scratch()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (dir.rfind("/tmp/vel-core-", 0) == 0) (void)std::system(cmd.c_str());
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }
};

using vel_test::write_file;

using vel_test::read_file;

inline bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline bool near_rel(double a, double b, double rel, double abs_tol)
{
    double d = a - b;
    if (d < 0) d = -d;
    double s = b < 0 ? -b : b;
    return d <= rel * s + abs_tol;
}

// Names in a directory, "." and ".." left out.
inline std::vector<std::string> list_dir(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Runs body in a child process whose files cannot grow beyond limit bytes
// (as on a full disk: a write past it fails with EFBIG). Returns the
// child's exit code (body's result), or -1 when it did not exit normally.
template <class F>
int with_file_size_limit(long limit, F body)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = (rlim_t)limit;
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(99);
        _exit(body());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace coretest

#endif
