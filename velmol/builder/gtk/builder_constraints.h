// The builder's Optimization Constraints window: the table of stored
// constraints with their type, atoms, value, composite group and factor, the
// pending constraint of the constraint picks with its Add button, and the
// buttons Optimize, Composites, Show All, Clear All and Close. The rules are
// those of the builder library (constraints.h).
#ifndef VELMOL_BUILDER_GTK_BUILDER_CONSTRAINTS_H
#define VELMOL_BUILDER_GTK_BUILDER_CONSTRAINTS_H

#include <gtk/gtk.h>

#include "velmol/core/records.h"

namespace velmol {

// The window for the builder window's view record (not yet shown).
GtkWidget *create_constr_window(model_data *md, GtkWidget *builder_window);

// Optimize/Constraints: opens the window or rebuilds its table.
void show_constraints(gpointer data, guint action, GtkWidget *item);

// Opens the constraints window of a builder window when it is not open and
// rebuilds its table.
void constraints_win_update(GtkWidget *builder_window);

namespace builder_gtk {
struct builder_win;
// The constraint pick of the mouse dispatch: the pending constraint from the
// picked atoms, then the window opened or rebuilt.
void constraint_pick(void *data);
// Rebuilds an open window's table when the constraints or the atoms they
// name changed under it (removals renumber and drop constraints, Open and
// New bring other ones); nothing otherwise.
void constraints_win_follow(builder_win *b);
// Destroys the constraints window before the builder goes.
void constraints_window_close(builder_win *b);
}  // namespace builder_gtk

}  // namespace velmol

#endif
