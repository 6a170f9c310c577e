#include "velmol/core/build_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cinttypes>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "util/atomic_file.h"
#include "util/coord_writers.h"
#include "velmol/core/config.h"
#include "velmol/core/ext_inputs.h"
#include "velmol/core/message.h"
#include "velmol/core/text_words.h"
#include "velmol/core/typing.h"
#include "util/numbers.h"

namespace velmol {

namespace {

// A diagnostic through the message routine (never cut short).
#define bmsg(...) core_messagef("Read", MSG_WARNING, __VA_ARGS__)

using coretext::words;

bool to_double(const std::string &w, double &v)
{
    if (w.empty()) return false;
    return parse_number(w.c_str(), &v, NUM_PLAIN);
}

using coretext::to_int;

double coord_factor(const char *line)
{
    double f = 1.0;
    if (std::strlen(line) > 6 && !read_number(line + 6, &f, NUM_PLAIN)) f = 1.0;
    return f;
}

std::string replace_ext(const std::string &path, const char *e)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return std::string();
    return path.substr(0, dot) + e;
}

bool ieq_prefix(const char *line, const char *key)
{
    size_t n = std::strlen(key);
    for (size_t i = 0; i < n; i++)
        if (std::tolower((unsigned char)line[i]) != std::tolower((unsigned char)key[i])) return false;
    return true;
}

// Reads a line (pieces of at most limit characters). False at end.
bool get_piece(FILE *fp, char *buf, int limit)
{
    return std::fgets(buf, limit + 1, fp) != nullptr;
}

struct raw_bond {
    int a, b, o;  // file numbers (from 1) and code + 1
    std::string line;
};

// Maps the file's atom numbers to stored rows and appends valid bonds.
void add_mapped_bonds(model *m, const std::vector<int> &map, const std::vector<raw_bond> &rows,
                      const char *where)
{
    for (const raw_bond &r : rows) {
        int ia = r.a >= 1 && (size_t)r.a <= map.size() ? map[r.a - 1] : -1;
        int ib = r.b >= 1 && (size_t)r.b <= map.size() ? map[r.b - 1] : -1;
        if (ia < 0 || ib < 0) {
            bmsg("%s: bond to an atom that is not in the file, ignored:\n %s", where, r.line.c_str());
            continue;
        }
        if (ia == ib) {
            bmsg("%s: bond of an atom to itself, ignored:\n %s", where, r.line.c_str());
            continue;
        }
        if (r.o < 1 || r.o > 8) {
            bmsg("%s: bond with an unknown order (%d, not 1 to 8), ignored:\n %s", where, r.o,
                 r.line.c_str());
            continue;
        }
        if (model_add_bond(m, ia, ib, r.o - 1) < 0) return;
    }
}

void distance_bonds(model *m)
{
    for (const std::pair<int, int> &p : distance_bond_pairs(m))
        if (model_add_bond(m, p.first, p.second, BOND_SINGLE) < 0) return;
}

const char *const axis_names[7] = {"X", "Y", "Z", "XY", "XZ", "YZ", "XYZ"};

// A build file and its constraint file are one save: the constraint file
// names the build file's contents by this checksum (FNV-1a, 64 bits), and
// a reader takes constraints only from the save that wrote the build file.
const char k_stamp_key[] = "$build_checksum";

uint64_t text_checksum(const char *data, size_t len, uint64_t h = 1469598103934665603ULL)
{
    for (size_t i = 0; i < len; i++) {
        h ^= (unsigned char)data[i];
        h *= 1099511628211ULL;
    }
    return h;
}

// Checksum of what is left of a stream; the stream is rewound. False on a
// read error.
bool stream_checksum(FILE *fp, uint64_t &sum)
{
    sum = text_checksum(nullptr, 0);
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) sum = text_checksum(buf, n, sum);
    bool ok = !std::ferror(fp);
    std::rewind(fp);
    return ok;
}

// The stamp of a constraint file: 1 found (in sum), 0 none (a file of an
// older save or written by hand). The stream is rewound.
int constr_stamp(FILE *fp, uint64_t &sum)
{
    char line[128];
    int found = 0;
    size_t key = sizeof k_stamp_key - 1;
    while (!found && std::fgets(line, sizeof line, fp)) {
        if (std::strncmp(line, k_stamp_key, key) != 0) continue;
        char *end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(line + key, &end, 16);
        found = 1;
        sum = end != line + key && errno == 0 ? (uint64_t)v : 0;
    }
    std::rewind(fp);
    return found;
}

std::string directory_of(const char *path)
{
    std::string p = path;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
}

// Saves of a build file rename its two files while holding the directory
// locked; a reader opens both under a shared lock, so it never opens one
// save's build file with another's constraint file. Without a lock (a
// directory that cannot be opened, a file system without flock) the
// checksum still keeps a foreign constraint file out.
struct dir_lock {
    int fd = -1;
    dir_lock(const char *path, bool shared)
    {
        fd = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            int r;
            do {
                r = flock(fd, shared ? LOCK_SH : LOCK_EX);
            } while (r != 0 && errno == EINTR);
        }
    }
    ~dir_lock()
    {
        if (fd >= 0) close(fd);
    }
    dir_lock(const dir_lock &) = delete;
    dir_lock &operator=(const dir_lock &) = delete;
};

void read_constr_stream(FILE *fp, const std::string &name, bmodel *b);

// Reads the constraint file fp of the build file path unless it names
// other contents than the build file's (own, when have_sum).
void constraints_of_save(FILE *fp, const std::string &name, const char *path, bool have_sum, uint64_t own,
                         bmodel *b)
{
    uint64_t want = 0;
    if (constr_stamp(fp, want) && (!have_sum || want != own))
        bmsg("%s was saved with another version of %s: its constraints are not read.\n", name.c_str(), path);
    else
        read_constr_stream(fp, name, b);
}

// Opens a file of a build file's set under the reading rule of shared
// directories (util/atomic_file.h). A refusal of the rule (a link or FIFO
// put at the name, another user's file) is in *why; a missing or
// unreadable file leaves it empty.
FILE *open_by_rule(const char *path, std::string &why)
{
    why.clear();
    const char *refused = nullptr;
    FILE *fp = read_file_fopen(path, &refused);
    const int err = errno;
    if (!fp && refused && read_refused_by_rule(err)) why = refused;
    errno = err;
    return fp;
}

// The constraint file beside a build file: read only when it is the
// user's own. Another user's file is ignored whatever its stamp says (the
// stamp is made from the build file's text, which anyone may read).
FILE *open_constr(const std::string &name, bool &unreadable)
{
    std::string why;
    FILE *fp = open_by_rule(name.c_str(), why);
    unreadable = false;
    if (!why.empty())
        bmsg("%s is not read (%s): no constraints are taken from it.\n", name.c_str(), why.c_str());
    else if (!fp && errno != ENOENT && errno != EACCES)
        unreadable = true;
    return fp;
}

}  // namespace

// ---------------------------------------------------------------- constraints

std::string build_file_stamp(const std::string &vlb_text)
{
    char line[64];
    std::snprintf(line, sizeof line, "%s %016" PRIx64 "\n", k_stamp_key,
                  text_checksum(vlb_text.data(), vlb_text.size()));
    return line;
}

void read_constr_file(const char *path, bmodel *b)
{
    if (!path || !b || !b->build) return;
    std::string name = replace_ext(path, ".constr");
    if (name.empty()) return;
    FILE *vlb = nullptr, *fp = nullptr;
    bool unreadable = false;
    {
        dir_lock hold(path, true);
        std::string why;
        vlb = open_by_rule(path, why);
        fp = open_constr(name, unreadable);
    }
    if (!fp) {
        if (vlb) std::fclose(vlb);
        if (unreadable) bmsg("Unable to read constraints data from %s.\n", name.c_str());
        return;
    }
    uint64_t own = 0;
    bool have_sum = vlb && stream_checksum(vlb, own);
    if (vlb) std::fclose(vlb);
    constraints_of_save(fp, name, path, have_sum, own, b);
    std::fclose(fp);
}

namespace {

void read_constr_stream(FILE *fp, const std::string &name, bmodel *b)
{
    build *bd = b->build;
    const int limit = MAX_CONSTR - 1;  // the last slot is the one being entered
    bool warned_full = false;
    auto room = [&]() {
        if (bd->nr_constr < limit) return true;
        if (!warned_full) bmsg("More than %d constraints in %s: the rest is ignored.\n", limit, name.c_str());
        warned_full = true;
        return false;
    };
    auto atom_ok = [&](int a) { return a >= 1 && a <= b->nr_atoms; };
    static const struct {
        const char *word;
        int kind;
        int natoms;
    } kinds[] = {{"stre", CONSTR_STRE, 2}, {"bend", CONSTR_BEND, 3}, {"tors", CONSTR_TORS, 4},
                 {"outp", CONSTR_OUTP, 4}, {"linc", CONSTR_LINC, 4}, {"linp", CONSTR_LINP, 4}};
    char line[128];
    bool in_block = false;
    int group = 0, groups = 0;
    while (get_piece(fp, line, 99)) {
        if (!in_block) {
            if (ieq_prefix(line, "$constraint")) in_block = true;
            continue;
        }
        if (ieq_prefix(line, "$endconstraint")) break;
        if (ieq_prefix(line, "#endcomposite")) {
            group = 0;
            continue;
        }
        if (ieq_prefix(line, "#composite")) {
            group = ++groups;
            if (group > 9)
                bmsg("More than 9 composite groups in %s: group %d is read as single constraints.\n",
                     name.c_str(), group);
            continue;
        }
        std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        int k = -1;
        for (int i = 0; i < 6; i++)
            if (ieq_prefix(line, kinds[i].word)) k = i;
        if (k < 0) {
            if (!ieq_prefix(line, "fix"))
                bmsg("Error reading constraints (%s)\nOn line:%s\n", name.c_str(), line);
            continue;
        }
        int na = kinds[k].natoms;
        std::vector<std::string> nw = words(std::strlen(line) > 4 ? line + 4 : "");
        int at[4] = {0, 0, 0, 0};
        double value = 0;
        bool ok = (int)nw.size() == na + 1;
        for (int i = 0; ok && i < na; i++) ok = to_int(nw[i], at[i]) && atom_ok(at[i]);
        // (a value no entry takes would not be written back)
        ok = ok && to_double(nw[na], value) && std::fabs(value) <= VEL_MAX_COORDINATE;
        if (!ok) {
            bmsg("Error reading constraints (%s)\nOn line:%s\n", name.c_str(), line);
            continue;
        }
        if (!room()) continue;
        constraint &c = bd->constraints[bd->nr_constr];
        c.kind = kinds[k].kind;
        for (int i = 0; i < 4; i++) c.atoms[i] = i < na ? at[i] - 1 : -1;
        if (group > 0 && group <= 9) {
            c.value = 0;
            c.comp_value = value;
            c.group = group;
            if (bd->display) bd->display->constr_groups = 1;
        } else {
            c.value = value;
            c.comp_value = 1.0;
            c.group = 0;
        }
        bd->nr_constr++;
    }
    // the fix block
    std::rewind(fp);
    in_block = false;
    while (get_piece(fp, line, 99)) {
        if (!in_block) {
            if (ieq_prefix(line, "$fix")) in_block = true;
            continue;
        }
        if (ieq_prefix(line, "$endfix")) break;
        std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        int a;
        if (w.size() < 2 || !to_int(w[0], a)) {
            bmsg("Error reading constraints (%s)\nOn line:%s\n", name.c_str(), line);
            continue;
        }
        int axis = -1;
        for (int i = 0; i < 7; i++)
            if (w[1] == axis_names[i]) axis = i;
        if (axis < 0) continue;
        if (!atom_ok(a)) {
            bmsg("Error reading constraints (%s)\nOn line:%s\n", name.c_str(), line);
            continue;
        }
        if (!room()) continue;
        constraint &c = bd->constraints[bd->nr_constr];
        c.kind = CONSTR_FIX;
        c.atoms[0] = a - 1;
        c.atoms[1] = c.atoms[2] = c.atoms[3] = -1;
        c.value = axis;
        c.comp_value = 1.0;
        c.group = 0;
        bd->nr_constr++;
    }
    reset_pending_constraint(bd);
}

}  // namespace

// ---------------------------------------------------------------- build file

static bmodel *read_build_records(const char *path, file_gave *given)
{
    if (!path) return nullptr;
    bool use_stdin = std::strcmp(path, "-") == 0;
    FILE *fp = use_stdin ? stdin : nullptr, *cfp = nullptr;
    std::string cname = use_stdin ? std::string() : replace_ext(path, ".constr");
    bool constr_unreadable = false;
    std::string why;
    if (!use_stdin) {
        dir_lock hold(path, true);
        fp = open_by_rule(path, why);
        if (fp && !cname.empty()) cfp = open_constr(cname, constr_unreadable);
    }
    if (!fp) {
        if (!why.empty()) bmsg("%s is not read: %s.\n", path, why.c_str());
        bmsg("Unable to open %s file.\n", path);
        return nullptr;
    }
    uint64_t own = 0;
    bool have_sum = !use_stdin && cfp && stream_checksum(fp, own);
    auto close_files = [&]() {
        if (!use_stdin) std::fclose(fp);
        if (cfp) std::fclose(cfp);
        cfp = nullptr;
    };
    bmodel *b = create_empty_bmodel();
    if (!b) {
        bmsg("Unable to allocate space for the build molecule\n");
        close_files();
        return nullptr;
    }
    given->bonds_given = 0;
    std::vector<int> map;  // file atom number - 1 -> stored atom, -1 skipped
    std::vector<raw_bond> rows;
    bool ended = false, failed = false, have_line = false;
    char line[300];
    while (!failed && (have_line || get_piece(fp, line, 279))) {
        have_line = false;
        if (std::strncmp(line, "$coord", 6) == 0) {
            given->sybyl_given = given->uff_given = 1;
            double f = coord_factor(line) * ANG_TO_BOHR;
            while (get_piece(fp, line, 279)) {
                if (line[0] == '$') {
                    have_line = true;
                    break;
                }
                std::vector<std::string> w = words(line);
                if (w.empty()) continue;
                double x, y, z;
                if (w.size() < 4 || !to_double(w[0], x) || !to_double(w[1], y) || !to_double(w[2], z)) {
                    bmsg("Input error on line:\n %s\n", line);
                    given->sybyl_given = 0;
                    if (b->nr_atoms == 0 || b->atom_type[b->nr_atoms - 1] != ELEM_OO) given->uff_given = 0;
                    map.push_back(-1);
                    continue;
                }
                const double at[3] = {x * f, y * f, z * f};
                if (!coordinates_in_range(at, BOHR_TO_ANG)) {
                    bmsg("%s: an atom beyond %.0f Angstrom, on line:\n %s\n", path, VEL_MAX_COORDINATE, line);
                    failed = true;
                    break;
                }
                char sym[8] = {0};
                std::strncpy(sym, w[3].c_str(), 7);
                int elem = get_atom_type_num(sym);
                int i = model_add_atom(b, elem, x * f, y * f, z * f);
                if (i < 0) {
                    bmsg("Cannot allocate memory!\n");
                    failed = true;
                    break;
                }
                int syb = elem < 109 ? config_elements.sybyl_types[elem][0] : SYBYL_UNKNOWN;
                int uff = elem < 128 ? config_elements.uff_types[elem][0] : UFF_UNKNOWN;
                if (w.size() >= 5)
                    syb = get_sybyl_type_num(w[4].c_str());
                else
                    given->sybyl_given = 0;
                if (w.size() >= 6)
                    uff = get_uff_type_num(w[5].c_str());
                else if (elem != ELEM_OO)
                    given->uff_given = 0;
                if (syb < 0 || syb > 32) syb = SYBYL_UNKNOWN;
                if (uff < 0 || uff > 127) uff = UFF_UNKNOWN;
                b->sybyl_type[i] = syb;
                b->uff_type[i] = uff;
                map.push_back(i);
            }
            continue;
        }
        if (std::strncmp(line, "$connectivity", 13) == 0) {
            while (get_piece(fp, line, 279)) {
                if (line[0] == '$') {
                    have_line = true;
                    break;
                }
                std::vector<std::string> w = words(line);
                if (w.empty()) continue;
                raw_bond r;
                if (w.size() < 3 || !to_int(w[0], r.a) || !to_int(w[1], r.b) || !to_int(w[2], r.o)) {
                    bmsg("Input error on line:\n %s\n", line);
                    continue;
                }
                r.line = line;
                rows.push_back(r);
            }
            continue;
        }
        if (std::strncmp(line, "$end", 4) == 0) ended = true;
    }
    if (!use_stdin) std::fclose(fp);
    fp = nullptr;
    if (failed || !ended) {
        if (!failed) bmsg("VELMol: Input error.\n");
        if (cfp) std::fclose(cfp);
        destroy_bmodel(b);
        return nullptr;
    }
    add_mapped_bonds(b, map, rows, path);
    for (int i = 0; i < b->nr_atoms; i++)
        for (int k = 0; k < 3; k++) {
            if (b->atom_coords[i][k] < b->bbox_min[k]) b->bbox_min[k] = b->atom_coords[i][k];
            if (b->atom_coords[i][k] > b->bbox_max[k]) b->bbox_max[k] = b->atom_coords[i][k];
        }
    if (b->nr_bonds > 0) {
        given->bonds_given = 1;
    } else {
        given->bonds_given = 0;
        distance_bonds(b);
    }
    if (constr_unreadable) bmsg("Unable to read constraints data from %s.\n", cname.c_str());
    if (cfp) {
        constraints_of_save(cfp, cname, path, have_sum, own, b);
        std::fclose(cfp);
    }
    return b;
}

bmodel_read read_build_file(const char *path)
{
    message_tap tap;
    bmodel_read out;
    out.value.reset(read_build_records(path, &out));
    out.message_count = tap.count();
    out.messages = tap.text();
    return out;
}

// ---------------------------------------------------------------- fragment

// Removes atom i with its bonds; later atoms move down by one.
static void remove_atom_keep_order(model *m, int i)
{
    int w = 0;
    for (int j = 0; j < m->nr_bonds; j++) {
        int a = m->bonds[j][0], b = m->bonds[j][1];
        if (a == i || b == i) continue;
        m->bonds[w][0] = a > i ? a - 1 : a;
        m->bonds[w][1] = b > i ? b - 1 : b;
        m->bonds[w][2] = m->bonds[j][2];
        w++;
    }
    m->nr_bonds = w;
    for (int j = i; j + 1 < m->nr_atoms; j++) {
        m->atom_type[j] = m->atom_type[j + 1];
        m->sybyl_type[j] = m->sybyl_type[j + 1];
        m->uff_type[j] = m->uff_type[j + 1];
        for (int k = 0; k < 3; k++) m->atom_coords[j][k] = m->atom_coords[j + 1][k];
    }
    m->nr_atoms--;
}

model *read_vlf_input_file(const char *path)
{
    if (!path) return nullptr;
    bool use_stdin = std::strcmp(path, "-") == 0;
    std::string why;
    FILE *fp = use_stdin ? stdin : open_by_rule(path, why);
    if (!fp) {
        if (!why.empty()) bmsg("%s is not read: %s.\n", path, why.c_str());
        bmsg("Unable to open %s file.", path);
        return nullptr;
    }
    model *m = create_model();
    if (!m) {
        bmsg("Unable to allocate space for the molecule\n");
        if (!use_stdin) std::fclose(fp);
        return nullptr;
    }
    int attach = -1;
    bool ended = false, failed = false, have_line = false;
    std::vector<int> map;
    std::vector<raw_bond> rows;
    char line[300];
    while (!failed && (have_line || get_piece(fp, line, 278))) {
        have_line = false;
        if (std::strncmp(line, "$attach", 7) == 0) {
            if (std::sscanf(line + 7, "%d", &attach) != 1) attach = -1;
            continue;
        }
        if (std::strncmp(line, "$coord", 6) == 0) {
            double f = coord_factor(line) * ANG_TO_BOHR;
            while (get_piece(fp, line, 278)) {
                if (line[0] == '$') {
                    have_line = true;
                    break;
                }
                std::vector<std::string> all = words(line);
                if (all.empty()) continue;
                // The bond list follows the last "B" word; the type names are
                // the words between the symbol and that marker.
                size_t marker = all.size();
                for (size_t k = all.size(); k-- > 4;)
                    if (all[k] == "B") {
                        marker = k;
                        break;
                    }
                double x, y, z;
                if (marker < 4 || !to_double(all[0], x) || !to_double(all[1], y) || !to_double(all[2], z)) {
                    bmsg("Input error on line:\n %s", line);
                    map.push_back(-1);
                    continue;
                }
                const double at[3] = {x * f, y * f, z * f};
                if (!coordinates_in_range(at, BOHR_TO_ANG)) {
                    bmsg("%s: an atom beyond %.0f Angstrom, on line:\n %s", path, VEL_MAX_COORDINATE, line);
                    failed = true;
                    break;
                }
                char sym[8] = {0};
                std::strncpy(sym, all[3].c_str(), 7);
                int elem = get_atom_type_num(sym);
                int i = model_add_atom(m, elem, x * f, y * f, z * f);
                if (i < 0) {
                    bmsg("Cannot allocate memory!\n");
                    failed = true;
                    break;
                }
                int syb = marker > 4 ? get_sybyl_type_num(all[4].c_str()) : SYBYL_UNKNOWN;
                int uff = marker > 5 ? get_uff_type_num(all[5].c_str()) : UFF_UNKNOWN;
                m->sybyl_type[i] = syb >= 0 && syb <= 32 ? syb : SYBYL_UNKNOWN;
                m->uff_type[i] = uff >= 0 && uff <= 127 ? uff : UFF_UNKNOWN;
                map.push_back(i);
                int self = (int)map.size();
                for (size_t k = marker + 1; k + 1 < all.size(); k += 2) {
                    raw_bond r;
                    if (!to_int(all[k], r.a) || !to_int(all[k + 1], r.o) || r.a < 1 || r.o < 1 || r.o > 5) {
                        bmsg("%s: velmol fragment format error on line:\n%s", path, line);
                        continue;
                    }
                    r.b = r.a;  // from the current atom to the pair's atom
                    r.a = self;
                    r.line = line;
                    rows.push_back(r);
                }
            }
            continue;
        }
        if (std::strncmp(line, "$end", 4) == 0) ended = true;
    }
    if (!use_stdin) std::fclose(fp);
    if (failed) {
        destroy_model(m);
        return nullptr;
    }
    if (!ended) bmsg("velmol: Input error.\n");
    // one row per pair of atoms (the writer lists every bond at both atoms)
    std::vector<raw_bond> unique;
    std::set<std::pair<int, int>> seen;
    for (const raw_bond &r : rows) {
        std::pair<int, int> key(std::min(r.a, r.b), std::max(r.a, r.b));
        if (seen.count(key)) continue;
        seen.insert(key);
        unique.push_back(r);
    }
    add_mapped_bonds(m, map, unique, path);
    // Bonds that all go to lone pairs are gone with the lone pairs, and a
    // saved copy (which has none) is bonded by distance: so is this one, or
    // the molecule would change on a save and reopen.
    bool bonded = false;
    for (int j = 0; j < m->nr_bonds && !bonded; j++)
        bonded = m->atom_type[m->bonds[j][0]] != ELEM_LP && m->atom_type[m->bonds[j][1]] != ELEM_LP;
    if (!bonded) {
        m->nr_bonds = 0;
        distance_bonds(m);
    }
    // attach atom as a stored row, then lone pairs removed with it remapped
    int att = attach >= 0 && (size_t)attach < map.size() ? map[attach] : -1;
    for (int i = m->nr_atoms - 1; i >= 0; i--)
        if (m->atom_type[i] == ELEM_LP) {
            if (att == i)
                att = -1;
            else if (att > i)
                att--;
            remove_atom_keep_order(m, i);
        }
    m->calc_data->attach_atom = att >= 0 && att < m->nr_atoms ? att : -1;
    model_view_box(m);
    return m;
}

// ---------------------------------------------------------------- saving

namespace {

std::string type_name(const char *entry)
{
    std::string s = entry ? entry : "";
    size_t sp = s.find(' ');
    if (sp != std::string::npos) s.resize(sp);
    return s;
}

std::string sybyl_name(int t)
{
    if (t < 0 || t > 32) t = SYBYL_UNKNOWN;
    return type_name(sybyl_config_name[t]);
}

std::string uff_name(int t)
{
    if (t < 0 || t > 127) t = UFF_UNKNOWN;
    std::string s = type_name(uff_config_name[t]);
    return s == "unknown" ? std::string("  ") : s;
}

std::string symbol_of(int elem)
{
    if (elem < 0 || elem >= 113) elem = ELEM_XX;
    return std::string(config_elements.config_name[elem], 2);
}

// Writes text to path through a temporary file beside it and a rename.
// 1 written, -1 the file cannot be created, 0 a write failed.
int write_replace(const std::string &path, const std::string &text)
{
    FILE *f = atomic_file_open(path.c_str());
    if (!f) return -1;
    std::fwrite(text.data(), 1, text.size(), f);
    return atomic_file_commit(f) ? 1 : 0;
}

// The atoms a writer takes (element index not -1), with bonds renumbered
// to them; bonds to skipped atoms are dropped.
struct written_atoms {
    std::vector<const double *> coords;
    std::vector<std::string> sym, syb, uff;
    std::vector<int> elem;
    std::vector<int> rows;   // written index -> model atom
    std::vector<int> index;  // model atom -> written index or -1
    std::vector<int> bond_store;
    std::vector<const int *> bonds;
    std::vector<int> bond_of;  // written bond -> model bond
};

void collect(const model *m, written_atoms &w)
{
    w.index.assign(m->nr_atoms, -1);
    for (int i = 0; i < m->nr_atoms; i++) {
        if (m->atom_type[i] == -1) continue;
        w.index[i] = (int)w.rows.size();
        w.rows.push_back(i);
        w.coords.push_back(m->atom_coords[i]);
        w.sym.push_back(symbol_of(m->atom_type[i]));
        w.syb.push_back(sybyl_name(m->sybyl_type[i]));
        w.uff.push_back(uff_name(m->uff_type[i]));
        w.elem.push_back(m->atom_type[i] >= 0 && m->atom_type[i] < 113 ? m->atom_type[i] : ELEM_XX);
    }
    w.bond_store.reserve((size_t)m->nr_bonds * 3);
    for (int j = 0; j < m->nr_bonds; j++) {
        int a = m->bonds[j][0], b = m->bonds[j][1];
        if (a < 0 || b < 0 || a >= m->nr_atoms || b >= m->nr_atoms) continue;
        if (w.index[a] < 0 || w.index[b] < 0) continue;
        w.bond_store.push_back(w.index[a]);
        w.bond_store.push_back(w.index[b]);
        w.bond_store.push_back(m->bonds[j][2]);
        w.bond_of.push_back(j);
    }
    for (size_t j = 0; j < w.bond_of.size(); j++) w.bonds.push_back(&w.bond_store[3 * j]);
}

std::vector<const char *> cstrs(const std::vector<std::string> &v)
{
    std::vector<const char *> out;
    for (const std::string &s : v) out.push_back(s.c_str());
    return out;
}

}  // namespace

int save_build_model(const char *path, bmodel *b)
{
    if (!path || !b) return 0;
    const char *dot = std::strrchr(path, '.');
    if (!dot) return -2;
    std::string e = dot;
    int kind = e == ".vlb" ? 0 : e == ".zmat" ? 1 : e == ".coord" ? 2 : e == ".inp" ? 3 : -1;
    if (kind < 0) return 0;  // nothing is touched for a name that names no format
    // a file we cannot create is reported before anything is formatted
    {
        std::string p = path;
        size_t slash = p.rfind('/');
        std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
        struct stat st;
        if (access(dir.c_str(), W_OK) != 0 ||
            (stat(path, &st) == 0 && (S_ISDIR(st.st_mode) || access(path, W_OK) != 0)))
            return -1;
    }
    written_atoms w;
    collect(b, w);
    // Each format's reader takes only what this check lets through, so what
    // is saved opens again.
    for (size_t i = 0; i < w.coords.size(); i++)
        if (!coordinates_in_range(w.coords[i], BOHR_TO_ANG)) {
            bmsg("Atom %d has no position within %.0f Angstrom: %s is not saved.\n", (int)i + 1,
                 VEL_MAX_COORDINATE, path);
            return 0;
        }
    int n = (int)w.rows.size(), nb = (int)w.bonds.size();
    size_t cap = (size_t)50 * nb + (size_t)120 * n + 100;
    std::vector<char> buf(cap);
    std::vector<const char *> sym = cstrs(w.sym), syb = cstrs(w.syb), uff = cstrs(w.uff);
    const double *const *xyz = w.coords.empty() ? nullptr : w.coords.data();
    int len = -1;
    switch (kind) {
        case 0:
            len = print_vlb(buf.data(), cap, xyz, sym.data(), syb.data(), uff.data(),
                            w.bonds.empty() ? nullptr : w.bonds.data(), n, nb);
            break;
        case 1:
            len = print_zmat(buf.data(), cap, xyz, sym.data(), n);
            break;
        case 2:
            len = print_coord(buf.data(), cap, xyz, sym.data(), w.elem.data(), n);
            break;
        case 3:
            len = print_inp(buf.data(), cap, xyz, sym.data(), n);
            break;
    }
    if (len < 0) {
        bmsg("Failed to allocate memory for geometry!\n");
        return 0;
    }
    std::string constr_text;
    build *bd = b->build;
    bool has_constr = kind == 0 && bd && bd->nr_constr > 0;
    if (has_constr) {
        size_t ccap = (size_t)200 * (bd->nr_constr + 1) + 100;
        std::vector<char> cbuf(ccap);
        int written = print_constr(cbuf.data(), ccap, b);
        if (written == -2) {
            bmsg("A constraint value is not a number within %.0f: %s is not saved.\n", VEL_MAX_COORDINATE,
                 path);
            return 0;
        }
        if (written < 0) {
            bmsg("Failed to allocate memory for constraints!\n");
            return 0;
        }
        constr_text = cbuf.data();
    }
    if (kind != 0) {
        int r = write_replace(path, std::string(buf.data(), (size_t)len));
        if (r < 0) return -1;
        if (r == 0) {
            bmsg("Unable to write %s.\n", path);
            return 0;
        }
        if (bd) bd->modified = 0;
        update_recent_files(path);
        return 1;
    }
    // Both files are written in full before either is renamed; the
    // constraint file goes first, naming the build file it belongs to.
    FILE *vf = atomic_file_open(path);
    if (!vf) return -1;
    std::fwrite(buf.data(), 1, (size_t)len, vf);
    std::string cname = replace_ext(path, ".constr");
    FILE *cf = nullptr;
    if (has_constr) {
        cf = atomic_file_open(cname.c_str());
        if (cf) {
            std::string stamp = build_file_stamp(std::string(buf.data(), (size_t)len));
            std::fwrite(stamp.data(), 1, stamp.size(), cf);
            std::fwrite(constr_text.data(), 1, constr_text.size(), cf);
        }
    }
    bool saved;
    {
        dir_lock hold(path, false);
        saved = cf ? atomic_file_commit_pair(cf, vf) == 1 : atomic_file_commit(vf) == 1;
        // constraints removed by the user must not come back on the next
        // open; one that could not be written must not stay with the new
        // molecule either
        if (saved && !cf && access(cname.c_str(), F_OK) == 0) unlink(cname.c_str());
    }
    if (!saved) {
        bmsg("Unable to write %s.\n", path);
        return 0;
    }
    if (has_constr && !cf) bmsg("Unable to write the %s constraints file!", cname.c_str());
    if (bd) bd->modified = 0;
    update_recent_files(path);
    return 1;
}

int save_vlf_fragment(const char *path, model *m)
{
    if (!path || !m) return 0;
    written_atoms w;
    collect(m, w);
    std::string text = "$coord 1\n";
    char line[256];
    // bonds of every written atom, in bond order
    std::vector<std::vector<std::pair<int, int>>> per(w.rows.size());
    for (size_t j = 0; j < w.bonds.size(); j++) {
        const int *bd = w.bonds[j];
        per[bd[0]].push_back({bd[1], bd[2]});
        per[bd[1]].push_back({bd[0], bd[2]});
    }
    for (size_t i = 0; i < w.rows.size(); i++) {
        const double *x = w.coords[i];
        // Fields of 16 as ever, but never run together: a coordinate that
        // fills its field (at or below -1000, from 10000) keeps a blank
        // before it, so every word reads back.
        std::string row;
        for (int c = 0; c < 3; c++) {
            std::snprintf(line, sizeof line, " %15.10f", x[c] * BOHR_TO_ANG);
            row += line;
        }
        std::snprintf(line, sizeof line, "    %2s  %s %s B", w.sym[i].c_str(), w.syb[i].c_str(),
                      w.uff[i].c_str());
        row += line;
        for (const auto &p : per[i]) {
            std::snprintf(line, sizeof line, " %d %d", p.first + 1, p.second + 1);
            row += line;
        }
        // the reader takes lines of up to 278 characters, the newline with
        // them, and finite numbers
        bool finite = std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
        if (!finite || row.size() + 1 > 278) {
            bmsg("Atom %d does not fit a fragment file line: %s is not written.\n", (int)i + 1, path);
            return 0;
        }
        text += row + "\n";
    }
    text += "$end\n";
    return write_replace(path, text) == 1 ? 1 : 0;
}

int save_grid_file(const char *path, mo_grid *g)
{
    if (!path || !g) return 0;
    long total = (long)g->points[0] * g->points[1] * g->points[2];
    if (total < 0 || total > (long)MAX_GRID_POINTS * MAX_GRID_POINTS * MAX_GRID_POINTS) return 0;
    std::printf("save_grid_file: %s writing %ld points\n", path, total);
    std::string text;
    // Each number in a buffer that holds any double's "%lf", so no line is
    // cut; one that is not finite, or whose line the grid readers' 255
    // characters could not hold, would not read back.
    char num[340];
    auto put = [&](double v, const char *after) {
        if (!std::isfinite(v) || format_fixed(num, v, 6) > 200) return false;
        text += num;
        text += after;
        return true;
    };
    bool ok = true;
    for (int k = 0; k < 3; k++) ok = ok && put(g->origin[k], k < 2 ? " " : "\n");
    for (int k = 0; k < 3; k++) ok = ok && put(g->step[k], k < 2 ? " " : "\n");
    char counts[64];
    std::snprintf(counts, sizeof counts, "%d %d %d\n", g->points[0], g->points[1], g->points[2]);
    text += counts;
    for (long i = 0; ok && i < total; i++) ok = put(g->mapped[i], "\n");
    if (!ok) {
        bmsg("The grid holds a number that is not finite or too large for its line: %s is not written.\n",
             path);
        return 0;
    }
    if (write_replace(path, text) == 1) return 1;
    bmsg("Unable to write %s.\n", path);
    return 0;
}

}  // namespace velmol
