// Bond finders, aromatic check, Sybyl 5.2 and UFF typing and bond orders
// from distances, on a sparse neighbour graph.
#include "velmol/core/connect.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "util/elements.h"

namespace velmol {

namespace {

// Bonding radii of the Sybyl finder, Angstrom, by atomic number 1..103.
const double k_sybyl_radius[103] = {
    0.6,  0.9,  1.25, 1,    0.9,  0.85, 0.75, 0.75, 0.75, 0.95, 1.6,  (double)1.4f, 1.3,  1.2,  1.15, 1.1,
    1.05, 1.05, 2,    1.8,  1.6,  1.5,  1.45, 1.4,  1.4,  1.4,  1.35, 1.35,         1.4,  1.3,  1.35, 1.3,
    1.3,  1.25, 1.25, 1.22, 2.3,  2.2,  1.75, 1.65, 1.55, 1.55, 1.45, 1.55,         1.4,  1.4,  1.45, 1.5,
    1.55, 1.45, 1.45, 1.42, 1.4,  1.35, 2.7,  2.45, 2,    1.9,  1.9,  1.85,         1.85, 1.85, 1.8,  1.78,
    1.78, 1.75, 1.75, 1.72, 1.72, 1.7,  1.72, 1.7,  1.6,  1.6,  1.45, 1.45,         1.45, 1.45, 1.35, 1.4,
    1.6,  1.55, 1.58, 1.58, 1.6,  1.5,  3,    2.6,  2,    1.8,  1.78, 1.75,         1.7,  1.7,  1.7,  1.9,
    1.85, 1.8,  1.9,  1.78, 1.75, 1.75, 1.75};

// Radii of the distance-based routine, Angstrom.
const double k_vorens_radius[103] = {
    0.31, 0.2,  1.4,  0.97, 0.85, 0.77, 0.69, 0.65, 0.61, 0.55, 1.67, 1.4,  1.21, 1.1,  1.03,
    1.01, 0.99, 0.8,  2.08, 1.77, 1.52, 1.38, 1.3,  1.33, 1.39, 1.32, 1.3,  1.28, 1.36, 1.33,
    1.28, 1.23, 1.17, 1.15, 1.14, 1.1,  2.23, 1.96, 1.71, 1.51, 1.39, 1.45, 1.45, 1.28, 1.35,
    1.35, 1.56, 1.51, 1.49, 1.43, 1.41, 1.37, 1.36, 1.3,  2.42, 2.06, 1.82, 1.72, 1.72, 1.72,
    1.72, 1.72, 1.7,  1.67, 1.62, 1.62, 1.62, 1.62, 1.62, 1.62, 1.62, 1.52, 1.41, 1.4,  1.45,
    1.29, 1.36, 1.31, 1.4,  1.4,  1.45, 1.46, 1.46, 1.45, 1.45, 1.45, 2.5,  2.15, 2,    1.8,
    1.78, 1.75, 1.7,  1.7,  1.7,  1.9,  1.85, 1.8,  1.9,  1.78, 1.75, 1.75, 1.75};

const int k_valence[103] = {1, 4, 1, 2, 3, 4, 3, 2, 1, 4, 1, 2, 3, 4, 3, 2, 1, 4, 1, 2, 3, 4, 5, 6, 5, 4,
                            3, 2, 1, 2, 3, 4, 3, 2, 1, 4, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 2, 3, 4, 3, 2,
                            1, 4, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 5, 4, 3, 2,
                            1, 2, 3, 2, 3, 2, 1, 4, 1, 2, 3, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3};

// UFF type names by type number (0 unknown).
const char *const k_uff_names[128] = {
    "",    "H_",    "H_b",   "He4",   "Li",    "Be3",   "B_3",   "B_2", "C_3", "C_R", "C_2", "C_1", "N_3",
    "N_R", "N_2",   "N_1",   "O_3",   "O_3_z", "O_R",   "O_2",   "O_1", "F_",  "Ne4", "Na",  "Mg3", "Al3",
    "Si3", "P_3+3", "P_3+5", "P_3+q", "S_3+2", "S_3+4", "S_3+6", "S_R", "S_2", "Cl",  "Ar4", "K_",  "Ca6",
    "Sc3", "Ti3",   "Ti6",   "V_3",   "Cr6",   "Mn6",   "Fe3",   "Fe6", "Co6", "Ni4", "Cu3", "Zn3", "Ga3",
    "Ge3", "As3",   "Se3",   "Br",    "Kr4",   "Rb",    "Sr6",   "Y_3", "Zr3", "Nb3", "Mo6", "Mo3", "Tc6",
    "Ru6", "Rh6",   "Pd4",   "Ag1",   "Cd3",   "In3",   "Sn3",   "Sb3", "Te3", "I_",  "Xe4", "Cs",  "Ba6",
    "La3", "Ce6",   "Pr6",   "Nd6",   "Pm6",   "Sm6",   "Eu6",   "Gd6", "Tb6", "Dy6", "Ho6", "Er6", "Tm6",
    "Yb6", "Lu6",   "Hf3",   "Ta3",   "W_6",   "W_3+4", "W_3+6", "Re6", "Re3", "Os6", "Ir6", "Pt4", "Au4",
    "Hg1", "Tl3",   "Pb3",   "Bi3",   "Po3",   "At",    "Rn4",   "Fr",  "Ra6", "Ac6", "Th6", "Pa6", "U_6",
    "Np6", "Pu6",   "Am6",   "Cm6",   "Bk6",   "Cf6",   "Es6",   "Fm6", "Md6", "No6", "Lr6"};

bool in_table(int anum)
{
    return anum >= 1 && anum <= 103;
}

// Valence weight of a matrix value.
double weight(int v)
{
    switch (v) {
        case 1:
            return 1.0;
        case 2:
            return 2.0;
        case 3:
            return 3.0;
        case 4:
            return 1.0;
        case 5:
            return 1.5;
        default:
            return 0.0;
    }
}

int other(const conn_graph &g, int e, int atom)
{
    return g.ea[e] == atom ? g.eb[e] : g.ea[e];
}

enum {
    AN_H = 1,
    AN_B = 5,
    AN_C = 6,
    AN_N = 7,
    AN_O = 8,
    AN_F = 9,
    AN_P = 15,
    AN_S = 16,
    AN_TI = 22,
    AN_FE = 26,
    AN_MO = 42,
    AN_W = 74,
    AN_RE = 75
};

// Bond value from the distance windows (d in Angstrom); -1 for a pair of
// elements that has no windows.
int window_order(int a, int b, double d)
{
    if (a == AN_C && b == AN_C) {
        if (d >= 1.30 && d < 1.38) return 2;
        if (d >= 1.17 && d < 1.22) return 3;
        if (d >= 1.38 && d < 1.42) return 5;
        return 1;
    }
    if ((a == AN_C && b == AN_N) || (a == AN_N && b == AN_C)) {
        if (d >= 1.19 && d < 1.33) return 2;
        if (d >= 1.33 && d < 1.38) return 5;
        return 1;
    }
    if (a == AN_N && b == AN_N) return (d >= 1.22 && d < 1.28) ? 2 : 1;
    return -1;
}

}  // namespace

double conn_sybyl_radius(int anum)
{
    return in_table(anum) ? k_sybyl_radius[anum - 1] : 0.0;
}

double conn_uff_radius(int anum)
{
    if (anum == 3) return (double)1.4f;
    if (anum == 4) return (double)1.1f;
    if (anum == 12) return (double)1.45f;
    return conn_sybyl_radius(anum);
}

double conn_vorens_radius(int anum)
{
    return in_table(anum) ? k_vorens_radius[anum - 1] : 0.0;
}

int conn_valence(int anum)
{
    return in_table(anum) ? k_valence[anum - 1] : 0;
}

int conn_default_sybyl(int anum)
{
    switch (anum) {
        case 1:
            return 13;
        case 3:
            return 24;
        case 6:
            return 1;
        case 7:
            return 5;
        case 8:
            return 8;
        case 9:
            return 16;
        case 11:
            return 21;
        case 13:
            return 25;
        case 14:
            return 27;
        case 15:
            return 12;
        case 16:
            return 10;
        case 17:
            return 15;
        case 19:
            return 22;
        case 20:
            return 23;
        case 35:
            return 14;
        case 53:
            return 17;
        default:
            return 0;
    }
}

int conn_default_uff(int anum)
{
    if (!in_table(anum)) return 0;
    const char *sym = element_symbol_of(anum);
    size_t len = strlen(sym);
    for (int t = 1; t < 128; ++t) {
        const char *nm = k_uff_names[t];
        if (strncmp(nm, sym, len) == 0 && !islower((unsigned char)nm[len])) return t;
    }
    return 0;
}

const char *conn_uff_short_name(int t)
{
    return t >= 0 && t < 128 ? k_uff_names[t] : "";
}

// ------------------------------------------------------------ graph

void conn_init(conn_graph &g, int n)
{
    g.n = n;
    g.ea.clear();
    g.eb.clear();
    g.val.clear();
    g.dist.clear();
    g.adj.assign(n > 0 ? n : 0, std::vector<int>());
}

int conn_add_edge(conn_graph &g, int a, int b, int value, double d)
{
    if (a > b) std::swap(a, b);
    int e = (int)g.ea.size();
    g.ea.push_back(a);
    g.eb.push_back(b);
    g.val.push_back(value);
    g.dist.push_back(d);
    g.adj[a].push_back(e);
    g.adj[b].push_back(e);
    return e;
}

void conn_sort(conn_graph &g)
{
    size_t m = g.ea.size();
    std::vector<int> idx(m);
    for (size_t i = 0; i < m; ++i) idx[i] = (int)i;
    std::stable_sort(idx.begin(), idx.end(), [&](int x, int y) {
        return g.ea[x] != g.ea[y] ? g.ea[x] < g.ea[y] : g.eb[x] < g.eb[y];
    });
    conn_graph s;
    conn_init(s, g.n);
    s.ea.reserve(m);
    s.eb.reserve(m);
    s.val.reserve(m);
    s.dist.reserve(m);
    for (int e : idx) conn_add_edge(s, g.ea[e], g.eb[e], g.val[e], g.dist[e]);
    g = std::move(s);
}

void conn_lic(const conn_graph &g, int atom, int *mhigh, int *nnb, int *nsum)
{
    int high = 0, count = 0;
    double sum = 0.0;
    for (int e : g.adj[atom]) {
        int v = g.val[e];
        if (v > 0) {
            ++count;
            if (v > high) high = v;
            sum += weight(v);
        }
    }
    *mhigh = high;
    *nnb = count;
    *nsum = (int)std::lround(sum);
}

// ------------------------------------------------------------ bond finders

int conn_find_bonds(conn_graph &g, int n, const int *anum, const double *xyz, int uff)
{
    conn_init(g, n);
    int status = 0;
    if (n <= 0) return status;
    std::vector<int> rv(n), open(n, 0);
    double rmax = 0.0;
    std::vector<double> rad(n);
    for (int i = 0; i < n; ++i) {
        rv[i] = conn_valence(anum[i]);
        rad[i] = uff ? conn_uff_radius(anum[i]) : conn_sybyl_radius(anum[i]);
        rmax = std::max(rmax, rad[i]);
    }
    // Pairs within the sum of their bonding radii are bonded, order open.
    conn_grid_pairs(
        n, xyz, 2.0 * rmax, [&](int i, int j) { return rad[i] + rad[j]; },
        [&](int i, int j, double d) { conn_add_edge(g, i, j, -1, d); });
    conn_sort(g);
    for (int i = 0; i < n; ++i) open[i] = (int)g.adj[i].size();

    for (int i = 0; i < n; ++i) {
        if (open[i] == 0) {
            status = -1;
        } else if (open[i] > rv[i]) {
            if (!uff) {
                status = -1;
            } else if (anum[i] == AN_P || anum[i] == AN_N) {
                rv[i] = 5;
            } else if (anum[i] == AN_S) {
                rv[i] = open[i] > 4 ? 6 : 4;
            }
        }
    }

    // Terminal saturation. A bond to an atom with one open neighbour takes
    // that atom's remaining valence (at least 1, at most 3 - a matrix value
    // of 4 would mean amide); when both ends have one open neighbour, the
    // smaller of the two. Each pass decides from the state at its start.
    // Taking the later atom's valence instead, as the older rules do, makes
    // the order depend on the atom order and can exceed the other atom's
    // valence: methylammonium's N (raised to 5, two left after its H) would
    // give the carbon, one left, a C=N double bond and five bonds.
    std::vector<int> pick;
    std::vector<int> pval;
    for (;;) {
        pick.clear();
        pval.clear();
        for (size_t e = 0; e < g.ea.size(); ++e) {
            if (g.val[e] != -1) continue;
            int a = g.ea[e], b = g.eb[e];
            bool ta = open[a] == 1, tb = open[b] == 1;
            if (!ta && !tb) continue;
            int va = std::max(rv[a], 1), vb = std::max(rv[b], 1);
            int v = ta && tb ? std::min(va, vb) : (ta ? va : vb);
            pick.push_back((int)e);
            pval.push_back(std::min(v, 3));
        }
        if (pick.empty()) break;
        for (size_t k = 0; k < pick.size(); ++k) {
            int e = pick[k], v = pval[k];
            int a = g.ea[e], b = g.eb[e];
            g.val[e] = v;
            bool ta = open[a] == 1, tb = open[b] == 1;
            if (ta) {
                open[a] = 0;
                rv[a] = 0;
            } else {
                open[a] -= 1;
                rv[a] = std::max(rv[a] - v, 0);
            }
            if (tb) {
                open[b] = 0;
                rv[b] = 0;
            } else {
                open[b] -= 1;
                rv[b] = std::max(rv[b] - v, 0);
            }
        }
    }

    // Exact fit: an atom with as many open neighbours as remaining valence
    // has single bonds to all of them, and a bond both of whose atoms fit is
    // single. When only one atom fits, which of the two decides must not
    // depend on the atom order, so the elements decide. A fitting carbon
    // has its valence used up: its bond is single, as an aromatic order from
    // the windows would carry it past four and the aromatic check would then
    // turn the double bond that saturation gave it (a carbonyl beside a ring)
    // aromatic too. A fitting nitrogen (a ring N with H or CH3) gives its lone
    // pair to the ring, so its bond to an atom that does not fit is left to
    // the distance windows where its pair of elements has them (pyrrole's
    // ring N-C bonds come out aromatic) and is single where it has none.
    std::vector<char> fit(n, 0);
    for (int i = 0; i < n; ++i) fit[i] = open[i] != 0 && rv[i] == open[i];
    for (size_t e = 0; e < g.ea.size(); ++e) {
        int a = g.ea[e], b = g.eb[e];
        if (g.val[e] != -1 || !(fit[a] || fit[b])) continue;
        if (fit[a] != fit[b] && anum[fit[a] ? a : b] == AN_N &&
            window_order(anum[a], anum[b], g.dist[e]) != -1)
            continue;
        g.val[e] = 1;
        rv[a]--, open[a]--, rv[b]--, open[b]--;
    }

    bool any_open = false;
    for (int i = 0; i < n; ++i) any_open = any_open || open[i] > 0;
    if (!any_open) return status;

    // Distance windows for the bonds still open.
    for (size_t e = 0; e < g.ea.size(); ++e)
        if (g.val[e] == -1) g.val[e] = window_order(anum[g.ea[e]], anum[g.eb[e]], g.dist[e]);

    conn_aromatic(g, anum);

    if (uff) {
        // Amide: N with three neighbours, bonded to a carbon that carries a
        // double bond to oxygen.
        std::vector<int> amide;
        for (int i = 0; i < n; ++i) {
            if (anum[i] != AN_N || g.adj[i].size() != 3) continue;
            for (int e : g.adj[i]) {
                int c = other(g, e, i);
                if (anum[c] != AN_C) continue;
                for (int f : g.adj[c])
                    if (g.val[f] == 2 && anum[other(g, f, c)] == AN_O) {
                        amide.push_back(e);
                        break;
                    }
            }
        }
        for (int e : amide) g.val[e] = 4;
    }
    return status;
}

void conn_aromatic(conn_graph &g, const int *anum)
{
    // Each atom decides from the bond values at entry; all changes are made
    // afterwards, so the atom order plays no part.
    std::vector<int> to_arom;
    for (int i = 0; i < g.n; ++i) {
        bool carbon = anum[i] == AN_C;
        if (!carbon && anum[i] != AN_N) continue;
        double limit = carbon ? 4.5 : 3.0;
        int coll[4], ncoll = 0;
        bool skip = false;
        for (int e : g.adj[i]) {
            if (g.val[e] <= 0) continue;
            if (ncoll == 4) {
                skip = true;
                break;
            }
            coll[ncoll++] = e;
        }
        if (skip) continue;
        double sum = 0.0;
        int k_cn = 0;
        for (int c = 0; c < ncoll; ++c) {
            sum += weight(g.val[coll[c]]);
            int o = other(g, coll[c], i);
            if (g.val[coll[c]] == 2 && (anum[o] == AN_C || anum[o] == AN_N)) ++k_cn;
        }
        if (sum > limit && k_cn > 0) {
            for (int c = 0; c < ncoll; ++c) {
                int o = other(g, coll[c], i);
                if (g.val[coll[c]] == 2 && (anum[o] == AN_C || anum[o] == AN_N)) to_arom.push_back(coll[c]);
            }
            while (sum > limit) sum -= 0.5 * k_cn;
        }
        if (carbon && sum > (double)4.4f) {
            for (int c = 0; c < ncoll; ++c)
                if (g.val[coll[c]] == 2) to_arom.push_back(coll[c]);
        }
    }
    for (int e : to_arom) g.val[e] = 5;
}

// ------------------------------------------------------------ typing

namespace {

// A carbon that carries a double bond to an oxygen (a carbonyl) or an
// aromatic bond.
bool conjugating_carbon(const conn_graph &g, const int *anum, int c)
{
    if (anum[c] != AN_C) return false;
    for (int e : g.adj[c]) {
        if (g.val[e] == 5) return true;
        if (g.val[e] == 2 && anum[other(g, e, c)] == AN_O) return true;
    }
    return false;
}

// An oxygen with two single bonds, one of them to a carbonyl or aromatic
// carbon: the O of an ester, acid, lactone, carbamate or phenol.
bool resonant_oxygen(const conn_graph &g, const int *anum, int o)
{
    int singles = 0;
    bool beside = false;
    for (int e : g.adj[o]) {
        if (g.val[e] <= 0) continue;
        if (g.val[e] != 1) return false;
        ++singles;
        beside = beside || conjugating_carbon(g, anum, other(g, e, o));
    }
    return singles == 2 && beside;
}

}  // namespace

int conn_type(const conn_graph &g, const int *anum, int ff, int retype_all, int *types)
{
    int status = 1;
    for (int i = 0; i < g.n; ++i) {
        if (!retype_all && types[i] != -1) continue;
        int m, k, v;
        conn_lic(g, i, &m, &k, &v);
        int t = types[i];
        if (ff == 0) {
            switch (anum[i]) {
                case AN_C:
                    t = m == 1 ? 1 : m == 2 ? 2 : m == 3 ? 4 : m == 5 ? 3 : t;
                    break;
                case AN_N:
                    t = m == 1 ? 5 : m == 2 ? 6 : m == 3 ? 7 : m == 5 ? 11 : t;
                    break;
                case AN_O:
                    t = m == 1 ? 8 : m == 2 ? 9 : t;
                    break;
                case AN_S:
                    t = m == 1 ? 10 : m == 2 ? 18 : t;
                    break;
                default:
                    t = conn_default_sybyl(anum[i]);
            }
        } else {
            switch (anum[i]) {
                case AN_H:
                    t = k == 1 ? 1 : 2;
                    break;
                case AN_B:
                    t = k == 3 ? 7 : 6;
                    break;
                case AN_C:
                    t = m == 1 ? 8 : m == 2 ? 10 : m == 3 ? 11 : 9;
                    break;
                case AN_N:
                    t = m < 2 ? 12 : m == 2 ? 14 : m == 3 ? 15 : 13;
                    break;
                case AN_O:
                    t = m < 2 ? 16 : m == 2 ? 19 : m == 3 ? 20 : 18;
                    // Typed by its highest bond alone, the O of an ester or
                    // acid would be O_3, whose torsion about the bond to the
                    // carbonyl has no planar term: the quick clean-up then
                    // twists the ester. Its lone pair is shared with the
                    // carbonyl or the ring as the amide N's is, so it is
                    // resonant (O_R) as the amide N is N_R; ethers and
                    // alcohols stay O_3. The Sybyl type is left as it is.
                    if (t == 16 && resonant_oxygen(g, anum, i)) t = 18;
                    break;
                case AN_P:
                    t = k == 4 ? 29 : (v < 4 ? 27 : 28);
                    break;
                case AN_S:
                    if (m == 2 && k == 1)
                        t = 34;
                    else if (m == 5)
                        t = 33;
                    else
                        t = v == 6 ? 32 : v == 4 ? 31 : 30;
                    break;
                case AN_TI:
                    t = v < 5 ? 40 : 41;
                    break;
                case AN_FE:
                    t = v < 5 ? 45 : 46;
                    break;
                case AN_MO:
                    t = v > 4 ? 63 : 62;
                    break;
                case AN_W:
                    t = k < 5 ? (v == 4 ? 96 : 97) : 95;
                    break;
                case AN_RE:
                    t = v < 5 ? 99 : 98;
                    break;
                default:
                    t = conn_default_uff(anum[i]);
            }
        }
        types[i] = t;
    }
    for (int i = 0; i < g.n; ++i)
        if (types[i] < 0) status = -2;
    return status;
}

// ------------------------------------------------------------ distances

void conn_vorens(conn_graph &g, int n, const int *anum, const double *xyz)
{
    conn_init(g, n);
    if (n < 2) return;
    std::vector<double> rad(n);
    double rmax = 0.0, racc = 0.0, rh = conn_vorens_radius(AN_H);
    for (int i = 0; i < n; ++i) {
        rad[i] = conn_vorens_radius(anum[i]);
        rmax = std::max(rmax, rad[i]);
        if (anum[i] == AN_N || anum[i] == AN_O || anum[i] == AN_F) racc = std::max(racc, rad[i]);
    }
    const double hb_max = 2.3 * (rh + racc);
    const double max_cut = std::max(1.39 * 2.0 * rmax, hb_max);
    auto is_hb_pair = [&](int i, int j) {
        int a = anum[i], b = anum[j];
        auto acc = [](int x) { return x == AN_N || x == AN_O || x == AN_F; };
        return (a == AN_H && acc(b)) || (b == AN_H && acc(a));
    };
    std::vector<int> hb_i, hb_j;
    std::vector<double> hb_b;
    conn_grid_pairs(
        n, xyz, max_cut,
        [&](int i, int j) {
            double b = rad[i] + rad[j];
            return is_hb_pair(i, j) ? 2.3 * b : 1.39 * b;
        },
        [&](int i, int j, double r) {
            if (anum[i] == 0 || anum[j] == 0) return;
            double b = rad[i] + rad[j];
            // The pair is looked at within a sphere (not a box), so the result
            // does not depend on how the molecule is turned.
            double h = 0.0;
            if (r < 1.39 * b && r > 0.0) h = std::pow((b * b) / (r * r), 2.25);
            if (h >= 0.28) {
                int v = h < 0.75 ? 5 : h < 1.3 ? 1 : h < 1.7 ? 4 : h < 2.2 ? 2 : h < 2.6 ? 6 : 3;
                conn_add_edge(g, i, j, v, r);
                return;
            }
            if (h <= 0.23 && is_hb_pair(i, j) && r * r <= 5.29 * b * b) {
                hb_i.push_back(i);
                hb_j.push_back(j);
                hb_b.push_back(b);
            }
        });
    // Hydrogen bonds: the hydrogen must have another atom closer than 1.066 b.
    std::vector<std::vector<std::pair<int, double>>> near;
    if (!hb_i.empty()) {
        near.assign(n, {});
        const double near_cut = 1.066 * (rh + rmax);
        conn_grid_pairs(
            n, xyz, near_cut, [&](int, int) { return near_cut; },
            [&](int i, int j, double r) {
                if (anum[i] == AN_H) near[i].push_back({j, r});
                if (anum[j] == AN_H) near[j].push_back({i, r});
            });
    }
    for (size_t k = 0; k < hb_i.size(); ++k) {
        int h = anum[hb_i[k]] == AN_H ? hb_i[k] : hb_j[k];
        int x = h == hb_i[k] ? hb_j[k] : hb_i[k];
        bool covalent = false;
        for (auto &p : near[h])
            if (p.first != x && p.second < 1.066 * hb_b[k]) covalent = true;
        if (covalent) conn_add_edge(g, hb_i[k], hb_j[k], 7, 0.0);
    }
    conn_sort(g);
}

// ------------------------------------------------------------ matrix forms

namespace {

void graph_from_matrix(conn_graph &g, int n, const int *ibond)
{
    conn_init(g, n);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (ibond[(size_t)i * n + j] != 0) conn_add_edge(g, i, j, ibond[(size_t)i * n + j], 0.0);
}

void graph_to_matrix(const conn_graph &g, int n, int *ibond)
{
    for (size_t e = 0; e < g.ea.size(); ++e) {
        ibond[(size_t)g.ea[e] * n + g.eb[e]] = g.val[e];
        ibond[(size_t)g.eb[e] * n + g.ea[e]] = g.val[e];
    }
}

void fill_distances(int n, const double *xyz, double *dist)
{
    if (!dist) return;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double dx = xyz[3 * i] - xyz[3 * j], dy = xyz[3 * i + 1] - xyz[3 * j + 1],
                   dz = xyz[3 * i + 2] - xyz[3 * j + 2];
            dist[(size_t)i * n + j] = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
}

void print_result(int n, const int *types, const int *ibond)
{
    for (int i = 0; i < n; ++i) printf("%5d %5d\n", i + 1, types ? types[i] : 0);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (ibond[(size_t)i * n + j] != 0)
                printf("%5d %5d %3d\n", i + 1, j + 1, ibond[(size_t)i * n + j]);
}

void finder(int uff, int *n, int *iprint, int *iatnum, double *xyz, double *dist, int *nval, int *nopen,
            int *ibond, int *status)
{
    int nn = *n;
    if (nn <= 0) return;
    conn_graph g;
    int st = conn_find_bonds(g, nn, iatnum, xyz, uff);
    if (st < 0) *status = st;
    fill_distances(nn, xyz, dist);
    graph_to_matrix(g, nn, ibond);
    for (int i = 0; i < nn; ++i) {
        if (nval) nval[i] = 0;
        if (nopen) nopen[i] = 0;
    }
    if (*iprint > 2) print_result(nn, nullptr, ibond);
}

void connect_common(int ff, int *n, int *iprint, int *iall, int *iatnum, double *xyz, double *dist,
                    int *work1, int *work2, int *itype, int *ibond, int *status)
{
    int nn = *n;
    if (nn <= 0) return;
    conn_graph g;
    if (*status != 1) {
        memset(ibond, 0, sizeof(int) * (size_t)nn * nn);
        *status = 0;
        finder(ff, n, iprint, iatnum, xyz, dist, work1, work2, ibond, status);
    }
    graph_from_matrix(g, nn, ibond);
    int st = conn_type(g, iatnum, ff, *iall, itype);
    bool neg_bond = false;
    for (size_t e = 0; e < g.val.size(); ++e) neg_bond = neg_bond || g.val[e] < 0;
    // An atom left untyped is always reported; bonds of open order only in
    // the detailed print.
    if (st == -2 || (ff == 0 && neg_bond && *iprint > 2)) *status = -2;
    if (*iprint > 2) print_result(nn, itype, ibond);
}

}  // namespace

void bond_(int *n, int *iprint, int *iatnum, double *xyz, double *dist, int *nval, int *nopen, int *ibond,
           int *status)
{
    finder(0, n, iprint, iatnum, xyz, dist, nval, nopen, ibond, status);
}

void bondf_(int *n, int *iprint, int *iatnum, double *xyz, double *dist, int *nval, int *nopen, int *ibond,
            int *status)
{
    finder(1, n, iprint, iatnum, xyz, dist, nval, nopen, ibond, status);
}

void connectf_(int *n, int *iprint, int *iall, int *iatnum, double *xyz, double *dist, int *work1, int *work2,
               int *itype, int *ibond, int *status)
{
    connect_common(0, n, iprint, iall, iatnum, xyz, dist, work1, work2, itype, ibond, status);
}

void uffconnectf_(int *n, int *iprint, int *iall, int *iatnum, double *xyz, double *dist, int *work1,
                  int *work2, int *itype, int *ibond, int *status)
{
    connect_common(1, n, iprint, iall, iatnum, xyz, dist, work1, work2, itype, ibond, status);
}

void chkaromatic_(int *n, int *iatnum, int *ibond)
{
    conn_graph g;
    graph_from_matrix(g, *n, ibond);
    conn_aromatic(g, iatnum);
    graph_to_matrix(g, *n, ibond);
}

void getlic_(int *n, int *ibond, int *iatom, int *mhigh, int *nnb, int *nsum)
{
    int nn = *n, i = *iatom - 1;
    *mhigh = *nnb = *nsum = 0;
    if (i < 0 || i >= nn) return;
    double sum = 0.0;
    for (int j = 0; j < nn; ++j) {
        int v = ibond[(size_t)i * nn + j];
        if (v > 0) {
            ++*nnb;
            if (v > *mhigh) *mhigh = v;
            sum += weight(v);
        }
    }
    *nsum = (int)std::lround(sum);
}

void vorensbondf_(int *n, int *iprint, int *iatnum, double *xyz, int *ibond)
{
    conn_graph g;
    conn_vorens(g, *n, iatnum, xyz);
    graph_to_matrix(g, *n, ibond);
    if (*iprint > 2) print_result(*n, nullptr, ibond);
}

}  // namespace velmol
