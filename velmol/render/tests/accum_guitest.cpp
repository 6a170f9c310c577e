// The antialiased frame on a visual with an accumulation buffer: four
// frames whose frusta are shifted by the j4 offsets in pixels, accumulated
// at a quarter each; the frusta and the passes are written out here.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "velmol/render/draw_molecule.h"
#include "velmol/render/glsetup.h"
#include "velmol/core/records.h"
#include "velmol/render/render_colours.h"
#include "velmol/render/tests/render_test_util.h"
#include "velmol/render/trackball.h"

using namespace velmol;

namespace {

const int W = 200, H = 150;

void no_display() {}

// a black clear colour
const float background[3] = {0.0f, 0.0f, 0.0f};

struct scene_data {
    model *m;
    float distance;
};

void draw_scene(void *data)
{
    scene_data *s = static_cast<scene_data *>(data);
    draw_molecule(s->m, GL_RENDER, s->distance, background);
}

std::vector<unsigned char> read_back()
{
    return rendertest::read_back(W, H);
}

}  // namespace

TEST(Antialias, FrameIsTheMeanOfFourJitteredFrames)
{
    int argc = 1;
    char name[] = "accum_guitest";
    char *argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_ACCUM);
    glutInitWindowSize(W, H);
    glutCreateWindow("accum test");
    glutDisplayFunc(no_display);
    for (int i = 0; i < 20; i++) glutMainLoopEvent();
    rendertest::pin_gl_driver();
    GLint accum_bits = 0;
    glGetIntegerv(GL_ACCUM_RED_BITS, &accum_bits);
    ASSERT_GT(accum_bits, 0) << "the test needs a visual with an accumulation buffer";
    glViewport(0, 0, W, H);
    reset_element_tables();
    model *m = create_model();
    for (int j = 0; j < 4; j++) m->pick_atoms[j] = -1;
    m->calc_data->disp_opt->draw_mode = MODE_CPK;
    model_add_atom(m, 7, 0.3, -0.2, 0);
    model_add_atom(m, 5, 2.5, 1.0, 0);
    for (int k = 0; k < 3; k++) m->bbox_min[k] = -4, m->bbox_max[k] = 4;
    model_data view{};
    view.model = m;
    view.quat[3] = 1.0f;
    zoom_out(&view);
    initgl(background, 0.0f);
    scene_data sd = {m, view.distance};

    // Four frames with the frustum shifted by -offset x (frustum width / W),
    // accumulated here at a quarter each.
    const double fovy = 45, aspect = (double)W / H, n = 1, f = 500;
    const double top = n * std::tan(fovy * M_PI / 360.0), right = top * aspect;
    glClear(GL_ACCUM_BUFFER_BIT);
    for (int i = 0; i < 4; i++) {
        double dx = -j4[i][0] * 2 * right / W, dy = -j4[i][1] * 2 * top / H;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-right + dx, right + dx, -top + dy, top + dy, n, f);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -view.distance);
        draw_scene(&sd);
        glAccum(GL_ACCUM, 0.25f);
    }
    glAccum(GL_RETURN, 1.0f);
    auto mean = read_back();
    // One frame without jitter: its edges are hard.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-right, right, -top, top, n, f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -view.distance);
    draw_scene(&sd);
    auto plain = read_back();
    accum_antialias_frame(fovy, aspect, n, f, view.distance, view.quat, draw_scene, &sd);
    auto aa = read_back();
    int far_off = 0, differs = 0;
    double maxd = 0;
    for (size_t k = 0; k < aa.size(); k++) {
        double d = std::fabs(aa[k] - (double)mean[k]);
        if (d > 3.0) far_off++;
        if (d > maxd) maxd = d;
        differs += std::abs(aa[k] - plain[k]) > 20;
    }
    EXPECT_EQ(far_off, 0) << "largest difference " << maxd;
    EXPECT_GT(differs, 10);  // the edges are softened
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    destroy_model(m);
}
