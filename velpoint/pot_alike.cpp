// The alike pairs of the potential's Hermite lists (see pot_alike.h).
#include "velpoint/pot_alike.h"

#include "velpoint/boys.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace velpoint {
namespace potw {

namespace {

// Where triple (t, u, v) lies among the triples t' + u' + v' <= L, in the
// order of keep_hermite_pairs (t, then u, then v rising).
int hermite_index(int t, int u, int v, int L)
{
    int j = v;
    // Each t' below t holds a full triangle of (u, v) with u + v <= L - t', and the next loop adds
    // the shorter rows of v below u. For L = 2, (1, 0, 1) gives 1 + 6 + 0 = 7.
    for (int a = 0; a < t; ++a) j += (L - a + 1) * (L - a + 2) / 2;
    for (int b = 0; b < u; ++b) j += L - t - b + 1;
    return j;
}

}  // namespace

bool join_alike_lists(const std::vector<const hermite_list *> &lists, hermite_list &out,
                      const boys_table &boys)
{
    // The bits of the exponent sum and the centre.
    struct key {
        uint64_t b[4];
        explicit key(const qentry &e)
        {
            // Compared as bits, 0.0 and -0.0 differ, which merely leaves such pairs unjoined.
            const double v[4] = {e.g, e.p[0], e.p[1], e.p[2]};
            std::memcpy(b, v, sizeof b);
        }
        bool operator==(const key &o) const
        {
            return b[0] == o.b[0] && b[1] == o.b[1] && b[2] == o.b[2] && b[3] == o.b[3];
        }
    };
    struct key_hash {
        size_t operator()(const key &k) const
        {
            uint64_t x = 1469598103934665603ull;
            // Round doubles have zero low bits and a product carries only upward, so the shift
            // folds the high bits down.
            for (uint64_t u : k.b) x = (x ^ u ^ (u >> 31)) * 1099511628211ull;
            return static_cast<size_t>(x);
        }
    };
    size_t n = 0;
    for (const hermite_list *h : lists) n += h->pairs.size();
    std::unordered_map<key, size_t, key_hash> set_at;
    set_at.reserve(n);
    std::vector<size_t> set_of(n);
    hermite_list joined;
    size_t q = 0;
    for (const hermite_list *h : lists)
        for (const qentry &e : h->pairs) {
            // The index offered is the one a new pair would take; for a key already present
            // emplace keeps the first index.
            const auto it = set_at.emplace(key(e), joined.pairs.size());
            if (it.second) {
                joined.pairs.push_back(e);
            } else {
                qentry &m = joined.pairs[it.first->second];
                m.ls = std::max(m.ls, e.ls);
                m.s0 = std::max(m.s0, e.s0);
            }
            set_of[q++] = it.first->second;
        }
    // Empty input ends here too, as 0 == 0.
    if (joined.pairs.size() == n) return false;
    size_t used = 0;
    // Offsets wait until every pair is seen, since a later member can still raise ls. The h copied
    // from the first member pointed into its own list.
    for (qentry &m : joined.pairs) {
        m.lim = fmch_xfl(boys, m.ls);
        m.h = used;
        used += static_cast<size_t>(hermite_count(m.ls));
    }
    joined.coefficients.assign(used, 0.0);
    // This walk must repeat the order of the first, as q alone ties a pair to its set.
    q = 0;
    for (const hermite_list *h : lists)
        for (const qentry &e : h->pairs) {
            const qentry &m = joined.pairs[set_of[q++]];
            const double *from = h->coefficients.data() + e.h;
            double *to = joined.coefficients.data() + m.h;
            // The source runs in order e.ls, the target in m.ls: (1, 0, 0) is entry 3 for order 1
            // but entry 6 for order 2.
            for (int t = 0; t <= e.ls; ++t)
                for (int u = 0; u + t <= e.ls; ++u)
                    for (int v = 0; v + u + t <= e.ls; ++v) to[hermite_index(t, u, v, m.ls)] += *from++;
        }
    out = std::move(joined);
    return true;
}

}  // namespace potw
}  // namespace velpoint
