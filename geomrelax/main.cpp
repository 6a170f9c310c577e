// GEOMRELAX: UFF geometry optimizer driven through standard input.
#include "geomrelax/geomrelax.h"
#include "util/atomic_file.h"

int main() {
    // An interrupted run leaves no temporary of its files behind.
    atomic_file_install_signal_cleanup();
    return ff_finish(geomrelax_main());
}
