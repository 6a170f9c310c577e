// Drawing of the builder's molecule: pick names and the frame's order.
#include "velmol/render/builder_draw.h"
#include "velmol/render/builder_draw_parts.h"

#include "velmol/render/draw_molecule.h"
#include "velmol/render/shape_batch.h"
#include "velmol/render/trackball.h"

#include <GL/glu.h>

namespace velmol {

using namespace build_draw;

// ------------------------------------------------------------ pick names

unsigned build_pick_name_atom(const bmodel *, int atom)
{
    return (unsigned)atom;
}
unsigned build_pick_name_bond(const bmodel *m, int bond)
{
    // Bonds follow the atoms in one range of names: with 5 atoms, bond 2 is named 7.
    return (unsigned)(m->nr_atoms + bond);
}

int build_pick_of_name(const bmodel *m, unsigned name)
{
    if (!m || name == BUILD_PICK_DECORATION) return -1;
    // With 5 atoms and 4 bonds the last valid name is 8. The name is returned unchanged, so the
    // caller tells a bond by a value of at least nr_atoms.
    if (name >= (unsigned)(m->nr_atoms + m->nr_bonds)) return -1;
    return (int)name;
}

void draw_build_molecule(bmodel *m, int mode, float distance, const float background[3])
{
    if (!m || !m->build || !m->build->display) return;
    build_disp_opt *d = m->build->display;
    double up[3], right[3], eye[3];
    get_up_vector(up);
    get_right_vector(right);
    // Up cross right points away from the viewer: with up along y and right along x it is (0, 0,
    // -1), so the eye below lies at +z. It is stored because the rings drawn around atoms read it.
    d->view_axis[0] = up[1] * right[2] - up[2] * right[1];
    d->view_axis[1] = up[2] * right[0] - up[0] * right[2];
    d->view_axis[2] = up[0] * right[1] - up[1] * right[0];
    for (int k = 0; k < 3; ++k) eye[k] = -d->view_axis[k] * distance;
    // The name stack must be initialised before the atoms and bonds push names.
    if (mode == GL_SELECT) glInitNames();
    float valence, hydrogen, bond;
    build_alphas(m, &valence, &hydrogen, &bond);
    if (mode != GL_SELECT) retained_frame_begin(m);
    // Atoms come first: they fill the shell holds that trim the bond sleeves.
    draw_build_atoms(m, mode, up, right, eye, valence, hydrogen);
    draw_build_bonds(m, mode, up, right, eye, bond, background);
    if (mode != GL_SELECT) retained_frame_end();
    glEnable(GL_LIGHTING);
    // What follows carries no pick name, so a pick ends here.
    if (mode == GL_SELECT) return;
    if (d->coords_shown) draw_builder_axes(m);
    if (d->plane_shown && d->plane_points) {
        // Sized from atom 0, with a count of at least 1 passed for an empty model.
        double r = get_atom_radius(d->draw_mode, m->atom_type, 0, m->nr_atoms > 0 ? m->nr_atoms : 1) + 0.31;
        for (int k = 0; k < 3; ++k) {
            if (d->plane_points[k][0] == -999999.9) continue;
            glPushMatrix();
            glTranslated(d->plane_points[k][0], d->plane_points[k][1], d->plane_points[k][2]);
            glColor4f(1, 0, 0, 0.7f);
            draw_solid_sphere(r, 13);
            glPopMatrix();
        }
    }
    if (d->plane_on) draw_user_plane(m);
    if (d->constr_win_on) {
        draw_constraints_info(m, up, right, m->build->constr_sel);
        if (d->constr_all)
            for (int k = 0; k < m->build->nr_constr; ++k) draw_constraints_info(m, up, right, k);
    }
}

}  // namespace velmol
