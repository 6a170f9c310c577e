// A frame drawn by strips in worker threads' EGL contexts.
// glWindowPos (GL 1.4) is called directly: libGL exports it.
#define GL_GLEXT_PROTOTYPES 1
#include "velmol/render/strip_frames.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velmol {

// Draws a frame on a software GL as horizontal strips, one to a worker thread with its own EGL
// context, and puts the joined image into the caller's draw buffer. draw_frame_in_strips decides
// whether the split applies, keeps the strip_painter between frames and hands it a strip_job.
// Workers wake on a new generation number, run the frame's callback with the viewport shifted to
// their strip, read the pixels into one shared image and report under the mutex. Once all have
// reported, show_image copies the image out; a failure turns the split off and returns false,
// leaving the frame to the caller.
std::vector<frame_strip> frame_strips(int height, int count)
{
    std::vector<frame_strip> out;
    if (height <= 0 || count <= 0) return out;
    // No strip is ever empty; surplus workers get none.
    if (count > height) count = height;
    // The first strips take the leftover rows, one each: 10 rows in 4 strips give 0-3, 3-6, 6-8
    // and 8-10, y1 being exclusive.
    const int base = height / count, extra = height % count;
    int y = 0;
    for (int k = 0; k < count; k++) {
        frame_strip s;
        s.y0 = y;
        y += base + (k < extra ? 1 : 0);
        s.y1 = y;
        out.push_back(s);
    }
    return out;
}

size_t strip_offset(int width, const frame_strip &s)
{
    // Four bytes to a pixel, rows counted from the bottom as GL does: width 100 and y0 = 3 give
    // 1200. The casts come first so that the product is formed in size_t.
    return (size_t)(width > 0 ? width : 0) * 4u * (size_t)(s.y0 > 0 ? s.y0 : 0);
}

bool software_renderer(const char *renderer)
{
    // glGetString gives null without a current context, which counts as not software.
    return renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
}

int strip_workers_wanted(const char *setting)
{
    const int fallback = 4;
    if (!setting || !*setting) return fallback;
    int n = 0;
    for (const char *p = setting; *p; p++) {
        // Anything but plain digits up to 16 falls back to 4: "8" gives 8, while "17", "-1" and
        // "4x" give 4. "0" is kept and turns the split off.
        if (*p < '0' || *p > '9') return fallback;
        n = 10 * n + (*p - '0');
        // Testing after each digit keeps n below 170 however long the string is, so it cannot
        // overflow.
        if (n > 16) return fallback;
    }
    return n;
}

namespace {

// The most a frame waits for its workers before giving the split up.
const auto WORKER_PATIENCE = std::chrono::seconds(60);

// Atomic because the workers read it without taking the mutex.
std::atomic<bool> fail_for_test{false};

struct strip_job {
    int width = 0, height = 0;
    // The callback is held by pointer, not copied, and several workers call the same one at once,
    // each in its own context.
    const std::function<void()> *draw = nullptr;
    unsigned char *image = nullptr;
    std::vector<frame_strip> strips;
};

// The workers and what they share. Lives for the process once made (see
// painter()): its threads wait between frames.
class strip_painter {
public:
    bool start(int workers, std::string *why)
    {
        auto get_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!get_display) return *why = "no eglGetPlatformDisplayEXT", false;
        // Mesa's surfaceless platform needs no window system; the workers draw into pbuffers.
        display_ = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor))
            return *why = "no surfaceless EGL display", false;
        const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE,   8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE,    8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,   EGL_NONE};
        EGLint found = 0;
        if (!eglChooseConfig(display_, wanted, &config_, 1, &found) || found < 1)
            return *why = "no EGL configuration with RGBA and a 24-bit depth", false;
        // display_ and config_ are set before the first thread starts and not changed afterwards,
        // so workers read them without the lock. The failures above return before any thread
        // exists.
        for (int k = 0; k < workers; k++) threads_.emplace_back([this, k] { work(k); });
        return true;
    }

    void stop()
    {
        {
            // Setting quit_ under the mutex keeps a worker from missing the wake-up between its
            // test and its sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : threads_) t.join();
        threads_.clear();
    }

    size_t workers() const { return threads_.size(); }

    // False with the reason when a worker failed or did not answer in time
    // (then *late is set: the workers may still be drawing).
    bool draw(const strip_job &job, std::string *why, bool *late)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The job and the cleared results are in place before the generation changes, all under
        // the lock, so a woken worker cannot see half a job.
        job_ = job;
        finished_ = 0;
        ok_ = true;
        failure_.clear();
        generation_++;
        wake_.notify_all();
        // Waiting releases the mutex so that workers can take the job and report. The predicate
        // counts threads, not strips, so a worker without a strip must report too.
        const bool all = done_.wait_for(lock, WORKER_PATIENCE, [this] { return finished_ == threads_.size(); });
        *late = !all;
        if (!all) return *why = "a worker gave no answer in time", false;
        if (!ok_) *why = failure_;
        return ok_;
    }

private:
    void work(int k)
    {
        // The API binding belongs to the thread, so each worker makes its own before creating a
        // context.
        eglBindAPI(EGL_OPENGL_API);
        EGLContext context = eglCreateContext(display_, config_, EGL_NO_CONTEXT, nullptr);
        EGLSurface surface = EGL_NO_SURFACE;
        int surface_w = 0, surface_h = 0;
        bool checked = false;
        // Generations start at 0 as well, so a worker waits for the first job but still notices
        // one published before it got here.
        unsigned long seen = 0;
        for (;;) {
            strip_job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this, seen] { return quit_ || generation_ != seen; });
                if (quit_) break;
                seen = generation_;
                // A copy lets the lock go before drawing; holding it would make the strips run one
                // after another.
                job = job_;
            }
            std::string why;
            if ((size_t)k < job.strips.size()) {
                const frame_strip s = job.strips[(size_t)k];
                const int h = s.y1 - s.y0;
                const bool scissor = std::getenv("VEL_STRIP_SCISSOR") != nullptr;  // PROBE
                const int bh = scissor ? job.height : h;
                if (fail_for_test || context == EGL_NO_CONTEXT) {
                    why = "no EGL context";
                } else {
                    // The pbuffer and the current context are kept while the size stays the same.
                    // Otherwise the old surface is released before it is destroyed, since a
                    // surface still current would live on.
                    if (surface == EGL_NO_SURFACE || surface_w != job.width || surface_h != bh) {
                        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
                        if (surface != EGL_NO_SURFACE) eglDestroySurface(display_, surface);
                        const EGLint size[] = {EGL_WIDTH, job.width, EGL_HEIGHT, bh, EGL_NONE};
                        surface = eglCreatePbufferSurface(display_, config_, size);
                        surface_w = job.width, surface_h = bh;
                        if (surface != EGL_NO_SURFACE && !eglMakeCurrent(display_, surface, surface, context)) {
                            eglDestroySurface(display_, surface);
                            // Without a current context the surface is useless; clearing the
                            // handle makes a later job try again.
                            surface = EGL_NO_SURFACE;
                        }
                    }
                    if (surface == EGL_NO_SURFACE) why = "an off-screen buffer refused";
                }
                if (why.empty() && !checked) {
                    // The renderer can only be asked once a context is current. A good answer is
                    // remembered; a bad one is asked for again with the next job.
                    checked = true;
                    if (!software_renderer(reinterpret_cast<const char *>(glGetString(GL_RENDERER)))) {
                        why = "the off-screen GL is not a software one";
                        checked = false;
                    }
                }
                if (why.empty()) {
                    auto t0 = std::chrono::steady_clock::now();
                    // Normally the viewport keeps the full frame size and starts y0 rows below the
                    // buffer: for rows 3 to 5 it starts at -3, so they land on rows 0 to 2 with
                    // the projection unchanged. The callback must therefore not set a viewport of
                    // its own.
                    if (scissor) { glViewport(0, 0, job.width, job.height); glEnable(GL_SCISSOR_TEST); glScissor(0, s.y0, job.width, h); }
                    else glViewport(0, -s.y0, job.width, job.height);
                    (*job.draw)();
                    auto t1 = std::chrono::steady_clock::now();
                    glFinish();
                    auto t2 = std::chrono::steady_clock::now();
                    if (std::getenv("VEL_STRIP_TIMES")) std::fprintf(stderr, "w%d submit %.1f finish %.1f\n", k, std::chrono::duration<double,std::milli>(t1-t0).count(), std::chrono::duration<double,std::milli>(t2-t1).count());
                    // Errors left by the drawing are cleared, so that the check after glReadPixels
                    // judges the reading alone.
                    while (glGetError() != GL_NO_ERROR) {
                    }
                    // Reads from whichever buffer the callback left selected for drawing.
                    GLint buffer = GL_BACK;
                    glGetIntegerv(GL_DRAW_BUFFER, &buffer);
                    glReadBuffer((GLenum)buffer);
                    // The callback may have changed the pack state; these values give tightly
                    // packed rows, as strip_offset assumes.
                    glPixelStorei(GL_PACK_ALIGNMENT, 4);
                    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
                    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
                    // Strips cover separate byte ranges of the image, so workers write it without
                    // a lock.
                    glReadPixels(0, scissor ? s.y0 : 0, job.width, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                                 job.image + strip_offset(job.width, s));
                    if (glGetError() != GL_NO_ERROR) why = "its strip could not be read";
                }
            }
            {
                // Taking the mutex after writing the pixels also makes them visible to the thread
                // waiting in draw. Only the first reason is kept.
                std::lock_guard<std::mutex> lock(mutex_);
                finished_++;
                if (!why.empty()) {
                    ok_ = false;
                    if (failure_.empty()) failure_ = why;
                }
            }
            done_.notify_all();
        }
        // Context and surface are released by the thread that had them current, before they are
        // destroyed.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display_, surface);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display_, context);
        eglReleaseThread();
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig config_ = nullptr;
    std::vector<std::thread> threads_;
    // Guards job_, generation_, finished_, ok_, quit_ and failure_.
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    strip_job job_;
    unsigned long generation_ = 0;
    size_t finished_ = 0;
    bool ok_ = true, quit_ = false;
    std::string failure_;
};

// What the main loop's frames know of the split.
struct strip_state {
    bool renderer_known = false, software = false;
    bool failed = false;
    strip_painter *painter = nullptr;  // kept for the process: see below
    std::vector<unsigned char> image;
};

strip_state &state()
{
    static strip_state s;
    return s;
}

void give_up(strip_state &s, const std::string &why, bool late)
{
    std::fprintf(stderr, "velmol: drawing by strips in %zu threads failed (%s); frames are drawn in one context now\n",
                 s.painter ? s.painter->workers() : (size_t)0, why.c_str());
    s.failed = true;
    // Workers that are late may still use their job: they are left waiting
    // (or drawing) for the process, never joined on the main loop.
    if (late) s.painter = nullptr;
}

// The image into the current draw buffer, pixel for pixel, no state kept.
void show_image(int width, int height, const unsigned char *image)
{
    // A program in use would process the copied pixels, and with an unpack buffer bound
    // glDrawPixels would take the image pointer as an offset into it. Both are set aside and put
    // back at the end.
    GLint program = 0, unpack = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    if (program) glUseProgram(0);
    if (unpack) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // These would alter or reject pixels. With the depth test off no depth is written either, so
    // the caller receives the frame's colours but not its depth.
    for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_FOG, GL_LIGHTING, GL_ALPHA_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST,
                       GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_COLOR_LOGIC_OP, GL_DITHER})
        glDisable(cap);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, width, height);
    glPixelZoom(1.0f, 1.0f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    // Sets the raster position in window coordinates, past the matrices and clipping that
    // glRasterPos goes through.
    glWindowPos2i(0, 0);
    glDrawPixels(width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, image);
    glPopClientAttrib();
    glPopAttrib();
    if (unpack) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, (GLuint)unpack);
    if (program) glUseProgram((GLuint)program);
}

}  // namespace

bool draw_frame_in_strips(int width, int height, const std::function<void()> &draw_frame)
{
    strip_state &s = state();
    // A failure lasts, so that later frames do not each wait out a stuck worker; only
    // fail_strip_workers_for_test(false) clears it.
    if (s.failed) return false;
    if (!s.renderer_known) {
        s.renderer_known = true;
        // Asked once, so the caller's context must be current on the first call.
        s.software = software_renderer(reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    }
    const int wanted = strip_workers_wanted(std::getenv("VEL_DRAW_THREADS"));
    const int least = std::getenv("VEL_STRIP_ONE") ? 1 : 2;  // PROBE: one worker, the whole frame
    if (!s.software || wanted < least || width <= 0 || height < 2) return false;
    if (s.painter && s.painter->workers() != (size_t)wanted) {
        // stop joins the threads first: destroying a std::thread that is still joinable ends the
        // process.
        s.painter->stop();
        delete s.painter;
        s.painter = nullptr;
    }
    if (!s.painter) {
        // made once and kept for the process: its threads are never
        // joined at exit, when the GL may already be gone
        auto *p = new strip_painter;
        std::string why;
        if (!p->start(wanted, &why)) {
            delete p;
            give_up(s, why, false);
            return false;
        }
        s.painter = p;
    }
    s.image.resize((size_t)width * (size_t)height * 4u);
    strip_job job;
    job.width = width, job.height = height;
    job.draw = &draw_frame;
    job.image = s.image.data();
    job.strips = frame_strips(height, wanted);
    if (const char *cuts = std::getenv("VEL_STRIP_CUTS")) {  // PROBE
        job.strips.clear(); int a = 0, b = 0; const char *p = cuts;
        while (*p) { b = std::atoi(p); job.strips.push_back({a, b}); a = b; while (*p && *p != ',') p++; if (*p) p++; }
        job.strips.push_back({a, height});
    }
    std::string why;
    bool late = false;
    // On failure nothing has been copied out, so the caller's draw buffer is as it was.
    if (!s.painter->draw(job, &why, &late)) {
        give_up(s, why, late);
        return false;
    }
    show_image(width, height, s.image.data());
    return true;
}

void fail_strip_workers_for_test(bool fail)
{
    fail_for_test = fail;
    // Ending the test clears the failure, and the next frame tries the split again.
    if (!fail) state().failed = false;
}

bool strip_frames_working()
{
    // Also true before the first frame, and where the split is not used at all.
    return !state().failed;
}

}  // namespace velmol
