// Command line, geometry readers and the deck text loader.
#include "quickdeck/geom_readers.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "util/atomic_file.h"
#include "util/indexes.h"
#include "util/numbers.h"

namespace quickdeck {

namespace {

const char *kUsage =
    "Usage: quickdeck <file_name.vlb> [<file_name.inp>]  or \n"
    "       quickdeck -none            <file_name.inp>\n";

// Adds one atom; false (with a message) when the atom cannot be held. A
// symbol is read up to its first NUL byte by everything after this, so one
// holding a NUL would give an atom whose element is lost.
bool add_atom(deck_model &m, const double *xyz, const std::string &symbol, const std::string &line)
{
    if (symbol.find('\0') != std::string::npos) {
        std::fprintf(stderr, "Atom symbol holding a NUL byte on line:\n %s\n", line.c_str());
        return false;
    }
    if (symbol.size() > 2) {
        std::fprintf(stderr, "Atom symbol longer than two characters on line:\n %s\n", line.c_str());
        return false;
    }
    if (m.Geom_ATOMS >= kMaxAtoms) {
        std::fprintf(stderr, "More than %d atoms: the geometry cannot be held.\n", kMaxAtoms);
        return false;
    }
    std::string s(symbol);
    for (char &c : s) c = char(std::tolower((unsigned char)c));
    m.XNuc.push_back({xyz[0], xyz[1], xyz[2]});
    m.AtSymb.push_back(s);
    m.Geom_ATOMS++;
    return true;
}

// The whole file, or false when it cannot be opened or read (a directory,
// say). A file the reading rule of shared directories refuses is not
// opened, and why is in *why.
bool slurp(const char *path, std::string &text, std::string *why = nullptr)
{
    const char *refused = nullptr;
    if (read_file_text(path, text, &refused) == 0) return true;
    if (why && read_refused_by_rule(errno)) *why = refused;
    return false;
}

// slurp, saying on standard error why a file was refused.
bool slurp_said(const char *path, std::string &text)
{
    std::string why;
    if (slurp(path, text, &why)) return true;
    if (!why.empty()) std::fprintf(stderr, "%s is not read: %s.\n", path, why.c_str());
    return false;
}

// Hands out the lines of a text one by one, without their line ends.
struct line_reader {
    const std::string &text;
    size_t pos = 0;
    bool next(std::string &line)
    {
        if (pos >= text.size()) return false;
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        line.assign(text, pos, end - pos);
        pos = end + 1;
        return true;
    }
};

// The number that starts text (after blanks) when it ends at a blank or the
// end of the text; the end of the number, or null when there is none or the
// number reader refuses it ("1.5x", "0x10", "nan" and "1e400" are refused).
const char *whole_number(const char *text, double *out)
{
    const char *end = read_number(text, out, NUM_PLAIN);
    if (!end || (*end && !std::isspace((unsigned char)*end))) return nullptr;
    return end;
}

std::vector<std::string> words_of(const std::string &line)
{
    std::vector<std::string> w;
    size_t i = 0;
    while (true) {
        while (i < line.size() && std::isspace((unsigned char)line[i])) ++i;
        if (i >= line.size()) break;
        size_t j = i;
        while (j < line.size() && !std::isspace((unsigned char)line[j])) ++j;
        w.push_back(line.substr(i, j - i));
        i = j;
    }
    return w;
}

bool is_number(const std::string &w)
{
    double v;
    return parse_number(w.c_str(), &v, NUM_PLAIN);
}

bool is_integer(const std::string &w)
{
    size_t i = w[0] == '+' || w[0] == '-' ? 1 : 0;
    if (i >= w.size()) return false;
    for (; i < w.size(); i++)
        if (!std::isdigit((unsigned char)w[i])) return false;
    return true;
}

// One or two letters: what stands where an atom line has its symbol.
bool symbol_shaped(const std::string &w)
{
    if (w.empty() || w.size() > 2) return false;
    for (char c : w)
        if (!std::isalpha((unsigned char)c)) return false;
    return true;
}

// A position the decks can carry. A number a double holds may still turn a
// Z-matrix distance (squared differences) into "inf"; the limit lies far
// beyond any molecule and far below that.
bool usable_bohr(const double *xyz)
{
    const double limit = kMaxCoordinate * kAngstromToBohr;
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(xyz[i]) || std::fabs(xyz[i]) > limit) return false;
    return true;
}

void clear_atoms(deck_model &m)
{
    m.Geom_ATOMS = 0;
    m.XNuc.clear();
    m.AtSymb.clear();
}

}  // namespace

int parse_arguments(int argc, const char *const *argv, deck_files &files)
{
    bool none = argc >= 2 && std::strcmp(argv[1], "-none") == 0;
    if (argc < 2 || (none && argc < 3)) {
        std::printf("%s\n", kUsage);
        return 0;
    }
    if (none) {
        files.has_inp = true;
        files.inp_file = argv[2];
        return 0;
    }
    files.has_vlb = true;
    files.vlb_file = argv[1];
    if (argc >= 3) {
        files.has_inp = true;
        files.inp_file = argv[2];
    }
    return 0;
}

int read_vlb_geom(const char *path, deck_model &m, deck_files &files)
{
    clear_atoms(m);
    if (!path) return -1;
    const char *slash = rmy_index(path, '/');
    m.geom_file_name = slash ? slash + 1 : path;
    const char *dot = rmy_index(path, '.');
    if (!dot || std::strcmp(dot, ".vlb") != 0) {
        std::fprintf(stderr, "Invalid extension.  Unable to open %s file.\n", path);
        return -1;
    }
    std::string text;
    if (!slurp_said(path, text)) {
        std::fprintf(stderr, "Ubable to open %s file.\n", path);
        return -1;
    }
    if (files.has_inp)
        files.input_file_name = files.inp_file;
    else
        files.input_file_name = std::string(path, size_t(dot - path)) + ".inp";

    float scale = 1.0f;
    line_reader in{text};
    std::string line;
    bool pending = in.next(line);
    while (pending) {
        if (line.compare(0, 6, "$coord") != 0) {
            pending = in.next(line);
            continue;
        }
        if (line.size() > 7) {
            // Text that does not begin with a number gives 1.0; text that begins
            // like one but is refused (hexadecimal, too large for the factor's
            // single precision) is an error, not a factor of 1.
            const char *t = line.c_str() + 7;
            while (std::isspace((unsigned char)*t)) ++t;
            double f;
            if (whole_number(t, &f) && std::isfinite(float(f))) {
                scale = float(f);
            } else if (*t == '+' || *t == '-' || *t == '.' || std::isdigit((unsigned char)*t)) {
                std::fprintf(stderr, "Input error on line:\n %s\n", line.c_str());
                return -1;
            } else if (*t) {
                scale = 1.0f;
            }
        }
        // Atom lines up to the next "$" line, which the outer search sees again.
        while ((pending = in.next(line)) && line.compare(0, 1, "$") != 0) {
            std::vector<std::string> w = words_of(line);
            if (w.size() < 4) {
                std::fprintf(stderr, "Input error on line:\n %s\n", line.c_str());
                continue;
            }
            // Four fields whose coordinates are not numbers: dropping the atom
            // would leave a deck with an atom missing, so the file is refused.
            double xyz[3];
            const char *p = line.c_str();
            for (int i = 0; i < 3 && p; i++) p = whole_number(p, &xyz[i]);
            if (p)
                for (double &x : xyz) x = x * double(scale) * kAngstromToBohr;
            if (!p || !usable_bohr(xyz)) {
                std::fprintf(stderr, "Input error on line:\n %s\n", line.c_str());
                return -1;
            }
            if (!add_atom(m, xyz, w[3], line)) return -1;
        }
    }
    return 0;
}

int read_inp_geom(const char *path, deck_model &m, deck_files &files)
{
    std::string text;
    if (!slurp_said(path, text)) {
        std::fprintf(stderr, "Unable to open input file %s\n\n", path ? path : "");
        return -1;
    }
    files.input_file_name = path;
    clear_atoms(m);
    bool in_geom = false;
    double unit = 0.52917706;
    line_reader in{text};
    std::string line;
    std::string as_read;
    while (in.next(as_read)) {
        line = as_read;
        for (char &c : line) c = char(std::tolower((unsigned char)c));
        if (!in_geom) {
            if (line.compare(0, 4, "geom") == 0) {
                in_geom = true;
                if (line.find("bohr") == std::string::npos) unit = 1.0;
            }
            continue;
        }
        // [number] symbol x y z; what follows the coordinates is not looked at.
        std::vector<std::string> w = words_of(line);
        size_t at =
            w.size() >= 5 && is_integer(w[0]) && is_number(w[2]) && is_number(w[3]) && is_number(w[4]) ? 1
            : w.size() >= 4 && is_number(w[1]) && is_number(w[2]) && is_number(w[3])                   ? 0
                                                                                     : std::string::npos;
        double xyz[3] = {0, 0, 0};
        if (at != std::string::npos) {
            for (int i = 0; i < 3; i++) {
                parse_number(w[at + 1 + i].c_str(), &xyz[i], NUM_PLAIN);
                xyz[i] = xyz[i] * unit * kAngstromToBohr;
            }
        }
        if (at == std::string::npos || !usable_bohr(xyz)) {
            // A symbol with three coordinates the number reader refuses is a
            // broken atom line, not the end of the geometry: ending there would
            // drop it and the atoms after it unseen.
            bool atom_shaped = at != std::string::npos ||
                               (w.size() >= 5 && is_integer(w[0]) && symbol_shaped(w[1])) ||
                               (w.size() >= 4 && symbol_shaped(w[0]));
            if (!atom_shaped) break;
            std::fprintf(stderr, "Input error on line:\n %s\n", as_read.c_str());
            return -1;
        }
        if (!add_atom(m, xyz, w[at], line)) return -1;
    }
    return 0;
}

int read_input_file(const char *path, std::string &text, std::string *why)
{
    if (why) why->clear();
    if (why) return slurp(path, text, why) ? 0 : -1;
    return slurp_said(path, text) ? 0 : -1;
}

int start_quickdeck(int argc, const char *const *argv, deck_model &m, deck_files &files)
{
    parse_arguments(argc, argv, files);
    if (files.has_vlb) {
        if (read_vlb_geom(files.vlb_file.c_str(), m, files) != 0) {
            std::printf("Cannot read the %s file!\n", files.vlb_file.c_str());
            return 0;
        }
        return 1;
    }
    if (files.has_inp) {
        if (read_inp_geom(files.inp_file.c_str(), m, files) != 0) {
            std::printf("No geometry information found in %s file!\n", files.inp_file.c_str());
            return 0;
        }
        return 1;
    }
    return 0;
}

}  // namespace quickdeck
