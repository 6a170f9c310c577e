// The viewer's info text (picked atoms, bonds or NICS point with their
// distances and angles, and the heading of the shown geometry), its display
// toggles, and the symmetry check through the outside symmetrizer.
//
// The text is made by info_text (info_text.h), a plain function of the model; the
// symmetrizer exchange runs through the child runner with a time limit, so
// a symmetrizer that hangs gives a message and never freezes the window.
#ifndef VELMOL_VIEWER_INFO_WINDOW_H
#define VELMOL_VIEWER_INFO_WINDOW_H

#include <gtk/gtk.h>

#include <string>

#include "velmol/core/records.h"
#include "velmol/viewer/results/info_text.h"

namespace velmol {

// The widget's top-level window carries, as object data: "model_data",
// "info_text" (the text view), optionally "info_frame" (what is hidden and
// shown with it), "glarea", the menu items under their paths ("/Window/Info",
// "/Display/Molecular Long Axis", "/Display/Dipole Moment", "/Display/NICS")
// and the toolbar toggles under their tooltips ("Info Window", "Molecular
// Long Axis", "Dipole Moment", "Nuclear Independent Chemical Shift").

// Writes info_text into the window's "info_text" view. Works whether or not
// it is shown.
void info_win_update(gpointer data, guint action, GtkWidget *widget);
// Replaces the text of a text view.
void set_info_view_text(GtkWidget *view, const std::string &text);

// The builder's own info text routine (binfo_win_update), called by
// info_win_toggle for a builder window.
typedef void (*info_update_fn)(GtkWidget *window);
void set_builder_info_update(info_update_fn fn);

// Menu and toolbar toggles (action 1: from the toolbar).
void info_win_toggle(gpointer data, guint action, GtkWidget *widget);
void long_axis_toggle(gpointer data, guint action, GtkWidget *widget);
void dipolem_toggle(gpointer data, guint action, GtkWidget *widget);
void NICS_toggle(gpointer data, guint action, GtkWidget *widget);

// ---- symmetry check

enum { SYMM_TIMEOUT_MS = 20000 };

// Outcome of a symmetry check.
enum { SYMM_OK = 0, SYMM_FAILED = 1, SYMM_NOT_STARTED = 2, SYMM_TIMED_OUT = 3 };
// Called with the outcome and the message shown for it.
typedef void (*symm_done_fn)(int outcome, const std::string &message, void *data);

// Runs the symmetrizer (the configuration's command) on the shown model, reads at most as many
// lines as the model has atoms, and reports "Point Group: %s\nDegrees of
// Freedom: %d" or the failure (title "Symmetry", parent the main window).
// Returns at once; done (may be null) follows from the main loop.
int run_symmetry_check(const std::string &symmetrizer, model *m, GtkWidget *parent, int timeout_ms,
                       symm_done_fn done, void *data);
// "/Display/Symmetry" and the toolbar's "Check Symmetry".
void call_symm(gpointer data, guint action, GtkWidget *widget);

}  // namespace velmol

#endif
