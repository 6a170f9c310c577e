// What the builder's drawing units share: the small tests of a model's
// atoms and bonds, the colours they are drawn in, and the translucent marks
// drawn after the shapes of a pass.
#ifndef VELMOL_RENDER_BUILDER_DRAW_PARTS_H
#define VELMOL_RENDER_BUILDER_DRAW_PARTS_H

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "velmol/core/internal.h"
#include "velmol/core/records.h"
#include "velmol/core/topology.h"

namespace velmol {
namespace build_draw {

inline bool valid_atom(const bmodel *m, int a)
{
    return m && a >= 0 && a < m->nr_atoms;
}
inline bool valid_bond(const bmodel *m, int b)
{
    return m && b >= 0 && b < m->nr_bonds;
}
inline bool is_valence_or_h(const bmodel *m, int a)
{
    return valid_atom(m, a) && (m->atom_type[a] == ELEM_OO || m->atom_type[a] == 0);
}
inline int view_mode(const bmodel *m)
{
    return m && m->build && m->build->display ? m->build->display->draw_mode : 5;
}
// Modes 7 and 8 draw small atoms, whose marks sit closer.
inline bool thin_mode(int mode)
{
    return mode == 7 || mode == 8;
}
inline bool hidden(const bmodel *m, int a)
{
    return m->build && m->build->hidden && m->build->hidden[a];
}

inline void symbol_of(int elem, char out[3])
{
    out[0] = out[1] = ' ';
    out[2] = 0;
    if (elem >= 0 && elem < config_num) {
        out[0] = config_elements.config_name[elem][0];
        out[1] = config_elements.config_name[elem][1] ? config_elements.config_name[elem][1] : ' ';
    }
    out[0] = (char)toupper((unsigned char)out[0]);
}

inline bool contains(const int *list, int n, int v)
{
    if (v < 0) return false;
    for (int k = 0; k < n; ++k)
        if (list[k] == v) return true;
    return false;
}

inline double angstrom(const bmodel *m, int a, int b)
{
    return bdistance(m, a, b) * 0.52917706;
}

inline void torsion_text(const bmodel *m, const int *p, char *buf, size_t n)
{
    snprintf(buf, n, "  Torsion=%.3lf   OUTP-Bend=%.3lf", b_vel_style_torsion(m, p[0], p[1], p[2], p[3]),
             boutp(m, p[0], p[1], p[2], p[3]));
}

inline void set_colour(const float c[4])
{
    glColor4fv(c);
}

// the colour that stands out from the background
inline void foreground(const float background[3], float alpha)
{
    glColor4f(1 - background[0], 1 - background[1], 1 - background[2], alpha);
}

inline void element_colour(const bmodel *m, int atom, float alpha, float out[4])
{
    int e = m->atom_type[atom];
    for (int k = 0; k < 3; ++k) out[k] = (e >= 0 && e < config_num) ? config_elements.config_RGB[e][k] : 0.5f;
    out[3] = alpha;
}

inline double eye_distance(const double *p, const double *eye)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (p[k] - eye[k]) * (p[k] - eye[k]);
    return std::sqrt(s);
}

// A selection shell or a bond's sleeve, drawn after the shapes of its pass.
struct later_mark {
    const double *a, *b;  // b null for a shell
    double radius;
    float colour[4];
    int slices;
    double body;                   // a shell's: the radius of the body inside (0 none)
    int atom_a = -1, atom_b = -1;  // the atoms at a and b
};

// Whether the depth test in effect hides what lies behind the depth
// written (GL_LESS or GL_LEQUAL, depth written): a mark drawn earlier then
// hides whatever is drawn later within it.
inline bool depth_hides_behind()
{
    GLboolean test = glIsEnabled(GL_DEPTH_TEST), mask = GL_FALSE;
    GLint func = 0;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    return test && mask && (func == GL_LESS || func == GL_LEQUAL);
}

// Slices of a selection shell (at most 13) or a sleeve (at most 7) about a
// body or bond drawn with `body` slices: no finer than the level of detail
// of what it wraps (a shell keeps 4 at least, so that it stays round about
// a far body drawn as a per-pixel sphere). A mark of 13 slices about a far
// body was most of a selected frame's vertices, and its count, following its
// size on the screen, changed as the view turned and rebuilt its runs every frame.
inline int mark_slices(int most, int body)
{
    return std::min(most, body);
}

// One line between two atoms, moved off the bonds towards the viewer.
void draw_info_line(const double *a, const double *b, const double up[3], const double right[3],
                    const double toward[3], double shift, const float *colour);
// The measurement overlay of a bond: its line and text.
void draw_overlay(bmodel *m, int overlay, int bond, const double up[3], const double right[3],
                  const float background[3]);

}  // namespace build_draw
}  // namespace velmol

#endif
