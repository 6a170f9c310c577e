// How many of the lattice's shapes show at any pixel of draw_bench's first
// 5,000- and 20,000-atom frames (Ball&Stick, 800 x 600): each atom and bond
// drawn unlit in a colour of its own (its index), the frame read back, the
// colours counted. Then how many of them a conservative occlusion test with
// a depth sample at every pixel could leave out (see there). Needs a
// display: xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/visible_shapes
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>
#include "bench/drawing_bench.h"
#include "velmol/core/records.h"
#include "velmol/core/internal.h"
#include "velmol/render/draw_molecule.h"
#include "velmol/render/glsetup.h"
#include "velmol/render/shape_meshes.h"
#include "velmol/render/trackball.h"
#include "velmol/render/view_modes.h"
using namespace velmol;
int main(int argc, char **argv)
{
    const int W = 800, H = 600;
    const float bg[3] = {0, 0, 0};
    open_bench_window(&argc, argv, "visible", W, H, bg);
    for (int atoms : {5000, 20000}) {
        model *m = create_model();
        fill_lattice(m, atoms);
        m->calc_data->disp_opt->draw_mode = MODE_BALL_STICK;
        model_data view;
        start_bench_view(&view, m);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        set_view_projection(&view, 45, (float)W / H);
        set_view_modelview(&view, 0);
        glDisable(GL_LIGHTING);
        glDisable(GL_DITHER);
        glDisable(GL_FOG);
        glDisable(GL_BLEND);
        auto id = [](unsigned k, float c[4]) {
            k += 1;
            c[0] = (k & 255) / 255.0f, c[1] = ((k >> 8) & 255) / 255.0f, c[2] = ((k >> 16) & 255) / 255.0f,
            c[3] = 1;
        };
        const int na = m->nr_atoms;
        const double ra = get_atom_radius(MODE_BALL_STICK, m->atom_type, 0, na);
        for (int i = 0; i < na; i++) {
            float c[4];
            id(i, c);
            glColor4fv(c);
            double p[3];
            displayed_coord(m, i, p);
            glPushMatrix();
            glTranslated(p[0], p[1], p[2]);
            draw_solid_sphere(ra, 6);
            glPopMatrix();
        }
        for (int j = 0; j < m->nr_bonds; j++) {
            float c[4];
            id(na + j, c);
            double a[3], b[3];
            displayed_coord(m, m->bonds[j][0], a);
            displayed_coord(m, m->bonds[j][1], b);
            draw_segmented_cylinders(a, b, 1, c, c, 3, (float)bond_radius(MODE_BALL_STICK, 1), 1);
        }
        glFinish();
        std::vector<unsigned char> px((size_t)W * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        std::set<unsigned> seen;
        size_t covered = 0;
        for (size_t i = 0; i < px.size(); i += 3) {
            unsigned k = px[i] | (px[i + 1] << 8) | (px[i + 2] << 16);
            if (k) seen.insert(k - 1), covered++;
        }
        size_t atoms_seen = 0;
        for (unsigned k : seen) atoms_seen += k < (unsigned)na;
        std::printf("%d atoms %d bonds: %zu atoms and %zu bonds show at a pixel; %zu of %d pixels covered\n",
                    na, m->nr_bonds, atoms_seen, seen.size() - atoms_seen, covered, W * H);
        // The best a conservative per-pixel occluder raster could do: the
        // bodies (impostors, exact) and the bonds' inner cylinders (the 3-sided
        // prism holds a cylinder of half its radius) into the depth buffer; a
        // shape is hidden where every pixel of its screen box is nearer than
        // the nearest corner of its world box.
        glClear(GL_DEPTH_BUFFER_BIT);
        glColorMask(0, 0, 0, 0);
        const float white[4] = {1, 1, 1, 1};
        for (int i = 0; i < na; i++) {
            double p[3];
            displayed_coord(m, i, p);
            glPushMatrix();
            glTranslated(p[0], p[1], p[2]);
            draw_solid_sphere(ra * 0.999, 20);
            glPopMatrix();
        }
        const double rb = bond_radius(MODE_BALL_STICK, 1);
        for (int j = 0; j < m->nr_bonds; j++) {
            double a[3], b[3];
            displayed_coord(m, m->bonds[j][0], a);
            displayed_coord(m, m->bonds[j][1], b);
            draw_segmented_cylinders(a, b, 1, white, white, 12, (float)(0.5 * rb * 0.99), 1);
        }
        glColorMask(1, 1, 1, 1);
        glFinish();
        std::vector<float> depth((size_t)W * H);
        glReadPixels(0, 0, W, H, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        GLdouble mv[16], pr[16];
        GLint vp[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        glGetDoublev(GL_PROJECTION_MATRIX, pr);
        glGetIntegerv(GL_VIEWPORT, vp);
        auto hidden = [&](const double lo[3], const double hi[3]) {
            double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9, z0 = 1e9;
            for (int c = 0; c < 8; c++) {
                double wx, wy, wz;
                gluProject(c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2], mv, pr, vp,
                           &wx, &wy, &wz);
                x0 = std::min(x0, wx), x1 = std::max(x1, wx), y0 = std::min(y0, wy), y1 = std::max(y1, wy);
                z0 = std::min(z0, wz);
            }
            for (int y = std::max(0, (int)std::floor(y0 - 1)); y <= std::min(H - 1, (int)std::ceil(y1 + 1));
                 y++)
                for (int x = std::max(0, (int)std::floor(x0 - 1));
                     x <= std::min(W - 1, (int)std::ceil(x1 + 1)); x++)
                    if (!(depth[(size_t)y * W + x] < z0)) return false;
            return true;
        };
        size_t hidden_atoms = 0, hidden_bonds = 0;
        for (int i = 0; i < na; i++) {
            double p[3], lo[3], hi[3];
            displayed_coord(m, i, p);
            for (int k = 0; k < 3; k++) lo[k] = p[k] - ra, hi[k] = p[k] + ra;
            hidden_atoms += hidden(lo, hi);
        }
        for (int j = 0; j < m->nr_bonds; j++) {
            double a[3], b[3], lo[3], hi[3];
            displayed_coord(m, m->bonds[j][0], a);
            displayed_coord(m, m->bonds[j][1], b);
            for (int k = 0; k < 3; k++) lo[k] = std::min(a[k], b[k]) - rb, hi[k] = std::max(a[k], b[k]) + rb;
            hidden_bonds += hidden(lo, hi);
        }
        std::printf("  a per-pixel occluder raster could leave out %zu atoms and %zu bonds\n", hidden_atoms,
                    hidden_bonds);
        destroy_model(m);
    }
    return 0;
}
