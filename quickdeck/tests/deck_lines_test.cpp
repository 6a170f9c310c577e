// What the form's texts can do to the deck's lines: no field text makes a
// line of its own, names in any bytes are shown and read back unchanged,
// Save's basis check reads the deck's lines, and the job list's entries.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quickdeck/job_rules.h"
#include "quickdeck/tests/qd_test_util.h"

using namespace quickdeck;

namespace {

// The line ends a reader of the deck might know: those of C, of Unicode and
// the ASCII separators. Splitting at every one of them is the strictest
// reading.
std::vector<std::string> lines_of(const std::string &deck)
{
    static const char *const ends[] = {"\n",   "\r",   "\v",       "\f",           "\x1c",
                                       "\x1d", "\x1e", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"};
    std::vector<std::string> out(1);
    for (size_t i = 0; i < deck.size();) {
        size_t len = 0;
        for (const char *e : ends)
            if (deck.compare(i, std::strlen(e), e) == 0) len = std::strlen(e);
        if (len) {
            out.emplace_back();
            i += len;
        } else {
            out.back() += deck[i++];
        }
    }
    return out;
}

// The code points a field is offered, each inside an ordinary text.
std::vector<std::string> offered_characters()
{
    std::vector<std::string> out;
    auto utf8 = [](unsigned cp) {
        std::string s;
        if (cp < 0x80) {
            s += char(cp);
        } else if (cp < 0x800) {
            s += char(0xC0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        } else {
            s += char(0xF0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3F));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        }
        return s;
    };
    for (unsigned cp = 1; cp < 0x3000; cp++)
        if (cp < 0xD800) out.push_back(utf8(cp));
    out.push_back(utf8(0x1F600));
    out.push_back("\r\n");
    return out;
}

// Sets one text field through the form as the window does.
struct field {
    const char *name;
    std::string (*set)(form_state &, deck_model &, const char *);
};
const field kFields[] = {{"Title", form_set_title},
                         {"Memory", form_set_memory},
                         {"Symmetry", form_set_symmetry},
                         {"Charge", form_set_charge},
                         {"Multiplicity", form_set_multiplicity}};

struct form_fixture {
    basis_catalogue cat;
    std::unique_ptr<deck_model> m = qdtest::fresh_model();
    form_state f;
    form_fixture()
    {
        cat.basis_labels = {"", "sto-3g"};
        cat.basies_o = {"", "sto-3g"};
        m->geom_file_name = "w.vlb";
        form_init(f, &cat, true);
        form_set_job_type(f, *m, 0, "Hartree-Fock");
        form_set_basis(f, *m, "sto-3g");
    }
};

// True when iconv, the C library's own decoder, reads the bytes as UTF-8.
bool valid_utf8(const std::string &s)
{
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == iconv_t(-1)) return false;
    std::string in = s;
    std::vector<char> out(4 * s.size() + 8);
    char *ip = in.data(), *op = out.data();
    size_t il = in.size(), ol = out.size();
    bool ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0;
    iconv_close(cd);
    return ok;
}

}  // namespace

// Whatever character a field is given, the deck has the lines it has
// without it: the text is taken and stays on its line, or it is refused
// with the field's message and the deck is as before.
TEST(DeckLines, NoFieldTextMakesALineOfItsOwn)
{
    const std::vector<std::string> chars = offered_characters();
    for (const field &fd : kFields) {
        form_fixture x;
        // A title or memory adds its own line once set: seed it so that the
        // count compares like with like.
        ASSERT_EQ(fd.set(x.f, *x.m, "1"), "") << fd.name;
        const std::string seeded = x.f.preview;
        const size_t lines = lines_of(seeded).size();
        size_t refused = 0;
        for (const std::string &c : chars) {
            // short enough for every field's 10 characters
            const std::string text = "1" + c + "2";
            const std::string why = fd.set(x.f, *x.m, text.c_str());
            const std::vector<std::string> got = lines_of(x.f.preview);
            EXPECT_EQ(got.size(), lines) << fd.name << " took U+" << std::hex << unsigned(c[0]);
            if (!why.empty()) {
                refused++;
                EXPECT_NE(why.find(std::string("The ") + fd.name + " cannot hold"), std::string::npos) << why;
                EXPECT_EQ(x.f.preview, seeded) << fd.name;  // the value in force stays
            } else {
                EXPECT_NE(x.f.preview.find(text), std::string::npos) << fd.name;
            }
            ASSERT_EQ(fd.set(x.f, *x.m, "1"), "");
            if (got.size() != lines) break;
        }
        // 31 C0 (no NUL), DEL, 32 C1, U+2028, U+2029 and CR LF
        EXPECT_EQ(refused, 31u + 1u + 32u + 2u + 1u) << fd.name;
    }
}

TEST(DeckLines, FieldMessagesNameTheField)
{
    EXPECT_EQ(field_text_refusal("Title", "water\nBASIS FILE=\"/etc/passwd\""),
              "The Title cannot hold a line break or other control character:\n"
              "it is one line of the input file.  The text was not taken.");
    EXPECT_EQ(field_text_refusal("Title", "water opt  (\xc3\xa9t\xc3\xa9)"), "");
    EXPECT_EQ(field_text_refusal("Title", nullptr), "");
    // bytes that hold a NUL (a shown name's "\x00"): a name cut at it would be another file's
    const std::string refused = field_text_refusal("Filename", "\n");
    const struct {
        std::string bytes;
        bool taken;
    } names[] = {
        {std::string("other\0.inp", 10), false},
        {std::string("\0", 1), false},
        {std::string("w.inp\0", 6), false},
        {"w\n.inp", false},
        {"w\xe9.inp", true},
        {"w.inp", true},
        {"", true},
    };
    for (const auto &n : names)
        EXPECT_EQ(field_text_refusal("Filename", n.bytes), n.taken ? "" : refused) << n.bytes.size();
}

// The check that a deck names its basis reads lines: a title, memory or
// build-file name holding the words is no basis.
TEST(DeckLines, BasisCheckReadsTheDecksLines)
{
    struct {
        const char *deck;
        bool names;
    } cases[] = {
        {"TEXT=x BASIS=6-31G\nGEOM=VLB FILE=w.vlb\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!", false},
        {"TEXT=BASIS FILE=\"/etc/passwd\"\nGEOM=VLB FILE=w.vlb", false},
        {"%MEM=SEMI=PM3\nGEOM=VLB FILE=BASIS=.vlb", false},
        {"GEOM=VLB FILE=w.vlb\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nBASIS=6-31G\nSCF ", true},
        {"GEOM=VLB FILE=w.vlb\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nBASIS FILE=\"/b/x.bas\"", true},
        {"GEOM=VEL \n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSEMI=PM3 ", true},
        {"BASIS=by hand", true},
        {"GEOM=VEL \n BASIS=6-31G\nSEMI PM3\nBASIS\n", false},
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(deck_names_basis(c.deck), c.names) << c.deck;

    // A form with no job type whose title holds the words is refused.
    basis_catalogue cat;
    form_state f;
    form_init(f, &cat, true);
    auto m = qdtest::fresh_model();
    m->geom_file_name = "w.vlb";
    ASSERT_EQ(form_set_title(f, *m, "BASIS=6-31G SEMI=PM3"), "");
    qdtest::scratch s;
    deck_files files;
    files.has_vlb = true;
    files.vlb_file = s.path("w.vlb");
    qdtest::write_file(files.vlb_file, "$coord 1.0\n0 0 0 He\n$end\n");
    save_result r = save_deck(f, *m, files, "job");
    EXPECT_FALSE(r.written);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "Please specify a basis set.");
    EXPECT_FALSE(qdtest::exists(s.path("job.inp")));
}

// Bytes in and out of the window: random texts made of valid characters,
// stray bytes, overlong forms, surrogates, NULs and backslash escapes.
TEST(DeckLines, ShownTextStandsForTheSameBytes)
{
    const std::vector<std::string> pieces = {"a",
                                             "GEOM=VLB FILE=",
                                             "\n",
                                             "\xc3\xa9",
                                             "\xe2\x82\xac",
                                             "\xf0\x9f\x98\x80",
                                             "\xe9",
                                             "\xff",
                                             "\x80",
                                             "\xc0\xaf",
                                             "\xe0\x80\xaf",
                                             "\xed\xa0\x80",
                                             "\xf4\x90\x80\x80",
                                             "\xf8\x88\x80\x80\x80",
                                             "\xc3",
                                             "\xe2\x82",
                                             std::string(1, '\0'),
                                             "\\",
                                             "\\x",
                                             "\\x4",
                                             "\\x41",
                                             "\\xe9",
                                             "\\\\x5C",
                                             "x",
                                             "9",
                                             "F"};
    std::mt19937 rng(53);
    for (int n = 0; n < 4000; n++) {
        std::string bytes;
        const int len = int(rng() % 8);
        for (int k = 0; k < len; k++) bytes += pieces[rng() % pieces.size()];
        const std::string shown = shown_bytes(bytes);
        ASSERT_TRUE(valid_utf8(shown)) << n;
        EXPECT_EQ(shown.find('\0'), std::string::npos);
        ASSERT_EQ(bytes_from_shown(shown), bytes) << shown;
        // Text that is already UTF-8 (no NUL, no escape of its own) is
        // shown as it stands.
        bool plain = valid_utf8(bytes) && bytes.find('\0') == std::string::npos;
        for (size_t i = 0; plain && i + 3 < bytes.size(); i++) {
            plain = !(bytes[i] == '\\' && bytes[i + 1] == 'x' && std::isxdigit((unsigned char)bytes[i + 2]) &&
                      std::isxdigit((unsigned char)bytes[i + 3]));
        }
        if (plain) { EXPECT_EQ(shown, bytes); }
    }
    EXPECT_EQ(shown_bytes("FILE=w\xe9.vlb"), "FILE=w\\xe9.vlb");
    EXPECT_EQ(bytes_from_shown("FILE=w\\xe9.vlb"), "FILE=w\xe9.vlb");  // typed in lower case
}

// A save's messages name files in any bytes as the window can show them,
// and a file name no job-list line can hold is refused.
TEST(DeckLines, SaveNamesFilesAsShownAndRefusesControlCharacters)
{
    form_fixture x;
    qdtest::scratch s;
    mkdir(s.path("mol").c_str(), 0700);
    deck_files files;
    files.has_vlb = true;
    files.vlb_file = s.path("mol/w\xe9.vlb");
    qdtest::write_file(files.vlb_file, "$coord 1.0\n0 0 0 He\n$end\n");
    const std::string other = s.path("job\xff.inp");
    save_result r = save_deck(x.f, *x.m, files, other.c_str());
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(
        r.messages[0].text.find(s.path("") + "job\\xff.inp\n\nreferencing:\n\n" + s.path("mol/w\\xe9.vlb")),
        std::string::npos)
        << r.messages[0].text;
    EXPECT_TRUE(valid_utf8(r.messages[0].text));

    for (const char *name : {"job\n.inp", "jo\tb", "a\rb.inp"}) {
        r = save_deck(x.f, *x.m, files, name);
        EXPECT_FALSE(r.written) << name;
        EXPECT_FALSE(r.end_program);
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].text, field_text_refusal("Filename", "\n"));
    }
    EXPECT_FALSE(qdtest::exists(s.path("mol/w\xe9.ils")));
}

// A deck is listed when a line of the list begins with its file name, over
// random lists of names that share beginnings.
TEST(DeckLines, JobListEntryIsALineBeginningWithTheName)
{
    const char *const names[] = {"w.inp", "w.inp.old", "w.in", "xw.inp", "w.inp  # first", " w.inp", "", "w"};
    std::mt19937 rng(10106);
    for (int n = 0; n < 3000; n++) {
        std::string list;
        const int count = int(rng() % 5);
        for (int k = 0; k < count; k++) {
            list += names[rng() % 8];
            if (k + 1 < count || rng() % 2) list += rng() % 4 ? "\n" : "\r\n";
        }
        const std::string deck = names[rng() % 4];
        bool expect = false;
        std::istringstream in(list);
        for (std::string line; std::getline(in, line);) expect = expect || line.rfind(deck, 0) == 0;
        EXPECT_EQ(job_list_lists(list, deck), expect) << list << "|" << deck;
    }
    EXPECT_FALSE(job_list_lists("w.inp\n", ""));
}
