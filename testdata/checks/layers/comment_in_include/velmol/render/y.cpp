#include "velmol/render/y.h"

#include <GL/glu.h>
