// Main routine: keyword input, work array, optimisation.
#include "geomrelax/geomrelax.h"

#include <climits>

namespace geomrelax {

namespace {
// The part of the need that the atom count alone fixes (the vectors and the
// four n x n areas); the largest long where that does not fit one.
long need_of_atoms(long n)
{
    if (n > 876000000L) return LONG_MAX;
    return 9L * n + 12L * n * n;
}
}  // namespace

int ff_read_input(ff_run &run)
{
    ff_streams &io = run.io;
    int count = 0;
    double dummy = 0.0;
    char fftype[21] = {0};
    int stop = rdcntrl(io, 5, 7, "$natoms", 1, run.n, dummy, fftype);
    if (!stop) stop = rdcntrl(io, 5, 7, "$fftype", 3, count, dummy, fftype);
    if (!stop) stop = rdcntrl(io, 5, 8, "$jobtype", 1, run.jobtype, dummy, fftype);
    if (!stop) stop = rdcntrl(io, 5, 5, "$vdwc", 2, count, run.vdwc, fftype);
    if (!stop) stop = rdcntrl(io, 5, 6, "$print", 1, run.print, dummy, fftype);
    if (!stop) stop = rdcntrl(io, 5, 5, "$gtol", 2, count, run.gtol, fftype);
    if (!stop) stop = rdcntrl(io, 5, 5, "$etol", 2, count, run.etol, fftype);
    if (!stop) stop = rdcntrl(io, 5, 7, "$nsteps", 1, run.nsteps, dummy, fftype);
    if (stop) return stop;
    const int n = run.n;
    if (n < 1) return nerror(io, 4, "File IO routine <rdcntrl>", "Number of Atoms below 1", n, 0);
    // The atom data are sized to the count; a count whose work could not
    // fit the capacity whatever its bonds is refused before anything of that
    // size is made.
    if ((stop = memchk(io, FF_WORK_WORDS, need_of_atoms(n), 9, "GEOMRELAX"))) return stop;
    run.coords.assign(3 * (size_t)n, 0.0);
    run.types.assign((size_t)n, 0);
    run.conn.assign((size_t)n * n, 0);
    if ((stop = getcoord(io, 5, n, run.coords.data(), run.types.data()))) return stop;
    return getcnnct(io, 5, n, run.conn.data());
}

int geomrelax_main(ff_run &run)
{
    ff_streams &io = run.io;
    int stop = ff_read_input(run);
    if (stop) return stop;
    const int n = run.n;
    if (run.print > 0 && (stop = ff_open_detail(io))) return stop;
    for (int i = 0; i < n; ++i)
        if (run.types[(size_t)i] < 1 || run.types[(size_t)i] > FF_NTYPES)
            return nerror(io, 8, "Force Field module", "Unknown UFF Atom Type of Atom", i + 1,
                          run.types[(size_t)i]);
    long nbl = 0, ntl = 0, nil = 0;
    count_ff_terms_long(n, run.conn.data(), nbl, ntl, nil);
    long need = 9L * n + 12L * n * n + 8L * nbl + 7L * ntl + 8L * nil;
    if (run.jobtype == 1) need += 9L * n * n;
    if ((stop = memchk(io, FF_WORK_WORDS, need, 9, "GEOMRELAX"))) return stop;
    // Each count is below the capacity now, so it fits an integer.
    run.nb = (int)nbl;
    run.nt = (int)ntl;
    run.ni = (int)nil;
    run.work.assign((size_t)need, 0.0);
    ff_layout(run.work.data(), n, run.nb, run.nt, run.ni, run.jobtype, run.areas);
    run.cycle = 0;
    return relax_geometry(io, n, run.jobtype, run.nb, run.nt, run.ni, run.vdwc, run.gtol, run.etol,
                          run.nsteps, run.print, run.coords.data(), run.conn.data(), run.types.data(),
                          run.areas, run.cycle);
}

}  // namespace geomrelax
