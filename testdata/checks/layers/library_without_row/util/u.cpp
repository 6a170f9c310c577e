#include "util/u.h"

#include <pthread.h>
