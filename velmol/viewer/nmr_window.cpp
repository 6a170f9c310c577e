// The NMR window: the atom list, the spectrum of the selected atom's
// element with its zoom and click, the range and reference entries, the
// reference kinds and the half width.
#include "velmol/viewer/result_windows.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"

#include "velmol/viewer/viewer_window.h"

#include "velmol/core/config.h"
#include "velmol/core/gtk/dialogs.h"

#include "velmol/viewer/results/graphs.h"
#include "velmol/viewer/info_window.h"
#include "velmol/viewer/results/nmr_spectrum.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace velmol {

using namespace velmol;

namespace {

// Builds the NMR window and joins its atom list, plot, range, reference and half width controls to
// the model's spectrum settings. One nmr_win hangs on the top-level window as object data, and
// handlers get it as callback data or through win_of. A handler changes the model through the nmr_
// functions, rewrites the entries that depend on the change and announces DOC_NMR_PLOT, while
// drawing is done from the expose handler. A click on the plot selects a list row, so clicks and
// list choices share list_selected. The writing counter tells range_changed that a text comes from
// the window and not from typing.
struct nmr_win : spectrum_window {
    // Carried from one list selection to the next by nmr_list_selected.
    nmr_window_state state;
    // range[0] is the start and range[1] the end, the same index that range_changed receives as
    // its data.
    GtkWidget *clist, *range[2], *ref, *user_b;
    GtkObject *hw_adj;
    int writing;  // entries being rewritten by the window itself
};

// Null for a null widget or one whose top-level window carries no nmr_win. The handlers that use
// it test for that.
nmr_win *win_of(GtkWidget *w)
{
    GtkWidget *top = w ? gtk_widget_get_toplevel(w) : nullptr;
    return top ? static_cast<nmr_win *>(g_object_get_data(G_OBJECT(top), velmol::object_key::nmr_win))
               : nullptr;
}

void set_entry(nmr_win *n, GtkWidget *e, const std::string &text)
{
    // gtk_entry_set_text runs the entry's change handlers before it returns, so the counter must
    // be up around it. range_changed honours the counter, ref_changed does not.
    n->writing++;
    gtk_entry_set_text(GTK_ENTRY(e), text.c_str());
    n->writing--;
    typed_field_written(e);
}

// The range entries show the shown range relative to the reference.
void rewrite_ranges(nmr_win *n)
{
    // Both texts are made before either entry is written, so a handler run by the first write
    // cannot affect the second text.
    std::string t[2];
    nmr_rewrite_range_entries(n->m, t);
    for (int i = 0; i < 2; i++) set_entry(n, n->range[i], t[i]);
}

void fill_plot(graph_sink *s, GtkWidget *area, int W, int H)
{
    nmr_win *n = win_of(area);
    if (n) nmr_expose(s, n->m, W, H);
}

gboolean plot_expose(GtkWidget *area, GdkEventExpose *event, gpointer)
{
    return graph_area_draw(program_config(), area, event, fill_plot);
}

// The row goes on as it is: row 0 is "OFF" and atom i sits in row i + 1. nmr_list_selected decides
// what changes, and r says which controls must follow.
void list_selected(GtkCList *, gint row, gint, GdkEvent *, gpointer data)
{
    nmr_win *n = static_cast<nmr_win *>(data);
    nmr_selection_result r;
    nmr_list_selected(&n->state, n->m, row, &r);
    if (r.rerange) {
        GtkAdjustment *adj = GTK_ADJUSTMENT(n->hw_adj);
        // The limit is raised or lowered before the value is set, because GTK clamps a new value
        // to the current range. The step is 1/2000 of the range: an upper end of 20 gives 0.01.
        adj->upper = r.upper;
        adj->step_increment = r.upper * 0.0005;
        gtk_adjustment_changed(adj);
        // A changed value runs hw_changed, which stores the half width in the model.
        gtk_adjustment_set_value(adj, r.half_width);
    }
    if (r.ref_rewritten) set_entry(n, n->ref, r.ref_text);
    announce_from(n->main_window, DOC_SELECTION | DOC_NMR_PLOT);
    rewrite_ranges(n);
}

// A drag with button 2 zooms: the press starts the band, plot_motion extends it and the release
// applies it. Button 1 picks an atom.
gboolean plot_button(GtkWidget *area, GdkEventButton *event, gpointer data)
{
    nmr_win *n = static_cast<nmr_win *>(data);
    int x = (int)event->x, y = (int)event->y, W = area->allocation.width;
    if (event->button == 2) {
        if (event->type == GDK_BUTTON_PRESS) {
            nmr_zoom_press(n->m, x, y);
        } else if (event->type == GDK_BUTTON_RELEASE) {
            std::string message;  // a band without width zooms nothing
            nmr_zoom_release(n->m, W, &message);
            // The release may have changed the shown range, so the entries must follow.
            rewrite_ranges(n);
        }
        announce_from(n->main_window, DOC_NMR_PLOT);
        return FALSE;
    }
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    int atom = nmr_click(n->m, W, x, y);
    // A negative atom means that nothing was hit. Row 0 is "OFF", so atom 0 is row 1. The
    // selection runs list_selected, which does the rest, so nothing is announced here.
    if (atom >= 0) gtk_clist_select_row(GTK_CLIST(n->clist), atom + 1, 0);
    return TRUE;
}

gboolean plot_motion(GtkWidget *, GdkEventMotion *event, gpointer data)
{
    nmr_win *n = static_cast<nmr_win *>(data);
    int x = (int)event->x, y = (int)event->y;
    GdkModifierType state = (GdkModifierType)event->state;
    // A hint event only says that the pointer moved. Asking for the position gives the current
    // place and lets GDK send the next hint.
    if (event->is_hint) gdk_window_get_pointer(event->window, &x, &y, &state);
    // Motion without button 2 held belongs to no zoom.
    if (!(state & GDK_BUTTON2_MASK)) return FALSE;
    nmr_zoom_motion(n->m, x, y);
    announce_from(n->main_window, DOC_NMR_PLOT);
    return TRUE;
}

// Runs for the user's drags and also when list_selected moves the slider.
void hw_changed(GtkAdjustment *adj, gpointer data)
{
    nmr_win *n = static_cast<nmr_win *>(data);
    n->m->calc_data->disp_opt->nmr_half_width = (float)gtk_adjustment_get_value(adj);
    announce_from(n->main_window, DOC_NMR_PLOT);
}

void range_changed(GtkEditable *entry, gpointer which)
{
    nmr_win *n = win_of(GTK_WIDGET(entry));
    // Texts written by rewrite_ranges must not be read back as typed ranges.
    if (!n || n->writing) return;
    // a range of no extent, or beyond any shift, is not taken: the range
    // from before the edit is back in force
    typed_field_changed(GTK_WIDGET(entry), [n, which](const char *text, std::string *message) {
        return nmr_range_entry_changed(n->m, GPOINTER_TO_INT(which), text, message);
    });
    announce_from(n->main_window, DOC_NMR_PLOT);
}

// The writing counter is not tested here, because a text set by ref_kind_toggled has to be taken
// as the new reference. The range entries are relative to the reference, so they are rewritten
// each time.
void ref_changed(GtkEditable *entry, gpointer)
{
    nmr_win *n = win_of(GTK_WIDGET(entry));
    if (!n) return;
    // a refused text puts the reference from before the edit back in force
    typed_field_changed(GTK_WIDGET(entry), [n](const char *text, std::string *message) {
        return nmr_ref_entry_changed(n->m, text, message);
    });
    rewrite_ranges(n);
    announce_from(n->main_window, DOC_NMR_PLOT);
}

// A typed value is never overwritten by a later selection.
gboolean entry_focus(GtkWidget *entry, GdkEventFocus *, gpointer)
{
    nmr_win *n = win_of(entry);
    // Focus in any of the three entries, the range ones included, switches the reference kind to
    // "User". Returning FALSE lets GTK go on with its own focus handling.
    if (n) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(n->user_b), TRUE);
    return FALSE;
}

void ref_kind_toggled(GtkWidget *button, gpointer kind)
{
    nmr_win *n = win_of(button);
    // In a radio group both the button going off and the one coming on report. Only the active one
    // may choose the kind.
    if (!n || !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) return;
    std::string text;
    // the entry's own handler sets the reference from the text
    if (nmr_ref_kind_selected(n->m, GPOINTER_TO_INT(kind), &text)) {
        gtk_entry_set_text(GTK_ENTRY(n->ref), text.c_str());
        typed_field_written(n->ref);
    }
    announce_from(n->main_window, DOC_NMR_PLOT);
}

void zoom_out(GtkWidget *, gpointer data)
{
    nmr_win *n = static_cast<nmr_win *>(data);
    nmr_zoom_out(n->m);
    announce_from(n->main_window, DOC_NMR_PLOT);
    nmr_store_shown_range(n->m);
    rewrite_ranges(n);
}

// The starting text is set before the caller connects its change handler, so "0.0" is not taken as
// typed. The focus handler gets no data and finds the window through win_of.
GtkWidget *entry(GtkWidget *box, const char *label)
{
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(label), FALSE, FALSE, 0);
    GtkWidget *e = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(e), 10);
    gtk_widget_set_size_request(e, 50, -1);
    gtk_entry_set_text(GTK_ENTRY(e), "0.0");
    g_signal_connect(e, "focus_in_event", G_CALLBACK(entry_focus), nullptr);
    gtk_box_pack_start(GTK_BOX(box), e, FALSE, FALSE, 0);
    return e;
}

void free_win(gpointer p)
{
    delete static_cast<nmr_win *>(p);
}

}  // namespace

namespace {

GtkWidget *create_nmr_window(model_data *md, GtkWidget *main_window)
{
    model *m = md->model;
    nmr_win *n = new nmr_win();
    if (!spectrum_window_frame(*n, n, velmol::object_key::nmr_win, free_win, "NMR", md, main_window,
                               STALE_NMR_PLOT, velmol::object_key::nmr_glarea,
                               {G_CALLBACK(plot_expose), G_CALLBACK(plot_button), G_CALLBACK(plot_motion)}))
        return nullptr;
    nmr_window_state_init(&n->state);
    GtkWidget *w = n->window, *hbox = n->hbox, *left = n->left;

    GtkWidget *row = gtk_hbox_new(FALSE, 4);
    gtk_box_pack_start(GTK_BOX(left), row, FALSE, FALSE, 0);
    // The end entry is packed first and so stands on the left, but it keeps index 1.
    n->range[1] = entry(row, "Range End:");
    n->range[0] = entry(row, "Range Start:");
    connect_typed_field(n->range[1], G_CALLBACK(range_changed), GINT_TO_POINTER(1));
    connect_typed_field(n->range[0], G_CALLBACK(range_changed), GINT_TO_POINTER(0));
    g_object_set_data(G_OBJECT(w), velmol::object_key::nmr_range_start, n->range[0]);
    g_object_set_data(G_OBJECT(w), velmol::object_key::nmr_range_end, n->range[1]);
    GtkWidget *zoom = gtk_button_new_with_label("  Zoom Out  ");
    g_signal_connect(zoom, "clicked", G_CALLBACK(zoom_out), n);
    gtk_box_pack_start(GTK_BOX(row), zoom, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Halfwidth:"), FALSE, FALSE, 0);
    // the slider's first range: the element of atom 1, each end 1 outward
    // when they meet; the first list selection sets the half width
    double lo = 10000, hi = -10000;
    if (m->nr_atoms > 0) nmr_element_extremes(m, m->atom_type[0], &lo, &hi);
    if (lo == hi) {
        lo -= 1;
        hi += 1;
    }
    // The ends start crossed at 10000 and -10000, so if no extremes are found hi stays below lo
    // and R falls back to 2. Ends of 20 and 30 give R = 10: value 0.1, upper limit 0.2 and step
    // 0.0001.
    double R = hi > lo ? hi - lo : 2;
    n->hw_adj = gtk_adjustment_new(R * 0.01, 0, R * 0.02, R * 0.00001, 0, 0);
    // Connected after the adjustment has its first value, so that value does not overwrite the
    // model's half width.
    g_signal_connect(n->hw_adj, "value_changed", G_CALLBACK(hw_changed), n);
    GtkWidget *s = gtk_hscale_new(GTK_ADJUSTMENT(n->hw_adj));
    gtk_scale_set_digits(GTK_SCALE(s), 3);
    gtk_scale_set_value_pos(GTK_SCALE(s), GTK_POS_LEFT);
    gtk_box_pack_start(GTK_BOX(row), s, TRUE, TRUE, 0);
    g_object_set_data(G_OBJECT(w), velmol::object_key::nmr_hw_adj, n->hw_adj);

    row = gtk_hbox_new(FALSE, 4);
    gtk_box_pack_start(GTK_BOX(left), row, FALSE, FALSE, 0);
    n->ref = entry(row, "Reference Shift:");
    connect_typed_field(n->ref, G_CALLBACK(ref_changed), nullptr);
    g_object_set_data(G_OBJECT(w), velmol::object_key::nmr_ref_shift, n->ref);
    static const char *const kinds[3] = {"User", "Auto", "By Selection"};
    GSList *group = nullptr;
    // The first button of a radio group starts active, so "User" is the initial kind. It is
    // already active when its handler is connected, so no reference is chosen while the window is
    // built.
    for (int i = 0; i < 3; i++) {
        GtkWidget *b = gtk_radio_button_new_with_label(group, kinds[i]);
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
        g_signal_connect(b, "toggled", G_CALLBACK(ref_kind_toggled), GINT_TO_POINTER(i));
        gtk_box_pack_start(GTK_BOX(row), b, FALSE, FALSE, 0);
        if (i == 0) n->user_b = b;
    }
    g_object_set_data(G_OBJECT(w), velmol::object_key::nmr_ref_user_b, n->user_b);

    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gchar *titles[1] = {(gchar *)"Freq. #"};
    n->clist = gtk_clist_new_with_titles(1, titles);
    gtk_clist_column_titles_passive(GTK_CLIST(n->clist));
    gtk_clist_set_column_width(GTK_CLIST(n->clist), 0, 45);
    // This row shifts the atoms by one. plot_button and nmr_window_shown count on it.
    gchar *off[1] = {(gchar *)"OFF"};
    gtk_clist_append(GTK_CLIST(n->clist), off);
    for (int i = 0; i < m->nr_atoms; i++) {
        const char *sym = config_elements.config_name[m->atom_type[i]];
        char text[32];
        // The symbol always takes two places: the first atom with symbol "h" reads "H 1" and the
        // fifth with "cl" reads "Cl5". The cast is needed because toupper is undefined for
        // negative char values.
        std::snprintf(text, sizeof text, "%c%c%d", std::toupper((unsigned char)sym[0]), sym[1] ? sym[1] : ' ',
                      i + 1);
        gchar *t[1] = {text};
        gtk_clist_append(GTK_CLIST(n->clist), t);
    }
    // Connected after the rows are in, so filling the list selects nothing in the model.
    g_signal_connect(n->clist, "select_row", G_CALLBACK(list_selected), n);
    gtk_container_add(GTK_CONTAINER(scrolled), n->clist);
    gtk_widget_set_size_request(scrolled, 80, -1);
    gtk_box_pack_start(GTK_BOX(hbox), scrolled, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(w), velmol::object_key::nmr_list, n->clist);

    create_popup_capture_menu(n->plot);
    // Only the contents are shown. The window itself is left to the caller.
    gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(w)));
    return w;
}

void nmr_window_shown(const result_window &, GtkWidget *main_window, model_data *md, GtkWidget *w, int)
{
    if (!w) return;
    // showing or hiding selects the first atom
    nmr_win *n = static_cast<nmr_win *>(g_object_get_data(G_OBJECT(w), velmol::object_key::nmr_win));
    // Row 1 is the first atom. The old selection is cleared so that row 1 is newly selected and
    // list_selected runs. A model without atoms has only the "OFF" row and is left alone.
    if (md->model->nr_atoms > 0) {
        gtk_clist_unselect_all(GTK_CLIST(n->clist));
        gtk_clist_select_row(GTK_CLIST(n->clist), 1, 0);
    }
    announce_from(main_window, DOC_VIEW);
}

}  // namespace

// The first lambda gives 1 when the calculation has NMR data. create_nmr_window and
// nmr_window_shown are reached through this row.
result_window nmr_window_row()
{
    return {"/Window/NMR",
            {119, "NMR", GTK_STOCK_INDEX},
            [](const model &, const calc_data &c) { return c.nr_nmr != 0 ? 1 : 0; },
            &disp_opt::nmr_win_on,
            &disp_opt::nmr_window,
            {object_key::nmr_glarea, "nmr_capture"},
            -1,
            create_nmr_window,
            nmr_window_shown,
            nullptr,
            nullptr};
}

}  // namespace velmol
