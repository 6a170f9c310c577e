// Helpers of the render tests: a scratch directory and a libjpeg decoder
// that returns instead of ending the program on a bad file.
#ifndef VELMOL_RENDER_TESTS_RENDER_TEST_UTIL_H
#define VELMOL_RENDER_TESTS_RENDER_TEST_UTIL_H

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <jpeglib.h>

#include "velmol/core/records.h"

using namespace velmol;

namespace rendertest {

// A fresh directory under /tmp, removed with its files at the end.
struct scratch {
    std::string dir;
    scratch()
    {
        char t[] = "/tmp/vel-render-XXXXXX";
        char *d = mkdtemp(t);
        dir = d ? d : "";
    }
    ~scratch()
    {
        if (dir.rfind("/tmp/vel-render-", 0) == 0) (void)std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        DIR *d = opendir(dir.c_str());
        if (!d) return out;
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        closedir(d);
        return out;
    }
};

// Twelve atom positions (bohr) for label tests, off the pixel grid's edges
// and some in front of the labels of others, within 8 bohr of the origin.
inline std::vector<std::array<double, 3>> labelled_atoms()
{
    return {{-7.13, -4.37, 0.21}, {-2.71, -4.07, -1.33}, {2.29, -3.91, 0.77}, {6.83, -4.51, -0.41},
            {-6.47, 1.13, 0.37},  {-1.91, 0.67, 2.93},   {-1.37, 1.87, 6.11}, {3.17, 1.29, -2.21},
            {7.41, 0.91, 1.57},   {-4.23, 5.17, 0.13},   {1.07, 5.61, -0.87}, {5.59, 5.03, 3.41}};
}

// Keeps a capture (rows bottom first, 3 bytes a pixel, as read_back gives)
// as a PPM to look at when VEL_CAPTURE_DIR names a directory.
inline void save_ppm(const std::vector<unsigned char> &px, int w, int h, const char *name)
{
    const char *dir = std::getenv("VEL_CAPTURE_DIR");
    if (!dir || !*dir || px.size() < (size_t)w * h * 3) return;
    std::string path = std::string(dir) + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int y = h - 1; y >= 0; y--) std::fwrite(&px[(size_t)y * w * 3], 3, (size_t)w, f);
    std::fclose(f);
}

struct decoded {
    int width = 0, height = 0, components = 0;
    std::vector<unsigned char> rgb;  // top row first, 3 bytes a pixel
    const unsigned char *at(int x, int row) const { return &rgb[((size_t)row * width + x) * 3]; }
};

struct jpeg_trap {
    jpeg_error_mgr pub;
    jmp_buf back;
};

inline void jpeg_trap_exit(j_common_ptr c)
{
    longjmp(reinterpret_cast<jpeg_trap *>(c->err)->back, 1);
}

inline bool decode_jpeg(const std::string &path, decoded *out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    jpeg_decompress_struct c;
    jpeg_trap t;
    c.err = jpeg_std_error(&t.pub);
    t.pub.error_exit = jpeg_trap_exit;
    if (setjmp(t.back)) {
        jpeg_destroy_decompress(&c);
        fclose(f);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    out->width = (int)c.output_width;
    out->height = (int)c.output_height;
    out->components = c.output_components;
    out->rgb.resize((size_t)out->width * out->height * 3);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = &out->rgb[(size_t)c.output_scanline * out->width * 3];
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    fclose(f);
    return true;
}

// The back buffer of the current context, bottom row first, 3 bytes a pixel.
inline std::vector<unsigned char> read_back(int w, int h)
{
    std::vector<unsigned char> px((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
}

// A cubic grid of n points a side from lo to -lo holding exp(-r^2/2), with
// z as its mapped value.
inline void gaussian_grid(velmol::mo_grid *g, int n, double lo)
{
    const double step = -2.0 * lo / (n - 1);
    for (int k = 0; k < 3; k++) {
        g->points[k] = n;
        g->cells[k] = n - 1;
        g->origin[k] = lo;
        g->step[k] = step;
    }
    for (int z = 0; z < n; z++)
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                double px = lo + x * step, py = lo + y * step, pz = lo + z * step;
                g->values[x + n * (y + n * z)] = std::exp(-(px * px + py * py + pz * pz) / 2.0);
                g->mapped[x + n * (y + n * z)] = pz;
            }
}

// Keeps the GL driver modules loaded to the end of the process. GL unloads
// its driver when the last context goes, and the leak checker can then no
// longer name the module that kept memory, so the driver's suppressions
// would not apply. Call it after the first context exists.
inline void pin_gl_driver()
{
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) -> int {
            const char *name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium") ||
                         std::strstr(name, "libLLVM")))
                (void)dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// One GLUT window of w x h with a double-buffered RGBA and depth context,
// made current once per process (later calls do nothing); the viewport
// covers it.
inline void ensure_glut_window(const char *program, const char *title, int w, int h)
{
    static bool done = false;
    if (done) return;
    int argc = 1;
    std::string name = program;
    char *argv[] = {&name[0], nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(w, h);
    glutCreateWindow(title);
    glutDisplayFunc([] {});
    for (int i = 0; i < 20; i++) glutMainLoopEvent();
    pin_gl_driver();
    glViewport(0, 0, w, h);
    done = true;
}

}  // namespace rendertest

#endif
