// The processors a benchmark may run on: those of its affinity mask, so that
// a run under taskset counts the cores it was given, not the machine's.
#ifndef VEL_BENCH_PROCESSORS_H
#define VEL_BENCH_PROCESSORS_H

#include <sched.h>
#include <unistd.h>

inline int bench_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

#endif
