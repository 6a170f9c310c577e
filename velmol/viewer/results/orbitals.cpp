/*
 * Builds the rows of the orbital list, maps orbital levels to pixels of the level diagram, and
 * turns selections into settings for the surface. The list has to be built before the diagram is
 * mapped or clicked, since its top and bot give the automatic ranges and clicks accept only listed
 * orbitals. The range, the zoom band and the selection are shared through disp_opt. In orb_range,
 * 0 in both ends stands for the normal view and 1234 in both for the full list; other pairs are
 * taken as a zoom.
 */
#include "velmol/viewer/results/orbitals.h"
#include "velmol/viewer/results/results_common.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace velmol {

using namespace velmol;

namespace {

// Orbitals are indexed from 0 and shown from 1, so orbital 4 is printed as 5.
std::string number_text(const char *fmt, int orbital)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, orbital + 1);
    return buf;
}

// The level values of the set the diagram shows (occupations for the
// natural set); the canonical alpha energies when that set was not read.
const float *shown_levels(const model *m)
{
    // Nothing is checked here, so callers test results_options first. The result can still be null
    // when neither set was read.
    const calc_data *c = m->calc_data;
    const disp_opt *d = c->disp_opt;
    const float *e = c->mo_energy[orb_set_index(d->orb_kind, d->orb_spin)];
    return e ? e : c->mo_energy[0];
}

}  // namespace

// The index into mo_energy: kind 0 gives 0 or 1, kind 1 gives 2 or 3 and kind 2 gives 4, where
// spin does not matter.
int orb_set_index(int kind, int spin)
{
    if (kind == 2) return 4;
    return (kind == 1 ? 2 : 0) + (spin ? 1 : 0);
}

// Rows run from the highest orbital down. The normal view stops at the first canonical energy of
// -2.5 or below; the full view adds the orbitals above and below that stretch. A model without
// data yields an empty list.
void orb_build_list(const model *m, int full_view, int spin, orb_list *out)
{
    out->rows.clear();
    out->top = out->bot = 0;
    if (!m || !m->calc_data) return;
    const calc_data *c = m->calc_data;
    out->rows.push_back({"OFF", ORB_OFF, 0});
    out->rows.push_back({"Elect. D.", ORB_DENSITY, 0});
    if (c->mo_coef[1] && c->mo_energy[1]) out->rows.push_back({"Spin D.", ORB_SPIN_DENSITY, 0});
    int n = c->nr_mos, homo = c->homo_alpha;
    // At most ten orbitals above the highest occupied one: with homo 20, 50 orbitals give T = 30
    // and 25 orbitals give T = 24.
    int T = n - 1 < homo + 10 ? n - 1 : homo + 10;
    out->top = T;
    // Without orbitals, an occupied level or energies, only the rows above remain, and top is not
    // left negative.
    if (n <= 0 || homo < 0 || !c->mo_energy[0]) {
        if (T < 0) out->top = 0;
        return;
    }
    const float *ea = c->mo_energy[0];
    const float *es = spin && c->mo_energy[1] ? c->mo_energy[1] : ea;
    if (full_view)
        for (int i = n - 1; i > T; i--) out->rows.push_back({number_text(" %d", i), i, i > homo});
    int lowest = T;
    // lowest follows the last row added; if not even T passes the energy test, it stays at T.
    for (int i = T; i >= 0 && ea[i] > -2.5f; i--) {
        std::string t = number_text(" %d ", i);
        if (i == homo) t += "H";
        if (i == homo + 1) t += "L";
        out->rows.push_back({t, i, i > homo});
        lowest = i;
    }
    out->bot = lowest;
    if (full_view) {
        for (int i = n - 1; i >= 0; i--) {
            // Skips what the loops above already listed, so an orbital never gets two rows.
            if (orb_row_of(out, i) >= 0) continue;
            if (es[i] <= -2.5f || i < lowest) out->rows.push_back({number_text(" %d", i), i, i > homo});
        }
        // The whole set now counts as listed, which is what the 1234 marker uses for its range.
        out->top = n - 1;
        out->bot = 0;
    }
}

int orb_row_of(const orb_list *l, int orbital)
{
    for (size_t r = 0; r < l->rows.size(); r++)
        if (l->rows[r].orbital == orbital) return (int)r;
    return -1;
}

// The other spin's marks are removed before the new ones are written, and the order matters
// because both can touch the same row. With homo 10 for alpha and 9 for beta, switching to beta
// first blanks rows 10 and 11, then marks 9 as H and 10 as L; reversed, that L would be lost.
void orb_mark_spin(const model *m, orb_list *l, int spin)
{
    if (!m || !m->calc_data) return;
    int homo[2] = {m->calc_data->homo_alpha, m->calc_data->homo_beta};
    int other = spin ? 0 : 1;
    for (int k = 0; k < 2; k++) {
        int r = orb_row_of(l, homo[other] + k);
        // The test for 0 keeps a spin with homo -1 from addressing a row by a negative number;
        // orbitals without a row are skipped.
        if (homo[other] + k >= 0 && r >= 0) l->rows[r].text = number_text(" %d  ", homo[other] + k);
    }
    const char *mark[2] = {" %d H", " %d L"};
    for (int k = 0; k < 2; k++) {
        int r = orb_row_of(l, homo[spin ? 1 : 0] + k);
        if (homo[spin ? 1 : 0] + k >= 0 && r >= 0)
            l->rows[r].text = number_text(mark[k], homo[spin ? 1 : 0] + k);
    }
}

// y counts from the lower edge, with bottom at 35 and top at H - 45. For H = 480 and -2.5 to 0,
// the level -1.25 lies at 35 + 0.5 * 400 = 235. The map must have an extent, which orb_diagram_map
// provides.
double orb_level_y(const orb_level_map &map, double e)
{
    return 35 + (e - map.bottom) / (map.top - map.bottom) * (map.H - 80);
}

// The exact inverse of orb_level_y, used to turn the ends of a zoom band into levels.
double orb_level_value(const orb_level_map &map, double y)
{
    return map.bottom + (y - 35) / (map.H - 80) * (map.top - map.bottom);
}

orb_level_map orb_diagram_map(const model *m, const orb_list *l, int H)
{
    orb_level_map map = {-2.5, 0, H, 0};
    const disp_opt *d = results_options(m);
    if (!d) return map;
    if (d->orb_kind == 2) {
        // Occupations run downwards from 0 at the top to 2 at the bottom, so bottom is the larger
        // number here. This set ignores orb_range.
        map.bottom = 2;
        map.top = 0;
        map.natural = 1;
        return map;
    }
    const float *e = shown_levels(m);
    int n = m->calc_data->nr_mos;
    // Reads as 0 for a missing set or an index outside it, so an empty list cannot lead to a read
    // out of bounds.
    auto level = [&](int i) { return (e && i >= 0 && i < n) ? (double)e[i] : 0.0; };
    if (d->orb_range[0] == 0 && d->orb_range[1] == 0) {
        map.bottom = -2.5;
        map.top = level(l->top);
    } else if (d->orb_range[0] == 1234 && d->orb_range[1] == 1234) {
        map.bottom = level(l->bot);
        map.top = level(l->top);
    } else {
        map.bottom = d->orb_range[0];
        map.top = d->orb_range[1];
    }
    // A range without extent cannot be mapped onto pixels.
    if (!(map.top != map.bottom)) map.top = map.bottom + 1;
    return map;
}

int orb_diagram_click(model *m, const orb_list *l, int W, int H, int x, int y)
{
    disp_opt *d = results_options(m);
    if (!d || x <= 25 || x >= W - 10) return -1;
    const float *e = shown_levels(m);
    if (!e) return -1;
    orb_level_map map = orb_diagram_map(m, l, H);
    // The natural map has bottom above top, so the ends are sorted before the range test.
    double lo = std::fmin(map.bottom, map.top), hi = std::fmax(map.bottom, map.top);
    // Pointer positions count from the top, orb_level_y from the bottom.
    double yg = H - y;
    for (int i = 0; i < m->calc_data->nr_mos; i++) {
        if (e[i] < lo - 0.00001 || e[i] > hi + 0.00001) continue;
        if (orb_row_of(l, i) < 0) continue;
        // A level answers within 2 pixels on either side. Where levels lie close together, the one
        // with the lowest index wins, because the loop returns at once.
        if (std::fabs(yg - orb_level_y(map, e[i])) <= 2) {
            d->orb_sel = d->orb_on_grid = i;
            return i;
        }
    }
    return -1;
}

void orb_zoom_press(model *m, int x, int y)
{
    disp_opt *d = results_options(m);
    if (!d) return;
    results_band_press(d->orb_drag, (float)x, (float)y);
}

void orb_zoom_motion(model *m, int x, int y)
{
    disp_opt *d = results_options(m);
    if (!d) return;
    results_band_move(d->orb_drag, (float)x, (float)y);
}

void orb_zoom_release(model *m, const orb_list *l, int H, int x, int y)
{
    disp_opt *d = results_options(m);
    if (!d) return;
    // The band end is first moved to the release point, so the zoom does not depend on a last
    // motion event.
    results_band_move(d->orb_drag, (float)x, (float)y);
    // A band without height has no range to give, and the natural set keeps its fixed scale.
    if (d->orb_drag[1] != d->orb_drag[3] && d->orb_kind != 2) {
        orb_level_map map = orb_diagram_map(m, l, H);
        // With H = 480 and -2.5 to 0 shown, band ends at y 145 and 245 become 335 and 235 from
        // below, that is -0.625 and -1.25; the stored range is -1.25 to -0.625.
        double a = orb_level_value(map, H - d->orb_drag[1]);
        double b = orb_level_value(map, H - d->orb_drag[3]);
        d->orb_range[0] = (float)std::fmin(a, b);
        d->orb_range[1] = (float)std::fmax(a, b);
    }
    results_band_close(d->orb_drag);
}

int orb_view_pressed(model *m, int full)
{
    disp_opt *d = results_options(m);
    if (!d) return 0;
    // Compared before the flag is overwritten. The range is reset even when the view stays the
    // same, so pressing the active view still undoes a zoom.
    int changed = d->orb_full_view != (full ? 1 : 0);
    d->orb_full_view = full ? 1 : 0;
    d->orb_range[0] = d->orb_range[1] = full ? 1234.0f : 0.0f;
    return changed;
}

double orb_iso_level(double v, int choice)
{
    // A logarithmic scale: v = 0.5 gives ln 1.5 = 0.405, hence a level of about 0.0405, or about
    // 0.00061 for the spin density.
    return std::log(1 + v) * (choice == ORB_SPIN_DENSITY ? 0.0015 : 0.1);
}

void orb_window_state_init(orb_window_state *w)
{
    // -100 stands for no selection yet and makes the next one count as the first.
    w->previous = -100;
}

void orb_list_selected(orb_window_state *w, model *m, int choice, orb_adjustment *out)
{
    *out = orb_adjustment{1e-5, 1.0, 1e-4, 0.005, 0.005, 0, 0};
    disp_opt *d = results_options(m);
    if (!d) return;
    d->orb_sel = d->orb_on_grid = choice;
    if (choice == ORB_DENSITY) *out = orb_adjustment{1e-6, 1.0, 1e-6, 5e-5, -1, 0, 0};
    if (choice == ORB_SPIN_DENSITY) *out = orb_adjustment{1e-5, 1.0, 1e-6, 5e-5, -1, 0, 0};
    bool density = choice == ORB_DENSITY || choice == ORB_SPIN_DENSITY;
    bool first = w->previous == -100;
    // Going from one orbital to another keeps the user's level. It is reset for a density, for the
    // first selection, and on the way from a negative choice to an orbital.
    if (density || first || (choice >= 0 && w->previous < 0)) {
        out->reset = 1;
        d->iso_level = orb_iso_level(0.5, choice);
    }
    // Must follow the test above, which needs the earlier choice.
    w->previous = choice;
    out->elepot_sensitive = choice == ORB_DENSITY;
}

void orb_set_chosen(model *m, int val)
{
    disp_opt *d = results_options(m);
    if (!d || val < 0 || val > 4) return;
    // The inverse of orb_set_index: 3 becomes kind 1 with spin 1, and 4 becomes kind 2 with spin
    // 0. Values outside 0 to 4 change nothing.
    d->orb_spin = (val == 1 || val == 3) ? 1 : 0;
    d->orb_kind = val < 2 ? 0 : (val < 4 ? 1 : 2);
}

void orb_window_toggled(model *m, orb_adjustment *out)
{
    *out = orb_adjustment{1e-5, 1.0, 1e-4, 0.005, -1, 1, 0};
    disp_opt *d = results_options(m);
    if (!d) return;
    d->orb_sel = d->orb_on_grid = ORB_OFF;
    d->iso_level = orb_iso_level(0.5, ORB_OFF);
}

int orb_interpolation_of_item(const char *label)
{
    // The surface builder reads 2 as linear and 3 as logarithmic placement:
    // each item selects the placement its label names.
    if (!label) return 0;
    // Unknown labels and null give 0, which none of the items uses.
    if (!std::strcmp(label, "None")) return 1;
    if (!std::strcmp(label, "Linear ") || !std::strcmp(label, "Linear")) return 2;
    if (!std::strcmp(label, "Log")) return 3;
    return 0;
}

int orb_set_grid_resolution(model *m, int res)
{
    disp_opt *d = results_options(m);
    // At least 2 points are needed, because the step divides by res - 1.
    if (!d || !d->mo_grid || res < 2 || res > MAX_GRID_POINTS) return 0;
    mo_grid *g = d->mo_grid;
    for (int k = 0; k < 3; k++) {
        g->points[k] = res;
        // The stored cross section is carried over to the new resolution: a fraction of 0.5 at 41
        // points gives 20 cells.
        g->cells[k] = (int)((res - 1) * d->grid_fraction[k]);
        g->step[k] = (m->bbox_max[k] - m->bbox_min[k]) / (res - 1);
    }
    d->grid_res = res;
    // The mapped potential is switched off along with the grid change, and its limits become an
    // inverted pair, minimum above maximum, which stands for an empty range.
    d->elepot_on = 0;
    g->mapped_min = 9999999.9;
    g->mapped_max = -9999999.9;
    return 1;
}

void orb_cross_section(model *m, int axis, double value)
{
    disp_opt *d = results_options(m);
    if (!d || axis < 0 || axis > 2) return;
    if (!d->mo_grid) return;
    // Kept so that orb_set_grid_resolution can recompute the cut later. With 61 points, a value of
    // 0.25 leaves 15 cells on this axis.
    d->grid_fraction[axis] = (float)value;
    d->mo_grid->cells[axis] = (int)((d->mo_grid->points[axis] - 1) * value);
}

}  // namespace velmol
