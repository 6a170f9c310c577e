#include <velmol/render/y.h>
