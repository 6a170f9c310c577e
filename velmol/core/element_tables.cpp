// The element tables: the suite's element symbols, the built-in radii,
// weights, bond lengths and colours, the tables the configuration fills from
// them, and the default Sybyl and UFF types of new atoms.
#include "velmol/core/records.h"

#include <cctype>
#include <cstring>

#include "util/elements.h"

namespace velmol {

const int config_num = 113;

element_tables config_elements;

namespace {

// The suite's element symbols, two characters wide (a blank after a
// one-letter symbol), then the bond dummy, lone pair, open valence and dummy.
bool fill_config_names()
{
    static const char *const extra[4] = {"bd", "lp", "OO", "XX"};
    for (int i = 0; i < config_num; i++) {
        const char *s = i < ELEMENT_MAX ? element_symbol_of(i + 1) : extra[i - ELEMENT_MAX];
        config_elements.config_name[i][0] = s[0];
        config_elements.config_name[i][1] = s[1] ? s[1] : ' ';
        config_elements.config_name[i][2] = 0;
    }
    return true;
}

const bool config_names_filled = fill_config_names();

}  // namespace

const float builtin_radius[113] = {
    1.2f,  1.4f,  1.82f, 1.12f, 0.87f, 1.7f,  1.55f, 1.52f, 1.47f, 1.54f,  // H .. Ne
    2.27f, 1.73f, 1.18f, 2.1f,  1.8f,  1.8f,  1.75f, 1.88f, 2.75f, 1.94f,  // Na .. Ca
    1.84f, 1.76f, 1.71f, 1.66f, 1.61f, 1.56f, 1.52f, 1.63f, 1.4f,  1.39f,  // Sc .. Zn
    1.87f, 1.25f, 1.85f, 1.9f,  1.85f, 2.02f, 2.65f, 2.19f, 2.12f, 2.06f,  // Ga .. Zr
    1.98f, 1.9f,  1.83f, 1.78f, 1.73f, 1.63f, 1.72f, 1.58f, 1.93f, 2.17f,  // Nb .. Sn
    1.33f, 2.06f, 1.98f, 2.16f, 2.98f, 2.53f, 1.95f, 1.85f, 2.47f, 2.06f,  // Sb .. Nd
    2.05f, 2.38f, 2.31f, 2.33f, 2.25f, 2.28f, 1.75f, 2.26f, 2.22f, 2.22f,  // Pm .. Yb
    2.17f, 2.08f, 2.0f,  1.93f, 1.88f, 1.85f, 1.8f,  1.75f, 1.66f, 1.55f,  // Lu .. Hg
    1.96f, 2.02f, 1.43f, 1.35f, 1.27f, 1.2f,  2.7f,  2.15f, 1.95f, 1.8f,   // Tl .. Th
    1.8f,  1.86f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f,  // Pa .. Fm
    1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 1.75f, 0.15f,  // Md .. bd
    0.01f, 0.46f, -1.0f                                                    // lp .. XX
};
const float builtin_weight[113] = {
    1.008f,   4.003f,   6.941f,   9.012f,   10.811f,
    12.011f,  14.007f,  15.999f,  18.998f,  20.180f,  // H .. Ne
    22.990f,  24.305f,  26.982f,  28.086f,  30.974f,
    32.065f,  35.453f,  39.948f,  39.098f,  40.078f,  // Na .. Ca
    44.956f,  47.867f,  50.942f,  51.996f,  54.938f,
    55.845f,  58.933f,  58.693f,  63.546f,  65.380f,  // Sc .. Zn
    69.723f,  72.640f,  74.922f,  78.960f,  79.904f,
    83.798f,  85.468f,  87.620f,  88.906f,  91.224f,  // Ga .. Zr
    92.906f,  95.960f,  98.0f,    101.070f, 102.906f,
    106.420f, 107.868f, 112.411f, 114.818f, 118.710f,  // Nb .. Sn
    121.760f, 127.600f, 126.904f, 131.293f, 132.905f,
    137.327f, 138.905f, 140.116f, 140.908f, 144.242f,  // Sb .. Nd
    145.0f,   150.360f, 151.964f, 157.250f, 158.925f,
    162.500f, 164.930f, 167.259f, 168.934f, 173.054f,  // Pm .. Yb
    174.967f, 178.490f, 180.948f, 183.840f, 186.207f,
    190.230f, 192.217f, 195.084f, 196.967f, 200.590f,  // Lu .. Hg
    204.383f, 207.200f, 208.980f, 209.0f,   210.0f,
    222.0f,   223.0f,   226.0f,   227.0f,   232.038f,  // Tl .. Th
    231.036f, 238.029f, 237.0f,   244.0f,   243.0f,
    247.0f,   247.0f,   251.0f,   252.0f,   257.0f,  // Pa .. Fm
    258.0f,   259.0f,   262.0f,   267.0f,   268.0f,
    271.0f,   272.0f,   270.0f,   276.0f,   0.0f,  // Md .. bd
    0.0f,     0.0f,     0.0f                       // lp .. XX
};
const float builtin_bond_len[114] = {
    1.42f, 4.0f,   5.1f,  4.16f, 3.21f, 2.93f, 2.74f, 2.74f, 2.65f, 6.0f,   // H .. Ne
    5.86f, 5.67f,  5.01f, 4.35f, 4.16f, 3.87f, 3.78f, 7.0f,  7.37f, 6.58f,  // Na .. Ca
    5.44f, 5.0f,   4.62f, 4.42f, 4.4f,  4.38f, 4.38f, 4.36f, 4.35f, 4.72f,  // Sc .. Zn
    4.72f, 4.62f,  4.58f, 4.44f, 4.35f, 9.0f,  8.16f, 7.22f, 6.12f, 5.5f,   // Ga .. Zr
    5.06f, 4.88f,  4.8f,  4.7f,  4.72f, 4.84f, 5.06f, 5.33f, 5.67f, 5.3f,   // Nb .. Sn
    5.33f, 5.18f,  5.03f, 9.0f,  8.88f, 7.48f, 6.4f,  6.0f,  6.0f,  6.0f,   // Sb .. Nd
    6.0f,  6.0f,   6.0f,  6.0f,  6.0f,  6.0f,  6.0f,  6.0f,  6.0f,  6.0f,   // Pm .. Yb
    6.0f,  5.44f,  5.06f, 4.92f, 4.84f, 4.76f, 4.76f, 4.88f, 5.06f, 5.44f,  // Lu .. Hg
    5.86f, 5.82f,  5.75f, 6.0f,  6.0f,  6.0f,  6.0f,  6.0f,  6.0f,  6.0f,   // Tl .. Th
    6.0f,  6.0f,   0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,   // Pa .. Fm
    0.0f,  0.0f,   0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,  0.0f,   // Md .. bd
    0.0f,  0.525f, 0.0f,  0.0f                                              // lp .. entry 113
};
const float builtin_RGB[113][3] = {
    {1.0f, 1.0f, 1.0f},  // H
    {0.9f, 0.5f, 0.8f},  // He
    {0.7f, 0.3f, 1.0f},  // Li
    {0.9f, 0.5f, 0.8f},  // Be
    {1.0f, 0.7f, 0.7f},  // B
    {0.5f, 0.5f, 0.5f},  // C
    {0.1f, 0.1f, 1.0f},  // N
    {1.0f, 0.0f, 0.0f},  // O
    {0.0f, 0.9f, 0.0f},  // F
    {0.9f, 0.5f, 0.8f},  // Ne
    {0.7f, 0.3f, 1.0f},  // Na
    {0.2f, 0.8f, 0.2f},  // Mg
    {0.9f, 0.5f, 0.8f},  // Al
    {0.9f, 0.8f, 0.6f},  // Si
    {1.0f, 0.5f, 0.0f},  // P
    {1.0f, 1.0f, 0.0f},  // S
    {0.0f, 0.9f, 0.0f},  // Cl
    {0.9f, 0.5f, 0.8f},  // Ar
    {0.6f, 0.2f, 0.9f},  // K
    {0.2f, 0.8f, 0.2f},  // Ca
    {0.9f, 0.5f, 0.8f},  // Sc
    {0.9f, 0.5f, 0.8f},  // Ti
    {0.9f, 0.5f, 0.8f},  // V
    {0.9f, 0.5f, 0.8f},  // Cr
    {0.9f, 0.5f, 0.8f},  // Mn
    {0.9f, 0.4f, 0.0f},  // Fe
    {0.9f, 0.5f, 0.8f},  // Co
    {0.9f, 0.5f, 0.8f},  // Ni
    {0.8f, 0.5f, 0.2f},  // Cu
    {0.5f, 0.5f, 0.7f},  // Zn
    {0.9f, 0.5f, 0.8f},  // Ga
    {0.9f, 0.5f, 0.8f},  // Ge
    {0.9f, 0.5f, 0.8f},  // As
    {0.9f, 0.5f, 0.8f},  // Se
    {0.6f, 0.1f, 0.1f},  // Br
    {0.9f, 0.5f, 0.8f},  // Kr
    {0.9f, 0.5f, 0.8f},  // Rb
    {0.9f, 0.5f, 0.8f},  // Sr
    {0.9f, 0.5f, 0.8f},  // Y
    {0.9f, 0.5f, 0.8f},  // Zr
    {0.9f, 0.5f, 0.8f},  // Nb
    {0.9f, 0.5f, 0.8f},  // Mo
    {0.9f, 0.5f, 0.8f},  // Tc
    {0.9f, 0.5f, 0.8f},  // Ru
    {0.9f, 0.5f, 0.8f},  // Rh
    {0.9f, 0.5f, 0.8f},  // Pd
    {0.9f, 0.5f, 0.8f},  // Ag
    {0.9f, 0.5f, 0.8f},  // Cd
    {0.9f, 0.5f, 0.8f},  // In
    {0.9f, 0.5f, 0.8f},  // Sn
    {0.9f, 0.5f, 0.8f},  // Sb
    {0.9f, 0.5f, 0.8f},  // Te
    {0.5f, 0.0f, 0.7f},  // I
    {0.9f, 0.5f, 0.8f},  // Xe
    {0.9f, 0.5f, 0.8f},  // Cs
    {0.9f, 0.5f, 0.8f},  // Ba
    {0.9f, 0.5f, 0.8f},  // La
    {0.9f, 0.5f, 0.8f},  // Ce
    {0.9f, 0.5f, 0.8f},  // Pr
    {0.9f, 0.5f, 0.8f},  // Nd
    {0.9f, 0.5f, 0.8f},  // Pm
    {0.9f, 0.5f, 0.8f},  // Sm
    {0.9f, 0.5f, 0.8f},  // Eu
    {0.9f, 0.5f, 0.8f},  // Gd
    {0.9f, 0.5f, 0.8f},  // Tb
    {0.9f, 0.5f, 0.8f},  // Dy
    {0.9f, 0.5f, 0.8f},  // Ho
    {0.9f, 0.5f, 0.8f},  // Er
    {0.9f, 0.5f, 0.8f},  // Tm
    {0.9f, 0.5f, 0.8f},  // Yb
    {0.9f, 0.5f, 0.8f},  // Lu
    {0.9f, 0.5f, 0.8f},  // Hf
    {0.9f, 0.5f, 0.8f},  // Ta
    {0.9f, 0.5f, 0.8f},  // W
    {0.9f, 0.5f, 0.8f},  // Re
    {0.9f, 0.5f, 0.8f},  // Os
    {0.9f, 0.5f, 0.8f},  // Ir
    {0.9f, 0.5f, 0.8f},  // Pt
    {0.9f, 0.5f, 0.8f},  // Au
    {0.9f, 0.5f, 0.8f},  // Hg
    {0.9f, 0.5f, 0.8f},  // Tl
    {0.9f, 0.5f, 0.8f},  // Pb
    {0.9f, 0.5f, 0.8f},  // Bi
    {0.9f, 0.5f, 0.8f},  // Po
    {0.9f, 0.5f, 0.8f},  // At
    {0.9f, 0.5f, 0.8f},  // Rn
    {0.9f, 0.5f, 0.8f},  // Fr
    {0.9f, 0.5f, 0.8f},  // Ra
    {0.9f, 0.5f, 0.8f},  // Ac
    {0.9f, 0.5f, 0.8f},  // Th
    {0.9f, 0.5f, 0.8f},  // Pa
    {0.9f, 0.5f, 0.8f},  // U
    {0.9f, 0.5f, 0.8f},  // Np
    {0.9f, 0.5f, 0.8f},  // Pu
    {0.9f, 0.5f, 0.8f},  // Am
    {0.9f, 0.5f, 0.8f},  // Cm
    {0.9f, 0.5f, 0.8f},  // Bk
    {0.9f, 0.5f, 0.8f},  // Cf
    {0.9f, 0.5f, 0.8f},  // Es
    {0.9f, 0.5f, 0.8f},  // Fm
    {0.9f, 0.5f, 0.8f},  // Md
    {0.9f, 0.5f, 0.8f},  // No
    {0.9f, 0.5f, 0.8f},  // Lr
    {0.9f, 0.5f, 0.8f},  // Rf
    {0.9f, 0.5f, 0.8f},  // Db
    {0.9f, 0.5f, 0.8f},  // Sg
    {0.9f, 0.5f, 0.8f},  // Bh
    {0.9f, 0.5f, 0.8f},  // Hs
    {0.9f, 0.5f, 0.8f},  // Mt
    {0.9f, 0.5f, 0.8f},  // bd
    {0.9f, 0.5f, 0.8f},  // lp
    {0.9f, 0.5f, 0.8f},  // OO
    {0.9f, 0.5f, 0.8f}   // XX
};

namespace {

// UFF type names in type-number order (1..127), used to find each element's
// first UFF type as its default.
const char *const uff_names[128] = {
    "",      "H_",    "H_b", "He4",   "Li",    "Be3",   "B_3",   "B_2",   "C_3",   "C_R", "C_2", "C_1",
    "N_3",   "N_R",   "N_2", "N_1",   "O_3",   "O_3_z", "O_R",   "O_2",   "O_1",   "F_",  "Ne4", "Na",
    "Mg3",   "Al3",   "Si3", "P_3+3", "P_3+5", "P_3+q", "S_3+2", "S_3+4", "S_3+6", "S_R", "S_2", "Cl",
    "Ar4",   "K_",    "Ca6", "Sc3",   "Ti3",   "Ti6",   "V_3",   "Cr6",   "Mn6",   "Fe3", "Fe6", "Co6",
    "Ni4",   "Cu3",   "Zn3", "Ga3",   "Ge3",   "As3",   "Se3",   "Br",    "Kr4",   "Rb",  "Sr6", "Y_3",
    "Zr3",   "Nb3",   "Mo6", "Mo3",   "Tc6",   "Ru6",   "Rh6",   "Pd4",   "Ag1",   "Cd3", "In3", "Sn3",
    "Sb3",   "Te3",   "I_",  "Xe4",   "Cs",    "Ba6",   "La3",   "Ce6",   "Pr6",   "Nd6", "Pm6", "Sm6",
    "Eu6",   "Gd6",   "Tb6", "Dy6",   "Ho6",   "Er6",   "Tm6",   "Yb6",   "Lu6",   "Hf3", "Ta3", "W_6",
    "W_3+4", "W_3+6", "Re6", "Re3",   "Os6",   "Ir6",   "Pt4",   "Au4",   "Hg1",   "Tl3", "Pb3", "Bi3",
    "Po3",   "At",    "Rn4", "Fr",    "Ra6",   "Ac6",   "Th6",   "Pa6",   "U_6",   "Np6", "Pu6", "Am6",
    "Cm6",   "Bk6",   "Cf6", nullptr, nullptr, nullptr, nullptr, nullptr};

// Element part of a UFF name: leading letters, without '_'.
void uff_element(const char *name, char *out)
{
    int n = 0;
    while (name[n] && std::isalpha((unsigned char)name[n]) && n < 2) {
        out[n] = name[n];
        n++;
    }
    // "Ne4" -> "Ne", "Mg3" -> "Mg", "C_R" -> "C"; two letters only when the
    // second is lower case (element symbols).
    if (n == 2 && !std::islower((unsigned char)name[1])) n = 1;
    out[n] = 0;
}

void fill_default_types()
{
    std::memset(config_elements.sybyl_types, 0, sizeof config_elements.sybyl_types);
    for (int i = 0; i < 109; i++) config_elements.sybyl_types[i][0] = 32;
    static const struct {
        int elem;
        int type;
    } syb[] = {{0, 13},  {5, 4},   {6, 7},   {7, 9},   {8, 16},  {14, 12}, {15, 18}, {16, 15},
               {34, 14}, {52, 17}, {10, 21}, {18, 22}, {19, 23}, {2, 24},  {12, 25}, {13, 27}};
    for (const auto &s : syb) config_elements.sybyl_types[s.elem][0] = s.type;

    std::memset(config_elements.uff_types, 0, sizeof config_elements.uff_types);
    for (int i = 109; i < 128; i++)
        for (int j = 0; j < 6; j++) config_elements.uff_types[i][j] = -1;
    for (int e = 0; e < 109; e++) {
        char sym[3] = {
            config_elements.config_name[e][0],
            (char)(config_elements.config_name[e][1] == ' ' ? 0 : config_elements.config_name[e][1]), 0};
        for (int t = 1; t < 128 && uff_names[t]; t++) {
            char el[3];
            uff_element(uff_names[t], el);
            if (std::strcmp(el, sym) == 0) {
                config_elements.uff_types[e][0] = t;
                break;
            }
        }
    }
    // Defaults of new atoms that differ from the first type of the element.
    config_elements.uff_types[5][0] = 11;   // C_1
    config_elements.uff_types[6][0] = 15;   // N_1
    config_elements.uff_types[7][0] = 20;   // O_1
    config_elements.uff_types[14][0] = 27;  // P_3+3
    config_elements.uff_types[15][0] = 34;  // S_2
}

struct tables_init {
    tables_init() { reset_element_tables(); }
} tables_init_now;

}  // namespace

void reset_element_tables()
{
    std::memcpy(config_elements.config_radius, builtin_radius, sizeof config_elements.config_radius);
    std::memcpy(config_elements.config_RGB, builtin_RGB, sizeof config_elements.config_RGB);
    std::memcpy(config_elements.config_weight, builtin_weight, sizeof config_elements.config_weight);
    std::memcpy(config_elements.bond_len, builtin_bond_len, sizeof config_elements.bond_len);
    fill_default_types();
}

int get_atom_type_num(char *symbol)
{
    if (!symbol) return ELEM_OO;
    if (std::strcmp(symbol, "OO") == 0) return ELEM_OO;
    size_t n = 0;
    while (symbol[n] && !std::isdigit((unsigned char)symbol[n]) && !std::ispunct((unsigned char)symbol[n]))
        n++;
    symbol[n] = 0;
    char key[3] = {0, 0, 0};
    if (n == 0 || n > 2) return ELEM_OO;
    key[0] = symbol[0];
    key[1] = n == 1 ? ' ' : symbol[1];
    for (int i = 0; i < config_num; i++)
        if (std::tolower((unsigned char)key[0]) ==
                std::tolower((unsigned char)config_elements.config_name[i][0]) &&
            std::tolower((unsigned char)key[1]) ==
                std::tolower((unsigned char)config_elements.config_name[i][1]))
            return i;
    return ELEM_OO;
}

const char *bond_order_name(int code)
{
    static const char *const names[8] = {"single",   "double", "triple",   "amide",
                                         "aromatic", "2.5",    "hydrogen", "unknown"};
    if (code >= 0 && code < 8) return names[code];
    if (code == BOND_UNDETERMINED) return "undetermined";
    return "unknown";
}

}  // namespace velmol
