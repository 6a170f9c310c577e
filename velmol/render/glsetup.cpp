// GL state of the views, stereo and jittered frusta, antialiasing passes and
// the JPEG writer.
#include "velmol/render/glsetup.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <malloc.h>

#include <csetjmp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <string>
#include <sys/stat.h>

#include "velmol/render/trackball.h"
#include "util/atomic_file.h"

namespace velmol {

// Sets up GL state for views and graphs, computes eye and jitter frusta, averages jittered passes
// into one antialiased frame, and saves the back buffer as JPEG. Stereo bounds feed the jitter
// step, and the result goes to glFrustum; the jitter is measured against the current GL viewport,
// so that must be set first. Captures read the pixels into a temporary buffer and hand it to the
// JPEG writer, which reports failure by return value and message.
const float j4[4][2] = {
    {-0.208147f, 0.353730f}, {0.203849f, -0.353780f}, {-0.292626f, -0.149945f}, {0.296924f, 0.149994f}};

// Sanitizer builds have an allocator of their own: glibc's setting means
// nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEL_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature test is nested because a compiler without __has_feature could not parse the call on
// the #elif line itself.
#define VEL_SANITIZER_HEAP 1
#endif
#endif

void keep_heap_between_frames()
{
#ifndef VEL_SANITIZER_HEAP
    // glibc also adds this pad, 33554432 bytes, whenever it extends the heap, so growth comes in
    // large steps too.
    mallopt(M_TOP_PAD, 32 << 20);
#endif
}

// The GL turns a light's position by the modelview matrix current when it
// is set, and keeps it so: set under whatever view was left from the last
// frame, the light would follow that view into every later frame (a resize
// or a new preview lit by the turn before it). Light 0 is placed in eye
// coordinates, as at the start of a context, whatever matrix is current;
// the matrix mode and the modelview are left as they were.
static void light0_in_eye(const GLfloat position[4])
{
    GLint matrix_mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
    // The caller may be in projection mode; without this switch the push and the identity would
    // act on the wrong stack.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glPopMatrix();
    glMatrixMode((GLenum)matrix_mode);
}

void initgl(const float background[3], float fog_density)
{
    // With w = 0 this is a direction, from above and from the viewer's side. The impostor programs
    // require a directional light 0; a positional one would send spheres back to meshes.
    static const GLfloat light_pos[4] = {0.0f, 3.0f, 3.0f, 0.0f};
    static const GLfloat mat_ambient[4] = {0.1745f, 0.01175f, 0.01175f, 1.0f};
    static const GLfloat mat_diffuse[4] = {0.041424f, 0.04136f, 0.04136f, 1.0f};
    static const GLfloat mat_specular[4] = {0.727811f, 0.626959f, 0.626959f, 1.0f};
    glEnable(GL_DITHER);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    light0_in_eye(light_pos);
    // impostor_lighting also refuses a local viewer, since the programs compute the half vector
    // for a viewer at infinity.
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_AUTO_NORMAL);
    // Choose the tracked parameters before enabling: enabling copies the current colour into them
    // at once. Specular is not tracked, so highlights keep the material's own colour.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    // Smooth lines and points express edge coverage through alpha, so they need blending as much
    // as translucent surfaces do.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glShadeModel(GL_SMOOTH);
    glMaterialfv(GL_FRONT, GL_AMBIENT, mat_ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, mat_diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, mat_specular);
    glMaterialf(GL_FRONT, GL_SHININESS, 76.8f);
    // Spheres and cylinders are drawn from unit shapes scaled into place.
    glEnable(GL_NORMALIZE);
    if (fog_density > 0.0f) {
        // Fog takes the background colour so that distant shapes fade into it. With EXP2, density
        // 0.1 at depth 10 keeps exp(-1), about 37 %, of the shape's colour.
        GLfloat fog_colour[4] = {background[0], background[1], background[2], 1.0f};
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_EXP2);
        glHint(GL_FOG_HINT, GL_NICEST);
        glFogfv(GL_FOG_COLOR, fog_colour);
        glFogf(GL_FOG_DENSITY, fog_density);
    } else {
        // Fog state persists in the context, so a density of 0 has to undo an earlier call.
        glDisable(GL_FOG);
    }
    glClearColor(background[0], background[1], background[2], 1.0f);
}

void initgl_graphs(void)
{
    static const GLfloat ambient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    static const GLfloat light_pos[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    static const GLfloat diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_DITHER);
    // Full ambient light with only the ambient material following glColor shows a graph's colours
    // at full strength whichever way a face points. Fog and the clear colour are left alone.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    light0_in_eye(light_pos);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glColorMaterial(GL_FRONT, GL_AMBIENT);
    glEnable(GL_COLOR_MATERIAL);
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// ---------------------------------------------------------------- frusta

void stereo_frustum_bounds(double fovy, double aspect, double near, double focal, double eye, double out[4])
{
    // The bounds are built at the focal distance and then scaled to the near plane. With fovy 90,
    // aspect 1, near 1, focal 10 and eye 0.5, left and right go from -10.5 and 9.5 to -1.05 and
    // 0.95, and top from 10 to 1.
    double top = std::tan(fovy / 2.0 * M_PI / 180.0) * focal;
    double bottom = -top;
    double left = -aspect * top - eye;
    double right = aspect * top - eye;
    if (focal != 0.0) {
        double s = near / focal;
        left *= s;
        right *= s;
        bottom *= s;
        top *= s;
    }
    out[0] = left;
    out[1] = right;
    out[2] = bottom;
    out[3] = top;
}

void jitter_frustum_bounds(const double in[4], double pdx, double pdy, int vp_width, int vp_height,
                           double out[4])
{
    double dx = vp_width > 0 ? -pdx * (in[1] - in[0]) / vp_width : 0.0;
    double dy = vp_height > 0 ? -pdy * (in[3] - in[2]) / vp_height : 0.0;
    out[0] = in[0] + dx;
    out[1] = in[1] + dx;
    out[2] = in[2] + dy;
    out[3] = in[3] + dy;
}

static void viewport_size(int *w, int *h)
{
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    *w = vp[2];
    *h = vp[3];
}

void stereo_frame_eyes(double separation, stereo_eye out[2])
{
    out[0] = {GL_BACK_LEFT, -separation};
    out[1] = {GL_BACK_RIGHT, separation};
}

// Multiplies onto the current matrix without resetting it, so the caller selects the projection
// matrix and loads the identity first.
void Stereopersp(double fovy, double aspect, double near, double far, double focal, double eye)
{
    double b[4];
    stereo_frustum_bounds(fovy, aspect, near, focal, eye, b);
    glFrustum(b[0], b[1], b[2], b[3], near, far);
    // This shift cancels the frustum's asymmetry at the focal distance: points there land on the
    // same pixel for both eyes, and only nearer or farther ones show parallax.
    glTranslatef((float)-eye, 0.0f, 0.0f);
}

// Replaces the projection and leaves an identity modelview current, so the camera must be applied
// after this call, not before.
void jitteredFrustum(double left, double right, double bottom, double top, double near, double far,
                     double pdx, double pdy)
{
    int w, h;
    viewport_size(&w, &h);
    double in[4] = {left, right, bottom, top}, b[4];
    jitter_frustum_bounds(in, pdx, pdy, w, h, b);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(b[0], b[1], b[2], b[3], near, far);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void jitteredPerspective(double fovy, double aspect, double near, double far, double pdx, double pdy)
{
    double top = near * std::tan(fovy * M_PI / 180.0 / 2.0);
    double right = top * aspect;
    jitteredFrustum(-right, right, -top, top, near, far, pdx, pdy);
}

void Stereo_jittered_persp(double fovy, double aspect, double near, double far, double focal, double eye,
                           double pdx, double pdy)
{
    int w, h;
    viewport_size(&w, &h);
    double s[4], b[4];
    stereo_frustum_bounds(fovy, aspect, near, focal, eye, s);
    // Jitter comes second because a pixel's size must be taken from the near-plane bounds that
    // glFrustum receives.
    jitter_frustum_bounds(s, pdx, pdy, w, h, b);
    glFrustum(b[0], b[1], b[2], b[3], near, far);
    glTranslatef((float)-eye, 0.0f, 0.0f);
}

// Takes bounds measured at the focal distance: right 2 with near 1 and focal 4 becomes 0.5. With
// focal 0 they are used as near-plane bounds.
void FrustumZ(double left, double right, double bottom, double top, double near, double far, double focal)
{
    if (focal != 0.0) {
        double s = near / focal;
        left *= s;
        right *= s;
        bottom *= s;
        top *= s;
    }
    glFrustum(left, right, bottom, top, near, far);
}

void accum_antialias_frame(double fovy, double aspect, double near, double far, float distance,
                           const float quat[4], void (*draw_scene)(void *data), void *data)
{
    GLuint list = 0;
    glClear(GL_ACCUM_BUFFER_BIT);
    for (int i = 0; i < 4; i++) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The four offsets sum to almost zero, so the averaged picture stays centred. This call
        // also resets the modelview, which is why the camera is rebuilt on each pass.
        jitteredPerspective(fovy, aspect, near, far, j4[i][0], j4[i][1]);
        glTranslatef(0.0f, 0.0f, -distance);
        float m[4][4];
        build_rotmatrix(m, quat);
        glMultMatrixf(&m[0][0]);
        if (i == 0) {
            // The list holds only the scene; jitter and camera are set outside it, so one list
            // serves all four passes. If glGenLists returns 0, each pass draws the scene directly.
            list = glGenLists(1);
            if (list) {
                glNewList(list, GL_COMPILE);
                if (draw_scene) draw_scene(data);
                glEndList();
            }
        }
        if (list)
            glCallList(list);
        else if (draw_scene)
            draw_scene(data);
        // Four passes at 0.25 add up to full brightness; changing the number of passes means
        // changing this weight as well.
        glAccum(GL_ACCUM, 0.25f);
    }
    glAccum(GL_RETURN, 1.0f);
    if (list) glDeleteLists(list, 1);
}

// ---------------------------------------------------------------- JPEG

size_t rgb_row_bytes(int width)
{
    // Rounds up to a multiple of 4: width 5 needs 15 bytes and gets 16.
    return width > 0 ? ((size_t)width * 3 + 3) / 4 * 4 : 0;
}

// libjpeg's own error handler ends the program; this one returns to the
// writer with the library's message.
struct jpeg_error_trap {
    // Must stay the first member: trap_error_exit casts libjpeg's error pointer back to the whole
    // struct.
    jpeg_error_mgr pub;
    jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg does not expect error_exit to return, so this formats the message and jumps to the
// setjmp in write_rgb_jpeg, whose frame must still be live.
static void trap_error_exit(j_common_ptr cinfo)
{
    jpeg_error_trap *t = reinterpret_cast<jpeg_error_trap *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, t->message);
    longjmp(t->back, 1);
}

// Keeps libjpeg's warnings off standard error.
static void trap_output_message(j_common_ptr) {}

// Every format passed here takes two strings; callers with only one pass "" for the other.
static void set_err(char *err, size_t errlen, const char *fmt, const char *a, const char *b)
{
    if (err && errlen) snprintf(err, errlen, fmt, a, b);
}

int write_rgb_jpeg(const char *path, const unsigned char *pixels, int width, int height, size_t row_bytes,
                   char *err, size_t errlen)
{
    if (err && errlen) err[0] = '\0';
    if (!path || !*path) {
        set_err(err, errlen, "Can't open screen capture file '%s'%s\n", path ? path : "", "");
        return 0;
    }
    // Checked before the file is opened, so bad input creates nothing. Padded rows are fine: width
    // 5 accepts 15 bytes or more.
    if (!pixels || width <= 0 || height <= 0 || row_bytes < (size_t)width * 3) {
        set_err(err, errlen, "Cannot write screen capture file '%s': %s\n", path, "the image is empty");
        return 0;
    }
    // From here on, each way out must either abort or commit this stream.
    FILE *const f = atomic_file_open(path);
    if (!f) {
        set_err(err, errlen, "Can't open screen capture file '%s'%s\n", path, "");
        return 0;
    }
    jpeg_compress_struct cinfo;
    jpeg_error_trap trap;
    // jpeg_std_error fills in the whole handler, so the two overrides come after it, and all of it
    // precedes jpeg_create_compress, which can itself raise an error.
    cinfo.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = trap_error_exit;
    trap.pub.output_message = trap_output_message;
    trap.message[0] = '\0';
    // Nothing that the error path reads is changed after setjmp but the
    // compressor, which lives in memory (its address is handed out).
    if (setjmp(trap.back)) {
        jpeg_destroy_compress(&cinfo);
        atomic_file_abort(f);
        set_err(err, errlen, "Cannot write screen capture file '%s': %s\n", path, trap.message);
        return 0;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Defaults depend on the input colour space set above, and they would overwrite a quality
    // chosen earlier.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // GL's rows run bottom up; the file's top row comes first.
        size_t gl_row = (size_t)height - 1 - cinfo.next_scanline;
        // For height 3, scanline 0 reads GL row 2 and scanline 2 reads row 0. The cast is needed
        // because libjpeg's row type is not const, though compression only reads it.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + gl_row * row_bytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Writes out the remaining compressed data, so it has to come before the commit.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    if (!atomic_file_commit(f)) {
        set_err(err, errlen, "Cannot write screen capture file '%s': %s\n", path, std::strerror(errno));
        return 0;
    }
    return 1;
}

int capture_gl_buffer_jpeg(const char *path, int x, int y, int width, int height, char *err, size_t errlen)
{
    // Passing the empty size on lets the writer produce the message, after its own check of the
    // path.
    if (width <= 0 || height <= 0) return write_rgb_jpeg(path, nullptr, width, height, 0, err, errlen);
    size_t row = rgb_row_bytes(width);
    unsigned char *buf = static_cast<unsigned char *>(std::malloc(row * (size_t)height));
    if (!buf) {
        set_err(err, errlen, "Cannot write screen capture file '%s': %s\n", path ? path : "",
                "not enough memory for the image");
        return 0;
    }
    GLint read_buffer = GL_BACK, pack = 4;
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    // The picture just drawn and not yet swapped.
    glReadBuffer(GL_BACK);
    // Must agree with the padding in rgb_row_bytes; another alignment could space the rows
    // differently from what the writer assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, buf);
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    glReadBuffer((GLenum)read_buffer);
    int ok = write_rgb_jpeg(path, buf, width, height, row, err, errlen);
    std::free(buf);
    return ok;
}

int CaptureGLBufferToJPEG(const char *path, int x, int y, int width, int height)
{
    char err[512];
    int ok = capture_gl_buffer_jpeg(path, x, y, width, height, err, sizeof err);
    // fputs prints a path containing a percent sign as it stands.
    if (!ok) fputs(err, stderr);
    return ok;
}

int capture_movie_frame(const char *path, int width, int height)
{
    if (!path) return 0;
    // The configured buffer directory (~/.velmol/frames by default) need
    // not exist before the first recording.
    std::string dir = path;
    // Cuts the file name off: "/a/b/f.jpg" leaves "/a/b". A path without a slash leaves an empty
    // string, and the loop makes nothing.
    dir.erase(dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/'));
    // Makes each parent in turn, "/a" and then "/a/b"; starting at 1 skips the root slash. Results
    // are ignored because existing directories fail here too, and a missing one shows up when the
    // file is opened.
    for (size_t i = 1; i <= dir.size(); i++)
        if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0700);
    // A width of 1023 becomes 1008, trimmed on the right, and height is trimmed at the top. A side
    // under 16 becomes 0 and the capture returns 0.
    return CaptureGLBufferToJPEG(path, 0, 0, width / 16 * 16, height / 16 * 16);
}

}  // namespace velmol
