// Where a benchmark finds what it runs and where it writes: programs and
// helper scripts beside the benchmark itself (the build copies the helpers
// into bin/bench-helpers), so a moved or installed tree works without the
// source tree it was built from; files only in a fresh directory of its own
// (mkdtemp under $TMPDIR or /tmp), removed at the end.
#ifndef VEL_BENCH_BENCH_PATHS_H
#define VEL_BENCH_BENCH_PATHS_H

#include <ftw.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Directory of the running program ("" when /proc/self/exe is unreadable).
inline std::string bench_program_dir()
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = 0;
    std::string s = exe;
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

// A program beside this one.
inline std::string bench_program(const std::string &name)
{
    return bench_program_dir() + "/" + name;
}

// A helper script in bench-helpers/ beside this program; "" (after a line on
// standard error) when it is not there.
inline std::string bench_helper(const std::string &name)
{
    std::string p = bench_program_dir() + "/bench-helpers/" + name;
    if (access(p.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "helper script not found: %s\n", p.c_str());
        return "";
    }
    return p;
}

// A fresh directory for one run of a benchmark, removed with everything in
// it when the run ends. dir is "" when none could be made.
struct bench_scratch {
    std::string dir;
    explicit bench_scratch(const std::string &name)
    {
        const char *t = std::getenv("TMPDIR");
        std::string base = t && *t == '/' ? t : "/tmp";
        std::vector<char> tmpl(base.begin(), base.end());
        const std::string tail = "/" + name + "-XXXXXX";
        tmpl.insert(tmpl.end(), tail.begin(), tail.end());
        tmpl.push_back(0);
        if (mkdtemp(tmpl.data())) dir = tmpl.data();
    }
    // A new directory inside, for one run's outputs ("" when it failed).
    std::string fresh(const std::string &name) const
    {
        if (dir.empty()) return "";
        std::vector<char> t(dir.begin(), dir.end());
        const std::string tail = "/" + name + "-XXXXXX";
        t.insert(t.end(), tail.begin(), tail.end());
        t.push_back(0);
        return mkdtemp(t.data()) ? std::string(t.data()) : std::string();
    }
    ~bench_scratch()
    {
        if (dir.empty()) return;
        nftw(
            dir.c_str(),
            [](const char *p, const struct stat *, int, FTW *) { return std::remove(p) == 0 ? 0 : 0; }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    bench_scratch(const bench_scratch &) = delete;
    bench_scratch &operator=(const bench_scratch &) = delete;
};

#endif
