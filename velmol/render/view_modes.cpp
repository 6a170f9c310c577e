// The view modes' table of sizes, the level of detail, and the options read.
#include "velmol/render/view_modes.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "velmol/core/internal.h"
#include "velmol/core/topology.h"

namespace velmol {

struct mode_row {
    double atom_radius;  // < 0: from config_elements.config_radius (times -value)
    int lines;
    double bond_radius;
    double spacing;
};

static const mode_row mode_table[9] = {
    {-1.0, 0, 0.0, 0.0},                    // CPK
    {0.2834589995265, 1, 0.0, 0.2},         // Stick
    {0.566917999053, 0, 0.3, 0.4},          // Ball&Stick
    {0.566917999053, 0, 0.566918, 0.0},     // Tube
    {-0.52917706, 0, 0.0, 0.0},             // Ball
    {0.566917999053, 0, 0.09448633, 0.28},  // Ball&StickII
    {0.1511781330808, 1, 0.0, 0.0},         // Carcass
    {0.1511781330808, 0, 0.15117814, 0.0},  // TubeII
    {0.188972666351, 0, 0.07558907, 0.14},  // Ball&StickIII
};

int mode_draws_lines(int mode)
{
    return mode >= 0 && mode < 9 ? mode_table[mode].lines : 0;
}

double get_atom_radius(int mode, const int *types, int atom, int count)
{
    if (!types || atom < 0 || atom >= count) return 0.0;
    if (mode > 9) return 1.0;
    if (mode == 9 || mode < 0) return 0.1511781330808;
    int e = types[atom];
    double r = mode_table[mode].atom_radius;
    if (r < 0.0) r = (e >= 0 && e < config_num) ? -r * config_elements.config_radius[e] : 0.0;
    if ((mode == MODE_BALL_STICK || mode == MODE_BALL_STICK2 || mode == MODE_BALL_STICK3) &&
        (e == 0 || e == ELEM_OO))
        r *= 0.6;
    return r;
}

double bond_radius(int mode, int order)
{
    if (mode < 0 || mode > 8 || mode_table[mode].lines) return 0.0;
    double r = mode_table[mode].bond_radius;
    if (order == BOND_TRIPLE) {
        if (mode == MODE_BALL_STICK) r *= 0.55;
        if (mode == MODE_BALL_STICK3) r *= 0.65;
    }
    return r;
}

double bond_spacing(int mode)
{
    return mode >= 0 && mode < 9 ? mode_table[mode].spacing : 0.0;
}

int lod_slices(int q, double d)
{
    if (d <= 25.0) return q;
    if (d <= 100.0) {
        int s = (int)(q - (q - 3) * d / 100.0);
        return s < 3 ? 3 : s;
    }
    return 3;
}

int slices_for_pixels(double radius_px)
{
    if (!(radius_px > 0.5)) return 3;
    const double n = std::ceil(M_PI / std::acos(1.0 - 0.5 / radius_px) - 1e-9);
    return n < 3.0 ? 3 : (n > 200.0 ? 200 : (int)n);
}

int thin_bond_width(double diameter_px)
{
    if (!(diameter_px > 0.0) || !(diameter_px < THIN_BOND_PIXELS)) return 0;
    return std::max(1, (int)std::floor(diameter_px + 0.5));
}

void thin_bond_frame(const double modelview[16], bool perspective, const double point[3],
                     const double axis[3], double mid[3], double side[3])
{
    const double *m = modelview;
    double e[3], a[3];
    for (int i = 0; i < 3; i++) {
        e[i] = m[i] * point[0] + m[4 + i] * point[1] + m[8 + i] * point[2] + m[12 + i];
        a[i] = m[i] * axis[0] + m[4 + i] * axis[1] + m[8 + i] * axis[2];
    }
    double v[3] = {0.0, 0.0, 1.0};
    const double de = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    if (perspective && de > 0.0)
        for (int i = 0; i < 3; i++) v[i] = -e[i] / de;
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (la > 0.0)
        for (double &x : a) x /= la;
    const double along = v[0] * a[0] + v[1] * a[1] + v[2] * a[2];
    double n[3] = {v[0] - along * a[0], v[1] - along * a[1], v[2] - along * a[2]};
    const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(nn > 1e-9) || !(la > 0.0)) {
        // end on: any direction across the view
        for (int i = 0; i < 3; i++) mid[i] = v[i];
        const double t[3] = {std::fabs(v[0]) < 0.9 ? 1.0 : 0.0, std::fabs(v[0]) < 0.9 ? 0.0 : 1.0, 0.0};
        double s[3] = {v[1] * t[2] - v[2] * t[1], v[2] * t[0] - v[0] * t[2], v[0] * t[1] - v[1] * t[0]};
        const double ls = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        for (int i = 0; i < 3; i++) side[i] = s[i] / ls;
        return;
    }
    for (int i = 0; i < 3; i++) mid[i] = n[i] / nn;
    side[0] = a[1] * mid[2] - a[2] * mid[1];
    side[1] = a[2] * mid[0] - a[0] * mid[2];
    side[2] = a[0] * mid[1] - a[1] * mid[0];
}

disp_opt *view_options_of(const model *m)
{
    if (m && m->calc_data && m->calc_data->disp_opt) return m->calc_data->disp_opt;
    static disp_opt defaults = [] {
        disp_opt d{};
        init_disp_opt(&d, option_switches());
        return d;
    }();
    return &defaults;
}

void set_lighting(bool on)
{
    if (on)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
}

}  // namespace velmol
