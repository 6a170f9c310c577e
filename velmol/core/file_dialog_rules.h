// Rules of the one file chooser that need no display: the dialog kinds 0
// to 10 (Open, Save As, Import, Capture, Movie, Select Directory, ...) with
// their filters and type lists, the last folder accepted in, the folder a
// dialog opens in, the proposed name and the extension rule of the save
// kinds.
#ifndef VELMOL_CORE_FILE_DIALOG_RULES_H
#define VELMOL_CORE_FILE_DIALOG_RULES_H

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
    const char *const *extensions;  // type list (filters but "All files"); null: none
    const char *const *type_names;
    int nr_types;
};

// The kind's table; null for kind 2 and any kind outside 0..10.
const file_dialog_kind *file_dialog_kind_info(int kind);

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
int file_dialog_accept(int kind, const char *chosen, const char *folder, const char *chosen_ext, char *path,
                       size_t size);

// The folder a dialog opens in: the last folder while it is a directory,
// else the start folder, which becomes the last folder.
const std::string &file_dialog_open_folder(void);

}  // namespace velmol

#endif
