#include "velmol/core/overlap_grid.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "util/geometry.h"

namespace velmol {

namespace {

bool same_point(const double *a, const double *b)
{
    // bytes, so that a point with a NaN counts as unchanged until it changes
    return std::memcmp(a, b, 3 * sizeof(double)) == 0;
}

}  // namespace

const std::vector<int> &overlap_grid::partners(int i) const
{
    return i >= 0 && i < count_ ? partners_[i] : no_partners_;
}

void overlap_grid::unlink(int i)
{
    if (prev_[i] >= 0)
        next_[prev_[i]] = next_[i];
    else
        head_[cell_of_[i]] = next_[i];
    if (next_[i] >= 0) prev_[next_[i]] = prev_[i];
    next_[i] = prev_[i] = -1;
    if (outside_[i]) outside_count_--;
}

void overlap_grid::link(int i, const double *p)
{
    bool off = false;
    const long c = cells_.index(p, &off);
    cell_of_[i] = c;
    outside_[i] = off;
    if (off) outside_count_++;
    prev_[i] = -1;
    next_[i] = head_[c];
    if (head_[c] >= 0) prev_[head_[c]] = i;
    head_[c] = i;
}

void overlap_grid::forget_partners(int i)
{
    for (int j : partners_[i]) {
        std::vector<int> &back = partners_[j];
        back.erase(std::find(back.begin(), back.end(), i));
        pairs_--;
    }
    partners_[i].clear();
}

// Pairs of point i with the points of its cells; a pair of two changed
// points is taken once, from the lower index.
void overlap_grid::find_partners(const double *const *points, int i, const std::vector<char> &changed)
{
    const double *p = points[i];
    cells_.around(cell_of_[i], [&](long c) {
        for (int j = head_[c]; j >= 0; j = next_[j]) {
            if (j == i || (changed[j] && j < i)) continue;
            if (!(get_distance(p, points[j]) < limit_)) continue;
            std::vector<int> &mine = partners_[i], &theirs = partners_[j];
            mine.insert(std::lower_bound(mine.begin(), mine.end(), j), j);
            theirs.insert(std::lower_bound(theirs.begin(), theirs.end(), i), i);
            pairs_++;
        }
    });
}

void overlap_grid::rebuild(const double *const *points, int count, double limit)
{
    rebuilds_++;
    limit_ = limit;
    count_ = fitted_count_ = count;
    pairs_ = 0;
    outside_count_ = 0;
    // Cells a little larger than the limit, so that no rounding of the cell
    // numbers parts a pair closer than it (and some size for a limit of 0,
    // which finds nothing anyway).
    cells_.fit(
        count, [points](int i) { return points[i]; }, limit > 0.0 ? limit * (1.0 + 1e-9) : 1.0);
    head_.assign((size_t)cells_.count(), -1);
    // Room for every point up to the count that starts afresh: the first
    // insertions would otherwise move each array to fresh memory, and the
    // faults on its pages cost tens of milliseconds at 50,000 points, where
    // an update costs a tenth of one. Pages not yet used cost nothing.
    const size_t room = 2 * (size_t)count + 65;
    next_.reserve(room);
    prev_.reserve(room);
    cell_of_.reserve(room);
    outside_.reserve(room);
    seen_.reserve(3 * room);
    partners_.reserve(room);
    changed_.reserve(room);
    next_.assign((size_t)count, -1);
    prev_.assign((size_t)count, -1);
    cell_of_.assign((size_t)count, 0);
    outside_.assign((size_t)count, 0);
    seen_.resize(3 * (size_t)count);
    partners_.assign((size_t)count, std::vector<int>());
    for (int i = 0; i < count; i++) {
        std::memcpy(&seen_[3 * (size_t)i], points[i], 3 * sizeof(double));
        link(i, points[i]);
    }
    changed_.assign((size_t)count, 1);
    for (int i = 0; i < count; i++) find_partners(points, i, changed_);
    changed_.assign((size_t)count, 0);
}

int overlap_grid::update(const double *const *points, int count, double limit)
{
    if (!points || count < 2) {
        // nothing to compare; the next update with points starts afresh
        limit_ = -1.0;
        count_ = 0;
        pairs_ = 0;
        partners_.clear();
        return 0;
    }
    if (limit != limit_ || count < count_ || count > 2 * fitted_count_ + 64) {
        rebuild(points, count, limit);
        return pairs_ > 0;
    }
    std::vector<int> &moved = moved_;
    moved.clear();
    for (int i = 0; i < count_; i++)
        if (!same_point(&seen_[3 * (size_t)i], points[i])) moved.push_back(i);
    const int added = count - count_;
    // Past a quarter of the points, or with many off the box of the cells,
    // sizing the cells again costs less than the single updates.
    if ((long)moved.size() + added > count / 4 || outside_count_ + added > count / 8 + 64) {
        rebuild(points, count, limit);
        return pairs_ > 0;
    }
    // all 0 between updates
    std::vector<char> &changed = changed_;
    changed.resize(count, 0);
    for (int i : moved) {
        changed[i] = 1;
        forget_partners(i);
        unlink(i);
    }
    next_.resize(count, -1);
    prev_.resize(count, -1);
    cell_of_.resize(count, 0);
    outside_.resize(count, 0);
    seen_.resize(3 * (size_t)count);
    partners_.resize(count);
    for (int i = count_; i < count; i++) {
        changed[i] = 1;
        moved.push_back(i);
    }
    count_ = count;
    for (int i : moved) {
        std::memcpy(&seen_[3 * (size_t)i], points[i], 3 * sizeof(double));
        link(i, points[i]);
    }
    for (int i : moved) find_partners(points, i, changed);
    for (int i : moved) changed[i] = 0;
    return pairs_ > 0;
}

}  // namespace velmol
