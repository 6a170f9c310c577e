// The job output window on a display: it shows <job>.out and <job>.log as
// they grow, stops at the end marker, Kill Job ends only the recorded job,
// Visualize Output starts the viewer on the output.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "velmol/core/config.h"
#include "velmol/core/gtk/job_output.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/launcher.h"
#include "velmol/core/gtk/tests/gui_test_util.h"
#include "velmol/core/tests/core_test_util.h"

using namespace velmol;
using coretest::exists;
using coretest::read_file;
using coretest::scratch;
using coretest::write_file;
using namespace guitest;

namespace {

// The file is created on the first call and grows on later ones. The stream closes on return, so
// the bytes are in the file before the next update reads it. Binary mode and the string's own
// length carry embedded NULs through.
void append(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f << text;
}

// The view is looked up by its object key, not by widget type, because the window holds two text
// views, one for the output and one for the log. The returned string is a copy; the buffer's text
// is freed here.
std::string view_text(GtkWidget *win, const char *key)
{
    GtkWidget *view = GTK_WIDGET(g_object_get_data(G_OBJECT(win), key));
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buf, &a, &b);
    gchar *t = gtk_text_buffer_get_text(buf, &a, &b, FALSE);
    std::string s = t;
    g_free(t);
    return s;
}

// The two blanks on each side belong to the label: find_button compares whole strings.
GtkWidget *kill_button(GtkWidget *win)
{
    return find_button(win, "  Kill Job  ");
}

}  // namespace

// The test calls timeout_update_output itself instead of waiting for a timer, so each step sees
// exactly what has been appended so far. A result of 1 asks for further calls, 0 says that the end
// was seen.
TEST(JobOutputWindow, ShowsTheOutputAndTheLogAsTheyGrowAndStopsAtTheEndMarker)
{
    scratch s;
    // The base name has a dot of its own: water.scf.inp must give water.scf.out, so the last
    // suffix alone is replaced.
    std::string job = s.dir + "/water.scf.inp", out = s.dir + "/water.scf.out",
                log = s.dir + "/water.scf.log";
    GtkWidget *owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The slot receives the window's address at creation and is set back to null when the window
    // goes, so its holder can tell whether a window is open.
    void *slot = nullptr;
    GtkWidget *win = create_output_window(owner, nullptr, job.c_str(), &slot);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(slot, win);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(win)), "VEL Output");
    std::string labels;
    for (GtkWidget *f : widgets_of(win, GTK_TYPE_FRAME)) labels += gtk_frame_get_label(GTK_FRAME(f));
    EXPECT_NE(labels.find("Output File: " + out), std::string::npos);
    EXPECT_NE(labels.find("Log File: " + log), std::string::npos);

    // nothing there yet: the window waits
    EXPECT_EQ(timeout_update_output(program_config(), win), 1);
    // The length is given because a plain literal would end at the NUL after 7 characters: 7 + 1 +
    // 10 + 1 = 19. The view is expected to show the NUL as a blank and keep the text behind it.
    std::string first("SCF run\0with a NUL\n", 19);
    // A single piece of 25000 characters without a line feed: one update must show it whole, and
    // must not wait for the line to end.
    std::string big(25000, 'x');
    append(out, first + big);
    append(log, "cycle 1 energy -76.0\n");
    EXPECT_EQ(timeout_update_output(program_config(), win), 1);
    EXPECT_EQ(view_text(win, "out_text"), "SCF run with a NUL\n" + big);
    EXPECT_EQ(view_text(win, "log_text"), "cycle 1 energy -76.0\n");
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(win));
    GtkWidget *log_frame = GTK_WIDGET(g_object_get_data(G_OBJECT(win), velmol::object_key::log_frame));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(log_frame));
    GtkWidget *check = nullptr;
    // The loop keeps the last check button found; its state decides whether the log frame is
    // shown.
    for (GtkWidget *b : widgets_of(win, GTK_TYPE_CHECK_BUTTON)) check = b;
    ASSERT_NE(check, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(log_frame));

    // a short last piece of the log waits for more
    append(log, "cycle 2\n");
    EXPECT_EQ(timeout_update_output(program_config(), win), 1);
    EXPECT_EQ(view_text(win, "log_text"), "cycle 1 energy -76.0\n");
    append(log, "energy -76.02 converged\n");
    // The marker lands directly behind the 25000 x, in the middle of a line, and must still be
    // recognized.
    append(out, "Termination on Tue\n");
    // This last update also has to empty what was held back: "cycle 2" and the line after it both
    // reach the log view, although the end marker stands in the output file.
    EXPECT_EQ(timeout_update_output(program_config(), win), 0);
    EXPECT_EQ(view_text(win, "log_text"), "cycle 1 energy -76.0\ncycle 2\nenergy -76.02 converged\n");
    EXPECT_EQ(view_text(win, "out_text"), "SCF run with a NUL\n" + big + "Termination on Tue\n");

    // no job recorded: Kill Job stays insensitive
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(kill_button(win)));
    // Closing goes through the button's own handler, which must clear the slot as well as remove
    // the window.
    gtk_button_clicked(GTK_BUTTON(find_button(win, "  Close  ")));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(find_window("VEL Output"), nullptr);
    gtk_widget_destroy(owner);
}

// A line wider than the window (an engine's error line with its reason)
// can be read whole: the output scrolls sideways to its end.
TEST(JobOutputWindow, ALongLineScrollsSideways)
{
    scratch s;
    std::string job = s.dir + "/wide.inp";
    // 16 + 300 + 8 = 324 characters without a blank in the long middle part, so wrapping at words
    // could not bring the end into view.
    const std::string line = "** Error no. 2: " + std::string(300, 'w') + " the end";
    append(s.dir + "/wide.out", "start\n" + line + "\n");
    // Both the owner and the slot may be null: the window then stands alone and reports its
    // address to nobody.
    GtkWidget *win = create_output_window(nullptr, nullptr, job.c_str(), nullptr);
    // The error line ends a job just as the termination line does, so the very first update
    // returns 0.
    EXPECT_EQ(timeout_update_output(program_config(), win), 0);
    gtk_widget_show(win);
    // Sizes are settled by the main loop after the window is shown; the allocation and the
    // adjustment read below would otherwise not be the final ones. The count bounds the loop
    // should events keep coming.
    for (int i = 0; i < 200 && gtk_events_pending(); i++) gtk_main_iteration_do(FALSE);
    EXPECT_NE(view_text(win, "out_text").find(line), std::string::npos);
    GtkWidget *view = GTK_WIDGET(g_object_get_data(G_OBJECT(win), "out_text"));
    GtkWidget *scroll = gtk_widget_get_parent(view);
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scroll));
    // the window keeps a width a screen has room for, and the line's end
    // lies within the sideways scroll
    GtkAllocation a;
    gtk_widget_get_allocation(win, &a);
    EXPECT_LT(a.width, 1200);
    GtkAdjustment *h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroll));
    // The upper value is the width of the whole text and the page size the visible part, so their
    // difference is how far the view can be scrolled.
    EXPECT_GT(gtk_adjustment_get_upper(h), gtk_adjustment_get_page_size(h) + 100);
    gtk_widget_destroy(win);
}

// Two jobs run side by side, and the recorded one has a background child of its own. Killing must
// take the job and that child and leave the other job running.
TEST(JobOutputWindow, KillJobEndsOnlyTheRecordedJob)
{
    scratch s;
    std::string job = s.dir + "/h2.inp";
    int rfd1, wfd1, rfd2, wfd2;
    // The shell prints the process id of its background sleep and then stays busy with the second
    // one, so the test knows both ids of the job.
    int job_pid = launch_ext_app("sleep 1000 & echo $!; sleep 1001", &rfd1, &wfd1);
    int other = launch_ext_app("sleep 1002", &rfd2, &wfd2);
    ASSERT_GT(job_pid, 0);
    ASSERT_GT(other, 0);
    char line[32];
    ASSERT_GT(get_line(rfd1, line, sizeof line), 0);
    int grandchild = std::atoi(line);
    // atoi gives 0 for a line that is no number, and 0 would not name a process to check later.
    ASSERT_GT(grandchild, 0);

    GtkWidget *owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The job is recorded on the owner before the window is made; the window finds it there and
    // enables Kill Job.
    output_window_set_job(owner, job_pid);
    void *slot = nullptr;
    GtkWidget *win = create_output_window(owner, nullptr, job.c_str(), &slot);
    gtk_widget_show(win);
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(kill_button(win)));

    // answered No: nothing happens
    answer no;
    press_later(&no, "VELMol: Kill Job", "gtk-no");
    gtk_button_clicked(GTK_BUTTON(kill_button(win)));
    // The question is modal: the click returns after the answer, so the flag can be checked at
    // once.
    EXPECT_TRUE(no.done);
    EXPECT_NE(no.seen.find("Are you sure you want to kill VEL job PID# " + std::to_string(job_pid) + "?"),
              std::string::npos);
    EXPECT_EQ(slot, win);
    EXPECT_EQ(process_alive(job_pid), 1);

    answer yes;
    press_later(&yes, "VELMol: Kill Job", "gtk-yes");
    gtk_button_clicked(GTK_BUTTON(kill_button(win)));
    EXPECT_TRUE(yes.done);
    EXPECT_EQ(slot, nullptr);
    // The window closes with the answer, but the processes leave the table in their own time, so
    // their end is waited for. The child must go too, not just the shell.
    EXPECT_TRUE(eventually([&] { return !process_alive(job_pid) && !process_alive(grandchild); }));
    EXPECT_EQ(process_alive(other), 1);

    // an id that now names another process is not the job
    output_window_set_job(owner, other);
    // The record holds the process's start time beside its id. Adding 1 in place makes it disagree
    // with the running process, as if the system had given the id to a new one.
    unsigned long long *start =
        static_cast<unsigned long long *>(g_object_get_data(G_OBJECT(owner), velmol::object_key::pid_start));
    *start += 1;
    win = create_output_window(owner, nullptr, job.c_str(), &slot);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(kill_button(win)));
    // Calling the handler directly passes by the insensitive button, so the handler has to compare
    // the start times itself. No answer is scheduled: a question opened here would find nobody to
    // press its buttons.
    kill_vel_job(kill_button(win), win);  // even if it were pressed
    EXPECT_EQ(process_alive(other), 1);
    EXPECT_EQ(slot, win);
    gtk_widget_destroy(win);

    kill_ext_app(other);
    close(rfd1);
    close(wfd1);
    close(rfd2);
    close(wfd2);
    gtk_widget_destroy(owner);
}

TEST(JobOutputWindow, AnErrorEndWithVisualizeRequestedIsReported)
{
    scratch s;
    std::string job = s.dir + "/bad.inp";
    append(s.dir + "/bad.out", "start\n** Error no. 12 in scf\n");
    GtkWidget *owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The owner carries the wish to visualize the output when the job ends; with an error end it
    // turns into a message.
    g_object_set_data(G_OBJECT(owner), velmol::object_key::visualize_output, GINT_TO_POINTER(1));
    GtkWidget *win = create_output_window(owner, nullptr, job.c_str(), nullptr);
    answer a;
    press_later(&a, "VELMol: VEL Job error", "gtk-ok");
    // The message runs its own main loop inside this call, which is how the scheduled answer can
    // press OK before the update returns 0.
    EXPECT_EQ(timeout_update_output(program_config(), win), 0);
    EXPECT_TRUE(a.done);
    EXPECT_NE(a.seen.find("Error during execution of VEL Job\n" + job), std::string::npos);
    // The request is used up by the report, so a later job does not inherit it.
    EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(owner), velmol::object_key::visualize_output)), 0);
    gtk_widget_destroy(win);
    gtk_widget_destroy(owner);
}

TEST(VisualizeOutput, UnfinishedJobIsReportedAndAFinishedOneStartsTheViewer)
{
    scratch s;
    // The apostrophe and the blanks would break a command line put together without quoting.
    std::string job = s.dir + "/it's a job.inp", out = s.dir + "/it's a job.out";
    std::string args = s.dir + "/viewer-args", script = s.dir + "/viewer";
    {
        // The braces close the stream, so the script is complete on disk before it is made
        // executable and started. It writes each argument on a line of its own, which shows where
        // one word ends and the next begins.
        std::ofstream f(script);
        f << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << shell_quote(args.c_str()) << "\n";
    }
    chmod(script.c_str(), 0755);
    program_config().viewer_path = script.c_str();
    program_config().viewer_param = "--view";

    // The item is put into no menu and no window, unlike the one in builder_stub, so no built
    // model stands behind it.
    GtkWidget *item = gtk_menu_item_new_with_label("Visualize Output");
    g_object_set_data_full(G_OBJECT(item), velmol::object_key::ofn, g_strdup(job.c_str()), g_free);
    append(out, "SCF\n");
    answer a;
    press_later(&a, "VELMol: Visualize", "gtk-ok");
    call_viewer(program_config(), item);
    EXPECT_TRUE(a.done);
    EXPECT_NE(a.seen.find("Job not finished.\n(" + out + " incomplete)"), std::string::npos);

    append(out, "Termination on Tue\n");
    call_viewer(program_config(), item);
    // The viewer runs as a separate process, so its file is waited for. Two lines mean two
    // arguments: the path with its blanks arrived as one word.
    EXPECT_TRUE(eventually([&] { return read_file(args) == "--view\n" + out + "\n"; })) << read_file(args);
    // No container ever took the item's floating reference; sinking it drops that reference and
    // frees the item with its copied file name.
    gtk_object_sink(GTK_OBJECT(item));

    // a job whose output ends on the engine's error line has failed: told
    // so with that line, and no viewer is started on it
    std::string bad_job = s.dir + "/failed.inp", bad_out = s.dir + "/failed.out";
    append(bad_out, "VEL parallel run of failed\n** Error no. 1: the deck has no GEOM line\n");
    // The list left by the successful start is removed; otherwise it would look as if the viewer
    // had been started on the failed job.
    unlink(args.c_str());
    item = gtk_menu_item_new_with_label("Visualize Output");
    g_object_set_data_full(G_OBJECT(item), velmol::object_key::ofn, g_strdup(bad_job.c_str()), g_free);
    answer e;
    press_later(&e, "VELMol: VEL Job error", "gtk-ok");
    call_viewer(program_config(), item);
    EXPECT_TRUE(e.done);
    EXPECT_NE(e.seen.find("Error during execution of VEL Job\n" + bad_job +
                          "\n** Error no. 1: the deck has no GEOM line"),
              std::string::npos)
        << e.seen;
    EXPECT_EQ(e.seen.find("Job not finished"), std::string::npos) << e.seen;
    EXPECT_FALSE(exists(args));
    gtk_object_sink(GTK_OBJECT(item));
    // The configuration is shared by the whole program, so the viewer must not stay set for the
    // tests that follow.
    program_config().viewer_path.clear();
    program_config().viewer_param.clear();
}

TEST(HelpViewer, StartedOnTheHelpFileOrReported)
{
    scratch s;
    // A configuration of its own keeps this test away from the shared one, so nothing has to be
    // put back at the end.
    configuration conf;
    std::string args = s.dir + "/help-args", script = s.dir + "/help viewer";
    {
        std::ofstream f(script);
        f << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << shell_quote(args.c_str()) << "\n";
    }
    chmod(script.c_str(), 0755);
    std::string help = s.dir + "/VEL manual/index.html";
    // the configured viewer is a command line as it stands; the file one word
    conf.help_viewer_path = shell_quote(script.c_str()).c_str();
    conf.help_path = help.c_str();
    // Both the script's name and the help path contain a blank. The viewer was quoted by the test,
    // while the path is set unquoted and must still arrive as one argument.
    EXPECT_GT(launch_help_viewer(conf), 0);
    EXPECT_TRUE(eventually([&] { return read_file(args) == help + "\n"; })) << read_file(args);

    // Without a viewer the call has to say so in a message and return a negative value.
    conf.help_viewer_path.clear();
    answer a;
    press_later(&a, "VELMol: Help", "gtk-ok");
    EXPECT_LT(launch_help_viewer(conf), 0);
    EXPECT_TRUE(a.done);
}

namespace {

// A finished job whose output the configured converter reads as water.
struct finished_water {
    scratch s;
    std::string job, out, args;
    // The constructor sets the shared configuration, so one object at a time may exist; the
    // destructor clears the same three settings.
    finished_water()
    {
        job = s.dir + "/water.inp";
        out = s.dir + "/water.out";
        args = s.dir + "/viewer-args";
        std::string script = s.dir + "/viewer";
        write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + shell_quote(args.c_str()) + "\n");
        chmod(script.c_str(), 0755);
        write_file(out, "SCF done\nTermination on Tue\n");
        program_config().viewer_path = script.c_str();
        program_config().viewer_param = "--view";
        // the stream of the water fixture, whatever output is named
        std::string vlm = std::string(VEL_TESTDATA_DIR) + "/jobs/water/water.vlm";
        program_config().converters = {{"out", "cat " + shell_quote(vlm.c_str()), ""}};
    }
    ~finished_water()
    {
        program_config().converters.clear();
        program_config().viewer_path.clear();
        program_config().viewer_param.clear();
    }
    // The script overwrites its file, so this tells that the viewer ran with these arguments, not
    // how often; it may be asked repeatedly.
    bool viewer_started()
    {
        return eventually([&] { return read_file(args) == "--view\n" + out + "\n"; });
    }
};

// The builder's side: its window with the view record and a menu item.
struct builder_stub {
    bmodel *bm;
    // The window holds a plain pointer to this record and does not own it, so the record has to
    // outlive the window.
    model_data md{};
    GtkWidget *window, *item;
    // The tables below have three rows, so atoms may be at most 3. The shift moves the atoms along
    // x only, which sets how far the model lies from the converted geometry.
    explicit builder_stub(const std::string &job, int atoms, double shift)
    {
        bm = create_empty_bmodel();
        const double water[3][3] = {
            {0.0, 0.0, -0.12947696}, {0.0, -1.49418677, 1.02744656}, {0.0, 1.49418677, 1.02744656}};
        const int elements[3] = {7, 0, 0};
        for (int i = 0; i < atoms; i++)
            model_add_atom(bm, elements[i], water[i][0] + shift, water[i][1], water[i][2]);
        md.model = bm;
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        item = gtk_button_new_with_label("Visualize Output");
        // call_viewer is handed the item alone; being inside the window is what connects it with
        // the model data stored there.
        gtk_container_add(GTK_CONTAINER(window), item);
        g_object_set_data(G_OBJECT(window), velmol::object_key::model_data, &md);
        g_object_set_data_full(G_OBJECT(item), velmol::object_key::ofn, g_strdup(job.c_str()), g_free);
    }
    ~builder_stub()
    {
        // The window goes first because its data lead to the model, which is freed after it.
        gtk_widget_destroy(window);
        destroy_bmodel(bm);
    }
};

}  // namespace

// A shift of 0.0005 counts as the same geometry: no question may open, and none is prepared for.
// The model stays unmodified.
TEST(VisualizeOutput, TheSameGeometryStartsTheViewerAtOnce)
{
    finished_water w;
    builder_stub b(w.job, 3, 0.0005);
    call_viewer(program_config(), b.item);
    EXPECT_TRUE(w.viewer_started());
    EXPECT_EQ(b.bm->build->modified, 0);
}

TEST(VisualizeOutput, AnotherGeometryIsTakenOnUpdateOrLeftOnNo)
{
    // Each round builds its own job and model, so an update in the first cannot influence the
    // second.
    for (const char *button : {"Update", "gtk-no"}) {
        SCOPED_TRACE(button);
        finished_water w;
        builder_stub b(w.job, 3, 0.5);
        answer a;
        press_later(&a, "VELMol", button);
        call_viewer(program_config(), b.item);
        // The question may still be open when call_viewer returns, so the main loop runs until it
        // is answered.
        ASSERT_TRUE(loop_until([&] { return a.done; }));
        EXPECT_TRUE(w.viewer_started());
        EXPECT_NE(a.seen.find("Would you like to update the built model geometry with\nthe calculated "
                              "final geometry in the output file?"),
                  std::string::npos);
        bool update = std::string(button) == "Update";
        // The first atom tells the two answers apart: x is 0.0 from the converted output after
        // Update and keeps the shifted 0.5 after No.
        EXPECT_NEAR(b.bm->atom_coords[0][0], update ? 0.0 : 0.5, 1e-6);
        // The two factors multiply to about 0.9999999, so the value differs from the entered one
        // by less than 1e-6 and the check holds for both answers.
        EXPECT_NEAR(b.bm->atom_coords[1][1], -1.49418677 * 0.529177 * 1.88972666351, 1e-6);
        EXPECT_EQ(b.bm->build->modified, update ? 1 : 0);
        EXPECT_TRUE(w.viewer_started());
    }
}

// The model has two atoms and the converted output three. Update is pressed, yet the geometry must
// be refused with a warning.
TEST(VisualizeOutput, AnotherAtomCountIsNotTakenButTheViewerStarts)
{
    finished_water w;
    builder_stub b(w.job, 2, 0.0);
    answer q, warn;
    // Both answers can wait at the same time because titles are compared whole: "VELMol" does not
    // match the warning's longer title.
    press_later(&q, "VELMol", "Update");
    press_later(&warn, "VELMol: Geometry Update", "gtk-ok");
    call_viewer(program_config(), b.item);
    ASSERT_TRUE(loop_until([&] { return q.done && warn.done; }));
    EXPECT_NE(warn.seen.find("Number of atoms in resulting geometry does not match the input "
                             "geometry.\nSkipping geometry update."),
              std::string::npos);
    EXPECT_EQ(b.bm->build->modified, 0);
    EXPECT_TRUE(w.viewer_started());
}

TEST(JobOutputWindow, TheOutputNameIsCutInTheLastPathComponentOnly)
{
    // In the first case the only dot is in the directory name; cutting there would give
    // /data/run.out. The third loses .inp and keeps .scf.
    struct name_case {
        const char *job, *out, *log;
    } cases[] = {
        {"/data/run.v2/job", "/data/run.v2/job.out", "/data/run.v2/job.log"},
        {"/data/run.v2/job.inp", "/data/run.v2/job.out", "/data/run.v2/job.log"},
        {"job.scf.inp", "job.scf.out", "job.scf.log"},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.job);
        // None of these files need exist: the names are worked out when the window is made, before
        // any update reads them.
        GtkWidget *win = create_output_window(nullptr, nullptr, c.job, nullptr);
        std::string labels;
        for (GtkWidget *f : widgets_of(win, GTK_TYPE_FRAME))
            labels += std::string(gtk_frame_get_label(GTK_FRAME(f))) + "\n";
        EXPECT_EQ(labels, std::string("Output File: ") + c.out + "\nLog File: " + c.log + "\n");
        gtk_widget_destroy(win);
    }
}
