// The marks drawn with a molecule.
#include "velmol/render/molecule_marks.h"

#include <GL/gl.h>

#include <cmath>

#include "util/geometry.h"
#include "velmol/core/topology.h"
#include "velmol/render/bitmap_text.h"
#include "velmol/render/pick_names.h"
#include "velmol/render/shape_meshes.h"
#include "velmol/render/view_modes.h"

namespace velmol {

// Each point is drawn in its own matrix push, so the translations don't add up. In GL_SELECT mode
// each sphere also gets its own name, popped again so that the name stack is left as it was found.
void draw_NICS(model *m, int mode)
{
    if (!m || !m->calc_data || !m->calc_data->nics) return;
    calc_data *cd = m->calc_data;
    for (int k = 0; k < cd->nr_nics; k++) {
        if (mode == GL_SELECT) glPushName(pick_name_nics(m, k));
        glPushMatrix();
        glTranslated(cd->nics[k][0], cd->nics[k][1], cd->nics[k][2]);
        draw_solid_sphere(0.15, 12);
        glPopMatrix();
        if (mode == GL_SELECT) glPopName();
    }
}

// Draws one arrow per atom for the selected mode; without a valid selection it returns before any
// GL state is touched.
void show_vfreq_arrows(model *m, const float background[3])
{
    if (!m || !m->calc_data) return;
    calc_data *cd = m->calc_data;
    disp_opt *o = view_options_of(m);
    int sel = o->vib_sel;
    float ***modes = o->sqm_modes ? cd->sqm_normal_modes : cd->normal_modes;
    // sel indexes modes directly, so it must lie below both nr_vib and MAX_VIB; a negative
    // selection draws nothing.
    if (sel < 0 || sel >= cd->nr_vib || sel >= MAX_VIB || !modes) return;
    double s = o->vib_reverse ? -1.0 : 1.0;
    glDisable(GL_LIGHTING);
    // The adaptive colour opposes the background: black gives (1, 1, 0.4), while white gives
    // black, as GL clamps the negative blue to 0.
    if (o->adaptive_labels)
        glColor4f(1.0f - background[0], 1.0f - background[1], 0.4f - background[2], 1.0f);
    else
        glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
    glLineWidth(1.0f);
    for (int i = 0; i < m->nr_atoms; i++) {
        double v[3] = {modes[sel][i][0], modes[sel][i][1], modes[sel][i][2]};
        double l = magnitude(v);
        // An atom that doesn't move has no direction, and the division by l below would fail; the
        // negated test skips NaN as well.
        if (!(l > 0.0)) continue;
        double r = get_atom_radius(o->draw_mode, m->atom_type, i, m->nr_atoms);
        const double *p = m->atom_coords[i];
        double tip[3], dir[3];
        for (int k = 0; k < 3; k++) {
            dir[k] = s * v[k];
            // The shaft is five times the displacement plus 1.2 atom radii, so even a small motion
            // shows outside the atom's ball. With l = 0.1 and r = 1 it is 0.5 + 1.2 = 1.7 long.
            tip[k] = p[k] + s * v[k] / l * (5.0 * l + 1.2 * r);
        }
        glBegin(GL_LINES);
        glVertex3dv(p);
        glVertex3dv(tip);
        glEnd();
        draw_cone_along(tip, dir, 0.1, 0.3, 10);
    }
    glEnable(GL_LIGHTING);
}

void centre_of_nuclear_charge(const model *m, double out[3])
{
    // Zeroed first, so an empty molecule yields the origin.
    out[0] = out[1] = out[2] = 0.0;
    if (!m || m->nr_atoms <= 0) return;
    double z = 0.0;
    // atom_type counts from 0, hence the + 1 for the charge. Types 0 and 7 at x = 0 and x = 1.8
    // weigh 1/9 and 8/9, which puts the centre at x = 1.6.
    for (int i = 0; i < m->nr_atoms; i++) z += m->atom_type[i] + 1;
    if (!(z > 0.0)) return;
    for (int i = 0; i < m->nr_atoms; i++) {
        double w = (m->atom_type[i] + 1) / z;
        for (int k = 0; k < 3; k++) out[k] += w * m->atom_coords[i][k];
    }
}

void draw_dipolem(model *m)
{
    if (!m || !m->calc_data) return;
    const double *dp = m->calc_data->dipole;
    double c[3], p[3];
    centre_of_nuclear_charge(m, c);
    // The factors multiply to about 0.3936, so a component of 2.0 becomes an offset of about 0.787
    // in the scene.
    for (int k = 0; k < 3; k++) p[k] = dp[k] * 0.2082815233 * 1.88972666351;
    glDisable(GL_LIGHTING);
    // dp[3] alone chooses between arrow and sphere. It is stored apart from the components, so the
    // arrow branch still checks l before dividing by it.
    if (dp[3] != 0.0) {
        glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
        glLineWidth(1.0f);
        glBegin(GL_LINES);
        glVertex3dv(c);
        glVertex3d(c[0] + p[0], c[1] + p[1], c[2] + p[2]);
        glEnd();
        // Apex at the centre: the base sits 0.3 along p, the cone points back.
        double l = magnitude(p), base[3], back[3];
        if (l > 0.0) {
            for (int k = 0; k < 3; k++) {
                base[k] = c[k] + 0.3 * p[k] / l;
                back[k] = -p[k];
            }
            draw_cone_along(base, back, 0.1, 0.3, 10);
        }
    } else {
        glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
        glPushMatrix();
        glTranslated(c[0], c[1], c[2]);
        draw_solid_sphere(0.1, 12);
        glPopMatrix();
    }
    glEnable(GL_LIGHTING);
}

void draw_long_axis(model *m)
{
    if (!m || !m->calc_data) return;
    const double *a = m->calc_data->long_axis;
    // Half the line's length for a unit axis, about 9.45; the line is centred on the scene's
    // origin, not on the molecule.
    const double s = 5.0 * 1.88972666351;
    glDisable(GL_LIGHTING);
    glColor4f(1.0f, 0.0f, 1.0f, 1.0f);
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    glVertex3d(-s * a[0], -s * a[1], -s * a[2]);
    glVertex3d(s * a[0], s * a[1], s * a[2]);
    glEnd();
    glEnable(GL_LIGHTING);
}

void draw_drop_lines(const double p[3])
{
    glEnable(GL_LINE_STIPPLE);
    // Pattern 0x0101 lights one pixel in eight. Colour, line width and lighting are the caller's.
    glLineStipple(1, 0x0101);
    glBegin(GL_LINES);
    glVertex3d(p[0], p[1], p[2]);
    glVertex3d(0, p[1], 0);
    glVertex3d(p[0], p[1], p[2]);
    // The foot of p on y = 0. For p = (1, 2, 3) it is (1, 0, 3), and the next two lines run from
    // there to (1, 0, 0) and (0, 0, 3).
    glVertex3d(p[0], 0, p[2]);
    glVertex3d(p[0], 0, p[2]);
    glVertex3d(p[0], 0, 0);
    glVertex3d(p[0], 0, p[2]);
    glVertex3d(0, 0, p[2]);
    glEnd();
    glDisable(GL_LINE_STIPPLE);
}

void draw_axes(model *m)
{
    if (!m) return;
    const double A = 1.88972666351;
    const double *mn = m->bbox_min, *mx = m->bbox_max;
    glDisable(GL_LIGHTING);
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    glColor4f(1.0f, 0.0f, 0.0f, 0.5f);
    // The box is cut to whole units before scaling by A, so the axis ends fall on tick marks: -3.7
    // and 4.2 give -3 and 4, drawn from about -5.67 to 7.56.
    glVertex3d(0, 0, std::trunc(mn[2]) * A);
    glVertex3d(0, 0, std::trunc(mx[2]) * A);
    glColor4f(0.0f, 1.0f, 0.0f, 0.5f);
    glVertex3d(0, std::trunc(mn[1]) * A, 0);
    glVertex3d(0, std::trunc(mx[1]) * A, 0);
    glColor4f(0.0f, 0.0f, 1.0f, 0.5f);
    glVertex3d(std::trunc(mn[0]) * A, 0, 0);
    glVertex3d(std::trunc(mx[0]) * A, 0, 0);
    glEnd();
    glEnable(GL_POINT_SMOOTH);
    glPointSize(3.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
    glBegin(GL_POINTS);
    for (int axis = 0; axis < 3; axis++) {
        // Bounded so that a corrupt box cannot stall the frame.
        int n = 0;
        // Stepping in unscaled units puts a point on each whole unit: a box from -3.7 to 4.2 gets
        // eight, from -3 to 4.
        for (double i = std::trunc(mn[axis]); i <= mx[axis] && n < 10000; i += 1.0, n++) {
            double p[3] = {0, 0, 0};
            p[axis] = i * A;
            glVertex3dv(p);
        }
    }
    glEnd();
    glDisable(GL_POINT_SMOOTH);
    glPointSize(1.5f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    int first = m->pick_atoms[0];
    // is_atom must pass before first is used as an index, since there may be no pick. The lines
    // take the opaque white set above.
    if (is_atom(m, first)) draw_drop_lines(m->atom_coords[first]);
    glPointSize(1.0f);
    print_bitmap_string_3d("X", (float)(A * mx[0]), 0.0f, 0.0f);
    print_bitmap_string_3d("Y", 0.0f, (float)(A * mx[1]), 0.0f);
    print_bitmap_string_3d("Z", 0.0f, 0.0f, (float)(A * mx[2]));
    // The plane z = 0 under the molecule, filled and outlined.
    auto floor_quad = [mn, mx](GLenum primitive) {
        glBegin(primitive);
        glVertex3d(mn[0] - 1, mn[1] - 1, 0);
        glVertex3d(mx[0] + 1, mn[1] - 1, 0);
        glVertex3d(mx[0] + 1, mx[1] + 1, 0);
        glVertex3d(mn[0] - 1, mx[1] + 1, 0);
        glEnd();
    };
    glColor4f(0.0f, 0.2f, 0.0f, 0.1f);
    floor_quad(GL_QUADS);
    glEnable(GL_LINE_SMOOTH);
    glColor4f(0.0f, 0.7f, 0.0f, 0.2f);
    floor_quad(GL_LINE_LOOP);
    glEnable(GL_LIGHTING);
}

}  // namespace velmol
