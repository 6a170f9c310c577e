#include <cstdio>

#include "velmol/core/x.h"
