// The message routine and the collection of a read's diagnostics.
#include "velmol/core/message.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"

using namespace velmol;

namespace {

std::vector<std::string> boxes;
std::vector<int> box_types;

void box_routine(const char *text, const char *, int type)
{
    boxes.push_back(text);
    box_types.push_back(type);
}

}  // namespace

// A malformed stream read inside a collection: every diagnostic on standard
// error, none at the routine installed before, all kept for one summary.
TEST(MessageCollection, AReadsDiagnosticsGoToStandardErrorAndAreKept)
{
    boxes.clear();
    set_message_routine(box_routine);
    const char stream[] =
        "$coord 1.0\n 0 0 0 o\n 0 0.757 0.587 h\n 0 -0.757 0.587 h\n"
        "$nmr spectrum\nO\nH 2\n";  // two bad lines and no $end
    FILE *fp = fmemopen(const_cast<char *>(stream), sizeof stream - 1, "r");
    ASSERT_NE(fp, nullptr);
    testing::internal::CaptureStderr();
    model *m = nullptr;
    int count = 0;
    std::string kept;
    model_read read;
    {
        message_collection c;
        read = read_input_file(fp, "bad.vlm");
        m = read.release();
        count = c.count();
        kept = c.text();
    }
    std::string err = testing::internal::GetCapturedStderr();
    std::fclose(fp);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nr_atoms, 3);
    destroy_model(m);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(count, 3);
    EXPECT_NE(kept.find("Input error on line:\n O"), std::string::npos) << kept;
    EXPECT_NE(kept.find("Input error on line:\n H 2"), std::string::npos) << kept;
    EXPECT_NE(kept.find("velmol: Input error.\n"), std::string::npos) << kept;
    EXPECT_EQ(err, kept);
    // the read carries the same diagnostics itself
    EXPECT_EQ(read.message_count, 3);
    EXPECT_EQ(read.messages, kept);
    // the routine of before is back
    core_message("after", "Read", MSG_WARNING);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "after");
    set_message_routine(nullptr);
}

// A job's stream read beside the build file it was run from: the build
// file's bonds and types are taken, which is said once, as information,
// and is no problem of the read.
TEST(MessageCollection, TheEquivalentBuildFileIsInformationNotAProblem)
{
    char tmpl[] = "/tmp/vel_msg_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, vlm = dir + "/w.vlm";
    const char coords[] = "   0.0000000000    0.0000000000    0.0000000000 ";
    FILE *b = std::fopen((dir + "/w.vlb").c_str(), "w");
    ASSERT_NE(b, nullptr);
    std::fprintf(b,
                 "$ident: VLB (VELMol builder file)\n$coord 0.529177\n%s     O  O.3    O_3   \n"
                 "   0.0000000000    1.4305004076    1.1075007673      H  H      H_    \n"
                 "   0.0000000000   -1.4305004076    1.1075007673      H  H      H_    \n"
                 "$connectivity\n1 2 1\n1 3 1\n$end\n",
                 coords);
    std::fclose(b);
    FILE *s = std::fopen(vlm.c_str(), "w");
    ASSERT_NE(s, nullptr);
    std::fputs(
        "$coord 0.529177\n 0.0 0.0 0.0 o\n 0.0 1.4305004076 1.1075007673 h\n"
        " 0.0 -1.4305004076 1.1075007673 h\n$end\n",
        s);
    std::fclose(s);
    for (bool collected : {true, false}) {
        SCOPED_TRACE(collected ? "in a collection (the viewer's read)" : "said at once (the builder's read)");
        boxes.clear();
        box_types.clear();
        set_message_routine(box_routine);
        testing::internal::CaptureStderr();
        int count = -1;
        model *m = nullptr;
        {
            message_collection c;
            FILE *fp = std::fopen(vlm.c_str(), "r");
            ASSERT_NE(fp, nullptr);
            if (collected) {
                m = read_input_file(fp, vlm.c_str()).release();
                count = c.count();
            }
            std::fclose(fp);
        }
        if (!collected) {
            FILE *fp = std::fopen(vlm.c_str(), "r");
            m = read_input_file(fp, vlm.c_str()).release();
            std::fclose(fp);
        }
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->nr_bonds, 2);
        destroy_model(m);
        const std::string said = "Using the equivalent " + dir + "/w.vlb file for connectivity";
        if (collected) {
            EXPECT_EQ(count, 0);
            EXPECT_NE(err.find(said), std::string::npos) << err;
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u) << err;
            EXPECT_NE(boxes[0].find(said), std::string::npos) << boxes[0];
            EXPECT_EQ(box_types[0], MSG_INFO);
        }
        set_message_routine(nullptr);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(MessageCollection, CollectionsNest)
{
    boxes.clear();
    set_message_routine(box_routine);
    testing::internal::CaptureStderr();
    {
        message_collection outer;
        core_message("one\n", "Read", MSG_WARNING);
        {
            message_collection inner;
            core_message("two\n", "Read", MSG_WARNING);
            EXPECT_EQ(inner.count(), 1);
            EXPECT_EQ(inner.text(), "two\n");
        }
        core_message("three\n", "Read", MSG_WARNING);
        EXPECT_EQ(outer.count(), 2);
        EXPECT_EQ(outer.text(), "one\nthree\n");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "one\ntwo\nthree\n");
    EXPECT_TRUE(boxes.empty());
    set_message_routine(nullptr);
}

// A tap copies what is said while it lives and leaves where it goes alone;
// an inner tap's messages are the outer one's too.
TEST(MessageTap, CopiesWithoutRedirecting)
{
    boxes.clear();
    set_message_routine(box_routine);
    {
        message_tap outer;
        core_message("one\n", "Read", MSG_WARNING);
        {
            message_tap inner;
            core_messagef("Read", MSG_ERROR, "%s %d\n", "two", 2);
            EXPECT_EQ(inner.count(), 1);
            EXPECT_EQ(inner.text(), "two 2\n");
        }
        EXPECT_EQ(outer.count(), 2);
        EXPECT_EQ(outer.text(), "one\ntwo 2\n");
    }
    core_message("after\n", "Read", MSG_WARNING);
    EXPECT_EQ(boxes, (std::vector<std::string>{"one\n", "two 2\n", "after\n"}));
    set_message_routine(nullptr);
}

// While the guard lives a message reaches standard output as it stands and
// neither the routine of before nor standard error; after it, that routine
// is back.
TEST(ReaderNotesToStdout, MessagesGoToStandardOutputWhileItLives)
{
    boxes.clear();
    set_message_routine(box_routine);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        reader_notes_to_stdout notes;
        core_message("Input error on line:\n O\n", "Read", MSG_WARNING);
        core_message("100% read\n", "Read", MSG_INFO);
    }
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Input error on line:\n O\n100% read\n");
    EXPECT_EQ(err, "");
    EXPECT_TRUE(boxes.empty());
    core_message("after", "Read", MSG_WARNING);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "after");
    set_message_routine(nullptr);
}
