// Fuzz harness: the builder's Job menu from the job list, and the job
// output window's reader of a listed job. The parts of the input (see
// util/fuzz/fuzz_files.h) are the job list <build>.ils, the per-user
// "standalone" file, then what the job adds to its .out and .log between
// three refresh ticks of the output window (out, log, out, log, out, log).
#include <cstdint>
#include <string>
#include <vector>

#include "util/fuzz/fuzz_files.h"
#include "velmol/builder/calc_menu.h"
#include "velmol/core/fuzz/fuzz_quiet.h"
#include "velmol/core/job_files.h"

using namespace velmol;

namespace {

const size_t kParts = 8;

void take_chunk(void *data, const char *text, size_t len)
{
    size_t &sum = *(size_t *)data;
    for (size_t i = 0; i < len; ++i) sum += (unsigned char)text[i];
}

void append(const std::string &path, const std::string &text)
{
    if (FILE *f = std::fopen(path.c_str(), "ab")) {
        if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// Files are written only straight inside the scratch directory.
bool inside(const std::string &dir, const std::string &path)
{
    if (path.size() <= dir.size() + 1 || path.compare(0, dir.size() + 1, dir + "/") != 0) return false;
    std::string name = path.substr(dir.size() + 1);
    return name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_quiet();
    fuzz_clear_dir();
    const std::string &dir = fuzz_dir();
    std::vector<fuzz_part> parts = fuzz_split(data, size, kParts);
    const std::string build = dir + "/mol.vlb", list = dir + "/mol.ils", alone = dir + "/standalone";
    if (parts[0].present) fuzz_write(list, parts[0].text);
    if (parts[1].present) fuzz_write(alone, parts[1].text);

    std::vector<job_entry> entries = calculation_entries(build.c_str(), nullptr, alone.c_str());
    std::vector<std::string> first = first_lines(list.c_str(), 50);
    if (!first.empty()) {
        (void)chosen_deck(first[0].c_str());
        (void)calculation_entries("untitled", first[0].c_str(), alone.c_str());
    }
    // a configuration that names no programs
    const configuration conf;
    const job_entry *followed = nullptr;
    for (const job_entry &e : entries) {
        (void)quickdeck_command(conf, build.c_str(), e.deck.c_str(), e.standalone);
        (void)velsubmit_command(conf, e.deck.c_str());
        (void)serial_job_command(conf, e.deck.c_str());
        (void)web_job_command(conf, e.deck.c_str());
        if (!followed && !e.standalone && inside(dir, e.deck) && inside(dir, e.output)) followed = &e;
    }
    if (!followed) return 0;

    char log[4096];
    replace_extension(followed->deck.c_str(), ".log", log, sizeof log);
    const bool log_inside = inside(dir, log);
    output_follower f;
    follower_reset(&f);
    size_t sum = 0;
    for (size_t tick = 0; tick < 3; ++tick) {
        const fuzz_part &out = parts[2 + 2 * tick], &lg = parts[3 + 2 * tick];
        if (out.present) append(followed->output, out.text);
        if (lg.present && log_inside) append(log, lg.text);
        if (!follow_job_output(&f, followed->deck.c_str(), take_chunk, take_chunk, &sum)) break;
    }
    return 0;
}
