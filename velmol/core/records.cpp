#include "velmol/core/records.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/basis_functions.h"
#include "velmol/core/overlap_grid.h"
#include "util/elements.h"
#include "util/alloc.h"

namespace velmol {

// ------------------------------------------------------------ element tables

const int config_num = 113;

char config_name[113][3];

namespace {

// The suite's element symbols, two characters wide (a blank after a
// one-letter symbol), then the bond dummy, lone pair, open valence and dummy.
bool fill_config_names()
{
    static const char *const extra[4] = {"bd", "lp", "OO", "XX"};
    for (int i = 0; i < config_num; i++) {
        const char *s = i < ELEMENT_MAX ? element_symbol_of(i + 1) : extra[i - ELEMENT_MAX];
        config_name[i][0] = s[0];
        config_name[i][1] = s[1] ? s[1] : ' ';
        config_name[i][2] = 0;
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

float config_radius[113];
float config_RGB[113][3];
float config_weight[113];
float bond_len[114];
int sybyl_types[109][6];
int uff_types[128][6];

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

void fill_default_types(void)
{
    std::memset(sybyl_types, 0, sizeof sybyl_types);
    for (int i = 0; i < 109; i++) sybyl_types[i][0] = 32;
    static const struct {
        int elem;
        int type;
    } syb[] = {{0, 13},  {5, 4},   {6, 7},   {7, 9},   {8, 16},  {14, 12}, {15, 18}, {16, 15},
               {34, 14}, {52, 17}, {10, 21}, {18, 22}, {19, 23}, {2, 24},  {12, 25}, {13, 27}};
    for (const auto &s : syb) sybyl_types[s.elem][0] = s.type;

    std::memset(uff_types, 0, sizeof uff_types);
    for (int i = 109; i < 128; i++)
        for (int j = 0; j < 6; j++) uff_types[i][j] = -1;
    for (int e = 0; e < 109; e++) {
        char sym[3] = {config_name[e][0], (char)(config_name[e][1] == ' ' ? 0 : config_name[e][1]), 0};
        for (int t = 1; t < 128 && uff_names[t]; t++) {
            char el[3];
            uff_element(uff_names[t], el);
            if (std::strcmp(el, sym) == 0) {
                uff_types[e][0] = t;
                break;
            }
        }
    }
    // Defaults of new atoms that differ from the first type of the element.
    uff_types[5][0] = 11;   // C_1
    uff_types[6][0] = 15;   // N_1
    uff_types[7][0] = 20;   // O_1
    uff_types[14][0] = 27;  // P_3+3
    uff_types[15][0] = 34;  // S_2
}

struct tables_init {
    tables_init() { reset_element_tables(); }
} tables_init_now;

}  // namespace

void reset_element_tables(void)
{
    std::memcpy(config_radius, builtin_radius, sizeof config_radius);
    std::memcpy(config_RGB, builtin_RGB, sizeof config_RGB);
    std::memcpy(config_weight, builtin_weight, sizeof config_weight);
    std::memcpy(bond_len, builtin_bond_len, sizeof bond_len);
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
        if (std::tolower((unsigned char)key[0]) == std::tolower((unsigned char)config_name[i][0]) &&
            std::tolower((unsigned char)key[1]) == std::tolower((unsigned char)config_name[i][1]))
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

int shell_nfunc(int type)
{
    return shell_size(shell_type_of_stream(type));
}

// ------------------------------------------------------------ view grid

mo_grid *create_mo_grid(void)
{
    mo_grid *g = static_cast<mo_grid *>(std::calloc(1, sizeof(mo_grid)));
    if (!g) return nullptr;
    const size_t n = (size_t)MAX_GRID_POINTS * MAX_GRID_POINTS * MAX_GRID_POINTS;
    g->values = static_cast<double *>(std::calloc(n, sizeof(double)));
    g->mapped = static_cast<double *>(std::calloc(n, sizeof(double)));
    if (!g->values || !g->mapped) {
        std::free(g->values);
        std::free(g->mapped);
        std::free(g);
        return nullptr;
    }
    for (int i = 0; i < 3; i++) g->axes[i][i] = 1.0;
    for (int i = 0; i < 3; i++) {
        g->points[i] = 30;
        g->cells[i] = 29;
    }
    g->mapped_min = 9999999.9;
    g->mapped_max = -9999999.9;
    g->last_request = -1;
    g->last_res = 30;
    return g;
}

void free_grid_basis_values(mo_grid *g)
{
    if (!g) return;
    dealloc_2d_float_array(g->basis_values, g->basis_points, g->basis_nbf);
    g->basis_values = nullptr;
    g->basis_points = g->basis_nbf = 0;
}

void destroy_mo_grid(mo_grid *g)
{
    if (!g) return;
    free_grid_basis_values(g);
    std::free(g->values);
    std::free(g->mapped);
    std::free(g);
}

// ------------------------------------------------------------ defaults

void init_disp_opt(disp_opt *d, const option_switches &s)
{
    std::memset(d, 0, sizeof *d);
    d->draw_mode = s.mol_mode;
    d->surface_mode = 2;
    d->interpolation = 2;
    d->freq_half_width = 10.0f;
    d->nmr_half_width = 0.1f;
    d->vib_sel = -1;
    d->orb_sel = -1;
    d->orb_on_grid = -1;
    d->iso_level = 0.5;
    // The cutting plane faces the starting view (normal along z), in the
    // middle of its range as the orbital window's "Plane level:" starts, so
    // the Plane mode draws one before any control has set it.
    d->plane_normal[2] = 1.0f;
    d->plane_level = 0.5;
    d->grid_res = 30;
    for (int i = 0; i < 3; i++) d->grid_fraction[i] = 1.0f;
    d->freq_peaks = 1;
    d->freq_axis[0] = 0;
    d->freq_axis[1] = 3500;
    d->freq_axis[2] = 0;
    d->freq_axis[3] = 500;
    d->sphere_quality = 26;
    d->cylinder_quality = 13;
    d->rotation_quality = 13;
    d->eye_separation = 0.08f;
    d->fog_density = 0.01f;
    for (int i = 0; i < 3; i++) d->spin_speed[i] = 0.01f;
    d->vib_up = 1;
    d->nmr_sel = -1;
    d->surface_dirty = 1;
}

void init_anim_opt(anim_opt *a)
{
    std::memset(a, 0, sizeof *a);
    a->persp_angle = 45;
    a->anim_speed = 10;
    a->spin_speed_free = 10;
    a->max_frames = 1000;
}

void init_build_disp_opt(build_disp_opt *d, const option_switches &s)
{
    double(*pp)[3] = d->plane_points;
    double(*pc)[3] = d->plane_corners;
    std::memset(d, 0, sizeof *d);
    d->plane_points = pp;
    d->plane_corners = pc;
    d->draw_mode = s.mol_mode;
    d->coords_shown = s.coordinates;
    d->h_hide = s.hydro_hide;
    d->labels_shown = s.labels;
    d->torsion_mode = s.auto_torsion;
    d->selection_mode = s.auto_selection;
    d->opt_display = 40;
    d->tor_option = 1;
    d->tor_step = 15.0;
    d->tor_cutoff = 10.0;
    d->sphere_quality = 26;
    d->cylinder_quality = 13;
    d->rotation_quality = 13;
    d->sym_threshold = 0.05f;
    d->opt_cycles = 500;
    d->opt_etol = 1e-6f;
    d->opt_gtol = 3e-4f;
    d->opt_vdwc = 10.0f;
    d->cur_element = -1;
    d->cur_hybrid = 2;
    if (d->plane_points)
        for (int i = 0; i < 3; i++) {
            d->plane_points[i][0] = -999999.9;
            d->plane_points[i][1] = d->plane_points[i][2] = 0;
        }
    for (int i = 0; i < 3; i++) d->plane_atoms[i] = -1;
    d->angle_presets_on = (unsigned char)s.angle_presets;
    d->plane_shift_on = (unsigned char)s.plane_shift;
    d->zoom_anim_on = (unsigned char)s.zoom_anim;
    d->connect_anim_on = (unsigned char)s.connect_anim;
    d->chiral_anim_on = (unsigned char)s.chiral_anim;
}

static void init_calc_data(calc_data *c)
{
    std::memset(c, 0, offsetof(calc_data, vib));
    c->attach_atom = -1;
    c->opt_cur = -1;
    c->scan_cur = -1;
    c->path_cur = -1;
    for (int i = 0; i < 4; i++) c->scan_atoms[i] = -1;
    c->dipole[0] = c->dipole[1] = c->dipole[2] = 0;
    c->dipole[3] = 10000;
    c->long_axis[0] = 10000;
    c->traj_steps = -1;
    c->traj_cur = -1;
    c->homo_alpha = c->homo_beta = -1;
}

void clear_fuse_bonds(build *b)
{
    for (int s = 0; s < 3; s++) {
        fusion_slot &f = b->fusion[s];
        f.fuse_bond = -1;
        for (int i = 0; i < 5; i++) f.term_a[i] = f.term_b[i] = -1;
        f.count_a = f.count_b = 0;
        f.branch_a = f.branch_b = -1;
    }
}

void reset_pending_constraint(build *b)
{
    if (b->nr_constr < 0 || b->nr_constr >= MAX_CONSTR) return;
    constraint &c = b->constraints[b->nr_constr];
    c.kind = 0;
    for (int i = 0; i < 4; i++) c.atoms[i] = -1;
    c.value = 0;
    c.comp_value = 1.0;
    c.group = 0;
}

static void init_build(build *b)
{
    b->picked = -1;
    b->coord_atom = -1;
    for (int i = 0; i < 4; i++) b->selbox[i] = -1;
    b->moving = -1;
    b->insert_atom = -1;
    b->preset_bond = -1;
    b->bond_order_choice = -1;
    clear_fuse_bonds(b);
    for (int i = 0; i < 3; i++) b->chiral_bonds[i] = -1;
    tool_slots &t = b->tool_slots;
    t.len_bond = -1;
    t.angle_bonds[0] = t.angle_bonds[1] = -1;
    for (int i = 0; i < 3; i++) t.torsion_bonds[i] = t.rab_bonds[i] = -1;
    for (int i = 0; i < MAX_CONSTR; i++) {
        for (int j = 0; j < 4; j++) b->constraints[i].atoms[j] = -1;
        b->constraints[i].comp_value = 1.0;
    }
    b->constr_sel = -1;
    b->nr_constr = 0;
    b->orient_atom = -1;
}

// ------------------------------------------------------------ model

static void reset_picks(model *m)
{
    for (int i = 0; i < 4; i++) m->pick_atoms[i] = -1;
    for (int i = 0; i < 3; i++) m->pick_bonds[i] = -1;
    m->pick_nics = -1;
}

model *create_model(void)
{
    model *m = static_cast<model *>(std::calloc(1, sizeof(model)));
    if (!m) {
        std::fprintf(stderr, "Memory allocation error: model\n");
        return nullptr;
    }
    m->calc_data = static_cast<calc_data *>(std::calloc(1, sizeof(calc_data)));
    m->anim_opt = static_cast<anim_opt *>(std::calloc(1, sizeof(anim_opt)));
    if (!m->calc_data || !m->anim_opt) {
        std::fprintf(stderr, "Memory allocation error: model\n");
        destroy_model(m);
        return nullptr;
    }
    calc_data *c = m->calc_data;
    init_calc_data(c);
    init_anim_opt(m->anim_opt);
    m->max_atoms = MODEL_ATOM_STEP;
    m->max_bonds = MODEL_BOND_STEP;
    const char *fail = nullptr;
    if (!(m->atom_coords = alloc_2d_double_block(m->max_atoms, 3)))
        fail = "Memory allocation error: atom_coords.\n";
    else if (!(m->bonds = alloc_2d_int_block(m->max_bonds, 3)))
        fail = "Memory allocation error: stick model.\n";
    else if (!(m->atom_type = static_cast<int *>(std::calloc(m->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: atom types. \n";
    else if (!(m->sybyl_type = static_cast<int *>(std::calloc(m->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: sybyl types.\n";
    else if (!(m->uff_type = static_cast<int *>(std::calloc(m->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: uff types.\n";
    else if (!(c->nmr_shielding = static_cast<float *>(std::calloc(m->max_atoms, sizeof(float)))))
        fail = "Memory allocation error: nmr spectrum.\n";
    else if (!(c->shells = static_cast<basis_shell *>(std::calloc(MAX_SHELLS, sizeof(basis_shell)))))
        fail = "Memory allocation error: model\n";
    else if (!(c->disp_opt = static_cast<disp_opt *>(std::calloc(1, sizeof(disp_opt)))))
        fail = "Unable to allocate space for the display options\n";
    if (fail) {
        std::fputs(fail, stderr);
        destroy_model(m);
        return nullptr;
    }
    c->max_shells = MAX_SHELLS;
    init_disp_opt(c->disp_opt, option_switches());
    for (int i = 0; i < 3; i++) {
        m->bbox_min[i] = 10000;
        m->bbox_max[i] = -10000;
    }
    reset_picks(m);
    return m;
}

bmodel *create_empty_bmodel(void)
{
    bmodel *m = static_cast<bmodel *>(std::calloc(1, sizeof(bmodel)));
    if (!m) {
        std::fprintf(stderr, "Memory allocation error: build model\n");
        return nullptr;
    }
    m->build = static_cast<build *>(std::calloc(1, sizeof(build)));
    m->anim_opt = static_cast<anim_opt *>(std::calloc(1, sizeof(anim_opt)));
    if (!m->build || !m->anim_opt) {
        std::fprintf(stderr, "Memory allocation error: build model\n");
        destroy_bmodel(m);
        return nullptr;
    }
    init_anim_opt(m->anim_opt);
    build *b = m->build;
    init_build(b);
    m->max_atoms = MODEL_ATOM_STEP;
    m->max_bonds = MODEL_BOND_STEP;
    const char *fail = nullptr;
    if (!(m->atom_coords = alloc_2d_double_block(m->max_atoms, 3)))
        fail = "Memory allocation error: atom_coords\n";
    else if (!(m->bonds = alloc_2d_int_block(m->max_bonds, 3)))
        fail = "Memory allocation error: stick model.\n";
    else if (!(m->atom_type = static_cast<int *>(std::calloc(m->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: atom types.\n";
    else if (!(m->sybyl_type = static_cast<int *>(std::calloc(m->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: sybyl types.\n";
    else if (!(m->uff_type = static_cast<int *>(std::calloc(m->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: uff types.\n";
    else if (!(b->sel_full = static_cast<unsigned char *>(std::calloc(m->max_atoms, 1))))
        fail = "Memory allocation error: sel_full.\n";
    else if (!(b->hidden = static_cast<unsigned char *>(std::calloc(m->max_atoms, 1))))
        fail = "Memory allocation error: hidden.\n";
    else if (!(b->bond_sel_full = static_cast<unsigned char *>(std::calloc(m->max_bonds, 1))))
        fail = "Memory allocation error: bond_sel_full.\n";
    else if (!(b->display = static_cast<build_disp_opt *>(std::calloc(1, sizeof(build_disp_opt)))) ||
             !(b->display->plane_points = static_cast<double(*)[3]>(std::calloc(3, sizeof(double[3])))) ||
             !(b->display->plane_corners = static_cast<double(*)[3]>(std::calloc(4, sizeof(double[3])))))
        fail = "Unable to allocate space for the display options\n";
    if (fail) {
        std::fputs(fail, stderr);
        destroy_bmodel(m);
        return nullptr;
    }
    init_build_disp_opt(b->display, option_switches());
    for (int i = 0; i < 3; i++) {
        m->bbox_min[i] = 9;
        m->bbox_max[i] = -9;
    }
    reset_picks(m);
    return m;
}

// Grows one int array by 100 entries.
static bool grow_ints(int *&a, int oldn, int newn)
{
    int *n = static_cast<int *>(grow_1d_block(a, oldn, newn, sizeof(int)));
    if (!n) return false;
    a = n;
    return true;
}

static bool grow_flags(unsigned char *&a, int oldn, int newn)
{
    unsigned char *n = static_cast<unsigned char *>(grow_1d_block(a, oldn, newn, sizeof(unsigned char)));
    if (!n) return false;
    a = n;
    return true;
}

// Grows the arrays a molecule and the clipboard have alike: coordinates,
// bonds and the three type arrays. False when one of them could not grow.
template <typename R>
static bool grow_shared_arrays(R *r, int na, int ma, int nb, int mb)
{
    bool ok = true;
    if (double **n = grow_2d_double_block(r->atom_coords, na, ma, 3))
        r->atom_coords = n;
    else {
        std::fprintf(stderr, "Memory reallocation error: atom_coords\n");
        ok = false;
    }
    if (int **n = grow_2d_int_block(r->bonds, nb, mb, 3))
        r->bonds = n;
    else {
        std::fprintf(stderr, "Memory reallocation error: stick model\n");
        ok = false;
    }
    if (!grow_ints(r->atom_type, na, ma)) {
        std::fprintf(stderr, "Memory reallocation error: atom types\n");
        ok = false;
    }
    if (!grow_ints(r->sybyl_type, na, ma)) {
        std::fprintf(stderr, "Memory reallocation error: sybyl types\n");
        ok = false;
    }
    if (!grow_ints(r->uff_type, na, ma)) {
        std::fprintf(stderr, "Memory reallocation error: uff types\n");
        ok = false;
    }
    return ok;
}

int resize_model(model *m)
{
    if (!m) {
        std::fprintf(stderr, "resize_model: NULL argument\n");
        return 0;
    }
    int na = m->max_atoms, nb = m->max_bonds;
    int ma = na + MODEL_ATOM_STEP, mb = nb + MODEL_BOND_STEP;
    bool ok = grow_shared_arrays(m, na, ma, nb, mb);
    calc_data *c = m->calc_data;
    if (c) {
        if (c->normal_modes) {
            if (float ***n = grow_3d_float_block(c->normal_modes, MAX_VIB, na, ma, 3))
                c->normal_modes = n;
            else {
                std::fprintf(stderr, "Memory reallocation error: nm\n");
                ok = false;
            }
        }
        if (c->sqm_normal_modes) {
            if (float ***n = grow_3d_float_block(c->sqm_normal_modes, MAX_VIB, na, ma, 3))
                c->sqm_normal_modes = n;
            else {
                std::fprintf(stderr, "Memory reallocation error: sqm_nm\n");
                ok = false;
            }
        }
        if (float *n = static_cast<float *>(grow_1d_block(c->nmr_shielding, na, ma, sizeof(float))))
            c->nmr_shielding = n;
        else {
            std::fprintf(stderr, "Memory reallocation error: nmr\n");
            ok = false;
        }
    }
    // An array that did not grow keeps the old capacity; since the record
    // holds one capacity for all, it stays at the old value on failure.
    if (!ok) return 0;
    m->max_atoms = ma;
    m->max_bonds = mb;
    return 1;
}

int resize_bmodel(bmodel *m)
{
    if (!m) {
        std::fprintf(stderr, "resize_bmodel: NULL argument\n");
        return 0;
    }
    int na = m->max_atoms, nb = m->max_bonds;
    int ma = na + MODEL_ATOM_STEP, mb = nb + MODEL_BOND_STEP;
    bool ok = grow_shared_arrays(m, na, ma, nb, mb);
    if (build *b = m->build) {
        if (!grow_flags(b->sel_full, na, ma)) {
            std::fprintf(stderr, "Memory reallocation error: sel_full\n");
            ok = false;
        }
        if (!grow_flags(b->hidden, na, ma)) {
            std::fprintf(stderr, "Memory reallocation error: hidden\n");
            ok = false;
        }
        if (!grow_flags(b->bond_sel_full, nb, mb)) {
            std::fprintf(stderr, "Memory reallocation error: bond_sel_full\n");
            ok = false;
        }
        if (b->sel_work && !grow_flags(b->sel_work, na, ma)) {
            std::fprintf(stderr, "Memory reallocation error: sel_full\n");
            ok = false;
        }
    }
    if (!ok) return 0;
    m->max_atoms = ma;
    m->max_bonds = mb;
    return 1;
}

static void copy_shared(model *dst, const model *src)
{
    dst->nr_atoms = src->nr_atoms;
    for (int i = 0; i < src->nr_atoms; i++) {
        dst->atom_type[i] = src->atom_type[i];
        dst->sybyl_type[i] = src->sybyl_type[i];
        dst->uff_type[i] = src->uff_type[i];
        for (int k = 0; k < 3; k++) dst->atom_coords[i][k] = src->atom_coords[i][k];
    }
    dst->nr_bonds = src->nr_bonds;
    for (int i = 0; i < src->nr_bonds; i++)
        for (int k = 0; k < 3; k++) dst->bonds[i][k] = src->bonds[i][k];
    for (int k = 0; k < 3; k++) {
        dst->bbox_min[k] = src->bbox_min[k];
        dst->bbox_max[k] = src->bbox_max[k];
    }
}

void model_to_bmodel(bmodel **out, model *m)
{
    if (!m) return;
    bmodel *b = create_empty_bmodel();
    while (b && (b->max_atoms < m->max_atoms || b->max_bonds < m->max_bonds))
        if (!resize_bmodel(b)) {
            destroy_bmodel(b);
            b = nullptr;
        }
    if (!b) {
        if (out) *out = nullptr;
        return;
    }
    copy_shared(b, m);
    if (out) *out = b;
    destroy_model(m);
}

model *bmodel_to_model(bmodel *b)
{
    if (!b) return nullptr;
    model *m = create_model();
    while (m && (m->max_atoms < b->max_atoms || m->max_bonds < b->max_bonds))
        if (!resize_model(m)) {
            destroy_model(m);
            m = nullptr;
        }
    if (!m) return nullptr;
    copy_shared(m, b);
    destroy_bmodel(b);
    return m;
}

void free_calc_history(calc_data *c)
{
    if (!c) return;
    std::free(c->opt_energy);
    std::free(c->opt_rmsg);
    std::free(c->opt_rmsd);
    dealloc_3d_double_block(c->opt_geom);
    std::free(c->scan_energy);
    std::free(c->scan_value);
    dealloc_3d_double_block(c->scan_geom);
    std::free(c->path_energy);
    std::free(c->path_dos);
    dealloc_3d_double_block(c->path_geom);
    dealloc_2d_double_block(c->traj_geom);
    c->opt_energy = nullptr;
    c->opt_rmsg = c->opt_rmsd = nullptr;
    c->opt_geom = nullptr;
    c->scan_energy = c->scan_value = nullptr;
    c->scan_geom = nullptr;
    c->path_energy = c->path_dos = nullptr;
    c->path_geom = nullptr;
    c->traj_geom = nullptr;
}

void free_mo_set(calc_data *c, int k)
{
    if (!c || k < 0 || k >= MO_SETS) return;
    dealloc_2d_float_block(c->mo_coef[k]);
    std::free(c->mo_energy[k]);
    c->mo_coef[k] = nullptr;
    c->mo_energy[k] = nullptr;
    c->mo_rows[k] = 0;
}

int reserve_shells(calc_data *c, int n)
{
    if (n <= c->max_shells) return 1;
    int cap = c->max_shells > 0 ? c->max_shells : MAX_SHELLS;
    while (cap < n) cap *= 2;
    basis_shell *s =
        static_cast<basis_shell *>(grow_1d_block(c->shells, c->max_shells, cap, sizeof(basis_shell)));
    if (!s) return 0;
    c->shells = s;
    c->max_shells = cap;
    return 1;
}

// Frees a record in either role with everything it owns.
static void free_record(model *m)
{
    if (!m) return;
    if (calc_data *c = m->calc_data) {
        if (c->disp_opt) destroy_mo_grid(c->disp_opt->mo_grid);
        std::free(c->disp_opt);
        std::free(c->nmr_shielding);
        for (int k = 0; k < MO_SETS; k++) free_mo_set(c, k);
        free_calc_history(c);
        dealloc_3d_float_block(c->normal_modes);
        dealloc_3d_float_block(c->sqm_normal_modes);
        dealloc_2d_double_block(c->nics);
        std::free(c->shells);
        std::free(c);
    }
    if (build *b = m->build) {
        delete b->overlaps;
        std::free(b->sel_full);
        std::free(b->sel_work);
        std::free(b->hidden);
        std::free(b->bond_sel_full);
        if (b->display) {
            std::free(b->display->plane_points);
            std::free(b->display->plane_corners);
            std::free(b->display);
        }
        std::free(b);
    }
    std::free(m->anim_opt);
    dealloc_2d_double_block(m->atom_coords);
    dealloc_2d_int_block(m->bonds);
    std::free(m->atom_type);
    std::free(m->sybyl_type);
    std::free(m->uff_type);
    std::free(m);
}

void destroy_model(model *m)
{
    free_record(m);
}

void destroy_bmodel(bmodel *m)
{
    free_record(m);
}

// ------------------------------------------------------------ growth helpers

// Grows a full record for more atoms (bonds 0) or bonds (1). A record that
// keeps growing doubles the full side (in whole growth steps, the two roles
// together), so adding n atoms one by one copies the arrays O(log n) times
// instead of n / 100 times. Short of memory for that, one step is tried.
static int grow_full(model *m, int bonds)
{
    int atoms_to = m->nr_atoms, bonds_to = m->nr_bonds;
    if (!bonds && m->max_atoms <= 0x3fffffff) atoms_to = 2 * m->max_atoms - 1;
    if (bonds && m->max_bonds <= 0x3fffffff) bonds_to = 2 * m->max_bonds - 1;
    if (m->max_atoms >= MODEL_ATOM_STEP && reserve_model(m, atoms_to, bonds_to)) return 1;
    return m->build ? resize_bmodel(m) : resize_model(m);
}

int model_add_atom(model *m, int elem, double x, double y, double z)
{
    if (!m) return -1;
    if (m->nr_atoms >= m->max_atoms) {
        int ok = grow_full(m, 0);
        if (!ok) return -1;
    }
    int i = m->nr_atoms;
    m->atom_type[i] = elem;
    m->sybyl_type[i] = 32;
    m->uff_type[i] = 0;
    m->atom_coords[i][0] = x;
    m->atom_coords[i][1] = y;
    m->atom_coords[i][2] = z;
    m->nr_atoms++;
    // keep one free slot after every added atom
    if (m->nr_atoms >= m->max_atoms) {
        int ok = grow_full(m, 0);
        if (!ok) {
            m->nr_atoms--;
            return -1;
        }
    }
    return i;
}

int model_add_bond(model *m, int a, int b, int order)
{
    if (!m) return -1;
    if (m->nr_bonds >= m->max_bonds) {
        int ok = grow_full(m, 1);
        if (!ok) return -1;
    }
    int i = m->nr_bonds;
    m->bonds[i][0] = a;
    m->bonds[i][1] = b;
    m->bonds[i][2] = order;
    m->nr_bonds++;
    if (m->nr_bonds >= m->max_bonds) {
        int ok = grow_full(m, 1);
        if (!ok) {
            m->nr_bonds--;
            return -1;
        }
    }
    return i;
}

void model_bbox(model *m)
{
    if (!m || m->nr_atoms <= 0) return;
    for (int k = 0; k < 3; k++) {
        m->bbox_min[k] = m->atom_coords[0][k];
        m->bbox_max[k] = m->atom_coords[0][k];
    }
    for (int i = 1; i < m->nr_atoms; i++)
        for (int k = 0; k < 3; k++) {
            if (m->atom_coords[i][k] < m->bbox_min[k]) m->bbox_min[k] = m->atom_coords[i][k];
            if (m->atom_coords[i][k] > m->bbox_max[k]) m->bbox_max[k] = m->atom_coords[i][k];
        }
}

void model_view_box(model *m)
{
    if (!m) return;
    if (m->nr_atoms > 0) {
        model_bbox(m);
    } else {
        for (int k = 0; k < 3; k++) m->bbox_min[k] = m->bbox_max[k] = 0;
    }
    for (int k = 0; k < 3; k++) {
        double ext = m->bbox_max[k] - m->bbox_min[k];
        if (ext < 6) ext = 6;
        m->bbox_min[k] -= 0.6 * ext;
        m->bbox_max[k] += 0.6 * ext;
    }
}

// ------------------------------------------------------------ undo nodes

void destroy_undo_node(undo_node *n)
{
    if (!n) return;
    dealloc_2d_double_block(n->atom_coords);
    dealloc_2d_int_block(n->bonds);
    std::free(n->atom_type);
    std::free(n->sybyl_type);
    std::free(n->uff_type);
    std::free(n);
}

undo_node *create_undo_node(bmodel *b, unsigned action)
{
    if (!b) return nullptr;
    undo_node *n = static_cast<undo_node *>(std::calloc(1, sizeof(undo_node)));
    if (!n) {
        std::fprintf(stderr, "Memory allocation error: undo\n");
        return nullptr;
    }
    n->action = action;
    n->nr_atoms = b->nr_atoms;
    n->nr_bonds = b->nr_bonds;
    int na = b->nr_atoms > 0 ? b->nr_atoms : 1, nb = b->nr_bonds > 0 ? b->nr_bonds : 1;
    const char *fail = nullptr;
    if (!(n->atom_coords = alloc_2d_double_block(na, 3)))
        fail = "Memory alloc error: node-atom_coords.\n";
    else if (!(n->bonds = alloc_2d_int_block(nb, 3)))
        fail = "Memory alloc error: node-stick model.\n";
    else if (!(n->atom_type = static_cast<int *>(std::calloc(na, sizeof(int)))))
        fail = "Memory alloc error: node-atom types. \n";
    else if (!(n->sybyl_type = static_cast<int *>(std::calloc(na, sizeof(int)))))
        fail = "Memory alloc error: node-sybyl types.\n";
    else if (!(n->uff_type = static_cast<int *>(std::calloc(na, sizeof(int)))))
        fail = "Memory alloc error: node-uff types.\n";
    if (fail) {
        std::fputs(fail, stderr);
        destroy_undo_node(n);
        return nullptr;
    }
    for (int i = 0; i < b->nr_atoms; i++) {
        n->atom_type[i] = b->atom_type[i];
        n->sybyl_type[i] = b->sybyl_type[i];
        n->uff_type[i] = b->uff_type[i];
        for (int k = 0; k < 3; k++) n->atom_coords[i][k] = b->atom_coords[i][k];
    }
    for (int i = 0; i < b->nr_bonds; i++)
        for (int k = 0; k < 3; k++) n->bonds[i][k] = b->bonds[i][k];
    return n;
}

void destroy_undo_list(undo_node *n)
{
    while (n) {
        undo_node *next = n->next;
        destroy_undo_node(n);
        n = next;
    }
}

// ------------------------------------------------------------ clipboard

void destroy_clipb(clipb *c)
{
    if (!c) return;
    std::free(c->atom_type);
    std::free(c->sybyl_type);
    std::free(c->uff_type);
    dealloc_2d_double_block(c->atom_coords);
    dealloc_2d_int_block(c->bonds);
    std::free(c->sel_full);
    std::free(c->bond_sel_full);
    std::free(c);
}

clipb *create_clipboard(void)
{
    clipb *c = static_cast<clipb *>(std::calloc(1, sizeof(clipb)));
    if (!c) {
        std::fprintf(stderr, "Memory allocation error: clipboard\n");
        return nullptr;
    }
    c->max_atoms = MODEL_ATOM_STEP;
    c->max_bonds = MODEL_BOND_STEP;
    const char *fail = nullptr;
    if (!(c->atom_coords = alloc_2d_double_block(c->max_atoms, 3)))
        fail = "Memory allocation error: clipb-atom_coords.\n";
    else if (!(c->bonds = alloc_2d_int_block(c->max_bonds, 3)))
        fail = "Memory allocation error: clipb-stick model.\n";
    else if (!(c->atom_type = static_cast<int *>(std::calloc(c->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: clipb-atom types. \n";
    else if (!(c->sybyl_type = static_cast<int *>(std::calloc(c->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: clipb-sybyl types.\n";
    else if (!(c->uff_type = static_cast<int *>(std::calloc(c->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: clipb-uff types.\n";
    else if (!(c->sel_full = static_cast<unsigned char *>(std::calloc(c->max_atoms, 1))))
        fail = "Memory allocation error: clipb-sel_full\n";
    else if (!(c->bond_sel_full = static_cast<unsigned char *>(std::calloc(c->max_bonds, 1))))
        fail = "Memory allocation error: clipb-bond_sel_full\n";
    if (fail) {
        std::fputs(fail, stderr);
        destroy_clipb(c);
        return nullptr;
    }
    return c;
}

int resize_clipb(clipb *c)
{
    if (!c) {
        std::fprintf(stderr, "resize_clipb: NULL argument\n");
        return 0;
    }
    int na = c->max_atoms, nb = c->max_bonds;
    int ma = na + MODEL_ATOM_STEP, mb = nb + MODEL_BOND_STEP;
    bool ok = grow_shared_arrays(c, na, ma, nb, mb);
    if (!grow_flags(c->sel_full, na, ma)) {
        std::fprintf(stderr, "Memory reallocation error: sel_full\n");
        ok = false;
    }
    if (!grow_flags(c->bond_sel_full, nb, mb)) {
        std::fprintf(stderr, "Memory reallocation error: bond_sel_full\n");
        ok = false;
    }
    if (!ok) return 0;
    c->max_atoms = ma;
    c->max_bonds = mb;
    std::printf("...to %d - done.\n", ma);
    return 1;
}

void copy_build_disp_opt(build_disp_opt *d, const build_disp_opt *s)
{
    if (!d || !s) return;
    d->draw_mode = s->draw_mode;
    d->build_mode = s->build_mode;
    d->coords_shown = s->coords_shown;
    d->h_hide = s->h_hide;
    d->labels_shown = s->labels_shown;
    d->info_win_on = s->info_win_on;
    d->torsion_mode = s->torsion_mode;
    d->selection_mode = s->selection_mode;
    d->tor_option = s->tor_option;
    d->tor_step = s->tor_step;
    d->tor_cutoff = s->tor_cutoff;
    d->sphere_quality = s->sphere_quality;
    d->cylinder_quality = s->cylinder_quality;
    d->rotation_quality = s->rotation_quality;
    d->notebook_page = s->notebook_page;
    d->graphics_window = s->graphics_window;
    d->angle_window = s->angle_window;
    d->plane_shift_window = s->plane_shift_window;
    d->ffldsym_window = s->ffldsym_window;
    d->sym_threshold = s->sym_threshold;
    d->opt_cycles = s->opt_cycles;
    d->opt_print = s->opt_print;
    d->opt_hessian = s->opt_hessian;
    d->opt_etol = s->opt_etol;
    d->opt_gtol = s->opt_gtol;
    d->opt_vdwc = s->opt_vdwc;
    d->gl_ready = s->gl_ready;
    d->cur_element = s->cur_element;
    d->cur_sybyl = s->cur_sybyl;
    d->cur_uff = s->cur_uff;
    d->cur_hybrid = s->cur_hybrid;
}

int ensure_normal_modes(model *m, int sqm)
{
    if (!m || !m->calc_data) return 0;
    calc_data *c = m->calc_data;
    float ****set = sqm ? &c->sqm_normal_modes : &c->normal_modes;
    if (*set) return 1;
    *set = alloc_3d_float_block(MAX_VIB, m->max_atoms, 3);
    if (!*set) {
        std::fputs(sqm ? "Memory allocation error: SQM normal vibrational modes.\n"
                       : "Memory allocation error: normal vibrational modes.\n",
                   stderr);
        return 0;
    }
    return 1;
}

// Grows capacities to multiples of the growth steps in one step.
int reserve_model(model *m, int atoms, int bonds)
{
    if (!m) return 0;
    int ma = m->max_atoms, mb = m->max_bonds;
    while (ma <= atoms) ma += MODEL_ATOM_STEP;
    while (mb <= bonds) mb += MODEL_BOND_STEP;
    // the two roles grow together by their fixed ratio, as resize does
    int steps_a = (ma - m->max_atoms) / MODEL_ATOM_STEP, steps_b = (mb - m->max_bonds) / MODEL_BOND_STEP;
    int steps = steps_a > steps_b ? steps_a : steps_b;
    if (steps == 0) return 1;
    int na = m->max_atoms, nb = m->max_bonds;
    ma = na + steps * MODEL_ATOM_STEP;
    mb = nb + steps * MODEL_BOND_STEP;
    double **xyz = grow_2d_double_block(m->atom_coords, na, ma, 3);
    if (!xyz) return 0;
    m->atom_coords = xyz;
    int **bd = grow_2d_int_block(m->bonds, nb, mb, 3);
    if (!bd) return 0;
    m->bonds = bd;
    if (!grow_ints(m->atom_type, na, ma) || !grow_ints(m->sybyl_type, na, ma) ||
        !grow_ints(m->uff_type, na, ma))
        return 0;
    if (calc_data *c = m->calc_data) {
        if (float *n = static_cast<float *>(grow_1d_block(c->nmr_shielding, na, ma, sizeof(float))))
            c->nmr_shielding = n;
        else
            return 0;
        if (c->normal_modes) {
            float ***n = grow_3d_float_block(c->normal_modes, MAX_VIB, na, ma, 3);
            if (!n) return 0;
            c->normal_modes = n;
        }
        if (c->sqm_normal_modes) {
            float ***n = grow_3d_float_block(c->sqm_normal_modes, MAX_VIB, na, ma, 3);
            if (!n) return 0;
            c->sqm_normal_modes = n;
        }
    }
    if (build *b = m->build) {
        if (!grow_flags(b->sel_full, na, ma) || !grow_flags(b->hidden, na, ma) ||
            !grow_flags(b->bond_sel_full, nb, mb))
            return 0;
        if (b->sel_work && !grow_flags(b->sel_work, na, ma)) return 0;
    }
    m->max_atoms = ma;
    m->max_bonds = mb;
    return 1;
}

}  // namespace velmol
