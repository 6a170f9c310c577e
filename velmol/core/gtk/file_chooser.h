// The one file chooser of the GTK programs: dialog kinds 0 to 10 (Open,
// Save As, Import, Capture, Movie, Select Directory, ...), the last folder
// accepted in, and the extension rule of the save kinds. The rules are
// plain functions so that they are tested without a display.
#ifndef VELMOL_GTK_FILE_CHOOSER_H
#define VELMOL_GTK_FILE_CHOOSER_H

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

#include "velmol/core/file_dialog_rules.h"

namespace velmol {

// Runs the dialog. -3 when accepted (the full path, possibly with an
// extension added, in path), -6 on cancel or for kinds without a dialog,
// else the dialog's response. name: proposed file name or null; rewritten
// to the bare file name.
int call_file_dialog(int kind, char *path, size_t path_size, GtkWidget *parent, char *name);

// Handler of the type list's selection: stores the extension as the
// dialog's "extension" and puts it on the name in the chooser.
void call_file_dialog_callback(GtkTreeSelection *selection, gpointer dialog);

// Test hook: runs instead of the dialog when set (gets the created
// GtkFileChooserDialog, returns its response after acting on it).
typedef int (*file_dialog_runner)(GtkWidget *dialog, void *data);
void set_file_dialog_runner(file_dialog_runner runner, void *data);

}  // namespace velmol

#endif
