#include "velmol/render/bitmap_text.h"
#include "velmol/render/label_layer.h"

#include <GL/gl.h>
#include <GL/glut.h>

#include <algorithm>
#include <cstring>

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

int last_batched = 0;
int last_layered = 0;

const int TEXTS_MAX_H = 8192;  // rows of the texts' atlas at most, or the GL's largest texture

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
                      dst_a == GL_ONE_MINUS_SRC_ALPHA && equation == GL_FUNC_ADD && equation_a == GL_FUNC_ADD;
    if ((depth_bits != 24 && depth_bits != 32) || !glIsEnabled(GL_DEPTH_TEST) || !written ||
        (func != GL_LESS && func != GL_LEQUAL) || range[0] != 0.0f || range[1] != 1.0f ||
        glIsEnabled(GL_STENCIL_TEST) || glIsEnabled(GL_POLYGON_OFFSET_FILL) ||
        (glIsEnabled(GL_BLEND) && !over))
        return false;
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
    l.write_pixels(camera, rule);
    l.draw_pixels(camera, labels);
    l.clear_pixels();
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
    label_layer *l = render_mode == GL_RENDER ? label_layer_here() : nullptr;
    if (l && l->state == 0) {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        l->state = capture_label_font(&l->font) &&
                           start_label_texts(l->font, std::min(TEXTS_MAX_H, (int)largest), &l->texts)
                       ? 1
                       : -1;
    }
    // characters past the captured ones are the font's to draw
    bool printable = true;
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
            last_layered = 1;
        else
            l->draw_quads(camera, labels);
    }
    glColor4fv(labels[count - 1].colour);
    last_batched = 1;
}

}  // namespace velmol
