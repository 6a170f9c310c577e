// A batch job submitted from velsubmit's SGE tab to the real Grid Engine:
// the script view filled for the typed job name, Submit Job's message, the
// queue view listing the job, the watches from queued through running to
// the end, and the job's output beside the deck.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "util/tests/test_files.h"
#include "velsubmit/submit_window.h"

using namespace velsubmit;

namespace {

std::string view_text(GtkWidget *view) {
  GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter s, e;
  gtk_text_buffer_get_bounds(b, &s, &e);
  gchar *t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
  std::string r = t;
  g_free(t);
  return r;
}

GtkWidget *find_button(GtkWidget *root, const std::string &label) {
  if (GTK_IS_BUTTON(root) && gtk_button_get_label(GTK_BUTTON(root)) &&
      label == gtk_button_get_label(GTK_BUTTON(root)))
    return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget *found = nullptr;
  for (GList *k = kids; k && !found; k = k->next) found = find_button(GTK_WIDGET(k->data), label);
  g_list_free(kids);
  return found;
}

// Runs the main loop for up to seconds or until done() holds.
template <class F> bool pump_until(F done, int seconds) {
  for (int i = 0; i < seconds * 200; i++) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (done()) return true;
    usleep(5000);
  }
  return false;
}

TEST(SubmitWindowQueue, SubmitFromTheSgeTabAndFollowTheJob) {
  char tmpl[] = "/tmp/vsqwin XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string deck = dir + "/h2o.inp";
  vel_test::write_file(deck, "deck\n");
  ASSERT_EQ(chdir(dir.c_str()), 0);

  submit_state st;
  st.local_host = local_host_name();
  st.deck = deck;
  st.cfg.queue_sub_cmd = "/usr/bin/qsub";
  st.cfg.queue_stat_cmd = "/usr/bin/qstat -f";
  st.cfg.sge_script_path = VEL_TESTDATA_DIR "/velsubmit/sge_every_placeholder.job";
  st.timeout_ms = 30000;
  submit_window *w = create_main_window(st);
  ASSERT_EQ(w->queues.size(), 1u);
  queue_tab *t = w->queues[0];

  // typing a job name refills the script with it
  gtk_entry_set_text(GTK_ENTRY(t->entry), "h2o_window_job");
  EXPECT_NE(view_text(t->script_view).find("#$ -N h2o_window_job\n"), std::string::npos);
  EXPECT_NE(view_text(t->script_view).find("cd '" + dir + "' || exit 1\n"), std::string::npos);

  GtkWidget *submit = find_button(w->window, " Submit Job ");
  ASSERT_NE(submit, nullptr);
  gtk_button_clicked(GTK_BUTTON(submit));
  ASSERT_TRUE(pump_until([&] { return !submit_window_busy(w) && !w->last_message.empty(); }, 60));
  std::string script = dir + "/SGE.h2o." + std::to_string(getpid()) + ".job";
  EXPECT_EQ(w->last_message, "VEL job h2o queued for execution on 2 processors.\n(script: " + script + ")");
  EXPECT_EQ(t->watch.phase, WATCH_START);

  // the queue view lists it (qstat shows ten characters of the name)
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(t->show_queue), TRUE);
  EXPECT_TRUE(pump_until([&] { return view_text(t->queue_view).find("h2o_window") != std::string::npos; }, 60));
  // the start watch hands over to the stop watch once it runs, which ends with the job
  EXPECT_TRUE(pump_until([&] { return t->watch.phase == WATCH_STOP; }, 60));
  EXPECT_TRUE(pump_until([&] { return t->watch.phase == WATCH_NONE; }, 90));
  EXPECT_TRUE(pump_until([&] { return view_text(t->queue_view).find("h2o_window") == std::string::npos; }, 30));
  EXPECT_EQ(vel_test::read_file(dir + "/h2o.ran"), "h2o_window_job 2 3\n");
  gtk_widget_destroy(w->window);
}

}  // namespace

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
