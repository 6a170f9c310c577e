// Linked into velmol in the sanitizer build only. Mesa's GLX unloads its
// driver when the display closes, before the leak scan at exit: a block the
// driver allocated once and keeps in its own data is then reachable from
// nowhere the scan can read, and comes out as a leak from an unknown module
// that no suppression can name (Debian's Mesa 22.3.6-1+deb12u2 leaves 128
// bytes so from glutInit). Opened here with RTLD_NODELETE, the driver stays
// mapped to the end and the block is reached as before; every driver name
// is the same file in Mesa's build, so one pin holds whichever GLX loads.
#include <dlfcn.h>

#include <initializer_list>

namespace {

struct pin_gl_driver {
    pin_gl_driver()
    {
        for (const char *path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                                 "/usr/lib64/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
            if (dlopen(path, RTLD_LAZY | RTLD_NODELETE)) break;
    }
} pinned;

}  // namespace
