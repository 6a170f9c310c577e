// Progress dialogs: a polled progress over a child's output, a simple
// progress advanced by a computation that runs inside a callback, and the
// progress fed by the child runner (child_run.h) that every window uses for
// a child: its lines come from io watches, so the main loop never waits.
//
// The dialog owns its progress_info and releases it when its window goes
// (simple progress: at the update that sees the end). While a progress
// runs, a window-manager close of its parent window acts as Cancel and the
// parent is closed again only once the work has stopped.
#ifndef VELMOL_GTK_PROGRESS_H
#define VELMOL_GTK_PROGRESS_H

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

#include "velmol/core/glib/child_run.h"

namespace velmol {

struct progress_info {
    GtkWidget *window;  // null once the window is destroyed
    GtkWidget *bar;
    GtkWidget *cancel_button;  // " Cancel "
    void *user_data;
    int read_fd;
    int cycle;
    unsigned int timer;
    int count;
    int done;   // simple progress: the maximum, -1 after Cancel
    int child;  // process id to stop on Cancel; 0 none
    // Fields of the child-runner progress.
    child_run *run;
    GtkWidget *parent;  // top-level window whose close is held back
    gulong parent_close_id;
    int close_pending;  // the parent was closed while the work ran
};

// The window of every progress dialog: 350 pixels wide, modal, transient
// for parent's top-level, centred, with title; a continuous bar from 0 to
// maximum showing bar_format ("%p%%": the percentage) and beside it the
// button " Cancel ", the default widget. Nothing is connected or shown.
GtkWidget *progress_window_new(GtkWidget *parent, int maximum, const char *title, const char *bar_format,
                               GtkWidget **bar, GtkWidget **cancel);

typedef gboolean (*progress_poll_fn)(gpointer progress);
typedef void (*progress_cancel_fn)(GtkWidget *button, gpointer progress);

// Polled progress: poll(progress) every period_ms until it returns 0;
// Cancel calls cancel(button, progress), then destroys the window.
progress_info *create_progress(GtkWidget *parent, int maximum, int read_fd, const char *title,
                               void *user_data, int period_ms, progress_poll_fn poll,
                               progress_cancel_fn cancel);
// Simple progress from 0 to maximum.
progress_info *create_simple_progress(GtkWidget *parent, int maximum, const char *title);
// Shows "<text> NN%", runs pending events. 0 to go on (or done: the dialog
// closed itself at the maximum), -1 after Cancel or when the dialog is gone
// (the record is released then; do not use it again).
int update_simple_progress(progress_info *p, const char *text);
void cancel_progress_simple(GtkWidget *button, progress_info *p);
void destroy_progress_simple(GtkWidget *window, progress_info *p);
void destroy_progress(GtkWidget *window, progress_info *p);
// Polled by readability of read_fd instead of a timeout.
progress_info *create_progress_io(GtkWidget *parent, int maximum, int read_fd, const char *title,
                                  void *user_data, progress_poll_fn watch, progress_cancel_fn cancel);
void destroy_progress_io(GtkWidget *window, progress_info *p);

// ---- progress over a child of the child runner

// How a child's exchange ended.
enum {
    PROGRESS_GO_ON = 1,      // (line routine) more lines wanted
    PROGRESS_FINISHED = 0,   // the protocol's final line came
    PROGRESS_FAILED = -1,    // a failure line came, or output ended without the final line
    PROGRESS_CANCELLED = -2  // Cancel or a window-manager close
};

// One line of the child's output (last: a final piece without line end).
// Returns PROGRESS_GO_ON, PROGRESS_FINISHED or PROGRESS_FAILED. May move the
// bar (progress_set_value).
typedef int (*progress_line_fn)(progress_info *p, const std::string &line, int last);
// Called once with the outcome, before the dialog goes; p->user_data is the
// creator's.
typedef void (*progress_end_fn)(progress_info *p, int outcome);

// Starts command through the child runner (input written to its standard
// input, then closed) and shows the progress: Cancel and a close of the
// dialog or of the parent end the child's process group. When the output
// ends without the final line and no_end_text is given, a message box with
// it (title: the dialog's title) is shown before on_end(PROGRESS_FAILED).
// Null when the child cannot be started (nothing is shown then).
progress_info *create_progress_child(GtkWidget *parent, int maximum, const char *title, const char *command,
                                     const char *input, size_t input_len, void *user_data,
                                     progress_line_fn on_line, progress_end_fn on_end,
                                     const char *no_end_text);

// Moves the bar of any progress to value within 0..maximum.
void progress_set_value(progress_info *p, int value);

// Ends a process and what it started without waiting: SIGTERM to it and
// its group now, SIGKILL to what is left after kill_grace_ms from a main-loop
// timeout. 1 when the first signal reached it.
int end_process_later(int pid);

// Cancels a progress as its Cancel button does.
void progress_cancel(progress_info *p);

}  // namespace velmol

#endif
