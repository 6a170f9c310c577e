// The time to open the Force Field Symbols window for a molecule of 1,000
// atoms (a saturated hydrocarbon chain, UFF types), from the call that
// builds it until the window is drawn on the display. Not a test: it prints
// the times. Run under a display (xvfb-run -a ./bin/ffsymbols_bench).
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>

#include "velmol/builder/gtk/builder_ffsymbols.h"
#include "velmol/core/records.h"
#include "velmol/core/typing.h"

using namespace velmol;

namespace {

// A zig-zag chain of carbons with two hydrogens each (three at the ends),
// atoms in bohr, 1,000 atoms in all.
bmodel *chain_of(int atoms)
{
    bmodel *m = create_empty_bmodel();
    const double A = 1.88972666351;
    int prev = -1;
    for (int k = 0; m->nr_atoms + 3 <= atoms; ++k) {
        double x = 1.26 * k * A, y = (k % 2 ? 0.89 : 0.0) * A;
        int c = model_add_atom(m, 5, x, y, 0);
        m->uff_type[c] = get_uff_type_num("C_3");
        if (prev >= 0) model_add_bond(m, prev, c, 0);
        for (int s : {-1, 1}) {
            int h = model_add_atom(m, 0, x, y + (k % 2 ? 0.6 : -0.6) * A, s * 0.9 * A);
            m->uff_type[h] = get_uff_type_num("H_");
            model_add_bond(m, c, h, 0);
        }
        prev = c;
    }
    while (m->nr_atoms < atoms) {
        int h = model_add_atom(m, 0, m->atom_coords[prev][0] + 1.1 * A, m->atom_coords[prev][1], 0);
        m->uff_type[h] = get_uff_type_num("H_");
        model_add_bond(m, prev, h, 0);
    }
    m->ffld = 1;
    return m;
}

gboolean drawn(GtkWidget *, GdkEventExpose *, gpointer flag)
{
    *static_cast<bool *>(flag) = true;
    return FALSE;
}

}  // namespace

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    const int atoms = 1000;
    for (int run = 0; run < 3; ++run) {
        model_data md{};
        md.model = chain_of(atoms);
        auto t0 = std::chrono::steady_clock::now();
        GtkWidget *w = create_ffldsym_window(&md, nullptr);
        auto t1 = std::chrono::steady_clock::now();
        bool seen = false;
        g_signal_connect(w, "expose-event", G_CALLBACK(drawn), &seen);
        gtk_widget_show(w);
        for (int i = 0; i < 1000000 && !seen; ++i) gtk_main_iteration_do(TRUE);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        auto t2 = std::chrono::steady_clock::now();
        std::printf("Force Field Symbols window, %d atoms: built in %.3f s, shown and drawn after %.3f s\n",
                    atoms, std::chrono::duration<double>(t1 - t0).count(),
                    std::chrono::duration<double>(t2 - t0).count());
        gtk_widget_destroy(w);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        destroy_bmodel(md.model);
    }
    return 0;
}
