// Fuzz harness: what velsubmit reads from the commands it runs. The parts of
// the input (see util/fuzz/fuzz_files.h) are a queue status (qstat or
// qstat -f), the PVM console's host list and a ping summary.
#include <sstream>
#include <string>
#include <vector>

#include "util/fuzz/fuzz_files.h"
#include "velsubmit/submit_commands.h"

using namespace velsubmit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<fuzz_part> parts = fuzz_split(data, size, 3);
    const std::string &status = parts[0].text;
    std::istringstream in(status);
    std::string line;
    bool any_job_line = false;
    while (std::getline(in, line)) {
        status_line st;
        if (!parse_status_line(line, st)) continue;
        any_job_line = true;
        status_names_job(st.name, "h2o");
    }
    bool running = job_running_in(status, "h2o") || job_running_in(status, "caffeine_opt");
    // a status with a job line of its own lists jobs
    if ((any_job_line || running) && !status_lists_jobs(status)) __builtin_trap();
    queue_errors(status, "all.q,bad.q,,x");

    const std::vector<std::string> nodes{"alpha=2", "beta", "gamma=4", "beta"};
    std::vector<int> order = parse_pvm_order(parts[1].text, nodes);
    for (int i : order)
        if (i < 0 || i > 2) __builtin_trap();
    int n = parse_leading_int(parts[2].text);
    if (n < 0) __builtin_trap();
    std::vector<int> counts = spread_processes(n % 500, order, static_cast<int>(nodes.size()));
    int dealt = 0;
    for (int c : counts) dealt += c;
    if (!order.empty() && dealt != n % 500 + 1) __builtin_trap();
    parse_ping_received(parts[2].text);
    std::string tip;
    job_state_of(true, parts[1].text, parts[2].text, !status.empty(), status, tip);
    return 0;
}
