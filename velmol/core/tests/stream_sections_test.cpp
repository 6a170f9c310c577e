// The section table of the results stream: every section logsift writes for
// the fixture jobs has its row, no row hides another, and a "$" line that
// no row names is passed over with its data lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "velmol/core/tests/core_test_util.h"
#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"
#include "velmol/core/stream_sections.h"

using namespace velmol;
using namespace velmol::results_stream;

namespace {

const std::string jobs_dir = std::string(VEL_TESTDATA_DIR) + "/jobs";
const std::string logsift_bin = std::string(VEL_BINARY_DIR) + "/bin/logsift";

std::string logsift_output(const std::string &out_file)
{
    std::string cmd = "'" + logsift_bin + "' '" + out_file + "' 2>/dev/null";
    std::string text;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        pclose(p);
    }
    return text;
}

// The "$" lines of every stream of the fixture jobs: logsift's own for each
// engine output, and the committed streams. Keyed by the line, with a job
// that has it.
std::map<std::string, std::string> section_lines_of_fixtures()
{
    std::map<std::string, std::string> lines;
    for (const auto &entry : std::filesystem::directory_iterator(jobs_dir)) {
        if (!entry.is_directory()) continue;
        const std::string job = entry.path().filename().string();
        const std::string base = entry.path().string() + "/" + job;
        std::vector<std::string> texts;
        if (std::filesystem::exists(base + ".out")) texts.push_back(logsift_output(base + ".out"));
        if (std::filesystem::exists(base + ".vlm")) texts.push_back(coretest::read_file(base + ".vlm"));
        for (const std::string &text : texts) {
            std::istringstream in(text);
            std::string line;
            while (std::getline(in, line))
                if (!line.empty() && line[0] == '$') lines.emplace(line, job);
        }
    }
    return lines;
}

model_read read_text(const std::string &text)
{
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    model_read read = read_input_file(fp, nullptr);
    std::fclose(fp);
    return read;
}

}  // namespace

// A section the writer adds without a row would be passed over unread: each
// of its keyword lines must find the row of its own keyword. "$pople" (the
// Cartesian sets of the basis) is the one line the reader has no use for.
TEST(StreamSections, EverySectionLogsiftWritesHasItsRow)
{
    const std::map<std::string, std::string> lines = section_lines_of_fixtures();
    ASSERT_FALSE(lines.empty());
    std::set<std::string> rows_seen;
    for (const auto &l : lines) {
        SCOPED_TRACE(l.second + ": " + l.first);
        const stream_section *s = find_stream_section(l.first + "\n");
        if (l.first.compare(0, 6, "$pople") == 0) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr) << "no row reads it";
        // the row of the line's own keyword, not another that begins alike
        EXPECT_EQ(l.first.compare(0, std::strlen(s->keyword), s->keyword), 0) << "read as " << s->keyword;
        rows_seen.insert(s->keyword);
    }
    // The fixture jobs show each of the 19 sections logsift writes.
    EXPECT_GE(rows_seen.size(), 19u);
}

// Rows are compared in order and the first that matches reads the line: a
// row whose compared start begins a later row's would leave that one
// unreachable. Every row is found by its own keyword, and not by a line
// one character short of what it compares.
TEST(StreamSections, NoRowIsHiddenByAnEarlierOne)
{
    size_t count = 0;
    const stream_section *rows = stream_sections(&count);
    ASSERT_GT(count, 30u);
    for (size_t i = 0; i < count; i++) {
        const stream_section &r = rows[i];
        SCOPED_TRACE(r.keyword);
        ASSERT_EQ(r.keyword[0], '$');
        ASSERT_GE(r.chars, 2u);
        ASSERT_LE(r.chars, std::strlen(r.keyword));
        EXPECT_EQ(find_stream_section(std::string(r.keyword) + " 1\n"), &r);
        EXPECT_NE(find_stream_section(std::string(r.keyword, r.chars - 1)), &r);
        for (size_t j = i + 1; j < count; j++) {
            const std::string a(r.keyword, r.chars), b(rows[j].keyword, rows[j].chars);
            EXPECT_NE(b.compare(0, a.size(), a), 0) << rows[j].keyword << " is never reached";
        }
    }
    // only the end markers have no reader
    for (size_t i = 0; i < count; i++) {
        const stream_section &r = rows[i];
        EXPECT_EQ(r.read == nullptr, !std::strcmp(r.keyword, "$end") || !std::strcmp(r.keyword, "$read="))
            << r.keyword;
    }
}

// A "$" line that no row names is no section: it and its data lines are
// passed over without a message, and the sections after it are read.
TEST(StreamSections, ALineNoRowNamesIsPassedOverWithItsData)
{
    const std::string water = "$coord 1.0\n 0.0 0.0 0.0 o\n 0.0 0.757 0.587 h\n 0.0 -0.757 0.587 h\n";
    const std::string rest = "$connectivity\n1 2 1\n$nalpha 5\n$end\n";
    const struct {
        const char *what, *lines;
    } cases[] = {
        {"the writer's Cartesian note", "$pople 6d/10f\n 1.0 2.0 3.0 c\n"},
        {"an unknown section with atom-like data", "$unknown section\n 0.0 0.0 5.0 h\n 1 3 1\n"},
        {"a keyword in other letters", "$COORD\n 0.0 0.0 9.0 c\n"},
        {"shorter than the end marker", "$en\n"},
        {"a bare dollar", "$\n 2 3 1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        coretest::capture quiet;
        model_read read = read_text(water + c.lines + rest);
        ASSERT_TRUE(read.value) << read.messages;
        const model *m = read.value.get();
        EXPECT_EQ(read.message_count, 0) << read.messages;
        ASSERT_EQ(m->nr_atoms, 3);
        ASSERT_EQ(m->nr_bonds, 1) << "only the stream's bond";
        EXPECT_EQ(m->bonds[0][0], 0);
        EXPECT_EQ(m->bonds[0][1], 1);
        EXPECT_EQ(m->calc_data->homo_alpha, 4) << "the section after it is read";
    }
}
