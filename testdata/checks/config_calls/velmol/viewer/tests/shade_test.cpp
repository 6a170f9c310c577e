/*
 * Sets the first viewer colour component to 1 through program_config().
 */
#include "velmol/core/config.h"

void set_up()
{
    velmol::program_config().viewer_RGB[0] = 1;
}
