// The plots of the result windows and the potential legend, drawn into a
// recording sink in the area's pixels (origin lower left): the history
// graphs of path, scan and optimisation, the NMR and vibrational spectra,
// the orbital level diagram, the legend, the arrow markers and the dotted
// range rectangles. The window sets up the projection and replays the sink.
#ifndef VELMOL_RESULTS_GRAPHS_H
#define VELMOL_RESULTS_GRAPHS_H

#include "velmol/viewer/results/freq_spectrum.h"
#include "velmol/viewer/results/graph_sink.h"
#include "velmol/viewer/results/orbitals.h"
#include "velmol/core/records.h"

namespace velmol {

// Which history a graph shows (the values of history_kind).
enum { HISTORY_OPT = 0, HISTORY_PATH = 1, HISTORY_SCAN = 2, HISTORY_TRAJ = 3 };

// Energies, count and shown step of a history (null energies when the
// model has none). The shown step is a field of calc_data.
struct history_view {
    const double *energy;
    const double *second;  // path DOS or scan value, null for the optimisation
    int steps;
    int *cur;
};
history_view history_of(velmol::model *m, int kind);

// x of step i on a graph of width W: the whole part of i (W - 125)/(n - 1)
// + 105 in single precision (the click test uses the same); 105 for n = 1.
int history_step_x(int W, int n, int i);

// The energy graph of a history; a shown step of -1 becomes the last step
// and is written back.
void draw_history_graph(graph_sink *s, velmol::model *m, int kind, const float colour[4], int W, int H);

// The tick step of a spectrum axis: 100 x ((extent / q) / 100) in integer
// division, q lowered while the step is 0; 0 when there is no tick step.
int graph_tick_step(double extent, int q);

// The vibrational spectrum over ranges r (sticks when freq_peaks is set,
// the envelope when the half width is above 0, axes and texts unless the
// colour's alpha is exactly 0.5).
void draw_freq_graph(graph_sink *s, const velmol::model *m, const float colour[4], int W, int H,
                     const freq_ranges &r);

// The NMR spectrum of the selected atom's element over [lo, hi].
void draw_nmr_graph(graph_sink *s, const velmol::model *m, const float colour[4], int W, int H, double lo,
                    double hi);

// The text under the level diagram for orbital s of a set: its energy, or
// its occupancy in the natural set, and HOMO or LUMO by the set's highest
// occupied orbital homo.
std::string orb_level_text(int s, float value, int natural, int homo);

// The width the level diagram asks for: its 150 pixels, or more where the
// text of an orbital of a set read (orb_level_text at x 7) would be cut,
// so that every such text is shown whole with 7 pixels to spare.
// text_width gives a text's width in pixels in the diagram's font.
int orb_diagram_width(const velmol::model *m, int (*text_width)(const std::string &text));

// The level diagram with the mapping the window computed (orb_diagram_map).
void draw_orb_graph(graph_sink *s, const velmol::model *m, const float colour[4], int W, int H,
                    const orb_level_map &map);

// The potential legend for the range [lo, hi] of the mapped potential over
// the surface; colour_of gives the colour of a value within the range hi -
// lo from the minimum lo (the surface's colour ramp), grey when null.
void draw_elepot_legend(graph_sink *s, const velmol::mo_grid *g, int W, int H, double lo, double hi,
                        void (*colour_of)(double value, double range, double minimum, float rgb[3]));

// What an expose of each plot draws, composed as the windows do: while a
// zoom band is dragged, the band, the whole plot dimmed (plot colour / 3,
// alpha 0.5; the orbital diagram x 0.3) and the band's part in the plot
// colour; otherwise the plot over its shown ranges. The NMR expose stores
// the range it showed (nmr_range, nmr_sel).
void freq_expose(graph_sink *s, const velmol::model *m, int W, int H);
void nmr_expose(graph_sink *s, velmol::model *m, int W, int H);
void orb_expose(graph_sink *s, const velmol::model *m, const orb_list *l, int W, int H);

// Arrow marker of kind 0 up, 1 down, 2 left, 3 right at (x, y).
void draw_arrow(graph_sink *s, const float colour[4], float width, int kind, float x, float y);

// Dotted white rectangles of a range being dragged.
void show_rangeXY(graph_sink *s, float x1, float y1, float x2, float y2);
void show_rangeX(graph_sink *s, float x1, float x2, int H);
void show_rangeY(graph_sink *s, float y1, float y2, int W, int H);

}  // namespace velmol

#endif
