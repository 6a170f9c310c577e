// The builder window's Symmetry menu: Check Symmetry (also the upper
// toolbar's button) runs the configured symmetrizer on the molecule,
// Superimpose runs the configured superimposer on the molecule and the
// palette's segment, Options opens the modal "Symmetry Options" window.
//
// Both runs go through the child runner under a progress dialog whose
// Cancel ends the child and what it started; the window keeps answering
// while the child works. The rules (checks, readers, what a reply does) are
// in the builder library (sym_runs.h).
#ifndef VELMOL_BUILDER_GTK_BUILDER_SYMMETRY_H
#define VELMOL_BUILDER_GTK_BUILDER_SYMMETRY_H

#include <gtk/gtk.h>

namespace velmol {

// Check Symmetry on the builder window: 1 when the symmetrizer was started
// (its end comes later from the main loop), 0 when the run was refused or
// could not start (after its message box).
int builder_check_symmetry(GtkWidget *window);
// Superimpose on the builder window, as Check Symmetry.
int builder_superimpose(GtkWidget *window);
// 1 while a symmetrizer or superimposer run of the window runs.
int builder_symmetry_running(GtkWidget *window);
// The modal "Symmetry Options" window of the builder window, not yet shown.
GtkWidget *create_symopt_window(GtkWidget *window);

namespace builder_gtk {

struct builder_win;

// Item-factory callbacks of "/Symmetry/Check Symmetry", "/Symmetry/Superimpose"
// and "/Symmetry/Options".
void call_symmetrizer(gpointer, guint, GtkWidget *widget);
void call_superimposer(gpointer, guint, GtkWidget *widget);
void symmetry_options(gpointer, guint, GtkWidget *widget);
// "/Symmetry/Superimpose" is sensitive only while the configured
// superimposer is readable.
void symmetry_menu_sensitivity(builder_win *b);
// The window goes: a run still going is cancelled first.
void symmetry_window_closing(builder_win *b);

}  // namespace builder_gtk
}  // namespace velmol

#endif
