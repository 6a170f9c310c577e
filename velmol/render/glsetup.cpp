// Placeholder bodies; replaced as the drawing lands.
#include "glsetup.h"
#include "records.h"

using namespace velmol;

#pragma GCC diagnostic ignored "-Wunused-parameter"
void initgl(const float background[3], float fog_density) {}

void initgl_graphs(void) {}

void stereo_frustum_bounds(double fovy, double aspect, double near, double focal, double eye, double out[4]) {}

void jitter_frustum_bounds(const double in[4], double pdx, double pdy, int vp_width, int vp_height, double out[4]) {}

void Stereopersp(double fovy, double aspect, double near, double far, double focal, double eye) {}

void jitteredPerspective(double fovy, double aspect, double near, double far, double pdx, double pdy) {}

void jitteredFrustum(double left, double right, double bottom, double top, double near, double far, double pdx, double pdy) {}

void Stereo_jittered_persp(double fovy, double aspect, double near, double far, double focal, double eye, double pdx, double pdy) {}

void FrustumZ(double left, double right, double bottom, double top, double near, double far, double focal) {}

void accum_antialias_frame(double fovy, double aspect, double near, double far, float distance, const float quat[4], void (*draw_scene)(void *data), void *data) {}

int write_rgb_jpeg(const char *path, const unsigned char *pixels, int width, int height, size_t row_bytes, char *err, size_t errlen) { return 0; }

size_t rgb_row_bytes(int width) { return 0; }

int capture_gl_buffer_jpeg(const char *path, int x, int y, int width, int height, char *err, size_t errlen) { return 0; }

int CaptureGLBufferToJPEG(const char *path, int x, int y, int width, int height) { return 0; }
const float j4[4][2] = {{-0.208147f, 0.353730f}, {0.203849f, -0.353780f}, {-0.292626f, -0.149945f}, {0.296924f, 0.149994f}};
