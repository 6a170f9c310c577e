// The frequencies window: the mode list, the spectrum plot with its zoom,
// the spectrum kind, half width, standard limits and peaks, and the
// controls of the selected mode in the main view (distortion, Reverse,
// Vectors, the animation of the window's player, Distort).
#include "velmol/viewer/result_windows.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"

#include "velmol/viewer/viewer_window.h"

#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/config.h"
#include "velmol/viewer/results/freq_spectrum.h"
#include "velmol/viewer/results/graphs.h"
#include "velmol/viewer/info_window.h"

#include <cstdio>
#include <string>

namespace velmol {

using namespace velmol;

namespace {

// State of one frequencies window, on top of the frame shared by the spectrum windows. It is
// stored as object data on the toplevel, where win_of finds it, and is released through free_win.
// The widget pointers are borrowed from GTK.
struct freq_win : spectrum_window {
    freq_window_state state;
    GtkWidget *clist;
    GtkObject *half_adj;
    GtkWidget *distort_b, *distort_l, *distort_s;
    // Label and entry of each axis limit in turn: limit i has its label at 2 * i and its entry at
    // 2 * i + 1.
    GtkWidget *range_widgets[8];
};

disp_opt *opts(freq_win *f)
{
    return f->m->calc_data->disp_opt;
}

// Finds the record from a widget inside the window, for callbacks whose data argument is taken by
// something else. The result is null when the widget's toplevel carries no such record, so callers
// test it.
freq_win *win_of(GtkWidget *w)
{
    GtkWidget *top = w ? gtk_widget_get_toplevel(w) : nullptr;
    return top ? static_cast<freq_win *>(g_object_get_data(G_OBJECT(top), velmol::object_key::freq_win))
               : nullptr;
}

// For changes that touch both the molecule view and the plot. Handlers that affect just one of
// them announce that one flag instead, which spares the other a redraw.
void redraw_all(freq_win *f)
{
    announce_from(f->main_window, DOC_RESULTS | DOC_FREQ_PLOT);
}

// The button, its label and its slider act on the selected mode, so the three are switched
// together.
void set_distort_sensitive(freq_win *f, int on)
{
    gtk_widget_set_sensitive(f->distort_b, on);
    gtk_widget_set_sensitive(f->distort_l, on);
    gtk_widget_set_sensitive(f->distort_s, on);
}

// Called back by graph_area_draw with an empty sink to record into. It receives only the area,
// hence the lookup through win_of. Without a record the plot stays blank.
void fill_plot(graph_sink *s, GtkWidget *area, int W, int H)
{
    freq_win *f = win_of(area);
    if (f) freq_expose(s, f->m, W, H);
}

gboolean plot_expose(GtkWidget *area, GdkEventExpose *event, gpointer)
{
    return graph_area_draw(program_config(), area, event, fill_plot);
}

// Button 2 drags the zoom box, and its press and release both change what the plot shows. Button 1
// picks the mode under the pointer.
gboolean plot_button(GtkWidget *area, GdkEventButton *event, gpointer data)
{
    freq_win *f = static_cast<freq_win *>(data);
    int x = (int)event->x, y = (int)event->y, W = area->allocation.width, H = area->allocation.height;
    if (event->button == 2) {
        if (event->type == GDK_BUTTON_PRESS)
            freq_zoom_press(f->m, H, x, y);
        else if (event->type == GDK_BUTTON_RELEASE)
            freq_zoom_release(f->m, W, H, x, y);
        announce_from(f->main_window, DOC_FREQ_PLOT);
        return FALSE;
    }
    // A double click also delivers GDK_2BUTTON_PRESS, which is dropped here so that the pick runs
    // only for plain presses.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    int mode = freq_click(f->m, W, H, x, y);
    if (mode >= 0) {
        // Row 0 of the list is OFF, so mode 4 is row 5, the one labelled 5. Selecting the row
        // emits select_row, and list_selected then does the actual change of mode; nothing more is
        // needed here.
        gtk_clist_select_row(GTK_CLIST(f->clist), mode + 1, 0);
        gtk_clist_moveto(GTK_CLIST(f->clist), mode + 1, 0, 0.5, 0);
    }
    return TRUE;
}

gboolean plot_motion(GtkWidget *area, GdkEventMotion *event, gpointer data)
{
    freq_win *f = static_cast<freq_win *>(data);
    int x = (int)event->x, y = (int)event->y;
    GdkModifierType state = (GdkModifierType)event->state;
    // The area asks for motion hints, so a hint stands for possibly many moves. Asking for the
    // pointer yields the current position and also lets GDK send the next hint; without this call
    // the drag would stall.
    if (event->is_hint) gdk_window_get_pointer(event->window, &x, &y, &state);
    // Only a drag with button 2 held moves the zoom box. The state tested is the fresh one when
    // the event was a hint.
    if (!(state & GDK_BUTTON2_MASK)) return FALSE;
    freq_zoom_motion(f->m, area->allocation.height, x, y);
    announce_from(f->main_window, DOC_FREQ_PLOT);
    return TRUE;
}

// Runs for a user's click in the list and for the selection made by plot_button. The result of
// freq_list_selected decides whether the Distort controls can be used.
void list_selected(GtkCList *, gint row, gint, GdkEvent *, gpointer data)
{
    freq_win *f = static_cast<freq_win *>(data);
    set_distort_sensitive(f, freq_list_selected(f->m, row));
    redraw_all(f);
}

void kind_toggled(GtkWidget *button, gpointer data)
{
    freq_win *f = static_cast<freq_win *>(data);
    // Changing a radio group emits "toggled" twice, once for the button going off and once for the
    // one coming on. Only the latter carries the new kind.
    if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) return;
    std::string message;
    double hw = freq_kind_selected(
        &f->state, f->m, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), velmol::object_key::val)),
        &message);
    // A negative half width means the slider keeps its place. Otherwise a changed value runs
    // half_changed, which stores the width in the display options.
    if (hw >= 0) gtk_adjustment_set_value(GTK_ADJUSTMENT(f->half_adj), hw);
    if (!message.empty()) quick_message(message.c_str(), "Raman Spectrum", QM_INFO, f->window);
    redraw_all(f);
}

// The half width shapes only the plot, so the molecule view is not told.
void half_changed(GtkAdjustment *adj, gpointer data)
{
    freq_win *f = static_cast<freq_win *>(data);
    opts(f)->freq_half_width = (float)gtk_adjustment_get_value(adj);
    announce_from(f->main_window, DOC_FREQ_PLOT);
}

void zoom_out(GtkWidget *, gpointer data)
{
    freq_win *f = static_cast<freq_win *>(data);
    freq_zoom_out(f->m);
    announce_from(f->main_window, DOC_FREQ_PLOT);
}

// The check buttons that set one flag of the display options.
enum { FLAG_ARROWS, FLAG_REVERSE, FLAG_SQM, FLAG_STANDARD, FLAG_PEAKS };

// The data argument holds the FLAG_ number instead of the record, so one handler serves all the
// check buttons made by check(). The flags affect the view, the plot or both, and redraw_all
// covers every case.
void flag_toggled(GtkWidget *button, gpointer data)
{
    freq_win *f = win_of(button);
    if (!f) return;
    disp_opt *d = opts(f);
    int on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) ? 1 : 0;
    switch (GPOINTER_TO_INT(data)) {
        case FLAG_ARROWS:
            d->arrows_on = on;
            break;
        case FLAG_REVERSE:
            d->vib_reverse = on;
            break;
        case FLAG_SQM:
            d->sqm_modes = on;
            break;
        case FLAG_STANDARD:
            d->freq_standard = on;
            // The limits can be edited only while the standard axes are on; labels and entries go
            // grey together.
            for (GtkWidget *w : f->range_widgets) gtk_widget_set_sensitive(w, on);
            break;
        case FLAG_PEAKS:
            d->freq_peaks = on;
            break;
    }
    redraw_all(f);
}

// The button only starts or stops the vibration track of the main window's player, which may be
// absent. The frames themselves are the player's work.
void anim_toggled(GtkWidget *button, gpointer data)
{
    freq_win *f = static_cast<freq_win *>(data);
    result_player *p = viewer_player(f->main_window);
    if (p) player_set_play(p, PLAY_VIB, gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) ? 1 : 0);
}

// The counterpart of half_changed: the distortion moves atoms in the main view and leaves the
// spectrum alone, so only the results are announced.
void distort_changed(GtkAdjustment *adj, gpointer data)
{
    freq_win *f = static_cast<freq_win *>(data);
    opts(f)->distortion = (float)gtk_adjustment_get_value(adj);
    announce_from(f->main_window, DOC_RESULTS);
}

void distort_pressed(GtkWidget *, gpointer data)
{
    freq_win *f = static_cast<freq_win *>(data);
    std::string message;
    // On failure distort_start has filled in the reason, which is shown over this window.
    if (!distort_start(program_config(), f->m, &message))
        quick_message(message.c_str(), "Distort", QM_ERROR, f->window);
}

// The data argument is the index of the limit, 0 and 1 for the frequency range, 2 and 3 for the
// intensity range, in the order create_freq_window builds the entries.
void range_changed(GtkEditable *entry, gpointer which)
{
    freq_win *f = win_of(GTK_WIDGET(entry));
    if (!f) return;
    // a refused text puts the axis end from before the edit back in force
    typed_field_changed(GTK_WIDGET(entry), [f, which](const char *text, std::string *message) {
        return freq_axis_entry_changed(f->m, GPOINTER_TO_INT(which), text, message);
    });
    announce_from(f->main_window, DOC_FREQ_PLOT);
}

// The start state is set before the handler is connected, so building the window neither writes a
// flag nor triggers a redraw.
GtkWidget *check(GtkWidget *box, const char *label, int flag, int on)
{
    GtkWidget *b = gtk_check_button_new_with_label(label);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), on);
    g_signal_connect(b, "toggled", G_CALLBACK(flag_toggled), GINT_TO_POINTER(flag));
    gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 0);
    return b;
}

GtkWidget *slider(GtkObject *adj, int digits)
{
    GtkWidget *s = gtk_hscale_new(GTK_ADJUSTMENT(adj));
    gtk_scale_set_digits(GTK_SCALE(s), digits);
    gtk_scale_set_value_pos(GTK_SCALE(s), GTK_POS_LEFT);
    gtk_range_set_update_policy(GTK_RANGE(s), GTK_UPDATE_CONTINUOUS);
    return s;
}

void free_win(gpointer p)
{
    delete static_cast<freq_win *>(p);
}

}  // namespace

namespace {

// Builds the window's contents inside the common spectrum frame and returns the toplevel, or null
// if the frame could not be made. Each control starts with its value before its signal is
// connected, so no handler runs on a half-built window. Widgets that other code looks up are
// stored on the toplevel under their keys.
GtkWidget *create_freq_window(model_data *md, GtkWidget *main_window)
{
    model *m = md->model;
    calc_data *c = m->calc_data;
    freq_win *f = new freq_win();
    if (!spectrum_window_frame(*f, f, velmol::object_key::freq_win, free_win, "Vibrational Frequencies", md,
                               main_window, STALE_FREQ_PLOT, velmol::object_key::freq_glarea,
                               {G_CALLBACK(plot_expose), G_CALLBACK(plot_button), G_CALLBACK(plot_motion)}))
        return nullptr;
    // Has to precede the kind buttons' use, since kind_toggled passes this state on with each
    // change of kind.
    freq_window_state_init(&f->state);
    GtkWidget *w = f->window, *hbox = f->hbox, *left = f->left;

    // row 1: kind, Zoom Out, half width
    GtkWidget *row = gtk_hbox_new(FALSE, 4);
    gtk_box_pack_start(GTK_BOX(left), row, FALSE, FALSE, 0);
    static const char *const kinds[3] = {"Infrared", "Raman", "VCD"};
    GSList *group = nullptr;
    for (int i = 0; i < 3; i++) {
        GtkWidget *b = gtk_radio_button_new_with_label(group, kinds[i]);
        // The group list changes with each button added and must be fetched again for the next
        // one. The first button of a group starts active, so the window opens on Infrared.
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
        g_object_set_data(G_OBJECT(b), velmol::object_key::val, GINT_TO_POINTER(i));
        // Raman and VCD can be chosen only if the calculation holds those intensities; Infrared is
        // left enabled in any case.
        if (i == 1) gtk_widget_set_sensitive(b, c->has_raman != 0);
        if (i == 2) gtk_widget_set_sensitive(b, c->has_vcd != 0);
        g_signal_connect(b, "toggled", G_CALLBACK(kind_toggled), f);
        gtk_box_pack_start(GTK_BOX(row), b, FALSE, FALSE, 0);
    }
    GtkWidget *zoom = gtk_button_new_with_label("  Zoom Out  ");
    g_signal_connect(zoom, "clicked", G_CALLBACK(zoom_out), f);
    g_object_set_data(G_OBJECT(w), velmol::object_key::zoom_out_button, zoom);
    gtk_box_pack_start(GTK_BOX(row), zoom, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("halfwidth:"), FALSE, FALSE, 0);
    double upper = 0;
    double hw = freq_init_half_width(m, &upper);
    // The step is a 500th of the range: an upper end of 50 gives steps of 0.1. The page size is 0,
    // so the slider can reach the upper end itself.
    f->half_adj = gtk_adjustment_new(hw, 0, upper, upper * 0.002, 0, 0);
    g_signal_connect(f->half_adj, "value_changed", G_CALLBACK(half_changed), f);
    gtk_box_pack_start(GTK_BOX(row), slider(f->half_adj, 2), TRUE, TRUE, 0);
    g_object_set_data(G_OBJECT(w), velmol::object_key::freq_adj, f->half_adj);

    // row 2: the selected mode in the main view
    row = gtk_hbox_new(FALSE, 4);
    gtk_box_pack_start(GTK_BOX(left), row, FALSE, FALSE, 0);
    check(row, "Vectors", FLAG_ARROWS, 0);
    check(row, "Reverse", FLAG_REVERSE, 0);
    GtkWidget *anim = gtk_check_button_new_with_label("Animate");
    g_signal_connect(anim, "toggled", G_CALLBACK(anim_toggled), f);
    gtk_box_pack_start(GTK_BOX(row), anim, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(w), velmol::object_key::anim_button, anim);
    f->distort_b = gtk_button_new_with_label("  Distort  ");
    g_signal_connect(f->distort_b, "clicked", G_CALLBACK(distort_pressed), f);
    gtk_box_pack_start(GTK_BOX(row), f->distort_b, FALSE, FALSE, 0);
    f->distort_l = gtk_label_new("D. factor:");
    gtk_box_pack_start(GTK_BOX(row), f->distort_l, FALSE, FALSE, 0);
    // The factor runs from 0, no distortion, to 1 in steps of 0.001, finer than the two digits the
    // slider prints.
    GtkObject *dadj = gtk_adjustment_new(0, 0, 1, 0.001, 0, 0);
    g_signal_connect(dadj, "value_changed", G_CALLBACK(distort_changed), f);
    f->distort_s = slider(dadj, 2);
    gtk_box_pack_start(GTK_BOX(row), f->distort_s, TRUE, TRUE, 0);
    // No mode is selected yet; list_selected enables these once a row is chosen.
    set_distort_sensitive(f, 0);
    g_object_set_data(G_OBJECT(w), velmol::object_key::distort_b, f->distort_b);
    g_object_set_data(G_OBJECT(w), velmol::object_key::distort_l, f->distort_l);
    g_object_set_data(G_OBJECT(w), velmol::object_key::distort_hscale, f->distort_s);
    GtkWidget *sqm = check(row, "SQM", FLAG_SQM, 0);
    // The switch is offered only when the calculation has SQM modes.
    gtk_widget_set_sensitive(sqm, c->nr_sqm_vib > 0);

    // row 3: standard limits, peaks
    row = gtk_hbox_new(FALSE, 4);
    gtk_box_pack_start(GTK_BOX(left), row, FALSE, FALSE, 0);
    GtkWidget *standard = check(row, "Standardize", FLAG_STANDARD, 0);
    g_object_set_data(G_OBJECT(w), velmol::object_key::standardize_button, standard);
    static const char *const range_labels[4] = {"Freq.  Min:", "Max:", "Inten.  Min:", "Max:"};
    static const char *const texts[4] = {"0.0", "3500", "0.0", "500.0"};
    static const char *const keys[4] = {"freq_start", "freq_end", "intens_start", "intens_end"};
    // One label and one entry per limit. They start grey to match Standardize, which starts off;
    // flag_toggled enables them through range_widgets.
    for (int i = 0; i < 4; i++) {
        GtkWidget *l = gtk_label_new(range_labels[i]);
        GtkWidget *e = gtk_entry_new();
        gtk_entry_set_max_length(GTK_ENTRY(e), 10);
        gtk_widget_set_size_request(e, 50, -1);
        gtk_entry_set_text(GTK_ENTRY(e), texts[i]);
        // Connected after the default text is in place, so filling the entry is not taken for an
        // edit by the user.
        connect_typed_field(e, G_CALLBACK(range_changed), GINT_TO_POINTER(i));
        gtk_box_pack_start(GTK_BOX(row), l, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), e, FALSE, FALSE, 0);
        g_object_set_data(G_OBJECT(w), keys[i], e);
        f->range_widgets[2 * i] = l;
        f->range_widgets[2 * i + 1] = e;
        gtk_widget_set_sensitive(l, FALSE);
        gtk_widget_set_sensitive(e, FALSE);
    }
    // Peaks takes its start state from the display options, whereas the other check buttons begin
    // switched off.
    check(row, "Peaks", FLAG_PEAKS, m->calc_data->disp_opt->freq_peaks);

    // the mode list
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // No horizontal scroll bar: the list is as wide as its single column needs, and only its
    // length varies.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gchar *titles[1] = {(gchar *)"Freq. #"};
    f->clist = gtk_clist_new_with_titles(1, titles);
    gtk_clist_column_titles_passive(GTK_CLIST(f->clist));
    gtk_clist_set_column_width(GTK_CLIST(f->clist), 0, 25);
    gchar *off[1] = {(gchar *)"OFF"};
    // This row must come first. It shifts the modes down by one, so mode i sits in row i + 1, as
    // plot_button assumes.
    gtk_clist_append(GTK_CLIST(f->clist), off);
    for (int i = 0; i < c->nr_vib; i++) {
        char text[32];
        std::snprintf(text, sizeof text, " %d ", i + 1);
        gchar *t[1] = {text};
        // The list copies the text, so the buffer on the stack can be reused for the next row.
        gtk_clist_append(GTK_CLIST(f->clist), t);
    }
    g_signal_connect(f->clist, "select_row", G_CALLBACK(list_selected), f);
    gtk_container_add(GTK_CONTAINER(scrolled), f->clist);
    gtk_widget_set_size_request(scrolled, 70, -1);
    gtk_box_pack_start(GTK_BOX(hbox), scrolled, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(w), velmol::object_key::freq_list, f->clist);

    create_popup_capture_menu(f->plot);
    // Shows the contents but not the toplevel, whose showing is left to the caller.
    gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(w)));
    return w;
}

// Called when the window is shown and when it is hidden. Hiding drops the selected mode and brings
// the controls back to their state without one; w may be null then. Either way the results are
// announced.
void freq_window_shown(const result_window &, GtkWidget *main_window, model_data *md, GtkWidget *w, int on)
{
    if (!on) {
        // the mode is gone with the window: Distort cannot act on it
        freq_window_hidden(md->model);
        freq_win *f =
            w ? static_cast<freq_win *>(g_object_get_data(G_OBJECT(w), velmol::object_key::freq_win))
              : nullptr;
        if (f) {
            // Unselecting emits unselect_row and not select_row, so list_selected does not run,
            // and the Distort controls have to be switched off by hand.
            set_distort_sensitive(f, 0);
            // no row stays highlighted for a mode that is not shown
            gtk_clist_unselect_all(GTK_CLIST(f->clist));
        }
    }
    // no mode shown any more: the picks' coordinates are the molecule's again
    announce_from(main_window, DOC_RESULTS);
}

}  // namespace

// The entry that describes this window to the code handling all result windows: menu path, toolbar
// data, the test that the calculation has vibrations, the option fields for the on flag and the
// window, the capture names, the player track and the two functions above. The initialisers are
// positional, so their order must follow the fields of result_window.
result_window freq_window_row()
{
    return {"/Window/Vib. Frequencies",
            {118, "Vibrational Frequencies", GTK_STOCK_REFRESH},
            [](const model &, const calc_data &c) { return c.nr_vib != 0 ? 1 : 0; },
            &disp_opt::freq_win_on,
            &disp_opt::freq_window,
            {object_key::freq_glarea, "freq_capture"},
            PLAY_VIB,
            create_freq_window,
            freq_window_shown,
            nullptr,
            nullptr};
}

}  // namespace velmol
