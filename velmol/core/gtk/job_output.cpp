// stub
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "job_output.h"

namespace velmol {

GtkWidget *create_output_window(GtkWidget *owner, model_data *md, const char *job_file,
                                void **slot)
{ return nullptr; }

void output_window_set_job(GtkWidget *owner, int pid)
{}

int timeout_update_output(GtkWidget *output_window)
{ return 0; }

void kill_vel_job(GtkWidget *button, gpointer output_window)
{}

gboolean output_destroy(GtkWidget *widget, gpointer output_window)
{ return FALSE; }

gboolean toggle_logfile(GtkWidget *check, GtkWidget *log_frame)
{ return FALSE; }

void call_viewer(GtkWidget *widget)
{}

std::string viewer_command(const char *out_file)
{ return std::string(); }

int launch_help_viewer(void)
{ return 0; }

} // namespace velmol
