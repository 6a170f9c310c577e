// The measuring tools' edits against RDKit's rdMolTransforms on the same
// molecules (testdata/builder/edits_rdkit.txt, made by
// tools/fixtures/builder_edits_rdkit.py): the tool moves the atoms RDKit
// moves, leaves every other atom bitwise in place, and the result is RDKit's
// geometry with RDKit's measure.
#include "velmol/builder/tests/builder_test_util.h"

#include <set>

#include "velmol/builder/drawing_plane.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/core/internal.h"
#include "velmol/builder/selection.h"
#include "util/geometry.h"

using namespace velmol;

using namespace buildertest;

namespace {

const std::vector<rdkit_case> &cases()
{
    // A function-local static is filled on the first call only, so all tests share one reading of
    // the fixture, and references handed out by find_case stay valid for the whole run.
    static std::vector<rdkit_case> c = read_rdkit_cases(fixture("edits_rdkit.txt"));
    return c;
}

// ADD_FAILURE does not stop the test, so the caller goes on with the returned case; it is static
// so that the reference outlives the call, and its atom and bond lists are empty.
const rdkit_case &find_case(const std::string &name)
{
    for (const rdkit_case &c : cases())
        if (c.name == name) return c;
    static rdkit_case none;
    ADD_FAILURE() << "no fixture case " << name;
    return none;
}

int bond_of(const bmodel *m, int a, int b)
{
    return get_bond_number(a, b, m->bonds, m->nr_bonds);
}

// How the edit was made: by the drag edit with the computed amount, or by
// an angle preset.
enum how { DRAG, PRESET };

// Sets up the tool for the case and selects its moving side; the selected
// atoms must be the atoms RDKit moves.
void set_up_tool(bmodel *m, const rdkit_case &c)
{
    // The kind decides how many edit atoms are read: two for a length, three for an angle with
    // a[1] at the vertex, four for a torsion about a[1]-a[2].
    const std::vector<int> &a = c.edit_atoms;
    if (c.kind == "length") {
        ASSERT_EQ(select_bond_length_selection(m, bond_of(m, a[0], a[1])), 1);
    } else if (c.kind == "angle") {
        ASSERT_EQ(select_bond_angle_selection(m, bond_of(m, a[0], a[1]), bond_of(m, a[1], a[2])), 1);
    } else {
        int middle = bond_of(m, a[1], a[2]);
        ASSERT_EQ(select_bond_torsion_selection(m, bond_of(m, a[0], a[1]), middle, bond_of(m, a[2], a[3])),
                  1);
        // apply_angle_preset is later given only the target angle, so the bond to turn about is
        // stored in the build record here.
        m->build->preset_bond = middle;
    }
}

// Gives angstroms for a length and degrees otherwise, the units of the fixture's target and
// measure; coordinates are in bohr, hence the division.
double measured(const bmodel *m, const rdkit_case &c)
{
    const std::vector<int> &a = c.edit_atoms;
    if (c.kind == "length") return bdistance(m, a[0], a[1]) / ANG_TO_BOHR;
    if (c.kind == "angle") return b_vel_style_bend(m, a[0], a[1], a[2]);
    return b_vel_style_torsion(m, a[0], a[1], a[2], a[3]);
}

// The preset takes the target itself, while the drags take a change, in bohr or radians. Going
// from 109 to 120 degrees passes 11 degrees, about 0.192. The tool and its selection must already
// be set up.
void edit(bmodel *m, const rdkit_case &c, how way)
{
    const std::vector<int> &a = c.edit_atoms;
    if (way == PRESET) {
        ASSERT_EQ(apply_angle_preset(m, c.target), 1);
        return;
    }
    if (c.kind == "length") {
        int bond = bond_of(m, a[0], a[1]);
        double now = bdistance(m, a[0], a[1]), target = c.target * ANG_TO_BOHR;
        // the tool's drag subtracts d along the bond's direction
        int second = m->bonds[bond][1];
        // The sign depends on which end moves. Stretching 2.0 to 2.5 passes -0.5 when the second
        // atom is selected, so subtracting it pushes that atom outward, and +0.5 when the first
        // one is, pushing it the opposite way. The stored bond may run against a[0], a[1], so the
        // end is read from the bond.
        change_bond_length(m, m->build->sel_full[second] ? now - target : target - now);
    } else if (c.kind == "angle") {
        change_bond_angle(m, (c.target - measured(m, c)) / VEL_DEG_PER_RAD);
    } else {
        double before = measured(m, c);
        change_bond_torsion(m, (c.target - before) / VEL_DEG_PER_RAD);
    }
}

void check_case(const rdkit_case &c, how way)
{
    SCOPED_TRACE(c.name + (way == PRESET ? " preset" : " drag"));
    bmodel *m = make_bmodel(c.atoms, c.bonds);
    set_up_tool(m, c);
    std::set<int> selected, expected(c.moved.begin(), c.moved.end());
    for (int i = 0; i < m->nr_atoms; i++)
        if (m->build->sel_full[i]) selected.insert(i);
    EXPECT_EQ(selected, expected);
    // Taken after the selection and before the edit, so any difference in a fixed atom comes from
    // the edit alone.
    state before = state_of(m);
    edit(m, c, way);
    if (way == DRAG && c.kind == "torsion" && std::fabs(measured(m, c) - c.target) > 1e-6) {
        ADD_FAILURE() << "torsion drag went the other way: " << measured(m, c);
    }
    for (int i = 0; i < m->nr_atoms; i++)
        for (int k = 0; k < 3; k++) {
            if (!selected.count(i)) {
                // Compared without a tolerance: moving a fixed atom away and back could already
                // change its last bits.
                EXPECT_EQ(m->atom_coords[i][k], before.coords[3 * i + k]) << "fixed atom " << i << " moved";
            }
            // Both sides are in bohr; dividing makes the tolerance 1e-6 angstrom. Fixed atoms are
            // held to RDKit's result as well.
            EXPECT_NEAR(m->atom_coords[i][k] / ANG_TO_BOHR, c.result[3 * i + k] / ANG_TO_BOHR, 1e-6)
                << "atom " << i;
        }
    EXPECT_NEAR(measured(m, c), c.measure, 1e-6);
    if (!c.outp_atoms.empty()) {
        const std::vector<int> &o = c.outp_atoms;
        EXPECT_NEAR(boutp(m, o[0], o[1], o[2], o[3]), c.outp, 1e-6);
    }
    destroy_bmodel(m);
}

// The other tests loop over the cases of a kind and would pass without checking anything if the
// fixture had none.
TEST(RdkitEdits, FixtureHasEveryKind)
{
    std::set<std::string> kinds;
    for (const rdkit_case &c : cases()) kinds.insert(c.kind);
    EXPECT_EQ(kinds, (std::set<std::string>{"length", "angle", "torsion", "chiral"}));
}

TEST(RdkitEdits, DragEditsGiveRdkitGeometry)
{
    // Chiral cases stay out because set_up_tool and edit would treat them as torsions.
    for (const rdkit_case &c : cases())
        if (c.kind != "chiral") check_case(c, DRAG);
}

TEST(RdkitEdits, PresetsGiveRdkitGeometry)
{
    for (const rdkit_case &c : cases())
        if (c.kind == "angle" || c.kind == "torsion") check_case(c, PRESET);
}

TEST(RdkitEdits, LargeMoleculesHaveMoreThanHundredBonds)
{
    EXPECT_GT(find_case("c40_length").bonds.size(), 100u);
    EXPECT_GT(find_case("polyether_torsion").bonds.size(), 100u);
}

// Chirality sense of atom 1 from the signed volume of its first three
// neighbours in index order (F, Cl, Br; the fourth is H).
double signed_volume(const model *m, int centre)
{
    std::vector<int> n;
    for (int j = 0; j < m->nr_bonds; j++) {
        if (m->bonds[j][0] == centre)
            n.push_back(m->bonds[j][1]);
        else if (m->bonds[j][1] == centre)
            n.push_back(m->bonds[j][0]);
    }
    // Swapping two neighbours flips the sign of the volume, so a fixed order is needed to compare
    // molecules whose bonds are listed differently. At least three neighbours are required.
    std::sort(n.begin(), n.end());
    double u[3][3];
    for (int r = 0; r < 3; r++) get_vector(m->atom_coords[centre], m->atom_coords[n[r]], u[r]);
    double c[3];
    cross(u[1], u[2], c);
    // The triple product u0 . (u1 x u2): unit vectors along x, y, z give +1, and y, x, z give -1.
    // Callers compare signs between molecules, so only the relative sense matters.
    return dot(u[0], c);
}

TEST(RdkitEdits, ChiralityInversionGivesTheMirrorLabel)
{
    const rdkit_case &r = find_case("chiral_R");
    const rdkit_case &s = find_case("chiral_S");
    bmodel *rm = make_bmodel(r.atoms, r.bonds), *sm = make_bmodel(s.atoms, s.bonds);
    double vr = signed_volume(rm, 1), vs = signed_volume(sm, 1);
    // Without opposite signs at the start, the check after the inversion would prove nothing.
    ASSERT_LT(vr * vs, 0) << "RDKit's R and S must differ in sense";
    state input = state_of(rm);
    int cf = bond_of(rm, 0, 1), ccl = bond_of(rm, 1, 2);
    deselect_all(rm);
    change_chirality(rm, cf, ccl, nullptr, nullptr);
    EXPECT_GT(signed_volume(rm, 1) * vs, 0) << "inverted R must have the sense RDKit calls S";
    // bond lengths stay
    for (int j = 0; j < rm->nr_bonds; j++)
        EXPECT_NEAR(
            bdistance(rm, rm->bonds[j][0], rm->bonds[j][1]),
            std::sqrt(
                std::pow(input.coords[3 * rm->bonds[j][0]] - input.coords[3 * rm->bonds[j][1]], 2) +
                std::pow(input.coords[3 * rm->bonds[j][0] + 1] - input.coords[3 * rm->bonds[j][1] + 1], 2) +
                std::pow(input.coords[3 * rm->bonds[j][0] + 2] - input.coords[3 * rm->bonds[j][1] + 2], 2)),
            1e-12);
    deselect_all(rm);
    // Inverting twice must restore the input; the root mean square displacement per atom allows
    // only for rounding.
    change_chirality(rm, cf, ccl, nullptr, nullptr);
    double sum = 0;
    for (int i = 0; i < rm->nr_atoms; i++)
        for (int k = 0; k < 3; k++) sum += std::pow(rm->atom_coords[i][k] - input.coords[3 * i + k], 2);
    EXPECT_LT(std::sqrt(sum / rm->nr_atoms), 1e-9);
    destroy_bmodel(rm);
    destroy_bmodel(sm);
}

TEST(RdkitEdits, AnimatedInversionTakesTwelveSteps)
{
    const rdkit_case &r = find_case("chiral_R");
    bmodel *a = make_bmodel(r.atoms, r.bonds), *b = make_bmodel(r.atoms, r.bonds);
    int steps = 0;
    deselect_all(a);
    deselect_all(b);
    change_chirality(a, bond_of(a, 0, 1), bond_of(a, 1, 2), nullptr, nullptr);
    // The lambda captures nothing, so the counter reaches it through the void pointer.
    change_chirality(
        b, bond_of(b, 0, 1), bond_of(b, 1, 2), [](void *d) { ++*static_cast<int *>(d); }, &steps);
    // This counts callback runs, 11 for one inversion, not the twelve steps of the test's name.
    EXPECT_EQ(steps, 11);
    for (int i = 0; i < a->nr_atoms; i++)
        for (int k = 0; k < 3; k++) EXPECT_NEAR(a->atom_coords[i][k], b->atom_coords[i][k], 1e-9);
    destroy_bmodel(a);
    destroy_bmodel(b);
}

}  // namespace
