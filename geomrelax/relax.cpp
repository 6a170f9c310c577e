// Quasi-Newton optimizer, progress protocol and the matrix inversion.
#include "geomrelax/geomrelax.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// GCC builds the marked loops for several x86-64 vector widths and picks one
// when the program loads; elsewhere they are built once for the target. Not
// under ThreadSanitizer: the loader runs the choosing code before its runtime
// is up, and the program dies at start.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define GR_WIDE_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define GR_WIDE_VECTORS
#endif

namespace geomrelax {

namespace {
constexpr double ANG_TO_BOHR = 1.8897268777743552;
constexpr double BOHR_TO_ANG = 0.529177;
constexpr double KCAL_TO_HARTREE = 0.0015936;

void to_bohr(int m, double *x)
{
    for (int i = 0; i < m; ++i) x[i] *= ANG_TO_BOHR;
}
void to_ang(int m, double *x)
{
    for (int i = 0; i < m; ++i) x[i] *= BOHR_TO_ANG;
}

void cycle_line(ff_streams &io, int cycle, double e, double rms)
{
    char c[32], f1[64], f2[64];
    ff_fmt_i(c, 4, cycle);
    ff_fmt_f(f1, 16, 9, e);
    ff_fmt_f(f2, 8, 5, rms);
    char line[256];
    std::snprintf(line, sizeof line, "**  %s  Energy:%s   RMSG:%s", c, f1, f2);
    ff_out(io, line);
}

void coord_lines(ff_streams &io, char mark, int n, const double *x)
{
    char line[64];
    line[0] = mark;
    for (int i = 0; i < n; ++i) {
        ff_fmt_f(line + 1, 16, 10, x[3 * i]);
        ff_fmt_f(line + 17, 16, 10, x[3 * i + 1]);
        ff_fmt_f(line + 33, 16, 10, x[3 * i + 2]);
        ff_out(io, line);
    }
    ff_out_flush(io);
}

void detail_cycle(ff_streams &io, int cycle, double e, double rms)
{
    char c[32], f1[64], f2[64], line[256];
    ff_fmt_i(c, 4, cycle);
    ff_fmt_f(f1, 18, 9, e);
    ff_fmt_f(f2, 10, 5, rms);
    ff_unit8(io, "");
    std::snprintf(line, sizeof line, " ** Cycle:%s  Energy:%s   RMSG:%s", c, f1, f2);
    ff_unit8(io, line);
}

void detail_walk(ff_streams &io, int count, double e)
{
    char c[32], f1[64], line[256];
    ff_fmt_i(c, 4, count);
    ff_fmt_f(f1, 18, 9, e);
    ff_unit8(io, "");
    std::snprintf(line, sizeof line, "   line search step:%s  Energy:%s", c, f1);
    ff_unit8(io, line);
}

int cycle_limit(ff_streams &io, int cycle)
{
    char line[96];
    std::snprintf(line, sizeof line, "*** GEOMRELAX Cycle Limit Reached in Cycle %d ***", cycle);
    ff_out(io, line);
    ff_out_flush(io);
    return FF_STOP_CYCLES;
}

void detail_atoms(ff_streams &io, int n, const double *x)
{
    char num[340];
    for (int i = 0; i < n; ++i) {
        // A free-format record: its leading blank, then each number after a
        // blank ("%.10f", whole however long).
        std::string line = " ";
        for (int k = 0; k < 3; ++k) {
            std::snprintf(num, sizeof num, "%.10f", x[3 * i + k]);  // (any double fits)
            line += ' ';
            line += num;
        }
        ff_unit8(io, line.c_str());
    }
}
// A result is reported only with its detail file whole and no two atoms on
// one point: such a pair has no direction between them, so no force parts
// them when nothing else moves them, and the run would end "converged"
// (in the first cycle, at the input itself).
int check_result(ff_streams &io, int n, const double *x)
{
    if (int st = ff_check_detail(io)) return st;
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j)
            if (x[3 * i] == x[3 * j] && x[3 * i + 1] == x[3 * j + 1] && x[3 * i + 2] == x[3 * j + 2])
                return nerror(io, 10, "Force Field module", "Two Atoms on one Point", j + 1, i + 1);
    return 0;
}
}  // namespace

long ff_layout(double *work, int n, int nb, int nt, int ni, int jobtype, ff_work_areas &a)
{
    long m = 3L * n, nn = (long)n * n;
    double *p = work;
    auto take = [&p](long words) {
        double *q = p;
        p += words;
        return q;
    };
    a.force = take(m);
    a.dist = take(nn);
    a.rpar = take(nn);
    a.kpar = take(nn);
    a.bl = {take(nb), take(nb), take(nb), take(nb), take(nb), take(nb), take(nb), take(nb)};
    a.tl = {take(nt), take(nt), take(nt), take(nt), take(nt), take(nt), take(nt)};
    a.il = {take(ni), take(ni), take(ni), take(ni), take(ni), take(ni), take(ni), take(ni)};
    a.prev_force = take(m);
    a.step = take(m);
    a.hinv = take(m * m);
    a.hcopy = p;
    long need = 9L * n + 12L * nn + 8L * nb + 7L * nt + 8L * ni;
    if (jobtype == 1) need += 9L * nn;
    return need;
}

namespace {

// The inverse-Hessian update of a BFGS step, in the rank-2 form
// H(k, j) += s(k) a(j) + hy(k) b(j), kept until the next step's pass over H
// applies it column by column just before the column is read: one pass per
// cycle that reads and writes the large matrix once, instead of one pass to
// read it and another to update it.  Also the scratch vectors of a step, so
// that a cycle allocates nothing.
struct bfgs_state {
    bool held = false;
    std::vector<double> s, a, hy, b;
    std::vector<double> y, hf, hy_next;
    void size(int m)
    {
        for (std::vector<double> *v : {&s, &a, &hy, &b, &y, &hf, &hy_next})
            if (v->size() != (size_t)m) v->assign((size_t)m, 0.0);
    }
    // Applies a held update to all of H (the lower triangle).
    void apply(int m, double *H)
    {
        if (!held) return;
        for (int j = 0; j < m; ++j) {
            const double aj = a[(size_t)j], bj = b[(size_t)j];
            const double *sp = s.data(), *hyp = hy.data();
            double *colj = H + (size_t)j * m;
            for (int k = j; k < m; ++k) colj[k] = colj[k] + sp[k] * aj + hyp[k] * bj;
        }
        held = false;
    }
};

// Eight doubles that the compiler keeps in as many vector registers as the
// machine needs: the same lanes, and so the same sums, at any width.
typedef double lanes __attribute__((vector_size(64)));
// The same, read and written at any double's address.
typedef double lanes_at __attribute__((vector_size(64), aligned(8), may_alias));
#define LANES(p) (*reinterpret_cast<lanes_at *>(p))
#define CLANES(p) (*reinterpret_cast<const lanes_at *>(p))

// The pass over H's lower triangle, a column at a time: the held update
// H(k, j) += s(k) a(j) + hy(k) b(j) is brought into the column, then the
// column's parts of H y and H F are added (both an axpy down the column and,
// for the mirrored upper triangle, a dot product into the diagonal row).
// The dot products run in eight fixed lanes added in a fixed order, so the
// sums are the same whatever vector width the machine offers; the wider
// builds of this one function are picked at load time.
GR_WIDE_VECTORS
void hessian_pass(int m, double *__restrict H, const double *__restrict hs, const double *__restrict ha,
                  const double *__restrict hh, const double *__restrict hb, const double *__restrict y,
                  const double *__restrict F, double *__restrict hy, double *__restrict hf)
{
    for (int r = 0; r < m; ++r) hy[r] = hf[r] = 0.0;
    for (int i = 0; i < m; ++i) {
        double *__restrict col = H + (size_t)i * m;
        const double yi = y[i], fi = F[i], ai = ha[i], bi = hb[i];
        col[i] = col[i] + hs[i] * ai + hh[i] * bi;
        lanes ly = {}, lf = {};
        int r = i + 1;
        for (; r + 8 <= m; r += 8) {
            const lanes h = CLANES(col + r) + CLANES(hs + r) * ai + CLANES(hh + r) * bi;
            LANES(col + r) = h;
            LANES(hy + r) = CLANES(hy + r) + h * yi;
            LANES(hf + r) = CLANES(hf + r) + h * fi;
            ly += h * CLANES(y + r);
            lf += h * CLANES(F + r);
        }
        double ay = col[i] * yi, af = col[i] * fi;
        for (; r < m; ++r) {
            const double h = col[r] + hs[r] * ai + hh[r] * bi;
            col[r] = h;
            hy[r] += h * yi;
            hf[r] += h * fi;
            ay += h * y[r];
            af += h * F[r];
        }
        ay += ((ly[0] + ly[1]) + (ly[2] + ly[3])) + ((ly[4] + ly[5]) + (ly[6] + ly[7]));
        af += ((lf[0] + lf[1]) + (lf[2] + lf[3])) + ((lf[4] + lf[5]) + (lf[6] + lf[7]));
        hy[i] += ay;
        hf[i] += af;
    }
}

void bfgs_step_held(ff_streams &io, int m, int print, const double *F, const double *prev_force, double *H,
                    double *s, bfgs_state &st)
{
    st.size(m);
    double *y = st.y.data(), *hf = st.hf.data();
    for (int i = 0; i < m; ++i) y[i] = F[i] - prev_force[i];
    double sy = vec_dot(m, y, s);
    if (sy < 1e-8) {
        if (print > 0) {
            ff_unit8(io, "**WARNING** Hereditary positive definiteness endangered");
            ff_unit8(io, " Reinitializing Hessian");
            ff_unit8(io, " Taking Steepest Descent Step");
        }
        for (int i = 0; i < m; ++i) s[i] = -F[i];
        double len = std::sqrt(vec_dot(m, s, s));
        if (len > 0.3) vec_scale(m, 0.3 / len, s);
        set_identity(m, 1.0, H);
        st.held = false;
        return;
    }
    // H is symmetric and only its lower triangle (row >= column) is read and
    // updated here: the matrix is large and the passes over it are what a
    // cycle costs, so one pass over half of it brings the held update in and
    // gives H y and H F together.  The new products go to fresh vectors while
    // the held update's own vectors are still being read.
    if (!st.held) {
        // no update to bring in: its terms are zeros and leave H as it is
        st.a.assign((size_t)m, 0.0);
        st.b.assign((size_t)m, 0.0);
    }
    hessian_pass(m, H, st.s.data(), st.a.data(), st.hy.data(), st.b.data(), y, F, st.hy_next.data(), hf);
    st.held = false;
    st.hy.swap(st.hy_next);
    const double *hy = st.hy.data();
    double d = vec_dot(m, y, hy);
    if (d != 0.0) {
        // BFGS update of the inverse Hessian,
        // H += s s'/sy - Hy Hy'/d + d u u', u = s/sy - Hy/d.
        // Multiplied out, the Hy Hy' parts cancel and what is left has rank 2:
        // H += c s s' - (s Hy' + Hy s')/sy, c = (sy + d)/sy^2; element (k, j)
        // gains s(k) a(j) + Hy(k) b(j) with a = c s - Hy/sy, b = -s/sy.  The
        // same matrix in two products per element instead of six, and without
        // the cancellation of the two large Hy Hy' terms.
        const double isy = 1.0 / sy, c = (sy + d) * isy * isy;
        for (int j = 0; j < m; ++j) {
            st.s[(size_t)j] = s[j];
            st.a[(size_t)j] = s[j] * c - hy[j] * isy;
            st.b[(size_t)j] = -s[j] * isy;
        }
        st.held = true;
        double sf = vec_dot(m, s, F), hyf = vec_dot(m, hy, F);
        // The updated matrix times F, from the same terms.
        for (int j = 0; j < m; ++j) hf[j] += s[j] * (c * sf - hyf * isy) - hy[j] * (sf * isy);
    }
    // s := -H F, capped at 0.3 bohr.
    for (int j = 0; j < m; ++j) s[j] = -hf[j];
    double len = std::sqrt(vec_dot(m, s, s));
    if (len > 0.3) vec_scale(m, 0.3 / len, s);
}

}  // namespace

void bfgs_step(ff_streams &io, int m, int print, const double *F, const double *prev_force, double *H,
               double *s)
{
    bfgs_state st;
    bfgs_step_held(io, m, print, F, prev_force, H, s, st);
    st.apply(m, H);
}

void lu_decompose(double *A, int m, double *scale, int *pivots, int &parity, int &failure)
{
    auto a = [A, m](int i, int j) -> double & { return A[(size_t)j * m + i]; };
    parity = 1;
    for (int i = 0; i < m; ++i) {
        double big = 0.0;
        for (int j = 0; j < m; ++j) big = std::max(big, std::fabs(a(i, j)));
        if (big < 1e-20) {
            failure = -1;
            return;
        }
        scale[i] = 1.0 / big;
    }
    for (int j = 0; j < m; ++j) {
        for (int i = 0; i < j; ++i) {
            double sum = a(i, j);
            for (int k = 0; k < i; ++k) sum -= a(i, k) * a(k, j);
            a(i, j) = sum;
        }
        double big = 0.0;
        int imax = j;
        for (int i = j; i < m; ++i) {
            double sum = a(i, j);
            for (int k = 0; k < j; ++k) sum -= a(i, k) * a(k, j);
            a(i, j) = sum;
            double t = scale[i] * std::fabs(sum);
            if (t >= big) {
                big = t;
                imax = i;
            }
        }
        if (imax != j) {
            for (int k = 0; k < m; ++k) std::swap(a(imax, k), a(j, k));
            parity = -parity;
            scale[imax] = scale[j];
        }
        pivots[j] = imax + 1;
        if (a(j, j) == 0.0) a(j, j) = 1e-20;
        if (j < m - 1) {
            double inv = 1.0 / a(j, j);
            for (int i = j + 1; i < m; ++i) a(i, j) *= inv;
        }
    }
    failure = 0;
}

void lu_solve(const double *A, int m, const int *pivots, double *b)
{
    auto a = [A, m](int i, int j) { return A[(size_t)j * m + i]; };
    int first = -1;
    for (int i = 0; i < m; ++i) {
        int ip = pivots[i] - 1;
        double sum = b[ip];
        b[ip] = b[i];
        if (first >= 0)
            for (int j = first; j < i; ++j) sum -= a(i, j) * b[j];
        else if (sum != 0.0)
            first = i;
        b[i] = sum;
    }
    for (int i = m - 1; i >= 0; --i) {
        double sum = b[i];
        for (int j = i + 1; j < m; ++j) sum -= a(i, j) * b[j];
        b[i] = sum / a(i, i);
    }
}

void invert_matrix(double *A, int m, double *scale, int *pivots, double *inverse, int &failure)
{
    int parity = 0;
    lu_decompose(A, m, scale, pivots, parity, failure);
    if (failure != 0) return;
    set_identity(m, 1.0, inverse);
    for (int j = 0; j < m; ++j) lu_solve(A, m, pivots, inverse + (size_t)j * m);
}

void print_matrix6(ff_streams &io, int cols1, int rows, int cols2, const double *A)
{
    int k = std::min(cols1, cols2);
    char f[64];
    for (int start = 0; start < k; start += 6) {
        int end = std::min(start + 6, k);
        ff_unit8(io, "");
        ff_unit8(io, "");
        for (int i = 0; i < rows; ++i) {
            std::string line = " ";
            for (int j = start; j < end; ++j) {
                ff_fmt_f(f, 12, 6, A[(size_t)j * rows + i]);
                line += f;
            }
            ff_unit8(io, line.c_str());
        }
    }
}

int relax_geometry(ff_streams &io, int n, int &jobtype, int nb, int nt, int ni, double vdwc, double gtol,
                   double etol, int nsteps, int print, double *x, const int *conn, const int *types,
                   ff_work_areas &a, int &cycle)
{
    const int m = 3 * n;
    double prev_energy = 0.0;
    int walk_count = 0;
    bool sd_flag = false;
    double *F = a.force, *s = a.step, *H = a.hinv;
    std::vector<int> pivots;
    bfgs_state bfgs;
    for (;;) {
        double E = 0.0;
        int status = 0;
        uff_eval(io, n, jobtype, nb, nt, ni, vdwc, print, x, conn, types, a.dist, a.rpar, a.kpar, a.bl, a.tl,
                 a.il, a.prev_force, E, F, a.hinv, cycle, status);
        if (status) return status;
        to_bohr(m, x);
        E *= KCAL_TO_HARTREE;
        double fnorm = std::sqrt(vec_dot(m, F, F));
        double rms = fnorm / std::sqrt((double)m);
        if (print > 0) detail_cycle(io, cycle, E, rms);
        if (0.1 * gtol > rms) {
            if (int st = check_result(io, n, x)) return st;
            to_ang(m, x);
            cycle_line(io, cycle, E, rms);
            coord_lines(io, '!', n, x);
            return 0;
        }
        if (cycle == 1) {
            sd_flag = true;
            bfgs.held = false;
            if (jobtype == 1) {
                jobtype = 0;
                vec_copy(m * m, a.hinv, a.hcopy);
                int failure = 0;
                pivots.assign((size_t)m, 0);
                invert_matrix(a.hcopy, m, a.step, pivots.data(), a.hinv, failure);
                if (failure != 0) {
                    if (print > 0) ff_record(io, "**Matrix Inversion Failed**  Switching to Unit Hessian");
                    set_identity(m, 1.0, H);
                }
            } else {
                set_identity(m, 1.0, H);
            }
        }
        if (fnorm > 0.3 && walk_count != 1) {
            // Steepest-descent walk in trial steps of 0.3 bohr. A walk too
            // counts toward the cycle limit: cycles that only walk would
            // otherwise go on without one.
            if (cycle >= nsteps) return cycle_limit(io, cycle);
            sd_flag = true;
            for (int i = 0; i < m; ++i) s[i] = -(0.3 / fnorm) * F[i];
            double walk_e = E;
            walk_count = 0;
            for (;;) {
                for (int i = 0; i < m; ++i) x[i] -= s[i];
                to_ang(m, x);
                ++walk_count;
                double et = 0.0;
                uff_energy(io, n, vdwc, print, x, types, conn, a.dist, a.rpar, a.kpar, a.bl, a.tl, a.il, et);
                to_bohr(m, x);
                et *= KCAL_TO_HARTREE;
                if (print > 0) detail_walk(io, walk_count, et);
                if (et < walk_e) {
                    walk_e = et;
                    if (walk_count < FF_WALK_TRIALS) continue;
                    break;  // still going down: the next cycle goes on from here
                }
                for (int i = 0; i < m; ++i) x[i] += s[i];
                break;
            }
            to_ang(m, x);
            continue;
        }
        if (sd_flag) {
            if (fnorm > 0.3)
                for (int i = 0; i < m; ++i) s[i] = -(0.3 / fnorm) * F[i];
            else
                for (int i = 0; i < m; ++i) s[i] = -F[i];
            sd_flag = false;
        } else {
            bfgs_step_held(io, m, print, F, a.prev_force, H, s, bfgs);
        }
        bool converged = gtol > rms && etol > prev_energy - E && prev_energy > E;
        if (!converged) {
            if (cycle >= nsteps) return cycle_limit(io, cycle);
            for (int i = 0; i < m; ++i) x[i] -= s[i];
            vec_copy(m, F, a.prev_force);
            prev_energy = E;
        }
        to_ang(m, x);
        if (print > 3) detail_atoms(io, n, x);
        if (converged)
            if (int st = check_result(io, n, x)) return st;
        cycle_line(io, cycle, E, rms);
        coord_lines(io, '@', n, x);
        if (converged) {
            cycle_line(io, cycle, E, rms);
            coord_lines(io, '!', n, x);
            return 0;
        }
    }
}

}  // namespace geomrelax
