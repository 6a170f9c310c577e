#include <GL/gl.h>

#include "velmol/core/x.h"
