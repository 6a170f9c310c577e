// The electrostatic-potential run of the orbital window, without widgets:
// the grid file's name, the cached-file test, velpoint's command line, the
// classification of its lines and the run itself through the GLib child
// runner (the main loop never waits for velpoint; Cancel and a closed
// progress dialog end velpoint and what its shell started). A large grid
// file is read in slices between the main loop's other work.
//
// The window switches "Display Potential" on with elepot_start and shows a
// progress dialog while the run is going; the run reports progress and its
// one outcome through the callbacks.
#ifndef VELMOL_RESULTS_ELEPOT_RUN_H
#define VELMOL_RESULTS_ELEPOT_RUN_H

#include <string>

#include "velmol/core/records.h"

namespace velmol {

struct child_run;
struct configuration;
struct grid_file_reader;

// The job velpoint reads: the shown file less the extension of its last
// path component ("run.d/water" keeps its directory's dot).
std::string elepot_job_name(const char *shown_file);

// Base name "%d-%d" of the shown file's inode (as a signed int) and the
// points per axis.
std::string elepot_base_name(unsigned long long inode, int points);

// "<dir>/<base>-ep.grid" ("<dir><base>-ep.grid" when dir ends in "/").
std::string elepot_grid_path(const char *dir, const std::string &base);

// Makes the grid directory (one level, mode 0755) when it is missing.
// 0 with the window's message when it is no directory and cannot be made.
int elepot_make_grid_dir(const char *dir, std::string *message);

// velpoint's command line for the view grid: the configured program as it
// stands, then the job and the grid directory each as one quoted shell
// word, the box corner (the model's bbox_min), lengths and counts ("%lf"
// and integers), the base name, -ep and -end.
std::string elepot_command(const char *velpoint, const std::string &job, const char *grid_dir,
                           const velmol::model *m, const velmol::mo_grid *g, const std::string &base);

// A cached grid file may stand for the view grid: its key line is a whole
// unsigned number, its origin, steps and counts equal the grid's within
// 1e-4, exactly nx ny nz values follow, and it was written no earlier than
// the shown file (a job re-run into the same file makes it stale; no age
// test when shown_file is null). On success the values are in g->mapped
// and 1 is returned.
int elepot_grid_accepted(const char *path, velmol::mo_grid *g, const char *shown_file);

// What a line of velpoint's output means to the run.
enum { ELEPOT_PROGRESS, ELEPOT_PID, ELEPOT_DONE, ELEPOT_FAILED };
int elepot_line_action(const char *line, int *pid);

// Outcomes of elepot_start and of a run.
enum {
    ELEPOT_REFUSED = 0,  // not started: *message says why
    ELEPOT_CACHED = 1,   // a valid grid file was read; nothing was started
    ELEPOT_RUNNING = 2   // velpoint runs, or a large kept grid file is read
                         // (velpoint starts after all when it is spoilt);
                         // the callbacks report
};

struct elepot_callbacks {
    // progress: fraction 0..1 of the bar (progress lines over 12)
    void (*progress)(void *ctx, double fraction);
    // the one outcome: ok 1 with the potential in the grid, else 0 with the
    // message (cancelled 1 when Cancel or a closed dialog ended the run)
    void (*finished)(void *ctx, int ok, int cancelled, const std::string &message);
    void *ctx;
};

struct elepot_run {
    velmol::model *m;
    std::string shown_file;
    std::string grid_dir;
    std::string grid_path;
    std::string command;
    std::string velpoint_path;  // the program the command runs, for its messages
    velmol::child_run *run;
    int velpoint_pid;  // the process velpoint named, when it is one the run started
    int lines;         // progress lines seen
    int done;          // the outcome was reported
    elepot_callbacks cb;
    velmol::grid_file_reader *reader;  // the grid file while it is read
    unsigned read_source;              // the main-loop source reading it
    int from_cache;                    // the file read is one kept from before
};

// Grids of up to this many points take a kept grid file in one read from
// elepot_start; larger ones read it in slices, behind the progress dialog.
enum { ELEPOT_READ_AT_ONCE = 125000 };

void elepot_run_init(elepot_run *r);

// "Display Potential" switched on: the potential of the shown file for the
// model's view grid (disp_opt mo_grid), from the cached file or from a new
// velpoint run (velpoint_path and grid_file_path of the configuration c).
int elepot_start(elepot_run *r, const velmol::configuration &c, velmol::model *m, const char *shown_file,
                 const elepot_callbacks &cb, std::string *message);

// Cancel, or the progress dialog closed by the window manager: velpoint and
// its process group are ended; finished comes with cancelled 1 (at once
// when the run had not ended yet).
void elepot_cancel(elepot_run *r);

// "Display Potential" switched off: no mapping, no legend.
void elepot_switch_off(velmol::model *m);

// 1 while the run has not reported: velpoint runs or a grid file is read.
int elepot_busy(const elepot_run *r);

// Releases the run (a child still running is ended); no callback follows.
void elepot_release(elepot_run *r);

}  // namespace velmol

#endif
