// The deck model of quickdeck: everything one engine input deck will say,
// held in plain tables (job texts, geometry and its options, and per step the
// calculation, basis, method and properties of three sections with their
// option texts), the keyword lists with their labels and defaults, and the
// operations that the form's rules and the deck writers use on it.
//
// Sections of a step: 0 the step's own level (method before the calculation
// line, properties after its loop), 1 the loop body, 2 the part of a
// "SCAN\nOPTImize" loop after the optimisation loop.
//
// Keyword slots point into the keyword tables below (never at a label), so
// two slots holding one keyword compare equal by text; an empty slot is
// nullptr. Option texts are strings; an empty one means "not given".
#ifndef QUICKDECK_DECK_MODEL_H
#define QUICKDECK_DECK_MODEL_H

#include <array>
#include <string>
#include <vector>

namespace quickdeck {

constexpr int kSteps = 5;
constexpr int kSections = 3;
constexpr int kProps = 9;
constexpr int kOptionSlots = 13;
constexpr int kMaxAtoms = 32766;
constexpr int kTableRows = 50;

// Angstrom to bohr as the readers use it.
extern const double kAngstromToBohr;  // 1.88972666351

// One option group's texts: [section][step][slot].
using option_buf = std::string[kSections][kSteps][kOptionSlots];

struct deck_model {
    // Job texts.
    std::string title, memory, check_file, scratch_file;
    std::string geom_file_name;  // the build file's name without its directory

    int number_of_steps = 1;  // steps the writers write (1 to 5)
    int input_style = 0;      // 0 the engine's own style, 1 Pople style
    int geom_mode = 0;        // 0 geometry referenced by its build file, 1 included

    const char *calc[kSteps] = {};
    std::string basis[kSteps];  // a catalogue value: a basis name or a path ending in ".bas"
    const char *method[kSections][kSteps] = {};
    const char *prop[kSections][kSteps][kProps] = {};
    std::string method_dropdown[kSections][kSteps];  // DFT functional or semiempirical type

    option_buf method_FFLD, method_SEMI, method_SCF, method_MP2, method_user_DFT;
    option_buf prop_FORCE, prop_ANAHESS, prop_NMR, prop_POP, prop_GUESS, prop_GEOM, prop_add_prop;

    std::string calc_OPTI[kSteps][24];
    std::string calc_PATH[kSteps][6];
    std::string calc_DYNA[kSteps][4];
    std::string calc_NUMHESS[kSteps][3];
    std::string calc_part_hess_on[kSteps];
    std::string calc_SCAN[kSteps][9];  // type, Z-matrix variable, atoms 1-4, from, to, step

    std::string calc_OPTI_CONN[kSteps][2][kTableRows];
    int CONN_COUNT[kSteps] = {};
    std::string calc_OPTI_FIX[kSteps][4][kTableRows];
    int FIX_COUNT[kSteps] = {};
    std::string calc_OPTI_CONST[kSteps][6][kTableRows];
    int CONST_COUNT[kSteps] = {};

    std::string geom_options[10];  // in the order of geom_o

    // Geometry: x, y, z in bohr and lower-case element symbols of at most
    // two characters; Geom_ATOMS is the count of both.
    int Geom_ATOMS = 0;
    std::vector<std::array<double, 3>> XNuc;
    std::vector<std::string> AtSymb;
};

// Keyword and label lists. Each list ends with a nullptr after its entries.
extern const char *const calcs_o[], *const calc_labels[];
extern const char *const methods_o[], *const method_labels[];
extern const char *const props_o[], *const prop_labels[];
extern const char *const add_prop_o[], *const add_prop_labels[], *const defaults_add_prop[];
extern const char *const geom_o[], *const geom_labels[], *const defaults_geom[];
extern const char *const SCAN_type_o[], *const SCAN_coord_type[];
extern const char *const styles_o[], *const style_labels[];
extern const char *const DFT_type[], *const SEMIEMP_type[], *const FORCE_type[];

extern const char *const FFLD_o[], *const SEMI_o[];
extern const char *const SCF_o[], *const defaults_SCF[];
extern const char *const MP2_o[], *const defaults_MP2[];
extern const char *const user_DFT_o[], *const defaults_user_DFT[];
extern const char *const FORCE_o[], *const ANAHESS_o[], *const NMR_o[], *const POP_o[];
extern const char *const GUESS_o[], *const prop_GEOM_o[];
extern const char *const OPTI_o[], *const defaults_OPTI[];
extern const char *const PATH_o[], *const defaults_PATH[];
extern const char *const DYNA_o[], *const defaults_DYNA[];
extern const char *const NUMHESS_o[], *const defaults_NUMHESS[];

extern const int calc_labels_num, method_labels_num, prop_labels_num, add_prop_labels_num, geom_labels_num,
    SCAN_coord_type_num, style_labels_num, DFT_type_num, SEMIEMP_type_num, FORCE_type_num;

// Slot indexes of props_o.
enum prop_index { P_FORCE, P_HESS, P_NMR, P_FREQ, P_POP, P_GEOM, P_GUESS, P_VCD, P_COSMO };

// 1 when s is absent, empty or a single blank.
int blank(const char *s);
int blank(const std::string &s);
// 1 when both are absent or both hold the same text.
int str_same(const char *a, const char *b);

int calc_on(const deck_model &m, int step, const char *name);
int method_on(const deck_model &m, int section, int step, const char *name);
// The slot is found through props_o, else prop_labels; a label finds the slot
// but never matches its keyword.
int prop_on(const deck_model &m, int section, int step, const char *name);

// Setters take a keyword or a label and store the keyword; a name neither
// list knows prints "set_calc: unable to set ..." (and so on) on standard
// error and changes nothing.
void set_calc(deck_model &m, int step, const char *name);
void set_method(deck_model &m, int section, int step, const char *name);
void set_prop(deck_model &m, int section, int step, const char *name);
void unset_prop(deck_model &m, int section, int step, const char *name);

// Index of name in one of the lists above (exact match after cutting name
// at its first "=", then the first entry sharing its first four
// characters); a blank name gives the last index; -1 with the line "Error
// resolving list entry!, ..." on standard output when nothing matches, or
// for a list this module does not know.
int resolve_list_entry_num(const char *const *list, const char *name);
// The same over any count of entries (the basis catalogue uses it).
int resolve_entry_num(const char *const *entries, int count, const char *name);
// The keyword of the pair's keyword list at the index that name resolves to
// in list; nullptr when unresolved or for an unknown list.
const char *resolve_list_entry(const char *const *list, const char *name);

// Appends one option group of buffer[section][step]: the lead blank, the
// valued slots as "KEY=value" (blank-separated; a value equal to its default
// is left out when defaults are given), the switches as " KEY", and "\n".
void gen_options_line(const option_buf &buffer, int section, int step, int valued, int switches,
                      const char *const *keywords, const char *const *defaults, std::string &dst, int lead);

// The model's starting state: job texts empty, geometry options at their
// defaults, every step's basis, calculation and its options empty (scan
// atoms "0"), every section's method, properties and method/property option
// texts empty. The functionals, user-DFT and GEOM options, the
// connection/fixed/constraint tables, the step count, style, geometry mode
// and the atoms are left as they are.
void reset_buffer_values(deck_model &m);

}  // namespace quickdeck

#endif
