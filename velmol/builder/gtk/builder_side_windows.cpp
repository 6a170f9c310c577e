// The builder window's side windows: the angle presets of the measuring
// tools, the drawing plane's shift and the graphics options.
#include "velmol/builder/gtk/builder_ui_parts.h"

#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/builder/gtk/builder_ui.h"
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

// ------------------------------------------------------------ angle presets

const int preset_values[17] = {400, 0,    30,   45,   60,  90,  120, 135, 150,
                               180, -150, -135, -120, -90, -60, -45, -30};

// One handler serves all 17 radio buttons. value_p carries the button's own angle in degrees, so
// the button for 120 passes 120.0 to apply_angle_preset; the first button carries 400 instead and
// takes its target from its current label.
void rot_angle_changed(GtkToggleButton *button, gpointer value_p)
{
    // A radio group emits "toggled" both for the button that is released and for the one that is
    // chosen. Without this test a single click would also apply the angle of the button being
    // left.
    if (!gtk_toggle_button_get_active(button)) return;
    builder_win *b =
        static_cast<builder_win *>(g_object_get_data(G_OBJECT(button), velmol::object_key::builder));
    ui_parts *u = parts_of(b);
    bmodel *m = mol(b);
    // presets_setting is raised while show_angle_preset_window selects a button itself; such a
    // change must not turn any atoms.
    if (!u || !m || u->presets_setting) return;
    const int v = GPOINTER_TO_INT(value_p);
    double target = v;
    // 400 lies outside the presets' range and marks the first button. Labelled "Original", it goes
    // back to orig_angle; labelled "Unchanged", or with text that is no number, it does nothing.
    // Any other label is read as the angle itself, so "109.5" gives a target of 109.5.
    if (v == 400) {
        const char *label = gtk_button_get_label(GTK_BUTTON(button));
        if (label && std::strcmp(label, "Original") == 0)
            target = m->build->orig_angle;
        else if (!label || std::strcmp(label, "Unchanged") == 0 || !read_number(label, &target, NUM_PLAIN))
            return;
    }
    builder_edit::held once(b->edit);
    // When the preset is not applied, the first button keeps its label and no change is announced.
    if (!apply_angle_preset(m, target)) return;
    // Once a fixed preset has been applied, the first button becomes the way back to orig_angle.
    // Choosing the first button itself leaves its label alone.
    if (v != 400) gtk_button_set_label(GTK_BUTTON(u->preset_buttons[0]), "Original");
    // the preset puts the picks in order as well as turning the atoms
    changed(b, DOC_SELECTION);
}

// Returning TRUE keeps GTK from destroying the window. It is only hidden, so the pointers in
// ui_parts stay valid for the next show, and the menu's check mark is cleared to match.
gboolean presets_delete(GtkWidget *w, GdkEvent *, gpointer)
{
    set_check("/Build/Show Angle Presets", 0);
    gtk_widget_hide(w);
    return TRUE;
}

// Builds the window once and leaves it hidden. The caller must have a molecule, because its
// display options are written at the end. Button i belongs to preset_values[i], and
// show_angle_preset_window relies on that order.
void make_presets_window(builder_win *b, ui_parts *u)
{
    GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), "Rotation");
    gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
    gtk_window_set_transient_for(GTK_WINDOW(w), GTK_WINDOW(b->window));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(w), TRUE);
    attach_view_record(w, &b->md);
    g_object_set_data(G_OBJECT(w), velmol::object_key::glarea, b->area);
    GtkWidget *frame = gtk_frame_new("Presets (deg.)");
    gtk_container_add(GTK_CONTAINER(w), frame);
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(frame), box);
    GSList *group = nullptr;
    for (int i = 0; i < 17; ++i) {
        char label[16];
        if (i == 0)
            g_strlcpy(label, "Unchanged", sizeof label);
        else
            std::snprintf(label, sizeof label, "%d", preset_values[i]);
        GtkWidget *r = gtk_radio_button_new_with_label(group, label);
        // Each new button is put at the head of the group's list, so the group has to be fetched
        // again before the next button joins it.
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(r));
        g_object_set_data(G_OBJECT(r), velmol::object_key::builder, b);
        // GLib keeps its own copy of the key, so the local buffer may be reused on each pass. The
        // key stays "Unchanged" for the first button even after its label changes.
        g_object_set_data(G_OBJECT(w), label, r);
        gtk_box_pack_start(GTK_BOX(box), r, FALSE, FALSE, 0);
        g_signal_connect(r, "toggled", G_CALLBACK(rot_angle_changed), GINT_TO_POINTER(preset_values[i]));
        u->preset_buttons[i] = r;
    }
    g_object_set_data(G_OBJECT(w), velmol::object_key::cur_angle_rb, u->preset_buttons[0]);
    g_signal_connect(w, "delete-event", G_CALLBACK(presets_delete), nullptr);
    // Only the contents are shown here; the toplevel itself stays hidden until
    // show_angle_preset_window shows it.
    gtk_widget_show_all(frame);
    u->presets = w;
    mol(b)->build->display->angle_window = w;
}

}  // namespace

// The window appears only when both the argument and the angle_presets_on option ask for it;
// otherwise an existing window is hidden. It is created on the first real show and reused
// afterwards.
void show_angle_preset_window(builder_win *b, int show)
{
    ui_parts *u = parts_of(b);
    bmodel *m = mol(b);
    if (!u || !m) return;
    const build_disp_opt *d = m->build->display;
    if (!show || !d->angle_presets_on) {
        if (u->presets) {
            gtk_widget_hide(u->presets);
            // The way back to the original angle ends with the hiding: the first button does
            // nothing again until a preset is applied.
            gtk_button_set_label(GTK_BUTTON(u->preset_buttons[0]), "Unchanged");
        }
        return;
    }
    if (!u->presets) make_presets_window(b, u);
    // Selecting the first button can run rot_angle_changed, which would turn the atoms back if the
    // label still read "Original". The flag must therefore enclose the call.
    u->presets_setting = 1;
    set_toggle(u->preset_buttons[0], 1);
    u->presets_setting = 0;
    // A bond angle lies between 0 and 180 degrees: no negative presets.
    for (int i = 10; i < 17; ++i) {
        // Indices 10 to 16 hold -150 up to -30. They are shown again in the other case because the
        // same window serves both.
        if (m->build->preset_bond == -1)
            gtk_widget_hide(u->preset_buttons[i]);
        else
            gtk_widget_show(u->preset_buttons[i]);
    }
    svc_angle_update(b);
    gtk_widget_show(u->presets);
}

namespace {

// ------------------------------------------------------------ plane shift

void user_plane_shifted(GtkAdjustment *adj, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (!mol(b)) return;
    // The slider's value is handed over in angstrom, as the frame's title shows it.
    set_plane_shift(mol(b), gtk_adjustment_get_value(adj));
    redraw(b);
}

// Setting the adjustment emits "value-changed" only if its value differs. With the slider already
// at 0 user_plane_shifted would not run, so the shift is also set and redrawn directly.
void plane_shift_reset_clicked(GtkWidget *, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    ui_parts *u = parts_of(b);
    if (!u || !mol(b)) return;
    gtk_adjustment_set_value(u->shift_adj, 0.0);
    set_plane_shift(mol(b), 0.0);
    redraw(b);
}

// As with the presets, the window is hidden and kept, so shift_adj outlives a close.
gboolean shift_delete(GtkWidget *w, GdkEvent *, gpointer)
{
    set_check("/Build/Show Plane Shift", 0);
    gtk_widget_hide(w);
    return TRUE;
}

}  // namespace

void show_plane_shift_window(builder_win *b, int show)
{
    ui_parts *u = parts_of(b);
    bmodel *m = mol(b);
    if (!u || !m) return;
    build_disp_opt *d = m->build->display;
    if (!show || !d->plane_shift_on) {
        if (u->shift) gtk_widget_hide(u->shift);
        return;
    }
    if (!u->shift) {
        GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(w), "User Plane Shift");
        gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(w), -1, 250);
        gtk_window_set_transient_for(GTK_WINDOW(w), GTK_WINDOW(b->window));
        gtk_window_set_destroy_with_parent(GTK_WINDOW(w), TRUE);
        g_object_set_data(G_OBJECT(w), velmol::object_key::glarea, b->area);
        GtkWidget *frame = gtk_frame_new("Plane Shift (A)");
        gtk_container_add(GTK_CONTAINER(w), frame);
        GtkWidget *box = gtk_vbox_new(FALSE, 2);
        gtk_container_add(GTK_CONTAINER(frame), box);
        // plane_offset is converted from bohr to angstrom: an offset of 2.0 starts the slider at
        // about 1.058. The page size of 0 lets the slider reach the full upper limit of 10.
        u->shift_adj = GTK_ADJUSTMENT(gtk_adjustment_new(d->plane_offset * 0.52917706, -10, 10, 0.1, 1, 0));
        g_object_set_data(G_OBJECT(u->shift_adj), velmol::object_key::plane_shift, u->shift_adj);
        g_object_set_data(G_OBJECT(u->shift_adj), velmol::object_key::bmodel, m);
        g_object_set_data(G_OBJECT(u->shift_adj), velmol::object_key::glarea, b->area);
        GtkWidget *scale = gtk_vscale_new(u->shift_adj);
        gtk_scale_set_digits(GTK_SCALE(scale), 3);
        gtk_scale_set_value_pos(GTK_SCALE(scale), GTK_POS_BOTTOM);
        gtk_range_set_update_policy(GTK_RANGE(scale), GTK_UPDATE_CONTINUOUS);
        gtk_widget_set_size_request(scale, -1, 200);
        gtk_box_pack_start(GTK_BOX(box), scale, TRUE, TRUE, 0);
        g_signal_connect(u->shift_adj, "value-changed", G_CALLBACK(user_plane_shifted), b);
        GtkWidget *reset = gtk_button_new_with_label("  Reset  ");
        g_signal_connect(reset, "clicked", G_CALLBACK(plane_shift_reset_clicked), b);
        gtk_box_pack_start(GTK_BOX(box), reset, FALSE, FALSE, 0);
        g_signal_connect(w, "delete-event", G_CALLBACK(shift_delete), nullptr);
        gtk_widget_show_all(frame);
        u->shift = w;
        d->plane_shift_window = w;
    }
    gtk_widget_show(u->shift);
}

namespace {

// ------------------------------------------------------------ graphics options

void graphics_changed(GtkAdjustment *adj, gpointer which)
{
    // The signal's user data is taken by the slider's index, so the builder comes from the
    // adjustment's object data.
    builder_win *b =
        static_cast<builder_win *>(g_object_get_data(G_OBJECT(adj), velmol::object_key::builder));
    if (!mol(b)) return;
    // The adjustment holds a double; rounding rather than truncating turns 12.9999 into 13.
    store_graphics_option(mol(b), GPOINTER_TO_INT(which), (int)std::lround(gtk_adjustment_get_value(adj)));
    redraw(b);
}

gboolean graphics_delete(GtkWidget *w, GdkEvent *, gpointer)
{
    set_check("/Display/Options/Graphics", 0);
    gtk_widget_hide(w);
    return TRUE;
}

// Takes the same path as the window manager's close, so the menu's check mark is cleared here too.
// The event is unused there and may be null.
void graphics_close(GtkWidget *, gpointer w)
{
    graphics_delete(GTK_WIDGET(w), nullptr, nullptr);
}

}  // namespace

// Each call builds a new window and returns it hidden; keeping and showing it is up to the caller.
// The sliders start from the table's values, not from the molecule's options.
GtkWidget *make_graphics_window(builder_win *b)
{
    GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), "Graphics Options");
    gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
    gtk_widget_set_size_request(w, 250, -1);
    gtk_window_set_transient_for(GTK_WINDOW(w), GTK_WINDOW(b->window));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(w), TRUE);
    attach_view_record(w, &b->md);
    GtkWidget *frame = gtk_frame_new("Graphics Options");
    gtk_container_add(GTK_CONTAINER(w), frame);
    GtkWidget *box = gtk_vbox_new(FALSE, 2);
    gtk_container_add(GTK_CONTAINER(frame), box);
    // The row number is the option index that graphics_changed passes to store_graphics_option, so
    // the rows must keep this order: row 4, the perspective angle, runs from 1 to 99.
    static const struct {
        const char *label, *key;
        int start, lo, hi;
    } sliders[5] = {{"Free Spin Speed", "spin_speed_free", 10, 1, 99},
                    {"Sphere Quality", "sphere_quality", 26, 5, 50},
                    {"Cylinder Quality", "cylinder_quality", 13, 5, 50},
                    {"Rotation Quality", "rotation_quality", 13, 5, 50},
                    {"Perspective Angle", "persp_angle", 45, 1, 99}};
    for (int k = 0; k < 5; ++k) {
        gtk_box_pack_start(GTK_BOX(box), gtk_label_new(sliders[k].label), FALSE, FALSE, 0);
        GtkObject *adj = gtk_adjustment_new(sliders[k].start, sliders[k].lo, sliders[k].hi, 1, 1, 0);
        g_object_set_data(G_OBJECT(adj), velmol::object_key::builder, b);
        g_object_set_data(G_OBJECT(adj), velmol::object_key::glarea, b->area);
        GtkWidget *scale = gtk_hscale_new(GTK_ADJUSTMENT(adj));
        gtk_scale_set_digits(GTK_SCALE(scale), 0);
        gtk_scale_set_value_pos(GTK_SCALE(scale), GTK_POS_LEFT);
        gtk_range_set_update_policy(GTK_RANGE(scale), GTK_UPDATE_CONTINUOUS);
        // The window lets other code find the adjustment by its key but holds no reference; the
        // scale keeps the adjustment alive.
        g_object_set_data(G_OBJECT(w), sliders[k].key, adj);
        g_signal_connect(adj, "value-changed", G_CALLBACK(graphics_changed), GINT_TO_POINTER(k));
        gtk_box_pack_start(GTK_BOX(box), scale, FALSE, FALSE, 0);
    }
    GtkWidget *close = gtk_button_new_with_label("Close");
    g_signal_connect(close, "clicked", G_CALLBACK(graphics_close), w);
    gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
    g_signal_connect(w, "delete-event", G_CALLBACK(graphics_delete), nullptr);
    gtk_widget_show_all(frame);
    return w;
}

}  // namespace builder_gtk
}  // namespace velmol
