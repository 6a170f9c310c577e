// The names of what a GL_SELECT drawing can hit, and the view volume that
// keeps a pick's drawing to the shapes near the pointer.
#ifndef VELMOL_RENDER_PICK_NAMES_H
#define VELMOL_RENDER_PICK_NAMES_H

#include "velmol/core/records.h"

namespace velmol {

// ---- pick names (GL_SELECT)
// Atom i is i, bond j is nr_atoms + j, NICS point k is nr_atoms + nr_bonds
// + k, and the surface comes after the NICS points, so no two share a name.
enum { PICK_NOTHING = 0, PICK_ATOM, PICK_BOND, PICK_NICS, PICK_SURFACE };
unsigned pick_name_atom(const velmol::model *m, int atom);
unsigned pick_name_bond(const velmol::model *m, int bond);
unsigned pick_name_nics(const velmol::model *m, int point);
unsigned pick_name_surface(const velmol::model *m);
// Kind of a pick name (PICK_...) with the index inside its kind.
int pick_name_decode(const velmol::model *m, unsigned name, int *index);

// One hit of a selection-buffer pick: its innermost name and depth range.
struct pick_record {
    unsigned name;
    unsigned zmin, zmax;
};

// ---- picking
// The view volume of GL_SELECT drawing (the pick matrix narrows it to a few
// pixels): a shape wholly outside it makes no hit, so a pick of a large
// molecule sends the GL only the shapes near the pointer. Read from the
// current projection and modelview matrices.
struct select_volume {
    double clip[16];   // projection x modelview, column-major as GL
    double spread[4];  // how far a unit of world length moves each clip coordinate
};
void read_select_volume(select_volume *v);
// 0 when no point within r of centre (world coordinates) lies in the view
// volume; 1 when one may.
int select_volume_may_hit(const select_volume *v, const double centre[3], double r);

// NICS points the molecule has (0 without calculation data).
int nics_count(const velmol::model *m);

}  // namespace velmol

#endif
