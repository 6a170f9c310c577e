/*
 * Computes orbital, density and spin density values from a molecule's basis functions, at one
 * point or over a cubic grid. For a point, surface_value_at combines the double values of
 * basis_values_at with the coefficients. For the grid, calcmos has calc_fnval store a row of float
 * function values per point, and moval then combines each row. The rows do not depend on the
 * orbital, so they stay in mo_grid and another orbital at the same resolution needs only the
 * second pass.
 */
#include "velmol/core/grid_values.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "util/basis_functions.h"
#include "util/alloc.h"

namespace velmol {

namespace {

// A negative answer from the update routine sets *cancel; nothing here clears it, so callers start
// it at 0.
void set_progress(grid_progress *p, int value, const char *text, int *cancel)
{
    if (!p) return;
    p->value = value;
    if (p->update && p->update(p, text) < 0) *cancel = 1;
}

// Besides the update routine's answer, a maximum of 0 or less also means cancel. Without a
// progress record there is no cancelling this way.
bool cancelled(const grid_progress *p)
{
    return p && p->maximum <= 0;
}

// A null beta means a closed shell to the callers. Kind 2 has one set for both spins, so there
// beta is null only if alpha is, and the spins differ only in how far their HOMO reaches.
void pick_sets(const calc_data *c, int kind, float **&alpha, float **&beta)
{
    if (kind == 1) {
        alpha = c->mo_coef[2];
        beta = c->mo_coef[3];
    } else if (kind == 2) {
        alpha = beta = c->mo_coef[4];
    } else {
        alpha = c->mo_coef[0];
        beta = c->mo_coef[1];
    }
}

// One orbital's value from the basis functions at a point: the sum of
// coefficient times function value, each product formed in the precision of
// the function values (float on the view grid, double at a single point) and
// added in double.
template <class T>
double orbital_value(const float *coef, const T *phi, int nbf)
{
    double v = 0;
    for (int j = 0; j < nbf; j++) v += (double)(coef[j] * phi[j]);
    return v;
}

// The density (request -2) or spin density (-3) from the occupied orbitals
// up to the HOMO of each spin; a closed shell (no beta set) counts its
// orbitals twice and has no spin density.
template <class T>
double density_value(const calc_data *c, float **alpha, float **beta, const T *phi, int nbf, int request)
{
    double sa = 0, sb = 0;
    // The HOMO is an index, not a count: homo_alpha 4 sums five orbitals, and -1 sums none.
    for (int i = 0; i <= c->homo_alpha && i < c->nr_basis; i++) {
        double v = orbital_value(alpha[i], phi, nbf);
        sa += v * v;
    }
    if (beta)
        for (int i = 0; i <= c->homo_beta && i < c->nr_basis; i++) {
            double v = orbital_value(beta[i], phi, nbf);
            sb += v * v;
        }
    if (request == -2) return beta ? sa + sb : 2 * sa;
    if (request == -3) return beta ? sa - sb : 0;
    return 0;
}

}  // namespace

double shell_radial_scale(int type)
{
    // D / 2^l: the stored coefficients carry 2^l where the basis functions have D
    int t = shell_type_of_stream(type);
    return t ? shell_norm_constant(t) / (1 << shell_l(t)) : 0.0;
}

int shell_angular(int type, double x, double y, double z, double *o)
{
    return shell_angular_at(o, shell_type_of_stream(type), x, y, z);
}

// Fills out in shell order, the order the coefficients must follow, and returns the number of
// values written. Each function is its angular part times a radial sum shared by the whole shell,
// so the exponentials are computed once per shell.
int basis_values_at(const model *m, const double p[3], double *out)
{
    const calc_data *c = m->calc_data;
    int n = 0;
    double ang[SHELL_MAX_CART];
    for (int s = 0; s < c->nr_shells; s++) {
        const basis_shell &sh = c->shells[s];
        int nf = shell_nfunc(sh.type);
        if (nf == 0) continue;
        const double *a = m->atom_coords[sh.atom];
        double x = p[0] - a[0], y = p[1] - a[1], z = p[2] - a[2];
        double r2 = x * x + y * y + z * z;
        double rad = 0;
        for (int j = 0; j < sh.nprim; j++) rad += sh.prim[j].coef * std::exp(-sh.prim[j].exponent * r2);
        rad *= shell_radial_scale(sh.type);
        shell_angular(sh.type, x, y, z, ang);
        for (int f = 0; f < nf; f++) out[n++] = ang[f] * rad;
    }
    return n;
}

// *ok becomes 1 only when a value was really computed, which tells a true zero from a refusal. A
// request of 0 or more is an orbital index.
double surface_value_at(const model *m, const double p[3], int request, int kind, int spin, int *ok)
{
    *ok = 0;
    if (!m || !m->calc_data) return 0;
    const calc_data *c = m->calc_data;
    if (c->nr_shells <= 0 || c->nr_basis <= 0) return 0;
    std::vector<double> phi(c->nr_basis + 15);
    int nbf = basis_values_at(m, p, phi.data());
    // With another count the coefficients would be paired with the wrong functions.
    if (nbf != c->nr_basis) return 0;
    float **alpha, **beta;
    pick_sets(c, kind, alpha, beta);
    if (request >= 0) {
        float **set = spin == 1 ? beta : alpha;
        if (!set || request >= c->nr_basis) return 0;
        *ok = 1;
        return orbital_value(set[request], phi.data(), nbf);
    }
    if (!alpha || (request != -2 && request != -3)) return 0;
    *ok = 1;
    return density_value(c, alpha, beta, phi.data(), nbf, request);
}

// Returns the number of functions per point, or -1 on cancel, when bv is only partly filled.
int calc_fnval(model *m, float **bv, grid_progress *progress)
{
    calc_data *c = m->calc_data;
    mo_grid *g = c->disp_opt->mo_grid;
    int nx = g->points[0], ny = g->points[1], nz = g->points[2];
    std::printf("Evaluating basis functions: [");
    for (int i = 0; i < nz / 2; i++) std::putchar(' ');
    // The opening text is 29 characters long, so column 30 puts the cursor just behind the bracket
    // and the dots fill the blanks.
    std::printf("]\033[300C\033[%dG", 30);
    std::fflush(stdout);
    std::vector<double> phi(c->nr_basis + 15);
    int nbf = 0;
    for (int iz = 0; iz < nz; iz++) {
        for (int iy = 0; iy < ny; iy++)
            for (int ix = 0; ix < nx; ix++) {
                double p[3] = {g->origin[0] + ix * g->step[0], g->origin[1] + iy * g->step[1],
                               g->origin[2] + iz * g->step[2]};
                nbf = basis_values_at(m, p, phi.data());
                // x runs fastest, then y, then z: on a 30-point grid, point (1, 2, 3) has row 1 +
                // 30 * (2 + 30 * 3) = 2761. moval and the values array in calcmos use the same
                // order.
                float *row = bv[ix + nx * (iy + ny * iz)];
                for (int j = 0; j < nbf; j++) row[j] = (float)phi[j];
            }
        if (iz % 2 == 0) std::putchar('.');
        std::fflush(stdout);
        if (cancelled(progress)) return -1;
        int cancel = 0;
        if (progress) set_progress(progress, progress->value + 1, "Basis functions", &cancel);
        if (cancel) return -1;
    }
    std::putchar('\n');
    return nbf > 0 ? nbf : (c->nr_shells > 0 ? 1 : 0);
}

// Checks neither the request nor the sets; calcmos has done so before its loop.
double moval(const model *m, float **bv, int nbf, int ix, int iy, int iz, int request, float **alpha,
             float **beta, int spin)
{
    const calc_data *c = m->calc_data;
    const mo_grid *g = c->disp_opt->mo_grid;
    const float *phi = bv[ix + g->points[0] * (iy + g->points[1] * iz)];
    if (request >= 0) return orbital_value((spin == 1 && beta ? beta : alpha)[request], phi, nbf);
    return density_value(c, alpha, beta, phi, nbf, request);
}

// -1 is a request calcmos never evaluates, so the next real one is computed anew. The stored
// function values are left alone.
void reset_calcmos_memory(mo_grid *g)
{
    if (!g) return;
    g->last_request = -1;
    g->last_res = 30;
    g->last_spin = g->last_kind = 0;
}

// Returns the number of grid values written, or -1 when cancelled in the second pass. 0 covers
// refused requests and failures, but also a grid that already holds what was asked for.
int calcmos(model *m, grid_progress *progress)
{
    if (!m || !m->calc_data || !m->calc_data->disp_opt || !m->calc_data->disp_opt->mo_grid) return 0;
    calc_data *c = m->calc_data;
    disp_opt *d = c->disp_opt;
    mo_grid *g = d->mo_grid;
    int b = d->grid_res;
    if (b < 2 || b > MAX_GRID_POINTS) return 0;
    float **alpha, **beta;
    pick_sets(c, d->orb_kind, alpha, beta);
    bool has_beta = beta != nullptr;
    if (d->orb_spin == 1 && !beta) {
        std::fprintf(stderr, "calcmos called for beta orbitals with 0 beta mos!\n");
        return 0;
    }
    if (b != g->last_res) d->orb_on_grid = -1;
    int req = d->orb_sel;
    // The total density has no spin choice, so repeating it counts as the same request even if
    // orb_spin has changed.
    if (g->basis_values && b == g->last_res &&
        ((req == g->last_request && d->orb_spin == g->last_spin && d->orb_kind == g->last_kind) ||
         (req == -2 && g->last_request == -2 && has_beta))) {
        int cancel = 0;
        if (progress) set_progress(progress, progress->maximum, "Grid values", &cancel);
        return 0;
    }
    if ((req == -3 && !has_beta) || req < -3 || req == -1 || req > c->nr_mos - 1) return 0;
    if (!alpha) return 0;
    int nbf_expected = c->nr_basis;
    int npts = b * b * b;
    // The values array is indexed with b and the rows with g->points, so the two must agree.
    if (g->points[0] != b || g->points[1] != b || g->points[2] != b) return 0;
    int nbf = g->basis_nbf;
    // Only counts are compared here, so whoever changes the origin, the steps or the atom
    // positions must drop the stored rows first.
    if (g->basis_values && g->basis_points == npts && g->basis_nbf == nbf_expected) {
        // Each pass counts b planes: with b = 30 the rows take progress to 30 and the values go on
        // from 31 to 60, also when the first pass is skipped.
        if (progress) progress->value = b;
    } else {
        if (g->basis_values) {
            // Tested while the old rows are still held, so a failure can fall back to them.
            if (!test_alloc_2d_float_array(npts, nbf_expected > 0 ? nbf_expected : 1)) {
                std::fprintf(stderr, "Unable to allocate memory for %d points x %d basis functions\n", npts,
                             nbf_expected);
                // back to the resolution whose values are still cached
                int p = g->last_res >= 2 ? g->last_res : 30;
                d->grid_res = p;
                for (int k = 0; k < 3; k++) {
                    g->points[k] = p;
                    // p points span p - 1 intervals. With p = 30 and a fraction of 0.5, cells
                    // becomes 14, cut down from 14.5.
                    g->step[k] = (m->bbox_max[k] - m->bbox_min[k]) / (p - 1);
                    g->cells[k] = (int)((p - 1) * d->grid_fraction[k]);
                }
                return 0;
            }
            free_grid_basis_values(g);
            std::printf("allocating memory for %d points x %d basis functions\n", npts, nbf_expected);
        } else {
            std::printf("Allocating memory for %d points x %d basis functions\n", npts, nbf_expected);
        }
        float **bv = alloc_2d_float_array(npts, nbf_expected > 0 ? nbf_expected : 1);
        if (!bv) return 0;
        g->basis_values = bv;
        g->basis_points = npts;
        g->basis_nbf = nbf_expected;
        nbf = calc_fnval(m, bv, progress);
        // A cancel in the first pass arrives as -1 and ends here too, with 0 as the result.
        if (nbf <= 0 || nbf != nbf_expected) {
            // a partial array is never reused
            free_grid_basis_values(g);
            reset_calcmos_memory(g);
            return 0;
        }
        if (progress) progress->value = b;
        g->last_res = b;
    }
    int count = 0;
    for (int iz = 0; iz < b; iz++) {
        for (int iy = 0; iy < b; iy++)
            for (int ix = 0; ix < b; ix++) {
                g->values[ix + b * (iy + b * iz)] =
                    moval(m, g->basis_values, nbf, ix, iy, iz, req, alpha, beta, d->orb_spin);
                count++;
            }
        if (cancelled(progress)) return -1;
        int cancel = 0;
        if (progress) set_progress(progress, progress->value + 1, "Grid values", &cancel);
        if (cancel) return -1;
    }
    // The next call compares these with its own settings to decide whether the grid can stay as it
    // is.
    g->last_request = req;
    g->last_res = b;
    g->last_spin = d->orb_spin;
    g->last_kind = d->orb_kind;
    d->orb_on_grid = d->orb_sel;
    return count;
}

}  // namespace velmol
