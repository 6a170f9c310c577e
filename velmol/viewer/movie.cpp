// stub
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "movie.h"

namespace velmol {

// Gives the movie functions fixed results: the names, paths, commands and size text are empty
// strings, the counts and states are 0 or FALSE, and the window is null. No argument is read and
// no state is kept, so the calls may come in any order.
std::string movie_frame_name(int frame_no)
{ return std::string(); }

std::string movie_frame_path(const char *dir, int frame_no)
{ return std::string(); }

std::string movie_size_estimate(int n)
{ return std::string(); }

std::string movie_encode_command(const char *dir, const char *encoder, const char *movie_file)
{ return std::string(); }

std::string movie_clear_command(const char *dir)
{ return std::string(); }

void movie_record_state(anim_opt *a, int kind, int state)
{}

// Leaves from and to unwritten, so a caller may read them only after a non-zero result.
int movie_take_excess(const anim_opt *a, int *from, int *to)
{ return 0; }

int movie_trim_take(anim_opt *a, const char *dir)
{ return 0; }

int movie_record_frame(model *m, movie_frame_writer writer, void *data)
{ return 0; }

GtkWidget *create_movie_window(model_data *md, GtkWidget *glarea)
{ return nullptr; }

void movie_toggle(gpointer data, guint action, GtkWidget *item)
{}

gboolean movie_destroy(GtkWidget *widget)
{ return FALSE; }

void capture_record_action(GtkWidget *widget, int kind)
{}

void capture_max_frames_changed(GtkAdjustment *adjustment, gpointer movie_window)
{}

void select_movie_dir(GtkWidget *button, GtkWidget *entry)
{}

void capture_record_encode(GtkWidget *button, gpointer movie_window)
{}

// Returns 0 without calling done.
int encode_record_buffer(const char *dir, const char *movie_file, movie_encode_done_fn done,
                         void *data)
{ return 0; }

int clear_record_buffer(const char *dir)
{ return 0; }

int movie_window_busy(GtkWidget *movie_window)
{ return 0; }

} // namespace velmol
