#include "velsubmit/submit_config.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sstream>

#include "util/atomic_file.h"

namespace velsubmit {

namespace {

bool is_label_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Words of a $paths line: separated by blanks and tabs; a line end ends the
// last one. Inside [keep_b, keep_e), the value an environment variable put
// there, a blank is part of its word.
std::vector<std::string> path_words(const std::string &s, size_t keep_b, size_t keep_e)
{
    auto cut = [&](size_t i) {
        char c = s[i];
        return (c == ' ' || c == '\t' || c == '\r' || c == '\n') && !(i >= keep_b && i < keep_e);
    };
    std::vector<std::string> w;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && cut(i)) i++;
        size_t b = i;
        while (i < s.size() && !cut(i)) i++;
        if (i > b) w.push_back(s.substr(b, i - b));
    }
    return w;
}

// replace_envars, also giving where the value stands in the result
// ([*vb, *ve), empty when nothing was expanded).
std::string expand_line(const std::string &line, size_t *vb, size_t *ve)
{
    *vb = *ve = 0;
    size_t d = line.find('$');
    if (d == std::string::npos) return line;
    size_t e = line.find('/', d + 1);
    for (char c : {' ', '\r', '\n', '\t'})
        if (e == std::string::npos) e = line.find(c, d + 1);
    if (e == std::string::npos) e = line.size();
    if (e == d + 1) return line;
    const char *v = getenv(line.substr(d + 1, e - d - 1).c_str());
    std::string out = line.substr(0, d) + (v ? v : "");
    *vb = d;
    *ve = out.size();
    std::string rest = e < line.size() ? line.substr(e + 1) : "";
    if (rest.size() > 1) out += "/" + rest;
    return out;
}

struct path_key {
    const char *key;
    std::string submit_config::*value;
    std::vector<std::string> submit_config::*words;  // the two-word values
};

const path_key kPathKeys[] = {
    {"VEL:", &submit_config::vel_path, &submit_config::vel_words},
    {"VEL_SCR:", &submit_config::vel_scr, nullptr},
    {"PVM:", &submit_config::pvm_path, nullptr},
    {"PVM_TMP:", &submit_config::pvm_tmp, nullptr},
    {"RSH:", &submit_config::rsh, nullptr},
    {"LOGSIFT:", &submit_config::logsift_cmd, nullptr},
    {"COMPRESS:", &submit_config::compress_cmd, nullptr},
    {"QUEUE_SUB_CMD:", &submit_config::queue_sub_cmd, nullptr},
    {"QUEUE_STAT_CMD:", &submit_config::queue_stat_cmd, &submit_config::queue_stat_words},
    {"SGE_SCRIPT:", &submit_config::sge_script_path, nullptr},
    {"PBS_SCRIPT:", &submit_config::pbs_script_path, nullptr},
    {"DQS_SCRIPT:", &submit_config::dqs_script_path, nullptr},
};

void read_path_line(const std::string &raw, submit_config &cfg)
{
    // Expanded with its newline, as the rule counts it: the last line of a
    // file without one loses no character.
    size_t vb, ve;
    std::string line = expand_line(raw + "\n", &vb, &ve);
    std::vector<std::string> w = path_words(line, vb, ve);
    if (w.empty()) return;
    for (const path_key &k : kPathKeys) {
        // The key is the line's first word: written against its value
        // (PVM:/usr/bin/pvm) it is not this key.
        if (w[0] != k.key || line.compare(0, strlen(k.key), k.key) != 0) continue;
        if (w.size() < 2) return;
        std::vector<std::string> words{w[1]};
        if (k.words && w.size() > 2) words.push_back(w[2]);
        cfg.*k.value = words.size() > 1 ? words[0] + " " + words[1] : words[0];
        if (k.words) cfg.*k.words = words;
        return;
    }
}

void read_node_line(std::string line, submit_config &cfg, std::string &out)
{
    if (!line.empty() && line[0] == '#') return;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\r')) i++;
        size_t b = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\r') i++;
        if (i == b) continue;
        if (static_cast<int>(cfg.nodes.size()) >= kMaxNodes) return;
        std::string entry = line.substr(b, i - b);
        if (!valid_host_name(node_name(entry))) {
            out += "Node entry \"" + entry + "\" is not a host name: ignored.\n";
            continue;
        }
        cfg.nodes.push_back(entry);
    }
}

// Lines of one section: after the first line beginning with head, up to the
// next line beginning with "$".
std::vector<std::string> section_lines(const std::vector<std::string> &lines, const char *head)
{
    std::vector<std::string> got;
    size_t i = 0;
    while (i < lines.size() && lines[i].compare(0, 6, head) != 0) i++;
    if (i == lines.size()) return got;
    for (i++; i < lines.size() && (lines[i].empty() || lines[i][0] != '$'); i++) got.push_back(lines[i]);
    return got;
}

bool executable(const std::string &path)
{
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string replace_envars(const std::string &line)
{
    size_t vb, ve;
    return expand_line(line, &vb, &ve);
}

std::vector<std::string> command_words(const std::string &value, const std::vector<std::string> &words)
{
    if (!words.empty()) {
        std::string joined = words[0];
        for (size_t i = 1; i < words.size(); i++) joined += " " + words[i];
        if (joined == value) return words;
    }
    return path_words(value, 0, 0);
}

std::string node_name(const std::string &entry)
{
    return entry.substr(0, entry.find('='));
}

int node_cpus(const std::string &entry)
{
    size_t eq = entry.find('=');
    if (eq == std::string::npos) return 1;
    long n = strtol(entry.c_str() + eq + 1, nullptr, 10);
    if (n > 8) n = 8;
    if (n < 0) n = 0;
    return static_cast<int>(n);
}

bool valid_host_name(const std::string &name)
{
    if (name.empty() || name.size() > 253) return false;
    size_t b = 0;
    while (true) {
        size_t e = name.find('.', b);
        if (e == std::string::npos) e = name.size();
        size_t len = e - b;
        if (len == 0 || len > 63 || name[b] == '-' || name[e - 1] == '-') return false;
        for (size_t i = b; i < e; i++)
            if (!is_label_char(name[i])) return false;
        if (e == name.size()) return true;
        b = e + 1;
    }
}

void master_first(std::vector<std::string> &nodes, const std::string &host)
{
    for (size_t i = 1; i < nodes.size(); i++)
        if (node_name(nodes[i]) == host) std::swap(nodes[0], nodes[i]);
}

std::string local_host_name()
{
    char buf[HOST_NAME_MAX + 2] = {0};
    if (gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

int file_exists(const char *path)
{
    int fd = path ? read_file_open(path) : -1;
    if (fd < 0) return 0;
    close(fd);
    return 1;
}

int read_conf(const char *path, const std::string &host, submit_config &cfg, std::string &out,
              std::string &err)
{
    // The file names the programs velsubmit runs: one another user could
    // have put there is not taken.
    std::string text;
    const char *refused = nullptr;
    if (read_file_text(path, text, &refused) != 0) {
        if (read_refused_by_rule(errno)) err += std::string(path) + " is not read: " + refused + ".\n";
        err += std::string("Cannot open ") + (path ? path : "") + ", configuration file.\n";
        return -1;
    }
    // Whole lines: a long value is never split into a second line of its own.
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);

    for (const std::string &p : section_lines(lines, "$paths")) read_path_line(p, cfg);
    cfg.nodes.clear();
    for (const std::string &n : section_lines(lines, "$nodes")) read_node_line(n, cfg, out);
    // A file cannot know the name of the host it is installed on: a table
    // without entries means this host alone, so the shipped file works as it
    // stands (a name such as localhost would not be this host to PVM).
    if (cfg.nodes.empty() && valid_host_name(host)) cfg.nodes.push_back(host);
    master_first(cfg.nodes, host);

    if (!executable(cfg.pvm_path)) {
        out += "Unable to execute PVM: " + cfg.pvm_path + "\nUpdate velsubmit.conf file.\n";
        cfg.pvm_path.clear();
    }
    if (!executable(cfg.queue_sub_cmd)) {
        out += "Unable to submit to the queue: " + cfg.queue_sub_cmd + "\nUpdate velsubmit.conf file.\n";
        cfg.queue_sub_cmd.clear();
    }
    return 0;
}

int find_conf(const char *vel_root, const char *conf_env, std::string &path, std::string &err)
{
    if (!vel_root) {
        err +=
            "VEL_ROOT environmental variable not set. Aborting.\n"
            "Default on VEL systems is /usr/local/share/VEL\n\n";
        return 1;
    }
    if (conf_env) {
        path = conf_env;
        return 0;
    }
    err +=
        "VELSUBMIT_CONF environmental variable not set.\n"
        "Trying default velsubmit configuration path $VEL_ROOT/VELMOL/data/velsubmit.conf\n";
    path = std::string(vel_root) + "/VELMOL/data/velsubmit.conf";
    if (!file_exists(path.c_str())) {
        err += "Unable to read velsubmit configuration. Aborting.\n\n";
        return 1;
    }
    err += "Configuration found.\n\n";
    return 0;
}

}  // namespace velsubmit
