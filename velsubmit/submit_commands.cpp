#include "velsubmit/submit_commands.h"

#include "util/shown_bytes.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>

#include "util/atomic_file.h"
#include "velmol/core/launcher.h"
#include "util/numbers.h"

using namespace velmol;

namespace velsubmit {

namespace {

using velmol::shell_quote;

std::string q(const std::string &s)
{
    return shell_quote(s.c_str());
}

// A path as one quoted word that no program can take for an option: a
// relative path is written from "./".
std::string qpath(const std::string &p)
{
    if (!p.empty() && p[0] == '/') return q(p);
    if (p.compare(0, 2, "./") == 0) return q(p);
    return q("./" + p);
}

// The files of a finished or abandoned job that Tidy removes, beside the
// deck: <job>.<ext> for each of these.
const char *const kTidyExtensions[] = {
    "control", "coord",   "basis", "basis2", "grad", "hess", "opt",   "optchk", "sym",   "hint",  "deriv",
    "zmat",    "hesschk", "opt2",  "hprim",  "mos",  "mob",  "ffchk", "path",   "scan",  "qmmm",  "grid",
    "pot",     "tim",     "los",   "lob",    "nos",  "aat",  "potS",  "potM",   "chelp", "cosmo_"};

bool whole_long(const std::string &w, long *out)
{
    if (w.empty()) return false;
    char *end = nullptr;
    errno = 0;
    long v = strtol(w.c_str(), &end, 10);
    if (errno || *end != '\0') return false;
    *out = v;
    return true;
}

long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Ends a command's process group: TERM, then KILL after a short grace.
void end_group(pid_t pid)
{
    kill(-pid, SIGTERM);
    for (int i = 0; i < 15; i++) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL);
            return;
        }
        usleep(10000);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Starts /bin/sh -c cmd in a process group of its own, the descriptor
// which (standard output or error) into out_fd (-1: inherited).
pid_t start_shell(const std::string &cmd, int which, int out_fd, int close_fd)
{
    pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    if (out_fd >= 0) {
        dup2(out_fd, which);
        close(out_fd);
    }
    if (close_fd >= 0) close(close_fd);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
    _exit(127);
}

int status_code(int st)
{
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

}  // namespace

// ---- names derived from the deck ----

std::string deck_dir(const std::string &deck)
{
    size_t s = deck.rfind('/');
    if (s == std::string::npos) return "";
    return s == 0 ? "/" : deck.substr(0, s);
}

std::string deck_file(const std::string &deck)
{
    size_t s = deck.rfind('/');
    return s == std::string::npos ? deck : deck.substr(s + 1);
}

std::string job_name_of(const std::string &deck)
{
    std::string f = deck_file(deck);
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".inp") == 0) f.resize(f.size() - 4);
    return f;
}

std::string job_dir_or_dot(const std::string &deck)
{
    std::string d = deck_dir(deck);
    return d.empty() ? "." : d;
}

std::string refuse_deck(const std::string &deck)
{
    if (deck.find_first_of("\n\r") != std::string::npos)
        return "The deck name holds a line end: it cannot be named in a command or a queue script.\n";
    std::string job = job_name_of(deck);
    if (job.empty() || job == "." || job == "..")
        return "The deck name " + deck + " names no deck file, only a directory.\n";
    return "";
}

// ---- reading command output ----

int parse_ping_received(const std::string &out)
{
    size_t c = out.find(',');
    if (c == std::string::npos) return 0;
    return parse_leading_int(out.substr(c + 1));
}

int parse_leading_int(const std::string &out)
{
    size_t i = 0;
    while (i < out.size() && (out[i] == ' ' || out[i] == '\t' || out[i] == '\n')) i++;
    long v = 0;
    bool any = false;
    while (i < out.size() && out[i] >= '0' && out[i] <= '9' && v < 100000000) {
        v = v * 10 + (out[i] - '0');
        any = true;
        i++;
    }
    return any ? static_cast<int>(v) : 0;
}

int pvm_state_of(int b, int c)
{
    if (b > 1) return PVM_TROUBLE;
    if (b == 0 && c == 0) return PVM_OFF;
    if (b == 1 && c == 1) return PVM_ON;
    return PVM_TROUBLE;
}

std::vector<int> parse_pvm_order(const std::string &out, const std::vector<std::string> &nodes)
{
    std::vector<int> order;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string first;
        if (!(w >> first)) continue;
        for (size_t i = 0; i < nodes.size(); i++) {
            if (node_name(nodes[i]) == first) {
                order.push_back(static_cast<int>(i));
                break;
            }
        }
    }
    return order;
}

std::vector<int> spread_processes(int n, const std::vector<int> &order, int n_nodes)
{
    std::vector<int> counts(n_nodes > 0 ? n_nodes : 0, 0);
    if (order.empty() || n < 0) return counts;
    for (int k = 0; k <= n; k++) {
        int node = order[k % order.size()];
        if (node >= 0 && node < n_nodes) counts[node]++;
    }
    return counts;
}

int job_state_of(bool local, const std::string &procs, const std::string &scratch, bool out_exists,
                 const std::string &job_files, std::string &tooltip)
{
    tooltip.clear();
    if (!procs.empty()) {
        tooltip = procs;
        return JOB_RUNNING;
    }
    bool have_scratch = !scratch.empty();
    bool have_output = local && out_exists;
    if (have_scratch && have_output) {
        tooltip = scratch + "-----------------\n" + job_files;
        return JOB_OUTPUT_SCRATCH;
    }
    if (have_output) {
        tooltip = job_files;
        return JOB_OUTPUT;
    }
    if (have_scratch) {
        tooltip = scratch;
        return JOB_SCRATCH;
    }
    return JOB_NOTHING;
}

// ---- command texts ----

std::string cmd_ping(const std::string &node)
{
    return "ping -c 1 " + q(node) + " |grep -i received";
}

std::string cmd_remote(const submit_config &cfg, const std::string &node, const std::string &inner)
{
    return q(cfg.rsh) + " " + q(node) + " " + q(inner);
}

namespace {
// The user's own default PVM is the one a login starts: its daemons carry
// no PVM_VMID. A queue job runs a virtual machine of its own, which is
// neither counted nor stopped here. Its first daemon has PVM_VMID in its
// environment; the daemons it adds on other hosts do not (neither there nor
// on their command line), but every daemon of a named virtual machine keeps
// its log pvml.<uid>.<vmid> open, where the default PVM's is pvml.<uid>. The
// loop runs on the node and prints, for each of the user's daemons (Debian's
// pvmd, others' pvmd3) of the default PVM, its process id. A process whose
// environment or open files cannot be read (one the queue's shepherd
// started, or another's test box) is not taken for the default PVM's: what
// is not known to be it is never stopped.
const char kNamedVmLog[] = "grep -q '/pvml\\.[0-9][0-9]*\\.[^/]*$'";
std::string default_daemons()
{
    return std::string(
               "for p in $(pgrep -u $(id -u) -x 'pvmd3?'); do "
               "e=$(tr '\\0' '\\n' 2> /dev/null < /proc/$p/environ) || continue; "
               "f=$(ls -l /proc/$p/fd 2> /dev/null) || continue; "
               "printf '%s\\n' \"$e\" | grep -q '^PVM_VMID=' && continue; "
               "printf '%s\\n' \"$f\" | ") +
           kNamedVmLog + " && continue; echo $p; done";
}
// Lines of ps that name an engine of the default PVM: one started by a
// queue job's script inherits its PVM_VMID, and so do the tasks its first
// daemon starts; a task that a daemon of a named virtual machine started on
// another host is that daemon's child. An engine whose environment cannot
// be read is not listed.
std::string default_engine_filter()
{
    return std::string(
               "while IFS= read -r l; do set -- $l; "
               "e=$(tr '\\0' '\\n' 2> /dev/null < /proc/$1/environ) || continue; "
               "printf '%s\\n' \"$e\" | grep -q '^PVM_VMID=' && continue; "
               "pp=$(ps -o ppid= -p $1 | tr -d ' '); "
               "ls -l /proc/$pp/fd 2> /dev/null | ") +
           kNamedVmLog + " && continue; printf '%s\\n' \"$l\"; done";
}
}  // namespace

std::string cmd_daemon_count(const submit_config &cfg, const std::string &node)
{
    return cmd_remote(cfg, node, default_daemons() + " |wc -l");
}

std::string cmd_daemon_files(const submit_config &cfg, const std::string &node)
{
    return cmd_remote(cfg, node, "ls " + qpath(cfg.pvm_tmp) + "/pvmd.`id -u` 2> /dev/null |wc -l");
}

std::string cmd_engine_procs(const submit_config &cfg, const std::string &node, bool local)
{
    std::string inner = std::string("ps -u `id -u` |grep vel_pvm.x |") + default_engine_filter();
    if (local) return inner;
    return cmd_remote(cfg, node, inner);
}

std::string cmd_deck_engines(const std::string &dir, const std::string &deck)
{
    if (!refuse_deck(deck).empty()) return "";
    const std::string job = job_name_of(deck);
    return "for p in $(pgrep -u $(id -u) -x vel_pvm.x); do [ \"$(readlink /proc/$p/cwd)\" = " + q(dir) +
           " ] || continue; w=$(tr '\\0' '\\n' < /proc/$p/cmdline 2> /dev/null | tail -n 1); "
           "[ \"$w\" = " +
           q(job) + " ] || [ \"$w\" = " + q("./" + job) + " ] && echo $p; done";
}

std::string cmd_scratch_listing(const submit_config &cfg, const std::string &node, bool local,
                                const std::string &deck)
{
    if (!refuse_deck(deck).empty()) return "";
    std::string inner = "ls -d " + qpath(cfg.vel_scr) + "/" + q(job_name_of(deck)) + ".* 2> /dev/null";
    return local ? inner : cmd_remote(cfg, node, inner);
}

std::string cmd_output_exists(const std::string &deck)
{
    if (!refuse_deck(deck).empty()) return "";
    return "ls -d " + qpath(job_dir_or_dot(deck) + "/" + job_name_of(deck) + ".out") + " 2> /dev/null";
}

std::string cmd_job_files(const std::string &deck)
{
    if (!refuse_deck(deck).empty()) return "";
    return "ls -d " + qpath(job_dir_or_dot(deck) + "/" + job_name_of(deck)) + ".* 2> /dev/null";
}

std::string cmd_pvm_conf_order()
{
    // Only the table's heading and the count line go: a line is dropped for
    // holding "host" nowhere else, as host names often do (labhost2), and
    // the reader keeps only lines that begin with a node's name.
    return "echo conf |pvm |grep -v ^pvm |grep -i -v ^Console|grep -v -e '^ *HOST  *DTID' -e ' data format'";
}

std::string cmd_console(const submit_config &cfg, const std::string &line)
{
    return "echo " + q(line) + " | " + q(cfg.pvm_path);
}

namespace {
std::string kill_daemons_inner(const submit_config &cfg)
{
    // The default PVM's daemons only: a queue job's virtual machine goes on.
    return default_daemons() + " |xargs -r kill -9 2> /dev/null; rm -f " + qpath(cfg.pvm_tmp) +
           "/pvm[ld].`id -u` 2> /dev/null";
}
std::string remove_files_inner(const submit_config &cfg)
{
    return "rm -f " + qpath(cfg.pvm_tmp) + "/pvm[ld].`id -u` 2> /dev/null";
}
}  // namespace

std::string cmd_kill_daemons_local(const submit_config &cfg)
{
    return kill_daemons_inner(cfg);
}

std::string cmd_kill_daemons_remote(const submit_config &cfg, const std::string &node)
{
    return cmd_remote(cfg, node, kill_daemons_inner(cfg));
}

std::string cmd_remove_daemon_files_local(const submit_config &cfg)
{
    return remove_files_inner(cfg);
}

std::string cmd_remove_daemon_files_remote(const submit_config &cfg, const std::string &node)
{
    return cmd_remote(cfg, node, remove_files_inner(cfg));
}

std::string cmd_tidy_local(const submit_config &cfg, const std::string &deck)
{
    if (!refuse_deck(deck).empty()) return "";
    // Names from the deck's directory as ./<job>...: never an option to rm.
    std::string job = q("./" + job_name_of(deck));
    std::string c = "cd " + qpath(job_dir_or_dot(deck)) + " && rm -f";
    for (const char *ext : kTidyExtensions) c += " " + job + "." + ext;
    for (const char *k : {"e", "o", "pe", "po"}) c += " " + job + "." + k + "[1-9]*";
    c += " " + qpath(cfg.vel_scr) + "/" + q(job_name_of(deck)) + ".*";
    c += " ./SGE." + q(job_name_of(deck)) + ".*";
    return c + " 2> /dev/null";
}

std::string cmd_tidy_remote(const submit_config &cfg, const std::string &node, const std::string &deck)
{
    if (!refuse_deck(deck).empty()) return "";
    return cmd_remote(cfg, node,
                      "rm -f " + qpath(cfg.vel_scr) + "/" + q(job_name_of(deck)) + ".* 2> /dev/null") +
           " 2> /dev/null";
}

std::string cmd_termination_count(const std::string &file)
{
    return "tail " + qpath(file) + " | /bin/grep -c Termination";
}

std::string cmd_compress_output(const submit_config &cfg, const std::string &deck)
{
    if (!refuse_deck(deck).empty()) return "";
    std::string stem = job_dir_or_dot(deck) + "/" + job_name_of(deck);
    return q(cfg.logsift_cmd) + " " + qpath(stem + ".out") + " | " + q(cfg.compress_cmd) + " > " +
           qpath(stem + ".vlgz");
}

namespace {
// The configured words of a command, each one quoted word.
std::string quoted_words(const std::vector<std::string> &words)
{
    std::string c;
    for (const std::string &w : words) c += (c.empty() ? "" : " ") + q(w);
    return c;
}
}  // namespace

std::string engine_job_word(const std::string &job)
{
    return q(!job.empty() && job[0] == '-' ? "./" + job : job);
}

std::string cmd_queue_status(const submit_config &cfg)
{
    return quoted_words(command_words(cfg.queue_stat_cmd, cfg.queue_stat_words));
}

std::string cmd_launch(const submit_config &cfg, const std::string &deck, int n)
{
    if (!refuse_deck(deck).empty()) return "";
    std::string engine = quoted_words(command_words(cfg.vel_path, cfg.vel_words));
    // "&&": a directory that cannot be entered launches nothing, rather than
    // the engine on a same-named deck wherever velsubmit runs.
    return "cd " + qpath(job_dir_or_dot(deck)) + " && " + engine + " -np " + std::to_string(n + 1) + " " +
           engine_job_word(job_name_of(deck)) + " 2>&1 &";
}

std::string cmd_submit(const submit_config &cfg, const std::string &script)
{
    return q(cfg.queue_sub_cmd) + " " + qpath(script);
}

std::string refuse_directory(const char *key, const std::string &dir)
{
    if (dir.empty())
        return std::string("No ") + key + " directory is configured.\nUpdate velsubmit.conf file.";
    if (dir[0] != '/')
        return std::string("The ") + key + " directory " + dir +
               " is not an absolute path.\nUpdate velsubmit.conf file.";
    return "";
}

std::string refuse_engine(const submit_config &cfg)
{
    std::vector<std::string> words = command_words(cfg.vel_path, cfg.vel_words);
    if (words.empty()) return "No VEL engine is configured.\nUpdate velsubmit.conf file.";
    const std::string &prog = words[0];
    if (prog.find('/') != std::string::npos) {
        if (access(prog.c_str(), X_OK) == 0) return "";
    } else {
        const char *path = getenv("PATH");
        std::istringstream dirs(path ? path : "");
        std::string d;
        while (std::getline(dirs, d, ':')) {
            std::string p = (d.empty() ? "." : d) + "/" + prog;
            if (access(p.c_str(), X_OK) == 0) return "";
        }
    }
    return "Unable to execute the VEL engine: " + prog + "\nUpdate velsubmit.conf file.";
}

// ---- batch queue ----

bool parse_status_line(const std::string &line, status_line &st)
{
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size() && w.size() < 8) {
        while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) i++;
        size_t b = i;
        while (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) i++;
        if (i == b) break;
        if (i - b > 300) return false;
        w.push_back(line.substr(b, i - b));
    }
    if (w.size() < 8) return false;
    status_line s;
    if (!whole_long(w[0], &s.job_id)) return false;
    if (!parse_number(w[1].c_str(), &s.priority, NUM_PLAIN)) return false;
    if (!whole_long(w[7], &s.slots)) return false;
    s.name = w[2];
    s.owner = w[3];
    s.state = w[4];
    s.date = w[5];
    s.time = w[6];
    st = s;
    return true;
}

bool status_lists_jobs(const std::string &status)
{
    std::istringstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string id, prior;
        long n;
        double p;
        if (w >> id >> prior && id.size() <= 300 && prior.size() <= 300 && whole_long(id, &n) &&
            parse_number(prior.c_str(), &p, NUM_PLAIN))
            return true;
    }
    return false;
}

bool status_names_job(const std::string &name, const std::string &job)
{
    if (name == job) return true;
    return job.size() > 10 && name == job.substr(0, 10);
}

bool job_running_in(const std::string &status, const std::string &job)
{
    std::istringstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        status_line st;
        if (parse_status_line(line, st) && status_names_job(st.name, job) &&
            st.state.find('r') != std::string::npos)
            return true;
    }
    return false;
}

bool valid_job_name(const std::string &name)
{
    if (name.empty() || name.size() > 49) return false;
    // "#$ -N -S" would be read as another option, "." and ".." name directories
    if (name[0] == '-' || name == "." || name == "..") return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-'))
            return false;
    return true;
}

std::string fill_template_line(const std::string &line, const std::string &job, int n,
                               const std::string &deck)
{
    // Pieces of the line: template text (searched) and inserted values (not).
    struct piece {
        std::string text;
        bool inserted;
    };
    std::vector<piece> pieces{{line, false}};
    std::string fname = deck_file(deck);
    size_t dot = fname.rfind('.');
    if (dot != std::string::npos) fname.resize(dot);
    auto word = [](const std::string &v) { return q(!v.empty() && v[0] == '-' ? "./" + v : v); };
    const std::pair<std::string, std::string> subs[] = {
        {"%JOB_NAME", job},
        {"%PROC_NUM_PVM", std::to_string(n)},
        {"%PROC_NUM", std::to_string(n + 1)},
        {"%INPUT_DIR", word(job_dir_or_dot(deck))},
        {"%INPUT_FNAME", word(fname)},
    };
    for (const auto &s : subs) {
        for (size_t k = 0; k < pieces.size(); k++) {
            if (pieces[k].inserted) continue;
            size_t at = pieces[k].text.find(s.first);
            if (at == std::string::npos) continue;
            std::string before = pieces[k].text.substr(0, at);
            std::string after = pieces[k].text.substr(at + s.first.size());
            pieces[k].text = before;
            pieces.insert(pieces.begin() + k + 1, piece{s.second, true});
            pieces.insert(pieces.begin() + k + 2, piece{after, false});
            break;
        }
    }
    std::string out;
    for (const piece &p : pieces) out += p.text;
    return out;
}

bool fill_template(const std::string &template_path, const std::string &job, int n, const std::string &deck,
                   std::string &script, std::string &err)
{
    script.clear();
    std::string why = refuse_deck(deck);
    if (!why.empty()) {
        err += why;
        return false;
    }
    // The script is run as the user: one another user could have put there
    // is not taken.
    std::string text;
    const char *refused = nullptr;
    if (read_file_text(template_path.c_str(), text, &refused) != 0) {
        if (read_refused_by_rule(errno))
            err += "The QUEUE script file " + template_path + " is not read: " + refused + ".\n";
        err += "Unable to open QUEUE script file (" + template_path + ").\nUpdate velsubmit.conf!\n";
        return false;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        bool had_newline = !in.eof();
        script += fill_template_line(line, job, n, deck);
        if (had_newline) script += "\n";
    }
    return true;
}

std::string queue_script_name(const std::string &deck, const std::string &queue, long pid)
{
    std::string dir = deck_dir(deck);
    std::string name = queue + "." + job_name_of(deck) + "." + std::to_string(pid) + ".job";
    if (dir.empty()) return name;
    return dir == "/" ? "/" + name : dir + "/" + name;
}

bool create_queue_script(const std::string &deck, const std::string &queue, long pid, const std::string &text,
                         std::string &path, std::string &err)
{
    path.clear();
    std::string why = refuse_deck(deck);
    if (!why.empty()) {
        err += why;
        return false;
    }
    std::string name = queue_script_name(deck, queue, pid);
    name.insert(name.size() - 4, ".XXXXXX");
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    // mkostemps opens with O_CREAT|O_EXCL: a name that exists, a link
    // included, is never opened but passed over for another.
    int fd = mkostemps(buf.data(), 4, O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        err += "Unable to write the queue script " + name + ": " + strerror(errno) + "\n";
        return false;
    }
    std::string made(buf.data());
    mode_t mask = umask(0);
    umask(mask);
    int failed = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    size_t done = 0;
    while (!failed && done < text.size()) {
        ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            failed = w < 0 ? errno : EIO;
        else
            done += static_cast<size_t>(w);
    }
    if (!failed && fsync(fd) != 0) failed = errno;
    if (close(fd) != 0 && !failed) failed = errno;
    if (failed) {
        unlink(made.c_str());
        err += "Unable to write the queue script " + made + ": " + strerror(failed) + "\n";
        return false;
    }
    path = made;
    return true;
}

std::string queue_errors(const std::string &qstat_f, const std::string &names)
{
    std::string found;
    std::istringstream list(names);
    std::string name;
    while (std::getline(list, name, ',')) {
        if (name.empty()) continue;
        std::istringstream in(qstat_f);
        std::string line;
        bool error = false;
        while (std::getline(in, line)) {
            if (line.find(name) == std::string::npos) continue;
            std::string lower = line;
            for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            size_t a = lower.find("glinux");
            if (a == std::string::npos) continue;
            if (lower.find('e', a + 6) != std::string::npos) error = true;
        }
        if (error) found += name;
    }
    return found;
}

// ---- running commands ----

namespace {

// Runs cmd reading the descriptor which (standard output or error) to its
// end, at most 10000 bytes kept, within timeout_ms; the other descriptors
// are velsubmit's own. Result the exit status, 128+signal, or -1 (could not
// start, or timed out: *late set and the process group ended).
int run_reading(const std::string &cmd, int which, int timeout_ms, std::string &out, bool *late)
{
    out.clear();
    *late = false;
    if (cmd.empty()) return -1;
    fflush(stdout);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = start_shell(cmd, which, fds[1], fds[0]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    long deadline = now_ms() + timeout_ms;
    char buf[4096];
    while (true) {
        long left = deadline - now_ms();
        if (left <= 0) {
            *late = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            *late = r == 0;
            break;
        }
        ssize_t got = read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        size_t room = out.size() < 10000 ? 10000 - out.size() : 0;
        out.append(buf, static_cast<size_t>(got) < room ? static_cast<size_t>(got) : room);
    }
    close(fds[0]);
    if (*late) {
        end_group(pid);
        return -1;
    }
    // The output has ended; a shell that still runs (a child kept the pipe
    // closed but lingers) is given the rest of the time, then ended.
    int st = 0;
    while (true) {
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return status_code(st);
        if (r < 0 && errno != EINTR) return -1;
        if (now_ms() >= deadline) {
            end_group(pid);
            *late = true;
            return -1;
        }
        usleep(2000);
    }
}

}  // namespace

std::string shell_cmd(const std::string &cmd, int timeout_ms, bool *timed_out)
{
    std::string out;
    bool late = false;
    run_reading(cmd, STDOUT_FILENO, timeout_ms, out, &late);
    if (timed_out) *timed_out = late;
    return out;
}

int run_cmd(const std::string &cmd, int timeout_ms, bool *timed_out, int out_fd)
{
    if (timed_out) *timed_out = false;
    if (cmd.empty()) return -1;
    fflush(stdout);
    pid_t pid = start_shell(cmd, STDOUT_FILENO, out_fd, -1);
    if (pid < 0) return -1;
    long deadline = now_ms() + timeout_ms;
    int st = 0;
    while (true) {
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return status_code(st);
        if (r < 0 && errno != EINTR) return -1;
        if (now_ms() >= deadline) {
            end_group(pid);
            if (timed_out) *timed_out = true;
            return -1;
        }
        usleep(2000);
    }
}

int run_launch(const submit_config &cfg, const std::string &deck, int n, int timeout_ms, std::string *why)
{
    if (why) why->clear();
    std::string cmd = cmd_launch(cfg, deck, n);
    if (cmd.empty()) return -1;
    // The job directory may be one that others write: the shell's own
    // "> console-messages" would follow a link planted there, so the file
    // is made here under the shared-directory rule and handed on.
    const std::string console = job_dir_or_dot(deck) + "/console-messages";
    int fd = fresh_file_open(console.c_str());
    if (fd < 0) {
        if (why) *why = "Unable to write " + console + ":\n" + strerror(errno) + "\n";
        return -1;
    }
    int rc = run_cmd(cmd, timeout_ms, nullptr, fd);
    close(fd);
    return rc;
}

int run_cmd_reading_errors(const std::string &cmd, int timeout_ms, std::string &err_text, bool *timed_out)
{
    bool late = false;
    int rc = run_reading(cmd, STDERR_FILENO, timeout_ms, err_text, &late);
    if (timed_out) *timed_out = late;
    return rc;
}

std::string message_lines(const std::string &text, int max_lines)
{
    std::string out;
    int lines = 0;
    size_t i = 0;
    while (i < text.size() && lines < max_lines) {
        size_t e = text.find('\n', i);
        if (e == std::string::npos) e = text.size();
        if (e > i && text[e - 1] == '\r') e--;  // a CR LF line end
        std::string line;
        size_t k = i;
        while (k < e && line.size() < 300) {
            size_t n = utf8_char_length(text, k);
            unsigned char c = static_cast<unsigned char>(text[k]);
            if (n == 0 || (n == 1 && ((c < 0x20 && c != '\t') || c == 0x7f))) {
                line += '?';
                k++;
            } else {
                line.append(text, k, n);
                k += n;
            }
        }
        out += line + "\n";
        lines++;
        i = text.find('\n', e);
        i = i == std::string::npos ? text.size() : i + 1;
    }
    return out;
}

std::string console_messages(const std::string &deck)
{
    std::string text;
    FILE *f = read_file_fopen((job_dir_or_dot(deck) + "/console-messages").c_str());
    if (!f) return "";
    char buf[4096];
    size_t got = fread(buf, 1, sizeof buf, f);
    fclose(f);
    text.assign(buf, got);
    return message_lines(text, 20);
}

}  // namespace velsubmit
