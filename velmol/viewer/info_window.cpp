// The info text, its toggles and the symmetry check.
#include "velmol/viewer/info_window.h"

#include <sys/wait.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "velmol/core/glib/child_run.h"
#include "velmol/core/config.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/core/ext_inputs.h"
#include "velmol/core/internal.h"
#include "velmol/core/job_files.h"
#include "velmol/core/topology.h"
#include "velmol/viewer/results/info_text.h"

namespace velmol {

// Fills the info text of a viewer window, keeps the menu item, toolbar button and flag of the
// display toggles in step, and checks a model's symmetry through a child process. Widgets are
// found by name as object data on the top-level window and the model through view_record_of, so a
// handler needs only the widget that fired. A toggle handler picks the flag, then toggle stores it
// and applies the effect. The symmetry check keeps one heap-allocated symm_run across main loop
// callbacks until symm_finish reports the outcome and frees it.
void set_info_view_text(GtkWidget *view, const std::string &text)
{
    if (!view || !GTK_IS_TEXT_VIEW(view)) return;
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(), -1);
}

namespace {

// Gives null when there is no top-level window or nothing is stored under the key. widget_active
// and set_active accept null, so a window without one of the buttons or items still toggles.
GtkWidget *window_data(GtkWidget *widget, const char *key)
{
    GtkWidget *top = get_toplevel_widget(widget);
    void *p = top ? g_object_get_data(G_OBJECT(top), key) : nullptr;
    return p ? GTK_WIDGET(p) : nullptr;
}

// Null and widgets of other classes read as 0. A toggle tool button is not a GtkToggleButton, so
// it needs its own test.
int widget_active(GtkWidget *w)
{
    if (!w) return 0;
    if (GTK_IS_CHECK_MENU_ITEM(w)) return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w));
    if (GTK_IS_TOGGLE_BUTTON(w)) return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
    if (GTK_IS_TOGGLE_TOOL_BUTTON(w)) return gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(w));
    return 0;
}

void set_active(GtkWidget *w, int on)
{
    // Setting a GTK toggle from code runs its handlers as a click does, so a widget already in the
    // wanted state is left alone.
    if (!w || widget_active(w) == (on != 0)) return;
    if (GTK_IS_CHECK_MENU_ITEM(w))
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), on);
    else if (GTK_IS_TOGGLE_BUTTON(w))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), on);
    else if (GTK_IS_TOGGLE_TOOL_BUTTON(w))
        gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(w), on);
}

// While this is null, show_info uses info_win_update for builder models too.
info_update_fn builder_update = nullptr;

// One toggle of the menu and the toolbar: from the toolbar the menu item
// follows the button (and its handler does the work); from the menu the
// flag follows the item and the button follows.
void toggle(GtkWidget *widget, guint action, const char *menu_key, const char *button_key, int *flag,
            void (*apply)(GtkWidget *, int))
{
    int on;
    if (action == 1) {
        on = widget_active(widget);
        GtkWidget *item = window_data(widget, menu_key);
        // This is what ends the mutual updates. A toolbar click gives on = 1 while the item still
        // reads 0, so the item is set and this call stops. The item's handler then comes through
        // the other branch, where set_active finds the button already at 1.
        if (item && widget_active(item) != on) {
            set_active(item, on);
            return;
        }
    } else {
        on = widget_active(widget);
        set_active(window_data(widget, button_key), on);
    }
    // The flag is stored before apply runs, so whatever apply redraws can read the new state.
    if (flag) *flag = on;
    if (apply) apply(widget, on);
}

// The text is refreshed before the widget is shown, so old text does not appear first. Hiding
// leaves the text as it is.
void show_info(GtkWidget *widget, int on)
{
    GtkWidget *shown = window_data(widget, "info_frame");
    if (!shown) shown = window_data(widget, "info_text");
    model_data *md = view_record_of(widget);
    if (on) {
        if (md && md->model && md->model->build && builder_update)
            builder_update(get_toplevel_widget(widget));
        else
            info_win_update(nullptr, 0, widget);
        if (shown) gtk_widget_show(shown);
    } else if (shown) {
        gtk_widget_hide(shown);
    }
}

// The state argument is not needed: toggle has already stored the flag by the time the
// announcement goes out.
void rewrite_heading(GtkWidget *widget, int)
{
    announce_from(widget, DOC_RESULTS);
}

// Null when any link is missing: the view record, its model or the model's calc_data.
disp_opt *viewer_options(GtkWidget *widget)
{
    model_data *md = view_record_of(widget);
    model *m = md ? md->model : nullptr;
    return m && m->calc_data ? m->calc_data->disp_opt : nullptr;
}

}  // namespace

// Passing null puts show_info back on info_win_update.
void set_builder_info_update(info_update_fn fn)
{
    builder_update = fn;
}

void info_win_update(gpointer, guint, GtkWidget *widget)
{
    model_data *md = view_record_of(widget);
    if (!md || !md->model) return;
    set_info_view_text(window_data(widget, "info_text"), info_text(md->model));
}

void info_win_toggle(gpointer, guint action, GtkWidget *widget)
{
    model_data *md = view_record_of(widget);
    model *m = md ? md->model : nullptr;
    int *shown_flag = nullptr;
    // The builder's display record is asked first, so a model that has both it and calc_data keeps
    // its flag in build->display.
    if (m && m->build && m->build->display)
        shown_flag = &m->build->display->info_win_on;
    else if (m && m->calc_data && m->calc_data->disp_opt)
        shown_flag = &m->calc_data->disp_opt->info_win_on;
    if (!shown_flag) {
        std::fprintf(stderr, "Unable to find model nor build object.\n");
        return;
    }
    toggle(widget, action, "/Window/Info", "Info Window", shown_flag, show_info);
}

namespace {

// The three heading toggles of the viewer differ in their names and flag.
void heading_toggle(GtkWidget *widget, guint action, const char *menu_key, const char *button_key,
                    int disp_opt::*field)
{
    disp_opt *d = viewer_options(widget);
    if (!d) {
        std::fprintf(stderr, "Unable to find model object.\n");
        return;
    }
    // The member pointer picks one int of this window's options: &disp_opt::nics_on gives the
    // address of d->nics_on.
    toggle(widget, action, menu_key, button_key, &(d->*field), rewrite_heading);
}

}  // namespace

void long_axis_toggle(gpointer, guint action, GtkWidget *widget)
{
    heading_toggle(widget, action, "/Display/Molecular Long Axis", "Molecular Long Axis",
                   &disp_opt::long_axis_on);
}

void dipolem_toggle(gpointer, guint action, GtkWidget *widget)
{
    heading_toggle(widget, action, "/Display/Dipole Moment", "Dipole Moment", &disp_opt::dipole_on);
}

// The button is stored under its long tooltip and the menu item under its short path. Both strings
// must match the window's keys exactly, or window_data finds nothing and that widget is not kept
// in step.
void NICS_toggle(gpointer, guint action, GtkWidget *widget)
{
    heading_toggle(widget, action, "/Display/NICS", "Nuclear Independent Chemical Shift", &disp_opt::nics_on);
}

// ---- symmetry check

namespace {

// State of one check, created by run_symmetry_check and deleted by symm_forget. The line, end,
// poll and timeout callbacks all receive it as their data, so it must outlive every one of them.
struct symm_run {
    child_run *run;
    GtkWidget *parent;  // weak
    int max_lines;
    int lines;
    int finished;
    // Source ids, 0 when not running. A callback about to return FALSE zeroes its own id first, so
    // symm_forget does not remove a source that is already ending.
    guint timer;
    guint exit_poll;
    int exit_waits;
    std::string command;
    symm_done_fn done;
    void *data;
};

// Both sources and the weak pointer hold addresses into s, so they are removed before the delete.
// Otherwise GLib would call back with, or write null into, freed memory.
void symm_forget(symm_run *s)
{
    if (s->timer) g_source_remove(s->timer);
    if (s->exit_poll) g_source_remove(s->exit_poll);
    if (s->parent)
        g_object_remove_weak_pointer(G_OBJECT(s->parent), reinterpret_cast<gpointer *>(&s->parent));
    delete s;
}

// The answer (or the failure) is shown once; the symmetrizer is not needed
// any more and is ended with what it started.
void symm_finish(symm_run *s, int outcome, const std::string &message)
{
    if (s->finished) return;
    // Set before the steps below, so a line or end callback that arrives during them returns at
    // once.
    s->finished = 1;
    if (s->run) child_run_free(s->run);
    s->run = nullptr;
    quick_message_with_handle(message.c_str(), "Symmetry", outcome == SYMM_OK ? QM_INFO : QM_ERROR,
                              s->parent);
    if (s->done) s->done(outcome, message, s->data);
    // s is gone after this call, so callers of symm_finish must not touch it again.
    symm_forget(s);
}

const char failed_text[] = "Symmetry operation failed.\n";

std::string not_started_text(const std::string &cmd)
{
    return "Unable to launch symmetrizer:\n" + cmd + "\n";
}

void symm_line(child_run *, const std::string &line, int last, void *p)
{
    symm_run *s = static_cast<symm_run *>(p);
    if (s->finished) return;
    s->lines++;
    if (!line.empty() && line[0] == '*') {
        std::string group;
        int freedom = 0;
        // a cut last line is no answer
        if (!last && parse_symmetry_line(line, &group, &freedom))
            symm_finish(s, SYMM_OK, symmetry_message(group, freedom));
        else
            symm_finish(s, SYMM_FAILED, failed_text);
        return;
    }
    if (s->lines >= s->max_lines) symm_finish(s, SYMM_FAILED, failed_text);
}

// After end of output: a shell that could not find the program says so in
// its exit status, which follows shortly from the child watch.
gboolean symm_exit_poll(gpointer p)
{
    symm_run *s = static_cast<symm_run *>(p);
    int status = 0;
    // At 10 ms a tick, the 201st tick without an exit status gives up, after about 2 seconds.
    if (child_run_exited(s->run, &status) || ++s->exit_waits > 200) {
        // Cleared before symm_finish, which deletes s.
        s->exit_poll = 0;
        // The status is asked for again because the loop may have given up without one. WIFEXITED
        // comes first since WEXITSTATUS has meaning only after a normal exit. Shells use 127 for a
        // command not found and 126 for one that cannot be executed.
        bool missing = child_run_exited(s->run, &status) && WIFEXITED(status) &&
                       (WEXITSTATUS(status) == 127 || WEXITSTATUS(status) == 126);
        if (missing)
            symm_finish(s, SYMM_NOT_STARTED, not_started_text(s->command));
        else
            symm_finish(s, SYMM_FAILED, failed_text);
        return FALSE;
    }
    return TRUE;
}

void symm_end(child_run *, int, void *p)
{
    symm_run *s = static_cast<symm_run *>(p);
    if (s->finished) return;
    // The timeout keeps running beside this poll, and whichever ends first finishes the check.
    s->exit_poll = g_timeout_add(10, symm_exit_poll, s);
}

gboolean symm_timeout(gpointer p)
{
    symm_run *s = static_cast<symm_run *>(p);
    s->timer = 0;
    symm_finish(s, SYMM_TIMED_OUT, std::string("The symmetrizer did not answer in time.\n") + failed_text);
    return FALSE;
}

}  // namespace

int run_symmetry_check(const std::string &symmetrizer, model *m, GtkWidget *parent, int timeout_ms,
                       symm_done_fn done, void *data)
{
    // Without a model nothing is shown and done is not called.
    if (!m) return 0;
    symm_run *s = new symm_run();
    s->parent = get_toplevel_widget(parent);
    if (s->parent) g_object_add_weak_pointer(G_OBJECT(s->parent), reinterpret_cast<gpointer *>(&s->parent));
    s->max_lines = m->nr_atoms;
    s->command = symmetrizer;
    s->done = done;
    s->data = data;
    std::string input = symmetrizer_input(m);
    // An empty command starts no child and takes the same path as a failed start.
    s->run = s->command.empty()
                 ? nullptr
                 : child_run_start(s->command.c_str(), input.c_str(), input.size(), symm_line, symm_end, s);
    if (!s->run) {
        // The message is shown and done is called before this returns 0, and s is already deleted.
        symm_finish(s, SYMM_NOT_STARTED, not_started_text(s->command));
        return 0;
    }
    // A model without atoms allows no line to be read, so the check fails at once. The result is
    // still 1 because the child was started.
    if (s->max_lines <= 0) {
        symm_finish(s, SYMM_FAILED, failed_text);
        return 1;
    }
    // A timeout of 0 or less means the default, SYMM_TIMEOUT_MS.
    s->timer = g_timeout_add(timeout_ms > 0 ? timeout_ms : SYMM_TIMEOUT_MS, symm_timeout, s);
    return 1;
}

void call_symm(gpointer, guint, GtkWidget *widget)
{
    model_data *md = view_record_of(widget);
    if (!md || !md->model) {
        std::fprintf(stderr, "Unable to find model object.\n");
        return;
    }
    GtkWidget *top = get_toplevel_widget(widget);
    run_symmetry_check(program_config().symmetrizer_path, md->model, top, SYMM_TIMEOUT_MS, nullptr, nullptr);
}

}  // namespace velmol
