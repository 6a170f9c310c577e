#include "velmol/core/x.h"

// the core knows no pixels
#include <GL/gl.h>
