// Bonds and types as a property over geometries: every molecule of
// testdata/typing/geometries.txt (made by tools/typing_geometries.py) in 20
// geometries (ETKDG conformers and 0.02 A displacements of them), each in
// several atom orders, against RDKit's bond orders of the SMILES and Open
// Babel's Sybyl and UFF types perceived from the same coordinates.
#include "velmol/core/autodetect.h"
#include "velmol/core/molecule_read.h"
#include "velmol/core/records.h"
#include "velmol/core/typing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace velmol;

namespace {

// One embedding of a molecule with the peers' answers for it. The three lists run parallel to the
// molecule's element list: atom i has its coordinates at xyz[3 * i] to xyz[3 * i + 2] and its peer
// types at syb[i] and uff[i]. The test asserts these sizes before anything indexes them.
struct Geometry {
    std::string label;
    std::vector<double> xyz;  // Angstrom
    std::vector<std::string> syb, uff;
};

// What holds for a molecule in every geometry: elements, peer bond orders and the list of
// embeddings. Peer types sit in Geometry instead, because they are perceived from the coordinates
// and may change from one embedding to the next.
struct Molecule {
    std::string name, smiles;
    std::vector<std::string> sym;
    // Keys must have the lower atom first, since detect builds its own keys that way and the test
    // compares the two key sets directly.
    std::map<std::pair<int, int>, std::string> rd;  // 0-based atoms
    std::vector<Geometry> geo;
};

// Takes what is left of the line after the caller has read the tag; a line with nothing but its
// tag gives an empty list.
std::vector<std::string> words(std::istringstream &s)
{
    std::vector<std::string> out;
    std::string w;
    while (s >> w) out.push_back(w);
    return out;
}

// Reads the tagged lines into one molecule at a time, and only "end" stores it, so a molecule
// whose "end" is missing is dropped. Within a molecule, "geo" must come before the "xyz", "syb"
// and "uff" lines, which fill the last geometry added. Lines with an unknown tag or no tag are
// passed over. A file that can't be opened gives an empty list, not an error; the callers'
// assertions catch that.
std::vector<Molecule> load()
{
    std::vector<Molecule> mols;
    std::ifstream in(std::string(VEL_TESTDATA_DIR) + "/typing/geometries.txt");
    std::string line;
    Molecule cur;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "mol") {
            // Starts from an empty record, else the bonds and geometries of the previous molecule
            // would be carried into this one.
            cur = Molecule();
            s >> cur.name >> cur.smiles;
        } else if (tag == "el") {
            cur.sym = words(s);
        } else if (tag == "rd") {
            for (const std::string &w : words(s)) {
                int i = 0, j = 0;
                char order[8] = "";
                // The file counts atoms from 1: "2-4:am" is stored as {1, 3} -> "am". The width 7
                // leaves room for the terminator in order[8]. A word that doesn't parse is
                // skipped, and the missing pair then shows up when the bond sets are compared.
                if (sscanf(w.c_str(), "%d-%d:%7s", &i, &j, order) == 3) cur.rd[{i - 1, j - 1}] = order;
            }
        } else if (tag == "geo") {
            cur.geo.emplace_back();
            s >> cur.geo.back().label;
        } else if (tag == "xyz") {
            // Coordinates are whole thousandths of an Angstrom, so "1388" becomes 1.388.
            for (const std::string &w : words(s)) cur.geo.back().xyz.push_back(atoi(w.c_str()) / 1000.0);
        } else if (tag == "syb") {
            cur.geo.back().syb = words(s);
        } else if (tag == "uff") {
            cur.geo.back().uff = words(s);
        } else if (tag == "end") {
            mols.push_back(cur);
        }
    }
    return mols;
}

// Turns a bond code into the word the "rd" lines use, so both sides compare as text. A code
// outside the five known ones becomes "?" and its number, which no row of the allowed table
// accepts, so it fails with the code visible in the message.
std::string order_name(int code)
{
    switch (code) {
        case BOND_SINGLE:
            return "1";
        case BOND_DOUBLE:
            return "2";
        case BOND_TRIPLE:
            return "3";
        case BOND_AMIDE:
            return "am";
        case BOND_AROMATIC:
            return "ar";
        default:
            return "?" + std::to_string(code);
    }
}

// Keeps the part of a type table entry before its first blank, or the whole entry if it has none;
// that part is what the peer lists hold.
std::string type_name(const char *entry)
{
    std::string s(entry);
    size_t b = s.find(' ');
    return b == std::string::npos ? s : s.substr(0, b);
}

// What a reader gives one geometry, in the stored atom numbers.
struct Outcome {
    // The lower stored atom comes first in each key, whatever direction the model's bond row has.
    std::map<std::pair<int, int>, std::string> bonds;
    std::vector<std::string> syb, uff;
    // Used to compare atom orders with each other, so it takes in everything: the bonds present,
    // their orders and both type lists.
    bool operator==(const Outcome &o) const { return bonds == o.bonds && syb == o.syb && uff == o.uff; }
};

// rules: 0 as a reader fills a model (Sybyl rules, the UFF rules where
// those reject the molecule), 1 the UFF rules alone. perm[k] is the stored
// atom that becomes atom k.
Outcome detect(const Molecule &mol, const Geometry &g, const std::vector<int> &perm, int rules)
{
    // The model lives only inside this function. Everything wanted from it is copied out as text
    // before it is destroyed below.
    model *m = create_model();
    // Adding atoms in the order of perm makes stored atom perm[k] the model's atom k. With perm
    // {2, 0, 1}, the model's atom 0 is stored atom 2.
    for (int k : perm) {
        char sym[8];
        snprintf(sym, sizeof sym, "%s", mol.sym[k].c_str());
        // The fixture is in Angstrom and the model's coordinates are in bohr, so each one is
        // scaled here.
        model_add_atom(m, get_atom_type_num(sym), g.xyz[3 * k] * ANG_TO_BOHR, g.xyz[3 * k + 1] * ANG_TO_BOHR,
                       g.xyz[3 * k + 2] * ANG_TO_BOHR);
    }
    if (rules == 0) {
        file_gave given;
        int undetermined = 0, warning = 0;
        char report[600];
        // The counts and the report text are required by the call but not looked at; only the
        // bonds and types left in the model are compared.
        model_autodetect_data(m, nullptr, &given, &undetermined, &warning, report, sizeof report);
    } else {
        // Bonds have to be found first, because the types are taken from each atom's highest bond.
        autodetect_bonds(m, 1);
        autodetect_ff_symbols(m, 0);
        autodetect_ff_symbols(m, 1);
    }
    Outcome out;
    size_t n = perm.size();
    // Sized up front because the loop below fills the entries in the order of perm, not from front
    // to back.
    out.syb.assign(n, "");
    out.uff.assign(n, "");
    for (int b = 0; b < m->nr_bonds; ++b) {
        // Translates the model's atoms back to stored ones. With perm {2, 0, 1}, a bond between
        // model atoms 0 and 1 joins stored atoms 2 and 0 and gets the key {0, 2}. Without min and
        // max, the same bond could get a different key in another atom order.
        int a1 = perm[m->bonds[b][0]], a2 = perm[m->bonds[b][1]];
        out.bonds[{std::min(a1, a2), std::max(a1, a2)}] = order_name(m->bonds[b][2]);
    }
    for (size_t k = 0; k < n; ++k) {
        // Written at perm[k], not k, so outcomes of different atom orders line up atom by atom.
        out.syb[perm[k]] = type_name(sybyl_config_name[m->sybyl_type[k]]);
        out.uff[perm[k]] = type_name(uff_config_name[m->uff_type[k]]);
    }
    destroy_model(m);
    return out;
}

// The words of the rules that make a difference from the peers.
const char *const k_window =
    "distance windows: C-C 1.30-1.38 A double, 1.38-1.42 A aromatic, else single; C-N 1.19-1.33 A double, "
    "1.33-1.38 A aromatic, else single. In some of these unrelaxed embeddings this ring bond falls outside "
    "the "
    "aromatic window, so it is single or double, and its atoms are typed by their highest bond (C.2 / C_2, "
    "C.3 / C_3, N.3 / N_3); Open Babel and RDKit perceive the ring";
// Covers the types of pyridone's ring atoms 3 to 7. The carbonyl carbon, atom 2, has
// k_carbonyl_type, and the ring's bonds have reasons of their own.
const char *const k_pyridone =
    "distance windows as above for the ring bonds that no rule settles; Open Babel's own perception of these "
    "unrelaxed pyridone rings varies, giving ring atoms C.3, C.2 or N.am where the windows make the ring "
    "aromatic, and C.ar where a ring bond falls outside the aromatic window";
// In furan the O has valence 2 and two open neighbours, which leaves exactly one for each bond.
const char *const k_ring_os =
    "exact fit: the ring O (S) has as many open neighbours as valence left, so both its bonds are single; "
    "C-O "
    "and C-S bonds have no distance window, and O and S are typed by their highest bond (single -> O.3 / "
    "O_3, "
    "S.3 / S_3+2); the rules have no ring perception";
// Worked through: the carbon has valence 4, the C=O takes 2, and the 2 left over two open
// neighbours make both remaining bonds single, whatever their lengths. The caffeine test at the
// end of the file depends on this.
const char *const k_carbonyl =
    "exact fit: saturation gives the carbonyl carbon its C=O, after which it has as many open neighbours as "
    "valence left, so its bond to the ring carbon (which does not fit) is single; RDKit calls the ring "
    "aromatic";
// This is why rows read "C.2 OO": the first is the type when the C=O is the highest bond, the
// second when an amide bond is.
const char *const k_carbonyl_type =
    "carbon is typed by its highest bond: the C=O double gives C.2 / C_2 (Open Babel: C.ar / C_R in a ring "
    "it "
    "perceives aromatic); with the UFF rules' amide bond as its highest, the Sybyl rules leave it unknown "
    "(OO) "
    "and UFF gives C_R";
// Rows with this reason allow "1 am": single without the amide check, amide with it.
const char *const k_ring_amide =
    "exact fit: the ring N with H or CH3 and the carbonyl carbon beside it both fit, so their bond is "
    "single, "
    "and the UFF rules' amide check (N with three neighbours, C with a double bond to O) makes it amide; "
    "RDKit "
    "calls the ring aromatic";
const char *const k_ring_amide_n =
    "N is typed by its highest bond: single -> N.3 / N_3; an amide bond as the highest leaves the Sybyl type "
    "unknown (OO) and gives UFF N_R; only a bond to a ring carbon that does not fit, falling in the aromatic "
    "C-N window, makes it N.ar / N_R as Open Babel has it";
// Applies to acetamide and urea, which have no ring to leave bonds open. In acetanilide the ring
// keeps the finder going, so the check is reached and k_amide_bond applies instead.
const char *const k_amide_sat =
    "terminal saturation settles every bond of the amide, so the finder ends before its amide check and the "
    "N "
    "stays N.3 / N_3 (Open Babel: N.am / N_2)";
const char *const k_amide_bond =
    "the amide check runs (ring bonds were open) and gives the N-C(=O) bond the amide order, which SMILES "
    "writes as single";
const char *const k_amide_type =
    "an atom whose highest bond is amide: Sybyl rules leave it untyped (unknown, OO); UFF gives C_R / N_R "
    "(UFF's resonant types), Open Babel C_2 / N_2 or aromatic types; without the amide check (Sybyl rules) "
    "the "
    "N's highest bond is single: N.3 / N_3";
const char *const k_oconj =
    "UFF oxygen is typed by its highest bond (single -> O_3); Open Babel gives O_2 to an O-H conjugated with "
    "a "
    "ring or a C=O";
const char *const k_npl3 =
    "the Sybyl rules type N by its highest bond only and never give N.pl3 (or UFF N_2 for a conjugated NH2); "
    "Open Babel uses planarity";
// RDKit already writes one of the two N-O bonds as double, so only the other one, 2-3 in
// nitrobenzene, needs a bond row.
const char *const k_nitro =
    "terminal saturation: each nitro O has one open neighbour, so its bond takes its remaining valence (2) "
    "and "
    "both N-O bonds are double (RDKit writes the charged N=O / N-O form); N is typed by its highest bond "
    "(double -> N.2), Open Babel gives N.pl3";
const char *const k_ob_imine =
    "Open Babel perceives the acyclic N=N of some of these geometries as single (N.3); terminal saturation "
    "and "
    "the N-N window give the SMILES double bond and type it sp2";
const char *const k_co2 =
    "carbon is typed by its highest bond (double -> C.2 / C_2); Open Babel types the linear O=C=O carbon as "
    "sp "
    "(C.1 / C_1)";
// The UFF number is the sum of the bond orders: dmso has one S=O and two S-C, 2 + 1 + 1 = 4;
// dimethyl sulfone has two S=O, 2 + 2 + 1 + 1 = 6.
const char *const k_sulfur =
    "the Sybyl rules type S by its highest bond (S=O double -> S.2) and have no S.O / S.O2; UFF raises a "
    "hypervalent S to valence 4 or 6 (S_3+4 / S_3+6), where Open Babel's UFF typer gives S_3+2";
const char *const k_phos = "a four-coordinate P is P_3+q by the UFF rules; Open Babel gives P_3+3";

// One accepted difference: the values that may appear and the rule behind them. A value outside
// the list still fails, even though the key is known.
struct Allowed {
    const char *ours;  // the values ours may take there, blank-separated
    // Documents the row, and is also compared by address: bond rows that point to k_window get an
    // extra length check in the test.
    const char *why;
};

// The differences from the peers that the rules themselves make. Key:
// "molecule:what:bond-or-atom" (atoms from 1, as stored); what is rd for a
// bond order against RDKit, syb or uff for a type against Open Babel. Both
// readers' paths are held to the same list; a difference need not show on
// every geometry (distance windows), but each one listed shows on some.
const std::map<std::string, Allowed> &allowed()
{
    // Built once and returned by reference, so the iterators from separate allowed() calls in the
    // test, such as find and end, belong to the same map.
    static const std::map<std::string, Allowed> table = {
        {"acetamide:syb:3", {"N.3", k_amide_sat}},
        {"acetamide:uff:3", {"N_3", k_amide_sat}},
        {"acetanilide:rd:2-4", {"am", k_amide_bond}},
        {"acetanilide:rd:5-10", {"1 2", k_window}},
        {"acetanilide:rd:5-6", {"1", k_window}},
        {"acetanilide:rd:9-10", {"1", k_window}},
        {"acetanilide:syb:10", {"C.2", k_window}},
        {"acetanilide:syb:2", {"OO", k_amide_type}},
        {"acetanilide:syb:4", {"N.3 OO", k_amide_type}},
        {"acetanilide:syb:5", {"C.2", k_window}},
        {"acetanilide:uff:10", {"C_2", k_window}},
        {"acetanilide:uff:2", {"C_R", k_amide_type}},
        {"acetanilide:uff:4", {"N_3 N_R", k_amide_type}},
        {"acetanilide:uff:5", {"C_2", k_window}},
        {"acetic_acid:uff:4", {"O_3", k_oconj}},
        {"aniline:syb:1", {"N.3", k_npl3}},
        {"aniline:uff:1", {"N_3", k_npl3}},
        {"azobenzene_like:syb:2", {"N.2", k_ob_imine}},
        {"azobenzene_like:syb:3", {"N.2", k_ob_imine}},
        {"azobenzene_like:uff:2", {"N_2", k_ob_imine}},
        {"azobenzene_like:uff:3", {"N_2", k_ob_imine}},
        {"benzene:rd:1-6", {"1", k_window}},
        {"benzoic_acid:uff:1", {"O_3", k_oconj}},
        {"caffeine:rd:11-13", {"1 am", k_ring_amide}},
        {"caffeine:rd:2-6", {"1", k_window}},
        {"caffeine:rd:4-5", {"1", k_window}},
        {"caffeine:rd:5-6", {"1", k_window}},
        {"caffeine:rd:6-7", {"1", k_carbonyl}},
        {"caffeine:rd:7-9", {"1 am", k_ring_amide}},
        {"caffeine:rd:9-11", {"1 am", k_ring_amide}},
        {"caffeine:syb:11", {"C.2 OO", k_carbonyl_type}},
        {"caffeine:syb:7", {"C.2 OO", k_carbonyl_type}},
        {"caffeine:syb:9", {"N.3 OO", k_ring_amide_n}},
        {"caffeine:uff:11", {"C_2", k_carbonyl_type}},
        {"caffeine:uff:7", {"C_2", k_carbonyl_type}},
        {"caffeine:uff:9", {"N_3", k_ring_amide_n}},
        {"carbon_dioxide:syb:2", {"C.2", k_co2}},
        {"carbon_dioxide:uff:2", {"C_2", k_co2}},
        {"dimethyl_sulfone:syb:2", {"S.2", k_sulfur}},
        {"dimethyl_sulfone:uff:2", {"S_3+6", k_sulfur}},
        {"dmso:syb:2", {"S.2", k_sulfur}},
        {"dmso:uff:2", {"S_3+4", k_sulfur}},
        {"furan:rd:1-2", {"1", k_window}},
        {"furan:rd:1-5", {"2", k_window}},
        {"furan:rd:2-3", {"2", k_window}},
        {"furan:rd:3-4", {"1", k_ring_os}},
        {"furan:rd:4-5", {"1", k_ring_os}},
        {"furan:syb:1", {"C.2", k_window}},
        {"furan:syb:2", {"C.2", k_window}},
        {"furan:syb:3", {"C.2", k_window}},
        {"furan:syb:4", {"O.3", k_ring_os}},
        {"furan:syb:5", {"C.2", k_window}},
        {"furan:uff:1", {"C_2", k_window}},
        {"furan:uff:2", {"C_2", k_window}},
        {"furan:uff:3", {"C_2", k_window}},
        {"furan:uff:4", {"O_3", k_ring_os}},
        {"furan:uff:5", {"C_2", k_window}},
        {"indole:rd:1-9", {"1", k_window}},
        {"indole:rd:4-5", {"1", k_window}},
        {"n_methylimidazole:rd:2-3", {"1", k_window}},
        {"n_methylpyrrole:rd:2-3", {"1", k_window}},
        {"naphthalene:rd:4-9", {"1", k_window}},
        {"naphthalene:rd:9-10", {"1", k_window}},
        {"nitrobenzene:rd:2-3", {"2", k_nitro}},
        {"nitrobenzene:syb:2", {"N.2", k_nitro}},
        {"phenol:uff:1", {"O_3", k_oconj}},
        {"pyridone:rd:2-3", {"1", k_carbonyl}},
        {"pyridone:rd:2-7", {"1 am", k_ring_amide}},
        {"pyridone:rd:3-4", {"2", k_window}},
        {"pyridone:rd:4-5", {"1", k_window}},
        {"pyridone:syb:2", {"C.2 OO", k_carbonyl_type}},
        {"pyridone:syb:3", {"C.2 C.ar", k_pyridone}},
        {"pyridone:syb:4", {"C.2 C.ar", k_pyridone}},
        {"pyridone:syb:5", {"C.ar", k_pyridone}},
        {"pyridone:syb:6", {"C.ar", k_pyridone}},
        {"pyridone:syb:7", {"N.ar", k_pyridone}},
        {"pyridone:uff:2", {"C_2 C_R", k_carbonyl_type}},
        {"pyridone:uff:3", {"C_2 C_R", k_pyridone}},
        {"pyridone:uff:4", {"C_2 C_R", k_pyridone}},
        {"pyridone:uff:5", {"C_R", k_pyridone}},
        {"pyridone:uff:6", {"C_R", k_pyridone}},
        {"pyridone:uff:7", {"N_R", k_pyridone}},
        {"pyrimidine:rd:2-3", {"1", k_window}},
        {"pyrimidine:rd:5-6", {"1", k_window}},
        {"pyrrole:rd:3-4", {"1", k_window}},
        {"styrene:rd:3-4", {"1 2", k_window}},
        {"styrene:rd:3-8", {"1", k_window}},
        {"styrene:rd:4-5", {"1", k_window}},
        {"styrene:syb:3", {"C.2", k_window}},
        {"styrene:syb:4", {"C.2", k_window}},
        {"styrene:uff:3", {"C_2", k_window}},
        {"styrene:uff:4", {"C_2", k_window}},
        {"theophylline:rd:10-12", {"1 am", k_ring_amide}},
        {"theophylline:rd:2-12", {"1 am", k_ring_amide}},
        {"theophylline:rd:2-3", {"1 am", k_ring_amide}},
        {"theophylline:rd:3-5", {"1", k_carbonyl}},
        {"theophylline:syb:12", {"C.2 OO", k_carbonyl_type}},
        {"theophylline:syb:2", {"N.3 OO", k_ring_amide_n}},
        {"theophylline:syb:3", {"C.2 OO", k_carbonyl_type}},
        {"theophylline:uff:12", {"C_2", k_carbonyl_type}},
        {"theophylline:uff:2", {"N_3", k_ring_amide_n}},
        {"theophylline:uff:3", {"C_2", k_carbonyl_type}},
        {"thiophene:rd:1-2", {"2", k_window}},
        {"thiophene:rd:1-5", {"1", k_window}},
        {"thiophene:rd:2-3", {"1", k_window}},
        {"thiophene:rd:3-4", {"1", k_ring_os}},
        {"thiophene:rd:4-5", {"1", k_ring_os}},
        {"thiophene:syb:1", {"C.2", k_window}},
        {"thiophene:syb:2", {"C.2", k_window}},
        {"thiophene:syb:3", {"C.3", k_window}},
        {"thiophene:syb:4", {"S.3", k_ring_os}},
        {"thiophene:syb:5", {"C.3", k_window}},
        {"thiophene:uff:1", {"C_2", k_window}},
        {"thiophene:uff:2", {"C_2", k_window}},
        {"thiophene:uff:3", {"C_3", k_window}},
        {"thiophene:uff:4", {"S_3+2", k_ring_os}},
        {"thiophene:uff:5", {"C_3", k_window}},
        {"trimethyl_phosphate:uff:3", {"P_3+q", k_phos}},
        {"uracil:rd:2-3", {"1", k_carbonyl}},
        {"uracil:rd:2-8", {"1 am", k_ring_amide}},
        {"uracil:rd:3-4", {"2", k_window}},
        {"uracil:rd:4-5", {"1", k_window}},
        {"uracil:rd:5-6", {"1 am", k_ring_amide}},
        {"uracil:rd:6-8", {"1 am", k_ring_amide}},
        {"uracil:syb:2", {"C.2 OO", k_carbonyl_type}},
        {"uracil:syb:3", {"C.2", k_window}},
        {"uracil:syb:4", {"C.2", k_window}},
        {"uracil:syb:5", {"N.3 OO", k_ring_amide_n}},
        {"uracil:syb:6", {"C.2 OO", k_carbonyl_type}},
        {"uracil:syb:8", {"N.3 OO", k_ring_amide_n}},
        {"uracil:uff:2", {"C_2", k_carbonyl_type}},
        {"uracil:uff:3", {"C_2", k_window}},
        {"uracil:uff:4", {"C_2", k_window}},
        {"uracil:uff:5", {"N_3", k_ring_amide_n}},
        {"uracil:uff:6", {"C_2", k_carbonyl_type}},
        {"uracil:uff:8", {"N_3", k_ring_amide_n}},
        {"urea:syb:1", {"N.3", k_amide_sat}},
        {"urea:syb:3", {"N.3", k_amide_sat}},
        {"urea:uff:1", {"N_3", k_amide_sat}},
        {"urea:uff:3", {"N_3", k_amide_sat}},
    };
    return table;
}

// Compares whole words: "N.3 OO" accepts "N.3" and "OO" but not "N".
bool listed_value(const Allowed &a, const std::string &got)
{
    std::istringstream s(a.ours);
    std::string w;
    while (s >> w)
        if (w == got) return true;
    return false;
}

// Whether a bond's length lies in the aromatic window of its elements.
bool in_aromatic_window(const Molecule &mol, const Geometry &g, int i, int j)
{
    double d2 = 0.0;
    for (int c = 0; c < 3; ++c)
        d2 += (g.xyz[3 * i + c] - g.xyz[3 * j + c]) * (g.xyz[3 * i + c] - g.xyz[3 * j + c]);
    const double d = std::sqrt(d2);
    // Puts the two symbols in alphabetical order, so C-N and N-C both give "CN" and one test
    // serves either direction.
    const std::string pair = mol.sym[i] < mol.sym[j] ? mol.sym[i] + mol.sym[j] : mol.sym[j] + mol.sym[i];
    // The lower limit belongs to the window and the upper one doesn't: a C-C bond of 1.38 is
    // inside, one of 1.42 is outside. These limits repeat the numbers in k_window and have to
    // change along with them.
    if (pair == "CC") return d >= 1.38 && d < 1.42;
    if (pair == "CN") return d >= 1.33 && d < 1.38;
    // Other element pairs have no aromatic window here.
    return false;
}

// For each geometry and each set of rules, the outcome in stored order is the reference. The other
// atom orders must reproduce it exactly, and then it alone is compared with the peers. A
// difference passes only if the allowed table lists it, and at the end each row of that table must
// have been needed at least once.
TEST(TypingGeometries, EveryGeometryAndAtomOrderAgreesWithThePeersButForTheRules)
{
    const std::vector<Molecule> mols = load();
    // Catches a missing or shortened fixture file, which load reports only by returning fewer
    // molecules.
    ASSERT_GE(mols.size(), 55u);
    // The fixed seed repeats the same shuffles on each run, so a failing order can be reproduced.
    std::mt19937 rng(43);
    // Keys of table rows that excused a real difference; the last check looks for rows that are
    // not in here.
    std::set<std::string> used;
    std::map<std::string, int> unlisted;  // key -> geometries it shows on
    // Setting the variable to any value, even an empty one, turns on the listing printed at the
    // end.
    const bool verbose = getenv("VEL_TYPING_VERBOSE") != nullptr;
    std::map<std::string, std::set<std::string>> seen;
    for (const Molecule &mol : mols) {
        const int n = (int)mol.sym.size();
        EXPECT_GE(mol.geo.size(), 20u) << mol.name;
        std::vector<int> ident(n);
        for (int i = 0; i < n; ++i) ident[i] = i;
        for (const Geometry &g : mol.geo) {
            // These must stop the test, not just record a failure: detect and the type loop index
            // all three lists by atom number, and a short list would be read past its end.
            ASSERT_EQ(g.xyz.size(), 3u * n) << mol.name << " " << g.label;
            ASSERT_EQ(g.syb.size(), (size_t)n) << mol.name << " " << g.label;
            ASSERT_EQ(g.uff.size(), (size_t)n) << mol.name << " " << g.label;
            // As stored, reversed and two shuffles.
            std::vector<std::vector<int>> orders = {ident, std::vector<int>(ident.rbegin(), ident.rend())};
            for (int k = 0; k < 2; ++k) {
                orders.push_back(ident);
                std::shuffle(orders.back().begin(), orders.back().end(), rng);
            }
            for (int rules : {0, 1}) {
                const Outcome ref = detect(mol, g, ident, rules);
                // Once all orders are known to agree with ref, checking ref against the peers
                // covers them too.
                for (size_t o = 1; o < orders.size(); ++o)
                    EXPECT_TRUE(detect(mol, g, orders[o], rules) == ref)
                        << mol.name << " " << g.label << " rules " << rules << " order " << o;
                std::set<std::pair<int, int>> mine, want;
                for (auto &b : ref.bonds) mine.insert(b.first);
                for (auto &b : mol.rd) want.insert(b.first);
                // Which atoms are bonded must match exactly; the table excuses only orders and
                // types. Stopping here also guarantees that the ref.bonds.at calls below find each
                // peer bond.
                ASSERT_EQ(mine, want) << mol.name << " " << g.label << " rules " << rules;
                // Agreement returns at once, and a listed value marks its row as used. Anything
                // else is a failure, reported under its key.
                auto check = [&](const std::string &key, const std::string &got, const std::string &peer) {
                    if (got == peer) return;
                    auto a = allowed().find(key);
                    if (a != allowed().end() && listed_value(a->second, got)) {
                        used.insert(key);
                        return;
                    }
                    // Only the first geometry with an unlisted difference reports it; later ones
                    // just raise the count, so one cause doesn't flood the log.
                    if (unlisted[key]++ == 0)
                        ADD_FAILURE() << key << ": ours " << got << ", peer " << peer << " (" << g.label
                                      << ", rules " << rules << ")";
                    // The suffix tells the paths apart: "u" for the UFF rules alone, "r" for the
                    // way a reader fills a model. Being a set, it keeps each combination once.
                    if (verbose) seen[key].insert(got + "/" + peer + (rules ? " u" : " r"));
                };
                char key[160];
                for (auto &b : mol.rd) {
                    // Adding 1 returns to the file's numbering: the pair {1, 3} of acetanilide
                    // becomes "acetanilide:rd:2-4", the form the table uses.
                    snprintf(key, sizeof key, "%s:rd:%d-%d", mol.name.c_str(), b.first.first + 1,
                             b.first.second + 1);
                    check(key, ref.bonds.at(b.first), b.second);
                    // A ring bond the windows leave unaromatic is one outside the window.
                    auto a = allowed().find(key);
                    // Holds the reason itself to account: for benzene:rd:1-6, a single bond is
                    // excused only if its length really lies outside 1.38 to 1.42. The reason is
                    // compared as a pointer, so rows must use the k_window constant, not a copy of
                    // its text.
                    if (a != allowed().end() && a->second.why == k_window && ref.bonds.at(b.first) != "ar") {
                        EXPECT_FALSE(in_aromatic_window(mol, g, b.first.first, b.first.second))
                            << key << " " << g.label << " rules " << rules;
                    }
                }
                // Sybyl and UFF types have separate keys, so a row for one never excuses the other
                // on the same atom.
                for (int i = 0; i < n; ++i) {
                    snprintf(key, sizeof key, "%s:syb:%d", mol.name.c_str(), i + 1);
                    check(key, ref.syb[i], g.syb[i]);
                    snprintf(key, sizeof key, "%s:uff:%d", mol.name.c_str(), i + 1);
                    check(key, ref.uff[i], g.uff[i]);
                }
            }
        }
    }
    // Prints nothing unless verbose, as seen stays empty. Each line has the key, how often it
    // differed, and the distinct ours/peer pairs, which is what a new table row needs.
    for (auto &k : seen) {
        printf("%s %d", k.first.c_str(), unlisted[k.first]);
        for (auto &v : k.second) printf(" %s", v.c_str());
        printf("\n");
    }
    // Keeps the table from outliving the rules: a row that excused nothing on any geometry, by
    // either path, fails here and should be removed.
    for (auto &a : allowed()) EXPECT_TRUE(used.count(a.first)) << "no longer differs: " << a.first;
}

TEST(TypingGeometries, CaffeineCarbonylStaysDoubleBesideAShortRingFusionBond)
{
    // An embedding whose ring-fusion C-C bond beside the carbonyl (atoms 6
    // and 7) lies in the aromatic window: the carbonyl carbon fits exactly,
    // so that bond is single and the C=O stays double, in every atom order
    // and by both sets of rules.
    const Molecule *caffeine = nullptr;
    // Kept in a local variable because caffeine and g point into it until the end of the test.
    std::vector<Molecule> mols = load();
    for (const Molecule &m : mols)
        if (m.name == "caffeine") caffeine = &m;
    ASSERT_NE(caffeine, nullptr);
    const Geometry *g = nullptr;
    for (const Geometry &x : caffeine->geo)
        if (x.label == "s337") g = &x;
    ASSERT_NE(g, nullptr);
    double d2 = 0.0;
    // Offsets 15 and 18 are 3 * 5 and 3 * 6, the atoms with indices 5 and 6. They are the atoms 6
    // and 7 named above, which count from 1.
    for (int c = 0; c < 3; ++c) d2 += (g->xyz[15 + c] - g->xyz[18 + c]) * (g->xyz[15 + c] - g->xyz[18 + c]);
    // Confirms the premise: about 1.3887 lies inside the C-C aromatic window of 1.38 to 1.42, so
    // the window alone would make this bond aromatic. If the fixture changed, the test could pass
    // without trying the case.
    EXPECT_NEAR(std::sqrt(d2), 1.3887, 0.0006);
    ASSERT_EQ(caffeine->sym[6], "C");
    ASSERT_EQ(caffeine->sym[7], "O");
    const int n = (int)caffeine->sym.size();
    std::vector<int> ident(n);
    for (int i = 0; i < n; ++i) ident[i] = i;
    // Stored order, reversed and six shuffles make 8 orders, each run under both sets of rules: 16
    // runs.
    std::vector<std::vector<int>> orders = {ident, std::vector<int>(ident.rbegin(), ident.rend())};
    std::mt19937 rng(337);
    for (int k = 0; k < 6; ++k) {
        orders.push_back(ident);
        std::shuffle(orders.back().begin(), orders.back().end(), rng);
    }
    for (size_t o = 0; o < orders.size(); ++o)
        for (int rules : {0, 1}) {
            Outcome r = detect(*caffeine, *g, orders[o], rules);
            // Indexing with [] gives an empty string for a bond that wasn't found, so a missing
            // bond fails the comparison instead of throwing.
            EXPECT_EQ(r.bonds[std::make_pair(6, 7)], "2") << "order " << o << " rules " << rules;
            // The bond that its length alone would call aromatic; the exact fit has to win over
            // the window.
            EXPECT_EQ(r.bonds[std::make_pair(5, 6)], "1") << "order " << o << " rules " << rules;
            // The oxygen is typed by its highest bond, so O.2 and O_2 confirm the double bond
            // through the types as well.
            EXPECT_EQ(r.syb[7], "O.2") << "order " << o << " rules " << rules;
            EXPECT_EQ(r.uff[7], "O_2") << "order " << o << " rules " << rules;
        }
}

}  // namespace
