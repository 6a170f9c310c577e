// Fuzz harness: the filling of queue script templates. The parts of the
// input (see util/fuzz/fuzz_files.h) are the template, the deck name, the
// job name and the process count.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/fuzz/fuzz_files.h"
#include "velsubmit/submit_commands.h"

using namespace velsubmit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_clear_dir();
    std::vector<fuzz_part> parts = fuzz_split(data, size, 4);
    std::string tpl = fuzz_dir() + "/SGE.job";
    if (parts[0].present) fuzz_write(tpl, parts[0].text);
    const std::string &deck = parts[1].text;
    const std::string &job = parts[2].text;
    int n = static_cast<int>(std::strtol(parts[3].text.substr(0, 6).c_str(), nullptr, 10));

    std::string script, err;
    bool ok = fill_template(tpl, job, n, deck, script, err);
    if (ok && !refuse_deck(deck).empty()) __builtin_trap();
    // A deck and a job name that are accepted put no line of their own into
    // the script: it has the template's lines.
    if (ok && valid_job_name(job) &&
        std::count(script.begin(), script.end(), '\n') !=
            std::count(parts[0].text.begin(), parts[0].text.end(), '\n'))
        __builtin_trap();
    if (refuse_deck(deck).empty()) fill_template_line(parts[0].text.substr(0, 400), job, n, deck);
    return 0;
}
