// Engine-style and Pople-style deck writers.
#include "quickdeck/deck_writers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "util/alloc.h"
#include "util/coord_writers.h"
#include "util/indexes.h"

namespace quickdeck {

// Turns a deck_model into the text of an input deck, in the engine's own style or in Pople style,
// by appending pieces to one string. generate_output picks the writer. The engine writer puts out
// the job lines and geometry, then for each step the method, calculation, loop body and
// properties, through helpers that write nothing for parts that are not set. The Pople writer uses
// the first step and has print_zmat format the atoms from temporary arrays. The model is read and
// not changed; since the text is built by appending, the order of calls is the order of the deck.
void appendf(std::string &dst, const char *fmt, ...)
{
    va_list ap, again;
    va_start(ap, fmt);
    // The first vsnprintf uses up ap, so a second pass over the arguments needs its own copy.
    va_copy(again, ap);
    char small[520];
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted without the closing zero, so 519 characters fit in
    // the 520 bytes and 520 do not.
    if (n >= 0 && size_t(n) < sizeof small) {
        dst.append(small, size_t(n));
    } else if (n >= 0) {
        // One byte more than the text, for the closing zero, which the append leaves out. A
        // negative result adds nothing to dst.
        std::string big(size_t(n) + 1, '\0');
        std::vsnprintf(&big[0], big.size(), fmt, again);
        dst.append(big.data(), size_t(n));
    }
    va_end(again);
}

namespace {

// Both texts must equal their entries in calcs_o, because the model's slots are compared with them
// by text.
const char *kOpt = "OPTImize";
const char *kScanOpt = "SCAN\nOPTImize";

bool set(const std::string &s)
{
    return !blank(s);
}
bool set(const char *s)
{
    return !blank(s);
}
bool same(const char *a, const char *b)
{
    // set rules out a null or blank a before strcmp; b must be a real string.
    return set(a) && std::strcmp(a, b) == 0;
}

// " KEY=value" for every option that is set and differs from its default.
void valued_options(std::string &dst, const std::string *values, const char *const *keys,
                    const char *const *defaults, int count)
{
    // Needs a non-null default for each slot below count, unlike gen_options_line, which accepts
    // an absent one.
    for (int i = 0; i < count; i++)
        if (set(values[i]) && values[i] != defaults[i]) appendf(dst, " %s=%s", keys[i], values[i].c_str());
}

void method_text(std::string &dst, const deck_model &m, int sec, int step)
{
    const char *meth = m.method[sec][step];
    // Without a method nothing is written, not even the GEOM line of a loop section.
    if (!set(meth)) return;
    // Loop sections write GEOM here, ahead of the method; for section 0 prop_text does it, so the
    // line is not doubled.
    if (sec > 0 && prop_on(m, sec, step, "GEOM")) {
        dst += "GEOM";
        gen_options_line(m.prop_GEOM, sec, step, 2, 5, prop_GEOM_o, nullptr, dst, 1);
    }
    bool scf_like = same(meth, "SCF") || same(meth, "SCF DFT") || same(meth, "USER") || same(meth, "SEMI");
    // Slot 0 carries the keyword GUESS itself, so lead is 0 and a value of READ gives "GUESS=READ"
    // at the start of the line.
    if (scf_like && prop_on(m, sec, step, "GUESS") && set(m.prop_GUESS[sec][step][0]))
        gen_options_line(m.prop_GUESS, sec, step, 7, 1, GUESS_o, nullptr, dst, 0);
    if (same(meth, "MP2")) {
        dst += "SCF LOCAlize=Pipek\n";
        // Slot 10 is DUAL. When it is set, the guess line goes between the SCF line and the MP2
        // line.
        if (set(m.method_MP2[sec][step][10])) dst += "GUESS=READ\n";
    }
    // USER is a keyword of the model alone; the deck expresses it as a DFT type.
    dst += same(meth, "USER") ? "SCF DFT=USER" : meth;
    // Joined to the open method line: "SCF DFT" with B3LYP gives "SCF DFT=B3LYP". The option group
    // that follows ends the line.
    if (set(m.method_dropdown[sec][step])) appendf(dst, "=%s", m.method_dropdown[sec][step].c_str());
    if (same(meth, "FFLD")) {
        gen_options_line(m.method_FFLD, sec, step, 3, 2, FFLD_o, nullptr, dst, 1);
    } else if (same(meth, "SEMI")) {
        gen_options_line(m.method_SEMI, sec, step, 6, 1, SEMI_o, nullptr, dst, 1);
    } else if (same(meth, "SCF") || same(meth, "SCF DFT")) {
        gen_options_line(m.method_SCF, sec, step, 13, 0, SCF_o, defaults_SCF, dst, 1);
    } else if (same(meth, "USER")) {
        dst += "\n$USER";
        gen_options_line(m.method_user_DFT, sec, step, 11, 0, user_DFT_o, defaults_user_DFT, dst, 1);
    } else if (same(meth, "MP2")) {
        gen_options_line(m.method_MP2, sec, step, 8, 5, MP2_o, defaults_MP2, dst, 1);
    }
}

// A block opens with a line break because the OPTImize line is still open, and its end tag has
// none because calc_text adds it. Row 0 decides whether a block is written at all, so the tables
// have to be filled from the top.
void optimisation_blocks(std::string &dst, const deck_model &m, int step)
{
    const auto &conn = m.calc_OPTI_CONN[step];
    if (m.CONN_COUNT[step] > 0 && set(conn[0][0]) && set(conn[1][0])) {
        dst += "\n$connect\n";
        // The second bound keeps a count above the table size from reading past the rows.
        for (int r = 0; r < m.CONN_COUNT[step] && r < kTableRows; r++)
            if (set(conn[0][r]) && set(conn[1][r]))
                appendf(dst, "%4s  %4s\n", conn[0][r].c_str(), conn[1][r].c_str());
        dst += "$endconnect";
    }
    const auto &fix = m.calc_OPTI_FIX[step];
    if (m.FIX_COUNT[step] > 0 && set(fix[0][0]) && (set(fix[1][0]) || set(fix[2][0]) || set(fix[3][0]))) {
        dst += "\n$fix\n";
        for (int r = 0; r < m.FIX_COUNT[step] && r < kTableRows; r++) {
            if (!set(fix[0][r])) continue;
            std::string line;
            appendf(line, "%4s  ", fix[0][r].c_str());
            // Axis texts are joined without blanks: atom 7 with "X" and "Z" gives "   7  XZ".
            for (int c = 1; c <= 3; c++)
                if (set(fix[c][r])) line += fix[c][r];
            line += '\n';
            // A row without any axis fixes nothing.
            if (line.size() > 7) dst += line;
        }
        dst += "$endfix";
    }
    const auto &cons = m.calc_OPTI_CONST[step];
    if (m.CONST_COUNT[step] > 0 && set(cons[5][0])) {
        dst += "\n$constraint\n";
        for (int r = 0; r < m.CONST_COUNT[step] && r < kTableRows; r++) {
            const std::string &kind = cons[0][r];
            if (!set(kind)) continue;
            appendf(dst, "%4s  ", kind.c_str());
            if (set(cons[1][r])) appendf(dst, "%4s  ", cons[1][r].c_str());
            if (set(cons[2][r])) appendf(dst, "%4s  ", cons[2][r].c_str());
            // Atoms the kind does not use are dropped even when their cells are still filled:
            // "stre" takes two, "bend" three.
            if (set(cons[3][r]) && kind != "stre") appendf(dst, "%4s  ", cons[3][r].c_str());
            if (set(cons[4][r]) && kind != "stre" && kind != "bend")
                appendf(dst, "%4s  ", cons[4][r].c_str());
            appendf(dst, "%10s\n", cons[5][r].c_str());
        }
        dst += "$endconstraint";
    }
}

void calc_text(std::string &dst, const deck_model &m, int step)
{
    const char *c = m.calc[step];
    if (!set(c)) return;
    bool scan_opt = same(c, kScanOpt);
    // The combined keyword holds a line break, and the scan's arguments must stand before it, so
    // its two words are written separately below.
    if (!scan_opt) dst += c;
    if (same(c, "NUMHess")) {
        // FILE, slot 2, stays out of the count because it also depends on calc_part_hess_on.
        valued_options(dst, m.calc_NUMHESS[step], NUMHESS_o, defaults_NUMHESS, 2);
        if (set(m.calc_part_hess_on[step]) && set(m.calc_NUMHESS[step][2]))
            appendf(dst, " FILE=%s", m.calc_NUMHESS[step][2].c_str());
    }
    if (same(c, "PATH")) {
        const std::string *v = m.calc_PATH[step];
        // A path always names its coordinates.
        if (!set(v[0]) || v[0] == defaults_PATH[0])
            dst += " COORd=mwgt";
        else
            appendf(dst, " COORd=%s", v[0].c_str());
        // Shifting all three arrays by one keeps value, keyword and default aligned after COORd
        // has been handled.
        valued_options(dst, v + 1, PATH_o + 1, defaults_PATH + 1, 5);
    }
    if (same(c, "SCAN") || scan_opt) {
        if (scan_opt) dst += "SCAN";
        const std::string *f = m.calc_SCAN[step];
        if (set(f[0])) {
            appendf(dst, " %s", f[0].c_str());
            if (f[0] == "zmat") {
                appendf(dst, " %s\nGEOM=ZMAT", f[1].c_str());
            } else {
                // Type "stre" with atoms 1 and 2 and the range 0.9, 1.5, 0.1 gives "SCAN stre 1 2
                // 0.9 1.5 0.1"; the unused atom slots, "0" after a reset, stay out.
                int atoms = f[0] == "stre" ? 2 : f[0] == "bend" ? 3 : 4;
                for (int a = 0; a < atoms; a++) appendf(dst, " %s", f[2 + a].c_str());
            }
            for (int k = 6; k <= 8; k++)
                if (set(f[k])) appendf(dst, " %s", f[k].c_str());
        }
    }
    if (same(c, kOpt) || scan_opt) {
        if (scan_opt) dst += "\nOPTImize";
        const std::string *v = m.calc_OPTI[step];
        // A blank type counts as a minimisation because "min" is the default of TYPE.
        bool min_type = !set(v[0]) || v[0] == "min";
        for (int i = 0; i < 24; i++) {
            // The positions of REGEnerate, NOTOrs, TRAN, HCNVrt and QMMM in OPTI_o; a reordered
            // table needs new numbers here.
            bool is_switch = i == 7 || i == 8 || i == 20 || i == 21 || i == 23;
            if (is_switch) {
                if (set(v[i])) appendf(dst, " %s", OPTI_o[i]);
                continue;
            }
            // DIIS steps belong to a minimisation only.
            if (i == 2 && !min_type) continue;
            // An OPTCycle of "50" equals its default and is left out, while "100" gives "
            // OPTCycle=100".
            if (set(v[i]) && v[i] != defaults_OPTI[i]) appendf(dst, " %s=%s", OPTI_o[i], v[i].c_str());
        }
        optimisation_blocks(dst, m, step);
    }
    if (same(c, "DYNAmics")) valued_options(dst, m.calc_DYNA[step], DYNA_o, defaults_DYNA, 4);
    dst += '\n';
}

void prop_text(std::string &dst, const deck_model &m, int sec, int step)
{
    if (prop_on(m, sec, step, "FORCe")) {
        dst += "FORCe";
        gen_options_line(m.prop_FORCE, sec, step, 3, 0, FORCE_o, nullptr, dst, 1);
    }
    // NMR is left out when the same section uses MP2. VCD is a word on this line, so without NMR
    // it writes nothing.
    if (prop_on(m, sec, step, "NMR") && !method_on(m, sec, step, "MP2")) {
        dst += "NMR";
        if (prop_on(m, sec, step, "VCD")) dst += " VCD";
        gen_options_line(m.prop_NMR, sec, step, 7, 0, NMR_o, nullptr, dst, 1);
    }
    if (prop_on(m, sec, step, "HESS")) {
        dst += "HESS";
        gen_options_line(m.prop_ANAHESS, sec, step, 5, 1, ANAHESS_o, nullptr, dst, 1);
    }
    if (prop_on(m, sec, step, "POP")) {
        // POP is also the keyword of slot 0, which writes it when it has a value. With slot 0
        // blank and a threshold of 0.1, the bare word and the options give "POP PTHRsh=0.1".
        if (!set(m.prop_POP[sec][step][0])) dst += "POP";
        gen_options_line(m.prop_POP, sec, step, 2, 0, POP_o, nullptr, dst, 0);
    }
    if (sec == 0 && prop_on(m, sec, step, "GEOM")) {
        dst += "GEOM";
        gen_options_line(m.prop_GEOM, sec, step, 2, 5, prop_GEOM_o, nullptr, dst, 1);
    }
    // Collected apart, because the PROP line is written when at least one item is left after
    // dropping blanks and defaults.
    std::string items;
    const std::string *a = m.prop_add_prop[sec][step];
    for (int i = 0; i < 6; i++) {
        if (!set(a[i]) || a[i] == defaults_add_prop[i]) continue;
        // Slots 0 and 1 hold their complete text, so no keyword is put before them.
        if (i < 2)
            appendf(items, " %s", a[i].c_str());
        else
            appendf(items, " %s=%s", add_prop_o[i], a[i].c_str());
    }
    if (!items.empty()) dst += "PROP" + items + "\n";
    if (prop_on(m, sec, step, "FREQ")) dst += "FREQ\n";
}

void drop_last_line_end(std::string &dst)
{
    if (!dst.empty() && dst.back() == '\n') dst.pop_back();
}

}  // namespace

std::string geom_file_reference(const std::string &name)
{
    // Quotes are added for blanks, tabs and quote characters. Nothing inside the name is escaped,
    // which is why geom_file_referable exists.
    if (name.find_first_of(" \t'\"") == std::string::npos) return name;
    return "\"" + name + "\"";
}

bool geom_file_referable(const std::string &name)
{
    return name.find_first_of("\"\n\r") == std::string::npos;
}

void generate_output(std::string &dst, const deck_model &m, int geom_mode, int input_style)
{
    // Any style other than 0 gives the Pople deck, which carries the atoms itself, so geom_mode
    // has no effect there.
    if (input_style == 0)
        generate_output_vel(dst, m, geom_mode);
    else
        generate_output_pople(dst, m);
}

void generate_output_vel(std::string &dst, const deck_model &m, int included)
{
    dst.clear();
    // The percent sign is passed as an argument so that it is not read as the start of a format.
    if (set(m.memory)) appendf(dst, "%cMEM=%s\n", '%', m.memory.c_str());
    if (set(m.title)) appendf(dst, "TEXT=%s\n", m.title.c_str());
    if (set(m.check_file) || set(m.scratch_file)) {
        dst += "FILE";
        if (set(m.check_file)) appendf(dst, " CHK=%s", m.check_file.c_str());
        if (set(m.scratch_file)) appendf(dst, " SCR=%s", m.scratch_file.c_str());
        dst += '\n';
    }
    if (included)
        dst += "GEOM=VEL ";
    else
        appendf(dst, "GEOM=VLB FILE=%s", geom_file_reference(m.geom_file_name).c_str());
    valued_options(dst, m.geom_options, geom_o, defaults_geom, 5);
    for (int i = 5; i < 10; i++)
        if (set(m.geom_options[i])) appendf(dst, " %s", geom_o[i]);
    dst += '\n';
    if (included) {
        // Geom_ATOMS must not exceed the length of AtSymb or XNuc, which are indexed directly.
        for (int i = 0; i < m.Geom_ATOMS; i++) {
            std::string sym = m.AtSymb[size_t(i)];
            // A symbol padded with blanks is cut at the first one, so "h " is written as "h".
            size_t cut = sym.find(' ');
            if (cut != std::string::npos) sym.resize(cut);
            const auto &x = m.XNuc[size_t(i)];
            appendf(dst, "%s           %10.6lf   %10.6lf   %10.6lf\n", sym.c_str(),
                    x[0] * VEL_BOHR_TO_ANGSTROM, x[1] * VEL_BOHR_TO_ANGSTROM, x[2] * VEL_BOHR_TO_ANGSTROM);
        }
    }
    // Brings the count into the range of the step tables: 0 is written as one step and 9 as five.
    int steps = m.number_of_steps < 1 ? 1 : m.number_of_steps > kSteps ? kSteps : m.number_of_steps;
    for (int k = 1; k <= steps; k++) {
        int s = k - 1;
        appendf(dst, "!!!!!!!!!!! STEP %d !!!!!!!!!!!!!!\n", k);
        const std::string &b = m.basis[s];
        // Compared with the step just before, not with the last basis written: for X, blank, X the
        // third step writes X again. The test on k keeps s - 1 from going below 0.
        if (set(b) && !(k >= 2 && b == m.basis[s - 1])) {
            const char *dot = rmy_index(b.c_str(), '.');
            if (dot && std::strcmp(dot, ".bas") == 0)
                appendf(dst, "BASIS FILE=\"%s\"\n", b.c_str());
            else
                appendf(dst, "BASIS=%s\n", b.c_str());
        }
        if (prop_on(m, 0, s, "COSMO") && !method_on(m, 0, s, "SEMI")) dst += "COSMO\n";
        // The level of section 0 comes before the calculation line and its properties after the
        // loop; what stands between the two, up to JUMP, is the loop body.
        method_text(dst, m, 0, s);
        calc_text(dst, m, s);
        method_text(dst, m, 1, s);
        prop_text(dst, m, 1, s);
        if (set(m.calc[s])) dst += "JUMP\n";
        // The combined calculation opens two loops. The first JUMP ends the optimisation, section
        // 2 then runs once per scan point, and the second JUMP ends the scan.
        if (same(m.calc[s], kScanOpt)) {
            method_text(dst, m, 2, s);
            prop_text(dst, m, 2, s);
            dst += "JUMP\n";
        }
        prop_text(dst, m, 0, s);
    }
    drop_last_line_end(dst);
}

void generate_output_pople(std::string &dst, const deck_model &m)
{
    dst.clear();
    if (set(m.memory)) appendf(dst, "%cMEM=%s\n", '%', m.memory.c_str());
    bool opt = same(m.calc[0], kOpt);
    // For an optimisation the method sits in the loop body, section 1; otherwise it is the step's
    // own, section 0.
    int sec = opt ? 1 : 0;
    const char *meth = m.method[sec][0];
    const std::string &variant = m.method_dropdown[sec][0];
    std::string prefix;
    if (same(meth, "SEMI")) {
        // A semiempirical type takes no slash. An optimisation with B3LYP and basis 6-31G, by
        // contrast, starts "# B3LYP/6-31G Opt".
        if (set(variant)) prefix = variant;
    } else if (same(meth, "SCF")) {
        prefix = "HF/";
    } else if (same(meth, "SCF DFT")) {
        if (set(variant)) prefix = variant + "/";
    } else if (same(meth, "MP2")) {
        prefix = "MP2/";
    }
    std::string basis = set(m.basis[0]) ? m.basis[0] : "";
    appendf(dst, "# %s%s", prefix.c_str(), basis.c_str());
    if (opt) dst += " Opt";
    if (prop_on(m, 0, 0, "FREQ")) dst += " Freq";
    if (prop_on(m, 0, 0, "NMR")) dst += " Nmr";
    if (prop_on(m, 0, 0, "POP")) dst += " Pop";
    dst += "\n\n";
    appendf(dst, "%s\n\n", set(m.title) ? m.title.c_str() : "VEL Calculation");
    // Slots 1 and 2 are charge and multiplicity, written even at their defaults, so a reset model
    // gives "0 1".
    appendf(dst, "%s %s\n", m.geom_options[1].c_str(), m.geom_options[2].c_str());

    int n = m.Geom_ATOMS;
    if (n <= 0) return;
    double **xyz = alloc_2d_double_array(n, 3);
    // Three bytes hold a symbol of two characters and its closing zero; the snprintf below cuts
    // longer ones to fit.
    char **sym = alloc_2d_char_array(n, 3);
    if (!xyz || !sym) {
        // One array may exist while the other failed, so both are handed back. The header lines
        // already in dst stay.
        std::fprintf(stderr, "Cannot allocate memory for geometry!\n");
        dealloc_2d_double_array(xyz, n, 3);
        dealloc_2d_char_array(sym, n, 3);
        return;
    }
    for (int i = 0; i < n; i++) {
        for (int c = 0; c < 3; c++) xyz[i][c] = m.XNuc[size_t(i)][size_t(c)];
        std::snprintf(sym[i], 3, "%s", m.AtSymb[size_t(i)].c_str());
    }
    // Room for a line of ordinary numbers per atom; doubled while a far-flung
    // geometry needs wider fields.
    std::string zmat(size_t(n) * 64 + 64, '\0');
    int len;
    // A negative length is taken as "did not fit". Three atoms start with 256 bytes, then 512,
    // until the text fits or the buffer reaches 2 to the power of 30.
    while ((len = print_zmat(&zmat[0], zmat.size(), xyz, sym, n)) < 0 && zmat.size() < (1u << 30))
        zmat.resize(zmat.size() * 2);
    if (len > 0) dst.append(zmat.data(), size_t(len));
    dealloc_2d_double_array(xyz, n, 3);
    dealloc_2d_char_array(sym, n, 3);
}

}  // namespace quickdeck
