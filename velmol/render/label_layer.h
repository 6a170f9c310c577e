// The label layer: the labels of a frame (bitmap_label below) composed from the
// font's glyphs and drawn together, as the same pixels the font's bitmaps
// give one text at a time. Both windows draw their labels through it.
//
// A label a bitmap at a time costs a software GL a draw of its own: at
// 20,000 labels, most of a second a frame. The glyphs are taken from the
// font as the GL draws it, once; each text is composed from them into an
// atlas, and a frame's labels are quads over those pieces, grouped by
// colour. A bitmap's pixels lie at floor(raster position) + their place in
// the glyph (the font's origins are whole pixels) and take the raster
// position's depth and colour; a quad of whole pixels at that depth,
// textured with the glyph's mask through the alpha test, gives the same
// fragments. Where every label is opaque and the depth test keeps the
// nearest, the quads are instead written into one layer of pixels here
// and that goes to the GL as one quad.
//
// One label_layer per GL context holds the atlas, the frame's scratch and
// the GL's names; `group`, `compose` and `write_pixels` need no context (a
// test may call them with a font of its own), `upload_*` and `draw_*` do.
#ifndef VELMOL_RENDER_LABEL_LAYER_H
#define VELMOL_RENDER_LABEL_LAYER_H

#include <GL/gl.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmol {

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
// pixels composed here (with the GL's shading language 1.30), through the
// label_layer below of the current GL context; otherwise text by text. Under
// fog they come out as Mesa draws the font's bitmaps: unfogged. The last
// label's colour is left current, lighting as it was.
void print_bitmap_labels_3d(const bitmap_label *labels, size_t count);
// 1 where the last print_bitmap_labels_3d in the current GL context drew
// in one textured draw.
int bitmap_labels_batched();
// 1 where the last print_bitmap_labels_3d in the current GL context wrote
// its labels as one layer (every label opaque, under a depth test that
// keeps the nearest).
int bitmap_labels_layered();

// ---- the font
const int LABEL_FIRST = 32, LABEL_LAST = 126;  // the printable characters
const int LABEL_GLYPHS = LABEL_LAST - LABEL_FIRST + 1;
const int LABEL_CELL = 32;     // pixels of a glyph's cell in the capture
const int LABEL_ORIGIN = 8;    // the raster position inside a cell
const int LABEL_COLUMNS = 16;  // cells in a row
const int LABEL_FONT_W = LABEL_COLUMNS * LABEL_CELL;
const int LABEL_FONT_H = (LABEL_GLYPHS + LABEL_COLUMNS - 1) / LABEL_COLUMNS * LABEL_CELL;

struct label_glyph {
    int x0 = 0, y0 = 0, w = 0, h = 0;  // lit pixels about the raster position (w 0: none)
    int advance = 0;
};

// The glyphs: character c's cell is c - LABEL_FIRST, LABEL_COLUMNS cells a
// row, the raster position LABEL_ORIGIN pixels into its cell from the
// lower left; alpha is LABEL_FONT_W x LABEL_FONT_H, rows bottom first,
// 255 where a glyph is lit.
struct label_font {
    label_glyph glyphs[LABEL_GLYPHS];
    std::vector<unsigned char> alpha;
    const label_glyph &of(char c) const { return glyphs[(unsigned char)c - LABEL_FIRST]; }
};

// The font as GLUT's 10-point Helvetica draws it in the current context,
// drawn into a framebuffer object of its own and read back (the window's
// framebuffer, matrices and state are left as they were); false where the
// GL has no framebuffer objects or a glyph does not fit its cell.
bool capture_label_font(label_font *out);

// ---- texts composed from the glyphs
// A composed text: its place in the atlas and its lower left corner from
// the pen's start; lit holds its lit pixels as offsets in rows `lit_stride`
// pixels wide (found at its first use in a layer of that width).
struct label_text {
    int x = 0, y = 0, w = 0, h = 0;
    int ox = 0, oy = 0;
    std::vector<unsigned> lit;
    int lit_stride = 0;
};

// Rows of texts one line high in an alpha atlas LABEL_TEXTS_W wide that
// grows a block of rows at a time up to `limit` rows, and is begun afresh
// (the single characters first, for the texts that find no room) when it
// is full of texts no longer drawn.
const int LABEL_TEXTS_W = 4096;
struct label_texts {
    int line = 0;    // the font's line: the height of every glyph's lit pixels together
    int height = 0;  // rows in alpha
    int limit = 0;   // rows it may grow to
    std::vector<unsigned char> alpha;
    std::unordered_map<std::string, label_text> slots;
    int x = 0, y = 0;           // where the next text goes
    unsigned long version = 0;  // counts the texts composed
    unsigned long resets = 0;
};

// Starts the atlas for the font with at most `limit` rows; false where a
// row cannot hold the font's line or limit is below LABEL_TEXTS_W.
bool start_label_texts(const label_font &font, int limit, label_texts *t);
// The slot of the n characters at text, composed now if new; null where it
// finds no room. Only the lit pixels' box is kept: the rasteriser pays for
// every pixel of a quad.
label_text *compose_label_text(const label_font &font, label_texts *t, const char *text, size_t n);
// The characters from text on (at least one, at most n) whose lit pixels
// lie within LABEL_PIECE pixels across: a software GL sets up a quad that
// fits a block of 16 pixels at a fraction of the cost of a larger one, so
// a label goes as a few such pieces.
const int LABEL_PIECE = 12;
size_t label_piece_length(const label_font &font, const char *text, size_t n);

// ---- the frame's camera
// What the GL maps a raster position through: model view and projection
// (column-major) and the viewport.
struct label_camera {
    float mv[16], pr[16];
    float vp[4];
};
// The window position and depth (as a fraction of the depth range) the GL
// gives a raster position at world point p, in the same single-precision
// steps; false where the position is invalid (outside the view volume:
// nothing is drawn).
bool label_window_point(const label_camera &c, const float p[3], float out[3]);

// ---- the layer
// A label piece of the frame: the pen's start in window pixels, depth,
// and its composed text.
struct label_quad {
    int x, y;
    float z;
    label_text *text;
};

// A pixel of the layer: the bits of its depth (as a float; above 1 where
// no label is), and its key: the colour group's index in the low byte,
// above it, for a 24-bit depth buffer, the value the buffer holds for the
// depth.
struct label_pixel {
    unsigned z, key;
};

// The depth test the layer stands in for: a 24-bit (true) or 32-bit depth
// buffer, and GL_LEQUAL (the last of equal depth wins) or GL_LESS.
struct label_depth_rule {
    bool steps24;
    bool later_wins;
};

const int LABEL_LAYER_COLOURS = 32;  // colour groups the layer's program holds

struct label_layer {
    // the frame: labels in groups of one colour (their indices, stable
    // within a group), and the pieces of each group
    std::vector<size_t> order;
    std::vector<size_t> group_first;  // each group's first place in order, then the count
    std::vector<label_quad> quads;
    std::vector<size_t> quad_starts;  // each group's first quad, then the count
    // the layer, a pixel of the viewport each, left empty between frames,
    // and the box the last write_pixels wrote
    std::vector<label_pixel> pixels;
    int width = 0, height = 0;
    int box[4] = {0, 0, -1, -1};  // x0, y0, x1, y1 (inclusive; x1 < x0 when empty)
    // the vertex arrays of the textured draw and the layer's colours
    std::vector<float> vertices, texcoords, colours;

    label_font font;
    label_texts texts;

    // the last label frame drawn in this context: in one textured draw
    // (bitmap_labels_batched), as one layer (bitmap_labels_layered)
    bool last_batched = false, last_layered = false;

    // GL names, made at their first use
    int state = 0;            // 0 not tried, 1 font and atlas made, -1 this GL cannot
    bool font_given = false;  // font copied from another context's layer (the same font)
    GLuint texts_texture = 0;
    int texts_rows = 0;  // the texture's height
    unsigned long texts_version = 0, texts_resets = 0;
    int texts_from = 0;  // rows from here on may have changed since the upload
    bool program_tried = false;
    GLuint program = 0;
    GLint origin = -1, colour_uniform = -1;
    // two textures in turn: one written while a draw that reads it is
    // pending makes a software GL finish that draw first
    GLuint layer_textures[2] = {0, 0};
    int layer_w[2] = {0, 0}, layer_h[2] = {0, 0};
    int next_texture = 0;

    // Sorts the labels into groups of one colour (stable, by the colour's
    // components in turn; one colour keeps the labels' order).
    void group(const bitmap_label *labels, size_t count);
    // The pieces of every grouped label through the camera, their texts
    // composed into the atlas as they come (begun afresh first where it is
    // full of texts this frame does not draw). Each label's pen starts at
    // the floor of its window point; labels whose point is invalid give
    // none. Needs group first.
    void compose(const label_camera &camera, const bitmap_label *labels, size_t count);
    // Writes the composed pieces into the layer of the viewport's size, a
    // pixel at a time, as the GL would write their quads under the rule:
    // each pixel keeps the nearest fragment, its depth and group. Sets box.
    void write_pixels(const label_camera &camera, const label_depth_rule &rule);
    // Empties the pixels of box again.
    void clear_pixels();

    // GL: the atlas's texture brought up to date by the rows changed since
    // its last upload (a texture deleted, or written while the frame's
    // draws that read it are pending, makes a software GL finish them
    // first); the layer's box into the next of its textures; and the draws.
    GLuint upload_texts();
    void upload_pixels();
    // The pieces as textured quads, a draw a colour group.
    void draw_quads(const label_camera &camera, const bitmap_label *labels);
    // The layer as one quad over its box (its program built at the first
    // use); false where the GL has no shading language 1.30 with the bit
    // casts of floats or the program does not build, and nothing drawn.
    bool layer_program();
    void draw_pixels(const label_camera &camera, const bitmap_label *labels);
};

// The label layer of the current GL context, or null without one. (Defined
// with the table of what is kept per context, context_objects.cpp.)
label_layer *label_layer_here();

}  // namespace velmol

#endif
