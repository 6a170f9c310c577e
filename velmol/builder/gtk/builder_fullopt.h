// The builder's full force-field optimisation (Optimize/Optimize/Full, the
// Optimize button when the full run is chosen, and the constraints window's
// Optimize): the serial engine runs the constrained force-field deck in a
// directory of the run's own, under the progress dialog, and each geometry
// it prints is put on the molecule. A run that fails or is cancelled gives
// back the geometry it started from; one that ends well is an edit of its
// own for Undo.
#ifndef VELMOL_BUILDER_GTK_BUILDER_FULLOPT_H
#define VELMOL_BUILDER_GTK_BUILDER_FULLOPT_H

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "velmol/builder/full_opt.h"

namespace velmol {

// Starts the full run of the builder window. 1 when the engine was started;
// its end comes later from the main loop.
int call_full_optimizer_window(GtkWidget *window);

// The menu item's callback (item factory) and the constraints window's
// Optimize button.
void call_full_optimizer(gpointer data, guint action, GtkWidget *widget);
void call_full_optimizer_wrapper(GtkWidget *button, gpointer data);

}  // namespace velmol

#endif
