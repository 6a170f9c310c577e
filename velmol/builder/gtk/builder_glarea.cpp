// The builder window's GL area: drawing, picking, the services the action
// table asks of the window, and the mouse events handed to the table with
// the cursor they leave.
#include "velmol/builder/gtk/builder_window.h"
#include "velmol/builder/gtk/builder_win.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtk/gtkgl.h>
#include <sys/time.h>

#include <cmath>
#include <string>
#include <vector>

#include "velmol/builder/gtk/builder_constraints.h"
#include "velmol/builder/gtk/builder_cursors.h"
#include "velmol/render/builder_draw.h"
#include "velmol/builder/gtk/builder_movie.h"
#include "velmol/builder/gtk/builder_ui.h"
#include "velmol/builder/builder_views.h"
#include "velmol/core/config.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/render/glsetup.h"
#include "velmol/builder/selection.h"
#include "velmol/core/topology.h"
#include "velmol/render/trackball.h"

namespace velmol {

using namespace velmol;

namespace builder_gtk {

namespace {

int begin_gl(builder_win *b, GdkGLDrawable **dr)
{
    if (!b->area || !GTK_WIDGET_REALIZED(b->area)) return 0;
    GdkGLContext *ctx = gtk_widget_get_gl_context(b->area);
    *dr = gtk_widget_get_gl_drawable(b->area);
    return ctx && *dr && gdk_gl_drawable_gl_begin(*dr, ctx);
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
    initgl(b->conf->builder_RGB, 0.0f);
    glViewport(0, 0, area->allocation.width, area->allocation.height);
    gdk_gl_drawable_gl_end(dr);
    if (mol(b) && mol(b)->build) mol(b)->build->display->aspect = area_aspect(b);
    b->disp.width = area->allocation.width;
    b->disp.height = area->allocation.height;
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
    std::vector<GLuint> &buf = b->pick_buffer;
    const size_t need = 4 * (size_t)(mol(b)->nr_atoms + mol(b)->nr_bonds) * 8 + 64;
    if (buf.size() < need) buf.resize(need);
    glSelectBuffer((GLsizei)buf.size(), buf.data());
    glRenderMode(GL_SELECT);
    GLint vp[4];
    glViewport(0, 0, b->area->allocation.width, b->area->allocation.height);
    glGetIntegerv(GL_VIEWPORT, vp);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPickMatrix(x, vp[3] - y, 4, 4, vp);
    gluPerspective(view_persp_angle(&b->md), area_aspect(b), CAMERA_NEAR, camera_far_plane(&b->md));
    set_view_modelview(&b->md, 1);
    draw_build_molecule(mol(b), GL_SELECT, b->md.distance, b->conf->builder_RGB);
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

// The animated zooms' frames: the render library hands back the area it
// was given.
void zoom_frame(void *area)
{
    redraw_now(win_of(static_cast<GtkWidget *>(area)));
}

void svc_zoom_in(void *data, const float *lo, const float *hi)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (b->md.switches.zoom_anim) {
        set_render_redraw(zoom_frame);
        zoom_in_animate(&b->md, lo, hi, b->area);
    } else {
        zoom_in(&b->md, lo, hi);
    }
    b->disp.distance = b->md.distance;
}

void svc_zoom_out(void *data)
{
    builder_win *b = static_cast<builder_win *>(data);
    get_bounding_box(mol(b));
    if (b->md.switches.zoom_anim) {
        set_render_redraw(zoom_frame);
        zoom_out_animate(&b->md, b->area);
    } else {
        zoom_out(&b->md);
    }
    b->disp.distance = b->md.distance;
}

void svc_readout(void *data, const char *x, const char *y, const char *z)
{
    builder_win *b = static_cast<builder_win *>(data);
    set_status(b, std::string("X ") + x + "  Y " + y + "  Z " + z);
}

// The action table's edits do not say which part of the molecule they
// changed; their snapshots, held until here, say it exactly.
void svc_redraw(void *data)
{
    changed(static_cast<builder_win *>(data), DOC_ATOMS | DOC_BONDS | DOC_TYPES | DOC_SELECTION);
}

int svc_coordinates_dialog(void *data, double *point)
{
    return coordinates_dialog(static_cast<builder_win *>(data)->window, point);
}

// The cursor of a table entry, made on first use and kept for the process.
GdkCursor *cursor_of(int entry)
{
    static GdkCursor *made[55];
    int kind = builder_cursor_kind(entry);
    if (kind == CURSOR_NONE) return nullptr;
    if (made[entry]) return made[entry];
    static const GdkCursorType standard[] = {GDK_LEFT_PTR,  GDK_QUESTION_ARROW, GDK_FLEUR,
                                             GDK_CROSSHAIR, GDK_EXCHANGE,       GDK_CIRCLE};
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
    GdkPixmap *bits = gdk_bitmap_create_from_data(nullptr, (const gchar *)image[0], BUILDER_CURSOR_SIZE,
                                                  BUILDER_CURSOR_SIZE);
    GdkPixmap *mask = gdk_bitmap_create_from_data(nullptr, (const gchar *)image[1], BUILDER_CURSOR_SIZE,
                                                  BUILDER_CURSOR_SIZE);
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

// The table's record of a GDK mouse event.
builder_event table_event(int kind, int button, guint state, double x, double y, guint32 time)
{
    builder_event ev{};
    ev.kind = kind;
    ev.button = button;
    ev.state = state_bits(state);
    ev.x = x;
    ev.y = y;
    event_time(time, &ev.sec, &ev.usec);
    return ev;
}

void after_event(builder_win *b)
{
    b->md.distance = b->disp.distance;
    set_cursor_entry(b, b->disp.cursor);
    redraw(b);
}

// A motion through the table; what it redraws is drawn at GDK's next
// update.
void table_motion(builder_win *b, const builder_event &ev)
{
    b->disp.distance = b->md.distance;
    ++b->motion_depth;
    {
        builder_edit::held once(b->edit);
        build_motion(&b->disp, &ev);
    }
    after_event(b);
    --b->motion_depth;
}

// The waiting motion goes to the table before anything that follows it.
void take_waiting_motion(builder_win *b)
{
    if (b->motion_idle) {
        g_source_remove(b->motion_idle);
        b->motion_idle = 0;
    }
    if (!b->motion_waiting) return;
    b->motion_waiting = false;
    if (mol(b) && !b->opt) table_motion(b, b->waiting_motion);
}

gboolean waiting_motion_due(gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    b->motion_idle = 0;
    take_waiting_motion(b);
    return FALSE;
}

gboolean area_press(GtkWidget *, GdkEventButton *e, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    take_waiting_motion(b);
    if (!mol(b) || b->opt) return TRUE;
    // GDK follows the second press of a double click with a double press of
    // its own: that one runs the tools' double-click steps.
    if (e->type == GDK_3BUTTON_PRESS) return TRUE;
    builder_event ev = table_event(e->type == GDK_2BUTTON_PRESS ? BEV_DOUBLE_PRESS : BEV_PRESS,
                                   (int)e->button, e->state, e->x, e->y, e->time);
    b->disp.distance = b->md.distance;
    {
        builder_edit::held once(b->edit);
        build_press(&b->disp, &ev);
    }
    after_event(b);
    return TRUE;
}

// A motion that comes while more events wait to be taken, or while the
// frame of an earlier motion waits to be drawn, waits itself, replacing any
// that waits already: the table sees the newest pointer once a frame, after
// that frame, and a drag costs one pick and one frame however many motions
// the server sends meanwhile.
gboolean area_motion(GtkWidget *, GdkEventMotion *e, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (!mol(b) || b->opt) return TRUE;
    double x = e->x, y = e->y;
    guint state = e->state;
    if (e->is_hint) {
        // a hint carries no position, and the next one comes after this query
        gint px, py;
        GdkModifierType now;
        gdk_window_get_pointer(e->window, &px, &py, &now);
        x = px;
        y = py;
        state = now;
    }
    builder_event ev = table_event(BEV_MOTION, 0, state, x, y, e->time);
    if (b->draw_queued || gdk_events_pending()) {
        b->waiting_motion = ev;
        b->motion_waiting = true;
        if (!b->motion_idle)
            b->motion_idle = g_idle_add_full(GDK_PRIORITY_REDRAW + 1, waiting_motion_due, b, nullptr);
        return TRUE;
    }
    // one that waits is older than this
    b->motion_waiting = false;
    table_motion(b, ev);
    return TRUE;
}

gboolean area_release(GtkWidget *, GdkEventButton *e, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    take_waiting_motion(b);
    if (!mol(b) || b->opt) return TRUE;
    builder_event ev = table_event(BEV_RELEASE, (int)e->button, e->state, e->x, e->y, e->time);
    b->disp.distance = b->md.distance;
    {
        builder_edit::held once(b->edit);
        build_release(&b->disp, &ev);
    }
    after_event(b);
    return TRUE;
}

}  // namespace

float area_aspect(builder_win *b)
{
    int w = b->area->allocation.width, h = b->area->allocation.height;
    return h > 0 ? (float)w / (float)h : 1.0f;
}

gboolean area_expose(GtkWidget *, GdkEventExpose *event, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (event && event->count > 0) return TRUE;
    b->draw_queued = false;
    GdkGLDrawable *dr;
    if (!begin_gl(b, &dr)) return TRUE;
    const float *background = b->conf->builder_RGB;
    glClearColor(background[0], background[1], background[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    set_camera(b);
    if (mol(b)) {
        draw_build_molecule(mol(b), GL_RENDER, b->md.distance, background);
        if (mol(b)->build->moving == 0 && b->disp.last_code >= 0 &&
            mol(b)->build->selbox[0] != mol(b)->build->selbox[2])
            show_selection_box(mol(b), b->area->allocation.height);
    }
    glFlush();
    // A capture reads the back buffer before the swap.
    glReadBuffer(GL_BACK);
    if (const char *capture = static_cast<const char *>(
            g_object_get_data(G_OBJECT(b->area), velmol::object_key::capture_path))) {
        int ok = CaptureGLBufferToJPEG(capture, 0, 0, b->area->allocation.width, b->area->allocation.height);
        g_object_set_data(G_OBJECT(b->area), velmol::object_key::capture_result, GINT_TO_POINTER(ok ? 1 : 2));
        g_object_set_data(G_OBJECT(b->area), velmol::object_key::capture_path, nullptr);
    }
    builder_movie_frame(b);
    gdk_gl_drawable_swap_buffers(dr);
    gdk_gl_drawable_gl_end(dr);
    return TRUE;
}

void install_services(builder_win *b)
{
    init_build_dispatch(&b->disp, mol(b));
    b->disp.edit = &b->edit;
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

// The GL area with its event mask and its handlers, in the window record.
GtkWidget *make_gl_area(builder_win *b, GdkGLConfig *config)
{
    b->area = gtk_drawing_area_new();
    gtk_widget_set_size_request(b->area, 500, 500);
    gtk_widget_set_gl_capability(b->area, config, nullptr, TRUE, GDK_GL_RGBA_TYPE);
    gtk_widget_set_events(b->area, GDK_EXPOSURE_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                       GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                                       GDK_LEAVE_NOTIFY_MASK | GDK_POINTER_MOTION_HINT_MASK);
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::build_glarea, b->area);
    g_signal_connect(b->area, "configure-event", G_CALLBACK(area_configure), b);
    g_signal_connect(b->area, "expose-event", G_CALLBACK(area_expose), b);
    g_signal_connect(b->area, "button-press-event", G_CALLBACK(area_press), b);
    g_signal_connect(b->area, "motion-notify-event", G_CALLBACK(area_motion), b);
    g_signal_connect(b->area, "button-release-event", G_CALLBACK(area_release), b);
    g_signal_connect(b->area, "enter-notify-event", G_CALLBACK(area_crossing), b);
    g_signal_connect(b->area, "leave-notify-event", G_CALLBACK(area_crossing), b);
    return b->area;
}

}  // namespace builder_gtk

}  // namespace velmol
