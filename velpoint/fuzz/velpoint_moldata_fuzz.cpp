// Fuzz harness: velpoint loading a job whose files are the parts of the
// input, in the order of kExts (see util/fuzz/fuzz_files.h).
#include <cstdio>
#include <string>

#include "util/fuzz/fuzz_files.h"
#include "velpoint/frame.h"
#include "velpoint/moldata.h"

using namespace velpoint;

static const char *const kExts[] = {".control", ".coord", ".sym", ".basis", ".mos",
                                    ".mob",     ".los",   ".lob", ".nos"};
static const size_t kParts = sizeof kExts / sizeof kExts[0];

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Diagnostics go to standard output; keep the fuzzer's log readable.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_clear_dir();
    std::string base = fuzz_dir() + "/job";
    fuzz_write_parts(fuzz_split(data, size, kParts), base, kExts);
    // Each input is a program of its own: an earlier refusal must not stop this load.
    vp_clear_failure();
    free_moldata(load_moldata(base.c_str()));
    return 0;
}
