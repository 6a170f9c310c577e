// The builder's overlap check after an insertion and after a move, on cubic
// lattices of 20,000 and 50,000 carbon atoms (2.9 bohr apart, so that no
// two overlap and the scan of all pairs runs to its end): the kept cell
// grid of the builder model (model_overlap) against the scan of all pairs
// (coord_overlap), in interleaved pairs (scan, grid, scan, grid, ...),
// median and range over the pairs, with the load average beside them.
// Then the first edits of a newly opened model: the lattice saved as a
// build file, read back and installed as the builder window does
// (builder_edit::restart), and insertions as a click makes them (add_atom,
// then the check), the first of them beside the median of the later ones.
// Goal: 20 ms or less at 50,000 atoms, the first edit included.
//
//   build/bin/overlap_bench [pairs]   (5 at the least, the default)
#include <sched.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "util/geometry.h"
#include "velmol/builder/builder_edit.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/core/build_files.h"
#include "velmol/core/document.h"
#include "velmol/core/internal.h"
#include "velmol/core/records.h"

using namespace velmol;

namespace {

// the processors this process may run on (taskset narrows them)
int processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return (int)sysconf(_SC_NPROCESSORS_ONLN);
    return CPU_COUNT(&set);
}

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

// The lattice saved into dir and opened again; -1 when the file could not
// be written or read.
int first_edits(int atoms, const char *dir, int edits, std::mt19937 &rng)
{
    bmodel *made = lattice(atoms);
    if (!made) return -1;
    const std::string path = std::string(dir) + "/lattice.vlb";
    const int saved = save_build_model(path.c_str(), made);
    destroy_bmodel(made);
    if (saved != 1) return -1;
    const double load0 = load_average();
    bmodel *m = nullptr;
    const double open = ms([&] { m = read_build_file(path.c_str()).release(); });
    std::remove(path.c_str());
    std::remove((path.substr(0, path.size() - 4) + ".constr").c_str());
    if (!m) return -1;
    model_data view{};
    view.model = m;
    document doc(&view);
    builder_edit edit(&doc);
    const double install = ms([&] { edit.restart(); });
    spread check, whole;
    double first_check = 0, first_whole = 0;
    int flags = 0;
    for (int e = 0; e < edits; e++) {
        const double *x = m->atom_coords[rng() % (unsigned)atoms];
        const double at[3] = {x[0] + 0.5, x[1] + 0.5, x[2]};
        double c = 0;
        const double w = ms([&] {
            if (add_atom(m, nullptr, at) < 0) return;
            c = ms([&] { flags += model_overlap(m); });
        });
        if (e == 0) {
            first_check = c, first_whole = w;
        } else {
            check.t.push_back(c);
            whole.t.push_back(w);
        }
    }
    std::printf("%6d atoms newly opened (load %.1f to %.1f; read %.0f ms, installed %.1f ms):", atoms, load0,
                load_average(), open, install);
    std::printf(" first edit check %.3f ms, later ones ", first_check);
    check.print("%.3f ms (%.3f-%.3f)");
    std::printf("; the whole insertion first %.3f ms, later ", first_whole);
    whole.print("%.3f ms (%.3f-%.3f)");
    std::printf("; overlaps found %d (expected 0)\n", flags);
    destroy_bmodel(m);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const int pairs = std::max(5, argc > 1 ? std::atoi(argv[1]) : 5);
    std::printf("overlap check, %d interleaved pairs (scan of all pairs, kept cell grid); %d processors\n",
                pairs, processors());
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
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/overlap_bench.XXXXXX";
    if (!mkdtemp(&dir[0])) {
        std::perror("overlap_bench: temporary directory");
        return 1;
    }
    int failed = 0;
    for (int atoms : {20000, 50000})
        if (first_edits(atoms, dir.c_str(), std::max(pairs, 5) + 1, rng) < 0) {
            std::fprintf(stderr, "overlap_bench: the %d-atom build file could not be saved and read\n",
                         atoms);
            failed = 1;
        }
    rmdir(dir.c_str());
    return failed;
}
