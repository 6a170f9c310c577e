// Drawing of a viewer molecule into the current GL context: atoms and bonds
// in nine view modes with level of detail, the hydrogen fade, bond strands,
// pick rings, NICS points, the isosurface or cutting plane, vibration
// arrows, dipole, long axis and axes. The same entry serves GL_RENDER and
// GL_SELECT; in selection mode every pickable thing carries its pick name.
// The caller sets the camera (trackball.h). Bohr throughout.
//
// Spheres and cylinders are drawn from client-side vertex arrays (built
// once per tessellation, and per frame kept for the shapes that did not
// change); small spheres as impostors through programs made once per GL
// context.
//
// The parts of the drawing have headers of their own, included here for
// the drawing's callers: view_modes.h, bond_styles.h, pick_names.h,
// shape_meshes.h, shape_batch.h, impostor_program.h, draw_surface.h and
// molecule_marks.h.
#ifndef VELMOL_RENDER_DRAW_MOLECULE_H
#define VELMOL_RENDER_DRAW_MOLECULE_H

#include <cstddef>

#include "velmol/core/records.h"
#include "velmol/render/bond_styles.h"
#include "velmol/render/draw_surface.h"
#include "velmol/render/impostor_program.h"
#include "velmol/render/molecule_marks.h"
#include "velmol/render/pick_names.h"
#include "velmol/render/shape_batch.h"
#include "velmol/render/shape_meshes.h"
#include "velmol/render/view_modes.h"

namespace velmol {

// ---- drawing
// mode is GL_RENDER (7168) or GL_SELECT (7170); distance is the camera
// distance; background is the window's clear colour (bond lines and the
// adaptive marks are drawn in its complement). A null model draws nothing.
void draw_molecule(velmol::model *m, int mode, float distance, const float background[3]);
void draw_atoms(velmol::model *m, int mode, const double up[3], const double right[3], const double eye[3],
                int pass);
void draw_bonds(velmol::model *m, int mode, const double up[3], const double right[3], const double eye[3],
                int pass, const float background[3]);

// Picks with a w x h pixel pick matrix at window point (wx, wy) (GL
// convention) through the view's camera and draw_molecule in GL_SELECT;
// writes at most max hits, nearest first, and returns their count (-1 when
// the selection buffer overflowed). The view's GL context must be current.
int pick_molecule(velmol::model_data *view, int fovy, float aspect, double wx, double wy, double w, double h,
                  pick_record *hits, int max);

}  // namespace velmol

#endif
