// What the drawing benchmarks share: their GLUT window, the lattice they
// draw, the view turning a little every frame as under a drag, and the
// timed frames.
#ifndef VEL_BENCH_DRAWING_BENCH_H
#define VEL_BENCH_DRAWING_BENCH_H

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "velmol/render/draw_molecule.h"
#include "velmol/render/glsetup.h"
#include "velmol/core/records.h"
#include "velmol/render/render_colours.h"
#include "velmol/render/trackball.h"

// A double-buffered RGBA window with depth of w x h, its context current,
// GL set up with the background and the element tables reset.
inline void open_bench_window(int *argc, char **argv, const char *title, int w, int h,
                              const float background[3])
{
    velmol::keep_heap_between_frames();
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(w, h);
    glutCreateWindow(title);
    glutDisplayFunc([] {});
    for (int i = 0; i < 20; i++) glutMainLoopEvent();
    glViewport(0, 0, w, h);
    velmol::initgl(background, 0.0f);
    velmol::reset_element_tables();
}

// The view of a molecule as the benchmarks start it: turned a little off
// the axes and zoomed out to hold it all.
inline void start_bench_view(velmol::model_data *view, velmol::model *m)
{
    *view = velmol::model_data{};
    view->model = m;
    velmol::trackball(view->quat, 0, 0, 0, 0);
    float start[3] = {1.0f, 0.6f, 0.2f};
    velmol::axis_to_quat(start, 0.5f, view->quat);
    velmol::zoom_out(view);
}

// Frames drawn for at least 2 s (5 at the least, 300 at the most), the
// view turning a little before each; before_frame runs ahead of each one
// outside the timed drawing. Beside the wall time, the CPU time of the
// drawing thread and of the whole process (the GL's rasteriser threads
// too): on a loaded machine the wall time says more about the others'
// work than about ours.
struct bench_frames {
    int frames = 0;
    double secs = 0.0, submit = 0.0, rebuilt = 0.0;
    double cpu_thread = 0.0, cpu_process = 0.0;
};
inline double cpu_seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}
inline bench_frames time_frames(velmol::model_data *view, const std::function<void(int)> &before_frame,
                                const std::function<void()> &draw)
{
    float step[4];
    velmol::trackball(step, 0.0f, 0.0f, 0.01f, 0.005f);
    bench_frames r;
    size_t built0 = velmol::retained_runs_built();
    const double thread0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID),
                 process0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    auto t0 = std::chrono::steady_clock::now();
    while (r.frames < 5 || (r.secs < 2.0 && r.frames < 300)) {
        velmol::add_quats(step, view->quat, view->quat);
        if (before_frame) before_frame(r.frames);
        auto s0 = std::chrono::steady_clock::now();
        draw();
        r.submit += std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
        glutSwapBuffers();
        glFinish();
        r.frames++;
        r.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    r.cpu_thread = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    r.cpu_process = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    r.rebuilt = (double)(velmol::retained_runs_built() - built0) / r.frames;
    return r;
}

inline void fill_lattice(velmol::model *m, int atoms)
{
    int n = (int)std::ceil(std::cbrt((double)atoms));
    const double a = 2.9;
    int count = 0;
    for (int i = 0; i < n && count < atoms; i++)
        for (int j = 0; j < n && count < atoms; j++)
            for (int k = 0; k < n && count < atoms; k++, count++)
                velmol::model_add_atom(m, 5, (i - n / 2.0) * a, (j - n / 2.0) * a, (k - n / 2.0) * a);
    auto index = [n](int i, int j, int k) { return (i * n + j) * n + k; };
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++) {
                int here = index(i, j, k);
                if (here >= atoms) continue;
                const int nb[3] = {i + 1 < n ? index(i + 1, j, k) : -1, j + 1 < n ? index(i, j + 1, k) : -1,
                                   k + 1 < n ? index(i, j, k + 1) : -1};
                for (int t : nb)
                    if (t >= 0 && t < atoms) velmol::model_add_bond(m, here, t, velmol::BOND_SINGLE);
            }
    velmol::model_view_box(m);
    for (int j = 0; j < 4; j++) m->pick_atoms[j] = -1;
}

#endif
