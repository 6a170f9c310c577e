// Builder tool actions: the decoding of a mouse event on the builder's GL
// area into an action code for the current tool, and the undo names of the
// action kinds. The event is an abstract record that the window fills from
// its GDK event, so the rules run without a display.
#ifndef VELMOL_BUILDER_TOOL_ACTIONS_H
#define VELMOL_BUILDER_TOOL_ACTIONS_H

#include "velmol/core/records.h"

namespace velmol {

// Tool numbers (build.tool), as on the lower toolbar; 24 and 25 are the
// Segment and To-coordinates variants of Select and Move.
enum {
    TOOL_DEFAULT = 0,
    TOOL_ZOOM_BOX,
    TOOL_INFO,
    TOOL_ADD,
    TOOL_MOVE,
    TOOL_SELECT,
    TOOL_HIDE,
    TOOL_BOND_LENGTH,
    TOOL_BOND_ANGLE,
    TOOL_BOND_TORSION,
    TOOL_ROTATE_BOND,
    TOOL_BREAK_BOND,
    TOOL_CHIRALITY,
    TOOL_FUSE,
    TOOL_CENTER_ATOM,
    TOOL_REORIENT,
    TOOL_DRAW_PLANE,
    TOOL_SNAP_PLANE,
    TOOL_REPLACE,
    TOOL_ADD_VALENCE,
    TOOL_DELETE_VALENCE,
    TOOL_BOND_ORDER,
    TOOL_SELECT_SEGMENT = 24,
    TOOL_MOVE_TO = 25
};

// Action codes of current_action (-1 none), one for each row of the action
// table. A mouse edit's undo snapshot takes its action's code as its kind
// (undo.h). The codes of the tools Info, Break Bond, Center on Atom, Define
// Draw Plane, Snap To Plane, Delete Valence, Bond Order and the second
// Select and Move are those tools' numbers.
enum build_action {
    ACT_NONE = -1,
    ACT_ZOOM_BOX = 1,
    ACT_INFO_PICK = 2,
    ACT_INSERT = 3,
    ACT_MOVE = 4,
    ACT_SELECT_BOX = 5,
    ACT_HIDE = 6,
    ACT_BOND_LENGTH = 7,
    ACT_BOND_ANGLE = 8,
    ACT_BOND_TORSION = 9,
    ACT_ROTATE_BOND = 10,
    ACT_BREAK_BOND = 11,
    ACT_CHIRALITY_SET = 12,
    ACT_FUSE = 13,
    ACT_CENTER_ATOM = 14,
    ACT_REORIENT = 15,
    ACT_DRAW_PLANE = 16,
    ACT_SNAP_PLANE = 17,
    ACT_REPLACE = 18,
    ACT_DELETE_VALENCE = 20,
    ACT_BOND_ORDER = 21,
    ACT_ZOOM = 22,
    ACT_ZOOM_OUT = 23,
    ACT_SELECT_SEGMENT = 24,
    ACT_MOVE_TO = 25,
    ACT_SHOW_ALL = 26,
    ACT_CONSTRAINT_PICK = 27,
    ACT_REFUSED = 29,
    ACT_ROTATE = 30,
    ACT_CONNECT = 31,
    ACT_ATTACH = 32,
    ACT_ROTATE_VIEW_AXIS = 33,
    ACT_PICK_ANCHOR = 38,
    ACT_ADD_VALENCE = 39,
    ACT_FUSE_FIRST = 40,
    ACT_TURN_FUSED = 42,
    ACT_PICK_LENGTH_BOND = 43,
    ACT_STANDARD_LENGTH = 44,
    ACT_PICK_ANGLE_FIRST = 45,
    ACT_PICK_ANGLE_SECOND = 46,
    ACT_PICK_TORSION_FIRST = 47,
    ACT_PICK_TORSION_SECOND = 48,
    ACT_PICK_TORSION_THIRD = 49,
    ACT_AUTO_TORSION = 50,
    ACT_PICK_ROTATION_BOND = 51,
    ACT_CHIRAL_FIRST = 52,
    ACT_CHANGE_CHIRALITY = 53,
    ACT_FREE_SPIN = 54
};

// Kinds of builder mouse events.
enum { BEV_PRESS = 0, BEV_DOUBLE_PRESS, BEV_MOTION, BEV_RELEASE };

// Modifier and button-held flags of builder_event.state.
enum { BEV_SHIFT = 1, BEV_CONTROL = 2, BEV_BUTTON1 = 4, BEV_BUTTON2 = 8, BEV_BUTTON3 = 16 };

// One mouse event on the builder's GL area: kind, the button of a press or
// release (0 for motion), modifier and held-button flags, the position in
// window pixels (row counted from the top) and the time of day.
struct builder_event {
    int kind;
    int button;
    int state;
    double x, y;
    long sec, usec;
};

// Where and when button 1 was last released and whether a free spin runs:
// the flick test compares a motion against them.
struct flick_state {
    double release_x, release_y;
    long release_sec, release_usec;
    int free_spin;
};

// The button of a press or release, for a motion the lowest button held
// (1, 2, 3), otherwise 0; shift, control and double press set to 0 or 1.
int resolve_buttons(const builder_event *ev, int *shift, int *control, int *double_press);

// Whether a motion is a flick: in the same whole second as the last button-1
// release and at most 99999 microseconds after it, more than 200 pixels from
// the release point, without Shift or Control, while no free spin runs.
int flick_test(const builder_event *ev, const flick_state *fs);

// The action code of the event for the builder's current tool, the pick
// (-1 nothing, atoms, then bonds) and the pick state; -1 no action. A double
// press without Shift clears the selection (deselect_all); with the Reorient
// or Add Valence tool a double press unsets orient_atom. fs may be null (no
// flick then).
int current_action(const builder_event *ev, velmol::bmodel *m, int pick, const flick_state *fs);

// The undo name of a mouse edit's snapshot kind (its action's code; Add
// Valence records under its tool's number, 19), or null for a kind no mouse
// edit records.
const char *mouse_edit_name(int kind);

// Drag amounts. The angle (radians) of codes 7, 8, 9, 10 and 42 from the
// rows of this and the previous motion and the area's height; Shift makes it
// 400 times finer. Code 7 takes the same number as a length in bohr.
double drag_amount(double y, double y_prev, double height, int shift);
// The two reorientation angles of code 15 (always with the factor 400).
void reorient_amounts(double x, double x_prev, double y, double y_prev, double width, double height,
                      double *u, double *v);

}  // namespace velmol

#endif
