// Pick names and the view volume of a pick.
#include "velmol/render/pick_names.h"

#include <GL/gl.h>

#include <cmath>

namespace velmol {

// ---------------------------------------------------------------- pick names

int nics_count(const model *m)
{
    return m && m->calc_data && m->calc_data->nics ? m->calc_data->nr_nics : 0;
}

unsigned pick_name_atom(const model *, int atom)
{
    return (unsigned)atom;
}

unsigned pick_name_bond(const model *m, int bond)
{
    return (unsigned)(m->nr_atoms + bond);
}

unsigned pick_name_nics(const model *m, int point)
{
    return (unsigned)(m->nr_atoms + m->nr_bonds + point);
}

unsigned pick_name_surface(const model *m)
{
    return (unsigned)(m->nr_atoms + m->nr_bonds + nics_count(m));
}

int pick_name_decode(const model *m, unsigned name, int *index)
{
    if (index) *index = -1;
    if (!m) return PICK_NOTHING;
    long n = (long)name;
    long na = m->nr_atoms, nb = m->nr_bonds, nn = nics_count(m);
    int kind = PICK_NOTHING;
    long idx = -1;
    if (n < na) {
        kind = PICK_ATOM;
        idx = n;
    } else if (n < na + nb) {
        kind = PICK_BOND;
        idx = n - na;
    } else if (n < na + nb + nn) {
        kind = PICK_NICS;
        idx = n - na - nb;
    } else if (n == na + nb + nn) {
        kind = PICK_SURFACE;
        idx = 0;
    }
    if (index) *index = (int)idx;
    return kind;
}

// ---------------------------------------------------------------- picking

void read_select_volume(select_volume *v)
{
    GLdouble mv[16], pr[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            double s = 0.0;
            for (int k = 0; k < 4; k++) s += pr[4 * k + r] * mv[4 * c + k];
            v->clip[4 * c + r] = s;
        }
    for (int r = 0; r < 4; r++)
        v->spread[r] = std::sqrt(v->clip[r] * v->clip[r] + v->clip[4 + r] * v->clip[4 + r] +
                                 v->clip[8 + r] * v->clip[8 + r]);
}

int select_volume_may_hit(const select_volume *v, const double centre[3], double r)
{
    double x[4];
    for (int i = 0; i < 4; i++)
        x[i] = v->clip[i] * centre[0] + v->clip[4 + i] * centre[1] + v->clip[8 + i] * centre[2] +
               v->clip[12 + i];
    // Over the ball each clip coordinate stays within r x spread of its
    // value at the centre; the ball is out when one of them stays beyond w.
    const double w_high = x[3] + r * v->spread[3];
    if (w_high < 0.0) return 0;  // behind the eye
    for (int i = 0; i < 3; i++) {
        const double d = r * v->spread[i];
        if (x[i] - d > w_high || x[i] + d < -w_high) return 0;
    }
    return 1;  // and a NaN anywhere: drawn, as before
}

}  // namespace velmol
