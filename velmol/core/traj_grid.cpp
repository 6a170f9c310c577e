#include "velmol/core/traj_grid.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "util/alloc.h"
#include "util/atomic_file.h"
#include "velmol/core/message.h"
#include "util/numbers.h"

namespace velmol {

namespace {

// A diagnostic through the message routine (never cut short).
#define tmsg(...) core_messagef("Read", MSG_WARNING, __VA_ARGS__)

// The trajectory file kept open between the counting call and the step
// reads, with the byte offset of every step header found while counting,
// and the model it was counted for: only that model's steps are read from
// it (another window's model counts its own file again).
struct kept_trajectory {
    FILE *fp = nullptr;
    // Keyed by step number, so memory follows the headers present, not the
    // largest number one of them claims.
    std::map<int, long> offsets;  // step number -> offset of its header
    const model *owner = nullptr;
} traj;

std::string with_extension(const char *path, const char *e)
{
    std::string p = path;
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
    return p + e;
}

// Reads one whole line (newline kept), however long. False at end of file.
bool whole_line(FILE *fp, std::string &line)
{
    line.clear();
    char buf[280];
    while (std::fgets(buf, sizeof buf, fp)) {
        line += buf;
        if (!line.empty() && line.back() == '\n') break;
    }
    return !line.empty();
}

// The step number of a header line (the number 14 characters after the
// start of "Dynamics step"), or -1 when the line is no header. A line that
// ends with the words themselves has no number.
int header_step(const std::string &line)
{
    size_t hit = line.find("Dynamics step");
    if (hit == std::string::npos) return -1;
    if (hit + 14 > line.size()) return 0;
    return std::atoi(line.c_str() + hit + 14);
}

}  // namespace

void close_traj_file(void)
{
    if (traj.fp) std::fclose(traj.fp);
    traj.fp = nullptr;
    traj.offsets.clear();
    traj.owner = nullptr;
}

int read_traj_file(const char *path, model *m, int step)
{
    if (step < -1) return -1;
    if (path) {
        if (step != -1) {
            // a step read with a path: count first so the step offsets are known
            if (read_traj_file(path, m, -1) < 0) return -1;
        } else {
            close_traj_file();
            std::string name = with_extension(path, ".trajec");
            traj.fp = read_file_fopen_noted(name.c_str());
            if (!traj.fp) return -1;
            traj.owner = m;
            int last = 0;
            std::string line;
            long off = std::ftell(traj.fp);
            while (whole_line(traj.fp, line)) {
                int n = header_step(line);
                if (n >= 0) {
                    last = n;
                    if (n >= 1) traj.offsets[n] = off;
                }
                off = std::ftell(traj.fp);
            }
            return last;
        }
    }
    if (step == -1 || !traj.fp || !m || m != traj.owner || m->nr_atoms <= 0 || !m->calc_data) return -1;
    calc_data *c = m->calc_data;
    // The header of step k is the one numbered k + 1, found where counting
    // saw it (the fixed record length of the engine is only a first guess).
    long off = -1;
    auto known = traj.offsets.find(step + 1);
    if (known != traj.offsets.end()) off = known->second;
    if (off < 0) off = ((long)m->nr_atoms * 56 + 16) * step;
    if (std::fseek(traj.fp, off, SEEK_SET) != 0) return -1;
    std::string header;
    bool found = false;
    while (whole_line(traj.fp, header)) {
        if (header_step(header) == step + 1) {
            found = true;
            break;
        }
    }
    if (!found) return -1;
    if (!c->traj_geom || c->traj_atoms != m->nr_atoms) {
        dealloc_2d_double_block(c->traj_geom);
        c->traj_geom = alloc_2d_double_block(m->nr_atoms, 3);
        c->traj_atoms = c->traj_geom ? m->nr_atoms : 0;
        if (!c->traj_geom) {
            tmsg("Cannot allocate memory for trajectory geometry.\n");
            return -1;
        }
    }
    char line[280];
    for (int i = 0; i < m->nr_atoms; i++) {
        if (!std::fgets(line, sizeof line, traj.fp)) return -1;
        char label[64];
        double xyz[3];
        int pos = 0;
        if (std::sscanf(line, "%63s%n", label, &pos) != 1 ||
            read_numbers(line + pos, xyz, 3, NUM_FORTRAN_D) != 3) {
            tmsg("Input error int .trajec file on line:\n %s\n", line);
            return -1;
        }
        c->traj_geom[i][0] = xyz[0];
        c->traj_geom[i][1] = xyz[1];
        c->traj_geom[i][2] = xyz[2];
    }
    c->traj_cur = step;
    return step;
}

namespace {

// The three header lines after the key: origin, steps and counts, each
// fitting the grid.
bool grid_header_fits(FILE *fp, const mo_grid *g)
{
    char line[256];
    double o[3], s[3];
    int n[3];
    bool ok = std::fgets(line, sizeof line, fp) && read_numbers(line, o, 3, NUM_PLAIN) == 3;
    ok = ok && std::fgets(line, sizeof line, fp) && read_numbers(line, s, 3, NUM_PLAIN) == 3;
    ok = ok && std::fgets(line, sizeof line, fp) && std::sscanf(line, "%d %d %d", &n[0], &n[1], &n[2]) == 3;
    if (ok)
        for (int k = 0; k < 3; k++)
            if (std::fabs(o[k] - g->origin[k]) > 1e-4 || std::fabs(s[k] - g->step[k]) > 1e-4 || n[k] < 1 ||
                n[k] > MAX_GRID_POINTS || n[k] != g->points[k])
                ok = false;
    return ok;
}

// A value line: 1 with its value, 0 for a line without one, -1 for nan,
// inf or text (the values after it would land on the wrong points).
int grid_value_line(const char *line, double *v)
{
    if (read_number(line, v, NUM_PLAIN)) return 1;
    const char *q = line;
    while (*q && std::isspace((unsigned char)*q)) q++;
    return *q ? -1 : 0;
}

// Histogram and most populated bin of the first total mapped values
// between mapped_min and mapped_max.
void grid_histogram(mo_grid *g, long total)
{
    std::memset(g->histogram, 0, sizeof g->histogram);
    double range = g->mapped_max - g->mapped_min;
    for (long i = 0; i < total; i++) {
        int b = 0;
        if (range > 0) {
            // a value that is not a number (nan, inf in the file) goes to bin 0
            double t = std::floor(10.0 * (g->mapped[i] - g->mapped_min) / range);
            if (t >= 9)
                b = 9;
            else if (t > 0)
                b = (int)t;
        }
        g->histogram[b]++;
    }
    g->top_bin = 0;
    for (int b = 1; b < 10; b++)
        if (g->histogram[b] > g->histogram[g->top_bin]) g->top_bin = b;
}

}  // namespace

int read_grid_file(const char *path, mo_grid *g)
{
    if (!path || !g) return -1;
    FILE *fp = read_file_fopen_noted(path);
    if (!fp) return -1;
    g->mapped_min = 9999999.9;
    g->mapped_max = -9999999.9;
    char line[256];
    bool ok = std::fgets(line, sizeof line, fp) != nullptr;  // cache key
    ok = ok && grid_header_fits(fp, g);
    if (!ok) {
        std::fclose(fp);
        return -1;
    }
    long total = (long)g->points[0] * g->points[1] * g->points[2];
    long j = 0;
    while (j < total && fgets_unlocked(line, sizeof line, fp)) {
        double v;
        int got = grid_value_line(line, &v);
        if (got == 0) continue;
        if (got < 0) break;
        g->mapped[j++] = v;
        if (v < g->mapped_min) g->mapped_min = v;
        if (v > g->mapped_max) g->mapped_max = v;
    }
    std::fclose(fp);
    if (j == total) grid_histogram(g, total);
    return (int)j;
}

int grid_reader_open(grid_file_reader *r, const char *path, const mo_grid *g)
{
    grid_reader_close(r);
    r->values.clear();
    r->key.clear();
    r->complete = false;
    if (!path || !g) return 0;
    r->fp = read_file_fopen_noted(path);
    if (!r->fp) return 0;
    char line[256];
    bool ok = std::fgets(line, sizeof line, r->fp) != nullptr;
    if (ok) r->key = line;
    ok = ok && grid_header_fits(r->fp, g);
    r->total = (long)g->points[0] * g->points[1] * g->points[2];
    if (!ok || r->total <= 0) {
        grid_reader_close(r);
        return 0;
    }
    r->values.reserve((size_t)r->total);
    return 1;
}

int grid_reader_step(grid_file_reader *r, long lines)
{
    if (!r->fp) return -1;
    char line[256];
    for (long n = 0; n < lines; n++) {
        // the file is this reader's alone: no stream locking per line
        if (!fgets_unlocked(line, sizeof line, r->fp)) {
            grid_reader_close(r);
            r->complete = (long)r->values.size() == r->total;
            return r->complete ? 0 : -1;
        }
        double v;
        int got = grid_value_line(line, &v);
        if (got == 0) continue;
        // a bad line, or a value past the grid's last: not this grid's file
        if (got < 0 || (long)r->values.size() >= r->total) {
            grid_reader_close(r);
            return -1;
        }
        r->values.push_back(v);
    }
    return 1;
}

void grid_reader_close(grid_file_reader *r)
{
    if (r->fp) std::fclose(r->fp);
    r->fp = nullptr;
}

int grid_reader_store(const grid_file_reader *r, mo_grid *g)
{
    long total = (long)g->points[0] * g->points[1] * g->points[2];
    if (!r->complete || total != r->total || (long)r->values.size() != total) return 0;
    g->mapped_min = 9999999.9;
    g->mapped_max = -9999999.9;
    for (long i = 0; i < total; i++) {
        double v = r->values[(size_t)i];
        g->mapped[i] = v;
        if (v < g->mapped_min) g->mapped_min = v;
        if (v > g->mapped_max) g->mapped_max = v;
    }
    grid_histogram(g, total);
    return 1;
}

int get_referenced_vlb_file(const char *deck, char *out)
{
    if (!out) return 0;
    out[0] = 0;
    if (!deck) return 0;
    // a missing deck is no error; what is there but no regular file is
    // refused by the reading rule below, with its reason
    struct stat st;
    if (lstat(deck, &st) != 0) return 0;
    const char *dot = std::strrchr(deck, '.');
    if (!dot || std::strcmp(dot, ".inp") != 0) return 0;
    FILE *fp = read_file_fopen_noted(deck);
    if (!fp) {
        tmsg("Unable to open %s file.", deck);
        return 0;
    }
    char line[256];
    std::string name;
    bool found = false;
    while (std::fgets(line, sizeof line, fp)) {
        if (std::strncmp(line, "GEOM", 4) != 0 && std::strncmp(line, "geom", 4) != 0) continue;
        if (!std::strstr(line, "=VLB") && !std::strstr(line, "=vlb")) continue;
        const char *f = std::strstr(line, "FILE=");
        if (!f) f = std::strstr(line, "file=");
        if (!f) continue;
        name = f + 5;
        found = true;
        break;
    }
    std::fclose(fp);
    if (!found) return 0;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (!name.empty() && name[0] == '"') {
        // A name with blanks or quotes is written within double quotes.
        size_t close = name.find('"', 1);
        if (close == std::string::npos) return 0;
        name = name.substr(1, close - 1);
    } else {
        size_t v = name.find(".vlb");
        if (v == std::string::npos) v = name.find(".VLB");
        if (v != std::string::npos) name.resize(v + 4);
    }
    if (name.size() <= 1) return 0;
    size_t slash = name.rfind('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string d = deck;
    size_t ds = d.rfind('/');
    std::string dir = ds == std::string::npos ? "" : d.substr(0, ds + 1);
    std::string full = dir + base;
    if (base.empty() || full.size() >= 256) return 0;
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(full.c_str(), R_OK) != 0) return 0;
    std::snprintf(out, 256, "%s", full.c_str());
    return 1;
}

}  // namespace velmol
