// The Force Field Symbols window: widgets wired to the symbol rules of the
// builder library (listings, detection on a copy, Accept).
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/builder/gtk/builder_ffsymbols.h"
#include "velmol/builder/gtk/builder_win.h"

#include <string>
#include <vector>

#include "velmol/builder/gtk/builder_commands.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/builder/ffsymbols.h"
#include "velmol/core/topology.h"

namespace velmol {

namespace {

// What the window's buttons share: the molecule's view record, the force
// field the window was made for and one combo entry per atom.
struct ffsym_rows {
    // The record is borrowed, not owned: free_rows deletes the rows and leaves the molecule alone.
    model_data *md = nullptr;
    // Either 0 or 1, fixed when the window is made; type names and numbers are translated with it
    // throughout, even if the molecule's own setting changes later.
    int ff = 0;
    GtkWidget *parent = nullptr;
    // The position is the atom index: entries[i] shows the type of atom i. This holds only while
    // the molecule keeps its atoms, so the buttons compare the sizes before they use it.
    std::vector<GtkWidget *> entries;
};

// The window calls this when its data is released. The signal handlers hold the same pointer, so
// they may use it only as long as the window exists.
void free_rows(gpointer p)
{
    delete static_cast<ffsym_rows *>(p);
}

// Tells the two users of the window apart: a molecule with a build record belongs to the builder,
// where closing goes through the menu's check item; without one the window is simply destroyed.
bool is_builder(const ffsym_rows *r)
{
    return r->md && r->md->model && r->md->model->build;
}

// The types the rows show, by name.
std::vector<int> shown_types(const ffsym_rows *r)
{
    // The result has one type per entry in the same order, so it can be used by atom index.
    std::vector<int> t;
    t.reserve(r->entries.size());
    for (GtkWidget *e : r->entries) t.push_back(ffld_type_of_name(r->ff, gtk_entry_get_text(GTK_ENTRY(e))));
    return t;
}

void set_check_item(int on)
{
    GtkWidget *item = builder_item_factory
                          ? gtk_item_factory_get_widget(builder_item_factory, "/Optimize/Check Atom Types")
                          : nullptr;
    // GTK acts only if the state really changes, so switching off an item that is already off does
    // nothing. ffldsym_toggle reads this state and hides the window when it is off.
    if (item) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), on ? TRUE : FALSE);
}

// The type names of a row's atom into its combo's list, once; the shown
// name stays.
gboolean fill_row_list(GtkWidget *widget, GdkEvent *, gpointer data)
{
    ffsym_rows *r = static_cast<ffsym_rows *>(data);
    // The signals come from the entry or the arrow button, and both are direct children of the
    // GtkCombo, so the parent is the combo in either case.
    GtkWidget *combo = gtk_widget_get_parent(widget);
    model *m = r->md ? r->md->model : nullptr;
    if (!m || !GTK_IS_COMBO(combo) || g_object_get_data(G_OBJECT(combo), velmol::object_key::listed))
        return FALSE;
    const int atom = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(combo), velmol::object_key::val));
    if (atom < 0 || atom >= m->nr_atoms) return FALSE;
    // The mark limits the work to the first visit; later focus or pointer events return at the
    // test above.
    g_object_set_data(G_OBJECT(combo), velmol::object_key::listed, GINT_TO_POINTER(1));
    GtkEntry *entry = GTK_ENTRY(GTK_COMBO(combo)->entry);
    // A copy is needed: the text belongs to the entry, and setting the list may change it before
    // it is written back.
    const std::string shown = gtk_entry_get_text(entry);
    GList *items = nullptr;
    for (const char *n : ffld_type_listing(m, atom, r->ff)) items = g_list_append(items, (gpointer)n);
    gtk_combo_set_popdown_strings(GTK_COMBO(combo), items);
    g_list_free(items);
    gtk_entry_set_text(entry, shown.c_str());
    // FALSE lets the event go on to the entry itself and, in the builder, to ffld_atom_focus,
    // which hangs on the same signal.
    return FALSE;
}

gboolean ffld_atom_focus(GtkWidget *entry, GdkEventFocus *, gpointer data)
{
    ffsym_rows *r = static_cast<ffsym_rows *>(data);
    bmodel *m = r->md ? r->md->model : nullptr;
    int atom = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(entry), velmol::object_key::val));
    if (!m || !m->build || atom < 0 || atom >= m->nr_atoms) return FALSE;
    // The old selection is cleared first, so that only the atom of this row is selected when the
    // change is announced.
    deselect_all(m);
    m->build->sel_full[atom] = 1;
    announce_from(r->parent, DOC_SELECTION);
    return FALSE;
}

void call_auto_ffld_symb(GtkWidget *button, gpointer data)
{
    ffsym_rows *r = static_cast<ffsym_rows *>(data);
    model_data *md = view_record_on(button);
    // The value is the button's number: 0 detects the undefined types, 1 detects all.
    const int all = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), velmol::object_key::chksymb));
    model *m = md ? md->model : nullptr;
    // If atoms were added or removed since the window was made, the rows no longer match the atom
    // indices, so nothing is done.
    if (!m || (int)r->entries.size() != m->nr_atoms) return;
    ffld_detection found;
    // Detection starts from the types in the rows, so choices the user has made but not yet
    // accepted are taken into account.
    if (!ffld_autodetect(m, r->ff, all, shown_types(r), &found)) {
        quick_message("FF symbol autodetection failed.\nCannot allocate memory\n.", "Symbol Detection",
                      QM_ERROR, gtk_widget_get_toplevel(button));
        return;
    }
    // Only the rows change: the molecule keeps its types until Accept.
    for (int i = 0; i < m->nr_atoms; ++i)
        if (!ffld_is_open_valence(m, i))
            gtk_entry_set_text(GTK_ENTRY(r->entries[i]), ffld_type_name(r->ff, found.types[i]));
    GtkWidget *box = create_dialog_with_scroll_win(found.report.c_str(), found.changes.c_str());
    gtk_window_set_transient_for(GTK_WINDOW(box), GTK_WINDOW(gtk_widget_get_toplevel(button)));
}

void ffldsym_accepted(GtkWidget *button, gpointer data)
{
    ffsym_rows *r = static_cast<ffsym_rows *>(data);
    model *m = r->md ? r->md->model : nullptr;
    GtkWidget *window = gtk_widget_get_toplevel(button);
    // The types are stored only while there is still one row per atom; otherwise they would go to
    // the wrong atoms.
    if (m && (int)r->entries.size() == m->nr_atoms) ffld_accept(m, r->ff, shown_types(r));
    if (m && !m->build) {
        // The rows can be freed with the window, so the parent is copied out before the destroy
        // and r is not touched after it.
        GtkWidget *parent = r->parent;
        gtk_widget_destroy(window);
        // the viewer's bonds follow the accepted types
        if (parent) announce_from(parent, DOC_TYPES | DOC_BONDS);
        return;
    }
    // In the builder the window is hidden, not destroyed, so r is still there for the announcement
    // that follows.
    set_check_item(0);
    announce_from(r->parent, DOC_TYPES);
}

void ffldsym_close(GtkWidget *button, gpointer data)
{
    ffsym_rows *r = static_cast<ffsym_rows *>(data);
    // For the builder, unchecking the menu item is the whole action, which keeps the menu and the
    // window in step; the types in the rows are not stored.
    if (is_builder(r))
        set_check_item(0);
    else
        gtk_widget_destroy(gtk_widget_get_toplevel(button));
}

gboolean ffldsym_delete(GtkWidget *window, GdkEvent *, gpointer data)
{
    ffsym_rows *r = static_cast<ffsym_rows *>(data);
    if (is_builder(r)) {
        // The item is switched off while the window still exists, since ffldsym_toggle may hide
        // it. Then the display record lets go of the window, and only after that is it destroyed.
        set_check_item(0);
        build_disp_opt *d = r->md->model->build->display;
        if (d->ffldsym_window == window) d->ffldsym_window = nullptr;
    }
    gtk_widget_destroy(window);
    // TRUE tells GTK that the event is dealt with, so its default handler does not destroy the
    // window again.
    return TRUE;
}

}  // namespace

// Returns null without a molecule. The window is returned unshown, and one made for the builder
// must be recorded in the display options by the caller, as ffldsym_toggle does.
GtkWidget *create_ffldsym_window(model_data *md, GtkWidget *parent)
{
    model *m = md ? md->model : nullptr;
    if (!m) return nullptr;
    ffsym_rows *r = new ffsym_rows;
    r->md = md;
    // Force field 1 is kept; any other setting is treated as 0.
    r->ff = m->ffld == 1 ? 1 : 0;
    r->parent = parent;
    GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // From here the window owns the rows, and free_rows deletes them along with it.
    g_object_set_data_full(G_OBJECT(w), velmol::object_key::ffsym_rows, r, free_rows);
    attach_view_record(w, md);
    gtk_window_set_title(GTK_WINDOW(w), "Force Field Symbols");
    gtk_window_set_modal(GTK_WINDOW(w), TRUE);
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(w), GTK_WINDOW(gtk_widget_get_toplevel(parent)));
    gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
    gtk_widget_set_size_request(w, -1, 750);
    set_window_icon(w);
    g_signal_connect(w, "delete-event", G_CALLBACK(ffldsym_delete), r);

    GtkWidget *box = gtk_vbox_new(FALSE, 4);
    gtk_container_set_border_width(GTK_CONTAINER(box), 6);
    gtk_container_add(GTK_CONTAINER(w), box);
    GtkWidget *frame = gtk_frame_new("Force Field Symbols");
    gtk_box_pack_start(GTK_BOX(box), frame, TRUE, TRUE, 0);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(frame), scroll);
    const int n = m->nr_atoms;
    // One row more than there are atoms: the heading takes row 0, so atom 0 stands in row 1.
    GtkWidget *table = gtk_table_new((guint)n + 1, 3, FALSE);
    g_object_set_data(G_OBJECT(w), velmol::object_key::table, table);
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(scroll), table);
    gtk_table_attach(GTK_TABLE(table), gtk_label_new(ffld_heading(r->ff).c_str()), 0, 3, 0, 1, GTK_FILL,
                     GTK_FILL, 4, 4);
    r->entries.reserve((size_t)n);
    GdkColor red = {0, 0xFFFF, 0, 0};
    for (int i = 0; i < n; ++i) {
        GtkWidget *label = gtk_label_new(ffld_atom_label(m, i).c_str());
        gtk_misc_set_alignment(GTK_MISC(label), 1.0f, 0.5f);
        if (ffld_is_open_valence(m, i)) gtk_widget_modify_fg(label, GTK_STATE_NORMAL, &red);
        gtk_table_attach(GTK_TABLE(table), label, 0, 1, (guint)i + 1, (guint)i + 2, GTK_FILL, GTK_FILL, 4, 1);
        // The list holds the shown name until the user comes to the row:
        // a thousand full lists would keep the window from opening quickly.
        const char *current = ffld_type_name(r->ff, ffld_atom_type(m, i, r->ff));
        GtkWidget *combo, *entry;
        create_combo(&combo, &entry, &current, 1, current, nullptr);
        g_object_set_data(G_OBJECT(entry), velmol::object_key::val, GINT_TO_POINTER(i));
        g_object_set_data(G_OBJECT(combo), velmol::object_key::val, GINT_TO_POINTER(i));
        g_signal_connect(entry, "focus-in-event", G_CALLBACK(fill_row_list), r);
        g_signal_connect(GTK_COMBO(combo)->button, "enter-notify-event", G_CALLBACK(fill_row_list), r);
        // Connected after fill_row_list, so the list is filled first when the entry gets the
        // focus. Only the builder has a selection to set here.
        if (m->build) g_signal_connect(entry, "focus-in-event", G_CALLBACK(ffld_atom_focus), r);
        gtk_table_attach(GTK_TABLE(table), combo, 1, 3, (guint)i + 1, (guint)i + 2, GTK_FILL, GTK_FILL, 4, 1);
        r->entries.push_back(entry);
    }

    GtkWidget *buttons = gtk_hbox_new(FALSE, 4);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    const struct {
        const char *label;
        GCallback cb;
    } row[4] = {{"  Auto Detect Undefined  ", G_CALLBACK(call_auto_ffld_symb)},
                {"  Auto Detect All  ", G_CALLBACK(call_auto_ffld_symb)},
                {"  Accept  ", G_CALLBACK(ffldsym_accepted)},
                {"  Cancel  ", G_CALLBACK(ffldsym_close)}};
    for (int k = 0; k < 4; ++k) {
        GtkWidget *b = gtk_button_new_with_label(row[k].label);
        if (k < 2) {
            // Only the two detection buttons need these: call_auto_ffld_symb takes the molecule
            // from the button's view record and its mode from k.
            attach_view_record(b, md);
            g_object_set_data(G_OBJECT(b), velmol::object_key::chksymb, GINT_TO_POINTER(k));
        }
        g_signal_connect(b, "clicked", row[k].cb, r);
        gtk_box_pack_start(GTK_BOX(buttons), b, FALSE, FALSE, 0);
    }
    // Shows the contents only; the window itself appears when the caller shows it.
    gtk_widget_show_all(box);
    return w;
}

void ffldsym_toggle(gpointer, guint, GtkWidget *item)
{
    builder_gtk::builder_win *b = builder_gtk::win_of(item);
    bmodel *m = builder_gtk::mol(b);
    if (!m || !m->build) return;
    build_disp_opt *d = m->build->display;
    if (!gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) {
        // Unchecking hides the window and keeps it; it is destroyed when the item is checked again
        // or the builder closes it.
        if (d->ffldsym_window && GTK_IS_WIDGET(d->ffldsym_window))
            gtk_widget_hide(GTK_WIDGET(d->ffldsym_window));
        return;
    }
    builder_edit::held once(b->edit);
    // The hydrogens are filled in before the window is made, because it gets one row for each atom
    // present at that moment.
    hydro_fill(m, 0);
    // A window left hidden by an earlier uncheck would still show the old atoms, so it goes before
    // the new one is made.
    builder_gtk::ffldsym_window_close(b);
    GtkWidget *w = create_ffldsym_window(&b->md, b->window);
    d->ffldsym_window = w;
    if (w) gtk_widget_show(w);
    builder_gtk::changed(b, DOC_ATOMS | DOC_BONDS | DOC_TYPES);
}

namespace builder_gtk {

// Can be called with no window open. Destroying the widget directly sends no "delete-event", so
// ffldsym_delete does not run and the menu item keeps its state; ffldsym_toggle relies on this
// when it replaces the window while the item is checked.
void ffldsym_window_close(builder_win *b)
{
    bmodel *m = mol(b);
    if (!m || !m->build) return;
    build_disp_opt *d = m->build->display;
    if (d->ffldsym_window && GTK_IS_WIDGET(d->ffldsym_window))
        gtk_widget_destroy(GTK_WIDGET(d->ffldsym_window));
    d->ffldsym_window = nullptr;
}

}  // namespace builder_gtk

}  // namespace velmol
