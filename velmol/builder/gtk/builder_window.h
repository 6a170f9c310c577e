// The builder window of velmol (velmol --build): the GL area with the
// molecule being built, the menu bar, the upper toolbar of commands and the
// lower toolbar of tools, the element palette, the status bar; File New,
// Open and Save of build files, Undo and Redo, and the quick force-field
// optimisation under a progress dialog.
//
// Callbacks only wire GTK events to the builder library (action table,
// edits, undo) and to the core's readers, writers and child runner.
#ifndef VELMOL_BUILDER_GTK_BUILDER_WINDOW_H
#define VELMOL_BUILDER_GTK_BUILDER_WINDOW_H

#include <gtk/gtk.h>

#include "velmol/builder/gtk/builder_commands.h"
#include "velmol/core/config.h"
#include "velmol/core/records.h"

namespace velmol {

// Opens the builder window, empty ("untitled") or with the build file (a
// file that cannot be read leaves the window empty after its message).
// gl_mode: GtkGLExt mode bits. Null when there is no OpenGL visual. The
// window reads conf as long as it is open.
GtkWidget *create_builder_window(const configuration &conf, const char *file_name, int gl_mode);

// The window's view record (its model is the molecule being built).
velmol::model_data *builder_view_of(GtkWidget *widget);
// The GL area of the window.
GtkWidget *builder_glarea(GtkWidget *window);

// File commands without their dialogs. Open: 1 opened (the undo list
// restarts), 0 the file gave no molecule (the old one stays). Save: 1 saved
// (modified cleared for a build file), else 0 after the message.
int builder_open_file(GtkWidget *window, const char *path);
int builder_save_file(GtkWidget *window, const char *path);
// File/New is builder_new_molecule (builder_commands.h).

// The palette's element button (element index, Z - 1): the element's block
// becomes the segment the Add tool inserts. 1 when a block was loaded.
int cur_element_changed(GtkWidget *window, int element);

// 1 while a quick run of the window runs.
int builder_optimizer_running(GtkWidget *window);
// The status bar's last text.
const char *builder_status_text(GtkWidget *window);

}  // namespace velmol

#endif
