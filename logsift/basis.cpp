// The basis file, the sections $atoms, $basis and $pople, the order of the
// orbital coefficients and the orbital files.
#include "logsift/logsift.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "util/alloc.h"
#include "util/basis_functions.h"

namespace logsift {

// Parses a basis file into records of shells, prints them as text sections, and finds how to
// rearrange each row of an orbital file so that its coefficients follow the printed order of atoms
// and shells. read_basis_file fills the basis_data, basis_reorder turns that and the same atom
// list into a list of positions, and read_mos_file indexes every row through the list. A shell
// type is an index into the two tables below, so both must keep the order of the SH_ codes. Lines
// that cannot be parsed do not stop the reading; they clear the complete flag, and basis_reorder
// then returns an empty list.
const char *const basis_function_type_str[SH_NTYPES] = {"s", "p",   "l", "d",   "d6",
                                                        "f", "f10", "g", "g15", "h"};
// The engine's shell type codes, which decide its order of shells and give
// the number of functions (the suite's basis functions).
static const int engine_code[SH_NTYPES] = {1, 2, 3, 4, 5, 6, 7, 11, 8, 12};

// The match ignores case and takes the whole word, so "D6" gives the code of d6 while "sp" gives
// -1.
int basis_function_type(const char *word)
{
    for (int i = 0; i < SH_NTYPES; ++i)
        if (strcasecmp(word, basis_function_type_str[i]) == 0) return i;
    return -1;
}

// Translates to the engine's code before asking for the size. A code outside the table, such as
// the -1 of basis_function_type, gives 0 functions.
int get_shell_func_num(int code)
{
    return code >= 0 && code < SH_NTYPES ? shell_size(engine_code[code]) : 0;
}

// Indentation alone tells primitives from shell lines, which start in the first column. An empty
// line is not a primitive and therefore ends a shell.
static bool is_primitive_line(const std::string &line)
{
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// Reads the primitive lines after a shell line into the open shells
// (first..end of rec.shells); returns with the first other line pushed back.
static void read_primitives(line_file &f, basis_record &rec, size_t first, bool lshell, bool &complete)
{
    std::string line;
    std::vector<std::string> w;
    // The caller has already appended one shell for each coefficient column, so the count of open
    // shells says how many coefficients a line must have.
    size_t ncol = rec.shells.size() - first;
    while (lf_read(f, line)) {
        if (!is_primitive_line(line)) {
            unget_line(f, line);
            return;
        }
        split_words(line, w);
        double e;
        // An l line carries an exponent, an s and a p coefficient; any other line an exponent and
        // one coefficient per open shell. Further words are ignored.
        size_t need = lshell ? 3 : ncol + 1;
        std::vector<double> c(w.size());
        bool ok = w.size() >= need && parse_num(w[0], e);
        // c is indexed like the words, so c[0], the place of the exponent, stays unset and column
        // j of the shells takes c[j + 1].
        for (size_t j = 1; ok && j < need; ++j) ok = parse_num(w[j], c[j]);
        // A bad line is dropped whole before anything is appended, which keeps the exponent and
        // coefficient lists of a shell equally long.
        if (!ok) {
            read_error(f.path.c_str(), line.c_str(), f.lineno);
            complete = false;
            continue;
        }
        if (lshell) {
            basis_shell_rec &s = rec.shells[first];
            s.exps.push_back(e);
            s.coefs.push_back(c[1]);
            s.pcoefs.push_back(c[2]);
        } else {
            // Each column stores its own copy of the exponent, so all shells of one unit have the
            // same primitive count. basis_reorder relies on this when it takes the count from the
            // first shell of a unit.
            for (size_t j = 0; j < ncol; ++j) {
                rec.shells[first + j].exps.push_back(e);
                rec.shells[first + j].coefs.push_back(c[j + 1]);
            }
        }
    }
}

// Record k is printed under the name basis(k+1) in both sections; the two loops must number the
// records alike, or atoms would refer to the wrong basis.
static void write_atoms_and_basis(const basis_data &b, const std::vector<atom_row> &atoms)
{
    out_puts("$atoms\n");
    for (size_t k = 0; k < b.records.size(); ++k) {
        const basis_record &r = b.records[k];
        out_printf(" %s ", r.label.c_str());
        int num = 0, on_line = 0;
        for (const atom_row &a : atoms) {
            if (a.elem <= 3) continue;
            // Counted before the label is compared, so the number is the atom's place among all
            // atoms that are kept, not among those of this record. For kept C, skipped dummy, kept
            // H, the H is printed as 2.
            ++num;
            if (label_symbol(a.label.c_str()) != r.label) continue;
            // At most 30 atom numbers go on a line; the backslash continues the entry on the next
            // one.
            if (on_line == 30) {
                out_puts(" \\\n   ");
                on_line = 0;
            } else if (on_line > 0) {
                out_puts(",");
            }
            out_printf("%d", num);
            ++on_line;
        }
        out_printf(" \\\n  basis=basis%d\n", (int)k + 1);
    }
    out_puts("$basis\n");
    for (size_t k = 0; k < b.records.size(); ++k) {
        out_printf("*\nbasis%d\n*\n", (int)k + 1);
        for (const basis_shell_rec &s : b.records[k].shells) {
            size_t np = s.exps.size();
            // An l shell has no word of its own in the output: it is split into an s shell and,
            // below, a p shell with the same exponents and the pcoefs.
            const char *word = basis_function_type_str[s.type == SH_L ? SH_S : s.type];
            out_printf("  %d %s\n", (int)np, word);
            for (size_t i = 0; i < np; ++i) out_printf("\t%14.9lf %14.9lf\n", s.exps[i], s.coefs[i]);
            if (s.type == SH_L) {
                out_printf("  %d %s\n", (int)np, "p");
                for (size_t i = 0; i < np; ++i) out_printf("\t%14.9lf %14.9lf\n", s.exps[i], s.pcoefs[i]);
            }
        }
    }
    out_puts("*\n");
    // The parts are joined by a slash only when something precedes them: d6 and g15 without f10
    // give "6d/15g". With none of the flags set no line is written.
    if (b.d6 || b.f10 || b.g15) {
        std::string p;
        if (b.d6) p += "6d";
        if (b.f10) p += p.empty() ? "10f" : "/10f";
        if (b.g15) p += p.empty() ? "15g" : "/15g";
        out_printf("$pople %s\n", p.c_str());
    }
}

// Reads the file twice, first for the $nbasis count and then for the shells, so the card may stand
// before or after the basis section. The sections are printed even when some lines were rejected;
// complete then tells basis_reorder not to trust the shell list.
basis_data read_basis_file(const std::string &base, const std::vector<atom_row> &atoms)
{
    basis_data b;
    line_file f;
    if (!lf_open(f, base + ".basis")) return b;
    std::string line;
    std::vector<std::string> w;
    int nbasis = 0;
    while (lf_read(f, line)) {
        if (line.compare(0, 7, "$nbasis") != 0) continue;
        int v;
        // The first card with a positive number wins. A card without one is reported and the
        // search goes on.
        if (sscanf(line.c_str() + 7, "%d", &v) == 1 && v > 0) {
            nbasis = v;
            break;
        }
        read_error(f.path.c_str(), line.c_str(), f.lineno);
    }
    if (nbasis == 0) {
        err_printf("$nbasis card not found in file %s\n", f.path.c_str());
        lf_close(f);
        return b;
    }
    lf_close(f);
    if (!lf_open(f, base + ".basis")) return b;

    bool in_section = false;
    basis_record *rec = nullptr;
    int unit = 0;
    while (lf_read(f, line)) {
        if (line.compare(0, 6, "$basis") == 0) {
            in_section = true;
            // A shell line is accepted only after a "for" line of the same section, so the open
            // record is forgotten at each section start.
            rec = nullptr;
            continue;
        }
        if (line[0] == '$') {
            in_section = false;
            rec = nullptr;
            continue;
        }
        if (!in_section) continue;
        // "for" opens a record; it is no f shell
        if (strncasecmp(line.c_str(), "for", 3) == 0 &&
            (line.size() == 3 || isspace((unsigned char)line[3]))) {
            split_words(line, w);
            if (w.size() < 2) {
                read_error(f.path.c_str(), line.c_str(), f.lineno);
                b.complete = false;
                rec = nullptr;
                continue;
            }
            b.records.emplace_back();
            // emplace_back may move the records, so the pointer is taken anew after each append
            // and must not be kept across one.
            rec = &b.records.back();
            rec->label = w[1].substr(0, 15);
            rec->elem = get_element_num(rec->label.c_str());
            continue;
        }
        char c = (char)tolower((unsigned char)line[0]);
        // strchr also finds the terminating zero of its string, so the character of an empty line
        // would pass as a shell letter without the separate test for '\0'.
        if (!rec || !strchr("spdfghl", c) || c == '\0') {
            read_error(f.path.c_str(), line.c_str(), f.lineno);
            b.complete = false;
            continue;
        }
        split_words(line, w);
        if (w.empty()) {
            read_error(f.path.c_str(), line.c_str(), f.lineno);
            b.complete = false;
            continue;
        }
        int type = basis_function_type(w[0].c_str());
        if (type == SH_D6) b.d6 = true;
        if (type == SH_F10) b.f10 = true;
        if (type == SH_G15) b.g15 = true;
        if (type < 0) {
            // a shell the stream cannot carry: its functions would be missing
            read_error(f.path.c_str(), line.c_str(), f.lineno);
            b.complete = false;
            basis_record scratch;
            // The scratch record swallows the primitive lines that follow, with as many columns as
            // the shell line shows, so that they are not each reported as stray lines by the main
            // loop.
            scratch.shells.resize(w.size() > 2 ? w.size() - 2 : 1);
            read_primitives(f, scratch, 0, false, b.complete);
            continue;
        }
        size_t first = rec->shells.size();
        // Numbers the shell lines through the whole file. All columns of one line share the
        // number, and basis_reorder uses it to find which neighbouring shells belong together.
        ++unit;
        if (type == SH_L) {
            basis_shell_rec s;
            s.type = SH_L;
            s.unit = unit;
            double e, cs, cp;
            if (w.size() >= 4 && parse_num(w[1], e) && parse_num(w[2], cs) && parse_num(w[3], cp)) {
                s.exps.push_back(e);
                s.coefs.push_back(cs);
                s.pcoefs.push_back(cp);
            } else {
                read_error(f.path.c_str(), line.c_str(), f.lineno);
                b.complete = false;
            }
            // Pushed even when the numbers on the line were bad, because read_primitives writes
            // into rec->shells[first] and needs it to exist.
            rec->shells.push_back(s);
            read_primitives(f, *rec, first, true, b.complete);
            continue;
        }
        double e;
        // The type word and the exponent are not coefficients: "s 10.0 0.5 0.3" has 4 words and
        // thus 2 columns. One to eight columns are accepted.
        size_t ncol = w.size() >= 3 ? w.size() - 2 : 0;
        bool ok = ncol >= 1 && ncol <= 8 && parse_num(w[1], e);
        std::vector<double> cf(ncol);
        for (size_t j = 0; ok && j < ncol; ++j) ok = parse_num(w[j + 2], cf[j]);
        if (!ok) {
            read_error(f.path.c_str(), line.c_str(), f.lineno);
            b.complete = false;
            if (ncol > 8) {
                basis_record scratch;
                scratch.shells.resize(ncol);
                read_primitives(f, scratch, 0, false, b.complete);
            }
            continue;
        }
        // Each column becomes a shell of its own, which starts with the primitive given on the
        // shell line itself.
        for (size_t j = 0; j < ncol; ++j) {
            basis_shell_rec s;
            s.type = type;
            s.unit = unit;
            s.column = (int)j;
            s.exps.push_back(e);
            s.coefs.push_back(cf[j]);
            rec->shells.push_back(s);
        }
        read_primitives(f, *rec, first, false, b.complete);
    }
    if (in_section) {
        // the engine closes its basis section with $end: a file that ends
        // inside it was cut short, and its last shell may lack primitives
        err_printf("Basis file %s ends inside its $basis section\n", f.path.c_str());
        b.complete = false;
    }
    lf_close(f);
    b.nbasis = nbasis;
    write_atoms_and_basis(b, atoms);
    return b;
}

// ------------------------------------------------------------ reorder

namespace {
struct unit_entry {
    int type;  // logsift code
    int nprim;
    int z;       // the engine's atomic number of the atom
    int atom;    // index into the atom list
    int rec;     // record index
    int first;   // index of the unit's first shell in the record
    int ngc;     // coefficient columns
    int nfirst;  // engine position of the unit's first function
};
}  // namespace

// Returns, for each function in printed order, its position in the engine's order. An s shell of 3
// primitives, a p and an s of 1 primitive on one atom lie in the engine as s(3), s(1), p, at
// positions 0, 1 and 2 to 4; the result is 0, 2, 3, 4, 1. An empty list means that no mapping
// could be made.
std::vector<int> basis_reorder(const basis_data &b, const std::vector<atom_row> &atoms)
{
    std::vector<int> order;
    if (!b.complete) {
        err_printf("Basis set not fully read: orbitals left out\n");
        return order;
    }
    std::vector<std::string> symbols;
    for (const atom_row &a : atoms) symbols.push_back(label_symbol(a.label.c_str()));
    // The engine creates shells record by record, shell by shell, atom by
    // atom, then orders them stably by type, primitive count (descending) and
    // atomic number (descending).
    std::vector<unit_entry> units;
    for (size_t r = 0; r < b.records.size(); ++r) {
        const basis_record &rec = b.records[r];
        for (size_t s = 0; s < rec.shells.size();) {
            // Finds the end e of the run of shells with the same unit number; the run is handled
            // as one entry with e - s columns.
            size_t e = s;
            while (e < rec.shells.size() && rec.shells[e].unit == rec.shells[s].unit) ++e;
            for (size_t a = 0; a < atoms.size(); ++a) {
                if (symbols[a] != rec.label) continue;
                unit_entry u;
                u.type = rec.shells[s].type;
                u.nprim = (int)rec.shells[s].exps.size();
                u.z = engine_atomic_number(atoms[a].label.c_str());
                u.atom = (int)a;
                u.rec = (int)r;
                u.first = (int)s;
                u.ngc = (int)(e - s);
                u.nfirst = 0;
                units.push_back(u);
            }
            s = e;
        }
    }
    // Only the indices are sorted. units itself must stay in creation order, since the lists per
    // atom below are built from it.
    std::vector<int> idx(units.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = (int)i;
    std::stable_sort(idx.begin(), idx.end(), [&](int x, int y) {
        const unit_entry &a = units[x], &c = units[y];
        if (engine_code[a.type] != engine_code[c.type]) return engine_code[a.type] < engine_code[c.type];
        if (a.nprim != c.nprim) return a.nprim > c.nprim;
        return a.z > c.z;
    });
    // Walking in engine order, the running sum gives each unit its first position; a unit takes
    // columns times functions per column.
    long total = 0;
    for (int i : idx) {
        units[i].nfirst = (int)total;
        total += (long)units[i].ngc * get_shell_func_num(units[i].type);
    }
    // The stream gives the functions atom by atom (dummies left out), record
    // by record, shell by shell; inside a shell the engine's order is kept.
    std::vector<std::vector<int>> by_atom(atoms.size());
    for (size_t i = 0; i < units.size(); ++i) by_atom[units[i].atom].push_back((int)i);
    for (size_t a = 0; a < atoms.size(); ++a) {
        if (atoms[a].elem <= 3) continue;
        for (int i : by_atom[a]) {  // already in record, shell order
            const unit_entry &u = units[i];
            // The functions of one column lie together: for a p unit of two columns at position
            // 10, column 0 gives 10 to 12 and column 1 gives 13 to 15.
            int size = get_shell_func_num(u.type);
            for (int g = 0; g < u.ngc; ++g)
                for (int fn = 0; fn < size; ++fn) order.push_back(u.nfirst + g * size + fn);
        }
    }
    // total counts the functions of all matched atoms, the list only those of printed atoms.
    // Requiring both to equal nbasis also catches a dummy that carries functions, and leaves a
    // list holding each position from 0 to nbasis - 1 once.
    if (total != b.nbasis || (long)order.size() != b.nbasis) {
        err_printf("Basis functions of the atoms (%d) differ from $nbasis (%d): orbitals left out\n",
                   (int)order.size(), b.nbasis);
        order.clear();
    }
    return order;
}

// ------------------------------------------------------------ orbital files

static bool read_u32(FILE *fp, uint32_t &v)
{
    // Puts the value together with the low byte first, whatever the byte order of the host. On a
    // short read v is left unchanged.
    unsigned char c[4];
    if (fread(c, 1, 4, fp) != 4) return false;
    v = (uint32_t)c[0] | ((uint32_t)c[1] << 8) | ((uint32_t)c[2] << 16) | ((uint32_t)c[3] << 24);
    return true;
}

static const char *section_name(const char *ext)
{
    if (!strcmp(ext, "mos")) return "$scfmo gaussian\n";
    if (!strcmp(ext, "mob")) return "$betamo gaussian\n";
    if (!strcmp(ext, "los")) return "$scflo gaussian\n";
    if (!strcmp(ext, "lob")) return "$betalo gaussian\n";
    return "$betano gaussian\n";
}

// Expects records framed by a 4-byte length before and after: a header of two integers, the
// coefficients row by row for each orbital, then the eigenvalues. nbasis must be positive, as it
// is used as a divisor, and order must have nbasis entries.
bool read_mos_file(const std::string &path, const char *ext, int nbasis, int intsize,
                   const std::vector<int> &order)
{
    const char *p = path.c_str();
    FILE *fp = job_file_open(path);
    if (!fp) {
        read_error(p, nullptr, 0);
        return false;
    }
    struct stat st;
    long long fsize = fstat(fileno(fp), &st) == 0 ? (long long)st.st_size : 0;
    const uint32_t w = intsize == 2 ? 4 : 8;
    uint32_t len1 = 0, len1e = 0, len2 = 0, len2e = 0, lo = 0, skip32;
    unsigned char ibuf[16];
    bool ok = read_u32(fp, len1) && len1 == 2 * w && fread(ibuf, 1, 2 * w, fp) == 2 * w &&
              read_u32(fp, len1e) && len1e == len1;
    if (!ok) {
        err_printf("Wrong header record in %s: orbitals left out\n", p);
        fclose(fp);
        return false;
    }
    // Only the low four bytes of the first header integer are used, which works for both integer
    // widths.
    lo = (uint32_t)ibuf[0] | ((uint32_t)ibuf[1] << 8) | ((uint32_t)ibuf[2] << 16) | ((uint32_t)ibuf[3] << 24);
    int nmo = (int)lo;
    // Computed in 64 bits, so a matrix too large for the 32-bit record length fails the comparison
    // instead of wrapping round to a match.
    long long want = 8LL * nmo * nbasis;
    if (nmo < 1 || !read_u32(fp, len2) || (long long)len2 != want) {
        err_printf("Wrong coefficient record length in %s: orbitals left out\n", p);
        fclose(fp);
        return false;
    }
    // With 8-byte integers, 2 orbitals and 3 functions, want is 48 and the file needs at least 4 +
    // 16 + 4 + 4 + 48 + 4 = 80 bytes. If fstat failed, the size is 0 and the file is refused here.
    if (fsize < 4 + 2 * (long long)w + 4 + 4 + want + 4) {
        err_printf("Orbital file %s is short: orbitals left out\n", p);
        fclose(fp);
        return false;
    }
    // The coefficients are formatted as they are read, a block of rows (256 kB)
    // at a time through one buffer: a whole matrix read into fresh memory costs
    // a first touch of every page (tens of MB per file), each written out once. The record end and the
    // eigenvalues, which follow the coefficients, are read first, so that a bad file is still left out before
    // anything of it is written.
    const long long cstart = 4 + 2 * (long long)w + 4 + 4;
    ok = fseeko(fp, (off_t)(cstart + want), SEEK_SET) == 0 && read_u32(fp, len2e) && len2e == len2;
    if (!ok) {
        err_printf("Orbital file %s is short: orbitals left out\n", p);
        fclose(fp);
        return false;
    }
    // Eigenvalues are optional: with a missing, wrongly sized or short record they all stay zero.
    // Reading into a second vector keeps a partly read set from being used.
    std::vector<double> eig((size_t)nmo, 0.0);
    if (read_u32(fp, skip32) && skip32 == 8u * (uint32_t)nmo) {
        std::vector<double> e((size_t)nmo);
        if (fread(e.data(), sizeof(double), (size_t)nmo, fp) == (size_t)nmo) eig.swap(e);
    }
    // 1 << 15 doubles make the 256 kB. 500 functions give 65 rows per block; above 32768 functions
    // the quotient is 0 and is raised to one row.
    const int rows_per_block = std::max(1, std::min(nmo, (1 << 15) / nbasis));
    double **c = alloc_2d_double_array(rows_per_block, nbasis);
    if (!c) {
        err_printf("Error allocating memory for MOS in %s\n", p);
        fclose(fp);
        return false;
    }
    // The checks above have moved the file position past the coefficients, so it must go back
    // before the first block.
    if (fseeko(fp, (off_t)cstart, SEEK_SET) != 0) {
        err_printf("Orbital file %s is short: orbitals left out\n", p);
        dealloc_2d_double_array(c, rows_per_block, nbasis);
        fclose(fp);
        return false;
    }

    out_puts(section_name(ext));
    // "       %14.9lf " four to a line, formatted straight into the output
    const size_t ITEM = 7 + 340 + 2;
    for (int j0 = 0; j0 < nmo; j0 += rows_per_block) {
        // The last block may be shorter: 100 orbitals in blocks of 65 leave 35 rows.
        const int nr = std::min(rows_per_block, nmo - j0);
        for (int r = 0; r < nr && ok; ++r)
            ok = fread(c[r], sizeof(double), (size_t)nbasis, fp) == (size_t)nbasis;
        if (!ok) {
            err_printf("Orbital file %s is short: orbitals left out\n", p);
            dealloc_2d_double_array(c, rows_per_block, nbasis);
            fclose(fp);
            return false;
        }
        for (int r = 0; r < nr; ++r) {
            const int j = j0 + r;
            out_printf("     %d eigenvalue= %lf ncoefs= %d\n", j + 1, eig[(size_t)j], nbasis);
            const double *row = c[r];
            for (int k = 0; k < nbasis; k += 4) {
                // The last line of an orbital takes what remains: 10 functions are printed as 4, 4
                // and 2.
                int m = nbasis - k < 4 ? nbasis - k : 4;
                char *q = out_reserve(4 * ITEM);
                for (int i = 0; i < m; ++i) {
                    memcpy(q, "       ", 7);
                    q += 7;
                    // k + i is the place in the printed order, and order gives the column of the
                    // file row that belongs there. fmt_14_9 returns the length by which q
                    // advances.
                    q += fmt_14_9(q, row[order[(size_t)(k + i)]]);
                    *q++ = ' ';
                }
                *q++ = '\n';
                // Hands over the end of what was written; the space reserved for the line is
                // usually larger.
                out_commit(q);
            }
        }
    }
    dealloc_2d_double_array(c, rows_per_block, nbasis);
    fclose(fp);
    return true;
}

}  // namespace logsift
