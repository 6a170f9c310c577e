// Keys and clicks delivered to velsubmit's window as the X server would
// deliver them, for the window tests.
#ifndef VELSUBMIT_TESTS_WINDOW_EVENTS_H
#define VELSUBMIT_TESTS_WINDOW_EVENTS_H

#include <gtk/gtk.h>

#include "velmol/core/gtk/tests/typed_keys.h"

namespace velsubmit_test {

// A key press and release on the window, routed to its focus widget.
using guitest::send_key;

// A click as the pointer gives it: entering the button, pressing, releasing.
inline void send_click(GtkWidget *button)
{
    GdkWindow *win = gtk_button_get_event_window(GTK_BUTTON(button));
    GdkEvent *enter = gdk_event_new(GDK_ENTER_NOTIFY);
    enter->crossing.window = GDK_WINDOW(g_object_ref(win));
    enter->crossing.send_event = TRUE;
    enter->crossing.detail = GDK_NOTIFY_ANCESTOR;
    enter->crossing.mode = GDK_CROSSING_NORMAL;
    gtk_main_do_event(enter);
    gdk_event_free(enter);
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent *e = gdk_event_new(type);
        e->button.window = GDK_WINDOW(g_object_ref(win));
        e->button.send_event = TRUE;
        e->button.time = GDK_CURRENT_TIME;
        e->button.button = 1;
        e->button.x = 2;
        e->button.y = 2;
        e->button.device = gdk_device_get_core_pointer();
        gtk_main_do_event(e);
        gdk_event_free(e);
    }
}

}  // namespace velsubmit_test

#endif
