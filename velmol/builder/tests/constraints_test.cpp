// The constraint rules of the constraints window without a display: the
// pending constraint from picks with values from closed-form geometry, Add,
// Remove, Clear All, the row edits, composites, the texts of the table.
#include "velmol/builder/tests/builder_test_util.h"

#include <cstdio>

#include "velmol/builder/constraints.h"
#include "velmol/core/ext_inputs.h"
#include "velmol/core/internal.h"

using namespace buildertest;

namespace {

// Coordinates are built in bohr with this factor, while the stretch values below are expected in
// Angstrom, so the tests cover the conversion as well.
const double A = 1.88972666351;  // bohr per Angstrom

// Five carbons: 0 origin, 1 at 1.5 A on x, 2 at 1.5 A on y from 1 (a right
// angle at 1), 3 turned 60 degrees about the 1-2 axis from 0, 4 far away.
bmodel *chain()
{
    // Atom 3 comes to x = 1.5 - 0.75 = 0.75 and z = 1.299 Angstrom, which keeps it 1.5 Angstrom
    // from atom 2 and gives a torsion of 60 degrees in size.
    const double c = std::cos(60 * M_PI / 180), s = std::sin(60 * M_PI / 180);
    return make_bmodel({{5, 0, 0, 0},
                        {5, 1.5 * A, 0, 0},
                        {5, 1.5 * A, 1.5 * A, 0},
                        {5, (1.5 - 1.5 * c) * A, 1.5 * A, 1.5 * s * A},
                        {7, -5 * A, 0, 0}},
                       {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}});
}

// Picks atom a as the dispatcher's constraint pick does, then fills the
// pending constraint.
void pick(bmodel *m, int a)
{
    // The queue keeps the newest pick at index 0. The loop runs from the back so that no entry is
    // overwritten before it has moved, and a fifth pick pushes the oldest out.
    for (int k = 3; k > 0; --k) m->pick_atoms[k] = m->pick_atoms[k - 1];
    m->pick_atoms[0] = a;
    set_constraint_data(m);
}

const constraint &pending(const bmodel *m)
{
    // The pending constraint lives in the slot right after the stored ones, so the table needs one
    // slot more than the constraints it stores.
    return m->build->constraints[m->build->nr_constr];
}

TEST(Constraints, PicksGiveFreezeStretchBendAndTorsionWithMeasuredValues)
{
    bmodel *m = chain();
    pick(m, 0);
    EXPECT_EQ(pending_constraint_atoms(m), 1);
    // A frozen atom has no measured value; its value is a code for the frozen axes. The tests here
    // use 4 for XZ, 5 for YZ and 6 for all three.
    EXPECT_EQ(pending(m).value, 6);  // "XYZ"
    EXPECT_EQ(pending_type_choices(1), std::vector<const char *>{constraint_type_names[0]});
    EXPECT_EQ(constraint_next_atom_text(1),
              "\n\nUse [LMB]+[CNTRL] in the DEFAULT mode to select\nan atom for a strech constraint.");
    pick(m, 1);
    EXPECT_EQ(pending_constraint_atoms(m), 2);
    // The atoms are 1.5 * A bohr apart, so a result of 1.5 shows that the distance was converted
    // to Angstrom.
    EXPECT_NEAR(pending(m).value, 1.5, 1e-6);
    EXPECT_STREQ(pending_type_choices(2)[0], "Strech");
    pick(m, 2);
    EXPECT_NEAR(pending(m).value, 90.0, 1e-6);
    // newest first: the angle 2-1-0 at atom 1
    EXPECT_EQ(pending(m).atoms[0], 2);
    EXPECT_EQ(pending(m).atoms[1], 1);
    EXPECT_EQ(pending(m).atoms[2], 0);
    pick(m, 3);
    EXPECT_EQ(pending_constraint_atoms(m), 4);
    // The sign of a torsion depends on the sense of rotation, so only its size is compared.
    EXPECT_NEAR(std::fabs(pending(m).value), 60.0, 1e-6);
    // While picks are pending, the selected row is the pending slot itself, not a stored
    // constraint.
    EXPECT_EQ(m->build->constr_sel, m->build->nr_constr);
    std::vector<const char *> four = pending_type_choices(4);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_STREQ(four[0], "Torsion");
    // Row 0 is the pending constraint, as nothing is stored yet. Labels count from 1 and follow
    // the slot's order, so the last pick, atom 3, comes first as C4.
    EXPECT_EQ(constraint_atoms_text(m, 0), "C4, C3, C2, C1");
    // Out-p-bend measures the out-of-plane angle; Linc keeps the value.
    const double torsion = pending(m).value;
    // The return value tells whether the value was measured anew: 0 leaves the torsion's number in
    // place, 1 replaces it with the out-of-plane angle of the same atoms, newest first.
    EXPECT_EQ(pending_type_changed(m, "Linc"), 0);
    EXPECT_EQ(pending(m).value, torsion);
    EXPECT_EQ(pending_type_changed(m, "Out-p-bend"), 1);
    EXPECT_DOUBLE_EQ(pending(m).value, boutp(m, 3, 2, 1, 0));
    EXPECT_NE(pending(m).value, torsion);
    destroy_bmodel(m);
}

TEST(Constraints, ANewPendingConstraintStartsFromTheNewestPick)
{
    bmodel *m = chain();
    // The queue is filled directly, not through pick(), to have two entries before any constraint
    // is pending. Only the newest one may be taken, or the old pick would turn a freeze into a
    // stretch.
    m->pick_atoms[0] = 2;
    m->pick_atoms[1] = 1;  // left over from an info pick
    set_constraint_data(m);
    EXPECT_EQ(pending_constraint_atoms(m), 1);
    EXPECT_EQ(pending(m).atoms[0], 2);
    // empty space clears the queue: nothing is pending
    for (int k = 0; k < 4; ++k) m->pick_atoms[k] = -1;
    EXPECT_EQ(set_constraint_data(m), 0);
    EXPECT_EQ(pending_constraint_atoms(m), 0);
    destroy_bmodel(m);
}

TEST(Constraints, AddStoresKindValueAndAFreshPendingSlot)
{
    bmodel *m = chain();
    pick(m, 4);
    // Cleared after the pick, so that the flag found set below can only come from the Add.
    m->build->modified = 0;
    EXPECT_EQ(constraint_add(m, "Freeze Atom", "XZ"), 1);
    EXPECT_EQ(m->build->nr_constr, 1);
    EXPECT_EQ(m->build->constraints[0].kind, CONSTR_FIX);
    EXPECT_EQ(m->build->constraints[0].value, 4);
    EXPECT_EQ(m->build->constraints[0].comp_value, 1.0);
    EXPECT_TRUE(m->build->modified);
    EXPECT_EQ(pending_constraint_atoms(m), 0);
    // Add empties the pick queue too. Otherwise the next pick would be joined to the atoms of the
    // constraint just stored.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m->pick_atoms[k], -1);
    // an unknown axis text is all axes; a stretch reads the entry's number
    pick(m, 0);
    EXPECT_EQ(constraint_add(m, "Freeze Atom", "Q"), 1);
    EXPECT_EQ(m->build->constraints[1].value, 6);
    pick(m, 0);
    pick(m, 1);
    // The two atoms are 1.5 Angstrom apart, but the text of the entry wins over the measured
    // value.
    EXPECT_EQ(constraint_add(m, "Strech", "1.37"), 1);
    EXPECT_DOUBLE_EQ(m->build->constraints[2].value, 1.37);
    // unknown names and too few atoms are refused
    pick(m, 0);
    // One atom is pending here. The unknown name gives 0, and a bend, which needs three atoms,
    // gives -1; the count stays at 3 after both.
    EXPECT_EQ(constraint_add(m, "Twist", "1"), 0);
    EXPECT_EQ(constraint_add(m, "Bend", "1"), -1);
    EXPECT_EQ(m->build->nr_constr, 3);
    destroy_bmodel(m);
}

TEST(Constraints, AFullTableRefusesAddAndWritesNoSlotBeyondIt)
{
    bmodel *m = chain();
    // One slot stays free for the pending constraint, so the table is full at MAX_CONSTR - 1 = 49
    // stored constraints. A pick can still fill that last slot, but storing it would leave no room
    // for the next pending one, and Add returns -2.
    for (int i = 0; i < MAX_CONSTR - 1; ++i) {
        pick(m, i % 5);
        ASSERT_EQ(constraint_add(m, "Freeze Atom", "X"), 1) << i;
    }
    EXPECT_EQ(m->build->nr_constr, 49);
    pick(m, 0);
    EXPECT_EQ(pending_constraint_atoms(m), 1);
    EXPECT_EQ(constraint_add(m, "Freeze Atom", "Y"), -2);
    EXPECT_EQ(m->build->nr_constr, 49);
    destroy_bmodel(m);
}

// Three stored constraints with distinct fields.
bmodel *three()
{
    // Builds a freeze, a stretch and a four-atom constraint. Groups and factors are then written
    // straight into the slots so that each row differs in every field and a mixed-up move can be
    // noticed.
    bmodel *m = chain();
    pick(m, 0);
    constraint_add(m, "Freeze Atom", "Y");
    pick(m, 0);
    pick(m, 1);
    constraint_add(m, "Strech", "1.5");
    pick(m, 0);
    pick(m, 1);
    pick(m, 2);
    pick(m, 3);
    constraint_add(m, "Linp", "33");
    m->build->constraints[1].group = 2;
    m->build->constraints[1].comp_value = 0.5;
    m->build->constraints[2].group = 3;
    m->build->constraints[2].comp_value = 0.25;
    return m;
}

TEST(Constraints, RemovingTheFirstOfThreeMovesTheOthersWithAllTheirFields)
{
    bmodel *m = three();
    // These are copies, not references, because the removal overwrites the slots they come from.
    const constraint second = m->build->constraints[1], third = m->build->constraints[2];
    pick(m, 4);  // an unfinished pick moves down with them
    m->build->modified = 0;
    EXPECT_EQ(constraint_remove(m, 0), 1);
    EXPECT_TRUE(m->build->modified);
    ASSERT_EQ(m->build->nr_constr, 2);
    for (int i = 0; i < 2; ++i) {
        const constraint &got = m->build->constraints[i], &want = i == 0 ? second : third;
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.value, want.value);
        EXPECT_EQ(got.comp_value, want.comp_value);
        EXPECT_EQ(got.group, want.group);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(got.atoms[k], want.atoms[k]);
    }
    // The pending pick was in slot 3 behind three stored rows and has to follow to slot 2, where
    // the new count looks for it.
    EXPECT_EQ(pending(m).atoms[0], 4);
    // Valid rows run from 0 to nr_constr - 1. Row 2 is now the pending slot and is refused like a
    // negative row, although it holds an atom.
    EXPECT_EQ(constraint_remove(m, 2), 0);
    EXPECT_EQ(constraint_remove(m, -1), 0);
    // removing the last stored one drops the unfinished pick
    EXPECT_EQ(constraint_remove(m, 1), 1);
    EXPECT_EQ(m->build->nr_constr, 1);
    EXPECT_EQ(pending_constraint_atoms(m), 0);
    destroy_bmodel(m);
}

TEST(Constraints, ClearAllEmptiesEverySlotAndCountsAsAChange)
{
    bmodel *m = three();
    m->build->modified = 0;
    constraints_clear(m);
    EXPECT_EQ(m->build->nr_constr, 0);
    EXPECT_EQ(m->build->constr_sel, -1);
    EXPECT_TRUE(m->build->modified);
    // Four slots are checked: the three that were stored and the pending one after them. An empty
    // slot has -1 as its first atom, no group and a factor of 1.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m->build->constraints[i].atoms[0], -1);
        EXPECT_EQ(m->build->constraints[i].group, 0);
        EXPECT_EQ(m->build->constraints[i].comp_value, 1.0);
    }
    destroy_bmodel(m);
}

TEST(Constraints, RowEditsChangeTheFieldsWithoutCountingAsChanges)
{
    bmodel *m = three();
    m->build->modified = 0;
    // The rows of this table build on each other: a refused text expects the value left by the row
    // before it, so "abc" still finds 1.75. The limit itself, 1e6, is accepted and 2e6 is not. For
    // the frozen atom in row 0 an unknown text is taken and means all axes.
    struct {
        int row;
        const char *text;
        double value;
        int taken;
    } values[] = {{0, "XYZ", 6, 1},     {0, "YZ", 5, 1},          {0, "bogus", 6, 1},
                  {1, "1.75", 1.75, 1}, {1, "abc", 1.75, 0},      {1, "1e308", 1.75, 0},
                  {1, "nan", 1.75, 0},  {1, "2e6", 1.75, 0},      {1, "1e6", 1e6, 1},
                  {1, "1.5", 1.5, 1},   {2, "-120.5", -120.5, 1}, {2, "-inf", -120.5, 0}};
    for (auto &v : values) {
        // The message starts with old text because an accepted value must clear it; otherwise an
        // earlier complaint would stay on show.
        std::string message = "old";
        EXPECT_EQ(constraint_value_changed(m, v.row, v.text, &message), v.taken) << v.text;
        EXPECT_EQ(m->build->constraints[v.row].value, v.value) << v.text;
        if (v.taken)
            EXPECT_EQ(message, "") << v.text;
        else
            EXPECT_EQ(message, std::string("The value must be a number from -1000000 to 1000000 ") +
                                   (v.row == 1 ? "Angstrom." : "degrees."))
                << v.text;
    }
    std::string message;
    EXPECT_EQ(constraint_factor_changed(m, 1, "0.75", &message), 1);
    EXPECT_EQ(m->build->constraints[1].comp_value, 0.75);
    // The whole text has to be a number: "0.5x" is refused and not read as 0.5. After each refusal
    // the factor keeps its 0.75.
    for (const char *refused : {"nan", "1e308", "", "0.5x"}) {
        EXPECT_EQ(constraint_factor_changed(m, 1, refused, &message), 0) << refused;
        EXPECT_EQ(m->build->constraints[1].comp_value, 0.75) << refused;
        EXPECT_EQ(message, "The factor must be a number from -1000000 to 1000000.") << refused;
    }
    EXPECT_EQ(constraint_type_changed(m, 2, "Out-p-bend"), 1);
    EXPECT_EQ(m->build->constraints[2].kind, CONSTR_OUTP);
    EXPECT_EQ(m->build->constr_sel, 2);
    EXPECT_EQ(constraint_type_changed(m, 2, "nothing"), 0);
    EXPECT_EQ(constraint_type_changed(m, 7, "Bend"), 0);
    EXPECT_FALSE(m->build->modified);
    destroy_bmodel(m);
}

TEST(Constraints, TypedValuesAreHeldToWhatTheEngineTakes)
{
    struct {
        int kind;
        const char *text;
        double value;
    } cases[] = {{CONSTR_STRE, "-1.5", 0},  {CONSTR_STRE, "2.5", 2.5},     {CONSTR_BEND, "190", 180},
                 {CONSTR_BEND, "-5", 0},    {CONSTR_BEND, "109.5", 109.5}, {CONSTR_TORS, "-200", -180},
                 {CONSTR_TORS, "270", 180}, {CONSTR_OUTP, "-35", -35},     {CONSTR_LINP, "179.9", 179.9}};
    // Reading and limiting are two steps. The first turns text into a number within the wide
    // limit, the second holds it to the range of the kind: "-200" is read as -200 and becomes -180
    // for a torsion, "190" becomes 180 for a bend, and a negative stretch becomes 0.
    for (auto &c : cases) {
        double v = 0;
        ASSERT_EQ(constraint_number(c.text, &v), 1) << c.text;
        EXPECT_EQ(constraint_clamped(c.kind, v), c.value) << c.kind << " " << c.text;
    }
    // what is not a number, or lies beyond any geometry, is not held but refused
    for (const char *refused : {"inf", "nan", "1e308", "-1e7", "", "12abc"}) {
        // The 7 is a marker: a refused text must leave the caller's variable untouched.
        double v = 7;
        EXPECT_EQ(constraint_number(refused, &v), 0) << refused;
        EXPECT_EQ(v, 7) << refused;
    }
    // For a frozen atom the value is an axis code, so anything above 6 is held to 6, which means
    // all axes.
    EXPECT_EQ(constraint_clamped(CONSTR_FIX, 9), 6);
    EXPECT_EQ(constraint_clamped(CONSTR_FIX, 3), 3);
    // Add and the row edits hold them too
    bmodel *m = chain();
    pick(m, 0);
    pick(m, 1);
    pick(m, 2);
    std::string message;
    EXPECT_EQ(constraint_add(m, "Bend", "1e308", &message), -3);
    EXPECT_EQ(message, "The value must be a number from -1000000 to 1000000 degrees.");
    EXPECT_EQ(m->build->nr_constr, 0);
    // After a refused number, which gives -3, the three picks stay pending. The Add of "250" below
    // relies on this: it stores the bend without picking again, held to 180.
    EXPECT_EQ(pending_constraint_atoms(m), 3);
    EXPECT_EQ(constraint_add(m, "Bend", "nan"), -3);
    EXPECT_EQ(constraint_add(m, "Bend", "250"), 1);
    EXPECT_EQ(m->build->constraints[0].value, 180);
    constraint_value_changed(m, 0, "-1");
    EXPECT_EQ(m->build->constraints[0].value, 0);
    destroy_bmodel(m);
}

TEST(Constraints, GroupsTurnLinearBendsIntoTorsionsAndFrozenAtomsTakeNone)
{
    bmodel *m = three();
    constraint_type_changed(m, 2, "Linp");
    // three() left group 3 here. It is cleared so that the row joins a group from the ungrouped
    // state, and the change of kind can be put down to the group text "C2".
    m->build->constraints[2].group = 0;
    EXPECT_EQ(constraint_group_changed(m, 2, "C2", 1), 1);
    EXPECT_EQ(m->build->constraints[2].kind, CONSTR_TORS);
    EXPECT_EQ(m->build->constraints[2].group, 2);
    // A frozen atom cannot be part of a composite, so the call returns 0 and the row stays
    // ungrouped.
    EXPECT_EQ(constraint_group_changed(m, 0, "C1", 1), 0);
    EXPECT_EQ(m->build->constraints[0].group, 0);
    // An empty text takes the row out of its group: it was in group 2 and ends with 0. "C10" is
    // not accepted as a group and leaves it at 0.
    EXPECT_EQ(constraint_group_changed(m, 1, "", 1), 0);
    EXPECT_EQ(m->build->constraints[1].group, 0);
    EXPECT_EQ(constraint_group_changed(m, 1, "C10", 1), 0);
    EXPECT_EQ(m->build->constraints[1].group, 0);
    // a grouped four-atom row offers two names while composites are on
    EXPECT_EQ(constraint_type_choices(CONSTR_LINC, 1, 2).size(), 2u);
    EXPECT_EQ(constraint_type_choices(CONSTR_LINC, 0, 2).size(), 4u);
    ASSERT_EQ(constraint_type_choices(CONSTR_BEND, 1, 2).size(), 1u);
    EXPECT_STREQ(constraint_type_choices(CONSTR_BEND, 1, 2)[0], "Bend");
    // Row 2 is still in group 2, and changing its type directly does not turn it back into a
    // torsion. The sweep does that, but only when called with 1; with 0 it reports no change.
    constraint_type_changed(m, 2, "Linc");
    EXPECT_EQ(group_linear_bends_to_torsions(m, 0), 0);
    EXPECT_EQ(group_linear_bends_to_torsions(m, 1), 1);
    EXPECT_EQ(m->build->constraints[2].kind, CONSTR_TORS);
    // Row 2 alone still carries a group by now, and one such row is enough.
    EXPECT_TRUE(constraints_grouped(m));
    destroy_bmodel(m);
}

TEST(Constraints, LabelsNameTheElementAndNumberAndErrForMissingAtoms)
{
    // Element types count from 0, so 5 is carbon and 16 chlorine. The number in a label is the
    // atom's index plus 1, and index 3 lies just past the end.
    bmodel *m = make_bmodel({{5, 0, 0, 0}, {16, 1, 0, 0}, {ELEM_OO, 2, 0, 0}}, {});
    struct {
        int atom;
        const char *label;
    } cases[] = {{0, "C1"}, {1, "Cl2"}, {2, "OO3"}, {3, "ERR"}, {-1, "ERR"}};
    for (auto &c : cases) EXPECT_EQ(constraint_atom_label(m, c.atom), c.label) << c.atom;
    destroy_bmodel(m);
}

TEST(Constraints, AddedConstraintsWriteThePartsBlocks)
{
    bmodel *m = chain();
    // Atom 4 is written as 5. For the stretch atom 0 is picked before atom 1, so the line reads 2
    // 1. The freeze goes into its own block ahead of the others, with its axis code turned back
    // into letters.
    pick(m, 4);
    constraint_add(m, "Freeze Atom", "XYZ");
    pick(m, 0);
    pick(m, 1);
    constraint_add(m, "Strech", "1.5");
    char text[2000];
    ASSERT_GT(print_constr(text, sizeof text, m), 0);
    // the format of the constraint blocks, atoms from 1, newest pick first
    char want[400];
    std::snprintf(want, sizeof want,
                  "$fix\n%4d  %s\n$endfix\n$constraint\n%-4s %-4d %-4d %10.6lf\n$endconstraint\n", 5, "XYZ",
                  "stre", 2, 1, 1.5);
    EXPECT_STREQ(text, want);
    destroy_bmodel(m);
}

}  // namespace
