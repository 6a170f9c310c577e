// Isosurface extraction speed: marching cubes over a 100^3 grid of the
// field that bench/marching_cubes_compare.py gives scikit-image, into what
// scikit-image's marching_cubes returns: an indexed triangle mesh (each
// vertex once, with its normal). The walk hands over polygons vertex by
// vertex; the sink merges equal vertices through a hash table and fans the
// polygons into triangles.
//
// Usage: marching_cubes_bench [repeats]   (prints the best ms per surface and triangles/s)
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "velmol/render/glsetup.h"
#include "velmol/render/isosurface.h"
#include "velmol/core/records.h"

using namespace velmol;

namespace {

// A vertex on a grid edge comes from each cube sharing the edge, computed
// there from that cube's corner: the copies agree to rounding, not bit for
// bit, so they are merged on a lattice far finer than the grid's step.
struct point_key {
    long long x, y, z;
    bool operator==(const point_key &o) const { return x == o.x && y == o.y && z == o.z; }
};
struct point_hash {
    size_t operator()(const point_key &k) const
    {
        return (size_t)(((uint64_t)k.x * 0x9E3779B97F4A7C15ull) ^ ((uint64_t)k.y * 0xC2B2AE3D27D4EB4Full) ^
                        ((uint64_t)k.z * 0x165667B19E3779F9ull));
    }
};

struct mesh_sink {
    std::vector<float> verts, normals;
    std::vector<unsigned> faces;  // three indices a triangle
    std::unordered_map<point_key, unsigned, point_hash> index;
    std::vector<unsigned> polygon;
    double normal[3] = {0, 0, 0};
    double lattice = 1e-9;  // merging distance
    unsigned primitive = 0;
    long emitted = 0;
    void clear()
    {
        verts.clear();
        normals.clear();
        faces.clear();
        index.clear();
        polygon.clear();
        emitted = 0;
    }
};

void cb_begin(unsigned primitive, void *d)
{
    mesh_sink *m = static_cast<mesh_sink *>(d);
    m->primitive = primitive;
    m->polygon.clear();
}
void cb_end(void *d)
{
    mesh_sink *m = static_cast<mesh_sink *>(d);
    const std::vector<unsigned> &p = m->polygon;
    for (size_t i = 2; i < p.size(); i++) {
        if (m->primitive == 5) {  // GL_TRIANGLE_STRIP: every other triangle turned back
            if (i % 2)
                m->faces.insert(m->faces.end(), {p[i - 1], p[i - 2], p[i]});
            else
                m->faces.insert(m->faces.end(), {p[i - 2], p[i - 1], p[i]});
        } else if (m->primitive == 4) {  // GL_TRIANGLES
            if (i % 3 == 2) m->faces.insert(m->faces.end(), {p[i - 2], p[i - 1], p[i]});
        } else {  // a polygon or fan
            m->faces.insert(m->faces.end(), {p[0], p[i - 1], p[i]});
        }
    }
    m->polygon.clear();
}
void cb_normal(double x, double y, double z, void *d)
{
    mesh_sink *m = static_cast<mesh_sink *>(d);
    m->normal[0] = x, m->normal[1] = y, m->normal[2] = z;
}
void cb_vertex(double x, double y, double z, void *d)
{
    mesh_sink *m = static_cast<mesh_sink *>(d);
    m->emitted++;
    const point_key key{std::llround(x / m->lattice), std::llround(y / m->lattice),
                        std::llround(z / m->lattice)};
    auto it = m->index.emplace(key, (unsigned)(m->verts.size() / 3));
    if (it.second) {
        m->verts.insert(m->verts.end(), {(float)x, (float)y, (float)z});
        m->normals.insert(m->normals.end(), {(float)m->normal[0], (float)m->normal[1], (float)m->normal[2]});
    }
    m->polygon.push_back(it.first->second);
}

}  // namespace

int main(int argc, char **argv)
{
    const int N = 100;
    const double lo = -5.0, hi = 5.0, level = 0.1;
    int repeats = argc > 1 ? std::atoi(argv[1]) : 20;
    if (repeats < 1) repeats = 1;
    // The walk's mesh is new memory each time: with the viewer's heap
    // setting it comes from freed heap, as in the program, not from pages
    // the system hands out again.
    keep_heap_between_frames();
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
    mesh_sink c;
    c.lattice = step * 1e-7;
    mc_calls calls = {cb_begin, cb_end, cb_vertex, cb_normal, nullptr, &c};
    marchingCube(g, 5 /* GL_TRIANGLE_STRIP */, &calls, level, 1.0f, INTERP_LINEAR, 0);  // warm-up
    const size_t triangles = c.faces.size() / 3, vertices = c.verts.size() / 3;
    const long emitted = c.emitted;
    // The best of the repeats: other work on the machine only ever adds.
    double best = 1e300, total = 0.0;
    for (int i = 0; i < repeats; i++) {
        auto t0 = std::chrono::steady_clock::now();
        c.clear();
        marchingCube(g, 5, &calls, level, 1.0f, INTERP_LINEAR, 0);
        auto t1 = std::chrono::steady_clock::now();
        double one_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        total += one_ms;
        if (one_ms < best) best = one_ms;
    }
    double ms = best;
    std::printf(
        "grid %d^3 level %g: indexed mesh of %zu triangles, %zu vertices with normals (%ld emitted)\n", N,
        level, triangles, vertices, emitted);
    std::printf("marching_cubes_ms %.3f (best of %d; mean %.3f)\n", ms, repeats, total / repeats);
    std::printf("triangles_per_s %.0f\n", triangles / (ms / 1000.0));
    destroy_mo_grid(g);
    return 0;
}
