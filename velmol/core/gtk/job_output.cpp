// The job output window of a running engine job, and Visualize Output.
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/core/gtk/job_output.h"

#include "util/atomic_file.h"

#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "velmol/core/config.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/job_files.h"
#include "velmol/core/glib/converter_run.h"
#include "velmol/core/glib/child_run.h"
#include "velmol/core/launcher.h"
#include "velmol/core/gtk/progress.h"
#include "velmol/core/results_reader.h"

namespace velmol {

namespace {

// What the window keeps besides its widgets. The offsets are the window's
// own, so a second builder's window cannot disturb them.
struct output_state {
    // Weak pointer: GObject sets it to null when the owner is finalized, so code that runs later,
    // such as a refresh, has to allow for null.
    GtkWidget *owner;
    model_data *md;
    // Address of the caller's variable, not a copy of its value. It has to stay valid as long as
    // the window does, since window_gone writes through it.
    void **slot;
    // How far the two files have been read; it also holds the error flag that is looked at once
    // the job has ended.
    output_follower follower;
    // Id of the refresh timer, 0 when none is pending.
    guint timer;
    GtkWidget *kill_button;
    GtkWidget *out_view;
    GtkWidget *log_view;
};

// Gives null for a null widget and for a window whose state window_gone has already released, so
// callers test the result before using it.
output_state *state_of(GtkWidget *w)
{
    return w ? static_cast<output_state *>(g_object_get_data(G_OBJECT(w), velmol::object_key::output_state))
             : nullptr;
}

// The start time of a process in clock ticks since boot (field 22 of
// /proc/<pid>/stat), 0 when there is no such process. With the id it names
// one process for good: a later process that gets the same id starts later.
unsigned long long process_start_time(int pid)
{
    if (pid <= 0) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE *fp = read_file_fopen(path);
    if (!fp) return 0;
    char buf[1024];
    // One byte is held back so that the terminator at buf[n] stays inside the buffer even when the
    // read fills it.
    size_t n = std::fread(buf, 1, sizeof buf - 1, fp);
    std::fclose(fp);
    buf[n] = 0;
    const char *p = std::strrchr(buf, ')');  // the command name may hold blanks
    if (!p) return 0;
    unsigned long long start = 0;
    // The closing parenthesis ends field 2, so the first blank after it opens field 3 and the
    // twentieth opens field 22. For "7 (a b) S 1 ..." the blank inside the name is not counted,
    // and S is field 3.
    int field = 2;
    for (const char *q = p + 1; *q; q++) {
        if (*q == ' ') {
            field++;
            if (field == 22) {
                start = std::strtoull(q + 1, nullptr, 10);
                break;
            }
        }
    }
    // Still 0 when the line ended before field 22.
    return start;
}

// The recorded job when it is still the process that was recorded.
int recorded_job(GtkWidget *owner)
{
    if (!owner) return 0;
    int pid = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(owner), velmol::object_key::pid));
    if (pid <= 0) return 0;
    unsigned long long *start =
        static_cast<unsigned long long *>(g_object_get_data(G_OBJECT(owner), velmol::object_key::pid_start));
    // An id alone is not enough. If 500 was recorded with start 9000 and the process that has id
    // 500 now started at 12000, the job counts as ended and the result is 0. Callers ask again
    // each time rather than keep an earlier answer.
    if (!start || !process_alive(pid) || process_start_time(pid) != *start) return 0;
    return pid;
}

// Shared by out_chunk and log_chunk, which differ only in the view they fill.
void append_text(GtkWidget *view, const char *text, size_t len)
{
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    // the view takes UTF-8 only: a byte that is not is shown as a replacement mark
    gchar *valid = g_utf8_make_valid(text, len);
    // The length is given as -1 because the repaired text is null-terminated and may be longer
    // than len: one bad byte becomes a three-byte mark.
    gtk_text_buffer_insert_at_cursor(buf, valid, -1);
    g_free(valid);
}

void scroll_to_end(GtkWidget *view)
{
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buf, &end);
    // An unnamed mark, deleted again below: this runs at every refresh, and marks left behind
    // would pile up in the buffer.
    GtkTextMark *mark = gtk_text_buffer_create_mark(buf, nullptr, &end, FALSE);
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view), mark);
    gtk_text_buffer_delete_mark(buf, mark);
}

// Callback for follow_job_output; data is the output_state passed along with it.
void out_chunk(void *data, const char *text, size_t len)
{
    append_text(static_cast<output_state *>(data)->out_view, text, len);
}

void log_chunk(void *data, const char *text, size_t len)
{
    append_text(static_cast<output_state *>(data)->log_view, text, len);
}

// GLib timer callback. The result of the refresh is handed on as it is: nonzero keeps the timer
// running, 0 ends it.
gboolean refresh_tick(gpointer w)
{
    output_state *s = state_of(GTK_WIDGET(w));
    int again = timeout_update_output(program_config(), GTK_WIDGET(w));
    if (!again && s) s->timer = 0;
    return again;
}

// Builds a labelled, scrolling, read-only text area. The frame is returned for packing and the
// text view inside it comes back through view, since the callers need both.
GtkWidget *text_frame(const char *label, GtkWidget **view, int height)
{
    GtkWidget *frame = gtk_frame_new(label);
    gtk_frame_set_label_align(GTK_FRAME(frame), 0.9, 0.5);
    gtk_container_set_border_width(GTK_CONTAINER(frame), 5);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_NONE);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    // Lines are kept whole as the engine wrote them (its tables are columns):
    // a line wider than the window scrolls sideways rather than being cut.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
    // Height 0 asks for no minimum: the output area takes the room that is left, while the log
    // area asks for 150 pixels.
    if (height > 0) gtk_widget_set_size_request(scroll, -1, height);
    *view = gtk_text_view_new();
    // This stops typing by the user only; text inserted through the buffer still gets in.
    gtk_text_view_set_editable(GTK_TEXT_VIEW(*view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(*view), FALSE);
    PangoFontDescription *font = pango_font_description_from_string("monospace");
    gtk_widget_modify_font(*view, font);
    // The widget keeps its own copy of the description, so this one is freed here.
    pango_font_description_free(font);
    gtk_widget_set_size_request(*view, 640, -1);
    gtk_container_add(GTK_CONTAINER(scroll), *view);
    gtk_container_add(GTK_CONTAINER(frame), scroll);
    return frame;
}

// Runs on the window's "destroy" signal and is the one place where the state is freed. A second
// "destroy" finds no state and does nothing.
void window_gone(GtkWidget *w, gpointer)
{
    output_state *s = state_of(w);
    if (!s) return;
    // A timer left running would call refresh_tick with a window that is gone.
    if (s->timer) g_source_remove(s->timer);
    s->timer = 0;
    // Cleared only while it still names this window, so that a newer window stored in the same
    // slot is kept. The kill button on the owner is treated the same way below.
    if (s->slot && *s->slot == w) *s->slot = nullptr;
    if (s->owner) {
        if (g_object_get_data(G_OBJECT(s->owner), velmol::object_key::button_kill) == s->kill_button)
            g_object_set_data(G_OBJECT(s->owner), velmol::object_key::button_kill, nullptr);
        // The weak pointer is registered by the address of a field in the state. It has to be
        // removed before the delete, or GObject would later write null into freed memory.
        g_object_remove_weak_pointer(G_OBJECT(s->owner), reinterpret_cast<gpointer *>(&s->owner));
    }
    // Detached before it is freed, so that a later state_of on this window gives null and not a
    // dangling pointer.
    g_object_set_data(G_OBJECT(w), velmol::object_key::output_state, nullptr);
    delete s;
}

}  // namespace

GtkWidget *create_output_window(GtkWidget *owner, model_data *md, const char *job_file, void **slot)
{
    const char *job = job_file ? job_file : "";
    char out_name[1024], log_name[1024];
    replace_extension(job, ".out", out_name, sizeof out_name);
    replace_extension(job, ".log", log_name, sizeof log_name);

    output_state *s = new output_state();
    s->owner = owner;
    s->md = md;
    s->slot = slot;
    follower_reset(&s->follower);
    // The owner may be destroyed while this window is still open.
    if (owner) g_object_add_weak_pointer(G_OBJECT(owner), reinterpret_cast<gpointer *>(&s->owner));

    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), "VEL Output");
    set_window_icon(win);
    gtk_window_set_default_size(GTK_WINDOW(win), -1, 750);
    // Stored without a destroy function: window_gone frees it, after undoing the registrations
    // that point into it.
    g_object_set_data(G_OBJECT(win), velmol::object_key::output_state, s);
    attach_view_record(win, md);
    // The window keeps its own copy of the job name, from which the refresh and call_viewer derive
    // the file names.
    g_object_set_data_full(G_OBJECT(win), velmol::object_key::ofn, g_strdup(job), g_free);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(win), vbox);
    gchar *label = g_strdup_printf("Output File: %s", out_name);
    GtkWidget *out_frame = text_frame(label, &s->out_view, 0);
    g_free(label);
    gtk_box_pack_start(GTK_BOX(vbox), out_frame, TRUE, TRUE, 0);
    label = g_strdup_printf("Log File: %s", log_name);
    GtkWidget *log_frame = text_frame(label, &s->log_view, 150);
    g_free(label);
    gtk_box_pack_start(GTK_BOX(vbox), log_frame, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(win), velmol::object_key::out_text, s->out_view);
    g_object_set_data(G_OBJECT(win), velmol::object_key::log_text, s->log_view);
    attach_view_record(s->out_view, md);
    g_object_set_data(G_OBJECT(win), velmol::object_key::log_frame, log_frame);

    GtkWidget *row = gtk_hbox_new(FALSE, 100);
    gtk_box_pack_start(GTK_BOX(vbox), row, FALSE, FALSE, 5);
    s->kill_button = gtk_button_new_with_label("  Kill Job  ");
    gtk_box_pack_start(GTK_BOX(row), s->kill_button, FALSE, FALSE, 0);
    GtkWidget *log_check = gtk_check_button_new_with_label("Log File");
    gtk_box_pack_start(GTK_BOX(row), log_check, FALSE, FALSE, 0);
    GtkWidget *close = gtk_button_new_with_label("  Close  ");
    gtk_box_pack_end(GTK_BOX(row), close, FALSE, FALSE, 0);
    if (owner) g_object_set_data(G_OBJECT(owner), velmol::object_key::button_kill, s->kill_button);
    // Reflects the job recorded up to now; each refresh sets it again, so a job recorded later
    // enables the button then.
    gtk_widget_set_sensitive(s->kill_button, recorded_job(owner) > 0);

    g_signal_connect(s->kill_button, "clicked", G_CALLBACK(kill_vel_job), win);
    g_signal_connect(log_check, "toggled", G_CALLBACK(toggle_logfile), log_frame);
    g_signal_connect(close, "clicked", G_CALLBACK(output_destroy), win);
    g_signal_connect(win, "delete-event", G_CALLBACK(output_destroy), win);
    g_signal_connect(win, "destroy", G_CALLBACK(window_gone), nullptr);

    // Shows the contents but not the window itself, which timeout_update_output shows at the first
    // refresh. The log frame is hidden again afterwards, to agree with the check button, which
    // starts unticked.
    gtk_widget_show_all(vbox);
    gtk_widget_hide(log_frame);
    s->timer = g_timeout_add(OUTPUT_REFRESH_MS, refresh_tick, win);
    if (owner) g_object_set_data(G_OBJECT(owner), velmol::object_key::tag, GUINT_TO_POINTER(s->timer));
    if (slot) *slot = win;
    return win;
}

void output_window_set_job(GtkWidget *owner, int pid)
{
    if (!owner) return;
    // A pid of 0 or less is stored as 0, which recorded_job reads as no job.
    g_object_set_data(G_OBJECT(owner), velmol::object_key::pid, GINT_TO_POINTER(pid > 0 ? pid : 0));
    // The start time is read at this moment, so the call has to come while the process still
    // exists; otherwise 0 is recorded.
    unsigned long long *start = new unsigned long long(pid > 0 ? process_start_time(pid) : 0);
    // Setting the key again frees the previous record through the deleter.
    g_object_set_data_full(G_OBJECT(owner), velmol::object_key::pid_start, start,
                           [](gpointer p) { delete static_cast<unsigned long long *>(p); });
}

// Order of a refresh: read what is new, scroll, update the button, and once the job has ended stop
// the timer and serve a waiting Visualize Output.
int timeout_update_output(const configuration &conf, GtkWidget *output_window)
{
    output_state *s = state_of(output_window);
    if (!s) return 0;
    const char *job =
        static_cast<const char *>(g_object_get_data(G_OBJECT(output_window), velmol::object_key::ofn));
    if (!job) return 0;
    // New text arrives through the two callbacks during this call; the result is nonzero while
    // there is more to follow.
    int again = follow_job_output(&s->follower, job, out_chunk, log_chunk, s);
    scroll_to_end(s->out_view);
    scroll_to_end(s->log_view);
    gtk_widget_show(output_window);
    gtk_widget_set_sensitive(s->kill_button, recorded_job(s->owner) > 0);
    if (again) return 1;
    // The job has ended: a later refresh would only read its output again.
    if (s->timer) g_source_remove(s->timer);
    // With the id cleared, window_gone does not try to remove the same source again.
    s->timer = 0;

    GtkWidget *owner = s->owner;
    if (owner &&
        GPOINTER_TO_INT(g_object_get_data(G_OBJECT(owner), velmol::object_key::visualize_output)) == 1) {
        // The request is served once. It is cleared before any message box opens, because such a
        // box runs the main loop and the flag could be seen again.
        g_object_set_data(G_OBJECT(owner), velmol::object_key::visualize_output, GINT_TO_POINTER(0));
        if (s->follower.error) {
            char out_name[1024];
            replace_extension(job, ".out", out_name, sizeof out_name);
            std::string text = job_error_message(job, job_error_line(out_name));
            quick_message(text.c_str(), "VEL Job error", QM_ERROR, output_window);
        } else {
            // The output window carries "ofn" itself, so it can stand in for the menu item here.
            call_viewer(conf, output_window);
        }
    }
    return 0;
}

void kill_vel_job(GtkWidget *button, gpointer output_window)
{
    GtkWidget *win = GTK_WIDGET(output_window);
    output_state *s = state_of(win);
    if (!s) return;
    // Taken from recorded_job and not straight from the owner's data, so the question below names
    // a process that is still the recorded one.
    long pid = recorded_job(s->owner);
    if (pid <= 0) {
        // the job has ended (or its id now names another process): nothing to kill
        gtk_widget_set_sensitive(s->kill_button, FALSE);
        return;
    }
    GtkWidget *top = get_toplevel_widget(button);
    GtkWidget *ask = gtk_message_dialog_new(
        (top && GTK_IS_WINDOW(top)) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "Are you sure you want to kill VEL job PID# %ld?\n", pid);
    gtk_window_set_title(GTK_WINDOW(ask), "VELMol: Kill Job");
    int answer = gtk_dialog_run(GTK_DIALOG(ask));
    gtk_widget_destroy(ask);
    // Closing the question without an answer gives another response code and so leaves the job
    // running.
    if (answer != GTK_RESPONSE_YES) return;
    // asked again: the job may have ended while the question was open
    if (recorded_job(s->owner) != pid || !end_process_later((int)pid)) {
        gchar *text = g_strdup_printf("Unable to kill job PID %ld\n", pid);
        quick_message(text, "Job Kill", QM_ERROR, win);
        g_free(text);
    }
    // Reached after a failed kill too. This runs window_gone, which frees s, so s must not be used
    // after it.
    gtk_widget_destroy(win);
}

// Only destroys the window; the timer, the slot and the state are dealt with by window_gone.
gboolean output_destroy(GtkWidget *, gpointer output_window)
{
    GtkWidget *win = GTK_WIDGET(output_window);
    if (win && GTK_IS_WINDOW(win)) gtk_widget_destroy(win);
    return TRUE;
}

// Changes visibility only: the log is followed while hidden, so ticking the box shows all that was
// read so far.
gboolean toggle_logfile(GtkWidget *check, GtkWidget *log_frame)
{
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)))
        gtk_widget_show(log_frame);
    else
        gtk_widget_hide(log_frame);
    return FALSE;
}

std::string viewer_command(const configuration &conf, const char *out_file)
{
    std::string cmd = shell_quote(conf.viewer_path.c_str());
    // The parameters go in unquoted so that the shell splits them. With "-a -b" and the file "x
    // y.out" the viewer gets three arguments: -a, -b and the file name in one piece.
    if (!conf.viewer_param.empty()) cmd += " " + conf.viewer_param;
    cmd += " " + shell_quote(out_file ? out_file : "");
    return cmd;
}

namespace {

void start_viewer(const configuration &conf, const char *out_name, GtkWidget *parent)
{
    std::string cmd = viewer_command(conf, out_name);
    int rfd = -1, wfd = -1;
    int pid = launch_ext_app_reaped(cmd.c_str(), &rfd, &wfd);
    if (pid <= 0) {
        gchar *text = g_strdup_printf("Unable to start the viewer:\n%s\n", conf.viewer_path.c_str());
        quick_message(text, "Visualize", QM_ERROR, parent);
        g_free(text);
        return;
    }
    // Nothing is exchanged with the viewer, so both pipe ends are closed; kept open, they would
    // add up with every start.
    close(rfd);
    close(wfd);
}

}  // namespace

namespace {

// Offers the calculated geometry to the builder, then starts the viewer.
// widget may be gone by now (null): there is then no builder to update.
void visualize_read(const configuration &conf, GtkWidget *widget, const std::string &out_name,
                    const model *out)
{
    GtkWidget *top = get_toplevel_widget(widget);
    // The record on the top-level window comes first; the widget's own is the fallback. With
    // neither, there is no model and the question is skipped.
    model_data *md = top ? view_record_on(top) : nullptr;
    if (!md && widget) md = view_record_on(widget);
    bmodel *bm = md ? md->model : nullptr;
    if (out && bm) {
        // The counts are compared first: when they differ the loop does not run, so no index goes
        // past the shorter list.
        bool same = out->nr_atoms == bm->nr_atoms;
        // One coordinate more than 0.001 apart is enough to ask: 1.2340 against 1.2345 counts as
        // the same, 1.234 against 1.236 does not.
        for (int i = 0; same && i < out->nr_atoms; i++)
            for (int k = 0; k < 3; k++)
                if (std::fabs(out->atom_coords[i][k] - bm->atom_coords[i][k]) > 0.001) same = false;
        if (!same) {
            int r = question_dialog_2b(widget,
                                       "Would you like to update the built model geometry with\nthe "
                                       "calculated final geometry in the output file?",
                                       "gtk-no", -9, "Update", -8);
            if (r == -8) {
                if (out->nr_atoms == bm->nr_atoms) {
                    // Copied by index, atom i to atom i, which relies on both models listing the
                    // atoms in the same order.
                    for (int i = 0; i < out->nr_atoms; i++)
                        for (int k = 0; k < 3; k++) bm->atom_coords[i][k] = out->atom_coords[i][k];
                    // Marks the build as changed; a model may have no build.
                    if (bm->build) bm->build->modified = 1;
                } else {
                    quick_message(
                        "Number of atoms in resulting geometry does not match the input "
                        "geometry.\nSkipping geometry update.",
                        "Geometry Update", QM_WARNING, widget);
                }
            }
        }
    }
    // without a molecule read there is nothing to compare: the viewer shows
    // what it can of the output
    start_viewer(conf, out_name.c_str(), widget);
}

// The converter runs from the main loop, so a long conversion never freezes
// the builder; the widget may go away meanwhile.
struct converter_read {
    // A pointer, not a copy: it is used again in converter_done, after call_viewer has returned.
    const configuration *conf;
    GtkWidget *widget;  // weak
    std::string out_name;
};

// Takes over the converter_read made in call_viewer. The weak pointer is removed before the
// delete, because it refers to a field of that object.
void converter_done(model_read out, void *data)
{
    converter_read *c = static_cast<converter_read *>(data);
    if (c->widget)
        g_object_remove_weak_pointer(G_OBJECT(c->widget), reinterpret_cast<gpointer *>(&c->widget));
    visualize_read(*c->conf, c->widget, c->out_name, out.get());
    delete c;
}

}  // namespace

void call_viewer(const configuration &conf, GtkWidget *widget)
{
    if (!widget) return;
    const char *job = static_cast<const char *>(g_object_get_data(G_OBJECT(widget), velmol::object_key::ofn));
    if (!job) return;
    char out_name[1024];
    replace_extension(job, ".out", out_name, sizeof out_name);
    // Checked before any reading, so that an unfinished or failed job ends in a message and the
    // viewer is not started.
    if (!isjobdone(out_name)) {
        // an output that ends on the engine's error line is a job that failed
        std::string error = job_error_line(out_name);
        if (!error.empty()) {
            std::string text = job_error_message(job, error);
            quick_message(text.c_str(), "VEL Job error", QM_ERROR, widget);
            return;
        }
        gchar *text = g_strdup_printf("Job not finished.\n(%s incomplete)\n", out_name);
        quick_message(text, "Visualize", QM_INFO, widget);
        g_free(text);
        return;
    }
    std::string command;
    if (choose_input_reader(out_name, conf.converters, &command) == INPUT_CONVERTER) {
        // On the heap because it has to outlive this call. Once the converter has started, it
        // belongs to converter_done.
        converter_read *c = new converter_read{&conf, widget, out_name};
        g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer *>(&c->widget));
        if (converter_run_start(command, out_name, converter_done, c)) return;
        // The converter did not start, so the registration and the object are undone here. The
        // null model then skips the geometry question, and the viewer is started all the same.
        g_object_remove_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer *>(&c->widget));
        delete c;
        visualize_read(conf, widget, out_name, nullptr);
        return;
    }
    // The temporary returned by get_input lives until the end of this statement, so the pointer
    // taken from it holds for the whole call, the question included.
    visualize_read(conf, widget, out_name, get_input(out_name, conf.converters).get());
}

int launch_help_viewer(const configuration &conf)
{
    int pid = launch_help_window(conf, CALLER_REAPS);
    // CALLER_REAPS leaves collecting the ended child to this function, which hands it on so that
    // it need not wait for the help window to close.
    reap_when_ended(pid);
    if (pid <= 0) {
        gchar *text =
            g_strdup_printf("Unable to start the help viewer:\n%s\n", conf.help_viewer_path.c_str());
        quick_message(text, "Help", QM_ERROR, nullptr);
        g_free(text);
    }
    // A failed start is returned as well, after the message, so the caller need not report it
    // again.
    return pid;
}

}  // namespace velmol
