// The viewer's info text and the symmetrizer's exchange, without a display.
#include "velmol/viewer/results/info_text.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "velmol/core/config.h"
#include "velmol/core/ext_inputs.h"
#include "velmol/core/internal.h"
#include "velmol/core/job_files.h"
#include "velmol/core/topology.h"
#include "velmol/viewer/results/graph_sink.h"

namespace velmol {

namespace {

// The upper end is exclusive, and the -1 of an empty pick fails the lower test, so this one check
// covers both unset picks and stale indices.
bool valid_atom(const model *m, int a)
{
    return a >= 0 && a < m->nr_atoms;
}

// The range of b is tested before the bond is read, and both its atoms are then checked, so
// callers may index coordinates and types with them.
bool valid_bond(const model *m, int b)
{
    return b >= 0 && b < m->nr_bonds && valid_atom(m, m->bonds[b][0]) && valid_atom(m, m->bonds[b][1]);
}

// Element symbol without its blank, first letter in capitals.
std::string symbol(const model *m, int atom)
{
    // A model without atom types gets -1, which takes the same "XX" path as a type outside 0 to
    // 112.
    int t = m->atom_type ? m->atom_type[atom] : -1;
    std::string s = (t >= 0 && t < 113) ? config_elements.config_name[t] : "XX";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // The cast keeps the argument in the range std::toupper accepts where char is signed.
    if (!s.empty()) s[0] = (char)std::toupper((unsigned char)s[0]);
    return s;
}

// Stays empty when the model has no types or no atoms; the headings then show "[]".
std::string formula(const model *m)
{
    char buf[512] = "";
    if (m->atom_type && m->nr_atoms > 0) auto_fname(m->atom_type, m->nr_atoms, buf, sizeof buf);
    return buf;
}

// The orbital energies the orbital window shows (kind and spin), or null.
const float *shown_energies(const calc_data *c, const disp_opt *d)
{
    // Kind 0 uses sets 0 and 1, kind 1 sets 2 and 3, each by spin, and kind 2 uses set 4 whatever
    // the spin. Kind 1 with spin 1, for example, gives 2 + 1 = 3.
    int set = d->orb_kind == 1 ? 2 + (d->orb_spin == 1) : d->orb_kind == 2 ? 4 : (d->orb_spin == 1);
    return c->mo_energy[set];
}

// The first case that applies wins: density or orbital, then the step of the chosen history,
// dipole, long axis and last the final energy. Each result ends in a newline, because atom_form
// puts its first atom row straight after it.
std::string atom_heading(const model *m)
{
    const calc_data *c = m->calc_data;
    const disp_opt *d = c ? c->disp_opt : nullptr;
    if (!c || !d) return "\n";
    if (d->orb_sel == -2) return "Electron Density\n";
    if (d->orb_sel == -3) return "Spin Density\n";
    if (d->orb_sel >= 0) {
        const float *e = shown_energies(c, d);
        if (e && d->orb_sel < c->nr_basis)
            return graph_format("Orbital #%d Energy=%lf\n", d->orb_sel + 1, (double)e[d->orb_sel]);
        return graph_format("Orbital #%d\n", d->orb_sel + 1);
    }
    // A history step is shown only when it lies below both the number of geometries read and the
    // number of steps. If the test fails, control falls through to the dipole and the cases after
    // it. The index counts from 0 and the text from 1, so scan_cur 4 reads "step # 5".
    int s = c->scan_cur;
    if (d->history_kind == 2 && c->scan_energy && s >= 0 && s < (int)c->scan_geom_read && s < c->scan_steps)
        return graph_format("Energy=%lf Eh (Potential Scan step # %d)\n", c->scan_energy[s], s + 1);
    s = c->path_cur;
    if (d->history_kind == 1 && c->path_energy && s >= 0 && s < (int)c->path_geom_read && s < c->path_steps)
        return graph_format("Energy=%lf Eh (Reaction Path step # %d)\n", c->path_energy[s], s + 1);
    s = c->opt_cur;
    if (d->history_kind == 0 && c->opt_energy && s >= 0 && s < c->opt_geom_read && s < c->opt_steps)
        return graph_format("Energy=%lf Eh (Geometry Optimziation step # %d)\n", c->opt_energy[s], s + 1);
    if (d->dipole_on)
        return graph_format("Dip. Mom.: [%7.4lf, %7.4lf, %7.4lf] Len = %7.4lf Debyes\n", c->dipole[0],
                            c->dipole[1], c->dipole[2], c->dipole[3]);
    if (d->long_axis_on)
        return graph_format("Mol. Long Axis.: [%7.4lf, %7.4lf, %7.4lf] \n", c->long_axis[0], c->long_axis[1],
                            c->long_axis[2]);
    if (!c->has_final_energy) return "\n";
    return graph_format("Final Energy=%lf Eh\n", c->final_energy);
}

// Each atom row ends with the measurement that takes in the next pick. Three picks give a distance
// on the first row, an angle on the second and a bare newline on the third; a fourth pick adds the
// torsion to the third row and the out-of-plane bend to its own.
std::string atom_form(model *m)
{
    std::string t = graph_format("ATOM#  TYPE     X       Y       Z      [%s]  %d atoms   ",
                                 formula(m).c_str(), m->nr_atoms);
    t += atom_heading(m);
    const int *p = m->pick_atoms;
    // Picks count only up to the first invalid one, so with picks 5, -1, 7 just atom 5 is listed.
    for (int i = 0; i < 4 && valid_atom(m, p[i]); i++) {
        double x[3];
        displayed_coord(m, p[i], x);
        t += graph_format(" %3d    %2s   %6.3lf  %6.3lf  %6.3lf    ", p[i] + 1, symbol(m, p[i]).c_str(),
                          x[0] * BOHR_TO_ANG, x[1] * BOHR_TO_ANG, x[2] * BOHR_TO_ANG);
        // The test i < 3 must come first, as it keeps p[i + 1] within the four picks.
        bool next = i < 3 && valid_atom(m, p[i + 1]);
        if (i == 0 && next)
            t += graph_format("Distance    [%3d,%3d]         =%8.4lf A\n", p[0] + 1, p[1] + 1,
                              distance(m, p[0], p[1]) * BOHR_TO_ANG);
        else if (i == 1 && next)
            t += graph_format("Angle       [%3d,%3d,%3d]     =%8.4lf\n", p[0] + 1, p[1] + 1, p[2] + 1,
                              vel_style_bend(m, p[0], p[1], p[2]));
        else if (i == 2 && next)
            t += graph_format("Torsion     [%3d,%3d,%3d,%3d] =%8.4lf\n", p[0] + 1, p[1] + 1, p[2] + 1,
                              p[3] + 1, vel_style_torsion(m, p[0], p[1], p[2], p[3]));
        else if (i == 3)
            t += graph_format("OP-Bend     [%3d,%3d,%3d,%3d] =%8.4lf\n", p[0] + 1, p[1] + 1, p[2] + 1,
                              p[3] + 1, outp(m, p[0], p[1], p[2], p[3]));
        else
            t += "\n";
    }
    return t;
}

// Rows for up to three picked bonds, built like those of atom_form. The angles are computed from
// pick_atoms, which is read only after model_bonds_sel_2_atom_sel has accepted the bonds, so that
// call must stay ahead of the angle functions.
std::string bond_form(model *m)
{
    std::string t = graph_format("BOND#      ATOMS    TYPE      LENGTH     [%s]\n", formula(m).c_str());
    int b[3] = {m->pick_bonds[0], m->pick_bonds[1], m->pick_bonds[2]};
    // The heading stands alone when the first bond is not usable.
    if (!valid_bond(m, b[0])) return t;
    for (int i = 0; i < 3 && b[i] != -1 && valid_bond(m, b[i]); i++) {
        int a1 = m->bonds[b[i]][0], a2 = m->bonds[b[i]][1];
        // The label joins symbol and one-based number: a carbon with index 11 becomes "C12".
        std::string l1 = symbol(m, a1) + std::to_string(a1 + 1);
        std::string l2 = symbol(m, a2) + std::to_string(a2 + 1);
        t += graph_format("%3d    [%4s,%4s]  %-8s  %8.4f A    ", b[i], l1.c_str(), l2.c_str(),
                          bond_order_name(m->bonds[b[i]][2]), distance(m, a1, a2) * BOHR_TO_ANG);
        const int *p = m->pick_atoms;
        // An angle needs just a positive result for the pair, while the torsion and the
        // out-of-plane bend below ask for exactly 2 from all three bonds. Where the test fails the
        // row still gets its newline.
        if (i == 0 && b[1] != -1 && model_bonds_sel_2_atom_sel(m, b[0], b[1], -1) > 0) {
            t += graph_format("Angle   [%3d,%3d]       =%8.4lf\n", b[0], b[1],
                              vel_style_bend(m, p[0], p[1], p[3]));
        } else if (i == 1 && b[2] != -1 && model_bonds_sel_2_atom_sel(m, b[0], b[1], b[2]) == 2) {
            t += graph_format("Torsion [%3d,%3d,%3d]   =%8.4lf\n", b[0], b[1], b[2],
                              vel_style_torsion(m, p[0], p[1], p[2], p[3]));
        } else if (i == 2 && model_bonds_sel_2_atom_sel(m, b[0], b[1], b[2]) == 2) {
            t += graph_format("OP-Bend [%3d,%3d,%3d]   =%8.4lf\n", b[0], b[1], b[2],
                              outp(m, p[0], p[1], p[2], p[3]));
        } else {
            t += "\n";
        }
    }
    return t;
}

}  // namespace

// A valid NICS pick takes precedence over bonds, and bonds over atoms. A null model gives an empty
// string.
std::string info_text(model *m)
{
    if (!m) return "";
    const calc_data *c = m->calc_data;
    int k = m->pick_nics;
    // The array, the index and the row itself are all tested before the four values are read; a
    // stale pick falls through to the bond or atom form.
    if (c && c->nics && k >= 0 && k < c->nr_nics && c->nics[k]) {
        return graph_format("NICS POINT      X         Y         Z      [%d NICS points]\n", c->nr_nics) +
               graph_format(" %3d        %8.4lf  %8.4lf  %8.4lf\tAverage= %8.4lf ppm\n", k + 1, c->nics[k][0],
                            c->nics[k][1], c->nics[k][2], c->nics[k][3]);
    }
    // Only -1 means that no bond is picked; another invalid index still selects the bond form,
    // which then returns its heading alone.
    if (m->pick_bonds[0] != -1) return bond_form(m);
    return atom_form(m);
}

// ---- symmetry check

int parse_symmetry_line(const std::string &line, std::string *group, int *freedom)
{
    // The length test guarantees that index 45, where the number is read, lies inside the line.
    if (line.empty() || line[0] != '*' || line.size() < 46) return 0;
    // The group may be preceded by blanks, but it has to start before the number's column; a blank
    // field is refused.
    size_t a = line.find_first_not_of(" \t", 13);
    if (a == std::string::npos || a >= 45) return 0;
    size_t b = line.find_first_of(" \t", a);
    std::string g = line.substr(a, (b == std::string::npos ? line.size() : b) - a);
    const char *f = line.c_str() + 45;
    char *end = nullptr;
    long n = std::strtol(f, &end, 10);
    // strtol leaves end at f when it finds no digits. The outputs are written only after this
    // test, so a refused line leaves both untouched, and either pointer may be null.
    if (end == f) return 0;
    if (group) *group = g;
    if (freedom) *freedom = (int)n;
    return 1;
}

std::string symmetry_message(const std::string &group, int freedom)
{
    return graph_format("Point Group: %s\nDegrees of Freedom: %d", group.c_str(), freedom);
}

// sym_output writes to a file descriptor, so the text takes a detour through a temporary file. The
// result is empty when the model is null or the file cannot be created.
std::string symmetrizer_input(const model *m)
{
    std::string text;
    if (!m) return text;
    // The deleter closes the file on every return, and a file from tmpfile is removed when closed.
    std::unique_ptr<FILE, int (*)(FILE *)> tmp(std::tmpfile(), std::fclose);
    if (!tmp) return text;
    sym_output(m, fileno(tmp.get()));
    // The descriptor shares its position with the stream and stands behind the written text, so
    // without the rewind the loop would read nothing.
    std::rewind(tmp.get());
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp.get())) > 0) text.append(buf, n);
    return text;
}

}  // namespace velmol
