// A configured converter (the command choose_input_reader gives for a file)
// run from the GLib main loop: its output is collected as it comes and read
// as a results stream once it has ended, so that a long conversion never
// freezes a window. The one way the windows run a converter; get_input runs
// one without a main loop.
#ifndef VELMOL_GLIB_CONVERTER_RUN_H
#define VELMOL_GLIB_CONVERTER_RUN_H

#include <string>

#include "velmol/core/molecule_read.h"

namespace velmol {

// The read of the converter's whole output (no molecule when it gave nothing
// usable: read_converter_output has said why), handed to the callee.
typedef void (*converter_done_fn)(model_read read, void *data);

// Starts the converter; done comes once, from the main loop, after its
// output ended. 0 when it cannot be started (done does not come; the
// launcher has said why).
int converter_run_start(const std::string &command, const std::string &path, converter_done_fn done,
                        void *data);

}  // namespace velmol

#endif
