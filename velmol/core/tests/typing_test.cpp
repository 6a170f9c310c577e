// Bond detection and force-field typing against RDKit (bonds of the SMILES)
// and Open Babel (perceived bonds, Sybyl and UFF types) on the molecules of
// testdata/typing/peers.txt (made by tools/typing_peers.py) and on 20
// geometries of each in testdata/typing/geometries.txt (made by
// tools/typing_geometries.py); invariance under rotation and atom
// permutation; the closed cases of the rules.
#include "velmol/core/autodetect.h"
#include "velmol/core/build_files.h"
#include "velmol/core/molecule_read.h"
#include "velmol/core/connect.h"
#include "velmol/core/records.h"
#include "velmol/core/topology.h"
#include "velmol/core/typing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// One molecule with the peers' answers for it. Atom data is flat and parallel: atom i has sym[i],
// syb[i], uff[i] and the three coordinates from xyz[3 * i]. The maps rd and ob go from a pair of
// 0-based atoms to a bond order written as a word such as "1", "am" or "ar".
struct PeerMol {
    std::string name, smiles;
    std::vector<std::string> sym;
    std::vector<double> xyz;  // Angstrom
    std::map<std::pair<int, int>, std::string> rd, ob;
    std::vector<std::string> syb, uff;
};

// Parses line by line, with the first word choosing the record. Lines between "mol" and "end" fill
// cur, and "end" alone stores it, so a molecule cut off before "end" is dropped. A file that can't
// be opened gives an empty list, which the callers' size assertions then report.
std::vector<PeerMol> load_peers(const char *file = "peers.txt")
{
    std::vector<PeerMol> mols;
    std::ifstream in(std::string(VEL_TESTDATA_DIR) + "/typing/" + file);
    std::string line;
    PeerMol cur;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "mol") {
            // Starting from a fresh record matters because atoms, coordinates and bonds are
            // appended to cur; without it the next molecule would carry on the atoms of the one
            // before.
            cur = PeerMol();
            int n;
            s >> cur.name >> n >> cur.smiles;
            // Sized here so that the later "syb" and "uff" lines can write by atom number in
            // whatever order they come. Those numbers must lie in 1..n. An atom without such a
            // line keeps "", which then shows up as a mismatch with the detected type.
            cur.syb.assign(n, "");
            cur.uff.assign(n, "");
        } else if (tag == "atom") {
            int i;
            std::string e;
            double x, y, z;
            s >> i >> e >> x >> y >> z;
            cur.sym.push_back(e);
            cur.xyz.insert(cur.xyz.end(), {x, y, z});
        } else if (tag == "rd" || tag == "ob") {
            int i, j;
            std::string o;
            // Atoms count from 1 in the file and from 0 here, so "rd 3 4 ar" is stored under {2,
            // 3}. The pair is kept in the file's order, not sorted, and detect() doesn't sort its
            // pairs either; the two agree when both put the lower atom first.
            s >> i >> j >> o;
            (tag == "rd" ? cur.rd : cur.ob)[{i - 1, j - 1}] = o;
        } else if (tag == "syb" || tag == "uff") {
            int i;
            std::string t;
            s >> i >> t;
            (tag == "syb" ? cur.syb : cur.uff)[i - 1] = t;
        } else if (tag == "end") {
            mols.push_back(cur);
        }
    }
    return mols;
}

// Gives the element index that model_add_atom takes, which is one below the atomic number (H 0, C
// 5, O 7). The symbol goes through a local buffer and is cut at seven characters.
int element_of(const std::string &sym)
{
    char buf[8];
    snprintf(buf, sizeof buf, "%s", sym.c_str());
    return get_atom_type_num(buf);
}

// Builds a model whose atom i is elem[i], so results can be read back by the same index.
// Coordinates come in Angstrom and are stored in bohr. It holds no bonds yet, and the caller must
// release it with destroy_model.
model *make_model(const std::vector<int> &elem, const std::vector<double> &xyz_ang)
{
    model *m = create_model();
    for (size_t i = 0; i < elem.size(); ++i)
        model_add_atom(m, elem[i], xyz_ang[3 * i] * ANG_TO_BOHR, xyz_ang[3 * i + 1] * ANG_TO_BOHR,
                       xyz_ang[3 * i + 2] * ANG_TO_BOHR);
    return m;
}

model *make_model(const PeerMol &p)
{
    std::vector<int> e;
    for (auto &s : p.sym) e.push_back(element_of(s));
    return make_model(e, p.xyz);
}

// Turns a bond code of the model into the words the peer files use, so that orders compare as
// strings. Code 3 becomes "am" and code 4 becomes "ar".
std::string order_name(int code)
{
    switch (code) {
        case 0:
            return "1";
        case 1:
            return "2";
        case 2:
            return "3";
        case 3:
            return "am";
        case 4:
            return "ar";
        default:
            // A code outside 0 to 4 equals no peer word, so the comparison fails and the message
            // shows the number, for example "?7".
            return "?" + std::to_string(code);
    }
}

std::string type_name(const char *entry)
{
    std::string s(entry);
    size_t b = s.find(' ');
    return b == std::string::npos ? s : s.substr(0, b);
}

// What detect() reads from the model before destroying it. The bonds and types are those left
// after the UFF pass, while both bond counts are kept, so that a rejection by the Sybyl rules
// stays visible.
struct Typed {
    std::map<std::pair<int, int>, std::string> bonds;
    std::vector<std::string> syb, uff;
    int nbonds_sybyl = 0, nbonds_uff = 0;
};

Typed detect(const PeerMol &p)
{
    Typed t;
    model *m = make_model(p);
    // Bonds by the UFF rules (the Sybyl rules give the same graph) and both
    // kinds of types from them.
    t.nbonds_sybyl = autodetect_bonds(m, 0);
    // The UFF pass has to come second, since the rows read below and both sets of types rest on
    // the bonds it leaves. For the hypervalent molecules the Sybyl pass returns -1, and this pass
    // is the one that finds their bonds.
    t.nbonds_uff = autodetect_bonds(m, 1);
    for (int b = 0; b < m->nr_bonds; ++b)
        t.bonds[{m->bonds[b][0], m->bonds[b][1]}] = order_name(m->bonds[b][2]);
    autodetect_ff_symbols(m, 0);
    autodetect_ff_symbols(m, 1);
    for (int i = 0; i < m->nr_atoms; ++i) {
        // The model stores types as indexes into the two name tables; the tests compare names,
        // because the peers know nothing of these indexes.
        t.syb.push_back(type_name(sybyl_config_name[m->sybyl_type[i]]));
        t.uff.push_back(type_name(uff_config_name[m->uff_type[i]]));
    }
    destroy_model(m);
    return t;
}

// The words of the rules that make a difference from the peers.
const char *const k_ring5 =
    "furan: the ring O has as many open neighbours as valence left, and a C-O bond has no distance window, "
    "so the exact fit's single order stands; the rules have no ring perception";
const char *const k_purine =
    "caffeine: the ring N-CH3 fits exactly, its bond to the fused carbon falls in the aromatic C-N window "
    "(as Open Babel has it); the SMILES writes the pyrimidinedione ring Kekule";
const char *const k_thio =
    "thiophene: the C-S bonds are settled single by the exact fit, the C-C bonds then fall in the "
    "double/single windows (1.37 / 1.43 A), so the ring is Kekule, not aromatic";
const char *const k_oconj =
    "an O with two single bonds, one to a carbonyl or aromatic carbon, is resonant O_R (as an amide N is "
    "N_R); "
    "Open Babel gives O_2 to an O-H conjugated with a ring or a C=O";
const char *const k_npl3 =
    "the Sybyl rules type N by its highest bond only and never give N.pl3 (or UFF N_2 for a conjugated NH2); "
    "Open Babel uses planarity";
const char *const k_amide_sat =
    "terminal saturation settles every bond of the amide, so the finder ends before its amide check and the "
    "N stays N.3 / N_3 (Open Babel: N.am / N_2)";
const char *const k_amide_bond =
    "the amide check runs (ring bonds were open) and gives the N-C(=O) bond the amide order, which SMILES "
    "writes as single";
const char *const k_amide_type =
    "an atom whose highest bond is amide: Sybyl rules leave it untyped (unknown, OO); UFF gives C_R / N_R "
    "(UFF's resonant types), Open Babel C_2 / N_2 or aromatic types; without the amide check (Sybyl rules) "
    "the N's highest bond is single: N.3 / N_3";
const char *const k_ob_imine =
    "Open Babel perceives the acyclic C=N / N=N of some geometries as single (C.3, N.3); terminal saturation "
    "and the windows give the SMILES double bond, typed sp2";
const char *const k_co2 =
    "carbon is typed by its highest bond (double -> C.2 / C_2); Open Babel types the linear O=C=O carbon as "
    "sp (C.1 / C_1)";
const char *const k_sulfur =
    "the Sybyl rules type S by its highest bond (S=O double -> S.2) and have no S.O / S.O2; UFF raises a "
    "hypervalent S to valence 4 or 6 (S_3+4 / S_3+6), where Open Babel's UFF typer gives S_3+2";
const char *const k_phos = "a four-coordinate P is P_3+q by the UFF rules; Open Babel gives P_3+3";
const char *const k_cc_long =
    "indole's C3-C3a bond is 1.422 A long in this geometry, just beyond the aromatic C-C window (1.38-1.42 "
    "A), so the distance windows make it single";

// Differences that come from the rules themselves, not from faults. Key:
// "molecule:what:atom-or-bond"; the value says why.
const std::map<std::string, std::string> &allowed()
{
    // Built once, on the first call. An entry excuses its key whatever value was detected; only
    // the key is looked up. For example "furan:rd:3-4" covers the order of the bond between atoms
    // 3 and 4, counted from 1, against RDKit.
    static const std::map<std::string, std::string> table = {
        {"dmso:syb:2", k_sulfur},
        {"dmso:uff:2", k_sulfur},
        {"dimethyl_sulfone:syb:2", k_sulfur},
        {"dimethyl_sulfone:uff:2", k_sulfur},
        {"trimethyl_phosphate:uff:3", k_phos},
        {"furan:rd:3-4", k_ring5},
        {"furan:rd:4-5", k_ring5},
        {"furan:syb:4", k_ring5},
        {"thiophene:rd:1-2", k_thio},
        {"thiophene:rd:1-5", k_thio},
        {"thiophene:rd:2-3", k_thio},
        {"thiophene:rd:3-4", k_thio},
        {"thiophene:rd:4-5", k_thio},
        {"thiophene:syb:1", k_thio},
        {"thiophene:uff:1", k_thio},
        {"thiophene:syb:2", k_thio},
        {"thiophene:uff:2", k_thio},
        {"thiophene:syb:3", k_thio},
        {"thiophene:uff:3", k_thio},
        {"thiophene:syb:4", k_thio},
        {"thiophene:uff:4", k_thio},
        {"thiophene:syb:5", k_thio},
        {"thiophene:uff:5", k_thio},
        {"phenol:uff:1", k_oconj},
        {"aniline:syb:1", k_npl3},
        {"aniline:uff:1", k_npl3},
        {"acetic_acid:uff:4", k_oconj},
        {"acetamide:syb:3", k_amide_sat},
        {"acetamide:uff:3", k_amide_sat},
        {"acetanilide:rd:2-4", k_amide_bond},
        {"acetanilide:syb:2", k_amide_type},
        {"acetanilide:uff:2", k_amide_type},
        {"acetanilide:syb:4", k_amide_type},
        {"acetanilide:uff:4", k_amide_type},
        {"urea:syb:1", k_amide_sat},
        {"urea:uff:1", k_amide_sat},
        {"urea:syb:3", k_amide_sat},
        {"urea:uff:3", k_amide_sat},
        {"azobenzene_like:syb:2", k_ob_imine},
        {"azobenzene_like:uff:2", k_ob_imine},
        {"azobenzene_like:syb:3", k_ob_imine},
        {"azobenzene_like:uff:3", k_ob_imine},
        {"imine:syb:2", k_ob_imine},
        {"imine:uff:2", k_ob_imine},
        {"imine:syb:3", k_ob_imine},
        {"imine:uff:3", k_ob_imine},
        {"carbon_dioxide:syb:2", k_co2},
        {"carbon_dioxide:uff:2", k_co2},
        {"caffeine:rd:5-13", k_purine},
        {"indole:rd:7-8", k_cc_long},
        {"caffeine:rd:7-9", k_amide_bond},
        {"caffeine:rd:9-11", k_amide_bond},
        {"caffeine:rd:11-13", k_amide_bond},
        {"caffeine:syb:7", k_amide_type},
        {"caffeine:syb:9", k_amide_type},
        {"caffeine:syb:11", k_amide_type},
    };
    return table;
}

// Types each peer molecule once and compares three things in turn: the number of bonds, the set of
// bonded pairs, then each order and type. A mismatch passes only if its key is in allowed(), and
// each key there must be met at least once.
TEST(TypingPeers, BondsOrdersAndTypesAgreeWithRdkitAndOpenBabel)
{
    std::vector<PeerMol> mols = load_peers();
    ASSERT_GE(mols.size(), 30u);
    std::set<std::string> used;
    // With this variable set, a mismatch that isn't listed is also printed as a braced line of its
    // key and both values, which helps when going through a change of the rules.
    bool verbose = getenv("VEL_TYPING_VERBOSE") != nullptr;
    for (const PeerMol &p : mols) {
        Typed t = detect(p);
        // The Sybyl bond finder rejects atoms with more neighbours than their
        // valence (hypervalent S and P); the readers then use the UFF rules.
        static const std::set<std::string> hypervalent = {"dmso", "dimethyl_sulfone", "trimethyl_phosphate"};
        // A result of -1 means that the finder rejected the molecule, which is different from
        // finding no bonds. Requiring it for the three hypervalent molecules pins the rejection as
        // well as the successes.
        EXPECT_EQ(t.nbonds_sybyl, hypervalent.count(p.name) ? -1 : (int)p.rd.size())
            << p.name << " (Sybyl rules)";
        EXPECT_EQ(t.nbonds_uff, (int)p.rd.size()) << p.name << " (UFF rules)";
        // Connectivity equals the SMILES graph and Open Babel's.
        std::set<std::pair<int, int>> mine, rd, ob;
        // Only the atom pairs are compared here, without their orders. An extra or a lost bond
        // therefore fails under its own message, and no entry of allowed() can excuse it.
        for (auto &b : t.bonds) mine.insert(b.first);
        for (auto &b : p.rd) rd.insert(b.first);
        for (auto &b : p.ob) ob.insert(b.first);
        EXPECT_EQ(mine, rd) << p.name;
        EXPECT_EQ(mine, ob) << p.name;
        // Compares one value with the peer's. Equal values leave no trace, so a listed difference
        // that has gone away is not added to used, and the loop at the end of the test reports it.
        auto check = [&](const std::string &key, const std::string &got, const std::string &want) {
            if (got == want) return;
            if (allowed().count(key)) {
                used.insert(key);
                return;
            }
            if (verbose) printf("{\"%s\", \"%s vs %s\"},\n", key.c_str(), got.c_str(), want.c_str());
            ADD_FAILURE() << key << ": ours " << got << ", peer " << want;
        };
        for (auto &b : p.rd) {
            auto it = t.bonds.find(b.first);
            // A bond that wasn't found has already failed the comparison of the sets above, so its
            // order is passed over instead of being reported a second time.
            if (it == t.bonds.end()) continue;
            std::string want = b.second;
            std::string got = it->second;
            char key[128];
            // Builds the key in the form of the table, with atoms counted from 1: the pair {2, 3}
            // of furan becomes "furan:rd:3-4".
            snprintf(key, sizeof key, "%s:rd:%d-%d", p.name.c_str(), b.first.first + 1, b.first.second + 1);
            check(key, got, want);
        }
        for (size_t i = 0; i < p.syb.size(); ++i) {
            char key[128];
            snprintf(key, sizeof key, "%s:syb:%zu", p.name.c_str(), i + 1);
            check(key, t.syb[i], p.syb[i]);
            snprintf(key, sizeof key, "%s:uff:%zu", p.name.c_str(), i + 1);
            check(key, t.uff[i], p.uff[i]);
        }
    }
    // Every listed difference still occurs (a fixed one must leave the list).
    for (auto &a : allowed()) EXPECT_TRUE(used.count(a.first)) << "no longer differs: " << a.first;
}

// ---- invariance: rotation and atom order change nothing

void rotate(std::vector<double> &xyz, double a, double b, double c)
{
    // R is the product of the turns about x by a, y by b and z by c, in radians. A proper rotation
    // keeps distances and handedness, so a changed result can only come from a dependence on
    // direction, on position or on rounding.
    double ca = cos(a), sa = sin(a), cb = cos(b), sb = sin(b), cc = cos(c), sc = sin(c);
    double R[3][3] = {{cb * cc, -cb * sc, sb},
                      {sa * sb * cc + ca * sc, -sa * sb * sc + ca * cc, -sa * cb},
                      {-ca * sb * cc + sa * sc, ca * sb * sc + sa * cc, ca * cb}};
    for (size_t i = 0; i < xyz.size(); i += 3) {
        // The old coordinates are copied first, because the loop below overwrites x before y and z
        // are computed from it. The added 7.5 also shifts the molecule by 7.5 Angstrom along each
        // axis, so the test covers translation too.
        double p[3] = {xyz[i], xyz[i + 1], xyz[i + 2]};
        for (int k = 0; k < 3; ++k) xyz[i + k] = R[k][0] * p[0] + R[k][1] * p[1] + R[k][2] * p[2] + 7.5;
    }
}

// What one run gives, translated back to the original atom numbers so that runs with different
// atom orders can be compared directly. Bond codes and types stay raw numbers here, and status is
// the return value of the bond finder.
struct Result {
    std::map<std::pair<int, int>, int> bonds;  // in original atom numbers
    std::vector<int> syb, uff;
    int status;
};

// Detects on a reordered copy of the molecule and maps the answer back. perm must hold each index
// from 0 to n - 1 once; otherwise some atoms would be built twice and others would keep type 0 in
// the result.
Result run_mode(const std::vector<int> &elem, const std::vector<double> &xyz, const std::vector<int> &perm,
                int mode)
{
    // perm[k] = original index of new atom k
    int n = (int)elem.size();
    std::vector<int> e2(n);
    std::vector<double> x2(3 * n);
    for (int k = 0; k < n; ++k) {
        e2[k] = elem[perm[k]];
        for (int c = 0; c < 3; ++c) x2[3 * k + c] = xyz[3 * perm[k] + c];
    }
    model *m = make_model(e2, x2);
    Result r;
    r.status = autodetect_bonds(m, mode);
    for (int b = 0; b < m->nr_bonds; ++b) {
        // With perm = {2, 0, 1}, a bond between the new atoms 0 and 1 joins the original atoms 2
        // and 0 and is stored as {0, 2}. Sorting the pair is needed because reordering can swap
        // the ends.
        int a1 = perm[m->bonds[b][0]], a2 = perm[m->bonds[b][1]];
        r.bonds[{std::min(a1, a2), std::max(a1, a2)}] = m->bonds[b][2];
    }
    // Both sets of types are assigned whatever the bond finder returned, so molecules it rejects
    // are also tested for types that don't depend on the atom order.
    autodetect_ff_symbols(m, 0);
    autodetect_ff_symbols(m, 1);
    r.syb.assign(n, 0);
    r.uff.assign(n, 0);
    for (int k = 0; k < n; ++k) {
        // The inverse of the mapping used to build the model: new atom k was original atom
        // perm[k], so its type goes back to that slot.
        r.syb[perm[k]] = m->sybyl_type[k];
        r.uff[perm[k]] = m->uff_type[k];
    }
    destroy_model(m);
    return r;
}

TEST(TypingInvariance, RotationAndAtomOrderChangeNothing)
{
    // A fixed seed gives the same sequence of raw numbers on each run, so a failure can be
    // repeated.
    std::mt19937 rng(4711);
    std::uniform_real_distribution<double> ang(0.0, 6.283185307179586);
    // The peer molecules, plus molecules whose results depend on the order of
    // the old sequential passes: carbon monoxide, methyl isocyanide, and a
    // water dimer for hydrogen bonds (bond orders from distances).
    std::vector<std::pair<std::vector<int>, std::vector<double>>> cases;
    for (const PeerMol &p : load_peers()) {
        std::vector<int> e;
        for (auto &s : p.sym) e.push_back(element_of(s));
        cases.push_back({e, p.xyz});
    }
    // Elements are given as indexes, so 5 and 7 are carbon and oxygen, placed 1.128 Angstrom
    // apart.
    cases.push_back({{5, 7}, {0, 0, 0, 1.128, 0, 0}});
    cases.push_back({{5, 6, 5, 0, 0, 0},
                     {0, 0, 0, 1.17, 0, 0, 2.59, 0, 0, 3.0, 0, 0, -0.36, 1.03, 0, -0.36, -0.51, 0.89}});
    // Here a hydrogen at 0.96 points at the second oxygen at 2.9, leaving an H...O distance of
    // 1.94 Angstrom, which lets the distance-based mode find a hydrogen bond.
    cases.push_back({{7, 0, 0, 7, 0, 0},
                     {0, 0, 0, 0.96, 0, 0, -0.24, 0.93, 0, 2.9, 0, 0, 3.25, 0.5, 0.75, 3.25, 0.5, -0.75}});
    for (size_t c = 0; c < cases.size(); ++c) {
        const auto &elem = cases[c].first;
        int n = (int)elem.size();
        std::vector<int> ident(n);
        for (int i = 0; i < n; ++i) ident[i] = i;
        // The four ways to find bonds: 0 uses the Sybyl rules, 1 the UFF rules, -1 derives orders
        // from distances, and 2 only tests whether two atoms are close enough.
        for (int mode : {0, 1, -1, 2}) {
            // The reference is the molecule as given, neither turned nor reordered. Each of the
            // three trials starts again from those coordinates and that order, so rotations don't
            // pile up and each mode is compared with its own reference.
            Result ref = run_mode(elem, cases[c].second, ident, mode);
            for (int trial = 0; trial < 3; ++trial) {
                std::vector<double> xyz = cases[c].second;
                rotate(xyz, ang(rng), ang(rng), ang(rng));
                std::vector<int> perm = ident;
                std::shuffle(perm.begin(), perm.end(), rng);
                Result r = run_mode(elem, xyz, perm, mode);
                EXPECT_EQ(r.status, ref.status) << "case " << c << " mode " << mode;
                // The numbers of the bond codes are compared, not just the pairs, so a bond that
                // turns from aromatic to single in one atom order fails even though the graph is
                // the same.
                EXPECT_EQ(r.bonds, ref.bonds) << "case " << c << " mode " << mode;
                EXPECT_EQ(r.syb, ref.syb) << "case " << c << " mode " << mode;
                EXPECT_EQ(r.uff, ref.uff) << "case " << c << " mode " << mode;
            }
        }
    }
}

TEST(TypingInvariance, RingNitrogenBondsAromaticInEveryAtomOrder)
{
    // A ring nitrogen that carries H or CH3 fits exactly (as many open
    // neighbours as valence left) while its ring carbons do not; its ring
    // bonds are then decided by the C-N distance window whichever atom comes
    // first. Expected: Open Babel's types from peers.txt; the ring N-C bonds
    // aromatic.
    struct Case {
        // Must match a molecule name in peers.txt; the test stops with this name if there is none.
        const char *name;
        std::vector<int> nitrogens;                 // 1-based; Sybyl and UFF as Open Babel
        std::vector<std::pair<int, int>> aromatic;  // 1-based ring N-C bonds
    };
    // In each aromatic pair the lower atom comes first, because run_mode stores its bonds that way
    // and the lookup below uses the pair as written.
    const std::vector<Case> cases = {
        {"pyrrole", {4}, {{3, 4}, {4, 5}}},
        {"imidazole", {3, 5}, {{1, 5}, {4, 5}}},
        {"caffeine", {2, 4, 13}, {{2, 3}, {2, 6}, {5, 13}}},
        {"n_methylpyrrole", {2}, {{2, 3}, {2, 6}}},
        {"indole", {5}, {{4, 5}, {5, 6}}},
        {"n_methylimidazole", {2, 5}, {{2, 3}, {2, 6}}},
    };
    std::map<std::string, PeerMol> peers;
    // Indexed by name so that the cases can pick their molecules. If a name occurred twice in the
    // file, the later record would win.
    for (const PeerMol &p : load_peers()) peers[p.name] = p;
    std::mt19937 rng(31);
    for (const Case &c : cases) {
        ASSERT_TRUE(peers.count(c.name)) << c.name;
        const PeerMol &p = peers[c.name];
        std::vector<int> elem;
        for (auto &sym : p.sym) elem.push_back(element_of(sym));
        int n = (int)elem.size();
        std::vector<int> ident(n);
        for (int i = 0; i < n; ++i) ident[i] = i;
        // As read, reversed, each nitrogen first and last, and shuffled.
        std::vector<std::vector<int>> orders = {ident, std::vector<int>(ident.rbegin(), ident.rend())};
        for (int at : c.nitrogens) {
            // Puts one nitrogen at the start or the end and leaves the others in sequence. For
            // four atoms and nitrogen 2 this gives {1, 0, 2, 3} and {0, 2, 3, 1}. These are the
            // extreme positions for a finder that goes through atoms in order.
            std::vector<int> first = {at - 1}, last;
            for (int i = 0; i < n; ++i)
                if (i != at - 1) first.push_back(i), last.push_back(i);
            last.push_back(at - 1);
            orders.push_back(first);
            orders.push_back(last);
        }
        // Together with the fixed orders this makes 2 + 2 x nitrogens + 4 of them: 8 for pyrrole
        // and 12 for caffeine, each run by both sets of rules.
        for (int k = 0; k < 4; ++k) {
            std::vector<int> perm = ident;
            std::shuffle(perm.begin(), perm.end(), rng);
            orders.push_back(perm);
        }
        for (size_t o = 0; o < orders.size(); ++o) {
            for (int mode : {0, 1}) {
                Result r = run_mode(elem, p.xyz, orders[o], mode);
                for (int at : c.nitrogens) {
                    // The nitrogen numbers count from 1 while the results are indexed from 0.
                    // run_mode has already undone the reordering, so the same index serves for the
                    // detected type and the peer's in each order.
                    EXPECT_EQ(type_name(sybyl_config_name[r.syb[at - 1]]), p.syb[at - 1])
                        << c.name << " N" << at << " order " << o << " mode " << mode;
                    EXPECT_EQ(type_name(uff_config_name[r.uff[at - 1]]), p.uff[at - 1])
                        << c.name << " N" << at << " order " << o << " mode " << mode;
                }
                for (auto &b : c.aromatic) {
                    auto it = r.bonds.find({b.first - 1, b.second - 1});
                    // Asserted, not just expected, because the iterator is dereferenced on the
                    // next check and a missing bond would leave it at end().
                    ASSERT_NE(it, r.bonds.end()) << c.name << " " << b.first << "-" << b.second;
                    EXPECT_EQ(it->second, BOND_AROMATIC)
                        << c.name << " " << b.first << "-" << b.second << " order " << o << " mode " << mode;
                }
            }
        }
    }
}

// ---- closed cases of the rules

struct Atom {
    int elem;
    double x, y, z;  // Angstrom
};

// Splits a list of atoms written in place into the two flat arrays make_model takes. As there,
// lengths are in Angstrom and the caller destroys the result.
model *build(const std::vector<Atom> &atoms)
{
    std::vector<int> e;
    std::vector<double> x;
    for (auto &a : atoms) {
        e.push_back(a.elem);
        x.insert(x.end(), {a.x, a.y, a.z});
    }
    return make_model(e, x);
}

// Element indexes as the model stores them, one less than the atomic number: C is 5, not 6.
// Functions that take atomic numbers, such as conn_default_uff and connectf_ below, must not be
// given these.
enum { H = 0, C = 5, N = 6, O = 7, S = 15, CL = 16 };

// Each case states the full outcome: the bond rows in the exact order the finder leaves them, then
// both type names for each atom. A change in the row order therefore fails here even if the
// chemistry is the same.
TEST(TypingRules, SmallMoleculesByTheRules)
{
    struct Case {
        const char *name;
        std::vector<Atom> atoms;
        int mode;
        std::vector<std::array<int, 3>> bonds;  // expected rows (a, b, code)
        std::vector<const char *> sybyl, uff;   // expected type names per atom
    };
    // The sine of 60 degrees, 0.866. It puts the third corner of the carbon triangle at height
    // 1.299, so that all three sides are 1.5 Angstrom.
    const double r3 = 0.5 * sqrt(3.0);
    std::vector<Atom> benzene;
    for (int k = 0; k < 6; ++k) {
        double a = k * M_PI / 3;
        // In a regular hexagon the side equals the radius, so neighbouring carbons are 1.395
        // Angstrom apart, within the aromatic C-C window of 1.38 to 1.42.
        benzene.push_back({C, 1.395 * cos(a), 1.395 * sin(a), 0});
    }
    for (int k = 0; k < 6; ++k) {
        double a = k * M_PI / 3;
        // The hydrogens lie on the same rays as their carbons, which makes each C-H bond 2.485 -
        // 1.395 = 1.09 Angstrom long. Hydrogen k gets atom number k + 6.
        benzene.push_back({H, 2.485 * cos(a), 2.485 * sin(a), 0});
    }
    std::vector<std::array<int, 3>> benzene_bonds;
    for (int k = 0; k < 6; ++k) {
        // The ring closes at k = 5, where b wraps round to 0. The min and max turn that pair into
        // (0, 5), since the expected rows have the lower atom first.
        int a = k, b = (k + 1) % 6;
        benzene_bonds.push_back({std::min(a, b), std::max(a, b), BOND_AROMATIC});
        benzene_bonds.push_back({k, k + 6, BOND_SINGLE});
    }
    // The loop makes the ring and C-H rows in turn and puts (0, 5) near the end. Sorting brings
    // them into ascending order by first and then second atom, which is the order of the finder's
    // rows.
    std::sort(benzene_bonds.begin(), benzene_bonds.end());
    const std::vector<Case> cases = {
        {"benzene",
         benzene,
         1,
         benzene_bonds,
         {"C.ar", "C.ar", "C.ar", "C.ar", "C.ar", "C.ar", "H", "H", "H", "H", "H", "H"},
         {"C_R", "C_R", "C_R", "C_R", "C_R", "C_R", "H_", "H_", "H_", "H_", "H_", "H_"}},
        {"ethene",
         {{C, 0, 0, 0},
          {C, 1.33, 0, 0},
          {H, -0.55, 0.93, 0},
          {H, -0.55, -0.93, 0},
          {H, 1.88, 0.93, 0},
          {H, 1.88, -0.93, 0}},
         0,
         {{0, 1, BOND_DOUBLE}, {0, 2, 0}, {0, 3, 0}, {1, 4, 0}, {1, 5, 0}},
         {"C.2", "C.2", "H", "H", "H", "H"},
         {"C_2", "C_2", "H_", "H_", "H_", "H_"}},
        // Methyl isocyanide: the terminal carbon's bond takes its remaining
        // valence, capped at a triple bond.
        {"methyl isocyanide",
         {{C, 0, 0, 0},
          {N, 1.17, 0, 0},
          {C, 2.59, 0, 0},
          {H, 3.0, 1.03, 0},
          {H, 3.0, -0.51, 0.89},
          {H, 3.0, -0.51, -0.89}},
         1,
         {{0, 1, BOND_TRIPLE}, {1, 2, 0}, {2, 3, 0}, {2, 4, 0}, {2, 5, 0}},
         {"C.1", "N.1", "C.3", "H", "H", "H"},
         {"C_1", "N_1", "C_3", "H_", "H_", "H_"}},
        // Carbon monoxide: the same bond whatever atom comes first.
        {"CO", {{C, 0, 0, 0}, {O, 1.128, 0, 0}}, 1, {{0, 1, BOND_DOUBLE}}, {"C.2", "O.2"}, {"C_2", "O_2"}},
        {"OC", {{O, 0, 0, 0}, {C, 1.128, 0, 0}}, 1, {{0, 1, BOND_DOUBLE}}, {"O.2", "C.2"}, {"O_2", "C_2"}},
        {"HCl", {{H, 0, 0, 0}, {CL, 1.27, 0, 0}}, 0, {{0, 1, 0}}, {"H", "Cl"}, {"H_", "Cl"}},
        {"H2S",
         {{S, 0, 0, 0}, {H, 1.34, 0, 0}, {H, -0.03, 1.34, 0}},
         0,
         {{0, 1, 0}, {0, 2, 0}},
         {"S.3", "H", "H"},
         {"S_3+2", "H_", "H_"}},
        // Cyclopropene-like strained triangle of carbons (no H): every bond open,
        // windows decide.
        {"C3 triangle",
         {{C, 0, 0, 0}, {C, 1.5, 0, 0}, {C, 0.75, 1.5 * r3, 0}},
         1,
         {{0, 1, 0}, {0, 2, 0}, {1, 2, 0}},
         {"C.3", "C.3", "C.3"},
         {"C_3", "C_3", "C_3"}},
    };
    for (const Case &c : cases) {
        model *m = build(c.atoms);
        int nb = autodetect_bonds(m, c.mode);
        // The count is asserted before the rows are compared. A rejected molecule, for which the
        // finder returns -1, ends the test here rather than giving a string of type mismatches.
        ASSERT_EQ(nb, (int)c.bonds.size()) << c.name;
        std::vector<std::array<int, 3>> got;
        for (int b = 0; b < m->nr_bonds; ++b) got.push_back({m->bonds[b][0], m->bonds[b][1], m->bonds[b][2]});
        EXPECT_EQ(got, c.bonds) << c.name;
        // A return of 1 means that each atom got a type; the test requires it for the Sybyl and
        // the UFF names alike.
        EXPECT_EQ(autodetect_ff_symbols(m, 0), 1) << c.name;
        EXPECT_EQ(autodetect_ff_symbols(m, 1), 1) << c.name;
        for (int i = 0; i < m->nr_atoms; ++i) {
            EXPECT_EQ(type_name(sybyl_config_name[m->sybyl_type[i]]), c.sybyl[i]) << c.name << " " << i;
            EXPECT_EQ(type_name(uff_config_name[m->uff_type[i]]), c.uff[i]) << c.name << " " << i;
        }
        destroy_model(m);
    }
}

// Follows one model that can't be bonded and one that can through the finders and through
// model_autodetect_data, and compares the whole report text, so a changed word or line break in
// the report fails.
TEST(TypingRules, LoneAtomAndFailureReports)
{
    model *m = build({{C, 0, 0, 0}});
    EXPECT_EQ(autodetect_bonds(m, 0), -1);  // rejected by the Sybyl rules
    // These two modes may answer zero or a negative number for an atom without bonds. The test
    // fixes only that no bond is counted, unlike the Sybyl rules above, whose -1 is part of what
    // callers see.
    EXPECT_LE(autodetect_bonds(m, 1), 0);
    EXPECT_LE(autodetect_bonds(m, 2), 0);
    EXPECT_EQ(m->nr_bonds, 0);
    file_gave given;
    // Both start at values different from the expected ones, so the checks below prove that the
    // routine wrote them.
    int und = -1, warn = 0;
    char report[600];
    // The null path means that there is no source file whose build file could be looked up, so
    // bonds and types have to come from detection.
    model_autodetect_data(m, nullptr, &given, &und, &warn, report, sizeof report);
    EXPECT_EQ(given.bonds_given, 0);
    EXPECT_EQ(warn, 1);
    EXPECT_EQ(und, 0);
    // An isolated carbon has no highest bond: Sybyl leaves it unknown (and
    // says so), UFF types it C_R.
    EXPECT_STREQ(report,
                 "Connectivity autodetection failed.\n"
                 "Sybyl5.2 Force Field autodetection: some undefined atoms.\n"
                 "Universal Force Field symbols: 1 autodetected.\n");
    // The unknown type is a stored value, not just a line in the report, so later code that reads
    // the type of such an atom has to cope with it.
    EXPECT_EQ(m->sybyl_type[0], SYBYL_UNKNOWN);
    destroy_model(m);

    // Methane through the same routine: the report of a success.
    m = build({{C, 0, 0, 0},
               {H, 0.63, 0.63, 0.63},
               {H, -0.63, -0.63, 0.63},
               {H, -0.63, 0.63, -0.63},
               {H, 0.63, -0.63, -0.63}});
    // The flags are cleared so that the sum below counts what this call set. The variable warn is
    // left at 1 from the failed atom, and must therefore be brought back to 0 by the routine
    // itself.
    given = file_gave();
    // No build file exists at this path, so the routine falls through to detection. Each hydrogen
    // lies 0.63 x sqrt(3) = 1.09 Angstrom from the carbon, and the report has four bonds.
    model_autodetect_data(m, "/nonexistent/dir/methane.vlm", &given, &und, &warn, report, sizeof report);
    EXPECT_STREQ(report,
                 "Connectivity: 4 bonds autodetected (using Sybyl5.2 FF).\n"
                 "Sybyl5.2 Force Field symbols: 5 autodetected.\n"
                 "Universal Force Field symbols: 5 autodetected.\n");
    EXPECT_EQ(warn, 0);
    // All three flags are raised after a successful detection too, not just when the data was read
    // from a file.
    EXPECT_EQ(given.bonds_given + given.sybyl_given + given.uff_given, 3);
    destroy_model(m);
}

// For two atoms of the same element the root is the length L itself, so the limit is d = L / 0.85:
// about 1.671 bohr for H-H and 3.447 for C-C. The cases sit just inside and just outside it.
TEST(TypingRules, DistanceTestThresholds)
{
    // sqrt(L_i L_j) / d > 0.85 with the single-precision bohr lengths.
    struct {
        int e1, e2;
        double bohr;
        int bonded;
    } cases[] = {
        {H, H, 2.0, 0},
        {H, H, 1.6, 1},
        {H, H, 1.42 / 0.85 - 1e-6, 1},
        {H, H, 1.42 / 0.85 + 1e-6, 0},
        {ELEM_OO, H, 1.6, 1},  // open valence: H length
        {C, C, 2.93 / 0.85 - 1e-5, 1},
        {C, C, 2.93 / 0.85 + 1e-5, 0},
    };
    for (auto &c : cases) {
        model *m = create_model();
        // The atoms are added directly, without make_model, because these distances are already in
        // bohr and must not be converted again.
        model_add_atom(m, c.e1, 0, 0, 0);
        model_add_atom(m, c.e2, 0, 0, c.bohr);
        EXPECT_EQ(make_connection(m, 0, 1), c.bonded) << c.e1 << " " << c.e2 << " " << c.bohr;
        int nb = autodetect_bonds(m, 2);
        // Mode 2 has to give the same verdict as the pair test above. Its result is reduced to 0
        // or 1 because "nothing found" may be reported as zero or as a negative number.
        EXPECT_EQ(nb > 0 ? 1 : 0, c.bonded);
        destroy_model(m);
    }
}

// Works backwards from the wanted strength h to a distance, then checks which code the finder
// gives. Each h lies inside one window, not on its edge, so rounding in the power can't change the
// code.
TEST(TypingRules, BondOrdersFromDistancesClosedForm)
{
    // h = (b / r)^4.5 with b = 2 x 0.77 A for C-C; the windows give the codes.
    struct {
        double h;
        int code;
    } cases[] = {{0.5, BOND_AMIDE},  {1.0, BOND_SINGLE}, {1.5, BOND_AROMATIC},
                 {2.0, BOND_DOUBLE}, {2.4, BOND_25},     {3.0, BOND_TRIPLE}};
    for (auto &c : cases) {
        // The formula solved for r. At h = 1 the distance is 1.54 Angstrom, at h = 2 it is about
        // 1.32 and at h = 3 about 1.21: the shorter the bond, the higher the order.
        double r = 1.54 / pow(c.h, 1.0 / 4.5);
        // Three equal components of r / sqrt(3) give a distance of exactly r along the diagonal,
        // so all three coordinates enter the result.
        model *m = build({{C, 0, 0, 0}, {C, r / sqrt(3.0), r / sqrt(3.0), r / sqrt(3.0)}});
        ASSERT_EQ(autodetect_bonds(m, -1), 1) << c.h;
        EXPECT_EQ(m->bonds[0][2], c.code) << c.h;
        destroy_model(m);
    }
    // h below 0.28: no bond.
    model *m = build({{C, 0, 0, 0}, {C, 1.54 / pow(0.25, 1.0 / 4.5), 0, 0}});
    EXPECT_LE(autodetect_bonds(m, -1), 0);
    destroy_model(m);
}

// The three atoms lie on one line at 0, 0.96 and 2.86 Angstrom, so the same distances are tested
// in both directions. A search that compared single coordinates with the limit would treat the two
// differently.
TEST(TypingRules, HydrogenBondWhateverTheDirection)
{
    // O-H ... O with H...O 1.9 A: marked along an axis and on a diagonal.
    for (int diag = 0; diag < 2; ++diag) {
        double u[3] = {1, 0, 0};
        // A unit vector again: three components of 0.577 have length 1, so the spacing along the
        // diagonal equals that along the axis.
        if (diag) u[0] = u[1] = u[2] = 1 / sqrt(3.0);
        std::vector<Atom> a = {{O, 0, 0, 0},
                               {H, 0.96 * u[0], 0.96 * u[1], 0.96 * u[2]},
                               {O, 2.86 * u[0], 2.86 * u[1], 2.86 * u[2]}};
        model *m = build(a);
        // Two rows are expected and no third, so the oxygens, 2.86 Angstrom apart, must not be
        // joined to each other. The hydrogen bond belongs to the hydrogen and the oxygen that
        // accepts it.
        ASSERT_EQ(autodetect_bonds(m, -1), 2) << diag;
        EXPECT_EQ(m->bonds[0][0], 0);
        EXPECT_EQ(m->bonds[0][1], 1);
        EXPECT_EQ(m->bonds[0][2], BOND_SINGLE);
        EXPECT_EQ(m->bonds[1][0], 1);
        EXPECT_EQ(m->bonds[1][1], 2);
        EXPECT_EQ(m->bonds[1][2], BOND_HYDROGEN) << diag;
        destroy_model(m);
    }
}

TEST(TypingRules, TypeLookupsAndHandFixes)
{
    struct {
        const char *name;
        // The expected indexes show how a failed lookup is reported: 32 for Sybyl and 0 for UFF.
        // Matching ignores case, as "c.ar" and "n.am" show, and a bare element symbol such as "C"
        // gives a type in both.
        int sybyl, uff;
    } cases[] = {{"C", 1, 8},     {"c.ar", 3, 0}, {"Xx", 32, 0},   {"C_R", 32, 9},
                 {"O_3", 32, 16}, {"zz", 32, 0},  {"n.am", 28, 0}, {"Fe6", 32, 46}};
    for (auto &c : cases) {
        EXPECT_EQ(get_sybyl_type_num(c.name), c.sybyl) << c.name;
        EXPECT_EQ(get_uff_type_num(c.name), c.uff) << c.name;
    }
    EXPECT_STREQ(sybyl_config_name[1], "C.3   carbon sp3");
    EXPECT_STREQ(uff_config_name[1], "H_  hydrogen (linear)");
    EXPECT_STREQ(uff_config_name[9], "C_R  carbon aromatic");
    // Index 127 is the highest UFF type in use here, and the range check in the bad-input test
    // rests on the same bound.
    EXPECT_EQ(type_name(uff_config_name[127]), "Lr6");
    // Default UFF types: the first type of the element's own symbol.
    struct {
        // These are atomic numbers, so carbon is 6 here and not 5 as in the model. Its default,
        // type 8, is also what the lookup of "C" gives above and what the ethane carbons get
        // below.
        int anum, t;
    } defaults[] = {{1, 1},   {2, 3},   {3, 4},   {4, 5},   {5, 6},   {6, 8},   {7, 12},  {8, 16},   {9, 21},
                    {15, 27}, {16, 30}, {22, 40}, {26, 45}, {42, 62}, {74, 95}, {75, 98}, {103, 127}};
    for (auto &d : defaults) EXPECT_EQ(conn_default_uff(d.anum), d.t) << d.anum;

    // Setting a bond aromatic by hand; amide for Sybyl nitrogen.
    model *m = build({{C, 0, 0, 0}, {N, 1.35, 0, 0}});
    model_add_bond(m, 0, 1, BOND_AROMATIC);
    // The second argument is the bond row, not an atom: one call on row 0 retypes both of its
    // ends. Carbon becomes C_R (9) and C.ar (3).
    uff_check_aromatic_or_amide(m, 0);
    sybyl_check_aromatic_or_amide(m, 0);
    EXPECT_EQ(m->uff_type[0], 9);
    EXPECT_EQ(m->uff_type[1], 13);
    EXPECT_EQ(m->sybyl_type[0], 3);
    EXPECT_EQ(m->sybyl_type[1], 11);
    // Changing the order alone leaves the types as they are; the check has to be called again
    // after it. Type 28 is the one that the lookup of "n.am" gives.
    m->bonds[0][2] = BOND_AMIDE;
    sybyl_check_aromatic_or_amide(m, 0);
    EXPECT_EQ(m->sybyl_type[1], 28);
    destroy_model(m);
}

TEST(TypingRules, RetypeOnlyUntypedAtoms)
{
    // Ethane with given types: 0 and 32 count as untyped in both force fields.
    model *m = build({{C, 0, 0, 0},
                      {C, 1.53, 0, 0},
                      {H, -0.36, 1.03, 0},
                      {H, -0.36, -0.51, 0.89},
                      {H, -0.36, -0.51, -0.89},
                      {H, 1.89, -1.03, 0},
                      {H, 1.89, 0.51, 0.89},
                      {H, 1.89, 0.51, -0.89}});
    ASSERT_EQ(autodetect_bonds(m, 0), 7);
    // Two ways to say "no type" are mixed with real ones. The carbons carry 0 and 32 and must be
    // filled in, while the last hydrogen carries 2, a type that detection would not give it, and
    // must keep it.
    int given_syb[8] = {0, 32, 13, 13, 13, 13, 13, 2};  // a wrong but given type stays
    int out[8];
    // The result goes to a separate array, so the given types stay unchanged and can be compared
    // with it. The first of the two zeros after the bond count selects the Sybyl force field, and
    // the 1 in the second call selects UFF.
    EXPECT_EQ(
        tamo_ffld_atom_type(m->atom_coords, 8, m->atom_type, given_syb, m->bonds, m->nr_bonds, 0, 0, out), 1);
    int want_syb[8] = {1, 1, 13, 13, 13, 13, 13, 2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], want_syb[i]) << i;
    // With the last hydrogen also untyped here, it must come out as 1 like the others, and both
    // carbons as 8.
    int given_uff[8] = {0, 0, 1, 1, 1, 1, 1, 0};
    EXPECT_EQ(
        tamo_ffld_atom_type(m->atom_coords, 8, m->atom_type, given_uff, m->bonds, m->nr_bonds, 1, 0, out), 1);
    int want_uff[8] = {8, 8, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], want_uff[i]) << i;
    destroy_model(m);
}

// These forms take all arguments as pointers and keep the bonds in a flat n x n array that holds
// each bond twice. Their codes differ from those of the model rows: here 1 is single, 5 is
// aromatic and 0 means no bond.
TEST(TypingRules, MatrixFormsAgreeWithTheGraph)
{
    // connectf_ / uffconnectf_ / getlic_ on benzene through n x n arrays.
    std::vector<int> anum;
    std::vector<double> xyz;
    for (int k = 0; k < 6; ++k) {
        double a = k * M_PI / 3;
        anum.push_back(6);
        xyz.insert(xyz.end(), {1.395 * cos(a), 1.395 * sin(a), 0.0});
    }
    for (int k = 0; k < 6; ++k) {
        double a = k * M_PI / 3;
        anum.push_back(1);
        xyz.insert(xyz.end(), {2.485 * cos(a), 2.485 * sin(a), 0.0});
    }
    // status carries data both ways: it starts at -1, so that the 0 of a success is seen to be
    // written, and later goes in as 1 to say that the bonds are already in ibond.
    int n = 12, iprint = 0, iall = 1, status = -1;
    std::vector<double> dist(n * n);
    std::vector<int> w1(n), w2(n), types(n, -1), ibond(n * n, 0);
    connectf_(&n, &iprint, &iall, anum.data(), xyz.data(), dist.data(), w1.data(), w2.data(), types.data(),
              ibond.data(), &status);
    EXPECT_EQ(status, 0);
    // Atom 6 is the hydrogen on carbon 0, so the distance is 2.485 - 1.395 = 1.09, in the unit of
    // the coordinates passed in; no conversion to bohr takes place.
    EXPECT_NEAR(dist[0 * n + 6], 1.09, 1e-12);
    EXPECT_EQ(ibond[0 * n + 1], 5);
    EXPECT_EQ(ibond[1 * n + 0], 5);
    EXPECT_EQ(ibond[0 * n + 6], 1);
    // Carbons 0 and 3 are opposite each other in the ring, 2.79 Angstrom apart, and must stay
    // unbonded.
    EXPECT_EQ(ibond[0 * n + 3], 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(types[i], 3);
    // Atoms count from 1 in this call, so 1 is the carbon at index 0. Its row holds two aromatic
    // bonds and one single bond, which gives the highest code 5 and three neighbours.
    int atom = 1, mh, nn, ns;
    getlic_(&n, ibond.data(), &atom, &mh, &nn, &ns);
    EXPECT_EQ(mh, 5);
    EXPECT_EQ(nn, 3);
    EXPECT_EQ(ns, 4);  // 1.5 + 1.5 + 1
    status = 1;        // bonds given
    // Cleared so that the types checked below must have been written by the UFF call, not left
    // over from the Sybyl one.
    std::fill(types.begin(), types.end(), -1);
    uffconnectf_(&n, &iprint, &iall, anum.data(), xyz.data(), dist.data(), w1.data(), w2.data(), types.data(),
                 ibond.data(), &status);
    // The value goes in as 1 and must come out unchanged, which tells the caller that the given
    // bonds were used.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(types[0], 9);
    EXPECT_EQ(types[6], 1);
}

TEST(TypingRules, BondRowsGrowPastTheirCapacity)
{
    // A long alkane chain: far more bonds than one growth step of the rows.
    std::vector<Atom> a;
    for (int k = 0; k < 400; ++k) {
        // A zigzag: steps of 1.26 along x and 0.89 along y give C-C bonds of about 1.54 Angstrom.
        // The hydrogens are 0.63 and 0.89 away in y and z, so C-H is about 1.09.
        double x = 1.26 * k, y = (k % 2) ? 0.89 : 0.0;
        a.push_back({C, x, y, 0});
        a.push_back({H, x, (k % 2) ? 1.52 : -0.63, 0.89});
        a.push_back({H, x, (k % 2) ? 1.52 : -0.63, -0.89});
    }
    model *m = build(a);
    int nb = autodetect_bonds(m, 1);
    // 400 carbons in a chain have 399 bonds between them, and two hydrogens on each add 800, which
    // makes 1199. The two carbons at the ends get no third hydrogen.
    EXPECT_EQ(nb, 399 + 800);
    EXPECT_GE(m->max_bonds, nb);
    // Searching again on the same model has to replace the rows. If they were added to the 1199
    // already there, the count would double.
    EXPECT_EQ(autodetect_bonds(m, 2), 399 + 800);
    destroy_model(m);
}

// What is fixed here is less the answer than its limits: the calls return, and the types they
// leave still fit the tables, whatever the input was.
TEST(TypingRules, BadInputNeverCrashesOrHangs)
{
    // Element indexes outside the tables, bond rows naming missing atoms,
    // NaN and absurd coordinates.
    model *m = create_model();
    model_add_atom(m, 500, 0, 0, 0);
    model_add_atom(m, -1, 1, 0, 0);
    model_add_atom(m, C, NAN, 0, 0);
    // Together with the next atom this makes coordinate differences of 2e308, above the largest
    // double, so they overflow to infinity, while the atom before brings in NaN. Both have to pass
    // through the distance tests.
    model_add_atom(m, C, 1e308, -1e308, 0);
    model_add_atom(m, C, -1e308, 1e308, 0);
    model_add_atom(m, H, 0, 0, 1.0);
    for (int mode : {0, 1, -1, 2}) autodetect_bonds(m, mode);
    // The wrong rows are added after the four searches, so that they are still in the model when
    // the types are assigned from its bonds.
    model_add_bond(m, 0, 99, 0);
    model_add_bond(m, -4, 2, 1);
    m->bonds[m->nr_bonds - 1][2] = 1000;
    // A return of -1 is kept for a call that can't work at all, such as the null model below. Odd
    // atoms and bonds may leave types undefined but must not end in that code.
    EXPECT_NE(autodetect_ff_symbols(m, 0), -1);
    EXPECT_NE(autodetect_ff_symbols(m, 1), -1);
    for (int i = 0; i < m->nr_atoms; ++i) {
        // The stored types are used as indexes into sybyl_config_name and uff_config_name, as the
        // tests above do, so a value outside these ranges would read past the tables.
        EXPECT_GE(m->sybyl_type[i], 1);
        EXPECT_LE(m->sybyl_type[i], 32);
        EXPECT_GE(m->uff_type[i], 0);
        EXPECT_LE(m->uff_type[i], 127);
    }
    EXPECT_EQ(make_connection(m, 0, 77), 0);
    EXPECT_EQ(autodetect_bonds(nullptr, 0), 0);
    EXPECT_EQ(autodetect_ff_symbols(nullptr, 0), -1);
    destroy_model(m);
}

TEST(TypingRules, RedetectByTheViewerChoice)
{
    model *m = build({{O, 0, 0, 0}, {H, 0.96, 0, 0}, {H, -0.24, 0.93, 0}});
    // A double bond between the two hydrogens is something detection would not produce, so it
    // marks whether the rows from the file are still there.
    model_add_bond(m, 1, 2, BOND_DOUBLE);  // as read from a file
    m->calc_data->bond_mode = 0;
    // Mode 0 keeps the bonds as they were read. The return value counts newly found bonds, so it
    // is 0 although the model still has one.
    EXPECT_EQ(redetect_bonding(m), 0);
    EXPECT_EQ(m->nr_bonds, 1);
    m->calc_data->bond_mode = 4;
    EXPECT_EQ(redetect_bonding(m), 2);
    // The first row now joins atoms 0 and 1, which shows that the row from the file, 1 to 2, was
    // replaced and not just added to.
    EXPECT_EQ(m->bonds[0][1], 1);
    m->calc_data->bond_mode = 1;
    EXPECT_EQ(redetect_bonding(m), 2);
    destroy_model(m);
}

// Saves a build file, then looks for it from several result file names. The values saved differ
// from what detection would give, so finding them in the model proves that they were read from the
// file.
TEST(TypingVlb, EquivalentBuildFileBesideTheResults)
{
    // A writable array is needed, because mkdtemp replaces the six X characters in place with the
    // name it made.
    char dir[] = "/tmp/vel_vlbdetect_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string base = std::string(dir) + "/job";
    // A build file with bonds and types.
    bmodel *b = create_empty_bmodel();
    model_add_atom(b, O, 0, 0, 0);
    model_add_atom(b, H, 1.8, 0, 0);
    model_add_atom(b, H, -0.45, 1.75, 0);
    model_add_bond(b, 0, 1, BOND_SINGLE);
    model_add_bond(b, 0, 2, BOND_DOUBLE);  // not what detection would give
    // The two hydrogens get different UFF types, 1 and 2, so types copied to the wrong atom would
    // be noticed.
    int syb[3] = {9, 13, 13}, uff[3] = {19, 1, 2};
    for (int i = 0; i < 3; ++i) {
        b->sybyl_type[i] = syb[i];
        b->uff_type[i] = uff[i];
    }
    ASSERT_EQ(save_build_model((base + ".vlb").c_str(), b), 1);
    destroy_bmodel(b);

    struct {
        std::string source;
        std::vector<int> elem;
        int want;
    } cases[] = {
        {base + ".vlm", {O, H, H}, 1},
        {base + "-inp3.out", {O, H, H}, 1},
        {base + ".vlm", {H, O, H}, 0},  // atoms in another order
        {base + ".vlm", {O, H}, 0},     // another atom count
        {std::string(dir) + "/other.vlm", {O, H, H}, 0},
    };
    for (auto &c : cases) {
        model *m = create_model();
        // The atoms sit at x = 0, 1 and 2, unlike those in the build file, yet the first cases
        // must match: the comparison rests on the number and order of the elements, not on the
        // coordinates.
        for (size_t i = 0; i < c.elem.size(); ++i) model_add_atom(m, c.elem[i], i, 0, 0);
        char name[256];
        EXPECT_EQ(vlb_detect(c.source.c_str(), name, m), c.want) << c.source;
        if (c.want) {
            EXPECT_EQ(std::string(name), base + ".vlb");
            ASSERT_EQ(m->nr_bonds, 2);
            EXPECT_EQ(m->bonds[1][2], BOND_DOUBLE);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(m->sybyl_type[i], syb[i]);
                EXPECT_EQ(m->uff_type[i], uff[i]);
            }
            // The same through model_autodetect_data: all three flags set.
            file_gave given;
            // warn starts at 1 so that the 0 checked below is seen to be written by the routine.
            int und = 0, warn = 1;
            char report[600];
            model_autodetect_data(m, c.source.c_str(), &given, &und, &warn, report, sizeof report);
            EXPECT_EQ(given.bonds_given + given.sybyl_given + given.uff_given, 3);
            EXPECT_EQ(warn, 0);
            EXPECT_EQ(std::string(report),
                      "Equivalent .vlb file found.  Bonding and force field symbols read from:\n\n" + base +
                          ".vlb");
        } else {
            // A build file that is found but doesn't fit must leave the model without bonds, so
            // that detection can still fill it.
            EXPECT_EQ(m->nr_bonds, 0);
        }
        destroy_model(m);
    }
    std::string cmd = "rm -rf " + std::string(dir);
    EXPECT_EQ(system(cmd.c_str()), 0);
}

// ---- the same as a property over geometries: every molecule of
// testdata/typing/geometries.txt (made by tools/typing_geometries.py) in 20
// geometries (ETKDG conformers and 0.02 A displacements of them), each in
// several atom orders, against RDKit's bond orders of the SMILES and Open
// Babel's Sybyl and UFF types perceived from the same coordinates.

struct Geometry {
    // One set of coordinates for a molecule, with the types Open Babel gives for exactly these
    // coordinates. The label names the geometry in failure messages, and the caffeine test uses it
    // to pick one.
    std::string label;
    std::vector<double> xyz;  // Angstrom
    std::vector<std::string> syb, uff;
};

// The bonds and elements are stored once, since they are the same in each geometry, while the
// types belong to the geometry because the peer perceives them from the coordinates.
struct Molecule {
    std::string name, smiles;
    std::vector<std::string> sym;
    std::map<std::pair<int, int>, std::string> rd;  // 0-based atoms
    std::vector<Geometry> geo;
};

// Reads from where the stream stands, so after the tag has been taken it returns the rest of the
// line. A line with only a tag gives an empty list.
std::vector<std::string> words(std::istringstream &s)
{
    std::vector<std::string> out;
    std::string w;
    while (s >> w) out.push_back(w);
    return out;
}

std::vector<Molecule> load_geometries()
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
            cur = Molecule();
            s >> cur.name >> cur.smiles;
        } else if (tag == "el") {
            cur.sym = words(s);
        } else if (tag == "rd") {
            for (const std::string &w : words(s)) {
                int i = 0, j = 0;
                char order[8] = "";
                // Each word has the form "3-4:ar". All three parts must be read for the bond to
                // count; a word that doesn't fit is skipped, and the comparison of the bond sets
                // then fails.
                if (sscanf(w.c_str(), "%d-%d:%7s", &i, &j, order) == 3) cur.rd[{i - 1, j - 1}] = order;
            }
        } else if (tag == "geo") {
            // Opens a new geometry; the "xyz", "syb" and "uff" lines that follow fill the last
            // one. They must therefore come after a "geo" line, since back() needs an element.
            cur.geo.emplace_back();
            s >> cur.geo.back().label;
        } else if (tag == "xyz") {
            // Coordinates are whole thousandths of an Angstrom, so "1395" is 1.395.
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

// What a reader gives one geometry, in the stored atom numbers.
struct Outcome {
    std::map<std::pair<int, int>, std::string> bonds;
    std::vector<std::string> syb, uff;
    // Compares everything at once, so that one check covers all bonds, orders and types of a
    // reordered run. Orders and types are names here, unlike in Result.
    bool operator==(const Outcome &o) const { return bonds == o.bonds && syb == o.syb && uff == o.uff; }
};

// rules: 0 as a reader fills a model (Sybyl rules, the UFF rules where
// those reject the molecule), 1 the UFF rules alone. perm[k] is the stored
// atom that becomes atom k.
Outcome detect_on(const Molecule &mol, const Geometry &g, const std::vector<int> &perm, int rules)
{
    model *m = create_model();
    for (int k : perm) {
        char sym[8];
        snprintf(sym, sizeof sym, "%s", mol.sym[k].c_str());
        // perm[k] picks the stored atom, so atom k of the model takes both its element and its
        // coordinates from the same place in the file.
        const double *p = &g.xyz[3 * (size_t)k];
        model_add_atom(m, get_atom_type_num(sym), p[0] * ANG_TO_BOHR, p[1] * ANG_TO_BOHR, p[2] * ANG_TO_BOHR);
    }
    if (rules == 0) {
        file_gave given;
        int undetermined = 0, warning = 0;
        char report[600];
        // This one call finds the bonds and assigns both sets of types, just as when a file is
        // read. The path is null, so no build file can take the place of detection.
        model_autodetect_data(m, nullptr, &given, &undetermined, &warning, report, sizeof report);
    } else {
        autodetect_bonds(m, 1);
        autodetect_ff_symbols(m, 0);
        autodetect_ff_symbols(m, 1);
    }
    Outcome out;
    size_t n = perm.size();
    out.syb.assign(n, "");
    out.uff.assign(n, "");
    for (int b = 0; b < m->nr_bonds; ++b) {
        int a1 = perm[m->bonds[b][0]], a2 = perm[m->bonds[b][1]];
        // The model's numbers are turned back into stored ones and each pair is sorted; without
        // that, the same bond found from the other end would look like a different one.
        out.bonds[{std::min(a1, a2), std::max(a1, a2)}] = order_name(m->bonds[b][2]);
    }
    for (size_t k = 0; k < n; ++k) {
        out.syb[perm[k]] = type_name(sybyl_config_name[m->sybyl_type[k]]);
        out.uff[perm[k]] = type_name(uff_config_name[m->uff_type[k]]);
    }
    destroy_model(m);
    return out;
}

// More words of the rules, for the differences that other geometries show.
const char *const k_window =
    "distance windows: C-C 1.30-1.38 A double, 1.38-1.42 A aromatic, else single; C-N 1.19-1.33 A double, "
    "1.33-1.38 A aromatic, else single. In some of these unrelaxed embeddings this ring bond falls outside "
    "the aromatic window, so it is single or double, and its atoms are typed by their highest bond (C.2 / "
    "C_2, C.3 / C_3, N.3 / N_3); Open Babel and RDKit perceive the ring";
const char *const k_pyridone =
    "distance windows as above for the ring bonds that no rule settles; Open Babel's own perception of these "
    "unrelaxed pyridone rings varies, giving ring atoms C.3, C.2 or N.am where the windows make the ring "
    "aromatic, and C.ar where a ring bond falls outside the aromatic window";
const char *const k_ring_os =
    "exact fit: the ring O (S) has as many open neighbours as valence left, so both its bonds are single; "
    "C-O and C-S bonds have no distance window, and O and S are typed by their highest bond (single -> O.3 / "
    "O_3, S.3 / S_3+2); the rules have no ring perception";
const char *const k_carbonyl =
    "exact fit: saturation gives the carbonyl carbon its C=O, after which it has as many open neighbours as "
    "valence left, so its bond to the ring carbon (which does not fit) is single; RDKit calls the ring "
    "aromatic";
const char *const k_carbonyl_type =
    "carbon is typed by its highest bond: the C=O double gives C.2 / C_2 (Open Babel: C.ar / C_R in a ring "
    "it perceives aromatic); with the UFF rules' amide bond as its highest, the Sybyl rules leave it unknown "
    "(OO) and UFF gives C_R";
const char *const k_ring_amide =
    "exact fit: the ring N with H or CH3 and the carbonyl carbon beside it both fit, so their bond is "
    "single, and the UFF rules' amide check (N with three neighbours, C with a double bond to O) makes it "
    "amide; RDKit calls the ring aromatic";
const char *const k_ring_amide_n =
    "N is typed by its highest bond: single -> N.3 / N_3; an amide bond as the highest leaves the Sybyl type "
    "unknown (OO) and gives UFF N_R; only a bond to a ring carbon that does not fit, falling in the aromatic "
    "C-N window, makes it N.ar / N_R as Open Babel has it";
const char *const k_nitro =
    "terminal saturation: each nitro O has one open neighbour, so its bond takes its remaining valence (2) "
    "and both N-O bonds are double (RDKit writes the charged N=O / N-O form); N is typed by its highest bond "
    "(double -> N.2), Open Babel gives N.pl3";

struct Allowed {
    // The list makes this check stricter than the one for peers.txt: "1 am" lets a bond be single
    // or amide, but a double bond there would still fail.
    const char *ours;  // the values ours may take there, blank-separated
    const char *why;
};

// The differences from the peers that the rules themselves make. Key:
// "molecule:what:bond-or-atom" (atoms from 1, as stored); what is rd for a
// bond order against RDKit, syb or uff for a type against Open Babel. Both
// readers' paths are held to the same list; a difference need not show on
// every geometry (distance windows), but each one listed shows on some.
const std::map<std::string, Allowed> &allowed_on_geometries()
{
    // Built on the first call and then shared. The test loops look up two entries per bond and two
    // per atom, so it is kept instead of being rebuilt.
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
        {"acetic_acid:uff:4", {"O_R", k_oconj}},
        {"aniline:syb:1", {"N.3", k_npl3}},
        {"aniline:uff:1", {"N_3", k_npl3}},
        {"azobenzene_like:syb:2", {"N.2", k_ob_imine}},
        {"azobenzene_like:syb:3", {"N.2", k_ob_imine}},
        {"azobenzene_like:uff:2", {"N_2", k_ob_imine}},
        {"azobenzene_like:uff:3", {"N_2", k_ob_imine}},
        {"benzene:rd:1-6", {"1", k_window}},
        {"benzoic_acid:uff:1", {"O_R", k_oconj}},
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
        {"phenol:uff:1", {"O_R", k_oconj}},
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

bool listed_value(const Allowed &a, const std::string &got)
{
    // Compares whole words, so the entry "C.2 OO" accepts "C.2" and "OO" but neither "C" nor "O".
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
    // The two symbols are joined in alphabetical order, so that N-C and C-N both become "CN" and
    // one test serves for either direction.
    const std::string pair = mol.sym[i] < mol.sym[j] ? mol.sym[i] + mol.sym[j] : mol.sym[j] + mol.sym[i];
    // The lower limit belongs to the window and the upper one doesn't: a C-C bond of 1.38 is
    // aromatic and one of 1.42 is not. For C-N, 1.38 is already outside. Other pairs have no
    // aromatic window.
    if (pair == "CC") return d >= 1.38 && d < 1.42;
    if (pair == "CN") return d >= 1.33 && d < 1.38;
    return false;
}

// For each geometry, both sets of rules must give one result in four atom orders, and that result
// may differ from the peers only as listed. With at least 55 molecules of 20 geometries, this
// makes 8800 detections or more.
TEST(TypingGeometries, EveryGeometryAndAtomOrderAgreesWithThePeersButForTheRules)
{
    const std::vector<Molecule> mols = load_geometries();
    ASSERT_GE(mols.size(), 55u);
    std::mt19937 rng(43);
    std::set<std::string> used;
    std::map<std::string, int> unlisted;  // key -> geometries it shows on
    const bool verbose = getenv("VEL_TYPING_VERBOSE") != nullptr;
    std::map<std::string, std::set<std::string>> seen;
    for (const Molecule &mol : mols) {
        const int n = (int)mol.sym.size();
        EXPECT_GE(mol.geo.size(), 20u) << mol.name;
        std::vector<int> ident(n);
        for (int i = 0; i < n; ++i) ident[i] = i;
        for (const Geometry &g : mol.geo) {
            // These sizes are asserted because the loops below index coordinates and types by
            // atom, and a short line in the data would be read past its end.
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
                const Outcome ref = detect_on(mol, g, ident, rules);
                // Starts at 1 because order 0 is the stored one, which ref already holds.
                for (size_t o = 1; o < orders.size(); ++o)
                    EXPECT_TRUE(detect_on(mol, g, orders[o], rules) == ref)
                        << mol.name << " " << g.label << " rules " << rules << " order " << o;
                std::set<std::pair<int, int>> mine, want;
                for (auto &b : ref.bonds) mine.insert(b.first);
                for (auto &b : mol.rd) want.insert(b.first);
                // The orders below are fetched with at(), which throws if a bond is missing, so
                // the test stops here when the graphs differ. No entry of the list can excuse a
                // different graph.
                ASSERT_EQ(mine, want) << mol.name << " " << g.label << " rules " << rules;
                // Both conditions must hold for an excuse: the key is listed and the value found
                // is one of those named. Otherwise the difference counts as unlisted, even when
                // the key itself is known.
                auto check = [&](const std::string &key, const std::string &got, const std::string &peer) {
                    if (got == peer) return;
                    auto a = allowed_on_geometries().find(key);
                    if (a != allowed_on_geometries().end() && listed_value(a->second, got)) {
                        used.insert(key);
                        return;
                    }
                    // The same difference can show on many geometries; only the first one fails
                    // with a message, and the later ones are just counted for the verbose summary.
                    if (unlisted[key]++ == 0)
                        ADD_FAILURE() << key << ": ours " << got << ", peer " << peer << " (" << g.label
                                      << ", rules " << rules << ")";
                    // The mark after the two values tells which path gave them: "u" for the UFF
                    // rules alone, "r" for the path of the readers.
                    if (verbose) seen[key].insert(got + "/" + peer + (rules ? " u" : " r"));
                };
                char key[160];
                for (auto &b : mol.rd) {
                    snprintf(key, sizeof key, "%s:rd:%d-%d", mol.name.c_str(), b.first.first + 1,
                             b.first.second + 1);
                    check(key, ref.bonds.at(b.first), b.second);
                    // A ring bond the windows leave unaromatic is one outside the window.
                    auto a = allowed_on_geometries().find(key);
                    // The reason is compared by address, which works because the table entries
                    // hold the pointer k_window itself. An entry with the same words in another
                    // string would skip this check.
                    if (a != allowed_on_geometries().end() && a->second.why == k_window &&
                        ref.bonds.at(b.first) != "ar") {
                        // Tests the stated reason, not just the difference: if the windows are
                        // blamed for a ring bond that isn't aromatic, its length must really lie
                        // outside the window in this geometry.
                        EXPECT_FALSE(in_aromatic_window(mol, g, b.first.first, b.first.second))
                            << key << " " << g.label << " rules " << rules;
                    }
                }
                for (int i = 0; i < n; ++i) {
                    snprintf(key, sizeof key, "%s:syb:%d", mol.name.c_str(), i + 1);
                    check(key, ref.syb[i], g.syb[i]);
                    snprintf(key, sizeof key, "%s:uff:%d", mol.name.c_str(), i + 1);
                    check(key, ref.uff[i], g.uff[i]);
                }
            }
        }
    }
    // The map seen is filled only in verbose mode, so otherwise nothing is printed. Each line has
    // the key, how often it occurred and the different pairs of values.
    for (auto &k : seen) {
        printf("%s %d", k.first.c_str(), unlisted[k.first]);
        for (auto &v : k.second) printf(" %s", v.c_str());
        printf("\n");
    }
    // A listed difference has to show on at least one geometry, though not on each; one that no
    // longer shows has to leave the list.
    for (auto &a : allowed_on_geometries())
        EXPECT_TRUE(used.count(a.first)) << "no longer differs: " << a.first;
}

TEST(TypingGeometries, CaffeineCarbonylStaysDoubleBesideAShortRingFusionBond)
{
    // An embedding whose ring-fusion C-C bond beside the carbonyl (atoms 6
    // and 7) lies in the aromatic window: the carbonyl carbon fits exactly,
    // so that bond is single and the C=O stays double, in every atom order
    // and by both sets of rules.
    const Molecule *caffeine = nullptr;
    // The pointers caffeine and g point into this vector, so it must stay alive and unchanged
    // until the end of the test.
    std::vector<Molecule> mols = load_geometries();
    for (const Molecule &m : mols)
        if (m.name == "caffeine") caffeine = &m;
    ASSERT_NE(caffeine, nullptr);
    const Geometry *g = nullptr;
    for (const Geometry &x : caffeine->geo)
        if (x.label == "s337") g = &x;
    ASSERT_NE(g, nullptr);
    double d2 = 0.0;
    // Atoms 6 and 7 have the indexes 5 and 6 here, so their coordinates start at 15 and 18.
    for (int c = 0; c < 3; ++c) d2 += (g->xyz[15 + c] - g->xyz[18 + c]) * (g->xyz[15 + c] - g->xyz[18 + c]);
    // Makes sure that the stored geometry is still the case meant: 1.3887 lies inside the aromatic
    // C-C window, so the distance alone would call this bond aromatic.
    EXPECT_NEAR(std::sqrt(d2), 1.3887, 0.0006);
    // Index 6 is the carbonyl carbon and 7 its oxygen. Checking the elements guards the fixed
    // indexes used below against a renumbering of the data.
    ASSERT_EQ(caffeine->sym[6], "C");
    ASSERT_EQ(caffeine->sym[7], "O");
    const int n = (int)caffeine->sym.size();
    std::vector<int> ident(n);
    for (int i = 0; i < n; ++i) ident[i] = i;
    std::vector<std::vector<int>> orders = {ident, std::vector<int>(ident.rbegin(), ident.rend())};
    std::mt19937 rng(337);
    for (int k = 0; k < 6; ++k) {
        orders.push_back(ident);
        std::shuffle(orders.back().begin(), orders.back().end(), rng);
    }
    for (size_t o = 0; o < orders.size(); ++o)
        for (int rules : {0, 1}) {
            Outcome r = detect_on(*caffeine, *g, orders[o], rules);
            // The subscript gives an empty string for a bond that wasn't found, so a missing bond
            // fails here as well as one with the wrong order.
            EXPECT_EQ(r.bonds[std::make_pair(6, 7)], "2") << "order " << o << " rules " << rules;
            EXPECT_EQ(r.bonds[std::make_pair(5, 6)], "1") << "order " << o << " rules " << rules;
            EXPECT_EQ(r.syb[7], "O.2") << "order " << o << " rules " << rules;
            EXPECT_EQ(r.uff[7], "O_2") << "order " << o << " rules " << rules;
        }
}

// A carbonyl carbon that fits exactly (as many open neighbours as valence
// left) beside a ring N that does not, their distance inside the C-N aromatic
// window (testdata/typing/fitting_carbon.txt, tools/fixtures/fitting_carbon_rdkit.py):
// the fitting atom is the carbon, so the bond is single and the C=O stays
// double; only a fitting nitrogen leaves its bond to the windows. Every bond
// to O and to that N as RDKit's Kekule form has it, in every atom order and
// by both sets of rules.
TEST(TypingRules, AFittingCarbonBesideANitrogenKeepsItsSingleBond)
{
    const std::vector<PeerMol> mols = load_peers("fitting_carbon.txt");
    ASSERT_EQ(mols.size(), 2u);
    for (const PeerMol &p : mols) {
        SCOPED_TRACE(p.name);
        // Only the elements and coordinates are filled in, because detect_on reads nothing else
        // from the two records. The expected bonds are taken from p.rd.
        Molecule mol;
        mol.sym = p.sym;
        Geometry g;
        g.xyz = p.xyz;
        const int n = (int)p.sym.size();
        // The carbon of the C=O bond is found from the data instead of being fixed by number.
        // Should there be several such bonds, the last one in the map is used.
        int carbon = -1;
        for (auto &b : p.rd)
            if (b.second == "2" && (p.sym[b.first.first] == "O" || p.sym[b.first.second] == "O"))
                carbon = p.sym[b.first.first] == "C" ? b.first.first : b.first.second;
        ASSERT_GE(carbon, 0);
        // the case: a ring N of two neighbours (it does not fit) beside the
        // carbon at a distance the windows call aromatic
        int nitrogen = -1;
        for (auto &b : p.rd) {
            // Gives the atom at the other end if this bond touches the carbon, and -1 if it
            // doesn't.
            int o = b.first.first == carbon ? b.first.second : b.first.second == carbon ? b.first.first : -1;
            if (o < 0 || p.sym[o] != "N") continue;
            int neighbours = 0;
            // Adds 1 for each bond that has this nitrogen at either end, which gives its number of
            // neighbours in RDKit's graph.
            for (auto &c : p.rd) neighbours += c.first.first == o || c.first.second == o;
            double d2 = 0;
            for (int c = 0; c < 3; ++c) d2 += std::pow(p.xyz[3 * o + c] - p.xyz[3 * carbon + c], 2);
            // Both conditions together make the case: the nitrogen has two neighbours, and the
            // distance would be called aromatic by the C-N window. Without such a nitrogen the
            // test would prove nothing, so it is asserted next.
            if (neighbours == 2 && std::sqrt(d2) >= 1.33 && std::sqrt(d2) < 1.38) nitrogen = o;
        }
        ASSERT_GE(nitrogen, 0);
        std::vector<int> ident(n);
        for (int i = 0; i < n; ++i) ident[i] = i;
        std::vector<std::vector<int>> orders = {ident, std::vector<int>(ident.rbegin(), ident.rend())};
        std::mt19937 rng(41);
        for (int k = 0; k < 6; ++k) {
            orders.push_back(ident);
            std::shuffle(orders.back().begin(), orders.back().end(), rng);
        }
        for (size_t o = 0; o < orders.size(); ++o)
            for (int rules : {0, 1}) {
                Outcome r = detect_on(mol, g, orders[o], rules);
                for (auto &b : p.rd) {
                    // the bonds to O and to the N of two neighbours (the other N's is an amide by the UFF
                    // rules)
                    int other = b.first.first == carbon ? b.first.second : b.first.first;
                    if ((b.first.first != carbon && b.first.second != carbon) ||
                        (p.sym[other] != "O" && other != nitrogen))
                        continue;
                    // detect_on returns its pairs with the lower atom first, so the key is sorted
                    // the same way before the lookup.
                    std::pair<int, int> key = {std::min(b.first.first, b.first.second),
                                               std::max(b.first.first, b.first.second)};
                    EXPECT_EQ(r.bonds[key], b.second) << "bond " << key.first + 1 << "-" << key.second + 1
                                                      << " order " << o << " rules " << rules;
                }
            }
    }
}

}  // namespace
