// The builder's action table: what each action code of the mouse dispatch
// does on the press, on every motion (the drag) and on the release, and the
// handlers' own steps around them (press position, click test, cursor,
// release tail). The window turns its GDK events into builder_event records
// and supplies picking, the world point under the pointer, the view and
// dialog services; everything else happens here, without a display.
#ifndef VELMOL_BUILDER_ACTION_TABLE_H
#define VELMOL_BUILDER_ACTION_TABLE_H

#include "velmol/core/records.h"
#include "velmol/builder/tool_actions.h"

namespace velmol {

class builder_edit;

// What the window does for the dispatcher. Every member may be null: a
// missing pick finds nothing, a missing world point is the origin, a missing
// dialog answers Cancel, the others do nothing.
struct build_services {
    // The pick at the pointer: -1 nothing, atom i as i, bond j as atoms + j.
    int (*pick)(void *data, double x, double y);
    // The world point (bohr) under the pointer, row counted from the top.
    void (*world_point)(void *data, double x, double y, double *xyz);
    // Selects the atoms inside the rectangle x0, y0, x1, y1 (window pixels)
    // in addition to the selection; gives their number.
    int (*box_select)(void *data, velmol::bmodel *m, const double *rect);
    // The screen's up and right directions in world coordinates.
    void (*view_vectors)(void *data, double *up, double *right);
    // The coordinates dialog: 1 and the point (bohr) on Move.
    int (*coordinates_dialog)(void *data, double *point);
    // A message box.
    void (*message)(void *data, const char *text, const char *title, int type);
    // View changes: a trackball drag between two positions mapped to
    // -1..1, a turn about the view axis in degrees, a flick that starts the
    // free spin (from the release position to the pointer, mapped), zooming
    // into a box and out to the whole molecule.
    void (*trackball_drag)(void *data, double x0, double y0, double x1, double y1);
    void (*view_axis_turn)(void *data, double degrees);
    void (*start_free_spin)(void *data, double x0, double y0, double x1, double y1);
    void (*zoom_in)(void *data, const float *min, const float *max);
    void (*zoom_out)(void *data);
    // The picked atoms changed (info window); the measure changed (angle
    // presets window); the constraint pick changed (constraints window).
    void (*info_update)(void *data);
    void (*angle_update)(void *data);
    void (*constraint_pick)(void *data);
    // The coordinate read-out of a motion: x, y and z in Angstrom as the
    // entries show them ("%-6.3lf").
    void (*readout)(void *data, const char *x, const char *y, const char *z);
    // The release tail: show (1) or hide (0) the angle-presets window and
    // the plane-shift window.
    void (*angle_presets_window)(void *data, int show);
    void (*plane_shift_window)(void *data, int show);
    // Redraw of the GL area.
    void (*redraw)(void *data);
    void *data;
};

// The dispatcher's state for one builder window.
struct build_dispatch {
    velmol::bmodel *m;
    velmol::model *fragment;  // the current fragment (segment preview), or null
    build_services services;
    double width, height;     // the GL area in pixels
    double press_x, press_y;  // the last press
    double prev_x, prev_y;    // the previous motion
    flick_state flick;        // the last button-1 release
    float distance;           // camera distance (zoom drags)
    int cursor;               // cursor entry set by the last step
    int last_code;            // action code of the last step
    int moved;                // the current drag moved atoms
    // The window's editing object: every step's edit runs through its
    // apply (null: the snapshot is only recorded, nothing is announced).
    builder_edit *edit;
};

// A dispatcher for the molecule with no services and no editing object, a
// 500 x 500 area and camera distance 25.
void init_build_dispatch(build_dispatch *d, velmol::bmodel *m);

// The three handlers. Each picks at the event's position, computes the
// action code with current_action, runs the code's step and gives the code.
int build_press(build_dispatch *d, const builder_event *ev);
int build_motion(build_dispatch *d, const builder_event *ev);
int build_release(build_dispatch *d, const builder_event *ev);

// A release within 3 pixels of the press point in both directions.
int build_is_click(const build_dispatch *d, const builder_event *ev);

}  // namespace velmol

#endif
