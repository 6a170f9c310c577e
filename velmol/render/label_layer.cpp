// Buffer and framebuffer objects are called directly: libGL exports them.
#define GL_GLEXT_PROTOTYPES 1
#include "velmol/render/label_layer.h"
#include "velmol/render/bitmap_text.h"
#include "velmol/render/impostor_program.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmol {

// ---------------------------------------------------------------- the font

namespace {

// The major number at the head of the version string decides first, since framebuffer objects are
// core from GL 3.0; an older GL must name the extension. Either string may come back null, which
// counts as not having it.
bool has_framebuffers()
{
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    if (version && std::atoi(version) >= 3) return true;
    const char *ext = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    return ext && std::strstr(ext, "GL_ARB_framebuffer_object") != nullptr;
}

}  // namespace

// Draws the characters in white into an off-screen buffer, one to a cell, reads the red channel
// back and turns it into an alpha map with the lit box and advance of each glyph. False means no
// batching. Up to the check of the GL error out is untouched; a false from the cell loop leaves it
// partly filled.
bool capture_label_font(label_font *out)
{
    if (!out || !has_framebuffers()) return false;
    // The attribute stacks do not cover framebuffer bindings, so the draw and read bindings are
    // kept by hand, apart because they may differ.
    GLint draw_fb = 0, read_fb = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    GLuint fb = 0, colour = 0;
    glGenFramebuffers(1, &fb);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, LABEL_FONT_W, LABEL_FONT_H);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    std::vector<unsigned char> red((size_t)LABEL_FONT_W * LABEL_FONT_H, 0);
    if (complete) {
        // Each of these could drop or change a bitmap's fragments, and the read-back below expects
        // plain white on a cleared ground.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_TEXTURE_2D);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glViewport(0, 0, LABEL_FONT_W, LABEL_FONT_H);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // One unit is one pixel of the buffer, so the raster positions below are cell coordinates
        // as they stand.
        glOrtho(0, LABEL_FONT_W, 0, LABEL_FONT_H, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        // A raster position takes the current colour at the moment it is set, so white has to be
        // current before the loop.
        glColor4f(1, 1, 1, 1);
        for (int c = LABEL_FIRST; c <= LABEL_LAST; c++) {
            const int cell = c - LABEL_FIRST;
            // mid-pixel, so that no rounding moves the glyph off its place
            const int row = cell / LABEL_COLUMNS;
            // Cells run left to right and then upwards. The pen stands LABEL_ORIGIN pixels in from
            // the cell's left and bottom edges, which leaves room for glyph pixels that lie left
            // of the pen or below the baseline.
            glRasterPos2f((float)((cell % LABEL_COLUMNS) * LABEL_CELL + LABEL_ORIGIN) + 0.5f,
                          (float)(row * LABEL_CELL + LABEL_ORIGIN) + 0.5f);
            glutBitmapCharacter(GLUT_BITMAP_HELVETICA_10, c);
        }
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        // Rows are read without padding, as red holds exactly LABEL_FONT_W bytes a row; with a
        // wider alignment the read could run past its end.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glReadPixels(0, 0, LABEL_FONT_W, LABEL_FONT_H, GL_RED, GL_UNSIGNED_BYTE, red.data());
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)draw_fb);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read_fb);
    glDeleteFramebuffers(1, &fb);
    glDeleteRenderbuffers(1, &colour);
    glPopClientAttrib();
    glPopAttrib();
    if (!complete || glGetError() != GL_NO_ERROR) return false;
    label_font &a = *out;
    a.alpha.assign(red.size(), 0);
    for (int c = LABEL_FIRST; c <= LABEL_LAST; c++) {
        // The same cell arithmetic as in the drawing loop, and compose_label_text repeats it to
        // find the glyph again; the three have to change together.
        const int cell = c - LABEL_FIRST, cx = (cell % LABEL_COLUMNS) * LABEL_CELL,
                  cy = (cell / LABEL_COLUMNS) * LABEL_CELL;
        // The box starts inside out, so the first lit pixel sets all four sides, and hi_x still at
        // -1 afterwards means that the cell is blank.
        int lo_x = LABEL_CELL, lo_y = LABEL_CELL, hi_x = -1, hi_y = -1;
        for (int y = 0; y < LABEL_CELL; y++)
            for (int x = 0; x < LABEL_CELL; x++) {
                const size_t i = (size_t)(cy + y) * LABEL_FONT_W + cx + x;
                if (red[i] < 128) continue;
                a.alpha[i] = 255;
                lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x);
                lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
            }
        label_glyph &g = a.glyphs[cell];
        g = label_glyph{};
        // The advance is set before the blank test, so a space has a width to move the pen by even
        // though its w stays what an empty glyph has.
        g.advance = glutBitmapWidth(GLUT_BITMAP_HELVETICA_10, c);
        if (hi_x < 0) continue;
        // a glyph touching its cell's edge may have been cut: no batch then
        if (lo_x == 0 || lo_y == 0 || hi_x == LABEL_CELL - 1 || hi_y == LABEL_CELL - 1) return false;
        // The box is kept relative to the pen. Lit columns LABEL_ORIGIN - 1 to LABEL_ORIGIN + 4
        // give x0 = -1 and w = 6.
        g.x0 = lo_x - LABEL_ORIGIN, g.y0 = lo_y - LABEL_ORIGIN;
        g.w = hi_x - lo_x + 1, g.h = hi_y - lo_y + 1;
    }
    return true;
}

// ---------------------------------------------------------------- texts

namespace {

const int TEXT_ROWS = 512;  // rows the atlas grows by

// Empties the atlas but keeps its height. Pointers to slots handed out before are dead after this,
// so it may run only while no quads that are still to be drawn hold them. The single characters go
// in first, which gives compose its fallback when a longer piece finds no room; the raised resets
// count makes the next upload start from row 0.
void reset_texts(const label_font &g, label_texts *t)
{
    t->slots.clear();
    std::fill(t->alpha.begin(), t->alpha.end(), 0);
    t->x = t->y = 0;
    t->resets++;
    for (int c = LABEL_FIRST; c <= LABEL_LAST; c++) {
        const char one = (char)c;
        compose_label_text(g, t, &one, 1);
    }
}

}  // namespace

// The height of a slot row is the span from the lowest glyph bottom to the highest glyph top, so a
// text of any of these glyphs fits one: bottoms down to -2 and tops up to 8 give 10. It fails when
// the limit is below the atlas width, or when no glyph has a lit pixel, where hi - lo comes out
// negative.
bool start_label_texts(const label_font &g, int limit, label_texts *t)
{
    int lo = 1 << 30, hi = -(1 << 30);
    for (const label_glyph &c : g.glyphs)
        if (c.w > 0) lo = std::min(lo, c.y0), hi = std::max(hi, c.y0 + c.h);
    *t = label_texts{};
    t->line = hi - lo;
    t->limit = limit;
    if (limit < LABEL_TEXTS_W || t->line <= 0) return false;
    reset_texts(g, t);
    return true;
}

// Gives the slot of a text, composing it into the atlas on first use and finding it by its bytes
// afterwards. The characters must lie in LABEL_FIRST to LABEL_LAST, because the cell index is not
// checked here. Null means that the text is wider than the atlas or that no row is left under the
// limit. Compose keeps the pointer in its quads, so slots must be a container whose entries stay
// put as others are added.
label_text *compose_label_text(const label_font &g, label_texts *t, const char *text, size_t n)
{
    const std::string key(text, n);
    auto found = t->slots.find(key);
    if (found != t->slots.end()) return &found->second;
    // The first pass only measures: it walks the pen from 0 and takes the union of the glyphs' lit
    // boxes, so the slot holds no blank margin. A text of blanks leaves hi below lo and is stored
    // without taking atlas room.
    int pen = 0, lo = 1 << 30, hi = -(1 << 30), bottom = 1 << 30, top = -(1 << 30);
    for (size_t i = 0; i < n; i++) {
        const label_glyph &c = g.of(text[i]);
        if (c.w > 0) {
            lo = std::min(lo, pen + c.x0), hi = std::max(hi, pen + c.x0 + c.w);
            bottom = std::min(bottom, c.y0), top = std::max(top, c.y0 + c.h);
        }
        pen += c.advance;
    }
    label_text slot;
    if (hi > lo) {
        slot.w = hi - lo, slot.h = top - bottom;
        // The offset from the pen to the slot's lower left corner, which the drawing adds back to
        // put the trimmed box where the glyphs would have been.
        slot.ox = lo, slot.oy = bottom;
        if (slot.w > LABEL_TEXTS_W) return nullptr;
        if (t->x + slot.w > LABEL_TEXTS_W) t->x = 0, t->y += t->line;
        if (t->y + t->line > t->height) {
            // The atlas grows by appending rows. Its width is fixed, so slots already placed keep
            // their positions: from 0 the height goes to 512, then 1024, until the limit cuts the
            // last step short.
            const int rows = std::min(t->limit, t->height + TEXT_ROWS);
            if (t->y + t->line > rows) return nullptr;
            t->alpha.resize((size_t)LABEL_TEXTS_W * rows, 0);
            t->height = rows;
        }
        slot.x = t->x, slot.y = t->y;
        t->x += slot.w;
        pen = 0;
        for (size_t i = 0; i < n; i++) {
            const int cell = (unsigned char)text[i] - LABEL_FIRST;
            const label_glyph &c = g.glyphs[cell];
            const int gx = (cell % LABEL_COLUMNS) * LABEL_CELL + LABEL_ORIGIN + c.x0,
                      gy = (cell / LABEL_COLUMNS) * LABEL_CELL + LABEL_ORIGIN + c.y0;
            // Just the lit pixels are copied, so where the boxes of neighbouring glyphs overlap,
            // the later one does not wipe out the earlier. The slot's first row stands for bottom
            // and its first column for lo: with bottom = -2, a glyph whose y0 is 0 starts two rows
            // up.
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++)
                    if (g.alpha[(size_t)(gy + y) * LABEL_FONT_W + gx + x])
                        t->alpha[(size_t)(slot.y + c.y0 - bottom + y) * LABEL_TEXTS_W + slot.x + pen + c.x0 -
                                 lo + x] = 255;
            pen += c.advance;
        }
        // Tells upload_texts that there are new pixels to send; a blank text has none and leaves
        // the version alone.
        t->version++;
    }
    return &t->slots.emplace(key, std::move(slot)).first->second;
}

// Counts how many leading characters fit in a lit width of LABEL_PIECE. Were that 20, lit
// characters reaching from 0 to 8, 16 and 24 would give 2. Blanks never end a piece, so those
// before a break stay with the earlier one. The result is at least 1, so the caller's loop moves
// on.
size_t label_piece_length(const label_font &g, const char *text, size_t n)
{
    int pen = 0, lo = 1 << 30, hi = -(1 << 30);
    size_t k = 0;
    for (; k < n; k++) {
        const label_glyph &c = g.of(text[k]);
        if (c.w > 0) {
            const int l = std::min(lo, pen + c.x0), h = std::max(hi, pen + c.x0 + c.w);
            // The first character passes whatever its width; without k > 0 a glyph wider than the
            // bound would give an empty piece.
            if (k > 0 && h - l > LABEL_PIECE) break;
            lo = l, hi = h;
        }
        pen += c.advance;
    }
    return std::max<size_t>(k, 1);
}

// ---------------------------------------------------------------- the camera

bool label_window_point(const label_camera &r, const float p[3], float out[3])
{
    // Both matrices are column-major, as GL returns them: the point goes to eye space with mv,
    // then to clip space with pr.
    float e[4], c[4];
    for (int i = 0; i < 4; i++)
        e[i] = r.mv[i] * p[0] + r.mv[4 + i] * p[1] + r.mv[8 + i] * p[2] + r.mv[12 + i];
    for (int i = 0; i < 4; i++)
        c[i] = r.pr[i] * e[0] + r.pr[4 + i] * e[1] + r.pr[8 + i] * e[2] + r.pr[12 + i] * e[3];
    // A label whose anchor lies outside the clip volume is dropped whole, as GL draws no bitmap
    // from an invalid raster position. The test is written as a negation so that a NaN fails it
    // too.
    for (int i = 0; i < 3; i++)
        if (!(c[i] >= -c[3] && c[i] <= c[3])) return false;
    // A point whose clip coordinates are all 0 passes the loop above, and would divide by zero
    // below.
    if (!(c[3] > 0.0f)) return false;
    const float inv = 1.0f / c[3];
    // From -1..1 to window pixels: with a viewport starting at 0 and 800 wide, 0.5 becomes 0.5 *
    // 400 + 400 = 600.
    out[0] = c[0] * inv * (0.5f * r.vp[2]) + (r.vp[0] + 0.5f * r.vp[2]);
    out[1] = c[1] * inv * (0.5f * r.vp[3]) + (r.vp[1] + 0.5f * r.vp[3]);
    // as a fraction of the depth range, which the quads' projection maps back
    out[2] = 0.5f * (c[2] * inv) + 0.5f;
    return true;
}

// ---------------------------------------------------------------- the frame

namespace {

const label_pixel EMPTY = {0x40000000u, ~0u};  // depth 2, the largest key

}  // namespace

// Sorts label indices by colour and marks where each colour begins, with count as a closing entry.
// Labels coloured A, B, A, with A sorting before B, give order 0, 2, 1 and group_first 0, 2, 3.
// The group number is what write_pixels stores as the colour index.
void label_layer::group(const bitmap_label *labels, size_t count)
{
    order.resize(count);
    for (size_t i = 0; i < count; i++) order[i] = i;
    auto colour_less = [labels](size_t x, size_t y) {
        return std::lexicographical_compare(labels[x].colour, labels[x].colour + 4, labels[y].colour,
                                            labels[y].colour + 4);
    };
    bool one_colour = true;
    for (size_t i = 1; i < count && one_colour; i++)
        one_colour = std::equal(labels[i].colour, labels[i].colour + 4, labels[0].colour);
    // The stable sort keeps labels of one colour in the order they were given, and the sort is
    // skipped when there is a single colour, where order is already right.
    if (!one_colour) std::stable_sort(order.begin(), order.end(), colour_less);
    group_first.clear();
    for (size_t n = 0; n < count; n++)
        if (n == 0 || colour_less(order[n - 1], order[n])) group_first.push_back(n);
    group_first.push_back(count);
}

// Turns the labels into quads, group by group, so group() has to come first. quad_starts[g] is the
// first quad of group g, with the total as a closing entry. The atlas is begun afresh when it
// holds more than twice the texts the labels and glyphs could account for at one each and no
// further slot row fits under the limit.
void label_layer::compose(const label_camera &camera, const bitmap_label *labels, size_t count)
{
    // an atlas full of texts this frame does not draw is begun afresh
    if (texts.slots.size() > 2 * (count + (size_t)LABEL_GLYPHS) && texts.y + 2 * texts.line > texts.limit)
        reset_texts(font, &texts);
    // The quads point into the atlas's slots, so the reset above has to come before the first of
    // them is collected.
    quads.clear(), quad_starts.clear();
    for (size_t g = 0; g + 1 < group_first.size(); g++) {
        quad_starts.push_back(quads.size());
        for (size_t n = group_first[g]; n < group_first[g + 1]; n++) {
            const bitmap_label &l = labels[order[n]];
            float w[3];
            if (!label_window_point(camera, l.at, w)) continue;
            // GL places a bitmap at the floor of its raster position; a plain cast would round
            // towards zero and move a label at -0.4 one pixel to the right.
            const int pen_x = (int)std::floor(w[0]), pen_y = (int)std::floor(w[1]);
            // The text may fill its array without a closing zero.
            const size_t len = strnlen(l.text, sizeof l.text);
            int pen = pen_x;
            for (size_t i = 0; i < len;) {
                const size_t piece_len = label_piece_length(font, l.text + i, len - i);
                label_text *piece = compose_label_text(font, &texts, l.text + i, piece_len);
                if (piece) {
                    if (piece->w > 0) quads.push_back(label_quad{pen, pen_y, w[2], piece});
                    for (size_t k = i; k < i + piece_len; k++) pen += font.of(l.text[k]).advance;
                    i += piece_len;
                    continue;
                }
                // no room: a quad a character
                label_text *one = compose_label_text(font, &texts, l.text + i, 1);
                // The single characters were composed at the last reset and are normally found
                // here. One that has no slot is left out, but the pen still moves past it, so the
                // rest of the label keeps its place. The next round tries a whole piece again.
                if (one && one->w > 0) quads.push_back(label_quad{pen, pen_y, w[2], one});
                pen += font.of(l.text[i]).advance;
                i++;
            }
        }
    }
    quad_starts.push_back(quads.size());
}

// Resolves the quads against one another in memory: for each lit pixel of the viewport the winning
// depth and group index stay in pixels, and box becomes the bounds of the area touched. It expects
// pixels to be EMPTY throughout on entry, which clear_pixels sees to after each draw.
void label_layer::write_pixels(const label_camera &camera, const label_depth_rule &rule)
{
    const int vw = (int)camera.vp[2], vh = (int)camera.vp[3];
    if (width != vw || height != vh) {
        pixels.assign((size_t)std::max(vw, 0) * std::max(vh, 0), EMPTY);
        width = vw, height = vh;
    }
    // Inside out to begin with; if no quad reaches the viewport it stays so, and box[2] < box[0]
    // then tells draw_pixels and clear_pixels to do nothing.
    int bx0 = vw, by0 = vh, bx1 = -1, by1 = -1;
    const int ox = (int)camera.vp[0], oy = (int)camera.vp[1];
    const size_t groups = quad_starts.empty() ? 0 : quad_starts.size() - 1;
    for (size_t g = 0; g < groups; g++) {
        const unsigned index = (unsigned)g;
        for (size_t k = quad_starts[g]; k < quad_starts[g + 1]; k++) {
            const label_quad &q = quads[k];
            label_text &slot = *q.text;
            // the depth the GL gives the quad's vertices (through the
            // projection of the draw and the viewport's depth transform)
            const float clip = 2.0f * q.z - 1.0f;
            const float z = clip * 0.5f + 0.5f;
            unsigned bits = 0;
            // The depth lies in 0 to 1, and the bits of non-negative floats, read as unsigned
            // integers, sort as the floats do. So depths are compared as integers, and the program
            // gets the very same bits back.
            std::memcpy(&bits, &z, sizeof bits);
            // For a 24-bit buffer the key holds the depth step in the upper 24 bits and the group
            // in the low 8, so a group index has to stay below 256. A depth of 0.5 rounds to step
            // 8388608, and with group 3 the key is 0x80000003. Otherwise the key is the index
            // alone and the float bits decide.
            const unsigned key =
                rule.steps24
                    ? (unsigned)std::lrint(std::min(1.0f, std::max(0.0f, z)) * 16777215.0f) << 8 | index
                    : index;
            const int x0 = q.x + slot.ox - ox, y0 = q.y + slot.oy - oy;
            // The part of the slot inside the viewport, as half-open ranges: a slot 10 wide at x0
            // = -3 keeps columns 3 to 9.
            const int i0 = std::max(0, -x0), i1 = std::min(slot.w, vw - x0);
            const int j0 = std::max(0, -y0), j1 = std::min(slot.h, vh - y0);
            if (i0 >= i1 || j0 >= j1) continue;
            // The lit pixels are listed once per slot, as offsets j * vw + i in a layer of this
            // width, and reused by later quads and frames. A change of viewport width makes the
            // offsets wrong, so they are built again.
            if (slot.lit_stride != vw) {
                slot.lit.clear();
                for (int j = 0; j < slot.h; j++)
                    for (int i = 0; i < slot.w; i++)
                        if (texts.alpha[(size_t)(slot.y + j) * LABEL_TEXTS_W + slot.x + i])
                            slot.lit.push_back((unsigned)(j * vw + i));
                slot.lit_stride = vw;
            }
            const long corner = (long)y0 * vw + x0;  // may lie outside, where no lit pixel does
            // nearer: under GL_LESS the first of equal depth stays (the
            // groups come in the order of their indices), under GL_LEQUAL
            // the last
            auto put = [&](size_t o) {
                label_pixel &c = pixels[o];
                // Without later_wins whole keys are compared, so on the same depth step the lower
                // group, which came first, stays. With it the group bits are shifted out, and an
                // equal step lets the newcomer in.
                const bool nearer = rule.steps24 ? (rule.later_wins ? key >> 8 <= c.key >> 8 : key < c.key)
                                                 : (rule.later_wins ? bits <= c.z : bits < c.z);
                c = nearer ? label_pixel{bits, key} : c;
            };
            // A slot wholly in view needs no test per pixel. A cut one recovers column and row
            // from each offset, which works only because draw_as_layer turns away slots as wide as
            // the viewport.
            if (i0 == 0 && j0 == 0 && i1 == slot.w && j1 == slot.h) {
                for (const unsigned at : slot.lit) put((size_t)(corner + (long)at));
            } else {
                for (const unsigned at : slot.lit) {
                    const int i = (int)(at % (unsigned)vw), j = (int)(at / (unsigned)vw);
                    if (i >= i0 && i < i1 && j >= j0 && j < j1) put((size_t)(corner + (long)at));
                }
            }
            // The box is inclusive at both ends, hence the - 1 on the half-open limits.
            bx0 = std::min(bx0, x0 + i0), bx1 = std::max(bx1, x0 + i1 - 1);
            by0 = std::min(by0, y0 + j0), by1 = std::max(by1, y0 + j1 - 1);
        }
    }
    box[0] = bx0, box[1] = by0, box[2] = bx1, box[3] = by1;
}

// Puts EMPTY back over the touched box only, which restores the state write_pixels relies on
// without going over the whole viewport. It has to run after the upload, which reads both pixels
// and box.
void label_layer::clear_pixels()
{
    if (box[2] < box[0]) return;
    const int bw = box[2] - box[0] + 1;
    for (int y = box[1]; y <= box[3]; y++) std::fill_n(pixels.data() + (size_t)y * width + box[0], bw, EMPTY);
    box[0] = box[1] = 0, box[2] = box[3] = -1;
}

// ---------------------------------------------------------------- GL

namespace {

// Whole window pixels of the viewport vp, and a depth of z where a vertex's
// z is z: the projection and the model view pushed and set so (the model
// view current after), and popped again.
void push_window_pixels(const float vp[4])
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // With near 0 and far -1 a vertex's z maps to 2z - 1, which the viewport takes back to z: 0.25
    // becomes -0.5 and then 0.25 again.
    glOrtho(vp[0], vp[0] + vp[2], vp[1], vp[1] + vp[3], 0.0, -1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

// Undoes push_window_pixels in reverse order, and needs the model view to be the current matrix
// mode when it is called.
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
    // Mesa draws the font's bitmaps unfogged under fog (their fog distance
    // is 0, whatever the raster position's), so the quads go unfogged too;
    // the layer's program writes its colours as they are.
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_STIPPLE);
    glDisable(GL_POLYGON_SMOOTH);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
}

// ftransform uses the matrices set by push_window_pixels, so corners are given in window pixels.
// The quad's own depth does not matter, as the fragment program writes one for each pixel.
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

}  // namespace

// Leaves the atlas texture bound and in step with texts, sending as little as it can: everything
// when the height changed, otherwise just the rows that may have changed. It alters the unpack
// state, so the caller saves that around it.
GLuint label_layer::upload_texts()
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    if (!texts_texture) glGenTextures(1, &texts_texture);
    glBindTexture(GL_TEXTURE_2D, texts_texture);
    if (texts_rows != texts.height) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, LABEL_TEXTS_W, texts.height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                     texts.alpha.data());
        texts_rows = texts.height;
    } else if (texts_version != texts.version || texts_resets != texts.resets) {
        // after a reset everything; else the rows from the slot row the
        // last upload ended in
        const int from = texts_resets != texts.resets ? 0 : texts_from;
        const int to = std::min(texts.height, texts.y + texts.line);
        if (to > from)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, from, LABEL_TEXTS_W, to - from, GL_ALPHA, GL_UNSIGNED_BYTE,
                            texts.alpha.data() + (size_t)from * LABEL_TEXTS_W);
    }
    texts_version = texts.version;
    texts_resets = texts.resets;
    texts_from = texts.y;
    return texts_texture;
}

// The way taken when the layer cannot be used: one textured quad for each piece and one draw call
// for each colour. It uses the fixed pipeline, so a current program is set aside and put back at
// the end, which the attribute stacks would not do.
void label_layer::draw_quads(const label_camera &camera, const bitmap_label *labels)
{
    GLint program_now = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_now);
    if (program_now) glUseProgram(0);
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT |
                 GL_TRANSFORM_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT | GL_CLIENT_PIXEL_STORE_BIT);
    glBindTexture(GL_TEXTURE_2D, upload_texts());
    // Read after the upload, when it is the height the texture really has; the t coordinates are
    // fractions of it.
    const int rows = texts_rows;
    vertices.clear(), texcoords.clear();
    for (const label_quad &q : quads) {
        const label_text &slot = *q.text;
        // Corners fall on whole pixels and the quad is as large as its slot, so with nearest
        // filtering each pixel takes exactly one texel.
        const float x0 = (float)(q.x + slot.ox), y0 = (float)(q.y + slot.oy);
        const float x1 = x0 + (float)slot.w, y1 = y0 + (float)slot.h;
        const float s0 = (float)slot.x / LABEL_TEXTS_W, s1 = (float)(slot.x + slot.w) / LABEL_TEXTS_W;
        const float t0 = (float)slot.y / (float)rows, t1 = (float)(slot.y + slot.h) / (float)rows;
        vertices.insert(vertices.end(), {x0, y0, q.z, x1, y0, q.z, x1, y1, q.z, x0, y1, q.z});
        texcoords.insert(texcoords.end(), {s0, t0, s1, t0, s1, t1, s0, t1});
    }
    label_fill_state();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    // whole window pixels, and a depth of z where the vertex's z is z
    glMatrixMode(GL_TEXTURE);
    // The caller's texture matrix would otherwise act on the coordinates; matrices are outside the
    // attribute stacks and are pushed by hand.
    glPushMatrix();
    glLoadIdentity();
    push_window_pixels(camera.vp);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // An enabled colour array would override glColor4fv, and a left-over normal array would be
    // read from the caller's pointer.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    // With a buffer bound, the pointers below would be taken as offsets into it instead of
    // addresses in memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexPointer(3, GL_FLOAT, 0, vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords.data());
    for (size_t g = 0; g + 1 < quad_starts.size(); g++) {
        if (quad_starts[g + 1] == quad_starts[g]) continue;
        // the colour set once, as the raster colour is (a colour array
        // would be turned to bytes and back)
        glColor4fv(labels[order[group_first[g]]].colour);
        // Four vertices to a quad: a group holding quads 3 and 4 starts at vertex 12 and draws 8.
        glDrawArrays(GL_QUADS, (GLint)(4 * quad_starts[g]),
                     (GLsizei)(4 * (quad_starts[g + 1] - quad_starts[g])));
    }
    pop_window_pixels();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopClientAttrib();
    glPopAttrib();
    if (program_now) glUseProgram((GLuint)program_now);
}

// Builds the layer's program on the first call and remembers the outcome, so a failed build is not
// tried again every frame.
bool label_layer::layer_program()
{
    if (!program_tried) {
        program_tried = true;
        const char *v = reinterpret_cast<const char *>(glGetString(GL_VERSION));
        int major = 0, minor = 0;
        if (v && std::sscanf(v, "%d.%d", &major, &minor) == 2 && major >= 3) {
            char define[64];
            std::snprintf(define, sizeof define, "#define LAYER_COLOURS %d\n", LABEL_LAYER_COLOURS);
            // the version line first, then the count
            const char *vs[] = {layer_vertex};
            const char *header = "#version 130\n#extension GL_ARB_shader_bit_encoding : require\n";
            // GLSL wants the version line before everything else, so the count's define goes in
            // after the header and the rest of the source follows. The header must match the
            // beginning of layer_fragment character for character, because its length says how
            // much of that text to skip.
            const char *fs[] = {header, define, layer_fragment + std::strlen(header)};
            program = link_shader_program(vs, 1, fs, 3);
            if (program) {
                origin = glGetUniformLocation(program, "origin");
                colour_uniform = glGetUniformLocation(program, "colours");
                glUseProgram(program);
                glUniform1i(glGetUniformLocation(program, "layer"), 0);
                glUseProgram(0);
            }
        }
    }
    return program != 0;
}

// Two textures take turns, so the one the previous frame drew from is not written while GL may
// still be reading it.
void label_layer::upload_pixels()
{
    const int n = next_texture;
    next_texture = 1 - n;
    if (!layer_textures[n]) glGenTextures(1, &layer_textures[n]);
    glBindTexture(GL_TEXTURE_2D, layer_textures[n]);
    if (layer_w[n] != width || layer_h[n] != height) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // The storage begins undefined and only the box is filled each time, so texels outside it
        // may be undefined or left from an earlier frame; draw_pixels must not draw beyond the
        // box.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32UI, width, height, 0, GL_RG_INTEGER, GL_UNSIGNED_INT, nullptr);
        layer_w[n] = width, layer_h[n] = height;
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Row length and skips pick the box out of the full-width array: with width 800 and the box
    // starting at (10, 5), reading begins at pixels[5 * 800 + 10], entry 4010.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, box[1]);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, box[0]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, box[0], box[1], box[2] - box[0] + 1, box[3] - box[1] + 1, GL_RG_INTEGER,
                    GL_UNSIGNED_INT, pixels.data());
}

// Draws the box that write_pixels left as a single quad, the program looking up depth and colour
// for each pixel. The uniforms go to the program in use, so it is made current before they are
// set.
void label_layer::draw_pixels(const label_camera &camera, const bitmap_label *labels)
{
    if (box[2] < box[0]) return;
    GLint program_now = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_now);
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT |
                 GL_TRANSFORM_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT | GL_CLIENT_PIXEL_STORE_BIT);
    upload_pixels();
    label_fill_state();
    glUseProgram(program);
    glUniform2f(origin, camera.vp[0], camera.vp[1]);
    const size_t groups = quad_starts.size() - 1;
    colours.clear();
    for (size_t g = 0; g < groups; g++) {
        // Any label of a group would serve, as they share one colour; the position in this array
        // is the group index stored in the pixels.
        const float *c = labels[order[group_first[g]]].colour;
        colours.insert(colours.end(), c, c + 4);
    }
    glUniform4fv(colour_uniform, (GLsizei)groups, colours.data());
    push_window_pixels(camera.vp);
    const float x0 = camera.vp[0] + (float)box[0], y0 = camera.vp[1] + (float)box[1];
    // The box includes its last column and row, so the far corner lies one further: columns 10 to
    // 19 need a quad from 10 to 20.
    const float x1 = camera.vp[0] + (float)(box[2] + 1), y1 = camera.vp[1] + (float)(box[3] + 1);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0.5f);
    glVertex3f(x1, y0, 0.5f);
    glVertex3f(x1, y1, 0.5f);
    glVertex3f(x0, y1, 0.5f);
    glEnd();
    pop_window_pixels();
    glUseProgram((GLuint)program_now);
    glPopClientAttrib();
    glPopAttrib();
}

// ---------------------------------------------------------------- the frame's labels

namespace {

const int TEXTS_MAX_H = 8192;  // rows of the texts' atlas at most, or the GL's largest texture

// The plain way, a raster position and a string for each label. Lighting goes off because a lit
// raster position takes its colour from the light instead of from glColor, and comes back on if it
// was.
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

// The depth test and blending the labels' quads would meet, where the
// layer gives the pixels they would: a depth test that keeps the nearest,
// written, over the whole depth range of a 24- or 32-bit buffer; blending,
// if any, that writes an opaque colour over.
bool layer_rule_of_gl(label_depth_rule *rule)
{
    // The starting values are ones the test below refuses, so a query that leaves them unset ends
    // in the quads and not in a wrong layer.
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
    // With these factors an alpha of 1 gives source * 1 + destination * 0, so blending an opaque
    // label is the same as writing it.
    const bool over = src == GL_SRC_ALPHA && dst == GL_ONE_MINUS_SRC_ALPHA && src_a == GL_SRC_ALPHA &&
                      dst_a == GL_ONE_MINUS_SRC_ALPHA && equation == GL_FUNC_ADD && equation_a == GL_FUNC_ADD;
    if ((depth_bits != 24 && depth_bits != 32) || !glIsEnabled(GL_DEPTH_TEST) || !written ||
        (func != GL_LESS && func != GL_LEQUAL) || range[0] != 0.0f || range[1] != 1.0f ||
        glIsEnabled(GL_STENCIL_TEST) || glIsEnabled(GL_POLYGON_OFFSET_FILL) ||
        (glIsEnabled(GL_BLEND) && !over))
        return false;
    // A 24-bit buffer stores depth in steps of 1/16777215, so two depths that differ as floats may
    // be equal in it, and the layer has to settle such ties as the buffer would.
    rule->steps24 = depth_bits == 24;
    rule->later_wins = func == GL_LEQUAL;
    return true;
}

// Where every label is opaque, the frame's labels go as one layer: its
// pixels written here (label_layer::write_pixels), then one quad whose
// program writes each lit pixel's colour and depth. The depth test against
// what was drawn before leaves the pixels the quads left, since a label
// fragment over another nearer one changes nothing. A software GL sets up
// and shades every quad 4 x 4 pixels at a time, and the labels of a large
// molecule cover the picture many times over: the layer costs it one quad.
bool draw_as_layer(label_layer &l, const label_camera &camera, const bitmap_label *labels)
{
    // Every refusal here comes before anything is drawn, so the caller can still fall back on
    // draw_quads with the same groups and quads.
    const size_t groups = l.quad_starts.size() - 1;
    if (groups > (size_t)LABEL_LAYER_COLOURS) return false;
    for (size_t g = 0; g < groups; g++)
        if (labels[l.order[l.group_first[g]]].colour[3] < 1.0f) return false;
    label_depth_rule rule{};
    if (!layer_rule_of_gl(&rule)) return false;
    const int vw = (int)camera.vp[2], vh = (int)camera.vp[3];
    if (vw <= 0 || vh <= 0 || (float)vw != camera.vp[2] || (float)vh != camera.vp[3]) return false;
    // a piece's lit pixels are kept as offsets in rows of the layer
    for (const label_quad &q : l.quads)
        if (q.text->w >= vw) return false;
    if (!l.layer_program()) return false;
    // The order matters: drawing needs the pixels and the box, and clearing needs the box and
    // leaves pixels ready for the next frame.
    l.write_pixels(camera, rule);
    l.draw_pixels(camera, labels);
    l.clear_pixels();
    return true;
}

}  // namespace

// Answers 1 when the latest print_bitmap_labels_3d call took the batched path, as quads or as a
// layer, and 0 after a one-by-one print or where there is no layer object.
int bitmap_labels_batched()
{
    const label_layer *l = label_layer_here();
    return l && l->last_batched ? 1 : 0;
}

int bitmap_labels_layered()
{
    const label_layer *l = label_layer_here();
    return l && l->last_layered ? 1 : 0;
}

// Prints a frame's labels at their points in space by the cheapest way that fits: as one layer,
// else as quads from the atlas, else one by one with the font itself. The matrices and viewport
// are those current at the call.
void print_bitmap_labels_3d(const bitmap_label *labels, size_t count)
{
    label_layer *l = label_layer_here();
    if (l) l->last_batched = l->last_layered = false;
    if (!labels || count == 0) return;
    GLint render_mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &render_mode);
    // In selection or feedback mode GL reports primitives instead of drawing pixels, so the labels
    // go out as the plain bitmaps they stand for.
    if (render_mode != GL_RENDER) l = nullptr;
    if (l && l->state == 0) {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        // State 0 is untried, 1 ready, -1 failed for good, so the font is captured at most once. A
        // font that was given skips the capture, and the atlas may grow no taller than the GL's
        // largest texture.
        l->state = (l->font_given || capture_label_font(&l->font)) &&
                           start_label_texts(l->font, std::min(TEXTS_MAX_H, (int)largest), &l->texts)
                       ? 1
                       : -1;
    }
    // characters past the captured ones are the font's to draw
    bool printable = true;
    // One character outside the captured range sends the whole call one by one. This check is also
    // what lets compose_label_text index cells without testing.
    for (size_t i = 0; i < count && printable; i++)
        for (const char *s = labels[i].text; s < labels[i].text + sizeof labels[i].text && *s; s++)
            if ((unsigned char)*s < LABEL_FIRST || (unsigned char)*s > LABEL_LAST) printable = false;
    if (!l || l->state != 1 || !printable) {
        print_one_by_one(labels, count);
        return;
    }
    label_camera camera;
    glGetFloatv(GL_MODELVIEW_MATRIX, camera.mv);
    glGetFloatv(GL_PROJECTION_MATRIX, camera.pr);
    glGetFloatv(GL_VIEWPORT, camera.vp);
    // Opaque or not, the labels of one colour go together, drawn with the
    // colour set once; the depth test orders what overlaps. The pieces
    // first: composing a text may grow the atlas and its texture.
    l->group(labels, count);
    l->compose(camera, labels, count);
    if (!l->quads.empty()) {
        if (draw_as_layer(*l, camera, labels))
            l->last_layered = true;
        else
            l->draw_quads(camera, labels);
    }
    // Leaves the current colour as printing one by one would, that of the last label given and not
    // of the last group drawn.
    glColor4fv(labels[count - 1].colour);
    l->last_batched = true;
}

}  // namespace velmol
