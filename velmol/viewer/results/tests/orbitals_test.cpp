// The orbital window's computations: list rows and marks, the level
// diagram's one mapping (a click on a drawn level selects that level for
// alpha, beta and natural sets), zoom, isovalue rules and the view grid's
// resolution and cross sections.
#include "velmol/viewer/results/graphs.h"
#include "velmol/viewer/results/orbitals.h"

#include "util/alloc.h"
#include "velmol/core/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace velmol;

namespace {

const float plot[4] = {0.25f, 0.5f, 0.75f, 1};

// Fills one of the model's orbital sets with levels, a square coefficient block and a row count.
// It writes no coefficients, so a test built on it can rely on the levels only. Any pointers
// already in the set are overwritten, so call it once per set on a new model.
void set_levels(calc_data *c, int set, const std::vector<double> &v)
{
    c->mo_energy[set] = static_cast<float *>(std::malloc(sizeof(float) * v.size()));
    for (size_t i = 0; i < v.size(); i++) c->mo_energy[set][i] = (float)v[i];
    c->mo_coef[set] = alloc_2d_float_block((int)v.size(), (int)v.size());
    c->mo_rows[set] = (int)v.size();
}

// 12 orbitals at -3.0, -2.6, ... (0.4 apart), alpha HOMO 4; with open 1 a
// beta set 0.1 higher with its HOMO one lower; with natural 1 occupations.
model *orbital_model(bool open, bool natural)
{
    model *m = create_model();
    calc_data *c = m->calc_data;
    c->nr_mos = 12;
    c->homo_alpha = 4;
    c->homo_beta = open ? 3 : 4;
    std::vector<double> a, b, occ;
    // Index i is shown to the user as number i + 1. Alpha index 4 lies at -1.4 and index 1 at
    // -2.6, just under the -2.5 that bounds the short list. The occupations repeat (three of 2,
    // seven of 0), so several natural orbitals share a level.
    for (int i = 0; i < 12; i++) {
        a.push_back(-3.0 + 0.4 * i);
        b.push_back(-2.9 + 0.4 * i);
        occ.push_back(i < 3 ? 2.0 : i == 3 ? 1.5 : i == 4 ? 0.5 : 0.0);
    }
    set_levels(c, 0, a);
    if (open) set_levels(c, 1, b);
    // Set 4 is what orb_set_index gives for kind 2 with spin 0, the natural case used below.
    if (natural) set_levels(c, 4, occ);
    return m;
}

std::vector<std::string> texts(const orb_list &l)
{
    std::vector<std::string> t;
    for (auto &r : l.rows) t.push_back(r.text);
    return t;
}

// The pixel rows (GL y) at which the diagram drew each level line.
std::vector<float> drawn_levels(const graph_sink &s, int W)
{
    // A level is recognised by its shape alone: one solid, horizontal, two-point segment from x 55
    // to W - 15. If draw_orb_graph changes those columns, this filter has to follow or the click
    // test finds no levels.
    std::vector<float> y;
    for (auto &it : s.items)
        if (it.kind == GRAPH_LINES && it.xy.size() == 4 && it.xy[0] == 55 && it.xy[2] == W - 15 &&
            it.xy[1] == it.xy[3] && it.stipple == 0)
            y.push_back(it.xy[1]);
    return y;
}

}  // namespace

TEST(Orbitals, ListRowsAndMarks)
{
    model *m = orbital_model(false, false);
    orb_list l;
    orb_build_list(m, 0, 0, &l);
    // T = min(11, 4 + 10) = 11, down to the last orbital above -2.5 (number 3)
    std::vector<std::string> want = {"OFF", "Elect. D.", " 12 ", " 11 ", " 10 ", " 9 ",
                                     " 8 ", " 7 ",       " 6 L", " 5 H", " 4 ",  " 3 "};
    EXPECT_EQ(texts(l), want);
    EXPECT_EQ(l.top, 11);
    EXPECT_EQ(l.bot, 2);
    // Rows such as OFF carry a negative orbital and are skipped. The others turn blue from index 5
    // up, the first one above the HOMO.
    for (auto &r : l.rows)
        if (r.orbital >= 0) { EXPECT_EQ(r.blue, r.orbital > 4) << r.text; }
    // full view: every orbital, in descending order
    orb_build_list(m, 1, 0, &l);
    // 12 orbitals plus the two rows OFF and Elect. D.
    EXPECT_EQ(l.rows.size(), 14u);
    EXPECT_EQ(l.rows.back().text, " 1");
    EXPECT_EQ(l.top, 11);
    EXPECT_EQ(l.bot, 0);
    destroy_model(m);
}

TEST(Orbitals, OpenShellListAndSpinMarks)
{
    model *m = orbital_model(true, false);
    orb_list l;
    orb_build_list(m, 0, 0, &l);
    EXPECT_EQ(l.rows[2].text, "Spin D.");
    EXPECT_EQ(orb_row_of(&l, ORB_SPIN_DENSITY), 2);
    // The list was built with alpha marks; this call rewrites the texts in place. Rows are then
    // found through orb_row_of, because the extra Spin D. row shifts every orbital down by one.
    orb_mark_spin(m, &l, 1);
    // alpha HOMO/LUMO (5, 6) lose their marks; beta HOMO 4 and LUMO 5 get them
    EXPECT_EQ(l.rows[orb_row_of(&l, 5)].text, " 6  ");
    EXPECT_EQ(l.rows[orb_row_of(&l, 4)].text, " 5 L");
    EXPECT_EQ(l.rows[orb_row_of(&l, 3)].text, " 4 H");
    destroy_model(m);
}

// A click on each level the diagram drew selects the orbital drawn there,
// whichever set is shown; the label then names that orbital.
TEST(Orbitals, ClickSelectsTheLevelDrawnUnderThePointer)
{
    struct {
        bool open, natural;
        int kind, spin;
    } cases[] = {{false, false, 0, 0}, {true, false, 0, 1}, {false, true, 2, 0}};
    const int W = 150, H = 500;
    for (auto &c : cases) {
        SCOPED_TRACE(c.kind * 10 + c.spin);
        model *m = orbital_model(c.open, c.natural);
        // Neither the mapping nor the click takes a set as argument, so kind and spin must be in
        // the display options before either is called.
        disp_opt *d = m->calc_data->disp_opt;
        d->orb_kind = c.kind;
        d->orb_spin = c.spin;
        orb_list l;
        orb_build_list(m, 0, c.spin, &l);
        orb_level_map map = orb_diagram_map(m, &l, H);
        const float *e = m->calc_data->mo_energy[orb_set_index(c.kind, c.spin)];
        // the mapping computed here: 35 + (e - bottom)/(top - bottom)(H - 80)
        double bottom = c.natural ? 2 : -2.5, top = c.natural ? 0 : e[l.top];
        // Natural sets run from 2 at the bottom to 0 at the top: occupation 2 is drawn at y 35 and
        // occupation 0 at 35 + 420 = 455. For the alpha set the range is -2.5 to 1.4, so the HOMO
        // at -1.4 lies at 35 + 1.1/3.9 * 420, about 153.5.
        EXPECT_DOUBLE_EQ(map.bottom, bottom);
        EXPECT_DOUBLE_EQ(map.top, top);
        graph_sink s;
        draw_orb_graph(&s, m, plot, W, H, map);
        std::vector<float> ys = drawn_levels(s, W);
        ASSERT_FALSE(ys.empty());
        int clicked = 0;
        for (float y : ys) {
            // the orbital whose level is drawn at y
            int want = -1;
            // The lowest listed index wins when several orbitals share a level, which is what the
            // click is expected to return for equal occupations.
            for (int i = 0; i < 12 && want < 0; i++)
                if (std::fabs(35 + (e[i] - bottom) / (top - bottom) * (H - 80) - y) < 0.01 &&
                    orb_row_of(&l, i) >= 0)
                    want = i;
            if (want < 0) continue;
            // Drawn rows count from the bottom and pointer rows from the top, hence H minus y.
            // Rounding moves the pointer up to half a pixel off the line, so the click has to
            // tolerate that. Column 80 lies within the level lines, which span 55 to 135.
            int got = orb_diagram_click(m, &l, W, H, 80, H - (int)std::lround(y));
            EXPECT_EQ(got, want) << "level at " << y;
            EXPECT_EQ(d->orb_on_grid, want);
            EXPECT_EQ(l.rows[orb_row_of(&l, got)].orbital, want);
            graph_sink after;
            draw_orb_graph(&after, m, plot, W, H, map);
            bool named = false;
            // The blank after the number matters: without it "Orbital#1" would also match the
            // label of orbital 12.
            for (auto &it : after.items)
                named |= it.text.rfind("Orbital#" + std::to_string(want + 1) + " ", 0) == 0;
            EXPECT_TRUE(named);
            clicked++;
        }
        // Drawn lines that match no listed level are skipped above, so this lower bound keeps the
        // test from passing with nothing clicked.
        EXPECT_GE(clicked, c.natural ? 1 : 5);
        // outside the diagram's columns nothing is chosen
        EXPECT_EQ(orb_diagram_click(m, &l, W, H, 25, H - (int)std::lround(ys[0])), -1);
        EXPECT_EQ(orb_diagram_click(m, &l, W, H, W - 10, H - (int)std::lround(ys[0])), -1);
        destroy_model(m);
    }
}

// The diagram is 150 wide unless an orbital's text under it (at x 7, 7 to
// spare) needs more; every set read counts, the beta one too.
TEST(Orbitals, DiagramIsWideEnoughForEveryOrbitalsText)
{
    auto six = [](const std::string &t) { return 6 * (int)t.size(); };
    auto one = [](const std::string &t) { return (int)t.size(); };
    const std::string closed_widest = "Orbital#5  E= -1.400 Eh (-38.096 eV) HOMO";
    const std::string beta_widest = "Orbital#4  E=-20.500 Eh (-557.834 eV) HOMO";
    model *m = orbital_model(false, true);
    // The text has 41 characters, so the width is 14 + 246 = 260. At one pixel each it would need
    // only 55, and the minimum of 150 applies.
    EXPECT_EQ(orb_diagram_width(m, six), 14 + 6 * (int)closed_widest.size());
    EXPECT_EQ(orb_diagram_width(m, one), 150);
    EXPECT_EQ(orb_diagram_width(m, nullptr), 150);
    destroy_model(m);
    m = orbital_model(true, false);
    // -20.500 still fits the energy column, but its eV value is one character longer than the
    // alpha HOMO's, giving 42 characters and 266 pixels. Only a scan that includes the beta set
    // finds it.
    m->calc_data->mo_energy[1][3] = -20.5f;  // the beta HOMO
    EXPECT_EQ(orb_diagram_width(m, six), 14 + 6 * (int)beta_widest.size());
    destroy_model(m);
    // With no orbitals, no measuring function or no model there is no text to measure, and each
    // case falls back to 150.
    m = create_model();
    EXPECT_EQ(orb_diagram_width(m, six), 150);
    destroy_model(m);
    EXPECT_EQ(orb_diagram_width(nullptr, six), 150);
}

TEST(Orbitals, ZoomAndViews)
{
    model *m = orbital_model(false, false);
    disp_opt *d = m->calc_data->disp_opt;
    orb_list l;
    orb_build_list(m, 0, 0, &l);
    const int H = 500;
    double top = m->calc_data->mo_energy[0][11], bottom = -2.5;
    // The range comes from the press and release rows, 100 and 200; the motion at 150 leaves no
    // trace in it. The lower pointer position gives the lower bound: row 200 is about -0.04 and
    // row 100 about 0.89.
    orb_zoom_press(m, 60, 100);
    orb_zoom_motion(m, 60, 150);
    orb_zoom_release(m, &l, H, 60, 200);
    // the value of row y (from the top): top - (y - 45)/(H - 80)(top - bottom)
    EXPECT_NEAR(d->orb_range[0], top - (200 - 45) / 420.0 * (top - bottom), 1e-5);
    EXPECT_NEAR(d->orb_range[1], top - (100 - 45) / 420.0 * (top - bottom), 1e-5);
    EXPECT_EQ(orb_view_pressed(m, 0), 0);
    EXPECT_EQ(d->orb_range[0], 0);
    orb_level_map map = orb_diagram_map(m, &l, H);
    EXPECT_DOUBLE_EQ(map.bottom, -2.5);
    EXPECT_EQ(orb_view_pressed(m, 1), 1);
    // The mapping takes its limits from the list, so the list must be rebuilt in full view first;
    // the bottom then becomes the lowest orbital's -3.0 instead of -2.5.
    orb_build_list(m, 1, 0, &l);
    map = orb_diagram_map(m, &l, H);
    EXPECT_FLOAT_EQ((float)map.bottom, -3.0f);
    EXPECT_FLOAT_EQ((float)map.top, m->calc_data->mo_energy[0][11]);
    destroy_model(m);
}

TEST(Orbitals, IsovalueRules)
{
    // A setting of 1 gives ln 2 * 0.1, about 0.069, for an orbital, and a value some 67 times
    // smaller for the spin density.
    EXPECT_NEAR(orb_iso_level(1.0, 3), std::log(2.0) * 0.1, 1e-12);
    EXPECT_NEAR(orb_iso_level(1.0, ORB_SPIN_DENSITY), std::log(2.0) * 0.0015, 1e-12);
    model *m = orbital_model(true, false);
    disp_opt *d = m->calc_data->disp_opt;
    orb_window_state w;
    orb_window_state_init(&w);
    orb_adjustment a;
    // The window state remembers the previous choice, so each call below depends on the one before
    // it and the order cannot be changed.
    orb_list_selected(&w, m, ORB_OFF, &a);  // the very first choice resets
    EXPECT_EQ(a.reset, 1);
    EXPECT_EQ(d->orb_sel, -1);
    orb_list_selected(&w, m, 4, &a);  // orbital 5 after OFF
    EXPECT_EQ(a.reset, 1);
    EXPECT_NEAR(d->iso_level, std::log(1.5) * 0.1, 1e-12);
    EXPECT_EQ(a.elepot_sensitive, 0);
    EXPECT_DOUBLE_EQ(a.lower, 1e-5);
    EXPECT_DOUBLE_EQ(a.page_size, 0.005);
    // Differs from the default of about 0.0405, so a reset would show.
    d->iso_level = 0.02;
    orb_list_selected(&w, m, 5, &a);  // orbital 6 keeps the user's value
    EXPECT_EQ(a.reset, 0);
    EXPECT_DOUBLE_EQ(d->iso_level, 0.02);
    orb_list_selected(&w, m, ORB_OFF, &a);
    EXPECT_EQ(a.reset, 0);
    orb_list_selected(&w, m, ORB_SPIN_DENSITY, &a);
    EXPECT_EQ(a.reset, 1);
    EXPECT_NEAR(d->iso_level, std::log(1.5) * 0.0015, 1e-12);
    EXPECT_EQ(a.elepot_sensitive, 0);
    EXPECT_DOUBLE_EQ(a.step, 1e-6);
    EXPECT_EQ(a.page_size, -1);
    orb_list_selected(&w, m, ORB_DENSITY, &a);
    EXPECT_EQ(a.elepot_sensitive, 1);
    EXPECT_DOUBLE_EQ(a.lower, 1e-6);
    EXPECT_EQ(d->orb_on_grid, ORB_DENSITY);
    // a second window starts from "none yet"
    orb_window_state other;
    orb_window_state_init(&other);
    orb_list_selected(&other, m, 7, &a);
    EXPECT_EQ(a.reset, 1);
    destroy_model(m);
}

TEST(Orbitals, InterpolationItemsSelectWhatTheyName)
{
    EXPECT_EQ(orb_interpolation_of_item("None"), 1);
    EXPECT_EQ(orb_interpolation_of_item("Linear "), 2);
    EXPECT_EQ(orb_interpolation_of_item("Log"), 3);
    EXPECT_EQ(orb_interpolation_of_item("Other"), 0);
}

TEST(Orbitals, GridResolutionAndCrossSections)
{
    model *m = orbital_model(false, false);
    disp_opt *d = m->calc_data->disp_opt;
    d->mo_grid = create_mo_grid();
    // The box sides are 9, 11 and 13, all different, so a mixed-up axis would give a wrong step.
    for (int k = 0; k < 3; k++) {
        m->bbox_min[k] = -4 - k;
        m->bbox_max[k] = 5 + k;
        d->grid_fraction[k] = 1;
    }
    // Switched on only to see that a new resolution switches it off again.
    d->elepot_on = 1;
    ASSERT_EQ(orb_set_grid_resolution(m, 50), 1);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(d->mo_grid->points[k], 50);
        EXPECT_EQ(d->mo_grid->cells[k], 49);
        EXPECT_DOUBLE_EQ(d->mo_grid->step[k], (9.0 + 2 * k) / 49);
    }
    EXPECT_EQ(d->elepot_on, 0);
    EXPECT_EQ(d->mo_grid->mapped_min, 9999999.9);
    EXPECT_EQ(orb_set_grid_resolution(m, 1), 0);
    EXPECT_EQ(orb_set_grid_resolution(m, 102), 0);
    orb_set_grid_resolution(m, 30);
    orb_cross_section(m, 0, 1.0);
    EXPECT_EQ(d->mo_grid->cells[0], 29);
    // Half of 29 cells is 14.5, cut down to 14.
    orb_cross_section(m, 0, 0.5);
    EXPECT_EQ(d->mo_grid->cells[0], 14);
    // The test made this grid, so it destroys it and clears the pointer before the model goes,
    // leaving no dangling pointer behind.
    destroy_mo_grid(d->mo_grid);
    d->mo_grid = nullptr;
    destroy_model(m);
}

TEST(Orbitals, SetButtonsAndWindowToggle)
{
    model *m = orbital_model(true, true);
    disp_opt *d = m->calc_data->disp_opt;
    // For these five buttons the set equals 2 * kind + spin, which is also the button's value.
    // Sets 2 and 3 can be chosen although this model fills only 0, 1 and 4.
    struct {
        int val, spin, kind, set;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 1}, {2, 0, 1, 2}, {3, 1, 1, 3}, {4, 0, 2, 4}};
    for (auto &c : cases) {
        orb_set_chosen(m, c.val);
        EXPECT_EQ(d->orb_spin, c.spin);
        EXPECT_EQ(d->orb_kind, c.kind);
        EXPECT_EQ(orb_set_index(d->orb_kind, d->orb_spin), c.set);
    }
    // Values a user might have left; toggling the window must replace all three.
    d->orb_sel = d->orb_on_grid = 3;
    d->iso_level = 0.07;
    orb_adjustment a;
    orb_window_toggled(m, &a);
    EXPECT_EQ(d->orb_sel, ORB_OFF);
    EXPECT_EQ(d->orb_on_grid, ORB_OFF);
    EXPECT_NEAR(d->iso_level, std::log(1.5) * 0.1, 1e-12);
    EXPECT_EQ(a.reset, 1);
    EXPECT_DOUBLE_EQ(a.page, 0.005);
    destroy_model(m);
}
