// Deck model: keyword tables, name resolution, option lines and the reset.
#include "quickdeck/deck_model.h"

#include <cstdio>
#include <cstring>

#include "util/indexes.h"

namespace quickdeck {

// Keeps the deck's vocabulary as parallel tables of keywords, labels and defaults, and uses them
// to fill, test, print and clear a deck_model. A setter runs a name through the resolver and
// stores a pointer into a keyword table, so the caller's string need not outlive the call; the
// tests then compare keyword text. Index order ties a keyword table to its labels, its defaults
// and the model's option slots, so an entry inserted in one shifts the meaning of the others. Step
// and section numbers must lie within kSteps and kSections, since the arrays are indexed directly.
const double kAngstromToBohr = 1.88972666351;

// The combined entry is one keyword with a line break inside it. The empty entry before the
// nullptr is where a blank name lands: a count of 7 gives index 6.
const char *const calcs_o[] = {"OPTImize", "PATH",    "SCAN", "SCAN\nOPTImize",
                               "DYNAmics", "NUMHess", "",     nullptr};
const char *const calc_labels[] = {
    "Optimization", "Reaction Path",     "Potential Scan", "Potential Scan / Optimization",
    "Dynamics",     "Numerical Hessian", "None",           nullptr};
const char *const methods_o[] = {"FFLD", "SEMI", "SCF", "SCF DFT", "USER", "MP2", "", nullptr};
// "None" stands at the index of the empty keyword, so choosing it stores an empty method, which
// the tests read as off.
const char *const method_labels[] = {"Force Field",        "Semiempirical", "Hartree-fock", "DFT",
                                     "DFT - User Defined", "MP2",           "None",         nullptr};
// The position here is also the property's slot in deck_model::prop and its value in prop_index,
// so these orders and kProps have to change together.
const char *const props_o[] = {"FORCe", "HESS",  "NMR", "FREQ",  "POP",
                               "GEOM",  "GUESS", "VCD", "COSMO", nullptr};
const char *const prop_labels[] = {"Force",
                                   "Analytical Hessian",
                                   "NMR Chemical Shifts",
                                   "Vibrational Frequencies",
                                   "Population Analysis",
                                   "Geometry",
                                   "Guess",
                                   "VCD",
                                   "COSMO",
                                   nullptr};
const char *const add_prop_o[] = {"EFG", "SPIN", "RADF", "LMAX", "FACTor", "PRINt", nullptr};
const char *const add_prop_labels[] = {"Electric Field Gradient",
                                       "Charge/Spin Density",
                                       "Rassolov-Chipman",
                                       "Max. Angular Momentum",
                                       "FACTor",
                                       "PRINt",
                                       nullptr};
// Defaults are compared as text, not as numbers: "0.35" for RADF is left out of the deck, while
// "0.350" would be written.
const char *const defaults_add_prop[] = {"", "", "0.35", "4", "1.0", "", nullptr};
// The first five take a value and the last five are switches; the engine-style writer splits
// geom_options at index 5.
const char *const geom_o[] = {"SYMM", "CHARge", "MULT",     "FIELd", "PRINt", "AXES",
                              "GEOP", "D2HS",   "NOORient", "NOCM",  nullptr};
const char *const geom_labels[] = {"Symmetry", "Charge", "Multiplicity", "Field", "Print", "AXES",
                                   "GEOP",     "D2HS",   "Noorient",     "NOCM",  nullptr};
// These are also the starting texts that reset_buffer_values copies, so charge "0" and
// multiplicity "1" are present in the model although the engine-style deck leaves them out.
const char *const defaults_geom[] = {"0.00001", "0", "1", "", "", "", "", "", "", "", nullptr};
const char *const SCAN_type_o[] = {"", "stre", "bend", "tors", "outp", "zmat", nullptr};
const char *const SCAN_coord_type[] = {"", "Strech", "Bend", "Torsion", "Output", "Z-Matrix", nullptr};
// The keyword "zmat" stands twice. A search by keyword stops at index 5, while the label "ZMAT
// Manual" reaches index 6; both labels lead to the same keyword.
const char *const styles_o[] = {"inp",  "spar", "pdb", "hin",  "mop",  "zmat",
                                "zmat", "car",  "xyz", "auto", nullptr};
const char *const style_labels[] = {"VEL INPUT",   "SPARTAN",  "PDB", "HYPER",     "MOPAC", "ZMAT",
                                    "ZMAT Manual", "CAR file", "XYZ", "AUTOMATIC", nullptr};
// Some names share their first four characters, such as B97-1 and B97-2. The resolver's exact pass
// tells them apart; an unlisted "B97-3" would fall to the first of them, B97-1.
const char *const DFT_type[] = {"O3LYP", "OLYP", "OPW91", "OVWN", "OVWN5", "B3LYP", "BLYP", "B3PW91", "BPW91",
                                "BVP86", "BVWN", "BVWN5", "SVWN", "SVWN5", "HFS",   "HFB",  "B97",    "B97-1",
                                "B97-2", "BP86", "OP86",  "HCTH", "PW91",  "PBE",   nullptr};
const char *const SEMIEMP_type[] = {"PM3", "AM1", "MNDO", "MINDO", nullptr};
const char *const FORCE_type[] = {"SYBYL5.0", nullptr};

// Valued keywords stand first and switches last, the layout gen_options_line needs: slots 0 to 2
// take values, HESS and PREOpt are switches.
const char *const FFLD_o[] = {"CUTOff", "PRINt", "FILE", "HESS", "PREOpt", nullptr};
const char *const SEMI_o[] = {"ETHR", "DTHR", "LVSH", "DIIS", "ITER", "PRINt", "NOGUess", nullptr};
const char *const SCF_o[] = {"THREshold",  "ITERations", "DIIS",     "LVSH",   "PSEUdo",
                             "STHReshold", "NODD",       "VIRT",     "FACTor", "GRANuality",
                             "ANNEal",     "PRINt",      "LOCAlize", nullptr};
// Matches SCF_o slot for slot: 5.0 belongs to THREshold, 50 to ITERations, 20 to GRANuality. An
// empty text means no default, so whatever is set there gets written.
const char *const defaults_SCF[] = {"5.0", "50",  "2.0", "", "0.005", "", "",
                                    "",    "1.0", "20",  "", "",      "", nullptr};
const char *const MP2_o[] = {"MAXDisk", "THREshold", "CORE",    "ORBS", "PMIJ", "PRINT", "FIL1",
                             "FIL2",    "NOFROZEN",  "RESTart", "DUAL", "BIG",  "SMALL", nullptr};
const char *const defaults_MP2[] = {"", "0.000000001", "-3.0", "", "", "", "", "", "", "", "", "",
                                    "", nullptr};
const char *const user_DFT_o[] = {"ax",   "xs",     "xvwn",    "xvwn5", "xb88",   "xoptx",
                                  "xlyp", "xpw91l", "xpw91nl", "xp86l", "xp86nl", nullptr};
// Slot 10 has no default: every value given there is written.
const char *const defaults_user_DFT[] = {"1.0000", "1.0000", "1.0000", "1.0000", "1.0000", "1.0000",
                                         "1.0000", "1.0000", "1.0000", "1.0000", nullptr};
const char *const FORCE_o[] = {"THR1", "THR2", "PRINt", nullptr};
const char *const ANAHESS_o[] = {"THR1", "THR2", "ACCU", "ITER", "PRINt", "NODD", nullptr};
const char *const NMR_o[] = {"FOR", "THR1", "THR2", "ACCUracy", "ITERations", "GUAGe", "PRINt", nullptr};
const char *const POP_o[] = {"POP", "PTHRsh", nullptr};
const char *const GUESS_o[] = {"GUESS", "FILE", "SWAP", "SWAB", "MIX", "ANGLe", "PRINt", "UHFS", nullptr};
const char *const prop_GEOM_o[] = {"SYMM", "PRINt", "AXES", "GEOP", "D2HS", "NOORient", "NOCM", nullptr};
// Switches are mixed in among the valued options (slots 7, 8, 20, 21 and 23), so this table does
// not fit gen_options_line and is written by a loop in calc_text.
const char *const OPTI_o[] = {"TYPE",       "MODE",   "GDIIs",    "COORd",  "CUTOff",  "SCAL", "LINEar",
                              "REGEnerate", "NOTOrs", "OPTCycle", "DMAX",   "GTOL",    "DTOL", "ETOL",
                              "STOL",       "CTOL",   "HESS",     "UPDATE", "PROJect", "BACK", "TRAN",
                              "HCNVrt",     "PRINt",  "QMMM",     nullptr};
const char *const defaults_OPTI[] = {"min", "",         "4",  "deloc/int", "5",      "1.00",   "165.0",
                                     "",    "",         "50", "0.3",       "0.0003", "0.0003", "0.000001",
                                     "0.3", "0.000001", "",   "BFGS",      "FULL",   "zmat",   "",
                                     "",    "",         "",   nullptr};
const char *const PATH_o[] = {"COORd", "DMAX", "DTOL", "ITER", "SIGN", "PRINt", nullptr};
const char *const defaults_PATH[] = {"mwgt", "0.15", "0.005", "20", "", "", nullptr};
const char *const DYNA_o[] = {"STEP", "TEMP", "MAXC", "SEED", nullptr};
const char *const defaults_DYNA[] = {"", "", "", "", nullptr};
const char *const NUMHESS_o[] = {"FDSTep", "PRINt", "FILE", nullptr};
const char *const defaults_NUMHESS[] = {"0.005", "", "", nullptr};

// The counts leave out the closing nullptr but include empty entries. They bound the resolver's
// loops and fix where a blank name lands, so they must follow a change to a table.
const int calc_labels_num = 7, method_labels_num = 7, prop_labels_num = 9, add_prop_labels_num = 6,
          geom_labels_num = 10, SCAN_coord_type_num = 6, style_labels_num = 10, DFT_type_num = 24,
          SEMIEMP_type_num = 4, FORCE_type_num = 1;

namespace {

// A known list: its entries, the keyword list of its pair, and its count.
struct known_list {
    // Recognised by address, so a copy of a table with the same texts is not known.
    const char *const *list;
    // For a label table this is its partner, for a keyword table the table itself; either way one
    // index leads to the keyword.
    const char *const *keywords;
    int count;
};

// Option tables such as SCF_o are absent, so looking them up through resolve_list_entry_num gives
// -1.
const known_list kKnown[] = {
    {calcs_o, calcs_o, calc_labels_num},
    {calc_labels, calcs_o, calc_labels_num},
    {methods_o, methods_o, method_labels_num},
    {method_labels, methods_o, method_labels_num},
    {props_o, props_o, prop_labels_num},
    {prop_labels, props_o, prop_labels_num},
    {add_prop_o, add_prop_o, add_prop_labels_num},
    {add_prop_labels, add_prop_o, add_prop_labels_num},
    {geom_o, geom_o, geom_labels_num},
    {geom_labels, geom_o, geom_labels_num},
    {SCAN_type_o, SCAN_type_o, SCAN_coord_type_num},
    {SCAN_coord_type, SCAN_type_o, SCAN_coord_type_num},
    {styles_o, styles_o, style_labels_num},
    {style_labels, styles_o, style_labels_num},
    {DFT_type, DFT_type, DFT_type_num},
    {SEMIEMP_type, SEMIEMP_type, SEMIEMP_type_num},
    {FORCE_type, FORCE_type, FORCE_type_num},
};

const known_list *find_list(const char *const *list)
{
    for (const known_list &k : kKnown)
        if (k.list == list) return &k;
    return nullptr;
}

// The slot index of a property by keyword, else by label (-1 when neither).
int prop_slot(const char *name)
{
    int i = resolve_list_entry_num(props_o, name);
    // The label is tried after the keyword pass has failed, and by then that pass has already
    // printed the resolver's message on standard output.
    if (i < 0) i = resolve_list_entry_num(prop_labels, name);
    return i;
}

// The keyword for a name of a keyword/label pair, or nullptr.
const char *keyword_for(const char *const *keywords, const char *const *labels, const char *name)
{
    int i = resolve_list_entry_num(keywords, name);
    // For "DFT" the keyword pass fails and the label pass gives index 3, so the result is "SCF
    // DFT".
    if (i < 0) i = resolve_list_entry_num(labels, name);
    return i < 0 ? nullptr : keywords[i];
}

// A value is written when it is set and, with defaults given, differs from
// its default (an absent default differs from every value).
bool written(const std::string &value, const char *const *defaults, int i)
{
    if (blank(value)) return false;
    if (!defaults) return true;
    // The absent default is tested first because a std::string must not be compared with a null
    // pointer. This is the case for slot 10 of defaults_user_DFT, where the closing nullptr
    // stands.
    return !defaults[i] || value != defaults[i];
}

}  // namespace

int blank(const char *s)
{
    // The null test has to come first. Two blanks in a row already count as text.
    return !s || s[0] == '\0' || (s[0] == ' ' && s[1] == '\0');
}

int blank(const std::string &s)
{
    return s.empty() || s == " ";
}

int str_same(const char *a, const char *b)
{
    if (!a && !b) return 1;
    // An absent text and an empty one differ here, so callers that treat both as empty ask blank
    // first.
    if (!a || !b) return 0;
    return std::strcmp(a, b) == 0;
}

int calc_on(const deck_model &m, int step, const char *name)
{
    // An empty step gives 0 even for an empty name. The name must be the full keyword: "OPTImize"
    // matches, "OPTI" does not.
    return !blank(m.calc[step]) && str_same(m.calc[step], name);
}

int method_on(const deck_model &m, int section, int step, const char *name)
{
    return !blank(m.method[section][step]) && str_same(m.method[section][step], name);
}

int prop_on(const deck_model &m, int section, int step, const char *name)
{
    // Finding the slot is looser than the test below: "FORCE" reaches slot 0 by its first four
    // characters, yet the stored "FORCe" differs from it, so the result is 0.
    int i = prop_slot(name);
    if (i < 0) return 0;
    const char *slot = m.prop[section][step][i];
    return !blank(slot) && str_same(slot, name);
}

void set_calc(deck_model &m, int step, const char *name)
{
    // A blank name or the label "None" resolves to index 6 and stores the empty keyword, so a
    // calculation can be cleared through this setter too.
    const char *k = keyword_for(calcs_o, calc_labels, name);
    if (!k) {
        std::fprintf(stderr, "set_calc: unable to set calc[%d] to %s\n", step, name ? name : "");
        return;
    }
    m.calc[step] = k;
}

void set_method(deck_model &m, int section, int step, const char *name)
{
    const char *k = keyword_for(methods_o, method_labels, name);
    if (!k) {
        std::fprintf(stderr, "set_method: unable to set method[%d][%d] to %s\n", section, step,
                     name ? name : "");
        return;
    }
    m.method[section][step] = k;
}

void set_prop(deck_model &m, int section, int step, const char *name)
{
    int i = prop_slot(name);
    if (i < 0) {
        std::fprintf(stderr, "set_prop: unable to set property[%d][%d] to %s\n", section, step,
                     name ? name : "");
        return;
    }
    // A property has a slot of its own, so setting one leaves the others on, whereas a new
    // calculation or method replaces the old one.
    m.prop[section][step][i] = props_o[i];
}

void unset_prop(deck_model &m, int section, int step, const char *name)
{
    int i = prop_slot(name);
    if (i < 0) {
        std::fprintf(stderr, "unset_prop: unable to unset property[%d][%d] to %s\n", section, step,
                     name ? name : "");
        return;
    }
    m.prop[section][step][i] = nullptr;
}

int resolve_entry_num(const char *const *entries, int count, const char *name)
{
    // Decided before any comparison, so the last entry is chosen whatever it holds. With count 0
    // this is already -1, and no message is printed.
    if (blank(name)) return count - 1;
    // The working copy is cut at its first "=": "SCF DFT=USER" is "SCF DFT".
    std::string copy(name);
    if (const char *eq = my_index(name, '=')) copy.assign(name, size_t(eq - name));
    // The exact pass covers the whole list before prefixes are tried. The combined scan keyword is
    // found at index 3; by its first four characters alone it would stop at SCAN, index 2.
    for (int i = 0; i < count; i++)
        if (entries && entries[i] && copy == entries[i]) return i;
    for (int i = 0; i < count; i++) {
        if (!entries || !entries[i]) continue;
        // Texts shorter than four characters take no part in prefix matching. Case matters:
        // "OPTIMIZE" finds "OPTImize", but "Optimization" does not.
        if (copy.size() < 4 || std::strlen(entries[i]) < 4) {
            if (copy == entries[i]) return i;
        } else if (copy.compare(0, 4, entries[i], 4) == 0) {
            return i;
        }
    }
    // The number printed is the count of entries searched, and the name appears as cut at its "=".
    std::printf("Error resolving list entry!, i=%d entry_str_copy=#%s#\n", count, copy.c_str());
    return -1;
}

int resolve_list_entry_num(const char *const *list, const char *name)
{
    // An unknown table is searched with count 0, so nothing is read from it.
    const known_list *k = find_list(list);
    return resolve_entry_num(list, k ? k->count : 0, name);
}

const char *resolve_list_entry(const char *const *list, const char *name)
{
    const known_list *k = find_list(list);
    if (!k) return nullptr;
    int i = resolve_list_entry_num(list, name);
    // "Torsion" looked up in SCAN_coord_type gives index 3 and so the keyword "tors".
    return i < 0 ? nullptr : k->keywords[i];
}

void gen_options_line(const option_buf &buffer, int section, int step, int valued, int switches,
                      const char *const *keywords, const char *const *defaults, std::string &dst, int lead)
{
    const std::string *v = buffer[section][step];
    if (lead) dst += ' ';
    for (int i = 0; i < valued; i++) {
        if (!written(v[i], defaults, i)) continue;
        // This blank depends on the slot index, not on what was written before. After "SCF" with
        // lead 1, a default threshold and 80 iterations give "SCF  ITERations=80" with two blanks;
        // when slot 0 is written, lead alone separates it.
        if (i > 0) dst += ' ';
        dst += keywords[i];
        dst += '=';
        dst += v[i];
    }
    for (int i = valued; i < valued + switches; i++) {
        // The text of a switch is tested but not written, so its exact wording does not reach the
        // deck.
        if (!written(v[i], defaults, i)) continue;
        dst += ' ';
        dst += keywords[i];
    }
    // Ends the line even when no option was written, so a caller may append its keyword and leave
    // the line break to this function.
    dst += '\n';
}

void reset_buffer_values(deck_model &m)
{
    m.title.clear();
    m.check_file.clear();
    m.memory.clear();
    m.scratch_file.clear();
    for (int i = 0; i < 10; i++) m.geom_options[i] = defaults_geom[i];
    for (int s = 0; s < kSteps; s++) {
        m.basis[s].clear();
        m.calc[s] = nullptr;
        for (std::string &t : m.calc_NUMHESS[s]) t.clear();
        for (std::string &t : m.calc_DYNA[s]) t.clear();
        for (std::string &t : m.calc_PATH[s]) t.clear();
        for (std::string &t : m.calc_OPTI[s]) t.clear();
        m.calc_part_hess_on[s].clear();
        for (int f = 0; f < 9; f++) m.calc_SCAN[s][f] = (f >= 2 && f <= 5) ? "0" : "";
        for (int sec = 0; sec < kSections; sec++) {
            m.method[sec][s] = nullptr;
            for (int p = 0; p < kProps; p++) m.prop[sec][s][p] = nullptr;
            // The groups share one type, so one loop clears them all. A new option group has to be
            // added to this list to be reset.
            for (option_buf *b : {&m.method_FFLD, &m.method_SEMI, &m.method_SCF, &m.method_MP2, &m.prop_FORCE,
                                  &m.prop_ANAHESS, &m.prop_NMR, &m.prop_POP, &m.prop_GUESS, &m.prop_add_prop})
                for (std::string &t : (*b)[sec][s]) t.clear();
        }
    }
}

}  // namespace quickdeck
