// A deck submitted from velsubmit's SGE tab to the real Grid Engine with the
// shipped velsubmit.conf and SGE.job: the script view filled for the typed
// job name, Submit Job's message, the queue view listing the job while the
// parallel engine's stand-in runs under the PVM the job starts, the watches
// from queued through running to the end, and the engine's output beside
// the deck. The job runs as an unprivileged user, as PVM refuses root.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "velmol/core/gtk/tests/gui_test_util.h"
#include "util/tests/test_files.h"
#include "velsubmit/submit_window.h"

using namespace velsubmit;

namespace {

const std::string kSource = VEL_SOURCE_DIR;

using guitest::find_button;
using guitest::text_view_text;

// Runs the main loop until done() holds, at most seconds: a safety limit
// only, far above what a loaded machine needs.
template <class F>
bool pump_until(F done, int seconds)
{
    for (int i = 0; i < seconds * 200; i++) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        if (done()) return true;
        usleep(5000);
    }
    return false;
}

std::string line_of(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(SubmitWindowQueue, SubmitFromTheSgeTabAndFollowTheJob)
{
    std::string user = line_of("'" + kSource + "/tools/services/pvm_user.sh' ensure");
    ASSERT_FALSE(user.empty());
    char tmpl[] = "/tmp/vsqwinXXXXXX";
    std::string root = mkdtemp(tmpl);
    chmod(root.c_str(), 0755);
    // the installation tree as the shipped files expect it
    std::string tree = root + "/VEL", dir = root + "/jobs";
    std::string copy = "mkdir -p '" + tree + "/bin' '" + tree + "/VELMOL/data' '" + dir +
                       "' && cp '" VEL_BINARY_DIR "/bin/vel_pvm.x' '" + kSource +
                       "/tools/services/local_rsh' '" + tree + "/bin/' && cp '" + kSource +
                       "/velmol/data/velsubmit.conf' '" + kSource + "/velmol/data/SGE.job' '" + tree +
                       "/VELMOL/data/' && chmod -R a+rX '" + root + "' && chown '" + user + "' '" + dir + "'";
    ASSERT_EQ(system(copy.c_str()), 0);
    setenv("VEL_ROOT", tree.c_str(), 1);
    std::string deck = dir + "/h2o.inp";
    vel_test::write_file(deck, "GEOM=VEL\no 0.0 0.0 0.1173\nh 0.0 0.7572 -0.4692\nh 0.0 -0.7572 -0.4692\n");
    chmod(deck.c_str(), 0644);
    // held running until the test has seen it so
    vel_test::write_file(dir + "/h2o.hold", "");
    ASSERT_EQ(chdir(dir.c_str()), 0);

    submit_state st;
    st.local_host = local_host_name();
    st.deck = deck;
    std::string out, err;
    ASSERT_EQ(read_conf((tree + "/VELMOL/data/velsubmit.conf").c_str(), st.local_host, st.cfg, out, err), 0)
        << err;
    EXPECT_EQ(st.cfg.nodes, std::vector<std::string>{st.local_host});
    EXPECT_EQ(st.cfg.sge_script_path, tree + "/VELMOL/data/SGE.job");
    EXPECT_EQ(st.cfg.vel_path, tree + "/bin/vel_pvm.x");
    ASSERT_EQ(st.cfg.queue_sub_cmd, "/usr/bin/qsub") << out;
    ASSERT_EQ(st.cfg.queue_stat_cmd, "/usr/bin/qstat -f");
    // the one change: the queue's commands run as the unprivileged user (qstat
    // shows its caller's jobs only)
    for (const char *cmd : {"qsub", "qstat"}) {
        std::string as_user = root + "/" + cmd + "_as_user";
        vel_test::write_file(as_user,
                             "#!/bin/sh\nexec runuser -u '" + user + "' -- /usr/bin/" + cmd + " \"$@\"\n");
        chmod(as_user.c_str(), 0755);
    }
    st.cfg.queue_sub_cmd = root + "/qsub_as_user";
    st.cfg.queue_stat_cmd = root + "/qstat_as_user -f";
    st.timeout_ms = 60000;
    submit_window *w = create_main_window(st);
    ASSERT_EQ(w->queues.size(), 1u);
    queue_tab *t = w->queues[0];

    // typing a job name refills the script with it
    gtk_entry_set_text(GTK_ENTRY(t->entry), "h2o_window_job");
    EXPECT_TRUE(has(text_view_text(t->script_view), "#$ -N h2o_window_job\n"));
    EXPECT_TRUE(has(text_view_text(t->script_view), "#$ -pe vel 3\n"));

    GtkWidget *submit = find_button(w->window, " Submit Job ");
    ASSERT_NE(submit, nullptr);
    gtk_button_clicked(GTK_BUTTON(submit));
    ASSERT_TRUE(pump_until([&] { return !submit_window_busy(w) && !w->last_message.empty(); }, 120));
    // the script's name begins <dir>/SGE.h2o.<pid>. (it may carry a part of its own)
    std::string head = "VEL job h2o queued for execution on 2 processors.\n(script: " + dir + "/SGE.h2o." +
                       std::to_string(getpid()) + ".";
    EXPECT_EQ(w->last_message.compare(0, head.size(), head), 0) << w->last_message;
    EXPECT_EQ(t->watch.phase, WATCH_START);

    // the queue view lists it running (qstat shows ten characters of the
    // name), and the start watch hands over to the stop watch
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(t->show_queue), TRUE);
    EXPECT_TRUE(pump_until([&] { return t->watch.phase == WATCH_STOP; }, 300));
    EXPECT_TRUE(pump_until([&] { return has(text_view_text(t->queue_view), "h2o_window"); }, 120));
    // the engine's processes run under the job's PVM
    EXPECT_TRUE(pump_until([&] { return has(line_of("ps -u '" + user + "' -o comm="), "vel_pvm.x"); }, 120));
    unlink((dir + "/h2o.hold").c_str());
    // the stop watch ends with the job
    EXPECT_TRUE(pump_until([&] { return t->watch.phase == WATCH_NONE; }, 300));
    EXPECT_TRUE(pump_until([&] { return !has(text_view_text(t->queue_view), "h2o_window"); }, 120));
    std::string result = vel_test::read_file(dir + "/h2o.out");
    // the job's messages lie in a directory of its own beside the deck
    std::string msgs = line_of("ls -d '" + dir + "'/h2o.messages.*");
    EXPECT_TRUE(has(result, "on 3 processes")) << result << vel_test::read_file(msgs + "/console-messages");
    EXPECT_TRUE(has(result, "\nTermination on ")) << result;
    // the job halted its PVM, the virtual machine named in its messages
    std::string pvm = vel_test::read_file(msgs + "/pvm-messages");
    ASSERT_EQ(pvm.compare(0, 9, "PVM_VMID="), 0) << msgs << ": " << pvm;
    std::string daemon_file =
        "/tmp/pvmd." + line_of("id -u '" + user + "'") + "." + pvm.substr(9, pvm.find('\n') - 9);
    EXPECT_TRUE(pump_until([&] { return access(daemon_file.c_str(), F_OK) != 0; }, 60)) << daemon_file;
    gtk_widget_destroy(w->window);
}

}  // namespace

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
