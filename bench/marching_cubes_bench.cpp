// Isosurface extraction speed: marching cubes over a 100^3 grid of the
// field that bench/marching_cubes_compare.py gives scikit-image, with a sink
// that only counts (what the walk itself costs, without GL).
//
// Usage: marching_cubes_bench [repeats]   (prints the best ms per surface and triangles/s)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "isosurface.h"
#include "records.h"

using namespace velmol;

namespace {

struct counts {
    long polygons = 0, vertices = 0, triangles = 0, in_polygon = 0;
};

void cb_begin(unsigned, void *d) { static_cast<counts *>(d)->in_polygon = 0; }
void cb_end(void *d)
{
    counts *c = static_cast<counts *>(d);
    if (c->in_polygon >= 3) c->triangles += c->in_polygon - 2, c->polygons++;
    c->in_polygon = 0;
}
void cb_vertex(double, double, double, void *d)
{
    counts *c = static_cast<counts *>(d);
    c->vertices++;
    c->in_polygon++;
}
void cb_normal(double, double, double, void *) {}

} // namespace

int main(int argc, char **argv)
{
    const int N = 100;
    const double lo = -5.0, hi = 5.0, level = 0.1;
    int repeats = argc > 1 ? std::atoi(argv[1]) : 20;
    if (repeats < 1) repeats = 1;
    mo_grid *g = create_mo_grid();
    if (!g) {
        std::fprintf(stderr, "marching_cubes_bench: out of memory\n");
        return 1;
    }
    const double step = (hi - lo) / (N - 1);
    for (int k = 0; k < 3; k++) {
        g->points[k] = N;
        g->cells[k] = N - 1;
        g->origin[k] = lo;
        g->step[k] = step;
    }
    // Two overlapping Gaussians: f = exp(-r^2/2) + 0.5 exp(-|r - (1.5, 1, 0)|^2).
    for (int z = 0; z < N; z++)
        for (int y = 0; y < N; y++)
            for (int x = 0; x < N; x++) {
                double px = lo + x * step, py = lo + y * step, pz = lo + z * step;
                double r2 = px * px + py * py + pz * pz;
                double s2 = (px - 1.5) * (px - 1.5) + (py - 1.0) * (py - 1.0) + pz * pz;
                g->values[x + N * (y + N * z)] = std::exp(-r2 / 2.0) + 0.5 * std::exp(-s2);
            }
    counts c;
    mc_calls calls = {cb_begin, cb_end, cb_vertex, cb_normal, nullptr, &c};
    marchingCube(g, 5 /* GL_TRIANGLE_STRIP */, &calls, level, 1.0f, INTERP_LINEAR, 0);  // warm-up
    counts one = c;
    // The best of the repeats: other work on the machine only ever adds.
    double best = 1e300, total = 0.0;
    for (int i = 0; i < repeats; i++) {
        c = counts();
        auto t0 = std::chrono::steady_clock::now();
        marchingCube(g, 5, &calls, level, 1.0f, INTERP_LINEAR, 0);
        auto t1 = std::chrono::steady_clock::now();
        double one_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        total += one_ms;
        if (one_ms < best) best = one_ms;
    }
    double ms = best;
    std::printf("grid %d^3 level %g: %ld triangles, %ld vertices emitted\n", N, level, one.triangles, one.vertices);
    std::printf("marching_cubes_ms %.3f (best of %d; mean %.3f)\n", ms, repeats, total / repeats);
    std::printf("triangles_per_s %.0f\n", one.triangles / (ms / 1000.0));
    destroy_mo_grid(g);
    return 0;
}
