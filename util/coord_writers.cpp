// Coordinate writers: build file, coordinate file, deck geometry, Z-matrix.
#include "util/coord_writers.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "util/geometry.h"

// Formats a molecule into a caller's buffer as four kinds of text. Each writer checks its
// arguments first and leaves through fail when they are bad; otherwise it sets up an out_text with
// start, appends through put and returns what finish gives. The out_text carries the write
// position and a failure flag that stays set, so the writers need not test single appends; their
// atom loops look at the flag just to stop early. The build and coordinate files print the
// coordinates as given and state the factor below in their $coord line, while the deck and the
// Z-matrix multiply lengths by it.
const double VEL_BOHR_TO_ANGSTROM = 0.52917706;

namespace {

// Atomic masses by atomic number less one; the last four entries are the
// bond dummy, lone pair, open valence and dummy atom.
const float kMasses[113] = {
    1.008f,   4.003f,   6.941f,   9.012f,  10.812f,  12.011f,  14.007f,  15.999f,  18.998f,  20.18f,
    22.99f,   24.305f,  26.982f,  28.086f, 30.974f,  32.067f,  35.453f,  39.948f,  39.098f,  40.078f,
    44.956f,  47.867f,  50.942f,  51.996f, 54.938f,  55.845f,  58.933f,  58.693f,  63.546f,  65.39f,
    69.723f,  72.61f,   74.922f,  78.96f,  79.904f,  83.8f,    85.468f,  87.62f,   88.906f,  91.224f,
    92.906f,  95.94f,   98.0f,    101.07f, 102.906f, 106.42f,  107.868f, 112.412f, 114.818f, 118.711f,
    121.76f,  127.6f,   126.904f, 131.29f, 132.905f, 137.328f, 138.906f, 140.116f, 140.908f, 144.24f,
    145.0f,   150.36f,  151.964f, 157.25f, 158.925f, 162.5f,   164.93f,  167.26f,  168.934f, 173.04f,
    174.967f, 178.49f,  180.948f, 183.84f, 186.207f, 190.23f,  192.217f, 195.078f, 196.967f, 200.59f,
    204.383f, 207.2f,   208.98f,  209.0f,  210.0f,   222.0f,   223.0f,   226.0f,   227.0f,   232.038f,
    231.036f, 238.029f, 237.0f,   244.0f,  243.0f,   247.0f,   247.0f,   251.0f,   252.0f,   257.0f,
    258.0f,   259.0f,   262.0f,   261.0f,  262.0f,   263.0f,   264.0f,   265.0f,   268.0f,   0.0f,
    0.0f,     0.0f,     0.0f};

// First index without a nuclear charge: index 108 still gets charge 109, index 109 gets 0.
const int kFirstSpecial = 109;

// Appends formatted text; remembers an overflow.
struct out_text {
    char *buf;
    size_t cap;
    // Characters written so far, without the closing null; it stays below cap while ok holds, so
    // the null always has room.
    size_t len;
    // Once false it stays false until the next start, and put then does nothing.
    bool ok;
};

// A null buffer counts as capacity 0, which makes ok false from the outset, so neither put nor
// finish writes through the pointer.
void start(out_text &o, char *buf, size_t cap)
{
    o.buf = buf;
    o.cap = buf ? cap : 0;
    o.len = 0;
    o.ok = o.cap > 0;
    if (o.cap > 0) buf[0] = '\0';
}

// The format attribute lets the compiler check the arguments of each call against its format
// string.
void put(out_text &o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void put(out_text &o, const char *fmt, ...)
{
    if (!o.ok) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(o.buf + o.len, o.cap - o.len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text needs without its null, so a result equal to the
    // room left already means a cut: with 10 bytes left, 9 characters fit and 10 do not.
    if (n < 0 || size_t(n) >= o.cap - o.len) {
        o.ok = false;
        return;
    }
    o.len += size_t(n);
}

int finish(out_text &o)
{
    // A text cut short is wiped here, so the caller sees either the whole text or an empty string.
    if (!o.ok) {
        if (o.cap > 0) o.buf[0] = '\0';
        return -1;
    }
    return int(o.len);
}

int fail(char *buf, size_t cap)
{
    if (buf && cap > 0) buf[0] = '\0';
    return -1;
}

const char *name_or_empty(const char *const *names, int i)
{
    if (!names || !names[i]) return "";
    return names[i];
}

bool is_blank(const char *s)
{
    // An empty string never enters the loop and counts as blank.
    for (; *s; s++)
        if (*s != ' ' && *s != '\t') return false;
    return true;
}

// Sine of the angle at b between the directions to a and c (0 when two of
// the points coincide).
double sine_at(const double *a, const double *b, const double *c)
{
    double u[3], w[3], x[3];
    get_vector(b, a, u);
    get_vector(b, c, w);
    double m = magnitude(u) * magnitude(w);
    if (m == 0.0) return 0.0;
    cross(u, w, x);
    // The length of the cross product over the product of both lengths leaves the sine, which is
    // near 0 for angles close to 0 and close to 180 degrees alike.
    return magnitude(x) / m;
}

// Below this sine the three torsion references count as collinear.
const double kMinRefSine = 0.1;

}  // namespace

double vel_atomic_mass(int element_index)
{
    if (element_index < 0 || element_index > 112) return 0.0;
    return double(kMasses[element_index]);
}

int print_vlb(char *buf, size_t cap, const double *const *coords, const char *const *symbols,
              const char *const *sybyl_names, const char *const *uff_names, const int *const *bonds,
              int natoms, int nbonds)
{
    if (natoms < 0 || nbonds < 0 || (natoms > 0 && !coords) || (nbonds > 0 && !bonds)) return fail(buf, cap);
    out_text o;
    start(o, buf, cap);
    put(o, "$ident: VLB (VELMol builder file)\n");
    put(o, "$coord %lf\n", VEL_BOHR_TO_ANGSTROM);
    for (int i = 0; i < natoms && o.ok; i++) {
        const char *syb = name_or_empty(sybyl_names, i);
        const char *uff = name_or_empty(uff_names, i);
        if (is_blank(syb) && !is_blank(uff)) syb = "OO";
        put(o, "%15.10f %15.10f %15.10f      %-2s %-6s %-6s\n", coords[i][0], coords[i][1], coords[i][2],
            name_or_empty(symbols, i), syb, uff);
    }
    put(o, "$connectivity\n");
    // The order code is raised by one along with the two atom numbers, so a stored row 0, 1, 0 is
    // written as 1 2 1.
    for (int j = 0; j < nbonds && o.ok; j++)
        put(o, "%d %d %d\n", bonds[j][0] + 1, bonds[j][1] + 1, bonds[j][2] + 1);
    put(o, "$end\n");
    return finish(o);
}

int print_coord(char *buf, size_t cap, const double *const *coords, const char *const *symbols,
                const int *elements, int natoms)
{
    if (natoms < 0 || (natoms > 0 && (!coords || !elements))) return fail(buf, cap);
    // All indices are checked before the first append, so a bad one at the end of the list still
    // leaves an empty buffer and no half-written file.
    for (int i = 0; i < natoms; i++)
        if (elements[i] < 0 || elements[i] > 112) return fail(buf, cap);
    out_text o;
    start(o, buf, cap);
    put(o, "$coord %f\n", VEL_BOHR_TO_ANGSTROM);
    for (int i = 0; i < natoms && o.ok; i++) {
        int e = elements[i];
        // The index is the atomic number less one: carbon has index 5 and gets charge 6.
        double charge = e >= kFirstSpecial ? 0.0 : double(e + 1);
        put(o, "%-3s%27.14f%20.14f%20.14f%20.14f%20.14f\n", name_or_empty(symbols, i), coords[i][0],
            coords[i][1], coords[i][2], charge, vel_atomic_mass(e));
    }
    // No newline follows the end mark here, unlike in print_vlb.
    put(o, "$end");
    return finish(o);
}

int print_inp(char *buf, size_t cap, const double *const *coords, const char *const *symbols, int natoms)
{
    if (natoms < 0 || (natoms > 0 && !coords)) return fail(buf, cap);
    out_text o;
    start(o, buf, cap);
    put(o, "GEOM=VEL\n");
    const double f = VEL_BOHR_TO_ANGSTROM;
    for (int i = 0; i < natoms && o.ok; i++)
        put(o, "%-2s  %10.6lf   %10.6lf   %10.6lf\n", name_or_empty(symbols, i), coords[i][0] * f,
            coords[i][1] * f, coords[i][2] * f);
    return finish(o);
}

int print_zmat(char *buf, size_t cap, const double *const *coords, const char *const *symbols, int natoms)
{
    if (natoms < 0 || (natoms > 0 && !coords)) return fail(buf, cap);
    out_text o;
    start(o, buf, cap);
    const double f = VEL_BOHR_TO_ANGSTROM;
    // The first three atoms have too few predecessors for a full line and get no reference, a
    // distance, and a distance with an angle. References are written counting from 1, so the
    // fourth atom (i = 3) normally refers to 3, 2 and 1.
    for (int i = 0; i < natoms && o.ok; i++) {
        const char *sym = name_or_empty(symbols, i);
        if (i == 0) {
            put(o, "%-2s\n", sym);
            continue;
        }
        const int a = i - 1;
        double r = get_distance(coords[i], coords[a]) * f;
        if (i == 1) {
            put(o, "%-2s %3d %9.4lf\n", sym, 1, r);
            continue;
        }
        const int b = i - 2;
        double ang = vel_bend(coords[i], coords[a], coords[b]);
        // Folds an angle above 180 degrees back into the lower half, so 200 is written as 160.
        if (ang > 180.0) ang = 360.0 - ang;
        if (i == 2) {
            put(o, "%-2s %3d %9.4lf %3d %9.4lf\n", sym, 2, r, 1, ang);
            continue;
        }
        int c = i - 3;
        double best = sine_at(coords[a], coords[b], coords[c]);
        // The search runs just for a nearly straight reference, a sine below 0.1 being within
        // about 6 degrees of a line. It walks from the nearest earlier atom to the first.
        if (best < kMinRefSine) {
            for (int j = i - 4; j >= 0; j--) {
                double s = sine_at(coords[a], coords[b], coords[j]);
                // The strict comparison keeps the nearer atom on a tie, and leaves c at i-3 when
                // no earlier atom does better, as for i = 3, where there is none to try.
                if (s > best) {
                    best = s;
                    c = j;
                }
            }
        }
        // Must follow the search, since the torsion has to be measured against the same atom c
        // that the line names.
        double tor = vel_torsion(coords[i], coords[a], coords[b], coords[c]);
        put(o, "%-2s %3d %9.4lf %3d %9.4lf %3d %9.4lf\n", sym, a + 1, r, b + 1, ang, c + 1, tor);
    }
    return finish(o);
}
