#include "velmol/core/x.h"
#include "velmol/render/y.h"
