// The surface shown with a molecule: the orbital's two lobes, the density
// or the potential surface, or the cutting plane, from the view grid through
// the marching cubes of isosurface.h, under the surface's pick name.
#ifndef VELMOL_RENDER_DRAW_SURFACE_H
#define VELMOL_RENDER_DRAW_SURFACE_H

#include "velmol/core/records.h"

namespace velmol {

// shown: the orbital (0 .. orbitals), -2 the density (or its plane when the
// options say so), -3 the potential's two signs; draw_mode 0 lines, 1
// points, 2 translucent and 3 solid triangles.
void draw_surface(velmol::model *m, int shown, int draw_mode, int orbitals, velmol::mo_grid *grid,
                  int interpolation, double level, int mapped);

}  // namespace velmol

#endif
