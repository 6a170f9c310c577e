// The molecule record, the readers of the engine's job files, the orbital files
// and the density matrices ("Moldata" module).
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

// Upper limits on counts read from the job files before they size memory.
const int MAX_ATOMS = 1000000;
const int MAX_BASIS = 200000;

bool parse_real(const char *w, double *out)
{
    return parse_number(w, out, NUM_FORTRAN_D);
}

// Size of an open file in bytes (0 when it cannot be told).
long long file_bytes(FILE *f)
{
    struct stat st;
    return fstat(fileno(f), &st) == 0 ? (long long)st.st_size : 0;
}

int keyword_default(FILE *f, const char *kw, int def)
{
    std::rewind(f);
    int v = read_keyword_int(f, kw);
    return v == -666 ? def : v;
}

}  // namespace

int read_keyword_int(FILE *f, const char *kw)
{
    int v;
    return find_keyword_int(f, kw, keyword_rule::word, &v) ? v : -666;
}

void read_keyword_pair(FILE *f, const char *kw, int *a, int *b)
{
    std::rewind(f);
    find_keyword_pair(f, kw, a, b);
}

int read_word(FILE *f, char *out)
{
    int c;
    out[0] = 0;
    for (;;) {
        c = std::fgetc(f);
        if (c == EOF) {
            vp_fail("1 End of file reached in Basis file");
            return -2;
        }
        if (c == '\n') return -1;
        if (!std::isspace(c)) break;
    }
    int n = 0;
    while (c != EOF && !std::isspace(c)) {
        if (n < 99) out[n++] = (char)c;
        c = std::fgetc(f);
    }
    out[n] = 0;
    if (c == '\n') std::ungetc(c, f);
    return n - 1;
}

int element_number(const char *name)
{
    return engine_atomic_number(name);
}

char *element_symbol(char *out, int z, int case_option)
{
    if (z < 1 || z > 105) {
        std::strcpy(out, "Xx");
    } else {
        // the engine still writes 105 as Ha
        std::strcpy(out, z == 105 ? "Ha" : element_symbol_of(z));
    }
    if (case_option < 0) out[0] = (char)std::tolower((unsigned char)out[0]);
    if (case_option > 0 && out[1]) out[1] = (char)std::toupper((unsigned char)out[1]);
    return out;
}

char *symbol_m(const char *name)
{
    if (std::strlen(name) > 8) {
        vp_fail("Atomic symbol %s is  longer than 8 characters\n", name);
        return nullptr;
    }
    char *s = (char *)std::calloc(9, 1);
    if (!s) {
        vp_fail("Moldata symbol_m: cannot allocate memory");
        return nullptr;
    }
    int n = 0;
    for (const char *p = name; *p; ++p)
        if (!std::isdigit((unsigned char)*p)) s[n++] = *p;
    return s;
}

moldata *read_control(const char *job)
{
    char path[1100];
    std::snprintf(path, sizeof path, "%s.control", job);
    FILE *f = read_file_fopen_noted(path);
    if (!f) return nullptr;
    moldata *m = (moldata *)std::calloc(1, sizeof(moldata));
    if (!m) {
        std::fclose(f);
        return nullptr;
    }
    std::snprintf(m->name, sizeof m->name, "%s", job);
    m->nmol = keyword_default(f, "$nmol", 1);
    std::rewind(f);
    int natoms = read_keyword_int(f, "$natoms");
    if (natoms == -666 || natoms < 0 || natoms > MAX_ATOMS) {
        std::fclose(f);
        std::free(m);
        return nullptr;
    }
    m->natoms = natoms;
    m->multiplicity = keyword_default(f, "$multiplicity", 1);
    m->charge = keyword_default(f, "$charge", 0);
    m->nalpha = keyword_default(f, "$nalpha", 0);
    m->nbeta = keyword_default(f, "$nbeta", 0);
    read_keyword_pair(f, "$ndummy", &m->ndummy[0], &m->ndummy[1]);
    if (m->ndummy[1] < 0 || m->ndummy[1] > m->natoms || m->nalpha < 0 || m->nbeta < 0) {
        std::fclose(f);
        std::free(m);
        return nullptr;
    }
    m->closed = job_is_closed_shell(m->nbeta, m->multiplicity);
    m->nbits = keyword_default(f, "$nbits", 32);
    m->intsize = keyword_default(f, "$intsize", 2);
    std::fclose(f);
    if (m->intsize != 1 && m->intsize != 2) {
        // Only these two say how wide the orbital files' header integers are.
        vp_print("Moldata read_control: $intsize %d in %s is neither 1 nor 2\n", m->intsize, path);
        std::free(m);
        return nullptr;
    }
    std::snprintf(path, sizeof path, "%s.basis", job);
    f = read_file_fopen_noted(path);
    if (!f) return m;
    m->nbasis = keyword_default(f, "$nbasis", 0);
    m->nshell = keyword_default(f, "$nshell", 0);
    m->nprim = keyword_default(f, "$nprim", 0);
    std::fclose(f);
    if (m->nbasis < 0 || m->nbasis > MAX_BASIS || m->nshell < 0 || m->nshell > MAX_BASIS) {
        std::free(m);
        return nullptr;
    }
    return m;
}

void Read_atomdata(moldata *m, const char *job)
{
    m->atoms = nullptr;
    if (m->natoms == 0) return;
    char path[1100];
    std::snprintf(path, sizeof path, "%s.coord", job);
    FILE *f = read_file_fopen_noted(path);
    if (!f) return;
    // An atom takes six words, at least twelve bytes: a count the file cannot
    // hold must not size memory.
    long long bytes = file_bytes(f);
    if (m->natoms > bytes / 12 + 1) {
        vp_print("Read_atomdata: %s cannot hold %d atoms\n", path, m->natoms);
        std::fclose(f);
        return;
    }
    atomdata *atoms = (atomdata *)std::calloc((size_t)m->natoms, sizeof(atomdata));
    if (!atoms) {
        std::fclose(f);
        return;
    }
    char w[128];
    bool found = skip_to_word(f, "$coordinates");
    if (!found) {
        std::fclose(f);
        std::free(atoms);
        return;
    }
    int molnum = 1, count = 0;
    for (;;) {
        if (!next_job_word(f, w)) {
            std::fclose(f);
            std::free(atoms);
            return;
        }
        if (!std::strcmp(w, "$end")) {
            std::fclose(f);
            if (molnum != m->nmol)
                vp_print("Read_atondata warning: expected %d molecule(s), got %d\n", m->nmol, molnum);
            if (count != m->natoms)
                vp_print("Read_atomdata warning: expected %d atom(s), got %d\n", m->natoms, count);
            m->atoms = atoms;
            return;
        }
        if (!std::strcmp(w, "$molecule")) {
            ++molnum;
            continue;
        }
        ++count;
        if (count > m->natoms) {
            vp_fail("Read_atomdata: number of atoms exceeded");
            std::fclose(f);
            std::free(atoms);
            return;
        }
        atomdata &a = atoms[count - 1];
        std::snprintf(a.name, sizeof a.name, "%.8s", w);
        a.molecule = molnum;
        a.atomic_number = element_number(a.name);
        double v[5];
        for (int i = 0; i < 5; ++i) {
            char nw[128];
            if (!next_job_word(f, nw) || !parse_real(nw, &v[i])) {
                // A coordinate that is not a number: the file cannot be used.
                std::fclose(f);
                std::free(atoms);
                return;
            }
        }
        // A position beyond any molecule would put the grid's origin where
        // no grid file line can hold it.
        if (!coordinates_in_range(v, 0.52917706)) {
            vp_print("Read_atomdata: atom %d of %s lies beyond %.0f Angstrom\n", count, path,
                     VEL_MAX_COORDINATE);
            std::fclose(f);
            std::free(atoms);
            return;
        }
        a.x = v[0];
        a.y = v[1];
        a.z = v[2];
        a.charge = v[3];
        a.mass = v[4];
    }
}

static symdata *c1_record(symdata *s, int n)
{
    s->ntrans = 1;
    s->nunique = n;
    std::strcpy(s->group, "c1");
    s->unique = nullptr;
    s->equiv = nullptr;
    return s;
}

void read_symmetry(moldata *m, const char *job)
{
    m->symmetry = nullptr;
    int n = m->natoms - m->ndummy[1];
    if (n <= 0) return;
    char path[1100];
    std::snprintf(path, sizeof path, "%s.sym", job);
    FILE *f = read_file_fopen_noted(path);
    if (!f) return;
    symdata *s = (symdata *)std::calloc(1, sizeof(symdata));
    if (!s) {
        std::fclose(f);
        return;
    }
    m->symmetry = s;
    int ntrans = keyword_default(f, "$ntrans", 1);
    if (ntrans <= 1 || ntrans > 1000) {
        c1_record(s, n);
        std::fclose(f);
        return;
    }
    // The equivalent-atoms array holds ntrans x n numbers of two bytes at least.
    if ((long long)ntrans * n > file_bytes(f) / 2 + 1) {
        vp_print("Moldata read_symmetry: %s cannot hold %d operations of %d atoms, symmetry not used\n", path,
                 ntrans, n);
        c1_record(s, n);
        std::fclose(f);
        return;
    }
    s->ntrans = ntrans;
    s->unique = (int *)std::calloc((size_t)n, sizeof(int));
    s->equiv = alloc_2d_int_array(n, ntrans);
    if (!s->unique || !s->equiv) {
        std::free(s->unique);
        if (s->equiv) dealloc_2d_int_array(s->equiv, n, ntrans);
        c1_record(s, n);
        std::fclose(f);
        return;
    }
    for (int i = 0; i < n; ++i) {
        s->unique[i] = 0;
        for (int t = 0; t < ntrans; ++t) s->equiv[i][t] = 0;
    }
    std::rewind(f);
    char w[128];
    bool group = skip_to_word(f, "$group");
    std::strcpy(s->group, "c1");
    if (group) {
        int len = read_word(f, w);
        if (len >= 0 && len < 8) std::snprintf(s->group, sizeof s->group, "%.8s", w);
    }
    int nunique = keyword_default(f, "$sym_unique_atoms", n);
    bool bad = nunique < 1 || nunique > n;
    s->nunique = nunique;
    if (!bad && nunique == n) {
        for (int i = 0; i < n; ++i) s->unique[i] = i + 1;
    } else if (!bad) {
        read_word(f, w);  // the line end after the count
        for (int i = 0; i < nunique && !bad; ++i) {
            int len;
            do len = read_word(f, w);
            while (len == -1);
            int v;
            if (len < 0 || !job_word_int(w, &v) || v < 1 || v > n)
                bad = true;
            else
                s->unique[i] = v;
        }
        std::rewind(f);
        bool eq = false;
        while (!bad && next_job_word(f, w))
            if (!std::strcmp(w, "$equivalent_atoms_array:")) {
                eq = true;
                break;
            }
        if (eq) {
            for (int t = 0; t < ntrans && !bad; ++t)
                for (int i = 0; i < n && !bad; ++i) {
                    int len;
                    do len = read_word(f, w);
                    while (len == -1);
                    int v;
                    if (len < 0 || !job_word_int(w, &v) || v < 1 || v > n)
                        bad = true;
                    else
                        s->equiv[i][t] = v;
                }
        }
    }
    std::fclose(f);
    if (bad) {
        // Atom numbers outside the molecule: use no symmetry rather than wrong indices.
        vp_print("Moldata read_symmetry: bad atom numbers in %s, symmetry not used\n", path);
        std::free(s->unique);
        dealloc_2d_int_array(s->equiv, n, ntrans);
        c1_record(s, n);
    }
}

void read_basis(moldata *m, const char *job)
{
    m->shells = nullptr;
    if (m->natoms == 0 || !m->atoms) return;
    std::vector<char *> symbols((size_t)m->natoms);
    for (int i = 0; i < m->natoms; ++i) symbols[i] = symbol_m(m->atoms[i].name);
    auto free_symbols = [&] {
        for (char *s : symbols) std::free(s);
    };
    for (char *s : symbols)
        if (!s) {
            free_symbols();
            return;
        }
    char path[1100];
    std::snprintf(path, sizeof path, "%s.basis", job);
    FILE *f = m->nshell ? read_file_fopen_noted(path) : nullptr;
    if (!f) {
        free_symbols();
        return;
    }
    char w[128];
    bool found = skip_to_word(f, "$basis");
    if (!found) {
        std::fclose(f);
        free_symbols();
        return;
    }
    // The shells grow with what the section holds; $nshell and $nbasis are
    // compared with that afterwards, never used to size memory before.
    std::vector<shell> made;
    std::vector<shell> entry((size_t)m->natoms);
    std::vector<double *> owned_numbers;
    bool failed = false;
    auto fail = [&]() { failed = true; };
    int len = read_word(f, w);
    int type = 0, lines = 0, first = 1;
    char label[128] = "";
    std::vector<double> nums;
    bool pending = false;
    auto flush = [&] {
        if (!pending || failed) return;
        double *arr = (double *)std::malloc(sizeof(double) * (nums.empty() ? 1 : nums.size()));
        if (!arr) {
            vp_fail("Moldata read_basis: cannot allocate memory");
            return fail();
        }
        if (!nums.empty()) std::memcpy(arr, nums.data(), sizeof(double) * nums.size());
        double *owned = arr;
        int last = make_shell(entry.data(), m->natoms, type, lines - 1, m->atoms, symbols.data(), label,
                              m->natoms, -1, &first, &owned, (int)nums.size());
        std::free(owned);  // nullptr when the shells took it
        pending = false;
        nums.clear();
        if (last < -1) return fail();
        if (last >= 0) owned_numbers.push_back(entry[0].basdat);
        made.insert(made.end(), entry.begin(), entry.begin() + (last + 1));
    };
    while (!failed) {
        if (len == -2) {
            fail();
            break;
        }
        if (len >= 0 && !std::strcmp(w, "$end")) {
            flush();
            break;
        }
        if (len < 0) {
            ++lines;
        } else if (!std::strcmp(w, "for")) {
            flush();
            lines = 0;
            int l2 = read_word(f, w);
            if (l2 == -2) {
                fail();
                break;
            }
            if (l2 < 0) {
                label[0] = 0;
                ++lines;
                len = read_word(f, w);
                continue;
            }
            std::snprintf(label, sizeof label, "%s", std::strlen(w) > 8 ? "\x01" : w);
        } else if (int t = shell_type_code(w)) {
            flush();
            lines = 1;
            type = t;
            pending = true;
            nums.clear();
        } else {
            double v;
            if (!parse_real(w, &v)) {
                vp_fail("Moldata read_basis: unknown shell type %s", w);
                fail();
                break;
            }
            if (!pending) {
                vp_fail("Moldata read_basis: number %s outside a shell", w);
                fail();
                break;
            }
            nums.push_back(v);
        }
        len = read_word(f, w);
    }
    std::fclose(f);
    free_symbols();
    if (!failed && (int)made.size() != m->nshell) {
        vp_fail("Moldata read_basis: the basis section gives %d shells, $nshell is %d", (int)made.size(),
                m->nshell);
        failed = true;
    }
    if (!failed && first - 1 != m->nbasis) {
        vp_fail("Moldata read_basis: the basis section gives %d functions, $nbasis is %d", first - 1,
                m->nbasis);
        failed = true;
    }
    shell *shells = failed ? nullptr : (shell *)std::calloc((size_t)m->nshell, sizeof(shell));
    if (!failed && !shells) {
        vp_fail("Moldata read_basis: cannot allocate memory");
        failed = true;
    }
    if (failed) {
        // Each entry's numbers and prefactors are shared by its shells: free once.
        for (shell &sh : made)
            for (double *&b : owned_numbers)
                if (b && b == sh.basdat) {
                    std::free(b);
                    std::free(sh.prefact);
                    b = nullptr;
                }
        return;
    }
    std::copy(made.begin(), made.end(), shells);
    m->shells = shells;
}

static bool usable(const moset *s, int nocc)
{
    return s && s->status == 1 && s->coef && s->nmo >= nocc;
}

// D[i][j] = sum over the occupied orbitals k of C[k][i] C[k][j] for each spin
// (the first nocc vectors of the set's block, read as a function-major
// matrix), summed in the order of k, and the total added from the two spins'
// rows as they come, so no matrix of one spin is kept. Blocks of rows of
// about equal work on threads of their own, taken in row order; every element
// is the same number at any thread count and any cut into blocks. With sum,
// its checksum (density_checksum) is made as the blocks are done, a row
// after the other: a serial chain that otherwise followed the whole matrix.
double **Compute_density(const moset *mos, const moset *mob, int nalpha, int nbeta, int closed, int nbasis,
                         uint32_t *sum)
{
    if (nbasis <= 0) return nullptr;
    // Only usable sets (status 1, enough vectors) give a density.
    const bool have_a = usable(mos, nalpha), have_b = !closed && usable(mob, nbeta);
    bool complete;
    if (closed)
        complete = have_a;
    else
        complete = (nalpha < 1 || have_a) && (nbeta < 1 || have_b) && (have_a || have_b);
    if (!complete) return nullptr;
    double **t = alloc_tri_double_block(nbasis);
    if (!t) {
        vp_fail("Compute_density: cannot allocate memory for total density");
        return nullptr;
    }
    // Block k ends near row n sqrt(k / N), on the kernel's groups of six rows,
    // so the blocks hold about equal parts of the triangle.
    const int pieces = pieces_wanted();
    const int want = std::max(1, std::min(8 * pieces, nbasis / 6));
    std::vector<int> ends;
    for (int k = 1; k <= want; ++k) {
        int e = k == want ? nbasis
                          : std::min(nbasis, (int)std::ceil(nbasis * std::sqrt((double)k / want) / 6) * 6);
        if (e > (ends.empty() ? 0 : ends.back())) ends.push_back(e);
    }
    const int nblocks = (int)ends.size();
    size_t most = 0;  // the largest block's rows times its row length
    for (int b = 0; b < nblocks; ++b)
        most = std::max(most,
                        (size_t)(ends[(size_t)b] - (b ? ends[(size_t)b - 1] : 0)) * (size_t)ends[(size_t)b]);
    const double *A = have_a && nalpha > 0 ? mos->coef[0] : nullptr;
    const double *B = have_b && nbeta > 0 ? mob->coef[0] : nullptr;
    // Both spins: the beta rows of a block beside the total's, per piece.
    const bool two = have_a && have_b;
    const int npieces = std::min(pieces, nblocks);
    // One block for all pieces, on huge pages (alloc_large), left untouched
    // here: each piece's first writes fault its own part in on its own
    // thread, where zeroing them all first was a serial stretch of megabytes
    // before the blocks began.
    std::unique_ptr<double, void (*)(void *)> scratch{nullptr, std::free};
    if (two) {
        scratch.reset((double *)alloc_large((size_t)npieces * most, sizeof(double)));
        if (!scratch) {
            dealloc_tri_double_block(t);
            vp_fail("Compute_density: cannot allocate memory for beta density");
            return nullptr;
        }
    }
    std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[(size_t)nblocks]);
    for (int b = 0; b < nblocks; ++b) done[(size_t)b].store(false);
    std::mutex summing;
    int summed = 0;  // blocks in the checksum (under summing)
    uint32_t key = 0;
    // Whichever thread finds the checksum free carries it over the blocks done
    // in order; one that finds it taken goes on with the next block.
    auto advance = [&]() {
        std::unique_lock<std::mutex> hold(summing, std::try_to_lock);
        if (!hold.owns_lock()) return;
        for (; summed < nblocks && done[(size_t)summed].load(std::memory_order_acquire); ++summed)
            for (int i = summed ? ends[(size_t)summed - 1] : 0; i < ends[(size_t)summed]; ++i)
                key = cache_key_sum(t[i], 8 * (i + 1), key);
    };
    std::atomic<int> next{0};
    run_in_pieces(npieces, [&](int piece) {
        std::vector<double *> rows;
        for (int blk; (blk = next.fetch_add(1)) < nblocks;) {
            const int i0 = blk ? ends[(size_t)blk - 1] : 0, i1 = ends[(size_t)blk];
            double *const *out = t + i0;
            if (closed) {
                occupied_products(A, nbasis, nalpha, i0, i1, out);
                for (int i = i0; i < i1; ++i)
                    for (int j = 0; j <= i; ++j) t[i][j] = 2 * t[i][j];
            } else if (!two) {
                // A spin without occupied orbitals adds zeros, as its zero matrix did.
                occupied_products(have_a ? A : B, nbasis, have_a ? nalpha : nbeta, i0, i1, out);
            } else {
                occupied_products(A, nbasis, A ? nalpha : 0, i0, i1, out);
                double *bw = scratch.get() + (size_t)piece * most;
                rows.resize((size_t)(i1 - i0));
                for (int i = i0; i < i1; ++i) rows[(size_t)(i - i0)] = bw + (size_t)(i - i0) * i1;
                occupied_products(B, nbasis, B ? nbeta : 0, i0, i1, rows.data());
                for (int i = i0; i < i1; ++i) {
                    const double *pb = rows[(size_t)(i - i0)];
                    for (int j = 0; j <= i; ++j) t[i][j] = t[i][j] + pb[j];
                }
            }
            done[(size_t)blk].store(true, std::memory_order_release);
            if (sum) advance();
        }
    });
    if (sum) {
        advance();  // every block is done now
        *sum = key;
    }
    return t;
}

uint32_t density_checksum(double *const *total, int nbasis)
{
    if (!total) return 0;
    uint32_t k = 0;
    for (int i = 0; i < nbasis; ++i) k = cache_key_sum(total[i], 8 * (i + 1), k);
    return k;
}

void print_shells(const moldata *mol)
{
    if (!mol || !mol->shells) return;
    for (int k = 0; k < mol->nshell; ++k) {
        const shell &s = mol->shells[k];
        std::printf("Shell: %d\ntype: %d\nsize: %d\nngc: %d\nnprim: %d\nnfirst: %d\ncenter: %s\n", k + 1,
                    s.type, s.size, s.ngc, s.nprim, s.nfirst, s.center->name);
        std::printf("basdat: %p\n", (void *)s.basdat);
        int nc = s.type == 3 ? 2 : s.ngc;
        for (int i = 0; i < s.nprim; ++i) {
            for (int c = 0; c <= nc; ++c) {
                int pos = i * (nc + 1) + c;
                std::printf(" %d %g", pos, s.basdat[pos]);
            }
            std::printf("\n");
        }
        std::printf("\n");
    }
}

#define SHELL_MAX(fn, expr)                     \
    int fn(const moldata *mol)                  \
    {                                           \
        int m = 0;                              \
        if (!mol || !mol->shells) return 0;     \
        for (int k = 0; k < mol->nshell; ++k) { \
            const shell &s = mol->shells[k];    \
            int v = (expr);                     \
            if (v > m) m = v;                   \
        }                                       \
        return m;                               \
    }
SHELL_MAX(max_shell_l, shell_l(s.type))
SHELL_MAX(max_shell_ngc, s.type == 3 ? 2 : s.ngc)
SHELL_MAX(max_shell_nprim, s.nprim)
SHELL_MAX(max_shell_ncart, shell_ncart(s.type))
SHELL_MAX(max_shell_block, s.type == 3 ? 4 : s.ngc * shell_ncart(s.type))
#undef SHELL_MAX

capability *moldata_capabilities(const moldata *m)
{
    if (!m) return nullptr;
    capability *c = (capability *)std::calloc(1, sizeof(capability));
    if (!c) return nullptr;
    bool base = m->atoms && m->shells;
    auto ok = [&](const moset *s) { return base && s && s->status == 1 ? 1 : 0; };
    c->density = base && m->total_density ? 1 : 0;
    c->alpha_mos = ok(m->mos);
    c->beta_mos = ok(m->mob);
    c->localized_mos = ok(m->los);
    c->localized_beta_mos = ok(m->lob);
    c->natural_orbitals = ok(m->nos);
    c->occupied_complete = (m->nalpha < 1 || c->alpha_mos) && (m->nbeta < 1 || c->beta_mos);
    return c;
}

namespace {
// 1 when <job>.control names the keyword with a number.
bool control_gives(const char *job, const char *kw)
{
    char path[1100];
    std::snprintf(path, sizeof path, "%s.control", job);
    FILE *f = read_file_fopen_noted(path);
    if (!f) return false;
    bool given = read_keyword_int(f, kw) != -666;
    std::fclose(f);
    return given;
}
}  // namespace

struct pending_checksums {
    std::thread sums;
};

void moldata_finish_checksums(moldata *m)
{
    if (!m || !m->pending) return;
    if (m->pending->sums.joinable()) m->pending->sums.join();
    delete m->pending;
    m->pending = nullptr;
}

moldata *load_moldata(const char *job, bool checksums_later)
{
    moldata *m = read_control(job);
    if (!m) return nullptr;
    auto refuse = [&]() -> moldata * {
        free_moldata(m);
        return nullptr;
    };
    if (!control_gives(job, "$nalpha")) {
        // Without it no orbital counts as occupied: every density would be zero
        // and the potential that of the bare nuclei.
        vp_print("Moldata read_control: %s.control gives no $nalpha, no occupied orbitals\n", job);
        return refuse();
    }
    Read_atomdata(m, job);
    if (!m->atoms || vp_failed()) return refuse();
    read_symmetry(m, job);
    if (vp_failed()) return refuse();
    read_basis(m, job);
    if (vp_failed()) return refuse();
    if (m->shells) {
        order_shells(m->shells, m->nshell);
    } else if (m->nbasis != 0) {
        // Functions promised but no shell read: nothing may be sized from the count.
        vp_print("Moldata read_basis: the basis section gives 0 functions, $nbasis is %d\n", m->nbasis);
        return refuse();
    } else {
        m->nshell = 0;
    }
    read_orbital_sets(job, m->nbasis, m->intsize, m->closed, &m->mos, &m->mob, &m->los, &m->lob, &m->nos,
                      false);
    if (vp_failed()) return refuse();
    // The sets' checksums (each one serial chain over its file) are made on
    // threads of their own once the density matrix and its checksum are done
    // (of a large job's loading they were a third, one after the other): the
    // density's checksum is the one every key starts from, and beside the
    // matrix's workers they held it back. They go on while the grid is set
    // up and computed; a key that holds a set waits for them.
    std::vector<moset *> sets;
    for (moset *s : {m->mos, m->mob, m->los, m->lob, m->nos})
        if (s) sets.push_back(s);
    const int nb = m->nbasis;
    auto sum_sets = [sets, nb](bool aside) {
        run_in_pieces((int)sets.size(), [&](int i) {
            // Beside the grid's workers these threads only take what they
            // leave: the processors idle while a pass is set up or ends.
            if (aside) setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), 19);
            moset *s = sets[(size_t)i];
            s->checksum = orbital_set_checksum(s, nb);
        });
    };
    // A run on one thread makes them here: beside its one worker they would be
    // a second.
    if (pieces_wanted() < 2) checksums_later = false;
    run_in_pieces(checksums_later ? 1 : (int)sets.size() + 1, [&](int i) {
        if (i > 0) {
            moset *s = sets[(size_t)i - 1];
            s->checksum = orbital_set_checksum(s, nb);
            return;
        }
        uint32_t key = 0;
        m->total_density = Compute_density(m->mos, m->mob, m->nalpha, m->nbeta, m->closed, m->nbasis, &key);
        if (!vp_failed() && m->total_density) m->checksum = key;
    });
    if (vp_failed()) return refuse();
    if (checksums_later && !sets.empty()) {
        m->pending = new pending_checksums;
        try {
            m->pending->sums = std::thread(sum_sets, true);
        } catch (const std::system_error &) {
            sum_sets(false);
        }
    }
    // The overlap matrix is built when asked for (moldata_overlap): no command
    // reads it, and for a large basis it was a tenth of the load.
    m->capability = moldata_capabilities(m);
    return m;
}

void free_moldata(moldata *m)
{
    if (!m) return;
    // The checksum threads read the sets freed below.
    moldata_finish_checksums(m);
    if (m->shells) {
        // The shells of one basis entry share its numbers and prefactors: each
        // pair is freed once.
        std::vector<std::pair<double *, double *>> owned;
        owned.reserve((size_t)m->nshell);
        for (int k = 0; k < m->nshell; ++k)
            if (m->shells[k].basdat) owned.push_back({m->shells[k].basdat, m->shells[k].prefact});
        std::sort(owned.begin(), owned.end());
        for (size_t k = 0; k < owned.size(); ++k)
            if (k == 0 || owned[k].first != owned[k - 1].first) {
                std::free(owned[k].first);
                std::free(owned[k].second);
            }
    }
    std::free(m->atoms);
    std::free(m->shells);
    free_ranges(m->shell_ranges);
    free_moset(m->mos);
    free_moset(m->mob);
    free_moset(m->los);
    free_moset(m->lob);
    free_moset(m->nos);
    dealloc_tri_double_block(m->total_density);
    if (m->overlap) dealloc_tri_double_array(m->overlap, m->nbasis);
    std::free(m->capability);
    if (m->symmetry) {
        std::free(m->symmetry->unique);
        if (m->symmetry->equiv)
            dealloc_2d_int_array(m->symmetry->equiv, m->natoms - m->ndummy[1], m->symmetry->ntrans);
        std::free(m->symmetry);
    }
    std::free(m);
}

}  // namespace velpoint
