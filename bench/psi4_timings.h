// The psi4 side of the grid benchmarks as bench/psi4/caffeine_cubeprop.py
// writes it (timings.json): one run per task and thread count, with its wall
// and CPU seconds, the cubes it wrote and its grid at full precision.
#ifndef VEL_BENCH_PSI4_TIMINGS_H
#define VEL_BENCH_PSI4_TIMINGS_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct psi4_run {
    bool found = false;
    double seconds = 0, cpu_seconds = 0;
    int cubes = 1;
    int threads = 0;
    int points[3] = {0, 0, 0};
    double origin[3] = {0, 0, 0}, spacing[3] = {0, 0, 0};
};

inline std::string psi4_read_file(const char *path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The n numbers after "key" (a list of numbers or of quoted numbers, or one number).
inline bool psi4_numbers(const std::string &run, const char *key, double *out, int n)
{
    size_t k = run.find(std::string("\"") + key + "\"");
    if (k == std::string::npos) return false;
    k = run.find(':', k);
    if (k == std::string::npos) return false;
    const char *p = run.c_str() + k + 1;
    for (int i = 0; i < n; ++i) {
        while (*p && !(*p == '-' || *p == '.' || (*p >= '0' && *p <= '9'))) {
            if (*p == '}' || (*p == ']' && i < n)) return false;
            ++p;
        }
        char *end;
        out[i] = std::strtod(p, &end);
        if (end == p) return false;
        p = end;
    }
    return true;
}

// The run of a task ("density", "orbitals", "esp") at a thread count.
inline psi4_run psi4_find(const std::string &json, const char *task, int threads)
{
    psi4_run r;
    const std::string tkey = "\"task\"";
    for (size_t p = json.find(tkey); p != std::string::npos; p = json.find(tkey, p + 1)) {
        size_t end = json.find(tkey, p + 1);
        std::string run = json.substr(p, end == std::string::npos ? std::string::npos : end - p);
        if (run.find(std::string("\"task\": \"") + task + "\"") != 0) continue;
        double t = 0;
        if (!psi4_numbers(run, "threads", &t, 1) || static_cast<int>(t) != threads) continue;
        double pts[3], c = 1;
        if (!psi4_numbers(run, "seconds", &r.seconds, 1) || !psi4_numbers(run, "points", pts, 3)) continue;
        psi4_numbers(run, "cpu_seconds", &r.cpu_seconds, 1);
        if (psi4_numbers(run, "cubes", &c, 1)) r.cubes = static_cast<int>(c);
        for (int k = 0; k < 3; ++k) r.points[k] = static_cast<int>(pts[k]);
        r.threads = threads;
        r.found = psi4_numbers(run, "origin", r.origin, 3) && psi4_numbers(run, "spacing", r.spacing, 3);
        if (r.found) return r;
    }
    return psi4_run();
}

// psi4's fastest run of a task over the thread counts it was run at (1 to 64).
inline psi4_run psi4_best(const std::string &json, const char *task)
{
    psi4_run best;
    for (int t = 1; t <= 64; ++t) {
        psi4_run r = psi4_find(json, task, t);
        if (r.found && r.seconds > 0 && (!best.found || r.seconds < best.seconds)) best = r;
    }
    return best;
}

#endif
