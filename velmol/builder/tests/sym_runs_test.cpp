// The symmetrizer and superimposer runs without the window: the checks
// before a run, the readers of the replies line by line, what a whole or a
// cut reply does to the molecule, the threshold entry, and the stand-in
// programs answering the builder's own input (point groups against psi4's,
// stored with the script that made them; the RMS deviation against a
// quaternion fit of the test's own).
#include "velmol/builder/tests/builder_test_util.h"
#include "velmol/builder/tests/rmsd_quaternion.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <unistd.h>

#include "velmol/core/child_lines.h"
#include "velmol/core/ext_inputs.h"
#include "velmol/core/launcher.h"
#include "velmol/core/results_reader.h"
#include "velmol/builder/sym_runs.h"
#include "velmol/builder/undo.h"

using namespace velmol;
using namespace buildertest;

namespace {

// The path ends in a slash, so a test adds only the program's name. VEL_TESTDATA_DIR has to be a
// string literal, as the joining is done by the compiler.
const std::string standins = VEL_TESTDATA_DIR "/../tools/standins/";

// Tests in one process share the element tables, the undo store and the environment, so the tables
// are reset before a test and the other two are cleared after it.
class SymRuns : public ::testing::Test {
protected:
    void SetUp() override { reset_element_tables(); }
    void TearDown() override
    {
        buildertest::test_undo().clear();
        // Programs started through popen inherit this variable. Clearing it here rather than in
        // the test body also covers a test that an ASSERT ends early.
        unsetenv("VEL_STANDIN_MODE");
    }
};

// Water in bohr: O, H, H.
bmodel *water()
{
    // Elements count from 0, so 7 is oxygen, 0 hydrogen and, in later tests, 5 carbon. A bond's
    // third number is 0 for a single bond.
    return make_bmodel({{7, 0, 0, 0.22}, {0, 0, 1.43, -0.89}, {0, 0, -1.43, -0.89}}, {{0, 1, 0}, {0, 2, 0}});
}

std::vector<int> all_atoms(const model *m)
{
    return written_atom_map(m);
}

// Plays the part of the run loop: lines go to the reader one at a time until it reports the reply
// complete, and later lines never reach it. *done_at gets the index of the completing line, or -1
// when the lines run out first. Applying the reply to the molecule is left to the caller.
sym_reply fed(const model *m, const std::vector<std::string> &lines, int *done_at = nullptr)
{
    sym_reply r;
    init_sym_reply(&r, all_atoms(m));
    if (done_at) *done_at = -1;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (sym_reply_line(&r, lines[k].c_str()) == SYM_REPLY_DONE) {
            if (done_at) *done_at = (int)k;
            break;
        }
    }
    return r;
}

// A "*" line with the group from column 14 and the freedoms from column 46.
std::string group_line(const char *group, int dof)
{
    char text[80];
    // The fixed start is 13 characters, so the group begins in column 14. Padding it to 15 ends it
    // at column 28, and the 17 characters that follow put the number in column 46. A group name
    // longer than 15 would push the number out of place.
    std::snprintf(text, sizeof text, "*  Symmetry: %-15s Deg. of freedom %d", group, dof);
    return text;
}

TEST_F(SymRuns, GroupLineIsReadFromItsColumns)
{
    std::string l = group_line("C2v", 2);
    // Checks the helper's own columns first, so that a wrong test line is not mistaken for a
    // reader that looks in the wrong place.
    ASSERT_EQ(l.substr(13, 3), "C2v");
    ASSERT_EQ(l.substr(45), "2");
    bmodel *m = water();
    sym_reply r = fed(m, {l, "!0 0 0.1", "!0 0.8 -0.5", "!0 -0.8 -0.5"});
    EXPECT_EQ(r.point_group, "C2v");
    EXPECT_EQ(r.dof, 2);
    sym_run_report out;
    // The history starts afresh just before the finish, so the undo kind read below can come only
    // from the step that the finish stores.
    restart_undo(m);
    finish_symmetrizer(&r, m, &out);
    EXPECT_EQ(out.type, 0);
    EXPECT_EQ(out.text, "Point Group: C2v\nDegrees of Freedom: 2");
    EXPECT_EQ(out.changed, 1);
    EXPECT_EQ(get_undo_state(buildertest::test_undo()).undo_kind, 202u);
    // Angstrom to bohr, then centred on the geometric centre (all atoms weigh 1).
    EXPECT_NEAR(m->atom_coords[1][1], 0.8 * ANG_TO_BOHR, 1e-12);
    // The mean z of the reply is (0.1 - 0.5 - 0.5) / 3 = -0.3, so centring shifts every z and only
    // a difference can be compared: 0.1 - (-0.5) = 0.6. The mean y is 0, which is why y could be
    // checked directly.
    EXPECT_NEAR(m->atom_coords[0][2] - m->atom_coords[1][2], 0.6 * ANG_TO_BOHR, 1e-12);
    destroy_bmodel(m);
}

// Completion goes by count: water has three atoms, so the third "!" line ends the reply. In the
// second row that is index 6, counting the blank and the group lines, and C2v at index 4 is the
// last group seen before it. A failed run's text is a heading followed by the program's complaint,
// without the atom or group lines.
TEST_F(SymRuns, WhatTheReplyGivesAndWhatItLeaves)
{
    struct row {
        const char *name;
        std::vector<std::string> lines;
        int done_at;          // index of the line that completes the reply, -1 none
        const char *message;  // the report's text
        int changed;
    } rows[] = {
        {"group after the last atom is never read",
         {"!0 0 0", "!0 1 0", "!0 -1 0", group_line("D*h", 1)},
         2,
         "The symmetrizer named no point group.",
         1},
        {"the last of several group lines gives the message",
         {group_line("C1", 3), "", group_line("Cs", 3), "!0 0 0", group_line("C2v", 2), "!0 1 0", "!0 -1 0"},
         6,
         "Point Group: C2v\nDegrees of Freedom: 2",
         1},
        {"short lines and complaints are no group",
         {"*  Symmetry:", "warning: loose threshold", "!0 0 0", "!0 1 0", "!0 -1 0"},
         4,
         "The symmetrizer named no point group.",
         1},
        {"a group line too short for the freedoms gives 0",
         {"*  Symmetry: Cs", "!0 0 0", "!0 1 0", "!0 -1 0"},
         3,
         "Point Group: Cs\nDegrees of Freedom: 0",
         1},
        {"a reply cut short changes nothing",
         {group_line("C2v", 2), "!0 0 0", "!0 1 0", "symmetrizer: out of memory"},
         -1,
         "Symmetry operation failed.\nsymmetrizer: out of memory\n",
         0},
        {"no reply at all", {}, -1, "Symmetry operation failed.\n", 0},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.name);
        bmodel *m = water();
        restart_undo(m);
        // Taken after restart_undo and before any line is fed, so the comparison below covers the
        // reader as well as the finish.
        state before = state_of(m);
        int done_at;
        sym_reply r = fed(m, t.lines, &done_at);
        EXPECT_EQ(done_at, t.done_at);
        sym_run_report out;
        finish_symmetrizer(&r, m, &out);
        EXPECT_EQ(out.text, t.message);
        EXPECT_EQ(out.changed, t.changed);
        EXPECT_EQ(out.title, "Symmetry");
        if (!t.changed) {
            EXPECT_EQ(out.type, 3);
            EXPECT_TRUE(state_of(m) == before);
            // restart_undo left nothing to undo, so a step found here would have been stored by
            // the failed run.
            EXPECT_EQ(get_undo_state(buildertest::test_undo()).can_undo, 0);
        }
        destroy_bmodel(m);
    }
}

// The line with stars still uses up atom 0's place, so the next two lines go to atoms 1 and 2 and
// the reply counts as complete.
TEST_F(SymRuns, AnAtomLineWithoutNumbersKeepsThatAtom)
{
    bmodel *m = water();
    // Copied before the run, because the finish moves atom 0 too when it centres the molecule.
    const double o[3] = {m->atom_coords[0][0], m->atom_coords[0][1], m->atom_coords[0][2]};
    sym_reply r = fed(m, {group_line("C2v", 2), "!  ****  ****  ****", "!0 1.2 -1", "!0 -1.2 -1"});
    sym_run_report out;
    finish_symmetrizer(&r, m, &out);
    ASSERT_EQ(out.changed, 1);
    // the centring moves all atoms alike, so differences show what was read
    const double h1[3] = {0, 1.2 * ANG_TO_BOHR, -1 * ANG_TO_BOHR};
    // Atom 0 keeps its old z of 0.22 bohr, so the expected z difference is -1 Angstrom in bohr
    // less 0.22.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m->atom_coords[1][k] - m->atom_coords[0][k], h1[k] - o[k], 1e-12);
    destroy_bmodel(m);
}

// The limit is inclusive: 501 atoms are refused and 500 pass. An empty model is refused with a
// text of its own.
TEST_F(SymRuns, LimitsAndSelection)
{
    std::vector<atom_row> many;
    for (int i = 0; i < 501; ++i) many.push_back({5, 3.0 * i, 0, 0});
    bmodel *m = make_bmodel(many, {});
    m->build->sel_full[3] = 1;
    sym_run_report out;
    EXPECT_EQ(symmetrizer_may_run(m, &out), 0);
    EXPECT_EQ(out.text, "Too many atoms (501)!\nThe symmetrizer is limited to 500 atoms.");
    EXPECT_EQ(out.title, "Symmetry");
    // The check has a side effect: the selection is gone although the run was refused.
    EXPECT_EQ(m->build->sel_full[3], 0);
    destroy_bmodel(m);
    many.resize(500);
    m = make_bmodel(many, {});
    EXPECT_EQ(symmetrizer_may_run(m, &out), 1);
    destroy_bmodel(m);
    m = create_empty_bmodel();
    EXPECT_EQ(symmetrizer_may_run(m, &out), 0);
    EXPECT_EQ(out.text, "There are no atoms to symmetrize.");
    destroy_bmodel(m);
}

TEST_F(SymRuns, SuperimposerChecks)
{
    sym_run_report out;
    // The text is compared exactly, so the blank at its end counts.
    const char *mismatch = "Mismatch in number of atoms between the\nbuild model and the fragment. ";
    bmodel *m = water();
    EXPECT_EQ(superimposer_may_run(m, nullptr, &out), 0);
    EXPECT_EQ(out.text, "There is no fragment in the segment window to superimpose.");
    model *f = make_bmodel({{5, 0, 0, 0}, {0, 2, 0, 0}}, {{0, 1, 0}});
    EXPECT_EQ(superimposer_may_run(m, f, &out), 0);
    EXPECT_EQ(out.text, mismatch);
    EXPECT_EQ(out.title, "Superimpose");
    bmodel *empty = create_empty_bmodel();
    model *none = create_empty_bmodel();
    // Both counts are 0 and so equal, yet the run is refused with the mismatch text: equal counts
    // are not enough, there must be atoms.
    EXPECT_EQ(superimposer_may_run(empty, none, &out), 0);
    EXPECT_EQ(out.text, mismatch);
    // Two loops are needed because a braced list must have one element type, and these pointers
    // are bmodel * and model *.
    for (bmodel *x : {m, empty}) destroy_bmodel(x);
    for (model *x : {f, none}) destroy_bmodel(x);

    // Both sides get the same count, so the mismatch check cannot answer in place of the limit.
    // 1000 is the last count allowed.
    for (int n : {1000, 1001}) {
        std::vector<atom_row> atoms;
        for (int i = 0; i < n; ++i) atoms.push_back({5, 3.0 * i, 0, 0});
        bmodel *big = make_bmodel(atoms, {});
        model *frag = make_bmodel(atoms, {});
        EXPECT_EQ(superimposer_may_run(big, frag, &out), n == 1000 ? 1 : 0) << n;
        if (n == 1001) {
            EXPECT_EQ(out.text, "Too many atoms (1001)!\nThe superimposer is limited to 1000 atoms.");
        }
        destroy_bmodel(big);
        destroy_bmodel(frag);
    }
}

TEST_F(SymRuns, InputsAreTheWritersOwn)
{
    bmodel *m = water();
    // 0.125 is exact in a float, so the six decimals in the input text show no rounding.
    m->build->display->sym_threshold = 0.125f;
    std::string text;
    std::vector<int> written;
    ASSERT_EQ(symmetrizer_input_text(m, &text, &written), 1);
    EXPECT_EQ(written, std::vector<int>({0, 1, 2}));
    // The 46 characters are 10 + 17 + 9 for the first three lines and 10 of the "$coordinates"
    // line; the coordinates themselves are not compared.
    EXPECT_EQ(text.substr(0, 46), "$natoms 3\n$thrsym 0.125000\n$print 0\n$coordinat");
    // The input counts atoms from 1 and writes bond type 0 as 1, so the bond {0, 2, 0} becomes "1
    // 3 1".
    EXPECT_NE(text.find("$connectivity\n1 2 1\n1 3 1\n$end\n"), std::string::npos);
    model *f = make_bmodel({{5, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}, {});
    ASSERT_EQ(superimposer_input_text(m, f, &text, &written), 1);
    EXPECT_EQ(text.substr(0, 24), "$natoms 3\n$coordinates\n ");
    EXPECT_EQ(written, std::vector<int>({0, 1, 2}));
    destroy_bmodel(m);
    destroy_bmodel(f);
}

// A model of ten atoms and a fragment of ten with other elements and types.
struct ten {
    bmodel *m;
    model *f;
    // The model has no bonds, so every bond found after a run came from the fragment. The fragment
    // is a chain of nine bonds whose types go through 1, 2, 0, and its elements alternate between
    // 6 and 0.
    ten()
    {
        std::vector<atom_row> a, b;
        std::vector<bond_row> bonds;
        for (int i = 0; i < 10; ++i) {
            a.push_back({5, 2.8 * i, 0.3 * (i % 2), 0});
            b.push_back({i % 2 ? 0 : 6, 2.8 * i, 5, 1});
            if (i) bonds.push_back({i - 1, i, i % 3});
        }
        m = make_bmodel(a, {});
        f = make_bmodel(b, bonds);
        f->sybyl_type[4] = 9;  // types of its own
        f->uff_type[4] = 77;
    }
    // Owns both models and frees them even when an ASSERT leaves the test early. A copy of this
    // struct would free them twice.
    ~ten()
    {
        destroy_bmodel(m);
        destroy_bmodel(f);
    }
};

std::string atom_line(double x, double y, double z)
{
    char text[100];
    // The label is N for every atom, although half of the fragment's atoms are hydrogen. The tests
    // expect the fragment's own elements in the result, so the label must not decide them.
    std::snprintf(text, sizeof text, "!%16.10f%16.10f%16.10f  N", x, y, z);
    return text;
}

TEST_F(SymRuns, TenOntoTenAppendsTheFragmentWithItsTypesAndBonds)
{
    // With near set, atom 3 goes to y = 0.5 bohr while model atom 3 lies at 0.3, which must raise
    // the overlap flag. Otherwise all atoms lie at y = 4, at least 3.7 bohr from the model, and
    // the flag stays 0.
    for (int near : {0, 1}) {
        ten t;
        restart_undo(t.m);
        superimpose_reply r;
        init_superimpose_reply(&r, written_atom_map(t.f));
        for (int i = 0; i < 10; ++i) {
            // Angstrom; with near, atom 3 lands 0.2 bohr from model atom 3
            double x = (2.8 * i) * BOHR_TO_ANG,
                   y = (near && i == 3 ? 0.3 * (i % 2) + 0.2 : 4.0) * BOHR_TO_ANG;
            // Even the tenth atom line does not complete the reply. Unlike the symmetrizer's, it
            // ends at the RMS line and not at a count of atoms.
            EXPECT_EQ(superimpose_reply_line(&r, atom_line(x, y, 0).c_str()), SYM_REPLY_GO_ON);
        }
        EXPECT_EQ(superimpose_reply_line(&r, "!  1 2 3  C"), SYM_REPLY_GO_ON);  // beyond the fragment
        EXPECT_EQ(superimpose_reply_line(&r, "  RMS deviation: 0.1234567"), SYM_REPLY_DONE);
        sym_run_report out;
        finish_superimposer(&r, t.m, t.f, &out);
        ASSERT_EQ(out.changed, 1);
        EXPECT_EQ(out.text, "RMS deviation: 0.123457");
        EXPECT_EQ(out.type, 0);
        // Ten and ten: the eleventh atom line was accepted by the reader but added no atom.
        ASSERT_EQ(t.m->nr_atoms, 20);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(t.m->atom_type[10 + i], t.f->atom_type[i]);
            EXPECT_EQ(t.m->sybyl_type[10 + i], t.f->sybyl_type[i]);
            EXPECT_EQ(t.m->uff_type[10 + i], t.f->uff_type[i]);
        }
        // Atom 14 is fragment atom 4, whose type was set by hand to 77. Types worked out anew
        // after the append would lose that value.
        EXPECT_EQ(t.m->uff_type[14], 77);
        ASSERT_EQ(t.m->nr_bonds, 9);
        for (int b = 0; b < 9; ++b) {
            // The model had ten atoms, so fragment atom i becomes atom 10 + i and both ends of a
            // bond shift by 10.
            EXPECT_EQ(t.m->bonds[b][0], t.f->bonds[b][0] + 10);
            EXPECT_EQ(t.m->bonds[b][1], t.f->bonds[b][1] + 10);
            EXPECT_EQ(t.m->bonds[b][2], t.f->bonds[b][2]);
        }
        // The reply carries ten decimals in Angstrom, so the way to bohr and back is not exact and
        // the tolerance is wider than elsewhere.
        EXPECT_NEAR(t.m->atom_coords[13][0], 2.8 * 3, 1e-8);
        EXPECT_EQ(t.m->build->display->overlap, near);
        EXPECT_EQ(get_undo_state(buildertest::test_undo()).undo_kind, 127u);
    }
}

// A reply with fewer atoms than the fragment is still taken once the RMS line comes, and a remark
// in between does not spoil it. Four atoms are added to ten.
TEST_F(SymRuns, RmsLineEndsTheReplyAndBondsToMissingAtomsGo)
{
    ten t;
    superimpose_reply r;
    init_superimpose_reply(&r, written_atom_map(t.f));
    for (int i = 0; i < 4; ++i) superimpose_reply_line(&r, atom_line(i, 4, 0).c_str());
    superimpose_reply_line(&r, "superimposer: a remark");
    ASSERT_EQ(superimpose_reply_line(&r, "  RMS deviation: 0.5"), SYM_REPLY_DONE);
    sym_run_report out;
    finish_superimposer(&r, t.m, t.f, &out);
    ASSERT_EQ(t.m->nr_atoms, 14);
    // the chain's bonds among the first four fragment atoms only
    ASSERT_EQ(t.m->nr_bonds, 3);
    for (int b = 0; b < t.m->nr_bonds; ++b) {
        EXPECT_LT(t.m->bonds[b][0], t.m->nr_atoms);
        EXPECT_LT(t.m->bonds[b][1], t.m->nr_atoms);
    }
}

// Without a readable RMS value the program's own lines follow the reason, but atom lines are not
// quoted. An atom with two numbers fails the run even though an RMS value follows, whereas the
// symmetrizer's reader keeps the old place of an atom it cannot read.
TEST_F(SymRuns, ReplyWithoutRmsOrWithABadAtomChangesNothing)
{
    struct row {
        std::vector<std::string> lines;
        const char *text;
    } rows[] = {
        {{atom_line(0, 0, 0), atom_line(1, 0, 0)},
         "Superimposition failed:\nthe superimposer gave no RMS deviation.\n"},
        {{"superimposer: the molecule has 10 atoms and the fragment 9"},
         "Superimposition failed:\nthe superimposer gave no RMS deviation.\nsuperimposer: the molecule has "
         "10 "
         "atoms and the fragment 9\n"},
        {{atom_line(0, 0, 0), "!  1.0  2.0", "  RMS deviation: 0.1"},
         "Superimposition failed:\nthe superimposer sent an atom without coordinates.\n"},
        {{atom_line(0, 0, 0), "  RMS deviation: ----"},
         "Superimposition failed:\nthe superimposer gave no RMS deviation.\n  RMS deviation: ----\n"},
    };
    for (const row &c : rows) {
        ten t;
        restart_undo(t.m);
        state before = state_of(t.m);
        superimpose_reply r;
        init_superimpose_reply(&r, written_atom_map(t.f));
        for (const std::string &l : c.lines) superimpose_reply_line(&r, l.c_str());
        sym_run_report out;
        finish_superimposer(&r, t.m, t.f, &out);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.type, 3);
        EXPECT_EQ(out.changed, 0);
        EXPECT_TRUE(state_of(t.m) == before);
        EXPECT_EQ(get_undo_state(buildertest::test_undo()).can_undo, 0);
    }
}

// The rows share one options struct and depend on their order: a refused row expects the value the
// last accepted row left. "0.07xyz" fails for its tail, "1e400" is too large for a double, and
// "1e308" fits a double but is above the limit. The lower end, 0, is allowed.
TEST_F(SymRuns, ThresholdEntry)
{
    bmodel *m = create_empty_bmodel();
    build_disp_opt &d = *m->build->display;
    EXPECT_EQ(sym_threshold_text(&d), "0.050000");
    // a refused text keeps the threshold there was
    struct row {
        const char *text;
        int taken;
        float value;
    } rows[] = {{"0.1", 1, 0.1f},   {"0.07xyz", 0, 0.1f}, {"", 0, 0.1f},     {"abc", 0, 0.1f},
                {"0.07", 1, 0.07f}, {"1e400", 0, 0.07f},  {"nan", 0, 0.07f}, {"1e308", 0, 0.07f},
                {"-0.2", 0, 0.07f}, {"0", 1, 0}};
    for (const row &r : rows) {
        std::string message;
        EXPECT_EQ(store_sym_threshold(&d, r.text, &message), r.taken) << r.text;
        // The expected values are float literals because a double 0.1 would not equal the stored
        // float.
        EXPECT_EQ(d.sym_threshold, r.value) << r.text;
        EXPECT_EQ(message, r.taken ? "" : "The threshold must be a number from 0 to 1000000.") << r.text;
    }
    destroy_bmodel(m);
}

// ------------------------------------------------------------ the stand-ins

// The stand-in's reply to the input, as whole lines (the last piece, when
// it had no line end, flagged in *cut).
std::vector<std::string> reply_of(const std::string &program, const std::string &input, bool *cut = nullptr)
{
    // The input goes through a file because popen gives a pipe in one direction only, and here
    // that is the program's output. mkstemp writes the final name into this array, so it cannot be
    // a constant.
    char path[] = "/tmp/sym_runs_input_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write_child(fd, input.data(), input.size()), (long)input.size());
    close(fd);
    std::string cmd = shell_quote(program.c_str()) + " < " + shell_quote(path);
    FILE *p = popen(cmd.c_str(), "r");
    child_lines cl;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) child_lines_feed(&cl, buf, n);
    if (p) pclose(p);
    // Marks the end of the output, after which a last piece without a line end can be handed out
    // as CHILD_LINE_LAST.
    child_lines_end(&cl);
    // Removed only after pclose has waited for the program, which reads its input from this file.
    unlink(path);
    std::vector<std::string> lines;
    std::string line;
    int r;
    if (cut) *cut = false;
    while ((r = child_lines_next(&cl, &line)) > 0) {
        if (r == CHILD_LINE_LAST) {
            if (cut) *cut = true;
            continue;  // a cut line is no line
        }
        lines.push_back(line);
    }
    return lines;
}

bmodel *read_fixture(const char *name)
{
    std::string path = std::string(VEL_TESTDATA_DIR "/builder/symmetry/") + name + ".vlf";
    // An input that yields no model gives null here, and the tests assert on that before they use
    // the result.
    model *v = get_input(path.c_str(), {}).release();
    if (!v) return nullptr;
    bmodel *m = nullptr;
    model_to_bmodel(&m, v);
    return m;
}

// psi4's full point group of each fixture's ideal geometry and of the
// stand-in's symmetrised one (tools/fixtures/symmetry_psi4.py).
std::map<std::string, std::pair<std::string, std::string>> psi4_groups()
{
    std::map<std::string, std::pair<std::string, std::string>> g;
    std::ifstream in(VEL_TESTDATA_DIR "/builder/symmetry/psi4_point_groups.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string name, ideal, ideal_ab, dist, dist_ab, sym, sym_ab;
        // The seven columns are read in order, but only the ideal and the symmetrised full groups
        // are kept. A file that cannot be opened gives an empty map, which the caller's check for
        // three entries catches.
        w >> name >> ideal >> ideal_ab >> dist >> dist_ab >> sym >> sym_ab;
        g[name] = {ideal, sym};
    }
    return g;
}

// Distances do not change when the run centres the molecule, so values before and after it can be
// compared.
double dist(const bmodel *m, int a, int b)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) s += std::pow(m->atom_coords[a][k] - m->atom_coords[b][k], 2);
    return std::sqrt(s);
}

TEST_F(SymRuns, StandInFindsPsi4sPointGroupsAndMakesTheGeometrySymmetric)
{
    auto groups = psi4_groups();
    ASSERT_EQ(groups.size(), 3u);
    // Pairs of distances the point group makes equal.
    std::map<std::string, std::vector<std::vector<std::pair<int, int>>>> equal = {
        {"water", {{{0, 1}, {0, 2}}}},
        {"methane", {{{0, 1}, {0, 2}, {0, 3}, {0, 4}}, {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}}},
        {"benzene",
         {{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}},
          {{0, 6}, {1, 7}, {2, 8}, {3, 9}, {4, 10}, {5, 11}},
          {{0, 3}, {1, 4}, {2, 5}}}}};
    // The free quantities are a bond length and the angle for water, the C-H length for methane,
    // and the C-C and C-H lengths for benzene.
    const std::map<std::string, int> freedoms = {{"water", 2}, {"methane", 1}, {"benzene", 2}};
    for (const auto &g : groups) {
        SCOPED_TRACE(g.first);
        EXPECT_EQ(g.second.first, g.second.second);  // psi4 agrees with itself
        bmodel *m = read_fixture(g.first.c_str());
        ASSERT_NE(m, nullptr);
        // the fixture is distorted: the distances differ before
        double spread = 0;
        for (const auto &set : equal[g.first])
            for (const auto &p : set)
                spread = std::max(
                    spread, std::fabs(dist(m, p.first, p.second) - dist(m, set[0].first, set[0].second)));
        // Without this check a program that only sent its input back would pass the distance
        // checks below.
        EXPECT_GT(spread, 1e-3);
        std::string input;
        std::vector<int> written;
        ASSERT_EQ(symmetrizer_input_text(m, &input, &written), 1);
        sym_reply r;
        // The map from the input writer ties each reply line to its atom, so it must come from the
        // same call that made the input.
        init_sym_reply(&r, written);
        for (const std::string &l : reply_of(standins + "symmetrizer", input))
            if (sym_reply_line(&r, l.c_str()) == SYM_REPLY_DONE) break;
        sym_run_report out;
        finish_symmetrizer(&r, m, &out);
        ASSERT_EQ(out.changed, 1);
        EXPECT_EQ(r.point_group, g.second.first);
        EXPECT_EQ(r.dof, freedoms.at(g.first));
        for (const auto &set : equal[g.first])
            for (const auto &p : set)
                EXPECT_NEAR(dist(m, p.first, p.second), dist(m, set[0].first, set[0].second), 1e-9);
        destroy_bmodel(m);
    }
}

TEST_F(SymRuns, StandInFailuresNeverMoveAnAtom)
{
    for (const char *mode : {"short", "cut", "error"}) {
        SCOPED_TRACE(mode);
        // Set before reply_of starts the program, which inherits it. TearDown removes it after the
        // last mode.
        setenv("VEL_STANDIN_MODE", mode, 1);
        bmodel *m = read_fixture("benzene");
        ASSERT_NE(m, nullptr);
        state before = state_of(m);
        std::string input;
        std::vector<int> written;
        ASSERT_EQ(symmetrizer_input_text(m, &input, &written), 1);
        sym_reply r;
        init_sym_reply(&r, written);
        bool cut = false;
        std::vector<std::string> lines = reply_of(standins + "symmetrizer", input, &cut);
        // Only the "cut" mode stops in the middle of a line; the other two fail with whole lines.
        EXPECT_EQ(cut, std::string(mode) == "cut");
        ASSERT_FALSE(lines.empty());  // every failure says something
        // The results are ignored on purpose: all lines are fed, and finish_symmetrizer has to
        // find the reply incomplete by itself.
        for (const std::string &l : lines) sym_reply_line(&r, l.c_str());
        sym_run_report out;
        finish_symmetrizer(&r, m, &out);
        EXPECT_EQ(out.changed, 0);
        EXPECT_EQ(out.text.substr(0, 27), "Symmetry operation failed.\n");
        EXPECT_TRUE(state_of(m) == before);
        destroy_bmodel(m);
    }
}

TEST_F(SymRuns, StandInRmsIsTheLeastSquaresFit)
{
    bmodel *m = read_fixture("benzene");
    // a fragment of benzene's atom count: benzene itself, turned, moved and bent
    model *frag = read_fixture("benzene");
    ASSERT_TRUE(m && frag);
    for (int i = 0; i < frag->nr_atoms; ++i) {
        double *c = frag->atom_coords[i];
        // Both old values are needed for the new y, and c[0] is overwritten first.
        double x = c[0], y = c[1];
        c[0] = 0.6 * x - 0.8 * y + 3.0;
        c[1] = 0.8 * x + 0.6 * y - 1.0;
        // The turn above is a true rotation, as 0.36 + 0.64 = 1, and with the shifts a fit can
        // undo it. This term grows with the square of the index, from 0 to 6.05 bohr at atom 11,
        // and bends the ring, so a deviation is left to measure.
        c[2] += 0.05 * i * i - 2.0;
    }
    std::string input;
    std::vector<int> fw;
    ASSERT_EQ(superimposer_input_text(m, frag, &input, &fw), 1);
    superimpose_reply r;
    init_superimpose_reply(&r, fw);
    for (const std::string &l : reply_of(standins + "superimposer", input))
        if (superimpose_reply_line(&r, l.c_str()) == SYM_REPLY_DONE) break;
    ASSERT_EQ(r.have_rms, 1);
    std::vector<double> a, b;
    for (int i = 0; i < m->nr_atoms; ++i)
        for (int k = 0; k < 3; ++k) {
            // The reply is in Angstrom, so both sets are converted before the fit. Atoms are
            // paired by index.
            a.push_back(m->atom_coords[i][k] * BOHR_TO_ANG);
            b.push_back(frag->atom_coords[i][k] * BOHR_TO_ANG);
        }
    const double rms = quaternion_rmsd(a, b);
    // Rules out a fit that is trivially perfect, and also the -1 that quaternion_rmsd returns for
    // empty or unequal sets.
    EXPECT_GT(rms, 0.05);
    EXPECT_NEAR(r.rms, rms, 1e-6);
    // the moved atoms lie as far from the molecule's as the deviation says
    double s = 0;
    for (int i = 0; i < m->nr_atoms; ++i)
        for (int k = 0; k < 3; ++k) s += std::pow(r.rows[3 * i + k] - a[3 * i + k], 2);
    // Ties the reported number to the coordinates sent with it: a right RMS value beside wrongly
    // placed atoms would fail here.
    EXPECT_NEAR(std::sqrt(s / m->nr_atoms), rms, 1e-6);
    destroy_bmodel(m);
    destroy_bmodel(frag);
}

}  // namespace
