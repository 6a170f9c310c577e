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

#ifdef VELPOINT_HAVE_OPENBLAS
extern "C" void openblas_set_num_threads(int);
#endif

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

struct frame_state {
    char *job = nullptr;
    moldata *mol = nullptr;
    capability cap{};
    uint32_t cache_seed = 0;
    int options_changed = 0;
    grid *g = nullptr;
    grid_property *pot = nullptr;
    int pot_ready = 0, chelp_ready = 0;
    grid_property *orb = nullptr;
    int builder_ready = 0;
    double *aw = nullptr, *bw = nullptr;
    char **words = nullptr;
    int nwords = 0;
    char *line = nullptr;
    size_t line_size = 0;
    const char *cmd = "";  // the command word running now, for failure lines
};

frame_state S;

double opt_d(int k)
{
    return option_table[k].dvalue;
}
int opt_i(int k)
{
    return option_table[k].ivalue;
}
const char *opt_c(int k)
{
    return option_table[k].cvalue;
}

void free_weights()
{
    std::free(S.aw);
    std::free(S.bw);
    S.aw = S.bw = nullptr;
}

void drop_potential()
{
    if (S.chelp_ready) chelp_reset();
    S.chelp_ready = 0;
    if (S.pot) {
        free_grid_property(S.pot);
        S.pot = nullptr;
        elepot_reset();
    }
    S.pot_ready = 0;
}

void drop_orbital()
{
    if (S.orb) {
        free_grid_property(S.orb);
        S.orb = nullptr;
        reset_gto_builder();
    }
    S.builder_ready = 0;
}

// Frees everything of the run; main then ends the program.
void end_program()
{
    drop_orbital();
    drop_potential();
    free_grid(S.g);
    S.g = nullptr;
    free_weights();
    free_moldata(S.mol);
    S.mol = nullptr;
    std::free(S.words);
    S.words = nullptr;
    std::free(S.line);
    S.line = nullptr;
    std::free(S.job);
    S.job = nullptr;
    std::fflush(stdout);
}

// Builds the grid when there is none or the options changed; false when the
// options describe no grid.
bool ensure_grid()
{
    if (S.g && !S.options_changed) return true;
    if (S.g) {
        drop_potential();
        drop_orbital();
        free_grid(S.g);
        S.g = nullptr;
    }
    double centre[3] = {opt_d(OPT_XS) + opt_d(OPT_XL) / 2, opt_d(OPT_YS) + opt_d(OPT_YL) / 2,
                        opt_d(OPT_ZS) + opt_d(OPT_ZL) / 2};
    double half[3] = {opt_d(OPT_XL) / 2, opt_d(OPT_YL) / 2, opt_d(OPT_ZL) / 2};
    double sp[3] = {opt_d(OPT_XR), opt_d(OPT_YR), opt_d(OPT_ZR)};
    int cnt[3] = {opt_i(OPT_XP), opt_i(OPT_YP), opt_i(OPT_ZP)};
    // Box lengths must be positive: a negative one would turn the grid's axis around.
    if (half[0] > 0 && half[1] > 0 && half[2] > 0) S.g = make_box_grid(3, centre, half, sp, cnt);
    if (!S.g) return false;
    S.options_changed = 0;
    return true;
}

struct keys {
    uint32_t ep, mo;
    char ep_base[264], mo_base[264];
};

keys make_keys()
{
    keys k{};
    uint32_t gk = grid_key(S.g, S.cache_seed);
    double th = opt_d(OPT_THRESH), acc = opt_d(OPT_MOACC);
    int order = opt_i(OPT_FGRID) ? 1 : 0;  // the value order is part of every key
    k.ep = cache_key_sum(&order, sizeof order, cache_key_sum(&th, 8, gk));
    k.mo = cache_key_sum(&order, sizeof order, cache_key_sum(&acc, 8, gk));
    if (opt_c(OPT_BASE)[0]) {
        std::snprintf(k.ep_base, sizeof k.ep_base, "%s", opt_c(OPT_BASE));
        std::snprintf(k.mo_base, sizeof k.mo_base, "%s", opt_c(OPT_BASE));
    } else {
        char t[17];
        cache_key_text(k.ep, t);
        std::snprintf(k.ep_base, sizeof k.ep_base, "%s", t);
        cache_key_text(k.mo, t);
        std::snprintf(k.mo_base, sizeof k.mo_base, "%s", t);
    }
    return k;
}

// A set's checksum is made on a thread of its own while the job loads and
// the grid computes: a command waits for it only where the key is needed.
uint32_t with_set(uint32_t key, const moset *s)
{
    moldata_finish_checksums(S.mol);
    uint32_t c = s ? s->checksum : 0;
    return cache_key_sum(&c, sizeof c, key);
}

bool orbital_property()
{
    if (!S.orb) {
        S.orb = new_grid_property(S.g);
        if (S.orb) S.builder_ready = prepare_gto_builder(S.mol, S.g, opt_i(OPT_NUMT), opt_d(OPT_MOACC));
    }
    if (!S.orb) {
        vp_print("Cannot compute %s: cannot allocate the values of %d points\n", S.cmd, S.g->total);
        return false;
    }
    if (!S.builder_ready) {
        vp_print("Cannot compute %s: orbitals cannot be computed on the current grid\n", S.cmd);
        return false;
    }
    return true;
}

bool set_path(grid_property *p, const char *base, const char *kind, const char *number)
{
    // A directory or base name cut to its field would name another file.
    if (option_text_cut(OPT_PATH) || option_text_cut(OPT_BASE) ||
        !make_grid_filename(p->path, base, opt_c(OPT_PATH), kind, number)) {
        vp_print("Cannot compute %s: grid file name for %s is too long\n", S.cmd, kind);
        return false;
    }
    return true;
}

bool skip_existing(grid_property *p, uint32_t key)
{
    if (opt_i(OPT_FORCE)) return false;
    // Whose the file is is asked before it is opened: a FIFO planted at the
    // name would hold the open for ever.
    struct stat st;
    if (lstat(p->path, &st) != 0) return false;
    if (const char *why = distrust_file(p->path)) {
        std::fprintf(stderr, "Grid file %s not reused (%s): computing it again\n", p->path, why);
        return false;
    }
    if (!grid_file_matches(p->path, key, S.g)) return false;
    vp_print("File exists, skipping calculation\n");
    vp_print("Property file: %s\n", p->path);
    return true;
}

void finish(grid_property *p, uint32_t key, bool computed)
{
    if (computed && !calc_aborted && !vp_failed()) fout_double_scalar_property(p, key, opt_i(OPT_FGRID));
    calc_aborted = 0;
}

void cmd_orbital(const exeq *e, const keys &k)
{
    static const struct {
        int cmd;
        const char *kind;
        const char *missing;
    } tab[] = {{CMD_MOA, "moa", "Alpha MOs not available for current molecule"},
               {CMD_MOB, "mob", "Beta MOs not available for current molecule"},
               {CMD_LOA, "loa", "Localized Alpha MOs not available for current molecule"},
               {CMD_LOB, "lob", "Localized Beta MOs not available for current molecule"},
               {CMD_NOS, "nos", "Natural Orbitals not available for current molecule"}};
    int t = 0;
    while (tab[t].cmd != e->index) ++t;
    int flag = e->index == CMD_MOA   ? S.cap.alpha_mos
               : e->index == CMD_MOB ? S.cap.beta_mos
               : e->index == CMD_LOA ? S.cap.localized_mos
               : e->index == CMD_LOB ? S.cap.localized_beta_mos
                                     : S.cap.natural_orbitals;
    const moset *set = e->index == CMD_MOA   ? S.mol->mos
                       : e->index == CMD_MOB ? S.mol->mob
                       : e->index == CMD_LOA ? S.mol->los
                       : e->index == CMD_LOB ? S.mol->lob
                                             : S.mol->nos;
    if (!flag) {
        vp_print("%s\n", tab[t].missing);
        return;
    }
    if (!orbital_property()) return;
    // An absent or empty orbital number is no request: nothing to refuse,
    // nothing printed.
    if (!e->arg1[0]) return;
    if (!set_path(S.orb, k.mo_base, tab[t].kind, e->arg1)) return;
    long long n = orbital_number(e->arg1);
    if (!opt_i(OPT_FORCE) && n >= 1 && n <= set->nmo && skip_existing(S.orb, with_set(k.mo, set))) return;
    calc_aborted = 0;
    int ok = fill_mo(S.orb, set, e->arg1, tab[t].kind);
    finish(S.orb, with_set(k.mo, set), ok != 0);
}

void cmd_density(const exeq *e, const keys &k)
{
    const moldata *m = S.mol;
    const char *name = e->name + 1;
    int flag;
    const char *missing;
    // A set cut short (fewer vectors than occupied orbitals) gives no density of
    // its spin: its occupied orbitals are not all there.
    auto holds = [](const moset *s, int nocc) { return s && s->nmo >= nocc; };
    switch (e->index) {
        case CMD_DEN:
            flag = S.cap.occupied_complete && S.cap.density;
            missing = "Total density not available for current molecule";
            break;
        case CMD_DENA:
            flag = S.cap.alpha_mos && holds(m->mos, m->nalpha);
            missing = "Alpha density not available for current molecule";
            break;
        case CMD_DENB:
            flag = m->closed ? S.cap.alpha_mos && holds(m->mos, m->nalpha)
                             : S.cap.beta_mos && holds(m->mob, m->nbeta);
            missing = "Beta density not available for current molecule";
            break;
        default:
            flag = S.cap.occupied_complete && S.cap.density;
            missing = "Spin density not available for current molecule";
    }
    if (!flag) {
        vp_print("%s\n", missing);
        return;
    }
    free_weights();
    const moset *aset = nullptr, *bset = nullptr;
    bool closed = m->closed != 0;
    switch (e->index) {
        case CMD_DEN:
            if (S.cap.alpha_mos) S.aw = select_mos(m, nullptr, 1, 0), aset = m->mos;
            if (S.cap.beta_mos) S.bw = select_mos(m, nullptr, -1, 0), bset = m->mob;
            break;
        case CMD_DENA:
        case CMD_DENB:
            if (closed) {
                // A closed shell: each spin holds half of the doubly occupied orbitals' density.
                S.aw = select_mos(m, nullptr, 1, 0), aset = m->mos;
                if (S.aw)
                    for (int i = 0; i < aset->nmo; ++i) S.aw[i] /= 2;
            } else if (e->index == CMD_DENA) {
                S.aw = select_mos(m, nullptr, 1, 0), aset = m->mos;
            } else {
                S.bw = select_mos(m, nullptr, -1, 0), bset = m->mob;
            }
            break;
        default:  // spin
            if (!closed) {
                if (S.cap.alpha_mos) S.aw = select_mos(m, nullptr, 1, 0), aset = m->mos;
                if (S.cap.beta_mos) S.bw = select_mos(m, nullptr, -1, 1), bset = m->mob;
            }
    }
    if (!orbital_property()) return;
    if (!set_path(S.orb, k.mo_base, name, nullptr)) return;
    if (!opt_i(OPT_FORCE) && skip_existing(S.orb, with_set(with_set(k.mo, aset), bset))) return;
    calc_aborted = 0;
    fill_density(S.orb, aset, S.aw, bset, S.bw, name);
    free_weights();
    finish(S.orb, with_set(with_set(k.mo, aset), bset), true);
}

void cmd_partial(const exeq *e, const keys &k)
{
    bool spin = e->index == CMD_PARTS;
    const moldata *m = S.mol;
    if (!S.cap.occupied_complete) {
        vp_print(spin ? "Partial spin density not available for current molecule\n"
                      : "Partial density not available for current molecule\n");
        return;
    }
    int t = -666;
    {
        char *end = nullptr;
        long v = std::strtol(e->arg1, &end, 10);
        if (end != e->arg1) t = (int)v;
    }
    bool accepted = spin ? (t == 1 || t == 2) : (t == 0 || t == 1 || t == 2);
    if (!accepted) {
        vp_print(spin ? "Partial spin density: cannot understand motype %s\n"
                      : "Partial density: cannot understand motype %s\n",
                 e->arg1);
        return;
    }
    const moset *aset = t == 0 ? m->nos : t == 1 ? m->mos : m->los;
    const moset *bset = t == 0 ? nullptr : t == 1 ? m->mob : m->lob;
    if (spin && m->closed) aset = bset = nullptr;  // a closed shell has no spin density
    free_weights();
    if (aset) S.aw = select_mos(m, e->arg2, t, 0);
    if (bset) S.bw = select_mos(m, e->arg3, -t, spin ? 1 : 0);
    if (!S.aw) aset = nullptr;
    if (!S.bw) bset = nullptr;
    if (!aset && !bset && !(spin && m->closed)) {
        // Neither side has its orbitals: a grid of zeros would pass for a result.
        vp_print(spin ? "Partial spin density not available for current molecule\n"
                      : "Partial density not available for current molecule\n");
        return;
    }
    if (!orbital_property()) return;
    const char *name = spin ? "parts" : "partd";
    if (!set_path(S.orb, k.mo_base, name, nullptr)) return;
    calc_aborted = 0;
    fill_density(S.orb, aset, S.aw, bset, S.bw, name);
    free_weights();
    finish(S.orb, with_set(with_set(k.mo, aset), bset), true);
}

// The potential property set up for the current grid; false (with a line)
// when it cannot be had.
bool potential_property()
{
    if (S.pot) return true;
    S.pot = new_grid_property(S.g);
    if (!S.pot) {
        vp_print("Cannot compute %s: cannot allocate the values of %d points\n", S.cmd, S.g->total);
        return false;
    }
    S.pot_ready = elepot_init(S.mol, S.g, opt_i(OPT_NUMT), opt_d(OPT_MEMMAX), opt_d(OPT_THRESH));
    if (!S.pot_ready) {
        // elepot_init has printed its reason. The property is not kept, so the
        // next -ep or -chelp tries again and says so again.
        free_grid_property(S.pot);
        S.pot = nullptr;
        elepot_reset();
        return false;
    }
    return true;
}

void cmd_ep(const keys &k)
{
    if (!S.cap.density) {
        vp_print("Electrostatic potential not available for current molecule\n");
        return;
    }
    if (!potential_property()) return;
    if (!set_path(S.pot, k.ep_base, "ep", nullptr)) return;
    if (skip_existing(S.pot, k.ep)) return;
    calc_aborted = 0;
    fill_elepot(S.pot->values, S.mol);
    std::snprintf(S.pot->kind, sizeof S.pot->kind, "ep");
    finish(S.pot, k.ep, true);
}

void cmd_chelp()
{
    if (!S.cap.density) {
        vp_print("CHELP not available for current molecule\n");
        return;
    }
    if (!potential_property()) return;
    if (!S.chelp_ready) S.chelp_ready = chelp_init(S.mol, opt_d(OPT_THRESH));
    if (!S.chelp_ready) {
        vp_print("Cannot compute -chelp: CHELP cannot be set up for current molecule\n");
        return;
    }
    calc_aborted = 0;
    fill_elepot(S.pot->values, S.mol);
    if (!calc_aborted && !vp_failed() && chelpg(S.pot, S.job)) vp_print("CHELPG report: %s.chelp\n", S.job);
    calc_aborted = 0;
    chelp_reset();
    S.chelp_ready = 0;
    free_grid_property(S.pot);
    S.pot = nullptr;
    S.pot_ready = 0;
    elepot_reset();
}

// Runs the nodes of a list; true when the program is to end (-end, or a
// failure after which it cannot go on).
bool run_list(exeq *list)
{
    while (list) {
        exeq *next = list->next;
        exeq node = *list;
        std::free(list);
        list = next;
        if (node.index == CMD_END) {
            free_exeq_list(list);
            return true;
        }
        S.cmd = node.name;
        if (!ensure_grid()) {
            vp_print("Cannot compute %s: the options describe no grid\n", node.name);
            continue;
        }
        set_pieces_wanted(threads_from_option(opt_i(OPT_NUMT)));
        keys k = make_keys();
        computing.store(1);
        switch (node.index) {
            case CMD_EP:
                cmd_ep(k);
                break;
            case CMD_CHELP:
                cmd_chelp();
                break;
            case CMD_MOA:
            case CMD_MOB:
            case CMD_LOA:
            case CMD_LOB:
            case CMD_NOS:
                cmd_orbital(&node, k);
                break;
            case CMD_PARTD:
            case CMD_PARTS:
                cmd_partial(&node, k);
                break;
            default:
                cmd_density(&node, k);
        }
        computing.store(0);
        if (vp_failed()) {
            vp_print("Cannot compute %s, velpoint ends\n", node.name);
            free_exeq_list(list);
            return true;
        }
    }
    return vp_failed() != 0;
}

}  // namespace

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
#ifdef VELPOINT_HAVE_OPENBLAS
    openblas_set_num_threads(1);
#endif
    S.words = (char **)std::calloc(256, sizeof(char *));
    S.nwords = 256;
    S.line = (char *)std::calloc(262, 1);
    S.line_size = 262;
    if (!S.words || !S.line) {
        vp_print("Main: cannot allocate argvi\n");
        end_program();
        return 0;
    }
    if (argc < 2) {
        vp_print("Usage: velpoint jobname\n");
        end_program();
        return 0;
    }
    reset_options();
    const char *scr = std::getenv("VEL_SCRDIR");
    if (scr && scr[0] && std::strlen(scr) < 256) {
        char buf[260];
        size_t l = std::strlen(scr);
        std::snprintf(buf, sizeof buf, "%s%s", scr, scr[l - 1] == '/' ? "" : "/");
        set_option_value(&option_table[OPT_PATH], buf);
    }
    S.job = strdup(argv[1]);
    if (!S.job) {
        vp_print("Main: cannot allocate jobname\n");
        end_program();
        return 0;
    }
    // The thread count bounds every phase of the run, the loading too, so it is
    // read from the command line before the job.
    set_pieces_wanted(threads_from_option(argc > 2 ? numt_of_words(argc - 2, argv + 2) : opt_i(OPT_NUMT)));
    S.mol = load_moldata(S.job, true);
    if (!S.mol) {
        vp_print("Cannot read molecular data for %s\n", S.job);
        end_program();
        return 0;
    }
    if (S.mol->capability) {
        S.cap = *S.mol->capability;
    } else {
        capability *c = moldata_capabilities(S.mol);
        if (c) S.cap = *c;
        std::free(c);
    }
    S.cache_seed = S.mol->checksum ? S.mol->checksum : (uint32_t)pid;
    {
        double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (int i = 0; i < S.mol->natoms; ++i) {
            const atomdata &a = S.mol->atoms[i];
            double c[3] = {a.x, a.y, a.z};
            for (int k = 0; k < 3; ++k) {
                if (i == 0 || c[k] < lo[k]) lo[k] = c[k];
                if (i == 0 || c[k] > hi[k]) hi[k] = c[k];
            }
        }
        for (int k = 0; k < 3; ++k) {
            option_table[OPT_XS + k].dvalue = lo[k] - 5.7;
            option_table[OPT_XL + k].dvalue = hi[k] + 5.7 - (lo[k] - 5.7);
        }
    }
    exeq *list = nullptr;
    if (argc > 2) {
        // The words after the job name: a job named like an option or a
        // command ("-end", "-den") is a job, not a word of the language.
        if (parse_options(argc - 2, argv + 2)) S.options_changed = 1;
        list = make_exeq_list(argc - 2, argv + 2);
        if (vp_failed()) {
            free_exeq_list(list);
            end_program();
            return 0;
        }
    }
    if (opt_i(OPT_BANNER)) {
        char rule[81];
        std::memset(rule, '=', 80);
        rule[80] = 0;
        vp_print("%s\n\n%36sVelpoint \n\n", rule, "");
        vp_print("  Orbitals, densities and the electrostatic potential on grids\n\n%s\n", rule);
    }
    vp_print("Process ID is %d\n", pid);
    bool ended = run_list(list);
    while (!ended) {
        int n = read_command_line(&S.line, &S.line_size, &S.words, &S.nwords);
        if (vp_failed()) break;
        if (parse_options(n, S.words)) S.options_changed++;
        list = make_exeq_list(n, S.words);
        if (vp_failed()) {
            free_exeq_list(list);
            break;
        }
        ended = run_list(list);
    }
    end_program();
    return 0;
}

}  // namespace velpoint
