// Background colours of the GL views (red, green, blue, 0..1): the
// configuration's colours (core config.h, set from the configuration and the
// colour dialogs), named here as the drawing reads them.
#ifndef VELMOL_RENDER_COLOURS_H
#define VELMOL_RENDER_COLOURS_H

#include "velmol/core/config.h"

#endif
