// Movie capture: the Frame Capture window, its counters and commands.
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/core/gtk/movie.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "velmol/core/glib/child_run.h"
#include "velmol/core/config.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/file_chooser.h"
#include "velmol/core/launcher.h"
#include "velmol/core/message.h"
#include "velmol/core/movie_rules.h"

namespace velmol {

namespace {

// Fetches a widget stored on the window under key. The result is null for a null window and for a
// key that was never set, so callers test it before use.
GtkWidget *data_widget(GtkWidget *win, const char *key)
{
    return win ? GTK_WIDGET(g_object_get_data(G_OBJECT(win), key)) : nullptr;
}

// The flag is an int packed into a data pointer: start_window_job sets it to 1 and window_job_done
// puts it back to 0. A window that never had a job has no such data, which reads as 0.
int busy(GtkWidget *win)
{
    return win ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(win), velmol::object_key::busy)) : 0;
}

// Walks from the window to its view record, its model and that model's anim_opt, and gives null as
// soon as one link is absent. Nothing is cached, so callers test the result each time.
anim_opt *anim_of(GtkWidget *win)
{
    model_data *md = win ? view_record_on(win) : nullptr;
    return md && md->model ? md->model->anim_opt : nullptr;
}

// The movie window shows the counters of its model.
void show_counters(GtkWidget *win, const anim_opt *a)
{
    if (!win || !a) return;
    char buf[32];
    // frame_no counts from 0 and the entry from 1, so the entry names the frame to be taken next:
    // before the first frame it shows 1, and once frame_no has moved to 5 it shows 6.
    std::snprintf(buf, sizeof buf, "%d", a->frame_no + 1);
    if (GtkWidget *e = data_widget(win, "frame_no")) gtk_entry_set_text(GTK_ENTRY(e), buf);
    if (GtkWidget *l = data_widget(win, "cur_size"))
        gtk_label_set_text(GTK_LABEL(l), movie_size_estimate(a->frame_no).c_str());
    // Recording can end without a click, at the maximum or after a failed write, so the button is
    // brought back in line here. Setting it emits "toggled", which leads through record_clicked
    // and capture_record_action back into this function; a button that already agrees is left
    // alone, which ends that round.
    if (GtkWidget *r = data_widget(win, "record_button")) {
        if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r)) != (a->recording != 0))
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r), a->recording != 0);
        gtk_widget_set_sensitive(r, !busy(win));
    }
    if (GtkWidget *c = data_widget(win, "clear_button")) gtk_widget_set_sensitive(c, !busy(win));
    // Encode needs at least one buffered frame and no running job, so it is the one button here
    // that also depends on a counter.
    if (GtkWidget *e = data_widget(win, "encode_button"))
        gtk_widget_set_sensitive(e, a->frames_buffered > 0 && !busy(win));
}

// Called while a frame is being recorded, when there may be no movie window. A null anim_opt or a
// null window falls back on core_message.
void frame_message(anim_opt *a, const char *text, const char *title)
{
    GtkWidget *win = a ? static_cast<GtkWidget *>(a->movie_window) : nullptr;
    if (win)
        quick_message_with_handle(text, title, QM_ERROR, win);  // never a nested loop in an expose
    else
        core_message(text, title, MSG_ERROR);
}

// A quiet command of the window (encoder, clean-up): its end is reported
// from the main loop once its exit status is known.
struct quiet_run {
    // Set by run_quiet once the child has started, and freed by quiet_poll before done is called.
    child_run *run;
    // May be null, as clear_record_buffer passes it; the exit status is then dropped.
    movie_encode_done_fn done;
    void *data;
    guint poll;
};

// Timer callback: TRUE keeps it running until the exit status is known, FALSE ends it. The record
// is deleted only on the way to FALSE, so no later tick can reach it. This is the only place that
// calls done, which is why done always comes from the main loop.
gboolean quiet_poll(gpointer p)
{
    quiet_run *q = static_cast<quiet_run *>(p);
    int status = 0;
    if (!child_run_exited(q->run, &status)) return TRUE;
    child_run_free(q->run);
    if (q->done) q->done(status, q->data);
    delete q;
    return FALSE;
}

void quiet_line(child_run *, const std::string &, int, void *) {}

// Only starts the timer. The run must not be freed yet, because quiet_poll still asks it for the
// exit status.
void quiet_end(child_run *, int, void *p)
{
    quiet_run *q = static_cast<quiet_run *>(p);
    // the shell has closed its output; its status follows from the child watch
    q->poll = g_timeout_add(10, quiet_poll, q);
}

// Returns 1 when the command has started; done then follows from quiet_poll. On 0 done is never
// called, so data still belongs to the caller, who has to free it.
int run_quiet(const std::string &cmd, movie_encode_done_fn done, void *data)
{
    quiet_run *q = new quiet_run{nullptr, done, data, 0};
    q->run = child_run_start(cmd.c_str(), "", 0, quiet_line, quiet_end, q);
    if (!q->run) {
        delete q;
        return 0;
    }
    return 1;
}

// What a quiet command of a window reports back to it. The window may be
// gone by then: it is held through a weak pointer.
struct window_job {
    // GObject writes null here when the window goes. It holds the address of this very field, so
    // the record must stay in place and unregister the pointer before it is deleted.
    GtkWidget *win;
    std::string file;
    // 1 for an encode, whose failure is reported; 0 for a clean-up, whose exit status is ignored.
    int encode;
};

void window_job_done(int status, void *p)
{
    window_job *j = static_cast<window_job *>(p);
    if (j->win) {
        // The flag is cleared first: show_counters then enables the buttons again, and
        // capture_record_encode below, which returns at once for a busy window, can open the
        // chooser.
        g_object_set_data(G_OBJECT(j->win), velmol::object_key::busy, GINT_TO_POINTER(0));
        show_counters(j->win, anim_of(j->win));
        // Only a normal exit with code 0 counts as success. An encoder that exits with 1 fails the
        // second test, and one ended by a signal fails the first.
        if (j->encode && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            gchar *text = g_strdup_printf("Error encoding to file %s\n", j->file.c_str());
            quick_message(text, "Save", QM_ERROR, j->win);
            g_free(text);
            // as when the encoder cannot start: the chooser again (unless the
            // window went while the message was up)
            if (j->win) capture_record_encode(program_config(), nullptr, j->win);
        }
    }
    // Without this the window would later write null into the deleted record.
    if (j->win) g_object_remove_weak_pointer(G_OBJECT(j->win), reinterpret_cast<gpointer *>(&j->win));
    delete j;
}

// Ties a quiet command to the window: the job record keeps what window_job_done needs, and the
// window is marked busy until then. On 0 the weak pointer and the record are gone again and the
// window was never marked.
int start_window_job(GtkWidget *win, const std::string &cmd, const char *file, int encode)
{
    window_job *j = new window_job{win, file ? file : "", encode};
    g_object_add_weak_pointer(G_OBJECT(win), reinterpret_cast<gpointer *>(&j->win));
    if (!run_quiet(cmd, window_job_done, j)) {
        g_object_remove_weak_pointer(G_OBJECT(win), reinterpret_cast<gpointer *>(&j->win));
        delete j;
        return 0;
    }
    // Setting the flag after the start is early enough, since window_job_done comes from a later
    // main-loop timer and cannot clear it before this line.
    g_object_set_data(G_OBJECT(win), velmol::object_key::busy, GINT_TO_POINTER(1));
    show_counters(win, anim_of(win));
    return 1;
}

}  // namespace

int movie_record_frame(model *m, const std::string &record_dir, movie_frame_writer writer, void *data)
{
    anim_opt *a = m ? m->anim_opt : nullptr;
    if (!a || !a->recording) return 0;
    GtkWidget *win = static_cast<GtkWidget *>(a->movie_window);
    int result = 0;
    // The limit may have been lowered during a take: with frame_no at 50 and max_frames now 20,
    // nothing is written, recording is switched off below and the result is 0.
    if (a->frame_no < a->max_frames) {
        std::string path = movie_frame_path(record_dir.c_str(), a->frame_no);
        // A null writer is treated like a failed write. The counters are left alone, so the number
        // of the failed frame is not used up.
        if (!writer || !writer(path.c_str(), data)) {
            // a frame that is not there would be counted and encoded as one
            a->recording = 0;
            std::string text = "Cannot write movie frame\n" + path + "\nRecording stopped.\n";
            frame_message(a, text.c_str(), "Frame Capture");
            show_counters(win, a);
            return -1;
        }
        a->frame_no++;
        // A high-water mark, not a copy of frame_no: after a take of 100 frames, a second take
        // that has reached 10 leaves it at 100, because the older files beyond are still in the
        // directory.
        if (a->frames_buffered < a->frame_no) a->frames_buffered = a->frame_no;
        result = 1;
    }
    // Tested again after the write, so the last frame stops the recording itself: with max_frames
    // 3, writing index 2 moves frame_no to 3, clears recording and still returns 1.
    if (a->frame_no >= a->max_frames) a->recording = 0;
    show_counters(win, a);
    return result;
}

// Works without a window, so no busy flag is set and a failure is left to done. An empty encoder
// command or a null path gives 0 without starting anything.
int encode_record_buffer(const configuration &conf, const char *dir, const char *movie_file,
                         movie_encode_done_fn done, void *data)
{
    if (conf.encode_str.empty() || !dir || !movie_file) return 0;
    return run_quiet(movie_encode_command(dir, conf.encode_str.c_str(), movie_file), done, data);
}

int clear_record_buffer(const char *dir)
{
    if (!dir) return 0;
    return run_quiet(movie_clear_command(dir), nullptr, nullptr);
}

int movie_window_busy(GtkWidget *movie_window)
{
    return busy(movie_window);
}

// Finds the model through the top-level window of widget, so a button inside the window serves as
// well as the window itself. Stop is let through while a job runs; Record and Clear are not.
void capture_record_action(const configuration &conf, GtkWidget *widget, int kind)
{
    GtkWidget *win = get_toplevel_widget(widget);
    anim_opt *a = anim_of(win);
    if (!a) {
        std::fprintf(stderr, "Unable to find model object.\n");
        return;
    }
    // A Record click has already flipped the toggle button by now. show_counters puts it back to
    // the unchanged recording state.
    if (busy(win) && (kind == MOVIE_RECORD || kind == MOVIE_CLEAR)) {
        // held while the encoder reads the frames
        show_counters(win, a);
        return;
    }
    int state = 0;
    if (kind == MOVIE_RECORD) {
        GtkWidget *r = data_widget(win, "record_button");
        state = r ? gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r)) : 0;
    }
    // The counters are updated before the clean-up command is started, and the refresh at the end
    // shows them whether or not it could start.
    movie_record_state(a, kind, state);
    if (kind == MOVIE_CLEAR)
        start_window_job(win, movie_clear_command(conf.record_dir_path.c_str()), nullptr, 0);
    show_counters(win, a);
}

// Only stores the new limit and refreshes the estimate. A running take meets the limit at its next
// frame, in movie_record_frame.
void capture_max_frames_changed(GtkAdjustment *adjustment, gpointer movie_window)
{
    GtkWidget *win = GTK_WIDGET(movie_window);
    anim_opt *a = anim_of(win);
    if (!a) return;
    a->max_frames = (int)gtk_adjustment_get_value(adjustment);
    if (GtkWidget *l = data_widget(win, "aprox_size"))
        gtk_label_set_text(GTK_LABEL(l), movie_size_estimate(a->max_frames).c_str());
}

// A cancelled chooser leaves both conf and the entry as they were. entry may be null.
void select_movie_dir(configuration &conf, GtkWidget *button, GtkWidget *entry)
{
    char path[1024];
    if (call_file_dialog(10, path, sizeof path, get_toplevel_widget(button), nullptr) != FILE_DIALOG_ACCEPT)
        return;
    conf.record_dir_path = path;
    if (entry) gtk_entry_set_text(GTK_ENTRY(entry), conf.record_dir_path.c_str());
}

// Each round of the loop asks for a file. Cancelling the chooser or starting the encoder ends it,
// while a refused overwrite or a failed start asks again. A failure after the start comes back
// through window_job_done, which calls this function anew.
void capture_record_encode(const configuration &conf, GtkWidget *, gpointer movie_window)
{
    GtkWidget *win = GTK_WIDGET(movie_window);
    anim_opt *a = anim_of(win);
    if (!a || busy(win)) return;
    for (;;) {
        char chosen[1024], name[256] = "velmol.avi";
        if (call_file_dialog(8, chosen, sizeof chosen, get_toplevel_widget(win), name) != FILE_DIALOG_ACCEPT)
            return;
        // The existence test, the encoder and the messages all use this name, not the raw choice,
        // so the question is about the file that will be written.
        std::string movie = movie_file_name(chosen);
        const char *path = movie.c_str();
        if (access(path, R_OK) == 0) {
            gchar *q = g_strdup_printf("%s\n\nalready exists.  Qverwrite?", path);
            int r =
                question_dialog_2b(win, q, "gtk-cancel", GTK_RESPONSE_CANCEL, "Overwrite", GTK_RESPONSE_OK);
            g_free(q);
            if (r != GTK_RESPONSE_OK) continue;
        }
        // the frames must stay as they are while the encoder reads them
        movie_record_state(a, MOVIE_PAUSE, 0);
        if (!conf.encode_str.empty() &&
            start_window_job(
                win, movie_encode_command(conf.record_dir_path.c_str(), conf.encode_str.c_str(), path), path,
                1))
            return;
        gchar *text = g_strdup_printf("Error encoding to file %s\n", path);
        quick_message(text, "Save", QM_ERROR, win);
        g_free(text);
    }
}

namespace {

void record_clicked(GtkWidget *w, gpointer kind)
{
    capture_record_action(program_config(), w, GPOINTER_TO_INT(kind));
}

// The TRUE from movie_destroy keeps GTK from destroying the window on a window-manager close, so
// it can be shown again.
gboolean movie_close_event(GtkWidget *w, GdkEvent *, gpointer)
{
    return movie_destroy(w);
}

void movie_close_clicked(GtkWidget *w, gpointer)
{
    movie_destroy(w);
}

void encode_clicked(GtkWidget *b, gpointer win)
{
    capture_record_encode(program_config(), b, win);
}

void browse_clicked(GtkWidget *b, gpointer entry)
{
    select_movie_dir(program_config(), b, GTK_WIDGET(entry));
}

}  // namespace

// Builds the widgets, stores on the window those that other functions look up, and connects the
// signals last, so filling in the initial values calls no handler. Without an anim_opt the limit
// starts at 1000.
GtkWidget *create_movie_window(const configuration &conf, model_data *md, GtkWidget *glarea)
{
    anim_opt *a = md && md->model ? md->model->anim_opt : nullptr;
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), "Frame Capture");
    set_window_icon(win);
    attach_view_record(win, md);
    g_object_set_data(G_OBJECT(win), velmol::object_key::glarea, glarea);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(vbox), 5);
    gtk_container_add(GTK_CONTAINER(win), vbox);
    GtkWidget *frame = gtk_frame_new("Frame Capture");
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    gtk_box_pack_start(GTK_BOX(vbox), frame, TRUE, TRUE, 0);
    GtkWidget *row = gtk_hbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(row), 5);
    gtk_container_add(GTK_CONTAINER(frame), row);

    GtkWidget *left = gtk_vbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(row), left, FALSE, FALSE, 0);
    GtkWidget *encode = gtk_button_new_with_label(" Encode ");
    gtk_widget_set_sensitive(encode, FALSE);
    GtkWidget *stop = gtk_button_new_with_label(" Stop ");
    GtkWidget *record = gtk_toggle_button_new_with_label(" Record ");
    gtk_box_pack_start(GTK_BOX(left), encode, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(left), stop, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(left), record, FALSE, FALSE, 0);

    GtkWidget *right = gtk_vbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(row), right, TRUE, TRUE, 0);
    GtkWidget *dir_row = gtk_hbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(right), dir_row, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(dir_row), gtk_label_new("Buffer Dir:"), FALSE, FALSE, 0);
    GtkWidget *dir_entry = gtk_entry_new();
    gtk_widget_set_size_request(dir_entry, 150, -1);
    gtk_entry_set_text(GTK_ENTRY(dir_entry), conf.record_dir_path.c_str());
    gtk_box_pack_start(GTK_BOX(dir_row), dir_entry, TRUE, TRUE, 0);
    GtkWidget *browse = gtk_button_new_with_label(" Browse ");
    GtkWidget *clear = gtk_button_new_with_label(" Clear Buffer ");
    gtk_box_pack_start(GTK_BOX(dir_row), browse, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(dir_row), clear, FALSE, FALSE, 0);

    GtkWidget *table = gtk_table_new(2, 3, FALSE);
    gtk_box_pack_start(GTK_BOX(right), table, FALSE, FALSE, 0);
    GtkWidget *l1 = gtk_label_new("Frame no.:");
    gtk_widget_set_size_request(l1, 100, -1);
    gtk_table_attach_defaults(GTK_TABLE(table), l1, 0, 1, 0, 1);
    GtkWidget *frame_no = gtk_entry_new();
    gtk_editable_set_editable(GTK_EDITABLE(frame_no), FALSE);
    gtk_widget_set_size_request(frame_no, 55, -1);
    gtk_table_attach_defaults(GTK_TABLE(table), frame_no, 1, 2, 0, 1);
    GtkWidget *cur_size = gtk_label_new("");
    gtk_table_attach_defaults(GTK_TABLE(table), cur_size, 2, 3, 0, 1);
    gtk_table_attach_defaults(GTK_TABLE(table), gtk_label_new("Max Frames:"), 0, 1, 1, 2);
    // The lower bound of 1 keeps the spin button from setting a limit of 0, with which no frame
    // would be written.
    GtkObject *adj = gtk_adjustment_new(a ? a->max_frames : 1000, 1, 100000, 1, 10, 0);
    GtkWidget *spin = gtk_spin_button_new(GTK_ADJUSTMENT(adj), 1, 0);
    gtk_widget_set_size_request(spin, 55, -1);
    gtk_table_attach_defaults(GTK_TABLE(table), spin, 1, 2, 1, 2);
    GtkWidget *aprox = gtk_label_new(movie_size_estimate(a ? a->max_frames : 1000).c_str());
    gtk_table_attach_defaults(GTK_TABLE(table), aprox, 2, 3, 1, 2);

    GtkWidget *close = gtk_button_new_with_label("Close");
    gtk_box_pack_start(GTK_BOX(vbox), close, FALSE, FALSE, 0);

    g_object_set_data(G_OBJECT(win), velmol::object_key::frame_no, frame_no);
    g_object_set_data(G_OBJECT(win), velmol::object_key::cur_size, cur_size);
    g_object_set_data(G_OBJECT(win), velmol::object_key::aprox_size, aprox);
    g_object_set_data(G_OBJECT(win), velmol::object_key::encode_button, encode);
    g_object_set_data(G_OBJECT(win), velmol::object_key::record_button, record);
    g_object_set_data(G_OBJECT(win), velmol::object_key::stop_button, stop);
    g_object_set_data(G_OBJECT(win), velmol::object_key::clear_button, clear);
    g_object_set_data(G_OBJECT(win), velmol::object_key::dir_entry, dir_entry);
    g_object_set_data(G_OBJECT(win), velmol::object_key::max_frames, spin);

    g_signal_connect(encode, "clicked", G_CALLBACK(encode_clicked), win);
    g_signal_connect(stop, "clicked", G_CALLBACK(record_clicked), GINT_TO_POINTER(MOVIE_STOP));
    g_signal_connect(record, "toggled", G_CALLBACK(record_clicked), GINT_TO_POINTER(MOVIE_RECORD));
    g_signal_connect(clear, "clicked", G_CALLBACK(record_clicked), GINT_TO_POINTER(MOVIE_CLEAR));
    g_signal_connect(browse, "clicked", G_CALLBACK(browse_clicked), dir_entry);
    g_signal_connect(adj, "value_changed", G_CALLBACK(capture_max_frames_changed), win);
    g_signal_connect(close, "clicked", G_CALLBACK(movie_close_clicked), nullptr);
    g_signal_connect(win, "delete-event", G_CALLBACK(movie_close_event), nullptr);

    // Shows the contents but not the window itself, which stays hidden until movie_toggle shows
    // it.
    gtk_widget_show_all(vbox);
    show_counters(win, a);
    return win;
}

void movie_toggle(gpointer, guint, GtkWidget *item)
{
    GtkWidget *top = get_toplevel_widget(item);
    model_data *md = top ? view_record_on(top) : nullptr;
    anim_opt *a = md && md->model ? md->model->anim_opt : nullptr;
    if (!a) {
        std::fprintf(stderr, "Unable to find model nor build object.\n");
        return;
    }
    bool on =
        item && GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    GtkWidget *win = static_cast<GtkWidget *>(a->movie_window);
    if (on) {
        // The window is made once for each anim_opt and kept in movie_window; later ticks show the
        // same one with its counters.
        if (!win) {
            win =
                create_movie_window(program_config(), md,
                                    GTK_WIDGET(g_object_get_data(G_OBJECT(top), velmol::object_key::glarea)));
            a->movie_window = win;
        }
        g_object_set_data(G_OBJECT(win), velmol::object_key::menu_item, item);
        gtk_widget_show(win);
    } else if (win) {
        gtk_widget_hide(win);
        // Hiding also ends the take; otherwise movie_record_frame would go on writing frames with
        // no Stop button in sight.
        a->recording = 0;
    }
    show_counters(win, a);
}

// Despite its name it only hides. With the menu item still ticked, unticking it does the work
// through movie_toggle, which keeps item and window in step; otherwise the window is hidden and
// the recording stopped here.
gboolean movie_destroy(GtkWidget *widget)
{
    GtkWidget *win = get_toplevel_widget(widget);
    if (!win) return TRUE;
    GtkWidget *item = data_widget(win, "menu_item");
    if (item && GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) {
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), FALSE);  // hides through movie_toggle
    } else {
        gtk_widget_hide(win);
        if (anim_opt *a = anim_of(win)) {
            a->recording = 0;
            show_counters(win, a);
        }
    }
    return TRUE;
}

}  // namespace velmol
