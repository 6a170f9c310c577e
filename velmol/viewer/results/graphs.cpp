/*
 * Records the result windows' plots as pixel items in a graph_sink. The expose routines choose the
 * range to show; while a band is dragged they draw the whole range dimmed first, then the banded
 * range in full colour. The draw routines they call take range and colour as given and read the
 * colour's alpha as a pass flag: the dimmed pass leaves out the frame and axes. The history graph
 * and the potential legend are drawn in one pass. Drawing can also write to the model: the history
 * graph may set the current step, and nmr_expose ends with nmr_store_shown_range.
 */
#include "velmol/viewer/results/graphs.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstring>

#include "velmol/viewer/results/nmr_spectrum.h"

namespace velmol {

using namespace velmol;

namespace {

const float red[4] = {1, 0, 0, 1};

// The sink's colours have three components, while items take four, so this adds an alpha of 1.
void fore(const graph_sink *s, float out[4])
{
    for (int k = 0; k < 3; k++) out[k] = s->colours.fore[k];
    out[3] = 1;
}

void disabled(const graph_sink *s, float out[4])
{
    for (int k = 0; k < 3; k++) out[k] = s->colours.disabled[k];
    out[3] = 1;
}

// A pixel value as an int without overflow for curves far off the plot.
int pixel(double v)
{
    // The negated test also catches NaN, which fails the comparison and so becomes -1000000
    // instead of reaching the int cast, where it would be undefined.
    if (!(v > -1e6)) return -1000000;
    if (v > 1e6) return 1000000;
    return (int)v;
}

// Ticks at x(v) for v = 0, +-step ... within (lo, hi), drawn where
// min_x < x < max_x.
template <class F>
void axis_ticks(graph_sink *s, const float c[4], double lo, double hi, int step, F x_of, double min_x,
                double max_x, float y_top, float y_bottom)
{
    // graph_tick_step returns 0 for a range too short to carry ticks; nothing is drawn then.
    if (step < 100) return;
    // at most a few thousand ticks however far the range reaches
    int guard = 0;
    if (hi > 0)
        for (double v = 0; v < hi && guard < 4000; v += step, guard++) {
            double x = x_of(v);
            if (x > min_x && x < max_x) graph_line(s, c, 1, (float)x, y_top, (float)x, y_bottom);
        }
    // guard runs on from the positive side, so the limit of 8000 still leaves this side 4000
    // steps. When the range spans 0, the tick at 0 is recorded twice in the same place.
    if (lo < 0)
        for (double v = 0; v > lo && guard < 8000; v -= step, guard++) {
            double x = x_of(v);
            if (x > min_x && x < max_x) graph_line(s, c, 1, (float)x, y_top, (float)x, y_bottom);
        }
}

// The two points are opposite corners in either order, so a band may be dragged in any direction.
void dotted_loop(graph_sink *s, float x1, float y1, float x2, float y2)
{
    const float white[4] = {1, 1, 1, 1};
    graph_item &it = graph_add(s, GRAPH_LOOP, white, 1);
    it.stipple = 1;
    it.xy = {x1, y1, x2, y1, x2, y2, x1, y2};
}

}  // namespace

// The view borrows the model's arrays and points at its current-step field, so writing through cur
// changes the model. Without calculation data, or for an unknown kind, cur is null and steps is 0.
// A trajectory has steps but no energies.
history_view history_of(model *m, int kind)
{
    history_view h = {nullptr, nullptr, 0, nullptr};
    if (!m || !m->calc_data) return h;
    calc_data *c = m->calc_data;
    switch (kind) {
        case HISTORY_PATH:
            h = {c->path_energy, c->path_dos, c->path_steps, &c->path_cur};
            break;
        case HISTORY_SCAN:
            h = {c->scan_energy, c->scan_value, c->scan_steps, &c->scan_cur};
            break;
        case HISTORY_OPT:
            h = {c->opt_energy, nullptr, c->opt_steps, &c->opt_cur};
            break;
        case HISTORY_TRAJ:
            h = {nullptr, nullptr, c->traj_steps, &c->traj_cur};
            break;
        default:
            break;
    }
    return h;
}

// Spreads the steps evenly from x = 105 to W - 20, the ends of the step axis. With W = 525 and n =
// 5, step 2 lies at 2 * 400 / 4 + 105 = 305. A single step sits at 105, which also avoids dividing
// by n - 1 = 0.
int history_step_x(int W, int n, int i)
{
    if (n <= 1) return 105;
    return (int)((float)i * (float)(W - 125) / (float)(n - 1) + 105.0f);
}

void draw_history_graph(graph_sink *s, model *m, int kind, const float colour[4], int W, int H)
{
    history_view hv = history_of(m, kind);
    // This test must come before cur is read: views that have energies also have a cur, but an
    // empty view has neither.
    if (!hv.energy || hv.steps <= 0 || kind == HISTORY_TRAJ) return;
    int n = hv.steps;
    // -1 stands for "no step chosen yet" and becomes the last step, stored in the model and not
    // just used for this drawing.
    if (*hv.cur == -1) *hv.cur = n - 1;
    int k = *hv.cur;
    double emax = -99999999, emin = 99999999;
    for (int j = 0; j < n; j++) {
        emax = std::max(emax, hv.energy[j]);
        emin = std::min(emin, hv.energy[j]);
    }
    float fg[4];
    fore(s, fg);
    graph_line(s, fg, 1, 95, 25, 95, (float)(H - 35));
    graph_line(s, fg, 1, 95, 25, 90, 25);
    graph_line(s, fg, 1, 95, (float)(H - 35), 90, (float)(H - 35));
    graph_text(s, fg, 4, 22, graph_format("%13lf Eh", emin));
    graph_text(s, fg, 4, (float)(H - 38), graph_format("%13lf Eh", emax));
    const char *title = kind == HISTORY_OPT ? "Cycle %d Energy:" : "Step %d Energy:";
    graph_text(s, fg, 4, (float)(H - 59), graph_format(title, k + 1));
    if (k >= 0 && k < n) {
        graph_text(s, fg, 4, (float)(H - 74), graph_format("%13lf Eh ", hv.energy[k]));
        if (kind != HISTORY_OPT) {
            graph_text(s, fg, 4, (float)(H - 89), kind == HISTORY_PATH ? "DOS:" : "Scan value:");
            if (hv.second) graph_text(s, fg, 4, (float)(H - 104), graph_format("%13lf", hv.second[k]));
        }
    }
    graph_line(s, fg, 1, 105, 20, (float)(W - 20), 20);
    graph_line(s, fg, 1, 105, 20, 105, 15);
    graph_text(s, fg, 103, 6, "1");
    graph_line(s, fg, 1, (float)(W - 20), 20, (float)(W - 20), 15);
    graph_text(s, fg, (float)(W - 25), 6, graph_format("%d", n));
    // Every tenth step gets a double-width tick; j counts from 0, so j = 9 is step 10.
    for (int j = 0; j < n; j++) {
        float x = (float)history_step_x(W, n, j);
        graph_line(s, fg, (j + 1) % 10 == 0 ? 2.0f : 1.0f, x, 20, x, 15);
    }
    // All energies equal: the curve lies on the middle of the axis.
    auto y_of = [&](double e) {
        if (emax == emin) return (float)(25 + (H - 60) / 2.0);
        // The highest energy maps to H - 35 and the lowest to 25, the ends of the energy axis.
        // With H = 200, emin gives 165 - 140 = 25.
        return (float)((H - 35) + (e - emax) / (emax - emin) * (H - 60));
    };
    // The strip must be filled completely before the points are added, because the next graph_add
    // may invalidate this reference.
    graph_item &strip = graph_add(s, GRAPH_STRIP, colour, 1);
    for (int j = 0; j < n; j++) {
        strip.xy.push_back((float)history_step_x(W, n, j));
        strip.xy.push_back(y_of(hv.energy[j]));
    }
    for (int j = 0; j < n; j++) {
        graph_item &p = graph_add(s, GRAPH_POINTS, j == k ? red : colour, 5);
        p.xy = {(float)history_step_x(W, n, j), y_of(hv.energy[j])};
    }
}

// Finds a tick distance that is a multiple of 100, starting with about q intervals and trying
// fewer until one is at least 100 wide. For an extent of 200 and q = 6, the quotients 33, 40, 50
// and 66 all round down to 0, then q = 2 gives 100. An extent of 1000 with q = 3 gives 333, so
// 300. The result is 0 when even one interval is below 100, or when q is not positive.
int graph_tick_step(double extent, int q)
{
    if (q <= 0) return 0;
    long e = extent > (double)INT_MAX ? INT_MAX : (extent < 0 ? 0 : (long)extent);
    int step;
    do {
        step = (int)(100 * ((e / q) / 100));
        q--;
    } while (q > 0 && step == 0);
    return step;
}

// Draws sticks, then the envelope, then the frame with its texts. An empty or reversed range draws
// nothing at all, not even the frame, since the mapping divides by both extents.
void draw_freq_graph(graph_sink *s, const model *m, const float colour[4], int W, int H, const freq_ranges &r)
{
    if (!m || !m->calc_data || !m->calc_data->disp_opt) return;
    if (r.ymax <= r.ymin || r.xmax <= r.xmin) return;
    const calc_data *c = m->calc_data;
    const disp_opt *d = c->disp_opt;
    spectrum_lines l;
    freq_line_data(m, &l);
    double y0 = freq_y_zero(r, H);
    int top = H - 35;
    float sel_col[4] = {1, 0, 0, colour[3]};
    int arrow_x = -1;
    if (d->freq_peaks) {
        for (size_t i = 0; i < l.centre.size(); i++) {
            double f = l.centre[i];
            if (f < r.xmin || f > r.xmax) continue;
            // Both ends are clamped to the plot area, so a peak above the range is cut at the top
            // and a zero level outside it moves to the nearer edge. With H = 400, a height mapped
            // to 900 is drawn to 365.
            int y1 = std::max(22, std::min(top, pixel(freq_y_of(r, H, l.height[i]))));
            int y2 = std::max(22, std::min(top, pixel(y0)));
            int X = pixel(freq_x_of(r, W, f));
            bool sel = (int)i == d->vib_sel;
            graph_line(s, sel ? sel_col : colour, sel ? 2.0f : 1.0f, (float)X, (float)y1, (float)X,
                       (float)y2);
            // A selected stick shorter than 10 pixels is easily missed, so an arrow under the axis
            // marks it. The arrow itself waits for the full pass at the end.
            if (sel && std::abs(y1 - y2) < 10) arrow_x = X;
        }
    }
    double D = d->freq_half_width;
    if (D > 0 && W > 100) {
        // One sample per pixel column, but never finer than 0.01. With W = 900 and a range of 0 to
        // 4000 the step is 5, giving 801 samples. W > 100 keeps the divisor positive.
        double step = std::max((r.xmax - r.xmin) / (W - 100), 0.01);
        graph_item *strip = nullptr;
        int state = 0;  // 0 inside, 1 above the top, 2 below the floor
        for (long i = 0;; i++) {
            // Computed from the index instead of by repeated addition, so rounding errors do not
            // build up along the curve.
            double f = r.xmin + i * step;
            if (f > r.xmax) break;
            int X = pixel(freq_x_of(r, W, f));
            int Y = pixel(freq_y_of(r, H, lorentz_sum(l, f, D, 20)));
            int now = Y > top ? 1 : (Y <= 21 ? 2 : 0);
            if (now != 0) {
                // Leaving the plot area ends the strip with a point on the edge that was crossed.
                // Samples outside add nothing, so the curve is broken into separate strips.
                if (state == 0 && strip) {
                    strip->xy.push_back((float)X);
                    strip->xy.push_back(now == 1 ? (float)top : 22.0f);
                }
                strip = nullptr;
            } else {
                if (!strip) {
                    // The pointer stays valid because no other item is added while a strip is
                    // open. On coming back from outside, the strip starts on the edge it left by,
                    // as state still holds the previous sample's side.
                    strip = &graph_add(s, GRAPH_STRIP, colour, 1);
                    if (state != 0) {
                        strip->xy.push_back((float)X);
                        strip->xy.push_back(state == 1 ? (float)top : 22.0f);
                    }
                }
                strip->xy.push_back((float)X);
                strip->xy.push_back((float)Y);
            }
            state = now;
        }
    }
    // An alpha of 0.5 is what plot_colours gives the dimmed pass; the frame and texts then come
    // from the full pass alone.
    if (colour[3] == 0.5f) return;
    float fg[4], dis[4];
    fore(s, fg);
    disabled(s, dis);
    bool sqm = d->sqm_modes != 0;
    graph_text(s, fg, 15, (float)(H - 15), sqm ? "Scaled Vibrational Spectrum" : "Vibrational Spectrum");
    // The selection is checked against the line list as well as nr_vib, because the lines may come
    // from the SQM set.
    if (d->vib_sel >= 0 && d->vib_sel < c->nr_vib && d->vib_sel < (int)l.centre.size()) {
        static const char *const what[3] = {"IR-Intesity", "Raman-Intensity", "VCD-Intensity"};
        int k = d->freq_graph >= 0 && d->freq_graph <= 2 ? d->freq_graph : 0;
        std::string fmt =
            std::string("Mode#%d (%s") + (sqm ? " - SQM" : "") + ") Frequency=%7.3f " + what[k] + "=%7.3f";
        char label[16];
        // The precision limits the read to the label field's own size, so a label that fills it
        // without a terminator is not overrun.
        std::snprintf(label, sizeof label, "%.*s", (int)sizeof c->vib[0].label, c->vib[d->vib_sel].label);
        char buf[256];
        std::snprintf(buf, sizeof buf, fmt.c_str(), d->vib_sel + 1, label, l.centre[d->vib_sel],
                      l.height[d->vib_sel]);
        graph_text(s, fg, (float)(W - 380), (float)(H - 15), buf);
    }
    graph_text(s, fg, (float)(W - 380), (float)(H - 30), "INFRARED");
    graph_text(s, c->has_raman ? fg : dis, (float)(W - 320), (float)(H - 30), "RAMAN");
    graph_text(s, c->has_vcd ? fg : dis, (float)(W - 275), (float)(H - 30), "VCD");
    if (c->has_raman) {
        // Distances of the box's left and right edges from the right border, one pair per spectrum
        // kind. They enclose the texts placed at W - 380, W - 320 and W - 275, so moving a text
        // means changing its pair.
        static const int frame[3][2] = {{382, 325}, {322, 280}, {277, 250}};
        int k = d->freq_graph >= 0 && d->freq_graph <= 2 ? d->freq_graph : 0;
        graph_item &box = graph_add(s, GRAPH_LOOP, fg, 1);
        float a = (float)(W - frame[k][0]), b = (float)(W - frame[k][1]);
        box.xy = {a, (float)(H - 33), b, (float)(H - 33), b, (float)(H - 20), a, (float)(H - 20)};
    }
    graph_line(s, fg, 1, 55, 22, 55, (float)top);
    graph_line(s, fg, 1, 55, 22, 50, 22);
    graph_text(s, fg, 10, 19, graph_format("%7.2f", r.ymin));
    graph_line(s, fg, 1, 55, (float)top, 50, (float)top);
    graph_text(s, fg, 10, (float)(H - 38), graph_format("%7.2f", r.ymax));
    // The zero level gets its own mark only when it lies more than 7 pixels above the axis foot at
    // 22, which keeps its label off the minimum's label.
    if (y0 > 29 && y0 < 1e6) {
        graph_line(s, fg, 1, 55, (float)y0, 50, (float)y0);
        graph_text(s, fg, 10, (float)(pixel(y0) - 3), graph_format("%7.2f", 0.0));
    }
    graph_line(s, fg, 1, 65, 22, (float)(W - 25), 22);
    graph_line(s, fg, 1, 65, 22, 65, 17);
    graph_text(s, fg, 35, 8, graph_format("%7.2f", r.xmin));
    graph_line(s, fg, 1, (float)(W - 35), 22, (float)(W - 35), 17);
    graph_text(s, fg, (float)(W - 45), 8, graph_format("%7.2f", r.xmax));
    double extent = r.xmax - r.xmin;
    // The quotient is limited before the cast, since a double beyond int range cannot be
    // converted. An extent of 3500 gives q = 35 and a tick every 100; below 100, q is 0 and there
    // are no ticks.
    int q = extent / 100 > INT_MAX ? INT_MAX : (int)(extent / 100);
    axis_ticks(
        s, fg, r.xmin, r.xmax, graph_tick_step(extent, q), [&](double v) { return freq_x_of(r, W, v); }, 65,
        W - 35, 22, 17);
    if (arrow_x >= 0) draw_arrow(s, sel_col, 2, 0, (float)arrow_x, 17);
}

// Draws one stick per atom of the selected element, the summed envelope and, at full alpha, the
// axis and texts. Without a selected element or shieldings the range collapses to 0 and just the
// frame remains.
void draw_nmr_graph(graph_sink *s, const model *m, const float colour[4], int W, int H, double lo, double hi)
{
    if (!m || !m->calc_data || !m->calc_data->disp_opt) return;
    const disp_opt *d = m->calc_data->disp_opt;
    int elem = nmr_selected_element(m);
    if (elem < 0 || !m->calc_data->nmr_shielding) lo = hi = 0;
    double range = hi - lo == 0 ? 1 : hi - lo;
    // Shielding grows to the left: hi lies at x = 65 and lo at W - 35. nmr_expose inverts this
    // same mapping for a dragged band, so the two must change together.
    auto x_of = [&](double v) { return (W - 35) - (v - lo) / range * (W - 100); };
    if (elem >= 0 && m->calc_data->nmr_shielding) {
        double g = d->nmr_half_width;
        int Hc = nmr_crowding(m, elem, g);
        // Scales by the crowding so that overlapping lines fit. With H = 355 and Hc = 3, a line of
        // height 1 rises 100 pixels, and a sum of 3 reaches y = 320, which is H - 35.
        double height = (H - 55) / (double)Hc;
        spectrum_lines l;
        nmr_line_data(m, elem, &l);
        int picked = m->pick_atoms[0];
        float sel_col[4] = {1, 0, 0, colour[3]};
        for (int i = 0; i < m->nr_atoms; i++) {
            if (m->atom_type[i] != elem) continue;
            double v = m->calc_data->nmr_shielding[i];
            if (v < lo - 1e-4 || v > hi + 1e-4) continue;
            float x = (float)x_of(v);
            graph_line(s, i == picked ? sel_col : colour, 1, x, 20, x, (float)(height + 20));
            if (i == picked) draw_arrow(s, sel_col, 2, 0, x, 15);
        }
        if (g > 0) {
            double w = W - 100 == 0 ? 1 : W - 100;
            double step = std::max(range / w, 1e-4);
            int top = H - 35;
            graph_item *strip = nullptr;
            bool above = false;
            // Sampling starts 10 steps before lo and ends 10 steps after hi, so the curve runs
            // past both ends of the range instead of stopping on them.
            double u0 = lo - 10 * step;
            for (long i = 0;; i++) {
                double u = u0 + i * step;
                if (u > hi + 10 * step) break;
                double y = 20 + lorentz_sum(l, u, g, 20) * height;
                float x = (float)x_of(u);
                // Samples at or above the top are not drawn. The open strip is closed on the top
                // edge, and above makes the next strip begin there.
                if (y >= top) {
                    if (strip) strip->xy.insert(strip->xy.end(), {x, (float)top});
                    strip = nullptr;
                    above = true;
                    continue;
                }
                if (!strip) {
                    strip = &graph_add(s, GRAPH_STRIP, colour, 1);
                    if (above) strip->xy.insert(strip->xy.end(), {x, (float)top});
                }
                above = false;
                strip->xy.insert(strip->xy.end(), {x, (float)y});
            }
        }
    }
    if (colour[3] < 1) return;
    float fg[4];
    fore(s, fg);
    graph_text(s, fg, 15, (float)(H - 15), "NMR Spectrum");
    if (elem >= 0 && m->calc_data->nmr_shielding) {
        double v = m->calc_data->nmr_shielding[m->pick_atoms[0]] - d->nmr_ref;
        std::string shown = graph_format("%.3f", v);
        // A tiny negative difference such as -0.0003 would print as "-0.000"; setting it to 0
        // drops the sign.
        if (shown == "-0.000") v = 0;
        char sym[3] = {(char)std::toupper((unsigned char)config_elements.config_name[elem][0]),
                       config_elements.config_name[elem][1], 0};
        // A one-letter symbol is stored with a blank second character, which is cut off here.
        if (sym[1] == ' ') sym[1] = 0;
        graph_text(s, fg, (float)(W - 380), (float)(H - 15),
                   graph_format("%s Atoms (Selected value=%.3f)", sym, v));
    }
    const float axis[4] = {0.2f, 1, 0.2f, 1};
    graph_line(s, axis, 1, 55, 20, (float)(W - 25), 20);
    graph_line(s, axis, 1, 65, 20, 65, 15);
    graph_text(s, axis, 35, 6, graph_format("%7.2f", hi - d->nmr_ref));
    graph_line(s, axis, 1, (float)(W - 35), 20, (float)(W - 35), 15);
    graph_text(s, axis, (float)(W - 45), 6, graph_format("%7.2f", lo - d->nmr_ref));
    axis_ticks(s, axis, lo, hi, graph_tick_step(hi - lo, (W - 100) / 100), x_of, 95, W - 40, 20, 15);
}

// s and homo count from 0, while the text counts from 1. Energies are shown in hartree and eV:
// -0.5 Eh gives -13.606 eV. For natural orbitals value is an occupancy and is not converted.
std::string orb_level_text(int s, float value, int natural, int homo)
{
    std::string t = natural
                        ? graph_format("Orbital#%d  Occupancy=%7.3f", s + 1, value)
                        : graph_format("Orbital#%d  E=%7.3f Eh (%7.3f eV)", s + 1, value, value * 27.211383);
    if (s == homo) t += " HOMO";
    if (s == homo + 1) t += " LUMO";
    return t;
}

// Measures the level text of every orbital in every set that exists, so the width suits whichever
// one is selected later. The 7 on each side matches the x = 7 at which draw_orb_graph places that
// text; 150 is the lower limit.
int orb_diagram_width(const model *m, int (*text_width)(const std::string &text))
{
    int width = 150;
    if (!m || !m->calc_data || !text_width) return width;
    const calc_data *c = m->calc_data;
    for (int set = 0; set < MO_SETS; ++set) {
        const float *e = c->mo_energy[set];
        if (!e) continue;
        const int natural = set == orb_set_index(2, 0);
        const int homo =
            set == orb_set_index(0, 1) || set == orb_set_index(1, 1) ? c->homo_beta : c->homo_alpha;
        for (int i = 0; i < c->nr_mos; ++i)
            width = std::max(width, 7 + text_width(orb_level_text(i, e[i], natural, homo)) + 7);
    }
    return width;
}

void draw_orb_graph(graph_sink *s, const model *m, const float colour[4], int W, int H,
                    const orb_level_map &map)
{
    if (!m || !m->calc_data || !m->calc_data->disp_opt) return;
    const calc_data *c = m->calc_data;
    const disp_opt *d = c->disp_opt;
    const float *e = c->mo_energy[orb_set_index(d->orb_kind, d->orb_spin)];
    // A set that is not there falls back to set 0, so levels can still be drawn.
    if (!e) e = c->mo_energy[0];
    static const char *const kinds[3] = {"Molecular", "Localized", "Natural"};
    int kind = d->orb_kind >= 0 && d->orb_kind <= 2 ? d->orb_kind : 0;
    const char *spin = c->mo_energy[1] ? (d->orb_spin ? "Beta" : "Alpha") : "Closed Shell";
    graph_text(s, colour, 7, (float)(H - 15), "Energy Levels");
    graph_text(s, colour, 7, (float)(H - 30), graph_format("%s %s Orbitals", kinds[kind], spin));
    int sh = d->orb_on_grid;
    int homo = d->orb_spin ? c->homo_beta : c->homo_alpha;
    if (e && sh >= 0 && sh < c->nr_mos) {
        graph_text(s, colour, 7, 10, orb_level_text(sh, e[sh], map.natural, homo));
    }
    // Red follows alpha, so the selected level is at half brightness in the dimmed pass.
    float hl[4] = {colour[3], 0, 0, colour[3]};
    double lo = std::min(map.bottom, map.top), hi = std::max(map.bottom, map.top);
    if (e)
        for (int i = 0; i < c->nr_mos; i++) {
            // The small tolerance keeps levels that lie exactly on the ends of the map from being
            // lost to rounding.
            if (e[i] < lo - 1e-5 || e[i] > hi + 1e-5) continue;
            float y = (float)orb_level_y(map, e[i]);
            graph_line(s, i == sh ? hl : colour, i == sh ? 2.0f : 1.0f, 55, y, (float)(W - 15), y);
        }
    // The selected level is drawn a second time so that it lies over close neighbours drawn after
    // it in the loop.
    if (e && sh >= 0 && sh < c->nr_mos && e[sh] >= lo - 1e-5 && e[sh] <= hi + 1e-5) {
        float y = (float)orb_level_y(map, e[sh]);
        graph_line(s, hl, 2, 55, y, (float)(W - 15), y);
    }
    if (colour[3] < 1) return;
    float fg[4];
    fore(s, fg);
    graph_line(s, fg, 1, 55, 30, 55, (float)(H - 40));
    graph_line(s, fg, 1, 52, 35, 55, 35);
    graph_text(s, fg, 10, 32, graph_format("%7.3f", map.bottom));
    graph_line(s, fg, 1, 52, (float)(H - 45), 55, (float)(H - 45));
    graph_text(s, fg, 10, (float)(H - 48), graph_format("%7.3f", map.top));
    // The dotted zero line marks where energies change sign, so it is left out for occupancies and
    // for ranges that do not span 0.
    if (!map.natural && map.top > 0 && map.bottom < 0) {
        float y0 = (float)orb_level_y(map, 0);
        graph_item &z = graph_add(s, GRAPH_LINES, fg, 1);
        z.stipple = 1;
        z.xy = {47, y0, (float)(W - 15), y0};
        // The zero label goes left only if it is more than 9 pixels from both end labels. With H =
        // 300 and zero at y = 40 it is 5 from the lower one, so a plain "0" is put at the right
        // instead.
        if (y0 - 35 > 9 && (H - 45) - y0 > 9)
            graph_text(s, fg, 10, y0 - 3, graph_format("%7.3f", 0.0));
        else
            graph_text(s, fg, (float)(W - 12), y0 - 4, "0");
    }
}

void draw_elepot_legend(graph_sink *s, const mo_grid *g, int W, int H, double lo, double hi,
                        void (*colour_of)(double value, double range, double minimum, float rgb[3]))
{
    float fg[4];
    fore(s, fg);
    double r = hi - lo;
    // The hit marker needs a positive range, since its position divides by it.
    if (g && g->hit && r > 0) {
        const float white[4] = {1, 1, 1, 1};
        int x = pixel((g->hit_value - lo) / r * W);
        graph_line(s, white, 1, (float)x, 2, (float)x, (float)H);
        // The value is written only where it stays clear of the two limit labels at the left and
        // right ends.
        if (x > 60 && x < W - 140)
            graph_text(s, fg, (float)(x + 2), 0,
                       graph_format("%.4lf Eh/e (%.4lf V)", g->hit_value, g->hit_value * 27.211383));
    }
    for (int i = 0; i < W; i++) {
        float rgb[4] = {0.5f, 0.5f, 0.5f, 1};
        // Column i stands for lo + i / W * r. With W = 200 and limits of -0.1 and 0.1, column 100
        // is 0. Without a colour function the bar stays grey.
        if (colour_of) colour_of((double)i / W * r + lo, r, lo, rgb);
        graph_line(s, rgb, 1, (float)i, 10, (float)i, (float)H);
    }
    graph_text(s, fg, 5, 0, graph_format("%7.4lf Eh/e", lo));
    graph_text(s, fg, (float)(W - 65), 0, graph_format("%7.4lf Eh/e", hi));
}

namespace {

// The dimmed colour is scaled by dim_factor, but its alpha is fixed at 0.5 because the draw
// routines use that to recognise the pass.
void plot_colours(const graph_sink *s, float full[4], float dim[4], float dim_factor)
{
    for (int k = 0; k < 3; k++) {
        full[k] = s->colours.plot[k];
        dim[k] = s->colours.plot[k] * dim_factor;
    }
    full[3] = 1;
    dim[3] = 0.5f;
}

}  // namespace

void freq_expose(graph_sink *s, const model *m, int W, int H)
{
    const disp_opt *d = m && m->calc_data ? m->calc_data->disp_opt : nullptr;
    if (!d) return;
    float full[4], dim[4];
    plot_colours(s, full, dim, 1.0f / 3);
    if (freq_band_active(d)) {
        freq_ranges cur = freq_current_ranges(m);
        show_rangeXY(s, d->freq_drag[0], d->freq_drag[1], d->freq_drag[2], d->freq_drag[3]);
        draw_freq_graph(s, m, dim, W, H, cur);
        // The band is mapped through the current ranges, the same ones the dimmed pass uses, so
        // what the box encloses is what the full pass shows enlarged.
        draw_freq_graph(s, m, full, W, H, freq_band_ranges(cur, W, H, d->freq_drag));
        return;
    }
    draw_freq_graph(s, m, full, W, H, freq_shown_ranges(m));
}

void nmr_expose(graph_sink *s, model *m, int W, int H)
{
    const disp_opt *d = m && m->calc_data ? m->calc_data->disp_opt : nullptr;
    if (!d) return;
    float full[4], dim[4];
    plot_colours(s, full, dim, 1.0f / 3);
    double start, end;
    if (!nmr_shown_range(m, &start, &end)) {
        // Without a range the empty frame is still drawn, and the store call at the end is
        // skipped.
        draw_nmr_graph(s, m, full, W, H, 0, 0);
        return;
    }
    if (d->nmr_drag[0] != d->nmr_drag[2]) {
        double extent = std::fabs(end - start), w = W - 100;
        // The inverse of the mapping in draw_nmr_graph. With W = 500 and a range of 0 to 200,
        // pixel 165 gives 200 - 100 / 400 * 200 = 150. The pair is sorted afterwards, since the
        // drag may go either way.
        double a = end - (d->nmr_drag[0] - 65) / w * extent;
        double b = end - (d->nmr_drag[2] - 65) / w * extent;
        show_rangeX(s, d->nmr_drag[0], d->nmr_drag[2], H);
        draw_nmr_graph(s, m, dim, W, H, start, end);
        draw_nmr_graph(s, m, full, W, H, std::min(a, b), std::max(a, b));
    } else {
        draw_nmr_graph(s, m, full, W, H, start, end);
    }
    nmr_store_shown_range(m);
}

void orb_expose(graph_sink *s, const model *m, const orb_list *l, int W, int H)
{
    const disp_opt *d = m && m->calc_data ? m->calc_data->disp_opt : nullptr;
    if (!d) return;
    float full[4], dim[4];
    plot_colours(s, full, dim, 0.3f);
    orb_level_map map = orb_diagram_map(m, l, H);
    if (d->orb_drag[1] != d->orb_drag[3] && !map.natural) {
        show_rangeY(s, d->orb_drag[1], d->orb_drag[3], W, H);
        draw_orb_graph(s, m, dim, W, H, map);
        orb_level_map band = map;
        // The drag counts y from the top and the map from the bottom, hence H minus the value.
        // show_rangeY makes this flip itself and so receives the raw pixels.
        double a = orb_level_value(map, H - d->orb_drag[1]);
        double b = orb_level_value(map, H - d->orb_drag[3]);
        band.bottom = std::min(a, b);
        band.top = std::max(a, b);
        draw_orb_graph(s, m, full, W, H, band);
        return;
    }
    draw_orb_graph(s, m, full, W, H, map);
}

void draw_arrow(graph_sink *s, const float colour[4], float width, int kind, float x, float y)
{
    // Returning before graph_add keeps an unknown kind from leaving an item without points in the
    // sink.
    if (kind < 0 || kind > 3) return;
    graph_item &it = graph_add(s, GRAPH_LINES, colour, width);
    // Each shape is three segments: a shaft and two short strokes meeting near its tip. Kinds 0 to
    // 3 point up, down, left and right.
    switch (kind) {
        case 0:
            it.xy = {x + 1, y - 8, x + 1, y + 2, x - 2, y - 2, x + 1, y + 1, x + 4, y - 2, x + 1, y + 1};
            break;
        case 1:
            it.xy = {x + 1, y - 8, x + 1, y + 2, x - 2, y - 5, x + 1, y - 8, x + 4, y - 5, x + 1, y - 8};
            break;
        case 2:
            it.xy = {x - 2, y - 3, x + 8, y - 3, x + 2, y - 6, x - 1, y - 3, x + 2, y, x - 1, y - 3};
            break;
        default:
            it.xy = {x - 2, y - 3, x + 8, y - 3, x + 4, y - 6, x + 7, y - 3, x + 4, y, x + 7, y - 3};
            break;
    }
}

void show_rangeXY(graph_sink *s, float x1, float y1, float x2, float y2)
{
    dotted_loop(s, x1, y1, x2, y2);
}

void show_rangeX(graph_sink *s, float x1, float x2, int H)
{
    dotted_loop(s, x1, 20, x2, (float)(H - 20));
}

void show_rangeY(graph_sink *s, float y1, float y2, int W, int H)
{
    dotted_loop(s, 20, (float)(H - y1), (float)(W - 10), (float)(H - y2));
}

}  // namespace velmol
