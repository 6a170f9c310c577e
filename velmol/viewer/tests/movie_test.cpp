// Movie capture rules without a display: frame names, size estimates, the
// encoder and clean-up commands, the counters and the take trimming, and
// recording through a frame writer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "velmol/core/config.h"
#include "velmol/core/launcher.h"
#include "velmol/core/message.h"
#include "velmol/core/gtk/movie.h"
#include "velmol/core/tests/core_test_util.h"

using namespace velmol;
using coretest::exists;
using coretest::read_file;
using coretest::scratch;

namespace {

std::string said;
void record_message(const char *text, const char *, int) { said += text; }

int write_frame(const char *path, void *count)
{
    std::ofstream f(path);
    ++*static_cast<int *>(count);
    return f.good();
}

int failing_writer(const char *, void *) { return 0; }

anim_opt fresh_anim()
{
    anim_opt a{};
    a.max_frames = 1000;
    return a;
}

} // namespace

TEST(MovieRules, FrameNamesAndEstimates)
{
    EXPECT_EQ(movie_frame_name(0), "velmol00000.jpg");
    EXPECT_EQ(movie_frame_name(123), "velmol00123.jpg");
    EXPECT_EQ(movie_frame_path("/tmp/frames", 7), "/tmp/frames/velmol00007.jpg");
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
    EXPECT_EQ(movie_encode_command("/tmp/my frames", "ffmpeg -y -i velmol%05d.jpg",
                                   "/home/u/it's.avi"),
              "cd '/tmp/my frames'; ffmpeg -y -i velmol%05d.jpg '/home/u/it'\\''s.avi' "
              "</dev/null >/dev/null");
    EXPECT_EQ(movie_clear_command("/tmp/a'b $(x)"), "rm -f '/tmp/a'\\''b $(x)'/velmol?????.jpg");
}

TEST(MovieRules, RecordButtonsSetTheCounters)
{
    struct button_case {
        int kind;
        int state;
        int recording, frame_no, buffered;
    } cases[] = {
        {MOVIE_STOP, 0, 0, 0, 5},
        {MOVIE_PAUSE, 0, 0, 3, 5},
        {MOVIE_RECORD, 1, 1, 3, 5},
        {MOVIE_RECORD, 0, 0, 3, 5},
        {MOVIE_CLEAR, 0, 0, 0, 0},
    };
    for (const button_case &c : cases) {
        SCOPED_TRACE(c.kind);
        anim_opt a = fresh_anim();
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
    struct {
        const char *chosen, *movie;
    } rows[] = {
        {"/m/take", "/m/take.avi"},
        {"/m/take.avi", "/m/take.avi"},
        {"/m/take.2", "/m/take.2.avi"},       // what was typed is kept
        {"/m/dir.d/take", "/m/dir.d/take.avi"},
        {"/m/take.AVI", "/m/take.AVI"},
        {"/m/.avi", "/m/.avi"},
    };
    for (const auto &r : rows) EXPECT_EQ(movie_file_name(r.chosen), r.movie) << r.chosen;
}

TEST(MovieRecording, FramesWrittenUpToTheMaximumThenRecordingStops)
{
    scratch s;
    program_config().record_dir_path = s.dir.c_str();
    anim_opt a = fresh_anim();
    a.max_frames = 2;
    model m{};
    m.anim_opt = &a;
    int written = 0;
    EXPECT_EQ(movie_record_frame(&m, write_frame, &written), 0);  // not recording
    a.recording = 1;
    EXPECT_EQ(movie_record_frame(&m, write_frame, &written), 1);
    EXPECT_EQ(a.recording, 1);
    EXPECT_EQ(movie_record_frame(&m, write_frame, &written), 1);
    EXPECT_EQ(a.recording, 0);  // the maximum is reached
    EXPECT_EQ(movie_record_frame(&m, write_frame, &written), 0);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(a.frame_no, 2);
    EXPECT_EQ(a.frames_buffered, 2);
    EXPECT_TRUE(exists(s.dir + "/velmol00000.jpg"));
    EXPECT_TRUE(exists(s.dir + "/velmol00001.jpg"));
    EXPECT_FALSE(exists(s.dir + "/velmol00002.jpg"));
    program_config().record_dir_path.clear();
}

TEST(MovieRecording, AFrameThatCannotBeWrittenStopsTheRecordingWithAMessage)
{
    said.clear();
    set_message_routine(record_message);
    program_config().record_dir_path = "/nonexistent/frames";
    anim_opt a = fresh_anim();
    a.recording = 1;
    model m{};
    m.anim_opt = &a;
    EXPECT_EQ(movie_record_frame(&m, failing_writer, nullptr), -1);
    EXPECT_EQ(a.recording, 0);
    EXPECT_EQ(a.frame_no, 0);
    EXPECT_EQ(a.frames_buffered, 0);
    EXPECT_NE(said.find("/nonexistent/frames/velmol00000.jpg"), std::string::npos) << said;
    EXPECT_NE(said.find("Recording stopped."), std::string::npos);
    set_message_routine(nullptr);
    program_config().record_dir_path.clear();
}
