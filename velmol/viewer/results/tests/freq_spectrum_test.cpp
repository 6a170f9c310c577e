// The frequencies window's computations: spectra of a results stream whose
// values the test knows, the envelope at every pixel column against
// Lorentzian sums computed here, automatic ranges against closed forms, the
// Raman rule, zoom, Zoom Out, Standardize, clicks, the animation's timing
// rules and Distort's geometry.
#include "velmol/viewer/results/freq_spectrum.h"
#include "velmol/viewer/results/graphs.h"
#include "velmol/viewer/results/tests/test_models.h"

#include "velmol/core/config.h"

#include <glib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

using namespace velmol;
using namespace results_test;

namespace {

const float blue[4] = {0, 0, 1, 1};

struct line {
    double f, ir, raman, vcd;
};

// The modes of the freq job as its generator wrote them.
std::vector<line> freq_job_lines()
{
    std::vector<line> l;
    for (auto &w : expected("freq", "mode"))
        l.push_back({std::atof(w[2].c_str()), std::atof(w[3].c_str()), std::atof(w[4].c_str()),
                     std::atof(w[5].c_str())});
    return l;
}

// The envelope drawn over the shown ranges, checked at every sample column
// against S(f) = sum I D^2/((f - f_j)^2 + D^2) over |f - f_j| <= 20 D.
void check_envelope(model *m, const std::vector<double> &f, const std::vector<double> &I, int W, int H)
{
    freq_ranges r = freq_shown_ranges(m);
    graph_sink s;
    draw_freq_graph(&s, m, blue, W, H, r);
    auto pts = strip_points(s);
    double D = m->calc_data->disp_opt->freq_half_width;
    double d = std::max((r.xmax - r.xmin) / (W - 100), 0.01);
    int inside = 0;
    for (int i = 0;; i++) {
        double x = r.xmin + i * d;
        if (x > r.xmax) break;
        double S = 0;
        for (size_t j = 0; j < f.size(); j++)
            if (std::fabs(x - f[j]) <= 20 * D) S += I[j] * D * D / ((x - f[j]) * (x - f[j]) + D * D);
        double y0 = 22 + (H - 57) * (-r.ymin / (r.ymax - r.ymin));
        int Y = (int)(y0 + S / (r.ymax - r.ymin) * (H - 57));
        int X = (int)((x - r.xmin) / (r.xmax - r.xmin) * (W - 100) + 65);
        if (Y <= 21 || Y > H - 35) continue;
        inside++;
        EXPECT_TRUE(drawn_near(pts, X, Y)) << "column " << X << " expected row " << Y;
    }
    EXPECT_GT(inside, W / 2);
}

model *vib_model(const std::vector<line> &lines, float half_width, int kind)
{
    model *m = create_model();
    calc_data *c = m->calc_data;
    c->nr_vib = (int)lines.size();
    for (size_t i = 0; i < lines.size(); i++) {
        c->vib[i].freq = (float)lines[i].f;
        c->vib[i].ir = (float)lines[i].ir;
        c->vib[i].raman = (float)lines[i].raman;
        c->vib[i].vcd = (float)lines[i].vcd;
    }
    c->disp_opt->freq_half_width = half_width;
    c->disp_opt->freq_graph = kind;
    return m;
}

}  // namespace

TEST(FreqSpectrum, ResultsStreamGivesTheGeneratorsValues)
{
    model *m = read_job("freq");
    ASSERT_NE(m, nullptr);
    std::vector<line> want = freq_job_lines();
    ASSERT_EQ(m->calc_data->nr_vib, (int)want.size());
    for (int k = 0; k < 3; k++) {
        m->calc_data->disp_opt->freq_graph = k;
        spectrum_lines l;
        freq_line_data(m, &l);
        for (size_t i = 0; i < want.size(); i++) {
            EXPECT_NEAR(l.centre[i], want[i].f, 1e-4);
            EXPECT_NEAR(l.height[i], k == 0 ? want[i].ir : k == 1 ? want[i].raman : want[i].vcd, 1e-5);
        }
    }
    destroy_model(m);
}

// IR, Raman and VCD envelopes of the stream at every pixel column, over the
// automatic ranges and over a zoom.
TEST(FreqSpectrum, EnvelopesAtPixelColumnsAreLorentzianSums)
{
    model *m = read_job("freq");
    ASSERT_NE(m, nullptr);
    std::vector<line> want = freq_job_lines();
    double upper;
    freq_init_half_width(m, &upper);
    // closed form: R x 0.0025 over the plain frequencies
    double R = want.back().f - want.front().f;
    EXPECT_NEAR(m->calc_data->disp_opt->freq_half_width, R * 0.0025, 1e-4);
    EXPECT_NEAR(upper, R * 0.005, 1e-4);
    m->calc_data->disp_opt->freq_half_width = 60;  // lines overlap
    std::vector<double> f;
    for (auto &l : want) f.push_back(l.f);
    for (int kind = 0; kind < 3; kind++) {
        SCOPED_TRACE(kind);
        m->calc_data->disp_opt->freq_graph = kind;
        std::vector<double> I;
        for (auto &l : want) I.push_back(kind == 0 ? l.ir : kind == 1 ? l.raman : l.vcd);
        check_envelope(m, f, I, 700, 150);
        m->calc_data->disp_opt->freq_range[0] = 500;
        m->calc_data->disp_opt->freq_range[1] = 1500;
        m->calc_data->disp_opt->int_range[0] = -5;
        m->calc_data->disp_opt->int_range[1] = 30;
        check_envelope(m, f, I, 640, 200);
        freq_zoom_out(m);
    }
    destroy_model(m);
}

// Automatic ranges against closed forms.
TEST(FreqSpectrum, AutomaticRanges)
{
    struct {
        std::vector<line> lines;
        float D;
        int kind;
        double xmin, xmax, ymin, ymax;
    } cases[] = {
        // one line: its height; x +- 7 D
        {{{1000, 40, 0, 0}}, 5, 0, 965, 1035, 0, 40},
        // two equal lines 2 D apart: 1.2 I at each centre
        {{{1000, 10, 0, 0}, {1010, 10, 0, 0}}, 5, 0, 965, 1045, 0, 12},
        // beyond 10 D the neighbour adds nothing
        {{{1000, 10, 0, 0}, {1051, 20, 0, 0}}, 5, 0, 965, 1086, 0, 20},
        // VCD: from the smallest value, started at 10000
        {{{1000, 0, 0, -3}, {2000, 0, 0, 2}}, 5, 2, 965, 2035, -3, 2},
        // half width 0: [0, largest] for IR, [smallest, largest] for VCD
        {{{1000, 7, 0, -1}, {1200, 9, 0, 4}}, 0, 0, 1000, 1200, 0, 9},
        {{{1000, 7, 0, -1}, {1200, 9, 0, 4}}, 0, 2, 1000, 1200, -1, 4},
    };
    for (auto &c : cases) {
        model *m = vib_model(c.lines, c.D, c.kind);
        freq_ranges r = freq_auto_ranges(m);
        EXPECT_NEAR(r.xmin, c.xmin, 1e-9);
        EXPECT_NEAR(r.xmax, c.xmax, 1e-9);
        EXPECT_NEAR(r.ymin, c.ymin, 1e-9);
        EXPECT_NEAR(r.ymax, c.ymax, 1e-5);
        destroy_model(m);
    }
    // one line with half width 0: x widens by 0.1 on each side
    model *m = vib_model({{1500, 3, 0, 0}}, 0, 0);
    freq_ranges r = freq_current_ranges(m);
    EXPECT_NEAR(r.xmin, 1499.9, 1e-9);
    EXPECT_NEAR(r.xmax, 1500.1, 1e-9);
    destroy_model(m);
}

TEST(FreqSpectrum, ClosedFormLorentzian)
{
    spectrum_lines l;
    l.centre = {1000};
    l.height = {8};
    double D = 4;
    EXPECT_DOUBLE_EQ(lorentz_sum(l, 1000, D, 20), 8);
    EXPECT_DOUBLE_EQ(lorentz_sum(l, 1004, D, 20), 4);
    EXPECT_NEAR(lorentz_sum(l, 1012, D, 20), 0.8, 1e-12);
    EXPECT_NEAR(lorentz_sum(l, 1080, D, 20), 8.0 / 401, 1e-12);
    EXPECT_EQ(lorentz_sum(l, 1080.5, D, 20), 0);
    EXPECT_EQ(lorentz_sum(l, 1000, 0, 20), 0);  // no envelope, not 0/0
}

// Half width 0 (the Raman rule sets it): sticks, no envelope, nothing divided by 0.
TEST(FreqSpectrum, ZeroHalfWidthDrawsSticksOnly)
{
    model *m = vib_model({{1000, 7, 0, 0}, {1200, 9, 0, 0}}, 0, 0);
    graph_sink s;
    draw_freq_graph(&s, m, blue, 700, 150, freq_shown_ranges(m));
    EXPECT_EQ(count_kind(s, GRAPH_STRIP), 0);
    int sticks = 0;
    for (auto &it : s.items)
        if (it.kind == GRAPH_LINES && it.rgba[2] == 1 && it.rgba[0] == 0) {
            sticks++;
            for (float v : it.xy) EXPECT_TRUE(std::isfinite(v));
        }
    EXPECT_EQ(sticks, 2);
    destroy_model(m);
}

// Sticks at X = int x(f), from the zero row to the line's height.
TEST(FreqSpectrum, SticksSitAtTheirColumns)
{
    model *m = vib_model({{1000, 10, 0, 0}, {1300, 20, 0, 0}}, 5, 0);
    freq_ranges r = {900, 1400, 0, 25};
    m->calc_data->disp_opt->vib_sel = 1;
    const float plot[4] = {0.25f, 0.5f, 0.75f, 1};
    graph_sink s;
    draw_freq_graph(&s, m, plot, 600, 157, r);
    // x = (f - 900)/500 x 500 + 65; y = 22 + I/25 x 100; the selected one red, width 2
    bool first = false, second = false;
    for (auto &it : s.items) {
        if (it.kind != GRAPH_LINES || it.xy.size() != 4) continue;
        const std::vector<float> &p = it.xy;
        if (it.rgba[0] == 0.25f && it.width == 1 && p[0] == 165 && p[2] == 165 && p[1] == 62 && p[3] == 22)
            first = true;
        if (it.rgba[0] == 1 && it.rgba[1] == 0 && it.width == 2 && p[0] == 465 && p[2] == 465 &&
            p[1] == 102 && p[3] == 22)
            second = true;
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    destroy_model(m);
}

TEST(FreqSpectrum, RamanRuleRemembersPerWindow)
{
    model *m = read_job("freq");
    ASSERT_NE(m, nullptr);
    disp_opt *d = m->calc_data->disp_opt;
    freq_window_state a, b;
    freq_window_state_init(&a);
    freq_window_state_init(&b);
    d->freq_half_width = 12;
    std::string msg;
    // the stream has Raman activities: nothing changes, 12 is remembered
    EXPECT_EQ(freq_kind_selected(&a, m, 1, &msg), -1);
    EXPECT_TRUE(msg.empty());
    EXPECT_EQ(d->freq_graph, 1);
    EXPECT_FLOAT_EQ(d->freq_half_width, 12);
    // all Raman values 0 or 1: the message, half width 0
    for (int i = 0; i < m->calc_data->nr_vib; i++) m->calc_data->vib[i].raman = (float)(i % 2);
    d->freq_half_width = 9;
    EXPECT_EQ(freq_kind_selected(&a, m, 1, &msg), 0);
    EXPECT_EQ(msg, "No Raman intensities found.\nDisplaying a uniform spectrum.");
    EXPECT_EQ(d->freq_half_width, 0);
    // Infrared again: the half width in effect before
    EXPECT_FLOAT_EQ((float)freq_kind_selected(&a, m, 0, &msg), 9);
    EXPECT_FLOAT_EQ(d->freq_half_width, 9);
    // another window remembers nothing of the first
    d->freq_half_width = 3;
    EXPECT_EQ(freq_kind_selected(&b, m, 2, &msg), -1);
    EXPECT_FLOAT_EQ(d->freq_half_width, 3);
    destroy_model(m);
}

TEST(FreqSpectrum, ZoomZoomOutAndStandardize)
{
    model *m = vib_model({{1000, 10, 0, 0}, {2000, 20, 0, 0}}, 10, 0);
    disp_opt *d = m->calc_data->disp_opt;
    const int W = 700, H = 157;
    freq_ranges cur = freq_current_ranges(m);
    // band from (165, 37) to (465, 97) in window pixels (y from the top)
    freq_zoom_press(m, H, 165, 97);
    freq_zoom_motion(m, H, 300, 50);
    EXPECT_TRUE(freq_band_active(d));
    freq_zoom_release(m, W, H, 465, 37);
    EXPECT_FALSE(freq_band_active(d));
    double w = W - 100, h = H - 57;
    EXPECT_NEAR(d->freq_range[0], cur.xmin + 100 / w * (cur.xmax - cur.xmin), 1e-3);
    EXPECT_NEAR(d->freq_range[1], cur.xmin + 400 / w * (cur.xmax - cur.xmin), 1e-3);
    EXPECT_NEAR(d->int_range[0], cur.ymin + (60 - 22) / h * (cur.ymax - cur.ymin), 1e-4);
    EXPECT_NEAR(d->int_range[1], cur.ymin + (120 - 22) / h * (cur.ymax - cur.ymin), 1e-4);
    freq_ranges z = freq_shown_ranges(m);
    EXPECT_NEAR(z.xmin, d->freq_range[0], 1e-9);
    // a release at the press point zooms nothing
    float keep = d->freq_range[0];
    freq_zoom_press(m, H, 200, 80);
    freq_zoom_release(m, W, H, 200, 80);
    EXPECT_EQ(d->freq_range[0], keep);
    freq_zoom_out(m);
    freq_ranges a = freq_shown_ranges(m);
    EXPECT_NEAR(a.xmin, 1000 - 70, 1e-9);
    EXPECT_NEAR(a.xmax, 2000 + 70, 1e-9);
    // Standardize: the limits of freq_axis; a maximum not above its minimum is minimum + 1
    d->freq_standard = 1;
    d->freq_axis[0] = 0;
    d->freq_axis[1] = 3500;
    d->freq_axis[2] = 50;
    d->freq_axis[3] = 20;
    freq_ranges s = freq_shown_ranges(m);
    EXPECT_EQ(s.xmin, 0);
    EXPECT_EQ(s.xmax, 3500);
    EXPECT_EQ(s.ymin, 50);
    EXPECT_EQ(s.ymax, 51);
    destroy_model(m);
}

TEST(FreqSpectrum, ClickSelectsWithinTwoPixels)
{
    model *m = vib_model({{1000, 10, 0, 0}, {2000, 20, 0, 0}}, 10, 0);
    m->calc_data->disp_opt->freq_standard = 1;
    float axis[4] = {500, 2500, 0, 30};
    std::memcpy(m->calc_data->disp_opt->freq_axis, axis, sizeof axis);
    const int W = 700, H = 150;
    // p = (f - 500)/2000 x 600 + 65: 215 and 515
    struct {
        int x, y, hit;
    } cases[] = {{215, 80, 0},  {213, 80, 0}, {217, 80, 0}, {212, 80, -1},
                 {218, 80, -1}, {515, 80, 1}, {517, 23, 1}, {515, 22, -1}};
    for (auto &c : cases) {
        m->calc_data->disp_opt->vib_sel = -1;
        EXPECT_EQ(freq_click(m, W, H, c.x, c.y), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(m->calc_data->disp_opt->vib_sel, c.hit);
    }
    // SQM on: the lines are where the SQM frequencies are drawn
    m->calc_data->disp_opt->sqm_modes = 1;
    m->calc_data->vib[0].sqm_freq = 1500;
    EXPECT_EQ(freq_click(m, W, H, 365, 80), 0);
    destroy_model(m);
}

TEST(FreqSpectrum, AnimationPeriodsAndPhase)
{
    EXPECT_EQ(freq_anim_period_ms(10), 11);
    EXPECT_EQ(freq_anim_period_ms(1), 52);
    EXPECT_EQ(freq_anim_period_ms(100), 2);
    EXPECT_NEAR(vib_phase_step(1), 0.03, 1e-12);
    EXPECT_NEAR(vib_phase_step(10), 0.03 * std::pow(10.0, 0.1), 1e-12);
    model *m = vib_model({{1000, 1, 0, 0}}, 1, 0);
    m->anim_opt->anim_speed = 1;
    disp_opt *d = m->calc_data->disp_opt;
    d->vib_phase = 0.99f;
    d->vib_up = 1;
    vib_phase_advance(m);
    EXPECT_NEAR(d->vib_phase, 1.02, 1e-6);
    EXPECT_EQ(d->vib_up, 0);
    vib_phase_advance(m);
    EXPECT_NEAR(d->vib_phase, 0.99, 1e-6);
    destroy_model(m);
}

// Distort: the build file's atoms equal the coordinates minus the factor
// times the mode (Reverse on), computed here from the generator's values.
TEST(FreqSpectrum, DistortSendsTheDisplacedGeometry)
{
    model *m = read_job("freq");
    ASSERT_NE(m, nullptr);
    disp_opt *d = m->calc_data->disp_opt;
    const int mode = 2;
    EXPECT_EQ(freq_list_selected(m, mode + 1), 1);
    d->distortion = 0.37f;
    d->vib_reverse = 1;
    std::string text, msg;
    ASSERT_EQ(distort_build_text(m, &text, &msg), 1) << msg;
    std::vector<std::vector<double>> coords;
    for (auto &w : expected("freq", "coord"))
        coords.push_back({std::atof(w[2].c_str()), std::atof(w[3].c_str()), std::atof(w[4].c_str())});
    std::vector<std::vector<double>> disp(coords.size());
    for (auto &w : expected("freq", "disp"))
        if (std::atoi(w[1].c_str()) == mode)
            disp[std::atoi(w[2].c_str())] = {std::atof(w[3].c_str()), std::atof(w[4].c_str()),
                                             std::atof(w[5].c_str())};
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "$ident: VLB (VELMol builder file)");
    std::getline(in, line);
    EXPECT_EQ(line, "$coord 0.529177");
    // the stream's coordinates times its factor are Angstrom; the model holds bohr
    const double to_bohr = 0.529177 * 1.88972666351;
    for (size_t i = 0; i < coords.size(); i++) {
        ASSERT_TRUE(std::getline(in, line));
        std::istringstream a(line);
        double x[3];
        std::string sym;
        a >> x[0] >> x[1] >> x[2] >> sym;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(x[k], coords[i][k] * to_bohr - 0.37 * disp[i][k], 1e-6);
        EXPECT_EQ(sym, i < 2 ? "C" : "H");
    }
    // hiding the window unselects the mode: Distort refuses
    freq_window_hidden(m);
    EXPECT_EQ(distort_build_text(m, &text, &msg), 0);
    EXPECT_FALSE(msg.empty());
    EXPECT_EQ(freq_list_selected(m, 0), 0);
    EXPECT_EQ(freq_list_selected(m, m->calc_data->nr_vib + 1), 0);
    EXPECT_EQ(d->vib_sel, -1);
    destroy_model(m);
}

TEST(FreqSpectrum, StandardizeEntriesTakeTheirLeadingNumber)
{
    model *m = vib_model({{1000, 1, 0, 0}}, 1, 0);
    float *axis = m->calc_data->disp_opt->freq_axis;
    freq_axis_entry_changed(m, 1, "2500.5cm");
    freq_axis_entry_changed(m, 3, "");
    freq_axis_entry_changed(m, 2, "-4");
    EXPECT_FLOAT_EQ(axis[1], 2500.5f);
    EXPECT_FLOAT_EQ(axis[3], 0);
    EXPECT_FLOAT_EQ(axis[2], -4);
    // beyond any spectrum (single precision would make 1e308 infinite): refused
    for (const char *refused : {"1e308", "-2e9", "nan", "inf", "1e400"}) {
        std::string message;
        EXPECT_EQ(freq_axis_entry_changed(m, 1, refused, &message), 0) << refused;
        EXPECT_EQ(message, "The value must be a number from -1000000000 to 1000000000.") << refused;
        EXPECT_FLOAT_EQ(axis[1], 2500.5f) << refused;
    }
    destroy_model(m);
}

// Distort hands the text to a new builder through the child runner: the
// builder receives it whole on its standard input, with "-" as its last
// word, and its chatter on standard output never stalls it.
TEST(FreqSpectrum, DistortStartsABuilderWithTheText)
{
    model *m = read_job("freq");
    ASSERT_NE(m, nullptr);
    char tmpl[] = "/tmp/velmol_distort_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string out = dir + "/received.vlb";
    setenv("STUB_BUILDER_OUT", out.c_str(), 1);
    configuration conf;
    conf.builder_path = (std::string(VEL_TESTDATA_DIR) + "/results/stub_builder.sh").c_str();
    conf.builder_param = "--build";
    std::string msg;
    EXPECT_EQ(distort_start(conf, m, &msg), 0);  // no mode selected
    freq_list_selected(m, 4);
    m->calc_data->disp_opt->distortion = 0.5f;
    std::string text;
    ASSERT_EQ(distort_build_text(m, &text, &msg), 1);
    ASSERT_EQ(distort_start(conf, m, &msg), 1) << msg;
    // the safety timeout only turns a hang into a failure (far above what a
    // loaded machine needs)
    bool timed_out = false;
    guint t = g_timeout_add_seconds(
        600,
        [](gpointer p) -> gboolean {
            *static_cast<bool *>(p) = true;
            return FALSE;
        },
        &timed_out);
    guint beat = g_timeout_add(
        20, [](gpointer) -> gboolean { return TRUE; }, nullptr);
    while (access(out.c_str(), F_OK) != 0 && !timed_out) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(beat);
    if (!timed_out) g_source_remove(t);
    EXPECT_FALSE(timed_out);
    std::ifstream f(out);
    std::stringstream got;
    got << f.rdbuf();
    EXPECT_EQ(got.str(), text);
    std::ifstream a(out + ".args");
    std::stringstream args;
    args << a.rdbuf();
    EXPECT_EQ(args.str(), "--build\n-\n");
    // let the runner see the builder's end and release itself
    for (int i = 0; i < 200 && g_main_context_pending(nullptr); i++) g_main_context_iteration(nullptr, FALSE);
    std::string rm = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(rm.c_str()), 0);
    destroy_model(m);
}
