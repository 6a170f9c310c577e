/*
 * Keeps a window's view record and its document as GObject data under two string keys. Lookups
 * start at a widget and climb outward, stopping at the first one that carries the key. The
 * pointers are set without a destroy notifier, so widgets own neither record and whoever attaches
 * one must keep it alive while it hangs there. Subscriptions are tied to a widget through its
 * "destroy" signal.
 */
#include "velmol/core/gtk/window_document.h"

#include <memory>

namespace velmol {

namespace {

// The key is the record's own name: window tests and the windows' readers
// find the view record under it.
const char *const view_key = "model_data";
const char *const document_key = "document";

GtkWidget *outer_widget(GtkWidget *w)
{
    // A GtkMenu lives in a popup toplevel of its own, so its parent chain does not lead back to
    // the window it belongs to.
    return GTK_IS_MENU(w) ? gtk_menu_get_attach_widget(GTK_MENU(w)) : gtk_widget_get_parent(w);
}

void *nearest(GtkWidget *widget, const char *key)
{
    for (GtkWidget *w = widget; w; w = outer_widget(w))
        if (void *p = g_object_get_data(G_OBJECT(w), key)) return p;
    return nullptr;
}

struct widget_subscription {
    document *doc;
    std::weak_ptr<const char> alive;
    int id;
};

void end_subscription(GtkWidget *, gpointer data)
{
    std::unique_ptr<widget_subscription> s(static_cast<widget_subscription *>(data));
    // The document may go before the widget; doc is then dangling, so the weak pointer is tested
    // first.
    if (!s->alive.expired()) s->doc->unsubscribe(s->id);
}

}  // namespace

void attach_view_record(gpointer object, model_data *md)
{
    if (object) g_object_set_data(G_OBJECT(object), view_key, md);
}

model_data *view_record_on(gpointer object)
{
    return object ? static_cast<model_data *>(g_object_get_data(G_OBJECT(object), view_key)) : nullptr;
}

model_data *view_record_of(GtkWidget *widget)
{
    return static_cast<model_data *>(nearest(widget, view_key));
}

void attach_document(gpointer object, document *doc)
{
    if (object) g_object_set_data(G_OBJECT(object), document_key, doc);
}

document *document_of(GtkWidget *widget)
{
    return static_cast<document *>(nearest(widget, document_key));
}

void announce_from(GtkWidget *widget, unsigned changes)
{
    announce(document_of(widget), changes);
}

int subscribe_while(document *doc, GtkWidget *widget, unsigned stale, document::listener fn)
{
    if (!doc || !widget) return 0;
    int id = doc->watch(stale, std::move(fn));
    widget_subscription *s = new widget_subscription{doc, doc->lifetime(), id};
    g_signal_connect(widget, "destroy", G_CALLBACK(end_subscription), s);
    return id;
}

}  // namespace velmol
