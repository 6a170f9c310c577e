// Frame rate of the molecule drawing: cubic lattices of 500, 5,000 and
// 20,000 carbon atoms with their bonds in Ball&Stick at 800 x 600, turning a
// little every frame as under a drag. Needs a display (run under Xvfb:
// xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/draw_bench).
//
// Usage: draw_bench [capture.jpg]   (the capture is the 500-atom frame)
#include <GL/freeglut.h>
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>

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

model *lattice(int atoms)
{
    model *m = create_model();
    if (!m) return nullptr;
    fill_lattice(m, atoms);
    m->calc_data->disp_opt->draw_mode = MODE_BALL_STICK;
    return m;
}

void frame(model_data *view)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    set_view_projection(view, 45, (float)W / H);
    set_view_modelview(view, 0);
    draw_molecule(view->model, GL_RENDER, view->distance);
}

} // namespace

int main(int argc, char **argv)
{
    const char *capture = argc > 1 ? argv[1] : nullptr;
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(W, H);
    glutCreateWindow("draw_bench");
    glutDisplayFunc(no_display);
    for (int i = 0; i < 20; i++) glutMainLoopEvent();
    glViewport(0, 0, W, H);
    initgl(viewer_RGB, 0.0f);
    reset_element_tables();
    std::printf("Ball&Stick at %dx%d, sphere quality 26, cylinder quality 13\n", W, H);
    for (int atoms : {500, 5000, 20000}) {
        model *m = lattice(atoms);
        if (!m) {
            std::fprintf(stderr, "draw_bench: out of memory\n");
            return 1;
        }
        model_data view{};
        view.model = m;
        trackball(view.quat, 0, 0, 0, 0);
        float start[3] = {1.0f, 0.6f, 0.2f};
        axis_to_quat(start, 0.5f, view.quat);
        zoom_out(&view);
        float step[4];
        trackball(step, 0.0f, 0.0f, 0.01f, 0.005f);
        frame(&view);  // builds the shape tables
        glFinish();
        if (capture && atoms == 500) {
            if (!CaptureGLBufferToJPEG(capture, 0, 0, W, H)) return 1;
            std::printf("capture of the 500-atom frame: %s\n", capture);
        }
        int frames = 0;
        size_t built0 = retained_runs_built();
        auto t0 = std::chrono::steady_clock::now();
        double secs = 0.0, submit = 0.0;
        while (frames < 5 || (secs < 2.0 && frames < 300)) {
            add_quats(step, view.quat, view.quat);
            auto s0 = std::chrono::steady_clock::now();
            frame(&view);
            submit += std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
            glutSwapBuffers();
            glFinish();
            frames++;
            secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        // Submit: building and handing over the frame; the rest is the GL
        // finishing it (vertex work, rasterising, the swap).
        std::printf("%6d atoms %6d bonds: %6.1f frames/s (%d frames, camera %.1f bohr; %.1f ms submit, %.1f ms GL;"
                    " %.1f runs rebuilt a frame)\n",
                    m->nr_atoms, m->nr_bonds, frames / secs, frames, view.distance, 1000.0 * submit / frames,
                    1000.0 * (secs - submit) / frames, (double)(retained_runs_built() - built0) / frames);
        destroy_model(m);
    }
    return 0;
}
