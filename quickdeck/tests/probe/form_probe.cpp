// A GTK module that the start-up test loads into the quickdeck program
// (GTK_MODULES): once the Job Parameters window is up it writes what the
// window shows into $QD_PROBE_REPORT, then acts as a user would. With
// QD_PROBE_ACTION=save it chooses Hartree-Fock with the basis sto-3g (or
// QD_PROBE_BASIS), writes the preview once more and presses Save; otherwise
// it presses Cancel.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quickdeck/form.h"

namespace {

GtkWidget *found;

void find_named(GtkWidget *w, gpointer name)
{
    if (found) return;
    if (std::strcmp(gtk_widget_get_name(w), static_cast<const char *>(name)) == 0) {
        found = w;
        return;
    }
    if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), find_named, name);
}

GtkWidget *named(GtkWidget *top, const char *name)
{
    found = nullptr;
    find_named(top, const_cast<char *>(name));
    return found;
}

std::string preview(GtkWidget *top)
{
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(named(top, "preview_text")));
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buf, &a, &b);
    gchar *t = gtk_text_buffer_get_text(buf, &a, &b, TRUE);
    std::string s = t;
    g_free(t);
    return s;
}

void choose(GtkWidget *combo, const char *text)
{
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), quickdeck::combo_index_of(combo, text));
}

gboolean look(gpointer)
{
    GtkWidget *top = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t && std::strcmp(t, "Job Parameters") == 0 && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            top = GTK_WIDGET(l->data);
    }
    g_list_free(tops);
    if (!top) return TRUE;
    const char *report = std::getenv("QD_PROBE_REPORT");
    std::FILE *fp = report ? std::fopen(report, "w") : nullptr;
    if (!fp) return FALSE;
    std::fprintf(fp, "%s\n%s\n----\n", gtk_entry_get_text(GTK_ENTRY(named(top, "entry_fname"))),
                 preview(top).c_str());
    const char *action = std::getenv("QD_PROBE_ACTION");
    if (action && std::strcmp(action, "save") == 0) {
        choose(named(top, "combo_qdk0"), "Hartree-Fock");
        const char *basis = std::getenv("QD_PROBE_BASIS");
        choose(named(top, "combo_basis_qdk"), basis ? basis : "sto-3g");
        std::fprintf(fp, "%s\n", preview(top).c_str());
        std::fclose(fp);
        gtk_button_clicked(GTK_BUTTON(named(top, "button_save")));
    } else {
        std::fclose(fp);
        gtk_button_clicked(GTK_BUTTON(named(top, "button_cancel")));
    }
    return FALSE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint *, gchar ***);
extern "C" G_MODULE_EXPORT void gtk_module_init(gint *, gchar ***)
{
    g_timeout_add(20, look, nullptr);
}
