// The kept overlap pairs against the scan of all pairs, through random
// molecules and random edits, and the builder model's flag.
#include "velmol/core/internal.h"
#include "velmol/core/overlap_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "util/geometry.h"
#include "velmol/core/records.h"

using namespace velmol;

namespace {

// Points as the builder keeps its coordinates, one row each.
struct points {
    std::vector<std::vector<double>> rows;
    std::vector<const double *> refs;
    void add(double x, double y, double z) { rows.push_back({x, y, z}); }
    const double *const *get()
    {
        refs.clear();
        for (auto &r : rows) refs.push_back(r.data());
        return refs.data();
    }
    int count() const { return (int)rows.size(); }
};

// Every pair closer than the limit by the plain scan, and the flag of
// coord_overlap, which the kept pairs must equal.
void expect_same_as_scan(overlap_grid &g, points &p, double limit, const char *when)
{
    const double *const *xyz = p.get();
    const int n = p.count();
    const int flag = g.update(xyz, n, limit);
    EXPECT_EQ(flag, coord_overlap(xyz, n, limit)) << when;
    long pairs = 0;
    for (int i = 0; i < n; i++) {
        std::vector<int> expected;
        for (int j = 0; j < n; j++)
            if (j != i && get_distance(xyz[i], xyz[j]) < limit) expected.push_back(j);
        pairs += (long)expected.size();
        ASSERT_EQ(g.partners(i), expected) << when << ", atom " << i;
    }
    EXPECT_EQ(g.pairs() * 2, pairs) << when;
}

TEST(OverlapGrid, RandomMoleculesAndEditsAgreeWithTheScanOfAllPairs)
{
    std::mt19937 rng(34);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // dense and sparse boxes, so that some molecules have close pairs and
    // some none; limits around the usual 0.3 bohr
    for (int molecule = 0; molecule < 24; molecule++) {
        const int n = 2 + (int)(unit(rng) * 300);
        const double side = 1.0 + unit(rng) * 12.0;
        const double limit = molecule % 3 == 0 ? 0.3 : 0.1 + unit(rng) * 0.5;
        points p;
        for (int i = 0; i < n; i++) p.add(side * unit(rng), side * unit(rng), side * unit(rng));
        overlap_grid g;
        expect_same_as_scan(g, p, limit, "fresh");
        for (int edit = 0; edit < 30; edit++) {
            const double what = unit(rng);
            if (what < 0.4) {
                // a move: one atom, or a few, as a drag of a selection
                int k = 1 + (int)(unit(rng) * 4);
                for (int t = 0; t < k; t++) {
                    auto &r = p.rows[(size_t)(unit(rng) * p.count())];
                    for (double &c : r) c += (unit(rng) - 0.5) * 0.8;
                }
            } else if (what < 0.6) {
                // an atom placed onto another (the overlap an insertion makes)
                auto r = p.rows[(size_t)(unit(rng) * p.count())];
                p.add(r[0] + 0.1 * unit(rng), r[1], r[2]);
            } else if (what < 0.75) {
                // inserted far off the box the cells were made for
                p.add(side * 3.0 * unit(rng) - side, -side * unit(rng), side * 2.0);
            } else if (what < 0.85 && p.count() > 3) {
                // a deletion renumbers the atoms after it
                p.rows.erase(p.rows.begin() + (long)(unit(rng) * p.count()));
            } else if (what < 0.9) {
                // an undo that brings back other coordinates for all atoms
                for (auto &r : p.rows)
                    for (double &c : r) c = side * unit(rng);
            }
            // otherwise nothing changed since the last check
            expect_same_as_scan(g, p, limit, "after an edit");
        }
    }
}

TEST(OverlapGrid, EdgeCases)
{
    struct row {
        const char *what;
        std::vector<std::vector<double>> xyz;
        double limit;
        int flag;
    };
    const double nan = std::nan("");
    const std::vector<row> rows = {
        {"no atoms", {}, 0.3, 0},
        {"one atom", {{0, 0, 0}}, 0.3, 0},
        {"exactly at the limit is apart", {{0, 0, 0}, {0.5, 0, 0}}, 0.5, 0},
        {"just inside the limit", {{0, 0, 0}, {0.5, 0, 0}}, 0.5000001, 1},
        {"two atoms on one point", {{1, 2, 3}, {1, 2, 3}}, 0.3, 1},
        {"a coordinate that is no number", {{nan, 0, 0}, {0, 0, 0}, {5, 0, 0}}, 0.3, 0},
        {"infinite coordinates", {{HUGE_VAL, 0, 0}, {HUGE_VAL, 0, 0}, {0, 0, 0}}, 0.3, 0},
        {"atoms far apart in a large box", {{-1e6, 0, 0}, {1e6, 0, 0}, {1e6, 0.2, 0}}, 0.3, 1},
        {"a limit of zero", {{0, 0, 0}, {0, 0, 0}}, 0.0, 0},
    };
    for (const row &r : rows) {
        points p;
        for (auto &x : r.xyz) p.add(x[0], x[1], x[2]);
        overlap_grid g;
        EXPECT_EQ(g.update(p.get(), p.count(), r.limit), r.flag) << r.what;
        EXPECT_EQ(g.update(p.get(), p.count(), r.limit), r.flag) << r.what << ", again";
        EXPECT_EQ(r.flag, coord_overlap(p.get(), p.count(), r.limit)) << r.what << ", the scan";
    }
    overlap_grid g;
    EXPECT_EQ(g.update(nullptr, 5, 0.3), 0);
    EXPECT_TRUE(g.partners(3).empty());
}

// An edit of a few atoms in a large molecule is a local update: the cells
// are not made again, and the pairs follow the atoms.
TEST(OverlapGrid, AnEditUpdatesOnlyTheAtomsItChanged)
{
    points p;
    for (int i = 0; i < 30; i++)
        for (int j = 0; j < 30; j++)
            for (int k = 0; k < 30; k++) p.add(2.9 * i, 2.9 * j, 2.9 * k);
    overlap_grid g;
    EXPECT_EQ(g.update(p.get(), p.count(), 0.3), 0);
    EXPECT_EQ(g.rebuilds(), 1);
    // an atom inserted onto atom 100, then moved away, then another onto it
    p.add(p.rows[100][0] + 0.2, p.rows[100][1], p.rows[100][2]);
    EXPECT_EQ(g.update(p.get(), p.count(), 0.3), 1);
    EXPECT_EQ(g.partners(100), std::vector<int>{27000});
    p.rows[27000][1] += 1.0;
    EXPECT_EQ(g.update(p.get(), p.count(), 0.3), 0);
    EXPECT_TRUE(g.partners(100).empty());
    p.rows[5][0] = p.rows[6][0];
    p.rows[5][1] = p.rows[6][1];
    p.rows[5][2] = p.rows[6][2] - 0.1;
    EXPECT_EQ(g.update(p.get(), p.count(), 0.3), 1);
    EXPECT_EQ(g.partners(6), std::vector<int>{5});
    EXPECT_EQ(g.rebuilds(), 1);
}

TEST(OverlapGrid, TheBuilderModelKeepsItsPairs)
{
    bmodel *m = create_empty_bmodel();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(model_overlap(m), 0);
    model_add_atom(m, 5, 0.0, 0.0, 0.0);
    model_add_atom(m, 5, 2.9, 0.0, 0.0);
    EXPECT_EQ(model_overlap(m), 0);
    ASSERT_NE(m->build->overlaps, nullptr);
    model_add_atom(m, 0, 2.9, 0.29, 0.0);
    EXPECT_EQ(model_overlap(m), 1);
    EXPECT_EQ(m->build->overlaps->partners(1), std::vector<int>{2});
    m->atom_coords[2][1] = 0.3;
    EXPECT_EQ(model_overlap(m), 0);
    destroy_bmodel(m);  // frees the pairs with the model (the leak check sees them)
    EXPECT_EQ(model_overlap(nullptr), 0);
}

}  // namespace
