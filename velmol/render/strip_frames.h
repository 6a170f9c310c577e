// A frame drawn by several threads at once, each in a GL context of its own.
//
// A software GL (Mesa's llvmpipe or softpipe) runs the vertex stage,
// clipping and the triangle set-up of every primitive on the thread that
// calls it; its rasteriser threads wait for that one thread. Here each of a
// few worker threads keeps an off-screen EGL context whose buffer is one
// horizontal strip of the window, and draws the whole frame into it through
// the window's viewport moved down by the strip's first row, so that every
// pixel of the strip is computed as the window's context computes it. The
// GL drops a triangle outside the strip before its set-up, so each worker
// pays the vertex stage of the whole frame but the set-up of its strip only.
// The workers read their strips into one image, which the window's context
// then draws and swaps. On a hardware GL, or with the split off, nothing of
// this runs.
#ifndef VELMOL_RENDER_STRIP_FRAMES_H
#define VELMOL_RENDER_STRIP_FRAMES_H

#include <cstddef>
#include <functional>
#include <vector>

namespace velmol {

// Rows y0 (inclusive) to y1 (exclusive) of a frame, counted from its bottom
// row as the GL counts them.
struct frame_strip {
    int y0 = 0, y1 = 0;
};

// `count` strips covering `height` rows bottom to top without a gap or an
// overlap, their heights differing by one at most; fewer where the frame
// has fewer rows than that, none for a frame without rows or no count.
std::vector<frame_strip> frame_strips(int height, int count);

// Where the strip's first row starts in an image of `width` pixels a row,
// four bytes a pixel, rows bottom to top (as glReadPixels writes them).
size_t strip_offset(int width, const frame_strip &s);

// Whether a GL_RENDERER string names a software rasteriser that draws on
// the calling thread (llvmpipe, softpipe). False for null.
bool software_renderer(const char *renderer);

// The worker threads asked for by a VEL_DRAW_THREADS value: a whole
// number 0 to 16 as it stands (0 or 1: the frame drawn in the window's
// context alone), 4 for null or anything else.
int strip_workers_wanted(const char *setting);

// Draws a width x height frame by strips with the window's GL context
// current on the calling thread: each worker makes its strip's context
// current, sets the viewport to (0, -y0, width, height) and calls
// `draw_frame`, which draws everything the frame shows (the GL set-up of
// the window's context included: initgl and the like; it must not set the
// viewport) and only reads what it draws. The image is then drawn into the
// window's current draw buffer, the GL state left as it was. True when the
// frame was drawn so; false where the split is off (a hardware GL,
// VEL_DRAW_THREADS 0 or 1, a frame of fewer rows than two) or has failed:
// the caller then draws the frame itself. A worker that fails (no EGL, no
// context, a buffer refused, a GL that is not the window's kind, or no
// answer within a minute) turns the split off for good, with one line on
// standard error. Called from one thread only (the main loop's).
bool draw_frame_in_strips(int width, int height, const std::function<void()> &draw_frame);

// For tests: with `fail`, the workers fail from the next frame on as a
// worker without a context does (the split then turns off); without, the
// split is on again after such a failure.
void fail_strip_workers_for_test(bool fail);

// Whether the split is still on (no worker has failed).
bool strip_frames_working();

}  // namespace velmol

#endif
