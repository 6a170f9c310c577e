// a needs b
#include "b.h"
