// The kernels chosen once for the processor: the level's choice among the
// versions, one record for every thread, and every version this processor
// runs giving the values of a plain sum.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "velpoint/density_matrix.h"
#include "velpoint/kernel_select.h"
#include "velpoint/tile_density.h"
#include "velpoint/tests/tile_density_reference.h"

using namespace velpoint;

namespace {

// The vector level from the features the kernel lists in /proc/cpuinfo
// (-1 where there is no such file): 2 with avx512f, 1 with avx2 and fma.
int level_of_cpuinfo()
{
    std::ifstream in("/proc/cpuinfo");
    if (!in) return -1;
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 5, "flags") != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        bool avx512f = false, avx2 = false, fma = false;
        for (std::string w; words >> w;) {
            avx512f = avx512f || w == "avx512f";
            avx2 = avx2 || w == "avx2";
            fma = fma || w == "fma";
        }
        return avx512f ? 2 : avx2 && fma ? 1 : 0;
    }
    return -1;
}

}  // namespace

TEST(KernelSelect, TheLevelPicksItsVersion)
{
    struct {
        int level;
        char want;
    } cases[] = {{0, 's'}, {1, 'a'}, {2, 'v'}, {-1, 's'}, {3, 's'}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        EXPECT_EQ(widest_kernel(c.level, 's', 'a', 'v'), c.want);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        EXPECT_EQ(VEL_WIDEST_KERNEL(c.level, 's', 'a', 'v'), c.want);
#endif
    }
    // The products have no AVX2 version of their own: the portable one there.
    EXPECT_EQ(pick_occupied_products(1), pick_occupied_products(0));
    EXPECT_NE(pick_tile_density(1), pick_tile_density(0));
    EXPECT_NE(pick_eval_tile(1), pick_eval_tile(0));
}

TEST(KernelSelect, OneRecordBuiltOnceForEveryThread)
{
    // The first use of the record in this process, by eight threads at once.
    const int n = 8;
    std::vector<const kernel_select *> seen(n, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) threads.emplace_back([&seen, i] { seen[(size_t)i] = &kernels(); });
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < n; ++i) EXPECT_EQ(seen[(size_t)i], &kernels()) << "thread " << i;

    const kernel_select &k = kernels();
    const int processor = level_of_cpuinfo();
    if (processor >= 0) { EXPECT_EQ(k.vector_level, processor); }
    EXPECT_EQ(vector_level(), k.vector_level);
    EXPECT_EQ(k.eval_tile, pick_eval_tile(k.vector_level));
    EXPECT_EQ(k.tile_density, pick_tile_density(k.vector_level));
    EXPECT_EQ(k.occupied_products, pick_occupied_products(k.vector_level));
    EXPECT_EQ(k.far_eval_points, pick_far_eval_points());
    EXPECT_EQ(k.boys_rows, pick_boys_rows());
    EXPECT_TRUE(k.eval_tile && k.tile_density && k.far_eval_points && k.boys_rows && k.occupied_products);
}

TEST(KernelSelect, EveryVersionThisProcessorRunsAgreesWithThePlainSums)
{
    const int top = kernels().vector_level;
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int T = kDensityTile;
    for (int level = 0; level <= top; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        // The tile density: within rounding of the sum in long double.
        const auto tile = pick_tile_density(level);
        for (int na : {1, 9, 40})
            for (int nuse : {1, 5, 6, 7, 19}) {
                std::vector<double> pc((size_t)T * na), cc((size_t)na * nuse), w((size_t)nuse), out(T, -1.0);
                for (double &x : pc) x = u(rng);
                for (double &x : cc) x = u(rng);
                for (double &x : w) x = 1 + u(rng);
                std::vector<const double *> rows((size_t)na);
                for (int c = 0; c < na; ++c) rows[(size_t)c] = cc.data() + (size_t)c * nuse;
                tile(pc.data(), rows.data(), na, nuse, w.data(), out.data());
                for (int t = 0; t < T; ++t) {
                    long double scale = 0;
                    const long double want =
                        tile_density_plain_sum(pc.data(), cc.data(), na, nuse, w.data(), t, &scale);
                    ASSERT_NEAR(out[(size_t)t], (double)want, 1e-14 * (double)scale + 1e-300)
                        << "na " << na << " nuse " << nuse << " point " << t;
                }
            }
        // The orbital products: the very numbers of the sum in orbital order,
        // each product rounded before it is added.
        const auto products = pick_occupied_products(level);
        for (int nocc : {1, 3, 8})
            for (int nb : {1, 7, 33, 70}) {
                const int lda = nb + 2;
                std::vector<double> a((size_t)nocc * lda);
                for (double &x : a) x = u(rng);
                const int i0 = nb / 3, i1 = nb;
                std::vector<std::vector<double>> rows((size_t)(i1 - i0));
                std::vector<double *> out;
                for (int i = i0; i < i1; ++i) {
                    rows[(size_t)(i - i0)].assign((size_t)i + 1, -7.0);
                    out.push_back(rows[(size_t)(i - i0)].data());
                }
                products(a.data(), lda, nocc, i0, i1, out.data());
                for (int i = i0; i < i1; ++i)
                    for (int j = 0; j <= i; ++j) {
                        volatile double s = 0;
                        for (int k = 0; k < nocc; ++k) {
                            volatile double p = a[(size_t)k * lda + i] * a[(size_t)k * lda + j];
                            s = s + p;
                        }
                        ASSERT_EQ(rows[(size_t)(i - i0)][(size_t)j], (double)s)
                            << "nocc " << nocc << " nb " << nb << " element " << i << "," << j;
                    }
            }
    }
}
