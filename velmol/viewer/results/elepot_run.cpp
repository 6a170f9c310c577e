#include "velmol/viewer/results/elepot_run.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <glib.h>

#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/atomic_file.h"
#include "velmol/core/glib/child_run.h"
#include "velmol/core/config.h"
#include "velmol/core/launcher.h"
#include "velmol/core/traj_grid.h"
#include "velmol/core/velpoint_lines.h"
#include "velmol/viewer/results/results_common.h"

namespace velmol {

using namespace velmol;

namespace {

const char *const failed_text = "Electrostatic Potential calculation failed.";

bool whole_unsigned(const char *line)
{
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (!std::isdigit((unsigned char)*p)) return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(p, &end, 10);
    if (errno || v > 0xffffffffull) return false;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') end++;
    return *end == 0;
}

bool not_older(const struct stat &a, const struct stat &b)
{
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec;
}

void report(elepot_run *r, int ok, int cancelled, const std::string &message)
{
    if (r->done) return;
    r->done = 1;
    if (r->cb.finished) r->cb.finished(r->cb.ctx, ok, cancelled, message);
}

const char *const misfit_text = "\nThe grid file does not fit the view grid.";

// The file is opened and its key and header checked: 1 with the reader
// ready for its values.
int open_grid(grid_file_reader *reader, const char *path, const mo_grid *g)
{
    if (!grid_reader_open(reader, path, g)) return 0;
    if (whole_unsigned(reader->key.c_str())) return 1;
    grid_reader_close(reader);
    return 0;
}

// The kept grid file's age, key and header for a read in slices: 1 with the
// run's reader open on it.
int cached_file_fits(const char *path, const mo_grid *g, const char *shown_file, elepot_run *r)
{
    struct stat gs, ss;
    if (stat(path, &gs) != 0 || !S_ISREG(gs.st_mode)) return 0;
    if (shown_file && stat(shown_file, &ss) == 0 && !not_older(gs, ss)) return 0;
    r->reader = new grid_file_reader;
    if (open_grid(r->reader, path, g)) return 1;
    delete r->reader;
    r->reader = nullptr;
    return 0;
}

void stop_reading(elepot_run *r)
{
    if (r->read_source) g_source_remove(r->read_source);
    r->read_source = 0;
    delete r->reader;
    r->reader = nullptr;
}

void on_line(child_run *run, const std::string &line, int last, void *data);
void on_end(child_run *, int cancelled, void *data);

// velpoint's run for the view grid; 0 when it cannot be started.
int start_velpoint(elepot_run *r)
{
    // velpoint reads nothing: its input is closed at once
    r->run = child_run_start(r->command.c_str(), "", 0, on_line, on_end, r);
    return r->run != nullptr;
}

gboolean read_slice(gpointer data);

static_assert(RESULTS_TICK_PRIORITY == G_PRIORITY_HIGH_IDLE + 30, "just below GDK's redraws");

// Reading goes on whenever the main loop has no input and no redraw
// waiting: a slice never holds back a frame, and a running animation does
// not hold back the read.
void start_reading(elepot_run *r)
{
    r->read_source = g_idle_add_full(RESULTS_TICK_PRIORITY, read_slice, r, nullptr);
}

// One slice of the grid file, a few milliseconds long, so that the main
// loop keeps drawing and Cancel keeps working while a large grid is read.
gboolean read_slice(gpointer data)
{
    elepot_run *r = static_cast<elepot_run *>(data);
    const gint64 until = g_get_monotonic_time() + 8000;
    int more;
    do more = grid_reader_step(r->reader, 2048);
    while (more == 1 && g_get_monotonic_time() < until);
    if (r->cb.progress && r->reader->total > 0)
        r->cb.progress(r->cb.ctx, (double)r->reader->values.size() / (double)r->reader->total);
    if (more == 1) return TRUE;
    disp_opt *d = r->m->calc_data->disp_opt;
    bool ok = more == 0 && grid_reader_store(r->reader, d->mo_grid);
    r->read_source = 0;  // this source ends with the return below
    delete r->reader;
    r->reader = nullptr;
    if (!ok && r->from_cache) {
        // the kept file was cut short or spoilt: velpoint makes it anew
        r->from_cache = 0;
        if (!start_velpoint(r)) report(r, 0, 0, "velpoint cannot be started:\n" + r->velpoint_path);
        return FALSE;
    }
    if (!ok) {
        report(r, 0, 0, std::string(failed_text) + misfit_text);
        return FALSE;
    }
    d->elepot_on = 1;
    report(r, 1, 0, "Done.");
    return FALSE;
}

// The grid file velpoint announced, read back in slices: its own path is
// rebuilt from the shown file, so a line naming another file is never read.
void read_result(elepot_run *r)
{
    disp_opt *d = r->m->calc_data->disp_opt;
    struct stat st;
    if (stat(r->shown_file.c_str(), &st) != 0) {
        report(r, 0, 0, std::string(failed_text) + "\nThe shown file can no longer be examined.");
        return;
    }
    std::string path =
        elepot_grid_path(r->grid_dir.c_str(), elepot_base_name(st.st_ino, d->mo_grid->points[0]));
    // velpoint has vouched for the file by its own key (it may have kept a
    // file older than the shown one): no age test here
    stop_reading(r);
    if (stat(path.c_str(), &st) == 0 && st.st_uid != geteuid()) {
        report(r, 0, 0, std::string(failed_text) + "\nThe grid file " + path + " is another user's.");
        return;
    }
    r->reader = new grid_file_reader;
    if (!open_grid(r->reader, path.c_str(), d->mo_grid)) {
        stop_reading(r);
        report(r, 0, 0, std::string(failed_text) + misfit_text);
        return;
    }
    start_reading(r);
}

void on_line(child_run *run, const std::string &line, int last, void *data)
{
    elepot_run *r = static_cast<elepot_run *>(data);
    if (r->done) return;
    int pid = 0;
    switch (elepot_line_action(line.c_str(), &pid)) {
        case ELEPOT_PID:
            // Only a process of the run's own group is remembered: a line naming
            // any other process changes nothing (Cancel ends the group anyway).
            if (getpgid(pid) == child_run_pid(run)) r->velpoint_pid = pid;
            break;
        case ELEPOT_DONE:
            // a cut last line is no announcement
            if (last) {
                report(r, 0, 0, std::string(failed_text) + "\n" + line);
                break;
            }
            read_result(r);
            break;
        case ELEPOT_FAILED:
            report(r, 0, 0, std::string(failed_text) + "\n" + line);
            break;
        default:
            r->lines++;
            if (r->cb.progress) r->cb.progress(r->cb.ctx, r->lines >= 12 ? 1.0 : r->lines / 12.0);
            break;
    }
}

void on_end(child_run *, int cancelled, void *data)
{
    elepot_run *r = static_cast<elepot_run *>(data);
    // velpoint may end while its grid file is being read: the read reports
    if (r->reader && !cancelled) return;
    if (cancelled)
        report(r, 0, 1, "Electrostatic Potential calculation cancelled.");
    else
        report(r, 0, 0, std::string(failed_text) + "\nvelpoint ended without writing the grid file.");
}

}  // namespace

std::string elepot_job_name(const char *shown_file)
{
    std::string p = shown_file ? shown_file : "";
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
    return p;
}

std::string elepot_base_name(unsigned long long inode, int points)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d-%d", (int)inode, points);
    return buf;
}

std::string elepot_grid_path(const char *dir, const std::string &base)
{
    std::string d = dir ? dir : "";
    if (!d.empty() && d.back() == '/') return d + base + "-ep.grid";
    return d + "/" + base + "-ep.grid";
}

int elepot_make_grid_dir(const char *dir, std::string *message)
{
    struct stat st;
    if (dir && dir[0] && stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return 1;
    if (dir && dir[0] && mkdir(dir, 0755) == 0) return 1;
    if (message) {
        char buf[CONF_PATH + 128];
        std::snprintf(buf, sizeof buf,
                      "Unable to create directory:\n%s\nfor grid files.  Please update the velmol.conf file.",
                      dir ? dir : "");
        *message = buf;
    }
    return 0;
}

std::string elepot_command(const char *velpoint, const std::string &job, const char *grid_dir, const model *m,
                           const mo_grid *g, const std::string &base)
{
    std::string c = velpoint ? velpoint : "";
    c += " " + shell_quote(job.c_str()) + " -path " + shell_quote(grid_dir ? grid_dir : "");
    char buf[128];
    static const char axis[3] = {'x', 'y', 'z'};
    for (int k = 0; k < 3; k++) {
        std::snprintf(buf, sizeof buf, " -%cs %lf", axis[k], m->bbox_min[k]);
        c += buf;
    }
    for (int k = 0; k < 3; k++) {
        std::snprintf(buf, sizeof buf, " -%cl %lf", axis[k], (g->points[k] - 1) * g->step[k]);
        c += buf;
    }
    for (int k = 0; k < 3; k++) {
        std::snprintf(buf, sizeof buf, " -%cp %d", axis[k], g->points[k]);
        c += buf;
    }
    c += " -base " + shell_quote(base.c_str()) + " -ep -end";
    return c;
}

int elepot_grid_accepted(const char *path, mo_grid *g, const char *shown_file)
{
    if (!path || !g) return 0;
    struct stat gs, ss;
    if (stat(path, &gs) != 0 || !S_ISREG(gs.st_mode)) return 0;
    if (shown_file && stat(shown_file, &ss) == 0 && !not_older(gs, ss)) return 0;
    grid_file_reader reader;
    if (!open_grid(&reader, path, g)) return 0;
    return grid_reader_step(&reader, LONG_MAX) == 0 && grid_reader_store(&reader, g) ? 1 : 0;
}

int elepot_line_action(const char *line, int *pid)
{
    std::string path;
    switch (velpoint_line_kind(line, pid, &path)) {
        case VELPOINT_LINE_PID:
            return ELEPOT_PID;
        case VELPOINT_LINE_SUCCESS:
            // "CHELPG report" is velpoint's other success line: not this run's
            return std::strncmp(line, "Property file", 13) == 0 ? ELEPOT_DONE : ELEPOT_FAILED;
        case VELPOINT_LINE_FAILURE:
            return ELEPOT_FAILED;
        default:
            return ELEPOT_PROGRESS;
    }
}

void elepot_run_init(elepot_run *r)
{
    r->m = nullptr;
    r->run = nullptr;
    r->velpoint_pid = 0;
    r->lines = 0;
    r->done = 0;
    r->cb = elepot_callbacks{nullptr, nullptr, nullptr};
    r->reader = nullptr;
    r->read_source = 0;
    r->from_cache = 0;
}

int elepot_start(elepot_run *r, const configuration &c, model *m, const char *shown_file,
                 const elepot_callbacks &cb, std::string *message)
{
    if (message) message->clear();
    elepot_release(r);
    elepot_run_init(r);
    disp_opt *d = m && m->calc_data ? m->calc_data->disp_opt : nullptr;
    if (!d || !d->mo_grid || !shown_file) {
        if (message) *message = "Unable to find model object.";
        return ELEPOT_REFUSED;
    }
    if (!elepot_make_grid_dir(c.grid_file_path.c_str(), message)) return ELEPOT_REFUSED;
    mo_grid *g = d->mo_grid;
    g->shown_min = g->shown_max = 0;
    struct stat st;
    if (stat(shown_file, &st) != 0) {
        d->elepot_on = 0;
        if (message) *message = "error reading .out file";
        return ELEPOT_REFUSED;
    }
    r->m = m;
    r->cb = cb;
    r->shown_file = shown_file;
    r->grid_dir = c.grid_file_path;
    std::string base = elepot_base_name(st.st_ino, g->points[0]);
    r->grid_path = elepot_grid_path(c.grid_file_path.c_str(), base);
    r->velpoint_path = c.velpoint_path;
    r->command = elepot_command(c.velpoint_path.c_str(), elepot_job_name(shown_file),
                                c.grid_file_path.c_str(), m, g, base);
    long total = (long)g->points[0] * g->points[1] * g->points[2];
    // The name is easy to guess: a kept file is the result only when it is
    // the user's own in a directory nobody else writes.
    const char *why = access(r->grid_path.c_str(), F_OK) == 0 ? distrust_file(r->grid_path.c_str()) : nullptr;
    if (why)
        std::fprintf(stderr, "Grid file %s not reused (%s): computing it again\n", r->grid_path.c_str(), why);
    if (!why && total <= ELEPOT_READ_AT_ONCE) {
        if (elepot_grid_accepted(r->grid_path.c_str(), g, shown_file)) {
            d->elepot_on = 1;
            r->done = 1;
            return ELEPOT_CACHED;
        }
    } else if (!why && cached_file_fits(r->grid_path.c_str(), g, shown_file, r)) {
        // a large kept file is read in slices like velpoint's own result
        r->from_cache = 1;
        start_reading(r);
        return ELEPOT_RUNNING;
    }
    if (!start_velpoint(r)) {
        if (message) *message = "velpoint cannot be started:\n" + r->velpoint_path;
        return ELEPOT_REFUSED;
    }
    return ELEPOT_RUNNING;
}

void elepot_cancel(elepot_run *r)
{
    if (!r->run && !r->reader) return;
    stop_reading(r);
    if (r->run && !child_run_ended(r->run)) child_run_cancel(r->run);
    // The outcome is known now: a cancelled run is never reported otherwise.
    report(r, 0, 1, "Electrostatic Potential calculation cancelled.");
}

int elepot_busy(const elepot_run *r)
{
    return !r->done && (r->run || r->reader);
}

void elepot_switch_off(model *m)
{
    disp_opt *d = m && m->calc_data ? m->calc_data->disp_opt : nullptr;
    if (!d) return;
    d->elepot_on = 0;
}

void elepot_release(elepot_run *r)
{
    stop_reading(r);
    if (r->run) child_run_free(r->run);
    r->run = nullptr;
}

}  // namespace velmol
