// Small helpers every result-window computation shares.
#ifndef VELMOL_RESULTS_COMMON_H
#define VELMOL_RESULTS_COMMON_H

#include <cmath>
#include <cstdlib>

#include "velmol/core/records.h"

// The display options of a viewer model, or null when it has none.
inline velmol::disp_opt *results_options(const velmol::model *m)
{
    return m && m->calc_data ? m->calc_data->disp_opt : nullptr;
}

// The leading number of an entry's text, 0 when there is none (an entry is
// read at every keystroke, so half-typed text must give a number).
inline double results_leading_number(const char *text)
{
    if (!text) return 0;
    char *end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v)) return 0;
    return v;
}

#endif
