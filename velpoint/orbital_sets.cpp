// The job's orbital files: each set read in pieces (checked for values that
// are not finite as it is read) and summed for the keys of orbital grids.
#include "velpoint/moldata.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "util/alloc.h"
#include "util/atomic_file.h"
#include "util/job_keywords.h"
#include "util/orbital_files.h"
#include "velpoint/density_matrix.h"
#include "velpoint/frame.h"
#include "velpoint/output.h"
#include "util/elements.h"
#include "util/numbers.h"

namespace velpoint {

namespace {

// Size of an open file in bytes (0 when it cannot be told).
long long file_bytes(FILE *f)
{
    struct stat st;
    return fstat(fileno(f), &st) == 0 ? (long long)st.st_size : 0;
}

struct file_closer {
    void operator()(FILE *f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

struct moset_freer {
    void operator()(moset *s) const { free_moset(s); }
};
using moset_ptr = std::unique_ptr<moset, moset_freer>;

// The lines one reading gives, kept so that readings on several threads
// print theirs in the order of the files.
struct reading_log {
    struct line {
        bool fails;  // fails the program (vp_fail)
        std::string text;
    };
    std::vector<line> lines;
    void add(bool fails, const char *fmt, ...) __attribute__((format(printf, 3, 4)))
    {
        char buf[1400];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        lines.push_back({fails, buf});
    }
    // Prints the lines; false when one of them failed the program.
    bool print() const
    {
        bool ok = true;
        for (const line &l : lines) {
            if (l.fails) {
                vp_fail("%s", l.text.c_str());
                ok = false;
            } else {
                vp_print("%s", l.text.c_str());
            }
        }
        return ok;
    }
};

// The index of the first value that is no number (an infinity or NaN), or n
// when every value is one.
size_t first_not_finite(const double *v, size_t n)
{
    const uint64_t exponent = 0x7ff0000000000000ull;
    // In blocks without a branch per value; the block with a bad one is looked
    // at again value by value.
    const size_t block = 512;
    for (size_t a = 0; a < n; a += block) {
        const size_t b = std::min(n, a + block);
        uint64_t bad = 0;
        for (size_t j = a; j < b; ++j) {
            uint64_t bits;
            std::memcpy(&bits, v + j, sizeof bits);
            bad |= (uint64_t)((bits & exponent) == exponent);
        }
        if (bad)
            for (size_t j = a; j < b; ++j) {
                uint64_t bits;
                std::memcpy(&bits, v + j, sizeof bits);
                if ((bits & exponent) == exponent) return j;
            }
    }
    return n;
}

// Reads up to n whole bytes at offset into out; gives the bytes read.
size_t pread_all(int fd, long long offset, char *out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, out + got, n - got, (off_t)(offset + (long long)got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += (size_t)r;
    }
    return got;
}

// Reads up to nrows rows of ncols doubles at offset into out, in pieces on
// several threads: the first touch of the new memory (the kernel zeroing its
// pages) is most of the cost of a large file, and it spreads over processors.
// Each piece also looks for values that are no numbers, on its own thread, a
// step at a time right after the step is read, while its values are still
// in the processor's cache. Gives the whole rows read from the start;
// *finite tells whether every value of those rows is a number.
long long read_rows(int fd, long long offset, double *out, long long nrows, int ncols, bool *finite)
{
    const size_t row = sizeof(double) * (size_t)ncols;
    const size_t total = row * (size_t)nrows;
    const size_t min_piece = size_t(4) << 20;
    size_t npieces = std::min<size_t>((size_t)pieces_wanted(), total / min_piece);
    if (npieces < 1) npieces = 1;
    const long long per = (nrows + (long long)npieces - 1) / (long long)npieces;
    std::vector<size_t> got(npieces, 0), want(npieces, 0), bad(npieces, SIZE_MAX);
    auto piece = [&](size_t i) {
        long long r0 = (long long)i * per, r1 = std::min(nrows, r0 + per);
        if (r1 <= r0) return;
        want[i] = (size_t)(r1 - r0) * row;
        double *first = out + (size_t)r0 * (size_t)ncols;
        const size_t step = size_t(256) << 10;
        while (got[i] < want[i]) {
            const size_t n = std::min(step, want[i] - got[i]);
            const size_t g =
                pread_all(fd, offset + r0 * (long long)row + (long long)got[i], (char *)first + got[i], n);
            // Only whole values are looked at (a step is whole values, and a
            // short read ends the piece).
            const size_t v0 = got[i] / sizeof(double), v1 = (got[i] + g) / sizeof(double);
            const size_t at = first_not_finite(first + v0, v1 - v0);
            if (at < v1 - v0 && bad[i] == SIZE_MAX) bad[i] = (size_t)r0 * (size_t)ncols + v0 + at;
            got[i] += g;
            if (g < n) break;
        }
    };
    run_in_pieces((int)npieces, [&](int i) { piece((size_t)i); });
    size_t done = 0;
    for (size_t i = 0; i < npieces; ++i) {
        done += got[i];
        if (got[i] < want[i]) break;
    }
    const long long rows = (long long)(done / row);
    // A value past the last whole row (of a file cut short) is not kept.
    *finite = true;
    for (size_t b : bad) *finite = *finite && b >= (size_t)rows * (size_t)ncols;
    return rows;
}

// Reads one orbital file into a set whose vectors lie in one block, in the
// file's order, read with one call; the lines it gives go to the log.
// With sum false the set's checksum is left 0, for the caller to make.
moset *read_orbital_set(const char *path, int nbasis, int intsize, reading_log &log, bool sum)
{
    file_ptr f(read_file_fopen_noted(path));
    if (!f) return nullptr;
    moset_ptr s((moset *)std::calloc(1, sizeof(moset)));
    if (!s) return nullptr;
    auto refuse = [&](const char *why) -> moset * {
        log.add(false, "Moldata read_orbital_file: %s: %s, orbitals not used\n", path, why);
        return nullptr;
    };
    uint32_t m1 = 0, m2 = 0;
    long long nmo = 0, status = 0;
    int isz = intsize == 1 ? 8 : 4;
    if (std::fread(&m1, 4, 1, f.get()) != 1) return refuse("no header record");
    unsigned char hdr[16];
    if (std::fread(hdr, (size_t)isz, 2, f.get()) != 2) return refuse("no header record");
    if (std::fread(&m2, 4, 1, f.get()) != 1) return refuse("no header record");
    if (m1 != (uint32_t)(2 * isz) || m2 != m1) return refuse("wrong header record length");
    if (isz == 4) {
        int32_t a, b;
        std::memcpy(&a, hdr, 4);
        std::memcpy(&b, hdr + 4, 4);
        nmo = a;
        status = b;
    } else {
        int64_t a, b;
        std::memcpy(&a, hdr, 8);
        std::memcpy(&b, hdr + 8, 8);
        nmo = (int32_t)(uint32_t)(a & 0xffffffffu);
        status = (int32_t)(uint32_t)(b & 0xffffffffu);
    }
    if (nmo < 0 || nbasis <= 0 || nmo > 4 * (long long)nbasis + 16)
        return refuse("orbital count does not fit the basis");
    uint32_t m3 = 0;
    if (nmo > 0 && std::fread(&m3, 4, 1, f.get()) != 1) m3 = 0xffffffffu;
    unsigned long long want = (unsigned long long)nmo * (unsigned long long)nbasis * 8ull;
    if (nmo > 0 && m3 != 0xffffffffu && (unsigned long long)m3 != (want & 0xffffffffull))
        return refuse("coefficient record length does not match the basis");
    s->status = (int)status;
    // Rows beyond what the file holds are never read: they must not size memory.
    long long room = (file_bytes(f.get()) - std::ftell(f.get())) / (8LL * nbasis);
    if (room < 0) room = 0;
    long long nalloc = nmo < room ? nmo : room;
    if (nalloc > 0) {
        s->coef = alloc_2d_double_block((int)nalloc, nbasis);
        if (!s->coef) return nullptr;
    }
    long long rows = 0;
    bool finite = true;
    if (m3 != 0xffffffffu && nalloc > 0) {
        const long long start = std::ftell(f.get());
        rows = read_rows(fileno(f.get()), start, s->coef[0], nalloc, nbasis, &finite);
        std::fseek(f.get(), (long)(start + rows * 8LL * nbasis), SEEK_SET);
    }
    if (rows == nmo && nmo > 0) {
        uint32_t e2 = 0, m4 = 0;
        if (std::fread(&e2, 4, 1, f.get()) == 1 && std::fread(&m4, 4, 1, f.get()) == 1 &&
            m4 == (uint32_t)(nmo * 8)) {
            s->values = (double *)std::malloc(sizeof(double) * (size_t)nmo);
            if (s->values && std::fread(s->values, sizeof(double), (size_t)nmo, f.get()) != (size_t)nmo) {
                std::free(s->values);
                s->values = nullptr;
            }
        }
    }
    f.reset();
    // A file cut short keeps the vectors it holds whole; the rest of the block
    // stays unused.
    s->nmo = (int)rows;
    if (rows == 0 && s->coef) {
        dealloc_2d_double_block(s->coef);
        s->coef = nullptr;
    }
    if (rows < nmo)
        log.add(false, "Moldata read_orbital_file: %s holds %d of %lld orbitals\n", path, (int)rows, nmo);
    if (s->status != 1)
        log.add(false, "Moldata read_orbital_file: %s has status %d, orbitals not used\n", path, s->status);
    if (s->nmo > 0 && !finite) {
        // A damaged file: no density or potential may be made from this job.
        log.add(true, "Moldata read_orbital_file: %s holds coefficients that are not numbers", path);
        return refuse("coefficients that are not numbers");
    }
    if (sum) s->checksum = orbital_set_checksum(s.get(), nbasis);
    return s.release();
}

}  // namespace

// The checksum of a set: its count of vectors, then each row of values (the
// checksum starts afresh from its value at each row, so rows stay its
// pieces: it keys grid files already written).
uint32_t orbital_set_checksum(const moset *s, int ncols)
{
    uint32_t k = cache_key_sum(&s->nmo, sizeof s->nmo, 0x6d6f7365u);
    for (int r = 0; r < s->nmo; ++r)
        k = cache_key_sum(s->coef[0] + (size_t)r * ncols, (int)(ncols * sizeof(double)), k);
    return k;
}

moset *read_orbital_file(const char *path, int nbasis, int intsize)
{
    reading_log log;
    moset_ptr s(read_orbital_set(path, nbasis, intsize, log, true));
    log.print();
    return s.release();
}

void free_moset(moset *s)
{
    if (!s) return;
    dealloc_2d_double_block(s->coef);
    std::free(s->values);
    std::free(s);
}

void read_orbital_sets(const char *job, int nbasis, int intsize, int closed, moset **mos, moset **mob,
                       moset **los, moset **lob, moset **nos, bool sum)
{
    moset **sets[ORBSET_COUNT] = {mos, mob, los, lob, nos};
    for (moset **s : sets) *s = nullptr;
    if (vp_failed()) return;
    struct reading {
        char path[1100];
        bool present = false;
        reading_log log;
        moset_ptr set;
    } r[ORBSET_COUNT];
    for (int k = 0; k < ORBSET_COUNT; ++k) {
        const char *why = nullptr;
        r[k].present = orbital_set_file(job, k, closed, r[k].path, sizeof r[k].path, &why) != 0;
        if (why) std::fprintf(stderr, "%s is not read: %s.\n", r[k].path, why);
    }
    // The files are independent. Summed here, each is read, checked and summed
    // on a thread of its own (the checksum is one serial chain per file).
    // Otherwise they are read one after the other, each in pieces on all the
    // threads kept for the steps: side by side, each file's pieces started
    // threads of their own (a step inside a step), a dozen thread starts at
    // 8 threads for the same reading.
    auto read_one = [&](reading &x) { x.set.reset(read_orbital_set(x.path, nbasis, intsize, x.log, sum)); };
    std::vector<reading *> todo;
    for (reading &x : r)
        if (x.present) todo.push_back(&x);
    if (sum)
        run_in_pieces((int)todo.size(), [&](int i) { read_one(*todo[(size_t)i]); });
    else
        for (reading *x : todo) read_one(*x);
    // In file order, as one reader after another would: a file that fails the
    // program ends the reading, and the files after it are not used.
    for (int k = 0; k < ORBSET_COUNT; ++k) {
        if (!r[k].present) continue;
        if (!r[k].log.print()) return;
        *sets[k] = r[k].set.release();
    }
}

void read_orbital_files(const char *job, int nbasis, int intsize, int closed, moset **mos, moset **mob,
                        moset **los, moset **lob, moset **nos)
{
    read_orbital_sets(job, nbasis, intsize, closed, mos, mob, los, lob, nos, true);
}

}  // namespace velpoint
