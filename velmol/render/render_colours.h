// Background colours of the GL views (red, green, blue, 0..1). They are the
// configuration's colours (core config.h, set from the configuration and the
// colour dialogs), named here as the drawing reads them.
#ifndef VELMOL_RENDER_COLOURS_H
#define VELMOL_RENDER_COLOURS_H

#include "velmol/core/config.h"

namespace velmol {

using velmol::builder_RGB;
using velmol::viewer_RGB;

} // namespace velmol

#endif
