// Text at a raster position in GLUT's 10-point Helvetica bitmap font
// (glutInit must have run). The lowest drawing unit: the molecule drawing,
// the labels and the label layer all write with it, so none needs another
// for text.
#ifndef VELMOL_RENDER_BITMAP_TEXT_H
#define VELMOL_RENDER_BITMAP_TEXT_H

#include <cstddef>

namespace velmol {

// At a world point through the current matrices.
void print_bitmap_string_3d(const char *text, float x, float y, float z);
// At a point of the current 2-D projection.
void print_bitmap_string(const char *text, float x, float y);

}  // namespace velmol

#endif
