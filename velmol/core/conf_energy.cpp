// Conformational energy.
#include "velmol/core/conf_energy.h"

#include <cmath>
#include <vector>

namespace velmol {

namespace {

struct vdw {
    double eps, r;
};

// Indexed by Sybyl type, 0 to 32. Type 32 is what econform gives to atoms with a negative type:
// depth 1 and radius 0, so in a pair the partner alone sets the contact distance.
const vdw k_vdw[33] = {
    {0.0, 1.0},    {0.107, 1.7},  {0.107, 1.7},  {0.107, 1.7},  {0.107, 1.7},  {0.095, 1.55}, {0.095, 1.55},
    {0.095, 1.55}, {0.116, 1.52}, {0.116, 1.52}, {0.314, 1.8},  {0.095, 1.55}, {0.314, 1.8},  {0.042, 1.5},
    {0.434, 1.85}, {0.314, 1.75}, {0.109, 1.47}, {0.623, 1.98}, {0.314, 1.8},  {0.095, 1.55}, {0.0, 0.0},
    {0.4, 1.2},    {0.4, 1.2},    {0.6, 1.2},    {0.4, 1.2},    {0.042, 1.2},  {0.0, 0.0},    {0.042, 1.2},
    {0.095, 1.55}, {0.314, 1.7},  {0.314, 1.7},  {0.095, 1.55}, {1.0, 0.0},
};

const vdw &params(int t)
{
    // A type outside the table uses entry 0, whose zero depth removes its pairs from the energy.
    return k_vdw[(t >= 0 && t <= 32) ? t : 0];
}

bool donor(int t)
{
    return t == 5 || t == 6 || t == 8 || t == 16 || t == 19 || t == 28 || t == 31;
}
bool acceptor(int t)
{
    return (t >= 5 && t <= 9) || t == 11 || t == 16;
}

// Coordinates are held in bohr, while radii and cutoff are in Angstrom.
const double k_to_ang = 0.52917706;

double dist_ang(const bmodel *m, int i, int j)
{
    const double *a = m->atom_coords[i], *b = m->atom_coords[j];
    double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz) * k_to_ang;
}

}  // namespace

double sybyl_vdw_epsilon(int type)
{
    return params(type).eps;
}
double sybyl_vdw_radius(int type)
{
    return params(type).r;
}

double econform(bmodel *m, int reuse, int **conn, double **pair, double cutoff)
{
    if (!m || !conn || !pair || m->nr_atoms < 2) return 0.0;
    const int n = m->nr_atoms;
    int *type = m->sybyl_type;
    // A call with reuse set reads the depths left in pair, so a call with reuse 0 must have filled
    // it for the same atoms and types.
    if (!reuse) {
        // This changes the model's own type array, and later calls see 32.
        for (int i = 0; i < n; ++i)
            if (type[i] < 0) type[i] = 32;
        std::vector<std::vector<int>> nb(n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (i != j && conn[i][j] == 1) nb[i].push_back(j);
        // A hydrogen bonded to a donor atom.
        std::vector<char> hd(n, 0);
        for (int i = 0; i < n; ++i)
            if (type[i] == 13)
                for (int k : nb[i]) hd[i] = hd[i] || donor(type[k]);
        // mark flags the neighbours of the current i. Clearing just those entries after the row
        // leaves it all zero for the next i.
        std::vector<char> mark(n, 0);
        for (int i = 0; i < n; ++i) {
            for (int k : nb[i]) mark[k] = 1;
            for (int j = 0; j < i; ++j) {
                double e = 0.0;
                bool excluded = false;
                // A shared neighbour makes i and j a 1-3 pair. Direct bonds are left out by the
                // conn test in the energy loop.
                for (int k : nb[j])
                    if (mark[k]) {
                        excluded = true;
                        break;
                    }
                if (!excluded && hd[i] && acceptor(type[j])) excluded = true;
                if (!excluded && hd[j] && acceptor(type[i])) excluded = true;
                // Geometric mean of the depths: types 1 and 13 give sqrt(0.107 * 0.042), about
                // 0.067.
                if (!excluded) e = std::sqrt(params(type[i]).eps * params(type[j]).eps);
                pair[i][j] = e;
            }
            for (int k : nb[i]) mark[k] = 0;
        }
    }
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) {
            if (conn[i][j] != 0 || pair[i][j] == 0.0) continue;
            double d = dist_ang(m, i, j);
            // Written as a negation so that a NaN distance is skipped too. Coinciding atoms are
            // skipped because the next line divides by d.
            if (!(d < cutoff) || d <= 0.0) continue;
            // The minimum lies where d equals the sum of the radii. For types 1 and 13 that is 3.2
            // Angstrom: r is 1 and the term is 1 - 2 = -1 times the depth.
            double r = (params(type[i]).r + params(type[j]).r) / d;
            double r6 = r * r * r * r * r * r;
            energy += (r6 * r6 - 2.0 * r6) * pair[i][j];
        }
    return energy;
}

}  // namespace velmol
