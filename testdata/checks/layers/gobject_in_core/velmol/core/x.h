#include <glib-object.h>

#include <vector>
