/*
 * Derives job file names from a deck or build file name, keeps the .ils job list, and reads the
 * output of jobs for their end and error marks. The name helpers work on text alone and copy the
 * result into caller buffers, cut to fit. List entries are compared and added as base names, one
 * per line. The follower reopens the files at each call and resumes at its stored offsets, so one
 * output_follower must be kept per job between calls.
 */
#include "velmol/core/job_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <string>

#include "util/atomic_file.h"
#include "util/indexes.h"
#include "velmol/core/config.h"
#include "velmol/core/launcher.h"
#include "velmol/core/records.h"

namespace velmol {

namespace {

// A result longer than size - 1 bytes is cut and still ends in NUL; a null buffer or size 0 writes
// nothing.
void put(char *out, size_t size, const std::string &s)
{
    if (out && size > 0) std::snprintf(out, size, "%s", s.c_str());
}

bool regular_file(const char *p)
{
    struct stat st;
    return stat(p, &st) == 0 && S_ISREG(st.st_mode);
}

std::string base_name(const std::string &p)
{
    size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

// A dot before the last slash belongs to a directory and is no extension: with ".out", "run.d/job"
// becomes "run.d/job.out", while "a.b.inp" becomes "a.b.out".
std::string with_ext(const std::string &file, const char *e)
{
    size_t dot = file.rfind('.');
    size_t slash = file.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file + e;
    return file.substr(0, dot) + e;
}

// Whether the job list holds a (or b) as a whole line: 1, else 0; -1 (said
// on standard error) for a list the reading rule of shared directories
// refuses, such as another user's.
int list_has(const std::string &list, const std::string &a, const std::string &b)
{
    const char *why = nullptr;
    std::string text;
    if (read_file_text(list.c_str(), text, &why) != 0) {
        // errno must still be the one left by read_file_text, so no call may come between. Any
        // other failure, such as a list that does not exist yet, counts as not listed.
        if (!read_refused_by_rule(errno)) return 0;
        std::fprintf(stderr, "The job list %s is not read: %s.\n", list.c_str(), why);
        return -1;
    }
    return job_list_has(text.data(), text.size(), a.c_str()) ||
                   job_list_has(text.data(), text.size(), b.c_str())
               ? 1
               : 0;
}

}  // namespace

int clear_default_vel_job(void)
{
    static const char *const files[] = {"veljob.control", "veljob.coord", "veljob.hess",
                                        "veljob.log",     "veljob.mos",   "veljob.opt",
                                        "veljob.sym",     "veljob.tim",   "veljob.optchk"};
    int sum = 0;
    // A name that is absent or not a regular file is passed over without counting as a failure;
    // two failed deletions give -2.
    for (const char *f : files)
        if (regular_file(f) && unlink(f) != 0) sum--;
    return sum;
}

int launch_help_window(const configuration &c, int reaper)
{
    // without a configured viewer the shell would run the help file itself
    if (c.help_viewer_path.empty()) return -1;
    std::string cmd = c.help_viewer_path + " " + shell_quote(c.help_path.c_str()) + "\n";
    int rfd = -1, wfd = -1;
    int pid = launch_ext_app_reaped_by(cmd.c_str(), &rfd, &wfd, reaper);
    // Nothing is exchanged with the viewer, so both pipe ends are closed at once to keep
    // descriptors from piling up in this process.
    if (pid > 0) {
        close(wfd);
        close(rfd);
    }
    return pid;
}

// Reference "/a/b.inp" with job "/c/d.out" gives "/a/d.out". For "/b.inp" the directory part is
// empty and the added slash still makes "/d.out".
void get_job_full_pathname(const char *reference, const char *job, char *out, size_t size)
{
    std::string r = reference ? reference : "", j = job ? job : "";
    size_t s = r.rfind('/');
    std::string dir = s == std::string::npos ? "." : r.substr(0, s);
    put(out, size, dir + "/" + base_name(j));
}

// File "/w/h2o.inp" with second "untitled" gives "/w/h2o.out", "h2o" and "/w". An empty or null
// second counts as "untitled", and size holds for each of the three buffers.
void get_job_file_names(const char *file, const char *second, char *out_name, char *job_name, char *dir,
                        size_t size)
{
    std::string f = file ? file : "", s2 = second ? second : "";
    put(out_name, size, with_ext(f, ".out"));
    std::string b = base_name(f);
    size_t dot = b.rfind('.');
    put(job_name, size, dot == std::string::npos ? b : b.substr(0, dot));
    std::string from = s2 == "untitled" || s2.empty() ? f : s2;
    size_t sl = from.rfind('/');
    put(dir, size, sl == std::string::npos ? std::string(".") : from.substr(0, sl));
}

void fname_vlb(const char *file, char *out, size_t size)
{
    put(out, size, with_ext(file ? file : "", ".vlb"));
}

void replace_extension(const char *file, const char *e, char *out, size_t size)
{
    put(out, size, with_ext(file ? file : "", e ? e : ""));
}

// Elements are zero-based indices, 5 for C and 0 for H, so {5, 0, 0, 0, 0} gives "CH4". Indices
// outside 0..112 are ignored.
void auto_fname(const int *elements, int count, char *out, size_t size)
{
    int n[113] = {0};
    for (int i = 0; i < count; i++)
        if (elements[i] >= 0 && elements[i] < 113) n[elements[i]]++;
    std::string t;
    auto add = [&](int e) {
        if (n[e] == 0) return;
        t += config_elements.config_name[e][0];
        // A one-letter symbol has a blank in its second place, which must stay out of the file
        // name.
        if (config_elements.config_name[e][1] != ' ') t += config_elements.config_name[e][1];
        if (n[e] > 1) t += std::to_string(n[e]);
        n[e] = 0;
    };
    static const int first[] = {5, 0, 6, 7, 8, 1, 2, 3, 4, 9};
    for (int e : first) add(e);
    for (int e = 112; e >= 10; e--) add(e);
    put(out, size, t);
}

int geom_referenced(const char *deck, const char *build_file)
{
    if (!deck || !build_file) return 0;
    std::string list = with_ext(build_file, ".ils");
    // The deck may be listed with its path or by base name alone. A refused list (-1) counts as
    // not referenced.
    return list_has(list, deck, base_name(deck)) == 1 ? 1 : 0;
}

int append_ils(const char *build_file, const char *deck)
{
    if (!deck || !*deck || !build_file) return 0;
    std::string name = base_name(deck);
    if (name.empty()) return 0;  // a directory names no deck
    std::string list = with_ext(build_file, ".ils");
    // a list that is not the user's own is neither used nor added to
    int listed = list_has(list, name, "");
    if (listed == 1) return 1;
    if (listed < 0) {
        std::fprintf(stderr, "Unable to write to %s.\n", list.c_str());
        return 0;
    }
    // the list may lie in a directory others write: no link of theirs is followed
    int fd = append_file_open(list.c_str());
    if (fd < 0) {
        std::fprintf(stderr, "Unable to write to %s.\n", list.c_str());
        return 0;
    }
    // The entry goes in one write; one that did not go whole is cut off
    // again, so the list never holds a name without its newline.
    struct stat st;
    // A size of -1 (fstat failed) turns off both the newline repair and the cutting back below, as
    // neither can be done without a known end.
    off_t before = fstat(fd, &st) == 0 ? st.st_size : -1;
    std::string entry = name + "\n";
    if (before > 0) {
        char last = '\n';
        // A list whose last line has no newline would otherwise run two names together: "a.inp"
        // followed by "b.inp" would read "a.inpb.inp".
        if (pread(fd, &last, 1, before - 1) == 1 && last != '\n') entry = "\n" + entry;
    }
    ssize_t n;
    do {
        n = write(fd, entry.data(), entry.size());
    } while (n < 0 && errno == EINTR);
    bool ok = n == (ssize_t)entry.size();
    if (!ok && n > 0 && before >= 0 && ftruncate(fd, before) != 0) {
        std::fprintf(stderr, "Unable to remove a cut entry from %s.\n", list.c_str());
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (close(fd) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "Unable to write to %s.\n", list.c_str());
        return 0;
    }
    return 1;
}

int isjobdone(const char *output_file)
{
    if (!output_file) return 0;
    FILE *fp = read_file_fopen(output_file);  // polled: a refusal is not said at every look
    if (!fp) return 0;
    char buf[80];
    // A line longer than 79 characters arrives in several pieces, and only the first may be
    // tested. Without this flag, mark text in the middle of a long line could pass for the start
    // of one.
    bool at_start = true;
    int done = 0;
    while (!done && std::fgets(buf, sizeof buf, fp)) {
        if (at_start && std::strncmp(buf, "Termination on", 14) == 0) done = 1;
        size_t n = std::strlen(buf);
        at_start = n > 0 && buf[n - 1] == '\n';
    }
    std::fclose(fp);
    return done;
}

std::string job_error_line(const char *output_file)
{
    if (!output_file) return "";
    FILE *fp = read_file_fopen_noted(output_file);
    if (!fp) return "";
    static const char err_mark[] = "** Error no. ";
    std::string line, last;
    char buf[4096];
    // lines of any length, read in pieces
    while (std::fgets(buf, sizeof buf, fp)) {
        line += buf;
        // A piece without a newline is part of a longer line, unless the file has ended; then it
        // is an unfinished last line and is examined as it is.
        if (!line.empty() && line.back() != '\n' && !std::feof(fp)) continue;
        if (line.find(err_mark) != std::string::npos) last = line;
        line.clear();
    }
    std::fclose(fp);
    while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
    if (last.size() > 500) last.resize(500);
    return last;
}

std::string job_error_message(const char *job_file, const std::string &error_line)
{
    std::string text = std::string("Error during execution of VEL Job\n") + (job_file ? job_file : "");
    if (!error_line.empty()) text += "\n" + error_line;
    return text;
}

void follower_reset(output_follower *f)
{
    // Clearing by bytes requires output_follower to stay plain data, without members such as
    // std::string.
    std::memset(f, 0, sizeof *f);
}

// The .out file is read before the .log file because the end mark found in the first decides
// whether a short last piece of the second is passed on now. A file that cannot be opened is
// skipped for this call and its offset stays.
int follow_job_output(output_follower *f, const char *job_file, chunk_routine out_chunk,
                      chunk_routine log_chunk, void *data)
{
    if (!f || !job_file) return 0;
    std::string out = with_ext(job_file, ".out"), log = with_ext(job_file, ".log");
    static const char end_mark[] = "Termination on ";
    static const char err_mark[] = "** Error no. ";
    char buf[10001];
    if (FILE *fp = read_file_fopen(out.c_str())) {  // polled, as isjobdone
        if (std::fseek(fp, f->output_offset, SEEK_SET) == 0) {
            for (;;) {
                size_t n = std::fread(buf, 1, 10000, fp);
                if (n == 0) break;
                // The kept tail is handled as a C string, so a NUL left in the chunk would cut it
                // short, besides reaching the receiver.
                for (size_t i = 0; i < n; i++)
                    if (buf[i] == 0) buf[i] = ' ';
                if (out_chunk) out_chunk(data, buf, n);
                f->output_offset += (long)n;
                // look for the markers in the kept tail and this chunk together
                std::string seen = std::string(f->tail) + std::string(buf, n);
                if (seen.find(end_mark) != std::string::npos) f->ended = 1;
                if (seen.find(err_mark) != std::string::npos) f->ended = f->error = 1;
                // Twenty bytes exceed both marks (15 and 13 characters), so "Termina" at the end
                // of one read and "tion on " at the start of the next are found together. They
                // also fit tail with its NUL.
                std::string keep = seen.size() > 20 ? seen.substr(seen.size() - 20) : seen;
                std::snprintf(f->tail, sizeof f->tail, "%s", keep.c_str());
                if (f->ended) break;
            }
        }
        std::fclose(fp);
    }
    if (FILE *fp = read_file_fopen(log.c_str())) {
        if (std::fseek(fp, f->log_offset, SEEK_SET) == 0) {
            for (;;) {
                size_t n = std::fread(buf, 1, 10000, fp);
                // With 7 bytes left, the loop stops without moving log_offset, so the next call
                // reads them again together with what was added. Once the job has ended nothing
                // more is awaited, and they are passed on.
                if (n <= 10 && !f->ended) break;  // a short last piece waits for more
                if (n == 0) break;
                for (size_t i = 0; i < n; i++)
                    if (buf[i] == 0) buf[i] = ' ';
                if (log_chunk) log_chunk(data, buf, n);
                f->log_offset += (long)n;
            }
        }
        std::fclose(fp);
    }
    if (!f->ended) return 1;
    // The reset would wipe the flags the caller still wants to read, so they are saved and put
    // back. Before following another job with the same follower, call follower_reset: an ended
    // left at 1 makes the next call return 0 as well.
    int ended = f->ended, error = f->error;
    follower_reset(f);
    f->ended = ended;
    f->error = error;
    return 0;
}

}  // namespace velmol
