// stub
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "file_chooser.h"

namespace velmol {

const file_dialog_kind *file_dialog_kind_info(int kind)
{ return nullptr; }

int call_file_dialog(int kind, char *path, size_t path_size, GtkWidget *parent, char *name)
{ return 0; }

int append_default_ext(int count, const char *const *extensions, char *path, size_t size,
                       const char *extension)
{ return 0; }

const std::string &file_dialog_last_folder(void)
{ static std::string s; return s; }

void set_file_dialog_last_folder(const std::string &folder)
{}

std::string file_dialog_start_folder(void)
{ return std::string(); }

void file_dialog_take_name(char *name)
{}

std::string file_type_changed_name(const char *current, const char *ext)
{ return std::string(); }

int file_dialog_accept(int kind, const char *chosen, const char *folder, const char *chosen_ext,
                       char *path, size_t size)
{ return 0; }

void set_file_dialog_runner(file_dialog_runner runner, void *data)
{}

} // namespace velmol
