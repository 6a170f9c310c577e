// The Calculation menu's entries, the recent-files items and the starters'
// command lines.
#include "velmol/builder/calc_menu.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/atomic_file.h"
#include "velmol/core/config.h"
#include "velmol/core/job_files.h"
#include "velmol/core/launcher.h"

namespace velmol {

namespace {

// The core's extension rule on names of any length.
std::string with_extension(const std::string &file, const char *ext)
{
    // The longest result is the whole name with ext added to it, so size, extension length and 2
    // more bytes hold it with its end mark: "a.inp" with ".out" gets 5 + 4 + 2 = 11 bytes.
    std::vector<char> out(file.size() + std::strlen(ext) + 2);
    replace_extension(file.c_str(), ext, out.data(), out.size());
    return out.data();
}

// Gives a directory even for a bare name, so callers can join to it or cd into it: "jobs/a.inp"
// gives "jobs", "a.inp" gives ".", "/a.inp" gives "/".
std::string directory_of(const std::string &path)
{
    size_t s = path.rfind('/');
    if (s == std::string::npos) return ".";
    return s == 0 ? "/" : path.substr(0, s);
}

// A path that ends in "/" gives "", which names_a_deck relies on to turn directories away.
std::string name_of(const std::string &path)
{
    size_t s = path.rfind('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

// A file name as one shell word that no program takes for an option.
std::string file_word(const char *path)
{
    // A leading "-" gets "./" in front, so "-x.inp" reaches the program as "./-x.inp"; a null path
    // becomes an empty word.
    const std::string p = path ? path : "";
    return shell_quote(!p.empty() && p[0] == '-' ? ("./" + p).c_str() : p.c_str());
}

// A line that names a directory ("jobs/", ".") names no deck: handed on,
// it would give velsubmit a job without a name.
bool names_a_deck(const std::string &path)
{
    const std::string name = name_of(path);
    return !name.empty() && name != "." && name != "..";
}

}  // namespace

std::string job_list_path(const char *build_file)
{
    // "untitled" is compared with the whole string, so a path such as "/w/untitled" still has a
    // list.
    if (!build_file || !build_file[0] || std::strcmp(build_file, "untitled") == 0) return "";
    return with_extension(build_file, ".ils");
}

std::string chosen_deck(const char *entry_text)
{
    if (!entry_text) return "";
    // The last dot decides, and case counts: "a.b.inp" passes, "a.inp.bak" and "a.INP" do not.
    const char *dot = std::strrchr(entry_text, '.');
    return dot && std::strcmp(dot, ".inp") == 0 ? entry_text : "";
}

std::vector<std::string> first_lines(const char *path, int count)
{
    std::vector<std::string> lines;
    const char *why = nullptr;
    // why stays null unless the reader sets it, and errno is tested before another call can change
    // it.
    FILE *fp = path && path[0] ? read_file_fopen(path, &why) : nullptr;
    if (!fp) {
        // another user's list (or a link or FIFO put at its name) is ignored
        if (why && read_refused_by_rule(errno)) std::fprintf(stderr, "%s is not read: %s.\n", path, why);
        return lines;
    }
    std::string line;
    int c;
    bool more = true;
    while ((int)lines.size() < count && more) {
        line.clear();
        // Reads on to the line's end even when 255 characters are kept, so the tail of a long line
        // is not taken for the next line.
        while ((c = std::fgetc(fp)) != EOF && c != '\n')
            if (line.size() < 255) line += (char)c;
        // A last line without a line end still counts, but the nothing after a final line end does
        // not. Blank lines in between are kept and use up count.
        if (c == EOF) {
            more = false;
            if (line.empty()) break;
        }
        lines.push_back(line);
    }
    std::fclose(fp);
    return lines;
}

std::vector<job_entry> calculation_entries(const char *build_file, const char *deck,
                                           const char *standalone_file)
{
    std::vector<job_entry> entries;
    const std::string list = job_list_path(build_file);
    const bool has_deck = deck && deck[0];
    // list is a path, empty just for a missing name or "untitled"; whether the file exists plays
    // no part. In this case the import entry's deck is the whole menu, and the stand-alone file is
    // not read.
    if (has_deck && list.empty()) {
        job_entry e;
        e.label = e.deck = deck;
        e.output = with_extension(deck, ".out");
        e.standalone = 1;
        entries.push_back(e);
        return entries;
    }
    if (!list.empty()) {
        const std::string dir = directory_of(build_file);
        for (const std::string &line : first_lines(list.c_str(), MAX_JOB_ENTRIES)) {
            // Skipped lines have already been counted by first_lines, so they use up places among
            // the MAX_JOB_ENTRIES.
            if (!names_a_deck(line)) continue;
            job_entry e;
            e.label = line;
            // A directory in the list's line is dropped, as decks are looked for beside the build
            // file: the line "old/a.inp" for "/w/b.x" gives the deck "/w/a.inp", while the label
            // keeps "old/a.inp".
            e.deck = dir + "/" + name_of(line);
            e.output = dir + "/" + name_of(with_extension(line, ".out"));
            entries.push_back(e);
        }
    }
    // The stand-alone deck is always offered, also after a full list.
    std::vector<std::string> alone = first_lines(standalone_file, 1);
    if (!alone.empty() && names_a_deck(alone[0])) {
        job_entry e;
        e.label = name_of(alone[0]);
        e.deck = alone[0];
        e.output = with_extension(alone[0], ".out");
        e.standalone = 1;
        e.separator = entries.empty() ? 0 : 1;
        entries.push_back(e);
    }
    return entries;
}

std::string per_user_file(const char *name)
{
    const char *home = std::getenv("HOME");
    // Without HOME the empty result makes first_lines return no lines, so the stand-alone entry
    // just stays away.
    if (!home || !home[0]) return "";
    return std::string(home) + "/.velmol/" + (name ? name : "");
}

std::string quickdeck_command(const configuration &c, const char *build_file, const char *deck,
                              int standalone)
{
    std::string cmd = shell_quote(c.quickdeck_path.c_str());
    // "-none" stands where the build file's name would, and build_file is not looked at.
    if (standalone) return cmd + " -none " + file_word(deck);
    cmd += " " + file_word(build_file);
    if (deck && deck[0]) cmd += " " + file_word(deck);
    return cmd;
}

std::string velsubmit_command(const configuration &c, const char *deck)
{
    return shell_quote(c.velsubmit_path.c_str()) + " " + file_word(deck);
}

std::string serial_job_command(const configuration &c, const char *deck)
{
    const std::string d = deck ? deck : "";
    // The bare name is enough after the cd, and it needs no "./" because a word after "<" is not
    // read as an option.
    const std::string name = name_of(d);
    // In the deck's directory, where the engine leaves its job files; exec
    // makes the engine the process whose id the job window follows. Its
    // output and log are opened by start_serial_job, not by the shell.
    return "cd " + shell_quote(directory_of(d).c_str()) + " && exec " +
           shell_quote(c.velserial_path.c_str()) + " < " + shell_quote(name.c_str());
}

int start_serial_job(const configuration &c, const char *deck, std::string *why)
{
    if (why) why->clear();
    const std::string d = deck ? deck : "";
    // Both files are opened here, before the command's own cd, so their names must keep the deck's
    // directory.
    const std::string stem = directory_of(d) + "/" + name_of(d);
    const std::string out = with_extension(stem, ".out"), log = with_extension(stem, ".log");
    int out_fd = fresh_file_open(out.c_str());
    // errno is saved right after the open that failed, since building the message or closing a
    // descriptor could change it.
    int err = errno;
    int log_fd = out_fd >= 0 ? fresh_file_open(log.c_str()) : -1;
    if (out_fd >= 0 && log_fd < 0) err = errno;
    if (out_fd < 0 || log_fd < 0) {
        if (why) *why = "Unable to write " + (out_fd < 0 ? out : log) + ":\n" + std::strerror(err) + "\n";
        if (out_fd >= 0) close(out_fd);
        return -1;
    }
    int wfd = -1;
    int pid = launch_ext_app_to(serial_job_command(c, deck).c_str(), out_fd, log_fd, &wfd);
    // These descriptors are closed here whether or not the launch worked, so neither return below
    // leaks them.
    close(out_fd);
    close(log_fd);
    if (pid <= 0) {
        if (why) *why = "Unable to start\n" + c.velserial_path + "\n";
        return -1;
    }
    // The deck comes in by the shell's "<", so nothing is sent through wfd.
    close(wfd);
    return pid;
}

std::string serial_job_started_text(const char *deck, int pid)
{
    return "Serial job " + name_of(deck ? deck : "") + " started (process " + std::to_string(pid) + ").";
}

std::string serial_job_ended_text(const char *deck)
{
    const std::string d = deck ? deck : "";
    // Built the same way as in start_serial_job, so it names the file that job wrote.
    const std::string out = with_extension(directory_of(d) + "/" + name_of(d), ".out");
    const std::string job = "Serial job " + name_of(d);
    // The end marker is tested first, so an output that has it counts as ended and is not searched
    // for an error line.
    if (isjobdone(out.c_str())) return job + " has ended.";
    std::string error = job_error_line(out.c_str());
    if (!error.empty()) return job + " failed: " + error;
    return job + " ended before its output was complete.";
}

std::string web_job_command(const configuration &c, const char *deck)
{
    std::string cmd = shell_quote(c.remotejob_path.c_str());
    // the parameters are the configuration's own words
    if (!c.remotejob_param.empty()) cmd += " " + c.remotejob_param;
    return cmd + " " + file_word(deck);
}

}  // namespace velmol
