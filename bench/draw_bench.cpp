// Frame rate of the molecule drawing: cubic lattices of 500, 5,000 and
// 20,000 carbon atoms with their bonds in Ball&Stick at 800 x 600, turning a
// little every frame as under a drag. Needs a display (run under Xvfb:
// xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/draw_bench).
//
// Usage: draw_bench [capture.jpg [capture20000.jpg]]   (the captures are the
// first frames of 500 and of 20,000 atoms)
#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cstdio>
#include <initializer_list>

#include "velmol/render/draw_molecule.h"
#include "bench/drawing_bench.h"
#include "velmol/render/glsetup.h"
#include "velmol/core/records.h"
#include "velmol/render/render_colours.h"
#include "velmol/render/trackball.h"

using namespace velmol;

namespace {

const int W = 800, H = 600;
// the clear colour of a configuration that sets none
const float background[3] = {0, 0, 0};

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
    draw_molecule(view->model, GL_RENDER, view->distance, background);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *capture = argc > 1 ? argv[1] : nullptr;
    const char *capture_large = argc > 2 ? argv[2] : nullptr;
    open_bench_window(&argc, argv, "draw_bench", W, H, background);
    std::printf("Ball&Stick at %dx%d, sphere quality 26, cylinder quality 13\n", W, H);
    for (int atoms : {500, 5000, 20000}) {
        model *m = lattice(atoms);
        if (!m) {
            std::fprintf(stderr, "draw_bench: out of memory\n");
            return 1;
        }
        model_data view;
        start_bench_view(&view, m);
        frame(&view);  // builds the shape tables
        glFinish();
        if (capture && atoms == 500) {
            if (!CaptureGLBufferToJPEG(capture, 0, 0, W, H)) return 1;
            std::printf("capture of the 500-atom frame: %s\n", capture);
        }
        if (capture_large && atoms == 20000) {
            if (!CaptureGLBufferToJPEG(capture_large, 0, 0, W, H)) return 1;
            std::printf("capture of the 20,000-atom frame: %s\n", capture_large);
        }
        bench_frames t = time_frames(&view, nullptr, [&view] { frame(&view); });
        // Submit: building and handing over the frame; the rest is the GL
        // finishing it (vertex work, rasterising, the swap).
        std::printf(
            "%6d atoms %6d bonds: %6.1f frames/s (%d frames, camera %.1f bohr; %.1f ms submit, %.1f ms GL;"
            " %.1f runs rebuilt a frame; CPU %.1f ms drawing thread, %.1f ms process)\n",
            m->nr_atoms, m->nr_bonds, t.frames / t.secs, t.frames, view.distance,
            1000.0 * t.submit / t.frames, 1000.0 * (t.secs - t.submit) / t.frames, t.rebuilt,
            1000.0 * t.cpu_thread / t.frames, 1000.0 * t.cpu_process / t.frames);
        destroy_model(m);
    }
    return 0;
}
