// What the action table's steps share: the step record a press, drag or
// release is given, the rows the tool families declare beside their steps,
// and the small helpers more than one family uses. Only the action units
// (action_table.cpp and its actions_*.cpp families) include this.
#ifndef VELMOL_BUILDER_ACTION_STEPS_H
#define VELMOL_BUILDER_ACTION_STEPS_H

#include <cstddef>

#include "velmol/builder/builder_edit.h"
#include "velmol/builder/tool_actions.h"
#include "velmol/core/records.h"

namespace velmol {

// the dispatcher of action_table.h, which the steps are given
struct build_dispatch;

namespace action_steps {

// A service of the window, when it has one (every service may be null).
#define BUILD_SERVICE(d, fn, ...)                                                  \
    do {                                                                           \
        if ((d)->services.fn) (d)->services.fn((d)->services.data, ##__VA_ARGS__); \
    } while (0)

// Cursor entries no action owns (crosshairs): after a Break Bond or Bond
// Order click, and a Move press that missed every atom.
const int CURSOR_AFTER_CLICK = 34;
const int CURSOR_MOVE_MISSED = 37;

// What one step sees: the dispatcher, the pick, the event and what the
// steps derive from them.
struct step {
    build_dispatch *d;
    bmodel *m;
    build *b;
    int p;     // the pick
    int bond;  // the picked bond, -1 for none
    const builder_event *ev;
    int shift;
    bool click;     // a release within 3 pixels of the press
    bool at_press;  // a release exactly at the press
    double dy;      // rows since the previous motion
    double a;       // the drag amount of the measure drags
};

// A press or a release step gives what it made; the dispatcher runs it as
// one edit (run_edit). A drag step makes no edit of its own: what it moves
// is recorded by its release.
typedef edit_made (*edit_fn)(const step &s);
typedef void (*drag_fn)(const step &s);

// An action's three steps; a null step is one the action does not have
// (the handlers' common steps still run).
struct action_row {
    int code;
    edit_fn press;
    drag_fn drag;
    edit_fn release;
};

// The rows of one tool family, defined in its unit beside its steps.
struct action_family {
    const action_row *rows;
    size_t count;
};

// The families (actions_<family>.cpp); action_table.cpp lists them in its
// one table.
extern const action_family view_actions;      // zoom, rotate, spin, hide
extern const action_family select_actions;    // info and constraint picks, selection
extern const action_family atom_actions;      // add, connect, move, replace, valences, bond order, break
extern const action_family geometry_actions;  // bond length, angle, torsion, rotation bond
extern const action_family ring_actions;      // chirality and ring fusion
extern const action_family orient_actions;    // centre, reorient, drawing plane

// The row of a code in the table; null for -1 and codes without one.
const action_row *row_of(int code);
// How many rows of the table have the code (one at most, for every code).
int rows_with_code(int code);

// Helpers of more than one family.
void world(build_dispatch *d, const builder_event *ev, double *xyz);
void redraw(build_dispatch *d);
int bond_of(const bmodel *m, int pick);
bool is_atom_pick(const bmodel *m, int pick);
void check_overlap(bmodel *m);
void unset_selbox(build *b);
void box_select(build_dispatch *d);
void clear_selection(bmodel *m);
bool auto_selection_on(const bmodel *m);
// The picked bonds made into the four picked atoms, and the torsion they
// form as the measure the presets start from.
void pick_torsion_measure(bmodel *m);
// The rotation-bond drags: the turn, and for the Rotate tool the info bonds
// of its bond.
void turn_about_bond(const step &s, bool info_bonds);

// Steps of more than one family: the box corner of Zoom Box, Select, Hide
// and their kin, and the picked atom of Attach and Replace.
edit_made press_box_corner(const step &s);
void drag_box_corner(const step &s);
edit_made press_picked(const step &s);

}  // namespace action_steps
}  // namespace velmol

#endif
