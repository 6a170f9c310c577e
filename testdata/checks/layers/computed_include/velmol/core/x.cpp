/*
 * Pulls in one header through a macro, so its path is absent from the include line.
 */
#include "velmol/core/x.h"

#include "util/u.h"

#define VEL_EXTRA_HEADER "velmol/render/y.h"
#include VEL_EXTRA_HEADER
