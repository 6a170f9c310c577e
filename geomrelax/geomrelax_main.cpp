// Main routine: keyword input, work array, optimisation.
#include "geomrelax/geomrelax.h"

#include <string>

namespace geomrelax {

namespace {
double g_work[FF_WORK_WORDS];
int g_conn[FF_MAX_ATOMS * FF_MAX_ATOMS];
double g_coords[3 * FF_MAX_ATOMS];
int g_types[FF_MAX_ATOMS];
}  // namespace

int geomrelax_main()
{
    int natoms = 0, jobtype = 0, print = 0, nsteps = 0, count = 0;
    double vdwc = 0.0, gtol = 0.0, etol = 0.0, dummy = 0.0;
    char fftype[21] = {0};
    int stop = rdcntrl(5, 7, "$natoms", 1, natoms, dummy, fftype);
    if (!stop) stop = rdcntrl(5, 7, "$fftype", 3, count, dummy, fftype);
    if (!stop) stop = rdcntrl(5, 8, "$jobtype", 1, jobtype, dummy, fftype);
    if (!stop) stop = rdcntrl(5, 5, "$vdwc", 2, count, vdwc, fftype);
    if (!stop) stop = rdcntrl(5, 6, "$print", 1, print, dummy, fftype);
    if (!stop) stop = rdcntrl(5, 5, "$gtol", 2, count, gtol, fftype);
    if (!stop) stop = rdcntrl(5, 5, "$etol", 2, count, etol, fftype);
    if (!stop) stop = rdcntrl(5, 7, "$nsteps", 1, nsteps, dummy, fftype);
    if (stop) return stop;
    // The fixed arrays hold 1 to 500 atoms.
    if (natoms < 1 || natoms > FF_MAX_ATOMS)
        return nerror(4, "File IO routine <rdcntrl>", "Number of Atoms out of Range 1 to 500", natoms,
                      FF_MAX_ATOMS);
    const int n = natoms;
    if ((stop = getcoord(5, n, g_coords, g_types))) return stop;
    if ((stop = getcnnct(5, n, g_conn))) return stop;
    if (print > 0 && (stop = ff_open_detail())) return stop;
    for (int i = 0; i < n; ++i)
        if (g_types[i] < 1 || g_types[i] > FF_NTYPES)
            return nerror(8, "Force Field module", "Unknown UFF Atom Type of Atom", i + 1, g_types[i]);
    long nbl = 0, ntl = 0, nil = 0;
    count_ff_terms_long(n, g_conn, nbl, ntl, nil);
    long need = 9L * n + 12L * n * n + 8L * nbl + 7L * ntl + 8L * nil;
    if (jobtype == 1) need += 9L * n * n;
    if ((stop = memchk(FF_WORK_WORDS, need, 9, "GEOMRELAX"))) return stop;
    // Each count is below the capacity now, so it fits an integer.
    int nb = (int)nbl, nt = (int)ntl, ni = (int)nil;
    ff_work_areas a;
    ff_layout(g_work, n, nb, nt, ni, jobtype, a);
    dzero((int)need, g_work);
    int cycle = 0;
    return relax_geometry(n, jobtype, nb, nt, ni, vdwc, gtol, etol, nsteps, print, g_coords, g_conn, g_types,
                          a, cycle);
}

}  // namespace geomrelax
