// Fuzz harness: velsubmit.conf. The parts of the input (see
// util/fuzz/fuzz_files.h) are the configuration file and the value of the
// environment variables its lines may name (HOME, VEL_ROOT).
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "util/fuzz/fuzz_files.h"
#include "velsubmit/submit_config.h"

using namespace velsubmit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_clear_dir();
    std::vector<fuzz_part> parts = fuzz_split(data, size, 2);
    std::string env = parts[1].text.substr(0, parts[1].text.find('\0'));
    setenv("VEL_ROOT", env.c_str(), 1);
    setenv("HOME", env.c_str(), 1);
    std::string conf = fuzz_dir() + "/velsubmit.conf";
    if (parts[0].present) fuzz_write(conf, parts[0].text);

    submit_config cfg;
    std::string out, err;
    if (read_conf(conf.c_str(), "beta", cfg, out, err) != 0) return 0;
    if (cfg.nodes.size() > static_cast<size_t>(kMaxNodes)) __builtin_trap();
    for (const std::string &e : cfg.nodes) {
        if (!valid_host_name(node_name(e))) __builtin_trap();
        int c = node_cpus(e);
        if (c < 0 || c > 8) __builtin_trap();
    }
    // the two-word values keep the words they were read with
    for (const auto &v : {std::make_pair(&cfg.vel_path, &cfg.vel_words),
                          std::make_pair(&cfg.queue_stat_cmd, &cfg.queue_stat_words)}) {
        std::vector<std::string> w = command_words(*v.first, *v.second);
        if (v.first->empty() != w.empty() || w.size() > 2 || (!v.second->empty() && w != *v.second))
            __builtin_trap();
    }
    std::istringstream in(parts[0].text);
    std::string line;
    while (std::getline(in, line)) replace_envars(line + "\n");

    std::string path;
    err.clear();
    find_conf(fuzz_dir().c_str(), nullptr, path, err);
    return 0;
}
