// Fuzz harness: the command texts velsubmit gives /bin/sh. The parts of the
// input (see util/fuzz/fuzz_files.h) are the deck name, a node name and the
// configured words (scratch and PVM directories, remote shell, engine and
// status command, one a line). Every text must keep what came from outside
// inside single quotes: its quotes balance, and no line end stands outside
// them.
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "util/fuzz/fuzz_files.h"
#include "velsubmit/submit_commands.h"

using namespace velsubmit;

// The length of a double-quoted plain expansion of a shell variable of the
// command's own ("$name") at i, or 0: nothing in it is expanded again.
static size_t quoted_variable(const std::string &cmd, size_t i)
{
    size_t j = i + 1;
    if (j >= cmd.size() || cmd[j] != '$') return 0;
    j++;
    size_t start = j;
    while (j < cmd.size() && (std::isalnum(static_cast<unsigned char>(cmd[j])) || cmd[j] == '_')) j++;
    if (j == start || std::isdigit(static_cast<unsigned char>(cmd[start])) || j >= cmd.size() ||
        cmd[j] != '"')
        return 0;
    return j - i + 1;
}

// The text as the shell reads its quoting: single quotes, and outside them
// a backslash that takes the next character. Templates hold no double quotes
// but around a variable of their own.
static void check_quoting(const std::string &cmd)
{
    bool in = false;
    for (size_t i = 0; i < cmd.size(); i++) {
        char c = cmd[i];
        if (in) {
            if (c == '\'') in = false;
        } else if (c == '\'') {
            in = true;
        } else if (c == '\\') {
            i++;
        } else if (c == '"') {
            size_t n = quoted_variable(cmd, i);
            if (n == 0) __builtin_trap();
            i += n - 1;
        } else if (c == '\n' || c == '\r') {
            __builtin_trap();
        }
    }
    if (in) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<fuzz_part> parts = fuzz_split(data, size, 3);
    const std::string &deck = parts[0].text;
    const std::string &node = parts[1].text;
    std::vector<std::string> words;
    std::istringstream in(parts[2].text);
    std::string w;
    while (std::getline(in, w)) words.push_back(w);
    words.resize(5);
    submit_config cfg;
    cfg.vel_scr = words[0];
    cfg.pvm_tmp = words[1];
    cfg.rsh = words[2];
    cfg.pvm_path = words[2];
    cfg.queue_sub_cmd = words[2];
    cfg.logsift_cmd = words[2];
    cfg.compress_cmd = words[2];
    cfg.vel_path = words[3];
    cfg.queue_stat_cmd = words[4];

    const bool refused = !refuse_deck(deck).empty();
    const std::vector<std::string> from_deck{cmd_scratch_listing(cfg, node, true, deck),
                                             cmd_scratch_listing(cfg, node, false, deck),
                                             cmd_output_exists(deck),
                                             cmd_job_files(deck),
                                             cmd_tidy_local(cfg, deck),
                                             cmd_tidy_remote(cfg, node, deck),
                                             cmd_compress_output(cfg, deck),
                                             cmd_launch(cfg, deck, 3)};
    for (const std::string &c : from_deck) {
        if (refused != c.empty()) __builtin_trap();
        check_quoting(c);
    }
    for (const std::string &c :
         {cmd_ping(node), cmd_remote(cfg, node, deck), cmd_daemon_count(cfg, node),
          cmd_daemon_files(cfg, node), cmd_engine_procs(cfg, node, false), cmd_console(cfg, "add " + node),
          cmd_kill_daemons_local(cfg), cmd_kill_daemons_remote(cfg, node), cmd_remove_daemon_files_local(cfg),
          cmd_remove_daemon_files_remote(cfg, node), cmd_termination_count(deck), cmd_submit(cfg, deck),
          cmd_queue_status(cfg), engine_job_word(job_name_of(deck))})
        check_quoting(c);
    refuse_engine(cfg);
    refuse_directory("VEL_SCR", cfg.vel_scr);
    return 0;
}
