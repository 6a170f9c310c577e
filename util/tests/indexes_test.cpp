// String, path and file routines, on a scratch directory per test.
#include "util/indexes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks the string helpers on literal inputs and the file routines against real files, modes and
// links. For each test built on the fixture, a new scratch directory is made first and removed
// with its contents afterwards; the plain string tests never touch it. Tests create their files
// below that directory, call a routine, then read the result back from disk. Checks that depend on
// a refused permission are skipped for root, and a test that takes write permission from a
// directory has to give it back before the cleanup.
class UtilFiles : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        // mkdtemp overwrites the six X in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vel_util_XXXXXX";
        // A failure here leaves SetUp with dir still empty, and gtest then skips the test body.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    // For an ordinary user rm cannot empty a directory without write permission, so the tests set
    // such directories back to 0755 before they end.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    void touch(const std::string &name, const std::string &text = "x") const
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file; the text is on disk when touch returns.
        std::ofstream(path(name)) << text;
    }
    static std::string slurp(const std::string &p)
    {
        // Binary mode keeps each byte as written. A file that cannot be opened yields an empty
        // string, not an error, so the comparison in the caller is what fails.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST(UtilStrings, ComparisonsTolerateMissingStrings)
{
    // A null on either side compares as equal, so a result of 0 alone does not prove that two
    // strings match. The "\xff" row needs bytes compared as unsigned: as a signed char 0xff would
    // be -1 and sort before 'a'.
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {{nullptr, "abc", 0}, {"abc", nullptr, 0}, {nullptr, nullptr, 0}, {"abc", "abc", 0},
                 {"abc", "abd", -1},  {"b", "a", 1},       {"", "a", -1},         {"\xff", "a", 1}};
    for (const Case &c : cases) {
        int r = my_strcmp(c.a, c.b);
        // Only the sign of the result is fixed, so it is reduced to -1, 0 or 1: r = -3 gives 0 - 1
        // = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "(none)") << " " << (c.b ? c.b : "(none)");
    }
    // The strings differ at the fourth character, which a limit of 3 does not reach and a limit of
    // 4 does.
    EXPECT_EQ(my_strncmp("abcX", "abcY", 3), 0);
    EXPECT_LT(my_strncmp("abcX", "abcY", 4), 0);
    EXPECT_EQ(my_strncmp(nullptr, "a", 5), 0);
}

TEST(UtilStrings, CharacterSearch)
{
    char path[] = "runs.old/job";
    EXPECT_EQ(my_index(path, '.'), path + 4);
    // The file name "job" has no dot, yet the last dot is found at 4. Code that looks for an
    // extension must also check that the dot lies after the last slash, here at 8.
    EXPECT_EQ(rmy_index(path, '.'), path + 4);  // the dot of the directory name
    EXPECT_EQ(rmy_index(path, '/'), path + 8);
    const char *s = "a=b=c";
    EXPECT_EQ(my_index(s, '='), s + 1);
    EXPECT_EQ(rmy_index(s, '='), s + 3);
    EXPECT_EQ(my_index(s, 'z'), nullptr);
    // strchr and strrchr would return the address of the terminator here, so they are no drop-in
    // replacement for these two.
    EXPECT_EQ(my_index(s, '\0'), nullptr);  // the terminator is never found
    EXPECT_EQ(rmy_index(s, '\0'), nullptr);
    EXPECT_EQ(my_index(static_cast<const char *>(nullptr), 'a'), nullptr);
    EXPECT_EQ(rmy_index(static_cast<const char *>(nullptr), 'a'), nullptr);
}

TEST(UtilStrings, DirectoryAndFileName)
{
    struct Case {
        const char *path, *dir, *fname;
    } cases[] = {{"mol.vlb", ".", "mol.vlb"},
                 {"/tmp/a/mol.vlb", "/tmp/a", "mol.vlb"},
                 {"/mol.vlb", "", "mol.vlb"},
                 {"dir/", "dir", ""},
                 {"a/b/c", "a/b", "c"}};
    for (const Case &c : cases) {
        char p[64], d[64], f[64];
        // The path is copied to an array for each row because the call writes into it, and a
        // string literal must not be modified.
        std::strcpy(p, c.path);
        get_dir_and_fname(p, d, f);
        EXPECT_STREQ(d, c.dir) << c.path;
        EXPECT_STREQ(f, c.fname) << c.path;
    }
    char p[] = "/tmp/a/mol.vlb", d[32], f[32];
    get_dir_and_fname(p, d, f);
    EXPECT_STREQ(p, "/tmp/a");  // the caller's path is cut at the slash
    // A null path is no error: both outputs are still filled, with default names.
    get_dir_and_fname(nullptr, d, f);
    EXPECT_STREQ(d, ".");
    EXPECT_STREQ(f, "unnamed");
}

TEST(UtilStrings, SortIsAscendingByteOrder)
{
    const char *in[] = {"b.vlf", "B.vlf", "a.vlf", "ab", "a", "b.vlf"};
    char *names[6];
    for (int i = 0; i < 6; i++) names[i] = const_cast<char *>(in[i]);
    sort_string_array(names, 6);
    // 'B' is 66 and 'a' is 97, so capitals come first. "a" precedes the longer names it begins,
    // and "a.vlf" precedes "ab" because '.' is 46 and 'b' is 98.
    const char *want[] = {"B.vlf", "a", "a.vlf", "ab", "b.vlf", "b.vlf"};
    for (int i = 0; i < 6; i++) EXPECT_STREQ(names[i], want[i]);
    EXPECT_EQ(names[4], in[0]);  // equal names keep their order
    EXPECT_EQ(names[5], in[5]);
}

TEST(UtilStrings, JobListEntriesAreWholeLines)
{
    // Blanks at the end are ignored in the list line and in the name asked for, so "water.inp "
    // finds "water.inp". Blanks at the start count, so " water.inp" is a different entry.
    struct {
        const char *list, *name;
        int listed;
    } cases[] = {
        {"water.inp\n", "water.inp", 1},
        {"a.inp\nwater.inp", "water.inp", 1},  // last line without its line feed
        {"water.inp.old\n", "water.inp", 0},   // a longer name is another deck
        {"water.inp \n", "water.inp", 1},      // what ends a line is no part of the name
        {"water.inp\r\n", "water.inp", 1},
        {"a.inp\nwater.inp \t\r", "water.inp", 1},
        {" water.inp\n", "water.inp", 0},  // a name may begin with a blank
        {"water.inp\n", "water.inp ", 1},
        {"\n", " ", 0},
        {"water.in\n", "water.inp", 0},
        {"\nwater.inp\n\n", "water.inp", 1},
        {"\n\n", "", 0},  // no empty deck
        {"", "water.inp", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(job_list_has(c.list, std::strlen(c.list), c.name), c.listed) << c.list << "|" << c.name;
    EXPECT_EQ(job_list_has(nullptr, 0, "x"), 0);
    // a line feed inside the text ends the entry, whatever follows
    const char text[] = {'x', '.', 'i', 'n', 'p', '\0', '\n'};
    // The length is 7, so the zero byte at index 5 belongs to the entry and makes it differ from
    // "x.inp". Code that stopped at the zero would report a match.
    EXPECT_EQ(job_list_has(text, sizeof text, "x.inp"), 0);
}

TEST_F(UtilFiles, TypeAndAccessTests)
{
    touch("f.txt");
    mkdir(path("sub").c_str(), 0755);
    symlink(path("f.txt").c_str(), path("link").c_str());
    symlink(path("sub").c_str(), path("dlink").c_str());
    mkfifo(path("fifo").c_str(), 0644);
    // The numbers are the expected results of isafile, isadirectory and readable, in that order.
    // Symbolic links are judged by what they point to, and "-" has no special meaning as standard
    // input.
    struct Case {
        std::string p;
        int file, directory, read;
    } cases[] = {{path("f.txt"), 1, 0, 1}, {path("sub"), 0, 1, 1},     {path("link"), 1, 0, 1},
                 {path("dlink"), 0, 1, 1}, {path("missing"), 0, 0, 0}, {"", 0, 0, 0},
                 {"-", 0, 0, 0},           {path("fifo"), 0, 0, 1}};  // a pipe must not block
    for (const Case &c : cases) {
        EXPECT_EQ(isafile(c.p.c_str()), c.file) << c.p;
        EXPECT_EQ(isadirectory(c.p.c_str()), c.directory) << c.p;
        EXPECT_EQ(readable(c.p.c_str()), c.read) << c.p;
    }
    EXPECT_EQ(isafile(nullptr), 0);
    EXPECT_EQ(readable(nullptr), 0);
    // Root may read a file whatever its mode bits say, so the refusal can only be seen as another
    // user.
    if (geteuid() != 0) {
        chmod(path("f.txt").c_str(), 0200);
        EXPECT_EQ(readable(path("f.txt").c_str()), 0);
    }
}

TEST_F(UtilFiles, WritableLooksAtTheTargetsDirectory)
{
    touch("w.txt");
    mkdir(path("ro").c_str(), 0755);
    // The file has to be made before the chmod below, after which an ordinary user can no longer
    // create anything in the directory.
    std::ofstream(path("ro/inside.txt")) << "x";
    chmod(path("ro").c_str(), 0555);
    EXPECT_EQ(writable(path("w.txt").c_str()), 1);
    // A file that does not exist yet counts as writable when its directory exists and accepts new
    // files.
    EXPECT_EQ(writable(path("new.txt").c_str()), 1);
    EXPECT_EQ(writable(path("nodir/new.txt").c_str()), 0);
    EXPECT_EQ(writable(nullptr), 0);
    if (geteuid() != 0) {
        // A new file in a read-only directory cannot be saved, nor can an
        // existing one there (it is replaced through a temporary file).
        EXPECT_EQ(writable(path("ro/new.txt").c_str()), 0);
        EXPECT_EQ(writable(path("ro/inside.txt").c_str()), 0);
        // The directory would allow a replacement, but the file's own read-only mode is respected
        // as well.
        chmod(path("w.txt").c_str(), 0444);
        EXPECT_EQ(writable(path("w.txt").c_str()), 0);
    }
    // Restores write permission so that TearDown can delete inside.txt. The checks above are
    // EXPECT and not ASSERT, so a failed one still reaches this line.
    chmod(path("ro").c_str(), 0755);
}

TEST_F(UtilFiles, DirectoryListingBySuffixAndSubdirectories)
{
    for (const char *n : {"b.vlf", "a.vlf", "C.vlf", "x.vlf.bak", "vlf", ".vlf", "notes.txt"}) touch(n);
    mkdir(path("sub2").c_str(), 0755);
    mkdir(path("sub1.vlf").c_str(), 0755);
    struct Case {
        std::string dir;
        // The suffix "DIRECTORY" is a special word that selects subdirectories instead of name
        // endings. With an ordinary suffix a matching directory is listed too, so sub1.vlf appears
        // both ways.
        const char *suffix;
        std::vector<std::string> want;
    } cases[] = {
        {dir, ".vlf", {".vlf", "C.vlf", "a.vlf", "b.vlf", "sub1.vlf"}},
        {"\"" + dir + "\"", ".vlf", {".vlf", "C.vlf", "a.vlf", "b.vlf", "sub1.vlf"}},  // quoted
        {dir, "DIRECTORY", {"sub1.vlf", "sub2"}},
        {dir, ".none", {}},
    };
    for (const Case &c : cases) {
        char *names[16];
        int count = -1;
        // Zero means failure, so an existing directory without a match must return something else
        // while its count is 0.
        EXPECT_NE(get_dir_listing(c.dir.c_str(), names, &count, c.suffix, 16), 0) << c.suffix;
        // ASSERT, because the loop below uses count to index both names and want.
        ASSERT_EQ(count, int(c.want.size())) << c.suffix;
        for (int i = 0; i < count; i++) {
            EXPECT_EQ(names[i], c.want[i]);
            // The caller owns each listed name and releases it with free.
            std::free(names[i]);
        }
    }
    char *names[2];
    // Starting at -1 shows that the 0 expected below was stored by the failing call.
    int count = -1;
    EXPECT_EQ(get_dir_listing(path("missing").c_str(), names, &count, ".vlf", 2), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(get_dir_listing(nullptr, names, &count, ".vlf", 2), 0);
    // A full array stops the listing instead of overrunning it.
    EXPECT_EQ(get_dir_listing(dir.c_str(), names, &count, ".vlf", 2), 2);
    ASSERT_EQ(count, 2);
    // The two names kept are the first in byte order, not whichever two the directory happened to
    // deliver first.
    EXPECT_STREQ(names[0], ".vlf");
    EXPECT_STREQ(names[1], "C.vlf");
    std::free(names[0]);
    std::free(names[1]);
}

TEST_F(UtilFiles, AtomicWriteReplacesWholeFilesOnly)
{
    const std::string p = path("out.vlb");
    const std::string text = "$coord 0.529177\n$end\n";
    ASSERT_EQ(write_file_atomic(p.c_str(), text.data(), text.size()), 1);
    EXPECT_EQ(slurp(p), text);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    // With a mask of 022 the expected mode is 0666 & ~022 = 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    // Replacing keeps the mode and leaves no temporary file behind.
    chmod(p.c_str(), 0640);
    std::string big(300000, 'z');
    ASSERT_EQ(write_file_atomic(p.c_str(), big.data(), big.size()), 1);
    EXPECT_EQ(slurp(p), big);
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    char *names[8];
    int count = 0;
    get_dir_listing(dir.c_str(), names, &count, "", 8);
    EXPECT_EQ(count, 1);
    for (int i = 0; i < count; i++) std::free(names[i]);
    // Through a symbolic link the target is replaced and the link kept.
    symlink(p.c_str(), path("link.vlb").c_str());
    ASSERT_EQ(write_file_atomic(path("link.vlb").c_str(), "L", 1), 1);
    EXPECT_EQ(slurp(p), "L");
    struct stat lst;
    // stat would follow the link and describe the target; lstat describes the link itself.
    ASSERT_EQ(lstat(path("link.vlb").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    // A failed write keeps what was there.
    EXPECT_EQ(write_file_atomic(path("nodir/x").c_str(), "y", 1), 0);
    EXPECT_EQ(write_file_atomic(dir.c_str(), "y", 1), 0);  // a directory is not replaced
    if (geteuid() != 0) {
        // Only the directory's mode changes here: replacing a file needs a new entry in its
        // directory, so the write must fail and leave the old text.
        chmod(dir.c_str(), 0555);
        EXPECT_EQ(write_file_atomic(p.c_str(), "new", 3), 0);
        chmod(dir.c_str(), 0755);
        EXPECT_EQ(slurp(p), "L");
    }
}

}  // namespace
