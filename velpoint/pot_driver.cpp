// Potential driver: nuclear part on the calling thread, electronic part with
// the worker threads, partial arrays added in worker order and the nuclear
// part last.
#include "velpoint/pot_internal.h"

#include "velpoint/chelpg.h"
#include "velpoint/frame.h"
#include "velpoint/grid.h"
#include "velpoint/moldata.h"
#include "velpoint/potential.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <vector>

namespace velpoint {

long fill_elepot(const pot_setup &su, double *values, moldata *mol, const chelp_fit &chelp)
{
    if (!values || !mol || !su.g) return 0;
    std::printf("Computing Electrostatic Potential:\n");
    std::fflush(stdout);

    const int npts = su.g->total;
    const grid_points pts(su.g);
    const bool fit = chelp_prepared(chelp) != 0;
    std::vector<unsigned char> mask(fit ? npts : 0);
    for (int g = 0; g < npts; ++g) {
        values[g] = 0.0;
        if (fit) {
            int ijk[3];
            double c[3];
            pts.index_to_ijk(ijk, g);
            pts.point(c, ijk);
            mask[g] = static_cast<unsigned char>(chelp_point_ok(chelp, c) ? 1 : 0);
        }
    }
    const int nt = su.num_threads;
    std::vector<pot_ints_arg> args(nt);
    std::vector<pthread_t> th(nt);
    std::vector<double *> part(nt, nullptr);
    part[0] = values;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
    // A failure (vp_fail) stops the workers started so far; they are joined
    // and their arrays freed before the failure goes back to the caller.
    int started = 0;
    std::atomic<int> next_block(0), done_blocks(0);
    std::atomic<long> far_points(0);
    std::unique_ptr<pot_team, void (*)(pot_team *)> team(pot_team_new(), pot_team_delete);
    // The nuclear part's array, every entry written below before it is read:
    // left unset, its pages are had while the workers run.
    std::unique_ptr<double[]> nuclear(new double[npts > 0 ? npts : 1]);
    for (int t = 0; t < nt; ++t) {
        if (t > 0) {
            part[t] = static_cast<double *>(std::calloc(npts > 0 ? npts : 1, sizeof(double)));
            if (!part[t]) {
                vp_fail("Elepotint fill_elepot: cannot allocate elepotn[%d]\n", t);
                break;
            }
        }
        args[t].setup = &su;
        args[t].values = t == 0 ? values : part[t];
        args[t].density = mol->total_density;
        args[t].shells = mol->shells;
        args[t].nshell = mol->nshell;
        args[t].nbasis = mol->nbasis;
        args[t].thread_id = t;
        args[t].mask = fit ? mask.data() : nullptr;
        args[t].next_block = &next_block;
        args[t].done_blocks = &done_blocks;
        args[t].far_points = &far_points;
        args[t].team = team.get();
        args[t].parts = part.data();
        int rc = pthread_create(&th[t], &attr, pot_ints, &args[t]);
        if (rc != 0) {
            vp_fail("Elepotint fill_elepot: cannot create thread %d, error code is %d\n", t, rc);
            break;
        }
        ++started;
    }
    pot_team_start(team.get(), started);
    // The nuclear part while the workers run, apart from their arrays: a
    // point block's pairs land in whichever worker's array took the block, so
    // adding them onto the nuclear part in one worker's array and not in
    // another's would round a point differently from run to run and with the
    // thread count.
    for (int g = 0; g < npts; ++g) {
        int ijk[3];
        double c[3];
        pts.index_to_ijk(ijk, g);
        pts.point(c, ijk);
        double v = 0.0;
        for (int a = 0; a < mol->natoms; ++a) {
            const atomdata &at = mol->atoms[a];
            double dx = c[0] - at.x, dy = c[1] - at.y, dz = c[2] - at.z;
            double r = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (r < 1e-17) continue;
            v += at.charge / r;
        }
        nuclear[g] = v;
    }
    for (int t = 0; t < started; ++t) {
        int rc = pthread_join(th[t], nullptr);
        if (rc != 0) vp_fail("Elepotint fill_elepot: cannot join thread %d, error code is %d\n", t, rc);
    }
    // The workers' arrays in worker order at each point, unless the workers
    // have added them.
    if (!pot_team_summed(team.get()))
        for (int t = 1; t < started; ++t)
            if (!vp_failed())
                for (int g = 0; g < npts; ++g) values[g] += part[t][g];
    if (!vp_failed())
        for (int g = 0; g < npts; ++g) values[g] = nuclear[g] + values[g];
    for (int t = 1; t < nt; ++t) std::free(part[t]);
    pthread_attr_destroy(&attr);
    std::printf(calc_aborted.load() ? " ABORTED\n" : " DONE\n");
    std::fflush(stdout);
    return far_points.load();
}

}  // namespace velpoint
