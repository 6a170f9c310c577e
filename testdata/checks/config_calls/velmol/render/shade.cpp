#include "velmol/core/config.h"

namespace velmol {

// reaches the global where it should be handed the colour
void shade(float out[3])
{
    for (int k = 0; k < 3; k++) out[k] = 1 - program_config().viewer_RGB[k];
}

// a comment naming program_config() is no call
void plain(const configuration &c, float out[3])
{
    for (int k = 0; k < 3; k++) out[k] = c.viewer_RGB[k];
}

}  // namespace velmol
