// The job output window: follows a running engine job's <job>.out and
// <job>.log every 2000 ms, Kill Job for the job process the owner recorded,
// Close, and Visualize Output (the viewer started on <job>.out).
//
// The owner (the builder's main window) carries, as object data, "pid" (the
// job's process, set with output_window_set_job so that Kill Job can tell
// it from a later process that got the same id) and "visualize_output".
#ifndef VELMOL_GTK_JOB_OUTPUT_H
#define VELMOL_GTK_JOB_OUTPUT_H

#include <gtk/gtk.h>

#include <string>

#include "velmol/core/config.h"
#include "velmol/core/records.h"

namespace velmol {

enum { OUTPUT_REFRESH_MS = 2000 };

// The output window for job_file (normally <job>.inp), not yet shown. owner
// is the window that holds the job's "pid"; md the owner's view record (may
// be null outside the builder); *slot (may be null) is set to the window
// and cleared when it goes (the builder passes &output_window).
GtkWidget *create_output_window(GtkWidget *owner, model_data *md, const char *job_file, void **slot);

// Records the job's process on the owner (pid 0: none). Kill Job ends only
// this process (and what it started), never a later one with its id.
void output_window_set_job(GtkWidget *owner, int pid);

// One refresh of the window. 1 to be called again, 0 when the job has ended
// or the window is gone. A Visualize Output waiting for the end starts the
// viewer of conf.
int timeout_update_output(const configuration &conf, GtkWidget *output_window);

// Handlers (public for the tests and the builder's menu).
void kill_vel_job(GtkWidget *button, gpointer output_window);
gboolean output_destroy(GtkWidget *widget, gpointer output_window);
gboolean toggle_logfile(GtkWidget *check, GtkWidget *log_frame);

// Visualize Output for a widget carrying "ofn" (a menu item or the output
// window): on a finished job, offers to take the final geometry into the
// bmodel of the widget's top-level window, then starts the viewer. The
// output is read through its converter from the main loop: the offer comes
// once the conversion has ended. The converters and the viewer are those of
// conf, which outlives the conversion.
void call_viewer(const configuration &conf, GtkWidget *widget);
// The viewer's command line for an output file (configured viewer program
// and parameters of conf, the file as one shell word).
std::string viewer_command(const configuration &conf, const char *out_file);

// Starts the help viewer of conf on its help file (process id or < 0).
int launch_help_viewer(const configuration &conf);

}  // namespace velmol

#endif
