// The table of result windows checked without a display: each row reaches
// the menu model and the toolbar, the greying follows the model's data as
// the viewer has always greyed, the close path takes every row's window,
// and Capture and the player find their row.
#include "velmol/viewer/result_windows.h"
#include "velmol/viewer/viewer_window.h"

#include "velmol/core/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace velmol;

namespace {

const std::vector<result_window> &rows()
{
    return result_window_table();
}

TEST(ResultTable, EveryRowHasOneMenuItemAndOneToolbarToggle)
{
    std::vector<viewer_menu_item> menu = viewer_menu_model();
    std::vector<viewer_tool_slot> tools = viewer_toolbar_model();
    std::set<std::string> paths, tips;
    std::set<int> ids;
    for (const viewer_menu_item &i : menu) {
        std::string type = i.entry.item_type ? i.entry.item_type : "";
        // separators may share a path; items may not
        if (type != "<Separator>") { EXPECT_TRUE(paths.insert(i.entry.path).second) << i.entry.path; }
    }
    for (const viewer_tool_slot &t : tools) {
        if (t.id == 0) continue;
        EXPECT_TRUE(ids.insert(t.id).second) << t.id;
        EXPECT_TRUE(tips.insert(t.tip).second) << t.tip;
    }
    ASSERT_FALSE(rows().empty());
    // each row has fields of its own in the record
    disp_opt record{};
    std::set<const void *> fields;
    for (const result_window &row : rows()) {
        SCOPED_TRACE(row.menu_path);
        int items = 0, slots = 0;
        for (const viewer_menu_item &i : menu) {
            if (std::string(i.entry.path) != row.menu_path) continue;
            items++;
            EXPECT_STREQ(i.entry.item_type, "<CheckItem>");
            EXPECT_EQ(i.entry.callback, (GtkItemFactoryCallback)result_window_toggle);
            EXPECT_EQ(i.entry.callback_action, 0u);
            EXPECT_EQ(i.window, &row);
        }
        EXPECT_EQ(items, 1);
        for (const viewer_tool_slot &t : tools) {
            if (t.id != row.tool.id) continue;
            slots++;
            EXPECT_EQ(t.kind, 1);
            EXPECT_STREQ(t.tip, row.tool.key);
            EXPECT_STREQ(t.stock, row.tool.stock);
        }
        EXPECT_EQ(slots, 1);
        EXPECT_EQ(result_window_with_tool(row.tool.id), &row);
        // the toolbar's other ids are not windows
        EXPECT_NE(row.tool.id, 0);
        EXPECT_NE(row.build, nullptr);
        EXPECT_NE(row.on_shown, nullptr);
        EXPECT_NE(row.offered, nullptr);
        // a window has both fields of the record or neither
        EXPECT_EQ(row.shown == nullptr, row.window == nullptr);
        if (row.shown) { EXPECT_TRUE(fields.insert(&(record.*row.shown)).second); }
        if (row.window) { EXPECT_TRUE(fields.insert(&(record.*row.window)).second); }
        EXPECT_EQ(row.capture.area == nullptr, row.capture.base == nullptr);
    }
    for (int id : {202, 106, 113, 116, 126, 150, 158, 0, -1})
        EXPECT_EQ(result_window_with_tool(id), nullptr) << id;
}

// Each command of the toolbar's head is one row: its button and its menu
// item (where it has one) are made from the row and call the row's command;
// no item of the menu is left without a callback.
TEST(ResultTable, EveryToolbarCommandIsOneRowOfItsItemAndButton)
{
    std::vector<viewer_menu_item> menu = viewer_menu_model();
    std::vector<viewer_tool_slot> tools = viewer_toolbar_model();
    size_t commands = 0;
    for (const viewer_toggle &t : viewer_toggles()) {
        if (t.tool.id == 0) {
            EXPECT_EQ(t.menu_path, nullptr);
            EXPECT_EQ(t.command, nullptr);
            continue;
        }
        SCOPED_TRACE(t.tool.tip);
        commands++;
        EXPECT_NE(t.command, nullptr);
        EXPECT_TRUE(t.tool.kind == 0 || t.tool.kind == 1);
        EXPECT_EQ(viewer_toggle_with_tool(t.tool.id), &t);
        EXPECT_EQ(result_window_with_tool(t.tool.id), nullptr);
        EXPECT_EQ(toolbar_view_mode_path(t.tool.id), nullptr);
        int slots = 0;
        for (const viewer_tool_slot &s : tools) {
            if (s.id != t.tool.id) continue;
            slots++;
            EXPECT_EQ(s.kind, t.tool.kind);
            EXPECT_STREQ(s.tip, t.tool.tip);
            EXPECT_STREQ(s.stock, t.tool.stock);
        }
        EXPECT_EQ(slots, 1);
        int items = 0;
        for (const viewer_menu_item &i : menu) {
            if (!t.menu_path || std::string(i.entry.path) != t.menu_path) continue;
            items++;
            EXPECT_EQ(i.toggle, &t);
            EXPECT_EQ(i.window, nullptr);
            EXPECT_EQ(i.entry.callback, (GtkItemFactoryCallback)t.command);
            EXPECT_EQ(i.entry.callback_action, 0u);
            // a toggle ticks a check item; a button's item is a plain one
            if (t.tool.kind == 1)
                EXPECT_STREQ(i.entry.item_type, "<CheckItem>");
            else
                EXPECT_EQ(i.entry.item_type, nullptr);
        }
        EXPECT_EQ(items, t.menu_path ? 1 : 0);
        if (t.menu_path) { EXPECT_EQ(viewer_toggle_on_menu(t.menu_path), &t); }
    }
    // the buttons "Check Symmetry" and "Face Front" and the seven toggles
    EXPECT_EQ(commands, 9u);
    for (int id : {0, -1, 117, 123, 150, 158}) EXPECT_EQ(viewer_toggle_with_tool(id), nullptr) << id;
    for (const char *path : {"/Window/Orbitals", "/Display/Center", "/File/Quit", "", "/Display/labels"})
        EXPECT_EQ(viewer_toggle_on_menu(path), nullptr) << path;
    EXPECT_EQ(viewer_toggle_on_menu(nullptr), nullptr);
    for (const viewer_menu_item &i : menu) {
        std::string type = i.entry.item_type ? i.entry.item_type : "";
        if (type == "<Branch>" || type == "<LastBranch>" || type == "<Separator>") continue;
        EXPECT_NE(i.entry.callback, nullptr) << i.entry.path;
        if (!i.toggle) { EXPECT_EQ(viewer_toggle_on_menu(i.entry.path), nullptr) << i.entry.path; }
    }
}

// The menu bar and the toolbar take the rows in the tables' order: the
// Window menu is "Info", the result windows, a space and "Job Output"; the
// toolbar is the head's commands, the result windows' toggles and, after a
// space, the nine view modes.
TEST(ResultTable, MenuAndToolbarKeepTheirOrder)
{
    std::vector<std::string> window_menu;
    for (const viewer_menu_item &i : viewer_menu_model()) {
        std::string p = i.entry.path;
        if (p.rfind("/Window/", 0) == 0) window_menu.push_back(p);
    }
    std::vector<std::string> expected_menu = {"/Window/Info"};
    for (const result_window &row : rows()) expected_menu.push_back(row.menu_path);
    expected_menu.push_back("/Window/sep2");
    expected_menu.push_back("/Window/Job Output");
    EXPECT_EQ(window_menu, expected_menu);

    struct slot {
        int id, kind;
        const char *tip;
    };
    std::vector<slot> expected;
    for (const viewer_toggle &t : viewer_toggles()) expected.push_back({t.tool.id, t.tool.kind, t.tool.tip});
    // the head ends in a space, with "Info Window" before it
    ASSERT_GE(expected.size(), 2u);
    EXPECT_EQ(expected.back().id, 0);
    EXPECT_STREQ(expected[expected.size() - 2].tip, "Info Window");
    for (const result_window &row : rows()) expected.push_back({row.tool.id, 1, row.tool.key});
    expected.push_back({0, 0, nullptr});
    const char *const modes[] = {"Ball", "CPK",    "Ball&Stick", "Ball&StickII", "Ball&StickIII",
                                 "Tube", "TubeII", "Stick",      "Carcass"};
    for (int i = 0; i < 9; i++) expected.push_back({150 + i, 2, modes[i]});
    std::vector<viewer_tool_slot> tools = viewer_toolbar_model();
    ASSERT_EQ(tools.size(), expected.size());
    // the head's eleven slots, a space and the nine modes around the rows
    EXPECT_EQ(tools.size() - rows().size(), 21u);
    for (size_t i = 0; i < tools.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tools[i].id, expected[i].id);
        EXPECT_EQ(tools[i].kind, expected[i].kind);
        if (expected[i].tip)
            EXPECT_STREQ(tools[i].tip, expected[i].tip);
        else
            EXPECT_EQ(tools[i].tip, nullptr);
    }
}

// Which items a model's data makes sensitive: each count on its own, at 0,
// above and below it (the windows of steps and modes take any count but 0,
// the orbitals and the trajectory only a positive one), and the axes'
// markers.
TEST(ResultTable, GreyingFollowsTheModelsData)
{
    struct row {
        const char *what;
        std::function<void(calc_data &)> set;
        std::set<std::string> sensitive;
    } cases[] = {
        {"nothing", [](calc_data &) {}, {}},
        {"orbitals", [](calc_data &c) { c.nr_mos = 3; }, {"/Window/Orbitals", "/Display/Orbital"}},
        {"one orbital", [](calc_data &c) { c.nr_mos = 1; }, {"/Window/Orbitals", "/Display/Orbital"}},
        {"orbitals below 0", [](calc_data &c) { c.nr_mos = -1; }, {}},
        {"modes", [](calc_data &c) { c.nr_vib = 6; }, {"/Window/Vib. Frequencies"}},
        {"modes below 0", [](calc_data &c) { c.nr_vib = -1; }, {"/Window/Vib. Frequencies"}},
        {"shifts", [](calc_data &c) { c.nr_nmr = 2; }, {"/Window/NMR"}},
        {"trajectory", [](calc_data &c) { c.traj_steps = 1; }, {"/Window/Dynamics Trajectory"}},
        {"trajectory below 0", [](calc_data &c) { c.traj_steps = -1; }, {}},
        {"optimisation", [](calc_data &c) { c.opt_steps = 4; }, {"/Window/Optimization Hist."}},
        {"optimisation below 0", [](calc_data &c) { c.opt_steps = -2; }, {"/Window/Optimization Hist."}},
        {"scan", [](calc_data &c) { c.scan_steps = 2; }, {"/Window/Potential Scan"}},
        {"path", [](calc_data &c) { c.path_steps = 7; }, {"/Window/Reaction Path"}},
        {"path below 0", [](calc_data &c) { c.path_steps = -7; }, {"/Window/Reaction Path"}},
        {"NICS", [](calc_data &c) { c.nr_nics = 1; }, {"/Display/NICS"}},
        {"dipole", [](calc_data &c) { c.dipole[3] = 1.5; }, {"/Display/Dipole Moment"}},
        {"long axis", [](calc_data &c) { c.long_axis[0] = 0.0; }, {"/Display/Molecular Long Axis"}},
        {"everything",
         [](calc_data &c) {
             c.nr_mos = c.nr_vib = c.nr_nmr = c.traj_steps = c.opt_steps = 1;
             c.scan_steps = c.path_steps = c.nr_nics = 1;
             c.dipole[3] = 0.0;
             c.long_axis[0] = 1.0;
         },
         {"/Window/Orbitals", "/Display/Orbital", "/Window/Vib. Frequencies", "/Window/NMR",
          "/Window/Dynamics Trajectory", "/Window/Optimization Hist.", "/Window/Potential Scan",
          "/Window/Reaction Path", "/Display/NICS", "/Display/Dipole Moment",
          "/Display/Molecular Long Axis"}},
    };
    // every governed item with the toolbar button it greys too: each row's,
    // and the viewer's own
    std::set<std::pair<std::string, std::string>> governed = {
        {"/Display/Orbital", ""},
        {"/Display/NICS", "Nuclear Independent Chemical Shift"},
        {"/Display/Dipole Moment", "Dipole Moment"},
        {"/Display/Molecular Long Axis", "Molecular Long Axis"}};
    for (const result_window &row : rows()) governed.insert({row.menu_path, row.tool.key});
    for (const row &r : cases) {
        SCOPED_TRACE(r.what);
        model *m = create_model();
        ASSERT_NE(m->calc_data, nullptr);
        r.set(*m->calc_data);
        std::set<std::pair<std::string, std::string>> items;
        std::set<std::string> on;
        for (const menu_sensitivity &s : viewer_menu_sensitivities(m)) {
            items.insert({s.path, s.key});
            if (s.sensitive) on.insert(s.path);
            EXPECT_TRUE(s.sensitive == 0 || s.sensitive == 1) << s.path;
        }
        EXPECT_EQ(items, governed);
        EXPECT_EQ(on, r.sensitive);
        destroy_model(m);
    }
    // no model: every item greyed
    for (const menu_sensitivity &s : viewer_menu_sensitivities(nullptr)) EXPECT_EQ(s.sensitive, 0) << s.path;
}

// The close path takes every row's window out of the record and leaves the
// viewer's own windows to their owners.
TEST(ResultTable, CloseTakesEveryRowsWindow)
{
    disp_opt d{};
    int planted[32];
    int main_window = 0, graphics = 0;
    d.main_window = &main_window;
    d.graphics_window = &graphics;
    std::set<void *> expected;
    size_t n = 0;
    ASSERT_LE(rows().size(), sizeof planted / sizeof planted[0]);
    for (const result_window &row : rows()) {
        if (!row.window) continue;
        d.*row.window = &planted[n];
        expected.insert(&planted[n++]);
    }
    std::vector<void *> taken = result_windows_take(&d);
    EXPECT_EQ(std::set<void *>(taken.begin(), taken.end()), expected);
    EXPECT_EQ(taken.size(), expected.size());
    for (const result_window &row : rows()) {
        if (row.window) { EXPECT_EQ(d.*row.window, nullptr) << row.menu_path; }
    }
    EXPECT_EQ(d.main_window, &main_window);
    EXPECT_EQ(d.graphics_window, &graphics);
    EXPECT_TRUE(result_windows_take(&d).empty());
    EXPECT_TRUE(result_windows_take(nullptr).empty());

    // only the windows there are: a record with one built window gives one
    d.nmr_window = &planted[0];
    EXPECT_EQ(result_windows_take(&d), std::vector<void *>{&planted[0]});
}

// A popup Capture writes the plot of the orbital, frequency and NMR
// windows, and the window's view anywhere else; the player's kinds reach
// the windows that play them.
TEST(ResultTable, CaptureAndThePlayerFindTheirWindow)
{
    struct row {
        const char *menu_path;
        const char *area, *base;
    } cases[] = {
        {"/Window/Orbitals", "orb_glarea", "orb_capture"},
        {"/Window/Vib. Frequencies", "freq_glarea", "freq_capture"},
        {"/Window/NMR", "nmr_glarea", "nmr_capture"},
        {"/Window/Dynamics Trajectory", "glarea", "mol_capture"},
        {"/Window/Optimization Hist.", "glarea", "mol_capture"},
        {"/Window/Potential Scan", "glarea", "mol_capture"},
        {"/Window/Reaction Path", "glarea", "mol_capture"},
    };
    for (const row &r : cases) {
        SCOPED_TRACE(r.menu_path);
        const result_window *found = nullptr;
        for (const result_window &w : rows())
            if (std::string(w.menu_path) == r.menu_path) found = &w;
        ASSERT_NE(found, nullptr);
        capture_target t = popup_capture_target(found);
        EXPECT_STREQ(t.area, r.area);
        EXPECT_STREQ(t.base, r.base);
    }
    // any other window: its view
    capture_target none = popup_capture_target(nullptr);
    EXPECT_STREQ(none.area, "glarea");
    EXPECT_STREQ(none.base, "mol_capture");

    struct play {
        int kind;
        void *disp_opt::*window;
    } plays[] = {{PLAY_VIB, &disp_opt::freq_window},
                 {PLAY_PATH, &disp_opt::path_window},
                 {PLAY_SCAN, &disp_opt::scan_window},
                 {PLAY_OPT, &disp_opt::gopt_window},
                 {PLAY_TRAJ, &disp_opt::traj_window}};
    for (const play &p : plays) {
        const result_window *r = result_window_playing(p.kind);
        ASSERT_NE(r, nullptr) << p.kind;
        EXPECT_EQ(r->window, p.window) << p.kind;
    }
    EXPECT_EQ(result_window_playing(PLAY_KINDS), nullptr);
    EXPECT_EQ(result_window_playing(-1), nullptr);
}

}  // namespace
