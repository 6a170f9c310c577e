// The builder window's toolbars, tool popups, info text, option windows,
// view modes, capture and box pick, driven in-process: popup items
// activated, clicks and drags at pixels this test projects itself, measures
// computed here from the coordinates, captures read back pixel by pixel.
// Not every shared helper is used here.
#pragma GCC diagnostic ignored "-Wunused-function"
#include "velmol/builder/gtk/tests/builder_gui_util.h"

#include <algorithm>
#include <fstream>
#include <functional>

#include "velmol/core/build_files.h"
#include "velmol/builder/clipboard.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/builder/gtk/builder_ui.h"
#include "velmol/builder/gtk/builder_win.h"
#include "velmol/builder/gtk/builder_palettes.h"
#include "velmol/core/gtk/tests/typed_keys.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/file_chooser.h"
#include "velmol/core/message.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/builder/selection.h"
#include "velmol/core/topology.h"
#include "velmol/core/typing.h"

namespace {

// A chain C0-C1-C2-C3 with an oxygen on C0 and a nitrogen on C3 (bohr),
// written as a build file and opened in the window.
const double chain[6][3] = {{-4.4, -1.2, 0.2}, {-1.5, -1.0, -0.3}, {-0.4, 1.7, 0.1},
                            {2.4, 2.1, 1.5},   {-5.6, 1.1, 0.4},   {3.8, -0.3, 1.9}};
// Element indices run one below the atomic number: 5 is carbon, 6 nitrogen and 7 oxygen, as the
// mass test's weights for 5 and 6 also show. Entry i belongs to row i of chain, so atom 4 is the
// oxygen and atom 5 the nitrogen.
const int chain_elements[6] = {5, 5, 5, 5, 7, 6};

// The full path that the next file dialog is to be answered with. Empty means the dialog is
// cancelled. TearDown clears it, so one test's answer cannot leak into the next.
std::string chooser_answer;
// Stands in for the user in file dialogs while ui_fixture has it installed. It splits
// chooser_answer at the last slash, so "/tmp/a/shot.jpg" becomes folder "/tmp/a" and name
// "shot.jpg", and sets the two separately. The path must therefore contain a slash and name a file
// that need not exist yet.
int run_chooser(GtkWidget *dialog, void *)
{
    if (chooser_answer.empty()) return GTK_RESPONSE_CANCEL;
    GtkFileChooser *fc = GTK_FILE_CHOOSER(dialog);
    std::string dir = chooser_answer.substr(0, chooser_answer.rfind('/'));
    std::string name = chooser_answer.substr(chooser_answer.rfind('/') + 1);
    gtk_file_chooser_set_current_folder(fc, dir.c_str());
    gtk_file_chooser_set_current_name(fc, name.c_str());
    // The chooser changes folder asynchronously: wait until it names the
    // answer (a loaded machine takes longer than any fixed number of turns).
    bool there = loop_until(
        [&] {
            // The chooser hands out a newly allocated string, or null while it has no name to
            // give, so the result is tested before the comparison and freed on each poll.
            gchar *f = gtk_file_chooser_get_filename(fc);
            bool same = f && chooser_answer == f;
            g_free(f);
            return same;
        },
        60);
    // If the chooser never names the wanted path within the time limit, the dialog is cancelled.
    // The caller then finds no file, rather than one saved under some other name or folder.
    return there ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL;
}

// Straight-line distance in the unit of the inputs. Atom coordinates are in bohr here, so callers
// that compare with shown text multiply the result by BOHR to get Angstrom.
double dist(const double *p, const double *q)
{
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                     (p[2] - q[2]) * (p[2] - q[2]));
}

// Angle at the middle point b, in degrees from 0 to 180, from the dot product of the two arms b-a
// and b-c. Both arms need a length above zero, since the product of their lengths is the divisor.
double angle_deg(const double *a, const double *b, const double *c)
{
    double u[3], v[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = a[k] - b[k];
        v[k] = c[k] - b[k];
    }
    double d = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    return std::acos(d / (std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) *
                          std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]))) *
           180 / M_PI;
}

// Signed torsion about the axis p1-p2, in degrees from -180 to 180. The two outer arms are
// flattened onto the plane across the axis, and the angle between what is left is taken: 0 when p0
// and p3 lie on the same side, 180 when they lie opposite. Callers compare absolute values, so the
// sign convention does not have to match the program's.
double torsion_deg(const double *p0, const double *p1, const double *p2, const double *p3)
{
    double b0[3], b1[3], b2[3];
    for (int k = 0; k < 3; ++k) {
        b0[k] = p0[k] - p1[k];
        b1[k] = p2[k] - p1[k];
        b2[k] = p3[k] - p2[k];
    }
    // The axis must have length one before the next step: only then are d0 and d2 the lengths of
    // the outer arms along it, and subtracting d0 * b1 and d2 * b1 leaves exactly the parts across
    // it.
    double l = std::sqrt(b1[0] * b1[0] + b1[1] * b1[1] + b1[2] * b1[2]);
    for (double &x : b1) x /= l;
    double d0 = b0[0] * b1[0] + b0[1] * b1[1] + b0[2] * b1[2],
           d2 = b2[0] * b1[0] + b2[1] * b1[1] + b2[2] * b1[2];
    double v[3], w[3], m[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = b0[k] - d0 * b1[k];
        w[k] = b2[k] - d2 * b1[k];
    }
    // m is the cross product of the unit axis and v, so it is as long as v and at right angles to
    // it. The products m.w and v.w are then the sine and cosine of the torsion times the same
    // factor, which atan2 does not care about.
    m[0] = b1[1] * v[2] - b1[2] * v[1];
    m[1] = b1[2] * v[0] - b1[0] * v[2];
    m[2] = b1[0] * v[1] - b1[1] * v[0];
    return std::atan2(m[0] * w[0] + m[1] * w[1] + m[2] * w[2], v[0] * w[0] + v[1] * w[1] + v[2] * w[2]) *
           180 / M_PI;
}

// Reads the number behind the first equals sign that follows key: in "Distance [  4,  3] = 1.53"
// the result is 1.53. When the key or the sign is absent the result is NAN, which no EXPECT_NEAR
// accepts, so a missing row fails the test instead of passing as zero.
double measure_after(const std::string &text, const std::string &key)
{
    size_t at = text.find(key);
    if (at == std::string::npos) return NAN;
    size_t eq = text.find('=', at);
    return eq == std::string::npos ? NAN : std::atof(text.c_str() + eq + 1);
}

// Adds to the shared window fixture a scripted file dialog, the six-atom chain and short ways to
// press, choose and drag. Tests reach the program through its widgets and events, then read the
// model through m() to see what came of it. Toolbar widgets are looked up by their tip, menu items
// by their path.
struct ui_fixture : window_fixture {
    void SetUp() override
    {
        window_fixture::SetUp();
        set_file_dialog_runner(run_chooser, nullptr);
    }
    void TearDown() override
    {
        // The runner comes off before the window is taken down, in the reverse order of SetUp, so
        // no dialog can reach run_chooser once the test has ended.
        set_file_dialog_runner(nullptr, nullptr);
        chooser_answer.clear();
        window_fixture::TearDown();
    }
    // Makes the chain in a model of its own, saves it and opens the file in the window, so tests
    // work on what a real file gives. Since the build file rounds positions slightly, tests take
    // their reference coordinates from m() afterwards and not from the chain table.
    void open_chain()
    {
        bmodel *c = create_empty_bmodel();
        for (int i = 0; i < 6; ++i) {
            int a = model_add_atom(c, chain_elements[i], chain[i][0], chain[i][1], chain[i][2]);
            c->sybyl_type[a] = config_elements.sybyl_types[chain_elements[i]][0];
            c->uff_type[a] = config_elements.uff_types[chain_elements[i]][0];
        }
        // The order matters to the tests: bond 1 is the middle bond C1-C2, the one that
        // preset_bond == 1 refers to. Cutting it leaves atoms 0, 1 and 4 on one side and 2, 3 and
        // 5 on the other.
        const int bonds[5][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 4}, {3, 5}};
        for (const auto &b : bonds) model_add_bond(c, b[0], b[1], 0);
        std::string path = scratch_dir() + "/chain.vlb";
        ASSERT_EQ(save_build_model(path.c_str(), c), 1);
        destroy_bmodel(c);
        ASSERT_EQ(builder_open_file(window, path.c_str()), 1);
        ASSERT_EQ(m()->nr_atoms, 6);
        pump();
    }
    // The pixel at which this test expects the atom's centre with the view as it is now. Any turn,
    // zoom or move of the atom makes an earlier result stale, so callers ask again after each such
    // change.
    void px(int atom, double *x, double *y)
    {
        project(builder_view_of(window), area(), m()->atom_coords[atom], x, y);
    }
    void click_atom(int atom)
    {
        double x, y;
        px(atom, &x, &y);
        click(area(), x, y);
    }
    // Uses EXPECT and still returns the pointer, because gtest's ASSERT macros can be used only in
    // functions that return void. The message carries the tip that was not found.
    GtkWidget *widget(const char *tip)
    {
        GtkWidget *w = builder_toolbar_widget(window, tip);
        EXPECT_NE(w, nullptr) << tip;
        return w;
    }
    // Activates the item directly, without popping its menu up, and lets the main loop handle what
    // follows. The popup itself is covered by the right-click test.
    void choose(const char *tip, const char *label)
    {
        GtkWidget *item = builder_popup_item(window, tip, label);
        ASSERT_NE(item, nullptr) << tip << " / " << label;
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
        pump();
    }
    // Looks the item up through builder_item_factory, which is one variable for the program. Once
    // a second builder window has been made, the paths lead to that window's menu bar and no
    // longer to the first one's.
    bool item_on(const char *path)
    {
        return gtk_check_menu_item_get_active(
            GTK_CHECK_MENU_ITEM(gtk_item_factory_get_widget(builder_item_factory, path)));
    }
    // A check item of the menu set to a state (the configuration's
    // defaults decide where they start).
    void set_on(const char *path, bool on)
    {
        // Activating a check item flips it, so it is activated only when its state differs from
        // the wanted one. Calling the helper twice with the same value therefore changes nothing
        // the second time.
        if (item_on(path) != on) menu(path);
        ASSERT_EQ(item_on(path), on) << path;
    }
    bool toggle_on(const char *tip) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(tip))); }
    void drag(double x0, double y0, double x1, double y1)
    {
        drag_events(x0, y0, x1, y1);
        pump();
    }
    // The events of a drag, handled at once without turning the main loop.
    void drag_events(double x0, double y0, double x1, double y1)
    {
        // GDK reports the buttons held just before an event, so the press carries no button mask,
        // while the motions and the release carry GDK_BUTTON1_MASK.
        mouse(area(), GDK_BUTTON_PRESS, x0, y0, 0);
        // Eight equal steps, the last one exactly on the end point: a drag from x = 0 to x = 80
        // moves through 10, 20 and so on up to 80. The release then happens where the last motion
        // was.
        for (int s = 1; s <= 8; ++s) {
            GdkEvent *ev = gdk_event_new(GDK_MOTION_NOTIFY);
            // gdk_event_free drops a reference on the event's window, so the event needs one of
            // its own. Without g_object_ref the area's window would lose a reference with each
            // motion.
            ev->motion.window = GDK_WINDOW(g_object_ref(area()->window));
            ev->motion.send_event = TRUE;
            ev->motion.x = x0 + (x1 - x0) * s / 8;
            ev->motion.y = y0 + (y1 - y0) * s / 8;
            ev->motion.state = GDK_BUTTON1_MASK;
            gtk_main_do_event(ev);
            gdk_event_free(ev);
        }
        mouse(area(), GDK_BUTTON_RELEASE, x1, y1, GDK_BUTTON1_MASK);
    }
    // The tool number in the current molecule's build record. The variants of a button have
    // numbers of their own: Move is 4 freehand and 25 to coordinates, Select is 5 for a box and 24
    // for a segment.
    int tool_now() { return m()->build->tool; }
};

// ------------------------------------------------------------ popups

TEST_F(ui_fixture, RightClickOnMoveOpensItsPopupAndToCoordinatesMakesMoveTo)
{
    // Starts from a tool that is not Move, so that a right click which wrongly chose the tool
    // would show as a change from 1.
    tool("Zoom Box");
    EXPECT_EQ(tool_now(), 1);
    // a real right-button press on the Move button pops its menu up
    GtkWidget *move = widget("Move");
    GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
    ev->button.window = GDK_WINDOW(g_object_ref(move->window));
    ev->button.send_event = TRUE;
    ev->button.button = 3;
    ev->button.time = GDK_CURRENT_TIME;
    // The button has no window of its own but draws in its parent's, so event positions count from
    // that window's origin. The allocation gives the button's corner there, and 3 pixels more lies
    // inside it.
    ev->button.x = move->allocation.x + 3;
    ev->button.y = move->allocation.y + 3;
    gtk_widget_event(move, ev);
    gdk_event_free(ev);
    pump();
    GtkWidget *menu = GTK_WIDGET(g_object_get_data(G_OBJECT(move), velmol::object_key::popup_menu));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(menu));
    // A popped-up menu holds the pointer and keyboard grab. It is closed here so that the steps
    // below work with a window that gets its events as usual.
    gtk_menu_popdown(GTK_MENU(menu));
    // the press did not choose the tool
    EXPECT_EQ(tool_now(), 1);
    choose("Move", "To coordinates");
    EXPECT_EQ(tool_now(), 25);
    EXPECT_EQ(m()->build->move_mode, 1);
    EXPECT_TRUE(toggle_on("Move"));
    EXPECT_EQ(std::string(builder_status_text(window)), builder_tool_hint(25));
    // another tool and back by the button keeps the coordinates variant
    tool("Default");
    // The button carries no variant of its own, so pressing it has to bring back the one last
    // chosen from the popup: 25, not the freehand 4.
    tool("Move");
    EXPECT_EQ(tool_now(), 25);
    choose("Move", "Freehand");
    EXPECT_EQ(tool_now(), 4);
    // a new molecule keeps the tool and the tool's variant the toolbar
    // shows; the Face Front axis starts again from its first item
    choose("Move", "To coordinates");
    choose("Face Front", "X-Axis");
    builder_new_molecule(window);
    pump();
    EXPECT_EQ(m()->build->move_mode, 1);
    EXPECT_EQ(tool_now(), 25);
    EXPECT_TRUE(gtk_check_menu_item_get_active(
        GTK_CHECK_MENU_ITEM(builder_popup_item(window, "Move", "To coordinates"))));
    EXPECT_TRUE(gtk_check_menu_item_get_active(
        GTK_CHECK_MENU_ITEM(builder_popup_item(window, "Face Front", "Z-Axis"))));
}

// An item of these popups does two things at once: it stores its variant in the build record and
// makes the button's tool the current one. Both are checked after each choice, since a stored
// variant with the old tool still active would look right in the menu alone.
TEST_F(ui_fixture, SelectHideAndBondOrderPopupsStoreTheirChoiceAndChooseTheTool)
{
    choose("Select", "Segment");
    EXPECT_EQ(tool_now(), 24);
    EXPECT_EQ(m()->build->select_mode, 1);
    choose("Select", "Box");
    EXPECT_EQ(tool_now(), 5);
    choose("Hide Nonessential", "Invisible");
    EXPECT_EQ(m()->build->hide_choice, 2);
    EXPECT_EQ(tool_now(), 6);
    // Bond Order is a tool of the Unrestricted mode
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(widget("Bond Order")));
    menu("/Build/Mode/Unrestricted");
    ASSERT_TRUE(GTK_WIDGET_SENSITIVE(widget("Bond Order")));
    // The value -1 is where the record starts and goes with the popup's Progressive item, which is
    // the one ticked in a new window. Choosing Double replaces it with 1.
    EXPECT_EQ(m()->build->bond_order_choice, -1);
    choose("Bond Order", "Double");
    EXPECT_EQ(m()->build->bond_order_choice, 1);
    EXPECT_EQ(tool_now(), 21);
    menu("/Build/Mode/Restricted");
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(widget("Bond Order")));
}

// The segment selection marks the atoms that turn about the chosen bond. Switching to the larger
// section must swap the marked and unmarked atoms exactly once, when the choice changes. Choosing
// the same item again must not swap them back.
TEST_F(ui_fixture, LargerSectionInvertsTheSegmentSelectionOnce)
{
    open_chain();
    m()->build->preset_bond = 1;
    // Atoms 0, 1 and 4 are the side of bond 1 that holds C0, C1 and the oxygen. After the
    // inversion atoms 2, 3 and 5 are marked instead. Both sides have three atoms, so the test is
    // about the swap and not about which side is larger.
    for (int i = 0; i < 6; ++i) m()->build->sel_full[i] = (i == 0 || i == 4 || i == 1);
    choose("Rotate About a Bond", "Larger Sec.");
    EXPECT_EQ(m()->build->rot_side, 1);
    EXPECT_EQ(tool_now(), 10);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m()->build->sel_full[i], (i == 0 || i == 4 || i == 1) ? 0 : 1) << i;
    // the item already chosen only chooses the tool
    tool("Default");
    choose("Rotate About a Bond", "Larger Sec.");
    EXPECT_EQ(tool_now(), 10);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m()->build->sel_full[i], (i == 0 || i == 4 || i == 1) ? 0 : 1) << i;
}

TEST_F(ui_fixture, OptimizeRunsTheFullOptimisationOnlyAfterFull)
{
    open_chain();
    choose("Optimize", "Full");
    EXPECT_EQ(m()->build->display->opt_type, 1);
    gtk_button_clicked(GTK_BUTTON(widget("Optimize")));
    pump();
    EXPECT_FALSE(builder_optimizer_running(window));
    choose("Optimize", "Quick");
    EXPECT_EQ(m()->build->display->opt_type, 0);
    gtk_button_clicked(GTK_BUTTON(widget("Optimize")));
    // Checked straight after the click, with no turn of the main loop in between, because a quick
    // run on six atoms could be over by the time the loop had turned.
    EXPECT_TRUE(builder_optimizer_running(window));
    // Waits for the run to end, so the fixture does not take the window down under a working
    // optimizer.
    ASSERT_TRUE(loop_until([&] { return !builder_optimizer_running(window); }));
}

TEST_F(ui_fixture, CenterAllByGeometryAndByMass)
{
    open_chain();
    choose("Center All", "Geometry");
    gtk_button_clicked(GTK_BUTTON(widget("Center All")));
    pump();
    // The mean of the six positions, with each term already divided by 6. After centring it has to
    // be the origin in all three directions.
    double c[3] = {0, 0, 0};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k) c[k] += m()->atom_coords[i][k] / 6;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], 0.0, 1e-9);
    choose("Center All", "Mass");
    EXPECT_EQ(m()->build->display->center_mode, 1);
    gtk_button_clicked(GTK_BUTTON(widget("Center All")));
    pump();
    // standard atomic weights of C, N, O
    double w[6], s = 0, cm[3] = {0, 0, 0};
    // The weights add up to 4 * 12.011 + 15.999 + 14.007 = 78.050, and the mass centre is the
    // weighted sum over that. The tolerance of 2e-3 bohr is far wider than for the geometric
    // centre because these weights need not agree with the program's in their last digits.
    for (int i = 0; i < 6; ++i) {
        w[i] = chain_elements[i] == 5 ? 12.011 : chain_elements[i] == 6 ? 14.007 : 15.999;
        s += w[i];
    }
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k) cm[k] += w[i] * m()->atom_coords[i][k] / s;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(cm[k], 0.0, 2e-3);
}

TEST_F(ui_fixture, FaceFrontTurnsTheChosenAxisToTheViewer)
{
    open_chain();
    const char *labels_[3] = {"Z-Axis", "Y-Axis", "X-Axis"};
    // The loop number is both the popup's row and the stored value: 0 is Z, 1 is Y and 2 is X.
    // That runs opposite to the coordinate index, hence the mapping below from axis to component
    // 2, 1 or 0.
    for (int axis = 0; axis < 3; ++axis) {
        choose("Face Front", labels_[axis]);
        EXPECT_EQ(m()->anim_opt->face_front, axis);
        gtk_button_clicked(GTK_BUTTON(widget("Face Front")));
        pump();
        // a point on the axis lies on the line of sight: the area's centre
        model_data *md = builder_view_of(window);
        // The test point lies 5 bohr from the look-at point along the chosen axis. If that axis
        // runs along the line of sight, the point falls on the same pixel as the look-at point,
        // the middle of the area.
        double p[3] = {md->look_at[0], md->look_at[1], md->look_at[2]};
        p[axis == 0 ? 2 : axis == 1 ? 1 : 0] += 5;
        double x, y;
        project(md, area(), p, &x, &y);
        EXPECT_NEAR(x, area()->allocation.width / 2.0, 0.5) << labels_[axis];
        EXPECT_NEAR(y, area()->allocation.height / 2.0, 0.5) << labels_[axis];
        // and nearer to the viewer than the look-at point
        const float *q = md->quat;
        double v[3] = {p[0] - md->look_at[0], p[1] - md->look_at[1], p[2] - md->look_at[2]};
        // The third row of the rotation matrix of the unit quaternion (x, y, z, w), applied to v:
        // the depth of the point after the turn. The centre pixel alone would also accept an axis
        // pointing away, which gives -5. A depth above 4.9 out of 5 keeps the axis within about
        // 11.5 degrees of the viewer.
        double z = 2 * (q[0] * q[2] - q[1] * q[3]) * v[0] + 2 * (q[1] * q[2] + q[0] * q[3]) * v[1] +
                   (1 - 2 * (q[0] * q[0] + q[1] * q[1])) * v[2];
        EXPECT_GT(z, 4.9) << labels_[axis];
    }
}

// ------------------------------------------------------------ tools and toggles

TEST_F(ui_fixture, LeavingToolsUndoesTheirState)
{
    open_chain();
    tool("Fuse Bonds");
    // Set by hand as though a bond had been picked for the fusion. The value -1 means none, and
    // leaving the tool has to bring it back.
    m()->build->fusion[0].fuse_bond = 2;
    tool("Default");
    EXPECT_EQ(m()->build->fusion[0].fuse_bond, -1);
    // leaving Reorient Selection with automatic selection on brings the
    // saved selection back
    set_on("/Build/Auto Selection", true);
    ASSERT_EQ(m()->build->display->selection_mode, 1);
    tool("Reorient Selection");
    // Only the nitrogen is selected before auto_select runs from atom 0. The check on atom 0
    // proves that the automatic selection really replaced this one, so finding atom 5 alone again
    // after the tool is left shows a true restore.
    for (int i = 0; i < 6; ++i) m()->build->sel_full[i] = i == 5;
    auto_select(m(), 0);
    EXPECT_EQ(m()->build->sel_full[0], 1);
    tool("Default");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m()->build->sel_full[i], i == 5 ? 1 : 0) << i;
    EXPECT_EQ(m()->build->orient_atom, -1);
}

TEST_F(ui_fixture, InfoToolOpensTheInfoWindowAndShowsThePicks)
{
    open_chain();
    EXPECT_FALSE(item_on("/Window/Info"));
    tool("Info");
    EXPECT_TRUE(item_on("/Window/Info"));
    EXPECT_TRUE(toggle_on("Info Window"));
    GtkWidget *view = GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::info_text));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(gtk_widget_get_parent(view)));
    pump();
    // four atoms clicked in turn: the last is the first row
    const int order[4] = {0, 1, 2, 3};
    // The pick list keeps the newest atom in front, so after clicks on 0, 1, 2 and 3 it reads 3,
    // 2, 1, 0. The text counts atoms from one, which is why the row "[  4,  3]" is the distance
    // between atoms 3 and 2.
    for (int a : order) click_atom(a);
    ASSERT_EQ(m()->pick_atoms[0], 3);
    ASSERT_EQ(m()->pick_atoms[3], 0);
    std::string t = builder_info_text(window);
    const double *c3 = m()->atom_coords[3], *c2 = m()->atom_coords[2], *c1 = m()->atom_coords[1],
                 *c0 = m()->atom_coords[0];
    EXPECT_NE(t.find("[C4NO]  6 atoms"), std::string::npos) << t;
    // The text is in Angstrom and the model in bohr, hence the factor BOHR. The angle and torsion
    // rows below need no conversion.
    EXPECT_NEAR(measure_after(t, "Distance [  4,  3]"), dist(c3, c2) * BOHR, 1e-4) << t;
    EXPECT_NEAR(measure_after(t, "Angle    [  4,  3,  2]"), angle_deg(c3, c2, c1), 1e-4) << t;
    EXPECT_NEAR(std::fabs(measure_after(t, "Torsion  [  4,  3,  2,  1]")),
                std::fabs(torsion_deg(c3, c2, c1, c0)), 1e-4)
        << t;
    // the toolbar toggle closes it again
    gtk_button_clicked(GTK_BUTTON(widget("Info Window")));
    pump();
    EXPECT_FALSE(item_on("/Window/Info"));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(gtk_widget_get_parent(view)));
}

// A double click of button 1 as GDK delivers it: press, release, press,
// double press, release.
void double_click_events(GtkWidget *area, double x, double y, guint state)
{
    hover(area, x, y);
    // The modifier in state, such as Shift, is held through the whole double click. The releases
    // add the button mask to it because button 1 is still down until they arrive.
    mouse(area, GDK_BUTTON_PRESS, x, y, state);
    mouse(area, GDK_BUTTON_RELEASE, x, y, state | GDK_BUTTON1_MASK);
    mouse(area, GDK_BUTTON_PRESS, x, y, state);
    mouse(area, GDK_2BUTTON_PRESS, x, y, state);
    mouse(area, GDK_BUTTON_RELEASE, x, y, state | GDK_BUTTON1_MASK);
}

// The form for ordinary tests, which lets the main loop finish the work. Tests that count frames
// call double_click_events instead, since a turn of the loop could bring in exposes from the
// server.
void double_click(GtkWidget *area, double x, double y, guint state)
{
    double_click_events(area, x, y, state);
    pump();
}

TEST_F(ui_fixture, DoubleClicksShowAllZoomOutAndSetTheStandardBondLength)
{
    open_chain();
    // Hide Nonessential: a double click shows every atom again
    tool("Hide Nonessential");
    for (int i : {1, 4}) m()->build->hidden[i] = 1;
    double_click(area(), 5, 5, 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m()->build->hidden[i], 0) << i;

    // Zoom Box: a double click zooms out to the whole molecule
    model_data *md = builder_view_of(window);
    // The distance at which the freshly opened chain was fitted. The view is then brought to a
    // third of it, and the double click has to find the way back to the same value.
    const float whole = md->distance;
    md->distance = whole / 3;
    tool("Zoom Box");
    double_click(area(), 5, 5, 0);
    EXPECT_NEAR(md->distance, whole, 1e-4);

    // Bond Length: the bond C1-C2 (atoms 1, 2) picked and stretched, then
    // Shift and a double click give it back its standard length
    tool("Bond Length");
    double c1[3], c2[3], mid[3];
    // The middle of the bond, in bohr. A click at its pixel picks the bond rather than one of its
    // atoms.
    for (int k = 0; k < 3; ++k) mid[k] = (m()->atom_coords[1][k] + m()->atom_coords[2][k]) / 2;
    double x, y;
    project(md, area(), mid, &x, &y);
    click(area(), x, y);
    ASSERT_GE(m()->build->tool_slots.len_bond, 0);
    const int bond = m()->build->tool_slots.len_bond;
    const int a = m()->bonds[bond][0], b = m()->bonds[bond][1];
    // Either end may be stored first, so both orders are accepted. What matters is that the picked
    // bond joins atoms 1 and 2.
    ASSERT_TRUE((a == 1 && b == 2) || (a == 2 && b == 1));
    // stretched by a bohr along the bond
    for (int k = 0; k < 3; ++k)
        m()->atom_coords[2][k] += (m()->atom_coords[2][k] - m()->atom_coords[1][k]) /
                                  dist(m()->atom_coords[1], m()->atom_coords[2]);
    // the length the edit library gives the bond (its rule is tested there)
    const double standard = standard_bond_length(m(), bond);
    // Makes sure the bond is now clearly off its standard length. Otherwise the last check would
    // hold even if the double click did nothing.
    ASSERT_GT(std::fabs(dist(m()->atom_coords[1], m()->atom_coords[2]) - standard), 0.5);
    for (int k = 0; k < 3; ++k) mid[k] = (m()->atom_coords[1][k] + m()->atom_coords[2][k]) / 2;
    // Atom 2 has moved, so the old pixel no longer marks the middle of the bond. The point is
    // worked out and projected again before the double click.
    project(md, area(), mid, &x, &y);
    double_click(area(), x, y, GDK_SHIFT_MASK);
    for (int k = 0; k < 3; ++k) {
        c1[k] = m()->atom_coords[1][k];
        c2[k] = m()->atom_coords[2][k];
    }
    EXPECT_NEAR(dist(c1, c2), standard, 1e-6);
}

// Answers each coordinates dialog once with a point (Angstrom texts) and
// Move, and closes every other box, keeping its text.
const char *move_to_texts[3] = {"1.25", "-0.5", "2"};
// Counts the coordinates dialogs that were filled in. Tests set it to zero before a click and
// expect exactly 1 after it.
int coordinate_dialogs = 0;
// Timer callback that takes the place of the fixture's box closer. A dialog with an x_entry is
// treated as the coordinates dialog and gets the three texts, while any other box has its text
// stored in boxes_seen and is closed with OK. Returning TRUE keeps the timer running for later
// dialogs.
gboolean answer_coordinates(gpointer main_window)
{
    each_open_dialog(main_window, [](GtkWidget *w, const std::string &t) {
        if (!g_object_get_data(G_OBJECT(w), velmol::object_key::x_entry)) {
            boxes_seen.push_back(t);
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
            return;
        }
        if (g_object_get_data(G_OBJECT(w), velmol::object_key::answered)) return;  // its message is up
        // The mark is set before the response is sent. A refused point brings up a message while
        // the coordinates dialog still exists, and without the mark the next tick, 50 ms later,
        // would fill the dialog in again and count it twice.
        g_object_set_data(G_OBJECT(w), velmol::object_key::answered, GINT_TO_POINTER(1));
        ++coordinate_dialogs;
        static const char *keys[3] = {"x_entry", "y_entry", "z_entry"};
        for (int k = 0; k < 3; ++k)
            gtk_entry_set_text(GTK_ENTRY(g_object_get_data(G_OBJECT(w), keys[k])), move_to_texts[k]);
        gtk_dialog_response(GTK_DIALOG(w), 1);
    });
    return TRUE;
}

TEST_F(ui_fixture, MoveToMovesThePickedAtomsSegmentToTheTypedPoint)
{
    open_chain();
    // The timer is swapped, not added to, so two callbacks do not answer the same dialog. The new
    // id goes into closer, the variable that held the old one.
    g_source_remove(closer);
    coordinate_dialogs = 0;
    closer = g_timeout_add(50, answer_coordinates, window);
    set_on("/Build/Auto Selection", true);
    choose("Move", "To coordinates");
    ASSERT_EQ(tool_now(), 25);
    const std::vector<double> before = coords(m());
    click_atom(3);
    EXPECT_EQ(coordinate_dialogs, 1);
    // The typed texts are Angstrom and the model is in bohr, so 1.25 becomes about 2.362.
    const double target[3] = {1.25 / BOHR, -0.5 / BOHR, 2 / BOHR};
    // The picked atom lands exactly on the typed point. The others are then checked for the same
    // shift: before holds three numbers per atom, so before[9 + k] is atom 3 and the difference to
    // target is the shift they must all share.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m()->atom_coords[3][k], target[k], 1e-9) << k;
    // the whole chain moved with it, rigidly
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(m()->atom_coords[i][k] - before[3 * i + k], target[k] - before[9 + k], 1e-9) << i;
    // one edit: Undo puts it back
    menu("/Edit/Undo");
    EXPECT_LT(max_diff(coords(m()), before), 1e-12);
}

// Typed coordinates no molecule has are refused where they are typed: the
// dialog's message, no atom moved, no edit to undo; a point that would
// carry the atoms moved with it beyond every file's range is refused too;
// and what is saved afterwards reads back whole.
TEST_F(ui_fixture, MoveToRefusesPointsBeyondAnyMoleculeAndTheSaveReadsBackWhole)
{
    open_chain();
    g_source_remove(closer);
    closer = g_timeout_add(50, answer_coordinates, window);
    set_on("/Build/Auto Selection", true);
    choose("Move", "To coordinates");
    ASSERT_EQ(tool_now(), 25);
    const std::vector<double> before = coords(m());
    // Kept from before any refused move, so that the later comparison shows that the undo record
    // is untouched, whatever opening the file left in it.
    const undo_state undo_before = get_undo_state(m());
    // One refused point per row, with the message it must bring. The first three rows each spoil a
    // different field: too large, not a number, infinite. In the last the typed point itself is in
    // range, but the oxygen lies 8 bohr or 4.23 Angstrom below the picked atom in x and would land
    // near -1000003.
    struct typed {
        const char *x, *y, *z, *said;
    } refused[] = {
        {"1e308", "0", "0", "X must be a number from -1000000 to 1000000 Angstrom.\nNothing was moved."},
        {"0", "nan", "0", "Y must be a number from -1000000 to 1000000 Angstrom.\nNothing was moved."},
        {"0", "0", "-inf", "Z must be a number from -1000000 to 1000000 Angstrom.\nNothing was moved."},
        // the oxygen lies about 4 Angstrom further down x than the atom moved
        {"-999999", "0", "0", "The atoms moved with it would lie beyond 1000000 Angstrom."},
    };
    for (const typed &t : refused) {
        SCOPED_TRACE(t.x + std::string(" ") + t.y + " " + t.z);
        move_to_texts[0] = t.x;
        move_to_texts[1] = t.y;
        move_to_texts[2] = t.z;
        coordinate_dialogs = 0;
        // Emptied for each row, so that boxes_seen[0] is the message of this row and not of the
        // one before.
        boxes_seen.clear();
        click_atom(3);
        ASSERT_TRUE(loop_until([] { return !boxes_seen.empty(); }, 20));
        EXPECT_EQ(coordinate_dialogs, 1);
        EXPECT_NE(boxes_seen[0].find(t.said), std::string::npos) << boxes_seen[0];
        // Compared with exactly zero, not with a tolerance: a refused move must not touch the
        // numbers, not even by moving the atoms away and back.
        EXPECT_EQ(max_diff(coords(m()), before), 0.0);
        for (double c : coords(m())) EXPECT_TRUE(std::isfinite(c));
    }
    // nothing to undo: the refused moves were no edits
    EXPECT_EQ(get_undo_state(m()).can_undo, undo_before.can_undo);
    EXPECT_EQ(get_undo_state(m()).undo_kind, undo_before.undo_kind);
    EXPECT_NE(get_undo_state(m()).undo_kind, (unsigned)UNDO_MOVE_TO);
    const std::string path = scratch_dir() + "/refused.vlb";
    ASSERT_EQ(builder_save_file(window, path.c_str()), 1);
    // (the build file's factor, 0.529177 written with six decimals, rounds
    // every position by about 1e-7 of itself)
    auto reads_back = [&](const std::vector<double> &want) {
        // Reads the saved file into a model apart from the window's, which the caller owns after
        // release() and destroys at the end.
        bmodel *saved = read_build_file(path.c_str()).release();
        ASSERT_NE(saved, nullptr);
        ASSERT_EQ(saved->nr_atoms, 6);
        EXPECT_EQ(saved->nr_bonds, m()->nr_bonds);
        const std::vector<double> got = coords(saved);
        // The tolerance grows with the coordinate, as the file's rounding does. An atom near the
        // origin may differ by 2e-7 bohr, one at 1.89 million bohr by about 0.38.
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 2e-7 * std::max(1.0, std::fabs(want[i]))) << i;
        destroy_bmodel(saved);
    };
    reads_back(before);
    // the farthest point the chain can go still moves it, and it reads back
    move_to_texts[0] = "999990";
    // Picked atom 3 is not the outermost one. The nitrogen lies 1.4 bohr further along x and C0
    // 3.3 bohr further down y, so they land near 999990.74 and -999991.75 Angstrom. Both are
    // within the limit of 1000000, which leaves room for the move to be accepted.
    move_to_texts[1] = "-999990";
    move_to_texts[2] = "0";
    coordinate_dialogs = 0;
    click_atom(3);
    EXPECT_EQ(coordinate_dialogs, 1);
    EXPECT_NEAR(m()->atom_coords[3][0], 999990 / BOHR, 1e-6);
    ASSERT_EQ(builder_save_file(window, path.c_str()), 1);
    reads_back(coords(m()));
}

TEST_F(ui_fixture, TheInfoTextFollowsEveryEdit)
{
    set_on("/Window/Info", true);
    // Reads the text straight after an edit and returns it for further checks. The text searched
    // for starts with the bracket that closes the formula, so "]  5 atoms" cannot be found inside
    // a count of 15.
    auto shows_now = [&] {
        const std::string t = builder_info_text(window);
        char count_text[32];
        std::snprintf(count_text, sizeof count_text, "]  %d atoms", m()->nr_atoms);
        EXPECT_NE(t.find(count_text), std::string::npos) << t;
        return t;
    };
    element("C");
    tool("Add/Attach/Connect");
    click(area(), 150, 150);
    // The carbon comes with four open valences, which count as atoms: 1 + 4 = 5. Hydrogen Fill
    // then turns them into hydrogens, and the formula becomes CH4.
    ASSERT_EQ(m()->nr_atoms, 5);
    shows_now();
    menu("/Build/Hydrogen Fill");
    const std::string filled = shows_now();
    EXPECT_NE(filled.find("[CH4]"), std::string::npos) << filled;
    menu("/Edit/Undo");
    shows_now();
    menu("/Edit/Redo");
    // a carbon replaced by a nitrogen (Unrestricted mode's Replace tool)
    menu("/Build/Mode/Unrestricted");
    element("N");
    tool("Replace");
    click_atom(0);
    // Index 6 is nitrogen. The replacement is confirmed in the model first, so that a failure of
    // the next check points to the text and not to the tool.
    ASSERT_EQ(m()->atom_type[0], 6);
    const std::string replaced = shows_now();
    EXPECT_EQ(replaced.find("[CH4]"), std::string::npos) << replaced;
}

TEST_F(ui_fixture, CopyAndCutShowTheClipboardPage)
{
    open_chain();
    GtkWidget *notebook = GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::notebook));
    ASSERT_NE(notebook, nullptr);
    // The clipboard page is number 2. If it were showing already, the check after Copy would prove
    // nothing.
    ASSERT_NE(gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook)), 2);
    // the oxygen and its carbon: the carbon's bond to C1 is capped
    menu("/Edit/Select None");
    m()->build->sel_full[0] = m()->build->sel_full[4] = 1;
    menu("/Edit/Copy");
    EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook)), 2);
    ASSERT_NE(clipboard, nullptr);
    // Two selected atoms and one open valence in place of the cut bond C0-C1 make three. The same
    // count is expected in the clipboard and in the segment view, which has to show the new piece.
    EXPECT_EQ(clipboard->nr_atoms, 3);
    model_data *seg = builder_segment_view(window);
    ASSERT_NE(seg->model, nullptr);
    EXPECT_EQ(seg->model->nr_atoms, 3);
    EXPECT_STREQ(gtk_entry_get_text(
                     GTK_ENTRY(g_object_get_data(G_OBJECT(window), velmol::object_key::entry_import_file))),
                 "");
    // on the page already: a Cut shows its own piece
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 2);
    pump();
    menu("/Edit/Select None");
    // C2, C3 and the nitrogen are selected, so the bond C1-C2 is the one cut: 3 atoms and 1 cap
    // make 4. Copy left the molecule as it was, so the atom numbers still hold.
    m()->build->sel_full[3] = m()->build->sel_full[5] = m()->build->sel_full[2] = 1;
    menu("/Edit/Cut");
    EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook)), 2);
    EXPECT_EQ(clipboard->nr_atoms, 4);
    EXPECT_EQ(seg->model->nr_atoms, 4);
}

TEST_F(ui_fixture, DisplayTogglesStayInStepWithTheMenu)
{
    // A reference, because the rows below keep pointers into the window's live switches. A copy
    // would never show what the button and the menu change.
    option_switches &s = builder_view_of(window)->switches;
    struct {
        const char *tip, *path;
        int *option;
    } rows[3] = {{"Labels", "/Display/Labels", &s.labels},
                 {"Coordinates", "/Display/Coordinates", &s.coordinates},
                 {"Hydrogen Hide", "/Display/Hydrogen Hide", &s.hydro_hide}};
    for (auto &r : rows) {
        // The configuration decides how each switch starts, so the test works from the state it
        // finds. The toolbar flips it and the menu flips it back, and after each step the menu
        // tick, the button and the stored option have to agree.
        const bool was = item_on(r.path);
        gtk_button_clicked(GTK_BUTTON(widget(r.tip)));
        pump();
        EXPECT_EQ(item_on(r.path), !was) << r.tip;
        EXPECT_EQ(toggle_on(r.tip), !was) << r.tip;
        EXPECT_EQ(*r.option, was ? 0 : 1) << r.tip;
        menu(r.path);
        EXPECT_EQ(item_on(r.path), was) << r.tip;
        EXPECT_EQ(toggle_on(r.tip), was) << r.tip;
        EXPECT_EQ(*r.option, was ? 1 : 0) << r.tip;
    }
    EXPECT_EQ(m()->build->display->labels_shown, s.labels);
}

// Each builder window keeps its own switches: a second window starts from
// the configuration's whatever the first one's menus chose, and its menus
// leave the first one's alone.
TEST_F(ui_fixture, EachWindowKeepsItsOwnSwitches)
{
    // A copy, not a reference, so it stays the measure for both windows whatever their menus do
    // later. The first window's switches are then set to the opposite values, which makes any leak
    // into the second one visible.
    const option_switches defaults = program_config().switches;
    set_on("/Build/Zoom Animation", !defaults.zoom_anim);
    set_on("/Display/Labels", !defaults.labels);
    set_on("/Display/View Mode/CPK", true);
    const option_switches &first = builder_view_of(window)->switches;
    ASSERT_EQ(first.zoom_anim, !defaults.zoom_anim);
    ASSERT_EQ(first.mol_mode, 0);
    GtkWidget *second = create_builder_window(program_config(), nullptr, GDK_GL_MODE_RGBA);
    ASSERT_NE(second, nullptr);
    pump();
    // the menu bar the items are found in is the second window's now
    const option_switches &own = builder_view_of(second)->switches;
    const build_disp_opt *d = builder_view_of(second)->model->build->display;
    EXPECT_EQ(own.zoom_anim, defaults.zoom_anim);
    EXPECT_EQ(d->zoom_anim_on, defaults.zoom_anim);
    EXPECT_EQ(item_on("/Build/Zoom Animation"), (bool)defaults.zoom_anim);
    EXPECT_EQ(own.labels, defaults.labels);
    EXPECT_EQ(d->labels_shown, defaults.labels);
    EXPECT_EQ(d->draw_mode, defaults.mol_mode);
    // From here the menu paths lead to the second window. The change has to show in its switches
    // and not in the first window's, whose own earlier choices must also still stand.
    set_on("/Display/Hydrogen Hide", !defaults.hydro_hide);
    EXPECT_EQ(own.hydro_hide, !defaults.hydro_hide);
    EXPECT_EQ(first.hydro_hide, defaults.hydro_hide);
    EXPECT_EQ(m()->build->display->h_hide, defaults.hydro_hide);
    EXPECT_EQ(first.zoom_anim, !defaults.zoom_anim);
    EXPECT_EQ(first.labels, !defaults.labels);
    EXPECT_EQ(first.mol_mode, 0);
    // The modified mark is cleared before the second window is destroyed, so that it goes away as
    // a window with nothing to save.
    builder_view_of(second)->model->build->modified = 0;
    gtk_widget_destroy(second);
    pump();
}

TEST_F(ui_fixture, DrawingPlaneWithoutPointsAsksForThemAndTheShiftWindowMovesIt)
{
    open_chain();
    gtk_button_clicked(GTK_BUTTON(widget("Drawing Plane")));
    pump();
    ASSERT_TRUE(loop_until([&] { return !boxes_seen.empty(); }));
    EXPECT_NE(boxes_seen.back().find("Select three atoms to define a drawing plane."), std::string::npos);
    EXPECT_FALSE(toggle_on("Drawing Plane"));
    // The press without picked points still chooses the plane's tool, number 16, though the plane
    // stays off and its button up. That is what lets the three atom clicks further down define the
    // plane.
    EXPECT_EQ(tool_now(), 16);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(widget("Snap To Plane")));
    // three atoms define the plane; the plane-shift window follows it
    set_on("/Build/Show Plane Shift", true);
    for (int a : {0, 1, 2}) click_atom(a);
    ASSERT_EQ(m()->build->display->plane_on, 1);
    GtkWidget *shift = builder_plane_shift_window(window);
    ASSERT_NE(shift, nullptr);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(shift));
    EXPECT_TRUE(toggle_on("Drawing Plane"));
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(widget("Snap To Plane")));
    // off and on again by the toolbar
    gtk_button_clicked(GTK_BUTTON(widget("Drawing Plane")));
    pump();
    EXPECT_EQ(m()->build->display->plane_on, 0);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(widget("Snap To Plane")));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(shift));
    gtk_button_clicked(GTK_BUTTON(widget("Drawing Plane")));
    pump();
    EXPECT_EQ(m()->build->display->plane_on, 1);
    EXPECT_TRUE(toggle_on("Drawing Plane"));
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(widget("Snap To Plane")));
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(shift));
    GtkAdjustment *adj = nullptr;
    // Searches the window's widget tree for its slider and keeps the adjustment. It is a
    // std::function because the search calls itself for each container's children. The child list
    // belongs to the caller and is freed, the widgets in it are not.
    std::function<void(GtkWidget *)> find = [&](GtkWidget *w) {
        if (GTK_IS_RANGE(w)) adj = gtk_range_get_adjustment(GTK_RANGE(w));
        if (GTK_IS_CONTAINER(w)) {
            GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList *l = kids; l; l = l->next) find(GTK_WIDGET(l->data));
            g_list_free(kids);
        }
    };
    find(shift);
    ASSERT_NE(adj, nullptr);
    gtk_adjustment_set_value(adj, 1.0);
    pump();
    // The slider counts in Angstrom and the offset is stored in bohr: 1 Angstrom is about 1.8897
    // bohr.
    EXPECT_NEAR(m()->build->display->plane_offset, 1.88972666351, 1e-6);
    gtk_button_clicked(GTK_BUTTON(button(shift, "  Reset  ")));
    EXPECT_EQ(m()->build->display->plane_offset, 0.0);
    set_on("/Build/Show Plane Shift", false);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(shift));
}

TEST_F(ui_fixture, AnglePresetSetsTheTorsionAboutTheRotationBond)
{
    open_chain();
    menu("/Display/View Mode/Stick");
    set_on("/Build/Show Angle Presets", true);
    tool("Rotate About a Bond");
    // Taken before the preset is applied. The turn about C1-C2 must leave the length of that bond
    // alone, which is checked at the end against this value.
    const double bond_length = dist(m()->atom_coords[1], m()->atom_coords[2]);
    double x1, y1, x2, y2;
    px(1, &x1, &y1);
    px(2, &x2, &y2);
    click(area(), (x1 + x2) / 2, (y1 + y2) / 2);
    ASSERT_EQ(m()->build->preset_bond, 1);
    GtkWidget *presets = builder_presets_window(window);
    ASSERT_NE(presets, nullptr);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(presets));
    GtkWidget *sixty = GTK_WIDGET(g_object_get_data(G_OBJECT(presets), velmol::object_key::key_60));
    ASSERT_NE(sixty, nullptr);
    gtk_button_clicked(GTK_BUTTON(sixty));
    pump();
    // Pointers into the model, not copies, taken after the preset has been applied. The torsion
    // and the bond length below are therefore those of the turned chain.
    const double *c[4] = {m()->atom_coords[0], m()->atom_coords[1], m()->atom_coords[2], m()->atom_coords[3]};
    EXPECT_NEAR(std::fabs(torsion_deg(c[0], c[1], c[2], c[3])), 60.0, 0.05);
    // the bond's own length does not change
    EXPECT_NEAR(dist(c[1], c[2]), bond_length, 1e-9);
    GtkWidget *first = GTK_WIDGET(g_object_get_data(G_OBJECT(presets), velmol::object_key::cur_angle_rb));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(first)), "Original");
    // negative presets are offered for a torsion
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(
        GTK_WIDGET(g_object_get_data(G_OBJECT(presets), velmol::object_key::key_minus_60))));
    set_on("/Build/Show Angle Presets", false);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(presets));
}

// ------------------------------------------------------------ option windows

GtkWidget *window_titled(const char *title)
{
    // Walks the open toplevel windows and returns a visible one with exactly this title, or null.
    // A hidden window counts as closed, which lets tests use a null result as proof that Close
    // worked. The list is the caller's to free, and a window may have no title at all, hence the
    // null test.
    GtkWidget *found = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t && std::strcmp(t, title) == 0 && GTK_WIDGET_VISIBLE(l->data)) found = GTK_WIDGET(l->data);
    }
    g_list_free(all);
    return found;
}

// Collects the text entries below a widget, depth first in the order in which containers report
// their children. That need not be the order on the screen, so callers with more than one entry
// sort them by their table row.
std::vector<GtkWidget *> entries_of(GtkWidget *w)
{
    std::vector<GtkWidget *> out;
    std::function<void(GtkWidget *)> walk = [&](GtkWidget *x) {
        if (GTK_IS_ENTRY(x)) out.push_back(x);
        if (GTK_IS_CONTAINER(x)) {
            GList *kids = gtk_container_get_children(GTK_CONTAINER(x));
            for (GList *l = kids; l; l = l->next) walk(GTK_WIDGET(l->data));
            g_list_free(kids);
        }
    };
    walk(w);
    return out;
}

TEST_F(ui_fixture, TorsionOptionsClampOnClose)
{
    // Typed step and cutoff with the values Close has to store. The step is held between 0.5 and
    // 180 and the cutoff between 0 and 100, so "0.1" and "-3" give 0.5 and 0, "500" and "250" give
    // 180 and 100, and 22.5 and 7 pass unchanged.
    struct {
        const char *step, *cutoff;
        double s, c;
    } cases[] = {{"0.1", "-3", 0.5, 0.0}, {"500", "250", 180.0, 100.0}, {"22.5", "7", 22.5, 7.0}};
    for (auto &k : cases) {
        menu("/Build/Torsion Options");
        GtkWidget *w = window_titled("Torsion Optimization Options");
        ASSERT_NE(w, nullptr);
        std::vector<GtkWidget *> e = entries_of(w);
        ASSERT_EQ(e.size(), 2u);
        // the step is the upper row of the window's table
        guint top0 = 0, top1 = 0;
        gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(e[0])), e[0], "top-attach", &top0,
                                nullptr);
        gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(e[1])), e[1], "top-attach", &top1,
                                nullptr);
        // Puts the step's entry first, whichever way the container listed the two, so that k.step
        // and k.cutoff go into their own fields.
        if (top0 > top1) std::swap(e[0], e[1]);
        gtk_entry_set_text(GTK_ENTRY(e[0]), k.step);
        gtk_entry_set_text(GTK_ENTRY(e[1]), k.cutoff);
        gtk_button_clicked(GTK_BUTTON(button(w, "  Close  ")));
        pump();
        EXPECT_EQ(m()->build->display->tor_step, k.s) << k.step;
        EXPECT_EQ(m()->build->display->tor_cutoff, k.c) << k.cutoff;
    }
    // a text that is no number stores nothing, and the window stays open to
    // be put right
    menu("/Build/Torsion Options");
    GtkWidget *w = window_titled("Torsion Optimization Options");
    ASSERT_NE(w, nullptr);
    std::vector<GtkWidget *> e = entries_of(w);
    ASSERT_EQ(e.size(), 2u);
    for (GtkWidget *entry : e) gtk_entry_set_text(GTK_ENTRY(entry), "abc");
    gtk_button_clicked(GTK_BUTTON(button(w, "  Close  ")));
    pump();
    // The last row of the table stored 22.5 and 7, so these are the values a refused text has to
    // leave in place.
    EXPECT_EQ(m()->build->display->tor_step, 22.5);
    EXPECT_EQ(m()->build->display->tor_cutoff, 7.0);
    EXPECT_NE(window_titled("Torsion Optimization Options"), nullptr);
}

TEST_F(ui_fixture, ForceFieldOptionsStoreTheCutoffWhileTyping)
{
    menu("/Optimize/Force Field/Options");
    GtkWidget *w = window_titled("Force Field Options");
    ASSERT_NE(w, nullptr);
    std::vector<GtkWidget *> e = entries_of(w);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(e[0])), "10.0000");
    // The limit of seven characters is also why the starting value reads "10.0000".
    EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(e[0])), 7);
    gtk_entry_set_text(GTK_ENTRY(e[0]), "12.5");
    // The value is already stored while the window is open and before Close is pressed, unlike the
    // torsion options, which are taken on Close.
    EXPECT_FLOAT_EQ(m()->build->display->opt_vdwc, 12.5f);
    guitest::leave_field(e[0]);  // 12.5 is the value from before the next edit
    // a text that is no number stores nothing
    gtk_entry_set_text(GTK_ENTRY(e[0]), "abc");
    EXPECT_FLOAT_EQ(m()->build->display->opt_vdwc, 12.5f);
    gtk_button_clicked(GTK_BUTTON(button(w, "  Close  ")));
    pump();
    EXPECT_EQ(window_titled("Force Field Options"), nullptr);
}

TEST_F(ui_fixture, GraphicsOptionsSetQualityAndPerspective)
{
    menu("/Display/Options/Graphics");
    GtkWidget *g = builder_graphics_window(window);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(g));
    GtkAdjustment *sphere =
        GTK_ADJUSTMENT(g_object_get_data(G_OBJECT(g), velmol::object_key::sphere_quality));
    GtkAdjustment *persp = GTK_ADJUSTMENT(g_object_get_data(G_OBJECT(g), velmol::object_key::persp_angle));
    ASSERT_NE(sphere, nullptr);
    ASSERT_NE(persp, nullptr);
    EXPECT_EQ(gtk_adjustment_get_value(sphere), 26);
    gtk_adjustment_set_value(sphere, 40);
    EXPECT_EQ(m()->build->display->sphere_quality, 40);
    gtk_adjustment_set_value(persp, 60);
    EXPECT_EQ(m()->anim_opt->persp_angle, 60);
    // the slider keeps its range
    gtk_adjustment_set_value(sphere, 80);
    // The adjustment itself limits the value to its upper bound, so a request for 80 arrives as
    // 50.
    EXPECT_EQ(m()->build->display->sphere_quality, 50);
    gtk_adjustment_set_value(persp, 45);
    // The same menu item opens and closes this window, so activating it a second time hides it.
    menu("/Display/Options/Graphics");
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(g));
}

TEST_F(ui_fixture, SaveSettingsWritesTheUsersConfiguration)
{
    std::string home = scratch_dir() + "/home";
    mkdir(home.c_str(), 0700);
    const char *old_home = std::getenv("HOME");
    // Copied into a string at once, because the pointer from getenv may no longer be good after
    // setenv changes the same variable.
    std::string keep = old_home ? old_home : "";
    setenv("HOME", home.c_str(), 1);
    // Labels are switched so that there is a changed setting to save, and switched back near the
    // end of the test.
    menu("/Display/Labels");
    menu("/Display/Save Settings");
    ASSERT_TRUE(loop_until([&] { return !boxes_seen.empty(); }));
    std::string file = home + "/.velmol/velmol.conf";
    EXPECT_NE(boxes_seen.back().find("Custom configuration written to file:"), std::string::npos)
        << boxes_seen.back();
    EXPECT_NE(boxes_seen.back().find(file), std::string::npos) << boxes_seen.back();
    std::string text = run("cat " + shell_quote(file.c_str()));
    EXPECT_NE(text.find("labels"), std::string::npos) << text;
    menu("/Display/Labels");
    setenv("HOME", keep.c_str(), 1);
}

// A home that cannot hold .velmol (here a file): what the configuration
// code says on the way goes to standard error, and the save's one error
// box names the file it could not write. It showed four boxes and printed
// nothing.
TEST_F(ui_fixture, SaveSettingsThatCannotWriteShowsOneBox)
{
    std::string home = scratch_dir() + "/home_is_a_file";
    // The temporary stream creates the file and closes it at the end of the statement. With a
    // plain file in the place of the home folder, nothing can be created below it, whatever rights
    // the user has.
    std::ofstream(home) << "";
    const char *old_home = std::getenv("HOME");
    std::string keep = old_home ? old_home : "";
    setenv("HOME", home.c_str(), 1);
    // the settings are read from the shipped file, installed or not
    const char *old_conf = std::getenv("VELMOL_CONF");
    std::string keep_conf = old_conf ? old_conf : "";
    setenv("VELMOL_CONF", VEL_SOURCE_DIR "/velmol/data/velmol.conf", 1);
    boxes_seen.clear();
    testing::internal::CaptureStderr();
    // the boxes are modal: each is shown and closed before the item returns
    install_message_boxes();
    menu("/Display/Save Settings");
    // Taken out again as soon as the item has returned, so that messages after this point do not
    // open modal boxes.
    set_message_routine(nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    setenv("HOME", keep.c_str(), 1);
    if (old_conf)
        setenv("VELMOL_CONF", keep_conf.c_str(), 1);
    else
        unsetenv("VELMOL_CONF");
    ASSERT_EQ(boxes_seen.size(), 1u) << err;
    // The path has no .velmol in it: since that folder could not be made, the file was tried
    // directly under the home path. The two lines expected on standard error tell of the same two
    // steps, the folder first and then the file.
    EXPECT_NE(boxes_seen[0].find("Cannot write custom configuration file:\n\n" + home + "/velmol.conf"),
              std::string::npos)
        << boxes_seen[0];
    EXPECT_NE(err.find("Cannot create local configuration directory:\n" + home + "\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Cannot write " + home + "/velmol.conf, configuration file.\n"), std::string::npos)
        << err;
}

// ------------------------------------------------------------ view modes, capture, box pick

TEST_F(ui_fixture, ViewModesAndScreenShotShowTheElementColoursAtTheAtoms)
{
    open_chain();
    menu("/Display/View Mode/CPK");
    EXPECT_EQ(m()->build->display->draw_mode, 0);
    EXPECT_TRUE(item_on("/Display/View Mode/CPK"));
    menu("/Display/View Mode/Ball&Stick");
    EXPECT_EQ(m()->build->display->draw_mode, 2);
    std::string shot = scratch_dir() + "/build_capture.jpg";
    // An image left over from an earlier run would satisfy the access check below, so it is
    // removed first.
    unlink(shot.c_str());
    chooser_answer = shot;
    boxes_seen.clear();
    menu("/Display/Capture/Screen Shot");
    ASSERT_EQ(access(shot.c_str(), R_OK), 0);
    ASSERT_TRUE(loop_until([&] { return !boxes_seen.empty(); }));
    EXPECT_NE(boxes_seen.back().find("Image captured to file " + shot), std::string::npos)
        << boxes_seen.back();
    // at each atom's projected centre the hue of its element's colour
    for (int i = 0; i < 6; ++i) {
        double x, y;
        px(i, &x, &y);
        // Adding 0.5 before the cast rounds to the nearest pixel, where the cast alone would cut
        // the fraction off.
        rgb c = pixel_of(shot, (int)(x + 0.5), (int)(y + 0.5));
        const float *want = config_elements.config_RGB[chain_elements[i]];
        // Shading changes how bright an atom is but hardly its hue, so both colours are divided by
        // their strongest channel before they are compared. A pixel of (120, 60, 60) becomes (1,
        // 0.5, 0.5), the same as a fully lit (240, 120, 120).
        const float wmax = std::max(want[0], std::max(want[1], want[2]));
        const double cmax = std::max(c.r, std::max(c.g, c.b));
        // A pixel this dark has no dependable hue, and dividing by a value near zero would make
        // the ratios below meaningless.
        ASSERT_GT(cmax, 40) << i;
        EXPECT_NEAR(c.r / cmax, want[0] / wmax, 0.2) << "atom " << i << " at " << x << "," << y;
        EXPECT_NEAR(c.g / cmax, want[1] / wmax, 0.2) << "atom " << i;
        EXPECT_NEAR(c.b / cmax, want[2] / wmax, 0.2) << "atom " << i;
    }
    rgb corner = pixel_of(shot, 2, 2);
    // The corner lies away from the atoms and shows the background. The margin of 12 out of 255
    // allows for the loss in the JPEG file.
    EXPECT_NEAR(corner.r, (int)(program_config().builder_RGB[0] * 255), 12);
    // the next proposal counts on
    chooser_answer.clear();
    menu("/Display/Capture/Screen Shot");
}

TEST_F(ui_fixture, BoxPickSelectsExactlyTheAtomsWhoseCentresAreInside)
{
    open_chain();
    tool("Select");
    // sort the atoms by pixel column; the box ends in the widest gap
    std::vector<std::pair<double, int>> cols;
    for (int i = 0; i < 6; ++i) {
        double x, y;
        px(i, &x, &y);
        cols.push_back({x, i});
    }
    std::sort(cols.begin(), cols.end());
    size_t cut = 1;
    // Looks for the widest gap between neighbouring columns, where gap k lies between sorted atoms
    // k and k + 1. Starting at 1 keeps at least two atoms inside the box, and the upper limit
    // leaves at least one outside. A wide gap keeps the edge well clear of the atoms' centres.
    for (size_t k = 1; k + 1 < cols.size(); ++k)
        if (cols[k + 1].first - cols[k].first > cols[cut + 1].first - cols[cut].first) cut = k;
    const double edge = (cols[cut].first + cols[cut + 1].first) / 2;
    const double H = area()->allocation.height;
    // The box spans nearly the full height of the area, so whether an atom is inside depends on
    // its column alone, and comparing x with edge is enough.
    drag(2, 2, edge, H - 2);
    int n = 0;
    for (int i = 0; i < 6; ++i) {
        double x, y;
        px(i, &x, &y);
        const bool inside = x < edge;
        n += inside;
        EXPECT_EQ(m()->build->sel_full[i], inside ? 1 : 0) << "atom " << i << " at " << x << " edge " << edge;
    }
    // Sorted atoms 0 to cut lie left of the edge, which is cut + 1 atoms: with cut = 1 the box
    // holds two.
    EXPECT_EQ(n, (int)cut + 1);
    // a second box adds to the selection
    drag(area()->allocation.width - 2, H - 2, edge, 2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m()->build->sel_full[i], 1) << i;
}

TEST_F(ui_fixture, CoordinateEntriesFollowThePointer)
{
    open_chain();
    double x, y;
    px(4, &x, &y);
    hover(area(), x, y);
    pump();
    GtkWidget *e[3] = {GTK_WIDGET(g_object_get_data(G_OBJECT(area()), velmol::object_key::Xentry)),
                       GTK_WIDGET(g_object_get_data(G_OBJECT(area()), velmol::object_key::Yentry)),
                       GTK_WIDGET(g_object_get_data(G_OBJECT(area()), velmol::object_key::Zentry))};
    for (int k = 0; k < 3; ++k) {
        ASSERT_NE(e[k], nullptr);
        char want[32];
        // Left-justified in six characters with three decimals, in Angstrom. A value such as 0.582
        // is followed by a space, and since the strings are compared whole, that space counts.
        std::snprintf(want, sizeof want, "%-6.3lf", m()->atom_coords[4][k] * BOHR);
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(e[k])), want) << k;
    }
}

}  // namespace

namespace {

TEST_F(ui_fixture, ControlsStartInStepWithTheMolecule)
{
    const build_disp_opt *d = m()->build->display;
    int k = -1;
    const char *names[9] = {"Ball", "CPK",    "Ball&Stick", "Ball&StickII", "Ball&StickIII",
                            "Tube", "TubeII", "Stick",      "Skeleton"};
    // Draw mode numbers in the order of the menu names above, so names[i] and modes[i] belong
    // together. The loop turns the molecule's current mode into its menu name, and a mode that is
    // not in the table leaves k at -1 and stops the test.
    const int modes[9] = {4, 0, 2, 5, 8, 3, 7, 1, 6};
    for (int i = 0; i < 9; ++i)
        if (modes[i] == d->draw_mode) k = i;
    ASSERT_GE(k, 0);
    EXPECT_TRUE(item_on((std::string("/Display/View Mode/") + names[k]).c_str()));
    EXPECT_FALSE(item_on("/Window/Info"));
    GtkWidget *view = GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::info_text));
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(gtk_widget_get_parent(view)));
    EXPECT_EQ(toggle_on("Labels"), d->labels_shown != 0);
    EXPECT_EQ(toggle_on("Hydrogen Hide"), d->h_hide != 0);
    EXPECT_FALSE(toggle_on("Drawing Plane"));
    EXPECT_TRUE(toggle_on("Default"));
    // Check Symmetry follows the Symmetry menu's command
    GtkWidget *symm_item = gtk_item_factory_get_widget(builder_item_factory, "/Symmetry/Check Symmetry");
    EXPECT_EQ(GTK_WIDGET_SENSITIVE(widget("Check Symmetry")) != 0,
              symm_item && GTK_WIDGET_SENSITIVE(symm_item));
    // every popup starts at its record's value
    EXPECT_TRUE(gtk_check_menu_item_get_active(
        GTK_CHECK_MENU_ITEM(builder_popup_item(window, "Bond Order", "Progressive"))));
    EXPECT_TRUE(gtk_check_menu_item_get_active(
        GTK_CHECK_MENU_ITEM(builder_popup_item(window, "Face Front", "Z-Axis"))));
    EXPECT_TRUE(
        gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(builder_popup_item(window, "Optimize", "Quick"))));
    // the graphics window's Close unticks its item
    menu("/Display/Options/Graphics");
    GtkWidget *g = builder_graphics_window(window);
    ASSERT_NE(g, nullptr);
    gtk_button_clicked(GTK_BUTTON(button(g, "Close")));
    pump();
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(g));
    EXPECT_FALSE(item_on("/Display/Options/Graphics"));
}

}  // namespace

namespace {

TEST_F(ui_fixture, OptimizationOptionsStoreEveryEntryAtOnce)
{
    menu("/Optimize/Options");
    GtkWidget *w = window_titled("Optimization Options");
    ASSERT_NE(w, nullptr);
    std::vector<GtkWidget *> e = entries_of(w);
    ASSERT_EQ(e.size(), 5u);
    // the entries in the window's order, top row first
    std::sort(e.begin(), e.end(), [](GtkWidget *a, GtkWidget *b) {
        guint ta = 0, tb = 0;
        gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(a)), a, "top-attach", &ta, nullptr);
        gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(b)), b, "top-attach", &tb, nullptr);
        return ta < tb;
    });
    const build_disp_opt *d = m()->build->display;
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(e[0])), "500");
    // only a whole number is taken
    gtk_entry_set_text(GTK_ENTRY(e[0]), "12x");
    // The text starts with a number but has a letter after it. It must be refused as a whole, not
    // read as 12, so the old 500 stays until the clean "12" is typed.
    EXPECT_EQ(d->opt_cycles, 500);
    gtk_entry_set_text(GTK_ENTRY(e[0]), "12");
    EXPECT_EQ(d->opt_cycles, 12);
    gtk_entry_set_text(GTK_ENTRY(e[1]), "3");
    EXPECT_EQ(d->opt_print, 3);
    gtk_entry_set_text(GTK_ENTRY(e[2]), "0.001");
    EXPECT_FLOAT_EQ(d->opt_gtol, 0.001f);
    gtk_entry_set_text(GTK_ENTRY(e[3]), "2e-7");
    EXPECT_FLOAT_EQ(d->opt_etol, 2e-7f);
    gtk_entry_set_text(GTK_ENTRY(e[4]), "7");
    EXPECT_EQ(d->opt_display, 7);
    gtk_button_clicked(GTK_BUTTON(button(w, "Calculate Hessian")));
    EXPECT_EQ(d->opt_hessian, 1);
    gtk_button_clicked(GTK_BUTTON(button(w, "Calculate Hessian")));
    EXPECT_EQ(d->opt_hessian, 0);
    gtk_button_clicked(GTK_BUTTON(button(w, "  Close  ")));
    pump();
    EXPECT_EQ(window_titled("Optimization Options"), nullptr);
}

}  // namespace

namespace {

TEST_F(ui_fixture, AFlickSpinsTheViewUntilTheNextPress)
{
    open_chain();
    builder_gtk::builder_win *b = builder_gtk::win_of(window);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->disp.services.start_free_spin, nullptr);
    // the flick the Default tool's release recognises hands over its two points
    b->disp.flick.free_spin = 1;
    // The two points lie level with each other, from x = -0.2 to x = 0.2, which is a flick to the
    // right. The service is called directly, so no real mouse timing is involved.
    b->disp.services.start_free_spin(b->disp.services.data, -0.2, 0.0, 0.2, 0.0);
    ASSERT_EQ(m()->build->display->free_spin, 1);
    // The window keeps the running timer under this key. It is there while the view spins and has
    // to be gone after the press, which is how the end of the timer is detected below.
    EXPECT_NE(g_object_get_data(G_OBJECT(window), velmol::object_key::tag_spin_free), nullptr);
    float start[4];
    std::memcpy(start, builder_view_of(window)->quat, sizeof start);
    // True once the view has turned noticeably from start. The quaternion is read anew on each
    // call, because the timer changes it between polls.
    auto turned = [&] {
        const float *q = builder_view_of(window)->quat;
        return std::fabs(q[0] - start[0]) + std::fabs(q[1] - start[1]) + std::fabs(q[2] - start[2]) > 0.01;
    };
    ASSERT_TRUE(loop_until(turned));
    // a flick to the right turns about the screen's vertical axis
    const float *q = builder_view_of(window)->quat;
    // The first two quaternion components are the parts of the turn about the screen's x and y
    // axes. A level flick has to turn almost wholly about y.
    EXPECT_GT(std::fabs(q[1]), 10 * std::fabs(q[0]));
    // a press of button 1 stops it: the timer ends and the view stays
    mouse(area(), GDK_BUTTON_PRESS, 3, 3, 0);
    mouse(area(), GDK_BUTTON_RELEASE, 3, 3, GDK_BUTTON1_MASK);
    pump();
    EXPECT_EQ(m()->build->display->free_spin, 0);
    ASSERT_TRUE(loop_until(
        [&] { return g_object_get_data(G_OBJECT(window), velmol::object_key::tag_spin_free) == nullptr; }));
    float stopped[4];
    std::memcpy(stopped, builder_view_of(window)->quat, sizeof stopped);
    // Twenty turns of the main loop that do not wait for events give a leftover timer the chance
    // to fire. The comparison after them is byte for byte, so even a tiny further turn would be
    // noticed.
    for (int i = 0; i < 20; ++i) gtk_main_iteration_do(FALSE);
    EXPECT_EQ(std::memcmp(stopped, builder_view_of(window)->quat, sizeof stopped), 0);
}

}  // namespace

namespace {

TEST_F(ui_fixture, BackgroundColourShowsAtOnceAndCancelRestoresIt)
{
    // this test answers the colour dialog itself
    g_source_remove(closer);
    const float before[3] = {program_config().builder_RGB[0], program_config().builder_RGB[1],
                             program_config().builder_RGB[2]};
    // Cancel comes first and has to bring the starting colour back. OK comes second, so the red it
    // accepts is still in force after the loop, where it is checked.
    for (int answer : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
        menu("/Display/Options/Background");
        GtkWidget *dialog = nullptr;
        GList *all = gtk_window_list_toplevels();
        for (GList *l = all; l; l = l->next)
            if (GTK_IS_COLOR_SELECTION_DIALOG(l->data) && GTK_WIDGET_VISIBLE(l->data))
                dialog = GTK_WIDGET(l->data);
        g_list_free(all);
        ASSERT_NE(dialog, nullptr);
        // The fields are pixel, red, green and blue, with 16 bits for each colour: full red, which
        // the configuration holds as 1.0.
        GdkColor c = {0, 65535, 0, 0};
        gtk_color_selection_set_current_color(
            GTK_COLOR_SELECTION(GTK_COLOR_SELECTION_DIALOG(dialog)->colorsel), &c);
        pump();
        // Tested before the dialog is answered: the colour has to take effect while it is being
        // chosen, not only on OK.
        EXPECT_FLOAT_EQ(program_config().builder_RGB[0], 1.0f);
        EXPECT_FLOAT_EQ(program_config().builder_RGB[1], 0.0f);
        std::string shot = scratch_dir() + "/red.jpg";
        ASSERT_TRUE(builder_capture_now(window, shot.c_str()));
        rgb corner = pixel_of(shot, 2, 2);
        EXPECT_GT(corner.r, 240);
        EXPECT_LT(corner.g, 15);
        gtk_dialog_response(GTK_DIALOG(dialog), answer);
        pump();
        if (answer == GTK_RESPONSE_CANCEL) {
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(program_config().builder_RGB[k], before[k]);
        }
    }
    EXPECT_FLOAT_EQ(program_config().builder_RGB[0], 1.0f);
    // The colour belongs to the whole program and not to this window, so it is put back for the
    // tests that follow.
    for (int k = 0; k < 3; ++k) program_config().builder_RGB[k] = before[k];
    closer = g_timeout_add(200, close_boxes, window);
}

// Two background dialogs open at once: Cancel in the first restores the
// colour the first opened with, not the one the second opened with.
TEST_F(ui_fixture, TwoBackgroundDialogsCancelTheirOwn)
{
    g_source_remove(closer);
    // Finds a visible colour dialog other than the one given. With null it finds the first dialog,
    // and with that one passed in it finds the second.
    auto other_dialog = [](GtkWidget *not_this) {
        GtkWidget *found = nullptr;
        GList *all = gtk_window_list_toplevels();
        for (GList *l = all; l; l = l->next)
            if (GTK_IS_COLOR_SELECTION_DIALOG(l->data) && GTK_WIDGET_VISIBLE(l->data) && l->data != not_this)
                found = GTK_WIDGET(l->data);
        g_list_free(all);
        return found;
    };
    const float before[3] = {program_config().builder_RGB[0], program_config().builder_RGB[1],
                             program_config().builder_RGB[2]};
    // A colour that differs from the red chosen next. The first dialog opens on it and the second
    // opens on red, so what is left after each Cancel shows which dialog's starting colour was
    // restored.
    const float first_colour[3] = {0.2f, 0.4f, 0.6f};
    for (int k = 0; k < 3; ++k) program_config().builder_RGB[k] = first_colour[k];
    menu("/Display/Options/Background");
    GtkWidget *first = other_dialog(nullptr);
    ASSERT_NE(first, nullptr);
    GdkColor red = {0, 65535, 0, 0};
    gtk_color_selection_set_current_color(GTK_COLOR_SELECTION(GTK_COLOR_SELECTION_DIALOG(first)->colorsel),
                                          &red);
    pump();
    menu("/Display/Options/Background");
    GtkWidget *second = other_dialog(first);
    ASSERT_NE(second, nullptr);
    gtk_dialog_response(GTK_DIALOG(first), GTK_RESPONSE_CANCEL);
    pump();
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(program_config().builder_RGB[k], first_colour[k]);
    gtk_dialog_response(GTK_DIALOG(second), GTK_RESPONSE_CANCEL);
    pump();
    EXPECT_FLOAT_EQ(program_config().builder_RGB[0], 1.0f);
    EXPECT_FLOAT_EQ(program_config().builder_RGB[1], 0.0f);
    for (int k = 0; k < 3; ++k) program_config().builder_RGB[k] = before[k];
    closer = g_timeout_add(200, close_boxes, window);
}

// ------------------------------------------------------------ animations

// The frames the GL area draws while an action's events are handled: its
// expose signals that end a series (count 0), the ones the window draws.
struct frame_counter {
    GtkWidget *area;
    int frames = 0;
    // Emission hook, called for each expose signal of any widget, so it first compares the
    // emitting object, values[0], with the wanted area. The event is in values[1]. An exposed
    // region can arrive as several events, and the one with count 0 ends the series, so it is
    // counted as one frame. Returning TRUE keeps the hook installed.
    static gboolean seen(GSignalInvocationHint *, guint n, const GValue *values, gpointer data)
    {
        frame_counter *c = static_cast<frame_counter *>(data);
        if (n >= 2 && g_value_get_object(&values[0]) == c->area) {
            const GdkEventExpose *e = static_cast<const GdkEventExpose *>(g_value_get_boxed(&values[1]));
            if (!e || e->count == 0) c->frames++;
        }
        return TRUE;
    }
};

// Frames drawn by the events that action hands over; the main loop does not
// turn meanwhile, so no expose from the server is among them.
template <class F>
int frames_of(GtkWidget *area, F action)
{
    // Exposes still waiting from earlier steps are handled before the hook goes in, so they are
    // not counted as frames of the action.
    pump();
    frame_counter c{area};
    const guint id = g_signal_lookup("expose-event", GTK_TYPE_WIDGET);
    const gulong hook = g_signal_add_emission_hook(id, 0, frame_counter::seen, &c, nullptr);
    action();
    // Removed before the loop turns again, so that only frames drawn during action count. The hook
    // also points to c on this stack and must not outlive the function.
    g_signal_remove_emission_hook(id, hook);
    pump();
    return c.frames;
}

// The zoom animations' step counts: the distance in 20 steps or 50, the
// look-at point in 10 or 50.
int zoom_out_frames(double delta, double travel)
{
    // delta is the new distance minus the old one. From 200 to 25 it is -175, which gives 50
    // steps, and a travel of 30 gives 50 more: 100 frames. From 5 to 25 it is 20, which gives 20
    // steps, and a travel of 2 gives 10: 30 frames.
    return (delta > 10 ? 20 : 50) + (travel < 10 ? 10 : 50);
}
// Differs from zooming out in the limit for the distance, -10 instead of 10. The look-at point's
// steps follow the same rule.
int zoom_in_frames(double delta, double travel)
{
    return (delta > -10 ? 20 : 50) + (travel < 10 ? 10 : 50);
}

TEST_F(ui_fixture, ZoomAnimationDrawsEveryStep)
{
    open_chain();
    model_data *md = builder_view_of(window);
    tool("Zoom Box");
    // the whole chain fits at the least distance, 25
    const double fitted = 25.0;
    struct zoom_case {
        float distance, look_at_x;
    } cases[] = {{200.0f, 30.0f}, {5.0f, 2.0f}};
    for (const zoom_case &c : cases) {
        const int expected = zoom_out_frames(fitted - c.distance, c.look_at_x);
        int frames[2];
        // The same zoom is run without and with the animation from the same starting view. Frames
        // drawn in either case cancel in the difference, which leaves just the animation's own
        // steps.
        for (int on = 0; on < 2; ++on) {
            set_on("/Build/Zoom Animation", on);
            md->distance = c.distance;
            md->look_at[0] = c.look_at_x;
            md->look_at[1] = md->look_at[2] = 0;
            frames[on] = frames_of(area(), [&] { double_click_events(area(), 5, 5, 0); });
            EXPECT_NEAR(md->distance, fitted, 1e-3) << c.distance << " " << on;
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(md->look_at[k], 0, 1e-4) << c.distance << " " << on;
        }
        EXPECT_EQ(frames[1] - frames[0], expected) << c.distance;
    }

    // a box drawn round the chain: the look-at point travels to the middle
    // of the atoms' box, then the distance fits its x span
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], m()->atom_coords[i][k]);
            hi[k] = std::max(hi[k], m()->atom_coords[i][k]);
        }
    // half of the 45 degree field of view in whole degrees
    const double cot = 1.0 / std::tan(22.0 * M_PI / 180.0);
    // Half the x span, seen at 22 degrees, plus 5 bohr of room. The chain spans 9.4 bohr from the
    // oxygen to the nitrogen, so the target is about 2.475 * 4.7 + 5 = 16.6.
    const double target = cot * (hi[0] - lo[0]) * 0.5 + 5.0;
    double mid[3], travel = 0;
    for (int k = 0; k < 3; ++k) {
        mid[k] = (lo[k] + hi[k]) / 2;
        travel += mid[k] * mid[k];
    }
    travel = std::sqrt(travel);
    const float start = 40.0f;
    const int expected = zoom_in_frames(target - start, travel);
    // From 40 to 16.6 the change is about -23.4, which gives 50 steps, and the look-at point
    // travels about 1.29 bohr, which gives 10. Both lie well clear of the limits at -10 and 10, so
    // rounding cannot tip the count.
    ASSERT_EQ(expected, 60);  // far from either threshold
    int frames[2];
    for (int on = 0; on < 2; ++on) {
        set_on("/Build/Zoom Animation", on);
        md->distance = start;
        // The view is reset before the atoms are projected, since the pixels of the box depend on
        // it. Both runs thus drag the same box from the same view.
        for (float &l : md->look_at) l = 0;
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (int i = 0; i < 6; ++i) {
            double x, y;
            px(i, &x, &y);
            // A margin of 15 pixels on each side puts the atoms' centres clearly inside the drawn
            // box.
            x0 = std::min(x0, x - 15);
            y0 = std::min(y0, y - 15);
            x1 = std::max(x1, x + 15);
            y1 = std::max(y1, y + 15);
        }
        frames[on] = frames_of(area(), [&] { drag_events(x0, y0, x1, y1); });
        EXPECT_NEAR(md->distance, target, 1e-3) << on;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(md->look_at[k], mid[k], 1e-4) << on;
    }
    EXPECT_EQ(frames[1] - frames[0], expected);
}

TEST_F(ui_fixture, AutoTorsionScanDrawsEveryOtherStep)
{
    open_chain();
    model_data *md = builder_view_of(window);
    tool("Rotate About a Bond");
    double mid[3], x, y;
    for (int k = 0; k < 3; ++k) mid[k] = (m()->atom_coords[1][k] + m()->atom_coords[2][k]) / 2;
    project(md, area(), mid, &x, &y);
    click(area(), x, y);
    // The scan turns about the picked bond, so the click has to have found C1-C2 before any frames
    // are counted.
    ASSERT_EQ(m()->build->preset_bond, get_bond_number(1, 2, m()->bonds, m()->nr_bonds));
    // a frame after the reset, one after the 1st, 3rd, 5th ... turn, one
    // at the end
    for (double step : {15.0, 30.0, 45.0, 90.0}) {
        int turns = 0;
        for (double a = step; a < 360.0; a += step) ++turns;
        // For a step of 15 degrees there are 23 turns below 360, of which 12 are drawn, and with
        // the two frames at the start and the end that makes 14. A step of 90 gives 3 turns, 2 of
        // them drawn, and 4 frames.
        const int expected = 2 + (turns + 1) / 2;
        m()->build->display->tor_step = step;
        int frames[2];
        for (int on = 0; on < 2; ++on) {
            // Sets whether the scan is drawn as it goes. The scan is run both ways, so frames
            // common to the two fall out of the difference.
            m()->build->display->tor_option = (unsigned char)on;
            project(md, area(), mid, &x, &y);
            frames[on] = frames_of(area(), [&] { double_click_events(area(), x, y, GDK_SHIFT_MASK); });
            // A single click has to leave the bond picked again, ready for the next double click
            // on it.
            click(area(), x, y);
            ASSERT_GE(m()->build->tool_slots.rab_bonds[1], 0);
        }
        EXPECT_EQ(frames[1] - frames[0], expected) << step;
    }
}

TEST_F(ui_fixture, ConnectAnimationDrawsTheTurnAndTheShift)
{
    set_on("/Build/Auto Torsion", false);
    tool("Add/Attach/Connect");
    // two carbons, each with one open valence; the first valence (atom 1)
    // is dragged onto the second (atom 3)
    struct connect_case {
        double c0[3], v0[3], c1[3], v1[3];
    } cases[] = {
        {{0, 0, 0}, {1.5, 0, 0}, {20, 5, 0}, {20, 3.5, 0}},    // a quarter turn, far
        {{0, 0, 0}, {1.5, 0, 0}, {7, 0.5, 0}, {5.5, 0.3, 0}},  // almost facing, near
    };
    for (const connect_case &c : cases) {
        bmodel *f = create_empty_bmodel();
        const double *at[4] = {c.c0, c.v0, c.c1, c.v1};
        for (int i = 0; i < 4; ++i) {
            // The points alternate carbon and open valence, so odd places are valences. Atoms 0-1
            // and 2-3 are then bonded into two separate pieces.
            const int e = i % 2 ? ELEM_OO : 5;
            int a = model_add_atom(f, e, at[i][0], at[i][1], at[i][2]);
            f->sybyl_type[a] = e == ELEM_OO ? 32 : config_elements.sybyl_types[5][0];
            f->uff_type[a] = e == ELEM_OO ? 0 : config_elements.uff_types[5][0];
        }
        model_add_bond(f, 0, 1, 0);
        model_add_bond(f, 2, 3, 0);
        std::string path = scratch_dir() + "/two_valences.vlb";
        ASSERT_EQ(save_build_model(path.c_str(), f), 1);
        destroy_bmodel(f);
        // The mark is cleared so that the next file opens over a molecule with nothing to save.
        m()->build->modified = 0;
        ASSERT_EQ(builder_open_file(window, path.c_str()), 1);
        pump();
        ASSERT_EQ(m()->nr_atoms, 4);

        // the turn: pi minus the angle between the two valences' bonds; the
        // shift: from the first valence to the second
        double u[3], v[3], d[3];
        for (int k = 0; k < 3; ++k) {
            u[k] = c.v1[k] - c.c1[k];
            v[k] = c.v0[k] - c.c0[k];
            d[k] = c.v0[k] - c.v1[k];
        }
        // Bonds that point straight at each other, 180 degrees apart, need no turn. In the first
        // case they are at right angles, so the turn is 90 degrees. In the second they are already
        // about 172.4 degrees apart, which leaves a turn of about 7.6.
        const double turn = M_PI - std::acos((u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) /
                                             (std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) *
                                              std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])));
        const double shift = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // The first case turns by more than 45 degrees and shifts by about 18.8 bohr: 50 + 50 =
        // 100 frames. The second turns by less and shifts by about 4.0 bohr: 20 + 10 = 30. Between
        // them the two cases use both step counts of each part.
        const int expected = (turn < M_PI / 4 ? 20 : 50) + (shift < 10 ? 10 : 50);

        const std::vector<double> before = coords(m());
        int frames[2];
        for (int on = 0; on < 2; ++on) {
            set_on("/Build/Connect Animation", on);
            double x0, y0, x1, y1;
            px(1, &x0, &y0);
            px(3, &x1, &y1);
            frames[on] = frames_of(area(), [&] {
                // The pointer is brought onto the first valence before the button goes down there,
                // as a real mouse would arrive. The drag then ends on the second valence.
                hover(area(), x0, y0);
                drag_events(x0, y0, x1, y1);
            });
            // connected: both valences gone, the carbons bonded
            ASSERT_EQ(m()->nr_atoms, 2) << on;
            ASSERT_EQ(m()->nr_bonds, 1) << on;
            // Puts the two pieces back where they were, so that the animated run starts from the
            // same coordinates as the plain one. The check against before makes sure of it, since
            // a different start would change the step counts.
            menu("/Edit/Undo");
            ASSERT_EQ(m()->nr_atoms, 4);
            ASSERT_LT(max_diff(coords(m()), before), 1e-9);
        }
        EXPECT_EQ(frames[1] - frames[0], expected) << c.c1[0];
    }
}

}  // namespace
