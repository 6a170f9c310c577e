// Helpers of the window tests: GTK set up once per program, a bounded main
// loop, finding windows and buttons by their texts, and answering a modal
// dialog from the main loop it runs (the test schedules the answer before
// it opens the dialog; the answer retries until the dialog is there).
#ifndef VELMOL_GTK_TESTS_GUI_TEST_UTIL_H
#define VELMOL_GTK_TESTS_GUI_TEST_UTIL_H

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace guitest {

struct gtk_environment : ::testing::Environment {
    void SetUp() override
    {
        gtk_init(nullptr, nullptr);
        // Windows of several test programs come and go on one display
        // without a window manager: a pointer query (a question placed at
        // the pointer) that meets a window another client has just destroyed
        // must not end this program (GTK makes X errors fatal).
        gdk_error_trap_push();
    }
};

// Every window test program includes this header once.
inline ::testing::Environment *const gtk_env = ::testing::AddGlobalTestEnvironment(new gtk_environment);

inline gboolean set_flag(gpointer p)
{
    *static_cast<bool *>(p) = true;
    return FALSE;
}

// Runs the main loop until done() holds. The safety timeout only turns a
// hang into a failure; no result depends on it, and it is far above what a
// machine with every core busy needs (a minute was not, at a load of 25).
inline bool loop_until(const std::function<bool()> &done, int safety_s = 600)
{
    bool timed_out = false;
    guint t = g_timeout_add_seconds(safety_s, set_flag, &timed_out);
    while (!done() && !timed_out) gtk_main_iteration_do(TRUE);
    if (!timed_out) g_source_remove(t);
    return !timed_out;
}

// Runs what is pending now (bounded).
inline void pump()
{
    for (int i = 0; i < 10000 && gtk_events_pending(); i++) gtk_main_iteration_do(FALSE);
}

inline gboolean keep_ticking(gpointer)
{
    return TRUE;
}

// Waits for what the test cannot be told of (a process leaving the table, a
// file a child writes): done() is checked every few milliseconds of main
// loop, within a safety limit.
inline bool eventually(const std::function<bool()> &done)
{
    guint t = g_timeout_add(5, keep_ticking, nullptr);
    bool ok = loop_until(done);
    g_source_remove(t);
    return ok;
}

// A shown top-level window with this title, or null.
inline GtkWidget *find_window(const std::string &title)
{
    GtkWidget *found = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next) {
        GtkWindow *w = GTK_WINDOW(l->data);
        const char *t = gtk_window_get_title(w);
        if (t && title == t && GTK_WIDGET_VISIBLE(GTK_WIDGET(w))) found = GTK_WIDGET(w);
    }
    g_list_free(all);
    return found;
}

inline void collect(GtkWidget *w, GType type, std::vector<GtkWidget *> *out)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) out->push_back(w);
    if (GTK_IS_CONTAINER(w)) {
        GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *l = kids; l; l = l->next) collect(GTK_WIDGET(l->data), type, out);
        g_list_free(kids);
    }
}

inline std::vector<GtkWidget *> widgets_of(GtkWidget *w, GType type)
{
    std::vector<GtkWidget *> v;
    if (w) collect(w, type, &v);
    return v;
}

// A button whose label (or stock id) is label.
inline GtkWidget *find_button(GtkWidget *w, const std::string &label)
{
    for (GtkWidget *b : widgets_of(w, GTK_TYPE_BUTTON)) {
        const char *l = gtk_button_get_label(GTK_BUTTON(b));
        if (l && label == l) return b;
    }
    return nullptr;
}

// The texts of every label inside w, joined by line feeds.
inline std::string label_texts(GtkWidget *w)
{
    std::string s;
    for (GtkWidget *l : widgets_of(w, GTK_TYPE_LABEL)) {
        s += gtk_label_get_text(GTK_LABEL(l));
        s += "\n";
    }
    return s;
}

// The whole text of a text view.
inline std::string text_view_text(GtkWidget *view)
{
    GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(b, &s, &e);
    gchar *t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
    std::string out = t ? t : "";
    g_free(t);
    return out;
}

// What a window-manager close sends.
inline void send_delete(GtkWidget *window)
{
    GdkEvent *ev = gdk_event_new(GDK_DELETE);
    ev->any.window = GDK_WINDOW(g_object_ref(window->window));
    ev->any.send_event = TRUE;
    gtk_main_do_event(ev);
    gdk_event_free(ev);
}

// A window-manager close as GTK delivers it when no modal grab holds it
// back: the window's delete-event, and its destruction unless a handler
// refused. (Under a modal dialog's grab GTK drops the close of other
// windows; this reaches the handlers all the same.)
inline void wm_close(GtkWidget *window)
{
    GdkEvent *ev = gdk_event_new(GDK_DELETE);
    ev->any.window = GDK_WINDOW(g_object_ref(window->window));
    ev->any.send_event = TRUE;
    g_object_ref(window);
    if (!gtk_widget_event(window, ev)) gtk_widget_destroy(window);
    g_object_unref(window);
    gdk_event_free(ev);
}

// An answer to a dialog that is about to open: act(window) runs once the
// window titled title is shown; seen records what it showed.
struct answer {
    std::string title;
    std::function<void(GtkWidget *)> act;
    bool done = false;
    std::string seen;
    guint id = 0;
    ~answer()
    {
        if (id) g_source_remove(id);
    }
};

inline gboolean answer_tick(gpointer p)
{
    answer *a = static_cast<answer *>(p);
    GtkWidget *w = find_window(a->title);
    if (!w || !GTK_WIDGET_MAPPED(w)) return TRUE;
    a->seen = label_texts(w);
    a->done = true;
    a->id = 0;
    a->act(w);
    return FALSE;
}

inline void schedule(answer *a)
{
    a->id = g_timeout_add(10, answer_tick, a);
}

// Clicks the button labelled label in the window titled title.
inline void press_later(answer *a, const std::string &title, const std::string &label)
{
    a->title = title;
    a->act = [label](GtkWidget *w) {
        GtkWidget *b = find_button(w, label);
        ASSERT_NE(b, nullptr) << label;
        gtk_button_clicked(GTK_BUTTON(b));
    };
    schedule(a);
}

inline void close_later(answer *a, const std::string &title)
{
    a->title = title;
    a->act = [](GtkWidget *w) { send_delete(w); };
    schedule(a);
}

}  // namespace guitest

#endif
