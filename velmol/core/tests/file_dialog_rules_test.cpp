// Rules of the file chooser that need no display: the kinds, the extension
// rule, the proposed name, the start folder and the accept step.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "velmol/core/file_dialog_rules.h"

using namespace velmol;

// Drives the chooser's rules with tables of cases and temporary folders. A kind number selects a
// record of filters and types, and the type list decides which extension a saved name gets. The
// last folder is state shared across the process: taking a proposed name, opening a dialog and
// accepting a choice can all change it, so the tests that use it set it themselves and empty it at
// the end. Tests that change PWD or the working directory put them back, because others in the
// same process depend on them.
TEST(FileChooserKinds, TitlesButtonsFiltersAndTypeLists)
{
    struct kind_case {
        int kind;
        const char *title;
        int action;
        const char *accept;
        int filters;
        int types;
        const char *first_filter;
    } cases[] = {
        {0, "Open", FD_OPEN, "gtk-open", 12, 0, "*.vlb"},
        {1, "Open", FD_OPEN, "gtk-open", 15, 0, "*.out"},
        {3, "Save As", FD_SAVE, "gtk-save", 5, 4, "*.vlb"},  // with the Z-matrix
        {4, "Save As", FD_SAVE, "gtk-ok", 2, 1, "*.inp"},
        {5, "Import", FD_OPEN, "gtk-open", 12, 0, "*.inp"},
        {6, "Select Input File", FD_OPEN, "gtk-open", 2, 0, "*.inp"},
        {7, "Capture", FD_SAVE, "gtk-save", 2, 1, "*.jpg"},
        {8, "Movie", FD_SAVE, "gtk-save", 2, 0, "*.avi"},
        {9, "Export", FD_SAVE, "gtk-save", 4, 3, "*.coord"},
        {10, "Select Directory", FD_FOLDER, "gtk-open", 0, 0, nullptr},
    };
    for (const kind_case &c : cases) {
        SCOPED_TRACE(c.kind);
        const file_dialog_kind *k = file_dialog_kind_info(c.kind);
        ASSERT_NE(k, nullptr);
        EXPECT_STREQ(k->title, c.title);
        EXPECT_EQ(k->action, c.action);
        EXPECT_STREQ(k->accept, c.accept);
        EXPECT_EQ(k->nr_filters, c.filters);
        EXPECT_EQ(k->nr_types, c.types);
        // The folder kind has no filters, and index c.filters - 1 would then lie before the array.
        if (c.filters) {
            EXPECT_STREQ(k->filters[0].pattern, c.first_filter);
            EXPECT_STREQ(k->filters[c.filters - 1].name, "All files");
            EXPECT_STREQ(k->filters[c.filters - 1].pattern, "*.*");
        }
        // the type list is the filters without "All files"
        for (int i = 0; i < c.types; i++) {
            EXPECT_STREQ(k->type_names[i], k->filters[i].name);
            // Adding 1 skips the star: *.vlb gives .vlb, the form that append_default_ext takes.
            EXPECT_STREQ(k->extensions[i], k->filters[i].pattern + 1);
        }
    }
}

TEST(AppendDefaultExt, KeptReplacedOrAppended)
{
    // Order matters: the first entry is the default when no type was chosen, which is why /d/mol
    // becomes /d/mol.vlb.
    const char *const build_exts[] = {".vlb", ".coord", ".inp"};
    struct ext_case {
        const char *path;
        const char *chosen;
        const char *expected;
    } cases[] = {
        {"/d/mol.coord", nullptr, "/d/mol.coord"},
        {"/d/mol.zmat", nullptr, "/d/mol.vlb"},
        {"/d/mol", nullptr, "/d/mol.vlb"},
        {"/d/mol.txt", nullptr, "/d/mol.vlb"},
        {"/d/mol.txt", ".inp", "/d/mol.inp"},
        {"/d/mol.inp", ".coord", "/d/mol.inp"},   // already one of the types
        {"/d.v2/mol", nullptr, "/d.v2/mol.vlb"},  // a dot in the folder is no extension
        {"/d/.hidden", nullptr, "/d/.vlb"},
    };
    for (const ext_case &c : cases) {
        SCOPED_TRACE(c.path);
        char buf[64];
        std::strcpy(buf, c.path);
        EXPECT_EQ(append_default_ext(3, build_exts, buf, sizeof buf, c.chosen), 0);
        EXPECT_STREQ(buf, c.expected);
    }
    // The result needs 11 bytes, 6 for the path, 4 for .vlb and 1 for the nul, but the buffer has
    // 8. The call fails and leaves the path as it was instead of cutting it.
    char small[8] = "/d/mol";
    EXPECT_EQ(append_default_ext(3, build_exts, small, sizeof small, nullptr), -1);
    EXPECT_STREQ(small, "/d/mol");
}

// The folder is dropped and only the part after the last dot is exchanged, so a.b.inp keeps its
// a.b.
TEST(FileTypeChange, NameTakesTheChosenExtension)
{
    EXPECT_EQ(file_type_changed_name("/data/water.inp", ".coord"), "water.coord");
    EXPECT_EQ(file_type_changed_name("water", ".zmat"), "water.zmat");
    EXPECT_EQ(file_type_changed_name("/data/a.b.inp", ".coord"), "a.b.coord");
}

TEST(ProposedName, DirectoryPartBecomesTheLastFolder)
{
    set_file_dialog_last_folder("/start");
    char name[64] = "x.vlb";
    // The buffer is edited in place: the folder part is cut off and stored as the last folder. A
    // bare name, or one under ./, leaves the stored folder alone.
    file_dialog_take_name(name);
    EXPECT_STREQ(name, "x.vlb");
    EXPECT_EQ(file_dialog_last_folder(), "/start");
    std::strcpy(name, "./x.vlb");
    file_dialog_take_name(name);
    EXPECT_STREQ(name, "x.vlb");
    EXPECT_EQ(file_dialog_last_folder(), "/start");
    std::strcpy(name, "/data/jobs/water.inp");
    file_dialog_take_name(name);
    EXPECT_STREQ(name, "water.inp");
    EXPECT_EQ(file_dialog_last_folder(), "/data/jobs");
    std::strcpy(name, "dir/sub/x.vlb");
    file_dialog_take_name(name);
    EXPECT_STREQ(name, "x.vlb");
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // A relative folder is made absolute against the working directory. The test does not create
    // dir/sub, so the name is taken without the folder having to exist.
    EXPECT_EQ(file_dialog_last_folder(), std::string(cwd) + "/dir/sub");
    // A null name has to be tolerated.
    file_dialog_take_name(nullptr);
    set_file_dialog_last_folder("");
}

// A relative proposed name is taken in the working directory by the name
// the shell gave it ($PWD through a link), and by its real path when $PWD
// names another directory.
TEST(ProposedName, RelativeNamesAreTakenInTheShellsWorkingDirectory)
{
    char tmpl[] = "/tmp/vel-fc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string real = tmpl, link = real + "-link";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    const char *old_pwd = std::getenv("PWD");
    // The value is copied because a later setenv may invalidate the pointer getenv returned.
    std::string saved = old_pwd ? old_pwd : "";
    ASSERT_EQ(chdir(link.c_str()), 0);
    // getcwd() reports the real path, so PWD is the only place that still holds the link's name.
    // Both lead to the same directory, and the link's name is then preferred.
    setenv("PWD", link.c_str(), 1);
    char name[64] = "sub/x.vlb";
    file_dialog_take_name(name);
    EXPECT_STREQ(name, "x.vlb");
    EXPECT_EQ(file_dialog_last_folder(), link + "/sub");
    // / exists but is not the working directory, so PWD is disregarded and the path comes from the
    // system.
    setenv("PWD", "/", 1);
    std::strcpy(name, "sub/y.vlb");
    file_dialog_take_name(name);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // Compared with getcwd() and not with real, since /tmp can itself be a link on some systems.
    EXPECT_EQ(file_dialog_last_folder(), std::string(here) + "/sub");
    ASSERT_EQ(chdir(old_cwd), 0);
    setenv("PWD", saved.c_str(), 1);
    unlink(link.c_str());
    rmdir(real.c_str());
    set_file_dialog_last_folder("");
}

// A dialog opens in the last folder while it exists, else in the start
// folder, which becomes the last folder.
TEST(OpenFolder, LastFolderWhileItExistsElseTheStartFolder)
{
    char tmpl[] = "/tmp/vel-fc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    const char *old_pwd = std::getenv("PWD");
    std::string saved = old_pwd ? old_pwd : "";
    setenv("PWD", dir.c_str(), 1);
    // / exists, so it is returned even though PWD names another folder.
    set_file_dialog_last_folder("/");
    EXPECT_EQ(file_dialog_open_folder(), "/");
    set_file_dialog_last_folder(dir + "/gone");
    EXPECT_EQ(file_dialog_open_folder(), dir);
    EXPECT_EQ(file_dialog_last_folder(), dir);
    // An empty last folder counts as none and leads to the start folder as well.
    set_file_dialog_last_folder("");
    EXPECT_EQ(file_dialog_open_folder(), dir);
    setenv("PWD", saved.c_str(), 1);
    rmdir(dir.c_str());
    set_file_dialog_last_folder("");
}

TEST(StartFolder, PwdMadeWhenMissingElseHome)
{
    char tmpl[] = "/tmp/vel-fc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl, fresh = dir + "/made";
    const char *old_pwd = std::getenv("PWD");
    std::string saved = old_pwd ? old_pwd : "";
    setenv("PWD", dir.c_str(), 1);
    EXPECT_EQ(file_dialog_start_folder(), dir);
    // Only the last component is missing, so the call creates the folder and returns it.
    setenv("PWD", fresh.c_str(), 1);
    EXPECT_EQ(file_dialog_start_folder(), fresh);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // The mask drops the file type bits; 0700 gives access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Here the parents are missing too, and a single mkdir cannot make the path, so the home
    // folder is the answer. The comparison needs HOME to be set.
    setenv("PWD", (dir + "/no/such/parent").c_str(), 1);
    EXPECT_EQ(file_dialog_start_folder(), std::getenv("HOME"));
    setenv("PWD", saved.c_str(), 1);
    // The inner folder goes first, since rmdir refuses one that is not empty.
    rmdir(fresh.c_str());
    rmdir(dir.c_str());
}

TEST(Accept, ExtensionRuleOfTheSaveKindsAndTheFolderRemembered)
{
    // ext is the type picked in the dialog, or null. It matters only when the name does not
    // already end in one of the kind's types: water.inp stays although .coord is picked, while
    // water becomes water.zmat.
    struct accept_case {
        int kind;
        const char *chosen;
        const char *ext;
        const char *expected;
    } cases[] = {
        {7, "/shots/shot", nullptr, "/shots/shot.jpg"}, {3, "/m/mol.coord", nullptr, "/m/mol.coord"},
        {3, "/m/mol.zmat", nullptr, "/m/mol.zmat"},  // the builder saves Z-matrices too
        {3, "/m/mol.txt", nullptr, "/m/mol.vlb"},       {3, "/m/mol", ".zmat", "/m/mol.zmat"},
        {9, "/m/water.inp", ".coord", "/m/water.inp"},  {9, "/m/water", ".zmat", "/m/water.zmat"},
        {8, "/m/movie", nullptr, "/m/movie"},  // no type list: as chosen
        {1, "/m/job.out", nullptr, "/m/job.out"},
    };
    for (const accept_case &c : cases) {
        SCOPED_TRACE(c.chosen);
        char path[64];
        ASSERT_EQ(file_dialog_accept(c.kind, c.chosen, "/accepted/here", c.ext, path, sizeof path), 0);
        EXPECT_STREQ(path, c.expected);
        // The remembered folder is the one passed to the call, not the one cut from the chosen
        // path: /shots/shot still leaves /accepted/here.
        EXPECT_EQ(file_dialog_last_folder(), "/accepted/here");
    }
    // With .jpg added the path needs 16 bytes, so 6 are too few and the call reports -1.
    char tiny[6];
    EXPECT_EQ(file_dialog_accept(7, "/shots/shot", "/shots", nullptr, tiny, sizeof tiny), -1);
    set_file_dialog_last_folder("");
}
