// velsubmit's window: the Background Job tab with its node table, and one
// tab per configured batch queue. Widgets only wire events to the node
// actions (node_control.h); each action runs on a worker thread, one at a
// time, so a node or console that does not answer never freezes the window.
// The queue status command runs as a child read from the main loop, and
// the window stays sensitive while it runs.
#ifndef VELSUBMIT_SUBMIT_WINDOW_H
#define VELSUBMIT_SUBMIT_WINDOW_H

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "velmol/core/glib/child_run.h"
#include "velsubmit/node_control.h"
#include "velsubmit/queue_watch.h"
#include "velsubmit/worker_gate.h"

namespace velsubmit {

struct submit_window;

// One batch-queue tab.
struct queue_tab {
    submit_window *w;
    std::string queue, template_path;
    GtkWidget *entry, *script_view, *spin, *show_queue, *queue_scroll, *queue_view;
    std::string job_name;
    int proc_num = 2;
    bool refresh = false;  // Show Queue is on: each status replaces the view
    queue_watch watch;     // the submitted job's start and stop watch
};

struct submit_window {
    submit_state state;
    GtkWidget *window = nullptr;
    GtkWidget *notebook = nullptr;
    GtkWidget *launch_frame = nullptr;
    GtkWidget *spin_pnum = nullptr;
    // per node: the nine icons, the processes entry, the action button
    std::vector<GtkWidget *> box_question, box_off, box_on, box_warn, box_disconn;
    std::vector<GtkWidget *> box_trash, box_execute, box_output, box_out_scr;
    std::vector<GtkWidget *> cpus_entry, button_toggle;
    std::vector<queue_tab *> queues;
    GtkTooltips *tooltips = nullptr;
    // The worker thread: one action at a time, or a refresh of the node
    // display (the watches') that leaves the window sensitive; an action asked
    // for during a refresh starts when it ends (waiting), and a refresh asked
    // for while the worker is in use runs after.
    worker_gate gate;
    std::function<void()> waiting;
    bool refresh_wanted = false;
    // The window was closed (or Done) while the worker was in use: it goes
    // when the worker's job ends.
    bool quit_pending = false;
    // The queue status: one call at a time, run from the main loop.
    velmol::child_run *status_run = nullptr;
    guint status_timer = 0, status_limit = 0;
    gint64 status_started = 0;
    std::string status_text;
    int pending_pvm0 = -2;     // node 0's last PVM state, for the spreading
    long pid = 0;              // names the queue scripts
    std::string last_message;  // the last message box's text (tests read it)
    GtkWidget *last_dialog = nullptr;
};

// Creates and shows the window for the state (configuration, deck, local
// host filled in). The window owns the record; closing it or Done ends the
// main loop.
submit_window *create_main_window(const submit_state &state);

// The untitled message box at the pointer, returning at once; error true
// gives it the error icon (a failed or refused action), else the
// information icon.
void submit_message(submit_window *w, const std::string &text, bool error = false);

// Names of the notebook's tabs, in order.
std::vector<std::string> tab_labels(submit_window *w);
// The label of a node's action button (" Check ", " Toggle ", " Repair ").
std::string node_button_label(submit_window *w, int node);
// Which PVM icon and job icon a node shows (0-4 in the order question, off,
// on, warn, disconnected; -1 none; job 0-3 trash, execute, output, out_scr).
int shown_pvm_icon(submit_window *w, int node);
int shown_job_icon(submit_window *w, int node);
// True while an action runs on the worker thread.
bool submit_window_busy(submit_window *w);
// True while the worker thread or a queue status call runs.
bool submit_window_working(submit_window *w);
// The watches' refresh of the checked nodes, off the window's thread with
// the window sensitive; asked for while the worker is in use, it runs after.
void refresh_nodes(submit_window *w);

}  // namespace velsubmit

#endif
