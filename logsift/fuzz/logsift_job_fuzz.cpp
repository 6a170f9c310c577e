// Fuzz harness: one whole logsift run over a job whose files are the parts
// of the input, in the order of kExts (see util/fuzz/fuzz_files.h).
#include <cstdio>
#include <string>

#include "logsift/logsift.h"
#include "util/fuzz/fuzz_files.h"

using namespace logsift;

static const char *const kExts[] = {".control", ".coord", ".basis", ".mos", ".mob",
                                    ".los",     ".lob",   ".nos",   ".out", ".log"};
static const size_t kParts = sizeof kExts / sizeof kExts[0];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = std::fopen("/dev/null", "w");
    fuzz_clear_dir();
    std::string base = fuzz_dir() + "/job";
    fuzz_write_parts(fuzz_split(data, size, kParts), base, kExts);
    std::string out = base + ".out";
    const char *argv[] = {"logsift", out.c_str(), nullptr};
    logsift_run(2, argv, sink, sink);
    return 0;
}
