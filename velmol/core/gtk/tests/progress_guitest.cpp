// Progress dialogs on a display: the child-runner progress over silent and
// failing children, the polled and the simple progress.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "velmol/core/launcher.h"
#include "velmol/core/gtk/progress.h"
#include "velmol/core/gtk/tests/gui_test_util.h"

using namespace velmol;
using namespace guitest;

namespace {

// The callbacks reach this record through user_data, so it has to outlive the run. An outcome of
// 99 with ends at 0 means that no end has been reported yet.
struct exchange {
    std::vector<std::string> lines;
    int outcome = 99;
    int ends = 0;
    int grandchild = 0;
    const char *final_line = "Property file";
};

// The return value steers the run: a line starting with the final text finishes it, one starting
// with "Cannot read" fails it, and any other lets it go on. rfind with position 0 tests the start
// of the line only.
int on_line(progress_info *p, const std::string &line, int)
{
    exchange *x = static_cast<exchange *>(p->user_data);
    x->lines.push_back(line);
    // The first line that reads as a nonzero number is kept. It is a process id just with the
    // silent command; the other tests do not look at it.
    if (!x->grandchild) x->grandchild = std::atoi(line.c_str());
    if (line.rfind(x->final_line, 0) == 0) return PROGRESS_FINISHED;
    if (line.rfind("Cannot read", 0) == 0) return PROGRESS_FAILED;
    // The bar moves by the number of lines, not by what they say: the third line sets the value 3.
    progress_set_value(p, (int)x->lines.size());
    return PROGRESS_GO_ON;
}

// Calls are counted as well as recorded, so that a second report of the same end would show.
void on_end(progress_info *p, int outcome)
{
    exchange *x = static_cast<exchange *>(p->user_data);
    x->outcome = outcome;
    x->ends++;
}

// One line with the background sleep's id, then silence with the output still open: neither a line
// nor an end of output can finish this run.
const char silent_with_grandchild[] = "sleep 1000 & echo $!; sleep 1001";

}  // namespace

TEST(ChildProgress, CancelEndsTheSilentChildAndItsGrandchild)
{
    exchange x;
    progress_info *p = create_progress_child(nullptr, 10, "Electrostatic Potential", silent_with_grandchild,
                                             nullptr, 0, &x, on_line, on_end, "no end");
    ASSERT_NE(p, nullptr);
    // The id is copied while the run lasts; after the cancel the test no longer reads the progress
    // record.
    int pid = p->child;
    ASSERT_GT(pid, 0);
    // Cancelling before the id has arrived would leave the test unable to check the background
    // process.
    ASSERT_TRUE(loop_until([&] { return x.grandchild > 0; }));
    GtkWidget *win = find_window("Electrostatic Potential");
    ASSERT_NE(win, nullptr);
    GtkWidget *cancel = find_button(win, " Cancel ");
    ASSERT_NE(cancel, nullptr);
    gtk_button_clicked(GTK_BUTTON(cancel));
    // The end is reported inside the click, before the processes are known to be gone.
    EXPECT_EQ(x.ends, 1);
    EXPECT_EQ(x.outcome, PROGRESS_CANCELLED);
    EXPECT_EQ(find_window("Electrostatic Potential"), nullptr);
    EXPECT_TRUE(eventually([&] { return !process_alive(pid); }));
    EXPECT_TRUE(eventually([&] { return !process_alive(x.grandchild); })) << x.grandchild;
    // Events still waiting from the ended run get their chance here; they must not report the end
    // a second time.
    pump();
    EXPECT_EQ(x.ends, 1);
}

TEST(ChildProgress, AWindowManagerCloseActsAsCancel)
{
    exchange x;
    progress_info *p = create_progress_child(nullptr, 10, "Optimize", silent_with_grandchild, nullptr, 0, &x,
                                             on_line, on_end, "no end");
    ASSERT_NE(p, nullptr);
    int pid = p->child;
    ASSERT_TRUE(loop_until([&] { return x.grandchild > 0; }));
    GtkWidget *win = find_window("Optimize");
    ASSERT_NE(win, nullptr);
    // send_delete uses the widget's GDK window, which exists only once the widget is realized.
    ASSERT_TRUE(loop_until([&] { return GTK_WIDGET_REALIZED(win) != 0; }));
    send_delete(win);
    // The close event is handled within send_delete, so the outcome can be read without running
    // the loop.
    EXPECT_EQ(x.outcome, PROGRESS_CANCELLED);
    EXPECT_EQ(find_window("Optimize"), nullptr);
    EXPECT_TRUE(eventually([&] { return !process_alive(pid) && !process_alive(x.grandchild); }));
}

TEST(ChildProgress, EndOfOutputWithoutTheFinalLineIsAFailureMessage)
{
    exchange x;
    // The child prints two ordinary lines and exits. With no final line seen, the end of output
    // counts as a failure, and the last argument becomes the message.
    progress_info *p = create_progress_child(nullptr, 10, "Potential", "echo 10; echo 20", nullptr, 0, &x,
                                             on_line, on_end, "velpoint ended without a property file.");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(loop_until([&] { return x.ends > 0; }));
    EXPECT_EQ(x.outcome, PROGRESS_FAILED);
    EXPECT_EQ(x.lines.size(), 2u);
    // The message does not hold up the run: the end is already reported while the box is still
    // open, so the test finds it by title and removes it itself.
    GtkWidget *box = find_window("VELMol: Potential");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(label_texts(box).find("velpoint ended without a property file."), std::string::npos);
    gtk_widget_destroy(box);
    EXPECT_EQ(find_window("Potential"), nullptr);
}

TEST(ChildProgress, FinalAndFailureLinesEndTheExchange)
{
    // The first two commands sleep on after their last word, so the line itself must end the run,
    // not the end of output. Both lines count, the ordinary one and the deciding one.
    struct line_case {
        const char *command;
        int outcome;
        size_t lines;
    } cases[] = {
        {"echo 1; echo 'Property file written'; sleep 1000", PROGRESS_FINISHED, 2},
        {"echo 1; echo 'Cannot read job.mos'; sleep 1000", PROGRESS_FAILED, 2},
        {"cat", PROGRESS_FINISHED, 2},  // the input is written and closed
    };
    for (const line_case &c : cases) {
        SCOPED_TRACE(c.command);
        exchange x;
        const char input[] = "5\nProperty file\n";
        // The length leaves out the terminating NUL: 16 bytes, two lines, which cat sends back as
        // they are. The null message means that the failing case opens no box.
        progress_info *p = create_progress_child(nullptr, 10, "Run", c.command, input, sizeof input - 1, &x,
                                                 on_line, on_end, nullptr);
        ASSERT_NE(p, nullptr);
        int pid = p->child;
        ASSERT_TRUE(loop_until([&] { return x.ends > 0; }));
        EXPECT_EQ(x.outcome, c.outcome);
        EXPECT_EQ(x.lines.size(), c.lines);
        EXPECT_EQ(find_window("Run"), nullptr);
        // a child that has said its last line is not left running
        EXPECT_TRUE(eventually([&] { return !ext_app_group_alive(pid); }));
    }
}

TEST(ChildProgress, ParentClosedUnderTheRunClosesOnlyAfterTheRunStopped)
{
    GtkWidget *parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(parent), "Viewer");
    gtk_widget_show(parent);
    GtkWidget *alive = parent;
    // GLib sets the pointer to null when the window object goes, so the test can ask whether the
    // parent still exists without touching it.
    g_object_add_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer *>(&alive));
    exchange x;
    progress_info *p = create_progress_child(parent, 10, "Grid", silent_with_grandchild, nullptr, 0, &x,
                                             on_line, on_end, nullptr);
    ASSERT_NE(p, nullptr);
    int pid = p->child;
    // Both must hold before the close: the child's id has to be known for the later check, and the
    // parent needs its GDK window for the event.
    ASSERT_TRUE(loop_until([&] { return x.grandchild > 0 && GTK_WIDGET_REALIZED(parent); }));
    wm_close(parent);
    // the run was cancelled by the close, and the parent still stood then
    EXPECT_EQ(x.outcome, PROGRESS_CANCELLED);
    EXPECT_NE(alive, nullptr);
    // wm_close left the parent standing, so its close was refused at first; the test does not
    // destroy it either. The main loop has to bring the postponed destruction.
    ASSERT_TRUE(loop_until([&] { return alive == nullptr; }));
    EXPECT_TRUE(eventually([&] { return !process_alive(pid) && !process_alive(x.grandchild); }));
}

TEST(ChildProgress, AMissingProgramEndsWithTheFailureMessage)
{
    exchange x;
    // the shell itself starts; a missing program gives end of output
    progress_info *p = create_progress_child(nullptr, 10, "Missing", "/nonexistent/velpoint -ep 2>/dev/null",
                                             nullptr, 0, &x, on_line, on_end, "velpoint could not be run.");
    ASSERT_NE(p, nullptr);
    // No line arrives at all, so the failure comes from the end of output alone.
    ASSERT_TRUE(loop_until([&] { return x.ends > 0; }));
    EXPECT_EQ(x.outcome, PROGRESS_FAILED);
    GtkWidget *box = find_window("VELMol: Missing");
    ASSERT_NE(box, nullptr);
    gtk_widget_destroy(box);
}

// ---- polled progress

namespace {

// The limit is compared after counting: with stop_after 3 the first two polls ask for more and the
// third returns FALSE, which removes the timer.
struct polled {
    int polls = 0;
    int cancels = 0;
    int stop_after = 0;
};

gboolean poll(gpointer data)
{
    progress_info *p = static_cast<progress_info *>(data);
    polled *s = static_cast<polled *>(p->user_data);
    s->polls++;
    return s->polls < s->stop_after;
}

// It counts and does nothing else: stopping the timer and removing the window are left to the
// dialog, and the tests check that both happen.
void cancel(GtkWidget *, gpointer data)
{
    progress_info *p = static_cast<progress_info *>(data);
    static_cast<polled *>(p->user_data)->cancels++;
}

}  // namespace

TEST(PolledProgress, StoppedPollKeepsTheWindowUntilCancelWhichCallsTheOwnerOnce)
{
    polled s;
    s.stop_after = 3;
    progress_info *p = create_progress(nullptr, 5, -1, "Optimization", &s, 1, poll, cancel);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(loop_until([&] { return s.polls >= 3; }));
    // Pending events are run so that a poll coming after the third would be counted.
    pump();
    EXPECT_EQ(s.polls, 3);
    GtkWidget *win = find_window("Optimization");
    ASSERT_NE(win, nullptr);
    GtkWidget *alive = win;
    g_object_add_weak_pointer(G_OBJECT(win), reinterpret_cast<gpointer *>(&alive));
    // A poll that has stopped by itself does not close the dialog. The click must call the owner
    // once and then let the window go.
    gtk_button_clicked(GTK_BUTTON(find_button(win, " Cancel ")));
    EXPECT_EQ(s.cancels, 1);
    EXPECT_EQ(alive, nullptr);
}

TEST(PolledProgress, CancelRemovesTheTimer)
{
    polled s;
    // The limit is far out of reach, so the timer is still running when Cancel is pressed.
    s.stop_after = 1000000;
    progress_info *p = create_progress(nullptr, 5, -1, "Potential", &s, 1, poll, cancel);
    ASSERT_TRUE(loop_until([&] { return s.polls >= 2; }));
    GtkWidget *win = p->window;
    gtk_button_clicked(GTK_BUTTON(find_button(win, " Cancel ")));
    int polls = s.polls;
    bool tick = false;
    // The loop runs for another 30 ms in which a timer left behind would raise the count. Such a
    // timer would also use s, which lives on this function's stack.
    g_timeout_add(30, set_flag, &tick);
    ASSERT_TRUE(loop_until([&] { return tick; }));
    EXPECT_EQ(s.polls, polls);
    EXPECT_EQ(s.cancels, 1);
}

TEST(PolledProgress, AWindowManagerCloseCallsTheOwnersCancel)
{
    polled s;
    s.stop_after = 1000000;
    progress_info *p = create_progress(nullptr, 5, -1, "Engine", &s, 1, poll, cancel);
    GtkWidget *win = p->window;
    ASSERT_TRUE(loop_until([&] { return GTK_WIDGET_REALIZED(win) && s.polls > 0; }));
    // The close must take the same path as the button: the owner's cancel is called once and the
    // window is gone on return.
    send_delete(win);
    EXPECT_EQ(s.cancels, 1);
    EXPECT_EQ(find_window("Engine"), nullptr);
}

// ---- simple progress

TEST(SimpleProgress, AdvancedToTheMaximumClosesItself)
{
    progress_info *p = create_simple_progress(nullptr, 20, "Grid");
    // The counts 1 to 19 stay below the maximum of 20, so each update returns 0 and the window
    // remains.
    for (int i = 1; i < 20; i++) {
        p->count = i;
        ASSERT_EQ(update_simple_progress(p, "Grid values"), 0);
    }
    GtkWidget *win = find_window("Grid");
    ASSERT_NE(win, nullptr);
    // The count may go back; the text is worked out from the present value, 8 of 20 = 40%.
    p->count = 8;
    ASSERT_EQ(update_simple_progress(p, "Grid values"), 0);
    EXPECT_STREQ(gtk_progress_get_current_text(GTK_PROGRESS(p->bar)), "Grid values 40%");
    // Reaching the maximum is a success and returns 0, but it also closes the dialog, so p is not
    // used after this update.
    p->count = 20;
    EXPECT_EQ(update_simple_progress(p, "Grid values"), 0);
    EXPECT_EQ(find_window("Grid"), nullptr);
}

TEST(SimpleProgress, CancelAndCloseMakeTheNextUpdateFail)
{
    for (int close = 0; close < 2; close++) {
        SCOPED_TRACE(close ? "window-manager close" : "Cancel");
        progress_info *p = create_simple_progress(nullptr, 20, "Density");
        p->count = 1;
        ASSERT_EQ(update_simple_progress(p, "Density"), 0);
        GtkWidget *win = p->window;
        ASSERT_TRUE(loop_until([&] { return GTK_WIDGET_REALIZED(win) != 0; }));
        if (close)
            send_delete(win);
        else
            gtk_button_clicked(GTK_BUTTON(find_button(win, " Cancel ")));
        // The record is still written to after the cancel, so it has to survive the click. The
        // computation learns of the cancel from the -1 of its next update.
        p->count = 2;
        EXPECT_EQ(update_simple_progress(p, "Density"), -1);
        EXPECT_EQ(find_window("Density"), nullptr);
    }
}

TEST(SimpleProgress, ParentClosedDuringTheComputationGoesAfterIt)
{
    GtkWidget *parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(parent);
    GtkWidget *alive = parent;
    g_object_add_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer *>(&alive));
    ASSERT_TRUE(loop_until([&] { return GTK_WIDGET_REALIZED(parent) != 0; }));
    progress_info *p = create_simple_progress(parent, 20, "Orbital");
    int result = 0, steps = 0;
    for (int i = 1; i <= 20 && result == 0; i++) {
        // The close comes before the update of step 5, so that update returns -1 and the loop ends
        // with steps at 5.
        if (i == 5) wm_close(parent);
        p->count = i;
        result = update_simple_progress(p, "Orbital");
        steps++;
        // the computation may still use what the window holds
        ASSERT_NE(alive, nullptr);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(steps, 5);
    // The parent's postponed destruction happens once the computation has returned to the main
    // loop.
    ASSERT_TRUE(loop_until([&] { return alive == nullptr; }));
}

// ---- polled by readability

namespace {

// It runs when the descriptor is readable and takes up to 64 bytes; what is left makes it run
// again. Counting line feeds, not reads, gives the right number even when a line is split between
// two reads.
gboolean read_ready(gpointer data)
{
    progress_info *p = static_cast<progress_info *>(data);
    char buf[64];
    ssize_t n = read(p->read_fd, buf, sizeof buf);
    if (n <= 0) return FALSE;  // end of output: the watch ends
    for (ssize_t i = 0; i < n; i++)
        if (buf[i] == '\n') p->count++;
    progress_set_value(p, p->count);
    static_cast<polled *>(p->user_data)->polls++;
    return TRUE;
}

}  // namespace

TEST(WatchedProgress, ReadsWhenDataWaitsAndShowsCycles)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    polled s;
    progress_info *p = create_progress_io(nullptr, 4, fds[0], "Cycles", &s, read_ready, cancel);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(write(fds[1], "1\n2\n", 4), 4);
    // The two lines may come in one read or in two, so the wait is for the count and not for the
    // number of polls.
    ASSERT_TRUE(loop_until([&] { return p->count == 2; }));
    EXPECT_STREQ(gtk_progress_get_current_text(GTK_PROGRESS(p->bar)), "Cycle 2 of 4 [50%]");
    // The writing end closes, but the main loop does not run before the click, so Cancel meets a
    // watch that has not yet seen the end of output.
    close(fds[1]);
    GtkWidget *win = p->window;
    gtk_button_clicked(GTK_BUTTON(find_button(win, " Cancel ")));
    EXPECT_EQ(s.cancels, 1);
    EXPECT_EQ(find_window("Cycles"), nullptr);
    // The test made the pipe and closes the reading end itself, after the dialog that watched it
    // is gone.
    close(fds[0]);
}

TEST(SimpleProgress, CancelEndsARecordedChildWithoutWaitingForIt)
{
    int rfd, wfd;
    int pid = launch_ext_app("sleep 1000 & echo $!; sleep 1001", &rfd, &wfd);
    ASSERT_GT(pid, 0);
    char line[32];
    ASSERT_GT(get_line(rfd, line, sizeof line), 0);
    int grandchild = std::atoi(line);
    progress_info *p = create_simple_progress(nullptr, 20, "Potential grid");
    // The simple progress starts no process of its own; the caller records one here to have Cancel
    // end it too.
    p->child = pid;
    p->count = 1;
    ASSERT_EQ(update_simple_progress(p, "Potential"), 0);
    gtk_button_clicked(GTK_BUTTON(find_button(p->window, " Cancel ")));
    // The update reports the cancel whether or not the processes are gone yet; their end is
    // awaited separately below.
    EXPECT_EQ(update_simple_progress(p, "Potential"), -1);
    // The background sleep has to end with the shell, so the cancel must reach more than the
    // recorded id.
    EXPECT_TRUE(eventually([&] { return !process_alive(pid) && !process_alive(grandchild); }));
    close(rfd);
    close(wfd);
}
