// d needs a but nothing needs d: outside the circle
#include "a.h"
