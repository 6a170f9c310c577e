// The NMR window's computations on the nmr job's results stream (shieldings
// the test knows): stick positions, the envelope against Lorentzian sums
// computed here, crowding, ranges, list selection with its per-window
// half-width memory, reference kinds, the "%9.4f" round trip, zoom, clicks
// and the refusal of ranges without extent.
#include "velmol/viewer/results/graphs.h"
#include "velmol/viewer/results/nmr_spectrum.h"
#include "velmol/viewer/results/tests/test_models.h"

#include <cmath>
#include <cstdlib>

using namespace velmol;
using namespace results_test;

namespace {

const float plot[4] = {0.25f, 0.5f, 0.75f, 1};

struct nmr_fixture {
    model *m = read_job("nmr");
    std::vector<double> s;  // the generator's shieldings in atom order
    nmr_window_state w;
    nmr_fixture()
    {
        for (auto &r : expected("nmr", "nmr")) s.push_back(std::atof(r[3].c_str()));
        nmr_window_state_init(&w);
    }
    ~nmr_fixture() { destroy_model(m); }
    disp_opt *d() { return m->calc_data->disp_opt; }
    void select(int row)
    {
        nmr_selection_result r;
        nmr_list_selected(&w, m, row, &r);
    }
};

}  // namespace

TEST(NmrSpectrum, ShieldingsOfTheResultsStream)
{
    nmr_fixture f;
    ASSERT_NE(f.m, nullptr);
    ASSERT_EQ(f.s.size(), 6u);
    for (size_t i = 0; i < f.s.size(); i++) EXPECT_NEAR(f.m->calc_data->nmr_shielding[i], f.s[i], 1e-4);
}

TEST(NmrSpectrum, ListSelectionRerangesTheHalfWidthPerElementAndWindow)
{
    nmr_fixture f;
    nmr_selection_result r;
    nmr_list_selected(&f.w, f.m, 3, &r);  // hydrogen atom 3
    EXPECT_EQ(f.m->pick_atoms[0], 2);
    EXPECT_EQ(r.rerange, 1);
    double R = 31.5 - 27.125;
    EXPECT_NEAR(r.half_width, 0.01 * R, 1e-6);
    EXPECT_NEAR(r.upper, 0.02 * R, 1e-6);
    EXPECT_NEAR(f.d()->nmr_half_width, 0.01 * R, 1e-6);
    // the user's half width stays for another atom of the same element
    f.d()->nmr_half_width = 0.3f;
    nmr_list_selected(&f.w, f.m, 5, &r);
    EXPECT_EQ(r.rerange, 0);
    EXPECT_FLOAT_EQ(f.d()->nmr_half_width, 0.3f);
    // an element with one atom: range 100, half width 1
    nmr_list_selected(&f.w, f.m, 1, &r);
    EXPECT_EQ(r.rerange, 1);
    EXPECT_NEAR(r.half_width, 1.0, 1e-9);
    // "OFF" and rows past the last atom: nothing selected, half width kept
    nmr_list_selected(&f.w, f.m, 0, &r);
    EXPECT_EQ(f.m->pick_atoms[0], -1);
    nmr_list_selected(&f.w, f.m, 7, &r);
    EXPECT_EQ(f.m->pick_atoms[0], -1);
    EXPECT_EQ(r.rerange, 0);
    EXPECT_FLOAT_EQ(f.d()->nmr_half_width, 1.0f);
    // a second window has its own memory: the same hydrogen re-ranges there
    nmr_window_state other;
    nmr_window_state_init(&other);
    nmr_list_selected(&other, f.m, 3, &r);
    EXPECT_EQ(r.rerange, 1);
}

TEST(NmrSpectrum, AutomaticRanges)
{
    nmr_fixture f;
    double a, b;
    f.select(3);
    ASSERT_TRUE(nmr_shown_range(f.m, &a, &b));
    EXPECT_NEAR(a, 27.125, 1e-5);
    EXPECT_NEAR(b, 31.5, 1e-5);
    f.select(1);  // carbon alone: its shielding +- 1
    ASSERT_TRUE(nmr_shown_range(f.m, &a, &b));
    EXPECT_NEAR(a, f.s[0] - 1, 1e-4);
    EXPECT_NEAR(b, f.s[0] + 1, 1e-4);
    f.select(0);  // nothing selected: no range, no lines
    EXPECT_FALSE(nmr_shown_range(f.m, &a, &b));
    EXPECT_EQ(nmr_click(f.m, 700, 300, 100), -1);
}

// Sticks at x(s) of unit height over the crowding, and the envelope at every
// sample against sum g^2/((u - s)^2 + g^2) (h - 55)/H.
TEST(NmrSpectrum, SticksAndEnvelope)
{
    nmr_fixture f;
    f.select(3);
    f.d()->nmr_half_width = 0.1f;
    const int W = 700, H = 205;
    double lo = 26.5, hi = 28.0;
    std::vector<double> hs = {f.s[2], f.s[3], f.s[4], f.s[5]};
    // crowding: 27.125, 27.25, 27.375 lie within 4 g of the first
    EXPECT_EQ(nmr_crowding(f.m, 0, 0.1), 3);
    EXPECT_EQ(nmr_crowding(f.m, 0, 0.0), 1);
    graph_sink s;
    draw_nmr_graph(&s, f.m, plot, W, H, lo, hi);
    double height = (H - 55) / 3.0;
    auto x_of = [&](double v) { return (W - 35) - (v - lo) / (hi - lo) * (W - 100); };
    int sticks = 0;
    for (auto &it : s.items) {
        if (it.kind != GRAPH_LINES || it.xy.size() != 4 || it.xy[1] != 20) continue;
        for (size_t a = 0; a < hs.size(); a++)
            if (hs[a] >= lo && hs[a] <= hi && std::fabs(it.xy[0] - x_of(hs[a])) < 1e-3 &&
                std::fabs(it.xy[3] - (height + 20)) < 1e-3)
                sticks++;
    }
    EXPECT_EQ(sticks, 3);  // 31.5 lies outside the range
    auto pts = strip_points(s);
    double g = (double)0.1f, d = std::max((hi - lo) / (W - 100), 1e-4);
    int inside = 0;
    for (int i = 0;; i++) {
        double u = lo - 10 * d + i * d;
        if (u > hi + 10 * d) break;
        double S = 0;
        for (double v : hs)
            if (std::fabs(u - v) <= 20 * g) S += g * g / ((u - v) * (u - v) + g * g);
        double y = 20 + S * height;
        if (y >= H - 35) continue;
        inside++;
        // the sink holds GL floats
        EXPECT_TRUE(drawn_near(pts, (int)(float)x_of(u), (int)(float)y)) << u;
    }
    EXPECT_GT(inside, 500);
    // wide lines sum above their crowding height: the strip is cut at the top
    f.d()->nmr_half_width = 1.0f;
    EXPECT_EQ(nmr_crowding(f.m, 0, 1.0), 3);
    graph_sink wide;
    draw_nmr_graph(&wide, f.m, plot, W, H, lo, hi);
    bool cut = false;
    for (auto &p : strip_points(wide)) cut |= p.first.second == H - 35;
    EXPECT_TRUE(cut);
    EXPECT_GE(count_kind(wide, GRAPH_STRIP), 2);
}

TEST(NmrSpectrum, ReferenceKinds)
{
    nmr_fixture f;
    f.select(4);  // hydrogen, shielding 27.125
    std::string text;
    EXPECT_EQ(nmr_ref_kind_selected(f.m, 1, &text), 1);  // Auto: smallest of the element
    EXPECT_EQ(text, "27.125000");
    EXPECT_FLOAT_EQ(f.d()->nmr_ref, 27.125f);
    f.select(3);  // Auto follows the element, not the atom
    EXPECT_FLOAT_EQ(f.d()->nmr_ref, 27.125f);
    EXPECT_EQ(nmr_ref_kind_selected(f.m, 2, &text), 1);  // By Selection
    EXPECT_EQ(text, "31.500000");
    EXPECT_FLOAT_EQ(f.d()->nmr_ref, 31.5f);
    nmr_selection_result r;
    nmr_list_selected(&f.w, f.m, 6, &r);  // the reference follows the selection
    EXPECT_EQ(r.ref_text, "27.375000");
    EXPECT_FLOAT_EQ(f.d()->nmr_ref, 27.375f);
    EXPECT_EQ(nmr_ref_kind_selected(f.m, 0, &text), 0);  // User keeps it
    nmr_list_selected(&f.w, f.m, 3, &r);
    EXPECT_EQ(r.ref_rewritten, 0);
    EXPECT_FLOAT_EQ(f.d()->nmr_ref, 27.375f);
    nmr_ref_entry_changed(f.m, "1.5abc");
    EXPECT_FLOAT_EQ(f.d()->nmr_ref, 1.5f);
    nmr_ref_entry_changed(f.m, "none");
    EXPECT_FLOAT_EQ(f.d()->nmr_ref, 0.0f);
    // a number beyond any shift changes neither the reference nor a range end
    nmr_ref_entry_changed(f.m, "2.5");
    for (const char *refused : {"1e308", "nan", "-inf"}) {
        std::string message;
        EXPECT_EQ(nmr_ref_entry_changed(f.m, refused, &message), 0) << refused;
        EXPECT_FALSE(message.empty()) << refused;
        EXPECT_FLOAT_EQ(f.d()->nmr_ref, 2.5f) << refused;
        const float end = f.d()->nmr_range[1];
        EXPECT_EQ(nmr_range_entry_changed(f.m, 1, refused, &message), 0) << refused;
        EXPECT_EQ(f.d()->nmr_range[1], end) << refused;
    }
}

// The entries show the range relative to the reference with "%9.4f"; read
// back, the range is rounded to 4 decimals relative to the reference and
// keeps its place in shielding units when the reference changes.
TEST(NmrSpectrum, RangeEntriesRoundTrip)
{
    nmr_fixture f;
    f.select(3);
    nmr_store_shown_range(f.m);
    nmr_ref_entry_changed(f.m, "1.23456");
    std::string t[2];
    nmr_rewrite_range_entries(f.m, t);
    char want[2][32];
    std::snprintf(want[0], 32, "%9.4f", (double)(float)27.125 - (double)1.23456f);
    std::snprintf(want[1], 32, "%9.4f", (double)(float)31.5 - (double)1.23456f);
    EXPECT_EQ(t[0], want[0]);
    EXPECT_EQ(t[0], "  25.8904");
    EXPECT_EQ(t[1], "  30.2654");
    EXPECT_FLOAT_EQ(f.d()->nmr_range[0], (float)(1.23456f + 25.8904));
    EXPECT_FLOAT_EQ(f.d()->nmr_range[1], (float)(1.23456f + 30.2654));
    // a typed end: reference + its number
    std::string msg;
    EXPECT_EQ(nmr_range_entry_changed(f.m, 1, "3.0", &msg), 1);
    EXPECT_FLOAT_EQ(f.d()->nmr_range[1], (float)(1.23456f + 3.0));
    double a, b;
    ASSERT_TRUE(nmr_shown_range(f.m, &a, &b));
    EXPECT_NEAR(b, 4.23456, 1e-5);
}

TEST(NmrSpectrum, RangesWithoutExtentAreRefused)
{
    nmr_fixture f;
    f.select(3);
    nmr_store_shown_range(f.m);
    std::string msg;
    float start = f.d()->nmr_range[0], end = f.d()->nmr_range[1];
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", (double)start);
    EXPECT_EQ(nmr_range_entry_changed(f.m, 1, text, &msg), 0);
    EXPECT_FALSE(msg.empty());
    EXPECT_EQ(f.d()->nmr_range[1], end);
    // a zoom band of zero width
    nmr_zoom_press(f.m, 300, 80);
    EXPECT_EQ(nmr_zoom_release(f.m, 700, &msg), 0);
    EXPECT_FALSE(msg.empty());
    EXPECT_EQ(f.d()->nmr_range[0], start);
    EXPECT_EQ(f.d()->nmr_range[1], end);
}

TEST(NmrSpectrum, ZoomMapsTheBandIntoTheShownRange)
{
    nmr_fixture f;
    f.select(3);
    const int W = 700;
    nmr_zoom_press(f.m, 165, 80);
    nmr_zoom_motion(f.m, 300, 90);
    std::string msg;
    EXPECT_EQ(nmr_zoom_release(f.m, W, &msg), 1);
    // end - (px - 65)/w x extent, ascending
    double lo = 27.125, hi = 31.5, ext = hi - lo;
    EXPECT_NEAR(f.d()->nmr_range[0], hi - (300 - 65) / 600.0 * ext, 1e-4);
    EXPECT_NEAR(f.d()->nmr_range[1], hi - (165 - 65) / 600.0 * ext, 1e-4);
    nmr_zoom_out(f.m);
    double a, b;
    nmr_shown_range(f.m, &a, &b);
    EXPECT_NEAR(a, lo, 1e-5);
}

// A click at t = int(W - 35 - (s - start)/extent w) or t + 1 picks the atom;
// t - 1, t + 2 and presses within 35 pixels of the top do not.
TEST(NmrSpectrum, ClickPicksAtTheLineOrOneRight)
{
    nmr_fixture f;
    f.select(3);
    f.m->pick_atoms[1] = 4;
    const int W = 700;
    double lo = 27.125, hi = 31.5;
    int t = (int)(W - 35 - (f.s[3] - lo) / (hi - lo) * (W - 100));
    struct {
        int dx, y, hit;
    } cases[] = {{0, 100, 3}, {1, 100, 3}, {-1, 100, -1}, {2, 100, -1}, {0, 36, 3}, {0, 35, -1}};
    for (auto &c : cases) {
        f.m->pick_atoms[0] = 2;
        EXPECT_EQ(nmr_click(f.m, W, t + c.dx, c.y), c.hit) << c.dx << "," << c.y;
    }
    EXPECT_EQ(f.m->pick_atoms[0], 2);  // the last case picked nothing
    nmr_click(f.m, W, t, 100);
    EXPECT_EQ(f.m->pick_atoms[0], 3);
    EXPECT_EQ(f.m->pick_atoms[1], -1);
}

TEST(NmrSpectrum, SelectedValueLabelHasNoNegativeZero)
{
    nmr_fixture f;
    f.select(3);
    f.d()->nmr_ref = 31.5f + 0.0001f;
    graph_sink s;
    draw_nmr_graph(&s, f.m, plot, 700, 200, 27, 32);
    bool found = false;
    for (auto &it : s.items) found |= it.text == "H Atoms (Selected value=0.000)";
    EXPECT_TRUE(found);
}
