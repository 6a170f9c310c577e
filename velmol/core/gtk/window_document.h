// Where a velmol window's records hang on its widgets: the view record
// (model_data) on every window, tool window, GL area and control that acts
// on it, and the window's document beside it. Every reader and writer goes
// through these functions, so the keys are written in one place only.
#ifndef VELMOL_CORE_GTK_WINDOW_DOCUMENT_H
#define VELMOL_CORE_GTK_WINDOW_DOCUMENT_H

#include <gtk/gtk.h>

#include "velmol/core/document.h"
#include "velmol/core/records.h"

namespace velmol {

// Hangs the view record on an object (a widget or an adjustment); null
// takes it off.
void attach_view_record(gpointer object, model_data *md);
// The view record hung on the object itself, or null.
model_data *view_record_on(gpointer object);
// The view record of the widget or of the nearest widget around it (a menu
// counts as the widget it is attached to), or null.
model_data *view_record_of(GtkWidget *widget);

// Hangs the window's document on an object; null takes it off.
void attach_document(gpointer object, document *doc);
// The document of the widget or of the nearest widget around it, or null
// (windows made without one, as some tests make them).
document *document_of(GtkWidget *widget);
// Announces changes to the document of the widget's window, if it has one.
void announce_from(GtkWidget *widget, unsigned changes);

// Subscribes fn to the document by what the widget shows (doc_stale kinds,
// as document::watch) for as long as the widget lives: the subscription
// ends when the widget is destroyed.
int subscribe_while(document *doc, GtkWidget *widget, unsigned stale, document::listener fn);

}  // namespace velmol

#endif
