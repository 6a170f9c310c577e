#include <gtest/gtest.h>

#include "velmol/core/tests/helper.h"
#include "velmol/core/x.h"
