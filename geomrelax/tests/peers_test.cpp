// Optimised geometries against two independent UFF programs (RDKit's
// UFFOptimizeMolecule and Open Babel's obminimize -ff UFF), stored in
// testdata/geomrelax/peer_geometries.txt by tools/geomrelax/make_peer_fixtures.py.
// Each run uses the peer's own atom types and bond orders, from the same
// start geometry.
#include "geomrelax/tests/gr_helpers.h"

#include <gtest/gtest.h>

#include <map>

using namespace geomrelax;

namespace {

// Atom i, counted from 0, has its coordinates at 3*i to 3*i+2 of start, rd and ob, while the bonds
// number atoms from 1. Both bond lists join the same atom pairs and differ only in the bond order.
struct peer_mol {
    std::string name;
    int n = 0;
    std::vector<std::string> sym;
    std::vector<int> rd_type, ob_type;
    std::vector<double> start, rd, ob;
    std::vector<gr::bond> rd_bonds, ob_bonds;
};

std::vector<peer_mol> read_fixtures()
{
    // A file that cannot be opened gives an empty vector here; the count assertion in the test
    // turns that into a failure.
    std::ifstream f(std::string(VEL_TESTDATA_DIR) + "/geomrelax/peer_geometries.txt");
    std::vector<peer_mol> v;
    std::string line;
    peer_mol cur;
    while (std::getline(f, line)) {
        std::istringstream ss(line);
        std::string key;
        ss >> key;
        if (key == "molecule") {
            cur = peer_mol();
            ss >> cur.name >> cur.n;
        } else if (key == "atom") {
            std::string s;
            int a, b;
            double x, y, z;
            ss >> s >> a >> b >> x >> y >> z;
            cur.sym.push_back(s);
            cur.rd_type.push_back(a);
            cur.ob_type.push_back(b);
            cur.start.insert(cur.start.end(), {x, y, z});
        } else if (key == "bond") {
            int a, b, c, d;
            ss >> a >> b >> c >> d;
            cur.rd_bonds.push_back({a, b, c});
            cur.ob_bonds.push_back({a, b, d});
        } else if (key == "rdkit" || key == "obabel") {
            double x, y, z;
            ss >> x >> y >> z;
            (key == "rdkit" ? cur.rd : cur.ob).insert((key == "rdkit" ? cur.rd : cur.ob).end(), {x, y, z});
        } else if (key == "end") {
            // A molecule is kept only once its "end" line is read, so a record cut short is
            // dropped.
            v.push_back(cur);
        }
    }
    return v;
}

// RMSD of the selected atoms after the best rotation (Kabsch, through the
// largest eigenvalue of the 4x4 quaternion matrix by power iteration).
double aligned_rmsd(const std::vector<double> &a, const std::vector<double> &b, const std::vector<int> &sel)
{
    // Both sets are moved to their own centroids first, which removes the translation and leaves
    // only a rotation to find.
    double ca[3] = {0, 0, 0}, cb[3] = {0, 0, 0};
    for (int i : sel)
        for (int c = 0; c < 3; ++c) {
            ca[c] += a[3 * i + c] / sel.size();
            cb[c] += b[3 * i + c] / sel.size();
        }
    double R[3][3] = {{0}}, ga = 0, gb = 0;
    for (int i : sel) {
        double p[3], q[3];
        for (int c = 0; c < 3; ++c) {
            p[c] = a[3 * i + c] - ca[c];
            q[c] = b[3 * i + c] - cb[c];
            ga += p[c] * p[c];
            gb += q[c] * q[c];
        }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) R[r][c] += p[r] * q[c];
    }
    // For a unit quaternion v, v·Kv is the overlap of the two sets after that rotation, so the
    // largest eigenvalue is the best overlap. Quaternions describe proper rotations only: a mirror
    // image is not superposed and shows up as a large RMSD.
    double K[4][4] = {
        {R[0][0] + R[1][1] + R[2][2], R[1][2] - R[2][1], R[2][0] - R[0][2], R[0][1] - R[1][0]},
        {R[1][2] - R[2][1], R[0][0] - R[1][1] - R[2][2], R[0][1] + R[1][0], R[2][0] + R[0][2]},
        {R[2][0] - R[0][2], R[0][1] + R[1][0], -R[0][0] + R[1][1] - R[2][2], R[1][2] + R[2][1]},
        {R[0][1] - R[1][0], R[2][0] + R[0][2], R[1][2] + R[2][1], -R[0][0] - R[1][1] + R[2][2]}};
    // Power iteration finds the eigenvalue of largest magnitude, which could be a negative one.
    // Those of K lie within ±(ga+gb)/2, so adding ga+gb makes all of them positive and keeps their
    // order. The small unequal components of v keep the start from being orthogonal to the wanted
    // vector when that is another axis.
    double shift = ga + gb, v[4] = {1, 0.1, 0.01, 0.001}, lam = 0;
    for (int it = 0; it < 20000; ++it) {
        double w[4];
        for (int r = 0; r < 4; ++r) {
            w[r] = shift * v[r];
            for (int c = 0; c < 4; ++c) w[r] += K[r][c] * v[c];
        }
        double nw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3]);
        for (int r = 0; r < 4; ++r) v[r] = w[r] / nw;
        // v has unit length, so nw tends to the shifted eigenvalue and the shift has to come off
        // again.
        lam = nw - shift;
    }
    // The squared distances sum to ga + gb - 2 lam. For identical sets ga = gb = lam, and rounding
    // may leave a tiny negative value that sqrt must not see.
    double msd = (ga + gb - 2 * lam) / sel.size();
    return std::sqrt(std::max(0.0, msd));
}

// bond and angle are the largest absolute deviations, not averages, so one bad value is enough to
// fail; angle is in degrees.
struct metrics {
    double rmsd, bond, angle;
};

metrics compare(const peer_mol &p, const std::vector<gr::bond> &bonds, const std::vector<double> &x,
                const std::vector<double> &ref)
{
    std::vector<int> heavy;
    for (int i = 0; i < p.n; ++i)
        if (p.sym[(size_t)i] != "H") heavy.push_back(i);
    metrics m{0, 0, 0};
    // With fewer than three heavy atoms, as in ammonia or methylamine, the RMSD is reported as 0
    // and only bonds and angles are tested.
    m.rmsd = heavy.size() >= 3 ? aligned_rmsd(x, ref, heavy) : 0.0;
    for (const gr::bond &b : bonds)
        m.bond = std::max(m.bond, std::fabs(gr::dist(x, b.a - 1, b.b - 1) - gr::dist(ref, b.a - 1, b.b - 1)));
    for (const gr::bond &b1 : bonds)
        for (const gr::bond &b2 : bonds) {
            // Both references point into the same vector, so comparing addresses takes each
            // unordered pair of bonds once and skips a bond with itself.
            if (&b1 >= &b2) continue;
            // Two bonds make an angle only if they share an atom. Bonds 1-2 and 1-3 give apex 1, i
            // = 2, k = 3; bonds 1-2 and 3-4 leave apex at -1 and are skipped.
            int apex = -1, i = -1, k = -1;
            if (b1.a == b2.a) {
                apex = b1.a;
                i = b1.b;
                k = b2.b;
            } else if (b1.a == b2.b) {
                apex = b1.a;
                i = b1.b;
                k = b2.a;
            } else if (b1.b == b2.a) {
                apex = b1.b;
                i = b1.a;
                k = b2.b;
            } else if (b1.b == b2.b) {
                apex = b1.b;
                i = b1.a;
                k = b2.a;
            }
            if (apex < 0) continue;
            m.angle = std::max(m.angle, std::fabs(gr::angle_deg(x, i - 1, apex - 1, k - 1) -
                                                  gr::angle_deg(ref, i - 1, apex - 1, k - 1)));
        }
    return m;
}

std::vector<double> optimise(const peer_mol &p, const std::vector<int> &types,
                             const std::vector<gr::bond> &bonds)
{
    std::vector<gr::atom> atoms;
    for (int i = 0; i < p.n; ++i)
        atoms.push_back({p.sym[(size_t)i].c_str(), types[(size_t)i], p.start[3 * i], p.start[3 * i + 1],
                         p.start[3 * i + 2]});
    gr::mol m = gr::make_mol(atoms, bonds);
    gr::options o;
    o.vdwc = 100.0;
    // Tight tolerances, so that what remains between the programs comes from the force fields and
    // not from stopping early.
    o.gtol = 0.000001;
    o.etol = 0.000001;
    o.cycles = 5000;
    gr::run_result r = gr::run_geomrelax(gr::velmol_input(m, o));
    // ASSERT_EQ needs a void function, so a failed run is only recorded here; the caller's size
    // check stops the test if coordinates are missing.
    EXPECT_EQ(r.status, 0) << p.name << ": " << r.err;
    return gr::last_coords(r.out, '!', p.n);
}

// Where a peer's variant of UFF differs by design, the geometry is held only
// to a loose bound, and the reason is given here.
struct expectation {
    const char *name;
    // A null reason means the tight bounds apply to that peer; a text selects the loose ones and
    // is printed with a failure.
    const char *rdkit_differs;
    const char *obabel_differs;
};

const expectation k_expect[] = {
    {"cyclopentane", nullptr,
     "Open Babel gives every torsion of a bond the whole barrier (not shared over the "
     "torsions of the bond), which changes the ring pucker"},
    {"cyclopropane", nullptr,
     "Open Babel stops at a geometry that is not symmetric (H-C-C angles of 104 and 120 "
     "degrees at each carbon); RDKit and this program reach the D3h minimum, 114.4 degrees"},
    {"biphenyl", nullptr, "Open Babel's unshared sp2-sp2 barrier at the ring link flattens the twist"},
    {"acetonitrile", nullptr,
     "Open Babel bends the linear C_1 centre with the general form: its energy at the start "
     "is of the order of 1e224 kJ/mol and its minimiser leaves the atoms where they were"},
    {"phosphine",
     "RDKit's group-15 inversion term puts the minimum of PH3 at H-P-H 108 degrees, far "
     "from the rest angle 93.8; here (and in Open Babel) the natural pyramid is kept",
     nullptr},
    {"trimethylphosphine", "RDKit's group-15 inversion term (see phosphine)", nullptr},
    {"phosphorus_trichloride", "RDKit's group-15 inversion term (see phosphine)", nullptr},
    {"methylamine",
     "RDKit has no inversion term at N_3 centres; this force field (like Open Babel) has "
     "one, which opens the H-N-H angle by about 2.4 degrees",
     nullptr},
    {"ammonia", "RDKit has no inversion term at N_3 centres (see methylamine)", nullptr},
};

// Null means that the molecule is held to the tight bounds against both peers. Names must match
// the fixture file exactly.
const expectation *find_expectation(const std::string &name)
{
    for (const expectation &e : k_expect)
        if (name == e.name) return &e;
    return nullptr;
}

void check(const peer_mol &p, const char *peer, const metrics &m, const char *differs)
{
    SCOPED_TRACE(p.name + " against " + peer);
    if (differs) {
        // Lives until the end of this block, so the reason is attached to the three loose checks.
        SCOPED_TRACE(differs);
        EXPECT_LT(m.rmsd, 0.3);
        EXPECT_LT(m.bond, 0.03);
        EXPECT_LT(m.angle, 20.0);
        return;
    }
    EXPECT_LT(m.rmsd, 0.05);
    EXPECT_LT(m.bond, 0.01);
    EXPECT_LT(m.angle, 2.0);
}

}  // namespace

TEST(GeomrelaxPeers, OptimisedGeometriesAgreeWithRdkitAndOpenBabel)
{
    std::vector<peer_mol> mols = read_fixtures();
    ASSERT_GE(mols.size(), 20u);
    int both = 0;
    for (const peer_mol &p : mols) {
        std::vector<double> xr = optimise(p, p.rd_type, p.rd_bonds);
        std::vector<double> xo = optimise(p, p.ob_type, p.ob_bonds);
        // compare() indexes both arrays without a range check, so short output must stop the test
        // before it.
        ASSERT_EQ((int)xr.size(), 3 * p.n) << p.name;
        ASSERT_EQ((int)xo.size(), 3 * p.n) << p.name;
        metrics a = compare(p, p.rd_bonds, xr, p.rd);
        metrics b = compare(p, p.ob_bonds, xo, p.ob);
        const expectation *e = find_expectation(p.name);
        check(p, "rdkit", a, e ? e->rdkit_differs : nullptr);
        check(p, "obabel", b, e ? e->obabel_differs : nullptr);
        // One reason in the table, for either peer, takes a molecule out of this count.
        if (!e) ++both;
    }
    EXPECT_GE(both, 20);  // molecules held to the tight bounds against both peers
}
