// velsubmit's window on a display, driven in-process: which tabs exist, the
// node button through Check (answering and dead nodes), the questions of
// Tidy Job while an engine runs, answered Cancel and then Yes, and second
// actions asked for while one runs or waits for a refresh of the nodes.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "util/tests/test_files.h"
#include "velmol/core/gtk/tests/gui_test_util.h"
#include "velsubmit/submit_window.h"
#include "velsubmit/tests/window_events.h"

using namespace velsubmit;

namespace {

const std::string kStandins = VEL_TESTDATA_DIR "/velsubmit/standins";

// Runs the main loop until the window's action has ended and nothing is pending.
void settle(submit_window *w)
{
    for (int i = 0; i < 30000; i++) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        if (!submit_window_busy(w)) {
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
            if (!submit_window_busy(w)) return;
        }
        usleep(1000);
    }
    ADD_FAILURE() << "the window's action did not end";
}

using guitest::eventually;
using guitest::find_button;

struct window_env {
    std::string root, dir, deck, scr;
    submit_state state;
    window_env()
    {
        char tmpl[] = "/tmp/vswinXXXXXX";
        root = mkdtemp(tmpl);
        dir = root + "/jobs dir";
        scr = root + "/scr";
        mkdir(dir.c_str(), 0755);
        mkdir(scr.c_str(), 0755);
        deck = dir + "/h2o.inp";
        vel_test::write_file(deck, "deck\n");
        setenv("VS_LOG", (root + "/calls.log").c_str(), 1);
        static std::string path = kStandins + ":" + getenv("PATH");
        setenv("PATH", path.c_str(), 1);
        state.local_host = local_host_name();
        state.deck = deck;
        state.cfg.rsh = kStandins + "/rsh";
        state.cfg.pvm_path = kStandins + "/pvm";
        state.cfg.pvm_tmp = root;
        state.cfg.vel_scr = scr;
        state.cfg.nodes = {state.local_host, "deadnode", "node3=12"};
    }
};

// The stand-ins' calls of one program whose last argument is node, from
// line skip of the log on.
std::vector<std::string> calls_to(const std::string &log, const std::string &program, const std::string &node,
                                  size_t skip = 0)
{
    std::istringstream in(vel_test::read_file(log));
    std::vector<std::string> out;
    std::string line;
    for (size_t n = 0; std::getline(in, line); n++) {
        if (n < skip || line.compare(0, program.size() + 1, program + " ") != 0) continue;
        std::string last = " <" + node + ">";
        if (line.size() >= last.size() && line.compare(line.size() - last.size(), last.size(), last) == 0)
            out.push_back(line);
        else if (line.find(" <" + node + "> ") != std::string::npos)
            out.push_back(line);
    }
    return out;
}

size_t line_count(const std::string &path)
{
    std::istringstream in(vel_test::read_file(path));
    size_t n = 0;
    std::string line;
    while (std::getline(in, line)) n++;
    return n;
}

// Nodes for actions held open: this host, one whose remote shell waits
// while the file hold exists, and one that does not answer.
struct held_env : window_env {
    std::string log, hold;
    held_env()
    {
        log = root + "/calls.log";
        hold = root + "/hold";
        setenv("VS_HOLD", hold.c_str(), 1);
        state.cfg.nodes = {state.local_host, "holdnode", "deadnode"};
        state.timeout_ms = 600000;
    }
};

// Every action the window offers besides the node buttons, clicked as a
// pointer would reach them or a timer would start them.
void click_other_actions(submit_window *w)
{
    gtk_widget_set_sensitive(w->launch_frame, TRUE);
    for (const char *label : {"   Tidy Job   ", " Reset PVM ", " Launch Job "}) {
        GtkWidget *b = find_button(w->window, label);
        ASSERT_NE(b, nullptr) << label;
        gtk_button_clicked(GTK_BUTTON(b));
    }
}

TEST(SubmitWindow, TabsOnlyForAnExecutableSubmitCommand)
{
    window_env env;
    env.state.cfg.sge_script_path = VEL_TESTDATA_DIR "/velsubmit/sge_every_placeholder.job";
    env.state.cfg.pbs_script_path = "x";  // one character: no tab
    submit_window *w = create_main_window(env.state);
    EXPECT_EQ(tab_labels(w), std::vector<std::string>{"Background Job"});
    gtk_widget_destroy(w->window);

    env.state.cfg.queue_sub_cmd = kStandins + "/qsub";
    env.state.cfg.queue_stat_cmd = "true";
    w = create_main_window(env.state);
    EXPECT_EQ(tab_labels(w), (std::vector<std::string>{"Background Job", "SGE"}));
    // at start every node shows the question icon and " Check "
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(shown_pvm_icon(w, i), 0);
        EXPECT_EQ(node_button_label(w, i), " Check ");
    }
    settle(w);
    gtk_widget_destroy(w->window);
}

TEST(SubmitWindow, CheckAndTidyWithItsQuestion)
{
    window_env env;
    submit_window *w = create_main_window(env.state);

    // a node that answers: PVM off, the button toggles now
    gtk_button_clicked(GTK_BUTTON(w->button_toggle[0]));
    settle(w);
    EXPECT_EQ(shown_pvm_icon(w, 0), 1);
    EXPECT_EQ(shown_job_icon(w, 0), -1);
    EXPECT_EQ(node_button_label(w, 0), " Toggle ");
    // a node that does not answer: disconnected, still " Check "
    gtk_button_clicked(GTK_BUTTON(w->button_toggle[1]));
    settle(w);
    EXPECT_EQ(shown_pvm_icon(w, 1), 4);
    EXPECT_EQ(node_button_label(w, 1), " Check ");

    // an engine runs: Tidy asks first
    std::string engine = env.root + "/vel_pvm.x";
    ASSERT_EQ(system(("cp /bin/sleep '" + engine + "'").c_str()), 0);
    pid_t pid = fork();
    if (pid == 0) {
        execl(engine.c_str(), "vel_pvm.x", "30", static_cast<char *>(nullptr));
        _exit(127);
    }
    vel_test::write_file(env.dir + "/h2o.control", "x\n");
    vel_test::write_file(env.scr + "/h2o.1", "x\n");
    GtkWidget *tidy = find_button(w->window, "   Tidy Job   ");
    ASSERT_NE(tidy, nullptr);
    gtk_button_clicked(GTK_BUTTON(tidy));
    settle(w);
    EXPECT_EQ(
        w->last_message,
        "There are executing VEL jobs.  Tidying\nthe job may interfere with these jobs.\nAre you sure?\n");
    ASSERT_NE(w->last_dialog, nullptr);
    GtkWidget *cancel = find_button(w->last_dialog, "Cancel");
    ASSERT_NE(cancel, nullptr);
    gtk_button_clicked(GTK_BUTTON(cancel));
    settle(w);
    EXPECT_EQ(access((env.dir + "/h2o.control").c_str(), F_OK), 0);

    gtk_button_clicked(GTK_BUTTON(tidy));
    settle(w);
    GtkWidget *yes = find_button(w->last_dialog, "Yes");
    ASSERT_NE(yes, nullptr);
    gtk_button_clicked(GTK_BUTTON(yes));
    settle(w);
    EXPECT_NE(access((env.dir + "/h2o.control").c_str(), F_OK), 0);
    EXPECT_NE(access((env.scr + "/h2o.1").c_str(), F_OK), 0);
    EXPECT_EQ(access(env.deck.c_str(), F_OK), 0);
    // the node shows the running engine
    EXPECT_EQ(shown_job_icon(w, 0), 1);

    // Toggle over the running engine asks; Cancel leaves PVM as it was
    gtk_button_clicked(GTK_BUTTON(w->button_toggle[0]));
    settle(w);
    EXPECT_EQ(w->last_message,
              "A PVM VEL job is currently executing.\nStopping PVM will kill the job.\n  Are you sure?\n");
    gtk_button_clicked(GTK_BUTTON(find_button(w->last_dialog, "Cancel")));
    settle(w);
    EXPECT_EQ(node_button_label(w, 0), " Toggle ");

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    gtk_widget_destroy(w->window);
}

// A node that answers ping but refuses the remote shell (no ssh server
// there) is not shown as PVM off: its state is unknown, and Check says why.
TEST(SubmitWindow, CheckTellsARemoteShellThatGivesNoAnswer)
{
    window_env env;
    env.state.cfg.nodes = {env.state.local_host, "norsh2"};
    submit_window *w = create_main_window(env.state);
    gtk_button_clicked(GTK_BUTTON(w->button_toggle[1]));
    settle(w);
    EXPECT_EQ(shown_pvm_icon(w, 1), 4);
    EXPECT_EQ(node_button_label(w, 1), " Check ");
    EXPECT_EQ(w->last_message, "The remote shell " + env.state.cfg.rsh +
                                   " gave no answer from norsh2.\nIts PVM state is unknown: check RSH: in "
                                   "velsubmit.conf.\n");
    // a node whose remote shell answers tells nothing
    w->last_message.clear();
    gtk_button_clicked(GTK_BUTTON(w->button_toggle[0]));
    settle(w);
    EXPECT_EQ(w->last_message, "");
    EXPECT_EQ(shown_pvm_icon(w, 0), 1);
    gtk_widget_destroy(w->window);
}

TEST(SubmitWindow, LaunchMessages)
{
    window_env env;
    env.state.deck = env.dir + "/missing.inp";
    submit_window *w = create_main_window(env.state);
    // the launch frame opens once node 0 shows PVM on; here it is driven directly
    gtk_widget_set_sensitive(w->launch_frame, TRUE);
    GtkWidget *launch = find_button(w->window, " Launch Job ");
    ASSERT_NE(launch, nullptr);
    gtk_button_clicked(GTK_BUTTON(launch));
    settle(w);
    EXPECT_EQ(w->last_message, "Unable to open input file:\n" + env.dir + "/missing.inp\n");
    // the message box's OK closes it
    GtkWidget *box = w->last_dialog;
    ASSERT_NE(box, nullptr);
    GtkWidget *ok = find_button(box, "gtk-ok");
    if (!ok) ok = find_button(box, "OK");
    ASSERT_NE(ok, nullptr);
    g_object_add_weak_pointer(G_OBJECT(box), reinterpret_cast<gpointer *>(&box));
    gtk_button_clicked(GTK_BUTTON(ok));
    settle(w);
    EXPECT_EQ(box, nullptr);

    // no engine configured: refused with a message, nothing runs
    env.state.deck = env.deck;
    submit_window *w2 = create_main_window(env.state);
    gtk_widget_set_sensitive(w2->launch_frame, TRUE);
    gtk_button_clicked(GTK_BUTTON(find_button(w2->window, " Launch Job ")));
    settle(w2);
    EXPECT_EQ(w2->last_message, "No VEL engine is configured.\nUpdate velsubmit.conf file.");
    gtk_widget_destroy(w2->window);
    gtk_widget_destroy(w->window);
}

GtkMessageType box_type(GtkWidget *box);

// The engine refuses the deck at once: the window tells so with the
// engine's error line from the job's output, not only that it launched.
TEST(SubmitWindow, AnEngineThatRefusesTheDeckIsTold)
{
    window_env env;
    // under a name of its own: another test's window looking for running
    // engines (vel_pvm.x) must not see this one
    const std::string engine = env.root + "/refusing_engine";
    ASSERT_EQ(system(("cp '" VEL_BINARY_DIR "/bin/vel_pvm.x' '" + engine + "'").c_str()), 0);
    env.state.cfg.vel_path = engine;
    submit_window *w = create_main_window(env.state);
    gtk_widget_set_sensitive(w->launch_frame, TRUE);
    gtk_button_clicked(GTK_BUTTON(find_button(w->window, " Launch Job ")));
    settle(w);
    EXPECT_EQ(w->last_message.compare(0, 15, "VEL job h2o lau"), 0) << w->last_message;
    // told once the engine has had its time to start (the window looks
    // after 4 s)
    EXPECT_TRUE(eventually([&] { return w->last_message.find("failed") != std::string::npos; }))
        << w->last_message;
    EXPECT_EQ(w->last_message.compare(0, 26, "The VEL job h2o failed:\n**"), 0) << w->last_message;
    EXPECT_NE(w->last_message.find("** Error no. 1: no geometry: neither a GEOM= line nor a route line"),
              std::string::npos)
        << w->last_message;
    EXPECT_EQ(box_type(w->last_dialog), GTK_MESSAGE_ERROR);
    settle(w);
    // the finish watch may still tick once: the window stays, hidden
    gtk_widget_hide(w->window);
}

GtkMessageType box_type(GtkWidget *box)
{
    GtkMessageType type = GTK_MESSAGE_OTHER;
    if (box && GTK_IS_MESSAGE_DIALOG(box)) g_object_get(box, "message-type", &type, nullptr);
    return type;
}

// A submission the queue refuses is an error and its box says so by its
// icon; an accepted one is information.
TEST(SubmitWindow, QueueRefusalBoxCarriesTheErrorIcon)
{
    window_env env;
    // Grid Engine's qsub refusing a job it cannot place (-w e)
    std::string refusing = env.root + "/qsub_refusing";
    vel_test::write_file(refusing,
                         "#!/bin/sh\necho 'Unable to run job: error: no suitable queues.' >&2\n"
                         "echo 'Exiting.' >&2\nexit 1\n");
    chmod(refusing.c_str(), 0755);
    env.state.cfg.sge_script_path = VEL_TESTDATA_DIR "/velsubmit/sge_every_placeholder.job";
    env.state.cfg.queue_stat_cmd = "true";
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused);
        env.state.cfg.queue_sub_cmd = refused ? refusing : kStandins + "/qsub";
        submit_window *w = create_main_window(env.state);
        ASSERT_EQ(w->queues.size(), 1u);
        settle(w);
        GtkWidget *submit = find_button(w->window, " Submit Job ");
        ASSERT_NE(submit, nullptr);
        gtk_button_clicked(GTK_BUTTON(submit));
        settle(w);
        if (refused) {
            EXPECT_NE(w->last_message.find("The queue did not accept the job (status 1).\n"
                                           "Unable to run job: error: no suitable queues.\n"),
                      std::string::npos)
                << w->last_message;
            EXPECT_EQ(box_type(w->last_dialog), GTK_MESSAGE_ERROR);
        } else {
            EXPECT_EQ(w->last_message.compare(0, 8, "VEL job "), 0) << w->last_message;
            EXPECT_EQ(box_type(w->last_dialog), GTK_MESSAGE_INFO);
        }
        gtk_widget_destroy(w->window);
        settle(w);
    }
}

// A deck whose directory and name hold a Latin-1 byte: the SGE tab shows
// its job name and script escaped (not empty, not cut), its question and
// message boxes too; the job name typed key by key over the shown one
// refills the script, and Submit Job hands the queue the script with the
// name's own bytes.
TEST(SubmitWindow, ANameInAnyBytesShownEscapedAndSubmittedAsItIs)
{
    window_env env;
    const std::string dir = env.root + "/jobs \xe9";
    mkdir(dir.c_str(), 0755);
    env.state.deck = dir + "/caf\xe9.inp";
    vel_test::write_file(env.state.deck, "deck\n");
    env.state.cfg.sge_script_path = VEL_TESTDATA_DIR "/velsubmit/sge_every_placeholder.job";
    env.state.cfg.queue_sub_cmd = kStandins + "/qsub";
    env.state.cfg.queue_stat_cmd = "true";
    submit_window *w = create_main_window(env.state);
    ASSERT_EQ(w->queues.size(), 1u);
    queue_tab *t = w->queues[0];
    settle(w);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(w->notebook), 1);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(t->entry)), "caf\\xe9");
    const std::string shown_dir = env.root + "/jobs \\xe9";
    std::string script = guitest::text_view_text(t->script_view);
    EXPECT_NE(script.find("#$ -N caf\\xe9\n"), std::string::npos) << script;
    EXPECT_NE(script.find("cd '" + shown_dir + "' || exit 1\n"), std::string::npos) << script;
    EXPECT_NE(script.find("> 'caf\\xe9'.ran\n"), std::string::npos) << script;

    // the shown name (7 characters) taken back and a queue job name typed
    gtk_widget_grab_focus(t->entry);
    gtk_editable_set_position(GTK_EDITABLE(t->entry), -1);
    for (int i = 0; i < 7; i++) velsubmit_test::send_key(w->window, GDK_BackSpace);
    for (guint k : {GDK_h, GDK_2, GDK_o, GDK_underscore, GDK_b}) velsubmit_test::send_key(w->window, k);
    settle(w);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(t->entry)), "h2o_b");
    script = guitest::text_view_text(t->script_view);
    EXPECT_NE(script.find("#$ -N h2o_b\n"), std::string::npos) << script;
    EXPECT_NE(script.find("cd '" + shown_dir + "' || exit 1\n"), std::string::npos) << script;

    GtkWidget *submit = find_button(w->window, " Submit Job ");
    ASSERT_NE(submit, nullptr);
    velsubmit_test::send_click(submit);
    settle(w);
    const std::string sent = vel_test::read_file(env.root + "/calls.log.script");
    EXPECT_NE(sent.find("#$ -N h2o_b\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("cd '" + dir + "' || exit 1\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("> 'caf\xe9'.ran\n"), std::string::npos) << sent;
    // the message names the script in its own bytes; its box shows them escaped
    EXPECT_NE(w->last_message.find("(script: " + dir + "/SGE.caf\xe9."), std::string::npos)
        << w->last_message;
    ASSERT_NE(w->last_dialog, nullptr);
    const std::string box = guitest::label_texts(w->last_dialog);
    EXPECT_NE(box.find("(script: " + shown_dir + "/SGE.caf\\xe9."), std::string::npos) << box;
    gtk_widget_destroy(w->window);
    settle(w);
}

// Check of a node whose remote shell is held: while it runs, the other
// node buttons, Tidy, Reset and Launch are refused, not run beside it; once
// it has ended, the next click runs.
TEST(SubmitWindow, ASecondActionWhileOneRunsIsRefused)
{
    held_env env;
    const std::string &log = env.log, &hold = env.hold;
    vel_test::write_file(hold, "");
    submit_window *w = create_main_window(env.state);
    gtk_button_clicked(GTK_BUTTON(w->button_toggle[1]));
    ASSERT_TRUE(eventually([&] { return !calls_to(log, "rsh", "holdnode").empty(); }));
    ASSERT_TRUE(submit_window_busy(w));

    gtk_button_clicked(GTK_BUTTON(w->button_toggle[0]));
    gtk_button_clicked(GTK_BUTTON(w->button_toggle[2]));
    click_other_actions(w);
    unlink(hold.c_str());
    settle(w);
    EXPECT_EQ(shown_pvm_icon(w, 1), 1);
    EXPECT_EQ(node_button_label(w, 1), " Toggle ");
    // the refused clicks left no trace: nothing asked, nothing shown, nothing run
    EXPECT_EQ(w->last_message, "");
    EXPECT_EQ(shown_pvm_icon(w, 0), 0);
    EXPECT_EQ(shown_pvm_icon(w, 2), 0);
    EXPECT_EQ(calls_to(log, "ping", "deadnode"), std::vector<std::string>{});

    // the worker is free again: the dead node's Check runs now
    gtk_button_clicked(GTK_BUTTON(w->button_toggle[2]));
    settle(w);
    EXPECT_EQ(shown_pvm_icon(w, 2), 4);
    EXPECT_EQ(calls_to(log, "ping", "deadnode").size(), 1u);
    EXPECT_EQ(calls_to(log, "ping", "holdnode").size(), 1u);
    gtk_widget_destroy(w->window);
}

// A refresh of the checked nodes leaves the window sensitive: the action
// clicked during it is kept and runs when the refresh ends; the actions
// clicked after that one are refused and do not take its place.
TEST(SubmitWindow, AnActionDuringARefreshWaitsAndAnotherIsRefused)
{
    held_env env;
    const std::string &log = env.log, &hold = env.hold;
    submit_window *w = create_main_window(env.state);
    gtk_button_clicked(GTK_BUTTON(w->button_toggle[1]));
    settle(w);
    ASSERT_EQ(shown_pvm_icon(w, 1), 1);

    vel_test::write_file(hold, "");
    size_t seen = line_count(log);
    refresh_nodes(w);
    ASSERT_TRUE(eventually([&] { return !calls_to(log, "rsh", "holdnode", seen).empty(); }));
    EXPECT_FALSE(submit_window_busy(w));
    EXPECT_TRUE(gtk_widget_is_sensitive(w->notebook));

    gtk_button_clicked(GTK_BUTTON(w->button_toggle[0]));
    EXPECT_TRUE(submit_window_busy(w));
    EXPECT_FALSE(gtk_widget_is_sensitive(w->notebook));
    click_other_actions(w);
    gtk_button_clicked(GTK_BUTTON(w->button_toggle[2]));
    unlink(hold.c_str());
    settle(w);
    // the kept Check of this host ran; none of the later clicks did
    EXPECT_EQ(shown_pvm_icon(w, 0), 1);
    EXPECT_EQ(node_button_label(w, 0), " Toggle ");
    EXPECT_EQ(shown_pvm_icon(w, 2), 0);
    EXPECT_EQ(calls_to(log, "ping", "deadnode"), std::vector<std::string>{});
    EXPECT_EQ(w->last_message, "");
    EXPECT_TRUE(gtk_widget_is_sensitive(w->notebook));
    gtk_widget_destroy(w->window);
}

// A close asked for while a window's action runs is that window's: another
// window's action ending leaves the other window open, and the closed one
// goes when its own action ends.
TEST(SubmitWindow, AClosePutOffByAnActionIsItsOwnWindows)
{
    held_env env;
    const std::string &log = env.log, &hold = env.hold;
    vel_test::write_file(hold, "");
    submit_window *held = create_main_window(env.state);
    submit_window *other = create_main_window(env.state);
    bool gone[2] = {false, false};
    auto mark = +[](GtkWidget *, gpointer flag) { *static_cast<bool *>(flag) = true; };
    g_signal_connect(held->window, "destroy", G_CALLBACK(mark), &gone[0]);
    g_signal_connect(other->window, "destroy", G_CALLBACK(mark), &gone[1]);

    gtk_button_clicked(GTK_BUTTON(held->button_toggle[1]));
    ASSERT_TRUE(eventually([&] { return !calls_to(log, "rsh", "holdnode").empty(); }));
    GdkEvent *close = gdk_event_new(GDK_DELETE);
    close->any.window = GDK_WINDOW(g_object_ref(held->window->window));
    gtk_main_do_event(close);
    gdk_event_free(close);
    EXPECT_FALSE(gone[0]);  // put off while the Check runs

    gtk_button_clicked(GTK_BUTTON(other->button_toggle[0]));
    settle(other);
    EXPECT_FALSE(gone[1]);
    EXPECT_EQ(shown_pvm_icon(other, 0), 1);
    EXPECT_FALSE(gone[0]);

    unlink(hold.c_str());
    settle(held);
    EXPECT_TRUE(eventually([&] { return gone[0]; }));
    EXPECT_FALSE(gone[1]);
    if (!gone[1]) gtk_widget_destroy(other->window);
    if (!gone[0]) gtk_widget_destroy(held->window);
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
