// The far groups of the potential worker and their error budget.
#include "velpoint/pot_far_groups.h"

#include "velpoint/basis.h"
#include "velpoint/moldata.h"
#include "velpoint/pot_far.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace velpoint {
namespace potw {

// Where a far group's radius lies, by the pairs' offsets d from the centre
// and the distances c past which their Boys arguments are above
// far_core_argument: a pair joins the first tier with d + c and
// far_shift_ratio d within it. Each group's own radius is then what its pairs
// and its error bound give.
namespace {

const double kFarTiers[] = {1.5, 2.5, 4.0, 6.0, 9.0, 12.0, 16.0, 21.0, 28.0};
const int kFarTierCount = 9;
const double far_shift_ratio = 7.0;
// Grid points a degree's shell must hold per moment it adds, for the degree
// to pay (measured: caffeine's 60^3 box, 41 points per bohr^3, gains from
// degree 24, C33H68's 40^3 box, 5 per bohr^3, loses by it at 0, breaks even at 10).
const double far_points_per_term = 10.0;
// The error allowed to all expansions at one point together
// (far_error_total): each group's cut is proven at most far_error_total /
// groups at every point outside its radius (far_radius, the Poisson bound of
// pot_far.cpp), so all of them at most far_error_total. Where a group stands for its pairs the expansion
// holds their asymptotic form (their point multipoles) and each pair's remainder adds what the table gives
// beyond it (nothing past their end of the table, early_asymptotic): the two differ there from the pairs
// by the cut and rounding alone. Of the 1e-9 Eh/e the potential
// promises against the exact integrals (the whole table, no expansion), 5e-10 goes to the cuts, 2e-10 to the
// early asymptotic form (kAsymptoticError) and the rest is left to rounding (at most 2.6e-12 seen on the test
// grids).
const double kFarError = far_error_total;

}  // namespace

// Moves the Hermite pairs that far groups can take from herm into groups,
// by atom (the centres of the shells) and tier. A pair joins only where it
// is in range at every point of the grid, so that at no point the expansion
// holds a pair that the point loop would leave out.
void far_plan_groups(far_plan &plan, const hermite_list &herm, const workspace &w, const worker_sizes &s,
                     const shell *shells, int nshell)
{
    std::vector<const atomdata *> atoms;
    std::vector<double> centres;
    for (int i = 0; i < nshell; ++i) {
        bool seen = false;
        for (const atomdata *c : atoms) seen |= c == shells[i].center;
        if (seen) continue;
        const atomdata *c = shells[i].center;
        atoms.push_back(c);
        centres.insert(centres.end(), {c->x, c->y, c->z});
    }
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    const work_vector<double> *planes[3] = {&w.plane_xs, &w.plane_ys, &w.plane_zs};
    const int counts[3] = {s.nx, s.ny, s.nz};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < counts[k]; ++i) {
            lo[k] = std::fmin(lo[k], (*planes[k])[i]);
            hi[k] = std::fmax(hi[k], (*planes[k])[i]);
        }
    far_plan_groups(plan, herm, lo, hi, centres);
    // Points per bohr^3 (each plane standing for its spacing); a grid of one
    // plane along an axis has none to speak of and keeps the highest degrees.
    double volume = 1.0;
    for (int k = 0; k < 3; ++k)
        volume *= counts[k] > 1 ? (hi[k] - lo[k]) * counts[k] / (counts[k] - 1.0) : 0.0;
    if (volume > 0.0) plan.density = static_cast<double>(counts[0]) * counts[1] * counts[2] / volume;
}

void build_far_groups(std::vector<far_group> &groups, hermite_list &herm, const double lo[3],
                      const double hi[3], const std::vector<double> &centres)
{
    far_plan plan;
    far_plan_groups(plan, herm, lo, hi, centres);
    far_scratch s;
    for (int gi = 0; gi < far_plan_size(plan); ++gi) far_build_group(plan, herm, gi, s);
    far_finish_groups(groups, herm, plan);
}

namespace {

// The farthest corner of the box lo..hi from a point.
double farthest2(const double lo[3], const double hi[3], const double *p)
{
    double r2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double d = std::fmax(std::fabs(p[k] - lo[k]), std::fabs(p[k] - hi[k]));
        r2 += d * d;
    }
    return r2;
}

// Pair e of list from added at the end of list to, with its coefficients.
void add_pair(hermite_list &to, const hermite_list &from, const qentry &e)
{
    qentry c = e;
    c.h = to.coefficients.size();
    const int nh = hermite_count(e.ls);
    to.coefficients.insert(to.coefficients.end(), from.coefficients.begin() + e.h,
                           from.coefficients.begin() + e.h + nh);
    to.pairs.push_back(c);
}

}  // namespace

void far_plan_groups(far_plan &plan, const hermite_list &herm, const double lo[3], const double hi[3],
                     const std::vector<double> &centres)
{
    plan = far_plan();
    const int natoms = static_cast<int>(centres.size() / 3);
    if (natoms == 0 || herm.pairs.empty()) return;
    plan.centres = centres;
    for (int k = 0; k < 3; ++k) {
        plan.lo[k] = lo[k];
        plan.hi[k] = hi[k];
    }
    const int ng = natoms * kFarTierCount;
    plan.group_of.assign(herm.pairs.size(), -1);
    plan.reach.assign(ng, 0.0);
    plan.core.assign(ng, 0.0);
    for (size_t i = 0; i < herm.pairs.size(); ++i) {
        const qentry &e = herm.pairs[i];
        if (e.ls > far_pair_degree || e.s0 < farthest2(lo, hi, e.p)) continue;
        int a = 0;
        double d2 = HUGE_VAL;
        for (int c = 0; c < natoms; ++c) {
            const double *oc = centres.data() + 3 * static_cast<size_t>(c);
            const double dx = e.p[0] - oc[0], dy = e.p[1] - oc[1], dz = e.p[2] - oc[2];
            const double r2 = dx * dx + dy * dy + dz * dz;
            if (r2 < d2) d2 = r2, a = c;
        }
        const double d = std::sqrt(d2);
        // Strictly past the table: g (R - d)^2 > lim for every R beyond; and
        // g (R - d)^2 >= far_core_argument for every R from d + c on.
        const double b = std::sqrt(e.lim / e.g) * (1.0 + 1e-9) + 1e-12;
        const double c = std::sqrt(far_core_argument / e.g) * (1.0 + 1e-9) + 1e-12;
        for (int t = 0; t < kFarTierCount; ++t)
            if (d + c <= kFarTiers[t] && far_shift_ratio * d <= kFarTiers[t]) {
                const int gi = a * kFarTierCount + t;
                plan.group_of[i] = gi;
                plan.reach[gi] = std::fmax(plan.reach[gi], d + b);
                plan.core[gi] = std::fmax(plan.core[gi], d + c);
                break;
            }
    }
    // One group at a time through one expansion, so that its tables stay warm.
    plan.members.assign(ng, {});
    for (size_t i = 0; i < herm.pairs.size(); ++i)
        if (plan.group_of[i] >= 0) plan.members[plan.group_of[i]].push_back(i);
    int used = 0;
    for (int gi = 0; gi < ng; ++gi) used += plan.members[gi].empty() ? 0 : 1;
    plan.eps = kFarError / (used > 0 ? used : 1);
    plan.built.assign(ng, far_group());
    plan.kept.assign(ng, 0);
}

int far_plan_size(const far_plan &plan)
{
    return static_cast<int>(plan.members.size());
}

void far_build_group(far_plan &plan, const hermite_list &herm, int gi, far_scratch &s)
{
    if (plan.members[gi].empty()) return;
    const double eps = plan.eps;
    far_expansion ex;
    for (int k = 0; k < 3; ++k) ex.o[k] = plan.centres[3 * static_cast<size_t>(gi / kFarTierCount) + k];
    for (size_t i : plan.members[gi]) {
        const qentry &e = herm.pairs[i];
        far_add_bound(ex, e.p, std::sqrt(M_PI / (4.0 * e.g)), herm.coefficients.data() + e.h, e.ls, s);
    }
    // The degree the group needs to stand for its pairs from their cores on;
    // a group whose radius leaves no point of the grid outside keeps its
    // pairs in the common list.
    int deg = far_choose_degree(ex, eps, plan.core[gi]);
    // A degree takes (n + 1)(n + 2) / 2 more moments per pair than the one
    // below, and spares each pair its exact runs in the shell between their
    // radii: on a sparse grid (few points in that shell) the lower degree.
    double Rn = std::fmax(plan.core[gi], far_radius(ex, eps));
    while (deg > 0 && plan.density < HUGE_VAL) {
        ex.degree = deg - 1;
        const double r = far_radius(ex, eps);
        if (!std::isfinite(r)) break;
        const double Rl = std::fmax(plan.core[gi], r);
        const double shell = plan.density * (4.0 * M_PI / 3.0) * (Rl * Rl * Rl - Rn * Rn * Rn);
        if (shell >= far_points_per_term * (deg + 1) * (deg + 2) / 2) break;
        --deg;
        Rn = Rl;
    }
    ex.degree = deg;
    const double R = Rn;
    if (!(R * R < farthest2(plan.lo, plan.hi, ex.o))) return;
    for (size_t i : plan.members[gi]) {
        const qentry &e = herm.pairs[i];
        far_add_moments(ex, e.p, std::sqrt(M_PI / (4.0 * e.g)), herm.coefficients.data() + e.h, e.ls);
    }
    far_group &g = plan.built[gi];
    for (int k = 0; k < 3; ++k) g.o[k] = ex.o[k];
    g.r2 = R * R;
    g.reach2 = plan.reach[gi] * plan.reach[gi];
    g.bound = eps;
    g.degree = ex.degree;
    g.q.resize(far_coefficient_count(g.degree));
    far_polynomial(ex, g.q.data(), s);
    // The radii of the lower cuts, never inside R.
    g.degree_r2.assign(g.degree + 1, HUGE_VAL);
    g.degree_r2[g.degree] = g.r2;
    for (int n = g.degree - 1; n >= 0; --n) {
        ex.degree = n;
        const double r = far_radius(ex, eps);
        if (!std::isfinite(r)) break;
        const double rn = std::fmax(r, R);
        g.degree_r2[n] = std::fmax(rn * rn, g.degree_r2[n + 1]);
    }
    // The group's own copy of its pairs, in the order of herm.
    g.pairs.pairs.reserve(plan.members[gi].size());
    for (size_t i : plan.members[gi]) add_pair(g.pairs, herm, herm.pairs[i]);
    plan.kept[gi] = 1;
}

void far_take_groups(std::vector<far_group> &groups, far_plan &plan)
{
    for (int gi = 0; gi < far_plan_size(plan); ++gi)
        if (plan.kept[gi]) groups.push_back(std::move(plan.built[gi]));
}

void far_rest_pairs(hermite_list &herm, const far_plan &plan)
{
    if (far_plan_size(plan) == 0) return;
    hermite_list rest;
    rest.pairs.reserve(herm.pairs.size());
    rest.coefficients.reserve(herm.coefficients.size());
    for (size_t i = 0; i < herm.pairs.size(); ++i) {
        const int gi = plan.group_of[i];
        if (gi < 0 || !plan.kept[gi]) add_pair(rest, herm, herm.pairs[i]);
    }
    herm = std::move(rest);
}

void far_finish_groups(std::vector<far_group> &groups, hermite_list &herm, far_plan &plan)
{
    far_take_groups(groups, plan);
    far_rest_pairs(herm, plan);
    plan = far_plan();
}

namespace {

// The remainders of group g's pairs (the i-th of its centre) at the points
// t0..t0+n-1 of a chunk outside its radius (depth above i) and inside its
// pairs' reach; a pair whose reach misses the box of those points adds
// nothing to any of them (each coordinate difference is at least the box's).
void remainder_points(workspace &w, hrun &r, const far_group &g, const hrun_fn *remainders, const int *depth,
                      const double *dist2, const double *cx, const double *cy, const double *cz, double *v,
                      int t0, int n, int i)
{
    int nout = 0;
    double bk[6] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int p = t0; p < t0 + n; ++p)
        if (depth[p] > i && dist2[p] <= g.reach2) {
            w.inside[nout] = p;
            w.inside_x[nout] = cx[p];
            w.inside_y[nout] = cy[p];
            w.inside_z[nout] = cz[p];
            w.inside_v[nout] = v[p];
            const double c[3] = {cx[p], cy[p], cz[p]};
            for (int d = 0; d < 3; ++d) {
                bk[d] = c[d] < bk[d] ? c[d] : bk[d];
                bk[3 + d] = c[d] > bk[3 + d] ? c[d] : bk[3 + d];
            }
            ++nout;
        }
    if (nout == 0) return;
    for (const qentry &e : g.pairs.pairs) {
        double d2 = 0.0;
        for (int d = 0; d < 3; ++d) {
            const double below = bk[d] - e.p[d], above = e.p[d] - bk[3 + d];
            const double out = below > 0.0 ? below : above > 0.0 ? above : 0.0;
            d2 += out * out;
        }
        if (e.g * d2 > e.lim) continue;
        run_pair(r, g.pairs, e, remainders, w.inside_x.data(), w.inside_y.data(), w.inside_z.data(),
                 w.inside_v.data(), nout);
    }
    for (int k = 0; k < nout; ++k) v[w.inside[k]] = w.inside_v[k];
}

// The coefficients of q (degree n, far_eval's order) added into dst (degree D >= n, the same order).
// Both orders take the powers (a, b, c) with a, then b, then c falling, so
// the terms of q come in dst's order as the ones of degree at most n; each
// other term of dst takes a zero (as it always has: a -0 becomes +0).
void add_polynomial(std::vector<double> &dst, int D, const std::vector<double> &q, int n)
{
    int k = 0, kq = 0;
    for (int a = D; a >= 0; --a)
        for (int b = D - a; b >= 0; --b)
            for (int c = D - a - b; c >= 0; --c) dst[k++] += a + b + c <= n ? q[kq++] : 0.0;
}

}  // namespace

// The centres of the groups (which share a centre: groups of one atom are
// made one after another), each with its cumulative sums.
void build_far_centres(std::vector<far_centre> &centres, const std::vector<far_group> &groups)
{
    far_centre_list(centres, groups);
    for (far_centre &c : centres) far_centre_sums(c, groups);
}

void far_centre_list(std::vector<far_centre> &centres, const std::vector<far_group> &groups)
{
    for (size_t i = 0; i < groups.size(); ++i) {
        const far_group &g = groups[i];
        if (centres.empty() || centres.back().o[0] != g.o[0] || centres.back().o[1] != g.o[1] ||
            centres.back().o[2] != g.o[2]) {
            centres.emplace_back();
            std::memcpy(centres.back().o, g.o, sizeof g.o);
        }
        centres.back().members.push_back(static_cast<int>(i));
    }
}

void far_centre_sums(far_centre &c, const std::vector<far_group> &groups)
{
    std::stable_sort(c.members.begin(), c.members.end(),
                     [&](int x, int y) { return groups[x].r2 < groups[y].r2; });
    int D = 0;
    std::vector<double> sum;
    for (int m : c.members) {
        const far_group &g = groups[m];
        if (g.degree > D || sum.empty()) {
            // Widen the sum so far to the new degree.
            std::vector<double> wider(far_coefficient_count(std::max(D, g.degree)), 0.0);
            if (!sum.empty()) add_polynomial(wider, std::max(D, g.degree), sum, D);
            D = std::max(D, g.degree);
            sum.swap(wider);
        }
        add_polynomial(sum, D, g.q, g.degree);
        // The ladder of the first members: from degree D down, each cut
        // where all of them are within their bounds; a lower cut at the
        // same radius takes the place of the higher one.
        std::vector<far_rung> ladder;
        ladder.push_back({D, g.r2});
        const size_t k = c.ladders.size() + 1;
        for (int n = D - 1; n >= 0; --n) {
            double r2 = 0.0;
            for (size_t i = 0; i < k; ++i) {
                const far_group &gi = groups[c.members[i]];
                r2 = std::fmax(r2, gi.degree_r2[std::min(n, gi.degree)]);
            }
            if (!(r2 < HUGE_VAL)) break;
            if (r2 <= ladder.back().r2) ladder.pop_back();
            ladder.push_back({n, r2});
        }
        std::reverse(ladder.begin(), ladder.end());
        c.ladders.push_back(std::move(ladder));
        c.degrees.push_back(D);
        c.sums.push_back(sum);
    }
}

// The far groups at the points b0..b0+bn-1, in chunks of up to kFarChunk
// points and centre by centre: at each point the sum of the expansions of the
// groups whose radius it is outside (cut at the lowest degree its distance
// allows) and their pairs' remainders where it is inside their reach, the
// pairs of the others (gathered tile by tile, so that the point loops run
// over them alone). A point the fit does not use (far away) takes
// neither, as no pair reaches it. Each point takes its centres in turn, and
// each centre's sum before its pairs, whatever the chunk, tile or worker.
// Gives the count of points the expansions took (a point once for each group).
long far_block(workspace &w, const std::vector<far_group> &groups, const std::vector<far_centre> &centres,
               const hrun_fn *runs, const hrun_fn *remainders, far_field_fn far_field, double *values, int b0,
               int bn)
{
    hrun r = tile_rows(w, far_field);
    long taken = 0;
    std::vector<int> first, count, place, depth;
    std::vector<double> dist2;
    for (int c0 = b0; c0 < b0 + bn; c0 += kFarChunk) {
        const int cn = (b0 + bn - c0 < kFarChunk) ? b0 + bn - c0 : kFarChunk;
        const double *cx = w.point_x + c0, *cy = w.point_y + c0, *cz = w.point_z + c0;
        double *v = values + c0;
        for (const far_centre &c : centres) {
            const int K = static_cast<int>(c.members.size());
            // Each point's sum as a key: the rungs of ladder k - 1 follow those
            // of the ladders before; -1 for none.
            first.assign(K + 1, 0);
            for (int k = 1; k <= K; ++k) first[k] = first[k - 1] + static_cast<int>(c.ladders[k - 1].size());
            count.assign(first[K] + 1, 0);
            int *key = w.far_key.data();
            depth.resize(cn);
            dist2.resize(cn);
            for (int p = 0; p < cn; ++p) {
                const double dx = c.o[0] - cx[p], dy = c.o[1] - cy[p], dz = c.o[2] - cz[p];
                const double d2 = dx * dx + dy * dy + dz * dz;
                dist2[p] = d2;
                int k = -1, q = -1;
                if (cx[p] < 1e100) {
                    k = 0;
                    while (k < K && d2 >= groups[c.members[k]].r2) ++k;
                    taken += k;
                    if (k > 0) {
                        // The lowest rung whose radius the point is outside
                        // (the last one's is the k-th group's; the radii
                        // fall along the ladder), by halving.
                        const std::vector<far_rung> &lad = c.ladders[k - 1];
                        int j = 0, top = static_cast<int>(lad.size()) - 1;
                        while (j < top) {
                            const int mid = (j + top) / 2;
                            if (d2 < lad[mid].r2)
                                j = mid + 1;
                            else
                                top = mid;
                        }
                        q = first[k - 1] + j;
                        ++count[q];
                    }
                }
                depth[p] = k;
                key[p] = q;
            }
            // The points of each cut sum gathered (in their order), so that no
            // lane of the polynomials runs for a point of another (each lane's
            // sums are its own: the same numbers wherever the point lies).
            place.assign(first[K] + 1, 0);
            for (int q = 1; q <= first[K]; ++q) place[q] = place[q - 1] + count[q - 1];
            int *order = w.inside.data();
            for (int p = 0; p < cn; ++p)
                if (key[p] >= 0) order[place[key[p]]++] = p;
            int start = 0;
            for (int k = 1; k <= K; ++k)
                for (size_t j = 0; j < c.ladders[k - 1].size(); ++j) {
                    const int nk = count[first[k - 1] + static_cast<int>(j)];
                    if (nk == 0) continue;
                    const far_rung &fr = c.ladders[k - 1][j];
                    for (int i = 0; i < nk; ++i) {
                        const int p = order[start + i];
                        w.inside_x[i] = cx[p];
                        w.inside_y[i] = cy[p];
                        w.inside_z[i] = cz[p];
                        w.inside_v[i] = v[p];
                        w.outside[i] = 1;
                    }
                    far_eval_points_cut(c.sums[k - 1].data(), c.degrees[k - 1], fr.degree, c.o,
                                        w.inside_x.data(), w.inside_y.data(), w.inside_z.data(),
                                        w.outside.data(), w.inside_v.data(), nk);
                    for (int i = 0; i < nk; ++i) v[order[start + i]] = w.inside_v[i];
                    start += nk;
                }
            // Group i's pairs at the points not outside its radius, and their
            // remainders at the points outside it but inside its reach, tile
            // by tile.
            for (int t0 = 0; t0 < cn; t0 += kTile) {
                const int n = (cn - t0 < kTile) ? cn - t0 : kTile;
                // The least and largest depth and the least distance of the
                // tile's points: which groups have exact points, which remainders.
                int lo = K, hi = -1;
                double near2 = HUGE_VAL;
                for (int p = t0; p < t0 + n; ++p) {
                    if (depth[p] < 0) continue;
                    lo = depth[p] < lo ? depth[p] : lo;
                    hi = depth[p] > hi ? depth[p] : hi;
                    near2 = dist2[p] < near2 ? dist2[p] : near2;
                }
                for (int i = 0; i < K; ++i) {
                    const far_group &g = groups[c.members[i]];
                    if (i < hi && near2 <= g.reach2)
                        remainder_points(w, r, g, remainders, depth.data(), dist2.data(), cx, cy, cz, v, t0,
                                         n, i);
                    if (i < lo) continue;
                    int nin = 0;
                    for (int p = t0; p < t0 + n; ++p)
                        if (depth[p] >= 0 && depth[p] <= i) {
                            w.inside[nin] = p;
                            w.inside_x[nin] = cx[p];
                            w.inside_y[nin] = cy[p];
                            w.inside_z[nin] = cz[p];
                            w.inside_v[nin] = v[p];
                            ++nin;
                        }
                    if (nin == 0) continue;
                    for (const qentry &e : g.pairs.pairs)
                        run_pair(r, g.pairs, e, runs, w.inside_x.data(), w.inside_y.data(), w.inside_z.data(),
                                 w.inside_v.data(), nin);
                    for (int k = 0; k < nin; ++k) v[w.inside[k]] = w.inside_v[k];
                }
            }
        }
    }
    return taken;
}

}  // namespace potw
}  // namespace velpoint
