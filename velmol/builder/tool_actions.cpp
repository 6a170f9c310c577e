// Builder tool actions: event decoding, action codes and undo names.
#include "velmol/builder/tool_actions.h"

#include "velmol/core/topology.h"

#include <cmath>
#include <cstdio>

namespace velmol {

using namespace velmol;

namespace {

// Radians per degree (pi / 180); the two drag functions at the end scale by it, so their results
// are in radians.
const double DEG = 0.017453292519943295;

// Tool 3 and the Default tool with button 3.
int add_rule(const bmodel *m, int cls, int pick)
{
    int pressed = m->build->picked;
    // Class 0 inserts only while nothing is picked (-1); the other classes up to 2 are refused
    // whatever is picked.
    if (cls <= 2) return (cls == 0 && pressed == -1) ? ACT_INSERT : ACT_REFUSED;
    // With picked 5 and pick 8 the two are connected; with picked 5 and pick 5, or with nothing
    // picked, the result is an attach.
    return (pressed != -1 && pressed != pick) ? ACT_CONNECT : ACT_ATTACH;
}

int default_tool(const builder_event *ev, const bmodel *m, int cls, int pick, int b, int shift, int control,
                 const flick_state *fs)
{
    switch (b) {
        case 1:
            if (shift) return control ? ACT_INFO_PICK : ACT_ROTATE_VIEW_AXIS;
            return control ? ACT_CONSTRAINT_PICK : ACT_ROTATE;
        case 2:
            if (!shift) return control ? ACT_MOVE : ACT_ZOOM;
            return control ? ACT_NONE : ACT_SELECT_BOX;
        case 3:
            return add_rule(m, cls, pick);
        default:
            // Button 0 means a motion with no button held or a double press, so the kind is tested
            // before the flick.
            if (ev->kind == BEV_MOTION && fs && flick_test(ev, fs)) return ACT_FREE_SPIN;
            return (cls == 3 || cls == 4) ? ACT_ATTACH : ACT_NONE;
    }
}

int other_tool(const bmodel *m, int tool, int cls, int pick, int b, int shift, int dbl)
{
    const build *bd = m->build;
    const tool_slots &t = bd->tool_slots;
    switch (tool) {
        case TOOL_ADD:
            return add_rule(m, cls, pick);
        case TOOL_MOVE:
            return bd->move_mode == 0 ? ACT_MOVE : ACT_MOVE_TO;
        case TOOL_SELECT:
            return bd->select_mode == 0 ? ACT_SELECT_BOX : ACT_SELECT_SEGMENT;
        case TOOL_BOND_LENGTH:
            // Must come before the slot tests: a double press resolves to button 0 and would
            // otherwise end as a bond pick or as no action.
            if (dbl && shift) return ACT_STANDARD_LENGTH;
            // An empty slot (-1) asks for its pick with button 0 as well as 1, so plain motion
            // already gives the pick code; once it is filled only button 1 acts.
            if (t.len_bond == -1) return ACT_PICK_LENGTH_BOND;
            return b == 1 ? ACT_BOND_LENGTH : ACT_NONE;
        case TOOL_BOND_ANGLE:
            if (t.angle_bonds[0] == -1) return ACT_PICK_ANGLE_FIRST;
            if (t.angle_bonds[1] == -1) return ACT_PICK_ANGLE_SECOND;
            return b == 1 ? ACT_BOND_ANGLE : ACT_NONE;
        case TOOL_BOND_TORSION:
            // The slots are asked for in order: {4, 7, -1} gives ACT_PICK_TORSION_THIRD, and the
            // torsion itself can change only when all three are set.
            if (t.torsion_bonds[0] == -1) return ACT_PICK_TORSION_FIRST;
            if (t.torsion_bonds[1] == -1) return ACT_PICK_TORSION_SECOND;
            if (t.torsion_bonds[2] == -1) return ACT_PICK_TORSION_THIRD;
            return b == 1 ? ACT_BOND_TORSION : ACT_NONE;
        case TOOL_ROTATE_BOND:
            if (dbl && shift) return ACT_AUTO_TORSION;
            if (bd->preset_bond == -1) return ACT_PICK_ROTATION_BOND;
            return b == 1 ? ACT_ROTATE_BOND : ACT_NONE;
        case TOOL_CHIRALITY:
            if (bd->chiral_bonds[0] == -1) return ACT_CHIRAL_FIRST;
            if (bd->chiral_bonds[1] == -1) return ACT_CHANGE_CHIRALITY;
            return b == 1 ? ACT_CHIRALITY_SET : ACT_NONE;
        case TOOL_FUSE:
            // preset_bond, which the Rotate Bond tool also reads, decides the phase: while it is
            // -1 the two fuse bonds are asked for in turn, and once it is set button 1 turns the
            // fused part instead.
            if (bd->preset_bond == -1 && bd->fusion[0].fuse_bond == -1) return ACT_FUSE_FIRST;
            if (bd->preset_bond == -1 && bd->fusion[1].fuse_bond == -1) return ACT_FUSE;
            if (b == 1 && bd->preset_bond != -1) return ACT_TURN_FUSED;
            return b == 1 ? ACT_FUSE : ACT_NONE;
        case TOOL_REORIENT:
            if (bd->orient_atom == -1) return ACT_PICK_ANCHOR;
            return b == 1 ? ACT_REORIENT : ACT_NONE;
        case TOOL_REPLACE:
            return cls < 2 ? ACT_REFUSED : ACT_REPLACE;
        case TOOL_ADD_VALENCE:
            // Shares orient_atom with the Reorient tool: unset it means add a valence, set it
            // means button 1 reorients about what was added.
            if (bd->orient_atom == -1) return ACT_ADD_VALENCE;
            return b == 1 ? ACT_REORIENT : ACT_NONE;
        case TOOL_INFO:
        case TOOL_BREAK_BOND:
        case TOOL_CENTER_ATOM:
        case TOOL_DRAW_PLANE:
        case TOOL_SNAP_PLANE:
        case TOOL_DELETE_VALENCE:
        case TOOL_BOND_ORDER:
        case TOOL_SELECT_SEGMENT:
        case TOOL_MOVE_TO:
            // Returning the tool as the action works only because these tools and their actions
            // have equal numbers, such as 11 for Break Bond; renumbering one enum means
            // renumbering the other.
            return b == 1 ? tool : ACT_NONE;
        default:
            return ACT_NONE;
    }
}

}  // namespace

int resolve_buttons(const builder_event *ev, int *shift, int *control, int *double_press)
{
    *shift = *control = *double_press = 0;
    // The three outputs are already zeroed here, so a caller may read them even after a null
    // event.
    if (!ev) return 0;
    *shift = (ev->state & BEV_SHIFT) ? 1 : 0;
    *control = (ev->state & BEV_CONTROL) ? 1 : 0;
    *double_press = ev->kind == BEV_DOUBLE_PRESS;
    switch (ev->kind) {
        case BEV_PRESS:
        case BEV_RELEASE:
            return ev->button;
        case BEV_MOTION:
            // Held buttons are tested from the lowest up, so state 20 (buttons 1 and 3) gives 1.
            if (ev->state & BEV_BUTTON1) return 1;
            if (ev->state & BEV_BUTTON2) return 2;
            if (ev->state & BEV_BUTTON3) return 3;
            return 0;
        default:
            return 0;
    }
}

int flick_test(const builder_event *ev, const flick_state *fs)
{
    if (!ev || !fs || ev->kind != BEV_MOTION) return 0;
    if (ev->state & (BEV_SHIFT | BEV_CONTROL)) return 0;
    if (fs->free_spin) return 0;
    // Equal seconds let the microseconds alone give the delay; a motion in the next second is no
    // flick, however soon it comes.
    if (ev->sec != fs->release_sec) return 0;
    long du = ev->usec - fs->release_usec;
    if (du < 0 || du > 99999) return 0;
    float dx = (float)(ev->x - fs->release_x), dy = (float)(ev->y - fs->release_y);
    // The limit is strict: an offset of 120 by 160 pixels is exactly 200 and does not count.
    return std::sqrt(dx * dx + dy * dy) > 200.0f;
}

int current_action(const builder_event *ev, bmodel *m, int pick, const flick_state *fs)
{
    // The helpers read m->build without a test of their own and rely on this one.
    if (!ev || !m || !m->build) return ACT_NONE;
    int shift, control, dbl;
    int b = resolve_buttons(ev, &shift, &control, &dbl);
    build *bd = m->build;
    // Clearing comes before selection_is below, so the pick is classed against the state after the
    // double press.
    if (dbl && !shift) deselect_all(m);
    int tool = bd->tool;
    // Unset before other_tool reads it, so the same double press already returns ACT_PICK_ANCHOR
    // or ACT_ADD_VALENCE.
    if (dbl && (tool == TOOL_REORIENT || tool == TOOL_ADD_VALENCE)) bd->orient_atom = -1;
    int cls = selection_is(m, pick);
    if (tool == TOOL_DEFAULT) return default_tool(ev, m, cls, pick, b, shift, control, fs);
    if (tool == TOOL_ZOOM_BOX) {
        // Tested before the button, since a double press has button 0 and would pass for a zoom
        // box.
        if (dbl) return ACT_ZOOM_OUT;
        if (b == 1 || b == 0) return ACT_ZOOM_BOX;
        return b == 2 ? ACT_ZOOM : ACT_NONE;
    }
    if (tool == TOOL_HIDE) {
        if (dbl) return ACT_SHOW_ALL;
        return (b == 0 || b == 1) ? ACT_HIDE : ACT_NONE;
    }
    // Leaves other_tool only buttons 0 and 1, so its tests for button 1 tell a press, release or
    // drag from plain motion and double presses.
    if (b == 2 || b == 3) return ACT_NONE;
    return other_tool(m, tool, cls, pick, b, shift, dbl);
}

const char *mouse_edit_name(int kind)
{
    static const struct {
        int kind;
        const char *name;
    } names[] = {{ACT_INSERT, "Insert"},
                 {ACT_MOVE, "Move"},
                 {ACT_BOND_LENGTH, "Bond Length"},
                 {ACT_BOND_TORSION, "Bond Torsion"},
                 {ACT_ROTATE_BOND, "Bond Rotate"},
                 {ACT_BREAK_BOND, "Bond Break"},
                 {ACT_FUSE, "Fuse Bonds"},
                 {ACT_CENTER_ATOM, "Center on Atom"},
                 {ACT_REORIENT, "Reorient"},
                 {ACT_REPLACE, "Replace"},
                 {TOOL_ADD_VALENCE, "Add Valence"},
                 {ACT_DELETE_VALENCE, "Delete Valence"},
                 {ACT_BOND_ORDER, "Bond Order"},
                 {ACT_MOVE_TO, "Move to Coordinates"},
                 {ACT_CONNECT, "Connect"},
                 {ACT_ATTACH, "Attach"},
                 {ACT_CHANGE_CHIRALITY, "Change Chirality"}};
    for (const auto &n : names)
        if (n.kind == kind) return n.name;
    // Null sends action_name (undo.cpp) on to its own table of menu and toolbar commands.
    return nullptr;
}

double drag_amount(double y, double y_prev, double height, int shift)
{
    if (height <= 0) return 0.0;
    // The share of the height moved, taken as degrees: 50 rows of 500 give 0.1 degree, which Shift
    // keeps and the factor 400 turns into 40 degrees (about 0.698 radians).
    double a = (y - y_prev) / height * DEG;
    return shift ? a : a * 400.0;
}

// Rows give v and columns give u, each with its own guard against an area without size. Moving 100
// pixels across a width of 800 makes u 50 degrees, about 0.873 radians.
void reorient_amounts(double x, double x_prev, double y, double y_prev, double width, double height,
                      double *u, double *v)
{
    *v = height > 0 ? (y - y_prev) / height * 400.0 * DEG : 0.0;
    *u = width > 0 ? (x - x_prev) / width * 400.0 * DEG : 0.0;
}

}  // namespace velmol
