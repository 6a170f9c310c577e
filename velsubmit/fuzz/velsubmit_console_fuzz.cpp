// Fuzz harness: the texts of other programs that velsubmit shows in its
// message box. The parts of the input (see util/fuzz/fuzz_files.h) are the
// engine's console-messages file and the queue's standard error. What is
// shown must be valid UTF-8 (checked with iconv, not with velsubmit's own
// reader) without control characters but tabs and line ends, in bounded
// lines.
#include <iconv.h>

#include <string>
#include <vector>

#include "util/fuzz/fuzz_files.h"
#include "velsubmit/submit_commands.h"

using namespace velsubmit;

static void check_shown(const std::string &s, size_t max_lines)
{
    size_t lines = 0, len = 0;
    for (unsigned char c : s) {
        if (c == '\n') {
            lines++;
            len = 0;
            continue;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7f) __builtin_trap();
        if (++len > 303) __builtin_trap();  // 300 bytes and the rest of a character
    }
    if (lines > max_lines || (!s.empty() && s.back() != '\n')) __builtin_trap();
    static iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == (iconv_t)-1) __builtin_trap();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in = s;
    std::vector<char> out(4 * s.size() + 4);
    char *ip = &in[0], *op = out.data();
    size_t il = in.size(), ol = out.size();
    if (!s.empty() && iconv(cd, &ip, &il, &op, &ol) == (size_t)-1) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_clear_dir();
    std::vector<fuzz_part> parts = fuzz_split(data, size, 2);
    if (parts[0].present) fuzz_write(fuzz_dir() + "/console-messages", parts[0].text);
    check_shown(console_messages(fuzz_dir() + "/h2o.inp"), 20);
    check_shown(message_lines(parts[1].text, 5), 5);
    return 0;
}
