/*
 * Builds the job submission window: a tab with one row per node, plus a tab for each configured
 * queue. Slow work goes through run_action or run_background to a detached thread, and w->gate
 * lets one of these run at a time. Results come back through g_idle_add to the GTK thread, where
 * the widgets are changed. Many actions end in after_action, which may start a further one to
 * spread the processes over the nodes. Queue status takes another path: a child process, started
 * again and again by timers on the main loop. Closing the window waits for the worker through
 * quit_pending.
 */
#include "velsubmit/submit_window.h"

#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/object_keys.h"

namespace velsubmit {

namespace {

// ---- icons: 24 x 24 squares, one colour each, with a dark frame ----

GtkWidget *make_icon(const char *colour)
{
    // The pixbuf keeps its own copy of the pixels, so the rows are this
    // call's.
    std::vector<std::string> rows;
    // XPM values line: 24 columns, 24 rows, 3 colours, 1 character per pixel. The colour lines and
    // pixel rows that follow have to agree with it, so a new size also means new loop bounds and
    // new edge and frame tests.
    rows.push_back("24 24 3 1");
    rows.push_back("  c None");
    rows.push_back(". c #202020");
    rows.push_back(std::string("X c ") + colour);
    for (int y = 0; y < 24; y++) {
        std::string r;
        for (int x = 0; x < 24; x++) {
            // Pixels 0 to 2 and 21 to 23 stay transparent, 3 and 20 form the frame, and a 16 x 16
            // inside is left. Row 10 is thus three blanks, a dot, sixteen X, a dot and three
            // blanks. edge is tested first below, since at x = 3, y = 0 both hold.
            bool edge = x < 3 || x > 20 || y < 3 || y > 20;
            bool frame = x == 3 || x == 20 || y == 3 || y == 20;
            r += edge ? ' ' : frame ? '.' : 'X';
        }
        rows.push_back(r);
    }
    std::vector<const char *> xpm;
    // Pointers are taken once rows is complete: a push_back that reallocates moves the strings,
    // and earlier c_str() pointers could dangle.
    for (const std::string &r : rows) xpm.push_back(r.c_str());
    GdkPixbuf *pix = gdk_pixbuf_new_from_xpm_data(const_cast<const char **>(xpm.data()));
    GtkWidget *image = gtk_image_new_from_pixbuf(pix);
    // The image holds its own reference, so the one from creation is given up here.
    g_object_unref(pix);
    GtkWidget *box = gtk_event_box_new();
    gtk_container_set_border_width(GTK_CONTAINER(box), 2);
    gtk_container_add(GTK_CONTAINER(box), image);
    // The image is shown but the box is not, so the icon is later shown or hidden through its box
    // alone.
    gtk_widget_show(image);
    return box;
}

// ---- the worker thread ----

struct action_job {
    // One action on its way through the threads: run_action allocates it, the worker fills result
    // from fn, and action_finished passes result to done and deletes the job.
    submit_window *w;
    std::function<act_result()> fn;
    std::function<void(const act_result &)> done;
    act_result result;
};

struct show_data {
    submit_window *w;
    int node, pvm, job;
    std::string tip;
};

void show_right_icon(submit_window *w, int node, int p, int j, const std::string &tip);

// Runs on the window's thread for a show_data queued by w->state.show. It owns the record; FALSE
// removes the idle source, so the deleted record is not used again.
gboolean show_idle(gpointer data)
{
    show_data *d = static_cast<show_data *>(data);
    show_right_icon(d->w, d->node, d->pvm, d->job, d->tip);
    delete d;
    return FALSE;
}

void start_worker(action_job *job);
void refresh_in_background(submit_window *w);

// Runs on the window's thread after fn. The gate is released and the notebook made sensitive
// before done is called, because done may start the next action (after_action does, through
// spread_again), which takes the gate and greys the notebook again.
gboolean action_finished(gpointer data)
{
    action_job *job = static_cast<action_job *>(data);
    submit_window *w = job->w;
    w->gate.action_ended();
    gtk_widget_set_sensitive(w->notebook, TRUE);
    // done is skipped when closing: destroying the window runs on_destroy, which deletes the queue
    // tabs a done function may use.
    if (w->quit_pending) {
        // The window was closed while the action ran: end now that it has.
        delete job;
        gtk_widget_destroy(w->window);
        return FALSE;
    }
    if (job->done) job->done(job->result);
    delete job;
    // If done has just started another action, this refresh is refused and refresh_wanted stays
    // set until that action ends.
    if (w->refresh_wanted) refresh_in_background(w);
    return FALSE;
}

// The caller must not use job after this, as the idle callback deletes it. fn runs off the GTK
// thread and has to leave the widgets alone.
void start_worker(action_job *job)
{
    std::thread([job] {
        job->result = job->fn();
        g_idle_add(action_finished, job);
    }).detach();
}

// Runs fn on the worker thread; done runs on the window's thread afterwards.
// One action at a time: a second one while the first runs is refused. An
// action asked for while a background refresh runs is taken and starts
// when that refresh has ended, so the click is not lost.
bool run_action(submit_window *w, std::function<act_result()> fn,
                std::function<void(const act_result &)> done)
{
    action_start start = w->gate.ask_action();
    if (start == action_start::refused) return false;
    // Greyed from the moment the action is accepted, also while it waits for a refresh, until
    // action_finished. The Done button lies outside the notebook and stays usable.
    gtk_widget_set_sensitive(w->notebook, FALSE);
    action_job *job = new action_job{w, std::move(fn), std::move(done), act_result{}};
    if (start == action_start::after_refresh)
        w->waiting = [job] { start_worker(job); };
    else
        start_worker(job);
    return true;
}

// Like action_job, for work that leaves the window usable. fn returns nothing, so callers pass
// what it finds to done through a shared_ptr captured by both; fn has ended before done reads it.
struct background_job {
    submit_window *w;
    std::function<void()> fn;
    std::function<void()> done;
};

gboolean background_finished(gpointer data)
{
    background_job *job = static_cast<background_job *>(data);
    submit_window *w = job->w;
    // Tested before quit_pending: an action already accepted still runs, and action_finished then
    // sees quit_pending and destroys the window.
    if (w->gate.refresh_ended()) {
        // An action was asked for meanwhile: it goes first, before what this
        // refresh would start.
        std::function<void()> next;
        // Swapped out, so w->waiting is empty again before the action starts.
        next.swap(w->waiting);
        next();
        delete job;
        return FALSE;
    }
    if (w->quit_pending) {
        delete job;
        gtk_widget_destroy(w->window);
        return FALSE;
    }
    if (job->done) job->done();
    delete job;
    if (w->refresh_wanted) refresh_in_background(w);
    return FALSE;
}

// Runs fn on the worker thread like an action, but the window stays
// sensitive. Nothing when the worker is in use (false).
bool run_background(submit_window *w, std::function<void()> fn, std::function<void()> done)
{
    // Taking the gate here and giving it back in background_finished keeps two workers from using
    // w->state at the same time.
    if (!w->gate.ask_refresh()) return false;
    background_job *job = new background_job{w, std::move(fn), std::move(done)};
    std::thread([job] {
        job->fn();
        g_idle_add(background_finished, job);
    }).detach();
    return true;
}

void after_action(submit_window *w);

// The watches' refresh of the checked nodes; one asked for while the
// worker is in use runs once it is free.
void refresh_in_background(submit_window *w)
{
    // Set before asking: after a refusal the flag stays, and action_finished or
    // background_finished asks again, so several requests made meanwhile become one refresh. When
    // accepted it is cleared below; done cannot run before that, as the main loop calls it on this
    // same thread.
    w->refresh_wanted = true;
    auto said = std::make_shared<std::string>();
    if (run_background(
            w, [w, said] { *said = refresh_checked(w->state); },
            [w, said] {
                if (!said->empty()) submit_message(w, *said, true);
                after_action(w);
            }))
        w->refresh_wanted = false;
}

void show_result(submit_window *w, const act_result &r)
{
    // An ACT_CONFIRM text is a question, which run_confirmed puts in its own dialog, so it is not
    // shown as a message.
    if (!r.text.empty() && r.status != ACT_CONFIRM)
        submit_message(w, r.text, r.status == ACT_FAILED || r.status == ACT_REFUSED);
}

// An action that may first need the user's Yes: asked at the pointer, and
// run again, confirmed, when the answer is Yes.
struct confirm_data {
    // Belongs to the question dialog as object data. act takes the answer: false on the first try,
    // true after Yes.
    submit_window *w;
    std::function<act_result(bool)> act;
    std::function<void(const act_result &)> after;
};

void run_confirmed(submit_window *w, std::function<act_result(bool)> act,
                   std::function<void(const act_result &)> after);

void on_yes(GtkWidget *, gpointer data)
{
    confirm_data *c = static_cast<confirm_data *>(data);
    submit_window *w = c->w;
    // Copied out of c, because the action outlasts this handler and c goes with the dialog,
    // possibly before the worker has ended.
    auto act = c->act;
    auto after = c->after;
    run_action(
        w, [act] { return act(true); },
        [w, after](const act_result &r) {
            show_result(w, r);
            if (after) after(r);
        });
}

void run_confirmed(submit_window *w, std::function<act_result(bool)> act,
                   std::function<void(const act_result &)> after)
{
    // Called with false, act either finishes or returns ACT_CONFIRM with its question as text. If
    // tidy_job(state, false) asks, the dialog opens, and Yes leads through on_yes to
    // tidy_job(state, true). After Cancel nothing more runs, and after is not called.
    run_action(
        w, [act] { return act(false); },
        [w, act, after](const act_result &r) {
            if (r.status != ACT_CONFIRM) {
                show_result(w, r);
                if (after) after(r);
                return;
            }
            confirm_data *c = new confirm_data{w, act, after};
            // names in the text may hold any bytes: shown escaped
            const std::string shown = shown_bytes(r.text);
            GtkWidget *d = velmol::question_dialog(w->window, shown.c_str(), "Yes", "Cancel", nullptr, on_yes,
                                                   nullptr, nullptr, c, nullptr, nullptr);
            // The dialog owns c from here on and frees it whichever way it is closed, so on_yes
            // must not delete it.
            g_object_set_data_full(G_OBJECT(d), velmol::object_key::confirm, c,
                                   [](gpointer p) { delete static_cast<confirm_data *>(p); });
            w->last_dialog = d;
            w->last_message = r.text;
        });
}

// ---- node display and spreading ----

void spread(submit_window *w, const std::vector<int> &order)
{
    // Has to run on the window's thread, as it reads the spin button and writes the entries.
    // counts is indexed by node, with one value for each row of cpus_entry.
    int n = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w->spin_pnum));
    std::vector<int> counts = spread_processes(n, order, static_cast<int>(w->cpus_entry.size()));
    for (size_t i = 0; i < w->cpus_entry.size(); i++)
        gtk_entry_set_text(GTK_ENTRY(w->cpus_entry[i]), std::to_string(counts[i]).c_str());
}

void spread_again(submit_window *w, int flag)
{
    // 0 is node 0 shown with its PVM off, so there is nothing to spread over. The spin button's
    // handler passes 1.
    if (flag == 0) return;
    // The PVM order asks the console: off the window's thread.
    auto order = std::make_shared<std::vector<int>>();
    // When the action is refused, flag goes back to pending_pvm0 and the next after_action tries
    // again. done calls spread and not after_action, so one spread does not set off another.
    if (!run_action(
            w,
            [w, order] {
                *order = get_pvm_order(w->state);
                return act_result{};
            },
            [w, order](const act_result &) { spread(w, *order); }))
        w->pending_pvm0 = flag;
}

void show_right_icon(submit_window *w, int node, int p, int j, const std::string &tip)
{
    // A node outside the table is ignored. The icon vectors, cpus_entry and button_toggle have one
    // element per node, so this single test covers their indexes below.
    if (node < 0 || node >= static_cast<int>(w->box_off.size())) return;
    for (auto *v : {&w->box_question, &w->box_off, &w->box_on, &w->box_warn, &w->box_disconn, &w->box_trash,
                    &w->box_execute, &w->box_output, &w->box_out_scr})
        gtk_widget_hide((*v)[node]);
    // p picks the PVM icon: 0 off, 1 on, -1 disconnected, another value the warning. box_question,
    // hidden above, is not shown again, since it marks a node with no result yet.
    GtkWidget *pvm_icon = p == 0    ? w->box_off[node]
                          : p == 1  ? w->box_on[node]
                          : p == -1 ? w->box_disconn[node]
                                    : w->box_warn[node];
    gtk_widget_show(pvm_icon);
    // j from 1 to 4 picks a job icon; with another value the job cell stays empty and tip is not
    // used.
    GtkWidget *job_icon = j == 1   ? w->box_trash[node]
                          : j == 2 ? w->box_execute[node]
                          : j == 3 ? w->box_output[node]
                          : j == 4 ? w->box_out_scr[node]
                                   : nullptr;
    if (job_icon) {
        gtk_widget_show(job_icon);
        gtk_widget_set_tooltip_text(job_icon, shown_bytes(tip).c_str());
    }
    gtk_widget_set_sensitive(w->cpus_entry[node], p == 1);
    // Node 0 governs launching: the launch frame is usable while its p is 1, and p is kept for
    // after_action, where 1 leads to a spread and 0 to none.
    if (node == 0) {
        gtk_widget_set_sensitive(w->launch_frame, p == 1);
        w->pending_pvm0 = p;
    }
    // The label is also the button's state: on_button_toggle_pvm_clicked compares the text, blanks
    // included, to choose its action. New wording has to be changed there too, and in
    // create_background_tab for the first " Check ".
    const char *label = (p == 0 || p == 1) ? " Toggle " : p == -1 ? " Check " : " Repair ";
    gtk_button_set_label(GTK_BUTTON(w->button_toggle[node]), label);
}

// After an action: spread the processes again when node 0 was displayed.
void after_action(submit_window *w)
{
    // -2 means node 0 has not been shown since the last call. Icon updates sent while fn ran were
    // queued before the job's own idle callback, so show_right_icon has already stored node 0's
    // state.
    if (w->pending_pvm0 != -2) {
        int flag = w->pending_pvm0;
        // Cleared first, since spread_again stores the flag again when its action is refused.
        w->pending_pvm0 = -2;
        spread_again(w, flag);
    }
}

// ---- node buttons, Tidy, Reset, Launch ----

struct node_button {
    submit_window *w;
    int node;
};

void on_button_toggle_pvm_clicked(GtkWidget *button, gpointer data)
{
    node_button *nb = static_cast<node_button *>(data);
    submit_window *w = nb->w;
    int node = nb->node;
    std::string label = gtk_button_get_label(GTK_BUTTON(button));
    auto after = [w](const act_result &) { after_action(w); };
    // Check runs without a question; Toggle and Repair go through run_confirmed and may ask first.
    if (label == " Check ") {
        run_action(
            w,
            [w, node] {
                std::string complaint;
                check_node(w->state, node, &complaint);
                return act_result{complaint.empty() ? ACT_DONE : ACT_FAILED, complaint};
            },
            [w, after](const act_result &r) {
                show_result(w, r);
                after(r);
            });
    } else if (label == " Toggle ") {
        run_confirmed(
            w, [w, node](bool yes) { return toggle_pvm(w->state, node, yes); }, after);
    } else if (label == " Repair ") {
        run_confirmed(
            w, [w, node](bool yes) { return kill_pvm(w->state, node, yes); }, after);
    }
}

// Shared by the Background Job tab and the queue tabs; both connect it with the window as data,
// not with a queue_tab.
void on_button_tidy_clicked(GtkWidget *, gpointer data)
{
    submit_window *w = static_cast<submit_window *>(data);
    run_confirmed(
        w, [w](bool yes) { return tidy_job(w->state, yes); }, [w](const act_result &) { after_action(w); });
}

void on_button_reset_pvm_clicked(GtkWidget *, gpointer data)
{
    submit_window *w = static_cast<submit_window *>(data);
    run_confirmed(
        w, [w](bool yes) { return reset_pvm(w->state, yes); }, [w](const act_result &) { after_action(w); });
}

void on_spin_pnum_changed(GtkSpinButton *, gpointer data)
{
    spread_again(static_cast<submit_window *>(data), 1);
}

// Runs once after a launch: TRUE keeps the 4 s timer while the worker is in use, FALSE ends it
// when a run has been accepted. launch_outcome follows refresh_checked in the same run, and both
// texts go into one message.
gboolean timeout_job_running(gpointer data)
{
    submit_window *w = static_cast<submit_window *>(data);
    // Busy: try again at the next tick rather than skip the refresh.
    auto why = std::make_shared<std::string>();
    if (!run_background(
            w,
            [w, why] {
                *why = refresh_checked(w->state);
                *why += launch_outcome(w->state);
            },
            [w, why] {
                if (!why->empty()) submit_message(w, *why, true);
                after_action(w);
            }))
        return TRUE;
    return FALSE;
}

// TRUE keeps the timer while the worker is in use. Once a tick is accepted this timer ends, and
// done starts a new one if finish_watch_tick asks for it. The 4 s thus count from the end of a
// check, and ticks do not pile up when one takes long.
gboolean timeout_job_finished(gpointer data)
{
    submit_window *w = static_cast<submit_window *>(data);
    auto keep = std::make_shared<bool>(true);
    auto said = std::make_shared<std::string>();
    if (!run_background(
            w, [w, keep, said] { *keep = finish_watch_tick(w->state, said.get()); },
            [w, keep, said] {
                if (!said->empty()) submit_message(w, *said, true);
                after_action(w);
                if (*keep) g_timeout_add(4000, timeout_job_finished, w);
            }))
        return TRUE;
    return FALSE;
}

void on_button_launch_clicked(GtkWidget *, gpointer data)
{
    submit_window *w = static_cast<submit_window *>(data);
    // Read here and captured by value, since the worker must not touch the spin button.
    int n = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w->spin_pnum));
    run_confirmed(
        w, [w, n](bool yes) { return launch_job(w->state, n, yes); },
        [w](const act_result &r) {
            // The watches start after a launch that was carried out. When both timers fire
            // together, one takes the worker and the other returns TRUE and tries again 4 s later.
            if (r.status != ACT_DONE) return;
            g_timeout_add(4000, timeout_job_running, w);
            g_timeout_add(4000, timeout_job_finished, w);
        });
}

// ---- queue tabs ----

}  // namespace

namespace {

GtkTextBuffer *buffer_of(GtkWidget *view)
{
    return gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
}

void set_fixed_text(GtkWidget *view, const std::string &text)
{
    GtkTextBuffer *b = buffer_of(view);
    // gtk_text_buffer_set_text inserts untagged text, so the buffer is emptied and the text
    // inserted with its tag. The "fixed" tag has to exist in this buffer, as it does in views made
    // by fixed_view. GTK wants UTF-8, which is why callers pass the text through shown_bytes.
    gtk_text_buffer_set_text(b, "", -1);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(b, &end);
    gtk_text_buffer_insert_with_tags_by_name(b, &end, text.c_str(), -1, "fixed", nullptr);
}

// Replaces the whole text of the script view, so edits made by hand are lost when the job name or
// the process count changes. A failure of fill_template goes to stderr, and the view is set to
// what script then holds.
void generate_input_script(queue_tab *t)
{
    std::string script, err;
    if (!fill_template(t->template_path, t->job_name, t->proc_num, t->w->state.deck, script, err))
        fputs(err.c_str(), stderr);
    // the deck's name may hold any bytes: shown escaped, read back as they were
    set_fixed_text(t->script_view, shown_bytes(script));
}

void on_spin_button_changed(GtkSpinButton *spin, gpointer data)
{
    queue_tab *t = static_cast<queue_tab *>(data);
    t->proc_num = gtk_spin_button_get_value_as_int(spin);
    generate_input_script(t);
}

void on_entry_jobname_changed(GtkEditable *entry, gpointer data)
{
    queue_tab *t = static_cast<queue_tab *>(data);
    // The entry shows escaped text; job_name keeps the real bytes, which submit_job and
    // queue_watch_tick are given.
    t->job_name = bytes_from_shown(gtk_entry_get_text(GTK_ENTRY(entry)));
    generate_input_script(t);
}

// ---- the queue status: one child at a time, read from the main loop ----

bool status_wanted(submit_window *w)
{
    // Polling goes on while a tab shows its queue or has a watch running. Otherwise
    // schedule_status arms nothing, and the loop rests until a toggle or a submission starts it
    // again.
    for (queue_tab *t : w->queues)
        if (t->refresh || t->watch.phase != WATCH_NONE) return true;
    return false;
}

void schedule_status(submit_window *w, int delay_ms);

// One status text for every queue view and every watch.
void deliver_status(submit_window *w, const std::string &status)
{
    // Collected over the tabs, so several watches coming due at once ask for one node refresh.
    bool nodes_due = false;
    for (queue_tab *t : w->queues) {
        if (t->refresh) {
            // An empty status unticks Show Queue. That runs on_button_show_queue_toggled, which
            // hides the view and clears t->refresh, so this view asks for no more calls. The tab's
            // watch still gets the empty text below.
            if (status.empty())
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(t->show_queue), FALSE);
            else
                set_fixed_text(t->queue_view, shown_bytes(status));
        }
        if (queue_watch_tick(t->watch, status, t->job_name)) nodes_due = true;
    }
    if (nodes_due) refresh_in_background(w);
}

// The size is tested before a line is added, so the text can pass the limit by one line: at 999990
// bytes a line of 50 is still taken, giving 1000041, and the next is dropped.
void status_line_in(velmol::child_run *, const std::string &line, int, void *data)
{
    submit_window *w = static_cast<submit_window *>(data);
    // Bounded like every command's output; a longer listing is cut.
    if (w->status_text.size() < 1000000) w->status_text += line + "\n";
}

void status_end(velmol::child_run *run, int cancelled, void *data)
{
    submit_window *w = static_cast<submit_window *>(data);
    // Microseconds to milliseconds: 2500000 becomes 2500, from which queue_status_delay_ms works
    // out the next wait.
    int took = static_cast<int>((g_get_monotonic_time() - w->status_started) / 1000);
    // Left alone, the limit timer would fire during a later call and cancel that one. The id is 0
    // when status_too_long has already fired.
    if (w->status_limit) g_source_remove(w->status_limit);
    w->status_limit = 0;
    velmol::child_run_free(run);
    // Has to be cleared before schedule_status, which does nothing while status_run is set; the
    // polling would otherwise end here.
    w->status_run = nullptr;
    std::string text;
    text.swap(w->status_text);
    // A call stopped at its time limit tells nothing about the queue.
    if (!cancelled) deliver_status(w, text);
    // Comes after the delivery, which can untick a view, so status_wanted judges by the new state.
    schedule_status(w, queue_status_delay_ms(kQueuePeriodMs, took));
}

gboolean status_too_long(gpointer data)
{
    submit_window *w = static_cast<submit_window *>(data);
    // Returning FALSE removes this source, so its id is cleared before the cancel; status_end
    // would otherwise try to remove it as well.
    w->status_limit = 0;
    if (w->status_run) velmol::child_run_cancel(w->status_run);
    return FALSE;
}

gboolean status_tick(gpointer data)
{
    submit_window *w = static_cast<submit_window *>(data);
    // Cleared at once, because schedule_status takes a non-zero id as a call still due.
    w->status_timer = 0;
    // Asked again here, since the views may have been switched off during the delay.
    if (w->status_run || !status_wanted(w)) return FALSE;
    w->status_text.clear();
    w->status_started = g_get_monotonic_time();
    // The configured program and its arguments, each one quoted word.
    const std::string status_cmd = cmd_queue_status(w->state.cfg);
    w->status_run = velmol::child_run_start(status_cmd.c_str(), "", 0, status_line_in, status_end, w);
    // The child could not be started: the empty status unticks the queue views, so another try
    // follows only if a watch is still running.
    if (!w->status_run) {
        deliver_status(w, "");
        schedule_status(w, kQueuePeriodMs);
        return FALSE;
    }
    w->status_limit = g_timeout_add(w->state.timeout_ms, status_too_long, w);
    return FALSE;
}

// The next status call after delay_ms, unless one runs or is due already.
void schedule_status(submit_window *w, int delay_ms)
{
    // Callers need no check of their own: there is one polling loop for the window, however many
    // tabs ask.
    if (w->status_run || w->status_timer || !status_wanted(w)) return;
    w->status_timer = g_timeout_add(delay_ms, status_tick, w);
}

// Has to run before the tabs are deleted, since the status callbacks walk w->queues. Ids and
// pointer are zeroed, so a second call does nothing.
void stop_status(submit_window *w)
{
    if (w->status_timer) g_source_remove(w->status_timer);
    w->status_timer = 0;
    if (w->status_limit) g_source_remove(w->status_limit);
    w->status_limit = 0;
    if (w->status_run) velmol::child_run_free(w->status_run);
    w->status_run = nullptr;
}

void on_button_show_queue_toggled(GtkToggleButton *button, gpointer data)
{
    queue_tab *t = static_cast<queue_tab *>(data);
    if (gtk_toggle_button_get_active(button)) {
        gtk_widget_show(t->queue_scroll);
        // Set before schedule_status, whose status_wanted test looks at it. The first listing
        // comes one period later, not at once.
        t->refresh = true;
        schedule_status(t->w, kQueuePeriodMs);
    } else {
        gtk_widget_hide(t->queue_scroll);
        t->refresh = false;
    }
}

void on_button_submit_clicked(GtkWidget *, gpointer data)
{
    queue_tab *t = static_cast<queue_tab *>(data);
    submit_window *w = t->w;
    GtkTextIter a, b;
    // The script is taken from the view with the user's edits. gtk_text_buffer_get_text returns a
    // copy, released with g_free once it is turned back into the real bytes.
    gtk_text_buffer_get_bounds(buffer_of(t->script_view), &a, &b);
    gchar *text = gtk_text_buffer_get_text(buffer_of(t->script_view), &a, &b, FALSE);
    std::string script = bytes_from_shown(text);
    g_free(text);
    // Copied at the click and captured by value, so what is submitted after a Yes is what stood in
    // the tab when the button was pressed.
    std::string queue = t->queue, job = t->job_name;
    int n = t->proc_num;
    long pid = w->pid;
    run_confirmed(
        w,
        [w, queue, script, job, n, pid](bool yes) {
            return submit_job(w->state, queue, script, job, n, pid, yes);
        },
        [t](const act_result &r) {
            after_action(t->w);
            if (r.status == ACT_DONE && t->proc_num >= 1) {
                // The watch is started first, since schedule_status arms nothing unless a view or
                // a watch wants it.
                queue_watch_submitted(t->watch);
                schedule_status(t->w, kQueuePeriodMs);
            }
        });
}

GtkWidget *scrolled(GtkWidget *child, int min_height)
{
    GtkWidget *s = gtk_scrolled_window_new(nullptr, nullptr);
    // Without horizontal scrolling the width follows the child; the -1 below leaves it to GTK, and
    // just the height is given.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(s), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    gtk_container_add(GTK_CONTAINER(s), child);
    gtk_widget_set_size_request(s, -1, min_height);
    return s;
}

GtkWidget *fixed_view(bool editable)
{
    GtkWidget *v = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(v), editable);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(v), GTK_WRAP_NONE);
    // Tags belong to one buffer, so each view gets its own; set_fixed_text looks it up by name.
    gtk_text_buffer_create_tag(buffer_of(v), "fixed", "family", "monospace", nullptr);
    return v;
}

void create_q_tab(submit_window *w, const char *queue, const std::string &template_path)
{
    // Owned by w->queues and deleted in on_destroy. The signal handlers and the frame's object
    // data hold plain pointers to it.
    queue_tab *t = new queue_tab{};
    t->w = w;
    t->queue = queue;
    t->template_path = template_path;
    t->job_name = job_name_of(w->state.deck);
    GtkWidget *frame = gtk_frame_new(nullptr);
    gtk_container_set_border_width(GTK_CONTAINER(frame), 10);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(frame), vbox);

    GtkWidget *row = gtk_hbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(row), 10);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Job Name:"), FALSE, FALSE, 0);
    t->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(t->entry), shown_bytes(t->job_name).c_str());
    gtk_box_pack_start(GTK_BOX(row), t->entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), row, FALSE, FALSE, 0);

    t->script_view = fixed_view(true);
    gtk_box_pack_start(GTK_BOX(vbox), scrolled(t->script_view, 110), TRUE, TRUE, 0);
    // Needs script_view, template_path and job_name to be set. The handlers of the entry and the
    // spin button are connected further down, so filling those widgets does not rebuild the
    // script.
    generate_input_script(t);

    GtkWidget *buttons = gtk_hbox_new(FALSE, 5);
    GtkWidget *f1 = gtk_frame_new(nullptr);
    GtkWidget *b1 = gtk_hbox_new(FALSE, 5);
    gtk_container_add(GTK_CONTAINER(f1), b1);
    GtkWidget *tidy = gtk_button_new_with_label("   Tidy Job   ");
    t->show_queue = gtk_check_button_new_with_label(" Show Queue ");
    gtk_box_pack_start(GTK_BOX(b1), tidy, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(b1), t->show_queue, FALSE, FALSE, 5);
    GtkWidget *f2 = gtk_frame_new(nullptr);
    GtkWidget *b2 = gtk_hbox_new(FALSE, 5);
    gtk_container_add(GTK_CONTAINER(f2), b2);
    gtk_box_pack_start(GTK_BOX(b2), gtk_label_new("# Processes:"), FALSE, FALSE, 5);
    t->spin = gtk_spin_button_new_with_range(1, 200, 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(t->spin), 2);
    gtk_box_pack_start(GTK_BOX(b2), t->spin, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(b2), gtk_label_new("+ 1"), FALSE, FALSE, 5);
    GtkWidget *submit = gtk_button_new_with_label(" Submit Job ");
    gtk_box_pack_start(GTK_BOX(b2), submit, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(buttons), f1, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), f2, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), buttons, FALSE, FALSE, 5);

    t->queue_view = fixed_view(false);
    t->queue_scroll = scrolled(t->queue_view, 150);
    gtk_box_pack_start(GTK_BOX(vbox), t->queue_scroll, TRUE, TRUE, 0);

    g_signal_connect(t->spin, "value_changed", G_CALLBACK(on_spin_button_changed), t);
    g_signal_connect(t->entry, "changed", G_CALLBACK(on_entry_jobname_changed), t);
    g_signal_connect(submit, "clicked", G_CALLBACK(on_button_submit_clicked), t);
    g_signal_connect(t->show_queue, "toggled", G_CALLBACK(on_button_show_queue_toggled), t);
    g_signal_connect(tidy, "clicked", G_CALLBACK(on_button_tidy_clicked), w);
    g_object_set_data(G_OBJECT(frame), velmol::object_key::queue_tab, t);

    gtk_widget_show_all(frame);
    gtk_notebook_append_page(GTK_NOTEBOOK(w->notebook), frame, gtk_label_new(queue));
    // Has to come before the box is ticked: the toggle handler calls schedule_status, and
    // status_wanted looks for the tab in w->queues.
    w->queues.push_back(t);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(t->show_queue), TRUE);
    // set_active has already run the handler; this second run finds status_timer set and arms no
    // other timer.
    g_signal_emit_by_name(t->show_queue, "toggled");
}

// ---- the Background Job tab ----

GtkWidget *create_background_tab(submit_window *w)
{
    GtkWidget *tab = gtk_vbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(tab), 10);
    GtkWidget *frame = gtk_frame_new("Parallel Environment");
    gtk_frame_set_label_align(GTK_FRAME(frame), 0.9f, 0.5f);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_NONE);
    int n = static_cast<int>(w->state.cfg.nodes.size());
    // One row more than there are nodes, for the headings, so node i stands in row i + 1. The
    // sixth column holds the buttons and has no heading.
    GtkWidget *table = gtk_table_new(n + 1, 6, FALSE);
    const char *heads[] = {
        "Node: ", "CPUs\nAvailable:", "Processes\nAllocated:", "PVM\nStatus:", "Job\nStatus:"};
    for (int c = 0; c < 5; c++)
        gtk_table_attach(GTK_TABLE(table), gtk_label_new(heads[c]), c, c + 1, 0, 1, GTK_FILL, GTK_FILL, 5, 2);
    for (int i = 0; i < n; i++) {
        const std::string &entry = w->state.cfg.nodes[i];
        gtk_table_attach(GTK_TABLE(table), gtk_label_new(node_name(entry).c_str()), 0, 1, i + 1, i + 2,
                         GTK_FILL, GTK_FILL, 5, 2);
        gtk_table_attach(GTK_TABLE(table), gtk_label_new(std::to_string(node_cpus(entry)).c_str()), 1, 2,
                         i + 1, i + 2, GTK_FILL, GTK_FILL, 5, 2);
        GtkWidget *e = gtk_entry_new_with_max_length(3);
        gtk_entry_set_text(GTK_ENTRY(e), "0");
        gtk_editable_set_editable(GTK_EDITABLE(e), FALSE);
        gtk_widget_set_size_request(e, 30, -1);
        // The entry, the nine icons and the button of node i are pushed in the same pass, so index
        // i means the same node in all these vectors; show_right_icon relies on it.
        w->cpus_entry.push_back(e);
        gtk_table_attach(GTK_TABLE(table), e, 2, 3, i + 1, i + 2, GTK_FILL, GTK_FILL, 5, 2);
        GtkWidget *pvm_cell = gtk_hbox_new(FALSE, 0);
        GtkWidget *job_cell = gtk_hbox_new(FALSE, 0);
        struct {
            std::vector<GtkWidget *> *v;
            const char *colour;
            GtkWidget *cell;
        } icons[] = {{&w->box_question, "#c0c0c0", pvm_cell}, {&w->box_off, "#d02020", pvm_cell},
                     {&w->box_on, "#20b020", pvm_cell},       {&w->box_warn, "#e0c000", pvm_cell},
                     {&w->box_disconn, "#404040", pvm_cell},  {&w->box_trash, "#8b5a2b", job_cell},
                     {&w->box_execute, "#2050e0", job_cell},  {&w->box_output, "#20c0c0", job_cell},
                     {&w->box_out_scr, "#a040c0", job_cell}};
        // The icons of a cell are packed side by side. GTK gives a hidden child no room, so the
        // one left visible takes the cell.
        for (auto &ic : icons) {
            GtkWidget *b = make_icon(ic.colour);
            ic.v->push_back(b);
            gtk_box_pack_start(GTK_BOX(ic.cell), b, FALSE, FALSE, 3);
        }
        gtk_table_attach(GTK_TABLE(table), pvm_cell, 3, 4, i + 1, i + 2, GTK_FILL, GTK_FILL, 5, 2);
        gtk_table_attach(GTK_TABLE(table), job_cell, 4, 5, i + 1, i + 2, GTK_FILL, GTK_FILL, 5, 2);
        GtkWidget *button = gtk_button_new_with_label(" Check ");
        w->button_toggle.push_back(button);
        // Carries the row number to the handler. The closure's destroy function deletes it when
        // the handler is disconnected, at the latest with the button.
        node_button *nb = new node_button{w, i};
        g_signal_connect_data(
            button, "clicked", G_CALLBACK(on_button_toggle_pvm_clicked), nb,
            [](gpointer p, GClosure *) { delete static_cast<node_button *>(p); },
            static_cast<GConnectFlags>(0));
        gtk_table_attach(GTK_TABLE(table), button, 5, 6, i + 1, i + 2, GTK_FILL, GTK_FILL, 5, 2);
    }
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(scroll), table);
    gtk_widget_set_size_request(scroll, 520, 150);
    gtk_container_add(GTK_CONTAINER(frame), scroll);
    gtk_box_pack_start(GTK_BOX(tab), frame, TRUE, TRUE, 0);

    GtkWidget *row = gtk_hbox_new(FALSE, 5);
    GtkWidget *f1 = gtk_frame_new(nullptr);
    GtkWidget *b1 = gtk_hbox_new(FALSE, 5);
    gtk_container_add(GTK_CONTAINER(f1), b1);
    GtkWidget *tidy = gtk_button_new_with_label("   Tidy Job   ");
    GtkWidget *reset = gtk_button_new_with_label(" Reset PVM ");
    gtk_box_pack_start(GTK_BOX(b1), tidy, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(b1), reset, FALSE, FALSE, 5);
    w->launch_frame = gtk_frame_new(" ");
    GtkWidget *b2 = gtk_hbox_new(FALSE, 5);
    gtk_container_add(GTK_CONTAINER(w->launch_frame), b2);
    gtk_box_pack_start(GTK_BOX(b2), gtk_label_new("# Processes:"), FALSE, FALSE, 5);
    w->spin_pnum = gtk_spin_button_new_with_range(1, 200, 1);
    // Set before the handler is connected below, so building the window starts no spread action.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(w->spin_pnum), 2);
    gtk_box_pack_start(GTK_BOX(b2), w->spin_pnum, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(b2), gtk_label_new("+ 1"), FALSE, FALSE, 5);
    GtkWidget *launch = gtk_button_new_with_label(" Launch Job ");
    gtk_box_pack_start(GTK_BOX(b2), launch, FALSE, FALSE, 5);
    // Greyed until show_right_icon reports node 0 with p = 1.
    gtk_widget_set_sensitive(w->launch_frame, FALSE);
    gtk_box_pack_start(GTK_BOX(row), f1, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), w->launch_frame, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(tab), row, FALSE, FALSE, 0);

    g_signal_connect(tidy, "clicked", G_CALLBACK(on_button_tidy_clicked), w);
    g_signal_connect(reset, "clicked", G_CALLBACK(on_button_reset_pvm_clicked), w);
    g_signal_connect(launch, "clicked", G_CALLBACK(on_button_launch_clicked), w);
    g_signal_connect(w->spin_pnum, "value_changed", G_CALLBACK(on_spin_pnum_changed), w);
    return tab;
}

// TRUE keeps the window, because the idle callback of the running job still uses its widgets.
// FALSE lets GTK destroy it, which leads to on_destroy.
gboolean on_delete(GtkWidget *, GdkEvent *, gpointer data)
{
    submit_window *w = static_cast<submit_window *>(data);
    if (w->gate.action_taken() || w->gate.refreshing()) {
        // Destroyed once the running action has ended (action_finished).
        w->quit_pending = true;
        return TRUE;
    }
    return FALSE;
}

void on_destroy(GtkWidget *, gpointer data)
{
    submit_window *w = static_cast<submit_window *>(data);
    stop_status(w);
    for (queue_tab *t : w->queues) delete t;
    // The record stays after the window, so a later walk over w->queues finds an empty list
    // instead of deleted tabs.
    w->queues.clear();
    // gtk_main_quit needs a running main loop; a window destroyed outside one skips it.
    if (gtk_main_level() > 0) gtk_main_quit();
}

// Makes the same test as on_delete, since gtk_widget_destroy does not send a delete-event.
void on_done(GtkWidget *, gpointer data)
{
    submit_window *w = static_cast<submit_window *>(data);
    if (w->gate.action_taken() || w->gate.refreshing()) {
        w->quit_pending = true;
        return;
    }
    gtk_widget_destroy(w->window);
}

}  // namespace

void submit_message(submit_window *w, const std::string &text, bool error)
{
    // Keeps the text as given, while the dialog gets the escaped form.
    w->last_message = text;
    const std::string shown = shown_bytes(text);
    w->last_dialog = velmol::quick_message_with_handle(shown.c_str(), "",
                                                       error ? velmol::QM_ERROR : velmol::QM_INFO, w->window);
}

submit_window *create_main_window(const submit_state &state)
{
    // The record outlives its window: timers and the worker of an action that
    // ends after the close still find it. It goes when the program ends.
    static std::vector<std::unique_ptr<submit_window>> windows;
    windows.emplace_back(new submit_window);
    submit_window *w = windows.back().get();
    w->state = state;
    w->pid = static_cast<long>(getpid());
    // Set after the state is copied, which would overwrite it. It can be called from the worker:
    // it touches no widget and just queues a show_data for show_idle.
    w->state.show = [w](int node, int p, int j, const std::string &tip) {
        g_idle_add(show_idle, new show_data{w, node, p, j, tip});
    };
    velmol::set_message_title_prefix(nullptr);
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), "VEL Job Submission");
    g_object_set_data(G_OBJECT(w->window), velmol::object_key::window, w->window);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 5);
    gtk_container_add(GTK_CONTAINER(w->window), vbox);
    w->notebook = gtk_notebook_new();
    gtk_notebook_set_tab_pos(GTK_NOTEBOOK(w->notebook), GTK_POS_TOP);
    gtk_box_pack_start(GTK_BOX(vbox), w->notebook, TRUE, TRUE, 0);
    GtkWidget *row = gtk_hbox_new(FALSE, 0);
    gtk_container_set_border_width(GTK_CONTAINER(row), 5);
    GtkWidget *done = gtk_button_new_with_label("Done");
    gtk_box_pack_start(GTK_BOX(row), done, TRUE, TRUE, 15);
    gtk_box_pack_start(GTK_BOX(vbox), row, FALSE, FALSE, 0);
    gtk_widget_realize(w->window);

    gtk_notebook_append_page(GTK_NOTEBOOK(w->notebook), create_background_tab(w),
                             gtk_label_new("Background Job"));
    // read_conf empties queue_sub_cmd when it cannot be executed, and the window then has no queue
    // tabs.
    if (!w->state.cfg.queue_sub_cmd.empty()) {
        const std::pair<const char *, std::string> queues[] = {{"SGE", w->state.cfg.sge_script_path},
                                                               {"PBS", w->state.cfg.pbs_script_path},
                                                               {"DQS", w->state.cfg.dqs_script_path}};
        // A script path of one character or none gives no tab: with just the SGE path set, the
        // tabs are Background Job and SGE.
        for (const auto &q : queues)
            if (q.second.size() > 1) create_q_tab(w, q.first, q.second);
    }
    g_signal_connect(done, "clicked", G_CALLBACK(on_done), w);
    g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
    // At start only the question icons show: hidden before the window is
    // sized, so the table is as wide as what it shows.
    gtk_widget_show_all(vbox);
    for (size_t i = 0; i < w->box_off.size(); i++)
        for (auto *v : {&w->box_off, &w->box_on, &w->box_warn, &w->box_disconn, &w->box_trash,
                        &w->box_execute, &w->box_output, &w->box_out_scr})
            gtk_widget_hide((*v)[i]);
    // gtk_widget_show_all has also shown the listings of tabs whose queue view is off.
    for (queue_tab *t : w->queues)
        if (!t->refresh) gtk_widget_hide(t->queue_scroll);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(w->notebook), 0);
    gtk_widget_show(w->window);
    return w;
}

std::vector<std::string> tab_labels(submit_window *w)
{
    std::vector<std::string> v;
    int n = gtk_notebook_get_n_pages(GTK_NOTEBOOK(w->notebook));
    for (int i = 0; i < n; i++)
        v.push_back(gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(w->notebook),
                                                    gtk_notebook_get_nth_page(GTK_NOTEBOOK(w->notebook), i)));
    return v;
}

// node must be a row of the table; unlike show_right_icon, this does not test the range.
std::string node_button_label(submit_window *w, int node)
{
    return gtk_button_get_label(GTK_BUTTON(w->button_toggle[node]));
}

// Gives the position in v, not the p of show_right_icon: p = 0 gives 1, p = 1 gives 2, p = -1
// gives 4, another p gives 3, and 0 means no state has been shown yet. The icon's own flag is
// tested, so the answer also holds while another tab is in front.
int shown_pvm_icon(submit_window *w, int node)
{
    std::vector<GtkWidget *> *v[] = {&w->box_question, &w->box_off, &w->box_on, &w->box_warn,
                                     &w->box_disconn};
    for (int k = 0; k < 5; k++)
        if (gtk_widget_get_visible((*v[k])[node])) return k;
    return -1;
}

// One less than the j of show_right_icon: j = 1 gives 0 and j = 4 gives 3; -1 when the job cell is
// empty.
int shown_job_icon(submit_window *w, int node)
{
    std::vector<GtkWidget *> *v[] = {&w->box_trash, &w->box_execute, &w->box_output, &w->box_out_scr};
    for (int k = 0; k < 4; k++)
        if (gtk_widget_get_visible((*v[k])[node])) return k;
    return -1;
}

// Leaves out background refreshes, during which the window stays usable; submit_window_working
// counts them.
bool submit_window_busy(submit_window *w)
{
    return w->gate.action_taken();
}

// A status call still waiting for its timer does not count, so this can be false between two
// polls.
bool submit_window_working(submit_window *w)
{
    return w->gate.action_taken() || w->gate.refreshing() || w->status_run;
}

// Returns at once, and the icons change later from the main loop. While the worker is in use,
// refresh_wanted keeps the request.
void refresh_nodes(submit_window *w)
{
    refresh_in_background(w);
}

}  // namespace velsubmit
