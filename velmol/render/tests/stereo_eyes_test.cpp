// The eyes of a stereo frame: which buffer gets which eye, checked through
// the picture each eye sees (a point nearer than the focal plane must show
// crossed parallax: left of centre for the right eye, right of it for the
// left eye; a point on the focal plane shows none).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "velmol/render/glsetup.h"

using namespace velmol;

namespace {

// Normalised device x of the world point (x, 0, z) seen by an eye: the scene
// moved by -offset, then the eye's frustum as glFrustum maps it.
double screen_x(const stereo_eye &eye, double x, double z, double fovy, double aspect, double near,
                double focal)
{
    double b[4];
    stereo_frustum_bounds(fovy, aspect, near, focal, eye.offset, b);
    double l = b[0], r = b[1];
    double xe = x - eye.offset;
    double clip_x = 2.0 * near / (r - l) * xe + (r + l) / (r - l) * z;
    return clip_x / -z;
}

const stereo_eye &eye_of(const stereo_eye eyes[2], unsigned buffer)
{
    return eyes[0].draw_buffer == buffer ? eyes[0] : eyes[1];
}

}  // namespace

TEST(StereoEyes, LeftBufferFirstThenRightWithOppositeOffsets)
{
    for (double sep : {0.08, 0.5, 3.0}) {
        stereo_eye eyes[2];
        stereo_frame_eyes(sep, eyes);
        EXPECT_EQ(eyes[0].draw_buffer, unsigned(GL_BACK_LEFT));
        EXPECT_EQ(eyes[1].draw_buffer, unsigned(GL_BACK_RIGHT));
        EXPECT_DOUBLE_EQ(eyes[0].offset, -sep);
        EXPECT_DOUBLE_EQ(eyes[1].offset, sep);
    }
}

TEST(StereoEyes, EachBufferSeesItsOwnEyesPicture)
{
    const double fovy = 45, aspect = 1.25, near = 1, focal = 20;
    for (double sep : {0.08, 1.0}) {
        stereo_eye eyes[2];
        stereo_frame_eyes(sep, eyes);
        const stereo_eye &left = eye_of(eyes, GL_BACK_LEFT), &right = eye_of(eyes, GL_BACK_RIGHT);
        // On the focal plane both eyes see the axis point at the centre.
        EXPECT_NEAR(screen_x(left, 0, -focal, fovy, aspect, near, focal), 0.0, 1e-12);
        EXPECT_NEAR(screen_x(right, 0, -focal, fovy, aspect, near, focal), 0.0, 1e-12);
        // Nearer: crossed parallax. Farther: uncrossed.
        EXPECT_LT(screen_x(right, 0, -focal / 2, fovy, aspect, near, focal), 0.0);
        EXPECT_GT(screen_x(left, 0, -focal / 2, fovy, aspect, near, focal), 0.0);
        EXPECT_GT(screen_x(right, 0, -2 * focal, fovy, aspect, near, focal), 0.0);
        EXPECT_LT(screen_x(left, 0, -2 * focal, fovy, aspect, near, focal), 0.0);
    }
}
