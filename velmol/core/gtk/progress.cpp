// Progress dialogs of the windows.
#include "velmol/core/gtk/progress.h"

#include <csignal>
#include <cstdio>
#include <string>

#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/launcher.h"

namespace velmol {

namespace {

// What drives each kind: a timer, the owner's calls to update_simple_progress, a watch on a
// descriptor, or the output of a child process.
enum { KIND_POLLED, KIND_SIMPLE, KIND_IO, KIND_CHILD };

// The record the dialog owns: the public fields first, then what the kinds
// need besides.
struct progress_record {
    // Must stay the first member: callers hold a pointer to it, and record_of casts that pointer
    // back to the whole record.
    progress_info info;
    int kind;
    // Serves both the timer of the polled kind and the descriptor watch of the IO kind.
    progress_poll_fn poll;
    progress_cancel_fn cancel;
    // Source id of the descriptor watch, 0 when there is none. The timer's id is kept in
    // info.timer instead.
    guint watch;
    // child kind
    progress_line_fn on_line;
    progress_end_fn on_end;
    std::string no_end_text;
    std::string title;
    // Child kind: set before the outcome is handed over, so that later lines, the end of output,
    // Cancel and the destroy handler do not report a second one.
    int finished;
};

progress_record *record_of(progress_info *p)
{
    return reinterpret_cast<progress_record *>(p);
}

// A close of the parent window while the work runs is held back and acts as
// Cancel; the close is delivered again once the dialog has gone, so the
// parent's records are never freed under the work.
gboolean parent_delete(GtkWidget *, GdkEvent *, gpointer data)
{
    progress_info *p = static_cast<progress_info *>(data);
    // Noted before cancelling, since for most kinds the click destroys the dialog and frees the
    // record; release reads this flag on the way.
    p->close_pending = 1;
    // The simple kind is only marked as cancelled. Its window goes at the next
    // update_simple_progress, so the owner's loop learns of it there.
    if (record_of(p)->kind == KIND_SIMPLE)
        cancel_progress_simple(p->cancel_button, p);
    else if (p->cancel_button)
        gtk_button_clicked(GTK_BUTTON(p->cancel_button));
    // TRUE stops the default handler, which would destroy the parent.
    return TRUE;
}

gboolean redeliver_close(gpointer data)
{
    GtkWidget *w = GTK_WIDGET(data);
    // A parent that has lost its GDK window by now has nothing left to close, so only the
    // reference is given back.
    if (w->window) {
        GdkEvent *ev = gdk_event_new(GDK_DELETE);
        // gdk_event_free drops a reference on the event's window, so the event needs one of its
        // own.
        ev->any.window = GDK_WINDOW(g_object_ref(w->window));
        ev->any.send_event = TRUE;
        gtk_main_do_event(ev);
        gdk_event_free(ev);
    }
    g_object_unref(w);
    return FALSE;
}

// Without a top-level window p->parent stays null and release has nothing to undo. The weak
// pointer covers a parent that goes first: it turns null, and release then skips the disconnect.
void guard_parent(progress_info *p, GtkWidget *parent)
{
    GtkWidget *top = get_toplevel_widget(parent);
    if (!top || !GTK_IS_WINDOW(top)) return;
    p->parent = top;
    g_object_add_weak_pointer(G_OBJECT(top), reinterpret_cast<gpointer *>(&p->parent));
    p->parent_close_id = g_signal_connect(top, "delete-event", G_CALLBACK(parent_delete), p);
}

// Releases the record; a held-back close of the parent follows from the
// main loop.
void release(progress_info *p)
{
    // Frees the record, so p must not be used after this call. The handler on the parent is
    // disconnected first, as it would otherwise run with a freed record at the next close.
    progress_record *r = record_of(p);
    if (p->parent) {
        g_signal_handler_disconnect(p->parent, p->parent_close_id);
        g_object_remove_weak_pointer(G_OBJECT(p->parent), reinterpret_cast<gpointer *>(&p->parent));
        // The idle callback gets a reference of its own, which keeps the parent alive until
        // redeliver_close gives it back.
        if (p->close_pending) g_idle_add(redeliver_close, g_object_ref(p->parent));
        p->parent = nullptr;
    }
    if (p->run) child_run_free(p->run);
    p->run = nullptr;
    delete r;
}

// A window-manager close of the dialog is its Cancel.
gboolean dialog_delete(GtkWidget *, GdkEvent *, gpointer data)
{
    progress_info *p = static_cast<progress_info *>(data);
    if (p->cancel_button) gtk_button_clicked(GTK_BUTTON(p->cancel_button));
    // The click above takes the dialog down itself, so the default destroy is held back.
    return TRUE;
}

// Connected before destroy_window_clicked, so the owner's routine runs while window and record
// still exist.
void cancel_clicked(GtkWidget *button, gpointer data)
{
    progress_record *r = static_cast<progress_record *>(data);
    if (r->cancel) r->cancel(button, &r->info);
}

void destroy_window_clicked(GtkWidget *, gpointer data)
{
    progress_info *p = static_cast<progress_info *>(data);
    if (p->window) gtk_widget_destroy(p->window);
}

gboolean poll_trampoline(gpointer data)
{
    progress_record *r = static_cast<progress_record *>(data);
    gboolean again = r->poll ? r->poll(&r->info) : FALSE;
    // A source that returns FALSE is removed by GLib. Clearing the id keeps destroy_progress from
    // removing it a second time.
    if (!again) r->info.timer = 0;
    return again;
}

gboolean watch_trampoline(GIOChannel *, GIOCondition, gpointer data)
{
    progress_record *r = static_cast<progress_record *>(data);
    gboolean again = r->poll ? r->poll(&r->info) : FALSE;
    if (!again) r->watch = 0;
    return again;
}

// Window, bar and Cancel of every kind.
progress_record *make_dialog(GtkWidget *parent, int maximum, const char *title, int kind,
                             const char *bar_format)
{
    // The parentheses zero the record first, so callbacks, watch and finished are null or 0 for
    // the kinds that do not set them.
    progress_record *r = new progress_record();
    r->kind = kind;
    r->title = title ? title : "";
    progress_info *p = &r->info;
    GtkWidget *win =
        progress_window_new(parent, maximum, r->title.c_str(), bar_format, &p->bar, &p->cancel_button);
    p->window = win;
    g_signal_connect(win, "delete-event", G_CALLBACK(dialog_delete), p);
    guard_parent(p, parent);
    return r;
}

// The polled kinds: the owner's routines, Cancel that calls the owner's
// cancel routine and then destroys the window, the bar at 0.
progress_record *make_polled(GtkWidget *parent, int maximum, int read_fd, const char *title, void *user_data,
                             progress_poll_fn poll, progress_cancel_fn cancel, int kind,
                             const char *bar_format, GCallback on_destroy)
{
    progress_record *r = make_dialog(parent, maximum, title, kind, bar_format);
    progress_info *p = &r->info;
    p->user_data = user_data;
    p->read_fd = read_fd;
    r->poll = poll;
    r->cancel = cancel;
    // The destroy handler is the one place where the polled and IO kinds free their record,
    // whichever way the window goes.
    g_signal_connect(p->window, "destroy", on_destroy, p);
    g_signal_connect(p->cancel_button, "clicked", G_CALLBACK(cancel_clicked), r);
    g_signal_connect(p->cancel_button, "clicked", G_CALLBACK(destroy_window_clicked), p);
    gtk_progress_set_value(GTK_PROGRESS(p->bar), p->cycle);
    return r;
}

// Child kind: the outcome goes to the owner once, then the dialog goes.
void child_finish(progress_record *r, int outcome)
{
    if (r->finished) return;
    // Set before on_end and the destroy below, since both can lead back here or into
    // child_destroy.
    r->finished = 1;
    progress_info *p = &r->info;
    if (p->run) {
        child_run_free(p->run);  // a child still running is ended with its group
        // Cleared so that release does not free the run again.
        p->run = nullptr;
    }
    if (r->on_end) r->on_end(p, outcome);
    // Runs child_destroy, which frees the record; r and p must not be touched after this.
    if (p->window) gtk_widget_destroy(p->window);
}

void child_line(child_run *, const std::string &line, int last, void *data)
{
    progress_record *r = static_cast<progress_record *>(data);
    if (r->finished) return;
    // Without a line routine output is only read and dropped. A verdict of finished or failed ends
    // the dialog at once, without waiting for the child to close its output.
    int v = r->on_line ? r->on_line(&r->info, line, last) : PROGRESS_GO_ON;
    if (v == PROGRESS_FINISHED || v == PROGRESS_FAILED) child_finish(r, v);
}

void child_end(child_run *, int cancelled, void *data)
{
    progress_record *r = static_cast<progress_record *>(data);
    // A successful child has normally been finished by its last line already, so what gets past
    // this test was cancelled or ended without a verdict.
    if (r->finished) return;
    if (cancelled) {
        child_finish(r, PROGRESS_CANCELLED);
        return;
    }
    // End of output without the protocol's final line is a failure.
    if (!r->no_end_text.empty())
        quick_message_with_handle(r->no_end_text.c_str(), r->title.c_str(), QM_ERROR, r->info.parent);
    child_finish(r, PROGRESS_FAILED);
}

void child_cancel_clicked(GtkWidget *, gpointer data)
{
    child_finish(static_cast<progress_record *>(data), PROGRESS_CANCELLED);
}

void child_destroy(GtkWidget *, gpointer data)
{
    progress_record *r = static_cast<progress_record *>(data);
    // Cleared first, so on_end sees that the window is gone and child_finish could not destroy it
    // twice.
    r->info.window = nullptr;
    if (!r->finished) {
        // destroyed by its owner before the end: the child goes with it
        r->finished = 1;
        if (r->on_end) r->on_end(&r->info, PROGRESS_CANCELLED);
    }
    // Also frees a run that is still there, which is the case when the owner destroyed the window
    // early.
    release(&r->info);
}

}  // namespace

// Builds the window only: the caller connects the signals and shows it. Both output pointers may
// be null.
GtkWidget *progress_window_new(GtkWidget *parent, int maximum, const char *title, const char *bar_format,
                               GtkWidget **bar_out, GtkWidget **cancel_out)
{
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_size_request(win, 350, -1);
    gtk_window_set_modal(GTK_WINDOW(win), TRUE);
    GtkWidget *top = get_toplevel_widget(parent);
    if (top && GTK_IS_WINDOW(top)) gtk_window_set_transient_for(GTK_WINDOW(win), GTK_WINDOW(top));
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
    gtk_window_set_title(GTK_WINDOW(win), title ? title : "");
    set_window_icon(win);
    GtkWidget *box = gtk_hbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(box), 5);
    gtk_container_add(GTK_CONTAINER(win), box);
    GtkWidget *bar = gtk_progress_bar_new();
    // The range must not be empty, so a maximum of 0 or less becomes 1.
    gtk_progress_configure(GTK_PROGRESS(bar), 0, 0, maximum > 0 ? maximum : 1);
    gtk_progress_bar_set_bar_style(GTK_PROGRESS_BAR(bar), GTK_PROGRESS_CONTINUOUS);
    gtk_progress_set_format_string(GTK_PROGRESS(bar), bar_format ? bar_format : "%p%%");
    gtk_progress_set_show_text(GTK_PROGRESS(bar), TRUE);
    gtk_box_pack_start(GTK_BOX(box), bar, TRUE, TRUE, 0);
    GtkWidget *cancel = gtk_button_new_with_label(" Cancel ");
    GTK_WIDGET_SET_FLAGS(cancel, GTK_CAN_DEFAULT);
    gtk_box_pack_start(GTK_BOX(box), cancel, FALSE, FALSE, 0);
    gtk_widget_grab_default(cancel);
    if (bar_out) *bar_out = bar;
    if (cancel_out) *cancel_out = cancel;
    return win;
}

// The returned pointer is valid until the dialog's window is destroyed, because destroy_progress
// frees the record then.
progress_info *create_progress(GtkWidget *parent, int maximum, int read_fd, const char *title,
                               void *user_data, int period_ms, progress_poll_fn poll,
                               progress_cancel_fn cancel)
{
    progress_record *r = make_polled(parent, maximum, read_fd, title, user_data, poll, cancel, KIND_POLLED,
                                     "%p%%", G_CALLBACK(destroy_progress));
    progress_info *p = &r->info;
    // A period of 0 or less becomes 1 ms.
    p->timer = g_timeout_add(period_ms > 0 ? period_ms : 1, poll_trampoline, r);
    gtk_widget_show_all(p->window);
    return p;
}

// Here the record outlives its window: destroying the window only clears p->window, and
// update_simple_progress frees the record. The owner therefore has to keep calling it until it
// returns -1 or the count reaches the maximum.
progress_info *create_simple_progress(GtkWidget *parent, int maximum, const char *title)
{
    progress_record *r = make_dialog(parent, maximum, title, KIND_SIMPLE, "%p%%");
    progress_info *p = &r->info;
    p->done = maximum;
    g_signal_connect(p->window, "destroy", G_CALLBACK(destroy_progress_simple), p);
    g_signal_connect(p->cancel_button, "clicked", G_CALLBACK(cancel_progress_simple), p);
    g_signal_connect(p->cancel_button, "clicked", G_CALLBACK(destroy_window_clicked), p);
    gtk_widget_show_all(p->window);
    return p;
}

// Handles pending events, then shows p->count. After -1 the record is gone, and so it is after the
// 0 of the finishing call: with done 10, a count of 3 updates the bar, while a count of 10
// destroys the window and frees p.
int update_simple_progress(progress_info *p, const char *text)
{
    if (!p) return -1;
    if (!p->window) {
        release(p);
        return -1;
    }
    // At most 10000 events are handled per call, so a steady stream of them cannot hold up the
    // work.
    gtk_widget_show(p->bar);
    // Only what is pending now: Cancel and a close take effect here.
    for (int i = 0; i < 10000 && gtk_events_pending(); i++) gtk_main_iteration_do(FALSE);
    // Either the window was destroyed, or Cancel left done at -1 with the window still up, as a
    // held-back close of the parent does.
    if (!p->window || p->done == -1) {
        if (p->window) gtk_widget_destroy(p->window);
        release(p);
        return -1;
    }
    if (p->count < p->done) {
        // The doubled signs survive one round of formatting: the text "Step" gives "Step %p%%",
        // which the bar shows as "Step 30%" at 3 of 10.
        gchar *format = g_strdup_printf("%s %%p%%%%", text ? text : "");
        gtk_progress_set_format_string(GTK_PROGRESS(p->bar), format);
        g_free(format);
        int v = p->count < 0 ? 0 : p->count;
        gtk_progress_set_value(GTK_PROGRESS(p->bar), v);
        return 0;
    }
    gtk_widget_destroy(p->window);
    release(p);
    return 0;
}

namespace {

// Second stage of end_process_later: a group that is still alive after the grace period gets
// SIGKILL. Returning FALSE makes the timer fire once.
gboolean kill_after_grace(gpointer data)
{
    int pid = GPOINTER_TO_INT(data);
    if (ext_app_group_alive(pid)) signal_ext_app(pid, SIGKILL);
    process_alive(pid);  // reaps it when the launcher started it
    return FALSE;
}

}  // namespace

// Sends SIGTERM and returns at once; the timer does the rest. 0 means the pid was not positive or
// the signal could not be sent, and no timer is set then.
int end_process_later(int pid)
{
    if (pid <= 0 || !signal_ext_app(pid, SIGTERM)) return 0;
    g_timeout_add(kill_grace_ms, kill_after_grace, GINT_TO_POINTER(pid));
    return 1;
}

// The Cancel of a computation ends its recorded child without waiting for
// it: the dialog runs inside the main loop.
void cancel_progress_simple(GtkWidget *, progress_info *p)
{
    if (!p) return;
    // The mark that update_simple_progress looks for; this function does not free the record.
    p->done = -1;
    if (p->child) {
        end_process_later(p->child);
        // Cleared so that destroy_progress_simple, which often follows directly, does not signal
        // the same child again.
        p->child = 0;
    }
}

// The record is kept, because the owner's loop still holds p; its next update finds the null
// window and returns -1.
void destroy_progress_simple(GtkWidget *, progress_info *p)
{
    if (!p) return;
    p->window = nullptr;
    if (p->child) {
        end_process_later(p->child);
        p->child = 0;
    }
}

void destroy_progress(GtkWidget *, progress_info *p)
{
    if (!p) return;
    // The timer has to go before the record, or its next tick would run on freed memory.
    if (p->timer) g_source_remove(p->timer);
    p->timer = 0;
    p->window = nullptr;
    release(p);
}

progress_info *create_progress_io(GtkWidget *parent, int maximum, int read_fd, const char *title,
                                  void *user_data, progress_poll_fn watch, progress_cancel_fn cancel)
{
    progress_record *r = make_polled(parent, maximum, read_fd, title, user_data, watch, cancel, KIND_IO,
                                     "Cycle %v of %u [%p%%]", G_CALLBACK(destroy_progress_io));
    // The format shows value, upper limit and percentage: 5 of 20 reads "Cycle 5 of 20 [25%]".
    progress_info *p = &r->info;
    GIOChannel *ch = g_io_channel_unix_new(read_fd);
    r->watch = g_io_add_watch(ch, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), watch_trampoline, r);
    // The watch keeps its own reference to the channel. Dropping this one does not close read_fd,
    // which stays with the caller.
    g_io_channel_unref(ch);
    gtk_widget_show_all(p->window);
    return p;
}

void destroy_progress_io(GtkWidget *, progress_info *p)
{
    if (!p) return;
    progress_record *r = record_of(p);
    // The id is 0 when the watch has ended by itself; a live one must be removed before the record
    // is freed.
    if (r->watch) g_source_remove(r->watch);
    r->watch = 0;
    p->window = nullptr;
    release(p);
}

progress_info *create_progress_child(GtkWidget *parent, int maximum, const char *title, const char *command,
                                     const char *input, size_t input_len, void *user_data,
                                     progress_line_fn on_line, progress_end_fn on_end,
                                     const char *no_end_text)
{
    progress_record *r = make_dialog(parent, maximum, title, KIND_CHILD, "%p%%");
    progress_info *p = &r->info;
    p->user_data = user_data;
    p->read_fd = -1;
    r->on_line = on_line;
    r->on_end = on_end;
    r->no_end_text = no_end_text ? no_end_text : "";
    // The input is always closed after it, so a child that reads its input
    // to the end never waits for more.
    p->run = child_run_start(command, input ? input : "", input ? input_len : 0, child_line, child_end, r);
    if (!p->run) {
        // Marked as finished so that child_destroy only frees the record: the owner learns of the
        // failed start from the null result, not from on_end.
        r->finished = 1;
        g_signal_connect(p->window, "destroy", G_CALLBACK(child_destroy), r);
        gtk_widget_destroy(p->window);
        return nullptr;
    }
    p->child = child_run_pid(p->run);
    g_signal_connect(p->window, "destroy", G_CALLBACK(child_destroy), r);
    g_signal_connect(p->cancel_button, "clicked", G_CALLBACK(child_cancel_clicked), r);
    gtk_widget_show_all(p->window);
    return p;
}

// Clamps to the range of the bar: with an upper limit of 20, a value of 25 shows as 20. A null
// dialog is ignored.
void progress_set_value(progress_info *p, int value)
{
    if (!p || !p->bar) return;
    GtkAdjustment *adj = GTK_PROGRESS(p->bar)->adjustment;
    double v = value;
    if (adj) {
        if (v > adj->upper) v = adj->upper;
        if (v < adj->lower) v = adj->lower;
    }
    gtk_progress_set_value(GTK_PROGRESS(p->bar), v);
}

// Cancel from code. For the simple kind the record stays until the next update_simple_progress;
// for the others the click destroys the window and frees p, so the caller must not use it
// afterwards.
void progress_cancel(progress_info *p)
{
    if (!p) return;
    if (record_of(p)->kind == KIND_SIMPLE) {
        cancel_progress_simple(p->cancel_button, p);
        if (p->window) gtk_widget_destroy(p->window);
        return;
    }
    if (p->cancel_button) gtk_button_clicked(GTK_BUTTON(p->cancel_button));
}

}  // namespace velmol
