// A configured converter (the command choose_input_reader gives for a file)
// run from the GLib main loop: its output is collected as it comes and read
// as a results stream once it has ended, so that a long conversion never
// freezes a window. The one way the suite runs a converter: get_input reads
// only the suite's own formats, and read_input adds the converters to it
// for callers that wait for the molecule.
#ifndef VELMOL_GLIB_CONVERTER_RUN_H
#define VELMOL_GLIB_CONVERTER_RUN_H

#include <string>
#include <vector>

#include "velmol/core/config.h"
#include "velmol/core/molecule_read.h"

namespace velmol {

// The read of the converter's whole output (no molecule when it gave nothing
// usable: read_converter_output has said why), handed to the callee.
typedef void (*converter_done_fn)(model_read read, void *data);

// Starts the converter; done comes once, from the main loop, after its
// output ended or at the stream's end line (a converter still running
// then is ended). 0 when it cannot be started (done does not come; the
// launcher has said why).
int converter_run_start(const std::string &command, const std::string &path, converter_done_fn done,
                        void *data);

// get_input for every file the suite opens: a file of a converter of
// the given table is read through converter_run_start while the default main
// context keeps running (a window redraws and its timeouts fire; a program
// without a window just waits). Whatever that loop may do meanwhile, such
// as closing the window the molecule is for, is the caller's to hold off.
model_read read_input(const char *path, const std::vector<converter_entry> &converters);

}  // namespace velmol

#endif
