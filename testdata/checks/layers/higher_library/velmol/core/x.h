// the core must not know the drawing
#include "velmol/render/y.h"
