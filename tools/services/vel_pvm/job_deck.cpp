/*
 * Turns the text of a job deck into Cartesian atoms in Angstrom, or into a reason for refusing it.
 * read_deck_atoms splits the text and looks for a GEOM= line first; engine_atoms then hands the
 * deck or its build file to the quickdeck readers. Failing that, a leading route line sends the
 * deck through pople_atoms, which parses the rows that zmatrix_atoms places in space. Only after
 * atoms are found is the deck checked for a calculation that moves them. Nothing is shared between
 * calls: results travel through the atoms and why arguments.
 */
#include "tools/services/vel_pvm/job_deck.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "quickdeck/deck_model.h"
#include "quickdeck/geom_readers.h"

namespace vel_pvm {

namespace {

// Blank lines are kept as empty strings, since the Pople reader counts on them as separators; a
// final line end adds no extra line, so "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Decks with CR LF line ends would otherwise have no blank lines, because blank() does not
        // count a carriage return as space.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> w;
    size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = line.find_first_of(" \t", at);
        w.push_back(line.substr(at, end - at));
        // At the last word end is npos, which also makes the next search fail and so ends the
        // loop.
        at = end;
    }
    return w;
}

bool blank(const std::string &line)
{
    return line.find_first_not_of(" \t") == std::string::npos;
}

std::string upper(std::string s)
{
    // The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
    for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string stripped(const std::string &line)
{
    size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return line.substr(a, line.find_last_not_of(" \t") - a + 1);
}

// The build file a GEOM=VLB line names: within double quotes, or up to the
// next blank. Empty when the line names none.
std::string geom_file(const std::string &line)
{
    // The search runs on an upper-case copy of the same length, so the position also fits the
    // original line and the file name keeps its case.
    size_t at = upper(line).find("FILE=");
    if (at == std::string::npos) return "";
    std::string rest = line.substr(at + 5);
    if (!rest.empty() && rest[0] == '"') {
        size_t end = rest.find('"', 1);
        return end == std::string::npos ? "" : rest.substr(1, end - 1);
    }
    return rest.substr(0, rest.find_first_of(" \t\r"));
}

bool engine_atoms(const std::string &deck, const std::string &geom, std::vector<deck_atom> &atoms,
                  std::string &why)
{
    quickdeck::deck_model m;
    quickdeck::deck_files files;
    int rc;
    if (strncasecmp(geom.c_str(), "GEOM=VLB", 8) == 0) {
        std::string vlb = geom_file(geom);
        if (vlb.empty()) {
            why = "the GEOM=VLB line names no build file";
            return false;
        }
        rc = quickdeck::read_vlb_geom(vlb.c_str(), m, files);
        if (rc != 0) why = "cannot read the build file " + vlb;
    } else {
        // This reads the deck from disk by its name, not from the text the caller already holds,
        // so deck must be a path that can be opened.
        rc = quickdeck::read_inp_geom(deck.c_str(), m, files);
        if (rc != 0) why = "cannot read the atoms of " + deck;
    }
    if (rc != 0) return false;
    for (int i = 0; i < m.Geom_ATOMS; i++) {
        // The model holds its coordinates in Bohr; dividing by the factor gives Angstrom.
        const auto &x = m.XNuc[size_t(i)];
        atoms.push_back({m.AtSymb[size_t(i)], x[0] / quickdeck::kAngstromToBohr,
                         x[1] / quickdeck::kAngstromToBohr, x[2] / quickdeck::kAngstromToBohr});
    }
    return true;
}

bool whole_number(const std::string &w, int &v)
{
    char *end = nullptr;
    long l = strtol(w.c_str(), &end, 10);
    // An empty word needs its own test, as strtol stops at once on the terminating zero; "1.5"
    // fails because it stops at the point. The range makes the cast to int lossless.
    if (w.empty() || *end != '\0' || l < -1000000 || l > 1000000) return false;
    v = static_cast<int>(l);
    return true;
}

bool finite_number(const std::string &w, double &v)
{
    char *end = nullptr;
    v = strtod(w.c_str(), &end);
    // strtod accepts "nan" and "inf" and returns infinity on overflow, so the value itself is
    // checked too. Unlike whole_number, this sets v even when it fails.
    return !w.empty() && *end == '\0' && std::isfinite(v);
}

// Route, blank, title, blank, charge and multiplicity, then the Z-matrix up
// to the first blank line.
bool pople_atoms(const std::vector<std::string> &body, std::vector<deck_atom> &atoms, std::string &why)
{
    // With a one-line route the lines are route 0, blank 1, title 2, blank 3, charge 4: k goes
    // from 1 to 2, stops at 3, and becomes 5, the first atom. A deck that ends early leaves no
    // rows, which read_deck_atoms reports as having no atoms.
    size_t k = 1;
    while (k < body.size() && !blank(body[k])) k++;  // the route may go on over several lines
    k++;
    while (k < body.size() && !blank(body[k])) k++;
    k += 2;  // the blank after the title, and the charge line
    std::vector<zmat_row> rows;
    for (; k < body.size(); k++) {
        std::vector<std::string> w = words(body[k]);
        if (w.empty()) break;
        std::string bad = "bad Z-matrix line: " + stripped(body[k]).substr(0, 60);
        // A row is a symbol and up to three pairs, so it has 1, 3, 5 or 7 words.
        if (w.size() % 2 == 0 || w.size() > 7) {
            why = bad;
            return false;
        }
        zmat_row r{w[0], {}};
        for (size_t j = 1; j < w.size(); j += 2) {
            int ref;
            double v;
            if (!whole_number(w[j], ref) || !finite_number(w[j + 1], v)) {
                why = bad;
                return false;
            }
            r.refs.push_back({ref, v});
        }
        rows.push_back(r);
    }
    return zmatrix_atoms(rows, atoms, why);
}

// The name of the deck's calculation that moves the atoms, or empty.
std::string moving_calculation(const std::vector<std::string> &lines, bool pople)
{
    if (pople) {
        for (const std::string &line : lines) {
            if (!line.empty() && line[0] == '%') continue;
            if (blank(line)) break;
            // Each # becomes a blank so that a keyword written against it, as in "#OPT", still
            // starts a word. Keywords match by prefix, so "OPT=TIGHT" counts as well.
            std::string route = line;
            for (char &c : route)
                if (c == '#') c = ' ';
            for (const std::string &w : words(upper(route))) {
                if (w.compare(0, 3, "OPT") == 0) return "optimisation";
                if (w.compare(0, 3, "IRC") == 0) return "reaction path";
                if (w.compare(0, 4, "SCAN") == 0) return "potential scan";
            }
        }
        return "";
    }
    // In the engine's style the first four letters of every line are compared, whatever their case
    // or indent.
    static const char *const moving[][2] = {{"OPTI", "optimisation"},
                                            {"PATH", "reaction path"},
                                            {"SCAN", "potential scan"},
                                            {"DYNA", "dynamics"}};
    for (const std::string &line : lines) {
        std::string u = upper(stripped(line));
        for (const auto &m : moving)
            if (u.compare(0, 4, m[0]) == 0) return m[1];
    }
    return "";
}

struct v3 {
    double x, y, z;
};
v3 minus(v3 a, v3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
v3 cross(v3 u, v3 v)
{
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}
double length(v3 u)
{
    return std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
}
v3 scaled(v3 u, double f)
{
    return {u.x * f, u.y * f, u.z * f};
}

}  // namespace

bool zmatrix_atoms(const std::vector<zmat_row> &rows, std::vector<deck_atom> &atoms, std::string &why)
{
    const double rad = M_PI / 180.0;
    std::vector<v3> p;
    for (size_t k = 0; k < rows.size(); k++) {
        const auto &refs = rows[k].refs;
        // Row k, counted from 0, needs exactly 0, 1, 2 and then 3 references. They count from 1,
        // so a reference of at most k always names an atom already in p.
        bool ok = refs.size() == std::min<size_t>(k, 3);
        for (const auto &r : refs) ok = ok && r.first >= 1 && static_cast<size_t>(r.first) <= k;
        if (!ok) {
            why = "Z-matrix line " + std::to_string(k + 1) + " does not refer to earlier atoms";
            return false;
        }
        v3 at{0, 0, 0};
        if (k == 1) {
            // The first atom sits at the origin and the second on the z axis.
            at = {0, 0, refs[0].second};
        } else if (k >= 2) {
            v3 a = p[size_t(refs[0].first - 1)], b = p[size_t(refs[1].first - 1)], c;
            double r = refs[0].second, ang = refs[1].second * rad, tor = 0;
            // The third atom has no torsion, so a made-up point c beside the first reference fixes
            // the plane. For distances of 0.96 and an angle of 104.5 degrees, with atom 1 as first
            // reference, it lands at (0.929, 0, -0.240).
            if (k == 2) {
                // in the xz plane, the angle at the first reference
                c = std::fabs(b.x - a.x) + std::fabs(b.y - a.y) < 1e-9 ? v3{a.x + 1, a.y, a.z}
                                                                       : v3{a.x, a.y, a.z + 1};
            } else {
                c = p[size_t(refs[2].first - 1)];
                tor = refs[2].second * rad;
            }
            v3 ab = minus(a, b);
            if (length(ab) < 1e-12) {
                why = "a Z-matrix line places an atom on top of its reference";
                return false;
            }
            v3 bc = scaled(ab, 1 / length(ab));
            // n is normal to the plane of c, b and a; its length falls to zero as the three come
            // into line, and it could not then be normalised.
            v3 n = cross(minus(b, c), bc);
            if (length(n) < 1e-6)
                // references on one line (a linear chain): every plane through
                // it gives the same molecule turned about the line
                n = cross(std::fabs(bc.x) < 0.9 ? v3{1, 0, 0} : v3{0, 1, 0}, bc);
            n = scaled(n, 1 / length(n));
            v3 m = cross(n, bc);
            // bc points from b to a, hence the minus: 180 degrees continues the line past a, 0
            // turns back towards b. Torsion 0 puts the atom on the same side as c, 180 on the
            // opposite side.
            double d0 = -r * std::cos(ang), d1 = r * std::sin(ang) * std::cos(tor),
                   d2 = r * std::sin(ang) * std::sin(tor);
            at = {a.x + d0 * bc.x + d1 * m.x + d2 * n.x, a.y + d0 * bc.y + d1 * m.y + d2 * n.y,
                  a.z + d0 * bc.z + d1 * m.z + d2 * n.z};
        }
        p.push_back(at);
        atoms.push_back({rows[k].symbol, at.x, at.y, at.z});
    }
    return true;
}

bool read_deck_atoms(const std::string &deck, const std::string &text, std::vector<deck_atom> &atoms,
                     std::string &why)
{
    atoms.clear();
    // body leaves out the % lines so that the route is its first line; moving_calculation gets the
    // full list and skips them itself.
    std::vector<std::string> lines = split_lines(text), body;
    for (const std::string &l : lines)
        if (l.empty() || l[0] != '%') body.push_back(l);
    bool read = false, pople = false;
    // A GEOM= line anywhere wins over a route line, and the first one decides: if its atoms cannot
    // be read, the Pople style is not tried.
    for (const std::string &l : body) {
        if (strncasecmp(stripped(l).c_str(), "GEOM=", 5) == 0) {
            if (!engine_atoms(deck, stripped(l), atoms, why)) return false;
            read = true;
            break;
        }
    }
    if (!read && !body.empty() && body[0].compare(0, 1, "#") == 0) {
        if (!pople_atoms(body, atoms, why)) return false;
        read = pople = true;
    }
    if (!read) {
        why = "no geometry: neither a GEOM= line nor a route line beginning with #";
        return false;
    }
    if (atoms.empty()) {
        why = "the deck has no atoms";
        return false;
    }
    // A calculation that moves the atoms would end elsewhere than the deck's
    // geometry, which is all the stand-in could print.
    std::string moving = moving_calculation(lines, pople);
    // atoms is still filled when the deck is refused here, so callers must go by the return value.
    if (!moving.empty()) {
        why =
            "the parallel engine stand-in computes no " + moving + "; the deck's geometry is not its result";
        return false;
    }
    return true;
}

}  // namespace vel_pvm
