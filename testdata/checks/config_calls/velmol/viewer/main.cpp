/*
 * Exits with status 0 when the configured viewer path is empty, otherwise 1.
 */
#include "velmol/core/config.h"

int main()
{
    return velmol::program_config().viewer_path.empty() ? 0 : 1;
}
