// The keyword search of the job files under both rules, on small texts: case,
// whole words against line starts, which occurrence counts, and values that
// are no integers; the word rule's pairs and sections.
#include "util/job_keywords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Runs the keyword searches on small texts held in unnamed temporary files. A text_file writes its
// text, rewinds and lends out the open stream, which reading moves forward; the table tests
// therefore build a new one for each search. Result variables start at -1, so a test can tell a
// stored value from one left alone.
struct text_file {
    explicit text_file(const std::string &text) : f(std::tmpfile())
    {
        std::fputs(text.c_str(), f);
        std::rewind(f);
    }
    ~text_file() { std::fclose(f); }
    // Closing the stream also deletes the temporary file. A copy would close the same stream a
    // second time, so copying is ruled out.
    text_file(const text_file &) = delete;
    text_file &operator=(const text_file &) = delete;
    FILE *f;
};

// by_line and by_word count only where the matching found flag is true; otherwise the search must
// leave its output untouched.
struct search_case {
    std::string text;
    bool found_by_line, found_by_word;
    int by_line, by_word;
};

TEST(JobKeywords, OneTextReadByEitherRule)
{
    // The line rule ignores case and keeps the last value, the word rule needs the exact case and
    // takes the first: "$natoms 3\n$natoms 4\n" gives 4 and 3. An occurrence without a usable
    // value is passed over under both rules, so "$natoms 3\n$natoms x\n" stays 3.
    const search_case cases[] = {
        {"$natoms 3\n", true, true, 3, 3},
        // case
        {"$NATOMS 3\n", true, false, 3, 0},
        {"$Natoms 3 $natoms 4\n", true, true, 3, 4},
        // a line start against a whole word
        {"$natoms5\n", true, false, 5, 0},
        {"$natomsx 5\n", false, false, 0, 0},
        {"  $natoms 3\n", false, true, 0, 3},
        {"text $natoms 3\n", false, true, 0, 3},
        {"$natoms\n3\n", false, true, 0, 3},
        // which occurrence
        {"$natoms 3\n$natoms 4\n", true, true, 4, 3},
        {"$natoms x $natoms 6\n", false, true, 0, 6},
        {"$natoms 3\n$natoms x\n", true, true, 3, 3},
        // what a value is
        {"$natoms 7x\n", true, false, 7, 0},
        {"$natoms -2\n", true, true, -2, -2},
        {"$natoms 0\n", true, true, 0, 0},
        {"$natoms\n", false, false, 0, 0},
        {"", false, false, 0, 0},
        // a line of more than 79 characters is read as pieces
        {std::string(79, ' ') + "$natoms 8\n", true, true, 8, 8},
    };
    for (const search_case &c : cases) {
        SCOPED_TRACE(c.text);
        {
            text_file t(c.text);
            int v = -1;
            EXPECT_EQ(find_keyword_int(t.f, "$natoms", keyword_rule::line_start, &v), c.found_by_line);
            EXPECT_EQ(v, c.found_by_line ? c.by_line : -1);
        }
        {
            text_file t(c.text);
            int v = -1;
            EXPECT_EQ(find_keyword_int(t.f, "$natoms", keyword_rule::word, &v), c.found_by_word);
            EXPECT_EQ(v, c.found_by_word ? c.by_word : -1);
        }
    }
}

TEST(JobKeywords, WordsOutsideIntRangeAreNoValue)
{
    text_file t("$natoms 99999999999 $natoms 2\n");
    int v = -1;
    EXPECT_TRUE(find_keyword_int(t.f, "$natoms", keyword_rule::word, &v));
    EXPECT_EQ(v, 2);
}

TEST(JobKeywords, PairTakesTheFirstOccurrenceWithANonZeroValue)
{
    // One non-zero number is enough, so "5 0" is taken while "0 0" sends the search on to the next
    // occurrence. A word that is no integer counts as 0 and the second is still read: "x 2" gives
    // 0 and 2.
    const struct {
        const char *text;
        int a, b;
    } cases[] = {
        {"$ndummy 0 3\n", 0, 3},
        {"$ndummy 0 3 $ndummy 1 2\n", 0, 3},
        {"$ndummy 0 0\n$ndummy 1 2\n", 1, 2},
        {"$ndummy 5 0 $ndummy 1 2\n", 5, 0},
        {"$ndummy x 2\n", 0, 2},
        {"$NDUMMY 1 2\n", 0, 0},
        {"$ndummy\n4", 4, 0},
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        text_file t(c.text);
        // Unlike find_keyword_int, this search sets both outputs to 0 when nothing qualifies.
        int a = -1, b = -1;
        find_keyword_pair(t.f, "$ndummy", &a, &b);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
    }
}

TEST(JobKeywords, SkipToWordStopsAfterTheWholeWordInItsCase)
{
    text_file t("x$basis $BASIS $basisx\n$basis next\n");
    ASSERT_TRUE(skip_to_word(t.f, "$basis"));
    char w[100];
    ASSERT_EQ(std::fscanf(t.f, "%99s", w), 1);
    EXPECT_STREQ(w, "next");
    // The search goes on from the current position, not from the start, so the occurrence already
    // passed is not found again.
    EXPECT_FALSE(skip_to_word(t.f, "$basis"));
}

}  // namespace
