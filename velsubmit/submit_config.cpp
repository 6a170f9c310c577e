#include "velsubmit/submit_config.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>

namespace velsubmit {

namespace {

bool name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

bool is_label_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Words of a $paths line: separated by blanks and tabs; a line end ends the
// last one.
std::vector<std::string> path_words(const std::string &s) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) i++;
    size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n') i++;
    if (i > b) w.push_back(s.substr(b, i - b));
  }
  return w;
}

struct path_key {
  const char *key;
  std::string submit_config::*value;
  bool two_words;
};

const path_key kPathKeys[] = {
    {"VEL:", &submit_config::vel_path, true},
    {"VEL_SCR:", &submit_config::vel_scr, false},
    {"PVM:", &submit_config::pvm_path, false},
    {"PVM_TMP:", &submit_config::pvm_tmp, false},
    {"RSH:", &submit_config::rsh, false},
    {"LOGSIFT:", &submit_config::logsift_cmd, false},
    {"COMPRESS:", &submit_config::compress_cmd, false},
    {"QUEUE_SUB_CMD:", &submit_config::queue_sub_cmd, false},
    {"QUEUE_STAT_CMD:", &submit_config::queue_stat_cmd, true},
    {"SGE_SCRIPT:", &submit_config::sge_script_path, false},
    {"PBS_SCRIPT:", &submit_config::pbs_script_path, false},
    {"DQS_SCRIPT:", &submit_config::dqs_script_path, false},
};

void read_path_line(const std::string &raw, submit_config &cfg) {
  std::string line = replace_envars(raw);
  std::vector<std::string> w = path_words(line);
  if (w.empty()) return;
  for (const path_key &k : kPathKeys) {
    // The key is the line's first word: written against its value
    // (PVM:/usr/bin/pvm) it is not this key.
    if (w[0] != k.key || line.compare(0, strlen(k.key), k.key) != 0) continue;
    if (w.size() < 2) return;
    std::string v = w[1];
    if (k.two_words && w.size() > 2) v += " " + w[2];
    cfg.*k.value = v;
    return;
  }
}

void read_node_line(std::string line, submit_config &cfg, std::string &out) {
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
std::vector<std::string> section_lines(const std::vector<std::string> &lines, const char *head) {
  std::vector<std::string> got;
  size_t i = 0;
  while (i < lines.size() && lines[i].compare(0, 6, head) != 0) i++;
  if (i == lines.size()) return got;
  for (i++; i < lines.size() && (lines[i].empty() || lines[i][0] != '$'); i++) got.push_back(lines[i]);
  return got;
}

bool executable(const std::string &path) {
  return !path.empty() && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string replace_envars(const std::string &line) {
  size_t d = line.find('$');
  if (d == std::string::npos || d + 1 >= line.size() || !name_start(line[d + 1])) return line;
  size_t e = d + 1;
  while (e < line.size() && name_char(line[e])) e++;
  std::string name = line.substr(d + 1, e - d - 1);
  const char *v = getenv(name.c_str());
  return line.substr(0, d) + (v ? v : "") + line.substr(e);
}

std::string node_name(const std::string &entry) {
  return entry.substr(0, entry.find('='));
}

int node_cpus(const std::string &entry) {
  size_t eq = entry.find('=');
  if (eq == std::string::npos) return 1;
  long n = strtol(entry.c_str() + eq + 1, nullptr, 10);
  if (n > 8) n = 8;
  if (n < 0) n = 0;
  return static_cast<int>(n);
}

bool valid_host_name(const std::string &name) {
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

void master_first(std::vector<std::string> &nodes, const std::string &host) {
  for (size_t i = 1; i < nodes.size(); i++)
    if (node_name(nodes[i]) == host) std::swap(nodes[0], nodes[i]);
}

std::string local_host_name() {
  char buf[HOST_NAME_MAX + 2] = {0};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

int file_exists(const char *path) {
  FILE *f = path ? fopen(path, "r") : nullptr;
  if (!f) return 0;
  fclose(f);
  return 1;
}

int read_conf(const char *path, const std::string &host, submit_config &cfg,
              std::string &out, std::string &err) {
  std::ifstream in(path ? path : "");
  if (!in) {
    err += std::string("Cannot open ") + (path ? path : "") + ", configuration file.\n";
    return -1;
  }
  // Whole lines: a long value is never split into a second line of its own.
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

int find_conf(const char *vel_root, const char *conf_env, std::string &path, std::string &err) {
  if (!vel_root) {
    err += "VEL_ROOT environmental variable not set. Aborting.\n"
           "Default on VEL systems is /usr/local/share/VEL\n\n";
    return 1;
  }
  if (conf_env) {
    path = conf_env;
    return 0;
  }
  err += "VELSUBMIT_CONF environmental variable not set.\n"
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
