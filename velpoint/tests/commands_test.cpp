// The command rows (what the command pass finds, what the frame runs) and runs
// as objects: a node no row made is refused aloud, and two runs taking turns
// in one process write what two separate processes write.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "velpoint/input.h"
#include "velpoint/tests/vp_testutil.h"
#include "velpoint/velpoint.h"

namespace {

using namespace velpoint;

// Words as the program gets them: writable, since the passes lowercase them.
struct words {
    std::vector<std::string> text;
    std::vector<char *> ptr;
    explicit words(const std::vector<std::string> &w) : text(w)
    {
        for (std::string &s : text) ptr.push_back(&s[0]);
    }
    int n() const { return (int)ptr.size(); }
    char **data() { return ptr.data(); }
};

std::vector<std::string> split(const std::string &line)
{
    std::vector<std::string> w;
    std::string cur;
    for (char ch : line + " ")
        if (ch == ' ') {
            if (!cur.empty()) w.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    return w;
}

// The grid files of a directory by name, with their bytes.
std::map<std::string, std::string> files_of(const std::string &dir)
{
    std::map<std::string, std::string> f;
    DIR *d = opendir(dir.c_str());
    if (!d) return f;
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.') f[e->d_name] = vpt::read_file(dir + "/" + e->d_name);
    closedir(d);
    return f;
}

std::vector<std::string> small_grid(const std::string &job, const std::string &dir)
{
    return {job, "-xs", "-3", "-ys", "-3", "-zs", "-3", "-xl",   "6", "-yl",   "6", "-zl",
            "6", "-xp", "8",  "-yp", "8",  "-zp", "8",  "-path", dir, "-numt", "2"};
}

std::vector<std::string> with_base(std::vector<std::string> a)
{
    a.insert(a.end(), {"-base", "b"});
    return a;
}

void open_on(run_context &c, std::vector<std::string> args)
{
    args.insert(args.begin(), "velpoint");
    words w(args);
    open_run(c, w.n(), w.data(), (int)getpid());
}

TEST(VelpointCommands, TheRowsAreTheLanguagesCommandsInItsOrder)
{
    struct row {
        const char *name;
        int nargs;
    };
    const row language[] = {{"-end", 0},  {"-ep", 0},    {"-den", 0},   {"-dena", 0}, {"-denb", 0},
                            {"-spin", 0}, {"-moa", 1},   {"-mob", 1},   {"-loa", 1},  {"-lob", 1},
                            {"-nos", 1},  {"-partd", 3}, {"-parts", 3}, {"-chelp", 0}};
    const int n = (int)(sizeof language / sizeof language[0]);
    ASSERT_EQ(command_count, n);
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE(language[k].name);
        EXPECT_STREQ(command_table[k].name, language[k].name);
        EXPECT_EQ(command_table[k].nargs, language[k].nargs);
        EXPECT_NE(command_table[k].run, nullptr);
        EXPECT_EQ(find_command(language[k].name), &command_table[k]);
        // The command pass makes the node of that row, its arguments the words after it.
        words w({language[k].name, "A", "b", "c"});
        exeq *l = make_exeq_list(w.n(), w.data());
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->row, &command_table[k]);
        EXPECT_EQ(l->next, nullptr);
        const std::string args = std::string(l->arg1) + "," + l->arg2 + "," + l->arg3;
        EXPECT_EQ(args, language[k].nargs == 0 ? ",," : language[k].nargs == 1 ? "a,," : "a,b,c");
        free_exeq_list(l);
    }
    for (const char *other : {"-newkind", "-de", "-dens", "den", "-", ""}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(find_command(other), nullptr);
        words w({other});
        EXPECT_EQ(make_exeq_list(w.n(), w.data()), nullptr);
    }
}

TEST(VelpointCommands, ANodeNoRowRunsIsRefusedAloudAndWritesNothing)
{
    const std::string job = vpt::ref_dir() + "/water/water";
    const command_row without_handler{"-newkind", 0, nullptr};
    const struct {
        const char *what;
        const command_row *row;
    } cases[] = {{"a name no row has", nullptr}, {"a row without a handler", &without_handler}};
    for (const auto &t : cases) {
        SCOPED_TRACE(t.what);
        const std::string dir = vpt::scratch_dir("norow");
        run_context c;
        open_on(c, with_base(small_grid(job, dir)));
        ASSERT_FALSE(c.ended);
        exeq *node = (exeq *)std::calloc(1, sizeof(exeq));
        ASSERT_NE(node, nullptr);
        node->name = "-newkind";
        node->row = t.row;
        testing::internal::CaptureStdout();
        run_list(c, node);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "Cannot compute -newkind: velpoint has no such command\n");
        EXPECT_TRUE(files_of(dir).empty());
        // The run goes on with the next command.
        EXPECT_FALSE(c.ended);
        words w({"-dena"});
        testing::internal::CaptureStdout();
        run_words(c, w.n(), w.data());
        const std::string next = testing::internal::GetCapturedStdout();
        EXPECT_NE(next.find("Property file: " + dir + "/b-dena.grid\n"), std::string::npos) << next;
    }
    // A word of a line that no row has is passed over in silence, as the
    // language has it: nothing is printed, nothing written.
    const std::string dir = vpt::scratch_dir("noword");
    run_context c;
    open_on(c, with_base(small_grid(job, dir)));
    words w({"-newkind", "-end"});
    testing::internal::CaptureStdout();
    run_words(c, w.n(), w.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(c.ended);
    EXPECT_TRUE(files_of(dir).empty());
}

// A copy of a reference job in a directory of its own: the CHELPG report is
// written beside the job.
std::string job_copy(const std::string &name, const std::vector<std::string> &exts)
{
    const std::string dir = vpt::scratch_dir("job");
    for (const std::string &e : exts)
        vpt::copy_file(vpt::ref_dir() + "/" + name + "/" + name + e, dir + "/j" + e);
    return dir + "/j";
}

TEST(VelpointCommands, TwoRunsTakingTurnsWriteWhatSeparateRunsWrite)
{
    // A closed and an open shell on different grids. Each takes the orbital
    // builder and the potential from the other in turn: a run computes again
    // on a potential the other run's set-up replaced (-chelp after the other's
    // -ep), on one it holds while the other made its own grid active, with a
    // builder the other took, and after the other rebuilt its grid.
    const std::vector<std::string> lines[2] = {
        {"-den -moa 5 -ep", "-chelp -moa 6", "-ep -dena", "-chelp -partd 1 1-3 1-2 -spin", "-end"},
        {"-spin -mob 3 -ep", "-den -chelp", "-xp 9 -denb", "-parts 1 1-5 1-3 -moa 5", "-end"}};
    const std::vector<std::string> water = {".control", ".coord", ".basis", ".mos"};
    const std::vector<std::string> triplet = {".control", ".coord", ".basis", ".mos", ".mob"};
    auto args_of = [](int r, const std::string &job, const std::string &dir) {
        std::vector<std::string> a = small_grid(job, dir);
        if (r == 1) a.insert(a.end(), {"-xl", "7", "-zp", "7"});
        return a;
    };
    std::string together[2], apart[2], job_together[2], job_apart[2];
    for (int r = 0; r < 2; ++r) {
        together[r] = vpt::scratch_dir("together");
        apart[r] = vpt::scratch_dir("apart");
        const char *name = r == 0 ? "water" : "ch2_triplet";
        job_together[r] = job_copy(name, r == 0 ? water : triplet);
        job_apart[r] = job_copy(name, r == 0 ? water : triplet);
    }
    {
        run_context c[2];
        testing::internal::CaptureStdout();
        for (int r = 0; r < 2; ++r) open_on(c[r], args_of(r, job_together[r], together[r]));
        for (size_t turn = 0; turn < lines[0].size(); ++turn)
            for (int r = 0; r < 2; ++r) {
                words w(split(lines[r][turn]));
                run_words(c[r], w.n(), w.data());
            }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(c[0].ended && c[1].ended) << out;
    }
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(job_together[r]);
        std::string input;
        for (const std::string &l : lines[r]) input += l + "\n";
        vpt::run_result res = vpt::run_velpoint(args_of(r, job_apart[r], apart[r]), input);
        ASSERT_EQ(res.status, 0) << res.out;
        const std::map<std::string, std::string> one = files_of(together[r]), other = files_of(apart[r]);
        EXPECT_EQ(one.size(), 7u);
        ASSERT_EQ(one.size(), other.size()) << res.out;
        for (const auto &f : other) {
            SCOPED_TRACE(f.first);
            ASSERT_TRUE(one.count(f.first));
            EXPECT_TRUE(one.at(f.first) == f.second);
            EXPECT_TRUE(vpt::read_grid(apart[r] + "/" + f.first).ok);
        }
        const std::string report = vpt::read_file(job_apart[r] + ".chelp");
        EXPECT_NE(report.find("CHELPG results"), std::string::npos) << report;
        EXPECT_EQ(vpt::read_file(job_together[r] + ".chelp"), report);
    }
}

}  // namespace
