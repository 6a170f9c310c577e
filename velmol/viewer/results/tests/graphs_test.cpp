// Plot details shared by the result windows: the tick-step rule, the
// history graph's step axis, arrows, range rectangles and the potential
// legend's values and marker.
#include "velmol/viewer/results/graphs.h"

#include "velmol/core/records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace velmol;

namespace {

bool has_text(const graph_sink &s, const std::string &t)
{
    for (auto &it : s.items)
        if (it.kind == GRAPH_TEXT && it.text == t) return true;
    return false;
}

// Shows what the legend hands to the colour: the value, the range and the
// minimum.
void ramp(double v, double range, double minimum, float rgb[3])
{
    rgb[0] = (float)v;
    rgb[1] = (float)range;
    rgb[2] = (float)minimum;
}

}  // namespace

TEST(Graphs, TickStep)
{
    // 100 x ((extent / q) / 100), q lowered while the step is 0
    struct {
        double extent;
        int q, step;
    } cases[] = {{3500, 35, 100}, {3500, 6, 500}, {250, 2, 100}, {150, 1, 100},       {99, 1, 0},
                 {350, 7, 100},   {0, 3, 0},      {1000, 0, 0},  {1e30, 5, 429496700}};
    for (auto &c : cases) EXPECT_EQ(graph_tick_step(c.extent, c.q), c.step) << c.extent << " " << c.q;
}

TEST(Graphs, HistoryStepPositions)
{
    EXPECT_EQ(history_step_x(400, 5, 0), 105);
    EXPECT_EQ(history_step_x(400, 5, 1), 173);
    EXPECT_EQ(history_step_x(400, 5, 4), 380);
    EXPECT_EQ(history_step_x(400, 1, 0), 105);
    // every tenth tick of the step axis is twice as wide
    model *m = create_model();
    calc_data *c = m->calc_data;
    c->opt_steps = 20;
    c->opt_energy = static_cast<double *>(std::malloc(sizeof(double) * 20));
    for (int i = 0; i < 20; i++) c->opt_energy[i] = -i;
    graph_sink s;
    const float col[4] = {0, 1, 0, 1};
    draw_history_graph(&s, m, HISTORY_OPT, col, 600, 200);
    int wide = 0;
    for (auto &it : s.items)
        if (it.kind == GRAPH_LINES && it.width == 2 && it.xy[1] == 20 && it.xy[3] == 15) wide++;
    EXPECT_EQ(wide, 2);
    EXPECT_TRUE(has_text(s, "Cycle 20 Energy:"));
    destroy_model(m);
}

TEST(Graphs, ArrowsAndRanges)
{
    graph_sink s;
    const float c[4] = {1, 0, 0, 1};
    draw_arrow(&s, c, 2, 0, 10, 20);
    ASSERT_EQ(s.items.size(), 1u);
    std::vector<float> up = {11, 12, 11, 22, 8, 18, 11, 21, 14, 18, 11, 21};
    EXPECT_EQ(s.items[0].xy, up);
    draw_arrow(&s, c, 2, 4, 10, 20);  // other kinds draw nothing
    EXPECT_EQ(s.items.size(), 1u);
    show_rangeY(&s, 100, 200, 150, 500);
    std::vector<float> y = {20, 400, 140, 400, 140, 300, 20, 300};
    EXPECT_EQ(s.items.back().xy, y);
    EXPECT_EQ(s.items.back().stipple, 1);
}

// The legend: "%7.4lf Eh/e" of the range's ends, one colour column per pixel
// for i/w r + m, and the surface value's marker with its text only where
// it fits.
TEST(Graphs, PotentialLegend)
{
    mo_grid *g = create_mo_grid();
    graph_sink s;
    draw_elepot_legend(&s, g, 400, 30, -0.05, 0.15, ramp);
    EXPECT_TRUE(has_text(s, "-0.0500 Eh/e"));
    EXPECT_TRUE(has_text(s, " 0.1500 Eh/e"));
    int columns = 0;
    for (auto &it : s.items)
        if (it.kind == GRAPH_LINES && it.xy[1] == 10 && it.xy[3] == 30) {
            EXPECT_FLOAT_EQ(it.rgba[0], (float)(it.xy[0] / 400.0 * 0.2 - 0.05));
            EXPECT_FLOAT_EQ(it.rgba[1], 0.2f);
            EXPECT_FLOAT_EQ(it.rgba[2], -0.05f);
            columns++;
        }
    EXPECT_EQ(columns, 400);
    g->hit = 1;
    g->hit_value = 0.05;  // x = 200
    graph_sink t;
    draw_elepot_legend(&t, g, 400, 30, -0.05, 0.15, ramp);
    EXPECT_TRUE(has_text(t, "0.0500 Eh/e (1.3606 V)"));
    g->hit_value = 0.14;  // x = 380: no room for the text
    graph_sink u;
    draw_elepot_legend(&u, g, 400, 30, -0.05, 0.15, ramp);
    int texts = 0;
    for (auto &it : u.items) texts += it.kind == GRAPH_TEXT;
    EXPECT_EQ(texts, 2);
    destroy_mo_grid(g);
}

// A zoom drag shows the band, the whole spectrum dimmed without texts, and
// the band's part in the plot colour with its own axis labels.
TEST(Graphs, FreqExposeDuringADrag)
{
    model *m = create_model();
    calc_data *c = m->calc_data;
    c->nr_vib = 2;
    c->vib[0].freq = 1000;
    c->vib[0].ir = 10;
    c->vib[1].freq = 2000;
    c->vib[1].ir = 20;
    c->disp_opt->freq_half_width = 20;
    float drag[4] = {100, 22, 300, 60};  // over the first line
    std::memcpy(c->disp_opt->freq_drag, drag, sizeof drag);
    graph_sink s;
    freq_expose(&s, m, 700, 157);
    int loops = 0, dim = 0, full = 0;
    for (auto &it : s.items) {
        loops += it.kind == GRAPH_LOOP && it.stipple;
        if (it.kind == GRAPH_STRIP) (it.rgba[3] == 0.5f ? dim : full)++;
    }
    EXPECT_EQ(loops, 1);
    EXPECT_GT(dim, 0);
    EXPECT_GT(full, 0);
    freq_ranges band = freq_band_ranges(freq_current_ranges(m), 700, 157, drag);
    char lo[32];
    std::snprintf(lo, sizeof lo, "%7.2f", band.xmin);
    EXPECT_TRUE(has_text(s, lo));
    destroy_model(m);
}

TEST(Graphs, NmrExposeStoresTheShownRange)
{
    model *m = create_model();
    for (int i = 0; i < 2; i++) model_add_atom(m, 0, 0, 0, i);
    m->calc_data->nmr_shielding[0] = 30.0f;
    m->calc_data->nmr_shielding[1] = 31.5f;
    m->pick_atoms[0] = 1;
    graph_sink s;
    nmr_expose(&s, m, 700, 200);
    // 1.5 apart: widened by 1 on each side
    EXPECT_FLOAT_EQ(m->calc_data->disp_opt->nmr_range[0], 29.0f);
    EXPECT_FLOAT_EQ(m->calc_data->disp_opt->nmr_range[1], 32.5f);
    EXPECT_EQ(m->calc_data->disp_opt->nmr_sel, 0);
    destroy_model(m);
}
