// The Optimization Constraints window: its table rebuilt from the build
// record, every widget wired to the constraint rules of the builder library.
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/builder/gtk/builder_constraints.h"
#include "velmol/builder/gtk/builder_win.h"

#include <string>
#include <vector>

#include "velmol/builder/gtk/builder_commands.h"
#include "velmol/builder/constraints.h"
#include "velmol/core/gtk/dialogs.h"

namespace velmol {

using namespace builder_gtk;

namespace {

// Set while the table fills its own entries, so their "changed" signals are
// not taken for the user's edits.
int filling = 0;

// Null means the window counts as closed: the stored pointer is used only while constr_win_on is
// set, and rebuild and constraints_destroy change the two together.
GtkWidget *constr_window(builder_win *b)
{
    bmodel *m = mol(b);
    if (!m || !m->build->display->constr_win_on) return nullptr;
    return static_cast<GtkWidget *>(m->build->display->constr_window);
}

// The slot is an index into build->constraints, put on the widget when its row is made. GLib
// returns a null pointer for a key that was not set, which would read as slot 0, so a widget must
// carry the key before its handler calls this.
int slot_of(GtkWidget *w)
{
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), velmol::object_key::constr_num));
}

// What the table shows of the constraints' structure: the atom count, the
// stored and pending atoms and their elements. Row edits (type, value,
// group, factor) are not in it: they never need a new table.
std::vector<int> table_signature(const bmodel *m)
{
    const build *bd = m->build;
    // The two display flags are part of the signature because they change the table as well:
    // constr_groups decides whether the composite columns exist.
    std::vector<int> s{m->nr_atoms, bd->nr_constr, bd->display->constr_groups, bd->display->constr_all};
    // The slot after the stored ones holds the pending constraint, so the loop covers it too: with
    // 3 stored, slots 0 to 3 are read. When nr_constr reaches MAX_CONSTR there is no such slot and
    // the loop ends at MAX_CONSTR - 1.
    const int last = bd->nr_constr < MAX_CONSTR ? bd->nr_constr : MAX_CONSTR - 1;
    for (int i = 0; i <= last; ++i)
        for (int a : bd->constraints[i].atoms) {
            s.push_back(a);
            // The element goes in beside the index, so the signature also changes when another
            // atom takes over a number. An index outside the molecule gets -2: index 7 in a
            // molecule of 5 atoms adds 7 and -2 and reads nothing from atom_type.
            s.push_back(a >= 0 && a < m->nr_atoms ? m->atom_type[a] : -2);
        }
    return s;
}

// GLib calls this when the window's data goes or when a later signature replaces this one, so the
// vector is deleted nowhere else.
void free_signature(gpointer p)
{
    delete static_cast<std::vector<int> *>(p);
}

// Setting the key again releases the previous signature through free_signature. The window owns
// the vector; constraints_win_follow only reads it.
void remember_signature(builder_win *b, GtkWidget *window)
{
    g_object_set_data_full(G_OBJECT(window), velmol::object_key::signature,
                           new std::vector<int>(table_signature(mol(b))), free_signature);
}

// Declared ahead because the handlers below call it, while it builds the rows that connect those
// handlers.
void rebuild(builder_win *b);

// Puts a label into one table row, across cols columns. An xalign of 0 puts the text at the left,
// 1 at the right and 0.5 in the middle.
GtkWidget *label_at(GtkWidget *table, const char *text, guint col, guint row, float xalign = 0.5f,
                    guint cols = 1)
{
    GtkWidget *l = gtk_label_new(text);
    gtk_misc_set_alignment(GTK_MISC(l), xalign, 0.5f);
    gtk_table_attach(GTK_TABLE(table), l, col, col + cols, row, row + 1, GTK_FILL, GTK_FILL, 3, 2);
    return l;
}

// A read-only combo of the names showing current, width pixels wide; its
// entry carries the slot and calls cb on a change.
GtkWidget *combo_at(GtkWidget *table, const std::vector<const char *> &names, const char *current, int width,
                    guint col, guint row, int slot, GCallback cb, builder_win *b,
                    GtkWidget **combo_out = nullptr)
{
    GtkWidget *combo, *entry;
    // The combo is filled with its current name before cb is connected below, so this first text
    // does not reach the handler.
    create_combo(&combo, &entry, const_cast<const char **>(names.data()), (int)names.size(), current,
                 nullptr);
    gtk_widget_set_size_request(combo, width, -1);
    g_object_set_data(G_OBJECT(combo), velmol::object_key::constr_num, GINT_TO_POINTER(slot));
    // The handlers receive the entry, not the combo around it, so the entry needs the slot for
    // slot_of.
    g_object_set_data(G_OBJECT(entry), velmol::object_key::constr_num, GINT_TO_POINTER(slot));
    if (cb) g_signal_connect(entry, "changed", cb, b);
    gtk_table_attach(GTK_TABLE(table), combo, col, col + 1, row, row + 1, GTK_FILL, GTK_FILL, 3, 2);
    // The return value is the entry, so a caller that must refill the list later, as stored_row
    // prepares for, gets the combo itself this way.
    if (combo_out) *combo_out = combo;
    return entry;
}

// A number field for one slot, limited to 10 characters. The text is set before cb is connected,
// so the starting value is not taken for an edit. A null cb leaves the field without a handler, as
// in the pending row, where the value is read when Add is clicked.
GtkWidget *entry_at(GtkWidget *table, double value, guint col, guint row, int slot, GCallback cb,
                    builder_win *b)
{
    GtkWidget *e = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(e), 10);
    gtk_entry_set_text(GTK_ENTRY(e), constraint_value_text(value).c_str());
    gtk_widget_set_size_request(e, 70, -1);
    g_object_set_data(G_OBJECT(e), velmol::object_key::constr_num, GINT_TO_POINTER(slot));
    if (cb) connect_typed_field(e, cb, b);
    gtk_table_attach(GTK_TABLE(table), e, col, col + 1, row, row + 1, GTK_FILL, GTK_FILL, 3, 2);
    return e;
}

// Swaps the list of a combo that is already in the table. GtkCombo may change the entry's text
// while it takes a new list, so current is written back afterwards, and filling is raised around
// both steps to keep constr_type_changed from storing either text as a new type.
void set_combo_names(GtkWidget *combo, const std::vector<const char *> &names, const char *current)
{
    GList *items = nullptr;
    for (const char *n : names) items = g_list_append(items, (gpointer)n);
    ++filling;
    gtk_combo_set_popdown_strings(GTK_COMBO(combo), items);
    gtk_entry_set_text(GTK_ENTRY(GTK_COMBO(combo)->entry), current);
    --filling;
    // This frees the list cells only; the name strings are not released here.
    g_list_free(items);
}

// ------------------------------------------------------------ row edits

void constr_type_changed(GtkEditable *entry, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (filling || !mol(b)) return;
    // The type is stored by the rule function and the picture is redrawn only if it reports a
    // change. The row itself stays, so the user keeps the focus in it.
    if (constraint_type_changed(mol(b), slot_of(GTK_WIDGET(entry)), gtk_entry_get_text(GTK_ENTRY(entry))))
        redraw(b);
}

// Serves both forms of the value column: the number entry and, for a fixed atom, the axis combo.
// The text goes through typed_field_changed, which is given the rule as a function that can also
// fill in a message.
void constr_val_changed(GtkEditable *entry, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (filling || !mol(b)) return;
    const int slot = slot_of(GTK_WIDGET(entry));
    typed_field_changed(GTK_WIDGET(entry), [b, slot](const char *text, std::string *message) {
        return constraint_value_changed(mol(b), slot, text, message);
    });
}

// Takes the same path as constr_val_changed, but the typed text becomes the factor of the slot's
// composite group.
void comp_val_changed(GtkEditable *entry, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (filling || !mol(b)) return;
    const int slot = slot_of(GTK_WIDGET(entry));
    typed_field_changed(GTK_WIDGET(entry), [b, slot](const char *text, std::string *message) {
        return constraint_factor_changed(mol(b), slot, text, message);
    });
}

void constr_group_changed(GtkEditable *entry, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    bmodel *m = mol(b);
    if (filling || !m) return;
    const int slot = slot_of(GTK_WIDGET(entry));
    // The group is stored first, because the type list, the factor field and the column heading
    // below are all set from the constraint as it stands after the change.
    constraint_group_changed(m, slot, gtk_entry_get_text(GTK_ENTRY(entry)), m->build->display->constr_groups);
    // Only stored constraints have group widgets. The check also keeps the reference below within
    // the stored part of the array.
    if (slot < 0 || slot >= m->build->nr_constr) return;
    const constraint &c = m->build->constraints[slot];
    GtkWidget *type_combo = GTK_WIDGET(g_object_get_data(G_OBJECT(entry), velmol::object_key::cmb_t));
    // For the kinds with four atoms the choice of types is made again from the new group. The
    // kind's own name is passed as current, so the refill leaves the shown type as it is.
    if (type_combo && constraint_atom_count(c.kind) == 4)
        set_combo_names(type_combo,
                        constraint_type_choices(c.kind, m->build->display->constr_groups, c.group),
                        constraint_type_names[c.kind]);
    if (GtkWidget *factor = GTK_WIDGET(g_object_get_data(G_OBJECT(entry), velmol::object_key::val_entry))) {
        // A factor belongs to a grouped constraint, so group 0 hides its field. stored_row applies
        // the same rule when the row is made, and both places must agree.
        if (c.group)
            gtk_widget_show(factor);
        else
            gtk_widget_hide(factor);
    }
    GtkWidget *window = constr_window(b);
    GtkWidget *header =
        window ? GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::label_factor)) : nullptr;
    if (header) {
        // The heading serves the whole column, so it depends on constraints_grouped and not on
        // this row alone: taking one row out of its group must not hide the heading over the
        // factors of other rows.
        if (constraints_grouped(m))
            gtk_widget_show(header);
        else
            gtk_widget_hide(header);
    }
}

// Handles the type of the constraint that is not yet added. When the rule accepts the new type,
// the value field is refilled from the pending slot and the picture redrawn; otherwise nothing on
// the screen changes.
void new_constr_type_changed(GtkEditable *entry, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    bmodel *m = mol(b);
    if (filling || !m || !pending_type_changed(m, gtk_entry_get_text(GTK_ENTRY(entry)))) return;
    if (GtkWidget *value = GTK_WIDGET(g_object_get_data(G_OBJECT(entry), velmol::object_key::val_entry))) {
        ++filling;
        // The pending constraint lies just past the stored ones: with 3 stored it is
        // constraints[3].
        gtk_entry_set_text(GTK_ENTRY(value),
                           constraint_value_text(m->build->constraints[m->build->nr_constr].value).c_str());
        --filling;
    }
    redraw(b);
}

// Coming to the type field of a stored row makes its constraint the selected one in the build
// record, then redraws. The range check leaves the selection alone if the slot is no longer
// stored.
gboolean constr_focus(GtkWidget *entry, GdkEventFocus *, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    bmodel *m = mol(b);
    const int slot = slot_of(entry);
    if (m && slot >= 0 && slot < m->build->nr_constr) {
        m->build->constr_sel = slot;
        redraw(b);
    }
    // FALSE lets the entry's own focus handling go on; TRUE would stop the event here.
    return FALSE;
}

// ------------------------------------------------------------ buttons

void add_constraint(GtkWidget *button, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    // pending_row hangs the two entries on the button, so the texts are read as they stand at the
    // click, including a value that no handler has seen before.
    GtkWidget *type = GTK_WIDGET(g_object_get_data(G_OBJECT(button), velmol::object_key::cmb_entry));
    GtkWidget *value = GTK_WIDGET(g_object_get_data(G_OBJECT(button), velmol::object_key::val_entry));
    if (!mol(b) || !type || !value) return;
    std::string message;
    int r = constraint_add(mol(b), gtk_entry_get_text(GTK_ENTRY(type)), gtk_entry_get_text(GTK_ENTRY(value)),
                           &message);
    // The results are handled apart: -3 comes with a message, shown at the value field and in a
    // box; -2 means a full table; 1 means added. Any other result leaves the table as it is.
    if (r == -3) {
        show_field_message(value, message);
        quick_message(message.c_str(), "Constraints", QM_ERROR, constr_window(b));
        return;
    }
    if (r == -2) {
        quick_message("No more constraints can be stored: the table holds 49.", "Constraints", QM_WARNING,
                      constr_window(b));
        return;
    }
    // The rebuild destroys the old table with this button and both entries in it, so it has to be
    // the last step.
    if (r == 1) rebuild(b);
}

void remove_constraint(GtkWidget *button, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    // Slots are positions in the array, and a removal renumbers the constraints. The new table
    // gives each row its new slot; without it a later Remove or edit could reach the wrong
    // constraint.
    if (mol(b) && constraint_remove(mol(b), slot_of(button))) rebuild(b);
}

void clear_constraints(GtkWidget *, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    bmodel *m = mol(b);
    if (!m || m->build->nr_constr == 0) return;
    char text[120];
    std::snprintf(text, sizeof text, "Are you sure you want to clear all %d constraints?",
                  m->build->nr_constr);
    // Only OK clears: closing the question keeps the user's constraints.
    if (question_dialog_2b(constr_window(b), text, "gtk-cancel", GTK_RESPONSE_CANCEL, "gtk-ok",
                           GTK_RESPONSE_OK) != GTK_RESPONSE_OK)
        return;
    // The molecule is looked up again because it was last checked before the question, and it may
    // be another one or none once the answer has come.
    if (!mol(b)) return;
    constraints_clear(mol(b));
    rebuild(b);
}

void drawall_constraints(GtkToggleButton *toggle, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (!mol(b)) return;
    // The flag is also part of table_signature, and the rebuild stores a signature with the new
    // setting, so constraints_win_follow does not build the table a second time for it.
    mol(b)->build->display->constr_all = gtk_toggle_button_get_active(toggle) ? 1 : 0;
    rebuild(b);
}

void constr_groups_toggled(GtkToggleButton *toggle, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (!mol(b)) return;
    // Composites adds or takes away the columns Comp. and Factor, so the rows are made anew
    // instead of being adjusted.
    mol(b)->build->display->constr_groups = gtk_toggle_button_get_active(toggle) ? 1 : 0;
    rebuild(b);
}

// "  Optimize  " runs the full constrained optimisation of the menu.
void optimize_clicked(GtkWidget *, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    GtkWidget *item = builder_item_factory
                          ? gtk_item_factory_get_widget(builder_item_factory, "/Optimize/Optimize/Full")
                          : nullptr;
    if (item)
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
    else
        quick_message("The full optimization is not available.", "Optimize", QM_WARNING, constr_window(b));
}

// Runs for every way the window goes, since it hangs on the "destroy" signal: Close, the window
// manager's close and constraints_window_close.
void constraints_destroy(GtkWidget *window, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    bmodel *m = mol(b);
    // The record is cleared only if it still names this window, so the end of an older window
    // cannot mark a newer one as closed.
    if (m && m->build->display->constr_window == window) {
        m->build->display->constr_win_on = 0;
        m->build->display->constr_window = nullptr;
    }
    redraw(b);
}

void close_clicked(GtkWidget *, gpointer window)
{
    // Here the data is the constraints window, not the builder as in the other buttons;
    // constraints_destroy then resets the display record.
    gtk_widget_destroy(GTK_WIDGET(window));
}

// A button of the window's row, its signal wired; at the row's end or start.
GtkWidget *pack_button(GtkWidget *row, GtkWidget *button, const char *signal, GCallback cb, gpointer data,
                       bool end)
{
    g_signal_connect(button, signal, cb, data);
    if (end)
        gtk_box_pack_end(GTK_BOX(row), button, FALSE, FALSE, 0);
    else
        gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
    return button;
}

// ------------------------------------------------------------ table

void stored_row(builder_win *b, GtkWidget *table, int i, int composites)
{
    bmodel *m = mol(b);
    const constraint &c = m->build->constraints[i];
    // Row 0 holds the headings, so constraint 0 goes to row 1 and constraint 4 to row 5.
    const guint row = (guint)i + 1;
    // The kind is used as an index into constraint_type_names, so a kind outside the known range
    // passes no current name instead of reading outside the array.
    const bool known = c.kind >= CONSTR_FIX && c.kind <= CONSTR_LINP;
    GtkWidget *type_combo;
    GtkWidget *type = combo_at(table, constraint_type_choices(c.kind, composites, c.group),
                               known ? constraint_type_names[c.kind] : nullptr, 120, 0, row, i,
                               G_CALLBACK(constr_type_changed), b, &type_combo);
    g_signal_connect(type, "focus-in-event", G_CALLBACK(constr_focus), b);
    label_at(table, constraint_atoms_text(m, i).c_str(), 1, row, 1.0f);
    if (c.kind == CONSTR_FIX) {
        // For a fixed atom the value is an axis number from 0 to 6, and it picks the name. Values
        // outside the range show entry 6: 2.0 gives 2, while -1 and 9 both give 6.
        int axis = c.value >= 0 && c.value <= 6 ? (int)c.value : 6;
        std::vector<const char *> axes(constraint_axis_names, constraint_axis_names + 7);
        combo_at(table, axes, constraint_axis_names[axis], 70, 2, row, i, G_CALLBACK(constr_val_changed), b);
    } else {
        entry_at(table, c.value, 2, row, i, G_CALLBACK(constr_val_changed), b);
    }
    GtkWidget *remove = gtk_button_new_with_label("Remove");
    g_object_set_data(G_OBJECT(remove), velmol::object_key::constr_num, GINT_TO_POINTER(i));
    g_object_set_data(G_OBJECT(remove), velmol::object_key::remove_constr, GINT_TO_POINTER(i));
    g_signal_connect(remove, "clicked", G_CALLBACK(remove_constraint), b);
    gtk_table_attach(GTK_TABLE(table), remove, 5, 6, row, row + 1, GTK_FILL, GTK_FILL, 3, 2);
    // A fixed atom has no group or factor, so its row ends here even while composites are shown.
    if (!composites || c.kind == CONSTR_FIX) return;
    std::vector<const char *> groups(constraint_group_names, constraint_group_names + 10);
    GtkWidget *group =
        combo_at(table, groups, constraint_group_names[c.group >= 0 && c.group <= 9 ? c.group : 0], 60, 6,
                 row, i, G_CALLBACK(constr_group_changed), b);
    GtkWidget *factor = entry_at(table, c.comp_value, 7, row, i, G_CALLBACK(comp_val_changed), b);
    // rebuild ends with gtk_widget_show_all, which would show this field too. The mark keeps it
    // hidden for group 0, and constr_group_changed can still show it directly.
    gtk_widget_set_no_show_all(factor, c.group == 0);
    // The group entry carries the widgets of its row, so constr_group_changed can update them
    // without searching the table.
    g_object_set_data(G_OBJECT(group), velmol::object_key::cmb_t, type_combo);
    g_object_set_data(G_OBJECT(group), velmol::object_key::cmb_t_entry, type);
    g_object_set_data(G_OBJECT(group), velmol::object_key::val_entry, factor);
}

void pending_row(builder_win *b, GtkWidget *table, guint row, int atoms)
{
    bmodel *m = mol(b);
    // rebuild calls this only while stored is below MAX_CONSTR, so the slot after the stored ones
    // exists.
    const int slot = m->build->nr_constr;
    const constraint &c = m->build->constraints[slot];
    std::vector<const char *> types = pending_type_choices(atoms);
    GtkWidget *type =
        combo_at(table, types, types[0], 120, 0, row, slot, G_CALLBACK(new_constr_type_changed), b);
    label_at(table, constraint_atoms_text(m, slot).c_str(), 1, row, 1.0f);
    GtkWidget *value;
    // One picked atom can only be fixed, so its value is an axis chosen by name; more atoms take a
    // number.
    if (atoms == 1) {
        int axis = c.value >= 0 && c.value <= 6 ? (int)c.value : 6;
        std::vector<const char *> axes(constraint_axis_names, constraint_axis_names + 7);
        value = combo_at(table, axes, constraint_axis_names[axis], 70, 2, row, slot, nullptr, b);
    } else {
        value = entry_at(table, c.value, 2, row, slot, nullptr, b);
    }
    // new_constr_type_changed finds the value field through this key and writes the value that
    // goes with the new type into it.
    g_object_set_data(G_OBJECT(type), velmol::object_key::val_entry, value);
    GtkWidget *add = gtk_button_new_with_label("Add");
    g_object_set_data(G_OBJECT(add), velmol::object_key::cmb_entry, type);
    g_object_set_data(G_OBJECT(add), velmol::object_key::val_entry, value);
    g_signal_connect(add, "clicked", G_CALLBACK(add_constraint), b);
    gtk_table_attach(GTK_TABLE(table), add, 5, 6, row, row + 1, GTK_FILL, GTK_FILL, 3, 2);
}

// Opens the window when it is not open and puts a new table into it.
void rebuild(builder_win *b)
{
    bmodel *m = mol(b);
    if (!m) return;
    build_disp_opt *d = m->build->display;
    GtkWidget *window = constr_window(b);
    if (!window || !GTK_IS_WINDOW(window)) {
        window = create_constr_window(&b->md, b->window);
        d->constr_window = window;
        d->constr_win_on = 1;
        gtk_widget_show_all(window);
    }
    GtkWidget *scroll =
        GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::v_scrolled_window));
    // The scrolled window's child is the viewport that GTK put around the table, so destroying it
    // takes the table and all its rows along. A scrolled window holds one child, so this must come
    // before the new table is added.
    if (GtkWidget *old = gtk_bin_get_child(GTK_BIN(scroll))) gtk_widget_destroy(old);
    // The old heading label went with the table. Clearing the key keeps constr_group_changed from
    // using a dead widget when the new table has no Factor column.
    g_object_set_data(G_OBJECT(window), velmol::object_key::label_factor, nullptr);
    // A count and not a flag, so that a nested fill such as set_combo_names can raise and lower it
    // without ending this one. It must be lowered again before the user can edit, or the edits
    // would be ignored.
    ++filling;
    const int composites = d->constr_groups;
    // This comes before the stored and pending counts are read, so the rows show the constraints
    // as the grouping leaves them.
    group_linear_bends_to_torsions(m, composites);
    const int stored = m->build->nr_constr;
    const int atoms = pending_constraint_atoms(m);
    // The rows are the headings, the stored constraints, a separator, the pending row and a hint.
    // With 2 stored that makes 6: headings 0, constraints 1 and 2, separator 3, pending 4, hint 5.
    GtkWidget *table = gtk_table_new((guint)stored + 4, 8, FALSE);
    g_object_set_data(G_OBJECT(window), velmol::object_key::table, table);
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(scroll), table);
    // Slot 0 is the first stored constraint or, with none stored, the pending one. No first atom
    // there means that there is neither, so the table shows only the introduction.
    if (m->build->constraints[0].atoms[0] < 0) {
        label_at(table, constraints_intro_text, 0, 0, 0.0f, 8);
    } else {
        label_at(table, "Type", 0, 0);
        label_at(table, "Atoms", 1, 0);
        label_at(table, "Value", 2, 0);
        if (composites) {
            label_at(table, "Comp.", 6, 0);
            GtkWidget *factor = label_at(table, "Factor", 7, 0);
            gtk_widget_set_no_show_all(factor, !constraints_grouped(m));
            g_object_set_data(G_OBJECT(window), velmol::object_key::label_factor, factor);
        }
        for (int i = 0; i < stored && i < MAX_CONSTR; ++i) stored_row(b, table, i, composites);
        if (stored > 0)
            gtk_table_attach(GTK_TABLE(table), gtk_hseparator_new(), 0, 8, (guint)stored + 1,
                             (guint)stored + 2, GTK_FILL, GTK_FILL, 0, 4);
        const guint row = (guint)stored + 2;
        // With no atoms picked, or no slot left for another constraint, the place of the pending
        // row takes a text instead.
        if (atoms == 0 || stored >= MAX_CONSTR) {
            label_at(table, constraints_more_text, 0, row, 0.0f, 8);
        } else {
            pending_row(b, table, row, atoms);
            // A constraint names at most four atoms, so the hint about picking a further one ends
            // there.
            if (atoms < 4) label_at(table, constraint_next_atom_text(atoms).c_str(), 0, row + 1, 0.0f, 8);
        }
    }
    --filling;
    gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(scroll)));
    // Taken after the grouping and the pending atoms are settled, so the signature describes
    // exactly what the new table shows.
    remember_signature(b, window);
    redraw(b);
}

}  // namespace

// Builds the frame around the table but no table: rebuild adds that, records the window in the
// display options and shows it. Returns null without a builder window or view record.
GtkWidget *create_constr_window(model_data *md, GtkWidget *builder_window)
{
    builder_win *b = win_of(builder_window);
    if (!b || !md) return nullptr;
    const build_disp_opt *d = md->model->build->display;
    GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // the window's widgets find the builder through it
    g_object_set_data(G_OBJECT(w), velmol::object_key::builder, b);
    attach_view_record(w, md);
    gtk_window_set_title(GTK_WINDOW(w), "Optimization Constraints");
    gtk_window_set_transient_for(GTK_WINDOW(w), GTK_WINDOW(builder_window));
    g_object_set(G_OBJECT(w), "allow-shrink", FALSE, "allow-grow", TRUE, NULL);
    gtk_window_set_default_size(GTK_WINDOW(w), -1, 375);
    set_window_icon(w);
    GtkTooltips *tips = gtk_tooltips_new();
    // The tooltips object starts with a floating reference. Sinking it makes the reference ours,
    // and the window's data releases it with g_object_unref when the window goes.
    g_object_ref_sink(tips);
    g_object_set_data_full(G_OBJECT(w), velmol::object_key::tooltips, tips, g_object_unref);
    gtk_tooltips_set_delay(tips, 500);

    GtkWidget *frame = gtk_frame_new("Constraints");
    gtk_container_add(GTK_CONTAINER(w), frame);
    GtkWidget *box = gtk_vbox_new(FALSE, 4);
    gtk_container_set_border_width(GTK_CONTAINER(box), 4);
    gtk_container_add(GTK_CONTAINER(frame), box);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
    // rebuild finds the place for its table under this key.
    g_object_set_data(G_OBJECT(w), velmol::object_key::v_scrolled_window, scroll);

    GtkWidget *buttons = gtk_hbox_new(FALSE, 4);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    GtkWidget *optimize = pack_button(buttons, gtk_button_new_with_label("  Optimize  "), "clicked",
                                      G_CALLBACK(optimize_clicked), b, false);
    gtk_tooltips_set_tip(tips, optimize, "with these constraints", nullptr);
    GtkWidget *composites = gtk_toggle_button_new_with_label("  Composites  ");
    // The state is set before "toggled" is connected. The other way round, a set flag would call
    // constr_groups_toggled and rebuild while this window is still unfinished and unrecorded.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(composites), d->constr_groups ? TRUE : FALSE);
    pack_button(buttons, composites, "toggled", G_CALLBACK(constr_groups_toggled), b, false);
    gtk_tooltips_set_tip(tips, composites, "composite constraints grouping", nullptr);
    // Widgets packed at the end run from the right edge inwards, so the order here gives Show All,
    // Clear All, Close from left to right.
    pack_button(buttons, gtk_button_new_with_label("  Close  "), "clicked", G_CALLBACK(close_clicked), w,
                true);
    pack_button(buttons, gtk_button_new_with_label("  Clear All  "), "clicked", G_CALLBACK(clear_constraints),
                b, true);
    GtkWidget *all = gtk_check_button_new_with_label("Show All");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(all), d->constr_all ? TRUE : FALSE);
    pack_button(buttons, all, "toggled", G_CALLBACK(drawall_constraints), b, true);
    g_signal_connect(w, "destroy", G_CALLBACK(constraints_destroy), b);
    return w;
}

void show_constraints(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (mol(b)) rebuild(b);
}

void constraints_win_update(GtkWidget *builder_window)
{
    builder_win *b = win_of(builder_window);
    if (mol(b)) rebuild(b);
}

namespace builder_gtk {

void constraint_pick(void *data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (!mol(b)) return;
    // The picked atoms go into the pending constraint first, so the rebuild already shows them in
    // the pending row.
    set_constraint_data(mol(b));
    rebuild(b);
}

void constraints_win_follow(builder_win *b)
{
    GtkWidget *window = constr_window(b);
    if (!window) return;
    auto *kept =
        static_cast<std::vector<int> *>(g_object_get_data(G_OBJECT(window), velmol::object_key::signature));
    // A window without a signature counts as changed. Edits of type, value, group or factor leave
    // the signature equal, so typing in a field does not lose its entry to a rebuild; a removed
    // atom or another molecule does bring a new table.
    if (!kept || *kept != table_signature(mol(b))) rebuild(b);
}

void constraints_window_close(builder_win *b)
{
    // The window's destroy handler still uses b, so this has to run while the builder record
    // exists.
    if (GtkWidget *window = constr_window(b)) gtk_widget_destroy(window);
}

}  // namespace builder_gtk

}  // namespace velmol
