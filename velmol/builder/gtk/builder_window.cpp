// The builder window: widgets, menus and toolbars wired to the builder
// library, the GL area's drawing and picking, and the quick optimisation.
#include "builder_window.h"
#include "builder_win.h"
#include "builder_palettes.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtk/gtkgl.h>
#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "action_table.h"
#include "build_files.h"
#include "builder_constraints.h"
#include "builder_cursors.h"
#include "builder_files.h"
#include "builder_movie.h"
#include "builder_draw.h"
#include "builder_ffsymbols.h"
#include "builder_fullopt.h"
#include "builder_rules.h"
#include "builder_ui.h"
#include "builder_views.h"
#include "builder_symmetry.h"
#include "config.h"
#include "dialogs.h"
#include "edit_atoms.h"
#include "ext_inputs.h"
#include "file_chooser.h"
#include "geom_edits.h"
#include "glsetup.h"
#include "launcher.h"
#include "movie.h"
#include "progress.h"
#include "render_colours.h"
#include "results_reader.h"
#include "selection.h"
#include "clipboard.h"
#include "tool_actions.h"
#include "topology.h"
#include "trackball.h"
#include "undo.h"

namespace velmol {

using namespace velmol;

GtkItemFactory *builder_item_factory = nullptr;

namespace builder_gtk {


builder_win *win_of(GtkWidget *w)
{
    GtkWidget *top = w ? gtk_widget_get_toplevel(w) : nullptr;
    if (top && g_object_get_data(G_OBJECT(top), "builder")) {
        return static_cast<builder_win *>(g_object_get_data(G_OBJECT(top), "builder"));
    }
    // Menus and their items belong to the window the item factory was made for.
    if (builder_item_factory) {
        GtkWidget *bar = gtk_item_factory_get_widget(builder_item_factory, "<main>");
        GtkWidget *t = bar ? gtk_widget_get_toplevel(bar) : nullptr;
        if (t && g_object_get_data(G_OBJECT(t), "builder"))
            return static_cast<builder_win *>(g_object_get_data(G_OBJECT(t), "builder"));
    }
    return nullptr;
}

bmodel *mol(builder_win *b) { return b ? b->md.model : nullptr; }

void push_bar(GtkWidget *bar, const std::string &text);

// The hint bar: the tool's hint, or what a command has to say.
void set_status(builder_win *b, const std::string &text)
{
    b->status_text = text;
    if (b->status) push_bar(b->status, text);
}

void push_bar(GtkWidget *bar, const std::string &text)
{
    guint id = gtk_statusbar_get_context_id(GTK_STATUSBAR(bar), "glarea");
    gtk_statusbar_pop(GTK_STATUSBAR(bar), id);
    gtk_statusbar_push(GTK_STATUSBAR(bar), id, text.c_str());
}

// The six bars of the status line from the molecule's state.
void set_status_message(builder_win *b)
{
    bmodel *m = mol(b);
    if (!m || !b->bars[0]) return;
    const build_disp_opt *d = m->build->display;
    GdkColor c;
    c.pixel = 0;
    c.red = d->build_mode ? 0xFFFF : 0x6666;
    c.green = d->build_mode ? 0x6666 : 0xFFFF;
    c.blue = 0x6666;
    for (GtkStateType st : {GTK_STATE_NORMAL, GTK_STATE_ACTIVE, GTK_STATE_PRELIGHT})
        gtk_widget_modify_bg(b->mode_box, st, &c);
    const int tool = m->build->tool;
    if (tool >= 0 && tool <= 25) set_status(b, builder_tool_hint(tool));
    push_bar(b->bars[0], builder_tool_name(tool));
    push_bar(b->bars[1], builder_mode_text(0, d->build_mode));
    push_bar(b->bars[2], builder_mode_text(1, d->torsion_mode));
    push_bar(b->bars[3], builder_mode_text(2, d->selection_mode));
    push_bar(b->bars[4], builder_mode_text(3, m->ffld));
}

void redraw(builder_win *b)
{
    if (b) constraints_win_follow(b);
    if (!b || !b->area || !GTK_WIDGET_REALIZED(b->area)) return;
    gdk_window_invalidate_rect(b->area->window, nullptr, FALSE);  // the whole area
    gdk_window_process_updates(b->area->window, FALSE);
}

// ------------------------------------------------------------ GL

int begin_gl(builder_win *b, GdkGLDrawable **dr)
{
    if (!b->area || !GTK_WIDGET_REALIZED(b->area)) return 0;
    GdkGLContext *ctx = gtk_widget_get_gl_context(b->area);
    *dr = gtk_widget_get_gl_drawable(b->area);
    return ctx && *dr && gdk_gl_drawable_gl_begin(*dr, ctx);
}

float area_aspect(builder_win *b)
{
    int w = b->area->allocation.width, h = b->area->allocation.height;
    return h > 0 ? (float)w / (float)h : 1.0f;
}

void set_camera(builder_win *b)
{
    glViewport(0, 0, b->area->allocation.width, b->area->allocation.height);
    set_view_projection(&b->md, view_persp_angle(&b->md), area_aspect(b));
    set_view_modelview(&b->md, 1);
}

gboolean area_configure(GtkWidget *area, GdkEventConfigure *, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    GdkGLDrawable *dr;
    if (!begin_gl(b, &dr)) return TRUE;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    initgl(builder_RGB, 0.0f);
    glViewport(0, 0, area->allocation.width, area->allocation.height);
    gdk_gl_drawable_gl_end(dr);
    if (mol(b) && mol(b)->build) mol(b)->build->display->aspect = area_aspect(b);
    b->disp.width = area->allocation.width;
    b->disp.height = area->allocation.height;
    return TRUE;
}

gboolean area_expose(GtkWidget *, GdkEventExpose *event, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (event && event->count > 0) return TRUE;
    GdkGLDrawable *dr;
    if (!begin_gl(b, &dr)) return TRUE;
    glClearColor(builder_RGB[0], builder_RGB[1], builder_RGB[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    set_camera(b);
    if (mol(b)) {
        draw_build_molecule(mol(b), GL_RENDER, b->md.distance);
        if (mol(b)->build->moving == 0 && b->disp.last_code >= 0 &&
            mol(b)->build->selbox[0] != mol(b)->build->selbox[2])
            show_selection_box(mol(b), b->area->allocation.height);
    }
    glFlush();
    // A capture reads the back buffer before the swap.
    glReadBuffer(GL_BACK);
    if (const char *capture = static_cast<const char *>(g_object_get_data(G_OBJECT(b->area), "capture_path"))) {
        int ok = CaptureGLBufferToJPEG(capture, 0, 0, b->area->allocation.width, b->area->allocation.height);
        g_object_set_data(G_OBJECT(b->area), "capture_result", GINT_TO_POINTER(ok ? 1 : 2));
        g_object_set_data(G_OBJECT(b->area), "capture_path", nullptr);
    }
    builder_movie_frame(b);
    gdk_gl_drawable_swap_buffers(dr);
    gdk_gl_drawable_gl_end(dr);
    return TRUE;
}

// GL selection in a 4 x 4 pixel box around the pointer: the nearest atom
// or bond.
int svc_pick(void *data, double x, double y)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (!mol(b) || mol(b)->nr_atoms == 0) return -1;
    GdkGLDrawable *dr;
    if (!begin_gl(b, &dr)) return -1;
    std::vector<GLuint> buf(4 * (mol(b)->nr_atoms + mol(b)->nr_bonds) * 8 + 64);
    glSelectBuffer((GLsizei)buf.size(), buf.data());
    glRenderMode(GL_SELECT);
    GLint vp[4];
    glViewport(0, 0, b->area->allocation.width, b->area->allocation.height);
    glGetIntegerv(GL_VIEWPORT, vp);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPickMatrix(x, vp[3] - y, 4, 4, vp);
    gluPerspective(view_persp_angle(&b->md), area_aspect(b), CAMERA_NEAR,
                   camera_far_plane(&b->md));
    set_view_modelview(&b->md, 1);
    draw_build_molecule(mol(b), GL_SELECT, b->md.distance);
    glFlush();
    int hits = glRenderMode(GL_RENDER);
    gdk_gl_drawable_gl_end(dr);
    // The nearest record wins, a later one a tie; a malformed record
    // (no names, or more than a name stack of 100) picks nothing.
    if (hits <= 0) return -1;
    int name = pick_from_hits(buf.data(), hits);
    return name < 0 ? -1 : build_pick_of_name(mol(b), (unsigned)name);
}

// The view's matrices as the expose handler sets them (0 without a context).
int camera_matrices(builder_win *b, double *mv, double *pr, int *viewport)
{
    GdkGLDrawable *dr;
    if (!begin_gl(b, &dr)) return 0;
    set_camera(b);
    GLint vp[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    gdk_gl_drawable_gl_end(dr);
    for (int k = 0; k < 4; ++k) viewport[k] = vp[k];
    return 1;
}

void svc_world_point(void *data, double x, double y, double *xyz)
{
    builder_win *b = static_cast<builder_win *>(data);
    xyz[0] = xyz[1] = xyz[2] = 0;
    double mv[16], pr[16];
    int vp[4];
    if (!mol(b) || !camera_matrices(b, mv, pr, vp)) return;
    mouse_world_point(mol(b), x, y, b->area->allocation.height, mv, pr, vp, xyz);
}

void svc_view_vectors(void *data, double *up, double *right)
{
    builder_win *b = static_cast<builder_win *>(data);
    up[0] = right[1] = 0;
    up[1] = right[0] = 1;
    up[2] = right[2] = 0;
    GdkGLDrawable *dr;
    if (!begin_gl(b, &dr)) return;
    set_camera(b);
    get_up_vector(up);
    get_right_vector(right);
    gdk_gl_drawable_gl_end(dr);
}

// The atoms whose centres project inside the box: the camera's own
// matrices, no selection buffer to outgrow.
int svc_box_select(void *data, bmodel *m, const double *rect)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (!m || m->nr_atoms == 0) return 0;
    if (std::fabs(rect[2] - rect[0]) < 1 || std::fabs(rect[3] - rect[1]) < 1) return 0;
    double mv[16], pr[16];
    int vp[4];
    if (!camera_matrices(b, mv, pr, vp)) return 0;
    return select_atoms_in_box(m, rect, mv, pr, vp, b->area->allocation.height);
}

void svc_message(void *data, const char *text, const char *title, int type)
{
    builder_win *b = static_cast<builder_win *>(data);
    quick_message(text, title, type, b->window);
}

void svc_trackball(void *data, double x0, double y0, double x1, double y1)
{
    builder_win *b = static_cast<builder_win *>(data);
    float q[4];
    trackball(q, (float)x0, (float)y0, (float)x1, (float)y1);
    add_quats(q, b->md.quat, b->md.quat);
}

void svc_view_axis_turn(void *data, double degrees)
{
    builder_win *b = static_cast<builder_win *>(data);
    float q[4];
    rotate_to_quat(mol(b)->build->display->view_axis, degrees, q);
    add_quats(q, b->md.quat, b->md.quat);
}

void svc_zoom_in(void *data, const float *lo, const float *hi)
{
    builder_win *b = static_cast<builder_win *>(data);
    zoom_in(&b->md, lo, hi);
    b->disp.distance = b->md.distance;
}

void svc_zoom_out(void *data)
{
    builder_win *b = static_cast<builder_win *>(data);
    get_bounding_box(mol(b));
    zoom_out(&b->md);
    b->disp.distance = b->md.distance;
}

void svc_readout(void *data, const char *x, const char *y, const char *z)
{
    builder_win *b = static_cast<builder_win *>(data);
    set_status(b, std::string("X ") + x + "  Y " + y + "  Z " + z);
}

void svc_redraw(void *data) { redraw(static_cast<builder_win *>(data)); }

int svc_coordinates_dialog(void *data, double *point)
{
    return coordinates_dialog(static_cast<builder_win *>(data)->window, point);
}

void install_services(builder_win *b)
{
    init_build_dispatch(&b->disp, mol(b));
    build_services &s = b->disp.services;
    s.pick = svc_pick;
    s.world_point = svc_world_point;
    s.box_select = svc_box_select;
    s.view_vectors = svc_view_vectors;
    s.message = svc_message;
    s.trackball_drag = svc_trackball;
    s.view_axis_turn = svc_view_axis_turn;
    s.zoom_in = svc_zoom_in;
    s.zoom_out = svc_zoom_out;
    s.readout = svc_readout;
    s.redraw = svc_redraw;
    s.coordinates_dialog = svc_coordinates_dialog;
    s.constraint_pick = constraint_pick;
    s.data = b;
    b->disp.fragment = b->segment;
    b->disp.distance = b->md.distance;
    if (b->area) {
        b->disp.width = b->area->allocation.width;
        b->disp.height = b->area->allocation.height;
    }
    install_ui_services(b);
}

// ------------------------------------------------------------ mouse

// The cursor of a table entry, made on first use and kept for the process.
GdkCursor *cursor_of(int entry)
{
    static GdkCursor *made[55];
    int kind = builder_cursor_kind(entry);
    if (kind == CURSOR_NONE) return nullptr;
    if (made[entry]) return made[entry];
    static const GdkCursorType standard[] = {GDK_LEFT_PTR, GDK_QUESTION_ARROW, GDK_FLEUR,
                                             GDK_CROSSHAIR, GDK_EXCHANGE, GDK_CIRCLE};
    if (kind <= CURSOR_CIRCLE) {
        made[entry] = gdk_cursor_new(standard[kind]);
        return made[entry];
    }
    static const unsigned char *const images[][2] = {
        {cursor_magnifier_bits, cursor_magnifier_mask}, {cursor_letter_i_bits, cursor_letter_i_mask},
        {cursor_scissors_bits, cursor_scissors_mask},   {cursor_letter_r_bits, cursor_letter_r_mask},
        {cursor_letter_x_bits, cursor_letter_x_mask},   {cursor_c_mark_bits, cursor_c_mark_mask},
        {cursor_letter_a_bits, cursor_letter_a_mask}};
    const unsigned char *const *image = images[kind - CURSOR_MAGNIFIER];
    GdkPixmap *bits = gdk_bitmap_create_from_data(nullptr, (const gchar *)image[0],
                                                  BUILDER_CURSOR_SIZE, BUILDER_CURSOR_SIZE);
    GdkPixmap *mask = gdk_bitmap_create_from_data(nullptr, (const gchar *)image[1],
                                                  BUILDER_CURSOR_SIZE, BUILDER_CURSOR_SIZE);
    GdkColor fg = {0, 0, 0, 0}, bg = {0, 45000, 45000, 45000};
    made[entry] = gdk_cursor_new_from_pixmap(bits, mask, &fg, &bg, 5, 5);
    g_object_unref(bits);
    g_object_unref(mask);
    return made[entry];
}

// The cursor of the builder window for an entry (-1: entry 0).
void set_cursor_entry(builder_win *b, int entry)
{
    if (!b->window->window) return;
    gdk_window_set_cursor(b->window->window, cursor_of(entry < 0 ? 0 : entry));
}

gboolean area_crossing(GtkWidget *, GdkEventCrossing *e, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (!mol(b)) return TRUE;
    set_cursor_entry(b, e->type == GDK_ENTER_NOTIFY ? mol(b)->build->tool : 0);
    return TRUE;
}

void event_time(guint32 ms, long *sec, long *usec)
{
    (void)ms;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    *sec = tv.tv_sec;
    *usec = tv.tv_usec;
}

int state_bits(guint state)
{
    int s = 0;
    if (state & GDK_SHIFT_MASK) s |= BEV_SHIFT;
    if (state & GDK_CONTROL_MASK) s |= BEV_CONTROL;
    if (state & GDK_BUTTON1_MASK) s |= BEV_BUTTON1;
    if (state & GDK_BUTTON2_MASK) s |= BEV_BUTTON2;
    if (state & GDK_BUTTON3_MASK) s |= BEV_BUTTON3;
    return s;
}

void after_event(builder_win *b)
{
    b->md.distance = b->disp.distance;
    set_cursor_entry(b, b->disp.cursor);
    redraw(b);
}

gboolean area_press(GtkWidget *, GdkEventButton *e, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (!mol(b) || b->opt) return TRUE;
    // GDK follows the second press of a double click with a double press of
    // its own: that one runs the tools' double-click steps.
    if (e->type == GDK_3BUTTON_PRESS) return TRUE;
    builder_event ev{};
    ev.kind = e->type == GDK_2BUTTON_PRESS ? BEV_DOUBLE_PRESS : BEV_PRESS;
    ev.button = (int)e->button;
    ev.state = state_bits(e->state);
    ev.x = e->x;
    ev.y = e->y;
    event_time(e->time, &ev.sec, &ev.usec);
    b->disp.distance = b->md.distance;
    build_press(&b->disp, &ev);
    after_event(b);
    return TRUE;
}

gboolean area_motion(GtkWidget *, GdkEventMotion *e, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (!mol(b) || b->opt) return TRUE;
    builder_event ev{};
    ev.kind = BEV_MOTION;
    ev.state = state_bits(e->state);
    ev.x = e->x;
    ev.y = e->y;
    event_time(e->time, &ev.sec, &ev.usec);
    b->disp.distance = b->md.distance;
    build_motion(&b->disp, &ev);
    after_event(b);
    return TRUE;
}

gboolean area_release(GtkWidget *, GdkEventButton *e, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (!mol(b) || b->opt) return TRUE;
    builder_event ev{};
    ev.kind = BEV_RELEASE;
    ev.button = (int)e->button;
    ev.state = state_bits(e->state);
    ev.x = e->x;
    ev.y = e->y;
    event_time(e->time, &ev.sec, &ev.usec);
    b->disp.distance = b->md.distance;
    build_release(&b->disp, &ev);
    after_event(b);
    return TRUE;
}

// ------------------------------------------------------------ undo controls

void undo_changed(const undo_state *st, void *data)
{
    builder_win *b = static_cast<builder_win *>(data);
    char name[25], tip[40];
    GtkWidget *undo_item = builder_item_factory
                               ? gtk_item_factory_get_widget(builder_item_factory, "/Edit/Undo")
                               : nullptr;
    GtkWidget *redo_item = builder_item_factory
                               ? gtk_item_factory_get_widget(builder_item_factory, "/Edit/Redo")
                               : nullptr;
    if (b->undo_button) {
        gtk_widget_set_sensitive(b->undo_button, st->can_undo);
        action_name((int)st->undo_kind, name);
        std::snprintf(tip, sizeof tip, "Undo %s", name);
        gtk_tooltips_set_tip(b->tips, b->undo_button, tip, nullptr);
    }
    if (b->redo_button) {
        gtk_widget_set_sensitive(b->redo_button, st->can_redo);
        action_name((int)st->redo_kind, name);
        std::snprintf(tip, sizeof tip, "Redo %s", name);
        gtk_tooltips_set_tip(b->tips, b->redo_button, tip, nullptr);
    }
    if (undo_item) gtk_widget_set_sensitive(undo_item, st->can_undo);
    if (redo_item) gtk_widget_set_sensitive(redo_item, st->can_redo);
    // Every edit ends with a snapshot, and Undo and Redo change the
    // molecule too: the info text follows from here.
    binfo_win_update(b);
}

void builder_message_box(const char *text, const char *title, int type, void *data)
{
    builder_win *b = static_cast<builder_win *>(data);
    quick_message(text, title, type, b ? b->window : nullptr);
}

// ------------------------------------------------------------ molecule

void install_molecule(builder_win *b, bmodel *m, const char *path)
{
    // The force field is the window's choice, not the file's.
    m->ffld = b->md.model ? b->md.model->ffld : 1;
    // so is the tool the toolbar shows
    if (b->md.model && b->md.model->build && m->build) {
        m->build->tool = b->md.model->build->tool;
        m->build->move_mode = b->md.model->build->move_mode;
        m->build->select_mode = b->md.model->build->select_mode;
    }
    builder_movie_follow(m, b->md.model);
    if (b->md.model) destroy_bmodel(b->md.model);
    b->md.model = m;
    m->build->display->main_window = b->window;
    if (b->area && b->area->allocation.height > 0) m->build->display->aspect = area_aspect(b);
    g_strlcpy(b->md.file_name, path, sizeof b->md.file_name);
    gtk_window_set_title(GTK_WINDOW(b->window), builder_title(path).c_str());
    get_bounding_box(m);
    vzero(b->md.look_at);
    zoom_out(&b->md);
    install_services(b);
    restart_undo(m);
    set_status_message(b);
}

// A new molecule keeps the window's display choices; the drawing-plane
// arrays stay the new molecule's own.
void keep_display(bmodel *to, const bmodel *from)
{
    if (!from || !to->build || !from->build) return;
    build_disp_opt keep = *from->build->display;
    keep.plane_points = to->build->display->plane_points;
    keep.plane_corners = to->build->display->plane_corners;
    keep.plane_on = keep.plane_shown = 0;
    *to->build->display = keep;
}

void call_undo(gpointer, guint, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt) return;
    restore_from_undo(mol(b));
    redraw(b);
}

void call_redo(gpointer, guint, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt) return;
    redo(mol(b));
    redraw(b);
}

// The unsaved-changes question: 1 to go on.
int unsaved_question(builder_win *b)
{
    if (!mol(b)->build->modified) return 1;
    char text[400];
    std::snprintf(text, sizeof text, "Do you want to save changes to %s?", b->md.file_name);
    int r = question_dialog_3b(b->window, text, "gtk-cancel", -6, "gtk-no", -9, "gtk-save", -8);
    if (r == -9) return 1;
    if (r != -8) return 0;
    if (std::strcmp(b->md.file_name, "untitled") == 0) {
        char path[CONF_PATH] = "";
        char name[CONF_PATH] = "untitled.vlb";
        if (call_file_dialog(3, path, sizeof path, b->window, name) != FILE_DIALOG_ACCEPT) return 0;
        return builder_save_file(b->window, path) == 1;
    }
    return builder_save_file(b->window, b->md.file_name) == 1;
}

void unsaved_data_open(gpointer, guint action, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt || !unsaved_question(b)) return;
    if (action == 0) {
        builder_new_molecule(b->window);
        return;
    }
    change_current_model(b);
}

void save_entry(gpointer, guint action, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt) return;
    if (action == 0 && std::strcmp(b->md.file_name, "untitled") != 0) {
        builder_save_file(b->window, b->md.file_name);
        return;
    }
    char path[CONF_PATH] = "";
    char name[CONF_PATH];
    const char *slash = std::strrchr(b->md.file_name, '/');
    g_strlcpy(name, slash ? slash + 1 : b->md.file_name, sizeof name);
    if (std::strcmp(name, "untitled") == 0) g_strlcpy(name, "untitled.vlb", sizeof name);
    if (call_file_dialog(3, path, sizeof path, b->window, name) != FILE_DIALOG_ACCEPT) return;
    builder_save_file(b->window, path);
}

gboolean window_delete(GtkWidget *w, GdkEvent *, gpointer)
{
    builder_win *b = win_of(w);
    if (!b || !mol(b)) return FALSE;
    if (b->opt) {
        progress_cancel(b->opt);
        return TRUE;
    }
    if (b->sym_run) {
        symmetry_window_closing(b);
        return TRUE;
    }
    return quit_question(b) ? FALSE : TRUE;
}

void unsaved_data(gpointer, guint, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!b) return;
    if (!window_delete(b->window, nullptr, nullptr)) gtk_widget_destroy(b->window);
}

void window_destroyed(GtkWidget *, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    constraints_window_close(b);
    ffldsym_window_close(b);
    if (b->opt) progress_cancel(b->opt);
    symmetry_window_closing(b);
    set_undo_notifier(nullptr, nullptr);
    set_builder_message_handler(nullptr, nullptr);
    free_undo_list();
    builder_movie_close(b);
    if (b->md.model) destroy_bmodel(b->md.model);
    if (b->segment) destroy_model(b->segment);
    if (b->tips) g_object_unref(b->tips);
    if (builder_item_factory && g_object_get_data(G_OBJECT(b->window), "item_factory") ==
                                    (gpointer)builder_item_factory)
        builder_item_factory = nullptr;
    delete b;
}

// ------------------------------------------------------------ edit menu

void select_atoms_cb(gpointer, guint action, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt) return;
    select_atoms_kind(mol(b), (int)action);
    redraw(b);
}

void copy_cb(gpointer, guint action, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt) return;
    // the preview takes the clipboard when its page shows it
    if (action == 0) copy_selection(mol(b), nullptr);
    else if (action == 1) cut_selection(mol(b), nullptr);
    else paste_clipboard(mol(b));
    if (action != 2) palette_show_clipboard(b);
    redraw(b);
}

void hydrogen_fill_cb(gpointer, guint, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt) return;
    hydro_fill(mol(b), 0);
    redraw(b);
}

void center_cb(gpointer, guint action, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b) || b->opt) return;
    center_edit(mol(b), (int)action);
    redraw(b);
}

void face_front_cb(gpointer, guint, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (!mol(b)) return;
    face_front_quat(face_axis_of(b), b->md.quat);
    redraw(b);
}

void optimize_cb(gpointer, guint, GtkWidget *w)
{
    builder_win *b = win_of(w);
    if (b) call_optimizer_window(b->window);
}

void about_cb(gpointer, guint, GtkWidget *) { show_about_window(); }

// ------------------------------------------------------------ option windows

GtkWidget *option_window(builder_win *b, const char *title, GtkWidget **body, GtkWidget **close)
{
    GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), title);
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

GtkWidget *option_entry(GtkWidget *table, int row, const char *label, const char *text)
{
    gtk_table_attach_defaults(GTK_TABLE(table), gtk_label_new(label), 0, 1, row, row + 1);
    GtkWidget *e = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(e), text);
    gtk_table_attach_defaults(GTK_TABLE(table), e, 1, 2, row, row + 1);
    return e;
}

void ffldopt_changed(GtkEditable *entry, gpointer key)
{
    builder_win *b = win_of(GTK_WIDGET(entry));
    if (mol(b))
        store_optimize_option(mol(b)->build->display, GPOINTER_TO_INT(key),
                              gtk_entry_get_text(GTK_ENTRY(entry)));
}

void ffld_hessian_clicked(GtkToggleButton *button, gpointer)
{
    builder_win *b = win_of(GTK_WIDGET(button));
    if (mol(b)) mol(b)->build->display->opt_hessian = gtk_toggle_button_get_active(button) ? 1 : 0;
}

void close_window(GtkWidget *, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

void optimize_options(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (!mol(b)) return;
    const build_disp_opt *d = mol(b)->build->display;
    GtkWidget *table, *close;
    GtkWidget *w = option_window(b, "Optimization Options", &table, &close);
    // the entries reach their window through the builder's object data
    g_object_set_data(G_OBJECT(w), "builder", b);
    char text[5][32];
    std::snprintf(text[0], sizeof text[0], "%d", d->opt_cycles);
    std::snprintf(text[1], sizeof text[1], "%d", d->opt_print);
    std::snprintf(text[2], sizeof text[2], "%lf", (double)d->opt_gtol);
    std::snprintf(text[3], sizeof text[3], "%lf", (double)d->opt_etol);
    std::snprintf(text[4], sizeof text[4], "%d", d->opt_display);
    static const char *const labels_[5] = {"Steps:", " Print Flag:", " GTOL:", "ETOL:",
                                           "Optimization Animation update:"};
    static const int keys[5] = {0, 1, 3, 2, 5};
    for (int k = 0; k < 5; ++k) {
        GtkWidget *e = option_entry(table, k, labels_[k], text[k]);
        g_signal_connect(e, "changed", G_CALLBACK(ffldopt_changed), GINT_TO_POINTER(keys[k]));
    }
    GtkWidget *hessian = gtk_check_button_new_with_label("Calculate Hessian");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(hessian), d->opt_hessian == 1);
    g_signal_connect(hessian, "clicked", G_CALLBACK(ffld_hessian_clicked), nullptr);
    gtk_table_attach_defaults(GTK_TABLE(table), hessian, 0, 2, 5, 6);
    g_signal_connect(close, "clicked", G_CALLBACK(close_window), w);
    gtk_widget_show_all(w);
}

void toropt_changed(GtkWidget *close, gpointer window)
{
    builder_win *b = static_cast<builder_win *>(g_object_get_data(G_OBJECT(close), "model_data"));
    GtkWidget *step = GTK_WIDGET(g_object_get_data(G_OBJECT(close), "step_entry"));
    GtkWidget *vdw = GTK_WIDGET(g_object_get_data(G_OBJECT(close), "vdw_entry"));
    GtkWidget *animate = GTK_WIDGET(g_object_get_data(G_OBJECT(close), "animate_button"));
    if (mol(b))
        store_torsion_options(mol(b)->build->display, gtk_entry_get_text(GTK_ENTRY(step)),
                              gtk_entry_get_text(GTK_ENTRY(vdw)),
                              gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(animate)));
    gtk_widget_destroy(GTK_WIDGET(window));
}

void torsion_options(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (!mol(b)) return;
    const build_disp_opt *d = mol(b)->build->display;
    GtkWidget *table, *close;
    GtkWidget *w = option_window(b, "Torsion Optimization Options", &table, &close);
    char step[32], vdw[32];
    std::snprintf(step, sizeof step, "%.2lf", d->tor_step);
    std::snprintf(vdw, sizeof vdw, "%.2lf", d->tor_cutoff);
    GtkWidget *s = option_entry(table, 0, "Degree Step:", step);
    GtkWidget *v = option_entry(table, 1, "van der Waals Cutoff:", vdw);
    gtk_entry_set_max_length(GTK_ENTRY(s), 7);
    gtk_entry_set_max_length(GTK_ENTRY(v), 7);
    GtkWidget *animate = gtk_check_button_new_with_label("Animate Optimization");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(animate), d->tor_option == 1);
    gtk_table_attach_defaults(GTK_TABLE(table), animate, 0, 2, 2, 3);
    g_object_set_data(G_OBJECT(close), "step_entry", s);
    g_object_set_data(G_OBJECT(close), "vdw_entry", v);
    g_object_set_data(G_OBJECT(close), "animate_button", animate);
    g_object_set_data(G_OBJECT(close), "model_data", b);
    g_signal_connect(close, "clicked", G_CALLBACK(toropt_changed), w);
    gtk_widget_show_all(w);
}

// The elements the palette offers and its frame's label follow the build
// mode and the force field.
void element_sensitivity(builder_win *b)
{
    static const int sybyl_set[] = {0, 2, 5, 6, 7, 8, 10, 12, 15, 16, 18, 19, 34, 52};
    const int all = mol(b)->build->display->build_mode || mol(b)->ffld != 0;
    for (int e = 0; e < 103; ++e) {
        int on = all;
        for (int k : sybyl_set) on |= k == e;
        if (b->element_buttons[e]) gtk_widget_set_sensitive(b->element_buttons[e], on);
    }
    char label[64];
    if (mol(b)->build->display->build_mode)
        g_strlcpy(label, "Unrestricted Bond Configuration", sizeof label);
    else
        std::snprintf(label, sizeof label, "%s Force Field Bond Configuration",
                      mol(b)->ffld ? "Universal" : "Sybyl5.2");
    if (b->palette_frame) gtk_frame_set_label(GTK_FRAME(b->palette_frame), label);
}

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

void build_mode_cb(gpointer, guint action, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (!mol(b) || !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) return;
    mol(b)->build->display->build_mode = (int)action;
    for (int t = TOOL_REPLACE; t <= TOOL_BOND_ORDER; ++t)
        gtk_widget_set_sensitive(b->tool_buttons[t], action != 0);
    if (action)
        quick_message("Unrestricted Mode: Arbitrary bonding enabled.\nForce field optimization may fail.",
                      "Unrestricted Mode", QM_INFO, b->window);
    set_status_message(b);
    element_sensitivity(b);
    int e = mol(b)->build->display->cur_element;
    cur_element_changed(b->window, e >= 0 ? e : 5);
}

// Toggles of the Build and Display menus: the field, and the option of the
// same name for the next molecules and Save Settings.
void toggle_cb(gpointer, guint action, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (!mol(b)) return;
    const int on = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? 1 : 0;
    build_disp_opt *d = mol(b)->build->display;
    switch (action) {
    case 0: d->labels_shown = labels = on; break;
    case 1: d->coords_shown = coordinates = on; break;
    case 2: d->h_hide = hydro_hide = on; break;
    case 10: d->zoom_anim_on = (unsigned char)on; zoom_anim = on; break;
    case 11: d->connect_anim_on = (unsigned char)on; connect_anim = on; break;
    case 12: d->chiral_anim_on = (unsigned char)on; chiral_anim = on; break;
    case 20: d->selection_mode = on; break;
    case 21: d->torsion_mode = on; break;
    default: break;
    }
    display_toggle_synced(b, (int)action, on);
    set_status_message(b);
    redraw(b);
}

void set_item(const char *path, int on)
{
    GtkWidget *item = gtk_item_factory_get_widget(builder_item_factory, path);
    if (item) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), on ? TRUE : FALSE);
}

// Presses on the mode boxes turn their mode over through the menu items.
gboolean mode_box_pressed(GtkWidget *box, GdkEventButton *, gpointer which)
{
    builder_win *b = win_of(box);
    if (!mol(b)) return TRUE;
    const build_disp_opt *d = mol(b)->build->display;
    switch (GPOINTER_TO_INT(which)) {
    case 0: set_item(d->build_mode ? "/Build/Mode/Restricted" : "/Build/Mode/Unrestricted", 1); break;
    case 1: set_item("/Build/Auto Torsion", !d->torsion_mode); break;
    case 2: set_item("/Build/Auto Selection", !d->selection_mode); break;
    case 3:
        set_item(mol(b)->ffld ? "/Optimize/Force Field/Sybyl5.2" : "/Optimize/Force Field/Universal", 1);
        break;
    default: break;
    }
    return TRUE;
}

const GtkItemFactoryEntry menu_items[] = {
    {(gchar *)"/_File", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/File/New", nullptr, (GtkItemFactoryCallback)unsaved_data_open, 0, nullptr, nullptr},
    {(gchar *)"/File/_Open...", (gchar *)"<control>O", (GtkItemFactoryCallback)unsaved_data_open, 1,
     nullptr, nullptr},
    {(gchar *)"/File/Open Recent", nullptr, nullptr, 0, nullptr, nullptr},
    {(gchar *)"/File/_Save", (gchar *)"<control>S", (GtkItemFactoryCallback)save_entry, 0, nullptr,
     nullptr},
    {(gchar *)"/File/Save As...", nullptr, (GtkItemFactoryCallback)save_entry, 1, nullptr, nullptr},
    {(gchar *)"/File/sep1", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/File/Import...", nullptr, (GtkItemFactoryCallback)import_select_cb, 0, nullptr, nullptr},
    {(gchar *)"/File/sep2", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/File/Quit", (gchar *)"<control>Q", (GtkItemFactoryCallback)unsaved_data, 0, nullptr,
     nullptr},
    {(gchar *)"/_Edit", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Edit/Undo", (gchar *)"<control>Z", (GtkItemFactoryCallback)call_undo, 0, nullptr,
     nullptr},
    {(gchar *)"/Edit/Redo", (gchar *)"<control>Y", (GtkItemFactoryCallback)call_redo, 0, nullptr,
     nullptr},
    {(gchar *)"/Edit/Cut", (gchar *)"<control>X", (GtkItemFactoryCallback)copy_cb, 1, nullptr, nullptr},
    {(gchar *)"/Edit/_Copy", (gchar *)"<control>C", (GtkItemFactoryCallback)copy_cb, 0, nullptr,
     nullptr},
    {(gchar *)"/Edit/Paste", (gchar *)"<control>V", (GtkItemFactoryCallback)copy_cb, 2, nullptr,
     nullptr},
    {(gchar *)"/Edit/Select _All", (gchar *)"<control>A", (GtkItemFactoryCallback)select_atoms_cb, 0,
     nullptr, nullptr},
    {(gchar *)"/Edit/Select _None", (gchar *)"<control>N", (GtkItemFactoryCallback)select_atoms_cb, 1,
     nullptr, nullptr},
    {(gchar *)"/Edit/_Inverse Selection", (gchar *)"<control>I", (GtkItemFactoryCallback)select_atoms_cb,
     2, nullptr, nullptr},
    {(gchar *)"/Edit/Inverse Seg. Selection", nullptr, (GtkItemFactoryCallback)select_atoms_cb, 3,
     nullptr, nullptr},
    {(gchar *)"/_Build", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Build/Mode", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Build/Mode/Restricted", nullptr, (GtkItemFactoryCallback)build_mode_cb, 0,
     (gchar *)"<RadioItem>", nullptr},
    {(gchar *)"/Build/Mode/Unrestricted", nullptr, (GtkItemFactoryCallback)build_mode_cb, 1,
     (gchar *)"/Build/Mode/Restricted", nullptr},
    {(gchar *)"/Build/sp0", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Build/Center All", nullptr, (GtkItemFactoryCallback)center_cb, 0, nullptr, nullptr},
    {(gchar *)"/Build/Center Selection", nullptr, (GtkItemFactoryCallback)center_cb, 1, nullptr,
     nullptr},
    {(gchar *)"/Build/Face Front", nullptr, (GtkItemFactoryCallback)face_front_cb, 0, nullptr, nullptr},
    {(gchar *)"/Build/_Hydrogen Fill", (gchar *)"<control>H", (GtkItemFactoryCallback)hydrogen_fill_cb,
     0, nullptr, nullptr},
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
    {(gchar *)"/Build/Auto Torsion", nullptr, (GtkItemFactoryCallback)toggle_cb, 21,
     (gchar *)"<ToggleItem>", nullptr},
    {(gchar *)"/Build/Torsion Options", nullptr, (GtkItemFactoryCallback)torsion_options, 0, nullptr,
     nullptr},
    {(gchar *)"/_Optimize", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Optimize/Force Field", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Optimize/Force Field/Sybyl5.2", nullptr, (GtkItemFactoryCallback)optimizer_ffld_changed,
     0, (gchar *)"<RadioItem>", nullptr},
    {(gchar *)"/Optimize/Force Field/Universal", nullptr, (GtkItemFactoryCallback)optimizer_ffld_changed,
     1, (gchar *)"/Optimize/Force Field/Sybyl5.2", nullptr},
    {(gchar *)"/Optimize/Force Field/sp2", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Optimize/Force Field/Options", nullptr, (GtkItemFactoryCallback)force_field_options, 0,
     nullptr, nullptr},
    {(gchar *)"/Optimize/sp1", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Optimize/Check Atom Types", nullptr, (GtkItemFactoryCallback)ffldsym_toggle, 0,
     (gchar *)"<ToggleItem>", nullptr},
    {(gchar *)"/Optimize/Options", nullptr, (GtkItemFactoryCallback)optimize_options, 0, nullptr,
     nullptr},
    {(gchar *)"/Optimize/Constraints", nullptr, (GtkItemFactoryCallback)show_constraints, 0, nullptr,
     nullptr},
    {(gchar *)"/Optimize/sp2", nullptr, nullptr, 0, (gchar *)"<Separator>", nullptr},
    {(gchar *)"/Optimize/Optimize", nullptr, nullptr, 0, (gchar *)"<Branch>", nullptr},
    {(gchar *)"/Optimize/Optimize/Quick", nullptr, (GtkItemFactoryCallback)optimize_cb, 0, nullptr,
     nullptr},
    {(gchar *)"/Optimize/Optimize/Full", nullptr, (GtkItemFactoryCallback)call_full_optimizer, 0,
     nullptr, nullptr},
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
    {(gchar *)"/Display/View Mode/Ball", nullptr, (GtkItemFactoryCallback)view_mode, 4, (gchar *)"<RadioItem>",
     nullptr},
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
    {(gchar *)"/Display/Coordinates", nullptr, (GtkItemFactoryCallback)toggle_cb, 1,
     (gchar *)"<ToggleItem>", nullptr},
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
    {(gchar *)"/Window/Segment/Right", nullptr, (GtkItemFactoryCallback)seg_win_mode, 1, (gchar *)"<RadioItem>",
     nullptr},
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

GtkWidget *make_menu(builder_win *b)
{
    GtkAccelGroup *accel = gtk_accel_group_new();
    GtkItemFactory *f = gtk_item_factory_new(GTK_TYPE_MENU_BAR, "<main>", accel);
    gtk_item_factory_create_items(f, G_N_ELEMENTS(menu_items), (GtkItemFactoryEntry *)menu_items, b);
    gtk_window_add_accel_group(GTK_WINDOW(b->window), accel);
    g_object_unref(accel);
    builder_item_factory = f;
    // The factory goes with the window.
    g_object_set_data_full(G_OBJECT(b->window), "item_factory", f, g_object_unref);
    return gtk_item_factory_get_widget(f, "<main>");
}

// ------------------------------------------------------------ toolbars

const char *const tool_names[22] = {
    "Default", "Zoom Box", "Info", "Add/Attach/Connect", "Move", "Select", "Hide Nonessential",
    "Bond Length", "Bond Angle", "Bond Torsion", "Rotate About a Bond", "Break Bond",
    "Change Chirality", "Fuse Bonds", "Center on Atom", "Reorient Selection", "Define Draw Plane",
    "Snap To Plane", "Replace", "Add Valence", "Delete Valence", "Bond Order"};

void tool_toggled(GtkToggleButton *button, gpointer id)
{
    GtkWidget *w = GTK_WIDGET(button);
    builder_win *b = win_of(w);
    if (!mol(b) || b->setting_tool || !gtk_toggle_button_get_active(button)) return;
    int tool = GPOINTER_TO_INT(id);
    build *bd = mol(b)->build;
    if (tool == TOOL_MOVE && bd->move_mode == 1) tool = TOOL_MOVE_TO;
    if (tool == TOOL_SELECT && bd->select_mode == 1) tool = TOOL_SELECT_SEGMENT;
    if (bd->tool == TOOL_FUSE && tool != TOOL_FUSE) clear_fuse_bonds(bd);
    if (tool == TOOL_CENTER_ATOM) deselect_info(mol(b));
    bd->tool = tool;
    set_status_message(b);
    redraw(b);
}

GtkWidget *make_tool_bar(builder_win *b)
{
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    GSList *group = nullptr;
    for (int i = 0; i < 22; ++i) {
        GtkWidget *r = gtk_radio_button_new_with_label(group, tool_names[i]);
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(r));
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

void top_clicked(GtkWidget *button, gpointer id)
{
    builder_win *b = win_of(button);
    if (!b) return;
    switch (GPOINTER_TO_INT(id)) {
    case 100: hydrogen_fill_cb(nullptr, 0, button); break;
    case 101: optimize_button_clicked(b); break;
    case 103: center_cb(nullptr, 0, button); break;
    case 104: select_atoms_cb(nullptr, 0, button); break;
    case 105: select_atoms_cb(nullptr, 1, button); break;
    case 106: face_front_cb(nullptr, 0, button); break;
    case 108: copy_cb(nullptr, 0, button); break;
    case 109: copy_cb(nullptr, 1, button); break;
    case 110: copy_cb(nullptr, 2, button); break;
    case 111: call_undo(nullptr, 0, button); break;
    case 112: call_redo(nullptr, 0, button); break;
    default: break;
    }
}

GtkWidget *make_top_bar(builder_win *b)
{
    struct slot { int id; const char *tip; } slots[] = {
        // (Check Symmetry, slot 2, comes with its sensitivity from the
        // window's parts: one button, not two)
        {100, "Hydrogen Fill"}, {101, "Optimize"}, {104, "Select All"}, {105, "Select None"},
        {103, "Center All"},    {106, "Face Front"}, {108, "Copy"},     {109, "Cut"},
        {110, "Paste"},         {111, "Undo"},       {112, "Redo"}};
    GtkWidget *box = gtk_hbox_new(FALSE, 0);
    for (const slot &s : slots) {
        GtkWidget *button = gtk_button_new_with_label(s.tip);
        gtk_tooltips_set_tip(b->tips, button, s.tip, nullptr);
        gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
        g_signal_connect(button, "clicked", G_CALLBACK(top_clicked), GINT_TO_POINTER(s.id));
        if (s.id == 111) b->undo_button = button;
        if (s.id == 112) b->redo_button = button;
    }
    gtk_widget_set_sensitive(b->undo_button, FALSE);
    gtk_widget_set_sensitive(b->redo_button, FALSE);
    return box;
}

// ------------------------------------------------------------ quick run

int quick_line(progress_info *p, const std::string &line, int last)
{
    builder_win *b = static_cast<builder_win *>(p->user_data);
    // A final piece without its line end may be cut short: only whole
    // lines are read.
    if (last) return PROGRESS_GO_ON;
    switch (quick_run_line(&b->run, mol(b), line.c_str())) {
    case QUICK_CYCLE:
        progress_set_value(p, b->run.cycle);
        gtk_progress_bar_set_text(GTK_PROGRESS_BAR(p->bar), quick_run_cycle_text(&b->run).c_str());
        set_status(b, quick_run_cycle_text(&b->run));
        return PROGRESS_GO_ON;
    case QUICK_SHOWN:
        redraw(b);
        return PROGRESS_GO_ON;
    case QUICK_DONE:
        return PROGRESS_FINISHED;
    case QUICK_FAILED:
        return PROGRESS_FAILED;
    default:
        return PROGRESS_GO_ON;
    }
}

void quick_end(progress_info *p, int outcome)
{
    builder_win *b = static_cast<builder_win *>(p->user_data);
    b->opt = nullptr;
    if (outcome == PROGRESS_FINISHED) {
        // The optimised geometry is an edit of its own: Undo gives back the
        // geometry the run started from.
        save_to_undo(mol(b), UNDO_OPTIMIZE);
        set_status(b, quick_run_done_text(&b->run));
        redraw(b);
        return;
    }
    // A failed or cancelled run leaves the molecule as it was before the
    // run (the snapshot taken at its start is stepped back over).
    restore_from_undo(mol(b));
    set_status(b, outcome == PROGRESS_CANCELLED ? "Optimization cancelled." : "Optimization failed.");
    redraw(b);
    // Output that ended without the final block is a failure of its own.
    if (outcome == PROGRESS_FAILED && b->run.failure.empty()) b->run.failure = quick_run_no_end_text(&b->run);
    if (outcome == PROGRESS_FAILED)
        quick_message_with_handle(b->run.failure.c_str(), "Optimize", QM_WARNING, b->window);
}

int optimizer_types_refused(builder_win *b)
{
    const std::string text = missing_types_text(mol(b), mol(b) ? mol(b)->ffld : 0);
    if (text.empty()) return 0;
    // Defaults such as a linear oxygen would give a wrong geometry that
    // looks like a result.
    const int check = 1;
    if (question_dialog_2b(b->window, text.c_str(), "gtk-cancel", 0, "Check Atom Types", check) == check)
        set_item("/Optimize/Check Atom Types", 1);
    return 1;
}

// The keyword input of the force field's optimizer as its writer writes it.
int input_text(bmodel *m, int ff, std::string *text, std::vector<int> *written)
{
    return writer_text(ff != 0 ? uff_output : sybyl_output, m, text, written);
}

// What a writer writes into a descriptor (a scratch file here, so that the
// child runner can hand it over without blocking).
int writer_text(int (*writer)(const bmodel *, int, std::vector<int> *), bmodel *m, std::string *text,
                std::vector<int> *written)
{
    return velmol::writer_text([&](int fd) { return writer(m, fd, written); }, text);
}

} // namespace builder_gtk

using namespace builder_gtk;

// ------------------------------------------------------------ public

model_data *builder_view_of(GtkWidget *widget)
{
    builder_win *b = win_of(widget);
    return b ? &b->md : nullptr;
}

GtkWidget *builder_window_of(GtkWidget *widget)
{
    builder_win *b = win_of(widget);
    return b ? b->window : nullptr;
}

GtkWidget *builder_glarea(GtkWidget *window)
{
    builder_win *b = win_of(window);
    return b ? b->area : nullptr;
}

void builder_redraw(GtkWidget *window) { redraw(win_of(window)); }

int builder_capture_now(GtkWidget *window, const char *path)
{
    builder_win *b = win_of(window);
    if (!b || !path || !b->area || !GTK_WIDGET_REALIZED(b->area)) return 0;
    g_object_set_data(G_OBJECT(b->area), "capture_result", nullptr);
    g_object_set_data(G_OBJECT(b->area), "capture_path", (gpointer)path);
    // Drawn here and now: an expose from the server may come late or, while
    // the area is covered, only for part of it.
    area_expose(b->area, nullptr, b);
    g_object_set_data(G_OBJECT(b->area), "capture_path", nullptr);
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b->area), "capture_result")) == 1;
}

const char *builder_status_text(GtkWidget *window)
{
    builder_win *b = win_of(window);
    return b ? b->status_text.c_str() : "";
}

int builder_optimizer_running(GtkWidget *window)
{
    builder_win *b = win_of(window);
    return b && b->opt;
}

void builder_new_molecule(GtkWidget *window)
{
    builder_win *b = win_of(window);
    if (!b || b->opt) return;
    bmodel *m = create_empty_bmodel();
    if (!m) return;
    keep_display(m, mol(b));
    install_molecule(b, m, "untitled");
    redraw(b);
}

int builder_open_file(GtkWidget *window, const char *path)
{
    builder_win *b = win_of(window);
    if (!b || b->opt || !path) return 0;
    if (std::strlen(path) >= sizeof b->md.file_name) {
        quick_message("The file name is too long.", "Open", QM_ERROR, b->window);
        return 0;
    }
    reader_notes_to_stdout notes;
    int bonds = 0, sybyl = 0, uff = 0;
    bmodel *m = nullptr;
    const char *dot = std::strrchr(path, '.');
    if (std::strcmp(path, "-") == 0 || (dot && std::strcmp(dot, ".vlb") == 0)) {
        m = read_build_file(path, &bonds, &sybyl, &uff);
    } else if (model *v = get_input(path, &bonds, &sybyl, &uff)) {
        // the conversion frees the viewer molecule once it has copied it
        model_to_bmodel(&m, v);
        if (!m) destroy_model(v);
    }
    if (!m) {
        char text[CONF_PATH + 64];
        std::snprintf(text, sizeof text, "Error reading input file %s", path);
        quick_message(text, "Open", QM_ERROR, b->window);
        return 0;
    }
    return replace_bmodel(b, m, bonds, sybyl, uff, path, 0);
}

int builder_save_file(GtkWidget *window, const char *path)
{
    builder_win *b = win_of(window);
    if (!b || !mol(b) || b->opt || !path) return 0;
    if (std::strlen(path) >= sizeof b->md.file_name) {
        quick_message("The file name is too long.", "Save", QM_ERROR, b->window);
        return 0;
    }
    unsigned char was_modified = mol(b)->build->modified;
    int r = save_build_model(path, mol(b));
    const char *dot = std::strrchr(path, '.');
    const int build_file = dot && std::strcmp(dot, ".vlb") == 0;
    if (r != 1) {
        char text[CONF_PATH + 64];
        std::snprintf(text, sizeof text, r == -2 ? "No extension in file name %s"
                                                 : "Error writing to file %s\n", path);
        quick_message(text, "Save", QM_ERROR, b->window);
        return 0;
    }
    // Only a build file keeps everything: another format leaves the
    // unsaved-changes question in place.
    if (!build_file) {
        mol(b)->build->modified = was_modified;
        return 1;
    }
    mol(b)->build->modified = 0;
    update_recent_files(path);
    g_strlcpy(b->md.file_name, path, sizeof b->md.file_name);
    gtk_window_set_title(GTK_WINDOW(b->window), builder_title(path).c_str());
    set_status(b, std::string("Saved ") + path);
    return 1;
}

int cur_element_changed(GtkWidget *window, int element)
{
    return palette_element_changed(win_of(window), element);
}

void builder_set_tool(GtkWidget *window, int tool)
{
    builder_win *b = win_of(window);
    if (!b || tool < 0 || tool >= 22) return;
    gtk_widget_set_sensitive(b->tool_buttons[tool], TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b->tool_buttons[tool]), TRUE);
}

int call_optimizer_window(GtkWidget *window)
{
    builder_win *b = win_of(window);
    bmodel *m = mol(b);
    if (!m || b->opt || m->nr_atoms == 0) return 0;
    deselect_all(m);
    hydro_fill(m, 0);
    m->build->display->free_spin = 0;
    const int limit = 500;
    if (m->nr_atoms > limit) {
        char text[160];
        std::snprintf(text, sizeof text, "Too many atoms (%d)!\nThe optimizer is limited to %d atoms.",
                      m->nr_atoms, limit);
        quick_message(text, "Optimize", QM_ERROR, b->window);
        return 0;
    }
    const int ff = m->ffld;
    for (int i = 0; i < m->nr_atoms; ++i) {
        const char *text = nullptr;
        if (ff != 0 && m->atom_type[i] == ELEM_OO)
            text = "The Universal force field cannot handle dummy atoms.\nAttach real atoms before "
                   "optimizing with UFF or use the Sybyl5.2 FF.";
        else if (ff != 0 && m->uff_type[i] == 0)
            text = "Undefined atoms in the Universal force field.\nOptimize -> Check Atom Types "
                   "before procceeding";
        else if (ff == 0 && m->sybyl_type[i] == 0)
            text = "Undefined atoms in the Sybyl5.2 force field.\nOptimize -> Check Atom Types "
                   "before procceeding";
        if (text) {
            quick_message(text, "Optimize", QM_INFO, b->window);
            return 0;
        }
    }
    if (optimizer_types_refused(b)) return 0;
    redraw(b);
    std::string input;
    std::vector<int> written;
    int ok = input_text(m, ff, &input, &written);
    if (!ok) {
        quick_message("Cannot write the optimizer's input.", "Optimize", QM_ERROR, b->window);
        return 0;
    }
    const char *program = ff != 0 ? optimizer_uff_path : optimizer_sybyl_path;
    std::string command = shell_quote(program);
    init_quick_run(&b->run, m, written);
    // The snapshot the run starts from: Undo after the run and a failed run
    // come back to the geometry before it.
    center_model(m, 0);
    save_to_undo(m, UNDO_OPTIMIZE);
    redraw(b);
    // The optimizer was given the coordinates before centring; its answers
    // replace the centred ones.
    b->opt = create_progress_child(b->window, b->run.nsteps, "Optimzation Progress", command.c_str(),
                                   input.data(), input.size(), b, quick_line, quick_end, nullptr);
    if (!b->opt) {
        restore_from_undo(m);
        char text[CONF_PATH + 64];
        std::snprintf(text, sizeof text, "Cannot start the optimizer %s", program);
        quick_message(text, "Optimize", QM_ERROR, b->window);
        redraw(b);
        return 0;
    }
    return 1;
}

GtkWidget *create_builder_window(const char *file_name, int gl_mode)
{
    GdkGLConfig *config =
        gdk_gl_config_new_by_mode((GdkGLConfigMode)(gl_mode | GDK_GL_MODE_DOUBLE | GDK_GL_MODE_DEPTH));
    if (!config) config = gdk_gl_config_new_by_mode((GdkGLConfigMode)(GDK_GL_MODE_RGBA | GDK_GL_MODE_DOUBLE | GDK_GL_MODE_DEPTH));
    if (!config) {
        std::fprintf(stderr, "No appropriate OpenGL-capable visual found.\n");
        return nullptr;
    }
    builder_win *b = new builder_win;
    b->md.quat[3] = 1;
    b->tips = gtk_tooltips_new();
    g_object_ref_sink(b->tips);
    b->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_set_data(G_OBJECT(b->window), "builder", b);
    g_object_set_data(G_OBJECT(b->window), "model_data", &b->md);
    gtk_window_set_title(GTK_WINDOW(b->window), builder_title("untitled").c_str());
    g_signal_connect(b->window, "delete-event", G_CALLBACK(window_delete), nullptr);
    g_signal_connect(b->window, "destroy", G_CALLBACK(window_destroyed), b);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(b->window), vbox);
    gtk_box_pack_start(GTK_BOX(vbox), make_menu(b), FALSE, FALSE, 0);
    // The upper toolbar is wider than many screens: it scrolls sideways
    // when the window is narrower, and the window opens as wide as the
    // screen allows.
    GtkWidget *top_bar = make_top_bar(b);
    GtkWidget *top_scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(top_scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_NEVER);
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(top_scroll), top_bar);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(gtk_bin_get_child(GTK_BIN(top_scroll))), GTK_SHADOW_NONE);
    gtk_box_pack_start(GTK_BOX(vbox), top_scroll, FALSE, FALSE, 0);
    GtkWidget *hbox = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(hbox), make_tool_bar(b), FALSE, FALSE, 0);

    b->area = gtk_drawing_area_new();
    gtk_widget_set_size_request(b->area, 500, 500);
    gtk_widget_set_gl_capability(b->area, config, nullptr, TRUE, GDK_GL_RGBA_TYPE);
    gtk_widget_set_events(b->area, GDK_EXPOSURE_MASK | GDK_BUTTON_PRESS_MASK |
                                       GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                       GDK_POINTER_MOTION_HINT_MASK);
    g_object_set_data(G_OBJECT(b->window), "build_glarea", b->area);
    g_signal_connect(b->area, "configure-event", G_CALLBACK(area_configure), b);
    g_signal_connect(b->area, "expose-event", G_CALLBACK(area_expose), b);
    g_signal_connect(b->area, "button-press-event", G_CALLBACK(area_press), b);
    g_signal_connect(b->area, "motion-notify-event", G_CALLBACK(area_motion), b);
    g_signal_connect(b->area, "button-release-event", G_CALLBACK(area_release), b);
    g_signal_connect(b->area, "enter-notify-event", G_CALLBACK(area_crossing), b);
    g_signal_connect(b->area, "leave-notify-event", G_CALLBACK(area_crossing), b);
    gtk_box_pack_start(GTK_BOX(hbox), b->area, TRUE, TRUE, 0);
    if (GtkWidget *side = create_segment_frame(b)) gtk_box_pack_start(GTK_BOX(hbox), side, FALSE, FALSE, 2);
    install_ui(b, vbox, hbox);

    // The status line: tool name, hint, and four mode boxes that take clicks.
    GtkWidget *line = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), line, FALSE, FALSE, 0);
    b->bars[0] = gtk_statusbar_new();
    gtk_statusbar_set_has_resize_grip(GTK_STATUSBAR(b->bars[0]), FALSE);
    gtk_widget_set_size_request(b->bars[0], 180, -1);
    gtk_box_pack_start(GTK_BOX(line), b->bars[0], FALSE, FALSE, 0);
    b->status = gtk_statusbar_new();
    gtk_statusbar_set_has_resize_grip(GTK_STATUSBAR(b->status), FALSE);
    gtk_box_pack_start(GTK_BOX(line), b->status, TRUE, TRUE, 0);
    static const char *const keys[5] = {"status_tool", "status_mode", "status_torsion", "status_select",
                                        "status_ffld"};
    g_object_set_data(G_OBJECT(b->window), "status_bar", b->status);
    g_object_set_data(G_OBJECT(b->window), keys[0], b->bars[0]);
    for (int k = 1; k < 5; ++k) {
        b->bars[k] = gtk_statusbar_new();
        gtk_statusbar_set_has_resize_grip(GTK_STATUSBAR(b->bars[k]), k == 4);
        gtk_widget_set_size_request(b->bars[k], 140, -1);
        GtkWidget *ebox = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(ebox), b->bars[k]);
        gtk_widget_add_events(ebox, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(ebox, "button-press-event", G_CALLBACK(mode_box_pressed), GINT_TO_POINTER(k - 1));
        gtk_box_pack_start(GTK_BOX(line), ebox, FALSE, FALSE, 0);
        g_object_set_data(G_OBJECT(b->window), keys[k], b->bars[k]);
        if (k == 1) {
            b->mode_box = ebox;
            g_object_set_data(G_OBJECT(b->bars[k]), "event_box", ebox);
        }
    }

    set_builder_message_handler(builder_message_box, b);
    set_undo_notifier(undo_changed, b);
    bmodel *m = create_empty_bmodel();
    install_molecule(b, m, "untitled");
    builder_movie_create(b);
    // The suite's own optimizer is the Universal force field's.
    set_item("/Optimize/Force Field/Universal", 1);
    const build_disp_opt *d = m->build->display;
    set_item("/Display/Labels", d->labels_shown);
    set_item("/Display/Coordinates", d->coords_shown);
    set_item("/Display/Hydrogen Hide", d->h_hide);
    set_item("/Build/Zoom Animation", d->zoom_anim_on);
    set_item("/Build/Connect Animation", d->connect_anim_on);
    set_item("/Build/Chiral Animation", d->chiral_anim_on);
    set_item("/Build/Auto Selection", d->selection_mode);
    set_item("/Build/Auto Torsion", d->torsion_mode);
    element_sensitivity(b);
    files_window_ready(b);
    symmetry_menu_sensitivity(b);
    // (measured with the parts shown: a box leaves hidden children out)
    gtk_widget_show_all(vbox);
    GtkRequisition whole, bar;
    gtk_widget_size_request(b->window, &whole);
    gtk_widget_size_request(top_bar, &bar);
    const int screen_w = gdk_screen_get_width(gtk_window_get_screen(GTK_WINDOW(b->window)));
    gtk_window_set_default_size(GTK_WINDOW(b->window), builder_window_width(whole.width, bar.width, screen_w), -1);
    gtk_widget_show_all(b->window);
    if (file_name) builder_open_file(b->window, file_name);
    set_status_message(b);
    return b->window;
}

} // namespace velmol
