// The one file chooser of the GTK programs: dialog kinds 0 to 10 (Open,
// Save As, Import, Capture, Movie, Select Directory, ...), the last folder
// accepted in, and the extension rule of the save kinds. The rules are
// plain functions so that they are tested without a display.
#ifndef VELMOL_GTK_FILE_CHOOSER_H
#define VELMOL_GTK_FILE_CHOOSER_H

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

namespace velmol {

enum { FILE_DIALOG_KINDS = 11, FILE_DIALOG_ACCEPT = -3, FILE_DIALOG_CANCEL = -6 };
enum { FD_OPEN = 0, FD_SAVE = 1, FD_FOLDER = 2 };

struct file_filter_entry {
    const char *name;
    const char *pattern;
};

struct file_dialog_kind {
    const char *title;                 // null: no dialog (kind 2)
    int action;                        // FD_OPEN, FD_SAVE, FD_FOLDER
    const char *accept;                // stock id of the accept button
    const file_filter_entry *filters;  // in order
    int nr_filters;
    const char *const *extensions;     // type list (filters but "All files"); null: none
    const char *const *type_names;
    int nr_types;
};

// The kind's table; null for kind 2 and any kind outside 0..10.
const file_dialog_kind *file_dialog_kind_info(int kind);

// Runs the dialog. -3 when accepted (the full path, possibly with an
// extension added, in path), -6 on cancel or for kinds without a dialog,
// else the dialog's response. name: proposed file name or null; rewritten
// to the bare file name.
int call_file_dialog(int kind, char *path, size_t path_size, GtkWidget *parent, char *name);

// Extension rule of the save kinds: a path that ends with one of the count
// extensions stays; else its extension (a "." after the last "/") is cut and
// extension (the first of the list when null) appended. 0, or -1 when the
// result does not fit (path unchanged).
int append_default_ext(int count, const char *const *extensions, char *path, size_t size,
                       const char *extension);

// The last folder accepted in ("" at first).
const std::string &file_dialog_last_folder(void);
void set_file_dialog_last_folder(const std::string &folder);

// Start folder: $PWD when it is (or can be made) a directory, else $HOME.
std::string file_dialog_start_folder(void);

// Proposed name: the part after its last "/" is written back into name; the
// part before it becomes the last folder unless it is exactly "." (a name
// without "/" counts as in "."). name may be null.
void file_dialog_take_name(char *name);

// The name field after choosing ext in the type list: the part after the
// last "/" of current, cut at its last ".", with ext appended.
std::string file_type_changed_name(const char *current, const char *ext);

// The accept step: remembers folder as the last folder, applies the
// extension rule of kind to chosen (chosen_ext: the type list's choice or
// null) and writes the result into path. 0, or -1 when it does not fit.
int file_dialog_accept(int kind, const char *chosen, const char *folder, const char *chosen_ext,
                       char *path, size_t size);

// Handler of the type list's selection: stores the extension as the
// dialog's "extension" and puts it on the name in the chooser.
void call_file_dialog_callback(GtkTreeSelection *selection, gpointer dialog);

// Test hook: runs instead of the dialog when set (gets the created
// GtkFileChooserDialog, returns its response after acting on it).
typedef int (*file_dialog_runner)(GtkWidget *dialog, void *data);
void set_file_dialog_runner(file_dialog_runner runner, void *data);

} // namespace velmol

#endif
