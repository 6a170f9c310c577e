// Automatic torsion adjustment: after a join the part on one side of the new
// single bond is turned to the torsion of lowest conformational energy.
#ifndef VELMOL_BUILDER_AUTO_TORSION_H
#define VELMOL_BUILDER_AUTO_TORSION_H

#include "velmol/core/records.h"

namespace velmol {

// Redraw request of the builder's GL area during animated edits (the torsion
// scan, the connect animation). The window installs one; by default nothing
// is drawn. data is handed back unchanged.
typedef void (*build_redraw_routine)(velmol::bmodel *m, void *data);
void set_build_redraw(build_redraw_routine routine, void *data);
// The installed routine (null for none) and, through data, its data.
build_redraw_routine build_redraw_routine_of(void **data);
// Calls the installed redraw routine, if any.
void build_redraw(velmol::bmodel *m);

// Scans the torsion about the rotation bond (build.preset_bond) in steps of
// display->tor_step degrees, turning the selected atoms, and leaves them at
// the angle of lowest econform energy (the first angle reached wins a tie).
// Open valences count as hydrogens during the scan. Nothing happens for an
// unset bond, a bond to a terminal atom or a torsion through a linear unit;
// a multiple or conjugated single bond only has its torsion reset to 0.
// Returns the chosen angle in degrees, or -1 when no scan was made.
// No undo snapshot is taken here.
double auto_torsion_adjust(velmol::bmodel *m);

}  // namespace velmol

#endif
