// Fuzz harness: the builder opening a build file with its constraint file
// (the two parts of the input, see util/fuzz/fuzz_files.h).
#include <string>

#include "util/fuzz/fuzz_files.h"
#include "velmol/core/build_files.h"
#include "velmol/core/fuzz/fuzz_quiet.h"

using namespace velmol;

static const char *const kExts[] = {".vlb", ".constr"};
static const size_t kParts = sizeof kExts / sizeof kExts[0];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_quiet();
    fuzz_clear_dir();
    std::string base = fuzz_dir() + "/mol";
    fuzz_write_parts(fuzz_split(data, size, kParts), base, kExts);
    bmodel *b = read_build_file((base + ".vlb").c_str()).release();
    if (b) destroy_bmodel(b);
    return 0;
}
