// What the orbital window computes: the rows of its orbital list, the
// HOMO/LUMO marks, the level diagram's one level-to-pixel mapping (used by
// drawing, clicks and drags alike), the diagram's ranges and zoom, the
// isovalue rules of the list selection, and the grid-resolution and
// cross-section rules of the view grid.
#ifndef VELMOL_RESULTS_ORBITALS_H
#define VELMOL_RESULTS_ORBITALS_H

#include <string>
#include <vector>

#include "velmol/core/records.h"

namespace velmol {

// Choices of the list besides orbitals (as orb_sel holds them).
enum { ORB_OFF = -1, ORB_DENSITY = -2, ORB_SPIN_DENSITY = -3 };

struct orb_row {
    std::string text;
    int orbital;  // ORB_OFF, ORB_DENSITY, ORB_SPIN_DENSITY or the orbital from 0
    int blue;     // drawn blue (above the alpha HOMO)
};

struct orb_list {
    std::vector<orb_row> rows;
    int top;  // "orb_top": highest listed orbital
    int bot;  // "orb_bot": lowest listed orbital
};

// The orbital set of a kind and spin (0 canonical alpha, 1 canonical beta,
// 2 localized alpha, 3 localized beta, 4 natural).
int orb_set_index(int kind, int spin);

// The list rows: "OFF", "Elect. D.", "Spin D." (when the canonical beta set
// was read), then the orbitals. Default view: from the top one
// T = min(nr_mos - 1, homo_alpha + 10) down while the alpha energy is above
// -2.5 Eh, " %d " with "H"/"L" on the alpha HOMO and LUMO. Full view: the
// orbitals above T and those at or below -2.5 Eh (energies of the shown
// spin) are listed too.
void orb_build_list(const velmol::model *m, int full_view, int spin, orb_list *out);

// The row that shows an orbital (or a choice), found by what the row names,
// or -1.
int orb_row_of(const orb_list *l, int orbital);

// Moves the HOMO/LUMO marks to the shown spin: the other spin's HOMO and
// LUMO rows read " %d  ", the shown spin's " %d H" and " %d L".
void orb_mark_spin(const velmol::model *m, orb_list *l, int spin);

// The diagram's mapping between level values and pixel rows (GL y, counted
// upward from the bottom edge): y(e) = 35 + (e - bottom)/(top - bottom)
// (H - 80). For the natural set bottom is occupation 2 and top 0.
struct orb_level_map {
    double bottom, top;
    int H;
    int natural;
};

double orb_level_y(const orb_level_map &map, double e);
double orb_level_value(const orb_level_map &map, double y);

// The mapping the diagram shows: for the natural set occupations 2 to 0;
// otherwise orb_range (0, 0) from -2.5 Eh to the energy of the top listed
// orbital, (1234, 1234) from the bottom to the top listed orbital, else
// orb_range itself.
orb_level_map orb_diagram_map(const velmol::model *m, const orb_list *l, int H);

// Left click at (x, y) from the top-left corner of a W x H diagram: the
// first listed orbital whose level is drawn within 2 pixels of y (x above
// 25 and below W - 10), for any set; -1 when none. Sets orb_sel and
// orb_on_grid on a hit; the window then selects orb_row_of that orbital.
int orb_diagram_click(velmol::model *m, const orb_list *l, int W, int H, int x, int y);

// Middle-button zoom of the diagram (y from the top edge); the release sets
// orb_range to the values of the press and release rows, lower first. A
// release on the press row zooms nothing.
void orb_zoom_press(velmol::model *m, int x, int y);
void orb_zoom_motion(velmol::model *m, int x, int y);
void orb_zoom_release(velmol::model *m, const orb_list *l, int H, int x, int y);

// Default View (0) and Full View (1). Returns 1 when the list must be
// rebuilt (the view changed).
int orb_view_pressed(velmol::model *m, int full);

// The isovalue of the scale's value v: ln(1 + v) x 0.1, or x 0.0015 for
// the spin density.
double orb_iso_level(double v, int choice);

// The isovalue scale's adjustment after a list choice.
struct orb_adjustment {
    double lower, upper, step, page;
    double page_size;  // -1: unchanged
    int reset;         // value set to 0.5 and iso_level reset
    int elepot_sensitive;
};

// The list's memory of the previous choice (-100 none yet), one per window.
struct orb_window_state {
    int previous;
};
void orb_window_state_init(orb_window_state *w);

// A list row was chosen: orb_sel and orb_on_grid, the adjustment's limits,
// the isovalue reset and the potential toggle's sensitivity.
void orb_list_selected(orb_window_state *w, velmol::model *m, int choice, orb_adjustment *out);

// One of the five set buttons became active (val 0 canonical alpha, 1
// canonical beta, 2 localized alpha, 3 localized beta, 4 natural): orb_spin
// and orb_kind follow it; the surface must be rebuilt. The window then moves
// the marks (orb_mark_spin) and computes the grid.
void orb_set_chosen(velmol::model *m, int val);

// The window was shown or hidden: nothing chosen ("OFF"), the isovalue
// scale back to 0.5 (limits into *out) and iso_level = ln(1.5) x 0.1.
void orb_window_toggled(velmol::model *m, orb_adjustment *out);

// Interpolation item to the surface builder's mode: "None" 1, "Linear " 2,
// "Log" 3 (1 midpoint, 2 linear, 3 logarithmic placement). 0 for others.
int orb_interpolation_of_item(const char *label);

// Grid resolution res on all axes: points, cells from grid_fraction, steps
// from the view box. Switches the potential off (the caller hides the
// legend). 0 for a resolution outside 2..101 or a model without grid.
int orb_set_grid_resolution(velmol::model *m, int res);

// A cross-section scale of axis (0..2) moved to value: cells of that axis.
void orb_cross_section(velmol::model *m, int axis, double value);

}  // namespace velmol

#endif
