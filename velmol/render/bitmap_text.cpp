// Buffer and framebuffer objects are called directly: libGL exports them.
#define GL_GLEXT_PROTOTYPES 1
#include "velmol/render/bitmap_text.h"
#include "velmol/render/impostor_program.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glut.h>
#include <GL/glx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmol {

void print_bitmap_string_3d(const char *text, float x, float y, float z)
{
    glPushMatrix();
    glRasterPos3f(x, y, z);
    if (text)
        for (const char *c = text; *c; c++) glutBitmapCharacter(GLUT_BITMAP_HELVETICA_10, *c);
    glPopMatrix();
}

void print_bitmap_string(const char *text, float x, float y)
{
    glPushMatrix();
    glRasterPos2f(x, y);
    if (text)
        for (const char *c = text; *c; c++) glutBitmapCharacter(GLUT_BITMAP_HELVETICA_10, *c);
    glPopMatrix();
}

namespace {

// A label a bitmap at a time costs a software GL a draw of its own (the
// bitmaps of one raster depth and colour are all it gathers): at 20,000
// labels, most of a second a frame. The glyphs are taken from the font as
// the GL draws it, into a framebuffer object, once; the texts are composed
// from them (text_atlas below), and a frame's labels are quads over those,
// one draw a colour. A bitmap's pixels lie at
// floor(raster position) + their place in the glyph (the font's origins are
// whole pixels) and take the raster position's depth and colour; a quad of
// whole pixels at that depth, textured with the glyph's mask through the
// alpha test, gives the same fragments.
const int CELL = 32;               // pixels of a glyph's cell in the capture
const int ORIGIN = 8;              // the raster position inside a cell
const int COLUMNS = 16;            // cells in a row
const int FIRST = 32, LAST = 126;  // the printable characters
const int ROWS = (LAST - FIRST + COLUMNS) / COLUMNS;
const int ATLAS_W = COLUMNS * CELL, ATLAS_H = ROWS * CELL;

struct glyph {
    int x0 = 0, y0 = 0, w = 0, h = 0;  // lit pixels about the raster position (w 0: none)
    int advance = 0;
};

struct glyph_atlas {
    int state = 0;  // 0 not tried, 1 made, -1 this GL cannot
    glyph glyphs[LAST - FIRST + 1];
    std::vector<unsigned char> alpha;  // ATLAS_W x ATLAS_H, 255 where a glyph is lit
};

glyph_atlas &atlas()
{
    static glyph_atlas a;
    return a;
}

bool has_framebuffers()
{
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    if (version && std::atoi(version) >= 3) return true;
    const char *ext = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    return ext && std::strstr(ext, "GL_ARB_framebuffer_object") != nullptr;
}

// The glyphs drawn by the font into a framebuffer of their own and read
// back; the window's framebuffer, matrices and state are left as they were.
bool capture_glyphs(glyph_atlas &a)
{
    if (!has_framebuffers()) return false;
    GLint draw_fb = 0, read_fb = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    GLuint fb = 0, colour = 0;
    glGenFramebuffers(1, &fb);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, ATLAS_W, ATLAS_H);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    std::vector<unsigned char> red((size_t)ATLAS_W * ATLAS_H, 0);
    if (complete) {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_TEXTURE_2D);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glViewport(0, 0, ATLAS_W, ATLAS_H);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, ATLAS_W, 0, ATLAS_H, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glColor4f(1, 1, 1, 1);
        for (int c = FIRST; c <= LAST; c++) {
            const int cell = c - FIRST;
            // mid-pixel, so that no rounding moves the glyph off its place
            const int row = cell / COLUMNS;
            glRasterPos2f((float)((cell % COLUMNS) * CELL + ORIGIN) + 0.5f,
                          (float)(row * CELL + ORIGIN) + 0.5f);
            glutBitmapCharacter(GLUT_BITMAP_HELVETICA_10, c);
        }
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glReadPixels(0, 0, ATLAS_W, ATLAS_H, GL_RED, GL_UNSIGNED_BYTE, red.data());
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)draw_fb);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read_fb);
    glDeleteFramebuffers(1, &fb);
    glDeleteRenderbuffers(1, &colour);
    glPopClientAttrib();
    glPopAttrib();
    if (!complete || glGetError() != GL_NO_ERROR) return false;
    a.alpha.assign(red.size(), 0);
    for (int c = FIRST; c <= LAST; c++) {
        const int cell = c - FIRST, cx = (cell % COLUMNS) * CELL, cy = (cell / COLUMNS) * CELL;
        int lo_x = CELL, lo_y = CELL, hi_x = -1, hi_y = -1;
        for (int y = 0; y < CELL; y++)
            for (int x = 0; x < CELL; x++) {
                const size_t i = (size_t)(cy + y) * ATLAS_W + cx + x;
                if (red[i] < 128) continue;
                a.alpha[i] = 255;
                lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x);
                lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
            }
        glyph &g = a.glyphs[cell];
        g.advance = glutBitmapWidth(GLUT_BITMAP_HELVETICA_10, c);
        if (hi_x < 0) continue;
        // a glyph touching its cell's edge may have been cut: no batch then
        if (lo_x == 0 || lo_y == 0 || hi_x == CELL - 1 || hi_y == CELL - 1) return false;
        g.x0 = lo_x - ORIGIN, g.y0 = lo_y - ORIGIN;
        g.w = hi_x - lo_x + 1, g.h = hi_y - lo_y + 1;
    }
    return true;
}

int last_batched = 0;
int last_layered = 0;

// Each label's text is composed once from the glyphs into a slot of this
// atlas, so that a label is one quad: a software GL pays for every quad's
// set-up far more than for its pixels (a quad a glyph made 20,000 labels
// cost as much as the molecule). Rows of slots one line high; the atlas
// only grows, and is begun afresh when it is full of texts no longer drawn.
// The single characters come first, for the texts that find no room.
const int TEXT_W = 4096;      // pixels of a row
const int TEXT_ROWS = 512;    // rows added at a time
const int TEXT_MAX_H = 8192;  // at most, or the GL's largest texture

struct text_slot {
    int x = 0, y = 0, w = 0, h = 0;  // in the atlas
    int ox = 0, oy = 0;              // its lower left corner from the pen's start
    // its lit pixels as offsets in a layer `lit_stride` pixels wide, found
    // at the first use in a layer of that width
    mutable std::vector<unsigned> lit;
    mutable int lit_stride = 0;
};

struct text_atlas {
    int line = 0;    // the font's line: the height of every glyph's lit pixels together
    int height = 0;  // rows in `alpha`
    int limit = 0;   // rows it may grow to
    std::vector<unsigned char> alpha;
    std::unordered_map<std::string, text_slot> slots;
    int x = 0, y = 0;           // where the next slot goes
    unsigned long version = 0;  // counts the texts composed
    unsigned long resets = 0;
};

text_atlas &texts()
{
    static text_atlas t;
    return t;
}

// The slot of text, composed now if it is new; null where it finds no room.
const text_slot *text_in_atlas(const glyph_atlas &g, text_atlas &t, const char *text, size_t n)
{
    const std::string key(text, n);
    auto found = t.slots.find(key);
    if (found != t.slots.end()) return &found->second;
    // only the lit pixels' box: the rasteriser pays for every pixel of a quad
    int pen = 0, lo = 1 << 30, hi = -(1 << 30), bottom = 1 << 30, top = -(1 << 30);
    for (size_t i = 0; i < n; i++) {
        const glyph &c = g.glyphs[(unsigned char)text[i] - FIRST];
        if (c.w > 0) {
            lo = std::min(lo, pen + c.x0), hi = std::max(hi, pen + c.x0 + c.w);
            bottom = std::min(bottom, c.y0), top = std::max(top, c.y0 + c.h);
        }
        pen += c.advance;
    }
    text_slot slot;
    if (hi > lo) {
        slot.w = hi - lo, slot.h = top - bottom;
        slot.ox = lo, slot.oy = bottom;
        if (slot.w > TEXT_W) return nullptr;
        if (t.x + slot.w > TEXT_W) t.x = 0, t.y += t.line;
        if (t.y + t.line > t.height) {
            const int rows = std::min(t.limit, t.height + TEXT_ROWS);
            if (t.y + t.line > rows) return nullptr;
            t.alpha.resize((size_t)TEXT_W * rows, 0);
            t.height = rows;
        }
        slot.x = t.x, slot.y = t.y;
        t.x += slot.w;
        pen = 0;
        for (size_t i = 0; i < n; i++) {
            const int cell = (unsigned char)text[i] - FIRST;
            const glyph &c = g.glyphs[cell];
            const int gx = (cell % COLUMNS) * CELL + ORIGIN + c.x0,
                      gy = (cell / COLUMNS) * CELL + ORIGIN + c.y0;
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++)
                    if (g.alpha[(size_t)(gy + y) * ATLAS_W + gx + x])
                        t.alpha[(size_t)(slot.y + c.y0 - bottom + y) * TEXT_W + slot.x + pen + c.x0 - lo +
                                x] = 255;
            pen += c.advance;
        }
        t.version++;
    }
    return &t.slots.emplace(key, slot).first->second;
}

// The characters from text on (at least one, at most n) whose lit pixels
// lie within SMALL_PIECE pixels across: a software GL sets up a quad that
// fits a block of 16 pixels (at any place a multiple of 4 from its edge) at
// a fraction of the cost of a larger one, so a label goes as a few such
// pieces (at 20,000 labels, one quad a label cost as much as the molecule,
// and a quad a glyph as much again in the vertex stage).
const int SMALL_PIECE = 12;

size_t small_piece(const glyph_atlas &g, const char *text, size_t n)
{
    int pen = 0, lo = 1 << 30, hi = -(1 << 30);
    size_t k = 0;
    for (; k < n; k++) {
        const glyph &c = g.glyphs[(unsigned char)text[k] - FIRST];
        if (c.w > 0) {
            const int l = std::min(lo, pen + c.x0), h = std::max(hi, pen + c.x0 + c.w);
            if (k > 0 && h - l > SMALL_PIECE) break;
            lo = l, hi = h;
        }
        pen += c.advance;
    }
    return std::max<size_t>(k, 1);
}

void reset_texts(const glyph_atlas &g, text_atlas &t)
{
    t.slots.clear();
    std::fill(t.alpha.begin(), t.alpha.end(), 0);
    t.x = t.y = 0;
    t.resets++;
    for (int c = FIRST; c <= LAST; c++) {
        const char one = (char)c;
        text_in_atlas(g, t, &one, 1);
    }
}

// False where the GL's textures cannot hold a row of the atlas.
bool start_texts(const glyph_atlas &g, text_atlas &t)
{
    int lo = 1 << 30, hi = -(1 << 30);
    for (const glyph &c : g.glyphs)
        if (c.w > 0) lo = std::min(lo, c.y0), hi = std::max(hi, c.y0 + c.h);
    t.line = hi - lo;
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    t.limit = std::min(TEXT_MAX_H, (int)largest);
    if (largest < TEXT_W || t.line <= 0) return false;
    reset_texts(g, t);
    return true;
}

// The atlas as a texture of the current context, made at its first use and
// kept, and brought up to date by the rows changed since: a texture deleted,
// or written while the frame's draws that read it are pending, makes a
// software GL finish them first. The texture's height is written to *rows.
GLuint atlas_texture(const text_atlas &t, int *rows)
{
    struct kept {
        const void *context = nullptr;
        GLuint name = 0;
        int height = 0;
        unsigned long version = 0, resets = 0;
        int from = 0;  // rows from here on may have changed since
    };
    static kept table[4];
    static size_t next = 0;
    const void *context = glXGetCurrentContext();
    kept *k = nullptr;
    for (kept &c : table)
        if (c.context == context) k = &c;
    // a context ended and another began at its address: its names are gone
    if (k && k->name && !glIsTexture(k->name)) k->name = 0;
    if (!k) {
        k = &table[next];
        next = (next + 1) % 4;
        *k = kept{};
        k->context = context;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    if (!k->name) glGenTextures(1, &k->name);
    glBindTexture(GL_TEXTURE_2D, k->name);
    if (k->height != t.height) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, TEXT_W, t.height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                     t.alpha.data());
        k->height = t.height;
    } else if (k->version != t.version || k->resets != t.resets) {
        // after a reset everything; else the rows from the slot row the
        // last upload ended in
        const int from = k->resets != t.resets ? 0 : k->from;
        const int to = std::min(t.height, t.y + t.line);
        if (to > from)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, from, TEXT_W, to - from, GL_ALPHA, GL_UNSIGNED_BYTE,
                            t.alpha.data() + (size_t)from * TEXT_W);
    }
    k->version = t.version;
    k->resets = t.resets;
    k->from = t.y;
    *rows = k->height;
    return k->name;
}

// Where every label is opaque, the frame's labels are written into one
// layer in memory first, a pixel at a time, as the GL would write their
// quads: each pixel keeps the nearest label fragment (the first of equal
// depth under GL_LESS, the last under GL_LEQUAL), its depth and its
// colour. The layer then goes to the GL as one quad over the pixels it
// covers, whose fragment program writes each lit pixel's colour and depth
// from it; the depth test against what was drawn before leaves the pixels
// the quads left, since a label fragment over another nearer one changes
// nothing. A software GL sets up and shades every quad 4 x 4 pixels at a
// time, and the labels of a large molecule cover the picture many times
// over: the layer costs it one quad.
const char *const layer_vertex = R"(#version 130
void main()
{
    gl_Position = ftransform();
}
)";
// a pixel: the bits of its depth (above 1: no label there), and its
// colour's index in the frame's colours in the low byte of the other
const char *const layer_fragment = R"(#version 130
#extension GL_ARB_shader_bit_encoding : require
uniform usampler2D layer;
uniform vec2 origin;
uniform vec4 colours[LAYER_COLOURS];
void main()
{
    uvec2 t = texelFetch(layer, ivec2(gl_FragCoord.xy - origin), 0).rg;
    float z = uintBitsToFloat(t.r);
    if (z > 1.0) discard;
    gl_FragDepth = z;
    gl_FragColor = colours[int(t.g & 255u)];
}
)";
const int LAYER_COLOURS = 32;

struct layer_program {
    const void *context = nullptr;
    bool tried = false;
    GLuint program = 0;
    GLint origin = -1, colours = -1;
    // two textures in turn: one written while a draw that reads it is
    // pending makes a software GL finish that draw first
    GLuint textures[2] = {0, 0};
    int width[2] = {0, 0}, height[2] = {0, 0};
    int next = 0;
};

// The layer's program and textures in the current context, made at their
// first use; null where the GL has no shading language 1.30 with the bit
// casts of floats, or the program does not build.
layer_program *layer_here()
{
    static layer_program table[4];
    static size_t next = 0;
    layer_program *p = context_entry(table, next, [](const layer_program &l) { return l.program; });
    if (!p) return nullptr;
    if (!p->tried) {
        p->tried = true;
        const char *v = reinterpret_cast<const char *>(glGetString(GL_VERSION));
        int major = 0, minor = 0;
        if (v && std::sscanf(v, "%d.%d", &major, &minor) == 2 && major >= 3) {
            char define[64];
            std::snprintf(define, sizeof define, "#define LAYER_COLOURS %d\n", LAYER_COLOURS);
            // the version line first, then the count
            const char *vs[] = {layer_vertex};
            const char *header = "#version 130\n#extension GL_ARB_shader_bit_encoding : require\n";
            const char *fs[] = {header, define, layer_fragment + std::strlen(header)};
            p->program = link_shader_program(vs, 1, fs, 3);
            if (p->program) {
                p->origin = glGetUniformLocation(p->program, "origin");
                p->colours = glGetUniformLocation(p->program, "colours");
                glUseProgram(p->program);
                glUniform1i(glGetUniformLocation(p->program, "layer"), 0);
                glUseProgram(0);
            }
        }
    }
    return p->program ? p : nullptr;
}

// Whole window pixels of the viewport vp, and a depth of z where a vertex's
// z is z: the projection and the model view pushed and set so (the model
// view current after), and popped again.
void push_window_pixels(const float vp[4])
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(vp[0], vp[0] + vp[2], vp[1], vp[1] + vp[3], 0.0, -1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void pop_window_pixels()
{
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// What the labels' quads are drawn with: filled, unlit, every face, and
// only the pixels of the text (alpha above 0) written.
void label_fill_state()
{
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_STIPPLE);
    glDisable(GL_POLYGON_SMOOTH);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
}

void print_one_by_one(const bitmap_label *labels, size_t count)
{
    const GLboolean lit = glIsEnabled(GL_LIGHTING);
    glDisable(GL_LIGHTING);
    for (size_t i = 0; i < count; i++) {
        glColor4fv(labels[i].colour);
        print_bitmap_string_3d(labels[i].text, labels[i].at[0], labels[i].at[1], labels[i].at[2]);
    }
    if (lit) glEnable(GL_LIGHTING);
}

// The window position and depth the GL gives a raster position at world
// point p (the same single-precision steps), or false where the position
// is invalid (outside the view volume: nothing is drawn).
struct raster_map {
    float mv[16], pr[16];
    float vp[4], depth[2];
};

bool raster_at(const raster_map &r, const float p[3], float out[3])
{
    float e[4], c[4];
    for (int i = 0; i < 4; i++)
        e[i] = r.mv[i] * p[0] + r.mv[4 + i] * p[1] + r.mv[8 + i] * p[2] + r.mv[12 + i];
    for (int i = 0; i < 4; i++)
        c[i] = r.pr[i] * e[0] + r.pr[4 + i] * e[1] + r.pr[8 + i] * e[2] + r.pr[12 + i] * e[3];
    for (int i = 0; i < 3; i++)
        if (!(c[i] >= -c[3] && c[i] <= c[3])) return false;
    if (!(c[3] > 0.0f)) return false;
    const float inv = 1.0f / c[3];
    out[0] = c[0] * inv * (0.5f * r.vp[2]) + (r.vp[0] + 0.5f * r.vp[2]);
    out[1] = c[1] * inv * (0.5f * r.vp[3]) + (r.vp[1] + 0.5f * r.vp[3]);
    // as a fraction of the depth range, which the quads' projection maps back
    out[2] = 0.5f * (c[2] * inv) + 0.5f;
    return true;
}

}  // namespace

int bitmap_labels_batched()
{
    return last_batched;
}

int bitmap_labels_layered()
{
    return last_layered;
}

void print_bitmap_labels_3d(const bitmap_label *labels, size_t count)
{
    last_batched = 0;
    last_layered = 0;
    if (!labels || count == 0) return;
    GLint render_mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &render_mode);
    glyph_atlas &a = atlas();
    text_atlas &t = texts();
    if (render_mode == GL_RENDER && !glIsEnabled(GL_FOG) && a.state == 0) {
        a.state = capture_glyphs(a) && start_texts(a, t) ? 1 : -1;
    }
    // Fog takes its distance from the raster position, which the quads
    // lack; characters past the captured ones are the font's to draw.
    bool printable = true;
    for (size_t i = 0; i < count && printable; i++)
        for (const char *s = labels[i].text; s < labels[i].text + sizeof labels[i].text && *s; s++)
            if ((unsigned char)*s < FIRST || (unsigned char)*s > LAST) printable = false;
    if (render_mode != GL_RENDER || glIsEnabled(GL_FOG) || a.state != 1 || !printable) {
        print_one_by_one(labels, count);
        return;
    }
    raster_map r;
    glGetFloatv(GL_MODELVIEW_MATRIX, r.mv);
    glGetFloatv(GL_PROJECTION_MATRIX, r.pr);
    glGetFloatv(GL_VIEWPORT, r.vp);
    // An atlas full of texts this frame does not draw is begun afresh.
    const size_t characters = LAST - FIRST + 1;
    if (t.slots.size() > 2 * (count + characters) && t.y + 2 * t.line > t.limit) reset_texts(a, t);
    // Opaque or not, the labels of one colour go together, drawn with the
    // colour set once as the raster colour is (a colour array would be
    // turned to bytes and back); the depth test orders what overlaps.
    static std::vector<size_t> order;
    static std::vector<size_t> group_first;  // each colour's first label
    order.resize(count);
    for (size_t i = 0; i < count; i++) order[i] = i;
    auto colour_less = [labels](size_t x, size_t y) {
        return std::lexicographical_compare(labels[x].colour, labels[x].colour + 4, labels[y].colour,
                                            labels[y].colour + 4);
    };
    bool one_colour = true;
    for (size_t i = 1; i < count && one_colour; i++)
        one_colour = std::equal(labels[i].colour, labels[i].colour + 4, labels[0].colour);
    if (!one_colour) std::stable_sort(order.begin(), order.end(), colour_less);
    group_first.clear();
    for (size_t n = 0; n < count; n++)
        if (n == 0 || colour_less(order[n - 1], order[n])) group_first.push_back(n);
    group_first.push_back(count);
    // the slots first: composing a text may grow the atlas and its texture
    struct quad {
        int x, y;  // the pen's start
        float z;
        const text_slot *slot;
    };
    static std::vector<quad> quads;
    static std::vector<size_t> quad_starts;  // of each colour group
    quads.clear(), quad_starts.clear();
    for (size_t g = 0; g + 1 < group_first.size(); g++) {
        quad_starts.push_back(quads.size());
        for (size_t n = group_first[g]; n < group_first[g + 1]; n++) {
            const bitmap_label &l = labels[order[n]];
            float w[3];
            if (!raster_at(r, l.at, w)) continue;
            const int pen_x = (int)std::floor(w[0]), pen_y = (int)std::floor(w[1]);
            const size_t len = strnlen(l.text, sizeof l.text);
            int pen = pen_x;
            for (size_t i = 0; i < len;) {
                const size_t piece_len = small_piece(a, l.text + i, len - i);
                const text_slot *piece = text_in_atlas(a, t, l.text + i, piece_len);
                if (piece) {
                    if (piece->w > 0) quads.push_back(quad{pen, pen_y, w[2], piece});
                    for (size_t k = i; k < i + piece_len; k++)
                        pen += a.glyphs[(unsigned char)l.text[k] - FIRST].advance;
                    i += piece_len;
                    continue;
                }
                // no room: a quad a character
                const text_slot *one = text_in_atlas(a, t, l.text + i, 1);
                if (one && one->w > 0) quads.push_back(quad{pen, pen_y, w[2], one});
                pen += a.glyphs[(unsigned char)l.text[i] - FIRST].advance;
                i++;
            }
        }
    }
    quad_starts.push_back(quads.size());
    // The layer: a pixel of the viewport each, no label's where nothing
    // was written; it is left so after each frame.
    auto layered = [&]() -> bool {
        const size_t groups = quad_starts.size() - 1;
        if (groups > (size_t)LAYER_COLOURS) return false;
        for (size_t g = 0; g < groups; g++)
            if (labels[order[group_first[g]]].colour[3] < 1.0f) return false;
        // what the quads would meet: a depth test that keeps the nearest,
        // written; blending, if any, that writes an opaque colour over
        GLint func = GL_ALWAYS, src = 0, dst = 0, src_a = 0, dst_a = 0, equation = 0, equation_a = 0;
        GLboolean written = GL_FALSE;
        GLfloat range[2] = {0, 0};
        GLint depth_bits = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
        glGetIntegerv(GL_DEPTH_FUNC, &func);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &written);
        glGetFloatv(GL_DEPTH_RANGE, range);
        glGetIntegerv(GL_BLEND_SRC_RGB, &src);
        glGetIntegerv(GL_BLEND_DST_RGB, &dst);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &src_a);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &dst_a);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &equation_a);
        const bool over = src == GL_SRC_ALPHA && dst == GL_ONE_MINUS_SRC_ALPHA && src_a == GL_SRC_ALPHA &&
                          dst_a == GL_ONE_MINUS_SRC_ALPHA && equation == GL_FUNC_ADD &&
                          equation_a == GL_FUNC_ADD;
        if ((depth_bits != 24 && depth_bits != 32) || !glIsEnabled(GL_DEPTH_TEST) || !written ||
            (func != GL_LESS && func != GL_LEQUAL) || range[0] != 0.0f || range[1] != 1.0f ||
            glIsEnabled(GL_STENCIL_TEST) || glIsEnabled(GL_POLYGON_OFFSET_FILL) ||
            (glIsEnabled(GL_BLEND) && !over))
            return false;
        const int vw = (int)r.vp[2], vh = (int)r.vp[3];
        if (vw <= 0 || vh <= 0 || (float)vw != r.vp[2] || (float)vh != r.vp[3]) return false;
        // a piece's lit pixels are kept as offsets in rows of the layer
        for (const quad &q : quads)
            if (q.slot->w >= vw) return false;
        layer_program *lp = layer_here();
        if (!lp) return false;
        // A pixel of the layer: the bits of its depth, and its key: the
        // colour's index, above the value a 24-bit depth buffer holds for
        // the depth. The depth test compares those values, so two labels
        // less than a step apart tie; a 32-bit buffer holds every depth of
        // 2^-8 or more apart (no float there is closer to another than
        // 2^-32), and the bits of a positive float order as the float does.
        struct pixel {
            unsigned z, key;
        };
        static std::vector<pixel> layer;
        static int layer_w = 0, layer_h = 0;
        const pixel none = {0x40000000u, ~0u};  // depth 2, the largest key
        if (layer_w != vw || layer_h != vh) {
            layer.assign((size_t)vw * vh, none);
            layer_w = vw, layer_h = vh;
        }
        const bool steps = depth_bits == 24;
        const bool later_wins = func == GL_LEQUAL;
        int bx0 = vw, by0 = vh, bx1 = -1, by1 = -1;
        const int ox = (int)r.vp[0], oy = (int)r.vp[1];
        for (size_t g = 0; g < groups; g++) {
            const unsigned index = (unsigned)g;
            for (size_t k = quad_starts[g]; k < quad_starts[g + 1]; k++) {
                const quad &q = quads[k];
                const text_slot &slot = *q.slot;
                // the depth the GL gives the quad's vertices (through the
                // projection below and the viewport's depth transform)
                const float clip = 2.0f * q.z - 1.0f;
                const float z = clip * 0.5f + 0.5f;
                unsigned bits = 0;
                std::memcpy(&bits, &z, sizeof bits);
                const unsigned key =
                    steps ? (unsigned)std::lrint(std::min(1.0f, std::max(0.0f, z)) * 16777215.0f) << 8 | index
                          : index;
                const int x0 = q.x + slot.ox - ox, y0 = q.y + slot.oy - oy;
                const int i0 = std::max(0, -x0), i1 = std::min(slot.w, vw - x0);
                const int j0 = std::max(0, -y0), j1 = std::min(slot.h, vh - y0);
                if (i0 >= i1 || j0 >= j1) continue;
                if (slot.lit_stride != vw) {
                    slot.lit.clear();
                    for (int j = 0; j < slot.h; j++)
                        for (int i = 0; i < slot.w; i++)
                            if (t.alpha[(size_t)(slot.y + j) * TEXT_W + slot.x + i])
                                slot.lit.push_back((unsigned)(j * vw + i));
                    slot.lit_stride = vw;
                }
                const long corner = (long)y0 * vw + x0;  // may lie outside, where no lit pixel does
                // nearer: under GL_LESS the first of equal depth stays (the
                // groups come in the order of their indices), under
                // GL_LEQUAL the last
                auto put = [&](size_t o) {
                    pixel &c = layer[o];
                    const bool nearer = steps ? (later_wins ? key >> 8 <= c.key >> 8 : key < c.key)
                                              : (later_wins ? bits <= c.z : bits < c.z);
                    c = nearer ? pixel{bits, key} : c;
                };
                if (i0 == 0 && j0 == 0 && i1 == slot.w && j1 == slot.h) {
                    for (const unsigned at : slot.lit) put((size_t)(corner + (long)at));
                } else {
                    for (const unsigned at : slot.lit) {
                        const int i = (int)(at % (unsigned)vw), j = (int)(at / (unsigned)vw);
                        if (i >= i0 && i < i1 && j >= j0 && j < j1) put((size_t)(corner + (long)at));
                    }
                }
                bx0 = std::min(bx0, x0 + i0), bx1 = std::max(bx1, x0 + i1 - 1);
                by0 = std::min(by0, y0 + j0), by1 = std::max(by1, y0 + j1 - 1);
            }
        }
        if (bx1 < bx0) return true;
        const int bw = bx1 - bx0 + 1, bh = by1 - by0 + 1;
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT |
                     GL_TRANSFORM_BIT);
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT | GL_CLIENT_PIXEL_STORE_BIT);
        const int n = lp->next;
        lp->next = 1 - n;
        if (!lp->textures[n]) glGenTextures(1, &lp->textures[n]);
        glBindTexture(GL_TEXTURE_2D, lp->textures[n]);
        if (lp->width[n] != vw || lp->height[n] != vh) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32UI, vw, vh, 0, GL_RG_INTEGER, GL_UNSIGNED_INT, nullptr);
            lp->width[n] = vw, lp->height[n] = vh;
        }
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, vw);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, by0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, bx0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, bx0, by0, bw, bh, GL_RG_INTEGER, GL_UNSIGNED_INT, layer.data());
        label_fill_state();
        glUseProgram(lp->program);
        glUniform2f(lp->origin, r.vp[0], r.vp[1]);
        static std::vector<float> colours;
        colours.clear();
        for (size_t g = 0; g < groups; g++) {
            const float *c = labels[order[group_first[g]]].colour;
            colours.insert(colours.end(), c, c + 4);
        }
        glUniform4fv(lp->colours, (GLsizei)groups, colours.data());
        push_window_pixels(r.vp);
        const float x0 = r.vp[0] + (float)bx0, y0 = r.vp[1] + (float)by0;
        const float x1 = x0 + (float)bw, y1 = y0 + (float)bh;
        glBegin(GL_QUADS);
        glVertex3f(x0, y0, 0.5f);
        glVertex3f(x1, y0, 0.5f);
        glVertex3f(x1, y1, 0.5f);
        glVertex3f(x0, y1, 0.5f);
        glEnd();
        pop_window_pixels();
        glUseProgram((GLuint)program);
        glPopClientAttrib();
        glPopAttrib();
        // empty again for the next frame
        for (int y = by0; y <= by1; y++) std::fill_n(layer.data() + (size_t)y * vw + bx0, bw, none);
        return true;
    };
    if (!quads.empty() && layered()) {
        glColor4fv(labels[count - 1].colour);
        last_batched = 1;
        last_layered = 1;
        return;
    }
    if (!quads.empty()) {
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        if (program) glUseProgram(0);
        glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT |
                     GL_TRANSFORM_BIT);
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT | GL_CLIENT_PIXEL_STORE_BIT);
        int rows = 0;
        glBindTexture(GL_TEXTURE_2D, atlas_texture(t, &rows));
        static std::vector<float> v, tc;
        v.clear(), tc.clear();
        for (const quad &q : quads) {
            const text_slot &slot = *q.slot;
            const float x0 = (float)(q.x + slot.ox), y0 = (float)(q.y + slot.oy);
            const float x1 = x0 + (float)slot.w, y1 = y0 + (float)slot.h;
            const float s0 = (float)slot.x / TEXT_W, s1 = (float)(slot.x + slot.w) / TEXT_W;
            const float t0 = (float)slot.y / (float)rows, t1 = (float)(slot.y + slot.h) / (float)rows;
            v.insert(v.end(), {x0, y0, q.z, x1, y0, q.z, x1, y1, q.z, x0, y1, q.z});
            tc.insert(tc.end(), {s0, t0, s1, t0, s1, t1, s0, t1});
        }
        label_fill_state();
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_TEXTURE_2D);
        // whole window pixels, and a depth of z where the vertex's z is z
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadIdentity();
        push_window_pixels(r.vp);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexPointer(3, GL_FLOAT, 0, v.data());
        glTexCoordPointer(2, GL_FLOAT, 0, tc.data());
        for (size_t g = 0; g + 1 < quad_starts.size(); g++) {
            if (quad_starts[g + 1] == quad_starts[g]) continue;
            glColor4fv(labels[order[group_first[g]]].colour);
            glDrawArrays(GL_QUADS, (GLint)(4 * quad_starts[g]),
                         (GLsizei)(4 * (quad_starts[g + 1] - quad_starts[g])));
        }
        pop_window_pixels();
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopClientAttrib();
        glPopAttrib();
        if (program) glUseProgram((GLuint)program);
    }
    glColor4fv(labels[count - 1].colour);
    last_batched = 1;
}

}  // namespace velmol
