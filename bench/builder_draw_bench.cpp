// Frame rate of the builder's molecule drawing: cubic lattices of 500, 5,000
// and 20,000 carbon atoms with their bonds in the builder's view mode at
// 800 x 600, turning a little every frame as under a drag; then the same
// while one atom moves every frame (an atom dragged), and while every
// frame shows another copy of the molecule (undo and redo swapping the
// model), turning with the overlap flag set (an atom placed onto
// another, as an insertion can leave it), with every atom selected, and
// with the atoms' labels shown. Needs a display (run under Xvfb:
// xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/builder_draw_bench [atoms [dir]]); with a
// number of atoms (0 for all), only that lattice is drawn (for a profile of one
// size), and with a directory, the first frame of each row goes there as
// ATOMS-ROW.ppm, to compare two programs' pictures pixel for pixel. The
// selected and labelled rows give their rate as a part of the plain
// turning row's beside it (goal: 0.8 or more).
#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "velmol/render/builder_draw.h"
#include "velmol/render/draw_molecule.h"
#include "velmol/render/glsetup.h"
#include "bench/drawing_bench.h"
#include "velmol/core/internal.h"
#include "velmol/core/records.h"
#include "velmol/render/render_colours.h"
#include "velmol/render/trackball.h"

using namespace velmol;

namespace {

const int W = 800, H = 600;
const char *capture_dir = nullptr;
// the clear colour of a configuration that sets none
const float background[3] = {0, 0, 0};

void frame(model_data *view)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    set_view_projection(view, 45, (float)W / H);
    set_view_modelview(view, 1);
    draw_build_molecule(view->model, GL_RENDER, view->distance, background);
}

enum { TURN, DRAG_ATOM, SWAP_MODEL, OVERLAP_SET, ALL_SELECTED, LABELS_SHOWN };

// The frames/s of the row; the selected and labelled rows print theirs as a
// part of the turning row's (plain) too.
double run(int atoms, int how, double plain)
{
    bmodel *m = create_empty_bmodel();
    bmodel *copy = nullptr;
    if (!m) return 0.0;
    fill_lattice(m, atoms);
    m->build->display->aspect = (float)W / H;
    // the same molecule once more, as an undo snapshot brings it back
    if (how == SWAP_MODEL && (copy = create_empty_bmodel())) fill_lattice(copy, atoms);
    if (how == OVERLAP_SET) {
        const double *x = m->atom_coords[atoms / 2];
        model_add_atom(m, 5, x[0] + 0.1, x[1], x[2]);
        m->build->display->overlap = model_overlap(m);
    }
    if (how == ALL_SELECTED)
        for (int i = 0; i < m->nr_atoms; ++i) m->build->sel_full[i] = 1;
    if (how == LABELS_SHOWN) m->build->display->labels_shown = 1;
    model_data view;
    start_bench_view(&view, m);
    frame(&view);
    glFinish();
    if (capture_dir) {
        std::vector<unsigned char> rgb((size_t)W * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        const std::string path =
            std::string(capture_dir) + "/" + std::to_string(atoms) + "-" + std::to_string(how) + ".ppm";
        if (FILE *f = std::fopen(path.c_str(), "wb")) {
            std::fprintf(f, "P6\n%d %d\n255\n", W, H);
            for (int row = H - 1; row >= 0; --row)
                std::fwrite(rgb.data() + (size_t)row * W * 3, 1, (size_t)W * 3, f);
            std::fclose(f);
        }
    }
    bench_frames t = time_frames(
        &view,
        [&](int n) {
            if (how == DRAG_ATOM) m->atom_coords[atoms / 2][0] += 0.01;
            if (how == SWAP_MODEL && copy) view.model = n % 2 ? m : copy;
        },
        [&view] { frame(&view); });
    static const char *what[] = {"turning",          "one atom dragged",   "undo/redo swaps",
                                 "overlap flag set", "all atoms selected", "labels shown"};
    std::printf(
        "%6d atoms %6d bonds, %-17s %6.1f frames/s (%d frames; %.1f ms submit, %.1f ms GL;"
        " %.1f runs rebuilt a frame; CPU %.1f ms drawing thread, %.1f ms process)\n",
        m->nr_atoms, m->nr_bonds, what[how], t.frames / t.secs, t.frames, 1000.0 * t.submit / t.frames,
        1000.0 * (t.secs - t.submit) / t.frames, t.rebuilt, 1000.0 * t.cpu_thread / t.frames,
        1000.0 * t.cpu_process / t.frames);
    const double rate = t.frames / t.secs;
    if ((how == ALL_SELECTED || how == LABELS_SHOWN) && plain > 0)
        std::printf("%6s %.2f of the plain view's rate\n", "", rate / plain);
    if (copy) destroy_bmodel(copy);
    destroy_bmodel(m);
    return rate;
}

}  // namespace

int main(int argc, char **argv)
{
    open_bench_window(&argc, argv, "builder_draw_bench", W, H, background);
    bmodel *probe = create_empty_bmodel();
    if (!probe) return 1;
    std::printf("builder view mode %d at %dx%d, sphere quality %d, cylinder quality %d\n",
                probe->build->display->draw_mode, W, H, probe->build->display->sphere_quality,
                probe->build->display->cylinder_quality);
    destroy_bmodel(probe);
    const int only = argc > 1 ? std::atoi(argv[1]) : 0;
    if (argc > 2) capture_dir = argv[2];
    auto rows = [](int atoms) {
        double plain = 0.0;
        for (int how : {TURN, DRAG_ATOM, SWAP_MODEL, OVERLAP_SET, ALL_SELECTED, LABELS_SHOWN}) {
            const double rate = run(atoms, how, plain);
            if (how == TURN) plain = rate;
        }
    };
    for (int atoms : {500, 5000, 20000})
        if (only <= 0 || only == atoms) rows(atoms);
    if (only > 0 && only != 500 && only != 5000 && only != 20000) rows(only);
    return 0;
}
