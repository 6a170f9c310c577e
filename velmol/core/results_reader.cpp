#include "velmol/core/results_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util/atomic_file.h"
#include "util/basis_functions.h"
#include "velmol/core/autodetect.h"
#include "velmol/core/build_files.h"
#include "velmol/core/config.h"
#include "velmol/core/launcher.h"
#include "velmol/core/message.h"
#include "velmol/core/molecule_read.h"
#include "velmol/core/results_stream.h"
#include "velmol/core/stream_sections.h"
#include "velmol/core/traj_grid.h"
#include "velmol/core/typing.h"

namespace velmol {

using namespace results_stream;

namespace {

// ---------------------------------------------------------------- completion

// The trajectory file beside the stream, when there is one.
void read_trajectory(reader &r, const char *path)
{
    model *m = r.m;
    calc_data *c = m->calc_data;
    c->traj_steps = -1;
    if (path && std::strcmp(path, "-") != 0 && m->nr_atoms > 0) {
        c->traj_steps = read_traj_file(path, m, -1);
        if (c->traj_steps > 0) {
            if (read_traj_file(nullptr, m, 0) != 0) {
                rmsg("Cannot read trajectory geometry.\n");
                c->traj_steps = 0;
            }
        }
    }
}

// Bonds and force-field types: the equivalent build file's, or the
// stream's, or found.
void bonds_and_types(reader &r, const char *path)
{
    model *m = r.m;
    bool found = false;
    if (!r.have_connectivity && m->nr_bonds == 0 && path && std::strcmp(path, "-") != 0 && m->nr_atoms > 0) {
        char name[512] = {0};
        if (vlb_detect(path, name, m)) {
            // the normal case of a job run from a build file: information,
            // not a problem of the read
            core_messagef("Read", MSG_INFO,
                          "\nUsing the equivalent %s file for connectivity and Force Field symbols.\n", name);
            *r.bonds_given = *r.sybyl_given = *r.uff_given = 1;
            found = true;
        }
    }
    if (!found && m->nr_atoms > 0) {
        if (m->nr_bonds == 0) {
            *r.bonds_given = 0;
            if (!r.have_connectivity) {
                std::fprintf(stdout, "Autodetecting connectivity.\n");
                if (autodetect_bonds(m, 0) <= 0 && autodetect_bonds(m, 1) <= 0) autodetect_bonds(m, -1);
            }
        } else {
            *r.bonds_given = 1;
        }
        // Types the stream gave are kept; only atoms without one are typed.
        for (int ff = 0; ff < 2; ff++) {
            int given = ff == 0 ? *r.sybyl_given : *r.uff_given;
            if (!given) {
                autodetect_ff_symbols(m, ff);
                continue;
            }
            int *types = ff == 0 ? m->sybyl_type : m->uff_type;
            std::vector<int> out(m->nr_atoms);
            if (tamo_ffld_atom_type(m->atom_coords, m->nr_atoms, m->atom_type, types, m->bonds, m->nr_bonds,
                                    ff, 0, out.data()) != -1)
                for (int i = 0; i < m->nr_atoms; i++) types[i] = out[i];
        }
    }
}

// The basis, copied from the group shells atom by atom, and the orbitals,
// which it must fit.
void basis_and_orbitals(reader &r)
{
    model *m = r.m;
    calc_data *c = m->calc_data;
    c->nr_shells = 0;
    int nbf = 0;
    bool basis_read = false;
    for (size_t g = 0; g < r.groups.size(); g++)
        if (r.groups[g].present) basis_read = true;
    if (basis_read && !r.group_of.empty()) {
        for (int a = 0; a < m->nr_atoms && a < (int)r.group_of.size(); a++) {
            int g = r.group_of[a];
            if (g <= 0 || g >= (int)r.groups.size()) continue;
            for (const basis_shell &sh : r.groups[g].shells) {
                if (!reserve_shells(c, c->nr_shells + 1)) {
                    rmsg("Cannot allocate memory for the basis shells.\n");
                    r.basis_bad = true;
                    break;
                }
                c->shells[c->nr_shells] = sh;
                c->shells[c->nr_shells].atom = a;
                c->nr_shells++;
                nbf += shell_nfunc(sh.type);
            }
        }
    }
    bool have_mos = false;
    for (int k = 0; k < MO_SETS; k++)
        if (c->mo_coef[k]) have_mos = true;
    if (have_mos) {
        bool bad = r.basis_bad || c->nr_shells == 0;
        for (int k = 0; k < MO_SETS; k++)
            if (c->mo_coef[k] && c->mo_rows[k] != nbf) bad = true;
        for (int s = 0; s < c->nr_shells; s++)
            if (shell_nfunc(c->shells[s].type) == 0) bad = true;
        if (bad) {
            rmsg("Error - molecular orbital input problem.  Orbital display disabled.\n");
            c->nr_shells = 0;
            c->nr_mos = 0;
        }
    } else {
        c->nr_mos = 0;
    }
}

// The view grid of the orbitals.
void make_view_grid(reader &r)
{
    model *m = r.m;
    calc_data *c = m->calc_data;
    if (c->nr_mos > 0) {
        mo_grid *g = create_mo_grid();
        if (!g) {
            fail(r, "Unable to allocate space MO's grid!\n");
            return;
        }
        disp_opt *d = c->disp_opt;
        destroy_mo_grid(d->mo_grid);
        d->mo_grid = g;
        d->elepot_on = 0;
        d->legend_adjusted = 0;
        for (int k = 0; k < 3; k++) {
            g->origin[k] = m->bbox_min[k];
            g->step[k] = (m->bbox_max[k] - m->bbox_min[k]) / 29.0;
        }
    }
}

void complete(reader &r, const char *path)
{
    model *m = r.m;

    // bounding box, padded
    model_view_box(m);
    read_trajectory(r, path);
    bonds_and_types(r, path);
    basis_and_orbitals(r);
    if (m->calc_data->nr_shells > 0) cnorm(m);
    make_view_grid(r);
}

// ---------------------------------------------------------------- reading

// Copies a stream up to and including its end marker line (the reader
// stops there; a writer may keep its end open) through put. False when put
// fails.
template <class F>
bool copy_to_end_marker(FILE *in, F put)
{
    char buf[4096];
    bool at_start = true;
    while (std::fgets(buf, sizeof buf, in)) {
        size_t n = std::strlen(buf);
        if (!put(buf, n)) return false;
        bool marker = at_start && (std::strncmp(buf, "$end", 4) == 0 || std::strncmp(buf, "$read=", 6) == 0);
        at_start = n > 0 && buf[n - 1] == '\n';
        if (marker && at_start) break;
    }
    return true;
}

// A stream whose length is unknown (a pipe, standard input) is copied to
// an unnamed temporary file, or into memory (mem) when no temporary file
// can be had, so that its size is known before anything is sized from it.
FILE *spool_stream(FILE *in, std::string &mem)
{
    if (FILE *out = std::tmpfile()) {
        bool ok =
            copy_to_end_marker(in, [&](const char *b, size_t n) { return std::fwrite(b, 1, n, out) == n; });
        if (ok && std::fflush(out) == 0 && std::fseek(out, 0, SEEK_SET) == 0) return out;
        std::fclose(out);
        return nullptr;
    }
    copy_to_end_marker(in, [&](const char *b, size_t n) {
        mem.append(b, n);
        return true;
    });
    if (mem.empty()) mem = "\n";  // an empty stream reads as one blank line
    return fmemopen(&mem[0], mem.size(), "r");
}

model *read_stream(reader &r, const char *path)
{
    counted_stream hold(&r.s);
    r.m = create_model();
    if (!r.m) {
        rmsg("Unable to allocate space for the molecule\n");
        return nullptr;
    }
    bool ended = false;
    std::string line;
    while (!r.failed && get_piece(r.s, line, 179)) {
        if (line.empty() || line[0] != '$') continue;
        const stream_section *section = find_stream_section(line);
        if (!section) continue;
        if (!section->read) {
            ended = true;
            break;
        }
        section->read(r, line);
    }
    if (r.failed) {
        destroy_model(r.m);
        return nullptr;
    }
    if (!ended) rmsg("velmol: Input error.\n");
    complete(r, path);
    if (r.failed) {
        destroy_model(r.m);
        return nullptr;
    }
    return r.m;
}

}  // namespace

// ---------------------------------------------------------------- public

void cnorm_shell(int type, int nprim, const double *a, const double *cin, double *cout)
{
    int l = shell_l(shell_type_of_stream(type));
    double p = (l + 1) / 2.0 + 0.25;
    double s = contraction_self_overlap(l, nprim, a, 1, cin, 1);
    double pi3 = M_PI * M_PI * M_PI;
    double pre = std::pow(2.0, l + 1) * std::pow(2.0 * pi3, -0.25);
    double rs = s > 0 ? 1.0 / std::sqrt(s) : 0.0;
    for (int j = 0; j < nprim; j++) cout[j] = cin[j] * pre * std::pow(a[j], p) * rs;
}

void cnorm(model *m)
{
    if (!m || !m->calc_data) return;
    calc_data *c = m->calc_data;
    for (int i = 0; i < c->nr_shells; i++) {
        basis_shell &sh = c->shells[i];
        double a[MAX_PRIM], ci[MAX_PRIM], co[MAX_PRIM];
        int n = sh.nprim > MAX_PRIM ? MAX_PRIM : sh.nprim;
        for (int j = 0; j < n; j++) {
            a[j] = sh.prim[j].exponent;
            ci[j] = sh.prim[j].coef;
        }
        cnorm_shell(sh.type, n, a, ci, co);
        for (int j = 0; j < n; j++) sh.prim[j].coef = (float)co[j];
    }
}

namespace {

// The molecule (or none) of a read, with the messages said since tap opened.
void finish_read(model_read &out, model *m, const message_tap &tap)
{
    out.value.reset(m);
    out.message_count = tap.count();
    out.messages = tap.text();
}

model *read_open_stream(FILE *fp, const char *path, file_gave *given)
{
    reader r;
    r.s.fp = fp;
    r.bonds_given = &given->bonds_given;
    r.sybyl_given = &given->sybyl_given;
    r.uff_given = &given->uff_given;
    if (!fp) return nullptr;
    FILE *spool = nullptr;
    std::string mem;
    struct stat st;
    if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode)) {
        r.s.size = st.st_size;
    } else {
        spool = spool_stream(fp, mem);
        if (!spool) {
            rmsg("Unable to keep a copy of the stream to read it.\n");
            return nullptr;
        }
        r.s.fp = spool;
        r.s.size =
            mem.empty() && fstat(fileno(spool), &st) == 0 ? (long long)st.st_size : (long long)mem.size();
    }
    model *m = read_stream(r, path);
    if (spool) std::fclose(spool);
    return m;
}

}  // namespace

model_read read_input_file(FILE *fp, const char *path)
{
    message_tap tap;
    model_read out;
    finish_read(out, read_open_stream(fp, path, &out), tap);
    return out;
}

static const char *extension_of(const char *path)
{
    const char *dot = std::strrchr(path, '.');
    return dot ? dot + 1 : nullptr;
}

static bool ends_with(const char *s, const char *tail)
{
    size_t a = std::strlen(s), b = std::strlen(tail);
    return b > 0 && a >= b && std::strcmp(s + a - b, tail) == 0;
}

int choose_input_reader(const char *path, const std::vector<converter_entry> &converters,
                        std::string *command)
{
    if (!path) return INPUT_NONE;
    if (std::strcmp(path, "-") == 0) return INPUT_STREAM;
    // the file the user named: read where it is, unless it is no regular file
    const char *why = nullptr;
    FILE *fp = named_file_fopen(path, &why);
    if (!fp) {
        if (why && read_refused_by_rule(errno)) std::fprintf(stderr, "%s is not read: %s.\n", path, why);
        rmsg("Unable to open %s file.\n", path);
        return INPUT_NONE;
    }
    std::fclose(fp);
    const char *extn = extension_of(path);
    if (!extn) {
        rmsg("Invalid input file name: %s\n", path);
        return INPUT_NONE;
    }
    if (std::strcmp(extn, "vlm") == 0) return INPUT_STREAM;
    if (std::strcmp(extn, "vlf") == 0) return INPUT_FRAGMENT;
    if (std::strcmp(extn, "vlb") == 0) return INPUT_BUILD;
    const converter_entry *entry = nullptr;
    for (const converter_entry &e : converters)
        if (ends_with(path, e.ext.c_str())) {
            entry = &e;
            break;
        }
    // an entry without a command would have the shell run the file itself
    if (!entry || entry->converter.empty()) return INPUT_NONE;
    // "exec": the process started is the converter itself, not a shell
    // that waits for it, so a kill reaches a converter that lingers
    // a name that begins with "-" would reach the converter (and the
    // programs it runs) as an option: "./-d.xyz" is the same file
    const std::string word = path[0] == '-' ? std::string("./") + path : std::string(path);
    if (command)
        *command = "exec " + entry->converter + " " + shell_quote(word.c_str()) + " " + entry->flag + "\n";
    return INPUT_CONVERTER;
}

// A converter that read something it does not understand writes its usage
// or a stream without atoms: that is a failure to open the file, not an
// empty molecule.
static model *converter_molecule(model *m, const char *path)
{
    if (m && m->nr_atoms == 0) {
        rmsg("The converter found no molecule in %s.\n", path ? path : "");
        destroy_model(m);
        return nullptr;
    }
    return m;
}

model_read read_converter_output(const std::string &text, const char *path)
{
    message_tap tap;
    model_read out;
    model *m = nullptr;
    if (text.empty()) {
        rmsg("The converter gave no output for %s: it could not be run or failed.\n", path ? path : "");
    } else if (FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "r")) {
        m = converter_molecule(read_open_stream(in, path, &out), path);
        std::fclose(in);
    } else {
        rmsg("Unable to open %s file.", path ? path : "");
    }
    finish_read(out, m, tap);
    return out;
}

namespace {

// One path through the reader its extension picks; none when no reader
// fits or the file cannot be read (said through the message routine).
model *read_by_extension(const char *path, const std::vector<converter_entry> &converters, file_gave *given)
{
    int kind = choose_input_reader(path, converters, nullptr);
    if (kind == INPUT_STREAM && std::strcmp(path, "-") == 0) return read_open_stream(stdin, "-", given);
    if (kind == INPUT_STREAM) {
        FILE *fp = named_file_fopen(path);
        if (!fp) {
            rmsg("Unable to open %s file.\n", path);
            return nullptr;
        }
        model *m = read_open_stream(fp, path, given);
        std::fclose(fp);
        return m;
    }
    // A fragment file's reader says nothing of what the file gave.
    if (kind == INPUT_FRAGMENT) return read_vlf_input_file(path);
    if (kind == INPUT_BUILD) {
        bmodel_read b = read_build_file(path);
        *given = b;
        return bmodel_to_model(b.release());
    }
    if (kind == INPUT_CONVERTER) rmsg("%s is read through its converter (read_input), not here.\n", path);
    return nullptr;
}

}  // namespace

model_read get_input(const char *path, const std::vector<converter_entry> &converters)
{
    message_tap tap;
    model_read out;
    finish_read(out, read_by_extension(path, converters, &out), tap);
    return out;
}

}  // namespace velmol
