// The rules of the Force Field Symbols window without a display: the type
// listings per element, the row labels, detection on the rows' types (the
// molecule untouched) with its report, and Accept.
#include "velmol/builder/tests/builder_test_util.h"

#include "velmol/builder/ffsymbols.h"
#include "velmol/core/typing.h"

using namespace buildertest;

namespace {

const double A = 1.88972666351;

std::vector<std::string> strings(const std::vector<const char *> &v)
{
    return {v.begin(), v.end()};
}

TEST(FfldSymbols, ListingsFollowTheElementSymbol)
{
    bmodel *m =
        make_bmodel({{5, 0, 0, 0}, {16, 0, 0, 0}, {18, 0, 0, 0}, {6, 0, 0, 0}, {ELEM_LP, 0, 0, 0}}, {});
    EXPECT_EQ(strings(get_uff_type_listing(m, 0)),
              (std::vector<std::string>{"unknown ", "C_3  carbon sp3", "C_R  carbon aromatic",
                                        "C_2  carbon sp2", "C_1  carbon sp"}));
    EXPECT_EQ(strings(get_sybyl_type_listing(m, 0)),
              (std::vector<std::string>{"OO    unknown atom type", "C.3   carbon sp3", "C.2   carbon sp2",
                                        "C.ar  carbon aromatic", "C.1   carbon sp"}));
    EXPECT_EQ(strings(get_sybyl_type_listing(m, 1)),
              (std::vector<std::string>{"OO    unknown atom type", "Cl    chlorine"}));
    // "K_" but not "Kr4"
    EXPECT_EQ(strings(get_uff_type_listing(m, 2)), (std::vector<std::string>{"unknown ", "K_  potassium"}));
    // nitrogen in Sybyl: "N.pl3" but not "N4"
    std::vector<std::string> n = strings(get_sybyl_type_listing(m, 3));
    EXPECT_NE(std::find(n.begin(), n.end(), "N.pl3 nitrogen trigonal planar"), n.end());
    EXPECT_EQ(std::find(n.begin(), n.end(), "N4    nitrogen sp3 +ve charge"), n.end());
    // the lone pair's two letters find "LP" without regard to case
    EXPECT_EQ(strings(get_sybyl_type_listing(m, 4)),
              (std::vector<std::string>{"OO    unknown atom type", "LP    lone pair"}));
    destroy_bmodel(m);
}

TEST(FfldSymbols, LabelsAndHeadings)
{
    bmodel *m = make_bmodel({{5, 0, 0, 0}, {16, 1, 0, 0}, {ELEM_OO, 2, 0, 0}}, {});
    EXPECT_EQ(ffld_atom_label(m, 0), "C1 ");
    EXPECT_EQ(ffld_atom_label(m, 1), "Cl2 ");
    EXPECT_EQ(ffld_atom_label(m, 2), "Du3 ");
    EXPECT_TRUE(ffld_is_open_valence(m, 2));
    EXPECT_EQ(ffld_heading(0), "Atom Type: Sybyl5.2");
    EXPECT_EQ(ffld_heading(1), "Atom Type: Universal");
    EXPECT_STREQ(ffld_type_name(1, 500), "unknown ");
    EXPECT_EQ(ffld_type_of_name(1, "C_R  carbon aromatic"), 9);
    EXPECT_EQ(ffld_type_of_name(0, "      undefined atom type"), 32);
    destroy_bmodel(m);
}

// Ethanol with its hydrogens (Angstrom positions of a staggered geometry).
bmodel *ethanol()
{
    return make_bmodel(
        {{5, 0, 0, 0},
         {5, 1.52 * A, 0, 0},
         {7, 2.0 * A, 1.35 * A, 0},
         {0, -0.36 * A, 1.03 * A, 0},
         {0, -0.36 * A, -0.51 * A, 0.89 * A},
         {0, -0.36 * A, -0.51 * A, -0.89 * A},
         {0, 1.89 * A, -0.51 * A, 0.89 * A},
         {0, 1.89 * A, -0.51 * A, -0.89 * A},
         {0, 2.97 * A, 1.35 * A, 0}},
        {{0, 1, 0}, {1, 2, 0}, {0, 3, 0}, {0, 4, 0}, {0, 5, 0}, {1, 6, 0}, {1, 7, 0}, {2, 8, 0}});
}

std::vector<int> types_of(const model *m, int ff)
{
    std::vector<int> t;
    for (int i = 0; i < m->nr_atoms; ++i) t.push_back(ffld_atom_type(m, i, ff));
    return t;
}

TEST(FfldSymbols, DetectionChangesOnlyTheRowsAndReportsEachChange)
{
    for (int ff : {0, 1}) {
        bmodel *m = ethanol();
        ASSERT_EQ(autodetect_ff_symbols(m, ff), 1);
        const std::vector<int> typed = types_of(m, ff);
        // every atom typed: Undefined changes nothing
        ffld_detection d;
        ASSERT_EQ(ffld_autodetect(m, ff, 0, typed, &d), 1);
        EXPECT_EQ(d.types, typed);
        EXPECT_EQ(d.changed, 0);
        EXPECT_EQ(d.report, std::string(ff ? "Universal" : "Sybyl5.2") +
                                " FF: Symbol Autodetection complete.\nNo Symbols changed.");
        // the oxygen's row untyped: one change, one line
        std::vector<int> shown = typed;
        shown[2] = ff ? 0 : 32;
        ASSERT_EQ(ffld_autodetect(m, ff, 0, shown, &d), 1);
        EXPECT_EQ(d.types, typed);
        EXPECT_EQ(d.changed, 1);
        EXPECT_NE(d.report.find("1 symbol changed."), std::string::npos) << d.report;
        char line[160];
        std::snprintf(line, sizeof line, "%2s%-3d: %20s -> %s\n", "O", 3, ffld_type_name(ff, shown[2]),
                      ffld_type_name(ff, typed[2]));
        EXPECT_EQ(d.changes, line);
        // All retypes a wrong carbon; the molecule keeps what it had
        shown = typed;
        shown[0] = shown[1] = ffld_type_of_name(ff, ff ? "C_1" : "C.1");
        ASSERT_EQ(ffld_autodetect(m, ff, 1, shown, &d), 1);
        EXPECT_EQ(d.types, typed);
        EXPECT_EQ(d.changed, 2);
        EXPECT_NE(d.report.find("2 symbols changed."), std::string::npos);
        EXPECT_EQ(types_of(m, ff), typed);
        destroy_bmodel(m);
    }
}

TEST(FfldSymbols, AnEmptyMoleculeHasNothingToChange)
{
    bmodel *m = create_empty_bmodel();
    ffld_detection d;
    ASSERT_EQ(ffld_autodetect(m, 1, 1, {}, &d), 1);
    EXPECT_EQ(d.report, "Universal FF: Symbol Autodetection complete.\nNo Symbols changed.");
    EXPECT_TRUE(d.changes.empty());
    destroy_bmodel(m);
}

TEST(FfldSymbols, AcceptStoresTheRowsAndRedetectsAViewersBonds)
{
    bmodel *b = ethanol();
    b->build->types_unknown = 3;  // read without either field's types
    std::vector<int> rows(9, 1);
    ffld_accept(b, 1, rows);
    EXPECT_EQ(types_of(b, 1), rows);
    EXPECT_EQ(b->nr_bonds, 8);
    // the UFF types now are the user's; the Sybyl ones are still defaults
    EXPECT_EQ(b->build->types_unknown, 1);
    destroy_bmodel(b);

    // a viewer molecule: its bonds come again from the UFF rules
    model *v = bmodel_to_model(ethanol());
    ASSERT_NE(v->calc_data, nullptr);
    v->nr_bonds = 0;
    std::vector<int> uff(9, get_uff_type_num("H_"));
    uff[0] = uff[1] = get_uff_type_num("C_3");
    uff[2] = get_uff_type_num("O_3");
    ffld_accept(v, 1, uff);
    EXPECT_EQ(types_of(v, 1), uff);
    EXPECT_EQ(v->nr_bonds, 8);
    destroy_model(v);
}

}  // namespace
