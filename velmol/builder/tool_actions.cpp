// Builder tool actions: event decoding, action codes and undo names.
#include "tool_actions.h"

#include "topology.h"

#include <cmath>
#include <cstdio>

namespace velmol {

using namespace velmol;

namespace {

const double DEG = 0.017453292519943295;

// Tool 3 and the Default tool with button 3.
int add_rule(const bmodel *m, int cls, int pick)
{
    int pressed = m->build->picked;
    if (cls <= 2) return (cls == 0 && pressed == -1) ? 3 : 29;
    return (pressed != -1 && pressed != pick) ? 31 : 32;
}

int default_tool(const builder_event *ev, const bmodel *m, int cls, int pick, int b, int shift,
                 int control, const flick_state *fs)
{
    switch (b) {
    case 1:
        if (shift) return control ? 2 : 33;
        return control ? 27 : 30;
    case 2:
        if (!shift) return control ? 4 : 22;
        return control ? -1 : 5;
    case 3:
        return add_rule(m, cls, pick);
    default:
        if (ev->kind == BEV_MOTION && fs && flick_test(ev, fs)) return 54;
        return (cls == 3 || cls == 4) ? 32 : -1;
    }
}

int other_tool(const bmodel *m, int tool, int cls, int pick, int b, int shift, int dbl)
{
    const build *bd = m->build;
    const tool_slots &t = bd->tool_slots;
    switch (tool) {
    case TOOL_ADD: return add_rule(m, cls, pick);
    case TOOL_MOVE: return bd->move_mode == 0 ? 4 : 25;
    case TOOL_SELECT: return bd->select_mode == 0 ? 5 : 24;
    case TOOL_BOND_LENGTH:
        if (dbl && shift) return 44;
        if (t.len_bond == -1) return 43;
        return b == 1 ? 7 : -1;
    case TOOL_BOND_ANGLE:
        if (t.angle_bonds[0] == -1) return 45;
        if (t.angle_bonds[1] == -1) return 46;
        return b == 1 ? 8 : -1;
    case TOOL_BOND_TORSION:
        if (t.torsion_bonds[0] == -1) return 47;
        if (t.torsion_bonds[1] == -1) return 48;
        if (t.torsion_bonds[2] == -1) return 49;
        return b == 1 ? 9 : -1;
    case TOOL_ROTATE_BOND:
        if (dbl && shift) return 50;
        if (bd->preset_bond == -1) return 51;
        return b == 1 ? 10 : -1;
    case TOOL_CHIRALITY:
        if (bd->chiral_bonds[0] == -1) return 52;
        if (bd->chiral_bonds[1] == -1) return 53;
        return b == 1 ? 12 : -1;
    case TOOL_FUSE:
        if (bd->preset_bond == -1 && bd->fusion[0].fuse_bond == -1) return 40;
        if (bd->preset_bond == -1 && bd->fusion[1].fuse_bond == -1) return 13;
        if (b == 1 && bd->preset_bond != -1) return 42;
        return b == 1 ? 13 : -1;
    case TOOL_REORIENT:
        if (bd->orient_atom == -1) return 38;
        return b == 1 ? 15 : -1;
    case TOOL_REPLACE: return cls < 2 ? 29 : 18;
    case TOOL_ADD_VALENCE:
        if (bd->orient_atom == -1) return 39;
        return b == 1 ? 15 : -1;
    case TOOL_INFO: case TOOL_BREAK_BOND: case TOOL_CENTER_ATOM: case TOOL_DRAW_PLANE:
    case TOOL_SNAP_PLANE: case TOOL_DELETE_VALENCE: case TOOL_BOND_ORDER:
    case TOOL_SELECT_SEGMENT: case TOOL_MOVE_TO:
        return b == 1 ? tool : -1;
    default: return -1;
    }
}

} // namespace

int resolve_buttons(const builder_event *ev, int *shift, int *control, int *double_press)
{
    *shift = *control = *double_press = 0;
    if (!ev) return 0;
    *shift = (ev->state & BEV_SHIFT) ? 1 : 0;
    *control = (ev->state & BEV_CONTROL) ? 1 : 0;
    *double_press = ev->kind == BEV_DOUBLE_PRESS;
    switch (ev->kind) {
    case BEV_PRESS:
    case BEV_RELEASE: return ev->button;
    case BEV_MOTION:
        if (ev->state & BEV_BUTTON1) return 1;
        if (ev->state & BEV_BUTTON2) return 2;
        if (ev->state & BEV_BUTTON3) return 3;
        return 0;
    default: return 0;
    }
}

int flick_test(const builder_event *ev, const flick_state *fs)
{
    if (!ev || !fs || ev->kind != BEV_MOTION) return 0;
    if (ev->state & (BEV_SHIFT | BEV_CONTROL)) return 0;
    if (fs->free_spin) return 0;
    if (ev->sec != fs->release_sec) return 0;
    long du = ev->usec - fs->release_usec;
    if (du < 0 || du > 99999) return 0;
    float dx = (float)(ev->x - fs->release_x), dy = (float)(ev->y - fs->release_y);
    return std::sqrt(dx * dx + dy * dy) > 200.0f;
}

int current_action(const builder_event *ev, bmodel *m, int pick, const flick_state *fs)
{
    if (!ev || !m || !m->build) return -1;
    int shift, control, dbl;
    int b = resolve_buttons(ev, &shift, &control, &dbl);
    build *bd = m->build;
    if (dbl && !shift) deselect_all(m);
    int tool = bd->tool;
    if (dbl && (tool == TOOL_REORIENT || tool == TOOL_ADD_VALENCE)) bd->orient_atom = -1;
    int cls = selection_is(m, pick);
    if (tool == TOOL_DEFAULT) return default_tool(ev, m, cls, pick, b, shift, control, fs);
    if (tool == TOOL_ZOOM_BOX) {
        if (dbl) return 23;
        if (b == 1 || b == 0) return 1;
        return b == 2 ? 22 : -1;
    }
    if (tool == TOOL_HIDE) {
        if (dbl) return 26;
        return (b == 0 || b == 1) ? 6 : -1;
    }
    if (b == 2 || b == 3) return -1;
    return other_tool(m, tool, cls, pick, b, shift, dbl);
}

void action_name(int kind, char *buf)
{
    static const struct { int kind; const char *name; } names[] = {
        {3, "Insert"}, {4, "Move"}, {7, "Bond Length"}, {9, "Bond Torsion"},
        {10, "Bond Rotate"}, {11, "Bond Break"}, {13, "Fuse Bonds"}, {14, "Center on Atom"},
        {15, "Reorient"}, {18, "Replace"}, {19, "Add Valence"}, {20, "Delete Valence"},
        {21, "Bond Order"}, {25, "Move to Coordinates"}, {31, "Connect"}, {32, "Attach"},
        {53, "Change Chirality"}, {100, "Hydrogen Fill"}, {101, "Optimize"},
        {103, "Center All"}, {109, "Cut"}, {110, "Paste"}, {127, "Superimose"},
        {202, "Symmetry"}, {203, "Constrained Optimization"}};
    const char *name = "Undefined";
    for (const auto &n : names)
        if (n.kind == kind) name = n.name;
    snprintf(buf, 25, "%s", name);
}

double drag_amount(double y, double y_prev, double height, int shift)
{
    if (height <= 0) return 0.0;
    double a = (y - y_prev) / height * DEG;
    return shift ? a : a * 400.0;
}

void reorient_amounts(double x, double x_prev, double y, double y_prev, double width,
                      double height, double *u, double *v)
{
    *v = height > 0 ? (y - y_prev) / height * 400.0 * DEG : 0.0;
    *u = width > 0 ? (x - x_prev) / width * 400.0 * DEG : 0.0;
}

} // namespace velmol
