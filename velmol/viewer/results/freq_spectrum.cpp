/*
 * Turns a model's vibrational modes into a spectrum and lets the user zoom it, pick modes in it,
 * animate them and send a distorted geometry to the builder. State lives in the model's disp_opt:
 * the axis ranges, the drag box, the half width and the selected mode, so the functions work
 * together through it and not through each other's results. Ranges come first, from the lines or
 * from a zoom; the pixel functions then map through them, and the mouse handlers map back. A click
 * or a list row sets vib_sel, which the distortion needs before it can build its text.
 */
#include "velmol/viewer/results/freq_spectrum.h"
#include "velmol/viewer/results/results_common.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "util/coord_writers.h"
#include "velmol/core/config.h"
#include "velmol/core/glib/child_run.h"
#include "velmol/core/typing.h"

namespace velmol {

using namespace velmol;

// Each line adds a Lorentzian that reaches its full height at the centre and half of it at
// distance g. Lines further away than cutoff * g are skipped: with g = 5 and cutoff 10 a line
// counts up to 50 away, where about 1% of its height is left.
double lorentz_sum(const spectrum_lines &l, double x, double g, double cutoff)
{
    // With g = 0 every term is 0/0 on its own line: no envelope at all.
    if (!(g > 0)) return 0;
    double s = 0, g2 = g * g, lim = cutoff * g;
    for (size_t j = 0; j < l.centre.size(); j++) {
        double d = x - l.centre[j];
        if (std::fabs(d) <= lim) s += g2 / (d * d + g2) * l.height[j];
    }
    return s;
}

// Index i in both vectors is mode i of calc_data, without gaps or sorting; freq_click relies on
// this when it stores the index as vib_sel. A missing model leaves both vectors empty.
void freq_line_data(const model *m, spectrum_lines *out)
{
    out->centre.clear();
    out->height.clear();
    if (!m || !m->calc_data || !m->calc_data->disp_opt) return;
    const calc_data *c = m->calc_data;
    const disp_opt *d = c->disp_opt;
    // nr_vib is clamped at both ends, so a negative count gives no lines and a large one stays
    // inside the vib array.
    int n = c->nr_vib < 0 ? 0 : (c->nr_vib > MAX_VIB ? MAX_VIB : c->nr_vib);
    for (int i = 0; i < n; i++) {
        const vib_record &v = c->vib[i];
        bool sqm = d->sqm_modes != 0;
        double I;
        switch (d->freq_graph) {
            case 1:
                I = sqm ? v.sqm_raman : v.raman;
                break;
            case 2:
                I = sqm ? v.sqm_vcd : v.vcd;
                break;
            default:
                I = sqm ? v.sqm_ir : v.ir;
                break;
        }
        out->centre.push_back(sqm ? v.sqm_freq : v.freq);
        out->height.push_back(I);
    }
}

freq_ranges freq_auto_ranges(const model *m)
{
    freq_ranges r = {0, 0, 0, 0};
    if (!m || !m->calc_data || !m->calc_data->disp_opt) return r;
    const disp_opt *d = m->calc_data->disp_opt;
    spectrum_lines l;
    freq_line_data(m, &l);
    if (l.centre.empty()) return r;
    double fmin = l.centre[0], fmax = l.centre[0], imax = l.height[0], imin = l.height[0];
    for (size_t i = 1; i < l.centre.size(); i++) {
        fmin = std::fmin(fmin, l.centre[i]);
        fmax = std::fmax(fmax, l.centre[i]);
        imax = std::fmax(imax, l.height[i]);
        imin = std::fmin(imin, l.height[i]);
    }
    bool vcd = d->freq_graph == 2;
    if (!vcd) imin = 0;
    double G = d->freq_half_width;
    // Seven half widths of margin keep the flanks of the outermost lines in view: lines from 500
    // to 3500 with G = 7.5 give 447.5 to 3552.5.
    r.xmin = fmin - 7 * G;
    r.xmax = fmax + 7 * G;
    if (G != 0) {
        // The envelope is sampled at the line centres, not along the whole axis. Without VCD the
        // low end starts from 0, so the base line stays in the range; VCD values may have either
        // sign, so there the low end starts high and follows the smallest sample.
        double lo = vcd ? 10000 : 0, hi = -10000;
        for (size_t i = 0; i < l.centre.size(); i++) {
            double s = lorentz_sum(l, l.centre[i], G, 10);
            lo = std::fmin(lo, s);
            hi = std::fmax(hi, s);
        }
        r.ymin = lo;
        r.ymax = hi;
    } else {
        r.ymin = imin;
        r.ymax = imax;
    }
    return r;
}

freq_ranges freq_current_ranges(const model *m)
{
    freq_ranges r = {0, 0, 0, 0};
    if (!m || !m->calc_data || !m->calc_data->disp_opt) return r;
    const disp_opt *d = m->calc_data->disp_opt;
    // Both ends at 0 mean that no zoom is set; int_range is not looked at in that case.
    if (d->freq_range[0] == 0 && d->freq_range[1] == 0) {
        r = freq_auto_ranges(m);
    } else {
        r.xmin = d->freq_range[0];
        r.xmax = d->freq_range[1];
        r.ymin = d->int_range[0];
        r.ymax = d->int_range[1];
    }
    // The pixel functions divide by these extents, so a flat or single-line spectrum is widened: 0
    // to 0 becomes -0.01 to 0.01.
    if (r.ymax - r.ymin < 0.01) {
        r.ymin -= 0.01;
        r.ymax += 0.01;
    }
    if (r.xmax - r.xmin < 0.1) {
        r.xmin -= 0.1;
        r.xmax += 0.1;
    }
    return r;
}

freq_ranges freq_shown_ranges(const model *m)
{
    if (!m || !m->calc_data || !m->calc_data->disp_opt) return freq_ranges{0, 1, 0, 1};
    const disp_opt *d = m->calc_data->disp_opt;
    if (!d->freq_standard) return freq_current_ranges(m);
    freq_ranges r = {d->freq_axis[0], d->freq_axis[1], d->freq_axis[2], d->freq_axis[3]};
    // The typed limits are stored unchecked, so equal or reversed ends are mended here, on a copy:
    // 4000 to 0 is shown as 4000 to 4001.
    if (!(r.xmax > r.xmin)) r.xmax = r.xmin + 1;
    if (!(r.ymax > r.ymin)) r.ymax = r.ymin + 1;
    return r;
}

// The plot starts at pixel 65 and ends at W - 35: with W = 600, xmin falls on 65 and xmax on 565.
double freq_x_of(const freq_ranges &r, int W, double f)
{
    return (f - r.xmin) / (r.xmax - r.xmin) * (W - 100) + 65;
}

// Intensity 0 lies above pixel 22 by the share of the range below zero. Together with freq_y_of
// this puts ymin on 22 and ymax on H - 35.
double freq_y_zero(const freq_ranges &r, int H)
{
    return 22 + (H - 57) * (-r.ymin / (r.ymax - r.ymin));
}

double freq_y_of(const freq_ranges &r, int H, double I)
{
    return freq_y_zero(r, H) + I / (r.ymax - r.ymin) * (H - 57);
}

// Inverse of freq_x_of and freq_y_of. With W = 600 and a range of 0 to 4000, drag ends at 165 and
// 315 give 800 and 2000. The ends are sorted, so the box may be dragged in any direction.
freq_ranges freq_band_ranges(const freq_ranges &r, int W, int H, const float drag[4])
{
    double w = W - 100, h = H - 57;
    double x1 = r.xmin + (drag[0] - 65) / w * (r.xmax - r.xmin);
    double x2 = r.xmin + (drag[2] - 65) / w * (r.xmax - r.xmin);
    double y1 = r.ymin + (drag[1] - 22) / h * (r.ymax - r.ymin);
    double y2 = r.ymin + (drag[3] - 22) / h * (r.ymax - r.ymin);
    freq_ranges b = {std::fmin(x1, x2), std::fmax(x1, x2), std::fmin(y1, y2), std::fmax(y1, y2)};
    return b;
}

int freq_band_active(const disp_opt *d)
{
    return d && d->freq_drag[0] != d->freq_drag[2] && d->freq_drag[1] != d->freq_drag[3];
}

void freq_zoom_press(model *m, int H, int x, int y)
{
    disp_opt *d = results_options(m);
    if (!d) return;
    // The y is flipped because the box is kept in the plot's upward coordinates, which
    // freq_band_ranges expects.
    results_band_press(d->freq_drag, (float)x, (float)(H - y));
}

void freq_zoom_motion(model *m, int H, int x, int y)
{
    disp_opt *d = results_options(m);
    if (!d) return;
    results_band_move(d->freq_drag, (float)x, (float)(H - y));
}

void freq_zoom_release(model *m, int W, int H, int x, int y)
{
    disp_opt *d = results_options(m);
    if (!d) return;
    results_band_move(d->freq_drag, (float)x, (float)(H - y));
    // A band without width or height would give a range of extent 0; such a
    // release zooms nothing.
    if (freq_band_active(d)) {
        // The box is converted through the range in force before the zoom, so a second zoom
        // narrows the first. This must come before the new limits are written and before the box
        // is closed.
        freq_ranges b = freq_band_ranges(freq_current_ranges(m), W, H, d->freq_drag);
        d->freq_range[0] = (float)b.xmin;
        d->freq_range[1] = (float)b.xmax;
        d->int_range[0] = (float)b.ymin;
        d->int_range[1] = (float)b.ymax;
    }
    results_band_close(d->freq_drag);
}

int freq_axis_entry_changed(model *m, int entry, const char *text, std::string *message)
{
    if (message) message->clear();
    disp_opt *d = results_options(m);
    double v;
    // The entries follow the order xmin, xmax, ymin, ymax. Text without a usable number leaves the
    // old limit in place.
    if (!d || entry < 0 || entry >= 4 || !results_leading_number(text, &v, message)) return 0;
    d->freq_axis[entry] = (float)v;
    return 1;
}

void freq_zoom_out(model *m)
{
    disp_opt *d = results_options(m);
    if (!d) return;
    // Clearing freq_range is enough: freq_current_ranges then takes both axes from the lines.
    d->freq_range[0] = d->freq_range[1] = 0;
}

int freq_click(model *m, int W, int H, int x, int y)
{
    disp_opt *d = results_options(m);
    if (!d || y <= 22) return -1;
    freq_ranges r = freq_shown_ranges(m);
    spectrum_lines l;
    freq_line_data(m, &l);
    int hit = -1;
    for (size_t i = 0; i < l.centre.size(); i++) {
        double f = l.centre[i];
        if (f < r.xmin - 0.00001 || f > r.xmax + 0.00001) continue;
        int p = (int)((f - r.xmin) / (r.xmax - r.xmin) * (W - 100) + 65);
        // A line is hit within two pixels on either side; where several overlap, the last mode in
        // the list wins. A miss leaves the current selection alone.
        if (x >= p - 2 && x <= p + 2) hit = (int)i;
    }
    (void)H;
    if (hit >= 0) d->vib_sel = hit;
    return hit;
}

double freq_init_half_width(model *m, double *upper)
{
    disp_opt *d = results_options(m);
    double fmin = 0, fmax = 0;
    if (d) {
        const calc_data *c = m->calc_data;
        for (int i = 0; i < c->nr_vib && i < MAX_VIB; i++) {
            // The first mode seeds both extremes. Frequencies from 500 to 3500 give a half width
            // of 7.5 and an upper limit of 15; a single mode gives 0, which means no envelope.
            if (i == 0 || c->vib[i].freq < fmin) fmin = c->vib[i].freq;
            if (i == 0 || c->vib[i].freq > fmax) fmax = c->vib[i].freq;
        }
    }
    double R = fmax - fmin;
    if (upper) *upper = R * 0.005;
    if (d) d->freq_half_width = (float)(R * 0.0025);
    return R * 0.0025;
}

void freq_window_state_init(freq_window_state *w)
{
    // Negative means that no width is remembered, since 0 is itself a valid width.
    w->remembered_half_width = -1;
}

int freq_has_raman_intensities(const model *m)
{
    if (!m || !m->calc_data) return 0;
    const calc_data *c = m->calc_data;
    bool sqm = c->disp_opt && c->disp_opt->sqm_modes;
    for (int i = 0; i < c->nr_vib && i < MAX_VIB; i++) {
        float v = sqm ? c->vib[i].sqm_raman : c->vib[i].raman;
        // 0 and 1 count as filler values; a single mode with another value is enough to call the
        // intensities real.
        if (v != 0.0f && v != 1.0f) return 1;
    }
    return 0;
}

// Returns the half width the caller should now show, or -1 when it stays as it is or the request
// is refused.
double freq_kind_selected(freq_window_state *w, model *m, int kind, std::string *message)
{
    if (message) message->clear();
    disp_opt *d = results_options(m);
    if (!d || kind < 0 || kind > 2) return -1;
    d->freq_graph = kind;
    if (kind == 1) {
        if (!freq_has_raman_intensities(m)) {
            w->remembered_half_width = d->freq_half_width;
            if (message) *message = "No Raman intensities found.\nDisplaying a uniform spectrum.";
            d->freq_half_width = 0;
            return 0;
        }
        if (w->remembered_half_width < 0) w->remembered_half_width = d->freq_half_width;
        return -1;
    }
    if (w->remembered_half_width >= 0) {
        d->freq_half_width = w->remembered_half_width;
        return w->remembered_half_width;
    }
    return -1;
}

int freq_list_selected(model *m, int row)
{
    disp_opt *d = results_options(m);
    if (!d) return 0;
    // Row 0 stands for no selection, so row 1 is mode 0.
    int sel = row - 1;
    if (sel < 0 || sel >= m->calc_data->nr_vib) sel = -1;
    d->vib_sel = sel;
    return sel >= 0;
}

void freq_window_hidden(model *m)
{
    disp_opt *d = results_options(m);
    if (d) d->vib_sel = -1;
}

int freq_anim_period_ms(int speed)
{
    // Integer division: speed 0 gives 102 ms, 9 gives 12 and 99 gives 3. The speed must not be -1.
    return 100 / (speed + 1) + 2;
}

double vib_phase_step(int speed)
{
    // The tenth root makes the step grow slowly: about 0.038 at speed 10 and 0.048 at 100. Speed 0
    // gives no movement.
    return 0.03 * std::pow((double)speed, 0.1);
}

void vib_phase_advance(model *m)
{
    disp_opt *d = results_options(m);
    if (!d) return;
    double step = vib_phase_step(m->anim_opt ? m->anim_opt->anim_speed : 10);
    d->vib_phase = (float)(d->vib_up ? d->vib_phase + step : d->vib_phase - step);
    // The phase swings between -1 and 1 and may pass an end by up to one step before it turns
    // round.
    if (d->vib_phase > 1) d->vib_up = 0;
    if (d->vib_phase < -1) d->vib_up = 1;
}

int distort_geometry(const model *m, std::vector<double> *xyz, std::string *message)
{
    const disp_opt *d = m && m->calc_data ? m->calc_data->disp_opt : nullptr;
    if (!d) {
        if (message) *message = "Unable to find model object.";
        return 0;
    }
    const calc_data *c = m->calc_data;
    // The button can outlive the selection (the window was hidden): a mode
    // must be selected and exist.
    if (d->vib_sel < 0 || d->vib_sel >= c->nr_vib || d->vib_sel >= MAX_VIB || !c->normal_modes) {
        if (message) *message = "Select a vibration first.";
        return 0;
    }
    double factor = d->vib_reverse ? -d->distortion : d->distortion;
    float **mode = c->normal_modes[d->vib_sel];
    xyz->assign((size_t)m->nr_atoms * 3, 0.0);
    // For example, a distortion of 0.5 and a mode component of 0.2 move that coordinate by 0.1, or
    // by -0.1 when reversed.
    for (int i = 0; i < m->nr_atoms; i++)
        for (int k = 0; k < 3; k++) (*xyz)[3 * i + k] = m->atom_coords[i][k] + factor * mode[i][k];
    return 1;
}

namespace {

// A type name up to its first blank.
std::string type_word(const char *name)
{
    std::string s = name ? name : "";
    size_t b = s.find(' ');
    if (b != std::string::npos) s.resize(b);
    return s;
}

}  // namespace

int distort_build_text(const model *m, std::string *text, std::string *message)
{
    std::vector<double> xyz;
    if (!distort_geometry(m, &xyz, message)) return 0;
    int n = m->nr_atoms;
    // The strings are sized once here, because the pointer arrays below point into them and into
    // xyz; resizing any of them later would leave print_vlb with dangling pointers.
    std::vector<std::string> sym(n), syb(n), uff(n);
    std::vector<const double *> rows(n);
    std::vector<const char *> psym(n), psyb(n), puff(n);
    for (int i = 0; i < n; i++) {
        int e = m->atom_type[i];
        sym[i] = (e >= 0 && e < config_num)
                     ? type_word(std::string(config_elements.config_name[e], 2).c_str())
                     : "XX";
        int s = m->sybyl_type ? m->sybyl_type[i] : 32;
        int u = m->uff_type ? m->uff_type[i] : 0;
        syb[i] = type_word(s >= 0 && s < 33 ? sybyl_config_name[s] : sybyl_config_name[32]);
        uff[i] = type_word(u >= 0 && u < 128 ? uff_config_name[u] : uff_config_name[0]);
        if (uff[i] == "unknown") uff[i] = "  ";
        rows[i] = &xyz[3 * i];
        psym[i] = sym[i].c_str();
        psyb[i] = syb[i].c_str();
        puff[i] = uff[i].c_str();
    }
    // Room is reckoned per bond and per atom plus a fixed part: 3 atoms and 2 bonds give 560
    // bytes.
    size_t cap = 50 * (size_t)m->nr_bonds + 120 * (size_t)n + 100;
    std::vector<char> buf(cap);
    int len = print_vlb(buf.data(), cap, rows.data(), psym.data(), psyb.data(), puff.data(), m->bonds, n,
                        m->nr_bonds);
    if (len < 0) {
        if (message) *message = "Failed to allocate memory for geometry!";
        return 0;
    }
    text->assign(buf.data(), (size_t)len);
    return 1;
}

namespace {

void drop_line(child_run *, const std::string &, int, void *) {}

// distort_start does not keep the run, so it is freed here when the builder ends.
void builder_ended(child_run *run, int, void *)
{
    child_run_free(run);
}

}  // namespace

// Returns as soon as the builder is started, with the geometry passed as its input; a 1 says
// nothing about how the builder fares afterwards.
int distort_start(const configuration &c, const model *m, std::string *message)
{
    std::string text;
    if (!distort_build_text(m, &text, message)) return 0;
    std::string command = c.builder_path + " " + c.builder_param + " -";
    child_run *run =
        child_run_start(command.c_str(), text.data(), text.size(), drop_line, builder_ended, nullptr);
    if (!run) {
        if (message) *message = "Unable to write to builder process' stdin.";
        return 0;
    }
    return 1;
}

}  // namespace velmol
