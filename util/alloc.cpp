// Array allocators of row-pointer tables.
#include "util/alloc.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The allocator in use: its hooks, and whether they are the standard ones
// (with those zero-filled blocks come from calloc, which gets large ones as
// untouched zero pages instead of writing them).
struct allocator_in_use {
    alloc_hooks fns = {std::malloc, std::realloc, std::free};
    // Stays true only while fns holds the three functions of the C library. block_calloc and
    // xcalloc both test it, so clearing it sends block storage through the hooks too, where it can
    // be counted or made to fail.
    bool standard = true;
} g_alloc;

// Zero-sized requests get one element, so an empty table is still a valid
// (non-empty) pointer and realloc never frees behind our back.
void *xmalloc(size_t n)
{
    return g_alloc.fns.malloc_fn(n ? n : 1);
}
void *xrealloc(void *p, size_t n)
{
    return g_alloc.fns.realloc_fn(p, n ? n : 1);
}
void xfree(void *p)
{
    // The empty check is made here, so a replacement free_fn is never handed nullptr by this
    // module.
    if (p) g_alloc.fns.free_fn(p);
}

// a * b, false when the product does not fit in a size_t.
bool mul_size(size_t a, size_t b, size_t *out)
{
    // Dividing instead of multiplying keeps the test itself from wrapping: a * b fits exactly when
    // a <= SIZE_MAX / b. A zero b skips the division and gives a product of 0. On failure *out is
    // left unwritten.
    if (b && a > SIZE_MAX / b) return false;
    *out = a * b;
    return true;
}

// Asks for huge pages over the 2 MiB-aligned part of a large block. Its
// first touch then faults once per 2 MiB instead of once per 4 KiB, and on a
// virtual machine each fault costs far more than the zeroing it does.
void advise_huge_pages(void *p, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t huge = uintptr_t(2) << 20;
    // From 4 MiB on, a block contains at least one whole aligned 2 MiB page wherever it starts;
    // below that it might contain none.
    if (!p || bytes < 2 * huge) return;
    // The start is rounded up and the end down, so the advice stays inside the block. With p 16
    // bytes past 6 MiB and 5 MiB requested, a is 8 MiB and e is 10 MiB, so 2 MiB are advised.
    uintptr_t a = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    uintptr_t e = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
    if (e > a) madvise(reinterpret_cast<void *>(a), e - a, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void *xcalloc(size_t n, size_t size);

// The large blocks of the block arrays: fresh anonymous memory (zero without
// being written) from a 2 MiB boundary to one, all of it asked for as huge
// pages. calloc's large blocks start 16 bytes past a page, so only their
// aligned middle could take huge pages and up to 4 MiB at their ends faulted
// in 4 KiB at a time, on a virtual machine many times the cost of the rest.
// They are released by unmapping; the blocks mapped are kept here.
const size_t kHuge = size_t(2) << 20;
const size_t kMappedFrom = size_t(4) << 20;
// The record of the mapped blocks, which any thread may free. Constant-
// initialised and never destroyed (its members are trivially destructible,
// the list is made by the first mapping and kept), so that blocks released
// at exit still find it.
struct mapped_record {
    // Guards the list and the updates of count; only the quick test in free_block reads count
    // without it.
    std::mutex lock;
    // The count of blocks in the list, read without the lock on every free.
    std::atomic<size_t> count{0};
    std::vector<std::pair<void *, size_t>> *blocks = nullptr;  // under lock
};
static_assert(std::is_trivially_destructible<mapped_record>::value, "blocks freed at exit find the record");
mapped_record g_mapped;

// Maps one huge page more than needed, then trims both ends so that exactly the aligned part
// remains. A 5 MiB request gives whole = 6 MiB and span = 8 MiB; if the mapping begins 1 MiB past
// a boundary, 1 MiB is unmapped in front and 1 MiB behind. An empty result is not final, as
// block_calloc then tries calloc.
void *map_zeroed(size_t bytes)
{
    // Keeps the rounding up and the extra huge page below from wrapping around.
    if (bytes > SIZE_MAX / 2) return nullptr;
    const size_t whole = (bytes + kHuge - 1) & ~(kHuge - 1), span = whole + kHuge;
    void *m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const uintptr_t b = reinterpret_cast<uintptr_t>(m), a = (b + kHuge - 1) & ~(kHuge - 1);
    if (a > b) munmap(m, a - b);
    if (b + span > a + whole) munmap(reinterpret_cast<void *>(a + whole), b + span - (a + whole));
    void *p = reinterpret_cast<void *>(a);
#ifdef MADV_HUGEPAGE
    // Only advice, so its result is ignored: the block is just as usable with small pages.
    madvise(p, whole, MADV_HUGEPAGE);
#endif
    // Making or extending the list can throw. A block that is not in the list would later be
    // passed to xfree, which cannot release mapped memory, so it is unmapped at once and the
    // request fails instead.
    try {
        std::lock_guard<std::mutex> hold(g_mapped.lock);
        if (!g_mapped.blocks) g_mapped.blocks = new std::vector<std::pair<void *, size_t>>;
        g_mapped.blocks->emplace_back(p, whole);
        g_mapped.count.store(g_mapped.blocks->size(), std::memory_order_release);
    } catch (const std::exception &) {
        munmap(p, whole);
        return nullptr;
    }
    return p;
}

// Releases a block of the block arrays.
void free_block(void *p)
{
    // While a mapped block is live the count is at least 1, so a reading of 0 means p came from
    // the hooks and the lock can be skipped. A count above 0 also means that the list exists.
    if (p && g_mapped.count.load(std::memory_order_acquire) > 0) {
        std::unique_lock<std::mutex> hold(g_mapped.lock);
        std::vector<std::pair<void *, size_t>> &m = *g_mapped.blocks;
        for (size_t i = 0; i < m.size(); ++i) {
            if (m[i].first != p) continue;
            const size_t whole = m[i].second;
            // The order of the list has no meaning, so the last entry fills the gap and nothing
            // has to be shifted.
            m[i] = m.back();
            m.pop_back();
            g_mapped.count.store(m.size(), std::memory_order_release);
            // The entry is gone before the address range is given back, so a new mapping at the
            // same address cannot meet a stale entry. Unlocking first also keeps other threads
            // from waiting on munmap.
            hold.unlock();
            munmap(p, whole);
            return;
        }
    }
    // Not a mapped block, so it goes to the free hook in force now, not the one in force when it
    // was allocated.
    xfree(p);
}

// n elements of size bytes, zero-filled, the block of a block array: large
// ones mapped (map_zeroed) with the default hooks.
void *block_calloc(size_t n, size_t size)
{
    // The product is not checked here: the callers have already passed the same n and size through
    // mul_size.
    if (g_alloc.standard && n * size >= kMappedFrom) {
        if (void *p = map_zeroed(n * size)) return p;
    }
    return xcalloc(n, size);
}

// n elements of size bytes, zero-filled; the caller has checked n * size.
void *xcalloc(size_t n, size_t size)
{
    if (g_alloc.standard) {
        void *p = std::calloc(n ? n : 1, size ? size : 1);
        // Comes before the caller's first write, while large calloc pages are still untouched and
        // can be faulted in as huge ones.
        advise_huge_pages(p, n * size);
        return p;
    }
    void *p = xmalloc(n * size);
    if (p) std::memset(p, 0, n * size);
    return p;
}

template <class T>
void dealloc2_block(T **a)
{
    if (!a) return;
    // The elements go first because their address is stored only in the table. a[0] must therefore
    // still be the start of the block: a caller that exchanges row pointers has to put the first
    // one back before release.
    free_block(a[0]);
    xfree(a);
}

template <class T>
T **alloc2_block(int rows, int cols)
{
    size_t n, bytes;
    // The signs are tested before the casts, since a negative int would turn into a huge size_t.
    if (rows <= 0 || cols <= 0 || !mul_size(size_t(rows), size_t(cols), &n) ||
        !mul_size(n, sizeof(T), &bytes))
        return nullptr;
    T **r = static_cast<T **>(xmalloc(size_t(rows) * sizeof(T *)));
    if (!r) return nullptr;
    T *d = static_cast<T *>(block_calloc(n, sizeof(T)));
    if (!d) {
        xfree(r);
        return nullptr;
    }
    // Row i starts i * cols elements into the block. With 3 rows of 4 columns the rows start at
    // elements 0, 4 and 8.
    for (int i = 0; i < rows; i++) r[i] = d + size_t(i) * size_t(cols);
    return r;
}

template <class T>
T **grow2_block(T **a, int old_rows, int new_rows, int cols)
{
    T **n = alloc2_block<T>(new_rows, cols);
    if (!n) return nullptr;
    if (a) {
        int keep = old_rows < new_rows ? old_rows : new_rows;
        // One copy is enough because cols is the same in both arrays, so the kept rows are one run
        // at the start of each block. The rows beyond them stay zero from the allocation.
        if (keep > 0) std::memcpy(n[0], a[0], size_t(keep) * size_t(cols) * sizeof(T));
        // The old array is released only once the new one is complete, which is why a failed
        // growth leaves it untouched.
        dealloc2_block(a);
    }
    return n;
}

template <class T>
void dealloc3_block(T ***a)
{
    if (!a) return;
    // Three allocations make up the array, and each is reached through the one freed after it:
    // elements through a[0][0], row pointers through a[0], then the plane table.
    free_block(a[0][0]);
    xfree(a[0]);
    xfree(a);
}

template <class T>
T ***alloc3_block(int n1, int n2, int n3)
{
    size_t rows, n, bytes;
    // The first value of bytes is overwritten by the last check; that call matters only for
    // proving that the row-pointer table's size fits.
    if (n1 <= 0 || n2 <= 0 || n3 <= 0 || !mul_size(size_t(n1), size_t(n2), &rows) ||
        !mul_size(rows, sizeof(T *), &bytes) || !mul_size(rows, size_t(n3), &n) ||
        !mul_size(n, sizeof(T), &bytes))
        return nullptr;
    T ***a = static_cast<T ***>(xmalloc(size_t(n1) * sizeof(T **)));
    if (!a) return nullptr;
    T **r = static_cast<T **>(xmalloc(rows * sizeof(T *)));
    // If the row table failed, d is empty as well, so the single test below covers both failures
    // and xfree skips an empty r.
    T *d = r ? static_cast<T *>(block_calloc(n, sizeof(T))) : nullptr;
    if (!d) {
        xfree(r);
        xfree(a);
        return nullptr;
    }
    for (size_t i = 0; i < size_t(n1); i++) {
        a[i] = r + i * size_t(n2);
        // Rows are numbered through all planes. With n1 = 2, n2 = 3 and n3 = 4, a[1][2] is row 1 *
        // 3 + 2 = 5 and starts at element 20.
        for (size_t j = 0; j < size_t(n2); j++) a[i][j] = d + (i * size_t(n2) + j) * size_t(n3);
    }
    return a;
}

template <class T>
T ***grow3_block(T ***a, int n1, int old_n2, int new_n2, int n3)
{
    T ***n = alloc3_block<T>(n1, new_n2, n3);
    if (!n) return nullptr;
    if (a) {
        int keep = old_n2 < new_n2 ? old_n2 : new_n2;
        // Planes are copied one at a time because their spacing changes with n2. Growing n2 from 2
        // to 3 with n3 = 4 moves plane 1 from element 8 to element 12.
        if (keep > 0)
            for (int i = 0; i < n1; i++) std::memcpy(n[i][0], a[i][0], size_t(keep) * size_t(n3) * sizeof(T));
        dealloc3_block(a);
    }
    return n;
}

template <class T>
void dealloc2(T **a, int rows)
{
    if (!a) return;
    for (int i = 0; i < rows; i++) xfree(a[i]);
    xfree(a);
}

template <class T>
T **alloc2(int rows, int cols)
{
    if (rows < 0 || cols < 0) return nullptr;
    // With rows = 0 this still returns a valid pointer, so an empty table can be told from a
    // failure.
    T **t = static_cast<T **>(xmalloc(size_t(rows) * sizeof(T *)));
    if (!t) return nullptr;
    for (int i = 0; i < rows; i++) {
        t[i] = static_cast<T *>(xmalloc(size_t(cols) * sizeof(T)));
        if (!t[i]) {
            // Only the first i slots hold rows; the later ones are uninitialised and must not be
            // read.
            dealloc2(t, i);
            return nullptr;
        }
    }
    return t;
}

template <class T>
T **realloc2(T **a, int new_rows, int new_cols, int old_rows)
{
    // Without a table there are no slots to read, whatever count the caller gave.
    if (!a) old_rows = 0;
    if (old_rows < 0) old_rows = 0;
    if (new_rows < 0 || new_cols < 0) {
        dealloc2(a, old_rows);
        return nullptr;
    }
    // Rows that are dropped go first.
    for (int i = new_rows; i < old_rows; i++) {
        // This has to precede the shrinking of the table, which would lose the only pointers to
        // these rows.
        xfree(a[i]);
        a[i] = nullptr;
    }
    int kept = old_rows < new_rows ? old_rows : new_rows;
    T **t = static_cast<T **>(xrealloc(a, size_t(new_rows) * sizeof(T *)));
    if (!t) {
        // A failed realloc leaves the old table in place, so it is released here with the rows
        // that were not dropped above.
        dealloc2(a, kept);
        return nullptr;
    }
    // Empty slots make xrealloc allocate a fresh row in the loop below, and let the cleanup there
    // run over all new_rows slots even when some were not reached.
    for (int i = old_rows; i < new_rows; i++) t[i] = nullptr;
    for (int i = 0; i < new_rows; i++) {
        T *r = static_cast<T *>(xrealloc(t[i], size_t(new_cols) * sizeof(T)));
        if (!r) {
            // The row that failed is still in t[i] at its old size, so this releases it together
            // with the others.
            dealloc2(t, new_rows);
            return nullptr;
        }
        t[i] = r;
    }
    return t;
}

template <class T>
void dealloc3(T ***a, int n1, int n2)
{
    if (!a) return;
    for (int k = 0; k < n1; k++) dealloc2(a[k], n2);
    xfree(a);
}

template <class T>
T ***alloc3(int n1, int n2, int n3)
{
    if (n1 < 0 || n2 < 0 || n3 < 0) return nullptr;
    T ***t = static_cast<T ***>(xmalloc(size_t(n1) * sizeof(T **)));
    if (!t) return nullptr;
    for (int k = 0; k < n1; k++) {
        t[k] = alloc2<T>(n2, n3);
        if (!t[k]) {
            // Planes 0 to k - 1 are complete; alloc2 has already cleaned up the partial plane k.
            dealloc3(t, k, n2);
            return nullptr;
        }
    }
    return t;
}

// The 3-D form of realloc2: surplus planes are released, the plane table is resized, then each
// plane goes through realloc2. The row count of a plane depends on whether it has been resized
// yet, so the cleanup on failure has to track that.
template <class T>
T ***realloc3(T ***a, int new_n1, int new_n2, int new_n3, int old_n1, int old_n2)
{
    if (!a) old_n1 = 0;
    if (old_n1 < 0) old_n1 = 0;
    if (old_n2 < 0) old_n2 = 0;
    if (new_n1 < 0 || new_n2 < 0 || new_n3 < 0) {
        dealloc3(a, old_n1, old_n2);
        return nullptr;
    }
    for (int k = new_n1; k < old_n1; k++) {
        dealloc2(a[k], old_n2);
        a[k] = nullptr;
    }
    int kept = old_n1 < new_n1 ? old_n1 : new_n1;
    T ***t = static_cast<T ***>(xrealloc(a, size_t(new_n1) * sizeof(T **)));
    if (!t) {
        dealloc3(a, kept, old_n2);
        return nullptr;
    }
    for (int k = old_n1; k < new_n1; k++) t[k] = nullptr;
    for (int k = 0; k < new_n1; k++) {
        // A plane that was just added, or was empty before, has no old rows, so realloc2 builds it
        // from nothing.
        int rows_now = (k < old_n1 && t[k]) ? old_n2 : 0;
        T **p = realloc2(t[k], new_n2, new_n3, rows_now);
        if (!p) {
            // Plane k is gone; planes before it are resized, planes after it not.
            t[k] = nullptr;
            // For example, if plane 1 of 3 old planes fails while n2 goes from 5 to 8, plane 0 is
            // released with 8 rows and plane 2 with 5. realloc2 has already released plane 1.
            for (int j = 0; j < k; j++) dealloc2(t[j], new_n2);
            for (int j = k + 1; j < new_n1; j++) dealloc2(t[j], j < old_n1 ? old_n2 : 0);
            xfree(t);
            return nullptr;
        }
        t[k] = p;
    }
    return t;
}

}  // namespace

char **alloc_2d_char_array(int rows, int cols)
{
    return alloc2<char>(rows, cols);
}
int **alloc_2d_int_array(int rows, int cols)
{
    return alloc2<int>(rows, cols);
}
float **alloc_2d_float_array(int rows, int cols)
{
    return alloc2<float>(rows, cols);
}
double **alloc_2d_double_array(int rows, int cols)
{
    return alloc2<double>(rows, cols);
}

int ***alloc_3d_int_array(int n1, int n2, int n3)
{
    return alloc3<int>(n1, n2, n3);
}
float ***alloc_3d_float_array(int n1, int n2, int n3)
{
    return alloc3<float>(n1, n2, n3);
}
double ***alloc_3d_double_array(int n1, int n2, int n3)
{
    return alloc3<double>(n1, n2, n3);
}

double **alloc_tri_double_array(int rows)
{
    if (rows < 0) return nullptr;
    double **t = static_cast<double **>(xmalloc(size_t(rows) * sizeof(double *)));
    if (!t) return nullptr;
    for (int i = 0; i < rows; i++) t[i] = nullptr;
    for (int i = 0; i < rows; i++) {
        // Row i holds i + 1 values, so 3 rows take 1, 2 and 3 doubles.
        t[i] = static_cast<double *>(xmalloc(size_t(i + 1) * sizeof(double)));
        if (!t[i]) {
            dealloc2(t, i);
            return nullptr;
        }
    }
    return t;
}

char **realloc_2d_char_array(char **a, int new_rows, int new_cols, int old_rows)
{
    return realloc2(a, new_rows, new_cols, old_rows);
}
int **realloc_2d_int_array(int **a, int new_rows, int new_cols, int old_rows)
{
    return realloc2(a, new_rows, new_cols, old_rows);
}
float **realloc_2d_float_array(float **a, int new_rows, int new_cols, int old_rows)
{
    return realloc2(a, new_rows, new_cols, old_rows);
}
double **realloc_2d_double_array(double **a, int new_rows, int new_cols, int old_rows)
{
    return realloc2(a, new_rows, new_cols, old_rows);
}

int ***realloc_3d_int_array(int ***a, int new_n1, int new_n2, int new_n3, int old_n1, int old_n2)
{
    return realloc3(a, new_n1, new_n2, new_n3, old_n1, old_n2);
}
float ***realloc_3d_float_array(float ***a, int new_n1, int new_n2, int new_n3, int old_n1, int old_n2)
{
    return realloc3(a, new_n1, new_n2, new_n3, old_n1, old_n2);
}
double ***realloc_3d_double_array(double ***a, int new_n1, int new_n2, int new_n3, int old_n1, int old_n2)
{
    return realloc3(a, new_n1, new_n2, new_n3, old_n1, old_n2);
}

// A row's length depends only on its index, so kept rows are never resized or moved; only the
// table and the rows at its end change.
double **realloc_tri_double_array(double **a, int new_rows, int old_rows)
{
    if (!a) old_rows = 0;
    if (old_rows < 0) old_rows = 0;
    if (new_rows < 0) {
        dealloc2(a, old_rows);
        return nullptr;
    }
    // The test of a matters: an empty a with new_rows = 0 goes on to get a valid empty table
    // instead of returning nullptr.
    if (a && new_rows == old_rows) return a;
    if (new_rows < old_rows) {
        for (int i = new_rows; i < old_rows; i++) {
            xfree(a[i]);
            a[i] = nullptr;
        }
        double **t = static_cast<double **>(xrealloc(a, size_t(new_rows) * sizeof(double *)));
        // A shrinking table that cannot move is still a valid table.
        return t ? t : a;
    }
    double **t = static_cast<double **>(xrealloc(a, size_t(new_rows) * sizeof(double *)));
    if (!t) {
        dealloc2(a, old_rows);
        return nullptr;
    }
    // All the new slots are emptied before any row is allocated, so the cleanup below can pass the
    // full new_rows.
    for (int i = old_rows; i < new_rows; i++) t[i] = nullptr;
    for (int i = old_rows; i < new_rows; i++) {
        t[i] = static_cast<double *>(xmalloc(size_t(i + 1) * sizeof(double)));
        if (!t[i]) {
            dealloc2(t, new_rows);
            return nullptr;
        }
    }
    return t;
}

void dealloc_2d_char_array(char **a, int rows, int)
{
    dealloc2(a, rows);
}
void dealloc_2d_int_array(int **a, int rows, int)
{
    dealloc2(a, rows);
}
void dealloc_2d_float_array(float **a, int rows, int)
{
    dealloc2(a, rows);
}
void dealloc_2d_double_array(double **a, int rows, int)
{
    dealloc2(a, rows);
}

void dealloc_3d_int_array(int ***a, int n1, int n2, int)
{
    dealloc3(a, n1, n2);
}
void dealloc_3d_float_array(float ***a, int n1, int n2, int)
{
    dealloc3(a, n1, n2);
}
void dealloc_3d_double_array(double ***a, int n1, int n2, int)
{
    dealloc3(a, n1, n2);
}

void dealloc_tri_double_array(double **a, int rows)
{
    dealloc2(a, rows);
}

int **alloc_2d_int_block(int rows, int cols)
{
    return alloc2_block<int>(rows, cols);
}
float **alloc_2d_float_block(int rows, int cols)
{
    return alloc2_block<float>(rows, cols);
}
double **alloc_2d_double_block(int rows, int cols)
{
    return alloc2_block<double>(rows, cols);
}

double **alloc_tri_double_block(int rows)
{
    if (rows <= 0) return nullptr;
    // Rows of 1, 2, ... values add up to rows * (rows + 1) / 2: 4 rows take 10 elements.
    size_t n = size_t(rows) * (size_t(rows) + 1) / 2, bytes;
    if (!mul_size(n, sizeof(double), &bytes)) return nullptr;
    double **r = static_cast<double **>(xmalloc(size_t(rows) * sizeof(double *)));
    if (!r) return nullptr;
    double *d = static_cast<double *>(block_calloc(n, sizeof(double)));
    if (!d) {
        xfree(r);
        return nullptr;
    }
    // The rows before row i hold i * (i + 1) / 2 values, so row 3 starts at element 6, after 1 + 2
    // + 3.
    for (int i = 0; i < rows; i++) r[i] = d + size_t(i) * (size_t(i) + 1) / 2;
    return r;
}

int **grow_2d_int_block(int **a, int old_rows, int new_rows, int cols)
{
    return grow2_block(a, old_rows, new_rows, cols);
}
float **grow_2d_float_block(float **a, int old_rows, int new_rows, int cols)
{
    return grow2_block(a, old_rows, new_rows, cols);
}
double **grow_2d_double_block(double **a, int old_rows, int new_rows, int cols)
{
    return grow2_block(a, old_rows, new_rows, cols);
}

void dealloc_2d_int_block(int **a)
{
    dealloc2_block(a);
}
void dealloc_2d_float_block(float **a)
{
    dealloc2_block(a);
}
void dealloc_2d_double_block(double **a)
{
    dealloc2_block(a);
}
void dealloc_tri_double_block(double **a)
{
    // The triangular layout needs no release of its own: its table too has the start of the block
    // in its first slot.
    dealloc2_block(a);
}

float ***alloc_3d_float_block(int n1, int n2, int n3)
{
    return alloc3_block<float>(n1, n2, n3);
}
double ***alloc_3d_double_block(int n1, int n2, int n3)
{
    return alloc3_block<double>(n1, n2, n3);
}

float ***grow_3d_float_block(float ***a, int n1, int old_n2, int new_n2, int n3)
{
    return grow3_block(a, n1, old_n2, new_n2, n3);
}
double ***grow_3d_double_block(double ***a, int n1, int old_n2, int new_n2, int n3)
{
    return grow3_block(a, n1, old_n2, new_n2, n3);
}

void dealloc_3d_float_block(float ***a)
{
    dealloc3_block(a);
}
void dealloc_3d_double_block(double ***a)
{
    dealloc3_block(a);
}

// Calls the C library directly and not the hooks, so that std::free is the right release whichever
// hooks are set.
void *alloc_zeroed_large(size_t count, size_t size)
{
    const size_t huge = size_t(2) << 20;
    size_t bytes;
    if (!mul_size(count, size, &bytes)) return nullptr;
    if (bytes < huge) return std::calloc(1, bytes ? bytes : 1);
    // Leaves room for the rounding on the next line, which adds almost a whole huge page before
    // masking.
    if (bytes > SIZE_MAX - huge) return nullptr;
    const size_t whole = (bytes + huge - 1) & ~(huge - 1);
    void *p = nullptr;
    if (posix_memalign(&p, huge, whole) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(p, whole, MADV_HUGEPAGE);
#endif
    // Comes after the advice, because this is the first touch of the pages. Only the requested
    // bytes are cleared, not the padding up to whole.
    std::memset(p, 0, bytes);
    return p;
}

void *alloc_large(size_t count, size_t size)
{
    const size_t huge = size_t(2) << 20;
    size_t bytes;
    if (!mul_size(count, size, &bytes) || bytes > SIZE_MAX - huge) return nullptr;
    const bool large = bytes >= huge / 8;
    // 300 KiB is rounded up to 2 MiB, while 100 bytes become 128. The limit on bytes above keeps
    // both roundings from wrapping.
    const size_t whole = large ? (bytes + huge - 1) & ~(huge - 1) : (bytes + 63) & ~size_t(63);
    void *p = nullptr;
    // A request of zero bytes still gets 64, so success always yields a block that can be
    // released.
    if (posix_memalign(&p, large ? huge : 64, whole ? whole : 64) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    if (large) madvise(p, whole, MADV_HUGEPAGE);
#endif
    return p;
}

void *grow_1d_block(void *a, int old_n, int new_n, size_t size)
{
    size_t n = new_n > 0 ? size_t(new_n) : 1, bytes;
    if (!mul_size(n, size, &bytes)) return nullptr;
    // Taken from xcalloc and not block_calloc, so the result is never a mapped block and the xfree
    // below can release it on the next growth.
    void *b = xcalloc(n, size);
    if (!b) return nullptr;
    if (a) {
        // Uses new_n itself, not the n raised to 1, so a new_n that is not positive copies
        // nothing.
        int keep = old_n < new_n ? old_n : new_n;
        if (keep > 0) std::memcpy(b, a, size_t(keep) * size);
        xfree(a);
    }
    return b;
}

int test_alloc_2d_float_array(int points, int nbf)
{
    if (points < 0 || nbf < 0) return 0;
    uint64_t n = uint64_t(points) * (uint64_t(nbf) + 2);
    // Also keeps n * sizeof(float) below from wrapping. As an example, 1000 points and nbf = 98
    // give 100000 floats, or 400000 bytes.
    if (n > SIZE_MAX / sizeof(float)) return 0;
    // With overcommit a trial allocation can succeed for more than the machine
    // has; a table larger than physical memory never fits.
    long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell; the comparison is then skipped and the trial
    // allocation alone decides.
    if (pages > 0 && page_size > 0 && n * sizeof(float) > uint64_t(pages) * uint64_t(page_size)) return 0;
    void *p = xmalloc(size_t(n) * sizeof(float));
    if (!p) return 0;
    xfree(p);
    return 1;
}

void alloc_set_hooks(const alloc_hooks *hooks)
{
    // An incomplete set is never installed in part: the standard functions come back instead.
    if (!hooks || !hooks->malloc_fn || !hooks->realloc_fn || !hooks->free_fn) {
        alloc_reset_hooks();
        return;
    }
    // The hooks are copied, so the caller's struct need not outlive the call. Heap blocks already
    // live will be released through the new free_fn, which must be able to take them; mapped
    // blocks are still found in their record.
    g_alloc.fns = *hooks;
    g_alloc.standard = false;
}

void alloc_reset_hooks(void)
{
    g_alloc.fns = alloc_hooks{std::malloc, std::realloc, std::free};
    g_alloc.standard = true;
}
