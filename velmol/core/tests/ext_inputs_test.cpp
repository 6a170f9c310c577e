// Inputs of the outside programs, byte for byte as the programs read them.
#include "velmol/core/ext_inputs.h"
#include "velmol/core/launcher.h"
#include "velmol/core/records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace velmol;

namespace {

// Builds small models in memory, lets the core's input writers put them into a pipe or a file, and
// compares the text with literals. water() supplies the common model, with_constraints() adds
// constraint records to it, and capture() turns what a writer sends to a descriptor into a string.
// Several tests mark an atom with element -1 to check that coordinates, bonds, constraints and
// atom maps agree on one numbering, that of the atoms written. The constrained deck is also echoed
// to standard output, so its calls sit between gtest's stdout capture calls.
const double A = 1.0 / 0.52917706;  // one Angstrom in the writers' bohr

// Water (O, H, H), Angstrom positions with short decimal forms.
bmodel *water()
{
    bmodel *m = create_empty_bmodel();
    // Element numbers are one less than the atomic number: 7 is written as O, 0 as H and, in a
    // later test, 16 as Cl.
    model_add_atom(m, 7, 0, 0, 0);
    // The writers divide the factor A out again, so 0.757 * A comes back as 0.7570000000. A
    // slightly different bohr constant would already show in the ten decimals.
    model_add_atom(m, 0, 0.757 * A, 0.586 * A, 0);
    model_add_atom(m, 0, -0.757 * A, 0.586 * A, -1.25 * A);
    m->sybyl_type[0] = 8;
    m->sybyl_type[1] = 13;
    // sybyl_output writes type 32 as -1 but symbol_check_output writes it unchanged. UFF type 0
    // below behaves the same way, so the third atom covers both cases.
    m->sybyl_type[2] = 32;
    m->uff_type[0] = 16;
    m->uff_type[1] = 1;
    m->uff_type[2] = 0;
    model_add_bond(m, 0, 1, BOND_SINGLE);
    model_add_bond(m, 0, 2, BOND_SINGLE);
    build_disp_opt *d = m->build->display;
    d->opt_vdwc = 8.5f;
    d->opt_print = 1;
    d->opt_gtol = 0.0005f;
    d->opt_etol = 0.00001f;
    // The optimizer inputs print one more than this value: 99 gives $nsteps 100.
    d->opt_cycles = 99;
    d->opt_hessian = 2;
    // sym_build_output prints this as $thrsym 0.100000, while sym_output prints 0.05 for the same
    // model.
    d->sym_threshold = 0.1f;
    return m;
}

// Hands the writer the write end of a pipe, expects it to return 1 and reads the text back
// afterwards. Writer and reader share one thread, so the input has to fit in the pipe's buffer;
// otherwise the write would block with nobody reading.
template <class F>
std::string capture(F write)
{
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    EXPECT_EQ(write(p[1]), 1);
    // Closing the write end lets read() return 0 once the pipe is drained; with it open the loop
    // below would wait for ever.
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, n);
    close(p[0]);
    return out;
}

const std::string atoms_uff =
    "    0.0000000000    0.0000000000    0.0000000000    O  16\n"
    "    0.7570000000    0.5860000000    0.0000000000    H  1\n"
    "   -0.7570000000    0.5860000000   -1.2500000000    H  -1\n";

// The same model goes through both optimizer writers. The texts differ in the force field name,
// the job type, the atom types and the blanks after them, so each needs its own literal.
TEST(ExtInputs, OptimizerKeywordInputs)
{
    bmodel *m = water();
    std::string uff = capture([&](int fd) { return uff_output(m, fd); });
    EXPECT_EQ(uff,
              "$natoms 3\n$fftype UFF\n$jobtype 0\n$vdwc 8.500000\n$print 1\n$gtol 0.000500\n"
              "$etol 0.000010\n$nsteps 100\n$coordinates\n" +
                  atoms_uff + "$end\n$connectivity\n1 2 1\n1 3 1\n$end\n");
    // The optimizer reads the type from column 56 on.
    std::istringstream lines(uff);
    std::string ln;
    int seen = 0;
    // Coordinate lines are recognised by their leading blank and their length, since keyword lines
    // start with $ and bond lines with a digit.
    while (std::getline(lines, ln))
        if (ln.size() > 55 && ln[0] == ' ') {
            // Three numbers of 16 characters, four blanks, the symbol and two blanks take 55
            // characters, so index 55 is the first of the type.
            EXPECT_EQ(std::atoi(ln.substr(55, 3).c_str()), seen == 0 ? 16 : seen == 1 ? 1 : -1);
            ++seen;
        }
    // Without this count the loop could match no line and pass with nothing checked.
    EXPECT_EQ(seen, 3);

    std::string syb = capture([&](int fd) { return sybyl_output(m, fd); });
    EXPECT_EQ(syb,
              "$natoms 3\n$fftype SYBYL5.2\n$jobtype 2\n$vdwc 8.500000\n$print 1\n$gtol 0.000500\n"
              "$etol 0.000010\n$nsteps 100\n$coordinates\n"
              "    0.0000000000    0.0000000000    0.0000000000    O  8  \n"
              "    0.7570000000    0.5860000000    0.0000000000    H  13  \n"
              "   -0.7570000000    0.5860000000   -1.2500000000    H  -1  \n"
              "$end\n$connectivity\n1 2 1\n1 3 1\n$end\n");
    destroy_bmodel(m);
}

TEST(ExtInputs, SymmetrizerAndSuperimposer)
{
    bmodel *m = water();
    // Index 2 of a bond record is its order. The second record joins the first and third atoms, so
    // its line changes from 1 3 1 to 1 3 2.
    m->bonds[1][2] = BOND_DOUBLE;
    EXPECT_EQ(capture([&](int fd) { return sym_build_output(m, fd); }),
              "$natoms 3\n$thrsym 0.100000\n$print 1\n$coordinates\n"
              "    0.0000000000    0.0000000000    0.0000000000     O \n"
              "    0.7570000000    0.5860000000    0.0000000000     H \n"
              "   -0.7570000000    0.5860000000   -1.2500000000     H \n"
              "$end\n$connectivity\n1 2 1\n1 3 2\n$end\n");
    EXPECT_EQ(capture([&](int fd) { return sym_output(m, fd); }),
              "$natoms 3\n$thrsym 0.05\n$print 0\n$coordinates\n"
              "    0.0000000000    0.0000000000    0.0000000000    O \n"
              "    0.7570000000    0.5860000000    0.0000000000    H \n"
              "   -0.7570000000    0.5860000000   -1.2500000000    H \n"
              "$end\n$connectivity\n1 2 1\n1 3 2\n$end\n");
    // The second argument fills a block with its own atom count. superimpose_output writes no
    // bonds, although the water model has two.
    model *f = create_model();
    model_add_atom(f, 16, 2.5 * A, 0, 0);
    EXPECT_EQ(capture([&](int fd) { return superimpose_output(m, f, fd); }),
              "$natoms 3\n$coordinates\n"
              "    0.0000000000    0.0000000000    0.0000000000     O \n"
              "    0.7570000000    0.5860000000    0.0000000000     H \n"
              "   -0.7570000000    0.5860000000   -1.2500000000     H \n"
              "$end\n$natoms 1\n$coordinates\n"
              "    2.5000000000    0.0000000000    0.0000000000     Cl\n$end\n");
    destroy_model(f);
    destroy_bmodel(m);
}

TEST(ExtInputs, NoBondsAndSkippedAtoms)
{
    bmodel *m = create_empty_bmodel();
    model_add_atom(m, 5, 0, 0, 0);
    std::string none = capture([&](int fd) { return sym_build_output(m, fd); });
    // The last 24 characters are $end, $connectivity and $end with their newlines, 5 + 14 + 5: the
    // bond block is written even when it is empty.
    EXPECT_EQ(none.substr(none.size() - 24), "$end\n$connectivity\n$end\n") << none;
    destroy_bmodel(m);

    // An atom with element -1 is left out: the count and the bond numbers
    // follow the atoms written, and its bonds are dropped.
    m = water();
    model_add_atom(m, 5, 1.0 * A, 0, 0);  // atom 4, C
    model_add_bond(m, 3, 0, BOND_SINGLE);
    m->atom_type[1] = -1;
    std::string out = capture([&](int fd) { return uff_output(m, fd); });
    EXPECT_NE(out.find("$natoms 3\n"), std::string::npos);
    EXPECT_NE(out.find("$connectivity\n1 2 1\n3 1 1\n$end\n"), std::string::npos) << out;
    // Only the left-out atom has this x. The other hydrogen has a minus sign in place of the last
    // blank and cannot match.
    EXPECT_EQ(out.find("    0.7570000000"), std::string::npos);
    destroy_bmodel(m);
}

// One constraint as the cases list it. Kind 0 fixes an atom, and value is then a code for the
// axes: 0 is X, 2 is Z, 4 is XZ and 6 is XYZ. Kinds 1 to 6 print as stre, bend, tors, outp, linc
// and linp. Atoms are model indices from 0, with -1 in unused places. comp is printed instead of
// value inside a composite, and group 0 means the record belongs to none.
struct C {
    int kind, a0, a1, a2, a3;
    double value, comp;
    int group;
};

// Copies the records into the builder's constraint array, which they must fit, and sets the count.
// With groups 0 the group and comp values have no effect and the lines follow record order; with
// 1, records sharing a group are gathered. The caller destroys the model.
bmodel *with_constraints(const std::vector<C> &cs, int groups)
{
    bmodel *m = water();
    for (size_t k = 0; k < cs.size(); ++k) {
        constraint &c = m->build->constraints[k];
        c.kind = cs[k].kind;
        c.atoms[0] = cs[k].a0;
        c.atoms[1] = cs[k].a1;
        c.atoms[2] = cs[k].a2;
        c.atoms[3] = cs[k].a3;
        c.value = cs[k].value;
        c.comp_value = cs[k].comp;
        c.group = cs[k].group;
    }
    m->build->nr_constr = (int)cs.size();
    m->build->display->constr_groups = groups;
    return m;
}

TEST(ExtInputs, ConstraintBlocks)
{
    struct Case {
        const char *name;
        std::vector<C> cs;
        int groups;
        std::string want;
    };
    // In the composites case the fix leads, then comes the record of group 0, then the groups.
    // Group 2 has a single record, so it prints plainly with its value 1.1 and not its comp 2.
    // Group 4 holds an outp and a fix: the fix goes to its own block, yet the outp is still framed
    // as a composite and prints 0.75.
    const std::vector<Case> cases = {
        {"fix and stretch",
         {{0, 2, -1, -1, -1, 6, 1, 0}, {1, 0, 1, -1, -1, 1.5, 1, 0}},
         0,
         "$fix\n   3  XYZ\n$endfix\n$constraint\nstre 1    2      1.500000\n$endconstraint\n"},
        {"fixes only",
         {{0, 0, -1, -1, -1, 0, 1, 0}, {0, 11, -1, -1, -1, 4, 1, 0}},
         1,
         "$fix\n   1  X\n  12  XZ\n$endfix\n"},
        {"none", {}, 1, ""},
        {"groups off: plain values in record order",
         {{2, 0, 1, 2, -1, 109.5, 0.5, 1}, {3, 0, 1, 2, 3, 60, 0.5, 1}, {1, 1, 2, -1, -1, 1.1, 2, 0}},
         0,
         "$constraint\nbend 1    2    3    109.500000\ntors 1    2    3    4     60.000000\n"
         "stre 2    3      1.100000\n$endconstraint\n"},
        {"composites",
         {{2, 0, 1, 2, -1, 109.5, 0.5, 1},
          {3, 0, 1, 2, 3, 60, 0.25, 1},
          {1, 1, 2, -1, -1, 1.1, 2, 2},
          {1, 0, 2, -1, -1, 1.2, 3, 0},
          {4, 3, 0, 1, 2, 10, 0.75, 4},
          {0, 3, -1, -1, -1, 2, 1, 4},
          {5, 0, 1, 2, 3, 170, 1, 5},
          {6, 0, 1, 2, 3, 175, 1, 5}},
         1,
         "$fix\n   4  Z\n$endfix\n"
         "$constraint\nstre 1    3      1.200000\n"
         "#composite\nbend 1    2    3      0.500000\ntors 1    2    3    4      0.250000\n#endcomposite\n"
         "stre 2    3      1.100000\n"
         "#composite\noutp 4    1    2    3      0.750000\n#endcomposite\n"
         "#composite\nlinc 1    2    3    4      1.000000\nlinp 1    2    3    4      1.000000\n"
         "#endcomposite\n$endconstraint\n"},
    };
    for (const Case &c : cases) {
        bmodel *m = with_constraints(c.cs, c.groups);
        char text[MAX_CONSTR * 200 + 100];
        // Old content gives the empty case its meaning: print_constr has to terminate the buffer
        // at its start even when it has nothing to write.
        strcpy(text, "stale");
        EXPECT_EQ(print_constr(text, sizeof text, m), (int)c.want.size()) << c.name;
        EXPECT_EQ(std::string(text), c.want) << c.name;
        destroy_bmodel(m);
    }
    // Only the first 50 records count; a small buffer is cut, not overrun.
    std::vector<C> many(60, C{1, 0, 1, -1, -1, 1.0, 1, 0});
    bmodel *m = with_constraints({}, 0);
    // Exactly 50 records are filled by hand, while the count set below claims 60.
    for (int k = 0; k < 50; ++k) {
        m->build->constraints[k].kind = 1;
        m->build->constraints[k].atoms[0] = 0;
        m->build->constraints[k].atoms[1] = 1;
        m->build->constraints[k].value = 1.0;
    }
    m->build->nr_constr = 60;
    char text[MAX_CONSTR * 200 + 100];
    int len = print_constr(text, sizeof text, m);
    // The 12 characters of $constraint, 50 lines of 26 and the 15 of $endconstraint, newlines
    // included, give 1327. Sixty lines would give 1587.
    EXPECT_EQ(len, 12 + 50 * 26 + 15);
    char small[20];
    EXPECT_EQ(print_constr(small, sizeof small, m), -1);
    // The cut text is still terminated: 19 characters and the nul fill the 20 bytes.
    EXPECT_EQ(strlen(small), 19u);
    destroy_bmodel(m);
}

TEST(ExtInputs, ConstrainedOptimisationDeck)
{
    bmodel *m = with_constraints({{1, 0, 1, -1, -1, 0.97, 1, 0}}, 0);
    // 1 gives FFLD=UFF at the end of the deck; 0, set further down, gives FFLD=SYBYL_5.2.
    m->ffld = 1;
    // Coordinates in this deck have six decimals in fields of ten characters, unlike the ten
    // decimals of the other inputs.
    std::string atom_o = std::string("O ") + std::string(11, ' ') + "  0.000000" + "   " + "  0.000000" +
                         "   " + "  0.000000\n";
    std::string atom_h1 = std::string("H ") + std::string(11, ' ') + "  0.757000" + "   " + "  0.586000" +
                          "   " + "  0.000000\n";
    std::string atom_h2 = std::string("H ") + std::string(11, ' ') + " -0.757000" + "   " + "  0.586000" +
                          "   " + " -1.250000\n";
    std::string want = "%MEM=100\nGEOM=VEL\n" + atom_o + atom_h1 + atom_h2 +
                       "OPTImize PRINT=4\n$constraint\nstre 1    2      0.970000\n$endconstraint\n"
                       "FFLD=UFF\nJUMP\n";
    // The deck goes to standard output as well as to the descriptor, and both copies must be
    // equal. gtest allows one stdout capture at a time, so each is ended by GetCapturedStdout
    // before the next starts.
    testing::internal::CaptureStdout();
    std::string deck = capture([&](int fd) { return constrained_output(m, fd); });
    std::string echoed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(deck, want);
    EXPECT_EQ(echoed, want);
    m->ffld = 0;
    // Without records the $constraint block disappears whole, and the FFLD line follows OPTImize
    // directly.
    m->build->nr_constr = 0;
    testing::internal::CaptureStdout();
    deck = capture([&](int fd) { return constrained_output(m, fd); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(deck, "%MEM=100\nGEOM=VEL\n" + atom_o + atom_h1 + atom_h2 +
                        "OPTImize PRINT=4\nFFLD=SYBYL_5.2\nJUMP\n");
    destroy_bmodel(m);
}

TEST(ExtInputs, WrittenAtomMapsOfEveryWriter)
{
    // A dummy atom (element -1) second of four: every input leaves it out
    // and the map leads from each written atom back to its model atom.
    bmodel *m = water();
    model_add_atom(m, 5, 1.0 * A, 0, 0);  // atom 3, C
    m->atom_type[1] = -1;
    const std::vector<int> want = {0, 2, 3};
    EXPECT_EQ(written_atom_map(m), want);
    std::vector<int> got = {7};
    // Runs one writer and compares the map it leaves in got, which the lambdas reach by reference.
    // The 7 put there first shows that a writer replaces the vector, since appending would leave
    // it in front.
    auto check = [&](const char *what, const std::function<int(int)> &write) {
        got.assign(1, 7);
        capture(write);
        EXPECT_EQ(got, want) << what;
    };
    check("uff", [&](int fd) { return uff_output(m, fd, &got); });
    check("sybyl", [&](int fd) { return sybyl_output(m, fd, &got); });
    check("symmetrizer, builder", [&](int fd) { return sym_build_output(m, fd, &got); });
    check("symmetrizer, viewer", [&](int fd) { return sym_output(m, fd, &got); });
    // Both sides are the same model here, so this cannot tell whose map comes back; the two calls
    // with plain below can.
    check("superimposer", [&](int fd) { return superimpose_output(m, m, fd, &got); });
    testing::internal::CaptureStdout();
    check("engine deck", [&](int fd) { return constrained_output(m, fd, &got); });
    testing::internal::GetCapturedStdout();
    // The fragment's map is the superimposer's: its answer is the fragment.
    bmodel *plain = water();
    capture([&](int fd) { return superimpose_output(plain, m, fd, &got); });
    EXPECT_EQ(got, want);
    // With the arguments swapped the map covers the three atoms of plain, although the first model
    // still has its dummy atom.
    capture([&](int fd) { return superimpose_output(m, plain, fd, &got); });
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
    destroy_bmodel(plain);
    destroy_bmodel(m);
}

TEST(ExtInputs, ConstraintsNumberTheAtomsAsWritten)
{
    // Constraints name model atoms; the deck numbers the atoms it writes.
    // With the second atom left out, model atom 2 is the deck's atom 2, and
    // a constraint on the left-out atom cannot be written.
    bmodel *m = with_constraints(
        {{0, 2, -1, -1, -1, 6, 0, 0}, {1, 0, 2, -1, -1, 0.97, 0, 0}, {1, 0, 1, -1, -1, 1.5, 0, 0}}, 0);
    // The stored constraints keep their model indices, so the renumbering happens in the writer.
    m->atom_type[1] = -1;
    char text[MAX_CONSTR * 200 + 100];
    print_constr(text, sizeof text, m);
    EXPECT_STREQ(text, "$fix\n   2  XYZ\n$endfix\n$constraint\nstre 1    2      0.970000\n$endconstraint\n");
    testing::internal::CaptureStdout();
    std::string deck = capture([&](int fd) { return constrained_output(m, fd); });
    testing::internal::GetCapturedStdout();
    // The deck has to contain the very text print_constr produced, renumbering included.
    EXPECT_NE(deck.find(text), std::string::npos) << deck;
    // Only the fix of a left-out atom: no block at all.
    m->build->nr_constr = 1;
    m->build->constraints[0].atoms[0] = 1;
    print_constr(text, sizeof text, m);
    EXPECT_STREQ(text, "");
    destroy_bmodel(m);
}

// symbol_check_output takes no descriptor but writes ffdata in the working directory, so the test
// moves into a fresh folder and back out before removing it.
TEST(ExtInputs, SymbolCheckFileAndClosedPipe)
{
    char dir[] = "/tmp/vel_ffdata_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    bmodel *m = water();
    // Types appear here as stored: the last atom shows 0, where uff_output writes -1.
    EXPECT_EQ(symbol_check_output(m, 1, 1), 1);
    std::ifstream in("ffdata");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(),
              "$natoms 3\n$fftype UFF\n$jobtype 0\n$print 0\n$chksymb 1\n$coordinates\n"
              "    0.0000000000    0.0000000000    0.0000000000    O  16  \n"
              "    0.7570000000    0.5860000000    0.0000000000    H  1  \n"
              "   -0.7570000000    0.5860000000   -1.2500000000    H  0  \n"
              "$end\n$connectivity\n1 2 1\n1 3 1\n$end\n");
    // The missing $connectivity below also shows that this call replaced the first call's file
    // instead of adding to it.
    EXPECT_EQ(symbol_check_output(m, 0, 0), 1);
    std::ifstream in2("ffdata");
    std::stringstream s2;
    s2 << in2.rdbuf();
    EXPECT_NE(s2.str().find("$fftype SYBYL5.2\n"), std::string::npos);
    EXPECT_NE(s2.str().find("H  32  \n$end\n"), std::string::npos);
    EXPECT_EQ(s2.str().find("$connectivity"), std::string::npos);
    // rmdir removes only an empty folder, so the file has to go first.
    unlink("ffdata");
    ASSERT_EQ(chdir(old), 0);
    rmdir(dir);

    // The reader has gone: the writer reports it and the program lives on.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    // Writing to a pipe without a reader raises SIGPIPE, whose default action ends the process, so
    // the writer must prevent that and return 0. capture() does not fit here, as it keeps the read
    // end open and expects 1.
    EXPECT_EQ(uff_output(m, p[1]), 0);
    close(p[1]);
    destroy_bmodel(m);
}

}  // namespace
