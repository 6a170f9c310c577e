// Basis-set catalogue: order, values of top-level and sub-directory files,
// the fallback directory, and the name normaliser.
#include "quickdeck/basis_catalogue.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "quickdeck/tests/qd_test_util.h"
#include "quickdeck/deck_writers.h"
#include "quickdeck/job_rules.h"

using namespace quickdeck;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// The directory is spelled out here and not built from kDefaultBasisDir, so a change to the
// wording or to the path in the program makes MissingDirectoryFallsBack fail.
const std::string kFallbackMessage =
    "VEL_BASDIR environmental variable is not set to a valid directory!\n"
    "Trying default VEL_BASDIR /usr/local/share/VEL/BASDIR\n";

// Sets VEL_BASDIR for one test and restores it afterwards.
struct basdir_env {
    // Keeps a variable that was not set apart from one set to an empty string, so that the
    // destructor unsets the first and restores the second.
    bool had;
    std::string old;
    // A null value unsets the variable for the test; an empty string would still leave it set.
    explicit basdir_env(const char *value)
    {
        const char *o = getenv("VEL_BASDIR");
        had = o != nullptr;
        // Copied at once, because the pointer from getenv may no longer be valid after the setenv
        // or unsetenv below.
        if (had) old = o;
        if (value)
            setenv("VEL_BASDIR", value, 1);
        else
            unsetenv("VEL_BASDIR");
    }
    ~basdir_env()
    {
        if (had)
            setenv("VEL_BASDIR", old.c_str(), 1);
        else
            unsetenv("VEL_BASDIR");
    }
};

// Makes an empty file. That is enough for the catalogue tests, which check labels and values taken
// from names and paths; a sub-directory has to be made before a file is put in it.
void touch(const std::string &path)
{
    qdtest::write_file(path, "");
}

}  // namespace

// Six of the eight files are listed, after an empty first entry, which makes 7. notes.txt is left
// out, and so is 6-31g.BAS, since the extension is matched with its case; otherwise 6-31g would
// appear twice.
TEST(BasisCatalogue, OrderOfTheExample)
{
    qdtest::scratch s;
    for (const char *n : {"sto-3g.bas", "6-31g.bas", "6-311g.bas", "cc-pvdz.bas", "6-31gd.bas", "6-31+g.bas",
                          "6-31g.BAS", "notes.txt"})
        touch(s.path(n));
    basdir_env env(s.dir.c_str());
    basis_catalogue cat;
    CaptureStderr();
    EXPECT_EQ(get_basis_listing(cat), s.dir);
    EXPECT_EQ(GetCapturedStderr(), "");
    const std::vector<std::string> labels = {"", "6-31g", "6-31+g", "6-311g", "6-31gd", "cc-pvdz", "sto-3g"};
    EXPECT_EQ(cat.basis_labels, labels);
    // For a file at the top level the value is the label itself, not a path.
    EXPECT_EQ(cat.basies_o, labels);
    EXPECT_EQ(cat.basis_labels_num, 7);
}

// Files from sub-directories follow the top-level ones and have their full path as value, while
// the label is the bare name. Only the final .bas is removed, so a.b.bas becomes a.b. Although pol
// is made before extra, the files of extra come first.
TEST(BasisCatalogue, SubDirectoriesGiveBasisFiles)
{
    qdtest::scratch s;
    touch(s.path("6-31g.bas"));
    mkdir(s.path("pol").c_str(), 0700);
    mkdir(s.path("extra").c_str(), 0700);
    touch(s.path("extra/6-31g.bas"));
    touch(s.path("extra/a.b.bas"));
    touch(s.path("pol/cc-pvtz.bas"));
    basdir_env env(s.dir.c_str());
    basis_catalogue cat;
    get_basis_listing(cat);
    const std::vector<std::string> labels = {"", "6-31g", "6-31g", "a.b", "cc-pvtz"};
    const std::vector<std::string> values = {"", "6-31g", s.dir + "/extra/6-31g.bas",
                                             s.dir + "/extra/a.b.bas", s.dir + "/pol/cc-pvtz.bas"};
    EXPECT_EQ(cat.basis_labels, labels);
    EXPECT_EQ(cat.basies_o, values);
    // A shared label takes the earlier (top-level) value.
    EXPECT_EQ(basis_value(cat, "6-31g"), "6-31g");

    // Chosen in the form, a sub-directory file is named as a basis file.
    auto m = qdtest::fresh_model();
    form_state f;
    form_init(f, &cat, true);
    form_set_basis(f, *m, "cc-pvtz");
    std::string deck;
    // The setter was given the label cc-pvtz and stored the path behind it; the writer then turns
    // a value ending in .bas into BASIS FILE with quotes.
    generate_output_vel(deck, *m, 0);
    EXPECT_EQ(deck, "GEOM=VLB FILE=\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nBASIS FILE=\"" + s.dir +
                        "/pol/cc-pvtz.bas\"");
}

TEST(BasisCatalogue, EmptyDirectoryHasOnlyTheEmptyEntry)
{
    qdtest::scratch s;
    basdir_env env(s.dir.c_str());
    basis_catalogue cat;
    get_basis_listing(cat);
    EXPECT_EQ(cat.basis_labels, std::vector<std::string>{""});
    EXPECT_EQ(cat.basies_o, std::vector<std::string>{""});
    EXPECT_EQ(cat.basis_labels_num, 1);
}

TEST(BasisCatalogue, MissingDirectoryFallsBack)
{
    qdtest::scratch s;
    touch(s.path("plain"));
    // Three ways to have no usable directory: the variable unset, a path to a regular file, and a
    // path that does not exist.
    for (const char *value : {static_cast<const char *>(nullptr), "plain", "/no/such/dir"}) {
        // The word "plain" stands for the file in the scratch directory, whose path is known only
        // at run time. The null test comes first because a std::string must not be made from a
        // null pointer.
        std::string v = value && std::string(value) == "plain" ? s.path("plain") : value ? value : "";
        basdir_env env(value ? v.c_str() : nullptr);
        basis_catalogue cat;
        CaptureStderr();
        EXPECT_EQ(get_basis_listing(cat), kDefaultBasisDir);
        EXPECT_EQ(GetCapturedStderr(), kFallbackMessage);
        // The machine running the test may or may not have basis files in the default directory,
        // so only the empty first entry can be checked. ASSERT stops the test before index 0 of an
        // empty vector is read.
        ASSERT_GE(cat.basis_labels_num, 1);
        EXPECT_EQ(cat.basis_labels[0], "");
    }
}

TEST(BasisCatalogue, SortOrder)
{
    std::vector<std::string> names = {"sto-3g.bas",  "6-31g.bas",  "6-311g.bas",
                                      "cc-pvdz.bas", "6-31gd.bas", "6-31+g.bas"};
    sort_string_array_alpha_length(names);
    const std::vector<std::string> order = {"6-31g.bas",  "6-31+g.bas",  "6-311g.bas",
                                            "6-31gd.bas", "cc-pvdz.bas", "sto-3g.bas"};
    EXPECT_EQ(names, order);
}

// The key drops directories, the .bas ending and punctuation, and lowers the case. One star
// becomes d and two become dp, so 6-31G** and 6-31G(d,p) share the key 631gdp.
TEST(BasisCatalogue, NormalisedNames)
{
    struct row {
        const char *name, *key;
    } rows[] = {
        {"6-31G**", "631gdp"},
        {"6-31G(d,p)", "631gdp"},
        {"6-31G*", "631gd"},
        {"pol/cc-pVDZ.bas", "ccpvdz"},
        {"extra/pol/x.bas", "x"},
        {"/a/b/Def2-SVP", "def2svp"},
        {"*", "d"},
        {"", ""},
    };
    for (const row &r : rows) EXPECT_EQ(normalize_basis_name(r.name), r.key) << r.name;
}

TEST(BasisCatalogue, UnknownLabelGivesNoBasis)
{
    basis_catalogue cat;
    cat.basis_labels = {"", "sto-3g"};
    cat.basies_o = {"", "sto-3g"};
    // The lists are filled by hand here, so the count must be set to match them.
    cat.basis_labels_num = 2;
    EXPECT_EQ(basis_value(cat, ""), "");
    CaptureStdout();
    EXPECT_EQ(basis_value(cat, "def2"), "");
    // The text is dropped on purpose: the test fixes the empty result, not what a failed lookup
    // prints.
    GetCapturedStdout();
}
