// Fuzz harness: velmol.conf and the recent-files list. The parts of the
// input (see util/fuzz/fuzz_files.h) are a configuration file and the
// user's recent list; the home directory is the harness's own.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "util/fuzz/fuzz_files.h"
#include "velmol/core/config.h"
#include "velmol/core/fuzz/fuzz_quiet.h"

using namespace velmol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_quiet();
    fuzz_clear_dir();
    const std::string &home = fuzz_dir();
    setenv("HOME", home.c_str(), 1);
    std::vector<fuzz_part> parts = fuzz_split(data, size, 2);
    std::string conf = home + "/in.conf";
    if (parts[0].present) fuzz_write(conf, parts[0].text);
    if (parts[1].present) {
        mkdir((home + "/.velmol").c_str(), 0700);
        fuzz_write(home + "/.velmol/recent", parts[1].text);
    }
    configuration c;
    reset_config(c);
    read_conf_file(conf.c_str(), c);
    std::string written;
    write_conf_file(c, conf.c_str(), &written);
    // What was written is read back as the next start-up does.
    configuration again;
    reset_config(again);
    read_conf_file(written.c_str(), again);
    update_recent_files("/d/new.vlb");
    reset_config(again);
    return 0;
}
