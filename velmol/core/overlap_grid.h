// Which atoms of a model lie closer together than a limit, kept between
// edits. The builder asks after every insertion or move whether two atoms
// now overlap; a scan of all pairs takes seconds at 50,000 atoms. This
// keeps the atoms in the cells of the bond finder (connect.h), remembers
// the coordinates it last saw, and on each update looks only at the atoms
// whose coordinates changed (or that are new), against the atoms of their
// cells and the neighbouring ones. The answer is that of coord_overlap
// over all pairs: two atoms overlap when get_distance between them is
// below the limit.
#ifndef VELMOL_CORE_OVERLAP_GRID_H
#define VELMOL_CORE_OVERLAP_GRID_H

#include <vector>

#include "velmol/core/connect.h"

namespace velmol {

class overlap_grid {
public:
    // Brings the pairs up to date with the points (count of them) and
    // returns 1 when some two lie closer than limit, else 0. A changed limit,
    // fewer points than last time, or most of them moved starts afresh.
    int update(const double *const *points, int count, double limit);
    // The points closer than the limit to point i at the last update, in
    // increasing order (empty for an index past the count).
    const std::vector<int> &partners(int i) const;
    // Number of pairs closer than the limit at the last update.
    long pairs() const { return pairs_; }
    // Updates that started afresh (for the tests of the incremental road).
    long rebuilds() const { return rebuilds_; }

private:
    void rebuild(const double *const *points, int count, double limit);
    void unlink(int i);
    void link(int i, const double *p);
    void find_partners(const double *const *points, int i, const std::vector<char> &changed);
    void forget_partners(int i);

    double limit_ = -1.0;
    int count_ = 0;
    int fitted_count_ = 0;  // points when the cells were sized
    conn_cells cells_;
    std::vector<int> head_;         // first point of each cell, -1 when empty
    std::vector<int> next_, prev_;  // the other points of the cell
    std::vector<long> cell_of_;
    std::vector<char> outside_;  // the point lay off the box of the cells
    long outside_count_ = 0;
    std::vector<double> seen_;  // the coordinates of the last update, 3 a point
    std::vector<std::vector<int>> partners_;
    std::vector<int> no_partners_;  // handed out for an index beyond the points (stays empty)
    std::vector<char> changed_;     // kept between updates: the points of this one
    std::vector<int> moved_;
    long pairs_ = 0;
    long rebuilds_ = 0;
};

}  // namespace velmol

#endif
