// Bond detection and force-field atom typing of a molecule record.
#include "velmol/core/typing.h"

#include "util/alloc.h"
#include "velmol/core/connect.h"
#include "velmol/core/internal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace velmol {

// The index is the Sybyl type number kept in sybyl_type, and get_sybyl_type_num returns the first
// entry that begins with the name asked for. Order therefore matters twice: "S.O" has to stand
// before "S.O2", or a lookup of "S.O" would give the sulphone.
const char *const sybyl_config_name[33] = {
    "      undefined atom type",
    "C.3   carbon sp3",
    "C.2   carbon sp2",
    "C.ar  carbon aromatic",
    "C.1   carbon sp",
    "N.3   nitrogen sp3",
    "N.2   nitrogen sp2",
    "N.1   nitrogen sp",
    "O.3   oxygen sp3",
    "O.2   oxygen sp2",
    "S.3   sulphur sp3",
    "N.ar  nitrogen aromatic",
    "P.3   phosphorus sp3",
    "H     hydrogen",
    "Br    bromine",
    "Cl    chlorine",
    "F     fluorine",
    "I     iodine",
    "S.2   sulphur sp2",
    "N.pl3 nitrogen trigonal planar",
    "LP    lone pair",
    "Na    sodium",
    "K     potassium",
    "Ca    calcium",
    "Li    lithium",
    "Al    aluminium",
    "Du    dummy",
    "Si    silicon",
    "N.am  nitrogen amide",
    "S.O   sulphoxide sulphur",
    "S.O2  sulphone sulphur",
    "N4    nitrogen sp3 +ve charge",
    "OO    unknown atom type",
};

// The index is the number kept in uff_type, and the earliest match wins a lookup: "O_3" gives 16,
// and only the longer "O_3_z" gives 17. Moving an entry changes the meaning of type numbers
// already stored in models.
const char *const uff_config_name[128] = {
    "unknown ",
    "H_  hydrogen (linear)",
    "H_b  hydrogen (bridging)",
    "He4  helium square planar",
    "Li  lithium",
    "Be3  beryllium tetrahedral",
    "B_3  boron tetrahedral",
    "B_2  boron trigonal",
    "C_3  carbon sp3",
    "C_R  carbon aromatic",
    "C_2  carbon sp2",
    "C_1  carbon sp",
    "N_3  nitrogen sp3",
    "N_R  nitrogen aromatic",
    "N_2  nitrogen sp2",
    "N_1  nitrogen sp",
    "O_3  oxygen sp3",
    "O_3_z  oxygen sp3 (in zeolites)",
    "O_R  oxygen aromatic",
    "O_2  oxygen sp2",
    "O_1  oxygen sp",
    "F_  fluorine",
    "Ne4  neon square planar",
    "Na  sodium",
    "Mg3  magnesium tetrahedral",
    "Al3  aluminium tetrahedral",
    "Si3  silicon tetrahedral",
    "P_3+3  phosphorus(3) tetrahedral",
    "P_3+5  phosphorus(5) tetrahedral",
    "P_3+q  phosphorus(3) tetrahedral, 4-coordinate",
    "S_3+2  sulphur(2) tetrahedral",
    "S_3+4  sulphur(4) tetrahedral",
    "S_3+6  sulphur(6) tetrahedral",
    "S_R  sulphur aromatic",
    "S_2  sulphur sp2",
    "Cl  chlorine",
    "Ar4  argon square planar",
    "K_  potassium",
    "Ca6  calcium octahedral",
    "Sc3  scandium tetrahedral",
    "Ti3  titanium tetrahedral",
    "Ti6  titanium octahedral",
    "V_3  vanadium tetrahedral",
    "Cr6  chromium octahedral",
    "Mn6  manganese octahedral",
    "Fe3  iron tetrahedral",
    "Fe6  iron octahedral",
    "Co6  cobalt octahedral",
    "Ni4  nickel square planar",
    "Cu3  copper tetrahedral",
    "Zn3  zinc tetrahedral",
    "Ga3  gallium tetrahedral",
    "Ge3  germanium tetrahedral",
    "As3  arsenic tetrahedral",
    "Se3  selenium tetrahedral",
    "Br  bromine",
    "Kr4  krypton square planar",
    "Rb  rubidium",
    "Sr6  strontium octahedral",
    "Y_3  yttrium tetrahedral",
    "Zr3  zirconium tetrahedral",
    "Nb3  niobium tetrahedral",
    "Mo6  molybdenum octahedral",
    "Mo3  molybdenum tetrahedral",
    "Tc6  technetium octahedral",
    "Ru6  ruthenium octahedral",
    "Rh6  rhodium octahedral",
    "Pd4  palladium square planar",
    "Ag1  silver linear",
    "Cd3  cadmium tetrahedral",
    "In3  indium tetrahedral",
    "Sn3  tin tetrahedral",
    "Sb3  antimony tetrahedral",
    "Te3  tellurium tetrahedral",
    "I_  iodine",
    "Xe4  xenon square planar",
    "Cs  caesium",
    "Ba6  barium octahedral",
    "La3  lanthanum tetrahedral",
    "Ce6  cerium octahedral",
    "Pr6  praseodymium octahedral",
    "Nd6  neodymium octahedral",
    "Pm6  promethium octahedral",
    "Sm6  samarium octahedral",
    "Eu6  europium octahedral",
    "Gd6  gadolinium octahedral",
    "Tb6  terbium octahedral",
    "Dy6  dysprosium octahedral",
    "Ho6  holmium octahedral",
    "Er6  erbium octahedral",
    "Tm6  thulium octahedral",
    "Yb6  ytterbium octahedral",
    "Lu6  lutetium octahedral",
    "Hf3  hafnium tetrahedral",
    "Ta3  tantalum tetrahedral",
    "W_6  tungsten octahedral",
    "W_3+4  tungsten(4) tetrahedral",
    "W_3+6  tungsten(6) tetrahedral",
    "Re6  rhenium octahedral",
    "Re3  rhenium tetrahedral",
    "Os6  osmium octahedral",
    "Ir6  iridium octahedral",
    "Pt4  platinum square planar",
    "Au4  gold square planar",
    "Hg1  mercury linear",
    "Tl3  thallium tetrahedral",
    "Pb3  lead tetrahedral",
    "Bi3  bismuth tetrahedral",
    "Po3  polonium tetrahedral",
    "At  astatine",
    "Rn4  radon square planar",
    "Fr  francium",
    "Ra6  radium octahedral",
    "Ac6  actinium octahedral",
    "Th6  thorium octahedral",
    "Pa6  protactinium octahedral",
    "U_6  uranium octahedral",
    "Np6  neptunium octahedral",
    "Pu6  plutonium octahedral",
    "Am6  americium octahedral",
    "Cm6  curium octahedral",
    "Bk6  berkelium octahedral",
    "Cf6  californium octahedral",
    "Es6  einsteinium octahedral",
    "Fm6  fermium octahedral",
    "Md6  mendelevium octahedral",
    "No6  nobelium octahedral",
    "Lr6  lawrencium octahedral",
};

namespace {

const char *k_bond_mem = "Cannot allocate memory for bonds!\n";

// Compares the first n characters of name, so n = 0 matches any text; an empty name therefore hits
// entry 0 in both lookups. The casts are needed because tolower is undefined for negative char
// values.
bool prefix_ci(const char *text, const char *name, size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        if (!text[k]) return false;
        if (tolower((unsigned char)text[k]) != tolower((unsigned char)name[k])) return false;
    }
    return true;
}

// Element indexes are atomic numbers minus one (hydrogen 0, carbon 5), so 0 to 112 stands for
// atomic numbers 1 to 113. ref_length relies on this check before it indexes the element tables.
bool valid_element(int e)
{
    return e >= 0 && e < 113;
}

// Reference length of the distance test (single precision, bohr).
float ref_length(int e)
{
    if (!valid_element(e)) return config_elements.bond_len[0];
    const char *s = config_elements.config_name[e];
    // Entries whose names begin with "oo" or "lp", in any case, take the length of entry 0
    // whatever their own table value is.
    if ((tolower((unsigned char)s[0]) == 'o' && tolower((unsigned char)s[1]) == 'o') ||
        (tolower((unsigned char)s[0]) == 'l' && tolower((unsigned char)s[1]) == 'p'))
        return config_elements.bond_len[0];
    // A zero in the table means no length is given; entry 0 stands in, because a zero factor would
    // make the product in make_connection zero and the atom could never bond.
    return config_elements.bond_len[e] == 0.0f ? config_elements.bond_len[0] : config_elements.bond_len[e];
}

// Atomic numbers and Angstrom coordinates of the record's atoms.
void prepare(double **coords, int n, const int *atom_type, std::vector<int> &anum, std::vector<double> &xyz)
{
    // The connectivity routines get atomic numbers and one flat array: carbon's index 5 becomes 6,
    // and atom i occupies xyz[3i] to xyz[3i+2].
    anum.resize(n);
    xyz.resize(3 * (size_t)n);
    for (int i = 0; i < n; ++i) {
        anum[i] = atom_type[i] + 1;
        for (int k = 0; k < 3; ++k) xyz[3 * i + k] = coords[i][k] * BOHR_TO_ANG;
    }
}

}  // namespace

// May replace m->bonds, so a row pointer taken before the call must not be used after it. Both
// allocations are made before any field of the model changes, which lets each failure path return
// with rows, flags and max_bonds still in agreement.
int reserve_bond_rows(model *m, int need)
{
    if (!m) return 0;
    if (need <= m->max_bonds && m->bonds) return 1;
    // Capacity grows from the present size in whole steps, so adding bonds one at a time doesn't
    // reallocate on each call. If need already fits but no rows exist, want stays at max_bonds.
    long want = m->max_bonds;
    while (want < need) want += MODEL_BOND_STEP;
    if (want > 0x7fffffffL) return 0;
    unsigned char *flags = nullptr;
    if (m->build) {
        // The flags come first because a failed calloc can simply return here, whereas grown rows
        // could not be put back. Zero filling leaves the added rows unselected.
        flags = static_cast<unsigned char *>(calloc((size_t)want, 1));
        if (!flags) return 0;
    }
    int **rows = grow_2d_int_block(m->bonds, m->max_bonds, (int)want, 3);
    if (!rows) {
        free(flags);
        return 0;
    }
    if (m->build) {
        if (m->build->bond_sel_full && m->max_bonds > 0)
            memcpy(flags, m->build->bond_sel_full, (size_t)m->max_bonds);
        // The old flags can go only now that their first max_bonds entries are copied; max_bonds
        // itself is updated last since the copy needs the old value.
        free(m->build->bond_sel_full);
        m->build->bond_sel_full = flags;
    }
    m->bonds = rows;
    m->max_bonds = (int)want;
    return 1;
}

// A short name takes the first type that fits: "C" gives 8 (C_3), "C_R" gives 9. Result 0 can mean
// either no match or a match with entry 0.
int get_uff_type_num(const char *name)
{
    if (!name) return 0;
    size_t n = strlen(name);
    for (int t = 0; t < 128; ++t)
        if (prefix_ci(uff_config_name[t], name, n)) return t;
    return 0;
}

// Entry 0 is a valid match but is reported as 32, so callers see one number for unknown. For
// example, "N" gives 5 (N.3) and "N.ar" gives 11.
int get_sybyl_type_num(const char *name)
{
    if (!name) return SYBYL_UNKNOWN;
    size_t n = strlen(name);
    for (int t = 0; t < 33; ++t)
        if (prefix_ci(sybyl_config_name[t], name, n)) return t == 0 ? SYBYL_UNKNOWN : t;
    return SYBYL_UNKNOWN;
}

// The reference is the geometric mean of the two lengths, and a pair bonds while the distance
// stays below reference / 0.85. With lengths 2.0 and 3.125 the mean is 2.5, so the limit is about
// 2.94 bohr.
int make_connection(const model *m, int i, int j)
{
    if (!m || i < 0 || j < 0 || i >= m->nr_atoms || j >= m->nr_atoms) return 0;
    if (!valid_element(m->atom_type[i]) || !valid_element(m->atom_type[j])) return 0;
    float li = ref_length(m->atom_type[i]), lj = ref_length(m->atom_type[j]);
    float ref = sqrtf(li * lj);
    double d = distance(m, i, j);
    return ref / d > 0.85 ? 1 : 0;
}

// The cell grid only proposes near pairs; make_connection takes the decision, so both functions
// agree on what a bond is.
std::vector<std::pair<int, int>> distance_bond_pairs(const model *m)
{
    std::vector<std::pair<int, int>> pairs;
    if (!m || m->nr_atoms < 2) return pairs;
    int n = m->nr_atoms;
    std::vector<double> xyz(3 * (size_t)n);
    float lmax = 0.0f;
    for (int i = 0; i < n; ++i) {
        displayed_coord(m, i, &xyz[3 * (size_t)i]);
        if (valid_element(m->atom_type[i])) lmax = std::max(lmax, ref_length(m->atom_type[i]));
    }
    // A geometric mean can't exceed the longest length, so no bonded pair lies beyond lmax / 0.85.
    // The small margin keeps borderline pairs from being lost to rounding: lmax 3.4 gives 4.0004.
    // The added constant keeps the cutoff positive when lmax is 0.
    double cut = (double)lmax / 0.85 * 1.0001 + 1e-9;
    conn_grid_pairs(
        n, xyz.data(), cut, [&](int, int) { return cut; },
        [&](int i, int j, double) {
            if (make_connection(m, i, j)) pairs.push_back({i, j});
        });
    // Pairs arrive in the grid's visiting order; sorting makes the bond rows independent of how
    // the cells are walked.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

namespace {

// The distance test's bonds as the model's bond rows.
int distance_bonds(model *m)
{
    std::vector<std::pair<int, int>> pairs = distance_bond_pairs(m);
    if (!reserve_bond_rows(m, (int)pairs.size())) {
        fputs(k_bond_mem, stderr);
        return 0;
    }
    for (size_t k = 0; k < pairs.size(); ++k) {
        m->bonds[k][0] = pairs[k].first;
        m->bonds[k][1] = pairs[k].second;
        // Distance alone says nothing about bond order, so each row starts as a single bond.
        m->bonds[k][2] = BOND_SINGLE;
    }
    // Set here because autodetect_bonds stores only positive counts: a run that finds no pair
    // clears the old bonds, while the memory failure above leaves them.
    m->nr_bonds = (int)pairs.size();
    return m->nr_bonds;
}

}  // namespace

// Builds a bond graph, turns its values into bond codes, then writes the rows. It doesn't touch
// nr_bonds; the caller must store the returned count. No row is written before a return of -1 or
// 0, so the old rows stay intact in those cases.
int tamo_connectivity(model *m, double **coords, int nr_atoms, const int *atom_type, const int * /*types*/,
                      int mode)
{
    if (!m || !coords || !atom_type || nr_atoms <= 0) return -1;
    std::vector<int> anum;
    std::vector<double> xyz;
    prepare(coords, nr_atoms, atom_type, anum, xyz);
    conn_graph g;
    if (mode == -1) {
        conn_vorens(g, nr_atoms, anum.data(), xyz.data());
    } else {
        int st = conn_find_bonds(g, nr_atoms, anum.data(), xyz.data(), mode == 1 ? 1 : 0);
        // Only the Sybyl mode gives up on status -1; UFF mode goes on with the bonds the graph
        // holds.
        if (mode == 0 && st == -1) return -1;
    }
    int rows = 0;
    std::vector<int> code(g.ea.size());
    for (size_t e = 0; e < g.ea.size(); ++e) {
        int v = g.val[e], c;
        // Graph values are normally the bond code plus one, so value 2 becomes code 1.
        // Distance-based orders use 4 and 5 for aromatic and amide instead, and -1 marks an
        // undetermined bond.
        if (mode == -1 && v == 4)
            c = BOND_AROMATIC;
        else if (mode == -1 && v == 5)
            c = BOND_AMIDE;
        else if (v == -1)
            c = BOND_UNDETERMINED;
        else
            c = v - 1;
        code[e] = c;
        // This filter must stay the same as the one in the writing loop below, otherwise more rows
        // could be written than were reserved.
        if ((c >= 0 && c <= 6) || c == BOND_UNDETERMINED) ++rows;
    }
    if (!reserve_bond_rows(m, rows)) {
        fputs(k_bond_mem, stderr);
        return 0;
    }
    int r = 0;
    for (size_t e = 0; e < g.ea.size(); ++e) {
        int c = code[e];
        if (!((c >= 0 && c <= 6) || c == BOND_UNDETERMINED)) continue;
        m->bonds[r][0] = g.ea[e];
        m->bonds[r][1] = g.eb[e];
        m->bonds[r][2] = c;
        ++r;
    }
    return r;
}

int autodetect_bonds(model *m, int mode)
{
    if (!m || m->nr_atoms <= 0 || !m->atom_coords || !m->atom_type) return 0;
    int r;
    if (mode > 1) {
        r = distance_bonds(m);
    } else {
        r = tamo_connectivity(m, m->atom_coords, m->nr_atoms, m->atom_type,
                              mode == 0 ? m->sybyl_type : m->uff_type, mode);
    }
    // After a 0 or -1 from tamo_connectivity the old count still matches the old rows.
    if (r > 0) m->nr_bonds = r;
    return r;
}

int tamo_ffld_atom_type(double **coords, int nr_atoms, const int *atom_type, const int *given, int **bonds,
                        int nr_bonds, int ff, int retype_all, int *types_out)
{
    if (nr_atoms <= 0 || !atom_type || !types_out) return -1;
    std::vector<int> anum(nr_atoms), types(nr_atoms);
    (void)coords;
    for (int i = 0; i < nr_atoms; ++i) {
        anum[i] = atom_type[i] + 1;
        int t = given ? given[i] : -1;
        // -1 marks an atom without a type for conn_type; with no given array every atom starts
        // that way.
        types[i] = (t == 0 || t == 32) ? -1 : t;
    }
    conn_graph g;
    conn_init(g, nr_atoms);
    // The matrix holds one value per pair: a later row for the same pair
    // replaces an earlier one.
    for (int b = 0; b < nr_bonds && bonds; ++b) {
        int a1 = bonds[b][0], a2 = bonds[b][1];
        if (a1 < 0 || a2 < 0 || a1 >= nr_atoms || a2 >= nr_atoms || a1 == a2) continue;
        // Adding one reverses the v - 1 step of tamo_connectivity. Rows with a bad index or
        // joining an atom to itself were skipped above.
        conn_add_edge(g, a1, a2, bonds[b][2] + 1, 0.0);
    }
    // Sorting brings rows of the same pair next to each other, which the duplicate pass below
    // needs. That pass keeps the last of each run, so equal pairs must keep their input order
    // here.
    conn_sort(g);
    {
        conn_graph u;
        conn_init(u, nr_atoms);
        for (size_t e = 0; e < g.ea.size(); ++e) {
            // Rows (0,1) with codes 1 and 2 form one run, and only the second goes on, with graph
            // value 3.
            if (e + 1 < g.ea.size() && g.ea[e + 1] == g.ea[e] && g.eb[e + 1] == g.eb[e]) continue;
            conn_add_edge(u, g.ea[e], g.eb[e], g.val[e], 0.0);
        }
        g = std::move(u);
    }
    int st = conn_type(g, anum.data(), ff, retype_all, types.data());
    for (int i = 0; i < nr_atoms; ++i) {
        int t = types[i];
        // Numbers outside the name table become the unknown type, so results can index it
        // directly: a leftover -1 turns into 32 for Sybyl and 0 for UFF.
        if (ff == 0 && (t < 1 || t > 32)) t = SYBYL_UNKNOWN;
        if (ff == 1 && (t < 0 || t > 127)) t = UFF_UNKNOWN;
        types_out[i] = t;
    }
    return st;
}

// Types are computed into a scratch array and copied only if the status isn't -1. A status of -2
// still stores them, with the unknown number for atoms left untyped. The model's present types
// play no part, since each atom starts at -1 and retype_all is set.
int autodetect_ff_symbols(model *m, int ff)
{
    if (!m || m->nr_atoms <= 0) return -1;
    std::vector<int> out;
    try {
        out.resize(m->nr_atoms);
    } catch (...) {
        fputs("FF symbol autodetection failed.\nCannot allocate memory\n.", stderr);
        return -1;
    }
    int *target = ff == 0 ? m->sybyl_type : m->uff_type;
    std::vector<int> start(m->nr_atoms, -1);
    int st = tamo_ffld_atom_type(m->atom_coords, m->nr_atoms, m->atom_type, start.data(), m->bonds,
                                 m->nr_bonds, ff, 1, out.data());
    if (st == -1) return -1;  // the model keeps its old types
    for (int i = 0; i < m->nr_atoms; ++i) target[i] = out[i];
    return st;
}

// Cases are element indexes, one below the atomic number: 5 carbon, 6 nitrogen, 7 oxygen, 15
// sulphur. Other elements keep their type, and changing a bond away from aromatic doesn't restore
// earlier types.
void uff_check_aromatic_or_amide(model *m, int bond)
{
    if (!m || bond < 0 || bond >= m->nr_bonds) return;
    if (m->bonds[bond][2] != BOND_AROMATIC) return;
    for (int k = 0; k < 2; ++k) {
        int a = m->bonds[bond][k];
        if (a < 0 || a >= m->nr_atoms) continue;
        switch (m->atom_type[a]) {
            case 5:
                m->uff_type[a] = get_uff_type_num("C_R");
                break;
            case 6:
                m->uff_type[a] = get_uff_type_num("N_R");
                break;
            case 7:
                m->uff_type[a] = get_uff_type_num("O_R");
                break;
            case 15:
                m->uff_type[a] = get_uff_type_num("S_R");
                break;
            default:
                break;
        }
    }
}

// Unlike the UFF version, only carbon and nitrogen change. An amide bond retypes just its
// nitrogen; the carbon keeps its type.
void sybyl_check_aromatic_or_amide(model *m, int bond)
{
    if (!m || bond < 0 || bond >= m->nr_bonds) return;
    int code = m->bonds[bond][2];
    for (int k = 0; k < 2; ++k) {
        int a = m->bonds[bond][k];
        if (a < 0 || a >= m->nr_atoms) continue;
        if (code == BOND_AROMATIC && m->atom_type[a] == 5) m->sybyl_type[a] = get_sybyl_type_num("C.ar");
        if (code == BOND_AROMATIC && m->atom_type[a] == 6) m->sybyl_type[a] = get_sybyl_type_num("N.ar");
        if (code == BOND_AMIDE && m->atom_type[a] == 6) m->sybyl_type[a] = get_sybyl_type_num("N.am");
    }
}

}  // namespace velmol
