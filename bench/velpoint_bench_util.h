// Helpers of the velpoint benchmarks: a wall clock, and the library's progress
// lines kept off the table.
#ifndef BENCH_VELPOINT_BENCH_UTIL_H
#define BENCH_VELPOINT_BENCH_UTIL_H

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace vpbench {

inline int &saved_stdout()
{
    static int fd = -1;
    return fd;
}

// Standard output to /dev/null until loud().
inline void quiet()
{
    std::fflush(stdout);
    saved_stdout() = dup(1);
    int fd = open("/dev/null", O_WRONLY);
    dup2(fd, 1);
    close(fd);
}

inline void loud()
{
    std::fflush(stdout);
    dup2(saved_stdout(), 1);
    close(saved_stdout());
}

inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One whole run of a program as its user waits for it: wall seconds and the
// processor seconds (user + system) of the process and its threads.
struct process_time {
    bool ok = false;
    double wall = 0, cpu = 0;
};

// Runs argv[0] (a path) with its standard output to /dev/null.
inline process_time run_process(const std::vector<std::string> &args)
{
    process_time t;
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    double a = now();
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return t;
    int st = 0;
    struct rusage ru;
    if (wait4(pid, &st, 0, &ru) != pid) return t;
    t.wall = now() - a;
    t.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
    t.ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    return t;
}

// Removes the files of a directory of grids; gives how many there were.
inline int clear_grids(const std::string &dir)
{
    int n = 0;
    DIR *d = opendir(dir.c_str());
    if (!d) return -1;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        if (unlink((dir + "/" + e->d_name).c_str()) == 0) ++n;
    }
    closedir(d);
    return n;
}

// A whole velpoint run into an empty directory of grids: it counts only when
// the process ended well and wrote the grid files asked for (velpoint ends
// with status 0 after a job it could not load, having written nothing).
inline process_time run_velpoint(const std::vector<std::string> &args, const std::string &out, int grids)
{
    clear_grids(out);
    process_time t = run_process(args);
    if (clear_grids(out) != grids) t.ok = false;
    return t;
}

// The options of a bench: --help prints the usage line and ends the program
// well; any other word that starts with "-" and is not an option ends it
// with the usage line on standard error and status 2.
inline void refuse_option(const char *word, const char *usage)
{
    if (!std::strcmp(word, "--help") || !std::strcmp(word, "-h")) {
        std::printf("usage: %s\n", usage);
        std::exit(0);
    }
    std::fprintf(stderr, "unknown option %s\nusage: %s\n", word, usage);
    std::exit(2);
}

inline double load_average()
{
    double la[3] = {-1, -1, -1};
    return getloadavg(la, 3) < 1 ? -1 : la[0];
}

}  // namespace vpbench

#endif
