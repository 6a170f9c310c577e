/*
 * Stores and reads data on widgets by string key, mostly through named constants, with lookups
 * nested inside other calls.
 */
#include <gtk/gtk.h>

#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/records.h"
#include "velmol/viewer/w.h"

namespace velmol {

// g_object_set_data(G_OBJECT(w), "in_a_comment", p) is no call
void f(GtkWidget *w, GtkWidget *b, model *m, const char *k)
{
    g_object_set_data(G_OBJECT(w), velmol::object_key::model, m);
    model *n = static_cast<model *>(g_object_get_data(G_OBJECT(w), velmol::object_key::model));
    GtkWidget *x = GTK_WIDGET(g_object_get_data(G_OBJECT(gtk_widget_get_toplevel(b)), velmol::object_key::x_entry));
    g_object_set_data(G_OBJECT(w), velmol::object_key::count, GINT_TO_POINTER(3));
    // Hands n to the widget: g_free runs on it when the key is replaced or w is finalized.
    g_object_set_data_full(G_OBJECT(w), velmol::object_key::Face_Front, n, g_free);
    g_object_set_data(G_OBJECT(w), velmol::object_key::copy, g_object_get_data(G_OBJECT(b), velmol::object_key::source));
    // The inner lookup yields the object that receives the count of 1, so the count of 3 on w is
    // separate.
    g_object_set_data(G_OBJECT(g_object_get_data(G_OBJECT(w), velmol::object_key::owner)), velmol::object_key::count, GINT_TO_POINTER(1));
    g_object_get_data(G_OBJECT(w), k);
    // Adjacent literals join at compile time, so the key looked up is "ab".
    g_object_get_data(G_OBJECT(w), "a" "b");
    const char *s = "g_object_get_data(G_OBJECT(w), \"in_a_string\")";
    (void)x;
    (void)s;
}

}  // namespace velmol
