// velsubmit's configuration: the programs and directories of the
// installation and the cluster's node table, read from velsubmit.conf, and
// the start-up steps that find that file.
//
// velsubmit.conf has two sections, read independently of their order:
//   $paths   KEY: value lines (VEL:, VEL_SCR:, PVM:, PVM_TMP:, RSH:, LOGSIFT:,
//            COMPRESS:, QUEUE_SUB_CMD:, QUEUE_STAT_CMD:, SGE_SCRIPT:,
//            PBS_SCRIPT:, DQS_SCRIPT:), each line expanded once for the
//            first environment variable it names;
//   $nodes   blank-separated node entries, host or host=ncpus.
// A section runs to the next line beginning with "$"; only the first of
// each is read.
#ifndef VELSUBMIT_SUBMIT_CONFIG_H
#define VELSUBMIT_SUBMIT_CONFIG_H

#include <string>
#include <vector>

namespace velsubmit {

constexpr int kMaxNodes = 100;

struct submit_config {
    std::string vel_path;            // VEL: engine program, optionally one argument
    std::string vel_scr;             // VEL_SCR: scratch directory on every node
    std::string pvm_path;            // PVM: the console; emptied when not executable
    std::string pvm_tmp;             // PVM_TMP: where the daemon keeps its files
    std::string rsh;                 // RSH: remote shell
    std::string logsift_cmd;         // LOGSIFT:
    std::string compress_cmd;        // COMPRESS:
    std::string queue_sub_cmd;       // QUEUE_SUB_CMD: emptied when not executable
    std::string queue_stat_cmd;      // QUEUE_STAT_CMD: command, optionally one argument
    std::string sge_script_path;     // SGE_SCRIPT:
    std::string pbs_script_path;     // PBS_SCRIPT:
    std::string dqs_script_path;     // DQS_SCRIPT:
    std::vector<std::string> nodes;  // at most kMaxNodes, local host first
    // The words of VEL: and QUEUE_STAT_CMD: as read, so that a blank that came
    // from the environment stays inside its word (command_words).
    std::vector<std::string> vel_words, queue_stat_words;
};

// The program and argument of a two-word value (vel_path, queue_stat_cmd):
// the words read with it when they still make up the value, else the value
// split at blanks and tabs (a value set by hand). Empty for an empty value.
std::vector<std::string> command_words(const std::string &value, const std::vector<std::string> &words);

// The first "$" of line expanded: the name runs to the first "/" after the
// "$", else the first blank, carriage return, newline or tab, else the end
// of the line; the line becomes the text before the "$", the variable's
// value (nothing when unset) and, only when more than one character follows
// the delimiter, a "/" and that text; the delimiter itself is dropped. So
// "RSH: $HOME ssh\n" gives "RSH: /home/user/ssh\n" and "RSH: $HOME\n"
// gives "RSH: /home/user". An empty name (the delimiter or the end right
// after the "$"), or a line without "$", is returned unchanged. Later "$"s
// are left as they are. Lines are expanded with their newline.
std::string replace_envars(const std::string &line);

// The node name of a node entry: its text up to the first "=".
std::string node_name(const std::string &entry);

// The CPU count shown for a node entry: the number after "=", at most 8;
// 1 for an entry without "=".
int node_cpus(const std::string &entry);

// True for a host name the commands may be given: dot-separated labels of
// letters, digits and inner hyphens, 1 to 63 characters each, 253 in all.
// Node names reach ping, the remote shell and the PVM console, so anything
// else (a leading "-", blanks, shell characters) is refused when read.
bool valid_host_name(const std::string &name);

// Moves every entry at index 1 or above whose node name equals host exactly
// into index 0 (by swapping), walking upwards.
void master_first(std::vector<std::string> &nodes, const std::string &host);

// The host name the system reports ("" when it cannot say).
std::string local_host_name();

// 1 when path can be opened for reading, else 0.
int file_exists(const char *path);

// Reads the configuration at path into cfg (values and node table; a table
// without entries, or without the section, holds host alone), puts the
// local host (host) first, and runs the execute tests of the PVM console and
// the queue submit command, emptying a value that fails. What velsubmit
// prints on standard output while reading (refused node entries, the two
// "Unable to ..." messages) is appended to out.
// Result 0; -1 with "Cannot open %s, configuration file.\n" in err when the
// file cannot be read (the program then ends with status -1).
int read_conf(const char *path, const std::string &host, submit_config &cfg, std::string &out,
              std::string &err);

// Start-up steps that find the configuration, from the values of VEL_ROOT
// and VELSUBMIT_CONF (nullptr when unset). Appends what goes to standard
// error to err. Result 0 with the file to read in path, or 1 when the
// program must end at once with exit status 0.
int find_conf(const char *vel_root, const char *conf_env, std::string &path, std::string &err);

}  // namespace velsubmit

#endif
