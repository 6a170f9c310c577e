// What the drawing keeps for each GL context: GL names belong to the context
// that made them, so the impostor programs and the label layer are made once
// in each context, and the builder drawing's arrays kept between its frames
// sit beside them. One small table of entries, found by the context current
// on this thread. impostors_here (impostor_program.h) and label_layer_here
// (label_layer.h) are defined with it, so that those units need not know
// the table.
#ifndef VELMOL_RENDER_CONTEXT_OBJECTS_H
#define VELMOL_RENDER_CONTEXT_OBJECTS_H

#include <cstddef>
#include <vector>

#include "velmol/render/builder_draw_parts.h"
#include "velmol/render/impostor_program.h"
#include "velmol/render/label_layer.h"

namespace velmol {

// The builder drawing's arrays of a frame, kept to spare their allocations:
// the opaque atoms' labels and the selection shells written after the
// bodies, and the bonds' sleeves written after the bonds. Emptied by the
// drawing at the start of each use; they hold no GL names.
struct build_draw_arrays {
    std::vector<bitmap_label> labels;
    std::vector<build_draw::later_mark> shells;
    std::vector<build_draw::later_mark> sleeves;
    // each atom's shell's hold in the frame (batch_shell; 0 no shell),
    // written by the atoms' drawing before the bonds', and whether the
    // sleeves are drawn only where they can show beside the shells
    std::vector<double> shell_holds;
    bool trim_sleeves = true;
};

struct context_objects {
    const void *context = nullptr;
    impostor_programs impostors;  // made by impostors_here at the first use
    label_layer labels;           // its GL names made at the first label frame
    build_draw_arrays builder;
};

// How many contexts are kept: a further one takes the entry of the one that
// came first (begun afresh).
const size_t CONTEXTS_KEPT = 8;

// The GL context current on this thread, or null.
const void *current_gl_context();

// The entry of the current GL context, or null without one. A context not
// in the table takes the next entry in turn (the oldest); an entry whose GL
// names the context no longer knows (its context ended and another began at
// its address) is begun afresh too. A fresh entry's label layer takes the
// font another layer has captured (the font is the same in every context;
// its capture costs a framebuffer's drawing and reading); its builder
// arrays keep their room.
context_objects *context_objects_here();

}  // namespace velmol

#endif
