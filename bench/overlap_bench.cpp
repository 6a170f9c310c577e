// The builder's overlap check after an insertion and after a move, on cubic
// lattices of 20,000 and 50,000 carbon atoms (2.9 bohr apart, so that no
// two overlap and the scan of all pairs runs to its end): the kept cell
// grid of the builder model (model_overlap) against the scan of all pairs
// (coord_overlap), in interleaved pairs (scan, grid, scan, grid, ...),
// median and range over the pairs, with the load average beside them.
// Goal: 20 ms or less at 50,000 atoms.
//
//   build/bin/overlap_bench [pairs]   (5 at the least, the default)
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "util/geometry.h"
#include "velmol/core/internal.h"
#include "velmol/core/records.h"

using namespace velmol;

namespace {

double load_average()
{
    double la[3] = {-1, -1, -1};
    return getloadavg(la, 3) < 1 ? -1.0 : la[0];
}

bmodel *lattice(int atoms)
{
    bmodel *m = create_empty_bmodel();
    if (!m) return nullptr;
    const int n = (int)std::ceil(std::cbrt((double)atoms));
    for (int i = 0, count = 0; i < n && count < atoms; i++)
        for (int j = 0; j < n && count < atoms; j++)
            for (int k = 0; k < n && count < atoms; k++, count++)
                if (model_add_atom(m, 5, 2.9 * i, 2.9 * j, 2.9 * k) < 0) {
                    destroy_bmodel(m);
                    return nullptr;
                }
    return m;
}

template <class F>
double ms(F f)
{
    auto a = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

struct spread {
    std::vector<double> t;
    void print(const char *unit_fmt) const
    {
        std::vector<double> s = t;
        std::sort(s.begin(), s.end());
        std::printf(unit_fmt, s[s.size() / 2], s.front(), s.back());
    }
};

}  // namespace

int main(int argc, char **argv)
{
    const int pairs = std::max(5, argc > 1 ? std::atoi(argv[1]) : 5);
    std::printf("overlap check, %d interleaved pairs (scan of all pairs, kept cell grid); %ld cores\n", pairs,
                sysconf(_SC_NPROCESSORS_ONLN));
    std::mt19937 rng(34);
    for (int atoms : {20000, 50000}) {
        bmodel *m = lattice(atoms);
        if (!m) {
            std::fprintf(stderr, "overlap_bench: out of memory\n");
            return 1;
        }
        const double load0 = load_average();
        int first_flag = 0;
        const double first = ms([&] { first_flag = model_overlap(m); });
        spread scan, insert, move;
        int flags = first_flag;
        for (int p = 0; p < pairs; p++) {
            int scanned = 0;
            scan.t.push_back(ms([&] { scanned = coord_overlap(m->atom_coords, m->nr_atoms, 0.3); }));
            // an atom inserted 0.5 bohr off a lattice point, as a click on
            // the view places one, then checked
            const int at = (int)(rng() % (unsigned)atoms);
            const double *x = m->atom_coords[at];
            if (model_add_atom(m, 0, x[0] + 0.5, x[1] + 0.5, x[2]) < 0) return 1;
            insert.t.push_back(ms([&] { flags += model_overlap(m); }));
            // a move of an atom by a tenth of a bohr, then checked
            const int moved = (int)(rng() % (unsigned)atoms);
            m->atom_coords[moved][0] += 0.1;
            move.t.push_back(ms([&] { flags += model_overlap(m); }));
            flags += scanned;
        }
        std::printf(
            "%6d atoms (load %.1f to %.1f): first check %.2f ms (the cells made); after an insertion:"
            " scan ",
            atoms, load0, load_average(), first);
        scan.print("%.1f ms (%.1f-%.1f)");
        insert.print(", grid %.3f ms (%.3f-%.3f)");
        move.print("; after a move: grid %.3f ms (%.3f-%.3f)");
        std::printf("; overlaps found %d (expected 0)\n", flags);
        destroy_bmodel(m);
    }
    return 0;
}
