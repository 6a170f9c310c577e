// Benchmark (not a test): the builder's automatic torsion scan about the
// middle C-C bond of a straight alkane of 200 atoms (C66H134), and of larger
// chains when asked, with the default step of 15 degrees (24 energies).
//
//   auto_torsion_bench [atoms...]     default: 200
//
// Prints per size the time of one scan and of one conformational energy.
#include "velmol/builder/auto_torsion.h"
#include "velmol/core/conf_energy.h"
#include "velmol/core/records.h"
#include "velmol/core/topology.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace velmol;

namespace {

// A zigzag chain of n carbons (Angstrom positions of an ideal alkane) with
// two hydrogens on each carbon and one more on each end.
bmodel *alkane(int carbons)
{
    bmodel *m = create_empty_bmodel();
    const double a = ANG_TO_BOHR;
    std::vector<int> c(carbons);
    for (int i = 0; i < carbons; ++i) {
        double x = i * 1.2574, y = (i % 2) * 0.8891;
        c[i] = model_add_atom(m, 5, x * a, y * a, 0);
        m->sybyl_type[c[i]] = 3;
        if (i > 0) model_add_bond(m, c[i - 1], c[i], 0);
    }
    for (int i = 0; i < carbons; ++i) {
        double x = i * 1.2574, y = (i % 2) * 0.8891, out = (i % 2) ? 0.6276 : -0.6276;
        for (int s = -1; s <= 1; s += 2) {
            int h = model_add_atom(m, 0, x * a, (y + out) * a, s * 0.8895 * a);
            m->sybyl_type[h] = 13;
            model_add_bond(m, c[i], h, 0);
        }
        if (i == 0 || i == carbons - 1) {
            int h = model_add_atom(m, 0, (x + (i == 0 ? -1.09 : 1.09)) * a, y * a, 0);
            m->sybyl_type[h] = 13;
            model_add_bond(m, c[i], h, 0);
        }
    }
    return m;
}

double ms_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes.push_back(200);
    printf("%8s %8s %14s %14s\n", "atoms", "carbons", "scan ms", "econform ms");
    for (int atoms : sizes) {
        int carbons = (atoms - 2) / 3;
        if (carbons < 4) carbons = 4;
        bmodel *m = alkane(carbons);
        m->build->display->tor_option = 0;
        int mid = carbons / 2;
        int bond = get_bond_number(mid - 1, mid, m->bonds, m->nr_bonds);
        const int runs = atoms <= 1000 ? 10 : 1;
        double scan = 0;
        for (int r = 0; r < runs; ++r) {
            deselect_all(m);
            m->build->preset_bond = bond;
            t_branch_select(m, mid, bond);
            m->build->preset_bond = bond;
            auto t0 = std::chrono::steady_clock::now();
            auto_torsion_adjust(m);
            scan += ms_since(t0);
        }
        // One energy with the pair data set up once, as the scan does.
        const int n = m->nr_atoms;
        std::vector<int> conn_cells((size_t)n * n, 0);
        std::vector<int *> conn(n);
        std::vector<double> pair_cells((size_t)n * n, 0.0);
        std::vector<double *> pair(n);
        for (int i = 0; i < n; ++i) {
            conn[i] = conn_cells.data() + (size_t)i * n;
            pair[i] = pair_cells.data() + (size_t)i * n;
        }
        for (int j = 0; j < m->nr_bonds; ++j)
            conn[m->bonds[j][0]][m->bonds[j][1]] = conn[m->bonds[j][1]][m->bonds[j][0]] = 1;
        econform(m, 0, conn.data(), pair.data(), 10.0);
        auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < runs * 24; ++r) econform(m, 1, conn.data(), pair.data(), 10.0);
        double energy = ms_since(t0) / (runs * 24);
        printf("%8d %8d %14.3f %14.4f\n", n, carbons, scan / runs, energy);
        destroy_bmodel(m);
    }
    return 0;
}
