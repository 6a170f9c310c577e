// The main GL area of the viewer: expose (plain, stereo, antialiased),
// configure, the mouse (trackball, zoom, picking, flick), the spin timers and
// the graphics options window.
#include "velmol/viewer/viewer_window.h"

#include "velmol/viewer/results/viewer_rules.h"

#include "velmol/core/config.h"
#include "velmol/core/records.h"

#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/render/draw_molecule.h"
#include "velmol/render/glsetup.h"
#include "velmol/viewer/info_window.h"
#include "velmol/render/isosurface.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/render/labels.h"
#include "velmol/core/gtk/movie.h"
#include "velmol/render/render_colours.h"
#include "velmol/viewer/result_windows.h"
#include "velmol/render/trackball.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtk/gtkgl.h>
#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace velmol {

using namespace velmol;

namespace {

// Last pointer position, shared by all views.
struct pointer_position {
    float x = 0, y = 0;
} last_pointer;

// Null selects gettimeofday in time_of_day; a clock set through set_viewer_clock takes its place
// for the release stamp and the flick test alike.
viewer_clock_fn clock_fn = nullptr;

void time_of_day(long *s, long *us)
{
    if (clock_fn) {
        clock_fn(s, us);
        return;
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    *s = now.tv_sec;
    *us = now.tv_usec;
}

model_data *area_view(GtkWidget *area)
{
    return view_record_on(area);
}

// Null when the view has no model or the model has no calc_data, which is the case where
// anim_speed_changed takes the window from the build record instead. timer_of and set_timer accept
// that null.
GtkWidget *main_window_of(model_data *md)
{
    if (!md || !md->model || !md->model->calc_data) return nullptr;
    return static_cast<GtkWidget *>(md->model->calc_data->disp_opt->main_window);
}

// Timer ids are kept as object data on the main window, one per tag. GLib source ids are greater
// than zero, so 0 can stand for "no timer", and a null window reads the same way.
guint timer_of(GtkWidget *window, const char *tag)
{
    return window ? GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), tag)) : 0;
}

// Storing 0 forgets the id but does not stop the source; a caller that wants the timer ended must
// also call g_source_remove or return FALSE from the callback.
void set_timer(GtkWidget *window, const char *tag, guint id)
{
    if (window) g_object_set_data(G_OBJECT(window), tag, GUINT_TO_POINTER(id));
}

int fovy_of(model_data *md)
{
    return view_persp_angle(md);
}

// The selection text appears if the first bond slot or the first atom slot is filled, an index of
// 0 or more, or if the orbital grid reports a hit. A slot holding -1 counts as empty.
void draw_overlays(model *m, const float background[3])
{
    disp_opt *d = m->calc_data->disp_opt;
    if (d->labels_shown) draw_viewer_labels(m, background);
    if (m->pick_bonds[0] >= 0 || m->pick_atoms[0] >= 0 || (d->mo_grid && d->mo_grid->hit))
        draw_selection_info(m);
}

// Moves the look-at point to the origin, so that the rotation pivots about it. It has to be issued
// after the rotation: OpenGL applies the matrix multiplied last to the vertices first.
void shift_to_look_at(const model_data *md)
{
    glTranslatef(-md->look_at[0], -md->look_at[1], -md->look_at[2]);
}

// Carries the arguments of draw_scene through the void pointer of accum_antialias_frame. It only
// borrows its pointers and lives on the stack of glarea_expose, so it must not be kept after that
// call.
struct scene {
    model_data *md;
    const float *background;
};

// Callback that draws the molecule for the antialiased frame. It applies the look-at shift itself,
// because accum_antialias_frame is given the angle, the distance and the rotation but not the
// look-at point.
void draw_scene(void *data)
{
    scene *s = static_cast<scene *>(data);
    shift_to_look_at(s->md);
    draw_molecule(s->md->model, GL_RENDER, s->md->distance, s->background);
}

// The frame writer of the movie.
int movie_frame(const char *path, void *area)
{
    // The size is read from the widget for each frame, so a frame written after a resize has the
    // new width and height.
    GtkWidget *w = static_cast<GtkWidget *>(area);
    return capture_movie_frame(path, w->allocation.width, w->allocation.height);
}

}  // namespace

// Replaces the time source of the mouse handlers; passing null goes back to the system clock.
void set_viewer_clock(viewer_clock_fn fn)
{
    clock_fn = fn;
}

// ------------------------------------------------------------ configure

gboolean glarea_configure_viewer_main(GtkWidget *area, GdkEventConfigure *)
{
    model_data *md = area_view(area);
    int w = area->allocation.width, h = area->allocation.height;
    // The aspect ratio is stored before the GL checks, so expose and picking get it even if the
    // context is not ready. An area of 800 by 400 gives 2.0; a height of zero keeps the old ratio
    // and avoids dividing by zero.
    if (md && md->model && h > 0) md->model->calc_data->disp_opt->aspect = (float)w / (float)h;
    GdkGLContext *ctx = gtk_widget_get_gl_context(area);
    GdkGLDrawable *dr = gtk_widget_get_gl_drawable(area);
    if (!ctx || !dr || !gdk_gl_drawable_gl_begin(dr, ctx)) return TRUE;
    // An area without a model still gets its GL state set up, with a fog density of 0.01.
    float fog = md && md->model ? md->model->calc_data->disp_opt->fog_density : 0.01f;
    GLboolean stereo = GL_FALSE;
    glGetBooleanv(GL_STEREO, &stereo);
    // With stereo buffers the setup runs twice, once with each back buffer as the draw target;
    // otherwise the loop stops after GL_BACK and the second entry is not used.
    GLenum buffers[2] = {GLenum(stereo ? GL_BACK_LEFT : GL_BACK), GL_BACK_RIGHT};
    for (int i = 0; i < (stereo ? 2 : 1); i++) {
        glDrawBuffer(buffers[i]);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        initgl(program_config().viewer_RGB, fog);
        glViewport(0, 0, w, h);
    }
    gdk_gl_drawable_gl_end(dr);
    return TRUE;
}

// Resets the viewport to the whole widget and returns FALSE, so that GTK goes on to the other
// handlers of the event.
gboolean glarea_any(GtkWidget *area, GdkEvent *)
{
    GdkGLContext *ctx = gtk_widget_get_gl_context(area);
    GdkGLDrawable *dr = gtk_widget_get_gl_drawable(area);
    if (ctx && dr && gdk_gl_drawable_gl_begin(dr, ctx)) {
        glViewport(0, 0, area->allocation.width, area->allocation.height);
        gdk_gl_drawable_gl_end(dr);
    }
    return FALSE;
}

// ------------------------------------------------------------ expose

gboolean glarea_expose(GtkWidget *area, GdkEventExpose *event)
{
    model_data *md = area_view(area);
    if (!md || !md->model) return FALSE;
    // A count above zero means that more expose events for this window are waiting. The whole
    // scene is drawn at each expose, so drawing waits for the last one of the series. A null event
    // draws at once.
    if (event && event->count > 0) return TRUE;
    model *m = md->model;
    disp_opt *d = m->calc_data->disp_opt;
    int w = area->allocation.width, h = area->allocation.height;
    GdkGLContext *ctx = gtk_widget_get_gl_context(area);
    GdkGLDrawable *dr = gtk_widget_get_gl_drawable(area);
    if (!ctx || !dr || !gdk_gl_drawable_gl_begin(dr, ctx)) return TRUE;
    glViewport(0, 0, w, h);
    const float *background = program_config().viewer_RGB;
    glClearColor(background[0], background[1], background[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    int fovy = fovy_of(md);
    // The far plane and the field of view are worked out once and shared by the three drawing
    // paths below, which keeps their depth range the same.
    double far_plane = camera_far_plane(md);
    float rot[4][4];
    build_rotmatrix(rot, md->quat);
    if (d->stereo) {
        stereo_eye eyes[2];
        // Each eye gets its own draw buffer and a sideways offset derived from the eye separation.
        // The scene is then drawn in full for each, with its own projection and its own clear.
        stereo_frame_eyes(d->eye_separation, eyes);
        for (const stereo_eye &eye : eyes) {
            glDrawBuffer(eye.draw_buffer);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            Stereopersp(fovy, d->aspect, 1.0, far_plane, md->distance, eye.offset);
            glMatrixMode(GL_MODELVIEW);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glLoadIdentity();
            // Read from the bottom up for what happens to a vertex: the look-at point goes to the
            // origin, the scene is rotated about it, then it is pushed away from the eye by the
            // viewing distance. Another order would move the pivot.
            glTranslatef(0, 0, -md->distance);
            glMultMatrixf(&rot[0][0]);
            shift_to_look_at(md);
            draw_molecule(m, GL_RENDER, md->distance, background);
            draw_overlays(m, background);
        }
        // The loop leaves the buffer of the last eye selected, so drawing is pointed back at
        // GL_BACK for what follows.
        glDrawBuffer(GL_BACK);
    } else if (d->antialias) {
        scene s = {md, background};
        // The molecule is drawn through the callback, while labels and selection text are added
        // once afterwards, on top of the finished frame. They need the look-at shift too, so it is
        // issued again before them.
        accum_antialias_frame(fovy, d->aspect, 1.0, far_plane, md->distance, md->quat, draw_scene, &s);
        shift_to_look_at(md);
        draw_overlays(m, background);
    } else {
        // glarea_button_release builds its matrices with this same projection and modelview pair.
        // A change made here alone would make picking miss what is on screen.
        set_view_projection(md, fovy, d->aspect);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        set_view_modelview(md, 1);
        draw_molecule(m, GL_RENDER, md->distance, background);
        draw_overlays(m, background);
    }
    glFlush();
    // Captures and movie frames read the back buffer before the swap: after
    // it the back buffer's contents are undefined.
    glReadBuffer(GL_BACK);
    // A path on the area is a pending request from viewer_capture_now; without one no image is
    // written.
    const char *capture =
        static_cast<const char *>(g_object_get_data(G_OBJECT(area), velmol::object_key::capture_path));
    if (capture) {
        int round16 = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(area), velmol::object_key::capture_round16));
        // Integer division drops the remainder, so with round16 set a width of 805 becomes 805 /
        // 16 = 50, then 50 * 16 = 800. The columns and rows beyond that are left out of the image.
        int cw = round16 ? w / 16 * 16 : w, ch = round16 ? h / 16 * 16 : h;
        int ok = CaptureGLBufferToJPEG(capture, 0, 0, cw, ch);
        // 1 means written and 2 means failed. Null is left for the case where no expose got this
        // far, which lets viewer_capture_now tell success from both. Clearing the path keeps the
        // next expose from writing the file again.
        g_object_set_data(G_OBJECT(area), velmol::object_key::capture_result, GINT_TO_POINTER(ok ? 1 : 2));
        g_object_set_data(G_OBJECT(area), velmol::object_key::capture_path, nullptr);
    }
    if (m->anim_opt->recording) movie_record_frame(m, program_config().record_dir_path, movie_frame, area);
    gdk_gl_drawable_swap_buffers(dr);
    gdk_gl_drawable_gl_end(dr);
    return TRUE;
}

// Takes a picture synchronously: the request is hung on the area, the expose is forced to run
// inside this call, and the result it left is read back. Returns 1 only if the image was written;
// an area without a GDK window gives 0.
int viewer_capture_now(GtkWidget *area, const char *path, int round16)
{
    if (!area || !area->window) return 0;
    g_object_set_data(G_OBJECT(area), velmol::object_key::capture_result, nullptr);
    g_object_set_data(G_OBJECT(area), velmol::object_key::capture_path, (gpointer)path);
    g_object_set_data(G_OBJECT(area), velmol::object_key::capture_round16, GINT_TO_POINTER(round16));
    gdk_window_invalidate_rect(area->window, nullptr, FALSE);
    gdk_window_process_updates(area->window, FALSE);
    // The path was stored as a bare pointer to the caller's string. If the expose returned early
    // it is still there, and it must not outlast this call.
    g_object_set_data(G_OBJECT(area), velmol::object_key::capture_path, nullptr);
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(area), velmol::object_key::capture_result)) == 1;
}

// A redraw while the view moves: the cheaper spheres and no antialiasing,
// both put back afterwards.
static void redraw_fast(GtkWidget *area, model_data *md, int lower_quality)
{
    disp_opt *d = md->model->calc_data->disp_opt;
    int quality = d->sphere_quality;
    unsigned char antialias = d->antialias;
    // Mouse drags pass 1 and take the rotation quality for spheres; the spin timer passes 0 and
    // keeps the normal sphere quality. Antialiasing is off in both cases.
    if (lower_quality) d->sphere_quality = d->rotation_quality;
    d->antialias = 0;
    if (area->window) {
        gdk_window_invalidate_rect(area->window, nullptr, FALSE);
        // Runs the expose now, while the reduced settings are in force. An expose left in the
        // queue would run after they had been put back and draw at full cost.
        gdk_window_process_updates(area->window, FALSE);
    }
    d->sphere_quality = quality;
    d->antialias = antialias;
}

// ------------------------------------------------------------ mouse

static int spinning(const disp_opt *d)
{
    return d->free_spin || d->spin_x || d->spin_y || d->spin_z;
}

// Ends the flicked spin only; the axis spins run from the timer under "tag_spin" and go on.
// Without a stored id neither the flag nor a source is touched.
static void stop_free_spin(GtkWidget *window, disp_opt *d)
{
    guint id = timer_of(window, "tag_spin_free");
    if (id) {
        d->free_spin = 0;
        g_source_remove(id);
        set_timer(window, "tag_spin_free", 0);
    }
}

gboolean glarea_button_press(GtkWidget *area, GdkEventButton *event)
{
    model_data *md = area_view(area);
    if (!md || !md->model) return FALSE;
    disp_opt *d = md->model->calc_data->disp_opt;
    // Pressing button 1 or 3 catches a freely spinning molecule. Button 2 leaves it turning, so a
    // zoom drag does not end the spin.
    if (event->button == 1 || event->button == 3) stop_free_spin(main_window_of(md), d);
    md->press_x = (float)event->x;
    md->press_y = (float)event->y;
    md->press_ix = (int)event->x;
    md->press_iy = (int)event->y;
    // The second press of a double click marks its release as a deselect.
    g_object_set_data(G_OBJECT(area), velmol::object_key::double_click,
                      GINT_TO_POINTER(event->type == GDK_2BUTTON_PRESS && event->button == 1));
    return FALSE;
}

// Turns pointer movement into a new view: button 1 rotates, Shift with button 1 rolls about the
// viewing axis, button 2 zooms, and movement with neither held may start a free spin. The first
// three redraw before returning.
gboolean glarea_motion_notify(GtkWidget *area, GdkEventMotion *event)
{
    model_data *md = area_view(area);
    if (!md || !md->model) return TRUE;
    disp_opt *d = md->model->calc_data->disp_opt;
    int x, y;
    GdkModifierType state;
    if (event->is_hint) {
        // With motion hints the event only says that the pointer moved. Asking for the pointer
        // gives its present position and also lets GDK send the next hint.
        gdk_window_get_pointer(event->window, &x, &y, &state);
    } else {
        x = (int)event->x;
        y = (int)event->y;
        state = (GdkModifierType)event->state;
    }
    long now_s, now_us;
    time_of_day(&now_s, &now_us);
    int w = area->allocation.width, h = area->allocation.height;
    int lx = (int)last_pointer.x, ly = (int)last_pointer.y;
    int moved = 0;
    if ((state & GDK_BUTTON1_MASK) && !(state & GDK_SHIFT_MASK)) {
        float p[4], q[4];
        // The previous and present pixels become two points on the trackball, and the rotation
        // between them is combined with the view's quaternion in place. Each motion event thus
        // adds a small turn to the last one.
        trackball_points(lx, ly, x, y, w, h, p);
        trackball(q, p[0], p[1], p[2], p[3]);
        add_quats(q, md->quat, md->quat);
        moved = 1;
    } else if (state & GDK_BUTTON1_MASK) {
        // Only vertical movement counts here: the change in y, relative to the height of the area,
        // gives the angle about z.
        float axis[3] = {0, 0, 1}, q[4];
        axis_to_quat(axis, z_rotation_angle(y - ly, h), q);
        add_quats(q, md->quat, md->quat);
        moved = 1;
    } else if (state & GDK_BUTTON2_MASK) {
        // The limit from zoom_distance_limit is worked out anew at each step, for this view.
        md->distance = zoom_drag(md->distance, y - ly, h, zoom_distance_limit(md));
        moved = 1;
    } else if (flick_test(now_s, now_us, md->release_time, x, y, md->release_ix, md->release_iy,
                          spinning(d))) {
        // Reached when flick_test accepts the time and the distance since the last release. The
        // turn from the release point to the present pointer position sets the axis of the spin.
        GtkWidget *window = main_window_of(md);
        float p[4];
        trackball_points(md->release_ix, md->release_iy, x, y, w, h, p);
        trackball(d->spin_quat, p[0], p[1], p[2], p[3]);
        // The flag has to be set along with the timer: idle_spin returns FALSE and ends its source
        // as soon as it finds no spin switched on.
        d->free_spin = 1;
        guint id = g_timeout_add(free_spin_period(md->model->anim_opt->spin_speed_free), idle_spin, area);
        // Keeping the id lets the next press of button 1 or 3 stop this spin, and lets a change of
        // speed restart it with another period.
        set_timer(window, "tag_spin_free", id);
    }
    if (moved) redraw_fast(area, md, 1);
    // Updated on motion without a button too, so the first step of a drag is measured from where
    // the pointer last was and not from the end of the previous drag.
    last_pointer.x = (float)x;
    last_pointer.y = (float)y;
    return TRUE;
}

gboolean glarea_button_release(GtkWidget *area, GdkEventButton *event)
{
    model_data *md = area_view(area);
    if (!md || !md->model) return TRUE;
    model *m = md->model;
    disp_opt *d = m->calc_data->disp_opt;
    md->release_ix = (int)event->x;
    md->release_iy = (int)event->y;
    // Only button 1 stamps the time, so the flick test measures from the last release of that
    // button. The position above is stored for all buttons.
    if (event->button == 1) time_of_day(&md->release_time[0], &md->release_time[1]);
    // A press that moved far enough was a rotation or a zoom, so it must not change the selection;
    // it ends here, before the pick.
    if (is_drag(md->press_x, md->press_y, md->release_ix, md->release_iy)) {
        announce_from(area, DOC_VIEW);
        return TRUE;
    }
    GdkGLContext *ctx = gtk_widget_get_gl_context(area);
    GdkGLDrawable *dr = gtk_widget_get_gl_drawable(area);
    if (!ctx || !dr || !gdk_gl_drawable_gl_begin(dr, ctx)) return TRUE;
    int fovy = fovy_of(md);
    // The matrices of the shown frame, for the pick ray.
    set_view_projection(md, fovy, d->aspect);
    set_view_modelview(md, 1);
    GLint vp[4];
    GLdouble mv[16], pr[16];
    glGetIntegerv(GL_VIEWPORT, vp);
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    // GTK counts y from the top and OpenGL from the bottom. In a viewport 400 high, an event at y
    // = 30 becomes 370.
    double wx = event->x, wy = vp[3] - event->y;
    double p0[3], p1[3];
    // Window depth 0 lies on the near plane and depth 1 on the far plane, so the two unprojected
    // points span the line of sight under the pointer. If either fails, the stored pick ray keeps
    // its earlier value.
    if (unproject_point(wx, wy, 0.0, mv, pr, vp, p0) && unproject_point(wx, wy, 1.0, mv, pr, vp, p1)) {
        double *ray = d->pick.dir, *from = d->pick.point;
        double len = 0;
        for (int k = 0; k < 3; k++) {
            ray[k] = p1[k] - p0[k];
            len += ray[k] * ray[k];
        }
        len = std::sqrt(len);
        // The direction is scaled to unit length; the test avoids a division by zero if both
        // points coincide.
        if (len > 0)
            for (int k = 0; k < 3; k++) ray[k] /= len;
        get_world_coords_auto(&from[0], &from[1], &from[2], wx, wy);
        // Steps back from the point under the pointer by the viewing distance, against the ray.
        // With direction (0, 0, -1), distance 20 and point (1, 2, 3), the start becomes (1, 2,
        // 23).
        for (int k = 0; k < 3; k++) from[k] -= ray[k] * md->distance;
    }
    // The mark is read and removed in one go, so it applies to a single release.
    int double_click = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(area), velmol::object_key::double_click));
    g_object_set_data(G_OBJECT(area), velmol::object_key::double_click, nullptr);
    if (double_click) {
        // From here on each way out ends GL drawing before it announces the change, and each must
        // do so exactly once to match the begin above.
        gdk_gl_drawable_gl_end(dr);
        for (int i = 0; i < 4; i++) m->pick_atoms[i] = -1;
        announce_from(area, DOC_SELECTION);
        return TRUE;
    }
    if (event->button == 1) {
        pick_record hits[64];
        int n = pick_molecule(md, fovy, d->aspect, wx, wy, 2, 2, hits, 64);
        gdk_gl_drawable_gl_end(dr);
        // The first hit supplies the name; with no hit, -1 is passed. The count is tested first
        // because the hit array is not initialised.
        apply_pick(m, n > 0 ? (long)hits[0].name : -1L);
        if (d->elepot_on) {
            GtkWidget *window = main_window_of(md);
            GtkWidget *legend =
                window ? GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::legend_glarea))
                       : nullptr;
            // The legend is a separate GL area and may not have a GDK window yet, hence both tests
            // before it is marked for redrawing.
            if (legend && legend->window) gdk_window_invalidate_rect(legend->window, nullptr, FALSE);
        }
        announce_from(area, DOC_SELECTION);
    } else {
        gdk_gl_drawable_gl_end(dr);
        announce_from(area, DOC_VIEW);
    }
    return TRUE;
}

// ------------------------------------------------------------ spin

void spin_mode(GtkWidget *item, gpointer axisp)
{
    model_data *md = viewer_view_of(item);
    if (!md || !md->model || !md->model->calc_data) return;
    disp_opt *d = md->model->calc_data->disp_opt;
    unsigned char on = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? 1 : 0;
    int axis = GPOINTER_TO_INT(axisp);
    // The menu passes 1, 2 or 3 for x, y or z; other values change no flag.
    if (axis == 1) d->spin_x = on;
    if (axis == 2) d->spin_y = on;
    if (axis == 3) d->spin_z = on;
    GtkWidget *window = main_window_of(md);
    // One timer serves all three axes, so it is started only if none is recorded. Switching the
    // last axis off does not remove it here: idle_spin sees that nothing spins, clears the id and
    // stops.
    if ((d->spin_x || d->spin_y || d->spin_z) && !timer_of(window, "tag_spin"))
        set_timer(window, "tag_spin", g_timeout_add(AXIS_SPIN_PERIOD, idle_spin, item));
}

// Adds a rotation of the given angle about the given axis to quat, in place.
static void turn(float axis_x, float axis_y, float axis_z, float angle, float quat[4])
{
    float axis[3] = {axis_x, axis_y, axis_z}, q[4];
    axis_to_quat(axis, angle, q);
    add_quats(q, quat, quat);
}

// Callback of both the axis timer and the free spin timer. The data is a menu item for the first
// and the GL area for the second, so the view is looked up from whichever widget arrives. TRUE
// keeps the timer running and FALSE ends it.
gboolean idle_spin(gpointer data)
{
    GtkWidget *widget = static_cast<GtkWidget *>(data);
    model_data *md = viewer_view_of(widget);
    if (!md || !md->model) return FALSE;
    model *m = md->model;
    // A model under construction keeps its spin state in its own display record and knows only the
    // free spin, so it is handled apart and never reaches calc_data.
    if (m->build) {
        build_disp_opt *b = m->build->display;
        if (!b || !b->free_spin) return FALSE;
        float axis[3] = {b->spin_quat[0], b->spin_quat[1], b->spin_quat[2]};
        // The angle per tick grows with the square root of the speed: 25 gives 5 * 0.001 = 0.005
        // and 100 gives 0.01. The first three numbers of spin_quat serve as the axis.
        turn(axis[0], axis[1], axis[2], (float)(std::sqrt((double)m->anim_opt->spin_speed_free) * 0.001),
             md->quat);
        announce_from(widget, DOC_VIEW);
        while (gtk_events_pending()) gtk_main_iteration();
        return TRUE;
    }
    disp_opt *d = m->calc_data->disp_opt;
    GtkWidget *window = main_window_of(md);
    if (!spinning(d)) {
        // The timer ends here: forget its id so that the next spin starts one.
        if (window && timer_of(window, "tag_spin") && !(d->spin_x || d->spin_y || d->spin_z))
            set_timer(window, "tag_spin", 0);
        return FALSE;
    }
    // The stored speeds are angles per tick and may be negative, which turns the other way. Spins
    // about several axes are applied one after another within the same tick.
    if (d->spin_x) turn(1, 0, 0, d->spin_speed[0], md->quat);
    if (d->spin_y) turn(0, 1, 0, d->spin_speed[1], md->quat);
    if (d->spin_z) turn(0, 0, 1, d->spin_speed[2], md->quat);
    if (d->free_spin)
        turn(d->spin_quat[0], d->spin_quat[1], d->spin_quat[2],
             (float)(std::sqrt((double)m->anim_opt->spin_speed_free) * 0.001), md->quat);
    // The area is found through the window because the timer's data may be a menu item, which
    // cannot be drawn on.
    GtkWidget *area =
        window ? GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::glarea)) : nullptr;
    if (area) redraw_fast(area, md, 0);
    while (gtk_events_pending()) gtk_main_iteration();
    return TRUE;
}

void spin_speed_changed(GtkAdjustment *adjustment, gpointer axisp)
{
    model_data *md = view_record_on(adjustment);
    int axis = GPOINTER_TO_INT(axisp);
    // The axis is checked because it indexes the array: 1 to 3 map to elements 0 to 2.
    if (!md || !md->model || !md->model->calc_data || axis < 1 || axis > 3) return;
    md->model->calc_data->disp_opt->spin_speed[axis - 1] = (float)gtk_adjustment_get_value(adjustment);
}

// Stores the new speed and restarts the timers that depend on it, since the period of a GLib
// timeout is fixed when it is added. The data says which speed moved: 1 for animation, 2 for free
// spin.
void anim_speed_changed(GtkAdjustment *adjustment, gpointer whichp)
{
    model_data *md = view_record_on(adjustment);
    if (!md || !md->model) return;
    model *m = md->model;
    int which = GPOINTER_TO_INT(whichp);
    // Speeds are 1 to 100 (the slider's page keeps it there; a value set
    // otherwise is held to it too).
    int value = (int)gtk_adjustment_get_value(adjustment);
    if (value < 1) value = 1;
    if (value > 100) value = 100;
    if (which == 1) m->anim_opt->anim_speed = value;
    if (which == 2) m->anim_opt->spin_speed_free = value;
    // Window and flag come from the result display or, for a model being built, from the build
    // display. With neither there is no timer to adjust and the speed alone is kept.
    GtkWidget *window = nullptr;
    unsigned char *free_flag = nullptr;
    if (m->calc_data) {
        window = main_window_of(md);
        free_flag = &m->calc_data->disp_opt->free_spin;
    } else if (m->build && m->build->display) {
        window = static_cast<GtkWidget *>(m->build->display->main_window);
        free_flag = &m->build->display->free_spin;
    }
    if (!window) return;
    GtkWidget *area = GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::glarea));
    guint id = timer_of(window, "tag_spin_free");
    // A running free spin is swapped for one with the new period. Otherwise the flag is cleared,
    // so it does not claim a spin that has no timer.
    if (id && *free_flag) {
        g_source_remove(id);
        set_timer(window, "tag_spin_free",
                  g_timeout_add(free_spin_period(m->anim_opt->spin_speed_free), idle_spin, area));
        *free_flag = 1;
    } else {
        *free_flag = 0;
    }
    // The timers below belong to result views, so a model being built is finished here.
    if (!m->calc_data) return;
    // The result windows' timers belong to the window's player.
    if (g_object_get_data(G_OBJECT(window), velmol::object_key::result_player))
        player_speed_changed(viewer_player(window));
    // Timers of other windows: each registers its callback beside its id
    // ("<tag>_fn"), so that it can be started again at the new period.
    struct {
        const char *tag;
        int period;
    } timers[4] = {{"tag_freq", freq_anim_period(m->anim_opt->anim_speed)},
                   {"tag_path", path_play_period(m->anim_opt->anim_speed)},
                   {"tag_scan", scan_play_period(m->anim_opt->anim_speed)},
                   {"tag_geom_opt", geom_opt_play_period(m->anim_opt->anim_speed)}};
    for (auto &t : timers) {
        guint tid = timer_of(window, t.tag);
        std::string key = std::string(t.tag) + "_fn";
        GSourceFunc fn = (GSourceFunc)g_object_get_data(G_OBJECT(window), key.c_str());
        // Skips animations that are not running, as well as those that registered no callback and
        // so could not be started again after removal.
        if (!tid || !fn) continue;
        g_source_remove(tid);
        // The restarted callback receives the GL area as its data, so a function registered under
        // a "_fn" key has to accept that widget.
        set_timer(window, t.tag, g_timeout_add(t.period, fn, area));
    }
}

// ------------------------------------------------------------ graphics options

void glinit_changed(GtkAdjustment *adjustment, float *option)
{
    *option = (float)gtk_adjustment_get_value(adjustment);
    // The slider carries the GL area it affects as object data. It may be null, and then the value
    // is stored without a redraw.
    GtkWidget *area = GTK_WIDGET(g_object_get_data(G_OBJECT(adjustment), velmol::object_key::glarea));
    if (!area) return;
    // Calls the configure handler directly, with a null event that it ignores, because fog is part
    // of the GL setup done there and a plain redraw would not pick up the new density.
    glarea_configure_viewer_main(area, nullptr);
    announce_from(area, DOC_VIEW);
}

// For settings that are read while drawing, so announcing a view change is enough and the GL setup
// is not repeated. The slider's value is cut to a whole number: 12.9 is stored as 12.
void quality_changed(GtkAdjustment *adjustment, int *option)
{
    *option = (int)gtk_adjustment_get_value(adjustment);
    GtkWidget *area = GTK_WIDGET(g_object_get_data(G_OBJECT(adjustment), velmol::object_key::glarea));
    if (area) announce_from(area, DOC_VIEW);
}

// Shared body of the two check button handlers; a nonzero antialias selects that flag, and zero
// selects the adaptive label colours.
static void set_flag_and_redraw(GtkWidget *button, int antialias)
{
    model_data *md = view_record_on(button);
    if (!md || !md->model || !md->model->calc_data) return;
    disp_opt *d = md->model->calc_data->disp_opt;
    int on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) ? 1 : 0;
    if (antialias)
        d->antialias = (unsigned char)on;
    else
        d->adaptive_labels = on;
    GtkWidget *window = main_window_of(md);
    if (window) announce_from(window, DOC_VIEW);
}

void antialias_toggled(GtkWidget *button)
{
    set_flag_and_redraw(button, 1);
}

void adaptive_labels_toggled(GtkWidget *button)
{
    set_flag_and_redraw(button, 0);
}

struct slider_row {
    const char *label;
    double value, lo, hi, step;
    int digits;
};

static GtkWidget *add_slider(GtkWidget *box, const slider_row &r, GtkObject **adj_out, double page_extra)
{
    GtkWidget *label = gtk_label_new(r.label);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    // A GTK adjustment stops at its upper bound minus the page size. Adding the page to the bound
    // keeps hi reachable: with hi 100 and a page of 1 the bound is 101 and the slider ends at 100.
    GtkObject *adj = gtk_adjustment_new(r.value, r.lo, r.hi + page_extra, r.step, r.step, page_extra);
    GtkWidget *scale = gtk_hscale_new(GTK_ADJUSTMENT(adj));
    gtk_scale_set_digits(GTK_SCALE(scale), r.digits);
    gtk_scale_set_draw_value(GTK_SCALE(scale), TRUE);
    gtk_range_set_update_policy(GTK_RANGE(scale), GTK_UPDATE_CONTINUOUS);
    gtk_box_pack_start(GTK_BOX(box), scale, FALSE, FALSE, 0);
    *adj_out = adj;
    // The label stays reachable from its scale so that both can be greyed together, as is done for
    // the eye separation.
    g_object_set_data(G_OBJECT(scale), velmol::object_key::label, label);
    // the window finds each slider by its label
    g_object_set_data(G_OBJECT(gtk_widget_get_toplevel(box)), r.label, adj);
    return scale;
}

// Returns the inner box, which is already packed into outer and ready for add_slider.
static GtkWidget *options_frame(GtkWidget *outer, const char *title)
{
    GtkWidget *frame = gtk_frame_new(title);
    gtk_container_set_border_width(GTK_CONTAINER(frame), 5);
    gtk_box_pack_start(GTK_BOX(outer), frame, FALSE, FALSE, 0);
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_container_set_border_width(GTK_CONTAINER(box), 15);
    gtk_container_add(GTK_CONTAINER(frame), box);
    return box;
}

// The model must have calc_data, which graphics_opt_toggle checks beforehand; area may be null.
// The contents are shown but the window itself is not, leaving that to the caller.
GtkWidget *create_graphics_opt_window(model_data *md, GtkWidget *area)
{
    model *m = md->model;
    disp_opt *d = m->calc_data->disp_opt;
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Graphics Options");
    set_window_icon(window);
    attach_view_record(window, md);
    gtk_widget_set_size_request(window, 250, -1);
    g_signal_connect(window, "destroy", G_CALLBACK(graphics_opt_destroy), nullptr);
    g_signal_connect(window, "destroy_event", G_CALLBACK(graphics_opt_destroy), nullptr);
    // The handler hides the window and returns TRUE, which stops GTK from destroying it on a close
    // request, so the same window can be shown again.
    g_signal_connect(window, "delete_event", G_CALLBACK(graphics_opt_destroy), nullptr);
    GtkWidget *outer = gtk_vbox_new(FALSE, 0);
    gtk_container_set_border_width(GTK_CONTAINER(outer), 5);
    // This has to come before the sliders are made, because add_slider registers them on the
    // toplevel of their box.
    gtk_container_add(GTK_CONTAINER(window), outer);

    GtkWidget *anim = options_frame(outer, "Animation Options");
    GtkObject *adj;
    add_slider(anim, {"Animation Speed:", (double)m->anim_opt->anim_speed, 1, 100, 1, 1}, &adj, 1);
    attach_view_record(adj, md);
    g_signal_connect(adj, "value_changed", G_CALLBACK(anim_speed_changed), GINT_TO_POINTER(1));
    add_slider(anim, {"Free Spin Speed:", (double)m->anim_opt->spin_speed_free, 1, 100, 1, 1}, &adj, 1);
    attach_view_record(adj, md);
    g_signal_connect(adj, "value_changed", G_CALLBACK(anim_speed_changed), GINT_TO_POINTER(2));
    const char *spins[3] = {"Spin Speed X-axis:", "Spin Speed Y-axis:", "Spin Speed Z-axis:"};
    for (int i = 0; i < 3; i++) {
        add_slider(anim, {spins[i], d->spin_speed[i], -0.2, 0.2, 0.001, 3}, &adj, 0);
        attach_view_record(adj, md);
        // The handler numbers the axes from 1, hence i + 1.
        g_signal_connect(adj, "value_changed", G_CALLBACK(spin_speed_changed), GINT_TO_POINTER(i + 1));
    }

    GtkWidget *gfx = options_frame(outer, "Graphics Options");
    // Pairs each slider with the integer it writes. The pointers lead straight into the display
    // and animation records, so those have to live as long as the sliders can be moved.
    struct {
        slider_row row;
        int *option;
    } ints[4] = {
        {{"Sphere Quality", (double)d->sphere_quality, 5, 50, 1, 2}, &d->sphere_quality},
        {{"Cylinder Quality", (double)d->cylinder_quality, 5, 50, 1, 2}, &d->cylinder_quality},
        {{"Rotation Quality", (double)d->rotation_quality, 5, 50, 1, 2}, &d->rotation_quality},
        {{"Perspective Angle", (double)m->anim_opt->persp_angle, 1, 99, 1, 2}, &m->anim_opt->persp_angle}};
    for (auto &r : ints) {
        add_slider(gfx, r.row, &adj, 0);
        g_object_set_data(G_OBJECT(adj), velmol::object_key::glarea, area);
        g_signal_connect(adj, "value_changed", G_CALLBACK(quality_changed), r.option);
    }
    add_slider(gfx, {"Fog Density", d->fog_density, 0, 0.3, 0.001, 3}, &adj, 0);
    g_object_set_data(G_OBJECT(adj), velmol::object_key::glarea, area);
    g_signal_connect(adj, "value_changed", G_CALLBACK(glinit_changed), &d->fog_density);
    GtkWidget *eye = add_slider(gfx, {"Eye Separation", d->eye_separation, 0, 3, 0.001, 2}, &adj, 0);
    g_object_set_data(G_OBJECT(adj), velmol::object_key::glarea, area);
    g_signal_connect(adj, "value_changed", G_CALLBACK(glinit_changed), &d->eye_separation);
    // The eye separation matters only in the stereo path of the expose, so the slider and its
    // label are greyed when stereo is off.
    gtk_widget_set_sensitive(eye, d->stereo ? TRUE : FALSE);
    gtk_widget_set_sensitive(GTK_WIDGET(g_object_get_data(G_OBJECT(eye), velmol::object_key::label)),
                             d->stereo ? TRUE : FALSE);
    g_object_set_data(G_OBJECT(window), velmol::object_key::eye_scale, eye);

    GtkWidget *adaptive = gtk_check_button_new_with_label("Adaptive Label Colors");
    attach_view_record(adaptive, md);
    g_signal_connect(adaptive, "toggled", G_CALLBACK(adaptive_labels_toggled), nullptr);
    gtk_box_pack_start(GTK_BOX(gfx), adaptive, FALSE, FALSE, 0);
    GtkWidget *aa = gtk_check_button_new_with_label("Antialiasing");
    // The state is set before the handler is connected, so building the window does not run
    // antialias_toggled.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(aa), d->antialias ? TRUE : FALSE);
    gtk_widget_set_sensitive(aa, d->antialias ? TRUE : FALSE);
    attach_view_record(aa, md);
    g_signal_connect(aa, "toggled", G_CALLBACK(antialias_toggled), nullptr);
    gtk_box_pack_start(GTK_BOX(gfx), aa, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(window), velmol::object_key::antialias_button, aa);

    GtkWidget *close = gtk_button_new_with_label("Close");
    // The swapped connection passes the window as the first argument, so the button ends in the
    // same handler as the window's own close.
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(graphics_opt_destroy), window);
    gtk_box_pack_start(GTK_BOX(outer), close, FALSE, FALSE, 0);
    gtk_widget_show_all(outer);
    return window;
}

void graphics_opt_toggle(gpointer, guint, GtkWidget *item)
{
    model_data *md = viewer_view_of(item);
    // An item that leads to no view falls back to the main menu widget of the item factory.
    if (!md && item_factory) md = viewer_view_of(gtk_item_factory_get_widget(item_factory, "<main>"));
    if (!md || !md->model || !md->model->calc_data) return;
    disp_opt *d = md->model->calc_data->disp_opt;
    GtkWidget *window = static_cast<GtkWidget *>(d->graphics_window);
    if (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) {
        // The window is built the first time the item is switched on and kept in graphics_window;
        // later switches only show or hide it, so the sliders keep their state.
        if (!window) {
            GtkWidget *main = main_window_of(md);
            GtkWidget *area =
                main ? GTK_WIDGET(g_object_get_data(G_OBJECT(main), velmol::object_key::glarea)) : nullptr;
            window = create_graphics_opt_window(md, area);
            d->graphics_window = window;
        }
        gtk_widget_show(window);
    } else if (window) {
        gtk_widget_hide(window);
    }
}

// Hides the window, whether the call comes from the Close button or the window's own signals, and
// keeps the menu item in step with it.
gboolean graphics_opt_destroy(GtkWidget *widget)
{
    GtkWidget *window = gtk_widget_get_toplevel(widget);
    model_data *md = view_record_on(window);
    if (md && md->model && md->model->calc_data && item_factory) {
        GtkWidget *item = gtk_item_factory_get_widget(item_factory, "/Options/Graphics");
        // Switching the item off runs its callback, and graphics_opt_toggle hides the window when
        // the item is off. If the item is off already or not found, no callback would run, so the
        // window is hidden directly.
        if (item && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)))
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), FALSE);
        else
            gtk_widget_hide(window);
    } else {
        gtk_widget_hide(window);
    }
    return TRUE;
}

}  // namespace velmol
