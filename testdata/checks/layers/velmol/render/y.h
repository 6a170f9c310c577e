#include "velmol/core/x.h"
