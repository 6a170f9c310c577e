// The builder molecule's geometry constraints as the constraints window
// edits them.
#include "velmol/builder/constraints.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/numbers.h"
#include "velmol/core/internal.h"

namespace velmol {

// A name's position is its kind code: position_of returns the index and pending_type_choices reads
// entry atoms - 1. Reordering the entries would therefore change what a stored kind means, and the
// lookup accepts only the exact spelling used here.
const char *const constraint_type_names[7] = {"Freeze Atom", "Strech", "Bend", "Torsion",
                                              "Out-p-bend",  "Linc",   "Linp"};
const char *const constraint_axis_names[7] = {"X", "Y", "Z", "XY", "XZ", "YZ", "XYZ"};
const char *const constraint_group_names[10] = {"", "C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9"};

const char *const constraints_intro_text =
    "\n\nUse [LMB]+[CNTRL] in the DEFAULT mode to select atoms\nfor geometry optimization "
    "constraints.  Selecting empty\nspace clears current selection.";
const char *const constraints_more_text =
    "\n\nUse [LMB]+[CNTRL] in the DEFAULT mode to select\natoms for more constraints.";

// The hint names what one more atom would make possible, so picked = 1 gives the stretch text,
// what[0], and picked = 3 the text for the four-atom kinds. The range check also keeps the index
// inside the table.
std::string constraint_next_atom_text(int picked)
{
    static const char *const what[3] = {"a strech constraint.", "a bend constraint.",
                                        "a torsion or out of plane bend  constraint."};
    if (picked < 1 || picked > 3) return "";
    return std::string("\n\nUse [LMB]+[CNTRL] in the DEFAULT mode to select\nan atom for ") +
           what[picked - 1];
}

int constraint_atom_count(int kind)
{
    // The range test comes first because the last branch gives 4 to whatever is left. The result
    // bounds loops over the four atom slots, so it must not exceed 4.
    if (kind < CONSTR_FIX || kind > CONSTR_LINP) return 0;
    return kind == CONSTR_FIX ? 1 : kind == CONSTR_STRE ? 2 : kind == CONSTR_BEND ? 3 : 4;
}

// Exact, case-sensitive search shared by the three name lookups. The -1 for a null or unknown name
// lets each caller choose its own fallback.
static int position_of(const char *name, const char *const *names, int count)
{
    if (!name) return -1;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(name, names[i]) == 0) return i;
    return -1;
}

int constraint_kind_of_name(const char *name)
{
    return position_of(name, constraint_type_names, 7);
}

int constraint_axis_of_name(const char *name)
{
    int a = position_of(name, constraint_axis_names, 7);
    // Code 6 is "XYZ", so an unrecognised axis text freezes the atom in all three directions.
    return a < 0 ? 6 : a;
}

int constraint_group_of_name(const char *name)
{
    int g = position_of(name, constraint_group_names, 10);
    return g < 0 ? 0 : g;
}

int constraint_number(const char *text, double *value, int kind, const char *what, std::string *message)
{
    // The reader gets value directly, so callers that pass a stored field rely on a refused text
    // leaving it alone.
    if (read_typed_number(text, -VEL_MAX_COORDINATE, VEL_MAX_COORDINATE, value) == TYPED_OK) {
        if (message) message->clear();
        return 1;
    }
    if (message) {
        // The comparison relies on the kinds being ordered with freeze and stretch below all the
        // angles. The default kind of -1, used for factors, gives no unit, as does a freeze.
        const char *unit = kind == CONSTR_STRE ? " Angstrom" : kind > CONSTR_STRE ? " degrees" : "";
        *message = typed_number_message(what, -VEL_MAX_COORDINATE, VEL_MAX_COORDINATE, unit);
    }
    return 0;
}

double constraint_clamped(int kind, double value)
{
    // NaN and infinities become 0 before the switch, since NaN would pass every range comparison
    // below unclamped and cannot be converted to int.
    if (!std::isfinite(value)) value = 0;
    switch (kind) {
        case CONSTR_FIX:
            // The fraction is cut off, so 2.7 gives axis code 2, while 7 or -1 falls back to 6,
            // all axes.
            return value >= 0 && value <= 6 ? (double)(int)value : 6;
        case CONSTR_STRE:
            return value < 0 ? 0 : value;
        case CONSTR_BEND:
            return value < 0 ? 0 : value > 180 ? 180 : value;
        default:
            // Angles of the four-atom kinds are held at the limits and not wrapped: 190 becomes
            // 180, and -200 becomes -180.
            return value < -180 ? -180 : value > 180 ? 180 : value;
    }
}

std::string constraint_value_text(double value)
{
    char t[64];
    std::snprintf(t, sizeof t, "%.4lf", value);
    return t;
}

// Guards each access to constraints[nr_constr]. The count doubles as the index of the pending
// slot, so it has to be a valid table index itself.
static bool pending_exists(const build *b)
{
    return b && b->nr_constr >= 0 && b->nr_constr < MAX_CONSTR;
}

int pending_constraint_atoms(const bmodel *m)
{
    if (!m || !pending_exists(m->build)) return 0;
    const constraint &c = m->build->constraints[m->build->nr_constr];
    // Counting stops at the first negative entry, so atoms {5, 2, -1, 7} count as 2 and the 7 is
    // ignored.
    int n = 0;
    while (n < 4 && c.atoms[n] >= 0) ++n;
    return n;
}

std::string constraint_atom_label(const bmodel *m, int atom)
{
    if (!m || atom < 0 || atom >= m->nr_atoms) return "ERR";
    // The element code comes from atom_type and is checked before it indexes the name table, so a
    // code outside the table shows as "ERR" too.
    int e = m->atom_type[atom];
    if (e < 0 || e >= config_num) return "ERR";
    std::string s;
    // The cast is needed because toupper is undefined for negative char values.
    s += (char)std::toupper((unsigned char)config_elements.config_name[e][0]);
    // A one-letter element has a blank or a terminator as its second character, which must not get
    // into the label. Atom index 11 of element "C" then reads "C12", as the shown numbers start at
    // 1.
    if (config_elements.config_name[e][1] != ' ' && config_elements.config_name[e][1] != '\0')
        s += config_elements.config_name[e][1];
    return s + std::to_string(atom + 1);
}

std::string constraint_atoms_text(const bmodel *m, int slot)
{
    if (!m || !m->build || slot < 0 || slot >= MAX_CONSTR) return "";
    const constraint &c = m->build->constraints[slot];
    // The pending slot's kind says nothing about its picks: empty_slot sets it to a freeze and it
    // stays so until constraint_add. Its atoms are therefore counted, while a stored slot's number
    // follows from its kind.
    int n = slot == m->build->nr_constr ? pending_constraint_atoms(m) : constraint_atom_count(c.kind);
    std::string t;
    for (int k = 0; k < n; ++k) {
        if (k) t += ", ";
        t += constraint_atom_label(m, c.atoms[k]);
    }
    return t;
}

std::vector<const char *> constraint_type_choices(int kind, int composites, int group)
{
    const char *const *n = constraint_type_names;
    if (kind >= CONSTR_FIX && kind <= CONSTR_BEND) return {n[kind]};
    // Both conditions are needed: a grouped row keeps all four names while composites are off. The
    // caller should run group_linear_bends_to_torsions when they are on, or a row's current kind
    // could be absent from its own choices.
    if (composites && group) return {n[CONSTR_TORS], n[CONSTR_OUTP]};
    return {n[CONSTR_TORS], n[CONSTR_OUTP], n[CONSTR_LINC], n[CONSTR_LINP]};
}

std::vector<const char *> pending_type_choices(int atoms)
{
    // One, two and three atoms map to freeze, stretch and bend because those are the first three
    // kinds in order.
    if (atoms >= 1 && atoms <= 3) return {constraint_type_names[atoms - 1]};
    if (atoms == 4) return constraint_type_choices(CONSTR_TORS, 0, 0);
    return {};
}

int constraints_grouped(const bmodel *m)
{
    if (!m || !m->build) return 0;
    // The loop stops before the pending slot, and the second limit keeps a count larger than the
    // table from reading past its end.
    for (int i = 0; i < m->build->nr_constr && i < MAX_CONSTR; ++i)
        if (m->build->constraints[i].group) return 1;
    return 0;
}

int group_linear_bends_to_torsions(bmodel *m, int composites)
{
    if (!m || !m->build || !composites) return 0;
    int changed = 0;
    for (int i = 0; i < m->build->nr_constr && i < MAX_CONSTR; ++i) {
        constraint &c = m->build->constraints[i];
        if (c.group && (c.kind == CONSTR_LINC || c.kind == CONSTR_LINP)) {
            // Only the kind changes; group, atoms, value and factor stay with the row.
            c.kind = CONSTR_TORS;
            ++changed;
        }
    }
    return changed;
}

// The measure of the pending atoms by their number.
static double measure(const bmodel *m, const int *a, int n)
{
    switch (n) {
        case 1:
            // For a single atom the value is an axis code, not a length: 6 stands for "XYZ".
            return 6;
        case 2:
            return bdistance(m, a[0], a[1]) * BOHR_TO_ANG;
        case 3:
            return b_vel_style_bend(m, a[0], a[1], a[2]);
        default:
            // Reached with four atoms only, since set_constraint_data has ruled out zero and the
            // count stops at 4.
            return b_vel_style_torsion(m, a[0], a[1], a[2], a[3]);
    }
}

int set_constraint_data(bmodel *m)
{
    if (!m || !pending_exists(m->build)) return 0;
    build *b = m->build;
    constraint &c = b->constraints[b->nr_constr];
    // This must look at the slot before the picks are copied into it. An empty slot means a new
    // constraint, so older picks in entries 1 to 3 are dropped and only the newest, in entry 0,
    // starts it.
    if (c.atoms[0] < 0)
        for (int k = 1; k < 4; ++k) m->pick_atoms[k] = -1;
    for (int k = 0; k < 4; ++k) c.atoms[k] = m->pick_atoms[k];
    if (c.atoms[0] < 0) return 0;
    // A pick queue may hold atoms a removal has unset: only the leading
    // atoms count.
    int n = pending_constraint_atoms(m);
    // Clears what follows the first gap, so picks {8, -1, 3, 2} leave the slot with atom 8 alone
    // and the value measured from it.
    for (int k = n; k < 4; ++k) c.atoms[k] = -1;
    c.value = measure(m, c.atoms, n);
    b->constr_sel = b->nr_constr;
    return 1;
}

// The neutral state of a slot: -1 marks an unused atom and a factor of 1.0 is the default. Since
// pending_constraint_atoms counts up to the first negative atom, an emptied slot counts as having
// no picks.
static void empty_slot(constraint &c)
{
    c.kind = CONSTR_FIX;
    for (int k = 0; k < 4; ++k) c.atoms[k] = -1;
    c.value = 0;
    c.comp_value = 1.0;
    c.group = 0;
}

int constraint_add(bmodel *m, const char *type_name, const char *value_text, std::string *message)
{
    if (!m || !pending_exists(m->build)) return -1;
    int kind = constraint_kind_of_name(type_name);
    if (kind < 0) {
        std::fputs("Unknown constraint type!\n", stderr);
        return 0;
    }
    build *b = m->build;
    const int n = pending_constraint_atoms(m);
    // More atoms than the kind needs are accepted here; the surplus is cut off below.
    if (n == 0 || n < constraint_atom_count(kind)) return -1;
    // The pending slot must stay behind the stored ones inside the table.
    if (b->nr_constr + 1 >= MAX_CONSTR) return -2;
    double typed = 0;
    // The number is read before the slot is touched, so a refused text leaves the pending row and
    // its picks intact for another try.
    if (kind != CONSTR_FIX && !constraint_number(value_text, &typed, kind, "The value", message)) return -3;
    constraint &c = b->constraints[b->nr_constr];
    c.kind = kind;
    c.comp_value = 1.0;
    c.value = kind == CONSTR_FIX ? constraint_axis_of_name(value_text) : constraint_clamped(kind, typed);
    // Drops the surplus picks: a bend added with four atoms picked keeps atoms 0 to 2.
    for (int k = constraint_atom_count(kind); k < 4; ++k) c.atoms[k] = -1;
    b->modified = 1;
    b->nr_constr++;
    // The count has just grown, so this prepares the next pending slot. With the pick queue
    // emptied as well, the next pick starts a new constraint instead of extending the stored one.
    empty_slot(b->constraints[b->nr_constr]);
    for (int k = 0; k < 4; ++k) m->pick_atoms[k] = -1;
    return 1;
}

int constraint_remove(bmodel *m, int index)
{
    if (!m || !m->build) return 0;
    build *b = m->build;
    if (index < 0 || index >= b->nr_constr || index >= MAX_CONSTR) return 0;
    const int pending = b->nr_constr;
    if (index == b->nr_constr - 1) {
        // The freed slot is the new pending one; an unfinished pick goes.
        empty_slot(b->constraints[index]);
    } else {
        // The pending slot moves along with the stored ones. With 5 stored and index 1 removed,
        // slots 2 to 5 move to 1 to 4, and slot 4 holds the unfinished pick once the count is 4.
        for (int i = index; i < pending && i + 1 < MAX_CONSTR; ++i) b->constraints[i] = b->constraints[i + 1];
    }
    // Clears the old pending position, which would otherwise still hold a copy of the slot that
    // moved down.
    if (pending < MAX_CONSTR) empty_slot(b->constraints[pending]);
    b->nr_constr--;
    // The mark follows its row: removing the marked row clears it, and removing an earlier one
    // lowers it by one. A marked pending slot stays marked, since its index falls along with the
    // count.
    if (b->constr_sel == index)
        b->constr_sel = -1;
    else if (b->constr_sel > index)
        b->constr_sel--;
    b->modified = 1;
    return 1;
}

void constraints_clear(bmodel *m)
{
    if (!m || !m->build) return;
    build *b = m->build;
    // The pending slot at index nr_constr is included, held to the last table entry should the
    // count reach the table's size.
    const int last = b->nr_constr < MAX_CONSTR ? b->nr_constr : MAX_CONSTR - 1;
    for (int i = 0; i <= last; ++i) empty_slot(b->constraints[i]);
    b->nr_constr = 0;
    b->constr_sel = -1;
    b->modified = 1;
}

// Gives the row edits access to stored slots only; the pending slot is refused. The pointer leads
// into the build record, so it refers to another constraint once a removal shifts the rows.
static constraint *stored(bmodel *m, int index)
{
    if (!m || !m->build || index < 0 || index >= m->build->nr_constr || index >= MAX_CONSTR) return nullptr;
    return &m->build->constraints[index];
}

int constraint_type_changed(bmodel *m, int index, const char *name)
{
    constraint *c = stored(m, index);
    int kind = constraint_kind_of_name(name);
    if (!c || kind < 0) return 0;
    // The atoms stay as they are. This fits the names constraint_type_choices offers, which all
    // need the row's current number of atoms.
    c->kind = kind;
    m->build->constr_sel = index;
    return 1;
}

int constraint_value_changed(bmodel *m, int index, const char *text, std::string *message)
{
    if (message) message->clear();
    constraint *c = stored(m, index);
    if (!c) return 0;
    if (c->kind == CONSTR_FIX) {
        // A freeze has no text to refuse, as an unknown axis name becomes code 6.
        c->value = constraint_axis_of_name(text);
        return 1;
    }
    double v;
    if (!constraint_number(text, &v, c->kind, "The value", message)) return 0;
    c->value = constraint_clamped(c->kind, v);
    return 1;
}

int constraint_factor_changed(bmodel *m, int index, const char *text, std::string *message)
{
    if (message) message->clear();
    constraint *c = stored(m, index);
    if (!c) return 0;
    // The factor is written straight into the row and is not clamped, since it is neither a length
    // nor an angle. The kind of -1 leaves the unit out of the message.
    return constraint_number(text, &c->comp_value, -1, "The factor", message);
}

int constraint_group_changed(bmodel *m, int index, const char *name, int composites)
{
    constraint *c = stored(m, index);
    // frozen atoms take part in no group
    if (!c || c->kind == CONSTR_FIX) return 0;
    c->group = constraint_group_of_name(name);
    if (composites && c->group && (c->kind == CONSTR_LINC || c->kind == CONSTR_LINP)) {
        c->kind = CONSTR_TORS;
        // The result reports a changed kind, so that the caller can refresh the row's type;
        // storing a group alone gives 0.
        return 1;
    }
    return 0;
}

int pending_type_changed(bmodel *m, const char *name)
{
    if (!m || !pending_exists(m->build)) return 0;
    int kind = constraint_kind_of_name(name);
    // Only these two kinds are measured here; for fewer atoms set_constraint_data has already
    // measured the value.
    if (kind != CONSTR_TORS && kind != CONSTR_OUTP) return 0;
    if (pending_constraint_atoms(m) < 4) return 0;
    build *b = m->build;
    constraint &c = b->constraints[b->nr_constr];
    const int *a = c.atoms;
    // The new kind is not stored in the slot: only the value shown changes, and constraint_add
    // takes the kind from the type name it is given.
    c.value = kind == CONSTR_TORS ? b_vel_style_torsion(m, a[0], a[1], a[2], a[3])
                                  : boutp(m, a[0], a[1], a[2], a[3]);
    b->constr_sel = b->nr_constr;
    return 1;
}

}  // namespace velmol
