// The total density matrix is built from blocks of 128 rows. Sizes around
// and past the block edges (a last block of one row, of 127, several whole
// blocks and a remainder), closed and open shells with alpha and beta sets
// that differ, each against the sum over the occupied orbitals written out
// here. The coefficients are eighths of small integers, so that every
// product and sum is exact whatever the order of the additions.
#include "velpoint/moldata.h"

#include "util/alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace velpoint;

namespace {

// A set of nmo vectors over nb functions, one contiguous block of rows.
struct test_set {
    std::vector<double> c;
    std::vector<double *> rows;
    moset s{};
    test_set(int nb, int nmo, int seed) : c((size_t)nb * nmo), rows(nmo)
    {
        for (int r = 0; r < nmo; ++r) {
            for (int m = 0; m < nb; ++m) c[(size_t)r * nb + m] = ((r * 7 + m * 3 + seed) % 17 - 8) / 8.0;
            rows[r] = c.data() + (size_t)r * nb;
        }
        s.nmo = nmo;
        s.status = 1;
        s.coef = rows.data();
    }
    double at(int orbital, int function, int nb) const { return c[(size_t)orbital * nb + function]; }
};

}  // namespace

TEST(VelpointDensity, BlocksOfRowsAtEveryEdge)
{
    for (int nb : {1, 127, 128, 129, 255, 257, 300}) {
        test_set alpha(nb, 6, 0), beta(nb, 6, 5);
        for (int closed : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "nbasis " << nb << (closed ? " closed" : " open"));
            const int na = 5, nbeta = closed ? 0 : 3;
            double **t = Compute_density(&alpha.s, closed ? nullptr : &beta.s, na, nbeta, closed, nb);
            ASSERT_NE(t, nullptr);
            int wrong = 0, first_i = -1, first_j = -1;
            for (int i = 0; i < nb; ++i)
                for (int j = 0; j <= i; ++j) {
                    double a = 0, b = 0;
                    for (int o = 0; o < na; ++o) a += alpha.at(o, i, nb) * alpha.at(o, j, nb);
                    for (int o = 0; o < nbeta; ++o) b += beta.at(o, i, nb) * beta.at(o, j, nb);
                    const double want = closed ? 2 * a : a + b;
                    if (t[i][j] != want && wrong++ == 0) first_i = i, first_j = j;
                }
            EXPECT_EQ(wrong, 0) << "first wrong element D[" << first_i << "][" << first_j << "]";
            dealloc_tri_double_block(t);
        }
    }
}

// An open shell whose beta set has no occupied orbital adds only alpha, and
// one without alpha electrons only beta, in every block.
TEST(VelpointDensity, OneSpinWithoutElectronsAddsNothing)
{
    const int nb = 200;
    test_set alpha(nb, 4, 1), beta(nb, 4, 9);
    for (int which : {0, 1}) {
        SCOPED_TRACE(which ? "no alpha" : "no beta");
        const int na = which ? 0 : 4, nbeta = which ? 2 : 0;
        double **t = Compute_density(&alpha.s, &beta.s, na, nbeta, 0, nb);
        ASSERT_NE(t, nullptr);
        int wrong = 0;
        for (int i = 0; i < nb; ++i)
            for (int j = 0; j <= i; ++j) {
                double v = 0;
                for (int o = 0; o < na; ++o) v += alpha.at(o, i, nb) * alpha.at(o, j, nb);
                for (int o = 0; o < nbeta; ++o) v += beta.at(o, i, nb) * beta.at(o, j, nb);
                wrong += t[i][j] != v;
            }
        EXPECT_EQ(wrong, 0);
        dealloc_tri_double_block(t);
    }
}
