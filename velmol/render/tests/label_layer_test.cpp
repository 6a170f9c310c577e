// The label layer's steps that need no GL, with a font made here: texts
// composed from the glyphs' masks at their advances, the pieces a label is
// cut into, the labels grouped by colour in their order, each label's pen
// at the floor of the window point the camera gives, and the layer's
// pixels keeping the nearest label under the depth test it stands in for.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "velmol/render/label_layer.h"

using namespace velmol;

namespace {

// Glyphs of w x h lit pixels in a pattern of their own (pixel (x, y) lit
// where (x + 2 y + c) % 3 != 0), lower left corner (x0, y0) from the pen,
// advance a; a blank without lit pixels.
struct glyph_spec {
    char c;
    int x0, y0, w, h, advance;
};
const glyph_spec SPECS[] = {{'A', 0, 0, 4, 7, 5},  {'B', 1, 0, 3, 7, 5}, {'g', 0, -2, 4, 7, 5},
                            {'W', -1, 0, 7, 7, 7}, {'1', 1, 0, 2, 7, 4}, {' ', 0, 0, 0, 0, 3}};

bool lit_in_glyph(char c, int x, int y)
{
    return (x + 2 * y + (unsigned char)c) % 3 != 0;
}

label_font test_font()
{
    label_font f;
    f.alpha.assign((size_t)LABEL_FONT_W * LABEL_FONT_H, 0);
    for (label_glyph &g : f.glyphs) g = label_glyph{0, 0, 0, 0, 3};
    for (const glyph_spec &s : SPECS) {
        const int cell = (unsigned char)s.c - LABEL_FIRST;
        f.glyphs[cell] = label_glyph{s.x0, s.y0, s.w, s.h, s.advance};
        const int cx = (cell % LABEL_COLUMNS) * LABEL_CELL + LABEL_ORIGIN,
                  cy = (cell / LABEL_COLUMNS) * LABEL_CELL + LABEL_ORIGIN;
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w; x++)
                if (lit_in_glyph(s.c, x, y))
                    f.alpha[(size_t)(cy + s.y0 + y) * LABEL_FONT_W + cx + s.x0 + x] = 255;
    }
    return f;
}

const glyph_spec &spec(char c)
{
    for (const glyph_spec &s : SPECS)
        if (s.c == c) return s;
    return SPECS[5];
}

// Whether the text written from pen 0 lights pixel (x, y) about the pen.
bool lit_in_text(const std::string &text, int x, int y)
{
    int pen = 0;
    for (char c : text) {
        const glyph_spec &s = spec(c);
        const int gx = x - pen - s.x0, gy = y - s.y0;
        if (gx >= 0 && gx < s.w && gy >= 0 && gy < s.h && lit_in_glyph(c, gx, gy)) return true;
        pen += s.advance;
    }
    return false;
}

TEST(LabelLayer, TextsAreTheGlyphsAtTheirAdvancesInTheirLitBox)
{
    const label_font font = test_font();
    label_texts t;
    ASSERT_TRUE(start_label_texts(font, 8192, &t));
    EXPECT_EQ(t.line, 9);  // from 'g''s -2 to the others' 7
    for (const std::string text : {"A", "AB", "gW1", "W A", "1 1 1", "BgBgBgBgBgBgBgBgBgBg"}) {
        const label_text *slot = compose_label_text(font, &t, text.data(), text.size());
        ASSERT_NE(slot, nullptr) << text;
        // the box: from the leftmost to the rightmost lit column, the
        // lowest to the highest lit row
        int lo = 1 << 20, hi = -(1 << 20), bottom = 1 << 20, top = -(1 << 20);
        for (int y = -10; y < 20; y++)
            for (int x = -10; x < 200; x++)
                if (lit_in_text(text, x, y))
                    lo = std::min(lo, x), hi = std::max(hi, x), bottom = std::min(bottom, y),
                    top = std::max(top, y);
        EXPECT_EQ(slot->ox, lo) << text;
        EXPECT_EQ(slot->oy, bottom) << text;
        EXPECT_EQ(slot->w, hi - lo + 1) << text;
        EXPECT_EQ(slot->h, top - bottom + 1) << text;
        int wrong = 0;
        for (int y = 0; y < slot->h; y++)
            for (int x = 0; x < slot->w; x++) {
                const bool lit = t.alpha[(size_t)(slot->y + y) * LABEL_TEXTS_W + slot->x + x] != 0;
                wrong += lit != lit_in_text(text, slot->ox + x, slot->oy + y);
            }
        EXPECT_EQ(wrong, 0) << text;
        // composed once
        const unsigned long version = t.version;
        EXPECT_EQ(compose_label_text(font, &t, text.data(), text.size()), slot) << text;
        EXPECT_EQ(t.version, version) << text;
    }
    // a blank has nothing to draw
    const label_text *blank = compose_label_text(font, &t, "  ", 2);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->w, 0);
}

TEST(LabelLayer, PiecesSpanAtMostTwelvePixelsOfLitColumns)
{
    const label_font font = test_font();
    struct row {
        const char *text;
        size_t piece;
    } rows[] = {
        {"AB", 2},    // 0..9
        {"ABA", 2},   // 0..14 with the third
        {"A1A1", 2},  // 0..13 with the third
        {"A111", 3},  // 0..12 with the third, 0..16 with the fourth
        {"W", 1},     // one glyph whatever its width
        {"  A", 3},   // blanks add no columns
        {"WA", 2},    // -1..11: 12 across
        {"WAA", 2},   // -1..16 with the third
        {"", 1},      // at least one
    };
    for (const row &r : rows)
        EXPECT_EQ(label_piece_length(font, r.text, std::strlen(r.text)), r.piece) << r.text;
}

bitmap_label label(float x, float y, float z, float r, float g, float b, float a, const char *text)
{
    bitmap_label l{};
    l.at[0] = x, l.at[1] = y, l.at[2] = z;
    l.colour[0] = r, l.colour[1] = g, l.colour[2] = b, l.colour[3] = a;
    std::snprintf(l.text, sizeof l.text, "%s", text);
    return l;
}

TEST(LabelLayer, GroupsAreOneColourEachInTheLabelsOrder)
{
    // colours a < b < c, by the first component that differs (the alpha too)
    const float a[4] = {0.2f, 0.5f, 0.5f, 1.0f}, b[4] = {0.2f, 0.5f, 0.5f, 1.0001f}, c[4] = {0.3f, 0, 0, 0};
    struct row {
        std::vector<const float *> colours;
        std::vector<size_t> order, first;
    } rows[] = {
        {{a, b, a, c, b, a}, {0, 2, 5, 1, 4, 3}, {0, 3, 5, 6}},
        {{c, c, c}, {0, 1, 2}, {0, 3}},
        {{c, b, a}, {2, 1, 0}, {0, 1, 2, 3}},
        {{}, {}, {0}},
    };
    for (const row &r : rows) {
        std::vector<bitmap_label> labels;
        for (const float *k : r.colours) labels.push_back(label(0, 0, 0, k[0], k[1], k[2], k[3], "A"));
        label_layer l;
        l.group(labels.data(), labels.size());
        EXPECT_EQ(l.order, r.order);
        EXPECT_EQ(l.group_first, r.first);
    }
}

// The viewport (x, y, w, h) and glOrtho(x, x + w, y, y + h, -1, 1): world
// x and y are window pixels, the depth 0.5 - z / 2.
label_camera flat_camera(float x, float y, float w, float h)
{
    label_camera c{};
    c.mv[0] = c.mv[5] = c.mv[10] = c.mv[15] = 1;
    c.pr[0] = 2 / w, c.pr[5] = 2 / h, c.pr[10] = -1, c.pr[15] = 1;
    c.pr[12] = -(2 * x + w) / w, c.pr[13] = -(2 * y + h) / h;
    c.vp[0] = x, c.vp[1] = y, c.vp[2] = w, c.vp[3] = h;
    return c;
}

TEST(LabelLayer, WindowPointsAreWhereTheCameraPutsThem)
{
    // a perspective camera (gluPerspective of 45 degrees, aspect 4/3, near
    // 1, far 100), looking down -z from 30 away, viewport 10, 20, 400 x 300
    label_camera c{};
    const double f = 1 / std::tan(22.5 * M_PI / 180), n = 1, far = 100, aspect = 4.0 / 3;
    c.mv[0] = c.mv[5] = c.mv[10] = c.mv[15] = 1, c.mv[14] = -30;
    c.pr[0] = (float)(f / aspect), c.pr[5] = (float)f, c.pr[10] = (float)((far + n) / (n - far)),
    c.pr[11] = -1;
    c.pr[14] = (float)(2 * far * n / (n - far));
    c.vp[0] = 10, c.vp[1] = 20, c.vp[2] = 400, c.vp[3] = 300;
    const double pts[][3] = {{0, 0, 0}, {3.3, -2.1, 4.7}, {-7.5, 5.2, -11.0}};
    for (const auto &p : pts) {
        const float q[3] = {(float)p[0], (float)p[1], (float)p[2]};
        float w[3];
        ASSERT_TRUE(label_window_point(c, q, w));
        const double ze = p[2] - 30;
        const double nx = f / aspect * p[0] / -ze, ny = f * p[1] / -ze;
        const double nz = ((far + n) / (n - far) * ze + 2 * far * n / (n - far)) / -ze;
        EXPECT_NEAR(w[0], 10 + (nx + 1) * 200, 1e-3);
        EXPECT_NEAR(w[1], 20 + (ny + 1) * 150, 1e-3);
        EXPECT_NEAR(w[2], (nz + 1) / 2, 1e-5);
    }
    // behind the eye, past the far plane, beside the view: no position
    for (const auto &p : std::vector<std::array<float, 3>>{{0, 0, 40}, {0, 0, -80}, {30, 0, 0}}) {
        float w[3];
        EXPECT_FALSE(label_window_point(c, p.data(), w)) << p[0] << " " << p[2];
    }
}

TEST(LabelLayer, EachLabelsPiecesStartAtTheFloorOfItsPoint)
{
    label_layer l;
    l.font = test_font();
    ASSERT_TRUE(start_label_texts(l.font, 8192, &l.texts));
    const label_camera cam = flat_camera(0, 0, 200, 100);
    const std::vector<bitmap_label> labels = {
        label(10.7f, 20.2f, 0.5f, 1, 0, 0, 1, "ABA"),     // red
        label(0.5f, 50.0f, 0.0f, 0, 1, 0, 1, "W"),        // green, its glyph partly off the left edge
        label(150.0f, 60.9f, -0.25f, 1, 0, 0, 1, "W A"),  // red
        label(250.0f, 60.0f, 0.0f, 0, 1, 0, 1, "A"),      // off the view: none
    };
    l.group(labels.data(), labels.size());
    l.compose(cam, labels.data(), labels.size());
    // groups: green (1, 3), red (0, 2)
    struct expected {
        int x, y;
        float z;
        std::string piece;
    };
    const std::vector<expected> want = {
        {0, 50, 0.5f, "W"},                               // green
        {10, 20, 0.25f, "AB"},   {20, 20, 0.25f, "A"},    // red: "ABA" as two pieces,
        {150, 60, 0.625f, "W "}, {160, 60, 0.625f, "A"},  // "W A" too (15 columns)
    };
    ASSERT_EQ(l.quads.size(), want.size());
    EXPECT_EQ(l.quad_starts, (std::vector<size_t>{0, 1, 5}));
    for (size_t k = 0; k < want.size(); k++) {
        EXPECT_EQ(l.quads[k].x, want[k].x) << k;
        EXPECT_EQ(l.quads[k].y, want[k].y) << k;
        EXPECT_FLOAT_EQ(l.quads[k].z, want[k].z) << k;
        const std::string &p = want[k].piece;
        EXPECT_EQ(l.quads[k].text, compose_label_text(l.font, &l.texts, p.data(), p.size())) << k;
    }
}

TEST(LabelLayer, LayerPixelsKeepTheNearestUnderTheDepthTest)
{
    // Two one-glyph labels on the same pen, of two colours (green the
    // first group, red the second); which colour a shared lit pixel keeps.
    struct row {
        label_depth_rule rule;
        float red_z, green_z;  // of the labels' points, ortho z (depth 0.5 - z / 2)
        unsigned winner;       // group index
    } rows[] = {
        {{false, false}, 0.2f, 0.1f, 1},                 // red nearer
        {{false, false}, 0.1f, 0.2f, 0},                 // green nearer
        {{false, false}, 0.1f, 0.1f, 0},                 // tie, GL_LESS: the first group stays
        {{false, true}, 0.1f, 0.1f, 1},                  // tie, GL_LEQUAL: the last
        {{true, false}, 0.1f + 1e-8f, 0.1f - 1e-8f, 0},  // one step of 24 bits: a tie
        {{true, true}, 0.1f + 1e-8f, 0.1f - 1e-8f, 1},   // ... the last under GL_LEQUAL
        {{true, false}, 0.1f + 1e-6f, 0.1f - 1e-6f, 1},  // steps apart: red nearer
    };
    for (const row &r : rows) {
        label_layer l;
        l.font = test_font();
        ASSERT_TRUE(start_label_texts(l.font, 8192, &l.texts));
        const label_camera cam = flat_camera(5, 7, 40, 30);
        const std::vector<bitmap_label> labels = {
            label(20.5f, 17.5f, r.red_z, 1, 0, 0, 1, "A"), label(20.5f, 17.5f, r.green_z, 0, 1, 0, 1, "A"),
            label(42.0f, 30.0f, 0.0f, 1, 0, 0, 1, "W")};  // off the right edge
        l.group(labels.data(), labels.size());
        l.compose(cam, labels.data(), labels.size());
        l.write_pixels(cam, r.rule);
        ASSERT_EQ(l.width, 40);
        ASSERT_EQ(l.height, 30);
        int lit = 0, wrong = 0, stray = 0;
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 40; x++) {
                const label_pixel &p = l.pixels[(size_t)y * 40 + x];
                float z = 0;
                std::memcpy(&z, &p.z, sizeof z);
                // window pixel (x + 5, y + 7); "A" at pen (20, 17), "W" at (42, 30)
                const bool a = lit_in_text("A", x + 5 - 20, y + 7 - 17);
                const bool w = lit_in_text("W", x + 5 - 42, y + 7 - 30);
                if (!a && !w) {
                    stray += z <= 1.0f;
                    continue;
                }
                lit++;
                if (a) wrong += (p.key & 255u) != r.winner;
                const float want = a ? 0.5f - 0.5f * (r.winner ? r.red_z : r.green_z) : 0.5f;
                wrong += std::fabs(z - want) > 1e-6f;
            }
        EXPECT_GT(lit, 15);
        EXPECT_EQ(wrong, 0) << r.red_z << " " << r.green_z;
        EXPECT_EQ(stray, 0);
        // the box of what was written, clipped to the viewport
        EXPECT_EQ(l.box[0], 20 - 5);
        EXPECT_EQ(l.box[1], 17 - 7);
        EXPECT_EQ(l.box[2], 39);
        EXPECT_EQ(l.box[3], 29);
        l.clear_pixels();
        for (const label_pixel &p : l.pixels) ASSERT_EQ(p.z, 0x40000000u);
    }
}

}  // namespace
