// Line assembly of child output: every way of cutting the bytes into pieces
// gives the same lines; end of output is told apart from "nothing yet".
#include "velmol/core/child_lines.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velmol;

namespace {

struct taken {
    std::vector<std::string> lines;
    bool last_flagged = false;  // the final line came as CHILD_LINE_LAST
    bool operator==(const taken &o) const { return lines == o.lines && last_flagged == o.last_flagged; }
};

// Takes every line the assembler has; true when it reported the end.
bool drain(child_lines &cl, taken &t)
{
    std::string line;
    for (;;) {
        int r = child_lines_next(&cl, &line);
        if (r == CHILD_LINE_NONE) return false;
        if (r == CHILD_LINE_END) return true;
        t.lines.push_back(line);
        t.last_flagged = r == CHILD_LINE_LAST;
    }
}

// Feeds text cut at the given positions, taking lines after every piece.
taken feed_cut(const std::string &text, const std::vector<size_t> &cuts)
{
    child_lines cl;
    taken t;
    size_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        size_t to = i < cuts.size() ? cuts[i] : text.size();
        child_lines_feed(&cl, text.data() + from, to - from);
        EXPECT_FALSE(drain(cl, t)) << "end reported before the end of output";
        from = to;
    }
    child_lines_end(&cl);
    EXPECT_TRUE(drain(cl, t));
    // the end stays the end
    std::string line;
    EXPECT_EQ(child_lines_next(&cl, &line), CHILD_LINE_END);
    return t;
}

struct lines_case {
    const char *name;
    std::string text;
    taken want;
};

TEST(ChildLines, EveryCutGivesTheSameLines)
{
    const lines_case cases[] = {
        {"line feeds",
         "** 1 E\n@ 1.0 2.0 3.0\n! 4.5 5.5 6.5\n",
         {{"** 1 E", "@ 1.0 2.0 3.0", "! 4.5 5.5 6.5"}, false}},
        {"no final newline", "first\nsecond", {{"first", "second"}, true}},
        {"CR LF is one ending", "a\r\nb\r\n", {{"a", "b"}, false}},
        {"CR alone and CR CR", "a\rb\r\rc\n", {{"a", "b", "", "c"}, false}},
        {"NUL ends a line", std::string("x\0y\n", 4), {{"x", "y"}, false}},
        {"empty lines", "\n\nz", {{"", "", "z"}, true}},
        {"LF CR is two endings", "p\n\rq", {{"p", "", "q"}, true}},
        {"nothing at all", "", {{}, false}},
    };
    for (const lines_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(feed_cut(c.text, {}) == c.want);
        for (size_t i = 0; i <= c.text.size(); ++i) {
            EXPECT_TRUE(feed_cut(c.text, {i}) == c.want) << "cut at " << i;
            for (size_t j = i; j <= c.text.size(); ++j)
                EXPECT_TRUE(feed_cut(c.text, {i, j}) == c.want) << "cut at " << i << ", " << j;
        }
        std::vector<size_t> every;
        for (size_t i = 1; i < c.text.size(); ++i) every.push_back(i);
        EXPECT_TRUE(feed_cut(c.text, every) == c.want) << "byte by byte";
    }
}

TEST(ChildLines, NothingYetIsNotTheEnd)
{
    child_lines cl;
    std::string line = "untouched";
    EXPECT_EQ(child_lines_next(&cl, &line), CHILD_LINE_NONE);
    child_lines_feed(&cl, "12.5 13", 7);
    EXPECT_EQ(child_lines_next(&cl, &line), CHILD_LINE_NONE);  // a cut number is no line
    EXPECT_EQ(line, "untouched");
    child_lines_feed(&cl, ".25\n", 4);
    ASSERT_EQ(child_lines_next(&cl, &line), CHILD_LINE);
    EXPECT_EQ(line, "12.5 13.25");
    child_lines_end(&cl);
    EXPECT_EQ(child_lines_next(&cl, &line), CHILD_LINE_END);
    child_lines_feed(&cl, "late\n", 5);  // nothing comes after the end
    EXPECT_EQ(child_lines_next(&cl, &line), CHILD_LINE_END);
}

TEST(ChildLines, OverlongLinesAreCutAtTheLimit)
{
    child_lines cl;
    cl.max_line = 4;
    child_lines_feed(&cl, "abcdefgh\nij\n", 12);
    std::string line;
    ASSERT_EQ(child_lines_next(&cl, &line), CHILD_LINE);
    EXPECT_EQ(line, "abcd");
    ASSERT_EQ(child_lines_next(&cl, &line), CHILD_LINE);
    EXPECT_EQ(line, "ij");
}

TEST(ChildLines, ReadingADescriptor)
{
    // A non-blocking pipe: "nothing yet" while the writer holds it open,
    // the end once it is closed.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
    child_lines cl;
    taken t;
    EXPECT_EQ(child_lines_read(&cl, p[0]), 1);
    EXPECT_FALSE(drain(cl, t));
    ASSERT_EQ(write(p[1], "one\ntw", 6), 6);
    EXPECT_EQ(child_lines_read(&cl, p[0]), 1);
    EXPECT_FALSE(drain(cl, t));
    EXPECT_EQ(t.lines, std::vector<std::string>{"one"});
    ASSERT_EQ(write(p[1], "o", 1), 1);
    close(p[1]);
    while (child_lines_read(&cl, p[0]) == 1) {}
    EXPECT_TRUE(drain(cl, t));
    EXPECT_EQ(t.lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(t.last_flagged);
    close(p[0]);
}

}  // namespace
