// The symmetry check and the info toggles on a display. The symmetrizer is
// a stand-in script (testdata/symmetrizer/stand_in.sh) that keeps its input
// and answers as told; the window's main loop keeps running meanwhile.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "velmol/core/config.h"
#include "velmol/viewer/info_window.h"
#include "velmol/viewer/viewer_window.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/core/launcher.h"
#include "velmol/core/records.h"
#include "velmol/core/gtk/tests/gui_test_util.h"
#include "velmol/core/tests/core_test_util.h"

using namespace velmol;
using coretest::exists;
using coretest::read_file;
using coretest::scratch;
using namespace guitest;

namespace {

const std::string stand_in = std::string(VEL_TESTDATA_DIR) + "/symmetrizer/stand_in.sh";

// Water in bohr.
const double water[3][3] = {{0.0, 0.0, 0.2214}, {0.0, 1.4309, -0.8857}, {0.0, -1.4309, -0.8857}};
// Element numbers count from 0, so 7 is oxygen and 0 is hydrogen, as the symbols in expected_input
// show.
const int water_elements[3] = {7, 0, 0};

// A small viewer window around a water molecule, with just the widgets and object keys that the
// info and symmetry code uses here. The constructor builds the model first, then the widgets, then
// ties both to a document. The member order matters: doc is initialised with the address of md, so
// md has to come before it.
struct viewer_stub {
    model *m;
    model_data md{};
    document doc{&md};
    GtkWidget *window, *info, *frame, *item, *button;
    viewer_stub()
    {
        // The configuration is shared by the whole program, so it is reset here to keep one test's
        // settings out of the next.
        reset_config(program_config());
        m = create_model();
        for (int i = 0; i < 3; i++)
            model_add_atom(m, water_elements[i], water[i][0], water[i][1], water[i][2]);
        // Atoms are given by index from 0 and the last argument is the bond type; type 0 appears
        // as 1 in the symmetrizer's connectivity list.
        model_add_bond(m, 0, 1, 0);
        model_add_bond(m, 0, 2, 0);
        // Empty slots hold -1, because 0 is a valid atom or bond index.
        for (int i = 0; i < 4; i++) m->pick_atoms[i] = -1;
        for (int i = 0; i < 3; i++) m->pick_bonds[i] = -1;
        m->pick_nics = -1;
        m->calc_data->final_energy = -76.0;
        m->calc_data->has_final_energy = 1;
        md.model = m;
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget *box = gtk_vbox_new(FALSE, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        frame = gtk_frame_new(nullptr);
        info = gtk_text_view_new();
        gtk_container_add(GTK_CONTAINER(frame), info);
        gtk_box_pack_start(GTK_BOX(box), frame, TRUE, TRUE, 0);
        button = gtk_toggle_button_new_with_label("Info Window");
        gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
        GtkWidget *bar = gtk_menu_bar_new(), *menu = gtk_menu_new();
        GtkWidget *top = gtk_menu_item_new_with_label("Window");
        item = gtk_check_menu_item_new_with_label("Info");
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
        gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
        attach_view_record(window, &md);
        // as the viewer window is made: its views follow its document
        attach_document(window, &doc);
        viewer_subscribe_views(&doc, window);
        // The handlers receive only a widget, so the parts they work on are recorded on the window
        // under these keys. The menu item and the button are recorded both, which lets either one
        // bring the other into step.
        g_object_set_data(G_OBJECT(window), velmol::object_key::info_text, info);
        g_object_set_data(G_OBJECT(window), velmol::object_key::info_frame, frame);
        g_object_set_data(G_OBJECT(window), velmol::object_key::Window_Info, item);
        g_object_set_data(G_OBJECT(window), velmol::object_key::Info_Window, button);
        // The plus sign turns the lambda into a plain function pointer, as G_CALLBACK needs. The
        // number handed on tells the source apart: 0 for the menu item, 1 for the toolbar button.
        g_signal_connect(item, "activate",
                         G_CALLBACK(+[](GtkWidget *w, gpointer) { info_win_toggle(nullptr, 0, w); }),
                         nullptr);
        g_signal_connect(button, "toggled",
                         G_CALLBACK(+[](GtkWidget *w, gpointer) { info_win_toggle(nullptr, 1, w); }),
                         nullptr);
        gtk_widget_show_all(window);
    }
    ~viewer_stub()
    {
        // The window goes first, while the model its views refer to still exists; md and doc are
        // members and outlive this body.
        gtk_widget_destroy(window);
        destroy_model(m);
    }
    std::string text()
    {
        GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(info));
        GtkTextIter s, e;
        gtk_text_buffer_get_bounds(b, &s, &e);
        gchar *t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
        // GTK hands over an allocated string, so it is copied before being freed.
        std::string r = t;
        g_free(t);
        return r;
    }
};

// The symmetrizer input as the format of the outside programs has it.
std::string expected_input()
{
    // Must match the symmetrizer's input byte for byte. Coordinates are converted from bohr to
    // angstrom, so 1.4309 becomes about 0.7572 in a field 16 wide with 10 decimals. In the
    // connectivity lines atoms count from 1 and a bond of type 0 is written as 1, so the bond
    // between atoms 0 and 1 reads "1 2 1".
    std::string t = "$natoms 3\n$thrsym 0.05\n$print 0\n$coordinates\n";
    const char *sym[3] = {"O ", "H ", "H "};
    for (int i = 0; i < 3; i++) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%16.10f%16.10f%16.10f    %2s\n", water[i][0] * 0.52917706,
                      water[i][1] * 0.52917706, water[i][2] * 0.52917706, sym[i]);
        t += buf;
    }
    t += "$end\n$connectivity\n1 2 1\n1 3 1\n$end\n";
    return t;
}

// What the completion callback reported. The count starts at 0, so a test can wait for it to rise
// and can also notice a second call.
struct outcome {
    int code = -1;
    std::string message;
    int calls = 0;
};

// The pointer is the outcome of the waiting test, which must stay alive until the check has
// reported.
void on_done(int code, const std::string &message, void *p)
{
    outcome *o = static_cast<outcome *>(p);
    o->code = code;
    o->message = message;
    o->calls++;
}

// Returning TRUE keeps the timer repeating, so the test has to remove the source before its
// counter goes out of scope.
gboolean count_tick(gpointer p)
{
    ++*static_cast<int *>(p);
    return TRUE;
}

}  // namespace

TEST(SymmetryCheck, AnswerAndFailuresGiveTheirMessagesWithoutFreezingTheWindow)
{
    std::string symmetrizer;
    struct symm_case {
        const char *mode;
        int code;
        const char *message;
        int timeout_ms;
    } cases[] = {
        // limits far above what a loaded machine needs to run a short script
        {"answer", SYMM_OK, "Point Group: C2v\nDegrees of Freedom: 3", 600000},
        {"late", SYMM_FAILED, "Symmetry operation failed.\n", 600000},
        {"none", SYMM_FAILED, "Symmetry operation failed.\n", 600000},
        {"short", SYMM_FAILED, "Symmetry operation failed.\n", 600000},
        // a symmetrizer that never answers: any limit gives the same result
        {"hang", SYMM_TIMED_OUT, "The symmetrizer did not answer in time.\nSymmetry operation failed.\n",
         300},
    };
    viewer_stub v;
    for (const symm_case &c : cases) {
        SCOPED_TRACE(c.mode);
        // A fresh directory for each case, so input kept by an earlier case cannot satisfy the
        // comparison.
        scratch s;
        std::string log = s.dir + "/input";
        symmetrizer = "sh " + stand_in + " " + c.mode + " " + log;
        outcome o;
        int ticks = 0;
        // A symmetrizer that never answers is ended at the limit, which a
        // loaded machine may reach before the stand-in has kept its input;
        // the limit is then doubled (nothing but the kept input depends on it).
        for (int limit_ms = c.timeout_ms;; limit_ms *= 2) {
            // Each attempt starts from a clean outcome and no log; a leftover log would make a run
            // that was ended too early look complete.
            o = outcome();
            unlink(log.c_str());
            guint tick = g_timeout_add(1, count_tick, &ticks);
            ASSERT_EQ(run_symmetry_check(symmetrizer, v.m, v.window, limit_ms, on_done, &o), 1);
            ASSERT_TRUE(loop_until([&] { return o.calls > 0; }, 1200));
            g_source_remove(tick);
            // Only the timeout case is ever repeated, and only while the kept input is incomplete.
            // Doubling from 300 the last limit tried is 614400, the first one above 300 << 10 =
            // 307200, so the loop ends even if the input never arrives.
            if (c.code != SYMM_TIMED_OUT || read_file(log) == expected_input() || limit_ms > (300 << 10))
                break;
            // Closes the box of the abandoned attempt, so that the lookup after the loop finds the
            // one from the final attempt.
            if (GtkWidget *box = find_window("VELMol: Symmetry")) gtk_widget_destroy(box);
            pump();
        }
        EXPECT_GT(ticks, 0);  // the main loop ran while the symmetrizer worked
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(read_file(log), expected_input());
        GtkWidget *box = find_window("VELMol: Symmetry");
        ASSERT_NE(box, nullptr);
        EXPECT_NE(label_texts(box).find(c.message), std::string::npos);
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), GTK_WINDOW(v.window));
        gtk_widget_destroy(box);
        pump();
        // Checked again after the box is closed: closing it must not report a second time.
        EXPECT_EQ(o.calls, 1);
    }
}

// Checks that the child process really ends at the limit, not just that a timeout is reported.
TEST(SymmetryCheck, AHungSymmetrizerIsEndedAfterTheTimeLimit)
{
    std::string symmetrizer;
    viewer_stub v;
    scratch s;
    std::string pidfile = s.dir + "/pid";
    // The shell writes its own process id and then exec replaces it with sleep under the same id,
    // so the number in the file is that of the process which hangs.
    symmetrizer = "echo $$ > " + shell_quote(pidfile.c_str()) + "; exec sleep 1000";
    // A loaded machine may reach the limit before the shell has written its
    // pid (the child is ended all the same, but then nothing shows it):
    // the limit is doubled until the run shows the sleeping child ended.
    int pid = 0;
    // Runs until a process id has been read, with limits from 200 up to 204800, which is at most
    // 11 attempts.
    for (int limit_ms = 200; pid <= 0 && limit_ms <= 200 << 10; limit_ms *= 2) {
        SCOPED_TRACE(limit_ms);
        // Removes the id of the previous run, so that a number found later belongs to this one.
        unlink(pidfile.c_str());
        outcome o;
        ASSERT_EQ(run_symmetry_check(symmetrizer, v.m, v.window, limit_ms, on_done, &o), 1);
        ASSERT_TRUE(loop_until([&] { return o.calls > 0; }, 600));
        EXPECT_EQ(o.code, SYMM_TIMED_OUT);
        // An empty file gives 0, which keeps the loop going.
        pid = std::atoi(read_file(pidfile).c_str());
        if (GtkWidget *box = find_window("VELMol: Symmetry")) gtk_widget_destroy(box);
        pump();
    }
    ASSERT_GT(pid, 0);
    // The process may still be around for a moment after the callback, so its end is waited for
    // and not tested just once.
    EXPECT_TRUE(eventually([&] { return !process_alive(pid); }));
}

// Covers a path that does not exist and an empty one. Both must reach the callback with the same
// code and a box, and the message repeats the path, so the empty one leaves a blank line.
TEST(SymmetryCheck, ASymmetrizerThatIsNotThereIsReported)
{
    std::string symmetrizer;
    viewer_stub v;
    struct missing_case {
        const char *path;
    } cases[] = {{"/nonexistent/VELMOL/bin/symmetrizer"}, {""}};
    for (const missing_case &c : cases) {
        SCOPED_TRACE(c.path);
        symmetrizer = c.path;
        outcome o;
        // The return value is not tested here; the failure is judged by the callback and the box.
        run_symmetry_check(symmetrizer, v.m, v.window, 60000, on_done, &o);
        ASSERT_TRUE(loop_until([&] { return o.calls > 0; }));
        EXPECT_EQ(o.code, SYMM_NOT_STARTED);
        EXPECT_EQ(o.message, std::string("Unable to launch symmetrizer:\n") + c.path + "\n");
        GtkWidget *box = find_window("VELMol: Symmetry");
        ASSERT_NE(box, nullptr);
        gtk_widget_destroy(box);
    }
}

// Goes the way of the menu command: the symmetrizer comes from the configuration, and the call is
// given only the menu item.
TEST(SymmetryCheck, CallSymmFromAMenuItemOfTheWindow)
{
    viewer_stub v;
    scratch s;
    program_config().symmetrizer_path = "sh " + stand_in + " answer " + s.dir + "/input";
    call_symm(nullptr, 0, v.item);
    GtkWidget *box = nullptr;
    // There is no callback to wait for on this path, so the loop waits for the box itself and the
    // lambda keeps the widget it found.
    ASSERT_TRUE(loop_until([&] { return (box = find_window("VELMol: Symmetry")) != nullptr; }));
    EXPECT_NE(label_texts(box).find("Point Group: C2v\nDegrees of Freedom: 3"), std::string::npos);
    gtk_widget_destroy(box);
    program_config().symmetrizer_path.clear();
}

// Switches the info text on from the toolbar and off from the menu, checking each time that the
// other control, the flag in the display options and the frame's visibility follow.
TEST(InfoToggles, MenuAndToolbarFollowEachOtherAndTheTextIsShownOrHidden)
{
    viewer_stub v;
    disp_opt *d = v.m->calc_data->disp_opt;
    // Slots hold indices from 0 while the text counts from 1, so atoms 1 and 2 appear as "[  2,
    // 3]".
    v.m->pick_atoms[0] = 1;
    v.m->pick_atoms[1] = 2;
    // The stub shows all its widgets, so the frame is hidden first; otherwise its being visible
    // later would prove nothing.
    gtk_widget_hide(v.frame);
    // from the toolbar
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.button), TRUE);
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(v.item)));
    EXPECT_EQ(d->info_win_on, 1);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(v.frame));
    std::string t = v.text();
    // Searching backwards from position 0 can match only at the start, so this tests that the text
    // begins with the heading.
    EXPECT_EQ(t.rfind("ATOM#  TYPE", 0), 0u) << t;
    EXPECT_NE(t.find("Distance    [  2,  3]"), std::string::npos);
    // from the menu
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(v.item), FALSE);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(v.button)));
    EXPECT_EQ(d->info_win_on, 0);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(v.frame));
    // the text is rewritten whether or not it is shown
    v.m->pick_atoms[1] = -1;
    // The info display is off at this point, and with one atom left in the slots the distance line
    // must be gone.
    info_win_update(nullptr, 0, v.info);
    EXPECT_EQ(v.text().find("Distance"), std::string::npos);
}

// Checks that each toggle sets its own flag and that the info text is rewritten with the matching
// line.
TEST(InfoToggles, DipoleAndLongAxisChangeTheHeading)
{
    viewer_stub v;
    disp_opt *d = v.m->calc_data->disp_opt;
    GtkWidget *dip = gtk_check_menu_item_new_with_label("Dipole Moment");
    GtkWidget *axis = gtk_toggle_button_new_with_label("Molecular Long Axis");
    // Only the long axis button is recorded on the window; the dipole item is not, and has no
    // partner to keep in step.
    g_object_set_data(G_OBJECT(v.window), velmol::object_key::Molecular_Long_Axis, axis);
    gtk_box_pack_start(GTK_BOX(gtk_bin_get_child(GTK_BIN(v.window))), axis, FALSE, FALSE, 0);
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), dip);
    // Attaching the menu links the loose item to the window, which gives the handler a way from
    // the item to the viewer.
    gtk_menu_attach_to_widget(GTK_MENU(menu), v.window, nullptr);
    v.m->calc_data->dipole[3] = 1.85;
    // No signal is connected to this item, so the test sets its state first and then calls the
    // handler by hand, which reads the new state.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(dip), TRUE);
    dipolem_toggle(nullptr, 0, dip);
    EXPECT_EQ(d->dipole_on, 1);
    EXPECT_NE(v.text().find("Len =  1.8500 Debyes"), std::string::npos) << v.text();
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(dip), FALSE);
    dipolem_toggle(nullptr, 0, dip);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(axis), TRUE);
    long_axis_toggle(nullptr, 1, axis);  // no menu item recorded: the button alone
    EXPECT_EQ(d->long_axis_on, 1);
    EXPECT_NE(v.text().find("Mol. Long Axis.:"), std::string::npos);
    // The menu was attached to the window but not packed into it, so the test destroys it itself,
    // before the stub takes the window down.
    gtk_widget_destroy(menu);
}
