#include "velmol/core/x.h"

#include "util/u.h"
