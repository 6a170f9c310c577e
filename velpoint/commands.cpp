// velpoint's commands: one row per command word, beside the handler that runs
// it. The command pass finds a word's row here and the frame runs the row's
// handler, so a new grid kind is its handler and its row.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velpoint/density.h"
#include "velpoint/frame.h"
#include "velpoint/grid.h"
#include "velpoint/input.h"
#include "velpoint/moldata.h"
#include "velpoint/output.h"
#include "velpoint/potential.h"
#include "velpoint/velpoint.h"

namespace velpoint {

namespace {

// What an orbital command reads: the flag that says the molecule has the
// set, the line when it has not, and the set.
struct orbital_kind {
    int capability::*flag;
    const char *missing;
    moset *moldata::*set;
};

constexpr orbital_kind alpha_mos{&capability::alpha_mos, "Alpha MOs not available for current molecule",
                                 &moldata::mos};
constexpr orbital_kind beta_mos{&capability::beta_mos, "Beta MOs not available for current molecule",
                                &moldata::mob};
constexpr orbital_kind localized_mos{&capability::localized_mos,
                                     "Localized Alpha MOs not available for current molecule", &moldata::los};
constexpr orbital_kind localized_beta_mos{
    &capability::localized_beta_mos, "Localized Beta MOs not available for current molecule", &moldata::lob};
constexpr orbital_kind natural_orbitals{&capability::natural_orbitals,
                                        "Natural Orbitals not available for current molecule", &moldata::nos};

// -moa n and its kin: orbital n of the set, in the file of kind <name>-<n>.
template <const orbital_kind &K>
void orbital(run_context &c, const exeq &e, const grid_keys &k)
{
    const char *kind = e.name + 1;
    const moset *set = c.mol->*K.set;
    if (!(c.cap.*K.flag)) {
        vp_print("%s\n", K.missing);
        return;
    }
    if (!orbital_property(c)) return;
    // An absent or empty orbital number is no request: nothing to refuse,
    // nothing printed.
    if (!e.arg1[0]) return;
    if (!set_path(c, c.orb, k.mo_base, kind, e.arg1)) return;
    long long n = orbital_number(e.arg1);
    if (!c.opts.ivalue(OPT_FORCE) && n >= 1 && n <= set->nmo &&
        skip_existing(c, c.orb, with_set(c, k.mo, set)))
        return;
    calc_aborted = 0;
    int ok = fill_mo(c.orbitals, c.orb, set, e.arg1, kind);
    finish(c, c.orb, with_set(c, k.mo, set), ok != 0);
}

// The steps of every density after its weights are chosen: the file of kind
// <name>, keyed by both sets.
void density_of(run_context &c, const exeq &e, const grid_keys &k, const moset *aset, const moset *bset)
{
    const char *kind = e.name + 1;
    if (!orbital_property(c)) return;
    if (!set_path(c, c.orb, k.mo_base, kind, nullptr)) return;
    const uint32_t key = with_set(c, with_set(c, k.mo, aset), bset);
    if (!c.opts.ivalue(OPT_FORCE) && skip_existing(c, c.orb, key)) return;
    calc_aborted = 0;
    fill_density(c.orbitals, c.orb, aset, c.aw, bset, c.bw, kind);
    free_weights(c);
    finish(c, c.orb, key, true);
}

// A set cut short (fewer vectors than occupied orbitals) gives no density of
// its spin: its occupied orbitals are not all there.
bool holds(const moset *s, int nocc)
{
    return s && s->nmo >= nocc;
}

// A closed shell: each spin holds half of the doubly occupied orbitals' density.
const moset *closed_shell_half(run_context &c)
{
    c.aw = select_mos(c.mol, nullptr, 1, 0);
    if (c.aw)
        for (int i = 0; i < c.mol->mos->nmo; ++i) c.aw[i] /= 2;
    return c.mol->mos;
}

void total_density(run_context &c, const exeq &e, const grid_keys &k)
{
    if (!(c.cap.occupied_complete && c.cap.density)) {
        vp_print("Total density not available for current molecule\n");
        return;
    }
    free_weights(c);
    const moset *aset = nullptr, *bset = nullptr;
    if (c.cap.alpha_mos) c.aw = select_mos(c.mol, nullptr, 1, 0), aset = c.mol->mos;
    if (c.cap.beta_mos) c.bw = select_mos(c.mol, nullptr, -1, 0), bset = c.mol->mob;
    density_of(c, e, k, aset, bset);
}

void alpha_density(run_context &c, const exeq &e, const grid_keys &k)
{
    const moldata *m = c.mol;
    if (!(c.cap.alpha_mos && holds(m->mos, m->nalpha))) {
        vp_print("Alpha density not available for current molecule\n");
        return;
    }
    free_weights(c);
    const moset *aset = nullptr;
    if (m->closed) {
        aset = closed_shell_half(c);
    } else {
        c.aw = select_mos(m, nullptr, 1, 0), aset = m->mos;
    }
    density_of(c, e, k, aset, nullptr);
}

void beta_density(run_context &c, const exeq &e, const grid_keys &k)
{
    const moldata *m = c.mol;
    if (!(m->closed ? c.cap.alpha_mos && holds(m->mos, m->nalpha)
                    : c.cap.beta_mos && holds(m->mob, m->nbeta))) {
        vp_print("Beta density not available for current molecule\n");
        return;
    }
    free_weights(c);
    const moset *aset = nullptr, *bset = nullptr;
    if (m->closed) {
        aset = closed_shell_half(c);
    } else {
        c.bw = select_mos(m, nullptr, -1, 0), bset = m->mob;
    }
    density_of(c, e, k, aset, bset);
}

void spin_density(run_context &c, const exeq &e, const grid_keys &k)
{
    const moldata *m = c.mol;
    if (!(c.cap.occupied_complete && c.cap.density)) {
        vp_print("Spin density not available for current molecule\n");
        return;
    }
    free_weights(c);
    const moset *aset = nullptr, *bset = nullptr;
    if (!m->closed) {
        if (c.cap.alpha_mos) c.aw = select_mos(m, nullptr, 1, 0), aset = m->mos;
        if (c.cap.beta_mos) c.bw = select_mos(m, nullptr, -1, 1), bset = m->mob;
    }
    density_of(c, e, k, aset, bset);
}

// -partd and -parts: t, the orbital kind, and the lists of both sides.
template <bool Spin>
void partial_density(run_context &c, const exeq &e, const grid_keys &k)
{
    const moldata *m = c.mol;
    const char *missing = Spin ? "Partial spin density not available for current molecule\n"
                               : "Partial density not available for current molecule\n";
    if (!c.cap.occupied_complete) {
        vp_print("%s", missing);
        return;
    }
    int t = -666;
    {
        char *end = nullptr;
        long v = std::strtol(e.arg1, &end, 10);
        if (end != e.arg1) t = (int)v;
    }
    bool accepted = Spin ? (t == 1 || t == 2) : (t == 0 || t == 1 || t == 2);
    if (!accepted) {
        vp_print(Spin ? "Partial spin density: cannot understand motype %s\n"
                      : "Partial density: cannot understand motype %s\n",
                 e.arg1);
        return;
    }
    const moset *aset = t == 0 ? m->nos : t == 1 ? m->mos : m->los;
    const moset *bset = t == 0 ? nullptr : t == 1 ? m->mob : m->lob;
    if (Spin && m->closed) aset = bset = nullptr;  // a closed shell has no spin density
    free_weights(c);
    if (aset) c.aw = select_mos(m, e.arg2, t, 0);
    if (bset) c.bw = select_mos(m, e.arg3, -t, Spin ? 1 : 0);
    if (!c.aw) aset = nullptr;
    if (!c.bw) bset = nullptr;
    if (!aset && !bset && !(Spin && m->closed)) {
        // Neither side has its orbitals: a grid of zeros would pass for a result.
        vp_print("%s", missing);
        return;
    }
    if (!orbital_property(c)) return;
    if (!set_path(c, c.orb, k.mo_base, e.name + 1, nullptr)) return;
    calc_aborted = 0;
    fill_density(c.orbitals, c.orb, aset, c.aw, bset, c.bw, e.name + 1);
    free_weights(c);
    finish(c, c.orb, with_set(c, with_set(c, k.mo, aset), bset), true);
}

void electrostatic_potential(run_context &c, const exeq &e, const grid_keys &k)
{
    if (!c.cap.density) {
        vp_print("Electrostatic potential not available for current molecule\n");
        return;
    }
    if (!potential_property(c)) return;
    if (!set_path(c, c.pot, k.ep_base, e.name + 1, nullptr)) return;
    if (skip_existing(c, c.pot, k.ep)) return;
    calc_aborted = 0;
    fill_elepot(c.potential, c.pot->values, c.mol, c.fit);
    std::snprintf(c.pot->kind, sizeof c.pot->kind, "ep");
    finish(c, c.pot, k.ep, true);
}

void chelp_charges(run_context &c, const exeq &, const grid_keys &)
{
    if (!c.cap.density) {
        vp_print("CHELP not available for current molecule\n");
        return;
    }
    if (!potential_property(c)) return;
    if (!c.chelp_ready) c.chelp_ready = chelp_init(c.fit, c.mol, c.opts.dvalue(OPT_THRESH));
    if (!c.chelp_ready) {
        vp_print("Cannot compute -chelp: CHELP cannot be set up for current molecule\n");
        return;
    }
    calc_aborted = 0;
    fill_elepot(c.potential, c.pot->values, c.mol, c.fit);
    if (!calc_aborted && !vp_failed() && chelpg(c.fit, c.pot, c.job))
        vp_print("CHELPG report: %s.chelp\n", c.job);
    calc_aborted = 0;
    drop_potential(c);
}

// -end: nothing after it runs; the run's end frees what it holds.
void end_run(run_context &c, const exeq &)
{
    c.ended = true;
}

// Every row has a handler, a name that is a command word and an argument
// count the command pass knows, and no two rows share a name: a row left
// without its handler stops the build.
constexpr bool same_text(const char *a, const char *b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// GCC instrumenting for AddressSanitizer and UBSan cannot compare a
// function's address with null in a constant expression; the plain builds
// check the handlers here, and VelpointCommands checks them at run time.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool handlers_checked_here = false;
#else
constexpr bool handlers_checked_here = true;
#endif

template <int N>
constexpr bool rows_are_sound(const command_row (&rows)[N])
{
    for (int i = 0; i < N; ++i) {
        const command_row &r = rows[i];
        if (handlers_checked_here && !r.run) return false;
        if (!r.name || r.name[0] != '-' || !r.name[1]) return false;
        if (r.nargs != 0 && r.nargs != 1 && r.nargs != 3) return false;
        for (int j = 0; j < i; ++j)
            if (same_text(rows[j].name, r.name)) return false;
    }
    return true;
}

}  // namespace

// The order is the order of comparison; a name's kind in the grid file name
// is the name without its "-".
constexpr command_row command_table[] = {
    {"-end", 0, end_run},
    {"-ep", 0, on_grid<electrostatic_potential>},
    {"-den", 0, on_grid<total_density>},
    {"-dena", 0, on_grid<alpha_density>},
    {"-denb", 0, on_grid<beta_density>},
    {"-spin", 0, on_grid<spin_density>},
    {"-moa", 1, on_grid<orbital<alpha_mos>>},
    {"-mob", 1, on_grid<orbital<beta_mos>>},
    {"-loa", 1, on_grid<orbital<localized_mos>>},
    {"-lob", 1, on_grid<orbital<localized_beta_mos>>},
    {"-nos", 1, on_grid<orbital<natural_orbitals>>},
    {"-partd", 3, on_grid<partial_density<false>>},
    {"-parts", 3, on_grid<partial_density<true>>},
    {"-chelp", 0, on_grid<chelp_charges>},
};
const int command_count = sizeof command_table / sizeof command_table[0];

static_assert(
    rows_are_sound(command_table),
    "every command row has a handler, a command word of its own as its name and 0, 1 or 3 arguments");

}  // namespace velpoint
