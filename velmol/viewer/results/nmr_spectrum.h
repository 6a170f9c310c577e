// What the NMR window computes: the lines of the selected atom's element,
// the automatic and shown ranges, crowding, the pixel mapping shared by
// drawing and clicks, zoom, the list selection with its half-width
// re-ranging, the reference kinds and the range entries' "%9.4f" round
// trip. State lives in the model's disp_opt and first picked atom, except
// the element of the last list selection, which belongs to the window
// (nmr_window_state).
#ifndef VELMOL_RESULTS_NMR_SPECTRUM_H
#define VELMOL_RESULTS_NMR_SPECTRUM_H

#include <string>

#include "velmol/viewer/results/freq_spectrum.h"
#include "velmol/core/records.h"

namespace velmol {

// Element of the first picked atom, or -1 when none is picked.
int nmr_selected_element(const velmol::model *m);

// Smallest and largest shielding over the atoms of element elem (starting
// from 10000 and -10000). Returns the number of such atoms.
int nmr_element_extremes(const velmol::model *m, int elem, double *lo, double *hi);

// The shieldings of the atoms of element elem, each a line of height 1.
void nmr_line_data(const velmol::model *m, int elem, spectrum_lines *out);

// Automatic range of an element: its extremes, each moved 1 outward when
// they are less than 2 apart. 0 when the element has no atoms.
int nmr_auto_range(const velmol::model *m, int elem, double *start, double *end);

// The range the plot shows: automatic while nmr_range is (0, 0) or was
// taken for another element, else nmr_range. 0 when no atom is selected
// (the plot is then empty and clicks select nothing).
int nmr_shown_range(const velmol::model *m, double *start, double *end);

// What an expose stores: the shown range into nmr_range and the element
// into nmr_sel.
void nmr_store_shown_range(velmol::model *m);

// Crowding H: the largest count of one atom and the later atoms of the
// element within 4 g of it (1 when g is 0).
int nmr_crowding(const velmol::model *m, int elem, double g);

// x(v) = (W - 35) - (v - lo)/(hi - lo)(W - 100): values grow to the left.
double nmr_x_of(int W, double lo, double hi, double v);

// Middle-button zoom at pointer x. The release maps both band ends into
// the shown range; a band of zero width is refused: 0 with *message, the
// range unchanged. Returns 1 when the range was zoomed.
void nmr_zoom_press(velmol::model *m, int x, int y);
void nmr_zoom_motion(velmol::model *m, int x, int y);
int nmr_zoom_release(velmol::model *m, int W, std::string *message);

// Zoom Out: nmr_range = (0, 0).
void nmr_zoom_out(velmol::model *m);

// Button-1 click at (x, y) from the top-left corner: the atom whose line is
// drawn at x or one pixel left of x (the last such atom), or -1. A hit
// makes the atom the first pick and clears the other three.
int nmr_click(velmol::model *m, int W, int x, int y);

// The NMR list's memory of the last selected element, one per window.
struct nmr_window_state {
    int last_element;  // -1 none
};
void nmr_window_state_init(nmr_window_state *w);

// What a list selection asks of the window's widgets.
struct nmr_selection_result {
    int rerange;           // the half-width slider is re-ranged
    double half_width;     // its new value (nmr_half_width is set)
    double upper;          // its new upper bound
    int ref_rewritten;     // the reference entry gets ref_text
    std::string ref_text;  // "%f" of the reference
};

// Row 0 ("OFF") and rows past the last atom leave no atom selected; row r
// selects atom r - 1 and re-ranges the half width for a new element
// (extremes 50 apart when equal, half width a hundredth of the spread).
void nmr_list_selected(nmr_window_state *w, velmol::model *m, int row, nmr_selection_result *out);

// A range entry's text: "%9.4f" of (range end - nmr_ref), end 0 start, 1 end.
std::string nmr_range_entry_text(const velmol::model *m, int end);

// A range entry changed: that end of nmr_range = nmr_ref + the text's
// leading number (0 when none). A range of zero extent, or a number
// results_leading_number refuses, is refused: 0 with *message and the range
// unchanged.
int nmr_range_entry_changed(velmol::model *m, int end, const char *text, std::string *message);

// Rewrites both range entries as the window does (the text into the entry,
// whose changed handler reads it back), so nmr_range ends up rounded to 4
// decimals relative to the reference. The texts go to out[0] and out[1].
void nmr_rewrite_range_entries(velmol::model *m, std::string out[2]);

// The reference entry changed: nmr_ref = its leading number (1); a number
// results_leading_number refuses changes nothing (0, *message).
int nmr_ref_entry_changed(velmol::model *m, const char *text, std::string *message = nullptr);

// A reference kind became active (0 User, 1 Auto, 2 By Selection): sets
// nmr_ref_kind; for Auto and By Selection with an atom selected, *entry_text
// gets "%f" of the new reference and 1 is returned (the window writes it
// into the reference entry, whose handler sets nmr_ref and rewrites the
// range entries); else 0.
int nmr_ref_kind_selected(velmol::model *m, int kind, std::string *entry_text);

}  // namespace velmol

#endif
