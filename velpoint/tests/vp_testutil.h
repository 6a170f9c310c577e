// Helpers of the velpoint tests: scratch directories, job files, running the
// program, reading grid files and cube files.
#ifndef VELPOINT_TESTS_VP_TESTUTIL_H
#define VELPOINT_TESTS_VP_TESTUTIL_H

#include "util/tests/test_files.h"
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vpt {

// The directories this test process made, removed with their files when it ends.
inline std::vector<std::string> &scratch_dirs()
{
    static std::vector<std::string> dirs;
    return dirs;
}

// The walk is depth first, so a directory is already empty when remove() reaches it. Links are not
// followed, so a link in a scratch directory is removed and its target is left alone.
inline void remove_scratch_dirs()
{
    for (const std::string &d : scratch_dirs())
        nftw(
            d.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    scratch_dirs().clear();
}

inline std::string scratch_dir(const std::string &tag)
{
    // mkdtemp fills in the six X in place, which is why the name is copied to a writable,
    // zero-terminated buffer.
    std::string t = "/tmp/vptest_" + tag + "_XXXXXX";
    std::vector<char> b(t.begin(), t.end());
    b.push_back(0);
    char *d = mkdtemp(b.data());
    // This fallback is not recorded, so the cleanup never deletes /tmp itself.
    if (!d) return std::string("/tmp");
    // The list is empty only before the first directory, so the handler is registered once.
    // Calling scratch_dirs() first constructs the static list before the registration; exit
    // handlers run in reverse order, so the cleanup still finds the list alive.
    if (scratch_dirs().empty()) std::atexit(remove_scratch_dirs);
    scratch_dirs().push_back(d);
    return std::string(d);
}

using vel_test::write_file;

using vel_test::read_file;

inline bool exists(const std::string &p)
{
    return access(p.c_str(), F_OK) == 0;
}

inline void copy_file(const std::string &from, const std::string &to)
{
    write_file(to, read_file(from));
}

// Orbital file: Fortran sequential records with 4-byte markers.
inline std::string orbital_file(int nmo, int status, const std::vector<double> &coef,
                                const std::vector<double> *values = nullptr, bool wide = false)
{
    std::string s;
    auto u32 = [&](uint32_t v) { s.append((const char *)&v, 4); };
    auto i64 = [&](int64_t v) { s.append((const char *)&v, 8); };
    // Each record has its byte length before and after it. The header is two integers, 8 bytes or
    // 16 when wide; 49 coefficients give markers of 392.
    u32(wide ? 16 : 8);
    if (wide) {
        i64(nmo);
        i64(status);
    } else {
        u32((uint32_t)nmo);
        u32((uint32_t)status);
    }
    u32(wide ? 16 : 8);
    u32((uint32_t)(coef.size() * 8));
    s.append((const char *)coef.data(), coef.size() * 8);
    u32((uint32_t)(coef.size() * 8));
    // A null pointer leaves this record out, while an empty vector still writes its two zero
    // markers.
    if (values) {
        u32((uint32_t)(values->size() * 8));
        s.append((const char *)values->data(), values->size() * 8);
        u32((uint32_t)(values->size() * 8));
    }
    return s;
}

struct run_result {
    std::string out;
    // Stays -1 when the pipes could not be made.
    int status = -1;  // exit status, or 128 + signal
    std::vector<std::string> lines() const
    {
        std::vector<std::string> v;
        std::stringstream s(out);
        std::string l;
        while (std::getline(s, l)) v.push_back(l);
        return v;
    }
    bool has_line(const std::string &l) const
    {
        for (auto &x : lines())
            if (x == l) return true;
        return false;
    }
};

inline std::string velpoint_path()
{
    return std::string(VEL_BINARY_DIR) + "/bin/velpoint";
}

// Runs velpoint with the arguments, feeds the input, returns its output.
// on_line is called for every line as it arrives (it may send signals).
inline run_result run_velpoint(const std::vector<std::string> &args, const std::string &input,
                               const std::string &cwd = "",
                               std::function<void(const std::string &, pid_t)> on_line = nullptr,
                               int timeout_s = 120, const std::string &program = "")
{
    int in[2], out[2];
    run_result r;
    if (pipe(in) || pipe(out)) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // A copy of in[1] left open here would keep the program from ever seeing the end of its
        // input.
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        if (!cwd.empty() && chdir(cwd.c_str())) _exit(127);
        std::vector<char *> av;
        std::string prog = program.empty() ? velpoint_path() : program;
        av.push_back((char *)prog.c_str());
        for (auto &a : args) av.push_back((char *)a.c_str());
        av.push_back(nullptr);
        // A pending alarm survives execv, so a program that hangs is ended by SIGALRM, and the
        // parent's read loop ends with it.
        alarm(timeout_s);
        execv(prog.c_str(), av.data());
        // _exit skips the exit handlers inherited from the test process, which would delete its
        // scratch directories.
        _exit(127);
    }
    close(in[0]);
    // While the parent held this end, read() would never report the end of the output.
    close(out[1]);
    // A program that exits without reading its input must not end the test with SIGPIPE. The
    // setting stays for the rest of the process.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {}
    if (!on_line) close(in[1]);
    std::string line;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
        // A read may end in the middle of a line, so line carries over between buffers. Text after
        // the last newline reaches out but not on_line.
        for (ssize_t i = 0; i < n; ++i) {
            r.out.push_back(buf[i]);
            if (buf[i] == '\n') {
                if (on_line) on_line(line, pid);
                line.clear();
            } else {
                line.push_back(buf[i]);
            }
        }
    }
    // With a callback the input stays open until the output has ended.
    if (on_line) close(in[1]);
    close(out[0]);
    int st = 0;
    // The child is reaped only after the last callback, so the pid given to on_line cannot have
    // been reused.
    waitpid(pid, &st, 0);
    // Ended by SIGTERM (15), the run reports 143.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

struct grid_file {
    bool ok = false;
    unsigned long key = 0;
    double origin[3] = {}, step[3] = {};
    int n[3] = {};
    std::vector<double> v;
};

inline grid_file read_grid(const std::string &path)
{
    grid_file g;
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return g;
    if (std::fscanf(f, "%lu %lf %lf %lf %lf %lf %lf %d %d %d", &g.key, &g.origin[0], &g.origin[1],
                    &g.origin[2], &g.step[0], &g.step[1], &g.step[2], &g.n[0], &g.n[1], &g.n[2]) == 10) {
        double x;
        while (std::fscanf(f, "%lf", &x) == 1) g.v.push_back(x);
        // A 6 x 6 x 6 grid needs exactly 216 values; a file cut short or with extra numbers leaves
        // ok false.
        g.ok = (long)g.v.size() == (long)g.n[0] * g.n[1] * g.n[2];
    }
    std::fclose(f);
    return g;
}

// Values of a Gaussian cube file (z fastest) and its counts.
inline std::vector<double> read_cube(const std::string &path, int n[3])
{
    std::vector<double> v;
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return v;
    char line[512];
    if (!std::fgets(line, sizeof line, f) || !std::fgets(line, sizeof line, f)) return v;
    int na = 0;
    double o[3], s[3];
    if (std::fscanf(f, "%d %lf %lf %lf", &na, &o[0], &o[1], &o[2]) != 4) return v;
    for (int k = 0; k < 3; ++k)
        if (std::fscanf(f, "%d %lf %lf %lf", &n[k], &s[0], &s[1], &s[2]) != 4) return v;
    // The sign of the atom count is dropped: -3 reads three atom lines. Their five numbers are
    // read only to move past them.
    for (int a = 0; a < (na < 0 ? -na : na); ++a)
        if (std::fscanf(f, "%lf %lf %lf %lf %lf", &s[0], &s[0], &s[0], &s[0], &s[0]) != 5) return v;
    double x;
    while (std::fscanf(f, "%lf", &x) == 1) v.push_back(x);
    std::fclose(f);
    return v;
}

inline std::string ref_dir()
{
    return std::string(VEL_TESTDATA_DIR) + "/reference";
}

}  // namespace vpt

#endif
