// Fixed GL state of molecule views and graph areas, the eye frusta of
// quad-buffered stereo, the jittered frusta of accumulation antialiasing,
// and the JPEG writer of captures and movie frames. Needs a current
// context (the frustum numbers and the JPEG encoder also exist without).
#ifndef VELMOL_RENDER_GLSETUP_H
#define VELMOL_RENDER_GLSETUP_H

#include <cstddef>

namespace velmol {

// Sub-pixel jitter of the four-pass antialiasing (x, y within -0.5..0.5).
extern const float j4[4][2];

// Keeps freed memory at the top of the heap in the process (up to 32 MB)
// instead of handing it back to the system. The software GL frees and takes
// again megabytes of vertex storage every frame a view changes; returned
// each time, every page of it faulted in again, which cost a turning
// 500-atom view three quarters of its frame. Call once at start-up.
void keep_heap_between_frames();

// The fixed state of a molecule view: depth test, blending, the material,
// fog of the density given (none at 0), and light 0 fixed to the eye
// whatever the modelview matrix is now (it is left as it was).
void initgl(const float background[3], float fog_density);
void initgl_graphs(void);

// Frustum bounds (left, right, bottom, top at the near plane) of one eye:
// top = tan(fovy / 2) focal, left/right = -/+ aspect top - eye, scaled by
// near / focal when focal is not 0.
void stereo_frustum_bounds(double fovy, double aspect, double near, double focal, double eye, double out[4]);
// The same bounds shifted by a sub-pixel offset for a viewport size.
void jitter_frustum_bounds(const double in[4], double pdx, double pdy, int vp_width, int vp_height,
                           double out[4]);

// One eye of a stereo frame: the back buffer it is drawn into (GL_BACK_LEFT
// or GL_BACK_RIGHT) and the eye offset handed to Stereopersp.
struct stereo_eye {
    unsigned draw_buffer;
    double offset;
};
// The eyes of a stereo frame in drawing order: the left buffer with
// -separation, then the right buffer with +separation (Stereopersp moves the
// scene by -offset, so the right eye looks from +separation).
void stereo_frame_eyes(double separation, stereo_eye out[2]);

void Stereopersp(double fovy, double aspect, double near, double far, double focal, double eye);
void jitteredPerspective(double fovy, double aspect, double near, double far, double pdx, double pdy);
void jitteredFrustum(double left, double right, double bottom, double top, double near, double far,
                     double pdx, double pdy);
void Stereo_jittered_persp(double fovy, double aspect, double near, double far, double focal, double eye,
                           double pdx, double pdy);
void FrustumZ(double left, double right, double bottom, double top, double near, double far, double focal);

// One antialiased frame: four passes with the j4 offsets through
// jitteredPerspective, the camera (translate by -distance, rotation of
// quat), the scene compiled into a display list on the first pass, each
// accumulated at 0.25, returned with factor 1. The caller draws labels over
// it afterwards. Needs a visual with an accumulation buffer.
void accum_antialias_frame(double fovy, double aspect, double near, double far, float distance,
                           const float quat[4], void (*draw_scene)(void *data), void *data);

// Writes RGB rows (row_bytes apart, bottom row first as GL reads them) as a
// quality-100 baseline JPEG with the top row first, through a temporary
// file renamed over path. 1 on success; 0 with a message in err otherwise
// (nothing is left at path or beside it).
int write_rgb_jpeg(const char *path, const unsigned char *pixels, int width, int height, size_t row_bytes,
                   char *err, size_t errlen);
// Bytes of one GL_RGB row of a given width (padded to 4).
size_t rgb_row_bytes(int width);
// Reads the rectangle of the back buffer of the current context (call it
// before the swap) and writes it as JPEG. 1 on success, 0 with a message in
// err.
int capture_gl_buffer_jpeg(const char *path, int x, int y, int width, int height, char *err, size_t errlen);
// The same; the message goes to standard error.
int CaptureGLBufferToJPEG(const char *path, int x, int y, int width, int height);
// A movie frame of a view width x height: the back buffer cut to multiples
// of 16 (what encoders take), into a buffer directory made on the first
// frame. 1 written.
int capture_movie_frame(const char *path, int width, int height);

}  // namespace velmol

#endif
