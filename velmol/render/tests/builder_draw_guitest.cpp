// The builder drawing on a real GL context (GLUT window, Mesa software GL):
// atoms in their colours where a projection written here puts them, the
// white shell of a selected atom, and GL_SELECT names: atoms and bonds by
// their pick numbers, the marks around them by the name -1 that no pick
// takes.
#include <GL/gl.h>
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "velmol/render/bitmap_text.h"
#include "velmol/render/builder_draw.h"
#include "velmol/render/context_objects.h"
#include "velmol/render/draw_molecule.h"
#include "velmol/render/glsetup.h"
#include "velmol/render/impostor_program.h"
#include "velmol/render/label_layer.h"
#include "velmol/core/records.h"
#include "velmol/render/render_colours.h"
#include "velmol/render/tests/render_test_util.h"
#include "velmol/render/trackball.h"
#include "velmol/render/view_modes.h"

using namespace velmol;

namespace {

const int W = 400, H = 300;

void ensure_window()
{
    rendertest::ensure_glut_window("builder_draw_guitest", "builder drawing test", W, H);
}

typedef std::array<double, 3> vec;

// Window pixel (x from the left, y from the bottom) of a world point for a
// camera at distance d on the z axis looking at the origin, fovy 45 unless
// given.
vec pixel(const vec &p, double d, double fovy = 45.0)
{
    double ez = p[2] - d;
    double f = 1.0 / std::tan(fovy * M_PI / 360.0);
    double nx = f / ((double)W / H) * p[0] / -ez, ny = f * p[1] / -ez;
    return vec{(nx + 1) * W / 2, (ny + 1) * H / 2, -ez};
}

double radius_px(const vec &p, double r, double d)
{
    double e[3] = {p[0], p[1], p[2] - d};
    double dist = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    return std::tan(std::asin(r / dist)) * (H / 2.0) / std::tan(45.0 * M_PI / 360.0);
}

// the window's clear colour in every scene
const float background[3] = {0.2f, 0.3f, 0.4f};

struct scene {
    bmodel *m = create_empty_bmodel();
    model_data view{};
    double fovy = 45.0;
    scene()
    {
        reset_element_tables();
        view.model = m;
        view.quat[3] = 1.0f;
        view.distance = 30.0f;
        build_disp_opt *d = m->build->display;
        d->draw_mode = MODE_BALL_STICK2;
        d->sphere_quality = 26;
        d->cylinder_quality = 26;
        d->aspect = (float)W / H;
        for (int k = 0; k < 3; k++) {
            m->bbox_min[k] = -10;
            m->bbox_max[k] = 10;
        }
    }
    ~scene() { destroy_bmodel(m); }
    void camera()
    {
        set_view_projection(&view, (float)fovy, (float)W / H);
        set_view_modelview(&view, 1);
    }
    void draw()
    {
        initgl(background, 0.0f);
        glViewport(0, 0, W, H);
        glDrawBuffer(GL_BACK);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera();
        draw_build_molecule(m, GL_RENDER, view.distance, background);
        glFinish();
    }
    // The names of the nearest hit of a 2 x 2 pick at a window point: the
    // innermost name of each hit record, nearest first.
    std::vector<unsigned> pick(double wx, double wy)
    {
        std::vector<GLuint> buf(1 << 16);
        GLint vp[4] = {0, 0, W, H};
        glSelectBuffer((GLsizei)buf.size(), buf.data());
        glRenderMode(GL_SELECT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPickMatrix(wx, wy, 2, 2, vp);
        gluPerspective(45, (double)W / H, 0.1, 1000);
        glMatrixMode(GL_MODELVIEW);
        set_view_modelview(&view, 1);
        draw_build_molecule(m, GL_SELECT, view.distance, background);
        GLint n = glRenderMode(GL_RENDER);
        std::vector<std::pair<GLuint, unsigned>> hits;
        size_t at = 0;
        for (GLint i = 0; i < n; i++) {
            GLuint count = buf[at];
            if (count > 0) hits.push_back({buf[at + 1], buf[at + 2 + count]});
            at += 3 + count;
        }
        std::stable_sort(hits.begin(), hits.end());
        std::vector<unsigned> names;
        for (auto &h : hits) names.push_back(h.second);
        return names;
    }
};

std::vector<unsigned char> read_back()
{
    std::vector<unsigned char> px((size_t)W * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
}

const unsigned char *at(const std::vector<unsigned char> &px, int x, int y)
{
    return &px[((size_t)y * W + x) * 3];
}

bool is_background(const unsigned char *p)
{
    return std::abs(p[0] - 51) <= 2 && std::abs(p[1] - 77) <= 2 && std::abs(p[2] - 102) <= 2;
}

void expect_colour(const unsigned char *p, const float c[3], const char *what)
{
    double lp = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
    double lc = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    ASSERT_GT(lp, 60.0) << what;
    for (int k = 0; k < 3; k++) EXPECT_NEAR(p[k] / lp, c[k] / lc, 0.08) << what << " channel " << k;
}

double measured_radius(const std::vector<unsigned char> &px, int cx, int cy)
{
    int r = 0, l = 0;
    while (cx + r + 1 < W && !is_background(at(px, cx + r + 1, cy))) r++;
    while (cx - l - 1 >= 0 && !is_background(at(px, cx - l - 1, cy))) l++;
    return (r + l + 1) / 2.0;
}

// Keeps a capture to look at when VEL_CAPTURE_DIR names a directory.
void save_ppm(const std::vector<unsigned char> &px, const char *name)
{
    rendertest::save_ppm(px, W, H, name);
}

}  // namespace

class BuilderDrawGL : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensure_window(); }
};

TEST_F(BuilderDrawGL, AtomsWhereTheProjectionPutsThemAndTheSelectedShell)
{
    scene s;
    const float red[3] = {1, 0, 0}, yellow[3] = {1, 1, 0};
    for (int k = 0; k < 3; k++) {
        config_elements.config_RGB[7][k] = red[k];
        config_elements.config_RGB[6][k] = yellow[k];
    }
    const vec pos[2] = {{-5, 0, 0}, {5, 2, 0}};
    model_add_atom(s.m, 7, pos[0][0], pos[0][1], pos[0][2]);
    model_add_atom(s.m, 6, pos[1][0], pos[1][1], pos[1][2]);
    s.m->build->sel_full[1] = 1;
    s.draw();
    auto px = read_back();
    save_ppm(px, "builder_draw_guitest.ppm");
    const double r = get_atom_radius(MODE_BALL_STICK2, s.m->atom_type, 0, 2);
    for (int i = 0; i < 2; i++) {
        vec p = pixel(pos[i], s.view.distance);
        int cx = (int)std::lround(p[0] - 0.5), cy = (int)std::lround(p[1] - 0.5);
        ASSERT_TRUE(cx > 0 && cx < W && cy > 0 && cy < H);
        if (i == 0) {
            expect_colour(at(px, cx, cy), red, "atom centre");
        } else {
            // Yellow under a white shell of alpha 0.4: blue comes in.
            const unsigned char *c = at(px, cx, cy);
            EXPECT_GT(c[0], 120);
            EXPECT_GT(c[1], 120);
            EXPECT_GT(c[2], 40);
            EXPECT_LT(c[2], c[0]);
        }
        // The selected atom is drawn inside its white shell of r + 0.3.
        double want =
            radius_px(pos[i], i == 0 ? r : build_selected_shell_radius(MODE_BALL_STICK2, r), s.view.distance);
        EXPECT_NEAR(measured_radius(px, cx, cy), want, 2.0) << "atom " << i;
    }
    EXPECT_TRUE(is_background(at(px, 0, 0)));
    EXPECT_TRUE(is_background(at(px, W - 1, H - 1)));
    reset_element_tables();
}

// The selection's shells, small on the screen, drawn unlit (the carcass
// mode) so that every pixel has a colour worked out here from the blending
// rule alone: over its body a shell shows its near face (0.4 white over the
// body), beside the body both faces (0.4 white over 0.4 white over what is
// behind), beyond it nothing; a shell behind a nearer body stays hidden
// there. As impostors (counted), and as the meshes a GL without the
// shading language draws, at the body's middle.
TEST_F(BuilderDrawGL, SelectionShellsShowBothFacesBesideTheirBodies)
{
    const float colours[2][3] = {{0.8f, 0.2f, 0.1f}, {0.1f, 0.9f, 0.3f}};
    struct atom {
        vec at;
        int element;
        bool selected;
    };
    // the last atom sits in front of the third, on the eye's axis
    const atom atoms[4] = {
        {{-4, 0, 0}, 5, true}, {{4, 1.5, 0}, 7, true}, {{0, 0, 0}, 5, true}, {{0, 0, 3}, 7, false}};
    struct distance_case {
        double d;
        bool impostors;  // the shells all go as impostors, or none
    } cases[] = {{15.0, true}, {20.0, true}, {15.0, false}};
    const double bg[3] = {background[0], background[1], background[2]};
    for (const distance_case &c : cases) {
        SCOPED_TRACE("distance " + std::to_string(c.d));
        scene s;
        for (int e = 0; e < 2; e++)
            for (int k = 0; k < 3; k++) config_elements.config_RGB[e == 0 ? 5 : 7][k] = colours[e][k];
        s.m->build->display->draw_mode = MODE_CARCASS;
        s.view.distance = (float)c.d;
        for (int i = 0; i < 4; i++) {
            model_add_atom(s.m, atoms[i].element, atoms[i].at[0], atoms[i].at[1], atoms[i].at[2]);
            s.m->build->sel_full[i] = atoms[i].selected;
        }
        const size_t before = impostor_shapes_drawn();
        set_shape_impostors(c.impostors);
        s.draw();
        set_shape_impostors(1);
        const size_t drawn = impostor_shapes_drawn() - before;
        auto px = read_back();
        save_ppm(
            px,
            ("builder_shells_" + std::to_string((int)c.d) + (c.impostors ? "" : "_meshes") + ".ppm").c_str());
        EXPECT_EQ(drawn, c.impostors ? 7u : 0u) << "four bodies and three shells as impostors";
        const double r = get_atom_radius(MODE_CARCASS, s.m->atom_type, 0, 4);
        const double shell = build_selected_shell_radius(MODE_CARCASS, r);
        auto expect_pixel = [&](int x, int y, const double want[3], const char *what) {
            const unsigned char *p = at(px, x, y);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(p[k], 255.0 * want[k], 3.0) << what << " channel " << k;
        };
        for (int i = 0; i < 3; i++) {
            SCOPED_TRACE("atom " + std::to_string(i));
            const vec p = pixel(atoms[i].at, c.d);
            const double body_px = radius_px(atoms[i].at, r, c.d),
                         shell_px = radius_px(atoms[i].at, shell, c.d);
            const float *own = colours[atoms[i].element == 5 ? 0 : 1];
            double want[3];
            const int cx = (int)std::floor(p[0]), cy = (int)std::floor(p[1]);
            if (i == 2) {
                // behind the nearer atom: its body alone
                const float *front = colours[1];
                for (int k = 0; k < 3; k++) want[k] = front[k];
                expect_pixel(cx, cy, want, "hidden shell");
                continue;
            }
            for (int k = 0; k < 3; k++) want[k] = 0.4 + 0.6 * own[k];
            expect_pixel(cx, cy, want, "near face over the body");
            if (!c.impostors) continue;
            // both faces over the background, from just outside the body to
            // just inside the shell's outline, all round
            for (int k = 0; k < 3; k++) want[k] = 0.64 + 0.36 * bg[k];
            for (double at_px : {body_px + 1.5, 0.5 * (body_px + shell_px), shell_px - 1.5})
                for (int a = 0; a < 8; a++) {
                    const double t = a * M_PI / 4;
                    expect_pixel((int)std::floor(p[0] + at_px * std::cos(t)),
                                 (int)std::floor(p[1] + at_px * std::sin(t)), want, "both faces");
                }
            for (int a = 0; a < 8; a++) {
                const double t = a * M_PI / 4;
                const int x = (int)std::floor(p[0] + (shell_px + 2) * std::cos(t)),
                          y = (int)std::floor(p[1] + (shell_px + 2) * std::sin(t));
                EXPECT_TRUE(is_background(at(px, x, y))) << "beyond the shell at " << x << "," << y;
            }
        }
        reset_element_tables();
    }
}

// A small shell lit: each face shaded as the fixed-function GL lights a
// surface with that outward normal (worked out here from the GL's light and
// material), at the body's middle its near face over the body, beside the
// body its far and then its near face over the background.
TEST_F(BuilderDrawGL, LitSelectionShellsShadeEachFaceAsTheFixedLightingDoes)
{
    scene s;
    const float grey[3] = {0.5f, 0.6f, 0.7f};
    for (int k = 0; k < 3; k++) config_elements.config_RGB[5][k] = grey[k];
    model_add_atom(s.m, 5, 0, 0, 0);
    s.m->build->sel_full[0] = 1;
    const size_t before = impostor_shapes_drawn();
    s.draw();
    ASSERT_EQ(impostor_shapes_drawn() - before, 2u) << "the body and its shell as impostors";
    auto px = read_back();
    save_ppm(px, "builder_lit_shell.ppm");
    GLfloat light[4], ambient[4], diffuse[4], specular[4], model_ambient[4], mat_specular[4], shininess;
    glGetLightfv(GL_LIGHT0, GL_POSITION, light);
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glGetLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, mat_specular);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    const double ll = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    const double l[3] = {light[0] / ll, light[1] / ll, light[2] / ll};
    double h[3] = {l[0], l[1], l[2] + 1.0};
    const double hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    for (double &x : h) x /= hl;
    // the colour of a surface of colour c (ambient and diffuse) with normal n
    auto lit = [&](const float c[3], const double n[3], double out[3]) {
        const double nl = std::max(0.0, n[0] * l[0] + n[1] * l[1] + n[2] * l[2]);
        const double nh = std::max(0.0, n[0] * h[0] + n[1] * h[1] + n[2] * h[2]);
        const double sp = nl > 0.0 ? std::pow(nh, shininess) : 0.0;
        for (int k = 0; k < 3; k++)
            out[k] = std::min(1.0, c[k] * (model_ambient[k] + ambient[k]) + nl * c[k] * diffuse[k] +
                                       sp * mat_specular[k] * specular[k]);
    };
    const float white[3] = {1, 1, 1};
    const double r = build_atom_radius(s.m, 0), shell = build_selected_shell_radius(MODE_BALL_STICK2, r);
    const vec p = pixel({0, 0, 0}, s.view.distance);
    const double shell_px = radius_px({0, 0, 0}, shell, s.view.distance);
    auto expect_pixel = [&](int x, int y, const double want[3], const char *what) {
        const unsigned char *got = at(px, x, y);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], 255.0 * want[k], 4.0) << what << " channel " << k;
    };
    const double body_px = radius_px({0, 0, 0}, r, s.view.distance);
    // the outward normal of the near (+1) or far (-1) face of a sphere of
    // radius rp pixels about the atom, at the middle of pixel (x, y)
    auto normal = [&](int x, int y, double rp, double side, double n[3]) {
        n[0] = (x + 0.5 - p[0]) / rp;
        n[1] = (y + 0.5 - p[1]) / rp;
        n[2] = side * std::sqrt(std::max(0.0, 1.0 - n[0] * n[0] - n[1] * n[1]));
    };
    // over the body, by its middle: the near face over the body
    const int cx = (int)std::floor(p[0]), cy = (int)std::floor(p[1]);
    for (int dx : {-1, 0, 1}) {
        double nb[3], ns[3], body[3], front[3], want[3];
        normal(cx + dx, cy, body_px, 1, nb);
        normal(cx + dx, cy, shell_px, 1, ns);
        lit(grey, nb, body);
        lit(white, ns, front);
        for (int k = 0; k < 3; k++) want[k] = 0.4 * front[k] + 0.6 * body[k];
        expect_pixel(cx + dx, cy, want, "the near face over the body");
    }
    // beside the body, left, right, above and below it: both faces over the background
    const int ways[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto &o : ways) {
        const int wx = (int)std::floor(p[0] + 0.8 * shell_px * o[0]),
                  wy = (int)std::floor(p[1] + 0.8 * shell_px * o[1]);
        double nn[3], nf[3], near_c[3], far_c[3], want[3];
        normal(wx, wy, shell_px, 1, nn);
        normal(wx, wy, shell_px, -1, nf);
        lit(white, nn, near_c);
        lit(white, nf, far_c);
        for (int k = 0; k < 3; k++) want[k] = 0.4 * near_c[k] + 0.24 * far_c[k] + 0.36 * background[k];
        expect_pixel(wx, wy, want, "both faces beside the body");
    }
    reset_element_tables();
}

TEST_F(BuilderDrawGL, SelectionNamesAtomsBondsAndNotTheMarks)
{
    scene s;
    model_add_atom(s.m, 5, -4, 0, 0);
    model_add_atom(s.m, 5, 4, 0, 0);
    model_add_atom(s.m, 7, 4, 6, 0);
    model_add_bond(s.m, 0, 1, BOND_SINGLE);
    model_add_bond(s.m, 1, 2, BOND_SINGLE);
    s.m->build->sel_full[2] = 1;
    s.draw();
    const vec atoms[3] = {{-4, 0, 0}, {4, 0, 0}, {4, 6, 0}};
    // As the builder's pick takes them: the nearest record whose name is
    // not -1 (the shell of atom 2 lies in front of it).
    auto nearest = [&](const std::vector<unsigned> &names) {
        for (unsigned n : names)
            if (n != (unsigned)BUILD_PICK_DECORATION) return build_pick_of_name(s.m, n);
        return -1;
    };
    for (int i = 0; i < 3; i++) {
        vec p = pixel(atoms[i], s.view.distance);
        std::vector<unsigned> names = s.pick(p[0], p[1]);
        ASSERT_FALSE(names.empty()) << "atom " << i;
        EXPECT_EQ(nearest(names), i);
    }
    vec selected = pixel(atoms[2], s.view.distance);
    EXPECT_EQ(s.pick(selected[0], selected[1])[0], (unsigned)BUILD_PICK_DECORATION);
    // Bond midpoints: names atoms + bond.
    vec mid0 = pixel(vec{0, 0, 0}, s.view.distance), mid1 = pixel(vec{4, 3, 0}, s.view.distance);
    std::vector<unsigned> names = s.pick(mid0[0], mid0[1]);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(build_pick_of_name(s.m, names[0]), 3 + 0);
    names = s.pick(mid1[0], mid1[1]);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(build_pick_of_name(s.m, names[0]), 3 + 1);
    // Inside the selected atom's shell but outside the atom: only the mark.
    const double r = get_atom_radius(MODE_BALL_STICK2, s.m->atom_type, 2, 3);
    vec rim = pixel(vec{4 - r - 0.15, 6, 0}, s.view.distance);
    names = s.pick(rim[0], rim[1]);
    ASSERT_FALSE(names.empty());
    for (unsigned n : names) EXPECT_EQ(n, (unsigned)BUILD_PICK_DECORATION);
    EXPECT_EQ(build_pick_of_name(s.m, names[0]), -1);
    // Empty space.
    vec empty = pixel(vec{-4, 6, 0}, s.view.distance);
    EXPECT_TRUE(s.pick(empty[0], empty[1]).empty());
}

TEST_F(BuilderDrawGL, DoubleBondInBallAndStickIsTwoCylindersAroundTheAxis)
{
    scene s;
    s.m->build->display->draw_mode = MODE_BALL_STICK;
    for (int k = 0; k < 3; k++) config_elements.config_RGB[5][k] = 0.8f;
    model_add_atom(s.m, 5, -6, 0, 0);
    model_add_atom(s.m, 5, 6, 0, 0);
    model_add_bond(s.m, 0, 1, BOND_DOUBLE);
    s.draw();
    auto px = read_back();
    save_ppm(px, "builder_draw_guitest_double.ppm");
    // Spacing 0.4 and radius 0.3: two strands centred 0.2 bohr either side
    // of the axis, together 1 bohr wide; where they meet on the axis the
    // shading is darker than on the strands' own axes.
    auto at_y = [&](double y) {
        vec p = pixel(vec{0, y, 0}, s.view.distance);
        return at(px, (int)std::lround(p[0] - 0.5), (int)std::lround(p[1] - 0.5));
    };
    auto brightness = [&](double y) {
        const unsigned char *c = at_y(y);
        return c[0] + c[1] + c[2];
    };
    EXPECT_FALSE(is_background(at_y(0.45)));
    EXPECT_FALSE(is_background(at_y(-0.45)));
    EXPECT_TRUE(is_background(at_y(0.6)));
    EXPECT_TRUE(is_background(at_y(-0.6)));
    EXPECT_LT(brightness(0.0), brightness(0.2));
    EXPECT_LT(brightness(0.0), brightness(-0.2));
    reset_element_tables();
}

TEST_F(BuilderDrawGL, LabelsSitAboveTheirAtoms)
{
    scene s;
    s.m->build->display->draw_mode = MODE_BALL_STICK;
    s.m->build->display->labels_shown = 1;
    model_add_atom(s.m, 5, -6, 0, 0);
    model_add_atom(s.m, 7, 6, 0, 0);
    model_add_atom(s.m, ELEM_OO, 0, -6, 0);
    model_add_bond(s.m, 0, 1, BOND_AROMATIC);
    model_add_bond(s.m, 0, 2, BOND_SINGLE);
    s.draw();
    auto px = read_back();
    save_ppm(px, "builder_draw_guitest_labels.ppm");
    // The text starts at up x r x 1.2 above the atom centre: foreground
    // pixels in the rows just above it, right of the centre.
    const double r = get_atom_radius(MODE_BALL_STICK, s.m->atom_type, 0, 3);
    auto text_pixels = [&](const vec &atom) {
        vec base = pixel(vec{atom[0], atom[1] + r * 1.2, atom[2]}, s.view.distance);
        int n = 0;
        for (int y = (int)base[1]; y < (int)base[1] + 12 && y < H; ++y)
            for (int x = (int)base[0]; x < (int)base[0] + 30 && x < W; ++x) n += !is_background(at(px, x, y));
        return n;
    };
    EXPECT_GT(text_pixels(vec{-6, 0, 0}), 10);
    EXPECT_GT(text_pixels(vec{6, 0, 0}), 10);
    // An open valence has no label.
    EXPECT_EQ(text_pixels(vec{0, -6, 0}), 0);
}

// Labels do not cut the shapes into a GL call each: the bodies of atoms of
// one colour stay one run with their labels shown, and every label is drawn.
TEST_F(BuilderDrawGL, LabelsLeaveOneColourInOneRun)
{
    scene s;
    s.m->build->display->draw_mode = MODE_BALL_STICK;
    s.m->build->display->labels_shown = 1;
    std::vector<vec> atoms;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            atoms.push_back(vec{-8.0 + 8 * i, -7.0 + 7 * j, 0});
            model_add_atom(s.m, 5, atoms.back()[0], atoms.back()[1], 0);
        }
    const size_t before = retained_runs_built();
    s.draw();
    EXPECT_EQ(retained_runs_built() - before, 1u);
    auto px = read_back();
    const double r = get_atom_radius(MODE_BALL_STICK, s.m->atom_type, 0, s.m->nr_atoms);
    for (const vec &atom : atoms) {
        vec base = pixel(vec{atom[0], atom[1] + r * 1.2, atom[2]}, s.view.distance);
        int n = 0;
        for (int y = (int)base[1]; y < (int)base[1] + 12 && y < H; ++y)
            for (int x = (int)base[0]; x < (int)base[0] + 30 && x < W; ++x) n += !is_background(at(px, x, y));
        EXPECT_GT(n, 10) << atom[0] << " " << atom[1];
    }
}

TEST_F(BuilderDrawGL, RubberBandRunsAlongTheSelectionBox)
{
    scene s;
    double *box = s.m->build->selbox;
    box[0] = 60, box[1] = 50, box[2] = 300, box[3] = 200;  // window pixels, y down
    initgl(background, 0.0f);
    glViewport(0, 0, W, H);
    glDrawBuffer(GL_BACK);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // As the expose handler calls it: projection set, camera not yet.
    set_view_projection(&s.view, 45, (float)W / H);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    show_selection_box(s.m, H);
    glFinish();
    auto px = read_back();
    save_ppm(px, "builder_draw_guitest_selbox.ppm");
    // GL rows count from the bottom.
    auto on_edge = [&](int x, int y_down) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (!is_background(at(px, x + dx, H - 1 - y_down + dy))) return true;
        return false;
    };
    for (int x = 70; x < 290; x += 20) {
        EXPECT_TRUE(on_edge(x, 50)) << "top at " << x;
        EXPECT_TRUE(on_edge(x, 200)) << "bottom at " << x;
    }
    for (int y = 60; y < 190; y += 20) {
        EXPECT_TRUE(on_edge(60, y)) << "left at " << y;
        EXPECT_TRUE(on_edge(300, y)) << "right at " << y;
    }
    EXPECT_TRUE(is_background(at(px, 180, H - 1 - 125)));
    EXPECT_TRUE(is_background(at(px, 20, H - 1 - 20)));
    EXPECT_TRUE(is_background(at(px, 350, H - 1 - 250)));
}

// The builder edits its atoms all the time, and undo and redo put another
// model in the view: the kept vertex arrays follow each change at once,
// where the projection puts the atoms, and an unchanged frame builds
// nothing.
TEST_F(BuilderDrawGL, KeptArraysFollowEditsSelectionAndUndoSwaps)
{
    scene s;
    const float red[3] = {1, 0, 0}, yellow[3] = {1, 1, 0};
    for (int k = 0; k < 3; k++) {
        config_elements.config_RGB[7][k] = red[k];
        config_elements.config_RGB[6][k] = yellow[k];
    }
    model_add_atom(s.m, 7, -5, 0, 0);
    model_add_atom(s.m, 6, 5, 2, 0);
    model_add_bond(s.m, 0, 1, BOND_SINGLE);
    auto centre = [&](const vec &p) {
        vec q = pixel(p, s.view.distance);
        return std::make_pair((int)std::lround(q[0] - 0.5), (int)std::lround(q[1] - 0.5));
    };
    auto colour_at = [&](const std::vector<unsigned char> &px, const vec &p) {
        auto c = centre(p);
        return at(px, c.first, c.second);
    };
    s.draw();
    auto first = read_back();
    size_t built = retained_runs_built();
    s.draw();
    EXPECT_EQ(retained_runs_built(), built);
    EXPECT_TRUE(read_back() == first);
    expect_colour(colour_at(first, {-5, 0, 0}), red, "oxygen");

    // the oxygen dragged to another place
    s.m->atom_coords[0][1] = -4;
    s.draw();
    auto moved = read_back();
    expect_colour(colour_at(moved, {-5, -4, 0}), red, "dragged oxygen");
    EXPECT_TRUE(is_background(colour_at(moved, {-5, 0, 0})));

    // selected: the white shell grows around it
    const double r = get_atom_radius(MODE_BALL_STICK2, s.m->atom_type, 0, 2);
    s.m->build->sel_full[0] = 1;
    s.draw();
    auto sel = read_back();
    auto oc = centre({-5, -4, 0});
    EXPECT_NEAR(measured_radius(sel, oc.first, oc.second),
                radius_px({-5, -4, 0}, build_selected_shell_radius(MODE_BALL_STICK2, r), s.view.distance),
                2.0);
    s.m->build->sel_full[0] = 0;

    // undo: the view shows the snapshot, a model of its own with the
    // oxygen where it was; redo brings the edited one back
    bmodel *before = create_empty_bmodel();
    ASSERT_NE(before, nullptr);
    model_add_atom(before, 7, -5, 0, 0);
    model_add_atom(before, 6, 5, 2, 0);
    model_add_bond(before, 0, 1, BOND_SINGLE);
    before->build->display->draw_mode = MODE_BALL_STICK2;
    before->build->display->sphere_quality = before->build->display->cylinder_quality = 26;
    for (int k = 0; k < 3; k++) before->bbox_min[k] = -10, before->bbox_max[k] = 10;
    s.view.model = before;
    initgl(background, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    s.camera();
    draw_build_molecule(before, GL_RENDER, s.view.distance, background);
    glFinish();
    auto undone = read_back();
    expect_colour(colour_at(undone, {-5, 0, 0}), red, "oxygen after undo");
    EXPECT_TRUE(is_background(colour_at(undone, {-5, -4, 0})));
    s.view.model = s.m;
    s.draw();
    auto redone = read_back();
    expect_colour(colour_at(redone, {-5, -4, 0}), red, "oxygen after redo");
    EXPECT_TRUE(redone == moved);
    destroy_bmodel(before);

    // another view mode: the small atoms of Ball&StickIII
    s.m->build->display->draw_mode = MODE_BALL_STICK3;
    s.draw();
    auto small = read_back();
    EXPECT_NEAR(
        measured_radius(small, oc.first, oc.second),
        radius_px({-5, -4, 0}, get_atom_radius(MODE_BALL_STICK3, s.m->atom_type, 0, 2), s.view.distance),
        2.0);
    reset_element_tables();
}

// While the overlap flag is set, an atom with a later atom closer than 0.3
// bohr wears a yellow-green wire sphere of r + 0.4; seen along its axis, one
// of its meridians runs through the atom's row out to that radius. The
// marks follow the atoms as they lie when drawn.
TEST_F(BuilderDrawGL, OverlapMarksSitAroundTheAtomsThatOverlapNow)
{
    scene s;
    model_add_atom(s.m, 5, -5, 0, 0);
    model_add_atom(s.m, 5, -5, 0, -0.2);  // inside the first
    model_add_atom(s.m, 5, 5, 0, 0);
    const double r = get_atom_radius(MODE_BALL_STICK2, s.m->atom_type, 0, 3);
    // pixels of the row through an atom between its body and the mark's edge
    auto marked = [&](const std::vector<unsigned char> &px, const vec &p) {
        vec c = pixel(p, s.view.distance);
        const int cx = (int)std::lround(c[0] - 0.5), cy = (int)std::lround(c[1] - 0.5);
        const double body = radius_px(p, r, s.view.distance);
        const double mark = radius_px(p, build_overlap_mark_radius(MODE_BALL_STICK2, r), s.view.distance);
        int lit = 0;
        for (int y = cy - 1; y <= cy + 1; y++)
            for (int x = cx + (int)body + 2; x < cx + (int)(0.9 * mark); x++)
                if (!is_background(at(px, x, y))) lit++;
        return lit;
    };
    struct row {
        const char *what;
        int flag;
        vec second;
        bool first_marked;
    };
    const row rows[] = {
        {"flag unset", 0, {-5, 0, -0.2}, false},
        {"flag set, atoms on each other", 1, {-5, 0, -0.2}, true},
        {"flag set, the second atom moved off since", 1, {0, 5, 0}, false},
        {"flag set, the second atom back", 1, {-5, 0.1, -0.2}, true},
    };
    for (const row &t : rows) {
        s.m->build->display->overlap = t.flag;
        for (int k = 0; k < 3; k++) s.m->atom_coords[1][k] = t.second[k];
        s.draw();
        auto px = read_back();
        EXPECT_EQ(marked(px, {-5, 0, 0}) > 0, t.first_marked) << t.what;
        EXPECT_EQ(marked(px, {5, 0, 0}), 0) << t.what << ": the lone atom";
    }
}

// Opaque labels go to the GL as one layer, each pixel the nearest label's
// colour and depth: the same pixels as the font's bitmaps drawn text by
// text in the same order, where labels of two colours cross (the nearer
// drawn first or second), run off the viewport's right and top edges, or
// lie behind an atom's body; and the nearer label's first glyph shows in
// its colour.
TEST_F(BuilderDrawGL, LabelLayerGivesTheFontsPixels)
{
    scene s;
    const double d = s.view.distance;
    // the world point at window pixel (x, y) at world depth z
    auto world_at = [&](double x, double y, double z) {
        const double f = 1.0 / std::tan(45.0 * M_PI / 360.0), depth = d - z;
        return vec{(2 * x / W - 1) * depth * ((double)W / H) / f, (2 * y / H - 1) * depth / f, z};
    };
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    auto label = [](const vec &p, const float *c, const char *text) {
        bitmap_label l{};
        for (int k = 0; k < 3; k++) l.at[k] = (float)p[k];
        for (int k = 0; k < 4; k++) l.colour[k] = c[k];
        std::snprintf(l.text, sizeof l.text, "%s", text);
        return l;
    };
    struct row {
        const char *what;
        std::vector<bitmap_label> labels;
        bool body;
        vec nearer_at;  // window pixel of the nearer label's pen, or x < 0
    };
    const vec near_pen{120.3, 140.6, 4.0}, far_pen{122.7, 142.2, -4.0};
    const row rows[] = {
        {"crossing, the nearer drawn second",
         {label(world_at(far_pen[0], far_pen[1], far_pen[2]), green, "N 88"),
          label(world_at(near_pen[0], near_pen[1], near_pen[2]), red, "C 88")},
         false,
         near_pen},
        {"crossing, the nearer drawn first",
         {label(world_at(near_pen[0], near_pen[1], near_pen[2]), red, "C 88"),
          label(world_at(far_pen[0], far_pen[1], far_pen[2]), green, "N 88")},
         false,
         near_pen},
        {"off the right and top edges",
         {label(world_at(W - 9.5, H - 4.5, 1.0), red, "C 12345"),
          label(world_at(W - 30.2, H - 2.2, -1.0), green, "H 7")},
         false,
         {-1, 0, 0}},
        {"behind a body",
         {label(world_at(W / 2.0 - 12.5, H / 2.0 - 3.5, -3.0), green, "O 9999"),
          label(world_at(W / 2.0 - 3.5, H / 2.0 + 1.5, -2.0), red, "C 5")},
         true,
         {-1, 0, 0}},
    };
    model_add_atom(s.m, 6, 0, 0, 0);
    for (const row &t : rows) {
        auto frame = [&] {
            initgl(background, 0.0f);
            glViewport(0, 0, W, H);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            s.camera();
            if (t.body) draw_build_molecule(s.m, GL_RENDER, s.view.distance, background);
            glDisable(GL_LIGHTING);
        };
        frame();
        const auto bare = read_back();
        print_bitmap_labels_3d(t.labels.data(), t.labels.size());
        glFinish();
        EXPECT_EQ(bitmap_labels_layered(), 1) << t.what;
        const auto layered = read_back();
        frame();
        for (const bitmap_label &l : t.labels) {
            glColor4fv(l.colour);
            print_bitmap_string_3d(l.text, l.at[0], l.at[1], l.at[2]);
        }
        glFinish();
        const auto reference = read_back();
        size_t differing = 0, added = 0;
        for (size_t k = 0; k < layered.size(); k++) {
            differing += layered[k] != reference[k];
            added += layered[k] != bare[k];
        }
        EXPECT_EQ(differing, 0u) << t.what;
        EXPECT_GT(added, 20u) << t.what;
        if (t.nearer_at[0] >= 0) {
            // the nearer text's "C" (its first glyph) lies within its first 6 x 7 pixels
            int nearer = 0;
            const int x0 = (int)t.nearer_at[0], y0 = (int)t.nearer_at[1];
            for (int y = y0; y < y0 + 7; y++)
                for (int x = x0; x < x0 + 6; x++) {
                    const unsigned char *p = at(layered, x, y);
                    nearer += p[0] == 255 && p[1] == 0 && p[2] == 0;
                }
            EXPECT_GT(nearer, 8) << t.what;
        }
    }
}

// The labels of a frame go to the GL together and the selection shells
// after all bodies: each label's pixels are those the font's bitmaps give
// at the label's place above its atom (drawn here text by text over the
// same molecule without labels, the colour its atom's, lighting off), with
// the atoms in front hiding what they hid; and every selected atom wears
// its shell.
TEST_F(BuilderDrawGL, BatchedLabelsAndShellsLandAtTheAtoms)
{
    scene s;
    const float red[3] = {1, 0, 0}, green[3] = {0.2f, 0.9f, 0.3f};
    for (int k = 0; k < 3; k++) {
        config_elements.config_RGB[7][k] = red[k];
        config_elements.config_RGB[6][k] = green[k];
    }
    const std::vector<vec> pos = rendertest::labelled_atoms();
    for (size_t i = 0; i < pos.size(); i++)
        model_add_atom(s.m, i % 3 ? 7 : 6, pos[i][0], pos[i][1], pos[i][2]);
    const int n = s.m->nr_atoms;
    s.draw();
    const auto bare = read_back();
    s.m->build->display->labels_shown = 1;
    s.draw();
    ASSERT_EQ(bitmap_labels_batched(), 1);
    const auto batched = read_back();
    save_ppm(batched, "builder_draw_guitest_batched_labels.ppm");
    // the reference: the bare molecule, then each label by the font
    s.m->build->display->labels_shown = 0;
    s.draw();
    glDisable(GL_LIGHTING);
    for (int i = 0; i < n; i++) {
        const double r = build_atom_radius(s.m, i);
        char text[32];
        ASSERT_TRUE(build_atom_label_text(s.m, i, text, sizeof text));
        const float *c = config_elements.config_RGB[s.m->atom_type[i]];
        glColor4f(c[0], c[1], c[2], 1.0f);
        print_bitmap_string_3d(text, (float)pos[i][0], (float)(pos[i][1] + 1.2 * r), (float)pos[i][2]);
    }
    glEnable(GL_LIGHTING);
    glFinish();
    const auto reference = read_back();
    size_t differing = 0;
    for (size_t k = 0; k < batched.size(); k++) differing += batched[k] != reference[k];
    EXPECT_EQ(differing, 0u);
    // every pixel a label added lies right of and above its atom's place
    std::vector<int> added(n, 0);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (std::equal(at(batched, x, y), at(batched, x, y) + 3, at(bare, x, y))) continue;
            int owner = -1;
            for (int i = 0; i < n && owner < 0; i++) {
                const double r = build_atom_radius(s.m, i);
                const vec base = pixel(vec{pos[i][0], pos[i][1] + 1.2 * r, pos[i][2]}, s.view.distance);
                if (x >= (int)base[0] - 1 && x < (int)base[0] + 40 && y >= (int)base[1] - 4 &&
                    y < (int)base[1] + 12)
                    owner = i;
            }
            ASSERT_GE(owner, 0) << "a label pixel at " << x << ", " << y;
            added[owner]++;
        }
    for (int i = 0; i < n; i++) EXPECT_GT(added[i], 5) << "the label of atom " << i;

    // all selected: the shells, drawn after every body, each about its atom
    s.m->build->display->labels_shown = 1;
    for (int i = 0; i < n; i++) s.m->build->sel_full[i] = 1;
    s.draw();
    const auto selected = read_back();
    save_ppm(selected, "builder_draw_guitest_batched_shells.ppm");
    for (int i : {0, 3, 9}) {
        const vec p = pixel(pos[i], s.view.distance);
        const int cx = (int)std::lround(p[0] - 0.5), cy = (int)std::lround(p[1] - 0.5);
        const double r = build_atom_radius(s.m, i);
        EXPECT_NEAR(measured_radius(selected, cx, cy),
                    radius_px(pos[i], build_selected_shell_radius(MODE_BALL_STICK2, r), s.view.distance), 2.0)
            << "atom " << i;
    }
    reset_element_tables();
}

// A selected atom wears its white shell and a bond between two selected
// atoms its sleeve at every distance from the eye, far ones too, where the
// bodies and bonds take the fewest slices (the field of view narrowed with
// the distance keeps their size on the screen): over a yellow body or bond
// the translucent white lets in blue that the same frame without the
// selection lacks (read at the projected centre and midpoint).
TEST_F(BuilderDrawGL, SelectionMarksShowAtEveryDistance)
{
    const float yellow[3] = {1, 1, 0};
    struct band {
        double distance;
        const char *what;
    };
    const band bands[] = {{30, "near"}, {70, "middle"}, {130, "far"}};
    for (const band &t : bands) {
        scene s;
        for (int k = 0; k < 3; k++) config_elements.config_RGB[6][k] = yellow[k];
        s.view.distance = (float)t.distance;
        s.fovy = 360.0 / M_PI * std::atan(std::tan(45.0 * M_PI / 360.0) * 30.0 / t.distance);
        const vec pos[2] = {{-3, 0, 0}, {3, 0, 0}};
        for (const vec &p : pos) model_add_atom(s.m, 6, p[0], p[1], p[2]);
        model_add_bond(s.m, 0, 1, BOND_SINGLE);
        s.draw();
        const auto bare = read_back();
        s.m->build->sel_full[0] = s.m->build->sel_full[1] = 1;
        s.draw();
        const auto selected = read_back();
        save_ppm(selected, (std::string("builder_draw_guitest_marks_") + t.what + ".ppm").c_str());
        const vec spots[2] = {pixel(pos[0], t.distance, s.fovy), pixel(vec{0, 0, 0}, t.distance, s.fovy)};
        for (int i = 0; i < 2; i++) {
            const vec &p = spots[i];
            const int cx = (int)std::lround(p[0] - 0.5), cy = (int)std::lround(p[1] - 0.5);
            const unsigned char *before = at(bare, cx, cy), *after = at(selected, cx, cy);
            const char *where = i == 0 ? "atom" : "bond";
            // yellow there before, the white mark over it after
            EXPECT_GT(before[0], 100) << t.what << " " << where;
            EXPECT_LT(before[2], before[0] / 3) << t.what << " " << where;
            EXPECT_GT(after[2], before[2] + 40) << t.what << " " << where;
            EXPECT_LT(after[2], after[0]) << t.what << " " << where;
        }
        reset_element_tables();
    }
}

// A turning or zooming view keeps a selection shell's run while the slices
// its size on the screen asks for (worked out here as the drawing does:
// 13 at most, fewer by the shell's radius in pixels) move by one, and
// builds it again once they move by two: the frames with the selection
// build as many runs as those without it, but for the second.
TEST_F(BuilderDrawGL, SelectionShellKeptWhileItsDetailMovesByOne)
{
    scene s;
    model_add_atom(s.m, 5, 0, 0, 0);
    // the shell's mesh, as a GL without the shading language draws it (an
    // impostor has no detail to move)
    set_shape_impostors(0);
    const double shell = build_selected_shell_radius(MODE_BALL_STICK2, build_atom_radius(s.m, 0));
    auto slices = [shell](double d) {
        return std::min(13, slices_for_pixels(shell * 0.5 * H / std::tan(45.0 * M_PI / 360.0) / d));
    };
    const double d0 = 30.0;
    double d1 = d0, d2 = 0.0;
    while (slices(d1) == slices(d0)) d1 += 0.01;
    for (d2 = d1; slices(d2) > slices(d0) - 2;) d2 += 0.01;
    ASSERT_EQ(slices(d1), slices(d0) - 1);
    ASSERT_LT(d2, 50.0) << "the bodies keep their own detail here";
    // the runs built by frames at d0, d1, d0 and d2
    auto built = [&s](double a, double b) {
        s.view.distance = (float)a;
        s.draw();
        const size_t before = retained_runs_built();
        s.view.distance = (float)b;
        s.draw();
        return retained_runs_built() - before;
    };
    const size_t plain1 = built(d0, d1), plain2 = built(d0, d2);
    s.m->build->sel_full[0] = 1;
    const size_t selected1 = built(d0, d1), selected2 = built(d0, d2);
    set_shape_impostors(1);
    EXPECT_EQ(selected1, plain1);
    EXPECT_EQ(selected2, plain2 + 1);
}

// A selected bond's sleeve goes to the GL only where it can show beside the
// shells at its ends: the part within a shell is hidden by it. Frames of a
// small selected lattice, turned and near (the shells meshes) and far (the
// shells impostors), with the ends left out and drawn whole: the same but
// for lone pixels along the sleeves' edges, where the GL's sub-pixel
// snapping of the new end's vertices moves an edge by a fraction of a
// pixel (a mark cut short inside a shell would show as a run of pixels).
TEST_F(BuilderDrawGL, SleevesLeftOutInsideTheShellsLookAsDrawnWhole)
{
    scene s;
    const int n = 3;
    const double a = 2.9;
    for (int i = 0; i < n * n * n; i++) {
        const int x = i / 9 - 1, y = i / 3 % 3 - 1, z = i % 3 - 1;  // the lattice's cells
        model_add_atom(s.m, 5, x * a, y * a, z * a);
    }
    for (int i = 0; i < n * n * n; i++) {
        if (i % 3 < 2) model_add_bond(s.m, i, i + 1, BOND_SINGLE);
        if (i / 3 % 3 < 2) model_add_bond(s.m, i, i + 3, BOND_SINGLE);
        if (i / 9 < 2) model_add_bond(s.m, i, i + 9, BOND_SINGLE);
    }
    for (int i = 0; i < n * n * n; i++) s.m->build->sel_full[i] = 1;
    const double sleeve = build_sleeve_radius(MODE_BALL_STICK2);
    struct view_case {
        double distance;
        float quat[4];
        bool impostors;  // the shells all small enough for impostors
    } cases[] = {{14.0, {0, 0, 0, 1}, false},
                 {14.0, {0.3f, 0.2f, 0.1f, 0.927f}, false},
                 {40.0, {0.1f, 0.4f, 0.2f, 0.888f}, true},
                 {40.0, {0.5f, 0.5f, 0.0f, 0.707f}, true},
                 {80.0, {0.2f, 0.1f, 0.6f, 0.768f}, true}};
    context_objects *here = nullptr;
    for (const view_case &c : cases) {
        SCOPED_TRACE("distance " + std::to_string(c.distance));
        s.view.distance = (float)c.distance;
        const float norm = std::sqrt(c.quat[0] * c.quat[0] + c.quat[1] * c.quat[1] + c.quat[2] * c.quat[2] +
                                     c.quat[3] * c.quat[3]);
        for (int k = 0; k < 4; k++) s.view.quat[k] = c.quat[k] / norm;
        // a frame of this view first: what is read follows a frame of the
        // same view
        s.draw();
        const size_t before = impostor_shapes_drawn();
        s.draw();
        here = context_objects_here();
        ASSERT_NE(here, nullptr);
        ASSERT_TRUE(here->builder.trim_sleeves);
        const size_t impostors = impostor_shapes_drawn() - before;
        // the bodies and shells as impostors, or the shells meshes
        if (c.impostors)
            EXPECT_EQ(impostors, 54u);
        else
            EXPECT_LT(impostors, 54u);
        const std::vector<double> holds = here->builder.shell_holds;
        ASSERT_EQ(holds.size(), 27u);
        EXPECT_GT(*std::min_element(holds.begin(), holds.end()), sleeve)
            << "every shell hides a sleeve's end";
        auto cut = read_back();
        here->builder.trim_sleeves = false;
        s.draw();
        here->builder.trim_sleeves = true;
        auto whole = read_back();
        save_ppm(cut, ("builder_sleeves_cut_" + std::to_string((int)c.distance) + ".ppm").c_str());
        save_ppm(whole, ("builder_sleeves_whole_" + std::to_string((int)c.distance) + ".ppm").c_str());
        auto differs = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= W || y >= H) return false;
            const unsigned char *p = at(cut, x, y), *q = at(whole, x, y);
            for (int k = 0; k < 3; k++)
                if (std::abs(p[k] - q[k]) > 8) return true;
            return false;
        };
        int count = 0, runs = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (!differs(x, y)) continue;
                count++;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        if ((dx || dy) && differs(x + dx, y + dy)) runs++;
            }
        EXPECT_EQ(runs, 0) << "pixels beside each other differ";
        EXPECT_LE(count, W * H / 10000) << "pixels differ";
    }
}

// A frame depends on the molecule and the view it is drawn in, not on the
// frame before it: a lattice drawn in one view after frames of other views
// (the first frame after a turn, and after a turn elsewhere and back) looks
// as it does once the view has settled, near (meshes) and far (impostors),
// bare and selected. Light 0 stays fixed to the eye, as the windows set it
// at the start of their context: at the projected centre of each atom
// nearest the eye its colour is the one the fixed lighting gives there,
// worked out here from the eye point (grey bodies, light along (0, 3, 3),
// the model's ambient 0.2, the material's specular and shininess).
TEST_F(BuilderDrawGL, FrameOfAViewLitAsAfterTheViewSettled)
{
    scene s;
    const float grey = 0.7f;
    for (int k = 0; k < 3; k++) config_elements.config_RGB[5][k] = grey;
    const int n = 3;
    const double a = 2.9;
    for (int i = 0; i < n * n * n; i++) {
        const int x = i / 9 - 1, y = i / 3 % 3 - 1, z = i % 3 - 1;
        model_add_atom(s.m, 5, x * a, y * a, z * a);
    }
    for (int i = 0; i < n * n * n; i++) {
        if (i % 3 < 2) model_add_bond(s.m, i, i + 1, BOND_SINGLE);
        if (i / 3 % 3 < 2) model_add_bond(s.m, i, i + 3, BOND_SINGLE);
        if (i / 9 < 2) model_add_bond(s.m, i, i + 9, BOND_SINGLE);
    }
    auto turn = [&s](const std::array<float, 4> &q) {
        const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (int k = 0; k < 4; k++) s.view.quat[k] = q[k] / norm;
    };
    const std::array<float, 4> before = {0.5f, 0.5f, 0.0f, 0.707f}, elsewhere = {0.0f, 0.0f, 0.9f, 0.44f},
                               shown = {0.3f, 0.2f, 0.1f, 0.927f};
    const double l[3] = {0.0, std::sqrt(0.5), std::sqrt(0.5)};
    const double hl = std::sqrt(0.5 * 0.5 * 2 + (std::sqrt(0.5) + 1) * (std::sqrt(0.5) + 1));
    const double h[3] = {0.0, std::sqrt(0.5) / hl, (std::sqrt(0.5) + 1) / hl};
    for (double distance : {14.0, 40.0})
        for (int selected : {0, 1}) {
            SCOPED_TRACE("distance " + std::to_string(distance) + (selected ? " selected" : " bare"));
            for (int i = 0; i < n * n * n; i++) s.m->build->sel_full[i] = (char)selected;
            s.view.distance = (float)distance;
            turn(before);
            s.draw();
            turn(shown);
            s.draw();
            const auto first = read_back();
            s.draw();
            s.draw();
            const auto settled = read_back();
            turn(elsewhere);
            s.draw();
            turn(shown);
            s.draw();
            const auto back = read_back();
            save_ppm(first, ("builder_first_frame_" + std::to_string((int)distance) + ".ppm").c_str());
            save_ppm(settled, ("builder_settled_frame_" + std::to_string((int)distance) + ".ppm").c_str());
            auto differing = [](const std::vector<unsigned char> &p, const std::vector<unsigned char> &q) {
                size_t count = 0;
                for (size_t i = 0; i < p.size(); i += 3)
                    if (std::abs(p[i] - q[i]) > 2 || std::abs(p[i + 1] - q[i + 1]) > 2 ||
                        std::abs(p[i + 2] - q[i + 2]) > 2)
                        count++;
                return count;
            };
            EXPECT_EQ(differing(first, settled), 0u) << "the first frame after the turn";
            EXPECT_EQ(differing(back, settled), 0u) << "after a turn elsewhere and back";
            if (selected) continue;  // the shells veil the bodies
            // the atoms nearest the eye: their centres' pixels show them
            s.camera();
            double mv[16], pr[16];
            GLint vp[4];
            glGetDoublev(GL_MODELVIEW_MATRIX, mv);
            glGetDoublev(GL_PROJECTION_MATRIX, pr);
            glGetIntegerv(GL_VIEWPORT, vp);
            std::vector<std::pair<double, int>> depth;
            for (int i = 0; i < n * n * n; i++) {
                const double *p = s.m->atom_coords[i];
                depth.push_back({mv[2] * p[0] + mv[6] * p[1] + mv[10] * p[2] + mv[14], i});
            }
            std::sort(depth.rbegin(), depth.rend());
            for (int j = 0; j < 3; j++) {
                const double *p = s.m->atom_coords[depth[j].second];
                double e[3], wx, wy, wz;
                for (int k = 0; k < 3; k++)
                    e[k] = mv[k] * p[0] + mv[4 + k] * p[1] + mv[8 + k] * p[2] + mv[12 + k];
                gluProject(p[0], p[1], p[2], mv, pr, vp, &wx, &wy, &wz);
                // the eye ray through the middle of the pixel, to the sphere
                const int cx = (int)wx, cy = (int)wy;
                const double ident[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                double d[3];
                gluUnProject(cx + 0.5, cy + 0.5, 0.0, ident, pr, vp, &d[0], &d[1], &d[2]);
                const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (double &x : d) x /= dl;
                const double r = build_atom_radius(s.m, depth[j].second);
                const double de = d[0] * e[0] + d[1] * e[1] + d[2] * e[2],
                             ee = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
                ASSERT_GT(de * de - ee + r * r, 0.0) << "the pixel shows the atom";
                const double t = de - std::sqrt(de * de - ee + r * r);
                const double nrm[3] = {(t * d[0] - e[0]) / r, (t * d[1] - e[1]) / r, (t * d[2] - e[2]) / r};
                const double nl = std::max(0.0, nrm[0] * l[0] + nrm[1] * l[1] + nrm[2] * l[2]);
                const double nh = std::max(0.0, nrm[0] * h[0] + nrm[1] * h[1] + nrm[2] * h[2]);
                const double spec = nl > 0.0 ? 0.727811 * std::pow(nh, 76.8) : 0.0;
                const double red = std::min(1.0, grey * (0.2 + nl) + spec);
                const unsigned char *px = at(settled, cx, cy);
                EXPECT_NEAR(px[0], 255.0 * red, 8.0) << "atom " << depth[j].second;
                EXPECT_NEAR(px[1], px[0], 3.0) << "atom " << depth[j].second;
            }
        }
    reset_element_tables();
}
