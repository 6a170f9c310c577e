// Fuzz harness: the test whether a grid file found on disk is the result of
// this run (key, header and value count). Whatever the file holds, a match
// means that its first line is the key and that it holds the grid's header
// and one value for every point.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/atomic_file.h"
#include "util/fuzz/fuzz_files.h"
#include "velpoint/grid.h"
#include "velpoint/output.h"

using namespace velpoint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static grid *g = [] {
        double centre[3] = {0.5, 0.5, 0.5}, half[3] = {0.5, 0.5, 0.5}, sp[3] = {1, 1, 1};
        int n[3] = {2, 2, 2};
        return make_box_grid(3, centre, half, sp, n);
    }();
    fuzz_clear_dir();
    const std::string path = fuzz_dir() + "/b-ep.grid";
    const std::string text((const char *)data, size);
    fuzz_write(path, text);
    const uint32_t key = 4242;
    if (grid_file_matches(path.c_str(), key, nullptr) && std::strtoul(text.c_str(), nullptr, 10) != key)
        std::abort();
    if (grid_file_matches(path.c_str(), key, g)) {
        // the key line is read as a number ("04242" is the key too); the
        // header lines are compared as text
        const char header[] = "0.000000 0.000000 0.000000\n1.000000 1.000000 1.000000\n2 2 2\n";
        size_t nl = text.find('\n');
        if (nl == std::string::npos || text.compare(nl + 1, sizeof header - 1, header) != 0) std::abort();
        size_t lines = 0;
        for (char c : text) lines += c == '\n';
        if (lines < 4 + 8) std::abort();
    }
    // a file that is this user's own in the private scratch directory
    if (distrust_file(path.c_str()) != nullptr && !dir_writable_by_others(fuzz_dir().c_str())) std::abort();
    return 0;
}
