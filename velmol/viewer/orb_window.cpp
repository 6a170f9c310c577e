// The orbital window: the set buttons, the orbital list and level diagram,
// the isovalue, plane and cross-section scales, the grid computation under
// its progress dialog, and "Display Potential" with velpoint's progress
// dialog and the colour legend of the main window.
#include "velmol/viewer/result_windows.h"

#include "velmol/viewer/viewer_window.h"

#include "velmol/core/config.h"
#include "velmol/core/grid_values.h"

#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/viewer/results/elepot_run.h"
#include "velmol/viewer/results/graphs.h"
#include "velmol/viewer/info_window.h"
#include "velmol/render/isosurface.h"
#include "velmol/viewer/results/orbitals.h"
#include "velmol/core/gtk/progress.h"

#include <GL/freeglut.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace velmol {

using namespace velmol;

namespace {

// What the orbital window keeps of its own (values remembered between its
// uses belong to it, not to the process).
struct orb_win {
    // The record hangs on this window as object data, and free_win deletes it when that data is
    // released.
    GtkWidget *window;
    // Receives the announcements, carries the legend and is the parent of most messages.
    GtkWidget *main_window;
    // Borrowed: free_win does not release the model.
    model *m;
    // Row i here describes row i of clist. The two must be changed together, since list_selected
    // uses the list row as an index into this one.
    orb_list list;
    orb_window_state state;
    GtkWidget *clist, *diagram, *iso_label, *elepot_but;
    // One of the two is visible at a time, as surface_plane_toggled chooses.
    GtkWidget *iso_frame, *plane_frame;
    GtkObject *iso_adj;
    // In the order molecular alpha and beta, localized alpha and beta, natural.
    GtkWidget *set_buttons[5];
    int filling;  // the list is being refilled: selections are not choices
    // Part of this record, so it must be released before the record is deleted.
    elepot_run run;
    GtkWidget *progress;  // velpoint's progress dialog, null when none
    // A child of the progress dialog, set and cleared together with it.
    GtkWidget *bar;
};

// Null for a widget that is not inside an orbital window.
orb_win *win_of(GtkWidget *w)
{
    GtkWidget *top = w ? gtk_widget_get_toplevel(w) : nullptr;
    return top ? static_cast<orb_win *>(g_object_get_data(G_OBJECT(top), velmol::object_key::orb_win))
               : nullptr;
}

// Finds the record from the model alone, for code that has no widget of the orbital window at
// hand. Null while the model has no such window.
orb_win *win_of_model(model *m)
{
    disp_opt *d = m && m->calc_data ? m->calc_data->disp_opt : nullptr;
    GtkWidget *w = d ? static_cast<GtkWidget *>(d->orb_window) : nullptr;
    return w ? static_cast<orb_win *>(g_object_get_data(G_OBJECT(w), velmol::object_key::orb_win)) : nullptr;
}

// Null when any link from the record to the options is missing.
disp_opt *opts(orb_win *o)
{
    return o && o->m && o->m->calc_data ? o->m->calc_data->disp_opt : nullptr;
}

GtkWidget *legend_of(GtkWidget *main_window)
{
    return main_window
               ? GTK_WIDGET(g_object_get_data(G_OBJECT(main_window), velmol::object_key::legend_glarea))
               : nullptr;
}

// A main-view redraw with antialiasing off for this frame (isovalue and
// plane drags redraw at every step).
void redraw_fast(orb_win *o)
{
    disp_opt *d = opts(o);
    unsigned char keep = d ? d->antialias : 0;
    if (d) d->antialias = 0;
    announce_from(o->main_window, DOC_SURFACES);
    // The setting is put back as soon as announce_from returns, so only a draw made inside that
    // call goes without antialiasing.
    if (d) d->antialias = keep;
}

void redraw_legend(GtkWidget *main_window)
{
    graph_area_redraw(legend_of(main_window));
}

// ---- legend

void legend_colour(double value, double range, double minimum, float rgb[3])
{
    double c[3];
    colour_ramp_at(value, range, minimum, c);
    for (int k = 0; k < 3; k++) rgb[k] = (float)c[k];
}

void fill_legend(graph_sink *s, GtkWidget *area, int W, int H)
{
    // The legend lies in the main window, so the model comes from there and not from an orb_win.
    // Without a grid nothing is drawn.
    GtkWidget *top = gtk_widget_get_toplevel(area);
    model *m = static_cast<model *>(g_object_get_data(G_OBJECT(top), velmol::object_key::model));
    mo_grid *g = m && m->calc_data ? m->calc_data->disp_opt->mo_grid : nullptr;
    if (!g) return;
    // The range the main view's last mapped surface (or plane) was coloured
    // over, which its draw took from the mesh it drew.
    draw_elepot_legend(s, g, W, H, g->shown_min, g->shown_max, legend_colour);
}

gboolean legend_expose(GtkWidget *area, GdkEventExpose *event, gpointer)
{
    return graph_area_draw(program_config(), area, event, fill_legend);
}

void show_legend(GtkWidget *main_window)
{
    GtkWidget *legend = legend_of(main_window);
    if (!legend) return;
    // The mark on the widget makes sure the handler is connected once, however often the legend is
    // shown.
    if (!g_object_get_data(G_OBJECT(legend), velmol::object_key::legend_connected)) {
        g_signal_connect(legend, "expose_event", G_CALLBACK(legend_expose), nullptr);
        g_object_set_data(G_OBJECT(legend), velmol::object_key::legend_connected, GINT_TO_POINTER(1));
    }
    gtk_widget_show(legend);
    // the legend's range comes from the surface: the main view first
    announce_from(main_window, DOC_SURFACES);
    // Lets pending draws run, so that the main view can set shown_min and shown_max before the
    // legend reads them. The limit of 100 rounds keeps a steady stream of events from holding the
    // program here, and FALSE means no round waits for an event.
    for (int i = 0; i < 100 && gtk_events_pending(); i++) gtk_main_iteration_do(FALSE);
    redraw_legend(main_window);
}

void hide_legend(GtkWidget *main_window)
{
    GtkWidget *legend = legend_of(main_window);
    if (legend) gtk_widget_hide(legend);
}

// ---- the grid computation

void set_elepot_button(orb_win *o, int on)
{
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(o->elepot_but)) != on)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(o->elepot_but), on);
}

// Holds the pointer one level down, so that calc_update can clear it and compute_grid sees that
// the dialog is gone.
struct calc_progress {
    progress_info *p;
};

// Called by the grid computation at its steps. The result of the dialog update is handed back, and
// a negative one means Cancel.
int calc_update(grid_progress *gp, const char *text)
{
    calc_progress *c = static_cast<calc_progress *>(gp->data);
    // With the dialog gone the computation goes on without reports.
    if (!c->p) return 0;
    c->p->count = gp->value;
    // Worked out before the update, because p may no longer exist after it.
    int finished = gp->value >= c->p->done;
    int r = update_simple_progress(c->p, text);
    // the dialog released itself at its end or on Cancel
    if (r < 0 || finished) c->p = nullptr;
    return r;
}

// The chosen surface's values on the view grid (idle_calcmos).
void compute_grid(orb_win *o)
{
    disp_opt *d = opts(o);
    if (!d || !d->mo_grid) return;
    mo_grid *g = d->mo_grid;
    // One differing side is enough to rebuild the grid.
    if (g->points[0] != d->grid_res || g->points[1] != d->grid_res || g->points[2] != d->grid_res) {
        // a potential of another resolution no longer fits
        set_elepot_button(o, 0);
        orb_set_grid_resolution(o->m, d->grid_res);
    }
    int result = 0;
    // With ORB_OFF nothing is computed, but the announcement below still goes out so that the
    // views follow.
    if (d->orb_on_grid != ORB_OFF) {
        // Dialog and computation must share the same maximum. A resolution of 40 counts to 80.
        calc_progress c = {
            create_simple_progress(o->main_window, 2 * d->grid_res, "Orbital Calculation Progress")};
        grid_progress gp = {0, 2 * d->grid_res, calc_update, &c};
        GdkCursor *watch = gdk_cursor_new(GDK_WATCH);
        // The GDK window is null until the widget is realized.
        if (o->window->window) gdk_window_set_cursor(o->window->window, watch);
        if (o->main_window->window) gdk_window_set_cursor(o->main_window->window, watch);
        gdk_cursor_unref(watch);
        result = calcmos(o->m, &gp);
        // A pointer still set means calc_update saw neither the last step nor a Cancel, so the
        // dialog has to be closed here.
        if (c.p) {
            // ended before its maximum (values already there, or refused)
            if (c.p->window) gtk_widget_destroy(c.p->window);
            update_simple_progress(c.p, "");
        }
        if (o->window->window) gdk_window_set_cursor(o->window->window, nullptr);
        if (o->main_window->window) gdk_window_set_cursor(o->main_window->window, nullptr);
    }
    // Row 0 is the "OFF" entry. Selecting it runs list_selected, which comes back into this
    // function before the announcement below.
    if (result < 0) gtk_clist_select_row(GTK_CLIST(o->clist), 0, 0);
    announce_from(o->main_window, DOC_RESULTS | DOC_SURFACES | DOC_ORB_DIAGRAM);
}

// ---- the list

void fill_list(orb_win *o)
{
    disp_opt *d = opts(o);
    // Raised for the whole refill, since changing a list can itself cause selections. The freeze
    // holds back redrawing until the thaw.
    o->filling = 1;
    gtk_clist_freeze(GTK_CLIST(o->clist));
    gtk_clist_clear(GTK_CLIST(o->clist));
    orb_build_list(o->m, d ? d->orb_full_view : 0, d ? d->orb_spin : 0, &o->list);
    // Marked before the rows are added, because their texts are read from o->list.
    if (d) orb_mark_spin(o->m, &o->list, d->orb_spin);
    // The fields are pixel, red, green and blue, with 65535 as full intensity.
    GdkColor blue = {0, 0, 0, 65535};
    for (size_t i = 0; i < o->list.rows.size(); i++) {
        // The list widget copies the text and does not change it, so the cast away from const does
        // no harm.
        gchar *text[1] = {const_cast<gchar *>(o->list.rows[i].text.c_str())};
        int row = gtk_clist_append(GTK_CLIST(o->clist), text);
        if (o->list.rows[i].blue) gtk_clist_set_foreground(GTK_CLIST(o->clist), row, &blue);
    }
    gtk_clist_thaw(GTK_CLIST(o->clist));
    o->filling = 0;
}

// Sets the limits and perhaps the value directly, then reports once for each, so the handlers
// never see a half-changed scale.
void apply_adjustment(orb_win *o, const orb_adjustment &a)
{
    GtkAdjustment *adj = GTK_ADJUSTMENT(o->iso_adj);
    adj->lower = a.lower;
    adj->upper = a.upper;
    adj->step_increment = a.step;
    adj->page_increment = a.page;
    // A negative page size means leave it as it is.
    if (a.page_size >= 0) adj->page_size = a.page_size;
    if (a.reset) adj->value = 0.5;
    gtk_adjustment_changed(adj);
    // Sent even if the value is the same, because the isovalue also depends on the selected
    // orbital. iso_changed then works it out again.
    gtk_adjustment_value_changed(adj);
}

void list_selected(GtkCList *, gint row, gint, GdkEvent *, gpointer data)
{
    orb_win *o = static_cast<orb_win *>(data);
    // The row is checked against o->list before it is used as an index.
    if (o->filling || row < 0 || row >= (int)o->list.rows.size()) return;
    // The row number is not the orbital number: a row carries the orbital it stands for.
    int choice = o->list.rows[row].orbital;
    orb_adjustment a;
    // Fills a, which the steps below need. The scale is set and the potential button settled
    // before the grid is computed for the new choice.
    orb_list_selected(&o->state, o->m, choice, &a);
    apply_adjustment(o, a);
    // the potential belongs to the density surface only
    if (!a.elepot_sensitive && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(o->elepot_but)))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(o->elepot_but), FALSE);
    // Done after the button was switched off above, so a potential being shown is ended before the
    // button is greyed out.
    gtk_widget_set_sensitive(o->elepot_but, a.elepot_sensitive);
    compute_grid(o);
}

// ---- the set buttons, views and scales

void set_toggled(GtkWidget *button, gpointer data)
{
    orb_win *o = static_cast<orb_win *>(data);
    // both the old and the new button of the group report: only the new acts
    if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) return;
    // The value is the button's index, 0 to 4, as stored when the window was built.
    orb_set_chosen(o->m, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), velmol::object_key::val)));
    disp_opt *d = opts(o);
    // Only the row texts change, so they are replaced in place. The selection and the scroll
    // position stay as they are.
    orb_mark_spin(o->m, &o->list, d->orb_spin);
    for (size_t i = 0; i < o->list.rows.size(); i++)
        gtk_clist_set_text(GTK_CLIST(o->clist), (int)i, 0, o->list.rows[i].text.c_str());
    // the heading's energy is the chosen set's
    announce_from(o->main_window, DOC_RESULTS | DOC_SURFACES);
    // The same orbital choice now means other coefficients, so the grid has to be computed again.
    compute_grid(o);
}

// The button's value is 0 for the default view and 1 for the full view. The list is rebuilt only
// if orb_view_pressed returns non-zero, but the diagram is redrawn in either case.
void view_pressed(GtkWidget *button, gpointer data)
{
    orb_win *o = static_cast<orb_win *>(data);
    int full = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), velmol::object_key::val));
    if (orb_view_pressed(o->m, full)) {
        disp_opt *d = opts(o);
        // A rebuild can move the selected orbital to another row, so it is remembered by orbital
        // and looked up again.
        int keep = d->orb_sel;
        fill_list(o);
        int row = orb_row_of(&o->list, keep);
        // Negative when the new view does not list the orbital, and then no row is selected here.
        if (row >= 0) {
            // Without this, selecting the row again would count as a new choice and start a grid
            // computation.
            o->filling = 1;
            gtk_clist_select_row(GTK_CLIST(o->clist), row, 0);
            o->filling = 0;
        }
    }
    announce_from(o->main_window, DOC_ORB_DIAGRAM);
}

// The slider gives a position, and orb_iso_level turns it into an isovalue with the help of the
// selected orbital. Only the surface is redrawn, the grid values are kept.
void iso_changed(GtkAdjustment *adj, gpointer data)
{
    orb_win *o = static_cast<orb_win *>(data);
    disp_opt *d = opts(o);
    if (!d) return;
    d->iso_level = orb_iso_level(gtk_adjustment_get_value(adj), d->orb_sel);
    char text[64];
    std::snprintf(text, sizeof text, "%f", d->iso_level);
    gtk_label_set_text(GTK_LABEL(o->iso_label), text);
    redraw_fast(o);
    // The legend shows the range of the drawn surface, which can change with the isovalue.
    if (d->elepot_on) redraw_legend(o->main_window);
}

void surface_plane_toggled(GtkWidget *button, gpointer data)
{
    orb_win *o = static_cast<orb_win *>(data);
    disp_opt *d = opts(o);
    // Both radio buttons report a change, and only the one now active sets the mode. Value 0 is
    // the isosurface and 1 the plane.
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) {
        d->surface_or_plane = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), velmol::object_key::val));
        if (d->surface_or_plane) {
            gtk_widget_hide(o->iso_frame);
            gtk_widget_show(o->plane_frame);
        } else {
            gtk_widget_hide(o->plane_frame);
            gtk_widget_show(o->iso_frame);
        }
    }
    announce_from(o->main_window, DOC_SURFACES);
}

// Slices the existing grid at another level between 0 and 1, so nothing is computed again.
void plane_changed(GtkAdjustment *adj, gpointer data)
{
    orb_win *o = static_cast<orb_win *>(data);
    opts(o)->plane_level = gtk_adjustment_get_value(adj);
    redraw_fast(o);
}

// Here data is the axis, 0 to 2 for x, y and z. That leaves no room for the window record, so it
// is found through the model stored on the adjustment.
void cross_changed(GtkAdjustment *adj, gpointer data)
{
    orb_win *o =
        win_of_model(static_cast<model *>(g_object_get_data(G_OBJECT(adj), velmol::object_key::model)));
    if (!o) return;
    orb_cross_section(o->m, GPOINTER_TO_INT(data), gtk_adjustment_get_value(adj));
    announce_from(o->main_window, DOC_SURFACES);
}

// ---- the level diagram

void fill_diagram(graph_sink *s, GtkWidget *area, int W, int H)
{
    orb_win *o = win_of(area);
    if (o) orb_expose(s, o->m, &o->list, W, H);
}

gboolean diagram_expose(GtkWidget *area, GdkEventExpose *event, gpointer)
{
    return graph_area_draw(program_config(), area, event, fill_diagram);
}

// A drag with button 2 zooms the diagram, with diagram_motion in between. Button 1 chooses the
// orbital under the pointer.
gboolean diagram_button(GtkWidget *area, GdkEventButton *event, gpointer data)
{
    orb_win *o = static_cast<orb_win *>(data);
    int x = (int)event->x, y = (int)event->y, H = area->allocation.height;
    if (event->button == 2) {
        if (event->type == GDK_BUTTON_PRESS)
            orb_zoom_press(o->m, x, y);
        else if (event->type == GDK_BUTTON_RELEASE)
            orb_zoom_release(o->m, &o->list, H, x, y);
        announce_from(o->main_window, DOC_ORB_DIAGRAM);
        return FALSE;
    }
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    int orbital = orb_diagram_click(o->m, &o->list, area->allocation.width, H, x, y);
    // A click that hits no level gives a negative orbital, and a level without a row in the list
    // gives a negative row. Both change nothing.
    int row = orbital >= 0 ? orb_row_of(&o->list, orbital) : -1;
    if (row >= 0) {
        // Runs list_selected, so a click on the diagram has the same effect as a choice in the
        // list.
        gtk_clist_select_row(GTK_CLIST(o->clist), row, 0);
        // The alignment of 0.5 brings the row to the middle of the visible list.
        gtk_clist_moveto(GTK_CLIST(o->clist), row, 0, 0.5, 0);
    }
    return TRUE;
}

gboolean diagram_motion(GtkWidget *, GdkEventMotion *event, gpointer data)
{
    orb_win *o = static_cast<orb_win *>(data);
    int x = (int)event->x, y = (int)event->y;
    GdkModifierType state = (GdkModifierType)event->state;
    // As with any motion hint, the position must be asked for, both to be current and to receive
    // the next event.
    if (event->is_hint) gdk_window_get_pointer(event->window, &x, &y, &state);
    if (!(state & GDK_BUTTON2_MASK)) return FALSE;
    orb_zoom_motion(o->m, x, y);
    announce_from(o->main_window, DOC_ORB_DIAGRAM);
    return TRUE;
}

// ---- the potential

void elepot_progress(void *ctx, double fraction)
{
    orb_win *o = static_cast<orb_win *>(ctx);
    // The bar is null before open_progress and after close_progress, and a report at such a time
    // is dropped.
    if (o->bar) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(o->bar), fraction);
}

// The pointers are cleared before the dialog is destroyed, so code run by its destruction finds no
// dialog to use. Calling this without one does nothing.
void close_progress(orb_win *o)
{
    GtkWidget *p = o->progress;
    o->progress = o->bar = nullptr;
    if (p) gtk_widget_destroy(p);
}

// The end of a run started by elepot_toggled. On success the button stays on and the legend
// appears. Otherwise the button is switched off, which also hides the legend and switches off the
// potential, and the message is shown unless the user cancelled.
void elepot_finished(void *ctx, int ok, int cancelled, const std::string &message)
{
    orb_win *o = static_cast<orb_win *>(ctx);
    if (ok) {
        if (o->bar) {
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(o->bar), 1.0);
            gtk_progress_bar_set_text(GTK_PROGRESS_BAR(o->bar), "Done.");
        }
        // Closed before show_legend, which runs main loop events of its own.
        close_progress(o);
        show_legend(o->main_window);
        return;
    }
    close_progress(o);
    // Whatever ended the run, the potential is not shown: the button says so.
    set_elepot_button(o, 0);
    if (!cancelled) quick_message(message.c_str(), "Electrostatic Potential", QM_ERROR, o->main_window);
}

// Cancel and a window-manager close both end velpoint.
void progress_cancel_clicked(GtkWidget *, gpointer data)
{
    elepot_cancel(&static_cast<orb_win *>(data)->run);
}

gboolean progress_delete(GtkWidget *, GdkEvent *, gpointer data)
{
    elepot_cancel(&static_cast<orb_win *>(data)->run);
    // TRUE keeps GTK from destroying the dialog itself. close_progress does that and clears the
    // pointers.
    return TRUE;
}

// The dialog of every progress: the percentage on the bar, Cancel beside it.
void open_progress(orb_win *o)
{
    GtkWidget *bar = nullptr, *cancel = nullptr;
    GtkWidget *w = progress_window_new(o->window, 11, "Electrostatic Potential Calculation Progress", "%p%%",
                                       &bar, &cancel);
    // Both handlers get the record rather than the dialog, as the run to cancel lives there.
    g_signal_connect(cancel, "clicked", G_CALLBACK(progress_cancel_clicked), o);
    g_signal_connect(w, "delete_event", G_CALLBACK(progress_delete), o);
    g_object_set_data(G_OBJECT(w), velmol::object_key::cancel_button, cancel);
    o->progress = w;
    o->bar = bar;
    gtk_widget_show_all(w);
}

// Switching on asks elepot_start for the potential, and switching off takes everything back. Code
// that clears the button through set_elepot_button comes here too, so all ways of ending share the
// same steps.
void elepot_toggled(GtkWidget *button, gpointer data)
{
    orb_win *o = static_cast<orb_win *>(data);
    if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) {
        // a run still going ends with the switch
        if (elepot_busy(&o->run)) elepot_cancel(&o->run);
        close_progress(o);
        hide_legend(o->main_window);
        // Switched off before the announcement, so the redraw no longer uses the potential.
        elepot_switch_off(o->m);
        announce_from(o->main_window, DOC_SURFACES);
        return;
    }
    // An open dialog means a run is still going, and a second one must not start in the same
    // record.
    if (o->progress) return;
    const char *shown =
        static_cast<const char *>(g_object_get_data(G_OBJECT(o->main_window), velmol::object_key::filename));
    // The callbacks get the record itself, so it must live as long as the run can report. free_win
    // and orb_window_destroy_all see to that.
    elepot_callbacks cb = {elepot_progress, elepot_finished, o};
    std::string message;
    int r = elepot_start(&o->run, program_config(), o->m, shown, cb, &message);
    // A cached potential needs no run and no dialog, only the legend.
    if (r == ELEPOT_CACHED) {
        show_legend(o->main_window);
        return;
    }
    // The rest follows in elepot_finished once the run ends.
    if (r == ELEPOT_RUNNING) {
        open_progress(o);
        announce_from(o->main_window, DOC_SURFACES);
        return;
    }
    // Any other result is a failure. This call comes back into the handler with the button off and
    // cleans up before the message is shown.
    set_elepot_button(o, 0);
    // Compared by its exact words, so this text must stay the same as the one elepot_start gives.
    // It goes to stderr instead of a dialog.
    if (message == "error reading .out file")
        std::fprintf(stderr, "error reading .out file\n");
    else
        quick_message(message.c_str(), "Electrostatic Potential", QM_ERROR, o->window);
}

// ---- the window

GtkWidget *scale_row(GtkWidget *box, const char *title, GtkObject *adj, int digits, int draw_value,
                     GtkWidget **frame_out)
{
    GtkWidget *frame = gtk_frame_new(title);
    GtkWidget *scale = gtk_hscale_new(GTK_ADJUSTMENT(adj));
    gtk_scale_set_digits(GTK_SCALE(scale), digits);
    gtk_scale_set_draw_value(GTK_SCALE(scale), draw_value);
    gtk_scale_set_value_pos(GTK_SCALE(scale), GTK_POS_RIGHT);
    gtk_container_add(GTK_CONTAINER(frame), scale);
    gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);
    // Callers that do not need the frame may pass null.
    if (frame_out) *frame_out = frame;
    return scale;
}

void free_win(gpointer p)
{
    orb_win *o = static_cast<orb_win *>(p);
    // Released first, because the run lies inside the record deleted below.
    elepot_release(&o->run);
    // The dialog is a window of its own and does not go with the orbital window's contents, so it
    // is destroyed here.
    if (o->progress) {
        GtkWidget *w = o->progress;
        o->progress = nullptr;
        gtk_widget_destroy(w);
    }
    delete o;
}

}  // namespace

namespace {

// A text's width in the diagram's font (nothing before GLUT is up): the
// diagram is wider where the text under it, the chosen orbital's energy,
// would be cut at 150.
int diagram_text_width(const std::string &text)
{
    if (!glutGet(GLUT_INIT_STATE)) return 0;
    return glutBitmapLength(GLUT_BITMAP_HELVETICA_10, reinterpret_cast<const unsigned char *>(text.c_str()));
}

}  // namespace

namespace {

// The three cross-section sliders, x, y and z, in their frame.
void pack_cross_sections(GtkWidget *vbox, model *m)
{
    GtkWidget *cframe = gtk_frame_new("Cross Sections:");
    GtkWidget *cbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(cframe), cbox);
    for (int k = 0; k < 3; k++) {
        // Each slider runs from 0 to 1 and starts at 1.
        GtkObject *adj = gtk_adjustment_new(1, 0, 1, 0.01, 0.01, 0);
        // cross_changed reads the model from here, since its callback data is taken by the axis.
        g_object_set_data(G_OBJECT(adj), velmol::object_key::model, m);
        GtkWidget *s = gtk_hscale_new(GTK_ADJUSTMENT(adj));
        gtk_scale_set_digits(GTK_SCALE(s), 3);
        gtk_scale_set_value_pos(GTK_SCALE(s), GTK_POS_RIGHT);
        gtk_box_pack_start(GTK_BOX(cbox), s, FALSE, FALSE, 0);
        g_signal_connect(adj, "value_changed", G_CALLBACK(cross_changed), GINT_TO_POINTER(k));
    }
    gtk_box_pack_start(GTK_BOX(vbox), cframe, FALSE, FALSE, 0);
}

GtkWidget *create_orbital_window(model_data *md, GtkWidget *main_window)
{
    model *m = md->model;
    calc_data *c = m->calc_data;
    // The diagram is drawn for 150 by 500, but 500 and the rows below it do
    // not fit a window 600 high: it asks for less and takes what the
    // window leaves it, so the window opens at 600 with every control
    // on a 1024x768 screen and the diagram grows when the window does.
    const int diagram_width = orb_diagram_width(md->model, diagram_text_width);
    // Made before anything else, so a failure can return without leaving a window or record
    // behind.
    GtkWidget *diagram = graph_gl_area(diagram_width, kOrbDiagramMinHeight);
    if (!diagram) return nullptr;
    orb_win *o = new orb_win();
    o->main_window = main_window;
    o->m = m;
    orb_window_state_init(&o->state);
    elepot_run_init(&o->run);
    GtkWidget *w = result_window_new("Orbitals", -1, md, main_window);
    o->window = w;
    gtk_window_set_default_size(GTK_WINDOW(w), -1, kOrbWindowHeight);
    // From here on the window owns the record.
    g_object_set_data_full(G_OBJECT(w), velmol::object_key::orb_win, o, free_win);

    GtkWidget *outer = gtk_frame_new(nullptr);
    gtk_container_set_border_width(GTK_CONTAINER(outer), 7);
    gtk_container_add(GTK_CONTAINER(w), outer);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 7);
    gtk_container_add(GTK_CONTAINER(outer), vbox);

    // 1. the orbital sets and the two views
    GtkWidget *row = gtk_hbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(vbox), row, FALSE, FALSE, 0);
    static const char *const frames[3] = {"Molecular", "Localized", "Natural"};
    static const char *const set_labels[5] = {"Alpha", "Beta", "Alpha", "Beta", "Natural"};
    static const int set_of_button[5] = {0, 1, 2, 3, 4};
    GSList *group = nullptr;
    GtkWidget *fbox[3];
    for (int f = 0; f < 3; f++) {
        GtkWidget *fr = gtk_frame_new(frames[f]);
        fbox[f] = gtk_vbox_new(FALSE, 0);
        gtk_container_add(GTK_CONTAINER(fr), fbox[f]);
        gtk_box_pack_start(GTK_BOX(row), fr, FALSE, FALSE, 0);
    }
    for (int i = 0; i < 5; i++) {
        GtkWidget *b = gtk_radio_button_new_with_label(group, set_labels[i]);
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
        g_object_set_data(G_OBJECT(b), velmol::object_key::val, GINT_TO_POINTER(i));
        // Turns the button into a kind (0 molecular, 1 localized, 2 natural) and a beta flag.
        // Button 3 gives kind 1 with beta set, the localized beta orbitals.
        int set = orb_set_index(set_of_button[i] < 2 ? 0 : (set_of_button[i] < 4 ? 1 : 2), i == 1 || i == 3);
        // A set without coefficients cannot be chosen. The bounds are tested before set is used as
        // an index.
        gtk_widget_set_sensitive(b, set >= 0 && set < MO_SETS && c->mo_coef[set] != nullptr);
        gtk_box_pack_start(GTK_BOX(fbox[i < 2 ? 0 : (i < 4 ? 1 : 2)]), b, FALSE, FALSE, 0);
        o->set_buttons[i] = b;
    }
    GtkWidget *views = gtk_vbox_new(FALSE, 2);
    static const char *const view_labels[2] = {" Default View ", " Full View "};
    for (int i = 0; i < 2; i++) {
        GtkWidget *b = gtk_button_new_with_label(view_labels[i]);
        g_object_set_data(G_OBJECT(b), velmol::object_key::val, GINT_TO_POINTER(i));
        g_signal_connect(b, "clicked", G_CALLBACK(view_pressed), o);
        gtk_box_pack_start(GTK_BOX(views), b, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(row), views, FALSE, FALSE, 0);

    // 2. the diagram and the list
    row = gtk_hbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(vbox), row, TRUE, TRUE, 0);
    GtkWidget *dframe = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(dframe), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(dframe), diagram);
    gtk_box_pack_start(GTK_BOX(row), dframe, FALSE, FALSE, 0);
    o->diagram = diagram;
    // Tied to w, because the lambda uses the record that goes with that window.
    subscribe_while(document_of(main_window), w, STALE_ORB_DIAGRAM,
                    [o](unsigned) { graph_area_redraw(o->diagram); });
    g_object_set_data(G_OBJECT(diagram), velmol::object_key::model, m);
    // The expose handler gets no data and finds the record through win_of, while the mouse
    // handlers receive it directly.
    g_signal_connect(diagram, "expose_event", G_CALLBACK(diagram_expose), nullptr);
    g_signal_connect(diagram, "button_press_event", G_CALLBACK(diagram_button), o);
    g_signal_connect(diagram, "button_release_event", G_CALLBACK(diagram_button), o);
    g_signal_connect(diagram, "motion_notify_event", G_CALLBACK(diagram_motion), o);
    g_object_set_data(G_OBJECT(w), velmol::object_key::orb_glarea, diagram);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gchar *titles[1] = {(gchar *)"MO #"};
    o->clist = gtk_clist_new_with_titles(1, titles);
    gtk_clist_column_titles_passive(GTK_CLIST(o->clist));
    gtk_clist_set_column_width(GTK_CLIST(o->clist), 0, 35);
    gtk_clist_set_shadow_type(GTK_CLIST(o->clist), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(scrolled), o->clist);
    gtk_box_pack_start(GTK_BOX(row), scrolled, TRUE, TRUE, 0);
    g_object_set_data(G_OBJECT(w), velmol::object_key::orb_list, o->clist);
    // Filled before the selection handler is connected, so building the list computes nothing.
    fill_list(o);
    g_signal_connect(o->clist, "select_row", G_CALLBACK(list_selected), o);

    // 3. isosurface or plane
    row = gtk_hbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(vbox), row, FALSE, FALSE, 0);
    GtkWidget *iso_b = gtk_radio_button_new_with_label(nullptr, "Isosurface");
    GtkWidget *plane_b =
        gtk_radio_button_new_with_label(gtk_radio_button_get_group(GTK_RADIO_BUTTON(iso_b)), "Plane");
    g_object_set_data(G_OBJECT(iso_b), velmol::object_key::val, GINT_TO_POINTER(0));
    g_object_set_data(G_OBJECT(plane_b), velmol::object_key::val, GINT_TO_POINTER(1));
    gtk_box_pack_start(GTK_BOX(row), iso_b, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), plane_b, FALSE, FALSE, 0);

    // 4. plane level, 5. isovalue
    GtkObject *plane_adj = gtk_adjustment_new(0.5, 0, 1, 0.01, 0.01, 0);
    scale_row(vbox, "Plane level:", plane_adj, 2, TRUE, &o->plane_frame);
    g_signal_connect(plane_adj, "value_changed", G_CALLBACK(plane_changed), o);
    o->iso_adj = gtk_adjustment_new(0.5, 0.00001, 1, 0.0001, 0.005, 0);
    scale_row(vbox, "Isosurface level:", o->iso_adj, 4, FALSE, &o->iso_frame);
    // scale_row put the scale straight into the frame, and a frame holds a single child. The scale
    // is therefore taken out and put back inside a row together with the value label.
    GtkWidget *iso_box = gtk_bin_get_child(GTK_BIN(o->iso_frame));
    // Keeps the scale alive between the removal, which drops the frame's reference, and its
    // packing into the new row.
    g_object_ref(iso_box);
    gtk_container_remove(GTK_CONTAINER(o->iso_frame), iso_box);
    GtkWidget *iso_row = gtk_hbox_new(FALSE, 4);
    gtk_box_pack_start(GTK_BOX(iso_row), iso_box, TRUE, TRUE, 0);
    g_object_unref(iso_box);
    char text[64];
    // The first label is worked out here because iso_changed is not connected yet. An iso_level of
    // 1 gives ln 2 * 0.1, shown as 0.069315.
    std::snprintf(text, sizeof text, "%f", std::log(1.0 + m->calc_data->disp_opt->iso_level) * 0.1);
    o->iso_label = gtk_label_new(text);
    gtk_box_pack_start(GTK_BOX(iso_row), o->iso_label, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(o->iso_frame), iso_row);
    g_signal_connect(o->iso_adj, "value_changed", G_CALLBACK(iso_changed), o);
    g_object_set_data(G_OBJECT(w), velmol::object_key::orb_adj, o->iso_adj);

    // 6. cross sections
    pack_cross_sections(vbox, m);

    // 7. the potential
    GtkWidget *eframe = gtk_frame_new("Electrostatic Potential:");
    o->elepot_but = gtk_check_button_new_with_label("Display Potential");
    // Greyed out until list_selected finds a choice that allows the potential.
    gtk_widget_set_sensitive(o->elepot_but, FALSE);
    gtk_container_add(GTK_CONTAINER(eframe), o->elepot_but);
    gtk_box_pack_start(GTK_BOX(vbox), eframe, FALSE, FALSE, 0);
    g_signal_connect(o->elepot_but, "toggled", G_CALLBACK(elepot_toggled), o);
    g_object_set_data(G_OBJECT(w), velmol::object_key::elepot_but, o->elepot_but);

    // Connected last, since set_toggled and surface_plane_toggled use the list, scales and frames
    // built above.
    for (int i = 0; i < 5; i++) g_signal_connect(o->set_buttons[i], "toggled", G_CALLBACK(set_toggled), o);
    g_signal_connect(iso_b, "toggled", G_CALLBACK(surface_plane_toggled), o);
    g_signal_connect(plane_b, "toggled", G_CALLBACK(surface_plane_toggled), o);
    create_popup_capture_menu(diagram);
    gtk_widget_show_all(outer);
    // Must follow gtk_widget_show_all, which would show it again. The isosurface button starts
    // active, so its scale is the visible one.
    gtk_widget_hide(o->plane_frame);
    return w;
}

void orb_window_shown(const result_window &, GtkWidget *main_window, model_data *md, GtkWidget *w, int)
{
    if (!w) return;
    // every show or hide starts from "OFF" with the scale reset
    orb_win *o = static_cast<orb_win *>(g_object_get_data(G_OBJECT(w), velmol::object_key::orb_win));
    // Filled by orb_window_toggled and applied at the end, after the list and the button are back
    // in their starting state.
    orb_adjustment a;
    orb_window_toggled(md->model, &a);
    // Row 0 is selected for show only: with filling up, list_selected returns early and no grid is
    // computed.
    o->filling = 1;
    gtk_clist_select_row(GTK_CLIST(o->clist), 0, 0);
    o->filling = 0;
    o->state.previous = ORB_OFF;
    // Cleared while the record is still intact and before the button is greyed out, so a running
    // potential is cancelled and its legend hidden.
    set_elepot_button(o, 0);
    gtk_widget_set_sensitive(o->elepot_but, FALSE);
    // The value_changed it sends makes iso_changed rewrite the label and redraw the surface.
    apply_adjustment(o, a);
    // the orbital goes OFF: so does the heading's "Orbital #"
    announce_from(main_window, DOC_RESULTS | DOC_SURFACES);
}

void orb_window_destroy_all(model *m)
{
    orb_win *o = win_of_model(m);
    if (!o) return;
    if (elepot_busy(&o->run)) {
        // the run's report must not reach a window that goes
        o->run.cb = elepot_callbacks{nullptr, nullptr, nullptr};
        elepot_cancel(&o->run);
    }
    // With its callbacks cleared the run can no longer close the dialog through elepot_finished,
    // so it is closed here.
    close_progress(o);
}

}  // namespace

// Works without an orbital window too: the resolution is stored and the grid is set, and only the
// computation is left out.
void orb_resolution_chosen(GtkWidget *main_window, int res)
{
    model *m = main_window
                   ? static_cast<model *>(g_object_get_data(G_OBJECT(main_window), velmol::object_key::model))
                   : nullptr;
    disp_opt *d = m && m->calc_data ? m->calc_data->disp_opt : nullptr;
    if (!d) return;
    orb_win *o = win_of_model(m);
    // Done before the grid changes, because a potential belongs to the resolution it was computed
    // for.
    if (o) set_elepot_button(o, 0);
    hide_legend(main_window);
    // Stored before compute_grid, which compares the grid's sides with it and sizes its progress
    // by it.
    d->grid_res = res;
    orb_set_grid_resolution(m, res);
    if (o) compute_grid(o);
}

// Gives 0 without a main window, a model or an orbital window.
int orb_elepot_running(GtkWidget *main_window)
{
    model *m = main_window
                   ? static_cast<model *>(g_object_get_data(G_OBJECT(main_window), velmol::object_key::model))
                   : nullptr;
    orb_win *o = win_of_model(m);
    return o && elepot_busy(&o->run);
}

// Null when no potential is being computed or no orbital window exists.
GtkWidget *orb_elepot_dialog(GtkWidget *main_window)
{
    model *m = main_window
                   ? static_cast<model *>(g_object_get_data(G_OBJECT(main_window), velmol::object_key::model))
                   : nullptr;
    orb_win *o = win_of_model(m);
    return o ? o->progress : nullptr;
}

// The first lambda gives 1 when there is at least one orbital, and the later one gives 1 when
// homo_alpha is not negative. The window is built, reset and closed down through the functions
// named here.
result_window orbital_window_row()
{
    return {"/Window/Orbitals",
            {117, "Orbitals", GTK_STOCK_SELECT_COLOR},
            [](const model &, const calc_data &c) { return c.nr_mos >= 1 ? 1 : 0; },
            &disp_opt::orb_win_on,
            &disp_opt::orb_window,
            {object_key::orb_glarea, "orb_capture"},
            -1,
            create_orbital_window,
            orb_window_shown,
            [](const model &m) { return m.calc_data->homo_alpha >= 0 ? 1 : 0; },
            orb_window_destroy_all};
}

}  // namespace velmol
