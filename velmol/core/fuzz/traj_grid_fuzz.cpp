// Fuzz harness: trajectory, grid and deck-reference readers. The parts of
// the input (see util/fuzz/fuzz_files.h) are a results stream that gives the
// molecule, its trajectory file, a grid file and a deck. The grid file is
// read whole and in slices, as the potential run reads it (the slice size
// from the grid file's length).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/fuzz/fuzz_files.h"
#include "velmol/core/fuzz/fuzz_quiet.h"
#include "velmol/core/results_reader.h"
#include "velmol/core/traj_grid.h"

using namespace velmol;

static const char *const kExts[] = {".vlm", ".trajec", ".grid", ".inp"};
static const size_t kParts = sizeof kExts / sizeof kExts[0];

// The view grid the file is read for: the one its own header names when
// that is a grid the viewer can hold, so that the values get read.
static void grid_from_header(const std::string &text, mo_grid *g)
{
    double o[3], s[3];
    int n[3];
    const char *p = text.c_str();
    const char *l2 = std::strchr(p, '\n');
    const char *l3 = l2 ? std::strchr(l2 + 1, '\n') : nullptr;
    const char *l4 = l3 ? std::strchr(l3 + 1, '\n') : nullptr;
    if (!l4 || std::sscanf(l2 + 1, "%lf %lf %lf", &o[0], &o[1], &o[2]) != 3 ||
        std::sscanf(l3 + 1, "%lf %lf %lf", &s[0], &s[1], &s[2]) != 3 ||
        std::sscanf(l4 + 1, "%d %d %d", &n[0], &n[1], &n[2]) != 3)
        return;
    for (int k = 0; k < 3; ++k) {
        if (n[k] < 1 || n[k] > MAX_GRID_POINTS) return;
        g->origin[k] = o[k];
        g->step[k] = s[k];
        g->points[k] = n[k];
        g->cells[k] = n[k] - 1;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_quiet();
    fuzz_clear_dir();
    std::string base = fuzz_dir() + "/job";
    std::vector<fuzz_part> parts = fuzz_split(data, size, kParts);
    fuzz_write_parts(parts, base, kExts);

    std::string vlm = base + ".vlm";
    model *m = get_input(vlm.c_str(), {}).release();
    int steps = read_traj_file(vlm.c_str(), m, -1);
    for (int k = 0; k < steps && k < 4; ++k) read_traj_file(nullptr, m, k);
    if (steps > 4) read_traj_file(vlm.c_str(), m, steps - 1);
    close_traj_file();
    if (m) destroy_model(m);

    if (mo_grid *g = create_mo_grid()) {
        grid_from_header(parts[2].text, g);
        read_grid_file((base + ".grid").c_str(), g);
        grid_file_reader r;
        if (grid_reader_open(&r, (base + ".grid").c_str(), g)) {
            long lines = 1 + (long)(parts[2].text.size() % 13);
            while (grid_reader_step(&r, lines) == 1) {}
            grid_reader_store(&r, g);
        }
        destroy_mo_grid(g);
    }

    char vlb[256];
    get_referenced_vlb_file((base + ".inp").c_str(), vlb);
    return 0;
}
