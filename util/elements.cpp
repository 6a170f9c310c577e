// The one list of element symbols (see the header).
#include "util/elements.h"

#include <cctype>
#include <cstring>

namespace {

// Translates between atomic numbers and element symbols through one table indexed by atomic
// number, whose empty entry 0 stands for no element. A lower-case copy is built from it at compile
// time, so both symbol lookups return pointers to constant static text that the caller must not
// free. The reverse lookup scans the table, and engine_atomic_number cuts an atom name down to a
// candidate symbol before using that scan.
constexpr const char *symbols[ELEMENT_MAX + 1] = {
    "",   "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",
    "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga",
    "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag",
    "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu",
    "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au",
    "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U",  "Np", "Pu", "Am",
    "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt"};

// The lower-case symbols, worked out by the compiler from the list above.
struct lower_table {
    // Room for two letters and the closing null.
    char s[ELEMENT_MAX + 1][3];
};

constexpr lower_table make_lower_table()
{
    // The zero fill supplies the nulls, as the loop copies letters only.
    lower_table t{};
    for (int z = 0; z <= ELEMENT_MAX; ++z)
        for (int k = 0; k < 2 && symbols[z][k]; ++k) {
            const char c = symbols[z][k];
            t.s[z][k] = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
        }
    return t;
}

constexpr lower_table lower_symbols = make_lower_table();

}  // namespace

const char *element_symbol_of(int z)
{
    return z >= 1 && z <= ELEMENT_MAX ? symbols[z] : "";
}

const char *element_symbol_lower(int z)
{
    return z >= 1 && z <= ELEMENT_MAX ? lower_symbols.s[z] : "";
}

int element_of_symbol(const char *s)
{
    if (!s || !std::isalpha((unsigned char)s[0])) return 0;
    size_t n = std::strlen(s);
    if (n > 2 || (n == 2 && !std::isalpha((unsigned char)s[1]))) return 0;
    // For a single letter b is 0, which equals the null after a one-letter table entry, so "c"
    // matches "C" and passes over "Ca".
    int a = std::tolower((unsigned char)s[0]), b = n == 2 ? std::tolower((unsigned char)s[1]) : 0;
    for (int z = 1; z <= ELEMENT_MAX; ++z) {
        const char *e = symbols[z];
        if (std::tolower((unsigned char)e[0]) == a && std::tolower((unsigned char)e[1]) == b) return z;
    }
    return 0;
}

int engine_atomic_number(const char *name)
{
    if (!name) return 0;
    char t[4] = {0, 0, 0, 0};
    int n = 0;
    // Digits are dropped wherever they stand, so "1h2" gives "h". Up to three characters are kept,
    // the third just to tell a longer name from a symbol.
    for (const char *p = name; *p && n < 3; ++p)
        if (!std::isdigit((unsigned char)*p)) t[n++] = *p;
    if (!n) return 0;
    // a second character that is no letter ends the symbol; a third after a
    // letter makes the name no symbol
    if (!std::isalpha((unsigned char)t[1])) t[1] = 0;
    // The table has no such symbol, so this spelling must be caught before the lookup.
    if (!std::strcmp(t, "ha") || !std::strcmp(t, "Ha") || !std::strcmp(t, "hA") || !std::strcmp(t, "HA"))
        return 105;
    int z = element_of_symbol(t);
    // The table goes on to 109, but names above 105, such as "sg" (106), count as no element here.
    return z <= 105 ? z : 0;
}
