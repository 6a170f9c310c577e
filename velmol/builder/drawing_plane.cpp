/*
 * Keeps a drawing plane, given by three points and an offset, in the builder's display record, and
 * moves the selection to fit that plane or a preset angle. The normal comes from the points, and
 * the corners from the points shifted along it; snapping measures distances from a corner, so the
 * corners must be current before a snap. Picked atoms enter a three-slot queue, and the number of
 * filled slots decides between a shift, a turn about one atom and a turn about two. The presets
 * reset the angle or torsion first and then turn by the full target. Each completed operation is
 * recorded for undo after the atoms have moved.
 */
#include "velmol/builder/drawing_plane.h"

#include <cmath>

#include "velmol/builder/edit_common.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/core/internal.h"
#include "velmol/builder/selection.h"
#include "velmol/core/topology.h"
#include "velmol/builder/undo.h"
#include "util/geometry.h"

namespace velmol {

using namespace velmol;

// The one place that checks the chain from model to display record, so the callers test a single
// pointer.
static build_disp_opt *display_of(const bmodel *m)
{
    return m && m->build && m->build->display ? m->build->display : nullptr;
}

int drawing_plane_normal(const bmodel *m, double *n)
{
    build_disp_opt *d = display_of(m);
    if (!d || !d->plane_points || !n) return 0;
    // Only x carries the unset mark. The exact comparison works because reset_drawing_plane_points
    // stores this very constant.
    for (int i = 0; i < 3; i++)
        if (d->plane_points[i][0] == PLANE_POINT_UNSET) return 0;
    get_plane_normal(d->plane_points[0], d->plane_points[1], d->plane_points[2], n);
    return 1;
}

void update_plane_corners(bmodel *m)
{
    build_disp_opt *d = display_of(m);
    double n[3];
    if (!d || !d->plane_corners || !drawing_plane_normal(m, n)) return;
    double s[3][3];
    // The shifted points go into a local array and plane_points stays unshifted, so repeated calls
    // do not add up the offset. The normal has unit length: with n = (0, 0, 1) and an offset of 2,
    // each point rises by 2 bohr.
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) s[i][k] = d->plane_points[i][k] + d->plane_offset * n[k];
    get_plane_rect_corners(s[0], s[1], s[2], d->plane_corners[0], d->plane_corners[1], d->plane_corners[2],
                           d->plane_corners[3]);
}

void reset_plane_snap_atoms(bmodel *m)
{
    if (build_disp_opt *d = display_of(m))
        for (int k = 0; k < 3; k++) d->plane_atoms[k] = -1;
}

void reset_drawing_plane_points(bmodel *m)
{
    build_disp_opt *d = display_of(m);
    if (!d) return;
    d->plane_on = 0;
    // Marking x is enough to make drawing_plane_normal fail, after which update_plane_corners
    // leaves the corners alone.
    if (d->plane_points)
        for (int i = 0; i < 3; i++) d->plane_points[i][0] = PLANE_POINT_UNSET;
    reset_plane_snap_atoms(m);
}

void push_snap_atom(bmodel *m, int atom)
{
    build_disp_opt *d = display_of(m);
    if (!d) return;
    // The oldest entry must move first, or the newer atom would overwrite it. Picking 4, 7 and
    // then 9 gives {9, 7, 4}, and a fourth pick drops the 4.
    d->plane_atoms[2] = d->plane_atoms[1];
    d->plane_atoms[1] = d->plane_atoms[0];
    d->plane_atoms[0] = atom;
}

// Signed distance of a point from the drawn plane.
static double plane_distance(const bmodel *m, const double *n, const double *x)
{
    // Measuring from a corner instead of a plane point takes the plane's offset into account. The
    // display record and its corners must exist, which the snaps check beforehand.
    return plane_point_distance(n, x, m->build->display->plane_corners[0]);
}

static bool snap_atom(const bmodel *m, int slot)
{
    int a = m->build->display->plane_atoms[slot];
    return a >= 0 && a < m->nr_atoms;
}

void snap_to_plane_first_point(bmodel *m, const double *n)
{
    build_disp_opt *d = display_of(m);
    if (!d || !n || !m->build->sel_full || !d->plane_corners || !snap_atom(m, 0)) return;
    double dist = plane_distance(m, n, m->atom_coords[d->plane_atoms[0]]);
    // The shift runs along the normal only, so the selection keeps its position sideways.
    double v[3] = {dist * n[0], dist * n[1], dist * n[2]};
    move_selection(m, v);
    update_plane_corners(m);
}

void snap_to_plane_second_point(bmodel *m, const double *n)
{
    build_disp_opt *d = display_of(m);
    if (!d || !n || !m->build->sel_full || !d->plane_corners || !snap_atom(m, 0) || !snap_atom(m, 1)) return;
    const double *a0 = m->atom_coords[d->plane_atoms[0]];
    // The pivot is copied because atom 1 may belong to the selection and the rotation would then
    // write to its coordinates.
    double a1[3] = {m->atom_coords[d->plane_atoms[1]][0], m->atom_coords[d->plane_atoms[1]][1],
                    m->atom_coords[d->plane_atoms[1]][2]};
    double v[3], q[3], w[3], axis[3];
    get_vector(a1, a0, v);
    double dist = plane_distance(m, n, a0);
    // q is the foot of atom 0 on the plane. The angle between the arms from atom 1 to a0 and to q
    // is the turn needed, provided atom 1 already lies in the plane, as it does after its own
    // first-point snap.
    for (int k = 0; k < 3; k++) q[k] = a0[k] - dist * n[k];
    get_vector(a1, q, w);
    cross(v, n, axis);
    double a = vect_ang(v, w);
    rotate_selection(m, axis, a1, a);
    // Still being off the plane means the turn went the wrong way. Turning by -2a undoes it and
    // goes the other way: after +20 degrees, -40 leaves -20.
    if (fabs(plane_distance(m, n, m->atom_coords[d->plane_atoms[0]])) > 0.0001)
        rotate_selection(m, axis, a1, -2 * a);
    update_plane_corners(m);
}

void snap_to_plane_third_point(bmodel *m, const double *n)
{
    build_disp_opt *d = display_of(m);
    if (!d || !n || !m->build->sel_full || !d->plane_corners || !snap_atom(m, 0) || !snap_atom(m, 1) ||
        !snap_atom(m, 2))
        return;
    const double *a0 = m->atom_coords[d->plane_atoms[0]], *a2 = m->atom_coords[d->plane_atoms[2]];
    double a1[3] = {m->atom_coords[d->plane_atoms[1]][0], m->atom_coords[d->plane_atoms[1]][1],
                    m->atom_coords[d->plane_atoms[1]][2]};
    double axis[3], normal[3], nn[3] = {n[0], n[1], n[2]};
    // Atoms 1 and 2 define the axis, so turning about it leaves both in place and brings only atom
    // 0 to the plane.
    normalize_2p(a1, a2, axis);
    get_normal_to_plane_3p(a0, a1, a2, normal);
    double a = vect_ang(nn, normal);
    // Opposite normals describe the same plane, so the angle is brought within 90 degrees either
    // way to take the shorter turn: 170 becomes -10.
    if (a > M_PI / 2)
        a -= M_PI;
    else if (a < -M_PI / 2)
        a += M_PI;
    rotate_selection(m, axis, a1, -a);
    // The distance is read again after the turn; if atom 0 missed the plane, 2a cancels the first
    // turn of -a and leaves +a.
    if (fabs(plane_distance(m, n, m->atom_coords[d->plane_atoms[0]])) > 0.001)
        rotate_selection(m, axis, a1, 2 * a);
    update_plane_corners(m);
}

int snap_to_plane(bmodel *m)
{
    double n[3];
    // The slots are filled from 0 upwards, so the first invalid one tells how many atoms there
    // are. Without a valid atom in slot 0 the result is 0 and no snapshot is taken.
    if (!drawing_plane_normal(m, n) || !snap_atom(m, 0)) return 0;
    if (!snap_atom(m, 1))
        snap_to_plane_first_point(m, n);
    else if (!snap_atom(m, 2))
        snap_to_plane_second_point(m, n);
    else
        snap_to_plane_third_point(m, n);
    save_to_undo(m, UNDO_SNAP_PLANE);
    return 1;
}

int face_drawing_plane(bmodel *m, float *quat)
{
    double n[3];
    if (!quat || !drawing_plane_normal(m, n)) return 0;
    center_model(m, 2);
    save_to_undo(m, UNDO_CENTER_ALL);
    static const double z[3] = {0, 0, 1};
    double u[3];
    cross(z, n, u);
    double len = magnitude(u);
    // The cross product vanishes when the normal points along z in either direction. There is then
    // no rotation axis, and the division below would be by zero.
    if (len == 0) {
        face_front_quat(0, quat);
        return 1;
    }
    for (int k = 0; k < 3; k++) u[k] /= len;
    // rotate_to_quat is given degrees. For n = (1, 0, 0) the axis u is (0, 1, 0) and the angle is
    // 90.
    double t = fabs(vect_ang(n, z)) * VEL_DEG_PER_RAD;
    rotate_to_quat(u, t, quat);
    return 1;
}

void set_plane_shift(bmodel *m, double angstrom)
{
    build_disp_opt *d = display_of(m);
    if (!d) return;
    // The offset replaces the earlier one and is counted from the plane points, in bohr like the
    // coordinates; 1 Angstrom is about 1.89 bohr.
    d->plane_offset = angstrom * ANG_TO_BOHR;
    update_plane_corners(m);
}

static bool picks_valid(const bmodel *m, int count)
{
    for (int k = 0; k < count; k++)
        if (m->pick_atoms[k] < 0 || m->pick_atoms[k] >= m->nr_atoms) return false;
    return true;
}

// The four atoms of the torsion about rot_bond into pick_atoms.
static bool torsion_picks(bmodel *m)
{
    // Overwrites the model's bond and atom picks, so measuring a torsion changes them too. The
    // three bonds are checked before they are turned into atoms.
    select_info_bonds(m, m->build->preset_bond);
    const int *pb = m->pick_bonds;
    if (!valid_bond_index(m, pb[0]) || !valid_bond_index(m, pb[1]) || !valid_bond_index(m, pb[2]))
        return false;
    bonds_sel_2_atom_sel(m, pb[0], pb[1], pb[2]);
    return picks_valid(m, 4);
}

int preset_measure(bmodel *m, double *degrees)
{
    if (!m || !m->build || !degrees) return 0;
    if (m->build->preset_bond < 0) {
        // The vertex is in pick 1, the atom apply_angle_preset turns about, and the two ends are
        // in picks 0 and 3.
        if (!order_angle_picks(m)) return 0;
        *degrees = b_vel_style_bend(m, m->pick_atoms[0], m->pick_atoms[1], m->pick_atoms[3]);
        return 1;
    }
    if (!valid_bond_index(m, m->build->preset_bond) || !torsion_picks(m)) return 0;
    const int *p = m->pick_atoms;
    *degrees = b_vel_style_torsion(m, p[0], p[1], p[2], p[3]);
    return 1;
}

static double displayed_torsion(const bmodel *m)
{
    const int *p = m->pick_atoms;
    // The result is in radians, to be compared with the target in apply_angle_preset.
    return signed_torsion(m, p[0], p[1], p[2], p[3]);
}

int apply_angle_preset(bmodel *m, double degrees)
{
    if (!m || !m->build || !m->build->sel_full) return 0;
    build *b = m->build;
    double target = degrees * 0.017453292519943295;
    if (b->preset_bond < 0) {
        // The rotation below turns by the whole target and not by a difference, so the angle must
        // be reset first. The picks are ordered again afterwards because the vertex is read from
        // them.
        if (!order_angle_picks(m) || !reset_angle(m) || !order_angle_picks(m)) return 0;
        double axis[3] = {b->tool_slots.angle_axis[0], b->tool_slots.angle_axis[1],
                          b->tool_slots.angle_axis[2]};
        const double *v = m->atom_coords[m->pick_atoms[1]];
        // Copied so that the pivot stays fixed while rotate_selection changes coordinates.
        double vertex[3] = {v[0], v[1], v[2]};
        rotate_selection(m, axis, vertex, target);
        save_to_undo(m, UNDO_BOND_ANGLE);
        return 1;
    }
    if (!valid_bond_index(m, b->preset_bond) || !torsion_picks(m) || !reset_torsion(m)) return 0;
    rotate_about_bond(m, target);
    // the turn's sense along the bond depends on the bond's direction; the
    // torsion is the one the info window shows
    double off = remainder(displayed_torsion(m) - target, 2 * M_PI);
    // remainder brings the difference within half a turn, so a target of 350 degrees shown as -10
    // counts as reached. If 60 comes out as -60, the difference is -120 and the turn is repeated
    // from the reset position in the other direction.
    if (fabs(off) > 1e-7) {
        reset_torsion(m);
        rotate_about_bond(m, -target);
    }
    // The undo kind depends on whether all three bonds of the torsion tool are set; otherwise the
    // step is recorded as a rotation about a bond.
    const int *tb = b->tool_slots.torsion_bonds;
    save_to_undo(m, tb[0] >= 0 && tb[1] >= 0 && tb[2] >= 0 ? UNDO_BOND_TORSION : UNDO_BOND_ROTATE);
    return 1;
}

}  // namespace velmol
