// Fuzz harness: the viewer opening a results stream; the parts of the input
// are the stream and its companion files, in the order of kExts (see
// util/fuzz/fuzz_files.h).
#include <string>

#include "util/fuzz/fuzz_files.h"
#include "velmol/core/fuzz/fuzz_quiet.h"
#include "velmol/core/results_reader.h"
#include "velmol/core/traj_grid.h"

using namespace velmol;

static const char *const kExts[] = {".vlm", ".trajec", ".vlb"};
static const size_t kParts = sizeof kExts / sizeof kExts[0];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_quiet();
    fuzz_clear_dir();
    std::string base = fuzz_dir() + "/job";
    fuzz_write_parts(fuzz_split(data, size, kParts), base, kExts);
    model *m = get_input((base + ".vlm").c_str(), {}).release();
    close_traj_file();
    if (m) destroy_model(m);
    return 0;
}
