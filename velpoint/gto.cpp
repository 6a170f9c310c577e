// Shell ranges and the orbital builder ("Gto" module).
#include "velpoint/gto.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/alloc.h"
#include "velpoint/basis.h"
#include "velpoint/frame.h"
#include "velpoint/grid.h"
#include "velpoint/gto_tables.h"
#include "velpoint/gtoprod.h"
#include "velpoint/moldata.h"

namespace velpoint {

namespace {

// Leaves every pointer null and every count zero, so it can be repeated and also clears tables
// that were only partly built.
void free_exp_tables(gto_exp_tables &exps)
{
    for (int a = 0; a < 3; ++a) {
        std::free(exps.e[a]);
        exps.e[a] = nullptr;
        exps.n[a] = 0;
    }
    std::free(exps.prim_offset);
    exps.prim_offset = nullptr;
    exps.nprim_total = 0;
    exps.mol = nullptr;
}

// Tables of exp(-alpha d^2) per plane and primitive for every axis.
bool build_exp_tables(gto_exp_tables &exps, const moldata *mol, const grid *g, const gtobuilder *b)
{
    // Drops earlier tables first, so one setup can be built again. On failure the part already
    // made stays in exps for the caller to release, as prepare_gto_builder does through
    // reset_gto_builder.
    free_exp_tables(exps);
    int ns = mol->nshell;
    // One entry more than there are shells, the last holding the total: shells of 3, 1 and 2
    // primitives give 0, 3, 4, 6. A plane's row holds the primitives of all shells in this order.
    exps.prim_offset = (int *)std::malloc(sizeof(int) * (size_t)(ns + 1));
    if (!exps.prim_offset) return false;
    int off = 0;
    for (int s = 0; s < ns; ++s) {
        exps.prim_offset[s] = off;
        off += mol->shells[s].nprim;
    }
    exps.prim_offset[ns] = off;
    exps.nprim_total = off;
    exps.mol = mol;
    int planes[3];
    for (int a = 0; a < 3; ++a) {
        // An axis the grid does not have still gets one plane, matching the single plane
        // make_gtobuilder gives it.
        planes[a] = a < g->dimension ? g->counts[a] : 1;
        exps.n[a] = planes[a];
        // Written whole by the pieces below (zeros where an atom is out of
        // reach), on their threads.
        exps.e[a] = (double *)alloc_large((size_t)planes[a] * (size_t)(off ? off : 1), sizeof(double));
        if (!exps.e[a]) return false;
        if (!off) exps.e[a][0] = 0;
    }
    // The planes of all three axes in one round of pieces side by side: of a
    // large job's set-up on one thread these exponentials were most.
    const int all = planes[0] + planes[1] + planes[2];
    // Small tables stay on the calling thread. There are never more pieces than planes.
    const int pieces = (long)all * off < 65536 ? 1 : std::min(pieces_wanted(), all);
    run_in_pieces(pieces, [&](int piece) {
        // Neighbouring pieces share the same bound expression, so the planes are split without gap
        // or overlap: 10 planes in 3 pieces give 0-2, 3-5 and 6-9. Each piece writes only its own
        // rows, so no locking is needed.
        for (int j = all * piece / pieces; j < all * (piece + 1) / pieces; ++j) {
            // Maps the running number back to an axis and a plane on it: with 4, 5 and 6 planes, j
            // = 10 is past the first 9, so it is plane 1 of the third axis.
            const int a = j < planes[0] ? 0 : j < planes[0] + planes[1] ? 1 : 2;
            const int i = j - (a > 0 ? planes[0] : 0) - (a > 1 ? planes[1] : 0);
            double ***pd = a == 0 ? b->pdx : a == 1 ? b->pdy : b->pdz;
            double *row = exps.e[a] + (size_t)i * off;
            for (int s = 0; s < ns; ++s) {
                const shell &sh = mol->shells[s];
                // The atom index is a pointer difference, so every shell's center must point into
                // mol->atoms.
                int at = (int)(sh.center - mol->atoms);
                const double *P = pd[i][at];
                // Null marks an atom without shells or one out of reach of this plane. Zeros are
                // written out because the loop is the only thing that fills the row.
                if (!P) {
                    std::fill(row + exps.prim_offset[s], row + exps.prim_offset[s] + sh.nprim, 0.0);
                    continue;
                }
                // Each primitive's row in basdat is its exponent followed by its coefficients.
                // Type 3 has two of them whatever ngc says, hence a width of 3, the same layout
                // comp_radial reads.
                int w = sh.type == 3 ? 3 : sh.ngc + 1;
                for (int p = 0; p < sh.nprim; ++p)
                    row[exps.prim_offset[s] + p] = std::exp(-sh.basdat[p * w] * P[2]);
            }
        }
    });
    return true;
}

}  // namespace

// Types 2 and 3 share row 0, because the angular part of an l shell is its p part. Type 1 gets -1
// like an unknown type, so callers must deal with it before asking for a row.
int gto_cterm_row(int type)
{
    switch (type) {
        case 2:
        case 3:
            return 0;
        case 4:
            return 1;
        case 5:
            return 2;
        case 6:
            return 3;
        case 7:
            return 4;
        case 11:
            return 5;
        case 8:
            return 6;
        case 12:
            return 7;
        case 9:
            return 8;
        case 10:
            return 10;
        default:
            return -1;
    }
}

// A positive number is taken as it is, 0 means one thread, and a negative number is a request
// capped by the processors online: on 4 processors, -8 gives 4 but 8 gives 8.
int threads_from_option(int numt)
{
    if (numt > 0) return numt;
    if (numt == 0) return 1;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when it cannot tell; one processor is assumed then.
    if (online < 1) online = 1;
    long n = -(long)numt;
    return (int)(n < online ? n : online);
}

// Runs over all planes and atoms twice: first to count the powers needed, then to store them in
// one block and point pdx, pdy and pdz into it. The builder only borrows the grid and the ranges.
// Null arguments return null without a message; the other failures go through vp_fail.
gtobuilder *make_gtobuilder(moldata *mol, shell_ranges *r, grid *g)
{
    if (!r || !g || !mol) return nullptr;
    int na = r->natoms;
    const grid_points pts(g);
    // The tables hold one coordinate per plane, which works only when moving along one axis leaves
    // the other two coordinates unchanged.
    if (!pts.cartesian) {
        vp_fail("Gto make_gtobuilder: non cartesian grid not yet implemented");
        return nullptr;
    }
    gtobuilder *b = (gtobuilder *)std::calloc(1, sizeof(gtobuilder));
    if (!b) {
        vp_fail("Gto make_gtobuilder: cannot allocate bptr");
        return nullptr;
    }
    // Set first, so that a failure below can free what was made.
    b->grid = g;
    b->shell_ranges = r;
    static const char *const names[3] = {"pdx", "pdy", "pdz"};
    // Per atom the highest power its shells need (at least 2: r^2 is made of
    // the squares), and the planes within its range on each axis; all powers
    // go into one block (one allocation, not one per plane and atom).
    std::vector<int> mpow((size_t)(na > 0 ? na : 0), 2);
    for (int a = 0; a < na; ++a)
        for (int s = 0; s < r->nshat[a]; ++s)
            mpow[(size_t)a] = std::max(mpow[(size_t)a], shell_l(r->atshpt[a][s]->type));
    // each plane's coordinate along its axis
    std::vector<double> at_plane[3];
    for (int axis = 0; axis < 3; ++axis) {
        // A missing axis counts as one plane lying at the origin's coordinate, so the later loops
        // need no special case for grids of one or two axes.
        int planes = axis < g->dimension ? g->counts[axis] : 1;
        for (int i = 0; i < planes; ++i) {
            int ijk[3] = {0, 0, 0};
            ijk[axis] = i;
            double p[3];
            pts.point(p, ijk);
            at_plane[axis].push_back(p[axis]);
        }
    }
    // Used by both passes, so that the count and the filling select exactly the same pairs. The
    // distance along one axis is never more than the full distance, so a plane farther away than
    // the range holds no point within it.
    auto offset = [&](int axis, int i, int a, double *d) {
        const atomdata &at = mol->atoms[a];
        *d = at_plane[axis][(size_t)i] - (axis == 0 ? at.x : axis == 1 ? at.y : at.z);
        return r->nshat[a] != 0 && !(std::fabs(*d) > r->ranges[a][0]);
    };
    size_t need = 0;
    for (int axis = 0; axis < 3; ++axis) {
        int planes = axis < g->dimension ? g->counts[axis] : 1;
        for (int i = 0; i < planes; ++i)
            for (int a = 0; a < na; ++a) {
                double d;
                // The powers 0 to m take m + 1 values: an atom with highest power 3 in reach of 10
                // planes adds 40.
                if (offset(axis, i, a, &d)) need += (size_t)mpow[(size_t)a] + 1;
            }
    }
    // At least one element is asked for, so a null result always means failure, even when no atom
    // is in reach.
    b->powers = (double *)alloc_large(need ? need : 1, sizeof(double));
    if (!b->powers) {
        vp_fail("Gto make_gtobuilder: cannot allocate the powers of %zu offsets", need);
        free_gtobuilder(b);
        return nullptr;
    }
    double *next = b->powers;
    for (int axis = 0; axis < 3; ++axis) {
        int planes = axis < g->dimension ? g->counts[axis] : 1;
        double ***pd = (double ***)std::calloc((size_t)planes, sizeof(double **));
        if (!pd) {
            vp_fail("Gto make_gtobuilder: cannot allocate %s", names[axis]);
            free_gtobuilder(b);
            return nullptr;
        }
        // Hooked into the builder before its planes are filled, so free_gtobuilder finds it if a
        // later allocation fails. The zeroed entries tell it where to stop.
        if (axis == 0)
            b->pdx = pd;
        else if (axis == 1)
            b->pdy = pd;
        else
            b->pdz = pd;
        for (int i = 0; i < planes; ++i) {
            pd[i] = (double **)std::calloc((size_t)(na > 0 ? na : 1), sizeof(double *));
            if (!pd[i]) {
                vp_fail("Gto make_gtobuilder: cannot allocate %s[%d]\n", names[axis], i);
                free_gtobuilder(b);
                return nullptr;
            }
            for (int a = 0; a < na; ++a) {
                double d;
                if (!offset(axis, i, a, &d)) continue;
                const int m = mpow[(size_t)a];
                powx(next, m, d);
                // Entries that are skipped stay null, which is how readers such as
                // build_exp_tables recognise an atom out of reach.
                pd[i][a] = next;
                next += m + 1;
            }
        }
    }
    return b;
}

// Reads the plane counts from the borrowed grid, so the grid must still exist when the builder is
// freed. The innermost pointers lead into the one powers block and are not freed one by one. Takes
// a partly built builder or null.
void free_gtobuilder(gtobuilder *b)
{
    if (!b) return;
    double ***pds[3] = {b->pdx, b->pdy, b->pdz};
    for (int axis = 0; axis < 3; ++axis) {
        if (!pds[axis]) continue;
        int planes = b->grid && axis < b->grid->dimension ? b->grid->counts[axis] : 1;
        for (int i = 0; i < planes; ++i) {
            if (!pds[axis][i]) continue;
            std::free(pds[axis][i]);
        }
        std::free(pds[axis]);
    }
    std::free(b->powers);
    std::free(b);
}

// Returns 1 when su is ready and 0 otherwise. Null arguments and unsupported shell types are
// turned away before the reset, so su then keeps its earlier contents. The grid must outlive su,
// since releasing the builder reads it.
int prepare_gto_builder(gto_setup &su, moldata *mol, grid *g, int numt, double moacc)
{
    if (!mol || !g) return 0;
    // A type without angular rows would fail at every point: refuse it here.
    for (int k = 0; k < mol->nshell; ++k) {
        int t = mol->shells[k].type;
        if (t != 1 && t != 3 && gto_cterm_row(t) < 0) {
            vp_fail("Gto comp_cterm: Gaussian type %d not yet implemented\n", t);
            return 0;
        }
    }
    // Comes before the ranges are looked at: the old builder points to mol->shell_ranges, which
    // may be freed and replaced below.
    reset_gto_builder(su);
    su.num_threads = threads_from_option(numt);
    // Room for the radial values of any shell; never below 2, because an l shell fills two
    // whatever its ngc.
    su.radial_size = max_shell_ngc(mol) > 2 ? max_shell_ngc(mol) : 2;
    // The ranges stay with the molecule and are reused as long as moacc is exactly the same.
    // Builders made from the old ranges must no longer be in use when they are replaced.
    if (!mol->shell_ranges || mol->shell_ranges->moacc != moacc) {
        free_ranges(mol->shell_ranges);
        mol->shell_ranges = init_ranges(mol->shells, mol->nshell, mol->atoms, mol->natoms, moacc);
        if (!mol->shell_ranges) return 0;
    }
    su.mol = mol;
    su.builder = make_gtobuilder(mol, mol->shell_ranges, g);
    if (!su.builder) return 0;
    if (!build_exp_tables(su.exps, mol, g, su.builder)) {
        reset_gto_builder(su);
        return 0;
    }
    return 1;
}

// Brings su back to an empty state and can be repeated; prepare_gto_builder and the destructor
// both rely on it.
void reset_gto_builder(gto_setup &su)
{
    free_gtobuilder(su.builder);
    su.builder = nullptr;
    free_exp_tables(su.exps);
    su.mol = nullptr;
    su.num_threads = 1;
    su.radial_size = 0;
}

gto_setup::~gto_setup()
{
    reset_gto_builder(*this);
}

// Sums the primitives into one radial value per contraction and returns the largest magnitude:
// values 0.2 and -0.5 return 0.5. For an l shell work[0] is the s part and work[1] the p part.
// work needs room for k values, which radial_size provides.
double comp_radial(double *work, const shell *s, double r2)
{
    int k = s->type == 3 ? 2 : s->ngc;
    for (int j = 0; j < k; ++j) work[j] = 0;
    for (int i = 0; i < s->nprim; ++i) {
        const double *row = s->basdat + (size_t)i * (k + 1);
        double g = s->prefact[i] * std::exp(-row[0] * r2);
        for (int j = 0; j < k; ++j) work[j] += row[1 + j] * g;
    }
    double m = 0;
    for (int j = 0; j < k; ++j)
        if (std::fabs(work[j]) > m) m = std::fabs(work[j]);
    return m;
}

int gto_fill_row(double *row, int type, const double *X, const double *Y, const double *Z)
{
    // The row of an l shell holds its p part; the s part is the radial value alone.
    if (type == 1 || type == 13) return -1;
    int n = shell_angular_row(row, type == 3 ? 2 : type, X, Y, Z);
    return n > 0 ? n : -1;
}

// Fills a row of angular values once and returns its largest magnitude. A maximum of 0 marks a row
// not yet filled, so the maxima must be zeroed whenever X, Y or Z change; otherwise the old row is
// used again. Types 2 and 3 share one filled row. A row whose values are all zero is simply
// computed again on the next call.
double comp_cterm(double table[11][28], double maxima[11], const double *X, const double *Y, const double *Z,
                  int type)
{
    if (type == 1) return 1;
    int r = gto_cterm_row(type);
    if (r < 0) return vp_fail("Gto comp_cterm: Gaussian type %d not yet implemented\n", type), 0.0;
    if (maxima[r] == 0) {
        int n = gto_fill_row(table[r], type, X, Y, Z);
        double m = 0;
        for (int f = 0; f < n; ++f)
            if (std::fabs(table[r][f]) > m) m = std::fabs(table[r][f]);
        maxima[r] = m;
    }
    // The s part of an l shell has angular factor 1, so its bound cannot be smaller: a row of 0.2,
    // -0.6, 0.1 gives 0.6 for type 2 but 1 for type 3.
    if (type == 3) return maxima[r] > 1 ? maxima[r] : 1;
    return maxima[r];
}

// Combines the radial values of comp_radial with the angular row filled by comp_cterm, so both
// must have run for the same point and shell type; only types 1 and 3 are handled without looking
// up a row.
double sum_gto(double table[11][28], const double *work, const double *coef, int type, int ngc, int nfirst)
{
    // nfirst counts from 1, so the shell's first coefficient is at nfirst - 1.
    int idx = nfirst - 1;
    if (type == 1) {
        double v = 0;
        for (int g = 0; g < ngc; ++g) v += coef[idx + g] * work[g];
        return v;
    }
    if (type == 3) {
        const double *A = table[0];
        // Four coefficients in a row: one for the s part with work[0], then three for the p part,
        // which share work[1]. ngc is not used here.
        return coef[idx] * work[0] +
               (A[0] * coef[idx + 1] + A[1] * coef[idx + 2] + A[2] * coef[idx + 3]) * work[1];
    }
    int r = gto_cterm_row(type);
    if (r < 0) return vp_fail("Gto sum_gto: Gaussian type %d not yet implemented\n", type), 0.0;
    int F = shell_size(type);
    double v = 0;
    for (int g = 0; g < ngc; ++g) {
        double s = 0;
        // Coefficients are grouped by contraction, with all F functions of one before the next:
        // with F = 3, function 2 of contraction 1 is at idx + 5.
        for (int f = 0; f < F; ++f) s += table[r][f] * coef[idx + g * F + f];
        v += work[g] * s;
    }
    return v;
}

}  // namespace velpoint
