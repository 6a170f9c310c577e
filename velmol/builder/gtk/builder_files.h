// The builder's files and jobs: File New, Open (build files, decks that
// name a build file, any molecule file through its converter), Open Recent,
// Import into the clipboard, Calculation/Browse of a deck, the Quit
// question, the Calculation menu's job entries and their starters, the job
// output window, Help/Contents. Every command that would replace unsaved
// work asks first.
#ifndef VELMOL_BUILDER_GTK_BUILDER_FILES_H
#define VELMOL_BUILDER_GTK_BUILDER_FILES_H

#include <gtk/gtk.h>

#include "velmol/builder/gtk/builder_win.h"

namespace velmol {
namespace builder_gtk {

// Installs a read molecule (the window takes r): the "Read" warning names
// what the file did not give (bonds, either field's types), the molecule's
// name becomes path ("untitled" for standard input, "-"), the undo list
// restarts. remember: path goes into the recent-files list. 1 installed, 0
// refused after its message (no atoms, a name too long; r freed).
int replace_bmodel(builder_win *b, bmodel *r, int bonds, int sybyl, int uff, const char *path, int remember);

// Of the window itself (builder_window.cpp).
void install_molecule(builder_win *b, bmodel *m, const char *path);
void keep_display(bmodel *to, const bmodel *from);
int unsaved_question(builder_win *b);

// Menu callbacks.
void import_select_cb(gpointer, guint action, GtkWidget *item);        // File/Import...
void import_select_inponly_wrapper(gpointer, guint, GtkWidget *item);  // Calculation/Browse
void calculation_new_cb(gpointer, guint, GtkWidget *item);             // Calculation/New
void help_cb(gpointer, guint, GtkWidget *item);                        // Help/Contents

// Wires the File and Calculation menus once the window's menu exists and
// fills them (recent files, job entries, Help/Contents sensitivity).
void files_window_ready(builder_win *b);

// The Quit question: 1 to leave (no changes, or the answer Quit).
int quit_question(builder_win *b);

// File/Open after the question: the chooser, then the file. Cancel of the
// chooser ends it; a file without geometry offers the chooser again.
void change_current_model(builder_win *b);

}  // namespace builder_gtk

// The import button of the palette's Clipboard page: File/Import.
void import_select_wrapper(GtkWidget *button, gpointer window);
// Refills the Calculation menu's job entries and the recent-files
// submenu (what opening those menus does).
void update_calculation_menu(GtkWidget *window);
void update_recent_files_menu(GtkWidget *window);
// The text of the palette's import entry (the deck Browse took).
const char *builder_import_entry(GtkWidget *window);

}  // namespace velmol

#endif
