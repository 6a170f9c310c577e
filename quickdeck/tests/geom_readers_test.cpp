// Command line, build-file and deck geometry readers, start-up decisions.
#include "quickdeck/geom_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "quickdeck/tests/qd_test_util.h"
#include "quickdeck/deck_writers.h"

using namespace quickdeck;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Both command lines that lack a file name must print exactly this text, the blank line at its end
// included, because the tests compare the whole of standard output.
const char *kUsage =
    "Usage: quickdeck <file_name.vlb> [<file_name.inp>]  or \n"
    "       quickdeck -none            <file_name.inp>\n\n";

// Runs parse_arguments with standard output captured, so that a usage message ends up in *out and
// not in the test log. The expected result is 0 even when the usage is printed, so a caller that
// wants to tell the cases apart has to look at the text or at the has_ flags. A c_str() of a
// temporary is fine as an argument: it lives until the end of the full expression, which covers
// the parsing.
deck_files parse(std::vector<const char *> args, std::string *out = nullptr)
{
    deck_files f;
    CaptureStdout();
    EXPECT_EQ(parse_arguments(int(args.size()), args.data(), f), 0);
    std::string o = GetCapturedStdout();
    if (out) *out = o;
    return f;
}

// What start-up writes on standard output when it opens no form.
std::string refused_startup(std::vector<const char *> args)
{
    // A fresh model for each call keeps atoms from an earlier read out of the start-up under test.
    auto m = qdtest::fresh_model();
    deck_files f;
    CaptureStdout();
    CaptureStderr();
    // Result 0 means that no form is to be opened; the StartUp test below expects 1 for the
    // command lines that open one.
    EXPECT_EQ(start_quickdeck(int(args.size()), args.data(), *m, f), 0);
    // The readers' messages are dropped here, but the capture still has to be ended: the test
    // library allows one capture of a stream at a time, and the next CaptureStderr would abort.
    GetCapturedStderr();
    return GetCapturedStdout();
}

}  // namespace

// Goes through the accepted forms in turn. No argument and a lone "-none" both print the usage and
// set neither flag; "-none" with a deck name prints nothing and leaves has_vlb unset. An argument
// after the two file names does not displace either of them.
TEST(CommandLine, Forms)
{
    std::string out;
    deck_files f = parse({"quickdeck"}, &out);
    EXPECT_EQ(out, kUsage);
    EXPECT_FALSE(f.has_vlb);
    EXPECT_FALSE(f.has_inp);

    f = parse({"quickdeck", "-none"}, &out);
    EXPECT_EQ(out, kUsage);
    EXPECT_FALSE(f.has_vlb || f.has_inp);

    f = parse({"quickdeck", "-none", "y.inp"}, &out);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(f.has_vlb);
    EXPECT_EQ(f.inp_file, "y.inp");

    f = parse({"quickdeck", "x.vlb", "y.inp", "z"}, &out);
    EXPECT_EQ(f.vlb_file, "x.vlb");
    EXPECT_EQ(f.inp_file, "y.inp");
}

// When the command line names no deck, the build file reader derives the name from its own path:
// x.vlb gives x.inp in the same directory. A deck named on the command line is kept as given.
TEST(BuildFileReader, CurrentDeckAndName)
{
    qdtest::scratch s;
    qdtest::write_file(s.path("x.vlb"), "$coord 1.0\n0 0 0 C\n$end\n");
    auto m = qdtest::fresh_model();
    deck_files f = parse({"quickdeck", s.path("x.vlb").c_str()});
    ASSERT_EQ(read_vlb_geom(f.vlb_file.c_str(), *m, f), 0);
    EXPECT_EQ(f.input_file_name, s.path("x.inp"));
    EXPECT_EQ(f.vlb_file, s.path("x.vlb"));
    // The model keeps the bare file name without its directory, while vlb_file keeps the full
    // path.
    EXPECT_EQ(m->geom_file_name, "x.vlb");
    EXPECT_EQ(m->Geom_ATOMS, 1);
    // Symbols are stored in lower case whatever the file holds, so "C" comes back as "c".
    EXPECT_EQ(m->AtSymb[0], "c");

    f = parse({"quickdeck", s.path("x.vlb").c_str(), "other.inp"});
    ASSERT_EQ(read_vlb_geom(f.vlb_file.c_str(), *m, f), 0);
    EXPECT_EQ(f.input_file_name, "other.inp");
}

// The extension has to be exactly ".vlb" at the end of the name: upper case, a further suffix and
// a bare "-" are refused before the contents matter. A name that passes this check but cannot be
// read gets a different message.
TEST(BuildFileReader, RefusedNames)
{
    qdtest::scratch s;
    for (std::string name : {"X.VLB", "x.vlb.bak", "-"}) {
        std::string path = name == "-" ? name : s.path(name);
        // The contents are a valid build file, so the refusal can only come from the name. For "-"
        // no file is made, since the string itself is what is passed on.
        if (name != "-") qdtest::write_file(path, "$coord 1.0\n0 0 0 C\n");
        auto m = qdtest::fresh_model();
        deck_files f;
        CaptureStderr();
        EXPECT_EQ(read_vlb_geom(path.c_str(), *m, f), -1) << name;
        EXPECT_EQ(GetCapturedStderr(), "Invalid extension.  Unable to open " + path + " file.\n");
    }
    auto m = qdtest::fresh_model();
    deck_files f;
    CaptureStderr();
    EXPECT_EQ(read_vlb_geom(s.path("missing.vlb").c_str(), *m, f), -1);
    EXPECT_EQ(GetCapturedStderr(), "Ubable to open " + s.path("missing.vlb") + " file.\n");
    // A directory of that name is no build file either, and is said to be one.
    std::filesystem::create_directory(s.path("dir.vlb"));
    CaptureStderr();
    EXPECT_EQ(read_vlb_geom(s.path("dir.vlb").c_str(), *m, f), -1);
    EXPECT_EQ(GetCapturedStderr(), s.path("dir.vlb") + " is not read: it is a directory.\nUbable to open " +
                                       s.path("dir.vlb") + " file.\n");
}

// Each coordinate is stored as the file's number times the section's factor times the Angstrom to
// bohr constant. A first section without a readable factor counts as 1, but a later "$coord" with
// none keeps the factor before it: in the last row the sections read 2.0, 0.5 and nothing, and the
// third atom still comes out at 0.5 * ang.
TEST(BuildFileReader, ScalesAndSections)
{
    qdtest::scratch s;
    const double ang = 1.88972666351;
    struct row {
        const char *text;
        // Only z is listed because the atoms in the rows lie on the z axis. The first value goes
        // through 0.529177f since the factor is held in single precision; the plain double differs
        // from it by far more than EXPECT_DOUBLE_EQ tolerates.
        std::vector<double> z;  // bohr
    } rows[] = {
        {"$coord 0.529177\n0.0 0.0 1.0 H\n", {1.0 * double(0.529177f) * ang}},
        {"$coord\n0.0 0.0 1.0 H\n", {ang}},
        {"$coord x\n0.0 0.0 1.0 H\n", {ang}},
        // Two sections, each under its own factor; the "$" line that ends the
        // first is examined again; lines outside a section are skipped.
        {"$coord 2.0\n0 0 1 H\n$coord 0.5\n0 0 1 H\n$end\nstray\n0 0 9 H\n$coord \n0 0 1 H\n",
         {2.0 * ang, 0.5 * ang, 0.5 * ang}},
    };
    for (const row &r : rows) {
        qdtest::write_file(s.path("a.vlb"), r.text);
        auto m = qdtest::fresh_model();
        deck_files f;
        ASSERT_EQ(read_vlb_geom(s.path("a.vlb").c_str(), *m, f), 0) << r.text;
        // Has to be an ASSERT: the loop below indexes XNuc by the expected count and would run
        // past its end if an atom were missing.
        ASSERT_EQ(m->Geom_ATOMS, int(r.z.size())) << r.text;
        for (size_t i = 0; i < r.z.size(); i++) EXPECT_DOUBLE_EQ(m->XNuc[i][2], r.z[i]) << r.text;
    }
}

TEST(BuildFileReader, ShortLineIsSkippedWithMessage)
{
    qdtest::scratch s;
    // The first atom line has three fields where four are needed, so it is reported and passed
    // over while the read still succeeds. The second has extra fields after the symbol, and these
    // are ignored.
    qdtest::write_file(s.path("a.vlb"), "$coord 1.0\n1 2 H\n1 2 3 Cl sybyl uff\n");
    auto m = qdtest::fresh_model();
    deck_files f;
    CaptureStderr();
    ASSERT_EQ(read_vlb_geom(s.path("a.vlb").c_str(), *m, f), 0);
    EXPECT_EQ(GetCapturedStderr(), "Input error on line:\n 1 2 H\n");
    ASSERT_EQ(m->Geom_ATOMS, 1);
    EXPECT_EQ(m->AtSymb[0], "cl");
}

// Coordinates the suite's number reader refuses (not a number, infinite,
// beyond a double, hexadecimal, trailing letters) refuse the whole build
// file: skipping the atom would write a deck with an atom missing.
TEST(BuildFileReader, RefusedNumbersRefuseTheFile)
{
    qdtest::scratch s;
    // The last three entries test the factor instead of an atom. 1e39 fits a double but not a
    // float, whose largest value is about 3.4e38, and the factor is held as a float; 1e400 fits
    // neither.
    const char *lines[] = {"nan 0 0 H",  "0 -inf 0 H",   "0 0 1e400 H", "0x1p0 0 0 H", "0 0 Infinity H",
                           "1.5x 0 0 H", "$coord 0x1p1", "$coord 1e39", "$coord 1e400"};
    for (const char *bad : lines) {
        // An entry starting with "$" becomes the section line itself, followed by a good atom. Any
        // other entry is placed after a good header and a good atom, so the refusal has to come
        // even when something was already read.
        std::string text = bad[0] == '$' ? std::string(bad) + "\n0 0 1 H\n"
                                         : std::string("$coord 1.0\n0 0 0 O\n") + bad + "\n";
        qdtest::write_file(s.path("a.vlb"), text);
        auto m = qdtest::fresh_model();
        deck_files f;
        CaptureStderr();
        EXPECT_EQ(read_vlb_geom(s.path("a.vlb").c_str(), *m, f), -1) << bad;
        EXPECT_EQ(GetCapturedStderr(), std::string("Input error on line:\n ") + bad + "\n");
    }
    // and start-up ends with its message instead of opening the form
    std::string path = s.path("a.vlb");
    EXPECT_EQ(refused_startup({"quickdeck", path.c_str()}), "Cannot read the " + path + " file!\n");
}

// Coordinates a double holds but no deck can carry (the Pople deck's
// distances would read "inf") are refused by both readers like nan, after
// the section's factor or the deck's unit; a large molecule is not.
TEST(GeometryReaders, HugeCoordinatesAreRefused)
{
    qdtest::scratch s;
    const double ang = 1.88972666351;
    // The rows close in on the limit from both sides: 999999 Angstrom passes and -1.000001e6 does
    // not, so the magnitude counts and not the sign. The limit applies to the scaled value: 1.9e6
    // under a factor of 0.5 is 950000, and 1.8e6 bohr is about 952519 Angstrom, so both pass
    // although the written numbers exceed a million.
    struct row {
        const char *file;  // ".vlb" or ".inp"
        const char *head;  // the $coord or GEOM line
        const char *atom;  // the second atom
        bool refused;
    } rows[] = {
        {".vlb", "$coord 1.0", "0 0 1e308 H", true},     {".vlb", "$coord 1.0", "-1e300 0 0 H", true},
        {".vlb", "$coord 1.0", "0 1.5e6 0 H", true},     {".vlb", "$coord 1e30", "0 0 1 H", true},
        {".vlb", "$coord 0.5", "0 0 1.9e6 H", false},    {".vlb", "$coord 1.0", "0 -1e5 0 H", false},
        {".inp", "GEOM=VEL", "h 0 0 1e300", true},       {".inp", "GEOM=VEL", "2 h 1e308 0 0", true},
        {".inp", "GEOM=VEL BOHR", "h 0 -1e308 0", true}, {".inp", "GEOM=VEL", "h 0 0 -1.000001e6", true},
        {".inp", "GEOM=VEL", "h 0 0 999999", false},     {".inp", "GEOM=VEL BOHR", "h 0 0 1.8e6", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.head) + " / " + r.atom);
        bool vlb = std::string(r.file) == ".vlb";
        std::string path = s.path(std::string("g") + r.file);
        // The two formats order an atom line differently: a build file has the coordinates before
        // the symbol, a deck has the symbol first. The good atom at the origin makes the tested
        // one the second, which is why XNuc[1] is examined below.
        qdtest::write_file(path, vlb ? std::string(r.head) + "\n0 0 0 O\n" + r.atom + "\n"
                                     : std::string(r.head) + "\nO 0 0 0\n" + r.atom + "\n");
        auto m = qdtest::fresh_model();
        deck_files f;
        CaptureStderr();
        int got = vlb ? read_vlb_geom(path.c_str(), *m, f) : read_inp_geom(path.c_str(), *m, f);
        std::string err = GetCapturedStderr();
        if (r.refused) {
            EXPECT_EQ(got, -1);
            EXPECT_EQ(err, std::string("Input error on line:\n ") + r.atom + "\n");
            // After a refusal there is no usable geometry to check, so the rest of the loop body
            // is for accepted rows only.
            continue;
        }
        EXPECT_EQ(got, 0) << err;
        ASSERT_EQ(m->Geom_ATOMS, 2);
        double far = 0;
        // Takes the largest magnitude of the three coordinates, because the rows put the big
        // number on different axes and with either sign.
        for (double v : m->XNuc[1]) far = std::max(far, std::fabs(v));
        // within the limit, in Angstrom, after the factor or the unit
        EXPECT_LE(far, kMaxCoordinate * ang);
        // The smallest accepted row is 1e5 Angstrom. This lower bound shows that the large value
        // was really stored and not cut down or zeroed; the 0.9 leaves room for rounding.
        EXPECT_GT(far, 1e5 * ang * 0.9);
        std::string pople;
        generate_output_pople(pople, *m);
        EXPECT_EQ(pople.find("inf"), std::string::npos) << pople;
    }
    // A file that was refused opens no form.
    qdtest::write_file(s.path("g.vlb"), "$coord 1.0\n0 0 0 O\n0 0 1e300 H\n");
    std::string path = s.path("g.vlb");
    EXPECT_EQ(refused_startup({"quickdeck", path.c_str()}), "Cannot read the " + path + " file!\n");
}

TEST(BuildFileReader, LongSymbolIsRefused)
{
    qdtest::scratch s;
    // Three letters are one too many. Unlike a line with too few fields, which is skipped, this
    // refuses the whole file.
    qdtest::write_file(s.path("a.vlb"), "$coord 1.0\n0 0 0 Xyz\n");
    auto m = qdtest::fresh_model();
    deck_files f;
    CaptureStderr();
    EXPECT_EQ(read_vlb_geom(s.path("a.vlb").c_str(), *m, f), -1);
    EXPECT_NE(GetCapturedStderr().find("longer than two characters"), std::string::npos);
}

// A NUL byte in a symbol field cut the symbol at it: the atom got no
// element, and the deck written from it lost the atom when read back.
// Both readers refuse such a line with a message.
TEST(BuildFileReader, SymbolHoldingANulByteIsRefused)
{
    qdtest::scratch s;
    using namespace std::string_literals;
    const struct {
        const char *name, *ext;
        // Held as std::string and written with the s suffix, which takes the literal's full
        // length. Built from a plain literal, the text would end at the NUL and the file would
        // lack the very byte under test.
        std::string text;
    } cases[] = {
        {"build file, NUL before the symbol", ".vlb", "$coord 1.0\n0 0 0 O\n0 0 1 \0H\n$end\n"s},
        {"build file, NUL after the symbol", ".vlb", "$coord 1.0\n0 0 0 O\n0 0 1 H\0\n$end\n"s},
        {"build file, NUL alone", ".vlb", "$coord 1.0\n0 0 0 O\n0 0 1 \0\n$end\n"s},
        {"deck", ".inp", "GEOM=VEL\no 0 0 0\n\0h 0 0 1\n"s},
        {"numbered deck", ".inp", "GEOM=VEL\n1 o 0 0 0\n2 h\0 0 0 1\n"s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = s.path(std::string("a") + c.ext);
        qdtest::write_file(path, c.text);
        auto m = qdtest::fresh_model();
        deck_files f;
        CaptureStderr();
        // The letter after the dot, 'v' or 'i', picks the reader that fits the row.
        int got = c.ext[1] == 'v' ? read_vlb_geom(path.c_str(), *m, f) : read_inp_geom(path.c_str(), *m, f);
        std::string err = GetCapturedStderr();
        EXPECT_EQ(got, -1);
        EXPECT_NE(err.find("Atom symbol holding a NUL byte on line:"), std::string::npos) << err;
        // The good oxygen before the bad line may already be in the model. Whatever is there must
        // have a whole symbol, so a half-read atom must not have been added.
        for (const std::string &sym : m->AtSymb)
            EXPECT_FALSE(sym.empty() || sym.find('\0') != std::string::npos);
    }
}

// The unit comes from the GEOM line: with BOHR the number is first turned into Angstrom, without
// it it is taken as Angstrom. An atom line may begin with a number. The step line ends the
// geometry, so the carbon at z = 5 in the third row is not counted.
TEST(DeckReader, UnitsAndEnd)
{
    qdtest::scratch s;
    const double ang = 1.88972666351;
    struct row {
        const char *text;
        int atoms;
        // For the BOHR row the two constants multiply to about 1, but the comparison allows only a
        // few units in the last place, so the expected value is written as the same product.
        double z;
    } rows[] = {
        {"TEXT=t\nGEOM=VEL BOHR\nC 0 0 1.0\n", 1, 1.0 * 0.52917706 * ang},
        {"GEOM=VEL\nC 0 0 1.0\n", 1, ang},
        {"GEOM=VEL\n1 C 0 0 1.0\nh 0 0 1\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nC 0 0 5\n", 2, ang},
        {"GEOM=VLB FILE=x.vlb\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\n", 0, 0},
        {"no geometry line\nC 0 0 1\n", 0, 0},
    };
    for (const row &r : rows) {
        qdtest::write_file(s.path("d.inp"), r.text);
        auto m = qdtest::fresh_model();
        deck_files f;
        // A deck that refers to a build file, or has no GEOM line at all, still reads successfully
        // with no atoms. A caller therefore has to look at Geom_ATOMS as well as at the result.
        ASSERT_EQ(read_inp_geom(s.path("d.inp").c_str(), *m, f), 0);
        EXPECT_EQ(f.input_file_name, s.path("d.inp"));
        ASSERT_EQ(m->Geom_ATOMS, r.atoms) << r.text;
        if (r.atoms) {
            EXPECT_EQ(m->AtSymb[0], "c");
            EXPECT_DOUBLE_EQ(m->XNuc[0][2], r.z) << r.text;
        }
    }
    auto m = qdtest::fresh_model();
    deck_files f;
    CaptureStderr();
    EXPECT_EQ(read_inp_geom(s.path("none.inp").c_str(), *m, f), -1);
    EXPECT_EQ(GetCapturedStderr(), "Unable to open input file " + s.path("none.inp") + "\n\n");
}

// An atom line whose coordinates the number reader refuses refuses the
// deck; ending the geometry there would drop the atoms after it unseen.
TEST(DeckReader, RefusedNumbersRefuseTheDeck)
{
    qdtest::scratch s;
    const char *lines[] = {"H nan 0 0",  "h 0 INF 0",          "1 h 0 0 1e400",
                           "h 0x10 0 0", "2 he -infinity 0 0", "h 0 0 1.5e"};
    for (const char *bad : lines) {
        // Each bad line is tried as the first atom line and again after a good carbon. In both
        // places a good oxygen follows, which would be lost without notice if the bad line were
        // taken for the end of the geometry.
        for (const std::string &before : {std::string(), std::string("C 0 0 0\n")}) {
            qdtest::write_file(s.path("d.inp"), "GEOM=VEL\n" + before + bad +
                                                    "\nO 0 0 1\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\n");
            auto m = qdtest::fresh_model();
            deck_files f;
            CaptureStderr();
            EXPECT_EQ(read_inp_geom(s.path("d.inp").c_str(), *m, f), -1) << bad;
            EXPECT_EQ(GetCapturedStderr(), std::string("Input error on line:\n ") + bad + "\n");
        }
    }
    // The deck left by the loop has one good carbon ahead of the bad line, yet start-up reports no
    // geometry: a refused deck is not used in part.
    std::string path = s.path("d.inp");
    EXPECT_EQ(refused_startup({"quickdeck", "-none", path.c_str()}),
              "No geometry information found in " + path + " file!\n");
}

// Coordinates are converted to bohr on reading and back on writing. The six printed decimals and
// the column layout must survive that byte for byte, or a deck would drift each time it is loaded
// and saved.
TEST(DeckReader, IncludedAtomLinesSurviveAReadAndRewrite)
{
    qdtest::scratch s;
    const std::string atoms =
        "o             0.000000     0.000000     0.000000\n"
        "h             0.123457    -0.756988     0.586064\n"
        "cl           -123.456789    10.000001    -0.000001\n";
    qdtest::write_file(s.path("d.inp"), "GEOM=VEL \n" + atoms + "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\n");
    auto m = qdtest::fresh_model();
    deck_files f;
    ASSERT_EQ(read_inp_geom(s.path("d.inp").c_str(), *m, f), 0);
    std::string deck;
    // The last argument 1 asks for the atom lines themselves; 0 would write a FILE= reference to
    // the build file.
    generate_output_vel(deck, *m, 1);
    EXPECT_EQ(deck, "GEOM=VEL \n" + atoms + "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!");
}

// The text comes back exactly as stored: a 700-character line is not split, and no newline is
// added after the final "b". When the file cannot be opened, the caller's string keeps its old
// contents.
TEST(DeckText, WholeFileOrUntouched)
{
    qdtest::scratch s;
    std::string longline(700, 'x');
    qdtest::write_file(s.path("d.inp"), "a\n" + longline + "\nb");
    std::string text = "old";
    EXPECT_EQ(read_input_file(s.path("d.inp").c_str(), text), 0);
    EXPECT_EQ(text, "a\n" + longline + "\nb");
    text = "keep";
    EXPECT_EQ(read_input_file(s.path("no.inp").c_str(), text), -1);
    EXPECT_EQ(text, "keep");
}

TEST(StartUp, EndsOrOpens)
{
    qdtest::scratch s;
    // A section line without atoms is enough to open the form; only a failed read stops start-up.
    qdtest::write_file(s.path("x.vlb"), "$coord 1.0\n");
    qdtest::write_file(s.path("y.inp"), "GEOM=VEL\nC 0 0 0\n");
    struct row {
        // Strings and not pointers, because the paths are temporaries. The argv built in the loop
        // borrows from these strings, which live as long as the table.
        std::vector<std::string> args;
        int open;
        std::string out;
    } rows[] = {
        {{"quickdeck"}, 0, kUsage},
        {{"quickdeck", "-none"}, 0, kUsage},
        {{"quickdeck", s.path("x.vlb")}, 1, ""},
        {{"quickdeck", "-none", s.path("y.inp")}, 1, ""},
        {{"quickdeck", s.path("gone.vlb")}, 0, "Cannot read the " + s.path("gone.vlb") + " file!\n"},
        {{"quickdeck", "-none", s.path("gone.inp")},
         0,
         "No geometry information found in " + s.path("gone.inp") + " file!\n"},
    };
    for (const row &r : rows) {
        std::vector<const char *> argv;
        for (const std::string &a : r.args) argv.push_back(a.c_str());
        auto m = qdtest::fresh_model();
        deck_files f;
        CaptureStdout();
        CaptureStderr();
        EXPECT_EQ(start_quickdeck(int(argv.size()), argv.data(), *m, f), r.open);
        GetCapturedStderr();
        EXPECT_EQ(GetCapturedStdout(), r.out);
    }
}
