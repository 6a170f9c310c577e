// Rules of the builder window's views and controls that need no display:
// the info text of the picked atoms or bonds, the box pick by projected atom
// centres, the choices of the toolbar popups, the View Mode items, the
// screen-shot name and the movie frame names.
#ifndef VELMOL_BUILDER_BUILDER_VIEWS_H
#define VELMOL_BUILDER_BUILDER_VIEWS_H

#include <string>

#include "velmol/core/records.h"

namespace velmol {

// The info text: the header with the formula and the atom count, then the
// picked atoms with their coordinates (Angstrom) or, when a bond is picked,
// the picked bonds with their lengths; each row ends with the measure the
// picks define at that row. The bond view turns the picked bonds into
// pick_atoms as it measures them. Order names are the core's
// bond_order_name.
std::string binfo_text(velmol::bmodel *m);

// The box pick: every atom whose centre, projected with the GL matrices
// (column-major) and viewport, lies inside the window rectangle (x1, y1,
// x2, y2, rows counted from the top of an area height pixels high) and
// between the near and far planes, gets its selection flag set; hidden
// atoms, which are not drawn, are left out. Nothing is cleared first. Gives
// the number of atoms inside.
int select_atoms_in_box(velmol::bmodel *m, const double *rect, const double *modelview,
                        const double *projection, const int *viewport, int height);
// The window pixel (column, row from the top) of a point; 0 behind the eye.
int project_to_window(const double *p, const double *modelview, const double *projection, const int *viewport,
                      int height, double *wx, double *wy, double *depth);

// The toolbar popups and what each item stores.
enum {
    POPUP_HIDE = 0,
    POPUP_MOVE,
    POPUP_SELECT,
    POPUP_BOND_ROTATION,
    POPUP_BOND_ORDER,
    POPUP_OPTIMIZE,
    POPUP_CENTER,
    POPUP_FACEFRONT,
    POPUP_KINDS
};
struct popup_item {
    const char *label;
    int value;
};
// The items of a popup in menu order; count in *n (0 for another kind).
const popup_item *popup_items(int kind, int *n);
// The tool a popup choice makes current: Move 25 for "To coordinates", else
// 4; Select 24 for "Segment", else 5; -1 for popups that choose no tool.
int popup_tool(int kind, int value);
// The tool a lower-toolbar button gives: its id, except Select in segment
// mode (24) and Move in coordinates mode (25).
int toolbar_tool(int id, int select_mode, int move_mode);
// Stores a popup choice in the molecule's records (hide style, move and
// select modes, rotation side, bond order choice, optimisation type,
// centring reference, face axis).
void store_popup_choice(velmol::bmodel *m, int kind, int value);
// The choice a popup shows for the molecule's records.
int popup_choice(const velmol::bmodel *m, int kind);

// The View Mode items: nine names in menu order ("Ball" .. "Skeleton") and
// their modes (4, 0, 2, 5, 8, 3, 7, 1, 6). The index of a mode, -1 for none.
extern const char *const view_mode_names[9];
extern const int view_mode_values[9];
int view_mode_index(int mode);

// The proposed name of a screen shot: "build_capture.jpg", then
// "build_capture<n>.jpg" from the second capture on (counter n above 0).
std::string builder_capture_name(int counter);

// The graphics options: a slider's value kept in its range (0 free spin
// speed 1..99, 1 sphere, 2 cylinder, 3 rotation quality 5..50, 4 perspective
// angle 1..99) and stored in the molecule's records.
void store_graphics_option(velmol::bmodel *m, int which, int value);

}  // namespace velmol

#endif
