// The view modes' table of sizes, the level of detail, and the options read.
#include "velmol/render/view_modes.h"

#include <GL/gl.h>

#include <cmath>

#include "velmol/core/internal.h"
#include "velmol/core/topology.h"

namespace velmol {

// One row of sizes per view mode. A zero bond_radius means the mode draws no bond cylinders.
struct mode_row {
    double atom_radius;  // < 0: from config_elements.config_radius (times -value)
    int lines;
    double bond_radius;
    double spacing;
};

// Indexed directly by the MODE_ constants, so the rows must stay in enum order and a new mode
// needs its row at the matching index.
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
    // Both tests must come before the table lookup, which has rows for 0 to 8 only.
    if (mode > 9) return 1.0;
    if (mode == 9 || mode < 0) return 0.1511781330808;
    int e = types[atom];
    double r = mode_table[mode].atom_radius;
    // A negative entry is a factor on the element's configured radius: CPK's -1.0 gives the radius
    // itself, Ball's -0.52917706 about 53 percent of it. An element number outside the configured
    // range gives 0.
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
        // For q = 20 at d = 50 this is 20 - 17 * 0.5 = 11.5, cut to 11. Just past 25 it is already
        // 15, so the count steps down there.
        int s = (int)(q - (q - 3) * d / 100.0);
        return s < 3 ? 3 : s;
    }
    return 3;
}

int slices_for_pixels(double radius_px)
{
    // Written as a negated comparison so that a NaN radius also ends here.
    if (!(radius_px > 0.5)) return 3;
    // For a radius of 10, pi / acos(0.95) is about 9.89, giving 10 slices. The 1e-9 keeps a
    // quotient that is whole but for rounding, such as 3 at radius 1, from being raised to the
    // next number.
    const double n = std::ceil(M_PI / std::acos(1.0 - 0.5 / radius_px) - 1e-9);
    return n < 3.0 ? 3 : (n > 200.0 ? 200 : (int)n);
}

disp_opt *view_options_of(const model *m)
{
    if (m && m->calc_data && m->calc_data->disp_opt) return m->calc_data->disp_opt;
    // Built once, on the first call that needs it, and shared by all models without options of
    // their own, so a write through the returned pointer shows in each of them.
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
