/*
 * Defines two writable global RGB triples, both black until something assigns them.
 */
#include "render_colours.h"

float viewer_RGB[3] = {0.0f, 0.0f, 0.0f};
float builder_RGB[3] = {0.0f, 0.0f, 0.0f};
