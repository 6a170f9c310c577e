// Attaching, connecting and fusing.
#include "velmol/builder/joining.h"

#include "velmol/builder/auto_torsion.h"
#include "velmol/core/topology.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/builder/selection.h"
#include "util/geometry.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace velmol {

using namespace velmol;

namespace {

// Joins pieces of a molecule in three ways: placing a second model at an insertion atom, bonding
// two atoms or their neighbours, and laying one bond over another. Each way refuses bad input and
// reserves room first, then moves one piece by selecting it and shifting or turning the selection.
// Bonds and removals come last. Since a removal renumbers atoms and bonds, the order of removals
// matters, and build->preset_bond carries the bond of interest through them.
const double PI = 3.14159265358979323846;

// Gives -1 for a negative atom or an unbonded pair, so a failed neighbour lookup can be passed
// straight in.
int bond_order_between(const bmodel *m, int a, int b)
{
    if (a < 0 || b < 0) return -1;
    int k = get_bond_number(a, b, m->bonds, m->nr_bonds);
    return k >= 0 ? m->bonds[k][2] : -1;
}

bool unrestricted(const bmodel *m)
{
    return m->build->display && m->build->display->build_mode == 1;
}
bool auto_torsion_on(const bmodel *m)
{
    return m->build->display && m->build->display->torsion_mode;
}
bool connect_anim_on(const bmodel *m)
{
    return m->build->display && m->build->display->connect_anim_on;
}

// The range is half open and adds to the current selection, so deselect first to get just these
// atoms.
void select_range(bmodel *m, int from, int to)
{
    for (int i = from; i < to; ++i) m->build->sel_full[i] = 1;
}

// Turns the selection by angle about axis through point, in steps with a
// redraw before each when the connect animation is on.
void turn_animated(bmodel *m, const double *axis, const double *point, double angle)
{
    int steps = 1;
    // The threshold is a quarter of PI. With animation on, a turn of PI takes 50 steps of 3.6
    // degrees; without it, one step does the whole turn.
    if (connect_anim_on(m)) steps = angle < 0.7853981633974483 ? 20 : 50;
    double p[3] = {point[0], point[1], point[2]};
    for (int s = 0; s < steps; ++s) {
        if (steps > 1) build_redraw(m);
        // Copied afresh so that nothing done to the array in one step reaches the next.
        double ax[3] = {axis[0], axis[1], axis[2]};
        rotate_selection(m, ax, p, angle / steps);
    }
}

void shift_animated(bmodel *m, const double *d)
{
    int steps = 1;
    if (connect_anim_on(m)) steps = magnitude(d) < 10.0 ? 10 : 50;
    for (int s = 0; s < steps; ++s) {
        if (steps > 1) build_redraw(m);
        // Equal parts add up to d: (2, 0, 0) in 10 steps moves 0.2 each time.
        double part[3] = {d[0] / steps, d[1] / steps, d[2] / steps};
        move_selection(m, part);
        m->build->modified = 1;
        get_bounding_box(m);
    }
}

}  // namespace

// The attachment atoms fa and ma are laid on each other and both removed, leaving their neighbours
// fn and mn bonded. Invalid input returns without a change.
void attach_models(bmodel *m, model *s)
{
    if (!m || !m->build || !m->build->sel_full || !s || !s->calc_data) return;
    const int fa = s->calc_data->attach_atom;
    const int ma = m->build->insert_atom;
    if (fa < 0 || fa >= s->nr_atoms || ma < 0 || ma >= m->nr_atoms) return;
    // Counts the two atoms that are removed later, because they coexist with all the others until
    // then.
    if (m->nr_atoms + s->nr_atoms > BUILDER_MAX_ATOMS) {
        builder_message("Exceeded the maximum number of atoms!\n", "Too many atoms", 3);
        return;
    }
    if (!reserve_model(m, m->nr_atoms + s->nr_atoms, m->nr_bonds + s->nr_bonds + 1)) {
        fprintf(stderr, "Error resizing the model.\n");
        return;
    }
    const int n = m->nr_atoms;
    double shift[3];
    get_vector(m->atom_coords[ma], s->atom_coords[fa], shift);
    const int mn = get_bond_pair(ma, m->bonds, m->nr_bonds);
    const int fn = get_bond_pair(fa, s->bonds, s->nr_bonds);
    if (mn < 0 || fn < 0) return;
    int o = bond_order_between(m, ma, mn);
    if (o < 0) o = 0;
    // Measured before the piece is appended, which is sound because a shift leaves directions
    // unchanged. Turning by PI - theta makes the two bonds point opposite ways, so fn ends up
    // beyond ma, away from mn; a theta of 60 degrees needs a turn of 120.
    double theta =
        get_angle_4p(m->atom_coords[mn], m->atom_coords[ma], s->atom_coords[fn], s->atom_coords[fa]);
    double axis[3];
    get_normal_to_plane_4p(m->atom_coords[ma], m->atom_coords[mn], s->atom_coords[fa], s->atom_coords[fn],
                           axis);

    if (append_piece(m, s, shift) < 0) return;

    deselect_all(m);
    select_range(m, n, m->nr_atoms);
    double point[3] = {m->atom_coords[ma][0], m->atom_coords[ma][1], m->atom_coords[ma][2]};
    rotate_selection(m, axis, point, PI - theta);

    // Appended atoms keep their order from n on, so fn is now n + fn. The bond takes the order of
    // the receiving model's old bond.
    add_bond(m, n + fn, mn, o);
    int made = m->nr_bonds - 1;
    optimize_bond(m, made);

    // The removals renumber atoms and bonds; the rotation bond follows them.
    m->build->preset_bond = made;
    // The higher index goes first. A removal puts the last atom into the gap, so removing ma first
    // could renumber n + fa.
    remove_atom_force(m, n + fa);
    remove_atom_force(m, ma);
    made = m->build->preset_bond;
    select_info_bonds(m, made);
    m->build->preset_bond = made;
    if (auto_torsion_on(m)) auto_torsion_adjust(m);
    center_model(m, 0);
}

// Returns 1 once the bond is made, or 0 when refused, before any atom has moved.
int create_bond_between(bmodel *m, int a, int b)
{
    if (!m || !m->build || !m->build->sel_full) return 0;
    if (a == b || selection_is(m, a) < 2 || selection_is(m, b) < 2) return 0;
    // When both atoms already belong to one piece the bond closes a ring, and the coordinates are
    // left alone.
    const int same = t_contains(m, b, a);
    const int na = get_bond_pair(a, m->bonds, m->nr_bonds);
    const int nb = get_bond_pair(b, m->bonds, m->nr_bonds);
    const int ca = get_bond_count(a, m->bonds, m->nr_bonds);
    const int cb = get_bond_count(b, m->bonds, m->nr_bonds);
    const int oa = bond_order_between(m, a, na), ob = bond_order_between(m, b, nb);

    int first, second, order;
    bool a_gives = false, b_gives = false;
    if (!unrestricted(m)) {
        // Restricted mode replaces two end atoms by a bond between their neighbours, so each may
        // have just one bond and the orders must agree. Two hydrogens on different carbons vanish
        // and leave the carbons bonded.
        if (na < 0 || nb < 0 || ca > 1 || cb > 1 || oa != ob) return 0;
        first = na;
        second = nb;
        order = oa;
        a_gives = b_gives = true;
    } else {
        first = a;
        second = b;
        // Here the atom itself is bonded, unless its type makes it give way to its neighbour.
        if (na >= 0 && (m->atom_type[a] == ELEM_OO || m->atom_type[a] == 0)) {
            first = na;
            a_gives = true;
        }
        if (nb >= 0 && (m->atom_type[b] == ELEM_OO || m->atom_type[b] == 0)) {
            second = nb;
            b_gives = true;
        }
        // If both atoms give way, b's order wins: with oa 2 and ob 1 the bond gets order 1.
        order = b_gives ? ob : a_gives ? oa : m->build->bond_type_choice;
    }
    // Two valences of one atom would make a bond of the atom to itself.
    if (first == second) return 0;
    if (!reserve_model(m, m->nr_atoms, m->nr_bonds + 1)) {
        fprintf(stderr, "Error resizing the model.\n");
        return 0;
    }

    if (!same) {
        deselect_all(m);
        t_select(m, a);
        // Only a's piece moves, and only if both atoms have exactly one bond to give a direction.
        if (ca == 1 && cb == 1) {
            double **c = m->atom_coords;
            double theta = get_angle_4p(c[nb], c[b], c[na], c[a]);
            double axis[3];
            get_normal_to_plane_4p(c[b], c[nb], c[a], c[na], axis);
            double point[3] = {c[a][0], c[a][1], c[a][2]};
            turn_animated(m, axis, point, PI - theta);
            double d[3];
            // The turn was about a, so a has stayed put and this shift brings it onto b.
            get_vector(c[b], c[a], d);
            shift_animated(m, d);
        }
    }
    add_bond(m, first, second, order);
    m->build->preset_bond = get_bond_number(first, second, m->bonds, m->nr_bonds);
    // Removing the higher index first keeps the lower valid: with atoms 3 and 9, atom 9 goes
    // first.
    int hi = a > b ? a : b, lo = a > b ? b : a;
    bool hi_gives = hi == a ? a_gives : b_gives, lo_gives = lo == a ? a_gives : b_gives;
    if (hi_gives) remove_atom_force(m, hi);
    if (lo_gives) remove_atom_force(m, lo);
    if (!same) {
        int made = m->build->preset_bond;
        optimize_bond(m, made);
        m->build->preset_bond = made;
        if (auto_torsion_on(m)) auto_torsion_adjust(m);
    } else {
        // A ring-closing bond gets no length or torsion adjustment and is not kept as the rotation
        // bond.
        m->build->preset_bond = -1;
    }
    deselect_all(m);
    center_model(m, 0);
    return 1;
}

// Moves the second bond's piece onto the first bond, then deletes the first bond's atoms and
// rejoins their branches to the second's. Returns 0 if the bonds do not match or room runs out.
int fuse_selected_bonds(bmodel *m)
{
    if (!m || !m->build || !m->build->sel_full) return 0;
    build *bd = m->build;
    const int f = bd->fusion[0].fuse_bond, g = bd->fusion[1].fuse_bond;
    if (f < 0 || f >= m->nr_bonds || g < 0 || g >= m->nr_bonds) return 0;
    const int p1 = m->bonds[f][0], p2 = m->bonds[f][1];
    // The match tells which end of g meets p1. For g stored as 7, 8, match 1 gives q1 = 7 and
    // match 2 gives q1 = 8; x and y follow the same swap.
    int match = fusable_match(m, g, 1);
    const fusion_slot &s2 = bd->fusion[1];
    int q1, q2, x = -1, y = -1;
    auto terminal = [m](int bond, int atom) {
        if (bond < 0 || bond >= m->nr_bonds) return -1;
        return m->bonds[bond][0] == atom ? m->bonds[bond][1] : m->bonds[bond][0];
    };
    if (match == 1) {
        q1 = m->bonds[g][0];
        q2 = m->bonds[g][1];
        if (s2.count_a > 0) x = terminal(s2.term_a[0], q1);
        if (s2.count_b > 0) y = terminal(s2.term_b[0], q2);
    } else if (match == 2) {
        q1 = m->bonds[g][1];
        q2 = m->bonds[g][0];
        if (s2.count_b > 0) x = terminal(s2.term_b[0], q1);
        if (s2.count_a > 0) y = terminal(s2.term_a[0], q2);
    } else {
        return 0;
    }
    // A copy, since the slot is read again after the selection calls below.
    const fusion_slot s1 = bd->fusion[0];
    int r1 = -1, r2 = -1, o1 = 0, o2 = 0;
    if (s1.branch_a >= 0 && s1.branch_a < m->nr_bonds) {
        // The branch's far atom and order are noted now, because the bond disappears with p1.
        r1 = terminal(s1.branch_a, p1);
        o1 = m->bonds[s1.branch_a][2];
    }
    if (s1.branch_b >= 0 && s1.branch_b < m->nr_bonds) {
        r2 = terminal(s1.branch_b, p2);
        o2 = m->bonds[s1.branch_b][2];
    }
    if (!reserve_model(m, m->nr_atoms, m->nr_bonds + 2)) {
        fprintf(stderr, "Error resizing the model.\n");
        return 0;
    }

    double **c = m->atom_coords;
    double shift[3], axis[3];
    get_vector(c[p1], c[q1], shift);
    get_normal_to_plane_4p(c[p1], c[p2], c[q1], c[q2], axis);
    double theta = get_angle_4p(c[p1], c[p2], c[q1], c[q2]);
    deselect_all(m);
    t_select(m, q1);
    move_selection(m, shift);
    bd->modified = 1;
    get_bounding_box(m);
    // Read after the move, when q1 lies on p1; turning by -theta about it brings q2 into the
    // direction of p2.
    double point[3] = {c[q1][0], c[q1][1], c[q1][2]};
    rotate_selection(m, axis, point, -theta);
    deselect_all(m);
    bd->preset_bond = get_bond_number(q1, q2, m->bonds, m->nr_bonds);

    // Marks are gathered first because one atom can occur in several bonds and must be removed
    // once.
    std::vector<unsigned char> marked(m->nr_atoms, 0);
    auto mark = [&](int atom) {
        if (atom >= 0 && atom < (int)marked.size()) marked[atom] = 1;
    };
    for (int k = 0; k < s1.count_a && k < 5; ++k)
        if (s1.term_a[k] >= 0 && s1.term_a[k] < m->nr_bonds) {
            mark(m->bonds[s1.term_a[k]][0]);
            mark(m->bonds[s1.term_a[k]][1]);
        }
    for (int k = 0; k < s1.count_b && k < 5; ++k)
        if (s1.term_b[k] >= 0 && s1.term_b[k] < m->nr_bonds) {
            mark(m->bonds[s1.term_b[k]][0]);
            mark(m->bonds[s1.term_b[k]][1]);
        }
    mark(p1);
    mark(p2);
    // x is dropped only where a branch takes its place; otherwise it stays on q1.
    if (r1 >= 0 && x >= 0) mark(x);
    if (r2 >= 0 && y >= 0) mark(y);

    for (;;) {
        int k = -1;
        for (int i = 0; i < m->nr_atoms; ++i)
            if (marked[i]) {
                k = i;
                break;
            }
        if (k < 0) break;
        const removal moved = remove_atom_force(m, k);
        // The last atom fills the gap, so its mark moves too. With 4 and 9 marked out of ten
        // atoms, removing 4 brings 9 to index 4, which the next pass finds.
        marked[k] = marked[moved.last];
        marked[moved.last] = 0;
        // The surviving ends are renumbered after every removal, so the branch bonds below reach
        // the right atoms.
        for (int *kept : {&q1, &q2, &r1, &r2}) *kept = moved(*kept);
    }
    int rot = bd->preset_bond;
    deselect_all(m);
    bd->preset_bond = rot;
    t_branch_select(m, q1, rot);
    if (r1 >= 0) add_bond(m, r1, q1, o1);
    if (r2 >= 0) add_bond(m, r2, q2, o2);
    // The stored bond numbers no longer hold after the removals.
    clear_fuse_bonds(bd);
    center_model(m, 0);
    return 1;
}

}  // namespace velmol
