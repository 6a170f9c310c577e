// Movie recording through a frame writer, without a display (the names,
// commands and counters are the core's movie_rules_test).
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
void record_message(const char *text, const char *, int)
{
    said += text;
}

// The count rises even when the file cannot be opened, so it tells how often the writer was
// called; the file itself stays empty.
int write_frame(const char *path, void *count)
{
    std::ofstream f(path);
    ++*static_cast<int *>(count);
    return f.good();
}

int failing_writer(const char *, void *)
{
    return 0;
}

// Starts not recording, at frame 0, with a maximum far above what the tests write; the first test
// lowers it to 2.
anim_opt fresh_anim()
{
    anim_opt a{};
    a.max_frames = 1000;
    return a;
}

}  // namespace

TEST(MovieRecording, FramesWrittenUpToTheMaximumThenRecordingStops)
{
    scratch s;
    const std::string dir = s.dir;
    anim_opt a = fresh_anim();
    a.max_frames = 2;
    model m{};
    m.anim_opt = &a;
    int written = 0;
    EXPECT_EQ(movie_record_frame(&m, dir, write_frame, &written), 0);  // not recording
    a.recording = 1;
    EXPECT_EQ(movie_record_frame(&m, dir, write_frame, &written), 1);
    EXPECT_EQ(a.recording, 1);
    // The second frame is still written and returns 1, but frame_no reaches max_frames here, so
    // the next call returns 0 without calling the writer.
    EXPECT_EQ(movie_record_frame(&m, dir, write_frame, &written), 1);
    EXPECT_EQ(a.recording, 0);  // the maximum is reached
    EXPECT_EQ(movie_record_frame(&m, dir, write_frame, &written), 0);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(a.frame_no, 2);
    EXPECT_EQ(a.frames_buffered, 2);
    EXPECT_TRUE(exists(s.dir + "/velmol00000.jpg"));
    EXPECT_TRUE(exists(s.dir + "/velmol00001.jpg"));
    EXPECT_FALSE(exists(s.dir + "/velmol00002.jpg"));
}

TEST(MovieRecording, AFrameThatCannotBeWrittenStopsTheRecordingWithAMessage)
{
    // said is shared and record_message appends to it, so text left from elsewhere is dropped
    // first.
    said.clear();
    set_message_routine(record_message);
    const std::string dir = "/nonexistent/frames";
    anim_opt a = fresh_anim();
    a.recording = 1;
    model m{};
    m.anim_opt = &a;
    // A failed write gives -1, apart from the 0 for not recording. The null count is allowed
    // because failing_writer never touches it.
    EXPECT_EQ(movie_record_frame(&m, dir, failing_writer, nullptr), -1);
    EXPECT_EQ(a.recording, 0);
    // The failed frame is not counted, neither as written nor as buffered.
    EXPECT_EQ(a.frame_no, 0);
    EXPECT_EQ(a.frames_buffered, 0);
    EXPECT_NE(said.find("/nonexistent/frames/velmol00000.jpg"), std::string::npos) << said;
    EXPECT_NE(said.find("Recording stopped."), std::string::npos);
    set_message_routine(nullptr);
}
