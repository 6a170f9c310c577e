// Deck model: name resolution, keyword slots, option lines and the reset.
#include "quickdeck/deck_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quickdeck/tests/qd_test_util.h"

using namespace quickdeck;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// The search goes on one character after the start of each match, so overlapping matches count:
// "aa" is found twice in "aaa".
int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

}  // namespace

// After a reset every slot is null, and a property is on when its slot is not. The loops visit
// each section, step and property to show that one call touches no neighbour.
TEST(DeckModel, SettingOnePropertyChangesOnlyItsSlot)
{
    auto m = qdtest::fresh_model();
    set_prop(*m, 0, 0, "COSMO");
    for (int sec = 0; sec < kSections; sec++)
        for (int s = 0; s < kSteps; s++)
            for (int p = 0; p < kProps; p++) {
                bool expect = sec == 0 && s == 0 && p == P_COSMO;
                EXPECT_EQ(m->prop[sec][s][p] != nullptr, expect) << sec << " " << s << " " << p;
            }
    EXPECT_STREQ(m->prop[0][0][P_COSMO], "COSMO");
    set_prop(*m, 0, 0, "COSMO");  // twice stays on once
    EXPECT_TRUE(prop_on(*m, 0, 0, "COSMO"));
    unset_prop(*m, 0, 0, "COSMO");
    // Switching off a property that is already off has to be harmless, just as setting it twice
    // does not toggle it.
    unset_prop(*m, 0, 0, "COSMO");
    EXPECT_FALSE(prop_on(*m, 0, 0, "COSMO"));
}

// The three calls show the order of lookup. A keyword prefix such as OPTI is found silently; a
// label such as Reaction Path first misses among the keywords, which prints one message, and is
// then found among the labels; an unknown name misses in both, prints two messages and an error,
// and leaves the earlier value in place.
TEST(DeckModel, CalculationByPrefixOrLabel)
{
    auto m = qdtest::fresh_model();
    CaptureStdout();
    CaptureStderr();
    set_calc(*m, 1, "OPTI");
    std::string out = GetCapturedStdout(), err = GetCapturedStderr();
    EXPECT_STREQ(m->calc[1], "OPTImize");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");

    CaptureStdout();
    set_calc(*m, 1, "Reaction Path");
    out = GetCapturedStdout();
    EXPECT_STREQ(m->calc[1], "PATH");
    EXPECT_EQ(count_of(out, "Error resolving list entry!"), 1);

    CaptureStdout();
    CaptureStderr();
    set_calc(*m, 1, "Nonsense");
    out = GetCapturedStdout();
    err = GetCapturedStderr();
    EXPECT_EQ(count_of(out, "Error resolving list entry!, i=7 entry_str_copy=#Nonsense#\n"), 2);
    EXPECT_EQ(err, "set_calc: unable to set calc[1] to Nonsense\n");
    // Still the value from the call before: a failed set does not clear the slot.
    EXPECT_STREQ(m->calc[1], "PATH");
}

// SCF gives 2 while SCF D and SCF DFT=USER give 3, so the short entry does not capture longer
// names. Null, empty and single-blank names give an index of their own and not -1. Case counts:
// OPTI finds OPTImize in the test above, but Opti finds nothing.
TEST(DeckModel, ResolverCases)
{
    struct row {
        const char *const *list;
        const char *name;
        int index;
    } rows[] = {
        {methods_o, "SCF DFT=USER", 3}, {methods_o, "", 6},
        {methods_o, nullptr, 6},        {props_o, " ", 8},
        {methods_o, "SCF", 2},          {calcs_o, "Opti", -1},
        {methods_o, "SCF D", 3},        {DFT_type, "B3LYP", 5},
        {method_labels, "DFT", 3},
    };
    for (const row &r : rows) {
        CaptureStdout();
        EXPECT_EQ(resolve_list_entry_num(r.list, r.name), r.index) << (r.name ? r.name : "(null)");
        GetCapturedStdout();
    }
    // "SCF" never reaches "SCF DFT" by prefix: a label list finds no entry.
    CaptureStdout();
    EXPECT_EQ(resolve_list_entry_num(prop_labels, "SCF"), -1);
    GetCapturedStdout();
    // The name is looked up among the labels, but what comes back is the keyword paired with it,
    // the text that goes into a deck.
    EXPECT_STREQ(resolve_list_entry(method_labels, "Hartree-fock"), "SCF");
    EXPECT_STREQ(resolve_list_entry(geom_labels, "Charge"), "CHARge");
    EXPECT_STREQ(resolve_list_entry(SCAN_coord_type, "Torsion"), "tors");
    EXPECT_EQ(resolve_list_entry(OPTI_o, "TYPE"), nullptr);  // not a resolvable list
}

// The setters accept a label and store the keyword. The tests prop_on and method_on compare with
// the stored keyword in full, so callers must pass HESS, not its label, and SCF is not on when the
// slot holds SCF DFT.
TEST(DeckModel, LabelFindsSlotButNeverMatches)
{
    auto m = qdtest::fresh_model();
    set_prop(*m, 0, 0, "Analytical Hessian");
    EXPECT_STREQ(m->prop[0][0][P_HESS], "HESS");
    EXPECT_TRUE(prop_on(*m, 0, 0, "HESS"));
    EXPECT_FALSE(prop_on(*m, 0, 0, "Analytical Hessian"));
    set_method(*m, 1, 2, "DFT");
    EXPECT_STREQ(m->method[1][2], "SCF DFT");
    EXPECT_TRUE(method_on(*m, 1, 2, "SCF DFT"));
    EXPECT_FALSE(method_on(*m, 1, 2, "SCF"));
}

// Exactly one space counts as blank, as null and the empty string do; two spaces are already a
// value. str_same accepts null on either side, and two nulls are equal.
TEST(DeckModel, BlankAndSame)
{
    EXPECT_TRUE(blank(static_cast<const char *>(nullptr)));
    EXPECT_TRUE(blank(""));
    EXPECT_TRUE(blank(" "));
    EXPECT_FALSE(blank("  "));
    EXPECT_FALSE(blank("x"));
    EXPECT_TRUE(str_same(nullptr, nullptr));
    EXPECT_FALSE(str_same("a", nullptr));
    EXPECT_TRUE(str_same("a", "a"));
}

// An option is written only when its text differs from its default. The 5.0 in slot 0 is the
// default and disappears; the 100 in slot 1 is written.
TEST(DeckModel, OptionLines)
{
    auto m = qdtest::fresh_model();
    std::string dst;
    m->method_SCF[0][0][0] = "5.0";
    m->method_SCF[0][0][1] = "100";
    gen_options_line(m->method_SCF, 0, 0, 13, 0, SCF_o, defaults_SCF, dst, 1);
    EXPECT_EQ(dst, "  ITERations=100\n");

    dst.clear();
    // Section 1 has no options set, so the line holds only the leading blank that the last
    // argument, 1, asks for.
    gen_options_line(m->method_SCF, 1, 0, 13, 0, SCF_o, defaults_SCF, dst, 1);
    EXPECT_EQ(dst, " \n");

    // Switches are bare keywords; an absent default differs from every value.
    dst.clear();
    m->method_MP2[0][0][0] = "500";
    m->method_MP2[0][0][1] = "0.000000001";
    m->method_MP2[0][0][9] = "1";
    // The counts 8 and 5 split the slots: 0 to 7 are written as name=value and 8 to 12 as bare
    // switches. Slot 9 is therefore RESTart without its "1".
    gen_options_line(m->method_MP2, 0, 0, 8, 5, MP2_o, defaults_MP2, dst, 0);
    EXPECT_EQ(dst, "MAXDisk=500 RESTart\n");
    dst.clear();
    m->method_user_DFT[0][0][10] = "1.0000";
    m->method_user_DFT[0][0][0] = "1.0000";
    // Both slots hold 1.0000, but that is the default of slot 0 only, so just slot 10 is written.
    gen_options_line(m->method_user_DFT, 0, 0, 11, 0, user_DFT_o, defaults_user_DFT, dst, 1);
    EXPECT_EQ(dst, "  xp86nl=1.0000\n");
}

TEST(DeckModel, ResetState)
{
    auto m = qdtest::fresh_model();
    for (int s = 0; s < kSteps; s++) {
        // Fields 2 to 5 are the atoms of a scan; they start at 0, which the deck writer leaves
        // out, while the coordinate type in field 0 starts empty.
        for (int f = 2; f <= 5; f++) EXPECT_EQ(m->calc_SCAN[s][f], "0");
        EXPECT_EQ(m->calc_SCAN[s][0], "");
    }
    EXPECT_EQ(m->geom_options[0], "0.00001");
    // Slots 1 and 2 are the charge and the multiplicity. They give the "0 1" line of a Pople deck,
    // but as defaults they are not written on the engine's GEOM line.
    EXPECT_EQ(m->geom_options[1], "0");
    EXPECT_EQ(m->geom_options[2], "1");
    EXPECT_EQ(m->number_of_steps, 1);

    // What the reset leaves alone.
    m->method_dropdown[0][0] = "B3LYP";
    m->prop_GEOM[1][1][1] = "1";
    m->number_of_steps = 3;
    m->title = "t";
    // Index 4 is the fifth step, beyond the 3 in use. The reset clears the options of such steps
    // too, so old values cannot come back when the number of steps is raised.
    m->method_SCF[2][4][0] = "6.0";
    m->calc_OPTI[4][0] = "ts";
    reset_buffer_values(*m);
    EXPECT_EQ(m->method_dropdown[0][0], "B3LYP");
    EXPECT_EQ(m->prop_GEOM[1][1][1], "1");
    EXPECT_EQ(m->number_of_steps, 3);
    EXPECT_EQ(m->title, "");
    EXPECT_EQ(m->method_SCF[2][4][0], "");
    EXPECT_EQ(m->calc_OPTI[4][0], "");
}
