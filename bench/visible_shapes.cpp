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
#include <chrono>
#include <cmath>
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

namespace {

// A depth (distance from the eye) at every pixel, rasterised on the
// processor from balls and finite cylinders in eye coordinates, each pixel's
// ray met with the shape: what a per-pixel occlusion test would cost.
struct cpu_depth {
    int w, h;
    double p0, p5, p8, p9;
    std::vector<float> dir, depth;
    cpu_depth(int W, int H, const double *pr) : w(W), h(H), p0(pr[0]), p5(pr[5]), p8(pr[8]), p9(pr[9])
    {
        dir.resize((size_t)W * H * 3);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const double nx = 2.0 * (x + 0.5) / W - 1.0, ny = 2.0 * (y + 0.5) / H - 1.0;
                const double ex = (nx + p8) / p0, ey = (ny + p9) / p5, n = std::sqrt(ex * ex + ey * ey + 1.0);
                float *d = &dir[3 * ((size_t)y * W + x)];
                d[0] = (float)(ex / n), d[1] = (float)(ey / n), d[2] = (float)(-1.0 / n);
            }
        depth.assign((size_t)W * H, INFINITY);
    }
    // the pixel box of the balls of radius r about eye points a and b; false behind the eye
    bool box(const double *a, const double *b, double r, int *x0, int *x1, int *y0, int *y1) const
    {
        double lx = 1e30, hx = -1e30, ly = 1e30, hy = -1e30;
        for (const double *e : {a, b})
            for (double z : {e[2] - r, e[2] + r}) {
                if (!(-z > 1e-9)) return false;
                for (double sx : {-r, r}) {
                    const double x = ((p0 * (e[0] + sx) + p8 * z) / -z + 1.0) * 0.5 * w;
                    const double y = ((p5 * (e[1] + sx) + p9 * z) / -z + 1.0) * 0.5 * h;
                    lx = std::min(lx, x), hx = std::max(hx, x), ly = std::min(ly, y), hy = std::max(hy, y);
                }
            }
        *x0 = std::max(0, (int)std::floor(lx - 1)), *x1 = std::min(w - 1, (int)std::ceil(hx + 1));
        *y0 = std::max(0, (int)std::floor(ly - 1)), *y1 = std::min(h - 1, (int)std::ceil(hy + 1));
        return true;
    }
    void ball(const double *e, double r)
    {
        int x0, x1, y0, y1;
        if (!box(e, e, r, &x0, &x1, &y0, &y1)) return;
        const double cc = e[0] * e[0] + e[1] * e[1] + e[2] * e[2] - r * r;
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) {
                const float *d = &dir[3 * ((size_t)y * w + x)];
                const double b = d[0] * e[0] + d[1] * e[1] + d[2] * e[2], q = b * b - cc;
                if (q < 0.0) continue;
                float &z = depth[(size_t)y * w + x];
                z = std::min(z, (float)(b - std::sqrt(q)));
            }
    }
    void cylinder(const double *a, const double *b, double r)
    {
        int x0, x1, y0, y1;
        if (!box(a, b, r, &x0, &x1, &y0, &y1)) return;
        const double ba[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double oa[3] = {-a[0], -a[1], -a[2]};
        const double baba = ba[0] * ba[0] + ba[1] * ba[1] + ba[2] * ba[2];
        const double baoa = ba[0] * oa[0] + ba[1] * oa[1] + ba[2] * oa[2];
        const double oaoa = oa[0] * oa[0] + oa[1] * oa[1] + oa[2] * oa[2];
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) {
                const float *d = &dir[3 * ((size_t)y * w + x)];
                const double bard = ba[0] * d[0] + ba[1] * d[1] + ba[2] * d[2];
                const double rdoa = d[0] * oa[0] + d[1] * oa[1] + d[2] * oa[2];
                const double A = baba - bard * bard, B = baba * rdoa - baoa * bard,
                             C = baba * oaoa - baoa * baoa - r * r * baba, q = B * B - A * C;
                if (!(A > 1e-12) || q < 0.0) continue;
                const double t = (-B - std::sqrt(q)) / A, along = baoa + t * bard;
                if (along <= 0.0 || along >= baba) continue;  // in through an open end
                float &z = depth[(size_t)y * w + x];
                z = std::min(z, (float)t);
            }
    }
    // every pixel of the capsule's box nearer than its nearest point
    bool hidden(const double *a, const double *b, double r) const
    {
        int x0, x1, y0, y1;
        if (!box(a, b, r, &x0, &x1, &y0, &y1)) return false;
        const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        double t = dd > 0.0 ? -(a[0] * d[0] + a[1] * d[1] + a[2] * d[2]) / dd : 0.0;
        t = std::min(1.0, std::max(0.0, t));
        const double q[3] = {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]};
        const double nearest = (std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]) - r) * (1.0 - 1e-5);
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                if (!(depth[(size_t)y * w + x] < nearest)) return false;
        return true;
    }
};

// The per-pixel depth of the bodies and the bonds' inner cylinders made on
// the processor, and every shape tested against it: the shapes hidden, and
// the time each takes on one thread.
void time_on_processor(model *m, double ra, double rb, const double *mv, const double *pr, int W, int H)
{
    const int na = m->nr_atoms;
    std::vector<double> eye((size_t)na * 3);
    for (int i = 0; i < na; i++) {
        double p[3];
        displayed_coord(m, i, p);
        for (int k = 0; k < 3; k++)
            eye[3 * (size_t)i + k] = mv[k] * p[0] + mv[4 + k] * p[1] + mv[8 + k] * p[2] + mv[12 + k];
    }
    cpu_depth cpu(W, H, pr);
    auto at = [&eye](int atom) { return &eye[3 * (size_t)atom]; };
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < na; i++) cpu.ball(at(i), ra * 0.999);
    for (int j = 0; j < m->nr_bonds; j++)
        cpu.cylinder(at(m->bonds[j][0]), at(m->bonds[j][1]), 0.5 * rb * 0.99);
    const auto t1 = std::chrono::steady_clock::now();
    size_t cpu_atoms = 0, cpu_bonds = 0;
    for (int i = 0; i < na; i++) cpu_atoms += cpu.hidden(at(i), at(i), ra);
    for (int j = 0; j < m->nr_bonds; j++) cpu_bonds += cpu.hidden(at(m->bonds[j][0]), at(m->bonds[j][1]), rb);
    const auto t2 = std::chrono::steady_clock::now();
    std::printf(
        "  on the processor, one thread: %zu atoms and %zu bonds hidden; raster %.1f ms, test %.1f ms\n",
        cpu_atoms, cpu_bonds, std::chrono::duration<double, std::milli>(t1 - t0).count(),
        std::chrono::duration<double, std::milli>(t2 - t1).count());
}

}  // namespace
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
        // the same on the processor, timed: the raster and the test
        time_on_processor(m, ra, rb, mv, pr, W, H);
        destroy_model(m);
    }
    return 0;
}
