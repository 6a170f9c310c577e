// The side-frame palettes' rules: the periodic table, the hybrid templates
// and what a hybrid choice loads, the fragment library's pages and
// listings, the preview's framing and mouse rules, and the user fragment
// library's names and files (a fragment added to it reads back the same).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "velmol/core/build_files.h"
#include "velmol/builder/builder_rules.h"
#include "velmol/builder/palettes.h"
#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"
#include "velmol/core/typing.h"

using namespace velmol;

namespace {

// These strings are built in the order they are written, each from the one before, so the order
// must be kept. They live as long as the program, which makes the c_str() pointers taken from them
// in the tests valid throughout.
const std::string shipped = VEL_TESTDATA_DIR "/../velmol/data";
const std::string shipped_blocks = shipped + "/blocks";
const std::string templates = shipped_blocks + "/custom";

// The first call creates one temporary root, which mkdtemp writes into tmpl, and later calls reuse
// it; if that fails, /tmp itself serves. The result of mkdir is ignored, so asking twice for the
// same name gives the same directory. Only one level is created, so name must not contain further
// directories.
std::string scratch(const char *name)
{
    static std::string root;
    if (root.empty()) {
        char tmpl[] = "/tmp/palettes_test_XXXXXX";
        root = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    std::string d = root + "/" + name;
    mkdir(d.c_str(), 0755);
    return d;
}

// Writes a file with an empty coordinate block, enough for tests that look only at names. The
// function returns void because a failing ASSERT leaves it by a plain return; the calling test
// itself goes on.
void touch(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs("$coord 1\n$end\n", f);
    std::fclose(f);
}

TEST(PeriodicTable, RecordsTextsAndPlaces)
{
    EXPECT_EQ(element_tooltip(0), "Hydrogen  n:1 w:1.00794");
    EXPECT_EQ(element_tooltip(5), "Carbon  n:6 w:12.011");
    EXPECT_EQ(element_tooltip(25), "Iron  n:26 w:55.847");
    EXPECT_EQ(element_tooltip(102), "Lawrencium  n:103 w:262.11");
    EXPECT_STREQ(palette_element(103)->weight, "[261]");
    EXPECT_STREQ(palette_element(108)->weight, "[268]");
    EXPECT_STREQ(palette_element(12)->name, "Aluminum");
    EXPECT_STREQ(palette_element(54)->name, "Cesium");
    EXPECT_STREQ(palette_element(15)->name, "Sulfur");
    // Records run from 0 to 108, the atomic number minus one. Index 109 and -1 lie just outside
    // and give a null pointer, while the tooltip of an unknown element is an empty string.
    EXPECT_EQ(palette_element(109), nullptr);
    EXPECT_EQ(palette_element(-1), nullptr);
    EXPECT_EQ(element_tooltip(200), "");
    EXPECT_EQ(element_button_markup(16), "<span size=\"small\">Cl</span>");
    EXPECT_EQ(element_label_markup(5), "<span size=\"xx-large\">C</span>");
    // every symbol is the core's element symbol
    for (int e = 0; e < PALETTE_RECORDS; ++e) {
        // Exactly two characters are taken from the core's name, and a trailing blank is cut for
        // one-letter symbols, so "h " becomes "h". Both sides are then lowered, as only the
        // letters have to agree.
        std::string core(config_elements.config_name[e], 2);
        if (core[1] == ' ') core.resize(1);
        std::string mine = palette_element(e)->symbol;
        for (char &c : mine) c = (char)std::tolower((unsigned char)c);
        for (char &c : core) c = (char)std::tolower((unsigned char)c);
        EXPECT_EQ(mine, core) << e;
        EXPECT_EQ(std::atoi(palette_element(e)->number), e + 1);
    }

    // The table is written with atomic numbers, while palette_place takes the index, hence z - 1
    // below: iron, 26, is asked for as 25 and stands in column 8, row 4. Elements 58 to 71 fill
    // columns 4 to 17 of row 9 and 90 to 103 the same columns of row 10, while 57 and 89 stay in
    // column 3 of the main table.
    struct place {
        int z, column, row;
    } places[] = {{1, 1, 1},   {2, 18, 1},  {3, 1, 2},   {5, 13, 2},    {10, 18, 2}, {13, 13, 3}, {19, 1, 4},
                  {26, 8, 4},  {36, 18, 4}, {55, 1, 6},  {57, 3, 6},    {58, 4, 9},  {71, 17, 9}, {72, 4, 6},
                  {86, 18, 6}, {89, 3, 7},  {90, 4, 10}, {103, 17, 10}, {104, 4, 7}, {109, 9, 7}};
    for (const place &p : places) {
        int c, r;
        ASSERT_EQ(palette_place(p.z - 1, &c, &r), 1);
        EXPECT_EQ(c, p.column) << "Z " << p.z;
        EXPECT_EQ(r, p.row) << "Z " << p.z;
    }
    // no two buttons on one place
    std::set<std::pair<int, int>> seen;
    for (int e = 0; e < PALETTE_RECORDS; ++e) {
        int c, r;
        palette_place(e, &c, &r);
        EXPECT_TRUE(c >= 1 && c <= 18 && r >= 1 && r <= 10) << e;
        // insert reports false in second when the pair is already in the set, so two elements
        // sharing a place fail here.
        EXPECT_TRUE(seen.insert({c, r}).second) << e;
    }
}

TEST(HybridTemplates, TooltipsIconsAndTheShippedSet)
{
    // The tooltip is the text between the last dash and the dot, so "a-b-c.vlm" gives "c". A name
    // lacking either of them gives an empty text. The icon keeps the whole stem, with "_dis" added
    // when the second argument is 1.
    EXPECT_EQ(block_tooltip("C-sp3.vlm"), "sp3");
    EXPECT_EQ(block_icon("C-sp3.vlm", 0), "C-sp3.xpm");
    EXPECT_EQ(block_icon("C-sp3.vlm", 1), "C-sp3_dis.xpm");
    EXPECT_EQ(block_tooltip("17-Tetrahedral.vlm"), "Tetrahedral");
    EXPECT_EQ(block_tooltip("a-b-c.vlm"), "c");
    EXPECT_EQ(block_tooltip("nodash.vlm"), "");
    EXPECT_EQ(block_tooltip("x-nodot"), "");

    std::vector<std::string> t = hybrid_templates(templates.c_str());
    ASSERT_EQ(t.size(), (size_t)PALETTE_HYBRIDS);
    // The list position must match the number that starts the file name, because hybrids are
    // addressed by that number.
    EXPECT_EQ(t[17], "17-Tetrahedral.vlm");
    for (const std::string &f : t) {
        EXPECT_EQ(access((templates + "/" + block_icon(f, 0)).c_str(), R_OK), 0) << f;
        EXPECT_EQ(access((templates + "/" + block_icon(f, 1)).c_str(), R_OK), 0) << f;
    }
    EXPECT_TRUE(hybrid_templates("/nonexistent/dir").empty());
}

TEST(HybridChoice, BlockOrTemplateWithTheElement)
{
    const char *bb = shipped_blocks.c_str();
    // carbon sp3 in Sybyl 5.2: the element block as stored
    EXPECT_EQ(palette_hybrid(bb, 0, 5, 2), 17);
    // Element 6 is nitrogen. It leads to hybrid 15, so neither the current hybrid 2 nor carbon's
    // 17 is carried over.
    EXPECT_EQ(palette_hybrid(bb, 0, 6, 2), 15);
    // any other element its first block in number order: the shipped
    // oxygen and sulfur the carbonyl-like 05, hydrogen and chlorine their
    // one block 12; an element without blocks keeps the current hybrid
    struct {
        // Iron, element 25, has no blocks and shows both sides of the fallback: a current hybrid
        // of 9 is kept, while 30 is brought down to 21, the highest one.
        int ff, element, current, want;
    } defaults[] = {{0, 7, 2, 5},   {1, 7, 2, 5},   {0, 15, 2, 5}, {1, 15, 2, 5},  {0, 0, 2, 12},
                    {0, 16, 2, 12}, {1, 16, 2, 12}, {0, 25, 9, 9}, {0, 25, 30, 21}};
    for (auto &d : defaults)
        EXPECT_EQ(palette_hybrid(bb, d.ff, d.element, d.current), d.want) << d.ff << " " << d.element;
    model *c = load_hybrid_segment(bb, templates + "/17-Tetrahedral.vlm", 0, 5, 17, 1, 8, {});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nr_atoms, 5);
    EXPECT_EQ(c->atom_type[0], 5);
    EXPECT_GE(c->calc_data->attach_atom, 1);
    destroy_model(c);

    // restricted: a hybrid without block is not offered; unrestricted it is
    EXPECT_FALSE(hybrid_block_readable(bb, 0, 25, 21));
    EXPECT_FALSE(hybrid_offered(bb, 0, 25, 21, 0));
    EXPECT_TRUE(hybrid_offered(bb, 0, 25, 21, 1));
    // and loads the template with iron on atom 0, the rest untyped
    model *fe = load_hybrid_segment(bb, templates + "/21-Octahedral.vlm", 0, 25, 21, 32, 77, {});
    ASSERT_NE(fe, nullptr);
    // The octahedral template is the centre and six open valences. The Sybyl and UFF types passed
    // in, 32 and 77, go to the centre alone; the loop below checks that the valences got none of
    // it.
    EXPECT_EQ(fe->nr_atoms, 7);
    EXPECT_EQ(fe->atom_type[0], 25);
    EXPECT_EQ(fe->sybyl_type[0], 32);
    EXPECT_EQ(fe->uff_type[0], 77);
    for (int i = 1; i < fe->nr_atoms; ++i) {
        EXPECT_EQ(fe->atom_type[i], ELEM_OO);
        EXPECT_EQ(fe->sybyl_type[i], SYBYL_UNKNOWN);
        EXPECT_EQ(fe->uff_type[i], UFF_UNKNOWN);
    }
    destroy_model(fe);
    // neither a block nor a template: nothing
    EXPECT_EQ(load_hybrid_segment(bb, templates + "/missing.vlm", 0, 25, 21, 32, 0, {}), nullptr);
    // a hybrid above 21 is taken as 21
    EXPECT_EQ(element_block_name(5, 40), "C_-21.vlm");
}

TEST(FragmentLibrary, PagesAndListingsWithoutCapacity)
{
    std::string lib = scratch("lib");
    // The directories are made in an order different from the expected one, so the page order
    // cannot come from the order of creation. The plain pages come first in name order, then the
    // two blue ones, ORGANOMETALLICS and TS, and the user's page last.
    for (const char *d : {"TS", "RINGS", "ORGANOMETALLICS", "AMINO ACIDS"})
        mkdir((lib + "/" + d).c_str(), 0755);
    // This file lies inside RINGS, so it adds no page. It is counted later as one of that
    // directory's rows.
    touch(lib + "/RINGS/not a directory.vlf");
    std::vector<std::string> pages = fragment_pages(lib.c_str());
    std::vector<std::string> want = {"AMINO ACIDS", "RINGS", "ORGANOMETALLICS", "TS", "USER LIB."};
    EXPECT_EQ(pages, want);
    EXPECT_TRUE(fragment_page_blue("ORGANOMETALLICS"));
    EXPECT_TRUE(fragment_page_blue("TS"));
    EXPECT_FALSE(fragment_page_blue("RINGS"));
    // ORGANOMETALLICS alone
    std::string lone = scratch("lone");
    mkdir((lone + "/ORGANOMETALLICS").c_str(), 0755);
    EXPECT_EQ(fragment_pages(lone.c_str()), (std::vector<std::string>{"ORGANOMETALLICS", "USER LIB."}));
    // a missing library still has the user's page
    EXPECT_EQ(fragment_pages("/nonexistent/lib"), (std::vector<std::string>{"USER LIB."}));

    EXPECT_EQ(fragment_dir("/f", "/u", "RINGS"), "/f/RINGS");
    // The user's page is not a subdirectory of the shipped library: its name is replaced by the
    // user directory as a whole.
    EXPECT_EQ(fragment_dir("/f", "/u", "USER LIB."), "/u");

    // more files than the old arrays held, all listed in name order
    std::string big = lib + "/RINGS";
    // The three-digit padding makes name order equal to number order; without it ring10 would sort
    // before ring2 and the last row would not be ring449.
    for (int i = 0; i < 450; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/ring%03d.vlf", i);
        touch(big + name);
    }
    touch(big + "/notes.txt");
    std::vector<std::string> rows = fragment_rows(big);
    // 450 rings and the file made earlier give 451 rows. notes.txt is left out for its extension,
    // and the others are listed without theirs. The earlier file comes first because "n" sorts
    // before "r".
    ASSERT_EQ(rows.size(), 451u);
    EXPECT_EQ(rows[0], "not a directory");
    EXPECT_EQ(rows[1], "ring000");
    EXPECT_EQ(rows[450], "ring449");
}

TEST(FragmentLibrary, ShippedFragmentsLoadWithoutReport)
{
    int checked = 0;
    for (const std::string &page : fragment_pages((shipped + "/fragments").c_str())) {
        // The user directory is passed as an empty string below, so the user's page has nothing to
        // list here and is skipped.
        if (page == "USER LIB.") continue;
        std::string dir = fragment_dir((shipped + "/fragments").c_str(), "", page);
        for (const std::string &row : fragment_rows(dir)) {
            fragment_read read = load_fragment(dir + "/" + row + ".vlf", {});
            ASSERT_NE(read.get(), nullptr) << row;
            EXPECT_EQ(read.report, "") << row;
            EXPECT_EQ(read.warning, 0) << row;
            EXPECT_GT(read->nr_bonds, 0) << row;
            ++checked;
        }
    }
    // The loops would pass without a single check if the library were not found, as a missing
    // directory simply has no rows. This minimum makes such a run fail.
    EXPECT_GE(checked, 100);
}

TEST(FragmentLibrary, MissingDataIsCompletedAndReported)
{
    std::string dir = scratch("bare");
    std::string path = dir + "/water.vlf";
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // coordinates only (Angstrom): no types, no bonds
    std::fputs(
        "$coord 1\n"
        "    0.0000000000    0.0000000000    0.1173000000    O\n"
        "    0.0000000000    0.7572000000   -0.4692000000    H\n"
        "    0.0000000000   -0.7572000000   -0.4692000000    H\n"
        "$end\n",
        f);
    // The file must be closed before it is loaded, since the text may still sit in the stream's
    // buffer until then.
    std::fclose(f);
    fragment_read read = load_fragment(path, {});
    // Both m and report refer to what read holds, so they can be used only as long as read exists.
    const model *m = read.get();
    const std::string &report = read.report;
    ASSERT_NE(m, nullptr);
    // Each O-H distance is about 0.96 Angstrom and the H-H distance about 1.51, so only the two
    // O-H pairs are bonded.
    EXPECT_EQ(m->nr_bonds, 2);  // the reader bonds by distance
    EXPECT_NE(report.find("Sybyl5.2 Force Field symbols: 3 autodetected"), std::string::npos) << report;
    EXPECT_NE(report.find("Universal Force Field symbols: 3 autodetected"), std::string::npos) << report;
    EXPECT_EQ(m->uff_type[0], get_uff_type_num("O_3"));
    EXPECT_EQ(read.warning, 1);  // UFF symbols had to be detected
    fragment_read missing = load_fragment(dir + "/missing.vlf", {});
    // A file that cannot be opened gives no model and an empty report; the reason is in messages.
    // The report is kept for data completed in a fragment that was read.
    EXPECT_EQ(missing.get(), nullptr);
    EXPECT_EQ(missing.report, "");
    EXPECT_NE(missing.messages.find("Unable to open " + dir + "/missing.vlf"), std::string::npos)
        << missing.messages;
}

// Two carbons at opposite corners of a box of wx by wy by 2. The box starts at (3, 4, 0), away
// from the origin, so that a test can tell whether the model was centred. The caller must destroy
// the model.
model *box_model(double wx, double wy)
{
    model *m = create_model();
    model_add_atom(m, 5, 3, 4, 0);
    model_add_atom(m, 5, 3 + wx, 4 + wy, 2);
    return m;
}

TEST(Preview, FramingZoomAttachAndPopup)
{
    model_data md{};
    model *big = box_model(30, 10);
    put_segment(&md, big, segment_view{}, 1);
    // The distance grows with half the wider range: the box is 30 by 10, so the factor is applied
    // to 15 and gives about 36.2.
    EXPECT_FLOAT_EQ(md.distance, (float)(2.414213562373095 * 15));
    // centred: the middle of the atoms' ranges at the origin
    EXPECT_NEAR(big->atom_coords[0][0] + big->atom_coords[1][0], 0, 1e-12);
    // With two atoms the sum of their coordinates is twice the middle of the range, so a sum of
    // zero means that the middle is at the origin.
    EXPECT_NEAR(big->atom_coords[0][1] + big->atom_coords[1][1], 0, 1e-12);
    EXPECT_NEAR(big->atom_coords[0][2] + big->atom_coords[1][2], 0, 1e-12);
    EXPECT_EQ(big->calc_data->disp_opt->draw_mode, 5);
    EXPECT_EQ(big->calc_data->disp_opt->mark_attach, 1);
    segment_view kept{3, 1, 1};
    model *tiny = box_model(1, 1);
    put_segment(&md, tiny, kept, 1);
    // By the same rule a box this small would come out far below 10, so the distance is held at
    // 10. The view passed in is taken over by the new model instead of the defaults.
    EXPECT_FLOAT_EQ(md.distance, 10.0f);
    EXPECT_EQ(segment_view_of(tiny).draw_mode, 3);
    EXPECT_EQ(segment_view_of(tiny).h_hide, 1);
    EXPECT_EQ(segment_view_of(tiny).labels, 1);
    EXPECT_EQ(segment_view_of(nullptr).draw_mode, 5);
    // a block is shown as stored
    model *block = box_model(30, 10);
    // The last argument is 0 this time. The same 30 by 10 box as above is then neither centred,
    // its first atom staying at x = 3, nor framed by its size, the distance being 10 and not 36.2.
    put_segment(&md, block, kept, 0);
    EXPECT_FLOAT_EQ(md.distance, 10.0f);
    EXPECT_DOUBLE_EQ(block->atom_coords[0][0], 3);
    destroy_model(big);
    destroy_model(tiny);
    destroy_model(block);

    // A drag of half the third argument takes the distance from 10 to 30. Results are held between
    // 5 and 120, and a third argument of 0 leaves the distance unchanged.
    EXPECT_FLOAT_EQ(preview_zoom(10, 50, 100), 30);
    EXPECT_FLOAT_EQ(preview_zoom(10, -500, 100), 5);
    EXPECT_FLOAT_EQ(preview_zoom(100, 500, 100), 120);
    EXPECT_FLOAT_EQ(preview_zoom(10, 50, 0), 10);

    // C-C-H: the middle carbon has two bonds and is passed over
    model *chain = create_model();
    model_add_atom(chain, 5, 0, 0, 0);
    model_add_atom(chain, 5, 2.9, 0, 0);
    model_add_atom(chain, 0, 4.9, 0, 0);
    model_add_bond(chain, 0, 1, BOND_SINGLE);
    model_add_bond(chain, 1, 2, BOND_SINGLE);
    // Candidates are tried in the order given. Atom 1 is passed over, and atom 2, with a single
    // bond, is taken before atom 0 is reached. If no candidate qualifies, or the list is empty,
    // the answer is -1.
    EXPECT_EQ(preview_attach_choice(chain, {1, 2, 0}), 2);
    EXPECT_EQ(preview_attach_choice(chain, {1}), -1);
    EXPECT_EQ(preview_attach_choice(chain, {}), -1);
    destroy_model(chain);

    // The index is the row of the popup menu. The first three rows select no drawing mode and give
    // -1; the other nine cover modes 0 to 8 once each, in the order of the menu and not of the
    // numbers.
    const int modes[12] = {-1, -1, -1, 4, 0, 2, 5, 8, 3, 7, 1, 6};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(preview_popup_mode(i), modes[i]) << i;
}

TEST(UserLibrary, NamesAndTheExtension)
{
    struct {
        const char *typed, *after;
    } ext[] = {{"ring", "ring.vlf"},
               {"", ""},
               {"ring.vlf", "ring.vlf"},
               {"a.vlfx", "a.vlfx"},
               {"my ring", "my ring.vlf"}};
    // An empty name stays empty and does not become a bare extension, which the name check below
    // would refuse anyway.
    for (auto &e : ext) EXPECT_EQ(with_vlf_extension(e.typed), e.after) << e.typed;
    // once more changes nothing
    EXPECT_EQ(with_vlf_extension(with_vlf_extension("ring")), "ring.vlf");

    // Refused are the empty name, the bare extension, anything with a slash, and two dots in a row
    // even inside a name such as a..b.vlf. A blank is allowed. Each refusal has to come with a
    // reason.
    struct {
        const char *name;
        int ok;
    } names[] = {{"ring.vlf", 1},     {"my ring.vlf", 1},   {"", 0},      {".vlf", 0},     {"../ring.vlf", 0},
                 {"sub/ring.vlf", 0}, {"/tmp/ring.vlf", 0}, {"..vlf", 0}, {"a..b.vlf", 0}, {".", 0}};
    for (auto &n : names) {
        std::string why;
        EXPECT_EQ(user_fragment_name_ok(n.name, &why), n.ok) << n.name;
        if (!n.ok) { EXPECT_FALSE(why.empty()); }
    }
}

struct atom_row {
    int elem, sybyl, uff;
    bool operator<(const atom_row &o) const
    {
        return std::tie(elem, sybyl, uff) < std::tie(o.elem, o.sybyl, o.uff);
    }
    bool operator==(const atom_row &o) const { return elem == o.elem && sybyl == o.sybyl && uff == o.uff; }
};

// Atoms must agree in order and type, while coordinates may differ by 1e-6 since they pass through
// a text file. The counts are asserted first because the loops index both models by those of one,
// and because the sets below would hide a repeated bond.
void expect_same(const model *a, const model *b)
{
    ASSERT_EQ(a->nr_atoms, b->nr_atoms);
    ASSERT_EQ(a->nr_bonds, b->nr_bonds);
    for (int i = 0; i < a->nr_atoms; ++i) {
        EXPECT_EQ(a->atom_type[i], b->atom_type[i]) << i;
        EXPECT_EQ(a->sybyl_type[i], b->sybyl_type[i]) << i;
        EXPECT_EQ(a->uff_type[i], b->uff_type[i]) << i;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a->atom_coords[i][k], b->atom_coords[i][k], 1e-6);
    }
    // Each bond is stored as lower atom, higher atom, type, so a bond written 4-1 equals one
    // written 1-4. Using sets makes the order of the bond list irrelevant as well.
    std::set<std::vector<int>> ba, bb;
    for (int j = 0; j < a->nr_bonds; ++j)
        ba.insert({std::min(a->bonds[j][0], a->bonds[j][1]), std::max(a->bonds[j][0], a->bonds[j][1]),
                   a->bonds[j][2]});
    for (int j = 0; j < b->nr_bonds; ++j)
        bb.insert({std::min(b->bonds[j][0], b->bonds[j][1]), std::max(b->bonds[j][0], b->bonds[j][1]),
                   b->bonds[j][2]});
    EXPECT_EQ(ba, bb);
}

TEST(UserLibrary, AddedFragmentsReadBackTheSame)
{
    // Only the "user" directory exists so far. The four levels below it have to be created by the
    // first save.
    std::string lib = scratch("user") + "/made/on/first/save";
    const char *bb = shipped_blocks.c_str();
    // a template segment (untyped open valences), a block with aromatic
    // bonds, a shipped fragment
    model *segs[3] = {load_hybrid_segment(bb, templates + "/21-Octahedral.vlm", 0, 25, 21, 32, 77, {}),
                      load_hybrid_segment(bb, templates + "/07-BentAromatic.vlm", 1, 6, 7, 11, 13, {}),
                      get_input((shipped + "/fragments/RINGS/benzene.vlf").c_str(), {}).release()};
    const char *names[3] = {"iron.vlf", "n aromatic.vlf", "benzene.vlf"};
    for (int k = 0; k < 3; ++k) {
        ASSERT_NE(segs[k], nullptr) << k;
        std::string msg;
        ASSERT_EQ(save_user_fragment(lib.c_str(), names[k], segs[k], &msg), 1) << msg;
        // release hands the model over to the test, which therefore destroys it itself.
        model *back = get_input((lib + "/" + names[k]).c_str(), {}).release();
        ASSERT_NE(back, nullptr);
        expect_same(segs[k], back);
        destroy_model(back);
    }
    // The files were saved as iron, n aromatic, benzene and come back in name order without the
    // extension. The blank in a name survives both saving and listing.
    EXPECT_EQ(fragment_rows(lib), (std::vector<std::string>{"benzene", "iron", "n aromatic"}));
    EXPECT_EQ(segs[0]->nr_atoms, 7);  // the template itself, not a block
    // Sybyl type 0 has no name: it reads back as the other untyped code
    segs[0]->sybyl_type[0] = 0;
    std::string msg;
    ASSERT_EQ(save_user_fragment(lib.c_str(), "zero.vlf", segs[0], &msg), 1);
    EXPECT_EQ(segs[0]->sybyl_type[0], 0);  // the segment keeps its own
    model *back = get_input((lib + "/zero.vlf").c_str(), {}).release();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->sybyl_type[0], SYBYL_UNKNOWN);
    EXPECT_EQ(back->uff_type[0], 77);
    destroy_model(back);
    // every type the builder can give reads back as itself
    for (int ff = 0; ff < 2; ++ff)
        for (int t = 1; t < (ff ? 128 : 33); ++t) {
            // The first pass runs through Sybyl types 1 to 32, the second through UFF types 1 to
            // 127, changing atom 0 only.
            if (ff)
                segs[0]->uff_type[0] = t;
            else
                segs[0]->sybyl_type[0] = t;
            // The same file name is used in each round, so a save must replace the file already
            // there; otherwise an older type would be read back.
            ASSERT_EQ(save_user_fragment(lib.c_str(), "type.vlf", segs[0], &msg), 1);
            model *typed = get_input((lib + "/type.vlf").c_str(), {}).release();
            ASSERT_NE(typed, nullptr);
            EXPECT_EQ(ff ? typed->uff_type[0] : typed->sybyl_type[0], t) << (ff ? "UFF " : "Sybyl ") << t;
            destroy_model(typed);
        }

    // names that would leave the library write nothing
    std::string outside = scratch("user") + "/escaped.vlf";
    // The library lies four levels below the scratch directory, so four steps up lead exactly to
    // the path in outside. The access check below confirms that nothing was written there, beyond
    // the save reporting 0.
    EXPECT_EQ(save_user_fragment(lib.c_str(), "../../../../escaped.vlf", segs[2], &msg), 0);
    EXPECT_NE(msg.find("not allowed"), std::string::npos);
    EXPECT_NE(access(outside.c_str(), F_OK), 0);
    // A missing segment and an empty library path are refused like a bad name, with 0 as the
    // result.
    EXPECT_EQ(save_user_fragment(lib.c_str(), "ring.vlf", nullptr, &msg), 0);
    EXPECT_EQ(save_user_fragment("", "ring.vlf", segs[2], &msg), 0);
    // The segments are destroyed only here because the refused saves above still use the last of
    // them.
    for (model *s : segs) destroy_model(s);
}

}  // namespace
