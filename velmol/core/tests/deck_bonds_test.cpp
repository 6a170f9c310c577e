// The bonds a deck's build file gives the molecule read from the deck: taken
// when they fit it, left alone when the build file is another molecule, is
// missing or cannot be read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <string>
#include <vector>

#include "velmol/core/deck_bonds.h"
#include "velmol/core/records.h"
#include "velmol/core/tests/core_test_util.h"

using namespace velmol;
using namespace coretest;

namespace {

typedef std::vector<std::array<int, 3>> bond_rows;

bond_rows rows_of(const model *m)
{
    bond_rows r;
    for (int j = 0; j < m->nr_bonds; j++) r.push_back({m->bonds[j][0], m->bonds[j][1], m->bonds[j][2]});
    return r;
}

// Water as the converter reads it back from the deck: O, H, H, with a bond
// guessed between the hydrogens and none to the second one.
model *water_from_deck()
{
    model *m = create_model();
    model_add_atom(m, 7, 0, 0, 0);
    model_add_atom(m, 0, 1.81, 0, 0);
    model_add_atom(m, 0, -0.45, 1.76, 0);
    model_add_bond(m, 0, 1, 0);
    model_add_bond(m, 1, 2, 0);
    return m;
}

const char water_atoms[] =
    "$coord 1\n"
    "   0.0000   0.0000   0.0000   O\n"
    "   0.9600   0.0000   0.0000   H\n"
    "  -0.2400   0.9300   0.0000   H\n";

}  // namespace

TEST(DeckBonds, RowsFromAnotherFileMustFit)
{
    model *shown = water_from_deck();
    model *other = water_from_deck();
    model_add_bond(other, 0, 2, 1);
    EXPECT_TRUE(bonds_fit_model(shown, other));
    ASSERT_TRUE(replace_model_bonds(shown, other));
    EXPECT_EQ(rows_of(shown), (bond_rows{{0, 1, 0}, {1, 2, 0}, {0, 2, 1}}));
    other->atom_type[1] = 7;
    EXPECT_FALSE(bonds_fit_model(shown, other));
    model *longer = water_from_deck();
    model_add_atom(longer, 0, 3.0, 3.0, 0);
    EXPECT_FALSE(bonds_fit_model(shown, longer));
    // a row naming an atom the shown molecule lacks
    model *beyond = water_from_deck();
    beyond->bonds[1][1] = 3;
    EXPECT_FALSE(bonds_fit_model(shown, beyond));
    destroy_model(shown);
    destroy_model(other);
    destroy_model(longer);
    destroy_model(beyond);
}

TEST(DeckBonds, TheBuildFilesRowsReplaceTheGuessedOnesOnlyWhenTheyFit)
{
    capture quiet;
    const bond_rows guessed = {{0, 1, 0}, {1, 2, 0}};
    struct {
        const char *name;
        const char *deck;        // the deck's text (job.inp)
        const char *build_file;  // water.vlb beside it (null: none)
        int want;
        bond_rows bonds;  // the molecule's bonds afterwards
    } cases[] = {
        {"the user's bonds, orders as drawn",
         "%MEM=10\nGEOM=VLB FILE=water.vlb\n",
         "$connectivity\n1 2 1\n1 3 2\n$end\n",
         DECK_BONDS_TAKEN,
         {{0, 1, 0}, {0, 2, 1}}},
        {"the build file's oxygen became sulphur", "GEOM=VLB FILE=water.vlb\n",
         "$coord 1\n 0 0 0 S\n 0.96 0 0 H\n -0.24 0.93 0 H\n$connectivity\n1 2 1\n1 3 1\n$end\n",
         DECK_BONDS_NOT_FITTING, guessed},
        {"a hydrogen more in the build file", "GEOM=VLB FILE=water.vlb\n",
         "$coord 1\n 0 0 0 O\n 0.96 0 0 H\n -0.24 0.93 0 H\n 2 2 2 H\n$connectivity\n1 2 1\n1 3 1\n$end\n",
         DECK_BONDS_NOT_FITTING, guessed},
        {"the build file is missing", "GEOM=VLB FILE=water.vlb\n", nullptr, DECK_BONDS_NONE, guessed},
        {"the deck names no build file", "GEOM=VEL\nO 0 0 0\n", "$connectivity\n1 2 1\n$end\n",
         DECK_BONDS_NONE, guessed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scratch tmp;
        write_file(tmp.path("job.inp"), c.deck);
        // the cases that give atoms of their own replace the water's
        if (c.build_file)
            write_file(tmp.path("water.vlb"), std::string(c.build_file).rfind("$coord", 0) == 0
                                                  ? c.build_file
                                                  : water_atoms + std::string(c.build_file));
        model *m = water_from_deck();
        EXPECT_EQ(take_deck_build_file_bonds(m, tmp.path("job.inp").c_str(), {}), c.want);
        EXPECT_EQ(rows_of(m), c.bonds);
        EXPECT_EQ(m->nr_atoms, 3);
        destroy_model(m);
    }
}

TEST(DeckBonds, ABuildFileThatCannotBeReadLeavesTheMolecule)
{
    capture quiet;
    scratch tmp;
    write_file(tmp.path("job.inp"), "GEOM=VLB FILE=water.vlb\n");
    const bond_rows guessed = {{0, 1, 0}, {1, 2, 0}};
    // a directory of the name is no build file at all
    ASSERT_EQ(mkdir(tmp.path("water.vlb").c_str(), 0700), 0);
    model *m = water_from_deck();
    EXPECT_EQ(take_deck_build_file_bonds(m, tmp.path("job.inp").c_str(), {}), DECK_BONDS_NONE);
    EXPECT_EQ(rows_of(m), guessed);
    ASSERT_EQ(rmdir(tmp.path("water.vlb").c_str()), 0);
    // a build file cut short (no "$end"), which its reader refuses with the
    // reason
    write_file(tmp.path("water.vlb"), "$coord 1\n 0 0 0 O\n 0.96 0 0 H\n");
    EXPECT_EQ(take_deck_build_file_bonds(m, tmp.path("job.inp").c_str(), {}), DECK_BONDS_UNREADABLE);
    EXPECT_EQ(rows_of(m), guessed);
    EXPECT_NE(said(), "");
    // no molecule, no deck
    EXPECT_EQ(take_deck_build_file_bonds(nullptr, tmp.path("job.inp").c_str(), {}), DECK_BONDS_NONE);
    EXPECT_EQ(take_deck_build_file_bonds(m, nullptr, {}), DECK_BONDS_NONE);
    destroy_model(m);
}
