// Grammar check of the results stream. Every data line is parsed into its
// fields and printed again with the line's own printf form; a line is right
// only when both texts agree, so widths, precisions and blanks are checked.
#include "logsift/tests/stream_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Checks a whole results stream in one forward pass and gathers the parsed values and the
// complaints in one sc_stream. check_stream splits the text into lines; checker::run then reads
// the keyword lines and hands each section to its parser, which takes lines up to the next one
// starting with $. Later sections are checked against what earlier ones stored, such as the atom
// count, the function count, the mode count or the step count, so the order of the sections
// matters to the checks too. A complaint seldom ends the pass, so one bad line can cause several
// messages.
std::string fmt(const char *f, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, f);
    // The result is cut at 511 characters, so a longer printed form can't equal its line and is
    // reported as a mismatch.
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

std::vector<std::string> words(const std::string &s)
{
    std::vector<std::string> w;
    std::istringstream is(s);
    std::string t;
    while (is >> t) w.push_back(t);
    return w;
}

// True only if the whole text is one number: strtod must consume something and stop at the
// terminator. v is written even on failure (0 when nothing converts), so callers may print it
// afterwards. Leading blanks pass here and are caught by the reprint.
bool num(const std::string &s, double &v)
{
    char *e;
    v = strtod(s.c_str(), &e);
    return e != s.c_str() && *e == '\0';
}

bool inum(const std::string &s, int &v)
{
    char *e;
    long l = strtol(s.c_str(), &e, 10);
    // A value too large for int changes in this cast, so callers that print it again see a
    // different text and report it.
    v = (int)l;
    return e != s.c_str() && *e == '\0';
}

// Number of basis functions one shell adds for each atom: d counts 5 but d6 counts 6, f counts 7
// but f10 counts 10. Text not in the table gives 0, which basis_section uses to spot unknown
// types.
int functions_of(const std::string &t)
{
    static const char *n[] = {"s", "p", "d", "d6", "f", "f10", "g", "g15"};
    static const int c[] = {1, 3, 5, 6, 7, 10, 9, 15};
    for (int i = 0; i < 8; ++i)
        if (t == n[i]) return c[i];
    return 0;
}

// The position in this table is the section's number: run demands rising positions, and its switch
// and history use the bare numbers. Inserting or moving an entry means renumbering those cases,
// for example 14 for $optimization steps.
const char *const ORDER[] = {"$coord",
                             "$atoms",
                             "$basis",
                             "$pople",
                             "$scfmo",
                             "$betamo",
                             "$scflo",
                             "$betalo",
                             "$betano",
                             "$vibrational spectrum",
                             "$vibrational normal modes",
                             "$nmr spectrum",
                             "$initial energy=",
                             "$final energy=",
                             "$optimization steps",
                             "$geometry optimization",
                             "$geometries",
                             "$geomoptrmsg",
                             "$nalpha",
                             "$nbeta",
                             "$end"};
const int NORDER = sizeof ORDER / sizeof ORDER[0];

struct checker {
    sc_stream s;
    std::vector<std::string> lines;
    // Index of the next unread line, which is also the 1-based number of the line read last; err
    // relies on this.
    size_t i = 0;
    // Table position of the previous known keyword, -1 before the first one.
    int last = -1;

    // Records a complaint and returns, so the caller decides whether to skip the line, leave the
    // section or go on. The text of the last line read is added, if there is one.
    void err(const std::string &m)
    {
        s.errors.push_back("line " + std::to_string(i) + ": " + m +
                           (i > 0 && i <= lines.size() ? " [" + lines[i - 1] + "]" : ""));
    }
    // Hands out the next line whatever it holds, even a keyword line, so section loops ask
    // peek_data first. At the end of the text it returns false and leaves l as it was.
    bool next(std::string &l)
    {
        if (i >= lines.size()) return false;
        l = lines[i++];
        return true;
    }
    // An empty line counts as data, so it reaches the section's parser and is reported there
    // instead of ending the section.
    bool peek_data() const { return i < lines.size() && (lines[i].empty() || lines[i][0] != '$'); }

    int keyword(const std::string &l)
    {
        // longest keyword that begins the line
        int best = -1;
        size_t bl = 0;
        for (int k = 0; k < NORDER; ++k) {
            size_t n = strlen(ORDER[k]);
            if (l.compare(0, n, ORDER[k]) == 0 && n > bl) best = k, bl = n;
        }
        return best;
    }

    // Reads the factor and then the atoms. xyz and el grow together, and the size of xyz is the
    // atom count that the function count, normal modes and geometries are checked against.
    void coord(const std::string &l)
    {
        double f = 0;
        // The length test comes first because substr(7) needs that much text. Comparing with the
        // %lf form demands six decimals: "$coord 1.000000" passes, "$coord 1.0" does not.
        if (l.size() < 8 || !num(l.substr(7), f) || l != fmt("$coord %lf", f)) err("bad $coord line");
        s.factor = f;
        std::string d;
        while (peek_data() && next(d)) {
            auto w = words(d);
            double x, y, z;
            if (w.size() != 4 || !num(w[0], x) || !num(w[1], y) || !num(w[2], z) ||
                d != fmt("%14.10lf %14.10lf %14.10lf  %2s", x, y, z, w[3].c_str())) {
                err("bad atom line");
                // A rejected atom is not stored, so checks that use the atom count may fail later
                // as a consequence.
                continue;
            }
            for (char c : w[3])
                if (c < 'a' || c > 'z') err("element symbol not in lower case");
            s.xyz.push_back({x, y, z});
            s.el.push_back(w[3]);
        }
    }

    // Reads groups made of a label line, continuation lines and a closing "  basis=basisN" line.
    // open is true between the label and the closing line, cur collects the members, and on_line
    // holds how many numbers the last member line had.
    void atoms_section()
    {
        std::string d;
        std::vector<int> cur;
        bool open = false;
        int on_line = 0;
        while (peek_data() && next(d)) {
            int k;
            if (d.compare(0, 13, "  basis=basis") == 0 && inum(d.substr(13), k)) {
                if (!open) err("basis= line without a label line");
                if (k != (int)s.group_atoms.size() + 1) err("group numbers not consecutive");
                // Stored even after a complaint, so the next group is compared with the right
                // number and group N stays at index N-1, matching groups from $basis.
                s.group_atoms.push_back(cur);
                cur.clear();
                open = false;
                continue;
            }
            if (d.size() < 3 || d.compare(d.size() - 2, 2, " \\") != 0) {
                err("member line does not end in a blank and a backslash");
                continue;
            }
            std::string body = d.substr(0, d.size() - 2), nums;
            if (!open) {
                // " label numbers"
                if (body.size() < 3 || body[0] != ' ') {
                    err("bad label line");
                    continue;
                }
                // The label runs from column 1 to the next blank. For " h 2,3" that blank is at 2,
                // giving the label "h" and the numbers "2,3"; a blank already at column 1 means an
                // empty label.
                size_t b = body.find(' ', 1);
                if (b == std::string::npos || b == 1) {
                    err("bad label line");
                    continue;
                }
                s.group_labels.push_back(body.substr(1, b - 1));
                nums = body.substr(b + 1);
                open = true;
                on_line = 0;
            } else {
                // A continuation is allowed only after a full line of 30 numbers, so on_line must
                // be tested before it is reset.
                if (body.compare(0, 3, "   ") != 0 || on_line != 30) err("bad continuation line");
                nums = body.substr(3);
                on_line = 0;
            }
            if (nums.empty()) continue;
            std::stringstream ss(nums);
            std::string t;
            // getline yields no item after a final comma, so "1,2," gives two numbers, while an
            // empty item between two commas is reported.
            while (std::getline(ss, t, ',')) {
                int a;
                // Printing the number again rejects forms that inum accepts, such as "+3", "03" or
                // " 3".
                if (!inum(t, a) || a < 1 || fmt("%d", a) != t) err("bad atom number");
                cur.push_back(a);
                ++on_line;
            }
            if (on_line > 30) err("more than 30 numbers on a line");
        }
        if (open) err("group without basis= line");
    }

    // Expects "*", then for each group "basisN", "*", its shells and a closing "*". Any break in
    // this framing leaves the section at once; run then reports the remaining data lines as
    // outside any section.
    void basis_section()
    {
        std::string d;
        if (!next(d) || d != "*") {
            err("$basis must begin with *");
            return;
        }
        while (peek_data() && next(d)) {
            int k;
            if (d.compare(0, 5, "basis") != 0 || !inum(d.substr(5), k)) {
                err("expected basisN");
                return;
            }
            if (k != (int)s.groups.size() + 1) err("basis groups not consecutive");
            if (!next(d) || d != "*") {
                err("expected * after basisN");
                return;
            }
            std::vector<sc_shell> g;
            for (;;) {
                if (!next(d)) {
                    err("basis ends inside a group");
                    return;
                }
                if (d == "*") break;
                auto w = words(d);
                int np;
                if (w.size() != 2 || !inum(w[0], np) || np < 0 || d != fmt("  %d %s", np, w[1].c_str())) {
                    err("bad shell line");
                    return;
                }
                // h is accepted as a type although functions_of gives 0 for it, so such a shell
                // adds nothing to the expected count.
                if (functions_of(w[1]) == 0 && w[1] != "h") err("unknown shell type");
                sc_shell sh;
                sh.type = w[1];
                // The shell line announces np primitives and exactly that many lines are taken,
                // without looking for "*" or a keyword. An np of 0 gives a shell without
                // primitives.
                for (int p = 0; p < np; ++p) {
                    if (!next(d)) {
                        err("end inside shell");
                        return;
                    }
                    auto pw = words(d);
                    double e, c;
                    if (pw.size() != 2 || !num(pw[0], e) || !num(pw[1], c) ||
                        d != fmt("\t%14.9lf %14.9lf", e, c))
                        err("bad primitive line");
                    sh.exps.push_back(e);
                    sh.coefs.push_back(c);
                }
                g.push_back(sh);
            }
            s.groups.push_back(g);
        }
    }

    // Reads one orbital section into the vector kept under its keyword. Each orbital is a header
    // followed by ncoefs coefficients, four to a line. It needs ncoefs_expected, so
    // count_functions must have run before.
    void orbitals(const std::string &key)
    {
        std::vector<sc_orbital> &v = s.orbitals[key];
        std::string d;
        int n = -1;
        while (peek_data() && next(d)) {
            auto w = words(d);
            sc_orbital o;
            int nc;
            if (w.size() != 5 || w[1] != "eigenvalue=" || w[3] != "ncoefs=" || !inum(w[0], o.num) ||
                !num(w[2], o.eig) || !inum(w[4], nc) ||
                d != fmt("     %d eigenvalue= %lf ncoefs= %d", o.num, o.eig, nc)) {
                err("bad orbital header");
                return;
            }
            // The first header fixes the count for the section; later ones must agree with it.
            if (n < 0) n = nc;
            if (nc != n) err("ncoefs changes inside a section");
            if (o.num != (int)v.size() + 1) err("orbital numbers not consecutive");
            while ((int)o.c.size() < nc) {
                if (!peek_data() || !next(d)) {
                    err("orbital ends early");
                    return;
                }
                auto cw = words(d);
                std::string expect;
                for (const std::string &t : cw) {
                    double c;
                    if (!num(t, c)) {
                        err("bad coefficient");
                        break;
                    }
                    o.c.push_back(c);
                    expect += fmt("       %14.9lf ", c);
                }
                // Every line holds four values but the last, which holds the rest. With ncoefs 10
                // the third line brings o.c to 10 with 2 words, so 10 - (10 - 2) = 2 are wanted.
                // The subtraction undoes the pushes just made.
                size_t want = std::min<size_t>(4, (size_t)nc - (o.c.size() - cw.size()));
                if (cw.size() != want || d != expect) err("bad coefficient line");
            }
            v.push_back(o);
        }
        // A section without orbitals leaves n at -1, which never equals the expected count, so it
        // is reported here.
        if (n != s.ncoefs_expected) err("ncoefs differs from the basis of the atoms");
        if ((int)v.size() > n) err("more orbitals than coefficients");
    }

    // Reads one mode per line, with an optional fifth column. The number of modes stored here sets
    // the run length in normal_modes.
    void vib_spectrum()
    {
        std::string d;
        int cols = -1;
        while (peek_data() && next(d)) {
            auto w = words(d);
            sc_mode m;
            if ((w.size() != 4 && w.size() != 5) || !num(w[1], m.freq) || !num(w[2], m.ir) ||
                !num(w[3], m.raman) || (w.size() == 5 && !num(w[4], m.rot))) {
                err("bad spectrum line");
                continue;
            }
            m.sym = w[0];
            std::string expect = fmt("%-5s      %11lf  %11lf  %11lf", m.sym.c_str(), m.freq, m.ir, m.raman);
            if (w.size() == 5) expect += fmt("    %11lf", m.rot);
            if (d != expect) err("bad spectrum line");
            if (cols >= 0 && cols != (int)w.size()) err("spectrum lines differ in columns");
            cols = (int)w.size();
            if (m.sym.size() > 7) err("symmetry label longer than 7");
            s.modes.push_back(m);
        }
        // All lines should have the same number of columns, so the last accepted one decides; with
        // no accepted line it stays false.
        s.vcd = cols == 5;
        if (s.modes.size() > 500) err("more than 500 modes");
    }

    // Reads the displacements as runs of M values, M being the mode count, one run for each atom
    // and component. With 6 modes a run is a line of 4 and a line of 2, and the next run starts on
    // a new line.
    void normal_modes()
    {
        size_t M = s.modes.size();
        if (M == 0) err("normal modes without spectrum");
        std::string d;
        std::vector<double> run;
        while (peek_data() && next(d)) {
            auto w = words(d);
            if (w.size() < 3 || w[0] != "1" || w[1] != "1") {
                err("bad normal-mode line");
                continue;
            }
            std::string expect = "1 1 ";
            for (size_t k = 2; k < w.size(); ++k) {
                double v;
                if (!num(w[k], v)) err("bad displacement");
                run.push_back(v);
                expect += fmt(" %14.10lf", v);
            }
            if (d != expect || w.size() - 2 > 4) err("bad normal-mode line");
            if (run.size() > M) err("run longer than the mode count");
            if (run.size() >= M) {
                // a run ends exactly when M values are read; only the last line may be short
                s.normal.push_back(run);
                run.clear();
            } else if (w.size() - 2 != 4) {
                err("short line inside a run");
            }
        }
        if (!run.empty()) err("incomplete run");
        // Three atoms need 9 runs, for x, y and z of each; run r belongs to atom r / 3 and
        // component r % 3.
        if (s.normal.size() != 3 * s.xyz.size()) err("runs differ from 3 x atoms");
    }

    void nmr_section()
    {
        std::string d;
        while (peek_data() && next(d)) {
            auto w = words(d);
            sc_nmr r;
            if (w.size() != 4 || !inum(w[1], r.atom) || !num(w[2], r.iso) || !num(w[3], r.aniso) ||
                d != fmt("%s %d %10lf %10lf", w[0].c_str(), r.atom, r.iso, r.aniso) || r.atom < 1) {
                err("bad nmr line");
                continue;
            }
            r.label = w[0];
            s.nmr.push_back(r);
        }
    }

    // Handles table positions 14 to 17, with l as the keyword line. Position 14 sets opt_steps,
    // the limit for the other three: cycle lines must equal it, while geometry blocks and gradient
    // lines may be fewer.
    void history(int k, const std::string &l)
    {
        std::string d;
        if (k == 14) {  // $optimization steps
            int n = 0;
            if (l.size() < 21 || !inum(l.substr(20), n) || l != fmt("$optimization steps %d", n) || n < 1)
                err("bad $optimization steps line");
            s.opt_steps = n;
        } else if (k == 15) {
            while (peek_data() && next(d)) {
                auto w = words(d);
                int c;
                double e;
                // The RMSG and RMSD values are fixed zeros in the form, so just the cycle number
                // and the energy vary; gradients are read from $geomoptrmsg.
                if (w.size() != 7 || !inum(w[0], c) || !num(w[2], e) ||
                    d != fmt("%d Energy %lf RMSG  0.00000   RMSD  0.0000", c, e)) {
                    err("bad cycle line");
                    continue;
                }
                if (c != (int)s.cycle_energy.size() + 1) err("cycle numbers not consecutive");
                s.cycle_energy.push_back(e);
            }
            if ((int)s.cycle_energy.size() != s.opt_steps) err("cycle lines differ from N");
        } else if (k == 16) {
            int n;
            if (!inum(l.substr(12), n) || l != fmt("$geometries %d", n)) err("bad $geometries line");
            while (peek_data() && next(d)) {
                int b;
                // Blocks are numbered from 0, unlike cycles, orbitals and groups, so the number
                // must equal the count of blocks already stored.
                if (d.compare(0, 8, "optgeom ") != 0 || !inum(d.substr(8), b) || b != (int)s.geoms.size()) {
                    err("bad optgeom line");
                    return;
                }
                std::vector<std::vector<double>> g;
                // Looks at the next line without taking it, so the heading of the following block
                // stays for the outer loop. peek_data must come first, since it proves that
                // lines[i] exists.
                while (peek_data() && lines[i].compare(0, 7, "optgeom") != 0 && next(d)) {
                    auto w = words(d);
                    double x, y, z;
                    if (w.size() != 3 || !num(w[0], x) || !num(w[1], y) || !num(w[2], z) ||
                        d != fmt("%14.10lf %14.10lf %14.10lf", x, y, z))
                        err("bad geometry row");
                    g.push_back({x, y, z});
                }
                if (g.size() != s.xyz.size()) err("geometry block differs from the atom count");
                s.geoms.push_back(g);
            }
            if ((int)s.geoms.size() > s.opt_steps) err("more geometry blocks than N");
        } else {
            while (peek_data() && next(d)) {
                auto w = words(d);
                double g, r;
                if (w.size() != 2 || !num(w[0], g) || !num(w[1], r) || d != fmt("%lf %lf", g, r)) {
                    err("bad gradient line");
                    continue;
                }
                s.rmsg.push_back({g, r});
            }
            if ((int)s.rmsg.size() > s.opt_steps) err("more gradient lines than N");
        }
    }

    // Adds up the functions of each group's shells once per member atom. If group 1 is atom 1 with
    // s, s, p and group 2 is atoms 2 and 3 with s, the sum is 1 + 1 + 3 + 1 + 1 = 7. Members
    // beyond the atom count and groups without a basis add nothing.
    void count_functions()
    {
        int n = 0;
        for (size_t a = 1; a <= s.xyz.size(); ++a)
            for (size_t g = 0; g < s.group_atoms.size(); ++g)
                for (int m : s.group_atoms[g])
                    if (m == (int)a && g < s.groups.size())
                        for (const sc_shell &sh : s.groups[g]) n += functions_of(sh.type);
        s.ncoefs_expected = n;
    }

    void run()
    {
        std::string l;
        while (next(l)) {
            if (s.ended) {
                err("text after $end");
                break;
            }
            if (l.empty() || l[0] != '$') {
                err("line outside any section");
                continue;
            }
            int k = keyword(l);
            if (k < 0) {
                err("unknown keyword");
                // The section's data lines are not skipped, so each of them is reported as outside
                // any section.
                continue;
            }
            s.sections.push_back(ORDER[k]);
            // Equal positions fail as well, so a repeated section is reported like a misplaced
            // one.
            if (k <= last) err(std::string("section out of order: ") + ORDER[k]);
            // $end may also come first, which lets a stream without any section pass.
            if (last < 0 && k != 0 && k != NORDER - 1) err("the stream must begin with $coord");
            last = k;
            switch (k) {
                case 0:
                    coord(l);
                    break;
                case 1:
                    atoms_section();
                    break;
                case 2:
                    basis_section();
                    // Must follow basis_section, and needs the atoms and groups read before it;
                    // the orbital sections compare against the result.
                    count_functions();
                    break;
                case 3:
                    s.pople = l.size() > 7 ? l.substr(7) : "";
                    if (s.pople.empty() || l != "$pople " + s.pople) err("bad $pople line");
                    break;
                case 4:
                case 5:
                case 6:
                case 7:
                case 8: {
                    if (l != std::string(ORDER[k]) + " gaussian") err("bad orbital keyword line");
                    if (s.groups.empty()) err("orbitals without basis");
                    orbitals(ORDER[k]);
                    break;
                }
                case 9:
                    vib_spectrum();
                    break;
                case 10:
                    if (l != ORDER[k]) err("bad keyword line");
                    normal_modes();
                    break;
                case 11:
                    if (l != ORDER[k]) err("bad keyword line");
                    nmr_section();
                    break;
                case 12: {
                    double e;
                    // The keyword ends in "=" and is 16 characters long, so the number starts at
                    // 16, which exists because the keyword matched.
                    if (!num(l.substr(16), e) || l != fmt("$initial energy=%lf", e)) err("bad energy line");
                    s.has_energy = true;
                    s.energy = e;
                    break;
                }
                case 13: {
                    double e;
                    if (!num(l.substr(14), e) || l != fmt("$final energy=%lf", e))
                        err("bad final energy line");
                    s.has_final_energy = true;
                    s.final_energy = e;
                    break;
                }
                case 14:
                case 15:
                case 16:
                case 17:
                    // the cycle heading may stand alone when no cycle was complete
                    if (k > 14 && s.opt_steps < 1 && (k != 15 || peek_data()))
                        err("history section without $optimization steps");
                    if (k == 15 && l != ORDER[k]) err("bad keyword line");
                    history(k, l);
                    break;
                case 18:
                    // inum writes to nalpha even when it fails, so -99 remains only if the section
                    // never came; nbeta behaves the same.
                    if (!inum(l.substr(7), s.nalpha) || l != fmt("$nalpha %d", s.nalpha)) err("bad $nalpha");
                    break;
                case 19:
                    if (!inum(l.substr(6), s.nbeta) || l != fmt("$nbeta %d", s.nbeta)) err("bad $nbeta");
                    break;
                case 20:
                    if (l != "$end") err("bad $end line");
                    s.ended = true;
                    break;
            }
            if (k != 0 && k < 20 && s.sections.front() != "$coord") err("section before $coord");
        }
        if (!s.ended) err("stream does not end with $end");
        bool has_atoms = false, has_basis = false;
        for (auto &x : s.sections) has_atoms |= x == "$atoms", has_basis |= x == "$basis";
        // The two sections describe the same groups, so a stream may have both or neither.
        if (has_atoms != has_basis) err("$atoms and $basis come together");
    }
};

}  // namespace

// Splits at newlines alone, so a carriage return stays in its line and makes the comparison fail.
// Empty text has no lines and is reported for lacking $end.
sc_stream check_stream(const std::string &text)
{
    checker c;
    if (!text.empty() && text.back() != '\n') c.s.errors.push_back("last line without newline");
    std::string cur;
    for (char ch : text) {
        if (ch == '\n') {
            c.lines.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    // An unfinished last line has been reported already but is still parsed, so its content is
    // checked too.
    if (!cur.empty()) c.lines.push_back(cur);
    c.run();
    return c.s;
}

// Joins at most the first 20 complaints, one per line, to keep a failure message short; a good
// stream gives empty text.
std::string join_errors(const sc_stream &s)
{
    std::string r;
    for (size_t k = 0; k < s.errors.size() && k < 20; ++k) r += s.errors[k] + "\n";
    return r;
}
