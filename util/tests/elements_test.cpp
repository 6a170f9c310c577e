// The one element list: symbols, case-free lookup, and the engine's reading
// of atom names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/elements.h"

TEST(Elements, SymbolsAndLookup)
{
    EXPECT_STREQ(element_symbol_of(1), "H");
    EXPECT_STREQ(element_symbol_of(17), "Cl");
    EXPECT_STREQ(element_symbol_of(105), "Db");
    EXPECT_STREQ(element_symbol_of(109), "Mt");
    EXPECT_STREQ(element_symbol_of(0), "");
    EXPECT_STREQ(element_symbol_of(110), "");
    EXPECT_STREQ(element_symbol_lower(26), "fe");
    EXPECT_STREQ(element_symbol_lower(92), "u");
    EXPECT_STREQ(element_symbol_lower(-1), "");
    // Round trip over the whole table: the stored, upper-case and lower-case spellings must all
    // lead back to the same number.
    for (int z = 1; z <= ELEMENT_MAX; ++z) {
        std::string s = element_symbol_of(z), up = s;
        for (char &c : up) c = (char)toupper((unsigned char)c);
        EXPECT_EQ(element_of_symbol(s.c_str()), z) << s;
        EXPECT_EQ(element_of_symbol(up.c_str()), z) << up;
        EXPECT_EQ(element_of_symbol(element_symbol_lower(z)), z);
        EXPECT_TRUE(s.size() == 1 || s.size() == 2);
    }
    // The lookup wants the whole string to be a symbol, so a digit or leading blank rejects it,
    // whereas engine_atomic_number below accepts "cl1".
    const char *const bad[] = {"", "Xx", "C1", "Cl2", "Abc", "1", " C", nullptr};
    for (const char *w : bad) EXPECT_EQ(element_of_symbol(w), 0) << (w ? w : "null");
}

TEST(Elements, EngineReadingOfAtomNames)
{
    // Digits around the letters are ignored and an underscore ends the symbol, but a further
    // letter spoils it: "cla" gives 0, not 17. "ha" counts as 105 like "db", while "sg" and "mt"
    // are unknown here although the symbol table has Mt.
    struct row {
        const char *name;
        int z;
    } rows[] = {
        {"C1", 6},   {"c", 6},    {"Cl", 17},  {"cl1", 17}, {"CL2", 17}, {"C12", 6}, {"h", 1},
        {"he", 2},   {"ha", 105}, {"HA", 105}, {"db", 105}, {"xx", 0},   {"cla", 0}, {"12", 0},
        {"c_tz", 6}, {"sg", 0},   {"mt", 0},   {"1h", 1},   {"", 0},     {"o2", 8},
    };
    for (const row &r : rows) EXPECT_EQ(engine_atomic_number(r.name), r.z) << r.name;
    EXPECT_EQ(engine_atomic_number(nullptr), 0);
}
