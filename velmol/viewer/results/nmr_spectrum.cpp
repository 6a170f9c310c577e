/*
 * Turns the shieldings of one element into spectrum lines and keeps the plot range, the reference
 * and the atom selection in step. The element comes from the first picked atom, and nearly every
 * step starts from it and from nmr_shown_range, which chooses between the automatic range and the
 * stored one. Drawing, clicks and zoom rely on one mapping with 65 pixels free on the left and 35
 * on the right. A zoom runs press, motion, release on nmr_drag. Ranges are stored as absolute
 * shieldings in single precision; only the entry texts are relative to nmr_ref.
 */
#include "velmol/viewer/results/nmr_spectrum.h"
#include "velmol/viewer/results/results_common.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velmol {

using namespace velmol;

namespace {

// The options are tested first, so calc_data is read only when results_options returned something.
// Callers rely on this check before they index the shieldings or types.
bool has_shieldings(const model *m)
{
    return results_options(m) && m->calc_data->nmr_shielding && m->atom_type;
}

std::string format_f(const char *fmt, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

}  // namespace

int nmr_selected_element(const model *m)
{
    if (!m || !m->atom_type) return -1;
    int p = m->pick_atoms[0];
    if (p < 0 || p >= m->nr_atoms) return -1;
    return m->atom_type[p];
}

// With no matching atom lo stays 10000 and hi -10000, an inverted pair, so callers have to look at
// the count unless they know that the element occurs.
int nmr_element_extremes(const model *m, int elem, double *lo, double *hi)
{
    *lo = 10000;
    *hi = -10000;
    if (!has_shieldings(m)) return 0;
    int n = 0;
    for (int i = 0; i < m->nr_atoms; i++) {
        if (m->atom_type[i] != elem) continue;
        double s = m->calc_data->nmr_shielding[i];
        *lo = std::fmin(*lo, s);
        *hi = std::fmax(*hi, s);
        n++;
    }
    return n;
}

void nmr_line_data(const model *m, int elem, spectrum_lines *out)
{
    out->centre.clear();
    out->height.clear();
    if (!has_shieldings(m)) return;
    for (int i = 0; i < m->nr_atoms; i++)
        if (m->atom_type[i] == elem) {
            out->centre.push_back(m->calc_data->nmr_shielding[i]);
            out->height.push_back(1.0);
        }
}

// The widening also guarantees a range with extent: a single line at 30 gives 29 to 31, and
// extremes 30 and 31 give 29 to 32.
int nmr_auto_range(const model *m, int elem, double *start, double *end)
{
    if (nmr_element_extremes(m, elem, start, end) == 0) return 0;
    if (*end - *start < 2) {
        *start -= 1;
        *end += 1;
    }
    return 1;
}

int nmr_shown_range(const model *m, double *start, double *end)
{
    *start = *end = 0;
    int e = nmr_selected_element(m);
    if (e < 0 || !has_shieldings(m)) return 0;
    const disp_opt *d = results_options(m);
    // A stored range belongs to the element in nmr_sel. Picking an atom of another element
    // therefore drops a zoom without clearing nmr_range.
    if ((d->nmr_range[0] == 0 && d->nmr_range[1] == 0) || d->nmr_sel != e)
        return nmr_auto_range(m, e, start, end);
    *start = d->nmr_range[0];
    *end = d->nmr_range[1];
    return 1;
}

// Once stored, the range is no longer the (0, 0) marker, so later calls return it as it is until
// the element changes or the zoom is undone. With nothing to show, the old values stay.
void nmr_store_shown_range(model *m)
{
    double s, e;
    if (!nmr_shown_range(m, &s, &e)) return;
    disp_opt *d = results_options(m);
    d->nmr_range[0] = (float)s;
    d->nmr_range[1] = (float)e;
    d->nmr_sel = nmr_selected_element(m);
}

int nmr_crowding(const model *m, int elem, double g)
{
    // Written as a negation so that a NaN takes this path too.
    if (!(g > 0)) return 1;
    spectrum_lines l;
    nmr_line_data(m, elem, &l);
    int best = 1;
    for (size_t a = 0; a < l.centre.size(); a++) {
        int n = 1;
        // Only later atoms are compared, and n starts at 1 for the atom itself. Lines at 0, 3 and
        // 6 in this order with g = 1 reach 4 to either side: the first counts 2, the second 2, the
        // third 1, so the result is 2.
        for (size_t b = a + 1; b < l.centre.size(); b++)
            if (std::fabs(l.centre[b] - l.centre[a]) <= 4 * g) n++;
        if (n > best) best = n;
    }
    return best;
}

// The caller must pass hi different from lo. With W = 500 and the range 0 to 100, the value 0 lies
// at x 465, 100 at 65 and 25 at 365.
double nmr_x_of(int W, double lo, double hi, double v)
{
    return (W - 35) - (v - lo) / (hi - lo) * (W - 100);
}

void nmr_zoom_press(model *m, int x, int y)
{
    disp_opt *d = results_options(m);
    if (!d) return;
    results_band_press(d->nmr_drag, (float)x, (float)y);
}

void nmr_zoom_motion(model *m, int x, int y)
{
    disp_opt *d = results_options(m);
    if (!d) return;
    results_band_move(d->nmr_drag, (float)x, (float)y);
}

// Takes no pointer position, so the band ends where the last motion left it. The band is closed
// whether or not the zoom was accepted.
int nmr_zoom_release(model *m, int W, std::string *message)
{
    if (message) message->clear();
    disp_opt *d = results_options(m);
    if (!d) return 0;
    double start, end;
    int zoomed = 0;
    if (nmr_shown_range(m, &start, &end)) {
        if (d->nmr_drag[0] == d->nmr_drag[2]) {
            // a zero-width band cannot be shown: the plot keeps its range
            if (message) *message = "The zoom band has no width; the range is unchanged.";
        } else {
            double extent = std::fabs(end - start), w = W - 100;
            // The inverse of nmr_x_of. With W = 500 and 0 to 100 shown, band ends at 165 and 265
            // give 75 and 50; fmin and fmax below store 50 to 75 whichever way the band was
            // dragged.
            double a = end - (d->nmr_drag[0] - 65) / w * extent;
            double b = end - (d->nmr_drag[2] - 65) / w * extent;
            d->nmr_range[0] = (float)std::fmin(a, b);
            d->nmr_range[1] = (float)std::fmax(a, b);
            d->nmr_sel = nmr_selected_element(m);
            zoomed = 1;
        }
    }
    results_band_close(d->nmr_drag);
    return zoomed;
}

void nmr_zoom_out(model *m)
{
    disp_opt *d = results_options(m);
    // (0, 0) is the marker that makes nmr_shown_range compute the automatic range again.
    if (d) d->nmr_range[0] = d->nmr_range[1] = 0;
}

int nmr_click(model *m, int W, int x, int y)
{
    if (y <= 35) return -1;
    double start, end;
    if (!nmr_shown_range(m, &start, &end)) return -1;
    int e = nmr_selected_element(m);
    double extent = std::fabs(end - start);
    int hit = -1;
    for (int i = 0; i < m->nr_atoms; i++) {
        if (m->atom_type[i] != e) continue;
        double s = m->calc_data->nmr_shielding[i];
        // The small margin keeps a line at the very end of the range clickable when rounding to
        // single precision moved the stored end slightly inward.
        if (s < start - 0.00001 || s > end + 0.00001) continue;
        // The cast drops the fraction as the pixel is formed, so a line at 365.7 answers to x 365
        // and 366.
        int t = (int)(W - 35 - (s - start) / extent * (W - 100));
        if (x == t || x == t + 1) hit = i;
    }
    if (hit >= 0) {
        m->pick_atoms[0] = hit;
        m->pick_atoms[1] = m->pick_atoms[2] = m->pick_atoms[3] = -1;
    }
    return hit;
}

void nmr_window_state_init(nmr_window_state *w)
{
    // -1 differs from the elements compared with it, so the first selection sets up the half
    // width.
    w->last_element = -1;
}

void nmr_list_selected(nmr_window_state *w, model *m, int row, nmr_selection_result *out)
{
    out->rerange = 0;
    out->half_width = out->upper = 0;
    out->ref_rewritten = 0;
    out->ref_text.clear();
    disp_opt *d = results_options(m);
    if (!d) return;
    if (row < 1 || row > m->nr_atoms || !has_shieldings(m)) {
        // last_element is kept here, so going to "OFF" and back to the same element does not reset
        // the half width.
        m->pick_atoms[0] = -1;
        return;
    }
    int atom = row - 1;
    m->pick_atoms[0] = atom;
    int e = m->atom_type[atom];
    // Another atom of the same element leaves the half width as the user set it.
    if (e != w->last_element) {
        double lo, hi;
        nmr_element_extremes(m, e, &lo, &hi);
        // The atom itself has element e, so the extremes are real values here. A lone line at 30
        // becomes -20 to 80, a spread of 100, hence half width 1 and upper bound 2.
        if (lo == hi) {
            lo -= 50;
            hi += 50;
        }
        double R = hi - lo;
        out->rerange = 1;
        out->half_width = R * 0.01;
        out->upper = R * 0.02;
        d->nmr_half_width = (float)out->half_width;
        w->last_element = e;
    }
    double ref = 0;
    if (d->nmr_ref_kind == 2) {
        ref = m->calc_data->nmr_shielding[atom];
        out->ref_rewritten = 1;
    } else if (d->nmr_ref_kind == 1) {
        // Auto takes the smallest shielding of the element as the reference; hi is only needed for
        // the call.
        double hi;
        nmr_element_extremes(m, e, &ref, &hi);
        out->ref_rewritten = 1;
    }
    // The reference passes through its text, so nmr_ref holds the number the entry displays, to
    // six decimals, and not the unrounded shielding.
    if (out->ref_rewritten) {
        out->ref_text = format_f("%f", ref);
        nmr_ref_entry_changed(m, out->ref_text.c_str());
    }
}

std::string nmr_range_entry_text(const model *m, int end)
{
    const disp_opt *d = results_options(m);
    if (!d) return format_f("%9.4f", 0);
    // A stored end of 30.5 with reference 10 reads "  20.5000".
    return format_f("%9.4f", (double)d->nmr_range[end ? 1 : 0] - d->nmr_ref);
}

int nmr_range_entry_changed(model *m, int end, const char *text, std::string *message)
{
    if (message) message->clear();
    disp_opt *d = results_options(m);
    double typed;
    if (!d || !results_leading_number(text, &typed, message)) return 0;
    // The inverse of nmr_range_entry_text: typing 20.5 with reference 10 stores 30.5.
    float v = (float)(d->nmr_ref + typed);
    int k = end ? 1 : 0;
    // Both ends equal would leave the plot nothing to map its width onto.
    // (0, 0) is not refused: it is the marker of the automatic range.
    if (v == d->nmr_range[1 - k] && v != 0) {
        if (message) *message = "The range start and end must differ; the range is unchanged.";
        return 0;
    }
    d->nmr_range[k] = v;
    return 1;
}

void nmr_rewrite_range_entries(model *m, std::string out[2])
{
    for (int k = 0; k < 2; k++) {
        out[k] = nmr_range_entry_text(m, k);
        // The end is written back before the next one is formatted, so the second entry is checked
        // against the already rounded first.
        nmr_range_entry_changed(m, k, out[k].c_str(), nullptr);
    }
}

int nmr_ref_entry_changed(model *m, const char *text, std::string *message)
{
    if (message) message->clear();
    disp_opt *d = results_options(m);
    double v;
    if (!d || !results_leading_number(text, &v, message)) return 0;
    d->nmr_ref = (float)v;
    return 1;
}

int nmr_ref_kind_selected(model *m, int kind, std::string *entry_text)
{
    disp_opt *d = results_options(m);
    if (!d || kind < 0 || kind > 2) return 0;
    // The kind is kept even when 0 is returned, so nmr_list_selected applies it at the next
    // selection.
    d->nmr_ref_kind = kind;
    int p = m->pick_atoms[0];
    if (kind == 0 || p < 0 || p >= m->nr_atoms || !has_shieldings(m)) return 0;
    double ref;
    if (kind == 2) {
        ref = m->calc_data->nmr_shielding[p];
    } else {
        double hi;
        nmr_element_extremes(m, m->atom_type[p], &ref, &hi);
    }
    std::string t = format_f("%f", ref);
    if (entry_text) *entry_text = t;
    nmr_ref_entry_changed(m, t.c_str());
    return 1;
}

}  // namespace velmol
