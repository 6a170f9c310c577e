#include "util/u.h"

#include <somelib/api.h>
