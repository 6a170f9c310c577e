// A cubic lattice of carbon atoms 2.9 bohr apart (a C-C bond), bonded to
// their neighbours along the axes, centred on the origin: the molecule the
// drawing benchmarks turn. Works for viewer and builder models alike.
#ifndef VEL_BENCH_LATTICE_H
#define VEL_BENCH_LATTICE_H

#include <cmath>

#include "records.h"

inline void fill_lattice(velmol::model *m, int atoms)
{
    int n = (int)std::ceil(std::cbrt((double)atoms));
    const double a = 2.9;
    int count = 0;
    for (int i = 0; i < n && count < atoms; i++)
        for (int j = 0; j < n && count < atoms; j++)
            for (int k = 0; k < n && count < atoms; k++, count++)
                velmol::model_add_atom(m, 5, (i - n / 2.0) * a, (j - n / 2.0) * a, (k - n / 2.0) * a);
    auto index = [n](int i, int j, int k) { return (i * n + j) * n + k; };
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++) {
                int here = index(i, j, k);
                if (here >= atoms) continue;
                const int nb[3] = {i + 1 < n ? index(i + 1, j, k) : -1, j + 1 < n ? index(i, j + 1, k) : -1,
                                   k + 1 < n ? index(i, j, k + 1) : -1};
                for (int t : nb)
                    if (t >= 0 && t < atoms) velmol::model_add_bond(m, here, t, velmol::BOND_SINGLE);
            }
    velmol::model_view_box(m);
    for (int j = 0; j < 4; j++) m->pick_atoms[j] = -1;
}

#endif
