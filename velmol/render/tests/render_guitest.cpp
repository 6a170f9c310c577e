// The drawing on a real GL context (GLUT window, Mesa software GL): atoms
// appear in their colours where a projection written here puts them, with
// the radius it predicts; GL_SELECT picking names atoms and bonds; the
// capture writes the back buffer top row first; the stereo and jittered
// frusta load the matrices their formulas give.
#include <GL/gl.h>
#include <GL/freeglut.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "velmol/render/bitmap_text.h"
#include "velmol/render/draw_molecule.h"
#include "velmol/render/glsetup.h"
#include "velmol/render/labels.h"
#include "velmol/core/records.h"
#include "velmol/render/render_colours.h"
#include "velmol/render/tests/render_test_util.h"
#include "velmol/render/trackball.h"
#include "util/geometry.h"

using namespace velmol;

namespace {

const int W = 400, H = 300;

void ensure_window()
{
    rendertest::ensure_glut_window("render_guitest", "render test", W, H);
}

typedef std::array<double, 3> vec;

// Where a world point lands in the window for the camera of a view: the
// rotation of the view's quaternion as GL applies it (the transpose of the
// matrix as stored, i.e. a turn by minus its angle), then the translation
// by the distance and a perspective projection, all written out here.
struct camera {
    double distance;
    double fovy = 45.0;
    double axis[3] = {0, 0, 1};
    double angle = 0.0;  // of the quaternion
    vec eye_space(const vec &p) const
    {
        double l = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        double x = axis[0] / l, y = axis[1] / l, z = axis[2] / l;
        double a = -angle, c = std::cos(a), s = std::sin(a), C = 1 - c;
        double r[3][3] = {{c + x * x * C, x * y * C - z * s, x * z * C + y * s},
                          {y * x * C + z * s, c + y * y * C, y * z * C - x * s},
                          {z * x * C - y * s, z * y * C + x * s, c + z * z * C}};
        vec e;
        for (int i = 0; i < 3; i++) e[i] = r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2];
        e[2] -= distance;
        return e;
    }
    // Window pixel (x from the left, y from the bottom).
    vec pixel(const vec &p) const
    {
        vec e = eye_space(p);
        double f = 1.0 / std::tan(fovy * M_PI / 360.0);
        double aspect = (double)W / H;
        double nx = f / aspect * e[0] / -e[2], ny = f * e[1] / -e[2];
        return vec{(nx + 1) * W / 2, (ny + 1) * H / 2, -e[2]};
    }
    double radius_px(const vec &p, double r) const
    {
        vec e = eye_space(p);
        double d = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        double ang = std::asin(r / d);
        return std::tan(ang) * (H / 2.0) / std::tan(fovy * M_PI / 360.0);
    }
};

// the window's clear colour in every scene
const float background[3] = {0.2f, 0.3f, 0.4f};

struct scene {
    model *m = create_model();
    model_data view{};
    scene()
    {
        reset_element_tables();
        view.model = m;
        view.quat[3] = 1.0f;
        for (int j = 0; j < 4; j++) m->pick_atoms[j] = -1;
        for (int j = 0; j < 3; j++) m->pick_bonds[j] = -1;
        for (int k = 0; k < 3; k++) {
            m->bbox_min[k] = -10;
            m->bbox_max[k] = 10;
        }
        disp_opt *o = m->calc_data->disp_opt;
        o->draw_mode = MODE_CPK;
        o->aspect = (float)W / H;
    }
    ~scene() { destroy_model(m); }
    void draw(float fog = 0.0f)
    {
        initgl(background, fog);
        glViewport(0, 0, W, H);
        glDrawBuffer(GL_BACK);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        set_view_projection(&view, 45, (float)W / H);
        set_view_modelview(&view, 0);
        draw_molecule(m, GL_RENDER, view.distance, background);
        glFinish();
    }
};

std::vector<unsigned char> read_back()
{
    return rendertest::read_back(W, H);
}

const unsigned char *at(const std::vector<unsigned char> &px, int x, int y)
{
    return &px[((size_t)y * W + x) * 3];
}

bool is_background(const unsigned char *p)
{
    return std::abs(p[0] - 51) <= 2 && std::abs(p[1] - 77) <= 2 && std::abs(p[2] - 102) <= 2;
}

// The pixel has the colour c up to brightness (lighting scales it).
// Pixels where two frames differ by more than 3 in a channel; *drawn gets
// the pixels of the first that are not background.
size_t differing_pixels(const std::vector<unsigned char> &first, const std::vector<unsigned char> &second,
                        size_t *drawn)
{
    size_t off = 0;
    *drawn = 0;
    for (size_t i = 0; i + 2 < first.size() && i + 2 < second.size(); i += 3) {
        if (!is_background(&first[i])) (*drawn)++;
        bool differs = false;
        for (int k = 0; k < 3; k++) differs |= std::abs(int(second[i + k]) - int(first[i + k])) > 3;
        if (differs) off++;
    }
    return off;
}

void expect_colour(const unsigned char *p, const float c[3], const char *what)
{
    double len_p = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
    double len_c = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    ASSERT_GT(len_p, 60.0) << what;
    for (int k = 0; k < 3; k++) EXPECT_NEAR(p[k] / len_p, c[k] / len_c, 0.08) << what << " channel " << k;
}

// Colours of O, H and N, the elements the tests draw.
void colour_elements(const float o[3], const float h[3], const float n[3])
{
    for (int k = 0; k < 3; k++) {
        config_elements.config_RGB[7][k] = o[k];
        config_elements.config_RGB[0][k] = h[k];
        config_elements.config_RGB[6][k] = n[k];
    }
}

// Half width of the disc around (cx, cy) along the row: pixels until the
// background.
double measured_radius(const std::vector<unsigned char> &px, int cx, int cy)
{
    int r = 0, l = 0;
    while (cx + r + 1 < W && !is_background(at(px, cx + r + 1, cy))) r++;
    while (cx - l - 1 >= 0 && !is_background(at(px, cx - l - 1, cy))) l++;
    return (r + l + 1) / 2.0;
}

}  // namespace

class Render : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensure_window(); }
};

TEST_F(Render, AtomsInTheirColoursWhereTheProjectionPutsThem)
{
    scene s;
    const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0}, yellow[3] = {1, 1, 0};
    colour_elements(red, green, yellow);
    const vec pos[3] = {{0, 0, 0}, {5, 3, 0}, {-4, -2, 3}};
    const int elem[3] = {7, 0, 6};
    const float *col[3] = {red, green, yellow};
    for (int i = 0; i < 3; i++) model_add_atom(s.m, elem[i], pos[i][0], pos[i][1], pos[i][2]);
    zoom_out(&s.view);
    camera cam;
    cam.distance = std::max(25.0, 10.0 / std::tan(22.0 * M_PI / 180.0) + 5.0);
    ASSERT_NEAR(s.view.distance, cam.distance, 1e-4);

    for (int turn = 0; turn < 2; turn++) {
        if (turn == 1) {
            float axis[3] = {0.3f, 1.0f, 0.2f};
            axis_to_quat(axis, 0.6f, s.view.quat);
            cam.axis[0] = 0.3, cam.axis[1] = 1.0, cam.axis[2] = 0.2;
            cam.angle = 0.6;
        }
        s.draw();
        auto px = read_back();
        for (int i = 0; i < 3; i++) {
            vec p = cam.pixel(pos[i]);
            int cx = (int)std::lround(p[0] - 0.5), cy = (int)std::lround(p[1] - 0.5);
            ASSERT_TRUE(cx > 0 && cx < W && cy > 0 && cy < H);
            expect_colour(at(px, cx, cy), col[i], "atom centre");
            double want = cam.radius_px(pos[i], config_elements.config_radius[elem[i]]);
            EXPECT_NEAR(measured_radius(px, cx, cy), want, 2.0) << "atom " << i << " turn " << turn;
        }
        for (auto c : {std::make_pair(0, 0), std::make_pair(W - 1, 0), std::make_pair(0, H - 1),
                       std::make_pair(W - 1, H - 1)})
            EXPECT_TRUE(is_background(at(px, c.first, c.second)));
    }
    reset_element_tables();
}

TEST_F(Render, SelectionNamesAtomsAndBondsAtTheirPixels)
{
    scene s;
    s.m->calc_data->disp_opt->draw_mode = MODE_BALL_STICK2;
    model_add_atom(s.m, 5, -3, 0, 0);
    model_add_atom(s.m, 5, 3, 0, 0);
    model_add_atom(s.m, 7, 3, 5, 0);
    model_add_bond(s.m, 0, 1, BOND_DOUBLE);
    model_add_bond(s.m, 1, 2, BOND_SINGLE);
    zoom_out(&s.view);
    camera cam;
    cam.distance = s.view.distance;
    s.draw();
    pick_record hits[16];
    const vec atoms[3] = {{-3, 0, 0}, {3, 0, 0}, {3, 5, 0}};
    for (int i = 0; i < 3; i++) {
        vec p = cam.pixel(atoms[i]);
        int n = pick_molecule(&s.view, 45, (float)W / H, p[0], p[1], 2, 2, hits, 16);
        ASSERT_GE(n, 1) << "atom " << i;
        int idx;
        EXPECT_EQ(pick_name_decode(s.m, hits[0].name, &idx), PICK_ATOM);
        EXPECT_EQ(idx, i);
    }
    // Midpoint of the single bond (one strand on the bond line).
    vec mid = cam.pixel(vec{3, 2.5, 0});
    int n = pick_molecule(&s.view, 45, (float)W / H, mid[0], mid[1], 2, 2, hits, 16);
    ASSERT_GE(n, 1);
    int idx;
    EXPECT_EQ(pick_name_decode(s.m, hits[0].name, &idx), PICK_BOND);
    EXPECT_EQ(idx, 1);
    // The double bond's strands lie 0.14 off the line: pick on one of them.
    vec strand = cam.pixel(vec{0, 0.14, 0});
    n = pick_molecule(&s.view, 45, (float)W / H, strand[0], strand[1], 2, 2, hits, 16);
    ASSERT_GE(n, 1);
    EXPECT_EQ(pick_name_decode(s.m, hits[0].name, &idx), PICK_BOND);
    EXPECT_EQ(idx, 0);
    // Empty space.
    vec empty = cam.pixel(vec{-3, 5, 0});
    EXPECT_EQ(pick_molecule(&s.view, 45, (float)W / H, empty[0], empty[1], 2, 2, hits, 16), 0);
}

TEST_F(Render, CaptureWritesTheBackBufferTopRowFirst)
{
    scene s;
    const float red[3] = {1, 0, 0};
    for (int k = 0; k < 3; k++) config_elements.config_RGB[7][k] = red[k];
    model_add_atom(s.m, 7, 0, 6, 0);  // in the upper half
    zoom_out(&s.view);
    camera cam;
    cam.distance = s.view.distance;
    s.draw();
    rendertest::scratch dir;
    ASSERT_FALSE(dir.dir.empty());
    std::string path = dir.dir + "/capture.jpg";
    // An odd width exercises the row padding (101 pixels: rows of 304 bytes).
    const int cw = 101, ch = 80, x0 = W / 2 - 50, y0 = H - 100;
    char err[256];
    ASSERT_EQ(capture_gl_buffer_jpeg(path.c_str(), x0, y0, cw, ch, err, sizeof err), 1) << err;
    rendertest::decoded d;
    ASSERT_TRUE(rendertest::decode_jpeg(path, &d));
    ASSERT_EQ(d.width, cw);
    ASSERT_EQ(d.height, ch);
    const std::vector<unsigned char> &rgb = d.rgb;
    vec p = cam.pixel(vec{0, 6, 0});
    int jx = (int)std::lround(p[0] - 0.5) - x0;
    int jrow = (ch - 1) - ((int)std::lround(p[1] - 0.5) - y0);  // JPEG rows run from the top
    ASSERT_TRUE(jx >= 0 && jx < cw && jrow >= 0 && jrow < ch);
    expect_colour(&rgb[((size_t)jrow * cw + jx) * 3], red, "captured atom");
    // The mirrored row (as if the bottom row had been written first) is
    // background there.
    const unsigned char *mirror = &rgb[((size_t)(ch - 1 - jrow) * cw + jx) * 3];
    EXPECT_LT(mirror[0], 120);
    // An unwritable place fails, says so and leaves nothing.
    std::string bad = dir.dir + "/no/such/dir/capture.jpg";
    EXPECT_EQ(CaptureGLBufferToJPEG(bad.c_str(), 0, 0, 16, 16), 0);
    EXPECT_EQ(capture_gl_buffer_jpeg(bad.c_str(), 0, 0, 16, 16, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("Can't open screen capture file"), std::string::npos);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"capture.jpg"});
    reset_element_tables();
}

TEST_F(Render, LabelsAndOverlaysDrawWithoutDisturbingTheAtoms)
{
    scene s;
    model_add_atom(s.m, 5, 0, 0, 0);
    model_add_atom(s.m, 0, 2, 0, 0);
    model_add_bond(s.m, 0, 1, BOND_SINGLE);
    disp_opt *o = s.m->calc_data->disp_opt;
    o->draw_mode = MODE_BALL_STICK2;
    o->coords_shown = 1;
    o->dipole_on = 1;
    s.m->calc_data->dipole[0] = 1.0, s.m->calc_data->dipole[3] = 1.0;
    o->long_axis_on = 1;
    s.m->calc_data->long_axis[0] = 1.0;
    s.m->pick_atoms[0] = 0, s.m->pick_atoms[1] = 1;
    zoom_out(&s.view);
    s.draw();
    auto before = read_back();
    draw_viewer_labels(s.m, background);
    draw_selection_info(s.m);
    glFinish();
    auto after = read_back();
    int changed = 0;
    for (size_t i = 0; i < before.size(); i++) changed += before[i] != after[i];
    EXPECT_GT(changed, 20);  // text was written
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The viewer's labels go to the GL together, as the builder's do: each
// label's pixels are those the font's bitmaps give at the label's place
// above its atom (drawn here text by text over the same frame without
// labels), under the viewer's fog as without it, and every pixel a label
// adds lies right of and above the place the camera written here projects
// its anchor to. The picked atoms wear their rings across their middles,
// the others none.
TEST_F(Render, ViewerLabelsAndPickRingsLandAtTheAtoms)
{
    scene s;
    s.m->calc_data->disp_opt->draw_mode = MODE_BALL_STICK2;
    const float red[3] = {1, 0, 0}, yellow[3] = {1, 1, 0};
    for (int k = 0; k < 3; k++) {
        config_elements.config_RGB[7][k] = red[k];
        config_elements.config_RGB[6][k] = yellow[k];
    }
    const std::vector<vec> pos = rendertest::labelled_atoms();
    for (size_t i = 0; i < pos.size(); i++)
        model_add_atom(s.m, i % 3 ? 7 : 6, pos[i][0], pos[i][1], pos[i][2]);
    const int n = s.m->nr_atoms;
    const int picked[2] = {3, 7};
    s.m->pick_atoms[0] = picked[0], s.m->pick_atoms[1] = picked[1];
    zoom_out(&s.view);
    camera cam;
    cam.distance = s.view.distance;
    const double up[3] = {0, 1, 0};  // the screen's up, the view unturned
    auto radius = [&](int i) { return get_atom_radius(MODE_BALL_STICK2, s.m->atom_type, i, n); };
    for (float fog : {0.0f, 0.02f}) {
        s.draw(fog);
        const auto bare = read_back();
        s.draw(fog);
        draw_viewer_labels(s.m, background);
        glFinish();
        EXPECT_EQ(bitmap_labels_batched(), 1) << "fog " << fog;
        EXPECT_EQ(bitmap_labels_layered(), 1) << "fog " << fog;
        const auto batched = read_back();
        if (fog > 0) rendertest::save_ppm(batched, W, H, "render_guitest_viewer_labels.ppm");
        // the reference: the same frame, then each label by the font
        s.draw(fog);
        glDisable(GL_LIGHTING);
        for (int i = 0; i < n; i++) {
            char text[32];
            atom_label_text(s.m, i, text, sizeof text);
            float c[4];
            atom_label_colour(s.m, i, background, c);
            glColor4fv(c);
            const double lift = 1.2 * radius(i);
            print_bitmap_string_3d(text, (float)(pos[i][0] + lift * up[0]), (float)(pos[i][1] + lift * up[1]),
                                   (float)(pos[i][2] + lift * up[2]));
        }
        glEnable(GL_LIGHTING);
        glFinish();
        const auto reference = read_back();
        size_t differing = 0;
        for (size_t k = 0; k < batched.size(); k++) differing += batched[k] != reference[k];
        EXPECT_EQ(differing, 0u) << "fog " << fog;
        std::vector<int> added(n, 0);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (std::equal(at(batched, x, y), at(batched, x, y) + 3, at(bare, x, y))) continue;
                int owner = -1;
                for (int i = 0; i < n && owner < 0; i++) {
                    const vec base = cam.pixel(vec{pos[i][0], pos[i][1] + 1.2 * radius(i), pos[i][2]});
                    if (x >= (int)base[0] - 1 && x < (int)base[0] + 40 && y >= (int)base[1] - 4 &&
                        y < (int)base[1] + 12)
                        owner = i;
                }
                ASSERT_GE(owner, 0) << "a label pixel at " << x << ", " << y << ", fog " << fog;
                added[owner]++;
            }
        for (int i = 0; i < n; i++) EXPECT_GT(added[i], 5) << "the label of atom " << i << ", fog " << fog;
        // a ring lies across its atom's middle, out past its sides
        for (int i = 0; i < n; i++) {
            const vec p = cam.pixel(pos[i]);
            const int cx = (int)std::lround(p[0] - 0.5), cy = (int)std::lround(p[1] - 0.5);
            // the tube runs from r + 0.06 - 0.08 to r + 0.06 + 0.08 out
            const int in = (int)cam.radius_px(pos[i], radius(i)) + 1,
                      out = (int)cam.radius_px(pos[i], radius(i) + 0.14) + 1;
            const bool ringed = i == picked[0] || i == picked[1];
            for (int side : {-1, 1}) {
                bool green = false;
                for (int d = in; d <= out; d++) {
                    const unsigned char *q = at(bare, cx + side * d, cy);
                    green = green || (q[1] > q[0] + 30 && q[1] > q[2] + 15);
                }
                EXPECT_EQ(green, ringed) << "atom " << i << " side " << side << ", fog " << fog;
            }
        }
    }
    reset_element_tables();
}

// Each GL context has a label layer of its own (atlas, textures, program),
// a new one taking the font another has captured: the labels of a frame
// come out the same in a second context, in one opened after another has
// gone (perhaps at its address), and in the first again.
TEST_F(Render, LabelsDrawTheSameInEveryContext)
{
    const int first_window = glutGetWindow();
    auto open_window = [] {
        int id = glutCreateWindow("render test, another context");
        glutDisplayFunc([] {});
        for (int i = 0; i < 20; i++) glutMainLoopEvent();
        return id;
    };
    scene s;
    s.m->calc_data->disp_opt->draw_mode = MODE_BALL_STICK2;
    const std::vector<vec> pos = rendertest::labelled_atoms();
    for (size_t i = 0; i < pos.size(); i++)
        model_add_atom(s.m, i % 3 ? 7 : 6, pos[i][0], pos[i][1], pos[i][2]);
    zoom_out(&s.view);
    auto frame = [&s](const char *where) {
        s.draw(0.01f);
        draw_viewer_labels(s.m, background);
        glFinish();
        EXPECT_EQ(bitmap_labels_layered(), 1) << where;
        return read_back();
    };
    const auto bare = (s.draw(0.01f), read_back());
    const auto picture = frame("first context");
    size_t labelled = 0;
    for (size_t k = 0; k < picture.size(); k++) labelled += picture[k] != bare[k];
    ASSERT_GT(labelled, 200u) << "the labels are drawn";
    const int second = open_window();
    EXPECT_TRUE(frame("second context") == picture) << "second context";
    glutDestroyWindow(second);
    for (int i = 0; i < 5; i++) glutMainLoopEvent();
    const int third = open_window();
    EXPECT_TRUE(frame("third context") == picture) << "a context opened after one has gone";
    glutDestroyWindow(third);
    glutSetWindow(first_window);
    EXPECT_TRUE(frame("first context again") == picture) << "first context again";
    reset_element_tables();
}

TEST_F(Render, ViewModesDrawTheirRadiiAndHiddenHydrogensStayPickable)
{
    // Radii of the view modes as the mode table gives them (bohr).
    struct row {
        int mode;
        double carbon, hydrogen;
    } rows[] = {{MODE_BALL_STICK, 0.566917999053, 0.566917999053 * 0.6},
                {MODE_TUBE, 0.566917999053, 0.566917999053},
                {MODE_BALL_STICK3, 0.188972666351, 0.188972666351 * 0.6},
                {MODE_CARCASS, 0.1511781330808, 0.1511781330808}};
    for (auto &t : rows) {
        scene s;
        const float grey[3] = {0.5f, 0.5f, 0.5f}, white[3] = {1, 1, 1};
        for (int k = 0; k < 3; k++) {
            config_elements.config_RGB[5][k] = grey[k];
            config_elements.config_RGB[0][k] = white[k];
        }
        s.m->calc_data->disp_opt->draw_mode = t.mode;
        model_add_atom(s.m, 5, 0, 0, 0);
        model_add_atom(s.m, 0, 4, 3, 0);  // no bond: the discs stand alone
        // Closer than the fitted view, so that the small radii span pixels.
        for (int k = 0; k < 3; k++) s.m->bbox_min[k] = -3, s.m->bbox_max[k] = 3;
        zoom_out(&s.view);
        camera cam;
        cam.distance = 25.0;
        ASSERT_NEAR(s.view.distance, 25.0, 1e-6);
        s.draw();
        auto px = read_back();
        const vec pos[2] = {{0, 0, 0}, {4, 3, 0}};
        const double radius[2] = {t.carbon, t.hydrogen};
        for (int i = 0; i < 2; i++) {
            vec p = cam.pixel(pos[i]);
            int cx = (int)std::lround(p[0] - 0.5), cy = (int)std::lround(p[1] - 0.5);
            if (t.mode == MODE_CARCASS) {
                // Unlit: the element's colour as it stands.
                const unsigned char *c = at(px, cx, cy);
                const float *want = i == 0 ? grey : white;
                for (int k = 0; k < 3; k++) EXPECT_NEAR(c[k], want[k] * 255, 3) << "mode " << t.mode;
            } else {
                expect_colour(at(px, cx, cy), i == 0 ? grey : white, "mode centre");
            }
            EXPECT_NEAR(measured_radius(px, cx, cy), cam.radius_px(pos[i], radius[i]), 2.0)
                << "mode " << t.mode << " atom " << i;
        }
    }
    // Hidden hydrogens: drawn faint in the second pass, still picked by name.
    scene s;
    s.m->calc_data->disp_opt->draw_mode = MODE_BALL_STICK;
    s.m->calc_data->disp_opt->h_hide = 1;
    model_add_atom(s.m, 5, 0, 0, 0);
    model_add_atom(s.m, 0, 4, 3, 0);
    for (int k = 0; k < 3; k++) s.m->bbox_min[k] = -3, s.m->bbox_max[k] = 3;
    zoom_out(&s.view);
    camera cam;
    cam.distance = s.view.distance;
    s.draw();
    auto px = read_back();
    vec h = cam.pixel(vec{4, 3, 0});
    const unsigned char *c = at(px, (int)h[0], (int)h[1]);
    EXPECT_TRUE(std::abs(c[0] - 51) <= 14 && std::abs(c[2] - 102) <= 14) << "faint hydrogen";
    pick_record hits[4];
    ASSERT_GE(pick_molecule(&s.view, 45, (float)W / H, h[0], h[1], 2, 2, hits, 4), 1);
    int idx;
    EXPECT_EQ(pick_name_decode(s.m, hits[0].name, &idx), PICK_ATOM);
    EXPECT_EQ(idx, 1);
    reset_element_tables();
}

TEST_F(Render, DensitySurfaceIsDrawnInItsColourAroundTheCentre)
{
    scene s;
    model_add_atom(s.m, 5, 0, 0, 0);
    mo_grid *g = create_mo_grid();
    rendertest::gaussian_grid(g, 30, -4.0);
    disp_opt *o = s.m->calc_data->disp_opt;
    o->mo_grid = g;
    o->orb_on_grid = -2;
    o->surface_mode = 3;            // solid
    o->iso_level = std::exp(-2.0);  // the sphere of radius 2 bohr
    o->draw_mode = MODE_CARCASS;    // a small atom inside
    zoom_out(&s.view);
    camera cam;
    cam.distance = s.view.distance;
    s.draw();
    auto px = read_back();
    const float want[3] = {0.5f, 0.5f, 0.7f};
    vec c = cam.pixel(vec{0, 0, 0});
    expect_colour(at(px, (int)c[0], (int)c[1]), want, "surface");
    double rad = measured_radius(px, (int)c[0], (int)c[1]);
    EXPECT_NEAR(rad, cam.radius_px(vec{0, 0, 0}, 2.0), 2.0);
    o->mo_grid = nullptr;
    destroy_mo_grid(g);
}

TEST_F(Render, WindowPointsMapToWorldPointsOnTheCurrentMatrices)
{
    scene s;
    model_add_atom(s.m, 5, 3, 2, 1);
    zoom_out(&s.view);
    camera cam;
    cam.distance = s.view.distance;
    glViewport(0, 0, W, H);
    set_view_projection(&s.view, 45, (float)W / H);
    set_view_modelview(&s.view, 0);
    // At the depth of the origin: the pixel of (3, 2, 0) gives (3, 2, 0).
    vec p = cam.pixel(vec{3, 2, 0});
    double x, y, z;
    get_world_coords_auto(&x, &y, &z, p[0], p[1]);
    EXPECT_NEAR(x, 3.0, 1e-3);
    EXPECT_NEAR(y, 2.0, 1e-3);
    EXPECT_NEAR(z, 0.0, 1e-3);
    double r[3], u[3];
    get_right_vector(r);
    get_up_vector(u);
    EXPECT_NEAR(r[0], 1.0, 1e-9);
    EXPECT_NEAR(u[1], 1.0, 1e-9);
    // The builder's moving atom: the plane through it facing the screen.
    bmodel *b = create_empty_bmodel();
    ASSERT_TRUE(b && b->build && b->build->display);
    model_add_atom(b, 5, 3, 2, 1);
    b->build->moving = 0;
    b->build->display->view_axis[0] = 0, b->build->display->view_axis[1] = 0,
    b->build->display->view_axis[2] = -1;
    vec q = cam.pixel(vec{1, -1, 1});
    get_mouse_world_coords(b, &x, &y, &z, q[0], q[1]);
    EXPECT_NEAR(x, 1.0, 1e-3);
    EXPECT_NEAR(y, -1.0, 1e-3);
    EXPECT_NEAR(z, 1.0, 1e-3);
    b->build->moving = 5;  // not an atom: the outputs stay as they were
    x = y = z = 7.0;
    get_world_coords_moving(b, &x, &y, &z, q[0], q[1]);
    EXPECT_EQ(x, 7.0);
    destroy_bmodel(b);
}

TEST_F(Render, NicsPointsAndTheMappedSurfaceHaveTheirOwnPickNames)
{
    scene s;
    model_add_atom(s.m, 5, -6, 0, 0);
    calc_data *cd = s.m->calc_data;
    double nics_row[4] = {6, 0, 0, -12.5};
    double *rows[1] = {nics_row};
    cd->nics = rows;
    cd->nr_nics = 1;
    mo_grid *g = create_mo_grid();
    rendertest::gaussian_grid(g, 30, -4.0);
    disp_opt *o = s.m->calc_data->disp_opt;
    o->mo_grid = g;
    o->orb_on_grid = -2;
    o->surface_mode = 3;
    o->iso_level = std::exp(-2.0);
    o->nics_on = 1;
    zoom_out(&s.view);
    camera cam;
    cam.distance = s.view.distance;
    s.draw();
    pick_record hits[8];
    int idx;
    vec pn = cam.pixel(vec{6, 0, 0}), ps = cam.pixel(vec{0, 0, 0}), pa = cam.pixel(vec{-6, 0, 0});
    ASSERT_GE(pick_molecule(&s.view, 45, (float)W / H, pn[0], pn[1], 2, 2, hits, 8), 1);
    EXPECT_EQ(pick_name_decode(s.m, hits[0].name, &idx), PICK_NICS);
    EXPECT_EQ(idx, 0);
    ASSERT_GE(pick_molecule(&s.view, 45, (float)W / H, pa[0], pa[1], 2, 2, hits, 8), 1);
    EXPECT_EQ(pick_name_decode(s.m, hits[0].name, &idx), PICK_ATOM);
    // Without the potential the surface is not drawn for picking ...
    EXPECT_EQ(pick_molecule(&s.view, 45, (float)W / H, ps[0], ps[1], 2, 2, hits, 8), 0);
    // ... with it, it is hit under its own name.
    o->elepot_on = 1;
    ASSERT_GE(pick_molecule(&s.view, 45, (float)W / H, ps[0], ps[1], 2, 2, hits, 8), 1);
    EXPECT_EQ(pick_name_decode(s.m, hits[0].name, &idx), PICK_SURFACE);
    EXPECT_NE(hits[0].name, pick_name_nics(s.m, 0));
    o->mo_grid = nullptr;
    destroy_mo_grid(g);
    cd->nics = nullptr;
    cd->nr_nics = 0;
}

// Two views, each with a mapped surface of its own: a drawn surface records
// its hit by its own view's last pick ray, whatever the other view's ray.
TEST_F(Render, EachViewPicksTheMappedSurfaceByItsOwnRay)
{
    scene a, b;
    mo_grid *ga = create_mo_grid(), *gb = create_mo_grid();
    struct shown {
        scene *s;
        mo_grid *g;
        double dz;  // direction of the ray along z, from z = 10
    } views[2] = {{&a, ga, -1.0}, {&b, gb, 1.0}};
    for (const shown &v : views) {
        model_add_atom(v.s->m, 5, -6, 0, 0);
        rendertest::gaussian_grid(v.g, 30, -4.0);
        disp_opt *o = v.s->m->calc_data->disp_opt;
        o->mo_grid = v.g;
        o->orb_on_grid = -2;
        o->surface_mode = 3;
        o->iso_level = std::exp(-2.0);  // the sphere of radius 2
        o->elepot_on = 1;
        o->pick = pick_ray{{0.01, 0.02, 10.0}, {0.0, 0.0, v.dz}};
        zoom_out(&v.s->view);
    }
    a.draw();
    b.draw();
    a.draw();
    // Down the z axis the ray meets the sphere's near side at z = 2, where
    // the mapped value is z; the other ray points away from it.
    EXPECT_EQ(ga->hit, 1);
    EXPECT_NEAR(ga->hit_point[2], 2.0, 0.05);
    EXPECT_NEAR(ga->hit_value, 2.0, 0.1);
    EXPECT_EQ(gb->hit, 0);
    // Turned round, the second view's ray meets its surface and the first
    // view's hit stays its own.
    b.m->calc_data->disp_opt->pick.dir[2] = -1.0;
    a.m->calc_data->disp_opt->pick.dir[2] = 1.0;
    b.draw();
    EXPECT_EQ(gb->hit, 1);
    EXPECT_NEAR(gb->hit_point[2], 2.0, 0.05);
    EXPECT_EQ(ga->hit, 1);
    a.draw();
    EXPECT_EQ(ga->hit, 0);
    for (const shown &v : views) {
        v.s->m->calc_data->disp_opt->mo_grid = nullptr;
        destroy_mo_grid(v.g);
    }
}

TEST_F(Render, StereoAndJitteredFrustaLoadTheirMatrices)
{
    // glFrustum's matrix written out here.
    auto frustum = [](double l, double r, double b, double t, double n, double f, double m[16]) {
        for (int i = 0; i < 16; i++) m[i] = 0;
        m[0] = 2 * n / (r - l);
        m[5] = 2 * n / (t - b);
        m[8] = (r + l) / (r - l);
        m[9] = (t + b) / (t - b);
        m[10] = -(f + n) / (f - n);
        m[11] = -1;
        m[14] = -2 * f * n / (f - n);
    };
    double got[16], want[16];
    const double fovy = 45, aspect = 4.0 / 3.0, n = 1, f = 500, focal = 30, eye = 0.08;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    Stereopersp(fovy, aspect, n, f, focal, eye);
    glGetDoublev(GL_PROJECTION_MATRIX, got);
    double top = std::tan(fovy / 2 * M_PI / 180) * focal;
    double s = n / focal;
    frustum((-aspect * top - eye) * s, (aspect * top - eye) * s, -top * s, top * s, n, f, want);
    // then the scene moves by -eye in x: column 3 gains -eye times column 0
    for (int i = 0; i < 4; i++) want[12 + i] += -eye * want[i];
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(got[i], want[i], 1e-6 * std::max(1.0, std::fabs(want[i]))) << i;  // GL keeps floats

    glViewport(0, 0, W, H);
    jitteredPerspective(fovy, aspect, n, f, j4[1][0], j4[1][1]);
    glGetDoublev(GL_PROJECTION_MATRIX, got);
    double t2 = n * std::tan(fovy * M_PI / 360), r2 = t2 * aspect;
    double dx = -j4[1][0] * (2 * r2) / W, dy = -j4[1][1] * (2 * t2) / H;
    frustum(-r2 + dx, r2 + dx, -t2 + dy, t2 + dy, n, f, want);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(got[i], want[i], 1e-6 * std::max(1.0, std::fabs(want[i]))) << i;  // GL keeps floats
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);

    // FrustumZ: the window given at the focal distance, scaled to the near plane.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    FrustumZ(-4, 4, -3, 3, n, f, 20);
    glGetDoublev(GL_PROJECTION_MATRIX, got);
    frustum(-0.2, 0.2, -0.15, 0.15, n, f, want);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i], 1e-6 * std::max(1.0, std::fabs(want[i]))) << i;
    glLoadIdentity();
    FrustumZ(-4, 4, -3, 3, n, f, 0);  // no focal distance: as given
    glGetDoublev(GL_PROJECTION_MATRIX, got);
    frustum(-4, 4, -3, 3, n, f, want);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i], 1e-6 * std::max(1.0, std::fabs(want[i]))) << i;

    // The left eye with a sub-pixel shift.
    glLoadIdentity();
    Stereo_jittered_persp(fovy, aspect, n, f, focal, -eye, j4[2][0], j4[2][1]);
    glGetDoublev(GL_PROJECTION_MATRIX, got);
    double l = (-aspect * top + eye) * s, r = (aspect * top + eye) * s, b = -top * s, t = top * s;
    double jx = -j4[2][0] * (r - l) / W, jy = -j4[2][1] * (t - b) / H;
    frustum(l + jx, r + jx, b + jy, t + jy, n, f, want);
    for (int i = 0; i < 4; i++) want[12 + i] += eye * want[i];
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i], 1e-6 * std::max(1.0, std::fabs(want[i]))) << i;
    glMatrixMode(GL_MODELVIEW);
}

// Ball&Stick: a carbon at the origin bonded to an atom of element `second`
// at (2.9, 0, 0) by `order` and to a hydrogen at (-2, 1.5, 0), zoomed out
// to hold the box -3..3.
static void three_atoms(scene &s, int second, int order)
{
    s.m->calc_data->disp_opt->draw_mode = MODE_BALL_STICK;
    model_add_atom(s.m, 5, 0, 0, 0);
    model_add_atom(s.m, second, 2.9, 0, 0);
    model_add_atom(s.m, 0, -2, 1.5, 0);
    model_add_bond(s.m, 0, 1, order);
    model_add_bond(s.m, 0, 2, BOND_SINGLE);
    for (int k = 0; k < 3; k++) s.m->bbox_min[k] = -3, s.m->bbox_max[k] = 3;
    zoom_out(&s.view);
}

// The scene's atoms and bonds drawn outside a kept frame, every shape built
// for this frame alone; its pixels.
static std::vector<unsigned char> drawn_afresh(scene &s)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    double up[3], right[3], w[3], eye[3];
    get_up_vector(up);
    get_right_vector(right);
    cross(right, up, w);
    for (int k = 0; k < 3; k++) eye[k] = w[k] * s.view.distance;
    draw_atoms(s.m, GL_RENDER, up, right, eye, 0);
    draw_bonds(s.m, GL_RENDER, up, right, eye, 0, background);
    glFinish();
    return read_back();
}

// The vertex arrays kept between frames: an unchanged frame is drawn again
// from them pixel for pixel as a frame built afresh, and every change of
// what is drawn shows at once where the projection puts it: an atom moved
// (an edit), another view mode, another colour, hidden hydrogens and a
// picked atom's ring.
TEST_F(Render, KeptArraysRedrawTheFrameAndFollowEveryChange)
{
    scene s;
    const float grey[3] = {0.5f, 0.5f, 0.5f}, red[3] = {1, 0, 0}, white[3] = {1, 1, 1};
    for (int k = 0; k < 3; k++) {
        config_elements.config_RGB[5][k] = grey[k];
        config_elements.config_RGB[0][k] = white[k];
    }
    disp_opt *o = s.m->calc_data->disp_opt;
    three_atoms(s, 5, BOND_SINGLE);
    camera cam;
    cam.distance = s.view.distance;
    auto centre = [&](const vec &p) {
        vec q = cam.pixel(p);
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
    auto again = read_back();
    EXPECT_EQ(retained_runs_built(), built) << "an unchanged frame builds nothing";
    EXPECT_TRUE(first == again);
    // the same frame built afresh, outside a kept frame, draws the same pixels
    EXPECT_TRUE(drawn_afresh(s) == first);
    expect_colour(colour_at(first, {0, 0, 0}), grey, "carbon");
    expect_colour(colour_at(first, {-2, 1.5, 0}), white, "hydrogen");
    EXPECT_NEAR(measured_radius(first, centre({-2, 1.5, 0}).first, centre({-2, 1.5, 0}).second),
                cam.radius_px({-2, 1.5, 0}, 0.566917999053 * 0.6), 2.0);

    // an edit: the hydrogen moves; its old place is background now
    s.m->atom_coords[2][1] = -1.5;
    s.draw();
    auto moved = read_back();
    EXPECT_GT(retained_runs_built(), built);
    expect_colour(colour_at(moved, {-2, -1.5, 0}), white, "moved hydrogen");
    EXPECT_TRUE(is_background(colour_at(moved, {-2, 1.5, 0})));

    // another view mode: CPK radii, no bonds
    o->draw_mode = MODE_CPK;
    s.draw();
    auto cpk = read_back();
    // the rightmost atom's disc, measured to its right where nothing else lies
    auto cc = centre({2.9, 0, 0});
    int reach = 0;
    while (cc.first + reach + 1 < W && !is_background(at(cpk, cc.first + reach + 1, cc.second))) reach++;
    EXPECT_NEAR(reach + 0.5, cam.radius_px({2.9, 0, 0}, config_elements.config_radius[5]), 2.0);
    o->draw_mode = MODE_BALL_STICK;

    // another colour
    for (int k = 0; k < 3; k++) config_elements.config_RGB[5][k] = red[k];
    s.draw();
    expect_colour(colour_at(read_back(), {2.9, 0, 0}), red, "recoloured carbon");

    // hidden hydrogens fade to the background
    o->h_hide = 1;
    s.draw();
    auto faded = read_back();
    const unsigned char *h = colour_at(faded, {-2, -1.5, 0});
    EXPECT_TRUE(std::abs(h[0] - 51) <= 14 && std::abs(h[2] - 102) <= 14) << "faint hydrogen";
    o->h_hide = 0;
    s.draw();
    expect_colour(colour_at(read_back(), {-2, -1.5, 0}), white, "hydrogen shown again");

    // a picked atom gets its green ring around it, the cached body inside
    s.m->pick_atoms[0] = 1;
    s.draw();
    auto ring = read_back();
    auto c1 = centre({2.9, 0, 0});
    int rr = (int)std::lround(cam.radius_px({2.9, 0, 0}, 0.566917999053 + 0.06));
    bool green = false;
    for (int dy = -rr - 2; dy <= rr + 2 && !green; dy++)
        for (int dx = -rr - 2; dx <= rr + 2 && !green; dx++) {
            const unsigned char *p = at(ring, c1.first + dx, c1.second + dy);
            green = p[1] > 120 && p[1] > p[0] + 40 && p[1] > p[2] + 40;
        }
    EXPECT_TRUE(green) << "pick ring";
    // the ring lies about the screen's up: the body shows above it
    const unsigned char *body = at(ring, c1.first, c1.second + rr / 2);
    EXPECT_TRUE(body[0] > 100 && body[0] > 2 * body[1] && body[0] > 2 * body[2]) << "picked carbon";
    reset_element_tables();
}

// Kept runs live in the GL objects of the context that drew them: a second
// window (its own context) draws the same molecule whole, the first one
// still draws it after, and so does a window opened after another one has
// gone (a new context, perhaps at the old one's address, whose object
// names count from the start again).
TEST_F(Render, KeptRunsBelongToTheContextThatDrewThem)
{
    const int first_window = glutGetWindow();
    auto open_window = [] {
        int id = glutCreateWindow("render test, another context");
        glutDisplayFunc([] {});
        for (int i = 0; i < 20; i++) glutMainLoopEvent();
        return id;
    };
    scene s;
    three_atoms(s, 7, BOND_DOUBLE);
    s.draw();
    const auto picture = read_back();
    size_t background = 0;
    for (size_t p = 0; p < picture.size(); p += 3) background += is_background(&picture[p]);
    ASSERT_LT(background, picture.size() / 3) << "the molecule is drawn";

    const int second = open_window();
    s.draw();
    EXPECT_TRUE(read_back() == picture) << "second context";
    glutSetWindow(first_window);
    s.draw();
    EXPECT_TRUE(read_back() == picture) << "first context again";

    glutSetWindow(second);
    s.draw();
    glutDestroyWindow(second);
    for (int i = 0; i < 5; i++) glutMainLoopEvent();
    const int third = open_window();
    s.draw();
    EXPECT_TRUE(read_back() == picture) << "a context opened after one has gone";
    // another molecule drawn there first takes the new context's first names
    {
        scene other;
        other.m->calc_data->disp_opt->draw_mode = MODE_BALL_STICK;
        model_add_atom(other.m, 0, 1, 1, 0);
        for (int k = 0; k < 3; k++) other.m->bbox_min[k] = -3, other.m->bbox_max[k] = 3;
        other.view = s.view;
        other.view.model = other.m;
        other.draw();
    }
    s.draw();
    EXPECT_TRUE(read_back() == picture) << "after another molecule in the new context";
    glutDestroyWindow(third);
    glutSetWindow(first_window);
    s.draw();
    EXPECT_TRUE(read_back() == picture) << "first context at the end";
    reset_element_tables();
}

// A view of many runs draws them from client arrays, a small one from
// buffer objects: the frame that moves a view from one to the other, and
// the frames after, show what a frame built afresh shows.
TEST_F(Render, AViewMovingBetweenBuffersAndClientArraysDrawsTheSame)
{
    scene s;
    s.m->calc_data->disp_opt->draw_mode = MODE_BALL_STICK;
    const int nx = 20, ny = 20, nz = 30;  // 12,000 atoms, 22,800 bonds: some 230 runs
    for (int i = 0; i < nx; i++)
        for (int j = 0; j < ny; j++)
            for (int k = 0; k < nz; k++)
                model_add_atom(s.m, 5, 2.9 * (i - nx / 2), 2.9 * (j - ny / 2), 2.9 * (k - nz / 2));
    auto at_index = [&](int i, int j, int k) { return (i * ny + j) * nz + k; };
    for (int i = 0; i < nx; i++)
        for (int j = 0; j < ny; j++)
            for (int k = 0; k < nz; k++) {
                if (i + 1 < nx) model_add_bond(s.m, at_index(i, j, k), at_index(i + 1, j, k), BOND_SINGLE);
                if (j + 1 < ny) model_add_bond(s.m, at_index(i, j, k), at_index(i, j + 1, k), BOND_SINGLE);
            }
    for (int k = 0; k < 3; k++) s.m->bbox_min[k] = -45, s.m->bbox_max[k] = 45;
    zoom_out(&s.view);
    auto fresh = [&] { return drawn_afresh(s); };
    const int atoms = s.m->nr_atoms, bonds = s.m->nr_bonds;
    s.draw();
    const auto expected = fresh();
    EXPECT_TRUE(read_back() == expected) << "first frame";
    s.draw();
    EXPECT_TRUE(read_back() == expected) << "many runs";
    // fewer atoms: a few runs, moved into buffers
    s.m->nr_atoms = 300;
    s.m->nr_bonds = 0;
    s.draw();
    const auto small = fresh();
    s.draw();
    EXPECT_TRUE(read_back() == small) << "into buffers";
    s.draw();
    EXPECT_TRUE(read_back() == small) << "from buffers";
    // all of them again: back to client arrays
    s.m->nr_atoms = atoms;
    s.m->nr_bonds = bonds;
    s.draw();
    EXPECT_TRUE(read_back() == expected) << "grown from buffers";
    s.draw();
    EXPECT_TRUE(read_back() == expected) << "back in client arrays";
}

// A bond of two segments shows the same pixels as its two halves drawn as
// cylinders of their own, whether the halves share a colour (built as one
// cylinder) or not, a faint dashed half too (in the colour of the other
// end's atom, the same but for its alpha).
TEST_F(Render, BondSegmentsShowTheSameAsTheirHalvesDrawnApart)
{
    scene s;
    zoom_out(&s.view);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f}, white[4] = {1, 1, 1, 1}, faint[4] = {1, 1, 1, 0.1f};
    struct bond {
        double p1[3], p2[3];
        const float *c1, *c2;
    } const bonds[] = {{{-4, -1, 0.5}, {4, 1.5, -0.5}, grey, grey},
                       {{-3, 3, 0}, {3, 2.5, 0.2}, grey, white},
                       {{-3, -3, 0}, {3, -3.5, 0.3}, grey, faint},
                       {{-3, 1, 0}, {3, 1, 0}, white, faint},         // halves apart in alpha alone
                       {{1, -2, -3}, {1.2, -1.5, 3}, white, white}};  // nearly along z: drawn from p2
    auto frame = [&](bool halves) {
        s.draw();  // camera and GL state; the molecule is empty
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_LIGHTING);
        for (const bond &b : bonds) {
            if (!halves) {
                batch_ncylinders(b.p1, b.p2, 2, b.c1, b.c2, 13, 0.4f, 1);
                continue;
            }
            // each half on its own in the colour its segment has in the bond
            double mid[3];
            for (int k = 0; k < 3; k++) mid[k] = 0.5 * (b.p1[k] + b.p2[k]);
            const int swapped = cylinder_starts_at_p2(b.p1, b.p2);
            float first[4], second[4];  // from the end the bond starts at
            ncylinder_segment_colour(0, 2, b.c1, b.c2, swapped, first);
            ncylinder_segment_colour(1, 2, b.c1, b.c2, swapped, second);
            const float *at_p1 = swapped ? second : first, *at_p2 = swapped ? first : second;
            batch_ncylinders(b.p1, mid, 1, at_p1, at_p1, 13, 0.4f, 1);
            batch_ncylinders(mid, b.p2, 1, at_p2, at_p2, 13, 0.4f, 1);
        }
        batch_flush();
        glFinish();
        return read_back();
    };
    const auto apart = frame(true), whole = frame(false);
    size_t drawn = 0;
    const size_t off = differing_pixels(apart, whole, &drawn);
    EXPECT_GT(drawn, 2000u) << "the bonds are drawn";
    // a pixel on a seam may round the other way
    EXPECT_LT(off, drawn / 100) << off << " of " << drawn << " pixels differ";
}

// Opaque shapes go one run a colour: interleaved colours, and a translucent
// shape in front of an opaque one that comes after it in the batch, draw as
// the same shapes drawn one by one in their order; the colour current before
// the flush is current after it.
TEST_F(Render, ColourRunsDrawAsTheShapesInTheirOrder)
{
    scene s;
    zoom_out(&s.view);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1},
                veil[4] = {1, 1, 1, 0.4f};
    struct ball {
        double c[3], r;
        const float *colour;
    } const balls[] = {
        {{-4, 0, 0}, 1.0, red},  {{-2, 1, 0}, 1.0, green}, {{0, 0, 0}, 1.0, red},
        {{2, -1, 0}, 1.0, blue}, {{3, 2, 4}, 1.5, veil},  // in front of the next one
        {{3, 2, 0}, 1.0, green}, {{-1, -2, 1}, 1.0, blue}, {{-1, -2.5, 1.5}, 0.8, red},
    };
    const float before[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    auto frame = [&](bool batched) {
        s.draw();  // camera and GL state; the molecule is empty
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_LIGHTING);
        for (const ball &b : balls) {
            batch_sphere(b.c, b.r, 13, b.colour);
            if (!batched) batch_flush();  // each ball a batch of its own, in order
        }
        glColor4fv(before);
        if (batched) batch_flush();
        glFinish();
        return read_back();
    };
    const auto one_by_one = frame(false), batched = frame(true);
    GLfloat now[4];
    glGetFloatv(GL_CURRENT_COLOR, now);
    for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(now[k], before[k]) << "channel " << k;
    size_t drawn = 0;
    const size_t off = differing_pixels(one_by_one, batched, &drawn);
    EXPECT_GT(drawn, 2000u) << "the balls are drawn";
    EXPECT_EQ(off, 0u) << off << " of " << drawn << " pixels differ";
}

// Atoms a few pixels across are drawn as impostors: each shows in its own
// colour at the pixel its centre projects to, with the disc of its radius,
// beside a bond drawn as a mesh; spheres that overlap hide each other by
// depth pixel by pixel, also where two of them cut each other.
TEST_F(Render, SmallAtomsAsImpostorsInTheirColoursWhereTheProjectionPutsThem)
{
    scene s;
    const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0}, yellow[3] = {1, 1, 0};
    colour_elements(red, green, yellow);
    s.m->calc_data->disp_opt->draw_mode = MODE_BALL_STICK;
    const vec pos[4] = {{-6, 0, 0}, {0, 0, 0}, {5, 3, -2}, {-4, -5, 3}};
    const int elem[4] = {7, 0, 6, 7};
    const float *col[4] = {red, green, yellow, red};
    for (int i = 0; i < 4; i++) model_add_atom(s.m, elem[i], pos[i][0], pos[i][1], pos[i][2]);
    model_add_bond(s.m, 0, 1, BOND_SINGLE);
    zoom_out(&s.view);
    camera cam;
    cam.distance = s.view.distance;
    const size_t before = impostor_shapes_drawn();
    s.draw();
    ASSERT_EQ(impostor_shapes_drawn() - before, 4u) << "the atoms are drawn as impostors";
    auto px = read_back();
    for (int i = 0; i < 4; i++) {
        vec p = cam.pixel(pos[i]);
        int cx = (int)std::lround(p[0] - 0.5), cy = (int)std::lround(p[1] - 0.5);
        ASSERT_TRUE(cx > 0 && cx < W && cy > 0 && cy < H);
        const double want = cam.radius_px(pos[i], get_atom_radius(MODE_BALL_STICK, s.m->atom_type, i, 4));
        // below the centre, off the highlight (the light is above the eye)
        expect_colour(at(px, cx, cy - (int)(0.5 * want)), col[i], "atom");
        ASSERT_LT(want, 12.0) << "small on the screen";
        // the vertical extent: the bond runs along the row of atoms 0 and 1
        int up = 0, down = 0;
        while (cy + up + 1 < H && !is_background(at(px, cx, cy + up + 1))) up++;
        while (cy - down - 1 >= 0 && !is_background(at(px, cx, cy - down - 1))) down++;
        EXPECT_NEAR((up + down + 1) / 2.0, want, 1.0) << "atom " << i;
    }

    // Overlapping spheres: a green one nearer the eye, drawn first, in front
    // of a red one; two of equal depth cutting each other show each on its
    // own side of the plane where they meet, though the second is drawn
    // over the first.
    scene t;
    const float blue[3] = {0, 0, 1};
    colour_elements(red, green, blue);
    for (int e : {0, 6, 7}) config_elements.config_radius[e] = 1.5f;
    const vec near_far[2] = {{0.9, 0.56, 1.5}, {0, 0, 0}}, cut[2] = {{-6, -4, 0}, {-5.2, -4, 0}};
    model_add_atom(t.m, 0, near_far[0][0], near_far[0][1], near_far[0][2]);
    model_add_atom(t.m, 7, near_far[1][0], near_far[1][1], near_far[1][2]);
    model_add_atom(t.m, 7, cut[0][0], cut[0][1], cut[0][2]);
    model_add_atom(t.m, 6, cut[1][0], cut[1][1], cut[1][2]);
    t.m->calc_data->disp_opt->draw_mode = MODE_BALL;
    for (int k = 0; k < 3; k++) t.m->bbox_min[k] = -14, t.m->bbox_max[k] = 14;  // small on the screen
    zoom_out(&t.view);
    cam.distance = t.view.distance;
    const double rb = get_atom_radius(MODE_BALL, t.m->atom_type, 0, t.m->nr_atoms);
    const size_t ball_before = impostor_shapes_drawn();
    t.draw();
    ASSERT_EQ(impostor_shapes_drawn() - ball_before, 4u);
    px = read_back();
    auto pixel_of = [&](const vec &q, double dx) {
        vec p = cam.pixel(q);
        return at(px, (int)std::lround(p[0] - 0.5 + dx), (int)std::lround(p[1] - 0.5));
    };
    const vec pn = cam.pixel(near_far[0]), pf = cam.pixel(near_far[1]);
    const double apart = std::hypot(pn[0] - pf[0], pn[1] - pf[1]);
    const double rn = cam.radius_px(near_far[0], rb), rf = cam.radius_px(near_far[1], rb);
    ASSERT_LT(apart, rn + rf - 4.0) << "the two overlap on the screen";
    ASSERT_GT(apart, rn + 2.0);
    // a pixel inside both discs, and the farther one's centre beside the nearer
    const double f = 0.4;
    const unsigned char *both = at(px, (int)std::lround(pf[0] + f * (pn[0] - pf[0]) - 0.5),
                                   (int)std::lround(pf[1] + f * (pn[1] - pf[1]) - 0.5));
    ASSERT_LT(f * apart, rf - 1.0);
    ASSERT_LT((1.0 - f) * apart, rn - 1.0);
    expect_colour(both, green, "the nearer sphere in front");
    expect_colour(pixel_of(near_far[1], 0.0), red, "the farther one beside it");
    // the front point of the circle where the two cut each other
    const double half = 0.5 * (cut[1][0] - cut[0][0]);
    ASSERT_LT(half, rb);
    const vec meet = {cut[0][0] + half, cut[0][1], std::sqrt(rb * rb - half * half)};
    expect_colour(pixel_of(meet, -2.0), red, "left of where they meet");
    expect_colour(pixel_of(meet, 2.0), blue, "right of where they meet");
    reset_element_tables();
}
