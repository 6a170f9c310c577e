// Movie capture of a viewer or builder view: the "Frame Capture" window
// (Record, Stop, Clear Buffer, Max Frames, buffer directory, Encode), the
// frame counters of anim_opt, and the encoder and clean-up commands.
//
// Frames are written by the view's expose handler through movie_record_frame
// with a frame writer of its own (the JPEG capture of the render library).
// The encoder runs through the child runner with its output to the null
// device; its exit status is reported, and Record and Clear Buffer are held
// while it runs. Frame files stay until Clear Buffer: a take after Stop
// overwrites the buffer from its first frame and leaves the frames beyond
// it, and Encode hands the encoder every frame in the buffer.
#ifndef VELMOL_GTK_MOVIE_H
#define VELMOL_GTK_MOVIE_H

#include <gtk/gtk.h>

#include <string>

#include "velmol/core/config.h"
#include "velmol/core/movie_rules.h"
#include "velmol/core/records.h"

namespace velmol {

// Writes one frame file at path; 1 written, 0 failed.
typedef int (*movie_frame_writer)(const char *path, void *data);

// Called after a frame was drawn. While recording: below the maximum, writes
// the next frame through writer and advances the counters (1); at the
// maximum, stops recording (0). A frame that cannot be written stops the
// recording with a message (-1). Not recording: 0. Updates the model's movie
// window when there is one.
int movie_record_frame(model *m, const std::string &record_dir, movie_frame_writer writer, void *data);

// ---- window

// The hidden "Frame Capture" window of the model of md; glarea is the view.
// It reads the model's anim_opt through md: the owner destroys the window
// (anim_opt's movie_window) before it frees the model. Its buffer directory
// entry starts with that of conf.
GtkWidget *create_movie_window(const configuration &conf, model_data *md, GtkWidget *glarea);
// "/Display/Capture/Movie": shows (making it when needed) or hides the
// window of the item's top-level window; the item is remembered so that
// Close unticks it.
void movie_toggle(gpointer data, guint action, GtkWidget *item);
// Close, delete-event and destroy: unticks the menu item, hides the window.
gboolean movie_destroy(GtkWidget *widget);
// kind MOVIE_* on the movie window (or a widget in it); Clear empties the
// buffer directory of conf.
void capture_record_action(const configuration &conf, GtkWidget *widget, int kind);
void capture_max_frames_changed(GtkAdjustment *adjustment, gpointer movie_window);
// Browse: the chosen directory becomes the buffer directory of conf.
void select_movie_dir(configuration &conf, GtkWidget *button, GtkWidget *entry);
void capture_record_encode(const configuration &conf, GtkWidget *button, gpointer movie_window);

// Encode: the "Movie" chooser, the overwrite question, then the encoder;
// an encoder that cannot start or ends with a failure is reported and the
// chooser opens again.
// Encoder end: status is the wait status (or -1 when it could not start).
typedef void (*movie_encode_done_fn)(int status, void *data);
// Starts the encoder of conf on the frames of dir into movie_file. 1
// started (done(status) follows from the main loop), 0 not started.
int encode_record_buffer(const configuration &conf, const char *dir, const char *movie_file,
                         movie_encode_done_fn done, void *data);
// Removes the frame files of dir (only velmol?????.jpg). 1 started.
int clear_record_buffer(const char *dir);

// 1 while an encode or a clean-up of this window runs.
int movie_window_busy(GtkWidget *movie_window);

}  // namespace velmol

#endif
