// One builder edit plus its undo snapshot on alkane chains of 1 000, 10 000
// and 30 000 atoms: a drag of the Bond Length tool (side selection and move),
// a torsion preset, removing an atom with its caps, and the snapshot alone.
// Goal: under 16 ms per edit at 10 000 atoms.
//
//   build/bin/builder_edit_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "velmol/builder/drawing_plane.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/core/records.h"
#include "velmol/builder/selection.h"
#include "velmol/core/topology.h"
#include "velmol/builder/undo.h"

using namespace velmol;

namespace {

// n atoms: a chain of n/3 carbons with two hydrogens each (three at the ends).
bmodel *chain(int atoms)
{
    int c = atoms / 3;
    bmodel *m = create_empty_bmodel();
    for (int i = 0; i < c; i++) model_add_atom(m, 5, 2.4 * i, (i % 2) ? 1.7 : 0.0, 0.0);
    for (int i = 0; i + 1 < c; i++) model_add_bond(m, i, i + 1, 0);
    for (int i = 0; i < c && m->nr_atoms < atoms; i++)
        for (int h = 0; h < 2 && m->nr_atoms < atoms; h++) {
            int a =
                model_add_atom(m, 0, 2.4 * i, m->atom_coords[i][1] + ((i % 2) ? 1.2 : -1.2), h ? 1.7 : -1.7);
            m->sybyl_type[a] = 13;
            model_add_bond(m, i, a, 0);
        }
    while (m->nr_atoms < atoms) {
        int a = model_add_atom(m, 0, -2.0, 0, 0);
        model_add_bond(m, 0, a, 0);
    }
    return m;
}

template <class F>
double median_ms(int reps, F f)
{
    std::vector<double> t;
    for (int r = 0; r < reps; r++) {
        auto a = std::chrono::steady_clock::now();
        f(r);
        auto b = std::chrono::steady_clock::now();
        t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main()
{
    std::printf("%8s %12s %12s %12s %12s\n", "atoms", "snapshot", "length", "preset", "remove");
    for (int atoms : {1000, 10000, 30000}) {
        bmodel *m = chain(atoms);
        undo_list undo;
        attach_undo_list(m, &undo);
        restart_undo(m);
        int c = atoms / 3;
        int bond = get_bond_number(c / 3, c / 3 + 1, m->bonds, m->nr_bonds);
        int b1 = get_bond_number(c / 2 - 1, c / 2, m->bonds, m->nr_bonds);
        int b2 = get_bond_number(c / 2, c / 2 + 1, m->bonds, m->nr_bonds);
        int b3 = get_bond_number(c / 2 + 1, c / 2 + 2, m->bonds, m->nr_bonds);
        double snap = median_ms(30, [&](int) { save_to_undo(m, UNDO_MOVE); });
        double length = median_ms(30, [&](int r) {
            select_bond_length_selection(m, bond);
            change_bond_length(m, (r % 2) ? 0.01 : -0.01);
            save_to_undo(m, UNDO_BOND_LENGTH);
        });
        double preset = median_ms(30, [&](int r) {
            select_bond_torsion_selection(m, b1, b2, b3);
            m->build->preset_bond = b2;
            apply_angle_preset(m, (r % 2) ? 60.0 : 180.0);
        });
        double removal = median_ms(30, [&](int r) {
            deselect_all(m);
            remove_atom(m, c + 5 * r);
            save_to_undo(m, UNDO_DELETE_VALENCE);
        });
        std::printf("%8d %10.3f ms %10.3f ms %10.3f ms %10.3f ms\n", atoms, snap, length, preset, removal);
        destroy_bmodel(m);
    }
    return 0;
}
