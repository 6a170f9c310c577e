// Fuzz harness: GEOMRELAX's keyword input (what the builder writes to its
// standard input), read as the program reads it before it optimises.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "geomrelax/geomrelax.h"
#include "util/fuzz/fuzz_files.h"

using namespace geomrelax;

static double g_coords[3 * FF_MAX_ATOMS];
static int g_types[FF_MAX_ATOMS];
static int g_conn[FF_MAX_ATOMS * FF_MAX_ATOMS];

// The program's order; a reader's stop code ends the reading as it ends the program.
static int read_input()
{
    int natoms = 0, jobtype = 0, print = 0, nsteps = 0, count = 0;
    double vdwc = 0.0, gtol = 0.0, etol = 0.0, dummy = 0.0;
    char fftype[21] = {0};
    if (rdcntrl(5, 7, "$natoms", 1, natoms, dummy, fftype) ||
        rdcntrl(5, 7, "$fftype", 3, count, dummy, fftype) ||
        rdcntrl(5, 8, "$jobtype", 1, jobtype, dummy, fftype) ||
        rdcntrl(5, 5, "$vdwc", 2, count, vdwc, fftype) || rdcntrl(5, 6, "$print", 1, print, dummy, fftype) ||
        rdcntrl(5, 5, "$gtol", 2, count, gtol, fftype) || rdcntrl(5, 5, "$etol", 2, count, etol, fftype) ||
        rdcntrl(5, 7, "$nsteps", 1, nsteps, dummy, fftype))
        return FF_STOP_ERROR;
    if (natoms < 1 || natoms > FF_MAX_ATOMS) return 0;
    if (getcoord(5, natoms, g_coords, g_types)) return FF_STOP_ERROR;
    return getcnnct(5, natoms, g_conn);
}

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
    ff_set_input(in);
    read_input();
    // As the program's end: the files of the error blocks are closed either way.
    ff_close_streams();
    ff_set_input(nullptr);
    std::fclose(in);
    return 0;
}
