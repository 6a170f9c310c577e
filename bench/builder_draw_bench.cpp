// Frame rate of the builder's molecule drawing: cubic lattices of 5,000 and
// 20,000 carbon atoms with their bonds in the builder's view mode at
// 800 x 600, turning a little every frame as under a drag; then the same
// while one atom moves every frame (an atom dragged), and while every
// frame shows another copy of the molecule (undo and redo swapping the
// model). Needs a display (run under Xvfb:
// xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/builder_draw_bench).
#include <GL/freeglut.h>
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>

#include "builder_draw.h"
#include "draw_molecule.h"
#include "glsetup.h"
#include "lattice.h"
#include "records.h"
#include "render_colours.h"
#include "trackball.h"

using namespace velmol;

namespace {

const int W = 800, H = 600;

void no_display() {}

void frame(model_data *view)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    set_view_projection(view, 45, (float)W / H);
    set_view_modelview(view, 1);
    draw_build_molecule(view->model, GL_RENDER, view->distance);
}

enum { TURN, DRAG_ATOM, SWAP_MODEL };

void run(int atoms, int how)
{
    bmodel *m = create_empty_bmodel();
    bmodel *copy = nullptr;
    if (!m) return;
    fill_lattice(m, atoms);
    m->build->display->aspect = (float)W / H;
    // the same molecule once more, as an undo snapshot brings it back
    if (how == SWAP_MODEL && (copy = create_empty_bmodel())) fill_lattice(copy, atoms);
    model_data view{};
    view.model = m;
    trackball(view.quat, 0, 0, 0, 0);
    float start[3] = {1.0f, 0.6f, 0.2f};
    axis_to_quat(start, 0.5f, view.quat);
    zoom_out(&view);
    float step[4];
    trackball(step, 0.0f, 0.0f, 0.01f, 0.005f);
    frame(&view);
    glFinish();
    int frames = 0;
    size_t built0 = retained_runs_built();
    auto t0 = std::chrono::steady_clock::now();
    double secs = 0.0, submit = 0.0;
    while (frames < 5 || (secs < 2.0 && frames < 300)) {
        add_quats(step, view.quat, view.quat);
        if (how == DRAG_ATOM) m->atom_coords[atoms / 2][0] += 0.01;
        if (how == SWAP_MODEL && copy) view.model = frames % 2 ? m : copy;
        auto s0 = std::chrono::steady_clock::now();
        frame(&view);
        submit += std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
        glutSwapBuffers();
        glFinish();
        frames++;
        secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    static const char *what[] = {"turning", "one atom dragged", "undo/redo swaps"};
    std::printf("%6d atoms %6d bonds, %-17s %6.1f frames/s (%d frames; %.1f ms submit, %.1f ms GL;"
                " %.1f runs rebuilt a frame)\n",
                m->nr_atoms, m->nr_bonds, what[how], frames / secs, frames, 1000.0 * submit / frames,
                1000.0 * (secs - submit) / frames, (double)(retained_runs_built() - built0) / frames);
    if (copy) destroy_bmodel(copy);
    destroy_bmodel(m);
}

} // namespace

int main(int argc, char **argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(W, H);
    glutCreateWindow("builder_draw_bench");
    glutDisplayFunc(no_display);
    for (int i = 0; i < 20; i++) glutMainLoopEvent();
    glViewport(0, 0, W, H);
    initgl(builder_RGB, 0.0f);
    reset_element_tables();
    bmodel *probe = create_empty_bmodel();
    if (!probe) return 1;
    std::printf("builder view mode %d at %dx%d, sphere quality %d, cylinder quality %d\n",
                probe->build->display->draw_mode, W, H, probe->build->display->sphere_quality,
                probe->build->display->cylinder_quality);
    destroy_bmodel(probe);
    for (int atoms : {5000, 20000})
        for (int how : {TURN, DRAG_ATOM, SWAP_MODEL}) run(atoms, how);
    return 0;
}
