// Potential set-up and tables: worker count, memory rule and chunks,
// factorials, THO coefficients and index triples; the Boys table it reads.
#include "velpoint/pot_internal.h"

#include "velpoint/frame.h"

#include "velpoint/basis.h"
#include "velpoint/boys.h"
#include "velpoint/grid.h"
#include "velpoint/gto.h"
#include "velpoint/moldata.h"
#include "velpoint/potential.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>

namespace velpoint {

// The same count as the orbital builder's: one reading of -numt.
int elepot_thread_count(int numt)
{
    return threads_from_option(numt);
}

void elepot_use_far_field(pot_setup &su, bool on)
{
    su.far_field = on;
}

void elepot_reset(pot_setup &su)
{
    su = pot_setup();
}

int elepot_init(pot_setup &su, moldata *mol, grid *g, int numt, double memmax, double thresh)
{
    elepot_reset(su);
    if (!mol || !g) return 0;
    for (int s = 0; s < mol->nshell; ++s)
        if (mol->shells[s].type == 13) {
            // The engine's 13 spherical i functions are not defined anywhere,
            // so such a job is refused rather than computed wrongly.
            std::printf("Electrostatic potential not available for spherical i shells\n");
            std::fflush(stdout);
            return 0;
        }
    int L = max_shell_l(mol);
    int ngc = max_shell_ngc(mol);
    int ncart = max_shell_ncart(mol);
    int t = max_shell_block(mol);
    int nprim = max_shell_nprim(mol);
    su.num_threads = elepot_thread_count(numt);
    double budget = memmax * 131072.0 / su.num_threads;
    int need = 8 * t * t;
    if (need > budget) {
        std::printf("Electrostatic potential not available: -memmax %g MB is too small for %d threads\n",
                    memmax, su.num_threads);
        std::fflush(stdout);
        return 0;
    }
    if (!make_tho_tables(su.tho, L)) {
        elepot_reset(su);
        std::printf("Electrostatic potential not available: cannot allocate its tables\n");
        std::fflush(stdout);
        return 0;
    }
    int npts = g->total;
    // Without shells there are no blocks: one chunk holds every point.
    double fd = need > 0 ? budget / need : 2147483647.0;
    int F = (fd >= 2147483647.0) ? 2147483647 : static_cast<int>(fd);
    if (F < 1) F = 1;
    int G = npts / F + ((npts % F) ? 1 : 0);
    if (G < 1) G = 1;
    try {
        su.chunk_sizes.resize(G);
    } catch (const std::bad_alloc &) {
        elepot_reset(su);
        std::printf("Electrostatic potential not available: cannot allocate its tables\n");
        std::fflush(stdout);
        return 0;
    }
    for (int k = 0; k < G; ++k) su.chunk_sizes[k] = npts / G + ((k < npts % G) ? 1 : 0);
    su.chunk_max = npts / G + ((npts % G) ? 1 : 0);
    su.max_block = t;
    su.max_ngc = ngc;
    su.max_nprim = nprim;
    su.max_nprim2 = nprim * nprim;
    su.max_ncart = ncart;
    su.nx = g->counts[0];
    su.ny = g->dimension > 1 ? g->counts[1] : 1;
    su.nz = g->dimension > 2 ? g->counts[2] : 1;
    su.g = g;
    // The Boys table of order 2L. One that cannot be had fails the program
    // (the reason printed); no computation runs.
    su.boys = fmch_table_of(2 * L);
    if (!su.boys || vp_failed()) {
        elepot_reset(su);
        return 0;
    }
    su.threshold = thresh;
    return 1;
}

}  // namespace velpoint
