// Text at a raster position in GLUT's 10-point Helvetica bitmap font
// (glutInit must have run). The lowest drawing unit: the molecule drawing
// and the labels both write with it, so neither needs the other for text.
#ifndef VELMOL_RENDER_BITMAP_TEXT_H
#define VELMOL_RENDER_BITMAP_TEXT_H

#include <cstddef>

namespace velmol {

// At a world point through the current matrices.
void print_bitmap_string_3d(const char *text, float x, float y, float z);
// At a point of the current 2-D projection.
void print_bitmap_string(const char *text, float x, float y);

// A text at a world point in its colour.
struct bitmap_label {
    float at[3];
    float colour[4];
    char text[32];
};
// Writes the labels, each as print_bitmap_string_3d writes its text with
// the label's colour current and lighting off: the same pixels, under the
// same depth test and blending. In GL_RENDER, where the GL has
// framebuffer objects, they go to the GL as one textured draw of the font's
// glyphs (captured once from the font itself), or, where every label is
// opaque and the depth test keeps the nearest, as one layer of their
// pixels composed here (with the GL's shading language 1.30); otherwise
// text by text (label_layer.h holds the layer of each GL context). Under
// fog they come out as Mesa draws the font's bitmaps: unfogged. The last
// label's colour is left current, lighting as it was.
void print_bitmap_labels_3d(const bitmap_label *labels, size_t count);
// 1 where the last print_bitmap_labels_3d drew in one textured draw.
int bitmap_labels_batched();
// 1 where the last print_bitmap_labels_3d wrote its labels as one layer
// (every label opaque, under a depth test that keeps the nearest).
int bitmap_labels_layered();

}  // namespace velmol

#endif
