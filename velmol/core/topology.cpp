// Bond and selection topology, builder topology routines.
#include "velmol/core/topology.h"

#include "velmol/core/typing.h"
#include "util/geometry.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velmol {

namespace {

// A bond is a row of three ints: two atom indexes and the order. Bonds are named by their row
// number, with -1 for none, and this range check stands before the row accesses of the pair,
// fusion and branch routines. It does not look at the atom indexes in the row, which need is_atom
// of their own.
bool valid_bond(const model *m, int b)
{
    return m && b >= 0 && b < m->nr_bonds;
}

// Returns the index of the common atom, or -1 if there is none or a bond is invalid. Rows (4,7)
// and (7,9) give 7. If both rows join the same two atoms, the first atom of b1 wins.
int shared_atom(const model *m, int b1, int b2)
{
    if (!valid_bond(m, b1) || !valid_bond(m, b2)) return -1;
    const int *p = m->bonds[b1], *q = m->bonds[b2];
    if (p[0] == q[0] || p[0] == q[1]) return p[0];
    if (p[1] == q[0] || p[1] == q[1]) return p[1];
    return -1;
}

// The atom must be one of the two ends; for any other atom this returns row[0]. A row that joins
// an atom to itself returns that atom.
int other_end(const int *row, int atom)
{
    return row[0] == atom ? row[1] : row[0];
}

// Orders the atoms of two bonds as an angle: rows (4,7) and (9,7) give 4, 7, 9. Without a common
// atom it falls back to both ends of b1 and the second end of b2. The outputs that belong to an
// invalid bond are not written, so the caller has to set them beforehand.
void two_unique(const model *m, int b1, int b2, int *first, int *centre, int *last)
{
    int s = shared_atom(m, b1, b2);
    if (s >= 0) {
        *first = other_end(m->bonds[b1], s);
        *centre = s;
        *last = other_end(m->bonds[b2], s);
        return;
    }
    if (valid_bond(m, b1)) {
        *first = m->bonds[b1][0];
        *centre = m->bonds[b1][1];
    }
    if (valid_bond(m, b2)) *last = m->bonds[b2][1];
}

// Turns picked bonds into picked atoms, and returns how many joints between consecutive bonds were
// found. Rows (1,2), (2,3), (3,4) share atoms 2 and 3, so the picks become 1, 2, 3, 4 and the
// result is 2. If only b1 and b2 touch, the result is 1 and b3 is ignored.
int sel_2_atoms(model *m, int b1, int b2, int b3)
{
    int s = shared_atom(m, b1, b2);
    if (s >= 0) {
        int s2 = shared_atom(m, b2, b3);
        if (s2 < 0) {
            m->pick_atoms[0] = other_end(m->bonds[b1], s);
            m->pick_atoms[1] = s;
            m->pick_atoms[3] = other_end(m->bonds[b2], s);
            return 1;
        }
        m->pick_atoms[1] = s;
        m->pick_atoms[2] = s2;
        m->pick_atoms[0] = other_end(m->bonds[b1], s);
        m->pick_atoms[3] = other_end(m->bonds[b3], s2);
        return 2;
    }
    // Without a joint the two bonds are taken as two separate atom pairs, each written only if its
    // bond is valid.
    if (valid_bond(m, b1)) {
        m->pick_atoms[0] = m->bonds[b1][0];
        m->pick_atoms[1] = m->bonds[b1][1];
    }
    if (valid_bond(m, b2)) {
        m->pick_atoms[2] = m->bonds[b2][0];
        m->pick_atoms[3] = m->bonds[b2][1];
    }
    return 0;
}

// Per-atom lists of bond rows, for walks over large molecules.
std::vector<std::vector<int>> bonds_by_atom(const model *m)
{
    std::vector<std::vector<int>> adj(m->nr_atoms > 0 ? m->nr_atoms : 0);
    for (int b = 0; b < m->nr_bonds; ++b)
        for (int k = 0; k < 2; ++k) {
            int a = m->bonds[b][k];
            // A row with one bad end is still listed under its good end, so a walk has to check
            // the far atom before it uses it as an index.
            if (a >= 0 && a < m->nr_atoms) adj[a].push_back(b);
        }
    return adj;
}

// Marks (in mark) every atom reached from atom without crossing the excluded
// bond; an atom with exactly one bond is not walked through. Counts the atoms
// newly marked.
int walk(const model *m, int atom, int excluded, unsigned char *mark)
{
    if (!is_atom(m, atom) || !mark) return 0;
    // Marks from earlier calls are respected: a start that is already marked counts 0, and marked
    // atoms block the way. The caller clears mark when it wants a full count.
    if (mark[atom]) return 0;
    std::vector<std::vector<int>> adj = bonds_by_atom(m);
    std::vector<int> stack{atom};
    // Atoms are marked when they are pushed, not when they are popped, so each enters the stack at
    // most once. This keeps the count exact and ends the walk in rings.
    mark[atom] = 1;
    int count = 1;
    while (!stack.empty()) {
        int a = stack.back();
        stack.pop_back();
        // This holds for the start as well, and the excluded bond is part of the size. In the
        // chain 0-1-2-3, a start at atom 1 with bond 0-1 excluded marks 1, 2 and 3 and returns 3,
        // while a start at atom 0 returns 1.
        if (adj[a].size() == 1) continue;
        for (int b : adj[a]) {
            if (b == excluded) continue;
            const int *row = m->bonds[b];
            int o = other_end(row, a);
            if (row[0] == row[1] || o < 0 || o >= m->nr_atoms || mark[o]) continue;
            mark[o] = 1;
            ++count;
            stack.push_back(o);
        }
    }
    return count;
}

// Compares the first two characters of the element name without regard to case. The type is
// checked first because it indexes the name table.
bool symbol_is(const model *m, int atom, const char *two)
{
    if (!is_atom(m, atom)) return false;
    int e = m->atom_type[atom];
    if (e < 0 || e >= 113) return false;
    return tolower((unsigned char)config_elements.config_name[e][0]) == tolower((unsigned char)two[0]) &&
           tolower((unsigned char)config_elements.config_name[e][1]) == tolower((unsigned char)two[1]);
}

// Order compatibility of two bonds (-1 none).
bool compatible(const model *m, int x, int y)
{
    // Two absent bonds match each other, but an absent bond never matches a present one.
    // ends_match relies on this for ends without a chain.
    if (x < 0 && y < 0) return true;
    if (x < 0 || y < 0) return false;
    if (!valid_bond(m, x) || !valid_bond(m, y)) return false;
    int a = m->bonds[x][2], b = m->bonds[y][2];
    if (a == b) return true;
    // A single bond matches an amide or aromatic one in either order of arguments. Amide against
    // aromatic fails, since neither of them is single.
    auto res = [](int c) { return c == BOND_AMIDE || c == BOND_AROMATIC; };
    return (a == BOND_SINGLE && res(b)) || (b == BOND_SINGLE && res(a));
}

// Sets all bond entries to -1, the value that fusion_selected and fusable_match read as unused, so
// that no bond of an earlier try stays behind.
void empty_slot(fusion_slot &s)
{
    s.fuse_bond = -1;
    s.count_a = s.count_b = 0;
    s.branch_a = s.branch_b = -1;
    for (int k = 0; k < 5; ++k) s.term_a[k] = s.term_b[k] = -1;
}

}  // namespace

// ------------------------------------------------------------ lookups

int get_bond_pair(int atom, int **bonds, int count)
{
    // The first matching row wins, so the result is the one neighbour only for an atom with a
    // single bond. Null bonds or no match give -1.
    for (int b = 0; b < count && bonds; ++b) {
        if (bonds[b][0] == atom) return bonds[b][1];
        if (bonds[b][1] == atom) return bonds[b][0];
    }
    return -1;
}

// Counts bond ends and has no upper limit. A row that joins an atom to itself counts twice here
// but is listed once by get_bond_list.
int get_bond_count(int atom, int **bonds, int count)
{
    int c = 0;
    for (int b = 0; b < count && bonds; ++b) c += (bonds[b][0] == atom) + (bonds[b][1] == atom);
    return c;
}

// Stops at BOND_LIST_MAX, so an array of that size cannot overflow, but the result may be lower
// than get_bond_count. With a null list it only counts.
int get_bond_list(int atom, int **bonds, int count, int *list)
{
    int c = 0;
    for (int b = 0; b < count && bonds && c < BOND_LIST_MAX; ++b)
        if (bonds[b][0] == atom || bonds[b][1] == atom) {
            if (list) list[c] = b;
            ++c;
        }
    return c;
}

int get_bond_number(int a, int b, int **bonds, int count)
{
    for (int r = 0; r < count && bonds; ++r)
        if ((bonds[r][0] == a && bonds[r][1] == b) || (bonds[r][0] == b && bonds[r][1] == a)) return r;
    return -1;
}

void copy_coords(double *dst, const double *src)
{
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

int list_contains(int value, const int *list, int count)
{
    for (int k = 0; k < count && list; ++k)
        if (list[k] == value) return 1;
    return 0;
}

int is_atom(const model *m, int index)
{
    return m && index >= 0 && index < m->nr_atoms ? 1 : 0;
}

// ------------------------------------------------------------ bond pairs

int bonds_connection(const bmodel *m, int b1, int b2)
{
    return shared_atom(m, b1, b2);
}
int model_bonds_connection(const model *m, int b1, int b2)
{
    return shared_atom(m, b1, b2);
}
int bonds_connected(const bmodel *m, int b1, int b2)
{
    // Atom 0 is a valid common atom, so the result is compared with 0 and not used as a truth
    // value.
    return shared_atom(m, b1, b2) >= 0;
}
int model_bonds_connected(const model *m, int b1, int b2)
{
    return shared_atom(m, b1, b2) >= 0;
}

void bonds_2_unique_atoms(const bmodel *m, int b1, int b2, int *first, int *centre, int *last)
{
    two_unique(m, b1, b2, first, centre, last);
}

void model_bonds_2_unique_atoms(const model *m, int b1, int b2, int *first, int *centre, int *last)
{
    two_unique(m, b1, b2, first, centre, last);
}

int bonds_sel_2_atom_sel(bmodel *m, int b1, int b2, int b3)
{
    return sel_2_atoms(m, b1, b2, b3);
}
int model_bonds_sel_2_atom_sel(model *m, int b1, int b2, int b3)
{
    return sel_2_atoms(m, b1, b2, b3);
}

// Returns 1 only if each end has another bond with an order above 0. In a chain of three single
// bonds the middle one gives 1, and an outer one gives 0 because its end atom has no other bond.
int neighbour_bonds_high_order(const bmodel *m, int bond)
{
    if (!valid_bond(m, bond)) return 0;
    for (int k = 0; k < 2; ++k) {
        int a = m->bonds[bond][k];
        bool found = false;
        for (int b = 0; b < m->nr_bonds && !found; ++b)
            if (b != bond && (m->bonds[b][0] == a || m->bonds[b][1] == a) && m->bonds[b][2] > 0) found = true;
        if (!found) return 0;
    }
    return 1;
}

// ------------------------------------------------------------ walks

int r_branch_size(const model *m, int atom, int excluded_bond, unsigned char *visited)
{
    return walk(m, atom, excluded_bond, visited);
}

// Uses the builder's atom selection as the mark array, so the branch stays selected afterwards.
// Atoms that were selected before are not counted and stop the walk.
int t_branch_size(bmodel *m, int atom, int excluded_bond)
{
    if (!m || !m->build || !m->build->sel_full) return 0;
    return walk(m, atom, excluded_bond, m->build->sel_full);
}

void t_branch_select(bmodel *m, int atom, int excluded_bond)
{
    t_branch_size(m, atom, excluded_bond);
}

// Selects the whole connected molecule. Unlike walk it goes on through atoms with one bond, so a
// start at a terminal atom also reaches the rest. It adds to the selection and does not pass atoms
// that are already marked.
void t_select(model *m, int atom)
{
    if (!is_atom(m, atom) || !m->build || !m->build->sel_full) return;
    unsigned char *mark = m->build->sel_full;
    std::vector<std::vector<int>> adj = bonds_by_atom(m);
    std::vector<int> stack{atom};
    mark[atom] = 1;
    while (!stack.empty()) {
        int a = stack.back();
        stack.pop_back();
        for (int b : adj[a]) {
            int o = other_end(m->bonds[b], a);
            if (o < 0 || o >= m->nr_atoms || mark[o]) continue;
            mark[o] = 1;
            stack.push_back(o);
        }
    }
}

// Tells whether the bond lies outside a ring and has an end with more than three bonds. It uses
// the atom selection as scratch space, so once the checks have passed the old selection is lost.
int chiral_bond(bmodel *m, int bond)
{
    if (!valid_bond(m, bond) || !m->build || !m->build->sel_full) return 0;
    unsigned char *sel = m->build->sel_full;
    int p = m->bonds[bond][0], q = m->bonds[bond][1];
    if (!is_atom(m, p) || !is_atom(m, q)) return 0;
    memset(sel, 0, (size_t)m->nr_atoms);
    // The walk starts at one end and may not cross the bond itself. If it still reaches the other
    // end, there is a second way round and the bond is in a ring.
    walk(m, p, bond, sel);
    bool ring = sel[q] != 0;
    memset(sel, 0, (size_t)m->nr_atoms);
    if (ring) return 0;
    return get_bond_count(p, m->bonds, m->nr_bonds) > 3 || get_bond_count(q, m->bonds, m->nr_bonds) > 3;
}

// ------------------------------------------------------------ selection

int selection_is(const bmodel *m, int item)
{
    // Items number the atoms first and the bonds after them. With 5 atoms and 4 bonds, item 6 is
    // bond 1 and gives 1, and item 9 is past the end and gives 0.
    if (!m || item < 0) return 0;
    if (item < m->nr_atoms) {
        if (get_bond_count(item, m->bonds, m->nr_bonds) != 1) return 2;
        int picked = m->build ? m->build->picked : -1;
        // An atom with exactly one bond gives 3 if nothing or the atom itself is picked, and 4 if
        // another atom is picked. Other atoms have already returned 2.
        return (picked == -1 || picked == item) ? 3 : 4;
    }
    if (item < m->nr_atoms + m->nr_bonds) return 1;
    return 0;
}

int is_valence_atom(const model *m, int atom)
{
    if (!is_atom(m, atom)) return 0;
    if (get_bond_count(atom, m->bonds, m->nr_bonds) > 1) return 0;
    int list[BOND_LIST_MAX];
    if (get_bond_list(atom, m->bonds, m->nr_bonds, list) != 1) return 0;
    return m->bonds[list[0]][2] == BOND_SINGLE;
}

void get_bounding_box(model *m)
{
    if (!m) return;
    for (int k = 0; k < 3; ++k) {
        m->bbox_min[k] = 9.0;
        m->bbox_max[k] = -9.0;
    }
    for (int i = 0; i < m->nr_atoms; ++i)
        for (int k = 0; k < 3; ++k) {
            double v = m->atom_coords[i][k];
            if (v < m->bbox_min[k]) m->bbox_min[k] = v;
            if (v > m->bbox_max[k]) m->bbox_max[k] = v;
        }
}

// Starts from an inverted box, which stays as it is when nothing is selected or there is no
// builder state. A caller can tell this from min being greater than max.
void get_sel_bounding_box(const bmodel *m, float *min, float *max)
{
    for (int k = 0; k < 3; ++k) {
        min[k] = 10000.0f;
        max[k] = -10000.0f;
    }
    if (!m || !m->build || !m->build->sel_full) return;
    for (int i = 0; i < m->nr_atoms; ++i) {
        if (!m->build->sel_full[i]) continue;
        for (int k = 0; k < 3; ++k) {
            float v = (float)m->atom_coords[i][k];
            if (v < min[k]) min[k] = v;
            if (v > max[k]) max[k] = v;
        }
    }
}

// The box is two opposite corners, (s[0], s[1]) and (s[2], s[3]), in any order. 10, 20, 5, 40 is
// valid, while 10, 20, 10, 40 has no width; a negative value marks the box as unset.
int valid_selbox(const bmodel *m)
{
    if (!m || !m->build) return 0;
    const double *s = m->build->selbox;
    return s[0] >= 0 && s[1] >= 0 && s[2] >= 0 && s[3] >= 0 && s[2] != s[0] && s[3] != s[1];
}

// ------------------------------------------------------------ maintenance

int redetect_bonding(model *m)
{
    if (!m || !m->calc_data) return 0;
    int choice = m->calc_data->bond_mode;
    switch (choice) {
        case 1:
            return autodetect_bonds(m, 0);
        case 2:
            return autodetect_bonds(m, 1);
        case 3:
            return autodetect_bonds(m, -1);
        case 4:
            return autodetect_bonds(m, 2);
        default:
            // For other modes nothing is detected and the mode itself is returned, so the result
            // does not always come from autodetect_bonds.
            return choice;
    }
}

// Fills the gap with the last row instead of shifting the rest. Removing row 1 of 5 moves row 4 to
// 1 and leaves 4 rows, so bond numbers held elsewhere go stale; the returned pair (1, 4) tells the
// caller what moved. Arguments out of range change nothing.
removal remove_bond(int *count, int **bonds, int index, unsigned char *flags)
{
    if (!count || !bonds || *count <= 0 || index < 0 || index >= *count) return {};
    int last = *count - 1;
    for (int k = 0; k < 3; ++k) bonds[index][k] = bonds[last][k];
    for (int k = 0; k < 3; ++k) bonds[last][k] = -1;
    if (flags) {
        // The flag moves with its row. The last entry is cleared after the copy, which also comes
        // out right when the removed row is the last one.
        flags[index] = flags[last];
        flags[last] = 0;
    }
    *count = last;
    return {index, last};
}

// Resets more than the selection marks: picked bonds, the preset bond, chiral bonds, tool slots
// and the constraint being entered. It leaves the fusion slots alone, which fusable_match depends
// on.
void deselect_all(bmodel *m)
{
    if (!m) return;
    for (int k = 0; k < 3; ++k) m->pick_bonds[k] = -1;
    build *b = m->build;
    if (!b) return;
    if (b->sel_full) memset(b->sel_full, 0, (size_t)m->nr_atoms);
    if (b->bond_sel_full) memset(b->bond_sel_full, 0, (size_t)m->nr_bonds);
    b->preset_bond = -1;
    for (int k = 0; k < 3; ++k) b->chiral_bonds[k] = -1;
    tool_slots &t = b->tool_slots;
    t.len_bond = -1;
    t.angle_bonds[0] = t.angle_bonds[1] = -1;
    for (int k = 0; k < 3; ++k) t.torsion_bonds[k] = t.rab_bonds[k] = -1;
    b->constr_sel = -1;
    // The entry at nr_constr is the one after the stored constraints, so those keep their atoms.
    // With a full table there is no such entry, and the check prevents a write past the array.
    if (b->nr_constr >= 0 && b->nr_constr < MAX_CONSTR) {
        constraint &c = b->constraints[b->nr_constr];
        for (int k = 0; k < 4; ++k) c.atoms[k] = -1;
        c.group = 0;
        c.comp_value = 1.0;
    }
}

// ------------------------------------------------------------ builder

int is_h(const model *m, int atom)
{
    if (!is_atom(m, atom)) return 0;
    int e = m->atom_type[atom];
    return e >= 0 && e < 113 && tolower((unsigned char)config_elements.config_name[e][0]) == 'h';
}

int is_lp(const model *m, int atom)
{
    return symbol_is(m, atom, "lp");
}
int is_dummy(const model *m, int atom)
{
    return symbol_is(m, atom, "OO");
}
int is_dummy_or_h(const model *m, int atom)
{
    return is_dummy(m, atom) || is_h(m, atom);
}

// Picks a point for a new neighbour from the existing ones. The length argument is ignored, so the
// distance follows from the geometry and the caller has to scale it if it matters.
void new_valence_position(const bmodel *m, int atom, double *xyz, double /*length*/)
{
    if (!is_atom(m, atom)) {
        xyz[0] = xyz[1] = xyz[2] = 0.0;
        return;
    }
    const double *p = m->atom_coords[atom];
    int list[BOND_LIST_MAX];
    int nb = get_bond_list(atom, m->bonds, m->nr_bonds, list);
    const double *nbr[3] = {nullptr, nullptr, nullptr};
    for (int k = 0; k < nb && k < 3; ++k) {
        int o = other_end(m->bonds[list[k]], atom);
        if (!is_atom(m, o)) {
            // A neighbour outside the atom range leads to the default position at the end, as if
            // the atom had no bonds.
            nb = 0;
            break;
        }
        nbr[k] = m->atom_coords[o];
    }
    if (nb == 1) {
        // Mirrors the neighbour through the atom: atom (1,0,0) with neighbour (0,0,0) gives
        // (2,0,0). With two neighbours their midpoint is mirrored instead.
        for (int k = 0; k < 3; ++k) xyz[k] = p[k] + (p[k] - nbr[0][k]);
    } else if (nb == 2) {
        for (int k = 0; k < 3; ++k) xyz[k] = p[k] + (p[k] - 0.5 * (nbr[0][k] + nbr[1][k]));
    } else if (nb == 3) {
        double n[3], plus[3], minus[3];
        get_plane_normal(nbr[0], nbr[1], nbr[2], n);
        for (int k = 0; k < 3; ++k) {
            plus[k] = p[k] + n[k];
            minus[k] = p[k] - n[k];
        }
        // The normal may point to either side of the plane through the three neighbours. The point
        // farther from a neighbour lies on the side that faces away from them.
        bool use_minus = get_distance(minus, nbr[0]) > get_distance(plus, nbr[0]);
        copy_coords(xyz, use_minus ? minus : plus);
    } else {
        xyz[0] = p[0];
        xyz[1] = p[1] + 1.0;
        xyz[2] = p[2];
    }
}

namespace {

// Adds the atom before the atoms reached through it, depth first. The list doubles as the visited
// set, which ends the recursion in rings, and SEGMENT_MAX bounds both the list and the depth.
void segment_rec(const model *m, int atom, int *list, int *count)
{
    if (*count >= SEGMENT_MAX || list_contains(atom, list, *count)) return;
    list[(*count)++] = atom;
    for (int b = 0; b < m->nr_bonds && *count < SEGMENT_MAX; ++b) {
        const int *row = m->bonds[b];
        if (row[0] != atom && row[1] != atom) continue;
        int o = other_end(row, atom);
        if (is_atom(m, o) && !list_contains(o, list, *count)) segment_rec(m, o, list, count);
    }
}

}  // namespace

// With a null list it allocates SEGMENT_MAX entries, which the caller must free, and sets the
// count to 0. A given list must have that room and a valid count, because atoms are appended and
// those already listed are skipped.
int *segment_list(const model *m, int atom, int *list, int *count)
{
    if (!count) return list;
    if (!list) {
        list = static_cast<int *>(malloc(sizeof(int) * SEGMENT_MAX));
        if (!list) {
            fprintf(stderr, "segment_list: Memory allocation error\n");
            return nullptr;
        }
        *count = 0;
    }
    if (is_atom(m, atom)) segment_rec(m, atom, list, count);
    return list;
}

// Lists the atoms on ways that lead to a terminal atom, the far end first. In the chain 0-1-2-3,
// coming over bond 0-1 to atom 1 gives 3, 2, 1. The caller sets the count and clears the selection
// beforehand, as the selection serves as the visited set.
int make_nonlooping_selection(bmodel *m, int bond, int atom, int *list, int *count)
{
    if (!valid_bond(m, bond) || !is_atom(m, atom) || !m->build || !m->build->sel_full || !list || !count)
        return 0;
    unsigned char *sel = m->build->sel_full;
    // Coming back to a visited atom counts as a dead end, so a ring with nothing attached adds no
    // atoms.
    if (sel[atom]) return 0;
    int bl[BOND_LIST_MAX];
    int nb = get_bond_list(atom, m->bonds, m->nr_bonds, bl);
    sel[atom] = 1;
    if (nb == 1) {
        list[(*count)++] = atom;
        return 1;
    }
    bool any = false;
    for (int k = 0; k < nb; ++k) {
        int x = bl[k];
        if (x == bond) continue;
        int saved = *count;
        if (make_nonlooping_selection(m, x, other_end(m->bonds[x], atom), list, count))
            any = true;
        else
            *count = saved;
    }
    if (any) list[(*count)++] = atom;
    return any ? 1 : 0;
}

// Counts the atoms on one side of a bond, with the given atom included. It marks in a buffer of
// its own, so unlike t_branch_size it leaves the selection untouched. The atom must be an end of
// the bond, and an atom with no other bond gives 0, not 1.
int branch_size(const bmodel *m, int atom, int excluded_bond)
{
    if (!is_atom(m, atom) || !valid_bond(m, excluded_bond)) return 0;
    const int *row = m->bonds[excluded_bond];
    if (row[0] != atom && row[1] != atom) return 0;
    if (get_bond_count(atom, m->bonds, m->nr_bonds) < 2) return 0;
    unsigned char *visited = static_cast<unsigned char *>(calloc((size_t)m->nr_atoms, 1));
    if (!visited) {
        fprintf(stderr, "branch_size: error allocating memory\n");
        return 0;
    }
    int n = walk(m, atom, excluded_bond, visited);
    free(visited);
    return n;
}

// Tells whether two atoms belong to the same molecule. Picks and selection are lost, as
// deselect_all runs before and after.
int t_contains(bmodel *m, int a1, int a2)
{
    if (!is_atom(m, a1) || !is_atom(m, a2) || !m->build || !m->build->sel_full) return 0;
    // t_select only adds marks, so a mark left on a2 would give a false yes.
    deselect_all(m);
    t_select(m, a1);
    int r = m->build->sel_full[a2] ? 1 : 0;
    deselect_all(m);
    return r;
}

int connectable(const bmodel *m, int atom)
{
    if (!m || !m->build || !is_atom(m, atom)) return 0;
    int other = m->build->picked;
    if (!is_atom(m, other)) return 0;
    int l1[BOND_LIST_MAX], l2[BOND_LIST_MAX];
    int n1 = get_bond_list(atom, m->bonds, m->nr_bonds, l1);
    int n2 = get_bond_list(other, m->bonds, m->nr_bonds, l2);
    // Two hydrogens or dummies on the same atom are refused in every build mode, since their bonds
    // already meet there.
    if (is_dummy_or_h(m, atom) && is_dummy_or_h(m, other) && n1 > 0 && n2 > 0 &&
        shared_atom(m, l1[0], l2[0]) >= 0)
        return 0;
    if (m->build->display && m->build->display->build_mode == 1) return 1;
    if (get_bond_count(atom, m->bonds, m->nr_bonds) == 1 &&
        get_bond_count(other, m->bonds, m->nr_bonds) == 1 && m->bonds[l1[0]][2] == m->bonds[l2[0]][2])
        return 1;
    return 0;
}

// Prefers a dummy atom, then a terminal atom on a single bond. The first pass skips a hydrogen on
// oxygen, so methanol offers one of carbon; the second pass accepts it, so water still gets a
// hydrogen.
int find_attach_atom(const model *m)
{
    if (!m || m->nr_atoms <= 0) return -1;
    for (int i = 0; i < m->nr_atoms; ++i)
        if (m->atom_type[i] == ELEM_OO) return i;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < m->nr_atoms; ++i) {
            if (get_bond_count(i, m->bonds, m->nr_bonds) != 1) continue;
            int list[BOND_LIST_MAX];
            if (get_bond_list(i, m->bonds, m->nr_bonds, list) != 1) continue;
            if (m->bonds[list[0]][2] != BOND_SINGLE) continue;
            if (pass == 0 && is_h(m, i)) {
                int o = other_end(m->bonds[list[0]], i);
                if (is_atom(m, o) && m->atom_type[o] == 7) continue;  // H of O-H
            }
            return i;
        }
    // Nothing suitable was found, for example in a lone atom or a bare ring, so a fixed index
    // within range is returned.
    return m->nr_atoms > 1 ? 1 : 0;
}

int attachable(const bmodel *m, int atom, const model *fragment)
{
    if (!m || !fragment || m->nr_bonds <= 0 || !is_atom(m, atom)) return 0;
    int lk[BOND_LIST_MAX];
    if (get_bond_count(atom, m->bonds, m->nr_bonds) != 1) return 0;
    if (get_bond_list(atom, m->bonds, m->nr_bonds, lk) != 1) return 0;
    int a = fragment->calc_data ? fragment->calc_data->attach_atom : -1;
    if (!is_atom(fragment, a)) return 0;
    int r = get_bond_pair(a, fragment->bonds, fragment->nr_bonds);
    if (r < 0) return 0;
    int l = get_bond_number(a, r, fragment->bonds, fragment->nr_bonds);
    if (l < 0) return 0;
    // The orders must be equal here; the looser rule of compatible does not apply, so single
    // against aromatic is refused.
    return fragment->bonds[l][2] == m->bonds[lk[0]][2] ? 1 : 0;
}

namespace {

struct fusion_end {
    int term[5];
    int count = 0;     // branch bonds stored
    int branches = 0;  // branch bonds found
    int chains = 0;
    int chain = -1;
    int compatible_branch = -1;
    bool others = false;
};

// Sorts the other bonds at one end of a bond: those to an atom with a single bond are branches,
// the rest are chains. More than five branches are counted but not stored.
fusion_end scan_end(const bmodel *m, int bond, int atom)
{
    fusion_end e;
    for (int k = 0; k < 5; ++k) e.term[k] = -1;
    int list[BOND_LIST_MAX];
    int nb = get_bond_list(atom, m->bonds, m->nr_bonds, list);
    for (int k = 0; k < nb; ++k) {
        int b = list[k];
        if (b == bond) continue;
        e.others = true;
        int o = other_end(m->bonds[b], atom);
        if (get_bond_count(o, m->bonds, m->nr_bonds) == 1) {
            if (e.count < 5) e.term[e.count++] = b;
            e.branches++;
        } else {
            e.chains++;
            e.chain = b;
        }
    }
    // This needs a loop of its own, because the chain may come after some of the branches in the
    // list.
    if (e.chain >= 0)
        for (int k = 0; k < e.count; ++k)
            if (compatible(m, e.term[k], e.chain)) e.compatible_branch = e.term[k];
    return e;
}

bool ends_match(const bmodel *m, int count1, int chain1, int count2, int chain2)
{
    return count1 == count2 && compatible(m, chain1, chain2);
}

}  // namespace

// Each end needs another bond and at most one chain, and a chain needs a branch of compatible
// order beside it. The result can be 1 with an empty slot: for the C-C bond of ethane there is no
// chain, so nothing is recorded. In propane the inner carbon has one, and the slot holds 3 and 2
// branches.
int fusable(bmodel *m, int bond, int slot)
{
    if (!m || !m->build || slot < 0 || slot > 2) return 0;
    fusion_slot &s = m->build->fusion[slot];
    if (!valid_bond(m, bond)) {
        empty_slot(s);
        return 0;
    }
    fusion_end a = scan_end(m, bond, m->bonds[bond][0]);
    fusion_end b = scan_end(m, bond, m->bonds[bond][1]);
    empty_slot(s);
    if (!a.others || !b.others) return 0;
    if (a.chains > 1 || b.chains > 1) return 0;
    if ((a.chains == 1 && a.compatible_branch < 0) || (b.chains == 1 && b.compatible_branch < 0)) return 0;
    bool rec_a = a.chain >= 0 && a.compatible_branch >= 0;
    bool rec_b = b.chain >= 0 && b.compatible_branch >= 0;
    if (!rec_a && !rec_b) return 1;
    s.fuse_bond = bond;
    for (int k = 0; k < 5; ++k) {
        s.term_a[k] = a.term[k];
        s.term_b[k] = b.term[k];
    }
    s.count_a = a.count;
    s.count_b = b.count;
    s.branch_a = a.chain;
    s.branch_b = b.chain;
    return 1;
}

// Compares a bond with the one in slot 0. Returns 1 if the ends match in the stored order, 2 if
// they match crosswise and 0 if they do not; a bond that matches both ways gives 1.
int fusable_match(bmodel *m, int bond, int slot)
{
    if (!m || !m->build || slot < 0 || slot > 2) return 0;
    fusion_slot &s = m->build->fusion[slot];
    const fusion_slot &f = m->build->fusion[0];
    // fusable has to run first, since it fills the slot that the next test reads.
    if (!fusable(m, bond, slot) || s.fuse_bond < 0 || !valid_bond(m, f.fuse_bond)) {
        s.fuse_bond = -1;
        return 0;
    }
    // Both bonds must lie in separate molecules. The check clears the atom selection, but the
    // fusion slots survive it.
    if (t_contains(m, m->bonds[f.fuse_bond][0], m->bonds[bond][0])) {
        s.fuse_bond = -1;
        return 0;
    }
    if (ends_match(m, s.count_a, s.branch_a, f.count_a, f.branch_a) &&
        ends_match(m, s.count_b, s.branch_b, f.count_b, f.branch_b))
        return 1;
    if (ends_match(m, s.count_b, s.branch_b, f.count_a, f.branch_a) &&
        ends_match(m, s.count_a, s.branch_a, f.count_b, f.branch_b))
        return 2;
    return 0;
}

int fusion_selected(const bmodel *m, int bond, int slot)
{
    if (!m || !m->build || slot < 0 || slot > 2) return 0;
    const fusion_slot &s = m->build->fusion[slot];
    if (s.fuse_bond < 0) return 0;
    if (bond == s.fuse_bond) return 2;
    // Unused entries hold -1, so without this test a negative bond would match them.
    if (bond < 0) return 0;
    if (bond == s.branch_a || bond == s.branch_b) return 1;
    for (int k = 0; k < 5; ++k)
        if (bond == s.term_a[k] || bond == s.term_b[k]) return 1;
    return 0;
}

// Moves the last atom into the gap, and returns the change so that callers can renumber indexes of
// their own. Removing atom 2 of 6 turns atom 5 into atom 2, and a bond (5,1) into (2,1).
removal remove_atom_in_fragment(model *m, int atom)
{
    if (!m) return {};
    if (atom < 0 || atom >= m->nr_atoms) {
        fprintf(stderr, "Removing out of range atom#%d NR_ATOMS=%d\n", atom, m->nr_atoms);
        return {};
    }
    int last = m->nr_atoms - 1;
    m->nr_atoms = last;
    m->atom_type[atom] = m->atom_type[last];
    m->sybyl_type[atom] = m->sybyl_type[last];
    m->uff_type[atom] = m->uff_type[last];
    copy_coords(m->atom_coords[atom], m->atom_coords[last]);
    m->atom_type[last] = -1;
    // The bonds of the removed atom must go before the renumbering below; afterwards they could
    // not be told from those of the moved atom.
    for (int b = 0; b < m->nr_bonds;) {
        if (m->bonds[b][0] == atom || m->bonds[b][1] == atom) {
            remove_bond(&m->nr_bonds, m->bonds, b, nullptr);
            // remove_bond has put another row at b, which must be tested too, so the scan does not
            // simply move on.
            b = 0;
        } else {
            ++b;
        }
    }
    const removal moved{atom, last};
    for (int b = 0; b < m->nr_bonds; ++b)
        for (int k = 0; k < 2; ++k) m->bonds[b][k] = moved(m->bonds[b][k]);
    return moved;
}

}  // namespace velmol
