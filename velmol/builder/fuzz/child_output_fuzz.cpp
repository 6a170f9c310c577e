// Fuzz harness: the builder's readers of its children's output. The input
// is one child's output, fed in pieces as a pipe delivers it (the first
// byte chooses the piece sizes) and assembled into lines; every line goes
// to each reader: GEOMRELAX's (quick optimisation), the serial engine's
// (full optimisation), the symmetrizer's, the superimposer's and velpoint's.
// At the end of output each run is finished the way the window finishes it.
// The optimisations and the symmetrizer share one molecule (each moves only
// its atoms), the superimposer, which adds atoms, has its own.
#include <cstdint>
#include <string>
#include <vector>

#include "velmol/builder/builder_rules.h"
#include "velmol/builder/full_opt.h"
#include "velmol/builder/sym_runs.h"
#include "velmol/builder/undo.h"
#include "velmol/core/child_lines.h"
#include "velmol/core/fuzz/fuzz_quiet.h"
#include "velmol/core/records.h"
#include "velmol/core/velpoint_lines.h"

using namespace velmol;

namespace {

const struct {
    int elem;
    double x, y, z;
} kAtoms[] = {{5, 0.0, 0.0, 0.0}, {7, 2.3, 0.0, 0.0}, {0, -1.0, 1.7, 0.0}, {0, -1.0, -1.7, 0.0}};

template <class M>
void add_atoms(M *m)
{
    for (const auto &a : kAtoms) model_add_atom(m, a.elem, a.x, a.y, a.z);
}

struct runs {
    bmodel *quick_m = create_empty_bmodel(), *sup_m = create_empty_bmodel();
    bmodel *full_m = quick_m, *sym_m = quick_m;
    model *fragment = create_model();
    quick_run quick;
    full_run full;
    sym_reply sym;
    superimpose_reply sup;
    bool quick_on = true, full_on = true, sym_on = true, sup_on = true, velpoint_on = true;
    std::string velpoint_path;

    runs()
    {
        for (bmodel *m : {quick_m, sup_m}) add_atoms(m);
        add_atoms(fragment);
        model_add_bond(fragment, 0, 1, 1);
        std::vector<int> written;
        for (int i = 0; i < (int)(sizeof kAtoms / sizeof kAtoms[0]); ++i) written.push_back(i);
        init_quick_run(&quick, quick_m, written);
        init_full_run(&full, written);
        std::string text;
        std::vector<int> sym_written, sup_written;
        symmetrizer_input_text(sym_m, &text, &sym_written);
        init_sym_reply(&sym, sym_written);
        superimposer_input_text(sup_m, fragment, &text, &sup_written);
        init_superimpose_reply(&sup, sup_written);
    }
    ~runs()
    {
        for (bmodel *m : {quick_m, sup_m}) destroy_bmodel(m);
        destroy_model(fragment);
    }

    void line(const std::string &l)
    {
        const char *s = l.c_str();
        if (quick_on) {
            int r = quick_run_line(&quick, quick_m, s);
            if (r == QUICK_CYCLE) (void)quick_run_cycle_text(&quick);
            if (r == QUICK_DONE || r == QUICK_FAILED) quick_on = false;
        }
        if (full_on) {
            int r = full_run_line(&full, full_m, s);
            if (r == FULL_CYCLE) (void)full_run_cycle_text(&full);
            if (r == FULL_FAILED) (void)full_run_failure_text(&full);
            if (r == FULL_DONE || r == FULL_FAILED) full_on = false;
        }
        if (sym_on && sym_reply_line(&sym, s) == SYM_REPLY_DONE) sym_on = false;
        if (sup_on && superimpose_reply_line(&sup, s) == SYM_REPLY_DONE) sup_on = false;
        if (velpoint_on) {
            int pid = 0;
            int k = velpoint_line_kind(s, &pid, &velpoint_path);
            if (k == VELPOINT_LINE_SUCCESS || k == VELPOINT_LINE_FAILURE) velpoint_on = false;
        }
    }

    void end()
    {
        if (quick_on)
            (void)quick_run_no_end_text(&quick);
        else
            (void)quick_run_done_text(&quick);
        if (full_on)
            (void)full_run_no_end_text(&full);
        else
            (void)full_run_done_text(&full);
        sym_run_report a, b;
        finish_symmetrizer(&sym, sym_m, &a);
        finish_superimposer(&sup, sup_m, fragment, &b);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_quiet();
    if (size == 0) return 0;
    uint32_t seed = data[0];
    const char *text = (const char *)data + 1;
    size_t left = size - 1;
    runs r;
    child_lines cl;
    cl.max_line = 4096;
    std::string line;
    while (true) {
        if (left > 0) {
            seed = seed * 1103515245u + 12345u;
            size_t piece = 1 + (seed >> 16) % 97;
            if (piece > left) piece = left;
            child_lines_feed(&cl, text, piece);
            text += piece;
            left -= piece;
            if (left == 0) child_lines_end(&cl);
        }
        int got;
        while ((got = child_lines_next(&cl, &line)) == CHILD_LINE || got == CHILD_LINE_LAST) r.line(line);
        if (got == CHILD_LINE_END) break;
        if (left == 0 && got == CHILD_LINE_NONE) child_lines_end(&cl);
    }
    r.end();
    return 0;
}
