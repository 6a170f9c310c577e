// The Force Field Symbols window: every atom of a molecule with its
// force-field type for the molecule's force field, changed by hand or
// detected, stored on Accept. The builder opens it from Optimize/Check Atom
// Types; the viewer from its Sybyl and UFF bonding choices (its Accept then
// detects the bonds again).
#ifndef VELMOL_BUILDER_GTK_BUILDER_FFSYMBOLS_H
#define VELMOL_BUILDER_GTK_BUILDER_FFSYMBOLS_H

#include <gtk/gtk.h>

#include "velmol/core/records.h"

namespace velmol {

// The window for the view record's molecule (a viewer model with calculation
// data or a builder model with a build record), modal over the parent, not
// yet shown. Null without a molecule.
GtkWidget *create_ffldsym_window(model_data *md, GtkWidget *parent);

// Optimize/Check Atom Types of the builder: on, the open valences on single
// bonds become hydrogens and a fresh window is shown; off, it is hidden.
void ffldsym_toggle(gpointer data, guint action, GtkWidget *item);

namespace builder_gtk {
struct builder_win;
// Destroys the builder's symbols window before the builder goes.
void ffldsym_window_close(builder_win *b);
}  // namespace builder_gtk

}  // namespace velmol

#endif
