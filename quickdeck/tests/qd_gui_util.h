// Helpers of the Job Parameters window tests: a build file and a basis
// directory of their own, the window made as start-up makes it, driving its
// controls, answering its dialogs and capturing it.
#ifndef QUICKDECK_TESTS_QD_GUI_UTIL_H
#define QUICKDECK_TESTS_QD_GUI_UTIL_H

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <functional>

#include <string>
#include <vector>

#include "quickdeck/tests/qd_test_util.h"
#include "quickdeck/form.h"
#include "velmol/core/gtk/object_keys.h"

namespace qdgui {

// GTK starts once for the whole test program, on the test command's display.
struct gtk_environment : ::testing::Environment {
    void SetUp() override
    {
        gtk_init(nullptr, nullptr);
        setlocale(LC_NUMERIC, "C");
        // Windows of several test programs come and go on one display without a
        // window manager: a pointer query that meets a window another client has
        // just destroyed must not end this program (GTK makes X errors fatal).
        gdk_error_trap_push();
    }
};
inline ::testing::Environment *const gtk_env = ::testing::AddGlobalTestEnvironment(new gtk_environment);

// Runs what is pending in the main loop (bounded, never waits).
inline void settle()
{
    for (int i = 0; i < 2000 && gtk_events_pending(); i++) gtk_main_iteration_do(FALSE);
}

inline gboolean qd_set_flag(gpointer p)
{
    *static_cast<bool *>(p) = true;
    return FALSE;
}
inline gboolean qd_tick(gpointer)
{
    return TRUE;
}

// Runs the main loop until done() holds, looking every few milliseconds.
// The limit only turns a hang into a failure; it is far above what the
// slowest loaded machine needs, and no result depends on it.
template <class Done>
bool wait_until(Done done, int safety_s = 300)
{
    bool timed_out = false;
    guint limit = g_timeout_add_seconds(guint(safety_s), qd_set_flag, &timed_out);
    guint tick = g_timeout_add(5, qd_tick, nullptr);
    while (!done() && !timed_out) gtk_main_iteration_do(TRUE);
    g_source_remove(tick);
    if (!timed_out) g_source_remove(limit);
    return !timed_out;
}

inline std::string text_of(GtkWidget *entry)
{
    return gtk_entry_get_text(GTK_ENTRY(entry));
}

inline bool sensitive(GtkWidget *w)
{
    return gtk_widget_get_sensitive(w);
}

inline bool active(GtkWidget *w)
{
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
}

// Picks the entry of a combo's list that reads text, as a user does.
inline void choose(GtkWidget *combo, const std::string &text)
{
    int i = quickdeck::combo_index_of(combo, text.c_str());
    ASSERT_GE(i, 0) << "no entry " << text;
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), i);
    settle();
}

inline void click(GtkWidget *button)
{
    gtk_button_clicked(GTK_BUTTON(button));
    settle();
}

inline void type_into(GtkWidget *entry, const char *text)
{
    gtk_entry_set_text(GTK_ENTRY(entry), text);
    settle();
}

// Pastes text into an entry at its cursor as Ctrl+V does: the text goes to
// the display's clipboard and the entry asks for it. Returns once done()
// holds (the entry took it, or a box about it was answered).
template <class Done>
void paste_into(GtkWidget *entry, const std::string &text, Done done)
{
    gtk_widget_grab_focus(entry);
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
    GtkClipboard *cb = gtk_widget_get_clipboard(entry, GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(cb, text.data(), int(text.size()));
    g_signal_emit_by_name(entry, "paste-clipboard");
    ASSERT_TRUE(wait_until(done)) << "the paste never arrived";
    settle();
}

// A build file of water in its own directory and a basis directory with two
// sets; VEL_BASDIR points at it for the test's life.
struct session {
    qdtest::scratch s;
    std::string vlb;
    std::unique_ptr<quickdeck::deck_model> m;
    quickdeck::deck_files files;
    quickdeck::qdeck_form *q = nullptr;

    explicit session(const std::string &vlb_name = "water.vlb")
    {
        mkdir(s.path("basis").c_str(), 0700);
        qdtest::write_file(s.path("basis/6-31G.bas"), "");
        qdtest::write_file(s.path("basis/sto-3g.bas"), "");
        setenv("VEL_BASDIR", s.path("basis").c_str(), 1);
        mkdir(s.path("mol").c_str(), 0700);
        vlb = s.path("mol/" + vlb_name);
        qdtest::write_file(vlb, qdtest::read_file(qdtest::testdata("water.vlb")));
    }
    // Start-up as the program does it, then the window.
    void open()
    {
        m = std::make_unique<quickdeck::deck_model>();
        files = quickdeck::deck_files();
        const char *argv[] = {"quickdeck", vlb.c_str()};
        ASSERT_EQ(quickdeck::start_quickdeck(2, argv, *m, files), 1);
        quickdeck::reset_buffer_values(*m);
        q = quickdeck::create_qdeck_window(*m, files);
        gtk_widget_show(q->window);
        settle();
    }
    void close()
    {
        quickdeck::destroy_qdeck_form(q);
        q = nullptr;
        settle();
    }
    ~session()
    {
        if (q) close();
    }
    std::string path(const std::string &name) const { return s.path(name); }
};

// The window as it is drawn, saved as PNG for a person to look at.
inline void capture(GtkWidget *window, const std::string &png)
{
    settle();
    GdkWindow *gw = gtk_widget_get_window(window);
    if (!gw) return;
    gdk_window_process_updates(gw, TRUE);
    int w = 0, h = 0;
    gdk_drawable_get_size(GDK_DRAWABLE(gw), &w, &h);
    GdkPixbuf *pb = gdk_pixbuf_get_from_drawable(nullptr, GDK_DRAWABLE(gw), nullptr, 0, 0, 0, 0, w, h);
    if (!pb) return;
    gdk_pixbuf_save(pb, png.c_str(), "png", nullptr, NULL);
    g_object_unref(pb);
}

// Answers the next modal dialogs as they come up, from a timeout that runs
// inside their own loops: each answer is a response id, in order. What they
// showed is kept.
struct dialog_answers {
    std::vector<int> responses;
    size_t next = 0;
    std::vector<std::string> titles, texts;
    guint source = 0;
    GtkWidget *main_window = nullptr;
    bool close_main_first = false;
    // Runs with each dialog's title when it is seen, before it is answered.
    std::function<void(const std::string &)> on_seen;
    // Runs with each dialog itself, as it is on screen, before it is answered.
    std::function<void(GtkWidget *)> inspect;

    static void collect_labels(GtkWidget *w, gpointer data)
    {
        std::string *out = static_cast<std::string *>(data);
        if (GTK_IS_LABEL(w)) {
            *out += gtk_label_get_text(GTK_LABEL(w));
            *out += "\n";
        }
        if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), collect_labels, data);
    }
    static gboolean poll(gpointer data)
    {
        dialog_answers *a = static_cast<dialog_answers *>(data);
        GList *tops = gtk_window_list_toplevels();
        for (GList *l = tops; l; l = l->next) {
            GtkWidget *w = GTK_WIDGET(l->data);
            if (!GTK_IS_DIALOG(w) || w == a->main_window || !gtk_widget_get_visible(w)) continue;
            if (g_object_get_data(G_OBJECT(w), velmol::object_key::qd_answered)) continue;
            g_object_set_data(G_OBJECT(w), velmol::object_key::qd_answered, GINT_TO_POINTER(1));
            const char *t = gtk_window_get_title(GTK_WINDOW(w));
            a->titles.push_back(t ? t : "");
            std::string text;
            collect_labels(w, &text);
            a->texts.push_back(text);
            if (a->on_seen) a->on_seen(a->titles.back());
            if (a->inspect) a->inspect(w);
            if (const char *dir = getenv("QD_CAPTURE_DIR"))
                capture(w, std::string(dir) + "/dialog-" + std::to_string(a->titles.size()) + ".png");
            if (a->close_main_first) {
                // The window manager's close of the main window, while the dialog waits.
                GdkEvent *ev = gdk_event_new(GDK_DELETE);
                ev->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(a->main_window)));
                ev->any.send_event = TRUE;
                gtk_main_do_event(ev);
                gdk_event_free(ev);
            }
            int r = a->next < a->responses.size() ? a->responses[a->next] : GTK_RESPONSE_OK;
            a->next++;
            // The form's own OK box closes through its button alone.
            if (GtkWidget *ok = GTK_WIDGET(g_object_get_data(G_OBJECT(w), velmol::object_key::button1)))
                gtk_button_clicked(GTK_BUTTON(ok));
            else
                gtk_dialog_response(GTK_DIALOG(w), r);
        }
        g_list_free(tops);
        return TRUE;
    }
    dialog_answers(GtkWidget *main, std::vector<int> r) : responses(std::move(r)), main_window(main)
    {
        source = g_timeout_add(20, poll, this);
    }
    ~dialog_answers() { g_source_remove(source); }
};

}  // namespace qdgui

#endif
