// Vibrations, NMR shieldings, the initial energy and the optimisation
// history, read from the engine's text output and log.
#include "logsift/logsift.h"
#include "util/numbers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace logsift {

namespace {
const int MAX_MODES = 500;

// One normal mode. raman holds the intensity where the output gives one, otherwise 1 or 0 for
// active or not. disp is indexed by atom * 3 + axis, with dummy atoms counted.
struct vib_mode {
    std::string sym;
    double freq = 0, ir = 0, raman = 0, rot = 0;
    std::vector<double> disp;  // atoms x 3
};

// Up to three numbers from column col of a line.
int numbers_from(const std::string &line, size_t col, double v[3])
{
    // substr throws when it starts past the end of the string; a start exactly at the end is
    // allowed and gives no words.
    if (col > line.size()) return 0;
    std::vector<std::string> w;
    split_words(line.substr(col), w);
    int n = 0;
    for (size_t i = 0; i < w.size() && n < 3; ++i) {
        // Stopping at the first bad word makes n the count of leading good numbers, which callers
        // compare with the number of modes they expect.
        if (!parse_num(w[i], v[n])) break;
        ++n;
    }
    return n;
}

// Position of a marker that stands as words of its own in the line (no
// letter or digit glued to its ends), or npos.
size_t find_marker(const std::string &line, const char *marker)
{
    size_t n = strlen(marker);
    // The search resumes one character on, so a rejected hit does not hide a proper one later in
    // the line.
    for (size_t p = line.find(marker); p != std::string::npos; p = line.find(marker, p + 1)) {
        // An end of the marker is checked only when its own character there is a letter or digit.
        // "Energy is" is therefore not found in "Energy issue", while " Total Energy =" begins
        // with a space and ends with '=', so its neighbours do not matter.
        bool left = p == 0 || !isalnum((unsigned char)marker[0]) || !isalnum((unsigned char)line[p - 1]);
        bool right = p + n >= line.size() || !isalnum((unsigned char)marker[n - 1]) ||
                     !isalnum((unsigned char)line[p + n]);
        if (left && right) return p;
    }
    return std::string::npos;
}

bool find_marker_line(line_file &f, const char *marker, std::string &line)
{
    while (lf_read(f, line))
        if (find_marker(line, marker) != std::string::npos) return true;
    return false;
}

// The number that follows a marker in a line, keeping its sign.
bool number_after(const std::string &line, const char *marker, double &v)
{
    size_t p = find_marker(line, marker);
    // Without its newline the line was cut, by the end of the file or by the reader's length
    // limit, and the number may have lost digits.
    if (p == std::string::npos || line.back() != '\n') return false;
    const char *s = line.c_str() + p + strlen(marker);
    return read_number(s, &v, NUM_FORTRAN_D) != nullptr;
}

bool opt_marker(const std::string &line)
{
    // Both pieces are needed, and the spaces around the second count: "** GEOMETRY OPTIMIZATION
    // **" matches.
    return line.find("** ") != std::string::npos && line.find(" OPTIMIZATION ") != std::string::npos;
}

bool find_opt_marker(line_file &f)
{
    std::string line;
    while (lf_read(f, line))
        if (opt_marker(line)) return true;
    return false;
}
}  // namespace

// ------------------------------------------------------------ vibrations

void read_vibrational_freq(const std::string &base, const std::vector<atom_row> &atoms)
{
    line_file f;
    if (!lf_open(f, base + ".out")) return;
    std::string line, l1, l2;
    if (!lf_find(f, "** VIBRATIONAL FREQUENCIES", line)) {
        lf_close(f);
        return;
    }
    const size_t natoms = atoms.size();
    std::vector<vib_mode> modes;
    std::vector<std::string> w;
    // incomplete is set when a group begins and cleared once its table has been read through, so
    // each break in between leaves it set for the message after the loop. full ends the reading at
    // MAX_MODES.
    bool rot_flag = false, full = false, incomplete = false;
    int group = 0;
    while (!full) {
        if (!lf_read(f, line)) break;
        if (!lf_find(f, " Symmetry:", line)) break;
        ++group;
        incomplete = true;
        split_words(line.substr(line.find(" Symmetry:")), w);
        // The first word is "Symmetry:" itself, so four words mean three modes, the most a group
        // can hold. A cut line has no words and gives -1, which the next test catches.
        int nm = (int)std::min<size_t>(w.size(), 4) - 1;
        if (nm < 1) {
            read_error(f.path.c_str(), line.c_str(), f.lineno);
            incomplete = false;
            continue;
        }
        vib_mode g[3];
        for (int i = 0; i < nm; ++i) g[i].sym = w[(size_t)i + 1].substr(0, 7);
        bool ok = true, eof = false;
        double v[3] = {0, 0, 0};
        // frequencies
        if (!lf_find(f, " Frequency:", line)) break;
        {
            std::vector<std::string> fw;
            split_words(line.substr(line.find(" Frequency:")), fw);
            // Word 0 is the "Frequency:" tag, so mode i stands in word i + 1. The first failure
            // stops the parsing, since ok guards the rest.
            for (int i = 0; i < nm; ++i)
                ok = ok && fw.size() > (size_t)i + 1 && parse_num(fw[(size_t)i + 1], g[i].freq);
            if (!ok) read_error(f.path.c_str(), line.c_str(), f.lineno);
        }
        if (!lf_find(f, " IR Intens:", line)) break;
        // 11 is the length of " IR Intens:"; the offsets of 14 below are the lengths of their
        // markers in the same way.
        if (numbers_from(line, line.find(" IR Intens:") + 11, v) < nm) {
            read_error(f.path.c_str(), line.c_str(), f.lineno);
            // A bad value only marks the group. Its remaining lines are still read, so that the
            // search for the next group starts after this one's table.
            ok = false;
        }
        for (int i = 0; i < nm; ++i) g[i].ir = v[i];
        if (!lf_find(f, " Raman Active:", line)) break;
        {
            std::vector<std::string> rw;
            split_words(line.substr(line.find(" Raman Active:") + 14), rw);
            // A missing word counts as not active. These values stand only until a " Raman
            // Intens:" line replaces them.
            for (int i = 0; i < nm; ++i)
                g[i].raman =
                    (i < (int)rw.size() && strcasecmp(rw[(size_t)i].c_str(), "YES") == 0) ? 1.0 : 0.0;
        }
        // The intensity and rotatory strength lines are optional, so two lines are read ahead and
        // looked at. The first may be either kind; the second is checked for rotatory strength
        // only.
        bool has1 = lf_read(f, l1), has2 = has1 && lf_read(f, l2);
        if (has1 && l1.find(" Raman Intens:") != std::string::npos) {
            if (numbers_from(l1, l1.find(" Raman Intens:") + 14, v) >= nm) {
                for (int i = 0; i < nm; ++i) g[i].raman = v[i];
            } else {
                read_error(f.path.c_str(), l1.c_str(), f.lineno);
                ok = false;
            }
        }
        for (const std::string *l : {&l1, &l2}) {
            // A line that was not read may still hold the text of an earlier group, so has1 and
            // has2 decide, not the strings.
            if (!(l == &l1 ? has1 : has2)) continue;
            size_t p = l->find(" Rot.Strength:");
            if (p == std::string::npos) continue;
            if (numbers_from(*l, p + 14, v) >= nm) {
                for (int i = 0; i < nm; ++i) g[i].rot = v[i];
                // The flag holds for the whole spectrum: once it is set each row gets the extra
                // column, with 0 for modes whose group gave no strengths.
                rot_flag = true;
            } else {
                read_error(f.path.c_str(), l->c_str(), f.lineno);
                ok = false;
            }
            break;
        }
        // Pushed back second line first, because the stack returns the last one pushed. Either
        // line may already be the "X      Y      Z" heading looked for next.
        if (has2) unget_line(f, l2);
        if (has1) unget_line(f, l1);
        if (!lf_find(f, "X      Y      Z", line)) break;
        for (int i = 0; i < nm; ++i) g[i].disp.assign(natoms * 3, 0.0);
        // The table must have one row for each entry of atoms, dummies included; otherwise the
        // rows would be matched to the wrong atoms.
        for (size_t a = 0; a < natoms; ++a) {
            if (!lf_read(f, line)) {
                eof = true;
                break;
            }
            split_words(line, w);
            // A row is a label and three numbers per mode: 10 words for three modes, 4 for one.
            bool row_ok = w.size() == (size_t)(1 + 3 * nm);
            for (int i = 0; row_ok && i < nm; ++i)
                for (int c = 0; row_ok && c < 3; ++c)
                    row_ok = parse_num(w[(size_t)(1 + 3 * i + c)], g[i].disp[a * 3 + (size_t)c]);
            if (!row_ok) {
                read_error(f.path.c_str(), line.c_str(), f.lineno);
                ok = false;
            }
        }
        // incomplete is still set here, so the message after the loop reports this group.
        if (eof) break;
        // Cleared before ok is tested: a damaged group is reported just below and must not be
        // reported again at the end.
        incomplete = false;
        if (!ok) {
            err_printf("Vibrational frequencies: group %d in %s not read completely, left out\n", group,
                       f.path.c_str());
            continue;
        }
        for (int i = 0; i < nm; ++i) {
            // The limit can fall inside a group. After 166 groups of three there are 498 modes;
            // the next group adds two, and its third is left out.
            if ((int)modes.size() == MAX_MODES) {
                err_printf("More than %d vibrational modes in %s: the rest left out\n", MAX_MODES,
                           f.path.c_str());
                full = true;
                break;
            }
            modes.push_back(g[i]);
        }
    }
    lf_close(f);
    if (incomplete)
        err_printf("Vibrational frequencies: group %d in %s not read completely, left out\n", group,
                   f.path.c_str());
    // Returning before the first title keeps an empty section out of the stream.
    if (modes.empty()) return;

    out_puts("$vibrational spectrum\n");
    for (const vib_mode &m : modes) {
        out_printf("%-5s      %11lf  %11lf  %11lf", m.sym.c_str(), m.freq, m.ir, m.raman);
        if (rot_flag)
            out_printf("    %11lf\n", m.rot);
        else
            out_puts("\n");
    }
    out_puts("$vibrational normal modes");
    for (size_t a = 0; a < natoms; ++a) {
        // Dummies are skipped only in the output; a still counts them, as the index into disp
        // does.
        if (atoms[a].elem <= 3) continue;
        for (size_t c = 0; c < 3; ++c) {
            out_puts("\n1 1 ");
            for (size_t i = 0; i < modes.size(); ++i) {
                // Four values go on a line, and each continuation repeats the "1 1 " prefix: six
                // modes give a line of four and one of two for each axis.
                if (i > 0 && i % 4 == 0) out_puts("\n1 1 ");
                out_printf(" %14.10lf", modes[i].disp[a * 3 + c]);
            }
        }
    }
    // The rows begin with their newline, not end with it, so the last one is closed here.
    out_puts("\n");
}

// ------------------------------------------------------------ NMR

void read_nmr(const std::string &base, const std::vector<atom_row> &atoms)
{
    // The engine numbers the shieldings by its own geometry, dummy atoms
    // counted; the stream numbers atoms as $coord does, without them.
    std::vector<int> coord_number(atoms.size(), 0);
    int written = 0;
    // For atoms C, X, H the numbers become 1, 0, 2; 0 marks a dummy, which has no number in the
    // stream.
    for (size_t a = 0; a < atoms.size(); ++a)
        if (atoms[a].elem > 3) coord_number[a] = ++written;
    line_file f;
    if (!lf_open(f, base + ".out")) return;
    std::string line;
    if (!lf_find(f, "The Total Shielding Tensor", line)) {
        lf_close(f);
        return;
    }
    out_puts("$nmr spectrum\n");
    // The line after the title is dropped unseen, so a "Shielding" in it is not taken for an atom.
    lf_read(f, line);
    std::vector<std::string> w;
    while (lf_find(f, "Shielding", line)) {
        if (line.find("Atom") == std::string::npos) continue;
        split_words(line, w);
        int num;
        if (w.size() < 4 || !parse_int(w[3], num)) {
            read_error(f.path.c_str(), line.c_str(), f.lineno);
            continue;
        }
        // The label and num have to be taken now, because the search below reads over line.
        std::string label = w[1].substr(0, 7);
        // the atom's "Average" line, unless the next atom comes first
        bool found = false;
        while (lf_read(f, line)) {
            if (line.find("Shielding") != std::string::npos && line.find("Atom") != std::string::npos) {
                // The next atom's line goes back so that the outer search finds it; without this
                // an atom lacking its average would cost the following atom its entry too.
                unget_line(f, line);
                break;
            }
            if (line.find("Average") != std::string::npos) {
                found = true;
                break;
            }
        }
        if (!found) continue;
        // The isotropic value follows the first '=' of the line, the anisotropy the last.
        size_t e1 = line.find('='), e2 = line.rfind('=');
        double iso, aniso;
        bool ok =
            line.find("Anisotropy") != std::string::npos && e1 != std::string::npos && line.back() == '\n';
        if (ok) {
            ok = read_number(line.c_str() + e1 + 1, &iso, NUM_FORTRAN_D) != nullptr;
            ok = ok && read_number(line.c_str() + e2 + 1, &aniso, NUM_FORTRAN_D) != nullptr;
        }
        if (!ok) {
            read_error(f.path.c_str(), line.c_str(), f.lineno);
            continue;
        }
        // num comes from the file and counts from 1, so it is checked before num - 1 is used as an
        // index below.
        if (num < 1 || (size_t)num > atoms.size()) {
            read_error(f.path.c_str(), line.c_str(), f.lineno);
            continue;
        }
        // a dummy atom has no place in $coord, so neither has its shielding
        if (coord_number[(size_t)num - 1] == 0) continue;
        out_printf("%s %d %10lf %10lf\n", label.c_str(), coord_number[(size_t)num - 1], iso, aniso);
    }
    lf_close(f);
}

// ------------------------------------------------------------ energy

int read_initial_energy(const std::string &base)
{
    line_file f;
    if (!lf_open(f, base + ".out")) return 0;
    std::string line;
    int found = 0;
    // Only the first matching line is tried. If its number cannot be read it is reported and no
    // initial energy is written; the search does not go on.
    if (find_marker_line(f, " Total Energy =", line)) {
        double e;
        if (number_after(line, " Total Energy =", e)) {
            out_printf("$initial energy=%lf\n", e);
            found = 1;
        } else {
            read_error(f.path.c_str(), line.c_str(), f.lineno);
        }
    }
    lf_close(f);
    return found;
}

// The job's final energy is the last SCF energy the output gives: the
// single point's, or that of the optimisation's last cycle. A line that
// looks like one but gives no number was reported by the readers above.
int read_final_energy(const std::string &base)
{
    line_file f;
    if (!lf_open(f, base + ".out")) return 0;
    std::string line;
    bool in_opt = false, found = false;
    double last = 0;
    while (lf_read(f, line)) {
        double e;
        // "Energy is" lines count only after the optimisation heading, while " Total Energy ="
        // counts throughout the file.
        if (opt_marker(line)) in_opt = true;
        if (find_marker(line, " Total Energy =") != std::string::npos) {
            // A later good value replaces the earlier one; a bad line leaves last as it was.
            if (number_after(line, " Total Energy =", e)) last = e, found = true;
        } else if (in_opt && find_marker(line, "Energy is") != std::string::npos) {
            if (number_after(line, "Energy is", e)) last = e, found = true;
        }
    }
    lf_close(f);
    if (found) out_printf("$final energy=%lf\n", last);
    return found ? 1 : 0;
}

// ------------------------------------------------------------ optimisation

int read_opt_history(const std::string &base)
{
    line_file f;
    if (!lf_open(f, base + ".out")) return 0;
    std::string line;
    if (!find_opt_marker(f)) {
        lf_close(f);
        return 0;
    }
    std::vector<double> energies;
    // The three searches run in this order for each cycle, each starting where the one before
    // stopped, so the energy taken is the first after that cycle's geometry. The loop ends at the
    // first cycle that lacks one of them.
    while (lf_find(f, "Optimization Cycle:", line) && lf_find(f, "Point Group:", line) &&
           find_marker_line(f, "Energy is", line)) {
        double e;
        if (number_after(line, "Energy is", e))
            energies.push_back(e);
        else
            read_error(f.path.c_str(), line.c_str(), f.lineno);
    }
    lf_close(f);
    int n = (int)energies.size();
    if (n >= 1) out_printf("$optimization steps %d\n", n);
    // Written even when no energy was read, as long as the optimisation heading was found.
    out_puts("$geometry optimization\n");
    // k + 1 numbers the energies that could be read, so a reported bad line leaves no gap. The
    // RMSG and RMSD columns are fixed zeros here.
    for (int k = 0; k < n; ++k)
        out_printf("%d Energy %lf RMSG  0.00000   RMSD  0.0000\n", k + 1, energies[(size_t)k]);
    return n;
}

int read_opt_geoms(const std::string &base, const std::vector<atom_row> &atoms, int ncycles)
{
    if (ncycles < 1) return 0;
    line_file f;
    if (!lf_open(f, base + ".out")) return 0;
    if (!find_opt_marker(f)) {
        lf_close(f);
        return 0;
    }
    // The count goes out before a geometry is read and cannot be taken back; if fewer blocks
    // follow, the message at the end says so.
    out_printf("$geometries %d\n", ncycles);
    std::string line;
    std::vector<std::string> w;
    std::string block;
    // written counts the blocks put out and seen those found. If the second of three is bad, the
    // others become optgeom 0 and 1, and the message names cycle 2.
    int written = 0, seen = 0;
    while (written < ncycles) {
        // After the first round this takes the line that ended the previous table, which was
        // pushed back below.
        if (!lf_read(f, line)) break;
        if (!lf_find(f, "Optimization Cycle:", line) || !lf_find(f, "Coordinates (Angstroms)", line) ||
            !lf_find(f, "X           Y           Z", line))
            break;
        ++seen;
        block.clear();
        int rows = 0;
        while (lf_read(f, line)) {
            if (line.find("Point Group:") != std::string::npos || blank_line(line)) {
                // Put back so that the single read at the top of the loop consumes this line and
                // not the one after it, which could already be a cycle's heading.
                unget_line(f, line);
                break;
            }
            split_words(line, w);
            int idx;
            double x, y, z;
            if (w.size() < 5 || !parse_int(w[0], idx) || !parse_num(w[2], x) || !parse_num(w[3], y) ||
                !parse_num(w[4], z)) {
                read_error(f.path.c_str(), line.c_str(), f.lineno);
                // A row that cannot be read is not counted, so the whole block then fails the
                // comparison with atoms.
                continue;
            }
            // Counted before dummies are skipped, because atoms holds them too.
            ++rows;
            if (get_element_num(w[1].c_str()) <= 3) continue;
            // "%14.10lf" each, never cut: a line longer than the reader's is
            // its to refuse, not this writer's to glue onto the next
            char num[340];
            const double xyz[3] = {x, y, z};
            for (int k = 0; k < 3; k++) {
                // The widest double takes a sign, 309 digits, the point and 10 decimals, 321
                // characters, so num has room to spare.
                std::snprintf(num, sizeof num, "%14.10f", xyz[k]);  // (any double fits)
                block += num;
                block += k < 2 ? ' ' : '\n';
            }
        }
        if (rows != (int)atoms.size()) {
            // a block that does not hold the molecule is left out
            err_printf("Geometry optimization cycle %d: wrong # of atoms.\n", seen);
            continue;
        }
        // The block is collected first and its title written only now, so a rejected one leaves
        // nothing in the stream.
        out_printf("optgeom %d\n", written);
        out_write(block.data(), block.size());
        ++written;
    }
    lf_close(f);
    if (written != ncycles) err_printf("Geometry optimization wrong # of cycles.\n");
    return written;
}

void read_opt_rmsg(const std::string &base, int nblocks)
{
    if (nblocks < 1) return;
    line_file f;
    if (!lf_open(f, base + ".log")) return;
    std::string line;
    if (!lf_find(f, "** Cycle", line)) {
        lf_close(f);
        return;
    }
    // The first hit only shows that the section is needed; it goes back so that the loop below
    // counts it as the first cycle.
    unget_line(f, line);
    out_puts("$geomoptrmsg\n");
    std::vector<std::string> w;
    int n = 0;
    while (n < nblocks && lf_find(f, "** Cycle", line)) {
        split_words(line, w);
        double g, d;
        // Counted from 0, word 6 gives the first value written and word 8 the second; a line
        // without exactly ten words is refused.
        if (w.size() != 10 || !parse_num(w[6], g) || !parse_num(w[8], d)) {
            read_error(f.path.c_str(), line.c_str(), f.lineno);
            // A bad line ends the reading, since skipping it would shift later values against the
            // geometries. n then stays below nblocks, so the count message follows as well.
            break;
        }
        out_printf("%lf %lf\n", g, d);
        ++n;
    }
    // With five geometries and a sixth cycle line n becomes 6, which sets off the message; the
    // five pairs already written stay.
    if (n == nblocks && lf_find(f, "** Cycle", line)) ++n;  // more lines than geometries
    lf_close(f);
    if (n != nblocks) err_printf("Geometry optimization wrong # of cycles.\n");
}

}  // namespace logsift
