// The GL side of the result windows' plots: a recorded graph_sink replayed
// in the area's pixel projection, and the one expose every plot area uses.
#include "velmol/viewer/result_windows.h"

#include "velmol/core/config.h"
#include "velmol/core/gtk/object_keys.h"

#include "velmol/render/glsetup.h"
#include "velmol/render/bitmap_text.h"

#include <GL/gl.h>
#include <gtk/gtkgl.h>

#include <cstdio>

namespace velmol {

using namespace velmol;

void graph_gl_replay(const graph_sink *s)
{
    if (!s) return;
    // The plots are flat and drawn in order: later items cover earlier ones
    // (the full-colour band over the dimmed plot), so no depth test, and
    // colours exactly as recorded, so no lighting.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const graph_item &it : s->items) {
        glColor4f(it.rgba[0], it.rgba[1], it.rgba[2], it.rgba[3]);
        if (it.kind == GRAPH_TEXT) {
            if (it.xy.size() >= 2) print_bitmap_string(it.text.c_str(), it.xy[0], it.xy[1]);
            continue;
        }
        float width = it.width > 0 ? it.width : 1.0f;
        GLenum prim = GL_LINES;
        switch (it.kind) {
            case GRAPH_STRIP:
                prim = GL_LINE_STRIP;
                break;
            case GRAPH_LOOP:
                prim = GL_LINE_LOOP;
                break;
            case GRAPH_POINTS:
                prim = GL_POINTS;
                break;
            default:
                prim = GL_LINES;
                break;
        }
        if (it.kind == GRAPH_POINTS) {
            glEnable(GL_POINT_SMOOTH);
            glPointSize(width);
        } else {
            glLineWidth(width);
        }
        if (it.stipple) {
            glEnable(GL_LINE_STIPPLE);
            glLineStipple(3, 0xAAAA);
        }
        glBegin(prim);
        for (size_t i = 0; i + 1 < it.xy.size(); i += 2) glVertex2f(it.xy[i], it.xy[i + 1]);
        glEnd();
        if (it.stipple) glDisable(GL_LINE_STIPPLE);
        if (it.kind == GRAPH_POINTS) glDisable(GL_POINT_SMOOTH);
    }
    glLineWidth(1.0f);
    glDisable(GL_BLEND);
}

GtkWidget *graph_gl_area(int width, int height)
{
    GdkGLConfig *config = gdk_gl_config_new_by_mode(
        (GdkGLConfigMode)(GDK_GL_MODE_RGBA | GDK_GL_MODE_DOUBLE | GDK_GL_MODE_DEPTH));
    if (!config) {
        std::printf("No appropriate OpenGL-capable visual found.\n");
        return nullptr;
    }
    GtkWidget *area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, width, height);
    gtk_widget_set_gl_capability(area, config, nullptr, TRUE, GDK_GL_RGBA_TYPE);
    gtk_widget_set_events(area, GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK | GDK_POINTER_MOTION_HINT_MASK |
                                    GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_object_unref(config);
    return area;
}

static void free_sink(gpointer p)
{
    delete static_cast<graph_sink *>(p);
}

gboolean graph_area_draw(const configuration &conf, GtkWidget *area, GdkEventExpose *event,
                         graph_fill_fn fill)
{
    if (event && event->count > 0) return TRUE;
    GdkGLContext *ctx = gtk_widget_get_gl_context(area);
    GdkGLDrawable *dr = gtk_widget_get_gl_drawable(area);
    if (!ctx || !dr || !gdk_gl_drawable_gl_begin(dr, ctx)) return TRUE;
    int W = area->allocation.width, H = area->allocation.height;
    if (!g_object_get_data(G_OBJECT(area), velmol::object_key::gl_ready)) {
        initgl_graphs();
        g_object_set_data(G_OBJECT(area), velmol::object_key::gl_ready, GINT_TO_POINTER(1));
    }
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(conf.menug_RGB[0], conf.menug_RGB[1], conf.menug_RGB[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    graph_sink *s = new graph_sink;
    for (int k = 0; k < 3; k++) {
        s->colours.fore[k] = conf.foreg_RGB[k];
        s->colours.disabled[k] = conf.disab_RGB[k];
        s->colours.plot[k] = conf.plotc_RGB[k];
    }
    if (fill) fill(s, area, W, H);
    graph_gl_replay(s);
    g_object_set_data_full(G_OBJECT(area), velmol::object_key::graph_sink, s, free_sink);
    glFlush();
    // A capture (the popup's Capture item) reads the back buffer before the
    // swap, as the main view's does.
    const char *capture =
        static_cast<const char *>(g_object_get_data(G_OBJECT(area), velmol::object_key::capture_path));
    if (capture) {
        glReadBuffer(GL_BACK);
        int ok = CaptureGLBufferToJPEG(capture, 0, 0, W, H);
        g_object_set_data(G_OBJECT(area), velmol::object_key::capture_result, GINT_TO_POINTER(ok ? 1 : 2));
        g_object_set_data(G_OBJECT(area), velmol::object_key::capture_path, nullptr);
    }
    gdk_gl_drawable_swap_buffers(dr);
    gdk_gl_drawable_gl_end(dr);
    return TRUE;
}

const graph_sink *graph_area_last_sink(GtkWidget *area)
{
    return area ? static_cast<const graph_sink *>(
                      g_object_get_data(G_OBJECT(area), velmol::object_key::graph_sink))
                : nullptr;
}

void graph_area_redraw(GtkWidget *area)
{
    if (!area || !area->window) return;
    // the whole of the area's own window (its allocation is in the parent's
    // coordinates and misses an area that lies below or beside another)
    gdk_window_invalidate_rect(area->window, nullptr, FALSE);
    gdk_window_process_updates(area->window, FALSE);
}

}  // namespace velmol
