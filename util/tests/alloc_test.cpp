// Array allocators: contents kept across reallocation, and every failing
// allocation step gives an empty result with nothing left allocated (block
// arrays: with the old array kept).
#include "util/alloc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Counting hooks: fail the n-th call (1-based, 0 never), track live blocks
// and remember the last size asked for.
long g_calls = 0, g_fail_at = 0, g_live = 0;
size_t g_last_size = 0;

void *t_malloc(size_t n)
{
    g_last_size = n;
    if (++g_calls == g_fail_at) return nullptr;
    void *p = std::malloc(n);
    if (p) g_live++;
    return p;
}
void *t_realloc(void *p, size_t n)
{
    g_last_size = n;
    if (++g_calls == g_fail_at) return nullptr;
    void *q = std::realloc(p, n);
    if (q && !p) g_live++;
    return q;
}
void t_free(void *p)
{
    if (p) g_live--;
    std::free(p);
}

class UtilAlloc : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls = g_fail_at = g_live = 0;
        alloc_hooks h{t_malloc, t_realloc, t_free};
        alloc_set_hooks(&h);
    }
    void TearDown() override { alloc_reset_hooks(); }
};

TEST_F(UtilAlloc, Grow2dKeepsRowsAndShrinkReleasesDropped)
{
    double **a = alloc_2d_double_array(5, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_live, 6);
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 3; j++) a[i][j] = 10.0 * i + j;
    a = realloc_2d_double_array(a, 105, 3, 5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_live, 106);
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 3; j++) EXPECT_EQ(a[i][j], 10.0 * i + j);
    for (int i = 5; i < 105; i++)
        for (int j = 0; j < 3; j++) a[i][j] = -i;  // present and writable
    // Wider rows keep the old columns; then shrink to 50 rows of 2.
    a = realloc_2d_double_array(a, 105, 7, 105);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[104][2], -104.0);
    a = realloc_2d_double_array(a, 50, 2, 105);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_live, 51);
    EXPECT_EQ(a[4][1], 41.0);
    EXPECT_EQ(a[49][1], -49.0);
    dealloc_2d_double_array(a, 50, 2);
    EXPECT_EQ(g_live, 0);
}

TEST_F(UtilAlloc, ZeroRowsIsAValidEmptyTable)
{
    int **a = alloc_2d_int_array(0, 4);
    ASSERT_NE(a, nullptr);
    a = realloc_2d_int_array(a, 3, 4, 0);
    ASSERT_NE(a, nullptr);
    a[2][3] = 7;
    a = realloc_2d_int_array(a, 0, 4, 3);  // shrinking to nothing is no failure
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_live, 1);
    dealloc_2d_int_array(a, 0, 4);
    double **t = alloc_tri_double_array(0);
    ASSERT_NE(t, nullptr);
    t = realloc_tri_double_array(t, 0, 0);
    ASSERT_NE(t, nullptr);
    dealloc_tri_double_array(t, 0);
    double ***c = alloc_3d_double_array(0, 2, 2);
    ASSERT_NE(c, nullptr);
    dealloc_3d_double_array(c, 0, 2, 2);
    EXPECT_EQ(g_live, 0);
    EXPECT_EQ(alloc_2d_char_array(-1, 3), nullptr);
    EXPECT_EQ(alloc_3d_float_array(2, -1, 3), nullptr);
    EXPECT_EQ(alloc_tri_double_array(-2), nullptr);
}

TEST_F(UtilAlloc, ReleaseSkipsEmptyArraysAndSlots)
{
    dealloc_2d_double_array(nullptr, 10, 3);
    dealloc_3d_int_array(nullptr, 2, 2, 2);
    dealloc_tri_double_array(nullptr, 4);
    char **a = alloc_2d_char_array(4, 8);
    ASSERT_NE(a, nullptr);
    std::free(a[1]);  // the caller emptied a slot itself
    g_live--;
    a[1] = nullptr;
    dealloc_2d_char_array(a, 4, 8);
    float ***c = alloc_3d_float_array(3, 2, 2);
    ASSERT_NE(c, nullptr);
    dealloc_2d_float_array(c[1], 2, 2);
    c[1] = nullptr;
    dealloc_3d_float_array(c, 3, 2, 2);
    EXPECT_EQ(g_live, 0);
}

TEST_F(UtilAlloc, Grow3dPlanesKeepEveryPlanesRows)
{
    const int planes = 500, n = 20;
    float ***a = alloc_3d_float_array(planes, n, 3);
    ASSERT_NE(a, nullptr);
    for (int k = 0; k < planes; k++)
        for (int i = 0; i < n; i++)
            for (int j = 0; j < 3; j++) a[k][i][j] = float(k * 1000 + i * 10 + j);
    a = realloc_3d_float_array(a, planes, n + 100, 3, planes, n);
    ASSERT_NE(a, nullptr);
    bool same = true;
    for (int k = 0; k < planes; k++)
        for (int i = 0; i < n; i++)
            for (int j = 0; j < 3; j++) same = same && a[k][i][j] == float(k * 1000 + i * 10 + j);
    EXPECT_TRUE(same);
    for (int k = 0; k < planes; k++) a[k][n + 99][2] = 1.0f;
    // Fewer planes, more columns: the kept planes keep their values.
    a = realloc_3d_float_array(a, 7, 5, 4, planes, n + 100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_live, 1 + 7 * (1 + 5));
    EXPECT_EQ(a[6][4][2], float(6 * 1000 + 4 * 10 + 2));
    // Added planes are new.
    a = realloc_3d_float_array(a, 9, 5, 4, 7, 5);
    ASSERT_NE(a, nullptr);
    a[8][4][3] = 2.0f;
    EXPECT_EQ(a[3][1][1], float(3 * 1000 + 1 * 10 + 1));
    dealloc_3d_float_array(a, 9, 5, 4);
    EXPECT_EQ(g_live, 0);
}

TEST_F(UtilAlloc, TriangularRowsGrowAndShrink)
{
    double **t = alloc_tri_double_array(4);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j <= i; j++) t[i][j] = i * 10 + j;
    EXPECT_EQ(g_last_size, 4 * sizeof(double));  // the last row holds 4 values
    t = realloc_tri_double_array(t, 9, 4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(g_last_size, 9 * sizeof(double));
    for (int j = 0; j <= 8; j++) t[8][j] = 1.0;
    EXPECT_EQ(t[3][3], 33.0);
    double **same = realloc_tri_double_array(t, 9, 9);
    EXPECT_EQ(same, t);
    t = realloc_tri_double_array(t, 2, 9);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(g_live, 3);
    EXPECT_EQ(t[1][1], 11.0);
    dealloc_tri_double_array(t, 2);
    EXPECT_EQ(g_live, 0);
}

// Fails every allocation call of op in turn: each must give an empty result
// and leave nothing allocated (a failed reallocation releases the old array).
void fail_each_call(const char *name, const std::function<void *()> &prepare,
                    const std::function<bool(void *)> &op_ok_and_release)
{
    // Count the calls of one successful run first.
    g_calls = 0;
    g_fail_at = 0;
    void *p = prepare();
    long before = g_calls;
    ASSERT_TRUE(op_ok_and_release(p)) << name;
    long total = g_calls - before;
    ASSERT_EQ(g_live, 0) << name;
    ASSERT_GT(total, 0) << name;
    for (long k = 1; k <= total; k++) {
        g_calls = 0;
        g_fail_at = 0;
        void *q = prepare();
        g_fail_at = g_calls + k;
        EXPECT_FALSE(op_ok_and_release(q)) << name << " call " << k;
        EXPECT_EQ(g_live, 0) << name << " call " << k << ": blocks left behind";
    }
    g_fail_at = 0;
}

TEST_F(UtilAlloc, EveryFailingStepIsReportedAndCleanedUp)
{
    auto none = []() -> void * { return nullptr; };
    fail_each_call("alloc 2d", none, [](void *) {
        double **a = alloc_2d_double_array(6, 4);
        if (!a) return false;
        dealloc_2d_double_array(a, 6, 4);
        return true;
    });
    fail_each_call("alloc 3d", none, [](void *) {
        int ***a = alloc_3d_int_array(3, 4, 2);
        if (!a) return false;
        dealloc_3d_int_array(a, 3, 4, 2);
        return true;
    });
    fail_each_call("alloc tri", none, [](void *) {
        double **a = alloc_tri_double_array(5);
        if (!a) return false;
        dealloc_tri_double_array(a, 5);
        return true;
    });
    fail_each_call("alloc tri block", none, [](void *) {
        double **a = alloc_tri_double_block(5);
        if (!a) return false;
        dealloc_tri_double_block(a);
        return true;
    });
    fail_each_call(
        "realloc 2d grow", [] { return (void *)alloc_2d_float_array(3, 2); },
        [](void *p) {
            float **a = realloc_2d_float_array((float **)p, 7, 5, 3);
            if (!a) return false;
            dealloc_2d_float_array(a, 7, 5);
            return true;
        });
    fail_each_call(
        "realloc 3d grow", [] { return (void *)alloc_3d_double_array(2, 3, 2); },
        [](void *p) {
            double ***a = realloc_3d_double_array((double ***)p, 4, 5, 3, 2, 3);
            if (!a) return false;
            dealloc_3d_double_array(a, 4, 5, 3);
            return true;
        });
    fail_each_call(
        "realloc 3d shrink planes", [] { return (void *)alloc_3d_double_array(5, 3, 2); },
        [](void *p) {
            double ***a = realloc_3d_double_array((double ***)p, 2, 4, 2, 5, 3);
            if (!a) return false;
            dealloc_3d_double_array(a, 2, 4, 2);
            return true;
        });
    fail_each_call(
        "realloc tri grow", [] { return (void *)alloc_tri_double_array(2); },
        [](void *p) {
            double **a = realloc_tri_double_array((double **)p, 6, 2);
            if (!a) return false;
            dealloc_tri_double_array(a, 6);
            return true;
        });
}

TEST_F(UtilAlloc, MemoryPretestSizesWithoutOverflow)
{
    EXPECT_EQ(test_alloc_2d_float_array(1000, 50), 1);
    EXPECT_EQ(g_last_size, size_t(1000) * 52 * sizeof(float));
    EXPECT_EQ(g_live, 0);
    // 100^3 points x 2200 functions is beyond 2^31 elements: the request must
    // be the true size (here refused by the hook), not a wrapped one.
    const size_t want = size_t(1000000) * 2202 * sizeof(float);
    const double phys = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE));
    g_fail_at = g_calls + 1;
    g_last_size = 0;
    EXPECT_EQ(test_alloc_2d_float_array(1000000, 2200), 0);
    if (double(want) <= phys)
        EXPECT_EQ(g_last_size, want);
    else
        EXPECT_EQ(g_last_size, 0u);  // more than the machine has: not even tried
    EXPECT_EQ(test_alloc_2d_float_array(-1, 3), 0);
    EXPECT_EQ(test_alloc_2d_float_array(INT_MAX, INT_MAX), 0);  // beyond the address space
}

// Block arrays: one zero-filled data block behind the row table.
TEST_F(UtilAlloc, BlockArraysAreContiguousAndZeroFilled)
{
    double **a = alloc_2d_double_block(4, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_live, 2);
    bool zero = true;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(a[i], a[0] + 3 * i);
        for (int j = 0; j < 3; j++) zero = zero && a[i][j] == 0.0;
    }
    EXPECT_TRUE(zero);
    dealloc_2d_double_block(a);
    float ***c = alloc_3d_float_block(5, 4, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(g_live, 3);
    for (int k = 0; k < 5; k++)
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(c[k][i], c[0][0] + (k * 4 + i) * 3);
            for (int j = 0; j < 3; j++) zero = zero && c[k][i][j] == 0.0f;
        }
    EXPECT_TRUE(zero);
    dealloc_3d_float_block(c);
    // Triangular: row i holds i + 1 values and follows row i - 1 directly.
    double **t = alloc_tri_double_block(5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(g_live, 2);
    for (int i = 0; i < 5; i++) {
        if (i > 0) { EXPECT_EQ(t[i], t[i - 1] + i); }
        for (int j = 0; j <= i; j++) zero = zero && t[i][j] == 0.0;
    }
    EXPECT_TRUE(zero);
    dealloc_tri_double_block(t);
    EXPECT_EQ(alloc_tri_double_block(0), nullptr);
    EXPECT_EQ(alloc_tri_double_block(-1), nullptr);
    dealloc_tri_double_block(nullptr);
    dealloc_2d_int_block(nullptr);
    dealloc_3d_double_block(nullptr);
    EXPECT_EQ(g_live, 0);
    // Empty or negative sizes are no array.
    g_calls = 0;
    const int bad[][3] = {{0, 3, 3}, {3, 0, 3}, {3, 3, 0}, {-1, 3, 3}, {3, -2, 3}};
    for (const auto &d : bad) {
        EXPECT_EQ(alloc_3d_double_block(d[0], d[1], d[2]), nullptr) << d[0] << " " << d[1] << " " << d[2];
        if (d[2] != 0) { EXPECT_EQ(alloc_2d_float_block(d[0], d[1]), nullptr) << d[0] << " " << d[1]; }
    }
    EXPECT_EQ(g_calls, 0);
}

TEST_F(UtilAlloc, BlockGrowthKeepsContentsAndZeroFillsTheRest)
{
    int **b = alloc_2d_int_block(5, 3);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 3; j++) b[i][j] = 10 * i + j + 1;
    b = grow_2d_int_block(b, 5, 105, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_live, 2);
    bool ok = true;
    for (int i = 0; i < 105; i++)
        for (int j = 0; j < 3; j++) ok = ok && b[i][j] == (i < 5 ? 10 * i + j + 1 : 0);
    EXPECT_TRUE(ok);
    b = grow_2d_int_block(b, 105, 2, 3);  // shrinking keeps the first rows
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[1][2], 13);
    dealloc_2d_int_block(b);
    // [planes][atoms][3] grown by atoms: every plane keeps its atoms.
    const int planes = 500, n = 20;
    float ***m = alloc_3d_float_block(planes, n, 3);
    ASSERT_NE(m, nullptr);
    for (int k = 0; k < planes; k++)
        for (int i = 0; i < n; i++)
            for (int j = 0; j < 3; j++) m[k][i][j] = float(k * 1000 + i * 10 + j + 1);
    m = grow_3d_float_block(m, planes, n, n + 100, 3);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(g_live, 3);
    ok = true;
    for (int k = 0; k < planes; k++)
        for (int i = 0; i < n + 100; i++)
            for (int j = 0; j < 3; j++)
                ok = ok && m[k][i][j] == (i < n ? float(k * 1000 + i * 10 + j + 1) : 0.0f);
    EXPECT_TRUE(ok);
    dealloc_3d_float_block(m);
    // A vector grown from nothing, then with its contents.
    int *v = static_cast<int *>(grow_1d_block(nullptr, 0, 4, sizeof(int)));
    ASSERT_NE(v, nullptr);
    v[3] = 7;
    v = static_cast<int *>(grow_1d_block(v, 4, 104, sizeof(int)));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[3], 7);
    EXPECT_EQ(v[103], 0);
    std::free(v);
    g_live--;
    EXPECT_EQ(g_live, 0);
}

// Fails each allocation of a block growth in turn: the result is empty and
// the array passed in is unchanged and still owned; nothing else is left.
TEST_F(UtilAlloc, FailedBlockStepsKeepTheOldArray)
{
    struct Case {
        const char *name;
        long calls;                                    // allocations of a successful run
        std::function<bool(long)> fails_and_old_kept;  // failing at call k
    };
    const Case cases[] = {
        {"alloc 2d", 2,
         [](long k) {
             g_fail_at = k;
             return alloc_2d_double_block(6, 4) == nullptr;
         }},
        {"alloc 3d", 3,
         [](long k) {
             g_fail_at = k;
             return alloc_3d_double_block(3, 4, 2) == nullptr;
         }},
        {"grow 2d", 2,
         [](long k) {
             g_fail_at = 0;
             double **a = alloc_2d_double_block(3, 2);
             a[2][1] = 5.0;
             g_fail_at = g_calls + k;
             bool r = grow_2d_double_block(a, 3, 7, 2) == nullptr && a[2][1] == 5.0 && a[1] == a[0] + 2;
             dealloc_2d_double_block(a);
             return r;
         }},
        {"grow 3d", 3,
         [](long k) {
             g_fail_at = 0;
             float ***a = alloc_3d_float_block(4, 2, 3);
             a[3][1][2] = 5.0f;
             g_fail_at = g_calls + k;
             bool r = grow_3d_float_block(a, 4, 2, 9, 3) == nullptr && a[3][1][2] == 5.0f;
             dealloc_3d_float_block(a);
             return r;
         }},
        {"grow 1d", 1,
         [](long k) {
             g_fail_at = 0;
             float *a = static_cast<float *>(grow_1d_block(nullptr, 0, 3, sizeof(float)));
             a[2] = 5.0f;
             g_fail_at = g_calls + k;
             float *b = static_cast<float *>(grow_1d_block(a, 3, 8, sizeof(float)));
             bool r = b == nullptr && a[2] == 5.0f;
             std::free(a);
             g_live--;
             return r;
         }},
    };
    for (const Case &c : cases)
        for (long k = 1; k <= c.calls; k++) {
            g_calls = g_live = 0;
            EXPECT_TRUE(c.fails_and_old_kept(k)) << c.name << " call " << k;
            EXPECT_EQ(g_calls, c.name[0] == 'a' ? k : c.calls + k) << c.name << ": stops at the failing call";
            EXPECT_EQ(g_live, 0) << c.name << " call " << k << ": blocks left behind";
        }
    g_fail_at = 0;
}

TEST_F(UtilAlloc, BlockElementCountsThatOverflowAreRefused)
{
    // INT_MAX^2 doubles is more bytes than 64 bits count; three dimensions
    // overflow even the element count. Nothing is asked of the allocator.
    EXPECT_EQ(alloc_2d_double_block(INT_MAX, INT_MAX), nullptr);
    EXPECT_EQ(alloc_3d_float_block(INT_MAX, INT_MAX, INT_MAX), nullptr);
    EXPECT_EQ(alloc_3d_double_block(1 << 21, 1 << 21, 1 << 21), nullptr);
    double **a = alloc_2d_double_block(2, 3);
    ASSERT_NE(a, nullptr);
    long before = g_calls;
    EXPECT_EQ(grow_2d_double_block(a, 2, INT_MAX, INT_MAX), nullptr);
    EXPECT_EQ(grow_1d_block(nullptr, 0, INT_MAX, SIZE_MAX / 2), nullptr);
    EXPECT_EQ(g_calls, before);
    dealloc_2d_double_block(a);
    EXPECT_EQ(g_live, 0);
    // A count whose bytes fit is asked for at its true size.
    g_fail_at = g_calls + 2;
    EXPECT_EQ(alloc_2d_float_block(1 << 20, 1 << 12), nullptr);
    EXPECT_EQ(g_last_size, size_t(1) << 34);
    EXPECT_EQ(g_live, 0);
}

}  // namespace

// Large zero-filled blocks: zero however dirty the memory they reuse, on a
// 2 MiB boundary from 2 MiB on, released with free; a size that cannot be had
// is no block.
TEST(UtilAllocLarge, ZeroFilledAlignedAndReleasedWithFree)
{
    const size_t huge = size_t(2) << 20;
    for (size_t bytes : {size_t(0), size_t(100), huge - 8, huge, 5 * huge + 3}) {
        for (int round = 0; round < 2; ++round) {
            unsigned char *p = static_cast<unsigned char *>(alloc_zeroed_large(bytes, 1));
            ASSERT_NE(p, nullptr) << bytes;
            if (bytes >= huge) { EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % huge, 0u) << bytes; }
            size_t nonzero = 0;
            for (size_t i = 0; i < bytes; ++i) nonzero += p[i] != 0;
            EXPECT_EQ(nonzero, 0u) << bytes << " round " << round;
            for (size_t i = 0; i < bytes; ++i) p[i] = 0xAB;  // the next round may get this memory back
            std::free(p);
        }
    }
    EXPECT_EQ(alloc_zeroed_large(SIZE_MAX - 16, 1), nullptr);
    EXPECT_EQ(alloc_zeroed_large(SIZE_MAX / 4, sizeof(double)), nullptr);  // the product overflows
}

// Large block arrays with the default allocator: zero-filled however dirty
// the large blocks released before them were, on a 2 MiB boundary, grown with
// their rows kept, and released (a large block's pages are given back).
TEST(UtilAllocLarge, LargeBlockArraysZeroFilledAlignedAndReleased)
{
    const uintptr_t huge = uintptr_t(2) << 20;
    const int cols = 1000;  // 8,000-byte rows
    auto all_zero = [](const double *p, size_t n) {
        size_t nonzero = 0;
        for (size_t i = 0; i < n; ++i) nonzero += p[i] != 0.0;
        return nonzero == 0;
    };
    for (int round = 0; round < 2; ++round) {
        for (int rows : {100, 524, 525, 1200}) {  // 0.8 MB, just under and over 4 MiB, 9.6 MB
            double **a = alloc_2d_double_block(rows, cols);
            ASSERT_NE(a, nullptr) << rows;
            EXPECT_TRUE(all_zero(a[0], size_t(rows) * cols)) << rows << " round " << round;
            if (size_t(rows) * cols * sizeof(double) >= (size_t(4) << 20)) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(a[0]) % huge, 0u) << rows;
            }
            EXPECT_EQ(a[rows - 1], a[0] + size_t(rows - 1) * cols);
            for (size_t i = 0; i < size_t(rows) * cols; ++i) a[0][i] = 1.5 + double(i % 7);
            double **g = grow_2d_double_block(a, rows, rows + 300, cols);  // a is released
            ASSERT_NE(g, nullptr) << rows;
            EXPECT_EQ(g[rows - 1][cols - 1], 1.5 + double((size_t(rows) * cols - 1) % 7)) << rows;
            EXPECT_TRUE(all_zero(g[rows], size_t(300) * cols)) << rows;
            void *block = g[0];
            const bool large = size_t(rows + 300) * cols * sizeof(double) >= (size_t(4) << 20);
            dealloc_2d_double_block(g);
            if (large) {
                unsigned char resident = 0;
                errno = 0;
                EXPECT_EQ(mincore(block, 4096, &resident), -1) << rows;
                EXPECT_EQ(errno, ENOMEM) << rows;
            }
        }
        double **t = alloc_tri_double_block(1500);  // 9 MB
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(all_zero(t[0], size_t(1500) * 1501 / 2));
        EXPECT_EQ(t[1499], t[0] + size_t(1499) * 1500 / 2);
        for (int i = 0; i < 1500; ++i) t[i][i] = 3.0;
        dealloc_tri_double_block(t);
        float ***c = alloc_3d_float_block(4, 1000, 400);  // 6.4 MB
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c[3][999], c[0][0] + (size_t(3) * 1000 + 999) * 400);
        size_t nonzero = 0;
        for (size_t i = 0; i < size_t(4) * 1000 * 400; ++i) nonzero += c[0][0][i] != 0.0f;
        EXPECT_EQ(nonzero, 0u) << "round " << round;
        for (size_t i = 0; i < size_t(4) * 1000 * 400; ++i) c[0][0][i] = 2.0f;
        dealloc_3d_float_block(c);
    }
}

// Blocks that are written before they are read: on 64 bytes, from 256 KiB on
// on 2 MiB, writable to their end, released with free; no block for a size
// that does not fit.
TEST(UtilAllocLarge, UninitialisedBlocksAlignedAndWritable)
{
    const size_t huge = size_t(2) << 20;
    for (size_t bytes : {size_t(0), size_t(24), huge / 8 - 8, huge / 8, 3 * huge + 5}) {
        unsigned char *p = static_cast<unsigned char *>(alloc_large(bytes, 1));
        ASSERT_NE(p, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (bytes >= huge / 8 ? huge : 64), 0u) << bytes;
        for (size_t i = 0; i < bytes; ++i) p[i] = (unsigned char)i;
        size_t wrong = 0;
        for (size_t i = 0; i < bytes; ++i) wrong += p[i] != (unsigned char)i;
        EXPECT_EQ(wrong, 0u) << bytes;
        std::free(p);
    }
    EXPECT_EQ(alloc_large(SIZE_MAX - 16, 1), nullptr);
    EXPECT_EQ(alloc_large(SIZE_MAX / 4, sizeof(double)), nullptr);
}
