// Results stream reader and input dispatch of the viewer.
//
// get_input picks a reader by the file's extension (".vlm" results stream,
// ".vlf" fragment, ".vlb" build file, anything else a configured converter
// of the given table whose standard output is a results stream) and returns
// a viewer model with its calculation data, or none. Diagnostics go through
// the message routine; every read also carries a copy of them, with what the
// file gave, in its result (molecule_read.h).
#ifndef VELMOL_CORE_RESULTS_READER_H
#define VELMOL_CORE_RESULTS_READER_H

#include <cstdio>
#include <string>
#include <vector>

#include "velmol/core/config.h"
#include "velmol/core/molecule_read.h"
#include "velmol/core/records.h"

namespace velmol {

// The results and build readers say whether the file gave bonds, Sybyl and
// UFF types; a fragment file's reader leaves all three 0.
model_read get_input(const char *path, const std::vector<converter_entry> &converters);

// The reader get_input uses for a path, chosen by its extension.
enum input_reader {
    INPUT_NONE = 0,       // no reader: unreadable file, no extension, or no
                          // converter for the extension (reported, except
                          // for the last, as the Parts say)
    INPUT_STREAM = 1,     // a results stream read directly (".vlm", "-")
    INPUT_FRAGMENT = 2,   // ".vlf"
    INPUT_BUILD = 3,      // ".vlb"
    INPUT_CONVERTER = 4,  // a configured converter; *command is its command line
};

// Picks the reader for path, the converters from the table given; for a
// converter also builds its command line (the path as one shell word) into
// *command. Opens nothing but a test that
// the file can be read.
int choose_input_reader(const char *path, const std::vector<converter_entry> &converters,
                        std::string *command);

// Starts a converter command line from choose_input_reader, its standard
// input closed. Returns the process id (the launcher reaps it, so a caller
// that reads from a GLib watch needs no child watch) and the read end of its
// output in *read_fd, or -1 after a message when it cannot be started.
int start_converter(const char *command, int *read_fd);

// Reads the whole output of a converter, collected by the caller, as a
// results stream for path. Empty output (the converter could not be run, or
// failed before writing) is a failure with a message, not an empty molecule.
model_read read_converter_output(const std::string &text, const char *path);

// Reads a results stream from fp up to "$end"/"$read=" or the end of the
// stream (fp is not closed). path only locates companion files (trajectory,
// equivalent build file); it may be null or "-".
model_read read_input_file(FILE *fp, const char *path);

// Normalises the contraction coefficients of every shell in place.
void cnorm(model *m);

// Normalisation of one shell (type 1..8) as cnorm does it, on double values.
void cnorm_shell(int type, int nprim, const double *exps, const double *coefs_in, double *coefs_out);

}  // namespace velmol

#endif
