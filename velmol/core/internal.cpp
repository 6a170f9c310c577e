// Internal coordinates for display.
#include "velmol/core/internal.h"

#include "util/geometry.h"
#include "velmol/core/overlap_grid.h"

#include <cmath>
#include <new>

namespace velmol {

namespace {

const double k_deg = 57.29577951308232;

bool valid(const model *m, int a)
{
    return m && a >= 0 && a < m->nr_atoms && m->atom_coords;
}

// Gives null instead of a vector for an unset table, an unselected vibration (negative vib) or a
// missing entry, so callers test only the result. MAX_VIB bounds the index even when nr_vib is
// larger.
const float *mode_vector(float ***modes, int nr_vib, int vib, int atom)
{
    if (!modes || vib < 0 || vib >= nr_vib || vib >= MAX_VIB || !modes[vib] || !modes[vib][atom])
        return nullptr;
    return modes[vib][atom];
}

void copy3(const double *s, double *d)
{
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
}

// The step is multiplied in float and widened before the sum: base 1.0, v 0.5 and f 0.2 give about
// 1.1.
void add_scaled(const double *base, const float *v, float f, double *out)
{
    for (int k = 0; k < 3; ++k) out[k] = base[k] + (double)(f * v[k]);
}

}  // namespace

// Unlike displayed_coord, this leaves the zero vector when there is nothing to distort, and it
// looks only at normal_modes, whatever sqm_modes says.
void distort_coord(const model *m, int atom, double *xyz)
{
    xyz[0] = xyz[1] = xyz[2] = 0.0;
    if (!valid(m, atom) || !m->calc_data || !m->calc_data->disp_opt) return;
    const calc_data *c = m->calc_data;
    const disp_opt *d = c->disp_opt;
    const float *v = mode_vector(c->normal_modes, c->nr_vib, d->vib_sel, atom);
    if (!v) return;
    float f = d->vib_reverse ? -d->distortion : d->distortion;
    add_scaled(m->atom_coords[atom], v, f, xyz);
}

// Tries the sources in a fixed order: running animation, history step, trajectory step, static
// distortion, stored coordinates. The first that has data for this atom wins, and one that lacks
// it falls through to the next, so the order of the blocks decides what is shown. The choice is
// made per atom.
void displayed_coord(const model *m, int atom, double *xyz)
{
    xyz[0] = xyz[1] = xyz[2] = 0.0;
    if (!valid(m, atom)) return;
    const calc_data *c = m->calc_data;
    const disp_opt *d = c ? c->disp_opt : nullptr;
    if (!c || !d) {
        copy3(m->atom_coords[atom], xyz);
        return;
    }
    // vib_phase takes the place of distortion while the animation runs, and vib_reverse plays no
    // part. A mode without a vector drops to the sources below.
    if (d->vib_anim && d->vib_sel >= 0) {
        const float *v = d->sqm_modes ? mode_vector(c->sqm_normal_modes, c->nr_sqm_vib, d->vib_sel, atom)
                                      : mode_vector(c->normal_modes, c->nr_vib, d->vib_sel, atom);
        if (v) {
            add_scaled(m->atom_coords[atom], v, d->vib_phase, xyz);
            return;
        }
    }
    // A geom_atoms of 0 or less sets no limit on the atom. With geom_atoms 10, atom 12 is not read
    // from the step and ends up at a later source, at the latest atom_coords.
    if (d->history_kind == 0 && c->opt_geom && c->opt_cur >= 0 && c->opt_cur < c->opt_geom_read &&
        c->opt_geom[c->opt_cur] && (c->geom_atoms <= 0 || atom < c->geom_atoms)) {
        copy3(c->opt_geom[c->opt_cur][atom], xyz);
        return;
    }
    if (d->history_kind == 1 && c->path_geom && c->path_cur >= 0 && c->path_cur < (int)c->path_geom_read &&
        c->path_geom[c->path_cur] && (c->geom_atoms <= 0 || atom < c->geom_atoms)) {
        copy3(c->path_geom[c->path_cur][atom], xyz);
        return;
    }
    if (d->history_kind == 2 && c->scan_geom && c->scan_cur >= 0 && c->scan_cur < (int)c->scan_geom_read &&
        c->scan_geom[c->scan_cur] && (c->geom_atoms <= 0 || atom < c->geom_atoms)) {
        copy3(c->scan_geom[c->scan_cur][atom], xyz);
        return;
    }
    // traj_geom is indexed by atom alone, so it holds one step's positions; traj_cur is only
    // checked for range here and does not select a row.
    if (c->traj_geom && c->traj_cur >= 0 && c->traj_cur < c->traj_steps &&
        (c->traj_atoms <= 0 || atom < c->traj_atoms)) {
        copy3(c->traj_geom[atom], xyz);
        return;
    }
    if (d->vib_sel >= 0 && d->distortion != 0.0f) {
        const float *v = mode_vector(c->normal_modes, c->nr_vib, d->vib_sel, atom);
        if (v) {
            float f = d->vib_reverse ? -d->distortion : d->distortion;
            add_scaled(m->atom_coords[atom], v, f, xyz);
            return;
        }
    }
    copy3(m->atom_coords[atom], xyz);
}

// An index outside the model gives 0.0, the same value as two atoms in one place, so callers that
// must tell them apart check the indices themselves.
double distance(const model *m, int a1, int a2)
{
    if (!valid(m, a1) || !valid(m, a2)) return 0.0;
    double p[3], q[3];
    displayed_coord(m, a1, p);
    displayed_coord(m, a2, q);
    return get_distance(p, q);
}

double bdistance(const bmodel *m, int a1, int a2)
{
    if (!valid(m, a1) || !valid(m, a2)) return 0.0;
    return get_distance(m->atom_coords[a1], m->atom_coords[a2]);
}

double vel_style_bend(const model *m, int a1, int a2, int a3)
{
    if (!valid(m, a1) || !valid(m, a2) || !valid(m, a3)) return 0.0;
    double p1[3], p2[3], p3[3];
    displayed_coord(m, a1, p1);
    displayed_coord(m, a2, p2);
    displayed_coord(m, a3, p3);
    return vel_bend(p1, p2, p3);
}

double b_vel_style_bend(const bmodel *m, int a1, int a2, int a3)
{
    if (!valid(m, a1) || !valid(m, a2) || !valid(m, a3)) return 0.0;
    return vel_bend(m->atom_coords[a1], m->atom_coords[a2], m->atom_coords[a3]);
}

// The vertex a2 goes first to get_angle_3p, and the radians it returns are scaled: 1.5708 becomes
// 90. The stored coordinates are used even while the viewer shows another step, so the result can
// differ from vel_style_bend.
double bend(const model *m, int a1, int a2, int a3)
{
    if (!valid(m, a1) || !valid(m, a2) || !valid(m, a3)) return 0.0;
    return get_angle_3p(m->atom_coords[a2], m->atom_coords[a1], m->atom_coords[a3]) * k_deg;
}

double bbend(const bmodel *m, int a1, int a2, int a3)
{
    return bend(m, a1, a2, a3);
}

// The shown places of four atoms; false when an index is out of range.
static bool shown_four(const model *m, int a1, int a2, int a3, int a4, double p[4][3])
{
    // On false the array p is left unset, so callers must return before reading it.
    if (!valid(m, a1) || !valid(m, a2) || !valid(m, a3) || !valid(m, a4)) return false;
    displayed_coord(m, a1, p[0]);
    displayed_coord(m, a2, p[1]);
    displayed_coord(m, a3, p[2]);
    displayed_coord(m, a4, p[3]);
    return true;
}

double vel_style_torsion(const model *m, int a1, int a2, int a3, int a4)
{
    double p[4][3];
    if (!shown_four(m, a1, a2, a3, a4, p)) return 0.0;
    // No k_deg here: vel_torsion already answers in degrees, whereas get_torsion and get_outp
    // answer in radians.
    return vel_torsion(p[0], p[1], p[2], p[3]);
}

double b_vel_style_torsion(const bmodel *m, int a1, int a2, int a3, int a4)
{
    if (!valid(m, a1) || !valid(m, a2) || !valid(m, a3) || !valid(m, a4)) return 0.0;
    return vel_torsion(m->atom_coords[a1], m->atom_coords[a2], m->atom_coords[a3], m->atom_coords[a4]);
}

double torsion(const model *m, int a1, int a2, int a3, int a4)
{
    if (!valid(m, a1) || !valid(m, a2) || !valid(m, a3) || !valid(m, a4)) return 0.0;
    return get_torsion(m->atom_coords[a1], m->atom_coords[a2], m->atom_coords[a3], m->atom_coords[a4]) *
           k_deg;
}

double btorsion(const bmodel *m, int a1, int a2, int a3, int a4)
{
    return torsion(m, a1, a2, a3, a4);
}

// Works on the shown positions, unlike torsion, so its value follows the animation or the chosen
// step.
double outp(const model *m, int a1, int a2, int a3, int a4)
{
    double p[4][3];
    if (!shown_four(m, a1, a2, a3, a4, p)) return 0.0;
    return get_outp(p[0], p[1], p[2], p[3]) * k_deg;
}

double boutp(const bmodel *m, int a1, int a2, int a3, int a4)
{
    if (!valid(m, a1) || !valid(m, a2) || !valid(m, a3) || !valid(m, a4)) return 0.0;
    return get_outp(m->atom_coords[a1], m->atom_coords[a2], m->atom_coords[a3], m->atom_coords[a4]) * k_deg;
}

int model_overlap(bmodel *m)
{
    if (!m || !m->build) return 0;
    build *b = m->build;
    // Made once and kept in the build record, so later calls update the same grid.
    if (!b->overlaps) b->overlaps = new (std::nothrow) overlap_grid;
    if (!b->overlaps) return 0;
    try {
        return b->overlaps->update(m->atom_coords, m->nr_atoms, 0.3);
    } catch (const std::bad_alloc &) {
        // without room for the cells, the plain scan gives the answer
        delete b->overlaps;
        // Cleared after the delete so that the next call makes a new grid instead of using the
        // freed one. The scan below takes the same 0.3 limit as the grid.
        b->overlaps = nullptr;
        return coord_overlap(m->atom_coords, m->nr_atoms, 0.3);
    }
}

}  // namespace velmol
