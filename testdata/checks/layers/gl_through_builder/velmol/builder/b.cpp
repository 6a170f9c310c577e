#include "velmol/builder/b.h"

#include "velmol/core/x.h"
