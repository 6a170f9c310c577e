// Rules of the movie capture: frame names, size estimates, the encoder and
// clean-up commands and the counters the record buttons set.
#include "velmol/core/movie_rules.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmol;

TEST(MovieRules, FrameNamesAndEstimates)
{
    // The number is padded to five digits, which is the width of the %05d in the encoder arguments
    // below and of the five question marks in the clean-up pattern. The three have to change
    // together.
    EXPECT_EQ(movie_frame_name(0), "velmol00000.jpg");
    EXPECT_EQ(movie_frame_name(123), "velmol00123.jpg");
    EXPECT_EQ(movie_frame_path("/tmp/frames", 7), "/tmp/frames/velmol00007.jpg");
    // The expected texts fit 0.075 MB a frame and 25 frames a second, rounded: 50 frames give 3.75
    // MB, shown as 4, and 2 seconds; 3 frames give 0.225 MB and 0.12 seconds, both shown as 0.
    struct estimate_case {
        int n;
        const char *text;
    } cases[] = {
        {0, "  ~ 0 MB (0 sec @ 25fps)"},
        {1000, "  ~ 75 MB (40 sec @ 25fps)"},
        {3, "  ~ 0 MB (0 sec @ 25fps)"},
        {50, "  ~ 4 MB (2 sec @ 25fps)"},
    };
    for (const estimate_case &c : cases) EXPECT_EQ(movie_size_estimate(c.n), c.text) << c.n;
}

TEST(MovieRules, CommandsQuoteTheNamesAndSilenceTheEncoder)
{
    EXPECT_EQ(movie_encode_command("/tmp/my frames", "ffmpeg -y -i velmol%05d.jpg", "/home/u/it's.avi"),
              "cd '/tmp/my frames'; ffmpeg -y -i velmol%05d.jpg '/home/u/it'\\''s.avi' "
              "</dev/null >/dev/null");
    // The closing quote stands before the slash, so the directory stays literal while the shell
    // still expands the question marks.
    EXPECT_EQ(movie_clear_command("/tmp/a'b $(x)"), "rm -f '/tmp/a'\\''b $(x)'/velmol?????.jpg");
}

TEST(MovieRules, RecordButtonsSetTheCounters)
{
    struct button_case {
        int kind;
        int state;
        int recording, frame_no, buffered;
    } cases[] = {
        {MOVIE_STOP, 0, 0, 0, 5},   {MOVIE_PAUSE, 0, 0, 3, 5}, {MOVIE_RECORD, 1, 1, 3, 5},
        {MOVIE_RECORD, 0, 0, 3, 5}, {MOVIE_CLEAR, 0, 0, 0, 0},
    };
    // Every case starts from recording frame 3 with 5 buffered, so a counter that a button leaves
    // alone shows up as 3 or 5, and one it resets as 0.
    for (const button_case &c : cases) {
        SCOPED_TRACE(c.kind);
        anim_opt a{};
        a.max_frames = 1000;
        a.recording = 1;
        a.frame_no = 3;
        a.frames_buffered = 5;
        movie_record_state(&a, c.kind, c.state);
        EXPECT_EQ(a.recording, c.recording);
        EXPECT_EQ(a.frame_no, c.frame_no);
        EXPECT_EQ(a.frames_buffered, c.buffered);
    }
}

TEST(MovieRules, TheMovieFileEndsInAvi)
{
    // The ending is matched in any mix of case and only at the very end of the name.
    struct {
        const char *chosen, *movie;
    } rows[] = {
        {"/m/take", "/m/take.avi"},
        {"/m/take.avi", "/m/take.avi"},
        {"/m/take.2", "/m/take.2.avi"},  // what was typed is kept
        {"/m/dir.d/take", "/m/dir.d/take.avi"},
        {"/m/take.AVI", "/m/take.AVI"},
        {"/m/.avi", "/m/.avi"},
        {"/m/take.aVi", "/m/take.aVi"},
        {"avi", "avi.avi"},  // shorter than the ending
        {"/m/take.avi2", "/m/take.avi2.avi"},
    };
    for (const auto &r : rows) EXPECT_EQ(movie_file_name(r.chosen), r.movie) << r.chosen;
}
