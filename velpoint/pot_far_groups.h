// The far groups of the potential worker: Hermite pairs summed into
// expansions about the atoms (pot_far.h), with the error budget they share,
// and their sums at a block of points.
#ifndef VELPOINT_POT_FAR_GROUPS_H
#define VELPOINT_POT_FAR_GROUPS_H

#include "velpoint/pot_hermite.h"
#include "velpoint/pot_workspace.h"

#include <cmath>
#include <vector>

namespace velpoint {

struct shell;

namespace potw {

// Hermite pairs summed into one expansion about their centre O (pot_far.h),
// their point multipoles: the pairs themselves at the points inside a
// distance of O, and from it on the expansion plus each pair's remainder
// (its exact share less its multipole, remainder_tile), which is nothing
// wherever the pair's Boys argument is past its table, so it is run only at
// the points inside reach2. The distance is where the expansion's cut is
// within bound, and never where a pair's argument could be below
// far_core_argument (the multipole and the remainder cancel close to P).
struct far_group {
    double o[3];
    int degree;
    double r2;      // squared distance from which the expansion stands for the pairs
    double reach2;  // squared distance past which no pair's remainder is left
    double bound;   // its share of far_error_total: its cut is within it wherever it stands
    // Per degree n up to degree, the squared distance from which the
    // expansion cut at n is within bound too (HUGE_VAL where none is; the cut
    // falls with the distance, so farther points need fewer terms); r2 at degree.
    std::vector<double> degree_r2;
    std::vector<double> q;
    hermite_list pairs;
};

// A sum of expansions cut at a degree, for the points from r2 on.
struct far_rung {
    int degree;
    double r2;
};

// The far groups of one centre, by radius (smallest first), and their sums:
// a point outside the radii of the first k groups (and so of no other, the
// radii growing) takes the sum of their k expansions as one polynomial, and
// the pairs of the others. The sum of the cut expansions is the same function
// as the expansions one by one (to rounding), so each group's bound holds as
// it is. The sum is taken cut at several degrees, ladders[k - 1] from the
// lowest (for the farthest points) to the largest of the groups' degrees (at
// the radius of the k-th group): a rung cut at n stands where every group's
// expansion cut at n (or at its own degree, if lower) is within its bound.
struct far_centre {
    double o[3];
    std::vector<int> members;  // indices into the groups
    std::vector<int> degrees;  // of sums[k - 1]: the largest of the first k groups'
    std::vector<std::vector<double>> sums;
    std::vector<std::vector<far_rung>> ladders;
};

// The error allowed to all expansions at one point together (Eh/e), shared
// out among the groups.
const double far_error_total = 5e-10;

// The least Boys argument g |P - C|^2 of a group's pair at a point where the
// group's expansion stands: closer to P its multipole grows as x^-(m+1/2)
// in order m while the exact rows stay finite, and the two cancel.
const double far_core_argument = 2.0;

// Moves the Hermite pairs that far groups can take from herm into groups,
// for a grid within the box lo..hi and groups about the given centres (x, y,
// z of each, no two the same): far_plan_groups, far_build_group for every
// group, far_finish_groups.
void build_far_groups(std::vector<far_group> &groups, hermite_list &herm, const double lo[3],
                      const double hi[3], const std::vector<double> &centres);

// The same in three steps, so that workers can build the groups side by side:
// which pairs go to which group and each group's share of the budget; each
// group's expansion and its copy of its pairs (any order, one worker a group:
// each writes its own entry); then the groups in order, and herm left with
// the pairs of none (far_finish_groups, or its two halves, which read apart
// from each other: far_take_groups, then far_rest_pairs before the plan goes).
struct far_plan {
    std::vector<double> centres;
    double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
    std::vector<int> group_of;                 // per pair, -1 for none
    std::vector<double> reach;                 // per group, its pairs' farthest Boys reach
    std::vector<double> core;                  // per group, its pairs' farthest far_core_argument
    std::vector<std::vector<size_t>> members;  // per group, its pairs
    double eps = 0.0;                          // each group's share of far_error_total
    double density = HUGE_VAL;                 // grid points per bohr^3 (HUGE_VAL: not known)
    std::vector<far_group> built;
    std::vector<char> kept;  // per group, whether it stands for its pairs anywhere on the grid
};
void far_plan_groups(far_plan &plan, const hermite_list &herm, const double lo[3], const double hi[3],
                     const std::vector<double> &centres);
// The same for the grid of a worker's point tables and the shells' centres.
void far_plan_groups(far_plan &plan, const hermite_list &herm, const workspace &w, const worker_sizes &s,
                     const shell *shells, int nshell);
// Groups in the plan (atoms times tiers).
int far_plan_size(const far_plan &plan);
void far_build_group(far_plan &plan, const hermite_list &herm, int gi, far_scratch &s);
void far_finish_groups(std::vector<far_group> &groups, hermite_list &herm, far_plan &plan);
void far_take_groups(std::vector<far_group> &groups, far_plan &plan);
void far_rest_pairs(hermite_list &herm, const far_plan &plan);
// The centres of the groups, each with its cumulative sums; or in two steps:
// the centres and their members, then each centre's sums (one worker a
// centre, in any order).
void build_far_centres(std::vector<far_centre> &centres, const std::vector<far_group> &groups);
void far_centre_list(std::vector<far_centre> &centres, const std::vector<far_group> &groups);
void far_centre_sums(far_centre &c, const std::vector<far_group> &groups);
// The far groups at the points b0..b0+bn-1 (runs: the pairs' runs,
// remainders: their remainders'); gives the count of points the expansions
// took.
long far_block(workspace &w, const std::vector<far_group> &groups, const std::vector<far_centre> &centres,
               const hrun_fn *runs, const hrun_fn *remainders, far_field_fn far_field, double *values, int b0,
               int bn);

}  // namespace potw
}  // namespace velpoint

#endif
