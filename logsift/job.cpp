// Element table, the control file, the job's geometries and the program's
// order of work.
#include "logsift/logsift.h"
#include "util/elements.h"
#include "util/job_keywords.h"

#include "util/orbital_files.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace logsift {

namespace {
const char *const dummy_words[4] = {"x", "q", "xx", "du"};
}

// The element index: the dummies (0 to 3), the elements (atomic number + 3)
// and the bond dummy "bd" (113).
const char *element_word(int i)
{
    if (i >= 0 && i < 4) return dummy_words[i];
    if (i == 113) return "bd";
    return element_symbol_lower(i - 3);
}

static std::string letters_of(const char *label)
{
    std::string s;
    for (const char *p = label; *p && isalpha((unsigned char)*p); ++p) s += (char)tolower((unsigned char)*p);
    return s;
}

int get_element_num(const char *label)
{
    std::string s = letters_of(label);
    for (int i = 0; i < 4; ++i)
        if (s == dummy_words[i]) return i;
    if (s == "bd") return 113;
    int z = element_of_symbol(s.c_str());
    return z ? z + 3 : 0;
}

bool is_dummy_word(const char *label)
{
    std::string s = letters_of(label);
    return s == "x" || s == "q" || s == "xx" || s == "du";
}

std::string label_symbol(const char *name)
{
    std::string s;
    for (const char *p = name; *p; ++p)
        if (!isdigit((unsigned char)*p)) s += *p;
    return s;
}

// ------------------------------------------------------------ control file

control_values read_control(const std::string &base)
{
    control_values c;
    std::string path = base + ".control";
    FILE *fp = job_file_open(path);
    if (!fp) {
        read_error(path.c_str(), nullptr, 0);
        return c;
    }
    // No key begins another, so a line gives at most one of them.
    auto value_of = [fp](const char *key, int &value) {
        rewind(fp);
        find_keyword_int(fp, key, keyword_rule::line_start, &value);
    };
    value_of("$natoms", c.natoms);
    value_of("$nalpha", c.nalpha);
    value_of("$nbeta", c.nbeta);
    value_of("$intsize", c.intsize);
    value_of("$multiplicity", c.multiplicity);
    fclose(fp);
    return c;
}

// ------------------------------------------------------------ geometries

// Fills an atom from a label word; unknown labels are reported, since they
// would otherwise vanish from the stream as dummies.
static void set_label(atom_row &a, const std::string &word, const line_file &f)
{
    a.label = word.substr(0, 8);
    a.elem = get_element_num(a.label.c_str());
    if (a.elem == 0 && !is_dummy_word(a.label.c_str()))
        err_printf("Unknown element %s in %s on line [%d]: taken as a dummy atom\n", a.label.c_str(),
                   f.path.c_str(), f.lineno);
}

static std::string trimmed(const std::string &s)
{
    size_t e = s.size();
    while (e > 0 && isspace((unsigned char)s[e - 1])) --e;
    return s.substr(0, e);
}

std::vector<atom_row> read_coord_file(const std::string &base)
{
    std::vector<atom_row> atoms;
    line_file f;
    if (!lf_open(f, base + ".coord")) return atoms;
    std::string line;
    std::vector<std::string> w;
    bool inside = false;
    while (lf_read(f, line)) {
        if (!inside) {
            if (line.compare(0, 12, "$coordinates") == 0) inside = true;
            continue;
        }
        if (strcasecmp(trimmed(line).c_str(), "$end") == 0) {
            inside = false;
            continue;
        }
        if (line[0] == '$' || blank_line(line)) continue;
        split_words(line, w);
        // A short or damaged line is reported and still stands for its atom,
        // with the coordinates read up to the first missing or bad one (the
        // rest 0): dropping it would shift every later atom against the
        // output file's geometry. A line cut off by the end of the file has
        // no words; its atom has no element, so it is a dummy there and the
        // comparison with the output file's geometry finds the damage.
        double v[3] = {0.0, 0.0, 0.0};
        int nread = 0;
        for (double t; nread < 3 && nread + 1 < (int)w.size() && parse_num(w[nread + 1], t);) v[nread++] = t;
        if (nread < 3) read_error(f.path.c_str(), line.c_str(), f.lineno);
        atom_row a;
        a.x = v[0];
        a.y = v[1];
        a.z = v[2];
        if (!w.empty()) set_label(a, w[0], f);
        atoms.push_back(a);
    }
    lf_close(f);
    return atoms;
}

std::vector<atom_row> read_coord_out(const std::string &base)
{
    std::vector<atom_row> atoms, cur;
    line_file f;
    if (!lf_open(f, base + ".out")) return atoms;
    std::string line, next;
    std::vector<std::string> w;
    while (lf_read(f, line)) {
        if (line.find("Coordinates (Angstroms)") == std::string::npos) continue;
        if (!lf_read(f, next)) break;
        if (next.find("X           Y           Z") == std::string::npos) {
            unget_line(f, next);
            continue;
        }
        cur.clear();
        while (lf_read(f, line)) {
            if (line.find("Point Group:") != std::string::npos || blank_line(line)) break;
            split_words(line, w);
            atom_row a;
            int idx;
            if (w.size() < 5 || !parse_int(w[0], idx) || !parse_num(w[2], a.x) || !parse_num(w[3], a.y) ||
                !parse_num(w[4], a.z)) {
                read_error(f.path.c_str(), line.c_str(), f.lineno);
                continue;
            }
            set_label(a, w[1], f);
            cur.push_back(a);
        }
        atoms.swap(cur);
    }
    lf_close(f);
    return atoms;
}

void write_coord(const std::vector<atom_row> &atoms, double factor)
{
    out_printf("$coord %lf\n", factor);
    for (const atom_row &a : atoms) {
        if (a.elem <= 3) continue;
        out_printf("%14.10lf %14.10lf %14.10lf  %2s\n", a.x, a.y, a.z, element_word(a.elem));
    }
}

// ------------------------------------------------------------ program

const char *const logsift_usage = "\nUsage: logsift <veloutput.out>\n";

void logsift_reset()
{
    out_init(stdout, stderr);
}

int logsift_run(int argc, const char *const *argv, FILE *out, FILE *err)
{
    out_init(out, err);
    const char *arg = argc > 1 ? argv[1] : nullptr;
    const char *dot = arg ? strrchr(arg, '.') : nullptr;
    if (!dot || strcmp(dot + 1, "out") != 0) {
        out_printf("%s\n", logsift_usage);
        out_flush();
        return 0;
    }
    std::string base(arg, (size_t)(dot - arg));

    control_values ctl = read_control(base);

    std::vector<atom_row> atoms = read_coord_file(base);
    if (!atoms.empty()) {
        write_coord(atoms, 0.52917706);
        std::vector<atom_row> outgeo = read_coord_out(base);
        bool same = outgeo.size() == atoms.size();
        for (size_t i = 0; same && i < atoms.size(); ++i) same = atoms[i].elem == outgeo[i].elem;
        if (outgeo.empty() || !same) {
            err_printf(outgeo.empty() ? "Unable to find any coordinates in .out file\n"
                                      : "Geometry mismatch between .out and .coord files!\n");
            out_puts("$end\n");
            out_flush();
            return 0;
        }
    } else {
        atoms = read_coord_out(base);
        if (atoms.empty()) {
            err_printf("Unable to find any coordinates\n");
            out_puts("$end\n");
            out_flush();
            return 0;
        }
        write_coord(atoms, 1.0);
    }

    if (ctl.nalpha > 0) {
        basis_data b = read_basis_file(base, atoms);
        if (b.nbasis > 0) {
            std::vector<int> order = basis_reorder(b, atoms);
            if (!order.empty() && ctl.intsize != 1 && ctl.intsize != 2) {
                // Only 1 and 2 say how wide the orbital files' header integers are.
                err_printf("Unknown $intsize %d in %s.control: orbitals left out\n", ctl.intsize,
                           base.c_str());
            } else if (!order.empty()) {
                // Every one of the five files is looked for, whatever the job's
                // shell: the stream carries what the engine left, and each file
                // that is not there is named on standard error (a closed-shell
                // job reports its beta, localized and natural files). velpoint
                // decides for itself which of these sets a job has.
                static const char *const ext[ORBSET_COUNT] = {"mos", "mob", "los", "lob", "nos"};
                std::vector<char> path(base.size() + 8);
                for (int k = 0; k < ORBSET_COUNT; ++k) {
                    const char *why = nullptr;
                    if (orbital_set_file(base.c_str(), k, 0, path.data(), path.size(), &why)) {
                        read_mos_file(path.data(), ext[k], b.nbasis, ctl.intsize, order);
                    } else if (path[0]) {
                        if (why) err_printf("%s is not read: %s.\n", path.data(), why);
                        read_error(path.data(), nullptr, 0);
                    }
                }
            }
        }
    }

    read_vibrational_freq(base, atoms);
    read_nmr(base, atoms);
    read_initial_energy(base);
    read_final_energy(base);
    int ncycles = read_opt_history(base);
    if (ncycles > 0) {
        int nblocks = read_opt_geoms(base, atoms, ncycles);
        if (nblocks > 0) read_opt_rmsg(base, nblocks);
    }

    out_printf("$nalpha %d\n$nbeta %d\n$end\n", ctl.nalpha, ctl.nbeta);
    out_flush();
    return 0;
}

}  // namespace logsift
