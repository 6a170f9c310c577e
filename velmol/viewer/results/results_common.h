// Small helpers every result-window computation shares.
#ifndef VELMOL_RESULTS_COMMON_H
#define VELMOL_RESULTS_COMMON_H

#include <cmath>
#include <cstdlib>
#include <string>

#include "util/numbers.h"
#include "velmol/core/records.h"

namespace velmol {

// Main-loop priority of the sources that step the result windows' work
// (animation and playback timers, a grid file read in slices): just below
// GDK's redraws (G_PRIORITY_HIGH_IDLE + 20). A tick that takes longer than
// its period keeps its timer always due; at this priority every window
// still repaints between two ticks, where at the default priority the
// redraws would wait until the animation stops.
enum { RESULTS_TICK_PRIORITY = 130 };

// The display options of a viewer model, or null when it has none.
inline velmol::disp_opt *results_options(const velmol::model *m)
{
    return m && m->calc_data ? m->calc_data->disp_opt : nullptr;
}

// Largest value (sign apart) a plot's entry takes: far beyond any
// frequency, intensity or shift, and far inside single precision.
constexpr double RESULTS_ENTRY_LIMIT = 1.0e9;

// The leading number of an entry's text, 0 when there is none (an entry is
// read at every keystroke, so half-typed text must give a number), into
// *v: 1. A leading number beyond RESULTS_ENTRY_LIMIT, nan or inf is
// refused: 0, *v left alone and the entry's message in *message (when
// given).
inline int results_leading_number(const char *text, double *v, std::string *message = nullptr)
{
    // nan, inf and numbers too large for a double lead the text too: they
    // are refused, not read as no number
    double x = 0;
    if (read_leading_number(text, -RESULTS_ENTRY_LIMIT, RESULTS_ENTRY_LIMIT, &x) != TYPED_OK) {
        if (message) *message = typed_number_message("The value", -RESULTS_ENTRY_LIMIT, RESULTS_ENTRY_LIMIT);
        return 0;
    }
    if (message) message->clear();
    *v = x;
    return 1;
}

// A rubber band of a zoom drag (start x, start y, end x, end y): pressed,
// moved, and closed (start = end, no band).
inline void results_band_press(float band[4], float x, float y)
{
    band[0] = band[2] = x;
    band[1] = band[3] = y;
}

inline void results_band_move(float band[4], float x, float y)
{
    band[2] = x;
    band[3] = y;
}

inline void results_band_close(float band[4])
{
    band[0] = band[2];
    band[1] = band[3];
}

}  // namespace velmol

#endif
