#include "r.h"

#include <p.h>
