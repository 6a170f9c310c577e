// What the frequencies window computes: the spectrum's lines and envelope,
// its automatic, zoomed and standard ranges, the pixel mapping that drawing
// and clicks share, the spectrum-kind switch with its Raman rule, the
// vibration animation's period and phase, and Distort's geometry and build
// file. All state lives in the model's disp_opt, except the half width the
// Raman switch remembers, which belongs to the window (freq_window_state).
#ifndef VELMOL_RESULTS_FREQ_SPECTRUM_H
#define VELMOL_RESULTS_FREQ_SPECTRUM_H

#include <string>
#include <vector>

#include "velmol/core/records.h"

namespace velmol {

struct configuration;

// Lines of a spectrum: centres and heights.
struct spectrum_lines {
    std::vector<double> centre;
    std::vector<double> height;
};

// Sum of Lorentzians of half width g (peak height = the line's height) at x,
// over the lines within cutoff x g of x. 0 when g is 0 (no envelope: a zero
// half width is drawn as sticks only).
double lorentz_sum(const spectrum_lines &l, double x, double g, double cutoff);

// Frequency and intensity of every vibration for the chosen kind
// (freq_graph: 0 IR, 1 Raman, 2 VCD), from the SQM set when sqm_modes is set.
void freq_line_data(const velmol::model *m, spectrum_lines *out);

// A plot's x and y ranges.
struct freq_ranges {
    double xmin, xmax, ymin, ymax;
};

// The automatic ranges (x from the lines +- 7 half widths, y from the
// envelope at the line centres with a 10 half-width cut-off), not widened.
freq_ranges freq_auto_ranges(const velmol::model *m);

// The current ranges: automatic while freq_range is (0, 0), else the zoom;
// then widened (y extent below 0.01 by 0.01, x extent below 0.1 by 0.1).
freq_ranges freq_current_ranges(const velmol::model *m);

// What the plot shows when no band is dragged: the standard limits
// freq_axis while freq_standard is set (a maximum not above its minimum
// becomes minimum + 1), else the current ranges.
freq_ranges freq_shown_ranges(const velmol::model *m);

// The pixel mapping of the plot (area W x H): x(f) = (f - lo)/(hi - lo)
// (W - 100) + 65, y(I) = y0 + I/(ihi - ilo)(H - 57), y0 the intensity zero.
double freq_x_of(const freq_ranges &r, int W, double f);
double freq_y_of(const freq_ranges &r, int H, double I);
double freq_y_zero(const freq_ranges &r, int H);

// The ranges a band (freq_drag: pixels, y upward) covers within r, each
// pair ascending.
freq_ranges freq_band_ranges(const freq_ranges &r, int W, int H, const float drag[4]);

// 1 while a zoom band is being dragged (its corners differ in x and in y).
int freq_band_active(const velmol::disp_opt *d);

// Middle-button zoom: press, motion and release at pointer (x, y) counted
// from the top-left corner. The release zooms to the band mapped through
// the current ranges (never the standard ones); a band without extent in x
// or y zooms nothing.
void freq_zoom_press(velmol::model *m, int H, int x, int y);
void freq_zoom_motion(velmol::model *m, int H, int x, int y);
void freq_zoom_release(velmol::model *m, int W, int H, int x, int y);

// A Standardize entry changed: entry 0..3 of freq_axis (frequency from,
// to, intensity from, to) = the text's leading number, 0 when none (1); a
// number results_leading_number refuses changes nothing (0, *message).
int freq_axis_entry_changed(velmol::model *m, int entry, const char *text, std::string *message = nullptr);

// Zoom Out: back to the automatic ranges.
void freq_zoom_out(velmol::model *m);

// Button-1 click at (x, y) from the top-left corner on an area W x H: the
// vibration whose line is drawn within 2 pixels (the last such one), or -1.
// Sets vib_sel when a line is hit.
int freq_click(velmol::model *m, int W, int H, int x, int y);

// The half-width slider of a new window: value R x 0.0025 (R the spread of
// the plain frequencies), upper bound R x 0.005. Sets freq_half_width.
double freq_init_half_width(velmol::model *m, double *upper);

// The Raman switch's memory of the half width, one per window.
struct freq_window_state {
    float remembered_half_width;  // -1 none
};
void freq_window_state_init(freq_window_state *w);

// 1 when the model has Raman intensities (some value other than 0 and 1).
int freq_has_raman_intensities(const velmol::model *m);

// The spectrum kind became active (0 IR, 1 Raman, 2 VCD): sets freq_graph
// and applies the Raman rule. Returns the half width the slider must be set
// to, or -1 to leave it; *message gets the box's text when Raman has no
// intensities (else empty).
double freq_kind_selected(freq_window_state *w, velmol::model *m, int kind, std::string *message);

// List row selected: vib_sel = row - 1 (-1 for "OFF" and rows past the
// last mode). Returns 1 when the distortion controls become sensitive.
int freq_list_selected(velmol::model *m, int row);

// Hiding the window unselects the mode; the distortion controls go
// insensitive with it (so Distort cannot act on a mode that is gone).
void freq_window_hidden(velmol::model *m);

// Animation period 100/(s + 1) + 2 ms and phase step 0.03 s^0.1.
int freq_anim_period_ms(int speed);
double vib_phase_step(int speed);

// One animation step of vib_phase between -1 and +1.
void vib_phase_advance(velmol::model *m);

// Distort: the coordinates (bohr) of every atom displaced by the factor
// (distortion, negated with vib_reverse) along the selected mode of
// normal_modes. 0 with *message when no mode is selected or the model has
// no normal modes.
int distort_geometry(const velmol::model *m, std::vector<double> *xyz, std::string *message);

// The build file handed to the builder: the displaced geometry with the
// model's elements, types and bonds. 0 with *message when Distort cannot
// act.
int distort_build_text(const velmol::model *m, std::string *text, std::string *message);

// Hands the build file to a new builder: "<builder_path> <builder_param> -"
// of the configuration c
// through the child runner, the text written into its standard input
// without blocking the main loop, its output read and dropped (so a
// talkative builder never stalls on a full pipe), the run released when
// the builder has ended. 0 with *message when Distort cannot act or the
// builder cannot be started.
int distort_start(const velmol::configuration &c, const velmol::model *m, std::string *message);

}  // namespace velmol

#endif
