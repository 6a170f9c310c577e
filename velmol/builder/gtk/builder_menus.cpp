// The builder window's menu bar, its two toolbars and the option windows
// behind the menus: each item calls the builder library and redraws.
#include "velmol/builder/gtk/builder_window.h"
#include "velmol/builder/gtk/builder_win.h"
#include "velmol/builder/gtk/builder_palettes.h"

#include <cstdio>
#include <cstring>

#include "velmol/builder/gtk/builder_constraints.h"
#include "velmol/builder/gtk/builder_ffsymbols.h"
#include "velmol/builder/gtk/builder_files.h"
#include "velmol/builder/gtk/builder_fullopt.h"
#include "velmol/builder/gtk/builder_symmetry.h"
#include "velmol/builder/gtk/builder_ui.h"
#include "velmol/builder/clipboard.h"
#include "velmol/core/config.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/core/gtk/file_chooser.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/core/gtk/movie.h"
#include "velmol/builder/selection.h"
#include "velmol/builder/undo.h"

namespace velmol {

using namespace velmol;

namespace builder_gtk {

namespace {

// Undo is refused while b->opt is set, which lasts from the start of a full optimisation until its
// end handler. The run writes each geometry onto this same molecule, and a failed run gives back
// its starting geometry only if the atom count is unchanged, so the undo list must not swap the
// molecule underneath it.
void call_undo(gpointer, guint, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt) return;
    b->edit.undo();
}

// Redo keeps the same rule as call_undo: nothing happens without a molecule or while an
// optimisation holds it.
void call_redo(gpointer, guint, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt) return;
    b->edit.redo();
}

// Serves File/New (action 0) and File/Open (action 1). The tests run left to right, so the
// question about unsaved changes comes up only when there is a molecule and no run is going on.
void unsaved_data_open(gpointer, guint action, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt || !unsaved_question(b)) return;
    // By now the old work has been saved or given up, so the molecule may be replaced without
    // asking again.
    if (action == 0) {
        builder_new_molecule(b->window);
        return;
    }
    change_current_model(b);
}

// Quit takes the same path as closing the window. The delete handler is called directly, so GTK's
// own destroy does not follow it: a nonzero answer means stay, and on zero the window has to be
// destroyed here.
void unsaved_data(gpointer, guint, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!b) return;
    if (!window_delete(b->window, nullptr, nullptr)) gtk_widget_destroy(b->window);
}

// The action number goes straight to the selection library. The menu gives 0 for all, 1 for none,
// 2 for the inverse and 3 for the inverse by segment, and the top bar reuses 0 and 1.
void select_atoms_cb(gpointer, guint action, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt) return;
    select_atoms_kind(mol(b), (int)action);
    changed(b, DOC_SELECTION);
}

// One callback for three commands: action 0 copies, 1 cuts and 2 pastes. The menu lists Cut first,
// so the numbers do not follow the order of the items; top_clicked passes the same numbers.
void copy_cb(gpointer, guint action, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt) return;
    // the preview takes the clipboard when its page shows it; Cut and
    // Paste announce their atoms and bonds with their snapshots
    b->edit.run(DOC_SELECTION, [b, action] {
        if (action == 0)
            copy_selection(mol(b), nullptr);
        else if (action == 1)
            cut_selection(mol(b), nullptr);
        else
            paste_clipboard(mol(b));
        // The palette's clipboard page is brought up to date after Copy and Cut. Paste takes from
        // the clipboard, so it skips this.
        if (action != 2) palette_show_clipboard(b);
    });
}

void hydrogen_fill_cb(gpointer, guint, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt) return;
    // it deselects everything, also when no valence was filled
    b->edit.run(DOC_SELECTION, [b] { hydro_fill(mol(b), 0); });
}

// Action 0 centers all atoms and 1 the selection. The top bar's Center All button passes 0 as
// well.
void center_cb(gpointer, guint action, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt) return;
    // the drawing plane, which no snapshot holds, moves with the atoms
    b->edit.run(DOC_ATOMS_MOVED, [b, action] { center_edit(mol(b), (int)action); });
}

// There is no test of b->opt here, unlike in the edits above: only the view's quaternion is turned
// and no atom moves, so the view can be changed while a run is going on. For the same reason the
// change is announced as DOC_VIEW and not as an edit.
void face_front_cb(gpointer, guint, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b)) return;
    face_front_quat(face_axis_of(b), b->md.quat);
    changed(b, DOC_VIEW);
}

// This is the menu's Quick entry, which starts its optimizer directly. The top bar's button goes
// through optimize_button_clicked instead.
void optimize_cb(gpointer, guint, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (b) call_optimizer_window(b->window);
}

void about_cb(gpointer, guint, GtkWidget *)
{
    show_about_window();
}

// Builds the frame that the two option windows share: a table of six rows and two columns above a
// Close button. The window is returned hidden and Close is not connected yet, so the caller must
// fill the table, connect the button and show the window.
GtkWidget *option_window(builder_win *b, const char *title, GtkWidget **body, GtkWidget **close)
{
    GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), title);
    // Being modal and tied to the builder window, it blocks that window's input while open and is
    // destroyed along with it, so its handlers do not go on working for a builder window that is
    // gone.
    gtk_window_set_modal(GTK_WINDOW(w), TRUE);
    gtk_window_set_transient_for(GTK_WINDOW(w), GTK_WINDOW(b->window));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(w), TRUE);
    GtkWidget *box = gtk_vbox_new(FALSE, 4);
    gtk_container_set_border_width(GTK_CONTAINER(box), 8);
    gtk_container_add(GTK_CONTAINER(w), box);
    *body = gtk_table_new(6, 2, FALSE);
    gtk_box_pack_start(GTK_BOX(box), *body, TRUE, TRUE, 0);
    *close = gtk_button_new_with_label("  Close  ");
    gtk_box_pack_end(GTK_BOX(box), *close, FALSE, FALSE, 0);
    return w;
}

// Puts a label in the left column and an entry in the right one. The text is set before the entry
// is returned, so a change handler that the caller connects afterwards does not run for the
// initial value.
GtkWidget *option_entry(GtkWidget *table, int row, const char *label, const char *text)
{
    gtk_table_attach_defaults(GTK_TABLE(table), gtk_label_new(label), 0, 1, row, row + 1);
    GtkWidget *e = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(e), text);
    gtk_table_attach_defaults(GTK_TABLE(table), e, 1, 2, row, row + 1);
    return e;
}

// Runs as the user types, so there is no separate step to apply the values. The key is the option
// number that optimize_options packed into the pointer; it tells the store function which field
// the text belongs to.
void ffldopt_changed(GtkEditable *entry, gpointer key)
{
    builder_win *b = win_of(GTK_WIDGET(entry));
    if (!mol(b)) return;
    typed_field_changed(GTK_WIDGET(entry), [b, key](const char *text, std::string *message) {
        return store_optimize_option(mol(b)->build->display, GPOINTER_TO_INT(key), text, message);
    });
}

// Stores the box at each click as 1 or 0, the form that optimize_options compares with 1 when it
// opens the window again.
void ffld_hessian_clicked(GtkToggleButton *button, gpointer)
{
    builder_win *b = win_of(GTK_WIDGET(button));
    if (mol(b)) mol(b)->build->display->opt_hessian = gtk_toggle_button_get_active(button) ? 1 : 0;
}

// Nothing is stored at closing, because the entries and the check box have already written their
// values.
void close_window(GtkWidget *, gpointer window)
{
    gtk_widget_destroy(GTK_WIDGET(window));
}

// Shows the current optimizer settings in a window whose fields store themselves. The values are
// read once, at opening; after that the entries are the ones that write to the display options.
void optimize_options(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (!mol(b)) return;
    const build_disp_opt *d = mol(b)->build->display;
    GtkWidget *table, *close;
    GtkWidget *w = option_window(b, "Optimization Options", &table, &close);
    // the entries reach their window through the builder's object data
    g_object_set_data(G_OBJECT(w), velmol::object_key::builder, b);
    // The texts, the labels and the keys are three parallel arrays, one place for each table row.
    // A new row has to be added to all three at the same position.
    char text[5][32];
    std::snprintf(text[0], sizeof text[0], "%d", d->opt_cycles);
    std::snprintf(text[1], sizeof text[1], "%d", d->opt_print);
    // %lf writes six decimals, so a tolerance of 0.001 appears as 0.001000.
    std::snprintf(text[2], sizeof text[2], "%lf", (double)d->opt_gtol);
    std::snprintf(text[3], sizeof text[3], "%lf", (double)d->opt_etol);
    std::snprintf(text[4], sizeof text[4], "%d", d->opt_display);
    static const char *const labels_[5] = {
        "Steps:", " Print Flag:", " GTOL:", "ETOL:", "Optimization Animation update:"};
    // The keys are the option numbers of store_optimize_option and do not follow the rows. Row 2
    // shows GTOL and carries key 3, row 3 shows ETOL and carries key 2, and the last row carries
    // key 5. Putting them in numeric order would store each tolerance in the other's field.
    static const int keys[5] = {0, 1, 3, 2, 5};
    for (int k = 0; k < 5; ++k) {
        GtkWidget *e = option_entry(table, k, labels_[k], text[k]);
        connect_typed_field(e, G_CALLBACK(ffldopt_changed), GINT_TO_POINTER(keys[k]));
    }
    GtkWidget *hessian = gtk_check_button_new_with_label("Calculate Hessian");
    // The state is set before the handler is connected: GTK emits "clicked" also when a program
    // changes a toggle button, and that would run the handler while the window is still being
    // built.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(hessian), d->opt_hessian == 1);
    g_signal_connect(hessian, "clicked", G_CALLBACK(ffld_hessian_clicked), nullptr);
    // The check box spans both columns of row 5, the last of the table's six rows, right below the
    // five entries.
    gtk_table_attach_defaults(GTK_TABLE(table), hessian, 0, 2, 5, 6);
    g_signal_connect(close, "clicked", G_CALLBACK(close_window), w);
    gtk_widget_show_all(w);
}

// Runs when Close is clicked, not at each change: the torsion window stores its values in one go.
// All it needs hangs on the Close button as object data, put there by torsion_options. A window
// closed in any other way stores nothing.
void toropt_changed(GtkWidget *close, gpointer window)
{
    builder_win *b =
        static_cast<builder_win *>(g_object_get_data(G_OBJECT(close), velmol::object_key::builder_win));
    GtkWidget *step = GTK_WIDGET(g_object_get_data(G_OBJECT(close), velmol::object_key::step_entry));
    GtkWidget *vdw = GTK_WIDGET(g_object_get_data(G_OBJECT(close), velmol::object_key::vdw_entry));
    GtkWidget *animate = GTK_WIDGET(g_object_get_data(G_OBJECT(close), velmol::object_key::animate_button));
    std::string message;
    // A refused text keeps the window open to be put right.
    if (mol(b) &&
        !store_torsion_options(mol(b)->build->display, gtk_entry_get_text(GTK_ENTRY(step)),
                               gtk_entry_get_text(GTK_ENTRY(vdw)),
                               gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(animate)), &message)) {
        // The message belongs to the option window, not to the builder window, because the option
        // window is the modal one and stays open behind it.
        quick_message(message.c_str(), "Torsion Optimization Options", QM_ERROR, GTK_WIDGET(window));
        return;
    }
    gtk_widget_destroy(GTK_WIDGET(window));
}

// Shows the torsion settings. In contrast to optimize_options the entries have no handlers of
// their own; their texts are read together when Close is clicked.
void torsion_options(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (!mol(b)) return;
    const build_disp_opt *d = mol(b)->build->display;
    GtkWidget *table, *close;
    GtkWidget *w = option_window(b, "Torsion Optimization Options", &table, &close);
    char step[32], vdw[32];
    // Both values are shown with two decimals, so a step of 10 appears as 10.00. That is five
    // characters, within the limit of seven set on the entries below.
    std::snprintf(step, sizeof step, "%.2lf", d->tor_step);
    std::snprintf(vdw, sizeof vdw, "%.2lf", d->tor_cutoff);
    GtkWidget *s = option_entry(table, 0, "Degree Step:", step);
    GtkWidget *v = option_entry(table, 1, "van der Waals Cutoff:", vdw);
    gtk_entry_set_max_length(GTK_ENTRY(s), 7);
    gtk_entry_set_max_length(GTK_ENTRY(v), 7);
    GtkWidget *animate = gtk_check_button_new_with_label("Animate Optimization");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(animate), d->tor_option == 1);
    gtk_table_attach_defaults(GTK_TABLE(table), animate, 0, 2, 2, 3);
    // The Close button carries plain pointers to the widgets and the builder. They stay valid
    // because the widgets live in the same window as the button, and the keys must match those
    // that toropt_changed reads.
    g_object_set_data(G_OBJECT(close), velmol::object_key::step_entry, s);
    g_object_set_data(G_OBJECT(close), velmol::object_key::vdw_entry, v);
    g_object_set_data(G_OBJECT(close), velmol::object_key::animate_button, animate);
    g_object_set_data(G_OBJECT(close), velmol::object_key::builder_win, b);
    g_signal_connect(close, "clicked", G_CALLBACK(toropt_changed), w);
    gtk_widget_show_all(w);
}

// Choosing one radio item also calls the callback of the item that goes off, so a call from an
// item that is not active is ignored. Otherwise the old force field could be written back. The
// action is stored as the force field: 0 for Sybyl5.2, 1 for Universal.
void optimizer_ffld_changed(gpointer, guint action, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (!mol(b) || !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) return;
    mol(b)->ffld = (int)action;
    set_status_message(b);
    element_sensitivity(b);
    // The palette's block follows the force field.
    if (mol(b)->build->display->cur_element >= 0)
        cur_element_changed(b->window, mol(b)->build->display->cur_element);
}

// Switches between Restricted (0) and Unrestricted (1) building. As with the force field, the item
// being turned off calls here too and is ignored.
void build_mode_cb(gpointer, guint action, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (!mol(b) || !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) return;
    mol(b)->build->display->build_mode = (int)action;
    // The tools from Replace to Bond Order can be used only in the Unrestricted mode. The loop
    // relies on their constants being consecutive and on tool_buttons being indexed by tool
    // number.
    for (int t = TOOL_REPLACE; t <= TOOL_BOND_ORDER; ++t)
        gtk_widget_set_sensitive(b->tool_buttons[t], action != 0);
    if (action)
        quick_message("Unrestricted Mode: Arbitrary bonding enabled.\nForce field optimization may fail.",
                      "Unrestricted Mode", QM_INFO, b->window);
    set_status_message(b);
    element_sensitivity(b);
    // The palette is refreshed even when no element is chosen, with index 5 standing in. That
    // index is in the restricted set of element_sensitivity, so it is offered in either mode.
    int e = mol(b)->build->display->cur_element;
    cur_element_changed(b->window, e >= 0 ? e : 5);
}

// Toggles of the Build and Display menus: the field, and the window's switch
// of the same name, which Save Settings writes.
void toggle_cb(gpointer, guint action, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (!mol(b)) return;
    const int on = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? 1 : 0;
    build_disp_opt *d = mol(b)->build->display;
    // The case numbers are the action numbers of the menu table: 0 to 2 from the Display menu, 10
    // to 12 for the animations, 20 and 21 for the automatic modes. A new toggle needs its number
    // in both places.
    switch (action) {
        case 0:
            d->labels_shown = b->md.switches.labels = on;
            break;
        case 1:
            d->coords_shown = b->md.switches.coordinates = on;
            break;
        case 2:
            d->h_hide = b->md.switches.hydro_hide = on;
            break;
        case 10:
            d->zoom_anim_on = (unsigned char)on;
            b->md.switches.zoom_anim = on;
            break;
        case 11:
            d->connect_anim_on = (unsigned char)on;
            b->md.switches.connect_anim = on;
            break;
        case 12:
            d->chiral_anim_on = (unsigned char)on;
            b->md.switches.chiral_anim = on;
            break;
        // Auto Selection and Auto Torsion set only the molecule's display field. No switch of the
        // window is written for them, unlike in the cases above.
        case 20:
            d->selection_mode = on;
            break;
        case 21:
            d->torsion_mode = on;
            break;
        default:
            break;
    }
    display_toggle_synced(b, (int)action, on);
    set_status_message(b);
    changed(b, DOC_VIEW);
}

// Each row gives path, accelerator, callback, action number, item type and extra data. An
// underscore marks the mnemonic and is left out when a path is looked up, so the paths used by
// mode_box_pressed must follow any renaming here. A radio item names the first item of its group
// as its type, and that item must come earlier in the table. Several callbacks serve many rows and
// tell them apart by the action number alone.
const GtkItemFactoryEntry menu_items[] = {
    {(gchar *)"/_File", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/File/New", nullptr, (GtkItemFactoryCallback)unsaved_data_open, 0, nullptr, nullptr},
    {(gchar *)"/File/_Open...", (gchar *)"<control>O", (GtkItemFactoryCallback)unsaved_data_open, 1, nullptr,
     nullptr},
    {(gchar *)"/File/Open Recent", nullptr, nullptr, 0, nullptr, nullptr},
    {(gchar *)"/File/_Save", (gchar *)"<control>S", (GtkItemFactoryCallback)save_entry, 0, nullptr, nullptr},
    {(gchar *)"/File/Save As...", nullptr, (GtkItemFactoryCallback)save_entry, 1, nullptr, nullptr},
    {(gchar *)"/File/sep1", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/File/Import...", nullptr, (GtkItemFactoryCallback)import_select_cb, 0, nullptr, nullptr},
    {(gchar *)"/File/sep2", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/File/Quit", (gchar *)"<control>Q", (GtkItemFactoryCallback)unsaved_data, 0, nullptr, nullptr},
    {(gchar *)"/_Edit", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Edit/Undo", (gchar *)"<control>Z", (GtkItemFactoryCallback)call_undo, 0, nullptr, nullptr},
    {(gchar *)"/Edit/Redo", (gchar *)"<control>Y", (GtkItemFactoryCallback)call_redo, 0, nullptr, nullptr},
    {(gchar *)"/Edit/Cut", (gchar *)"<control>X", (GtkItemFactoryCallback)copy_cb, 1, nullptr, nullptr},
    {(gchar *)"/Edit/_Copy", (gchar *)"<control>C", (GtkItemFactoryCallback)copy_cb, 0, nullptr, nullptr},
    {(gchar *)"/Edit/Paste", (gchar *)"<control>V", (GtkItemFactoryCallback)copy_cb, 2, nullptr, nullptr},
    {(gchar *)"/Edit/Select _All", (gchar *)"<control>A", (GtkItemFactoryCallback)select_atoms_cb, 0, nullptr,
     nullptr},
    {(gchar *)"/Edit/Select _None", (gchar *)"<control>N", (GtkItemFactoryCallback)select_atoms_cb, 1,
     nullptr, nullptr},
    {(gchar *)"/Edit/_Inverse Selection", (gchar *)"<control>I", (GtkItemFactoryCallback)select_atoms_cb, 2,
     nullptr, nullptr},
    {(gchar *)"/Edit/Inverse Seg. Selection", nullptr, (GtkItemFactoryCallback)select_atoms_cb, 3, nullptr,
     nullptr},
    {(gchar *)"/_Build", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Build/Mode", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Build/Mode/Restricted", nullptr, (GtkItemFactoryCallback)build_mode_cb, 0,
     (gchar *)"<RadioItem>", nullptr},
    {(gchar *)"/Build/Mode/Unrestricted", nullptr, (GtkItemFactoryCallback)build_mode_cb, 1,
     (gchar *)"/Build/Mode/Restricted", nullptr},
    {(gchar *)"/Build/sp0", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Build/Center All", nullptr, (GtkItemFactoryCallback)center_cb, 0, nullptr, nullptr},
    {(gchar *)"/Build/Center Selection", nullptr, (GtkItemFactoryCallback)center_cb, 1, nullptr, nullptr},
    {(gchar *)"/Build/Face Front", nullptr, (GtkItemFactoryCallback)face_front_cb, 0, nullptr, nullptr},
    {(gchar *)"/Build/_Hydrogen Fill", (gchar *)"<control>H", (GtkItemFactoryCallback)hydrogen_fill_cb, 0,
     nullptr, nullptr},
    // tool windows
    {(gchar *)"/Build/sp1", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Build/Show Angle Presets", nullptr, (GtkItemFactoryCallback)rotation_toggle, 0,
     (gchar *)"<ToggleItem>", nullptr},
    {(gchar *)"/Build/Show Plane Shift", nullptr, (GtkItemFactoryCallback)plane_shift_toggle, 0,
     (gchar *)"<ToggleItem>", nullptr},
    {(gchar *)"/Build/sp2", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Build/Zoom Animation", nullptr, (GtkItemFactoryCallback)toggle_cb, 10,
     (gchar *)"<ToggleItem>", nullptr},
    {(gchar *)"/Build/Connect Animation", nullptr, (GtkItemFactoryCallback)toggle_cb, 11,
     (gchar *)"<ToggleItem>", nullptr},
    {(gchar *)"/Build/Chiral Animation", nullptr, (GtkItemFactoryCallback)toggle_cb, 12,
     (gchar *)"<ToggleItem>", nullptr},
    {(gchar *)"/Build/sp3", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Build/Auto Selection", nullptr, (GtkItemFactoryCallback)toggle_cb, 20,
     (gchar *)"<ToggleItem>", nullptr},
    {(gchar *)"/Build/Auto Torsion", nullptr, (GtkItemFactoryCallback)toggle_cb, 21, (gchar *)"<ToggleItem>",
     nullptr},
    {(gchar *)"/Build/Torsion Options", nullptr, (GtkItemFactoryCallback)torsion_options, 0, nullptr,
     nullptr},
    {(gchar *)"/_Optimize", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Optimize/Force Field", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Optimize/Force Field/Sybyl5.2", nullptr, (GtkItemFactoryCallback)optimizer_ffld_changed, 0,
     (gchar *)"<RadioItem>", nullptr},
    {(gchar *)"/Optimize/Force Field/Universal", nullptr, (GtkItemFactoryCallback)optimizer_ffld_changed, 1,
     (gchar *)"/Optimize/Force Field/Sybyl5.2", nullptr},
    {(gchar *)"/Optimize/Force Field/sp2", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Optimize/Force Field/Options", nullptr, (GtkItemFactoryCallback)force_field_options, 0,
     nullptr, nullptr},
    {(gchar *)"/Optimize/sp1", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Optimize/Check Atom Types", nullptr, (GtkItemFactoryCallback)ffldsym_toggle, 0,
     (gchar *)"<ToggleItem>", nullptr},
    {(gchar *)"/Optimize/Options", nullptr, (GtkItemFactoryCallback)optimize_options, 0, nullptr, nullptr},
    {(gchar *)"/Optimize/Constraints", nullptr, (GtkItemFactoryCallback)show_constraints, 0, nullptr,
     nullptr},
    {(gchar *)"/Optimize/sp2", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Optimize/Optimize", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Optimize/Optimize/Quick", nullptr, (GtkItemFactoryCallback)optimize_cb, 0, nullptr, nullptr},
    {(gchar *)"/Optimize/Optimize/Full", nullptr, (GtkItemFactoryCallback)call_full_optimizer, 0, nullptr,
     nullptr},
    {(gchar *)"/Symmetry", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Symmetry/Check Symmetry", nullptr, (GtkItemFactoryCallback)call_symmetrizer, 0, nullptr,
     nullptr},
    {(gchar *)"/Symmetry/Superimpose", nullptr, (GtkItemFactoryCallback)call_superimposer, 0, nullptr,
     nullptr},
    {(gchar *)"/Symmetry/sp3", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Symmetry/Options", nullptr, (GtkItemFactoryCallback)symmetry_options, 0, nullptr, nullptr},
    {(gchar *)"/_Display", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    // view modes
    {(gchar *)"/Display/View Mode", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Display/View Mode/Ball", nullptr, (GtkItemFactoryCallback)view_mode, 4,
     (gchar *)"<RadioItem>", nullptr},
    {(gchar *)"/Display/View Mode/CPK", nullptr, (GtkItemFactoryCallback)view_mode, 0,
     (gchar *)"/Display/View Mode/Ball", nullptr},
    {(gchar *)"/Display/View Mode/Ball&Stick", nullptr, (GtkItemFactoryCallback)view_mode, 2,
     (gchar *)"/Display/View Mode/Ball", nullptr},
    {(gchar *)"/Display/View Mode/Ball&StickII", nullptr, (GtkItemFactoryCallback)view_mode, 5,
     (gchar *)"/Display/View Mode/Ball", nullptr},
    {(gchar *)"/Display/View Mode/Ball&StickIII", nullptr, (GtkItemFactoryCallback)view_mode, 8,
     (gchar *)"/Display/View Mode/Ball", nullptr},
    {(gchar *)"/Display/View Mode/Tube", nullptr, (GtkItemFactoryCallback)view_mode, 3,
     (gchar *)"/Display/View Mode/Ball", nullptr},
    {(gchar *)"/Display/View Mode/TubeII", nullptr, (GtkItemFactoryCallback)view_mode, 7,
     (gchar *)"/Display/View Mode/Ball", nullptr},
    {(gchar *)"/Display/View Mode/Stick", nullptr, (GtkItemFactoryCallback)view_mode, 1,
     (gchar *)"/Display/View Mode/Ball", nullptr},
    {(gchar *)"/Display/View Mode/Skeleton", nullptr, (GtkItemFactoryCallback)view_mode, 6,
     (gchar *)"/Display/View Mode/Ball", nullptr},
    {(gchar *)"/Display/Labels", nullptr, (GtkItemFactoryCallback)toggle_cb, 0, (gchar *)"<ToggleItem>",
     nullptr},
    {(gchar *)"/Display/Coordinates", nullptr, (GtkItemFactoryCallback)toggle_cb, 1, (gchar *)"<ToggleItem>",
     nullptr},
    {(gchar *)"/Display/Hydrogen Hide", nullptr, (GtkItemFactoryCallback)toggle_cb, 2,
     (gchar *)"<ToggleItem>", nullptr},
    // options, capture and settings
    {(gchar *)"/Display/Options", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Display/Options/Background", nullptr, (GtkItemFactoryCallback)sel_color, 3, nullptr, nullptr},
    {(gchar *)"/Display/Options/Graphics", nullptr, (GtkItemFactoryCallback)graphics_opt_toggle, 0,
     (gchar *)"<ToggleItem>", nullptr},
    {(gchar *)"/Display/sp3", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Display/Capture", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Display/Capture/Screen Shot", nullptr, (GtkItemFactoryCallback)capture_image, 1, nullptr,
     nullptr},
    {(gchar *)"/Display/Capture/Movie", nullptr, (GtkItemFactoryCallback)movie_toggle, 0,
     (gchar *)"<ToggleItem>", nullptr},
    {(gchar *)"/Display/sp4", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Display/Save Settings", nullptr, (GtkItemFactoryCallback)save_settings, 0, nullptr, nullptr},
    {(gchar *)"/Calculation", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Calculation/New", nullptr, (GtkItemFactoryCallback)calculation_new_cb, 0, nullptr, nullptr},
    {(gchar *)"/Calculation/Browse", nullptr, (GtkItemFactoryCallback)import_select_inponly_wrapper, 0,
     nullptr, nullptr},
    {(gchar *)"/Calculation/sep1", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/_Window", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Window/Segment", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Window/Segment/Right", nullptr, (GtkItemFactoryCallback)seg_win_mode, 1,
     (gchar *)"<RadioItem>", nullptr},
    {(gchar *)"/Window/Segment/Left", nullptr, (GtkItemFactoryCallback)seg_win_mode, 0,
     (gchar *)"/Window/Segment/Right", nullptr},
    {(gchar *)"/Window/Segment/Hide", nullptr, (GtkItemFactoryCallback)seg_win_mode, 2,
     (gchar *)"/Window/Segment/Right", nullptr},
    {(gchar *)"/Window/Info", nullptr, (GtkItemFactoryCallback)info_win_toggle, 0, (gchar *)"<ToggleItem>",
     nullptr},
    {(gchar *)"/_Help", nullptr, nullptr, 0, (gchar *)"<LastBranch>", nullptr},
    {(gchar *)"/_Help/About", nullptr, (GtkItemFactoryCallback)about_cb, 0, nullptr, nullptr},
    {(gchar *)"/_Help/Contents", nullptr, (GtkItemFactoryCallback)help_cb, 0, nullptr, nullptr},
};

// The position in this list is the tool number: make_tool_bar passes the index to tool_toggled,
// which stores it as the current tool. The order must therefore follow the TOOL_ constants.
const char *const tool_names[22] = {"Default",
                                    "Zoom Box",
                                    "Info",
                                    "Add/Attach/Connect",
                                    "Move",
                                    "Select",
                                    "Hide Nonessential",
                                    "Bond Length",
                                    "Bond Angle",
                                    "Bond Torsion",
                                    "Rotate About a Bond",
                                    "Break Bond",
                                    "Change Chirality",
                                    "Fuse Bonds",
                                    "Center on Atom",
                                    "Reorient Selection",
                                    "Define Draw Plane",
                                    "Snap To Plane",
                                    "Replace",
                                    "Add Valence",
                                    "Delete Valence",
                                    "Bond Order"};

// Changing tools toggles two radio buttons, the one going up and the one going down, and only the
// one now active is acted on. The setting_tool flag lets the button be changed from code without
// choosing the tool again.
void tool_toggled(GtkToggleButton *button, gpointer id)
{
    GtkWidget *w = GTK_WIDGET(button);
    builder_win *b = win_of(w);
    if (!mol(b) || b->setting_tool || !gtk_toggle_button_get_active(button)) return;
    int tool = GPOINTER_TO_INT(id);
    build *bd = mol(b)->build;
    // Move and Select each stand for two tools behind one button. The mode kept in the build
    // record decides which: with move_mode 1 the Move button gives TOOL_MOVE_TO, and with
    // select_mode 1 the Select button gives TOOL_SELECT_SEGMENT.
    if (tool == TOOL_MOVE && bd->move_mode == 1) tool = TOOL_MOVE_TO;
    if (tool == TOOL_SELECT && bd->select_mode == 1) tool = TOOL_SELECT_SEGMENT;
    // Bonds picked for a fuse are dropped when the fuse tool is left. This compares the old tool
    // with the new one, so it has to come before bd->tool is overwritten.
    if (bd->tool == TOOL_FUSE && tool != TOOL_FUSE) clear_fuse_bonds(bd);
    if (tool == TOOL_CENTER_ATOM) deselect_info(mol(b));
    bd->tool = tool;
    set_status_message(b);
    changed(b, DOC_VIEW);
}

// Sends a top bar button to the menu callback that does the same work. The button is passed in
// place of the menu item because those callbacks use the widget only to find its window. The
// numbers are the ids listed in make_top_bar.
void top_clicked(GtkWidget *button, gpointer id)
{
    builder_win *b = win_of(button);
    if (!b) return;
    switch (GPOINTER_TO_INT(id)) {
        case 100:
            hydrogen_fill_cb(nullptr, 0, button);
            break;
        case 101:
            // Optimize is the exception among these buttons: it does not call a menu callback,
            // since the menu has separate entries for the quick and the full run.
            optimize_button_clicked(b);
            break;
        case 103:
            center_cb(nullptr, 0, button);
            break;
        case 104:
            select_atoms_cb(nullptr, 0, button);
            break;
        case 105:
            select_atoms_cb(nullptr, 1, button);
            break;
        case 106:
            face_front_cb(nullptr, 0, button);
            break;
        case 108:
            copy_cb(nullptr, 0, button);
            break;
        case 109:
            copy_cb(nullptr, 1, button);
            break;
        case 110:
            copy_cb(nullptr, 2, button);
            break;
        case 111:
            call_undo(nullptr, 0, button);
            break;
        case 112:
            call_redo(nullptr, 0, button);
            break;
        default:
            break;
    }
}

}  // namespace

// The unsaved-changes question: 1 to go on.
int unsaved_question(builder_win *b)
{
    // The caller must have checked that there is a molecule. With nothing modified the answer is 1
    // and no dialog appears.
    if (!mol(b)->build->modified) return 1;
    char text[400];
    std::snprintf(text, sizeof text, "Do you want to save changes to %s?", b->md.file_name);
    // Each button label is followed by the response it returns: -6 for cancel, -9 for going on
    // without saving and -8 for saving.
    int r = question_dialog_3b(b->window, text, "gtk-cancel", -6, "gtk-no", -9, "gtk-save", -8);
    if (r == -9) return 1;
    // Only the two explicit answers let the caller go on. Whatever else comes back counts as
    // cancel, so the work stays.
    if (r != -8) return 0;
    // The name "untitled" marks a molecule that has no file yet, so a place has to be chosen
    // first. Cancelling the chooser also cancels the command that asked.
    if (std::strcmp(b->md.file_name, "untitled") == 0) {
        char path[CONF_PATH] = "";
        char name[CONF_PATH] = "untitled.vlb";
        if (call_file_dialog(3, path, sizeof path, b->window, name) != FILE_DIALOG_ACCEPT) return 0;
        return builder_save_file(b->window, path) == 1;
    }
    // The answer is 1 only if the file was written. After a failed save the caller stops, and the
    // unsaved molecule is not replaced.
    return builder_save_file(b->window, b->md.file_name) == 1;
}

// Serves Save (action 0) and Save As (action 1). It is refused during an optimisation, when the
// molecule may hold a geometry from the middle of the run.
void save_entry(gpointer, guint action, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt) return;
    // Save writes straight to the known file. A molecule still called "untitled" falls through to
    // the chooser, as Save As does.
    if (action == 0 && std::strcmp(b->md.file_name, "untitled") != 0) {
        builder_save_file(b->window, b->md.file_name);
        return;
    }
    char path[CONF_PATH] = "";
    char name[CONF_PATH];
    // The chooser is offered the last part of the path: "runs/water.vlb" gives "water.vlb", and a
    // name without a slash is taken whole. An untitled molecule is offered as "untitled.vlb".
    const char *slash = std::strrchr(b->md.file_name, '/');
    g_strlcpy(name, slash ? slash + 1 : b->md.file_name, sizeof name);
    if (std::strcmp(name, "untitled") == 0) g_strlcpy(name, "untitled.vlb", sizeof name);
    if (call_file_dialog(3, path, sizeof path, b->window, name) != FILE_DIALOG_ACCEPT) return;
    builder_save_file(b->window, path);
}

// The elements the palette offers and its frame's label follow the build
// mode and the force field.
void element_sensitivity(builder_win *b)
{
    // These are indices into element_buttons, counted from 0, for the elements offered in the
    // Restricted mode with the Sybyl5.2 field. In the Unrestricted mode or with the Universal
    // field the list has no effect, because every button is on already.
    static const int sybyl_set[] = {0, 2, 5, 6, 7, 8, 10, 12, 15, 16, 18, 19, 34, 52};
    const int all = mol(b)->build->display->build_mode || mol(b)->ffld != 0;
    for (int e = 0; e < 103; ++e) {
        int on = all;
        // The comparison binds tighter than the assignment, so the loop turns the button on if its
        // index is anywhere in the set. With the restricted set, index 6 ends as 1 and index 9 as
        // 0.
        for (int k : sybyl_set) on |= k == e;
        if (b->element_buttons[e]) gtk_widget_set_sensitive(b->element_buttons[e], on);
    }
    char label[64];
    // The build mode takes precedence over the force field: in the Unrestricted mode the label
    // names no field at all.
    if (mol(b)->build->display->build_mode)
        g_strlcpy(label, "Unrestricted Bond Configuration", sizeof label);
    else
        std::snprintf(label, sizeof label, "%s Force Field Bond Configuration",
                      mol(b)->ffld ? "Universal" : "Sybyl5.2");
    if (b->palette_frame) gtk_frame_set_label(GTK_FRAME(b->palette_frame), label);
}

// Works on the factory that make_menu stored, so the menu must have been built first. Changing an
// item's state also runs its menu callback, which is what carries out the change; setting the
// state it already has does nothing, and a path that is not found is ignored.
void set_item(const char *path, int on)
{
    GtkWidget *item = gtk_item_factory_get_widget(builder_item_factory, path);
    if (item) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), on ? TRUE : FALSE);
}

// Presses on the mode boxes turn their mode over through the menu items.
gboolean mode_box_pressed(GtkWidget *box, GdkEventButton *, gpointer which)
{
    // No field is written here. The menu item is changed and its callback stores the new value, so
    // the menu, the stored option and the displays that follow it stay in step.
    builder_win *b = win_of(box);
    if (!mol(b)) return TRUE;
    const build_disp_opt *d = mol(b)->build->display;
    switch (GPOINTER_TO_INT(which)) {
        case 0:
            // A radio item can only be turned on, so the mode is turned over by switching on the
            // other item of the pair. The two toggles below are set to the opposite of their
            // stored value instead.
            set_item(d->build_mode ? "/Build/Mode/Restricted" : "/Build/Mode/Unrestricted", 1);
            break;
        case 1:
            set_item("/Build/Auto Torsion", !d->torsion_mode);
            break;
        case 2:
            set_item("/Build/Auto Selection", !d->selection_mode);
            break;
        case 3:
            set_item(mol(b)->ffld ? "/Optimize/Force Field/Sybyl5.2" : "/Optimize/Force Field/Universal", 1);
            break;
        default:
            break;
    }
    // TRUE ends the handling of the press here, so it does not travel on to the widgets around the
    // box.
    return TRUE;
}

// Needs b->window to exist already, since the accelerators and the factory are both attached to
// it. The menu bar that comes back still has to be packed by the caller.
GtkWidget *make_menu(builder_win *b)
{
    GtkAccelGroup *accel = gtk_accel_group_new();
    GtkItemFactory *f = gtk_item_factory_new(GTK_TYPE_MENU_BAR, "<main>", accel);
    gtk_item_factory_create_items(f, G_N_ELEMENTS(menu_items), (GtkItemFactoryEntry *)menu_items, b);
    gtk_window_add_accel_group(GTK_WINDOW(b->window), accel);
    // The window holds its own reference to the accelerator group by now, so the local one can be
    // given up.
    g_object_unref(accel);
    // set_item finds its items through this shared pointer, so it works on the menu that was built
    // last.
    builder_item_factory = f;
    // The factory goes with the window.
    g_object_set_data_full(G_OBJECT(b->window), velmol::object_key::item_factory, f, g_object_unref);
    return gtk_item_factory_get_widget(f, "<main>");
}

// Makes one button for each tool in a single radio group, so that just one tool is pressed in at a
// time. The buttons are kept by tool number for build_mode_cb, which turns some of them on and
// off.
GtkWidget *make_tool_bar(builder_win *b)
{
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    GSList *group = nullptr;
    for (int i = 0; i < 22; ++i) {
        GtkWidget *r = gtk_radio_button_new_with_label(group, tool_names[i]);
        // The group list changes with each button that joins, so it is fetched again before the
        // next one is made.
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(r));
        // Without the indicator a radio button looks like an ordinary push button that stays down.
        gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(r), FALSE);
        gtk_tooltips_set_tip(b->tips, r, tool_names[i], nullptr);
        gtk_box_pack_start(GTK_BOX(box), r, FALSE, FALSE, 0);
        b->tool_buttons[i] = r;
        // Tools of the Unrestricted mode and of the drawing plane start insensitive.
        if (i >= TOOL_SNAP_PLANE) gtk_widget_set_sensitive(r, FALSE);
        g_signal_connect(r, "toggled", G_CALLBACK(tool_toggled), GINT_TO_POINTER(i));
    }
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b->tool_buttons[0]), TRUE);
    return box;
}

GtkWidget *make_top_bar(builder_win *b)
{
    // The ids are those of the cases in top_clicked; one without a case there would give a button
    // that does nothing. The tip serves both as the button's label and as its tooltip.
    struct slot {
        int id;
        const char *tip;
    } slots[] = {// (Check Symmetry, slot 2, comes with its sensitivity from the
                 // window's parts: one button, not two)
                 {100, "Hydrogen Fill"}, {101, "Optimize"},   {104, "Select All"}, {105, "Select None"},
                 {103, "Center All"},    {106, "Face Front"}, {108, "Copy"},       {109, "Cut"},
                 {110, "Paste"},         {111, "Undo"},       {112, "Redo"}};
    GtkWidget *box = gtk_hbox_new(FALSE, 0);
    for (const slot &s : slots) {
        GtkWidget *button = gtk_button_new_with_label(s.tip);
        gtk_tooltips_set_tip(b->tips, button, s.tip, nullptr);
        gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
        g_signal_connect(button, "clicked", G_CALLBACK(top_clicked), GINT_TO_POINTER(s.id));
        // Undo and Redo are remembered in the window record so that their sensitivity can be
        // changed later.
        if (s.id == 111) b->undo_button = button;
        if (s.id == 112) b->redo_button = button;
    }
    // Both start insensitive. The two pointers are set by the loop above, so the slots must go on
    // containing ids 111 and 112.
    gtk_widget_set_sensitive(b->undo_button, FALSE);
    gtk_widget_set_sensitive(b->redo_button, FALSE);
    return box;
}

}  // namespace builder_gtk

}  // namespace velmol
