// velpoint: the program's entry, so that its main is a few lines over the
// library, and one run of it as an object of its own.
#ifndef VELPOINT_VELPOINT_H
#define VELPOINT_VELPOINT_H

#include <cstddef>
#include <cstdint>

#include "velpoint/gto.h"
#include "velpoint/input.h"
#include "velpoint/moldata.h"
#include "velpoint/pot_internal.h"
#include "velpoint/potential.h"

namespace velpoint {

struct grid;
struct grid_property;

// Runs velpoint with its command line (job name, options and commands), then
// the command lines read from standard input; gives the exit status.
int velpoint_main(int argc, char **argv);

// Everything one run keeps from command to command: the job and its
// molecule, the options, the grid, the two properties computed on it and the
// orbital builder's and the potential's set-ups for that grid. Runs of one
// process do not share any of it, so two can take turns; what they do share
// is what the process has once: the abort flag and the failure of vp_fail (a
// failure ends every run), standard input and output, and the read-only
// tables the set-ups read.
struct run_context {
    char *job = nullptr;
    moldata *mol = nullptr;
    capability cap{};
    uint32_t cache_seed = 0;
    options opts;
    int options_changed = 0;  // lines naming an option since the grid was built
    grid *g = nullptr;
    grid_property *pot = nullptr;
    int pot_ready = 0, chelp_ready = 0;
    pot_setup potential;  // the potential's set-up for g while pot_ready
    chelp_fit fit;        // the CHELPG fit while chelp_ready
    grid_property *orb = nullptr;
    gto_setup orbitals;  // the orbital builder's set-up for g while builder_ready
    int builder_ready = 0;
    double *aw = nullptr, *bw = nullptr;  // the weights of the density being computed
    char **words = nullptr;               // the words of the standard-input line
    int nwords = 0;
    char *line = nullptr;
    size_t line_size = 0;
    const char *cmd = "";  // the command word running now, for failure lines
    bool ended = false;    // -end, the end of input or a failure: nothing more runs

    run_context() = default;
    run_context(const run_context &) = delete;
    run_context &operator=(const run_context &) = delete;
    ~run_context();
};

// The start-up of a run: argv[1] is the job, the words after it are options
// and commands (argv[0] and the job are examined with them). Loads the job,
// prints the start-up lines and runs the command line's commands; a start-up
// failure prints its line and ends the run. pid is the number the "Process
// ID is" line gives.
void open_run(run_context &c, int argc, char **argv, int pid);
// One line of words: its options, then its commands.
void run_words(run_context &c, int n, char **words);
// Reads one line from standard input and runs it (the end of input is -end).
void run_input_line(run_context &c);
// Runs the nodes of a list in order and frees them; stops after -end or a
// failure, and frees the nodes that did not run.
void run_list(run_context &c, exeq *list);
// Frees everything of the run; the destructor does it too.
void close_run(run_context &c);

// What the commands that compute on the grid share, in the order they use it.

// The keys and base names of the grid files on the current grid.
struct grid_keys {
    uint32_t ep, mo;
    char ep_base[264], mo_base[264];
};

// Builds the grid where needed and the keys for the command e, then runs
// compute; with a line and nothing else when the options describe no grid.
void on_current_grid(run_context &c, const exeq &e,
                     void (*compute)(run_context &, const exeq &, const grid_keys &));
// The handler of a row that computes on the grid: on_current_grid with F.
template <void (*F)(run_context &, const exeq &, const grid_keys &)>
void on_grid(run_context &c, const exeq &e)
{
    on_current_grid(c, e, F);
}

// The key of an orbital set's values, once its checksum is done.
uint32_t with_set(run_context &c, uint32_t key, const moset *s);
// The orbital property, set up for this run's grid; false with a line when
// it cannot be had.
bool orbital_property(run_context &c);
// The potential property, set up for this run's grid; false when it cannot
// be had (the set-up has said why).
bool potential_property(run_context &c);
// The grid file's path into p; false with a line when it does not fit.
bool set_path(run_context &c, grid_property *p, const char *base, const char *kind, const char *number);
// True (with the two lines) when the grid file is there with this key.
bool skip_existing(run_context &c, grid_property *p, uint32_t key);
// Writes the computed property unless the computation was interrupted or failed.
void finish(run_context &c, grid_property *p, uint32_t key, bool computed);
void free_weights(run_context &c);
// Frees the potential property and its set-ups.
void drop_potential(run_context &c);

}  // namespace velpoint

#endif
