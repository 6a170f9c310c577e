#include "velmol/core/x.h"

#include <gio/gio.h>
