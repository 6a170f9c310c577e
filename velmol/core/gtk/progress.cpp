// stub
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "progress.h"

namespace velmol {

progress_info *create_progress(GtkWidget *parent, int maximum, int read_fd, const char *title,
                               void *user_data, int period_ms, progress_poll_fn poll,
                               progress_cancel_fn cancel)
{ return nullptr; }

progress_info *create_simple_progress(GtkWidget *parent, int maximum, const char *title)
{ return nullptr; }

int update_simple_progress(progress_info *p, const char *text)
{ return 0; }

void cancel_progress_simple(GtkWidget *button, progress_info *p)
{}

void destroy_progress_simple(GtkWidget *window, progress_info *p)
{}

void destroy_progress(GtkWidget *window, progress_info *p)
{}

progress_info *create_progress_io(GtkWidget *parent, int maximum, int read_fd, const char *title,
                                  void *user_data, progress_poll_fn watch,
                                  progress_cancel_fn cancel)
{ return nullptr; }

void destroy_progress_io(GtkWidget *window, progress_info *p)
{}

progress_info *create_progress_child(GtkWidget *parent, int maximum, const char *title,
                                     const char *command, const char *input, size_t input_len,
                                     void *user_data, progress_line_fn on_line,
                                     progress_end_fn on_end, const char *no_end_text)
{ return nullptr; }

void progress_set_value(progress_info *p, int value)
{}

void progress_cancel(progress_info *p)
{}

} // namespace velmol
