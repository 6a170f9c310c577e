// A GTK module that the first-session test loads into the velsubmit program
// (GTK_MODULES): once the VEL Job Submission window is up it acts as a user
// would on the queue tab named by $VS_PROBE_QUEUE (default SGE): it opens
// that tab and presses Submit Job; the message that answers goes, with the
// tabs the window has, into $VS_PROBE_REPORT, ended by a line "----". Then
// it closes the message and presses Done. Without a report file it does
// nothing.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum { WAIT_WINDOW, WAIT_ANSWER, WAIT_DONE } phase = WAIT_WINDOW;
GtkWidget *top;
int ticks;

GtkWidget *button_in(GtkWidget *w, const char *label)
{
    if (GTK_IS_BUTTON(w)) {
        const char *l = gtk_button_get_label(GTK_BUTTON(w));
        if (l && std::strcmp(l, label) == 0) return w;
    }
    GtkWidget *found = nullptr;
    if (GTK_IS_CONTAINER(w)) {
        GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *l = kids; l && !found; l = l->next) found = button_in(GTK_WIDGET(l->data), label);
        g_list_free(kids);
    }
    return found;
}

GtkWidget *notebook_in(GtkWidget *w)
{
    if (GTK_IS_NOTEBOOK(w)) return w;
    GtkWidget *found = nullptr;
    if (GTK_IS_CONTAINER(w)) {
        GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *l = kids; l && !found; l = l->next) found = notebook_in(GTK_WIDGET(l->data));
        g_list_free(kids);
    }
    return found;
}

GtkWidget *visible_window(const char *title)
{
    GtkWidget *found = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t && std::strcmp(t, title) == 0 && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    }
    g_list_free(tops);
    return found;
}

GtkWidget *message_box()
{
    GtkWidget *found = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(tops);
    return found;
}

void report(const std::string &text)
{
    const char *path = std::getenv("VS_PROBE_REPORT");
    std::FILE *fp = path ? std::fopen(path, "a") : nullptr;
    if (!fp) return;
    std::fputs(text.c_str(), fp);
    std::fclose(fp);
}

gboolean look(gpointer)
{
    if (phase == WAIT_WINDOW) {
        top = visible_window("VEL Job Submission");
        if (!top) return TRUE;
        g_object_add_weak_pointer(G_OBJECT(top), reinterpret_cast<gpointer *>(&top));
        const char *want = std::getenv("VS_PROBE_QUEUE");
        if (!want || !*want) want = "SGE";
        GtkWidget *nb = notebook_in(top);
        std::string tabs = "tabs:";
        int page = -1;
        for (int i = 0; nb && i < gtk_notebook_get_n_pages(GTK_NOTEBOOK(nb)); i++) {
            const char *t = gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(nb),
                                                            gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), i));
            tabs += std::string(" ") + (t ? t : "");
            if (t && std::strcmp(t, want) == 0) page = i;
        }
        report(tabs + "\n");
        GtkWidget *submit = nullptr;
        if (page >= 0) {
            gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), page);
            submit = button_in(gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), page), " Submit Job ");
        }
        if (!submit) {
            report(std::string("no ") + want + " tab with Submit Job\n----\n");
            return FALSE;
        }
        gtk_button_clicked(GTK_BUTTON(submit));
        phase = WAIT_ANSWER;
        return TRUE;
    }
    if (phase == WAIT_ANSWER) {
        GtkWidget *box = message_box();
        if (!box) return TRUE;
        gchar *text = nullptr;
        g_object_get(box, "text", &text, nullptr);
        report(std::string("message: ") + (text ? text : "") + "\n----\n");
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        phase = WAIT_DONE;
        return TRUE;
    }
    // Done, once the window takes it (it waits while a command runs)
    if (!top) return FALSE;
    if (++ticks % 25 == 0)
        if (GtkWidget *done = button_in(top, "Done")) gtk_button_clicked(GTK_BUTTON(done));
    return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint *, gchar ***);
extern "C" G_MODULE_EXPORT void gtk_module_init(gint *, gchar ***)
{
    if (std::getenv("VS_PROBE_REPORT")) g_timeout_add(20, look, nullptr);
}
