// Grid properties, grid files and their cache keys ("Output" module).
#include "velpoint/output.h"

#include "util/alloc.h"
#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velpoint/frame.h"
#include "velpoint/grid.h"
#include "util/numbers.h"

namespace velpoint {

grid_property *new_grid_property(grid *g)
{
    if (!g || g->total <= 0) return nullptr;
    grid_property *p = (grid_property *)std::calloc(1, sizeof(grid_property));
    if (!p) return nullptr;
    // Every point is written by each fill: the block's pages are faulted in
    // once per 2 MiB (alloc_large), not page by page, and zeroed in pieces on
    // several threads (zero_grid_property) rather than on this one.
    p->values = (double *)alloc_large((size_t)g->total, sizeof(double));
    if (!p->values) {
        std::free(p);
        return nullptr;
    }
    p->grid = g;
    zero_grid_property(p);
    return p;
}

void free_grid_property(grid_property *p)
{
    if (!p) return;
    std::free(p->values);
    std::free(p);
}

void zero_grid_property(grid_property *p)
{
    if (!p || !p->grid) return;
    // The first fill of a new property touches its pages here: in pieces of
    // whole 2 MiB pages on several threads, so that the kernel's zeroing of
    // them spreads too.
    const size_t bytes = sizeof(double) * (size_t)p->grid->total, page = size_t(2) << 20;
    const size_t pages = (bytes + page - 1) / page;
    const int pieces = (int)std::min<size_t>(pages, (size_t)std::max(1, pieces_wanted()));
    char *const base = (char *)p->values;
    run_in_pieces(pieces, [&](int i) {
        const size_t a = pages * (size_t)i / (size_t)pieces * page;
        const size_t b = std::min(bytes, pages * (size_t)(i + 1) / (size_t)pieces * page);
        if (b > a) std::memset(base + a, 0, b - a);
    });
}

void print_grid_property(grid_property *p)
{
    if (!p || !p->grid) return;
    const grid_points pts(p->grid);
    for (int n = 0; n < p->grid->total; ++n) {
        int ijk[3] = {0, 0, 0};
        pts.index_to_ijk(ijk, n);
        std::printf("%d %d %d %f\n", ijk[0], ijk[1], ijk[2], p->values[n]);
    }
}

namespace {

// The five primes of the 64-bit xxHash.
constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full, kP3 = 0x165667B19E3779F9ull,
                   kP4 = 0x85EBCA77C2B2AE63ull, kP5 = 0x27D4EB2F165667C5ull;

inline uint64_t rotl64(uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

inline uint64_t load64(const unsigned char *p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t load32(const unsigned char *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t xx_round(uint64_t acc, uint64_t input)
{
    acc += input * kP2;
    return rotl64(acc, 31) * kP1;
}

inline uint64_t xx_merge(uint64_t h, uint64_t v)
{
    h ^= xx_round(0, v);
    return h * kP1 + kP4;
}

}  // namespace

// The 64-bit xxHash of the bytes with the seed, its halves folded into 32
// bits. A key sums the density matrix and every orbital set, tens of
// megabytes for a large job: four independent lanes of eight bytes a step
// take a few milliseconds where a byte-serial sum took a tenth of a second.
uint32_t cache_key_sum(const void *bytes, int length, uint32_t seed)
{
    const unsigned char *p = (const unsigned char *)bytes;
    const size_t n = length > 0 ? (size_t)length : 0;
    const unsigned char *const end = p + n;
    const uint64_t s = seed;
    uint64_t h;
    if (n >= 32) {
        uint64_t v1 = s + kP1 + kP2, v2 = s + kP2, v3 = s, v4 = s - kP1;
        for (const unsigned char *last = end - 32; p <= last; p += 32) {
            v1 = xx_round(v1, load64(p));
            v2 = xx_round(v2, load64(p + 8));
            v3 = xx_round(v3, load64(p + 16));
            v4 = xx_round(v4, load64(p + 24));
        }
        h = rotl64(v1, 1) + rotl64(v2, 7) + rotl64(v3, 12) + rotl64(v4, 18);
        h = xx_merge(h, v1);
        h = xx_merge(h, v2);
        h = xx_merge(h, v3);
        h = xx_merge(h, v4);
    } else {
        h = s + kP5;
    }
    h += (uint64_t)n;
    for (; p + 8 <= end; p += 8) {
        h ^= xx_round(0, load64(p));
        h = rotl64(h, 27) * kP1 + kP4;
    }
    if (p + 4 <= end) {
        h ^= (uint64_t)load32(p) * kP1;
        h = rotl64(h, 23) * kP2 + kP3;
        p += 4;
    }
    for (; p < end; ++p) {
        h ^= (uint64_t)*p * kP5;
        h = rotl64(h, 11) * kP1;
    }
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return (uint32_t)(h ^ (h >> 32));
}

void cache_key_text(uint32_t value, char out[17])
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Seven base-32 digits carry the value itself (so different values give
    // different texts); nine more letters and digits are mixed from it.
    uint32_t v = value;
    for (int i = 6; i >= 0; --i) {
        out[i] = digits[v & 31u];
        v >>= 5;
    }
    uint64_t x = value * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    for (int i = 7; i < 16; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        out[i] = digits[(x >> 33) % 36];
    }
    out[16] = 0;
}

uint32_t grid_key(const grid *g, uint32_t seed)
{
    if (!g) return seed;
    int d = g->dimension;
    uint32_t k = cache_key_sum(g->centre, sizeof g->centre, seed);
    k = cache_key_sum(g->origin, sizeof g->origin, k);
    for (int r = 0; r < 3; ++r) k = cache_key_sum(g->axes[r], (int)sizeof(double) * d, k);
    k = cache_key_sum(g->lengths, (int)sizeof(double) * d, k);
    k = cache_key_sum(g->steps, (int)sizeof(double) * d, k);
    k = cache_key_sum(g->counts, (int)sizeof(int) * d, k);
    return k;
}

int make_grid_filename(char *path, const char *base, const char *dir, const char *kind, const char *number)
{
    char suffix[300];
    if (number)
        std::snprintf(suffix, sizeof suffix, "%s-%d", kind, std::atoi(number));
    else
        std::snprintf(suffix, sizeof suffix, "%s", kind);
    int n;
    if (dir && dir[0]) {
        size_t l = std::strlen(dir);
        n = std::snprintf(path, 263, dir[l - 1] == '/' ? "%s%s-%s.grid" : "%s/%s-%s.grid", dir, base, suffix);
    } else {
        n = std::snprintf(path, 263, "%s-%s.grid", base, suffix);
    }
    if (n < 0 || n >= 263) {
        path[0] = 0;
        return 0;
    }
    return 1;
}

namespace {

// The three header lines of a grid as the writer prints them.
void header_lines(const grid *g, char *l2, char *l3, char *l4, size_t n)
{
    double st[3] = {0, 0, 0};
    int c[3] = {1, 1, 1};
    for (int k = 0; k < g->dimension; ++k) {
        st[k] = g->axes[k][k];
        c[k] = g->counts[k];
    }
    std::snprintf(l2, n, "%f %f %f\n", g->origin[0], g->origin[1], g->origin[2]);
    std::snprintf(l3, n, "%f %f %f\n", st[0], st[1], st[2]);
    std::snprintf(l4, n, "%d %d %d\n", c[0], c[1], c[2]);
}

bool read_line(FILE *f, char *buf, int n)
{
    return std::fgets(buf, n, f) != nullptr;
}

}  // namespace

int grid_file_matches(const char *path, uint32_t key, const grid *g)
{
    if (!path || !path[0]) return 0;
    // the name is easy to guess: what another user put there is not opened
    FILE *f = read_file_fopen(path);
    if (!f) return 0;
    int ok = 0;
    char line[512];
    do {
        if (!read_line(f, line, sizeof line)) break;
        char *end = nullptr;
        errno = 0;
        unsigned long v = std::strtoul(line, &end, 10);
        if (end == line || errno || v != key || (*end != '\n' && *end != 0)) break;
        if (!g) {
            ok = 1;
            break;
        }
        char l2[256], l3[256], l4[256];
        header_lines(g, l2, l3, l4, sizeof l2);
        if (!read_line(f, line, sizeof line) || std::strcmp(line, l2)) break;
        if (!read_line(f, line, sizeof line) || std::strcmp(line, l3)) break;
        if (!read_line(f, line, sizeof line) || std::strcmp(line, l4)) break;
        long count = 0;
        bool bad = false;
        while (read_line(f, line, sizeof line)) {
            double value;
            const char *e = read_number(line, &value, NUM_PLAIN);
            if (!e || *e != '\n') {
                bad = true;
                break;
            }
            ++count;
        }
        ok = !bad && count == g->total;
    } while (false);
    std::fclose(f);
    return ok;
}

namespace {

// Room for the value lines of nearly every grid, per point: any value below
// 10^7 in magnitude ("-1234567.123456\n"; a heavy atom's density at its
// nucleus is some 10^4). Pages of the block no line reaches are not touched.
const size_t kLineRoom = 16;
// Room for one line of any value: format_fixed's longest and the newline.
const size_t kLongestLine = 344;

// The text of one piece of the values: in its slot of one block for all
// pieces (on huge pages: the pieces' own strings faulted in megabytes of
// fresh memory page by page), or, from the line that does not fit there, in
// a string of its own.
struct text_piece {
    char *slot = nullptr;
    size_t room = 0, len = 0;
    bool spilled = false;
    std::string spill;
    const char *data() const { return spilled ? spill.data() : slot; }
    size_t size() const { return spilled ? spill.size() : len; }
    void release() { std::string().swap(spill); }
};

}  // namespace

// The value lines ("%f\n", by the exact formatter: printf per value was most
// of the time a grid file took) of the points at file positions [a, b): the
// grid's own order, or with order x fastest, then y, then z.
static void format_values(const grid_property *p, const grid_points &pts, bool xyz, const int n[3], long a,
                          long b, text_piece &out)
{
    char text[kLongestLine];
    for (long m = a; m < b; ++m) {
        long index = m;
        if (xyz) {
            int ijk[3] = {(int)(m % n[0]), (int)(m / n[0] % n[1]), (int)(m / ((long)n[0] * n[1]))};
            index = pts.ijk_to_index(ijk);
        }
        if (!out.spilled && out.room - out.len >= kLongestLine) {
            char *at = out.slot + out.len;
            int len = format_fixed(at, p->values[index], 6);
            at[len++] = '\n';
            out.len += (size_t)len;
        } else {
            if (!out.spilled) {
                out.spill.reserve(out.len + (size_t)(b - m) * kLineRoom + kLongestLine);
                out.spill.assign(out.slot ? out.slot : "", out.len);
                out.spilled = true;
            }
            int len = format_fixed(text, p->values[index], 6);
            text[len++] = '\n';
            out.spill.append(text, (size_t)len);
        }
        if ((m & 0xffff) == 0 && calc_aborted) return;
    }
}

int fout_double_scalar_property(grid_property *p, uint32_t key, int order)
{
    if (!p || !p->path[0] || !p->grid) return 0;
    grid *g = p->grid;
    const grid_points pts(g);
    // A reader (or a later run's key test) never sees a half-written file, and
    // a failed write keeps the file that was there.
    FILE *f = atomic_file_open(p->path);
    if (!f) {
        vp_print("Output fout_double_scalar_property: cannot open grid file %s\n", p->path);
        return 0;
    }
    static char buffer[1 << 16];
    setvbuf(f, buffer, _IOFBF, sizeof buffer);
    char l2[256], l3[256], l4[256];
    header_lines(g, l2, l3, l4, sizeof l2);
    bool ok = std::fprintf(f, "%u\n%s%s%s", key, l2, l3, l4) > 0;
    int n[3] = {1, 1, 1};
    for (int k = 0; k < g->dimension; ++k) n[k] = g->counts[k];
    // The text of the values is made in pieces side by side, and each piece
    // goes into the file as soon as those before it are there: the copying
    // into the page cache is one writer after another (the file's lock), so
    // it runs beside the formatting of the later pieces instead of after all
    // of them.
    const bool xyz = order && g->dimension == 3;
    const long total = g->total;
    const int workers = total < 65536 ? 1 : pieces_wanted();
    const long pieces = workers < 2 ? 1 : std::max(1L, std::min(4L * workers, total / 16384));
    // Piece i's slot: its points' lines at kLineRoom bytes and one longest
    // line, at i * kLongestLine + (its first point) * kLineRoom.
    std::vector<text_piece> text((size_t)pieces);
    std::unique_ptr<char, void (*)(void *)> slots{
        (char *)alloc_large((size_t)total * kLineRoom + (size_t)pieces * kLongestLine, 1), std::free};
    if (slots)
        for (long i = 0; i < pieces; ++i) {
            const long a = total * i / pieces, b = total * (i + 1) / pieces;
            text[(size_t)i].slot = slots.get() + (size_t)i * kLongestLine + (size_t)a * kLineRoom;
            text[(size_t)i].room = (size_t)(b - a) * kLineRoom + kLongestLine;
        }
    std::unique_ptr<std::atomic<bool>[]> formatted(new std::atomic<bool>[(size_t)pieces]);
    for (long i = 0; i < pieces; ++i) formatted[(size_t)i].store(false);
    ok = ok && std::fflush(f) == 0;
    long at = ok ? std::ftell(f) : -1;
    ok = ok && at >= 0;
    const int fd = fileno(f);
    std::mutex writing;
    std::atomic<long> written{0};  // pieces in the file, in order
    bool write_failed = false;     // under writing
    // Whichever thread finds the file free writes the pieces formatted in
    // order; one that finds it taken goes on formatting.
    auto write_ready = [&]() {
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(writing, std::try_to_lock);
                if (!hold.owns_lock()) return;
                long w = written.load(std::memory_order_relaxed);
                for (; w < pieces && formatted[(size_t)w].load(std::memory_order_acquire); ++w) {
                    text_piece &t = text[(size_t)w];
                    size_t done = 0;
                    while (!write_failed && done < t.size()) {
                        ssize_t put = pwrite(fd, t.data() + done, t.size() - done, (off_t)(at + (long)done));
                        if (put < 0 && errno == EINTR) continue;
                        if (put <= 0) write_failed = true;
                        if (put > 0) done += (size_t)put;
                    }
#ifdef SYNC_FILE_RANGE_WRITE
                    // The piece starts on its way to the disk now rather than
                    // all in the commit's fsync after the last.
                    if (done > 0) sync_file_range(fd, (off_t)at, (off_t)done, SYNC_FILE_RANGE_WRITE);
#endif
                    at += (long)t.size();
                    t.release();
                }
                written.store(w, std::memory_order_release);
            }
            // A piece finished while this thread held the file waits for no
            // one: look once more.
            long w = written.load(std::memory_order_acquire);
            if (w >= pieces || !formatted[(size_t)w].load(std::memory_order_acquire)) return;
        }
    };
    if (ok && !calc_aborted) {
        std::atomic<long> next{0};
        run_in_pieces(workers, [&](int) {
            for (long i; (i = next.fetch_add(1)) < pieces;) {
                format_values(p, pts, xyz, n, total * i / pieces, total * (i + 1) / pieces, text[(size_t)i]);
                formatted[(size_t)i].store(true, std::memory_order_release);
                write_ready();
            }
        });
        write_ready();  // every piece is formatted now
        ok = !write_failed && written.load() == pieces && std::fseek(f, at, SEEK_SET) == 0;
    }
    if (calc_aborted) {
        // Interrupted while writing: like an interrupted computation, no file.
        atomic_file_abort(f);
        vp_print(" ABORTED\n");
        return 0;
    }
    if (!ok) {
        atomic_file_abort(f);
        ok = false;
    } else if (!atomic_file_commit(f)) {
        ok = false;
    }
    if (!ok) {
        vp_print("Output fout_double_scalar_property: cannot write grid file %s\n", p->path);
        return 0;
    }
    vp_print("Property file: %s\n", p->path);
    return 1;
}

}  // namespace velpoint
