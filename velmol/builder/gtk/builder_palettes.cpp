// The builder's side frame: the segment preview and the three palette
// pages, wired to the palette rules (palettes.h) and the core's readers.
#include "velmol/builder/gtk/builder_palettes.h"
#include "velmol/builder/gtk/builder_win.h"
#include "velmol/builder/gtk/builder_commands.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtk/gtkgl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "velmol/core/autodetect.h"
#include "velmol/builder/clipboard.h"
#include "velmol/core/config.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/message.h"
#include "velmol/render/draw_molecule.h"
#include "velmol/core/gtk/file_chooser.h"
#include "velmol/render/glsetup.h"
#include "velmol/render/labels.h"
#include "velmol/builder/palettes.h"
#include "velmol/render/render_colours.h"
#include "velmol/core/results_reader.h"
#include "velmol/render/trackball.h"

namespace velmol {
namespace builder_gtk {

// What the side frame keeps for its window.
struct palette_state {
    // This is the owning window. The state does not own it; create_segment_frame sets it once, and
    // the handlers reach configuration, molecule and status line through it.
    builder_win *b = nullptr;
    model_data finfo{};          // the preview's view record; its model is b->segment
    GtkWidget *frame = nullptr;  // the side frame
    GtkWidget *seg_area = nullptr;
    GtkWidget *notebook = nullptr;
    GtkWidget *frag_notebook = nullptr;
    // Index n means the same button in hybrids, handlers and blocks, because blocks_page fills the
    // first two while walking the third. Adding or removing an entry in one alone would load the
    // wrong template.
    std::vector<GtkWidget *> hybrids;  // toggle buttons in template order
    // The ids are kept so that code which sets a toggle itself can block that button's handler
    // first.
    std::vector<gulong> handlers;      // their "clicked" handlers
    std::vector<std::string> blocks;   // their template files
    // lists[i] belongs to pages[i]; user_list depends on the two having the same order.
    std::vector<GtkWidget *> lists;    // fragment lists in page order
    std::vector<std::string> pages;
    GtkWidget *save_entry = nullptr;
    GtkWidget *import_entry = nullptr;
    GtkWidget *popup = nullptr;
    // This is counted up and back down by fill_list and mark_row. While it is not zero,
    // frag_row_changed returns without loading, so selection changes made by code do not replace
    // the preview.
    int filling = 0;  // a list is being refilled: no loads
};

namespace {

// These three are declared ahead of their bodies because window_going disconnects them by function
// address.
void notebook_page_changed(GtkNotebook *, GtkNotebookPage *, guint page, gpointer data);
void frag_notebook_page_changed(GtkNotebook *, GtkNotebookPage *, guint page, gpointer data);
void frag_row_changed(GtkTreeSelection *sel, gpointer data);

// A null window gives a null state, so callers can pass on the result of win_of and test once.
palette_state *pal_of(builder_win *b)
{
    return b ? b->pal : nullptr;
}

// This is the destroy notify for the state stored on the window object. It runs when that object
// lets go of its data, which is later than the "destroy" signal handled by window_going.
void destroy_state(gpointer p)
{
    delete static_cast<palette_state *>(p);
}

// The window goes: its pages' signals, which fire while the notebooks take
// their pages down, find nothing to do.
void window_going(GtkWidget *, gpointer data)
{
    // This runs as a handler of the window's "destroy" signal, before the children are taken down,
    // so the notebooks and lists are still valid to disconnect from.
    palette_state *p = static_cast<palette_state *>(data);
    if (p->notebook) g_signal_handlers_disconnect_by_func(p->notebook, (gpointer)notebook_page_changed, p);
    if (p->frag_notebook)
        g_signal_handlers_disconnect_by_func(p->frag_notebook, (gpointer)frag_notebook_page_changed, p);
    for (GtkWidget *list : p->lists)
        g_signal_handlers_disconnect_by_func(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)),
                                             (gpointer)frag_row_changed, p);
    // With the lists gone, a late page switch fails the range check in frag_notebook_page_changed
    // and touches no dead widget.
    p->lists.clear();
    p->hybrids.clear();
}

// The preview's molecule changed: the Insert tool takes it from here.
void segment_changed(palette_state *p)
{
    // The same molecule is known by three pointers: finfo.model, b->segment and disp.fragment.
    // Call this after each change of finfo.model, before anything else can run, or the other two
    // keep pointing at a freed molecule.
    p->b->segment = p->finfo.model;
    p->b->disp.fragment = p->b->segment;
}

void redraw_preview(palette_state *p)
{
    GtkWidget *a = p->seg_area;
    // Before the area is realized it has no window to invalidate; the first expose will draw the
    // current state anyway.
    if (!a || !GTK_WIDGET_REALIZED(a)) return;
    GdkRectangle all = {0, 0, a->allocation.width, a->allocation.height};
    gdk_window_invalidate_rect(a->window, &all, FALSE);
    // Processing the updates here makes the expose handler run before this function returns.
    // builder_segment_capture depends on that, since it reads the result straight afterwards.
    gdk_window_process_updates(a->window, FALSE);
}

// Frees the preview's molecule, keeping its view settings for the next.
segment_view drop_segment(palette_state *p)
{
    // The settings have to be read before the model is destroyed, because they are taken from it.
    // The model may be null here, on the first load for instance.
    segment_view v = segment_view_of(p->finfo.model);
    if (p->finfo.model) destroy_model(p->finfo.model);
    p->finfo.model = nullptr;
    // The null is passed on at once, so a load that fails later leaves no pointer to the old
    // molecule in the window.
    segment_changed(p);
    return v;
}

// Puts m into the view record, passes the pointer on and redraws. m may be null: hybrid_chosen
// passes the result of a failed load, and the preview is then cleared. Hybrids are shown with
// framing 0, fragments and the clipboard with 1.
void show_segment(palette_state *p, model *m, const segment_view &v, int framing)
{
    put_segment(&p->finfo, m, v, framing);
    segment_changed(p);
    redraw_preview(p);
}

// ------------------------------------------------------------ preview GL

int begin_gl(GtkWidget *area, GdkGLDrawable **dr)
{
    // A nonzero result means the GL context is current and the caller must finish with
    // gdk_gl_drawable_gl_end. After a zero result there is nothing to end, and *dr may not have
    // been set.
    if (!area || !GTK_WIDGET_REALIZED(area)) return 0;
    GdkGLContext *ctx = gtk_widget_get_gl_context(area);
    *dr = gtk_widget_get_gl_drawable(area);
    return ctx && *dr && gdk_gl_drawable_gl_begin(*dr, ctx);
}

float aspect_of(GtkWidget *a)
{
    // The test avoids dividing by zero while the area has no height yet. An area of 300 by 150
    // gives 2.0.
    return a->allocation.height > 0 ? (float)a->allocation.width / (float)a->allocation.height : 1.0f;
}

// Needs a current GL context. The angle of 45 and the aspect must match those given to
// pick_molecule in seg_glarea_button_press, otherwise a click would pick something other than what
// is drawn under it.
void preview_camera(palette_state *p)
{
    glViewport(0, 0, p->seg_area->allocation.width, p->seg_area->allocation.height);
    set_view_projection(&p->finfo, 45, aspect_of(p->seg_area));
    set_view_modelview(&p->finfo, 0);
}

gboolean seg_glarea_expose(GtkWidget *area, GdkEventExpose *event, gpointer data)
{
    palette_state *p = static_cast<palette_state *>(data);
    model *m = p->finfo.model;
    // count tells how many expose events are still to come. The molecule is redrawn whole, so
    // drawing waits for the last one.
    if (m && event && event->count > 0) return TRUE;
    GdkGLDrawable *dr;
    if (!begin_gl(area, &dr)) return TRUE;
    const configuration &conf = *p->b->conf;
    // gl_ready[0] is zero for a molecule this handler has not yet drawn, and the clipboard
    // functions set it back to zero for the same effect. The set-up then runs once per molecule
    // and not on each expose, which would undo the user's rotation.
    if (m && m->calc_data && m->calc_data->disp_opt->gl_ready[0] == 0) {
        // a new segment starts unturned
        p->finfo.quat[0] = p->finfo.quat[1] = p->finfo.quat[2] = 0;
        // Three zeros and a one make the identity quaternion, which is no rotation at all.
        p->finfo.quat[3] = 1;
        initgl(conf.builder_RGB, 0.0f);
        m->calc_data->disp_opt->gl_ready[0] = 1;
    }
    glClearColor(conf.builder_RGB[0], conf.builder_RGB[1], conf.builder_RGB[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Without a molecule only the cleared background is shown, which is how an emptied preview
    // gets wiped.
    if (m) {
        preview_camera(p);
        // the segment is drawn as the viewer draws it, lines and labels too
        draw_molecule(m, GL_RENDER, p->finfo.distance, conf.viewer_RGB);
        if (m->calc_data && m->calc_data->disp_opt->labels_shown) draw_viewer_labels(m, conf.viewer_RGB);
    }
    glFlush();
    // The capture reads the back buffer, so it has to come before the swap; after a swap the back
    // buffer's contents are undefined.
    glReadBuffer(GL_BACK);
    if (const char *capture =
            static_cast<const char *>(g_object_get_data(G_OBJECT(area), velmol::object_key::capture_path))) {
        // The outcome is left on the widget as 1 for success and 2 for failure, so that "no
        // capture was made" stays distinct as null. Clearing the path afterwards limits a request
        // to a single drawing.
        int ok = CaptureGLBufferToJPEG(capture, 0, 0, area->allocation.width, area->allocation.height);
        g_object_set_data(G_OBJECT(area), velmol::object_key::capture_result, GINT_TO_POINTER(ok ? 1 : 2));
        g_object_set_data(G_OBJECT(area), velmol::object_key::capture_path, nullptr);
    }
    gdk_gl_drawable_swap_buffers(dr);
    gdk_gl_drawable_gl_end(dr);
    return TRUE;
}

gboolean seg_glarea_configure(GtkWidget *area, GdkEventConfigure *, gpointer data)
{
    palette_state *p = static_cast<palette_state *>(data);
    GdkGLDrawable *dr;
    // A configure event can come before GL can be used; expose sets the viewport itself once it
    // has a molecule to draw.
    if (!begin_gl(area, &dr)) return TRUE;
    initgl(p->b->conf->builder_RGB, 0.0f);
    glViewport(0, 0, area->allocation.width, area->allocation.height);
    gdk_gl_drawable_gl_end(dr);
    return TRUE;
}

void popup_activated(GtkWidget *item, gpointer number)
{
    palette_state *p =
        static_cast<palette_state *>(g_object_get_data(G_OBJECT(item), velmol::object_key::palette));
    // The item carries the palette state as object data, because the signal's user data is already
    // taken by the item's number.
    model *m = p ? p->finfo.model : nullptr;
    const int n = GPOINTER_TO_INT(number);
    if (m && m->calc_data) {
        disp_opt *o = m->calc_data->disp_opt;
        // GTK flips a check item before its "activate" handlers run, so this is the new state.
        // Plain items such as the view modes give 0 here, which their branch does not use.
        const int on =
            GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
        // Number 0 switches labels, 1 switches hydrogens, and the others count only if
        // preview_popup_mode knows them as a drawing mode. The choice is stored in the molecule's
        // own display options, which is why drop_segment carries it over to the next one.
        if (n == 0)
            o->labels_shown = on;
        else if (n == 1)
            o->h_hide = on;
        else if (preview_popup_mode(n) >= 0)
            o->draw_mode = preview_popup_mode(n);
    }
    if (p) redraw_preview(p);
}

GtkWidget *make_popup(palette_state *p)
{
    GtkWidget *menu = gtk_menu_new();
    // Each item gets the state pointer that popup_activated looks up. A negative n leaves the item
    // without a handler, as for "View Mode", which only opens its submenu.
    auto add = [&](GtkWidget *to, GtkWidget *item, int n) {
        g_object_set_data(G_OBJECT(item), velmol::object_key::palette, p);
        if (n >= 0) g_signal_connect(item, "activate", G_CALLBACK(popup_activated), GINT_TO_POINTER(n));
        gtk_menu_shell_append(GTK_MENU_SHELL(to), item);
    };
    add(menu, gtk_check_menu_item_new_with_label("Lables"), 0);
    add(menu, gtk_check_menu_item_new_with_label("Hydrogen Hide"), 1);
    GtkWidget *modes = gtk_menu_item_new_with_label("View Mode");
    add(menu, modes, -1);
    GtkWidget *sub = gtk_menu_new();
    static const char *const names[] = {"Ball", "CPK",    "Ball&Stick", "Ball&StickII", "Ball&StickIII",
                                        "Tube", "TubeII", "Stick",      "Skeleton"};
    // The modes are numbered from 3, so "Ball" is 3 and "Skeleton" is 11. popup_activated passes
    // these numbers to preview_popup_mode, so the order of the names matters.
    for (int i = 0; i < 9; ++i) add(sub, gtk_menu_item_new_with_label(names[i]), i + 3);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(modes), sub);
    gtk_widget_show_all(menu);
    return menu;
}

gboolean seg_glarea_button_press(GtkWidget *area, GdkEventButton *e, gpointer data)
{
    palette_state *p = static_cast<palette_state *>(data);
    // The menu opens even when the preview is empty; popup_activated then finds no molecule and
    // only redraws.
    if (e->button == 3) {
        gtk_menu_popup(GTK_MENU(p->popup), nullptr, nullptr, nullptr, nullptr, e->button, e->time);
        return TRUE;
    }
    model *m = p->finfo.model;
    if (!m || e->button != 1) return TRUE;
    // The press position is where the next drag starts; seg_glarea_motion_notify measures from it.
    p->finfo.press_x = (float)e->x;
    p->finfo.press_y = (float)e->y;
    GdkGLDrawable *dr;
    if (!begin_gl(area, &dr)) return TRUE;
    // The buffer has room for one hit per atom and per bond, plus 16 to spare: 5 atoms and 4 bonds
    // give 25 records.
    std::vector<pick_record> hits((size_t)(m->nr_atoms + m->nr_bonds) + 16);
    // GTK counts y from the top and OpenGL from the bottom, so y is turned over. In an area 200
    // high, a click at y 30 is passed as 170.
    int n = pick_molecule(&p->finfo, 45, aspect_of(area), e->x, area->allocation.height - e->y, 2, 2,
                          hits.data(), (int)hits.size());
    gdk_gl_drawable_gl_end(dr);
    std::vector<int> atoms;
    for (int i = 0; i < n; ++i) {
        int index;
        // Bond hits are dropped, because only an atom can become the attachment point.
        if (pick_name_decode(m, hits[(size_t)i].name, &index) == PICK_ATOM) atoms.push_back(index);
    }
    int a = preview_attach_choice(m, atoms);
    // A negative choice means that no atom was settled on, and the previous attachment atom stays.
    if (a >= 0 && m->calc_data) m->calc_data->attach_atom = a;
    redraw_preview(p);
    return TRUE;
}

gboolean seg_glarea_motion_notify(GtkWidget *area, GdkEventMotion *e, gpointer data)
{
    palette_state *p = static_cast<palette_state *>(data);
    if (!p->finfo.model) return TRUE;
    int x = (int)e->x, y = (int)e->y;
    GdkModifierType state = (GdkModifierType)e->state;
    // The area asks for motion hints, so an event may stand for several moves. Asking for the
    // pointer gives the present position and also lets GDK send the next hint.
    if (e->is_hint) gdk_window_get_pointer(e->window, &x, &y, &state);
    const double w = area->allocation.width, h = area->allocation.height;
    if (state & GDK_BUTTON1_MASK) {
        float q[4];
        // Both points are scaled to run from -1 to 1 with y pointing up. At a width of 200, x 150
        // becomes (300 - 200) / 200 = 0.5; at a height of 100, y 25 becomes (100 - 50) / 100 =
        // 0.5.
        trackball(q, (float)((2.0 * p->finfo.press_x - w) / w), (float)((h - 2.0 * p->finfo.press_y) / h),
                  (float)((2.0 * x - w) / w), (float)((h - 2.0 * y) / h));
        // The small turn since the last event is added to the rotation so far, and the result
        // replaces it.
        add_quats(q, p->finfo.quat, p->finfo.quat);
        redraw_preview(p);
    } else if (state & GDK_BUTTON2_MASK) {
        // Only the vertical movement since the last event counts for zooming.
        p->finfo.distance = preview_zoom(p->finfo.distance, y - p->finfo.press_y, (int)h);
        redraw_preview(p);
    }
    // The position is stored on each motion, with or without a button held. Each step is thus
    // measured from the previous one, and a drag with button 2, whose press is not recorded, still
    // starts from a recent position.
    p->finfo.press_x = (float)x;
    p->finfo.press_y = (float)y;
    return TRUE;
}

// ------------------------------------------------------------ Building Blocks

std::string template_path(palette_state *p, int n)
{
    // hybrid_chosen can be called with a hybrid that has no button, and so no template. The empty
    // path covers that case.
    if (n < 0 || n >= (int)p->blocks.size()) return "";
    return p->b->conf->custom_blocks_path + "/" + p->blocks[(size_t)n];
}

// Shows whether hybrid n is offered for the current element, by icon, relief and sensitivity. n
// must be a valid index into hybrids, as it is not checked here.
void set_hybrid_look(palette_state *p, int n, int on)
{
    GtkWidget *button = p->hybrids[(size_t)n];
    GdkPixbuf *icon = static_cast<GdkPixbuf *>(g_object_get_data(G_OBJECT(button), on ? "on" : "off"));
    GtkWidget *image = gtk_bin_get_child(GTK_BIN(button));
    if (icon && image && GTK_IS_IMAGE(image)) gtk_image_set_from_pixbuf(GTK_IMAGE(image), icon);
    gtk_button_set_relief(GTK_BUTTON(button), on ? GTK_RELIEF_NORMAL : GTK_RELIEF_NONE);
    // builder_hybrid_pressed reads this sensitivity to refuse hybrids that are not offered.
    gtk_widget_set_sensitive(button, on);
}

// Loads hybrid n of the current element into the preview.
int hybrid_chosen(palette_state *p, int n)
{
    builder_win *b = p->b;
    // The element, hybrid and force field are kept with the window's molecule, so without one
    // there is nothing to load for.
    if (!mol(b)) return 0;
    build_disp_opt *d = mol(b)->build->display;
    // A negative element means none has been chosen yet. Index 5 is the one that blocks_page shows
    // in the label at the start.
    if (d->cur_element < 0) d->cur_element = 5;
    // only button n stays pressed
    for (size_t i = 0; i < p->hybrids.size(); ++i) {
        // Setting a GTK 2 toggle button emits "clicked" when its state changes. Without the block,
        // hybrid_button_clicked would call this function again from inside the loop. The loop also
        // presses button n again when the user's click has just released it.
        g_signal_handler_block(p->hybrids[i], p->handlers[i]);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p->hybrids[i]), (int)i == n);
        g_signal_handler_unblock(p->hybrids[i], p->handlers[i]);
    }
    d->cur_hybrid = n;
    // The atom types go back to the element's first SYBYL and UFF entries with each choice of
    // hybrid.
    d->cur_sybyl = config_elements.sybyl_types[d->cur_element][0];
    d->cur_uff = config_elements.uff_types[d->cur_element][0];
    // The old segment goes before the new one is loaded, so a failed load leaves an empty preview
    // and not the former element's block. Its view settings wait in v.
    segment_view v = drop_segment(p);
    model *m = load_hybrid_segment(p->b->conf->basic_blocks_path.c_str(), template_path(p, n), mol(b)->ffld,
                                   d->cur_element, n, d->cur_sybyl, d->cur_uff, p->b->conf->converters);
    // This is called even when m is null, so that the window's pointers and the picture both show
    // that nothing is loaded.
    show_segment(p, m, v, 0);
    std::string sy = palette_element(d->cur_element)->symbol;
    if (m)
        set_status(b, "Element " + sy);
    else
        set_status(b, "No building block for " + sy + ": " +
                          element_block_path(p->b->conf->basic_blocks_path.c_str(), mol(b)->ffld,
                                             d->cur_element, n));
    // Callers learn from this whether a segment is in the preview now; it is not a count or an
    // index.
    return m != nullptr;
}

void hybrid_button_clicked(GtkWidget *button, gpointer number)
{
    // The window is found from the button, since the user data holds the hybrid's number.
    builder_win *b = win_of(button);
    if (pal_of(b)) hybrid_chosen(pal_of(b), GPOINTER_TO_INT(number));
}

void element_pressed(GtkWidget *button, gpointer element)
{
    builder_win *b = win_of(button);
    if (b) palette_element_changed(b, GPOINTER_TO_INT(element));
}

GtkWidget *blocks_page(palette_state *p)
{
    builder_win *b = p->b;
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_container_set_border_width(GTK_CONTAINER(box), 2);
    GtkWidget *frame = gtk_frame_new("Universal Force Field Bond Configuration");
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_NONE);
    b->palette_frame = frame;
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::bond_conf_frame, frame);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_NEVER);
    p->blocks = hybrid_templates(p->b->conf->custom_blocks_path.c_str());
    const int per_row = 11;
    // The division rounds up: 11 templates give 21 / 11 = 1 row and 12 give 22 / 11 = 2. With no
    // templates it gives 0, and the table is then made with one row.
    const int rows = ((int)p->blocks.size() + per_row - 1) / per_row;
    GtkWidget *table = gtk_table_new(rows > 0 ? rows : 1, per_row, TRUE);
    for (size_t n = 0; n < p->blocks.size(); ++n) {
        const std::string &file = p->blocks[n];
        GtkWidget *button = gtk_toggle_button_new();
        gtk_widget_set_size_request(button, 32, 32);
        // The first pass stores the icon for an offered hybrid under "on", the second the one for
        // a hybrid not offered under "off". set_hybrid_look fetches them by these keys.
        for (int off = 0; off < 2; ++off) {
            std::string icon = p->b->conf->custom_blocks_path + "/" + block_icon(file, off);
            GdkPixbuf *pb = gdk_pixbuf_new_from_file(icon.c_str(), nullptr);
            // The button takes over the reference to the pixbuf. An icon that cannot be read is
            // not stored, and the users of these keys check for null.
            if (pb) g_object_set_data_full(G_OBJECT(button), off ? "off" : "on", pb, g_object_unref);
        }
        GdkPixbuf *on = static_cast<GdkPixbuf *>(g_object_get_data(G_OBJECT(button), velmol::object_key::on));
        gtk_container_add(GTK_CONTAINER(button), on ? gtk_image_new_from_pixbuf(on) : gtk_image_new());
        g_object_set_data_full(G_OBJECT(button), velmol::object_key::block, g_strdup(file.c_str()), g_free);
        std::string tip = block_tooltip(file);
        if (!tip.empty()) gtk_tooltips_set_tip(b->tips, button, tip.c_str(), nullptr);
        // The id is stored in the same pass as the button, which keeps the two vectors in step.
        // The template index travels as the user data.
        p->handlers.push_back(
            g_signal_connect(button, "clicked", G_CALLBACK(hybrid_button_clicked), GINT_TO_POINTER((int)n)));
        p->hybrids.push_back(button);
        // Cells are filled row by row: n 13 goes to column 2 of row 1, counted from 0.
        gtk_table_attach_defaults(GTK_TABLE(table), button, (guint)(n % per_row), (guint)(n % per_row + 1),
                                  (guint)(n / per_row), (guint)(n / per_row + 1));
    }
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(scrolled), table);
    gtk_container_add(GTK_CONTAINER(frame), scrolled);
    gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);
    // This publishes the vector's own storage, so it must come after the loop; another push_back
    // could move the array and leave the stored pointer stale.
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::h_button,
                      p->hybrids.empty() ? nullptr : p->hybrids.data());
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(""), FALSE, FALSE, 0);

    GtkWidget *elements = gtk_table_new(10, 18, FALSE);
    b->elem_label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(b->elem_label), element_label_markup(5).c_str());
    gtk_table_attach_defaults(GTK_TABLE(elements), b->elem_label, 5, 8, 0, 3);
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::cur_elem_label, b->elem_label);
    for (int e = 0; e < PALETTE_ELEMENTS; ++e) {
        int col, row;
        // An element without a place ends the loop, so it and the elements after it get no button.
        if (!palette_place(e, &col, &row)) {
            std::fprintf(stderr, "error in periodic table element #%d\n", e);
            break;
        }
        // the label is the symbol; the markup only makes it small
        GtkWidget *button = gtk_button_new_with_label(palette_element(e)->symbol);
        GtkWidget *label = gtk_bin_get_child(GTK_BIN(button));
        if (label && GTK_IS_LABEL(label))
            gtk_label_set_markup(GTK_LABEL(label), element_button_markup(e).c_str());
        gtk_widget_set_size_request(button, 23, 25);
        // Dropping the style's inner thickness leaves more of the 23 by 25 pixels for the symbol.
        GtkRcStyle *rc = gtk_rc_style_new();
        rc->xthickness = rc->ythickness = 0;
        gtk_widget_modify_style(button, rc);
        g_object_unref(rc);
        gtk_tooltips_set_tip(b->tips, button, element_tooltip(e).c_str(), nullptr);
        // Stored as e + 1, because element 0 would otherwise be a null pointer and look like
        // missing data. The handler's user data below is the plain index.
        g_object_set_data(G_OBJECT(button), velmol::object_key::element, GINT_TO_POINTER(e + 1));
        g_signal_connect(button, "pressed", G_CALLBACK(element_pressed), GINT_TO_POINTER(e));
        // palette_place counts columns and rows from 1, the table from 0: column 1, row 1 fills
        // the cell from 0 to 1 both ways.
        gtk_table_attach_defaults(GTK_TABLE(elements), button, (guint)(col - 1), (guint)col, (guint)(row - 1),
                                  (guint)row);
        b->element_buttons[e] = button;
    }
    gtk_box_pack_start(GTK_BOX(box), elements, FALSE, FALSE, 0);
    return box;
}

// ------------------------------------------------------------ Fragments

GtkWidget *list_view()
{
    GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The view holds its own reference to the store, so ours is given up and the store goes away
    // with the view.
    g_object_unref(store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "", gtk_cell_renderer_text_new(),
                                                "text", 0, nullptr);
    return view;
}

int row_count(GtkWidget *list)
{
    // With a null parent this counts the top-level rows, which in a list store are all its rows.
    return gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(list)), nullptr);
}

std::string row_text(GtkWidget *list, int row)
{
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
    GtkTreeIter it;
    // A row that does not exist gives an empty name. frag_selection uses this to recognize that
    // there is nothing to load.
    if (!gtk_tree_model_iter_nth_child(model, &it, nullptr, row)) return "";
    gchar *text = nullptr;
    // GTK hands out a newly allocated copy of the string, so it has to be freed once it is in s.
    gtk_tree_model_get(model, &it, 0, &text, -1);
    std::string s = text ? text : "";
    g_free(text);
    return s;
}

std::string list_dir(const configuration &conf, GtkWidget *list)
{
    // The list carries its page name under this key; fragment_dir turns that name into a directory
    // of either the shared or the user's library.
    const char *dir = static_cast<const char *>(g_object_get_data(G_OBJECT(list), velmol::object_key::dir));
    return fragment_dir(conf.fragmentlib_path.c_str(), conf.user_fragmentlib_path.c_str(), dir ? dir : "");
}

// Loads row of a fragment list into the preview.
void frag_selection(palette_state *p, GtkWidget *list, int row)
{
    // As in hybrid_chosen, the old segment goes first. The early returns below therefore leave the
    // preview empty, and they redraw to show it.
    segment_view v = drop_segment(p);
    std::string name = row_text(list, row);
    if (name.empty()) {
        redraw_preview(p);
        return;
    }
    fragment_read read =
        load_fragment(list_dir(*p->b->conf, list) + "/" + name + ".vlf", p->b->conf->converters);
    if (!read) {
        redraw_preview(p);
        return;
    }
    // The row is remembered only once its file has been read, so a failed load leaves the earlier
    // row in place.
    g_object_set_data(G_OBJECT(list), velmol::object_key::current_row, GINT_TO_POINTER(row));
    show_segment(p, read.release(), v, 1);
    set_status(p->b, "Fragment " + name);
    // The report belongs to the read result and not to the molecule, so it can still be used after
    // release(). The message comes last, when the fragment is already on view.
    if (!read.report.empty())
        quick_message(read.report.c_str(), "Connectivity & Bonds", read.warning ? QM_WARNING : QM_INFO,
                      p->b->window);
}

void frag_row_changed(GtkTreeSelection *sel, gpointer data)
{
    palette_state *p = static_cast<palette_state *>(data);
    // Clearing, refilling and marking a list also change the selection; only a change made outside
    // those steps should load a fragment.
    if (p->filling) return;
    GtkTreeView *view = gtk_tree_selection_get_tree_view(sel);
    GtkTreeModel *model;
    GtkTreeIter it;
    // Removing the selection emits "changed" as well, and then there is no row to load.
    if (!gtk_tree_selection_get_selected(sel, &model, &it)) return;
    GtkTreePath *path = gtk_tree_model_get_path(model, &it);
    // The list has no nested rows, so the first index of the path is the row number. It is copied
    // out before the path is freed.
    int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    frag_selection(p, GTK_WIDGET(view), row);
}

// Selects a row without loading it (the caller loads when it should).
void mark_row(palette_state *p, GtkWidget *list, int row)
{
    p->filling++;
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
    // Clearing first means that a row out of range leaves nothing selected, and no old selection
    // stays behind.
    gtk_tree_selection_unselect_all(sel);
    if (row >= 0 && row < row_count(list)) {
        GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_selection_select_path(sel, path);
        gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(list), path, nullptr, FALSE, 0, 0);
        gtk_tree_path_free(path);
    }
    p->filling--;
}

void fill_list(palette_state *p, GtkWidget *list)
{
    // Clearing the store can move the selection, so loading is held off until the rows are
    // complete.
    p->filling++;
    GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(list)));
    gtk_list_store_clear(store);
    for (const std::string &r : fragment_rows(list_dir(*p->b->conf, list))) {
        GtkTreeIter it;
        gtk_list_store_append(store, &it);
        gtk_list_store_set(store, &it, 0, r.c_str(), -1);
    }
    p->filling--;
    // The remembered row survives a refill if it still exists. When the list shrinks to 3 rows, a
    // remembered row 5 becomes 0. An empty list also gives 0, and mark_row then selects nothing.
    int row = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(list), velmol::object_key::current_row));
    if (row >= row_count(list)) row = 0;
    g_object_set_data(G_OBJECT(list), velmol::object_key::current_row, GINT_TO_POINTER(row));
    mark_row(p, list, row);
}

void frag_notebook_page_changed(GtkNotebook *, GtkNotebookPage *, guint page, gpointer data)
{
    palette_state *p = static_cast<palette_state *>(data);
    // The list is empty once window_going has run, so this check also covers the time while the
    // window is being taken down.
    if (page >= p->lists.size()) return;
    // The page argument is used because GTK emits "switch-page" before the notebook's current page
    // has changed.
    GtkWidget *list = p->lists[page];
    // The directory is read again on each turn to the page, so files added or removed meanwhile
    // show up.
    fill_list(p, list);
    // a page the user turns to shows its row in the preview
    if (gtk_notebook_get_current_page(GTK_NOTEBOOK(p->notebook)) == 1 && row_count(list) > 0)
        frag_selection(p, list,
                       GPOINTER_TO_INT(g_object_get_data(G_OBJECT(list), velmol::object_key::current_row)));
}

// Returns null if the library has no user page; callers must check.
GtkWidget *user_list(palette_state *p)
{
    for (size_t i = 0; i < p->pages.size(); ++i)
        if (p->pages[i] == USER_LIB_PAGE) return p->lists[i];
    return nullptr;
}

void confirm_user_frag_remove(GtkWidget *, gpointer data)
{
    palette_state *p = static_cast<palette_state *>(data);
    GtkWidget *list = user_list(p);
    if (!list || row_count(list) == 0) return;
    // This is the row last loaded or marked by fill_list or add_to_lib, and row_text turns it into
    // the file name without its extension.
    int row = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(list), velmol::object_key::current_row));
    std::string path = p->b->conf->user_fragmentlib_path + "/" + row_text(list, row) + ".vlf";
    std::string q = "Are you sure you want to remove\n " + path + " \n from your User Fragment Library?";
    // Anything but an explicit yes, closing the dialog included, keeps the file.
    if (question_dialog_2b(p->b->window, q.c_str(), "gtk-no", GTK_RESPONSE_NO, "gtk-yes", GTK_RESPONSE_YES) !=
        GTK_RESPONSE_YES)
        return;
    if (unlink(path.c_str()) != 0) {
        std::string t =
            "Error while attempting to remove fragment\n" + path + "\nfrom User Fragment Libriary.\n";
        quick_message(t.c_str(), "Remove Fragment", QM_ERROR, p->b->window);
        return;
    }
    // The removed row can no longer be the current one, so the list starts again at its first row.
    // fill_list marks that row without loading it, so the preview keeps the removed fragment's
    // molecule until something else is loaded.
    g_object_set_data(G_OBJECT(list), velmol::object_key::current_row, GINT_TO_POINTER(0));
    fill_list(p, list);
    std::string t = "Fragment\n" + path + "\nremoved from User Fragment Library.\n";
    quick_message(t.c_str(), "Remove Fragment", QM_INFO, p->b->window);
}

GtkWidget *fragments_page(palette_state *p)
{
    builder_win *b = p->b;
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    p->frag_notebook = gtk_notebook_new();
    gtk_notebook_set_tab_pos(GTK_NOTEBOOK(p->frag_notebook), GTK_POS_RIGHT);
    gtk_notebook_set_scrollable(GTK_NOTEBOOK(p->frag_notebook), TRUE);
    gtk_box_pack_start(GTK_BOX(box), p->frag_notebook, TRUE, TRUE, 0);
    p->pages = fragment_pages(p->b->conf->fragmentlib_path.c_str());
    for (const std::string &page : p->pages) {
        GtkWidget *inner = gtk_vbox_new(FALSE, 0);
        GtkWidget *frame = gtk_frame_new(nullptr);
        gtk_container_set_border_width(GTK_CONTAINER(frame), 10);
        GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        GtkWidget *list = list_view();
        g_object_set_data(G_OBJECT(list), velmol::object_key::seg_glarea, p->seg_area);
        g_object_set_data(G_OBJECT(list), velmol::object_key::finfo, &p->finfo);
        // The list gets its own copy of the name, freed along with it; list_dir reads it back.
        g_object_set_data_full(G_OBJECT(list), velmol::object_key::dir, g_strdup(page.c_str()), g_free);
        g_object_set_data(G_OBJECT(list), velmol::object_key::current_row, GINT_TO_POINTER(0));
        // This is connected before any rows exist, so it depends on the filling counter to stay
        // quiet during the first fill.
        g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), "changed",
                         G_CALLBACK(frag_row_changed), p);
        gtk_container_add(GTK_CONTAINER(scrolled), list);
        gtk_container_add(GTK_CONTAINER(frame), scrolled);
        gtk_box_pack_start(GTK_BOX(inner), frame, TRUE, TRUE, 0);
        if (page == USER_LIB_PAGE) {
            GtkWidget *remove = gtk_button_new_with_label("  Remove  ");
            g_signal_connect(remove, "clicked", G_CALLBACK(confirm_user_frag_remove), p);
            gtk_box_pack_start(GTK_BOX(inner), remove, FALSE, FALSE, 0);
        }
        GtkWidget *tab = gtk_label_new(page.c_str());
        if (fragment_page_blue(page)) {
            // GdkColor is pixel, red, green, blue with 16 bits per colour, so this is full blue.
            // It is set for both states because a tab is in the active state when its page is not
            // in front.
            GdkColor blue = {0, 0, 0, 65535};
            gtk_widget_modify_fg(tab, GTK_STATE_NORMAL, &blue);
            gtk_widget_modify_fg(tab, GTK_STATE_ACTIVE, &blue);
        }
        gtk_notebook_append_page(GTK_NOTEBOOK(p->frag_notebook), inner, tab);
        p->lists.push_back(list);
    }
    // As with the hybrid buttons, these pointers refer to the vector's storage and are only valid
    // when taken after the last push_back.
    g_object_set_data(G_OBJECT(p->frag_notebook), velmol::object_key::frag_list, p->lists.data());
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::frag_list, p->lists.data());
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::frag_notebook, p->frag_notebook);
    // Connected after the pages are added, because adding the first one already switches to it.
    g_signal_connect(p->frag_notebook, "switch-page", G_CALLBACK(frag_notebook_page_changed), p);
    // That first switch went unheard, so the first page is filled by hand. The other pages are
    // filled when the user turns to them.
    if (!p->lists.empty()) fill_list(p, p->lists[0]);
    return box;
}

// ------------------------------------------------------------ Clipboard

void add_ext_user_fragment(GtkEditable *entry, gpointer)
{
    std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
    std::string with = with_vlf_extension(text);
    // Setting the text below emits "changed" and enters this handler again. This test ends the
    // chain as soon as the extension is in place.
    if (with == text) return;
    gtk_entry_set_text(GTK_ENTRY(entry), with.c_str());
    // typing goes on before the extension
    gtk_editable_set_position(entry, (gint)text.size());
}

void add_to_lib(GtkWidget *, gpointer data)
{
    palette_state *p = static_cast<palette_state *>(data);
    std::string name = gtk_entry_get_text(GTK_ENTRY(p->save_entry));
    std::string why;
    // The name is checked before it becomes part of a path; why receives the text shown to the
    // user.
    if (!user_fragment_name_ok(name, &why)) {
        quick_message(why.c_str(), "Add To Lib.", QM_ERROR, p->b->window);
        return;
    }
    std::string path = p->b->conf->user_fragmentlib_path + "/" + name;
    // An existing file is replaced only after a yes. The name already includes the extension here,
    // so it is compared as it will be saved.
    if (access(path.c_str(), F_OK) == 0) {
        std::string q = "The fragment\n" + path + "\nexists already. Do you want to replace it?";
        if (question_dialog_2b(p->b->window, q.c_str(), "gtk-no", GTK_RESPONSE_NO, "gtk-yes",
                               GTK_RESPONSE_YES) != GTK_RESPONSE_YES)
            return;
    }
    std::string message;
    // What gets saved is the molecule in the preview, whichever page loaded it.
    int ok = save_user_fragment(p->b->conf->user_fragmentlib_path.c_str(), name, p->finfo.model, &message);
    if (ok) {
        // the user's page lists what was added
        if (GtkWidget *list = user_list(p)) {
            // The new file shifts the sorted or listed rows, so the list is read again and the
            // fragment is looked up by name. Rows have no extension while name does, hence the
            // ".vlf" added in the comparison.
            fill_list(p, list);
            for (int r = 0; r < row_count(list); ++r)
                if (row_text(list, r) + ".vlf" == name) {
                    g_object_set_data(G_OBJECT(list), velmol::object_key::current_row, GINT_TO_POINTER(r));
                    // The row is marked without loading, since the preview already holds this
                    // molecule.
                    mark_row(p, list, r);
                }
        }
        set_status(p->b, "Fragment " + name + " added to the User Fragment Library");
    }
    // save_user_fragment supplies the text for success and failure alike; only the kind of message
    // differs.
    quick_message(message.c_str(), "Add To Lib.", ok ? QM_INFO : QM_ERROR, p->b->window);
}

// model_into_clipboard calls this back with the state as plain data. Only an explicit yes counts
// as consent.
int ask_single_bonds(void *data, const char *text)
{
    palette_state *p = static_cast<palette_state *>(data);
    return question_dialog_2b(p->b->window, text, "gtk-no", GTK_RESPONSE_NO, "gtk-yes", GTK_RESPONSE_YES) ==
           GTK_RESPONSE_YES;
}

int import_file(palette_state *p, const char *path)
{
    // Both objects act through their lifetime, so they have to stay in scope until the import has
    // finished.
    file_open_guard open(p->b);
    reader_notes_to_stdout notes;
    model_read read = read_molecule_file(p->b, path);
    model *m = read.get();
    // On a failed read the preview and clipboard are left as they were.
    if (!m) {
        std::string t = std::string("Error reading input file ") + path;
        quick_message(t.c_str(), "Import", QM_ERROR, p->b->window);
        return 0;
    }
    char report[2048] = "";
    int undetermined = 0, warning = 0;
    // This runs before the molecule is handed over, because the number of undetermined bonds it
    // finds is an argument of model_into_clipboard. An empty report means there is nothing to tell
    // the user.
    model_autodetect_data(m, path, &read, &undetermined, &warning, report, sizeof report);
    if (report[0])
        quick_message(report, "Connectivity & Bonds", warning ? QM_WARNING : QM_INFO, p->b->window);
    // the preview owns the molecule from here on
    int ok = model_into_clipboard(&p->finfo, read.release(), undetermined, ask_single_bonds, p);
    segment_changed(p);
    if (m->calc_data) m->calc_data->disp_opt->gl_ready[0] = 0;
    redraw_preview(p);
    return ok;
}

void import_select_wrapper(GtkWidget *, gpointer data)
{
    palette_state *p = static_cast<palette_state *>(data);
    char path[CONF_PATH] = "";
    // Cancelling leaves both the entry and the preview unchanged.
    if (call_file_dialog(0, path, sizeof path, p->b->window, nullptr) != FILE_DIALOG_ACCEPT) return;
    gtk_entry_set_text(GTK_ENTRY(p->import_entry), path);
    import_file(p, path);
}

GtkWidget *clipboard_page(palette_state *p)
{
    builder_win *b = p->b;
    GtkWidget *box = gtk_vbox_new(FALSE, 4);
    GtkWidget *import = gtk_frame_new("Import Geometry From:");
    GtkWidget *row = gtk_hbox_new(FALSE, 4);
    gtk_container_set_border_width(GTK_CONTAINER(row), 4);
    p->import_entry = gtk_entry_new();
    // (no "bmodel" pointer on the entry: New and Open replace the molecule,
    // and the import finds it through the window)
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::entry_import_file, p->import_entry);
    GtkWidget *browse = gtk_button_new_with_label("  Browse  ");
    g_signal_connect(browse, "clicked", G_CALLBACK(import_select_wrapper), p);
    gtk_box_pack_start(GTK_BOX(row), p->import_entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), browse, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(import), row);
    gtk_box_pack_start(GTK_BOX(box), import, FALSE, FALSE, 0);

    GtkWidget *save = gtk_frame_new("Save Fragment As:");
    row = gtk_hbox_new(FALSE, 4);
    gtk_container_set_border_width(GTK_CONTAINER(row), 4);
    p->save_entry = gtk_entry_new();
    g_object_set_data(G_OBJECT(p->save_entry), velmol::object_key::finfo, &p->finfo);
    g_signal_connect(p->save_entry, "changed", G_CALLBACK(add_ext_user_fragment), nullptr);
    // Pressing Enter in the entry does the same as the button beside it.
    g_signal_connect(p->save_entry, "activate", G_CALLBACK(add_to_lib), p);
    GtkWidget *add = gtk_button_new_with_label(" Add To Lib.  ");
    g_signal_connect(add, "clicked", G_CALLBACK(add_to_lib), p);
    gtk_box_pack_start(GTK_BOX(row), p->save_entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), add, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(save), row);
    gtk_box_pack_start(GTK_BOX(box), save, FALSE, FALSE, 0);
    return box;
}

// ------------------------------------------------------------ notebook

// The Clipboard page shows the clipboard even when the preview was empty
// before, so a copy is always there to see and insert.
void clipboard_into_preview(palette_state *p)
{
    // The settings are taken before an empty model may be created below, so they describe what the
    // user last saw.
    segment_view v = segment_view_of(p->finfo.model);
    const int have_clipboard = clipboard && clipboard->nr_atoms > 0;
    if (!p->finfo.model && have_clipboard) p->finfo.model = create_model();
    model *m = p->finfo.model;
    if (!m) return;
    if (have_clipboard && clipboard_to_segment(m, clipboard)) {
        // The copy brings other atoms, so an attachment index chosen for the earlier molecule no
        // longer applies.
        if (m->calc_data) m->calc_data->attach_atom = -1;
        show_segment(p, m, v, 1);
    } else {
        // With an empty clipboard, or if the copy fails, the model stays and only its counts go to
        // zero. Its view settings are thus still there for the next segment.
        m->nr_atoms = m->nr_bonds = 0;
        segment_changed(p);
        redraw_preview(p);
    }
}

void notebook_page_changed(GtkNotebook *, GtkNotebookPage *, guint page, gpointer data)
{
    palette_state *p = static_cast<palette_state *>(data);
    builder_win *b = p->b;
    if (!mol(b)) return;
    build_disp_opt *d = mol(b)->build->display;
    // The page is remembered with the molecule's build settings even if nothing can be loaded for
    // it.
    d->notebook_page = (int)page;
    if (page == 0) {
        // When no element has been chosen, the full path through palette_element_changed also sets
        // the label and the looks of the buttons. Afterwards it is enough to load the current
        // hybrid again.
        if (d->cur_element < 0)
            palette_element_changed(b, 5);
        else
            hybrid_chosen(p, d->cur_hybrid);
    } else if (page == 1) {
        int n = gtk_notebook_get_current_page(GTK_NOTEBOOK(p->frag_notebook));
        // GTK returns -1 for a notebook without pages.
        if (n < 0 || n >= (int)p->lists.size()) return;
        GtkWidget *list = p->lists[(size_t)n];
        // An empty list leaves the preview as it was.
        if (row_count(list) == 0) return;
        int row = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(list), velmol::object_key::current_row));
        // mark_row selects silently and the next line loads, so the fragment is read exactly once.
        mark_row(p, list, row);
        frag_selection(p, list, row);
    } else if (page == 2) {
        clipboard_into_preview(p);
    }
}

}  // namespace

void palette_show_clipboard(builder_win *b)
{
    palette_state *p = pal_of(b);
    if (!p || !p->notebook) return;
    // The entry names the last imported file, which no longer describes a clipboard filled in
    // another way.
    gtk_entry_set_text(GTK_ENTRY(p->import_entry), "");
    // turning to the page loads it; on the page already, load it here
    if (gtk_notebook_get_current_page(GTK_NOTEBOOK(p->notebook)) != 2)
        gtk_notebook_set_current_page(GTK_NOTEBOOK(p->notebook), 2);
    else
        clipboard_into_preview(p);
}

int palette_element_changed(builder_win *b, int element)
{
    palette_state *p = pal_of(b);
    // Returns 0 without changing anything if the window has no palette or molecule, or if the
    // element is out of range for the tables indexed below.
    if (!p || !mol(b) || element < 0 || element >= PALETTE_ELEMENTS) return 0;
    build_disp_opt *d = mol(b)->build->display;
    d->cur_element = element;
    d->cur_sybyl = config_elements.sybyl_types[element][0];
    d->cur_uff = config_elements.uff_types[element][0];
    if (b->elem_label) gtk_label_set_markup(GTK_LABEL(b->elem_label), element_label_markup(element).c_str());
    const int ff = mol(b)->ffld;
    // The number of buttons comes from the template directory and can be larger or smaller than
    // PALETTE_HYBRIDS, so both limits apply.
    for (size_t n = 0; n < p->hybrids.size() && n < (size_t)PALETTE_HYBRIDS; ++n)
        set_hybrid_look(
            p, (int)n,
            hybrid_offered(b->conf->basic_blocks_path.c_str(), ff, element, (int)n, d->build_mode));
    // The current hybrid may not exist for the new element; palette_hybrid settles which one to
    // use, given the current one.
    int n = palette_hybrid(b->conf->basic_blocks_path.c_str(), ff, element, d->cur_hybrid);
    // A template directory with fewer buttons than hybrids still loads the
    // element's block; only the buttons that exist are pressed.
    if (n < (int)p->hybrids.size()) {
        GtkToggleButton *button = GTK_TOGGLE_BUTTON(p->hybrids[(size_t)n]);
        // Blocked for the same reason as in hybrid_chosen, which presses the button again and does
        // the one load.
        g_signal_handler_block(button, p->handlers[(size_t)n]);
        gtk_toggle_button_set_active(button, FALSE);
        g_signal_handler_unblock(button, p->handlers[(size_t)n]);
    }
    return hybrid_chosen(p, n);
}

void seg_win_mode(gpointer, guint action, GtkWidget *item)
{
    builder_win *b = win_of(item);
    palette_state *p = pal_of(b);
    // In a radio group the item being switched off is activated too. Only the one now switched on
    // may move or hide the frame.
    if (!p || !p->frame ||
        (GTK_IS_CHECK_MENU_ITEM(item) && !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))))
        return;
    if (action == 2) {
        gtk_widget_hide(p->frame);
        return;
    }
    gtk_widget_show(p->frame);
    GtkWidget *box = gtk_widget_get_parent(p->frame);
    GtkWidget *view = gtk_widget_get_parent(b->area);
    // The position is needed of whichever widget sits directly in the box: the drawing area itself
    // or the container around it.
    GtkWidget *beside = view == box ? b->area : view;
    // left or right of the view
    GValue pos = G_VALUE_INIT;
    g_value_init(&pos, G_TYPE_INT);
    gtk_container_child_get_property(GTK_CONTAINER(box), beside, "position", &pos);
    int at = g_value_get_int(&pos);
    // A GValue has to be unset before it can be initialized again for the second query.
    g_value_unset(&pos);
    g_value_init(&pos, G_TYPE_INT);
    gtk_container_child_get_property(GTK_CONTAINER(box), p->frame, "position", &pos);
    int mine = g_value_get_int(&pos);
    g_value_unset(&pos);
    // Reordering takes the frame out first, so a view that stands after it moves down by one. With
    // the frame at 0 and the view at 1, at becomes 0: left gives 0 and right gives 1. With the
    // frame at 2 and the view at 1, left gives 1 and right gives 2.
    if (mine < at) at--;
    gtk_box_reorder_child(GTK_BOX(box), p->frame, action == 0 ? at : at + 1);
}

GtkWidget *create_segment_frame(builder_win *b)
{
    GdkGLConfig *config = gdk_gl_config_new_by_mode(
        (GdkGLConfigMode)(GDK_GL_MODE_RGBA | GDK_GL_MODE_DOUBLE | GDK_GL_MODE_DEPTH));
    // This comes before any state is made, so on failure b->pal is not set here and the caller
    // gets no frame.
    if (!config) {
        std::fprintf(stderr, "No appropriate OpenGL-capable visual found.\n");
        return nullptr;
    }
    palette_state *p = new palette_state;
    p->b = b;
    // The remaining components are zero, so the view starts with the identity rotation.
    p->finfo.quat[3] = 1;
    b->pal = p;
    // From here on the window object owns the state and deletes it through destroy_state; b->pal
    // is only a borrowed pointer.
    g_object_set_data_full(G_OBJECT(b->window), velmol::object_key::palette_state, p, destroy_state);
    g_signal_connect(b->window, "destroy", G_CALLBACK(window_going), p);

    p->seg_area = gtk_drawing_area_new();
    gtk_widget_set_size_request(p->seg_area, -1, 50);
    // The GL capability must be given before the widget is realized, because it decides the visual
    // its window is created with.
    gtk_widget_set_gl_capability(p->seg_area, config, nullptr, TRUE, GDK_GL_RGBA_TYPE);
    g_object_unref(config);
    // The hint mask goes with the gdk_window_get_pointer call in the motion handler; without that
    // call no further hints would arrive.
    gtk_widget_set_events(p->seg_area, GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK |
                                           GDK_POINTER_MOTION_HINT_MASK | GDK_BUTTON_PRESS_MASK |
                                           GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK);
    p->popup = make_popup(p);
    gtk_menu_attach_to_widget(GTK_MENU(p->popup), p->seg_area, nullptr);
    // These keys hold the address of a member of the state, so they are valid for as long as the
    // state lives.
    g_object_set_data(G_OBJECT(p->seg_area), velmol::object_key::finfo, &p->finfo);
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::finfo, &p->finfo);
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::seg_glarea, p->seg_area);
    g_signal_connect(p->seg_area, "expose-event", G_CALLBACK(seg_glarea_expose), p);
    g_signal_connect(p->seg_area, "motion-notify-event", G_CALLBACK(seg_glarea_motion_notify), p);
    g_signal_connect(p->seg_area, "button-press-event", G_CALLBACK(seg_glarea_button_press), p);
    g_signal_connect(p->seg_area, "configure-event", G_CALLBACK(seg_glarea_configure), p);

    p->frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(p->frame), GTK_SHADOW_NONE);
    // As wide as the periodic table needs (18 buttons of 23 pixels do not
    // fit into 400 with the page borders), 750 high.
    gtk_widget_set_size_request(p->frame, -1, 750);
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::segment_frame, p->frame);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 1);
    gtk_container_add(GTK_CONTAINER(p->frame), vbox);
    gtk_box_pack_start(GTK_BOX(vbox), p->seg_area, TRUE, TRUE, 0);
    p->notebook = gtk_notebook_new();
    gtk_notebook_set_tab_pos(GTK_NOTEBOOK(p->notebook), GTK_POS_TOP);
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::notebook, p->notebook);
    gtk_box_pack_start(GTK_BOX(vbox), p->notebook, FALSE, FALSE, 0);
    // The order is fixed: notebook_page_changed, frag_notebook_page_changed and
    // palette_show_clipboard test for the page numbers 0, 1 and 2.
    struct {
        const char *name;
        GtkWidget *(*make)(palette_state *);
    } pages[3] = {
        {"Building Blocks", blocks_page}, {"Fragments", fragments_page}, {"Clipboard", clipboard_page}};
    for (auto &pg : pages) {
        GtkWidget *frame = gtk_frame_new(nullptr);
        gtk_container_set_border_width(GTK_CONTAINER(frame), 10);
        if (pg.make == fragments_page) gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_NONE);
        // The page makers use seg_area, finfo and the window's tooltips, so the preview has to be
        // built before this loop.
        gtk_container_add(GTK_CONTAINER(frame), pg.make(p));
        gtk_notebook_append_page(GTK_NOTEBOOK(p->notebook), frame, gtk_label_new(pg.name));
    }
    // Connected last, so that adding the pages does not load a segment while the frame is still
    // being built.
    g_signal_connect(p->notebook, "switch-page", G_CALLBACK(notebook_page_changed), p);
    return p->frame;
}

}  // namespace builder_gtk

using namespace builder_gtk;

model_data *builder_segment_view(GtkWidget *window)
{
    builder_win *b = win_of(window);
    return b && b->pal ? &b->pal->finfo : nullptr;
}

GtkWidget *builder_segment_area(GtkWidget *window)
{
    builder_win *b = win_of(window);
    return b && b->pal ? b->pal->seg_area : nullptr;
}

int builder_hybrid_pressed(GtkWidget *window, int hybrid)
{
    builder_win *b = win_of(window);
    if (!b || !b->pal || hybrid < 0 || hybrid >= (int)b->pal->hybrids.size()) return 0;
    GtkWidget *button = b->pal->hybrids[(size_t)hybrid];
    // An insensitive button stands for a hybrid the element does not offer, so the call is refused
    // just as a user's click would be.
    if (!GTK_WIDGET_IS_SENSITIVE(button)) return 0;
    gtk_button_clicked(GTK_BUTTON(button));
    // The click is handled before gtk_button_clicked returns, and hybrid_chosen leaves a null
    // segment when its load fails, so this tells whether the block was loaded.
    return b->segment != nullptr;
}

int builder_segment_capture(GtkWidget *window, const char *path)
{
    GtkWidget *area = builder_segment_area(window);
    if (!area || !path || !GTK_WIDGET_REALIZED(area)) return 0;
    // An earlier result is cleared, so that a drawing which never happens cannot pass for a
    // success.
    g_object_set_data(G_OBJECT(area), velmol::object_key::capture_result, nullptr);
    // The path is stored without a copy. That is enough because the drawing happens inside the
    // next call, while the caller's string still exists.
    g_object_set_data(G_OBJECT(area), velmol::object_key::capture_path, (gpointer)path);
    redraw_preview(win_of(window)->pal);
    // The expose handler clears the path itself, but it may not have run. The pointer must not
    // outlive this call.
    g_object_set_data(G_OBJECT(area), velmol::object_key::capture_path, nullptr);
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(area), velmol::object_key::capture_result)) == 1;
}

int builder_model_to_clipboard(GtkWidget *window, model *v, int undetermined)
{
    builder_win *b = win_of(window);
    if (!b || !b->pal || !v) return 0;
    palette_state *p = b->pal;
    const int ok = model_into_clipboard(&p->finfo, v, undetermined, ask_single_bonds, p);
    segment_changed(p);
    // Clearing the flag makes the next expose set up GL again and start the molecule unturned. The
    // molecule is reached through finfo, and null is allowed for.
    if (p->finfo.model && p->finfo.model->calc_data) p->finfo.model->calc_data->disp_opt->gl_ready[0] = 0;
    redraw_preview(p);
    return ok;
}

int builder_import_to_clipboard(GtkWidget *window, const char *path)
{
    builder_win *b = win_of(window);
    if (!b || !b->pal || !path) return 0;
    // The entry shows the path just as it does after a choice in the file dialog.
    gtk_entry_set_text(GTK_ENTRY(b->pal->import_entry), path);
    return import_file(b->pal, path);
}

}  // namespace velmol
