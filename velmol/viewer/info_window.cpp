// stub
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "info_window.h"

namespace velmol {

std::string info_text(model *m)
{ return std::string(); }

void info_win_update(gpointer data, guint action, GtkWidget *widget)
{}

void set_info_view_text(GtkWidget *view, const std::string &text)
{}

void info_win_toggle(gpointer data, guint action, GtkWidget *widget)
{}

void long_axis_toggle(gpointer data, guint action, GtkWidget *widget)
{}

void dipolem_toggle(gpointer data, guint action, GtkWidget *widget)
{}

void NICS_toggle(gpointer data, guint action, GtkWidget *widget)
{}

int parse_symmetry_line(const std::string &line, std::string *group, int *freedom)
{ return 0; }

std::string symmetrizer_input(const model *m)
{ return std::string(); }

int run_symmetry_check(model *m, GtkWidget *parent, int timeout_ms, symm_done_fn done,
                       void *data)
{ return 0; }

void call_symm(gpointer data, guint action, GtkWidget *widget)
{}

} // namespace velmol
