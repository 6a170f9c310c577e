// The surface or cutting plane of the view grid.
#include "velmol/render/draw_surface.h"

#include <GL/gl.h>

#include <cmath>

#include "util/geometry.h"
#include "velmol/render/isosurface.h"
#include "velmol/render/pick_names.h"
#include "velmol/render/view_modes.h"

namespace velmol {

// Draws orbital lobes, a density surface or its cutting plane, or both signs of the potential by
// running marching cubes over the grid. draw_mode fixes primitive, opacity and lighting first;
// shown then chooses the passes. A shown value that matches no branch, such as -1, draws nothing
// but still reaches the resets at the end. Those leave lighting on and the point size at 1,
// whatever the caller had set.
void draw_surface(model *m, int shown, int draw_mode, int orbitals, mo_grid *grid, int interpolation,
                  double level, int mapped)
{
    if (!m || !grid) return;
    disp_opt *o = view_options_of(m);
    unsigned prim;
    float alpha;
    bool lit;
    switch (draw_mode) {
        case 0:
            prim = GL_LINE_LOOP, alpha = 1.0f, lit = false;
            break;
        case 1:
            prim = GL_POINTS, alpha = 1.0f, lit = false;
            break;
        case 2:
            prim = GL_TRIANGLE_STRIP, alpha = 0.55f, lit = true;
            break;
        default:
            prim = GL_TRIANGLE_STRIP, alpha = 1.0f, lit = true;
            break;
    }
    set_lighting(lit);
    glPointSize(1.5f);
    // GL ignores the name stack outside selection mode, so drawing and picking share this path;
    // the push must stay paired with the pop below.
    glPushName(pick_name_surface(m));
    const mc_calls *gl = mc_gl_calls();
    if (shown >= 0 && shown < orbitals + 1) {
        glColor4f(1.0f, 0.0f, 0.0f, alpha);
        marchingCube(grid, prim, gl, level, alpha, interpolation, 0);
        glColor4f(0.0f, 0.0f, 1.0f, alpha);
        marchingCube(grid, prim, gl, -level, alpha, interpolation, 0);
    } else if (shown == -2) {
        glColor4f(0.5f, 0.5f, 0.7f, alpha);
        if (!o->surface_or_plane) {
            marchingCube(grid, prim, gl, level, alpha, interpolation, mapped, &o->pick);
        } else {
            double n[3] = {o->plane_normal[0], o->plane_normal[1], o->plane_normal[2]};
            double sx = grid->points[0] * grid->step[0], sy = grid->points[1] * grid->step[1],
                   sz = grid->points[2] * grid->step[2];
            // This length stands only when two axes tie as nearest to the normal: (0.707, 0.707,
            // 0) on a 10 by 10 extent gives F = 10.
            double F = std::sqrt(n[0] * sx * n[0] * sx + n[1] * sy * n[1] * sy + n[2] * sz * n[2] * sz);
            const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
            auto ang = [](const double *u, const double *v) {
                double a = std::fabs(vect_ang(u, v));
                // A normal pointing exactly against an axis counts as lying along it, so that axis
                // can still be chosen as the nearest.
                return a == M_PI ? 0.0 : a;
            };
            double ax = ang(n, ex), ay = ang(n, ey), az = ang(n, ez);
            if (ay > ax && ax < az)
                F = n[0] * sx / std::cos(ax);
            else if (ay < ax && ay < az)
                F = n[1] * sy / std::cos(ay);
            else if (ay > az && az < ax)
                F = n[2] * sz / std::cos(az);
            glDisable(GL_LIGHTING);
            // The offset runs from -0.75 F at plane_level 0 through 0 at 0.5 to 0.75 F at 1. For
            // normal (0, 0, 1), F is sz.
            marchingCube_plane(grid, prim, gl, n[0], n[1], n[2], 1.5 * F * o->plane_level - 0.75 * F, alpha,
                               interpolation, mapped, &o->pick);
            glEnable(GL_LIGHTING);
        }
    } else if (shown == -3) {
        // Each sign is coloured over its own range; the legend shows the
        // last one drawn.
        glColor4f(0.5f, 0.7f, 0.7f, alpha);
        marchingCube(grid, prim, gl, level, alpha, interpolation, mapped, &o->pick);
        glColor4f(0.5f, 0.2f, 0.7f, alpha);
        marchingCube(grid, prim, gl, -level, alpha, interpolation, mapped, &o->pick);
    }
    glPopName();
    glPointSize(1.0f);
    glEnable(GL_LIGHTING);
}

}  // namespace velmol
