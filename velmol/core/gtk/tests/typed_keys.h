// Typing into a window's field as the X server delivers keys: the field
// takes the focus with its text selected, then each character is a key
// press and release on its top-level window (routed to the focus widget);
// leaving the field is the focus moving away.
#ifndef VELMOL_GTK_TESTS_TYPED_KEYS_H
#define VELMOL_GTK_TESTS_TYPED_KEYS_H

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace guitest {

inline void send_key(GtkWidget *toplevel, guint keyval)
{
    GdkKeymapKey *keys = nullptr;
    gint n = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), keyval, &keys, &n);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent *e = gdk_event_new(type);
        e->key.window = GDK_WINDOW(g_object_ref(toplevel->window));
        e->key.send_event = TRUE;
        e->key.time = GDK_CURRENT_TIME;
        e->key.keyval = keyval;
        e->key.hardware_keycode = n > 0 ? keys[0].keycode : 0;
        gchar buf[8] = {0};
        const gunichar c = gdk_keyval_to_unicode(keyval);
        e->key.length = c ? g_unichar_to_utf8(c, buf) : 0;
        e->key.string = g_strdup(buf);
        gtk_main_do_event(e);
        gdk_event_free(e);
    }
    g_free(keys);
}

// The field's text replaced by text, typed one key at a time.
inline void type_keys(GtkWidget *entry, const std::string &text)
{
    GtkWidget *top = gtk_widget_get_toplevel(entry);
    gtk_widget_grab_focus(entry);
    gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
    send_key(top, GDK_Delete);
    for (unsigned char c : text) send_key(top, gdk_unicode_to_keyval(c));
}

// The focus leaves the field (as a click elsewhere or Tab does).
inline void leave_field(GtkWidget *entry)
{
    GdkEvent *e = gdk_event_new(GDK_FOCUS_CHANGE);
    e->focus_change.window = GDK_WINDOW(g_object_ref(entry->window));
    e->focus_change.send_event = TRUE;
    e->focus_change.in = FALSE;
    gtk_widget_send_focus_change(entry, e);
    gdk_event_free(e);
}

// The last entry inside w, depth first (the only one of a one-field window).
inline GtkWidget *entry_inside(GtkWidget *w)
{
    GtkWidget *entry = nullptr;
    std::vector<GtkWidget *> stack{w};
    while (!stack.empty()) {
        GtkWidget *x = stack.back();
        stack.pop_back();
        if (GTK_IS_ENTRY(x)) entry = x;
        if (GTK_IS_CONTAINER(x)) {
            GList *kids = gtk_container_get_children(GTK_CONTAINER(x));
            for (GList *l = kids; l; l = l->next) stack.push_back(GTK_WIDGET(l->data));
            g_list_free(kids);
        }
    }
    return entry;
}

// A field's tooltip ("" when it has none): a refused text's message.
inline std::string tooltip_text(GtkWidget *w)
{
    gchar *t = gtk_widget_get_tooltip_text(w);
    std::string s = t ? t : "";
    g_free(t);
    return s;
}

// Texts a field acting on every keystroke meets on the way to a refusal:
// beyond any field, no number, 2^63 in digits and as written, and a number
// ("1e3") that more digits make too large.
inline const char *const typed_texts[] = {"1e308", "-1e308", "nan", "9223372036854775808", "2^63", "1e3000"};

}  // namespace guitest

#endif
