// UFF parameter table, pair matrices and the bend, torsion and inversion lists.
#include "geomrelax/geomrelax.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

int uff_nbend = 0, uff_ntors = 0, uff_ninv = 0;

namespace {
struct raw_row {
    const char *label;
    double r, theta0, x, D, zstar, chi, bo_class;
    int code;
    double torsion;
};

// label, r, theta0, x, D, Z*, chi, bond-order class, geometry code, torsion
const raw_row k_raw[FF_NTYPES] = {
    {"H_", 0.354, 180.0, 2.886, 0.044, 0.712, 4.528, 1.0, 0, 0.0},
    {"H_b", 0.46, 83.5, 2.886, 0.044, 0.712, 4.528, 1.0, 0, 0.0},
    {"He4", 0.849, 90.0, 2.362, 0.056, 0.098, 9.66, 1.0, 4, 0.0},
    {"Li", 1.336, 180.0, 2.451, 0.025, 1.026, 3.006, 1.0, 0, 0.0},
    {"Be3", 1.074, 109.47, 2.745, 0.085, 1.565, 4.877, 1.0, 0, 0.0},
    {"B_3", 0.848, 109.47, 4.083, 0.18, 1.755, 5.11, 1.0, 0, 0.0},
    {"B_2", 0.838, 120.0, 4.083, 0.18, 1.755, 5.11, 2.0, 3, -2.0},
    {"C_3", 0.757, 109.47, 3.851, 0.105, 1.912, 5.343, 1.0, 0, 2.119},
    {"C_R", 0.729, 120.0, 3.851, 0.105, 1.912, 5.343, 1.5, 3, -2.0},
    {"C_2", 0.732, 120.0, 3.851, 0.105, 1.912, 5.343, 2.0, 3, -2.0},
    {"C_1", 0.706, 180.0, 3.851, 0.105, 1.912, 5.343, 3.0, 1, 0.0},
    {"N_3", 0.7, 106.7, 3.66, 0.069, 2.544, 6.899, 1.0, 0, 0.45},
    {"N_R", 0.699, 120.0, 3.66, 0.069, 2.544, 6.899, 1.5, 3, -2.0},
    {"N_2", 0.685, 111.2, 3.66, 0.069, 2.544, 6.899, 2.0, 3, -2.0},
    {"N_1", 0.656, 180.0, 3.66, 0.069, 2.544, 6.899, 3.0, 1, 0.0},
    {"O_3", 0.658, 104.51, 3.5, 0.06, 2.3, 8.741, 1.0, 0, 0.018},
    {"O_3_z", 0.528, 146.0, 3.5, 0.06, 2.3, 8.741, 1.0, 0, 0.018},
    {"O_R", 0.68, 110.0, 3.5, 0.06, 2.3, 8.741, 1.5, 3, -2.0},
    {"O_2", 0.634, 120.0, 3.5, 0.06, 2.3, 8.741, 2.0, 3, -2.0},
    {"O_1", 0.639, 180.0, 3.5, 0.06, 2.3, 8.741, 3.0, 1, 0.0},
    {"F_", 0.668, 180.0, 3.364, 0.05, 1.735, 10.874, 1.0, 0, 0.0},
    {"Ne4", 0.92, 90.0, 3.243, 0.042, 0.194, 11.04, 1.0, 4, 0.0},
    {"Na", 1.539, 180.0, 2.983, 0.03, 1.081, 2.843, 1.0, 0, 0.0},
    {"Mg3", 1.421, 109.47, 3.021, 0.111, 1.787, 3.951, 1.0, 0, 0.0},
    {"Al3", 1.244, 109.47, 4.499, 0.505, 1.792, 4.06, 1.0, 0, 0.0},
    {"Si3", 1.117, 109.47, 4.295, 0.402, 2.323, 4.168, 1.0, 0, 1.225},
    {"P_3+3", 1.101, 93.8, 4.147, 0.305, 2.863, 5.463, 1.0, 0, 2.4},
    {"P_3+5", 1.056, 109.47, 4.147, 0.305, 2.863, 5.463, 1.0, 0, 2.4},
    {"P_3+q", 1.056, 109.47, 4.147, 0.305, 2.863, 5.463, 1.0, 0, 2.4},
    {"S_3+2", 1.064, 92.1, 4.035, 0.274, 2.703, 6.928, 1.0, 0, 0.484},
    {"S_3+4", 1.049, 103.2, 4.035, 0.274, 2.703, 6.928, 1.0, 0, 0.484},
    {"S_3+6", 1.027, 109.47, 4.035, 0.274, 2.703, 6.928, 1.0, 0, 0.484},
    {"S_R", 1.077, 92.2, 4.035, 0.274, 2.703, 6.928, 1.5, 3, -1.25},
    {"S_2", 0.854, 120.0, 4.035, 0.274, 2.703, 6.928, 2.0, 3, -1.25},
    {"Cl", 1.044, 180.0, 3.947, 0.227, 2.348, 8.564, 1.0, 0, 0.0},
    {"Ar4", 1.032, 90.0, 3.868, 0.185, 0.3, 9.465, 1.0, 4, 0.0},
    {"K_", 1.953, 180.0, 3.812, 0.035, 1.165, 2.421, 1.0, 0, 0.0},
    {"Ca6", 1.761, 90.0, 3.399, 0.238, 2.141, 3.231, 1.0, 4, 0.0},
    {"Sc3", 1.513, 109.47, 3.295, 0.019, 2.592, 3.395, 1.0, 0, 0.0},
    {"Ti3", 1.412, 109.47, 3.175, 0.017, 2.659, 3.47, 1.0, 0, 0.0},
    {"Ti6", 1.412, 90.0, 3.175, 0.017, 2.659, 3.47, 1.0, 4, 0.0},
    {"V_3", 1.402, 109.47, 3.144, 0.016, 2.679, 3.65, 1.0, 0, 0.0},
    {"Cr6", 1.345, 90.0, 3.023, 0.015, 2.463, 3.415, 1.0, 4, 0.0},
    {"Mn6", 1.382, 90.0, 2.961, 0.013, 2.43, 3.325, 1.0, 4, 0.0},
    {"Fe3", 1.27, 109.47, 2.912, 0.013, 2.43, 3.76, 1.0, 0, 0.0},
    {"Fe6", 1.335, 90.0, 2.912, 0.013, 2.43, 3.76, 1.0, 4, 0.0},
    {"Co6", 1.241, 90.0, 2.872, 0.014, 2.43, 4.105, 1.0, 4, 0.0},
    {"Ni4", 1.164, 90.0, 2.834, 0.015, 2.43, 4.465, 1.0, 4, 0.0},
    {"Cu3", 1.302, 109.47, 3.495, 0.005, 1.756, 3.729, 1.0, 0, 0.0},
    {"Zn3", 1.193, 109.47, 2.763, 0.124, 1.308, 5.106, 1.0, 0, 0.0},
    {"Ga3", 1.26, 109.47, 4.383, 0.415, 1.821, 3.641, 1.0, 0, 0.0},
    {"Ge3", 1.197, 109.47, 4.28, 0.379, 2.789, 4.051, 1.0, 0, 0.701},
    {"As3", 1.211, 92.1, 4.23, 0.309, 2.864, 5.188, 1.0, 0, 1.5},
    {"Se3", 1.19, 90.6, 4.205, 0.291, 2.764, 6.428, 1.0, 0, 0.335},
    {"Br", 1.192, 180.0, 4.189, 0.251, 2.519, 7.79, 1.0, 0, 0.0},
    {"Kr4", 1.147, 90.0, 4.141, 0.22, 0.452, 8.505, 1.0, 4, 0.0},
    {"Rb", 2.26, 180.0, 4.114, 0.04, 1.592, 2.331, 1.0, 0, 0.0},
    {"Sr6", 2.052, 90.0, 3.641, 0.235, 2.449, 3.024, 1.0, 4, 0.0},
    {"Y_3", 1.698, 109.47, 3.345, 0.072, 3.257, 3.83, 1.0, 0, 0.0},
    {"Zr3", 1.564, 109.47, 3.124, 0.069, 3.667, 3.4, 1.0, 0, 0.0},
    {"Nb3", 1.473, 109.47, 3.165, 0.059, 3.618, 3.55, 1.0, 0, 0.0},
    {"Mo6", 1.467, 90.0, 3.052, 0.056, 3.4, 3.465, 1.0, 4, 0.0},
    {"Mo3", 1.484, 109.47, 3.052, 0.056, 3.4, 3.465, 1.0, 0, 0.0},
    {"Tc6", 1.322, 90.0, 2.998, 0.048, 3.4, 3.29, 1.0, 4, 0.0},
    {"Ru6", 1.478, 90.0, 2.963, 0.056, 3.4, 3.575, 1.0, 4, 0.0},
    {"Rh6", 1.332, 90.0, 2.929, 0.053, 3.508, 3.975, 1.0, 4, 0.0},
    {"Pd4", 1.338, 90.0, 2.899, 0.048, 3.21, 4.32, 1.0, 4, 0.0},
    {"Ag1", 1.386, 180.0, 3.148, 0.036, 1.956, 4.436, 3.0, 1, 0.0},
    {"Cd3", 1.403, 109.47, 2.848, 0.228, 1.65, 5.034, 1.0, 0, 0.0},
    {"In3", 1.459, 109.47, 4.463, 0.599, 2.07, 3.506, 1.0, 0, 0.0},
    {"Sn3", 1.398, 109.47, 4.392, 0.567, 2.961, 3.987, 1.0, 0, 0.199},
    {"Sb3", 1.407, 91.6, 4.42, 0.449, 2.704, 4.899, 1.0, 0, 1.1},
    {"Te3", 1.386, 90.23, 4.47, 0.398, 2.882, 5.816, 1.0, 0, 0.3},
    {"I_", 1.382, 180.0, 4.5, 0.339, 2.65, 6.822, 1.0, 0, 0.0},
    {"Xe4", 1.267, 90.0, 4.404, 0.332, 0.556, 7.595, 1.0, 4, 0.0},
    {"Cs", 2.57, 180.0, 4.517, 0.045, 1.573, 2.183, 1.0, 0, 0.0},
    {"Ba6", 2.277, 90.0, 3.703, 0.364, 2.727, 2.814, 1.0, 4, 0.0},
    {"La3", 1.943, 109.47, 3.522, 0.017, 3.3, 2.8355, 1.0, 0, 0.0},
    {"Ce6", 1.841, 90.0, 3.556, 0.013, 3.3, 2.774, 1.0, 4, 0.0},
    {"Pr6", 1.823, 90.0, 3.606, 0.01, 3.3, 2.858, 1.0, 4, 0.0},
    {"Nd6", 1.816, 90.0, 3.575, 0.01, 3.3, 2.8685, 1.0, 4, 0.0},
    {"Pm6", 1.801, 90.0, 3.547, 0.009, 3.3, 2.881, 1.0, 4, 0.0},
    {"Sm6", 1.78, 90.0, 3.52, 0.008, 3.3, 2.9115, 1.0, 4, 0.0},
    {"Eu6", 1.771, 90.0, 3.493, 0.008, 3.3, 2.8785, 1.0, 4, 0.0},
    {"Gd6", 1.735, 90.0, 3.368, 0.009, 3.3, 3.1665, 1.0, 4, 0.0},
    {"Tb6", 1.732, 90.0, 3.451, 0.007, 3.3, 3.018, 1.0, 4, 0.0},
    {"Dy6", 1.71, 90.0, 3.428, 0.007, 3.3, 3.0555, 1.0, 4, 0.0},
    {"Ho6", 1.696, 90.0, 3.409, 0.007, 3.416, 3.127, 1.0, 4, 0.0},
    {"Er6", 1.673, 90.0, 3.391, 0.007, 3.3, 3.1865, 1.0, 4, 0.0},
    {"Tm6", 1.66, 90.0, 3.374, 0.006, 3.3, 3.2514, 1.0, 4, 0.0},
    {"Yb6", 1.637, 90.0, 3.355, 0.228, 2.618, 3.2889, 1.0, 4, 0.0},
    {"Lu6", 1.671, 90.0, 3.64, 0.041, 3.271, 2.9629, 1.0, 4, 0.0},
    {"Hf3", 1.611, 109.47, 3.141, 0.072, 3.921, 3.7, 1.0, 0, 0.0},
    {"Ta3", 1.511, 109.47, 3.17, 0.081, 4.075, 5.1, 1.0, 0, 0.0},
    {"W_6", 1.392, 90.0, 3.069, 0.067, 3.7, 4.63, 1.0, 4, 0.0},
    {"W_3+4", 1.526, 109.47, 3.069, 0.067, 3.7, 4.63, 1.0, 0, 0.0},
    {"W_3+6", 1.38, 109.47, 3.069, 0.067, 3.7, 4.63, 1.0, 0, 0.0},
    {"Re6", 1.372, 90.0, 2.954, 0.066, 3.7, 3.96, 1.0, 4, 0.0},
    {"Re3", 1.314, 109.47, 2.954, 0.066, 3.7, 3.96, 1.0, 0, 0.0},
    {"Os6", 1.372, 90.0, 3.12, 0.037, 3.7, 5.14, 1.0, 4, 0.0},
    {"Ir6", 1.371, 90.0, 2.84, 0.073, 3.731, 5.0, 1.0, 4, 0.0},
    {"Pt4", 1.364, 90.0, 2.754, 0.08, 3.382, 4.79, 1.0, 4, 0.0},
    {"Au4", 1.262, 90.0, 3.293, 0.039, 2.625, 4.894, 1.0, 4, 0.0},
    {"Hg1", 1.34, 180.0, 2.705, 0.385, 1.75, 6.27, 3.0, 1, 0.0},
    {"Tl3", 1.518, 120.0, 4.347, 0.68, 2.068, 3.2, 1.0, 0, 0.0},
    {"Pb3", 1.459, 109.47, 4.297, 0.663, 2.846, 3.9, 1.0, 0, 0.1},
    {"Bi3", 1.512, 90.0, 4.37, 0.518, 2.47, 4.69, 1.0, 0, 1.0},
    {"Po3", 1.5, 90.0, 4.709, 0.325, 2.33, 4.21, 1.0, 0, 0.3},
    {"At", 1.545, 180.0, 4.75, 0.284, 2.24, 4.75, 1.0, 0, 0.0},
    {"Rn4", 1.42, 90.0, 4.765, 0.248, 0.583, 5.37, 1.0, 4, 0.0},
    {"Fr", 2.88, 180.0, 4.9, 0.05, 1.847, 2.0, 1.0, 0, 0.0},
    {"Ra6", 2.512, 90.0, 3.677, 0.404, 2.92, 2.843, 1.0, 4, 0.0},
    {"Ac6", 1.983, 90.0, 3.478, 0.033, 3.9, 2.835, 1.0, 4, 0.0},
    {"Th6", 1.721, 90.0, 3.396, 0.026, 4.202, 3.175, 1.0, 4, 0.0},
    {"Pa6", 1.711, 90.0, 3.424, 0.022, 3.9, 2.985, 1.0, 4, 0.0},
    {"U_6", 1.684, 90.0, 3.395, 0.022, 3.9, 3.341, 1.0, 4, 0.0},
    {"Np6", 1.666, 90.0, 3.424, 0.019, 3.9, 3.549, 1.0, 4, 0.0},
    {"Pu6", 1.657, 90.0, 3.424, 0.016, 3.9, 3.243, 1.0, 4, 0.0},
    {"Am6", 1.66, 90.0, 3.381, 0.014, 3.9, 2.9895, 1.0, 4, 0.0},
    {"Cm6", 1.801, 90.0, 3.326, 0.013, 3.9, 2.8315, 1.0, 4, 0.0},
    {"Bk6", 1.761, 90.0, 3.339, 0.013, 3.9, 3.1935, 1.0, 4, 0.0},
    {"Cf6", 1.75, 90.0, 3.313, 0.013, 3.9, 3.197, 1.0, 4, 0.0},
    {"Es6", 1.724, 90.0, 3.299, 0.012, 3.9, 3.333, 1.0, 4, 0.0},
    {"Fm6", 1.712, 90.0, 3.286, 0.012, 3.9, 3.4, 1.0, 4, 0.0},
    {"Md6", 1.689, 90.0, 3.274, 0.011, 3.9, 3.47, 1.0, 4, 0.0},
    {"No6", 1.679, 90.0, 3.248, 0.011, 3.9, 3.475, 1.0, 4, 0.0},
    {"Lr6", 1.698, 90.0, 3.236, 0.011, 3.9, 3.5, 1.0, 4, 0.0},
};

// Every value is held as the nearest single-precision number.
double f32(double v) { return (double)(float)v; }

struct table_holder {
    uff_type_row rows[FF_NTYPES + 1];
    table_holder() {
        for (int i = 0; i < FF_NTYPES; ++i) {
            const raw_row &s = k_raw[i];
            rows[i] = {s.label, f32(s.r), f32(s.theta0), f32(s.x), f32(s.D),
                       f32(s.zstar), f32(s.chi), f32(s.bo_class), s.code, f32(s.torsion)};
        }
        rows[FF_NTYPES] = {"", 0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
};
const table_holder &table() {
    static const table_holder t;
    return t;
}

// Neighbours of every atom in ascending order, from the dense matrix.
void neighbour_lists(int n, const int *conn, std::vector<std::vector<int>> &nb) {
    nb.assign((size_t)n, {});
    for (int j = 0; j < n; ++j) {
        const int *col = conn + (size_t)j * n;
        for (int i = 0; i < n; ++i)
            if (i != j && col[i] != 0) nb[(size_t)j].push_back(i);
    }
}

inline int C(const int *conn, int n, int i, int j) { return conn[(size_t)j * n + i]; }
} // namespace

const uff_type_row &uff_row(int type) {
    const table_holder &t = table();
    if (type < 1 || type > FF_NTYPES) return t.rows[FF_NTYPES];
    return t.rows[type - 1];
}

double uff_bond_order(int code) {
    switch (code) {
    case 2: return 2.0;
    case 3: return 3.0;
    case 4: return 1.41;
    case 5: return 1.5;
    case 6: return 2.5;
    default: return 1.0;
    }
}

void count_ff_terms(int n, const int *conn, int &nb, int &nt, int &ni) {
    std::vector<std::vector<int>> adj;
    neighbour_lists(n, conn, adj);
    long b = 0, t = 0, v = 0;
    for (int q = 0; q < n; ++q) {
        long d = (long)adj[(size_t)q].size();
        b += d * (d - 1) / 2;
        v += d * (d - 1) * (d - 2) / 6;
        for (int r : adj[(size_t)q]) {
            if (r >= q) continue;
            for (int p : adj[(size_t)q]) {
                if (p == r) continue;
                for (int s : adj[(size_t)r])
                    if (s != q && s != p) ++t;
            }
        }
    }
    nb = (int)b;
    nt = (int)t;
    ni = (int)(3 * v);
}

void uff_pair_params(int n, const int *types, const int *conn, double *rpar,
                     double *kpar) {
    dzero(n * n, rpar);
    dzero(n * n, kpar);
    for (int i = 1; i < n; ++i) {
        const uff_type_row &a = uff_row(types[i]);
        for (int j = 0; j < i; ++j) {
            const uff_type_row &b = uff_row(types[j]);
            int code = C(conn, n, i, j);
            double r, k;
            if (code != 0) {
                // The bond order comes from the bond itself.
                double nb = uff_bond_order(code);
                double ri = a.r, rj = b.r;
                double en = std::sqrt(a.chi) - std::sqrt(b.chi);
                double den = a.chi * ri + b.chi * rj;
                r = ri + rj - 0.1332 * (ri + rj) * std::log(nb) -
                    (den != 0.0 ? ri * rj * en * en / den : 0.0);
                k = r > 0.0 ? 664.12 * a.zstar * b.zstar / (r * r * r) : 0.0;
            } else {
                r = std::sqrt(a.x * b.x);
                k = std::sqrt(a.D * b.D);
            }
            rpar[(size_t)j * n + i] = rpar[(size_t)i * n + j] = r;
            kpar[(size_t)j * n + i] = kpar[(size_t)i * n + j] = k;
        }
    }
    // Pairs that share a neighbour (1-3 pairs) take no van der Waals term.
    std::vector<std::vector<int>> adj;
    neighbour_lists(n, conn, adj);
    for (int l = 0; l < n; ++l) {
        const std::vector<int> &nl = adj[(size_t)l];
        for (size_t x = 0; x < nl.size(); ++x)
            for (size_t y = 0; y < x; ++y) {
                int i = nl[x], j = nl[y];
                if (C(conn, n, i, j) != 0) continue;
                kpar[(size_t)j * n + i] = kpar[(size_t)i * n + j] = 0.0;
            }
    }
}

void uff_bend_params(int n, int I, int J, int K, int tI, int tJ, int tK,
                     const double *rpar, const uff_bend_list &bl) {
    (void)tJ;
    const uff_type_row &ai = uff_row(tI), &aj = uff_row(tJ), &ak = uff_row(tK);
    int p = uff_nbend++;
    bl.i[p] = I;
    bl.j[p] = J;
    bl.k[p] = K;
    double th0 = aj.theta0 * M_PI / 180.0;
    double c = std::cos(th0);
    double rij = rpar[(size_t)(J - 1) * n + (I - 1)];
    double rjk = rpar[(size_t)(K - 1) * n + (J - 1)];
    // Distance of the outer atoms at the rest geometry (law of cosines).
    double rik2 = rij * rij + rjk * rjk - 2.0 * rij * rjk * c;
    double rik = std::sqrt(std::max(rik2, 0.0));
    double b3 = 0.0;
    if (rik > 0.0)
        b3 = 664.12 * ai.zstar * ak.zstar / std::pow(rik, 5) *
             (3.0 * rij * rjk * (1.0 - c * c) - rik2 * c);
    bl.b3[p] = b3;
    // A linear apex takes the linear form whatever its code.
    int code = (aj.theta0 == 180.0) ? 1 : aj.code;
    bl.nb[p] = code;
    if (code == 0) {
        double s = std::sin(th0);
        double c2 = 1.0 / (4.0 * s * s);
        bl.c2[p] = c2;
        bl.c1[p] = -4.0 * c2 * c;
        bl.c0[p] = c2 * (2.0 * c * c + 1.0);
    }
}

void uff_find_bends(int n, int nb, const int *types, const int *conn,
                    const double *rpar, const uff_bend_list &bl) {
    uff_nbend = 0;
    // Bends in the order of the triples i > j > k and, per triple, apex j,
    // then apex k, then apex i; found from each apex's neighbours.
    std::vector<std::vector<int>> adj;
    neighbour_lists(n, conn, adj);
    std::vector<std::uint64_t> keys;
    const std::uint64_t N = (std::uint64_t)n;
    for (int a = 0; a < n; ++a) {
        const std::vector<int> &na = adj[(size_t)a];
        for (size_t x = 0; x < na.size(); ++x)
            for (size_t y = 0; y < x; ++y) {
                int t[3] = {a, na[x], na[y]};
                std::sort(t, t + 3);
                int lo = t[0], mid = t[1], hi = t[2];
                int test = (a == mid) ? 1 : (a == lo) ? 2 : 3;
                keys.push_back((((std::uint64_t)hi * N + mid) * N + lo) * 4 + test);
            }
    }
    std::sort(keys.begin(), keys.end());
    for (std::uint64_t key : keys) {
        int test = (int)(key % 4);
        std::uint64_t r = key / 4;
        int lo = (int)(r % N);
        r /= N;
        int mid = (int)(r % N);
        int hi = (int)(r / N);
        int I, J, K;
        if (test == 1) { I = hi; J = mid; K = lo; }
        else if (test == 2) { I = hi; J = lo; K = mid; }
        else { I = mid; J = hi; K = lo; }
        if (uff_nbend >= nb)
            nerror(1, "Force Field module", "More Bends in System than Dimensioned for", 0, 0);
        uff_bend_params(n, I + 1, J + 1, K + 1, types[I], types[J], types[K], rpar, bl);
    }
}

void uff_torsion_params(int n, int I, int J, int K, int L, int tI, int tJ,
                        int tK, int tL, const int *conn,
                        const uff_torsion_list &tl) {
    (void)tI;
    (void)tL;
    double vj = uff_row(tJ).torsion, vk = uff_row(tK).torsion;
    if (vj == 0.0 || vk == 0.0) return;
    int p = uff_ntors++;
    tl.i[p] = I;
    tl.j[p] = J;
    tl.k[p] = K;
    tl.l[p] = L;
    if (vj > 0.0 && vk > 0.0) {
        tl.b4[p] = 0.5 * std::sqrt(vj * vk);
        tl.cosd[p] = -1.0;
        tl.nt[p] = 3;
    } else if (vj < 0.0 && vk < 0.0) {
        double nb = uff_bond_order(C(conn, n, J - 1, K - 1));
        tl.b4[p] = 2.5 * std::sqrt(vj * vk) * (1.0 + 4.18 * std::log(nb));
        tl.cosd[p] = 1.0;
        tl.nt[p] = 2;
    } else {
        tl.b4[p] = 0.5;
        tl.cosd[p] = 1.0;
        tl.nt[p] = 6;
    }
}

void uff_find_torsions(int n, int nt, const int *types, const int *conn,
                       const uff_torsion_list &tl) {
    uff_ntors = 0;
    // Chains p-q-r-s are found from the bonds; they are stored in the order
    // of the sets of four atoms a < b < c < d (d slowest) and, within a set,
    // in the order of the twelve chain patterns below (letters: rank in set).
    static const char *patterns[12] = {"bdca", "bcda", "cdba", "cdab", "dcba", "dcab",
                                       "cbda", "dbca", "dacb", "dabc", "cadb", "dbac"};
    std::vector<std::vector<int>> adj;
    neighbour_lists(n, conn, adj);
    struct chain { std::uint64_t key; int a[4]; };
    std::vector<chain> chains;
    const std::uint64_t N = (std::uint64_t)n;
    for (int q = 0; q < n; ++q)
        for (int r : adj[(size_t)q]) {
            if (r >= q) continue;
            for (int p : adj[(size_t)q]) {
                if (p == r) continue;
                for (int s : adj[(size_t)r]) {
                    if (s == q || s == p) continue;
                    int c4[4] = {p, q, r, s};
                    int srt[4] = {p, q, r, s};
                    std::sort(srt, srt + 4);
                    char fw[5], bw[5];
                    for (int x = 0; x < 4; ++x) {
                        int rank = (int)(std::find(srt, srt + 4, c4[x]) - srt);
                        fw[x] = (char)('a' + rank);
                        bw[3 - x] = fw[x];
                    }
                    fw[4] = bw[4] = '\0';
                    int test = -1;
                    bool rev = false;
                    for (int t = 0; t < 12 && test < 0; ++t) {
                        if (std::strcmp(patterns[t], fw) == 0) test = t;
                        else if (std::strcmp(patterns[t], bw) == 0) { test = t; rev = true; }
                    }
                    chain ch;
                    ch.key = ((((std::uint64_t)srt[3] * N + srt[2]) * N + srt[1]) * N + srt[0]) * 16 +
                             (std::uint64_t)test;
                    for (int x = 0; x < 4; ++x) ch.a[x] = rev ? c4[3 - x] : c4[x];
                    chains.push_back(ch);
                }
            }
        }
    std::sort(chains.begin(), chains.end(),
              [](const chain &x, const chain &y) { return x.key < y.key; });
    for (const chain &ch : chains) {
        if (uff_ntors >= nt && uff_row(types[ch.a[1]]).torsion != 0.0 &&
            uff_row(types[ch.a[2]]).torsion != 0.0)
            nerror(2, "Force Field module", "More Torsions in System than Dimensioned for", 0, 0);
        uff_torsion_params(n, ch.a[0] + 1, ch.a[1] + 1, ch.a[2] + 1, ch.a[3] + 1,
                           types[ch.a[0]], types[ch.a[1]], types[ch.a[2]], types[ch.a[3]],
                           conn, tl);
    }
    // Share each barrier over the torsions of its central bond.
    std::vector<int> count((size_t)n * n, 0);
    for (int t = 0; t < uff_ntors; ++t) {
        int j = (int)tl.j[t] - 1, k = (int)tl.k[t] - 1;
        int a = std::min(j, k), b = std::max(j, k);
        ++count[(size_t)a * n + b];
    }
    for (int t = 0; t < uff_ntors; ++t) {
        int j = (int)tl.j[t] - 1, k = (int)tl.k[t] - 1;
        int a = std::min(j, k), b = std::max(j, k);
        tl.b4[t] /= count[(size_t)a * n + b];
    }
}

void uff_find_inversions(int n, int ni, const int *types, const int *conn,
                         const uff_inversion_list &il) {
    uff_ninv = 0;
    for (int i = 0; i < n; ++i) {
        int t = types[i];
        double s0, s1, s2, b5;
        bool group15 = false;
        double w0 = 0.0;
        if (t == 9 || t == 10 || (t >= 12 && t <= 14)) {
            s0 = 1.0;
            s1 = -1.0;
            s2 = 0.0;
            b5 = 2.0;
        } else if (t >= 27 && t <= 29) {
            group15 = true;
            w0 = 84.4339;
        } else if (t == 53) {
            group15 = true;
            w0 = 86.9735;
        } else if (t == 72) {
            group15 = true;
            w0 = 87.7047;
        } else if (t == 107) {
            group15 = true;
            w0 = 90.0;
        } else {
            continue;
        }
        int nbr[3];
        int cnt = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i || C(conn, n, i, j) == 0) continue;
            if (cnt < 3) nbr[cnt] = j;
            ++cnt;
        }
        if (cnt != 3) continue;
        if (group15) {
            // The natural pyramid of the centre is the minimum: E(w0) = 0,
            // dE/dY(w0) = 0 and a positive force constant.
            double w = w0 * M_PI / 180.0;
            s2 = 1.0;
            s1 = -4.0 * std::cos(w);
            s0 = -(s1 * std::cos(w) + s2 * std::cos(2.0 * w));
            b5 = (22.0 / 3.0) / (s0 + s1 + s2);
        } else if (t == 9 || t == 10) {
            for (int x = 0; x < 3; ++x)
                if (types[nbr[x]] == 19) b5 = 50.0 / 3.0;
        }
        if (uff_ninv + 3 > ni)
            nerror(3, "Force Field module",
                   "More Out-of-Plane Bends in System than Dimensioned for", 0, 0);
        const int order[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
        for (int o = 0; o < 3; ++o) {
            int p = uff_ninv++;
            il.i[p] = i + 1;
            il.j[p] = nbr[order[o][0]] + 1;
            il.k[p] = nbr[order[o][1]] + 1;
            il.l[p] = nbr[order[o][2]] + 1;
            il.s0[p] = s0;
            il.s1[p] = s1;
            il.s2[p] = s2;
            il.b5[p] = b5;
        }
    }
}

void uff_setup(int n, int nb, int nt, int ni, int print, const double *coords,
               const int *types, const int *conn, double *rpar, double *kpar,
               const uff_bend_list &bl, const uff_torsion_list &tl,
               const uff_inversion_list &il) {
    (void)coords;
    uff_pair_params(n, types, conn, rpar, kpar);
    uff_find_bends(n, nb, types, conn, rpar, bl);
    uff_find_torsions(n, nt, types, conn, tl);
    uff_find_inversions(n, ni, types, conn, il);
    if (print <= 3) return;
    char line[256], f1[32], f2[32], f3[32], f4[32];
    ff_unit8(" UFF Parameter Arrays are:");
    ff_unit8(" Distance Parameters");
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) {
            double k = kpar[(size_t)j * n + i];
            if (k == 0.0) continue;
            ff_fmt_f(f1, 12, 6, rpar[(size_t)j * n + i]);
            ff_fmt_f(f2, 12, 6, k);
            std::snprintf(line, sizeof line, " %4d%4d%s%s", i + 1, j + 1, f1, f2);
            ff_unit8(line);
        }
    if (uff_nbend > 0) {
        ff_unit8(" Angle Parameters");
        ff_unit8("   I   J   K       C0          C1          C2          B3     NB");
        for (int p = 0; p < uff_nbend; ++p) {
            ff_fmt_f(f1, 12, 6, bl.c0[p]);
            ff_fmt_f(f2, 12, 6, bl.c1[p]);
            ff_fmt_f(f3, 12, 6, bl.c2[p]);
            ff_fmt_f(f4, 12, 6, bl.b3[p]);
            std::snprintf(line, sizeof line, " %4d%4d%4d%s%s%s%s%4d", (int)bl.i[p],
                          (int)bl.j[p], (int)bl.k[p], f1, f2, f3, f4, (int)bl.nb[p]);
            ff_unit8(line);
        }
    }
    if (uff_ntors > 0) {
        ff_unit8(" Torsion Parameters");
        ff_unit8("   I   J   K   L     CosD        B4       NT");
        for (int p = 0; p < uff_ntors; ++p) {
            ff_fmt_f(f1, 12, 6, tl.cosd[p]);
            ff_fmt_f(f2, 12, 6, tl.b4[p]);
            std::snprintf(line, sizeof line, " %4d%4d%4d%4d%s%s%4d", (int)tl.i[p],
                          (int)tl.j[p], (int)tl.k[p], (int)tl.l[p], f1, f2, (int)tl.nt[p]);
            ff_unit8(line);
        }
    }
    if (uff_ninv > 0) {
        ff_unit8(" Inversion/Out-of-Plane Bend Parameters");
        ff_unit8("   I   J   K   L      S0          S1          S2          B5");
        for (int p = 0; p < uff_ninv; ++p) {
            ff_fmt_f(f1, 12, 6, il.s0[p]);
            ff_fmt_f(f2, 12, 6, il.s1[p]);
            ff_fmt_f(f3, 12, 6, il.s2[p]);
            ff_fmt_f(f4, 12, 6, il.b5[p]);
            std::snprintf(line, sizeof line, " %4d%4d%4d%4d%s%s%s%s", (int)il.i[p],
                          (int)il.j[p], (int)il.k[p], (int)il.l[p], f1, f2, f3, f4);
            ff_unit8(line);
        }
    }
}
