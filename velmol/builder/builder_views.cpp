// Rules of the builder window's views and controls that need no display.
#include "velmol/builder/builder_views.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "velmol/core/internal.h"
#include "velmol/core/job_files.h"
#include "velmol/core/topology.h"
#include "velmol/core/typing.h"

namespace velmol {

using namespace velmol;

namespace {

// Factor from the molecule's length unit to the one printed: a distance of 2.0 is shown as 1.058.
const double BOHR_TO_ANGSTROM = 0.52917706;

// The element's symbol, first letter in upper case.
std::string symbol_of(const bmodel *m, int atom)
{
    int e = m->atom_type[atom];
    // The bound must be tested before the name table is indexed. Negative types do occur:
    // select_atoms_in_box skips such atoms.
    if (e < 0 || e >= 113) return "?";
    std::string s;
    for (int k = 0; k < 2; ++k) {
        char c = config_elements.config_name[e][k];
        // A blank or a terminator in second place ends a one-letter symbol, so carbon gives "C"
        // without padding; the views pad it by their formats.
        if (c == ' ' || c == '\0') break;
        s += k == 0 ? (char)std::toupper((unsigned char)c) : c;
    }
    return s;
}

// The force field's type name cut at its first blank, at most 5 characters.
std::string type_of(const bmodel *m, int atom)
{
    const char *name = nullptr;
    // The molecule's force field decides which type array and which name table are read. The two
    // tables differ in length, hence the separate bounds; a number outside them prints as an empty
    // column.
    if (m->ffld == 0) {
        int t = m->sybyl_type[atom];
        name = t >= 0 && t < 33 ? sybyl_config_name[t] : "";
    } else {
        int t = m->uff_type[atom];
        name = t >= 0 && t < 128 ? uff_config_name[t] : "";
    }
    std::string s;
    for (const char *p = name; *p && *p != ' ' && s.size() < 5; ++p) s += *p;
    return s;
}

std::string header_formula(const bmodel *m)
{
    char formula[512];
    // auto_fname is given a copy of the atom types, so the molecule's own array stays as it is
    // whatever is done to the list.
    std::vector<int> elements(m->atom_type, m->atom_type + m->nr_atoms);
    auto_fname(elements.data(), m->nr_atoms, formula, sizeof formula);
    return formula;
}

bool valid_bond(const bmodel *m, int b)
{
    return b >= 0 && b < m->nr_bonds;
}

// The attribute lets the compiler check the arguments against the format, as it does for printf;
// the 2 and 3 are the positions of the format and the first argument.
void append(std::string *out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void append(std::string *out, const char *fmt, ...)
{
    // One call adds at most 255 characters, as vsnprintf cuts what is longer. Long texts are put
    // together from several calls.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    *out += buf;
}

// Row i lists picked atom i and, beside it, the measure that the next pick completes: distance in
// row 0, angle in row 1, torsion in row 2. The out-of-plane bend uses the same four atoms as the
// torsion and takes row 3.
std::string atom_view(bmodel *m)
{
    std::string t;
    append(&t, "ATOM#  TYPE  %s        X       Y       Z      [%s]  %d atoms\n",
           m->ffld == 0 ? "SYBYL" : " UFF ", header_formula(m).c_str(), m->nr_atoms);
    const int *p = m->pick_atoms;
    for (int i = 0; i < 4; ++i) {
        int a = p[i];
        // The picks are read from the front, and the first unset or out-of-range one ends the
        // list, even if valid ones follow.
        if (a < 0 || a >= m->nr_atoms) break;
        const double *c = m->atom_coords[a];
        // Atoms are numbered from 1 for the user, so index 0 prints as 1.
        append(&t, "%3d     %-2s    %-5s   %6.3lf  %6.3lf  %6.3lf    ", a + 1, symbol_of(m, a).c_str(),
               type_of(m, a).c_str(), c[0] * BOHR_TO_ANGSTROM, c[1] * BOHR_TO_ANGSTROM,
               c[2] * BOHR_TO_ANGSTROM);
        // The measure needs an atom whose row has not been reached yet, so that pick is checked
        // here. With two picks, row 0 shows the distance and row 1 ends blank.
        auto picked = [&](int k) { return p[k] >= 0 && p[k] < m->nr_atoms; };
        if (i == 0 && picked(1))
            append(&t, "Distance [%3d,%3d]        =%8.4lf\n", p[0] + 1, p[1] + 1,
                   bdistance(m, p[0], p[1]) * BOHR_TO_ANGSTROM);
        else if (i == 1 && picked(2))
            append(&t, "Angle    [%3d,%3d,%3d]    =%8.4lf\n", p[0] + 1, p[1] + 1, p[2] + 1,
                   b_vel_style_bend(m, p[0], p[1], p[2]));
        else if (i == 2 && picked(3))
            append(&t, "Torsion  [%3d,%3d,%3d,%3d]=%8.4lf\n", p[0] + 1, p[1] + 1, p[2] + 1, p[3] + 1,
                   b_vel_style_torsion(m, p[0], p[1], p[2], p[3]));
        else if (i == 3)
            append(&t, "OP-Bend  [%3d,%3d,%3d,%3d]=%8.4lf\n", p[0] + 1, p[1] + 1, p[2] + 1, p[3] + 1,
                   boutp(m, p[0], p[1], p[2], p[3]));
        else
            t += "\n";
    }
    return t;
}

// The atom the two bonds share, -1 for none.
int shared(const bmodel *m, int b1, int b2)
{
    // Entries 0 and 1 of a bond row are its atoms. For the same bond given twice the result is its
    // first atom.
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k)
            if (m->bonds[b1][i] == m->bonds[b2][k]) return m->bonds[b1][i];
    return -1;
}

std::string bond_view(bmodel *m)
{
    std::string t;
    append(&t, "BOND#      ATOMS      TYPE      LENGTH     [%s]  %d atoms\n", header_formula(m).c_str(),
           m->nr_atoms);
    int b[3] = {-1, -1, -1};
    int n = 0;
    // Counts the leading valid picks, so that b[0] to b[n - 1] can index the bond table without
    // further checks.
    while (n < 3 && valid_bond(m, m->pick_bonds[n])) {
        b[n] = m->pick_bonds[n];
        ++n;
    }
    // The measures: an angle at the atom the first two bonds share, a
    // torsion and out-of-plane bend along a chain of three bonds.
    int s1 = n >= 2 ? shared(m, b[0], b[1]) : -1;
    // Needs s1, so that -1 in s2 covers both a missing third bond and a first pair that does not
    // touch.
    int s2 = n >= 3 && s1 >= 0 ? shared(m, b[1], b[2]) : -1;
    const bool angle = s1 >= 0;
    // Three bonds can touch without being a chain. Bonds at one common atom give s2 equal to s1,
    // and a three-membered ring has its first and last bond sharing an atom; neither has four
    // atoms in a row. Bonds 1-2, 2-3, 3-4 give s1 = 2 and s2 = 3.
    const bool chain = s2 >= 0 && s2 != s1 && shared(m, b[0], b[2]) < 0;
    if (n > 0) { bonds_sel_2_atom_sel(m, b[0], n > 1 ? b[1] : -1, n > 2 ? b[2] : -1); }
    for (int i = 0; i < n; ++i) {
        const int *row = m->bonds[b[i]];
        char l1[16], l2[16];
        std::snprintf(l1, sizeof l1, "%s%d", symbol_of(m, row[0]).c_str(), row[0] + 1);
        std::snprintf(l2, sizeof l2, "%s%d", symbol_of(m, row[1]).c_str(), row[1] + 1);
        // Bonds are shown by their index from 0, unlike the atoms, which are shown from 1.
        append(&t, "%4d    [%4s,%4s]  %-8s  %f    ", b[i], l1, l2, bond_order_name(row[2]),
               bdistance(m, row[0], row[1]) * BOHR_TO_ANGSTROM);
        // Gives the far end of a bond. For the chain 1-2, 2-3, 3-4 it turns s1 = 2 into end atom 1
        // and s2 = 3 into end atom 4.
        auto other = [&](int bond, int atom) {
            return m->bonds[bond][0] == atom ? m->bonds[bond][1] : m->bonds[bond][0];
        };
        // Each row carries one measure: the angle, the torsion, the bend.
        const int a0 = angle ? other(b[0], s1) : -1, a3 = chain ? other(b[2], s2) : -1;
        if (i == 0 && angle)
            append(&t, "Angle   [%3d,%3d]     =%8.4lf\n", b[0], b[1],
                   b_vel_style_bend(m, a0, s1, other(b[1], s1)));
        else if (i == 1 && chain)
            append(&t, "Torsion [%3d,%3d,%3d] =%8.4lf\n", b[0], b[1], b[2],
                   b_vel_style_torsion(m, a0, s1, s2, a3));
        else if (i == 2 && chain)
            append(&t, "OP-Bend [%3d,%3d,%3d] =%8.4lf\n", b[0], b[1], b[2], boutp(m, a0, s1, s2, a3));
        else
            t += "\n";
    }
    return t;
}

// The second member is the value store_popup_choice stores, which need not be the item's position:
// in order_items "Progressive" is -1 and "Single" 0. popup_items repeats the length of each list,
// so both must be changed together.
const popup_item hide_items[] = {{"Skeleton", 0}, {"Transparent", 1}, {"Invisible", 2}, {"Tube", 3}};
const popup_item move_items[] = {{"Freehand", 0}, {"To coordinates", 1}};
const popup_item select_items[] = {{"Box", 0}, {"Segment", 1}};
const popup_item rotation_items[] = {{"Smaller Sec.", 0}, {"Larger Sec.", 1}};
const popup_item order_items[] = {{"Progressive", -1}, {"Single", 0}, {"Double", 1},
                                  {"Triple", 2},       {"Amide", 3},  {"Aromatic", 4}};
const popup_item optimize_items[] = {{"Quick", 0}, {"Full", 1}};
const popup_item center_items[] = {{"Geometry", 0}, {"Mass", 1}, {"Charge", 2}};
const popup_item face_items[] = {{"Z-Axis", 0}, {"Y-Axis", 1}, {"X-Axis", 2}};

}  // namespace

std::string binfo_text(bmodel *m)
{
    if (!m) return "";
    // Picked bonds take precedence over picked atoms: the atom view appears only while the first
    // bond pick is -1.
    if (m->pick_bonds[0] == -1) return atom_view(m);
    return bond_view(m);
}

int project_to_window(const double *p, const double *mv, const double *pr, const int *vp, int height,
                      double *wx, double *wy, double *depth)
{
    double e[4], c[4];
    const double v[4] = {p[0], p[1], p[2], 1.0};
    // The matrices are stored by columns, as OpenGL keeps them: entry mv[4 * column + r] belongs
    // to row r, and the translation stands in mv[12] to mv[14].
    for (int r = 0; r < 4; ++r) e[r] = mv[r] * v[0] + mv[4 + r] * v[1] + mv[8 + r] * v[2] + mv[12 + r] * v[3];
    for (int r = 0; r < 4; ++r) c[r] = pr[r] * e[0] + pr[4 + r] * e[1] + pr[8 + r] * e[2] + pr[12 + r] * e[3];
    // A w of 0 or less means a point in or behind the eye's plane; dividing by it would fail or
    // mirror the point into view. The outputs are left unset, so callers must test the result.
    if (c[3] <= 0) return 0;
    // After the division, -1..1 spans the viewport. OpenGL counts y from the bottom and the window
    // from the top, hence the subtraction from height: with a viewport of 800 by 400 at the origin
    // and height 400, nx = 0, ny = 1 lands at x 400, y 0.
    const double nx = c[0] / c[3], ny = c[1] / c[3], nz = c[2] / c[3];
    *wx = vp[0] + (nx + 1) * vp[2] / 2;
    *wy = height - (vp[1] + (ny + 1) * vp[3] / 2);
    *depth = nz;
    return 1;
}

int select_atoms_in_box(bmodel *m, const double *rect, const double *mv, const double *pr, const int *vp,
                        int height)
{
    if (!m || !m->build || !m->build->sel_full) return 0;
    // The corners are sorted because a box may be dragged in any direction.
    const double x0 = std::min(rect[0], rect[2]), x1 = std::max(rect[0], rect[2]);
    const double y0 = std::min(rect[1], rect[3]), y1 = std::max(rect[1], rect[3]);
    int inside = 0;
    const unsigned char *hidden = m->build->hidden;
    for (int i = 0; i < m->nr_atoms; ++i) {
        // hidden atoms are not drawn, so not picked
        if ((hidden && hidden[i]) || m->atom_type[i] < 0) continue;
        double x, y, z;
        if (!project_to_window(m->atom_coords[i], mv, pr, vp, height, &x, &y, &z)) continue;
        // The depth test leaves out atoms cut off by the near and far planes, which the user
        // cannot see. Atoms exactly on the box's edge are taken.
        if (z < -1 || z > 1 || x < x0 || x > x1 || y < y0 || y > y1) continue;
        // Selection is only added here, so atoms selected earlier stay so. The count returned
        // includes atoms that were selected before.
        m->build->sel_full[i] = 1;
        ++inside;
    }
    return inside;
}

const popup_item *popup_items(int kind, int *n)
{
    // Indexed by the popup kind, so the rows must stand in the order of the POPUP_ numbers.
    static const struct {
        const popup_item *items;
        int n;
    } table[POPUP_KINDS] = {{hide_items, 4},  {move_items, 2},     {select_items, 2}, {rotation_items, 2},
                            {order_items, 6}, {optimize_items, 2}, {center_items, 3}, {face_items, 3}};
    if (kind < 0 || kind >= POPUP_KINDS) {
        *n = 0;
        return nullptr;
    }
    *n = table[kind].n;
    return table[kind].items;
}

// Translates a menu choice into a tool number of builder_tool_message: 25 is the move to
// coordinates and 24 the segment selection. The -1 marks menus whose choice changes no tool.
int popup_tool(int kind, int value)
{
    if (kind == POPUP_MOVE) return value == 1 ? 25 : 4;
    if (kind == POPUP_SELECT) return value == 1 ? 24 : 5;
    return -1;
}

// Applies the stored modes when a toolbar button is pressed, with the same pairs as popup_tool:
// button 5 starts tool 24 after "Segment" was chosen. Other buttons are their own tool numbers.
int toolbar_tool(int id, int select_mode, int move_mode)
{
    if (id == 5 && select_mode == 1) return 24;
    if (id == 4 && move_mode == 1) return 25;
    return id;
}

void store_popup_choice(bmodel *m, int kind, int value)
{
    if (!m || !m->build) return;
    build *b = m->build;
    switch (kind) {
        case POPUP_HIDE:
            b->hide_choice = value;
            break;
        case POPUP_MOVE:
            b->move_mode = value;
            break;
        case POPUP_SELECT:
            b->select_mode = value;
            break;
        case POPUP_BOND_ROTATION:
            b->rot_side = value;
            break;
        case POPUP_BOND_ORDER:
            b->bond_order_choice = value;
            break;
        case POPUP_OPTIMIZE:
            b->display->opt_type = value;
            break;
        case POPUP_CENTER:
            b->display->center_mode = value;
            break;
        case POPUP_FACEFRONT:
            // The face-front choice lives in the animation options. Without them it is dropped,
            // and popup_choice reports 0.
            if (m->anim_opt) m->anim_opt->face_front = value;
            break;
        default:
            break;
    }
}

// Reads back the field that store_popup_choice writes for the same kind; a new kind needs a case
// in both.
int popup_choice(const bmodel *m, int kind)
{
    if (!m || !m->build) return 0;
    const build *b = m->build;
    switch (kind) {
        case POPUP_HIDE:
            return b->hide_choice;
        case POPUP_MOVE:
            return b->move_mode;
        case POPUP_SELECT:
            return b->select_mode;
        case POPUP_BOND_ROTATION:
            return b->rot_side;
        case POPUP_BOND_ORDER:
            return b->bond_order_choice;
        case POPUP_OPTIMIZE:
            return b->display->opt_type;
        case POPUP_CENTER:
            return b->display->center_mode;
        case POPUP_FACEFRONT:
            return m->anim_opt ? m->anim_opt->face_front : 0;
        default:
            return 0;
    }
}

const char *const view_mode_names[9] = {"Ball", "CPK",    "Ball&Stick", "Ball&StickII", "Ball&StickIII",
                                        "Tube", "TubeII", "Stick",      "Skeleton"};
// Parallel to view_mode_names: entry i is the mode number behind label i. The menu order differs
// from the numbers, so "CPK" at index 1 is mode 0.
const int view_mode_values[9] = {4, 0, 2, 5, 8, 3, 7, 1, 6};

int view_mode_index(int mode)
{
    // Mode 8 gives index 4, "Ball&StickIII". A mode not in the list gives -1, which must not be
    // used as an index.
    for (int i = 0; i < 9; ++i)
        if (view_mode_values[i] == mode) return i;
    return -1;
}

std::string builder_capture_name(int counter)
{
    // Counter 3 gives build_capture3.jpg; 0 or less gives the name without a number.
    return counter > 0 ? "build_capture" + std::to_string(counter) + ".jpg" : "build_capture.jpg";
}

void store_graphics_option(bmodel *m, int which, int value)
{
    if (!m || !m->build) return;
    // The three qualities, 1 to 3, are held to 5..50, the spin speed and the perspective angle to
    // 1..99. A sphere quality of 80 is stored as 50, a spin speed of 0 as 1.
    const int lo = which >= 1 && which <= 3 ? 5 : 1, hi = which >= 1 && which <= 3 ? 50 : 99;
    if (value < lo) value = lo;
    if (value > hi) value = hi;
    build_disp_opt *d = m->build->display;
    switch (which) {
        case 0:
            if (m->anim_opt) m->anim_opt->spin_speed_free = value;
            break;
        case 1:
            d->sphere_quality = value;
            break;
        case 2:
            d->cylinder_quality = value;
            break;
        case 3:
            d->rotation_quality = value;
            break;
        case 4:
            if (m->anim_opt) m->anim_opt->persp_angle = value;
            break;
        default:
            break;
    }
}

}  // namespace velmol
