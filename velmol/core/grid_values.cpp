#include "velmol/core/grid_values.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "velmol/core/arrays.h"

namespace {

// Constants of the grid calculator, as it writes them.
const double D0_FACTOR = 0.2886751345948129;  // 1/(2 sqrt 3)
const double F_XYZ = 6.324555320336759;       // sqrt 40
const double G1 = 1.15470053837925;           // 2/sqrt 3
const double G2 = 3.2659863237109;            // sqrt(32/3)

void set_progress(grid_progress *p, int value, const char *text, int *cancel)
{
    if (!p) return;
    p->value = value;
    if (p->update && p->update(p, text) < 0) *cancel = 1;
}

bool cancelled(const grid_progress *p) { return p && p->maximum <= 0; }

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

}  // namespace

double shell_radial_scale(int type)
{
    // D / 2^l of the grid calculator's normalisation for the stream's types
    switch (type) {
    case 1: case 2: case 3: case 4: return 1.0;
    case 5: return 1.2649110640673518 / 8.0;   // spherical f
    case 6: return 1.632993161855452 / 8.0;    // cartesian f
    case 7: return 1.0 / 16.0;                 // spherical g
    case 8: return 4.131182235954578 / 16.0;   // cartesian g
    default: return 0.0;
    }
}

int shell_angular(int type, double x, double y, double z, double *o)
{
    double x2 = x * x, y2 = y * y, z2 = z * z;
    switch (type) {
    case 1:
        o[0] = 1;
        return 1;
    case 2:
        o[0] = x; o[1] = y; o[2] = z;
        return 3;
    case 3:
        o[0] = (2 * z2 - x2 - y2) * D0_FACTOR;
        o[1] = (x2 - y2) * 0.5;
        o[2] = x * y; o[3] = x * z; o[4] = y * z;
        return 5;
    case 4:
        o[0] = x2; o[1] = y2; o[2] = z2; o[3] = x * y; o[4] = x * z; o[5] = y * z;
        return 6;
    case 5:
        o[0] = y * (4 * x2 - y2 - z2);
        o[1] = z * (4 * x2 - y2 - z2);
        o[2] = x * (4 * y2 - x2 - z2);
        o[3] = z * (4 * y2 - x2 - z2);
        o[4] = x * (4 * z2 - x2 - y2);
        o[5] = y * (4 * z2 - x2 - y2);
        o[6] = F_XYZ * x * y * z;
        return 7;
    case 6:
        o[0] = x2 * x; o[1] = x2 * y; o[2] = x2 * z; o[3] = x * y2; o[4] = x * y * z;
        o[5] = x * z2; o[6] = y2 * y; o[7] = y2 * z; o[8] = y * z2; o[9] = z2 * z;
        return 10;
    case 7:
        o[0] = G1 * (x2 * x2 - 6 * x2 * y2 + y2 * y2);
        o[1] = G1 * (x2 * x2 - 6 * x2 * z2 + z2 * z2);
        o[2] = G1 * (y2 * y2 - 6 * y2 * z2 + z2 * z2);
        o[3] = G2 * x * y * (x2 - 3 * z2);
        o[4] = G2 * x * y * (y2 - 3 * z2);
        o[5] = G2 * x * z * (x2 - 3 * y2);
        o[6] = G2 * x * z * (z2 - 3 * y2);
        o[7] = G2 * y * z * (y2 - 3 * x2);
        o[8] = G2 * y * z * (z2 - 3 * x2);
        return 9;
    case 8: {
        int n = 0;
        for (int i = 4; i >= 0; i--)
            for (int j = 4 - i; j >= 0; j--) {
                int k = 4 - i - j;
                o[n++] = std::pow(x, i) * std::pow(y, j) * std::pow(z, k);
            }
        return 15;
    }
    default:
        return 0;
    }
}

int basis_values_at(const model *m, const double p[3], double *out)
{
    const calc_data *c = m->calc_data;
    int n = 0;
    double ang[15];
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

double surface_value_at(const model *m, const double p[3], int request, int kind, int spin, int *ok)
{
    *ok = 0;
    if (!m || !m->calc_data) return 0;
    const calc_data *c = m->calc_data;
    if (c->nr_shells <= 0 || c->nr_basis <= 0) return 0;
    std::vector<double> phi(c->nr_basis + 15);
    int nbf = basis_values_at(m, p, phi.data());
    if (nbf != c->nr_basis) return 0;
    float **alpha, **beta;
    pick_sets(c, kind, alpha, beta);
    auto psi = [&](float **set, int i) {
        double v = 0;
        for (int j = 0; j < nbf; j++) v += (double)set[i][j] * phi[j];
        return v;
    };
    if (request >= 0) {
        float **set = spin == 1 ? beta : alpha;
        if (!set || request >= c->nr_basis) return 0;
        *ok = 1;
        return psi(set, request);
    }
    if (!alpha) return 0;
    double sa = 0, sb = 0;
    for (int i = 0; i <= c->homo_alpha && i < c->nr_basis; i++) sa += psi(alpha, i) * psi(alpha, i);
    if (beta)
        for (int i = 0; i <= c->homo_beta && i < c->nr_basis; i++) sb += psi(beta, i) * psi(beta, i);
    if (request == -2) {
        *ok = 1;
        return beta ? sa + sb : 2 * sa;
    }
    if (request == -3) {
        *ok = 1;
        return beta ? sa - sb : 0;
    }
    return 0;
}

int calc_fnval(model *m, float **bv, grid_progress *progress)
{
    calc_data *c = m->calc_data;
    mo_grid *g = c->disp_opt->mo_grid;
    int nx = g->points[0], ny = g->points[1], nz = g->points[2];
    std::printf("Evaluating basis functions: [");
    for (int i = 0; i < nz / 2; i++) std::putchar(' ');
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

double moval(const model *m, float **bv, int nbf, int ix, int iy, int iz, int request, float **alpha,
             float **beta, int spin)
{
    const calc_data *c = m->calc_data;
    const mo_grid *g = c->disp_opt->mo_grid;
    const float *phi = bv[ix + g->points[0] * (iy + g->points[1] * iz)];
    auto psi = [&](float **set, int i) {
        double v = 0;
        const float *row = set[i];
        for (int j = 0; j < nbf; j++) v += (double)(row[j] * phi[j]);
        return v;
    };
    if (request >= 0) return psi(spin == 1 && beta ? beta : alpha, request);
    double sa = 0, sb = 0;
    for (int i = 0; i <= c->homo_alpha && i < c->nr_basis; i++) {
        double v = psi(alpha, i);
        sa += v * v;
    }
    if (beta)
        for (int i = 0; i <= c->homo_beta && i < c->nr_basis; i++) {
            double v = psi(beta, i);
            sb += v * v;
        }
    if (request == -2) return beta ? sa + sb : 2 * sa;
    if (request == -3) return beta ? sa - sb : 0;
    return 0;
}

void reset_calcmos_memory(mo_grid *g)
{
    if (!g) return;
    g->last_request = -1;
    g->last_res = 30;
    g->last_spin = g->last_kind = 0;
}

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
    if (g->points[0] != b || g->points[1] != b || g->points[2] != b) return 0;
    int nbf = g->basis_nbf;
    if (g->basis_values && g->basis_points == npts && g->basis_nbf == nbf_expected) {
        if (progress) progress->value = b;
    } else {
        if (g->basis_values) {
            float **test = core_alloc2<float>(npts, nbf_expected > 0 ? nbf_expected : 1);
            if (!test) {
                std::fprintf(stderr, "Unable to allocate memory for %d points x %d basis functions\n",
                             npts, nbf_expected);
                // back to the resolution whose values are still cached
                int p = g->last_res >= 2 ? g->last_res : 30;
                d->grid_res = p;
                for (int k = 0; k < 3; k++) {
                    g->points[k] = p;
                    g->step[k] = (m->bbox_max[k] - m->bbox_min[k]) / (p - 1);
                    g->cells[k] = (int)((p - 1) * d->grid_fraction[k]);
                }
                return 0;
            }
            core_free2(test);
            free_grid_basis_values(g);
            std::printf("allocating memory for %d points x %d basis functions\n", npts, nbf_expected);
        } else {
            std::printf("Allocating memory for %d points x %d basis functions\n", npts, nbf_expected);
        }
        float **bv = core_alloc2<float>(npts, nbf_expected > 0 ? nbf_expected : 1);
        if (!bv) return 0;
        g->basis_values = bv;
        g->basis_points = npts;
        g->basis_nbf = nbf_expected;
        nbf = calc_fnval(m, bv, progress);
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
                g->values[ix + b * (iy + b * iz)] = moval(m, g->basis_values, nbf, ix, iy, iz, req, alpha,
                                                          beta, d->orb_spin);
                count++;
            }
        if (cancelled(progress)) return -1;
        int cancel = 0;
        if (progress) set_progress(progress, progress->value + 1, "Grid values", &cancel);
        if (cancel) return -1;
    }
    g->last_request = req;
    g->last_res = b;
    g->last_spin = d->orb_spin;
    g->last_kind = d->orb_kind;
    d->orb_on_grid = d->orb_sel;
    return count;
}
