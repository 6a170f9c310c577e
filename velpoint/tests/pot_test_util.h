// In-memory molecules and grids for the potential tests.
#ifndef VELPOINT_TESTS_POT_TEST_UTIL_H
#define VELPOINT_TESTS_POT_TEST_UTIL_H

#include "util/alloc.h"
#include "velpoint/basis.h"
#include "velpoint/grid.h"
#include "velpoint/moldata.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace velpoint;

namespace pottest {

// Builds molecules and grids in memory, so that the potential code can be tested without job
// files. A test adds atoms with add_atom, describes shells as ShellDef records whose atom field is
// an index from 0, and then calls finish once. finish fills the moldata record with raw pointers
// into the vectors that Mol owns, so the record is usable only while the Mol lives and those
// vectors stay unchanged. box and point_of make a grid and turn a point index into coordinates.
struct ShellDef {
    int type;
    int atom;
    std::vector<double> exps;
    std::vector<double> coefs;  // per primitive: ngc coefficients (sp: s and p)
    int ngc = 1;
};

// Owns everything the moldata record points to.
struct Mol {
    moldata m;
    std::vector<atomdata> atoms;
    std::vector<shell> shells;
    std::vector<std::vector<double>> basdat, prefact;
    double **density = nullptr;
    int nbasis = 0;

    Mol() { std::memset(&m, 0, sizeof m); }
    ~Mol()
    {
        // nbasis must still be the size the density was allocated with; finish sets the two
        // together.
        if (density) dealloc_tri_double_array(density, nbasis);
    }
    Mol(const Mol &) = delete;
    Mol &operator=(const Mol &) = delete;
};

inline void add_atom(Mol &mol, const char *name, int z, double x, double y, double zc, double charge)
{
    atomdata a;
    std::memset(&a, 0, sizeof a);
    std::strncpy(a.name, name, 8);
    a.atomic_number = z;
    a.x = x;
    a.y = y;
    a.z = zc;
    a.charge = charge;
    mol.atoms.push_back(a);
}

// Shells in the given order (the caller keeps the engine's order when it matters).
inline void finish(Mol &mol, const std::vector<ShellDef> &defs, int ndummy = 0, int charge = 0)
{
    mol.basdat.resize(defs.size());
    mol.prefact.resize(defs.size());
    int nfirst = 1;
    for (size_t s = 0; s < defs.size(); ++s) {
        const ShellDef &sp = defs[s];
        int np = static_cast<int>(sp.exps.size());
        // Type 3 takes two coefficients per primitive, s and p, yet its ngc is stored as 1. With 2
        // primitives it reads coefs[0] to coefs[3].
        int w = sp.type == 3 ? 2 : sp.ngc;
        for (int p = 0; p < np; ++p) {
            mol.basdat[s].push_back(sp.exps[p]);
            for (int c = 0; c < w; ++c) mol.basdat[s].push_back(sp.coefs[p * w + c]);
            mol.prefact[s].push_back(std::pow(sp.exps[p], 0.75) * 0.7127054703549901);
        }
        shell sh;
        sh.type = sp.type;
        sh.size = shell_size_table[sp.type];
        sh.ngc = sp.type == 3 ? 1 : sp.ngc;
        sh.nprim = np;
        sh.nfirst = nfirst;
        sh.basdat = mol.basdat[s].data();
        sh.prefact = mol.prefact[s].data();
        sh.center = nullptr;
        mol.shells.push_back(sh);
        // Function numbers count from 1: a first shell of size 1 and ngc 2 moves the next one to
        // 3.
        nfirst += sh.size * sh.ngc;
    }
    for (size_t s = 0; s < defs.size(); ++s) mol.shells[s].center = &mol.atoms[defs[s].atom];
    mol.nbasis = nfirst - 1;
    mol.density = mol.nbasis > 0 ? alloc_tri_double_array(mol.nbasis) : nullptr;
    for (int r = 0; r < mol.nbasis; ++r)
        for (int c = 0; c <= r; ++c) mol.density[r][c] = 0.0;
    std::strcpy(mol.m.name, "test");
    mol.m.natoms = static_cast<int>(mol.atoms.size());
    mol.m.ndummy[1] = ndummy;
    mol.m.charge = charge;
    mol.m.atoms = mol.atoms.data();
    mol.m.nbasis = mol.nbasis;
    mol.m.nshell = static_cast<int>(mol.shells.size());
    mol.m.shells = mol.shells.empty() ? nullptr : mol.shells.data();
    mol.m.total_density = mol.density;
}

// hx, hy and hz are half-lengths: hx = 1 with nx = 3 puts points at cx - 1, cx and cx + 1. The
// caller frees the grid.
inline grid *box(double cx, double cy, double cz, double hx, double hy, double hz, int nx, int ny, int nz)
{
    double c[3] = {cx, cy, cz}, h[3] = {hx, hy, hz}, sp[3] = {0, 0, 0};
    int n[3] = {nx, ny, nz};
    return make_box_grid(3, c, h, sp, n);
}

inline void point_of(grid *g, int index, double out[3])
{
    const grid_points pts(g);
    int ijk[3];
    pts.index_to_ijk(ijk, index);
    pts.point(out, ijk);
}

}  // namespace pottest

#endif
