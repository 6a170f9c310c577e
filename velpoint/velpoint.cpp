// The frame of velpoint: loads one job, applies options, runs the commands of
// its command line and then command lines read from standard input.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/atomic_file.h"
#include "velpoint/density.h"
#include "velpoint/frame.h"
#include "velpoint/grid.h"
#include "velpoint/gto.h"
#include "velpoint/input.h"
#include "velpoint/moldata.h"
#include "velpoint/output.h"
#include "velpoint/potential.h"
#include "velpoint/velpoint.h"

namespace velpoint {

namespace {

void on_sigint(int)
{
    calc_aborted.store(1);
}

// Set while a command computes or writes, so that a termination says that
// the computation did not end.
std::atomic<int> computing{0};

// SIGTERM ends the program: the temporary of a file being written goes, and a
// running computation ends with the line an interrupted one gives.
void on_sigterm(int sig)
{
    atomic_file_remove_temporaries();
    if (computing.load()) {
        static const char line[] = " ABORTED\n";
        ssize_t n = write(1, line, sizeof line - 1);
        (void)n;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// The run computes the potential with its set-up only while that is the
// set-up for the run's current grid.
bool holds_potential(const run_context &c)
{
    return c.g && c.potential.g == c.g;
}

// Frees the potential property and, with it, the run's set-up for it.
void drop_potential_property(run_context &c)
{
    if (!c.pot) return;
    free_grid_property(c.pot);
    c.pot = nullptr;
    elepot_reset(c.potential);
}

// The orbital property and the builder's set-up, both the run's own.
void drop_orbital(run_context &c)
{
    if (c.orb) free_grid_property(c.orb);
    c.orb = nullptr;
    reset_gto_builder(c.orbitals);
    c.builder_ready = 0;
}

// Builds the grid when there is none or the options changed; false when the
// options describe no grid.
bool ensure_grid(run_context &c)
{
    if (c.g && !c.options_changed) return true;
    const options &o = c.opts;
    if (c.g) {
        drop_potential(c);
        drop_orbital(c);
        free_grid(c.g);
        c.g = nullptr;
    }
    double centre[3] = {o.dvalue(OPT_XS) + o.dvalue(OPT_XL) / 2, o.dvalue(OPT_YS) + o.dvalue(OPT_YL) / 2,
                        o.dvalue(OPT_ZS) + o.dvalue(OPT_ZL) / 2};
    double half[3] = {o.dvalue(OPT_XL) / 2, o.dvalue(OPT_YL) / 2, o.dvalue(OPT_ZL) / 2};
    double sp[3] = {o.dvalue(OPT_XR), o.dvalue(OPT_YR), o.dvalue(OPT_ZR)};
    int cnt[3] = {o.ivalue(OPT_XP), o.ivalue(OPT_YP), o.ivalue(OPT_ZP)};
    // Box lengths must be positive: a negative one would turn the grid's axis around.
    if (half[0] > 0 && half[1] > 0 && half[2] > 0) c.g = make_box_grid(3, centre, half, sp, cnt);
    if (!c.g) return false;
    c.options_changed = 0;
    return true;
}

grid_keys make_keys(const run_context &c)
{
    const options &o = c.opts;
    grid_keys k{};
    uint32_t gk = grid_key(c.g, c.cache_seed);
    double th = o.dvalue(OPT_THRESH), acc = o.dvalue(OPT_MOACC);
    int order = o.ivalue(OPT_FGRID) ? 1 : 0;  // the value order is part of every key
    k.ep = cache_key_sum(&order, sizeof order, cache_key_sum(&th, 8, gk));
    k.mo = cache_key_sum(&order, sizeof order, cache_key_sum(&acc, 8, gk));
    if (o.text(OPT_BASE)[0]) {
        std::snprintf(k.ep_base, sizeof k.ep_base, "%s", o.text(OPT_BASE));
        std::snprintf(k.mo_base, sizeof k.mo_base, "%s", o.text(OPT_BASE));
    } else {
        char t[17];
        cache_key_text(k.ep, t);
        std::snprintf(k.ep_base, sizeof k.ep_base, "%s", t);
        cache_key_text(k.mo, t);
        std::snprintf(k.mo_base, sizeof k.mo_base, "%s", t);
    }
    return k;
}

}  // namespace

void free_weights(run_context &c)
{
    std::free(c.aw);
    std::free(c.bw);
    c.aw = c.bw = nullptr;
}

void drop_potential(run_context &c)
{
    if (c.chelp_ready) chelp_reset(c.fit);
    c.chelp_ready = 0;
    drop_potential_property(c);
    c.pot_ready = 0;
}

void close_run(run_context &c)
{
    drop_orbital(c);
    drop_potential(c);
    free_grid(c.g);
    c.g = nullptr;
    free_weights(c);
    free_moldata(c.mol);
    c.mol = nullptr;
    std::free(c.words);
    c.words = nullptr;
    c.nwords = 0;
    std::free(c.line);
    c.line = nullptr;
    c.line_size = 0;
    std::free(c.job);
    c.job = nullptr;
    c.ended = true;
    std::fflush(stdout);
}

run_context::~run_context()
{
    close_run(*this);
}

// A set's checksum is made on a thread of its own while the job loads and
// the grid computes: a command waits for it only where the key is needed.
uint32_t with_set(run_context &c, uint32_t key, const moset *s)
{
    moldata_finish_checksums(c.mol);
    uint32_t sum = s ? s->checksum : 0;
    return cache_key_sum(&sum, sizeof sum, key);
}

bool orbital_property(run_context &c)
{
    const options &o = c.opts;
    if (!c.orb) {
        c.orb = new_grid_property(c.g);
        if (c.orb)
            c.builder_ready =
                prepare_gto_builder(c.orbitals, c.mol, c.g, o.ivalue(OPT_NUMT), o.dvalue(OPT_MOACC));
    }
    if (!c.orb) {
        vp_print("Cannot compute %s: cannot allocate the values of %d points\n", c.cmd, c.g->total);
        return false;
    }
    if (!c.builder_ready) {
        vp_print("Cannot compute %s: orbitals cannot be computed on the current grid\n", c.cmd);
        return false;
    }
    return true;
}

bool set_path(run_context &c, grid_property *p, const char *base, const char *kind, const char *number)
{
    // A directory or base name cut to its field would name another file.
    if (option_text_cut(c.opts, OPT_PATH) || option_text_cut(c.opts, OPT_BASE) ||
        !make_grid_filename(p->path, base, c.opts.text(OPT_PATH), kind, number)) {
        vp_print("Cannot compute %s: grid file name for %s is too long\n", c.cmd, kind);
        return false;
    }
    return true;
}

bool skip_existing(run_context &c, grid_property *p, uint32_t key)
{
    if (c.opts.ivalue(OPT_FORCE)) return false;
    // Whose the file is is asked before it is opened: a FIFO planted at the
    // name would hold the open for ever.
    struct stat st;
    if (lstat(p->path, &st) != 0) return false;
    if (const char *why = distrust_file(p->path)) {
        std::fprintf(stderr, "Grid file %s not reused (%s): computing it again\n", p->path, why);
        return false;
    }
    if (!grid_file_matches(p->path, key, c.g)) return false;
    vp_print("File exists, skipping calculation\n");
    vp_print("Property file: %s\n", p->path);
    return true;
}

void finish(run_context &c, grid_property *p, uint32_t key, bool computed)
{
    if (computed && !calc_aborted && !vp_failed())
        fout_double_scalar_property(p, key, c.opts.ivalue(OPT_FGRID));
    calc_aborted = 0;
}

bool potential_property(run_context &c)
{
    const options &o = c.opts;
    if (c.pot && c.pot_ready && holds_potential(c)) return true;
    if (!c.pot) c.pot = new_grid_property(c.g);
    if (!c.pot) {
        vp_print("Cannot compute %s: cannot allocate the values of %d points\n", c.cmd, c.g->total);
        return false;
    }
    c.pot_ready =
        elepot_init(c.potential, c.mol, c.g, o.ivalue(OPT_NUMT), o.dvalue(OPT_MEMMAX), o.dvalue(OPT_THRESH));
    if (!c.pot_ready) {
        // elepot_init has printed its reason. The property is not kept, so the
        // next -ep or -chelp tries again and says so again.
        drop_potential_property(c);
        return false;
    }
    return true;
}

void on_current_grid(run_context &c, const exeq &e,
                     void (*compute)(run_context &, const exeq &, const grid_keys &))
{
    if (!ensure_grid(c)) {
        vp_print("Cannot compute %s: the options describe no grid\n", e.name);
        return;
    }
    set_pieces_wanted(threads_from_option(c.opts.ivalue(OPT_NUMT)));
    grid_keys k = make_keys(c);
    computing.store(1);
    compute(c, e, k);
    computing.store(0);
}

void run_list(run_context &c, exeq *list)
{
    while (list && !c.ended) {
        exeq *next = list->next;
        exeq node = *list;
        std::free(list);
        list = next;
        c.cmd = node.name;
        if (!node.row || !node.row->run) {
            // Only a row makes a node the frame can run; anything else is refused aloud.
            vp_print("Cannot compute %s: velpoint has no such command\n", node.name ? node.name : "");
            continue;
        }
        node.row->run(c, node);
        if (vp_failed()) {
            vp_print("Cannot compute %s, velpoint ends\n", node.name);
            c.ended = true;
        }
    }
    free_exeq_list(list);
    if (vp_failed()) c.ended = true;
}

void run_words(run_context &c, int n, char **words)
{
    if (c.ended) return;
    if (parse_options(c.opts, n, words)) c.options_changed++;
    exeq *list = make_exeq_list(n, words);
    if (vp_failed()) {
        free_exeq_list(list);
        c.ended = true;
        return;
    }
    run_list(c, list);
}

void run_input_line(run_context &c)
{
    if (c.ended) return;
    int n = read_command_line(&c.line, &c.line_size, &c.words, &c.nwords);
    if (vp_failed()) {
        c.ended = true;
        return;
    }
    run_words(c, n, c.words);
}

void open_run(run_context &c, int argc, char **argv, int pid)
{
    c.ended = true;  // until the start-up has gone through
    c.words = (char **)std::calloc(256, sizeof(char *));
    c.nwords = 256;
    c.line = (char *)std::calloc(262, 1);
    c.line_size = 262;
    if (!c.words || !c.line) {
        vp_print("Main: cannot allocate argvi\n");
        return;
    }
    if (argc < 2) {
        vp_print("Usage: velpoint jobname\n");
        return;
    }
    reset_options(c.opts);
    const char *scr = std::getenv("VEL_SCRDIR");
    if (scr && scr[0] && std::strlen(scr) < 256) {
        char buf[260];
        size_t l = std::strlen(scr);
        std::snprintf(buf, sizeof buf, "%s%s", scr, scr[l - 1] == '/' ? "" : "/");
        set_option_value(c.opts, OPT_PATH, buf);
    }
    c.job = strdup(argv[1]);
    if (!c.job) {
        vp_print("Main: cannot allocate jobname\n");
        return;
    }
    // The thread count bounds every phase of the run, the loading too, so it is
    // read from the command line before the job.
    set_pieces_wanted(
        threads_from_option(argc > 2 ? numt_of_words(c.opts, argc - 2, argv + 2) : c.opts.ivalue(OPT_NUMT)));
    c.mol = load_moldata(c.job, true);
    if (!c.mol) {
        vp_print("Cannot read molecular data for %s\n", c.job);
        return;
    }
    if (c.mol->capability) {
        c.cap = *c.mol->capability;
    } else {
        capability *cp = moldata_capabilities(c.mol);
        if (cp) c.cap = *cp;
        std::free(cp);
    }
    c.cache_seed = c.mol->checksum ? c.mol->checksum : (uint32_t)pid;
    {
        double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (int i = 0; i < c.mol->natoms; ++i) {
            const atomdata &a = c.mol->atoms[i];
            double x[3] = {a.x, a.y, a.z};
            for (int k = 0; k < 3; ++k) {
                if (i == 0 || x[k] < lo[k]) lo[k] = x[k];
                if (i == 0 || x[k] > hi[k]) hi[k] = x[k];
            }
        }
        for (int k = 0; k < 3; ++k) {
            c.opts.entry[OPT_XS + k].dvalue = lo[k] - 5.7;
            c.opts.entry[OPT_XL + k].dvalue = hi[k] + 5.7 - (lo[k] - 5.7);
        }
    }
    exeq *list = nullptr;
    if (argc > 2) {
        // The words after the job name: a job named like an option or a
        // command ("-end", "-den") is a job, not a word of the language.
        if (parse_options(c.opts, argc - 2, argv + 2)) c.options_changed = 1;
        list = make_exeq_list(argc - 2, argv + 2);
        if (vp_failed()) {
            free_exeq_list(list);
            return;
        }
    }
    if (c.opts.ivalue(OPT_BANNER)) {
        char rule[81];
        std::memset(rule, '=', 80);
        rule[80] = 0;
        vp_print("%s\n\n%36sVelpoint \n\n", rule, "");
        vp_print("  Orbitals, densities and the electrostatic potential on grids\n\n%s\n", rule);
    }
    vp_print("Process ID is %d\n", pid);
    c.ended = false;
    run_list(c, list);
}

int velpoint_main(int argc, char **argv)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigint;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = on_sigterm;
    sa.sa_flags = 0;
    sigaction(SIGTERM, &sa, nullptr);
    int pid = (int)getpid();
    run_context c;
    open_run(c, argc, argv, pid);
    while (!c.ended) run_input_line(c);
    close_run(c);
    return 0;
}

}  // namespace velpoint
