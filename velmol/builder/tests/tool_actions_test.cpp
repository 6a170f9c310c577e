// Decoding of builder mouse events into action codes, drag amounts and the
// undo names of the action kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "velmol/core/records.h"
#include "velmol/builder/tool_actions.h"
#include "velmol/builder/undo.h"

using namespace velmol;

namespace {

// Checks how a mouse event, the picked item and the tool state in m->build become an action code,
// with -1 for no action. Model supplies a small molecule and ev() an event; the table tests pass
// their rows to current_action, and later steps change the build fields a tool looks at and ask
// again. State in build carries over between calls, and current_action can write to it itself, so
// the order of the calls matters. The closing tests check the drag arithmetic and the undo names,
// which need no molecule.
struct Model {
    bmodel *m;
    // Atoms 0-1-2 in a chain plus a terminal 3 on 1: atom 0 and 2 and 3 are
    // terminal, atom 1 is not; bond k is pick 4 + k.
    Model()
    {
        m = create_empty_bmodel();
        for (int i = 0; i < 4; ++i) model_add_atom(m, 5, i, 0, 0);
        model_add_bond(m, 0, 1, 0);
        model_add_bond(m, 1, 2, 0);
        model_add_bond(m, 1, 3, 0);
    }
    ~Model() { destroy_bmodel(m); }
};

// Position and time are fixed at (100, 100) and 1000.5 s, so a test that depends on either must
// overwrite them, as FlickTest does. A motion event takes button 0 and names the held buttons in
// state instead.
builder_event ev(int kind, int button, int state = 0)
{
    builder_event e;
    e.kind = kind;
    e.button = button;
    e.state = state;
    e.x = e.y = 100;
    e.sec = 1000;
    e.usec = 500000;
    return e;
}

// Picks count atoms first, so with four atoms BOND = 4 is bond 0, between atoms 0 and 1. Adding an
// atom to Model would turn pick 4 into an atom and break the cases that use BOND.
const int NOTHING = -1, BOND = 4, INNER = 1, TERMINAL = 0, OTHER_TERMINAL = 2;

}  // namespace

TEST(ToolActions, ResolveButtons)
{
    int s, c, d;
    // The outputs are separate flags for shift, control and double press; the button is the return
    // value.
    builder_event e = ev(BEV_PRESS, 2, BEV_SHIFT);
    EXPECT_EQ(resolve_buttons(&e, &s, &c, &d), 2);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(d, 0);
    // A motion event has no button of its own, so the held button comes from the state mask. With
    // 2 and 3 both held, 2 wins.
    e = ev(BEV_MOTION, 0, BEV_BUTTON3 | BEV_BUTTON2 | BEV_CONTROL);
    EXPECT_EQ(resolve_buttons(&e, &s, &c, &d), 2);
    EXPECT_EQ(c, 1);
    e = ev(BEV_MOTION, 0, 0);
    EXPECT_EQ(resolve_buttons(&e, &s, &c, &d), 0);
    // A double press is reported through d alone: the returned button is 0 even though button 1
    // was pressed.
    e = ev(BEV_DOUBLE_PRESS, 1, 0);
    EXPECT_EQ(resolve_buttons(&e, &s, &c, &d), 0);
    EXPECT_EQ(d, 1);
}

TEST(ToolActions, DefaultToolTable)
{
    Model t;
    // The tool stays as create_empty_bmodel left it. The first three rows differ in modifiers
    // alone: shift with control gives 2, not the 33 of shift or the 27 of control, so the pair has
    // to be tested before either single key. Button 2 with both keys has no action.
    struct {
        int kind, button, state, pick, code;
    } cases[] = {
        {BEV_PRESS, 1, BEV_SHIFT | BEV_CONTROL, NOTHING, 2},
        {BEV_PRESS, 1, BEV_SHIFT, NOTHING, 33},
        {BEV_PRESS, 1, BEV_CONTROL, NOTHING, 27},
        {BEV_PRESS, 1, 0, NOTHING, 30},
        {BEV_PRESS, 2, BEV_CONTROL, NOTHING, 4},
        {BEV_PRESS, 2, 0, NOTHING, 22},
        {BEV_PRESS, 2, BEV_SHIFT, NOTHING, 5},
        {BEV_PRESS, 2, BEV_SHIFT | BEV_CONTROL, NOTHING, -1},
        // button 3: the Add rule
        {BEV_PRESS, 3, 0, NOTHING, 3},
        {BEV_PRESS, 3, BEV_SHIFT, BOND, 29},
        {BEV_PRESS, 3, 0, INNER, 29},
        {BEV_PRESS, 3, 0, TERMINAL, 32},
        // motion without a button over a terminal atom: attach hover
        {BEV_MOTION, 0, 0, TERMINAL, 32},
        {BEV_MOTION, 0, 0, INNER, -1},
        {BEV_MOTION, 0, 0, NOTHING, -1},
        {BEV_MOTION, 0, BEV_BUTTON1, NOTHING, 30},
    };
    for (const auto &c : cases) {
        // Nothing is recorded as picked in build during this loop, so the pick argument alone
        // decides between the button 3 codes: 3 over empty space, 29 over a bond or inner atom, 32
        // over a terminal atom.
        builder_event e = ev(c.kind, c.button, c.state);
        EXPECT_EQ(current_action(&e, t.m, c.pick, nullptr), c.code)
            << "kind " << c.kind << " button " << c.button << " state " << c.state << " pick " << c.pick;
    }
    // A press on a terminal atom recorded: another terminal atom connects.
    t.m->build->picked = TERMINAL;
    // With atom 0 recorded as the press, the release depends on both ends: atom 2 gives 31, atom 0
    // itself gives 32, and empty space gives 29, where a press there without a record gave 3.
    builder_event e = ev(BEV_RELEASE, 3);
    EXPECT_EQ(current_action(&e, t.m, OTHER_TERMINAL, nullptr), 31);
    EXPECT_EQ(current_action(&e, t.m, TERMINAL, nullptr), 32);
    EXPECT_EQ(current_action(&e, t.m, NOTHING, nullptr), 29);
}

TEST(ToolActions, OtherToolsTable)
{
    Model t;
    build *b = t.m->build;
    // These rows run with nothing picked and no bonds or atoms chosen for the tools, so they give
    // each tool's first step. The later steps, which need filled slots, follow below the loop.
    struct {
        int tool;
        int kind, button, state;
        int code;
    } cases[] = {
        {TOOL_ZOOM_BOX, BEV_DOUBLE_PRESS, 1, 0, 23},
        {TOOL_ZOOM_BOX, BEV_PRESS, 1, 0, 1},
        {TOOL_ZOOM_BOX, BEV_PRESS, 2, 0, 22},
        {TOOL_ZOOM_BOX, BEV_MOTION, 0, 0, 1},
        {TOOL_ZOOM_BOX, BEV_PRESS, 3, 0, -1},
        {TOOL_HIDE, BEV_DOUBLE_PRESS, 1, 0, 26},
        {TOOL_HIDE, BEV_PRESS, 1, 0, 6},
        {TOOL_HIDE, BEV_PRESS, 2, 0, -1},
        {TOOL_ADD, BEV_PRESS, 1, 0, 3},
        {TOOL_ADD, BEV_PRESS, 2, 0, -1},
        {TOOL_MOVE, BEV_PRESS, 1, 0, 4},
        {TOOL_SELECT, BEV_PRESS, 1, 0, 5},
        {TOOL_BOND_LENGTH, BEV_PRESS, 1, 0, 43},
        {TOOL_BOND_LENGTH, BEV_DOUBLE_PRESS, 1, BEV_SHIFT, 44},
        {TOOL_BOND_ANGLE, BEV_PRESS, 1, 0, 45},
        {TOOL_BOND_TORSION, BEV_PRESS, 1, 0, 47},
        {TOOL_ROTATE_BOND, BEV_PRESS, 1, 0, 51},
        {TOOL_ROTATE_BOND, BEV_DOUBLE_PRESS, 1, BEV_SHIFT, 50},
        {TOOL_CHIRALITY, BEV_PRESS, 1, 0, 52},
        {TOOL_FUSE, BEV_PRESS, 1, 0, 40},
        {TOOL_REORIENT, BEV_PRESS, 1, 0, 38},
        {TOOL_ADD_VALENCE, BEV_PRESS, 1, 0, 39},
        {TOOL_INFO, BEV_PRESS, 1, 0, 2},
        {TOOL_INFO, BEV_MOTION, 0, 0, -1},
        {TOOL_BREAK_BOND, BEV_PRESS, 1, 0, 11},
        {TOOL_CENTER_ATOM, BEV_PRESS, 1, 0, 14},
        {TOOL_DRAW_PLANE, BEV_PRESS, 1, 0, 16},
        {TOOL_SNAP_PLANE, BEV_PRESS, 1, 0, 17},
        {TOOL_DELETE_VALENCE, BEV_PRESS, 1, 0, 20},
        {TOOL_BOND_ORDER, BEV_PRESS, 1, 0, 21},
        {TOOL_SELECT_SEGMENT, BEV_PRESS, 1, 0, 24},
        {TOOL_MOVE_TO, BEV_PRESS, 1, 0, 25},
        {22, BEV_PRESS, 1, 0, -1},
        {23, BEV_PRESS, 1, 0, -1},
    };
    for (const auto &c : cases) {
        // One model serves the whole table, so a row must set the tool before asking. The last two
        // rows use bare numbers for tools that have no action on a button 1 press.
        b->tool = c.tool;
        builder_event e = ev(c.kind, c.button, c.state);
        EXPECT_EQ(current_action(&e, t.m, NOTHING, nullptr), c.code) << "tool " << c.tool;
    }
    // Variants and the pick state of the measuring tools.
    builder_event press = ev(BEV_PRESS, 1), motion = ev(BEV_MOTION, 0);
    b->tool = TOOL_MOVE;
    // The mode fields redirect a tool to another tool's code: the move tool now gives the 25 of
    // TOOL_MOVE_TO instead of 4, and the select tool below gives the 24 of TOOL_SELECT_SEGMENT
    // instead of 5.
    b->move_mode = 1;
    EXPECT_EQ(current_action(&press, t.m, NOTHING, nullptr), 25);
    b->tool = TOOL_SELECT;
    b->select_mode = 1;
    EXPECT_EQ(current_action(&press, t.m, NOTHING, nullptr), 24);
    b->tool = TOOL_BOND_LENGTH;
    // A slot of -1 means no bond chosen, so bond number 0 counts as filled. That moves the press
    // from 43, the choosing step, to 7, the change of length.
    b->tool_slots.len_bond = 0;
    EXPECT_EQ(current_action(&press, t.m, BOND, nullptr), 7);
    EXPECT_EQ(current_action(&motion, t.m, BOND, nullptr), -1);
    b->tool = TOOL_BOND_ANGLE;
    // The angle tool needs two bonds and so passes through three codes: 45 with none, 46 with one,
    // 8 with both.
    b->tool_slots.angle_bonds[0] = 0;
    EXPECT_EQ(current_action(&press, t.m, BOND, nullptr), 46);
    b->tool_slots.angle_bonds[1] = 1;
    EXPECT_EQ(current_action(&press, t.m, BOND, nullptr), 8);
    b->tool = TOOL_BOND_TORSION;
    // Torsion takes three bonds, one code per filled slot: 47, 48, 49 and then 9.
    b->tool_slots.torsion_bonds[0] = 0;
    EXPECT_EQ(current_action(&press, t.m, BOND, nullptr), 48);
    b->tool_slots.torsion_bonds[1] = 1;
    EXPECT_EQ(current_action(&press, t.m, BOND, nullptr), 49);
    b->tool_slots.torsion_bonds[2] = 2;
    EXPECT_EQ(current_action(&press, t.m, BOND, nullptr), 9);
    b->tool = TOOL_ROTATE_BOND;
    b->preset_bond = 1;
    EXPECT_EQ(current_action(&press, t.m, BOND, nullptr), 10);
    // preset_bond is still 1 from the rotate step above, and that is what gives 42 here instead of
    // the 40 of an unused fuse tool.
    b->tool = TOOL_FUSE;
    EXPECT_EQ(current_action(&press, t.m, BOND, nullptr), 42);
    // The turn of the fused part is a button-1 drag only.
    EXPECT_EQ(current_action(&motion, t.m, BOND, nullptr), -1);
    b->preset_bond = -1;
    // With preset_bond cleared again, a first fuse bond alone leads to 13.
    b->fusion[0].fuse_bond = 0;
    EXPECT_EQ(current_action(&press, t.m, BOND, nullptr), 13);
    b->tool = TOOL_CHIRALITY;
    b->chiral_bonds[0] = 0;
    EXPECT_EQ(current_action(&press, t.m, BOND, nullptr), 53);
    b->chiral_bonds[1] = 1;
    EXPECT_EQ(current_action(&press, t.m, BOND, nullptr), 12);
    // Replacing needs an atom: both kinds of atom give 18, while a bond or empty space falls back
    // to 29.
    b->tool = TOOL_REPLACE;
    EXPECT_EQ(current_action(&press, t.m, BOND, nullptr), 29);
    EXPECT_EQ(current_action(&press, t.m, NOTHING, nullptr), 29);
    EXPECT_EQ(current_action(&press, t.m, INNER, nullptr), 18);
    EXPECT_EQ(current_action(&press, t.m, TERMINAL, nullptr), 18);
    b->tool = TOOL_REORIENT;
    // An anchor atom turns the press into 15 for this tool, and for the add valence tool below, in
    // place of their 38 and 39.
    b->orient_atom = 1;
    EXPECT_EQ(current_action(&press, t.m, NOTHING, nullptr), 15);
    b->tool = TOOL_ADD_VALENCE;
    EXPECT_EQ(current_action(&press, t.m, NOTHING, nullptr), 15);
    // A double press unsets the anchor first.
    builder_event dbl = ev(BEV_DOUBLE_PRESS, 1, BEV_SHIFT);
    EXPECT_EQ(current_action(&dbl, t.m, NOTHING, nullptr), 39);
    // current_action is more than a lookup: asking for the code has already changed build.
    EXPECT_EQ(b->orient_atom, -1);
}

TEST(ToolActions, DoublePressWithoutShiftClearsTheSelection)
{
    Model t;
    build *b = t.m->build;
    b->tool = TOOL_BOND_LENGTH;
    b->sel_full[2] = 1;
    b->tool_slots.len_bond = 1;
    // The shifted press has to come first, because the plain one wipes the selection and the slot
    // that the first checks rely on.
    builder_event shifted = ev(BEV_DOUBLE_PRESS, 1, BEV_SHIFT);
    EXPECT_EQ(current_action(&shifted, t.m, BOND, nullptr), 44);
    EXPECT_EQ(b->sel_full[2], 1);
    builder_event plain = ev(BEV_DOUBLE_PRESS, 1, 0);
    // The bond is gone with the selection; the release picks it anew.
    EXPECT_EQ(current_action(&plain, t.m, BOND, nullptr), 43);
    EXPECT_EQ(b->sel_full[2], 0);
    EXPECT_EQ(b->tool_slots.len_bond, -1);
}

TEST(ToolActions, FlickTest)
{
    Model t;
    // The release lies at x = 0 and 1000.4 s, so a row's x is the distance in pixels and usec -
    // 400000 the delay. No other test passes a flick_state, and a bare motion over nothing gives
    // -1 there, so 54 can come only from the flick.
    flick_state fs;
    fs.release_x = 0;
    fs.release_y = 0;
    fs.release_sec = 1000;
    fs.release_usec = 400000;
    fs.free_spin = 0;
    struct {
        double x;
        long sec, usec;
        int state, spin;
        int code;
    } cases[] = {
        {250, 1000, 450000, 0, 0, 54},  // 50 ms, 250 px
        {150, 1000, 450000, 0, 0, -1},  // too short a way
        {250, 1000, 550000, 0, 0, -1},  // 150 ms after the release
        {250, 1001, 10000, 0, 0, -1},   // in the next second
        {250, 1000, 450000, BEV_SHIFT, 0, -1}, {250, 1000, 450000, BEV_CONTROL, 0, -1},
        {250, 1000, 450000, 0, 1, -1},  // a spin runs already
        {250, 1000, 399999, 0, 0, -1},  // before the release
    };
    for (const auto &c : cases) {
        builder_event e = ev(BEV_MOTION, 0, c.state);
        e.x = c.x;
        e.y = 0;
        e.sec = c.sec;
        e.usec = c.usec;
        // Set anew for each row, so the running spin of one row does not block the next.
        fs.free_spin = c.spin;
        EXPECT_EQ(current_action(&e, t.m, NOTHING, &fs), c.code) << c.x << " " << c.usec;
    }
}

TEST(ToolActions, DragAmounts)
{
    // One degree in radians. A normal drag across the full 500 pixels is 400 degrees, so 10 pixels
    // give 10 / 500 * 400 = 8 degrees; with the last argument 1 the factor 400 drops out and 0.02
    // degrees remain.
    const double deg = 0.017453292519943295;
    EXPECT_DOUBLE_EQ(drag_amount(110, 100, 500, 0), 10.0 / 500 * deg * 400);
    EXPECT_DOUBLE_EQ(drag_amount(110, 100, 500, 1), 10.0 / 500 * deg);
    EXPECT_DOUBLE_EQ(drag_amount(110, 100, 500, 0) / drag_amount(110, 100, 500, 1), 400.0);
    double u, v;
    // Each direction is scaled by its own window size: 20 of 400 pixels give 20 degrees, and -10
    // of 500 give -8, with the sign following the direction of the drag.
    reorient_amounts(120, 100, 90, 100, 400, 500, &u, &v);
    EXPECT_DOUBLE_EQ(u, 20.0 / 400 * 400 * deg);
    EXPECT_DOUBLE_EQ(v, -10.0 / 500 * 400 * deg);
}

TEST(ToolActions, UndoNames)
{
    // Kinds without a name of their own, among them 0, negative and very large ones, must give
    // "Undefined" and not leave the buffer untouched.
    struct {
        int kind;
        const char *name;
    } cases[] = {{3, "Insert"},
                 {4, "Move"},
                 {7, "Bond Length"},
                 {8, "Undefined"},
                 {9, "Bond Torsion"},
                 {10, "Bond Rotate"},
                 {11, "Bond Break"},
                 {13, "Fuse Bonds"},
                 {14, "Center on Atom"},
                 {15, "Reorient"},
                 {17, "Undefined"},
                 {18, "Replace"},
                 {19, "Add Valence"},
                 {20, "Delete Valence"},
                 {21, "Bond Order"},
                 {25, "Move to Coordinates"},
                 {31, "Connect"},
                 {32, "Attach"},
                 {53, "Change Chirality"},
                 {100, "Hydrogen Fill"},
                 {101, "Optimize"},
                 {103, "Center All"},
                 {109, "Cut"},
                 {110, "Paste"},
                 {127, "Superimose"},
                 {202, "Symmetry"},
                 {203, "Constrained Optimization"},
                 {0, "Undefined"},
                 {-1, "Undefined"},
                 {9999, "Undefined"}};
    for (const auto &c : cases) {
        // 24 characters and the terminator. "Constrained Optimization" is exactly 24 long, so a
        // longer name would need larger buffers in the callers too.
        char buf[25];
        // The fill leaves no zero byte in the buffer, so a name written without its terminator
        // cannot pass by luck.
        memset(buf, 'x', sizeof buf);
        action_name(c.kind, buf);
        EXPECT_STREQ(buf, c.name) << c.kind;
        EXPECT_LE(strlen(buf), 24u);
    }
}
