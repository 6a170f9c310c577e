// Row-pointer arrays of the molecule core: one block of row pointers over one
// contiguous, zero-filled data block, so a grown array keeps its contents and
// rows[0] is the start of the data. Null on allocation failure.
#ifndef VELMOL_CORE_ARRAYS_H
#define VELMOL_CORE_ARRAYS_H

#include <cstdlib>
#include <cstring>

namespace velmol {

template <class T>
T **core_alloc2(int rows, int cols)
{
    if (rows <= 0 || cols <= 0) return nullptr;
    T **r = static_cast<T **>(std::calloc((size_t)rows, sizeof(T *)));
    T *d = static_cast<T *>(std::calloc((size_t)rows * (size_t)cols, sizeof(T)));
    if (!r || !d) {
        std::free(r);
        std::free(d);
        return nullptr;
    }
    for (int i = 0; i < rows; i++) r[i] = d + (size_t)i * cols;
    return r;
}

template <class T>
void core_free2(T **a)
{
    if (!a) return;
    std::free(a[0]);
    std::free(a);
}

// New array of newrows rows holding the first min(oldrows,newrows) rows of
// old; old is freed on success and kept on failure (null result).
template <class T>
T **core_grow2(T **old, int oldrows, int newrows, int cols)
{
    T **n = core_alloc2<T>(newrows, cols);
    if (!n) return nullptr;
    if (old) {
        int keep = oldrows < newrows ? oldrows : newrows;
        if (keep > 0) std::memcpy(n[0], old[0], (size_t)keep * cols * sizeof(T));
        core_free2(old);
    }
    return n;
}

template <class T>
T ***core_alloc3(int n1, int n2, int n3)
{
    if (n1 <= 0 || n2 <= 0 || n3 <= 0) return nullptr;
    T ***a = static_cast<T ***>(std::calloc((size_t)n1, sizeof(T **)));
    T **r = static_cast<T **>(std::calloc((size_t)n1 * n2, sizeof(T *)));
    T *d = static_cast<T *>(std::calloc((size_t)n1 * n2 * n3, sizeof(T)));
    if (!a || !r || !d) {
        std::free(a);
        std::free(r);
        std::free(d);
        return nullptr;
    }
    for (int i = 0; i < n1; i++) {
        a[i] = r + (size_t)i * n2;
        for (int j = 0; j < n2; j++) a[i][j] = d + ((size_t)i * n2 + j) * n3;
    }
    return a;
}

template <class T>
void core_free3(T ***a)
{
    if (!a) return;
    std::free(a[0][0]);
    std::free(a[0]);
    std::free(a);
}

// Grows the middle dimension from oldn2 to newn2, keeping contents.
template <class T>
T ***core_grow3(T ***old, int n1, int oldn2, int newn2, int n3)
{
    T ***n = core_alloc3<T>(n1, newn2, n3);
    if (!n) return nullptr;
    if (old) {
        int keep = oldn2 < newn2 ? oldn2 : newn2;
        for (int i = 0; i < n1; i++)
            if (keep > 0) std::memcpy(n[i][0], old[i][0], (size_t)keep * n3 * sizeof(T));
        core_free3(old);
    }
    return n;
}

template <class T>
T *core_grow1(T *old, int oldn, int newn)
{
    T *n = static_cast<T *>(std::calloc((size_t)(newn > 0 ? newn : 1), sizeof(T)));
    if (!n) return nullptr;
    if (old) {
        int keep = oldn < newn ? oldn : newn;
        if (keep > 0) std::memcpy(n, old, (size_t)keep * sizeof(T));
        std::free(old);
    }
    return n;
}

} // namespace velmol

#endif
