// GEOMRELAX: UFF geometry optimizer driven through standard input.
#include "geomrelax/geomrelax.h"
#include "util/atomic_file.h"

#include <csignal>

using namespace geomrelax;

namespace {
// A reader that goes away ends the program as SIGPIPE does, without the
// temporary of the detail file.
void on_sigpipe(int sig)
{
    atomic_file_remove_temporaries();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
}  // namespace

int main()
{
    // An interrupted run leaves no temporary of its files behind.
    atomic_file_install_signal_cleanup();
    struct sigaction old;
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) std::signal(SIGPIPE, on_sigpipe);
    ff_run run;
    int stop = geomrelax_main(run);
    return ff_finish(run.io, stop);
}
