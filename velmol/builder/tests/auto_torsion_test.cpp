// The automatic torsion scan against a Lennard-Jones sum evaluated here,
// independently of the builder's energy routine, and its edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "velmol/builder/auto_torsion.h"
#include "velmol/core/conf_energy.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/core/internal.h"
#include "velmol/builder/tests/join_test_util.h"
#include "velmol/builder/joining.h"
#include "velmol/core/records.h"
#include "velmol/core/topology.h"

using namespace velmol;

namespace {

using jt::Builder;

// Sum over atom pairs that are neither bonded nor share a neighbour of
// eps (r^12 - 2 r^6), r = (Ri + Rj) / d, eps = sqrt(ei ej), d < 10 Angstrom,
// with the Sybyl 5.2 well depths and radii.
double lj_energy(const std::vector<std::array<double, 3>> &x, const std::vector<int> &types,
                 const std::vector<std::vector<int>> &nb)
{
    const size_t n = x.size();
    double e = 0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < i; ++j) {
            // In a chain C1-C2-C3-C4 the pairs C1-C2 (bonded) and C1-C3 (both bonded to C2) are
            // skipped, while C1-C4 counts in full, with no scaling for its being three bonds
            // apart.
            bool near = false;
            for (int k : nb[i]) {
                if (k == (int)j) near = true;
                for (int l : nb[j])
                    if (l == k) near = true;
            }
            if (near) continue;
            double d = 0;
            for (int k = 0; k < 3; ++k) d += (x[i][k] - x[j][k]) * (x[i][k] - x[j][k]);
            // Coordinates are in Bohr, while the radii and the 10.0 cut-off are in Angstrom, so
            // the distance is converted before either is used: 2.9 Bohr becomes about 1.53
            // Angstrom.
            d = std::sqrt(d) * 0.52917706;
            if (d >= 10.0) continue;
            double eps = std::sqrt(sybyl_vdw_epsilon(types[i]) * sybyl_vdw_epsilon(types[j]));
            double r = (sybyl_vdw_radius(types[i]) + sybyl_vdw_radius(types[j])) / d;
            // At d = Ri + Rj the ratio is 1 and the pair adds eps * (1 - 2) = -eps, the bottom of
            // the well. Closer pairs climb steeply through the r^12 term.
            double r6 = std::pow(r, 6);
            e += eps * (r6 * r6 - 2 * r6);
        }
    return e;
}

// Rodrigues rotation of p about the unit axis k through c by t.
std::array<double, 3> turn(const double *p, const double *c, const double *k, double t)
{
    // Working relative to c keeps points on the axis fixed: their cross product with k is zero and
    // the two cosine terms add up to v again. This holds only while k has unit length.
    double v[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    double kv[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    double kd = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    std::array<double, 3> out;
    for (int i = 0; i < 3; ++i)
        out[i] = c[i] + v[i] * std::cos(t) + kv[i] * std::sin(t) + k[i] * kd * (1 - std::cos(t));
    return out;
}

// Finds the first bond between two carbons (type 5) that each have exactly one further carbon
// neighbour, or returns -1. In C1-C2-C3-C4 the bond C1-C2 fails because C1 has no other carbon,
// and C2-C3 passes with ca = cb = 1.
int central_cc_bond(const bmodel *m)
{
    for (int j = 0; j < m->nr_bonds; ++j) {
        int a = m->bonds[j][0], b = m->bonds[j][1];
        if (m->atom_type[a] != 5 || m->atom_type[b] != 5) continue;
        int ca = 0, cb = 0;
        for (int k = 0; k < m->nr_bonds; ++k) {
            if (k == j) continue;
            // A bond may list its atoms in either order, so each end is tried as the shared atom
            // and the opposite one as the neighbour.
            for (int e = 0; e < 2; ++e) {
                int o = m->bonds[k][1 - e];
                if (m->bonds[k][e] == a && m->atom_type[o] == 5) ++ca;
                if (m->bonds[k][e] == b && m->atom_type[o] == 5) ++cb;
            }
        }
        if (ca == 1 && cb == 1) return j;
    }
    return -1;
}

}  // namespace

// Joins two ethyls into butane with the scan switched on, then turns one half of the result
// through the full circle and checks with lj_energy that no other angle is lower.
TEST(AutoTorsion, ConnectingTwoEthylsPicksTheLowestEnergyOfTheScan)
{
    Builder b;
    b.m->build->display->torsion_mode = 1;
    b.m->build->display->tor_option = 0;
    b.insert("ethyl.vlf", 0.0);
    b.insert("ethyl.vlf", 14.0);
    std::vector<int> v = jt::open_valences(b.m);
    ASSERT_EQ(v.size(), 2u);
    ASSERT_EQ(create_bond_between(b.m, v[0], v[1]), 1);
    ASSERT_EQ(jt::rdkit_smiles(b.m), jt::expected_smiles("connect_ethyls"));

    bmodel *m = b.m;
    int cb = central_cc_bond(m);
    ASSERT_GE(cb, 0);
    int a = m->bonds[cb][0], c = m->bonds[cb][1];
    // The side of c, walked here without crossing the central bond.
    std::vector<char> side(m->nr_atoms, 0);
    std::vector<int> stack{c};
    side[c] = 1;
    std::vector<std::vector<int>> nb(m->nr_atoms);
    for (int j = 0; j < m->nr_bonds; ++j) {
        nb[m->bonds[j][0]].push_back(m->bonds[j][1]);
        nb[m->bonds[j][1]].push_back(m->bonds[j][0]);
    }
    while (!stack.empty()) {
        int x = stack.back();
        stack.pop_back();
        // Barring only the step from c to a is enough here: the central bond is the sole link
        // between the halves of an open chain, so the walk cannot come round to a another way.
        for (int y : nb[x])
            if (!side[y] && !(x == c && y == a)) {
                side[y] = 1;
                stack.push_back(y);
            }
    }
    std::vector<int> types(m->sybyl_type, m->sybyl_type + m->nr_atoms);
    double axis[3], len = 0;
    for (int k = 0; k < 3; ++k) {
        axis[k] = m->atom_coords[c][k] - m->atom_coords[a][k];
        // len holds the squared length; the root is taken when the axis is normalised, which
        // turn() relies on.
        len += axis[k] * axis[k];
    }
    for (int k = 0; k < 3; ++k) axis[k] /= std::sqrt(len);
    // The scan's angles are the result's angle plus multiples of the step.
    std::vector<double> energies;
    // 24 steps of 15 degrees cover 360 degrees once. Step 0 is the builder's own result, the
    // reference for the others.
    for (int step = 0; step < 24; ++step) {
        std::vector<std::array<double, 3>> x(m->nr_atoms);
        for (int i = 0; i < m->nr_atoms; ++i) {
            if (side[i])
                x[i] = turn(m->atom_coords[i], m->atom_coords[c], axis, step * 15.0 * M_PI / 180);
            else
                x[i] = {m->atom_coords[i][0], m->atom_coords[i][1], m->atom_coords[i][2]};
        }
        energies.push_back(lj_energy(x, types, nb));
    }
    // The small margin lets angles that are equal by symmetry differ by rounding.
    for (int step = 1; step < 24; ++step) EXPECT_LE(energies[0], energies[step] + 1e-9) << "step " << step;
    // As RDKit's UFF also finds for butane: the anti conformer.
    int outer_a = -1, outer_c = -1;
    for (int y : nb[a])
        if (y != c && m->atom_type[y] == 5) outer_a = y;
    for (int y : nb[c])
        if (y != a && m->atom_type[y] == 5) outer_c = y;
    ASSERT_GE(outer_a, 0);
    ASSERT_GE(outer_c, 0);
    // The sign of a torsion near 180 degrees is arbitrary, hence fabs. On a 15 degree grid
    // starting at 0 the neighbours of 180 are at 165, so the 170 limit accepts the anti angle
    // alone.
    EXPECT_GT(std::fabs(b_vel_style_torsion(m, outer_a, a, c, outer_c)), 170.0);
}

// Two cases must return -1 without a scan: a bond ending in a hydrogen, which has nothing beyond
// it to define a torsion, and no preset bond at all.
TEST(AutoTorsion, TerminalBondIsLeftAlone)
{
    Builder b;
    b.insert("ethyl.vlf", 0.0);
    int ch = -1;
    for (int j = 0; j < b.m->nr_bonds; ++j)
        if (b.m->atom_type[b.m->bonds[j][0]] == 0 || b.m->atom_type[b.m->bonds[j][1]] == 0) ch = j;
    ASSERT_GE(ch, 0);
    // The coordinates are copied as one flat run of x, y, z triples, so atom i's component k is at
    // 3 * i + k. They are compared exactly, since even a turn and back would leave rounding.
    std::vector<double> before(&b.m->atom_coords[0][0], &b.m->atom_coords[0][0] + 3 * b.m->nr_atoms);
    b.m->build->preset_bond = ch;
    EXPECT_EQ(auto_torsion_adjust(b.m), -1.0);
    for (int i = 0; i < b.m->nr_atoms; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(b.m->atom_coords[i][k], before[3 * i + k]);
    b.m->build->preset_bond = -1;
    EXPECT_EQ(auto_torsion_adjust(b.m), -1.0);
}

// A double bond must not be scanned: the return value is -1, yet the torsion is still set to 0.
TEST(AutoTorsion, DoubleBondOnlyResetsTheTorsion)
{
    Builder b;
    b.insert("butane_ends.vlf", 0.0);
    int cb = central_cc_bond(b.m);
    ASSERT_GE(cb, 0);
    b.m->bonds[cb][2] = BOND_DOUBLE;
    b.m->build->preset_bond = cb;
    t_branch_select(b.m, b.m->bonds[cb][1], cb);
    // The preset bond is set again after the branch selection, so the adjustment works on cb
    // whatever that call leaves there.
    b.m->build->preset_bond = cb;
    EXPECT_EQ(auto_torsion_adjust(b.m), -1.0);
    // After the adjustment the picks hold the four atoms of the torsion in chain order, the middle
    // two being the ends of the bond.
    const int *p = b.m->pick_atoms;
    EXPECT_NEAR(b_vel_style_torsion(b.m, p[0], p[1], p[2], p[3]), 0.0, 0.1);
}

// Checks that a scan leaves no trace on the open valences: their types and bond lengths, the
// current element settings and the selection must all be as before.
TEST(AutoTorsion, OpenValencesTurnAsHydrogensAndComeBack)
{
    Builder b;
    b.insert("ethyl.vlf", 0.0);
    b.m->build->display->tor_option = 0;
    build_disp_opt *d = b.m->build->display;
    // The current element and types get recognisable values, so that a scan which overwrites them
    // without restoring them fails the checks at the end.
    d->cur_element = 7;
    d->cur_sybyl = 6;
    d->cur_uff = 9;
    // A carbon block attached at the ethyl's valence, scanned afterwards.
    model *block = jt::fragment("carbon_block.vlf");
    b.m->build->insert_atom = jt::open_valences(b.m)[0];
    // With the mode at 0 the attachment does not scan, which leaves the bond for the explicit call
    // below.
    d->torsion_mode = 0;
    attach_models(b.m, block);
    destroy_model(block);
    int rot = b.m->build->preset_bond;
    ASSERT_GE(rot, 0);
    int far = b.m->bonds[rot][0];
    // The ethyl used its single open valence for the new bond, so the end that still has some is
    // the block's carbon. That is the side to turn.
    if (jt::open_valences(b.m, far).empty()) far = b.m->bonds[rot][1];
    deselect_all(b.m);
    b.m->build->preset_bond = rot;
    t_branch_select(b.m, far, rot);
    b.m->build->preset_bond = rot;
    std::vector<unsigned char> sel(b.m->build->sel_full, b.m->build->sel_full + b.m->nr_atoms);
    // A result of 0 or more is the chosen angle and shows that the scan ran; -1 would make the
    // checks below pass without testing anything.
    EXPECT_GE(auto_torsion_adjust(b.m), 0.0);
    std::vector<int> v = jt::open_valences(b.m, far);
    ASSERT_EQ(v.size(), 3u);
    for (int oo : v) {
        EXPECT_EQ(b.m->sybyl_type[oo], 32);
        EXPECT_EQ(b.m->uff_type[oo], 0);
        // The standard length of a bond to an open valence: config_elements.bond_len of
        // "OO", which the table holds in Angstrom.
        EXPECT_NEAR(jt::dist(b.m, oo, far), config_elements.bond_len[ELEM_OO] * ANG_TO_BOHR, 1e-6);
    }
    // Five is the ethyl's own hydrogen count (CH3 and CH2). Any valence left as a hydrogen would
    // raise it.
    EXPECT_EQ(jt::count_element(b.m, 0), 5);
    EXPECT_EQ(d->cur_element, 7);
    EXPECT_EQ(d->cur_sybyl, 6);
    EXPECT_EQ(d->cur_uff, 9);
    for (int i = 0; i < b.m->nr_atoms; ++i) EXPECT_EQ(b.m->build->sel_full[i], sel[i]) << i;
}

namespace {
int redraws = 0;
void count_redraw(bmodel *, void *)
{
    ++redraws;
}
}  // namespace

TEST(AutoTorsion, AnimatedScanRedrawsEveryOtherStep)
{
    Builder b;
    b.insert("butane_ends.vlf", 0.0);
    int cb = central_cc_bond(b.m);
    ASSERT_GE(cb, 0);
    b.m->build->display->tor_option = 1;
    deselect_all(b.m);
    b.m->build->preset_bond = cb;
    t_branch_select(b.m, b.m->bonds[cb][1], cb);
    b.m->build->preset_bond = cb;
    // Kept for comparison, because an animated scan must hand back the display's sphere quality
    // unchanged.
    const int quality = b.m->build->display->sphere_quality;
    redraws = 0;
    set_build_redraw(count_redraw, nullptr);
    EXPECT_GE(auto_torsion_adjust(b.m), 0.0);
    // The callback is removed at once, so that scans in later tests do not reach the counter.
    set_build_redraw(nullptr, nullptr);
    // After the reset, at steps 1, 3, ..., 23 of the 23 turns, and at the end.
    EXPECT_EQ(redraws, 1 + 12 + 1);
    EXPECT_EQ(b.m->build->display->sphere_quality, quality);
}

// Atoms 0, 1 and 2 lie on the x axis, so atom 0 is on the line of the bond 1-2 and no torsion
// about that bond is defined. The call must return -1 and leave the coordinates exactly as given.
TEST(AutoTorsion, LinearUnitIsLeftAlone)
{
    Builder b;
    bmodel *m = b.m;
    const double x[5][3] = {{-2.9, 0, 0}, {0, 0, 0}, {2.9, 0, 0}, {4.0, 2.5, 0}, {-4.0, 0.3, 2.5}};
    for (int i = 0; i < 5; ++i) model_add_atom(m, 5, x[i][0], x[i][1], x[i][2]);
    for (int i = 0; i < 5; ++i) m->sybyl_type[i] = 3;
    model_add_bond(m, 0, 1, 0);
    model_add_bond(m, 1, 2, 0);
    model_add_bond(m, 2, 3, 0);
    model_add_bond(m, 0, 4, 0);
    deselect_all(m);
    m->build->preset_bond = 1;
    t_branch_select(m, 2, 1);
    m->build->preset_bond = 1;
    EXPECT_EQ(auto_torsion_adjust(m), -1.0);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m->atom_coords[i][k], x[i][k]);
}

TEST(AutoTorsion, ConjugatedSingleBondOnlyResetsTheTorsion)
{
    Builder b;
    b.insert("butane_ends.vlf", 0.0);
    int cb = central_cc_bond(b.m);
    ASSERT_GE(cb, 0);
    // Both outer C-C bonds double: the middle single bond is conjugated.
    for (int j = 0; j < b.m->nr_bonds; ++j) {
        int u = b.m->bonds[j][0], v = b.m->bonds[j][1];
        // Only the two outer carbon bonds are changed; cb keeps its order, so the reset must come
        // from its neighbours and not from the bond itself.
        if (j != cb && b.m->atom_type[u] == 5 && b.m->atom_type[v] == 5) b.m->bonds[j][2] = BOND_DOUBLE;
    }
    deselect_all(b.m);
    b.m->build->preset_bond = cb;
    t_branch_select(b.m, b.m->bonds[cb][1], cb);
    b.m->build->preset_bond = cb;
    EXPECT_EQ(auto_torsion_adjust(b.m), -1.0);
    const int *p = b.m->pick_atoms;
    EXPECT_NEAR(b_vel_style_torsion(b.m, p[0], p[1], p[2], p[3]), 0.0, 0.1);
}

// With all energies tied, the first angle tried must win. A scan that accepted equal energies as
// improvements would end on its last angle, 345 degrees, instead of 0.
TEST(AutoTorsion, EqualEnergiesKeepTheSmallestAngle)
{
    Builder b;
    b.insert("butane_ends.vlf", 0.0);
    int cb = central_cc_bond(b.m);
    ASSERT_GE(cb, 0);
    b.m->build->display->tor_option = 0;
    // A cut-off below every distance: every angle has the energy 0.
    b.m->build->display->tor_cutoff = 1e-3;
    deselect_all(b.m);
    b.m->build->preset_bond = cb;
    t_branch_select(b.m, b.m->bonds[cb][1], cb);
    b.m->build->preset_bond = cb;
    // Here 0.0 is a real angle from a completed scan, unlike the -1.0 returned when none is made.
    EXPECT_EQ(auto_torsion_adjust(b.m), 0.0);
    const int *p = b.m->pick_atoms;
    EXPECT_NEAR(b_vel_style_torsion(b.m, p[0], p[1], p[2], p[3]), 0.0, 0.1);
}
