// Benchmark (not a test): the vibrational spectrum a frequencies window
// draws on every slider motion, with 500 modes over 800 pixel columns
// (an area 900 pixels wide), for a narrow and a wide half width; beside it
// the same envelope summed directly over all modes without the cut-off,
// and the NMR plot of 1000 atoms of one element (its crowding count is
// quadratic in the atoms). Target: well under 16 ms per redraw.
//
//   results_bench [repeats]      default 200
#include "velmol/viewer/results/freq_spectrum.h"
#include "velmol/viewer/results/graphs.h"

#include "velmol/core/records.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace velmol;

namespace {

double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char **argv)
{
    int repeats = argc > 1 ? std::atoi(argv[1]) : 200;
    if (repeats < 1) repeats = 1;
    model *m = create_model();
    calc_data *c = m->calc_data;
    c->nr_vib = 500;
    std::srand(7);
    for (int i = 0; i < 500; i++) {
        c->vib[i].freq = 100.0f + 3400.0f * (float)std::rand() / (float)RAND_MAX;
        c->vib[i].ir = 1.0f + 99.0f * (float)std::rand() / (float)RAND_MAX;
    }
    const float colour[4] = {0, 0, 1, 1};
    const int W = 900, H = 300;
    std::printf("%-34s %10s %10s\n", "case", "ms/draw", "points");
    for (float D : {4.0f, 40.0f}) {
        c->disp_opt->freq_half_width = D;
        double sink_points = 0;
        double t0 = now_ms();
        for (int r = 0; r < repeats; r++) {
            graph_sink s;
            freq_ranges rg = freq_shown_ranges(m);
            draw_freq_graph(&s, m, colour, W, H, rg);
            sink_points = 0;
            for (auto &it : s.items) sink_points += it.xy.size() / 2;
        }
        double t = (now_ms() - t0) / repeats;
        std::printf("freq envelope, 500 modes, D=%-5.0f %10.3f %10.0f\n", D, t, sink_points);
        // the same sums over every mode, no cut-off, no sink
        freq_ranges rg = freq_shown_ranges(m);
        double step = (rg.xmax - rg.xmin) / (W - 100), sum = 0;
        t0 = now_ms();
        for (int r = 0; r < repeats; r++)
            for (int col = 0; col <= W - 100; col++) {
                double f = rg.xmin + col * step, S = 0;
                for (int j = 0; j < 500; j++) {
                    double d = f - c->vib[j].freq;
                    S += c->vib[j].ir * D * D / (d * d + D * D);
                }
                sum += S;
            }
        t = (now_ms() - t0) / repeats;
        std::printf("direct sum, no cut-off, D=%-5.0f   %10.3f %10s\n", D, t, sum > 0 ? "-" : "?");
    }
    destroy_model(m);

    model *n = create_model();
    for (int i = 0; i < 1000; i++) model_add_atom(n, 0, 0, 0, i * 0.01);
    for (int i = 0; i < 1000; i++)
        n->calc_data->nmr_shielding[i] = 25.0f + 10.0f * (float)std::rand() / (float)RAND_MAX;
    n->pick_atoms[0] = 0;
    n->calc_data->disp_opt->nmr_half_width = 0.05f;
    double t0 = now_ms();
    int reps = repeats / 10 > 0 ? repeats / 10 : 1;
    for (int r = 0; r < reps; r++) {
        graph_sink s;
        draw_nmr_graph(&s, n, colour, W, H, 25, 35);
    }
    std::printf("nmr plot, 1000 atoms of one element %10.3f %10s\n", (now_ms() - t0) / reps, "-");
    destroy_model(n);
    return 0;
}
