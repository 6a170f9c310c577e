// The builder's marks beside atoms and bonds: the measurement overlays,
// constraints, axes, the drawing plane and the rubber band.
#include "velmol/render/builder_draw.h"
#include "velmol/render/builder_draw_parts.h"

#include "velmol/render/bitmap_text.h"
#include "velmol/render/draw_molecule.h"
#include "velmol/render/trackball.h"
#include "util/geometry.h"

#include <GL/glu.h>
#include <GL/glut.h>

namespace velmol {

using namespace build_draw;

// ------------------------------------------------------------ overlays

int build_bond_overlay(const bmodel *m, int bond)
{
    // The active tool is asked first: its overlay is returned when the bond sits in one of that
    // tool's own slots. Empty slots hold -1, which cannot match here, since the bond has passed
    // valid_bond and contains rejects negative values.
    if (!m || !m->build || !valid_bond(m, bond)) return BUILD_OVERLAY_NONE;
    const tool_slots &t = m->build->tool_slots;
    switch (m->build->tool) {
        case 7:
            if (bond == t.len_bond) return BUILD_OVERLAY_LENGTH;
            break;
        case 8:
            if (contains(t.angle_bonds, 2, bond)) return BUILD_OVERLAY_ANGLE;
            break;
        case 9:
            if (contains(t.torsion_bonds, 3, bond)) return BUILD_OVERLAY_TORSION;
            break;
        case 10:
            if (contains(t.rab_bonds, 3, bond)) return BUILD_OVERLAY_ROTATE;
            break;
        default:
            break;
    }
    // One filled slot of any tool is enough to suppress the plain info overlay, even when that
    // tool is not the active one. With tool 7 active and only rab_bonds[1] = 4 set, a picked bond
    // 6 gets BUILD_OVERLAY_NONE.
    bool tool_set = t.len_bond != -1 || t.angle_bonds[0] != -1 || t.angle_bonds[1] != -1;
    for (int k = 0; k < 3; ++k) tool_set = tool_set || t.torsion_bonds[k] != -1 || t.rab_bonds[k] != -1;
    if (!tool_set && m->pick_bonds[0] != -1 && contains(m->pick_bonds, 3, bond)) return BUILD_OVERLAY_INFO;
    return BUILD_OVERLAY_NONE;
}

// Several bonds share one measurement, and each gets its overlay line, but the text is produced
// for just one of them so that it is not printed repeatedly. For the other bonds the buffer stays
// empty, which draw_overlay takes as no text. The model is not const because the angle case stores
// its atoms in pick_atoms.
void build_overlay_text(bmodel *m, int overlay, int bond, char *buf, size_t n)
{
    // A zero-sized buffer must not be touched; otherwise the early returns and unmatched cases
    // leave a valid empty string.
    if (n) buf[0] = 0;
    if (!m || !m->build) return;
    const tool_slots &t = m->build->tool_slots;
    int *p = m->pick_atoms;
    switch (overlay) {
        case BUILD_OVERLAY_LENGTH:
            if (valid_bond(m, t.len_bond)) {
                bonds_sel_2_atom_sel(m, t.len_bond, -1, -1);
                snprintf(buf, n, "  Length=%.3lf",
                         angstrom(m, m->bonds[t.len_bond][0], m->bonds[t.len_bond][1]));
            }
            break;
        case BUILD_OVERLAY_ANGLE:
            // Two bonds define an angle only if they share an atom, so the connection is tested
            // before the atoms are worked out.
            if (bond == t.angle_bonds[1] && valid_bond(m, t.angle_bonds[0]) &&
                bonds_connected(m, t.angle_bonds[0], t.angle_bonds[1])) {
                int f = -1, c = -1, l = -1;
                bonds_2_unique_atoms(m, t.angle_bonds[0], t.angle_bonds[1], &f, &c, &l);
                // The centre atom goes to slot 1, where draw_overlay looks for the place to print.
                // The last atom goes to slot 3 and slot 2 is left alone; the two-bond info case
                // below reads its angle from slots 0, 1 and 3 as well.
                p[0] = f;
                p[1] = c;
                p[3] = l;
                snprintf(buf, n, "  Angle=%.3lf", b_vel_style_bend(m, f, c, l));
            }
            break;
        case BUILD_OVERLAY_TORSION:
            // The test on the bond comes first, so the selection is converted for the third bond
            // alone. The atoms in p are read only after the conversion has returned 2.
            if (bond == t.torsion_bonds[2] &&
                bonds_sel_2_atom_sel(m, t.torsion_bonds[0], t.torsion_bonds[1], t.torsion_bonds[2]) == 2)
                snprintf(buf, n, "  Torsion=%.3lf", b_vel_style_torsion(m, p[0], p[1], p[2], p[3]));
            break;
        case BUILD_OVERLAY_ROTATE:
            if (bond == t.rab_bonds[2] &&
                bonds_sel_2_atom_sel(m, t.rab_bonds[0], t.rab_bonds[1], t.rab_bonds[2]) == 2)
                torsion_text(m, p, buf, n);
            break;
        case BUILD_OVERLAY_INFO: {
            const int *pb = m->pick_bonds;
            // Picks count from the front up to the first -1: {4, 9, -1} gives 2, so the angle is
            // written for bond 9. With three picks the text goes to the middle bond, not to the
            // last as for the tools' torsions.
            int count = 0;
            while (count < 3 && pb[count] != -1) ++count;
            if (count == 1 && bond == pb[0]) {
                bonds_sel_2_atom_sel(m, pb[0], -1, -1);
                snprintf(buf, n, "  Len=%.3lf", angstrom(m, m->bonds[pb[0]][0], m->bonds[pb[0]][1]));
            } else if (count == 2 && bond == pb[1]) {
                if (bonds_sel_2_atom_sel(m, pb[0], pb[1], -1) == 1)
                    snprintf(buf, n, "  Angle=%.3lf", b_vel_style_bend(m, p[0], p[1], p[3]));
            } else if (count == 3 && bond == pb[1]) {
                if (bonds_sel_2_atom_sel(m, pb[0], pb[1], pb[2]) == 2) torsion_text(m, p, buf, n);
            }
            break;
        }
        default:
            break;
    }
}

void build_constraint_text(const bmodel *m, int index, char *buf, size_t n)
{
    if (n) buf[0] = 0;
    // An index equal to nr_constr is accepted, so the slot just after the counted ones can be
    // described too; MAX_CONSTR keeps the access inside the array.
    if (!m || !m->build || index < 0 || index > m->build->nr_constr || index >= MAX_CONSTR) return;
    const constraint &c = m->build->constraints[index];
    // The number of valid atoms, not a stored type, decides what is measured. Atoms {7, 2, -1, -1}
    // are packed into a[0] = 7 and a[1] = 2, and a count of 2 gives a length. With no valid atom
    // the text stays empty.
    int a[4], count = 0;
    for (int k = 0; k < 4; ++k)
        if (valid_atom(m, c.atoms[k])) a[count++] = c.atoms[k];
    if (count == 1) {
        char sym[3];
        symbol_of(m->atom_type[a[0]], sym);
        const double *x = m->atom_coords[a[0]];
        // Atoms are numbered from 1 for the user, and the coordinates are turned from bohr into
        // ångström as angstrom() does for distances.
        snprintf(buf, n, "%s%d (%.3lf, %.3lf, %.3lf)", sym, a[0] + 1, x[0] * 0.52917706, x[1] * 0.52917706,
                 x[2] * 0.52917706);
    } else if (count == 2) {
        snprintf(buf, n, "  Len=%.3lf", angstrom(m, a[0], a[1]));
    } else if (count == 3) {
        snprintf(buf, n, "  Angle=%.3lf", b_vel_style_bend(m, a[0], a[1], a[2]));
    } else if (count == 4) {
        torsion_text(m, a, buf, n);
    }
}

void build_axis_range(const bmodel *m, int axis, int *lo, int *hi)
{
    // The casts cut towards zero, and the range never shrinks below -5 to 5. A box from -7.8 to
    // 3.2 gives lo = -7 and hi = 5.
    int l = (int)m->bbox_min[axis], h = (int)m->bbox_max[axis];
    *lo = l > -5 ? -5 : l;
    *hi = h < 5 ? 5 : h;
}

namespace build_draw {

// One line between two atoms, moved off the bonds towards the viewer.
void draw_info_line(const double *a, const double *b, const double up[3], const double right[3],
                    const double toward[3], double shift, const float *colour)
{
    double off[3];
    // Both ends get the same offset, so the line stays parallel to the bond. With perpendicular
    // unit vectors a shift of 0.5 moves it by about 0.87 in all.
    for (int k = 0; k < 3; ++k) off[k] = shift * (up[k] + right[k] + toward[k]);
    set_colour(colour);
    glBegin(GL_LINES);
    glVertex3d(a[0] + off[0], a[1] + off[1], a[2] + off[2]);
    glVertex3d(b[0] + off[0], b[1] + off[1], b[2] + off[2]);
    glEnd();
}

void draw_overlay(bmodel *m, int overlay, int bond, const double up[3], const double right[3],
                  const float background[3])
{
    char text[128];
    // The text must be built before pick_atoms[1] is read below, because for an angle this call is
    // what puts the centre atom there.
    build_overlay_text(m, overlay, bond, text, sizeof text);
    static const float green[4] = {0, 1, 0, 1};
    double toward[3];
    // The cross product of right and up points out of the screen: right (1,0,0) and up (0,1,0)
    // give (0,0,1).
    toward[0] = right[1] * up[2] - right[2] * up[1];
    toward[1] = right[2] * up[0] - right[0] * up[2];
    toward[2] = right[0] * up[1] - right[1] * up[0];
    glDisable(GL_LIGHTING);
    draw_info_line(m->atom_coords[m->bonds[bond][0]], m->atom_coords[m->bonds[bond][1]], up, right, toward,
                   0.5, green);
    int at = m->pick_atoms[1];
    if (text[0] && valid_atom(m, at)) {
        const double *x = m->atom_coords[at];
        print_bitmap_string_3d(text, (float)x[0], (float)x[1], (float)x[2]);
    }
    // The current colour outlives this call, so it is left contrasting with the background instead
    // of green.
    foreground(background, 1.0f);
    glEnable(GL_LIGHTING);
}

}  // namespace build_draw

void draw_builder_axes(bmodel *m)
{
    glDisable(GL_LIGHTING);
    glLineWidth(1);
    static const float colours[3][4] = {{0, 0, 1, 0.2f}, {0, 1, 0, 0.2f}, {1, 0, 0, 0.2f}};
    int lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        build_axis_range(m, axis, &lo[axis], &hi[axis]);
        // Both ends stay at zero except along the current axis, so the line runs through the
        // origin.
        double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
        a[axis] = lo[axis] * ANG_TO_BOHR;
        b[axis] = hi[axis] * ANG_TO_BOHR;
        glColor4fv(colours[axis]);
        glBegin(GL_LINES);
        glVertex3dv(a);
        glVertex3dv(b);
        glEnd();
        glEnable(GL_POINT_SMOOTH);
        glPointSize(3);
        glColor4f(1, 1, 1, 0.4f);
        glBegin(GL_POINTS);
        // One dot marks each whole ångström, both ends included: the smallest range, -5 to 5,
        // gives 11 dots.
        for (int k = lo[axis]; k <= hi[axis]; ++k) {
            double p[3] = {0, 0, 0};
            p[axis] = k * ANG_TO_BOHR;
            glVertex3dv(p);
        }
        glEnd();
    }
    if (valid_atom(m, m->pick_atoms[0])) {
        glColor4f(1, 1, 1, 1);
        draw_drop_lines(m->atom_coords[m->pick_atoms[0]]);
    }
    glColor4f(1, 1, 1, 1);
    print_bitmap_string_3d("X", (float)(hi[0] * ANG_TO_BOHR), 0, 0);
    print_bitmap_string_3d("Y", 0, (float)(hi[1] * ANG_TO_BOHR), 0);
    print_bitmap_string_3d("Z", 0, 0, (float)(lo[2] * ANG_TO_BOHR));
    // Width and point size are GL state, so they are put back to 1 for whatever is drawn next.
    glLineWidth(1);
    glPointSize(1);
    glEnable(GL_LIGHTING);
}

void draw_user_plane(bmodel *m)
{
    // The caller must pass a model whose build and display exist; neither is tested here.
    build_disp_opt *d = m->build->display;
    if (!d->plane_points || !d->plane_corners) return;
    // This value in the first coordinate marks a point not yet set. The comparison is exact, so an
    // unset point must hold this very constant. One unset point is enough to draw nothing.
    for (int k = 0; k < 3; ++k)
        if (d->plane_points[k][0] == -999999.9) return;
    glDisable(GL_LIGHTING);
    glColor4f(0, 0.2f, 0, 0.3f);
    glBegin(GL_QUADS);
    // The corners must be stored in order around the edge: the quad and the outline both walk them
    // as they come, and a crossed order would fold the plane.
    for (int k = 0; k < 4; ++k) glVertex3dv(d->plane_corners[k]);
    glEnd();
    glEnable(GL_LINE_SMOOTH);
    glColor4f(0, 0.7f, 0, 0.5f);
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < 4; ++k) glVertex3dv(d->plane_corners[k]);
    glEnd();
    glDisable(GL_LINE_SMOOTH);
    glEnable(GL_LIGHTING);
    // The spheres over the plane's defining atoms come after lighting is back on, so they are
    // shaded while the plane is flat. Slots without a valid atom are passed over.
    for (int k = 0; k < 3; ++k) {
        int a = d->plane_atoms[k];
        if (!valid_atom(m, a)) continue;
        glPushMatrix();
        glTranslated(m->atom_coords[a][0], m->atom_coords[a][1], m->atom_coords[a][2]);
        glColor4f(0, 0.8f, 0.3f, 0.7f);
        draw_solid_sphere(build_plane_atom_radius(d->draw_mode, build_atom_radius(m, a)), 13);
        glPopMatrix();
    }
}

void draw_constraints_info(bmodel *m, const double up[3], const double right[3], int index)
{
    build *b = m->build;
    // The bounds match those of build_constraint_text, so the marks and the text accept the same
    // indices.
    if (index < 0 || index > b->nr_constr || index >= MAX_CONSTR) return;
    const constraint &c = b->constraints[index];
    int a[4], count = 0;
    for (int k = 0; k < 4; ++k)
        if (valid_atom(m, c.atoms[k])) a[count++] = c.atoms[k];
    if (!count) return;
    static const float red[4] = {1, 0, 0, 1};
    glColor4fv(red);
    for (int k = 0; k < count; ++k) {
        const double *x = m->atom_coords[a[k]];
        glPushMatrix();
        glTranslated(x[0], x[1], x[2]);
        // The wire cage is 0.05 wider than the atom, which keeps its lines clear of the atom's
        // surface.
        glutWireSphere(build_atom_radius(m, a[k]) + 0.05, 13, 13);
        glPopMatrix();
    }
    char text[128];
    build_constraint_text(m, index, text, sizeof text);
    double toward[3];
    toward[0] = right[1] * up[2] - right[2] * up[1];
    toward[1] = right[2] * up[0] - right[0] * up[2];
    toward[2] = right[0] * up[1] - right[1] * up[0];
    glDisable(GL_LIGHTING);
    double at[3];
    if (count == 1) {
        // A lone atom has no line, so its text sits straight above it at 1.2 times its radius.
        double r = build_atom_radius(m, a[0]) * 1.2;
        for (int k = 0; k < 3; ++k) at[k] = m->atom_coords[a[0]][k] + up[k] * r;
    } else {
        // Neighbours in the packed list are joined, so three atoms give two lines. The shift of
        // 0.35 differs from the 0.5 of draw_overlay, which keeps red and green lines on the same
        // bond apart.
        for (int k = 0; k + 1 < count; ++k)
            draw_info_line(m->atom_coords[a[k]], m->atom_coords[a[k + 1]], up, right, toward, 0.35, red);
        // The text goes beside the second atom, which is the centre of an angle.
        double r = build_atom_radius(m, a[1]) * 1.2;
        for (int k = 0; k < 3; ++k) at[k] = m->atom_coords[a[1]][k] + (up[k] + right[k] + toward[k]) * r;
    }
    print_bitmap_string_3d(text, (float)at[0], (float)at[1], (float)at[2]);
    glEnable(GL_LIGHTING);
}

void show_selection_box(bmodel *m, int height)
{
    if (!m || !m->build) return;
    const double *s = m->build->selbox;
    GLdouble model[16], proj[16];
    GLint view[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, view);
    double p[2][3];
    for (int c = 0; c < 2; ++c) {
        const double *corner = c ? s + 2 : s;
        // The box counts y from the top of the window and GL from the bottom: with a height of
        // 600, y = 50 becomes 550. A failure returns here, before any matrix is pushed or state
        // changed.
        if (!unproject_point(corner[0], height - corner[1], 1.0, model, proj, view, p[c])) return;
    }
    glPushMatrix();
    // With the identity loaded, the vertices below are taken as eye coordinates and the model's
    // rotation does not turn the box.
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glLineWidth(0.5f);
    glEnable(GL_LINE_STIPPLE);
    // Eye-space corners: the unprojected points scaled onto z = -498.
    double q[2][2];
    for (int c = 0; c < 2; ++c) {
        // Scaling x and y by the same factor as z keeps a point on its ray from the eye. A point
        // with x = 10 and z = -996 gets f = 0.5 and so x = 5. A zero z would divide by zero, so it
        // is left unscaled.
        double f = p[c][2] != 0 ? -498.0 / p[c][2] : 1.0;
        q[c][0] = p[c][0] * f;
        q[c][1] = p[c][1] * f;
    }
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0)
            glColor4f(1, 1, 1, 1);
        else
            glColor4f(0, 0, 0, 1);
        // The two patterns have no bit in common and together fill all 16, so white and black
        // dashes alternate and the box shows on light and dark backgrounds alike.
        glLineStipple(1, pass == 0 ? 0xF0F0 : 0x0F0F);
        glBegin(GL_LINE_LOOP);
        glVertex3d(q[0][0], q[0][1], -498);
        glVertex3d(q[1][0], q[0][1], -498);
        glVertex3d(q[1][0], q[1][1], -498);
        glVertex3d(q[0][0], q[1][1], -498);
        glEnd();
    }
    glDisable(GL_LINE_STIPPLE);
    glLineWidth(1);
    glEnable(GL_LIGHTING);
    glPopMatrix();
}

}  // namespace velmol
