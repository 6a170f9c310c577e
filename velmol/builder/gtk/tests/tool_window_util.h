// What the tests of the builder's tool windows (constraints, force-field
// symbols) share besides builder_gui_util.h: a visible top-level window by
// title, every widget below one, and an answerer for the dialogs they open
// (questions get the answer set here; the symbols' report dialog is read and
// closed).
#ifndef VELMOL_BUILDER_GTK_TESTS_TOOL_WINDOW_UTIL_H
#define VELMOL_BUILDER_GTK_TESTS_TOOL_WINDOW_UTIL_H

// (the shared helpers a program does not call are not a fault there)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "velmol/builder/gtk/tests/builder_gui_util.h"
#include "velmol/core/gtk/object_keys.h"
#pragma GCC diagnostic pop

namespace {

void all_widgets(GtkWidget *w, std::vector<GtkWidget *> *out)
{
    out->push_back(w);
    if (GTK_IS_CONTAINER(w)) {
        GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *l = kids; l; l = l->next) all_widgets(GTK_WIDGET(l->data), out);
        g_list_free(kids);
    }
}

// The response the questions get, and the texts of the report dialogs
// (labels and the list of changes).
int answer = GTK_RESPONSE_OK;
std::vector<std::string> reports;

gboolean answer_boxes(gpointer main_window)
{
    each_open_dialog(main_window, [](GtkWidget *w, std::string t) {
        if (!g_object_get_data(G_OBJECT(w), velmol::object_key::list_frame)) {
            boxes_seen.push_back(t);
            gtk_dialog_response(GTK_DIALOG(w), answer);
            return;
        }
        std::vector<GtkWidget *> inside;
        all_widgets(w, &inside);
        for (GtkWidget *x : inside) {
            if (!GTK_IS_TEXT_VIEW(x)) continue;
            GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(x));
            GtkTextIter s, e;
            gtk_text_buffer_get_bounds(b, &s, &e);
            gchar *list = gtk_text_buffer_get_text(b, &s, &e, FALSE);
            t += list;
            g_free(list);
        }
        reports.push_back(t);
        gtk_widget_destroy(w);
    });
    return TRUE;
}

// The builder window fixture with this answerer in place of the fixture's.
struct tool_window_fixture : window_fixture {
    void SetUp() override
    {
        window_fixture::SetUp();
        g_source_remove(closer);
        answer = GTK_RESPONSE_OK;
        reports.clear();
        closer = g_timeout_add(50, answer_boxes, window);
    }
};

}  // namespace

#endif
