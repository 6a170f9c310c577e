// The command line table, the usage text and the GL mode word.
#include "velmol/viewer/cmdline.h"

#include <gtest/gtest.h>
#include <gtk/gtkgl.h>

#include <string>
#include <vector>

using namespace velmol;

namespace {

// Builds an argv as main would get it, program name first. The words are taken by value because
// the parser wants writable characters; the pointers into them end with this call. No null pointer
// closes the array, so the count alone marks its end.
velmol_args parse(std::vector<std::string> words)
{
    std::vector<char *> argv;
    static char prog[] = "velmol";
    argv.push_back(prog);
    for (auto &w : words) argv.push_back(&w[0]);
    return parse_velmol_args((int)argv.size(), argv.data());
}

TEST(Cmdline, LastModeWinsAndLastFileReplaces)
{
    // Each row pairs the words with the full expected result. An unknown option ends the effect of
    // what follows: after "--nonsense", "--view" no longer sets the mode, while a mode or file
    // given earlier stays. Option names are case-sensitive, and a word with a single dash, such as
    // "-view", is taken as a file.
    struct row {
        std::vector<std::string> words;
        int mode, stereo, antialias, unknown, has_file;
        const char *file;
    } rows[] = {
        {{}, VELMOL_MODE_NONE, 0, 0, 0, 0, ""},
        {{"f.vlm"}, VELMOL_MODE_NONE, 0, 0, 0, 1, "f.vlm"},
        {{"--view", "--build", "x.vlb"}, VELMOL_MODE_BUILD, 0, 0, 0, 1, "x.vlb"},
        {{"--help", "--view", "f.vlm"}, VELMOL_MODE_VIEW, 0, 0, 0, 1, "f.vlm"},
        {{"--view", "a.vlm", "b.vlm"}, VELMOL_MODE_VIEW, 0, 0, 0, 1, "b.vlm"},
        {{"--stereo"}, VELMOL_MODE_NONE, 1, 0, 0, 0, ""},
        {{"--antialias", "--build", "--stereo"}, VELMOL_MODE_BUILD, 1, 1, 0, 0, ""},
        {{"--view", "f.vlm", "--nonsense"}, VELMOL_MODE_VIEW, 0, 0, 1, 1, "f.vlm"},
        {{"--nonsense", "--view"}, VELMOL_MODE_NONE, 0, 0, 1, 0, ""},
        {{"--View", "f"}, VELMOL_MODE_NONE, 0, 0, 1, 0, ""},
        {{"-view"}, VELMOL_MODE_NONE, 0, 0, 0, 1, "-view"},
        {{"--build", "-"}, VELMOL_MODE_BUILD, 0, 0, 0, 1, "-"},
    };
    for (const row &r : rows) {
        velmol_args a = parse(r.words);
        std::string ctx;
        for (auto &w : r.words) ctx += w + " ";
        // Names the words of the failing row, since all rows share the same checks.
        SCOPED_TRACE(ctx);
        EXPECT_EQ(a.mode, r.mode);
        EXPECT_EQ(a.stereo, r.stereo);
        EXPECT_EQ(a.antialias, r.antialias);
        EXPECT_EQ(a.unknown, r.unknown);
        EXPECT_EQ(a.has_file, r.has_file);
        if (r.has_file) { EXPECT_EQ(a.file, r.file); }
    }
}

// Compares the whole text at once, so tabs, blank lines and the closing newlines count as well.
TEST(Cmdline, UsageTextLineByLine)
{
    std::string expect =
        "\nVELMol Version: 1.2-20\n"
        "\n"
        "Usage:\n"
        "\t viewer mode:  velmol --view [--stereo|--antialias]\n"
        "\t                             [file_name.{out|vlm|coord|mora|car|mop|\n"
        "\t                                         car|zmat|hin|pdb|log|xyz}]\n"
        "\n"
        "\t builder mode: velmol --build [file_name.{vlb}]\n"
        "\n"
        "\n";
    EXPECT_EQ(velmol_usage_text(), expect);
}

// The ending must be exactly ".vlb" in lower case at the very end of the name; a dot in a
// directory name does no harm. A lone "-" is accepted too, but "--" is not.
TEST(Cmdline, BuilderFileTypes)
{
    EXPECT_TRUE(builder_file_accepted("-"));
    EXPECT_TRUE(builder_file_accepted("x.vlb"));
    EXPECT_TRUE(builder_file_accepted("dir.v/x.vlb"));
    EXPECT_FALSE(builder_file_accepted("x.VLB"));
    EXPECT_FALSE(builder_file_accepted("x.vlb.bak"));
    EXPECT_FALSE(builder_file_accepted("x"));
    EXPECT_FALSE(builder_file_accepted("--"));
    EXPECT_EQ(builder_invalid_file_text("x.VLB"), "Invalid file type x.VLB. Ignoring argument!\n");
}

TEST(Cmdline, GlModeWord)
{
    // These three flags are expected in every combination; stereo and antialias each add one flag,
    // independently of the other.
    int base = GDK_GL_MODE_RGBA | GDK_GL_MODE_DOUBLE | GDK_GL_MODE_DEPTH;
    EXPECT_EQ(velmol_gl_mode(0, 0), base);
    EXPECT_EQ(velmol_gl_mode(1, 0), base | GDK_GL_MODE_STEREO);
    EXPECT_EQ(velmol_gl_mode(0, 1), base | GDK_GL_MODE_ACCUM);
    EXPECT_EQ(velmol_gl_mode(1, 1), base | GDK_GL_MODE_STEREO | GDK_GL_MODE_ACCUM);
}

}  // namespace
