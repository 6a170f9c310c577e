// The SGE tab on a machine where "qstat -f" takes 5 s and more: while a
// status call runs, keys typed into Job Name and a click on Submit Job reach
// their widgets (delivered as the X server would, so an insensitive widget
// drops them), the window stays sensitive, the job goes out under the typed
// name, only one status call runs at a time, and the watch follows the job
// once the slow status comes back.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "velmol/core/gtk/tests/gui_test_util.h"
#include "util/tests/test_files.h"
#include "velsubmit/submit_window.h"
#include "velsubmit/tests/window_events.h"

using namespace velsubmit;

namespace {

const std::string kStandins = VEL_TESTDATA_DIR "/velsubmit/standins";

using guitest::find_button;
using guitest::text_view_text;
using velsubmit_test::send_click;
using velsubmit_test::send_key;

std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Runs the main loop until done() holds, at most seconds (a safety limit
// far above what a loaded machine needs); every turn notes whether the
// notebook was sensitive.
int insensitive_turns = 0;
template <class F>
bool pump_until(submit_window *w, F done, int seconds)
{
    for (int i = 0; i < seconds * 200; i++) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        if (!gtk_widget_is_sensitive(w->notebook)) insensitive_turns++;
        if (done()) return true;
        usleep(5000);
    }
    return false;
}

TEST(SubmitWindowSlowQueue, ClicksAndKeysStayInPlaceWhileTheStatusRuns)
{
    char tmpl[] = "/tmp/vsslowXXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string deck = dir + "/h2o.inp", log = dir + "/calls.log", gate = dir + "/gate",
                queue = dir + "/queue";
    vel_test::write_file(deck, "deck\n");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    setenv("VS_LOG", log.c_str(), 1);
    setenv("VS_GATE", gate.c_str(), 1);
    setenv("VS_QUEUE", queue.c_str(), 1);
    static std::string path = kStandins + ":" + getenv("PATH");
    setenv("PATH", path.c_str(), 1);

    submit_state st;
    st.local_host = local_host_name();
    st.deck = deck;
    st.cfg.queue_sub_cmd = kStandins + "/qsub";
    st.cfg.queue_stat_cmd = kStandins + "/qstat -f";
    st.cfg.sge_script_path = VEL_TESTDATA_DIR "/velsubmit/sge_every_placeholder.job";
    st.timeout_ms = 600000;
    submit_window *w = create_main_window(st);
    ASSERT_EQ(w->queues.size(), 1u);
    queue_tab *t = w->queues[0];
    gtk_notebook_set_current_page(GTK_NOTEBOOK(w->notebook), 1);

    // the first status call starts and hangs (5 s, then the gate)
    ASSERT_TRUE(pump_until(
        w, [&] { return has(file_text(log), "qstat-start"); }, 120));
    insensitive_turns = 0;

    // the scripted run: "_x" typed at the end of the job name, then Submit Job
    gtk_widget_grab_focus(t->entry);
    gtk_editable_set_position(GTK_EDITABLE(t->entry), -1);
    send_key(w->window, GDK_underscore);
    send_key(w->window, GDK_x);
    pump_until(
        w, [] { return false; }, 1);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(t->entry)), "h2o_x");
    EXPECT_TRUE(has(text_view_text(t->script_view), "#$ -N h2o_x\n"));
    EXPECT_EQ(insensitive_turns, 0);
    GtkWidget *submit = find_button(w->window, " Submit Job ");
    ASSERT_NE(submit, nullptr);
    send_click(submit);
    ASSERT_TRUE(pump_until(
        w, [&] { return !w->last_message.empty(); }, 120));
    std::string head = "VEL job h2o queued for execution on 2 processors.\n(script: " + dir + "/SGE.h2o." +
                       std::to_string(getpid()) + ".";
    EXPECT_EQ(w->last_message.compare(0, head.size(), head), 0) << w->last_message;
    EXPECT_TRUE(has(file_text(log + ".script"), "#$ -N h2o_x\n"));
    // all that happened while the first status call still ran
    EXPECT_FALSE(has(file_text(log), "qstat-end"));
    EXPECT_EQ(t->watch.phase, WATCH_START);
    // Submit's own action ended: from here only the status and the watches run
    ASSERT_TRUE(pump_until(
        w, [&] { return !submit_window_busy(w); }, 120));
    insensitive_turns = 0;

    // the queue lists the job running, then not at all
    std::string listing =
        "queuename                      qtype resv/used/tot. load_avg arch          states\n"
        "---------------------------------------------------------------------------------\n"
        "all.q@vm                       BIP   0/3/8          15.84    lx-amd64      \n";
    vel_test::write_file(
        queue, listing + "      1 0.25000 h2o_x      root         r     12/15/2026 21:02:31     3\n");
    vel_test::write_file(gate, "");
    EXPECT_TRUE(pump_until(
        w, [&] { return has(text_view_text(t->queue_view), "h2o_x"); }, 120));
    EXPECT_TRUE(pump_until(
        w, [&] { return t->watch.phase == WATCH_STOP; }, 120));
    vel_test::write_file(queue, listing);
    EXPECT_TRUE(pump_until(
        w, [&] { return t->watch.phase == WATCH_NONE; }, 120));
    EXPECT_EQ(insensitive_turns, 0);

    // One status call at a time, each "qstat -f" from the deck's directory:
    // the submission came while the first call ran, then starts and ends
    // alternate (the last call may still run).
    const std::string start = "qstat-start cwd=<" + dir + "> <-f>", end = "qstat-end cwd=<" + dir + "> <-f>";
    std::vector<std::string> calls;
    {
        std::istringstream in(file_text(log));
        std::string line;
        while (std::getline(in, line)) calls.push_back(line);
    }
    ASSERT_GE(calls.size(), 5u) << file_text(log);
    EXPECT_EQ(calls[0], start);
    const std::string submitted =
        "qsub cwd=<" + dir + "> <" + dir + "/SGE.h2o." + std::to_string(getpid()) + ".";
    EXPECT_EQ(calls[1].compare(0, submitted.size(), submitted), 0) << calls[1];
    EXPECT_EQ(calls[1].compare(calls[1].size() - 5, 5, ".job>"), 0) << calls[1];
    for (size_t i = 2; i < calls.size(); i++) EXPECT_EQ(calls[i], i % 2 == 0 ? end : start) << file_text(log);
    gtk_widget_destroy(w->window);
}

}  // namespace

int main(int argc, char **argv)
{
    // Keys go through GTK's own input method, not one of the display's.
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    gtk_init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
