// Inputs of the outside programs.
#include "velmol/core/ext_inputs.h"

#include "velmol/core/launcher.h"
#include "util/atomic_file.h"
#include "util/numbers.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace velmol {

namespace {

// Turns a model into keyword text for child programs, written straight to a descriptor. The decks
// take their atom numbers from numbering, and the atom, bond and constraint lines all follow that
// one rule, so they agree with each other and with the map handed back to the caller. Output goes
// through writer, which remembers a failed write until the deck ends, where it becomes the return
// value. print_constr instead builds its blocks in memory, and constrained_output passes them on
// to the child.
const double k_to_ang = 0.52917706;

// Callers write a whole deck without testing each line: ok drops to false at the first failed
// write and is never set back, so one look at the end is enough.
struct writer {
    int fd;
    bool ok = true;
    bool echo = false;
    void put(const char *text)
    {
        if (write_child_text(fd, text) < 0) ok = false;
        // The echo does not depend on the write, so the user still sees the text when the child
        // has gone. The flush keeps it in step with the deck.
        if (echo) {
            fputs(text, stdout);
            fflush(stdout);
        }
    }
    // The format is argument 2 because the hidden this pointer counts as argument 1.
    __attribute__((format(printf, 2, 3))) void putf(const char *fmt, ...)
    {
        char line[512];
        va_list ap, again;
        va_start(ap, fmt);
        // The first vsnprintf uses up ap, so a second pass over the arguments needs its own copy,
        // taken before that call.
        va_copy(again, ap);
        const int n = vsnprintf(line, sizeof line, fmt, ap);
        va_end(ap);
        // vsnprintf returns the full length without the terminator, so 511 characters still fit
        // here and 512 take the longer path.
        if (n >= 0 && (size_t)n < sizeof line) {
            put(line);
        } else if (n >= 0) {
            // a line is never cut, however long its numbers
            std::string whole((size_t)n + 1, '\0');
            vsnprintf(&whole[0], whole.size(), fmt, again);
            whole.resize((size_t)n);
            put(whole.c_str());
        }
        va_end(again);
    }
};

// symbol indexes the element name table with this value, so the range test also guards that
// lookup. An index of 113 or more is left out just like a negative one.
bool written_atom(const model *m, int i)
{
    return m->atom_type[i] >= 0 && m->atom_type[i] < 113;
}

// New 1-based numbers of the atoms written (0 for a left-out atom); the
// caller's map, when asked for, gets the way back.
std::vector<int> numbering(const model *m, int *count, std::vector<int> *written = nullptr)
{
    // A negative atom count must not reach the vector, where it would turn into a huge size.
    std::vector<int> num(m->nr_atoms > 0 ? m->nr_atoms : 0, 0);
    int c = 0;
    if (written) written->clear();
    for (int i = 0; i < m->nr_atoms; ++i)
        if (written_atom(m, i)) {
            // With element indexes 5, -1, 7 the result is num {1, 0, 2}, count 2 and written {0,
            // 2}. Zero can mean "left out" because real numbers start at 1.
            num[i] = ++c;
            if (written) written->push_back(i);
        }
    *count = c;
    return num;
}

const char *symbol(const model *m, int i)
{
    return config_elements.config_name[m->atom_type[i]];
}

void coords(const model *m, int i, double *x)
{
    for (int k = 0; k < 3; ++k) x[k] = m->atom_coords[i][k] * k_to_ang;
}

// num must come from numbering of the same model, since it is indexed with that model's atoms.
// With num {1, 0, 2}, a bond between atoms 0 and 2 with code 0 is written as "1 2 1", and a bond
// to atom 1 is dropped.
void bond_lines(writer &w, const model *m, const std::vector<int> &num)
{
    for (int b = 0; b < m->nr_bonds; ++b) {
        int a1 = m->bonds[b][0], a2 = m->bonds[b][1];
        // The range test has to come before the lookups in num, which has just nr_atoms entries.
        if (a1 < 0 || a2 < 0 || a1 >= m->nr_atoms || a2 >= m->nr_atoms) continue;
        if (!num[a1] || !num[a2]) continue;
        w.putf("%d %d %d\n", num[a1], num[a2], m->bonds[b][2] + 1);
    }
}

// Returns a copy, so callers read the settings without touching the model. A model with no build
// or display record gets defaults made from the option switches.
build_disp_opt options_of(const bmodel *m)
{
    build_disp_opt d;
    if (m && m->build && m->build->display) {
        d = *m->build->display;
    } else {
        memset(&d, 0, sizeof d);
        init_build_disp_opt(&d, option_switches());
    }
    return d;
}

// ff 1 writes the UFF deck, other values the Sybyl one. A null model returns before the map is
// touched, so written then keeps its old contents.
int optimizer_input(const bmodel *m, int fd, int ff, std::vector<int> *written)
{
    if (!m) return 0;
    writer w{fd};
    build_disp_opt d = options_of(m);
    int count;
    std::vector<int> num = numbering(m, &count, written);
    w.putf("$natoms %d\n", count);
    w.put(ff == 1 ? "$fftype UFF\n" : "$fftype SYBYL5.2\n");
    // The Hessian option reaches the Sybyl deck alone; a UFF deck is written with job type 0.
    w.putf("$jobtype %d\n", ff == 1 ? 0 : d.opt_hessian);
    w.putf("$vdwc %f\n", d.opt_vdwc);
    w.putf("$print %d\n", d.opt_print);
    w.putf("$gtol %f\n", d.opt_gtol);
    w.putf("$etol %f\n", d.opt_etol);
    // The step count sent is one more than the setting, so 50 cycles go out as 51.
    w.putf("$nsteps %d\n", d.opt_cycles + 1);
    w.put("$coordinates\n");
    for (int i = 0; i < m->nr_atoms; ++i) {
        if (!num[i]) continue;
        double x[3];
        coords(m, i, x);
        if (ff == 1) {
            // An atom with type 0 is sent as -1; other values pass unchanged.
            int t = m->uff_type[i] == 0 ? -1 : m->uff_type[i];
            w.putf("%16.10f%16.10f%16.10f    %-2s %d\n", x[0], x[1], x[2], symbol(m, i), t);
        } else {
            // Here both 0 and 32 go out as -1, unlike the UFF branch, where 32 is passed on as it
            // is.
            int t = (m->sybyl_type[i] == 0 || m->sybyl_type[i] == 32) ? -1 : m->sybyl_type[i];
            w.putf("%16.10f%16.10f%16.10f    %-2s %d  \n", x[0], x[1], x[2], symbol(m, i), t);
        }
    }
    w.put("$end\n$connectivity\n");
    bond_lines(w, m, num);
    w.put("$end\n");
    return w.ok ? 1 : 0;
}

// Indexed by the value of a CONSTR_FIX constraint; print_constr brings values outside 0 to 6 to
// the last entry, all three axes.
const char *const k_axis[7] = {"X", "Y", "Z", "XY", "XZ", "YZ", "XYZ"};
// Indexed by constraint kind. print_constr looks up kinds from CONSTR_STRE to CONSTR_LINP and
// skips the others first.
const char *const k_kind[7] = {"", "stre", "bend", "tors", "outp", "linc", "linp"};

}  // namespace

// Runs the same numbering as the writers, so for an unchanged model it gives the map they would
// fill. A null model gives an empty map.
std::vector<int> written_atom_map(const model *m)
{
    std::vector<int> written;
    int count;
    if (m) numbering(m, &count, &written);
    return written;
}

int uff_output(const bmodel *m, int fd, std::vector<int> *written)
{
    return optimizer_input(m, fd, 1, written);
}

int sybyl_output(const bmodel *m, int fd, std::vector<int> *written)
{
    return optimizer_input(m, fd, 0, written);
}

namespace {

// The symmetrizer's input: atom count, the threshold and print lines as
// given, the coordinates in the given line form and the connectivity.
int symmetrizer_input(const model *m, int fd, const char *settings, const char *atom_format,
                      std::vector<int> *written)
{
    writer w{fd};
    int count;
    std::vector<int> num = numbering(m, &count, written);
    w.putf("$natoms %d\n", count);
    // settings goes out as it stands, so it must hold whole lines with their newlines.
    w.put(settings);
    w.put("$coordinates\n");
    for (int i = 0; i < m->nr_atoms; ++i) {
        if (!num[i]) continue;
        double x[3];
        coords(m, i, x);
        // The format is not a literal here, so the compiler cannot check it: it must take three
        // doubles and then one string.
        w.putf(atom_format, x[0], x[1], x[2], symbol(m, i));
    }
    w.put("$end\n$connectivity\n");
    bond_lines(w, m, num);
    w.put("$end\n");
    return w.ok ? 1 : 0;
}

}  // namespace

int sym_build_output(const bmodel *m, int fd, std::vector<int> *written)
{
    if (!m) return 0;
    build_disp_opt d = options_of(m);
    char settings[128];
    std::snprintf(settings, sizeof settings, "$thrsym %f\n$print %d\n", d.sym_threshold, d.opt_print);
    return symmetrizer_input(m, fd, settings, "%16.10f%16.10f%16.10f     %-2s\n", written);
}

// Needs no build record: threshold and print level are fixed here, where sym_build_output takes
// them from the display options.
int sym_output(const model *m, int fd, std::vector<int> *written)
{
    if (!m) return 0;
    return symmetrizer_input(m, fd, "$thrsym 0.05\n$print 0\n", "%16.10f%16.10f%16.10f    %2s\n", written);
}

int superimpose_output(const bmodel *m, const model *fragment, int fd, std::vector<int> *fragment_written)
{
    if (!m || !fragment) return 0;
    writer w{fd};
    // The order matters to the reader: the molecule's block comes first, then the fragment's, each
    // numbered from 1 on its own.
    for (const model *x : {static_cast<const model *>(m), fragment}) {
        int count;
        std::vector<int> num = numbering(x, &count, x == fragment ? fragment_written : nullptr);
        w.putf("$natoms %d\n", count);
        w.put("$coordinates\n");
        for (int i = 0; i < x->nr_atoms; ++i) {
            if (!num[i]) continue;
            double c[3];
            coords(x, i, c);
            w.putf("%16.10f%16.10f%16.10f     %-2s\n", c[0], c[1], c[2], symbol(x, i));
        }
        w.put("$end\n");
    }
    return w.ok ? 1 : 0;
}

int symbol_check_output(const model *m, int ff, int connectivity)
{
    if (!m) return 0;
    FILE *f = atomic_file_open("ffdata");
    if (!f) {
        fprintf(stderr, "Cannot write ffdata in the working directory.\n");
        return 0;
    }
    // writer works on the descriptor beneath the stream, so no line passes through the stream's
    // buffer.
    int fd = fileno(f);
    writer w{fd};
    int count;
    std::vector<int> num = numbering(m, &count);
    w.putf("$natoms %d\n", count);
    w.putf("$fftype %s\n", ff == 1 ? "UFF" : "SYBYL5.2");
    w.put("$jobtype 0\n$print 0\n$chksymb 1\n$coordinates\n");
    for (int i = 0; i < m->nr_atoms; ++i) {
        if (!num[i]) continue;
        double x[3];
        coords(m, i, x);
        // Types are written as stored, so a 0 stays 0 here instead of becoming -1 as in the
        // optimizer decks.
        w.putf("%16.10f%16.10f%16.10f    %-2s %d  \n", x[0], x[1], x[2], symbol(m, i),
               ff == 1 ? m->uff_type[i] : m->sybyl_type[i]);
    }
    w.put("$end\n");
    if (connectivity) {
        w.put("$connectivity\n");
        bond_lines(w, m, num);
        w.put("$end\n");
    }
    // the lines went to the descriptor, so the stream itself holds nothing
    if (!w.ok) atomic_file_abort(f);
    // The commit is reached only when the lines were all written; after a failed write the file
    // has already been aborted and must not be committed too.
    if (!w.ok || !atomic_file_commit(f)) {
        fprintf(stderr, "Cannot write ffdata in the working directory.\n");
        return 0;
    }
    return 1;
}

int print_constr(char *text, size_t size, const bmodel *m)
{
    // Without room for a terminator nothing can be stored, not even the empty text.
    if (!text || size == 0) return -1;
    text[0] = '\0';
    if (!m || !m->build) return 0;
    const build *b = m->build;
    int n = b->nr_constr < MAX_CONSTR ? b->nr_constr : MAX_CONSTR;
    if (n <= 0) return 0;
    // With grouping off, the group numbers are ignored and the constraints are written in a single
    // pass.
    int groups = b->display ? b->display->constr_groups : 0;
    // Atoms are numbered as the deck and the build file write them: atoms
    // left out of those are left out of the count, and a constraint on one
    // of them cannot be written.
    int count;
    std::vector<int> num = numbering(m, &count);
    // (An index outside the model is written as it stands.)
    auto number = [&](int atom) { return atom >= 0 && atom < m->nr_atoms ? num[atom] : atom + 1; };
    auto writable = [&](const constraint &c) {
        int atoms = c.kind == CONSTR_FIX ? 1 : c.kind == CONSTR_STRE ? 2 : c.kind == CONSTR_BEND ? 3 : 4;
        for (int a = 0; a < atoms; ++a)
            if (number(c.atoms[a]) == 0) return false;
        return true;
    };
    // Every line must read back whole: the constraint reader takes lines of
    // 99 characters, which a value within VEL_MAX_COORDINATE always leaves.
    for (int r = 0; r < n; ++r) {
        const constraint &c = b->constraints[r];
        // Fix constraints are passed over because their value selects an axis and is not printed
        // as a number. Unwritable ones produce no line to protect.
        if (c.kind == CONSTR_FIX || !writable(c)) continue;
        const bool composite = groups && c.group > 0;
        const double v[2] = {c.value, composite ? c.comp_value : 0.0};
        for (double x : v)
            if (!(std::fabs(x) <= VEL_MAX_COORDINATE)) return -2;
    }
    std::string out;
    char line[64];

    // A first look for a writable fix constraint avoids an empty $fix block.
    bool any_fix = false;
    for (int r = 0; r < n; ++r)
        any_fix = any_fix || (b->constraints[r].kind == CONSTR_FIX && writable(b->constraints[r]));
    if (any_fix) {
        out += "$fix\n";
        for (int r = 0; r < n; ++r) {
            const constraint &c = b->constraints[r];
            if (c.kind != CONSTR_FIX || !writable(c)) continue;
            int axis = (int)c.value;
            if (axis < 0 || axis > 6) axis = 6;
            snprintf(line, sizeof line, "%4d  %s\n", number(c.atoms[0]), k_axis[axis]);
            out += line;
        }
        out += "$endfix\n";
    }
    bool opened = false;
    // Pass 0 takes the constraints of group 0, and passes 1 to 9 take one group each, which keeps
    // the lines of a group together.
    int passes = groups ? 10 : 1;
    for (int g = 0; g < passes; ++g) {
        bool composite = false;
        if (groups && g > 0) {
            int members = 0;
            for (int r = 0; r < n; ++r)
                members += b->constraints[r].group == g && writable(b->constraints[r]);
            // A group with one writable member gets no composite frame, and its line carries the
            // plain value instead of comp_value.
            if (members > 1) {
                composite = true;
                // The block header is delayed until something needs it, and opened makes sure it
                // is written once, whether a composite or a plain line comes first.
                if (!opened) out += "$constraint\n";
                opened = true;
                out += "#composite\n";
            }
        }
        for (int r = 0; r < n; ++r) {
            const constraint &c = b->constraints[r];
            if (groups && c.group != g) continue;
            if (c.kind < CONSTR_STRE || c.kind > CONSTR_LINP || !writable(c)) continue;
            if (!opened) out += "$constraint\n";
            opened = true;
            snprintf(line, sizeof line, "%-4s ", k_kind[c.kind]);
            out += line;
            int atoms = c.kind == CONSTR_STRE ? 2 : c.kind == CONSTR_BEND ? 3 : 4;
            for (int a = 0; a < atoms; ++a) {
                snprintf(line, sizeof line, "%-4d ", number(c.atoms[a]));
                out += line;
            }
            char value[340];
            format_fixed(value, composite ? c.comp_value : c.value, 6, 10);
            out += value;
            out += '\n';
        }
        if (composite) out += "#endcomposite\n";
    }
    if (opened) out += "$endconstraint\n";
    // snprintf cuts the text at size - 1 characters but still terminates it; the length test below
    // reports the cut as -1.
    snprintf(text, size, "%s", out.c_str());
    return out.size() < size ? (int)out.size() : -1;
}

int constrained_output(const bmodel *m, int fd, std::vector<int> *written)
{
    if (!m) return 0;
    writer w{fd};
    w.echo = true;
    // put takes the text literally. In putf the percent sign would start a conversion.
    w.put("%MEM=100\nGEOM=VEL\n");
    int count;
    std::vector<int> num = numbering(m, &count, written);
    for (int i = 0; i < m->nr_atoms; ++i) {
        if (!num[i]) continue;
        double x[3];
        coords(m, i, x);
        w.putf("%s           %10.6lf   %10.6lf   %10.6lf\n", symbol(m, i), x[0], x[1], x[2]);
    }
    w.put("OPTImize PRINT=4\n");
    std::vector<char> text(MAX_CONSTR * 200 + 100);
    // By now the coordinates have gone out, so a result of 0 leaves an unfinished deck behind on
    // the descriptor.
    if (print_constr(text.data(), text.size(), m) < 0) return 0;
    if (text[0]) w.put(text.data());
    w.putf("FFLD=%s\nJUMP\n", m->ffld == 1 ? "UFF" : "SYBYL_5.2");
    return w.ok ? 1 : 0;
}

// The callback writes through the descriptor, so the end offset is the text's length and the
// stream needs no flush. text stays unchanged when the callback fails.
int writer_text(const std::function<int(int fd)> &write, std::string *text)
{
    FILE *f = std::tmpfile();
    if (!f) return 0;
    int ok = write(fileno(f));
    off_t n = lseek(fileno(f), 0, SEEK_END);
    // Writing left the offset at the end, so it must go back to the start before the read.
    if (ok && n >= 0 && lseek(fileno(f), 0, SEEK_SET) == 0) {
        text->assign((size_t)n, '\0');
        ok = n == 0 || read(fileno(f), &(*text)[0], (size_t)n) == (ssize_t)n;
    } else {
        ok = 0;
    }
    std::fclose(f);
    return ok;
}

}  // namespace velmol
