// The builder window's tool popups, toolbar toggles, info text, coordinate
// entries, Display menu items and option windows: GTK wiring over
// builder_views.h and the builder library. The angle-presets, plane-shift
// and graphics windows beside it are builder_side_windows.cpp.
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/builder/gtk/builder_ui.h"
#include "velmol/builder/gtk/builder_ui_parts.h"
#include "velmol/builder/gtk/builder_commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "util/numbers.h"
#include "velmol/builder/builder_views.h"
#include "velmol/render/trackball.h"
#include "velmol/core/config.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/builder/drawing_plane.h"
#include "velmol/core/gtk/file_chooser.h"
#include "velmol/core/message.h"
#include "velmol/builder/selection.h"
#include "velmol/builder/tool_actions.h"

namespace velmol {
namespace builder_gtk {

namespace {

// Runs as the destroy notify of the window's ui_parts data, so the record lives as long as that
// data stays on the window. The spin timer has to go first: idle_spin is handed the builder_win
// and would otherwise keep firing after the record is deleted.
void free_parts(gpointer p)
{
    ui_parts *u = static_cast<ui_parts *>(p);
    if (u->spin_timer) g_source_remove(u->spin_timer);
    delete u;
}

}  // namespace

// Gives null for a null window record and also before install_ui has put the record on the window.
// Callbacks can arrive in both states, which is why callers test the result before using it.
ui_parts *parts_of(builder_win *b)
{
    return b ? static_cast<ui_parts *>(g_object_get_data(G_OBJECT(b->window), velmol::object_key::ui_parts))
             : nullptr;
}

namespace {

// Null both when the item factory does not exist and when it has no widget under the path, so
// callers treat a missing menu entry as a normal case.
GtkWidget *menu_item(const char *path)
{
    return builder_item_factory ? gtk_item_factory_get_widget(builder_item_factory, path) : nullptr;
}

}  // namespace

// Changing the tick makes GTK activate the item, so the item's own command runs as if the user had
// chosen it. The toolbar relies on this to reach the menu commands. If the item already has the
// wanted state, GTK does nothing and no command runs.
void set_check(const char *path, int on)
{
    GtkWidget *item = menu_item(path);
    if (item && GTK_IS_CHECK_MENU_ITEM(item))
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), on ? TRUE : FALSE);
}

// Does nothing when the button already has the wanted state. That ends the round trip between menu
// and toolbar: a toggle ticks the menu item, the item's command sets the toggle again, and here
// the states are equal. The test on != 0 reduces flags such as 2 to 1 before comparing with GTK's
// 0 or 1.
void set_toggle(GtkWidget *t, int on)
{
    if (t && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(t)) != (on != 0))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(t), on ? TRUE : FALSE);
}

namespace {

// Gives 0 for a null widget or one that is not a check item, so callbacks reached from another
// kind of widget read it as switched off.
int item_active(GtkWidget *item)
{
    return item && GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
}

// The tip text itself is the key on the window, and builder_toolbar_widget looks widgets up by it.
// A second widget kept under the same text replaces the first in the lookup.
void keep_widget(builder_win *b, const char *tip, GtkWidget *w)
{
    g_object_set_data(G_OBJECT(b->window), tip, w);
    attach_view_record(w, &b->md);
}

// ------------------------------------------------------------ popups

const char *const popup_keys[POPUP_KINDS] = {"tlb_hide",       "tlb_select",   "tlb_select", "tlb_bond_rot",
                                             "tlb_bond_order", "tlb_optimize", "tlb_center", "tlb_facefront"};
// Indexed by popup kind, in step with popup_keys above, so a new kind needs its entry at the same
// place in both. The value -1 marks a popup whose choice is only stored, without choosing a tool.
const int popup_tools[POPUP_KINDS] = {TOOL_HIDE,       TOOL_MOVE, TOOL_SELECT, TOOL_ROTATE_BOND,
                                      TOOL_BOND_ORDER, -1,        -1,          -1};

// GTK activates the item switched off as well as the one chosen: only the
// chosen one acts. An item chosen again (no toggle) still chooses the tool.
void popup_changed(GtkMenuItem *menu_item_, gpointer kind_p)
{
    // The item carries its button under the kind's key and its value under a common one, both set
    // in make_popup. The window is found from the button.
    GtkCheckMenuItem *item = GTK_CHECK_MENU_ITEM(menu_item_);
    if (!gtk_check_menu_item_get_active(item)) return;
    const int kind = GPOINTER_TO_INT(kind_p);
    GtkWidget *button = GTK_WIDGET(g_object_get_data(G_OBJECT(item), popup_keys[kind]));
    builder_win *b = win_of(button);
    bmodel *m = mol(b);
    ui_parts *u = parts_of(b);
    // popups_setting is up while sync_popups ticks items to match the molecule. Without this test,
    // showing the stored choices would also switch tools.
    if (!m || !u || u->popups_setting) return;
    const int value = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), velmol::object_key::value));
    // The old choice has to be read before the store, because the next test compares the two. With
    // a preset bond set, a changed bond rotation choice selects atoms anew, while choosing the
    // same item again leaves the selection alone.
    const int old = popup_choice(m, kind);
    store_popup_choice(m, kind, value);
    if (kind == POPUP_BOND_ROTATION && m->build->preset_bond != -1 && old != value) select_atoms_kind(m, 3);
    if (popup_tools[kind] < 0) return;
    // The tool is chosen as by a click; a click on the tool already chosen
    // changes nothing, so the popup's tool is set here as well.
    if (GTK_WIDGET_IS_SENSITIVE(button)) gtk_button_clicked(GTK_BUTTON(button));
    // This must follow the click, since the button's own handler sets the tool as well and would
    // overwrite the popup's finer choice. A negative result leaves the tool the click chose.
    const int tool = popup_tool(kind, value);
    if (tool >= 0) m->build->tool = tool;
    set_status_message(b);
    redraw(b);
}

// Button 3 opens the menu, and TRUE stops the press there so that it does not also work the
// button. Other presses return FALSE and reach the button as usual.
gboolean popup_press(GtkWidget *, GdkEventButton *e, gpointer menu)
{
    if (e->button != 3) return FALSE;
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, e->button, e->time);
    return TRUE;
}

// GTK calls this when a popup is detached from its button; there is nothing to do at that moment.
void popup_detacher(GtkWidget *, GtkMenu *) {}

// Builds one radio menu for a button and opens it through popup_press. A null button is skipped,
// so install_ui can pass tools that the window does not have.
void make_popup(builder_win *b, GtkWidget *button, int kind)
{
    if (!button) return;
    int n = 0;
    const popup_item *items = popup_items(kind, &n);
    GtkWidget *menu = gtk_menu_new();
    GSList *group = nullptr;
    for (int i = 0; i < n; ++i) {
        GtkWidget *item = gtk_radio_menu_item_new_with_label(group, items[i].label);
        // The group is read again after each item, because GTK changes the head of the list when
        // an item joins. Passing the old head on would hand the next item a stale group.
        group = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(item));
        g_object_set_data(G_OBJECT(item), popup_keys[kind], button);
        g_object_set_data(G_OBJECT(item), velmol::object_key::value, GINT_TO_POINTER(items[i].value));
        // Connected after the item is created: GTK makes the first radio item of a group active at
        // creation, and that must not count as a choice.
        g_signal_connect(item, "activate", G_CALLBACK(popup_changed), GINT_TO_POINTER(kind));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show(item);
    }
    // sync_popups finds the menu through this array, while builder_popup_item finds it through the
    // data set on the button below.
    if (ui_parts *u = parts_of(b)) u->popups[kind] = menu;
    gtk_menu_attach_to_widget(GTK_MENU(menu), button, popup_detacher);
    g_object_set_data(G_OBJECT(button), velmol::object_key::popup_menu, menu);
    g_signal_connect(button, "button-press-event", G_CALLBACK(popup_press), menu);
}

// The popups show the choices of the molecule's records (a new molecule
// starts with the first item of each).
void sync_popups(builder_win *b)
{
    ui_parts *u = parts_of(b);
    if (!u || !mol(b)) return;
    // Ticking an item activates two items, the one switched on and the one switched off. The flag
    // stays up for the whole loop so that popup_changed ignores both.
    u->popups_setting = 1;
    for (int kind = 0; kind < POPUP_KINDS; ++kind) {
        // A kind has no menu when its button was missing in install_ui.
        if (!u->popups[kind]) continue;
        const int current = popup_choice(mol(b), kind);
        GList *kids = gtk_container_get_children(GTK_CONTAINER(u->popups[kind]));
        for (GList *l = kids; l; l = l->next)
            if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(l->data), velmol::object_key::value)) == current)
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(l->data), TRUE);
        // Frees only the list cells; the items still belong to the menu.
        g_list_free(kids);
    }
    u->popups_setting = 0;
}

// ------------------------------------------------------------ tools

// The steps of the lower toolbar's tools that act on entering or leaving
// them (the window's own handler sets the tool).
void tool_steps(GtkToggleButton *button, gpointer id_p)
{
    builder_win *b = win_of(GTK_WIDGET(button));
    bmodel *m = mol(b);
    // With setting_tool up, the buttons change state without the steps of entering or leaving a
    // tool.
    if (!m || b->setting_tool) return;
    const int id = GPOINTER_TO_INT(id_p);
    // The signal comes for the button released as well as for the one pressed. Cases that do not
    // test active therefore run on entering and again on leaving the tool.
    const int active = gtk_toggle_button_get_active(button);
    ui_parts *u = parts_of(b);
    switch (id) {
        case TOOL_INFO:
            // Entering the tool ticks the menu item, and that item's command shows the text.
            // Leaving it does not untick, so the text stays until it is switched off separately.
            if (active) set_check("/Window/Info", 1);
            break;
        case TOOL_REORIENT:
            // The remembered atom is dropped in both directions, so a new start never continues
            // from an old atom. Deselecting is left to the way out, and then only in selection
            // mode.
            m->build->orient_atom = -1;
            if (!active && m->build->display->selection_mode) auto_deselect(m);
            break;
        case TOOL_DRAW_PLANE:
            if (active) {
                // Defining a plane starts from no points. Switching the plane toggle off sends its
                // signal to top_toggled, which runs toggle_drawing_plane if a plane was on; the
                // old plane is thus switched off with its shift window. Snapping has to wait until
                // a plane exists again.
                reset_drawing_plane_points(m);
                if (u) set_toggle(u->plane_toggle, 0);
                if (b->tool_buttons[TOOL_SNAP_PLANE])
                    gtk_widget_set_sensitive(b->tool_buttons[TOOL_SNAP_PLANE], FALSE);
            }
            break;
        case TOOL_SNAP_PLANE:
            // Picked snap atoms are cleared on entering and on leaving, so a half-finished pick is
            // not carried over. The toggle is then matched to the plane's real state.
            reset_plane_snap_atoms(m);
            if (u) set_toggle(u->plane_toggle, m->build->display->plane_on);
            break;
        case TOOL_REPLACE:
            // Brings the notebook's first page forward; the window keeps the notebook as data, and
            // both its presence and its type are tested before use.
            if (GtkWidget *nb =
                    GTK_WIDGET(g_object_get_data(G_OBJECT(b->window), velmol::object_key::notebook)))
                if (GTK_IS_NOTEBOOK(nb)) gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), 0);
            break;
        case TOOL_ADD_VALENCE:
            if (active) {
                m->build->orient_atom = -1;
                select_atoms_kind(m, 1);
            }
            break;
        default:
            break;
    }
    redraw(b);
}

// ------------------------------------------------------------ drawing plane

void toggle_drawing_plane(builder_win *b, int mode, GtkWidget *button)
{
    bmodel *m = mol(b);
    if (!m) return;
    build_disp_opt *d = m->build->display;
    // Mode 2 switches the plane on whatever the button says, so a null button is allowed.
    // Otherwise the button's state decides, and no button means off.
    d->plane_on = (button && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) || mode == 2;
    double n[3];
    if (d->plane_on) {
        d->plane_shown = 1;
        // The normal in n is not used further; the call serves to tell whether the picked atoms
        // define a plane at all.
        if (drawing_plane_normal(m, n)) {
            update_plane_corners(m);
        } else {
            // Must be cleared before the button is set back. The button's signal enters
            // top_toggled, which compares the button with plane_on; as both are 0 by then, it does
            // not call this function a second time.
            d->plane_on = 0;
            if (button) set_toggle(button, 0);
            if (mode != 2)
                quick_message("Select three atoms to define a drawing plane.", "Drawing Plane", QM_INFO,
                              b->window);
            // Without a plane the user is taken to the tool that defines one, instead of being
            // left with a toggle that sprang back.
            builder_set_tool(b->window, TOOL_DRAW_PLANE);
        }
    } else {
        d->plane_shown = 0;
    }
    if (b->tool_buttons[TOOL_SNAP_PLANE])
        gtk_widget_set_sensitive(b->tool_buttons[TOOL_SNAP_PLANE], d->plane_on ? TRUE : FALSE);
    // plane_on is final here, so a signal sent by this toggle finds the same value in top_toggled
    // and goes no deeper. The snap button and the shift window are matched to the same final
    // value.
    if (ui_parts *u = parts_of(b)) set_toggle(u->plane_toggle, d->plane_on);
    show_plane_shift_window(b, d->plane_on);
    redraw(b);
}

// ------------------------------------------------------------ upper toolbar toggles

void top_toggled(GtkToggleButton *button, gpointer which_p)
{
    builder_win *b = win_of(GTK_WIDGET(button));
    if (!mol(b)) return;
    const int which = GPOINTER_TO_INT(which_p);
    const int on = gtk_toggle_button_get_active(button);
    // Indexed by the number given to top_toggle: 0 to 2 pick a path here, 3 is the info text and 4
    // the drawing plane. The first four only tick the menu item, whose command does the work. The
    // plane acts directly, and only if the button differs from plane_on, so toggles set from code
    // to match it start nothing.
    static const char *const paths[3] = {"/Display/Labels", "/Display/Coordinates", "/Display/Hydrogen Hide"};
    if (which < 3)
        set_check(paths[which], on);
    else if (which == 3)
        set_check("/Window/Info", on);
    else if (gtk_toggle_button_get_active(button) != (mol(b)->build->display->plane_on != 0))
        toggle_drawing_plane(b, 1, GTK_WIDGET(button));
}

// Check Symmetry runs the Symmetry menu's command; without that command the
// button stays insensitive.
void check_symmetry_clicked(GtkWidget *, gpointer)
{
    if (GtkWidget *item = menu_item("/Symmetry/Check Symmetry")) gtk_menu_item_activate(GTK_MENU_ITEM(item));
}

GtkWidget *top_toggle(builder_win *b, GtkWidget *box, const char *tip, int which)
{
    GtkWidget *t = gtk_toggle_button_new_with_label(tip);
    gtk_tooltips_set_tip(b->tips, t, tip, nullptr);
    gtk_box_pack_start(GTK_BOX(box), t, FALSE, FALSE, 0);
    keep_widget(b, tip, t);
    // The number travels as the signal's data and must match what top_toggled expects. A new
    // toggle starts off and is connected last, so building it runs no command.
    g_signal_connect(t, "toggled", G_CALLBACK(top_toggled), GINT_TO_POINTER(which));
    return t;
}

// ------------------------------------------------------------ info text

gboolean info_after_expose(GtkWidget *, GdkEventExpose *, gpointer data)
{
    // Runs with each redraw of the GL area, which keeps the visible text in step with the molecule
    // without separate calls. FALSE lets other handlers have the event.
    binfo_win_follow(static_cast<builder_win *>(data));
    return FALSE;
}

// ------------------------------------------------------------ services

void svc_info_update(void *data)
{
    // The services get the window record as untyped data, since the builder library that calls
    // them knows no GTK types. install_ui_services enters them in the table.
    binfo_win_update(static_cast<builder_win *>(data));
}

void svc_presets(void *data, int show)
{
    show_angle_preset_window(static_cast<builder_win *>(data), show);
}
// The release tail: the plane the Define Draw Plane tool completes is on, and
// the toolbar shows it.
void svc_shift(void *data, int show)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (!mol(b)) return;
    const int on = mol(b)->build->display->plane_on;
    if (b->tool_buttons[TOOL_SNAP_PLANE])
        gtk_widget_set_sensitive(b->tool_buttons[TOOL_SNAP_PLANE], on ? TRUE : FALSE);
    // plane_on was set before this call, so top_toggled sees button and plane agree and does not
    // switch the plane again.
    if (ui_parts *u = parts_of(b)) set_toggle(u->plane_toggle, on);
    show_plane_shift_window(b, show);
}

}  // namespace

// Shows the measured angle on the first button of the angle presets. It leaves quietly when that
// window does not exist or the molecule has nothing to measure.
void svc_angle_update(void *data)
{
    builder_win *b = static_cast<builder_win *>(data);
    ui_parts *u = parts_of(b);
    bmodel *m = mol(b);
    double deg;
    if (!u || !u->presets || !m || !preset_measure(m, &deg)) return;
    char label[32];
    // Two decimals in a field at least five wide: 109.5 gives "109.50", and 5 gives " 5.00" with a
    // leading blank.
    std::snprintf(label, sizeof label, "%5.2lf", deg);
    // Up while the button is relabelled and pressed, which marks the change as made by the program
    // and not by the user.
    u->presets_setting = 1;
    gtk_button_set_label(GTK_BUTTON(u->preset_buttons[0]), label);
    set_toggle(u->preset_buttons[0], 1);
    u->presets_setting = 0;
}

namespace {

void svc_readout(void *data, const char *x, const char *y, const char *z)
{
    // The texts arrive already formatted; this only puts them into the X, Y and Z entries,
    // skipping an entry that does not exist.
    ui_parts *u = parts_of(static_cast<builder_win *>(data));
    if (!u) return;
    const char *t[3] = {x, y, z};
    for (int k = 0; k < 3; ++k)
        if (u->entries[k]) gtk_entry_set_text(GTK_ENTRY(u->entries[k]), t[k]);
}

// The free spin a flick starts: the view turns about the flick's axis
// until a button-1 press clears free_spin (the press step does).
gboolean idle_spin(gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    ui_parts *u = parts_of(b);
    bmodel *m = mol(b);
    if (!u) return FALSE;
    if (!m || !m->build->display->free_spin) {
        // Returning FALSE makes GLib drop the timer, so its id has to be forgotten first. A stale
        // id would make free_parts remove a source that is gone, and svc_free_spin would take the
        // spin for still running.
        u->spin_timer = 0;
        g_object_set_data(G_OBJECT(b->window), velmol::object_key::tag_spin_free, nullptr);
        return FALSE;
    }
    build_disp_opt *d = m->build->display;
    // Only the first three numbers of spin_quat are used, as the axis. The turn per tick comes
    // from the speed setting instead of the flick: a speed of 100 gives sqrt(100) * 0.001 = 0.01.
    float axis[3] = {d->spin_quat[0], d->spin_quat[1], d->spin_quat[2]}, q[4];
    axis_to_quat(axis, (float)(std::sqrt((double)m->anim_opt->spin_speed_free) * 0.001), q);
    // The small turn is combined with the view's current rotation and written back in place, so
    // the ticks add up to a steady spin.
    add_quats(q, b->md.quat, b->md.quat);
    redraw(b);
    return TRUE;
}

void svc_free_spin(void *data, double x0, double y0, double x1, double y1)
{
    builder_win *b = static_cast<builder_win *>(data);
    ui_parts *u = parts_of(b);
    bmodel *m = mol(b);
    if (!u || !m) return;
    build_disp_opt *d = m->build->display;
    // The flick's two points become a rotation whose axis idle_spin follows.
    trackball(d->spin_quat, (float)x0, (float)y0, (float)x1, (float)y1);
    d->free_spin = 1;
    // A spin already running keeps its timer and takes the new axis at its next tick. Starting
    // another would turn the view twice as often and lose the first id.
    if (u->spin_timer) return;
    const int f = m->anim_opt->spin_speed_free;
    // Whole-number division gives 51 ms at speed 0, 6 ms at speed 9 and 1 ms from speed 50 up; the
    // added 1 keeps the interval above zero. The interval is fixed at the start, while idle_spin
    // reads the speed again at each tick for the angle.
    u->spin_timer = g_timeout_add((guint)(50 / (f + 1) + 1), idle_spin, b);
    // A copy of the timer's id on the window, cleared by idle_spin when the spin ends.
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::tag_spin_free,
                      GUINT_TO_POINTER(u->spin_timer));
}

// ------------------------------------------------------------ option windows

void vdwc_changed(GtkEditable *entry, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (!mol(b)) return;
    // The text goes to the molecule's display options as it is typed, so the window needs no OK
    // step and its Close button merely destroys it.
    typed_field_changed(GTK_WIDGET(entry), [b](const char *text, std::string *message) {
        return store_optimize_option(mol(b)->build->display, 4, text, message);
    });
}

// The first argument is the button that was clicked; the window to destroy comes as the signal's
// data.
void destroy_window(GtkWidget *, gpointer w)
{
    gtk_widget_destroy(GTK_WIDGET(w));
}

// ------------------------------------------------------------ capture

int save_image_dialog(builder_win *b, const char *default_name)
{
    // Asks until an image is written, which returns 1, or the file dialog is left without
    // accepting, which returns 0. A refused overwrite and a failed write both lead back to the
    // file dialog.
    char path[CONF_PATH];
    for (;;) {
        // A fresh writable copy for each round, so every dialog starts from the same suggested
        // name.
        char name[CONF_PATH];
        g_strlcpy(name, default_name, sizeof name);
        path[0] = 0;
        if (call_file_dialog(7, path, sizeof path, b->window, name) != FILE_DIALOG_ACCEPT) return 0;
        // Tests only that something exists under the path. Whether it can be written shows when
        // the capture is tried below.
        if (access(path, F_OK) == 0) {
            char q[CONF_PATH + 64];
            std::snprintf(q, sizeof q, "%s\n\nalready exists.  Qverwrite?", path);
            // Anything but the Overwrite answer, including closing the box, counts as no.
            if (question_dialog_2b(b->window, q, "gtk-cancel", GTK_RESPONSE_CANCEL, "Overwrite",
                                   GTK_RESPONSE_YES) != GTK_RESPONSE_YES)
                continue;
        }
        char text[CONF_PATH + 64];
        if (builder_capture_now(b->window, path)) {
            std::snprintf(text, sizeof text, "Image captured to file %s\n", path);
            quick_message(text, "Capture", QM_INFO, b->window);
            return 1;
        }
        std::snprintf(text, sizeof text, "Error writing to file %s\n", path);
        quick_message(text, "Capture", QM_ERROR, b->window);
    }
}

// Colour selection of the builder's background, shown at once in the view.
// Each dialog keeps the colour it opened with (its "saved_bg"), for Cancel.

void bg_changed(GtkColorSelection *sel, gpointer data)
{
    GdkColor c;
    gtk_color_selection_get_current_color(sel, &c);
    // GTK gives 16-bit channels and the configuration holds 0 to 1, so 65535 becomes 1.0 and 0
    // stays 0. The value is written while the user is still choosing, which is why bg_response has
    // to be able to put the old one back.
    program_config().builder_RGB[0] = c.red / 65535.0f;
    program_config().builder_RGB[1] = c.green / 65535.0f;
    program_config().builder_RGB[2] = c.blue / 65535.0f;
    redraw(static_cast<builder_win *>(data));
}

void bg_response(GtkDialog *dialog, gint response, gpointer data)
{
    // Owned by the dialog and freed with it, so the colours must be copied back before the dialog
    // is destroyed.
    const float *saved =
        static_cast<const float *>(g_object_get_data(G_OBJECT(dialog), velmol::object_key::saved_bg));
    // Closing the window counts like Cancel: every response except OK restores the colour from the
    // opening.
    if (response != GTK_RESPONSE_OK)
        for (int k = 0; k < 3; ++k) program_config().builder_RGB[k] = saved[k];
    gtk_widget_destroy(GTK_WIDGET(dialog));
    redraw(static_cast<builder_win *>(data));
}

}  // namespace

// ------------------------------------------------------------ part's API

void install_ui(builder_win *b, GtkWidget *vbox, GtkWidget *row)
{
    // Has to come first: make_popup stores its menus in this record, and the callbacks connected
    // below find it through parts_of. The window owns it from the next line on.
    ui_parts *u = new ui_parts;
    g_object_set_data_full(G_OBJECT(b->window), velmol::object_key::ui_parts, u, free_parts);
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::glarea, b->area);
    // The lower toolbar: every tool under its name, the steps of entering
    // and leaving tools, the five popups.
    for (int i = 0; i < 22; ++i) {
        // The index is passed to tool_steps, which compares it with the TOOL_ constants, so the
        // array must be ordered by them. Slots without a button are left out.
        GtkWidget *t = b->tool_buttons[i];
        if (!t) continue;
        // The button's label becomes its lookup key, so changing a label also changes the name by
        // which builder_toolbar_widget finds it.
        keep_widget(b, gtk_button_get_label(GTK_BUTTON(t)), t);
        g_signal_connect(t, "toggled", G_CALLBACK(tool_steps), GINT_TO_POINTER(i));
    }
    make_popup(b, b->tool_buttons[TOOL_MOVE], POPUP_MOVE);
    make_popup(b, b->tool_buttons[TOOL_SELECT], POPUP_SELECT);
    make_popup(b, b->tool_buttons[TOOL_HIDE], POPUP_HIDE);
    make_popup(b, b->tool_buttons[TOOL_ROTATE_BOND], POPUP_BOND_ROTATION);
    make_popup(b, b->tool_buttons[TOOL_BOND_ORDER], POPUP_BOND_ORDER);
    // The upper toolbar: its buttons under their labels, three popups, the
    // toggles at its end.
    GtkWidget *top = b->undo_button ? gtk_widget_get_parent(b->undo_button) : nullptr;
    // The upper toolbar is reached as the undo button's parent; without that button nothing is
    // added there.
    if (top) {
        GList *kids = gtk_container_get_children(GTK_CONTAINER(top));
        for (GList *l = kids; l; l = l->next) {
            GtkWidget *w = GTK_WIDGET(l->data);
            const char *label = GTK_IS_BUTTON(w) ? gtk_button_get_label(GTK_BUTTON(w)) : nullptr;
            // Separators and buttons without text have no name to be kept under.
            if (!label) continue;
            keep_widget(b, label, w);
            // These popups are matched by the exact label, so a renamed button would silently lose
            // its menu.
            if (std::strcmp(label, "Optimize") == 0) make_popup(b, w, POPUP_OPTIMIZE);
            if (std::strcmp(label, "Center All") == 0) make_popup(b, w, POPUP_CENTER);
            if (std::strcmp(label, "Face Front") == 0) make_popup(b, w, POPUP_FACEFRONT);
        }
        g_list_free(kids);
        GtkWidget *symm = gtk_button_new_with_label("Check Symmetry");
        gtk_tooltips_set_tip(b->tips, symm, "Check Symmetry", nullptr);
        gtk_box_pack_start(GTK_BOX(top), symm, FALSE, FALSE, 0);
        // Moves the button from the end to the third place, as positions count from 0.
        gtk_box_reorder_child(GTK_BOX(top), symm, 2);
        keep_widget(b, "Check Symmetry", symm);
        g_signal_connect(symm, "clicked", G_CALLBACK(check_symmetry_clicked), nullptr);
        GtkWidget *symm_item = menu_item("/Symmetry/Check Symmetry");
        // Read once, while the toolbar is built; a missing menu item leaves the button
        // insensitive.
        gtk_widget_set_sensitive(symm, symm_item && GTK_WIDGET_IS_SENSITIVE(symm_item));
        gtk_box_pack_start(GTK_BOX(top), gtk_vseparator_new(), FALSE, FALSE, 4);
        u->plane_toggle = top_toggle(b, top, "Drawing Plane", 4);
        u->display_toggles[0] = top_toggle(b, top, "Labels", 0);
        u->display_toggles[1] = top_toggle(b, top, "Coordinates", 1);
        u->display_toggles[2] = top_toggle(b, top, "Hydrogen Hide", 2);
        u->info_toggle = top_toggle(b, top, "Info Window", 3);
    }
    // The info text under the GL area, hidden until Window/Info; then the
    // coordinate entries.
    u->info_view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(u->info_view), FALSE);
    // An empty font setting falls back to a fixed-width font. GTK takes its own copy of the
    // description, so it is freed right after use.
    PangoFontDescription *font = pango_font_description_from_string(
        b->conf->info_font.empty() ? "monospace 9" : b->conf->info_font.c_str());
    gtk_widget_modify_font(u->info_view, font);
    pango_font_description_free(font);
    u->info_box = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(u->info_box), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(u->info_box), u->info_view);
    gtk_widget_set_size_request(u->info_box, -1, 80);
    // The view is shown by itself because the next line shuts the box out of gtk_widget_show_all
    // on the window, which then does not reach the view inside either. Without that line, showing
    // the window would also open the info text.
    gtk_widget_show(u->info_view);
    gtk_widget_set_no_show_all(u->info_box, TRUE);
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::info_text, u->info_view);
    gtk_box_pack_start(GTK_BOX(vbox), u->info_box, FALSE, FALSE, 0);
    GtkWidget *coords = gtk_hbox_new(FALSE, 0);
    static const char *const names[3] = {"  X:", "  Y:", "  Z:"};
    static const char *const keys[3] = {"Xentry", "Yentry", "Zentry"};
    for (int k = 0; k < 3; ++k) {
        gtk_box_pack_start(GTK_BOX(coords), gtk_label_new(names[k]), FALSE, FALSE, 0);
        u->entries[k] = gtk_entry_new();
        // GTK applies the limit to text set from code too, so svc_readout can show at most nine
        // characters, such as "-123.4567".
        gtk_entry_set_max_length(GTK_ENTRY(u->entries[k]), 9);
        gtk_widget_set_size_request(u->entries[k], 50, -1);
        gtk_entry_set_text(GTK_ENTRY(u->entries[k]), "0.0");
        gtk_box_pack_start(GTK_BOX(coords), u->entries[k], FALSE, FALSE, 0);
        // The entries are kept on the GL area, not on the window, under the names Xentry, Yentry
        // and Zentry.
        g_object_set_data(G_OBJECT(b->area), keys[k], u->entries[k]);
    }
    gtk_box_pack_start(GTK_BOX(vbox), coords, FALSE, FALSE, 0);
    // both right under the row of the GL area
    int pos = 0;
    // Counts the children before the GL row. If the row is at 1, the info box moves to 2 and the
    // coordinates to 3.
    GList *rows = gtk_container_get_children(GTK_CONTAINER(vbox));
    for (GList *l = rows; l; l = l->next, ++pos)
        if (l->data == row) break;
    g_list_free(rows);
    // The order of the two moves matters: the coordinates take the place after the info box, which
    // must already be in its own.
    gtk_box_reorder_child(GTK_BOX(vbox), u->info_box, pos + 1);
    gtk_box_reorder_child(GTK_BOX(vbox), coords, pos + 2);
    attach_view_record(b->area, &b->md);
    // Connected after the default handling, so the text is refreshed once the area's ordinary
    // handlers have run.
    g_signal_connect_after(b->area, "expose-event", G_CALLBACK(info_after_expose), b);
}

void install_ui_services(builder_win *b)
{
    // The table is filled before the test for a molecule, so a window that is still empty has its
    // services too.
    build_services &s = b->disp.services;
    s.info_update = svc_info_update;
    s.angle_update = svc_angle_update;
    s.readout = svc_readout;
    s.angle_presets_window = svc_presets;
    s.plane_shift_window = svc_shift;
    s.start_free_spin = svc_free_spin;
    binfo_win_update(b);
    // The menu's items follow the molecule's display choices.
    if (!mol(b)) return;
    build_disp_opt *d = mol(b)->build->display;
    // Modes run from 0 to 8; a stored value outside that, such as 9 or -1, becomes 5 before it is
    // used to look up a menu name.
    if (d->draw_mode < 0 || d->draw_mode > 8) d->draw_mode = 5;
    if (b->md.switches.mol_mode < 0 || b->md.switches.mol_mode > 8) b->md.switches.mol_mode = 5;
    // A negative index means that the mode has no menu entry, and then no item is ticked.
    int k = view_mode_index(d->draw_mode);
    if (k >= 0) set_check((std::string("/Display/View Mode/") + view_mode_names[k]).c_str(), 1);
    set_check("/Build/Show Angle Presets", d->angle_presets_on);
    set_check("/Build/Show Plane Shift", d->plane_shift_on);
    // Brings the popups in line with the molecule's stored choices, without the choices acting.
    sync_popups(b);
}

void binfo_win_update(builder_win *b)
{
    ui_parts *u = parts_of(b);
    // Does not ask whether the text is visible, so it can fill the view before the box is shown.
    if (!u || !u->info_view || !mol(b)) return;
    std::string text = binfo_text(mol(b));
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(u->info_view));
    gtk_text_buffer_set_text(buf, text.c_str(), (gint)text.size());
}

void binfo_win_follow(builder_win *b)
{
    ui_parts *u = parts_of(b);
    // The text is built anew on each call, so a hidden box skips the work that would otherwise
    // come with each redraw.
    if (u && u->info_box && GTK_WIDGET_VISIBLE(u->info_box)) binfo_win_update(b);
}

void display_toggle_synced(builder_win *b, int which, int on)
{
    ui_parts *u = parts_of(b);
    // The numbers are those of top_toggled: 0 Labels, 1 Coordinates, 2 Hydrogen Hide. Others are
    // ignored, which keeps the index inside the array.
    if (u && which >= 0 && which < 3) set_toggle(u->display_toggles[which], on);
}

void optimize_button_clicked(builder_win *b)
{
    if (!mol(b)) return;
    // With type 1 the button runs the full optimization through its menu item, so both ways share
    // one command. Other types open the optimizer window.
    if (mol(b)->build->display->opt_type == 1) {
        GtkWidget *full = menu_item("/Optimize/Optimize/Full");
        if (full)
            gtk_menu_item_activate(GTK_MENU_ITEM(full));
        else
            set_status(b, "The full optimization is not available.");
        return;
    }
    call_optimizer_window(b->window);
}

int face_axis_of(builder_win *b)
{
    // Without a molecule or its animation options the answer is 0.
    return mol(b) && mol(b)->anim_opt ? mol(b)->anim_opt->face_front : 0;
}

void view_mode(gpointer, guint mode, GtkWidget *item)
{
    builder_win *b = win_of(item);
    // Radio items also send their signal when switched off; acting on that one would store the
    // mode just left.
    if (!mol(b) || !item_active(item)) return;
    // The mode is kept twice, in the molecule's display record and in the window's switches, which
    // save_settings writes out. Both must change together.
    mol(b)->build->display->draw_mode = (int)mode;
    b->md.switches.mol_mode = (int)mode;
    redraw(b);
}

void info_win_toggle(gpointer, guint action, GtkWidget *w)
{
    builder_win *b = win_of(w);
    ui_parts *u = parts_of(b);
    if (!u || !mol(b)) return;
    // Action 1 from a toggle button is only passed on to the menu item, whose command comes back
    // here with the item as w. The state is thus changed in one place, whichever control was used.
    if (action == 1 && GTK_IS_TOGGLE_BUTTON(w)) {
        set_check("/Window/Info", gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)));
        return;
    }
    const int on = item_active(w);
    mol(b)->build->display->info_win_on = on;
    // Filled before the box appears, because binfo_win_follow leaves a hidden text alone and its
    // content may be old.
    if (on) binfo_win_update(b);
    gtk_widget_set_visible(u->info_box, on);
    // the text takes its height from the side frame, not from the screen
    fit_side_frame(b);
    // If the toolbar button already agrees, this does nothing; otherwise its signal ticks a menu
    // item that is already in that state, and the chain ends.
    set_toggle(u->info_toggle, on);
}

void capture_image(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    ui_parts *u = parts_of(b);
    if (!u) return;
    // The counter moves on only after an image was written, so a cancelled dialog offers the same
    // name next time.
    if (save_image_dialog(b, builder_capture_name(u->captures).c_str())) u->captures++;
}

void graphics_opt_toggle(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    ui_parts *u = parts_of(b);
    if (!u || !mol(b)) return;
    if (item_active(item)) {
        // Built at the first tick and kept afterwards. Unticking merely hides it, so ticking again
        // shows the same window.
        if (!u->graphics) u->graphics = make_graphics_window(b);
        mol(b)->build->display->graphics_window = u->graphics;
        gtk_widget_show(u->graphics);
    } else if (u->graphics) {
        gtk_widget_hide(u->graphics);
    }
}

void force_field_options(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (!mol(b)) return;
    GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), "Force Field Options");
    gtk_window_set_modal(GTK_WINDOW(w), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
    gtk_window_set_transient_for(GTK_WINDOW(w), GTK_WINDOW(b->window));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(w), TRUE);
    attach_view_record(w, &b->md);
    GtkWidget *frame = gtk_frame_new("Force Field Options");
    gtk_container_add(GTK_CONTAINER(w), frame);
    GtkWidget *box = gtk_vbox_new(FALSE, 4);
    gtk_container_set_border_width(GTK_CONTAINER(box), 6);
    gtk_container_add(GTK_CONTAINER(frame), box);
    GtkWidget *line = gtk_hbox_new(FALSE, 4);
    gtk_box_pack_start(GTK_BOX(line), gtk_label_new("van der Waals Cutoff:"), FALSE, FALSE, 0);
    GtkWidget *e = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(e), 7);
    gtk_widget_set_size_request(e, 50, -1);
    char text[32];
    // Six decimals are printed but the entry holds seven characters, so 8 is printed as "8.000000"
    // and shown as "8.00000".
    std::snprintf(text, sizeof text, "%lf", (double)mol(b)->build->display->opt_vdwc);
    gtk_entry_set_text(GTK_ENTRY(e), text);
    attach_view_record(e, &b->md);
    // Connected after the text is set, so filling in the stored value does not count as typing.
    connect_typed_field(e, G_CALLBACK(vdwc_changed), b);
    gtk_box_pack_start(GTK_BOX(line), e, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), line, FALSE, FALSE, 0);
    GtkWidget *close = gtk_button_new_with_label("  Close  ");
    g_signal_connect(close, "clicked", G_CALLBACK(destroy_window), w);
    gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
    gtk_widget_show_all(w);
}

void save_settings(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (!b) return;
    std::string in, out;
    // What the configuration code says on the way goes to standard error:
    // the one box below tells how the save went.
    message_collection diagnostics;
    // the switches saved are the window's, as its menus left them
    configuration settings = *b->conf;
    // Changed in a copy, so saving leaves the configuration in use as it was.
    settings.switches = b->md.switches;
    // Writing is tried only if the name was found; a negative result from either call ends in the
    // error box.
    int r = get_conf_name(&in);
    if (r >= 0) r = write_conf_file(settings, in.c_str(), &out);
    if (r >= 0) {
        std::string text = "Custom configuration written to file:\n\n" + out + "\n";
        quick_message(text.c_str(), "Configuration Settings", QM_INFO, b->window);
    } else {
        std::string text = "Cannot write custom configuration file:\n\n" + out + "\n";
        quick_message(text.c_str(), "Configuration Settings", QM_ERROR, b->window);
    }
}

void rotation_toggle(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    bmodel *m = mol(b);
    if (!m) return;
    const int on = item_active(item);
    // Stored for the molecule and in the window's switches, the latter being what save_settings
    // writes. The choice is kept even if the window cannot be shown yet.
    m->build->display->angle_presets_on = (unsigned char)on;
    b->md.switches.angle_presets = on;
    // The presets need a bond to turn: with both bond numbers at -1 the window stays hidden
    // although the item is ticked.
    show_angle_preset_window(
        b, on && (m->build->preset_bond != -1 || m->build->tool_slots.angle_bonds[1] != -1));
}

void plane_shift_toggle(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    bmodel *m = mol(b);
    if (!m) return;
    const int on = item_active(item);
    m->build->display->plane_shift_on = (unsigned char)on;
    b->md.switches.plane_shift = on;
    // The window also needs a plane. Ticked with no plane on, the choice is stored and
    // toggle_drawing_plane asks for the window once a plane is switched on.
    show_plane_shift_window(b, on && m->build->display->plane_on);
}

void sel_color(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (!b) return;
    GtkWidget *dialog = gtk_color_selection_dialog_new("Background Colour");
    // Each dialog gets its own copy, which the dialog frees, so bg_response can restore the colour
    // on Cancel.
    float *saved = g_new(float, 3);
    for (int k = 0; k < 3; ++k) saved[k] = b->conf->builder_RGB[k];
    g_object_set_data_full(G_OBJECT(dialog), velmol::object_key::saved_bg, saved, g_free);
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(b->window));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    GtkColorSelectionDialog *csd = GTK_COLOR_SELECTION_DIALOG(dialog);
    GtkWidget *sel = csd->colorsel;
    GdkColor c;
    c.pixel = 0;
    // Adding 0.5 rounds to the nearest step, since the cast cuts off: 0.5 gives 32768, and 1.0
    // gives 65535.5, cut to 65535.
    c.red = (guint16)(b->conf->builder_RGB[0] * 65535.0f + 0.5f);
    c.green = (guint16)(b->conf->builder_RGB[1] * 65535.0f + 0.5f);
    c.blue = (guint16)(b->conf->builder_RGB[2] * 65535.0f + 0.5f);
    // Set before the signal is connected, so opening the dialog does not write the rounded colour
    // back to the configuration.
    gtk_color_selection_set_current_color(GTK_COLOR_SELECTION(sel), &c);
    g_signal_connect(sel, "color-changed", G_CALLBACK(bg_changed), b);
    g_signal_connect(dialog, "response", G_CALLBACK(bg_response), b);
    // Shown without waiting for an answer; bg_response finishes the work when one comes.
    gtk_widget_show(dialog);
}

}  // namespace builder_gtk

using namespace builder_gtk;

GtkWidget *builder_popup_item(GtkWidget *window, const char *button_tip, const char *label)
{
    GtkWidget *button = builder_toolbar_widget(window, button_tip);
    // The menu is the one make_popup left on the button; a button without a popup gives null.
    GtkWidget *menu =
        button ? GTK_WIDGET(g_object_get_data(G_OBJECT(button), velmol::object_key::popup_menu)) : nullptr;
    if (!menu) return nullptr;
    GtkWidget *found = nullptr;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
    // Stops at the first item whose label text matches exactly, and gives null when none does. The
    // item stays owned by its menu.
    for (GList *l = kids; l && !found; l = l->next) {
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
        if (child && GTK_IS_LABEL(child) && std::strcmp(gtk_label_get_text(GTK_LABEL(child)), label) == 0)
            found = GTK_WIDGET(l->data);
    }
    g_list_free(kids);
    return found;
}

GtkWidget *builder_toolbar_widget(GtkWidget *window, const char *tip)
{
    builder_win *b = win_of(window);
    // Finds widgets by the text keep_widget stored them under; an unknown tip, a null tip or a
    // window without a record gives null.
    return b && tip ? static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(b->window), tip)) : nullptr;
}

std::string builder_info_text(GtkWidget *window)
{
    builder_win *b = win_of(window);
    ui_parts *u = parts_of(b);
    // An empty string stands both for an empty text and for a window without the view. While the
    // box is hidden the text can be older than the molecule, because redraws refresh it only when
    // visible.
    if (!u || !u->info_view) return "";
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(u->info_view));
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(buf, &s, &e);
    gchar *t = gtk_text_buffer_get_text(buf, &s, &e, FALSE);
    std::string r = t ? t : "";
    // GTK hands over a newly allocated string, so it is copied into the result and released here.
    g_free(t);
    return r;
}

GtkWidget *builder_presets_window(GtkWidget *window)
{
    ui_parts *u = parts_of(win_of(window));
    // Null until the window has been made, and also when there is no builder window.
    return u ? u->presets : nullptr;
}

GtkWidget *builder_plane_shift_window(GtkWidget *window)
{
    ui_parts *u = parts_of(win_of(window));
    return u ? u->shift : nullptr;
}

GtkWidget *builder_graphics_window(GtkWidget *window)
{
    ui_parts *u = parts_of(win_of(window));
    // Set once the graphics window was first opened and kept while it is hidden, so a result that
    // is not null does not mean it is on the screen.
    return u ? u->graphics : nullptr;
}

}  // namespace velmol
