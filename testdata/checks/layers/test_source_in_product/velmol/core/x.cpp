#include "velmol/core/x.h"

// a test fixture is no part of the library
#include "velmol/core/tests/helper.h"
#include "util/u.h"
