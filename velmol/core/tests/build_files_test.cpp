// Build, fragment and constraint files: round trips through the savers and
// readers, the safety of saving (temporary file and rename, stale
// constraint files), and bad input.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>

#include "util/tests/test_users.h"
#include "velmol/core/tests/core_test_util.h"
#include "velmol/core/build_files.h"
#include "velmol/core/config.h"
#include "velmol/core/ext_inputs.h"
#include "velmol/core/job_files.h"
#include "velmol/core/records.h"
#include "velmol/core/traj_grid.h"
#include "velmol/core/typing.h"

using namespace velmol;

using namespace coretest;

namespace {

// Keeps the recent-files list of the tests away from the user's.
struct fake_home {
    // Held as a member so that the directory HOME points to lasts as long as the object does.
    scratch home;
    std::string old;
    fake_home()
    {
        const char *h = getenv("HOME");
        old = h ? h : "";
        setenv("HOME", home.dir.c_str(), 1);
    }
    // Runs on the early return of a failed ASSERT too, so one failing test does not leave its HOME
    // to the next.
    ~fake_home() { setenv("HOME", old.c_str(), 1); }
};

int sybyl(const char *n)
{
    return get_sybyl_type_num(n);
}
int uff(const char *n)
{
    return get_uff_type_num(n);
}

// Acetamide-like molecule with typed atoms, an open valence and every bond
// order code the formats carry.
bmodel *sample(int constraints)
{
    // The caller owns the result and frees it with destroy_bmodel. There are nine atoms and nine
    // bonds, with positions in bohr.
    bmodel *b = create_empty_bmodel();
    struct at {
        int e;
        double x, y, z;
        const char *s, *u;
    } atoms[] = {
        {5, 0.0, 0.0, 0.0, "C.2", "C_R"},   {7, 2.3, 0.0, 0.0, "O.2", "O_2"},
        {6, -1.3, 2.2, 0.0, "N.am", "N_R"}, {5, -1.5, -2.6, 0.1, "C.3", "C_3"},
        {0, -3.2, 2.4, 0.2, "H", "H_"},     {0, 0.1, 3.6, -0.3, "H", "H_"},
        {0, -0.2, -4.2, 0.4, "H", "H_"},    {ELEM_OO, -3.1, -2.9, 1.6, "OO", "H_"},
        {25, 4.0, 5.0, 6.0, "Fe", "Fe3"},
    };
    // The element codes are atomic numbers less one: 5 is carbon, 7 oxygen, 0 hydrogen and 25
    // iron. ELEM_OO marks the open valence.
    for (const at &a : atoms) {
        int i = model_add_atom(b, a.e, a.x, a.y, a.z);
        b->sybyl_type[i] = sybyl(a.s);
        b->uff_type[i] = uff(a.u);
    }
    // Each row holds two atom indices from 0 and an order code. Code 6, between atoms 1 and 8,
    // lies outside the fragment format's 0 to 4, and the fragment round trip counts on exactly one
    // such bond.
    int bonds[][3] = {{0, 1, 1}, {0, 2, 3}, {0, 3, 0}, {2, 4, 0}, {2, 5, 0},
                      {3, 6, 0}, {3, 7, 0}, {1, 8, 6}, {4, 8, 4}};
    for (auto &r : bonds) model_add_bond(b, r[0], r[1], r[2]);
    build *bd = b->build;
    if (constraints) {
        // Unused atom slots hold -1. The fix and the stretch keep their number in value with group
        // 0; the torsion and the bend belong to group 1 and keep their angle in comp_value. The
        // stretch must stay at index 1, because other tests change its value there.
        constraint c[] = {{CONSTR_FIX, {2, -1, -1, -1}, 4, 1.0, 0},
                          {CONSTR_STRE, {0, 1, -1, -1}, 1.5, 1.0, 0},
                          {CONSTR_TORS, {4, 2, 0, 3}, 0, 120.0, 1},
                          {CONSTR_BEND, {1, 0, 3, -1}, 0, 109.5, 1}};
        for (int i = 0; i < 4; i++) bd->constraints[i] = c[i];
        bd->nr_constr = 4;
        bd->display->constr_groups = 1;
    }
    return b;
}

// Compares atoms in order, with a small tolerance for numbers that went through text. An ASSERT
// that fails here leaves this helper only; the calling test goes on.
void expect_same(const bmodel *a, const bmodel *b, bool bonds_in_order = true)
{
    ASSERT_EQ(a->nr_atoms, b->nr_atoms);
    for (int i = 0; i < a->nr_atoms; i++) {
        EXPECT_EQ(a->atom_type[i], b->atom_type[i]) << i;
        EXPECT_EQ(a->sybyl_type[i], b->sybyl_type[i]) << i;
        EXPECT_EQ(a->uff_type[i], b->uff_type[i]) << i;
        for (int k = 0; k < 3; k++) {
            EXPECT_TRUE(near_rel(b->atom_coords[i][k], a->atom_coords[i][k], 1e-6, 1e-9));
        }
    }
    ASSERT_EQ(a->nr_bonds, b->nr_bonds);
    if (bonds_in_order) {
        for (int j = 0; j < a->nr_bonds; j++)
            for (int k = 0; k < 3; k++) { EXPECT_EQ(a->bonds[j][k], b->bonds[j][k]) << "bond " << j; }
        return;
    }
    // Each bond becomes (lower atom, higher atom, order), so neither the direction of a bond nor
    // the row order matters. A multiset rather than a set keeps a bond listed twice from passing
    // as one.
    std::multiset<std::array<int, 3>> sa, sb;
    for (int j = 0; j < a->nr_bonds; j++)
        sa.insert({std::min(a->bonds[j][0], a->bonds[j][1]), std::max(a->bonds[j][0], a->bonds[j][1]),
                   a->bonds[j][2]});
    for (int j = 0; j < b->nr_bonds; j++)
        sb.insert({std::min(b->bonds[j][0], b->bonds[j][1]), std::max(b->bonds[j][0], b->bonds[j][1]),
                   b->bonds[j][2]});
    EXPECT_EQ(sa, sb);
}

}  // namespace

// Saves the sample, reads it back and saves it again. The first half checks values, the second
// that the constraint text is stable although reading changes the order of the constraints.
TEST(CoreBuildFiles, BuildFileWithConstraintsRoundTrips)
{
    capture quiet;
    fake_home home;
    scratch tmp;
    bmodel *b = sample(1);
    std::string path = tmp.path("mol.vlb");
    ASSERT_EQ(save_build_model(path.c_str(), b), 1);
    EXPECT_TRUE(exists(tmp.path("mol.constr")));
    bmodel_read read = read_build_file(path.c_str());
    // release() hands the molecule to the test, which must destroy it; the flags saying which data
    // the file gave stay in read.
    bmodel *r = read.release();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(read.bonds_given, 1);
    EXPECT_EQ(read.sybyl_given, 1);
    EXPECT_EQ(read.uff_given, 1);
    expect_same(b, r);
    ASSERT_EQ(r->build->nr_constr, 4);
    // order of the file: fixes come after the constraint block on reading
    int kinds[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; i++) {
        const constraint &c = r->build->constraints[i];
        // Tallies the kinds in four slots, so the check after the loop finds a constraint that was
        // lost or doubled whatever the order.
        kinds[c.kind == CONSTR_FIX ? 0 : c.kind == CONSTR_STRE ? 1 : c.kind == CONSTR_TORS ? 2 : 3]++;
        if (c.kind == CONSTR_FIX) {
            EXPECT_EQ(c.atoms[0], 2);
            EXPECT_EQ((int)c.value, 4);
        } else if (c.kind == CONSTR_STRE) {
            EXPECT_DOUBLE_EQ(c.value, 1.5);
            EXPECT_EQ(c.group, 0);
        } else if (c.kind == CONSTR_TORS) {
            EXPECT_EQ(c.group, 1);
            EXPECT_DOUBLE_EQ(c.comp_value, 120.0);
            EXPECT_EQ(c.atoms[3], 3);
        } else {
            EXPECT_EQ(c.group, 1);
            EXPECT_DOUBLE_EQ(c.comp_value, 109.5);
        }
    }
    for (int k : kinds) { EXPECT_EQ(k, 1); }
    EXPECT_EQ(r->build->display->constr_groups, 1);
    // and a second round trip gives the same constraint blocks byte for
    // byte, named for the build file they were saved with
    std::string first = read_file(path), first_c = read_file(tmp.path("mol.constr"));
    // The first line of the constraint file is a stamp computed from the text of the build file it
    // belongs to.
    EXPECT_EQ(first_c.substr(0, first_c.find('\n') + 1), build_file_stamp(first));
    ASSERT_EQ(save_build_model(path.c_str(), r), 1);
    std::string second = read_file(path);
    // The stamp is recomputed from the second build file while the rest must equal the first save.
    // The fix was first in the sample and is last after reading, yet the blocks come out the same.
    EXPECT_EQ(read_file(tmp.path("mol.constr")),
              build_file_stamp(second) + first_c.substr(first_c.find('\n') + 1));
    EXPECT_EQ(second.substr(0, 60), first.substr(0, 60));
    destroy_bmodel(b);
    destroy_bmodel(r);
}

// Every line a save writes reads back whole: a value or position whose line
// would not is refused with a message, and the files there were stay.
TEST(CoreBuildFiles, SavesThatWouldNotReadBackAreRefused)
{
    capture cap;
    fake_home home;
    scratch tmp;
    const std::string path = tmp.path("m.vlb"), cpath = tmp.path("m.constr");
    bmodel *b = sample(1);
    b->build->display->constr_groups = 0;
    // Covers a huge finite number, one just an order of magnitude past the limit of 1000000, a NaN
    // and an infinity. A plain comparison with the limit would let the NaN through, as comparisons
    // with NaN are false.
    for (double refused : {1e308, -1e7, std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(refused);
        // Both files are written anew each round, so the contents checked below belong to this
        // value's save and not to an earlier one.
        write_file(path, "old build\n");
        write_file(cpath, "old constraints\n");
        b->build->constraints[1].value = refused;
        EXPECT_EQ(save_build_model(path.c_str(), b), 0);
        EXPECT_TRUE(cap.has("A constraint value is not a number within 1000000")) << said();
        EXPECT_EQ(read_file(path), "old build\n");
        EXPECT_EQ(read_file(cpath), "old constraints\n");
        std::vector<char> text(4096);
        // The printer by itself refuses as well: it returns -2 and leaves an empty string, not a
        // partly written block.
        EXPECT_EQ(print_constr(text.data(), text.size(), b), -2);
        EXPECT_STREQ(text.data(), "");
    }
    // the largest stretch an entry takes reads back, every line whole
    b->build->constraints[1].value = 999999.999999;
    ASSERT_EQ(save_build_model(path.c_str(), b), 1);
    const std::string c = read_file(cpath);
    EXPECT_NE(c.find("\nstre 1    2    999999.999999\n"), std::string::npos) << c;
    // These 16 characters are the closing keyword with the newline before and after it; finding
    // them at the very end shows that the longest value did not cut the text short.
    EXPECT_EQ(c.substr(c.size() - 16), "\n$endconstraint\n") << c;
    bmodel *r = read_build_file(path.c_str()).release();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->build->nr_constr, 4);
    bool found = false;
    for (int i = 0; i < 4; i++)
        if (r->build->constraints[i].kind == CONSTR_STRE) {
            EXPECT_DOUBLE_EQ(r->build->constraints[i].value, 999999.999999);
            found = true;
        }
    EXPECT_TRUE(found);
    destroy_bmodel(r);
    // a position no reader takes is not saved in any format
    b->build->constraints[1].value = 1.5;
    // Coordinates are in bohr while the limit is in Angstrom, so the last value is converted: it
    // stands for -2000000 Angstrom, twice the limit.
    for (double far : {HUGE_VAL, std::nan(""), 1e308, -2e6 * 1.88972666351}) {
        b->atom_coords[3][1] = far;
        for (const char *name : {"m.vlb", "m.zmat", "m.coord", "m.inp"}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(far));
            const std::string p = tmp.path(name);
            write_file(p, "old\n");
            EXPECT_EQ(save_build_model(p.c_str(), b), 0);
            EXPECT_EQ(read_file(p), "old\n");
            // The message counts atoms from 1, so index 3 is reported as atom 4.
            EXPECT_TRUE(cap.has("Atom 4 has no position within 1000000 Angstrom")) << said();
        }
    }
    destroy_bmodel(b);
}

// A build file saved in a directory every user writes: links another user
// planted at the names of its constraint file, a deck and the job list
// lead to none of the user's files.
TEST(CoreBuildFiles, PlantedLinksBesideABuildFileAreNotFollowed)
{
    // Files of two different owners are needed, and creating them takes root; elsewhere the test
    // is skipped, not failed.
    if (!vel_test::can_switch_users()) GTEST_SKIP() << "switching users needs root";
    capture quiet;
    const std::string shared = vel_test::make_shared_dir(), home = shared + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(chown(home.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
    // One name for each kind of file written beside a build file: its constraints, a deck and the
    // job list. Each becomes a link made by the other user to a file that the test user could
    // write, so file permissions alone would not protect the target.
    const char *const names[] = {"mol.constr", "water.inp", "mol.ils"};
    for (const char *n : names) {
        const std::string victim = home + "/" + n;
        write_file(victim, "the user's own\n");
        ASSERT_EQ(chown(victim.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
        const std::string at = shared + "/" + n;
        ASSERT_EQ(
            vel_test::as_user(vel_test::kOtherUser, [&] { return symlink(victim.c_str(), at.c_str()); }), 0);
    }
    bmodel *b = sample(1);
    const std::string vlb = shared + "/mol.vlb", inp = shared + "/water.inp";
    // The number returned tells which step went wrong; 0 means each call gave the expected result.
    int st = vel_test::as_user(vel_test::kTestUser, [&] {
        setenv("HOME", home.c_str(), 1);
        if (save_build_model(vlb.c_str(), b) != 1) return 1;      // the build file itself is written
        if (save_build_model(inp.c_str(), b) != -1) return 2;     // the deck cannot be
        if (append_ils(vlb.c_str(), "water.inp") != 0) return 3;  // nor the job list
        return 0;
    });
    EXPECT_EQ(st, 0);
    // The decisive check: whatever the calls returned, the three link targets keep their contents.
    for (const char *n : names) EXPECT_EQ(read_file(home + "/" + n), "the user's own\n") << n;
    EXPECT_NE(read_file(vlb).find("$coord"), std::string::npos);
    destroy_bmodel(b);
    vel_test::remove_shared_dir(shared);
}

// What another user planted in a shared directory is not read: a FIFO at
// the name of a build file, its constraint file or a fragment holds
// nothing up, a link of theirs is not followed, and their constraint file
// is not taken for the user's, though its stamp names the user's build file.
TEST(CoreBuildFiles, ReadsInSharedDirectoriesTakeOnlyTheUsersOwnFiles)
{
    if (!vel_test::can_switch_users()) GTEST_SKIP() << "switching users needs root";
    capture quiet;
    const std::string shared = vel_test::make_shared_dir(), home = vel_test::make_user_home(shared);
    ASSERT_FALSE(home.empty());
    bmodel *b = sample(1);
    // The copy in the home directory, with its own constraint file, serves as the target for the
    // planted links, so a link that was followed would lead to a readable, valid file.
    const std::string own = home + "/own.vlb", vlb = shared + "/mol.vlb", constr = shared + "/mol.constr";
    // the user's molecule, beside the user's own copy elsewhere, saved with
    // one stretch
    ASSERT_EQ(vel_test::as_user(vel_test::kTestUser,
                                [&] {
                                    setenv("HOME", home.c_str(), 1);
                                    return save_build_model(vlb.c_str(), b) == 1 &&
                                                   save_build_model(own.c_str(), b) == 1
                                               ? 0
                                               : 1;
                                }),
              0);
    // Confirms that the saved molecule has constraints, without which finding none later would
    // prove nothing.
    ASSERT_EQ(b->build->nr_constr, 4);
    // The stamp is the right one for the user's build file, so the stamp check would accept this
    // file. Only the test of its owner can turn it down.
    const std::string forged =
        build_file_stamp(read_file(vlb)) + "$constraint\nstre 1 2 3.000000\n$endconstraint\n";
    // Each as the user: 0 when nothing was read and the message came.
    auto reads_nothing = [&](const std::string &at, const char *said_text) {
        return vel_test::as_user(vel_test::kTestUser, [&] {
            // Opening a FIFO without a writer blocks; the alarm ends such a hang, so it shows as a
            // failure instead of stalling the run.
            alarm(vel_test::kHangSeconds);
            capture cap;
            const bool is_constr = at == constr;
            if (is_constr) {
                // A refused constraint file must not cost the user the molecule: the build file
                // still opens with all its atoms, merely without constraints.
                bmodel *r = read_build_file(vlb.c_str()).release();
                if (!r || r->nr_atoms != b->nr_atoms) return 1;
                bool none = r->build->nr_constr == 0;
                destroy_bmodel(r);
                if (!none) return 2;
                // The same refusal is checked on the direct route, which adds constraints to a
                // molecule that is already in memory.
                bmodel *alone = sample(0);
                read_constr_file(vlb.c_str(), alone);
                none = alone->build->nr_constr == 0;
                destroy_bmodel(alone);
                if (!none) return 3;
            } else if (at.size() > 4 && at.compare(at.size() - 4, 4, ".vlf") == 0) {
                if (model *m = read_vlf_input_file(at.c_str())) {
                    destroy_model(m);
                    return 4;
                }
            } else if (bmodel *r = read_build_file(at.c_str()).release()) {
                destroy_bmodel(r);
                return 5;
            }
            // The message has to name the path and give the reason that fits the kind of planted
            // file.
            return cap.has(at + " is not read") && cap.has(said_text) ? 0 : 6;
        });
    };
    const std::string fragment = "$coord 1\n 0 0 0 C C.3 C_3 B 2 1\n 1.5 0 0 C C.3 C_3 B 1 1\n$end\n";
    for (const auto &k : vel_test::kPlantedCases) {
        SCOPED_TRACE(vel_test::plant_name(k.kind));
        // The last argument is the place a planted link leads to; the forged text is the contents
        // for a kind that holds data.
        ASSERT_TRUE(vel_test::plant(k.kind, constr, forged, home + "/own.constr"));
        EXPECT_EQ(reads_nothing(constr, k.why), 0);
        const std::string theirs = shared + "/theirs.vlb", piece = shared + "/piece.vlf";
        ASSERT_TRUE(vel_test::plant(k.kind, theirs, read_file(vlb), own));
        EXPECT_EQ(reads_nothing(theirs, k.why), 0);
        write_file(home + "/piece.vlf", fragment);
        ASSERT_EQ(chown((home + "/piece.vlf").c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
        ASSERT_TRUE(vel_test::plant(k.kind, piece, fragment, home + "/piece.vlf"));
        EXPECT_EQ(reads_nothing(piece, k.why), 0);
    }
    // the user's own constraint file there is read
    unlink(constr.c_str());
    ASSERT_EQ(vel_test::as_user(vel_test::kTestUser,
                                [&] {
                                    setenv("HOME", home.c_str(), 1);
                                    if (save_build_model(vlb.c_str(), b) != 1) return 1;
                                    bmodel *r = read_build_file(vlb.c_str()).release();
                                    int n = r ? r->build->nr_constr : -1;
                                    if (r) destroy_bmodel(r);
                                    return n == 4 ? 0 : 2;
                                }),
              0);
    destroy_bmodel(b);
    vel_test::remove_shared_dir(shared);
}

// A colleague's build file in the colleague's own directory (0755, only
// they write it) opens for the user; the same file in a sticky directory
// every user writes is refused, with the reason.
TEST(CoreBuildFiles, AColleaguesBuildFileOpensInTheirOwnDirectoryOnly)
{
    if (!vel_test::can_switch_users()) GTEST_SKIP() << "switching users needs root";
    capture quiet;
    const std::string shared = vel_test::make_shared_dir(), colleague = shared + "/colleague";
    ASSERT_EQ(mkdir(colleague.c_str(), 0755), 0);
    ASSERT_EQ(chown(colleague.c_str(), vel_test::kOtherUser, vel_test::kOtherUser), 0);
    bmodel *b = sample(0);
    const std::string theirs = colleague + "/mol.vlb", in_shared = shared + "/mol.vlb";
    // Saved once to obtain valid text, which is then planted at both paths as the colleague's
    // file. Contents and owner are the same, so the directory is the one thing that differs.
    ASSERT_EQ(save_build_model(theirs.c_str(), b), 1);
    const std::string text = read_file(theirs);
    for (const std::string &p : {theirs, in_shared})
        ASSERT_TRUE(vel_test::plant(vel_test::PLANT_FILE, p, text, ""));
    const struct {
        std::string path;
        bool opens;
    } cases[] = {{theirs, true}, {in_shared, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        int got = vel_test::as_user(vel_test::kTestUser, [&] {
            alarm(vel_test::kHangSeconds);
            capture cap;
            bmodel *r = read_build_file(c.path.c_str()).release();
            const int atoms = r ? r->nr_atoms : -1;
            if (r) destroy_bmodel(r);
            if (c.opens) return atoms == b->nr_atoms ? 0 : 1;
            // An unreadable file gives a null molecule, recorded as -1 atoms; the refusal must
            // also state the owner as its reason.
            return atoms < 0 && cap.has(c.path + " is not read: it is another user's file.") ? 0 : 2;
        });
        EXPECT_EQ(got, 0);
    }
    destroy_bmodel(b);
    vel_test::remove_shared_dir(shared);
}

// A constraint file left from an earlier save would describe constraints the molecule no longer
// has, so saving without any must delete it and not just skip writing.
TEST(CoreBuildFiles, SavingWithoutConstraintsRemovesAStaleConstraintFile)
{
    capture quiet;
    fake_home home;
    scratch tmp;
    std::string path = tmp.path("m.vlb");
    bmodel *b = sample(1);
    ASSERT_EQ(save_build_model(path.c_str(), b), 1);
    ASSERT_TRUE(exists(tmp.path("m.constr")));
    b->build->nr_constr = 0;
    ASSERT_EQ(save_build_model(path.c_str(), b), 1);
    EXPECT_FALSE(exists(tmp.path("m.constr")));
    // Reading back confirms the result from the user's side: no constraints return with the
    // molecule.
    bmodel *r = read_build_file(path.c_str()).release();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->build->nr_constr, 0);
    destroy_bmodel(b);
    destroy_bmodel(r);
}

namespace {

// The sample with one atom more and another stretch target, so that a
// molecule tells which save it came from.
bmodel *other_sample()
{
    // Ten atoms and a stretch of 2.5 against the sample's nine and 1.5: the atom count identifies
    // the build file, the stretch the constraint file, and a mixed pair shows as a mismatch.
    bmodel *b = sample(1);
    model_add_atom(b, 0, 1.0, 1.0, 1.0);
    b->build->constraints[1].value = 2.5;
    return b;
}

// Gives the value of the first stretch, or 0 without one, which is what the tables below expect
// when the constraints are refused.
double stretch_of(const bmodel *r)
{
    for (int i = 0; i < r->build->nr_constr; i++)
        if (r->build->constraints[i].kind == CONSTR_STRE) return r->build->constraints[i].value;
    return 0;
}

}  // namespace

// A build file never takes the constraints of another save: the states a
// save killed between its two renames can leave (either file new), and a
// constraint file copied beside another molecule. One without the checksum
// line (older saves, hand-written files) is still read.
TEST(CoreBuildFiles, ConstraintsOfAnotherSaveAreNotRead)
{
    fake_home home;
    // Both molecules are saved under the same base name in separate directories, and the third
    // directory takes the chosen combinations. The name therefore gives no hint that a pair does
    // not match; the stamp must.
    scratch x, y, mix;
    bmodel *bx = sample(1), *by = other_sample();
    ASSERT_EQ(save_build_model(x.path("mol.vlb").c_str(), bx), 1);
    ASSERT_EQ(save_build_model(y.path("mol.vlb").c_str(), by), 1);
    const std::string vx = read_file(x.path("mol.vlb")), cx = read_file(x.path("mol.constr"));
    const std::string vy = read_file(y.path("mol.vlb")), cy = read_file(y.path("mol.constr"));
    // In the first two cases the halves come from different saves: the build file wins and the
    // constraints are dropped. The last case cuts the stamp line off, so the old constraints are
    // accepted beside the other molecule, giving 10 atoms with a stretch of 1.5.
    struct {
        const char *name;
        std::string vlb, constr;
        int atoms, nconstr;
        double stre;
    } cases[] = {
        {"new build file, old constraints", vy, cx, 10, 0, 0},
        {"old build file, new constraints", vx, cy, 9, 0, 0},
        {"a matching pair", vy, cy, 10, 4, 2.5},
        {"a constraint file without checksum", vy, cx.substr(cx.find('\n') + 1), 10, 4, 1.5},
    };
    const std::string p = mix.path("mol.vlb");
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        capture cap;
        write_file(p, t.vlb);
        write_file(mix.path("mol.constr"), t.constr);
        bmodel *r = read_build_file(p.c_str()).release();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->nr_atoms, t.atoms);
        EXPECT_EQ(r->build->nr_constr, t.nconstr);
        EXPECT_DOUBLE_EQ(stretch_of(r), t.stre);
        // The comparison works both ways: the warning must come when constraints are refused and
        // must not come when they are taken.
        EXPECT_EQ(cap.has("was saved with another version of"), t.nconstr == 0) << said();
        destroy_bmodel(r);
        // the constraints alone, added to a molecule read before
        bmodel *alone = sample(0);
        // The target molecule is a fresh sample, but the stamp is checked against the build file
        // on disk, so the outcome equals that of the full read.
        read_constr_file(p.c_str(), alone);
        EXPECT_EQ(alone->build->nr_constr, t.nconstr);
        destroy_bmodel(alone);
    }
    destroy_bmodel(bx);
    destroy_bmodel(by);
}

// Two processes saving different molecules under one name while a third
// reads: every read gets a molecule with its own constraints, and the
// pair left at the end is one save's.
TEST(CoreBuildFiles, ConcurrentSavesKeepEachMoleculeWithItsConstraints)
{
    capture quiet;
    fake_home home;
    scratch tmp;
    const std::string p = tmp.path("mol.vlb");
    bmodel *bx = sample(1), *by = other_sample();
    // Puts a complete pair in place before the savers start, so the reader has something to find
    // from its first pass.
    ASSERT_EQ(save_build_model(p.c_str(), bx), 1);
    pid_t kids[2];
    for (int k = 0; k < 2; k++) {
        kids[k] = fork();
        if (kids[k] == 0) {
            for (int round = 0; round < 60; round++)
                if (save_build_model(p.c_str(), k ? by : bx) != 1) _exit(1);
            // _exit ends the child without running the parent's cleanup, such as removing the
            // scratch directory that is still in use.
            _exit(0);
        }
    }
    int reads = 0, mixed = 0, running = 2;
    int status[2] = {0, 0};
    // Goes on until both savers have ended and at least five reads succeeded, so a quick pair of
    // children cannot leave the check without data.
    while (running > 0 || reads < 5) {
        bmodel *r = read_build_file(p.c_str()).release();
        if (r) {
            reads++;
            // The atom count tells which molecule was read and so which stretch has to come with
            // it: 10 atoms go with 2.5, 9 with 1.5.
            double want = r->nr_atoms == 10 ? 2.5 : 1.5;
            if (r->build->nr_constr != 4 || stretch_of(r) != want) mixed++;
            destroy_bmodel(r);
        }
        // WNOHANG polls without stopping the reads. Setting the entry to 0 marks the child as
        // collected, so it is neither waited for nor counted twice.
        for (int k = 0; k < 2; k++)
            if (kids[k] > 0 && waitpid(kids[k], &status[k], WNOHANG) == kids[k]) {
                kids[k] = 0;
                running--;
            }
    }
    for (int k = 0; k < 2; k++) EXPECT_TRUE(WIFEXITED(status[k]) && WEXITSTATUS(status[k]) == 0) << k;
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    // The savers are gone now, so this checks the lasting state and not a moment between two
    // renames.
    bmodel *r = read_build_file(p.c_str()).release();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->build->nr_constr, 4);
    EXPECT_DOUBLE_EQ(stretch_of(r), r->nr_atoms == 10 ? 2.5 : 1.5);
    destroy_bmodel(r);
    destroy_bmodel(bx);
    destroy_bmodel(by);
}

// Without bonds in the file the reader finds them by distance with the
// core's cell grid: the same bonds as the pairwise test, and a large file
// opens in time linear in its atoms (the pairwise test takes minutes).
TEST(CoreBuildFiles, BondsByDistanceMatchThePairwiseTestAndScale)
{
    capture quiet;
    scratch tmp;
    // a jittered lattice of carbons and hydrogens, some pairs bonded
    std::string text = "$coord 1\n";
    // A generator with a fixed seed gives the same lattice in every run, which makes a failure
    // repeatable. The unsigned arithmetic wraps by definition, and the result lies from 0 to just
    // below 1.
    unsigned seed = 7;
    auto rnd = [&]() {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xffff) / 65536.0;
    };
    // 216 atoms. Neighbours along an axis are 1.3 apart, shifted by up to 0.4 either way, so that
    // separation runs from 0.9 to 1.7 and falls on both sides of the bonding limit.
    const int side = 6;
    for (int i = 0; i < side; i++)
        for (int j = 0; j < side; j++)
            for (int k = 0; k < side; k++) {
                char line[128];
                std::snprintf(line, sizeof line, "%f %f %f %s\n", 1.3 * i + 0.4 * rnd(),
                              1.3 * j + 0.4 * rnd(), 1.3 * k + 0.4 * rnd(), (i + j + k) % 3 ? "C" : "H");
                text += line;
            }
    text += "$end\n";
    write_file(tmp.path("grid.vlb"), text);
    bmodel_read read = read_build_file(tmp.path("grid.vlb").c_str());
    bmodel *b = read.release();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(read.bonds_given, 0);
    // The expected list comes from testing each pair with i below j. Comparing vectors, not sets,
    // also demands that the cell grid deliver its bonds in that same order.
    std::vector<std::array<int, 3>> want, got;
    for (int i = 0; i < b->nr_atoms; i++)
        for (int j = i + 1; j < b->nr_atoms; j++)
            if (make_connection(b, i, j)) want.push_back({i, j, BOND_SINGLE});
    for (int j = 0; j < b->nr_bonds; j++) got.push_back({b->bonds[j][0], b->bonds[j][1], b->bonds[j][2]});
    // Guards against a vacuous match: two empty lists would be equal too.
    ASSERT_GT(want.size(), 100u);
    EXPECT_EQ(got, want);
    EXPECT_LT(b->nr_bonds, b->max_bonds);  // a free row after the last, as every add leaves
    destroy_bmodel(b);

    // 200,000 atoms in a chain of carbons 1.5 A apart, no $connectivity:
    // linear work ends at once; the pairwise test would run for minutes, so
    // a child doing it is stopped after a generous limit.
    std::string big = "$coord 1\n";
    big.reserve(200000 * 40);
    // Rows of 1000 atoms along x, 100 rows to a layer and two layers. Rows and layers are 4
    // Angstrom apart, too far to bond, so each of the 200 rows gives 999 bonds, 199800 in total.
    for (int i = 0; i < 200000; i++) {
        char line[96];
        std::snprintf(line, sizeof line, "%.3f %.3f %.3f C\n", 1.5 * (i % 1000), 4.0 * (i / 1000 % 100),
                      4.0 * (i / 100000));
        big += line;
    }
    big += "$end\n";
    write_file(tmp.path("big.vlb"), big);
    // The read runs in a child because the alarm ends the process it fires in. The parent then
    // sees a signal instead of a normal exit and reports it.
    pid_t pid = fork();
    if (pid == 0) {
        alarm(120);
        bmodel *r = read_build_file(tmp.path("big.vlb").c_str()).release();
        _exit(r && r->nr_atoms == 200000 && r->nr_bonds == 200 * 999 ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
}

// A save that cannot be completed leaves the old file as it was: an unknown
// extension, a path without a dot, and a write that fails half-way (the
// file size limit of the process).
TEST(CoreBuildFiles, AFailedSaveKeepsTheOldFile)
{
    capture quiet;
    fake_home home;
    scratch tmp;
    bmodel *b = sample(0);
    // The extension is matched with its case, so .VLB is unknown and gives 0. The next two calls
    // show the other codes: -2 for a path without a dot and -1 for a directory that does not
    // exist.
    std::string upper = tmp.path("m.VLB");
    write_file(upper, "precious\n");
    EXPECT_EQ(save_build_model(upper.c_str(), b), 0);
    EXPECT_EQ(read_file(upper), "precious\n");
    EXPECT_EQ(save_build_model(tmp.path("nodot").c_str(), b), -2);
    EXPECT_EQ(save_build_model(tmp.path("no/such/dir/m.vlb").c_str(), b), -1);
    b->build->modified = 1;

    std::string path = tmp.path("big.vlb");
    write_file(path, "old contents\n");
    // The added atoms make the text far longer than the 4096 bytes the child may write, so the
    // save starts normally and fails on the way.
    for (int i = 0; i < 3000; i++) model_add_atom(b, 5, i * 3.0, 0, 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Going over the size limit raises this signal, which by default kills the process.
        // Ignored, it lets the write return an error that the saver has to handle.
        signal(SIGXFSZ, SIG_IGN);
        // The hard limit is lowered as well, which an ordinary process cannot undo, so this is
        // done in the child and leaves later tests alone.
        struct rlimit rl = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &rl);
        // The child exits with 0 when the save reports failure, which is the wanted outcome here.
        _exit(save_build_model(path.c_str(), b) == 1 ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reported success";
    EXPECT_EQ(read_file(path), "old contents\n");
    EXPECT_EQ(b->build->modified, 1);
    destroy_bmodel(b);
}

TEST(CoreBuildFiles, FragmentRoundTripKeepsAtomsTypesAndEveryBondOrderOfTheFormat)
{
    capture quiet;
    scratch tmp;
    bmodel *b = sample(0);
    model *m = bmodel_to_model(b);
    std::string path = tmp.path("frag.vlf");
    ASSERT_EQ(save_vlf_fragment(path.c_str(), m), 1);
    std::string text = read_file(path);
    EXPECT_EQ(text.substr(0, 9), "$coord 1\n");
    model *r = read_vlf_input_file(path.c_str());
    ASSERT_NE(r, nullptr);
    // the fragment format has the orders 1 to 5 (codes 0 to 4): the
    // sample's hydrogen bond is refused on reading, every other kept
    int refused = 0;
    // Applies to the original the same removal the reader makes, so the two can be compared. The
    // last row fills the gap; because the loop runs downwards, that row has already been examined
    // and needs no second look.
    for (int j = m->nr_bonds - 1; j >= 0; j--)
        if (m->bonds[j][2] > 4) {
            for (int k = 0; k < 3; k++) m->bonds[j][k] = m->bonds[m->nr_bonds - 1][k];
            m->nr_bonds--;
            refused++;
        }
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(quiet.has("velmol fragment format error"));
    // The removal may have moved rows, and the format lists bonds by atom, so the bonds are
    // compared without regard to order.
    expect_same(m, r, false);
    EXPECT_EQ(r->calc_data->attach_atom, -1);
    destroy_model(m);
    destroy_model(r);
}

TEST(CoreBuildFiles, FragmentReaderRules)
{
    scratch tmp;
    // Atom numbers after B count from 1 and are followed by an order from 1 to 5, while $attach
    // counts from 0. So "$attach 2" in a file of two atoms names none, and with a lone pair
    // removed before it the same number ends up as index 1. Here attach -1 means no attach atom.
    struct fcase {
        const char *name;
        std::string text;
        int atoms, bonds, attach;
        const char *message;
    } cases[] = {
        {"bond listed at both atoms is one bond",
         "$coord 1\n 0 0 0 C C.3 C_3 B 2 1\n 1.5 0 0 C C.3 C_3 B 1 1\n$end\n", 2, 1, -1, nullptr},
        {"attach atom equal to the atom count is none",
         "$attach 2\n$coord 1\n 0 0 0 C C.3 C_3 B 2 1\n 1.5 0 0 C C.3 C_3 B 1 1\n$end\n", 2, 1, -1, nullptr},
        {"attach atom 0 is the first", "$attach 0\n$coord\n 0 0 0 C\n 1.5 0 0 C\n$end\n", 2, 1, 0, nullptr},
        {"bad order is reported and skipped", "$coord 1\n 0 0 0 C C.3 C_3 B 2 9\n 9 0 0 C C.3 C_3 B\n$end\n",
         2, 0, -1, "velmol fragment format error"},
        {"order 6 (2.5 in the builder's codes) is outside the format",
         "$coord 1\n 0 0 0 C C.3 C_3 B 2 6\n 9 0 0 C C.3 C_3 B\n$end\n", 2, 0, -1,
         "velmol fragment format error"},
        {"order 5 (aromatic) is the last the format has",
         "$coord 1\n 0 0 0 C C.3 C_3 B 2 5\n 1.5 0 0 C C.3 C_3 B\n$end\n", 2, 1, -1, nullptr},
        {"bond to a missing atom is refused", "$coord 1\n 0 0 0 C C.3 C_3 B 7 1\n 9 0 0 C C.3 C_3 B\n$end\n",
         2, 0, -1, "bond to an atom that is not in the file"},
        {"lone pairs go and the attach atom follows its atom",
         "$attach 2\n$coord 1\n 0 0 0 lp\n 0 0 0.3 C\n 1.5 0 0 C\n$end\n", 2, 1, 1, nullptr},
        {"attach atom on a lone pair is none", "$attach 0\n$coord 1\n 0 0 0 lp\n 1.5 0 0 C\n$end\n", 1, 0, -1,
         nullptr},
        {"missing end is reported, model kept", "$coord 1\n 0 0 0 C\n", 1, 0, -1, "velmol: Input error.\n"},
        {"short line is skipped", "$coord 1\n 0 0 C\n 1 1 1 N\n$end\n", 1, 0, -1, "Input error on line:"},
    };
    for (const fcase &t : cases) {
        SCOPED_TRACE(t.name);
        capture cap;
        std::string p = tmp.path("f.vlf");
        write_file(p, t.text);
        model *m = read_vlf_input_file(p.c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->nr_atoms, t.atoms);
        EXPECT_EQ(m->nr_bonds, t.bonds);
        EXPECT_EQ(m->calc_data->attach_atom, t.attach);
        // A null message makes no demand on the output; it does not claim that nothing was
        // printed.
        if (t.message) { EXPECT_TRUE(cap.has(t.message)) << said(); }
        destroy_model(m);
    }
    // the shown box: 0.6 of the extent on each side, at least 6 bohr of extent
    std::string p = tmp.path("box.vlf");
    // Both atoms lie on the z axis. In x the extent is 0 and is raised to 6, giving 0.6 * 6 = 3.6
    // on each side. In z it is 5 Angstrom, about 9.449 bohr, so the box runs from about -5.67 to
    // 15.12.
    write_file(p, "$coord 1\n 0 0 0 C\n 0 0 5 C\n$end\n");
    model *m = read_vlf_input_file(p.c_str());
    ASSERT_NE(m, nullptr);
    const double z = 5 * 1.88972666351;
    EXPECT_NEAR(m->bbox_min[0], -3.6, 1e-9);
    EXPECT_NEAR(m->bbox_max[0], 3.6, 1e-9);
    EXPECT_NEAR(m->bbox_min[2], -0.6 * z, 1e-6);
    EXPECT_NEAR(m->bbox_max[2], 1.6 * z, 1e-6);
    destroy_model(m);
}

// What a fragment shows is what its saved copy shows: same atoms, places
// and bonds after a save and reopen.
TEST(CoreBuildFiles, FragmentsReadTheSameAfterASave)
{
    scratch tmp;
    // The second and third inputs differ in one bond. When the file gives bonds to the lone pair
    // alone, none is left after its removal and distances supply both O-H bonds. One real bond is
    // enough to keep distances out, so the second hydrogen stays unbonded.
    const struct {
        const char *name;
        std::string text;
        int atoms, bonds;
    } cases[] = {
        {"coordinates that fill their fields",
         "$coord 1\n -1000.5 10000.25 -12345.678 C C.3 C_3 B 2 1\n -999.25 9999.5 -12345 C C.3 C_3 B 1 1\n"
         "$end\n",
         2, 1},
        {"bonds only to lone pairs: bonded by distance",
         "$coord 1\n 0 0 0 O O.3 O_3 B 4 1\n 0.96 0 0 H H H_\n -0.24 0.93 0 H H H_\n"
         " -0.3 -0.3 0.5 lp LP  B 1 1\n$end\n",
         3, 2},
        {"bonds to lone pairs beside a real one",
         "$coord 1\n 0 0 0 O O.3 O_3 B 2 1 4 1\n 0.96 0 0 H H H_\n -0.24 0.93 0 H H H_\n"
         " -0.3 -0.3 0.5 lp LP  B 1 1\n$end\n",
         3, 1},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        capture quiet;
        const std::string p = tmp.path("in.vlf"), saved = tmp.path("saved.vlf");
        write_file(p, t.text);
        model *a = read_vlf_input_file(p.c_str());
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(save_vlf_fragment(saved.c_str(), a), 1);
        model *b = read_vlf_input_file(saved.c_str());
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(quiet.has("Input error")) << read_file(saved);
        EXPECT_EQ(a->nr_atoms, t.atoms);
        EXPECT_EQ(a->nr_bonds, t.bonds);
        // Adds the saved text to the report of a failed comparison, which would otherwise show
        // numbers alone.
        SCOPED_TRACE(read_file(saved));
        expect_same(a, b, false);
        destroy_model(a);
        destroy_model(b);
    }
    // Fields of 16 characters as ever, a blank before each even when the
    // number fills it.
    {
        const std::string p = tmp.path("plain.vlf");
        write_file(p, "$coord 1\n -999.5 9999.25 1.5 C C.3 C_3\n -1000.5 0 0 C C.3 C_3\n$end\n");
        model *m = read_vlf_input_file(p.c_str());
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(save_vlf_fragment(p.c_str(), m), 1);
        std::istringstream lines(read_file(p));
        std::string first, second;
        std::getline(lines, first);
        // Read twice into the same string on purpose: the first line is the $coord header, and the
        // second holds the first atom.
        std::getline(lines, first);
        std::getline(lines, second);
        // Three coordinate fields of 16 characters take up 48, with starts at 0, 16 and 32; the
        // symbol and types follow from there.
        ASSERT_GT(first.size(), 48u);
        for (size_t at : {0u, 16u, 32u}) EXPECT_EQ(first[at], ' ') << first;
        EXPECT_EQ(first.substr(48), "    C   C.3 C_3 B");
        // The number is long enough to fill its field, and the blank in front must survive, or
        // neighbouring numbers would run together on reading.
        EXPECT_EQ(second.substr(0, 7), " -1000.") << second;
        destroy_model(m);
    }
    // A coordinate whose line the reader could not take whole is not written,
    // and a file that holds one is not read.
    {
        capture cap;
        const std::string p = tmp.path("far.vlf"), saved = tmp.path("far-saved.vlf");
        write_file(p, "$coord 1\n 1e300 0 0 C C.3 C_3\n$end\n");
        EXPECT_EQ(read_vlf_input_file(p.c_str()), nullptr);
        EXPECT_TRUE(cap.has("an atom beyond 1000000 Angstrom")) << said();
        // A valid file supplies the model, whose coordinate is then changed in memory. The reader
        // refuses such a value, so the saver's own check could not be reached through a file.
        write_file(p, "$coord 1\n 1 0 0 C C.3 C_3\n$end\n");
        model *m = read_vlf_input_file(p.c_str());
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->nr_atoms, 1);
        m->atom_coords[0][0] = 1e300;
        write_file(saved, "old\n");
        EXPECT_EQ(save_vlf_fragment(saved.c_str(), m), 0);
        EXPECT_EQ(read_file(saved), "old\n");
        EXPECT_TRUE(cap.has("does not fit a fragment file line")) << said();
        destroy_model(m);
    }
}

TEST(CoreBuildFiles, BuildFileReaderRulesAndBadInput)
{
    scratch tmp;
    // fb, fs and fu are the expected bonds_given, sybyl_given and uff_given. An empty constr means
    // no constraint file is written. In the case of the skipped atom line the bond "1 3" still
    // counts the bad line, so it must join the first and third lines, now atoms 0 and 1.
    struct bcase {
        const char *name;
        std::string text, constr;
        bool readable;
        int atoms, bonds, fb, fs, fu, nconstr;
        const char *message;
    } cases[] = {
        {"two atoms, no connectivity, no types: distance bonds",
         "$coord 0.529177\n 0 0 0 C\n 2.8 0 0 C\n$end\n", "", true, 2, 1, 0, 0, 0, 0, nullptr},
        {"no end marker fails", "$coord 1\n 0 0 0 C\n", "", false, 0, 0, 0, 0, 0, 0,
         "VELMol: Input error.\n"},
        {"bond to an atom beyond the molecule is dropped",
         "$coord 1\n 0 0 0 C C.3 C_3\n 1.5 0 0 C C.3 C_3\n$connectivity\n1 2 1\n2 5 1\n$end\n", "", true, 2,
         1, 1, 1, 1, 0, "bond to an atom that is not in the file"},
        {"skipped atom line renumbers the bonds",
         "$coord 1\n 0 0 0 C C.3 C_3\n bad line\n 1.5 0 0 C C.3 C_3\n$connectivity\n1 3 2\n$end\n", "", true,
         2, 1, 1, 0, 0, 0, "Input error on line:"},
        {"constraint lines with wrong counts or atoms are refused",
         "$coord 1\n 0 0 0 C C.3 C_3\n 1.5 0 0 C C.3 C_3\n$connectivity\n1 2 1\n$end\n",
         "$constraint\nstre 1 2 1.5\nbend 1 2 1.0\nstre 1 9 1.0\n$endconstraint\n$fix\n 2 XZ\n 7 X\n 1 "
         "Q\n$endfix\n",
         true, 2, 1, 1, 1, 1, 2, "Error reading constraints"},
        {"an atom beyond any molecule fails", "$coord 0.529177\n 0 0 0 C\n 1e308 0 0 C\n$end\n", "", false, 0,
         0, 0, 0, 0, 0, "an atom beyond 1000000 Angstrom, on line:\n  1e308 0 0 C"},
        {"a constraint value no entry takes is refused",
         "$coord 1\n 0 0 0 C C.3 C_3\n 1.5 0 0 C C.3 C_3\n$connectivity\n1 2 1\n$end\n",
         "$constraint\nstre 1 2 1e308\nstre 1 2 1.25\n$endconstraint\n", true, 2, 1, 1, 1, 1, 1,
         "Error reading constraints"},
    };
    for (const bcase &t : cases) {
        SCOPED_TRACE(t.name);
        capture cap;
        std::string p = tmp.path("b.vlb");
        write_file(p, t.text);
        // The cases share one file name, and constraints without a stamp are accepted beside any
        // build file, so those of the previous case must go.
        unlink(tmp.path("b.constr").c_str());
        if (!t.constr.empty()) write_file(tmp.path("b.constr"), t.constr);
        bmodel_read read = read_build_file(p.c_str());
        bmodel *b = read.release();
        if (!t.readable) {
            EXPECT_EQ(b, nullptr);
        } else {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->nr_atoms, t.atoms);
            EXPECT_EQ(b->nr_bonds, t.bonds);
            EXPECT_EQ(read.bonds_given, t.fb);
            EXPECT_EQ(read.sybyl_given, t.fs);
            EXPECT_EQ(read.uff_given, t.fu);
            EXPECT_EQ(b->build->nr_constr, t.nconstr);
            // Of the six lines in that case the stretch and one fix survive. The fix comes after
            // the stretch, its atom 2 becomes index 1, and "XZ" is stored as 4.
            if (t.nconstr == 2) {
                EXPECT_EQ(b->build->constraints[1].kind, CONSTR_FIX);
                EXPECT_EQ(b->build->constraints[1].atoms[0], 1);
                EXPECT_EQ((int)b->build->constraints[1].value, 4);
            }
        }
        if (t.message) { EXPECT_TRUE(cap.has(t.message)) << said(); }
        // For the unreadable cases b is null here, so this also relies on destroy_bmodel accepting
        // null.
        destroy_bmodel(b);
    }
}

// Each refused bond row of a build file is named for what is wrong with it.
TEST(CoreBuildFiles, RefusedBondRowsSayWhy)
{
    scratch tmp;
    const char *missing = "bond to an atom that is not in the file";
    const char *self = "bond of an atom to itself";
    const char *order = "bond with an unknown order";
    // Each row is added after one valid bond, so exactly one must remain. "3 3 9" breaks two rules
    // at once and fixes the precedence: the bond to itself is reported before the unknown order.
    const struct {
        const char *row, *message;
    } cases[] = {
        {"1 5 1", missing}, {"0 2 1", missing}, {"2 2 1", self},
        {"1 2 9", order},   {"1 2 0", order},   {"3 3 9", self},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        capture cap;
        std::string p = tmp.path("r.vlb");
        write_file(p, std::string("$coord 1\n 0 0 0 C C.3 C_3\n 1.5 0 0 C C.3 C_3\n 3 0 0 C C.3 C_3\n"
                                  "$connectivity\n1 2 1\n") +
                          c.row + "\n$end\n");
        bmodel *b = read_build_file(p.c_str()).release();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->nr_bonds, 1);
        EXPECT_TRUE(cap.has(c.message)) << said();
        // The comparison is between pointers, which works because the table holds these same
        // variables. It makes sure that just one reason is given for a row.
        for (const char *other : {missing, self, order})
            if (other != c.message) { EXPECT_FALSE(cap.has(other)) << said(); }
        destroy_bmodel(b);
    }
    // a fragment's bond pair naming its own atom
    capture cap;
    std::string p = tmp.path("s.vlf");
    // The second atom is 9 Angstrom away, so no bond by distance can hide whether the refused pair
    // was dropped.
    write_file(p, "$coord 1\n 0 0 0 C C.3 C_3 B 1 1\n 9 0 0 C C.3 C_3\n$end\n");
    model *m = read_vlf_input_file(p.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nr_bonds, 0);
    EXPECT_TRUE(cap.has(self)) << said();
    EXPECT_FALSE(cap.has(missing)) << said();
    destroy_model(m);
}

// More constraints than the table holds: the rest is refused with a message.
TEST(CoreBuildFiles, ConstraintTableDoesNotOverflow)
{
    capture cap;
    scratch tmp;
    std::string p = tmp.path("c.vlb");
    write_file(p, "$coord 1\n 0 0 0 C\n 1.5 0 0 C\n$end\n");
    std::string c = "$constraint\n";
    // 80 entries go well past the limit, so a reader without a bound would write beyond the table
    // and not just into its last slot.
    for (int i = 0; i < 80; i++) c += "stre 1 2 1.5\n";
    write_file(tmp.path("c.constr"), c + "$endconstraint\n");
    bmodel *b = read_build_file(p.c_str()).release();
    ASSERT_NE(b, nullptr);
    // One slot fewer than the table has is filled: 49 constraints are kept, and the check below
    // requires the last entry to be still unused, with -1 as its atom.
    EXPECT_EQ(b->build->nr_constr, MAX_CONSTR - 1);
    EXPECT_EQ(b->build->constraints[MAX_CONSTR - 1].atoms[0], -1);
    EXPECT_TRUE(cap.has("More than 49 constraints"));
    destroy_bmodel(b);
}

// Deck and coordinate exports read back to the same geometry.
TEST(CoreBuildFiles, DeckAndCoordinateExportsKeepTheGeometry)
{
    capture quiet;
    fake_home home;
    scratch tmp;
    bmodel *b = sample(0);
    std::string inp = tmp.path("m.inp"), coord = tmp.path("m.coord");
    ASSERT_EQ(save_build_model(inp.c_str(), b), 1);
    ASSERT_EQ(save_build_model(coord.c_str(), b), 1);
    std::istringstream deck(read_file(inp));
    // The deck begins with a fixed line, after which the atoms follow one to a line in the order
    // of the molecule; that order lets index i match them.
    std::string line;
    std::getline(deck, line);
    EXPECT_EQ(line, "GEOM=VEL");
    for (int i = 0; i < b->nr_atoms; i++) {
        ASSERT_TRUE(bool(std::getline(deck, line)));
        std::istringstream l(line);
        std::string sym;
        double x[3];
        l >> sym >> x[0] >> x[1] >> x[2];
        char s[8];
        std::snprintf(s, sizeof s, "%s", sym.c_str());
        EXPECT_EQ(get_atom_type_num(s), b->atom_type[i]);
        // Deck positions are in Angstrom and are converted to bohr for the comparison. The looser
        // tolerance allows for the rounding of the printed digits.
        for (int k = 0; k < 3; k++) { EXPECT_NEAR(x[k] * 1.88972666351, b->atom_coords[i][k], 2e-6); }
    }
    std::istringstream cf(read_file(coord));
    // Passes over the header line. This format keeps bohr, so no conversion is made and the
    // positions must agree to 1e-12.
    std::getline(cf, line);
    for (int i = 0; i < b->nr_atoms; i++) {
        ASSERT_TRUE(bool(std::getline(cf, line)));
        std::istringstream l(line);
        std::string sym;
        double x[3], q;
        l >> sym >> x[0] >> x[1] >> x[2] >> q;
        for (int k = 0; k < 3; k++) { EXPECT_NEAR(x[k], b->atom_coords[i][k], 1e-12); }
        // The last column is the atomic number, one more than the atom type: carbon, type 5, gives
        // 6. Types from 109 on are no elements and are written as 0.
        EXPECT_EQ((int)q, b->atom_type[i] < 109 ? b->atom_type[i] + 1 : 0);
    }
    destroy_bmodel(b);
}

// The grid saver writes what it is given in its own fixed layout.
TEST(CoreBuildFiles, GridSaverLayout)
{
    scratch tmp;
    // Two points along each axis make eight values. The origin differs per axis, so coordinates
    // written in the wrong order would show.
    mo_grid *g = create_mo_grid();
    for (int k = 0; k < 3; k++) {
        g->points[k] = 2;
        g->origin[k] = -1.5 + k;
        g->step[k] = 0.25;
    }
    for (int i = 0; i < 8; i++) g->mapped[i] = i * 0.5;
    std::string p = tmp.path("g.grid");
    EXPECT_EQ(save_grid_file(p.c_str(), g), 1);
    const std::string saved =
        "-1.500000 -0.500000 0.500000\n0.250000 0.250000 0.250000\n2 2 2\n"
        "0.000000\n0.500000\n1.000000\n1.500000\n2.000000\n2.500000\n3.000000\n3.500000\n";
    EXPECT_EQ(read_file(p), saved);
    // a disk that takes only part of the file: failure, the old file stays,
    // no temporary is left beside it
    {
        capture quiet;
        g->mapped[0] = 9;
        // The first line takes 29 bytes and the second 27, so a limit of 40 cuts the write inside
        // the second line. The helper's function returns 0 when the saver reported failure.
        int rc = with_file_size_limit(40, [&]() { return save_grid_file(p.c_str(), g) == 0 ? 0 : 1; });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(read_file(p), saved);
        // The single entry is the old grid file; a second one would be a temporary left behind.
        EXPECT_EQ(list_dir(tmp.dir).size(), 1u);
        EXPECT_EQ(save_grid_file(tmp.path("no/such/dir/g.grid").c_str(), g), 0);
    }
    // every line whole: a large number gets its line, one the readers'
    // lines could not hold (or that is not finite) is refused and the old
    // file stays
    g->mapped[0] = 0;
    g->mapped[7] = -1.5e150;
    ASSERT_EQ(save_grid_file(p.c_str(), g), 1);
    const std::string big = read_file(p);
    std::vector<std::string> lines;
    std::istringstream in(big);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Three header lines and eight values; the last line holds the value at index 7.
    ASSERT_EQ(lines.size(), 11u);
    // In fixed notation 1.5e150 has 151 digits before the point. With the sign, the point and six
    // decimals that makes 159 characters.
    EXPECT_EQ(lines[10].size(), 159u);
    EXPECT_EQ(lines[10].substr(0, 3), "-15");
    EXPECT_EQ(big.back(), '\n');
    // 1e200 is finite but would need 208 characters, so it tests the line length apart from the
    // check for finite numbers.
    for (double refused : {-1.5e308, 1e200, (double)NAN, (double)HUGE_VAL}) {
        capture cap;
        g->mapped[3] = refused;
        EXPECT_EQ(save_grid_file(p.c_str(), g), 0) << refused;
        EXPECT_TRUE(cap.has("not finite or too large for its line")) << said();
        EXPECT_EQ(read_file(p), big);
    }
    destroy_mo_grid(g);
}

namespace {

// Places atom d from atoms a (distance r), b (angle theta at a) and c
// (dihedral phi of d-a-b-c, the usual right-handed sign) by the standard
// construction, independent of the writer.
std::array<double, 3> place(const std::array<double, 3> &a, const std::array<double, 3> &b,
                            const std::array<double, 3> &c, double r, double theta, double phi)
{
    // The vectors built from these helpers form a right-handed frame at a. The three atoms must
    // not lie on one line, or the plane normal has length 0 and the division in unit gives no
    // usable numbers.
    auto sub = [](const std::array<double, 3> &p, const std::array<double, 3> &q) {
        return std::array<double, 3>{p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    };
    auto cross = [](const std::array<double, 3> &p, const std::array<double, 3> &q) {
        return std::array<double, 3>{p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2],
                                     p[0] * q[1] - p[1] * q[0]};
    };
    auto unit = [](std::array<double, 3> p) {
        double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (double &x : p) x /= n;
        return p;
    };
    // ab points from b to a, n is normal to the plane of the three atoms, and m lies in that plane
    // on the side of c. A dihedral of 0 therefore puts d on the same side as c.
    std::array<double, 3> ab = unit(sub(a, b));
    std::array<double, 3> n = unit(cross(sub(b, c), ab)), m = cross(n, ab);
    double t = theta * M_PI / 180, p = phi * M_PI / 180;
    // The first component is negative because theta is measured from the direction back to b: at
    // 180 degrees d continues the line from b through a, and at 0 it would point towards b.
    double d2[3] = {-r * std::cos(t), r * std::sin(t) * std::cos(p), r * std::sin(t) * std::sin(p)};
    std::array<double, 3> d;
    for (int k = 0; k < 3; k++) d[k] = a[k] + d2[0] * ab[k] + d2[1] * m[k] + d2[2] * n[k];
    return d;
}

}  // namespace

// The Z-matrix export, rebuilt by the usual construction, gives back every
// distance and the handedness of the molecule.
TEST(CoreBuildFiles, ZMatrixExportRebuildsTheGeometry)
{
    capture quiet;
    fake_home home;
    scratch tmp;
    bmodel *b = sample(0);
    std::string zp = tmp.path("m.zmat");
    ASSERT_EQ(save_build_model(zp.c_str(), b), 1);
    std::istringstream in(read_file(zp));
    std::vector<std::array<double, 3>> x;
    std::string line;
    const double ang = 1.88972666351;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string sym;
        // The first three lines carry fewer fields, and the missing ones keep these zeros.
        int ia = 0, ib = 0, ic = 0;
        double r = 0, theta = 0, phi = 0;
        l >> sym >> ia >> r >> ib >> theta >> ic >> phi;
        size_t i = x.size();
        // Checked before the atom's type is looked up, so a surplus line ends the test instead of
        // indexing past the molecule.
        ASSERT_LT(i, (size_t)b->nr_atoms) << line;
        char s[8];
        std::snprintf(s, sizeof s, "%s", sym.c_str());
        EXPECT_EQ(get_atom_type_num(s), b->atom_type[i]) << line;
        r *= ang;
        // The first atom goes to the origin, the second onto the x axis and the third into the xy
        // plane by means of a made-up third point. This choice of frame is free, because the
        // comparisons below do not depend on position or rotation.
        if (i == 0)
            x.push_back({0, 0, 0});
        else if (i == 1)
            x.push_back({r, 0, 0});
        else if (i == 2)
            x.push_back(place(x[ia - 1], x[ib - 1], {0, 1, 0}, r, theta, 0));
        else {
            // References count from 1 and must name atoms already placed, as their positions are
            // needed now.
            ASSERT_TRUE(ia >= 1 && ib >= 1 && ic >= 1 && (size_t)ic <= i) << line;
            x.push_back(place(x[ia - 1], x[ib - 1], x[ic - 1], r, theta, phi));
        }
    }
    ASSERT_EQ((int)x.size(), b->nr_atoms);
    auto dist = [](const double *p, const double *q) {
        return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                         (p[2] - q[2]) * (p[2] - q[2]));
    };
    // The distances of all 36 pairs are compared, not just those written in the file, so an error
    // in an angle or a dihedral shows as well.
    for (int i = 0; i < b->nr_atoms; i++)
        for (int j = i + 1; j < b->nr_atoms; j++) {
            EXPECT_NEAR(dist(x[i].data(), x[j].data()), dist(b->atom_coords[i], b->atom_coords[j]), 2e-3)
                << i << "-" << j;
        }
    // handedness: the signed volume of atoms 0, 1, 3, 7 (out of one plane)
    auto volume = [](const double *p0, const double *p1, const double *p2, const double *p3) {
        // The three edges from the first point give the triple product, six times the volume of
        // the tetrahedron. Its sign flips in a mirror image, which has the same distances and
        // would pass the loop above.
        double u[3], v[3], w[3];
        for (int k = 0; k < 3; k++) {
            u[k] = p1[k] - p0[k];
            v[k] = p2[k] - p0[k];
            w[k] = p3[k] - p0[k];
        }
        return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
               u[2] * (v[0] * w[1] - v[1] * w[0]);
    };
    double v0 = volume(b->atom_coords[0], b->atom_coords[1], b->atom_coords[3], b->atom_coords[7]);
    double v1 = volume(x[0].data(), x[1].data(), x[3].data(), x[7].data());
    // A flat set of atoms would have volume 0 and no handedness to test. Here the value is about
    // -8.9, so a mirrored result near +8.9 is far outside the one percent allowed.
    ASSERT_GT(std::fabs(v0), 0.5);
    EXPECT_NEAR(v1, v0, 1e-2 * std::fabs(v0));
    destroy_bmodel(b);
}
