// Fuzz harness: reading a fragment file.
#include <string>

#include "util/fuzz/fuzz_files.h"
#include "velmol/core/build_files.h"
#include "velmol/core/fuzz/fuzz_quiet.h"

using namespace velmol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_quiet();
    fuzz_clear_dir();
    std::string path = fuzz_dir() + "/frag.vlf";
    // The input has no terminator and may hold zero bytes, so the string is built from its length.
    fuzz_write(path, std::string((const char *)data, size));
    model *m = read_vlf_input_file(path.c_str());
    // The harness owns the model it gets; without this each run would leak.
    if (m) destroy_model(m);
    return 0;
}
