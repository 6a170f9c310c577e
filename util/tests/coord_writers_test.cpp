// Coordinate writers: texts byte for byte (expected texts made with Python's
// printf-style formatting), masses against RDKit, and the Z-matrix rebuilt
// into Cartesians by code of its own here.
#include "util/coord_writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Bohr to Angstrom. read_xyz divides by it and the rebuild test multiplies by it again, so it has
// to agree with the factor inside print_zmat and print_inp, or correct texts would show up as
// scaled molecules.
const double kBohrToA = 0.52917706;

// Owns the symbols and coordinates of one test molecule. rows() and names() hand out pointers into
// it, so the Mol must outlive those vectors, and sym and xyz must not be changed while they are in
// use.
struct Mol {
    std::string title;
    std::vector<std::string> sym;
    std::vector<std::vector<double>> xyz;  // bohr
    std::vector<const double *> rows() const
    {
        std::vector<const double *> r;
        for (const auto &p : xyz) r.push_back(p.data());
        return r;
    }
    std::vector<const char *> names() const
    {
        std::vector<const char *> r;
        for (const auto &s : sym) r.push_back(s.c_str());
        return r;
    }
};

// O on the z axis, the hydrogens mirrored in y. In Angstrom the y value is 1.4309 * 0.52917706 =
// 0.757199, the figure expected from print_inp.
Mol water()
{
    return {"water", {"O", "H", "H"}, {{0.0, 0.0, 0.2217}, {0.0, 1.4309, -0.8867}, {0.0, -1.4309, -0.8867}}};
}

TEST(UtilCoordWriters, BuildFileByteForByte)
{
    Mol m = water();
    const char *syb[] = {"O.3", "H", ""};  // the last atom has no Sybyl type
    const char *uff[] = {"O_3", "H_", "H_"};
    // Bonds hold 0-based atom indices and the text is 1-based: {0, 1, 0} is expected as "1 2 1"
    // and {0, 2, 0} as "1 3 1".
    int b0[] = {0, 1, 0}, b1[] = {0, 2, 0};
    const int *bonds[] = {b0, b1};
    char buf[2000];
    auto rows = m.rows();
    auto names = m.names();
    int n = print_vlb(buf, sizeof buf, rows.data(), names.data(), syb, uff, bonds, 3, 2);
    const char *want =
        "$ident: VLB (VELMol builder file)\n$coord 0.529177\n"
        "   0.0000000000    0.0000000000    0.2217000000      O  O.3    O_3   \n"
        "   0.0000000000    1.4309000000   -0.8867000000      H  H      H_    \n"
        "   0.0000000000   -1.4309000000   -0.8867000000      H  OO     H_    \n"
        "$connectivity\n1 2 1\n1 3 1\n$end\n";
    EXPECT_STREQ(buf, want);
    // The return value counts the characters without the closing NUL.
    EXPECT_EQ(n, int(std::strlen(want)));

    // No bonds: $connectivity straight before $end; no atoms: header lines only.
    n = print_vlb(buf, sizeof buf, rows.data(), names.data(), nullptr, nullptr, nullptr, 1, 0);
    // Null type arrays leave their columns blank, unlike the empty Sybyl string above, which comes
    // out as OO.
    EXPECT_STREQ(buf,
                 "$ident: VLB (VELMol builder file)\n$coord 0.529177\n"
                 "   0.0000000000    0.0000000000    0.2217000000      O               \n"
                 "$connectivity\n$end\n");
    n = print_vlb(buf, sizeof buf, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_STREQ(buf, "$ident: VLB (VELMol builder file)\n$coord 0.529177\n$connectivity\n$end\n");
}

TEST(UtilCoordWriters, CoordinateFileAndDeckGeometryByteForByte)
{
    Mol m = water();
    // Element indices are 0-based, one below the nuclear charge: 7 is oxygen and prints as 8.0.
    const int elem[] = {7, 0, 0};
    char buf[2000];
    auto rows = m.rows();
    auto names = m.names();
    print_coord(buf, sizeof buf, rows.data(), names.data(), elem, 3);
    // Fourteen decimals expose the masses as single-precision values widened to double, so 15.999
    // reads 15.99899959564209. This text ends at $end with no newline, unlike the build file.
    EXPECT_STREQ(buf,
                 "$coord 0.529177\n"
                 "O             0.00000000000000    0.00000000000000    0.22170000000000    8.00000000000000 "
                 "  15.99899959564209\n"
                 "H             0.00000000000000    1.43090000000000   -0.88670000000000    1.00000000000000 "
                 "   1.00800001621246\n"
                 "H             0.00000000000000   -1.43090000000000   -0.88670000000000    1.00000000000000 "
                 "   1.00800001621246\n"
                 "$end");
    print_inp(buf, sizeof buf, rows.data(), names.data(), 3);
    // The deck is in Angstrom, not bohr: 0.2217 * 0.52917706 = 0.117319.
    EXPECT_STREQ(buf,
                 "GEOM=VEL\n"
                 "O     0.000000     0.000000     0.117319\n"
                 "H     0.000000     0.757199    -0.469221\n"
                 "H     0.000000    -0.757199    -0.469221\n");

    // Carbon carries charge 6 and the single-precision mass; a dummy atom
    // (special entry 112) charge and mass 0; an index outside the table is
    // refused.
    double c0[] = {1.5, -2.25, 0.0};
    const double *one[] = {c0};
    const char *csym[] = {"C"}, *xsym[] = {"X"};
    const int ce[] = {5}, xe[] = {112}, bad[] = {113};
    print_coord(buf, sizeof buf, one, csym, ce, 1);
    EXPECT_STREQ(buf,
                 "$coord 0.529177\n"
                 "C             1.50000000000000   -2.25000000000000    0.00000000000000    6.00000000000000 "
                 "  12.01099967956543\n"
                 "$end");
    double z0[] = {0, 0, 0};
    const double *zero[] = {z0};
    print_coord(buf, sizeof buf, zero, xsym, xe, 1);
    EXPECT_STREQ(buf,
                 "$coord 0.529177\n"
                 "X             0.00000000000000    0.00000000000000    0.00000000000000    0.00000000000000 "
                 "   0.00000000000000\n"
                 "$end");
    // A refusal returns -1 and also empties the buffer, so the text of the previous call must not
    // survive in it.
    EXPECT_EQ(print_coord(buf, sizeof buf, zero, xsym, bad, 1), -1);
    EXPECT_STREQ(buf, "");
}

TEST(UtilCoordWriters, TooSmallBufferIsRefusedNotOverrun)
{
    Mol m = water();
    auto rows = m.rows();
    auto names = m.names();
    char big[1000];
    int n = print_inp(big, sizeof big, rows.data(), names.data(), 3);
    ASSERT_GT(n, 0);
    // Room for the text, its NUL and 8 guard bytes. The '#' filling shows whether a writer went
    // beyond the capacity it was given.
    std::vector<char> exact(size_t(n) + 1 + 8, '#');
    EXPECT_EQ(print_inp(exact.data(), size_t(n) + 1, rows.data(), names.data(), 3), n);
    EXPECT_STREQ(exact.data(), big);
    // The successful call left its NUL at index n, the very byte checked below, so the filling has
    // to be renewed first.
    std::fill(exact.begin(), exact.end(), '#');
    // A capacity of n holds every character but not the NUL, the tightest case that must fail.
    EXPECT_EQ(print_inp(exact.data(), size_t(n), rows.data(), names.data(), 3), -1);
    EXPECT_EQ(exact[0], '\0');
    EXPECT_EQ(exact[size_t(n)], '#');  // nothing written past the capacity
    // Ten bytes hold the first line "O \n" but not the second, so this fails partway through; the
    // 30 bytes given to print_vlb are already too few for its first header line.
    EXPECT_EQ(print_zmat(exact.data(), 10, rows.data(), names.data(), 3), -1);
    EXPECT_EQ(print_vlb(exact.data(), 30, rows.data(), names.data(), nullptr, nullptr, nullptr, 3, 0), -1);
}

TEST(UtilCoordWriters, MassesMatchRdkit)
{
    std::ifstream in(VEL_TESTDATA_DIR "/util/masses_rdkit.txt");
    ASSERT_TRUE(in);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        int z;
        double w;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf", &z, &w), 2);
        // Radioactive elements differ between tables by the isotope taken (up
        // to 10 units for the heaviest); a shifted index would differ by about
        // one mass unit or more for the stable elements.
        double tol = z <= 83 ? 0.01 : 10.5;
        // The fixture lists atomic numbers while vel_atomic_mass takes the 0-based index, hence z
        // - 1.
        EXPECT_NEAR(vel_atomic_mass(z - 1), w, tol) << "Z=" << z;
        rows++;
    }
    // The exact count makes a truncated fixture fail instead of passing on fewer elements.
    EXPECT_EQ(rows, 109);
    for (int e = 109; e <= 112; e++) EXPECT_EQ(vel_atomic_mass(e), 0.0);
    // Exact comparison on purpose: the table must return 12.011 rounded to single precision, which
    // the coordinate file prints.
    EXPECT_EQ(vel_atomic_mass(5), 12.01099967956543);
}

// ---- Z-matrix: rebuild by natural extension of reference frames ----------

struct ZLine {
    // One parsed line: up to three pairs of reference atom and value, in the order distance
    // (Angstrom), angle and torsion (degrees). nref counts the pairs present, so the first atom
    // has 0 and the fourth and later ones 3.
    std::string sym;
    int ref[3] = {0, 0, 0};  // 1-based
    double val[3] = {0, 0, 0};
    int nref = 0;
};

// Reads pairs until three are found or a read fails, so "H    1    0.9525" yields nref 1 and a
// bare symbol yields 0.
std::vector<ZLine> parse_zmat(const std::string &text)
{
    std::vector<ZLine> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ZLine z;
        std::istringstream s(line);
        s >> z.sym;
        while (z.nref < 3 && (s >> z.ref[z.nref] >> z.val[z.nref])) z.nref++;
        out.push_back(z);
    }
    return out;
}

typedef std::vector<double> P;

P sub(const P &a, const P &b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
P crs(const P &a, const P &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double len(const P &a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}
// The length must not be zero, since it is divided by; place replaces a vanishing normal before
// calling this.
P unit(const P &a)
{
    double l = len(a);
    return {a[0] / l, a[1] / l, a[2] / l};
}

// Places D with |CD| = r, angle B-C-D = theta, dihedral A-B-C-D = phi.
P place(const P &A, const P &B, const P &C, double r, double theta_deg, double phi_deg)
{
    const double th = theta_deg * M_PI / 180.0, ph = phi_deg * M_PI / 180.0;
    // Builds a right-angled frame at C: bc along the bond, n normal to the plane A-B-C, and m in
    // that plane pointing to A's side of the bond.
    P bc = unit(sub(C, B));
    P n = crs(sub(B, A), bc);
    if (len(n) < 1e-8) {  // A on the line B-C: any perpendicular will do
        // The x axis serves unless bc is nearly parallel to it, in which case y is taken, so the
        // new cross product cannot vanish.
        P t = std::fabs(bc[0]) < 0.9 ? P{1, 0, 0} : P{0, 1, 0};
        n = crs(t, bc);
    }
    n = unit(n);
    P m = crs(n, bc);
    // Components along bc, m and n. With theta = 180 only +r along bc remains, straight on beyond
    // C; with theta = 90 and phi = 0 D lies along m, on the same side as A.
    double d[3] = {-r * std::cos(th), r * std::sin(th) * std::cos(ph), r * std::sin(th) * std::sin(ph)};
    P D(3);
    for (int k = 0; k < 3; k++) D[k] = C[k] + d[0] * bc[k] + d[1] * m[k] + d[2] * n[k];
    return D;
}

// Each atom is placed from atoms already in x, so references must point backwards. The first goes
// to the origin and the second onto the x axis; the overall position is arbitrary because
// aligned_rmsd removes it.
std::vector<P> rebuild(const std::vector<ZLine> &z)
{
    std::vector<P> x;
    for (size_t i = 0; i < z.size(); i++) {
        if (i == 0) {
            x.push_back({0, 0, 0});
        } else if (i == 1) {
            x.push_back({z[i].val[0], 0, 0});
        } else {
            const P &C = x[size_t(z[i].ref[0] - 1)];
            const P &B = x[size_t(z[i].ref[1] - 1)];
            // The third atom has no torsion, so A is an invented point. The first two atoms lie on
            // the x axis and the offset (0, 1, 0.3) leaves it, so A is never collinear with them.
            P A = z[i].nref == 3 ? x[size_t(z[i].ref[2] - 1)] : P{B[0], B[1] + 1.0, B[2] + 0.3};
            x.push_back(place(A, B, C, z[i].val[0], z[i].val[1], z[i].nref == 3 ? z[i].val[2] : 0.0));
        }
    }
    return x;
}

// Smallest eigenvalue-free RMSD after the best rotation (Horn's quaternion
// method): RMSD^2 = (|a|^2 + |b|^2 - 2 lambda_max) / n on centred sets.
double aligned_rmsd(std::vector<P> a, std::vector<P> b)
{
    const size_t n = a.size();
    P ca(3, 0.0), cb(3, 0.0);
    for (size_t i = 0; i < n; i++)
        for (int k = 0; k < 3; k++) {
            ca[k] += a[i][k] / double(n);
            cb[k] += b[i][k] / double(n);
        }
    double S[3][3] = {}, ga = 0, gb = 0;
    for (size_t i = 0; i < n; i++) {
        for (int k = 0; k < 3; k++) {
            a[i][k] -= ca[k];
            b[i][k] -= cb[k];
            ga += a[i][k] * a[i][k];
            gb += b[i][k] * b[i][k];
        }
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) S[r][c] += a[i][r] * b[i][c];
    }
    // Symmetric matrix built from the correlation S; its largest eigenvalue is the greatest
    // overlap that any rotation of one set onto the other can reach.
    double N[4][4] = {
        {S[0][0] + S[1][1] + S[2][2], S[1][2] - S[2][1], S[2][0] - S[0][2], S[0][1] - S[1][0]},
        {S[1][2] - S[2][1], S[0][0] - S[1][1] - S[2][2], S[0][1] + S[1][0], S[2][0] + S[0][2]},
        {S[2][0] - S[0][2], S[0][1] + S[1][0], -S[0][0] + S[1][1] - S[2][2], S[1][2] + S[2][1]},
        {S[0][1] - S[1][0], S[2][0] + S[0][2], S[1][2] + S[2][1], -S[0][0] - S[1][1] + S[2][2]}};
    // Cyclic Jacobi rotations until the off-diagonal part vanishes.
    for (int sweep = 0; sweep < 100; sweep++) {
        double off = 0;
        for (int p = 0; p < 4; p++)
            for (int q = p + 1; q < 4; q++) off += N[p][q] * N[p][q];
        if (off < 1e-30) break;
        for (int p = 0; p < 4; p++)
            for (int q = p + 1; q < 4; q++) {
                // A vanishing element needs no rotation and would divide by zero in theta.
                if (std::fabs(N[p][q]) < 1e-300) continue;
                double theta = (N[q][q] - N[p][p]) / (2 * N[p][q]);
                // The smaller root of t^2 + 2 theta t - 1 = 0, which keeps the angle within 45
                // degrees. Equal diagonal elements give theta = 0, t = 1 and c = s = 0.7071.
                double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                double c = 1 / std::sqrt(t * t + 1), s = t * c;
                // Columns first, then rows: both halves are needed to keep N symmetric and bring
                // N[p][q] to zero. The old values are saved because each pair is overwritten
                // together.
                for (int k = 0; k < 4; k++) {
                    double kp = N[k][p], kq = N[k][q];
                    N[k][p] = c * kp - s * kq;
                    N[k][q] = s * kp + c * kq;
                }
                for (int k = 0; k < 4; k++) {
                    double pk = N[p][k], qk = N[q][k];
                    N[p][k] = c * pk - s * qk;
                    N[q][k] = s * pk + c * qk;
                }
            }
    }
    double lmax = N[0][0];
    for (int k = 1; k < 4; k++) lmax = std::max(lmax, N[k][k]);
    // For identical sets rounding can push this slightly below zero, hence the clamp before the
    // root.
    double r2 = (ga + gb - 2 * lmax) / double(n);
    return std::sqrt(std::max(r2, 0.0));
}

// Reads consecutive blocks of atom count, title and atom lines, converting Angstrom to bohr. A
// file that cannot be opened gives an empty list, which the callers turn into a failure.
std::vector<Mol> read_xyz(const std::string &path)
{
    std::ifstream in(path);
    std::vector<Mol> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        int n = std::stoi(line);
        Mol m;
        std::getline(in, m.title);
        for (int i = 0; i < n; i++) {
            std::getline(in, line);
            std::istringstream s(line);
            std::string sym;
            double x, y, z;
            s >> sym >> x >> y >> z;
            m.sym.push_back(sym);
            m.xyz.push_back({x / kBohrToA, y / kBohrToA, z / kBohrToA});
        }
        out.push_back(m);
    }
    return out;
}

TEST(UtilCoordWriters, ZmatrixWaterLines)
{
    const double t = 104.5 * M_PI / 180.0;
    // An O-H length of 1.8 bohr is 0.9525 Angstrom. The last H is measured from the other H: 2 *
    // 0.9525 * sin(52.25) = 1.5063, with an angle of (180 - 104.5) / 2 = 37.75 degrees.
    Mol m{"water", {"O", "H", "H"}, {{0, 0, 0}, {0, 0, 1.8}, {1.8 * std::sin(t), 0, 1.8 * std::cos(t)}}};
    char buf[500];
    auto rows = m.rows();
    auto names = m.names();
    print_zmat(buf, sizeof buf, rows.data(), names.data(), 3);
    EXPECT_STREQ(buf, "O \nH    1    0.9525\nH    2    1.5063   1   37.7500\n");
    print_zmat(buf, sizeof buf, rows.data(), names.data(), 0);
    EXPECT_STREQ(buf, "");
}

TEST(UtilCoordWriters, ZmatrixRebuildsEveryMolecule)
{
    std::vector<Mol> mols = read_xyz(VEL_TESTDATA_DIR "/util/zmat_molecules.xyz");
    ASSERT_GE(mols.size(), 6u);
    for (const Mol &m : mols) {
        std::vector<char> buf(100000);
        auto rows = m.rows();
        auto names = m.names();
        int n = print_zmat(buf.data(), buf.size(), rows.data(), names.data(), int(m.xyz.size()));
        ASSERT_GT(n, 0) << m.title;
        std::vector<ZLine> z = parse_zmat(buf.data());
        ASSERT_EQ(z.size(), m.xyz.size()) << m.title;
        for (size_t i = 0; i < z.size(); i++) {
            EXPECT_EQ(z[i].sym, m.sym[i]);
            EXPECT_EQ(z[i].nref, int(std::min<size_t>(i, 3))) << m.title << " atom " << i;
            const bool has_linear_part =
                m.title == "acetonitrile" || m.title == "2-butyne" || m.title == "propyne";
            for (int k = 0; k < z[i].nref; k++) {
                // References are 1-based and must name an earlier atom; rebuild indexes with them
                // unchecked.
                EXPECT_GE(z[i].ref[k], 1);
                EXPECT_LE(z[i].ref[k], int(i));
                // Without collinear atoms every atom refers to its three predecessors.
                if (!has_linear_part) { EXPECT_EQ(z[i].ref[k], int(i) - k) << m.title << " atom " << i; }
            }
        }
        std::vector<P> orig;
        for (const auto &p : m.xyz) orig.push_back({p[0] * kBohrToA, p[1] * kBohrToA, p[2] * kBohrToA});
        // The comparison is in Angstrom, the unit of the Z-matrix, and the tolerance leaves room
        // for values printed with four decimals.
        double rmsd = aligned_rmsd(orig, rebuild(z));
        EXPECT_LT(rmsd, 1e-4) << m.title << "\n" << buf.data();
    }
}

TEST(UtilCoordWriters, ZmatrixAvoidsCollinearTorsionReferences)
{
    // H-C-C-N: the last H's chain references N, C, C lie on one line, so its
    // torsion must refer to an atom off that line.
    std::vector<Mol> mols = read_xyz(VEL_TESTDATA_DIR "/util/zmat_molecules.xyz");
    for (const Mol &m : mols) {
        if (m.title != "acetonitrile") continue;
        std::vector<char> buf(10000);
        auto rows = m.rows();
        auto names = m.names();
        print_zmat(buf.data(), buf.size(), rows.data(), names.data(), int(m.xyz.size()));
        std::vector<ZLine> z = parse_zmat(buf.data());
        ASSERT_EQ(z.size(), 6u);
        EXPECT_EQ(z[3].ref[2], 1);  // N: chain references kept (H, C, C not collinear)
        // Plain predecessors would be 4, 3, 2; only the torsion reference moves, to atom 1.
        EXPECT_EQ(z[4].ref[0], 4);
        EXPECT_EQ(z[4].ref[1], 3);
        EXPECT_EQ(z[4].ref[2], 1);  // the first H, not the collinear methyl carbon
        return;
    }
    FAIL() << "acetonitrile missing from the fixture";
}

}  // namespace
