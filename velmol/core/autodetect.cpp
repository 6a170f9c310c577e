/*
 * Completes a molecule that was read without bonds or force field symbols. A matching .vlb build
 * file is tried first and supplies all three sets at once; whatever is still not given is then
 * detected from the molecule itself, bonds before symbols. The given flags carry the state from
 * step to step, and each outcome is added to a text report, with a warning flag for results that
 * are incomplete.
 */
#include "velmol/core/autodetect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "util/atomic_file.h"
#include "velmol/core/build_files.h"
#include "velmol/core/traj_grid.h"
#include "velmol/core/typing.h"

namespace velmol {

namespace {

void append(char *report, size_t size, const char *text)
{
    if (!report || size == 0) return;
    size_t len = strlen(report);
    // A full buffer drops further text, and a nearly full one gets a cut but still terminated
    // piece.
    if (len + 1 >= size) return;
    snprintf(report + len, size - len, "%s", text);
}

}  // namespace

void model_autodetect_data(model *m, const char *source_path, file_gave *given, int *undetermined,
                           int *warning, char *report, size_t report_size)
{
    // Returns before any output is touched, so the flags, the warning and the report keep the
    // caller's values.
    if (!m || m->nr_atoms <= 0) return;
    file_gave none;
    // Null arguments are pointed at locals here and below, so the later steps can write through
    // them without tests.
    if (!given) given = &none;
    int *bonds_given = &given->bonds_given, *sybyl_given = &given->sybyl_given,
        *uff_given = &given->uff_given;
    int dummy_n = 0, dummy_w = 0;
    if (!undetermined) undetermined = &dummy_n;
    if (!warning) warning = &dummy_w;
    // append finds its place with strlen, so the report must be a terminated string before the
    // first call.
    if (report && report_size) report[0] = '\0';
    *warning = 0;
    char line[1200];
    // One missing set is enough to try the build file, and a match then replaces all three,
    // including those the source file gave.
    if ((!*bonds_given || !*sybyl_given || !*uff_given) && source_path) {
        char vlb[256];
        if (vlb_detect(source_path, vlb, m) == 1) {
            *bonds_given = *sybyl_given = *uff_given = 1;
            snprintf(line, sizeof line,
                     "Equivalent .vlb file found.  Bonding and force field symbols read from:\n\n%s", vlb);
            append(report, report_size, line);
        }
    }
    if (!*bonds_given) {
        static const char *const names[3] = {"Sybyl5.2 FF", "Universal FF", "distance method"};
        static const int modes[3] = {0, 1, 2};
        int found = 0;
        // Stops at the first method that finds a bond; zero or a negative result moves on to the
        // next.
        for (int k = 0; k < 3 && found <= 0; ++k) {
            found = autodetect_bonds(m, modes[k]);
            if (found > 0) {
                snprintf(line, sizeof line, "Connectivity: %d bonds autodetected (using %s).\n", found,
                         names[k]);
                append(report, report_size, line);
                *bonds_given = 1;
            }
        }
        if (found <= 0) {
            append(report, report_size, "Connectivity autodetection failed.\n");
            *warning = 1;
        }
        // Bonds may be found and still have no order; they are counted for the caller and raise
        // the warning, though the bonds count as given.
        int und = 0;
        for (int b = 0; b < m->nr_bonds; ++b)
            if (m->bonds[b][2] == BOND_UNDETERMINED) ++und;
        *undetermined = und;
        if (und > 0) *warning = 1;
    }
    struct {
        int *given;
        int ff;
        const char *ok, *some, *fail;
    } steps[2] = {
        {sybyl_given, 0, "Sybyl5.2 Force Field symbols: %d autodetected.\n",
         "Sybyl5.2 Force Field autodetection: some undefined atoms.\n",
         "Sybyl5.2 Force Field symbol autodetection failed.\n"},
        {uff_given, 1, "Universal Force Field symbols: %d autodetected.\n",
         "Universal Force Field autodetection: some undefined atoms.\n",
         "Universal Force Field symbol autodetection failed.\n"},
    };
    for (auto &s : steps) {
        if (*s.given) continue;
        int r = autodetect_ff_symbols(m, s.ff);
        // 1 is full success and -2 means some atoms stayed undefined. Both mark the symbols as
        // given, but everything except 1 raises the warning.
        if (r == 1) {
            snprintf(line, sizeof line, s.ok, m->nr_atoms);
            append(report, report_size, line);
        } else if (r == -2) {
            append(report, report_size, s.some);
        } else {
            append(report, report_size, s.fail);
        }
        if (r != 1) *warning = 1;
        *s.given = (r == 1 || r == -2) ? 1 : 0;
    }
}

namespace {

// A deck or build file found beside the file read: a regular file the
// reading rule takes (a refusal is said on standard error).
bool readable_file(const std::string &path)
{
    // Opened only to see whether it can be; the descriptor is closed at once and the actual
    // readers take the path.
    int fd = read_file_open_noted(path.c_str());
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The path less its last extension (the dot must come after the last '/').
std::string strip_ext(const std::string &p)
{
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    // A dot before the last slash belongs to a directory, so "a.b/mol" stays whole while
    // "run/mol.out" becomes "run/mol".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return p;
    return p.substr(0, dot);
}

}  // namespace

int vlb_detect(const char *source_path, char *vlb_name, model *m)
{
    if (vlb_name) vlb_name[0] = '\0';
    if (!source_path || !vlb_name || !m) return 0;
    std::string src = source_path;
    std::string found;
    char ref[256];
    ref[0] = '\0';
    std::string deck = strip_ext(src) + ".inp";
    // A build file named by the deck wins, and the names tried below are then skipped even if it
    // turns out not to match.
    if (deck.size() < 256 && readable_file(deck) && get_referenced_vlb_file(deck.c_str(), ref) == 1)
        found = ref;
    if (found.empty()) {
        // "run/mol-inp.log" gives "run/mol.vlb" here and "run/mol-inp.vlb" in the next try;
        // without "-inp" the suffix is added to the full name, as in "run/mol.log.vlb".
        size_t cut = src.find("-inp");
        std::string c = (cut == std::string::npos ? src : src.substr(0, cut)) + ".vlb";
        if (readable_file(c)) found = c;
    }
    if (found.empty()) {
        std::string c = strip_ext(src) + ".vlb";
        if (readable_file(c)) found = c;
    }
    if (found.empty() || found.size() >= 256) return 0;
    // The name is filled before the contents are compared, so only a result of 1 tells that the
    // file was used.
    snprintf(vlb_name, 256, "%s", found.c_str());

    bmodel_read read = read_build_file(found.c_str());
    const bmodel *b = read.get();
    int result = 0;
    if (b && b->nr_atoms == m->nr_atoms && read.bonds_given && read.sybyl_given && read.uff_given) {
        bool same = true;
        // Atoms are matched by position and type alone; coordinates are not compared.
        for (int i = 0; i < m->nr_atoms && same; ++i) same = b->atom_type[i] == m->atom_type[i];
        // Room for the bonds is reserved before anything is copied, so a failure here leaves the
        // molecule's symbols and bond count as they were.
        if (same && reserve_bond_rows(m, b->nr_bonds)) {
            for (int i = 0; i < m->nr_atoms; ++i) {
                m->sybyl_type[i] = b->sybyl_type[i];
                m->uff_type[i] = b->uff_type[i];
            }
            for (int k = 0; k < b->nr_bonds; ++k)
                for (int c = 0; c < 3; ++c) m->bonds[k][c] = b->bonds[k][c];
            m->nr_bonds = b->nr_bonds;
            result = 1;
        }
    }
    return result;
}

}  // namespace velmol
