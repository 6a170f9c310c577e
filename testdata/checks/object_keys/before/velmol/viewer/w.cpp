/*
 * Attaches values to GTK widgets under string keys and looks them up again, with keys given as
 * literals, as joined literals and through k.
 */
#include <gtk/gtk.h>

#include "velmol/core/records.h"
#include "velmol/viewer/w.h"

namespace velmol {

// g_object_set_data(G_OBJECT(w), "in_a_comment", p) is no call
void f(GtkWidget *w, GtkWidget *b, model *m, const char *k)
{
    g_object_set_data(G_OBJECT(w), "model", m);
    model *n = static_cast<model *>(g_object_get_data(G_OBJECT(w), "model"));
    GtkWidget *x = GTK_WIDGET(g_object_get_data(G_OBJECT(gtk_widget_get_toplevel(b)), "x_entry"));
    // The integer travels in the pointer value itself, so nothing is allocated and no destroy
    // function is needed.
    g_object_set_data(G_OBJECT(w), "count", GINT_TO_POINTER(3));
    g_object_set_data_full(G_OBJECT(w), "Face Front", n, g_free);
    g_object_set_data(G_OBJECT(w), "copy", g_object_get_data(G_OBJECT(b), "source"));
    g_object_set_data(G_OBJECT(g_object_get_data(G_OBJECT(w), "owner")), "count", GINT_TO_POINTER(1));
    g_object_get_data(G_OBJECT(w), k);
    // Adjacent literals are joined by the compiler, so the key looked up is "ab".
    g_object_get_data(G_OBJECT(w), "a" "b");
    const char *s = "g_object_get_data(G_OBJECT(w), \"in_a_string\")";
    (void)x;
    (void)s;
}

}  // namespace velmol
