// The builder window's commands that the parts of the window (palettes,
// option windows, the side frame) call too: they take the window widget and
// know nothing of those parts, so a part can use them without depending on
// the window that builds it.
#ifndef VELMOL_BUILDER_GTK_BUILDER_COMMANDS_H
#define VELMOL_BUILDER_GTK_BUILDER_COMMANDS_H

#include <gtk/gtk.h>

namespace velmol {

// Menu of the builder window built last; items are found by path
// ("/Edit/Undo", "/Optimize/Optimize/Quick").
extern GtkItemFactory *builder_item_factory;

// The builder window of any widget in it.
GtkWidget *builder_window_of(GtkWidget *widget);

// Redraws the GL area at once.
void builder_redraw(GtkWidget *window);
// Draws the GL area and writes it as a JPEG file (what a screen shot does
// once its file is chosen). 1 written.
int builder_capture_now(GtkWidget *window, const char *path);

// File/New: an empty molecule (the undo list restarts); nothing while a
// quick run runs.
void builder_new_molecule(GtkWidget *window);

// The tool of the lower toolbar (its radio button is set too).
void builder_set_tool(GtkWidget *window, int tool);

// The quick force-field optimisation (Optimize/Optimize/Quick). 1 when the
// optimizer was started; its end comes later from the main loop.
int call_optimizer_window(GtkWidget *window);

}  // namespace velmol

#endif
