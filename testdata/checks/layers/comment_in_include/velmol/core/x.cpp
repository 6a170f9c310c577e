#include "velmol/core/x.h"

#include "util/u.h"

#include /* the view */ "velmol/render/y.h"
