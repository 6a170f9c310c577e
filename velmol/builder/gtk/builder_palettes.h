// The builder's side frame: the segment preview (a GL view of the piece the
// Insert tool places) above the notebook of palettes "Building Blocks"
// (hybrid buttons and the periodic table), "Fragments" (the fragment
// library by category and the user's own) and "Clipboard" (import into the
// clipboard, and saving the preview as a user fragment).
#ifndef VELMOL_BUILDER_GTK_BUILDER_PALETTES_H
#define VELMOL_BUILDER_GTK_BUILDER_PALETTES_H

#include <gtk/gtk.h>

#include "velmol/core/records.h"

namespace velmol {
namespace builder_gtk {

struct builder_win;

// Builds the side frame for the window (once); null without a GL visual.
GtkWidget *create_segment_frame(builder_win *b);

// The element button: the element's hybrid buttons follow the force field
// and mode, and its chosen hybrid is loaded. 1 when a segment was loaded.
int palette_element_changed(builder_win *b, int element);

// After Copy and Cut: the Clipboard page with the clipboard in the
// preview, the import entry empty.
void palette_show_clipboard(builder_win *b);

// Window/Segment/Right (1), Left (0), Hide (2).
void seg_win_mode(gpointer, guint action, GtkWidget *item);

}  // namespace builder_gtk

// For the window's callers and tests: the preview's view record and GL
// area, a hybrid button's press (1 a segment was loaded), a capture of the
// preview as JPEG (1 written), and the import of a molecule file into the
// clipboard and the preview (1 imported).
model_data *builder_segment_view(GtkWidget *window);
GtkWidget *builder_segment_area(GtkWidget *window);
int builder_hybrid_pressed(GtkWidget *window, int hybrid);
int builder_segment_capture(GtkWidget *window, const char *path);
// A molecule read elsewhere (File Import) into the clipboard and the
// preview; 0 when there is no preview or the molecule was refused (the
// caller still owns it then).
int builder_model_to_clipboard(GtkWidget *window, model *v, int undetermined);
int builder_import_to_clipboard(GtkWidget *window, const char *path);

}  // namespace velmol

#endif
