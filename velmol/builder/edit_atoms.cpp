#include "velmol/builder/edit_atoms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "velmol/builder/edit_common.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/builder/selection.h"
#include "velmol/core/topology.h"
#include "velmol/core/typing.h"
#include "velmol/builder/undo.h"

namespace velmol {

using namespace velmol;

namespace {

// The message routine the program (or a test) installs, with its data.
struct message_handler {
    builder_message_fn fn = nullptr;
    void *data = nullptr;
} messages;

}  // namespace

void set_builder_message_handler(builder_message_fn fn, void *data)
{
    messages.fn = fn;
    messages.data = data;
}

void builder_message(const char *text, const char *title, int type)
{
    if (messages.fn)
        messages.fn(text, title, type, messages.data);
    else
        fputs(text, stderr);
}

double open_valence_cap_length(void)
{
    return config_elements.bond_len[ELEM_OO] * ANG_TO_BOHR + 0.6;
}

static bool valid_atom(const bmodel *m, int a)
{
    return m && a >= 0 && a < m->nr_atoms;
}

// Bonds holding the atom, ascending, over all rows.
static std::vector<int> bonds_of(const bmodel *m, int atom)
{
    std::vector<int> list;
    for (int j = 0; j < m->nr_bonds; j++)
        if (m->bonds[j][0] == atom || m->bonds[j][1] == atom) list.push_back(j);
    return list;
}

// Room for `atoms` more atoms and `bonds` more bonds.
static bool make_room(bmodel *m, int atoms, int bonds)
{
    if (m->nr_atoms + atoms <= m->max_atoms && m->nr_bonds + bonds <= m->max_bonds) return true;
    return reserve_model(m, m->nr_atoms + atoms - 1, m->nr_bonds + bonds - 1) == 1;
}

// Appends an atom with clear flags; -1 when the molecule cannot grow.
static int append_atom(bmodel *m, int elem, int sybyl, int uff, const double *xyz)
{
    if (!make_room(m, 1, 0)) return -1;
    int i = m->nr_atoms++;
    m->atom_type[i] = elem;
    m->sybyl_type[i] = sybyl;
    m->uff_type[i] = uff;
    for (int k = 0; k < 3; k++) m->atom_coords[i][k] = xyz[k];
    if (m->build) {
        if (m->build->sel_full) m->build->sel_full[i] = 0;
        if (m->build->hidden) m->build->hidden[i] = 0;
    }
    return i;
}

// ------------------------------------------------------------ numbering

static void follow(int *value, const removal &r)
{
    *value = r(*value);
}

static bool names_atom(const constraint &c, int atom)
{
    for (int k = 0; k < 4; k++)
        if (c.atoms[k] == atom) return true;
    return false;
}

// Removes stored constraint j; the later ones and the pending one move down.
static void drop_constraint(build *b, int j)
{
    int last = b->nr_constr < MAX_CONSTR ? b->nr_constr : MAX_CONSTR - 1;
    for (int i = j; i < last; i++) b->constraints[i] = b->constraints[i + 1];
    b->nr_constr--;
    int old_pending = b->nr_constr + 1;
    if (old_pending < MAX_CONSTR) {
        constraint &c = b->constraints[old_pending];
        c.kind = 0;
        for (int k = 0; k < 4; k++) c.atoms[k] = -1;
        c.value = 0;
        c.comp_value = 1.0;
        c.group = 0;
    }
    if (b->constr_sel == j)
        b->constr_sel = -1;
    else if (b->constr_sel > j)
        b->constr_sel--;
}

void renumber_stored_atoms(bmodel *m, const removal &r)
{
    if (!m || r.gone < 0) return;
    for (int k = 0; k < 4; k++) follow(&m->pick_atoms[k], r);
    build *b = m->build;
    if (!b) return;
    follow(&b->picked, r);
    follow(&b->insert_atom, r);
    follow(&b->orient_atom, r);
    follow(&b->coord_atom, r);
    follow(&b->moving, r);
    if (b->display)
        for (int k = 0; k < 3; k++) follow(&b->display->plane_atoms[k], r);
    // a constraint on a removed atom no longer means anything
    for (int j = b->nr_constr - 1; j >= 0; j--)
        if (names_atom(b->constraints[j], r.gone)) drop_constraint(b, j);
    int stored = b->nr_constr < MAX_CONSTR ? b->nr_constr + 1 : MAX_CONSTR;
    for (int j = 0; j < stored; j++)
        for (int k = 0; k < 4; k++) follow(&b->constraints[j].atoms[k], r);
}

// The same for bond numbers. A fusion slot that held the removed bond is
// emptied.
static void renumber_stored_bonds(bmodel *m, const removal &r)
{
    if (r.gone < 0) return;
    for (int k = 0; k < 3; k++) follow(&m->pick_bonds[k], r);
    build *b = m->build;
    if (!b) return;
    follow(&b->preset_bond, r);
    for (int k = 0; k < 3; k++) follow(&b->chiral_bonds[k], r);
    tool_slots &t = b->tool_slots;
    follow(&t.len_bond, r);
    for (int k = 0; k < 2; k++) follow(&t.angle_bonds[k], r);
    for (int k = 0; k < 3; k++) {
        follow(&t.torsion_bonds[k], r);
        follow(&t.rab_bonds[k], r);
    }
    for (int s = 0; s < 3; s++) {
        fusion_slot &f = b->fusion[s];
        std::vector<int *> all{&f.fuse_bond, &f.branch_a, &f.branch_b};
        for (int i = 0; i < 5; i++) {
            all.push_back(&f.term_a[i]);
            all.push_back(&f.term_b[i]);
        }
        bool lost = false;
        for (int *v : all)
            if (*v == r.gone) lost = true;
        if (lost) {
            f.fuse_bond = -1;
            for (int i = 0; i < 5; i++) f.term_a[i] = f.term_b[i] = -1;
            f.count_a = f.count_b = 0;
            f.branch_a = f.branch_b = -1;
            continue;
        }
        for (int *v : all) follow(v, r);
    }
}

removal drop_bond(bmodel *m, int k)
{
    if (!m) return {};
    const removal r = remove_bond(&m->nr_bonds, m->bonds, k, m->build ? m->build->bond_sel_full : nullptr);
    renumber_stored_bonds(m, r);
    return r;
}

// ------------------------------------------------------------ edits

int insert_model(bmodel *m, const model *s, const double *point)
{
    if (!m || !s || !point || !m->build) return 0;
    if (m->nr_atoms + s->nr_atoms > BUILDER_MAX_ATOMS) {
        builder_message("Exceeded the maximum number of atoms!\n", "Too many atoms", 3);
        return 0;
    }
    if (!make_room(m, s->nr_atoms, s->nr_bonds)) {
        printf("Error resizing the model.");
        fflush(stdout);
        return 0;
    }
    int n = m->nr_atoms;
    for (int i = 0; i < s->nr_atoms; i++) {
        double xyz[3];
        for (int k = 0; k < 3; k++) xyz[k] = s->atom_coords[i][k] + point[k];
        append_atom(m, s->atom_type[i], s->sybyl_type[i], s->uff_type[i], xyz);
    }
    for (int j = 0; j < s->nr_bonds; j++) add_bond(m, n + s->bonds[j][0], n + s->bonds[j][1], s->bonds[j][2]);
    deselect_all(m);
    for (int i = n; i < m->nr_atoms; i++) m->build->sel_full[i] = 1;
    return 1;
}

// Steps 2 and 3 of a replacement: the types, the atom alone selected, and
// a lone bond at the new element's standard length.
static void give_types(bmodel *m, int k, int elem, int sybyl, int uff)
{
    m->atom_type[k] = elem;
    m->sybyl_type[k] = sybyl;
    m->uff_type[k] = uff;
    m->build->sel_full[k] = 1;
    std::vector<int> bl = bonds_of(m, k);
    if (bl.size() == 1) optimize_bond(m, bl[0]);
}

void replace_atom(bmodel *m, int atom)
{
    if (!m || !m->build || !m->build->sel_full || atom < 0) return;
    if (atom >= m->nr_atoms) {
        fprintf(stderr, "Attempted to replace an atom # > total atoms #\n");
    } else {
        const build_disp_opt *d = m->build->display;
        memset(m->build->sel_full, 0, (size_t)m->nr_atoms);
        give_types(m, atom, d ? d->cur_element : 5, d ? d->cur_sybyl : 32, d ? d->cur_uff : 0);
        retype_atoms(m, {atom});
    }
    set_modified(m);
}

void replace_atom_with(bmodel *m, int atom, const model *segment)
{
    if (!valid_atom(m, atom) || !m->build || !m->build->sel_full || !segment || segment->nr_atoms < 1) return;
    deselect_all(m);
    give_types(m, atom, segment->atom_type[0], segment->sybyl_type[0], segment->uff_type[0]);
    retype_atoms(m, {atom});
    set_modified(m);
}

namespace {

// retype_atoms; with afresh the listed atoms start untyped, so that where
// the rules decide nothing they become unknown instead of keeping a type.
void retype(bmodel *m, const std::vector<int> &atoms, bool afresh)
{
    if (!m || m->nr_atoms <= 0 || atoms.empty()) return;
    std::vector<int> found((size_t)m->nr_atoms), given((size_t)m->nr_atoms);
    for (int ff = 0; ff < 2; ++ff) {
        int *types = ff == 0 ? m->sybyl_type : m->uff_type;
        given.assign(types, types + m->nr_atoms);
        if (afresh)
            for (int k : atoms)
                if (valid_atom(m, k)) given[(size_t)k] = ff == 0 ? SYBYL_UNKNOWN : UFF_UNKNOWN;
        // The rules type an atom from its own element and bonds, so typing
        // the whole molecule from its present types and taking the listed
        // atoms' results leaves every other atom as the user has it.
        if (tamo_ffld_atom_type(m->atom_coords, m->nr_atoms, m->atom_type, given.data(), m->bonds,
                                m->nr_bonds, ff, 1, found.data()) == -1)
            continue;
        for (int k : atoms)
            if (valid_atom(m, k) && !is_dummy(m, k)) types[k] = found[(size_t)k];
    }
}

}  // namespace

void retype_atoms(bmodel *m, const std::vector<int> &atoms)
{
    retype(m, atoms, false);
}

void set_bond_order(bmodel *m, int bond, int order)
{
    if (!m || bond < 0 || bond >= m->nr_bonds) return;
    m->bonds[bond][2] = order;
    // Both ends are typed afresh from the new order: a type the old order
    // gave (the C.1 of a triple bond) must not outlive it where the rules
    // type nothing for the new one (a Sybyl carbon whose highest bond is
    // amide), so such an end becomes unknown, as in a molecule read from a
    // file; the two ends' types depend on the bonds alone, not on the
    // orders the bond had before.
    retype(m, {m->bonds[bond][0], m->bonds[bond][1]}, true);
    uff_check_aromatic_or_amide(m, bond);
    sybyl_check_aromatic_or_amide(m, bond);
    set_modified(m);
}

int add_bond(bmodel *m, int a, int b, int order)
{
    if (!m) return -1;
    int existing = -1;
    for (int j = 0; j < m->nr_bonds && existing < 0; j++)
        if ((m->bonds[j][0] == a && m->bonds[j][1] == b) || (m->bonds[j][0] == b && m->bonds[j][1] == a))
            existing = j;
    if (existing < 0) {
        set_modified(m);
        if (!valid_atom(m, a) || !valid_atom(m, b) || a == b) return -1;
        if (!make_room(m, 0, 1)) {
            fprintf(stderr, "add_bond error allocated bonds=%d total bonds=%d.\n", m->max_bonds, m->nr_bonds);
            return -1;
        }
        int j = m->nr_bonds++;
        m->bonds[j][0] = a;
        m->bonds[j][1] = b;
        m->bonds[j][2] = order;
        if (m->build && m->build->bond_sel_full) m->build->bond_sel_full[j] = 0;
        return j;
    }
    int *row = m->bonds[existing];
    int old = row[2];
    if (old == BOND_AMIDE || old == BOND_AROMATIC) return existing;
    if (old < BOND_SINGLE || old > BOND_AROMATIC) {
        // an undetermined or special order has no multiplicity to add to
        row[2] = BOND_SINGLE;
    } else {
        if (old == BOND_TRIPLE) return existing;
        int raised = old + (order > 0 ? order : 0) + 1;
        // multiplicities add up to a triple bond and no further
        row[2] = raised > BOND_TRIPLE ? BOND_TRIPLE : raised;
    }
    // the two atoms take the types of their new order, as Bond Order gives them
    retype_atoms(m, {row[0], row[1]});
    set_modified(m);
    if (!m->build || !m->build->sel_full) return existing;
    int first = row[0], second = row[1];
    deselect_all(m);
    int n1 = t_branch_size(m, first, existing);
    deselect_all(m);
    int n2 = t_branch_size(m, second, existing);
    deselect_all(m);
    if (m->build->rot_side == 1) {
        int t = n1;
        n1 = n2;
        n2 = t;
    }
    t_branch_select(m, n1 > n2 ? second : first, existing);
    m->build->preset_bond = existing;
    select_info_bonds(m, existing);
    optimize_bond(m, existing);
    deselect_all(m);
    return existing;
}

int progressive_bond_order(int code)
{
    if (code < BOND_SINGLE || code >= BOND_AROMATIC) return BOND_SINGLE;
    return code + 1;
}

// Caps atom with an open valence placed first at `at`, bonded with the
// order, moved to the open-valence standard length.
static void cap_with_valence(bmodel *m, int atom, const double *at, int order)
{
    double xyz[3] = {at[0], at[1], at[2]};
    int v = append_atom(m, ELEM_OO, 32, 0, xyz);
    if (v < 0) return;
    m->build->sel_full[v] = 1;
    int j = add_bond(m, atom, v, order);
    if (j >= 0) optimize_bond(m, j);
    m->build->sel_full[v] = 0;
}

void break_bond(bmodel *m, int bond)
{
    if (!m || !m->build || !m->build->sel_full || bond < 0 || bond >= m->nr_bonds) return;
    int a = m->bonds[bond][0], b = m->bonds[bond][1], order = m->bonds[bond][2];
    drop_bond(m, bond);
    deselect_all(m);
    if (valid_atom(m, a) && valid_atom(m, b) && a != b) {
        double pa[3], pb[3];
        for (int k = 0; k < 3; k++) {
            pa[k] = m->atom_coords[a][k];
            pb[k] = m->atom_coords[b][k];
        }
        cap_with_valence(m, a, pb, order);
        cap_with_valence(m, b, pa, order);
    }
    set_modified(m);
}

removal remove_atom_force(bmodel *m, int k)
{
    if (!m) return {};
    set_modified(m);
    if (!valid_atom(m, k)) return {};
    const int last = m->nr_atoms - 1;
    const removal r{k, last};
    m->nr_atoms--;
    m->atom_type[k] = m->atom_type[last];
    m->sybyl_type[k] = m->sybyl_type[last];
    m->uff_type[k] = m->uff_type[last];
    for (int c = 0; c < 3; c++) m->atom_coords[k][c] = m->atom_coords[last][c];
    m->atom_type[last] = -1;
    for (int j = 0; j < m->nr_bonds;) {
        if (m->bonds[j][0] == k || m->bonds[j][1] == k)
            drop_bond(m, j);
        else
            j++;
    }
    for (int j = 0; j < m->nr_bonds; j++)
        for (int c = 0; c < 2; c++) m->bonds[j][c] = r(m->bonds[j][c]);
    if (build *b = m->build) {
        if (b->sel_full) {
            b->sel_full[k] = b->sel_full[last];
            if (last != k) b->sel_full[last] = 0;
        }
        if (b->hidden) {
            b->hidden[k] = b->hidden[last];
            if (last != k) b->hidden[last] = 0;
        }
    }
    renumber_stored_atoms(m, r);
    return r;
}

void remove_atom(bmodel *m, int k)
{
    if (!m) return;
    if (!valid_atom(m, k) || !m->build || !m->build->sel_full) {
        set_modified(m);
        return;
    }
    const build_disp_opt *d = m->build->display;
    if (d && d->build_mode == 1 && is_dummy(m, k)) {
        remove_atom_force(m, k);
        return;
    }
    for (int j : bonds_of(m, k)) {
        int o = m->bonds[j][0] == k ? m->bonds[j][1] : m->bonds[j][0];
        if (!valid_atom(m, o) || o == k || m->build->sel_full[o]) continue;
        if (!make_room(m, 1, 1)) break;
        int v = append_atom(m, ELEM_OO, 32, 0, m->atom_coords[k]);
        int nb = add_bond(m, v, o, m->bonds[j][2]);
        if (nb >= 0) optimize_bond_with_dummy(m, nb);
        set_modified(m);
    }
    remove_atom_force(m, k);
}

int delete_selected_atoms(bmodel *m)
{
    if (!m || !m->build || !m->build->sel_full) return 0;
    int count = 0;
    for (int i = 0; i < m->nr_atoms;) {
        if (m->build->sel_full[i]) {
            remove_atom(m, i);
            ++count;
            i = 0;
        } else {
            i++;
        }
    }
    return count;
}

int hydro_fill(bmodel *m, int report)
{
    if (!m || !m->build || !m->build->sel_full) return 0;
    int count = 0;
    for (int i = 0; i < m->nr_atoms; i++) {
        if (!is_dummy(m, i)) continue;
        std::vector<int> bl = bonds_of(m, i);
        if (bl.size() != 1 || m->bonds[bl[0]][2] != BOND_SINGLE) continue;
        memset(m->build->sel_full, 0, (size_t)m->nr_atoms);
        give_types(m, i, 0, 13, 1);
        set_modified(m);
        ++count;
    }
    deselect_all(m);
    if (count > 0) {
        set_modified(m);
        if (report) {
            char text[80];
            snprintf(text, sizeof text, "%d dummy atoms converted to Hydrogen\n", count);
            builder_message(text, "Hydrogen Fill", 0);
        }
        save_to_undo(m, UNDO_HYDROGEN_FILL);
    }
    return count;
}

void convert_undefined_bonds(model *m)
{
    if (!m) return;
    for (int j = 0; j < m->nr_bonds; j++)
        if (m->bonds[j][2] == BOND_UNDETERMINED) m->bonds[j][2] = BOND_SINGLE;
}

void set_sybyl_type(bmodel *m, int atom, int code)
{
    if (!valid_atom(m, atom)) return;
    int e = m->atom_type[atom], type = 32;
    if (e == 5 && code >= 3 && code <= 5)
        type = code == 3 ? 4 : code == 4 ? 2 : 1;
    else if (e == 6 && code >= 3 && code <= 5)
        type = code == 3 ? 7 : code == 4 ? 6 : 5;
    m->sybyl_type[atom] = type;
}

}  // namespace velmol
