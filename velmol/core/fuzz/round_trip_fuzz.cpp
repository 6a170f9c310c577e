// Fuzz harness: what the builder reads, saves and reads again is what it
// read the first time. The input holds a build file, its constraint file
// and a fragment file (split as util/fuzz/fuzz_files.h says); each that
// reads is saved by its own writer and read back, and any difference in
// atoms, types, coordinates, bonds or constraints ends the run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "util/fuzz/fuzz_files.h"
#include "velmol/core/build_files.h"
#include "velmol/core/fuzz/fuzz_quiet.h"
#include "velmol/core/records.h"

using namespace velmol;

static const char *const kExts[] = {".vlb", ".constr", ".vlf"};
static const size_t kParts = sizeof kExts / sizeof kExts[0];

namespace {

[[noreturn]] void differ(const char *what, int index)
{
    std::fprintf(stderr, "round trip changed the %s (%d)\n", what, index);
    std::abort();
}

// The atoms a writer writes (element index not -1) and the bonds between them.
struct written {
    std::vector<int> rows;
    std::vector<std::tuple<int, int, int>> bonds;
};

written what_is_written(const model *m)
{
    written w;
    std::vector<int> index((size_t)m->nr_atoms, -1);
    for (int i = 0; i < m->nr_atoms; i++)
        if (m->atom_type[i] != -1) {
            index[(size_t)i] = (int)w.rows.size();
            w.rows.push_back(i);
        }
    for (int j = 0; j < m->nr_bonds; j++) {
        int a = m->bonds[j][0], b = m->bonds[j][1];
        if (a < 0 || b < 0 || a >= m->nr_atoms || b >= m->nr_atoms) continue;
        if (index[(size_t)a] < 0 || index[(size_t)b] < 0) continue;
        a = index[(size_t)a];
        b = index[(size_t)b];
        w.bonds.emplace_back(std::min(a, b), std::max(a, b), m->bonds[j][2]);
    }
    std::sort(w.bonds.begin(), w.bonds.end());
    return w;
}

// Coordinates go out with ten decimals, and a build file's factor
// 0.529177 is not quite the inverse of the reader's 1.88972666351: each
// save moves an atom by less than a part in ten million.
bool near(double a, double b)
{
    return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a));
}

void compare(const model *first, const model *again, bool types)
{
    written a = what_is_written(first), b = what_is_written(again);
    if (a.rows.size() != b.rows.size()) differ("atom count", (int)b.rows.size());
    for (size_t k = 0; k < a.rows.size(); k++) {
        int i = a.rows[k], j = b.rows[k];
        int ea = first->atom_type[i] >= 0 && first->atom_type[i] < 113 ? first->atom_type[i] : ELEM_XX;
        if (ea != again->atom_type[j]) differ("element", (int)k);
        if (types && first->sybyl_type[i] != again->sybyl_type[j]) differ("Sybyl type", (int)k);
        if (types && first->uff_type[i] != again->uff_type[j]) differ("UFF type", (int)k);
        for (int c = 0; c < 3; c++)
            if (!near(first->atom_coords[i][c], again->atom_coords[j][c])) differ("coordinates", (int)k);
    }
    if (a.bonds != b.bonds) differ("bonds", (int)b.bonds.size());
}

// The constraints as a set: the writer puts fixes first and each composite
// group together, and numbers the groups anew, so order and group numbers
// may change; which constraints share a group may not. A group of one
// member is written as a plain constraint, as the constraint writer's rule
// has it.
void compare_constraints(const bmodel *first, const bmodel *again)
{
    const build *a = first->build, *b = again->build;
    int na = a ? a->nr_constr : 0, nb = b ? b->nr_constr : 0;
    if (na != nb) differ("constraint count", nb);
    auto rows = [](const build *d, int n) {
        int members[10] = {0};
        for (int k = 0; k < n; k++)
            if (d->constraints[k].group > 0 && d->constraints[k].group < 10)
                members[d->constraints[k].group]++;
        std::vector<std::tuple<int, int, int, int, int, int>> out;
        for (int k = 0; k < n; k++) {
            const constraint &c = d->constraints[k];
            int g = c.group > 0 && c.group < 10 && members[c.group] > 1 ? c.group : 0;
            out.emplace_back(c.kind, c.atoms[0], c.atoms[1], c.atoms[2], c.atoms[3], g);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    auto ra = rows(a, na), rb = rows(b, nb);
    int to[10], from[10];
    std::fill(to, to + 10, -1);
    std::fill(from, from + 10, -1);
    for (size_t k = 0; k < ra.size(); k++) {
        auto x = ra[k], y = rb[k];
        int gx = std::get<5>(x), gy = std::get<5>(y);
        std::get<5>(x) = std::get<5>(y) = 0;
        if (x != y) differ("constraint", (int)k);
        if ((gx == 0) != (gy == 0)) differ("constraint group", (int)k);
        if (gx == 0) continue;
        if (to[gx] < 0 && from[gy] < 0) {
            to[gx] = gy;
            from[gy] = gx;
        }
        if (to[gx] != gy || from[gy] != gx) differ("constraint group", (int)k);
    }
}

void build_round_trip(const std::string &base)
{
    const std::string path = base + ".vlb", saved = fuzz_dir() + "/saved.vlb";
    bmodel *first = read_build_file(path.c_str()).release();
    if (!first) return;
    if (save_build_model(saved.c_str(), first) == 1) {
        bmodel *again = read_build_file(saved.c_str()).release();
        if (!again) differ("readability", 0);
        compare(first, again, false);
        compare_constraints(first, again);
        destroy_bmodel(again);
    }
    destroy_bmodel(first);
}

void fragment_round_trip(const std::string &base)
{
    const std::string path = base + ".vlf", saved = fuzz_dir() + "/saved.vlf";
    model *first = read_vlf_input_file(path.c_str());
    if (!first) return;
    if (save_vlf_fragment(saved.c_str(), first) == 1) {
        model *again = read_vlf_input_file(saved.c_str());
        if (!again) differ("readability", 0);
        compare(first, again, true);
        destroy_model(again);
    }
    destroy_model(first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_quiet();
    fuzz_clear_dir();
    // a saved build file goes on the recent-files list in the home directory
    setenv("HOME", fuzz_dir().c_str(), 1);
    const std::string base = fuzz_dir() + "/mol";
    std::vector<fuzz_part> parts = fuzz_split(data, size, kParts);
    fuzz_write_parts(parts, base, kExts);
    build_round_trip(base);
    if (parts[2].present) fragment_round_trip(base);
    return 0;
}
