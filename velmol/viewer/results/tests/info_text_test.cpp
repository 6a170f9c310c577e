// The info text without a display: the atom, bond and NICS forms, their
// headings, and the measures against values computed here from the
// coordinates (plain vector algebra, not the project's routines).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "velmol/core/config.h"
#include "velmol/viewer/results/info_text.h"
#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"

using namespace velmol;

namespace {

// Bohr to angstrom. Coordinates are stored in bohr while the text prints angstrom, so lengths and
// positions are scaled by this; angles don't depend on the scale and go without it.
const double to_ang = 0.52917706;

struct vec {
    double x, y, z;
};
vec sub(vec a, vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double dot(vec a, vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
vec cross(vec a, vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(vec a)
{
    return std::sqrt(dot(a, a));
}
// The vector must not have zero length, since each component is divided by the norm.
vec unit(vec a)
{
    double n = norm(a);
    return {a.x / n, a.y / n, a.z / n};
}
const double deg = 180.0 / M_PI;

double dist(vec a, vec b)
{
    return norm(sub(a, b));
}
// Angle at b in degrees, 0 to 180: both vectors start at b, so the middle argument is the vertex.
double angle(vec a, vec b, vec c)
{
    return std::acos(dot(unit(sub(a, b)), unit(sub(c, b)))) * deg;
}
// IUPAC dihedral (as RDKit's GetDihedralDeg)
double dihedral(vec p1, vec p2, vec p3, vec p4)
{
    vec b1 = sub(p2, p1), b2 = sub(p3, p2), b3 = sub(p4, p3);
    vec n1 = cross(b1, b2), n2 = cross(b2, b3);
    // Both arguments carry the factor |n1||n2|, once with the sine and once with the cosine, so
    // atan2 needs no division and gives the signed angle from -180 to 180.
    return std::atan2(norm(b2) * dot(b1, n2), dot(n1, n2)) * deg;
}
// angle between the normal of plane (p2, p3, p4) and the direction p1 -> p4,
// negative when they point apart
double out_of_plane(vec p1, vec p2, vec p3, vec p4)
{
    // The order of p3 and p4 fixes which way the normal points; swapping them flips the sign of x
    // and with it the sign of the result.
    double x = dot(unit(cross(sub(p3, p2), sub(p4, p2))), unit(sub(p4, p1)));
    double a = std::acos(x) * deg;
    // Results run from 0 to 90 or from -180 to below -90: x = 0.5 gives 60, x = -0.5 gives acos
    // 120 and so -120.
    return x < 0 ? -a : a;
}

std::string fmt(const char *f, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// H-O-O-H, not planar (bohr)
const vec hooh[4] = {{1.80, 1.20, 0.30}, {1.37, 0.0, 0.0}, {-1.37, 0.0, 0.0}, {-1.75, 0.40, 1.70}};

// An H-O-O-H chain with nothing picked. The configuration is reset first so that settings from an
// earlier test can't change the text. The destructor destroys the model, so a test that lends it
// arrays of its own has to take those pointers back before it ends.
struct molecule {
    model *m;
    molecule()
    {
        reset_config(program_config());
        m = create_model();
        // Element codes are the atomic number minus one: 0 is hydrogen, 7 is oxygen.
        const int elements[4] = {0, 7, 7, 0};  // H O O H
        for (int i = 0; i < 4; i++) model_add_atom(m, elements[i], hooh[i].x, hooh[i].y, hooh[i].z);
        // Bonds are added in chain order, so bonds 0 and 1 share atom 1, bonds 1 and 2 share atom
        // 2, and bonds 0 and 2 share none. The bond form test relies on these numbers.
        model_add_bond(m, 0, 1, 0);
        model_add_bond(m, 1, 2, 0);
        model_add_bond(m, 2, 3, 0);
        // Seven decimals, so that the heading's rounding to six shows: -150.765432.
        m->calc_data->final_energy = -150.7654321;
        m->calc_data->has_final_energy = 1;
        // -1 marks an empty pick slot; 0 would name the first atom or bond.
        for (int i = 0; i < 4; i++) m->pick_atoms[i] = -1;
        for (int i = 0; i < 3; i++) m->pick_bonds[i] = -1;
        m->pick_nics = -1;
    }
    ~molecule() { destroy_model(m); }
    disp_opt *d() { return m->calc_data->disp_opt; }
};

// Line n of the text, counted from 0 and without its newline. n must name an existing line: past
// the last newline find gives npos, npos + 1 is 0, and the count starts again at the first line.
std::string line(const std::string &text, int n)
{
    size_t a = 0;
    for (int i = 0; i < n; i++) a = text.find('\n', a) + 1;
    return text.substr(a, text.find('\n', a) - a);
}

}  // namespace

TEST(InfoText, AtomFormWithDistanceAngleTorsionAndOutOfPlane)
{
    molecule mol;
    model *m = mol.m;
    for (int i = 0; i < 4; i++) m->pick_atoms[i] = i;
    std::string t = info_text(m);
    EXPECT_EQ(line(t, 0),
              "ATOM#  TYPE     X       Y       Z      [H2O2]  4 atoms   Final Energy=-150.765432 Eh");
    std::string a0 = line(t, 1), a1 = line(t, 2), a2 = line(t, 3), a3 = line(t, 4);
    // The atom columns take 39 characters: 13 for number and symbol, three coordinates of 6 with
    // two gaps of 2, then 4 blanks. The measure starts at offset 39, which is where the other
    // checks cut the line.
    EXPECT_EQ(a0.substr(0, 39), "   1     H   " + fmt("%6.3lf", 1.80 * to_ang) + "  " +
                                    fmt("%6.3lf", 1.20 * to_ang) + "  " + fmt("%6.3lf", 0.30 * to_ang) +
                                    "    ");
    EXPECT_EQ(a0.substr(39),
              "Distance    [  1,  2]         =" + fmt("%8.4lf", dist(hooh[0], hooh[1]) * to_ang) + " A");
    EXPECT_EQ(a1.substr(39),
              "Angle       [  1,  2,  3]     =" + fmt("%8.4lf", angle(hooh[0], hooh[1], hooh[2])));
    EXPECT_EQ(a2.substr(39), "Torsion     [  1,  2,  3,  4] =" +
                                 fmt("%8.4lf", dihedral(hooh[0], hooh[1], hooh[2], hooh[3])));
    EXPECT_EQ(a3.substr(39), "OP-Bend     [  1,  2,  3,  4] =" +
                                 fmt("%8.4lf", out_of_plane(hooh[0], hooh[1], hooh[2], hooh[3])));
    EXPECT_EQ(a1.substr(0, 13), "   2     O   ");

    // two picks: the distance only; a third adds the angle on the second line
    m->pick_atoms[0] = 2;
    m->pick_atoms[1] = 0;
    m->pick_atoms[2] = -1;
    m->pick_atoms[3] = -1;
    t = info_text(m);
    // The measure names the atoms in the order they were picked, not by number: slots 2, 0 print
    // as 3, 1.
    EXPECT_EQ(line(t, 1).substr(39),
              "Distance    [  3,  1]         =" + fmt("%8.4lf", dist(hooh[2], hooh[0]) * to_ang) + " A");
    EXPECT_EQ(line(t, 2).substr(39), "");
    // The text ends with its last newline, with nothing after it.
    EXPECT_EQ(t.size(), t.rfind('\n') + 1);
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 3);
    m->pick_atoms[2] = 3;
    t = info_text(m);
    // The vertex is the second pick, here atom 1, although it has the lowest number of the three.
    EXPECT_EQ(line(t, 2).substr(39),
              "Angle       [  3,  1,  4]     =" + fmt("%8.4lf", angle(hooh[2], hooh[0], hooh[3])));
    // no picks: the heading alone
    m->pick_atoms[0] = -1;
    t = info_text(m);
    // Slots 1 and 2 still hold atoms 0 and 3; an empty first slot is enough to suppress all rows.
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 1);
}

TEST(InfoText, AtomFormFollowsTheShownScanStep)
{
    molecule mol;
    model *m = mol.m;
    calc_data *c = m->calc_data;
    double step[2][4][3];
    double *rows[2][4];
    double **geoms[2] = {rows[0], rows[1]};
    double energies[2] = {-150.1, -150.2};
    for (int s = 0; s < 2; s++)
        for (int i = 0; i < 4; i++) {
            // Step 1 is moved by 1 bohr along x, so its first atom prints 2.80 bohr = 1.482
            // instead of 0.953, which tells the step's geometry from the model's own.
            step[s][i][0] = hooh[i].x + s;
            step[s][i][1] = hooh[i].y;
            step[s][i][2] = hooh[i].z;
            rows[s][i] = step[s][i];
        }
    c->scan_geom = geoms;
    c->scan_energy = energies;
    c->scan_steps = 2;
    c->scan_geom_read = 2;
    // Counted from 0: index 1 takes the energy -150.2 and is shown as step # 2.
    c->scan_cur = 1;
    mol.d()->history_kind = 2;
    m->pick_atoms[0] = 0;
    std::string t = info_text(m);
    EXPECT_NE(line(t, 0).find("Energy=-150.200000 Eh (Potential Scan step # 2)"), std::string::npos);
    EXPECT_EQ(line(t, 1).substr(13, 6), fmt("%6.3lf", (hooh[0].x + 1) * to_ang));
    // the scan closed: Final Energy again
    c->scan_cur = -1;
    // history_kind is still 2 here, so scan_cur = -1 alone brings back the final energy.
    EXPECT_NE(info_text(m).find("Final Energy=-150.765432 Eh\n"), std::string::npos);
    // The geometry and energies are arrays of this test; the model must let go of them before
    // mol's destructor destroys it.
    c->scan_geom = nullptr;
    c->scan_energy = nullptr;
}

TEST(InfoText, HeadingsOfTheAtomForm)
{
    molecule mol;
    model *m = mol.m;
    calc_data *c = m->calc_data;
    disp_opt *d = mol.d();
    c->dipole[0] = 0.1;
    c->dipole[1] = -0.2;
    c->dipole[2] = 1.5;
    c->dipole[3] = 1.5166;
    c->long_axis[0] = 1;
    d->dipole_on = 1;
    d->long_axis_on = 1;
    // Both flags are on and the dipole wins. Len is printed from dipole[3], which holds the norm
    // of the three components: sqrt(0.01 + 0.04 + 2.25) = 1.5166.
    EXPECT_NE(info_text(m).find("Dip. Mom.: [ 0.1000, -0.2000,  1.5000] Len =  1.5166 Debyes\n"),
              std::string::npos);
    d->dipole_on = 0;
    EXPECT_NE(info_text(m).find("Mol. Long Axis.: [ 1.0000,  0.0000,  0.0000] \n"), std::string::npos);
    // long_axis_on is still set, so a density selection outranks the axis heading.
    d->orb_sel = -2;
    EXPECT_NE(info_text(m).find("4 atoms   Electron Density\n"), std::string::npos);
    d->orb_sel = -3;
    std::string spin = info_text(m);
    EXPECT_NE(spin.find("4 atoms   Spin Density\n"), std::string::npos);
    float alpha[3] = {-20.5f, -1.25f, 0.5f}, beta[3] = {-20.0f, -1.0f, 0.75f};
    c->nr_basis = 3;
    c->mo_energy[0] = alpha;
    c->mo_energy[1] = beta;
    // Orbitals count from 0, so 1 is shown as #2. orb_spin picks the energy list: alpha[1] is
    // -1.25, beta[1] is -1.0.
    d->orb_sel = 1;
    EXPECT_NE(info_text(m).find("Orbital #2 Energy=-1.250000\n"), std::string::npos);
    d->orb_spin = 1;
    EXPECT_NE(info_text(m).find("Orbital #2 Energy=-1.000000\n"), std::string::npos);
    d->orb_kind = 1;  // localised set not read: no energy is made up
    EXPECT_NE(info_text(m).find("Orbital #2\n"), std::string::npos);
    c->mo_energy[0] = c->mo_energy[1] = nullptr;
}

TEST(InfoText, BondFormWithAngleTorsionAndOutOfPlane)
{
    molecule mol;
    model *m = mol.m;
    m->pick_bonds[0] = 0;
    m->pick_bonds[1] = 1;
    m->pick_bonds[2] = 2;
    std::string t = info_text(m);
    EXPECT_EQ(line(t, 0), "BOND#      ATOMS    TYPE      LENGTH     [H2O2]");
    // Bonds are numbered from 0 but their atoms from 1. The angle is on the first row here, not
    // the second as in the atom form, and its vertex is O2, the atom shared by bonds 0 and 1.
    EXPECT_EQ(line(t, 1),
              "  0    [  H1,  O2]  single    " + fmt("%8.4f", dist(hooh[0], hooh[1]) * to_ang) +
                  " A    Angle   [  0,  1]       =" + fmt("%8.4lf", angle(hooh[0], hooh[1], hooh[2])));
    EXPECT_EQ(line(t, 2), "  1    [  O2,  O3]  single    " + fmt("%8.4f", dist(hooh[1], hooh[2]) * to_ang) +
                              " A    Torsion [  0,  1,  2]   =" +
                              fmt("%8.4lf", dihedral(hooh[0], hooh[1], hooh[2], hooh[3])));
    EXPECT_EQ(line(t, 3), "  2    [  O3,  H4]  single    " + fmt("%8.4f", dist(hooh[2], hooh[3]) * to_ang) +
                              " A    OP-Bend [  0,  1,  2]   =" +
                              fmt("%8.4lf", out_of_plane(hooh[0], hooh[1], hooh[2], hooh[3])));

    // two bonds without a common atom: two plain lines
    m->pick_bonds[1] = 2;
    m->pick_bonds[2] = -1;
    t = info_text(m);
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 3);
    EXPECT_EQ(line(t, 1).substr(line(t, 1).size() - 6), " A    ");
    // The number is the bond's own index, 2, not its row in the list.
    EXPECT_EQ(line(t, 2).substr(0, 30), "  2    [  O3,  H4]  single    ");
    EXPECT_EQ(line(t, 2).substr(line(t, 2).size() - 6), " A    ");

    // a bond slot that names no bond of the molecule gives the heading only
    m->pick_bonds[0] = 7;
    EXPECT_EQ(info_text(m), "BOND#      ATOMS    TYPE      LENGTH     [H2O2]\n");
}

TEST(InfoText, NicsForm)
{
    molecule mol;
    model *m = mol.m;
    calc_data *c = m->calc_data;
    // Each row is x, y, z and the value in ppm. The coordinates are printed as they stand, without
    // the bohr conversion the atoms get.
    double p0[4] = {0, 0, 1, -10.5}, p1[4] = {0.5, -0.25, 2, -3.125};
    double *rows[2] = {p0, p1};
    c->nics = rows;
    c->nr_nics = 2;
    m->pick_nics = 1;
    m->pick_atoms[0] = 0;  // the NICS form wins
    EXPECT_EQ(info_text(m),
              "NICS POINT      X         Y         Z      [2 NICS points]\n"
              "   2          0.5000   -0.2500    2.0000\tAverage=  -3.1250 ppm\n");
    m->pick_nics = 2;  // not a point of the molecule
    // Index 2 equals the number of points, one past the last, so the text falls back to the atom
    // form. rfind from position 0 tests only the start of the string.
    EXPECT_EQ(info_text(m).rfind("ATOM#", 0), 0u);
    c->nics = nullptr;
    c->nr_nics = 0;
}

TEST(SymmetryLine, PointGroupFromColumn14AndFreedomFromColumn46)
{
    std::string group;
    int freedom = -1;
    char ok[128];
    // The padded fields take 13 + 32 = 45 characters, which puts the group at column 14 and the
    // number at column 46.
    std::snprintf(ok, sizeof ok, "%-13s%-32s%d", "* Point group", "D3h", 2);
    EXPECT_EQ(parse_symmetry_line(ok, &group, &freedom), 1);
    EXPECT_EQ(group, "D3h");
    EXPECT_EQ(freedom, 2);
    EXPECT_EQ(symmetry_message(group, freedom), "Point Group: D3h\nDegrees of Freedom: 2");
    struct bad_case {
        const char *line;
    } bad[] = {
        {"* Point group C2v"},                              // ends before column 46
        {"  Point group  C2v                          3"},  // no "*"
        {""},
        {"*                                            x"},  // no group, no number
    };
    for (const bad_case &b : bad) EXPECT_EQ(parse_symmetry_line(b.line, &group, &freedom), 0) << b.line;
}

namespace {

// The atom form's heading of a stream read as the viewer reads it.
std::string heading_of(FILE *fp, const char *path)
{
    // release() hands the model over to this function, so it has to be destroyed below once the
    // text is made.
    model *m = read_input_file(fp, path).release();
    if (!m) return "(not read)";
    for (int i = 0; i < 4; i++) m->pick_atoms[i] = -1;
    for (int i = 0; i < 3; i++) m->pick_bonds[i] = -1;
    m->pick_nics = -1;
    std::string t = info_text(m);
    destroy_model(m);
    return t.substr(0, t.find('\n'));
}

std::string heading_of_stream(const std::string &text)
{
    // Mode "r" never writes, which is why casting away const is harmless. The stream reads the
    // string's own bytes, so text must outlive it.
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    std::string h = heading_of(fp, nullptr);
    std::fclose(fp);
    return h;
}

}  // namespace

// A stream without "$final energy=" (as older streams are) has no final
// energy to show: the heading says none rather than 0.
TEST(InfoText, FinalEnergyOnlyWhenTheStreamGaveOne)
{
    const std::string water = "$coord 1.0\n 0.0 0.0 0.0 o\n 0.0 1.43 1.1 h\n 0.0 -1.43 1.1 h\n";
    // What counts is whether the stream has the entry, not its value: an initial energy alone
    // shows nothing, while a final energy of 0.0 is shown.
    const struct {
        std::string stream, heading;
    } rows[] = {
        {water + "$end\n", "ATOM#  TYPE     X       Y       Z      [H2O]  3 atoms   "},
        {water + "$initial energy=-75.5\n$end\n", "ATOM#  TYPE     X       Y       Z      [H2O]  3 atoms   "},
        {water + "$final energy=-76.25\n$end\n",
         "ATOM#  TYPE     X       Y       Z      [H2O]  3 atoms   Final Energy=-76.250000 Eh"},
        {water + "$final energy=0.0\n$end\n",
         "ATOM#  TYPE     X       Y       Z      [H2O]  3 atoms   Final Energy=0.000000 Eh"},
    };
    for (const auto &r : rows) EXPECT_EQ(heading_of_stream(r.stream), r.heading) << r.stream;
}

// The bundled example read through logsift, as File/Open reads a job: its
// final energy is the one the job's output ends with (-76.0214184121 Eh,
// the generator's value in example.expected).
TEST(InfoText, AJobReadThroughLogsiftShowsItsFinalEnergy)
{
    const std::string out = std::string(VEL_TESTDATA_DIR) + "/jobs/example/example.out";
    // The quotes keep paths with spaces in one piece for the shell, and logsift's messages are
    // kept out of the test output.
    std::string cmd = "'" + std::string(VEL_BINARY_DIR) + "/bin/logsift' '" + out + "' 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    // popen only reports whether the shell could be started; a logsift that fails to run shows up
    // in the heading comparison instead.
    ASSERT_NE(p, nullptr);
    std::string h = heading_of(p, out.c_str());
    pclose(p);
    EXPECT_EQ(h, "ATOM#  TYPE     X       Y       Z      [H2O]  3 atoms   Final Energy=-76.021418 Eh");
}
