// Preloaded into a window program (LD_PRELOAD=.../libswap_stamps.so) by
// bench/window_frames.py: after every buffer swap, the monotonic clock in
// seconds goes as one line to the file VEL_SWAP_LOG names, so that the frame
// rate of the real program can be read from outside, swap to swap, without
// anything of the program changed. Without VEL_SWAP_LOG it only swaps.
#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" void glXSwapBuffers(Display *display, GLXDrawable drawable)
{
    using swap_fn = void (*)(Display *, GLXDrawable);
    static const swap_fn real = reinterpret_cast<swap_fn>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    static const int log = [] {
        const char *name = std::getenv("VEL_SWAP_LOG");
        return name && *name ? open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    if (real) real(display, drawable);
    if (log < 0) return;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    char line[48];
    const int n = std::snprintf(line, sizeof line, "%lld.%09ld\n", (long long)t.tv_sec, t.tv_nsec);
    if (n > 0 && write(log, line, (size_t)n) < 0) {
        // a full disk loses stamps, never the frame
    }
}
