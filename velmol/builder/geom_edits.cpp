/*
 * Changes the builder molecule's geometry by rigid turns and shifts of its atoms. Most edits work
 * out an axis or a vector from the picks, tool slots or bonds and hand it to rotate_selection or
 * move_selection, which touch the atoms whose sel_full flag is 1. The selection, picks and slots
 * therefore have to be set before an edit is called; change_chirality makes its own selection.
 * Shifts are passed as vectors to subtract, not to add. Centring can also move the whole molecule,
 * and the quaternion helpers at the end turn the view without touching any atom.
 */
#include "velmol/builder/geom_edits.h"

#include <cmath>
#include <cstdio>

#include "util/geometry.h"
#include "util/numbers.h"
#include "velmol/core/topology.h"
#include "velmol/builder/edit_common.h"
#include "velmol/builder/undo.h"

namespace velmol {

using namespace velmol;

// Callers read m->build->sel_full straight after a true answer, and some pass m without testing it
// for null, so both rest on this check.
static bool has_build(const bmodel *m)
{
    return has_selection_flags(m);
}

// Fills pick slots 0, 1 and 3 from the two angle bonds, with the shared atom in slot 1, and leaves
// slot 2 alone. Bonds 4-7 and 7-9 put atom 7 in slot 1. On false the picks are unchanged.
bool order_angle_picks(bmodel *m)
{
    if (!m || !m->build) return false;
    const tool_slots &t = m->build->tool_slots;
    if (!valid_bond_index(m, t.angle_bonds[0]) || !valid_bond_index(m, t.angle_bonds[1])) return false;
    int first = -1, centre = -1, last = -1;
    bonds_2_unique_atoms(m, t.angle_bonds[0], t.angle_bonds[1], &first, &centre, &last);
    if (centre < 0 || first < 0 || last < 0) return false;
    m->pick_atoms[0] = first;
    m->pick_atoms[1] = centre;
    m->pick_atoms[3] = last;
    return true;
}

void rotate_selection(bmodel *m, double *axis, const double *point, double angle)
{
    if (!m) return;
    set_modified(m);
    if (!has_build(m) || !axis || !point) return;
    // The matrix below is a rotation only for a unit axis. This writes to the caller's array,
    // which is why callers pass copies of stored axes.
    normalize_v(axis);
    double kx = axis[0], ky = axis[1], kz = axis[2];
    double cs = cos(angle), sn = sin(angle), c1 = 1 - cs;
    // Axis-angle matrix. For axis (0, 0, 1) and a quarter turn its first column is (0, 1, 0), so
    // an offset of (1, 0, 0) becomes (0, 1, 0).
    double r[3][3] = {{1 + (kx * kx - 1) * c1, c1 * kx * ky - kz * sn, c1 * kx * kz + ky * sn},
                      {c1 * kx * ky + kz * sn, 1 + (ky * ky - 1) * c1, c1 * ky * kz - kx * sn},
                      {c1 * kx * kz - ky * sn, c1 * ky * kz + kx * sn, 1 + (kz * kz - 1) * c1}};
    // the pivot may be an atom that moves: keep a copy
    double p[3] = {point[0], point[1], point[2]};
    const unsigned char *sel = m->build->sel_full;
    for (int i = 0; i < m->nr_atoms; i++) {
        if (sel[i] != 1) continue;
        double *x = m->atom_coords[i];
        // The old offset is taken whole first, because x is overwritten one component at a time.
        double d[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
        for (int k = 0; k < 3; k++) x[k] = p[k] + r[k][0] * d[0] + r[k][1] * d[1] + r[k][2] * d[2];
    }
}

// The sign is easy to get wrong: d = (1, 0, 0) takes an atom from x = 3 to x = 2.
void move_selection(bmodel *m, const double *d)
{
    if (!m) return;
    set_modified(m);
    if (!has_build(m) || !d) return;
    const unsigned char *sel = m->build->sel_full;
    for (int i = 0; i < m->nr_atoms; i++)
        if (sel[i] == 1)
            for (int k = 0; k < 3; k++) m->atom_coords[i][k] -= d[k];
    get_bounding_box(m);
}

// The shift is measured on the given atom: from x = 5 to p at x = 2, d is 3 and every selected
// atom loses 3. All landing points are tested before anything moves, so a refusal leaves no
// half-moved selection.
int move_selection_to(bmodel *m, int atom, const double *p)
{
    if (!has_build(m) || !p || atom < 0 || atom >= m->nr_atoms) return 0;
    double d[3];
    for (int k = 0; k < 3; k++) d[k] = m->atom_coords[atom][k] - p[k];
    // The atoms that go with the one moved must land where a file can hold
    // them, or a save could not keep the molecule.
    for (int i = 0; i < m->nr_atoms; i++) {
        const double *x = m->atom_coords[i];
        const double to[3] = {x[0] - d[0], x[1] - d[1], x[2] - d[2]};
        if (m->build->sel_full[i] == 1 && !coordinates_in_range(to, BOHR_TO_ANG)) return 0;
    }
    move_selection(m, d);
    return 1;
}

// A positive d moves the selection against len_dir: with len_dir (0, 0, 1) and d = 0.5, an atom at
// z = 2 goes to z = 1.5. The atoms travel exactly d only if len_dir has unit length.
void change_bond_length(bmodel *m, double d)
{
    if (!m || !m->build) return;
    const double *dir = m->build->tool_slots.len_dir;
    double v[3] = {d * dir[0], d * dir[1], d * dir[2]};
    move_selection(m, v);
}

void change_bond_angle(bmodel *m, double angle)
{
    // Has to come first, since it puts the vertex in pick slot 1, the pivot used below.
    if (!order_angle_picks(m)) return;
    const double *a = m->build->tool_slots.angle_axis;
    double axis[3] = {a[0], a[1], a[2]};
    rotate_selection(m, axis, m->atom_coords[m->pick_atoms[1]], angle);
}

// Rotation of the selection about bond (a, b): axis b - a through a.
static void rotate_about(bmodel *m, int bond, double angle)
{
    const int *row = m->bonds[bond];
    double axis[3];
    get_vector(m->atom_coords[row[0]], m->atom_coords[row[1]], axis);
    rotate_selection(m, axis, m->atom_coords[row[0]], angle);
}

void change_bond_torsion(bmodel *m, double angle)
{
    if (!m || !m->build) return;
    // Only the middle bond of the torsion is needed, as it is the axis; the angle is a change, not
    // a target value.
    int middle = m->build->tool_slots.torsion_bonds[1];
    if (!valid_bond_index(m, middle)) return;
    rotate_about(m, middle, angle);
}

void rotate_about_bond(bmodel *m, double angle)
{
    if (!m || !m->build || !valid_bond_index(m, m->build->preset_bond)) return;
    rotate_about(m, m->build->preset_bond, angle);
}

void reorient(bmodel *m, int mode, double angle1, double angle2, const double *up, const double *right)
{
    if (!m || !m->build || !up || !right) return;
    int a = m->build->orient_atom;
    if (a < 0 || a >= m->nr_atoms) return;
    double pivot[3] = {m->atom_coords[a][0], m->atom_coords[a][1], m->atom_coords[a][2]};
    // Copies, since rotate_selection normalises its axis in place and the arguments are const.
    double u[3] = {up[0], up[1], up[2]}, r[3] = {right[0], right[1], right[2]};
    // The turn about right comes before the one about up; swapping them would give another
    // orientation, as turns about different axes do not commute. Any other mode makes one turn
    // about up x right and ignores angle2.
    if (mode == 0) {
        rotate_selection(m, r, pivot, angle1);
        rotate_selection(m, u, pivot, angle2);
    } else {
        double n[3];
        cross(u, r, n);
        rotate_selection(m, n, pivot, angle1);
    }
}

void change_chirality(bmodel *m, int bond1, int bond2, edit_step_fn step, void *data)
{
    if (!has_build(m) || !valid_bond_index(m, bond1) || !valid_bond_index(m, bond2)) return;
    int q = bonds_connection(m, bond1, bond2);
    if (q < 0) return;
    const int *r1 = m->bonds[bond1], *r2 = m->bonds[bond2];
    // p1 and p2 are the far ends of the two bonds, the atoms where the branches to be turned
    // begin.
    int p1 = r1[0] == q ? r1[1] : r1[0];
    int p2 = r2[0] == q ? r2[1] : r2[0];
    t_branch_select(m, p1, bond1);
    t_branch_select(m, p2, bond2);
    const double *xq = m->atom_coords[q];
    double u1[3], u2[3], mid[3], axis[3];
    normalize_2p(m->atom_coords[p1], xq, u1);
    normalize_2p(m->atom_coords[p2], xq, u2);
    // Unit vectors are averaged so that a longer bond does not pull the axis towards itself. With
    // bonds along x and y the axis lies along their diagonal, and half a turn about it carries
    // each direction onto the other. Its sign does not matter for half a turn.
    for (int k = 0; k < 3; k++) mid[k] = xq[k] + 0.5 * (u1[k] + u2[k]);
    normalize_2p(mid, xq, axis);
    double pivot[3] = {xq[0], xq[1], xq[2]};
    if (!step) {
        rotate_selection(m, axis, pivot, M_PI);
        return;
    }
    // Axis and pivot were fixed before the loop, so the 12 turns add up to exactly the one half
    // turn above; step runs 11 times.
    for (int i = 0; i < 12; i++) {
        if (i > 0) step(data);
        rotate_selection(m, axis, pivot, M_PI / 12);
    }
}

// A reset that went the wrong way leaves twice the angle, which near pi is
// close to a whole turn: only a tolerance far below the measuring precision
// of the Part's arc cosines tells the two apart.
static const double RESET_TOLERANCE = 1e-7;

// Both arguments of atan2 carry the same factor, the product of the two normals' lengths, so it
// cancels. Atoms at (1,0,0), (0,0,0), (0,0,1), (0,1,1) give normals (0,1,0) and (-1,0,0), hence
// atan2(1, 0), a quarter turn. A bad index or coinciding middle atoms also return 0.
double signed_torsion(const bmodel *m, int a, int b, int c, int d)
{
    if (!m) return 0;
    const int atoms[4] = {a, b, c, d};
    for (int x : atoms)
        if (x < 0 || x >= m->nr_atoms) return 0;
    double b1[3], b2[3], b3[3], n1[3], n2[3], n12[3];
    get_vector(m->atom_coords[a], m->atom_coords[b], b1);
    get_vector(m->atom_coords[b], m->atom_coords[c], b2);
    get_vector(m->atom_coords[c], m->atom_coords[d], b3);
    cross(b1, b2, n1);
    cross(b2, b3, n2);
    cross(n1, n2, n12);
    double len = magnitude(b2);
    if (len == 0) return 0;
    return atan2(dot(n12, b2) / len, dot(n1, n2));
}

static double picked_torsion(const bmodel *m)
{
    const int *p = m->pick_atoms;
    return signed_torsion(m, p[0], p[1], p[2], p[3]);
}

int reset_torsion(bmodel *m)
{
    bool ok = m && m->build && valid_bond_index(m, m->build->preset_bond);
    for (int k = 0; ok && k < 4; k++)
        if (m->pick_atoms[k] < 0 || m->pick_atoms[k] >= m->nr_atoms) ok = false;
    if (!ok) {
        fprintf(stderr, "error in reset_torsion\n");
        return 0;
    }
    double t = picked_torsion(m);
    // Already flat: nothing is turned and the molecule is not marked modified.
    if (fabs(t) <= RESET_TOLERANCE) return 1;
    const int *row = m->bonds[m->build->preset_bond];
    double axis[3];
    get_vector(m->atom_coords[row[0]], m->atom_coords[row[1]], axis);
    double through[3] = {m->atom_coords[row[1]][0], m->atom_coords[row[1]][1], m->atom_coords[row[1]][2]};
    // For t = 0.5 and an axis pointing the wrong way, this turn leaves 1.0, and the turn by 2t
    // below brings it to 0.
    rotate_selection(m, axis, through, -t);
    // the axis may point either way along the torsion's middle bond: when the
    // turn went the wrong way, one turn back by twice the angle ends it
    if (fabs(picked_torsion(m)) > RESET_TOLERANCE) rotate_selection(m, axis, through, 2 * t);
    return 1;
}

// The angle at the vertex from end 1 to end 2 about the angle axis, signed.
static double picked_angle(const bmodel *m)
{
    const int *p = m->pick_atoms;
    const double *v = m->atom_coords[p[1]];
    double e1[3], e2[3], n[3];
    get_vector(v, m->atom_coords[p[0]], e1);
    get_vector(v, m->atom_coords[p[3]], e2);
    cross(e1, e2, n);
    // atan2 gives 0 to pi here, and the side of the normal gives the sign: ends along x and y
    // measure a quarter turn about +z and minus a quarter turn about -z.
    double a = atan2(magnitude(n), dot(e1, e2));
    return dot(n, m->build->tool_slots.angle_axis) < 0 ? -a : a;
}

int reset_angle(bmodel *m)
{
    if (!order_angle_picks(m)) return 0;
    const tool_slots &t = m->build->tool_slots;
    int centre = m->pick_atoms[1];
    double a = picked_angle(m);
    if (fabs(a) <= RESET_TOLERANCE) return 1;
    double vertex[3] = {m->atom_coords[centre][0], m->atom_coords[centre][1], m->atom_coords[centre][2]};
    double axis[3] = {t.angle_axis[0], t.angle_axis[1], t.angle_axis[2]};
    // Right when the selection holds end 2. If it holds end 1, the angle doubles to 2a, and the
    // second turn, by 2a, carries end 1 onto end 2.
    rotate_selection(m, axis, vertex, -a);
    if (fabs(picked_angle(m)) > RESET_TOLERANCE) rotate_selection(m, axis, vertex, 2 * a);
    return 1;
}

// An element outside the table, or one whose entry is 0, takes the length of entry 0.
static float element_length(const bmodel *m, int atom)
{
    int e = m->atom_type[atom];
    float l = e >= 0 && e < 114 ? config_elements.bond_len[e] : 0.0f;
    return l == 0.0f ? config_elements.bond_len[0] : l;
}

double standard_bond_length(const bmodel *m, int bond)
{
    if (!valid_bond_index(m, bond)) return 0;
    const int *row = m->bonds[bond];
    if (is_dummy(m, row[0]) || is_dummy(m, row[1])) return config_elements.bond_len[ELEM_OO] * ANG_TO_BOHR;
    float product = element_length(m, row[0]) * element_length(m, row[1]);
    double length = sqrt((double)product);
    // The factors shorten the single-bond length by bond order: 2.5 becomes about 2.09 double,
    // 1.94 triple and 2.30 aromatic. Other orders keep it.
    switch (row[2]) {
        case BOND_DOUBLE:
            return length * 0.8365517;
        case BOND_TRIPLE:
            return length * 0.7765176;
        case BOND_AROMATIC:
            return length * 0.9180645;
        default:
            return length;
    }
}

// Moves the selected atoms by (distance - length) along unit(fixed - moving).
static void move_to_length(bmodel *m, int moving, int fixed, double length)
{
    double u[3];
    double dist = normalize_2p(m->atom_coords[moving], m->atom_coords[fixed], u);
    // Positive when the bond is too long: at distance 3.0 for a length of 2.5 the selection moves
    // 0.5 towards the fixed atom. A bond too short gives a negative d and moves it away.
    double d = dist - length;
    double v[3] = {-d * u[0], -d * u[1], -d * u[2]};
    const unsigned char *sel = m->build->sel_full;
    for (int i = 0; i < m->nr_atoms; i++)
        if (sel[i] == 1)
            for (int k = 0; k < 3; k++) m->atom_coords[i][k] -= v[k];
    set_modified(m);
}

void optimize_bond(bmodel *m, int bond)
{
    if (!has_build(m) || !valid_bond_index(m, bond)) return;
    const int *row = m->bonds[bond];
    int a = row[0], b = row[1];
    if (a < 0 || b < 0 || a >= m->nr_atoms || b >= m->nr_atoms || a == b) return;
    // The end only sets the direction; what moves is the selection, which must hold just one of
    // the two atoms. With both flagged 1 the bond shifts as a whole and keeps its length.
    int moving = m->build->sel_full[a] ? a : b, fixed = moving == a ? b : a;
    move_to_length(m, moving, fixed, standard_bond_length(m, bond));
}

void optimize_bond_with_dummy(bmodel *m, int bond)
{
    if (!has_build(m) || !valid_bond_index(m, bond)) return;
    const int *row = m->bonds[bond];
    int a = row[0], b = row[1];
    if (a < 0 || b < 0 || a >= m->nr_atoms || b >= m->nr_atoms || a == b) return;
    // Only this dummy atom moves, whatever is selected. If both ends are dummies a is taken, and
    // with none the bond is left alone.
    int moving = is_dummy(m, a) ? a : is_dummy(m, b) ? b : -1;
    if (moving < 0) return;
    int fixed = moving == a ? b : a;
    double u[3];
    normalize_2p(m->atom_coords[fixed], m->atom_coords[moving], u);
    // The 0.6 is added after the conversion, so it is in bohr and makes this longer than the dummy
    // length of standard_bond_length.
    double length = config_elements.bond_len[ELEM_OO] * ANG_TO_BOHR + 0.6;
    for (int k = 0; k < 3; k++) m->atom_coords[moving][k] = m->atom_coords[fixed][k] + length * u[k];
    set_modified(m);
}

void center_model(bmodel *m, int kind)
{
    if (!m || !m->build || m->nr_atoms <= 0 || kind < 0 || kind > 2) return;
    build *b = m->build;
    double shift[3] = {0, 0, 0};
    if (kind == 2) {
        int p = m->pick_atoms[0];
        if (p >= 0 && p < m->nr_atoms)
            for (int k = 0; k < 3; k++) shift[k] = -m->atom_coords[p][k];
    } else {
        // Only kind 1 needs the selection flags, so centring all atoms works without them.
        if (kind == 1 && !b->sel_full) return;
        int mode = b->display ? b->display->center_mode : 0;
        double sum = 0, c[3] = {0, 0, 0};
        for (int i = 0; i < m->nr_atoms; i++) {
            if (kind == 1 && b->sel_full[i] != 1) continue;
            int e = m->atom_type[i];
            // Plain average unless a mode says otherwise. By mass, weights 12 at x = 0 and 16 at x
            // = 2.1 give 33.6 / 28 = 1.2, so the atoms shift by -1.2.
            double w = 1;
            if (mode == 1)
                w = e >= 0 && e < config_num ? config_elements.config_weight[e] : 0;
            else if (mode == 2)
                w = e + 1;
            sum += w;
            for (int k = 0; k < 3; k++) c[k] += w * m->atom_coords[i][k];
        }
        // No selected atoms, or weights that are all 0, leave no centre to divide for; nothing has
        // been changed yet.
        if (sum == 0) return;
        for (int k = 0; k < 3; k++) shift[k] = -c[k] / sum;
    }
    for (int i = 0; i < m->nr_atoms; i++) {
        if (kind == 1 && b->sel_full[i] != 1) continue;
        for (int k = 0; k < 3; k++) m->atom_coords[i][k] += shift[k];
    }
    // the plane's defining points move with the atoms, or the plane would
    // snap back off them at its next recomputation
    if (build_disp_opt *d = b->display) {
        // A point whose x is -999999.9 is skipped, because a shift would make that value
        // unrecognisable to this test.
        if (d->plane_points)
            for (int i = 0; i < 3; i++)
                if (d->plane_points[i][0] != -999999.9)
                    for (int k = 0; k < 3; k++) d->plane_points[i][k] += shift[k];
        if (d->plane_corners)
            for (int i = 0; i < 4; i++)
                for (int k = 0; k < 3; k++) d->plane_corners[i][k] += shift[k];
    }
    get_bounding_box(m);
    set_modified(m);
}

void center_edit(bmodel *m, int kind)
{
    if (!m) return;
    center_model(m, kind);
    // Comes after the move, so the snapshot is taken of the centred molecule.
    save_to_undo(m, UNDO_CENTER_ALL);
}

// The axis must have unit length, or the quaternion will not. 90 degrees about x gives about
// (0.707, 0, 0, 0.707).
void rotate_to_quat(const double *axis, double degrees, float *quat)
{
    if (!axis || !quat) return;
    float t = (float)(degrees * 0.017453292f);
    for (int k = 0; k < 3; k++) quat[k] = (float)(sin(t / 2) * axis[k]);
    quat[3] = (float)cos(t / 2);
}

void face_front_quat(int face_axis, float *quat)
{
    if (!quat) return;
    static const double x_axis[3] = {1, 0, 0}, y_axis[3] = {0, 1, 0}, none[3] = {0, 0, 0};
    if (face_axis == 1)
        rotate_to_quat(x_axis, 90, quat);
    else if (face_axis == 2)
        rotate_to_quat(y_axis, 270, quat);
    else
        rotate_to_quat(none, 0, quat);
}

}  // namespace velmol
