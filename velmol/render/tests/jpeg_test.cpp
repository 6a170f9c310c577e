// The JPEG writer of captures: padded GL rows, top row first, failures
// reported with nothing left behind. Images are decoded with libjpeg here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "velmol/render/glsetup.h"
#include "velmol/render/tests/render_test_util.h"
#include "util/tests/test_files.h"

using namespace velmol;

using namespace rendertest;

namespace {

// A GL-style buffer (bottom row first, rows padded to 4 bytes): the bottom
// half blue, the top half red, and the pad bytes of every row 0xAB, which
// must never show in the image.
std::vector<unsigned char> two_band_buffer(int w, int h, size_t row)
{
    std::vector<unsigned char> buf(row * h, 0xAB);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *p = &buf[y * row + x * 3];
            bool top = y >= h / 2;
            p[0] = top ? 255 : 0;
            p[1] = 0;
            p[2] = top ? 0 : 255;
        }
    return buf;
}

}  // namespace

TEST(JpegRows, PaddedToFourBytes)
{
    EXPECT_EQ(rgb_row_bytes(101), 304u);
    EXPECT_EQ(rgb_row_bytes(100), 300u);
    EXPECT_EQ(rgb_row_bytes(1), 4u);
    EXPECT_EQ(rgb_row_bytes(0), 0u);
}

TEST(JpegWriter, TopRowFirstAndPaddingIgnored)
{
    scratch s;
    const int w = 101, h = 40;
    size_t row = rgb_row_bytes(w);
    auto buf = two_band_buffer(w, h, row);
    std::string path = s.dir + "/shot.jpg";
    char err[256] = "x";
    ASSERT_EQ(write_rgb_jpeg(path.c_str(), buf.data(), w, h, row, err, sizeof err), 1) << err;
    EXPECT_STREQ(err, "");
    decoded d;
    ASSERT_TRUE(decode_jpeg(path, &d));
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    EXPECT_EQ(d.components, 3);
    for (int x : {0, 50, 100}) {
        const unsigned char *top = d.at(x, 2), *bottom = d.at(x, h - 3);
        EXPECT_GT(top[0], 240) << x;
        EXPECT_LT(top[2], 15) << x;
        EXPECT_LT(bottom[0], 15) << x;
        EXPECT_GT(bottom[2], 240) << x;
    }
    // Only the file itself: the temporary was renamed.
    EXPECT_EQ(s.names(), std::vector<std::string>{"shot.jpg"});
}

TEST(JpegWriter, FailuresAreReportedAndLeaveNothingBehind)
{
    scratch s;
    const int w = 16, h = 8;
    size_t row = rgb_row_bytes(w);
    auto buf = two_band_buffer(w, h, row);
    char err[256];
    // A directory that is a plain file.
    std::string notdir = s.dir + "/plain";
    vel_test::write_file(notdir, "keep");
    EXPECT_EQ(write_rgb_jpeg((notdir + "/shot.jpg").c_str(), buf.data(), w, h, row, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("Can't open screen capture file '"), std::string::npos) << err;
    // A directory that does not exist.
    EXPECT_EQ(write_rgb_jpeg((s.dir + "/missing/shot.jpg").c_str(), buf.data(), w, h, row, err, sizeof err),
              0);
    EXPECT_NE(std::string(err).find("missing/shot.jpg"), std::string::npos) << err;
    // An empty image over an existing picture keeps the picture.
    std::string old = s.dir + "/old.jpg";
    vel_test::write_file(old, "previous picture");
    EXPECT_EQ(write_rgb_jpeg(old.c_str(), buf.data(), 0, h, row, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("empty"), std::string::npos) << err;
    EXPECT_EQ(vel_test::read_file(old), "previous picture");
    EXPECT_EQ(write_rgb_jpeg(old.c_str(), nullptr, w, h, row, err, sizeof err), 0);
    EXPECT_EQ(vel_test::read_file(old), "previous picture");
    auto names = s.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old.jpg", "plain"}));
}

TEST(JpegWriter, LibraryErrorsComeBackAsMessages)
{
    scratch s;
    // Wider than baseline JPEG allows (65500): libjpeg refuses it, and the
    // writer must return rather than let the library end the program.
    const int w = 70000, h = 1;
    size_t row = rgb_row_bytes(w);
    std::vector<unsigned char> buf(row, 0);
    char err[256];
    std::string path = s.dir + "/wide.jpg";
    EXPECT_EQ(write_rgb_jpeg(path.c_str(), buf.data(), w, h, row, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("Cannot write screen capture file"), std::string::npos) << err;
    EXPECT_TRUE(s.names().empty());
}
