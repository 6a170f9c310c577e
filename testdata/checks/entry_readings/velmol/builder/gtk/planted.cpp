// A window file with one typed field read through the one reading and the
// three ways around it that the entry check finds.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "velmol/core/gtk/dialogs.h"

namespace {

double cutoff;

int store_value(const char *text, std::string *message);

void steps_changed(GtkEditable *entry, gpointer)
{
    typed_field_changed(GTK_WIDGET(entry),
                        [](const char *text, std::string *message) { return store_value(text, message); });
}

void cutoff_clicked(GtkWidget *, gpointer entry)
{
    cutoff = std::atof(gtk_entry_get_text(GTK_ENTRY(entry)));
}

void threshold_changed(GtkEditable *entry, gpointer)
{
    std::string message;
    store_value(gtk_entry_get_text(GTK_ENTRY(entry)), &message);
    show_field_message(GTK_WIDGET(entry), message);
}

void shift_changed(GtkEditable *entry, gpointer)
{
    typed_field_changed(GTK_WIDGET(entry),
                        [](const char *text, std::string *message) { return store_value(text, message); });
}

void entry_with(GtkWidget *entry, GCallback cb)
{
    g_signal_connect(entry, "changed", cb, nullptr);
}

}  // namespace

void make_fields(GtkWidget *a, GtkWidget *b, GtkWidget *c, GtkWidget *d)
{
    connect_typed_field(a, G_CALLBACK(steps_changed), nullptr);
    g_signal_connect(b, "clicked", G_CALLBACK(cutoff_clicked), a);
    entry_with(c, G_CALLBACK(threshold_changed));
    g_signal_connect(d, "changed", G_CALLBACK(shift_changed), nullptr);
    // connect_typed_field(d, G_CALLBACK(shift_changed), nullptr) in a comment connects nothing
}
