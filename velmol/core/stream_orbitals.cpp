/*
 * Fills the reader and its model from the basis, orbital and occupation sections, one function per
 * section. Atoms and shells meet through a group number: read_atoms stores one for each atom in
 * r.group_of, read_basis stores shells under theirs in r.groups, so the two sections may come in
 * either order. Orbital sets go straight into calc_data, where the five sets share nr_basis and
 * nr_mos, so the last set read decides both. The shell lists and the electron counts write the
 * same homo fields, and the later section wins.
 */
#include "velmol/core/stream_orbitals.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/basis_functions.h"

namespace velmol {
namespace results_stream {

// Group numbers are not on the member lines; they follow from position. A line with "basis=basis"
// closes a group, so atoms listed before the first such line get group 1 and those between the
// first and second get group 2. An atom that no line names keeps 0.
void read_atoms(reader &r, const std::string &)
{
    model *m = r.m;
    r.group_of.assign(m->nr_atoms, 0);
    int closed = 0;
    std::string line;
    while (data_line(r.s, line, 999)) {
        if (line.find("basis=basis") != std::string::npos) {
            closed++;
            continue;
        }
        if (blank_line(line)) continue;
        // The search starts at the second character so that a blank in the first column does not
        // count. What follows the first word is the atom list, less its last blank-separated word:
        // "c 1,2,5 \" leaves "1,2,5".
        size_t b = line.find(' ', 1);
        if (b == std::string::npos) {
            if (line_error_shown()) rmsg("Error reading input on line: %s\n", line.c_str());
            r.failed = true;
            return;
        }
        std::string t = chomp(line.substr(b + 1));
        size_t last = t.rfind(' ');
        if (last != std::string::npos) t = t.substr(0, last);
        size_t p = 0;
        // The test is <= so that the last piece, which ends at the end of the text, is still
        // handled; p then becomes size + 1 and the loop ends. Pieces that do not start with a
        // digit are passed over.
        while (p <= t.size()) {
            size_t q = t.find(',', p);
            if (q == std::string::npos) q = t.size();
            std::string piece = t.substr(p, q - p);
            size_t k = 0;
            if (k < piece.size() && piece[k] == ' ') k++;
            if (k < piece.size() && std::isdigit((unsigned char)piece[k])) {
                int n = std::atoi(piece.c_str() + k);
                int ia = map_atom(r, n);
                if (ia < 0 || ia >= m->nr_atoms)
                    rmsg("Atom number %d of the basis groups is out of range.\n", n);
                else
                    r.group_of[ia] = closed + 1;
            }
            p = q + 1;
        }
    }
}

// A group is a "basis" line with its number, one line that is skipped, then shells up to a line
// starting with "*". Other lines between groups are passed over.
void read_basis(reader &r, const std::string &)
{
    std::string line;
    int group = -1;
    while (data_line(r.s, line, 279)) {
        if (!starts(line, "basis", 5)) continue;
        int g = std::atoi(line.c_str() + 5);
        std::string skip;
        if (!get_piece(r.s, skip, 279)) {
            if (line_error_shown()) rmsg("Input error on line: %s\n", line.c_str());
            r.failed = true;
            return;
        }
        // The next section has already begun here, so its keyword line goes back to the stream;
        // swallowing it would lose that whole section.
        if (!skip.empty() && skip[0] == '$') {
            push_back(r.s, skip);
            return;
        }
        group = g;
        // Numbers 0 to nr_atoms are accepted. For others the group becomes -1: its shell lines are
        // still parsed, which keeps the place in the stream, and the test before push_back drops
        // them.
        if (group < 0 || group > r.m->nr_atoms) {
            rmsg("Basis group %d is out of range.\n", group);
            group = -1;
        } else {
            if ((int)r.groups.size() <= group) r.groups.resize(group + 1);
            r.groups[group].present = true;
            // A group given twice keeps the shells of its last appearance.
            r.groups[group].shells.clear();
        }
        // shells up to a line beginning "*"
        std::string sl;
        while (data_line(r.s, sl, 279)) {
            if (sl[0] == '*') break;
            if (blank_line(sl)) continue;
            std::vector<std::string> w = words(sl.c_str());
            int np;
            if (w.size() < 2 || !to_int(w[0], np) || np < 0) {
                input_error(sl);
                continue;
            }
            // the stream's words are the basis file's, its codes its own
            int type = stream_type_of_shell(shell_type_code(w[1].c_str()));
            basis_shell sh;
            std::memset(&sh, 0, sizeof sh);
            sh.type = type;
            int stored = 0;
            bool ok = true;
            // Exactly np lines are consumed even when one is malformed or beyond MAX_PRIM, so the
            // next line read is the next shell header. Only running out of data ends the loop
            // early.
            for (int j = 0; j < np; j++) {
                std::string pl;
                if (!data_line(r.s, pl, 279)) {
                    ok = false;
                    break;
                }
                double v[2];
                if (numbers(pl.c_str(), v, 2) < 2) {
                    input_error(pl);
                    ok = false;
                    continue;
                }
                if (stored < MAX_PRIM) {
                    sh.prim[stored].exponent = (float)v[0];
                    sh.prim[stored].coef = (float)v[1];
                }
                stored++;
            }
            if (stored > MAX_PRIM) {
                rmsg("A basis shell has %d primitives, more than %d.\n", stored, MAX_PRIM);
                r.basis_bad = true;
            }
            // The shell is still stored with the primitives that were read; the flag is what marks
            // the basis as unusable.
            if (!ok) r.basis_bad = true;
            if (type == 0) r.basis_bad = r.basis_bad;  // counts no functions: caught by the check
            sh.nprim = stored > MAX_PRIM ? MAX_PRIM : stored;
            if (group >= 0) r.groups[group].shells.push_back(sh);
        }
    }
}

// The first header fixes n and a square n by n table; later headers only move to the next row.
// Dropping the old set first means a failure before the allocation leaves the set empty rather
// than stale.
void read_mos(reader &r, int set)
{
    calc_data *c = r.m->calc_data;
    free_mo_set(c, set);
    int n = -1, orb = -1, fill = 0, count = 0;
    std::string line;
    while (data_line(r.s, line, 999)) {
        if (line.find("eigenvalue=") != std::string::npos) {
            std::vector<std::string> w = words(line.c_str());
            double e;
            int nc;
            if (w.size() < 5 || !to_double(w[2], e) || !to_int(w[4], nc)) {
                if (line_error_shown()) rmsg("error reading mo coefficients on line %s\n", line.c_str());
                skip_section(r.s);
                break;
            }
            r.last_ncoef = nc;
            // Two bytes per coefficient, a digit and a separator, is the least text possible: a
            // claimed count of 100 needs 200 bytes still to come, so an absurd count is refused
            // before memory is requested.
            if (n < 0) {
                // the coefficients of one orbital must fit in the rest of the stream
                if (nc < 1 || !table_fits(nc, nc, 4) || (long long)nc * 2 > bytes_left(r.s)) {
                    if (line_error_shown()) rmsg("error reading mo coefficients on line %s\n", line.c_str());
                    skip_section(r.s);
                    break;
                }
                c->mo_coef[set] = alloc_2d_float_block(nc, nc);
                c->mo_energy[set] = static_cast<float *>(std::calloc(nc, sizeof(float)));
                if (!c->mo_coef[set] || !c->mo_energy[set]) {
                    free_mo_set(c, set);
                    rmsg("Cannot allocate memory for molecular orbitals.\n");
                    skip_section(r.s);
                    break;
                }
                n = nc;
                c->mo_rows[set] = n;
                c->nr_basis = n;
            }
            orb++;
            fill = 0;
            // Orbitals past the n-th are not stored: count stays at n, and the range test below
            // skips their coefficient lines.
            if (orb < n) {
                c->mo_energy[set][orb] = (float)e;
                count = orb + 1;
            }
            continue;
        }
        if (orb < 0 || orb >= n) continue;
        std::vector<std::string> w = words(line.c_str());
        // At most four coefficients are taken from a line; values beyond the n-th are counted but
        // not written.
        for (size_t i = 0; i < w.size() && i < 4; i++) {
            double v;
            if (!to_double(w[i], v)) {
                input_error(line);
                break;
            }
            if (fill < n) c->mo_coef[set][orb][fill] = (float)v;
            fill++;
        }
    }
    c->nr_mos = count;
}

namespace {

// The electron count on a keyword line of `chars` characters: the highest
// occupied orbital, counted from 0, is one below it.
void read_electrons(const std::string &line, size_t chars, int *homo)
{
    // A count of 5 gives 4, and 0 or -1 gives -1. A line without a number leaves *homo as it was.
    double v[1];
    // a count of -1 (not given) must not become -2, the density code
    if (numbers(line.c_str() + chars, v, 1) == 1)
        *homo = v[0] >= 1 ? count_of(v[0]) - 1 : -1;
    else
        input_error(line);
}

// Takes the number after the last comma, or after the last blank if there is no comma: "a 1,2,7"
// gives 7. Returns -1 when no number stands there.
int last_number(const std::string &line)
{
    std::string t = chomp(line);
    while (!t.empty() && std::isspace((unsigned char)t.back())) t.pop_back();
    size_t p = t.rfind(',');
    if (p == std::string::npos) p = t.rfind(' ');
    const char *s = p == std::string::npos ? t.c_str() : t.c_str() + p + 1;
    char *end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (end == s) return -1;
    // The lower bound is one above the smallest int, so the n - 1 in read_shells cannot overflow.
    if (v > 2147483647L || v < -2147483647L) return -1;
    return (int)v;
}

}  // namespace

// The result is the largest last number of the section's lines, less one: lines ending in 3 and 5
// give 4. Lines without a number yield -1 and cannot raise it.
void read_shells(reader &r, int *homo)
{
    *homo = -1;
    std::string line;
    while (data_line(r.s, line, 999)) {
        if (blank_line(line)) continue;
        int n = last_number(line);
        if (n - 1 > *homo) *homo = n - 1;
    }
}

void read_nalpha(reader &r, const std::string &line)
{
    // The 7 is the length of "$nalpha" and must match the keyword's row in the section table.
    read_electrons(line, 7, &r.m->calc_data->homo_alpha);
}

void read_nbeta(reader &r, const std::string &line)
{
    read_electrons(line, 6, &r.m->calc_data->homo_beta);
}

}  // namespace results_stream
}  // namespace velmol
