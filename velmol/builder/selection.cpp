/*
 * Keeps the builder's selection of atoms and bonds, reads picks out of hit buffers, and works out
 * which atoms a length, angle, torsion or rotation tool moves. The shared state is the flag array
 * build->sel_full, the tool slots and the picked atoms and bonds of the molecule. The measuring
 * tools use the flags twice: first they mark the atoms that must stay, ring_free_branch collects
 * what can move without touching them, and then the flags are rewritten to hold the moving atoms.
 * An earlier selection is therefore lost when such a tool starts. The auto-selection pair instead
 * saves the flags and puts them back later.
 */
#include "velmol/builder/selection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velmol/builder/edit_common.h"
#include "velmol/core/topology.h"
#include "util/geometry.h"

namespace velmol {

using namespace velmol;

// The guard the functions below use before they reach into m->build->sel_full without further
// tests.
static bool has_sel(const bmodel *m)
{
    return has_selection_flags(m);
}

// The atom must be one of the bond's two ends; for any other atom the result is simply the first
// end.
static int far_end(const int *row, int atom)
{
    return row[0] == atom ? row[1] : row[0];
}

static bool shares_atom(const bmodel *m, int b1, int b2)
{
    // bonds_connection gives the index of the common atom, so 0 is a valid answer and only a
    // negative one means none.
    return bonds_connection(m, b1, b2) >= 0;
}

// Bonds of every atom, ascending, over all bond rows.
static std::vector<std::vector<int>> atom_bonds(const model *m)
{
    std::vector<std::vector<int>> adj(m->nr_atoms > 0 ? m->nr_atoms : 0);
    for (int b = 0; b < m->nr_bonds; b++)
        for (int k = 0; k < 2; k++) {
            int a = m->bonds[b][k];
            // Ends outside the molecule are ignored, and a bond whose two ends are the same atom
            // is entered once.
            if (a >= 0 && a < m->nr_atoms && (k == 0 || m->bonds[b][0] != a)) adj[a].push_back(b);
        }
    return adj;
}

// Resets the picked atoms only; the selection flags and picked bonds stay as they are.
void deselect_info(bmodel *m)
{
    if (!m) return;
    for (int k = 0; k < 4; k++) m->pick_atoms[k] = -1;
}

void select_all(bmodel *m)
{
    if (!has_sel(m)) return;
    memset(m->build->sel_full, 1, (size_t)m->nr_atoms);
    // Bond flags are optional and may be absent even when atom flags exist.
    if (m->build->bond_sel_full) memset(m->build->bond_sel_full, 1, (size_t)m->nr_bonds);
}

std::vector<int> segment_atoms(const model *m, int atom)
{
    std::vector<int> out;
    if (!m || atom < 0 || atom >= m->nr_atoms) return out;
    std::vector<std::vector<int>> adj = atom_bonds(m);
    std::vector<unsigned char> seen((size_t)m->nr_atoms, 0);
    std::vector<int> stack{atom};
    // Atoms are marked when they are pushed, not when they are popped, so an atom reached by two
    // ways round a ring enters the stack once.
    seen[atom] = 1;
    while (!stack.empty()) {
        int a = stack.back();
        stack.pop_back();
        out.push_back(a);
        // Walks the bonds backwards so that the neighbour over the lowest-numbered bond ends on
        // top of the stack and is visited next.
        for (size_t k = adj[a].size(); k-- > 0;) {
            int o = far_end(m->bonds[adj[a][k]], a);
            if (o < 0 || o >= m->nr_atoms || seen[o]) continue;
            seen[o] = 1;
            stack.push_back(o);
        }
    }
    return out;
}

// Kind 0 selects all atoms, 1 none, 2 inverts the whole selection, and 3 inverts it within one
// fragment.
void select_atoms_kind(bmodel *m, int kind)
{
    if (!m || !m->build) return;
    if (kind == 1) {
        // Select None clears the tool bonds and picks even in an empty model
        deselect_all(m);
        return;
    }
    if (!has_sel(m) || m->nr_atoms <= 0) return;
    unsigned char *sel = m->build->sel_full;
    if (kind == 0) {
        memset(sel, 1, (size_t)m->nr_atoms);
    } else if (kind == 2) {
        for (int i = 0; i < m->nr_atoms; i++) sel[i] = sel[i] ? 0 : 1;
    } else if (kind == 3) {
        // The fragment is that of the highest-numbered selected atom. With nothing selected it is
        // the fragment of atom 0, which exists because empty molecules were turned away above.
        int start = 0;
        for (int i = m->nr_atoms - 1; i >= 0; i--)
            if (sel[i]) {
                start = i;
                break;
            }
        for (int a : segment_atoms(m, start)) sel[a] = sel[a] ? 0 : 1;
    }
}

// Selects from the given atom while keeping what was selected before, and stores the earlier
// selection in sel_work so that auto_deselect can return to it.
void auto_select(bmodel *m, int atom)
{
    if (!has_sel(m)) return;
    build *b = m->build;
    // sized to the capacity, so that the molecule's growth keeps it whole
    size_t size = (size_t)(m->max_atoms > 0 ? m->max_atoms : 1);
    unsigned char *copy = static_cast<unsigned char *>(malloc(size));
    if (!copy) {
        fprintf(stderr, "auto_select: error allocating memory\n");
        return;
    }
    memcpy(copy, b->sel_full, (size_t)m->nr_atoms);
    // The older copy is given up only once the new one exists, so a failed allocation leaves both
    // the selection and the saved copy untouched.
    free(b->sel_work);
    b->sel_work = copy;
    deselect_all(m);
    t_select(m, atom);
    // Adds the earlier atoms back, which makes the result the union of old and new.
    for (int i = 0; i < m->nr_atoms; i++)
        if (copy[i]) b->sel_full[i] = 1;
}

void auto_deselect(bmodel *m)
{
    if (!has_sel(m) || !m->build->sel_work) return;
    build *b = m->build;
    deselect_all(m);
    memcpy(b->sel_full, b->sel_work, (size_t)m->nr_atoms);
    free(b->sel_work);
    // Null means that nothing is saved, so a second call does nothing.
    b->sel_work = nullptr;
}

// Each record holds the number of names, the nearest depth, a word not used here, and then the
// names. The name with the smallest depth is returned.
int pick_from_hits(const unsigned *buffer, int hits)
{
    if (!buffer || hits <= 0) return -1;
    unsigned best = 0xffffffffu;
    int taken = -1;
    size_t i = 0;
    for (int h = 0; h < hits; h++) {
        unsigned n = buffer[i];
        // A count outside 1..100 ends the pick with -1, even if an earlier record had given a
        // name, because the start of the next record depends on this count.
        if (n < 1 || n > 100) return -1;
        unsigned zmin = buffer[i + 1];
        for (unsigned k = 0; k < n && k < 10; k++) {
            int name = (int)buffer[i + 3 + k];
            // With "<=" a later name of equal depth replaces an earlier one, so within one record
            // the last name examined wins, among its first ten.
            if (name != -1 && zmin <= best) {
                best = zmin;
                taken = name;
            }
        }
        i += 3 + n;
    }
    return taken;
}

int select_from_box_hits(bmodel *m, const unsigned *buffer, int hits)
{
    if (!has_sel(m) || !buffer) return 0;
    int count = 0;
    size_t i = 0;
    for (int h = 0; h < hits; h++) {
        unsigned n = buffer[i];
        if (n >= 1) {
            // The last name of the record: names start at i + 3, so with n = 2 it is at i + 4.
            // Records without names are stepped over.
            int name = (int)buffer[i + 2 + n];
            if (is_atom(m, name)) {
                m->build->sel_full[name] = 1;
                // Counts hits, not atoms: an atom that appears in two records adds 2. Atoms
                // already selected stay selected.
                ++count;
            }
        }
        i += 3 + n;
    }
    return count;
}

// The ring-free branch of the measuring tools. Through each of its bonds
// (but the excluded one) the moving end leads to a part of the molecule; the
// part comes along whole when no path in it runs into a marked atom (a ring
// back to the moving end itself moves rigidly with it). Dropping only the
// paths that run into a marked atom, and keeping an atom whenever one of its
// other paths ends freely, would tear a ring apart as soon as its atoms
// carry hydrogens or open valences: a length or angle inside a ring would
// move half of the ring.
int ring_free_branch(bmodel *m, int bond, int atom, std::vector<int> *list)
{
    if (!has_sel(m) || !valid_bond_index(m, bond) || !is_atom(m, atom) || !list) return 0;
    unsigned char *sel = m->build->sel_full;
    // The moving end must be unmarked when this is called; a marked one is refused and the list is
    // left as it was.
    if (sel[atom]) return 0;
    std::vector<std::vector<int>> adj = atom_bonds(m);
    std::vector<unsigned char> seen((size_t)m->nr_atoms, 0);
    std::vector<int> part, stack;
    // The moving end itself is in the list whatever becomes of its branches. In a ring of atoms 0
    // to 5 with bond 0-1 excluded, 0 marked and 1 moving, the walk from 2 reaches 5, sees marked
    // atom 0 and drops the part, so the list is just atom 1.
    list->push_back(atom);
    for (int x : adj[atom]) {
        if (x == bond) continue;
        int start = far_end(m->bonds[x], atom);
        // A neighbour already seen belongs to a part entered through an earlier bond, a ring back
        // to the moving end, and has been judged with it.
        if (start < 0 || start >= m->nr_atoms || start == atom || seen[start]) continue;
        part.clear();
        stack.assign(1, start);
        seen[start] = 1;
        bool free_part = !sel[start];
        while (!stack.empty()) {
            int a = stack.back();
            stack.pop_back();
            part.push_back(a);
            for (int y : adj[a]) {
                if (y == x) continue;
                int o = far_end(m->bonds[y], a);
                if (o < 0 || o >= m->nr_atoms) continue;
                // The walk goes on after meeting a marked atom, so that the whole part is seen and
                // no other bond of the moving end can enter it again.
                if (sel[o]) free_part = false;
                if (o == atom || seen[o]) continue;
                seen[o] = 1;
                stack.push_back(o);
            }
        }
        if (free_part) list->insert(list->end(), part.begin(), part.end());
    }
    return 1;
}

// Fills the three info bonds from the first complete tool slot in the order rotation about a bond,
// torsion, angle, length. Only when none is complete are neighbours of the given bond chosen.
void select_info_bonds(bmodel *m, int bond)
{
    if (!m || !m->build) return;
    const tool_slots &t = m->build->tool_slots;
    int *pb = m->pick_bonds;
    if (t.rab_bonds[0] >= 0 && t.rab_bonds[1] >= 0 && t.rab_bonds[2] >= 0) {
        for (int k = 0; k < 3; k++) pb[k] = t.rab_bonds[k];
        return;
    }
    if (t.torsion_bonds[0] >= 0 && t.torsion_bonds[1] >= 0 && t.torsion_bonds[2] >= 0) {
        for (int k = 0; k < 3; k++) pb[k] = t.torsion_bonds[k];
        return;
    }
    if (t.angle_bonds[0] >= 0 && t.angle_bonds[1] >= 0) {
        pb[0] = t.angle_bonds[0];
        pb[1] = t.angle_bonds[1];
        pb[2] = -1;
        return;
    }
    if (t.len_bond >= 0) {
        pb[0] = t.len_bond;
        pb[1] = pb[2] = -1;
        return;
    }
    // Written before the index is checked, so an invalid bond still ends up in the middle place.
    pb[0] = -1;
    pb[1] = bond;
    pb[2] = -1;
    if (!valid_bond_index(m, bond)) return;
    const unsigned char *sel = m->build->sel_full;
    // Later matches overwrite earlier ones, so the highest-numbered neighbour wins. The next loop
    // does the same for neighbours with both atoms selected, which take precedence.
    for (int j = 0; j < m->nr_bonds; j++)
        if (j != bond && shares_atom(m, j, bond)) pb[0] = j;
    for (int j = 0; j < m->nr_bonds; j++)
        if (j != bond && shares_atom(m, j, bond) && sel && sel[m->bonds[j][0]] && sel[m->bonds[j][1]])
            pb[0] = j;
    // The third bond must touch the middle one but not the first, so it lies at the other end. In
    // a chain with bonds 0, 1, 2 and nothing selected, bond 1 gives the order 2, 1, 0.
    for (int j = 0; j < m->nr_bonds; j++)
        if (j != bond && j != pb[0] && shares_atom(m, j, bond) && !(pb[0] >= 0 && shares_atom(m, j, pb[0])))
            pb[2] = j;
    // Without a neighbour at both ends there is no torsion to show, so only the middle bond stays.
    if (pb[2] < 0) pb[0] = -1;
}

// The bond among those sharing an atom with k (and none with avoid) whose far
// atom heads the largest branch; the lowest-numbered wins a tie.
static int largest_branch_bond(const bmodel *m, int k, int avoid)
{
    int best = -1, best_size = -1;
    for (int j = 0; j < m->nr_bonds; j++) {
        if (j == k || j == avoid) continue;
        int shared = bonds_connection(m, j, k);
        if (shared < 0) continue;
        // With avoid set to the first neighbour, this leaves only bonds at the other end of k.
        if (avoid >= 0 && shares_atom(m, j, avoid)) continue;
        int size = branch_size(m, far_end(m->bonds[j], shared), j);
        if (size > best_size) {
            best_size = size;
            best = j;
        }
    }
    return best;
}

void select_rotate_about_bond_info_bonds(bmodel *m, int bond)
{
    if (!m || !m->build) return;
    int *rab = m->build->tool_slots.rab_bonds;
    // The slots are reset first, so an invalid bond or a missing neighbour leaves a -1 and
    // select_info_bonds passes over the incomplete set.
    rab[0] = -1;
    rab[1] = bond;
    rab[2] = -1;
    if (!valid_bond_index(m, bond)) return;
    rab[0] = largest_branch_bond(m, bond, -1);
    if (rab[0] >= 0) rab[2] = largest_branch_bond(m, bond, rab[0]);
}

// Sizes of the two branches of a bond, the selection cleared before each
// count and after the last.
static void branch_sizes(bmodel *m, int bond, int *size_a, int *size_b)
{
    const int *row = m->bonds[bond];
    deselect_all(m);
    *size_a = t_branch_size(m, row[0], bond);
    deselect_all(m);
    *size_b = t_branch_size(m, row[1], bond);
    deselect_all(m);
}

void select_rotation_bond(bmodel *m, int bond, int select)
{
    if (!has_sel(m) || !valid_bond_index(m, bond)) return;
    if (select) {
        int sa, sb;
        branch_sizes(m, bond, &sa, &sb);
        const int *row = m->bonds[bond];
        // With rot_side 0 the smaller branch is selected, otherwise the larger: sizes 3 and 9
        // select the first atom's side for 0 and the second's for 1. Equal sizes always select the
        // first atom's side.
        bool second = m->build->rot_side == 0 ? sa > sb : sb > sa;
        t_branch_select(m, second ? row[1] : row[0], bond);
    }
    m->build->preset_bond = bond;
    // Comes after the selection because the choice of the first info bond prefers neighbours with
    // selected atoms.
    select_info_bonds(m, bond);
}

// Selects exactly the listed atoms and the moving end.
static void select_list(bmodel *m, const std::vector<int> &list, int moving)
{
    // Also removes the marks that were set for ring_free_branch. The moving end is set separately,
    // so it is selected even when the list is empty.
    deselect_all(m);
    for (int a : list) m->build->sel_full[a] = 1;
    m->build->sel_full[moving] = 1;
}

int select_bond_length_selection(bmodel *m, int bond)
{
    if (!has_sel(m) || !valid_bond_index(m, bond)) return 0;
    int sa, sb;
    branch_sizes(m, bond, &sa, &sb);
    const int *row = m->bonds[bond];
    // The smaller branch moves; with equal sizes it is the bond's first atom.
    int moving = sb < sa ? row[1] : row[0], fixed = moving == row[0] ? row[1] : row[0];
    if (!is_atom(m, moving) || !is_atom(m, fixed)) return 0;
    unsigned char *sel = m->build->sel_full;
    // Marking the fixed end makes ring_free_branch drop any part that leads back to it round a
    // ring.
    sel[fixed] = 1;
    sel[moving] = 0;
    std::vector<int> list;
    ring_free_branch(m, bond, moving, &list);
    select_list(m, list, moving);
    tool_slots &t = m->build->tool_slots;
    t.len_bond = bond;
    // The direction is taken from the order of the atoms in the bond, whichever end moves.
    normalize_2p(m->atom_coords[row[0]], m->atom_coords[row[1]], t.len_dir);
    return 1;
}

int select_bond_angle_selection(bmodel *m, int first, int second)
{
    if (!has_sel(m) || !valid_bond_index(m, first) || !valid_bond_index(m, second)) return 0;
    int end1 = -1, vertex = -1, end2 = -1;
    bonds_2_unique_atoms(m, first, second, &end1, &vertex, &end2);
    // Two bonds without a common atom give no vertex and are refused before the selection is
    // touched.
    if (vertex < 0 || !is_atom(m, end1) || !is_atom(m, end2)) return 0;
    deselect_all(m);
    unsigned char *sel = m->build->sel_full;
    // Marks the three atoms of the angle; the end of the second bond is then freed, since it is
    // the one to move.
    for (int k = 0; k < 2; k++) sel[m->bonds[first][k]] = sel[m->bonds[second][k]] = 1;
    sel[end2] = 0;
    std::vector<int> list;
    ring_free_branch(m, second, end2, &list);
    select_list(m, list, end2);
    tool_slots &t = m->build->tool_slots;
    t.angle_bonds[0] = first;
    t.angle_bonds[1] = second;
    double e1[3], e2[3];
    get_vector(m->atom_coords[vertex], m->atom_coords[end1], e1);
    get_vector(m->atom_coords[vertex], m->atom_coords[end2], e2);
    // The axis is perpendicular to the plane of the angle. By the right-hand rule a positive turn
    // about it carries the second end away from the first and opens the angle.
    cross(e1, e2, t.angle_axis);
    normalize_v(t.angle_axis);
    return 1;
}

int select_bond_torsion_selection(bmodel *m, int first, int middle, int last)
{
    if (!has_sel(m) || !valid_bond_index(m, first) || !valid_bond_index(m, middle) ||
        !valid_bond_index(m, last))
        return 0;
    const int *mr = m->bonds[middle], *lr = m->bonds[last];
    // The end of the last bond that is not on the middle one: middle 1-2 and last 2-3 give atom 3.
    int moving = lr[0] == mr[0] || lr[0] == mr[1] ? lr[1] : lr[0];
    if (!is_atom(m, moving)) return 0;
    deselect_all(m);
    unsigned char *sel = m->build->sel_full;
    for (int k = 0; k < 2; k++) sel[m->bonds[first][k]] = sel[mr[k]] = 1;
    std::vector<int> list;
    // The moving atom is not on the excluded bond here, so the walk also enters the last bond; the
    // atom at its other end is marked, which drops that part.
    ring_free_branch(m, middle, moving, &list);
    select_list(m, list, moving);
    int *tb = m->build->tool_slots.torsion_bonds;
    tb[0] = first;
    tb[1] = middle;
    tb[2] = last;
    return 1;
}

void clear_edit_state(bmodel *m)
{
    if (!m) return;
    for (int k = 0; k < 4; k++) m->pick_atoms[k] = -1;
    build *b = m->build;
    if (!b) {
        for (int k = 0; k < 3; k++) m->pick_bonds[k] = -1;
        return;
    }
    // Clears the whole capacity and not just the atoms present, so places that are filled later
    // start unselected and visible.
    if (b->sel_full) memset(b->sel_full, 0, (size_t)m->max_atoms);
    if (b->hidden) memset(b->hidden, 0, (size_t)m->max_atoms);
    if (b->bond_sel_full) memset(b->bond_sel_full, 0, (size_t)m->max_bonds);
    deselect_all(m);
    free(b->sel_work);
    // The pointer is reset with the free, so auto_deselect cannot restore a selection from before
    // the reset.
    b->sel_work = nullptr;
    b->picked = b->insert_atom = b->orient_atom = b->coord_atom = b->moving = -1;
    for (int k = 0; k < 4; k++) b->selbox[k] = -1;
    clear_fuse_bonds(b);
    b->constr_sel = -1;
    if (b->display)
        for (int k = 0; k < 3; k++) b->display->plane_atoms[k] = -1;
}

}  // namespace velmol
