// Automatic torsion adjustment.
#include "velmol/builder/auto_torsion.h"

#include "velmol/core/conf_energy.h"
#include "velmol/core/internal.h"
#include "velmol/core/topology.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/builder/selection.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace velmol {

using namespace velmol;

namespace {

// The redraw the window (or an editing step) installs, with its data.
struct redraw_handler {
    build_redraw_routine routine = nullptr;
    void *data = nullptr;
} installed_redraw;

// Degrees to radians: the scan counts in degrees, while rotate_selection is given radians.
const double DEG = 0.017453292519943295;

// Gives every listed atom the element and types by the Replace rule, which
// also puts its single bond at the new element's standard length.
void replace_listed(bmodel *m, const std::vector<int> &atoms, int elem, int sybyl, int uff)
{
    build_disp_opt *d = m->build->display;
    // replace_atom takes no element argument, so the choice goes through the current-element
    // fields. The caller has to put those back.
    d->cur_element = elem;
    d->cur_sybyl = sybyl;
    d->cur_uff = uff;
    for (int k : atoms) replace_atom(m, k);
}

}  // namespace

void set_build_redraw(build_redraw_routine routine, void *data)
{
    // There is one handler for the whole program, and a new one replaces the last. The data
    // pointer is only stored, so it must stay valid while installed.
    installed_redraw.routine = routine;
    installed_redraw.data = data;
}

build_redraw_routine build_redraw_routine_of(void **data)
{
    if (data) *data = installed_redraw.data;
    return installed_redraw.routine;
}

void build_redraw(bmodel *m)
{
    if (installed_redraw.routine) installed_redraw.routine(m, installed_redraw.data);
}

// Turns the selected side about preset_bond in equal steps and leaves it at the angle of lowest
// energy. Returns that angle in degrees, or -1.0 when no scan was made.
double auto_torsion_adjust(bmodel *m)
{
    if (!m || !m->build || !m->build->display || !m->build->sel_full) return -1.0;
    build *bd = m->build;
    build_disp_opt *d = bd->display;
    const int cur_element = d->cur_element, cur_sybyl = d->cur_sybyl, cur_uff = d->cur_uff;
    int rot = bd->preset_bond;
    if (rot < 0 || rot >= m->nr_bonds) return -1.0;
    const int a = m->bonds[rot][0], b = m->bonds[rot][1];
    // Each end needs a further bond, or there is no torsion to measure.
    if (get_bond_count(a, m->bonds, m->nr_bonds) < 2 || get_bond_count(b, m->bonds, m->nr_bonds) < 2)
        return -1.0;

    select_info_bonds(m, rot);
    if (bonds_sel_2_atom_sel(m, m->pick_bonds[0], m->pick_bonds[1], m->pick_bonds[2]) != 2) return -1.0;
    const int *p = m->pick_atoms;
    for (int k = 0; k < 4; ++k)
        if (p[k] < 0 || p[k] >= m->nr_atoms) return -1.0;
    double bend1 = b_vel_style_bend(m, p[0], p[1], p[2]);
    double bend2 = b_vel_style_bend(m, p[1], p[2], p[3]);
    // With three atoms in line the torsion is undefined, so a bend within 0.001 of 180 degrees
    // ends the call.
    if ((bend1 >= 179.999 && bend1 <= 180.001) || (bend2 >= 179.999 && bend2 <= 180.001)) return -1.0;
    // Such bonds are not scanned, but reset_torsion still runs before -1.0 is returned.
    if (m->bonds[rot][2] > 0 || neighbour_bonds_high_order(m, rot)) {
        reset_torsion(m);
        return -1.0;
    }

    const int n = m->nr_atoms;
    // Replacing atoms may disturb the selection, which decides what turns, so it is copied here
    // and restored after both replacements.
    std::vector<unsigned char> saved(bd->sel_full, bd->sel_full + n);
    std::vector<int> valences;
    for (int i = 0; i < n; ++i)
        if (get_bond_count(i, m->bonds, m->nr_bonds) == 1 && is_dummy(m, i)) valences.push_back(i);
    // The scan sees open valences as hydrogens, so that a free valence does
    // not count as nothing when the turning part packs against it.
    replace_listed(m, valences, 0, 13, 1);
    d->cur_element = cur_element;
    d->cur_sybyl = cur_sybyl;
    d->cur_uff = cur_uff;
    memcpy(bd->sel_full, saved.data(), (size_t)n);

    double axis[3], through[3];
    for (int k = 0; k < 3; ++k) {
        axis[k] = m->atom_coords[b][k] - m->atom_coords[a][k];
        through[k] = m->atom_coords[b][k];
    }
    reset_torsion(m);
    if (d->tor_option) build_redraw(m);

    // Matrices sized by the atoms present, not by the capacity: the capacity
    // can be far larger and the matrices are n x n.
    std::vector<int> conn_cells((size_t)n * n, 0);
    // conn is a full n x n table, while pair is triangular with i cells in row i. For n = 4 the
    // rows start at 0, 0, 1 and 3 and use 6 cells; the extra one keeps the buffer from being
    // empty.
    std::vector<int *> conn(n);
    std::vector<double> pair_cells((size_t)n * (n > 0 ? n - 1 : 0) / 2 + 1, 0.0);
    std::vector<double *> pair(n);
    size_t off = 0;
    for (int i = 0; i < n; ++i) {
        conn[i] = conn_cells.data() + (size_t)i * n;
        pair[i] = pair_cells.data() + off;
        off += (size_t)i;
    }
    for (int j = 0; j < m->nr_bonds; ++j) {
        int u = m->bonds[j][0], v = m->bonds[j][1];
        if (u < 0 || v < 0 || u >= n || v >= n) continue;
        conn[u][v] = conn[v][u] = 1;
    }

    // The starting position counts as angle 0, so a turn is kept only if it is strictly better.
    double best = econform(m, 0, conn.data(), pair.data(), d->tor_cutoff);
    double best_angle = 0.0;
    const double step = d->tor_step;
    const int quality = d->sphere_quality;
    d->sphere_quality = d->rotation_quality;
    int count = 0;
    // A step of zero would never reach 360, so it skips the scan and the answer is 0.
    if (step > 0.0)
        for (double angle = step; angle < 360.0; angle += step) {
            // Each turn adds one step to the last, and angle is the running total. A step of 30
            // tries 30 to 330, 11 turns.
            rotate_selection(m, axis, through, step * DEG);
            ++count;
            // Redraws after the odd turns only, which halves the drawing.
            if (d->tor_option && (count & 1)) build_redraw(m);
            double e = econform(m, 1, conn.data(), pair.data(), d->tor_cutoff);
            if (e < best) {
                best = e;
                best_angle = angle;
            }
        }
    d->sphere_quality = quality;
    // Goes back to the start of the scan, because best_angle is counted from there.
    reset_torsion(m);
    rotate_selection(m, axis, through, best_angle * DEG);

    replace_listed(m, valences, ELEM_OO, 32, 0);
    d->cur_element = cur_element;
    d->cur_sybyl = cur_sybyl;
    d->cur_uff = cur_uff;
    memcpy(bd->sel_full, saved.data(), (size_t)n);
    if (d->tor_option) build_redraw(m);
    return best_angle;
}

}  // namespace velmol
