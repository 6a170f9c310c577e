// Fuzz harness: GEOMRELAX's keyword input (what the builder writes to its
// standard input), read as the program reads it before it optimises.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "geomrelax/geomrelax.h"
#include "util/fuzz/fuzz_files.h"

using namespace geomrelax;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The program writes its detail file into the working directory.
    if (chdir(fuzz_dir().c_str()) != 0) std::abort();
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_clear_dir();
    std::string path = fuzz_dir() + "/input";
    fuzz_write(path, std::string((const char *)data, size));
    FILE *in = std::fopen(path.c_str(), "r");
    if (!in) std::abort();
    {
        // Read in the program's order; a reader's stop code ends the reading
        // as it ends the program.
        ff_run run;
        run.io.input = in;
        ff_read_input(run);
        // As the program's end: the files of the error blocks are closed either way.
        ff_close_streams(run.io);
    }
    std::fclose(in);
    return 0;
}
