// Decks read back by Open Babel, and by the serial engine's stand-in. The
// outputs stored under testdata/quickdeck/obabel were made by
// tools/quickdeck/make_obabel_outputs.sh from the decks stored beside them;
// each test first checks that the writer still gives those decks, then
// compares Open Babel's reading with the build file: elements, charge and
// multiplicity, interatomic distances, and the RMSD after the best proper
// rotation (no reflection, so a mirror image does not pass). The stand-in
// runs each style of deck as Submit Serial Job runs it, and its output is
// read back through logsift, as Visualize Output reads it.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "quickdeck/tests/qd_test_util.h"
#include "quickdeck/deck_writers.h"
#include "quickdeck/geom_readers.h"

using namespace quickdeck;

namespace {

using point = std::array<double, 3>;

struct molecule {
    std::vector<std::string> elements;  // lower case
    std::vector<point> xyz;             // Angstrom
};

std::string lower(std::string s)
{
    for (char &c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The build file's atoms: each coordinate times the $coord factor.
molecule read_build_file(const std::string &path)
{
    molecule m;
    double factor = 1.0;
    bool in_coord = false;
    for (const std::string &l : lines_of(qdtest::read_file(path))) {
        if (l.rfind("$coord", 0) == 0) {
            factor = std::stod(l.substr(7));
            in_coord = true;
            continue;
        }
        if (l.rfind("$", 0) == 0) in_coord = false;
        if (!in_coord) continue;
        std::istringstream f(l);
        point p;
        std::string sym;
        f >> p[0] >> p[1] >> p[2] >> sym;
        for (double &x : p) x *= factor;
        m.xyz.push_back(p);
        m.elements.push_back(lower(sym));
    }
    return m;
}

molecule read_xyz(const std::string &path)
{
    molecule m;
    std::vector<std::string> l = lines_of(qdtest::read_file(path));
    int n = l.empty() ? 0 : std::stoi(l[0]);
    for (int i = 0; i < n && size_t(i + 2) < l.size(); i++) {
        std::istringstream f(l[size_t(i + 2)]);
        std::string sym;
        point p;
        f >> sym >> p[0] >> p[1] >> p[2];
        m.elements.push_back(lower(sym));
        m.xyz.push_back(p);
    }
    return m;
}

// The atoms of a GAMESS input between "C1" and " $END".
molecule read_gamin(const std::string &path)
{
    molecule m;
    bool on = false;
    for (const std::string &l : lines_of(qdtest::read_file(path))) {
        if (l == "C1") {
            on = true;
            continue;
        }
        if (l.find("$END") != std::string::npos) on = false;
        if (!on) continue;
        std::istringstream f(l);
        std::string sym;
        double charge;
        point p;
        f >> sym >> charge >> p[0] >> p[1] >> p[2];
        m.elements.push_back(lower(sym));
        m.xyz.push_back(p);
    }
    return m;
}

// Charge and multiplicity: the line after the title block of a Gaussian
// input ("#" line, blank, title, blank).
void read_charge_mult(const std::string &path, int &charge, int &mult)
{
    std::vector<std::string> l = lines_of(qdtest::read_file(path));
    size_t i = 0;
    while (i < l.size() && l[i].rfind("#", 0) != 0) i++;
    i += 4;
    ASSERT_LT(i, l.size());
    std::istringstream f(l[i]);
    f >> charge >> mult;
}

double dist(const point &a, const point &b)
{
    double s = 0;
    for (int k = 0; k < 3; k++) s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

double max_distance_error(const molecule &a, const molecule &b)
{
    double worst = 0;
    for (size_t i = 0; i < a.xyz.size(); i++)
        for (size_t j = i + 1; j < a.xyz.size(); j++)
            worst = std::fmax(worst, std::fabs(dist(a.xyz[i], a.xyz[j]) - dist(b.xyz[i], b.xyz[j])));
    return worst;
}

// Largest eigenvalue of a symmetric 4x4 matrix (cyclic Jacobi).
double largest_eigenvalue(double a[4][4])
{
    for (int sweep = 0; sweep < 100; sweep++) {
        double off = 0;
        for (int p = 0; p < 4; p++)
            for (int q = p + 1; q < 4; q++) off += a[p][q] * a[p][q];
        if (off < 1e-30) break;
        for (int p = 0; p < 4; p++)
            for (int q = p + 1; q < 4; q++) {
                if (std::fabs(a[p][q]) < 1e-300) continue;
                double th = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                double t = (th >= 0 ? 1 : -1) / (std::fabs(th) + std::sqrt(th * th + 1));
                double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 4; k++) {
                    double kp = a[k][p], kq = a[k][q];
                    a[k][p] = c * kp - s * kq;
                    a[k][q] = s * kp + c * kq;
                }
                for (int k = 0; k < 4; k++) {
                    double pk = a[p][k], qk = a[q][k];
                    a[p][k] = c * pk - s * qk;
                    a[q][k] = s * pk + c * qk;
                }
            }
    }
    double best = a[0][0];
    for (int i = 1; i < 4; i++) best = std::fmax(best, a[i][i]);
    return best;
}

// RMSD after centring and the best proper rotation (Horn's quaternion form
// of the Kabsch fit, which has no reflections).
double rmsd_proper(const molecule &a, const molecule &b)
{
    size_t n = a.xyz.size();
    point ca{}, cb{};
    for (size_t i = 0; i < n; i++)
        for (int k = 0; k < 3; k++) {
            ca[k] += a.xyz[i][k] / double(n);
            cb[k] += b.xyz[i][k] / double(n);
        }
    double s[3][3] = {}, e = 0;
    for (size_t i = 0; i < n; i++) {
        point p, q;
        for (int k = 0; k < 3; k++) {
            p[k] = a.xyz[i][k] - ca[k];
            q[k] = b.xyz[i][k] - cb[k];
            e += p[k] * p[k] + q[k] * q[k];
        }
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) s[r][c] += p[r] * q[c];
    }
    double k4[4][4] = {
        {s[0][0] + s[1][1] + s[2][2], s[1][2] - s[2][1], s[2][0] - s[0][2], s[0][1] - s[1][0]},
        {s[1][2] - s[2][1], s[0][0] - s[1][1] - s[2][2], s[0][1] + s[1][0], s[2][0] + s[0][2]},
        {s[2][0] - s[0][2], s[0][1] + s[1][0], -s[0][0] + s[1][1] - s[2][2], s[1][2] + s[2][1]},
        {s[0][1] - s[1][0], s[2][0] + s[0][2], s[1][2] + s[2][1], -s[0][0] - s[1][1] + s[2][2]}};
    double msd = (e - 2 * largest_eigenvalue(k4)) / double(n);
    return std::sqrt(std::fmax(msd, 0.0));
}

molecule mirrored(molecule m)
{
    for (point &p : m.xyz) p[2] = -p[2];
    return m;
}

// The deck the tool wrote, made again by the library (geometry mode 1:
// the atoms in the deck; 0: the deck names the build file).
std::string deck_of(const std::string &vlb, const char *charge, const char *mult, int style,
                    int geom_mode = 1)
{
    auto m = qdtest::fresh_model();
    deck_files files;
    EXPECT_EQ(read_vlb_geom(vlb.c_str(), *m, files), 0);
    reset_buffer_values(*m);
    m->geom_options[1] = charge;
    m->geom_options[2] = mult;
    set_method(*m, 0, 0, "SCF");
    m->basis[0] = "STO-3G";
    std::string deck;
    generate_output(deck, *m, geom_mode, style);
    return deck + "\n";
}

struct case_row {
    const char *name, *charge, *mult;
    double tol;  // Angstrom, for distances and the RMSD
};

const case_row kRows[] = {
    {"water", "0", "1", 1e-3},   {"ethanol", "0", "1", 1e-3}, {"chfclbr", "0", "1", 1e-3},
    {"chain30", "0", "1", 5e-3}, {"propyne", "1", "2", 1e-3},
};

std::string stored(const std::string &file)
{
    return qdtest::testdata("obabel/" + file);
}

}  // namespace

TEST(OpenBabelReadback, PopleDecks)
{
    for (const case_row &r : kRows) {
        SCOPED_TRACE(r.name);
        std::string vlb = qdtest::testdata(std::string(r.name) + ".vlb");
        ASSERT_EQ(deck_of(vlb, r.charge, r.mult, 1),
                  qdtest::read_file(stored(r.name + std::string(".gzmat"))));

        molecule ref = read_build_file(vlb);
        molecule back = read_xyz(stored(r.name + std::string(".gzmat.xyz")));
        ASSERT_EQ(back.elements, ref.elements);
        int charge = -99, mult = -99;
        read_charge_mult(stored(r.name + std::string(".gzmat.com")), charge, mult);
        EXPECT_EQ(charge, std::stoi(r.charge));
        EXPECT_EQ(mult, std::stoi(r.mult));
        EXPECT_LE(max_distance_error(ref, back), r.tol);
        EXPECT_LE(rmsd_proper(ref, back), r.tol);
    }
}

TEST(OpenBabelReadback, HandednessIsKept)
{
    std::string vlb = qdtest::testdata("chfclbr.vlb");
    molecule ref = read_build_file(vlb);
    molecule back = read_xyz(stored("chfclbr.gzmat.xyz"));
    // The fit tells the two enantiomers apart: the mirror image is far off.
    EXPECT_GT(rmsd_proper(mirrored(ref), back), 0.1);
    EXPECT_LT(rmsd_proper(ref, back), 1e-3);
    // Signed volume of F, Cl, Br about C.
    auto volume = [](const molecule &m) {
        point u, v, w;
        for (int k = 0; k < 3; k++) {
            u[k] = m.xyz[2][k] - m.xyz[0][k];
            v[k] = m.xyz[3][k] - m.xyz[0][k];
            w[k] = m.xyz[4][k] - m.xyz[0][k];
        }
        return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
               u[2] * (v[0] * w[1] - v[1] * w[0]);
    };
    EXPECT_GT(volume(ref) * volume(back), 0.0);
}

TEST(OpenBabelReadback, IncludedGeometryOfTheEngineDeck)
{
    for (const case_row &r : kRows) {
        SCOPED_TRACE(r.name);
        std::string vlb = qdtest::testdata(std::string(r.name) + ".vlb");
        ASSERT_EQ(deck_of(vlb, r.charge, r.mult, 0), qdtest::read_file(stored(r.name + std::string(".inp"))));
        molecule ref = read_build_file(vlb);
        molecule back = read_gamin(stored(r.name + std::string(".inc.gamin")));
        ASSERT_EQ(back.elements, ref.elements);
        for (size_t i = 0; i < ref.xyz.size(); i++)
            for (int k = 0; k < 3; k++) EXPECT_NEAR(back.xyz[i][k], ref.xyz[i][k], 1e-6) << i;
    }
}

// Every style of deck runs on the serial engine's stand-in in the deck's
// directory, as Submit Serial Job runs it: the output ends with the line
// that ends a job for the builder, and logsift reads the build file's
// molecule from it (elements in order, the shape, the handedness).
TEST(SerialEngineStandIn, RunsEveryStyleOfDeck)
{
    const std::string engine = std::string(VEL_TESTDATA_DIR) + "/../tools/standins/velserial";
    const std::string logsift = std::string(VEL_BINARY_DIR) + "/bin/logsift";
    const struct {
        const char *label;
        int style, geom_mode;
    } styles[] = {{"engine deck, atoms included", 0, 1},
                  {"engine deck naming the build file", 0, 0},
                  {"Pople-style deck", 1, 1}};
    for (const case_row &r : kRows) {
        for (const auto &st : styles) {
            SCOPED_TRACE(std::string(r.name) + ", " + st.label);
            qdtest::scratch s;
            std::string vlb = qdtest::testdata(std::string(r.name) + ".vlb");
            qdtest::write_file(s.path(std::string(r.name) + ".vlb"), qdtest::read_file(vlb));
            qdtest::write_file(s.path("job.inp"), deck_of(vlb, r.charge, r.mult, st.style, st.geom_mode));
            std::string cmd = "cd '" + s.dir + "' && '" + engine + "' < job.inp > job.out 2> job.log && '" +
                              logsift + "' job.out > job.vlm 2>/dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            std::vector<std::string> out = lines_of(qdtest::read_file(s.path("job.out")));
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out.back().rfind("Termination on ", 0), 0u) << qdtest::read_file(s.path("job.out"));
            molecule ref = read_build_file(vlb);
            molecule back = read_build_file(s.path("job.vlm"));
            ASSERT_EQ(back.elements, ref.elements) << qdtest::read_file(s.path("job.out"));
            EXPECT_LE(max_distance_error(ref, back), r.tol);
            EXPECT_LE(rmsd_proper(ref, back), r.tol);
            if (st.style == 0) {
                // the engine deck's own atoms, unmoved
                for (size_t i = 0; i < ref.xyz.size(); i++)
                    for (int k = 0; k < 3; k++) EXPECT_NEAR(back.xyz[i][k], ref.xyz[i][k], 1e-5) << i;
            }
        }
    }
}

// A deck the stand-in cannot read, or one whose calculation moves the atoms
// (the deck's geometry is not the result), ends with the engine's error
// line, never with the line of a finished job.
TEST(SerialEngineStandIn, UnreadableDecksEndWithTheErrorLine)
{
    const std::string engine = std::string(VEL_TESTDATA_DIR) + "/../tools/standins/velserial";
    const char *decks[] = {
        "GEOM=VLB FILE=missing.vlb\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCF \n",
        "GEOM=VEL \n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCF \n",
        "# HF/STO-3G\n\nt\n\n0 1\nc \nh    2    1.0900\n\n",
        "no geometry at all\n",
        "GEOM=VEL \nc 0.0 0.0 0.0\no 1.2 0.0 0.0\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nBASIS=sto-3g\nSCF \n"
        "OPTImize\nJUMP\n",
        "GEOM=VEL \nh 0.0 0.0 0.0\nh 0.74 0.0 0.0\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nBASIS=sto-3g\nSCF \n"
        "DYNAmics\nJUMP\n",
        "# HF/STO-3G Opt\n\nt\n\n0 1\nh \nh    1    0.7400\n\n",
    };
    for (const char *deck : decks) {
        SCOPED_TRACE(deck);
        qdtest::scratch s;
        qdtest::write_file(s.path("job.inp"), deck);
        std::string cmd = "cd '" + s.dir + "' && '" + engine + "' < job.inp > job.out 2> job.log";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::string out = qdtest::read_file(s.path("job.out"));
        EXPECT_NE(out.find("** Error no. "), std::string::npos) << out;
        EXPECT_EQ(out.find("Termination on"), std::string::npos) << out;
    }
}
