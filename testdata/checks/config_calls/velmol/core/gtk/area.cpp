#include <gtk/gtk.h>

#include "velmol/core/config.h"

namespace velmol {

// a callback: the edge, where the global is read
gboolean area_expose(GtkWidget *, GdkEventExpose *, gpointer)
{
    return program_config().viewer_RGB[0] > 0;
}

void connect(GtkWidget *w)
{
    g_signal_connect(G_OBJECT(w), "expose_event", G_CALLBACK(area_expose), nullptr);
}

}  // namespace velmol
