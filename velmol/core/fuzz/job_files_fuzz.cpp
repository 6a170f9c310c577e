// Fuzz harness: the builder's job files. The parts of the input (see
// util/fuzz/fuzz_files.h) are the job list <build>.ils, the job's .out and
// .log; the first line of the job list also serves as a file name for the
// path helpers.
#include <string>

#include "util/fuzz/fuzz_files.h"
#include "velmol/core/job_files.h"

using namespace velmol;

static const char *const kExts[] = {".ils", ".out", ".log"};
static const size_t kParts = sizeof kExts / sizeof kExts[0];

static void take_chunk(void *data, const char *text, size_t len)
{
    size_t &sum = *(size_t *)data;
    for (size_t i = 0; i < len; ++i) sum += (unsigned char)text[i];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_clear_dir();
    std::string base = fuzz_dir() + "/mol";
    std::vector<fuzz_part> parts = fuzz_split(data, size, kParts);
    fuzz_write_parts(parts, base, kExts);

    std::string build = base + ".vlb", deck = base + ".inp";
    geom_referenced(deck.c_str(), build.c_str());
    geom_referenced("other.inp", build.c_str());
    append_ils(build.c_str(), "/x/other.inp");
    isjobdone((base + ".out").c_str());

    output_follower f;
    follower_reset(&f);
    size_t sum = 0;
    for (int tick = 0; tick < 3; ++tick)
        if (!follow_job_output(&f, deck.c_str(), take_chunk, take_chunk, &sum)) break;

    std::string name = parts[0].text.substr(0, parts[0].text.find('\n'));
    char out[256], job[256], dir[256];
    get_job_full_pathname(name.c_str(), "job.inp", out, sizeof out);
    get_job_file_names(name.c_str(), "untitled", out, job, dir, sizeof out);
    get_job_file_names(name.c_str(), name.c_str(), out, job, dir, sizeof out);
    fname_vlb(name.c_str(), out, sizeof out);
    replace_extension(name.c_str(), ".log", out, sizeof out);
    return 0;
}
