// The table of what the drawing keeps per GL context.
// Shader objects (GL 2.0) are called directly: libGL exports them.
#define GL_GLEXT_PROTOTYPES 1
#include "velmol/render/context_objects.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <utility>

namespace velmol {

namespace {

// Whether the context current now still knows every GL name the entry made.
bool names_known(const context_objects &e)
{
    // A zero name has not been made yet and counts as known. The GL queries answer for the current
    // context, so the entry tested must be the one belonging to it.
    const impostor_programs &ip = e.impostors;
    const label_layer &l = e.labels;
    return (!ip.sphere.program || glIsProgram(ip.sphere.program)) &&
           (!ip.shell.program || glIsProgram(ip.shell.program)) &&
           (!l.texts_texture || glIsTexture(l.texts_texture)) && (!l.program || glIsProgram(l.program));
}

struct context_table {
    context_objects entries[CONTEXTS_KEPT];
    size_t next = 0;

    context_objects &begin_afresh(context_objects &e, const void *context)
    {
        // The arrays are moved out before the reset and back after it, so their allocated room
        // survives while all GL names return to zero.
        build_draw_arrays arrays = std::move(e.builder);
        e = context_objects{};
        e.context = context;
        e.builder = std::move(arrays);
        // The first other entry whose labels have state 1 lends its font, which spares this
        // context the capture.
        for (const context_objects &other : entries)
            if (&other != &e && other.labels.state == 1) {
                e.labels.font = other.labels.font;
                e.labels.font_given = true;
                break;
            }
        return e;
    }
};

}  // namespace

const void *current_gl_context()
{
    return glXGetCurrentContext();
}

context_objects *context_objects_here()
{
    static context_table table;
    const void *context = current_gl_context();
    if (!context) return nullptr;
    // Unused entries hold a null context and cannot match, since the null case has returned above.
    for (context_objects &e : table.entries)
        if (e.context == context) return names_known(e) ? &e : &table.begin_afresh(e, context);
    context_objects &e = table.entries[table.next];
    // The index wraps round: after entry 7 comes entry 0.
    table.next = (table.next + 1) % CONTEXTS_KEPT;
    return &table.begin_afresh(e, context);
}

const impostor_programs *impostors_here()
{
    context_objects *here = context_objects_here();
    // The programs are requested through impostor_programs_ready each time, so callers must expect
    // null from it as well as from a missing context.
    return here ? impostor_programs_ready(&here->impostors) : nullptr;
}

label_layer *label_layer_here()
{
    context_objects *here = context_objects_here();
    return here ? &here->labels : nullptr;
}

}  // namespace velmol
