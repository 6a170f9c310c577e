// Force-field symbols of a molecule as the Force Field Symbols window
// lists, detects and stores them.
#include "velmol/builder/ffsymbols.h"

#include <cctype>
#include <cstdio>
#include <new>

#include "velmol/core/typing.h"

namespace velmol {

// Any ff other than 1 counts as Sybyl 5.2, the same test the name, number and type lookups below
// use.
std::string ffld_heading(int ff)
{
    return ff == 1 ? "Atom Type: Universal" : "Atom Type: Sybyl5.2";
}

int ffld_is_open_valence(const model *m, int atom)
{
    return m && atom >= 0 && atom < m->nr_atoms && m->atom_type[atom] == ELEM_OO;
}

// The element symbol of an atom without its blank, first letter upper case.
static std::string symbol_of(const model *m, int atom)
{
    int e = m->atom_type[atom];
    if (e < 0 || e >= config_num) return "??";
    std::string s;
    s += (char)std::toupper((unsigned char)config_elements.config_name[e][0]);
    if (config_elements.config_name[e][1] != ' ' && config_elements.config_name[e][1] != '\0')
        s += config_elements.config_name[e][1];
    return s;
}

std::string ffld_atom_label(const model *m, int atom)
{
    if (!m || atom < 0 || atom >= m->nr_atoms) return "";
    // An atom at index 0 with the symbol C is labelled "C1 ".
    std::string s = ffld_is_open_valence(m, atom) ? "Du" : symbol_of(m, atom);
    return s + std::to_string(atom + 1) + " ";
}

// The names of a table that suit the atom's element, the unknown entry first.
static std::vector<const char *> listing(const model *m, int atom, const char *const *names, int count,
                                         int unknown, bool uff)
{
    // Seeding the list with the unknown name keeps it from being empty, even for a bad atom or
    // element.
    std::vector<const char *> out{names[unknown]};
    if (!m || atom < 0 || atom >= m->nr_atoms) return out;
    int e = m->atom_type[atom];
    if (e < 0 || e >= config_num) return out;
    const char c0 = config_elements.config_name[e][0], c1 = config_elements.config_name[e][1];
    const bool one_letter = c1 == ' ' || c1 == '\0';
    for (int t = 0; t < count; ++t) {
        // Already placed first, so it must not be listed twice.
        if (t == unknown) continue;
        const char *n = names[t];
        bool suits;
        // The character after the letter keeps longer symbols out: for C, "C.3" (Sybyl) or "C_3"
        // (UFF) suits, while "Cl" does not.
        if (one_letter)
            suits = n[0] == std::toupper((unsigned char)c0) &&
                    (uff ? (n[1] == '_' || n[1] == '\0') : (n[1] == ' ' || n[1] == '.'));
        else
            suits = n[0] && std::tolower((unsigned char)n[0]) == std::tolower((unsigned char)c0) &&
                    std::tolower((unsigned char)n[1]) == std::tolower((unsigned char)c1);
        if (suits) out.push_back(n);
    }
    return out;
}

std::vector<const char *> get_uff_type_listing(const model *m, int atom)
{
    return listing(m, atom, uff_config_name, 128, UFF_UNKNOWN, true);
}

std::vector<const char *> get_sybyl_type_listing(const model *m, int atom)
{
    return listing(m, atom, sybyl_config_name, 33, SYBYL_UNKNOWN, false);
}

std::vector<const char *> ffld_type_listing(const model *m, int atom, int ff)
{
    return ff == 1 ? get_uff_type_listing(m, atom) : get_sybyl_type_listing(m, atom);
}

// Gives the table's own pointer, so numbers that share an entry give the same pointer;
// ffld_autodetect relies on this to spot changes.
const char *ffld_type_name(int ff, int type)
{
    if (ff == 1) return uff_config_name[type >= 0 && type < 128 ? type : UFF_UNKNOWN];
    return sybyl_config_name[type >= 0 && type < 33 ? type : SYBYL_UNKNOWN];
}

int ffld_type_of_name(int ff, const char *name)
{
    return ff == 1 ? get_uff_type_num(name) : get_sybyl_type_num(name);
}

int ffld_atom_type(const model *m, int atom, int ff)
{
    if (!m || atom < 0 || atom >= m->nr_atoms) return ff == 1 ? UFF_UNKNOWN : SYBYL_UNKNOWN;
    return ff == 1 ? m->uff_type[atom] : m->sybyl_type[atom];
}

// Types a copy of the shown types and fills out with the result, a line per changed name and a
// summary; the molecule is const and keeps its types until ffld_accept stores the ones passed to
// it.
int ffld_autodetect(const model *m, int ff, int all, const std::vector<int> &shown, ffld_detection *out)
{
    if (!m || !out) return 0;
    const int n = m->nr_atoms;
    *out = ffld_detection();
    std::vector<int> result, given;
    try {
        result.assign((size_t)n, 0);
        given.assign((size_t)n, 0);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    // Atoms beyond the end of shown start from the type stored in the molecule.
    for (int i = 0; i < n; ++i) given[i] = i < (int)shown.size() ? shown[i] : ffld_atom_type(m, i, ff);
    // An empty molecule skips the typing and counts as done with status 1.
    int st = n > 0 ? tamo_ffld_atom_type(m->atom_coords, n, m->atom_type, given.data(), m->bonds, m->nr_bonds,
                                         ff, all, result.data())
                   : 1;
    // Only -1 is a failure, and out then stays in its cleared state; -2 goes on and adds a line to
    // the report.
    if (st == -1) return 0;
    out->status = st;
    // Starting from the given types lets the loop skip open valences and still leave them a type.
    out->types = given;
    char line[160];
    for (int i = 0; i < n; ++i) {
        if (ffld_is_open_valence(m, i)) continue;
        out->types[i] = result[i];
        const char *before = ffld_type_name(ff, given[i]), *after = ffld_type_name(ff, result[i]);
        // Compares pointers, not text: two different numbers outside the table both map to the
        // unknown name and are not counted as a change, though out->types still takes the new
        // number.
        if (before == after) continue;
        ++out->changed;
        std::snprintf(line, sizeof line, "%2s%-3d: %20s -> %s\n", symbol_of(m, i).c_str(), i + 1, before,
                      after);
        out->changes += line;
    }
    out->report = std::string(ff == 1 ? "Universal" : "Sybyl5.2") + " FF: Symbol Autodetection complete.\n";
    if (st == -2) out->report += "Some atoms are unknown.\n";
    if (out->changed == 0) {
        out->report += "No Symbols changed.";
    } else {
        std::snprintf(line, sizeof line, out->changed == 1 ? "%d symbol changed." : "%d symbols changed.",
                      out->changed);
        out->report += line;
    }
    return 1;
}

// Stores as many types as both the molecule and the list hold. In types_unknown, bit value 1
// stands for Sybyl and 2 for Universal, so accepting Universal turns 3 into 1 and leaves the Sybyl
// mark alone.
void ffld_accept(model *m, int ff, const std::vector<int> &types)
{
    if (!m) return;
    int *target = ff == 1 ? m->uff_type : m->sybyl_type;
    for (int i = 0; i < m->nr_atoms && i < (int)types.size(); ++i) target[i] = types[i];
    // the user has seen and taken every atom's type of this force field
    if (m->build) m->build->types_unknown &= ff == 1 ? ~2 : ~1;
    // Runs after the loop, so the accepted types are already in the molecule when its bonds are
    // detected.
    if (m->calc_data) autodetect_bonds(m, ff == 1 ? 1 : 0);
}

}  // namespace velmol
